// test_ai_weight.cpp -- fuzzy weights: weight files the tests write, read
// through the real file system, evaluated over inventories as the game
// passes them; the cache, evolution, interbreeding and scaling.
#include <cmath>
#include <cstdlib>

#include "bots/bot_fixture.h"

// The fixture shares its name with the function it tests. Inside the class and the tests derived
// from it, plain FuzzyWeight means the class, so calls to the function must be written
// ::FuzzyWeight. Loading goes through Load, evaluation through Weight, and First gives direct
// access to a weight's separator chain.
class FuzzyWeight : public ScriptFixture {
  protected:
    // The slot number is what a switch names: switch (3) reads inventory[3]. Every test gets a new
    // fixture object, so all slots start at 0.
    int inventory[BOTLIB_INVENTORY_SIZE] = {};
    int files = 0;

    // The tests read weights without the library's setup, so the cached configurations are dropped
    // here. The file names restart at weights1.c in the next test, which must not be handed this
    // test's weights.
    void TearDown() override {
        BotShutdownWeights();
        ScriptFixture::TearDown();
    }

    // Writes the text as a new weight file and loads it; what the load
    // printed goes to *said.
    weightConfig_t *Load(const std::string &text, std::string *said = nullptr) {
        // Each load gets its own name because the cache goes by name: a second text under an old
        // name would return the first configuration.
        std::string name = "weights" + std::to_string(++files) + ".c";
        WriteBotFile(name, text);
        weightConfig_t *wc = nullptr;
        std::string out = TH_Printed([&] { wc = ReadWeightConfig(name.c_str()); });
        if (said) *said = out;
        return wc;
    }

    // A missing name fails the test and gives NAN, which compares equal to nothing, so the
    // caller's own check fails too and index -1 never reaches the function.
    float Weight(weightConfig_t *wc, const char *name) {
        int i = FindFuzzyWeight(wc, name);
        EXPECT_GE(i, 0) << name;
        return i < 0 ? NAN : ::FuzzyWeight(inventory, wc, i);
    }

    // The name must be one that wc holds, since the index found is used unchecked. The pointer
    // leads into wc itself, so later changes to the configuration show through it.
    fuzzySeperator_t *First(weightConfig_t *wc, const char *name) { return wc->weights[FindFuzzyWeight(wc, name)].firstSeparator; }
};

TEST_F(FuzzyWeight, SwitchesInterpolateBetweenCasesButNotTowardTheDefault) {
    weightConfig_t *wc = Load(
        "weight \"plain\" { return 5; }\n"
        "weight \"ranged\" return balance(5, 2, 8);\n"
        "weight \"health\" { switch (3) { case 10: return 0; case 20: return 100; default: return 50; } }\n"
        "#define ARMOR 7\n"
        "weight \"nested\" {\n"
        "  switch (ARMOR) {\n"
        "    case 1: { switch (3) { case 10: return 4; default: return 8; } }\n"
        "    case 100: return 20;\n"
        "    default: return 30;\n"
        "  }\n"
        "}\n");
    ASSERT_NE(wc, nullptr);
    ASSERT_EQ(wc->numWeights, 4);
    EXPECT_EQ(Weight(wc, "plain"), 5.0f);
    EXPECT_EQ(Weight(wc, "ranged"), 5.0f);  // decided: the weight itself
    EXPECT_EQ(FindFuzzyWeight(wc, "Plain"), -1);  // names are exact

    // From 10 up to 20 the weight runs from 0 to 100: 15 gives (15 - 10) / (20 - 10) * 100 = 50,
    // and 19 gives 90. At 20 the default's 50 counts at once, with no slide down from 100.
    for (auto [v, want] : {std::pair{5, 0.0f}, {15, 50.0f}, {10, 0.0f}, {19, 90.0f}, {20, 50.0f}, {25, 50.0f}, {-7, 0.0f}}) {
        inventory[3] = v;
        EXPECT_FLOAT_EQ(Weight(wc, "health"), want) << v;
    }
    // below the first case its child counts; from there on toward the next
    // case the child and the next weight are interpolated
    inventory[7] = 0;
    inventory[3] = 5;
    EXPECT_EQ(Weight(wc, "nested"), 4.0f);
    // Exactly on the first case the blend starts with fraction 0, so the child's 4 is still the
    // whole result.
    inventory[7] = 1;
    EXPECT_FLOAT_EQ(Weight(wc, "nested"), 4.0f);
    // 34 lies (34 - 1) / (100 - 1) = 1/3 of the way to case 100, so the result is a third of the
    // way from the child's 4 to 20, about 9.33.
    inventory[7] = 34;
    EXPECT_FLOAT_EQ(Weight(wc, "nested"), 4.0f + (20.0f - 4.0f) / 3.0f);
    inventory[7] = 200;
    EXPECT_EQ(Weight(wc, "nested"), 30.0f);

    // extreme inventory values and case values do not overflow the blend
    weightConfig_t *wide = Load("weight \"v\" switch (0) { case 2147483648: return 1; case 2147483647: return 3; default: return 0; }");
    ASSERT_NE(wide, nullptr);
    // One below the last case, since INT32_MAX itself would reach the default's 0. The first case
    // value wraps to the lowest int, so the cases lie 2^32 - 1 apart, more than an int holds; the
    // fraction here is almost 1.
    inventory[0] = INT32_MAX - 1;
    EXPECT_NEAR(Weight(wide, "v"), 3.0f, 1e-6f);
    // 0 is halfway between the two case values, so the result is halfway between 1 and 3.
    inventory[0] = 0;
    EXPECT_NEAR(Weight(wide, "v"), 2.0f, 1e-6f);
}

