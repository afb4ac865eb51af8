// fuzz_bot_script.cpp -- any text through the bot library's precompiler to
// the end of the source: directives, includes, defines, expansion,
// conditionals and evaluation. The library reports bad input by its results
// only, and gives back every zone block it took.
//
// Input: the script text. It may include the few files of a set held in
// memory, which the import table's file services serve.
#include "bots/bots_local.h"
#include "fuzz/fuzz.h"
#include "server/server_public.h"

// The include set, and the read handles open on it.
static const struct {
    const char *name;  // as the precompiler asks for it (separators as backslashes)
    const char *text;
} fz_botFiles[] = {
    {"inc.h", "#define INC(a, b) a ## b\n#define STR(x) #x\nINC(x, 1) STR(q r)\n"},
    {"self.h", "#include \"self.h\"\nself\n"},
    {"cond.h", "#if defined(INC) && INC(1, 0) > 5\n$evalint(1 + 2)\n#else\nno\n#endif\n"},
    {"dir\\deep.h", "#define DEEP 3\n#eval DEEP * 2\n#include <inc.h>\n"},
    {"open.h", "#ifdef INC\nunclosed\n"},
};
static struct {
    int file;  // index + 1, 0 when the handle is free
    size_t pos;
} fz_botHandles[MAX_FILE_HANDLES];

static int FZ_BotOpen(const char *qpath, fileHandle_t *f, fsMode_t mode) {
    *f = 0;
    if (mode != FSMODE_READ) return -1;
    for (int i = 0; i < (int)ARRAY_LEN(fz_botFiles); i++) {
        if (Y_stricmp(qpath, fz_botFiles[i].name)) continue;
        for (int h = 1; h < MAX_FILE_HANDLES; h++) {
            if (fz_botHandles[h].file) continue;
            fz_botHandles[h].file = i + 1;
            fz_botHandles[h].pos = 0;
            *f = h;
            return (int)strlen(fz_botFiles[i].text);
        }
    }
    return -1;
}

static int FZ_BotRead(void *buffer, int len, fileHandle_t f) {
    const char *text = fz_botFiles[fz_botHandles[f].file - 1].text;
    size_t left = strlen(text) - fz_botHandles[f].pos;
    size_t n = (size_t)len < left ? (size_t)len : left;
    memcpy(buffer, text + fz_botHandles[f].pos, n);
    fz_botHandles[f].pos += n;
    return (int)n;
}

static void FZ_BotClose(fileHandle_t f) { fz_botHandles[f].file = 0; }

void FZ_Init(void) {
    FZ_StartCore(false);
    botlibImport_t import;
    SV_BotFillImport(&import);
    import.FS_FOpenFile = FZ_BotOpen;
    import.FS_Read = FZ_BotRead;
    import.FS_FCloseFile = FZ_BotClose;
    if (!GetBotLibAPI(BOTLIB_API_VERSION, &import)) abort();
    PS_SetBaseFolder("");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    int before = Z_AvailableMemory();
    FZ_NoError("PC_ReadToken", [&] {
        PC_AddGlobalDefine("GLOBAL(x) x + 1");
        pcSource_t *source = LoadSourceMemory((const char *)data, (int)size, "fuzz");
        scriptToken_t token;
        while (PC_ReadToken(source, &token)) {
        }
        FreeSource(source);
        PC_RemoveAllGlobalDefines();
    });
    for (int h = 1; h < MAX_FILE_HANDLES; h++) {
        if (fz_botHandles[h].file) {
            fprintf(stderr, "an include file was left open\n");
            abort();
        }
    }
    FZ_ExpectZoneBack(before, "the precompiler");
    return 0;
}

void FZ_WriteSeeds(void) {
    static const char *const seeds[] = {
        "#include \"inc.h\"\n#define SUM(a, b) a + b\nSUM(1, 2) \"ab\" /* c */ \"cd\" GLOBAL(3)\n",
        "#include \"self.h\"\n#include \"cond.h\"\n#include \"dir/deep.h\"\n#include <open.h>\nafter\n",
        "#if 1\na\n#elif 0\nb\n#else\nc\n#endif\n#ifdef X\n#error no\n#endif\n#ifndef Y\ny\n#endif\n",
        "#define V 3\n#if defined(V) && V * 2 == 6 ? 1 : 0\n$evalint(2 * (3 + 4)) $evalfloat(1 / 3)\n#endif\n",
        "#eval -3 - 4\n#evalfloat 1 / 4\n#eval -2147483648 / -1\n#eval 1 << 33\n#if !defined V || ~0\nz\n#endif\n",
        "#define F(a) #a\nF((1,2)) #define E\nE E x\n#define M(a, b) a ## b\nM(foo, 7) M(\"s\", \"t\")\n",
        "#define A B\n#define B A\nA\n#define C x C\nC\n",
        "0x1F 0X 017 018 0.5 1. 1.2.3 12L 12UL 1.5u 1e5 4294967296 0b101 >>= -> \"\\x41\\65\\300\\q\" 'c'\n",
        "#undef F\n#pragma once\n#line 3\n",
    };
    int n = 0;
    for (const char *seed : seeds) FZ_Seed(va("script%d", n++), seed, strlen(seed));
}
