// The dedicated program's terminal console, driven through a pseudo-terminal:
// the test types bytes as a person would and reads what the program shows.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "support/harness.h"
#include "support/process.h"
#include "support/program_fixture.h"

class ConsoleTest : public ProgramTest {
  protected:
    int master = -1;
    pid_t pid = -1;
    std::string screen;  // everything the program wrote

    // Starts the program on a new pseudo-terminal with this "default.cfg".
    void Launch(const std::string &text) {
        TH_WriteFile(install.path, BASEGAME "/default.cfg", text.data(), text.size());
        std::string prog = TH_ProgramPath("orvanetamgv_ded");
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(prog.c_str(), prog.c_str(), "+set", "net_enabled", "0", "+set", "fs_basepath", install.path, "+set", "fs_homepath", home.path,
                  "+set", "developer", "1", (char *)nullptr);
            _exit(127);
        }
    }
    void SetUp() override {
        ProgramTest::SetUp();
        Launch("\n");
        ASSERT_TRUE(WaitFor("--- Common Initialization Complete ---")) << screen;
        Type("echo ready\r");
        ASSERT_TRUE(WaitFor(Shown("ready"))) << screen;
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        ProgramTest::TearDown();
    }
    void Pump(int msec) {
        struct pollfd pfd = {master, POLLIN, 0};
        while (poll(&pfd, 1, msec) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof(buf));
            if (n <= 0) break;
            screen.append(buf, n);
            msec = 0;
        }
    }
    // Waits up to 30 s for the program to end, taking its output meanwhile;
    // its pid, or 0 if it still runs.
    pid_t WaitForExit(int *status) {
        return TH_WaitForExit(pid, status, master, [&](const char *text, int n) { screen.append(text, n); }, 30000);
    }
    // Waits for the text to show at or after the given offset of the screen.
    bool WaitFor(const std::string &text, size_t from = 0, int msec = 15000) {
        for (int waited = 0; waited < msec; waited += 20) {
            if (screen.find(text, from) != std::string::npos) return true;
            Pump(20);
        }
        return screen.find(text, from) != std::string::npos;
    }
    // Runs a marker command and returns what was shown from the offset up to
    // its output, so that a check for what must not show waits for the
    // program to have taken every earlier key.
    std::string ShownUntilMarker(size_t from) {
        Type("echo end-marker\r");
        EXPECT_TRUE(WaitFor(Shown("end-marker"), from)) << screen.substr(from);
        size_t end = screen.find(Shown("end-marker"), from);
        return end == std::string::npos ? screen.substr(from) : screen.substr(from, end - from);
    }
    // A line of output as the console prints it: the input row is blanked,
    // the text written, the colour reset before the line break.
    static std::string Shown(const std::string &text) { return "\033[K" + text + "\033[0m\r\n"; }
    // One write is one batch of keys.
    // Every batch ends with the input line drawn again, so output shows that
    // the program took it.
    // Output still on its way (the input line drawn again after a command's
    // output) is taken first: keys written before the program has read the
    // previous batch would join it, and a batch ends at Enter.
    void Type(const std::string &keys) {
        if (keys.empty()) return;
        for (size_t seen = screen.size() + 1; seen != screen.size();) {
            seen = screen.size();
            Pump(50);
        }
        size_t before = screen.size();
        ASSERT_EQ(write(master, keys.data(), keys.size()), (ssize_t)keys.size());
        for (int waited = 0; waited < 5000 && screen.size() == before; waited += 10) Pump(10);
        Pump(30);
    }
    // Types the line, presses Enter and returns what the command printed on
    // the line after its echo.
    bool RunsLine(const std::string &line, const std::string &expected) {
        size_t before = screen.size();
        Type(line);
        Type("\r");
        return WaitFor(expected, before);
    }
};

