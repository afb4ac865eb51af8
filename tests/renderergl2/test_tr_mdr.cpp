// MDR models of the GLSL library registered, submitted and skinned in
// process on the recording GL: the loader's warnings and the refused faults
// of hostile files, the bones of one frame or two, compressed frames,
// vertexes without weights, the level of detail, stencil shadows, tags and
// bounds.
#include <algorithm>
#include <random>

#include "renderergl2/gl2_model_fixture.h"
#include "support/model_tags.h"
#include "support/pk3_writer.h"

namespace {

const char kRefused[] = "R_RegisterMDR: couldn't load mdr file ";

void Put(std::string &file, size_t at, int32_t v) { PK3_Put(file, at, (uint32_t)v, 4); }

// Reads the loaded model in place. The cast holds only for a handle that registered as an MDR, so
// callers assert the handle first.
const mdrHeader_t *Header(qhandle_t h) { return (const mdrHeader_t *)R_GetModelByHandle(h)->modelData; }
// Levels are chained by relative offsets: the first lies ofsLODs bytes after the header, and
// ofsEnd leads from the start of one level to the next. n isn't compared with the number of
// levels, so callers must pass one that exists.
const mdrLOD_t *Lod(qhandle_t h, int n) {
    const mdrLOD_t *lod = (const mdrLOD_t *)((const byte *)Header(h) + Header(h)->ofsLODs);
    for (int i = 0; i < n; i++) lod = (const mdrLOD_t *)((const byte *)lod + lod->ofsEnd);
    return lod;
}
// Gives the first surface of a level; ofsSurfaces counts from the level's start, not from the
// header.
const mdrSurface_t *MdrSurface(qhandle_t h, int lod = 0) {
    const mdrLOD_t *l = Lod(h, lod);
    return (const mdrSurface_t *)((const byte *)l + l->ofsSurfaces);
}

}  // namespace

// Adds two shortcuts to the model fixture: Load writes a file and registers it, and Skin runs the
// back end's skinning on the CPU and hands back the vertexes.
class GL2MdrTest : public GL2ModelTest {
   protected:
    qhandle_t Load(const std::string &name, const std::string &file, std::string *out = nullptr) {
        Write(name, file);
        return Model(name.c_str(), out);
    }
    // Skins the first surface of level 0 between two frames and returns three floats a vertex. A
    // backlerp of 0 means frame alone, 1 means oldframe alone. The index count is checked on the
    // way, so callers compare just positions and normals.
    std::vector<float> Skin(qhandle_t h, int frame, int oldframe, float backlerp, std::vector<float> *normals = nullptr) {
        const mdrSurface_t *surf = MdrSurface(h);
        std::vector<float> xyz = Tessellate(RB_MDRSurfaceAnim, surf, frame, oldframe, backlerp, normals);
        EXPECT_EQ(tessIndexes, 3 * surf->numTriangles);
        return xyz;
    }
};

