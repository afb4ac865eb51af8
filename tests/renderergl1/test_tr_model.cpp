// Models registered and drawn through the library in process: MD3 levels
// of detail, the loader table's fallback, limits and names, tags and
// bounds, "modellist", MDR bones and skinning, the level-of-detail choice,
// frames, shadows and the shader of each surface.
#include <cmath>

// the renderer's own GL declarations come before the fixture's SDL ones
#include "renderergl1/model_fixture.h"
#include "renderergl1/gl1_fixture.h"

namespace {

// a model of the given frames with one surface per shader name
std::string Fan(int frames = 10, const std::vector<std::string> &shaders = {"textures/w/wall"}, int verts = 4) {
    // MW_Md3Fan describes the model and MW_Md3 turns it into file bytes. With the defaults a fan
    // has ten frames and one surface of four vertexes.
    return MW_Md3(MW_Md3Fan(frames, shaders, verts));
}

}  // namespace

// A coarser level lives in its own file, named with _1 or _2 before the extension. The numLods
// field counts the levels that loaded, while md3[] is indexed by level, so the two can disagree
// when a level is absent.
TEST_F(GL1ModelTest, LevelsOfDetailFromSeparateFiles) {
    Write("models/a.md3", Fan());
    Write("models/a_1.md3", Fan());
    const renderModel_t &a = Record(Model("models/a.md3"));
    EXPECT_EQ(a.type, MODTYPE_MESH);
    EXPECT_EQ(a.numLods, 2);
    EXPECT_NE(a.md3[0], a.md3[1]);
    EXPECT_EQ(a.md3[2], nullptr);

    // Level 1 is left out here. Two files load, so numLods is 2 although slot 2 is the last one
    // filled, and slot 1 must not stay null because drawing can pick it.
    Write("models/b.md3", Fan());
    Write("models/b_2.md3", Fan());
    const renderModel_t &b = Record(Model("models/b.md3"));
    EXPECT_EQ(b.numLods, 2);
    ASSERT_NE(b.md3[2], nullptr);
    EXPECT_EQ(b.md3[1], b.md3[2]);  // level 1 draws level 2's data
    EXPECT_NE(b.md3[0], b.md3[2]);

    // The number in brackets is the level count of the model. The total is the sum of both
    // dataSize fields, so registering a further model with data in this test would change the
    // expected line.
    const std::string list = TH_Printed([] { Cmd_ExecuteString("modellist"); });
    EXPECT_NE(list.find(" : (2) models/a.md3\n"), std::string::npos) << list;
    EXPECT_NE(list.find(" : (2) models/b.md3\n"), std::string::npos) << list;
    char total[64];
    snprintf(total, sizeof(total), "%8i : Total models\n", a.dataSize + b.dataSize);
    EXPECT_NE(list.find(total), std::string::npos) << list;
}

// Which loader a name reaches, and the developer warning of a fallback.
TEST_F(GL1ModelTest, LoaderFallbackByExtension) {
    // The fallback warning is a developer print, so without this cvar the first case would find no
    // text.
    Cvar_Set("developer", "1");
    Write("models/m.mdr", MW_Mdr(MW_MdrModel(2, 2, 1, 8, 2, "textures/w/wall")));
    Write("models/both.mdr", MW_Mdr(MW_MdrModel(2, 2, 1, 8, 2, "textures/w/wall")));
    Write("models/both.md3", Fan());
    Write("models/up.MD3", Fan());
    Write("models/v.obj.md3", Fan());
    // A name with a known extension tries that loader first and then the others. A name without
    // one, or with an unknown one, gets the loaders' extensions appended whole, so models/v.obj
    // finds models/v.obj.md3. No warning is due there, since no particular format was asked for.
    struct {
        const char *name;
        int type;
        const char *warning;  // null: none
    } cases[] = {
        {"models/m.md3", MODTYPE_MDR, "WARNING: models/m.md3 not present, using models/m.mdr instead\n"},
        {"models/both", MODTYPE_MDR, nullptr},  // .mdr before .md3
        {"models/up.MD3", MODTYPE_MESH, nullptr},
        {"models/v.obj", MODTYPE_MESH, nullptr},
        {"models/none.md3", MODTYPE_BAD, nullptr},
    };
    for (const auto &c : cases) {
        std::string out;
        const qhandle_t h = Model(c.name, &out);
        EXPECT_EQ(Record(h).type, c.type) << c.name << out;
        // The record keeps the name that was asked for, not that of the file found: models/m.md3
        // stays the name of a model read from m.mdr. A failed name gives handle 0, whose record
        // belongs to no requested name, so it is left out.
        if (c.type != MODTYPE_BAD) {
            EXPECT_STREQ(Record(h).name, c.name);
        }
        if (c.warning) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("not present"), std::string::npos) << c.name << out;
        }
    }
}

