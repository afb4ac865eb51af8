// Bot entities over the four-room builder map: when an update relinks an
// entity into the areas, the per-frame unlinking of entities the game stops
// updating, and the entity queries.
#include <gtest/gtest.h>

#include <algorithm>

#include "bots/aas_fixture.h"

class AasEntityTest : public AasBspTest {
  protected:
    int model = 0;

    void SetUp() override {
        AasBspTest::SetUp();
        model = mb.AddModel();
        mb.AddBox({-200, -16, 0}, {-180, 16, 16}, 0, model);
        LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    }

    static botEntityUpdate_t Box(float x, float half = 8) {
        botEntityUpdate_t s{};
        s.solid = SOLID_BBOX;
        s.origin[0] = x;
        s.origin[2] = 24;
        for (int i = 0; i < 3; i++) {
            s.mins[i] = -half;
            s.maxs[i] = half;
        }
        return s;
    }

    int Update(int ent, const botEntityUpdate_t &s) {
        botEntityUpdate_t copy = s;
        return be->Export_BotLibUpdateEntity(ent, &copy);
    }

    // Whether the next update relinks the entity: its links are handed back
    // first, so only a relink gives it new ones.
    bool Relinks(int ent, const botEntityUpdate_t &s) {
        AAS_UnlinkFromAreas(aasworld.entities[ent].areaLinks);
        aasworld.entities[ent].areaLinks = nullptr;
        EXPECT_EQ(Update(ent, s), 0);
        return aasworld.entities[ent].areaLinks != nullptr;
    }

    static std::vector<int> Areas(int ent) {
        std::vector<int> areas;
        for (aasLink_t *l = aasworld.entities[ent].areaLinks; l; l = l->nextOfEntity) areas.push_back(l->areaNum);
        std::sort(areas.begin(), areas.end());
        return areas;
    }

    void Frame(float time) { ASSERT_EQ(be->Export_BotLibStartFrame(time), 0); }
};

TEST_F(AasEntityTest, UpdatesRelinkOnlyOnChange) {
    Frame(0.1f);  // the first frame links whatever is updated
    botEntityUpdate_t box = Box(-192), mover{};
    mover.solid = SOLID_BSP;
    mover.modelIndex = model;
    EXPECT_TRUE(Relinks(1, box));
    EXPECT_EQ(Areas(1), std::vector<int>({1}));
    EXPECT_TRUE(Relinks(2, mover));
    Frame(0.2f);

    // same state, then turning: a box keeps its links, an inline model relinks
    EXPECT_FALSE(Relinks(1, box));
    box.angles[1] = 90;
    EXPECT_FALSE(Relinks(1, box));
    EXPECT_EQ(aasworld.entities[1].info.angles[1], 90);
    EXPECT_FALSE(Relinks(2, mover));
    mover.angles[1] = 45;
    EXPECT_TRUE(Relinks(2, mover));
    EXPECT_GT(aasworld.entities[2].info.maxs[0], 10);  // the turned model's reach

    // a larger box, a moved one: relinked, and the links follow
    box.maxs[0] = 80;
    EXPECT_TRUE(Relinks(1, box));
    EXPECT_EQ(Areas(1), std::vector<int>({1, 2}));
    box.origin[0] = 150;
    EXPECT_TRUE(Relinks(1, box));
    EXPECT_EQ(Areas(1), std::vector<int>({3, 4}));
    EXPECT_EQ(aasworld.entities[1].info.lastOrigin[0], -192);

    // the world never links, whatever it does
    botEntityUpdate_t world = Box(-100);
    for (float x : {-100.0f, 50.0f}) {
        world.origin[0] = x;
        EXPECT_FALSE(Relinks(ENTITYNUM_WORLD, world)) << x;
    }
}

TEST_F(AasEntityTest, TimesAndFrames) {
    Frame(1);
    ASSERT_EQ(Update(1, Box(-192)), 0);
    Frame(1.5f);
    ASSERT_EQ(Update(1, Box(-192)), 0);
    ASSERT_EQ(Update(1, Box(-192)), 0);
    const aasEntityInfo_t &info = aasworld.entities[1].info;
    EXPECT_EQ(info.lastUpdateTime, 1.5f);
    EXPECT_EQ(info.updateInterval, 0);  // twice in one frame
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.number, 1);

    // not updated: still linked through the next frame start, unlinked at the one after
    Frame(2);
    EXPECT_EQ(info.valid, 0);
    EXPECT_NE(aasworld.entities[1].areaLinks, nullptr);
    Frame(2.5f);
    EXPECT_EQ(aasworld.entities[1].areaLinks, nullptr);
    EXPECT_EQ(aasworld.areaLinkedEntities[1], nullptr);
    EXPECT_EQ(info.origin[0], -192);  // the record stays readable
    EXPECT_EQ(aasworld.numaaslinks, 6144);

    // a null state unlinks at once
    Frame(3);
    ASSERT_EQ(Update(1, Box(-192)), 0);
    ASSERT_EQ(Update(1, Box(-100)), 0);
    ASSERT_NE(aasworld.entities[1].areaLinks, nullptr);
    ASSERT_EQ(be->Export_BotLibUpdateEntity(1, nullptr), 0);
    EXPECT_EQ(aasworld.entities[1].areaLinks, nullptr);
    EXPECT_EQ(aasworld.numaaslinks, 6144);
}

