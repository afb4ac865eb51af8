// Both renderer libraries end to end on one view of the built room: the
// client program plays on the dedicated program with the GLSL library
// ("cl_renderer opengl2"), switches to the fixed-function one and back
// with vid_restart, and a screenshot of each is probed on the walls,
// floor, column, crate, pedestal, model, mark, sky and picture; the
// libraries must agree there within one tolerance. A removed GLSL library
// falls back to the default one, and a later start with it back binds it
// again.
#include "renderergl1/e2e_fixture.h"

namespace {

// Largest difference of a channel between the libraries at a probe.
const int kTolerance = 12;
// The colour r_clear paints before each view.
const int kClear[3] = {255, 0, 127};

// The module's scene in the room: the view from the spawn point, the model
// on the pedestal, a dynamic light before it and the mark on the floor.
const rrView_t kView;
const float kLight[3] = {120, 80, 96}, kLightRadius = 120;
const float kMark[3] = {0, 64, 0};

std::string SceneSetting(void) {
    char text[256];
    snprintf(text, sizeof(text), "%g %g %g %g %g %g %g %g %g %g %g %g %g %g %s", kView.eye[0], kView.eye[1], kView.eye[2], kView.pitch,
             RR_MODEL_SPOT[0], RR_MODEL_SPOT[1], RR_MODEL_SPOT[2], kLight[0], kLight[1], kLight[2], kLightRadius, kMark[0], kMark[1],
             kMark[2], RR_MODEL);
    return text;
}

// Settings under which both libraries compute the same colours: software
// gamma, no overbright bits (a window without hardware gamma takes none in
// the fixed-function library), no flares (they fade in over time), and
// the GLSL library's light-mapped stages reduced to texture x light map.
const std::vector<std::string> kComparable = {
    "+set", "r_ignorehwgamma", "1", "+set", "r_overBrightBits",  "0", "+set", "r_flares",        "0",
    "+set", "r_clear",         "1", "+set", "r_hdr",             "0", "+set", "r_postProcess",   "0",
    "+set", "r_normalMapping", "0", "+set", "r_specularMapping", "0", "+set", "r_deluxeMapping", "0"};

struct probe_t {
    const char *name;
    rrPixel_t at;
};

rrPixel_t At(float x, float y, float z) { return RR_Project(kView, x, y, z); }
rrPixel_t At(const std::array<float, 3> &p) { return At(p[0], p[1], p[2]); }

// Points away from edges and from one another.
std::vector<probe_t> Probes(void) {
    const float crateY = (RR_CRATE_MINS[1] + RR_CRATE_MAXS[1]) / 2, crateZ = (RR_CRATE_MINS[2] + RR_CRATE_MAXS[2]) / 2;
    const float pedestalY = (RR_PEDESTAL_MINS[1] + RR_PEDESTAL_MAXS[1]) / 2;
    const float *m = RR_MODEL_SPOT;
    return {{"far wall", At(RR_WallProbe(RR_WALLS[0]))},
            {"left wall", At(RR_WallProbe(RR_WALLS[2]))},
            {"right wall", At(RR_WallProbe(RR_WALLS[3]))},
            {"floor", At(RR_WallProbe(RR_WALLS[4]))},
            {"mark", At(kMark[0], kMark[1], kMark[2])},
            {"column", At(RR_COLUMN[0], RR_COLUMN[1], 128)},
            {"crate", At(RR_CRATE_MINS[0], crateY, crateZ)},
            {"pedestal", At(RR_PEDESTAL_MINS[0], pedestalY, RR_PEDESTAL_MAXS[2] / 2)},
            {"model front", At(m[0] - 16, m[1], m[2])},
            {"model side", At(m[0], m[1] - 16, m[2])},
            {"sky", {320, 40}},
            {"picture", {632, 472}}};
}

bool IsClear(const std::string &rgb) {
    for (int i = 0; i < 3; i++)
        if (abs(Channel(rgb, i) - kClear[i]) > 2) return false;
    return true;
}

// The number of times text occurs in all.
int Occurrences(const std::string &all, const std::string &text) {
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) n++;
    return n;
}

}  // namespace

class RendererEndToEndTest : public SceneClientTest {
   protected:
    void SetUp() override {
        SceneClientTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(TH_InstallRenderer(clientBase.path, TH_RENDERER_OPENGL2, "opengl2"));
        clientRenderer = "opengl2";
        RR_WriteRoom(clientBase.path);
        MB_WriteToGame(install.path, RR_MAP, RR_RoomMap().Build());
        setenv("YTEST_CG_SCENE", SceneSetting().c_str(), 1);
    }
    std::string Gl2Library() const { return std::string(clientBase.path) + "/orvanetamgv_renderer_opengl2_x86_64.so"; }

    // Copies a shot out of the client's home, which the fixture removes, so
    // that the test's log can name it.
    static std::string Keep(const std::string &tga, const std::string &name) {
        const std::string path = testing::TempDir() + "renderer_end_to_end_" + std::to_string(getpid()) + "_" + name + ".tga";
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return "(not kept)";
        fwrite(tga.data(), 1, tga.size(), f);
        fclose(f);
        return path;
    }

