// test_ai_character.cpp -- bot characters: the shared bot files' default and
// test character and character files the tests write, loaded by skill with
// their fallbacks and interpolation, and read through the getters.
#include <cmath>
#include <functional>

#include "bots/bot_fixture.h"

// The characteristic numbers of the shared files' "chars.h".
enum { CH_NAME = 0, CH_GENDER = 1, CH_ATTACK = 2, CH_REACTION = 5, CH_AIM = 6, CH_JUMPER = 9 };

// Each test starts with the library already set up, because SetUp runs the script fixture first
// and then Setup. Load and String wrap the library's calls so that a test can check the returned
// handle or text apart from what was printed. A handle of 0 stands for a failed load.
class BotCharacter : public ScriptFixture {
  protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        Setup();
    }

    // The load runs inside TH_Printed, so its messages end up in said when the caller passes one.
    // Earlier text there is replaced, not added to, which lets a test reuse one string for several
    // loads.
    int Load(const char *file, float skill, std::string *said = nullptr) {
        int handle = 0;
        std::string out = TH_Printed([&] { handle = be->BotLoadCharacter(file, skill); });
        if (said) *said = out;
        return handle;
    }

    // The buffer starts empty, so a getter that refuses the characteristic and writes nothing
    // yields "". The not-a-string case further down relies on this.
    std::string String(int ch, int index) {
        char buf[64] = "";
        be->Characteristic_String(ch, index, buf, sizeof(buf));
        return buf;
    }
};

TEST_F(BotCharacter, SkillsAreClampedAndInterpolatedBetweenStoredOnes) {
    int one = Load(BF_CHARACTER, 0.3f);
    ASSERT_NE(one, 0);
    EXPECT_EQ(BotCharacterFromHandle(one)->skill, 1.0f);
    EXPECT_FLOAT_EQ(be->Characteristic_Float(one, CH_ATTACK), 0.1f);
    // Asking for exactly 1 finds the character that 0.3 loaded, so the cache goes by the clamped
    // skill and not by the one asked for.
    EXPECT_EQ(Load(BF_CHARACTER, 1), one);  // the cached character
    int five = Load(BF_CHARACTER, 7);
    EXPECT_FLOAT_EQ(be->Characteristic_Float(five, CH_ATTACK), 1.0f);
    EXPECT_EQ(BotCharacterFromHandle(five)->skill, 5.0f);

    // skill 2: a third of the way from 1 to 4, for its own floats and for
    // those filled from the default
    std::string said;
    // Skill 1 is cached by now, so only the block for 4 has to be read. The weight is (2 - 1) / (4
    // - 1) = 1/3, which gives 0.3 for the attack, 2.5 for the reaction and 0.2 for the aim.
    int two = Load(BF_CHARACTER, 2, &said);
    ASSERT_NE(two, 0);
    EXPECT_NE(said.find("loaded skill 4 from " BF_CHARACTER "\n"), std::string::npos) << said;
    EXPECT_EQ(BotCharacterFromHandle(two)->skill, 2.0f);
    EXPECT_FLOAT_EQ(be->Characteristic_Float(two, CH_ATTACK), 0.1f + (0.7f - 0.1f) / 3);
    EXPECT_FLOAT_EQ(be->Characteristic_Float(two, CH_REACTION), 3.0f - 1.5f / 3);
    EXPECT_FLOAT_EQ(be->Characteristic_Float(two, CH_AIM), 0.1f + 0.3f / 3);
    EXPECT_EQ(String(two, CH_NAME), "Tester");
    EXPECT_EQ(String(two, CH_GENDER), "it");  // from the default, copied along

    // 4.5 between 4 and 5, then from the cache
    int high = Load(BF_CHARACTER, 4.5f);
    // The weight is (4.5 - 4) / (5 - 4) = 0.5, so the attack lies halfway between 0.7 and 1.0.
    EXPECT_FLOAT_EQ(be->Characteristic_Float(high, CH_ATTACK), 0.85f);
    EXPECT_EQ(Load(BF_CHARACTER, 4.5f, &said), high);
    EXPECT_NE(said.find("loaded cached skill 4.500000 from " BF_CHARACTER "\n"), std::string::npos) << said;
}

