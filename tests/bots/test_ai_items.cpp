// The item configuration, level items, map locations and camp spots: the
// shared bot files' items and files the tests write, builder maps whose
// entity text holds items, and live item entities reported through the
// entity update slot as the game does.
#include <gtest/gtest.h>

#include "bots/goal_fixture.h"

TEST_F(BotItemsTest, SetupLoadsTheSharedConfiguration) {
    ASSERT_NE(itemconfig, nullptr);
    ASSERT_EQ(itemconfig->numItemInfo, 5);
    const itemInfo_t &health = itemconfig->itemInfos[0];
    EXPECT_STREQ(health.classname, "item_health");
    EXPECT_STREQ(health.name, "Health");
    EXPECT_STREQ(health.model, "models/powerups/health.md3");
    EXPECT_EQ(health.modelindex, 1);
    EXPECT_EQ(health.type, 2);
    EXPECT_EQ(health.respawntime, 5.0f);
    EXPECT_EQ(health.mins[0], -15.0f);
    EXPECT_EQ(health.maxs[2], 15.0f);
    EXPECT_EQ(health.number, 0);
    EXPECT_STREQ(itemconfig->itemInfos[4].classname, "item_botroam");
    EXPECT_EQ(itemconfig->itemInfos[4].number, 4);
    EXPECT_EQ(itemconfig->itemInfos[4].maxs[1], 8.0f);
}

TEST_F(BotItemsTest, ConfigurationFiles) {
    std::string said;
    // an empty file loads, with a warning
    EXPECT_EQ(SetupWith("// nothing\n", &said), 0);
    EXPECT_NE(said.find("no item info loaded\n"), std::string::npos) << said;
    EXPECT_NE(said.find("loaded test_items.c\n"), std::string::npos) << said;
    ASSERT_NE(itemconfig, nullptr);
    EXPECT_EQ(itemconfig->numItemInfo, 0);

    // a class name is cut to 31 characters
    EXPECT_EQ(SetupWith("iteminfo \"item_with_a_very_long_class_name_indeed\" { name \"Long\" modelindex 9 }\n", &said), 0) << said;
    ASSERT_EQ(itemconfig->numItemInfo, 1);
    EXPECT_STREQ(itemconfig->itemInfos[0].classname, "item_with_a_very_long_class_nam");
    EXPECT_EQ(itemconfig->itemInfos[0].modelindex, 9);

    // "max_iteminfo" 2: a third block fails the whole file
    const std::string block = "iteminfo \"a\" { name \"A\" }\n";
    be->Export_BotLibVarSet("max_iteminfo", "2");
    EXPECT_EQ(SetupWith(block + block, &said), 0) << said;
    EXPECT_EQ(itemconfig->numItemInfo, 2);
    EXPECT_EQ(SetupWith(block + block + block, &said), BOTLIBERR_CANNOT_LOAD_ITEM_CONFIG);
    EXPECT_NE(said.find("more than 2 item info defined"), std::string::npos) << said;
    EXPECT_NE(said.find("couldn't load item config\n"), std::string::npos) << said;
    EXPECT_EQ(itemconfig, nullptr);
    be->Export_BotLibVarSet("max_iteminfo", "256");

    // damaged files fail with their own error
    struct {
        const char *text, *message;
    } damaged[] = {
        {"weaponinfo \"a\" { }\n", "unknown definition weaponinfo"},
        {"iteminfo a { name \"A\" }\n", "expected a string"},
        {"iteminfo \"a\" { colour 3 }\n", "unknown structure field colour"},
        {"iteminfo \"a\" { name \"A\" mins { 1, 2, 3, 4 } }\n", ""},
        {"iteminfo \"a\" { name \"A\"\n", ""},
    };
    for (auto &d : damaged) {
        EXPECT_EQ(SetupWith(d.text, &said), BOTLIBERR_CANNOT_LOAD_ITEM_CONFIG) << d.text << said;
        EXPECT_NE(said.find(d.message), std::string::npos) << d.text << said;
        EXPECT_NE(said.find("test_items.c"), std::string::npos) << d.text << said;  // the file and line
    }
    // no file
    be->Export_BotLibVarSet("itemconfig", "missing.c");
    said = TH_Printed([&] { EXPECT_EQ(BotSetupGoalAI(), BOTLIBERR_CANNOT_LOAD_ITEM_CONFIG); });
    EXPECT_NE(said.find("counldn't load missing.c\n"), std::string::npos) << said;
}

