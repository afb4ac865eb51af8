// The bot library binding: system calls 200 and up reaching their export
// slots with their arguments (through a recording export table), bot client
// slots, their console messages and snapshot entities, debug polygons, and
// the 22 services of the import table.
#include <type_traits>

#include "server/sv_fixture.h"

// ===========================================================================
// a recording export table: every slot notes its number and argument words
// ===========================================================================

struct tbCall_t {
    // The template argument of the tbSlot instance that ran, so it can be compared directly with
    // the slot column of botCalls.
    int slot;
    int count;
    // One word for each argument as TB_Word makes it; the rest stay 0. The longest list in
    // botCalls has 13 arguments, so 16 words are enough, but a slot with more than 16 would write
    // past the end.
    intptr_t words[16];
};
// Overwritten by every recorded call, so after several calls it shows the arguments of the latest
// one.
static tbCall_t tb_last;
// The numbers of the first eight calls since the count was last zeroed, in order. The count goes
// on past eight, so a test can still see that there were too many.
static int tb_slots[8], tb_numCalls;

static intptr_t TB_Word(int v) { return v; }
// Goes through int so that a value with the top bit set is sign-extended like the int overload's:
// 0xffffffff becomes -1 on a 64-bit host as well.
static intptr_t TB_Word(unsigned v) { return (int)v; }
// The same conversion the test uses to build its float arguments, so words can be compared
// exactly, without rounding.
static intptr_t TB_Word(float f) { return VMT_Bits(f); }
// Takes pointers of whatever type and keeps the address itself, which lets the test check where an
// argument points and not just what is there.
template <class T>
static intptr_t TB_Word(T *p) {
    return (intptr_t)p;
}

// Declared without a body: a table member that is not a plain function pointer finds no definition
// and fails to compile.
template <int Slot, typename F>
struct tbSlot;
// Takes the return and parameter types out of the member's own type, so Fn fits the table entry
// without a cast. Slot is part of the type, so two members of the same signature still get
// separate functions that note different numbers.
template <int Slot, typename R, typename... A>
struct tbSlot<Slot, R (*)(A...)> {
    static R Fn(A... a) {
        // The leading 0 keeps the array from being empty for a slot without parameters, which C++
        // does not allow. It is why argument i is read from w[i + 1].
        const intptr_t w[] = {0, TB_Word(a)...};
        tb_last = tbCall_t{Slot, (int)sizeof...(A), {}};
        for (int i = 0; i < (int)sizeof...(A); i++) tb_last.words[i] = w[i + 1];
        if (tb_numCalls < 8) tb_slots[tb_numCalls] = Slot;
        tb_numCalls++;
        // The answer is derived from the slot, so a result taken from the wrong slot shows: slot
        // 53 returns 53.5 if it is a float function, slot 128 returns 1128 if it is an int
        // function. The last branch compiles for void functions alone.
        if constexpr (std::is_same_v<R, float>)
            return Slot + 0.5f;
        else if constexpr (std::is_same_v<R, int>)
            return 1000 + Slot;
        else
            return;
    }
};

// Fills a static table, so the pointer stays valid after the return and repeated calls give the
// same one. The call count starts again from 0; tb_last and tb_slots keep their old contents until
// the next recorded call.
static botlibExport_t *TB_RecordingExport(void) {
    static botlibExport_t table;
// Expanded once for each entry of BOTLIB_EXPORTS. decltype of the member picks the tbSlot
// specialisation, so just the slot number and the name are used from the list.
#define TB_FILL(slot, ret, name, params, neutral) table.name = &tbSlot<slot, decltype(table.name)>::Fn;
    BOTLIB_EXPORTS(TB_FILL)
#undef TB_FILL
    tb_numCalls = 0;
    return &table;
}

