// An operator's session with players on the dedicated program: a map change
// while two test clients play, killserver and a new map, a full server, and
// quit with players on it.
#include "server/sv_program_fixture.h"

class OperatorSessionTest : public ServerClientsTest {
   protected:
    // The shutdown command a client of this dialect receives.
    std::string Shutdown(const std::string &reason) const {
        return GetParam() ? "disconnect Server shutdown: " + reason : "disconnect \"" + reason + "\"";
    }
    void Join(TestClient *c, const char *name) {
        c->name = name;
        Open(c);
        ASSERT_TRUE(c->Join()) << c->lastPrint << p.out;
    }
    static bool Active(const TestClient &c) { return c.snap.valid && !(c.snap.flags & 2); }
};

INSTANTIATE_TEST_SUITE_P(Dialects, OperatorSessionTest, ::testing::Values(false, true), DialectName);

TEST_P(OperatorSessionTest, PlayersStayThroughMapChangesAndHearOfShutdowns) {
    ASSERT_TRUE(Start({"+set", "sv_maxclients", "3"})) << p.out << p.err;
    TestClient a, b;
    Join(&a, "alpha");
    Join(&b, "beta");

    // a new map: both get its gamestate and play on in their slots
    int oldId = a.serverId;
    size_t mark = p.out.size();
    TH_Send(&p, "map sample\n");
    ASSERT_TRUE(Expect("", "-----------------------------------\n", mark)) << Since(mark);
    for (TestClient *c : {&a, &b}) {
        EXPECT_TRUE(c->WaitFor([&] { return c->serverId != oldId && Active(*c); }, 20000, true)) << c->name << Since(mark);
        EXPECT_EQ(c->parseError, "");
    }
    std::string status = Status();
    EXPECT_NE(status.find(" 0     0 "), std::string::npos) << status;
    EXPECT_NE(status.find("alpha"), std::string::npos) << status;
    EXPECT_NE(status.find(" 1     0 "), std::string::npos) << status;
    EXPECT_NE(status.find("beta"), std::string::npos) << status;

    // killserver tells both, and the server stays down until the next map
    size_t ac = a.serverCommands.size(), bc = b.serverCommands.size();
    mark = p.out.size();
    TH_Send(&p, "killserver\n");
    EXPECT_TRUE(a.WaitForCommand(Shutdown("killserver"), 10000, ac)) << Since(mark);
    EXPECT_TRUE(b.WaitForCommand(Shutdown("killserver"), 10000, bc)) << Since(mark);
    ASSERT_TRUE(Expect("status", "Server is not running.\n", mark)) << Since(mark);

    // back up: three slots fill, a fourth client is refused
    mark = p.out.size();
    TH_Send(&p, "map sample\n");
    ASSERT_TRUE(Expect("", "-----------------------------------\n", mark)) << Since(mark);
    TestClient c[3], d;
    Join(&c[0], "alpha");
    Join(&c[1], "beta");
    Join(&c[2], "gamma");
    Open(&d);
    EXPECT_FALSE(d.Connect());
    EXPECT_EQ(d.lastPrint, "Server is full.\n");

    // quit with players on: each hears of it, the program ends cleanly
    size_t counts[3];
    for (int i = 0; i < 3; i++) counts[i] = c[i].serverCommands.size();
    TH_Send(&p, "quit\n");
    for (int i = 0; i < 3; i++) EXPECT_TRUE(c[i].WaitForCommand(Shutdown("Server quit"), 10000, counts[i])) << i << p.out;
    ASSERT_TRUE(TH_Wait(&p, 20000));
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_EQ(p.err.find("AddressSanitizer"), std::string::npos) << p.err;
    EXPECT_EQ(p.err.find("runtime error"), std::string::npos) << p.err;
}