// The vertex limit is tested on both sides: 999 loads, while 1000 gives handle 0 and a message
// with the surface name and the count.
TEST_F(GL1ModelTest, LimitsNamesAndFailedNames) {
    Write("models/v999.md3", Fan(1, {"textures/w/wall"}, 999));
    EXPECT_GT(Model("models/v999.md3"), 0);
    Write("models/v1000.md3", Fan(1, {"textures/w/wall"}, 1000));
    std::string out;
    EXPECT_EQ(Model("models/v1000.md3", &out), 0);
    EXPECT_NE(out.find("R_LoadMD3: models/v1000.md3 has more than 999 verts on s0 (1000).\n"), std::string::npos)
        << out;

    // Surface names are lowercased and lose a two-character ending such as _2, so HEAD_2 becomes
    // head. The name _a is nothing but such an ending and stays whole. The empty name checks that
    // looking for the ending copes with a string shorter than it.
    mwMd3 named = MW_Md3Fan(1, {"textures/w/wall", "textures/w/wall", "textures/w/wall"});
    named.surfaces[0].name = "HEAD_2", named.surfaces[1].name = "_a", named.surfaces[2].name = "";
    Write("models/named.md3", MW_Md3(named));
    const renderModel_t &m = Record(Model("models/named.md3"));
    ASSERT_EQ(m.type, MODTYPE_MESH);
    // Offsets are in bytes: ofsSurfaces counts from the start of the model header, endOffset from
    // the start of its own surface. Hence the casts to byte pointers before adding.
    const md3Surface_t *s = (const md3Surface_t *)((const byte *)m.md3[0] + m.md3[0]->ofsSurfaces);
    EXPECT_STREQ(s->name, "head");
    s = (const md3Surface_t *)((const byte *)s + s->endOffset);
    EXPECT_STREQ(s->name, "_a");

    // a failed name is not read again until the next registration
    EXPECT_EQ(Model("models/late.md3"), 0);
    // The file now exists, yet the name still gives 0 because the failure is remembered. Start
    // begins a new registration, after which the same name loads.
    Write("models/late.md3", Fan());
    EXPECT_EQ(Model("models/late.md3"), 0);
    Start();
    EXPECT_GT(Model("models/late.md3"), 0);
}

