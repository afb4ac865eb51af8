// fuzz_map.cpp -- world maps: loading any file as a map, then the queries
// and traces a server and the game module make of it: leaves, clusters,
// visibility and areas, point contents, box, point and capsule traces
// through the world and each inline model, placed and turned, and through
// the temporary box.
//
// Input: the map file's bytes. Query points come from the models' bounds and
// a generator seeded by the file's checksum, so they follow what was loaded.
#include <cmath>

#include "collision/cm_local.h"
#include "fuzz/fuzz.h"
#include "support/map_builder.h"

#define FZ_MASK_ALL (-1)

void FZ_Init(void) { FZ_StartCore(true); }

struct fzPoints_t {
    uint32_t state;
    vec3_t mins, maxs;  // the world's bounds, grown a little

    float Next() {
        state = state * 1664525u + 1013904223u;
        return (float)(state >> 8) / (float)(1 << 24);
    }
    void Point(vec3_t p) {
        for (int i = 0; i < 3; i++) p[i] = mins[i] + (maxs[i] - mins[i]) * Next();
    }
};

static void FZ_Queries(fzPoints_t *gen) {
    volatile unsigned sum = 0;
    vec3_t p, q, mins = {-15, -15, -24}, maxs = {15, 15, 32}, angles, origin;
    for (int i = 0; i < 16; i++) {
        gen->Point(p);
        gen->Point(q);
        int leaf = CM_PointLeafnum(p);
        int cluster = CM_LeafCluster(leaf);
        int area = CM_LeafArea(leaf);
        const byte *pvs = CM_ClusterPVS(cluster);
        sum = sum + (pvs ? pvs[0] : 0) + CM_PointContents(p, 0);
        if (area >= 0 && area < cm.numAreas) {
            byte bits[MAX_MAP_AREA_BYTES] = {};
            CM_WriteAreaBits(bits, area);
            int other = CM_LeafArea(CM_PointLeafnum(q));
            if (other >= 0 && other < cm.numAreas && other != area) {
                CM_AdjustAreaPortalState(area, other, qtrue);
                sum = sum + CM_AreasConnected(area, other);
                CM_AdjustAreaPortalState(area, other, qfalse);
            }
        }
        int leafs[64], last;
        VectorAdd(p, mins, q);
        vec3_t top;
        VectorAdd(p, maxs, top);
        sum = sum + CM_BoxLeafnums(q, top, leafs, 64, &last);
    }

    traceResult_t tr;
    for (int i = 0; i < 8; i++) {
        gen->Point(p);
        gen->Point(q);
        for (int capsule = 0; capsule < 2; capsule++) {
            CM_BoxTrace(&tr, p, q, nullptr, nullptr, 0, FZ_MASK_ALL, capsule);
            CM_BoxTrace(&tr, p, q, mins, maxs, 0, FZ_MASK_ALL, capsule);
            CM_BoxTrace(&tr, p, p, mins, maxs, 0, FZ_MASK_ALL, capsule);  // position test
        }
    }

    // each inline model placed and turned, and the temporary box
    for (int m = 1; m < CM_NumInlineModels() && m < 8; m++) {
        clipHandle_t h = CM_InlineModel(m);
        vec3_t bmins, bmaxs;
        CM_ModelBounds(h, bmins, bmaxs);
        for (int i = 0; i < 3; i++) {
            origin[i] = 64.0f * gen->Next();
            angles[i] = 360.0f * gen->Next();
        }
        gen->Point(p);
        gen->Point(q);
        sum = sum + CM_TransformedPointContents(p, h, origin, angles);
        for (int capsule = 0; capsule < 2; capsule++) {
            CM_TransformedBoxTrace(&tr, p, q, mins, maxs, h, FZ_MASK_ALL, origin, angles, capsule);
            CM_TransformedBoxTrace(&tr, p, q, nullptr, nullptr, h, FZ_MASK_ALL, origin, vec3_origin, capsule);
        }
    }
    for (int capsule = 0; capsule < 2; capsule++) {
        clipHandle_t box = CM_TempBoxModel(mins, maxs, capsule);
        gen->Point(p);
        CM_BoxTrace(&tr, p, vec3_origin, mins, maxs, box, FZ_MASK_ALL, capsule);
        CM_TransformedBoxTrace(&tr, p, vec3_origin, mins, maxs, box, FZ_MASK_ALL, p, vec3_origin, capsule);
    }
    sum = sum + (int)strlen(CM_EntityString());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4 * 1024 * 1024) return 0;
    // exactly the file, so a read past it is seen
    uint8_t *file = (uint8_t *)malloc(size ? size : 1);
    memcpy(file, data, size);

    CM_ClearMap();
    Hunk_Clear();
    int checksum = 0;
    bool dropped = FZ_DropOnly("CM_LoadMapFromMemory", [&] { CM_LoadMapFromMemory("maps/fuzz.bsp", file, (int)size, qfalse, &checksum); });
    free(file);
    if (!dropped) {
        fzPoints_t gen{(uint32_t)checksum};
        CM_ModelBounds(0, gen.mins, gen.maxs);
        for (int i = 0; i < 3; i++) {
            if (!std::isfinite(gen.mins[i]) || !std::isfinite(gen.maxs[i])) gen.mins[i] = -4096, gen.maxs[i] = 4096;
            gen.mins[i] -= 32;
            gen.maxs[i] += 32;
        }
        FZ_DropOnly("map queries", [&] { FZ_Queries(&gen); });
    }
    CM_ClearMap();
    return 0;
}