TEST_F(FuzzyWeight, UndecidedDrawsStayInTheBalanceRange) {
    weightConfig_t *wc = Load("weight \"ranged\" { return balance(5, 2, 8); }\n"
                              "weight \"fixed\" { return 3; }\n"
                              "weight \"mixed\" { switch (1) { case 10: return balance(10, 0, 20); default: return 40; } }\n");
    ASSERT_NE(wc, nullptr);
    // A fixed seed makes the draws repeat from run to run, so the spread checks below do not pass
    // or fail by luck.
    srand(1234);
    // Both start outside 2 .. 8 on the wrong side, so the first draw replaces them both.
    float lo = 100, hi = -100;
    for (int i = 0; i < 500; i++) {
        float w = FuzzyWeightUndecided(inventory, wc, FindFuzzyWeight(wc, "ranged"));
        lo = std::min(lo, w);
        hi = std::max(hi, w);
        EXPECT_EQ(FuzzyWeightUndecided(inventory, wc, FindFuzzyWeight(wc, "fixed")), 3.0f);
    }
    EXPECT_GE(lo, 2.0f);
    EXPECT_LE(hi, 8.0f);
    EXPECT_LT(lo, 3.0f);  // the draws spread over the range
    EXPECT_GT(hi, 7.0f);
    // interpolated toward the default: only the balance side draws
    inventory[1] = 15;
    // The balance draws from 0 .. 20 and the default is 40, so any blend of the two lies in 0 ..
    // 40 and the bounds hold whatever the draw.
    for (int i = 0; i < 50; i++) {
        float w = FuzzyWeightUndecided(inventory, wc, FindFuzzyWeight(wc, "mixed"));
        EXPECT_GE(w, 0.0f);
        EXPECT_LE(w, 40.0f);
    }
    // The decided evaluation of the same inventory does not blend: 15 is past case 10, so the
    // default's 40 counts whole.
    EXPECT_EQ(::FuzzyWeight(inventory, wc, FindFuzzyWeight(wc, "mixed")), 40.0f);
}

