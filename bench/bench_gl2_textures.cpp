// bench_gl2_textures.cpp -- the GLSL library's software texel work on a
// 512 x 512 image, in megabytes of source texels per second ("MB", a rate): one
// linear-light halving (R_MipMapsRGB, a fresh copy each time, as it works in
// place), the RGTC2 encoding of a normal map, and one FCBI doubling to
// 1024 x 1024 with the full edge-directed refinement of the luma.
#include <benchmark/benchmark.h>

#include "renderergl2/texture_fixture.h"
#include "support/harness.h"
#include "support/image_writer.h"

namespace {

const int size = 512;
const double sourceBytes = (double)size * size * 4;

// The core and the library's variables, once for the program.
void StartOnce(void) {
    static bool started;
    static renderImport_t imp;
    if (started) return;
    TH_StartCore();
    TH_CaptureBegin();
    TX_StartLibrary(&imp);
    TH_CaptureEnd();
    started = true;
}

void Rate(benchmark::State &state) {
    state.counters["MB"] = benchmark::Counter(sourceBytes / 1e6 * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_MipMapsRGB(benchmark::State &state) {
    StartOnce();
    const iwImage_t image = IW_Pattern(size, size, 3);
    std::vector<byte> work(image.rgba.size());
    for (auto _ : state) {
        memcpy(work.data(), image.rgba.data(), work.size());
        R_MipMapsRGB(work.data(), size, size);
        benchmark::DoNotOptimize(work.data());
    }
    Rate(state);
}
BENCHMARK(BM_MipMapsRGB);

void BM_EncodeRGTC2(benchmark::State &state) {
    StartOnce();
    const iwImage_t image = IW_Pattern(size, size, 4);
    std::vector<byte> out((size / 4) * (size / 4) * 16);
    for (auto _ : state) {
        R_EncodeRGTC2(out.data(), image.rgba.data(), size, size);
        benchmark::DoNotOptimize(out.data());
    }
    Rate(state);
}
BENCHMARK(BM_EncodeRGTC2);

void BM_FCBIDoubling(benchmark::State &state) {
    StartOnce();
    Cvar_Set2("r_imageUpsampleType", "2", qtrue);
    iwImage_t image = IW_Pattern(size, size, 5);
    R_RGBAToYCoCgA(image.rgba.data(), size * size);
    std::vector<byte> work((size_t)4 * size * size * 4);
    for (auto _ : state) {
        memcpy(work.data(), image.rgba.data(), image.rgba.size());
        FCBIByBlock(work.data(), 2 * size, 2 * size, qfalse, qfalse);
        benchmark::DoNotOptimize(work.data());
    }
    Rate(state);
}
BENCHMARK(BM_FCBIDoubling);

}  // namespace
