// fuzz_font_file.cpp -- font registration over mutated font files read
// through the file system: any file is taken or refused with a warning,
// without an error; a taken one registers 256 terminated shader names and
// names the font by its path.
//
// Input: the font file (only files of exactly 20548 bytes are read).
#include "fuzz/fuzz_renderer.h"
#include "support/image_writer.h"

static thTempDir_t fz_dir;

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir);
    FZ_RendererImport(1 << 20);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 30000) return 0;
    TH_WriteFile(fz_dir.path, BASEGAME "/fonts/fontImage_12.dat", data, size);
    static fontInfo_t font;
    memset(&font, 0, sizeof(font));
    fz_shadersRegistered = 0;
    FZ_NoError("register", [] {
        R_InitFreeType();
        RE_RegisterFont("fuzz", 12, &font);
    });
    if (size == sizeof(fontInfo_t) ? fz_shadersRegistered != 256 || strcmp(font.name, "fonts/fontImage_12.dat") : fz_shadersRegistered != 0)
        abort();
    if (FZ_RendererBlocks()) abort();
    Hunk_ClearTempMemory();
    return 0;
}

void FZ_WriteSeeds(void) {
    FZ_Seed("font_12", IW_FontFile("fonts/glyph", 0.75f));
    FZ_Seed("font_short", IW_FontFile("g", 1.0f).substr(0, 20547));
}