TEST_F(GL2MdrTest, LoaderWarningsAndHostileFiles) {
    mwMdr verts1000 = MW_MdrModel(2, 1, 1, 1000, 1, "textures/w/wall");
    mwMdr tris2000 = MW_MdrModel(2, 1, 1, 8, 1, "textures/w/wall");
    tris2000.lods[0][0].triangles.assign(2000, {0, 1, 2});
    // Copied from the model with 2000 triangles and shortened by one, so the two files sit on
    // either side of the limit.
    mwMdr tris1999 = tris2000;
    tris1999.lods[0][0].triangles.resize(1999);
    mwMdr version = MW_MdrModel(2, 1, 1, 8, 1, "textures/w/wall");
    version.version = 3;
    const std::string one = MW_Mdr(MW_MdrModel(2, 1, 1, 8, 1, "textures/w/wall"));

    mwMdrLayout lay;
    // 30 bones, two frames, two levels and eight vertexes a surface: valid bones are 0 to 29 and
    // valid vertexes 0 to 7. The damage below goes just past such a bound or well beyond it. lay
    // records where the parts lie in the file.
    const std::string intact = MW_Mdr(MW_MdrModel(30, 2, 2, 8, 2, "textures/w/wall", 2), &lay);
    const int32_t size = (int32_t)intact.size();
    // Applies one change to a fresh copy of the intact file, so the cases don't affect one
    // another.
    auto damaged = [&](std::function<void(std::string &)> apply) {
        std::string f = intact;
        apply(f);
        return f;
    };
    const char *broken = "has broken structure.\n";
    struct {
        const char *what;
        std::string file;
        const char *message;  // null: loads
    } cases[] = {
        {"version 3", MW_Mdr(version), "R_LoadMDR: models/c0.mdr has wrong version (3 should be 2)\n"},
        {"a declared size past the file", [&] { std::string f = one; Put(f, 100, (int32_t)f.size() + 1); return f; }(),
         "R_LoadMDR: Header of models/c1.mdr is broken. Wrong filesize declared!\n"},
        {"no frames", [&] { std::string f = one; Put(f, 72, 0); return f; }(), "R_LoadMDR: models/c2.mdr has no frames\n"},
        {"999 vertexes", MW_Mdr(MW_MdrModel(2, 1, 1, 999, 1, "textures/w/wall")), nullptr},
        {"1000 vertexes", MW_Mdr(verts1000), "R_LoadMDR: models/c4.mdr has more than 999 verts on body (1000).\n"},
        {"1999 triangles", MW_Mdr(tris1999), nullptr},
        {"2000 triangles", MW_Mdr(tris2000), "R_LoadMDR: models/c6.mdr has more than 1999 triangles on body (2000).\n"},
        {"129 bones", MW_Mdr(MW_MdrModel(129, 1, 1, 8, 1, "textures/w/wall")), broken},
        {"128 bones", MW_Mdr(MW_MdrModel(128, 1, 1, 8, 1, "textures/w/wall")), nullptr},
        {"weight bone 40 of 30", damaged([&](std::string &f) { Put(f, lay.verts[0] + 24, 40); }), broken},
        {"a triangle vertex past the surface",
         damaged([&](std::string &f) {
             // The field at 152 holds the distance from the surface to its triangles, and 4 more
             // bytes lead to the second index of the first triangle. The value 8 is the first one
             // past vertexes 0 to 7.
             const size_t s = lay.surfaces[1];
             Put(f, s + (size_t)PK3_Get(f, s + 152, 4) + 4, 8);
         }),
         broken},
        {"a tag bone past the bones", damaged([&](std::string &f) { Put(f, lay.ofsTags + 36, 30); }), broken},
        {"LODs past the file", damaged([&](std::string &f) { Put(f, 88, size - 4); }), broken},
        {"the next LOD past the file", damaged([&](std::string &f) { Put(f, lay.lods[0] + 8, size); }), broken},
        {"surfaces past the file",
         damaged([&](std::string &f) { Put(f, lay.lods[1] + 4, (int32_t)(size - lay.lods[1]) - 8); }), broken},
    };
    int n = 0;
    for (const auto &c : cases) {
        // The number in the name is the position in the table, and several messages spell it out,
        // such as models/c4.mdr. A case put in the middle shifts the names after it, and those
        // messages must follow.
        const std::string name = "models/c" + std::to_string(n++) + ".mdr";
        std::string out;
        const qhandle_t h = Load(name, c.file, &out);
        if (!c.message) {
            EXPECT_GT(h, 0) << c.what << out;
            EXPECT_EQ(Record(h).type, MODTYPE_MDR) << c.what;
            continue;
        }
        EXPECT_EQ(h, 0) << c.what;
        // A refused model gives handle 0 but still uses up a slot in the table; the newest record
        // is left as MODTYPE_BAD.
        EXPECT_EQ(Record(tr.numModels - 1).type, MODTYPE_BAD) << c.what;
        EXPECT_NE(out.find(kRefused + name + "\n"), std::string::npos) << c.what << ": " << out;
        // Compares pointers, not text: the entries that share broken get their message put
        // together from the name here, while the others already contain it.
        if (c.message == broken)
            EXPECT_NE(out.find("R_LoadMDR: " + name + " " + broken), std::string::npos) << c.what << ": " << out;
        else
            EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    }
    EXPECT_GT(Load("models/intact.mdr", intact), 0);
}

