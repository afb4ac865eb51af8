// World sectors, entity linking and clipping, over builder maps loaded from
// memory and an entity array owned by the test.
#include <math.h>

#include "collision/cm_fixture.h"
#include "server/server_local.h"
#include "support/game_modules.h"

// Box entities are temporary box models of body contents.
static const int kMask = CONTENTS_SOLID | CONTENTS_BODY;

class WorldTest : public CollisionTest {
   protected:
    gentity_t ents[16];

    void SetUp() override {
        CollisionTest::SetUp();
        memset(&sv, 0, sizeof(sv));
        memset(ents, 0, sizeof(ents));
        for (int i = 0; i < 16; i++) {
            ents[i].s.number = i;
            ents[i].r.ownerNum = ENTITYNUM_NONE;
        }
        SV_LocateGameData(ents, 16, (int)sizeof(gentity_t), nullptr, 0);
        sv.state = SERVER_RUNNING;
    }
    void TearDown() override {
        memset(&sv, 0, sizeof(sv));
        memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
        CollisionTest::TearDown();
    }
    void LoadWorld(const MapBuilder &mb) {
        MapBuilder copy = mb;
        std::vector<uint8_t> bsp = copy.Build();
        ASSERT_FALSE(Load(bsp).raised);
        SV_ClearWorld();
    }
    // A solid box entity of half-size h at the point, linked.
    gentity_t *Box(int num, float x, float y, float z, float h = 16, int contents = CONTENTS_SOLID) {
        gentity_t *e = &ents[num];
        VectorSet(e->r.mins, -h, -h, -h);
        VectorSet(e->r.maxs, h, h, h);
        VectorSet(e->r.currentOrigin, x, y, z);
        e->r.contents = contents;
        SV_LinkEntity(e);
        return e;
    }
    int SectorOf(int num) { return (int)(sv.svEntities[num].worldSector - sv_worldSectors); }
};

TEST_F(WorldTest, SectorTreeSplitsTheLongerHorizontalExtent) {
    LoadWorld(TG_SampleMap());  // a square map: x and y -512..512
    EXPECT_EQ(sv_numworldSectors, 31);
    EXPECT_EQ(sv_worldSectors[0].axis, 1);  // a tie goes to y
    EXPECT_EQ(sv_worldSectors[0].dist, 0);
    // first child: the upper y half, now longer in x
    EXPECT_EQ(sv_worldSectors[0].children[0], &sv_worldSectors[1]);
    EXPECT_EQ(sv_worldSectors[1].axis, 0);
    EXPECT_EQ(sv_worldSectors[1].dist, 0);
    EXPECT_EQ(sv_worldSectors[2].axis, 1);
    EXPECT_EQ(sv_worldSectors[2].dist, 256.5f);  // the model's bounds are one unit larger
    EXPECT_EQ(sv_worldSectors[4].axis, -1);  // depth 4: a leaf
    EXPECT_EQ(sv_worldSectors[0].children[1], &sv_worldSectors[16]);
    EXPECT_EQ(sv_worldSectors[16].dist, 0);

    // an entity across the root's split stays there; another sinks to a leaf
    Box(1, 0, 0, 64);
    Box(2, 300, 300, 64);
    Box(3, 310, 310, 64);
    EXPECT_EQ(SectorOf(1), 0);
    EXPECT_EQ(SectorOf(2), 4);
    EXPECT_TRUE(ents[2].r.linked);
    EXPECT_EQ(ents[2].r.linkcount, 1);

    TH_CaptureBegin();
    SV_SectorList_f();
    std::string out = TH_Captured();
    std::string expected;
    for (int i = 0; i < 64; i++) expected += "sector " + std::to_string(i) + ": " + (i == 0 ? "1" : i == 4 ? "2" : "0") + " entities\n";
    EXPECT_EQ(out, expected);

    // unlinking takes it out of its list
    SV_UnlinkEntity(&ents[2]);
    EXPECT_FALSE(ents[2].r.linked);
    EXPECT_EQ(sv.svEntities[2].worldSector, nullptr);
    EXPECT_EQ(sv_worldSectors[4].entities, &sv.svEntities[3]);
    EXPECT_EQ(sv.svEntities[3].nextInSector, nullptr);
}