// In this model the tag of frame f sits at x = f and y = 2f with unrotated axes, so the
// interpolated origin shows which frames were read and how they were weighted.
TEST_F(GL1ModelTest, TagsAndBounds) {
    Write("models/t.md3", Fan(10));
    const qhandle_t h = Model("models/t.md3");
    ASSERT_GT(h, 0);
    tagOrientation_t tag;
    struct {
        int start, end;
        float frac;
        float x;
    } cases[] = {
        {1000, 1000, 0, 9},   // past the end: the last frame
        {-1, -1, 0, 0},       // negative frames read the first
        {-5, 2, 0.5f, 1},     // frame 0 and frame 2 half way
        {2, 4, 0.25f, 2.5f},
    };
    // Frame numbers are clamped before blending. For -5 to 2 at 0.5 the frames are 0 and 2, giving
    // 0 * 0.5 + 2 * 0.5 = 1; for 2 to 4 at 0.25 the result is 2 * 0.75 + 4 * 0.25 = 2.5.
    for (const auto &c : cases) {
        ASSERT_TRUE(R_LerpTag(&tag, h, c.start, c.end, c.frac, "tag_a")) << c.start;
        EXPECT_FLOAT_EQ(tag.origin[0], c.x) << c.start;
        EXPECT_FLOAT_EQ(tag.origin[1], 2 * c.x) << c.start;
        EXPECT_FLOAT_EQ(tag.axis[1][1], 1) << c.start;
    }
    // A stale 5 is planted so that the zero below proves a write. A missing tag returns false but
    // still fills the result with a zero origin and identity axes.
    tag.origin[0] = 5;
    EXPECT_FALSE(R_LerpTag(&tag, h, 0, 1, 0.5f, "tag_missing"));
    EXPECT_EQ(tag.origin[0], 0);
    EXPECT_EQ(tag.axis[0][0], 1);
    EXPECT_EQ(tag.axis[0][1], 0);

    vec3_t mins, maxs;
    R_ModelBounds(h, mins, maxs);
    EXPECT_EQ(mins[0], -16);
    EXPECT_EQ(maxs[2], 1);
    // The handles are the reserved 0, the first one past the end, and a negative one. The bounds
    // are preset to ones so that untouched output would show, and since lengths are not negative,
    // the sum is 0 only if both vectors are zero.
    for (qhandle_t bad : {0, tr.numModels, -3}) {
        VectorSet(mins, 1, 1, 1), VectorSet(maxs, 1, 1, 1);
        R_ModelBounds(bad, mins, maxs);
        EXPECT_EQ(VectorLength(mins) + VectorLength(maxs), 0) << bad;
    }
}

// A packed bone is twelve 16-bit numbers biased by 32768. The first three are the translation in
// steps of 1/64, so 32832 gives 64 / 64 = 1 and 32704 gives -1. The other nine are the rotation
// scaled by 1/32766.
TEST_F(GL1ModelTest, CompressedBonesDecode) {
    unsigned char comp[24];
    uint16_t v[12] = {32832, 32768, 32704, 65534, 32768, 32768, 32768, 2, 32768, 32768, 32768, 49151};
    memcpy(comp, v, sizeof(comp));
    float m[3][4];
    MC_UnCompress(m, comp);
    EXPECT_EQ(m[0][3], 1.0f);
    EXPECT_EQ(m[1][3], 0.0f);
    EXPECT_EQ(m[2][3], -1.0f);
    // The expected values use the same float product as the decoder, because the comparison is
    // exact and 32766 * s need not round to 1. The diagonal holds 65534, 2 and 49151, which less
    // the bias are 32766, -32766 and 16383.
    const float s = (float)(1.0 / 32766.0);
    EXPECT_EQ(m[0][0], 32766 * s);
    EXPECT_EQ(m[1][1], -32766 * s);
    EXPECT_EQ(m[2][2], 16383 * s);
    EXPECT_EQ(m[0][1], 0.0f);
}

