// fuzz_bot_character.cpp -- any text as a character file (and, as the input
// chooses, as the default character too), loaded at a skill through the
// fallbacks and interpolation, then every characteristic read through every
// getter. A damaged file must fail its load, nothing is stored outside the
// characteristic table, and every zone block comes back at shutdown.
//
// Input: one byte choosing the skill, one of flags (1: reload characters,
// 2: the text is the default character as well), then the file.
#include "bots/bots_local.h"
#include "fuzz/fuzz.h"
#include "support/bot_files.h"

static thTempDir_t fz_dir;
static std::string fz_default;  // the shared default character

void FZ_Init(void) {
    FZ_StartBotLibrary(&fz_dir);
    FZ_WriteBotFiles(&fz_dir);
    fz_default = TH_ReadFile(std::string(fz_dir.path) + "/" BASEGAME "/botfiles/" DEFAULT_CHARACTER);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const float skills[] = {0, 1, 1.5f, 2, 3, 4, 4.5f, 5, 7, -1};
    if (size < 2 || size > 65536) return 0;
    float skill = skills[data[0] % (sizeof(skills) / sizeof(skills[0]))];
    int flags = data[1];
    TH_WriteFile(fz_dir.path, BASEGAME "/botfiles/bots/fuzz_c.c", data + 2, size - 2);
    if (flags & 2) TH_WriteFile(fz_dir.path, BASEGAME "/botfiles/" DEFAULT_CHARACTER, data + 2, size - 2);
    else TH_WriteFile(fz_dir.path, BASEGAME "/botfiles/" DEFAULT_CHARACTER, fz_default.data(), fz_default.size());
    LibVarSet("bot_reloadcharacters", (flags & 1) ? "1" : "0");

    int before = Z_AvailableMemory();
    FZ_NoError("BotLoadCharacter", [skill] {
        int first = BotLoadCharacter("bots/fuzz_c.c", skill);
        int again = BotLoadCharacter("bots/fuzz_c.c", skill + 0.5f);
        char *buf = (char *)malloc(16);
        for (int h : {first, again}) {
            if (!h) continue;
            for (int i = -1; i <= MAX_CHARACTERISTICS; i++) {
                (void)Characteristic_Float(h, i);
                (void)Characteristic_BFloat(h, i, -1, 1);
                (void)Characteristic_Integer(h, i);
                (void)Characteristic_BInteger(h, i, -5, 5);
                Characteristic_String(h, i, buf, 16);
            }
        }
        free(buf);
        BotFreeCharacter(first);
        BotShutdownCharacters();
    });
    FZ_ExpectZoneBack(before, "the characters");
    return 0;
}

void FZ_WriteSeeds(void) {
    for (const pk3Member_t &f : BF_BotFiles()) {
        if (f.name == "botfiles/" BF_CHARACTER) FZ_Seed("shared", std::string("\x03\x00", 2) + f.data);
        if (f.name == "botfiles/" DEFAULT_CHARACTER) FZ_Seed("default", std::string("\x06\x02", 2) + f.data);
    }
    static const char *const seeds[] = {
        "\x04\x01skill 1 { 2 0.5 3 \"s\" 4 7 }\nskill 4 { 2 1.5 3 2 4 7.5 }\nskill 5 { 79 \"last\" }\n",
        "\x03\x00skill 2 { { } 1 1 }\nskill 3 { 0 1 0 2 }\n",
        "\x08\x02#define X 3\nskill X { 10 2.9 11 4000000000 }\n",
    };
    int n = 0;
    for (const char *seed : seeds) FZ_Seed(va("character%d", n++), seed, 2 + strlen(seed + 2));
}
