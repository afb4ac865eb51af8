// test_cm_load.cpp -- loading world maps into the clip world: checksums, the
// client's reuse of the server's map, the loader's errors, inline models,
// clip handles and the temporary box, and a load through the file system.
#include <string>

#include "cm_fixture.h"

// ===========================================================================
// loading
// ===========================================================================

TEST_F(CollisionTest, LoadsBuilderMapWithFileChecksum) {
    MapBuilder mb = CM_ThreeRooms();
    mb.SetEntities("{\n\"classname\" \"worldspawn\"\n\"message\" \"three rooms\"\n}\n");
    std::vector<uint8_t> map = mb.Build();

    ASSERT_FALSE(Load(map).raised);
    EXPECT_EQ(checksum, (int)Com_BlockChecksum(map.data(), (int)map.size()));
    // The loader hands the file's checksum to the caller and keeps it in last_checksum as well.
    EXPECT_EQ(last_checksum, checksum);
    EXPECT_STREQ(cm.name, "maps/test.bsp");
    EXPECT_EQ(cm.numLeafs, 3);
    EXPECT_EQ(cm.numBrushes, 2);
    EXPECT_EQ(cm.numClusters, 3);
    EXPECT_EQ(cm.numAreas, 3);
    EXPECT_TRUE(cm.vised);
    EXPECT_STREQ(CM_EntityString(), "{\n\"classname\" \"worldspawn\"\n\"message\" \"three rooms\"\n}\n");
    // The count takes in the closing zero, hence strlen plus one.
    EXPECT_EQ(cm.numEntityChars, (int)strlen(CM_EntityString()) + 1);

    // brush bounds come from the first six sides
    EXPECT_EQ(cm.brushes[1].bounds[0][0], -32);
    // Side 5 faces +z, so its distance is the maximum itself; a minimum such as the -32 above is
    // the negated distance of a -axis side.
    EXPECT_EQ(cm.brushes[1].bounds[1][2], -48);
    // plane types: exactly +axis is axial, -axis is not
    EXPECT_EQ(cm.brushes[1].sides[1].plane->type, PLANE_X);
    // Sides come in pairs per axis, negative face first. signbits has one bit per negative normal
    // component, so side 0 on -x gives 1 << 0 = 1 and side 4 on -z gives 1 << 2 = 4.
    EXPECT_EQ(cm.brushes[1].sides[0].plane->type, PLANE_NON_AXIAL);
    EXPECT_EQ(cm.brushes[1].sides[0].plane->signbits, 1);
    EXPECT_EQ(cm.brushes[1].sides[3].plane->type, PLANE_Y);
    EXPECT_EQ(cm.brushes[1].sides[5].plane->type, PLANE_Z);
    EXPECT_EQ(cm.brushes[1].sides[4].plane->signbits, 4);
}

TEST_F(CollisionTest, EntityTextWithoutItsZeroIsTerminated) {
    MapBuilder mb = CM_ThreeRooms();
    mb.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
    std::vector<uint8_t> map = mb.Build();
    // drop the final zero from the lump and put a stray byte after it
    mbLump l = MB_GetLump(map, BSPLUMP_ENTITIES);
    // Shortening the lump by one leaves the zero outside it, and the next line overwrites that
    // byte, so a loader that read on past the lump would return text with an x in it.
    MB_SetLump(map, BSPLUMP_ENTITIES, l.offset, l.length - 1);
    map[l.offset + l.length - 1] = 'x';
    ASSERT_FALSE(Load(map).raised);
    // The count follows the lump, so here it equals the text's length without a zero.
    EXPECT_EQ(cm.numEntityChars, l.length - 1);
    EXPECT_STREQ(CM_EntityString(), "{\n\"classname\" \"worldspawn\"\n}\n");
}

TEST_F(CollisionTest, ClientLoadKeepsServerMapOfSameName) {
    std::vector<uint8_t> a = CM_ThreeRooms().Build();
    MapBuilder other;
    other.AddBox({0, 0, 0}, {8, 8, 8});
    std::vector<uint8_t> b = other.Build();
    int sumA = (int)Com_BlockChecksum(a.data(), (int)a.size());
    int sumB = (int)Com_BlockChecksum(b.data(), (int)b.size());

    ASSERT_FALSE(Load(a, "maps/a.bsp", 0).raised);
    // the client's load of the same name keeps the world (b is not read)
    ASSERT_FALSE(Load(b, "maps/a.bsp", 1).raised);
    // The checksum has to be filled in even when the load is skipped, and it is that of the world
    // in memory, although b was passed.
    EXPECT_EQ(checksum, sumA);
    EXPECT_EQ(cm.numBrushes, 2);

    // another name reloads; a client load remembers no name, so the next
    // client load of that name reads again
    ASSERT_FALSE(Load(b, "maps/b.bsp", 1).raised);
    EXPECT_EQ(checksum, sumB);
    EXPECT_STREQ(cm.name, "");
    // Passing a's bytes under b's name proves the second read: had the world been kept, the sum
    // would still be sumB.
    ASSERT_FALSE(Load(a, "maps/b.bsp", 1).raised);
    EXPECT_EQ(checksum, sumA);
    EXPECT_EQ(cm.numBrushes, 2);
}