// The MDR skinning: a compressed model gives its plain twin's positions,
// and a frame equal to its old frame ignores the backlerp.
TEST_F(GL1ModelTest, MdrSkinning) {
    mwMdr plain = MW_MdrModel(4, 3, 1, 16, 3, "textures/w/wall", 2);
    // The copy is taken before the flag is set, so the two models differ in the storage of their
    // bones and in nothing else.
    mwMdr packed = plain;
    packed.compressed = true;
    Write("models/plain.mdr", MW_Mdr(plain));
    Write("models/packed.mdr", MW_Mdr(packed));
    const qhandle_t hp = Model("models/plain.mdr"), hc = Model("models/packed.mdr");
    ASSERT_GT(hp, 0);
    ASSERT_GT(hc, 0);

    // Skins the first surface of the first level. The level offset counts from the header and the
    // surface offset from the level, so each step adds to a different base.
    auto skin = [&](qhandle_t h, int frame, int oldframe, float backlerp) {
        const mdrHeader_t *mdr = (const mdrHeader_t *)Record(h).modelData;
        const mdrLOD_t *lod = (const mdrLOD_t *)((const byte *)mdr + mdr->ofsLODs);
        const mdrSurface_t *surf = (const mdrSurface_t *)((const byte *)lod + lod->ofsSurfaces);
        const std::vector<float> xyz = Tessellate(RB_MDRSurfaceAnim, surf, frame, oldframe, backlerp);
        EXPECT_EQ(tessIndexes, 3 * surf->numTriangles);
        return xyz;
    };
    const std::vector<float> a = skin(hp, 2, 1, 0.5f), b = skin(hc, 2, 1, 0.5f);
    ASSERT_EQ(a.size(), 16u * 3);
    ASSERT_EQ(a.size(), b.size());
    // Rotations lose precision in 16 bits, hence the tolerance. The translations are whole or half
    // units and fit the 1/64 steps exactly.
    for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], 1e-4) << i;

    // vertex 0: three weights of 1/3 on bones 0..2 of frame f (translation (f, b, f / 2))
    const std::vector<float> same = skin(hp, 1, 1, 0.9f), frame1 = skin(hp, 1, 2, 0);
    // Exact equality is meant: with frame 1 as its own old frame, the backlerp of 0.9 must be
    // dropped, since blending a frame with itself could still round differently from reading it
    // once.
    EXPECT_EQ(same, frame1);
    // The counterpart: with a different old frame the backlerp does move the vertexes, so the
    // equality above is not due to a backlerp that is ignored everywhere.
    const std::vector<float> blended = skin(hp, 1, 2, 0.5f);
    EXPECT_NE(blended, frame1);

    // the tag on bone 1: the translation of that bone in the frame
    tagOrientation_t tag;
    // For frame 2 and bone 1 the translation (f, b, f / 2) is (2, 1, 1), read here from the packed
    // model.
    ASSERT_TRUE(R_LerpTag(&tag, hc, 2, 2, 0, "tag_1"));
    EXPECT_NEAR(tag.origin[0], 2, 1e-6);
    EXPECT_NEAR(tag.origin[1], 1, 1e-6);
    EXPECT_NEAR(tag.origin[2], 1, 1e-6);
    vec3_t mins, maxs;
    R_ModelBounds(hc, mins, maxs);
    EXPECT_EQ(maxs[0], 32);
}

TEST_F(GL1ModelTest, LevelOfDetailChoice) {
    Write("models/one.md3", Fan());
    Write("models/three.md3", Fan());
    Write("models/three_1.md3", Fan());
    Write("models/three_2.md3", Fan());
    const qhandle_t one = Model("models/one.md3"), three = Model("models/three.md3");
    ASSERT_EQ(Record(three).numLods, 3);
    // R_ComputeLOD is called directly below and projects the model's radius with the current view,
    // so a view has to be set up first, even with an empty scene.
    Render({});  // a view's projection
    trRefEntity_t ent{};
    ent.e = Entity(one);
    // A model with a single level stays at level 0 whatever the bias, as there is no coarser level
    // to go to.
    Cvar_Set("r_lodbias", "2");
    tr.currentModel = R_GetModelByHandle(one);
    EXPECT_EQ(R_ComputeLOD(&ent), 0);
    Cvar_Set("r_lodbias", "0");

    // R_ComputeLOD takes the model from tr.currentModel and not from the entity's handle, so the
    // test must switch it by hand.
    tr.currentModel = R_GetModelByHandle(three);
    ent.e.origin[0] = -100;  // behind the eye: projected radius 0
    EXPECT_EQ(R_ComputeLOD(&ent), 0);
    ent.e.origin[0] = 100000;  // far away: the coarsest
    EXPECT_EQ(R_ComputeLOD(&ent), 2);
    // The entity is still far away, where the choice is level 2. A bias of -5 would make that -3,
    // which is clamped to the finest level.
    Cvar_Set("r_lodbias", "-5");
    EXPECT_EQ(R_ComputeLOD(&ent), 0);
    Cvar_Set("r_lodbias", "0");
}

