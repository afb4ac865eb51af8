// The navigation world's lifecycle: map loads, the frame step that
// initialises a complete file, the library's switches, shutdown, a map load
// after the engine released the hunk, and the whole of it in the dedicated
// program with the native test module.
#include <gtest/gtest.h>

#include "bots/aas_fixture.h"
#include "support/process.h"
#include "support/server_program_fixture.h"

class AasWorldTest : public AasBspTest {
  protected:
    static int Count(const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
    std::string Frame(float time) {
        return TH_Printed([&] { EXPECT_EQ(be->Export_BotLibStartFrame(time), 0); });
    }
};

TEST_F(AasWorldTest, LoadsAndInitialisesInTheFirstFrame) {
    std::string said = TH_Printed([&] { EXPECT_EQ(be->Export_BotLibLoadMap(nullptr), 0); });
    EXPECT_EQ(said.find("trying to load"), std::string::npos) << said;
    EXPECT_FALSE(AAS_Loaded());

    // no file: code 4, and never initialised
    said = TH_Printed([&] { EXPECT_EQ(be->Export_BotLibLoadMap("nothere"), 4); });
    EXPECT_EQ(said.find("loaded maps/nothere.aas"), std::string::npos) << said;
    Frame(1);
    Frame(2);
    EXPECT_FALSE(be->AAS_Initialized());

    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    EXPECT_TRUE(AAS_Loaded());
    EXPECT_FALSE(be->AAS_Initialized());
    EXPECT_STREQ(aasworld.fileName, "maps/rooms.aas");
    EXPECT_STREQ(aasworld.mapName, "rooms");
    // the file lacks reachabilities: computed, then the file is written back
    said = FramesUntilInitialized(3.25f);
    EXPECT_EQ(Count(said, "AAS initialized.\n"), 1) << said;
    EXPECT_EQ(Count(said, "maps/rooms.aas written successfully\n"), 1) << said;
    EXPECT_TRUE(be->AAS_Initialized());
    EXPECT_EQ(Frame(40), "");
    EXPECT_EQ(be->AAS_Time(), 40);

    // a new map load goes back to loaded; the written file is complete and
    // initialised in the first frame
    said = TH_Printed([&] { EXPECT_EQ(be->Export_BotLibLoadMap("rooms"), 0); });
    EXPECT_FALSE(be->AAS_Initialized());
    said = Frame(41);
    EXPECT_EQ(Count(said, "AAS initialized.\n"), 1) << said;
    EXPECT_EQ(said.find("written"), std::string::npos) << said;

    said = TH_Printed([&] { be->Export_BotLibShutdown(); });
    EXPECT_NE(said.find("AAS shutdown.\n"), std::string::npos) << said;
    EXPECT_FALSE(AAS_Loaded());
    EXPECT_EQ(aasworld.entities, nullptr);
    EXPECT_EQ(aasworld.linkHeap, nullptr);
    EXPECT_EQ(aasworld.numFrames, 0);
}

TEST_F(AasWorldTest, ForceWriteRewritesTheFileInTheFirstFrame) {
    // a complete file first: the computed one
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    FramesUntilInitialized();
    ASSERT_TRUE(be->AAS_Initialized());
    be->Export_BotLibVarSet("forcewrite", "1");
    ASSERT_EQ(be->Export_BotLibLoadMap("rooms"), 0);
    const std::string path = Join(home.path, BASEGAME "/maps/rooms.aas");
    std::string before = TH_ReadFile(path);
    ASSERT_EQ(remove(path.c_str()), 0);
    std::string said = Frame(1);
    EXPECT_NE(said.find("maps/rooms.aas written successfully\n"), std::string::npos) << said;
    EXPECT_EQ(TH_ReadFile(path), before);
    EXPECT_TRUE(be->AAS_Initialized());
}

TEST_F(AasWorldTest, ForceWriteCompactsFirstWhenAsked) {
    be->Export_BotLibVarSet("forcewrite", "1");
    be->Export_BotLibVarSet("aasoptimize", "1");
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    ASSERT_GT(aasworld.numFaces, 1);
    std::string said = FramesUntilInitialized();  // after the reachabilities
    size_t optimized = said.find("AAS data optimized.\n"), written = said.find("maps/rooms.aas written successfully\n");
    EXPECT_NE(optimized, std::string::npos) << said;
    EXPECT_NE(written, std::string::npos) << said;
    EXPECT_LT(optimized, written) << said;
    EXPECT_EQ(aasworld.numFaces, 1);  // no ladders: only the dummy face
}

TEST_F(AasWorldTest, SwitchesAct) {
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    be->Export_BotLibVarSet("saveroutingcache", "1");
    be->Export_BotLibVarSet("showcacheupdates", "1");
    Frame(1);
    char value[8];
    be->Export_BotLibVarGet("saveroutingcache", value, sizeof(value));
    EXPECT_STREQ(value, "0");
    // only a developer's library acts on this one
    be->Export_BotLibVarGet("showcacheupdates", value, sizeof(value));
    EXPECT_STREQ(value, "1");
}

// The map load forgets what the previous map left in the hunk unread: after
// a hunk release those blocks hold someone else's data.
TEST_F(AasWorldTest, MapLoadAfterAHunkReleaseForgetsTheOldMap) {
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"light\"\n}\n");
    Frame(1);
    botEntityUpdate_t s{};
    s.solid = SOLID_BBOX;
    s.origin[0] = -100;
    s.origin[2] = 24;
    ASSERT_EQ(be->Export_BotLibUpdateEntity(1, &s), 0);
    ASSERT_NE(aasworld.entities[1].areaLinks, nullptr);