TEST_F(CollisionTest, ClearMapForgetsTheWorld) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    CM_ClearMap();
    vec3_t p = {0, 0, -80};
    EXPECT_EQ(cm.numNodes, 0);
    EXPECT_STREQ(cm.name, "");
    // With no nodes there is no tree to walk, so point queries must answer leaf 0 and empty
    // contents.
    EXPECT_EQ(CM_PointLeafnum(p), 0);
    EXPECT_EQ(CM_PointContents(p, 0), 0);
    EXPECT_EQ(CM_NumInlineModels(), 0);
}

// The three rooms with an entity text that makes the file `bytes` long.
static std::vector<uint8_t> CM_PaddedRooms(size_t bytes) {
    MapBuilder mb = CM_ThreeRooms();
    size_t base = mb.Build().size();
    // 64 bytes are set aside for the keys and quotes around the pad, so the file comes out near
    // `bytes`. The comparison comes before the subtraction because size_t is unsigned: a target
    // below base + 64 would wrap to a huge length, and gets an empty pad instead.
    std::string pad(bytes > base + 64 ? bytes - base - 64 : 0, 'x');
    mb.SetEntities("{\n\"classname\" \"worldspawn\"\n\"message\" \"" + pad + "\"\n}\n");
    return mb.Build();
}

// Big maps have their checksum taken beside the load: the same number as
// the file's, whatever the size, and a load that fails while it is taken
// (its buffer freed at once) leaves the next loads whole.
TEST_F(CollisionTest, ChecksumOfEveryMapSizeIsTheFilesOwn) {
    // 255 KB and 257 KB lie on either side of 256 KB; the other two are well below and well above
    // it.
    for (size_t bytes : {size_t(4) << 10, size_t(255) << 10, size_t(257) << 10, size_t(3) << 20}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> map = CM_PaddedRooms(bytes);
        ASSERT_FALSE(Load(map).raised);
        EXPECT_EQ(checksum, (int)Com_BlockChecksum(map.data(), (int)map.size()));
        EXPECT_EQ(last_checksum, checksum);
        EXPECT_EQ(cm.numBrushes, 2);
        EXPECT_EQ(cm.numEntityChars, (int)strlen(CM_EntityString()) + 1);
    }

    {
        std::vector<uint8_t> bad = CM_PaddedRooms(size_t(8) << 20);
        // The first int of a brush side is its plane number, so the header and lump table stay
        // valid and the load gets as far as the brush sides before it fails.
        MB_WriteInt(bad, MB_GetLump(bad, BSPLUMP_BRUSHSIDES).offset, 1000);
        thError_t e = Load(bad);
        EXPECT_STREQ(e.text, "CM_LoadMap: maps/test.bsp: brush side 0 has a bad plane 1000");
    }
    std::vector<uint8_t> good = CM_PaddedRooms(size_t(1) << 20);
    ASSERT_FALSE(Load(good).raised);
    EXPECT_EQ(checksum, (int)Com_BlockChecksum(good.data(), (int)good.size()));
    EXPECT_EQ(cm.numBrushes, 2);
}

