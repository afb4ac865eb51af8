// iqm_writer.h -- a writer of IQM model files (version 2) for the renderer
// tests, fuzz seeds and benchmarks: meshes, vertex arrays in any format,
// triangles, joints, poses, frames of channel values, bounds and the text
// block. Tests damage fields with PK3_Put at the offsets the layout and the
// header field names report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/model_writer.h"

// A vertex array: the values of every vertex, as raw little-endian bytes.
struct mwIqmArray {
    uint32_t type = 0, flags = 0, format = 7, size = 3;
    std::string data;
};
// arrays of floats (format 7), bytes (0 or 1) and 32-bit integers (4 or 5)
mwIqmArray MW_IqmFloats(uint32_t type, uint32_t size, const std::vector<float> &values);
mwIqmArray MW_IqmBytes(uint32_t type, uint32_t format, uint32_t size, const std::vector<uint8_t> &values);
mwIqmArray MW_IqmInts(uint32_t type, uint32_t format, uint32_t size, const std::vector<int32_t> &values);

struct mwIqmMesh {
    std::string name, material;
    uint32_t firstVertex = 0, numVertexes = 0, firstTriangle = 0, numTriangles = 0;
};

struct mwIqmJoint {
    std::string name;
    int32_t parent = -1;
    std::array<float, 3> translate{};
    std::array<float, 4> rotate{0, 0, 0, 1};  // x y z w
    std::array<float, 3> scale{1, 1, 1};
};

// Channels: translation x y z, rotation x y z w, scale x y z.
struct mwIqmPose {
    int32_t parent = -1;
    uint32_t mask = 0;
    std::array<float, 10> offset{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, scale{};
};

struct mwIqmBounds {
    mwVec3 mins{}, maxs{};
    float xyradius = 0, radius = 0;
};

struct mwIqm {
    uint32_t version = 2;
    uint32_t numVertexes = 0;
    std::vector<mwIqmArray> arrays;
    std::vector<mwIqmMesh> meshes;
    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<mwIqmJoint> joints;
    std::vector<mwIqmPose> poses;
    uint32_t numFrames = 0;
    uint32_t numFrameChannels = 0;  // 0: the set mask bits of all poses
    std::vector<uint16_t> frameData;  // the stream, frame by frame
    std::vector<mwIqmBounds> bounds;  // per frame; empty: no section
};

// Where the sections of a written file lie.
struct mwIqmLayout {
    size_t ofsText = 0, numText = 0, ofsMeshes = 0, ofsArrays = 0, ofsTriangles = 0, ofsJoints = 0, ofsPoses = 0,
           ofsFrames = 0, ofsBounds = 0, size = 0;
    std::vector<size_t> arrayData;  // each array's values
};

// Header fields (32-bit) by their offsets.
enum mwIqmField : size_t {
    MW_IQM_VERSION = 16,
    MW_IQM_FILESIZE = 20,
    MW_IQM_NUM_TEXT = 28,
    MW_IQM_OFS_TEXT = 32,
    MW_IQM_NUM_MESHES = 36,
    MW_IQM_OFS_MESHES = 40,
    MW_IQM_NUM_VERTEXARRAYS = 44,
    MW_IQM_NUM_VERTEXES = 48,
    MW_IQM_OFS_VERTEXARRAYS = 52,
    MW_IQM_NUM_TRIANGLES = 56,
    MW_IQM_OFS_TRIANGLES = 60,
    MW_IQM_NUM_JOINTS = 68,
    MW_IQM_OFS_JOINTS = 72,
    MW_IQM_NUM_POSES = 76,
    MW_IQM_OFS_POSES = 80,
    MW_IQM_NUM_FRAMES = 92,
    MW_IQM_NUM_FRAMECHANNELS = 96,
    MW_IQM_OFS_FRAMES = 100,
    MW_IQM_OFS_BOUNDS = 104,
};

std::string MW_Iqm(const mwIqm &model, mwIqmLayout *layout = nullptr);

// A skinned model: `meshes` meshes "mesh0" ... of verts vertexes each (a
// ring of radius 16, heights (v % 7) - 3, normals outwards, colours), two
// triangles per four vertexes, all with the material given; joints joints
// "j0" ... in a chain (each the child of the one before, 8 units above it);
// frames frames whose poses turn joint j by f * 10 + j degrees about z
// (rotation z and w as channels), with bounds per frame. Each vertex is
// weighted to weightsPerVertex (1 .. 4) joints in unsigned bytes; with
// distinctWeights the first weight varies by vertex, so that nearly every
// vertex has its own influence.
mwIqm MW_IqmModel(int meshes, int verts, int joints, int frames, int weightsPerVertex, const std::string &material,
                  bool distinctWeights = false);
// A static model: one mesh "body" of verts ring vertexes, no joints, no
// frames, no bounds.
mwIqm MW_IqmStatic(int verts, const std::string &material);
// The model with a tangent array appended (the last array): per vertex the
// unit vector z x normal (x for a normal along z), handedness 1; a library
// that skins tangents refuses a model without one.
mwIqm MW_IqmTangents(mwIqm model);
// A model of two root-level joints, j1 a child of j0 one unit above it,
// over one triangle whose vertexes all weigh half on each; frame 1 turns
// j1 90 degrees about z. Blend indexes in the format given (1: bytes, 4:
// 32-bit integers), float weights, bounds per frame.
mwIqm MW_IqmHalfAndHalf(uint32_t indexFormat);
