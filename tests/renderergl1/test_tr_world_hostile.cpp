// Damaged builder maps: each gives its drop error "LoadMap: ..." naming the
// map (or the Part's own message), or loads with the stated warning; none
// reads outside the file (the sanitizer preset runs the same table), and
// the library loads the intact map afterwards.
#include <cstddef>

#include "renderergl1/world_fixture.h"

namespace {

// Builds a table of damaged maps and runs it against the loader. A row holds a title, a function
// that damages a fresh map, and the expected text; a "warning:" prefix means the map must load and
// print the rest, while other text must begin the drop error. The test restarts the library for a
// row, applies the damage, loads the bytes and checks error, output and world state. It then
// restarts and loads the intact map, so that a failed load leaves nothing behind that breaks the
// next one.
std::vector<hostileRow_t> GH_Rows(void) {
    std::vector<hostileRow_t> rows = GW_LumpRangeRows();
    const std::string in = " in maps/w.bsp";
    // Set takes lump, record index, record size, field offset and value; NODE, LEAF and SURF
    // supply the size and offset together. Count gives the number of records, which is the first
    // index out of range.
    rows.push_back({"node plane", [](hostileMap_t &m) { m.Set(BSPLUMP_NODES, 1, NODE(planeNum), m.Count(BSPLUMP_PLANES, 16)); },
                    "LoadMap: node 1 has plane "});
    // A child node must have a higher number than its parent, which rules out loops in the tree; 1
    // under node 1 breaks that, as does 0 under node 2 in the next row.
    rows.push_back({"child is itself", [](hostileMap_t &m) { m.Set(BSPLUMP_NODES, 1, NODE(children[0]), 1); },
                    "LoadMap: node 1 has child 1 out of range" + in});
    rows.push_back({"child is an ancestor", [](hostileMap_t &m) { m.Set(BSPLUMP_NODES, 2, NODE(children[1]), 0); },
                    "LoadMap: node 2 has child 0 out of range" + in});
    rows.push_back({"child past the nodes", [](hostileMap_t &m) { m.Set(BSPLUMP_NODES, 0, NODE(children[0]), 3); },
                    "LoadMap: node 0 has child 3 out of range" + in});
    // A negative child names leaf -1 - child, so -5 is leaf 4, one past the last leaf, 3.
    rows.push_back({"child past the leaves", [](hostileMap_t &m) { m.Set(BSPLUMP_NODES, 1, NODE(children[0]), -5); },
                    "LoadMap: node 1 has child -5 out of range" + in});
    // Child 2 of node 0 is in range and above its parent, so only a check that counts parents can
    // catch it.
    rows.push_back({"node with two parents", [](hostileMap_t &m) { m.Set(BSPLUMP_NODES, 0, NODE(children[0]), 2); },
                    "LoadMap: node 2 has two parents" + in});
    rows.push_back({"leaf surface", [](hostileMap_t &m) { m.Set(BSPLUMP_LEAFSURFACES, 0, 4, 0, m.Count(BSPLUMP_SURFACES, 104)); },
                    "LoadMap: leaf surface 9 out of range" + in});
    rows.push_back({"leaf surfaces of a leaf", [](hostileMap_t &m) { m.Set(BSPLUMP_LEAFS, 3, LEAF(numLeafSurfaces), 1000); },
                    "LoadMap: leaf 3 has leaf surfaces"});
    // The map has 9 surfaces, 0 to 8, so a range of 0 + 10 ends past them.
    rows.push_back({"submodel surfaces", [](hostileMap_t &m) { m.Set(BSPLUMP_MODELS, 0, sizeof(bspModel_t), offsetof(bspModel_t, numSurfaces), 10); },
                    "LoadMap: submodel 0 has surfaces 0 + 10 out of range" + in});
    // The count fits an int, but its size in bytes does not fit 32 bits.
    rows.push_back({"draw vertexes", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(numVerts), 1 << 30); },
                    "LoadMap: surface 1 has draw vertexes"});
    // The sum -1 + 4 is 3, which an end check alone would accept; the start needs its own test.
    rows.push_back({"negative first vertex", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(firstVert), -1); },
                    "LoadMap: surface 1 has draw vertexes -1 + 4 out of range" + in});
    rows.push_back({"draw indexes", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(firstIndex), 0x7ffffff0); },
                    "LoadMap: surface 1 has draw indexes"});
    rows.push_back({"face index of its point count",
                    [](hostileMap_t &m) {
                        // The face's first index is read from the map, so the edit hits this
                        // face's own third index. Indexes count from the face's first vertex: with
                        // 4 points, 0 to 3 are valid.
                        const int first = MB_ReadInt(m.bytes, m.At(BSPLUMP_SURFACES, m.Face(), SURF(firstIndex)));
                        m.Set(BSPLUMP_DRAWINDEXES, first + 2, 4, 0, 4);
                    },
                    "LoadMap: face 1 has index 4 of 4 points" + in});
    // The second int of the lump is the bytes in a row; 2 clusters of 100 bytes need 200.
    rows.push_back({"visibility rows past the lump", [](hostileMap_t &m) { m.Set(BSPLUMP_VISIBILITY, 0, 4, 4, 100); },
                    "LoadMap: visibility rows past the lump" + in});
    // Rows of 0 bytes would fit any lump, yet 2 clusters need at least one byte for their bits, so
    // a minimum is checked too.
    rows.push_back({"visibility rows too short for the clusters", [](hostileMap_t &m) { m.Set(BSPLUMP_VISIBILITY, 0, 4, 4, 0); },
                    "LoadMap: visibility rows past the lump" + in});
    rows.push_back({"leaf cluster of the cluster count", [](hostileMap_t &m) { m.Set(BSPLUMP_LEAFS, 2, LEAF(cluster), 2); },
                    "LoadMap: leaf 2 has cluster 2 at or above the visibility cluster count 2" + in});
    rows.push_back({"leaf area 256", [](hostileMap_t &m) { m.Set(BSPLUMP_LEAFS, 0, LEAF(area), 256); },
                    "LoadMap: leaf 0 has area 256 out of range" + in});
    rows.push_back({"leaf area -2", [](hostileMap_t &m) { m.Set(BSPLUMP_LEAFS, 1, LEAF(area), -2); },
                    "LoadMap: leaf 1 has area -2 out of range" + in});
    rows.push_back({"fog brush", [](hostileMap_t &m) { m.Set(BSPLUMP_FOGS, 0, sizeof(bspFog_t), offsetof(bspFog_t, brushNum), 2); },
                    "fog brushNumber out of range"});
    // The lump keeps its offset but shrinks to 3 sides of 8 bytes, fewer than the six of a box
    // brush.
    rows.push_back({"fog brush in a side lump of 3 sides",
                    [](hostileMap_t &m) {
                        const mbLump sides = MB_GetLump(m.bytes, BSPLUMP_BRUSHSIDES);
                        MB_SetLump(m.bytes, BSPLUMP_BRUSHSIDES, sides.offset, 3 * 8);
                    },
                    "fog brush sideNumber out of range"});
    rows.push_back({"fog visible side",
                    [](hostileMap_t &m) { m.Set(BSPLUMP_FOGS, 0, sizeof(bspFog_t), offsetof(bspFog_t, visibleSide), 6); },
                    "LoadMap: fog visible side 6 out of range" + in});
    rows.push_back({"fog side plane", [](hostileMap_t &m) { m.Set(BSPLUMP_BRUSHSIDES, 9, 8, 0, -1); },
                    "LoadMap: fog brush side plane -1 out of range" + in});
    rows.push_back({"surface fog -2", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(fogNum), -2); },
                    "LoadMap: surface 1 has fog number -2 out of range" + in});
    // With one fog in the map only number 0 is valid, and -1 stands for no fog.
    rows.push_back({"surface fog of the fog count", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(fogNum), 1); },
                    "LoadMap: surface 1 has fog number 1 out of range" + in});
    // Patch sizes must be odd, at least 3 and within the limit: 33 is too large, 4 is even and 1
    // is too small.
    for (int size : {33, 4, 1}) {
        rows.push_back({"patch " + std::to_string(size) + " x 3",
                        [size](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, 0, SURF(patchWidth), size); },
                        "warning:WARNING: maps/w.bsp: patch surface 0 has a bad size " + std::to_string(size) + " x 3, not drawn\n"});
    }
    rows.push_back({"a single lightmap at the very end of the file",
                    [](hostileMap_t &m) {
                        // The old size is taken before the resize, as it becomes the offset of the
                        // appended page. A read past that page would leave the file.
                        const int end = (int)m.bytes.size();
                        m.bytes.resize(end + BSP_LIGHTMAP_BYTES, 7);
                        MB_SetLump(m.bytes, BSPLUMP_LIGHTMAPS, end, BSP_LIGHTMAP_BYTES);
                    },
                    "warning:...loaded"});
    // The entities are changed in the builder and the bytes built anew, which would discard
    // earlier edits to m.bytes.
    rows.push_back({"gridsize 0 0 0", [](hostileMap_t &m) { m.mb.SetEntities("{\n\"gridsize\" \"0 0 0\"\n}\n"), m.bytes = m.mb.Build(); },
                    "warning:...loaded"});
    // Such tiny cells ask for far more grid points than the lump holds.
    rows.push_back({"gridsize 1e-30 1 1",
                    [](hostileMap_t &m) { m.mb.SetEntities("{\n\"gridsize\" \"1e-30 1 1\"\n}\n"), m.bytes = m.mb.Build(); },
                    "warning:WARNING: light grid mismatch\n"});
    rows.push_back({"unterminated shader and fog names",
                    [](hostileMap_t &m) {
                        // All 64 bytes of the name are filled, leaving no terminating zero.
                        memset(&m.bytes[m.At(BSPLUMP_SHADERS, GW_SHADER_WALL, sizeof(bspShader_t), 0)], 'a', 64);
                        memset(&m.bytes[m.At(BSPLUMP_FOGS, 0, sizeof(bspFog_t), 0)], 'f', 64);
                    },
                    "warning:...loaded"});
    rows.push_back({"no leaves", [](hostileMap_t &m) {
                        const mbLump l = MB_GetLump(m.bytes, BSPLUMP_LEAFS);
                        MB_SetLump(m.bytes, BSPLUMP_LEAFS, l.offset, 0);
                        // The nodes go as well, since their children would name leaves that are
                        // gone.
                        MB_SetLump(m.bytes, BSPLUMP_NODES, 0, 0);
                    },
                    "LoadMap: no leafs" + in});
    rows.push_back({"shorter than the header", [](hostileMap_t &m) { m.bytes.resize(100); },
                    "LoadMap: maps/w.bsp is shorter than its header"});
    return rows;
}

}  // namespace

