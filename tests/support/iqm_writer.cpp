// iqm_writer.cpp -- the IQM writer: the header, then the text block, the
// meshes, the vertex arrays and their values, triangles, joints, poses,
// frame data and bounds, each on 4 bytes, little-endian.
#include "support/iqm_writer.h"

#include <cmath>
#include <cstring>
#include <map>

namespace {

// The Put helpers append at the end of the string and SetU32 overwrites four bytes already there,
// so a field whose value comes later has to be reserved first. All copy the host's byte order,
// which makes the output little-endian only on a little-endian host.
void PutBytes(std::string &out, const void *data, size_t size) { out.append((const char *)data, size); }
void PutU32(std::string &out, uint32_t v) { PutBytes(out, &v, 4); }
void PutF(std::string &out, float v) { PutBytes(out, &v, 4); }
void SetU32(std::string &out, size_t at, uint32_t v) { memcpy(&out[at], &v, 4); }
// Pads with zero bytes up to the next multiple of 4, as from 141 to 144; an aligned size stays as
// it is.
void Align4(std::string &out) {
    while (out.size() % 4) out += '\0';
}

// The text block: "" at 0, each other name once.
struct textBlock_t {
    // The block starts with one NUL, so offset 0 reads as the empty string and real names begin at
    // 1.
    std::string bytes = std::string(1, '\0');
    std::map<std::string, uint32_t> at;
    // Returns the offset of s, appending it with its NUL only the first time. After "mesh0" lands
    // at 1, the next new name gets 7; adding "mesh0" again gives 1, so meshes sharing a material
    // share its text.
    uint32_t Add(const std::string &s) {
        if (s.empty()) return 0;
        auto it = at.find(s);
        if (it != at.end()) return it->second;
        const uint32_t ofs = (uint32_t)bytes.size();
        bytes += s;
        bytes += '\0';
        at[s] = ofs;
        return ofs;
    }
};

}  // namespace

mwIqmArray MW_IqmFloats(uint32_t type, uint32_t size, const std::vector<float> &values) {
    mwIqmArray a;
    a.type = type, a.format = 7, a.size = size;
    for (float f : values) PutF(a.data, f);
    return a;
}

mwIqmArray MW_IqmBytes(uint32_t type, uint32_t format, uint32_t size, const std::vector<uint8_t> &values) {
    mwIqmArray a;
    a.type = type, a.format = format, a.size = size;
    a.data.assign(values.begin(), values.end());
    return a;
}

mwIqmArray MW_IqmInts(uint32_t type, uint32_t format, uint32_t size, const std::vector<int32_t> &values) {
    mwIqmArray a;
    a.type = type, a.format = format, a.size = size;
    for (int32_t v : values) PutU32(a.data, (uint32_t)v);
    return a;
}