TEST_F(WorldTest, LinkingPacksTheSolidBox) {
    LoadWorld(TG_SampleMap());
    const float big = 1e30f, nan = NAN;
    struct {
        const char *what;
        vec3_t mins, maxs;
        int contents, svFlags, time2;
        int solid, eFlags;
    } cases[] = {
        {"player box", {-16, -16, -24}, {16, 16, 32}, 1, 0, 0, (64 << 16) | (24 << 8) | 16, 0},
        {"300 wide packs 255", {-300, -300, -0.5f}, {300, 300, 0.5f}, 1, 0, 0, (32 << 16) | (1 << 8) | 255, 0},
        {"half a unit packs 1", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, CONTENTS_BODY, 0, 0, (32 << 16) | (1 << 8) | 1, 0},
        {"not solid", {-16, -16, -16}, {16, 16, 16}, 4, 0, 0, 0, 0},
        {"axis box along x", {-8, -20, -4}, {8, 20, 40}, 1, SVF_AXISBOX, 1 << 24, (40 << 16) | (8 << 8) | 8, 0x800},
        {"axis box along y", {-8, -20, -4}, {8, 20, 40}, 1, SVF_AXISBOX, 0, (40 << 16) | (20 << 8) | 20, 0x400000},
        // out-of-range floats are checked before they become integers
        {"huge and NaN boxes", {-big, -big, nan}, {big, big, nan}, 1, 0, 0, (1 << 16) | (1 << 8) | 255, 0},
    };
    for (auto &c : cases) {
        gentity_t *e = &ents[1];
        memset(&e->r, 0, sizeof(e->r));
        e->s.eFlags = 0;
        VectorCopy(c.mins, e->r.mins);
        VectorCopy(c.maxs, e->r.maxs);
        VectorSet(e->r.currentOrigin, 0, 0, 64);
        e->r.contents = c.contents;
        e->r.svFlags = c.svFlags;
        e->s.time2 = c.time2;
        SV_LinkEntity(e);
        EXPECT_EQ(e->s.solid, c.solid) << c.what;
        EXPECT_EQ(e->s.eFlags, c.eFlags) << c.what;
        SV_UnlinkEntity(e);
    }

    // a brush model packs 0xffffff whatever its contents, and its absolute
    // box is the model's bounds around the origin, one unit larger
    memset(&ents[2].r, 0, sizeof(ents[2].r));
    SV_SetBrushModel(&ents[2], "*1");
    EXPECT_EQ(ents[2].s.solid, 0xffffff);
    EXPECT_EQ(ents[2].s.modelindex, 1);
    EXPECT_EQ(ents[2].r.contents, -1);
    vec3_t bmins, bmaxs;
    CM_ModelBounds(CM_InlineModel(1), bmins, bmaxs);
    EXPECT_EQ(ents[2].r.absmin[0], bmins[0] - 1);
    EXPECT_EQ(ents[2].r.absmax[2], bmaxs[2] + 1);
    // turned, it takes the cube of its radius
    VectorSet(ents[2].r.currentAngles, 0, 45, 0);
    SV_LinkEntity(&ents[2]);
    float r = RadiusFromBounds(ents[2].r.mins, ents[2].r.maxs);
    EXPECT_FLOAT_EQ(ents[2].r.absmin[2], -r - 1);
    EXPECT_FLOAT_EQ(ents[2].r.absmax[0], r + 1);
}

// 20 rooms along x, 64 units each, room i cluster i; rooms 0-9 area 0, 10-19 area 1.
static MapBuilder WT_TwentyRooms(void) {
    MapBuilder mb;
    for (int i = 0; i < 20; i++) {
        float x = -640.0f + 64.0f * i;
        mb.AddRegion({x, -64, -64}, {x + 64, 64, 64}, i, i < 10 ? 0 : 1);
    }
    mb.AddBox({-640, -64, -64}, {640, 64, -48});
    return mb;
}