// Each case changes one field of a valid map and expects the loader's
// message (the loader's texts exactly; the checks of damaged files name the map).
TEST_F(CollisionTest, LoaderErrors) {
    struct Case {
        const char *what;
        // Works in place on a copy of the valid map. Offsets follow the file's records, such as
        // the area at byte 4 of a leaf and its brush count at byte 44.
        void (*damage)(std::vector<uint8_t> &m);
        const char *message;  // expected text, or a part of it when partial
        bool partial;
    };
    // The header is 8 + 17 * 8 = 144 bytes, so a lump at 144 with length 0 is empty but in range.
    // Lengths 71, 47 and 39 are one less than a shader, leaf and model record. Two six-sided
    // brushes have 12 sides, so a run of 13 is too long. A negative node child c names leaf -1 -
    // c: -4 asks for leaf 3 where 2 is the last. Child 0 of node 0 would make the tree loop.
    static const Case cases[] = {
        {"version", [](std::vector<uint8_t> &m) { MB_WriteInt(m, 4, 45); },
         "CM_LoadMap: maps/test.bsp has wrong version number (45 should be 46)", false},
        {"no shaders", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_SHADERS, 144, 0); }, "Map with no shaders", false},
        {"funny shaders", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_SHADERS, MB_GetLump(m, BSPLUMP_SHADERS).offset, 71); },
         "CMod_LoadShaders: funny lump size", false},
        {"no leafs", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_LEAFS, 144, 0); }, "Map with no leafs", false},
        {"funny leafs", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_LEAFS, MB_GetLump(m, BSPLUMP_LEAFS).offset, 47); },
         "MOD_LoadBmodel: funny lump size", false},
        {"no planes", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_PLANES, 144, 0); }, "Map with no planes", false},
        {"no models", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_MODELS, 144, 0); }, "Map with no models", false},
        {"funny models", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_MODELS, MB_GetLump(m, BSPLUMP_MODELS).offset, 39); },
         "CMod_LoadSubmodels: funny lump size", false},
        {"no nodes", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_NODES, 144, 0); }, "Map has no nodes", false},
        {"side shader", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_BRUSHSIDES).offset + 4, 99); },
         "CMod_LoadBrushSides: bad shaderNum: 99", false},
        {"brush shader", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_BRUSHES).offset + 8, -2); },
         "CMod_LoadBrushes: bad shaderNum: -2", false},
        {"short file", [](std::vector<uint8_t> &m) { m.resize(100); }, "maps/test.bsp: 100 bytes are too short", true},
        {"lump past the end", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_LIGHTGRID, (int)m.size() - 4, 8); },
         "maps/test.bsp: lump 15", true},
        {"truncated", [](std::vector<uint8_t> &m) { m.resize(m.size() - 1); }, "lies outside the file", true},
        {"negative lump length", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_FOGS, 144, -72); }, "lies outside the file", true},
        {"side plane", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_BRUSHSIDES).offset, 1000); },
         "brush side 0 has a bad plane 1000", true},
        {"brush sides run", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_BRUSHES).offset + 4, 13); },
         "brush 0 has bad sides 0+13", true},
        {"node plane", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_NODES).offset, -1); },
         "node 0 has a bad plane -1", true},
        {"node child loop", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_NODES).offset + 4, 0); },
         "node 0 has a bad child 0", true},
        {"node child leaf", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_NODES).offset + 8, -4); },
         "node 0 has a bad child -4", true},
        {"leaf brushes run", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_LEAFS).offset + 44, 100); },
         "has bad leaf brushes", true},
        {"leaf brush index", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_LEAFBRUSHES).offset, 2); },
         "leaf brush 0 names a bad brush 2", true},
        {"leaf area", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_LEAFS).offset + 4, 1 << 30); },
         "leaf 0 has a bad area", true},
        {"leaf area 256", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_LEAFS).offset + 4, MAX_MAP_AREAS); },
         "leaf 0 has a bad area 256", true},
        {"leaf cluster", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_LEAFS).offset, -7); },
         "leaf 0 has a bad cluster -7", true},
        {"vis cluster count", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_VISIBILITY).offset, 1000); },
         "visibility of 1000 clusters", true},
        {"vis row size", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_VISIBILITY).offset + 4, 100); },
         "visibility of 3 clusters of 100 bytes", true},
        {"vis too few clusters", [](std::vector<uint8_t> &m) { MB_WriteInt(m, MB_GetLump(m, BSPLUMP_VISIBILITY).offset, 2); },
         "has cluster 2 of only 2", true},
        {"vis header", [](std::vector<uint8_t> &m) { MB_SetLump(m, BSPLUMP_VISIBILITY, MB_GetLump(m, BSPLUMP_VISIBILITY).offset, 4); },
         "has no header", true},
    };
    std::vector<uint8_t> good = CM_ThreeRooms().Build();
    // The unchanged map has to load, so that each error below comes from the case's own change.
    ASSERT_FALSE(Load(good).raised);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case keeps the changes from adding up.
        std::vector<uint8_t> m = good;
        c.damage(m);
        thError_t e = Load(m);
        ASSERT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_DROP);
        if (c.partial)
            EXPECT_NE(strstr(e.text, c.message), nullptr) << e.text;
        else
            EXPECT_STREQ(e.text, c.message);
        // a failed load answers as no map
        vec3_t p = {0, 0, 0};
        EXPECT_EQ(CM_PointContents(p, 0), 0);
    }

    // the highest area that fits a snapshot's area bits loads
    std::vector<uint8_t> m = good;
    // Areas count from 0, so a leaf in area 255 makes 256 areas, the most allowed.
    MB_WriteInt(m, MB_GetLump(m, BSPLUMP_LEAFS).offset + 4, MAX_MAP_AREAS - 1);
    ASSERT_FALSE(Load(m).raised);
    EXPECT_EQ(cm.numAreas, MAX_MAP_AREAS);
    byte bits[MAX_MAP_AREA_BYTES] = {};
    EXPECT_EQ(CM_WriteAreaBits(bits, MAX_MAP_AREAS - 1), MAX_MAP_AREA_BYTES);
    // Area 255 is bit 255 & 7 = 7 of byte 255 >> 3 = 31, which is 0x80. The exact match also shows
    // that areas 248 to 254 are not joined to it.
    EXPECT_EQ(bits[MAX_MAP_AREA_BYTES - 1], 0x80);

    // The bytes are the valid map's, so the error comes from the name argument alone.
    thError_t e = TH_Catch([&] { CM_LoadMapFromMemory("", good.data(), (int)good.size(), 0, &checksum); });
    EXPECT_STREQ(e.text, "CM_LoadMap: NULL name");
}

