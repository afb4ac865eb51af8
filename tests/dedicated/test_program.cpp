// The dedicated program end to end: version line, quitting, the fatal error
// path and signals, with temporary install and home folders.
#include <signal.h>

#include "support/harness.h"
#include "support/process.h"

class ProgramTest : public ::testing::Test {
  protected:
    thTempDir_t install{}, home{};
    void SetUp() override {
        TH_MakeTempDir(&install);
        TH_MakeTempDir(&home);
        const char *cfg = "set sv_hostname \"test server\"\n";
        TH_WriteFile(install.path, BASEGAME "/default.cfg", cfg, strlen(cfg));
    }
    void TearDown() override {
        TH_RemoveTempDir(&install);
        TH_RemoveTempDir(&home);
    }
    std::vector<std::string> Args(std::vector<std::string> extra) {
        std::vector<std::string> args = {"+set", "fs_basepath", install.path, "+set", "fs_homepath", home.path};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

TEST_F(ProgramTest, VersionAloneprintsTheVersionLine) {
    thProcess_t p = TH_RunProgram({"--version"});
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_NE(p.out.find("dedicated server ("), std::string::npos) << p.out;
    // with another argument the program starts normally instead
    p = TH_RunProgram(Args({"-v", "+quit"}));
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_NE(p.out.find("--- Common Initialization Complete ---"), std::string::npos) << p.out << p.err;
}

TEST_F(ProgramTest, QuitExitsWithZero) {
    thProcess_t p = TH_RunProgram(Args({"+quit"}));
    EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
}

TEST_F(ProgramTest, FatalErrorExitsWithCode3) {
    thProcess_t p = TH_RunProgram(Args({"+set", "developer", "1", "+error"}));
    EXPECT_EQ(p.exitCode, 3) << p.out << p.err;
    EXPECT_NE((p.out + p.err).find("Testing fatal error"), std::string::npos);
}

TEST_F(ProgramTest, DropErrorGoesOn) {
    thProcess_t p = TH_RunProgram(Args({"+set", "developer", "1", "+error", "x", "+echo", "still here", "+quit"}));
    // the drop abandons the frame; the queued lines after it still run
    EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
    EXPECT_NE(p.out.find("ERROR: Testing drop error"), std::string::npos) << p.out;
}

TEST_F(ProgramTest, TerminationSignalsExitThroughTheShutdown) {
    struct {
        int sig;
        int code;
    } cases[] = {{SIGTERM, 1}, {SIGINT, 1}, {SIGHUP, 2}};
    for (auto &c : cases) {
        thProcess_t p;
        ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv_ded"), Args({}), true));
        // a line from standard input runs in a frame, after the handlers are in place
        TH_Send(&p, "echo frames running\n");
        ASSERT_TRUE(TH_WaitForOutput(&p, "frames running", 20000)) << p.out << p.err;
        TH_Signal(&p, c.sig);
        ASSERT_TRUE(TH_Wait(&p, 20000));
        EXPECT_EQ(p.exitCode, c.code) << "signal " << c.sig;
    }
}

TEST_F(ProgramTest, CommandsFromStandardInput) {
    thProcess_t p = TH_RunProgram(Args({}), 20000, "set alpha 42\necho alpha is $alpha\nvstr alphacmd\nquit\n");
    EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
}