TEST_F(WorldTest, SixteenClustersAndTheLastLeafsCluster) {
    LoadWorld(WT_TwentyRooms());
    struct {
        const char *what;
        float from, to;  // x extent of the box
        int count;
    } cases[] = {
        {"within one room", -630, -590, 1},
        {"fifteen rooms", -630, 310, 15},
        {"exactly sixteen", -630, 374, 16},
        {"all twenty", -639, 639, 16},
    };
    for (auto &c : cases) {
        gentity_t *e = &ents[1];
        memset(&e->r, 0, sizeof(e->r));
        VectorSet(e->r.mins, c.from + 1, -8, -8);  // linking adds one unit
        VectorSet(e->r.maxs, c.to - 1, 8, 8);
        e->r.contents = 1;
        SV_LinkEntity(e);
        svEntity_t *sve = &sv.svEntities[1];
        EXPECT_EQ(sve->clusterCount, c.count) << c.what;

        int leafs[128], lastLeaf;
        int n = CM_BoxLeafnums(e->r.absmin, e->r.absmax, leafs, 128, &lastLeaf);
        for (int i = 0; i < sve->clusterCount; i++) EXPECT_EQ(sve->clusters[i], CM_LeafCluster(leafs[i])) << c.what;
        if (c.count == 16) {
            EXPECT_EQ(sve->lastCluster, CM_LeafCluster(lastLeaf)) << c.what;
            if (n == 16) {
                EXPECT_EQ(sve->lastCluster, sve->clusters[15]) << c.what;  // the final leaf
            }
        } else {
            EXPECT_EQ(sve->lastCluster, 0) << c.what;
            EXPECT_EQ(n, c.count);
        }
        // two areas at most; rooms 0-9 are area 0, the others area 1
        bool both = c.to > -640 + 64 * 10;
        EXPECT_TRUE(sve->area == 0 || sve->area == 1) << c.what;
        EXPECT_EQ(sve->area2 != -1, both) << c.what;
        SV_UnlinkEntity(e);
    }
}

TEST_F(WorldTest, ThreeAreasWhileLoadingArePrinted) {
    LoadWorld(CM_ThreeRooms());
    Cvar_Set("developer", "1");
    sv.state = SERVER_LOADING;
    TH_CaptureBegin();
    Box(4, -150, 0, 0, 30);  // rooms 0 and 1
    EXPECT_EQ(std::string(TH_Captured()), "");
    int a = sv.svEntities[4].area, b = sv.svEntities[4].area2;
    EXPECT_TRUE((a == 0 && b == 1) || (a == 1 && b == 0)) << a << " " << b;

    gentity_t *wide = &ents[5];
    VectorSet(wide->r.mins, -200, -8, -8);
    VectorSet(wide->r.maxs, 200, 8, 8);
    wide->r.contents = 1;
    SV_LinkEntity(wide);
    EXPECT_NE(std::string(TH_Captured()).find("Object 5 touching 3 areas at -201.000000 -9.000000 -9.000000\n"), std::string::npos)
        << TH_Captured();
    EXPECT_NE(sv.svEntities[5].area, sv.svEntities[5].area2);

    // with no leaf at all (no map) an entity is not linked
    CM_ClearMap();
    gentity_t *outside = Box(6, 0, 0, 0);
    EXPECT_FALSE(outside->r.linked);
    EXPECT_EQ(outside->r.linkcount, 0);
}

TEST_F(WorldTest, AreaEntitiesListsTouchingBoxesUpToTheMaximum) {
    LoadWorld(TG_SampleMap());
    Box(1, 0, 0, 64);
    Box(2, 300, 300, 64);
    Box(3, -300, -300, 64);
    int list[8];
    vec3_t mins = {-20, -20, 0}, maxs = {320, 320, 100};
    EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 8), 2);
    // touching faces count: entity 1's absolute box ends at 17
    vec3_t fmins = {17, 17, 64}, fmaxs = {17, 17, 64};
    EXPECT_EQ(SV_AreaEntities(fmins, fmaxs, list, 8), 1);
    EXPECT_EQ(list[0], 1);

    TH_CaptureBegin();
    vec3_t all0 = {-512, -512, -16}, all1 = {512, 512, 256};
    EXPECT_EQ(SV_AreaEntities(all0, all1, list, 1), 1);
    EXPECT_NE(std::string(TH_Captured()).find("SV_AreaEntities: MAXCOUNT\n"), std::string::npos);
}

