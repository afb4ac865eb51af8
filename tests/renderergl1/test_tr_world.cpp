// World map loading: builder maps through the export table of the library
// in process, the loaded records read back.
#include <cmath>

#include "renderergl1/world_fixture.h"

// Runs one good map through the whole loader and reads the result back from the globals tr and
// s_worldData. The ASSERT checks guard what later lines depend on: a surface's type is asserted
// before its fields are trusted, and array counts before their elements are read.
TEST_F(GL1WorldTest, LoadsEveryRecordOfTheRenderMap) {
    MapBuilder mb = GW_RenderMap();
    const std::vector<uint8_t> map = mb.Build();
    thError_t e = Load(map);
    ASSERT_FALSE(e.raised) << e.text;
    // The loader fills one static world record and points tr.world at it, so the rest of the test
    // can read s_worldData directly.
    ASSERT_EQ(tr.world, &s_worldData);
    EXPECT_STREQ(s_worldData.name, "maps/w.bsp");
    EXPECT_STREQ(s_worldData.baseName, "w");
    EXPECT_GT(s_worldData.dataSize, 0);
    EXPECT_NE(printed.find("...loaded 6 faces, 1 meshes, 1 trisurfs, 1 flares\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("stitched 0 LoD cracks\n"), std::string::npos);

    // faces: the room's inward sides, lightmap 0, plane from the file
    const int first = mb.RenderSurfaceNum(0);
    for (int s = 0; s < 6; s++) {
        ASSERT_EQ(Type(first + s), SURFTYPE_FACE);
        const faceSurface_t *face = (const faceSurface_t *)Surface(first + s).data;
        EXPECT_EQ(face->pointCount, 4);
        EXPECT_EQ(face->indexCount, 6);
        // The offset counts bytes from the start of the face record: 40 bytes before the points,
        // then 4 points of 32 bytes, so the indexes begin at byte 168. A change to the record's
        // layout or the point size has to be matched here.
        EXPECT_EQ(face->indexOffset, 40 + 4 * 32);
        EXPECT_EQ(Surface(first + s).shader->lightmapIndex, 0);
        EXPECT_EQ(Surface(first + s).fogIndex, 0);
    }
    const faceSurface_t *minusX = (const faceSurface_t *)Surface(first).data;
    EXPECT_EQ(minusX->plane.normal[0], 1.0f);  // facing into the room
    // The distance is the normal times a point on the plane: this wall stands at x = -256 and its
    // normal is +1 along x, so 1 * -256 = -256.
    EXPECT_EQ(minusX->plane.dist, -256.0f);
    EXPECT_EQ(minusX->plane.type, PLANE_X);

    // the patch: a grid in the hunk with the file's group sphere
    ASSERT_EQ(Type(mb.SurfaceNum(0)), SURFTYPE_GRID);
    const gridSurface_t *grid = (const gridSurface_t *)Surface(mb.SurfaceNum(0)).data;
    EXPECT_EQ(grid->lodOrigin[0], 96.0f);
    // The radius reaches from the centre to a corner of the patch's box, with half sizes 32, 32
    // and 8: sqrt(1024 + 1024 + 64), about 45.96.
    EXPECT_FLOAT_EQ(grid->lodRadius, std::sqrt(32.0f * 32 + 32 * 32 + 8 * 8));
    EXPECT_EQ(Surface(mb.SurfaceNum(0)).shader->lightmapIndex, LIGHTMAP_NONE);  // the file says -1

    const triangleSurface_t *soup = (const triangleSurface_t *)Surface(mb.RenderSurfaceNum(6)).data;
    ASSERT_EQ(soup->surfaceType, SURFTYPE_TRIANGLES);
    EXPECT_EQ(soup->vertCount, 3);
    // The vertices start right behind the record and the indexes right behind the three vertices,
    // so the record and both arrays share one block and neither pointer may be freed by itself.
    EXPECT_EQ((void *)soup->verts, (void *)(soup + 1));
    EXPECT_EQ((void *)soup->indexes, (void *)(soup->verts + 3));
    EXPECT_EQ(soup->cullBounds[1][0], 120.0f);
    const flareSurface_t *flare = (const flareSurface_t *)Surface(mb.RenderSurfaceNum(7)).data;
    ASSERT_EQ(flare->surfaceType, SURFTYPE_FLARE);
    EXPECT_EQ(flare->origin[2], 64.0f);
    EXPECT_EQ(flare->color[1], 0.5f);
    EXPECT_EQ(flare->normal[2], -1.0f);

    // fog 1 over room 1, its visible side the top (+z, negated)
    ASSERT_EQ(s_worldData.numfogs, 2);
    // Slot 0 stands for no fog, so the map's single fog volume makes numfogs 2 and lands in slot
    // 1. That is also why the unfogged faces above have fogIndex 0.
    const worldFog_t &fog = s_worldData.fogs[1];
    EXPECT_EQ(fog.bounds[0][0], 0.0f);
    EXPECT_EQ(fog.bounds[1][0], 256.0f);
    EXPECT_EQ(fog.bounds[0][2], -128.0f);
    EXPECT_TRUE(fog.hasSurface);
    EXPECT_EQ(fog.surface[2], -1.0f);
    // The top side has normal +z and distance 128. Both are stored negated, giving -1 here and
    // -128 for the distance.
    EXPECT_EQ(fog.surface[3], -128.0f);

    // tree: 3 nodes, 4 leaves, parents, clusters, areas, visibility
    ASSERT_EQ(s_worldData.numDecisionNodes, 3);
    // Nodes and leaves share one array with the leaves behind the nodes: 3 + 4 = 7, so nodes[0] to
    // nodes[2] split space and nodes[3] to nodes[6] are leaves. A contents value of -1 marks a
    // splitting node.
    ASSERT_EQ(s_worldData.numnodes, 7);
    const worldNode_t *nodes = s_worldData.nodes;
    EXPECT_EQ(nodes[0].contents, -1);
    EXPECT_EQ(nodes[0].parent, nullptr);
    EXPECT_EQ(nodes[1].parent, &nodes[0]);
    EXPECT_EQ(nodes[2].parent, &nodes[0]);
    EXPECT_EQ(nodes[3].parent, &nodes[1]);
    EXPECT_EQ(nodes[6].parent, &nodes[2]);
    EXPECT_EQ(nodes[0].children[0], &nodes[1]);
    EXPECT_EQ(nodes[1].children[1], &nodes[4]);
    EXPECT_EQ(nodes[3].cluster, 1);
    EXPECT_EQ(nodes[3].area, 1);
    EXPECT_EQ(nodes[6].cluster, 0);
    EXPECT_EQ(nodes[6].contents, 0);
    EXPECT_GT(nodes[6].numMarkSurfaces, 0);
    EXPECT_EQ(s_worldData.numClusters, 2);
    EXPECT_EQ(s_worldData.clusterBytes, 1);
    ASSERT_NE(s_worldData.vis, nullptr);
    // A visibility row has one bit per cluster, so two clusters fit in one byte, and 3 (binary 11)
    // means cluster 0 sees itself and cluster 1. The novis row has its bits set instead, even in
    // byte 63, far past the one byte this map needs.
    EXPECT_EQ(s_worldData.vis[0], 3);
    EXPECT_EQ(s_worldData.novis[63], 0xff);

    // the inline model: "*0" is the world
    ASSERT_EQ(tr.numModels, 2);
    EXPECT_STREQ(tr.models[1]->name, "*0");
    EXPECT_EQ(tr.models[1]->type, MODTYPE_BRUSH);
    // The world model owns 6 faces, 1 patch, 1 triangle soup and 1 flare, which makes 9 surfaces.
    EXPECT_EQ(tr.models[1]->bmodel->numSurfaces, 9);
    EXPECT_EQ(R_GetModelByHandle(1), tr.models[1]);
    // With two models the valid handles are 0 and 1. A handle past the end or below zero gives
    // model 0 rather than a null pointer.
    EXPECT_EQ(R_GetModelByHandle(2), tr.models[0]);
    EXPECT_EQ(R_GetModelByHandle(-1), tr.models[0]);

    // light grid: the builder's bounds, colours shifted by the map's bits
    int bounds[3];
    mb.LightGridBounds(bounds);
    ASSERT_NE(s_worldData.lightGridData, nullptr);
    for (int i = 0; i < 3; i++) EXPECT_EQ(s_worldData.lightGridBounds[i], bounds[i]);
    byte in[4] = {10, 20, 30, 0}, shifted[4];
    R_ColorShiftLightingBytes(in, shifted);
    // The expected byte comes from the same shift function applied to the builder's colour, so the
    // check holds whatever overbright bits are in effect.
    EXPECT_EQ(s_worldData.lightGridData[0].directed[2], shifted[2]);
    EXPECT_EQ(s_worldData.lightGridData[0].latLong[1], 64);
}

TEST_F(GL1WorldTest, DropErrorsOfTheFileHeaderAndRecords) {
    std::vector<uint8_t> map = GW_RenderMap().Build();
    std::vector<uint8_t> v47 = map;
    // The version is the second four-byte word of the file, behind the ident.
    MB_WriteInt(v47, 4, 47);
    memcpy(v47.data(), "XXXX", 4);  // the ident is not examined
    thError_t e = Load(v47);
    ASSERT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "RE_LoadWorldMap: maps/w.bsp has wrong version number (47 should be 46)");
    EXPECT_EQ(tr.world, nullptr);
    // The loaded flag stays set even though this load failed and left no world. The next load is
    // therefore refused as redundant, and the cases below each call Start() first.
    EXPECT_TRUE(tr.worldMapLoaded);

    e = Load(map);
    EXPECT_STREQ(e.text, "ERROR: attempted to redundantly load world map");

    Start();
    std::vector<uint8_t> funny = map;
    // 1000 bytes is not a whole number of surface records, which is what the loader's size check
    // looks for.
    MB_SetLump(funny, BSPLUMP_SURFACES, MB_GetLump(map, BSPLUMP_SURFACES).offset, 1000);
    e = Load(funny);
    EXPECT_STREQ(e.text, "LoadMap: funny lump size in maps/w.bsp");

    Start();
    e = LoadInstalled("missing");
    EXPECT_STREQ(e.text, "RE_LoadWorldMap: maps/missing.bsp not found");
}

// Lightmap lumps of one, two and no lightmaps, and vertex lighting.
TEST_F(GL1WorldTest, LightmapsAndVertexLight) {
    struct row_t {
        int lightmaps;
        bool vertexLight;
        int images;
        int faceLightmap;
    } rows[] = {{1, false, 2, 0}, {2, false, 2, 0}, {0, false, 0, LIGHTMAP_VERTEX}, {2, true, 0, LIGHTMAP_VERTEX}};
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.lightmaps);
        // The cvar is set before Start() so that the renderer comes up with this row's value.
        Cvar_Set("r_vertexLight", row.vertexLight ? "1" : "0");
        Start();
        MapBuilder mb;
        const int wall = mb.AddShader("textures/w/wall", 0, 1);
        const int a = mb.AddShader("textures/w/a", 0, 1);
        const int room = mb.AddBox({-64, -64, -64}, {64, 64, 64}, wall);
        mb.AddBoxFaces(room, wall, 0, true);
        const int patch = mb.AddPatch(3, 3, GW_PatchPoints(0, 0, 8), wall);
        mb.SetPatchRender(patch, 0);
        for (int i = 0; i < row.lightmaps; i++) mb.AddLightmap(GW_Lightmap(100, 50, 25 + i));
        // The pair reads old;new. Only the row with vertex lighting expects the wall to be
        // remapped; the others expect this key to have no effect.
        mb.SetEntities("{\n\"vertexremapshader\" \"textures/w/wall;textures/w/a\"\n}\n");
        const std::vector<uint8_t> map = mb.Build();
        (void)a;
        thError_t e = Load(map);
        ASSERT_FALSE(e.raised) << e.text;
        // A single lightmap in the file is counted as two, and a second image exists for it. With
        // vertex lighting the count still follows the file (2 in the last row) although no image
        // is created.
        EXPECT_EQ(tr.numLightmaps, row.vertexLight ? row.lightmaps : row.images);
        EXPECT_EQ(Image("*lightmap0") != nullptr, row.images > 0);
        EXPECT_EQ(Image("*lightmap1") != nullptr, row.images > 1);
        if (row.images) {
            EXPECT_EQ(Image("*lightmap1")->flags, 0x70);
            EXPECT_EQ(Image("*lightmap1")->width, 128);
        }
        EXPECT_EQ(Surface(mb.RenderSurfaceNum(0)).shader->lightmapIndex, row.faceLightmap);
        EXPECT_EQ(Surface(mb.SurfaceNum(patch)).shader->lightmapIndex, row.faceLightmap);
        renderShader_t *remapped = Surface(mb.RenderSurfaceNum(0)).shader->remappedShader;
        if (row.vertexLight) {
            ASSERT_NE(remapped, nullptr);
            EXPECT_STREQ(remapped->name, "textures/w/a");
        } else {
            EXPECT_EQ(remapped, nullptr);
        }
    }
    // Cvars outlive this test's last row, so the default is put back for whatever runs next.
    Cvar_Set("r_vertexLight", "0");
}

