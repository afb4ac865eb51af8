// sv_program_fixture.h -- the dialect-parameterised fixture of the dedicated
// program's client tests: the server on the sample map (or another) with
// the native test module, and test clients in the dialect of the parameter
// (true: protocol 24).
#pragma once

#include "support/server_program_fixture.h"

class ServerClientsTest : public DedicatedServerTest, public ::testing::WithParamInterface<bool> {
   protected:
    bool Start(std::vector<std::string> extra = {}, const std::string &map = "sample") {
        std::vector<std::string> args = {"+set", "vm_game", "0", "+set", "sv_pure", "0", "+set", "developer", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"+map", map});
        return StartServer(args);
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

inline std::string DialectName(const ::testing::TestParamInfo<bool> &info) { return info.param ? "Protocol24" : "Protocol26"; }
