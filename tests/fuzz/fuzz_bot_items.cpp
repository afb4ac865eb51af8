// fuzz_bot_items.cpp -- any text as the item configuration (read through the
// real file system into a capacity the input chooses), any entity text for a
// builder map (a row of three areas on a floor with walks between them)
// loaded through the library's map load, then live item entities, frames,
// lookups, goal names, goal states and item choices as a game module could
// make them. A damaged file must fail its load; nothing is read or written
// past the item and level item tables or a caller's buffer, and every zone
// block comes back.
//
// Input: one byte for max_iteminfo (0..15), one for max_levelitems (0..31),
// the items file up to a zero byte, the entity text up to a zero byte, then
// operations (a kind byte and its arguments).
#include "bots/bots_local.h"
#include "collision/cm_local.h"
#include "fuzz/fuzz.h"
#include "server/server_local.h"
#include "support/aas_builder.h"
#include "support/bot_files.h"

static thTempDir_t fz_dir;
static botlibExport_t *fz_be;
static gentity_t fz_ents[MAX_GENTITIES];
static MapBuilder fz_mb;
static int fz_checksum;
static const char *const fz_names[] = {"Health", "armor", "LAUNCHER", "Rockets", "Roam", "", "West"};

// The row: three 128-unit areas (x 0..384) on a floor, walks both ways.
static void FZ_RowMap(MapBuilder &mb) {
    mb.AddBox({0, -32, -16}, {384, 32, 0});
    mb.AddRegion({0, -32, -16}, {384, 32, 0}, 0, 0);
    mb.AddRegion({0, -32, 0}, {384, 32, 128}, 0, 0);
}

static void FZ_LoadMap(const std::string &entities) {
    fz_mb.SetEntities(entities);
    std::vector<uint8_t> bsp = fz_mb.Build();
    int checksum = 0;
    CM_LoadMapFromMemory("maps/fuzz.bsp", bsp.data(), (int)bsp.size(), qfalse, &checksum);
    SV_ClearWorld();
    LibVarSet("sv_mapChecksum", va("%d", fz_checksum));  // the geometry the navigation file was made for
    if (fz_be->Export_BotLibLoadMap("fuzz") != 0) abort();
    TH_Printed([] {
        AAS_InitClustering();
        AAS_InitRouting();
    });
    aasworld.initialized = 1;
}

// What one input built goes back: level items, the entities' links,
// routing, the map's entity list.
static void FZ_Cleanup(void) {
    BotFreeLevelItems();
    AAS_DumpBSPData();
    for (int ent = 0; ent < aasworld.maxEntities; ent++) fz_be->Export_BotLibUpdateEntity(ent, nullptr);
    AAS_FreeRoutingCaches();
    AAS_ShutdownAlternativeRouting();
}

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir);
    FZ_WriteBotFiles(&fz_dir);
    FZ_RowMap(fz_mb);
    std::vector<uint8_t> bsp = fz_mb.Build();
    fz_checksum = (int)Com_BlockChecksum(bsp.data(), (int)bsp.size());
    AasBuilder ab(fz_mb);
    ab.SetSlices(1, 0, 3);
    ab.ReserveReachabilityZero();
    for (int a = 0; a < 2; a++) {
        mbVec3 wall = {128.0f * (a + 1), 0, 24};
        ab.AddReachability({.fromRegion = 1, .toRegion = 1, .fromSlice = a, .toSlice = a + 1, .start = wall, .end = wall});
        ab.AddReachability({.fromRegion = 1, .toRegion = 1, .fromSlice = a + 1, .toSlice = a, .start = wall, .end = wall});
    }
    AB_WriteToGame(fz_dir.path, "fuzz", ab.Build(bsp));
    memset(&sv, 0, sizeof(sv));
    SV_LocateGameData(fz_ents, MAX_GENTITIES, (int)sizeof(gentity_t), nullptr, 0);
    sv.state = SERVER_RUNNING;
    botlibImport_t import;
    SV_BotFillImport(&import);
    fz_be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
    if (!fz_be || fz_be->Export_BotLibSetup() != 0) abort();
    if (!ReadWeightConfig(BF_ITEM_WEIGHTS)) abort();  // cached once for every input
    // the variables the map load reads from its first item on
    LibVarSet("bot_visualizejumppads", "0");
    TH_Printed([] {
        FZ_LoadMap("");  // the blocks the first map load keeps
        FZ_Cleanup();
    });
    // each input builds its level data in an empty hunk
    Hunk_ClearToMark();
    // the configurations live in the zone; each input loads its own
    if (itemconfig) FreeMemory(itemconfig);
    if (weaponconfig) FreeMemory(weaponconfig);
    itemconfig = nullptr;
    weaponconfig = nullptr;
}