// The item kinds and level item records a module asks for are cut to what a
// level can hold before anything is sized: a count of a million asked the
// zone for more than it holds, a fatal error that ended the server.
TEST_F(BotItemsTest, CountsAreCutToWhatALevelHolds) {
    std::string said;
    be->Export_BotLibVarSet("max_levelitems", "1000000");
    thError_t e = TH_Catch([&] { LoadRooms(Entity("item_health", "-256 0 40") + Entity("item_armor", "-300 0 40"), &said); });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_NE(said.find("found 2 level items\n"), std::string::npos) << said;
    be->Export_BotLibVarSet("max_levelitems", "1024");

    // at most 1024 kinds, one per entity of a level
    const std::string block = "iteminfo \"a\" { name \"A\" }\n";
    std::string full;
    for (int i = 0; i < MAX_GENTITIES; i++) full += block;
    be->Export_BotLibVarSet("max_iteminfo", "1000000");
    int result = -1;
    e = TH_Catch([&] { result = SetupWith(full, &said); });
    ASSERT_FALSE(e.raised) << e.text;
    ASSERT_EQ(result, 0) << said;
    EXPECT_EQ(itemconfig->numItemInfo, MAX_GENTITIES);
    EXPECT_EQ(SetupWith(full + block, &said), BOTLIBERR_CANNOT_LOAD_ITEM_CONFIG);
    EXPECT_NE(said.find("more than 1024 item info defined"), std::string::npos) << said;
    be->Export_BotLibVarSet("max_iteminfo", "256");
}

// Map items in map order: the later of two comes first with the higher
// number; an item in solid stays, one out of reach stays with area 0;
// unknown classes and items without origin are left out.
TEST_F(BotItemsTest, LevelItemsOfTheMap) {
    std::string said;
    LoadRooms(Entity("item_health", "-256 0 40") + Entity("item_armor", "-300 0 40") + Entity("item_armor", "320 0 40") +
                  Entity("item_quad", "0 0 40") + Entity("item_armor", nullptr) + Entity("item_health", "-256 0 -8") +
                  Entity("weapon_launcher", "2000 0 40") +
                  Entity("item_botroam", "320 0 40", "\"weight\" \"3.5\"\n\"notteam\" \"1\"\n\"notfree\" \"0\"\n"),
              &said);
    EXPECT_NE(said.find("found 6 level items\n"), std::string::npos) << said;
    EXPECT_NE(said.find("item item_armor without origin\n"), std::string::npos) << said;
    EXPECT_NE(said.find("item_health in solid at (-256.0 0.0 -8.0)\n"), std::string::npos) << said;
    EXPECT_NE(said.find("weapon_launcher not reachable for bots at"), std::string::npos) << said;
    EXPECT_EQ(numlevelitems, 6);

    std::vector<item_t> items = Items();
    ASSERT_EQ(items.size(), 6u);
    std::vector<std::pair<int, std::string>> order;
    for (auto &i : items) order.emplace_back(i.number, i.classname);
    EXPECT_EQ(order, (std::vector<std::pair<int, std::string>>{
                         {6, "item_botroam"}, {5, "weapon_launcher"}, {4, "item_health"}, {3, "item_armor"}, {2, "item_armor"}, {1, "item_health"}}));
    EXPECT_EQ(items[0].flags, ITEMFLAG_ROAM | ITEMFLAG_NOTTEAM);
    EXPECT_EQ(Item(6)->weight, 3.5f);
    EXPECT_EQ(items[0].goalAreaNum, 5);
    EXPECT_EQ(items[1].goalAreaNum, 0);  // out of reach, kept
    EXPECT_EQ(items[2].goalAreaNum, 1);  // in solid, kept
    EXPECT_EQ(items[3].goalAreaNum, 5);
    EXPECT_EQ(items[4].goalAreaNum, 1);
    // dropped to the floor by its box, the goal a crouching box above it
    EXPECT_NEAR(Item(1)->origin[2], 15.0f, 0.25f);
    EXPECT_EQ(Item(1)->goalOrigin[0], -256.0f);
    EXPECT_EQ(Item(1)->goalAreaNum, 1);
    for (auto &i : items) EXPECT_EQ(i.timeout, 0.0f) << i.number;

    // a new map load starts over
    LoadRooms(Entity("item_armor", "320 0 40"), &said);
    EXPECT_NE(said.find("found 1 level items\n"), std::string::npos) << said;
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_EQ(Items()[0].number, 1);
}

