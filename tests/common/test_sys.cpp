// test_sys.cpp -- the platform layer: folder listings, paths, the PID file
// (in this dedicated-linked test program and through the real programs),
// library loading, dialogs, the console wait and the float routines.
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/process.h"
#include "support/renderer_fixture.h"

namespace {

// ===========================================================================
// helpers
// ===========================================================================

std::vector<std::string> ToVector(char **list, int count) {
    // The names are copied into strings, so the vector stays usable after the list has been freed.
    std::vector<std::string> v;
    for (int i = 0; i < count; i++) v.push_back(list[i]);
    EXPECT_TRUE(list == nullptr || list[count] == nullptr) << "list ends with a null entry";
    return v;
}

// Besides returning the names this checks what every listing promises: a null entry after the last
// name, and a null list, not an allocated empty one, when the count is zero. The list is freed
// here, so callers own nothing.
std::vector<std::string> List(const char *dir, const char *ext, const char *filter, bool wantsubs) {
    int count = -1;
    char **list = Sys_ListFiles(dir, ext, filter, &count, wantsubs ? qtrue : qfalse);
    std::vector<std::string> v = ToVector(list, count);
    if (!count) {
        EXPECT_EQ(list, nullptr);
    }
    Sys_FreeFileList(list);
    return v;
}

// Comparing as sets ignores order and would also hide a name listed twice, so a case that cares
// about either has to compare vectors.
std::set<std::string> AsSet(const std::vector<std::string> &v) { return std::set<std::string>(v.begin(), v.end()); }

// Descending as the listing sorts: no neighbour's first differing byte
// (signed, within the shorter name) is greater than its predecessor's.
bool SortedDescending(const std::vector<std::string> &v) {
    for (size_t i = 1; i < v.size(); i++) {
        const std::string &a = v[i - 1], &b = v[i];
        // "b.pk3" before "ab.pk3" passes because 'b' is greater than 'a'. If one name is the start
        // of the other, as with "." and "..", no byte differs and either order passes.
        for (size_t k = 0; k < std::min(a.size(), b.size()); k++) {
            if ((signed char)a[k] != (signed char)b[k]) {
                if ((signed char)b[k] > (signed char)a[k]) return false;
                break;
            }
        }
    }
    return true;
}

// A file that is missing reads as an empty string, just like an empty file. Use Exists where the
// difference matters.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A process id that has just ended (reaped, so nothing runs under it).
int DeadPid(void) {
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // buffers it inherited. Until waitpid collects it the ended child would still hold its id.
    // Afterwards the system may hand the number out again, so use it soon.
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status;
    waitpid(pid, &status, 0);
    return (int)pid;
}

// Replaces a standard descriptor for the lifetime of the object.
struct FdSwap {
    int target, saved;
    // The original is duplicated before dup2 closes it, which makes the way back possible. The
    // replacement stays the caller's to close. Don't copy the object: both copies would restore
    // and close the same saved descriptor.
    FdSwap(int fd, int replacement) : target(fd), saved(dup(fd)) { dup2(replacement, fd); }
    ~FdSwap() {
        dup2(saved, target);
        close(saved);
    }
};

// Captures what is written to standard error (not through the engine's
// printing) into a temporary file.
struct StderrCapture {
    char path[64] = "/tmp/ygvstderr.XXXXXX";
    int fd;
    // A pointer, because the swap can be made only after mkstemp has opened the file in the
    // constructor body.
    FdSwap *swap;
    StderrCapture() {
        fd = mkstemp(path);
        // Anything still buffered belongs to the old target and is pushed out before the
        // descriptor changes.
        fflush(stderr);
        swap = new FdSwap(STDERR_FILENO, fd);
    }
    std::string Text() {
        fflush(stderr);
        return ReadAll(path);
    }
    ~StderrCapture() {
        fflush(stderr);
        // Standard error is restored first, and only then are the file closed and its name
        // removed. mkstemp wrote the real name into path, so unlink finds it.
        delete swap;
        close(fd);
        unlink(path);
    }
};

size_t Count(const std::string &text, const std::string &word) {
    size_t n = 0;
    // Moves on by one character after a hit, so overlapping hits count too: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

// ===========================================================================
// folder listings
// ===========================================================================

class ListFilesTest : public CoreTest {
   protected:
    thTempDir_t dir;
    void SetUp() override {
        CoreTest::SetUp();
        TH_MakeTempDir(&dir);
        // The names cover upper and lower case and a bare "pk3" without a dot. The z.pk3dir folder
        // made below begins its extension the same way and must not turn up in a search for pk3.
        for (const char *name : {"b.pk3", "A.PK3", "ab.pk3", "c.txt", "pk3"}) TH_WriteFile(dir.path, name, "x", 1);
        TH_WriteFile(dir.path, "sub/y.cfg", "x", 1);
        TH_WriteFile(dir.path, "sub/deep/z.CFG", "x", 1);
        TH_WriteFile(dir.path, "x.cfg", "x", 1);
        mkdir((std::string(dir.path) + "/z.pk3dir").c_str(), 0755);
    }
    void TearDown() override {
        TH_RemoveTempDir(&dir);
        CoreTest::TearDown();
    }
};

TEST_F(ListFilesTest, ExtensionsFoldersAndOrder) {
    // Where the expected names include "." and "..", or the row is about the selection, sortedOnly
    // compares sets and leaves the order to SortedDescending. The other rows pin the exact
    // sequence. An extension of "/" means the same as asking for folders, and with folders asked
    // for, an extension still selects among their names.
    struct {
        const char *ext;
        bool wantsubs;
        std::vector<std::string> expected;  // in order, unless sortedOnly
        bool sortedOnly;
    } cases[] = {
        // names ending in pk3 in any case (a bare "pk3" too), descending by signed bytes
        {"pk3", false, {"pk3", "b.pk3", "ab.pk3", "A.PK3"}, false},
        {".PK3", false, {"b.pk3", "ab.pk3", "A.PK3"}, false},
        // folders only, the current and parent entries included
        {"/", false, {".", "..", "sub", "z.pk3dir"}, true},
        {nullptr, true, {".", "..", "sub", "z.pk3dir"}, true},
        // every file, no folders
        {nullptr, false, {"A.PK3", "ab.pk3", "b.pk3", "c.txt", "pk3", "x.cfg"}, true},
        {"", false, {"A.PK3", "ab.pk3", "b.pk3", "c.txt", "pk3", "x.cfg"}, true},
        {"dir", true, {"z.pk3dir"}, false},
        {"zip", false, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ext ? c.ext : "(null)");
        std::vector<std::string> got = List(dir.path, c.ext, nullptr, c.wantsubs);
        EXPECT_TRUE(SortedDescending(got));
        if (c.sortedOnly) {
            EXPECT_EQ(AsSet(got), AsSet(c.expected));
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

// Only top-level names begin with the separator.
TEST_F(ListFilesTest, FilterDescendsAndTopLevelNamesBeginWithSeparator) {
    // With a filter the listing goes down into subfolders, matches without regard to case and
    // tests the path relative to the listed folder. That is why "*sub*" takes in everything below
    // sub. Folders are returned too, although wantsubs is false.
    EXPECT_EQ(AsSet(List(dir.path, nullptr, "*.cfg", false)), (std::set<std::string>{"/x.cfg", "sub/y.cfg", "sub/deep/z.CFG"}));
    EXPECT_EQ(AsSet(List(dir.path, nullptr, "*sub*", false)),
              (std::set<std::string>{"/sub", "sub/y.cfg", "sub/deep", "sub/deep/z.CFG", "sub/.", "sub/..", "sub/deep/.", "sub/deep/.."}));
    // "*" also names the current and parent folder entries
    std::set<std::string> all = AsSet(List(dir.path, nullptr, "*", false));
    EXPECT_TRUE(all.count("/.") && all.count("/..") && all.count("sub/deep/.."));
    EXPECT_TRUE(all.count("/b.pk3") && all.count("/z.pk3dir"));
    EXPECT_TRUE(List(dir.path, nullptr, "*.nothing", false).empty());
}

TEST_F(ListFilesTest, EmptyMissingAndFullFolders) {
    // A folder of its own, because the one from SetUp already holds files that would disturb the
    // counts.
    thTempDir_t empty;
    TH_MakeTempDir(&empty);
    EXPECT_TRUE(List(empty.path, "pk3", nullptr, false).empty());
    // A folder that can't be opened gives the same result as an empty one: no names and a null
    // list.
    EXPECT_TRUE(List((std::string(empty.path) + "/missing").c_str(), nullptr, nullptr, false).empty());
    // at most 4095 names, with and without a filter
    for (int i = 0; i < 4100; i++) {
        char name[32];
        snprintf(name, sizeof(name), "f%04d.dat", i);
        TH_WriteFile(empty.path, name, "", 0);
    }
    // 4100 files were written, so five names are dropped. Which five is left open.
    EXPECT_EQ(List(empty.path, "dat", nullptr, false).size(), 4095u);
    EXPECT_EQ(List(empty.path, nullptr, "*.dat", false).size(), 4095u);
    TH_RemoveTempDir(&empty);
    // Empty listings are null, so freeing null has to be accepted.
    Sys_FreeFileList(nullptr);
}

// ===========================================================================
// paths, folders, environment, processes
// ===========================================================================

TEST(SysPaths, DirnameFopenMkdir) {
    // This differs from the POSIX dirname: a name without a folder gives an empty string and not
    // ".", and "/name" gives an empty string and not "/".
    struct {
        const char *path, *dir;
    } dirs[] = {{"/a/b/c", "/a/b"}, {"a/b", "a"}, {"name", ""}, {"/name", ""}, {"", ""}, {"./prog", "."}};
    for (const auto &d : dirs) {
        char buf[64];
        Y_strncpyz(buf, d.path, sizeof(buf));
        EXPECT_STREQ(Sys_Dirname(buf), d.dir) << d.path;
    }

    thTempDir_t dir;
    TH_MakeTempDir(&dir);
    std::string base = dir.path;
    // The empty name is passed bare, since joined to the folder it would name the folder itself.
    // Names ending in a dot or a blank are refused even though Linux could create them.
    for (const char *bad : {"", "name.", "name "}) {
        EXPECT_EQ(Sys_FOpen(bad[0] ? (base + "/" + bad).c_str() : bad, "wb"), nullptr) << bad;
    }
    FILE *f = Sys_FOpen((base + "/name.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);

    EXPECT_TRUE(Sys_Mkdir((base + "/new").c_str()));
    EXPECT_TRUE(Sys_Mkdir((base + "/new").c_str()));  // already there
    // Just the last folder is created. A missing parent makes the call fail.
    EXPECT_FALSE(Sys_Mkdir((base + "/missing/new").c_str()));
    EXPECT_EQ(Sys_Mkfifo((base + "/pipe").c_str()), nullptr);
    EXPECT_FALSE(Exists(base + "/pipe"));

    // a current folder of 259 characters, the longest the buffer holds
    char *real = realpath(base.c_str(), nullptr);
    // The system reports the current folder with links resolved, so the expected path has to be
    // built on the resolved form too.
    ASSERT_NE(real, nullptr);
    std::string deep = real;
    free(real);
    while (deep.size() < 259) {
        // Every round adds "/" and up to 100 letters. At 157 characters 101 letters are left;
        // taking 100 would leave room for a lone "/", and mkdir would fail on a folder that
        // exists. Taking 99 reaches 257, and the last round adds "/d" to make 259.
        size_t left = 259 - deep.size() - 1, n = std::min<size_t>(100, left);
        if (left - n == 1) n--;  // leave room for "/" and one more character
        deep += "/" + std::string(n, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep;
    }
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    // Copied at once, and the old folder is entered again before the result is judged, so a failed
    // comparison can't leave later cases running inside a folder about to be removed.
    std::string got = Sys_Cwd();
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(got, deep);
    TH_RemoveTempDir(&dir);

    EXPECT_STREQ(Sys_SteamPath(), "");
    EXPECT_STREQ(Sys_GogPath(), "");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // Asked again after the return, so a Sys_Cwd that kept repeating the deep folder would fail
    // here.
    EXPECT_STREQ(Sys_Cwd(), cwd);
}

TEST(SysPaths, DefaultHomePathUnderXdgDataHome) {
    // 259 characters with "/Orvane Tamsker" fit the path buffer; one more does not
    const std::string longest = "/" + std::string(243, 'x'), tooLong = longest + "x";
    // The program's part with its slash is 15 characters, and 1 + 243 + 15 = 259.
    const std::string longestHome = longest + "/Orvane Tamsker";
    // The rows keep pointers into the strings above, which must therefore outlive the loop. The
    // path that is too long gives null and does not fall back to HOME, although HOME is set.
    struct {
        const char *xdg, *home, *expected;
    } cases[] = {
        {"/data/x", "/home/u", "/data/x/Orvane Tamsker"},
        {"relative/x", "/home/u", "/home/u/.local/share/Orvane Tamsker"},  // not absolute: ignored
        {nullptr, "/home/u", "/home/u/.local/share/Orvane Tamsker"},
        {longest.c_str(), "/home/u", longestHome.c_str()},
        {tooLong.c_str(), "/home/u", "(null)"},  // never a cut path
    };
    // the path is remembered once found, so each case runs in its own process
    for (const auto &c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (c.xdg)
                setenv("XDG_DATA_HOME", c.xdg, 1);
            else
                unsetenv("XDG_DATA_HOME");
            setenv("HOME", c.home, 1);
            // Taken away for the first call, which must then return the empty stored path and must
            // not remember it as the answer.
            cvarRecord_t *saved = com_homepath;
            com_homepath = nullptr;
            std::string out = Sys_DefaultHomePath();  // no "com_homepath" yet: the empty stored path
            static cvarRecord_t homepath;
            homepath.string = const_cast<char *>("Orvane Tamsker");
            com_homepath = &homepath;
            // Asked twice: the first call works the path out, the second must return the same from
            // memory.
            const char *h = Sys_DefaultHomePath();
            out += "|" + std::string(h ? h : "(null)");
            h = Sys_DefaultHomePath();
            out += "|" + std::string(h ? h : "(null)");
            com_homepath = saved;
            // The child can't report through the test framework of its parent, so it sends
            // "|path|path" through the pipe. The text before the first bar is the result of the
            // early call, which should be empty.
            if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
            _exit(0);
        }
        // With its own copy of the write end open, the parent would wait forever in read if the
        // child died before writing.
        close(fds[1]);
        char buf[1024];
        // A single read is enough: the message is at most 2 * (1 + 259) = 520 bytes, sent by one
        // write, and a pipe does not split a write that small.
        ssize_t n = read(fds[0], buf, sizeof(buf));
        close(fds[0]);
        int status;
        waitpid(pid, &status, 0);
        // Has to come before the next line, where a negative n would become a huge string length.
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buf, n), std::string("|") + c.expected + "|" + c.expected);
    }
}

TEST(SysProcess, EnvironmentPidsUserMemory) {
    Sys_SetEnv("YGV_TEST_VAR", "one two");
    EXPECT_STREQ(getenv("YGV_TEST_VAR"), "one two");
    // An empty value removes the variable, and so does null below. Neither leaves it set to
    // nothing.
    Sys_SetEnv("YGV_TEST_VAR", "");
    EXPECT_EQ(getenv("YGV_TEST_VAR"), nullptr);
    Sys_SetEnv("YGV_TEST_VAR", "x");
    Sys_SetEnv("YGV_TEST_VAR", nullptr);
    EXPECT_EQ(getenv("YGV_TEST_VAR"), nullptr);

    EXPECT_EQ(Sys_PID(), (int)getpid());
    EXPECT_TRUE(Sys_PIDIsRunning(Sys_PID()));
    EXPECT_TRUE(Sys_PIDIsRunning(1));  // not ours to signal, but running
    EXPECT_FALSE(Sys_PIDIsRunning(DeadPid()));
    EXPECT_FALSE(Sys_PIDIsRunning(0));  // would be the whole process group
    // To kill() an id of -1 means every process the caller may signal, so it would seem to be
    // running.
    EXPECT_FALSE(Sys_PIDIsRunning(-1));

    EXPECT_STRNE(Sys_GetCurrentUser(), "");
    EXPECT_FALSE(Sys_LowPhysicalMemory());
    EXPECT_EQ(Sys_GetProcessorFeatures(), 0);  // the dedicated program reports none
    EXPECT_EQ(Sys_GetClipboardData(), nullptr);
}

TEST_F(CoreTest, InitSetsArchUserAndInRestart) {
    Sys_Init();
    EXPECT_STREQ(Cvar_VariableString("arch"), PLATFORM_STRING);
    EXPECT_STREQ(Cvar_VariableString("username"), Sys_GetCurrentUser());
    // Static, because a lambda that captures nothing can still reach it and so converts to the
    // plain callback pointer. It keeps its value between runs of the case and is therefore reset
    // first.
    static bool found;
    found = false;
    Cmd_CommandCompletion([](const char *name) { found = found || !strcmp(name, "in_restart"); });
    EXPECT_TRUE(found);
    TH_CaptureBegin();
    Cmd_ExecuteString("in_restart");  // nothing to restart in the dedicated program
    EXPECT_STREQ(TH_Captured(), "");
}

// ===========================================================================
// PID file
// ===========================================================================

class PidFileTest : public CoreTest {
   protected:
    thTempDir_t home;
    std::string pidPath;
    void SetUp() override {
        CoreTest::SetUp();
        TH_MakeTempDir(&home);
        // Sends the PID file into the temporary folder, so the cases leave the real home folder
        // alone.
        Cvar_Set("fs_homepath", home.path);
        pidPath = std::string(home.path) + "/zuvaZU/Orvane Tamsker GV_server.pid";
    }
    void TearDown() override {
        TH_RemoveTempDir(&home);
        CoreTest::TearDown();
    }
};

// The dedicated program replaces whatever it finds without asking.
TEST_F(PidFileTest, DedicatedProgramReplacesStaleFileSilently) {
    // In turn: no file, a process that has ended, one that is running, and text that is no number.
    // None of them may change what the dedicated program does.
    const std::string previous[] = {"", std::to_string(DeadPid()), std::to_string(getppid()), "garbage"};
    for (const std::string &content : previous) {
        SCOPED_TRACE(content);
        if (!content.empty()) TH_WriteFile(home.path, "zuvaZU/Orvane Tamsker GV_server.pid", content.data(), content.size());
        // Questions go to standard error and not through the engine's printing, so TH_CaptureBegin
        // would miss them.
        StderrCapture err;
        Sys_InitPIDFile("zuvaZU");
        EXPECT_EQ(ReadAll(pidPath), std::to_string(getpid()));  // decimal, no line feed
        EXPECT_EQ(err.Text().find("Abnormal Exit"), std::string::npos);
        EXPECT_STREQ(Cvar_VariableString("com_abnormalExit"), "0");
        // Also prepares the next round, whose first step may be to write an older file to the same
        // path.
        Sys_RemovePIDFile("zuvaZU");
        EXPECT_FALSE(Exists(pidPath));
    }
}

TEST_F(PidFileTest, NothingWithoutHomePath) {
    Cvar_Set("fs_homepath", "");
    Sys_InitPIDFile("zuvaZU");
    Sys_RemovePIDFile("zuvaZU");
    // Neither call may even create the game folder when there is no home path to put it in.
    EXPECT_FALSE(Exists(std::string(home.path) + "/zuvaZU"));
}

// A fixture install for the real programs: base folder with default.cfg and
// an empty home folder.
struct thInstall_t {
    // Each object makes its own two folders and removes them at the end, so runs can't see each
    // other's files. Don't copy it, as both copies would remove the same folders.
    thTempDir_t base, home;
    thInstall_t() {
        TH_MakeTempDir(&base);
        TH_MakeTempDir(&home);
        TH_WriteFile(base.path, "zuvaZU/default.cfg", "// defaults\n", 12);
    }
    ~thInstall_t() {
        TH_RemoveTempDir(&base);
        TH_RemoveTempDir(&home);
    }
    std::vector<std::string> Args(std::initializer_list<std::string> extra) {
        return TH_OfflineArgs(base.path, home.path, extra);
    }
    std::string PidPath(const char *name) { return std::string(home.path) + "/zuvaZU/" + name; }
    void WritePid(const char *name, int pid) {
        // Written as plain decimal without a line feed, the form Sys_InitPIDFile itself leaves
        // behind.
        std::string s = std::to_string(pid);
        TH_WriteFile(home.path, (std::string("zuvaZU/") + name).c_str(), s.data(), s.size());
    }
};

// A dead previous run asks once (answered "no" without a terminal); a
// running one, or none, asks nothing; a clean quit removes the file.
TEST(PidFileProgram, ClientAsksOnceAboutStaleFile) {
    const char *name = "Orvane Tamsker GV.pid";
    struct {
        int previousPid;  // 0: no file
        // The test program's own id stands for a previous run that is still alive, since it is
        // certain to be running while the client starts.
        size_t questions;
    } cases[] = {{DeadPid(), 1}, {(int)getpid(), 0}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.previousPid);
        thInstall_t install;
        if (c.previousPid) install.WritePid(name, c.previousPid);
        // the client program needs a renderer library and no display
        TH_UseDummySdl();
        ASSERT_TRUE(TH_InstallClient(install.base.path));
        thProcess_t p;
        ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv"), install.Args({"+quit"})));
        ASSERT_TRUE(TH_Wait(&p, 20000)) << p.out << p.err;
        EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
        // Counted and not just searched for, so a question asked twice fails as well.
        EXPECT_EQ(Count(p.err, "Abnormal Exit"), c.questions) << p.err;
        if (c.questions) {
            EXPECT_NE(p.err.find("it didn't exit properly"), std::string::npos);
        }
        // Holds for all three rows: even where the file named a running process, the client took
        // it over and removed it on quitting.
        EXPECT_FALSE(Exists(install.PidPath(name)));
    }
}

TEST(PidFileProgram, DedicatedKeepsFileAfterCrashAndReplacesItSilently) {
    const char *name = "Orvane Tamsker GV_server.pid";
    thInstall_t install;
    thProcess_t p;
    ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv_ded"), install.Args({}), true));
    // a line from standard input runs in a frame, after the signal handlers are in place
    TH_Send(&p, "echo frames running\n");
    ASSERT_TRUE(TH_WaitForOutput(&p, "frames running", 20000)) << p.out << p.err;
    // Read while the program runs, so the file must hold the id of the started process itself.
    EXPECT_EQ(ReadAll(install.PidPath(name)), std::to_string(p.pid));
    TH_Signal(&p, SIGSEGV);  // exit code 2 keeps the file
    ASSERT_TRUE(TH_Wait(&p, 20000));
    EXPECT_EQ(p.exitCode, 2) << p.out << p.err;
    ASSERT_TRUE(Exists(install.PidPath(name)));

    // Starts in the same folders, where the file now names the process that crashed. The run has
    // to replace it without a word and, as it ends normally, remove it.
    thProcess_t again;
    ASSERT_TRUE(TH_Start(&again, TH_ProgramPath("orvanetamgv_ded"), install.Args({"+quit"})));
    ASSERT_TRUE(TH_Wait(&again, 20000));
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(again.err.find("Abnormal Exit"), std::string::npos) << again.err;
    EXPECT_FALSE(Exists(install.PidPath(name)));
}

// ===========================================================================
// native libraries
// ===========================================================================

intptr_t TestSyscall(intptr_t arg, ...) {
    va_list ap;
    va_start(ap, arg);
    // One further argument is read whatever arg is, so callers have to pass at least one, and as
    // wide as intptr_t.
    intptr_t arg0 = va_arg(ap, intptr_t);
    va_end(ap);
    // Both numbers go into the result, so a test can see from the return value that each arrived
    // in its place.
    return arg * 100 + arg0;
}

// The macro has to be a string literal, because the table in LoadsFromProgramFolderThenBasePath
// also joins it to the literals around it.
const std::string kLibDir = YTEST_LIBDIR;

class LibraryTest : public CoreTest {
   protected:
    char savedBinaryPath[260];
    void SetUp() override {
        CoreTest::SetUp();
        // A copy and not the pointer, since the cases set other paths before TearDown puts this
        // one back.
        Y_strncpyz(savedBinaryPath, Sys_BinaryPath(), sizeof(savedBinaryPath));
    }
    void TearDown() override {
        Sys_SetBinaryPath(savedBinaryPath);
        CoreTest::TearDown();
    }
};

TEST(SysLibraries, ExtensionRule) {
    // The name must end in ".so" in either case, or in ".so" followed by groups of a dot and
    // digits. Each group needs a digit and nothing but digits, so "x.so." and "x.so.1a" fail, and
    // something has to stand before the ".so".
    struct {
        const char *name;
        bool allowed;
    } cases[] = {{"x.so", true}, {"X.SO", true}, {"libopenal.so.1", true}, {"a.so.1.22", true}, {"x.dll", false},   {"x.so.txt", false},
                 {"so", false},  {"x.1", false}, {".so.1", false},         {"x.so.", false},    {"x.so.1a", false}, {"", false}};
    for (const auto &c : cases) EXPECT_EQ(Sys_DllExtension(c.name), c.allowed ? qtrue : qfalse) << c.name;
}

TEST_F(LibraryTest, GameLibraryEntryPointsAreLinked) {
    vmMainFunc_t vmMain = nullptr;
    TH_CaptureBegin();
    void *lib = Sys_LoadGameDll((kLibDir + "/ytestgamex86_64.so").c_str(), &vmMain, TestSyscall);
    ASSERT_NE(lib, nullptr) << TH_Captured();
    ASSERT_NE(vmMain, nullptr);
    EXPECT_NE(strstr(TH_Captured(), "found vmMain function at"), nullptr);
    // 309 is 3 * 100 + 4 + 5. The factor comes from TestSyscall, so the number is reached only if
    // the library was given the system call before vmMain ran.
    EXPECT_EQ(vmMain(3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 309);  // through dllEntry's system call
    Sys_UnloadDll(lib);

    struct {
        std::string path;
        const char *message;
    } failures[] = {
        {kLibDir + "/ytestnovm.so", "failed to find vmMain function:\n\"unknown\" !\n"},
        {kLibDir + "/missingx86_64.so", "failed:\n\"unknown\"\n"},
        {kLibDir + "/ytestgamex86_64.txt", "Extension not allowed.\n"},
    };
    for (const auto &f : failures) {
        TH_CaptureBegin();
        // After the successful load the pointer still leads into a library that has been unloaded.
        // Cleared here, it also shows that a failed load leaves no entry point behind.
        vmMain = nullptr;
        EXPECT_EQ(Sys_LoadGameDll(f.path.c_str(), &vmMain, TestSyscall), nullptr) << f.path;
        EXPECT_EQ(vmMain, nullptr);
        EXPECT_NE(strstr(TH_Captured(), f.message), nullptr) << TH_Captured();
    }
    TH_CaptureBegin();
    Sys_UnloadDll(nullptr);
    EXPECT_STREQ(TH_Captured(), "Sys_UnloadDll(NULL)\n");
}

TEST_F(LibraryTest, LoadsFromProgramFolderThenBasePath) {
    thTempDir_t emptyDir;
    TH_MakeTempDir(&emptyDir);
    const char *lib = "ytestgamex86_64.so";
    // In the first two rows the library lies in just one of the two folders, so it must be found
    // whichever one holds it. The last row names the same empty folder twice.
    struct {
        const char *binaryPath, *basePath;
        bool loads;
        const char *tried;  // printed attempts
    } cases[] = {
        {kLibDir.c_str(), emptyDir.path, true, "from \"" YTEST_LIBDIR "\"..."},
        {emptyDir.path, kLibDir.c_str(), true, "from \"" YTEST_LIBDIR "\"..."},
        {emptyDir.path, emptyDir.path, false, "Loading \"ytestgamex86_64.so\" failed\n"},
    };
    for (const auto &c : cases) {
        Sys_SetBinaryPath(c.binaryPath);
        Cvar_Set("fs_basepath", c.basePath);
        TH_CaptureBegin();
        void *h = Sys_LoadDll(lib, qfalse);
        EXPECT_EQ(h != nullptr, c.loads) << TH_Captured();
        EXPECT_NE(strstr(TH_Captured(), c.tried), nullptr) << TH_Captured();
        // The message without a folder belongs to the system's own search, which qfalse rules out.
        EXPECT_EQ(strstr(TH_Captured(), "Trying to load \"ytestgamex86_64.so\"...\n"), nullptr);
        // the same folder twice is tried once
        if (!strcmp(c.binaryPath, c.basePath)) {
            EXPECT_EQ(Count(TH_Captured(), "from \""), 1u);
        }
        if (h) Sys_UnloadDll(h);
    }
    TH_RemoveTempDir(&emptyDir);
}

// A full name of 259 characters fits the 260-character buffer and is tried.
TEST_F(LibraryTest, LongestProgramFolderIsStillTried) {
    const char *lib = "ytestgamex86_64.so";
    // The library name has 18 characters and the slash before it is one more, so a folder of 240
    // characters gives 259 in all. One letter more makes 260, which leaves no byte for the
    // terminator.
    const std::string fits = "/" + std::string(259 - 1 - 1 - strlen(lib), 'p'), tooLong = fits + "p";
    Cvar_Set("fs_basepath", kLibDir.c_str());
    for (const std::string &dir : {fits, tooLong}) {
        Sys_SetBinaryPath(dir.c_str());
        TH_CaptureBegin();
        void *h = Sys_LoadDll(lib, qfalse);
        // Neither folder exists, so the library has to come from the base path in both rounds. A
        // folder name that is too long must be passed over and may not end the search.
        EXPECT_NE(h, nullptr) << TH_Captured();  // from the base path
        const bool skipped = strstr(TH_Captured(), "file name is too long") != nullptr;
        // Exactly one of two things has to be printed: the shorter folder is tried, the longer one
        // is reported as too long and not tried under a cut name.
        EXPECT_EQ(skipped, dir.size() > fits.size()) << TH_Captured();
        EXPECT_EQ(strstr(TH_Captured(), ("Trying to load \"ytestgamex86_64.so\" from \"" + dir + "\"").c_str()) != nullptr,
                  !skipped)
            << TH_Captured();
        if (h) Sys_UnloadDll(h);
    }
}

TEST_F(LibraryTest, RefusesPathsAndUsesSystemSearchOnlyWhenAsked) {
    Sys_SetBinaryPath(kLibDir.c_str());
    Cvar_Set("fs_basepath", kLibDir.c_str());
    struct {
        std::string name;
        const char *refusal;
    } refused[] = {
        {"../common/libs/ytestgamex86_64.so", "Path separators not allowed"},
        {kLibDir + "/ytestgamex86_64.so", "Path separators not allowed"},
        {"libs\\ytestgamex86_64.so", "Path separators not allowed"},
        {"ytestgamex86_64.dll", "Extension not allowed"},
    };
    for (const auto &r : refused) {
        TH_CaptureBegin();
        // Even with the system search allowed the names are refused. The second one is a library
        // that exists, so it is the separator in the name that stops it and not a missing file.
        EXPECT_EQ(Sys_LoadDll(r.name.c_str(), qtrue), nullptr) << r.name;
        EXPECT_NE(strstr(TH_Captured(), r.refusal), nullptr) << TH_Captured();
        // The refusal comes before the first attempt, so nothing has been opened by then.
        EXPECT_EQ(strstr(TH_Captured(), "Trying"), nullptr) << TH_Captured();
    }

    // a system library by bare name: found only through the system's search
    TH_CaptureBegin();
    EXPECT_EQ(Sys_LoadDll("libm.so.6", qfalse), nullptr);
    EXPECT_NE(strstr(TH_Captured(), "Loading \"libm.so.6\" failed"), nullptr) << TH_Captured();
    TH_CaptureBegin();
    void *h = Sys_LoadDll("libm.so.6", qtrue);
    EXPECT_NE(h, nullptr) << TH_Captured();
    EXPECT_NE(strstr(TH_Captured(), "Trying to load \"libm.so.6\"...\n"), nullptr) << TH_Captured();
    Sys_UnloadDll(h);
}

// ===========================================================================
// dialogs
// ===========================================================================

TEST(SysDialog, QuestionsAnsweredNoWithoutTerminal) {
    // This descriptor is not a terminal, so no answer is waited for and each type falls back to
    // its own result: no, cancel, or plain OK where nothing was asked.
    int null = open("/dev/null", O_RDONLY);
    FdSwap in(STDIN_FILENO, null);
    StderrCapture err;
    EXPECT_EQ(Sys_Dialog(DT_YES_NO, "Start safely?", "Question"), DR_NO);
    EXPECT_EQ(Sys_Dialog(DT_OK_CANCEL, "Go on?", "Warning"), DR_CANCEL);
    EXPECT_EQ(Sys_Dialog(DT_INFO, "Just so you know.", "Info"), DR_OK);
    // A number outside the known types is treated like a plain message.
    EXPECT_EQ(Sys_Dialog((dialogType_t)9, "Odd type.", "Info"), DR_OK);
    std::string text = err.Text();
    for (const char *s : {"Question\nStart safely?\n", "Warning\nGo on?\n", "Info\nJust so you know.\n"}) {
        EXPECT_NE(text.find(s), std::string::npos) << text;
    }
    // Standard input works on its own duplicate, so this descriptor can be closed before the
    // FdSwap puts the old one back.
    close(null);
}

TEST(SysDialog, AnswersReadFromTerminal) {
    // A pseudo-terminal stands in for the user: what is written to the master arrives on the slave
    // as typed text, and the slave passes as a real terminal. It can be opened only after grantpt
    // and unlockpt, and O_NOCTTY keeps it from becoming the test's controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    FdSwap in(STDIN_FILENO, slave);
    StderrCapture err;
    // An empty line counts as no. The first letter is enough in either case, as both "y" and "Yes"
    // show.
    struct {
        dialogType_t type;
        const char *typed;
        dialogResult_t expected;
    } cases[] = {{DT_YES_NO, "y\n", DR_YES}, {DT_YES_NO, "Yes\n", DR_YES}, {DT_YES_NO, "n\n", DR_NO},
                 {DT_YES_NO, "\n", DR_NO},   {DT_OK_CANCEL, "o\n", DR_OK}, {DT_OK_CANCEL, "c\n", DR_CANCEL}};
    for (const auto &c : cases) {
        // The answer is typed before the question is asked and waits in the terminal. The line
        // feed is part of it, since a terminal hands over whole lines.
        ASSERT_EQ(write(master, c.typed, strlen(c.typed)), (ssize_t)strlen(c.typed));
        EXPECT_EQ(Sys_Dialog(c.type, "Answer me", "Question"), c.expected) << c.typed;
        char echo[256];
        // The terminal echoes typed text back to the master, where it would pile up. Reading it
        // away needs the non-blocking mode, as the last read would otherwise wait for more, and
        // the old flags are put back for the next round.
        int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        while (read(master, echo, sizeof(echo)) > 0) {
        }
        fcntl(master, F_SETFL, flags);
    }
    close(slave);
    close(master);
}

// ===========================================================================
// the dedicated program's console wait
// ===========================================================================

TEST(SysSleep, ConsoleInputWakesTheDedicatedWait) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FdSwap in(STDIN_FILENO, fds[0]);
    // Written before the first wait, because -1 sets no time limit and the call would otherwise
    // not return.
    ASSERT_EQ(write(fds[1], "status\n", 7), 7);
    Sys_Sleep(-1);  // typed text waits: returns at once
    Sys_Sleep(0);
    char buf[16];
    // The text has to be read away, or it would end the next wait at once too.
    ASSERT_EQ(read(STDIN_FILENO, buf, sizeof(buf)), 7);

    int start = Sys_Milliseconds();
    // The write end is still open, so the pipe is silent and not hung up. The check allows 5 less
    // than the 30 asked for, to make room for clock rounding.
    Sys_Sleep(30);  // nothing typed: the whole wait
    EXPECT_GE(Sys_Milliseconds() - start, 25);

    // Closing the last write end is the hang-up. It has to come last in this case, since from then
    // on the wait ignores the console.
    close(fds[1]);
    Sys_Sleep(-1);  // hung up: returns, and the console is no longer waited on
    start = Sys_Milliseconds();
    Sys_Sleep(30);  // a hung-up console would end every wait at once
    EXPECT_GE(Sys_Milliseconds() - start, 25);
    close(fds[0]);
}

// ===========================================================================
// float routines
// ===========================================================================

int CallVmFtol(float *opStack, long index) {
    // The index comes in through rcx and moves to rbx only after rbx has been pushed, since the
    // calling convention requires rbx to be kept for the caller. The memory clobber makes sure
    // that floats just stored in opStack are really there before the call reads them.
    int result;
    // rdi = operand stack, rbx = index (only bl set), as generated code calls it;
    // the red zone is skipped before the call pushes its return address
    asm volatile(
        "sub $128, %%rsp\n\t"
        "push %%rbx\n\t"
        "mov %%rcx, %%rbx\n\t"
        "call *%%rsi\n\t"
        "pop %%rbx\n\t"
        "add $128, %%rsp"
        : "=a"(result)
        : "D"(opStack), "c"(index), "S"(yvmftolsse)
        : "memory", "cc");
    return result;
}

TEST(SysFloat, RoundToNearestEven) {
    Sys_PlatformInit();
    // Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. Cutting the fraction off
    // would fail on 3.5, and always rounding halves up would fail on 2.5.
    struct {
        float in;
        int out;
    } cases[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {-1.5f, -2}, {1.49f, 1}, {-0.4f, 0}, {100000.6f, 100001}};
    float opStack[260] = {};
    for (const auto &c : cases) {
        EXPECT_EQ(yftolsse(c.in), c.out) << c.in;
        // Index 200 needs the top bit of the byte. Read as a signed byte it would be -56 and point
        // before the array, so this shows that the routine extends it with zeros.
        opStack[200] = c.in;
        EXPECT_EQ(CallVmFtol(opStack, 200), c.out) << c.in;
    }
    opStack[7] = 41.5f;
    // 41.5 lies halfway and goes to the even 42. The small index makes sure that positions below
    // 128 work as well.
    EXPECT_EQ(CallVmFtol(opStack, 7), 42);

    float v[4] = {0.5f, 1.5f, -2.5f, 7.7f};
    ysnapvectorsse(v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], -2.0f);
    EXPECT_EQ(v[3], 7.7f);                           // the fourth lane is left alone
    // 3.0e9 would be spoiled by a trip through int, and from 8388608 upwards a float has no
    // fraction left, so both must come back unchanged. 12345.5 is still below that limit and goes
    // to the even 12346.
    float big[3] = {3.0e9f, -8388609.0f, 12345.5f};  // beyond the int range, and whole already
    ysnapvectorsse(big);
    EXPECT_EQ(big[0], 3.0e9f);
    EXPECT_EQ(big[1], -8388609.0f);
    EXPECT_EQ(big[2], 12346.0f);
}

}  // namespace