TEST_F(GL1ModelTest, FramesWrapAndReset) {
    Cvar_Set("developer", "1");
    Write("models/f.md3", Fan(10));
    const qhandle_t h = Model("models/f.md3");
    refEntity_t ent = Entity(h);
    // With wrapping, frame numbers are taken modulo the ten frames: 12 becomes 2 and 3 stays 3.
    ent.renderfx = RF_WRAP_FRAMES;
    ent.frame = 12, ent.oldframe = 3;
    std::string out = Render({ent});
    EXPECT_EQ(SceneEntity().e.frame, 2);
    EXPECT_EQ(SceneEntity().e.oldframe, 3);
    EXPECT_EQ(out.find("no such frame"), std::string::npos);

    // Wrapping is still on, but the remainder of -1 is -1 in C++, so it does not bring a negative
    // frame into range. The warning names the old frame first, and both frames are reset to 0, not
    // just the bad one.
    ent.frame = -1;
    out = Render({ent});
    EXPECT_NE(out.find("R_AddMD3Surfaces: no such frame 3 to -1 for 'models/f.md3'\n"), std::string::npos) << out;
    EXPECT_EQ(SceneEntity().e.frame, 0);
    EXPECT_EQ(SceneEntity().e.oldframe, 0);

    Write("models/f.mdr", MW_Mdr(MW_MdrModel(2, 10, 1, 8, 1, "textures/w/wall")));
    ent.hModel = Model("models/f.mdr");
    ent.frame = 12, ent.oldframe = 3;
    Render({ent});
    EXPECT_EQ(SceneEntity().e.frame, 2);
    // Frame 10 is one past the last of ten frames. Without the wrap flag it is reported instead of
    // becoming 0.
    ent.frame = 10, ent.renderfx = 0;
    out = Render({ent});
    EXPECT_NE(out.find("R_MDRAddAnimSurfaces: no such frame 3 to 10 for 'models/f.mdr'\n"), std::string::npos) << out;
}

// Personal models, stencil and projection shadows, and no shadow in fog.
TEST_F(GL1ModelTest, ShadowsAndPersonalModels) {
    Write("models/s.md3", Fan(2, {"textures/w/wall", "textures/w/wall"}));
    Write("models/s.mdr", MW_Mdr(MW_MdrModel(2, 2, 1, 8, 1, "textures/w/wall")));
    for (const char *name : {"models/s.md3", "models/s.mdr"}) {
        const qhandle_t h = Model(name);
        // The MD3 model has two surfaces and the MDR model one. Shadows are added per surface, so
        // the expected counts scale with this number.
        const int surfaces = Record(h).type == MODTYPE_MDR ? 1 : 2;
        refEntity_t ent = Entity(h);
        // The last three columns count draw surfaces: the model's own, those with the stencil
        // shadow shader and those with the projection shadow shader. A personal model adds none of
        // its own in this view, yet it still casts a projection shadow in mode 3.
        struct {
            const char *shadows;
            int renderfx;
            int own, stencil, projection;
        } cases[] = {
            {"1", 0, surfaces, 0, 0},
            {"2", 0, surfaces, surfaces, 0},
            {"2", RF_NOSHADOW, surfaces, 0, 0},
            {"2", RF_THIRD_PERSON, 0, 0, 0},
            {"3", RF_SHADOW_PLANE, surfaces, 0, surfaces},
            {"3", RF_SHADOW_PLANE | RF_THIRD_PERSON, 0, 0, surfaces},
            {"3", 0, surfaces, 0, 0},
        };
        for (const auto &c : cases) {
            Cvar_Set("cg_shadows", c.shadows);
            ent.renderfx = c.renderfx;
            Render({ent});
            SCOPED_TRACE(std::string(name) + " cg_shadows " + c.shadows + " renderfx " + std::to_string(c.renderfx));
            EXPECT_EQ(CountAdded(tr.shadowShader), c.stencil);
            EXPECT_EQ(CountAdded(tr.projectionShadowShader), c.projection);
            // Whatever is not a shadow must be the model itself, so a surface added with an
            // unexpected shader fails here.
            EXPECT_EQ((int)added.size() - c.stencil - c.projection, c.own);
            // a personal model is lit only for shadows above 1
            EXPECT_EQ(SceneEntity().lightingCalculated, !(c.renderfx & RF_THIRD_PERSON) || c.shadows[0] > '1');
        }
    }
    Cvar_Set("cg_shadows", "1");
}