// Runs the game module in each of the three modes and lets a test swap the bot library's export
// table for the recorder. The swap has to come after StartGame, because SV_Init binds the real
// library and that is the table to be saved.
class BotCallTest : public GameCallTest {
   protected:
    // The real export table while the recorder is in place; null means UseRecorder was not called
    // and TearDown has nothing to put back.
    botlibExport_t *library = nullptr;
    // To be called once in a test: a second call would save the recorder itself as the library to
    // restore.
    void UseRecorder() {
        library = botlib_export;
        botlib_export = TB_RecordingExport();
    }
    void TearDown() override {
        // Done before the base class's TearDown, since that runs SV_Shutdown, which should meet
        // the real library and not the recorder.
        if (library) botlib_export = library;
        GameCallTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, BotCallTest, ::testing::Values(0, 1, 2), GameModeName);

// call, export slot, its arguments (i integer, f float, p pointer), result
// (r the slot's, F the slot's float, 0 none)
static const struct {
    // The row {205, 135, "f", 'r'} reads: call 205 with the float 1.25 must reach slot 135 and
    // answer 1135. A slot may serve two calls, as 28 does for 410 and 427.
    int num, slot;
    const char *args;
    char result;
} botCalls[] = {
    {202, 128, "pp", 'r'}, {203, 129, "ppi", 'r'}, {204, 130, "p", 'r'}, {205, 135, "f", 'r'}, {206, 136, "p", 'r'},
    {207, 137, "ip", 'r'}, {208, 138, "ippp", 'r'},

    {303, 0, "ip", '0'}, {304, 1, "", 'r'}, {305, 2, "ipp", '0'}, {306, 3, "", 'F'}, {307, 4, "p", 'r'}, {308, 6, "ppppi", 'r'},
    {309, 9, "p", 'r'}, {310, 10, "i", 'r'}, {311, 11, "ippi", 'r'}, {312, 12, "ipp", 'r'}, {313, 13, "ipp", 'r'},
    {314, 14, "ipp", 'r'}, {315, 15, "i", 'r'}, {316, 16, "ipii", 'r'}, {317, 20, "p", 'r'}, {318, 21, "pipiippiifiii", 'r'},

    {400, 23, "ip", '0'}, {401, 24, "ip", '0'}, {402, 30, "ip", '0'}, {403, 31, "ip", '0'}, {404, 32, "ip", '0'},
    {405, 33, "ip", '0'}, {406, 26, "i", '0'}, {407, 22, "ip", '0'}, {408, 43, "ii", '0'}, {409, 27, "i", '0'},
    {410, 28, "i", '0'}, {411, 34, "i", '0'}, {412, 35, "i", '0'}, {413, 44, "i", '0'}, {414, 45, "i", '0'},
    {415, 42, "i", '0'}, {416, 36, "i", '0'}, {417, 37, "i", '0'}, {418, 38, "i", '0'}, {419, 39, "i", '0'},
    {420, 40, "i", '0'}, {421, 41, "i", '0'}, {422, 46, "ipf", '0'}, {423, 47, "ip", '0'}, {424, 48, "if", '0'},
    {425, 49, "ifp", '0'}, {426, 50, "i", '0'}, {427, 28, "i", '0'},

    {500, 51, "pf", 'r'}, {501, 52, "i", '0'}, {502, 53, "ii", 'F'}, {503, 54, "iiff", 'F'}, {504, 55, "ii", 'r'},
    {505, 56, "iiii", 'r'}, {506, 57, "iipi", '0'}, {507, 58, "", 'r'}, {508, 59, "i", '0'}, {509, 60, "iip", '0'},
    {510, 61, "ii", '0'}, {511, 62, "ip", 'r'}, {512, 63, "i", 'r'}, {513, 64, "ipipppppppp", '0'},
    {514, 66, "ipiipppppppp", 'r'}, {515, 67, "i", 'r'}, {516, 68, "iii", '0'}, {517, 70, "ppi", 'r'}, {518, 71, "ppi", 'r'},
    {519, 72, "pipi", '0'}, {520, 73, "p", '0'}, {521, 74, "pi", '0'}, {522, 75, "ipp", 'r'}, {523, 76, "ii", '0'},
    {524, 77, "ip", '0'}, {525, 78, "i", '0'}, {526, 79, "i", '0'}, {527, 81, "ip", '0'}, {528, 82, "i", '0'},
    {529, 83, "i", '0'}, {530, 84, "i", '0'}, {531, 85, "i", '0'}, {532, 86, "ipi", '0'}, {533, 87, "ip", 'r'},
    {534, 88, "ip", 'r'}, {535, 89, "ippi", 'r'}, {536, 90, "ippipf", 'r'}, {537, 91, "pp", 'r'}, {538, 92, "ippp", 'r'},
    {539, 93, "ipp", 'r'}, {540, 96, "ii", 'F'}, {541, 98, "", '0'}, {542, 99, "", '0'}, {543, 100, "ip", 'r'},
    {544, 101, "i", '0'}, {545, 103, "ip", '0'}, {546, 105, "i", 'r'}, {547, 106, "i", '0'}, {548, 107, "i", '0'},
    {549, 108, "pipi", '0'}, {550, 109, "ipfi", 'r'}, {551, 110, "i", '0'}, {552, 111, "i", '0'}, {553, 112, "pi", 'r'},
    {554, 113, "ipifp", 'r'}, {555, 115, "", 'r'}, {556, 116, "i", '0'}, {557, 117, "ip", '0'}, {558, 119, "ip", 'r'},
    {559, 120, "iip", '0'}, {560, 121, "ip", 'r'}, {561, 122, "", 'r'}, {562, 123, "i", '0'}, {563, 124, "i", '0'},
    {564, 125, "ipppp", 'r'}, {565, 102, "iii", '0'}, {566, 104, "if", '0'}, {567, 94, "ip", 'r'}, {568, 95, "pp", 'r'},
    {569, 65, "ip", 'r'}, {570, 69, "ipi", '0'}, {571, 80, "ii", '0'}, {572, 114, "pipip", 'r'},
};

// Makes each call of the table from the module and compares what the recorder noted with what was
// sent: one call, the right slot, the right number of arguments, each argument, and the result on
// the way back.
TEST_P(BotCallTest, EveryBotCallReachesItsSlotWithItsArguments) {
    StartGame();
    UseRecorder();
    for (auto &c : botCalls) {
        SCOPED_TRACE(c.num);
        // argument k: the integer 10 + k, the float k + 0.25, or scratch at 512 (k - 1)
        intptr_t words[15] = {}, expect[15] = {};
        int n = (int)strlen(c.args);
        for (int k = 1; k <= n; k++) {
            char kind = c.args[k - 1];
            // Each argument gets a value that depends on its position, so swapped arguments are
            // noticed. For "ipf" the words are 11, the scratch word at offset 512 and the bits of
            // 3.25.
            words[k - 1] = kind == 'i' ? 10 + k : kind == 'f' ? VMT_Bits(k + 0.25f) : S(512 * (k - 1));
            // The module passes a pointer as its own kind of word, but the library must receive
            // the host address. Integers and floats have to arrive as the unchanged word.
            expect[k - 1] = kind == 'p' ? (intptr_t)(m.scratch + 512 * (k - 1)) : words[k - 1];
        }
        tb_numCalls = 0;
        intptr_t result = TG_SystemCallWords(m, c.num, words, n);
        // Fatal, because without exactly one call tb_last could still describe the previous row.
        ASSERT_EQ(tb_numCalls, 1);
        EXPECT_EQ(tb_last.slot, c.slot);
        ASSERT_EQ(tb_last.count, n);
        for (int k = 0; k < n; k++) EXPECT_EQ(tb_last.words[k], expect[k]) << "argument " << k + 1;
        intptr_t want = c.result == 'r' ? 1000 + c.slot : c.result == 'F' ? VMT_Bits(c.slot + 0.5f) : 0;
        EXPECT_EQ(result, want);
    }
}

TEST_P(BotCallTest, SetupAndShutdownGoThroughTheServer) {
    StartGame();
    UseRecorder();
    // 1126 is the recorder's answer for slot 126, handed back to the module unchanged.
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_SETUP), 1126);
    ASSERT_EQ(tb_numCalls, 2);
    EXPECT_EQ(tb_slots[0], 128);  // "basegame" first
    EXPECT_EQ(tb_slots[1], 126);
    tb_numCalls = 0;
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_SHUTDOWN), 1127);
    EXPECT_EQ(tb_last.slot, 127);

    // bots disabled: setup answers 0 without the library
    bot_enable = 0;
    tb_numCalls = 0;
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_SETUP), 0);
    EXPECT_EQ(tb_numCalls, 0);

    // no library bound: setup prints and answers -1, shutdown -1
    bot_enable = 1;
    botlib_export = nullptr;
    TH_CaptureBegin();
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_SETUP), -1);
    EXPECT_NE(std::string(TH_Captured()).find("^1Error: SV_BotLibSetup without SV_BotInitBotLib\n"), std::string::npos);
    TH_CaptureEnd();
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_SHUTDOWN), -1);
    botlib_export = TB_RecordingExport();
}

