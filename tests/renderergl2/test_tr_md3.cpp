// MD3 models of the GLSL library registered and submitted in process on
// the recording GL: levels of detail and their slots, limits and names,
// normals and the VAO layouts, tags and bounds, the level-of-detail choice,
// frames, shadows and the shader of each surface.
#include <cmath>

#include "renderergl2/gl2_model_fixture.h"

namespace {

// Gives the bytes of a finished MD3 file. One surface is made for each shader name, so tests set a
// level's surface count through the length of shaders; without arguments the model has two frames
// and one surface of four vertexes.
std::string Fan(int frames = 2, const std::vector<std::string> &shaders = {"textures/w/wall"}, int verts = 4) {
    return MW_Md3(MW_Md3Fan(frames, shaders, verts));
}

}  // namespace

// Levels are told apart by surface count: a level's file has a different number of surfaces from
// its neighbours, so numSurfaces in a slot shows which file was put there.
TEST_F(GL2ModelTest, LevelsOfDetailFillTheSlotsFromZero) {
    Write("models/a.md3", Fan(2, {"textures/w/wall"}));
    Write("models/a_1.md3", Fan(2, {"textures/w/wall", "textures/w/wall"}));
    Write("models/a_2.md3", Fan(2, {"textures/w/wall", "textures/w/wall", "textures/w/wall"}));
    // The name has no extension and the level files are already written, since registration is
    // what reads them. One call has to find a.md3, a_1.md3 and a_2.md3.
    const renderModel_t &a = Record(Model("models/a"));
    ASSERT_EQ(a.type, MODTYPE_MESH);
    ASSERT_EQ(a.numLods, 3);
    // File a has one surface, a_1 two and a_2 three, so lod + 1 surfaces in slot lod means that
    // the levels were not swapped or loaded twice.
    for (int lod = 0; lod < 3; lod++) EXPECT_EQ(a.md3[lod]->numSurfaces, lod + 1) << lod;

    // a name with two dots is cut at its first one
    Write("models/x.b.md3", Fan(2, {"textures/w/wall"}));
    // The level suffix goes in front of the first dot: "x.b.md3" becomes "x", "_1" and ".b.md3". A
    // cut at the last dot would look for x.b_1.md3 and find one level instead of two.
    Write("models/x_1.b.md3", Fan(2, {"textures/w/wall", "textures/w/wall"}));
    EXPECT_EQ(Record(Model("models/x.b.md3")).numLods, 2);

    // levels 1 and 2 without level 0: slot 0 holds level 1
    Write("models/c_1.md3", Fan(2, {"textures/w/wall", "textures/w/wall"}));
    Write("models/c_2.md3", Fan(2, {"textures/w/wall", "textures/w/wall", "textures/w/wall"}));
    // The registered name has no file of its own here, yet the handle must be valid because the
    // lower levels exist.
    const qhandle_t c = Model("models/c.md3");
    ASSERT_GT(c, 0);
    ASSERT_EQ(Record(c).numLods, 2);
    EXPECT_EQ(Record(c).md3[0]->numSurfaces, 2);
    EXPECT_EQ(Record(c).md3[1]->numSurfaces, 3);
    EXPECT_EQ(Record(c).md3[2], nullptr);
    // The near entity draws slot 0 with two surfaces and the far one slot 1 with three, 5 in
    // total. If both took the same level the sum would be 4 or 6.
    Render({GM2_Entity(c), GM2_Entity(c, 100000)});  // near and far levels both draw
    EXPECT_EQ(added.size(), 5u);

    // level 0 failing after level 2 loaded: level 2 alone, in slot 0
    Write("models/d_2.md3", Fan(2, {"textures/w/wall"}));
    // 1000 vertexes is one more than a surface may have, so this file is found but refused, unlike
    // the missing level 0 of the case before.
    Write("models/d.md3", Fan(1, {"textures/w/wall"}, 1000));
    const qhandle_t d = Model("models/d.md3");
    ASSERT_GT(d, 0);
    EXPECT_EQ(Record(d).numLods, 1);
    EXPECT_NE(Record(d).md3[0], nullptr);

    // only level 0: level 0 whatever r_lodbias says
    Write("models/one.md3", Fan());
    const qhandle_t one = Model("models/one.md3");
    ASSERT_EQ(Record(one).numLods, 1);
    Set("r_lodbias", "2");
    // R_ComputeLOD takes the model from tr.currentModel, which has to be set first: ent below
    // stays zeroed and carries no model handle. A bias of 2 would lead past the single level, so
    // the result must be held at 0.
    tr.currentModel = R_GetModelByHandle(one);
    trRefEntity_t ent{};
    EXPECT_EQ(R_ComputeLOD(&ent), 0);
    Set("r_lodbias", "0");

    // The number in brackets is the count of levels, and the name is printed as it was registered:
    // "models/a" stays without an extension although its level 0 came from models/a.md3.
    const std::string list = TH_Printed([] { Cmd_ExecuteString("modellist"); });
    EXPECT_NE(list.find(" : (3) models/a\n"), std::string::npos) << list;
    EXPECT_NE(list.find(" : (1) models/one.md3\n"), std::string::npos) << list;
    EXPECT_NE(list.find(" : Total models\n"), std::string::npos) << list;
}

