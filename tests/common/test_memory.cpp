// Zone and hunk memory: splitting and merging, damage detection, the static
// strings, temporary blocks and the hunk's two ends.
#include "support/harness.h"

class MemoryTest : public CoreTest {};

TEST_F(MemoryTest, ZoneSplitAndMergeRestoresAvailableMemory) {
    int before = Z_AvailableMemory();
    void *a = Z_Malloc(100);
    void *b = Z_Malloc(200);
    void *c = Z_Malloc(300);
    EXPECT_LT(Z_AvailableMemory(), before);
    // freeing the middle block, then its neighbours, merges back into one
    Z_Free(b);
    Z_Free(a);
    Z_Free(c);
    EXPECT_EQ(Z_AvailableMemory(), before);
    Com_TouchMemory();  // the heap check finds no damage
}

TEST_F(MemoryTest, ZoneBlocksAreZeroedAndReusedFirstFit) {
    unsigned char *a = (unsigned char *)Z_Malloc(64);
    for (int i = 0; i < 64; i++) EXPECT_EQ(a[i], 0);
    memset(a, 0x55, 64);
    Z_Free(a);
    unsigned char *b = (unsigned char *)Z_Malloc(64);
    for (int i = 0; i < 64; i++) EXPECT_EQ(b[i], 0);
    Z_Free(b);
}

TEST_F(MemoryTest, ZeroByteAllocationIsAValidBlock) {
    void *p = Z_Malloc(0);
    ASSERT_NE(p, nullptr);
    Z_Free(p);
}

TEST_F(MemoryTest, DamageIsFatalWithItsMessage) {
    struct {
        const char *name;
        const char *message;
        int level;
    } cases[] = {
        {"trailer overwrite", "Z_Free: memory block wrote past end", ERRLVL_FATAL},
        {"double free", "Z_Free: freed a freed pointer", ERRLVL_FATAL},
        {"foreign pointer", "Z_Free: freed a pointer without ZONEID", ERRLVL_FATAL},
        {"null pointer", "Z_Free: NULL pointer", ERRLVL_DROP},
    };
    for (auto &c : cases) {
        Com_ClearErrorState();
        // a request of 4 more than a multiple of 8 has its trailer right after the data
        char *p = (char *)Z_Malloc(12);
        static char foreign[64];
        thError_t err = TH_Catch([&] {
            if (!strcmp(c.name, "trailer overwrite")) {
                p[12] = 'x';
                Z_Free(p);
            } else if (!strcmp(c.name, "double free")) {
                Z_Free(p);
                Z_Free(p);
            } else if (!strcmp(c.name, "foreign pointer")) {
                Z_Free(foreign + 32);
            } else {
                Z_Free(nullptr);
            }
        });
        EXPECT_TRUE(err.raised) << c.name;
        EXPECT_EQ(err.level, c.level) << c.name;
        EXPECT_STREQ(err.text, c.message) << c.name;
    }
}

TEST_F(MemoryTest, CopyStringSharesStaticBlocksForShortTexts) {
    char *empty = CopyString("");
    char *seven = CopyString("7");
    EXPECT_EQ(empty, CopyString(""));
    EXPECT_EQ(seven, CopyString("7"));
    EXPECT_STREQ(seven, "7");
    int before = Z_AvailableMemory();
    Z_Free(empty);  // freeing static blocks does nothing
    Z_Free(seven);
    Z_Free(seven);
    EXPECT_EQ(Z_AvailableMemory(), before);
    char *copy = CopyString("seventy");
    EXPECT_STREQ(copy, "seventy");
    Z_Free(copy);
}

TEST_F(MemoryTest, ZoneExhaustionIsFatal) {
    thError_t err = TH_Catch([] { Z_Malloc(Z_AvailableMemory() + 1); });
    EXPECT_TRUE(err.raised);
    EXPECT_EQ(err.level, ERRLVL_FATAL);
    EXPECT_TRUE(strstr(err.text, "from the main zone") != nullptr) << err.text;
}

TEST_F(MemoryTest, TemporaryBlocksFreedOutOfOrderStayInUse) {
    int before = Hunk_MemoryRemaining();
    void *a = Hunk_AllocateTempMemory(1000);
    void *b = Hunk_AllocateTempMemory(1000);
    TH_CaptureBegin();
    Hunk_FreeTempMemory(a);
    EXPECT_TRUE(strstr(TH_Captured(), "Hunk_FreeTempMemory: not the final block") != nullptr);
    Hunk_FreeTempMemory(b);
    TH_CaptureEnd();
    // b came back, a's space stays until the temporary end is cleared
    EXPECT_EQ(Hunk_MemoryRemaining(), before - (1000 + 8));
    Hunk_ClearTempMemory();
    EXPECT_EQ(Hunk_MemoryRemaining(), before);
}

