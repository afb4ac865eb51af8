// File handles: opening, reading, seeking, writing, closing, names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "support/fs_fixture.h"

namespace {

// Asks the operating system directly instead of the file system under test, so it can also look at
// places the FS_ calls refuse to reach. A directory counts as existing too.
bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Reads up to n bytes from the handle's current position and moves it on. The string is cut to the
// count FS_Read returned, so a short read gives a short string. A return of 0 or below gives "",
// which means callers can't tell an error from the end of the file here.
std::string ReadHandle(fileHandle_t f, int n) {
    std::string s(n, '\0');
    int got = FS_Read(s.data(), n, f);
    s.resize(got > 0 ? got : 0);
    return s;
}

TEST_F(FsTest, SeekingAndReadingInsideAMember) {
    const std::string big = PK3_Pattern(200000, 7);
    // The last field chooses between a compressed and a stored member, so the same steps run
    // through both ways of reading. stored.dat is the first 1000 bytes of the same pattern, which
    // lets one expected string serve both.
    WritePk3(install.path, BASEGAME "/p.pk3", {{"big.dat", big, true}, {"stored.dat", big.substr(0, 1000), false}});
    StartFS();

    for (const char *name : {"big.dat", "stored.dat"}) {
        SCOPED_TRACE(name);
        fileHandle_t f;
        const int len = (int)FS_FOpenFileRead(name, &f, qtrue);
        ASSERT_NE(f, 0);
        // Cut to the member's own length, 200000 or 1000, so the offsets below can be written in
        // terms of len.
        const std::string want = big.substr(0, len);

        EXPECT_EQ(ReadHandle(f, 100), want.substr(0, 100));
        EXPECT_EQ(FS_FTell(f), 100);
        // For an archive member the return value is the offset that was asked for, not the new
        // position. With len 1000 the position becomes 990, and the next read asks for 100 bytes
        // but gets 10.
        EXPECT_EQ(FS_Seek(f, -10, FS_ORIGIN_END), -10);
        EXPECT_EQ(FS_FTell(f), len - 10);
        EXPECT_EQ(ReadHandle(f, 100), want.substr(len - 10));  // short at the member's end

        // Traced with len 1000: seek to 500, read 50 to reach 550, skip 200 to 750, go back 300 to
        // 450, read 20 to reach 470. Going back is the harder case in compressed data, so the
        // bytes are compared after it as well as the position.
        EXPECT_EQ(FS_Seek(f, len / 2, FS_ORIGIN_START), len / 2);
        EXPECT_EQ(ReadHandle(f, 50), want.substr(len / 2, 50));
        EXPECT_EQ(FS_Seek(f, 200, FS_ORIGIN_CURRENT), 200);
        EXPECT_EQ(FS_FTell(f), len / 2 + 250);
        EXPECT_EQ(FS_Seek(f, -300, FS_ORIGIN_CURRENT), -300);
        EXPECT_EQ(FS_FTell(f), len / 2 - 50);
        EXPECT_EQ(ReadHandle(f, 20), want.substr(len / 2 - 50, 20));
        // Seeking to the present position leaves it alone, so it doesn't matter which of the two
        // FS_FTell calls runs first. The read that follows must continue at len / 2 - 30, which is
        // 470 for len 1000.
        EXPECT_EQ(FS_Seek(f, FS_FTell(f), FS_ORIGIN_START), FS_FTell(f));  // no restart needed
        EXPECT_EQ(ReadHandle(f, 10), want.substr(len / 2 - 30, 10));
        // The return value is still the full requested offset even though the move stops at 0, so
        // a caller has to use FS_FTell to learn where it ended up.
        EXPECT_EQ(FS_Seek(f, -5 * len, FS_ORIGIN_CURRENT), -5 * len);  // clamped to the start
        EXPECT_EQ(FS_FTell(f), 0);
        EXPECT_EQ(FS_Seek(f, 5, FS_ORIGIN_END), 5);  // past the end: nothing left
        EXPECT_EQ(ReadHandle(f, 10), "");

        // An origin outside the three known values is a fatal error, unlike a bad handle, which is
        // a drop error. The handle stays open and is still closed below.
        thError_t e = TH_Catch([&] { FS_Seek(f, 1, 7); });
        EXPECT_EQ(e.level, ERRLVL_FATAL);
        EXPECT_STREQ(e.text, "Bad origin in FS_Seek");
        FS_FCloseFile(f);
    }
}

TEST_F(FsTest, PlainFileReadsSeeksAndLengths) {
    Write(install.path, BASEGAME "/forty.txt", std::string(40, 'x'));
    WritePk3(install.path, BASEGAME "/p.pk3", {{"member40.txt", std::string(40, 'y')}});
    StartFS();
    fileHandle_t f;
    EXPECT_EQ(FS_FOpenFileRead("/forty.txt", &f, qfalse), 40);  // a leading slash is ignored
    ASSERT_NE(f, 0);
    char buf[100];
    EXPECT_EQ(FS_Read(buf, 100, f), 40);
    // The length is that of the whole file and doesn't shrink as the handle is read; here the
    // position is already at the end.
    EXPECT_EQ(FS_filelength(f), 40);
    // A plain file answers 0 for a successful seek, where an archive member answers the offset.
    // Code that handles both kinds can't compare the result with the offset.
    EXPECT_EQ(FS_Seek(f, 5, FS_ORIGIN_START), 0);
    EXPECT_EQ(FS_FTell(f), 5);
    FS_FCloseFile(f);

    // Opens the member with qfalse, where the seeking test passes qtrue, and expects the same
    // length and data.
    EXPECT_EQ(FS_FOpenFileRead("member40.txt", &f, qfalse), 40);
    EXPECT_EQ(FS_Read(buf, 100, f), 40);
    FS_FCloseFile(f);
}

TEST_F(FsTest, The64thOpenFailsAndAFreedSlotIsReused) {
    Write(install.path, BASEGAME "/a.txt", "a");
    StartFS();
    std::vector<fileHandle_t> open;
    // Handle 0 means "no file", so one slot fewer than MAX_FILE_HANDLES can be given out and the
    // loop has to stop one short of the limit.
    for (int i = 0; i < MAX_FILE_HANDLES - 1; i++) {
        fileHandle_t f = 0;
        // Each open is caught separately, so a failure names the iteration at which the slots ran
        // out.
        thError_t e = TH_Catch([&] { FS_FOpenFileRead("a.txt", &f, qfalse); });
        ASSERT_FALSE(e.raised) << i << ": " << e.text;
        ASSERT_NE(f, 0);
        open.push_back(f);
    }
    fileHandle_t extra = 0;
    thError_t e = TH_Catch([&] { FS_FOpenFileRead("a.txt", &extra, qfalse); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "FS_HandleForFile: none free");

    // Every other slot is still taken, so the next open can succeed only by getting this number
    // back.
    FS_FCloseFile(open[10]);
    EXPECT_EQ(FS_FOpenFileRead("a.txt", &extra, qfalse), 1);
    EXPECT_EQ(extra, open[10]);
    // Keeps the list equal to the set of open handles, so the loop below closes each of them once.
    // A second close of the same number would raise an error.
    open[10] = extra;
    for (fileHandle_t f : open) FS_FCloseFile(f);
}

TEST_F(FsTest, BadHandlesAreDropErrors) {
    Write(install.path, BASEGAME "/a.txt", "a");
    WritePk3(install.path, BASEGAME "/p.pk3", {{"m.txt", "member"}});
    StartFS();
    fileHandle_t member;
    FS_FOpenFileRead("m.txt", &member, qtrue);
    ASSERT_NE(member, 0);
    // Relies on handles being given out from the lowest free slot: nothing is opened after member,
    // so the next number is in range but empty.
    const fileHandle_t freeSlot = member + 1;
    char c;

    // Three kinds of bad handle are covered: a number outside the table, a slot with nothing open,
    // and an archive member passed to a call that needs a plain FILE. Reading or seeking a member
    // is allowed, so the last kind uses only writing and length.
    struct {
        const char *what;
        std::function<void()> call;
        const char *error;
    } cases[] = {
        {"read out of range", [&] { FS_Read(&c, 1, 64); }, "FS_FileForHandle: out of range"},
        {"read negative", [&] { FS_Read(&c, 1, -3); }, "FS_FileForHandle: out of range"},
        {"read free slot", [&] { FS_Read(&c, 1, freeSlot); }, "FS_FileForHandle: NULL"},
        {"close free slot", [&] { FS_FCloseFile(freeSlot); }, "FS_FileForHandle: NULL"},
        {"close out of range", [&] { FS_FCloseFile(1000); }, "FS_FileForHandle: out of range"},
        {"tell free slot", [&] { FS_FTell(freeSlot); }, "FS_FileForHandle: NULL"},
        {"flush free slot", [&] { FS_Flush(freeSlot); }, "FS_FileForHandle: NULL"},
        {"seek free slot", [&] { FS_Seek(freeSlot, 0, FS_ORIGIN_START); }, "FS_FileForHandle: NULL"},
        {"seek out of range", [&] { FS_Seek(99, 0, FS_ORIGIN_START); }, "FS_FileForHandle: out of range"},
        {"write member", [&] { FS_Write("x", 1, member); }, "FS_FileForHandle: can't get FILE on zip file"},
        {"length of member", [&] { FS_filelength(member); }, "FS_FileForHandle: can't get FILE on zip file"},
    };
    for (const auto &k : cases) {
        Com_ClearErrorState();  // a burst of errors would turn fatal
        thError_t e = TH_Catch(k.call);
        EXPECT_TRUE(e.raised) << k.what;
        EXPECT_EQ(e.level, ERRLVL_DROP) << k.what;
        EXPECT_STREQ(e.text, k.error) << k.what;
    }
    EXPECT_EQ(FS_Read(&c, 1, 0), 0);  // handle 0 is "no file"
    EXPECT_EQ(FS_Write(&c, 1, 0), 0);
    // Closing 0 does nothing, so callers may close the result of a failed open, while closing an
    // empty slot is an error as the table shows.
    FS_FCloseFile(0);
    FS_FCloseFile(member);
}

TEST_F(FsTest, DotDotAndColonsAreNeverFound) {
    // The file sits one level above the game folder, exactly where "../secret.txt" would lead.
    // Both this file and a..b.txt are really there, so a result of -1 shows that the name was
    // refused and not that the file was missing.
    Write(install.path, "secret.txt", "outside");
    Write(install.path, BASEGAME "/a..b.txt", "dots");
    StartFS();
    for (const char *name : {"../secret.txt", "..\\secret.txt", "a..b.txt", "x::y", "/../secret.txt"}) {
        // Starts at a value that isn't 0, so the check below proves that the failed open cleared
        // it.
        fileHandle_t f = 99;
        EXPECT_EQ(FS_FOpenFileRead(name, &f, qfalse), -1) << name;
        EXPECT_EQ(f, 0) << name;
        // Without a handle pointer the call is a question about existence and answers 0 for "no",
        // not -1.
        EXPECT_EQ(FS_FOpenFileRead(name, nullptr, qfalse), 0) << name;
    }
}

// Named pipes in the search path are neither files nor archives: opening one
// for reading would wait for a writer. Should a read block after all, the
// helper thread opens the pipe's other end, so the test fails instead of
// hanging.
TEST_F(FsTest, NamedPipesAreNeverOpened) {
    std::string folder = std::string(install.path) + "/" BASEGAME;
    ASSERT_EQ(mkfifo((folder + "/pipe.cfg").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder + "/pipe.pk3").c_str(), 0600), 0);
    // Both flags cross between the two threads: the test sets done, and the helper sets unblocked.
    std::atomic<bool> done{false}, unblocked{false};
    std::thread rescue([&] {
        // At most 100 rounds of 50 ms, so the helper gives up after about five seconds even if
        // done is never set.
        for (int i = 0; i < 100 && !done; i++) {
            for (const char *name : {"/pipe.cfg", "/pipe.pk3"}) {
                // Opening a pipe for writing without blocking fails while nobody has it open for
                // reading. A valid descriptor therefore means that a reader was there, and closing
                // it again lets that reader see the end of the file.
                int fd = open((folder + name).c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    unblocked = true;
                    close(fd);
                }
            }
            usleep(50000);
        }
    });
    // The helper has to be running already, because the search for archives at startup could be
    // what opens pipe.pk3.
    StartFS();
    EXPECT_EQ(Load("pipe.cfg"), "<missing>");
    TH_CaptureBegin();
    Cmd_ExecuteString("exec pipe.cfg");
    TH_CaptureEnd();
    EXPECT_NE(strstr(TH_Captured(), "couldn't exec pipe.cfg"), nullptr) << TH_Captured();
    // Has to come before the join, which would otherwise wait for the helper's remaining rounds.
    // unblocked is read after the join, when it can no longer change.
    done = true;
    rescue.join();
    EXPECT_FALSE(unblocked) << "a read waited on a named pipe";
}

TEST_F(FsTest, LocalConfigFilesNeverComeFromArchives) {
    const char *config = com_dedicatedBuild ? CONFIG_NAME_SERVER : CONFIG_NAME;
    // The local names are matched with their exact case, while member lookup ignores case.
    // "AUTOEXEC.CFG" is therefore not held back, and of the two members that match it the later
    // one, "upper", is found.
    WritePk3(install.path, BASEGAME "/p.pk3", {{"autoexec.cfg", "from archive"}, {config, "from archive"}, {"AUTOEXEC.CFG", "upper"}});
    StartFS();
    EXPECT_EQ(Load("autoexec.cfg"), "<missing>");
    EXPECT_EQ(Load(config), "<missing>");
    EXPECT_EQ(Load("AUTOEXEC.CFG"), "upper");
    // Written after startup and found without a restart, since folders are looked up on disk at
    // load time.
    Write(home.path, BASEGAME "/autoexec.cfg", "from home");
    EXPECT_EQ(Load("autoexec.cfg"), "from home");
}

TEST_F(FsTest, WritingAppendingAndModes) {
    StartFS();
    // The folders sub and dir don't exist yet; opening for writing creates them below the home
    // game folder.
    fileHandle_t f = FS_FOpenFileWrite("sub/dir/a.txt");
    ASSERT_NE(f, 0);
    FS_Printf(f, "%s %d\n", "line", 1);
    FS_FCloseFile(f);
    const std::string path = Join(home.path, BASEGAME "/sub/dir/a.txt");
    ASSERT_TRUE(Exists(path));

    // Opening for append returns 0 on success, where opening for reading returns the length, so
    // the handle has to be checked as well.
    int r = FS_FOpenFileByMode("sub/dir/a.txt", &f, FSMODE_APPEND_SYNC);
    EXPECT_EQ(r, 0);
    ASSERT_NE(f, 0);
    EXPECT_EQ(FS_Write("more\n", 5, f), 5);
    FILE *raw = fopen(path.c_str(), "rb");  // visible before closing: flushed
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof(buf) - 1, raw);
    fclose(raw);
    EXPECT_EQ(std::string(buf, n), "line 1\nmore\n");
    FS_FCloseFile(f);

