// server_program.h -- the fixture of end-to-end server tests: the engine
// core for the test client, an install with the sample game and the native
// test game module, a home folder, and the dedicated program started on
// 127.0.0.1 and stopped with "quit" and a clean exit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bot_files.h"
#include "support/game_modules.h"
#include "support/harness.h"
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
inline bool TC_MakeServerInstall(thTempDir_t *install, thTempDir_t *home) {
    TH_MakeTempDir(install);
    TH_MakeTempDir(home);
    TG_WriteSampleGame(install->path);
    EXPECT_TRUE(BF_WritePk3(std::string(install->path) + "/" BASEGAME "/botfiles.pk3"));
    bool ok = TG_InstallNativeGame(install->path);
    EXPECT_TRUE(ok) << "the native test module is not built";
    return ok;
}

class DedicatedServerTest : public ::testing::Test {
   protected:
    thTempDir_t install{}, home{};
    thProcess_t p;
    int port = 0;

    void SetUp() override {
        TH_StartCore();
        ASSERT_TRUE(TC_MakeServerInstall(&install, &home));
    }
    void TearDown() override {
        if (p.pid > 0 && p.exitCode == -1) TC_QuitServer(&p);
        TH_RemoveTempDir(&install);
        TH_RemoveTempDir(&home);
        TH_StopCore();
    }
    // The program with its socket on 127.0.0.1 and the arguments; port
    // receives its port.
    bool StartServer(const std::vector<std::string> &args) {
        p = thProcess_t();
        return TC_StartServer(&p, install.path, home.path, args, &port);
    }
    // Types the line (none: only waits, from the mark) and waits for the
    // text in the output that follows.
    bool Expect(const std::string &line, const std::string &text, size_t mark = 0, int timeoutMsec = 20000) {
        if (!line.empty()) {
            mark = p.out.size();
            TH_Send(&p, line + "\n");
        }
        return TH_WaitForOutputAfter(&p, text, mark, timeoutMsec);
    }
};
