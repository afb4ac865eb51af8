// test_ai_weapon.cpp -- weapons: the shared bot files' configuration and
// configurations the tests write, weapon states with their weights, and the
// best fight weapon for inventories as the game passes them.
#include "bots/bot_fixture.h"

// The inventory numbers of the shared files' "inv.h".
enum { INV_HEALTH = 1, INV_SCATTERGUN = 11, INV_REPEATER = 12, INV_LAUNCHER = 13, INV_PELLETS = 20, INV_SLUGS = 21, INV_ROCKETS = 22 };

class BotWeapon : public ScriptFixture {
  protected:
    int inventory[BOTLIB_INVENTORY_SIZE] = {};

    // the setup step runs without the library's setup here: its states and
    // cached weights go with the test all the same
    void TearDown() override {
        if (!botlibglobals.setup) {
            BotShutdownWeaponAI();
            BotShutdownWeights();
        }
        ScriptFixture::TearDown();
    }

    // Loads the configuration text through the setup step; its result, and
    // what it printed in *said.
    int SetupWith(const std::string &text, std::string *said) {
        WriteBotFile("test_weapons.c", text);
        be->Export_BotLibVarSet("weaponconfig", "test_weapons.c");
        int result = -1;
        *said = TH_Printed([&] { result = BotSetupWeaponAI(); });
        return result;
    }

    static std::string Weapon(int number, const char *name, const char *projectile) {
        return "weaponinfo { number " + std::to_string(number) + " name \"" + name + "\" projectile \"" + projectile + "\" }\n";
    }
    static std::string Projectile(const char *name) { return std::string("projectileinfo { name \"") + name + "\" damage 5 }\n"; }
};

TEST_F(BotWeapon, SetupLoadsTheSharedConfiguration) {
    std::string said = TH_Printed([&] { Setup(); });
    EXPECT_NE(said.find("loaded weapons.c\n"), std::string::npos) << said;
    ASSERT_NE(weaponconfig, nullptr);
    EXPECT_EQ(weaponconfig->numWeapons, 32);
    EXPECT_EQ(weaponconfig->numProjectiles, 4);

    int ws = be->BotAllocWeaponState();
    ASSERT_EQ(ws, 1);
    weaponInfo_t wi;
    memset(&wi, 0, sizeof(wi));
    be->BotGetWeaponInfo(ws, 4, &wi);
    EXPECT_EQ(wi.valid, 1);
    EXPECT_EQ(wi.number, 4);
    EXPECT_STREQ(wi.name, "Launcher");
    EXPECT_STREQ(wi.model, "models/weapons/launcher.md3");
    EXPECT_EQ(wi.speed, 900.0f);
    EXPECT_EQ(wi.ammoindex, INV_ROCKETS);
    EXPECT_EQ(wi.recoil[2], 5.0f);
    // its projectile block comes later in the file and is copied all the same
    EXPECT_STREQ(wi.proj.name, "rocket");
    EXPECT_EQ(wi.proj.damage, 100);
    EXPECT_EQ(wi.proj.radius, 120.0f);
    EXPECT_EQ(wi.proj.push, 1.5f);
    be->BotGetWeaponInfo(ws, 2, &wi);
    EXPECT_EQ(wi.numprojectiles, 11);
    EXPECT_EQ(wi.offset[2], 8.0f);
    EXPECT_STREQ(wi.proj.name, "pellet");

    // numbers 1 .. 31 only; an empty slot copies as it is
    for (int number : {0, 32, -1}) {
        memset(&wi, 0x5a, sizeof(wi));
        said = TH_Printed([&] { be->BotGetWeaponInfo(ws, number, &wi); });
        EXPECT_NE(said.find("weapon number out of range\n"), std::string::npos) << number;
        EXPECT_EQ(wi.valid, 0x5a5a5a5a) << number;
    }
    be->BotGetWeaponInfo(ws, 31, &wi);
    EXPECT_EQ(wi.valid, 0);
}