TEST_F(GL1ModelTest, NoShadowInsideAFogVolume) {
    ASSERT_FALSE(Load(GW_RenderMap().Build()).raised) << printed;
    Write("models/s.md3", Fan(2));
    refEntity_t ent = Entity(Model("models/s.md3"), 128, 0, 0);  // room 1, in its fog
    renderView_t view = View(true);
    VectorSet(view.vieworg, 10, 0, 0);
    Cvar_Set("cg_shadows", "2");
    Render({ent}, view);
    EXPECT_EQ(CountAdded(tr.shadowShader), 0);
    int entityNum, fogNum = 0, dlight;
    renderShader_t *sh;
    // The model's draw surface is found by the address of its first MD3 surface, and its fog
    // number is unpacked from the sort key. As fogNum starts at 0, a surface that was not added
    // fails the check below as well.
    for (const drawSurf_t &d : added)
        if (d.surface == &((md3Surface_t *)((byte *)Record(ent.hModel).md3[0] + Record(ent.hModel).md3[0]->ofsSurfaces))->ident)
            R_DecomposeSort(d.sort, &entityNum, &sh, &fogNum, &dlight);
    EXPECT_EQ(fogNum, 1);

    // The same model and cvar outside the fog give one shadow, which shows that the fog, and not
    // the setup, suppressed it before.
    ent.origin[0] = -128;  // room 0: no fog
    VectorSet(view.vieworg, -200, 0, 0);
    Render({ent}, view);
    EXPECT_EQ(CountAdded(tr.shadowShader), 1);
    Cvar_Set("cg_shadows", "1");
}

// The shader of each surface: custom shader, custom skin, skin number.
TEST_F(GL1ModelTest, SurfaceShaders) {
    Cvar_Set("developer", "1");
    WriteImage("models/red.tga", 255, 0, 0);
    WriteImage("models/blue.tga", 0, 0, 255);
    mwMd3 m = MW_Md3Fan(1, {"models/red", "models/blue"});
    m.surfaces[0].name = "h_head";
    m.surfaces[1].name = "h_body";
    m.surfaces[1].shaders = {"models/red", "models/blue"};
    Write("models/h.md3", MW_Md3(m));
    Write("models/h.skin", "h_head,models/blue\ntag_head,\n");
    const qhandle_t h = Model("models/h.md3");
    const qhandle_t skin = rx->RegisterSkin("models/h.skin");
    ASSERT_GT(skin, 0);
    renderShader_t *red = R_FindShaderByName("models/red"), *blue = R_FindShaderByName("models/blue");
    // If the image failed to load, red would be the default shader and the counts below would
    // prove little.
    ASSERT_FALSE(red->isDefault);

    refEntity_t ent = Entity(h);
    Render({ent});
    EXPECT_EQ(AddedShaders(), (std::vector<renderShader_t *>{red, red}));
    // The skin number picks among a surface's own shaders by remainder. h_body has two, so an odd
    // number gives blue and an even one red, negative numbers included; h_head has one and stays
    // red.
    for (int skinNum : {-1, 1, -2, -3, 0x7fffffff}) {
        ent.skinNum = skinNum;
        Render({ent});
        ASSERT_EQ(added.size(), 2u);
        EXPECT_EQ(CountAdded(red), (skinNum & 1) ? 1 : 2) << skinNum;  // h_head has only red
    }
    ent.skinNum = 0;

    // the skin names h_head only: h_body gets the default shader and a
    // developer warning in every frame it is drawn
    ent.customSkin = skin;
    for (int frame = 0; frame < 2; frame++) {
        const std::string out = Render({ent});
        EXPECT_EQ(CountAdded(blue), 1);
        EXPECT_EQ(CountAdded(tr.defaultShader), 1);
        const std::string warning = "WARNING: no shader for surface h_body in skin models/h.skin\n";
        // Equal first and last positions mean at most one copy of the warning. They are also equal
        // when it is absent, so the next check is needed too.
        EXPECT_EQ(out.find(warning), out.rfind(warning)) << out;
        EXPECT_NE(out.find(warning), std::string::npos) << out;
    }
    // The custom skin is still set, so two blue surfaces show that the custom shader wins over it.
    ent.customShader = rx->RegisterShader("models/blue");
    Render({ent});
    EXPECT_EQ(CountAdded(R_GetShaderByHandle(ent.customShader)), 2);
}

