// The dedicated program end to end: version line, quitting, the fatal error
// path and signals, with temporary install and home folders.
#include <signal.h>
#include <unistd.h>

#include "support/harness.h"
#include "support/process.h"
#include "support/renderer_fixture.h"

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
        // no sockets: these tests talk to the program through its console only
        return TH_OfflineArgs(install.path, home.path, extra);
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
    // the abnormal end keeps the PID file, so the next start can tell
    FILE *pid = fopen((std::string(home.path) + "/" BASEGAME "/Orvane Tamsker GV_server.pid").c_str(), "r");
    EXPECT_NE(pid, nullptr);
    if (pid) fclose(pid);
}

// Many start-up commands: the last one runs whole however long the line gets;
// a line the command buffer cannot take refuses the start.
TEST_F(ProgramTest, LongCommandLineKeepsItsLastCommandWhole) {
    std::vector<std::string> extra;
    for (int i = 0; i < 10; i++) extra.insert(extra.end(), {"+set", "v" + std::to_string(i), std::string(150, (char)('a' + i))});
    extra.insert(extra.end(), {"+echo", "the_whole_tail", "+quit"});
    thProcess_t p = TH_RunProgram(Args(extra));
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_NE(p.out.find("the_whole_tail\n"), std::string::npos) << p.out;

    p = TH_RunProgram(Args({"+set", "a", std::string(120000, 'a'), "+set", "b", std::string(20000, 'b'), "+quit"}));
    EXPECT_EQ(p.exitCode, 3);
    EXPECT_NE((p.out + p.err).find("The command line is longer than 131071 characters"), std::string::npos) << p.err;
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
    thProcess_t p = TH_RunProgram(Args({}), 20000,
                                  "set alpha 42\nseta beta \"echo from vstr\"\nalpha\nvstr beta\ncvarlist alph*\n"
                                  "cmdlist ech*\nnotacommand\nquit\n");
    EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
    EXPECT_NE(p.out.find("\"alpha\" is:\"42\""), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("from vstr\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find(" alpha \"42\"\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("echo\n1 commands"), std::string::npos) << p.out;
    // an unknown word that nothing claims prints nothing in the dedicated program
    EXPECT_EQ(p.out.find("notacommand"), std::string::npos) << p.out;
}


TEST_F(ProgramTest, QuitLeavesTheServerConfigurationWithoutBindings) {
    thProcess_t p = TH_RunProgram(Args({"+set", "com_maxfps", "60", "+quit"}));
    ASSERT_EQ(p.exitCode, 0) << p.out << p.err;
    std::string cfg = TH_ReadFile(std::string(home.path) + "/" BASEGAME "/gvconfig_server.cfg");
    EXPECT_EQ(cfg.rfind("// generated by brenzor, do not modify\n", 0), 0u) << cfg;
    EXPECT_NE(cfg.find("seta com_maxfps \"60\"\n"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("bind"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("cl_shownet"), std::string::npos) << cfg;
}

TEST_F(ProgramTest, ChangedArchivedVariableIsWrittenAtTheNextFrame) {
    thProcess_t p;
    ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv_ded"), Args({}), true));
    TH_Send(&p, "seta sv_testvalue 123\necho set done\n");
    ASSERT_TRUE(TH_WaitForOutput(&p, "set done", 20000)) << p.out << p.err;
    std::string path = std::string(home.path) + "/" BASEGAME "/gvconfig_server.cfg";
    std::string cfg;
    for (int i = 0; i < 100 && cfg.find("sv_testvalue") == std::string::npos; i++) {
        usleep(50000);
        cfg = TH_ReadFile(path);
    }
    EXPECT_NE(cfg.find("seta sv_testvalue \"123\"\n"), std::string::npos) << cfg;
    TH_Send(&p, "quit\n");
    ASSERT_TRUE(TH_Wait(&p, 20000));
    EXPECT_EQ(p.exitCode, 0);
}

TEST_F(ProgramTest, LogFileOpensLazilyWithItsOpeningLine) {
    thProcess_t p = TH_RunProgram(Args({"+set", "logfile", "2", "+echo", "into the log", "+quit"}));
    ASSERT_EQ(p.exitCode, 0) << p.out << p.err;
    std::string log = TH_ReadFile(std::string(home.path) + "/" BASEGAME "/yconsole.log");
    EXPECT_EQ(log.rfind("logfile opened on ", 0), 0u) << log;
    EXPECT_NE(log.find("into the log\n"), std::string::npos) << log;
    // "logfile" set on the command line logs from the first text after the
    // file system is up, the configuration files included
    EXPECT_NE(log.find("execing default.cfg\n"), std::string::npos) << log;
}

TEST_F(ProgramTest, ClientColoursTheStartupOutputWhenTheCommandLineAsks) {
    const char *def = "echo ^1from default\n";
    TH_WriteFile(install.path, BASEGAME "/default.cfg", def, strlen(def));
    // the client program needs a renderer library and no display
    TH_UseDummySdl();
    ASSERT_TRUE(TH_InstallClient(install.path));
    thProcess_t p;
    ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv"), Args({"+set", "com_ansiColor", "1", "+quit"})));
    ASSERT_TRUE(TH_Wait(&p, 20000)) << p.out << p.err;
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_NE(p.err.find("\033[31mfrom default\033[0m\n"), std::string::npos) << p.err;
}

TEST_F(ProgramTest, SecondSignalExitsAtOnce) {
    thProcess_t p;
    ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv_ded"), Args({"+set", "developer", "1"}), true));
    TH_Send(&p, "echo frozen next\nfreeze 30\n");
    ASSERT_TRUE(TH_WaitForOutput(&p, "frozen next", 20000)) << p.out << p.err;
    usleep(200000);  // the frame is now inside "freeze" and does not look at signals
    TH_Signal(&p, SIGTERM);
    usleep(100000);
    TH_Signal(&p, SIGINT);
    ASSERT_TRUE(TH_Wait(&p, 10000));
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_NE(p.err.find("DOUBLE SIGNAL FAULT: Received signal 2, exiting...\n"), std::string::npos) << p.err;
}

TEST_F(ProgramTest, DropErrorDuringStartupIsFatal) {
    // a "default.cfg" that cannot be found ends the start-up
    thProcess_t p = TH_RunProgram({"+set", "fs_basepath", home.path, "+set", "fs_homepath", home.path});
    EXPECT_EQ(p.exitCode, 3) << p.out << p.err;

    // a drop error ends the start-up with its own dialog text; with
    // "com_buildScript" from the command line it is fatal with the message
    struct {
        const char *buildScript;
        const char *dialog;
    } cases[] = {
        {"0", "Error during initialization. Copy console log to clipboard?"},
        {"1", "Invalid fs_game '../up'. Copy console log to clipboard?"},
    };
    for (auto &c : cases) {
        p = TH_RunProgram(Args({"+set", "com_buildScript", c.buildScript, "+set", "fs_game", "../up"}));
        EXPECT_EQ(p.exitCode, 3) << p.out << p.err;
        EXPECT_NE(p.err.find(c.dialog), std::string::npos) << p.err;
    }
}

TEST_F(ProgramTest, GameRestartWithABadFolderIsRefusedAndTheFilesStayReachable) {
    const char *cfg = "echo from-other-cfg\n";
    TH_WriteFile(install.path, BASEGAME "/other.cfg", cfg, strlen(cfg));
    thProcess_t p = TH_RunProgram(Args({}), 20000, "game_restart ../x\nexec other.cfg\nfs_game\npath\nquit\n");
    EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
    EXPECT_NE(p.out.find("ERROR: Invalid fs_game '../x'"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("from-other-cfg"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("\"fs_game\" is:\"\", the default"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("We are looking in the current search path:"), std::string::npos) << p.out;
}

TEST_F(ProgramTest, ConfigurationFilesRunInOrderAndTheCommandLineWins) {
    const char *def = "echo cfg-default\nset over fromcfg\nseta kept 1\n";
    TH_WriteFile(install.path, BASEGAME "/default.cfg", def, strlen(def));
    const char *main = "echo cfg-main\n";
    TH_WriteFile(home.path, BASEGAME "/gvconfig_server.cfg", main, strlen(main));
    const char *autoexec = "echo cfg-auto\n";
    TH_WriteFile(install.path, BASEGAME "/autoexec.cfg", autoexec, strlen(autoexec));

    thProcess_t p = TH_RunProgram(Args({"+set", "over", "fromline", "+over", "+quit"}));
    ASSERT_EQ(p.exitCode, 0) << p.out << p.err;
    size_t d = p.out.find("cfg-default\n"), m = p.out.find("cfg-main\n"), a = p.out.find("cfg-auto\n");
    ASSERT_NE(d, std::string::npos) << p.out;
    ASSERT_NE(m, std::string::npos) << p.out;
    ASSERT_NE(a, std::string::npos) << p.out;
    EXPECT_LT(d, m);
    EXPECT_LT(m, a);
    EXPECT_NE(p.out.find("\"over\" is:\"fromline"), std::string::npos) << p.out;

    // safe mode runs only the defaults and does not run "safe" as a command
    p = TH_RunProgram(Args({"+safe", "+quit"}));
    ASSERT_EQ(p.exitCode, 0) << p.out << p.err;
    EXPECT_NE(p.out.find("cfg-default\n"), std::string::npos);
    EXPECT_EQ(p.out.find("cfg-main\n"), std::string::npos);
    EXPECT_EQ(p.out.find("cfg-auto\n"), std::string::npos);
}

TEST_F(ProgramTest, WriteconfigNamesAndExtensions) {
    thProcess_t p = TH_RunProgram(Args({"+writeconfig", "mine", "+writeconfig", "mine.txt", "+writeconfig", "+quit"}));
    ASSERT_EQ(p.exitCode, 0) << p.out << p.err;
    EXPECT_NE(p.out.find("Writing mine.cfg.\n"), std::string::npos) << p.out;
    EXPECT_EQ(TH_ReadFile(std::string(home.path) + "/" BASEGAME "/mine.cfg").rfind("// generated by brenzor", 0), 0u);
    // written beside the old file, then renamed over it
    EXPECT_NE(access((std::string(home.path) + "/" BASEGAME "/mine.cfg.tmp").c_str(), F_OK), 0);
    EXPECT_NE(p.out.find("Com_WriteConfig_f: Only the \".cfg\" extension is supported by this command!\n"), std::string::npos);
    EXPECT_NE(p.out.find("Usage: writeconfig <filename>\n"), std::string::npos);
}
