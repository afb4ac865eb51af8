// roq_fixture.h -- the client started in process for the cinematic tests:
// the test renderer (pixels kept) and the logging sound back end, the
// cinematics' clock in the test's hand, clips written into the home folder,
// and a model of the two frame buffers that gives the RGBA frames a clip's
// codes must decode to.
#pragma once

#include <vector>

#include "client/client_fixture.h"
#include "support/roq_writer.h"
#include "support/sound_backend.h"

// One 8x8 block of a frame, in block-list order. code 0 keeps the block, 1
// moves it by the motion byte arg, 2 paints 8x8 codebook entry arg, 3 splits
// it into four 4x4 blocks (subs: code, then its argument bytes).
struct roqSub_t {
    int code;
    std::vector<int> args;
};
struct roqBlock_t {
    int code;
    int arg;
    std::vector<roqSub_t> subs;
};

// The frames a decoder must give: two RGBA buffers, decoded into in turn.
struct roqModel_t {
    int w = 0, h = 0;
    rwCodebook_t book{};
    std::vector<uint8_t> buf[2];
    int frames = 0;

    void Start(int width, int height) {
        w = width;
        h = height;
        buf[0].assign((size_t)w * h * 4, 0);
        buf[1] = buf[0];
        frames = 0;
    }
    uint8_t *At(int b, int x, int y) { return &buf[b][((size_t)y * w + x) * 4]; }
    void Pixel4(int e, int x, int y, uint8_t out[4]) const {
        int two = book.four[e][(y / 2) * 2 + x / 2], p = (y % 2) * 2 + x % 2;
        RW_YuvToRgba(book.two[two][p], book.two[two][4], book.two[two][5], out);
    }
    void Move(int b, int x0, int y0, int n, int motionByte, int mx, int my) {
        int dx = (motionByte >> 4) + mx - 8, dy = (motionByte & 15) + my - 8;
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) memcpy(At(b, x0 + x, y0 + y), At(!b, x0 + x - dx, y0 + y - dy), 4);
    }
    // Block positions: 16x16 macroblocks in rows, in each the 8x8 blocks
    // top-left, top-right, bottom-left, bottom-right.
    void Position(int i, int *x, int *y) const {
        int mb = i / 4, q = i % 4;
        *x = (mb % (w / 16)) * 16 + (q & 1) * 8;
        *y = (mb / (w / 16)) * 16 + (q >> 1) * 8;
    }

    // Writes the frame's chunk and applies it to the model.
    std::string Frame(const std::vector<roqBlock_t> &blocks, int mx = 0, int my = 0) {
        int b = frames & 1;
        rwVq_t vq;
        for (size_t i = 0; i < blocks.size(); i++) {
            const roqBlock_t &k = blocks[i];
            int x0, y0;
            Position((int)i, &x0, &y0);
            if (k.code == 0) {
                vq.Code(0);
            } else if (k.code == 1) {
                vq.Code(1, {k.arg});
                Move(b, x0, y0, 8, k.arg, mx, my);
            } else if (k.code == 2) {
                vq.Code(2, {k.arg});
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8; x++) Pixel4(k.arg, x / 2, y / 2, At(b, x0 + x, y0 + y));
            } else {
                vq.Code(3);
                for (int s = 0; s < 4; s++) {
                    const roqSub_t &sub = k.subs[s];
                    int sx = x0 + (s & 1) * 4, sy = y0 + (s >> 1) * 4;
                    if (sub.code == 0) {
                        vq.Code(0);
                    } else if (sub.code == 1) {
                        vq.Code(1, {sub.args[0]});
                        Move(b, sx, sy, 4, sub.args[0], mx, my);
                    } else if (sub.code == 2) {
                        vq.Code(2, {sub.args[0]});
                        for (int y = 0; y < 4; y++)
                            for (int x = 0; x < 4; x++) Pixel4(sub.args[0], x, y, At(b, sx + x, sy + y));
                    } else {
                        vq.Code(3, {sub.args[0], sub.args[1], sub.args[2], sub.args[3]});
                        for (int part = 0; part < 4; part++) {
                            const uint8_t *e = book.two[sub.args[part]];
                            for (int p = 0; p < 4; p++)
                                RW_YuvToRgba(e[p], e[4], e[5], At(b, sx + (part & 1) * 2 + (p & 1), sy + (part >> 1) * 2 + (p >> 1)));
                        }
                    }
                }
            }
        }
        if (frames == 0) buf[1] = buf[0];
        frames++;
        return RW_Vq(vq, mx, my);
    }
    // The frame decoded last.
    std::string Last() const { return std::string((const char *)buf[(frames - 1) & 1].data(), buf[0].size()); }
};

