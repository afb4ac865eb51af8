// The server's start-up, map start, client array and shut-down, in process,
// with the sample game's map and bytecode module.
#include "collision/collision_public.h"
#include "server/sv_fixture.h"
#include "support/pk3_writer.h"

// Brings the server up in process, starts maps on it and reads back the cvars, configstrings and
// globals that each step leaves. StartServer has to come before Spawn, which starts a map and
// returns any error as a record instead of leaving the test. State in sv is built anew for each
// map, while svs carries the clients and the running time across, so several tests spawn twice to
// see what survives. Latched cvars take their new value at the next Spawn.
TEST_F(ServerTest, InitCreatesTheServerCvarsAndCommands) {
    StartServer();
    struct {
        const char *name, *value;
        int flags;
    } cases[] = {
        {"g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH},
        {"mapname", "nomap", CVAR_SERVERINFO | CVAR_ROM},
        {"sv_hostname", "noname", CVAR_ARCHIVE | CVAR_SERVERINFO},
        {"sv_maxclients", "8", CVAR_SERVERINFO | CVAR_LATCH},
        {"sv_serverid", "0", CVAR_SYSTEMINFO | CVAR_ROM},
        {"sv_pure", "1", CVAR_SYSTEMINFO},
        {"sv_voipProtocol", "opus", CVAR_SYSTEMINFO | CVAR_ROM},
        {"sv_fps", "20", CVAR_TEMP | CVAR_SYSTEMINFO},
        {"rconPassword", "", CVAR_TEMP},
        {"sv_master1", "", 0},
        {"sv_master5", "", CVAR_ARCHIVE},
        {"sv_banFile", "serverbans.dat", CVAR_ARCHIVE},
        {"bot_thinktime", "100", CVAR_CHEAT},
        {"bot_interbreedwrite", "", CVAR_CHEAT},
    };
    for (auto &c : cases) {
        cvarRecord_t *cv = Cvar_FindVar(c.name);
        ASSERT_NE(cv, nullptr) << c.name;
        EXPECT_STREQ(cv->string, c.value) << c.name;
        // The two masked bits record what has happened to a cvar and not how it was registered, so
        // they are left out of the comparison.
        EXPECT_EQ(cv->flags & ~(CVAR_MODIFIED | CVAR_NONEXISTENT), c.flags) << c.name;
    }
    EXPECT_NE(Cmd_FindCommand("sectorlist"), nullptr);
    EXPECT_NE(Cmd_FindCommand("killserver"), nullptr);
    // Start-up alone only registers things; the server counts as running from the first map start
    // on.
    EXPECT_EQ(com_sv_running->integer, 0);
}

TEST_F(ServerTest, MapStartBuildsTheServerInItsOrder) {
    StartServer();
    // The server id is taken from the frame time, so a fixed value here makes the ids below
    // predictable.
    com_frameTime = 4242;
    TH_CaptureBegin();
    ASSERT_FALSE(Spawn().raised);
    std::string out = TH_Captured();

    // printed frame of the start, and the module's start inside it
    size_t head = out.find("------ Server Initialization ------\nServer: sample\n");
    size_t init = out.find("yogame: bytecode init");
    size_t warn = out.find("WARNING: sv_pure set but no PK3 files loaded\n");
    size_t tail = out.find("-----------------------------------\n");
    ASSERT_NE(head, std::string::npos) << out;
    EXPECT_LT(head, init);
    EXPECT_LT(init, warn);
    EXPECT_LT(warn, tail);

    EXPECT_EQ(com_sv_running->integer, 1);
    EXPECT_EQ(sv.state, SERVER_RUNNING);
    EXPECT_TRUE(svs.initialized);
    EXPECT_STREQ(Cvar_VariableString("mapname"), "sample");
    // The checksum covers the bytes of the whole map file. It is cast to int because the cvar is
    // read back as a signed number.
    int checksum = (int)Com_BlockChecksum(TG_SampleMap().Build().data(), (int)TG_SampleMap().Build().size());
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_mapChecksum"), checksum);
    EXPECT_EQ(sv.serverId, 4242);
    EXPECT_EQ(sv.previousServerId, 4242);
    EXPECT_EQ(sv.feedServerId, 4242);
    EXPECT_STREQ(Cvar_VariableString("sv_serverid"), "4242");
    EXPECT_STREQ(Cvar_VariableString("nextmap"), "map_restart 0");
    EXPECT_STREQ(Cvar_VariableString("sv_paks"), "");
    EXPECT_STREQ(Cvar_VariableString("sv_referencedPaks"), "");
    // three settling frames and one more after the clients
    EXPECT_EQ(sv.time, 400);
    EXPECT_EQ(svs.time, 400);
    // The toggle switches between 0 and 4 with each map start; the second start below brings it
    // back to 0.
    EXPECT_EQ(svs.spawnToggle, 4);
    // 1024 snapshot entities for each of the 8 client slots.
    EXPECT_EQ(svs.numSnapshotEntities, 8 * 1024);
    EXPECT_TRUE(Hunk_CheckMark());

    // every configstring exists; 0 and 1 hold the info strings
    for (int i = 2; i < MAX_CONFIGSTRINGS; i++) ASSERT_EQ(Configstring(i), "") << i;
    EXPECT_NE(Configstring(CS_SERVERINFO).find("\\mapname\\sample"), std::string::npos) << Configstring(0);
    EXPECT_NE(Configstring(CS_SERVERINFO).find("\\sv_maxclients\\8"), std::string::npos);
    EXPECT_NE(Configstring(CS_SYSTEMINFO).find("\\sv_serverid\\4242"), std::string::npos) << Configstring(1);
    EXPECT_NE(Configstring(CS_SYSTEMINFO).find("\\sv_pure\\1"), std::string::npos);
    EXPECT_NE(Configstring(CS_SYSTEMINFO).find("\\sv_voipProtocol\\opus"), std::string::npos);
    // The info strings have just been built from the cvars, so no change may still be pending that
    // would have them built again.
    EXPECT_EQ(cvar_modifiedFlags & (CVAR_SERVERINFO | CVAR_SYSTEMINFO), 0);

    // the baseline of the module's linked box: its number and packed solid
    EXPECT_EQ(sv.num_entities, 3);
    EXPECT_EQ(sv.svEntities[1].baseline.number, 1);
    // The low byte is the half width 16, the next the depth 16 below the origin, and the top part
    // the height above it plus 32, so 16 becomes 48. The box from 48 to 80 thus has its origin at
    // 64.
    EXPECT_EQ(sv.svEntities[1].baseline.solid, (48 << 16) | (16 << 8) | 16);
    // Entity 2 counts towards the three entities but is not linked, so its baseline stays empty.
    EXPECT_EQ(sv.svEntities[2].baseline.number, 0);

    // a second start flips the toggle back and keeps the server time running
    ASSERT_FALSE(Spawn().raised);
    EXPECT_EQ(svs.spawnToggle, 0);
    // The map's own time starts over and reaches 400 again, while the server's time adds it to the
    // earlier 400.
    EXPECT_EQ(sv.time, 400);
    EXPECT_EQ(svs.time, 800);
}

TEST_F(ServerTest, PureListsNameTheLoadedArchives) {
    // the map inside an archive, the module and default.cfg outside
    std::vector<uint8_t> bsp = TG_SampleMap().Build();
    // The files are laid out before the file system starts, since that is when archives are found.
    // The map exists only inside the archive, so loading it has to go through there.
    TH_WriteFile(dir.path, BASEGAME "/default.cfg", "\n", 1);
    TG_WriteBytecodeGame(dir.path);
    ASSERT_TRUE(PK3_Write(std::string(dir.path) + "/" BASEGAME "/pakmaps.pk3",
                          {{"maps/sample.bsp", std::string(bsp.begin(), bsp.end())}}));
    StartFiles();
    ASSERT_FALSE(TH_Catch([] { SV_Init(); }).raised);

    TH_CaptureBegin();
    ASSERT_FALSE(Spawn().raised);
    EXPECT_EQ(std::string(TH_Captured()).find("no PK3 files loaded"), std::string::npos);
    EXPECT_STREQ(Cvar_VariableString("sv_paks"), FS_LoadedPakChecksums());
    // Two empty strings would also pass the comparison above, so the list must be shown to hold
    // something.
    EXPECT_NE(std::string(Cvar_VariableString("sv_paks")), "");
    // The pure list gives the bare archive name, while the referenced list puts the game folder in
    // front.
    EXPECT_STREQ(Cvar_VariableString("sv_pakNames"), "pakmaps");
    // reading the map referenced its archive
    EXPECT_STREQ(Cvar_VariableString("sv_referencedPakNames"), BASEGAME "/pakmaps");
    EXPECT_NE(Configstring(CS_SYSTEMINFO).find("\\sv_pakNames\\pakmaps"), std::string::npos);

    // without "sv_pure" the pure lists are empty, the references stay
    Cvar_Set("sv_pure", "0");
    ASSERT_FALSE(Spawn().raised);
    EXPECT_STREQ(Cvar_VariableString("sv_paks"), "");
    EXPECT_STREQ(Cvar_VariableString("sv_pakNames"), "");
    EXPECT_STREQ(Cvar_VariableString("sv_referencedPakNames"), BASEGAME "/pakmaps");
}

TEST_F(ServerTest, MaxClientsIsClampedBeforeTheArrayExists) {
    StartServer();
    struct {
        const char *value;
        int slots;
    } cases[] = {{"0", 1}, {"100", 64}};
    for (auto &c : cases) {
        // 0 and 100 lie on either side of the allowed range and end up as 1 and 64 slots.
        Cvar_Set("sv_maxclients", c.value);
        ASSERT_FALSE(Spawn().raised);
        EXPECT_EQ(sv_maxclients->integer, c.slots) << c.value;
        EXPECT_EQ(svs.numSnapshotEntities, c.slots * 1024);
        EXPECT_NE(Configstring(CS_SERVERINFO).find(std::string("\\sv_maxclients\\") + std::to_string(c.slots)), std::string::npos);
        // Shutting down frees the client array, so the next value is again met by a first map
        // start and not by a change of size.
        SV_Shutdown("next case");
    }
}

TEST_F(ServerTest, ChangingMaxClientsKeepsTheConnectedSlots) {
    StartServer();
    ASSERT_FALSE(Spawn().raised);
    svs.clients[5].state = CS_CONNECTED;
    Y_strncpyz(svs.clients[5].name, "five", sizeof(svs.clients[5].name));
    svs.clients[3].state = CS_ZOMBIE;  // below connected: not kept
    // The new value only waits here; the Spawn below applies it.
    Cvar_SetLatched("sv_maxclients", "2");

    TH_CaptureBegin();
    ASSERT_FALSE(Spawn().raised);
    // Two slots were asked for, but the highest connected client sits in slot 5, so the count
    // cannot go below 5 + 1 = 6.
    EXPECT_EQ(sv_maxclients->integer, 6);
    EXPECT_EQ(svs.numSnapshotEntities, 6 * 1024);
    EXPECT_EQ(svs.clients[5].state, CS_CONNECTED);
    EXPECT_STREQ(svs.clients[5].name, "five");
    EXPECT_EQ(svs.clients[5].timeShift, 400);  // the old map's time
    EXPECT_EQ(svs.clients[3].state, CS_FREE);

    // raising it again applies at the next map start
    Cvar_SetLatched("sv_maxclients", "12");
    ASSERT_FALSE(Spawn().raised);
    // 12 is above the 6 slots still needed, so it applies as given; the old client keeps its index
    // and the added slots start out free.
    EXPECT_EQ(sv_maxclients->integer, 12);
    EXPECT_EQ(svs.clients[5].state, CS_CONNECTED);
    EXPECT_EQ(svs.clients[11].state, CS_FREE);
}

TEST_F(ServerTest, SurvivingBotsBecomeActiveAndKillBotsDropsThem) {
    StartServer();
    ASSERT_FALSE(Spawn().raised);
    svs.clients[1].state = CS_ACTIVE;
    // The address type is what marks a client as a bot, and it decides how the client comes
    // through the map start.
    svs.clients[1].netchan.remoteAddress.type = NETADR_BOT;
    svs.clients[2].state = CS_PRIMED;  // a human goes back to connected

    ASSERT_FALSE(Spawn().raised);
    EXPECT_EQ(svs.clients[1].state, CS_ACTIVE);
    EXPECT_EQ(svs.clients[1].gentity, SV_GentityNum(1));
    // -1 means there is no earlier snapshot to build on; frames of the old map must not serve as a
    // base for the new one.
    EXPECT_EQ(svs.clients[1].deltaFrame, -1);
    EXPECT_EQ(svs.clients[2].state, CS_CONNECTED);

    // The second argument asks for bots to be dropped. Slot 1 is freed, while the human in slot 2
    // stays connected.
    ASSERT_FALSE(Spawn("sample", qtrue).raised);
    EXPECT_EQ(svs.clients[1].state, CS_FREE);
    EXPECT_EQ(svs.clients[2].state, CS_CONNECTED);
}

TEST_F(ServerTest, SystemInfoHoldsWhatFitsTheBigInfoString) {
    StartServer();
    // more systeminfo text than the big info string holds
    std::string value(200, 'v');
    // Fifty values of 200 characters are 10000 characters even without their names. The two-digit
    // number keeps the names distinct.
    for (int i = 0; i < 50; i++) Cvar_Get(va("tg_big%02d", i), value.c_str(), CVAR_SYSTEMINFO);
    TH_CaptureBegin();
    ASSERT_FALSE(Spawn().raised);
    EXPECT_NE(std::string(TH_Captured()).find("BIG Info string length exceeded\n"), std::string::npos);
    EXPECT_LT(Configstring(CS_SYSTEMINFO).size(), (size_t)BIG_INFO_STRING);
    // Being longer than the ordinary info string shows that the larger limit was the one applied.
    EXPECT_GT(Configstring(CS_SYSTEMINFO).size(), (size_t)MAX_INFO_STRING);
}

TEST_F(ServerTest, ShutdownTwiceIsHarmless) {
    StartServer();
    ASSERT_FALSE(Spawn().raised);
    TH_CaptureBegin();
    SV_Shutdown("first");
    std::string out = TH_Captured();
    EXPECT_NE(out.find("----- Server Shutdown (first) -----\n"), std::string::npos) << out;
    EXPECT_NE(out.find("yogame: bytecode shutdown"), std::string::npos);
    EXPECT_NE(out.find("---------------------------\n"), std::string::npos);
    EXPECT_EQ(com_sv_running->integer, 0);
    EXPECT_EQ(gvm, nullptr);
    // The globals have to be null and not merely freed, because the second shutdown and the next
    // map start go by them.
    EXPECT_EQ(svs.clients, nullptr);
    EXPECT_FALSE(svs.initialized);
    EXPECT_EQ(sv.configstrings[0], nullptr);

    TH_CaptureBegin();
    SV_Shutdown("second");
    // With nothing running, the second call prints not even its heading.
    EXPECT_STREQ(TH_Captured(), "");

    // and a new first map start works after it
    ASSERT_FALSE(Spawn().raised);
    EXPECT_EQ(sv.state, SERVER_RUNNING);
}

TEST_F(ServerTest, MissingMapAndMissingModuleAreErrors) {
    StartServer();
    thError_t e = Spawn("nothere");
    EXPECT_TRUE(e.raised);
    // A missing map only drops the start, whereas a missing module below is fatal.
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "Couldn't load maps/nothere.bsp");
    // The error cut the map start short, so its remains are cleared before the next attempt.
    SV_Shutdown("after the error");

    // The map itself is present this time, so the start gets as far as creating the module and
    // fails there.
    remove((std::string(dir.path) + "/" BASEGAME "/vm/yogame.yvm").c_str());
    e = Spawn();
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "VM_Create on game failed");
}