// Follows bot slots from allocation to release: filling the slots, reading server commands,
// looking up snapshot entities, user commands, and freeing. The steps build on each other, with
// client 1 as the bot under test.
TEST_P(BotCallTest, BotClientsTheirMessagesAndSnapshots) {
    StartGame();
    // slots are taken from the first free one
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOT_ALLOCATE_CLIENT), 0);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOT_ALLOCATE_CLIENT), 1);
    svClient_t *bot = &svs.clients[1];
    EXPECT_EQ(bot->state, CS_ACTIVE);
    EXPECT_EQ(bot->netchan.remoteAddress.type, NETADR_BOT);
    EXPECT_EQ(bot->rate, 16384);
    EXPECT_EQ(bot->gentity, SV_GentityNum(1));
    EXPECT_EQ(bot->gentity->s.number, 1);
    // Slots 0 and 1 are taken already; this takes the rest, so that the next request finds none
    // and gets -1.
    for (int i = 2; i < sv_maxclients->integer; i++) EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOT_ALLOCATE_CLIENT), i);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOT_ALLOCATE_CLIENT), -1);

    // console messages: what the server sent, once each
    TG_SystemCall(m, GAMESYS_SEND_SERVER_COMMAND, {1, Text(0, "print \"hello bot\"")});
    // Moves the clock so that the check of lastPacketTime below proves that fetching a message
    // refreshed it.
    svs.time += 50;
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_GET_CONSOLE_MESSAGE, {1, S(1024), 64}), 1);
    EXPECT_STREQ(Str(1024), "print \"hello bot\"");
    EXPECT_EQ(bot->lastPacketTime, svs.time);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_GET_CONSOLE_MESSAGE, {1, S(1024), 64}), 0);
    // an empty pending text is acknowledged all the same
    bot->commandSequence++;
    // The ring is indexed by the sequence number masked with its size less one, so the sequence is
    // raised first and the text of that entry is then emptied.
    bot->commandRing[bot->commandSequence & (MAX_RELIABLE_COMMANDS - 1)][0] = 0;
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_GET_CONSOLE_MESSAGE, {1, S(1024), 64}), 0);
    EXPECT_EQ(bot->commandAcknowledged, bot->commandSequence);
    // The nearest numbers outside the slots on both sides: one below the first and one past the
    // last.
    for (int client : {-1, sv_maxclients->integer})
        EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_GET_CONSOLE_MESSAGE, {client, S(1024), 64}), 0) << client;

    // snapshot entities of the bot's current frame, across the ring's end
    svSnapshot_t *frame = &bot->frames[bot->netchan.outgoingSequence & PACKET_MASK];
    frame->entityCount = 2;
    // With n entries in the ring, 3n - 1 stands for the last entry, n - 1, after earlier rounds;
    // firstSlot is that position already reduced. The frame's second entity therefore wraps round
    // to entry 0.
    frame->firstEntity = svs.numSnapshotEntities * 3 - 1;
    frame->firstSlot = svs.numSnapshotEntities - 1;
    // The ring holds indexes into snapshotStates, not entity numbers. The last entry leads to
    // state 3 and so to entity 5; entry 0 leads to the last state and so to entity 7.
    svs.snapshotEntities[svs.numSnapshotEntities - 1] = 3;
    svs.snapshotEntities[0] = svs.numSnapshotStates - 1;
    svs.snapshotStates[3].number = 5;
    svs.snapshotStates[svs.numSnapshotStates - 1].number = 7;
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_GET_SNAPSHOT_ENTITY, {1, 0}), 5);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_GET_SNAPSHOT_ENTITY, {1, 1}), 7);
    // The frame has two entities, so index 2 is the first one past its end.
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_GET_SNAPSHOT_ENTITY, {1, 2}), -1);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_GET_SNAPSHOT_ENTITY, {1, -1}), -1);
    for (int client : {-1, sv_maxclients->integer})
        EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_GET_SNAPSHOT_ENTITY, {client, 0}), -1) << client;

    // the bot's user command; numbers outside the slots are ignored
    ((usercmd_t *)(m.scratch + 2048))->serverTime = 4321;
    TG_SystemCall(m, GAMESYS_BOTLIB_USER_COMMAND, {1, S(2048)});
    EXPECT_EQ(bot->lastUsercmd.serverTime, 4321);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOTLIB_USER_COMMAND, {sv_maxclients->integer, S(2048)}), 0);

    // freeing clears the bot flag and the name
    bot->gentity->r.svFlags = SVF_BOTCLIENT | SVF_NOCLIENT;
    Y_strncpyz(bot->name, "bot", sizeof(bot->name));
    TG_SystemCall(m, GAMESYS_BOT_FREE_CLIENT, {1});
    EXPECT_EQ(bot->state, CS_FREE);
    EXPECT_STREQ(bot->name, "");
    // Freeing removes the bot bit alone; the other flag set above must survive.
    EXPECT_EQ(SV_GentityNum(1)->r.svFlags, SVF_NOCLIENT);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_BOT_ALLOCATE_CLIENT), 1);
    // Refused shuts the server down and starts the map again, so this stands last: the slots and
    // pointers used above can't be relied on after it.
    EXPECT_EQ(Refused(GAMESYS_BOT_FREE_CLIENT, {sv_maxclients->integer}), "SV_BotFreeClient: bad clientNum: 8");
}

