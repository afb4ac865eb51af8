// fuzz_bot_struct.cpp -- braced blocks read into the structure reader's test
// record (every field type, arrays and sub-records) until a block fails: the
// reader reports bad input by its result only, stores nothing outside the
// record, and gives back every zone block it took.
//
// Input: the text of the blocks.
#include "bots/struct_record.h"
#include "fuzz/fuzz.h"

void FZ_Init(void) {
    // a block may include files: they are looked up in an empty game folder,
    // as the library always runs over a started file system
    static thTempDir_t dir;
    FZ_StartBotLibrary(&dir);
}

// The record between guards that must stay as they were.
struct fzGuardedRecord_t {
    unsigned char before[32];
    testRec_t rec;
    unsigned char after[32];
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    int before = Z_AvailableMemory();
    fzGuardedRecord_t *g = (fzGuardedRecord_t *)malloc(sizeof(fzGuardedRecord_t));
    memset(g, 0xa5, sizeof(*g));
    FZ_NoError("ReadStructure", [&] {
        pcSource_t *source = LoadSourceMemory((const char *)data, (int)size, "fuzz");
        for (int blocks = 0; blocks < 1000 && ReadStructure(source, &testStruct, (char *)&g->rec); blocks++) {
        }
        FreeSource(source);
    });
    for (size_t i = 0; i < sizeof(g->before); i++) {
        if (g->before[i] != 0xa5 || g->after[i] != 0xa5) {
            fprintf(stderr, "the reader wrote outside the record\n");
            abort();
        }
    }
    free(g);
    FZ_ExpectZoneBack(before, "the reader");
    return 0;
}

void FZ_WriteSeeds(void) {
    static const char *const seeds[] = {
        ("{ c 'x' uc 200 i -300 ui 40000 f 3 bf 0.5 bi -10 s \"text\" arr { 1.5, 2 } chars { 'a', 98 } "
         "sub { a 7 b 8.5 name \"n\" } subs { { a 1 }, { b 2 } } i 12 }"),
        "{ arr { 1, 2, 3, } i 5 }{ c 65 s \"long string\" }",
        "{ i 40000 }{ ui - 5 }{ bf 1.5 }{ arr { 1, 2, 3, 4 } }",
        "#define V 5\n{ i V f $evalfloat(1 / 4) }\n{ sub { a -1 } }",
    };
    int n = 0;
    for (const char *seed : seeds) FZ_Seed(va("struct%d", n++), seed, strlen(seed));
}
