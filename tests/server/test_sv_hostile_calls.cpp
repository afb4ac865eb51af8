// A bytecode module passing buffers that leave its data image: every call
// that takes a buffer or a fixed-size record refuses it with a drop error
// before anything is read or written, the bytes behind the image stay as
// they were, and the server starts the map again.
#include "server/sv_fixture.h"

class HostileCallTest : public GameCallTest {};

INSTANTIATE_TEST_SUITE_P(Bytecode, HostileCallTest, ::testing::Values(1, 2), GameModeName);

// call, the argument under test, the bytes it covers, and the argument that
// gives the length (or count) with its value
static const struct {
    int num, arg, bytes, sizeArg, sizeValue;
} bufferArgs[] = {
    {3, 1, 272, 0, 0},     {4, 1, 272, 0, 0},     {7, 2, 64, 3, 64},     {9, 2, 64, 3, 64},    {10, 2, 4, 0, 0},
    {11, 1, 64, 2, 64},    {12, 1, 64, 2, 64},    {19, 2, 64, 3, 64},    {20, 2, 64, 3, 64},   {22, 1, 64, 2, 64},
    {23, 1, 304, 0, 0},    {24, 1, 56, 0, 0},     {24, 2, 12, 0, 0},     {24, 3, 12, 0, 0},    {24, 4, 12, 0, 0},
    {24, 5, 12, 0, 0},     {25, 1, 12, 0, 0},     {26, 1, 12, 0, 0},     {26, 2, 12, 0, 0},    {27, 1, 12, 0, 0},
    {27, 2, 12, 0, 0},     {28, 1, 304, 0, 0},    {30, 1, 304, 0, 0},    {31, 1, 304, 0, 0},   {32, 1, 12, 4, 16},
    {32, 2, 12, 4, 16},    {32, 3, 64, 4, 16},    {33, 1, 12, 0, 0},     {33, 2, 12, 0, 0},    {33, 3, 304, 0, 0},
    {36, 2, 24, 0, 0},     {37, 1, 64, 2, 64},    {38, 3, 64, 4, 64},    {39, 3, 60, 2, 5},    {100, 1, 64, 3, 64},
    {101, 1, 64, 3, 64},   {101, 2, 64, 3, 64},   {102, 1, 64, 3, 64},   {107, 1, 36, 0, 0},   {107, 2, 36, 0, 0},
    {107, 3, 36, 0, 0},    {108, 1, 12, 0, 0},    {108, 2, 12, 0, 0},    {108, 3, 12, 0, 0},   {108, 4, 12, 0, 0},
    {109, 1, 12, 0, 0},    {109, 2, 12, 0, 0},    {203, 2, 64, 3, 64},   {207, 2, 112, 0, 0},  {208, 3, 12, 0, 0},
    {208, 4, 12, 0, 0},    {210, 2, 64, 3, 64},   {211, 2, 24, 0, 0},    {303, 2, 140, 0, 0},  {305, 2, 12, 0, 0},
    {305, 3, 12, 0, 0},    {307, 1, 12, 0, 0},    {308, 1, 12, 5, 4},    {308, 2, 12, 5, 4},   {308, 3, 16, 5, 4},
    {308, 4, 48, 5, 4},    {309, 1, 12, 0, 0},    {311, 3, 64, 4, 64},   {312, 3, 12, 0, 0},   {313, 3, 4, 0, 0},
    {314, 3, 4, 0, 0},     {316, 2, 12, 0, 0},    {317, 1, 12, 0, 0},    {318, 1, 84, 0, 0},   {318, 3, 12, 0, 0},
    {318, 6, 12, 0, 0},    {318, 7, 12, 0, 0},    {422, 2, 12, 0, 0},    {423, 2, 12, 0, 0},   {425, 3, 40, 0, 0},
    {506, 3, 64, 4, 64},   {511, 2, 268, 0, 0},   {518, 2, 328, 0, 0},   {519, 1, 328, 0, 0},  {519, 3, 64, 4, 64},
    {521, 1, 256, 0, 0},   {527, 2, 56, 0, 0},    {532, 2, 64, 3, 64},   {533, 2, 56, 0, 0},   {534, 2, 56, 0, 0},
    {535, 2, 12, 0, 0},    {535, 3, 1024, 0, 0},  {536, 2, 12, 0, 0},    {536, 3, 1024, 0, 0}, {536, 5, 56, 0, 0},
    {537, 1, 12, 0, 0},    {537, 2, 56, 0, 0},    {538, 2, 12, 0, 0},    {538, 3, 12, 0, 0},   {538, 4, 56, 0, 0},
    {539, 3, 56, 0, 0},    {549, 1, 52, 0, 0},    {549, 3, 56, 0, 0},    {550, 2, 12, 0, 0},   {553, 1, 12, 0, 0},
    {554, 2, 56, 0, 0},    {554, 5, 12, 0, 0},    {557, 2, 68, 0, 0},    {558, 2, 1024, 0, 0}, {559, 3, 552, 0, 0},
    {564, 2, 64, 1, 16},   {564, 3, 4, 1, 16},    {564, 4, 4, 1, 16},    {564, 5, 4, 1, 16},   {567, 2, 56, 0, 0},
    {568, 2, 56, 0, 0},    {570, 2, 64, 3, 64},   {572, 1, 12, 0, 0},    {572, 3, 56, 0, 0},   {572, 5, 12, 0, 0},
};