// Regression: maps with 8190 to 8192 models loaded, and the temporary box
// and capsule handles then named real models.
TEST_F(CollisionTest, ModelCountLimit) {
    MapBuilder mb;
    mb.AddBox({0, 0, 0}, {16, 16, 16});
    // The world is model 0, so starting at 1 gives 8189 models, numbered 0 to 8188. The next
    // number is the capsule's handle.
    for (int i = 1; i < TEMP_CAPSULE_HANDLE; i++) mb.AddModel();
    ASSERT_FALSE(Load(mb.Build()).raised);
    EXPECT_EQ(CM_NumInlineModels(), TEMP_CAPSULE_HANDLE);
    EXPECT_EQ(CM_ClipHandleToModel(TEMP_CAPSULE_HANDLE), &box_model);
    EXPECT_EQ(CM_ClipHandleToModel(TEMP_BOX_HANDLE), &box_model);
    vec3_t mins = {0, 0, 0}, maxs = {8, 8, 8}, in = {4, 4, 4};
    // The world's brush from 0 to 16 holds this point too, so CONTENTS_BODY shows that the handle
    // reached the box and not a model.
    EXPECT_EQ(CM_PointContents(in, CM_TempBoxModel(mins, maxs, qfalse)), CONTENTS_BODY);

    // The builder keeps its models, so each pass adds one and the count runs from 8190 to one past
    // MAX_SUBMODELS. Counts up to MAX_SUBMODELS get the clip handle message; the last one gets the
    // table limit's message.
    for (int count = TEMP_CAPSULE_HANDLE + 1; count <= MAX_SUBMODELS + 1; count++) {
        CM_ClearMap();
        mb.AddModel();
        thError_t e = Load(mb.Build());
        EXPECT_EQ(e.level, ERRLVL_DROP);
        if (count > MAX_SUBMODELS)
            EXPECT_STREQ(e.text, "MAX_SUBMODELS exceeded");
        else
            EXPECT_EQ(std::string(e.text),
                      "CM_LoadMap: maps/test.bsp: " + std::to_string(count) + " inline models, more than the 8189 that clip handles leave room for");
    }
}