    CM_ClearMap();
    Hunk_Clear();
    // the next user of the hunk fills all of it
    int size = Hunk_MemoryRemaining() & ~31;
    memset(Hunk_Alloc(size, HUNKPREF_HIGH), 0xa5, size);
    Hunk_Clear();

    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    EXPECT_EQ(be->AAS_NextBSPEntity(1), 0);
    EXPECT_EQ(aasworld.entities[1].areaLinks, nullptr);
    EXPECT_EQ(aasworld.numaaslinks, 6144);
    Frame(2);
    s.origin[0] = -90;
    ASSERT_EQ(be->Export_BotLibUpdateEntity(1, &s), 0);
    ASSERT_NE(aasworld.entities[1].areaLinks, nullptr);
    EXPECT_EQ(aasworld.entities[1].areaLinks->areaNum, 2);
}

// Each map load forgot the zone blocks the reachability computation, the
// clustering and the optimisation had put in the file's place, so cycling
// maps emptied the zone.
TEST_F(AasWorldTest, MapCyclesGiveTheComputedBlocksBack) {
    be->Export_BotLibVarSet("forcereachability", "1");
    be->Export_BotLibVarSet("forcewrite", "1");
    be->Export_BotLibVarSet("aasoptimize", "1");
    int after[3];
    for (int cycle = 0; cycle < 3; cycle++) {
        LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
        FramesUntilInitialized(1 + cycle * 1000);
        ASSERT_TRUE(be->AAS_Initialized());
        after[cycle] = Z_AvailableMemory();
    }
    EXPECT_EQ(after[2], after[1]);
    EXPECT_EQ(after[1], after[0]);
}

// A damaged file (one defect each) leaves no world: every query answers nothing.
TEST_F(AasWorldTest, RefusedFilesLeaveNothingToQuery) {
    std::vector<uint8_t> good = Nav(4);
    struct {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> damage;
    } cases[] = {
        {"node loop", [](auto &f) { MB_WriteInt(f, AB_GetLump(f, AASLUMP_NODES).offset + 12 + 4, 1); }},
        {"lump past the end", [](auto &f) { AB_SetLump(f, AASLUMP_NODES, AB_GetLump(f, AASLUMP_NODES).offset, (int)f.size()); }},
        {"settings count", [](auto &f) { AB_SetLump(f, AASLUMP_AREASETTINGS, AB_GetLump(f, AASLUMP_AREASETTINGS).offset, 28); }},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> aas = good;
        c.damage(aas);
        WriteNav("rooms", aas);
        std::string said = TH_Printed([&] { EXPECT_EQ(be->Export_BotLibLoadMap("rooms"), 7) << c.name; });
        EXPECT_EQ(Count(said, "Fatal: "), 1) << c.name << "\n" << said;
        EXPECT_FALSE(AAS_Loaded()) << c.name;
        Frame(1);
        EXPECT_FALSE(be->AAS_Initialized()) << c.name;
        vec3_t p = {-100, 0, 24}, q = {100, 0, 24};
        int areas[2] = {-1, -1};
        TH_Printed([&] {
            EXPECT_EQ(be->AAS_PointAreaNum(p), 0) << c.name;
            EXPECT_EQ(be->AAS_TraceAreas(p, q, areas, nullptr, 2), 0) << c.name;
            EXPECT_EQ(be->AAS_BBoxAreas(p, q, areas, 2), 0) << c.name;
            EXPECT_EQ(AAS_TraceClientBBox(p, q, PRESENCE_NORMAL, -1).fraction, 0) << c.name;
            botEntityUpdate_t s{};
            EXPECT_EQ(be->Export_BotLibUpdateEntity(1, &s), 3) << c.name;
        });
    }
}

