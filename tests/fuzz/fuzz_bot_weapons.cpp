// fuzz_bot_weapons.cpp -- any text as a weapon configuration, read through
// the real file system into table sizes the input chooses, then every weapon
// number asked for and the best fight weapon chosen with the shared weapon
// weights. A damaged file must fail its load and nothing is read or written
// past the weapon and projectile tables.
//
// Input: one byte for max_weaponinfo (0..39), one for max_projectileinfo
// (0..39), then the file.
#include "bots/bots_local.h"
#include "fuzz/fuzz.h"
#include "support/bot_files.h"

static thTempDir_t fz_dir;

void FZ_Init(void) {
    FZ_StartBotLibrary(&fz_dir);
    FZ_WriteBotFiles(&fz_dir);
    if (!ReadWeightConfig(BF_WEAPON_WEIGHTS)) abort();  // cached once for every input
    Hunk_SetMark();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 65536) return 0;
    LibVarSet("max_weaponinfo", va("%d", data[0] % 40));
    LibVarSet("max_projectileinfo", va("%d", data[1] % 40));
    TH_WriteFile(fz_dir.path, BASEGAME "/botfiles/fuzz_weapons.c", data + 2, size - 2);
    int before = Z_AvailableMemory();
    FZ_NoError("LoadWeaponConfig", [] {
        weaponconfig = LoadWeaponConfig("fuzz_weapons.c");
        if (!weaponconfig) return;
        int ws = BotAllocWeaponState();
        if (BotLoadWeaponWeights(ws, BF_WEAPON_WEIGHTS) != BOTLIBERR_NONE) abort();
        weaponInfo_t *wi = (weaponInfo_t *)malloc(sizeof(weaponInfo_t));
        for (int i = -1; i <= weaponconfig->numWeapons; i++) BotGetWeaponInfo(ws, i, wi);
        free(wi);
        int *inv = (int *)calloc(BOTLIB_INVENTORY_SIZE, sizeof(int));
        for (int fill : {0, 100}) {
            for (int i = 0; i < BOTLIB_INVENTORY_SIZE; i++) inv[i] = fill;
            int best = BotChooseBestFightWeapon(ws, inv);
            if (best != 1 && (best < 0 || best >= weaponconfig->numWeapons || !weaponconfig->weaponInfo[best].valid)) abort();
        }
        free(inv);
        BotFreeWeaponState(ws);
    });
    if (weaponconfig) FreeMemory(weaponconfig);
    weaponconfig = nullptr;
    Hunk_ClearToMark();
    FZ_ExpectZoneBack(before, "the weapon configuration");
    return 0;
}

void FZ_WriteSeeds(void) {
    for (const pk3Member_t &f : BF_BotFiles()) {
        if (f.name == "botfiles/weapons.c") FZ_Seed("shared", std::string("\x20\x20", 2) + f.data);
    }
    static const char *const seeds[] = {
        ("\x05\x02projectileinfo { name \"p\" damage 5 }\nweaponinfo { number 4 name \"Launcher\" projectile \"q\" }\n"
         "projectileinfo { name \"q\" radius 1.5 }\nweaponinfo { number 1 name \"Blade\" projectile \"p\" offset { 1, 2, 3 } }\n"),
        "\x00\x01projectileinfo { name \"p\" }\n",
        "\x20\x01weaponinfo { number 31 name \"w\" projectile \"p\" recoil { 0, 0, 5 } }\nprojectileinfo { name \"p\" }\n",
    };
    int n = 0;
    for (const char *seed : seeds) FZ_Seed(va("weapons%d", n++), seed, 2 + strlen(seed + 2));
}