TEST_F(FuzzyWeight, FilesLoadWithWarningsOrFailWithTheirError) {
    // One weight more than the 128 a configuration takes. The surplus only brings a warning, and
    // the first 128 are kept.
    std::string many;
    for (int i = 0; i < 129; i++) many += "weight \"w" + std::to_string(i) + "\" return " + std::to_string(i) + ";\n";
    // The switches are never closed, but the depth limit of 32 must stop the reader before it gets
    // to the end of the text.
    std::string deep = "weight \"w\" ";
    for (int i = 0; i < 40; i++) deep += "switch (1) { case 1: ";
    struct {
        std::string text;
        int weights;  // -1: the load fails
        const char *said;
    } cases[] = {
        {"weight \"neg\" return -3;", 1, "negative value set to zero"},
        {many, 128, "too many fuzzy weights"},
        {"weight \"w\" switch (1) { case 1: return 2; }", 1, "switch without default"},
        {"weight \"w\" switch (1) { default: return 1; default: return 2; }", -1, "switch already has a default"},
        {"weight \"w\" switch (300) { default: return 1; }", -1, "inventory index 300 out of range [0, 255]"},
        {"weight \"w\" switch (255) { default: return 1; }", 1, ""},
        {"weight \"w\" switch (1.5) { default: return 1; }", -1, "found 1.5"},
        {"weight \"w\" switch (1) { other 3: return 1; }", -1, "invalid name other"},
        {"weight \"w\" switch (1) { case 3: give 1; }", -1, "invalid name give"},
        {"weight \"w\" { return 1; ", -1, "couldn't find expected }"},
        {"weight \"w\" return balance(1, 2);", -1, "expected ,, found )"},
        {"weight \"w\" return x;", -1, "invalid return value x"},
        {"weight \"w\" return - x;", -1, "expected a number, found x"},
        {"weight w return 1;", -1, "expected a string, found w"},
        {"weight \"a\" return 1; item \"b\" return 2;", -1, "invalid name item"},
        {deep, -1, "switches nested deeper than 32"},
    };
    for (auto &c : cases) {
        std::string said;
        weightConfig_t *wc = Load(c.text, &said);
        if (c.weights < 0) {
            EXPECT_EQ(wc, nullptr) << c.text;
        } else {
            ASSERT_NE(wc, nullptr) << c.text << said;
            EXPECT_EQ(wc->numWeights, c.weights) << c.text;
            // This matches the start of the generated file name as well, as in "loaded
            // weights3.c".
            EXPECT_NE(said.find("loaded weights"), std::string::npos) << said;
        }
        EXPECT_NE(said.find(c.said), std::string::npos) << c.text << "\n" << said;
    }
    // what the warnings leave
    weightConfig_t *wc = Load("weight \"neg\" return balance(-3, -4, 2);\nweight \"w\" switch (9) { case 4: return 2; }");
    ASSERT_NE(wc, nullptr);
    // Each negative number is set to zero on its own: balance(-3, -4, 2) becomes weight 0 in the
    // range 0 .. 2.
    fuzzySeperator_t *neg = First(wc, "neg");
    EXPECT_EQ(neg->type, FUZZY_BALANCE);
    EXPECT_EQ(neg->weight, 0.0f);
    EXPECT_EQ(neg->minWeight, 0.0f);
    EXPECT_EQ(neg->maxWeight, 2.0f);
    // A switch without a default gets one appended after its last case, with weight 0 and the same
    // inventory index. With 50 in slot 9, past case 4, that added entry decides the result.
    fuzzySeperator_t *def = First(wc, "w")->next;
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->value, FUZZY_DEFAULT_VALUE);
    EXPECT_EQ(def->index, 9);
    EXPECT_EQ(def->weight, 0.0f);
    inventory[9] = 50;
    EXPECT_EQ(Weight(wc, "w"), 0.0f);

    std::string said = TH_Printed([] { EXPECT_EQ(ReadWeightConfig("nosuch.c"), nullptr); });
    EXPECT_NE(said.find("counldn't load nosuch.c\n"), std::string::npos) << said;
}

TEST_F(FuzzyWeight, TheCacheSharesOneConfigurationUntilReloading) {
    WriteBotFile("shared.c", "weight \"w\" return 1;");
    weightConfig_t *first = nullptr, *again = nullptr;
    std::string said = TH_Printed([&] {
        first = ReadWeightConfig("shared.c");
        again = ReadWeightConfig("shared.c");
    });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(again, first);
    // The second search starts just behind the first match: one message for two reads shows that
    // the second came from the cache.
    size_t at = said.find("loaded shared.c\n");
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("loaded shared.c\n", at + 1), std::string::npos) << said;
    FreeWeightConfig(first);  // kept: the cache owns it
    EXPECT_EQ(ReadWeightConfig("shared.c"), first);

    // reloading: a new configuration each time, freed by its user; one that
    // was cached before may have other users and stays
    LibVarSet("bot_reloadcharacters", "1");
    weightConfig_t *fresh = ReadWeightConfig("shared.c");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, first);
    FreeWeightConfig(fresh);
    FreeWeightConfig(first);
    // Reading through the pointer checks that the free above left the cached configuration alone,
    // even with reloading on.
    EXPECT_EQ(first->numWeights, 1);
    LibVarSet("bot_reloadcharacters", "0");
    weightConfig_t *reread = first;
    EXPECT_EQ(ReadWeightConfig("shared.c"), first);

    // 128 cached files fill the list
    for (int i = 0; i < MAX_WEIGHT_FILES - 1; i++) ASSERT_NE(Load("weight \"w\" return 1;"), nullptr) << i;
    std::string out;
    EXPECT_EQ(Load("weight \"w\" return 1;", &out), nullptr);
    EXPECT_NE(out.find("weightFileList was full trying to load weights128.c\n"), std::string::npos) << out;
    // A full list refuses only new names; the lookup of a cached one comes first.
    EXPECT_EQ(ReadWeightConfig("shared.c"), reread);  // found all the same
}

