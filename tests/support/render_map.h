// render_map.h -- the render content both renderer libraries' world tests
// load: vertexes, lightmaps and patch points for the map builder, and the
// render map of two rooms that holds every render lump (it seeds the world
// fuzz targets too).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/yfiles.h"
#include "support/harness.h"
#include "support/image_writer.h"
#include "support/map_builder.h"

// A 128 x 128 lightmap of one colour.
inline std::vector<uint8_t> GW_Lightmap(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb(BSP_LIGHTMAP_BYTES);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
    return rgb;
}

inline mbDrawVert GW_Vert(float x, float y, float z, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255) {
    mbDrawVert v{};
    v.xyz = {x, y, z};
    v.normal = {0, 0, 1};
    v.color[0] = r, v.color[1] = g, v.color[2] = b, v.color[3] = 255;
    return v;
}

// A 3 x 3 patch bulging up by `bulge` in its middle, over x0 .. x0 + 64.
inline std::vector<mbVec3> GW_PatchPoints(float x0, float y0, float bulge, int width = 3, int height = 3) {
    std::vector<mbVec3> pts;
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
            pts.push_back({x0 + 64.0f * i / (width - 1), y0 + 64.0f * j / (height - 1), (i == width / 2) ? bulge : 0.0f});
    return pts;
}

// Shaders of the render map.
enum { GW_SHADER_WALL = 1, GW_SHADER_NODRAW, GW_SHADER_FOG };

// Two rooms along x (clusters 0 and 1, areas 0 and 1, each seeing the
// other): room 0 is x -256 .. 0, room 1 x 0 .. 256, both y, z -128 .. 128;
// each room is two leaves split at y = 0 (3 nodes: the root splits x, node
// 1 room 1's leaves 0 (y > 0) and 1, node 2 room 0's leaves 2 and 3).
// Render content: the inward faces of room 0's box (lightmap 0), a patch
// and a triangle soup in room 1, a flare, a fog volume over room 1, two
// lightmaps and a light grid of the default spacing. Without seeing, the
// rooms do not see each other; outside adds x 256 .. 512 as a leaf outside
// the map (cluster and area -1).
inline MapBuilder GW_RenderMap(bool seeing = true, bool outside = false) {
    MapBuilder mb;
    mb.AddShader("textures/w/wall", 0, 1);
    mb.AddShader("textures/w/nodraw", 0x80, 0);
    mb.AddShader("textures/w/fog", 0, 0x40);
    mb.AddRegion({-256, -128, -128}, {0, 0, 128}, 0, 0);
    mb.AddRegion({-256, 0, -128}, {0, 128, 128}, 0, 0);
    mb.AddRegion({0, -128, -128}, {256, 0, 128}, 1, 1);
    mb.AddRegion({0, 0, -128}, {256, 128, 128}, 1, 1);
    if (outside) mb.AddRegion({256, -128, -128}, {512, 128, 128}, -1, -1);
    mb.EnableVisibility();
    if (seeing) mb.SetVisible(0, 1), mb.SetVisible(1, 0);
    const int room = mb.AddBox({-256, -128, -128}, {0, 128, 128}, GW_SHADER_WALL);
    mb.AddBoxFaces(room, GW_SHADER_WALL, 0, true);
    mb.AddPatch(3, 3, GW_PatchPoints(64, -32, 16), GW_SHADER_WALL);
    mb.AddTriangleSoup({GW_Vert(100, 0, 0), GW_Vert(120, 0, 0), GW_Vert(100, 20, 0)}, {0, 1, 2}, GW_SHADER_WALL);
    mb.AddFlare({128, 0, 64}, {1, 0.5f, 0.25f}, {0, 0, -1});
    const int fogBrush = mb.AddBox({0, -128, -128}, {256, 128, 128}, GW_SHADER_FOG);
    mb.AddFog(fogBrush, "textures/w/fog", 5);
    mb.AddLightmap(GW_Lightmap(200, 100, 50));
    mb.AddLightmap(GW_Lightmap(10, 20, 30));
    mb.SetLightGrid({64, 64, 128}, [](int x, int y, int z) {
        return std::array<uint8_t, 8>{(uint8_t)x, (uint8_t)y, (uint8_t)z, 10, 20, 30, 0, 64};
    });
    return mb;
}

