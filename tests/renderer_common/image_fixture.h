// image_fixture.h -- the renderer common tests' fixture: the engine core and
// file system as FsTest starts them, with this test program's import table
// `ri` forwarding to the client's engine functions (image_fixture.cpp), and
// a loader that runs one image reader under the error trap and checks that
// it gives back every block it took.
#pragma once

#include <string>
#include <vector>

#include "support/fs_fixture.h"
#include "renderer_common/tr_common.h"
#include "support/image_writer.h"

typedef void (*imageReader_t)(const char *name, byte **pic, int *width, int *height);

// What one read gave.
struct imageResult_t {
    bool loaded = false;  // pixels came back
    int width = -1, height = -1;
    std::vector<uint8_t> rgba;  // the pixels, copied before they were freed
    thError_t error{};          // a raised Com_Error
    std::string printed;        // what the reader printed

    const uint8_t *At(int x, int y) const { return &rgba[((size_t)y * width + x) * 4]; }
};

// The test doubles of the renderer library's services that renderer common
// calls: their calls are counted, shaders get handles from 100 up.
struct rcRenderer_t {
    int pendingCommandRuns = 0;            // R_IssuePendingRenderCommands calls
    std::vector<std::string> shaderNames;  // RE_RegisterShaderNoMip names, in order
};
extern rcRenderer_t rcRenderer;
// Blocks taken through ri.Malloc and not yet given back.
int RC_OutstandingBlocks(void);

class ImageTest : public FsTest {
  protected:
    void SetUp() override;

    std::vector<pk3Member_t> pk3Members;  // of "zz_images.pk3"

    // The file below the install's game folder, loose or in "zz_images.pk3"
    // (written before the file system starts).
    void WriteGameFile(const std::string &name, const std::string &data, bool inPk3 = false);

    // Runs the reader; the test fails when blocks of the zone or the hunk are
    // left behind.
    imageResult_t Load(imageReader_t reader, const char *name);
    // The same after writing the file loose under the game folder.
    imageResult_t LoadBytes(imageReader_t reader, const std::string &data, const char *name = "images/test.img");
};

// Whether the result holds exactly this picture.
::testing::AssertionResult SamePicture(const imageResult_t &result, const iwImage_t &expected);