TEST_F(GL1WorldTest, OversizedFacesNoDrawPatchesAndBadSoupIndexes) {
    MapBuilder mb;
    const int wall = mb.AddShader("textures/w/wall", 0, 1);
    const int nodraw = mb.AddShader("textures/w/nodraw", 0x80, 0);
    std::vector<mbDrawVert> points;
    for (int i = 0; i < 70; i++) {
        const float a = (float)i * 2 * (float)M_PI / 70;
        points.push_back(GW_Vert(64 * std::cos(a), 64 * std::sin(a), 0));
    }
    const int face = mb.AddFace(points, {}, wall);  // a fan: the last 6 triangles use dropped points
    const int patch = mb.AddPatch(3, 3, GW_PatchPoints(0, 0, 8), nodraw);
    mb.AddBox({-64, -64, -64}, {64, 64, 64});
    const std::vector<uint8_t> map = mb.Build();
    thError_t e = Load(map);
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_NE(printed.find("WARNING: MAX_FACE_POINTS exceeded: 70\n"), std::string::npos);
    const faceSurface_t *f = (const faceSurface_t *)Surface(mb.RenderSurfaceNum(face)).data;
    EXPECT_EQ(f->pointCount, 64);
    // A fan over n points has n - 2 triangles: 70 points give 68. Dropping the 6 that use lost
    // points leaves 62, or 186 indexes.
    EXPECT_EQ(f->indexCount, 62 * 3);
    const int *indexes = (const int *)((const byte *)f + f->indexOffset);
    // No index may reach past the 64 points kept, or drawing would read beyond the face's point
    // array.
    for (int i = 0; i < f->indexCount; i++) EXPECT_LT(indexes[i], 64);
    EXPECT_EQ(Surface(mb.RenderSurfaceNum(face)).shader, tr.defaultShader);
    EXPECT_EQ(Type(mb.SurfaceNum(patch)), SURFTYPE_SKIP);

    Start();
    MapBuilder soup;
    // Three vertices allow indexes 0 to 2, so 3 is the first value out of range.
    soup.AddTriangleSoup({GW_Vert(0, 0, 0), GW_Vert(1, 0, 0), GW_Vert(0, 1, 0)}, {0, 1, 3});
    e = Load(soup.Build());
    EXPECT_STREQ(e.text, "Bad index in triangle surface");
}