// A game that keeps the library set up across a level change: the server
// clears the hunk and the next map's data fill it, and the map load still
// reads the configurations the setup loaded.
TEST_F(BotItemsTest, ConfigurationsOutliveALevelChange) {
    LoadRooms(Entity("item_health", "-256 0 40"));
    ASSERT_EQ(numlevelitems, 1);
    ASSERT_NE(weaponconfig, nullptr);
    const int numItems = itemconfig->numItemInfo, numWeapons = weaponconfig->numWeapons;
    const std::string weapon = weaponconfig->weaponInfo[1].name;

    LevelChange();

    std::string said;
    LoadRooms(Entity("item_health", "-256 0 40") + Entity("item_armor", "320 0 40"), &said);
    EXPECT_NE(said.find("found 2 level items\n"), std::string::npos) << said;
    EXPECT_EQ(itemconfig->numItemInfo, numItems);
    EXPECT_EQ(weaponconfig->numWeapons, numWeapons);
    EXPECT_EQ(weaponconfig->weaponInfo[1].name, weapon);
    ASSERT_EQ(Items().size(), 2u);
    EXPECT_EQ(Items()[0].classname, "item_armor");
}

// On the pad map: an item hanging over the pad gets the pad's area and keeps
// its origin as the goal point; a hanging item within 32 units of the floor
// is found from its own point; a hanging item no pad reaches is left out.
TEST_F(BotItemsTest, SuspendedItems) {
    mb = AF_PadMap();
    std::string said;
    LoadWorld(AF_PadEntities("0 0 300", Entity("item_health", "0 0 200", "\"spawnflags\" \"1\"\n") +
                                            Entity("item_armor", "-160 0 20", "\"spawnflags\" \"1\"\n") +
                                            Entity("item_armor", "-160 0 300", "\"spawnflags\" \"1\"\n")),
              &said, AF_PadContents);
    EXPECT_NE(said.find("found 2 level items\n"), std::string::npos) << said;
    ASSERT_EQ(Items().size(), 2u);
    levelItem_t *hanging = Item(1), *low = Item(2);
    ASSERT_NE(hanging, nullptr);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(hanging->goalAreaNum, 2);
    EXPECT_EQ(hanging->goalOrigin[2], 200.0f);
    EXPECT_EQ(hanging->origin[2], 200.0f);
    EXPECT_EQ(low->goalAreaNum, 1);
    EXPECT_EQ(low->origin[2], 20.0f);  // not dropped
    EXPECT_LT(low->goalOrigin[2], 20.0f);
}

