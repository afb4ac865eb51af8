// IQM models of the GLSL library registered, submitted and drawn in process
// on the recording GL: the loader's refusals and limits, the refused faults
// of hostile files, influences and the processor's skinning, the VAOs and
// the programs' skinning (and when a deform or a large skeleton sends a
// surface to the processor), tags, and the surfaces an entity adds.
#include <algorithm>
#include <cmath>
#include <random>

#include "renderergl2/gl2_model_fixture.h"
#include "support/model_tags.h"
#include "support/pk3_writer.h"

namespace {

const char kRefused[] = "R_RegisterIQM: couldn't load iqm file ";

mwIqm T(mwIqm m) { return MW_IqmTangents(std::move(m)); }

}  // namespace

class GL2IqmTest : public GL2ModelTest {
   protected:
    void SetUp() override {
        GL2ModelTest::SetUp();
        glRefConfig.maxAnimatedBones = 128;  // as Mesa's llvmpipe; the recording GL reports none
    }
    static const iqmModelData_t &Data(qhandle_t h) { return *(const iqmModelData_t *)Record(h).modelData; }
    qhandle_t Load(const std::string &name, const std::string &file, std::string *out = nullptr) {
        Write(name, file);
        return Model(name.c_str(), out);
    }
};

TEST_F(GL2IqmTest, RefusedFilesAndLimits) {
    const std::string good = MW_Iqm(T(MW_IqmModel(1, 8, 2, 2, 2, "textures/w/wall")));
    std::string exact = good, over = good;
    exact.resize(IQM_MAX_FILESIZE);
    PK3_Put(exact, MW_IQM_FILESIZE, (uint32_t)exact.size(), 4);
    over.resize(IQM_MAX_FILESIZE + 1);
    PK3_Put(over, MW_IQM_FILESIZE, (uint32_t)over.size(), 4);
    mwIqm noWeights = T(MW_IqmModel(1, 8, 2, 0, 2, "textures/w/wall"));
    noWeights.arrays.erase(noWeights.arrays.begin() + 5);
    mwIqm tris1999 = T(MW_IqmStatic(8, "textures/w/wall")), tris2000 = tris1999;
    tris1999.triangles.assign(1999, {0, 1, 2});
    tris1999.meshes[0].numTriangles = 1999;
    tris2000.triangles.assign(2000, {0, 1, 2});
    tris2000.meshes[0].numTriangles = 2000;

    struct {
        const char *what;
        std::string file;
        const char *message;  // "": refused without a loader message; null: loads
    } cases[] = {
        {"123 bytes", good.substr(0, 123), ""},
        {"version 1", [&] { std::string f = good; PK3_Put(f, MW_IQM_VERSION, 1, 4); return f; }(),
         "R_LoadIQM: models/c1.iqm is a unsupported IQM version (1), only version 2 is supported.\n"},
        {"a file size of 16 MiB", exact, nullptr},
        {"a file size of 16 MiB + 1", over, ""},
        {"128 joints", MW_Iqm(T(MW_IqmModel(1, 8, 128, 0, 1, "textures/w/wall"))), nullptr},
        {"129 joints", MW_Iqm(T(MW_IqmModel(1, 8, 129, 0, 1, "textures/w/wall"))),
         "R_LoadIQM: models/c5.iqm has more than 128 joints (129).\n"},
        {"999 vertexes", MW_Iqm(T(MW_IqmModel(1, 999, 0, 0, 0, "textures/w/wall"))), nullptr},
        {"1000 vertexes", MW_Iqm(T(MW_IqmModel(1, 1000, 0, 0, 0, "textures/w/wall"))),
         "R_LoadIQM: models/c7.iqm has more than 999 verts on mesh0 (1000).\n"},
        {"1999 triangles", MW_Iqm(tris1999), nullptr},
        {"2000 triangles", MW_Iqm(tris2000), "R_LoadIQM: models/c9.iqm has more than 1999 triangles on body (2000).\n"},
        {"joints without blend weights", MW_Iqm(noWeights),
         "R_LoadIQM: models/c10.iqm is missing IQM_BLENDINDEXES and/or IQM_BLENDWEIGHTS array.\n"},
        {"no tangents", MW_Iqm(MW_IqmStatic(8, "textures/w/wall")),
         "R_LoadIQM: models/c11.iqm is missing IQM_TANGENT array.\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string name = "models/c" + std::to_string(n++) + ".iqm";
        std::string out;
        const qhandle_t h = Load(name, c.file, &out);
        if (!c.message) {
            EXPECT_GT(h, 0) << c.what << out;
            EXPECT_EQ(Record(h).type, MODTYPE_IQM) << c.what;
            continue;
        }
        EXPECT_EQ(h, 0) << c.what;
        EXPECT_EQ(Record(tr.numModels - 1).type, MODTYPE_BAD) << c.what;
        EXPECT_NE(out.find(kRefused + name + "\n"), std::string::npos) << c.what << ": " << out;
        if (c.message[0])
            EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
        else
            EXPECT_EQ(out.find("R_LoadIQM"), std::string::npos) << c.what << ": " << out;
    }
}

// Hostile files that would reach past the joint matrices, the file or the
// block: each refused with the registration's warning and nothing kept.
// 32-bit blend indexes are read as 32-bit values, and a model with poses but
// no frames shows its bind pose.
TEST_F(GL2IqmTest, HostileFilesAreRefused) {
    mwIqmLayout lay;
    const mwIqm intact = T(MW_IqmModel(2, 8, 4, 2, 2, "textures/w/wall"));
    const std::string file = MW_Iqm(intact, &lay);
    const size_t indexes = lay.arrayData[4];
    struct {
        const char *what;
        std::function<void(std::string &)> apply;
    } damages[] = {
        {"blend index 5 of 4 joints", [&](std::string &f) { f[indexes + 6] = 5; }},
        {"pose parent 9", [&](std::string &f) { PK3_Put(f, lay.ofsPoses + 88, 9, 4); }},
        {"a joint's parent after it", [&](std::string &f) { PK3_Put(f, lay.ofsJoints + 48 + 4, 3, 4); }},
        {"a joint's parent itself", [&](std::string &f) { PK3_Put(f, lay.ofsJoints + 4, 0, 4); }},
        {"a mesh name at the text's end", [&](std::string &f) { PK3_Put(f, lay.ofsMeshes, (uint32_t)lay.numText, 4); }},
        {"a joint name running past the text", [&](std::string &f) { f[lay.ofsText + lay.numText - 1] = 'x'; }},
        {"frame data one value short of the channels",
         [&](std::string &f) { PK3_Put(f, MW_IQM_NUM_FRAMECHANNELS, PK3_Get(f, MW_IQM_NUM_FRAMECHANNELS, 4) - 1, 4); }},
        {"frame data one value short of the file",
         [&](std::string &f) {
             PK3_Put(f, MW_IQM_OFS_BOUNDS, 0, 4);
             f.resize(lay.ofsFrames + 2 * 2 * 8 - 2);  // 2 frames of 4 poses of 2 channels
             PK3_Put(f, MW_IQM_FILESIZE, (uint32_t)f.size(), 4);
         }},
    };
    int n = 0;
    for (const auto &d : damages) {
        std::string f = file;
        d.apply(f);
        const std::string name = "models/h" + std::to_string(n++) + ".iqm";
        std::string out;
        const int before = tr.numModels;
        EXPECT_EQ(Load(name, f, &out), 0) << d.what;
        EXPECT_NE(out.find(kRefused + name + "\n"), std::string::npos) << d.what << ": " << out;
        EXPECT_EQ(tr.numModels, before + 1);
        EXPECT_EQ(Record(tr.numModels - 1).modelData, nullptr) << d.what;
    }

    // 32-bit indexes: joint 1 as written; 257 is no joint 1 read as a byte
    mwIqm wide = MW_IqmTangents(MW_IqmHalfAndHalf(IQM_INT));
    const qhandle_t h = Load("models/wide.iqm", MW_Iqm(wide));
    ASSERT_GT(h, 0);
    EXPECT_EQ(Data(h).influenceBlendIndexes[1], 1);
    wide.arrays[3] = MW_IqmInts(IQM_BLENDINDEXES, IQM_INT, 4, {0, 257, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0});
    EXPECT_EQ(Load("models/wide257.iqm", MW_Iqm(wide)), 0);

    // poses without frames: no pose matrices; both paths draw the bind pose
    mwIqm still = MW_IqmTangents(MW_IqmHalfAndHalf(IQM_UBYTE));
    still.numFrames = 0;
    still.frameData.clear();
    still.bounds.clear();
    const qhandle_t hs = Load("models/still.iqm", MW_Iqm(still));
    ASSERT_GT(hs, 0);
    const iqmModelData_t &d = Data(hs);
    EXPECT_EQ(d.num_poses, 2);
    EXPECT_EQ(d.poseMats, nullptr);
    const std::vector<float> xyz = Tessellate(RB_IQMSurfaceAnim, &d.surfaces[0], 0, 0, 0);
    const std::vector<float> want = {1, 0, 1, 0, 2, 1, 0, 0, 3};
    EXPECT_EQ(xyz, want);
    ASSERT_EQ(d.num_vaoSurfaces, 1);
    Tessellate(RB_IQMSurfaceAnimVao, &d.vaoSurfaces[0], 0, 0, 0);
    EXPECT_EQ(glState.boneCount, 0);
}

TEST_F(GL2IqmTest, InfluencesAndTheProcessorsSkinning) {
    // joints (v, v + 1) of 4: four weightings in each of the two meshes
    const qhandle_t h = Load("models/inf.iqm", MW_Iqm(T(MW_IqmModel(2, 16, 4, 1, 2, "textures/w/wall"))));
    ASSERT_GT(h, 0);
    const iqmModelData_t &d = Data(h);
    EXPECT_EQ(d.surfaces[0].first_influence, 0);
    EXPECT_EQ(d.surfaces[0].num_influences, 4);
    EXPECT_EQ(d.surfaces[1].first_influence, 4);
    EXPECT_EQ(d.surfaces[1].num_influences, 4);
    EXPECT_EQ(d.influences[0], d.influences[4]);
    EXPECT_EQ(d.influences[16], 4);
    // colours as 16-bit values
    std::vector<int> colors;
    Tessellate(RB_IQMSurfaceAnim, &d.surfaces[0], 0, 0, 0, nullptr, &colors);
    ASSERT_EQ(colors.size(), 64u);
    EXPECT_EQ(colors[4 * 1 + 1], 13 * 257);
    EXPECT_EQ(colors[4 * 1 + 3], 65535);

    // a half-and-half vertex turns half way with joint 1
    const qhandle_t hh = Load("models/half.iqm", MW_Iqm(MW_IqmTangents(MW_IqmHalfAndHalf(IQM_UBYTE))));
    ASSERT_GT(hh, 0);
    std::vector<float> normals;
    colors.clear();
    const std::vector<float> turned = Tessellate(RB_IQMSurfaceAnim, &Data(hh).surfaces[0], 1, 1, 0.7f, &normals, &colors);
    EXPECT_EQ(tessIndexes, 3);
    ASSERT_EQ(turned.size(), 9u);
    EXPECT_NEAR(turned[0], 0.5f, 1e-4);
    EXPECT_NEAR(turned[1], 0.5f, 1e-4);
    EXPECT_NEAR(turned[2], 1, 1e-4);
    EXPECT_NEAR(normals[0], 0.5f, 1e-4);
    EXPECT_NEAR(normals[1], 0.5f, 1e-4);
    // without a colour array every component is 0
    EXPECT_EQ(colors, std::vector<int>(12, 0));

    // byte weights: (255, 0, 200, 0) is joint 0 alone at full weight (the
    // 200 on the turned joint 1 unused); a first weight of 0 is the identity
    // whatever follows (joint 1 would turn (0, 2, 1) to (-2, 0, 1))
    mwIqm bytes = MW_IqmHalfAndHalf(IQM_UBYTE);
    bytes.arrays[3] = MW_IqmBytes(IQM_BLENDINDEXES, IQM_UBYTE, 4, {0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0});
    bytes.arrays[4] = MW_IqmBytes(IQM_BLENDWEIGHTS, IQM_UBYTE, 4, {255, 0, 200, 0, 0, 255, 0, 0, 255, 0, 0, 0});
    const qhandle_t hb = Load("models/bytes.iqm", MW_Iqm(MW_IqmTangents(bytes)));
    ASSERT_GT(hb, 0);
    EXPECT_EQ(Data(hb).blendWeightsType, IQM_UBYTE);
    const std::vector<float> b = Tessellate(RB_IQMSurfaceAnim, &Data(hb).surfaces[0], 1, 1, 0);
    ASSERT_EQ(b.size(), 9u);
    const float want[6] = {1, 0, 1, 0, 2, 1};
    for (int i = 0; i < 6; i++) EXPECT_NEAR(b[i], want[i], 1e-5) << i;
}

// The programs skin from one VAO per surface with the blended joints as
// column-major bone matrices; a skeleton above maxAnimatedBones, or a
// deform the programs cannot do, sends the surface to the processor.
TEST_F(GL2IqmTest, VaosAndTheProgramsSkinning) {
    const qhandle_t h = Load("models/vao.iqm", MW_Iqm(MW_IqmTangents(MW_IqmHalfAndHalf(IQM_UBYTE))));
    ASSERT_GT(h, 0);
    const iqmModelData_t &d = Data(h);
    ASSERT_EQ(d.num_vaoSurfaces, 1);
    const iqmVaoSurface_t &vs = d.vaoSurfaces[0];
    EXPECT_EQ(vs.surfaceType, SURFTYPE_IQM_VAO);
    EXPECT_EQ(vs.numIndexes, 3);
    EXPECT_EQ(vs.numVerts, 3);
    ASSERT_NE(vs.vao, nullptr);
    EXPECT_STREQ(vs.vao->vaoName, "staticIQMMesh_VAO 'tri'");
    EXPECT_EQ(vs.vao->vertexBytes, 3 * 56);  // float weights
    const vaoAttrib_t &weights = vs.vao->attribs[ATTR_INDEX_BONE_WEIGHTS];
    EXPECT_EQ(weights.type, (uint32_t)GL_FLOAT);
    EXPECT_EQ(weights.offset, 40u);
    EXPECT_EQ(vs.vao->attribs[ATTR_INDEX_BONE_INDEXES].type, (uint32_t)GL_UNSIGNED_BYTE);
    EXPECT_EQ(vs.vao->attribs[ATTR_INDEX_TANGENT].offset, 28u);

    const int draws = RGL_Calls("glDrawElements");
    Tessellate(RB_IQMSurfaceAnimVao, &vs, 1, 0, 0.25f);
    EXPECT_EQ(RGL_Calls("glDrawElements"), draws + 1);
    EXPECT_EQ(glState.boneCount, 0);  // cleared after the draw
    float pose[IQM_MAX_JOINTS * 12];
    ComputePoseMats(&d, 1, 0, 0.25f, pose);
    for (int j = 0; j < 2; j++)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                EXPECT_EQ(glState.boneMatrices[j][4 * c + r], r < 3 ? pose[12 * j + 4 * r + c] : c == 3 ? 1.0f : 0.0f)
                    << j << r << c;

    // one wave deform: the programs at a time a float holds exactly, else
    // the processor; two deforms always the processor
    renderShader_t deformed = *tr.defaultShader;
    deformed.deformCount = 1;
    deformed.deforms[0].kind = deformed.deforms[1].kind = DEFORM_WAVE;
    deformed.deforms[0].wave = deformed.deforms[1].wave = {GF_SIN, 0, 1, 0, 1};
    struct {
        double time;
        int deforms;
        bool processor;
    } cases[] = {{1.5, 1, false}, {0.1, 1, true}, {1.5, 2, true}};
    for (const auto &c : cases) {
        deformed.deformCount = c.deforms;
        backEnd.refdef.floatTime = c.time;
        trRefEntity_t ent{};
        backEnd.currentEntity = &ent;
        RB_BeginSurface(&deformed, 0, 0);
        const int before = RGL_Calls("glDrawElements");
        RB_IQMSurfaceAnimVao((void *)&vs);
        EXPECT_EQ(tess.numVertexes, c.processor ? 3 : 0) << c.time << " " << c.deforms;
        EXPECT_EQ(RGL_Calls("glDrawElements"), before + (c.processor ? 0 : 1)) << c.time;
        tess.numVertexes = tess.numIndexes = 0;
        backEnd.currentEntity = nullptr;
    }
    backEnd.refdef.floatTime = 0;

    // a skeleton above the programs' bones: no VAOs, the plain surfaces drawn
    glRefConfig.maxAnimatedBones = 3;
    const qhandle_t big = Load("models/big.iqm", MW_Iqm(T(MW_IqmModel(1, 8, 4, 2, 2, "textures/w/wall"))));
    ASSERT_GT(big, 0);
    EXPECT_EQ(Data(big).num_vaoSurfaces, 0);
    EXPECT_EQ(Data(big).vaoSurfaces, nullptr);
    Render({GM2_Entity(big), GM2_Entity(h)});
    ASSERT_EQ(added.size(), 2u);
    std::vector<int> types;
    for (const drawSurf_t &s : added) types.push_back(*s.surface);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<int>{SURFTYPE_IQM, SURFTYPE_IQM_VAO}));
    // and drawn through the back end's walk on the processor
    Draw({GM2_Entity(big), GM2_Entity(h)});
}

