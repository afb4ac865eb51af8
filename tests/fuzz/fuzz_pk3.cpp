// fuzz_pk3.cpp -- pk3 archives: indexing any file as an archive, then
// reading every member it lists, whole and through a handle with reads of
// odd sizes and seeks from each origin.
//
// Input: the archive's bytes. The file system runs over a temporary install
// folder; each input is written there as one archive, indexed, read through
// a search-path entry of its own and freed again.
#include <unistd.h>

#include "fuzz/fuzz.h"
#include "support/pk3_writer.h"

static thTempDir_t fz_dir;
static char fz_archive[512];

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir);
    snprintf(fz_archive, sizeof(fz_archive), "%s/fuzz%d.pk3", fz_dir.path, (int)getpid());
}

static void FZ_ReadMembers(fsPack_t *pack) {
    fsSearchPath_t search{};
    search.archive = pack;
    static char name[MAX_ZPATH];
    for (int i = 0; i < pack->numEntries && i < 64; i++) {
        Y_strncpyz(name, pack->entries[i].name, sizeof(name));
        if (!name[0]) continue;  // no lookup asks for the empty name
        FZ_DropOnly("member read", [&] {
            void *buffer = nullptr;
            long length = FS_ReadFileDir(name, &search, qtrue, &buffer);
            if (buffer) FS_FreeFile(buffer);
            if (length < 0) return;

            fileHandle_t f = 0;
            FS_FOpenFileReadDir(name, &search, &f, qfalse, qtrue);
            if (!f) return;
            static byte chunk[4099];
            for (int step = 0; step < 4; step++) {
                FS_Read(chunk, 1 + (int)((i * 977 + step * 1543) % sizeof(chunk)), f);
                FS_FTell(f);
            }
            FS_Seek(f, (int)(length / 2), FS_ORIGIN_START);
            FS_Read(chunk, sizeof(chunk), f);
            FS_Seek(f, -1, FS_ORIGIN_END);
            FS_Read(chunk, 1, f);
            FS_Seek(f, -3, FS_ORIGIN_CURRENT);
            FS_Read(chunk, sizeof(chunk), f);
            FS_FCloseFile(f);
        });
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = fopen(fz_archive, "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);

    fsPack_t *pack = nullptr;
    FZ_DropOnly("FS_LoadZipFile", [&] { pack = FS_LoadZipFile(fz_archive, "fuzz"); });
    if (pack) {
        FZ_ReadMembers(pack);
        FS_FreePack(pack);
    }
    Hunk_ClearTempMemory();
    return 0;
}

void FZ_WriteSeeds(void) {
    std::vector<std::vector<pk3Member_t>> archives = {
        {{"maps/q.bsp", PK3_Pattern(5000)}, {"scripts/", ""}, {"scripts/a.shader", "textures/a\n{\n}\n", false}},
        {{"vm/yogame.yvm", PK3_Pattern(70000, 2)}, {"Default.CFG", "set a 1\n", false}, {"empty.txt", ""}},
        {{"a", "1"}, {"b", "22", false}, {"c", PK3_Pattern(1300, 5)}, {"d/e/f/g.txt", PK3_Pattern(17, 9), false}},
    };
    std::vector<pk3Member_t> many;
    for (int i = 0; i < 300; i++) many.push_back({va("sound/x%03d.wav", i), PK3_Pattern(10 + i, i), (i & 1) != 0});
    archives.push_back(many);

    int n = 0;
    for (const std::vector<pk3Member_t> &members : archives) {
        std::string path = std::string(fz_dir.path) + "/seed.pk3";
        if (!PK3_Write(path, members)) abort();
        FZ_Seed(va("pk3_%d", n++), TH_ReadFile(path));
    }
}
