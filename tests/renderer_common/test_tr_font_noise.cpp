// test_tr_font_noise.cpp -- font registration from font files the test
// writes (fields, shaders, the cache by point size, refusals, the limit),
// and the noise and random-bit tables.
#include <cmath>

#include "renderer_common/image_fixture.h"

// Checks font registration against font files written on the spot, then the noise functions
// against the tables they draw from. Register fills the caller's record with a known byte before
// the call, and Untouched looks for that byte afterwards, so a refused registration can be told
// from one that wrote something. The recorded shader names show whether a font was read from its
// file or handed out from memory. The noise tests seed rand() and build the tables first, then
// recompute expected values directly from the table entries.
class FontTest : public ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        R_InitFreeType();
    }
    // Registers into a record filled with 0xab; returns what was printed.
    std::string Register(const char *name, int pointSize, fontInfo_t *font) {
        if (!FS_Initialized()) StartFS();
        memset(font, 0xab, sizeof(*font));
        return TH_Printed([&] { RE_RegisterFont(name, pointSize, font); });
    }
    static bool Untouched(const fontInfo_t &font) {
        const uint8_t *p = (const uint8_t *)&font;
        for (size_t i = 0; i < sizeof(font); i++)
            if (p[i] != 0xab) return false;
        return true;
    }
};

TEST_F(FontTest, RegistersEveryFieldAndAShaderPerGlyph) {
    // The point size alone picks the file: 16 leads to fontImage_16.dat, whatever name is passed
    // to Register below.
    WritePk3(install.path, BASEGAME "/fonts.pk3", {{"fonts/fontImage_16.dat", IW_FontFile("gfx/fonts/g", 0.5f)}});
    static fontInfo_t font;
    EXPECT_EQ(Register("anything", 16, &font), "");
    EXPECT_EQ(rcRenderer.pendingCommandRuns, 1);
    ASSERT_EQ(rcRenderer.shaderNames.size(), 256u);
    for (int i = 0; i < 256; i++) {
        const glyphInfo_t &g = font.glyphs[i];
        // Numbers run on from glyph to glyph, so glyph 2 holds 14 to 20 and a field read at the
        // wrong offset shows up.
        for (int m = 0; m < 7; m++) ASSERT_EQ(g.metrics[m], i * 7 + m);
        // Exact comparison works because i / 256 and the quarter steps are binary fractions that a
        // float holds without rounding.
        for (int k = 0; k < 4; k++) ASSERT_EQ(g.texCoords[k], i / 256.0f + 0.25f * k);
        ASSERT_STREQ(g.shaderName, ("gfx/fonts/g" + std::to_string(i)).c_str());
        ASSERT_EQ(rcRenderer.shaderNames[i], g.shaderName);
        ASSERT_EQ(g.shaderHandle, 100 + i);
    }
    EXPECT_EQ(font.scale, 0.5f);
    EXPECT_STREQ(font.name, "fonts/fontImage_16.dat");
}

TEST_F(FontTest, FontsAreToldApartByPointSizeAndReadOnce) {
    WriteGameFile("fonts/fontImage_12.dat", IW_FontFile("a", 1.0f));
    WriteGameFile("fonts/fontImage_16.dat", IW_FontFile("b", 2.0f));
    static fontInfo_t first, second, twelve;
    Register("fontA", 16, &first);
    ASSERT_EQ(rcRenderer.shaderNames.size(), 256u);
    // With its file gone, size 16 can only be answered from memory. The second name differs on
    // purpose, to show that it plays no part in the lookup.
    remove(Join(install.path, BASEGAME "/fonts/fontImage_16.dat").c_str());
    EXPECT_EQ(Register("fontB", 16, &second), "");
    EXPECT_EQ(memcmp(&first, &second, sizeof(first)), 0);
    EXPECT_EQ(rcRenderer.shaderNames.size(), 256u);  // not read again

    Register("any", 0, &twelve);  // a size of 0 or less is 12
    EXPECT_STREQ(twelve.name, "fonts/fontImage_12.dat");
    EXPECT_EQ(twelve.scale, 1.0f);
    // second still holds the size 16 font until Register overwrites it, so the match below must
    // come from this call.
    Register("any", -3, &second);
    EXPECT_EQ(memcmp(&twelve, &second, sizeof(twelve)), 0);
}