// ---------------------------------------------------------------------------
// the dedicated program
// ---------------------------------------------------------------------------

TEST(AasWorldProgram, NativeModuleLoadsTheNavigationFile) {
    thTempDir_t install{}, home{};
    ASSERT_TRUE(TC_MakeServerInstall(&install, &home));
    MapBuilder mb = AB_TwoRoomsMap();
    AF_WriteBotMap(install.path, "navtest", mb,
                   "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"-128 0 24\"\n}\n");

    thProcess_t p;
    ASSERT_TRUE(AF_StartBotMapServer(&p, install.path, home.path, "navtest"));
    // the module's report comes after the library's first frame
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "yogame: bot map navtest result 0\n", 0, 20000)) << p.out << p.err;
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "AAS initialized.\n", 0, 20000)) << p.out;
    size_t loaded = p.out.find("loaded maps/navtest.aas\n");
    ASSERT_NE(loaded, std::string::npos) << p.out;
    EXPECT_NE(p.out.find("-------------------------------------\n", loaded), std::string::npos) << p.out;

    // a name that leaves "maps" is refused before any file is looked for
    size_t mark = p.out.size();
    TH_Send(&p, "set tg_botmap ../x\nmap navtest\n");
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "yogame: bot map ../x result 4\n", mark, 20000)) << p.out.substr(mark);
    std::string second = p.out.substr(mark);
    EXPECT_NE(second.find("AAS shutdown.\n"), std::string::npos) << second;
    EXPECT_NE(second.find("Fatal: can't open maps/../x.aas (bad map name)\n"), std::string::npos) << second;
    EXPECT_EQ(second.find("trying to load"), std::string::npos) << second;

    TC_QuitServer(&p);
    TH_RemoveTempDir(&install);
    TH_RemoveTempDir(&home);
}

// A cluster whose reachability-area count (16,777,218) sized a routing table
// the zone refused: a fatal error that ended the server. The file is
// refused at the load and the server plays on without navigation.
TEST(AasWorldProgram, ARefusedFileLeavesTheServerRunning) {
    thTempDir_t install{}, home{};
    ASSERT_TRUE(TC_MakeServerInstall(&install, &home));
    MapBuilder mb = AB_TwoRoomsMap();
    mb.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"-128 0 24\"\n}\n");
    std::vector<uint8_t> bsp = mb.Build();
    MB_WriteToGame(install.path, "navtest", bsp);
    AasBuilder ab(mb);
    ab.SetVersion(4);
    ab.SetCluster(1, 1);
    ab.SetCluster(2, 1);
    std::vector<uint8_t> aas = ab.Build(bsp);
    MB_WriteInt(aas, AB_GetLump(aas, AASLUMP_CLUSTERS).offset + 16 + 4, 16777218);
    AB_WriteToGame(install.path, "navtest", aas);

    thProcess_t p;
    ASSERT_TRUE(AF_StartBotMapServer(&p, install.path, home.path, "navtest"));
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "yogame: bot map navtest result 7\n", 0, 20000)) << p.out << p.err;
    EXPECT_NE(p.out.find("Fatal: aas file maps/navtest.aas has an index out of range (cluster areas)\n"), std::string::npos) << p.out;
    // frames go on; the server still runs its commands
    size_t mark = p.out.size();
    TH_Send(&p, "echo still here\n");
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "still here\n", mark, 20000)) << p.out.substr(mark);
    EXPECT_EQ(p.out.find("AAS initialized.\n"), std::string::npos) << p.out;

    TC_QuitServer(&p);
    TH_RemoveTempDir(&install);
    TH_RemoveTempDir(&home);
}
