// fuzz_bot_entities.cpp -- entity updates, frame starts, area queries and
// movement predictions as a game module could make them, over a builder map with its navigation
// file in the collision model, from setup to shutdown. Every call answers
// with its result code; the link heap gets every link back once all
// entities are unlinked, and the shutdown every zone block.
//
// Input: a list of operations, each one byte (its kind) and its arguments.
#include "bots/bots_local.h"
#include "collision/cm_local.h"
#include "fuzz/fuzz.h"
#include "server/server_local.h"
#include "support/aas_builder.h"

static thTempDir_t fz_dir;
static botlibExport_t *fz_be;
static gentity_t fz_ents[MAX_GENTITIES];
static std::vector<uint8_t> fz_bsp;

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir);
    FZ_WriteBotFiles(&fz_dir);  // setup needs the weapon configuration
    MapBuilder mb = AB_TunnelMap();
    fz_bsp = mb.Build();
    AB_WriteToGame(fz_dir.path, "fuzz", AasBuilder(mb).Build(fz_bsp));
    // the server's world: entity 1 is the inline model, solid
    memset(&sv, 0, sizeof(sv));
    SV_LocateGameData(fz_ents, MAX_GENTITIES, (int)sizeof(gentity_t), nullptr, 0);
    sv.state = SERVER_RUNNING;
    fz_ents[1].s.number = 1;
    fz_ents[1].s.modelindex = 1;
    fz_ents[1].r.bmodel = qtrue;
    fz_ents[1].r.contents = CONTENTS_SOLID;
    botlibImport_t import;
    SV_BotFillImport(&import);
    fz_be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
    if (!fz_be) abort();
}

static void FZ_Point(fzReader_t *r, vec3_t p) {
    for (int i = 0; i < 3; i++) p[i] = r->Float();
}

// A point inside the map most of the time, anywhere (infinities and NaNs
// too) when the byte says so.
static void FZ_MapPoint(fzReader_t *r, vec3_t p) {
    if (r->Byte() & 0x80) {
        FZ_Point(r, p);
        return;
    }
    p[0] = (float)((int)r->Byte() * 2 - 256);
    p[1] = (float)((int)r->Byte() / 2 - 64);
    p[2] = (float)((int)r->Byte() / 2 - 8);
}

