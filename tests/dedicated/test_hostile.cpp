// The dedicated program under a hostile or careless operator: damaged and
// oversized standard input, command loops, variables the configuration file
// must survive, a full variable table, a closed output pipe and odd Tab
// completion on the terminal. Each test runs the real program with its
// install and home folders inside one temporary folder, so that a file
// written anywhere else in it shows.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/process.h"
#include "support/program_fixture.h"


static size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

static std::multiset<std::string> Lines(const std::string &text) {
    std::multiset<std::string> lines;
    size_t start = 0;
    for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) lines.insert(text.substr(start, lf - start));
    return lines;
}

class HostileTest : public ProgramTest {
   protected:
    std::string config;
    void SetUp() override {
        ProgramTest::SetUp();
        config = std::string(home.path) + "/" BASEGAME "/gvconfig_server.cfg";
    }
    void Start(thProcess_t *p) {
        ASSERT_TRUE(TH_Start(p, TH_ProgramPath("orvanetamgv_ded"), Args(), true));
        started.push_back(p->pid);
        TH_Send(p, "echo frames running\n");
        ASSERT_TRUE(TH_WaitForOutput(p, "frames running\n", 20000)) << p->out << p->err;
    }
    // Waits until the main configuration file holds every part: it is
    // written at the start of the frame after a change.
    bool WaitForConfig(const std::vector<std::string> &parts) {
        for (int i = 0; i < 200; i++) {
            std::string cfg = TH_ReadFile(config);
            bool all = true;
            for (auto &part : parts) all = all && cfg.find(part) != std::string::npos;
            if (all) return true;
            usleep(50000);
        }
        return false;
    }
    void Quit(thProcess_t *p) {
        TH_Send(p, "quit\n");
        ASSERT_TRUE(TH_Wait(p, 30000)) << p->out.substr(p->out.size() > 2000 ? p->out.size() - 2000 : 0) << p->err;
        EXPECT_EQ(p->exitCode, 0) << p->err;
    }
};

// ---------------------------------------------------------------------------
// standard input
// ---------------------------------------------------------------------------

TEST_F(HostileTest, PipedLineLongerThanTheBufferRunsOnlyItsStart) {
    std::string input = "echo " + std::string(100000, 'A') + ";echo tail ran\necho after the long line\nquit\n";
    thProcess_t p = TH_RunProgram(Args(), 30000, input);
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_NE(p.out.find("after the long line\n"), std::string::npos);
    // the cut-off rest of the line is not a command of its own
    EXPECT_EQ(p.out.find("tail ran"), std::string::npos);
}

TEST_F(HostileTest, GarbageOnStandardInputLeavesTheServerRunning) {
    thProcess_t p;
    Start(&p);
    // bytes of every value, NUL bytes and runs far longer than a line
    std::string garbage(200000, 0);
    uint32_t x = 12345;
    for (auto &c : garbage) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 23);
    }
    TH_Send(&p, garbage);
    // an unclosed comment in the garbage may take lines of the same run with
    // it; a later line runs
    bool alive = false;
    for (int i = 0; i < 40 && !alive; i++) {
        TH_Send(&p, "\necho still alive\n");
        alive = TH_WaitForOutput(&p, "still alive\n", 500);
    }
    EXPECT_TRUE(alive) << p.err;
    // the last line needs no line feed
    TH_Send(&p, "quit");
    TH_CloseStdin(&p);
    ASSERT_TRUE(TH_Wait(&p, 20000));
    EXPECT_EQ(p.exitCode, 0) << p.err;
}

// Starts the program with standard input read from a file, optionally
// without any standard output.
static bool Spawn(thProcess_t *p, const std::vector<std::string> &args, const char *inputPath, bool noStdout = false) {
    return TH_StartFromFile(p, TH_ProgramPath("orvanetamgv_ded"), args, inputPath, noStdout);
}

