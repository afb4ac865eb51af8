// Bot movement end to end: the dedicated program with the native test game,
// which adds a bot on its "addbot" command and moves it with the library's
// move-to-goal call every bot frame; a test client watches it in its
// snapshots.
#include <gtest/gtest.h>

#include <cmath>

#include "bots/aas_fixture.h"
#include "support/server_program_fixture.h"

class BotMoveProgram : public DedicatedServerTest {};

// The level time in a "... time <n>" line of the game's, from the mark on.
static int TimeAfter(const std::string &out, const std::string &text, size_t mark = 0) {
    size_t at = out.find(text, mark);
    if (at == std::string::npos) return -1;
    size_t t = out.find(" time ", at);
    return t == std::string::npos ? -1 : atoi(out.c_str() + t + 6);
}

// Two rooms on a solid floor meeting at x = 0 (areas 1 and 2; the library
// computes the reachabilities): a bot added in the first walks into the
// second, to the goal there, within 100 server frames of being added.
TEST_F(BotMoveProgram, AddedBotWalksToTheGoalInTheFarRoom) {
    MapBuilder mb = AB_TwoRoomsMap();
    AF_WriteBotMap(install.path, "tworooms", mb,
                   "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"-192 0 24\"\n}\n");

    // clang-format off
    ASSERT_TRUE(StartServer({"+set", "vm_game", "0", "+set", "sv_pure", "0", "+set", "sv_fps", "20",
                             "+set", "tg_botmap", "tworooms", "+set", "tg_botstart", "-192 0 24.5",
                             "+set", "tg_botdest", "192 0 24.5", "+map", "tworooms"}))
    // clang-format on
        << p.out << p.err;
    ASSERT_TRUE(Expect("", "AAS initialized.\n", 0, 60000)) << p.out;
    size_t mark = p.out.size();
    ASSERT_TRUE(Expect("addbot", "yogame: addbot 0 move state 1 time ")) << p.out.substr(mark);
    ASSERT_TRUE(Expect("", "yogame: bot 0 area 2 goal area 2 time ", mark, 30000)) << p.out.substr(mark);
    ASSERT_TRUE(Expect("", "\n", p.out.find("yogame: bot 0 area 2 goal area 2 time ", mark)));
    int added = TimeAfter(p.out, "yogame: addbot 0 ", mark), arrived = TimeAfter(p.out, "yogame: bot 0 area 2 ", mark);
    ASSERT_GE(added, 0);
    EXPECT_LE(arrived - added, 100 * 50) << p.out.substr(mark);

    // the bot's entity in a snapshot: in the far room, at the goal
    TestClient c;
    ASSERT_TRUE(c.Open(port));
    ASSERT_TRUE(c.Join()) << c.parseError << p.out;
    const entityState_t *bot = nullptr;
    ASSERT_TRUE(c.WaitFor(
        [&] {
            bot = nullptr;
            for (const entityState_t &e : c.snap.entities)
                if (e.number == 0) bot = &e;
            return bot && fabsf(bot->pos.trBase[0] - 192) < 16;
        },
        20000, true))
        << p.out.substr(mark);
    EXPECT_GT(bot->pos.trBase[0], 0);
    EXPECT_NEAR(bot->pos.trBase[1], 0, 16);
    c.Close();
}