    EXPECT_EQ(FS_FOpenFileByMode("sub/dir/a.txt", &f, FSMODE_READ), 12);
    EXPECT_EQ(ReadHandle(f, 100), "line 1\nmore\n");
    FS_FCloseFile(f);
    EXPECT_EQ(FS_FOpenFileByMode("missing.txt", &f, FSMODE_READ), -1);
    EXPECT_EQ(f, 0);
    // If the name were followed, the file would land in the home root, one level above the game
    // folder, which is where the next check looks.
    EXPECT_EQ(FS_FOpenFileByMode("../escape.txt", &f, FSMODE_WRITE), -1);
    EXPECT_FALSE(Exists(Join(home.path, "escape.txt")));
    // Values outside the known modes raise a drop error instead of returning -1, which is kept for
    // names that can't be opened.
    for (int mode : {4, 9, -1}) {
        thError_t e = TH_Catch([&] { FS_FOpenFileByMode("x", &f, (fsMode_t)mode); });
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_STREQ(e.text, "FS_FOpenFileByMode: bad mode");
    }

    EXPECT_TRUE(FS_FileExists("sub/dir/a.txt"));
    FS_Rename("sub/dir/a.txt", "b.txt");
    EXPECT_TRUE(FS_FileExists("b.txt"));
    FS_HomeRemove("b.txt");
    EXPECT_FALSE(FS_FileExists("b.txt"));
}