// Two patches of one level-of-detail group that meet along y = 0: the first
// (y -64 .. 0, patch 0) is curved enough for 5 columns, the second (y 0 ..
// 64, patch 1) for 3, at the first's 1st, 3rd and 5th points of that edge.
inline MapBuilder GW_StitchMap(void) {
    MapBuilder mb;
    mb.AddShader("textures/w/wall", 0, 1);
    mb.AddBox({-128, -128, -128}, {128, 128, -64}, 1);
    std::vector<mbVec3> a;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) a.push_back({32.0f * i, -64.0f + 32 * j, i == 1 ? 32.0f - 13 * j : 0.0f});
    const int pa = mb.AddPatch(3, 3, a, 1);
    const int pb = mb.AddPatch(3, 3, GW_PatchPoints(0, 0, 6), 1);
    mb.SetPatchGroup(pa, {0, -64, 0}, {64, 64, 32});
    mb.SetPatchGroup(pb, {0, -64, 0}, {64, 64, 32});
    return mb;
}

// The render map being damaged by a table row, and where its records lie.
struct hostileMap_t {
    MapBuilder mb = GW_RenderMap();
    std::vector<uint8_t> bytes = mb.Build();
    size_t At(int lump, size_t record, size_t recordSize, size_t field) const {
        return (size_t)MB_GetLump(bytes, lump).offset + record * recordSize + field;
    }
    void Set(int lump, size_t record, size_t recordSize, size_t field, int32_t value) {
        MB_WriteInt(bytes, At(lump, record, recordSize, field), value);
    }
    int Count(int lump, size_t recordSize) const { return MB_GetLump(bytes, lump).length / (int)recordSize; }
    int Face(void) const { return mb.RenderSurfaceNum(0); }  // the room's -x side
    int Patch(void) const { return mb.SurfaceNum(0); }
};

struct hostileRow_t {
    std::string title;
    std::function<void(hostileMap_t &)> damage;
    std::string expected;  // the start of the drop error, or "warning:" and a printed text
};

#define SURF(field) sizeof(bspSurface_t), offsetof(bspSurface_t, field)
#define NODE(field) sizeof(bspNode_t), offsetof(bspNode_t, field)
#define LEAF(field) sizeof(bspLeaf_t), offsetof(bspLeaf_t, field)

// The images of the render map's shaders in a game folder, so that none of
// them is a default.
inline void GW_WriteShaderImages(const char *root) {
    iwImage_t image = IW_Pattern(4, 4, 1);
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    const std::string tga = IW_Tga(image, 2, 32);
    for (const char *name : {"wall", "a", "b", "fog", "nodraw"}) {
        const std::string path = std::string(BASEGAME "/textures/w/") + name + ".tga";
        TH_WriteFile(root, path.c_str(), tga.data(), tga.size());
    }
}

// Rows of every lump the renderers read (the leaf brushes are not): its
// offset past the end of the file, a negative length, its length past the
// end, a negative offset; each drops with "LoadMap: lump <n> ... lies outside <map>".
inline std::vector<hostileRow_t> GW_LumpRangeRows(void) {
    std::vector<hostileRow_t> rows;
    for (int lump = 0; lump < BSP_NUM_LUMPS; lump++) {
        if (lump == BSPLUMP_LEAFBRUSHES) continue;
        for (int kind = 0; kind < 4; kind++) {
            rows.push_back({"lump " + std::to_string(lump) + " kind " + std::to_string(kind),
                            [lump, kind](hostileMap_t &m) {
                                const mbLump l = MB_GetLump(m.bytes, lump);
                                const int size = (int)m.bytes.size();
                                if (kind == 0) MB_SetLump(m.bytes, lump, size + 4, l.length);
                                if (kind == 1) MB_SetLump(m.bytes, lump, l.offset, -8);
                                if (kind == 2) MB_SetLump(m.bytes, lump, l.offset, size - l.offset + 4);
                                if (kind == 3) MB_SetLump(m.bytes, lump, -4, l.length);
                            },
                            "LoadMap: lump " + std::to_string(lump) + " "});
        }
    }
    return rows;
}