static std::string tb_drawn;
// Adds "color:points:first x" and a space for each polygon drawn, so one string shows both what
// was drawn and in which order. It reads points[0], so it needs a polygon with at least one point.
static void TB_DrawPoly(int color, int numPoints, float *points) {
    tb_drawn += std::to_string(color) + ":" + std::to_string(numPoints) + ":" + std::to_string((int)points[0]) + " ";
}

TEST_P(BotCallTest, DebugPolygonsFromTheModule) {
    StartGame();  // "bot_maxdebugpolys" 2: record 1 only
    float *points = Floats(0);
    // Numbers the floats in order, so that a stored coordinate tells which float it came from;
    // there are enough for the 129 points of the first request.
    for (int i = 0; i < 129 * 3; i++) points[i] = (float)i;
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_DEBUG_POLYGON_CREATE, {3, 129, S(0)}), 0);  // more points than a record holds
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_DEBUG_POLYGON_CREATE, {3, -1, S(0)}), 0);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_DEBUG_POLYGON_CREATE, {4, 128, S(0)}), 1);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_DEBUG_POLYGON_CREATE, {5, 3, S(0)}), 0);  // none free
    EXPECT_EQ(debugpolygons[1].color, 4);
    // Point 127, component 2 is float 127 * 3 + 2 = 383, the last of the 128 points, so the whole
    // polygon was copied.
    EXPECT_EQ(debugpolygons[1].points[127][2], 383);
    EXPECT_FALSE(debugpolygons[0].inuse);

    tb_drawn.clear();
    BotDrawDebugPolygons(TB_DrawPoly, 0);
    EXPECT_EQ(tb_drawn, "4:128:0 ");
    // with "bot_debug" the library draws first, about client 0's entity
    UseRecorder();
    Cvar_Set("bot_debug", "1");
    Cvar_Set("bot_reachability", "1");
    // Gives client 0 an entity other than its own, so the origin checked below shows that the
    // entity is found through the client and not by the number 0.
    svs.clients[0].gentity = SV_GentityNum(1);
    svs.clients[0].lastUsercmd.buttons = 1;
    tb_drawn.clear();
    BotDrawDebugPolygons(TB_DrawPoly, 0);
    EXPECT_EQ(tb_drawn, "4:128:0 ");
    ASSERT_EQ(tb_numCalls, 2);
    EXPECT_EQ(tb_slots[0], 128);  // "bot_highlightarea"
    EXPECT_EQ(tb_slots[1], 138);
    EXPECT_EQ(tb_last.words[0], 1 | 2 | 4);  // attack button, reachability, ground only
    EXPECT_EQ(tb_last.words[2], (intptr_t)SV_GentityNum(1)->r.currentOrigin);
    EXPECT_STREQ(Cvar_VariableString("bot_highlightarea"), "0");

    // None of these is a record in use: 0 is what a failed create answers, 2 is one past the last
    // record, and the others are far outside. Record 1 must be untouched by them.
    for (int id : {0, 2, -1, 1 << 30}) TG_SystemCall(m, GAMESYS_DEBUG_POLYGON_DELETE, {id});
    EXPECT_TRUE(debugpolygons[1].inuse);
    TG_SystemCall(m, GAMESYS_DEBUG_POLYGON_DELETE, {1});
    EXPECT_FALSE(debugpolygons[1].inuse);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_DEBUG_POLYGON_CREATE, {6, 3, S(0)}), 1);
}