TEST_F(GL2IqmTest, TagsAndTheEntitysSurfaces) {
    const qhandle_t h = Load("models/tag.iqm", MW_Iqm(MW_IqmTangents(MW_IqmHalfAndHalf(IQM_UBYTE))));
    ASSERT_GT(h, 0);
    tagOrientation_t tag;
    ASSERT_TRUE(rx->LerpTag(&tag, h, 1, 1, 0, "arm"));
    EXPECT_NEAR(tag.origin[2], 1, 1e-5);
    EXPECT_NEAR(tag.axis[0][1], 1, 1e-5);
    ASSERT_TRUE(rx->LerpTag(&tag, h, 0, 1, 0.5f, "arm"));
    EXPECT_NEAR(tag.axis[0][0], tag.axis[0][1], 1e-5);  // half way, normalised
    EXPECT_FALSE(rx->LerpTag(&tag, h, 0, 1, 0.5f, "leg"));
    vec3_t mins, maxs;
    rx->ModelBounds(h, mins, maxs);
    EXPECT_EQ(mins[0], -2);
    EXPECT_EQ(maxs[2], 4);

    // frames out of range: a developer message, frame 0; behind the viewer culled
    Set("developer", "1");
    refEntity_t ent = GM2_Entity(h);
    ent.frame = 5;
    std::string out = Render({ent});
    EXPECT_NE(out.find("R_AddIQMSurfaces: no such frame 0 to 5 for 'models/tag.iqm'\n"), std::string::npos) << out;
    EXPECT_EQ(added.size(), 1u);
    Render({GM2_Entity(h, -100)});
    EXPECT_TRUE(added.empty());
    // a model without bounds is never culled
    mwIqm unbound = MW_IqmTangents(MW_IqmHalfAndHalf(IQM_UBYTE));
    unbound.bounds.clear();
    const qhandle_t hu = Load("models/unbound.iqm", MW_Iqm(unbound));
    ASSERT_GT(hu, 0);
    EXPECT_EQ(Data(hu).bounds, nullptr);
    Render({GM2_Entity(hu, -100)});
    EXPECT_EQ(added.size(), 1u);

    // a skin without the surface: the default shader; cg_shadows 2 adds the
    // stencil shadow of an opaque surface
    Write("models/other.skin", "legs,textures/w/wall\n");
    ent = GM2_Entity(h);
    ent.customSkin = rx->RegisterSkin("models/other.skin");
    ASSERT_GT(ent.customSkin, 0);
    Render({ent});
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(AddedShaders()[0], tr.defaultShader);
    Set("cg_shadows", "2");
    Render({GM2_Entity(h)});
    EXPECT_EQ(added.size(), 2u);
    Set("cg_shadows", "1");
}