TEST_F(AasEntityTest, Queries) {
    aasEntityInfo_t info;
    memset(&info, 0x55, sizeof(info));
    std::string said = TH_Printed([&] { be->AAS_EntityInfo(1, &info); });
    EXPECT_EQ(said, "^1Fatal: AAS_EntityInfo: aasworld not initialized\n");  // before the first frame
    EXPECT_EQ(info.valid + info.number + info.type, 0);

    FramesUntilInitialized();  // the reachabilities are computed first
    ASSERT_TRUE(be->AAS_Initialized());
    botEntityUpdate_t mover = Box(-100);
    mover.type = ENTITYTYPE_MOVER;
    mover.modelIndex = 7;
    ASSERT_EQ(Update(3, mover), 0);
    ASSERT_EQ(Update(1, Box(-60)), 0);
    be->AAS_EntityInfo(3, &info);
    EXPECT_EQ(info.type, ENTITYTYPE_MOVER);
    EXPECT_EQ(info.origin[0], -100);
    said = TH_Printed([&] { be->AAS_EntityInfo(1024, &info); });
    EXPECT_EQ(said, "^1Fatal: AAS_EntityInfo: entnum 1024 out of range\n");
    EXPECT_EQ(info.type, 0);

    EXPECT_EQ(AAS_NextEntity(-5), 1);
    EXPECT_EQ(AAS_NextEntity(1), 3);
    EXPECT_EQ(AAS_NextEntity(3), 0);
    EXPECT_EQ(AAS_EntityType(3), ENTITYTYPE_MOVER);
    EXPECT_EQ(AAS_EntityModelindex(3), 7);
    vec3_t origin;
    EXPECT_EQ(AAS_OriginOfMoverWithModelNum(7, origin), 1);
    EXPECT_EQ(origin[0], -100);
    EXPECT_EQ(AAS_OriginOfMoverWithModelNum(8, origin), 0);
    vec3_t near = {-90, 30, 0}, far = {-90, 45, 0};
    EXPECT_EQ(AAS_NearestEntity(near, 7), 3);
    EXPECT_EQ(AAS_NearestEntity(far, 7), 0);
    entityBspData_t data;
    AAS_EntityBSPData(3, &data);
    EXPECT_EQ(data.absMins[0], -108);
    EXPECT_EQ(data.modelNum, 6);
    EXPECT_EQ(AAS_BestReachableEntityArea(1), 2);
    said = TH_Printed([&] {
        AAS_EntityOrigin(-1, origin);
        EXPECT_EQ(AAS_EntityType(5000), 0);
    });
    EXPECT_EQ(said, "^1Fatal: AAS_EntityOrigin: entnum -1 out of range\n^1Fatal: AAS_EntityType: entnum 5000 out of range\n");
    EXPECT_EQ(origin[0], 0);
}

// "maxentities" is cut to the game's entities before the array is made: a
// larger count asked the zone for more than it holds, a fatal error that
// ended the server. The entity numbers taken are the array's.
TEST_F(AasEntityTest, MaxEntitiesIsCutToTheEngineLimit) {
    struct {
        const char *value;
        int count;
    } counts[] = {{"1000000", MAX_GENTITIES}, {"100000000", MAX_GENTITIES}, {"4294967296", MAX_GENTITIES},
                  {"1025", MAX_GENTITIES},    {"16", 16},                   {"-5", 0}};
    for (auto &c : counts) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(be->Export_BotLibShutdown(), 0);
        be->Export_BotLibVarSet("maxentities", c.value);
        int result = -1;
        thError_t e = TH_Catch([&] { result = be->Export_BotLibSetup(); });
        ASSERT_FALSE(e.raised) << e.text;
        ASSERT_EQ(result, 0);
        EXPECT_EQ(botlibglobals.maxEntities, c.count);
        EXPECT_EQ(aasworld.maxEntities, c.count);
        CM_ClearMap();
        LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
        Frame(1);
        const int last = c.count - 1;
        if (last >= 0) {
            EXPECT_EQ(Update(last, Box(-100)), 0);
            EXPECT_FALSE(Areas(last).empty());
        }
        std::string said = TH_Printed([&] { EXPECT_EQ(Update(c.count, Box(-100)), BOTLIBERR_INVALID_ENTITY); });
        const std::string n = std::to_string(c.count);
        EXPECT_NE(said.find("BotUpdateEntity: invalid entity number " + n + ", [0, " + n + "]\n"), std::string::npos) << said;
        EXPECT_EQ(AAS_NextEntity(-1), last > 0 ? last : 0);
    }
}