TEST_F(GL1WorldTest, FogBrushSidesPastTheSideLump) {
    MapBuilder mb;
    mb.AddBox({-64, -64, -64}, {64, 64, 64});
    const int fogBrush = mb.AddBox({0, 0, 0}, {32, 32, 32});
    mb.AddFog(fogBrush, "textures/w/fog");
    std::vector<uint8_t> map = mb.Build();
    // the fog brush's first side 5 before the end of the side lump
    const mbLump brushes = MB_GetLump(map, BSPLUMP_BRUSHES), sides = MB_GetLump(map, BSPLUMP_BRUSHSIDES);
    // Brush records are 12 bytes and start with the first side's number; side records are 8 bytes.
    // With N sides in the lump, a box's six sides now run from N - 5 to N, and N is one past the
    // last.
    MB_WriteInt(map, brushes.offset + 12 * mb.BrushNum(fogBrush), sides.length / 8 - 5);
    thError_t e = Load(map);
    EXPECT_STREQ(e.text, "fog brush sideNumber out of range");
}

// The first entity's keys: remaps, the grid size, case rules.
TEST_F(GL1WorldTest, EntityKeys) {
    struct row_t {
        const char *entities;
        const char *warning;
        // The grid size expected after loading. It stays 64 64 128 when the values are zero,
        // negative or nan, when the text has no opening brace, and when a remap without a
        // semicolon comes first, since reading stops at that key.
        float grid[3];
        const char *remapped;  // what "textures/w/a" is remapped to, or null
    } rows[] = {
        {"{\n\"remapshader\" \"textures/w/a;textures/w/b\"\n}\n", nullptr, {64, 64, 128}, "textures/w/b"},
        {"{\n\"remapshader\" \"textures/w/a\"\n\"gridsize\" \"32 32 32\"\n}\n",
         "WARNING: no semi colon in shaderremap 'textures/w/a'\n", {64, 64, 128}, nullptr},
        {"{\n\"GRIDSIZE\" \"32 48 64\"\n\"RemapShader\" \"textures/w/a;textures/w/b\"\n}\n", nullptr, {32, 48, 64}, nullptr},
        {"{\n\"gridsize\" \"0 -1 nan\"\n}\n", nullptr, {64, 64, 128}, nullptr},
        {"\"gridsize\" \"32 32 32\"\n", nullptr, {64, 64, 128}, nullptr},  // no opening brace
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.entities);
        Start();
        MapBuilder mb;
        const int a = mb.AddShader("textures/w/a", 0, 1);
        mb.AddShader("textures/w/b", 0, 1);
        mb.AddFace({GW_Vert(0, 0, 0), GW_Vert(0, 10, 0), GW_Vert(10, 0, 0)}, {}, a);
        mb.AddBox({-64, -64, -64}, {64, 64, 64});
        mb.SetEntities(row.entities);
        thError_t e = Load(mb.Build());
        ASSERT_FALSE(e.raised) << e.text;
        if (row.warning) {
            EXPECT_NE(printed.find(row.warning), std::string::npos) << printed;
        }
        for (int i = 0; i < 3; i++) EXPECT_EQ(s_worldData.lightGridSize[i], row.grid[i]);
        const renderShader_t *sh = R_FindShaderByName("textures/w/a");
        // The row with capitals shows that the two keys differ: GRIDSIZE is accepted in upper
        // case, while RemapShader is not recognised and leaves the shader alone.
        if (row.remapped) {
            ASSERT_NE(sh->remappedShader, nullptr);
            EXPECT_STREQ(sh->remappedShader->name, row.remapped);
            EXPECT_EQ(sh->timeOffset, 0.0);
        } else {
            EXPECT_EQ(sh->remappedShader, nullptr);
        }
    }
}