TEST_F(BotWeapon, DamagedConfigurationsFailWithTheirError) {
    const std::string ok = Projectile("p");
    struct {
        std::string text;
        const char *said;
    } cases[] = {
        {ok + Weapon(32, "w", "p"), "weapon info number 32 out of range in test_weapons.c\n"},
        {ok + Weapon(-1, "w", "p"), "weapon info number -1 out of range in test_weapons.c\n"},
        {ok + Weapon(70000, "w", "p"), "value 70000 out of range [-32768, 32767]"},
        {ok + "weaponinfo { number 3 projectile \"p\" }", "weapon 3 has no name in test_weapons.c\n"},
        {ok + "weaponinfo { number 3 name \"w\" }", "weapon w has no projectile in test_weapons.c\n"},
        {ok + Weapon(3, "w", "q"), "weapon w uses undefined projectile in test_weapons.c\n"},
        {ok + "ammo { }", "unknown definition ammo in test_weapons.c\n"},
        {ok + "weaponinfo { number 1 colour 3 }", "unknown structure field colour"},
        {ok + "projectileinfo { name \"p\" ", "couldn't read expected token"},
    };
    for (auto &c : cases) {
        std::string said;
        EXPECT_EQ(SetupWith(c.text, &said), BOTLIBERR_CANNOT_LOAD_WEAPON_CONFIG) << c.text;
        EXPECT_EQ(weaponconfig, nullptr);
        EXPECT_NE(said.find(c.said), std::string::npos) << c.text << "\n" << said;
        EXPECT_NE(said.find("couldn't load the weapon config\n"), std::string::npos) << said;
    }

    // one projectile more than max_projectileinfo allows
    be->Export_BotLibVarSet("max_projectileinfo", "2");
    std::string said;
    EXPECT_EQ(SetupWith(Projectile("a") + Projectile("b") + Projectile("c"), &said), BOTLIBERR_CANNOT_LOAD_WEAPON_CONFIG);
    EXPECT_NE(said.find("more than 2 projectiles defined in test_weapons.c\n"), std::string::npos) << said;
    EXPECT_EQ(SetupWith(Projectile("a") + Projectile("b") + Weapon(31, "w", "b") + Weapon(31, "v", "a"), &said), 0) << said;
    EXPECT_STREQ(weaponconfig->weaponInfo[31].name, "v");  // a later block of one number replaces the earlier one
    EXPECT_STREQ(weaponconfig->weaponInfo[31].proj.name, "a");

    be->Export_BotLibVarSet("weaponconfig", "nosuch.c");
    said = TH_Printed([&] { EXPECT_EQ(BotSetupWeaponAI(), BOTLIBERR_CANNOT_LOAD_WEAPON_CONFIG); });
    EXPECT_NE(said.find("counldn't load nosuch.c\n"), std::string::npos) << said;
}

TEST_F(BotWeapon, LibrarySetupStopsWithoutAWeaponConfiguration) {
    be->Export_BotLibVarSet("weaponconfig", "nosuch.c");
    int result = 0;
    std::string said = TH_Printed([&] { result = be->Export_BotLibSetup(); });
    EXPECT_EQ(result, BOTLIBERR_CANNOT_LOAD_WEAPON_CONFIG);
    EXPECT_NE(said.find("^1Fatal: couldn't load the weapon config\n"), std::string::npos) << said;
    EXPECT_FALSE(botlibglobals.setup);
}

TEST_F(BotWeapon, TableSizesComeFromLibraryVariables) {
    std::string said;
    be->Export_BotLibVarSet("max_weaponinfo", "0");
    ASSERT_EQ(SetupWith(Projectile("p"), &said), 0);
    EXPECT_NE(said.find("no weapon info loaded\n"), std::string::npos) << said;
    EXPECT_EQ(weaponconfig->numWeapons, 0);
    int ws = be->BotAllocWeaponState();
    for (int number : {1, 0}) {
        said = TH_Printed([&] { be->BotGetWeaponInfo(ws, number, nullptr); });
        EXPECT_NE(said.find("weapon number out of range\n"), std::string::npos) << said;
    }
    EXPECT_EQ(be->BotLoadWeaponWeights(ws, BF_WEAPON_WEIGHTS), 0);
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 1);

    // more slots: numbers up to 99
    be->Export_BotLibVarSet("max_weaponinfo", "100");
    ASSERT_EQ(SetupWith(Projectile("p") + Weapon(99, "w", "p"), &said), 0) << said;
    EXPECT_EQ(weaponconfig->numWeapons, 100);
    EXPECT_TRUE(weaponconfig->weaponInfo[99].valid);
    // the state's weight index was built for 0 slots: it is not read past
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 1);
    be->BotFreeWeaponState(ws);
}