// Lines waiting before the start, from a pipe or from a file that is all
// there at once, all run: none is lost to a full event queue or command
// buffer.
TEST_F(HostileTest, BurstOfLinesBeforeTheStartAllRun) {
    struct {
        bool fromFile;
        int lines;
        const char *padding;
    } cases[] = {{false, 5000, ""}, {true, 8000, "-padding-padding-padding-padding-padding-padding"}};
    for (auto &c : cases) {
        std::string input;
        for (int i = 0; i < c.lines; i++) input += "echo burst-" + std::to_string(i) + c.padding + "\n";
        input += "quit\n";
        thProcess_t p;
        if (c.fromFile) {
            std::string path = std::string(root.path) + "/input.txt";
            TH_WriteFile(root.path, "input.txt", input.data(), input.size());
            ASSERT_TRUE(Spawn(&p, Args(), path.c_str()));
            ASSERT_TRUE(TH_Wait(&p, 60000));
        } else {
            p = TH_RunProgram(Args(), 60000, input);
        }
        EXPECT_EQ(p.exitCode, 0) << p.err;
        std::multiset<std::string> shown = Lines(p.out);
        int missing = 0;
        for (int i = 0; i < c.lines; i++) missing += shown.count("burst-" + std::to_string(i) + c.padding) ? 0 : 1;
        EXPECT_EQ(missing, 0) << (c.fromFile ? "from a file" : "from a pipe");
        EXPECT_EQ(p.out.find("overflow"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// command loops
// ---------------------------------------------------------------------------

// Loops inside one run of the command buffer end with a message, and the
// server takes the next line.
TEST_F(HostileTest, CommandLoopsWithoutAWaitStop) {
    // files without a final line feed leave no empty line behind, so the
    // buffer never fills up
    const char *self = "echo in self\nexec self.cfg";
    TH_WriteFile(install.path, BASEGAME "/self.cfg", self, strlen(self));
    TH_WriteFile(install.path, BASEGAME "/ping.cfg", "exec pong.cfg", 13);
    TH_WriteFile(install.path, BASEGAME "/pong.cfg", "exec ping.cfg", 13);
    const char *cases[] = {
        "exec self.cfg\n",
        "exec ping.cfg\n",
        // the comment takes everything behind it, so the line runs itself
        "set a \"vstr a /*\"\nvstr a\n",
        "set b \"vstr c\"\nset c \"echo in c;vstr b\"\nvstr b\n",
    };
    thProcess_t p;
    Start(&p);
    size_t n = 0;
    for (const char *c : cases) {
        TH_Send(&p, c);
        n++;
        for (int waited = 0; waited < 60000 && Count(p.out, "stopping a command loop") < n; waited += 50) TH_WaitForOutput(&p, "\001", 50);
        ASSERT_EQ(Count(p.out, "stopping a command loop"), n) << c;
        // the next line runs (a line sent with the loop may be part of its comment)
        std::string marker = "after loop " + std::to_string(n);
        TH_Send(&p, "echo " + marker + "\n");
        ASSERT_TRUE(TH_WaitForOutput(&p, marker + "\n", 20000)) << c;
    }
    Quit(&p);
}

// A loop that waits is the operator's own and goes on past the limit of
// insertions of one run.
TEST_F(CoreTest, WaitingLoopRunsPastTheInsertionLimit) {
    Cvar_Set("loop", "toggle ticks;wait;vstr loop");
    Cbuf_AddText("vstr loop\n");
    TH_CaptureBegin();
    for (int i = 0; i < 20000; i++) Cbuf_Execute();
    std::string printed = TH_Captured();
    TH_CaptureEnd();
    EXPECT_EQ(printed.find("stopping a command loop"), std::string::npos) << printed.substr(0, 200);
    EXPECT_STREQ(Cvar_VariableString("ticks"), "0");  // toggled an even number of times
    EXPECT_GT(Cvar_FindVar("ticks")->modificationCount, 19000);
}

// ---------------------------------------------------------------------------
// variables and the configuration file
// ---------------------------------------------------------------------------

// Names that are not one plain word are written so that they read back: a
// "/*" in a name would otherwise comment out every later line of the file.
TEST_F(HostileTest, OddVariableNamesSurviveARestart) {
    thProcess_t p;
    Start(&p);
    TH_Send(&p,
            "seta com_maxfps 42\nseta zfirst 1\nseta \"a/*b\" 2\nseta \"c d\" 3\nseta \"e//f\" 4\nseta \"g\xe9h\" 5\n"
            "seta \"\" 6\nseta zcolour \"^1red;x//y/*z\"\nseta zlast 7\n");
    ASSERT_TRUE(WaitForConfig({"zfirst", "zlast", "com_maxfps \"42\""})) << TH_ReadFile(config);
    Quit(&p);
    std::string written = TH_ReadFile(config);

    p = TH_RunProgram(Args(), 30000, "cvarlist\nquit\n");
    ASSERT_EQ(p.exitCode, 0) << p.err;
    const char *shown[] = {" com_maxfps \"42\"\n", "? zfirst \"1\"\n", "? a/*b \"2\"\n", "? c d \"3\"\n",
                           "? e//f \"4\"\n",       "? g\xe9h \"5\"\n", "?  \"6\"\n",     "? zcolour \"red;x//y/*z\"\n",
                           "? zlast \"7\"\n"};
    for (const char *s : shown) EXPECT_NE(p.out.find(s), std::string::npos) << s;
    // the restart wrote the same lines again
    EXPECT_EQ(Lines(TH_ReadFile(config)), Lines(written));
}

// A configuration the command buffer cannot take whole would not run at all,
// and the next write would replace it with the defaults: the writer stops
// short of that, keeping the engine's variables.
TEST_F(HostileTest, ConfigurationLargerThanTheCommandBufferStaysReadable) {
    thProcess_t p;
    Start(&p);
    std::string lines = "seta com_maxfps 42\n";
    for (int i = 1; i <= 200; i++) lines += "seta big" + std::to_string(i) + " " + std::string(900, 'v') + "\n";
    TH_Send(&p, lines);
    ASSERT_TRUE(WaitForConfig({"seta big200 ", "com_maxfps \"42\""}));
    Quit(&p);
    EXPECT_NE(p.out.find("WARNING: configuration file full, variable \"big"), std::string::npos);
    EXPECT_LT(TH_ReadFile(config).size(), (size_t)MAX_CMD_BUFFER);

    p = TH_RunProgram(Args(), 30000, "com_maxfps\nquit\n");
    ASSERT_EQ(p.exitCode, 0) << p.err;
    EXPECT_EQ(p.out.find("overflowed"), std::string::npos);
    EXPECT_NE(p.out.find("\"com_maxfps\" is:\"42\""), std::string::npos) << p.out;
    EXPECT_NE(TH_ReadFile(config).find("seta big200 "), std::string::npos);
}

// The user's own variables are refused once the table is full; long values
// do not use up the small zone before that.
TEST_F(HostileTest, TooManyVariablesAreRefusedNotFatal) {
    thProcess_t p;
    Start(&p);
    std::string lines;
    for (int i = 0; i < 400; i++) lines += "set long" + std::to_string(i) + " " + std::string(1000, 'x') + "\n";
    for (int i = 0; i < 2100; i++) lines += "set v" + std::to_string(i) + " " + std::to_string(i) + "\n";
    TH_Send(&p, lines + "echo still alive\n");
    ASSERT_TRUE(TH_WaitForOutput(&p, "still alive\n", 60000)) << p.err;
    EXPECT_NE(p.out.find("Error: Too many cvars, cannot create a new one!\n"), std::string::npos);
    // the engine still works with a full table
    TH_Send(&p, "set v5 changed\nv5\n");
    ASSERT_TRUE(TH_WaitForOutput(&p, "\"v5\" is:\"changed\"", 20000));
    Quit(&p);
}

// ---------------------------------------------------------------------------
// files and output
// ---------------------------------------------------------------------------

// Nothing is read or written outside the game folders, whatever the name.
TEST_F(HostileTest, FileNamesStayInsideTheGameFolders) {
    TH_WriteFile(root.path, "outside.cfg", "echo outside ran\n", 17);
    const char *names[] = {"../outside", "../../outside",   "../../../outside", "/outside",
                           "C:/outside", "..\\..\\outside", "sub/../../outside"};
    std::string input;
    for (const char *n : names) input += std::string("exec \"") + n + "\"\nwriteconfig \"" + n + "\"\n";
    // nor do listings look outside: "../.." from a game folder is the root
    for (const char *n : {"../..", "../../", "..\\..", "sub/../../..", "..::.."}) input += std::string("dir \"") + n + "\"\ndir \"" + n + "\" cfg\n";
    thProcess_t p = TH_RunProgram(Args(), 30000, input + "quit\n");
    ASSERT_EQ(p.exitCode, 0) << p.err;
    EXPECT_EQ(p.out.find("outside ran"), std::string::npos);
    EXPECT_NE(p.out.find("Directory of ../.. cfg\n"), std::string::npos) << p.out;
    for (const char *listed : {"\noutside.cfg\n", "\noutside\n", "\ninstall\n", "\nhome\n"}) EXPECT_EQ(p.out.find(listed), std::string::npos) << listed << p.out;
    // the temporary root holds only what the test made
    std::set<std::string> entries;
    DIR *d = opendir(root.path);
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d)) entries.insert(e->d_name);
    closedir(d);
    EXPECT_EQ(entries, (std::set<std::string>{".", "..", "install", "home", "outside.cfg"}));
    EXPECT_EQ(TH_ReadFile(std::string(root.path) + "/outside.cfg"), "echo outside ran\n");
}

// A log pipe whose reader went away does not end the server.
TEST_F(HostileTest, ClosedOutputPipeDoesNotEndTheServer) {
    // the program gets the default action, as from a shell
    signal(SIGPIPE, SIG_DFL);
    thProcess_t p;
    Start(&p);
    close(p.stdoutFd);
    p.stdoutFd = -1;
    TH_Send(&p, "echo into the closed pipe\ncvarlist\nwriteconfig after\n");
    std::string written = std::string(home.path) + "/" BASEGAME "/after.cfg";
    for (int i = 0; i < 200 && TH_ReadFile(written).empty(); i++) usleep(50000);
    EXPECT_FALSE(TH_ReadFile(written).empty());
    Quit(&p);
}

// Started without a standard output, the program does not print into the
// first file it opens in its place.
TEST_F(HostileTest, MissingStandardOutputLeavesTheJournalAlone) {
    const char *input = "echo printed line\nquit\n";
    TH_WriteFile(root.path, "input.txt", input, strlen(input));
    std::vector<std::string> args = Args();
    args.insert(args.end(), {"+set", "journal", "1"});
    thProcess_t p;
    ASSERT_TRUE(Spawn(&p, args, (std::string(root.path) + "/input.txt").c_str(), true));
    ASSERT_TRUE(TH_Wait(&p, 30000));
    EXPECT_EQ(p.exitCode, 0) << p.err;
    std::string journal = TH_ReadFile(std::string(home.path) + "/" BASEGAME "/journal.dat");
    EXPECT_FALSE(journal.empty());
    EXPECT_EQ(journal.find("Common Initialization Complete"), std::string::npos);
    EXPECT_EQ(journal.find("printed line\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Tab completion on the terminal
// ---------------------------------------------------------------------------

TEST_F(HostileTest, TabOnOddLinesKeepsTheConsoleWorking) {
    int master = -1;
    std::string prog = TH_ProgramPath("orvanetamgv_ded");
    std::vector<std::string> args = Args();
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid > 0) started.push_back(pid);
    if (pid == 0) {
        std::vector<char *> argv = {const_cast<char *>(prog.c_str())};
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    std::string screen;
    // reads until the program has been quiet for a while
    auto pump = [&](int quietMsec) {
        struct pollfd pfd = {master, POLLIN, 0};
        while (poll(&pfd, 1, quietMsec) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof(buf));
            if (n <= 0) break;
            screen.append(buf, n);
        }
    };
    for (int i = 0; i < 300 && screen.find("Common Initialization Complete") == std::string::npos; i++) pump(50);
    // a variable whose name fills most of the line
    std::string longName(200, 'z');
    const std::string lines[] = {"",
                                 "   ",
                                 "\"\"\"",
                                 ";;;;",
                                 std::string(300, 'x'),
                                 "set ",
                                 "exec ../",
                                 "vstr ",
                                 "^1ec",
                                 std::string("\xe9\xe9") + "ec",
                                 "set " + longName + " 1",
                                 std::string(50, 'z'),
                                 "zzz; " + std::string(60, 'z'),
                                 std::string(100, 'a') + "; " + std::string(60, 'z'),
                                 "set x;set sv_h",
                                 "/*ec",
                                 "ec//",
                                 std::string(60, ';') + "ec",
                                 "\033[Z\033OP\033[200~ab\033[201~"};
    for (const std::string &line : lines) {
        if (!line.empty()) {
            ASSERT_EQ(write(master, line.data(), line.size()), (ssize_t)line.size());
            pump(100);
        }
        ASSERT_EQ(write(master, "\t", 1), 1);
        pump(100);
        ASSERT_EQ(write(master, "\r", 1), 1);
        pump(100);
    }
    size_t before = screen.size();
    // keys that arrive in one read with an earlier Enter are dropped with
    // the rest of that batch, so the line is typed again until it runs
    const std::string echo = "echo console works\r";
    const std::string shown = "\033[Kconsole works\033[0m";
    for (int tries = 0; tries < 40 && screen.find(shown, before) == std::string::npos; tries++) {
        ASSERT_EQ(write(master, echo.data(), echo.size()), (ssize_t)echo.size());
        for (int i = 0; i < 10 && screen.find(shown, before) == std::string::npos; i++) pump(50);
    }
    EXPECT_NE(screen.find(shown, before), std::string::npos) << screen.substr(before);
    // "quit" too is typed again (every second) until the program has ended
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 400 && (ended = waitpid(pid, &status, WNOHANG)) == 0; i++) {
        if (i % 20 == 0 && write(master, "quit\r", 5) != 5) {
            // the terminal is gone: the program is on its way out
        }
        pump(50);
        usleep(10000);  // a hung-up terminal ends pump at once
    }
    if (ended != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    ASSERT_EQ(ended, pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