// ===========================================================================
// seeds: builder maps with each kind of content
// ===========================================================================

void FZ_WriteSeeds(void) {
    {  // three rooms with regions, clusters, areas and visibility
        MapBuilder mb;
        mb.AddRegion({-256, -128, -128}, {-128, 128, 128}, 0, 0);
        mb.AddRegion({-128, -128, -128}, {128, 128, 128}, 1, 1);
        mb.AddRegion({128, -128, -128}, {256, 128, 128}, 2, 2);
        mb.AddBox({-256, -128, -128}, {256, 128, -112});
        mb.AddBox({-32, -32, -112}, {32, 32, -48});
        mb.EnableVisibility();
        mb.SetVisible(0, 1);
        mb.SetVisible(1, 2);
        mb.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n}\n");
        FZ_Seed("rooms", mb.Build());
    }
    {  // a ramp cut by an extra side, shaders with flags, an inline model
        MapBuilder mb;
        int water = mb.AddShader("textures/liquid/water", 0, 32);
        mb.AddBox({-512, -512, -16}, {512, 512, 0});
        float s = 0.70710678f;
        mb.AddBrush({0, -64, 0}, {128, 64, 128}, {{{-s, 0, s}, 0}}, 0);
        mb.AddBox({-300, -300, 0}, {-200, -200, 40}, water);
        int door = mb.AddModel();
        mb.AddBox({200, -16, 0}, {216, 16, 96}, 0, door);
        mb.AddBox({220, -16, 0}, {236, 16, 96}, 0, door);
        FZ_Seed("ramp_model", mb.Build());
    }
    {  // curved patches: a flat 3x3 and a bent 5x3, the second in a model
        MapBuilder mb;
        mb.AddBox({-256, -256, -16}, {256, 256, 0});
        std::vector<mbVec3> flat, bent;
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 3; x++) flat.push_back({(float)x * 64, (float)y * 64, 32});
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) bent.push_back({(float)x * 32 - 64, (float)y * 48, (float)((x & 1) * 48 + y * 8)});
        mb.AddPatch(3, 3, flat);
        int model = mb.AddModel();
        mb.AddPatch(5, 3, bent, 0, model);
        FZ_Seed("patches", mb.Build());
    }
}
