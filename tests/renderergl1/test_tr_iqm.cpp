// IQM models registered, skinned and drawn through the library in process:
// the loader's refusals and their messages, static models, influences,
// tags, the skinning of a half-and-half vertex, the registry's fallback and
// exports, and the surfaces an entity adds.
#include <cmath>

#include "renderergl1/model_fixture.h"
#include "support/iqm_writer.h"
#include "support/pk3_writer.h"

namespace {

const char kRefused[] = "R_RegisterIQM: couldn't load iqm file ";

}  // namespace

class GL1IqmTest : public GL1ModelTest {
   protected:
    static const iqmModelData_t &Data(qhandle_t h) { return *(const iqmModelData_t *)Record(h).modelData; }
    // The surface skinned into an empty batch at the entity's frames.
    std::vector<float> Skin(const iqmSurface_t *surf, int frame, int oldframe, float backlerp,
                            std::vector<float> *normals = nullptr) {
        const std::vector<float> xyz = Tessellate(RB_IQMSurfaceAnim, surf, frame, oldframe, backlerp, normals);
        EXPECT_EQ(tessIndexes, 3 * surf->num_triangles);
        return xyz;
    }
};

// Files refused before any IQM message, and the loader's own messages.
TEST_F(GL1IqmTest, RefusedFilesAndTheirMessages) {
    const std::string good = MW_Iqm(MW_IqmModel(1, 8, 2, 2, 2, "textures/w/wall"));
    std::string big = good;
    big.resize(IQM_MAX_FILESIZE + 1);
    PK3_Put(big, MW_IQM_FILESIZE, (uint32_t)big.size(), 4);

    mwIqm joints129 = MW_IqmModel(1, 8, 129, 0, 1, "textures/w/wall");
    mwIqm verts1000 = MW_IqmModel(1, 1000, 0, 0, 0, "textures/w/wall");
    mwIqm noWeights = MW_IqmModel(1, 8, 2, 0, 2, "textures/w/wall");
    noWeights.arrays.pop_back();
    mwIqm poses = MW_IqmModel(1, 8, 3, 2, 2, "textures/w/wall");
    poses.poses.pop_back();
    poses.frameData.resize(2 * 2 * 2);
    mwIqm noNormal = MW_IqmStatic(8, "textures/w/wall");
    noNormal.arrays.pop_back();
    mwIqm tris2000 = MW_IqmStatic(8, "textures/w/wall");
    tris2000.triangles.assign(2000, {0, 1, 2});
    tris2000.meshes[0].numTriangles = 2000;

    struct {
        const char *what;
        std::string file;
        const char *message;  // null: no R_LoadIQM message
    } cases[] = {
        {"123 bytes", good.substr(0, 123), nullptr},
        {"a wrong magic", "INTERQUAKEMODEX" + good.substr(15), nullptr},
        {"a header size above 16 MiB", big, nullptr},
        {"a header size above the file's", good.substr(0, good.size() - 1), nullptr},
        {"version 1", [&] { std::string f = good; PK3_Put(f, MW_IQM_VERSION, 1, 4); return f; }(),
         "R_LoadIQM: models/bad4.iqm is a unsupported IQM version (1), only version 2 is supported.\n"},
        {"129 joints", MW_Iqm(joints129), "R_LoadIQM: models/bad5.iqm has more than 128 joints (129).\n"},
        {"1000 vertexes", MW_Iqm(verts1000), "R_LoadIQM: models/bad6.iqm has more than 999 verts on mesh0 (1000).\n"},
        {"joints without blend weights", MW_Iqm(noWeights),
         "R_LoadIQM: models/bad7.iqm is missing IQM_BLENDINDEXES and/or IQM_BLENDWEIGHTS array.\n"},
        {"2 poses for 3 joints", MW_Iqm(poses),
         "R_LoadIQM: models/bad8.iqm has 2 poses and 3 joints, must have the same number or 0 poses\n"},
        {"no normals", MW_Iqm(noNormal),
         "R_LoadIQM: models/bad9.iqm is missing IQM_POSITION, IQM_NORMAL, and/or IQM_TEXCOORD array.\n"},
        {"2000 triangles", MW_Iqm(tris2000),
         "R_LoadIQM: models/bad10.iqm has more than 1999 triangles on body (2000).\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string name = "models/bad" + std::to_string(n++) + ".iqm";
        Write(name, c.file);
        std::string out;
        EXPECT_EQ(Model(name.c_str(), &out), 0) << c.what;
        EXPECT_EQ(Record(tr.numModels - 1).type, MODTYPE_BAD) << c.what;
        EXPECT_NE(out.find(kRefused + name + "\n"), std::string::npos) << c.what << ": " << out;
        if (c.message)
            EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
        else
            EXPECT_EQ(out.find("R_LoadIQM"), std::string::npos) << c.what << ": " << out;
    }

    // the limits themselves pass; without joints the blend arrays are ignored
    noWeights.joints.clear();
    mwIqm joints128 = MW_IqmModel(1, 8, 128, 0, 1, "textures/w/wall");
    for (const mwIqm &m : {MW_IqmModel(1, 999, 0, 0, 0, "textures/w/wall"), noWeights, joints128}) {
        Write("models/ok.iqm", MW_Iqm(m));
        Start();
        std::string out;
        const qhandle_t h = Model("models/ok.iqm", &out);
        ASSERT_GT(h, 0) << out;
        EXPECT_EQ(Record(h).type, MODTYPE_IQM);
        EXPECT_EQ(Data(h).influences == nullptr, m.joints.empty());
    }
}

// A model of meshes only: bounds from its positions, frame 0 drawn with a
// developer message at every scene.
TEST_F(GL1IqmTest, StaticModel) {
    const mwIqm m = MW_IqmStatic(12, "textures/w/wall");
    Write("models/static.iqm", MW_Iqm(m));
    const qhandle_t h = Model("models/static.iqm");
    ASSERT_GT(h, 0);
    const iqmModelData_t &d = Data(h);
    EXPECT_EQ(d.num_frames, 0);
    EXPECT_EQ(d.num_surfaces, 1);
    EXPECT_EQ(d.poseMats, nullptr);
    EXPECT_EQ(d.colors, nullptr);
    EXPECT_STREQ(d.surfaces[0].name, "body");
    EXPECT_FALSE(d.surfaces[0].shader->isDefault);

    std::vector<float> pos(m.arrays[0].data.size() / 4);
    memcpy(pos.data(), m.arrays[0].data.data(), m.arrays[0].data.size());
    vec3_t mins, maxs, want[2] = {{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    for (size_t v = 0; v < pos.size() / 3; v++)
        for (int i = 0; i < 3; i++) {
            want[0][i] = std::min(want[0][i], pos[3 * v + i]);
            want[1][i] = std::max(want[1][i], pos[3 * v + i]);
        }
    rx->ModelBounds(h, mins, maxs);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(mins[i], want[0][i]) << i;
        EXPECT_EQ(maxs[i], want[1][i]) << i;
    }

    Cvar_Set("developer", "1");
    refEntity_t ent = Entity(h);
    ent.frame = 0;
    for (int pass = 0; pass < 2; pass++) {
        const std::string out = Render({ent});
        EXPECT_NE(out.find("R_AddIQMSurfaces: no such frame 0 to 0 for 'models/static.iqm'\n"), std::string::npos)
            << out;
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(*added[0].surface, SURFTYPE_IQM);
        EXPECT_EQ(SceneEntity().e.frame, 0);
    }
    // render flag 0x200 without frames: no remainder by 0, frame 0 drawn
    ent.frame = 5, ent.oldframe = -3, ent.renderfx = RF_WRAP_FRAMES;
    Render({ent});
    EXPECT_EQ(SceneEntity().e.frame, 0);
    EXPECT_EQ(Skin(&d.surfaces[0], 0, 0, 0), pos);
}

// Influences: one per distinct weighting of a surface's vertexes.
TEST_F(GL1IqmTest, InfluencesPerSurface) {
    struct {
        int weights;
        bool distinct;
        int joints;
        int want;  // per surface
    } cases[] = {
        {1, false, 1, 1},    // every vertex on joint 0
        {2, false, 4, 4},    // joints (v, v + 1) of 4: four weightings
        {4, true, 4, 16},    // a first weight of its own for each of the 16 vertexes
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string name = "models/inf" + std::to_string(n++) + ".iqm";
        Write(name, MW_Iqm(MW_IqmModel(2, 16, c.joints, 1, c.weights, "textures/w/wall", c.distinct)));
        const qhandle_t h = Model(name.c_str());
        ASSERT_GT(h, 0) << name;
        const iqmModelData_t &d = Data(h);
        ASSERT_EQ(d.num_surfaces, 2);
        EXPECT_EQ(d.surfaces[0].first_influence, 0);
        EXPECT_EQ(d.surfaces[0].num_influences, c.want) << name;
        // the second mesh's equal weightings are its own
        EXPECT_EQ(d.surfaces[1].first_influence, c.want) << name;
        EXPECT_EQ(d.surfaces[1].num_influences, c.want) << name;
        EXPECT_EQ(d.blendWeightsType, IQM_UBYTE);
        for (int v = 0; v < d.num_vertexes; v++) {
            const iqmSurface_t &s = d.surfaces[v / 16];
            EXPECT_GE(d.influences[v], s.first_influence);
            EXPECT_LT(d.influences[v], s.first_influence + s.num_influences);
        }
    }
}

// A vertex half on a joint at rest and half on one turned 90 degrees about
// z above it: the blend of (1, 0, 1) and the turned (0, 1, 1). Blend indexes
// stored as 32-bit integers load as written.
TEST_F(GL1IqmTest, SkinningHalfAndHalf) {
    for (uint32_t format : {(uint32_t)IQM_UBYTE, (uint32_t)IQM_INT}) {
        const std::string name = "models/half" + std::to_string(format) + ".iqm";
        Write(name, MW_Iqm(MW_IqmHalfAndHalf(format)));
        const qhandle_t h = Model(name.c_str());
        ASSERT_GT(h, 0) << format;
        const iqmModelData_t &d = Data(h);
        EXPECT_EQ(d.surfaces[0].num_influences, 1);
        EXPECT_EQ(d.blendWeightsType, IQM_FLOAT);
        EXPECT_EQ(d.influenceBlendIndexes[1], 1) << format;

        std::vector<float> normals;
        const std::vector<float> turned = Skin(&d.surfaces[0], 1, 1, 0.7f, &normals);
        ASSERT_EQ(turned.size(), 9u);
        const float want[3] = {0.5f, 0.5f, 1}, wantNormal[3] = {0.5f, 0.5f, 0};
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(turned[i], want[i], 1e-4) << format << " " << i;
            EXPECT_NEAR(normals[i], wantNormal[i], 1e-4) << format << " " << i;
        }
        const std::vector<float> rest = Skin(&d.surfaces[0], 0, 0, 0);
        const float atRest[3] = {1, 0, 1};
        for (int i = 0; i < 3; i++) EXPECT_NEAR(rest[i], atRest[i], 1e-5) << i;
        // half way between the frames: the pose matrices blended
        const std::vector<float> between = Skin(&d.surfaces[0], 1, 0, 0.5f);
        EXPECT_NEAR(between[0], 0.75f, 1e-4);
        EXPECT_NEAR(between[1], 0.25f, 1e-4);
    }
}

// Tags from joints: the bind pose, posed frames with their clamping, and
// a name that matches nothing; through the export table.
TEST_F(GL1IqmTest, TagsAndBoundsThroughTheRegistry) {
    Write("models/tag.iqm", MW_Iqm(MW_IqmHalfAndHalf(IQM_UBYTE)));
    const qhandle_t h = Model("models/tag.iqm");
    ASSERT_GT(h, 0);
    tagOrientation_t tag;
    struct {
        int start, end;
        float frac;
        float axis0y;  // the arm's x axis turned by the frame
    } cases[] = {
        {0, 0, 0, 0}, {1, 1, 0, 1}, {0, 1, 1, 1}, {-1, 2, 1, 1}, {5, -7, 1, 0},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(rx->LerpTag(&tag, h, c.start, c.end, c.frac, "arm")) << c.start;
        EXPECT_NEAR(tag.origin[2], 1, 1e-5) << c.start;
        EXPECT_NEAR(tag.axis[0][1], c.axis0y, 1e-5) << c.start;
        EXPECT_NEAR(tag.axis[2][2], 1, 1e-5) << c.start;
    }
    tag.origin[0] = 5;
    EXPECT_FALSE(rx->LerpTag(&tag, h, 0, 1, 0.5f, "leg"));
    const tagOrientation_t identity{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_EQ(memcmp(&tag, &identity, sizeof(tag)), 0);

    vec3_t mins, maxs;
    rx->ModelBounds(h, mins, maxs);
    EXPECT_EQ(mins[0], -2);
    EXPECT_EQ(maxs[2], 4);

    // without poses the bind matrices
    mwIqm bind = MW_IqmHalfAndHalf(IQM_UBYTE);
    bind.poses.clear();
    bind.frameData.clear();
    Write("models/bind.iqm", MW_Iqm(bind));
    const qhandle_t hb = Model("models/bind.iqm");
    ASSERT_GT(hb, 0);
    ASSERT_TRUE(rx->LerpTag(&tag, hb, 1, 1, 0, "arm"));
    EXPECT_EQ(tag.origin[2], 1);
    EXPECT_EQ(tag.axis[0][0], 1);
}

// The loader table: "x.md3" with only "x.iqm", and a bare name.
TEST_F(GL1IqmTest, LoaderTableRow) {
    Cvar_Set("developer", "1");
    Write("models/x.iqm", MW_Iqm(MW_IqmStatic(8, "textures/w/wall")));
    std::string out;
    const qhandle_t h = Model("models/x.md3", &out);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Record(h).type, MODTYPE_IQM);
    EXPECT_NE(out.find("WARNING: models/x.md3 not present, using models/x.iqm instead\n"), std::string::npos) << out;

    Write("models/both.iqm", MW_Iqm(MW_IqmStatic(8, "textures/w/wall")));
    Write("models/both.md3", MW_Md3(MW_Md3Fan(2, {"textures/w/wall"})));
    EXPECT_EQ(Record(Model("models/both")).type, MODTYPE_IQM);
}

// An animated model in a scene: each mesh added with its shader or the
// entity's custom shader, culled by its frames' bounds, and drawn.
TEST_F(GL1IqmTest, SceneSurfaces) {
    Write("models/anim.iqm", MW_Iqm(MW_IqmModel(3, 12, 4, 3, 2, "textures/w/wall")));
    const qhandle_t h = Model("models/anim.iqm");
    ASSERT_GT(h, 0);
    refEntity_t ent = Entity(h);
    ent.frame = 2, ent.oldframe = 1, ent.backlerp = 0.25f;
    Render({ent});
    ASSERT_EQ(added.size(), 3u);
    const renderShader_t *own = Data(h).surfaces[0].shader;
    EXPECT_FALSE(own->isDefault);
    EXPECT_EQ(CountAdded((renderShader_t *)own), 3);

    ent.customShader = rx->RegisterShader("textures/w/a");
    Render({ent});
    EXPECT_EQ(CountAdded(R_GetShaderByHandle(ent.customShader)), 3);

    // behind the view: culled by the bounds
    ent.customShader = 0;
    VectorSet(ent.origin, -200, 0, 0);
    Render({ent});
    EXPECT_TRUE(added.empty());

    // wrapped frames; the surfaces through the back end's walk
    VectorSet(ent.origin, 100, 0, 0);
    ent.frame = 7, ent.oldframe = 5, ent.renderfx = RF_WRAP_FRAMES;
    Render({ent});
    EXPECT_EQ(SceneEntity().e.frame, 1);
    EXPECT_EQ(SceneEntity().e.oldframe, 2);
    thError_t e = TH_Catch([&] {
        backEnd.refdef = tr.refdef;
        backEnd.viewParms = tr.viewParms;
        RB_RenderDrawSurfList(tr.refdef.drawSurfs, tr.refdef.numDrawSurfs);
        backEnd.currentEntity = nullptr;
    });
    EXPECT_FALSE(e.raised) << e.text;
}

// The fog volume of an entity (the render map's fog over x 0 .. 256): the
// sphere around its frame's bounds, or around a 16-unit box (radius
// 8 sqrt 3) without bounds.
TEST_F(GL1IqmTest, FogFromTheFrameBounds) {
    ASSERT_FALSE(Load(GW_RenderMap().Build()).raised) << printed;
    Write("models/static.iqm", MW_Iqm(MW_IqmStatic(8, "textures/w/wall")));
    mwIqm noBounds = MW_IqmModel(1, 8, 2, 2, 1, "textures/w/wall");
    noBounds.bounds.clear();
    Write("models/nobounds.iqm", MW_Iqm(noBounds));
    const qhandle_t hs = Model("models/static.iqm"), hn = Model("models/nobounds.iqm");
    ASSERT_GT(hs, 0);
    ASSERT_GT(hn, 0);
    ASSERT_EQ(Data(hn).bounds, nullptr);
    renderView_t view = View(true);
    VectorSet(view.vieworg, -200, 0, 0);
    struct {
        qhandle_t h;
        float x;
        int fog;
    } cases[] = {
        // the ring's box is 32 x 32 x 6: a radius of sqrt 521 (22.83)
        {hs, 128, 1}, {hs, -128, 0}, {hs, -22.5f, 1}, {hs, -23, 0},
        {hn, -13, 1}, {hn, -14.5f, 0},
    };
    for (const auto &c : cases) {
        Render({Entity(c.h, c.x, 0, 0)}, view);
        int entityNum, fogNum = -1, dlight;
        renderShader_t *sh;
        for (const drawSurf_t &d : added)
            if (*d.surface == SURFTYPE_IQM) R_DecomposeSort(d.sort, &entityNum, &sh, &fogNum, &dlight);
        EXPECT_EQ(fogNum, c.fog) << c.h << " at " << c.x;
    }
}
