// The GLSL library's world load on builder maps: the records of the render
// map, the load's refusals, fog volumes, the tree, visibility, the world
// entity's keys and the entity text walks.
#include <cmath>
#include <cstddef>

#include "collision/collision_public.h"
#include "renderergl2/world_fixture.h"

namespace {

// Loads the builder's full render map once and follows each kind of record into s_worldData.
// Surfaces are looked up through the builder's number functions rather than fixed indexes, so the
// checks don't depend on where the builder places them.
TEST_F(GL2WorldTest, RenderMapLoadsEveryRecord) {
    MapBuilder mb = GW_RenderMap();
    const std::vector<uint8_t> map = mb.Build();
    thError_t e = Load(map);
    ASSERT_FALSE(e.raised) << e.text;
    ASSERT_EQ(tr.world, &s_worldData);
    EXPECT_TRUE(Printed("...loaded 6 faces, 1 meshes, 1 trisurfs, 1 flares\n")) << printed;
    EXPECT_STREQ(s_worldData.name, "maps/w.bsp");
    EXPECT_STREQ(s_worldData.baseName, "w");
    EXPECT_GT(s_worldData.dataSize, 0);
    // its two lightmaps are a lightmap and its deluxe map, merged
    EXPECT_EQ(tr.worldDeluxeMapping, qtrue);
    // The two lightmaps in the file count as one here, because the second holds light directions
    // for the first and not a lightmap of its own.
    EXPECT_EQ(tr.numLightmaps, 1);
    EXPECT_NE(s_worldData.lightGridData, nullptr);
    EXPECT_EQ(tr.sunShadowScale, 0.5f);
    EXPECT_FLOAT_EQ(VectorLength(tr.sunDirection), 1.0f);
    // AutoExposureKey below loads the same map with an AutoExposureMinMax key and gets -1 here
    // instead.
    EXPECT_EQ(tr.autoExposureMinMax[0], -2.0f);
    EXPECT_EQ(tr.toneMinAvgMaxLevel[0], -8.0f);

    // the room's -x face: a face of its box plane, on lightmap atlas 0
    const int face = mb.RenderSurfaceNum(0);
    // The type is asserted, not just expected, because the code below reads the surface's data as
    // that type. A mismatch must end the test before the data is misread.
    ASSERT_EQ(Type(face), SURFTYPE_FACE);
    const surfaceGeometry_t *geo = Geometry(face);
    EXPECT_EQ(Surface(face).cullinfo.type, CULL_BOX | CULL_PLANE);
    // The face looks into the room, so its normal is +x although it is the wall on the -x side. A
    // point on it has x = -256, and 1 * -256 gives the distance.
    EXPECT_EQ(geo->cullPlane.normal[0], 1.0f);
    EXPECT_EQ(geo->cullPlane.dist, -256.0f);
    EXPECT_EQ(geo->cullPlane.type, PLANE_X);
    EXPECT_EQ(Surface(face).cullinfo.bounds[0][0], -256.0f);
    EXPECT_EQ(Surface(face).shader->lightmapIndex, 0);
    // Zero indexes would also pass the divisibility check, which is why the next line asks for
    // more than none.
    EXPECT_EQ(geo->numIndexes % 3, 0);
    EXPECT_GT(geo->numIndexes, 0);
    // without a light grid, a vertex's light direction is its normal
    for (int k = 0; k < geo->numVerts; k++) EXPECT_EQ(memcmp(geo->verts[k].lightdir, geo->verts[k].normal, 8), 0);
    // Normals are stored as signed 16-bit values, so 32767 stands for 1.0 along +x.
    EXPECT_EQ(geo->verts[0].normal[0], 32767);

    // the patch: a grid on the hunk with the file's group sphere
    const int patch = mb.SurfaceNum(0);
    ASSERT_EQ(Type(patch), SURFTYPE_GRID);
    const surfaceGeometry_t *grid = Geometry(patch);
    EXPECT_EQ(Surface(patch).cullinfo.type, CULL_BOX | CULL_SPHERE);
    EXPECT_EQ(grid->lodOrigin[0], 96.0f);
    // Half the diagonal of a box with half extents 32, 32 and 8: the root of 2112, about 45.96.
    EXPECT_FLOAT_EQ(grid->lodRadius, std::sqrt(32.0f * 32 + 32 * 32 + 8 * 8));
    EXPECT_EQ(grid->numVerts, grid->width * grid->height);
    // The radius is held both in the grid and in the surface's cull record, and the two must agree
    // for the sphere test to fit the grid.
    EXPECT_EQ(Surface(patch).cullinfo.radius, grid->cullRadius);

    const int soup = mb.RenderSurfaceNum(6);
    ASSERT_EQ(Type(soup), SURFTYPE_TRIANGLES);
    // A triangle soup need not lie in one plane, so it gets a box but no cull plane.
    EXPECT_EQ(Surface(soup).cullinfo.type, CULL_BOX);
    EXPECT_EQ(Surface(soup).cullinfo.bounds[1][0], 120.0f);
    EXPECT_EQ(Surface(soup).shader->lightmapIndex, LIGHTMAP_VERTEX);
    const int flareNum = mb.RenderSurfaceNum(7);
    ASSERT_EQ(Type(flareNum), SURFTYPE_FLARE);
    const flareSurface_t *flare = (const flareSurface_t *)Surface(flareNum).data;
    EXPECT_EQ(flare->origin[2], 64.0f);
    EXPECT_EQ(flare->color[1], 0.5f);
    EXPECT_EQ(flare->normal[2], -1.0f);
    // Type 0 has none of the box, plane or sphere bits set, so the flare carries no cull volume.
    EXPECT_EQ(Surface(flareNum).cullinfo.type, 0);

    // fog 1 over room 1, its visible side the top (+z, negated)
    ASSERT_EQ(s_worldData.numfogs, 2);
    const worldFog_t &fog = s_worldData.fogs[1];
    EXPECT_EQ(fog.bounds[0][0], 0.0f);
    EXPECT_EQ(fog.bounds[1][0], 256.0f);
    EXPECT_EQ(fog.bounds[0][2], -128.0f);
    EXPECT_TRUE(fog.hasSurface);
    // The top side is (0, 0, 1) at distance 128; negated it is (0, 0, -1) at -128. For a point at
    // z = 100 inside the fog, -100 + 128 = 28, so the inside is the positive side.
    EXPECT_EQ(fog.surface[2], -1.0f);
    EXPECT_EQ(fog.surface[3], -128.0f);

    // the tree: 3 nodes and 4 leaves; a negative child is leaf -1 - c
    ASSERT_EQ(s_worldData.numDecisionNodes, 3);
    // Nodes and leaves share one array with the leaves after the decision nodes, 3 + 4 = 7. Leaf k
    // is therefore nodes[3 + k].
    ASSERT_EQ(s_worldData.numnodes, 7);
    const worldNode_t *nodes = s_worldData.nodes;
    EXPECT_EQ(nodes[0].parent, nullptr);
    EXPECT_EQ(nodes[3].parent, &nodes[1]);
    EXPECT_EQ(nodes[6].parent, &nodes[2]);
    // Child -1 names leaf -1 - (-1) = 0, which is nodes[3 + 0], as the next line checks.
    EXPECT_EQ(mb.NodeChild(1, 0), -1);
    EXPECT_EQ(nodes[1].children[0], &nodes[3]);  // the first leaf
    EXPECT_EQ(nodes[3].contents, 0);
    EXPECT_EQ(nodes[3].cluster, 1);
    EXPECT_EQ(s_worldData.numClusters, 2);
    ASSERT_NE(s_worldData.vis, nullptr);

    // inline models "*0" (the world) with their bounds
    ASSERT_GE(tr.numModels, 2);
    // Handle 0 is the fallback model, so inline model "*n" has handle n + 1 when the world is
    // loaded first.
    const renderModel_t *world = R_GetModelByHandle(1);
    EXPECT_STREQ(world->name, "*0");
    EXPECT_EQ(world->type, MODTYPE_BRUSH);
    EXPECT_EQ(world->bmodel, &s_worldData.bmodels[0]);
    EXPECT_EQ(world->bmodel->bounds[0][0], -256.0f);
    EXPECT_EQ(world->bmodel->bounds[1][0], 256.0f);
    EXPECT_EQ(s_worldData.numWorldSurfaces, world->bmodel->numSurfaces);
    // Valid handles run from 0 to numModels - 1, so numModels itself is the first one out of
    // range.
    EXPECT_EQ(R_GetModelByHandle(tr.numModels), tr.models[0]);  // past the end: model 0
}

// Submodels are registered in order as "*1", "*2" ...
TEST_F(GL2WorldTest, SubmodelsAreBrushModelsInOrder) {
    MapBuilder mb = GW_RenderMap();
    const int door = mb.AddModel();
    mb.AddBox({10, 10, 10}, {20, 30, 40}, GW_SHADER_WALL, door);
    ASSERT_FALSE(Load(mb.Build()).raised);
    // The world counts as a brush model too: the world and the door make 2, and the door gets
    // handle 2 and the name "*1".
    ASSERT_EQ(s_worldData.numBModels, 2);
    const renderModel_t *model = R_GetModelByHandle(2);
    EXPECT_STREQ(model->name, "*1");
    EXPECT_EQ(model->bmodel->bounds[1][2], 40.0f);
}

// A load attempt uses up the renderer's one chance even when it fails: after the missing file, a
// good map is refused as a second load. Only Start makes another load possible.
TEST_F(GL2WorldTest, SecondLoadIsRefusedAlsoAfterAMissingFile) {
    thError_t e = LoadInstalled("missing");
    ASSERT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "RE_LoadWorldMap: maps/missing.bsp not found");
    EXPECT_EQ(tr.world, nullptr);
    e = Load(GW_RenderMap().Build());
    ASSERT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "ERROR: attempted to redundantly load world map");
    Start();
    // The map handed to the refused Load above is still installed, so it can be loaded by name
    // after Start.
    ASSERT_FALSE(LoadInstalled().raised);
    e = LoadInstalled();
    EXPECT_STREQ(e.text, "ERROR: attempted to redundantly load world map");
    EXPECT_EQ(tr.world, &s_worldData);  // the first stays
}

