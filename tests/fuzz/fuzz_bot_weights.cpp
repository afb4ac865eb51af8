// fuzz_bot_weights.cpp -- any text as a fuzzy weight file, read through the
// real file system, then every weight evaluated (decided and undecided) over
// inventories as the game passes them, evolved, interbred and scaled. A
// damaged file must fail its load; nothing reads past the inventory, and
// every zone block comes back.
//
// Input: the file.
#include "bots/bots_local.h"
#include "fuzz/fuzz.h"
#include "support/bot_files.h"

static thTempDir_t fz_dir;

void FZ_Init(void) {
    FZ_StartBotLibrary(&fz_dir);
    LibVarSet("bot_reloadcharacters", "1");  // every input read anew and freed by its user
}

// Inventories of exactly the game's length, each in its own block so that a
// read past the end is seen: zeros, a ramp, and the int range's ends.
static int *FZ_Inventories(int which) {
    int *inv = (int *)malloc(BOTLIB_INVENTORY_SIZE * sizeof(int));
    for (int i = 0; i < BOTLIB_INVENTORY_SIZE; i++) {
        switch (which) {
            case 0: inv[i] = 0; break;
            case 1: inv[i] = i * 7 - 100; break;
            default: inv[i] = (i & 1) ? INT32_MAX : INT32_MIN; break;
        }
    }
    return inv;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    TH_WriteFile(fz_dir.path, BASEGAME "/botfiles/fuzz_w.c", data, size);
    int before = Z_AvailableMemory();
    srand((unsigned)size);
    FZ_NoError("ReadWeightConfig", [] {
        weightConfig_t *wc = ReadWeightConfig("fuzz_w.c");
        if (!wc) return;
        for (int which = 0; which < 3; which++) {
            int *inv = FZ_Inventories(which);
            for (int i = 0; i < wc->numWeights; i++) {
                (void)FuzzyWeight(inv, wc, i);
                (void)FuzzyWeightUndecided(inv, wc, i);
            }
            free(inv);
        }
        EvolveWeightConfig(wc);
        InterbreedWeightConfigs(wc, wc, wc);
        if (wc->numWeights) ScaleWeight(wc, wc->weights[0].name, 0.5f);
        ScaleFuzzyBalanceRange(wc, 2);
        FreeWeightConfig(wc);
    });
    FZ_ExpectZoneBack(before, "the weights");
    return 0;
}

void FZ_WriteSeeds(void) {
    int n = 0;
    for (const pk3Member_t &f : BF_BotFiles()) {
        if (f.name == "botfiles/" BF_WEAPON_WEIGHTS || f.name == "botfiles/" BF_ITEM_WEIGHTS) FZ_Seed(va("shared%d", n++), f.data);
    }
    static const char *const seeds[] = {
        ("weight \"a\" { switch (3) { case 10: return 0; case 20: return 100; default: return 50; } }\n"
         "weight \"b\" return balance(5, 2, 8);\nweight \"c\" return -3;\n"),
        ("weight \"n\" switch (255) { case 1: { switch (0) { case 2147483648: return 1; case 5: return balance(1, 0, 9); } }"
         " case 4294967295: return 2; default: return 3; }\n"),
        "#define S(i) switch (i) { case 1: return 1; default: return 2; }\nweight \"d\" { S(7) }\n",
    };
    for (const char *seed : seeds) FZ_Seed(va("weights%d", n++), seed, strlen(seed));
}