TEST_F(CollisionTest, PatchSizeLimits) {
    auto patch = [](int w, int h) {
        MapBuilder mb;
        std::vector<mbVec3> pts;
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) pts.push_back({(float)i * 8, (float)j * 8, 0});
        mb.AddPatch(w, h, pts);
        return mb.Build();
    };
    // 31 * 33 = 1023 points fit, while the 33 * 33 = 1089 below are too many. The two refusals
    // after that have few points: 4 is an even width, and 131 by 3 makes 393 points but is too
    // wide for the grid.
    EXPECT_FALSE(Load(patch(31, 33)).raised);
    ASSERT_NE(cm.surfaces[0], nullptr);
    EXPECT_EQ(cm.surfaces[0]->contents, 1);
    EXPECT_EQ(cm.surfaces[0]->pc->bounds[0][0], -1);
    // Patch bounds are widened by one: x starts at 0 - 1, and 33 rows spaced 8 apart end at 32 * 8
    // + 1 = 257.
    EXPECT_EQ(cm.surfaces[0]->pc->bounds[1][1], 32 * 8 + 1);

    EXPECT_STREQ(Load(patch(33, 33)).text, "ParseMesh: MAX_PATCH_VERTS");
    EXPECT_STREQ(Load(patch(4, 3)).text, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    EXPECT_STREQ(Load(patch(131, 3)).text, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");

    // a patch whose control points run past the vertex lump
    std::vector<uint8_t> m = patch(3, 3);
    mbLump s = MB_GetLump(m, BSPLUMP_SURFACES);
    // Byte 12 of a surface record is its first vertex. The lump holds 9, so a run of 9 from number
    // 5 would end at 14.
    MB_WriteInt(m, s.offset + 12, 5);
    EXPECT_NE(strstr(Load(m).text, "patch 0 has bad vertices 5+9"), nullptr);
}

// ===========================================================================
// inline models, clip handles and the temporary box
// ===========================================================================

TEST_F(CollisionTest, InlineModelsAndHandles) {
    MapBuilder mb = CM_ThreeRooms();
    for (int i = 1; i < 10; i++) {
        int model = mb.AddModel();
        // Model i gets one box from 10 * i to 10 * i + 4 on x, so both bounds and brush number
        // tell the models apart.
        mb.AddBox({(float)i * 10, 0, 0}, {(float)i * 10 + 4, 4, 4}, 0, model);
    }
    ASSERT_FALSE(Load(mb.Build()).raised);
    ASSERT_EQ(CM_NumInlineModels(), 10);
    EXPECT_EQ(CM_InlineModel(3), 3);

    vec3_t mins, maxs;
    CM_ModelBounds(0, mins, maxs);  // the world: the file's bounds widened by one
    EXPECT_EQ(mins[0], -257);
    EXPECT_EQ(maxs[2], 129);
    CM_ModelBounds(3, mins, maxs);
    // Model 3 spans 30 to 34 in the builder and 29 to 35 here, widened by one like the world.
    EXPECT_EQ(mins[0], 29);
    EXPECT_EQ(maxs[0], 35);
    // the model's private leaf lists its own brush
    clipModel_t *m3 = CM_ClipHandleToModel(3);
    ASSERT_EQ(m3->leaf.numLeafBrushes, 1);
    // The world has brushes 0 and 1 and model i adds brush 2 + (i - 1), so model 3 owns brush 4.
    EXPECT_EQ(cm.leafbrushes[m3->leaf.firstLeafBrush], 2 + 2);

    // The long message gives the model count, the handle and the handle limit. It is for handles
    // inside the range that name nothing: 10 is the first past ten models, and 8190 is neither a
    // model nor a temporary handle. Outside the range, at -1 and 8192, the short form is used.
    struct Case {
        int handle;
        const char *message;
    } cases[] = {
        {-1, "CM_ClipHandleToModel: bad handle -1"},
        {10, "CM_ClipHandleToModel: bad handle 10 < 10 < 8192"},
        {8190, "CM_ClipHandleToModel: bad handle 10 < 8190 < 8192"},
        {8192, "CM_ClipHandleToModel: bad handle 8192"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(TH_Catch([&] { CM_ClipHandleToModel(c.handle); }).text, c.message);
        // CM_ModelBounds has to refuse the same handles with the same text, or it would read
        // bounds from a model that does not exist.
        EXPECT_STREQ(TH_Catch([&] { CM_ModelBounds(c.handle, mins, maxs); }).text, c.message);
        Com_ClearErrorState();
    }
    EXPECT_EQ(CM_ClipHandleToModel(TEMP_BOX_HANDLE), &box_model);
    EXPECT_EQ(CM_ClipHandleToModel(TEMP_CAPSULE_HANDLE), &box_model);

    EXPECT_STREQ(TH_Catch([] { CM_InlineModel(10); }).text, "CM_InlineModel: bad number");
    EXPECT_STREQ(TH_Catch([] { CM_InlineModel(-1); }).text, "CM_InlineModel: bad number");
    // Three leafs are numbered 0 to 2, so 3 is the first bad number.
    EXPECT_STREQ(TH_Catch([] { CM_LeafCluster(3); }).text, "CM_LeafCluster: bad number");
    EXPECT_STREQ(TH_Catch([] { CM_LeafArea(-1); }).text, "CM_LeafArea: bad number");
    Com_ClearErrorState();
    // The builder is asked which leaf belongs to a region, so the test does not depend on the
    // order in which leafs are written.
    EXPECT_EQ(CM_LeafCluster(mb.RegionLeaf(2)), 2);
    EXPECT_EQ(CM_LeafArea(mb.RegionLeaf(1)), 1);
}

TEST_F(CollisionTest, TemporaryBoxAndCapsule) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    vec3_t aMins = {0, 0, 0}, aMaxs = {10, 10, 10};
    vec3_t bMins = {100, 100, 100}, bMaxs = {110, 110, 110};
    vec3_t inA = {5, 5, 5}, inB = {105, 105, 105}, mins, maxs;

    EXPECT_EQ(CM_TempBoxModel(aMins, aMaxs, 0), TEMP_BOX_HANDLE);
    EXPECT_EQ(CM_PointContents(inA, TEMP_BOX_HANDLE), CONTENTS_BODY);
    EXPECT_EQ(CM_PointContents(inB, TEMP_BOX_HANDLE), 0);
    // the six sides, in the order +x, -x, +y, -y, +z, -z
    EXPECT_EQ(box_brush->sides[0].plane->normal[0], 1);
    EXPECT_EQ(box_brush->sides[0].plane->dist, 10);
    EXPECT_EQ(box_brush->sides[1].plane->normal[0], -1);
    // A side facing -x stores the negated minimum, and -0 compares equal to 0.
    EXPECT_EQ(box_brush->sides[1].plane->dist, 0);
    EXPECT_EQ(box_brush->sides[1].plane->type, 3);
    EXPECT_EQ(box_brush->sides[5].plane->normal[2], -1);
    // all twelve planes: pair i on axis i >> 1, +axis then -axis, distances
    // max, -max, min, -min per axis
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        // Four planes per axis: bit 0 of i picks the negated normal and bit 1 the minimum corner.
        // For i = 5 the axis is 1, the normal points to -y and the corner is the maximum 10, so
        // dist is -10, type 3 + 1 = 4 and signbits 1 << 1 = 2.
        int axis = i >> 2;
        bool neg = i & 1;
        float corner = (i & 2) ? aMins[axis] : aMaxs[axis];
        EXPECT_EQ(box_planes[i].normal[axis], neg ? -1 : 1);
        EXPECT_EQ(box_planes[i].dist, neg ? -corner : corner);
        EXPECT_EQ(box_planes[i].type, neg ? 3 + axis : axis);
        EXPECT_EQ(box_planes[i].signbits, neg ? 1 << axis : 0);
    }
    // Sides 0 to 5 use planes 0, 3, 4, 7, 8 and 11: even sides take the +axis plane at the
    // maximum, odd sides the -axis plane at the minimum. The planes between them are their
    // opposites.
    for (int i = 0; i < 6; i++) EXPECT_EQ(box_brush->sides[i].plane, &box_planes[2 * i + (i & 1)]);
    EXPECT_EQ(box_brush->contents, CONTENTS_BODY);
    EXPECT_EQ(box_brush->bounds[1][2], 10);

    // the capsule call moves only the corners
    EXPECT_EQ(CM_TempBoxModel(bMins, bMaxs, 1), TEMP_CAPSULE_HANDLE);
    // The point tests go by the brush planes, which still describe the first box even though the
    // capsule call passed other corners.
    EXPECT_EQ(CM_PointContents(inA, TEMP_BOX_HANDLE), CONTENTS_BODY);
    EXPECT_EQ(CM_PointContents(inB, TEMP_BOX_HANDLE), 0);
    // Both handles lead to the same box_model, so the capsule's corners show under the box handle
    // too.
    for (int h : {TEMP_BOX_HANDLE, TEMP_CAPSULE_HANDLE}) {
        CM_ModelBounds(h, mins, maxs);
        EXPECT_EQ(mins[0], 100);
        EXPECT_EQ(maxs[2], 110);
    }

    // A box call moves the planes as well, so now the point tests follow the new corners.
    CM_TempBoxModel(bMins, bMaxs, 0);
    EXPECT_EQ(CM_PointContents(inA, TEMP_BOX_HANDLE), 0);
    EXPECT_EQ(CM_PointContents(inB, TEMP_BOX_HANDLE), CONTENTS_BODY);

    // without a map only the corners are kept
    CM_ClearMap();
    // The box's planes sit in the map's spare entries, which are gone after the clear; the handle
    // and corners must still work.
    EXPECT_EQ(CM_TempBoxModel(aMins, aMaxs, 0), TEMP_BOX_HANDLE);
    CM_ModelBounds(TEMP_BOX_HANDLE, mins, maxs);
    EXPECT_EQ(maxs[1], 10);
}

