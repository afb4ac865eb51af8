// aas_fixture.h -- navigation tests over builder maps: the library set up
// through the server's import table, the map's ".bsp" and its ".aas" from
// the navigation-file builder, and (AasBspTest) the map loaded into the
// collision model so that traces and contents reach the real world.
#pragma once

#include <functional>

#include "bots/bot_fixture.h"
#include "collision/cm_local.h"
#include "server/server_local.h"
#include "support/aas_builder.h"
#include "support/process.h"

// A floor under four rooms in a row along x: areas 1 to 4 (the region below
// the floor is solid).
class AasFileTest : public BotLibFixture {
   protected:
    MapBuilder mb;
    std::vector<uint8_t> bsp;

    void SetUp() override {
        BotLibFixture::SetUp();
        Setup();
        mb.AddBox({-256, -64, -16}, {256, 64, 0});
        mb.AddRegion({-256, -64, -16}, {256, 64, 0}, 0, 0);
        for (int x = -256; x < 256; x += 128) mb.AddRegion({(float)x, -64, 0}, {(float)x + 128, 64, 128}, 0, 0);
        bsp = mb.Build();
        be->Export_BotLibVarSet("sv_mapChecksum", std::to_string((int)Com_BlockChecksum(bsp.data(), (int)bsp.size())).c_str());
    }

    std::vector<uint8_t> Nav(int version, const std::function<void(AasBuilder &)> &configure = nullptr) {
        AasBuilder ab(mb);
        ab.SetVersion(version);
        if (configure) configure(ab);
        return ab.Build(bsp);
    }

    void WriteNav(const char *name, const std::vector<uint8_t> &aas) { AB_WriteToGame(home.path, name, aas); }

    // Loads maps/<name>.aas; the result, and what was printed in *printed.
    static int Load(const char *name, std::string *printed = nullptr) {
        int result = -1;
        std::string path = std::string("maps/") + name + ".aas";
        std::string said = TH_Printed([&] { result = AAS_LoadAASFile(path.c_str()); });
        if (printed) *printed = said;
        return result;
    }

    static int Count(const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
};

// The map entities and world services over the real collision model holding
// the builder's map.
class AasBspTest : public AasFileTest {
   protected:
    gentity_t ents[8];

    void SetUp() override {
        AasFileTest::SetUp();
        // a running server's world with no entities, for the traces
        memset(&sv, 0, sizeof(sv));
        memset(ents, 0, sizeof(ents));
        SV_LocateGameData(ents, 4, (int)sizeof(gentity_t), nullptr, 0);
        sv.state = SERVER_RUNNING;
    }
    void TearDown() override {
        CM_ClearMap();
        memset(&sv, 0, sizeof(sv));
        memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
        AasFileTest::TearDown();
    }

    // Entity n as the map's inline model at the origin: linked into the
    // server's world (so that the library's world traces meet it) and
    // reported to the library as a mover, which links it into its areas.
    void PlaceMover(int n, int model = 1, mbVec3 origin = {0, 0, 0}) {
        gentity_t *ent = &ents[n];
        if (ent->r.linked) SV_UnlinkEntity(ent);
        memset(ent, 0, sizeof(*ent));
        ent->s.number = n;
        ent->r.ownerNum = ENTITYNUM_NONE;
        ent->r.currentOrigin[0] = origin.x;
        ent->r.currentOrigin[1] = origin.y;
        ent->r.currentOrigin[2] = origin.z;
        thError_t e = TH_Catch([&] { SV_SetBrushModel(ent, ("*" + std::to_string(model)).c_str()); });
        ASSERT_FALSE(e.raised) << e.text;
        botEntityUpdate_t state{};
        state.type = ENTITYTYPE_MOVER;
        state.solid = SOLID_BSP;
        state.modelIndex = model;
        state.origin[0] = origin.x;
        state.origin[1] = origin.y;
        state.origin[2] = origin.z;
        ASSERT_EQ(be->Export_BotLibUpdateEntity(n, &state), 0);
    }

    // Runs library frames from `time` on, 0.05 apart, until the world is
    // initialised (a file without reachabilities computes them over several
    // frames), at most `frames` of them; what was printed.
    std::string FramesUntilInitialized(float time = 1, int frames = 10000) {
        return TH_Printed([&] {
            for (int i = 0; i < frames && !AAS_Initialized(); i++) ASSERT_EQ(be->Export_BotLibStartFrame(time + i * 0.05f), 0);
        });
    }

