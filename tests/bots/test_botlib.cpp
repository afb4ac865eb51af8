// test_botlib.cpp -- the bot library's core: entry and export table, setup
// and the entries' checks, library variables, memory, CRC, log, elementary
// actions and genetic selection.
#include <cstdlib>

#include "bots/bot_fixture.h"

// ===========================================================================
// entry and top level
// ===========================================================================

using BotLibEntry = BotLibFixture;

TEST_F(BotLibEntry, VersionOneIsRefusedAndLeavesEverySlotEmpty) {
    // Reading the export table as a plain array of pointers lets the loops check each entry
    // without naming it. This holds as long as the table consists of pointers alone.
    void *const *slots = (void *const *)be;
    for (int i = 0; i < BOTLIB_NUM_EXPORTS; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;

    botlibExport_t *refused = nullptr;
    // A wrong version returns null and also empties the table that be points at, so a kept pointer
    // finds null entries in it. The accepted call below fills the same table again at the same
    // address.
    std::string out = TH_Printed([&] { refused = GetBotLibAPI(1, &import); });
    EXPECT_EQ(refused, nullptr);
    EXPECT_NE(out.find("Mismatched BOTLIB_API_VERSION: expected 2, got 1\n"), std::string::npos) << out;
    for (int i = 0; i < BOTLIB_NUM_EXPORTS; i++) EXPECT_EQ(slots[i], nullptr) << "slot " << i;

    ASSERT_EQ(GetBotLibAPI(2, &import), be);
    EXPECT_EQ((void *)be->GeneticParentsAndChildSelection, (void *)GeneticParentsAndChildSelection);
    EXPECT_EQ((void *)be->BotExportTest, (void *)BotExportTest);
}

// Before setup there are no items or navigation data to answer from.
TEST_F(BotLibEntry, SlotsWithoutSetupAnswerTheNeutralResult) {
    botGoal_t goal;
    memset(&goal, 0x44, sizeof(goal));
    vec3_t origin = {0, 0, 0};
    EXPECT_EQ(be->BotGetLevelItemGoal(0, "item", &goal), -1);
    EXPECT_EQ(((byte *)&goal)[0], 0x44);  // nothing written
    EXPECT_EQ(be->AAS_PointAreaNum(origin), 0);
    EXPECT_EQ(be->BotExportTest(1, nullptr, origin, origin), 0);
    be->BotInitLevelItems();
}

TEST_F(BotLibEntry, EntriesBeforeSetupAnswerNotSetUp) {
    // Lambdas without captures convert to plain function pointers, so entries with different
    // parameters fit one table. Shutdown is among them: it too is refused when there was no setup.
    struct {
        const char *name;
        int (*call)(botlibExport_t *);
    } cases[] = {
        {"BotStartFrame", [](botlibExport_t *e) { return e->Export_BotLibStartFrame(1.0f); }},
        {"BotLoadMap", [](botlibExport_t *e) { return e->Export_BotLibLoadMap("q"); }},
        {"BotUpdateEntity", [](botlibExport_t *e) { return e->Export_BotLibUpdateEntity(1, nullptr); }},
        {"BotLibShutdown", [](botlibExport_t *e) { return e->Export_BotLibShutdown(); }},
    };
    for (auto &c : cases) {
        int result = -1;
        std::string out = TH_Printed([&] { result = c.call(be); });
        EXPECT_EQ(result, BOTLIBERR_NOT_SETUP) << c.name;
        EXPECT_NE(out.find(std::string(c.name) + ": bot library used before being setup\n"), std::string::npos) << out;
    }
}

TEST_F(BotLibEntry, SetupChecksEntitiesAndClients) {
    std::string out = TH_Printed([&] { Setup("4"); });
    EXPECT_NE(out.find("------- BotLib Initialization -------\n"), std::string::npos) << out;
    EXPECT_EQ(botlibglobals.maxClients, 4);

    // 1024 and -1 lie just outside the range on either side. The upper number in the message is
    // the first one refused, as 1023 below gets past this check.
    for (int ent : {1024, -1}) {
        int result = 0;
        out = TH_Printed([&] { result = be->Export_BotLibUpdateEntity(ent, nullptr); });
        EXPECT_EQ(result, BOTLIBERR_INVALID_ENTITY) << ent;
        EXPECT_NE(out.find("BotUpdateEntity: invalid entity number " + std::to_string(ent) + ", [0, 1024]\n"), std::string::npos) << out;
    }
    EXPECT_EQ(be->Export_BotLibUpdateEntity(1023, nullptr), BOTLIBERR_NO_AAS_FILE);  // taken; no map yet
    // A frame can start without a map, and its time is what AAS_Time then answers. 2.5 has an
    // exact float form, so plain equality holds.
    EXPECT_EQ(be->Export_BotLibStartFrame(2.5f), 0);
    EXPECT_EQ(be->AAS_Time(), 2.5f);

    // four input records: client 3 has one, client 4 none
    vec3_t angles = {1, 2, 3};
    out = TH_Printed([&] {
        be->EA_View(3, angles);
        be->EA_View(4, angles);
    });
    botInput_t in{};
    be->EA_GetInput(3, 0.1f, &in);
    EXPECT_EQ(in.viewAngles[2], 3.0f);
    EXPECT_NE(out.find("EA_View: invalid client number 4, [0, 4]\n"), std::string::npos) << out;

    // a map without a navigation file: the opening line only
    int result = 0;
    out = TH_Printed([&] { result = be->Export_BotLibLoadMap("nomap"); });
    EXPECT_EQ(result, BOTLIBERR_CANNOT_OPEN_AAS_FILE);
    EXPECT_NE(out.find("------------ Map Loading ------------\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("-------------------------------------\n"), std::string::npos) << out;

    EXPECT_EQ(be->Export_BotLibShutdown(), 0);
    EXPECT_FALSE(botlibglobals.setup);
    EXPECT_EQ(LibVarGet("maxclients"), nullptr);  // shutdown frees every variable
}

TEST_F(BotLibEntry, VarGetKeepsToTheBuffer) {
    // The value has 20 characters. A size of 0 leaves no room even for the ending NUL, so nothing
    // may be written; a size of 16 holds 15 characters and the NUL, which cuts the text after 'e'.
    // The 17th byte is a guard that must keep its '#'.
    be->Export_BotLibVarSet("long", "0123456789abcdefghij");
    char buf[17];
    memset(buf, '#', sizeof(buf));
    EXPECT_EQ(be->Export_BotLibVarGet("long", buf, 0), 0);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(be->Export_BotLibVarGet("long", buf, 16), 0);
    EXPECT_STREQ(buf, "0123456789abcde");
    EXPECT_EQ(buf[16], '#');
    be->Export_BotLibVarGet("nosuchvar", buf, 16);
    EXPECT_STREQ(buf, "");
}

// ===========================================================================
// library variables and memory
// ===========================================================================

using BotLibVars = BotLibFixture;

TEST_F(BotLibVars, NumericReadings) {
    struct {
        const char *text;
        float value;
    } readings[] = {{"12.5", 12.5f}, {"007", 7}, {"", 0}, {"1.2.3", 0}, {".5", 0.5f}, {"5.", 5}, {"5.x", 0}, {"-1", 0}, {"1e5", 0}};
    // Digits with at most one point are accepted, and other text gives 0 as a whole instead of the
    // part that could be read: "5.x" is 0 and not 5, and a minus sign or an exponent also leads to
    // 0.
    for (auto &r : readings) EXPECT_FLOAT_EQ(LibVarStringValue(r.text), r.value) << '"' << r.text << '"';
}

TEST_F(BotLibVars, NamesIgnoreCaseAndDefaultsApplyOnce) {
    // The variable exists before LibVar asks for it, so the default of 128 is passed over and the
    // 4 stays, as text and as number.
    LibVarSet("MAXCLIENTS", "4");
    libVar_t *v = LibVar("maxclients", "128");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->string, "4");
    EXPECT_EQ(v->value, 4.0f);
    EXPECT_EQ(LibVarGet("MaxClients"), v);

    // Reading with a default creates the variable, and a new variable counts as changed until
    // LibVarSetNotModified clears the mark.
    EXPECT_EQ(LibVarValue("fresh", "3"), 3.0f);
    EXPECT_EQ(LibVarChanged("fresh"), 1);
    LibVarSetNotModified("fresh");
    EXPECT_EQ(LibVarChanged("fresh"), 0);
    EXPECT_STREQ(LibVarGetString("absent"), "");
    EXPECT_EQ(LibVarGet("absent"), nullptr);  // reads create nothing
}

TEST_F(BotLibVars, BlocksAreAlignedAndOnlyZoneBlocksAreFreed) {
    // 15, 16 and 17 sit around the 16-byte alignment, where a wrong rounding of header or size
    // would show.
    for (uint32_t size : {1u, 3u, 8u, 15u, 16u, 17u, 100u, 4096u}) {
        void *z = GetClearedMemory(size);
        void *h = GetClearedHunkMemory(size);
        EXPECT_EQ((uintptr_t)z % 16, 0u) << size;
        EXPECT_EQ((uintptr_t)h % 16, 0u) << size;
        // The four bytes just before the returned pointer hold an id that tells zone blocks from
        // hunk blocks. The header in front must still leave the block itself on a 16-byte
        // boundary.
        EXPECT_EQ(((uint32_t *)z)[-1], BOTMEM_ZONE_ID);
        EXPECT_EQ(((uint32_t *)h)[-1], BOTMEM_HUNK_ID);
        memset(z, 0x5a, size);  // the whole size is usable (the zone checks its trailer on free)
        memset(h, 0x5a, size);
        FreeMemory(z);
    }
    int before = AvailableMemory();
    void *z = GetMemory(1000);
    EXPECT_LT(AvailableMemory(), before);
    FreeMemory(z);
    EXPECT_EQ(AvailableMemory(), before);

    int hunkBefore = Hunk_MemoryRemaining();
    byte *h = (byte *)GetHunkMemory(64);
    memset(h, 7, 64);
    // Freeing a hunk block has no effect: its contents and id stay as they were, and the hunk does
    // not get the room back.
    FreeMemory(h);
    EXPECT_EQ(h[0], 7);
    EXPECT_EQ(((uint32_t *)h)[-1], BOTMEM_HUNK_ID);
    EXPECT_LT(Hunk_MemoryRemaining(), hunkBefore);
}

// ===========================================================================
// CRC and log
// ===========================================================================

static unsigned short CrcReference(const unsigned char *data, int len) {
    // Working bit by bit without a table makes this an independent check of the library's results.
    // The start value is 0xffff, the polynomial 0x1021, the highest bit goes first and nothing is
    // inverted at the end.
    unsigned crc = 0xffff;
    for (int i = 0; i < len; i++) {
        crc ^= (unsigned)data[i] << 8;
        // A set top bit is shifted out and the polynomial mixed in, so 0x8000 becomes 0x1021,
        // while 0x4000 simply becomes 0x8000.
        for (int b = 0; b < 8; b++) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
    }
    return (unsigned short)crc;
}

TEST(BotLibCrc, CcittValuesWithHighBytes) {
    EXPECT_EQ(CRC_ProcessString((const unsigned char *)"123456789", 9), 0x29B1);
    EXPECT_EQ(CRC_ProcessString((const unsigned char *)"x", 0), 0xFFFF);
    // The space after \x90 ends that escape; without it the letters abc would be taken as further
    // hex digits. Bytes above 0x7f are negative where char is signed, so they reveal a table index
    // taken without a cast.
    const char high[] = "\x80\xff\x90 abc\xc3\xa9";
    int len = (int)strlen(high);
    unsigned short expected = CrcReference((const unsigned char *)high, len);
    EXPECT_EQ(CRC_ProcessString((const unsigned char *)high, len), expected);
    unsigned short crc;
    CRC_Init(&crc);
    CRC_ContinueProcessString(&crc, high, 3);
    CRC_ContinueProcessString(&crc, high + 3, len - 3);
    EXPECT_EQ(CRC_Value(crc), expected);
    CRC_Init(&crc);
    for (int i = 0; i < len; i++) CRC_ProcessByte(&crc, (byte)high[i]);
    // The raw value is compared here without CRC_Value, which shows that the final step changes
    // nothing for this CRC.
    EXPECT_EQ(crc, expected);
}

using BotLibLog = BotLibFixture;

TEST_F(BotLibLog, OpensOnlyWithDeveloperAndLog) {
    std::string path = Join(home.path, BASEGAME "/botlib.log");
    Write(home.path, BASEGAME "/gvconfig.cfg", "");  // the home game folder, as a running server has it
    struct {
        const char *developer, *log;
        bool opens;
    } cases[] = {{"0", "1", false}, {"1", "0", false}, {"1", "1", true}};
    for (auto &c : cases) {
        // Both variables are set again in each round because the shutdown of the previous round
        // freed them. They must be in place before Setup, which decides whether the log opens.
        be->Export_BotLibVarSet("bot_developer", c.developer);
        be->Export_BotLibVarSet("log", c.log);
        std::string out = TH_Printed([&] { Setup(); });
        EXPECT_EQ(Log_FilePointer() != nullptr, c.opens) << c.developer << c.log;
        EXPECT_EQ(out.find("Opened log botlib.log\n") != std::string::npos, c.opens) << out;
        if (c.opens) {
            // 3725.5 seconds are 1 hour, 2 minutes, 5 seconds and 50 hundredths, printed as
            // 01:02:05:50.
            botlibglobals.time = 3725.5f;
            Log_WriteTimeStamped("hello %d", 1);
            Log_WriteTimeStamped("again");
            // The number in front counts the entries from 0. The file is read while the log is
            // still open, so an entry has to reach the file at once and not wait in a buffer.
            EXPECT_EQ(TH_ReadFile(path), "0   01:02:05:50   hello 1\r\n1   01:02:05:50   again\r\n");
        }
        out = TH_Printed([&] { be->Export_BotLibShutdown(); });
        EXPECT_EQ(Log_FilePointer(), nullptr);
        EXPECT_EQ(out.find("Closed log botlib.log\n") != std::string::npos, c.opens) << out;
    }
}

// ===========================================================================
// elementary actions
// ===========================================================================

using BotLibActions = BotLibFixture;

TEST_F(BotLibActions, JumpsArePacedAFrameApart) {
    Setup();
    botInput_t in;
    // The reset after frame 0 remembers the jump, so the request in frame 1 is dropped. The reset
    // after frame 1 forgets it again, and frame 2 may jump.
    int expected[] = {ACTION_JUMP, 0, ACTION_JUMP};
    for (int frame = 0; frame < 3; frame++) {
        be->EA_Jump(1);
        be->EA_Jump(1);  // twice in a frame: still set on the first
        be->EA_GetInput(1, 0.1f, &in);
        EXPECT_EQ(in.actionFlags & ACTION_JUMP, expected[frame]) << "frame " << frame;
        be->EA_ResetInput(1);
    }
    be->EA_GetInput(1, 0.1f, &in);
    EXPECT_EQ(in.actionFlags, ACTION_JUMPEDLASTFRAME);
}

TEST_F(BotLibActions, InputRecord) {
    Setup();
    vec3_t dir = {3, 0, 0}, angles = {10, 20, 30};
    botInput_t in;
    for (float speed : {1000.0f, -1000.0f, 12.5f}) {
        be->EA_Move(0, dir, speed);
        be->EA_GetInput(0, 0.2f, &in);
        EXPECT_EQ(in.speed, speed > 400 ? 400 : speed < -400 ? -400 : speed);
        EXPECT_EQ(in.dir[0], 3.0f);  // not normalised
    }
    be->EA_Respawn(0);
    be->EA_GetInput(0, 0.2f, &in);
    EXPECT_EQ(in.actionFlags, ACTION_ATTACK);
    be->EA_View(0, angles);
    be->EA_SelectWeapon(0, 5);
    be->EA_Action(0, 0x40);
    // A reset clears the flags and the speed, while view angles and weapon last until they are set
    // anew.
    be->EA_ResetInput(0);
    be->EA_GetInput(0, 0.3f, &in);
    EXPECT_EQ(in.thinkTime, 0.3f);
    EXPECT_EQ(in.actionFlags, 0);
    EXPECT_EQ(in.speed, 0.0f);
    EXPECT_EQ(in.viewAngles[1], 20.0f);
    EXPECT_EQ(in.weapon, 5);
}

TEST_F(BotLibActions, TextActionsSendOneCleanCommand) {
    Setup("8");
    // A newline or semicolon would end the command and let the rest run as another one, so both
    // are dropped and the text arrives as "abc".
    be->EA_Say(2, "a\nb;c");
    EA_Tell(3, 7, "hi");
    be->EA_SayTeam(1, "\"quoted\" ok");
    be->EA_UseItem(0, "medkit");
    be->EA_Command(4, "vote yes");
    EXPECT_EQ(commands, "2: say abc\n3: tell 7, hi\n1: say_team \"quoted\" ok\n0: use medkit\n4: vote yes\n");
}

TEST_F(BotLibActions, BadClientNumbersChangeNothing) {
    Setup("4");
    botInput_t in;
    // Weapon 9 of client 0 is a witness: a bad number that reached the first record would replace
    // the 9 with 3.
    be->EA_SelectWeapon(0, 9);
    for (int client : {999, -1, 4}) {
        memset(&in, 0x33, sizeof(in));
        std::string out = TH_Printed([&] {
            be->EA_Say(client, "hi");
            be->EA_Command(client, "kill");
            be->EA_Attack(client);
            be->EA_Jump(client);
            be->EA_SelectWeapon(client, 3);
            be->EA_ResetInput(client);
            be->EA_GetInput(client, 1, &in);
        });
        EXPECT_NE(out.find("EA_Say: invalid client number " + std::to_string(client) + ", [0, 4]\n"), std::string::npos) << out;
        EXPECT_NE(out.find("EA_GetInput: invalid client number " + std::to_string(client)), std::string::npos) << out;
        EXPECT_EQ(((byte *)&in)[0], 0x33);
        EXPECT_EQ(((byte *)&in)[39], 0x33);
    }
    EXPECT_EQ(commands, "");
    be->EA_GetInput(0, 0, &in);
    EXPECT_EQ(in.weapon, 9);
    EXPECT_EQ(in.actionFlags, 0);
}

// A count that wrapped the table's size (40 bytes a record) made a 24-byte
// block that client 1 on wrote past.
TEST_F(BotLibActions, MaxClientsIsCutToTheEngineLimit) {
    // 107374183 records of 40 bytes are 4294967320 bytes, which is 2^32 + 24, so 32 bits keep just
    // the 24. 65 is one above the limit, and 4294967296 is 2^32 itself, which would be 0 in a
    // 32-bit integer.
    for (const char *value : {"107374183", "65", "4294967296"}) {
        Setup(value);
        EXPECT_EQ(botlibglobals.maxClients, BOTLIB_MAX_CLIENTS) << value;
        EXPECT_EQ(aasworld.maxClients, BOTLIB_MAX_CLIENTS) << value;
        vec3_t dir = {1, 0, 0};
        botInput_t in;
        for (int client = 0; client < BOTLIB_MAX_CLIENTS; client++) be->EA_Move(client, dir, 100);
        be->EA_GetInput(BOTLIB_MAX_CLIENTS - 1, 0.1f, &in);
        EXPECT_EQ(in.speed, 100) << value;
        memset(&in, 0x33, sizeof(in));
        std::string out = TH_Printed([&] {
            be->EA_Move(BOTLIB_MAX_CLIENTS, dir, 100);
            be->EA_GetInput(BOTLIB_MAX_CLIENTS, 0.1f, &in);
        });
        EXPECT_NE(out.find("EA_GetInput: invalid client number 64, [0, 64]\n"), std::string::npos) << out;
        EXPECT_EQ(((byte *)&in)[0], 0x33);
        ASSERT_EQ(be->Export_BotLibShutdown(), 0);
    }
}

// ===========================================================================
// genetic selection
// ===========================================================================

using BotLibGenetic = BotLibFixture;

TEST_F(BotLibGenetic, EqualRankingsDrawDistinctBotsEvenly) {
    srand(12345);
    float ranks[4] = {1, 1, 1, 1};
    int firstParent[4] = {};
    for (int draw = 0; draw < 1000; draw++) {
        int p1 = -1, p2 = -1, child = -1;
        ASSERT_EQ(be->GeneticParentsAndChildSelection(4, ranks, &p1, &p2, &child), 1);
        // The range check is an assert because p1 is used as an index into firstParent below.
        ASSERT_TRUE(p1 >= 0 && p1 < 4 && p2 >= 0 && p2 < 4 && child >= 0 && child < 4);
        ASSERT_TRUE(p1 != p2 && p1 != child && p2 != child) << p1 << p2 << child;
        firstParent[p1]++;
    }
    // 1000 draws over four bots give 250 each on average. The margin of 50 is more than three
    // standard deviations, which are about 14 each.
    for (int i = 0; i < 4; i++) EXPECT_TRUE(firstParent[i] >= 200 && firstParent[i] <= 300) << i << ": " << firstParent[i];
    EXPECT_EQ(ranks[0], 1.0f);  // the caller's rankings stay
}

TEST_F(BotLibGenetic, RefusesTooManyAndTooFewBots) {
    static float many[257];
    // A negative ranking takes a bot out of the selection. Two valid bots remain here, but two
    // parents and a child need three.
    float few[4] = {5, -1, 3, -1};
    struct {
        int count;
        float *ranks;
        const char *warning;
    } cases[] = {{257, many, "too many bots"}, {4, few, "too few valid bots"}};
    for (auto &c : cases) {
        int p1 = 9, p2 = 9, child = 9, result = 9;
        std::string out = TH_Printed([&] { result = be->GeneticParentsAndChildSelection(c.count, c.ranks, &p1, &p2, &child); });
        EXPECT_EQ(result, 0);
        // The bitwise or is 0 only if all three numbers are 0, so the refusal has to overwrite
        // each 9.
        EXPECT_EQ(p1 | p2 | child, 0);
        EXPECT_NE(out.find(std::string("^3Warning: GeneticParentsAndChildSelection: ") + c.warning + "\n"), std::string::npos) << out;
    }
}

TEST_F(BotLibGenetic, StrongestRemainingBotIsNeverTheChild) {
    srand(7);
    float ranks[4] = {0, 0, 0, 0};  // no weight: the cyclic pick still finds three bots
    int p1, p2, child;
    ASSERT_EQ(be->GeneticParentsAndChildSelection(4, ranks, &p1, &p2, &child), 1);
    EXPECT_TRUE(p1 != p2 && p1 != child && p2 != child);
    float graded[3] = {10, 20, 30};
    // With three bots for three roles, each draw has to hand out all of them, whatever their
    // rankings.
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(be->GeneticParentsAndChildSelection(3, graded, &p1, &p2, &child), 1);
        EXPECT_TRUE(p1 != p2 && p1 != child && p2 != child);
    }
}
