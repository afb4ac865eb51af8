// render_room.h -- the built room that the renderer libraries' picture
// tests draw: a closed box of light-mapped walls in two textures under two
// lightmaps, a sky ceiling, a curved column, a crate of triangle soup, a
// pedestal for a model, a light grid and a shader script, with the files
// it needs in a game folder; and the fixed view the tests look from, with
// the projection of world points to window pixels for probing.
#pragma once

#include <math.h>

#include <array>
#include <string>
#include <vector>

#include "renderer_common/tr_public.h"
#include "support/harness.h"
#include "support/image_writer.h"
#include "support/map_builder.h"
#include "support/model_writer.h"
#include "support/render_map.h"

// ---- the room's measures -----------------------------------------------------

// The inside: x -256 .. 256, y -192 .. 192, z 0 .. 256 (walls 16 thick).
const float RR_MINS[3] = {-256, -192, 0}, RR_MAXS[3] = {256, 192, 256};
// The column: a vertical cylinder patch of radius RR_COLUMN_RADIUS from the
// floor to the ceiling around (x, y).
const float RR_COLUMN[2] = {128, -96}, RR_COLUMN_RADIUS = 24;
// The crate: a box of triangle soup on the floor.
const float RR_CRATE_MINS[3] = {32, -40, 0}, RR_CRATE_MAXS[3] = {96, 24, 64};
// The pedestal, and the spot on it where a model's centre stands (a model
// of half size 16 rests on the pedestal). The view sees the model's front
// (-x) and right (-y) sides.
const float RR_PEDESTAL_MINS[3] = {160, 56, 0}, RR_PEDESTAL_MAXS[3] = {208, 104, 32};
const float RR_MODEL_SPOT[3] = {184, 80, 48};
// A white light flare just in front of the far wall, right of the column
// as the view sees it, facing the view.
const float RR_FLARE[3] = {248, -180, 200};