// ===========================================================================
// binding and the import table, in process
// ===========================================================================

TEST_F(ServerTest, DebugPolygonRecordsFollowTheSetting) {
    StartServer();
    botlibImport_t import;
    // Fills a table of the test's own, so the services can be called directly, without the library
    // or a module between.
    SV_BotFillImport(&import);
    vec3_t pts[3] = {};
    struct {
        const char *setting;
        // The expected record count, and the answer to the first create after binding. Record 0 is
        // not handed out, so a setting of 1 leaves nothing to use and the answer is 0, as with no
        // records at all.
        int records, first;
    } cases[] = {{"2", 2, 1}, {"3", 3, 1}, {"1", 1, 0}, {"0", 0, 0}, {"-3", 0, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.setting);
        Cvar_Set("bot_maxdebugpolys", c.setting);
        // Binding again reads the setting and makes the records anew: the polygon of the "2" round
        // is gone when the "3" round expects record 1 to be free.
        SV_BotInitBotLib();
        EXPECT_EQ(bot_maxdebugpolys, c.records);
        EXPECT_EQ(debugpolygons != nullptr, c.records > 0);
        EXPECT_EQ(import.DebugPolygonCreate(1, 3, pts), c.first);
        // The polygon has just taken record 1, so a line gets a record only with the setting 3,
        // where record 2 is left.
        EXPECT_EQ(import.DebugLineCreate(), c.records == 3 ? 2 : 0);
        import.DebugPolygonDelete(c.records);  // one past the last: ignored
        import.DebugLineShow(c.records, pts[0], pts[1], 1);
    }
}

