// Jump pads, grapple and weapon jumps over builder maps with their entity
// text: a trigger_push with its target_position, item entities.
#include <gtest/gtest.h>

#include "bots/aas_fixture.h"

class AasReachPadTest : public AasReachStoreTest {
  protected:
    // The pad map (AF_PadMap) with its trigger_push aimed at `target`.
    void LoadPad(const char *target) {
        mb = AF_PadMap();
        LoadWorld(AF_PadEntities(target), nullptr, AF_PadContents);
        ASSERT_EQ(aasworld.numAreas, 5);
        ASSERT_TRUE(AAS_AreaJumpPad(2));
        SetupStore();
    }
    // The pad area's links as (to-area, steered); no other area has any.
    static std::vector<std::pair<int, bool>> PadLinks() {
        std::vector<std::pair<int, bool>> links;
        for (aasReachLink_t *r = areareachability[2]; r; r = r->next) {
            EXPECT_EQ(r->travelType, TRAVEL_JUMPPAD);
            EXPECT_EQ(r->travelTime, r->travelTime == (int)aassettings.rs_jumppad ? aassettings.rs_jumppad : aassettings.rs_aircontrolledjumppad);
            links.emplace_back(r->areaNum, r->travelTime == (int)aassettings.rs_aircontrolledjumppad);
        }
        for (int a : {1, 3, 4}) EXPECT_EQ(areareachability[a], nullptr) << a;
        return links;
    }
};

TEST_F(AasReachPadTest, PadThrows) {
    struct {
        const char *target;
        std::vector<std::pair<int, bool>> links;
    } cases[] = {
        {"0 0 300", {{4, true}}},     // straight up: steered onto the ledge only
        {"1 0 300", {}},              // back onto the pad, again and again
        {"400 0 300", {{4, false}}},  // fast sideways: no steering
    };
    for (auto &c : cases) {
        LoadPad(c.target);
        std::string said = TH_Printed([] { AAS_Reachability_JumpPad(); });
        EXPECT_NE(said.find("found a trigger_push with velocity"), std::string::npos) << said;
        EXPECT_EQ(PadLinks(), c.links) << c.target << "\n" << said;
        CM_ClearMap();
    }
}

// Items worth a rocket jump mark their areas: one standing on the floor is
// dropped to it first (the lower area), one hanging in the air (spawnflags
// 1) is not (the upper area); jump-pad areas are marked too.
TEST_F(AasReachPadTest, WeaponJumpAreasOfItems) {
    MapBuilder map;
    map.AddBox({-128, -64, -16}, {128, 64, 0});
    map.AddRegion({-128, -64, -16}, {128, 64, 0}, 0, 0);
    map.AddRegion({-128, -64, 0}, {0, 64, 128}, 0, 0);
    map.AddRegion({-128, -64, 128}, {0, 64, 256}, 0, 0);
    map.AddRegion({0, -64, 0}, {128, 64, 256}, 0, 0);
    mb = map;
    std::string said;
    LoadWorld(
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"weapon_railgun\"\n\"origin\" \"-64 0 200\"\n}\n"
        "{\n\"classname\" \"item_quad\"\n\"origin\" \"-64 0 200\"\n\"spawnflags\" \"1\"\n}\n"
        "{\n\"classname\" \"weapon_shotgun\"\n\"origin\" \"64 0 200\"\n}\n",
        &said, [](AasBuilder &ab) { ab.SetContents(3, AREACONTENTS_JUMPPAD); });
    EXPECT_NE(said.find("3 weapon jump areas\n"), std::string::npos) << said;
    EXPECT_TRUE(aasworld.areaSettings[1].areaflags & AREA_WEAPONJUMP);
    EXPECT_TRUE(aasworld.areaSettings[2].areaflags & AREA_WEAPONJUMP);
    EXPECT_TRUE(aasworld.areaSettings[3].areaflags & AREA_WEAPONJUMP);  // the jump pad
}