// Live item entities: a resting one takes the map item within 30 units; a
// moving one is neither linked nor followed until it rests; one that no map
// item matches is a dropped item, numbered after the map's and forgotten
// after 30 seconds; an entity number reused for another item frees the old.
TEST_F(BotItemsTest, LiveItemEntities) {
    LoadRooms(Entity("item_health", "-256 0 40") + Entity("item_armor", "320 0 40"));
    FramesUntilInitialized();
    ASSERT_TRUE(AAS_Initialized());
    levelItem_t *health = Item(1);
    ASSERT_NE(health, nullptr);

    float t = 100;
    ReportItem(t, 10, MODEL_HEALTH, {-250, 0, 15});  // first seen: it has moved
    EXPECT_EQ(health->entityNum, 0);
    ReportItem(t += 0.05f, 10, MODEL_HEALTH, {-240, 0, 15});  // still moving
    EXPECT_EQ(health->entityNum, 0);
    ReportItem(t += 0.05f, 10, MODEL_HEALTH, {-240, 0, 15});  // at rest
    EXPECT_EQ(health->entityNum, 10);
    EXPECT_EQ(health->origin[0], -240.0f);
    EXPECT_EQ(health->goalOrigin[0], -240.0f);
    // it moves to the far room: followed only once it rests there
    ReportItem(t += 0.05f, 10, MODEL_HEALTH, {300, 0, 15});
    EXPECT_EQ(health->origin[0], -240.0f);
    EXPECT_EQ(health->goalAreaNum, 1);
    ReportItem(t += 0.05f, 10, MODEL_HEALTH, {300, 0, 15});
    EXPECT_EQ(health->origin[0], 300.0f);
    EXPECT_EQ(health->goalAreaNum, 5);
    EXPECT_EQ(Items().size(), 2u);

    // a launcher no map item matches: dropped, after the map's numbers
    ReportItem(t += 0.05f, 20, MODEL_LAUNCHER, {-200, 30, 15});
    ReportItem(t += 0.05f, 20, MODEL_LAUNCHER, {-200, 30, 15});
    std::vector<item_t> items = Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].number, numlevelitems + 20);
    EXPECT_EQ(items[0].entityNum, 20);
    EXPECT_EQ(items[0].goalAreaNum, 1);
    EXPECT_FLOAT_EQ(items[0].timeout, t + 30);
    botGoal_t goal{};
    EXPECT_EQ(be->BotGetLevelItemGoal(-1, "launcher", &goal), 22);
    EXPECT_EQ(goal.flags, GOALFLAG_ITEM | GOALFLAG_DROPPED);
    // it stays while reported, without a new record; 30 seconds after it
    // was first seen it is forgotten
    float dropped = t;
    ReportItem(dropped + 29.9f, 20, MODEL_LAUNCHER, {-200, 30, 15});
    EXPECT_EQ(Items().size(), 3u);
    ASSERT_EQ(be->Export_BotLibStartFrame(dropped + 30.1f), 0);
    be->BotUpdateEntityItems();
    EXPECT_EQ(Items().size(), 2u);
    EXPECT_EQ(Item(22), nullptr);

    // entity 10 now stands for armor: the health record goes, and the map
    // armor 20 units away takes the entity
    ReportItem(t = dropped + 31, 10, MODEL_ARMOR, {300, 0, 15});
    items = Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(Item(1), nullptr);
    EXPECT_EQ(items[0].number, 2);
    EXPECT_EQ(items[0].entityNum, 10);
    EXPECT_EQ(Item(2)->origin[0], 300.0f);
}

// An item dropped onto the jump pad is never made a goal.
TEST_F(BotItemsTest, NoDroppedItemOnAJumpPad) {
    mb = AF_PadMap();
    LoadWorld(AF_PadEntities("0 0 300"), nullptr, AF_PadContents);
    FramesUntilInitialized();
    ASSERT_TRUE(AAS_Initialized());
    for (float t : {50.0f, 50.05f}) ReportItem(t, 12, MODEL_HEALTH, {0, 0, 24});
    EXPECT_TRUE(Items().empty());
    for (float t : {50.1f, 50.15f}) ReportItem(t, 12, MODEL_HEALTH, {-160, 0, 15});  // beside it: dropped
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_EQ(Items()[0].goalAreaNum, 1);
}