// Serialises the model as given: counts and ranges are not checked against each other, so a test
// can write an inconsistent file. The sections are appended in order while lay records where each
// begins, and the header is filled in last.
std::string MW_Iqm(const mwIqm &m, mwIqmLayout *layout) {
    mwIqmLayout lay;
    textBlock_t text;
    std::vector<std::array<uint32_t, 2>> meshNames;
    // All names are collected before anything is written, because the text block directly follows
    // the header and must be complete by then. meshNames and jointNames run parallel to the
    // model's meshes and joints.
    for (const mwIqmMesh &mesh : m.meshes) meshNames.push_back({text.Add(mesh.name), text.Add(mesh.material)});
    std::vector<uint32_t> jointNames;
    for (const mwIqmJoint &j : m.joints) jointNames.push_back(text.Add(j.name));
    uint32_t channels = m.numFrameChannels;
    // A count given by the caller is written unchanged. Otherwise it is the sum of the low ten
    // mask bits over the poses: three poses with mask 0x60 have two bits each and make 6 channels.
    if (!channels)
        for (const mwIqmPose &p : m.poses)
            for (int c = 0; c < 10; c++) channels += (p.mask >> c) & 1;

    // The header starts as zeros, so the fields that are not set further down read 0.
    std::string out(124, '\0');
    // The literal has 15 characters, and its terminating NUL is the 16th byte copied; the version
    // field follows at 16.
    memcpy(&out[0], "INTERQUAKEMODEL", 16);
    // The length is taken before Align4, so the padding is not counted as text.
    lay.ofsText = out.size(), lay.numText = text.bytes.size();
    out += text.bytes;
    Align4(out);

    lay.ofsMeshes = out.size();
    for (size_t i = 0; i < m.meshes.size(); i++) {
        const mwIqmMesh &mesh = m.meshes[i];
        PutU32(out, meshNames[i][0]), PutU32(out, meshNames[i][1]);
        PutU32(out, mesh.firstVertex), PutU32(out, mesh.numVertexes);
        PutU32(out, mesh.firstTriangle), PutU32(out, mesh.numTriangles);
    }
    lay.ofsArrays = out.size();
    // Five 32-bit fields per array are reserved ahead of the data, since each record holds the
    // offset of values that are written only after the whole table.
    out.append(20 * m.arrays.size(), '\0');
    for (size_t i = 0; i < m.arrays.size(); i++) {
        const mwIqmArray &a = m.arrays[i];
        const size_t at = out.size();
        lay.arrayData.push_back(at);
        out += a.data;
        Align4(out);
        const size_t h = lay.ofsArrays + 20 * i;
        SetU32(out, h, a.type), SetU32(out, h + 4, a.flags), SetU32(out, h + 8, a.format);
        SetU32(out, h + 12, a.size), SetU32(out, h + 16, (uint32_t)at);
    }
    lay.ofsTriangles = out.size();
    for (const auto &t : m.triangles)
        for (uint32_t v : t) PutU32(out, v);
    lay.ofsJoints = out.size();
    for (size_t i = 0; i < m.joints.size(); i++) {
        const mwIqmJoint &j = m.joints[i];
        // A parent of -1 keeps its bit pattern through the cast and is stored as 0xffffffff.
        PutU32(out, jointNames[i]), PutU32(out, (uint32_t)j.parent);
        for (float f : j.translate) PutF(out, f);
        for (float f : j.rotate) PutF(out, f);
        for (float f : j.scale) PutF(out, f);
    }
    lay.ofsPoses = out.size();
    for (const mwIqmPose &p : m.poses) {
        PutU32(out, (uint32_t)p.parent), PutU32(out, p.mask);
        for (float f : p.offset) PutF(out, f);
        for (float f : p.scale) PutF(out, f);
    }
    lay.ofsFrames = out.size();
    // Channel values take 2 bytes each, so an odd number of them needs the padding below to put
    // the bounds on a multiple of 4.
    for (uint16_t v : m.frameData) PutBytes(out, &v, 2);
    Align4(out);
    lay.ofsBounds = out.size();
    for (const mwIqmBounds &b : m.bounds) {
        for (float f : b.mins) PutF(out, f);
        for (float f : b.maxs) PutF(out, f);
        PutF(out, b.xyradius), PutF(out, b.radius);
    }
    lay.size = out.size();

    // a count of 0 leaves its offset 0
    auto ofs = [](size_t count, size_t at) { return count ? (uint32_t)at : 0u; };
    SetU32(out, MW_IQM_VERSION, m.version);
    SetU32(out, MW_IQM_FILESIZE, (uint32_t)out.size());
    SetU32(out, MW_IQM_NUM_TEXT, (uint32_t)lay.numText);
    // The text offset skips the zero rule because the block holds at least its first NUL.
    SetU32(out, MW_IQM_OFS_TEXT, (uint32_t)lay.ofsText);
    SetU32(out, MW_IQM_NUM_MESHES, (uint32_t)m.meshes.size());
    SetU32(out, MW_IQM_OFS_MESHES, ofs(m.meshes.size(), lay.ofsMeshes));
    SetU32(out, MW_IQM_NUM_VERTEXARRAYS, (uint32_t)m.arrays.size());
    SetU32(out, MW_IQM_NUM_VERTEXES, m.numVertexes);
    SetU32(out, MW_IQM_OFS_VERTEXARRAYS, ofs(m.arrays.size(), lay.ofsArrays));
    SetU32(out, MW_IQM_NUM_TRIANGLES, (uint32_t)m.triangles.size());
    SetU32(out, MW_IQM_OFS_TRIANGLES, ofs(m.triangles.size(), lay.ofsTriangles));
    SetU32(out, MW_IQM_NUM_JOINTS, (uint32_t)m.joints.size());
    SetU32(out, MW_IQM_OFS_JOINTS, ofs(m.joints.size(), lay.ofsJoints));
    SetU32(out, MW_IQM_NUM_POSES, (uint32_t)m.poses.size());
    SetU32(out, MW_IQM_OFS_POSES, ofs(m.poses.size(), lay.ofsPoses));
    SetU32(out, MW_IQM_NUM_FRAMES, m.numFrames);
    SetU32(out, MW_IQM_NUM_FRAMECHANNELS, channels);
    SetU32(out, MW_IQM_OFS_FRAMES, ofs(m.frameData.size(), lay.ofsFrames));
    SetU32(out, MW_IQM_OFS_BOUNDS, ofs(m.bounds.size(), lay.ofsBounds));
    // The layout keeps the position of an empty section too, where the header has 0.
    if (layout) *layout = lay;
    return out;
}

