// bench_mixer.cpp -- the software mixer painting 1/60 s at 44100 Hz (735
// frames) with all 96 one-shot channels and 96 loop channels busy, each on a
// sound of its own, as a share of real time ("share_of_real_time": 1 would
// use the whole 1/60 s); beside it a plain loop that sums the same samples
// with the same volumes from flat arrays, the floor for that work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/client_public.h"
#include "client/sound/sound_local.h"
#include "support/harness.h"
#include "support/renderer_fixture.h"
#include "support/sound_writer.h"

namespace {

const int kRate = 44100;
const int kFrames = kRate / 60;  // one frame of a 60 fps client
const int kSoundFrames = kRate;  // one second per sound
const int kSounds = 2 * MAX_CHANNELS;

struct mixerBench_t {
    thTempDir_t base{}, home{};
    soundBackend_t *table = nullptr;
    std::vector<std::vector<short>> flat;  // each sound's samples
    std::vector<int> leftVol, rightVol;    // each channel's scales
};

mixerBench_t bench;

qboolean CaptureStart(soundBackend_t *t) {
    bench.table = t;
    return S_Base_Init(t);
}

// Starts the mixer on SDL's dummy driver with 192 one-second sounds, plays
// 96 of them as one-shots and 96 as loops around the listener.
bool Setup() {
    if (bench.table) return true;
    TH_StartCore();
    TH_MakeTempDir(&bench.base);
    TH_MakeTempDir(&bench.home);
    for (int i = 0; i <= kSounds; i++) {
        std::vector<short> s((size_t)kSoundFrames);
        for (int f = 0; f < kSoundFrames; f++) s[(size_t)f] = (short)((f * (i + 7)) % 30000 - 15000);
        wavFormat_t fmt;
        fmt.rate = kRate;
        std::string wav = WAV_Make(fmt, std::string((const char *)s.data(), s.size() * 2));
        std::string name = i ? BASEGAME "/sound/s" + std::to_string(i) + ".wav" : BASEGAME "/sound/null.wav";
        TH_WriteFile(bench.base.path, name.c_str(), wav.data(), wav.size());
        if (i) bench.flat.push_back(s);
    }
    std::string error;
    if (!TH_StartClientFiles(bench.base.path, bench.home.path, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    Cvar_Set("s_useOpenAL", "0");
    Cvar_Set("s_sdlSpeed", std::to_string(kRate).c_str());
    Cvar_Set("s_volume", "1");
    s_baseStart = CaptureStart;
    TH_Printed([] { S_Init(); });
    s_baseStart = S_Base_Init;
    if (!mixer.started) return false;
    soundBackend_t &si = *bench.table;
    TH_Printed([&] { si.BeginRegistration(); });

    vec3_t origin = {0, 0, 0}, still = {0, 0, 0};
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    si.Respatialize(0, origin, axis, 0);
    for (int i = 0; i < kSounds; i++) {
        std::string name = "sound/s" + std::to_string(i + 1) + ".wav";
        sfxHandle_t h = si.RegisterSound(name.c_str(), qfalse);
        if (!h) return false;
        float angle = i * 0.7f;
        vec3_t at = {(float)(300 * cos(angle)), (float)(300 * sin(angle)), 0};
        if (i < MAX_CHANNELS)
            si.StartSound(at, i + 1, 1, h);
        else
            si.AddRealLoopingSound(i + 1, at, still, h);
    }
    si.Respatialize(0, origin, axis, 0);
    for (mixChannel_t &ch : mixer.channels) ch.firstSample = 0;
    if (mixer.numLoopChannels != MAX_CHANNELS) return false;
    for (int i = 0; i < MAX_CHANNELS; i++) {
        bench.leftVol.push_back(mixer.channels[i].leftVolume * 255);
        bench.rightVol.push_back(mixer.channels[i].rightVolume * 255);
    }
    for (int i = 0; i < MAX_CHANNELS; i++) {
        bench.leftVol.push_back(mixer.loopChannels[i].leftVolume * 255);
        bench.rightVol.push_back(mixer.loopChannels[i].rightVolume * 255);
    }
    return true;
}

// The wall time of one iteration over the 1/60 s it mixes.
void ReportShare(benchmark::State &state, std::chrono::steady_clock::time_point start) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations()) state.counters["share_of_real_time"] = seconds / (double)state.iterations() * 60.0;
}

void BM_PaintChannels(benchmark::State &state) {
    if (!Setup()) {
        state.SkipWithError("the mixer did not start");
        return;
    }
    int t = 0;
    SNDDMA_BeginPainting();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        mixer.paintedTime = t;
        S_PaintChannels(t + kFrames);
        t += kFrames;
        if (t + kFrames > kSoundFrames) t = 0;  // the one-shots stay within their sounds
    }
    SNDDMA_Submit();
    ReportShare(state, start);
}
BENCHMARK(BM_PaintChannels);

// The same multiply-and-add over the same samples, straight from flat
// arrays, without chunks, streams or conversion.
void BM_PlainSum(benchmark::State &state) {
    if (!Setup()) {
        state.SkipWithError("the mixer did not start");
        return;
    }
    static stereoSample_t sum[kFrames];
    int t = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        memset(sum, 0, sizeof(sum));
        for (int c = 0; c < kSounds; c++) {
            const short *s = bench.flat[(size_t)c].data() + t;
            const int lv = bench.leftVol[(size_t)c], rv = bench.rightVol[(size_t)c];
            for (int i = 0; i < kFrames; i++) {
                sum[i].left += (s[i] * lv) >> 8;
                sum[i].right += (s[i] * rv) >> 8;
            }
        }
        benchmark::DoNotOptimize(sum);
        t += kFrames;
        if (t + kFrames > kSoundFrames) t = 0;
    }
    ReportShare(state, start);
}
BENCHMARK(BM_PlainSum);

}  // namespace