static void FZ_Point(fzReader_t *r, vec3_t p) {
    if (r->Byte() & 0x80) {
        for (int i = 0; i < 3; i++) p[i] = r->Float();
        return;
    }
    p[0] = (float)((int)r->Byte() * 2 - 64);
    p[1] = (float)((int)r->Byte() / 2 - 64);
    p[2] = (float)((int)r->Byte() / 2 - 8);
}

static void FZ_Goal(fzReader_t *r, botGoal_t *goal) {
    memset(goal, 0, sizeof(*goal));
    FZ_Point(r, goal->origin);
    goal->areaNum = r->Byte() % 5 - 1;
    for (int i = 0; i < 3; i++) {
        goal->mins[i] = -(float)(r->Byte() % 32);
        goal->maxs[i] = (float)(r->Byte() % 32);
    }
    goal->entityNum = (int)(r->Short() % 1100) - 8;
    goal->number = r->Byte() % 40 - 2;
    goal->flags = r->Byte() % 8;
}

static void FZ_Run(fzReader_t *r) {
    int states[4] = {};
    int *inventory = (int *)calloc(BOTLIB_INVENTORY_SIZE, sizeof(int));
    float time = 1;
    for (int ops = 0; r->More() && ops < 256; ops++) {
        int op = r->Byte() % 12;
        if (op == 0) {
            // an entity update: items mostly, of any model the file may name
            int ent = (int)(r->Short() % 1100) - 8;
            botEntityUpdate_t state;
            memset(&state, 0, sizeof(state));
            state.type = r->Byte() % 4;
            state.modelIndex = r->Byte() % 8;
            FZ_Point(r, state.origin);
            int result = fz_be->Export_BotLibUpdateEntity(ent, (r->Byte() & 7) ? &state : nullptr);
            if (result != 0 && result != BOTLIBERR_INVALID_ENTITY) abort();
        } else if (op == 1) {
            time += (float)(r->Byte() % 64) * 0.5f;
            if (fz_be->Export_BotLibStartFrame(time) != 0) abort();
        } else if (op == 2) {
            fz_be->BotUpdateEntityItems();
        } else if (op == 3) {
            botGoal_t goal;
            int start = (int)(r->Byte() % 48) - 2;
            int n = fz_be->BotGetLevelItemGoal(start, fz_names[r->Byte() % 7], &goal);
            if (n != -1 && !BotLevelItemWithNumber(n)) abort();
            fz_be->BotGetMapLocationGoal(fz_names[r->Byte() % 7], &goal);
            fz_be->BotGetNextCampSpotGoal((int)(r->Byte() % 8) - 2, &goal);
        } else if (op == 4) {
            // a name into a buffer of any size: nothing past it, nothing at all below 1
            int size = (int)(r->Byte() % 40) - 2;
            char *buf = (char *)malloc(42);
            memset(buf, 0x5a, 42);
            fz_be->BotGoalName((int)(r->Byte() % 48) - 2, buf + 1, size);
            if (buf[0] != 0x5a || buf[41] != 0x5a) abort();
            for (int i = (size > 0 ? size : 0) + 1; i < 42; i++)
                if (buf[i] != 0x5a) abort();
            free(buf);
        } else if (op == 5) {
            int i = r->Byte() % 4;
            if (states[i]) {
                fz_be->BotFreeGoalState(states[i]);
                states[i] = 0;
            } else {
                states[i] = fz_be->BotAllocGoalState(i);
                if (r->Byte() & 1) fz_be->BotLoadItemWeights(states[i], BF_ITEM_WEIGHTS);
            }
        } else if (op == 6 || op == 7) {
            int gs = states[r->Byte() % 4];
            vec3_t origin;
            FZ_Point(r, origin);
            for (int i = 0; i < 4; i++) inventory[r->Byte() % 32] = (int)(r->Short() % 300) - 20;
            if (op == 6) {
                fz_be->BotChooseLTGItem(gs, origin, inventory, TFL_DEFAULT);
            } else {
                botGoal_t ltg;
                FZ_Goal(r, &ltg);
                fz_be->BotChooseNBGItem(gs, origin, inventory, TFL_DEFAULT, (r->Byte() & 1) ? &ltg : nullptr, (float)r->Short());
            }
        } else if (op == 8) {
            int gs = states[r->Byte() % 4];
            int number = r->Byte() % 48 - 2;
            fz_be->BotSetAvoidGoalTime(gs, number, (float)((int)r->Byte() - 128) / 4);
            (void)fz_be->BotAvoidGoalTime(gs, number);
            if (r->Byte() & 1) fz_be->BotRemoveFromAvoidGoals(gs, number);
        } else if (op == 9) {
            int gs = states[r->Byte() % 4];
            botGoal_t goal;
            FZ_Goal(r, &goal);
            switch (r->Byte() % 5) {
                case 0: fz_be->BotPushGoal(gs, &goal); break;
                case 1: fz_be->BotPopGoal(gs); break;
                case 2: fz_be->BotGetSecondGoal(gs, &goal); break;
                case 3: fz_be->BotResetGoalState(gs); break;
                default: fz_be->BotGetTopGoal(gs, &goal); break;
            }
        } else if (op == 10) {
            botGoal_t goal;
            FZ_Goal(r, &goal);
            vec3_t origin, angles = {0, 0, 0};
            FZ_Point(r, origin);
            (void)fz_be->BotTouchingGoal(origin, &goal);
            (void)fz_be->BotItemGoalInVisButNotVisible((int)(r->Byte() % 8) - 1, origin, angles, &goal);
        } else {
            fz_be->BotInitLevelItems();
        }
    }
    free(inventory);
    for (int gs : states)
        if (gs) fz_be->BotFreeGoalState(gs);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 16384) return 0;
    fzReader_t r{data, size, 2};
    const uint8_t *text;
    size_t n = 0;
    while (r.pos + n < size && data[r.pos + n]) n++;
    r.Take(n, &text);
    std::string items((const char *)text, n);
    r.Byte();
    n = 0;
    while (r.pos + n < size && data[r.pos + n]) n++;
    r.Take(n, &text);
    std::string entities((const char *)text, n);
    r.Byte();

    LibVarSet("max_iteminfo", va("%d", data[0] % 16));
    LibVarSet("max_levelitems", va("%d", data[1] % 32));
    TH_WriteFile(fz_dir.path, BASEGAME "/botfiles/fuzz_items.c", items.data(), items.size());
    int before = Z_AvailableMemory();
    FZ_NoError("bot items", [&] {
        TH_Printed([&] {
            itemconfig = LoadItemConfig("fuzz_items.c");
            FZ_LoadMap(entities);
            FZ_Run(&r);
            FZ_Cleanup();
        });
    });
    if (itemconfig) FreeMemory(itemconfig);
    itemconfig = nullptr;
    Hunk_ClearToMark();
    CM_ClearMap();
    FZ_ExpectZoneBack(before, "the level items");
    return 0;
}