TEST_F(GL1WorldTest, LightGridOfTheWrongLength) {
    MapBuilder mb = GW_RenderMap();
    std::vector<uint8_t> map = mb.Build();
    const mbLump grid = MB_GetLump(map, BSPLUMP_LIGHTGRID);
    // The lump is cut by 8 bytes, one grid sample, so its length no longer matches the grid's
    // bounds. The loader then goes without a light grid but still loads the world.
    MB_SetLump(map, BSPLUMP_LIGHTGRID, grid.offset, grid.length - 8);
    thError_t e = Load(map);
    ASSERT_FALSE(e.raised) << e.text;
    size_t first = printed.find("WARNING: light grid mismatch\n");
    EXPECT_NE(first, std::string::npos);
    // Searching on from just past the first match shows that the warning is printed once only.
    EXPECT_EQ(printed.find("WARNING: light grid mismatch\n", first + 1), std::string::npos);
    EXPECT_EQ(s_worldData.lightGridData, nullptr);
    EXPECT_EQ(tr.world, &s_worldData);
}

TEST_F(GL1WorldTest, EntityTokensComeRoundAgain) {
    MapBuilder mb;
    mb.AddBox({-64, -64, -64}, {64, 64, 64});
    mb.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
    ASSERT_FALSE(Load(mb.Build()).raised);
    const char *expected[] = {"{", "classname", "worldspawn", "}"};
    // The call that finds no more tokens returns false with an empty string and also rewinds to
    // the start, so the second round must read the same four tokens.
    for (int round = 0; round < 2; round++) {
        char buffer[64];
        for (const char *token : expected) {
            EXPECT_TRUE(rx->GetEntityToken(buffer, sizeof(buffer)));
            EXPECT_STREQ(buffer, token);
        }
        EXPECT_FALSE(rx->GetEntityToken(buffer, sizeof(buffer)));
        EXPECT_STREQ(buffer, "");
    }
    char small[4];
    // This call uses up the opening brace. The next token, classname, is cut to three characters
    // plus the terminator to fit the four-byte buffer.
    rx->GetEntityToken(small, sizeof(small));
    EXPECT_TRUE(rx->GetEntityToken(small, sizeof(small)));
    EXPECT_STREQ(small, "cla");
}

