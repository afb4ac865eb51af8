// client_server_fixture.h -- the client program against the dedicated one on
// 127.0.0.1: the server's install and home of DedicatedServerTest, and a
// client install (the working test renderer as "test", the test menu and
// client-game modules, the native ones chosen) with its own home.
#pragma once

#include <string>
#include <vector>

#include "support/game_modules.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/renderer_fixture.h"
#include "support/server_program_fixture.h"

class ClientServerTest : public DedicatedServerTest {
   protected:
    thTempDir_t clientBase{}, clientHome{};
    std::string clientRenderer = "test";     // its "cl_renderer"
    std::vector<std::string> clientWrapper;  // a program and its arguments that run the client ("xvfb-run -a")

    void SetUp() override {
        DedicatedServerTest::SetUp();
        if (HasFatalFailure()) return;
        TH_UseDummySdl();
        TH_MakeTempDir(&clientBase);
        TH_MakeTempDir(&clientHome);
        TH_WriteFile(clientBase.path, BASEGAME "/default.cfg", "// defaults\n", 12);
        ASSERT_TRUE(TH_InstallClient(clientBase.path, "test"));
        ASSERT_TRUE(TG_InstallNativeCgame(clientBase.path));
    }
    void TearDown() override {
        TH_RemoveTempDir(&clientBase);
        TH_RemoveTempDir(&clientHome);
        DedicatedServerTest::TearDown();
    }

    // Starts the client program with its socket on 127.0.0.1 and the extra
    // arguments; connecting is the caller's ("+connect", ClientServerAddress()).
    bool StartClient(thProcess_t *client, const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"+set", "fs_basepath", clientBase.path, "+set", "fs_homepath", clientHome.path,
                                         "+set", "cl_renderer", clientRenderer,  "+set", "net_enabled", "1",
                                         "+set", "net_ip",      "127.0.0.1",     "+set", "net_port",    "0",
                                         "+set", "vm_cgame",    "0",             "+set", "vm_ui",       "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (clientWrapper.empty()) return TH_Start(client, TH_ProgramPath("orvanetamgv"), args);
        std::vector<std::string> wrapped(clientWrapper.begin() + 1, clientWrapper.end());
        wrapped.push_back(TH_ProgramPath("orvanetamgv"));
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return TH_Start(client, clientWrapper[0], wrapped);
    }
    std::string ServerAddress() const { return "127.0.0.1:" + std::to_string(port); }
    // A file of the client's home game folder.
    std::string ClientFile(const std::string &rel) const { return std::string(clientHome.path) + "/" BASEGAME "/" + rel; }
};

// Ends the process within the time and expects a clean exit without
// sanitizer reports; its output.
inline std::string TH_CleanExit(thProcess_t *p, int timeoutMsec = 30000) {
    bool ended = TH_Wait(p, timeoutMsec);
    std::string all = p->out + p->err;
    EXPECT_TRUE(ended) << all;
    EXPECT_EQ(p->exitCode, 0) << all;
    EXPECT_EQ(p->err.find("AddressSanitizer"), std::string::npos) << p->err;
    EXPECT_EQ(p->err.find("runtime error"), std::string::npos) << p->err;
    return all;
}