// The array outlived the zone of a core restart, and the next binding freed
// the stale pointer.
TEST_F(ServerTest, DebugPolygonsAreFreedAtShutdownAndMadeAgainOnUse) {
    StartServer();
    botlibImport_t import;
    SV_BotFillImport(&import);
    vec3_t pts[3] = {};
    ASSERT_EQ(import.DebugPolygonCreate(1, 3, pts), 1);
    thError_t e = TH_Catch([] { SV_Shutdown("test"); });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_EQ(debugpolygons, nullptr);
    EXPECT_EQ(import.DebugPolygonCreate(2, 3, pts), 1);  // a fresh, empty array
    EXPECT_EQ(debugpolygons[1].color, 2);
    EXPECT_EQ(bot_maxdebugpolys, 2);
}

// A debug line shares the polygon records: creating it reserves one without points, and showing it
// writes a four-cornered strip along the line. Showing it again replaces the corners in the same
// record.
TEST_F(ServerTest, DebugLinesBecomeQuadrilaterals) {
    StartServer();
    botlibImport_t import;
    SV_BotFillImport(&import);
    int line = import.DebugLineCreate();
    ASSERT_EQ(line, 1);
    EXPECT_TRUE(debugpolygons[1].inuse);
    EXPECT_EQ(debugpolygons[1].numPoints, 0);

    struct {
        // The far end of a line from the origin, and the expected unit vector across it. The
        // corners lie two units to either side: for the end (10, 0, 0) and side (0, -1, 0) they
        // are (0, -2, 0), (0, 2, 0), (10, 2, 0) and (10, -2, 0). Without length the side is zero
        // and all corners coincide.
        vec3_t end, side;
    } cases[] = {{{0, 0, 10}, {1, 0, 0}}, {{0, 0, -10}, {1, 0, 0}}, {{10, 0, 0}, {0, -1, 0}}, {{0, 0, 0}, {0, 0, 0}}};  // up, down, along x, no length
    for (auto &c : cases) {
        vec3_t start = {0, 0, 0};
        import.DebugLineShow(line, start, c.end, 7);
        bot_debugpoly_t *p = &debugpolygons[line];
        EXPECT_EQ(p->numPoints, 4);
        EXPECT_EQ(p->color, 7);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(p->points[0][i], 2 * c.side[i]);
            EXPECT_FLOAT_EQ(p->points[1][i], -2 * c.side[i]);
            EXPECT_FLOAT_EQ(p->points[2][i], c.end[i] - 2 * c.side[i]);
            EXPECT_FLOAT_EQ(p->points[3][i], c.end[i] + 2 * c.side[i]);
        }
    }
    import.DebugLineDelete(line);
    EXPECT_FALSE(debugpolygons[line].inuse);
}