TEST_F(GL2WorldTest, VersionIsCheckedAndTheIdentifierNot) {
    std::vector<uint8_t> map = GW_RenderMap().Build();
    // The header begins with the four identifier bytes, followed by the version as an int at
    // offset 4, which is overwritten further down.
    memcpy(map.data(), "XXXX", 4);
    ASSERT_FALSE(Load(map).raised);
    Start();
    MB_WriteInt(map, 4, 47);
    thError_t e = Load(map);
    ASSERT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "RE_LoadWorldMap: maps/w.bsp has wrong version number (47 should be 46)");
    EXPECT_EQ(tr.world, nullptr);
}

// Without fog records the brush and side lumps are never read.
TEST_F(GL2WorldTest, MapWithoutFogsNeverReadsBrushes) {
    MapBuilder mb;
    mb.AddShader("textures/w/wall", 0, 1);
    const int box = mb.AddBox({-64, -64, -64}, {64, 64, 64}, 1);
    mb.AddBoxFaces(box, 1, -1, true);
    std::vector<uint8_t> map = mb.Build();
    // Both lumps are pointed outside the file, one past its end and one at a negative offset. A
    // load that touched either could not read valid records, so success shows that they are
    // skipped.
    MB_SetLump(map, BSPLUMP_BRUSHES, (int)map.size() + 100, 7);
    MB_SetLump(map, BSPLUMP_BRUSHSIDES, -5, 3);
    ASSERT_FALSE(Load(map).raised);
    // Only entry 0, the one for no fog, is left.
    EXPECT_EQ(s_worldData.numfogs, 1);
}

