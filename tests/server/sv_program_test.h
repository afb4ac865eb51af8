// sv_program_test.h -- the fixture of the dedicated program's end-to-end
// tests: a temporary install with the sample game and the native test
// module, the server started on 127.0.0.1, and test clients in the dialect
// of the parameter (true: protocol 24).
#pragma once

#include "support/game_modules.h"
#include "support/harness.h"
#include "support/test_client.h"

class ServerClientsTest : public ::testing::TestWithParam<bool> {
   protected:
    thTempDir_t install{}, home{};
    thProcess_t p;
    int port = 0;

    void SetUp() override {
        TH_StartCore();
        TH_MakeTempDir(&install);
        TH_MakeTempDir(&home);
        TG_WriteSampleGame(install.path);
        ASSERT_TRUE(TG_InstallNativeGame(install.path)) << "the native test module is not built";
    }
    void TearDown() override {
        if (p.pid > 0 && p.exitCode == -1) {
            TH_Send(&p, "quit\n");
            EXPECT_TRUE(TH_Wait(&p, 20000));
            EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
            EXPECT_EQ(p.err.find("AddressSanitizer"), std::string::npos) << p.err;
            EXPECT_EQ(p.err.find("runtime error"), std::string::npos) << p.err;
        }
        TH_RemoveTempDir(&install);
        TH_RemoveTempDir(&home);
        TH_StopCore();
    }
    bool Start(std::vector<std::string> extra = {}, const std::string &map = "sample") {
        std::vector<std::string> args = {"+set", "vm_game", "0", "+set", "sv_pure", "0", "+set", "developer", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"+map", map});
        return TC_StartServer(&p, install.path, home.path, args, &port);
    }
    // Output from the mark on; waits for the text.
    bool Expect(const std::string &line, const std::string &text, size_t mark = 0, int timeoutMsec = 20000) {
        if (!line.empty()) {
            mark = p.out.size();
            TH_Send(&p, line + "\n");
        }
        return TH_WaitForOutputAfter(&p, text, mark, timeoutMsec);
    }
    void Open(TestClient *c, int yport = 0) {
        c->legacy = GetParam();
        c->yport = yport;
        ASSERT_TRUE(c->Open(port));
    }
    // Keeps the client talking (with moves when moving) until the server
    // printed the text after the mark.
    bool Talk(TestClient &c, const std::string &text, size_t mark, bool moving = false) {
        return c.WaitFor([&] { return TH_WaitForOutputAfter(&p, text, mark, 1); }, 20000, moving);
    }
    // The client lines of "status".
    std::string Status() {
        size_t mark = p.out.size();
        TH_Send(&p, "status\n");
        if (!TH_WaitForOutputAfter(&p, "-- ----- ----", mark, 20000)) return "(no status)";
        size_t head = p.out.find("-- ----- ----", mark);
        if (!TH_WaitForOutputAfter(&p, "\n\n", head, 20000)) return "(no status end)";
        size_t start = p.out.find('\n', head) + 1, end = p.out.find("\n\n", head);
        return end < start ? "" : p.out.substr(start, end - start);
    }
};