    // Rebuilds the map (mb, which a test may describe anew first) with this
    // entity text, loads it into the collision model and the navigation file
    // beside it through the map load slot.
    void LoadWorld(const std::string &entities, std::string *printed = nullptr,
                   const std::function<void(AasBuilder &)> &configure = nullptr) {
        mb.SetEntities(entities);
        bsp = mb.Build();
        int checksum = 0;
        thError_t e = TH_Catch([&] { CM_LoadMapFromMemory("maps/rooms.bsp", bsp.data(), (int)bsp.size(), qfalse, &checksum); });
        ASSERT_FALSE(e.raised) << e.text;
        SV_ClearWorld();
        be->Export_BotLibVarSet("sv_mapChecksum", std::to_string(checksum).c_str());
        WriteNav("rooms", Nav(5, configure));
        int result = -1;
        std::string said = TH_Printed([&] { result = be->Export_BotLibLoadMap("rooms"); });
        if (printed) *printed = said;
        ASSERT_EQ(result, 0) << said;
    }
};

// The three rooms of AB_ThreeRoomsMap (support/aas_builder.h) in mb.
inline void AF_ThreeRooms(MapBuilder &mb, bool sideRoom = false) { mb = AB_ThreeRoomsMap(sideRoom); }

// For the dedicated program: the map (with this entity text) and its
// navigation file without reachabilities in an install's game folder.
inline void AF_WriteBotMap(const char *install, const char *name, MapBuilder &mb, const std::string &entities) {
    mb.SetEntities(entities);
    std::vector<uint8_t> bsp = mb.Build();
    MB_WriteToGame(install, name, bsp);
    AB_WriteToGame(install, name, AasBuilder(mb).Build(bsp));
}

// Starts the dedicated program on the map with the native test game, which
// sets the bot library up and loads the map's navigation data ("tg_botmap").
inline bool AF_StartBotMapServer(thProcess_t *p, const char *install, const char *home, const char *map) {
    return TH_Start(p, TH_ProgramPath("orvanetamgv_ded"),
                    {"+set", "net_enabled", "0", "+set", "fs_basepath", install, "+set", "fs_homepath", home, "+set", "vm_game", "0",
                     "+set", "tg_botmap", map, "+map", map},
                    true);
}

// A floor (area 1, x -256..-64, z 0), a jump pad (area 2, x -64..64, z
// 0..64, a jump-pad area once AF_PadContents marks it) with the air above it
// (area 3), and a ledge (area 4, x 64..256, floor at z 64), all up to z 512;
// the trigger_push is model 1 (x, y -32..32, z 0..16), aimed by
// AF_PadEntities at a target_position at `target`.
inline MapBuilder AF_PadMap() {
    MapBuilder map;
    map.AddBox({-256, -64, -16}, {64, 64, 0});
    map.AddBox({64, -64, -16}, {256, 64, 64});
    map.AddRegion({-256, -64, -16}, {-64, 64, 0}, 0, 0);
    map.AddRegion({-256, -64, 0}, {-64, 64, 512}, 0, 0);
    map.AddRegion({-64, -64, -16}, {64, 64, 0}, 0, 0);
    map.AddRegion({-64, -64, 0}, {64, 64, 64}, 0, 0);
    map.AddRegion({-64, -64, 64}, {64, 64, 512}, 0, 0);
    map.AddRegion({64, -64, -16}, {256, 64, 64}, 0, 0);
    map.AddRegion({64, -64, 64}, {256, 64, 512}, 0, 0);
    int model = map.AddModel();
    map.AddBox({-32, -32, 0}, {32, 32, 16}, 0, model);
    return map;
}
inline std::string AF_PadEntities(const char *target, const std::string &more = "") {
    return std::string(
               "{\n\"classname\" \"worldspawn\"\n}\n"
               "{\n\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"aim\"\n}\n"
               "{\n\"classname\" \"target_position\"\n\"targetname\" \"aim\"\n\"origin\" \"") +
           target + "\"\n}\n" + more;
}
inline void AF_PadContents(AasBuilder &ab) { ab.SetContents(3, AREACONTENTS_JUMPPAD); }

// Two floors (areas 1 and 3, x -256..0 at z 0 and gap..256+gap at z
// -lower) with a pit between them (area 2) whose floor lies `depth` below
// the first.
inline MapBuilder AF_GapMap(float gap, float depth, float lower) {
    MapBuilder map;
    const float far = 256 + gap, bottom = -16 - depth;
    map.AddBox({-256, -64, bottom}, {0, 64, 0});
    map.AddBox({0, -64, bottom}, {gap, 64, -depth});
    map.AddBox({gap, -64, bottom}, {far, 64, -lower});
    map.AddRegion({-256, -64, bottom}, {0, 64, 0}, 0, 0);
    map.AddRegion({-256, -64, 0}, {0, 64, 128}, 0, 0);
    map.AddRegion({0, -64, bottom}, {gap, 64, -depth}, 0, 0);
    map.AddRegion({0, -64, -depth}, {gap, 64, 128}, 0, 0);
    map.AddRegion({gap, -64, bottom}, {far, 64, -lower}, 0, 0);
    map.AddRegion({gap, -64, -lower}, {far, 64, 128}, 0, 0);
    return map;
}

// Floors x -256..-100 (area 1) and 100..256 (area 3) at z 0 with a pit
// between (area 2, floor at -200); platform model 1 (x -32..32, y -32..32,
// z -16..0), which AF_BobbingEntities makes bob by 100 with the spawnflags.
inline MapBuilder AF_BobbingMap() {
    MapBuilder map;
    map.AddBox({-256, -64, -216}, {-100, 64, 0});
    map.AddBox({-100, -64, -216}, {100, 64, -200});
    map.AddBox({100, -64, -216}, {256, 64, 0});
    map.AddRegion({-256, -64, -216}, {-100, 64, 0}, 0, 0);
    map.AddRegion({-256, -64, 0}, {-100, 64, 256}, 0, 0);
    map.AddRegion({-100, -64, -216}, {100, 64, -200}, 0, 0);
    map.AddRegion({-100, -64, -200}, {100, 64, 256}, 0, 0);
    map.AddRegion({100, -64, -216}, {256, 64, 0}, 0, 0);
    map.AddRegion({100, -64, 0}, {256, 64, 256}, 0, 0);
    int model = map.AddModel();
    map.AddBox({-32, -32, -16}, {32, 32, 0}, 0, model);
    return map;
}
inline std::string AF_BobbingEntities(int spawnflags) {
    return "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_bobbing\"\n\"model\" \"*1\"\n\"height\" \"100\"\n"
           "\"spawnflags\" \"" +
           std::to_string(spawnflags) + "\"\n}\n";
}

// A shaft (area 1, x and y -32..32, up to z 256) beside a ledge (area 2, x
// 32..256, floor at z 128); model 1 is a platform in the shaft from z
// `bottom` up to the ledge's height.
inline MapBuilder AF_ShaftMap(float bottom) {
    MapBuilder map;
    map.AddBox({-32, -32, -16}, {32, 32, 0});
    map.AddBox({32, -32, -16}, {256, 32, 128});
    map.AddRegion({-32, -32, -16}, {32, 32, 0}, 0, 0);
    map.AddRegion({-32, -32, 0}, {32, 32, 256}, 0, 0);
    map.AddRegion({32, -32, -16}, {256, 32, 128}, 0, 0);
    map.AddRegion({32, -32, 128}, {256, 32, 256}, 0, 0);
    int model = map.AddModel();
    map.AddBox({-32, -32, bottom}, {32, 32, 128}, 0, model);
    return map;
}

// Two stacked areas (1 below, 2 above, x -64..0, up to z 128) beside a
// block; their +x walls (wall 1) are the ones a test makes ladders.
inline MapBuilder AF_LadderMap() {
    MapBuilder map;
    map.AddBox({-64, -32, -16}, {0, 32, 0});
    map.AddBox({0, -32, -16}, {64, 32, 128});
    map.AddRegion({-64, -32, -16}, {0, 32, 0}, 0, 0);
    map.AddRegion({-64, -32, 0}, {0, 32, 64}, 0, 0);
    map.AddRegion({-64, -32, 64}, {0, 32, 128}, 0, 0);
    map.AddRegion({0, -32, -16}, {64, 32, 128}, 0, 0);
    return map;
}

// A row of areas for clustering and routing tests: region 0 cut into n areas
// of `width` units along x (area a spans x width * (a - 1) .. width * a, 128
// high), not grounded, so that clustering finds no portal candidates in it;
// the reachabilities are the builder's records (after the empty record 0).
// A test may mark areas (forced
// portals, contents) in the loaded world before InitRouting.
class AasRowTest : public AasBspTest {
   protected:
    float width = 64;
    float reachZ = 0;  // height of the walks' start and end points