// The size limits are tested in pairs, the largest count that loads and the first that is refused:
// 999 and 1000 vertexes, 1999 and 2000 triangles.
TEST_F(GL2ModelTest, LimitsNamesAndWarnings) {
    mwMd3 tris = MW_Md3Fan(1, {"textures/w/wall"}, 3);
    // The triangles all repeat the same three corners, so the surface needs three vertexes and
    // stays far below the vertex limit. What fails at 2000 can then only be the triangle count.
    tris.surfaces[0].triangles.assign(1999, {0, 1, 2});
    Write("models/t1999.md3", MW_Md3(tris));
    tris.surfaces[0].triangles.assign(2000, {0, 1, 2});
    tris.surfaces[0].name = "";
    Write("models/t2000.md3", MW_Md3(tris));
    Write("models/v999.md3", Fan(1, {"textures/w/wall"}, 999));
    Write("models/v1000.md3", Fan(1, {"textures/w/wall"}, 1000));
    mwMd3 version = MW_Md3Fan(1, {"textures/w/wall"});
    version.version = 14;
    Write("models/ver.md3", MW_Md3(version));
    std::string notMd3 = Fan();
    // One wrong byte in the identifier is enough for R_RegisterMD3 to turn the file down before
    // R_LoadMD3 sees it, which is why the expected message has the other function's name.
    notMd3[0] = 'X';
    Write("models/id.md3", notMd3);
    struct {
        const char *name;
        const char *message;  // null: loads
    } cases[] = {
        {"models/v999.md3", nullptr},
        {"models/t1999.md3", nullptr},
        {"models/v1000.md3", "R_LoadMD3: models/v1000.md3 has more than 999 verts on s0 (1000).\n"},
        {"models/t2000.md3", "R_LoadMD3: models/t2000.md3 has more than 1999 triangles on a surface (2000).\n"},
        {"models/ver.md3", "R_LoadMD3: models/ver.md3 has wrong version (14 should be 15)\n"},
        {"models/id.md3", "R_RegisterMD3: unknown fileid for models/id.md3\n"},
    };
    // A null message means a positive handle; otherwise the handle must be 0 and the message must
    // occur somewhere in the printed text, so further output around it does no harm.
    for (const auto &c : cases) {
        std::string out;
        const qhandle_t h = Model(c.name, &out);
        if (!c.message) {
            EXPECT_GT(h, 0) << c.name << out;
        } else {
            EXPECT_EQ(h, 0) << c.name;
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
    }

    mwMd3 named = MW_Md3Fan(1, {"textures/w/wall", "textures/w/wall", "textures/w/wall", "textures/w/wall"});
    // An underscore and digit at the end of a surface name are cut off, so "legs_2" becomes "legs"
    // and "a_1" becomes "a". "_1" is kept whole, as the cut would leave no name, and "HEAD" is put
    // in lower case.
    named.surfaces[0].name = "legs_2", named.surfaces[1].name = "a_1", named.surfaces[2].name = "_1";
    named.surfaces[3].name = "HEAD";
    Write("models/named.md3", MW_Md3(named));
    const renderModel_t &m = Record(Model("models/named.md3"));
    ASSERT_EQ(m.type, MODTYPE_MESH);
    const char *expected[] = {"legs", "a", "_1", "head"};
    for (int i = 0; i < 4; i++) EXPECT_STREQ(m.md3[0]->surfaces[i].name, expected[i]);

    // the registry's own refusals
    std::string out;
    EXPECT_EQ(Model("", &out), 0);
    EXPECT_NE(out.find("RE_RegisterModel: NULL name"), std::string::npos) << out;
    // A name of 64 characters is already too long: with its terminating zero it would take 65
    // bytes.
    EXPECT_EQ(Model(std::string(64, 'm').c_str(), &out), 0);
    EXPECT_NE(out.find("Model name exceeds"), std::string::npos) << out;
    Set("developer", "1");
    Write("models/alt.md3", Fan());
    // Only the .md3 file was written, so the request for .mdr succeeds through the other
    // extension, with a message that gives both names.
    EXPECT_GT(Model("models/alt.mdr", &out), 0);
    EXPECT_NE(out.find("WARNING: models/alt.mdr not present, using models/alt.md3 instead\n"), std::string::npos) << out;
    while (tr.numModels < MAX_MOD_KNOWN) R_AllocModel();
    // The loop before this has used up the model table, so the refusal comes from R_AllocModel and
    // not from a file that can't be found. The table stays full, so a check that registers a model
    // has to come before this point.
    EXPECT_EQ(Model("models/one_more.md3", &out), 0);
    EXPECT_NE(out.find("R_AllocModel() failed for 'models/one_more.md3'"), std::string::npos) << out;
}

// Normals from the latitude and longitude bytes, tangents along s, and the
// two VAO layouts.
TEST_F(GL2ModelTest, VertexesAndVaos) {
    // The cube has 24 vertexes, four for each of six faces, because a corner shared by three faces
    // needs three different normals. Its corners lie at 8 or -8 on each axis.
    Write("models/cube.md3", MW_Md3(MW_Md3Cube(8, "textures/w/wall")));
    const renderModel_t &cube = Record(Model("models/cube.md3"));
    ASSERT_EQ(cube.type, MODTYPE_MESH);
    const mdvSurface_t &s = cube.md3[0]->surfaces[0];
    ASSERT_EQ(s.numVerts, 24);
    for (int i = 0; i < s.numVerts; i++) {
        vec3_t n, t;
        R_VaoUnpackNormal(n, s.verts[i].normal);
        R_VaoUnpackNormal(t, s.verts[i].tangent);
        // the normal points out of the face the vertex lies on
        int axis = 0;
        // A corner lies on three faces at once, so the position alone can't tell which one is
        // meant; the large component of the normal decides. For (8, -8, 8) with normal (0, -1, 0)
        // axis becomes 1, and n[1] = -1 equals -8 / 8. Axis 0 is the starting value and covers the
        // x faces.
        for (int k = 1; k < 3; k++)
            if (fabsf(s.verts[i].xyz[k]) >= 8 - 1e-3f && fabsf(n[k]) > 0.5f) axis = k;
        EXPECT_NEAR(n[axis], s.verts[i].xyz[axis] / 8, 0.01f) << i;
        EXPECT_NEAR(VectorLength(n), 1, 0.01f) << i;
        EXPECT_NEAR(DotProduct(n, t), 0, 0.01f) << i;
    }
    // With a single frame the attributes are interleaved, 36 bytes a vertex: 12 for the position,
    // 8 for the texture coordinates, 8 for the normal and 8 for the tangent. This gives the
    // offsets 0, 12, 20 and 28.
    const mdvVaoSurface_t &one = cube.md3[0]->vaoSurfaces[0];
    ASSERT_NE(one.vao, nullptr);
    EXPECT_EQ(one.surfaceType, SURFTYPE_VAO_MDV_MESH);
    EXPECT_EQ(one.vao->vertexBytes, 24 * 36);
    // Six faces of two triangles make 36 indexes of four bytes.
    EXPECT_EQ(one.vao->indexBytes, 36 * 4);
    const struct {
        int attr, offset;
    } single[] = {{ATTR_INDEX_POSITION, 0}, {ATTR_INDEX_TEXCOORD, 12}, {ATTR_INDEX_NORMAL, 20}, {ATTR_INDEX_TANGENT, 28}};
    for (const auto &a : single) {
        EXPECT_EQ(one.vao->attribs[a.attr].offset, (uint32_t)a.offset) << a.attr;
        EXPECT_EQ(one.vao->attribs[a.attr].stride, 36u) << a.attr;
    }
    EXPECT_STREQ(one.vao->vaoName, "staticMD3Mesh_VAO 'cube'");

    // With more than one frame the texture coordinates come first, stored once: 5 * 8 = 40 bytes.
    // Then follow the frames, 28 bytes a vertex for position, normal and tangent, so a frame takes
    // 140 bytes and the buffer 40 + 3 * 140 = 460.
    Write("models/anim.md3", Fan(3, {"textures/w/wall"}, 5));
    const mdvVaoSurface_t &anim = Record(Model("models/anim.md3")).md3[0]->vaoSurfaces[0];
    ASSERT_NE(anim.vao, nullptr);
    EXPECT_EQ(anim.vao->frameSize, 28 * 5);
    EXPECT_EQ(anim.vao->vertexBytes, 5 * 8 + 3 * 5 * 28);
    EXPECT_EQ(anim.vao->attribs[ATTR_INDEX_TEXCOORD].stride, 8u);
    EXPECT_EQ(anim.vao->attribs[ATTR_INDEX_POSITION].offset, 40u);
    EXPECT_EQ(anim.vao->attribs[ATTR_INDEX_NORMAL].offset, 52u);
    EXPECT_EQ(anim.vao->attribs[ATTR_INDEX_TANGENT].offset, 60u);
    // The second set of attributes, used to blend between frames, starts at the same offset as the
    // first: after loading both point at frame 0.
    EXPECT_EQ(anim.vao->attribs[ATTR_INDEX_POSITION2].offset, 40u);
    EXPECT_EQ(anim.vao->attribs[ATTR_INDEX_TANGENT2].stride, 28u);
    // frame 2's positions are the file's, at 1/64 steps
    EXPECT_NEAR(anim.mdvSurface->verts[2 * 5].xyz[2], 2, 1.0f / 64);
}

TEST_F(GL2ModelTest, TagsAndBounds) {
    Write("models/t.md3", Fan(10));
    const qhandle_t h = Model("models/t.md3");
    ASSERT_GT(h, 0);
    mwMd3 turned = MW_Md3Fan(2, {"textures/w/wall"});
    // The axes have lengths 2, 3 and 4, so a tag copied straight from the file would fail the
    // checks for 1 below.
    turned.tags[0][0].axis = {{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}};
    Write("models/turned.md3", MW_Md3(turned));
    tagOrientation_t tag;
    ASSERT_TRUE(R_LerpTag(&tag, Model("models/turned.md3"), 0, 1, 0, "tag_a"));
    EXPECT_FLOAT_EQ(tag.axis[0][0], 1);  // the start tag, normalised
    EXPECT_FLOAT_EQ(tag.axis[2][2], 1);
    // The tag's x is the frame number and its z three times that. Frame 1000 is held at the last
    // of ten frames, 9, giving z = 27; a quarter of the way from 2 to 4 is 2.5, giving z = 7.5.
    struct {
        int start, end;
        float frac, x;
    } cases[] = {{1000, 1000, 0, 9}, {2, 4, 0.25f, 2.5f}};
    for (const auto &c : cases) {
        ASSERT_TRUE(R_LerpTag(&tag, h, c.start, c.end, c.frac, "tag_a")) << c.start;
        EXPECT_FLOAT_EQ(tag.origin[0], c.x) << c.start;
        EXPECT_FLOAT_EQ(tag.origin[2], 3 * c.x) << c.start;
    }
    // A stale value is planted so that the check can tell a cleared origin from an untouched one.
    // A tag that isn't found returns false but still leaves a zero origin and unit axes.
    tag.origin[0] = 5;
    EXPECT_FALSE(R_LerpTag(&tag, h, 0, 1, 0.5f, "tag_missing"));
    EXPECT_EQ(tag.origin[0], 0);
    EXPECT_EQ(tag.axis[0][0], 1);
    EXPECT_EQ(tag.axis[1][0], 0);

    vec3_t mins, maxs;
    R_ModelBounds(h, mins, maxs);
    EXPECT_EQ(mins[0], -16);
    EXPECT_EQ(maxs[2], 1);
    // Both vectors start at 1, so the zeros expected for handle 0 must be written by the call.
    // Lengths can't be negative, hence their sum is 0 only if both are zero.
    VectorSet(mins, 1, 1, 1), VectorSet(maxs, 1, 1, 1);
    R_ModelBounds(0, mins, maxs);
    EXPECT_EQ(VectorLength(mins) + VectorLength(maxs), 0);
}

TEST_F(GL2ModelTest, LevelOfDetailByDistance) {
    // The three levels have the same mesh, as this test looks at the number R_ComputeLOD returns
    // and not at the surfaces drawn.
    for (const char *n : {"models/l.md3", "models/l_1.md3", "models/l_2.md3"}) Write(n, Fan());
    const qhandle_t h = Model("models/l.md3");
    ASSERT_EQ(Record(h).numLods, 3);
    Render({GM2_Entity(h)});  // sets up the view's projection
    tr.currentModel = R_GetModelByHandle(h);
    struct {
        float x;
        const char *lodscale;
        int lod;
    } cases[] = {
        {-100, "5", 0},    // behind the viewer
        {30, "5", 0},      // near
        {100000, "5", 2},  // far
        {300, "5", 1},
        {300, "0", 2},     // no scale: every distance is far
        {30, "100", 0},    // capped at 20
    };
    for (const auto &c : cases) {
        Set("r_lodscale", c.lodscale);
        trRefEntity_t ent{};
        ent.e = GM2_Entity(h, c.x);
        EXPECT_EQ(R_ComputeLOD(&ent), c.lod) << c.x << " " << c.lodscale;
    }
    Set("r_lodscale", "5");
}

// Frames out of range, the shader of each surface, and shadows.
TEST_F(GL2ModelTest, FramesShadersAndShadows) {
    Set("developer", "1");
    Write("models/f.md3", Fan(3, {"textures/w/wall", "textures/w/a"}));
    const qhandle_t h = Model("models/f.md3");
    ASSERT_GT(h, 0);
    refEntity_t ent = GM2_Entity(h);
    // The model has frames 0 to 2, so 3 is the first one out of range. Its two surfaces are still
    // drawn, and with RF_WRAP_FRAMES the number wraps back into range without a message.
    ent.frame = 3;
    std::string out = Render({ent});
    EXPECT_NE(out.find("R_AddMD3Surfaces: no such frame 0 to 3 for 'models/f.md3'\n"), std::string::npos) << out;
    EXPECT_EQ(added.size(), 2u);
    ent.renderfx = RF_WRAP_FRAMES;
    out = Render({ent});
    EXPECT_EQ(out.find("no such frame"), std::string::npos) << out;

    renderShader_t *wall = R_FindShader("textures/w/wall", LIGHTMAP_NONE, qtrue);
    renderShader_t *b = R_FindShader("textures/w/b", LIGHTMAP_NONE, qtrue);
    mwMd3 two = MW_Md3Fan(1, {"textures/w/wall"});
    // One surface with two shaders, picked by skin number modulo 2: 0 gives wall, 1 gives b, and 3
    // gives b again.
    two.surfaces[0].shaders = {"textures/w/wall", "textures/w/b"};
    Write("models/two.md3", MW_Md3(two));
    const qhandle_t twoH = Model("models/two.md3");
    Write("models/two.skin", "s0,textures/w/a\n");
    // The two faulty skins differ in how they fail: this one has a line for s0 whose shader
    // doesn't exist, while none.skin has no line for s0 at all.
    Write("models/miss.skin", "other,textures/w/a\ns0,textures/w/missing\n");
    Write("models/none.skin", "other,textures/w/a\n");
    const qhandle_t skin = rx->RegisterSkin("models/two.skin");
    const qhandle_t miss = rx->RegisterSkin("models/miss.skin");
    const qhandle_t none = rx->RegisterSkin("models/none.skin");
    ASSERT_GT(none, 0);
    renderShader_t *a = R_FindShader("textures/w/a", LIGHTMAP_NONE, qtrue);
    struct {
        qhandle_t customShader, customSkin;
        int skinNum;
        renderShader_t *shader;
        const char *warning;
    } cases[] = {
        {b->index, skin, 0, b, nullptr},  // the custom shader over the custom skin
        {0, skin, 0, a, nullptr},
        {0, 0, 1, b, nullptr},           // no skin: the surface's shaders by skin number
        {0, 999, 3, b, nullptr},         // a skin handle out of range too
        {0, 0, -3, wall, nullptr},       // a negative skin number counts as 0
        {0, none, 0, tr.defaultShader, "WARNING: no shader for surface s0 in skin models/none.skin\n"},
        {0, miss, 0, nullptr, "WARNING: shader textures/w/missing in skin models/miss.skin not found\n"},
    };
    for (const auto &c : cases) {
        refEntity_t e = GM2_Entity(twoH);
        e.customShader = c.customShader, e.customSkin = c.customSkin, e.skinNum = c.skinNum;
        out = Render({e});
        ASSERT_EQ(added.size(), 1u) << c.skinNum;
        // A null shader in the table leaves the choice unchecked; for the missing shader just the
        // warning is compared.
        if (c.shader) {
            EXPECT_EQ(AddedShaders()[0], c.shader) << c.customSkin << " " << c.skinNum;
        }
        if (c.warning) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        }
    }

    // shadows: a third-person entity in the player's own view
    for (int shadows : {2, 3}) {
        Set("cg_shadows", std::to_string(shadows).c_str());
        refEntity_t e = GM2_Entity(twoH);
        e.renderfx = RF_THIRD_PERSON | RF_SHADOW_PLANE;
        Render({e});
        // The entity itself is hidden in the player's own view, so what is added can only be a
        // shadow. Mode 2 adds none for such an entity; mode 3 adds the projected one, which
        // RF_SHADOW_PLANE asks for.
        if (shadows == 2) {
            EXPECT_TRUE(added.empty());
        } else {
            ASSERT_EQ(added.size(), 1u);
            EXPECT_EQ(AddedShaders()[0], tr.projectionShadowShader);
        }
        // Without flags the surface itself is drawn. Mode 2 adds a stencil shadow to it, making 2;
        // mode 3 adds nothing more, as RF_SHADOW_PLANE is no longer set.
        e.renderfx = 0;
        Render({e});
        EXPECT_EQ(added.size(), shadows == 2 ? 2u : 1u) << shadows;
    }
    Set("cg_shadows", "1");
}