TEST_F(WorldTest, TracesStopAtTheWorldAndAtEntities) {
    LoadWorld(TG_SampleMap());
    traceResult_t tr;
    // inside the floor: fraction 0 and the world, before any entity
    vec3_t inFloor = {0, 0, -8};
    Box(1, 0, 0, -8);
    SV_Trace(&tr, inFloor, nullptr, nullptr, inFloor, ENTITYNUM_NONE, CONTENTS_SOLID, qfalse);
    EXPECT_EQ(tr.fraction, 0);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
    SV_UnlinkEntity(&ents[1]);

    // entity 5 is the mover; 1 is its own, 2 shares its owner 7, 3 is free
    ents[5].r.ownerNum = 7;
    Box(5, 0, 300, 64);
    ents[1].r.ownerNum = 5;
    Box(1, -100, 0, 64);
    ents[2].r.ownerNum = 7;
    Box(2, 0, 0, 64);
    Box(3, 100, 0, 64);
    vec3_t start = {-400, 0, 64}, end = {400, 0, 64};
    vec3_t mins = {-4, -4, -4}, maxs = {4, 4, 4};
    struct {
        int pass, mask, hit;
        float endX;
    } cases[] = {
        {ENTITYNUM_NONE, kMask, 1, -100 - 16 - 4},
        {5, kMask, 3, 100 - 16 - 4},
        {3, kMask, 1, -100 - 16 - 4},
        {ENTITYNUM_NONE, 0x10, ENTITYNUM_NONE, 400},  // no entity blocks this mask
    };
    for (auto &c : cases) {
        SV_Trace(&tr, start, mins, maxs, end, c.pass, c.mask, qfalse);
        EXPECT_EQ(tr.entityNum, c.hit) << "pass " << c.pass;
        EXPECT_NEAR(tr.endpos[0], c.endX, 0.2f) << "pass " << c.pass;
        EXPECT_FALSE(tr.startsolid);
    }
    // the walls stop what no entity does
    vec3_t toWall = {900, 300, 200};
    vec3_t high = {0, 300, 200};
    SV_Trace(&tr, high, nullptr, nullptr, toWall, ENTITYNUM_NONE, CONTENTS_SOLID, qfalse);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
    EXPECT_NEAR(tr.endpos[0], 496, 0.2f);
}

TEST_F(WorldTest, ClipToEntityAndPointContents) {
    LoadWorld(TG_SampleMap());
    gentity_t *box = Box(1, 0, 0, 64);
    gentity_t *plat = &ents[2];
    VectorSet(plat->r.currentOrigin, 0, 0, 100);  // the platform lifted to z 100..116
    SV_SetBrushModel(plat, "*1");

    traceResult_t tr;
    vec3_t above = {-192, -192, 300}, below = {-192, -192, 50};
    SV_ClipToEntity(&tr, above, nullptr, nullptr, below, 2, CONTENTS_SOLID, qfalse);
    EXPECT_NEAR(tr.fraction, (300.0f - 116.0f) / 250.0f, 0.01f);
    EXPECT_EQ(tr.entityNum, 2);
    // the same through the world and all entities: the platform is hit first
    SV_Trace(&tr, above, nullptr, nullptr, below, ENTITYNUM_NONE, kMask, qfalse);
    EXPECT_EQ(tr.entityNum, 2);
    EXPECT_NEAR(tr.endpos[2], 116, 0.2f);
    // the box, missed and hit
    SV_ClipToEntity(&tr, above, nullptr, nullptr, below, 1, CONTENTS_SOLID, qfalse);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_EQ(tr.entityNum, 0);  // filled only on a hit
    vec3_t boxTop = {0, 0, 200}, boxDown = {0, 0, 0};
    SV_ClipToEntity(&tr, boxTop, nullptr, nullptr, boxDown, 1, kMask, qfalse);
    EXPECT_NEAR(tr.endpos[2], 80, 0.2f);
    EXPECT_EQ(tr.entityNum, 1);
    // a mask the entity does not block: fraction 1 and nothing else
    SV_ClipToEntity(&tr, boxTop, nullptr, nullptr, boxDown, 1, 0x10, qfalse);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_EQ(tr.entityNum, 0);

    // contents: the world, the box's temporary model, the platform
    vec3_t inFloor = {0, 0, -8}, inBox = {0, 0, 64}, inPlat = {-192, -192, 108}, air = {0, 0, 300};
    EXPECT_EQ(SV_PointContents(inFloor, ENTITYNUM_NONE), CONTENTS_SOLID);
    EXPECT_EQ(SV_PointContents(inBox, ENTITYNUM_NONE), CONTENTS_BODY);
    EXPECT_EQ(SV_PointContents(inBox, 1), 0);  // the pass entity is left out
    EXPECT_EQ(SV_PointContents(inPlat, ENTITYNUM_NONE), CONTENTS_SOLID);
    EXPECT_EQ(SV_PointContents(air, ENTITYNUM_NONE), 0);
    // the entity's contents field is not consulted for its contents
    box->r.contents = 0;
    EXPECT_EQ(SV_PointContents(inBox, ENTITYNUM_NONE), CONTENTS_BODY);
}