// Colours of the textures and lightmaps. Lightmap st stays within the
// middle of its lightmap, so a merged atlas does not bleed into a wall.
const int RR_WALL_A[3] = {200, 160, 120}, RR_WALL_B[3] = {96, 160, 224};
const int RR_COLUMN_RGB[3] = {224, 224, 96}, RR_CRATE_RGB[3] = {180, 120, 60}, RR_SKIN_RGB[3] = {255, 160, 64};
const int RR_CRATE_VERTEX = 160;  // the crate's vertex colour, grey
const int RR_LIGHTMAPS[2][3] = {{128, 96, 64}, {64, 128, 96}};
// The sky box's sides ("rt", "bk", "lf", "ft", "up", "dn") in solid colours.
const int RR_SKY[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 128, 0}};
const char *const RR_SKY_SUFFIXES[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
// The light grid: the same sample everywhere, ambient and directed grey,
// the light coming from -x (the view's side): longitude byte 64 (a quarter
// turn from +z), latitude byte 128 (half a turn from +x).
const int RR_GRID_AMBIENT = 32, RR_GRID_DIRECTED = 48;
const uint8_t RR_GRID_LONGITUDE = 64, RR_GRID_LATITUDE = 128;

// A model entity of the room: the model on the pedestal's spot, frame
// and old frame given, axes straight.
inline refEntity_t RR_ModelEntity(qhandle_t model, int frame = 0, int oldframe = 0, float backlerp = 0) {
    refEntity_t e{};
    e.reType = RT_MODEL;
    e.hModel = model;
    for (int i = 0; i < 3; i++) e.origin[i] = e.oldorigin[i] = e.lightingOrigin[i] = RR_MODEL_SPOT[i], e.axis[i][i] = 1;
    e.frame = frame, e.oldframe = oldframe, e.backlerp = backlerp;
    return e;
}

// Shader and file names.
#define RR_SHADER_WALL_A "textures/room/wall_a"
#define RR_SHADER_WALL_B "textures/room/wall_b"
#define RR_SHADER_COLUMN "textures/room/column"
#define RR_SHADER_CRATE "textures/room/crate"
#define RR_SHADER_SKY "textures/room/sky"
#define RR_SKIN "models/room/skin"        // the model's skin: lit by the entity's light
#define RR_SKIN_DEFORMED "models/room/still"  // the same through two deforms that move nothing
#define RR_MODEL "models/room/box.md3"    // a cube of half size 16
#define RR_MODEL_MORPH "models/room/morph.md3"  // two frames: the cube, then it stretched to twice its height
#define RR_MAP "room"

// The walls, by the side of the room they close: texture and lightmap.
struct rrWall_t {
    const char *name;
    int axis;   // 0 x, 1 y, 2 z
    bool high;  // at the maximum of the axis
    const char *shader;
    int lightmap;
};
const rrWall_t RR_WALLS[5] = {{"far", 0, true, RR_SHADER_WALL_A, 0},
                              {"back", 0, false, RR_SHADER_WALL_A, 1},
                              {"left", 1, true, RR_SHADER_WALL_B, 0},
                              {"right", 1, false, RR_SHADER_WALL_B, 1},
                              {"floor", 2, false, RR_SHADER_WALL_A, 1}};

// A quad face of the map seen from the side its normal points to: corner,
// two edges with u x v along the normal; texture st in units / 64.
inline int RR_AddQuad(MapBuilder &mb, mbVec3 p0, mbVec3 u, mbVec3 v, int shader, int lightmap) {
    auto at = [&](float a, float b) {
        return mbVec3{p0.x + u.x * a + v.x * b, p0.y + u.y * a + v.y * b, p0.z + u.z * a + v.z * b};
    };
    const mbVec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float len = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
    std::vector<mbDrawVert> pts;
    // clockwise seen from the front
    for (const auto &c : {std::array<float, 2>{0, 0}, {0, 1}, {1, 1}, {1, 0}}) {
        mbDrawVert d{};
        d.xyz = at(c[0], c[1]);
        const float su = sqrtf(u.x * u.x + u.y * u.y + u.z * u.z), sv = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
        d.st[0] = c[0] * su / 64, d.st[1] = c[1] * sv / 64;
        d.lightmap[0] = 0.25f + 0.5f * c[0], d.lightmap[1] = 0.25f + 0.5f * c[1];
        d.normal = {n.x / len, n.y / len, n.z / len};
        for (int k = 0; k < 4; k++) d.color[k] = 255;
        pts.push_back(d);
    }
    return mb.AddFace(pts, {0, 1, 2, 0, 2, 3}, shader, lightmap);
}

// The outward faces of a box but its bottom, as a brush's visible sides.
inline void RR_AddBoxQuads(MapBuilder &mb, const float lo[3], const float hi[3], int shader, int lightmap) {
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    RR_AddQuad(mb, {hi[0], lo[1], lo[2]}, {0, dy, 0}, {0, 0, dz}, shader, lightmap);   // +x
    RR_AddQuad(mb, {lo[0], hi[1], lo[2]}, {0, -dy, 0}, {0, 0, dz}, shader, lightmap);  // -x
    RR_AddQuad(mb, {hi[0], hi[1], lo[2]}, {-dx, 0, 0}, {0, 0, dz}, shader, lightmap);  // +y
    RR_AddQuad(mb, {lo[0], lo[1], lo[2]}, {dx, 0, 0}, {0, 0, dz}, shader, lightmap);   // -y
    RR_AddQuad(mb, {lo[0], lo[1], hi[2]}, {dx, 0, 0}, {0, dy, 0}, shader, lightmap);   // +z
}

// The room's shaders in a map: the two walls, the column, the crate, the sky.
struct rrShaders_t {
    int wallA, wallB, column, crate, sky;
};
inline rrShaders_t RR_AddShaders(MapBuilder &mb) {
    rrShaders_t s;
    s.wallA = mb.AddShader(RR_SHADER_WALL_A, 0, 1), s.wallB = mb.AddShader(RR_SHADER_WALL_B, 0, 1);
    s.column = mb.AddShader(RR_SHADER_COLUMN, 0, 1), s.crate = mb.AddShader(RR_SHADER_CRATE, 0, 1);
    s.sky = mb.AddShader(RR_SHADER_SKY, 0x4, 1);  // a sky surface
    return s;
}

// The room's brushes and render surfaces moved by (ox, oy), on lightmaps 0
// and 1: its five walls in RR_WALLS' order, the ceiling, the pedestal's
// faces, the column, the crate and the flare.
inline void RR_AddRoom(MapBuilder &mb, const rrShaders_t &sh, float ox = 0, float oy = 0) {
    const float lo[3] = {RR_MINS[0] + ox, RR_MINS[1] + oy, RR_MINS[2]}, hi[3] = {RR_MAXS[0] + ox, RR_MAXS[1] + oy, RR_MAXS[2]};
    const float t = 16;
    // the walls' brushes, then the inner faces
    mb.AddBox({hi[0], lo[1] - t, lo[2] - t}, {hi[0] + t, hi[1] + t, hi[2] + t}, sh.wallA);
    mb.AddBox({lo[0] - t, lo[1] - t, lo[2] - t}, {lo[0], hi[1] + t, hi[2] + t}, sh.wallA);
    mb.AddBox({lo[0], hi[1], lo[2] - t}, {hi[0], hi[1] + t, hi[2] + t}, sh.wallB);
    mb.AddBox({lo[0], lo[1] - t, lo[2] - t}, {hi[0], lo[1], hi[2] + t}, sh.wallB);
    mb.AddBox({lo[0], lo[1], lo[2] - t}, {hi[0], hi[1], lo[2]}, sh.wallA);
    mb.AddBox({lo[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2] + t}, sh.sky);
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    const int shaders[5] = {sh.wallA, sh.wallA, sh.wallB, sh.wallB, sh.wallA};
    RR_AddQuad(mb, {hi[0], hi[1], lo[2]}, {0, -dy, 0}, {0, 0, dz}, shaders[0], RR_WALLS[0].lightmap);  // far, facing -x
    RR_AddQuad(mb, {lo[0], lo[1], lo[2]}, {0, dy, 0}, {0, 0, dz}, shaders[1], RR_WALLS[1].lightmap);   // back, facing +x
    RR_AddQuad(mb, {lo[0], hi[1], lo[2]}, {dx, 0, 0}, {0, 0, dz}, shaders[2], RR_WALLS[2].lightmap);   // left, facing -y
    RR_AddQuad(mb, {hi[0], lo[1], lo[2]}, {-dx, 0, 0}, {0, 0, dz}, shaders[3], RR_WALLS[3].lightmap);  // right, facing +y
    RR_AddQuad(mb, {lo[0], lo[1], lo[2]}, {dx, 0, 0}, {0, dy, 0}, shaders[4], RR_WALLS[4].lightmap);   // floor, facing up
    RR_AddQuad(mb, {lo[0], lo[1], hi[2]}, {0, dy, 0}, {dx, 0, 0}, sh.sky, -1);                         // ceiling, facing down

    // the pedestal: a brush and its faces
    const float p0[3] = {RR_PEDESTAL_MINS[0] + ox, RR_PEDESTAL_MINS[1] + oy, RR_PEDESTAL_MINS[2]};
    const float p1[3] = {RR_PEDESTAL_MAXS[0] + ox, RR_PEDESTAL_MAXS[1] + oy, RR_PEDESTAL_MAXS[2]};
    mb.AddBox({p0[0], p0[1], p0[2]}, {p1[0], p1[1], p1[2]}, sh.wallB);
    RR_AddBoxQuads(mb, p0, p1, sh.wallB, 1);

    // the column: four quarter circles of control points around, three
    // rows up; it samples lightmap 0
    std::vector<mbVec3> ring;
    const float cx = RR_COLUMN[0] + ox, cy = RR_COLUMN[1] + oy, r = RR_COLUMN_RADIUS;
    const float around[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int row = 0; row < 3; row++)
        for (const auto &a : around) ring.push_back({cx + r * a[0], cy + r * a[1], lo[2] + dz * row / 2});
    mb.SetPatchRender(mb.AddPatch(9, 3, ring, sh.column), 0);

    // the crate: 24 vertexes of per-face normals, grey vertex colour, no
    // lightmap (a triangle soup is vertex lit)
    std::vector<mbDrawVert> verts;
    std::vector<int> indexes;
    const float c0[3] = {RR_CRATE_MINS[0] + ox, RR_CRATE_MINS[1] + oy, RR_CRATE_MINS[2]};
    const float c1[3] = {RR_CRATE_MAXS[0] + ox, RR_CRATE_MAXS[1] + oy, RR_CRATE_MAXS[2]};
    for (int axis = 0; axis < 3; axis++) {
        for (int side = 0; side < 2; side++) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const int base = (int)verts.size();
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto &k : corners) {
                float p[3], n[3] = {0, 0, 0};
                p[axis] = side ? c1[axis] : c0[axis];
                p[u] = k[0] ? c1[u] : c0[u];
                p[v] = k[1] ? c1[v] : c0[v];
                n[axis] = side ? 1.0f : -1.0f;
                mbDrawVert d = GW_Vert(p[0], p[1], p[2], RR_CRATE_VERTEX, RR_CRATE_VERTEX, RR_CRATE_VERTEX);
                d.normal = {n[0], n[1], n[2]};
                d.st[0] = k[0], d.st[1] = k[1];
                verts.push_back(d);
            }
            // (u, v) counter-clockwise seen from +axis: reversed there
            if (side)
                indexes.insert(indexes.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
            else
                indexes.insert(indexes.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    mb.AddTriangleSoup(verts, indexes, sh.crate);
    mb.AddFlare({RR_FLARE[0] + ox, RR_FLARE[1] + oy, RR_FLARE[2]}, {1, 1, 1}, {-1, 0, 0});
}

// The room's lightmaps, the light grid over the world, and the entities.
inline void RR_AddLighting(MapBuilder &mb) {
    for (const auto &lm : RR_LIGHTMAPS) mb.AddLightmap(GW_Lightmap((uint8_t)lm[0], (uint8_t)lm[1], (uint8_t)lm[2]));
    mb.SetLightGrid({64, 64, 128}, [](int, int, int) {
        const uint8_t a = RR_GRID_AMBIENT, d = RR_GRID_DIRECTED;
        return std::array<uint8_t, 8>{a, a, a, d, d, d, RR_GRID_LONGITUDE, RR_GRID_LATITUDE};
    });
    mb.SetEntities(
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"-192 0 32\"\n}\n");
}

// The room's map, one cluster. Its render surfaces are numbered (for
// RenderSurfaceNum) as RR_AddRoom adds them.
inline MapBuilder RR_RoomMap(void) {
    MapBuilder mb;
    const rrShaders_t sh = RR_AddShaders(mb);
    const float t = 16;
    mb.AddRegion({RR_MINS[0] - t, RR_MINS[1] - t, RR_MINS[2] - t}, {RR_MAXS[0] + t, RR_MAXS[1] + t, RR_MAXS[2] + t}, 0, 0);
    RR_AddRoom(mb, sh);
    RR_AddLighting(mb);
    return mb;
}

// Rooms side by side, n along x by n along y, one cluster; room (0, 0) is
// the room of RR_RoomMap. A world for frame benchmarks.
inline MapBuilder RR_RoomGridMap(int n) {
    MapBuilder mb;
    const rrShaders_t sh = RR_AddShaders(mb);
    const float t = 16, stepX = RR_MAXS[0] - RR_MINS[0] + 2 * t, stepY = RR_MAXS[1] - RR_MINS[1] + 2 * t;
    mb.AddRegion({RR_MINS[0] - t, RR_MINS[1] - t, RR_MINS[2] - t},
                 {RR_MAXS[0] + t + stepX * (n - 1), RR_MAXS[1] + t + stepY * (n - 1), RR_MAXS[2] + t}, 0, 0);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) RR_AddRoom(mb, sh, stepX * x, stepY * y);
    RR_AddLighting(mb);
    return mb;
}

// A solid 4 x 4 TGA of a colour.
inline std::string RR_SolidTga(const int rgb[3]) {
    iwImage_t image;
    image.width = image.height = 4;
    for (int i = 0; i < 16; i++) image.rgba.insert(image.rgba.end(), {(uint8_t)rgb[0], (uint8_t)rgb[1], (uint8_t)rgb[2], 255});
    return IW_Tga(image, 2, 32);
}

// The shader script: the sky box, the model's skins, the flares. The
// walls, the column and the crate take the shaders made for their images.
inline const char *RR_ShaderScript(void) {
    return RR_SHADER_SKY "\n{\nsurfaceparm sky\nsurfaceparm noimpact\nskyparms env/room - -\n}\n" RR_SKIN
                         "\n{\n{\nmap models/room/skin.tga\nrgbGen lightingDiffuse\n}\n}\n" RR_SKIN_DEFORMED
                         "\n{\ndeformVertexes wave 64 sin 0 0 0 1\ndeformVertexes wave 64 sin 0 0 0 1\n{\nmap "
                         "models/room/skin.tga\nrgbGen lightingDiffuse\n}\n}\n"
                         "flareShader\n{\n{\nmap $whiteimage\nblendfunc add\nrgbGen vertex\n}\n}\n";
}

// The two-frame model: the cube of half size 16, then the same stretched
// to twice its height (its top at +48).
inline mwMd3 RR_MorphModel(void) {
    mwMd3 m = MW_Md3Cube(16, RR_SKIN);
    mwMd3Frame second = m.frames[0];
    second.maxs = {16, 16, 48};
    second.radius = 52;
    m.frames.push_back(second);
    m.tags.push_back({});
    std::vector<mwVec3> stretched = m.surfaces[0].xyz[0];
    for (mwVec3 &p : stretched)
        if (p[2] > 0) p[2] = 48;
    m.surfaces[0].xyz.push_back(stretched);
    return m;
}

// Writes the room's map and files under <root>/<game folder>: the map as
// maps/room.bsp, the images, the sky box, the script and the models.
inline void RR_WriteRoom(const char *root) {
    auto put = [root](const std::string &rel, const std::string &data) {
        TH_WriteFile(root, (BASEGAME "/" + rel).c_str(), data.data(), data.size());
    };
    MB_WriteToGame(root, RR_MAP, RR_RoomMap().Build());
    put(RR_SHADER_WALL_A ".tga", RR_SolidTga(RR_WALL_A));
    put(RR_SHADER_WALL_B ".tga", RR_SolidTga(RR_WALL_B));
    put(RR_SHADER_COLUMN ".tga", RR_SolidTga(RR_COLUMN_RGB));
    put(RR_SHADER_CRATE ".tga", RR_SolidTga(RR_CRATE_RGB));
    put("models/room/skin.tga", RR_SolidTga(RR_SKIN_RGB));
    for (int i = 0; i < 6; i++) put(std::string("env/room_") + RR_SKY_SUFFIXES[i] + ".tga", RR_SolidTga(RR_SKY[i]));
    put("scripts/room.shader", RR_ShaderScript());
    put(RR_MODEL, MW_Md3(MW_Md3Cube(16, RR_SKIN)));
    put(RR_MODEL_MORPH, MW_Md3(RR_MorphModel()));
}

// ---- the view ------------------------------------------------------------------

// The view from near the back wall, looking along +x (pitched up by pitch
// degrees), over a 640 x 480 window with a horizontal field of view of 90:
// both focal lengths are 320 pixels.
struct rrView_t {
    float eye[3] = {-192, 0, 96};
    float pitch = 0;
};

struct rrPixel_t {
    int x, y;  // from the window's top left
};

// The window pixel of a world point seen from the view.
inline rrPixel_t RR_Project(const rrView_t &view, const float p[3]) {
    const float a = view.pitch * (float)M_PI / 180;
    const float fwd[3] = {cosf(a), 0, sinf(a)}, up[3] = {-sinf(a), 0, cosf(a)};
    const float v[3] = {p[0] - view.eye[0], p[1] - view.eye[1], p[2] - view.eye[2]};
    const float depth = v[0] * fwd[0] + v[2] * fwd[2], left = v[1], high = v[0] * up[0] + v[2] * up[2];
    return {(int)lrintf(320 - 320 * left / depth), (int)lrintf(240 - 320 * high / depth)};
}
inline rrPixel_t RR_Project(const rrView_t &view, float x, float y, float z) {
    const float p[3] = {x, y, z};
    return RR_Project(view, p);
}

// The scene's view record of the view, at time.
inline renderView_t RR_RenderView(const rrView_t &view, int time = 0) {
    renderView_t rv{};
    rv.width = 640, rv.height = 480;
    rv.fov_x = 90;
    rv.fov_y = 73.739795f;  // 4:3 with 90 across
    for (int i = 0; i < 3; i++) rv.vieworg[i] = view.eye[i];
    const float a = view.pitch * (float)M_PI / 180;
    rv.viewaxis[0][0] = cosf(a), rv.viewaxis[0][2] = sinf(a);
    rv.viewaxis[1][1] = 1;
    rv.viewaxis[2][0] = -sinf(a), rv.viewaxis[2][2] = cosf(a);
    rv.time = time;
    return rv;
}

// A point in the middle of a wall's part that the default view sees.
inline std::array<float, 3> RR_WallProbe(const rrWall_t &wall) {
    switch (wall.axis * 2 + wall.high) {
        case 1: return {RR_MAXS[0], 96, 160};       // far: left of the column, above the model
        case 3: return {64, RR_MAXS[1], 128};       // left
        case 2: return {64, RR_MINS[1], 128};       // right
        case 4: return {-32, -64, RR_MINS[2]};      // floor, in front of everything
        default: return {RR_MINS[0], 0, 128};       // back: behind the view
    }
}

// Texture x lightmap: the map's light is doubled (one overbright bit),
// clamped to 255.
inline std::array<int, 3> RR_Lit(const int texture[3], const int light[3], int scale = 2) {
    std::array<int, 3> out{};
    for (int i = 0; i < 3; i++) out[i] = std::min(255, texture[i] * light[i] * scale / 255);
    return out;
}
