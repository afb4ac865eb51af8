// Sixteen clients of the dedicated program playing for twenty seconds over
// lossy UDP ("net_dropsim" on the server, dropped datagrams on the clients'
// side): all stay connected, every reliable command in both directions
// arrives once and in order, and the server's memory does not grow.
#include <time.h>

#include "server/sv_program_fixture.h"

static long SK_Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

class ServerSoakTest : public ServerClientsTest {
   protected:
    // Zone bytes and hunk bytes in use, from "meminfo".
    bool Memory(long *zone, long *hunk) {
        size_t mark = p.out.size();
        TH_Send(&p, "meminfo\n");
        if (!TH_WaitForOutputAfter(&p, "bytes in small Zone memory\n", mark, 20000)) return false;
        std::string out = p.out.substr(mark);
        size_t z = out.find(" bytes in "), h = out.find(" total hunk in use");
        if (z == std::string::npos || h == std::string::npos) return false;
        *zone = atol(out.c_str() + out.rfind('\n', z) + 1);
        *hunk = atol(out.c_str() + out.rfind('\n', h) + 1);
        return true;
    }
};

INSTANTIATE_TEST_SUITE_P(Dialects, ServerSoakTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Protocol24" : "Protocol26"; });

TEST_P(ServerSoakTest, SixteenLossyClientsPlayTwentySeconds) {
    // commands come faster than the flood protection allows
    ASSERT_TRUE(
        Start({"+set", "sv_maxclients", "16", "+set", "net_dropsim", "10", "+set", "developer", "0", "+set", "sv_floodProtect", "0"}))
        << p.out << p.err;
    const int count = 16;
    TestClient clients[count];
    srand(GetParam() ? 2024 : 2025);
    for (int i = 0; i < count; i++) {
        Open(&clients[i], 2000 + i);
        clients[i].lossPercent = 10;
        ASSERT_TRUE(clients[i].Join("", 60000)) << i << " " << clients[i].lastPrint << p.out;
    }

    // Drives every client for the time: a move every 50 ms, and with
    // sending a new numbered reliable command every 250 ms.
    int sent[count] = {};
    auto play = [&](long msec, bool sending, const std::function<bool()> &done) {
        long end = SK_Now() + msec, nextMove = 0, nextCommand = 0;
        while (SK_Now() < end && !done()) {
            long now = SK_Now();
            if (now >= nextMove) {
                bool command = sending && now >= nextCommand;
                for (int i = 0; i < count; i++) {
                    if (command) clients[i].AddCommand("echo " + std::to_string(++sent[i]));
                    clients[i].SendPacket(1, 20);
                }
                nextMove = now + 50;
                if (command) nextCommand = now + 250;
                // keep reading the server's output, or it blocks writing it
                TH_WaitForOutputAfter(&p, "\x01", p.out.size(), 1);
            }
            for (TestClient &c : clients) c.Poll(1);
        }
    };
    auto echoes = [&](int i) {
        std::vector<std::string> got;
        for (const std::string &s : clients[i].serverCommands) {
            if (!s.compare(0, 5, "echo ")) got.push_back(s);
        }
        return got;
    };
    auto allEchoed = [&] {
        for (int i = 0; i < count; i++) {
            if ((int)echoes(i).size() < sent[i]) return false;
        }
        return true;
    };

    play(2000, false, [] { return false; });
    long zoneBefore = 0, hunkBefore = 0;
    ASSERT_TRUE(Memory(&zoneBefore, &hunkBefore)) << p.out;

    play(20000, true, [] { return false; });
    play(30000, false, allEchoed);  // what is still in flight

    for (int i = 0; i < count; i++) {
        SCOPED_TRACE("client " + std::to_string(i));
        EXPECT_FALSE(clients[i].HasCommand("disconnect"));
        EXPECT_TRUE(clients[i].parseError.empty()) << clients[i].parseError;
        std::vector<std::string> got = echoes(i);
        ASSERT_EQ((int)got.size(), sent[i]);
        for (int k = 0; k < sent[i]; k++) ASSERT_EQ(got[k], "echo " + std::to_string(k + 1));
    }
    EXPECT_GT(sent[0], 60);

    long zoneAfter = 0, hunkAfter = 0;
    ASSERT_TRUE(Memory(&zoneAfter, &hunkAfter)) << p.out;
    EXPECT_LE(zoneAfter, zoneBefore);
    EXPECT_EQ(hunkAfter, hunkBefore);

    // everyone is still in the server's list
    std::string status = Status();
    for (int i = 0; i < count; i++) EXPECT_NE(status.find(std::to_string(i) + " "), std::string::npos) << status;
}