TEST_F(GL1WorldTest, ColorShiftKeepsTheHue) {
    const int savedBits = r_mapOverBrightBits->integer;
    r_mapOverBrightBits->integer = 2;
    const int saved = tr.overbrightBits;
    tr.overbrightBits = 0;
    const byte in[4] = {100, 50, 25, 7};
    byte out[4];
    // The shift is 2 - 0 = 2 bits, giving 400, 200 and 100. As 400 exceeds 255, the three are
    // scaled by 255 / 400 to 255, 127 and 63, rounded down, which keeps their ratio where clamping
    // each would not. Alpha passes through.
    R_ColorShiftLightingBytes(in, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out[2], 63);
    EXPECT_EQ(out[3], 7);
    // Here 2 - 3 would be a negative shift, which is treated as zero.
    tr.overbrightBits = 3;  // darker than the bits in effect: unchanged
    R_ColorShiftLightingBytes(in, out);
    EXPECT_EQ(out[0], 100);
    tr.overbrightBits = saved;
    r_mapOverBrightBits->integer = savedBits;
}

// Many fog volumes: 31 are kept, surfaces of the others draw without fog.
TEST_F(GL1WorldTest, FogVolumesBeyondTheSortKey) {
    MapBuilder mb;
    mb.AddBox({-64, -64, -64}, {64, 64, 64});
    std::vector<int> faces;
    for (int i = 0; i < 40; i++) {
        const int b = mb.AddBox({(float)i, 0, 0}, {(float)i + 1, 1, 1});
        mb.AddFog(b, "textures/w/fog");
        mbSurface s;
        // The file numbers fogs from 0 and the loaded surface from 1, so fog 30 becomes index 31,
        // the last one kept. Fog 31 would need index 32 and falls back to 0, no fog.
        s.fog = i;
        s.verts = {GW_Vert(0, 0, 0), GW_Vert(0, 1, 0), GW_Vert(1, 0, 0)};
        s.indexes = {0, 1, 2};
        faces.push_back(mb.AddSurface(s));
    }
    std::vector<uint8_t> map = mb.Build();
    thError_t e = Load(map);
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_NE(printed.find("WARNING: maps/w.bsp has 40 fog volumes, only the first 31 are kept (9 ignored)\n"), std::string::npos);
    EXPECT_EQ(s_worldData.numfogs, 32);
    EXPECT_EQ(Surface(mb.RenderSurfaceNum(faces[30])).fogIndex, 31);
    EXPECT_EQ(Surface(mb.RenderSurfaceNum(faces[31])).fogIndex, 0);
}

// Rows the engine already holds are used in place of a copy.
TEST_F(GL1WorldTest, ExternalVisibilityRowsAreUsedInPlace) {
    // The world keeps this pointer instead of copying the rows, so they must outlive it, hence
    // static. There are two rows of one byte, one for each cluster of the map.
    static const byte rows[2] = {3, 3};
    rx->SetWorldVisData(rows);
    thError_t e = Load(GW_RenderMap().Build());
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_EQ(s_worldData.vis, rows);
}