// On a real context through the loaded library: the skin's shader of a
// surface is what the surface shows.
TEST_F(GL1Test, ASkinShaderShowsOnItsSurface) {
    iwImage_t red, blue;
    red.width = red.height = blue.width = blue.height = 4;
    for (int i = 0; i < 16; i++) red.rgba.insert(red.rgba.end(), {255, 0, 0, 255});
    for (int i = 0; i < 16; i++) blue.rgba.insert(blue.rgba.end(), {0, 0, 255, 255});
    WriteGameFile("models/red.tga", IW_Tga(red, 2, 32));
    WriteGameFile("models/blue.tga", IW_Tga(blue, 2, 32));
    WriteGameFile("scripts/skin.shader",
                  "models/skinred\n{\ncull none\n{\nmap models/red.tga\n}\n}\n"
                  "models/own\n{\ncull none\n{\nmap models/blue.tga\n}\n}\n");
    // one quad facing the viewer on -x, 64 units across
    mwMd3 m;
    // The radius has to cover the corners of the bounds: the square root of 1 + 32 * 32 + 32 * 32
    // is about 45.3, hence 46.
    m.frames.push_back({{-1, -32, -32}, {1, 32, 32}, {0, 0, 0}, 46, "f"});
    m.tags.push_back({});
    mwMd3Surface quad;
    quad.name = "h_head";
    quad.shaders = {"models/own"};
    quad.xyz = {{{0, -32, -32}, {0, 32, -32}, {0, 32, 32}, {0, -32, 32}}};
    quad.st = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad.triangles = {{0, 1, 2}, {0, 2, 3}};
    m.surfaces.push_back(quad);
    WriteGameFile("models/h.md3", MW_Md3(m));
    WriteGameFile("models/h.skin", "// the head\nh_head, models/skinred\ntag_head,\n");
    Register();
    const qhandle_t h = rx->RegisterModel("models/h.md3"), skin = rx->RegisterSkin("models/h.skin");
    ASSERT_GT(h, 0);
    ASSERT_GT(skin, 0);

    const renderView_t view = GM_View();
    refEntity_t ent = GM_Entity(h);
    // Without a skin the quad shows the model's own blue shader, with it the red one. The first
    // pass proves that the red comes from the skin.
    for (qhandle_t customSkin : {0, (int)skin}) {
        ent.customSkin = customSkin;
        rx->BeginFrame(STEREO_CENTER);
        rx->ClearScene();
        rx->AddRefEntityToScene(&ent);
        rx->RenderScene(&view);
        // The screenshot is requested while the frame is still open and its file is read after
        // EndFrame.
        Command("screenshot skin");
        rx->EndFrame(nullptr, nullptr);
        const std::string tga = HomeFile("screenshots/skin.tga");
        const int r = customSkin ? 255 : 0, b = customSkin ? 0 : 255;
        EXPECT_TRUE(GL1_Near(GL1_TgaPixel(tga, GL1_W / 2, GL1_H / 2), r, 0, b, 8));
        EXPECT_TRUE(GL1_Near(GL1_TgaPixel(tga, 10, 10), 0, 0, 0, 8));  // beside the quad
    }
}
