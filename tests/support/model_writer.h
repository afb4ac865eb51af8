// model_writer.h -- writers of MD3 and MDR model files for the renderer
// tests, fuzz seeds and benchmarks. A model is described as plain records
// and written as the file's bytes; tests damage fields with PK3_Put at the
// offsets the layout reports.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

typedef std::array<float, 3> mwVec3;

// ===========================================================================
// MD3
// ===========================================================================

struct mwMd3Frame {
    mwVec3 mins{}, maxs{}, origin{};
    float radius = 0;
    std::string name;
};

struct mwTag {
    std::string name;
    mwVec3 origin{};
    std::array<mwVec3, 3> axis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
};

struct mwMd3Surface {
    std::string name;
    std::vector<std::string> shaders;
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<std::array<float, 2>> st;       // per vertex
    std::vector<std::vector<mwVec3>> xyz;       // per frame, per vertex
    std::vector<std::array<uint8_t, 2>> normal; // per vertex (a low, b high): every frame
};

struct mwMd3 {
    int32_t version = 15;
    std::string name = "model";
    std::vector<mwMd3Frame> frames;
    std::vector<std::vector<mwTag>> tags;  // per frame, the same names in each
    std::vector<mwMd3Surface> surfaces;
};

// Where the sections of a written MD3 lie.
struct mwMd3Layout {
    size_t ofsFrames = 0, ofsTags = 0, ofsSurfaces = 0, ofsEnd = 0;
    std::vector<size_t> surfaces;  // each surface's start
};

std::string MW_Md3(const mwMd3 &model, mwMd3Layout *layout = nullptr);

// A model of frames frames with one surface per shader name, each a
// triangle fan of verts vertexes (at least 3) on a circle of radius 16 that
// rises by frame, frames' bounds around it, and tags "tag_a" and "tag_b"
// whose origins are (frame, 2 * frame, 3 * frame) and (-frame, 0, 0).
mwMd3 MW_Md3Fan(int frames, const std::vector<std::string> &surfaceShaders, int verts = 4);

// A cube of half size `half` centred on the origin, one surface "cube" of
// 24 vertexes with per-face normals and the shader given.
mwMd3 MW_Md3Cube(float half, const std::string &shader);

// ===========================================================================
// MDR
// ===========================================================================

struct mwBone {
    float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};  // rows; column 3 the translation
};

struct mwMdrFrame {
    mwVec3 mins{}, maxs{}, origin{};
    float radius = 0;
    std::string name;
    std::vector<mwBone> bones;
};

struct mwWeight {
    int32_t bone = 0;
    float weight = 1;
    mwVec3 offset{};
};

struct mwMdrVertex {
    mwVec3 normal{0, 0, 1};
    std::array<float, 2> st{};
    std::vector<mwWeight> weights;
};

struct mwMdrSurface {
    std::string name, shader;
    std::vector<mwMdrVertex> verts;
    std::vector<std::array<int32_t, 3>> triangles;
};

struct mwMdrTag {
    int32_t bone = 0;
    std::string name;
};

struct mwMdr {
    int32_t version = 2;
    std::string name = "model";
    int32_t numBones = 1;
    bool compressed = false;  // frames as 12 unsigned 16-bit values per bone
    std::vector<mwMdrFrame> frames;
    std::vector<std::vector<mwMdrSurface>> lods;
    std::vector<mwMdrTag> tags;
};

struct mwMdrLayout {
    size_t ofsFrames = 0, ofsLODs = 0, ofsTags = 0, ofsEnd = 0;
    std::vector<size_t> lods, surfaces, verts;  // starts (surfaces and their first vertex of every LOD in order)
};

std::string MW_Mdr(const mwMdr &model, mwMdrLayout *layout = nullptr);

// The compressed form of a bone (the writer's own rounding) and the values
// back, as the loader decodes them.
std::array<uint16_t, 12> MW_CompressBone(const mwBone &bone);

// A model of `bones` bones, frames frames (bone b of frame f rotated by
// f * 10 degrees about z plus b about x, translated by (f, b, 0.5 f)), lods
// LODs of one surface "body" (shader given) of verts vertexes with
// weightsPerVertex weights each spread over the bones, two triangles per
// four vertexes, and tags "tag_0" .. on the first bones.
mwMdr MW_MdrModel(int bones, int frames, int lods, int verts, int weightsPerVertex, const std::string &shader,
                  int tags = 1);