// A fog brush's six sides must lie in the side lump: first side count - 6
// is the last that does.
TEST_F(GL2WorldTest, FogBrushSidesAtTheEndOfTheLump) {
    // The first pass uses the last valid first side, the second one more. With N sides, N - 6
    // covers sides N - 6 to N - 1, while N - 5 would need side N, which does not exist.
    for (int extra = 0; extra < 2; extra++) {
        MapBuilder mb = GW_RenderMap();
        std::vector<uint8_t> map = mb.Build();
        const mbLump sides = MB_GetLump(map, BSPLUMP_BRUSHSIDES);
        // A side record is 8 bytes: two ints, the plane and the shader.
        const int sideCount = sides.length / 8;
        const mbLump fogs = MB_GetLump(map, BSPLUMP_FOGS);
        // A fog record starts with a 64-byte shader name, and the brush number follows it.
        const int brush = MB_ReadInt(map, fogs.offset + 64);
        // A brush record is 12 bytes and its first int is the first side, so this write moves only
        // the start of the fog brush's sides.
        MB_WriteInt(map, MB_GetLump(map, BSPLUMP_BRUSHES).offset + 12 * brush, sideCount - 6 + extra);
        if (extra) Start();
        thError_t e = Load(map);
        if (!extra) {
            EXPECT_FALSE(e.raised) << e.text;
        } else {
            EXPECT_STREQ(e.text, "fog brush sideNumber out of range");
        }
    }
}