TEST_F(GL1WorldTest, HostileMapsDropOrWarnAndTheIntactOneLoadsAfter) {
    const std::vector<uint8_t> intact = GW_RenderMap().Build();
    for (const hostileRow_t &row : GH_Rows()) {
        SCOPED_TRACE(row.title);
        hostileMap_t m;
        row.damage(m);
        // A restart clears the previous world, so the checks of tr.world below speak for this load
        // alone.
        Start();
        thError_t e = Load(m.bytes);
        if (row.expected.rfind("warning:", 0) == 0) {
            EXPECT_FALSE(e.raised) << e.text;
            // substr(8) skips the "warning:" prefix.
            EXPECT_NE(printed.find(row.expected.substr(8)), std::string::npos) << printed;
            EXPECT_EQ(tr.world, &s_worldData);
        } else {
            ASSERT_TRUE(e.raised);  // a drop (a quick burst of them counts as fatal in the core)
            // Only the start is compared, so a row may leave out the numbers that follow.
            EXPECT_EQ(std::string(e.text).rfind(row.expected, 0), 0u) << e.text;
            if (std::string(e.text).rfind("LoadMap:", 0) == 0) {
                // Rows that stop before the map's name still have it checked here.
                EXPECT_NE(strstr(e.text, "maps/w.bsp"), nullptr) << e.text;
            }
            EXPECT_EQ(tr.world, nullptr);
        }
        // The count is 2 although the lump holds one page. These extra checks go by title, so
        // renaming a row without changing them here silently skips them.
        if (row.title == "a single lightmap at the very end of the file") {
            EXPECT_EQ(tr.numLightmaps, 2);
        }
        if (row.title == "gridsize 0 0 0") {
            EXPECT_NE(s_worldData.lightGridData, nullptr);
        }
        if (row.title == "unterminated shader and fog names") {
            // The last of the 64 bytes must have become the terminator, leaving 63 characters.
            EXPECT_EQ(strlen(s_worldData.shaders[GW_SHADER_WALL].shader), 63u);
        }
        if (row.title.rfind("patch", 0) == 0) {
            EXPECT_EQ(Type(0), SURFTYPE_SKIP);
        }
        // the library is up: a new registration loads the intact map
        Start();
        e = Load(intact);
        EXPECT_FALSE(e.raised) << e.text;
    }
}