namespace {

// ring vertexes of one mesh into the model's arrays
void RingVertexes(int verts, std::vector<float> &pos, std::vector<float> &nrm, std::vector<float> &st,
                  std::vector<uint8_t> &col) {
    // The angle runs from 0 to just under a full turn, so the first vertex is not repeated at the
    // end. Colour bytes wrap at 256: vertex 20 gets 140, 4 and 68.
    for (int v = 0; v < verts; v++) {
        const float a = 6.2831853f * v / verts;
        pos.insert(pos.end(), {16 * std::cos(a), 16 * std::sin(a), (float)(v % 7) - 3});
        nrm.insert(nrm.end(), {std::cos(a), std::sin(a), 0});
        st.insert(st.end(), {(float)v / verts, 0.5f});
        col.insert(col.end(), {(uint8_t)(v * 7), (uint8_t)(v * 13), (uint8_t)(v * 29), 255});
    }
}

// two triangles per four vertexes from first on
void RingTriangles(uint32_t first, int verts, std::vector<std::array<uint32_t, 3>> &tris) {
    // Each group of four vertexes is a separate quad, split along its first and third vertex.
    // Left-over vertexes belong to no triangle: with 10 vertexes the quads start at 0 and 4, and 8
    // and 9 stay unused.
    for (int v = 0; v + 3 < verts; v += 4) {
        tris.push_back({first + v, first + v + 1, first + v + 2});
        tris.push_back({first + v, first + v + 2, first + v + 3});
    }
}

}  // namespace