TEST_F(GL2MdrTest, BonesOfOneFrameOrTwo) {
    // Four bones, three frames, one level, 16 vertexes and three weights a vertex.
    mwMdr plain = MW_MdrModel(4, 3, 1, 16, 3, "textures/w/wall", 2);
    // vertex 1 without weights
    plain.lods[0][0].verts[1].weights.clear();
    // Copied after the weights were cleared, so both files describe the same model and differ only
    // in how the frames are stored.
    mwMdr packed = plain;
    packed.compressed = true;
    const qhandle_t hp = Load("models/plain.mdr", MW_Mdr(plain)), hc = Load("models/packed.mdr", MW_Mdr(packed));
    ASSERT_GT(hp, 0);
    ASSERT_GT(hc, 0);

    // compressed frames expand through MC_UnCompress when loaded
    const mdrFrame_t *frame = (const mdrFrame_t *)((const byte *)Header(hc) + Header(hc)->ofsFrames);
    // The bone is compressed as the writer does it and expanded again with the loader's function.
    // Both sides go through the same arithmetic, so the matrices must match byte for byte.
    const std::array<uint16_t, 12> comp = MW_CompressBone(packed.frames[0].bones[2]);
    float expanded[3][4];
    MC_UnCompress(expanded, (const unsigned char *)comp.data());
    const mdrBone_t *bones = frame->bones;  // through a pointer: the record declares one
    EXPECT_EQ(memcmp(expanded, bones[2].matrix, sizeof(expanded)), 0);
    const std::vector<float> a = Skin(hp, 2, 1, 0.5f), b = Skin(hc, 2, 1, 0.5f);
    ASSERT_EQ(a.size(), 16u * 3);
    // Compression loses some precision, so the two models agree within a tolerance instead of
    // exactly.
    for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], 1e-4) << i;

    // the same frame twice: that frame's bones whatever the backlerp
    std::vector<float> normals, frame1Normals;
    // With frame 1 given twice, a backlerp of 0.9 must have no effect. The reference blends frames
    // 1 and 2 at backlerp 0, which is frame 1 alone, and the results must be exactly equal.
    const std::vector<float> same = Skin(hp, 1, 1, 0.9f, &normals), frame1 = Skin(hp, 1, 2, 0, &frame1Normals);
    EXPECT_EQ(same, frame1);
    EXPECT_EQ(normals, frame1Normals);
    // Shows that frames 1 and 2 really differ; if they were alike, the equality above would hold
    // for any blend.
    EXPECT_NE(Skin(hp, 1, 2, 0.5f), frame1);
    // vertex 0 by hand: weights of 1/3 on bones 0 .. 2 of frame 1
    const mwMdrVertex &v0 = plain.lods[0][0].verts[0];
    for (int r = 0; r < 3; r++) {
        float want = 0;
        for (const mwWeight &w : v0.weights) {
            const mwBone &bone = plain.frames[1].bones[w.bone];
            // A weight's offset is given in its bone's space: row r of the matrix turns it,
            // m[r][3] adds the bone's translation, and the results are summed by weight. The three
            // shares of 1/3 add up to one full position.
            want += w.weight * (bone.m[r][0] * w.offset[0] + bone.m[r][1] * w.offset[1] + bone.m[r][2] * w.offset[2] + bone.m[r][3]);
        }
        EXPECT_NEAR(same[r], want, 1e-4) << r;
    }
    // a vertex without weights: the model's origin, a zero normal
    for (int k = 0; k < 3; k++) {
        // Vertex 1 occupies floats 3 to 5 of the flat arrays.
        EXPECT_EQ(same[3 + k], 0) << k;
        EXPECT_EQ(normals[3 + k], 0) << k;
    }
}

