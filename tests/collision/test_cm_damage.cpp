// test_cm_damage.cpp -- damaged maps: a valid builder map is changed at random
// (lump fields, indexes inside lumps, truncation, stray bytes) with a fixed
// seed; every load must either succeed and answer queries or end in a drop
// error, never a fault (run under the sanitizer preset too).
#include <climits>
#include <random>

#include "cm_fixture.h"

// The damage test needs one map that fills many lump kinds: a second shader, patch control points
// and inline models on top of the three rooms. The fewer records a lump has, the less random
// damage to it can exercise.
static std::vector<uint8_t> CM_RichMap(void) {
    MapBuilder mb = CM_ThreeRooms();
    int water = mb.AddShader("textures/liquids/water", 0, 32);
    mb.AddBox({150, -100, -112}, {250, 100, -64}, water);
    mb.AddBrush({-200, -50, -112}, {-150, 50, -40}, {{{0.70710678f, 0, 0.70710678f}, -110}});  // a ramp
    std::vector<mbVec3> pts;
    // Control points go in row by row, five to a row. Column 2 stands at z -80 and the others at
    // -100, so the patch is curved and not a flat sheet.
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 5; i++) pts.push_back({(float)i * 16 - 32, (float)j * 16 + 40, (i == 2) ? -80.0f : -100.0f});
    mb.AddPatch(5, 3, pts);
    for (int m = 0; m < 3; m++) {
        int model = mb.AddModel();
        mb.AddBox({(float)m * 20, 60, -100}, {(float)m * 20 + 8, 70, -90}, 0, model);
    }
    return mb.Build();
}

// Runs every query over the loaded world; a map that loaded must answer them.
static void CM_ExerciseWorld(void) {
    for (int i = 0; i < cm.numLeafs; i++) {
        CM_LeafCluster(i);
        CM_LeafArea(i);
    }
    // The grid runs past the rooms (x ±256, y and z ±128), so points outside the world are looked
    // up too.
    for (float x = -300; x <= 300; x += 50)
        for (float y = -150; y <= 150; y += 50)
            for (float z = -150; z <= 150; z += 50) {
                vec3_t p = {x, y, z};
                CM_PointLeafnum(p);
                CM_PointContents(p, 0);
            }
    vec3_t mins = {-300, -150, -150}, maxs = {300, 150, 150};
    int list[64], last;
    CM_BoxLeafnums(mins, maxs, list, 64, &last);
    // Starts at -1 and ends at numClusters, one step outside the valid range at each end; even
    // those rows must have clusterBytes readable bytes.
    for (int c = -1; c <= cm.numClusters; c++) {
        const byte *row = CM_ClusterPVS(c);
        // Volatile keeps the reads from being optimised away, so a row that is too short is really
        // touched and a sanitizer can see it.
        volatile byte sum = 0;
        for (int i = 0; i < cm.clusterBytes; i++) sum = (byte)(sum + row[i]);
    }
    byte bits[MAX_MAP_AREA_BYTES];
    for (int a = -1; a <= cm.numAreas; a++) {
        memset(bits, 0, sizeof(bits));
        CM_WriteAreaBits(bits, a);
    }
    for (int a = 0; a < cm.numAreas; a++)
        for (int b = 0; b < cm.numAreas; b++) CM_AreasConnected(a, b);
    // A portal needs two different areas. Opening and then closing it pairs the two adjustments.
    if (cm.numAreas >= 2) {
        CM_AdjustAreaPortalState(0, cm.numAreas - 1, qtrue);
        CM_AdjustAreaPortalState(0, cm.numAreas - 1, qfalse);
    }
    // The 45 degree yaw makes the transformed query rotate the point instead of only shifting it.
    vec3_t p = {10, 65, -95}, zero = {0, 0, 0}, angles = {0, 45, 0};
    for (int m = 0; m < CM_NumInlineModels(); m++) {
        vec3_t mmins, mmaxs;
        CM_ModelBounds(CM_InlineModel(m), mmins, mmaxs);
        CM_PointContents(p, m);
        CM_TransformedPointContents(p, m, zero, angles);
    }
    CM_TempBoxModel(mins, maxs, 0);
    CM_PointContents(p, TEMP_BOX_HANDLE);
    // strlen walks the entity text up to its terminator, so text that lost its end is caught here.
    volatile size_t len = strlen(CM_EntityString());
    (void)len;
}