class RoqTest : public ClientTest {
   protected:
    static int now, autoStep;
    static int Clock() {
        int t = now;
        now += autoStep;
        return t;
    }

    void SetUp() override {
        ClientTest::SetUp();
        CIN_ResetAll();
        TSB_Install(-1, true);
        StartClient();
        now = 100000;
        autoStep = 0;
        cin_clock = Clock;
    }
    void TearDown() override {
        TH_Catch([] { CIN_CloseAllVideos(); });
        CIN_ResetAll();
        cin_clock = CL_ScaledMilliseconds;
        TH_SetRendererConfig(0, 0);
        TH_KeepRendererPixels(false);
        ClientTest::TearDown();
        TSB_Uninstall();
    }

    // Renderer (with the given limits) and sound up; pixels kept from here.
    void StartRenderer(int textureLimit = 0, int hardware = 0) {
        TH_SetRendererConfig(textureLimit, hardware);
        CL_StartHunkUsers(qfalse);
        ClearLogs();
    }
    void ClearLogs() {
        TH_LogRendererCalls(HomeFile("renderer.log"));
        TH_KeepRendererPixels(true);
        TSB_ClearLog();
    }

    void WriteClip(const char *name, const std::string &bytes) { TH_WriteFile(home.path, (std::string(BASEGAME "/video/") + name).c_str(), bytes.data(), bytes.size()); }

    // A codebook of n 4x4 entries, entry i of 2x2 entries 2i and 2i+1 (so
    // that its pixels differ), each with its own Y, U and V.
    static void FillBook(rwCodebook_t *book, int n) {
        for (int i = 0; i < 2 * n && i < 256; i++) book->Two(i, (i * 37) & 255, (i * 37 + 60) & 255, (i * 37 + 120) & 255, (i * 37 + 180) & 255, (i * 53 + 20) & 255, (i * 91 + 200) & 255);
        for (int i = 0; i < n; i++) book->Four(i, (2 * i) & 255, (2 * i + 1) & 255, (2 * i + 1) & 255, (2 * i) & 255);
    }

    // Every 8x8 block painted with codebook entry e.
    static std::vector<roqBlock_t> Fill(const roqModel_t &m, int e) { return std::vector<roqBlock_t>((size_t)(m.w / 8) * (m.h / 8), roqBlock_t{2, e, {}}); }

    // A clip of frames painted with entries 0, 1, 2 ... at any header rate.
    static std::string CountingClip(roqModel_t *m, int w, int h, int frames, int rate = 30, std::vector<std::string> *expected = nullptr) {
        m->Start(w, h);
        FillBook(&m->book, frames < 128 ? frames : 128);
        std::string clip = RW_Header(rate) + RW_Info(w, h) + RW_Codebook(m->book);
        for (int f = 0; f < frames; f++) {
            clip += m->Frame(Fill(*m, f % 128));
            if (expected) expected->push_back(m->Last());
        }
        return clip;
    }

    // Advances the clock to t and runs the handle.
    static int RunAt(int handle, int t) {
        now = t;
        return CIN_RunCinematic(handle);
    }
};
inline int RoqTest::now;
inline int RoqTest::autoStep;