// Goals from level items by name, map locations and camp spots; goal names.
TEST_F(BotItemsTest, Lookups) {
    std::string said;
    LoadRooms(Entity("item_health", "-256 0 40") + Entity("item_health", "320 0 40", "\"notbot\" \"1\"\n") + Entity("item_health", "-300 0 40") +
                  Entity("item_armor", "0 0 40", "\"notfree\" \"1\"\n") + Entity("target_location", "-256 0 64", "\"message\" \"West Room\"\n") +
                  Entity("target_location", "320 0 64", "\"message\" \"East Room\"\n") +
                  Entity("info_camp", "-256 0 64", "\"message\" \"west\"\n") + Entity("info_camp", "320 0 64", "\"message\" \"east\"\n") +
                  Entity("info_camp", "0 0 -8", "\"message\" \"buried\"\n"),
              &said);
    EXPECT_NE(said.find("camp spot at 0.0 0.0 -8.0 in solid\n"), std::string::npos) << said;

    // by name, ignoring case, walking on from the number given back; a
    // notbot item and one the game type leaves out are skipped
    botGoal_t goal{};
    EXPECT_EQ(be->BotGetLevelItemGoal(-1, "HEALTH", &goal), 3);
    EXPECT_EQ(goal.areaNum, 1);
    EXPECT_EQ(goal.flags, GOALFLAG_ITEM);
    EXPECT_EQ(goal.itemInfo, 0);
    EXPECT_EQ(goal.mins[0], -15.0f);
    EXPECT_EQ(goal.origin[0], -300.0f);
    EXPECT_EQ(be->BotGetLevelItemGoal(3, "health", &goal), 1);
    EXPECT_EQ(be->BotGetLevelItemGoal(1, "health", &goal), -1);
    EXPECT_EQ(be->BotGetLevelItemGoal(-1, "armor", &goal), -1);
    EXPECT_EQ(be->BotGetLevelItemGoal(77, "health", &goal), -1);  // no such start

    memset(&goal, 0x33, sizeof(goal));
    EXPECT_EQ(be->BotGetMapLocationGoal("east room", &goal), 1);
    EXPECT_EQ(goal.origin[0], 320.0f);
    EXPECT_EQ(goal.areaNum, 5);
    EXPECT_EQ(goal.mins[2], -8.0f);
    EXPECT_EQ(goal.maxs[2], 8.0f);
    EXPECT_EQ(goal.entityNum, 0);
    EXPECT_EQ(goal.number, 0);
    EXPECT_EQ(goal.flags, 0);
    memset(&goal, 0x33, sizeof(goal));
    EXPECT_EQ(be->BotGetMapLocationGoal("North Room", &goal), 0);
    EXPECT_EQ(goal.areaNum, 0x33333333);  // left as it was

    // camp spots in list order (reverse map order); the buried one is gone
    EXPECT_EQ(be->BotGetNextCampSpotGoal(-5, &goal), 1);
    EXPECT_EQ(goal.origin[0], 320.0f);
    EXPECT_EQ(be->BotGetNextCampSpotGoal(1, &goal), 2);
    EXPECT_EQ(goal.origin[0], -256.0f);
    EXPECT_EQ(goal.areaNum, 1);
    EXPECT_EQ(be->BotGetNextCampSpotGoal(2, &goal), 0);

    // names; a size below 1 writes nothing
    char name[8];
    be->BotGoalName(4, name, sizeof(name));
    EXPECT_STREQ(name, "Armor");
    be->BotGoalName(99, name, sizeof(name));
    EXPECT_STREQ(name, "");
    be->BotGoalName(1, name, 4);
    EXPECT_STREQ(name, "Hea");
    name[0] = 'x';
    for (int size : {0, -1}) {
        be->BotGoalName(1, name, size);
        EXPECT_EQ(name[0], 'x') << size;
    }
}

// In team games (3 and up) "notteam" items are left out, in the single
// player game (2) "notsingle" ones, and below 2 "notfree" ones.
TEST_F(BotItemsTest, GameTypeFilter) {
    levelItem_t li{};
    struct {
        int gametype, flags, allowed;
    } cases[] = {{0, ITEMFLAG_NOTFREE, 0}, {1, ITEMFLAG_NOTFREE, 0}, {1, ITEMFLAG_NOTTEAM, 1}, {2, ITEMFLAG_NOTSINGLE, 0},
                 {2, ITEMFLAG_NOTFREE, 1}, {3, ITEMFLAG_NOTTEAM, 0}, {4, ITEMFLAG_NOTSINGLE, 1}, {4, ITEMFLAG_NOTBOT, 1}};
    int saved = g_gametype;
    for (auto &c : cases) {
        g_gametype = c.gametype;
        li.flags = c.flags;
        EXPECT_EQ(BotLevelItemAllowed(&li), c.allowed) << c.gametype << " " << c.flags;
    }
    g_gametype = saved;
}

// The library traces without a pass entity as -1, and a game may hand it
// any number: neither reaches outside the game's entities.
TEST_F(BotItemsTest, TracesWithoutAPassEntity) {
    AF_ThreeRooms(mb);
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    gentity_t *few = new gentity_t[2]();  // a heap array, so that a read past it shows
    SV_LocateGameData(few, 2, (int)sizeof(gentity_t), nullptr, 0);
    vec3_t start = {-256, 0, 64}, end = {-256, 0, -64}, zero = {0, 0, 0};
    for (int pass : {-1, 2, 5000, ENTITYNUM_NONE}) {
        botTrace_t trace = AAS_Trace(start, zero, zero, end, pass, ITEM_TRACE_CONTENTS);
        EXPECT_NEAR(trace.fraction, 0.5f, 0.01f) << pass;  // the floor
    }
    SV_LocateGameData(ents, 8, (int)sizeof(gentity_t), nullptr, 0);
    delete[] few;
}
