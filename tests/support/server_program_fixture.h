// server_program_fixture.h -- the fixture of end-to-end server tests: the program
// fixture with the engine core for the test client, an install with the
// sample game and the native test game module, and the dedicated program
// started on 127.0.0.1 and stopped with "quit" and a clean exit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bot_files.h"
#include "support/game_modules.h"
#include "support/harness.h"
#include "support/program_fixture.h"
#include "support/test_client.h"

// Sends "quit" and expects a clean exit without sanitizer reports.
inline void TC_QuitServer(thProcess_t *p) {
    TH_Send(p, "quit\n");
    EXPECT_TRUE(TH_Wait(p, 20000));
    EXPECT_EQ(p->exitCode, 0) << p->out << p->err;
    EXPECT_EQ(p->err.find("AddressSanitizer"), std::string::npos) << p->err;
    EXPECT_EQ(p->err.find("runtime error"), std::string::npos) << p->err;
}

// A new install with the sample game, the shared bot files (the bot
// library's setup needs them) and the native test game module, and a home
// folder; false (with a test failure) when the module is not built.
inline bool TC_WriteServerInstall(const char *install) {
    TG_WriteSampleGame(install);
    EXPECT_TRUE(BF_WritePk3(std::string(install) + "/" BASEGAME "/botfiles.pk3"));
    bool ok = TG_InstallNativeGame(install);
    EXPECT_TRUE(ok) << "the native test module is not built";
    return ok;
}
inline bool TC_MakeServerInstall(thTempDir_t *install, thTempDir_t *home) {
    TH_MakeTempDir(install);
    TH_MakeTempDir(home);
    return TC_WriteServerInstall(install->path);
}

class DedicatedServerTest : public ProgramTest {
   protected:
    int port = 0;

    void SetUp() override {
        TH_StartCore();
        ProgramTest::SetUp();
        ASSERT_TRUE(TC_WriteServerInstall(install.path));
    }
    void TearDown() override {
        if (p.pid > 0 && p.exitCode == -1) TC_QuitServer(&p);
        ProgramTest::TearDown();
        TH_StopCore();
    }
    // The program with its socket on 127.0.0.1 and the arguments; port
    // receives its port.
    bool StartServer(const std::vector<std::string> &args) {
        p = thProcess_t();
        return TC_StartServer(&p, install.path, home.path, args, &port);
    }
};