TEST_F(FuzzyWeight, InterbreedingAveragesBalancesAndWidensTheChildsRange) {
    const char *shape = "weight \"a\" switch (1) { case 5: return balance(%s); default: return 7; }\n"
                        "weight \"b\" return balance(%s);\n";
    auto file = [&](const char *a, const char *b) {
        char text[512];
        snprintf(text, sizeof(text), shape, a, b);
        return Load(text);
    };
    weightConfig_t *p1 = file("2, 0, 10", "1, 0, 2"), *p2 = file("6, 0, 10", "20, 0, 30"), *child = file("7, 5, 9", "0, 0, 5");
    ASSERT_TRUE(p1 && p2 && child);
    // The child's own weights are overwritten by the parents' averages: (2 + 6) / 2 = 4 and (1 +
    // 20) / 2 = 10.5. Where an average falls outside the child's range, the nearer bound moves to
    // it, so 5 .. 9 becomes 4 .. 9 and 0 .. 5 becomes 0 .. 10.5.
    InterbreedWeightConfigs(p1, p2, child);
    fuzzySeperator_t *a = First(child, "a"), *b = First(child, "b");
    EXPECT_EQ(a->weight, 4.0f);
    EXPECT_EQ(a->minWeight, 4.0f);
    EXPECT_EQ(a->maxWeight, 9.0f);
    EXPECT_EQ(a->next->weight, 7.0f);  // plain cases stay
    EXPECT_EQ(b->weight, 10.5f);
    EXPECT_EQ(b->maxWeight, 10.5f);

    // shapes that differ: the message, and that weight is left as it was
    weightConfig_t *other = Load("weight \"a\" return balance(1, 0, 2);\nweight \"b\" return balance(3, 0, 4);\n");
    weightConfig_t *single = Load("weight \"a\" return 1;\n");
    std::string said = TH_Printed([&] {
        // In "a" the first separators still pair up and average to (2 + 1) / 2 = 1.5 before the
        // missing default is noticed. "b" has the same shape in both and gets (1 + 3) / 2 = 2.
        InterbreedWeightConfigs(p1, other, child);
        InterbreedWeightConfigs(p1, p2, single);
    });
    EXPECT_NE(said.find("cannot interbreed weight configs, unequal next\n"), std::string::npos) << said;
    EXPECT_NE(said.find("cannot interbreed weight configs, unequal numweights\n"), std::string::npos) << said;
    EXPECT_EQ(a->weight, 1.5f);  // changed up to the difference
    EXPECT_EQ(a->minWeight, 1.5f);
    EXPECT_EQ(b->weight, 2.0f);  // the other weight went on
}

TEST_F(FuzzyWeight, EvolvingAndScalingKeepWeightsInsideTheirRanges) {
    weightConfig_t *wc = Load("weight \"a\" switch (1) { case 5: return balance(5, 4, 6); default: return 7; }\n"
                              "weight \"b\" return balance(10, 0, 20);\n");
    ASSERT_NE(wc, nullptr);
    fuzzySeperator_t *a = First(wc, "a"), *b = First(wc, "b");
    srand(99);
    bool moved = false;
    for (int i = 0; i < 200; i++) {
        EvolveWeightConfig(wc);
        EXPECT_GE(a->weight, a->minWeight);
        EXPECT_LE(a->weight, a->maxWeight);
        // One round may leave the weight where it was, so it is enough that some round of the 200
        // moved it off 5.
        moved |= a->weight != 5.0f;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(a->next->weight, 7.0f);

    // Evolution has shifted "b" by random amounts, so the exact checks below need a new
    // configuration that starts at 10. b must be fetched again, as the old pointer leads into the
    // earlier one.
    wc = Load("weight \"b\" return balance(10, 0, 20);\n");
    ASSERT_NE(wc, nullptr);
    b = First(wc, "b");

    // The factor applies to the range and not to the current weight: 0.25 of 0 .. 20 is 5, where a
    // quarter of 10 would be 2.5.
    ScaleWeight(wc, "b", 0.25f);
    EXPECT_EQ(b->weight, 5.0f);
    ScaleWeight(wc, "b", 3);  // clamped to 1, then to the range
    EXPECT_EQ(b->weight, 20.0f);
    ScaleWeight(wc, "nosuch", 0.5f);

    // The range shrinks around its middle: 0 .. 20 has middle 10 and half width 10, which the
    // factor 0.5 cuts to 5, giving 5 .. 15.
    ScaleFuzzyBalanceRange(wc, 0.5f);
    EXPECT_EQ(b->minWeight, 5.0f);
    EXPECT_EQ(b->maxWeight, 15.0f);
    ScaleFuzzyBalanceRange(wc, -1);  // clamped to 0: the range closes on its middle
    EXPECT_EQ(b->minWeight, 10.0f);
    EXPECT_EQ(b->maxWeight, 10.0f);
}