    // A walk between neighbouring areas, starting and ending on their common wall.
    AasBuilder::Reach Walk(int from, int to, int time = 10, int type = TRAVEL_WALK) const {
        AasBuilder::Reach r;
        r.fromSlice = from - 1;
        r.toSlice = to - 1;
        r.travelType = type;
        r.travelTime = time;
        float x = width * (from > to ? from - 1 : from);
        r.start = r.end = {x, 0, reachZ};
        return r;
    }
    // Walks both ways between each neighbour pair of first .. last.
    std::vector<AasBuilder::Reach> Chain(int first, int last, int time = 10) const {
        std::vector<AasBuilder::Reach> list;
        for (int a = first; a < last; a++) {
            list.push_back(Walk(a, a + 1, time));
            list.push_back(Walk(a + 1, a, time));
        }
        return list;
    }
    // more: further content of the map (boxes the navigation file ignores).
    // With floor, the row stands on a solid floor (region 0, z -16..0) and
    // is region 1; entities is the map's entity text.
    void LoadRow(int n, const std::vector<AasBuilder::Reach> &reaches, const std::function<void(MapBuilder &)> &more = nullptr,
                 bool floor = false, const std::string &entities = "") {
        mb = MapBuilder();
        if (floor) {
            mb.AddBox({0, -32, -16}, {width * n, 32, 0});
            mb.AddRegion({0, -32, -16}, {width * n, 32, 0}, 0, 0);
        }
        int row = mb.AddRegion({0, -32, 0}, {width * n, 32, 128}, 0, 0);
        if (more) more(mb);
        LoadWorld(entities, nullptr, [&](AasBuilder &ab) {
            ab.SetSlices(row, 0, n);
            ab.SetAreaFlags(row, 0);
            ab.ReserveReachabilityZero();
            for (AasBuilder::Reach r : reaches) {
                r.fromRegion = r.toRegion = row;  // the walks count slices of the row
                ab.AddReachability(r);
            }
        });
        ASSERT_EQ(aasworld.numAreas, n + 1);
    }
    // What the frame step does once the reachabilities are complete:
    // clusters, routing, and the world marked ready.
    static void InitRouting() {
        TH_Printed([] {
            AAS_InitClustering();
            AAS_InitRouting();
            aasworld.initialized = 1;
        });
    }
    // Two clusters (areas 1-2 and 4-5) joined by the forced portal 3, and an
    // island 6-7 that nothing reaches; routed.
    void TwoClusters() {
        std::vector<AasBuilder::Reach> reach = Chain(1, 5);
        for (const AasBuilder::Reach &r : Chain(6, 7)) reach.push_back(r);
        LoadRow(7, reach);
        aasworld.areaSettings[3].contents = AREACONTENTS_CLUSTERPORTAL;
        InitRouting();
        ASSERT_EQ(aasworld.numClusters, 4);
        ASSERT_EQ(aasworld.areaSettings[3].cluster, -1);
    }
};

// Reachability generators on purpose-made maps: LoadMap loads one, SetupStore
// gives the store of one computation by hand.
class AasReachStoreTest : public AasBspTest {
   protected:
    void LoadMap(const MapBuilder &map, const std::string &entities = "{\n\"classname\" \"worldspawn\"\n}\n",
                 const std::function<void(AasBuilder &)> &configure = nullptr) {
        mb = map;
        LoadWorld(entities, nullptr, configure);
    }
    void TearDown() override {
        AAS_AbortReachability();
        AasBspTest::TearDown();
    }
    // The store of one computation: the heap and empty per-area lists (in
    // place of those the map load's computation set up).
    void SetupStore() {
        if (areareachability) FreeMemory(areareachability);
        AAS_ShutDownReachabilityHeap();
        AAS_SetupReachabilityHeap();
        areareachability = (aasReachLink_t **)GetClearedMemory(aasworld.numAreas * sizeof(aasReachLink_t *));
    }
};