TEST_F(CollisionTest, LoaderRegistersItsVariables) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    // The mask drops other flags these variables may have, while a cvar with a wrong archive flag
    // still fails.
    const int mask = CVAR_ARCHIVE | CVAR_CHEAT;
    EXPECT_EQ(Cvar_Flags("cm_noAreas") & mask, CVAR_CHEAT);
    EXPECT_EQ(Cvar_Flags("cm_noCurves") & mask, CVAR_CHEAT);
    EXPECT_EQ(Cvar_Flags("cm_playerCurveClip") & mask, CVAR_ARCHIVE | CVAR_CHEAT);
    EXPECT_STREQ(Cvar_VariableString("cm_playerCurveClip"), "1");
}

// ===========================================================================
// the whole clip world, against digests recorded from an earlier loader
// ===========================================================================

namespace {

// Every value a load leaves in the clip world, pointers as indexes, in one
// byte string.
struct WorldBytes {
    std::string bytes;
    template <typename T>
    void Put(const T &v) {
        // Copies the value's memory as it is, so the digests depend on type sizes and byte order.
        // PutPlane and PutLeaf go field by field, which keeps other bytes of their structs out.
        bytes.append((const char *)&v, sizeof(v));
    }
    void PutPlane(const plane_t &p) {
        for (int k = 0; k < 3; k++) Put(p.normal[k]);
        Put(p.dist);
        Put(p.type);
        Put(p.signbits);
    }
    void PutLeaf(const clipLeaf_t &l) {
        Put(l.cluster);
        Put(l.area);
        Put(l.numLeafBrushes);
        // Writes the entries and not the first index: a list may move within cm.leafbrushes
        // without changing the digest, but its length, content and order count.
        for (int i = 0; i < l.numLeafBrushes; i++) Put(cm.leafbrushes[l.firstLeafBrush + i]);
        Put(l.numLeafSurfaces);
        for (int i = 0; i < l.numLeafSurfaces; i++) Put(cm.leafsurfaces[l.firstLeafSurface + i]);
    }
};

// Needs a loaded map. Counts go before their arrays, and pointers become offsets from the array
// they point into, so the same map gives the same bytes wherever memory was allocated. The order
// and width of the values are part of the digest: changing them here changes the recorded numbers.
std::string CurrentWorld() {
    WorldBytes w;
    w.bytes.append(cm.name);
    w.Put(cm.numShaders);
    w.bytes.append((const char *)cm.shaders, (size_t)cm.numShaders * sizeof(*cm.shaders));
    // the spare entries hold the temporary box
    w.Put(cm.numPlanes);
    // The counts leave out the temporary box, so the loops run past them: 12 planes here, then 6
    // sides and 1 brush.
    for (int i = 0; i < cm.numPlanes + 12; i++) w.PutPlane(cm.planes[i]);
    w.Put(cm.numBrushSides);
    for (int i = 0; i < cm.numBrushSides + 6; i++) {
        const clipBrushSide_t &s = cm.brushsides[i];
        w.Put((int)(s.plane - cm.planes));
        w.Put(s.surfaceFlags);
        w.Put(s.shaderNum);
    }
    w.Put(cm.numBrushes);
    for (int i = 0; i < cm.numBrushes + 1; i++) {
        const clipBrush_t &b = cm.brushes[i];
        w.Put(b.shaderNum);
        w.Put(b.contents);
        w.Put(b.bounds);
        w.Put(b.numsides);
        w.Put((int)(b.sides - cm.brushsides));
        w.Put(b.checkcount);
    }
    w.Put(cm.numNodes);
    for (int i = 0; i < cm.numNodes; i++) {
        w.Put((int)(cm.nodes[i].plane - cm.planes));
        w.Put(cm.nodes[i].children);
    }
    w.Put(cm.numLeafs);
    w.Put(cm.numLeafBrushes);
    w.Put(cm.numLeafSurfaces);
    for (int i = 0; i < cm.numLeafs; i++) w.PutLeaf(cm.leafs[i]);
    w.Put(cm.numSubModels);
    for (int i = 0; i < cm.numSubModels; i++) {
        w.Put(cm.cmodels[i].mins);
        w.Put(cm.cmodels[i].maxs);
        w.PutLeaf(cm.cmodels[i].leaf);
    }
    // box_model is not among the models written above, so its leaf entry is recorded separately.
    w.Put(box_model.leaf.firstLeafBrush);
    w.Put(cm.leafbrushes[box_model.leaf.firstLeafBrush]);
    w.Put(cm.numClusters);
    w.Put(cm.clusterBytes);
    w.Put(cm.vised);
    // Without visibility data a single row is read, whatever the cluster count.
    int rows = cm.vised ? cm.numClusters : 1;
    w.bytes.append((const char *)cm.visibility, (size_t)(rows * cm.clusterBytes));
    w.Put(cm.numEntityChars);
    // One byte more than the count, so the zero the loader puts after a text that lacks its own is
    // covered too.
    w.bytes.append(cm.entityString, (size_t)cm.numEntityChars + 1);
    w.Put(cm.numAreas);
    for (int i = 0; i < cm.numAreas; i++) w.Put(cm.areas[i]);
    for (int i = 0; i < cm.numAreas * cm.numAreas; i++) w.Put(cm.areaPortals[i]);
    w.Put(cm.numSurfaces);
    for (int i = 0; i < cm.numSurfaces; i++) {
        const clipPatch_t *p = cm.surfaces[i];
        // The flag keeps each surface's place in the bytes: one without a patch writes a single
        // false and its null pointer is not followed.
        w.Put(p != nullptr);
        if (!p) continue;
        w.Put(p->checkcount);
        w.Put(p->surfaceFlags);
        w.Put(p->contents);
        const patchCollision_t *pc = p->pc;
        w.Put(pc->bounds);
        w.Put(pc->numPlanes);
        // Planes here and facets below go in as whole records, so every byte of them, unused slots
        // included, has to be the same on each load.
        w.bytes.append((const char *)pc->planes, (size_t)pc->numPlanes * sizeof(*pc->planes));
        w.Put(pc->numFacets);
        w.bytes.append((const char *)pc->facets, (size_t)pc->numFacets * sizeof(*pc->facets));
    }
    // These counters and the checkcounts above are in the digest, so the test takes the bytes
    // straight after the load, with no query between.
    w.Put(cm.floodvalid);
    w.Put(cm.checkcount);
    return w.bytes;
}

// Arches, bends, hills and rings among a grid of pillars, some of them
// inline models, with shaders of their own flags and slanted brush sides.
MapBuilder PatchCity() {
    MapBuilder mb;
    int slick = mb.AddShader("textures/slick", 0x2, CONTENTS_SOLID);
    int clip = mb.AddShader("textures/clip", 0x80, 0x10000);
    mb.AddBox({-1024, -1024, -16}, {1024, 1024, 0});
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            float x0 = -1024 + x * 256 + 32, y0 = -1024 + y * 256 + 32;
            // The remainder is 0 to 8, so heights run from 64 to 320 in steps of 32; x = 1, y = 0
            // gives 64 + 7 * 32 = 288.
            float h = (float)(64 + ((x * 7 + y * 13) % 9) * 32);
            // The slanted plane passes through the top face at x0 + 40, which fixes its distance.
            // It cuts off the last 8 units of the top edge and meets the far side at h - 6, since
            // 8 * 0.6 / 0.8 = 6.
            if ((x + y) % 5 == 0)
                mb.AddBrush({x0, y0, 0}, {x0 + 48, y0 + 48, h}, {{{0.6f, 0, 0.8f}, 0.6f * (x0 + 40) + 0.8f * h}}, slick);
            else
                mb.AddBox({x0, y0, 0}, {x0 + 48, y0 + 48, h}, (x * y) % 3 == 1 ? clip : 0);
        }
    for (int k = 0; k < 12; k++) {
        // Twelve groups in four columns and three rows, 512 apart. k = 5 is column 1, row 1: x0 =
        // -1024 + 512 + 80 = -432 and y0 = -1024 + 512 + 32 = -480.
        float x0 = -1024 + (k % 4) * 512 + 80, y0 = -1024 + (k / 4) * 512 + 32;
        std::vector<mbVec3> arch, bend, hill, ring;
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 5; i++) arch.push_back({x0 + i * 22.0f, y0 + j * 24.0f, (i == 1 || i == 3) ? 160.0f : (i == 2 ? 128.0f : 48.0f)});
        for (int j = 0; j < 3; j++) {
            bend.push_back({x0 + 176, y0, j * 32.0f});
            bend.push_back({x0 + 176, y0 + 48, j * 32.0f});
            bend.push_back({x0 + 128, y0 + 48, j * 32.0f});
        }
        // 0.785 is about a quarter of pi, so the sines go 0, 0.7, 1, 0.7, 0 over the five points:
        // the rim lies near 300 and the middle control point near 348. Adding k gives each hill
        // its own height.
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++)
                hill.push_back({x0 + i * 32.0f, y0 + 128 + j * 32.0f, 300 + 48.0f * sinf(0.785f * i) * sinf(0.785f * j) + k});
        // Nine control points make four quadratic arcs. The odd ones are the corners of a square
        // that pull the curve round, and the last repeats the first to close the ring.
        static const float quarter[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 9; i++) ring.push_back({x0 + 200 + 40 * quarter[i][0], y0 + 300 + 40 * quarter[i][1], 24.0f * j});
        mb.AddPatch(5, 3, arch, k % 3 == 0 ? slick : 0);
        mb.AddPatch(3, 3, bend);
        mb.AddPatch(5, 5, hill, clip);
        mb.AddPatch(9, 3, ring);
    }
    for (int i = 0; i < 3; i++) {
        int model = mb.AddModel();
        mb.AddBox({(float)i * 64, 900, 0}, {(float)i * 64 + 32, 932, 32}, 0, model);
        std::vector<mbVec3> flap;
        // The middle column is raised by 8 and each row by 4, so the flap is bent and not flat.
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) flap.push_back({(float)i * 64 + 16 * k, 950 + 16.0f * j, 8.0f * (k == 1) + 4.0f * j});
        // The model argument puts the patch in the inline model's surface list and not in the
        // world's.
        mb.AddPatch(3, 3, flap, 0, model);
    }
    mb.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
    return mb;
}

}  // namespace

