// fuzz_info.cpp -- info strings and the script-text parser on any text:
// reading, walking, removing and setting pairs in both forms, and the
// tokenizer with its comment, quote, brace and matrix helpers.
//
// Input: one byte choosing the key and value's place, then up to three
// zero-separated texts: the info string (or script), a key and a value.
#include "fuzz/fuzz.h"

void FZ_Init(void) { FZ_StartCore(false); }

// A copy of a text in a block of exactly `size` bytes (at least its length).
static char *FZ_Copy(const char *text, size_t size) {
    char *p = (char *)malloc(size);
    size_t n = strlen(text);
    if (n >= size) n = size - 1;
    memcpy(p, text, n);
    p[n] = 0;
    return p;
}

static void FZ_InfoString(const char *info, const char *key, const char *value) {
    volatile size_t sum = 0;
    sum = sum + strlen(Info_ValueForKey(info, key));
    sum = sum + Info_Validate(info);

    // walk the pairs as the printers and the server's userinfo checks do
    size_t length = strlen(info) + 1;
    char *k = (char *)malloc(length), *v = (char *)malloc(length);
    const char *cursor = info;
    for (int i = 0; *cursor && i < (int)length; i++) {
        Info_NextPair(&cursor, k, v);
        sum = sum + strlen(k) + strlen(v);
    }
    free(k);
    free(v);

    char *normal = FZ_Copy(info, MAX_INFO_STRING);
    char *big = FZ_Copy(info, BIG_INFO_STRING);
    FZ_DropOnly("Info_SetValueForKey", [&] { Info_SetValueForKey(normal, key, value); });
    FZ_DropOnly("Info_SetValueForKey_Big", [&] { Info_SetValueForKey_Big(big, key, value); });
    FZ_DropOnly("Info_RemoveKey", [&] { Info_RemoveKey(normal, key); });
    FZ_DropOnly("Info_RemoveKey_Big", [&] { Info_RemoveKey_Big(big, key); });
    if (strlen(normal) >= MAX_INFO_STRING || strlen(big) >= BIG_INFO_STRING) {
        fprintf(stderr, "an info string outgrew its buffer\n");
        abort();
    }
    Info_Print(normal);
    free(normal);
    free(big);
}

static void FZ_Script(const char *text) {
    volatile size_t sum = 0;
    COM_BeginParseSession("fuzz");
    for (int allowBreaks = 0; allowBreaks < 2; allowBreaks++) {
        const char *cursor = text;
        for (int i = 0; cursor && i < 100000; i++) {
            const char *token = COM_ParseExt(&cursor, allowBreaks ? qtrue : qfalse);
            sum = sum + strlen(token) + COM_GetCurrentParseLine();
            if (!token[0] && !allowBreaks && cursor) SkipRestOfLine(&cursor);
            else if (!token[0] && allowBreaks) break;
        }
    }
    const char *cursor = text;
    SkipBracedSection(&cursor, 0);
    cursor = text;
    float m[2 * 2 * 3];
    FZ_DropOnly("Parse3DMatrix", [&] { Parse3DMatrix(&cursor, 2, 2, 3, m); });
    cursor = text;
    FZ_DropOnly("COM_MatchToken", [&] { COM_MatchToken(&cursor, "{"); });

    char *copy = FZ_Copy(text, strlen(text) + 1);
    int length = COM_Compress(copy);
    if (length < 0 || length > (int)strlen(text) || copy[length] != 0) {
        fprintf(stderr, "COM_Compress gave length %d for %zu characters\n", length, strlen(text));
        abort();
    }
    free(copy);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 3 * BIG_INFO_STRING) return 0;
    std::string input((const char *)data + 1, size - 1);
    const char *parts[3] = {"", "", ""};
    size_t start = 0;
    for (int i = 0; i < 3 && start <= input.size(); i++) {
        parts[i] = input.c_str() + start;
        start += strlen(parts[i]) + 1;
    }
    // the first byte may swap key and value, so either can be the long one
    const char *key = (data[0] & 1) ? parts[2] : parts[1];
    const char *value = (data[0] & 1) ? parts[1] : parts[2];
    FZ_DropOnly("Info_ValueForKey", [&] { FZ_InfoString(parts[0], key, value); });
    FZ_DropOnly("script parser", [&] { FZ_Script(parts[0]); });
    return 0;
}

// A seed from a literal with its zero bytes inside.
#define FZ_TEXT(literal) std::string(literal, sizeof(literal) - 1)

void FZ_WriteSeeds(void) {
    const std::string seeds[] = {
        FZ_TEXT("\0\\name\\Player\\rate\\25000\\model\\x/y\0name\0New"),
        FZ_TEXT("\1name\\a\\\\b\0rate\0;"),
        FZ_TEXT("\0\\a\\1\\A\\2\\b\\\0A\0"),
        FZ_TEXT("\0textures/x\n{\n\tsurfaceparm nodraw // c\n\tmap \"a b\" /* c\nd */ ( ( 1 2 3 ) ( 4 5 6 ) )\n}\n"),
        FZ_TEXT("\0( ( ( 1 2 3 ) ( 4 5 6 ) ) ( ( 7 8 9 ) ( 0 1 2 ) ) ) { { } }"),
    };
    int n = 0;
    for (const std::string &seed : seeds) FZ_Seed(va("info%d", n++), seed);
}
