// bench_roq.cpp -- decoding 512x512 RoQ VQ frames (one chunk read from the
// file and decoded per iteration, all four block codes with motion and
// split blocks, the clip looping) beside a copy of the same frame's bytes.
// Both report frames per second ("fps").
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "client/client_local.h"
#include "support/harness.h"
#include "support/renderer_fixture.h"
#include "support/roq_writer.h"

namespace {

const int kSide = 512;
const int kFrames = 30;
int benchNow;
int BenchClock() { return benchNow; }

// A frame with a quarter of each code; split blocks mix motion, 4x4 and
// 2x2 entries.
std::string MixedFrame(int seed) {
    rwVq_t vq;
    for (int i = 0; i < (kSide / 8) * (kSide / 8); i++) {
        switch ((i + seed) % 4) {
            case 0: vq.Code(0); break;
            case 1: vq.Code(1, {RW_Motion((i % 5) - 2, (i % 3) - 1)}); break;
            case 2: vq.Code(2, {(i * 7) & 255}); break;
            default:
                vq.Code(3);
                vq.Code(1, {RW_Motion(1, 1)});
                vq.Code(2, {i & 255});
                vq.Code(3, {i & 255, (i + 1) & 255, (i + 2) & 255, (i + 3) & 255});
                vq.Code(0);
                break;
        }
    }
    return RW_Vq(vq);
}

std::string Clip() {
    rwCodebook_t book{};
    for (int i = 0; i < 256; i++) {
        book.Two(i, i, 255 - i, (i * 3) & 255, (i * 5) & 255, (i * 7) & 255, (i * 11) & 255);
        book.Four(i, i, (i + 1) & 255, (i + 2) & 255, (i + 3) & 255);
    }
    std::string clip = RW_Header() + RW_Info(kSide, kSide) + RW_Codebook(book);
    for (int f = 0; f < kFrames; f++) clip += MixedFrame(f);
    return clip;
}

void BM_RoqDecodeFrame(benchmark::State &state) {
    TH_StartCore();
    thTempDir_t base, home;
    TH_MakeTempDir(&base);
    TH_MakeTempDir(&home);
    std::string error, clip = Clip();
    if (!TH_StartClientFiles(base.path, home.path, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    TH_WriteFile(home.path, BASEGAME "/video/bench.roq", clip.data(), clip.size());
    cin_clock = BenchClock;
    benchNow = 1000;
    cls.glconfig.textureSizeLimit = 2048;
    int handle = CIN_PlayCinematic("bench.roq", 0, 0, 256, 256, CINFLAG_LOOP | CINFLAG_SILENT);
    CIN_RunCinematic(handle);
    for (auto _ : state) {
        benchNow += 34;  // one frame due
        benchmark::DoNotOptimize(CIN_RunCinematic(handle));
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    CIN_ResetAll();
    cin_clock = CL_ScaledMilliseconds;
    TH_StopCore();
    TH_RemoveTempDir(&base);
    TH_RemoveTempDir(&home);
}
BENCHMARK(BM_RoqDecodeFrame);

void BM_RoqCopyFrame(benchmark::State &state) {
    std::vector<unsigned char> from((size_t)kSide * kSide * 4, 7), to(from.size());
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoqCopyFrame);

}  // namespace
