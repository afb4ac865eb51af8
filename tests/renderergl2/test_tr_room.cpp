// The built room drawn by the GLSL library's static code on the offscreen
// context: the world loaded with its lightmaps through the export table,
// one view rendered per frame and the window read back at pixels projected
// from the view.
#include "renderergl2/gl2_room_fixture.h"

namespace {

const int kWhite[3] = {255, 255, 255};

const int *Texture(const rrWall_t &wall) { return strcmp(wall.shader, RR_SHADER_WALL_A) ? RR_WALL_B : RR_WALL_A; }

}  // namespace

// Each wall the view sees, in its texture times its lightmap; with
// r_lightmap 1 the lightmap alone, with r_fullbright the texture alone.
TEST_F(GL2RoomTest, WallsAreTheirTextureTimesTheirLightmap) {
    auto probe = [&](const char *look, const std::function<std::array<int, 3>(const rrWall_t &)> &want) {
        DrawRoom();
        for (const rrWall_t &wall : RR_WALLS) {
            if (!strcmp(wall.name, "back")) continue;
            const std::array<float, 3> p = RR_WallProbe(wall);
            EXPECT_TRUE(Near(PixelAt(p[0], p[1], p[2]), want(wall), 3)) << look << ": " << wall.name;
        }
    };
    probe("lit", [](const rrWall_t &w) { return RR_Lit(Texture(w), RR_LIGHTMAPS[w.lightmap]); });
    Cvar_Set("r_lightmap", "1");
    probe("r_lightmap 1", [](const rrWall_t &w) { return RR_Lit(kWhite, RR_LIGHTMAPS[w.lightmap]); });
    Cvar_Set("r_lightmap", "0");
    RestartWith([] { Set("r_fullbright", "1"); });
    probe("r_fullbright", [](const rrWall_t &w) { return RR_Lit(Texture(w), kWhite, 1); });
    RestartWith([] { Set("r_fullbright", "0"); });
}

// The column's middle shows its texture times lightmap 0; just beside
// its edges the far wall shows; the crate is its texture times its vertex
// colour.
TEST_F(GL2RoomTest, TheColumnsSilhouetteAndTheCrate) {
    DrawRoom();
    const float z = 128;
    const rrPixel_t middle = RR_Project(view, RR_COLUMN[0], RR_COLUMN[1], z);
    const rgb_t column = RR_Lit(RR_COLUMN_RGB, RR_LIGHTMAPS[0]), wall = RR_Lit(RR_WALL_A, RR_LIGHTMAPS[0]);
    // the silhouette's half width in pixels, seen from the eye
    const float dx = RR_COLUMN[0] - view.eye[0], dy = RR_COLUMN[1] - view.eye[1];
    const float half = 320 * RR_COLUMN_RADIUS / sqrtf(dx * dx - RR_COLUMN_RADIUS * RR_COLUMN_RADIUS);
    (void)dy;
    for (int offset : {0, -(int)half + 4, (int)half - 4}) EXPECT_TRUE(Near(Pixel({middle.x + offset, middle.y}), column, 3)) << offset;
    for (int offset : {-(int)half - 4, (int)half + 4}) EXPECT_TRUE(Near(Pixel({middle.x + offset, middle.y}), wall, 3)) << offset;

    const float front[3] = {RR_CRATE_MINS[0], (RR_CRATE_MINS[1] + RR_CRATE_MAXS[1]) / 2, (RR_CRATE_MINS[2] + RR_CRATE_MAXS[2]) / 2};
    const int grey[3] = {RR_CRATE_VERTEX, RR_CRATE_VERTEX, RR_CRATE_VERTEX};
    EXPECT_TRUE(Near(Pixel(RR_Project(view, front)), RR_Lit(RR_CRATE_RGB, grey), 3));
}

// The ceiling is sky: ahead and up from the view the box's "rt" (+x) side,
// straight up its "up" side (and the back wall meeting it); r_fastsky leaves the sky undrawn.
TEST_F(GL2RoomTest, TheCeilingShowsTheSkyBox) {
    const rgb_t ahead{RR_SKY[0][0], RR_SKY[0][1], RR_SKY[0][2]}, up{RR_SKY[4][0], RR_SKY[4][1], RR_SKY[4][2]};
    DrawRoom();
    EXPECT_TRUE(Near(PixelAt(128, 0, RR_MAXS[2]), ahead, 3));
    EXPECT_TRUE(Near(PixelAt(RR_MAXS[0] - 8, 96, RR_MAXS[2]), ahead, 3));
    view.pitch = 90;
    DrawRoom();
    EXPECT_TRUE(Near(Pixel({320, 240}), up, 3));
    EXPECT_TRUE(Near(Pixel({320, 400}), up, 3));
    // towards the window's top the view's back: the back wall below the sky
    EXPECT_TRUE(Near(Pixel({320, 60}), RR_Lit(RR_WALL_A, RR_LIGHTMAPS[1]), 3));
    view.pitch = 0;
    Cvar_Set("r_fastsky", "1");
    DrawRoom();
    EXPECT_FALSE(Near(PixelAt(128, 0, RR_MAXS[2]), ahead, 24));
    Cvar_Set("r_fastsky", "0");
}
