// model_writer.cpp -- the MD3 and MDR writers: records laid out in the
// files' orders, little-endian.
#include "support/model_writer.h"

#include <cmath>
#include <cstring>

namespace {

// Both writers append front to back through these helpers, so the string's length is at all times
// the file offset of the next field. Values are copied as they lie in memory, which gives the
// files' byte order on a little-endian host.
void PutBytes(std::string &out, const void *data, size_t size) { out.append((const char *)data, size); }
void PutInt(std::string &out, int32_t v) { PutBytes(out, &v, 4); }
void PutFloat(std::string &out, float v) { PutBytes(out, &v, 4); }
void PutVec(std::string &out, const mwVec3 &v) {
    for (float f : v) PutFloat(out, f);
}
// a name in a field of size bytes, zero-padded (cut to size - 1)
void PutName(std::string &out, const std::string &name, size_t size) {
    // The field starts as all zeros and at most size - 1 characters are copied over it, so a
    // terminating zero remains: a 20-character name in a 16-byte field keeps 15 characters. The
    // size must be at least 1, since size - 1 is unsigned.
    std::string field(size, '\0');
    memcpy(&field[0], name.data(), name.size() < size - 1 ? name.size() : size - 1);
    out += field;
}
// Overwrites four bytes already written, for offsets known only once the data behind them is out.
// It never extends the string, so a placeholder must have been put at that position first.
void SetInt(std::string &out, size_t at, int32_t v) { memcpy(&out[at], &v, 4); }

}  // namespace

// ===========================================================================
// MD3
// ===========================================================================