TEST_F(ServerTest, ImportTableServesTheLibrary) {
    StartServer();
    // The traces, contents, visibility and submodel checks below need a loaded map with the
    // module's entities in it.
    ASSERT_FALSE(Spawn().raised);
    EXPECT_NE(botlib_export, nullptr);  // bound by SV_Init
    botlibImport_t import;
    SV_BotFillImport(&import);

    // print levels
    struct {
        int level;
        const char *text;
    } prints[] = {{BOTPRINT_MESSAGE, "m 1\n"},          {BOTPRINT_WARNING, "^3Warning: m 2\n"}, {BOTPRINT_ERROR, "^1Error: m 3\n"},
                  {BOTPRINT_FATAL, "^1Fatal: m 4\n"}, {0, "unknown print type\n"},             {6, "unknown print type\n"}};
    for (auto &p : prints) {
        TH_CaptureBegin();
        import.Print(p.level, "m %d\n", p.level);
        EXPECT_STREQ(TH_Captured(), p.text);
        TH_CaptureEnd();
    }
    // The exit level raises an error instead of printing, so the text is read from the caught
    // error.
    thError_t e = TH_Catch([&] { import.Print(BOTPRINT_EXIT, "gone %s", "now"); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "^1Exit: gone now");
    Com_ClearErrorState();

    // traces onto the module's box; the name bytes stay as they were
    botTrace_t bt;
    // A fill that is neither 0 nor a likely result: the zeros checked below must have been written
    // by the trace, and bytes still 0x33 were left alone.
    memset(&bt, 0x33, sizeof(bt));
    vec3_t start = {0, 0, 200}, end = {0, 0, -100};
    import.Trace(&bt, start, nullptr, nullptr, end, ENTITYNUM_NONE, CONTENTS_SOLID | CONTENTS_BODY);
    EXPECT_EQ(bt.entityNum, 1);
    // The trace runs straight down from 200 to -100 and stops on the box's top at about 80; the
    // tolerance allows for a stop slightly off the surface.
    EXPECT_NEAR(bt.endPos[2], 80, 0.25);
    EXPECT_FLOAT_EQ(bt.plane.normal[2], 1);
    EXPECT_EQ(bt.contents, 0);
    EXPECT_EQ(bt.surface.value, 0);
    EXPECT_EQ(bt.expDist, 0);
    EXPECT_EQ((unsigned char)bt.surface.name[0], 0x33);
    memset(&bt, 0, sizeof(bt));
    import.EntityTrace(&bt, start, nullptr, nullptr, end, 1, CONTENTS_SOLID | CONTENTS_BODY);
    EXPECT_EQ(bt.entityNum, 1);
    EXPECT_LT(bt.fraction, 1);
    // entity numbers outside the game's entities: nothing to hit, nothing read
    for (int ent : {0x7fffffff, -1, MAX_GENTITIES}) {
        import.EntityTrace(&bt, start, nullptr, nullptr, end, ent, CONTENTS_SOLID | CONTENTS_BODY);
        // A fraction of 1 means the trace ran its full length without a hit.
        EXPECT_EQ(bt.fraction, 1) << ent;
        EXPECT_EQ(bt.entityNum, ENTITYNUM_NONE) << ent;
        import.Trace(&bt, start, nullptr, nullptr, end, ent, CONTENTS_SOLID | CONTENTS_BODY);
        // Here the number names the entity to pass through, not the one to hit. One that matches
        // no entity excludes nothing, so the box is still hit.
        EXPECT_EQ(bt.entityNum, 1) << ent;
    }
    vec3_t inBox = {0, 0, 64}, air = {0, 0, 32};
    EXPECT_EQ(import.PointContents(inBox), CONTENTS_BODY);
    EXPECT_EQ(import.PointContents(air), 0);
    EXPECT_EQ(import.inPVS(inBox, air), 1);
    // Compares addresses: the library gets the collision model's own string, not a copy.
    EXPECT_EQ(import.BSPEntityData(), CM_EntityString());

    // submodel bounds, a cube of the radius once rotated
    vec3_t angles = {0, 0, 0}, mins, maxs, origin = {1, 1, 1};
    import.BSPModelMinsMaxsOrigin(1, angles, mins, maxs, origin);
    EXPECT_FLOAT_EQ(mins[0], -257);  // the platform, a unit wider on every side
    EXPECT_FLOAT_EQ(maxs[2], 17);
    EXPECT_FLOAT_EQ(origin[0], 0);
    angles[1] = 45;
    vec3_t m0, m1;
    // Keeps the unrotated bounds, because the next call writes over mins and maxs and the radius
    // must come from the old ones.
    VectorCopy(mins, m0);
    VectorCopy(maxs, m1);
    import.BSPModelMinsMaxsOrigin(1, angles, mins, maxs, nullptr);
    // The radius reaches the farthest corner of the unrotated bounds. Once an angle is set the
    // bounds run from -r to r, even along z, where the platform is thin.
    float r = RadiusFromBounds(m0, m1);
    EXPECT_FLOAT_EQ(mins[2], -r);
    EXPECT_FLOAT_EQ(maxs[0], r);

    // memory: the bot library's zone tag, and no hunk once the map is up
    void *block = import.GetMemory(100);
    ASSERT_NE(block, nullptr);
    import.FreeMemory(block);
    EXPECT_GT(import.AvailableMemory(), 0);
    e = TH_Catch([&] { import.HunkAlloc(16); });
    EXPECT_STREQ(e.text, "SV_Bot_HunkAlloc: Alloc with marks already set");
    Com_ClearErrorState();

    // commands of bots: numbers outside the slots are ignored
    import.BotClientCommand(-1, "say hi");
    import.BotClientCommand(sv_maxclients->integer, "say hi");

    // the library refuses another version through the print slot
    TH_CaptureBegin();
    EXPECT_EQ(GetBotLibAPI(BOTLIB_API_VERSION + 1, &import), nullptr);
    EXPECT_NE(std::string(TH_Captured()).find("^1Error: Mismatched BOTLIB_API_VERSION: expected 2, got 3\n"), std::string::npos);
    TH_CaptureEnd();
    SV_BotInitBotLib();  // the library keeps the server's table again
}