// The first 31 fog volumes are kept (the sort key's 5 bits); surfaces in
// the others have no fog.
TEST_F(GL2WorldTest, FortyFogVolumesKeepThirtyOne) {
    MapBuilder mb;
    mb.AddShader("textures/w/wall", 0, 1);
    mb.AddShader("textures/w/fog", 0, 0x40);
    std::vector<int> faces;
    for (int i = 0; i < 40; i++) {
        const int brush = mb.AddBox({i * 16.0f, 0, 0}, {i * 16.0f + 8, 8, 8}, 2);
        mb.AddFog(brush, "textures/w/fog");
        mbSurface s;
        s.shader = 1;
        // The file numbers fogs from 0, while the loaded surface's fogIndex is one higher.
        s.fog = i;
        s.verts = {GW_Vert(i * 16.0f, 0, 0), GW_Vert(i * 16.0f + 8, 0, 0), GW_Vert(i * 16.0f, 8, 0)};
        s.indexes = {0, 1, 2};
        s.lightmapVecs[2] = {0, 0, 1};
        faces.push_back(mb.AddSurface(s));
    }
    const std::vector<uint8_t> map = mb.Build();
    thError_t e = Load(map);
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_TRUE(Printed("WARNING: maps/w.bsp has 40 fog volumes, only the first 31 are kept (9 ignored)\n")) << printed;
    // The 31 kept volumes plus entry 0 make 32, which is just what 5 bits can number.
    EXPECT_EQ(s_worldData.numfogs, 32);
    EXPECT_EQ(Surface(mb.RenderSurfaceNum(faces[30])).fogIndex, 31);
    // Its fog would be entry 32, which does not fit in 5 bits, so the surface falls back to entry
    // 0 and is drawn without fog.
    EXPECT_EQ(Surface(mb.RenderSurfaceNum(faces[31])).fogIndex, 0);
}

TEST_F(GL2WorldTest, EmptyVisibilityCountsTheLeavesClusters) {
    std::vector<uint8_t> map = GW_RenderMap().Build();
    MB_SetLump(map, BSPLUMP_VISIBILITY, 0, 0);
    ASSERT_FALSE(Load(map).raised);
    EXPECT_EQ(s_worldData.vis, nullptr);
    // With no visibility header to give the count, it is the highest leaf cluster plus one: 1 + 1
    // = 2.
    EXPECT_EQ(s_worldData.numClusters, 2);  // leaf clusters 0 and 1
}

// The collision model's rows, handed over as the client does, are used in
// place of a copy.
TEST_F(GL2WorldTest, SharedVisibilityRowsAreNotCopied) {
    const std::vector<uint8_t> map = GW_RenderMap().Build();
    Install(map);
    int checksum = 0;
    thError_t e = TH_Catch([&] { CM_LoadMap("maps/w.bsp", qtrue, &checksum); });
    ASSERT_FALSE(e.raised) << e.text;
    const byte *rows = CM_ClusterPVS(0);
    // The rows must be handed over before the load, since that is when the renderer decides
    // between using them and making its own copy. Cluster 0's row is also the start of the whole
    // table.
    rx->SetWorldVisData(rows);
    e = LoadInstalled();
    CM_ClearMap();
    ASSERT_FALSE(e.raised) << e.text;
    // Compares addresses only. The rows belong to the collision model, which has been cleared by
    // now, so they are not read here.
    EXPECT_EQ(s_worldData.vis, rows);
}

