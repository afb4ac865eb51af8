// fuzz_image_readers.cpp -- the TGA, BMP, PCX, PNG and JPEG readers over
// mutated files read through the file system.
//
// Input: one byte choosing the reader, then the file. A reader may refuse a
// file (no pixels, a message, a drop error for TGA, BMP and JPEG), but never
// with a fatal error, and it gives back every block it took: only the
// pixels remain, and those exactly width x height x 4 bytes.
#include "fuzz/fuzz_renderer.h"
#include "support/image_writer.h"

static thTempDir_t fz_dir;

typedef void (*imageReader_t)(const char *, byte **, int *, int *);
static const struct {
    const char *extension;
    imageReader_t reader;
} fz_readers[] = {{"tga", R_LoadTGA}, {"bmp", R_LoadBMP}, {"pcx", R_LoadPCX}, {"png", R_LoadPNG}, {"jpg", R_LoadJPG}};

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir);
    FZ_RendererImport(16 << 20);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const int which = data[0] % 5;
    static char name[MAX_QPATH];
    Com_sprintf(name, sizeof(name), "images/fuzz.%s", fz_readers[which].extension);
    TH_WriteFile(fz_dir.path, va(BASEGAME "/%s", name), data + 1, size - 1);

    static byte *pixels;
    static int width, height;
    pixels = NULL;
    width = height = 0;
    const bool dropped = FZ_DropOnly("read", [&] { fz_readers[which].reader(name, &pixels, &width, &height); });
    if (dropped) {
        // a refusal of the fuzzer's own Malloc leaves blocks with the reader;
        // the readers' own errors leave none
        if (strncmp(com_errorText, "fuzz: ", 6) && FZ_RendererBlocks()) {
            fprintf(stderr, "%s kept %d blocks after \"%s\"\n", name, FZ_RendererBlocks(), com_errorText);
            abort();
        }
        if (pixels) abort();
        FZ_RendererFreeBlocks();
    } else if (pixels) {
        if (width <= 0 || height <= 0 || FZ_RendererBlocks() != 1) abort();
        volatile byte last = pixels[(size_t)width * height * 4 - 1];  // the sanitizer checks the size
        (void)last;
        ri.Free(pixels);
    } else if (FZ_RendererBlocks()) {
        fprintf(stderr, "%s kept %d blocks without an image\n", name, FZ_RendererBlocks());
        abort();
    }
    Hunk_ClearTempMemory();
    return 0;
}

void FZ_WriteSeeds(void) {
    const iwImage_t image = IW_Pattern(7, 5, 3);
    std::vector<std::string> seeds;
    auto add = [&](int reader, const std::string &file) { seeds.push_back(std::string(1, (char)reader) + file); };
    add(0, IW_Tga(image, 2, 24, 2));
    add(0, IW_Tga(image, 3, 8));
    add(0, IW_Tga(IW_Pattern(16, 4, 1), 10, 32, 0, 0x20));
    for (int bits : {8, 16, 24, 32}) add(1, IW_Bmp(image, bits, bits == 32));
    std::vector<uint8_t> indexes(35), palette(768);
    for (size_t i = 0; i < indexes.size(); i++) indexes[i] = (uint8_t)(i / 4 * 50);
    for (size_t i = 0; i < palette.size(); i++) palette[i] = (uint8_t)i;
    add(2, IW_Pcx(7, 5, indexes, palette));
    struct {
        int colourType, depth;
        bool interlaced;
    } png[] = {{0, 1, false}, {0, 16, true}, {2, 8, false}, {3, 4, true}, {4, 8, false}, {6, 16, true}, {6, 8, false}};
    for (auto &p : png) {
        iwPngImage_t picture;
        picture.width = 9, picture.height = 6, picture.colourType = p.colourType, picture.depth = p.depth, picture.interlaced = p.interlaced;
        picture.samples.resize((size_t)9 * 6 * picture.channels());
        for (size_t i = 0; i < picture.samples.size(); i++) picture.samples[i] = (uint16_t)((i * 37) & ((1u << p.depth) - 1));
        std::vector<std::string> before = {IW_PngChunk("tEXt", "")};
        if (p.colourType == 3) before.push_back(IW_PngChunk("PLTE", std::string(48, 'p')));
        if (p.colourType == 3) before.push_back(IW_PngChunk("tRNS", "abc"));
        if (p.colourType == 0) before.push_back(IW_PngChunk("tRNS", std::string("\0\1", 2)));
        add(3, IW_Png(picture, before, 2));
    }
    std::vector<uint8_t> rows(16 * 12 * 3);
    for (size_t i = 0; i < rows.size(); i++) rows[i] = (uint8_t)(i * 7);
    for (int quality : {50, 90}) {
        std::string jpeg(1 << 16, '\0');
        size_t n = 0;
        FZ_DropOnly("encode", [&] { n = RE_SaveJPGToBuffer((byte *)jpeg.data(), jpeg.size(), quality, 16, 12, rows.data(), 0); });
        jpeg.resize(n);
        add(4, jpeg);
    }
    int n = 0;
    for (const std::string &seed : seeds) FZ_Seed(va("image_%d", n++), seed);
}
