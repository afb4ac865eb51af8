// gl1_fixture.h -- the fixed-function renderer library's own tests: the
// renderer library fixture on that library, and the reading of pixels from
// a screenshot of a finished 640 x 480 frame.
#pragma once

#include "support/renderer_lib_fixture.h"

class GL1Test : public RendererLibTest {
   protected:
    GL1Test() { build = TH_RENDERER_OPENGL1; }
};

// The window size of the fixture.
constexpr int GL1_W = 640, GL1_H = 480;

// The pixel of a 24-bit TGA of the window at window pixel (x, y), y down,
// as RGB ("" outside the file).
inline std::string GL1_TgaPixel(const std::string &tga, int x, int y) {
    size_t at = 18 + ((size_t)(GL1_H - 1 - y) * GL1_W + x) * 3;
    if (tga.size() < at + 3) return "";
    return {(char)tga[at + 2], (char)tga[at + 1], (char)tga[at]};  // BGR in the file
}

inline std::string GL1_Rgb(int r, int g, int b) { return {(char)r, (char)g, (char)b}; }

// An RGB pixel within tolerance of (r, g, b) in each channel.
inline testing::AssertionResult GL1_Near(const std::string &rgb, int r, int g, int b, int tolerance = 2) {
    if (rgb.size() != 3) return testing::AssertionFailure() << "no pixel";
    int want[3] = {r, g, b};
    for (int i = 0; i < 3; i++)
        if (abs((uint8_t)rgb[i] - want[i]) > tolerance)
            return testing::AssertionFailure() << "channel " << i << " is " << (int)(uint8_t)rgb[i] << ", not " << want[i];
    return testing::AssertionSuccess();
}