TEST_F(ConsoleTest, EnterEchoesAndRunsTheLine) {
    size_t before = screen.size();
    Type("echo hello world\r");
    ASSERT_TRUE(WaitFor(Shown("hello world"), before));
    // the line is echoed on its own row, then the command's output follows
    std::string shown = screen.substr(before);
    EXPECT_NE(shown.find("echo hello world"), std::string::npos) << shown;
    // Enter on an empty line prints an empty line and adds no history entry
    Type("\r");
    Type("\033[A");
    before = screen.size();
    Type("\r");
    EXPECT_TRUE(WaitFor(Shown("hello world"), before)) << "Up offers the last entered line";
}

TEST_F(ConsoleTest, HistoryOffersTheNewest31Lines) {
    for (int i = 1; i <= 33; i++) {
        Type("echo line" + std::to_string(i) + "\r");
        ASSERT_TRUE(WaitFor(Shown("line" + std::to_string(i))));
    }
    for (int i = 0; i < 40; i++) Type("\033[A");  // Up stops at the oldest offered line
    size_t before = screen.size();
    Type("\r");
    ASSERT_TRUE(WaitFor(Shown("line3"), before));
    EXPECT_EQ(screen.find(Shown("line2"), before), std::string::npos) << screen.substr(before);
    // Down walks forward again; past the newest it gives an empty line
    Type("\033[A");
    Type("\033[B");
    Type("\033[B");
    before = screen.size();
    Type("\r");
    std::string shown = ShownUntilMarker(before);
    EXPECT_EQ(shown.find("line"), std::string::npos) << shown;
}

TEST_F(ConsoleTest, CursorKeysEditTheLine) {
    // Home, End, Left, Right and Backspace on "cho xz": becomes "echo xyz"
    Type("cho xz");
    Type("\033[H");   // Home
    Type("e");
    Type("\033[F");   // End
    Type("\033[D");   // Left
    Type("y");
    Type("\033[C");   // Right, at the end already
    Type("\033[C");
    Type("q\177");    // typed, then Backspace
    EXPECT_TRUE(RunsLine("", Shown("xyz")));
    // Left at column 0 leaves the cursor there
    Type("\033[D\033[D");
    Type("\033[D");
    EXPECT_TRUE(RunsLine("echo abc", Shown("abc")));
}

TEST_F(ConsoleTest, LineIsCappedAt255Characters) {
    std::string line = "echo " + std::string(300, 'a');
    Type(line);
    Type("\177");  // Backspace still works at the cap
    Type("\r");
    std::string expected = Shown(std::string(249, 'a'));
    EXPECT_TRUE(WaitFor(expected)) << screen.substr(screen.size() > 600 ? screen.size() - 600 : 0);
    EXPECT_EQ(screen.find(Shown(std::string(250, 'a'))), std::string::npos);
}

TEST_F(ConsoleTest, TabCompletesCommands) {
    Type("ech");
    Type("\t");
    EXPECT_TRUE(RunsLine("completed", Shown("completed")));
}

TEST_F(ConsoleTest, ColourCodesPrintAsAnsiColours) {
    Type("echo ^1red^7plain\r");
    EXPECT_TRUE(WaitFor(Shown("\033[91mred\033[0mplain")));
}

TEST_F(ConsoleTest, CtrlCEndsThroughTheSignalPath) {
    Type("\003");
    int status = 0;
    pid_t ended = WaitForExit(&status);
    ASSERT_EQ(ended, pid) << "still running\n" << screen;
    pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << screen;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Keeps the start-up busy in "default.cfg" so that Ctrl-C comes in the middle
// of it.
class ConsoleStartupTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        Launch("echo startup frozen\nfreeze 2\n");
    }
};

TEST_F(ConsoleStartupTest, CtrlCDuringStartupEndsThroughTheSignalPath) {
    ASSERT_TRUE(WaitFor("startup frozen")) << screen;
    Type("\003");
    int status = 0;
    pid_t ended = WaitForExit(&status);
    ASSERT_EQ(ended, pid) << screen;
    pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal's default action\n" << screen;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // the terminal is back in line mode with echo
    struct termios mode;
    ASSERT_EQ(tcgetattr(master, &mode), 0);
    EXPECT_TRUE(mode.c_lflag & ICANON);
    EXPECT_TRUE(mode.c_lflag & ECHO);
}