TEST_F(FontTest, WrongSizedOrMissingFilesAndNullNamesLeaveTheRecord) {
    const std::string file = IW_FontFile("s", 1.0f);
    // Size 20 gets a file one byte short, size 21 one byte too long, and size 22 no file. All
    // three must end in the same message with the record unwritten.
    WriteGameFile("fonts/fontImage_20.dat", file.substr(0, file.size() - 1));
    WriteGameFile("fonts/fontImage_21.dat", file + "x");
    static fontInfo_t font;
    for (int size : {20, 21, 22}) {
        EXPECT_EQ(Register("f", size, &font), "^3RE_RegisterFont: FreeType code not available\n") << size;
        EXPECT_TRUE(Untouched(font)) << size;
    }
    EXPECT_EQ(Register(NULL, 16, &font), "RE_RegisterFont: called with empty name\n");
    EXPECT_TRUE(Untouched(font));
    EXPECT_TRUE(rcRenderer.shaderNames.empty());
}

TEST_F(FontTest, SixFontsAtMostUntilTheRendererStartsAgain) {
    // Seven files are written, sizes 10 to 16, so the seventh registration fails on the limit and
    // not for want of a file.
    for (int size = 10; size <= 16; size++) WriteGameFile("fonts/fontImage_" + std::to_string(size) + ".dat", IW_FontFile("s", 1.0f));
    static fontInfo_t font;
    for (int size = 10; size <= 15; size++) {
        EXPECT_EQ(Register("f", size, &font), "");
        EXPECT_FALSE(Untouched(font));
    }
    EXPECT_EQ(Register("f", 16, &font), "^3RE_RegisterFont: Too many fonts registered already.\n");
    EXPECT_TRUE(Untouched(font));
    // the ones registered are still handed out (a module restarting asks again)
    EXPECT_EQ(Register("f", 12, &font), "");
    EXPECT_STREQ(font.name, "fonts/fontImage_12.dat");

    // Shutting down forgets the registered fonts. Size 16, refused a moment ago, is now read from
    // its file, which the 256 further shader names confirm.
    R_DoneFreeType();
    const size_t shaders = rcRenderer.shaderNames.size();
    EXPECT_EQ(Register("f", 16, &font), "");
    EXPECT_STREQ(font.name, "fonts/fontImage_16.dat");
    EXPECT_EQ(rcRenderer.shaderNames.size(), shaders + 256);
}

// ===========================================================================
// noise
// ===========================================================================

static int P(int n) { return s_noise_perm[n & 1023]; }
// The lookups nest from time outwards: the permuted d is added to c, that result to b, then to a.
// Each index is masked with 1023, so negative coordinates wrap as well, with -1 landing on 1023.
static float V(int a, int b, int c, int d) { return s_noise_table[P(a + P(b + P(c + P(d))))]; }

TEST(Noise, TablesHoldTheirRanges) {
    srand(7);
    R_NoiseInit();
    // Each extreme starts at the opposite end of the range, so the first table entry replaces
    // both.
    float lo = 1, hi = -1;
    int permMax = 0, ones = 0;
    for (int i = 0; i < 1024; i++) {
        ASSERT_GE(s_noise_table[i], -1.0f);
        ASSERT_LE(s_noise_table[i], 1.0f);
        ASSERT_GE(s_noise_perm[i], 0);
        ASSERT_LE(s_noise_perm[i], 255);
        ASSERT_TRUE(s_random[i] == 0 || s_random[i] == 1);
        lo = std::min(lo, s_noise_table[i]), hi = std::max(hi, s_noise_table[i]);
        permMax = std::max(permMax, s_noise_perm[i]);
        ones += s_random[i];
    }
    // spread over the whole range, not crowded at one end
    EXPECT_LT(lo, -0.9f);
    EXPECT_GT(hi, 0.9f);
    EXPECT_GT(permMax, 240);
    // A fair bit over 1024 entries gives about 512 ones with a standard deviation of 16. The
    // bounds lie 112 to either side, seven deviations away.
    EXPECT_GT(ones, 400);
    EXPECT_LT(ones, 624);
}