std::string MW_Md3(const mwMd3 &m, mwMd3Layout *layout) {
    const int numFrames = (int)m.frames.size();
    // Frame 0 decides the tag count for the whole file. When there are tags, m.tags needs a row
    // for each frame with at least that many entries, because the loop below indexes them
    // unchecked.
    const int numTags = m.tags.empty() ? 0 : (int)m.tags[0].size();
    std::string out;
    out.reserve(4096);
    PutBytes(out, "WKP3", 4);
    PutInt(out, m.version);
    PutName(out, m.name, 64);
    PutInt(out, 0);  // flags
    PutInt(out, numFrames);
    PutInt(out, numTags);
    PutInt(out, (int32_t)m.surfaces.size());
    PutInt(out, 0);  // skins
    // The header takes 108 bytes, a frame 56 (ten floats and a 16-byte name) and a tag 112 (a
    // 64-byte name and twelve floats). With 2 frames and 3 tags the tags start at 108 + 112 = 220
    // and the surfaces at 220 + 672 = 892. These sums must change together with the fields written
    // below.
    const size_t ofsFrames = 108, ofsTags = ofsFrames + 56 * numFrames,
                 ofsSurfaces = ofsTags + 112 * (size_t)numFrames * numTags;
    PutInt(out, (int32_t)ofsFrames);
    PutInt(out, (int32_t)ofsTags);
    PutInt(out, (int32_t)ofsSurfaces);
    PutInt(out, 0);  // end, below

    for (const mwMd3Frame &f : m.frames) {
        PutVec(out, f.mins), PutVec(out, f.maxs), PutVec(out, f.origin);
        PutFloat(out, f.radius);
        PutName(out, f.name, 16);
    }
    // Tags are grouped by frame: all tags of frame 0, then all of frame 1.
    for (int f = 0; f < numFrames; f++)
        for (int t = 0; t < numTags; t++) {
            const mwTag &tag = m.tags[f][t];
            PutName(out, tag.name, 64);
            PutVec(out, tag.origin);
            for (const mwVec3 &a : tag.axis) PutVec(out, a);
        }

    mwMd3Layout lay;
    lay.ofsFrames = ofsFrames, lay.ofsTags = ofsTags, lay.ofsSurfaces = ofsSurfaces;
    for (const mwMd3Surface &s : m.surfaces) {
        const size_t start = out.size();
        lay.surfaces.push_back(start);
        // The texture coordinates set the vertex count. Each frame's xyz, and normal unless it is
        // empty, must hold at least this many entries.
        const int verts = (int)s.st.size();
        // These offsets count from the surface's own start, unlike those in the layout, which
        // count from the start of the file. One shader, 2 triangles, 4 vertexes and 1 frame give
        // triangles at 176, st at 200, xyz at 232 and the end at 264.
        const int32_t ofsShaders = 108, ofsTriangles = ofsShaders + 68 * (int32_t)s.shaders.size(),
                      ofsSt = ofsTriangles + 12 * (int32_t)s.triangles.size(), ofsXyz = ofsSt + 8 * verts,
                      ofsEnd = ofsXyz + 8 * verts * (int32_t)s.xyz.size();
        PutBytes(out, "WKP3", 4);
        PutName(out, s.name, 64);
        PutInt(out, 0);  // flags
        PutInt(out, (int32_t)s.xyz.size());
        PutInt(out, (int32_t)s.shaders.size());
        PutInt(out, verts);
        PutInt(out, (int32_t)s.triangles.size());
        // The header names the triangles' offset before the shaders', although the shader records
        // come first in the data.
        PutInt(out, ofsTriangles);
        PutInt(out, ofsShaders);
        PutInt(out, ofsSt);
        PutInt(out, ofsXyz);
        PutInt(out, ofsEnd);
        for (const std::string &sh : s.shaders) {
            PutName(out, sh, 64);
            PutInt(out, 0);
        }
        for (const auto &t : s.triangles)
            for (int32_t i : t) PutInt(out, i);
        for (const auto &st : s.st) PutFloat(out, st[0]), PutFloat(out, st[1]);
        for (const auto &frame : s.xyz)
            for (int v = 0; v < verts; v++) {
                for (int k = 0; k < 3; k++) {
                    // Positions are stored in 1/64 units, so 16 becomes 1024. A signed 16-bit
                    // value covers -512 to just under 512; coordinates outside that range do not
                    // survive the cast.
                    const int16_t c = (int16_t)std::lround(frame[v][k] * 64);
                    PutBytes(out, &c, 2);
                }
                // The same normal bytes are repeated in each frame, and a surface without normals
                // gets zeros.
                const uint8_t n[2] = {s.normal.empty() ? (uint8_t)0 : s.normal[v][0],
                                      s.normal.empty() ? (uint8_t)0 : s.normal[v][1]};
                PutBytes(out, n, 2);
            }
    }
    // Byte 104 is the header's last field, the end offset, which equals the file size now that the
    // surfaces are written.
    SetInt(out, 104, (int32_t)out.size());
    lay.ofsEnd = out.size();
    if (layout) *layout = lay;
    return out;
}