// ---------------------------------------------------------------------------
// the world entity
// ---------------------------------------------------------------------------

struct entityCase_t {
    const char *title;
    const char *vertexLight;  // r_vertexLight
    const char *entity;       // the world entity's keys
    const char *remapped;     // "textures/w/a" remapped to this, or "" for none
    float gridX;              // the light grid spacing's x
    const char *warning;      // printed, or null
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// entityCase_t. Without it a failing case would be printed as raw bytes.
void PrintTo(const entityCase_t &c, std::ostream *os) { *os << c.title; }

class GL2WorldEntityTest : public GL2WorldTest, public ::testing::WithParamInterface<entityCase_t> {};

TEST_P(GL2WorldEntityTest, WorldEntityKeys) {
    const entityCase_t &c = GetParam();
    Set("r_vertexLight", c.vertexLight);
    Start();
    // The shader is registered before the load so that the remap has a target. The same pointer is
    // then inspected afterwards to see whether the world entity's keys changed it.
    renderShader_t *a = R_FindShader("textures/w/a", LIGHTMAP_NONE, qtrue);
    MapBuilder mb = GW_RenderMap();
    mb.SetEntities(std::string("{\n\"classname\" \"worldspawn\"\n") + c.entity + "}\n");
    thError_t e = Load(mb.Build());
    ASSERT_FALSE(e.raised) << e.text;
    if (c.remapped[0]) {
        ASSERT_NE(a->remappedShader, nullptr);
        EXPECT_STREQ(a->remappedShader->name, c.remapped);
        EXPECT_EQ(a->remappedShader->timeOffset, 0.0);
    } else {
        EXPECT_EQ(a->remappedShader, nullptr);
    }
    EXPECT_EQ(s_worldData.lightGridSize[0], c.gridX);
    if (c.warning) {
        EXPECT_TRUE(Printed(c.warning)) << printed;
    }
    Set("r_vertexLight", "0");
}

// The rows pin down how keys are matched. Remap keys match by prefix and by case, so a trailing 2
// is accepted and capitals are not, while gridsize ignores case. In the row without a semicolon,
// gridsize comes after the bad key, so a spacing still at 64 shows that parsing stopped there.
const entityCase_t entityCases[] = {
    {"remap", "0", "\"remapshader\" \"textures/w/a;textures/w/b\"\n", "textures/w/b", 64, nullptr},
    {"remapWithSuffix", "0", "\"remapshader2\" \"textures/w/a;textures/w/b\"\n", "textures/w/b", 64, nullptr},
    {"remapWithoutSemicolonStopsTheEntity", "0", "\"remapshader\" \"textures/w/a\"\n\"gridsize\" \"32 32 32\"\n", "", 64,
     "WARNING: no semi colon in shaderremap 'textures/w/a'\n"},
    {"remapInCapitalsIsIgnored", "0", "\"REMAPSHADER\" \"textures/w/a;textures/w/b\"\n", "", 64, nullptr},
    {"gridSizeInCapitals", "0", "\"GRIDSIZE\" \"32 48 96\"\n", "", 32, nullptr},
    {"vertexRemapWithoutVertexLight", "0", "\"vertexremapshader\" \"textures/w/a;textures/w/b\"\n", "", 64, nullptr},
    {"vertexRemapWithVertexLight", "1", "\"vertexremapshader\" \"textures/w/a;textures/w/b\"\n", "textures/w/b", 64, nullptr},
    {"vertexRemapWithoutSemicolon", "1", "\"vertexremapshader\" \"x\"\n", "", 64,
     "WARNING: no semi colon in vertexshaderremap 'x'\n"},
};
// The titles become test names, so they must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Keys, GL2WorldEntityTest, ::testing::ValuesIn(entityCases),
                         [](const ::testing::TestParamInfo<entityCase_t> &info) { return std::string(info.param.title); });

