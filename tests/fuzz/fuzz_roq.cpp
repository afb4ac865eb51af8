// fuzz_roq.cpp -- RoQ clips through the cinematic player: start, runs on a
// clock that the input paces, surface uploads and full-screen draws (both
// with the 256x256 resampling, as the client has no texture limit from a
// renderer here), looping, holding and stopping.
//
// Input: one byte of play flags (loop, hold, silent, shader, and bit 4 for
// a full-screen cinematic), one byte of milliseconds between runs (times
// 2), then the clip file. Bad clips end the video or are skipped; no error
// at all is expected.
#include "client/client_local.h"
#include "fuzz/fuzz_client.h"
#include "support/roq_writer.h"

static int fz_now;
static int FZ_Clock(void) { return fz_now; }

void FZ_Init(void) {
    FZ_StartClient();
    cin_clock = FZ_Clock;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 300000) return 0;
    int flags = data[0] & (CINFLAG_LOOP | CINFLAG_HOLD | CINFLAG_SILENT | CINFLAG_SHADER);
    bool fullScreen = data[0] & 0x10;
    int step = 1 + data[1] * 2;
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/video/fuzz.roq", data + 2, size - 2);

    FZ_NoError("play", [&] {
        CIN_ResetAll();
        clc.state = CONN_DISCONNECTED;
        fz_now = 1000;
        int handle = CIN_PlayCinematic("fuzz.roq", 0, 0, 640, 480, flags | (fullScreen ? CINFLAG_SYSTEM : 0));
        if (handle < 0) return;
        if (fullScreen) CL_handle = handle;
        for (int i = 0; i < 40; i++) {
            fz_now += step;
            int status = CIN_RunCinematic(handle);
            CIN_UploadCinematic(handle);
            if (fullScreen) SCR_DrawCinematic();
            if (status == CIN_STATUS_EOF) break;
        }
        CIN_StopCinematic(handle);
        CIN_CloseAllVideos();
    });
    return 0;
}

// ===========================================================================
// seeds
// ===========================================================================

static void FZ_SeedClip(const char *name, int flags, int step, const std::string &clip) {
    std::string bytes;
    bytes.push_back((char)flags);
    bytes.push_back((char)step);
    FZ_Seed(name, bytes + clip);
}

void FZ_WriteSeeds(void) {
    rwCodebook_t book{};
    for (int i = 0; i < 8; i++) book.Two(i, i * 30, i * 30 + 10, i * 30 + 20, i * 30 + 5, 100 + i, 150 - i);
    for (int i = 0; i < 4; i++) book.Four(i, i, i + 1, i + 2, i + 3);
    // every code, motion and the split codes over a 32x32 frame
    rwVq_t vq;
    for (int i = 0; i < 16; i++) {
        switch (i % 4) {
            case 0: vq.Code(2, {i % 4}); break;
            case 1: vq.Code(1, {RW_Motion(1, -2)}); break;
            case 2:
                vq.Code(3);
                vq.Code(1, {RW_Motion(-3, 3)});
                vq.Code(2, {1});
                vq.Code(3, {0, 1, 2, 3});
                vq.Code(0);
                break;
            default: vq.Code(0); break;
        }
    }
    std::string frames = RW_Vq(vq) + RW_Vq(vq, 2, -1) + RW_Vq(vq, -3, 4);
    std::string sound = RW_SoundMono(1000, "\x10\x90\x7f\x01") + RW_SoundStereo(0x10, 0xf0, "\x20\xa0\x05\x85");
    std::string clip = RW_Header(15) + RW_Info(32, 32) + sound + RW_Codebook(book) + frames;
    FZ_SeedClip("plain", 0, 17, clip);
    FZ_SeedClip("loop_fullscreen", CINFLAG_LOOP | 0x10, 17, clip);
    FZ_SeedClip("hold_shader", CINFLAG_HOLD | CINFLAG_SHADER, 60, clip);
    FZ_SeedClip("packet", 0, 17,
                RW_Header() + RW_Info(64, 16) + RW_Packet(2, RW_Codebook(book) + RW_Vq(vq)) + RW_Chunk(RW_HANG, 0, "") + RW_Vq(vq, 1, 1));
    FZ_SeedClip("wide", 0, 17, RW_Header() + RW_Info(512, 128) + RW_Codebook(book) + RW_Vq(vq, 3, 3) + RW_Vq(vq, -5, 2));
    FZ_SeedClip("large", 0, 17, RW_Header() + RW_Info(512, 512) + RW_Codebook(book) + RW_Vq(vq) + RW_Vq(vq, 7, 7));
}