TEST_F(BotCharacter, InterpolatedCharactersGoToTheLog) {
    // The fixture has already set the library up. It is shut down and set up again so that both
    // variables are in place when setup runs.
    be->Export_BotLibShutdown();
    Write(home.path, BASEGAME "/gvconfig.cfg", "");  // the home game folder, as a running server has it
    be->Export_BotLibVarSet("bot_developer", "1");
    be->Export_BotLibVarSet("log", "1");
    Setup();
    ASSERT_NE(Load(BF_CHARACTER, 2), 0);
    // Without the flush, lines still buffered could be absent from the file read next.
    Log_Flush();
    std::string log = TH_ReadFile(Join(home.path, BASEGAME "/botlib.log"));
    // Characteristic 2 is the attack at skill 2: 0.1 + 0.6 / 3 = 0.3. Strings are logged bare and
    // floats with six decimals, so a change of format breaks this comparison.
    EXPECT_NE(log.find(BF_CHARACTER "\nskill 2.0\n{\n    0 Tester\n    1 it\n    2 0.300000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("    9 0.500000\n}\n"), std::string::npos) << log;
}

TEST_F(BotCharacter, MissingSkillsFallBackToTheDefaultAndOtherSkills) {
    WriteBotFile("bots/nofour_c.c", "skill 1 { 0 \"one\" }\nskill 5 { 0 \"five\" }\n");
    std::string said;
    int h = Load("bots/nofour_c.c", 4, &said);
    // The result is the cached default character itself, not a copy made for this file. The
    // message below still names the file that was asked for.
    EXPECT_EQ(h, BotFindCachedCharacter(DEFAULT_CHARACTER, 4));
    EXPECT_NE(said.find("couldn't find skill 4 in bots/nofour_c.c\n"), std::string::npos) << said;
    EXPECT_NE(said.find("loaded cached default skill 4 from bots/nofour_c.c\n"), std::string::npos) << said;
    EXPECT_EQ(String(h, CH_NAME), "default");

    // with the default file gone too: the file's first block
    WriteBotFile("bots/default_c.c", "");
    // With reloading off, the default character cached above could answer again and hide that its
    // file is now empty.
    be->Export_BotLibVarSet("bot_reloadcharacters", "1");
    h = Load("bots/nofour_c.c", 3, &said);
    ASSERT_NE(h, 0) << said;
    EXPECT_NE(said.find("loaded skill 1.000000 from bots/nofour_c.c\n"), std::string::npos) << said;

    WriteBotFile("bots/empty_c.c", "");
    // Zero comes back only when neither the file nor the default has a block left to fall back on.
    // The default file was emptied above.
    EXPECT_EQ(Load("bots/empty_c.c", 1, &said), 0);
    EXPECT_NE(said.find("couldn't load any skill from bots/empty_c.c\n"), std::string::npos) << said;
}

TEST_F(BotCharacter, OnlyFloatsOnBothSidesAreInterpolated) {
    // The four indices cover the pairings: 20 is a float then an integer, 21 an integer then a
    // float, 22 a string in the first block alone, and 23 a float in both. Only 23 is blended: 2 +
    // (8 - 2) * 2/3 = 6.
    WriteBotFile("bots/mixed_c.c", "skill 1 { 20 1.5 21 4 22 \"s\" 23 2.0 }\nskill 4 { 20 3 21 5.5 23 8.0 }\n");
    int h = Load("bots/mixed_c.c", 3);
    ASSERT_NE(h, 0);
    std::string said = TH_Printed([&] { EXPECT_EQ(be->Characteristic_Float(h, 20), 0.0f); });
    EXPECT_NE(said.find("characteristic 20 is not initialized\n"), std::string::npos) << said;
    EXPECT_EQ(be->Characteristic_Integer(h, 21), 4);  // the first one's integer
    EXPECT_EQ(String(h, 22), "s");
    EXPECT_FLOAT_EQ(be->Characteristic_Float(h, 23), 6.0f);

    // two characters of one skill: the first one's values, never NaN
    int one = Load("bots/mixed_c.c", 1);
    // Both sides have skill 1, so the usual weight would be (3 - 1) / (1 - 1). Dividing by that
    // zero and multiplying by a value difference of zero would give NaN.
    int same = BotInterpolateCharacters(one, one, 3);
    ASSERT_NE(same, 0);
    EXPECT_EQ(be->Characteristic_Float(same, 23), 2.0f);
    EXPECT_FALSE(std::isnan(be->Characteristic_Float(same, CH_AIM)));
}

TEST_F(BotCharacter, GettersConvertBoundAndCheck) {
    WriteBotFile("bots/num_c.c", "skill 1 { 30 2.9 31 7 32 \"text\" }");
    int h = Load("bots/num_c.c", 1);
    ASSERT_NE(h, 0);
    EXPECT_EQ(be->Characteristic_Integer(h, 30), 2);
    // The value is put into the record directly, because a script cannot hold it: the loader
    // refuses a minus sign. The result -2 shows that the conversion cuts towards zero and does not
    // round down to -3.
    BotCharacterFromHandle(h)->c[30].value._float = -2.9f;
    EXPECT_EQ(be->Characteristic_Integer(h, 30), -2);
    // Converting a float outside the int range is undefined in C++, so the getter has to limit the
    // value before the cast.
    BotCharacterFromHandle(h)->c[30].value._float = 1e30f;
    EXPECT_EQ(be->Characteristic_Integer(h, 30), INT32_MAX);
    EXPECT_EQ(be->Characteristic_Float(h, 31), 7.0f);
    // The stored 7 is moved to the nearer bound: down to 1 for 0 to 1, up to 8 for 8 to 9, down to
    // 5 for 0 to 5. Between -5 and 10 it stays 7.
    EXPECT_EQ(be->Characteristic_BFloat(h, 31, 0, 1), 1.0f);
    EXPECT_EQ(be->Characteristic_BFloat(h, 31, 8, 9), 8.0f);
    EXPECT_EQ(be->Characteristic_BInteger(h, 31, 0, 5), 5);
    EXPECT_EQ(be->Characteristic_BInteger(h, 31, -5, 10), 7);

    char buf[8];
    // The filler shows which bytes were written. A size of 4 leaves three letters and the
    // terminator, while a size of 0 must not write even a terminator.
    memset(buf, '#', sizeof(buf));
    be->Characteristic_String(h, 32, buf, 4);
    EXPECT_STREQ(buf, "tex");
    memset(buf, '#', sizeof(buf));
    be->Characteristic_String(h, 32, buf, 0);
    EXPECT_EQ(buf[0], '#');

    // Each call holds its own check of the returned value and runs inside TH_Printed, so value and
    // message come from the same call. Handles 0 and 65 lie outside 1 to 64, while 40 is in range
    // but holds no character, hence the different message.
    struct {
        std::function<void()> call;
        const char *said;
    } cases[] = {
        {[&] { EXPECT_EQ(be->Characteristic_BFloat(h, 31, 1, 0), 0.0f); }, "cannot bound characteristic 31 between 1.000000 and 0.000000\n"},
        {[&] { EXPECT_EQ(be->Characteristic_BInteger(h, 31, 3, 2), 0); }, "cannot bound characteristic 31 between 3 and 2\n"},
        {[&] { EXPECT_EQ(be->Characteristic_Float(h, 32), 0.0f); }, "characteristic 32 is not a float\n"},
        {[&] { EXPECT_EQ(be->Characteristic_Integer(h, 32), 0); }, "characteristic 32 is not an integer\n"},
        {[&] { EXPECT_EQ(String(h, 31), ""); }, "characteristic 31 is not a string\n"},
        {[&] { EXPECT_EQ(be->Characteristic_Integer(h, 80), 0); }, "characteristic 80 does not exist\n"},
        {[&] { EXPECT_EQ(be->Characteristic_Float(h, -1), 0.0f); }, "characteristic -1 does not exist\n"},
        {[&] { EXPECT_EQ(be->Characteristic_Float(0, 1), 0.0f); }, "^1Fatal: character handle 0 out of range\n"},
        {[&] { EXPECT_EQ(be->Characteristic_BInteger(65, 1, 0, 1), 0); }, "^1Fatal: character handle 65 out of range\n"},
        {[&] { EXPECT_EQ(be->Characteristic_Integer(40, 1), 0); }, "^1Fatal: invalid character 40\n"},
    };
    for (auto &c : cases) {
        std::string said = TH_Printed(c.call);
        EXPECT_NE(said.find(c.said), std::string::npos) << c.said << said;
    }
}

TEST_F(BotCharacter, DamagedFilesFailWithTheirError) {
    // In these one-line files, 4000000000 does not fit a signed 32-bit integer and would turn
    // negative if it were cast before the range check. The last text has a skill 2 block while
    // skill 1 is asked for, so it is skipped by counting braces, and one brace is still open when
    // the file ends.
    struct {
        const char *text;
        const char *said;
    } cases[] = {
        {"skill 1 { 2 0.5 2 0.6 }", "characteristic 2 already initialized"},
        {"skill 1 { 80 1 }", "characteristic index out of range [0, 79]"},
        {"skill 1 { 4000000000 1 }", "characteristic index out of range [0, 79]"},
        {"skill 1 { x 1 }", "expected integer index, found x"},
        {"skill 1 { 1.5 1 }", "expected integer index, found 1.5"},
        {"skill 1 { 3 { }", "expected integer, float or string, found {"},
        {"skill 1 { 3 -1 }", "expected integer, float or string, found -"},
        {"level 1 { }", "unknown definition level"},
        {"skill one { }", "expected a number, found one"},
        {"skill 1 ( }", "expected {, found ("},
        {"skill 2 { { 1 2 }", "couldn't read expected token"},  // skipped to the end
    };
    for (auto &c : cases) {
        WriteBotFile("bots/bad_c.c", c.text);
        botCharacter_t *ch = nullptr;
        // The file loader is called directly, since BotLoadCharacter would go on to its fallbacks
        // and could return a character in spite of the error.
        std::string said = TH_Printed([&] { ch = BotLoadCharacterFromFile("bots/bad_c.c", 1); });
        EXPECT_EQ(ch, nullptr) << c.text;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.text << "\n" << said;
        EXPECT_NE(said.find("file bots/bad_c.c, line 1: "), std::string::npos) << said;
    }
    // the end of the file ends a block that is being read
    WriteBotFile("bots/open_c.c", "skill 1 { 3 \"x\" ");
    botCharacter_t *ch = nullptr;
    TH_Printed([&] { ch = BotLoadCharacterFromFile("bots/open_c.c", 1); });
    ASSERT_NE(ch, nullptr);
    EXPECT_STREQ(ch->c[3].value.string, "x");
    // This character came straight from the file loader and has no handle, so the test releases
    // it. The string is a block of its own and must go first, while the record that points to it
    // still exists.
    FreeMemory(ch->c[3].value.string);
    FreeMemory(ch);
    std::string said = TH_Printed([&] { EXPECT_EQ(BotLoadCharacterFromFile("bots/nosuch_c.c", 1), nullptr); });
    EXPECT_NE(said.find("counldn't load bots/nosuch_c.c\n"), std::string::npos) << said;
}

TEST_F(BotCharacter, HandlesAreSharedUntilReloadingAndFreeing) {
    int h = Load(BF_CHARACTER, 1);
    be->BotFreeCharacter(h);  // kept without bot_reloadcharacters
    EXPECT_EQ(be->Characteristic_Float(h, CH_ATTACK), 0.1f);

    // reloading: every load a new handle until all 64 are taken
    be->Export_BotLibVarSet("bot_reloadcharacters", "1");
    std::vector<int> handles;
    std::string said;
    // Seventy tries are more than the 64 handles, so the loop is expected to end at the break. Two
    // handles are already in use, which leaves 62.
    for (int i = 0; i < 70; i++) {
        int n = Load(BF_CHARACTER, 1, &said);
        if (!n) break;
        handles.push_back(n);
    }
    EXPECT_EQ(handles.size(), 62u);  // beside the default and the cached character
    EXPECT_EQ(said.find("couldn't"), std::string::npos) << said;  // no message for full handles
    // With reloading on, the free takes effect: the handle turns invalid at once, and the load at
    // the end finds room again.
    be->BotFreeCharacter(handles.back());
    said = TH_Printed([&] { EXPECT_EQ(be->Characteristic_Float(handles.back(), CH_ATTACK), 0.0f); });
    EXPECT_NE(said.find("invalid character " + std::to_string(handles.back()) + "\n"), std::string::npos) << said;
    EXPECT_NE(Load(BF_CHARACTER, 1), 0);
    // shutdown frees every character
}