TEST_F(CollisionTest, RandomDamageGivesDropErrorsOnly) {
    const std::vector<uint8_t> good = CM_RichMap();
    // The undamaged map has to load and answer first; otherwise later drop errors would say
    // nothing about the damage.
    ASSERT_FALSE(Load(good).raised);
    CM_ExerciseWorld();
    CM_ClearMap();
    Hunk_SetMark();

    // lumps whose records the collision model reads
    const int collisionLumps[] = {BSPLUMP_ENTITIES,     BSPLUMP_SHADERS,     BSPLUMP_PLANES,    BSPLUMP_NODES,   BSPLUMP_LEAFS,
                                  BSPLUMP_LEAFSURFACES, BSPLUMP_LEAFBRUSHES, BSPLUMP_MODELS,    BSPLUMP_BRUSHES, BSPLUMP_BRUSHSIDES,
                                  BSPLUMP_DRAWVERTS,    BSPLUMP_SURFACES,    BSPLUMP_VISIBILITY};
    // The generator's sequence is fixed by the standard, so an iteration number from a failure
    // leads to the same damage again.
    std::mt19937 rng(20240613);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };

    int loaded = 0, dropped = 0;
    for (int iter = 0; iter < 4000; iter++) {
        std::vector<uint8_t> m = good;
        int size = (int)m.size();
        int kind = pick(4);
        int value;
        // Mostly edge values: around zero, around the file size, single bits and the int limits.
        // It is drawn for every kind of damage, though truncation and stray bytes don't use it.
        switch (pick(12)) {
            case 0:
                value = -1;
                break;
            case 1:
                value = 0;
                break;
            case 2:
                value = 1;
                break;
            case 3:
                value = 2 + pick(8);
                break;
            case 4:
                value = size;
                break;
            case 5:
                value = size + 1 - pick(16);
                break;
            case 6:
                value = INT_MAX;
                break;
            case 7:
                value = INT_MIN;
                break;
            case 8:
                value = -2 - pick(100);
                break;
            case 9:
                value = 1 << pick(31);
                break;
            case 10:
                value = pick(4096);
                break;
            default:
                value = (int)rng();
                break;
        }

        if (kind == 0) {
            // a lump's offset or length
            int lump = pick(BSP_NUM_LUMPS);
            mbLump l = MB_GetLump(m, lump);
            if (pick(2))
                MB_SetLump(m, lump, value, l.length);
            else
                MB_SetLump(m, lump, l.offset, value);
        } else if (kind == 1) {
            // an index or count inside a collision lump (or its neighbour)
            mbLump l = MB_GetLump(m, collisionLumps[pick((int)ARRAY_LEN(collisionLumps))]);
            // Too short to hold one int, and pick(0) would divide by zero. Nothing has been loaded
            // yet, so skipping the cleanup is harmless, but the round counts as neither loaded nor
            // dropped.
            if (l.length < 4) continue;
            int at = l.offset + 4 * pick(l.length / 4);
            // One time in four the stored number is only nudged: 7 becomes 8 or 6, which finds
            // off-by-one limits. Adding ~0u subtracts one, and unsigned arithmetic avoids signed
            // overflow.
            if (pick(4) == 0) value = (int)(uint32_t)((uint32_t)MB_ReadInt(m, at) + (pick(2) ? 1u : ~0u));
            MB_WriteInt(m, at, value);
        } else if (kind == 2) {
            // The new size is 0 to size - 1, so the file always gets shorter and may end up empty.
            m.resize(pick(size));
        } else {
            for (int n = 1 + pick(4); n > 0; n--) m[pick(size)] = (uint8_t)rng();
        }

        SCOPED_TRACE(iter);
        thError_t e = Load(m);
        if (e.raised) {
            ASSERT_EQ(e.level, ERRLVL_DROP) << e.text;
            ASSERT_NE(e.text[0], 0);
            dropped++;
        } else {
            loaded++;
            thError_t q = TH_Catch([] { CM_ExerciseWorld(); });
            // Cleared before the assertion, because a failing ASSERT leaves the test at once.
            if (q.raised) Com_ClearErrorState();
            ASSERT_FALSE(q.raised) << q.text;
        }
        // The world is emptied before its hunk memory is taken back. Without the return to the
        // mark, thousands of loads would pile up on the hunk.
        CM_ClearMap();
        Hunk_ClearToMark();
    }
    // Both outcomes must be common, or the test would pass while hardly reaching the queries or
    // the loader's checks.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(dropped, 1000);
}