static void FZ_Run(fzReader_t *r) {
    int checksum = 0;
    CM_LoadMapFromMemory("maps/fuzz.bsp", fz_bsp.data(), (int)fz_bsp.size(), qfalse, &checksum);
    SV_ClearWorld();
    LibVarSet("sv_mapChecksum", va("%d", checksum));
    if (fz_be->Export_BotLibSetup() != 0 || fz_be->Export_BotLibLoadMap("fuzz") != 0) abort();
    float time = 0;
    for (int ops = 0; r->More() && ops < 256; ops++) {
        int op = r->Byte() % 9;
        if (op == 0 || op == 1) {
            // an update: any entity number, any state (inline models only those the map has)
            int ent = (int)(r->Short() % 1100) - 8;
            botEntityUpdate_t state;
            memset(&state, 0, sizeof(state));
            state.type = r->Byte() % 8;
            state.solid = r->Byte() % 4;
            state.modelIndex = r->Byte() % 2;
            FZ_MapPoint(r, state.origin);
            FZ_Point(r, state.angles);
            for (int i = 0; i < 3; i++) {
                state.mins[i] = -(float)(r->Byte() % 64);
                state.maxs[i] = (float)(r->Byte() % 64);
            }
            int result = fz_be->Export_BotLibUpdateEntity(ent, op == 0 ? &state : nullptr);
            if (result != 0 && result != BOTLIBERR_INVALID_ENTITY) abort();
        } else if (op == 2) {
            time += (float)(r->Byte() % 10) * 0.05f;
            if (fz_be->Export_BotLibStartFrame(time) != 0) abort();
        } else if (op == 3) {
            vec3_t start, end;
            FZ_MapPoint(r, start);
            FZ_MapPoint(r, end);
            int presence = r->Byte() & 1 ? PRESENCE_NORMAL : PRESENCE_CROUCH;
            aasTrace_t trace = AAS_TraceClientBBox(start, end, presence, (int)(r->Byte() % 4) - 1);
            if (trace.area < 0 || trace.area >= aasworld.numAreas) abort();
            (void)AAS_TraceEndFace(&trace);
        } else if (op == 4) {
            vec3_t start, end, points[8];
            FZ_MapPoint(r, start);
            FZ_MapPoint(r, end);
            int areas[8], max = r->Byte() % 9;
            int n = fz_be->AAS_TraceAreas(start, end, areas, points, max);
            if (n < 0 || n > max) abort();
        } else if (op == 5) {
            vec3_t mins, maxs;
            FZ_MapPoint(r, mins);
            FZ_MapPoint(r, maxs);
            int areas[8], max = r->Byte() % 9, before = aasworld.numaaslinks;
            int n = fz_be->AAS_BBoxAreas(mins, maxs, areas, max);
            if (n < 0 || n > max || aasworld.numaaslinks != before) abort();
        } else if (op == 6) {
            vec3_t p;
            FZ_MapPoint(r, p);
            int area = fz_be->AAS_PointAreaNum(p);
            aasAreaInfo_t info;
            (void)fz_be->AAS_AreaInfo(area, &info);
            (void)AAS_AreaGroundFace(area, p);
            (void)fz_be->AAS_PointReachabilityAreaIndex(p);
        } else if (op == 8) {
            // a movement prediction, with or without a box to hit
            vec3_t origin, velocity, cmd, mins = {-8, -8, -8}, maxs = {8, 8, 8};
            FZ_MapPoint(r, origin);
            FZ_Point(r, velocity);
            FZ_Point(r, cmd);
            int frames = r->Byte() % 40, cmdframes = r->Byte() % 40, stop = r->Short() & 0x1fff, area = r->Byte() % 4;
            float frametime = (float)(r->Byte() % 5) * 0.05f;
            aasClientMove_t move;
            int presence = r->Byte() & 1 ? PRESENCE_NORMAL : PRESENCE_CROUCH;
            if (r->Byte() & 1)
                (void)AAS_ClientMovementHitBBox(&move, -1, origin, presence, r->Byte() & 1, velocity, cmd, cmdframes, frames, frametime, mins,
                                                maxs, 0);
            else
                (void)fz_be->AAS_PredictClientMovement(&move, -1, origin, presence, r->Byte() & 1, velocity, cmd, cmdframes, frames,
                                                       frametime, stop, area, 0);
            if (move.endArea < 0 || move.endArea >= aasworld.numAreas) abort();
        } else {
            int ent = (int)(r->Short() % 1100) - 8;
            aasEntityInfo_t info;
            vec3_t origin;
            fz_be->AAS_EntityInfo(ent, &info);
            (void)AAS_NextEntity(ent);
            AAS_EntityOrigin(ent, origin);
            (void)AAS_NearestEntity(origin, r->Byte() % 2);
            if (ent >= 0 && ent < aasworld.maxEntities) (void)AAS_BestReachableEntityArea(ent);
        }
    }
    // every link goes back to the heap
    for (int ent = 0; ent < aasworld.maxEntities; ent++) fz_be->Export_BotLibUpdateEntity(ent, nullptr);
    if (aasworld.numaaslinks != aasworld.linkHeapSize) abort();
    fz_be->Export_BotLibShutdown();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8192) return 0;
    fzReader_t r{data, size};
    int before = Z_AvailableMemory();
    FZ_NoError("bot entities", [&] { FZ_Run(&r); });
    if (Z_AvailableMemory() != before) abort();  // the shutdown gave every zone block back
    CM_ClearMap();
    Hunk_ClearToMark();
    return 0;
}

void FZ_WriteSeeds(void) {
    // two updates of a box and the model, frames, traces and queries
    const uint8_t seed[] = {2, 1, 0, 2, 2, 0, 0, 64, 128, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8,
                            0, 1, 0, 5, 3, 1, 0, 10, 128, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0,
                            2, 3, 3, 0, 40, 128, 48, 0, 200, 128, 48, 1, 1, 4, 0, 40, 128, 48, 0, 200, 128, 48, 8,
                            5, 0, 100, 100, 20, 0, 160, 140, 80, 8, 6, 0, 60, 128, 30, 7, 1, 0, 1, 2, 2, 0, 2, 0};
    FZ_Seed("mixed", seed, sizeof(seed));
}