mwIqm MW_IqmModel(int meshes, int verts, int joints, int frames, int weightsPerVertex, const std::string &material,
                  bool distinctWeights) {
    mwIqm m;
    std::vector<float> pos, nrm, st;
    std::vector<uint8_t> col, idx, wgt;
    for (int s = 0; s < meshes; s++) {
        mwIqmMesh mesh;
        mesh.name = "mesh" + std::to_string(s), mesh.material = material;
        // The vertex vectors grow across all meshes, so firstVertex is the mesh's place in the
        // shared arrays, and its triangles use these absolute indexes too.
        mesh.firstVertex = (uint32_t)(s * verts), mesh.numVertexes = (uint32_t)verts;
        mesh.firstTriangle = (uint32_t)m.triangles.size();
        RingVertexes(verts, pos, nrm, st, col);
        RingTriangles(mesh.firstVertex, verts, m.triangles);
        mesh.numTriangles = (uint32_t)m.triangles.size() - mesh.firstTriangle;
        m.meshes.push_back(mesh);
        for (int v = 0; v < verts; v++) {
            // What remains of 255; the last used weight takes all of it, so the bytes of a
            // weighted vertex add up to exactly 255 despite the rounding of the division. Four
            // weights give 63, 63, 63 and 66.
            int left = 255;
            for (int w = 0; w < 4; w++) {
                const bool used = w < weightsPerVertex && joints > 0;
                // Neighbouring joints, wrapping at the end of the chain, so with fewer joints than
                // weights a joint appears more than once. Unused slots get index 0 and weight 0.
                idx.push_back(used ? (uint8_t)((v + w) % joints) : 0);
                int weight = 0;
                if (used) {
                    weight = w == weightsPerVertex - 1 ? left : 255 / weightsPerVertex;
                    // The reduction is at most 39, which keeps even the smallest share, 63, above
                    // zero. With three weights, vertex 5 gets 80, 85 and 90, the last one
                    // absorbing the difference.
                    if (w == 0 && distinctWeights && weightsPerVertex > 1) weight = 255 / weightsPerVertex - v % 40;
                }
                left -= weight;
                wgt.push_back((uint8_t)weight);
            }
        }
    }
    m.numVertexes = (uint32_t)(meshes * verts);
    m.arrays.push_back(MW_IqmFloats(0, 3, pos));
    m.arrays.push_back(MW_IqmFloats(1, 2, st));
    m.arrays.push_back(MW_IqmFloats(2, 3, nrm));
    m.arrays.push_back(MW_IqmBytes(6, 1, 4, col));
    if (joints > 0) {
        m.arrays.push_back(MW_IqmBytes(4, 1, 4, idx));
        m.arrays.push_back(MW_IqmBytes(5, 1, 4, wgt));
    }
    for (int j = 0; j < joints; j++) {
        mwIqmJoint joint;
        joint.name = std::to_string(j);
        joint.name.insert(joint.name.begin(), 'j');  // (GCC 12 misreads "j" + string at -O3)
        joint.parent = j - 1;
        if (j) joint.translate = {0, 0, 8};
        m.joints.push_back(joint);
    }
    // Poses and channel values need both joints and frames; numFrames and the bounds below depend
    // on frames alone.
    if (frames > 0 && joints > 0) {
        for (int j = 0; j < joints; j++) {
            mwIqmPose pose;
            pose.parent = j - 1;
            pose.mask = 0x60;  // rotation z and w
            // Translation is not in the mask, so its offset is the value in every frame and has to
            // repeat the joint's own 8 units.
            if (j) pose.offset[2] = 8;
            // The default offset of w is 1, which would be added to the decoded cosine; clearing
            // it leaves value / 65535.
            pose.offset[5] = pose.offset[6] = 0;
            pose.scale[5] = pose.scale[6] = 1.0f / 65535;
            m.poses.push_back(pose);
        }
        for (int f = 0; f < frames; f++)
            for (int j = 0; j < joints; j++) {
                // Channels go frame by frame, then by joint, z before w as in the mask bits. The
                // quaternion takes half the angle: joint 1 in frame 2 turns 21 degrees, and the
                // sine and cosine of 10.5 degrees become 11943 and 64438. Unsigned values with a
                // positive scale express 0 to 1, which covers turns from 0 to 180 degrees.
                const double a = (f * 10 + j) * 3.14159265358979 / 180;
                m.frameData.push_back((uint16_t)std::lround(std::sin(a / 2) * 65535));
                m.frameData.push_back((uint16_t)std::lround(std::cos(a / 2) * 65535));
            }
    }
    m.numFrames = (uint32_t)frames;
    for (int f = 0; f < frames; f++) {
        mwIqmBounds b;
        // The top follows the chain: with 3 joints the last one rests at 16 and the box reaches
        // 32.
        b.mins = {-24, -24, -8}, b.maxs = {24, 24, 8 * (float)joints + 8};
        b.radius = 40;
        m.bounds.push_back(b);
    }
    return m;
}