void FZ_WriteSeeds(void) {
    std::string shared;
    for (const pk3Member_t &f : BF_BotFiles())
        if (f.name == "botfiles/items.c") shared = f.data;
    const std::string entities =
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"item_health\"\n\"origin\" \"64 0 40\"\n}\n"
        "{\n\"classname\" \"item_armor\"\n\"origin\" \"192 0 40\"\n\"notfree\" \"1\"\n}\n"
        "{\n\"classname\" \"weapon_launcher\"\n\"origin\" \"320 0 60\"\n\"spawnflags\" \"1\"\n}\n"
        "{\n\"classname\" \"item_botroam\"\n\"origin\" \"300 0 40\"\n\"weight\" \"4\"\n}\n"
        "{\n\"classname\" \"target_location\"\n\"origin\" \"64 0 64\"\n\"message\" \"West\"\n}\n"
        "{\n\"classname\" \"info_camp\"\n\"origin\" \"192 0 64\"\n}\n";
    // ops: two reports of a health entity, a frame, updates, lookups, names,
    // a state with weights, choices, avoid times, the stack, goal tests
    const uint8_t ops[] = {0, 20, 0, 2, 1, 32, 128, 64, 1, 1, 2,  0, 20, 0, 2, 1, 32, 128, 64, 1, 2, 3, 0, 0, 0, 1, 4, 10, 1,
                           5, 0, 1, 6, 0, 0, 60, 128, 64, 1, 20, 0, 7, 0, 0, 60, 128, 64, 1, 20, 0, 0, 150, 128, 64, 2, 8, 8,
                           8, 8, 8, 8, 0, 0, 4, 1, 0, 255, 8, 0, 3, 100, 1, 9, 0, 0, 1, 2, 3, 4, 5, 6, 7, 9, 0, 0, 10, 0,
                           0, 4, 4, 4, 4, 4, 4, 4, 10, 0, 20, 0, 1, 60, 128, 64, 1, 11};
    std::string seed = std::string("\x08\x10", 2) + shared + '\0' + entities + '\0' + std::string((const char *)ops, sizeof(ops));
    FZ_Seed("shared", seed);
    FZ_Seed("empty", std::string("\x02\x01", 2) + "iteminfo \"item_health\" { name \"H\" modelindex 1 }\n" + '\0' + entities + '\0');
}