TEST_F(GL2WorldTest, AutoExposureKey) {
    MapBuilder mb = GW_RenderMap();
    mb.SetEntities("{\n\"classname\" \"worldspawn\"\n\"AutoExposureMinMax\" \"-1 3\"\n}\n");
    ASSERT_FALSE(Load(mb.Build()).raised);
    EXPECT_EQ(tr.autoExposureMinMax[0], -1.0f);
    EXPECT_EQ(tr.autoExposureMinMax[1], 3.0f);
}

// The entity walks: each block in turn, then false once, then the first
// again; the token walk rewinds the same way.
TEST_F(GL2WorldTest, SpawnVarsAndTokensWalkTheEntitiesAgain) {
    MapBuilder mb = GW_RenderMap();
    mb.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"light\"\n\"light\" \"300\"\n}\n");
    ASSERT_FALSE(Load(mb.Build()).raised);
    char chars[MAX_SPAWN_VAR_CHARS];
    // The pairs are pointers into chars, so each parse overwrites the strings of the one before.
    char *vars[MAX_SPAWN_VARS][2];
    int count = 0;
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(R_ParseSpawnVars(chars, sizeof(chars), &count, vars));
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(vars[0][1], "worldspawn");
        ASSERT_TRUE(R_ParseSpawnVars(chars, sizeof(chars), &count, vars));
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(vars[1][0], "light");
        EXPECT_STREQ(vars[1][1], "300");
        EXPECT_FALSE(R_ParseSpawnVars(chars, sizeof(chars), &count, vars));
    }
    // a buffer too small for the pairs
    std::string out = TH_Printed([&] { EXPECT_FALSE(R_ParseSpawnVars(chars, 12, &count, vars)); });
    // The walk has just rewound, so this parse meets the first block. "classname" takes 10 of the
    // 12 bytes with its terminator, and "worldspawn" needs 11 more.
    EXPECT_EQ(out, "R_ParseSpawnVars: MAX_SPAWN_VAR_CHARS\n");

    // The failed parse stopped in the middle of a block, so the walk is put back to the start by
    // hand before tokens are counted.
    s_worldData.entityParsePoint = s_worldData.entityString;
    char token[64];
    int tokens = 0;
    while (rx->GetEntityToken(token, sizeof(token))) tokens++;
    // Braces count as tokens: 4 in the worldspawn block and 6 in the light block.
    EXPECT_EQ(tokens, 10);
    ASSERT_TRUE(rx->GetEntityToken(token, sizeof(token)));
    EXPECT_STREQ(token, "{");
}

TEST_F(GL2WorldTest, SpawnVarsRefuseMalformedBlocks) {
    std::string many = "{\n";
    // One pair more than the 64 that a block may hold.
    for (int i = 0; i < 65; i++) many += "\"k" + std::to_string(i) + "\" \"v\"\n";
    many += "}\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {many, "R_ParseSpawnVars: MAX_SPAWN_VARS\n"},
        {"x\n", "R_ParseSpawnVars: found x when expecting {\n"},
        {"{\n\"a\" }\n", "R_ParseSpawnVars: closing brace without data\n"},
        {"{\n\"a\" \"b\"\n", "R_ParseSpawnVars: EOF without closing brace\n"},
    };
    for (const auto &c : cases) {
        MapBuilder mb = GW_RenderMap();
        mb.SetEntities(c.text);
        // Each round loads a map, and a renderer accepts only one load.
        Start();
        // The load itself accepts these texts; the malformed block is reported only when the
        // entities are walked.
        ASSERT_FALSE(Load(mb.Build()).raised);
        char chars[MAX_SPAWN_VAR_CHARS];
        char *vars[MAX_SPAWN_VARS][2];
        int count = 0;
        std::string out = TH_Printed([&] { EXPECT_FALSE(R_ParseSpawnVars(chars, sizeof(chars), &count, vars)); });
        EXPECT_EQ(out, c.message) << c.text;
    }
}

}  // namespace