mwIqm MW_IqmStatic(int verts, const std::string &material) {
    mwIqm m;
    std::vector<float> pos, nrm, st;
    std::vector<uint8_t> col;
    RingVertexes(verts, pos, nrm, st, col);
    mwIqmMesh mesh;
    mesh.name = "body", mesh.material = material;
    mesh.numVertexes = (uint32_t)verts;
    RingTriangles(0, verts, m.triangles);
    mesh.numTriangles = (uint32_t)m.triangles.size();
    m.meshes.push_back(mesh);
    m.numVertexes = (uint32_t)verts;
    m.arrays.push_back(MW_IqmFloats(0, 3, pos));
    m.arrays.push_back(MW_IqmFloats(1, 2, st));
    m.arrays.push_back(MW_IqmFloats(2, 3, nrm));
    return m;
}

// Works on its own copy of the model. The tangents come from the first array of three-float
// normals; without one the model is returned unchanged.
mwIqm MW_IqmTangents(mwIqm m) {
    for (const mwIqmArray &a : m.arrays) {
        if (a.type != 2 || a.format != 7 || a.size != 3) continue;
        std::vector<float> tan;
        for (size_t at = 0; at + 12 <= a.data.size(); at += 12) {
            float n[3];
            memcpy(n, a.data.data() + at, 12);
            // z x n, or x for a normal along z
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1]);
            if (len > 1e-6f)
                tan.insert(tan.end(), {-n[1] / len, n[0] / len, 0, 1});
            else
                tan.insert(tan.end(), {1, 0, 0, 1});
        }
        m.arrays.push_back(MW_IqmFloats(3, 4, tan));
        // Leaving the loop here is required: the append may reallocate m.arrays, after which the
        // loop's iterators and a are no longer valid.
        break;
    }
    return m;
}

mwIqm MW_IqmHalfAndHalf(uint32_t indexFormat) {
    mwIqm m;
    m.numVertexes = 3;
    m.arrays.push_back(MW_IqmFloats(0, 3, {1, 0, 1, 0, 2, 1, 0, 0, 3}));
    m.arrays.push_back(MW_IqmFloats(1, 2, {0, 0, 1, 0, 0, 1}));
    m.arrays.push_back(MW_IqmFloats(2, 3, {1, 0, 0, 1, 0, 0, 1, 0, 0}));
    // Four indexes for each of the three vertexes, joints 0 and 1 first; the two zeros after them
    // carry weight 0.
    const std::vector<int32_t> indexes = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    // Any format other than 4 produces the byte array, whose format is then written as 1.
    if (indexFormat == 4)
        m.arrays.push_back(MW_IqmInts(4, 4, 4, indexes));
    else
        m.arrays.push_back(MW_IqmBytes(4, 1, 4, {indexes.begin(), indexes.end()}));
    m.arrays.push_back(MW_IqmFloats(5, 4, {.5f, .5f, 0, 0, .5f, .5f, 0, 0, .5f, .5f, 0, 0}));
    m.meshes.push_back({"Tri", "textures/w/wall", 0, 3, 0, 1});
    m.triangles.push_back({0, 1, 2});
    mwIqmJoint j0, j1;
    j0.name = "root", j1.name = "arm", j1.parent = 0, j1.translate = {0, 0, 1};
    m.joints = {j0, j1};
    mwIqmPose p0, p1;
    p1.parent = 0;
    p1.offset[2] = 1;
    p1.mask = 0x60;  // rotation z = 0 + v * sin 45, w = 1 + v * (cos 45 - 1)
    // The w offset keeps its default of 1, so value 0 decodes to no rotation and value 1 to sine
    // and cosine of 45 degrees, a turn of 90.
    p1.scale[5] = 0.70710678f, p1.scale[6] = 0.70710678f - 1;
    m.poses = {p0, p1};
    m.numFrames = 2;
    // Only the second pose has mask bits, so a frame is two values: 0, 0 for the first and 1, 1
    // for the second.
    m.frameData = {0, 0, 1, 1};
    m.bounds = {{{-2, -2, -2}, {2, 2, 4}, 0, 0}, {{-3, -3, -3}, {3, 3, 5}, 0, 0}};
    return m;
}
