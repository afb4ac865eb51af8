// The client program end to end under SDL's dummy drivers, with the test
// renderer library in a temporary install.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "client/client_program_fixture.h"
#include "support/fake_server.h"
#include "support/game_modules.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/renderer_fixture.h"

TEST_F(ClientProgramTest, StartsWithTheTestRendererAndQuits) {
    ASSERT_TRUE(TH_InstallClient(install.path, "test"));
    TH_LogRendererCalls(std::string(home.path) + "/renderer.log");
    thProcess_t p = Run({"+set", "cl_renderer", "test", "+quit"});
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 0) << all;
    EXPECT_TRUE(all.find("----- Client Initialization Complete -----") < all.find("----- Client Shutdown (")) << all;
    EXPECT_NE(all.find("----- Client Shutdown ("), std::string::npos) << all;
    // the renderer was registered, and unloaded with its window at the end
    std::string log = TH_RendererLog();
    EXPECT_NE(log.find("BeginRegistration\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Shutdown(1)\n"), std::string::npos) << log;
    struct stat st;
    ASSERT_EQ(stat((std::string(home.path) + "/ykey").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2048);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ClientProgramTest, LongCommandLineKeepsItsLastCommandWhole) {
    ASSERT_TRUE(TH_InstallClient(base.path, "test"));
    std::vector<std::string> extra = {"+set", "cl_renderer", "test"};
    for (int i = 0; i < 10; i++) extra.insert(extra.end(), {"+set", "v" + std::to_string(i), std::string(150, (char)('a' + i))});
    extra.insert(extra.end(), {"+echo", "the_whole_tail", "+quit"});
    thProcess_t p = Run(extra);
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_NE((p.out + p.err).find("the_whole_tail\n"), std::string::npos) << p.out;
}

// Without a menu module the start is fatal and its dialog waits for an answer
// on the terminal; the next start asks about the abnormal exit. A request to
// quit during either dialog ends the program as the fatal error does.
TEST_F(ClientProgramTest, SignalDuringAStartupDialogEndsWithTheFatalCode) {
    ASSERT_TRUE(TH_InstallRenderer(base.path, TH_RENDERER_WORKING, "test"));
    const struct {
        int sig;
        const char *question;
    } cases[] = {{SIGTERM, "VM_Create on UI failed. Copy console log to clipboard?"}, {SIGINT, "didn't exit properly"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sig);
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        thProcess_t p;
        ASSERT_TRUE(TH_StartFromFile(&p, TH_ProgramPath("orvanetamgv"), TH_OfflineArgs(base.path, home.path, {"+set", "cl_renderer", "test"}),
                                     ptsname(master)));
        EXPECT_TRUE(TH_WaitForOutput(&p, c.question, 30000)) << p.out << p.err;
        EXPECT_TRUE(TH_WaitForOutput(&p, "[y/N] ", 10000)) << p.err;
        TH_Signal(&p, c.sig);
        EXPECT_TRUE(TH_Wait(&p, 10000));
        EXPECT_EQ(p.exitCode, 3) << p.err;
        close(master);
    }
}

TEST_F(ClientProgramTest, WithoutAnyRendererTheStartIsFatal) {
    thProcess_t p = Run({"+quit"});
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 3) << all;
    EXPECT_NE(all.find("Failed to load renderer"), std::string::npos) << all;
}

// The client program on loopback UDP against the fake server in this
// process: the handshake, the gamestate, and the pure checksums it sends
// once it is loading, in both dialects.
TEST_F(ClientProgramTest, ConnectsToAServerAndLoadsItsGamestate) {
    ASSERT_TRUE(TH_InstallClient(install.path, "test"));
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "protocol 26");
        ASSERT_TRUE(TG_InstallNativeCgame(install.path));
        TH_StartCore();
        fkServer_t server;
        ASSERT_TRUE(server.Open());
        thProcess_t p;
        ASSERT_TRUE(
            TH_Start(&p, TH_ProgramPath("orvanetamgv"),
                     {"+set",     "fs_basepath",        install.path, "+set", "fs_homepath", home.path,   "+set", "cl_renderer", "test",
                      "+set",     "vm_ui",              "0",       "+set", "net_enabled", "1",       "+set", "net_ip",      "127.0.0.1", "+set", "net_port",    "0",
                      "+set",     "vm_cgame",           "0",       "+connect", server.AdrText(FK_V4)}));

        fkDatagram_t d;
        ASSERT_TRUE(server.ReceiveText(&d, 20000)) << p.err;
        Cmd_TokenizeString(d.Text().c_str());
        ASSERT_STREQ(Cmd_Argv(0), "getchallenge");
        server.SendText(FK_V4, d.from, std::string("challengeResponse 4242 ") + Cmd_Argv(1) + (legacy ? "" : " 26"));
        ASSERT_TRUE(server.ReceiveText(&d, 20000));
        ASSERT_EQ(d.Text().rfind("connect \"", 0), 0u) << d.Text();
        server.SendText(FK_V4, d.from, legacy ? "connectResponse" : "connectResponse 4242");
        server.Accept(FK_V4, d.from, 4242, legacy);

        fkMessage_t m;
        ASSERT_TRUE(server.ReceiveMessage(&m, 20000));  // the first packet of the channel
        static fkMessage_t out;
        FK_BeginMessage(&out, legacy, 0);
        fkGamestate_t gs;
        gs.configstrings = {{0, "\\sv_maxclients\\8\\mapname\\arena"}, {1, "\\sv_serverid\\42\\sv_pure\\0"}};
        FK_WriteGamestate(&out.msg, gs);
        FK_EndMessage(&out);
        server.SendMessage(&out.msg);

        // loading: the pure checksums come in the dialect's form
        const std::string wanted = legacy ? "cp " : "cp 42 ";
        bool found = false;
        while (!found && server.ReceiveMessage(&m, 20000)) {
            MSG_ReadLong(&m.msg);
            MSG_ReadLong(&m.msg);
            MSG_ReadLong(&m.msg);
            while (!found && MSG_ReadByte(&m.msg) == clc_clientCommand) {
                MSG_ReadLong(&m.msg);
                found = std::string(MSG_ReadString(&m.msg)).rfind(wanted, 0) == 0;
            }
        }
        TH_Signal(&p, SIGTERM);
        EXPECT_TRUE(TH_Wait(&p, 20000));
        EXPECT_TRUE(found) << p.out << p.err;
        server.Close();
        TH_StopCore();
    }
}