TEST_F(GL2MdrTest, LevelsOfDetailShadowsTagsAndBounds) {
    const qhandle_t h = Load("models/lods.mdr", MW_Mdr(MW_MdrModel(4, 3, 3, 8, 2, "textures/w/wall", 2)));
    ASSERT_GT(h, 0);
    EXPECT_EQ(Record(h).numLods, 3);
    Render({GM2_Entity(h)});
    ASSERT_EQ(added.size(), 1u);
    // The pointer itself is compared, which proves the level: the surface added must be the one
    // that lies in level 0 of the loaded data.
    EXPECT_EQ((const void *)added[0].surface, (const void *)MdrSurface(h, 0));
    EXPECT_EQ(*added[0].surface, SURFTYPE_MDR);
    // a bias past the levels: the last one
    Set("r_lodbias", "5");
    Render({GM2_Entity(h)});
    ASSERT_EQ(added.size(), 1u);
    // The model has levels 0 to 2, so a bias of 5 is held at 2 instead of walking past the last
    // level.
    EXPECT_EQ((const void *)added[0].surface, (const void *)MdrSurface(h, 2));
    Set("r_lodbias", "0");

    // frames out of range: a developer message, drawn at frame 0
    Set("developer", "1");
    refEntity_t ent = GM2_Entity(h);
    // Three frames are numbered 0 to 2, which makes 3 the first invalid one.
    ent.frame = 3;
    const std::string out = Render({ent});
    EXPECT_NE(out.find("R_MDRAddAnimSurfaces: no such frame 0 to 3 for 'models/lods.mdr'\n"), std::string::npos) << out;
    EXPECT_EQ(added.size(), 1u);
    // At x = -200 the entity is behind the viewer and is culled as a whole.
    Render({GM2_Entity(h, -200)});
    EXPECT_TRUE(added.empty());

    // cg_shadows 2: a stencil shadow for an opaque surface, except with no
    // shadow (0x40) or the depth hack (0x8)
    Set("cg_shadows", "2");
    // Without flags the list holds the surface and its shadow, 2 entries. With either flag the
    // surface alone remains.
    for (int renderfx : {0, RF_NOSHADOW, RF_DEPTHHACK}) {
        ent = GM2_Entity(h);
        ent.renderfx = renderfx;
        Render({ent});
        const std::vector<renderShader_t *> shaders = AddedShaders();
        const bool shadow = std::find(shaders.begin(), shaders.end(), tr.shadowShader) != shaders.end();
        EXPECT_EQ(shadow, renderfx == 0) << renderfx;
        EXPECT_EQ(added.size(), renderfx == 0 ? 2u : 1u) << renderfx;
    }
    EXPECT_STREQ(tr.shadowShader->name, "<stencil shadow>");
    Set("cg_shadows", "1");

    // a custom skin without the surface: the default shader
    Write("models/other.skin", "legs,textures/w/wall\n");
    ent = GM2_Entity(h);
    ent.customSkin = rx->RegisterSkin("models/other.skin");
    Render({ent});
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(AddedShaders()[0], tr.defaultShader);

    // the tag on bone 1: that bone's translation (f, 1, f / 2) at frame f
    tagOrientation_t tag;
    // Frame 2 puts into (f, 1, f / 2) gives (2, 1, 1). Halfway between frames 0 and 2 below, x is
    // 0.5 * 0 + 0.5 * 2 = 1.
    ASSERT_TRUE(rx->LerpTag(&tag, h, 2, 2, 0, "tag_1"));
    EXPECT_NEAR(tag.origin[0], 2, 1e-6);
    EXPECT_NEAR(tag.origin[1], 1, 1e-6);
    EXPECT_NEAR(tag.origin[2], 1, 1e-6);
    ASSERT_TRUE(rx->LerpTag(&tag, h, 0, 2, 0.5f, "tag_1"));
    EXPECT_NEAR(tag.origin[0], 1, 1e-5);
    EXPECT_FALSE(rx->LerpTag(&tag, h, 0, 2, 0.5f, "tag_9"));
    vec3_t mins, maxs;
    rx->ModelBounds(h, mins, maxs);
    EXPECT_EQ(mins[0], -32);
    EXPECT_EQ(maxs[2], 32);
}