TEST_F(MemoryTest, TemporaryBlockWithBadMagicIsFatal) {
    char *a = (char *)Hunk_AllocateTempMemory(16);
    memset(a - 8, 0, 4);
    thError_t err = TH_Catch([&] { Hunk_FreeTempMemory(a); });
    EXPECT_EQ(err.level, ERRLVL_FATAL);
    EXPECT_STREQ(err.text, "Hunk_FreeTempMemory: bad magic");
}

TEST_F(MemoryTest, HunkAllocationsAreZeroedAlignedAndRewoundToTheMark) {
    byte *a = (byte *)Hunk_Alloc(10, HUNKPREF_LOW);
    EXPECT_EQ((uintptr_t)a % 32, 0u);
    for (int i = 0; i < 10; i++) EXPECT_EQ(a[i], 0);
    EXPECT_FALSE(Hunk_CheckMark());
    Hunk_SetMark();
    EXPECT_TRUE(Hunk_CheckMark());
    int atMark = Hunk_MemoryRemaining();
    Hunk_Alloc(4096, HUNKPREF_ANY);
    EXPECT_EQ(Hunk_MemoryRemaining(), atMark - 4096);
    Hunk_ClearToMark();
    EXPECT_EQ(Hunk_MemoryRemaining(), atMark);
}

TEST_F(MemoryTest, FullHunkIsADropError) {
    thError_t err = TH_Catch([] { Hunk_Alloc(Hunk_MemoryRemaining() + 32, HUNKPREF_ANY); });
    EXPECT_EQ(err.level, ERRLVL_DROP);
    EXPECT_TRUE(strncmp(err.text, "Hunk_Alloc failed on ", 21) == 0) << err.text;
}

TEST_F(MemoryTest, PermanentBlocksMoveToTheEndWithLessTemporaryUse) {
    // heavy temporary use on the high end, then a permanent block that may go
    // on either end: the ends swap so that the high end becomes permanent
    void *t = Hunk_AllocateTempMemory(1 << 20);
    Hunk_FreeTempMemory(t);
    byte *p = (byte *)Hunk_Alloc(64, HUNKPREF_ANY);
    byte *q = (byte *)Hunk_Alloc(64, HUNKPREF_ANY);
    EXPECT_LT(q, p);  // growing down from the high end
    // with a temporary block out the permanent end does not change
    void *t2 = Hunk_AllocateTempMemory(64);
    byte *r = (byte *)Hunk_Alloc(64, HUNKPREF_LOW);
    EXPECT_LT(r, q);
    Hunk_FreeTempMemory(t2);
}

TEST_F(MemoryTest, MeminfoReportsTheHunkAndZones) {
    TH_CaptureBegin();
    Cmd_ExecuteString("meminfo");
    TH_CaptureEnd();
    const char *out = TH_Captured();
    EXPECT_TRUE(strstr(out, "bytes total hunk\n") != nullptr) << out;
    EXPECT_TRUE(strstr(out, "bytes in small Zone memory\n") != nullptr) << out;
}

TEST(HunkSizeTest, DedicatedAndClientMinimumsAndTheMost) {
    struct {
        const char *dedicated;
        const char *megs;
        const char *message;
    } cases[] = {
        {"1", "20", nullptr},
        {"0", "20", "Minimum com_hunkMegs is 56, allocating 56 megs.\n"},
        {"1", "0", "Minimum com_hunkMegs for a dedicated server is 1, allocating 1 megs.\n"},
        // sizes are ints: a setting past them is capped instead of wrapping
        {"1", "4096", "com_hunkMegs 4096 is more than the most of 1023, allocating 1023 megs.\n"},
    };
    for (auto &c : cases) {
        TH_StartCore(false);
        com_dedicated = Cvar_Get("dedicated", c.dedicated, 0);
        Cvar_Get("com_hunkMegs", c.megs, 0);
        TH_CaptureBegin();
        Com_InitHunkMemory();
        TH_CaptureEnd();
        if (c.message) EXPECT_TRUE(strstr(TH_Captured(), c.message) != nullptr) << TH_Captured();
        else EXPECT_TRUE(strstr(TH_Captured(), "Minimum") == nullptr) << TH_Captured();
        TH_StopCore();
    }
}