// Random bytes changed in writer models, registered with and without room
// for the skeleton in the programs: each refuses, or loads and its scene
// draws at two frames and its tags answer.
TEST_F(GL2IqmTest, MutatedIqmFiles) {
    std::mt19937 rng(79);
    const std::string seeds[] = {MW_Iqm(T(MW_IqmModel(2, 12, 4, 3, 3, "textures/w/wall", true))),
                                 MW_Iqm(T(MW_IqmStatic(8, "textures/w/wall"))),
                                 MW_Iqm(MW_IqmTangents(MW_IqmHalfAndHalf(IQM_INT)))};
    int loaded = 0;
    for (int round = 0; round < 150; round++) {
        std::string file = seeds[round % 3];
        const int changes = 1 + (int)(rng() % 6);
        for (int i = 0; i < changes; i++) file[rng() % file.size()] = (char)rng();
        if (rng() % 6 == 0) file.resize(rng() % file.size());
        glRefConfig.maxAnimatedBones = round % 2 ? 128 : 0;
        const qhandle_t h = Load("models/m" + std::to_string(round) + ".iqm", file);
        if (!h) continue;
        loaded++;
        refEntity_t ent = GM2_Entity(h);
        ent.frame = 1, ent.backlerp = 0.5f;
        Draw({ent, GM2_Entity(h, 200, 10, 0)});
        MT_SkeletalTags(h);
    }
    EXPECT_GT(loaded, 0);
}