TEST_F(FsTest, ProgramFilesAreImmutable) {
    StartFS();
    // None of these files exist, so the errors must come from the name alone. The extension is
    // matched without regard to case, and for a rename the target's extension is enough. Messages
    // also contain the path, so just a fixed part of each is looked for.
    struct {
        const char *what;
        std::function<void()> call;
        const char *needle;
    } cases[] = {
        {"write pk3", [] { FS_FOpenFileWrite("x.pk3"); }, "FS_FOpenFileWrite: Not allowed to manipulate '"},
        {"write yvm", [] { FS_FOpenFileWrite("vm/x.YVM"); }, "due to YVM extension"},
        {"append so", [] { FS_FOpenFileAppend("lib.so"); }, "FS_FOpenFileAppend: Not allowed"},
        {"rename to pk3", [] { FS_Rename("a.txt", "a.pk3"); }, "FS_Rename: Not allowed"},
        {"sv write", [] { FS_SV_FOpenFileWrite("mod/z.pk3"); }, "FS_SV_FOpenFileWrite: Not allowed"},
        {"sv rename safe", [] { FS_SV_Rename("a", "mod/z.pk3", qtrue); }, "FS_SV_Rename: Not allowed"},
        {"home remove", [] { FS_HomeRemove("x.yvm"); }, "FS_HomeRemove: Not allowed"},
        {"remove", [] { FS_Remove("/tmp/none/x.pk3"); }, "FS_Remove: Not allowed"},
    };
    for (const auto &k : cases) {
        thError_t e = TH_Catch(k.call);
        EXPECT_EQ(e.level, ERRLVL_FATAL) << k.what;
        EXPECT_NE(std::string(e.text).find(k.needle), std::string::npos) << k.what << ": " << e.text;
    }
}