// Slot counts are cut to 256 before the configuration is sized: a module
// setting a million asked the zone for more than it holds, a fatal error
// that ended the server.
TEST_F(BotWeapon, TableSizesAreCutBeforeSizing) {
    std::string said;
    be->Export_BotLibVarSet("max_weaponinfo", "1000000");
    be->Export_BotLibVarSet("max_projectileinfo", "1000000");
    int result = -1;
    thError_t e = TH_Catch([&] { result = SetupWith(Projectile("p") + Weapon(255, "w", "p"), &said); });
    ASSERT_FALSE(e.raised) << e.text;
    ASSERT_EQ(result, 0) << said;
    EXPECT_EQ(weaponconfig->numWeapons, 256);
    EXPECT_TRUE(weaponconfig->weaponInfo[255].valid);
    EXPECT_EQ(SetupWith(Projectile("p") + Weapon(256, "w", "p"), &said), BOTLIBERR_CANNOT_LOAD_WEAPON_CONFIG);
    EXPECT_NE(said.find("weapon info number 256 out of range in test_weapons.c\n"), std::string::npos) << said;
    be->Export_BotLibVarSet("max_weaponinfo", "32");
    be->Export_BotLibVarSet("max_projectileinfo", "32");
}

TEST_F(BotWeapon, BestFightWeaponFollowsTheWeights) {
    Setup();
    int ws = be->BotAllocWeaponState();
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 0);  // no weights yet
    ASSERT_EQ(be->BotLoadWeaponWeights(ws, BF_WEAPON_WEIGHTS), 0);

    // only the blade weighs something without guns and ammunition
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 1);
    inventory[INV_LAUNCHER] = 1;
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 1);  // no rockets
    inventory[INV_ROCKETS] = 5;
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 4);
    inventory[INV_REPEATER] = inventory[INV_SLUGS] = 50;
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 4);

    // every weight 0: weapon 1; equal weights: the lower number
    WriteBotFile("zero_w.c", "weight \"Blade\" return 0;\nweight \"Repeater\" return 0;\n");
    ASSERT_EQ(be->BotLoadWeaponWeights(ws, "zero_w.c"), 0);
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 1);
    WriteBotFile("tie_w.c", "weight \"Launcher\" return 30;\nweight \"Repeater\" return 30;\nweight \"Scattergun\" return 29;\n");
    ASSERT_EQ(be->BotLoadWeaponWeights(ws, "tie_w.c"), 0);
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 3);

    // the weights left behind stay in the shared cache
    weightConfig_t *tie = ReadWeightConfig("tie_w.c");
    ASSERT_NE(tie, nullptr);
    ASSERT_EQ(be->BotLoadWeaponWeights(ws, BF_WEAPON_WEIGHTS), 0);
    EXPECT_EQ(ReadWeightConfig("tie_w.c"), tie);

    std::string said = TH_Printed([&] { EXPECT_EQ(be->BotLoadWeaponWeights(ws, "nosuch_w.c"), BOTLIBERR_CANNOT_LOAD_WEAPON_WEIGHTS); });
    EXPECT_NE(said.find("couldn't load weapon config nosuch_w.c\n"), std::string::npos) << said;
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 0);  // the old weights are gone
    be->BotFreeWeaponState(ws);
}

TEST_F(BotWeapon, StatesAreHandlesOneToSixtyFour) {
    Setup();
    for (int i = 1; i <= 64; i++) ASSERT_EQ(be->BotAllocWeaponState(), i);
    EXPECT_EQ(be->BotAllocWeaponState(), 0);
    be->BotFreeWeaponState(7);
    EXPECT_EQ(be->BotAllocWeaponState(), 7);
    ASSERT_EQ(be->BotLoadWeaponWeights(7, BF_WEAPON_WEIGHTS), 0);

    struct {
        int handle;
        const char *said;
    } bad[] = {{0, "weapon state handle 0 out of range\n"}, {65, "weapon state handle 65 out of range\n"}};
    for (auto &c : bad) {
        std::string said = TH_Printed([&] {
            EXPECT_EQ(be->BotChooseBestFightWeapon(c.handle, inventory), 0);
            EXPECT_EQ(be->BotLoadWeaponWeights(c.handle, BF_WEAPON_WEIGHTS), BOTLIBERR_CANNOT_LOAD_WEAPON_WEIGHTS);
            be->BotGetWeaponInfo(c.handle, 1, nullptr);
            be->BotResetWeaponState(c.handle);
            be->BotFreeWeaponState(c.handle);
        });
        EXPECT_NE(said.find(std::string("^1Fatal: ") + c.said), std::string::npos) << said;
    }
    be->BotFreeWeaponState(9);
    std::string said = TH_Printed([&] { EXPECT_EQ(be->BotChooseBestFightWeapon(9, inventory), 0); });
    EXPECT_NE(said.find("invalid weapon state 9\n"), std::string::npos) << said;
    // shutdown frees every state with its weights
}