#define GUARD_BYTES 256  // the image's 4 spare zero bytes and what follows on the hunk

TEST_P(HostileCallTest, EveryBufferLeavingTheImageIsRefused) {
    StartGame();
    for (auto &c : bufferArgs) {
        // the buffer runs one byte past the end, or starts behind the image
        for (int beyond = 0; beyond < 2; beyond++) {
            SCOPED_TRACE(testing::Message() << "call " << c.num << " argument " << c.arg << (beyond ? " behind" : " across the end"));
            vm_t *vm = gvm;
            int imageSize = vm->addressMask + 1;
            intptr_t words[15];
            for (intptr_t &w : words) w = S(0);  // every other pointer valid
            if (c.sizeArg) words[c.sizeArg - 1] = c.sizeValue;
            words[c.arg - 1] = beyond ? imageSize + 16 : imageSize - c.bytes + 1;

            uint8_t guard[GUARD_BYTES];
            memcpy(guard, vm->dataImage + imageSize, GUARD_BYTES);
            thError_t e = TH_Catch([&] { TG_SystemCallWords(m, c.num, words, 15); });
            EXPECT_TRUE(e.raised);
            EXPECT_NE(strstr(e.text, "leave the data image of yogame"), nullptr) << e.text;
            EXPECT_EQ(memcmp(guard, vm->dataImage + imageSize, GUARD_BYTES), 0);
            Recover();
        }
    }
    // the server goes on with a module that works
    EXPECT_EQ(sv.state, SERVER_RUNNING);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_CVAR_VARIABLE_INTEGER_VALUE, {Text(0, "sv_maxclients")}), 8);
}

TEST_P(HostileCallTest, NullNegativeAndOverflowingBuffersAreRefused) {
    StartGame();
    struct {
        int num;
        std::vector<intptr_t> words;
        const char *error;
    } cases[] = {
        {GAMESYS_TRACE, {0, S(0), 0, 0, S(0)}, "call 24: null pointer in argument 1 from yogame"},
        {GAMESYS_GET_USERCMD, {0, 0}, "call 36: null pointer in argument 2 from yogame"},
        {GAMESYS_MEMSET, {0, 1, 8}, "call 100: null pointer in argument 1 from yogame"},
        {GAMESYS_AI_GET_TOP_GOAL, {1, 0}, "call 533: null pointer in argument 2 from yogame"},
        {GAMESYS_MEMSET, {S(0), 1, -1}, "call 100: -1 bytes at"},
        {GAMESYS_MEMCPY, {S(0), S(64), -100}, "call 101: -100 bytes at"},
        {GAMESYS_ENTITIES_IN_BOX, {S(0), S(16), S(64), 0x40000000}, "call 32: -1 bytes at"},
        {GAMESYS_DEBUG_POLYGON_CREATE, {1, 0x20000000, S(0)}, "call 39: -1 bytes at"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.num);
        const intptr_t *words = c.words.data();
        int count = (int)c.words.size();
        thError_t e = TH_Catch([&] { TG_SystemCallWords(m, c.num, words, count); });
        EXPECT_TRUE(e.raised);
        EXPECT_NE(strstr(e.text, c.error), nullptr) << e.text;
        Recover();
    }
    // optional ones may be null: trace boxes, the vectors AngleVectors leaves out
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_TRACE, {S(64), Vec(0, 0, 0, 200), 0, 0, Vec(16, 0, 0, 100), ENTITYNUM_NONE, 1}), 0);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_ANGLEVECTORS, {Vec(0, 0, 0, 0), 0, 0, 0}), 0);
}