TEST_F(FsTest, RootRelativeNamesStayBelowTheRoots) {
    // One file directly in the install root, one in its game folder and one in the home root: the
    // FS_SV_ calls take names relative to a root, so the second needs its folder in the name to be
    // found.
    Write(install.path, "serverbans.dat", "install root");
    Write(install.path, BASEGAME "/ingame.dat", "game folder");
    Write(home.path, "x/inner.dat", "inner");
    StartFS();
    fileHandle_t f;
    EXPECT_EQ(FS_SV_FOpenFileRead("serverbans.dat", &f), 12);
    EXPECT_EQ(ReadHandle(f, 100), "install root");
    FS_FCloseFile(f);
    EXPECT_EQ(FS_SV_FOpenFileRead("ingame.dat", &f), -1);  // not in game folders
    EXPECT_EQ(f, 0);

    // never outside a root
    for (const char *name : {"../x", "x/../x/inner.dat", "/etc/passwd", "\\etc", "C:x", "a::b"}) {
        // The name "x/../x/inner.dat" would lead to a file that exists, so refusing it shows that
        // ".." is rejected wherever it stands. Refusal looks different per call: -1 and a zero
        // handle for reading, qfalse for existence, 0 for writing.
        EXPECT_EQ(FS_SV_FOpenFileRead(name, &f), -1) << name;
        EXPECT_EQ(f, 0) << name;
        EXPECT_FALSE(FS_SV_FileExists(name)) << name;
        EXPECT_EQ(FS_SV_FOpenFileWrite(name), 0) << name;
    }
    // A bad target makes the rename do nothing and raise no error, so the source has to be still
    // in place.
    FS_SV_Rename("x/inner.dat", "../moved.dat", qtrue);
    EXPECT_TRUE(FS_SV_FileExists("x/inner.dat"));
    EXPECT_FALSE(Exists(std::string(home.path) + "/../moved.dat"));

    // Written directly below the home root, with no game folder in between, and closed before the
    // rename moves it.
    f = FS_SV_FOpenFileWrite("dl/new.tmp");
    ASSERT_NE(f, 0);
    FS_Write("n", 1, f);
    FS_FCloseFile(f);
    FS_SV_Rename("dl/new.tmp", "dl/new.dat", qtrue);
    EXPECT_TRUE(Exists(Join(home.path, "dl/new.dat")));
}

TEST_F(FsTest, PureListRestrictsFolderReadsToConfigurationAndDemos) {
    for (const char *n : {"a.cfg", "b.menu", "c.game", "d.dat", "e.dm_26", "f.txt", "g.dm_25"})
        Write(install.path, std::string(BASEGAME "/") + n, "x");
    StartFS();
    // Any non-empty list of checksums turns the restriction on; there are no archives here for the
    // numbers to match.
    FS_PureServerSetLoadedPaks("1 2 3", "");
    for (const char *n : {"a.cfg", "b.menu", "c.game", "d.dat", "e.dm_26"}) EXPECT_EQ(Load(n), "x") << n;
    // A .txt file is not among the permitted kinds, and dm_25 is not an accepted demo extension
    // although dm_26 is.
    EXPECT_EQ(Load("f.txt"), "<missing>");
    EXPECT_EQ(Load("g.dm_25"), "<missing>");
    EXPECT_EQ(FS_FOpenFileRead("f.txt", nullptr, qfalse), 1);  // existence still answers
}

}  // namespace