// Builds only the description; MW_Md3 turns it into bytes. The shape stays the same from frame to
// frame and moves up one unit each time, so a position between two frames is easy to predict.
mwMd3 MW_Md3Fan(int frames, const std::vector<std::string> &surfaceShaders, int verts) {
    mwMd3 m;
    for (int f = 0; f < frames; f++) {
        mwMd3Frame fr;
        fr.mins = {-16, -16, (float)f - 1};
        fr.maxs = {16, 16, (float)f + 1};
        fr.radius = 24;
        fr.name = "frame" + std::to_string(f);
        m.frames.push_back(fr);
        mwTag a, b;
        a.name = "tag_a", a.origin = {(float)f, 2.0f * f, 3.0f * f};
        b.name = "tag_b", b.origin = {-(float)f, 0, 0};
        m.tags.push_back({a, b});
    }
    int n = 0;
    for (const std::string &shader : surfaceShaders) {
        mwMd3Surface s;
        s.name = "s" + std::to_string(n++);
        s.shaders = {shader};
        // One vertex list per frame must exist before the loop below, which goes by vertex first
        // and appends to each frame in turn.
        s.xyz.resize(frames);
        for (int v = 0; v < verts; v++) {
            const float a = 6.2831853f * v / verts;
            s.st.push_back({0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
            s.normal.push_back({0, 0});
            for (int f = 0; f < frames; f++) s.xyz[f].push_back({16 * std::cos(a), 16 * std::sin(a), (float)f});
        }
        // The fan shares vertex 0: four vertexes give (0, 1, 2) and (0, 2, 3). Fewer than three
        // give no triangles.
        for (int v = 1; v + 1 < verts; v++) s.triangles.push_back({0, v, v + 1});
        m.surfaces.push_back(s);
    }
    return m;
}

mwMd3 MW_Md3Cube(float h, const std::string &shader) {
    mwMd3 m;
    mwMd3Frame fr;
    fr.mins = {-h, -h, -h}, fr.maxs = {h, h, h};
    // The corners lie at h times the square root of 3 from the centre, so the sphere just encloses
    // the cube.
    fr.radius = h * 1.7321f;
    m.frames.push_back(fr);
    // An empty row for the one frame makes the tag count 0.
    m.tags.push_back({});
    mwMd3Surface s;
    s.name = "cube";
    s.shaders = {shader};
    s.xyz.resize(1);
    // each face: its axis, sign and the packed normal (a = polar angle from
    // +z, b = azimuth, in 256ths of a turn)
    struct face_t {
        int axis;
        float sign;
        uint8_t a, b;
    };
    const face_t faces[6] = {{0, 1, 64, 0}, {0, -1, 64, 128}, {1, 1, 64, 64}, {1, -1, 64, 192}, {2, 1, 0, 0}, {2, -1, 128, 0}};
    for (const face_t &f : faces) {
        // The other two axes are taken in cyclic order, so that u cross v points along +axis: for
        // axis 2 they are 0 and 1. The winding chosen below depends on this.
        const int u = (f.axis + 1) % 3, v = (f.axis + 2) % 3;
        // Faces share no vertexes, since each corner needs a different normal on each of its three
        // faces. The base is the face's first vertex number: 0, 4, 8 and so on.
        const int base = (int)s.st.size();
        const float us[4] = {-h, h, h, -h}, vs[4] = {-h, -h, h, h};
        for (int i = 0; i < 4; i++) {
            mwVec3 p{};
            p[f.axis] = f.sign * h, p[u] = us[i], p[v] = vs[i];
            s.xyz[0].push_back(p);
            s.st.push_back({us[i] > 0 ? 1.0f : 0.0f, vs[i] > 0 ? 1.0f : 0.0f});
            s.normal.push_back({f.a, f.b});
        }
        // clockwise seen from outside, as the engine culls
        if (f.sign < 0)
            s.triangles.push_back({base, base + 1, base + 2}), s.triangles.push_back({base, base + 2, base + 3});
        else
            s.triangles.push_back({base, base + 2, base + 1}), s.triangles.push_back({base, base + 3, base + 2});
    }
    m.surfaces.push_back(s);
    return m;
}

// ===========================================================================
// MDR
// ===========================================================================

std::array<uint16_t, 12> MW_CompressBone(const mwBone &bone) {
    // Values 0 to 2 hold the translation and 3 to 11 the rotation row by row, each shifted by
    // 32768 to be unsigned. A translation of 1 becomes 32832, and a rotation entry of 1 becomes
    // 65534 and of -1 becomes 2. Translations must stay within about -512 to 512 to fit.
    std::array<uint16_t, 12> c{};
    for (int i = 0; i < 3; i++) {
        c[i] = (uint16_t)std::lround(bone.m[i][3] * 64 + 32768);
        for (int j = 0; j < 3; j++) c[3 + 3 * i + j] = (uint16_t)std::lround(bone.m[i][j] * 32766.0 + 32768);
    }
    return c;
}

std::string MW_Mdr(const mwMdr &m, mwMdrLayout *layout) {
    const int numFrames = (int)m.frames.size(), bones = m.numBones;
    std::string out;
    PutBytes(out, "RDM5", 4);
    PutInt(out, m.version);
    PutName(out, m.name, 64);
    PutInt(out, numFrames);
    PutInt(out, bones);
    // A frame has ten floats, then 24 bytes per bone when compressed, or a 16-byte name and 48
    // bytes per bone when not. Two bones make 88 or 152 bytes.
    const size_t frameSize = m.compressed ? 40 + 24 * (size_t)bones : 56 + 48 * (size_t)bones;
    const size_t ofsFrames = 104, ofsLODs = ofsFrames + frameSize * numFrames;
    // The sign of the frame offset tells a reader which frame form follows; its size is the real
    // position either way.
    PutInt(out, m.compressed ? -(int32_t)ofsFrames : (int32_t)ofsFrames);
    PutInt(out, (int32_t)m.lods.size());
    PutInt(out, (int32_t)ofsLODs);
    PutInt(out, (int32_t)m.tags.size());
    PutInt(out, 0);  // tags, below
    PutInt(out, 0);  // end, below

    for (const mwMdrFrame &f : m.frames) {
        PutVec(out, f.mins), PutVec(out, f.maxs), PutVec(out, f.origin);
        PutFloat(out, f.radius);
        if (!m.compressed) PutName(out, f.name, 16);
        for (int b = 0; b < bones; b++) {
            // Missing bones are written as identity and surplus ones are left out, so each frame
            // has exactly the size used for ofsLODs.
            const mwBone bone = b < (int)f.bones.size() ? f.bones[b] : mwBone{};
            if (m.compressed) {
                const std::array<uint16_t, 12> c = MW_CompressBone(bone);
                PutBytes(out, c.data(), 24);
            } else {
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 4; j++) PutFloat(out, bone.m[i][j]);
            }
        }
    }

    mwMdrLayout lay;
    lay.ofsFrames = ofsFrames, lay.ofsLODs = ofsLODs;
    for (const auto &lod : m.lods) {
        const size_t lodStart = out.size();
        lay.lods.push_back(lodStart);
        PutInt(out, (int32_t)lod.size());
        // The surfaces follow directly after the 12-byte LOD header.
        PutInt(out, 12);
        PutInt(out, 0);  // end, below
        for (const mwMdrSurface &s : lod) {
            const size_t start = out.size();
            lay.surfaces.push_back(start);
            PutBytes(out, "RDM5", 4);
            PutName(out, s.name, 64);
            PutName(out, s.shader, 64);
            PutInt(out, 0);  // shader index
            // The distance from the surface back to the start of the file, hence negative.
            PutInt(out, -(int32_t)start);
            PutInt(out, (int32_t)s.verts.size());
            // The vertexes start right behind the 168-byte surface header.
            PutInt(out, 168);
            PutInt(out, (int32_t)s.triangles.size());
            PutInt(out, 0);  // triangles, below
            PutInt(out, 0), PutInt(out, 0);  // bone references
            PutInt(out, 0);  // end, below
            lay.verts.push_back(out.size());
            for (const mwMdrVertex &v : s.verts) {
                PutVec(out, v.normal);
                PutFloat(out, v.st[0]), PutFloat(out, v.st[1]);
                // A vertex takes 24 bytes plus 20 per weight, so its size varies and the triangle
                // offset can only be filled in after the last vertex.
                PutInt(out, (int32_t)v.weights.size());
                for (const mwWeight &w : v.weights) {
                    PutInt(out, w.bone);
                    PutFloat(out, w.weight);
                    PutVec(out, w.offset);
                }
            }
            // Bytes 152 and 164 of the surface header are the triangle offset and the end, both
            // counted from the surface's start.
            SetInt(out, start + 152, (int32_t)(out.size() - start));
            for (const auto &t : s.triangles)
                for (int32_t i : t) PutInt(out, i);
            SetInt(out, start + 164, (int32_t)(out.size() - start));
        }
        SetInt(out, lodStart + 8, (int32_t)(out.size() - lodStart));
    }
    lay.ofsTags = out.size();
    // Header bytes 96 and 100 receive the tag offset and the file size, both known only now.
    SetInt(out, 96, (int32_t)out.size());
    for (const mwMdrTag &t : m.tags) {
        PutInt(out, t.bone);
        PutName(out, t.name, 32);
    }
    SetInt(out, 100, (int32_t)out.size());
    lay.ofsEnd = out.size();
    if (layout) *layout = lay;
    return out;
}

mwMdr MW_MdrModel(int bones, int frames, int lods, int verts, int weightsPerVertex, const std::string &shader,
                  int tags) {
    mwMdr m;
    m.numBones = bones;
    for (int f = 0; f < frames; f++) {
        mwMdrFrame fr;
        fr.mins = {-32, -32, -32}, fr.maxs = {32, 32, 32};
        fr.radius = 56;
        fr.name = "f" + std::to_string(f);
        for (int b = 0; b < bones; b++) {
            // Ten degrees per frame and one degree per bone, in radians.
            const float az = 0.1745329f * f, ax = 0.0174533f * b;
            const float cz = std::cos(az), sz = std::sin(az), cx = std::cos(ax), sx = std::sin(ax);
            mwBone bone;
            // Rz * Rx
            const float r[3][3] = {{cz, -sz * cx, sz * sx}, {sz, cz * cx, -cz * sx}, {0, sx, cx}};
            const float t[3] = {(float)f, (float)b, 0.5f * f};
            // on the compressed grid, so that a compressed twin decodes to the same bones
            for (int i = 0; i < 3; i++) {
                // The factor 1 / 32766 is rounded to float before use, because the result must
                // match a decoder that multiplies by a float constant to the last bit.
                for (int j = 0; j < 3; j++)
                    bone.m[i][j] = (float)(std::lround(r[i][j] * 32766.0) * (double)(float)(1.0 / 32766.0));
                bone.m[i][3] = std::lround(t[i] * 64) / 64.0f;
            }
            fr.bones.push_back(bone);
        }
        m.frames.push_back(fr);
    }
    for (int l = 0; l < lods; l++) {
        mwMdrSurface s;
        s.name = "body", s.shader = shader;
        for (int v = 0; v < verts; v++) {
            mwMdrVertex vx;
            const float a = 6.2831853f * v / verts;
            vx.normal = {std::cos(a), std::sin(a), 0};
            vx.st = {(float)v / verts, 0.5f};
            for (int w = 0; w < weightsPerVertex; w++) {
                mwWeight wt;
                // Neighbouring vertexes start on successive bones and wrap around: with 3 bones
                // and 2 weights, vertex 2 uses bones 2 and 0. There must be at least one bone when
                // there are weights.
                wt.bone = (v + w) % bones;
                // Equal shares, so that a vertex's weights add up to 1.
                wt.weight = 1.0f / weightsPerVertex;
                wt.offset = {16 * std::cos(a), 16 * std::sin(a), (float)(v % 7) - 3};
                vx.weights.push_back(wt);
            }
            s.verts.push_back(vx);
        }
        // Every full group of four vertexes becomes two triangles, and a remainder is left unused:
        // of 10 vertexes, 8 and 9 are in no triangle.
        for (int v = 0; v + 3 < verts; v += 4)
            s.triangles.push_back({v, v + 1, v + 2}), s.triangles.push_back({v, v + 2, v + 3});
        m.lods.push_back({s});
    }
    // Tag t sits on bone t, so there are never more tags than bones.
    for (int t = 0; t < tags && t < bones; t++) m.tags.push_back({t, "tag_" + std::to_string(t)});
    return m;
}