TEST(Noise, LatticePointsAreTableEntriesAndValuesBlendBetweenThem) {
    srand(11);
    R_NoiseInit();
    // The last two points test the wrap: -2 becomes 1022, -40 becomes 984, 1500 becomes 476, 1024
    // becomes 0 and -1 becomes 1023.
    const int points[][4] = {{0, 0, 0, 0}, {3, 5, 7, 11}, {-2, 9, -40, 1500}, {1023, 1024, 1, -1}};
    for (auto &p : points) EXPECT_EQ(R_NoiseGet4f((float)p[0], (float)p[1], (float)p[2], p[3]), V(p[0], p[1], p[2], p[3]));
    // half-way in time: the mean of the two neighbours; a quarter in x
    EXPECT_NEAR(R_NoiseGet4f(3, 5, 7, 11.5), (V(3, 5, 7, 11) + V(3, 5, 7, 12)) / 2, 1e-6);
    // At x = 3.25 the neighbour at 3 weighs 0.75 and the one at 4 weighs 0.25. The other
    // coordinates are whole and add no blending.
    EXPECT_NEAR(R_NoiseGet4f(3.25f, 5, 7, 11), V(3, 5, 7, 11) * 0.75f + V(4, 5, 7, 11) * 0.25f, 1e-6);
    // Linear blending cannot leave the range of the values blended, so results stay between -1 and
    // 1. The steps of 0.37 cross zero and visit many fractions.
    for (float x = -3; x < 3; x += 0.37f) {
        const float v = R_NoiseGet4f(x, x * 0.5f, 2 - x, x * 1.7);
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(Noise, RandomBitsByWholeTimeSteps) {
    srand(5);
    R_NoiseInit();
    // Time is rounded down, not towards zero: -0.5 becomes -1, which wraps to entry 1023. Cutting
    // off the fraction would give entry 0.
    EXPECT_EQ(R_RandomOn(-0.5), s_random[1023]);
    EXPECT_EQ(R_RandomOn(0.99), s_random[0]);
    EXPECT_EQ(R_RandomOn(5.2), s_random[5]);
    // 1031.5 rounds down to 1031, and 1031 - 1024 is 7.
    EXPECT_EQ(R_RandomOn(1024 + 7.5), s_random[7]);
}

// Times and positions beyond the int range (shader times grow with the
// clock; scripts give any number) wrap like the lattice and stay defined.
TEST(Noise, HugeAndNanCoordinatesAreDefined) {
    srand(7);
    R_NoiseInit();
    const double far = 1024.0 * 4294967296.0 * 4294967296.0;  // 2^74, a multiple of the table
    EXPECT_EQ(R_NoiseGet4f(3, 5, 7, far), V(3, 5, 7, 0));
    // This x is 2^42, which a float holds exactly and which is a multiple of 1024, so it wraps to
    // 0 with no fraction left to blend.
    EXPECT_EQ(R_NoiseGet4f(1024.0f * 4294967296.0f, 5, 7, 11), V(0, 5, 7, 11));
    EXPECT_EQ(R_RandomOn(-far), s_random[0]);
    // No particular entry is expected for these two, only that the result is still a bit from the
    // table.
    const int nanBit = R_RandomOn(NAN), infBit = R_RandomOn(INFINITY);
    EXPECT_TRUE(nanBit == 0 || nanBit == 1);
    EXPECT_TRUE(infBit == 0 || infBit == 1);
    (void)R_NoiseGet4f(NAN, 1e30f, -INFINITY, NAN);  // no conversion out of range
}