// The stencil shadow is not added for an entity in a fog volume.
TEST_F(GL2MdrTest, NoStencilShadowInFog) {
    // The qualified name is needed: Load of GL2MdrTest hides the one that loads a world. The world
    // has to be there before the scene is drawn, since the fog volume belongs to it.
    ASSERT_FALSE(GL2WorldTest::Load(GW_RenderMap().Build()).raised) << printed;
    const qhandle_t h = Load("models/fog.mdr", MW_Mdr(MW_MdrModel(2, 1, 1, 8, 1, "textures/w/wall")));
    ASSERT_GT(h, 0);
    Set("cg_shadows", "2");
    renderView_t view = GM2_View();
    // With no flags set, RDF_NOWORLDMODEL is clear too, so the view is of the loaded world and the
    // entity's fog volume is looked up.
    view.rdflags = 0;
    VectorSet(view.vieworg, -200, 0, 0);
    for (float x : {-100.0f, 128.0f}) {  // room 0, room 1 under the fog
        refEntity_t ent = GM2_Entity(h, x, 0, 0);
        Render({ent}, view);
        const std::vector<renderShader_t *> shaders = AddedShaders();
        const bool shadow = std::find(shaders.begin(), shaders.end(), tr.shadowShader) != shaders.end();
        // The entity at -100 must have its shadow. This shows that stencil shadows are on, so the
        // missing one at 128 comes from the fog.
        EXPECT_EQ(shadow, x < 0) << x;
    }
    Set("cg_shadows", "1");
}

// Random bytes changed in writer models, plain and compressed: each refuses,
// or loads and its scene draws at two frames and its tags answer.
TEST_F(GL2MdrTest, MutatedMdrFiles) {
    std::mt19937 rng(143);
    mwMdr packed = MW_MdrModel(3, 2, 1, 8, 2, "textures/w/wall");
    packed.compressed = true;
    // Even rounds use the plain model with two levels, odd ones the compressed model with one.
    const std::string seeds[] = {MW_Mdr(MW_MdrModel(4, 3, 2, 12, 3, "textures/w/wall", 2)), MW_Mdr(packed)};
    int loaded = 0;
    for (int round = 0; round < 150; round++) {
        std::string file = seeds[round % 2];
        const int changes = 1 + (int)(rng() % 6);
        // Positions start at 8, so the first eight bytes keep their values and a file that isn't
        // cut still gets as far as the MDR loader.
        for (int i = 0; i < changes; i++) file[8 + rng() % (file.size() - 8)] = (char)rng();  // the identifier stays
        // About one file in six is cut to a random length, which may be 0 and so can take the
        // identifier away as well.
        if (rng() % 6 == 0) file.resize(rng() % file.size());
        const qhandle_t h = Load("models/m" + std::to_string(round) + ".mdr", file);
        if (!h) continue;
        loaded++;
        refEntity_t ent = GM2_Entity(h);
        // oldframe stays at 0, so a backlerp of 0.5 makes the bones of two frames blend.
        ent.frame = 1, ent.backlerp = 0.5f;
        Draw({ent, GM2_Entity(h, 5000)});
        MT_SkeletalTags(h);
    }
    // If the loader refused everything, the loop would pass without drawing once; at least one
    // changed file has to load.
    EXPECT_GT(loaded, 0);
}
