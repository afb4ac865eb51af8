// image_fixture.cpp -- this test program's import table and the renderer
// library doubles of image_fixture.h.
#include "renderer_common/image_fixture.h"

#include "client/client_local.h"

renderImport_t ri;
rcRenderer_t rcRenderer;


void R_IssuePendingRenderCommands(void) { rcRenderer.pendingCommandRuns++; }

// Blocks the renderer side holds: the engine's renderer-tagged zone blocks,
// counted here because an error's own bookkeeping also uses the zone.
static int rcBlocks;
static void *RC_Malloc(int bytes) {
    rcBlocks++;
    return CL_RefMalloc(bytes);
}
static void RC_Free(void *block) {
    rcBlocks--;
    Z_Free(block);
}

qhandle_t RE_RegisterShaderNoMip(const char *name) {
    rcRenderer.shaderNames.push_back(name);
    // The name is pushed first, so the size is already 1 for the first shader and its handle is 99
    // + 1 = 100.
    return (qhandle_t)(99 + rcRenderer.shaderNames.size());
}

void ImageTest::SetUp() {
    FsTest::SetUp();
    CL_FillRefImport(&ri);  // the client's table, with blocks counted
    // These two replacements must follow the fill above, which writes to the same table. They also
    // belong together: counting only one side would unbalance rcBlocks.
    ri.Malloc = RC_Malloc;
    ri.Free = RC_Free;
    rcRenderer = rcRenderer_t();
    rcBlocks = 0;
}

void ImageTest::WriteGameFile(const std::string &name, const std::string &data, bool inPk3) {
    if (inPk3) {
        // The archive is written again from the whole list on each call, so members added earlier
        // in the test stay in it.
        pk3Members.push_back({name, data});
        WritePk3(install.path, BASEGAME "/zz_images.pk3", pk3Members);
    }
    else
        Write(install.path, BASEGAME "/" + name, data);
}

imageResult_t ImageTest::Load(imageReader_t reader, const char *name) {
    if (!FS_Initialized()) StartFS();
    imageResult_t result;
    // The leak checks compare with this baseline rather than with zero, because the engine may
    // already hold memory when the reader starts.
    const int blocksBefore = rcBlocks, hunkBefore = Hunk_MemoryRemaining();
    Com_ClearErrorState();
    static byte *pixels;
    static int width, height;
    pixels = NULL;
    width = height = -1;
    TH_CaptureBegin();
    result.error = TH_Catch([&] { reader(name, &pixels, &width, &height); });
    result.printed = TH_Captured();
    TH_CaptureEnd();
    if (pixels) {
        result.loaded = true;
        result.width = width;
        result.height = height;
        // The cast widens the product before multiplying, and the vector owns its copy, so the
        // result outlives the block freed on the next line.
        result.rgba.assign(pixels, pixels + (size_t)width * height * 4);
        ri.Free(pixels);
    }
    EXPECT_EQ(rcBlocks, blocksBefore) << name << ": zone blocks left behind";
    EXPECT_EQ(Hunk_MemoryRemaining(), hunkBefore) << name << ": hunk blocks left behind";
    return result;
}

imageResult_t ImageTest::LoadBytes(imageReader_t reader, const std::string &data, const char *name) {
    WriteGameFile(name, data);
    return Load(reader, name);
}

::testing::AssertionResult SamePicture(const imageResult_t &result, const iwImage_t &expected) {
    if (!result.loaded) return ::testing::AssertionFailure() << "no image; error: " << result.error.text << " printed: " << result.printed;
    if (result.width != expected.width || result.height != expected.height)
        return ::testing::AssertionFailure() << "size " << result.width << "x" << result.height << ", expected " << expected.width << "x"
                                             << expected.height;
    // The sizes are known to match here, which keeps both At calls within their pixels.
    for (int y = 0; y < expected.height; y++)
        for (int x = 0; x < expected.width; x++)
            if (memcmp(result.At(x, y), expected.At(x, y), 4)) {
                const uint8_t *a = result.At(x, y), *b = expected.At(x, y);
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << (int)a[0] << " " << (int)a[1] << " " << (int)a[2]
                                                     << " " << (int)a[3] << ", expected " << (int)b[0] << " " << (int)b[1] << " " << (int)b[2]
                                                     << " " << (int)b[3];
            }
    return ::testing::AssertionSuccess();
}

int RC_OutstandingBlocks(void) { return rcBlocks; }