    // Each probe of both shots shows a drawn colour, and the shots agree
    // there within the tolerance.
    void ExpectSameView(const std::string &a, const std::string &b, const char *nameA, const char *nameB) {
        ASSERT_EQ(a.size(), 18u + 640 * 480 * 3) << nameA;
        ASSERT_EQ(b.size(), 18u + 640 * 480 * 3) << nameB;
        std::string table;
        int differ = 0, cleared = 0;
        for (const probe_t &p : Probes()) {
            const std::string pa = Pixel(a, p.at), pb = Pixel(b, p.at);
            int worst = 0;
            for (int i = 0; i < 3; i++) worst = std::max(worst, abs(Channel(pa, i) - Channel(pb, i)));
            const bool differs = worst > kTolerance, clear = IsClear(pa) || IsClear(pb);
            differ += differs;
            cleared += clear;
            table += std::string(p.name) + " (" + std::to_string(p.at.x) + ", " + std::to_string(p.at.y) + "): " + nameA + " " + Show(pa) +
                     ", " + nameB + " " + Show(pb) + (differs ? "  DIFFERS" : "") +
                     (clear ? "  CLEAR COLOUR" : "") + "\n";
        }
        if (differ || cleared)
            ADD_FAILURE() << differ << " of " << Probes().size() << " probes differ by more than " << kTolerance << ", " << cleared
                          << " show the clear colour\n"
                          << table << "shots: " << Keep(a, nameA) << " " << Keep(b, nameB);
    }
};

TEST_F(RendererEndToEndTest, BothLibrariesDrawTheSameViewAndSwitchWithAVideoRestart) {
    ASSERT_TRUE(StartServer({"+set", "vm_game", "0", "+set", "sv_pure", "0", "+map", RR_MAP})) << p.out << p.err;

    // the GLSL library removed: the client says so and binds the default
    std::string gl2 = TH_ReadFile(Gl2Library());
    ASSERT_FALSE(gl2.empty());
    ASSERT_EQ(unlink(Gl2Library().c_str()), 0);
    const std::string fallback = RunSceneClient("quit", {"+wait", "5", "+cl_renderer", "+connect", ServerAddress()});
    EXPECT_TRUE(TH_InOrder(fallback, {"----- Initializing Renderer ----\n", "failed:\n\"", "orvanetamgv_renderer_opengl2_x86_64",
                                      "----- R_Init -----\n", "----- finished R_Init -----\n", "\"cl_renderer\" is:\"opengl1"}))
        << fallback;
    EXPECT_EQ(fallback.find(" GLSL shaders ("), std::string::npos) << fallback;

    // back in place, a new start binds it; the same view through each
    // library, switched by vid_restart
    TH_WriteFile(clientBase.path, "orvanetamgv_renderer_opengl2_x86_64.so", gl2.data(), gl2.size());
    std::vector<std::string> extra = kComparable;
    extra.insert(extra.end(), {"+connect", ServerAddress()});
    const std::string run = RunSceneClient(
        "wait 20; screenshot opengl2; cl_renderer opengl1; vid_restart; wait 20; screenshot opengl1; "
        "cl_renderer opengl2; vid_restart; wait 20; screenshot again; quit",
        extra);
    const char *const scene = "cgame: scene world maps/" RR_MAP ".bsp model ";
    ASSERT_TRUE(TH_InOrder(run, {" GLSL shaders (", scene, "Wrote screenshots/opengl2.tga\n", "RE_Shutdown( 1 )\n",
                                 "----- R_Init -----\n", "----- finished R_Init -----\n", scene, "Wrote screenshots/opengl1.tga\n",
                                 "RE_Shutdown( 1 )\n", " GLSL shaders (", scene, "Wrote screenshots/again.tga\n"}))
        << run;
    // the fixed-function library's turn, between the two full restarts,
    // starts no GLSL program; each GLSL turn does
    const size_t first = run.find("RE_Shutdown( 1 )\n"), second = run.find("RE_Shutdown( 1 )\n", first + 1);
    ASSERT_NE(second, std::string::npos) << run;
    EXPECT_TRUE(TH_InOrder(run.substr(0, first), {"loaded ", " GLSL shaders ("})) << run;
    EXPECT_EQ(run.substr(first, second - first).find(" GLSL shaders ("), std::string::npos) << run;
    EXPECT_TRUE(TH_InOrder(run.substr(second), {"loaded ", " GLSL shaders ("})) << run;
    // the world and the model registered in each turn
    EXPECT_EQ(Occurrences(run, scene), 3) << run;
    EXPECT_EQ(run.find(std::string(scene) + "0 "), std::string::npos) << run;

    const std::string shot2 = Shot("screenshots/opengl2.tga"), shot1 = Shot("screenshots/opengl1.tga");
    const std::string again = Shot("screenshots/again.tga");
    // the fixed-function shot shows the sky box's side ahead (+x) above
    EXPECT_TRUE(GL1_Near(Pixel(shot1, {320, 40}), RR_SKY[0][0], RR_SKY[0][1], RR_SKY[0][2], 8));
    {
        SCOPED_TRACE("GLSL against fixed-function");
        ExpectSameView(shot2, shot1, "opengl2", "opengl1");
    }
    {
        SCOPED_TRACE("GLSL again after two restarts");
        ExpectSameView(again, shot1, "again", "opengl1");
    }

    // the server plays on
    EXPECT_EQ(p.exitCode, -1);
    EXPECT_TRUE(Expect("status", "map: " RR_MAP "\n")) << p.out;
}