// A map's whole clip world stays as the loader recorded here built it, byte
// for byte: brushes, sides and planes, the tree, inline models' lists,
// visibility and areas, every patch's planes and facets. A change to the
// map builder changes the digests too.
TEST_F(CollisionTest, LoadedWorldMatchesRecordedDigests) {
    MapBuilder rooms = CM_ThreeRooms();
    // AddModel returns the new model's number, which the box then takes, so models 1 to 3 own one
    // brush each.
    for (int i = 1; i < 4; i++) rooms.AddBox({(float)i * 10, 0, 0}, {(float)i * 10 + 4, 4, 4}, 0, rooms.AddModel());
    MapBuilder city = PatchCity();
    // Built again from the same code, so visibility is the one difference between the two city
    // cases.
    MapBuilder vised = PatchCity();
    vised.EnableVisibility();
    struct Case {
        const char *name;
        std::vector<uint8_t> map;
        unsigned digest;
        size_t bytes;
    } cases[] = {
        {"rooms", rooms.Build(), 0xf97ad4dd, 1859},
        {"patch city", city.Build(), 0x2eb8a02b, 102343},
        {"patch city, visibility", vised.Build(), 0x05d60384, 102415},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(Load(c.map).raised);
        std::string world = CurrentWorld();
        EXPECT_EQ(Com_BlockChecksum(world.data(), (int)world.size()), c.digest);
        // The length tells a change in how much is stored from a change of value at the same size.
        EXPECT_EQ(world.size(), c.bytes);
        // The next case starts from an empty world, with nothing carried over from this one.
        CM_ClearMap();
    }
}
