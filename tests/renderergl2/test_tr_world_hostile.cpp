// Damaged builder maps through the GLSL library's world load: each gives its
// drop error (naming the map where it is a "LoadMap:" one) or loads with
// the stated warning, none reads outside the file or the arrays (the
// sanitizer preset runs the same table), and the library loads the intact
// map afterwards; then randomly mutated maps, which must only ever drop.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>

#include <unistd.h>

#include "renderergl2/world_fixture.h"

namespace {

// Expands to two arguments, the record size and the field's offset in it, so it stands only where
// a call such as Set or At takes that pair between the record number and the value.
#define FOG(field) sizeof(bspFog_t), offsetof(bspFog_t, field)

// Each row is a title, the damage done to a fresh map, and the expected outcome: either the start
// of the drop error, or "warning:" followed by text that must be printed by a load that succeeds.
// The rows add to those of GW_LumpRangeRows.
std::vector<hostileRow_t> GH2_Rows(void) {
    std::vector<hostileRow_t> rows = GW_LumpRangeRows();
    const std::string in = " in maps/w.bsp";
    // every lump of records one byte short of a whole one
    for (int lump : {BSPLUMP_SHADERS, BSPLUMP_PLANES, BSPLUMP_FOGS, BSPLUMP_BRUSHES, BSPLUMP_BRUSHSIDES, BSPLUMP_SURFACES,
                     BSPLUMP_DRAWVERTS, BSPLUMP_DRAWINDEXES, BSPLUMP_LEAFSURFACES, BSPLUMP_NODES, BSPLUMP_LEAFS, BSPLUMP_MODELS}) {
        rows.push_back({"funny lump " + std::to_string(lump),
                        [lump](hostileMap_t &m) {
                            // The lump number is captured by value because the damage runs long
                            // after this loop has ended. The offset stays, so only the length
                            // stops being a multiple of the record size.
                            const mbLump l = MB_GetLump(m.bytes, lump);
                            MB_SetLump(m.bytes, lump, l.offset, l.length - 1);
                        },
                        "LoadMap: funny lump size in maps/w.bsp"});
    }
    rows.push_back({"fog brush -1", [](hostileMap_t &m) { m.Set(BSPLUMP_FOGS, 0, FOG(brushNum), -1); }, "fog brushNumber out of range"});
    // Records count from 0, so the number of 12-byte brush records is itself the first brush
    // number out of range.
    rows.push_back({"fog brush past the brushes",
                    [](hostileMap_t &m) { m.Set(BSPLUMP_FOGS, 0, FOG(brushNum), m.Count(BSPLUMP_BRUSHES, 12)); },
                    "fog brushNumber out of range"});
    rows.push_back({"side lump of 3 records under one fog",
                    [](hostileMap_t &m) {
                        const mbLump sides = MB_GetLump(m.bytes, BSPLUMP_BRUSHSIDES);
                        // 24 bytes are three whole records, so the lump passes the size check that
                        // the "funny lump" rows hit, and the load gets as far as the sides of the
                        // fog's brush.
                        MB_SetLump(m.bytes, BSPLUMP_BRUSHSIDES, sides.offset, 3 * 8);
                    },
                    "fog brush sideNumber out of range"});
    rows.push_back({"fog brush first side -1",
                    [](hostileMap_t &m) {
                        // The brush number is read out of the fog record, so the damage lands on
                        // the brush that the fog really uses.
                        const int brush = MB_ReadInt(m.bytes, m.At(BSPLUMP_FOGS, 0, FOG(brushNum)));
                        m.Set(BSPLUMP_BRUSHES, brush, 12, 0, -1);
                    },
                    "fog brush sideNumber out of range"});
    rows.push_back({"fog visible side 7", [](hostileMap_t &m) { m.Set(BSPLUMP_FOGS, 0, FOG(visibleSide), 7); },
                    "LoadMap: fog visible side 7 out of range" + in});
    rows.push_back({"fog visible side -2", [](hostileMap_t &m) { m.Set(BSPLUMP_FOGS, 0, FOG(visibleSide), -2); },
                    "LoadMap: fog visible side -2 out of range" + in});
    rows.push_back({"fog side plane",
                    [](hostileMap_t &m) {
                        const int brush = MB_ReadInt(m.bytes, m.At(BSPLUMP_FOGS, 0, FOG(brushNum)));
                        const int side = MB_ReadInt(m.bytes, m.At(BSPLUMP_BRUSHES, brush, 12, 0));
                        // Takes the sixth side of the fog's brush and gives it the first plane
                        // number past the lump. The expected text stops before the number, which
                        // depends on how many planes the builder made.
                        m.Set(BSPLUMP_BRUSHSIDES, side + 5, 8, 0, m.Count(BSPLUMP_PLANES, 16));
                    },
                    "LoadMap: fog brush side plane "});
    rows.push_back({"node plane", [](hostileMap_t &m) { m.Set(BSPLUMP_NODES, 1, NODE(planeNum), m.Count(BSPLUMP_PLANES, 16)); },
                    "LoadMap: node 1 has plane "});
    rows.push_back({"child past the nodes", [](hostileMap_t &m) { m.Set(BSPLUMP_NODES, 0, NODE(children[0]), 3); },
                    "LoadMap: node 0 has child 3 out of range" + in});
    // A negative child c stands for leaf -1 - c, so -5 asks for leaf 4.
    rows.push_back({"child past the leaves", [](hostileMap_t &m) { m.Set(BSPLUMP_NODES, 1, NODE(children[0]), -5); },
                    "LoadMap: node 1 has child -5 out of range" + in});
    // 0 is an existing node, so a check against the node count alone would let it pass. The link
    // leads back to the root, and a walk down the tree would never end.
    rows.push_back({"child is an ancestor", [](hostileMap_t &m) { m.Set(BSPLUMP_NODES, 2, NODE(children[1]), 0); },
                    "LoadMap: node 2 has child 0 out of range" + in});
    rows.push_back({"leaf surface past the surfaces",
                    [](hostileMap_t &m) { m.Set(BSPLUMP_LEAFSURFACES, 0, 4, 0, m.Count(BSPLUMP_SURFACES, 104)); },
                    "LoadMap: leaf surface "});
    rows.push_back({"leaf's surfaces past the lump", [](hostileMap_t &m) { m.Set(BSPLUMP_LEAFS, 3, LEAF(numLeafSurfaces), 1000); },
                    "LoadMap: leaf 3 has leaf surfaces"});
    rows.push_back({"leaf's negative first surface", [](hostileMap_t &m) { m.Set(BSPLUMP_LEAFS, 3, LEAF(firstLeafSurface), -1); },
                    "LoadMap: leaf 3 has leaf surfaces -1"});
    rows.push_back({"submodel surfaces",
                    [](hostileMap_t &m) { m.Set(BSPLUMP_MODELS, 0, sizeof(bspModel_t), offsetof(bspModel_t, numSurfaces), 100); },
                    "LoadMap: submodel 0 has surfaces 0 + 100 out of range" + in});
    // The first vertex is far past the lump, and 2^30 * 44 bytes is an exact multiple of 2^32: a
    // byte offset worked out in 32 bits would wrap to 0 and look valid.
    rows.push_back({"surface vertexes past the lump", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(firstVert), 1 << 30); },
                    "LoadMap: surface "});
    rows.push_back({"negative vertex count", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(numVerts), -1); },
                    "LoadMap: surface "});
    // Times 4 bytes per index this wraps to -64 in 32 bits, so the range has to be checked without
    // such a product.
    rows.push_back({"surface indexes past the lump",
                    [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(firstIndex), 0x7ffffff0); }, "LoadMap: surface "});
    rows.push_back({"face index of its point count",
                    [](hostileMap_t &m) {
                        // The face's indexes count from its own first vertex. With 4 points the
                        // valid ones are 0 to 3, so 4 is the lowest bad value.
                        const int first = MB_ReadInt(m.bytes, m.At(BSPLUMP_SURFACES, m.Face(), SURF(firstIndex)));
                        m.Set(BSPLUMP_DRAWINDEXES, first + 2, 4, 0, 4);
                    },
                    "Bad index in face surface"});
    rows.push_back({"negative face index",
                    [](hostileMap_t &m) {
                        const int first = MB_ReadInt(m.bytes, m.At(BSPLUMP_SURFACES, m.Face(), SURF(firstIndex)));
                        m.Set(BSPLUMP_DRAWINDEXES, first, 4, 0, -1);
                    },
                    "Bad index in face surface"});
    // The first point is still inside the lump, but only 4 vertexes follow from there, too few for
    // the patch; the check must cover the end of the range too.
    rows.push_back({"patch points past the lump",
                    [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Patch(), SURF(firstVert), m.Count(BSPLUMP_DRAWVERTS, 44) - 4); },
                    "LoadMap: surface "});
    rows.push_back({"shader number", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(shaderNum), 99); },
                    "ShaderForShaderNum: bad num 99"});
    rows.push_back({"surface type 5", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(surfaceType), 5); }, "Bad surfaceType"});
    rows.push_back({"visibility header larger than its lump", [](hostileMap_t &m) { m.Set(BSPLUMP_VISIBILITY, 0, 4, 4, 100); },
                    "LoadMap: visibility rows past the lump" + in});
    // A negative count makes the size of the rows negative as well, which a test for "too large"
    // alone would accept.
    rows.push_back({"negative cluster count", [](hostileMap_t &m) { m.Set(BSPLUMP_VISIBILITY, 0, 4, 0, -2); },
                    "LoadMap: visibility rows past the lump" + in});
    rows.push_back({"leaf cluster of the cluster count", [](hostileMap_t &m) { m.Set(BSPLUMP_LEAFS, 2, LEAF(cluster), 2); },
                    "LoadMap: leaf 2 has cluster 2 at or above the visibility cluster count 2" + in});
    rows.push_back({"leaf area 300", [](hostileMap_t &m) { m.Set(BSPLUMP_LEAFS, 0, LEAF(area), 300); },
                    "LoadMap: leaf 0 has area 300 out of range" + in});
    // The counterpart of the area 300 row: -1 for both area and cluster is legal in a solid leaf,
    // so this map must load.
    rows.push_back({"solid leaf of area -1",
                    [](hostileMap_t &m) {
                        m.Set(BSPLUMP_LEAFS, 0, LEAF(area), -1);
                        m.Set(BSPLUMP_LEAFS, 0, LEAF(cluster), -1);
                    },
                    "warning:...loaded 6 faces"});
    rows.push_back({"fog number 5 of 1", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Face(), SURF(fogNum), 5); },
                    "LoadMap: surface 1 has fog number 5 out of range" + in});
    // A patch needs an odd number of points, at least 3, each way. 2 is too few and 4 is even;
    // both cost only the surface, not the map, unlike the negative height below.
    for (int size : {2, 4}) {
        rows.push_back({"patch " + std::to_string(size) + " x 3",
                        [size](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Patch(), SURF(patchWidth), size); },
                        "warning:WARNING: surface 0 is a patch of " + std::to_string(size) + " x 3 points, not drawn\n"});
    }
    rows.push_back({"patch 3 x -1", [](hostileMap_t &m) { m.Set(BSPLUMP_SURFACES, m.Patch(), SURF(patchHeight), -1); },
                    "ParseMesh: bad size"});
    // One normal gets a huge value, one below -1 and a NaN. The map must load, and the test below
    // expects them stored as 32767, -32767 and 0.
    rows.push_back({"vertex normals out of range",
                    [](hostileMap_t &m) {
                        const int first = MB_ReadInt(m.bytes, m.At(BSPLUMP_SURFACES, m.Face(), SURF(firstVert)));
                        const float values[3] = {2.5e36f, -7.0f, std::nanf("")};
                        for (int k = 0; k < 3; k++) {
                            int32_t bits;
                            // Set writes an integer, so the float's bit pattern is copied; a
                            // conversion would change the value.
                            memcpy(&bits, &values[k], 4);
                            m.Set(BSPLUMP_DRAWVERTS, first, sizeof(bspDrawVert_t), offsetof(bspDrawVert_t, normal) + 4 * k, bits);
                        }
                    },
                    "warning:...loaded 6 faces"});
    rows.push_back({"unterminated shader and fog names",
                    [](hostileMap_t &m) {
                        // Fills all 64 bytes of the name, leaving no terminator inside the field.
                        // The test then expects 63 characters in the loaded shader name.
                        memset(&m.bytes[m.At(BSPLUMP_SHADERS, GW_SHADER_WALL, sizeof(bspShader_t), 0)], 'a', 64);
                        memset(&m.bytes[m.At(BSPLUMP_FOGS, 0, FOG(shader))], 'f', 64);
                    },
                    "warning:...loaded"});
    rows.push_back({"no leaves",
                    [](hostileMap_t &m) {
                        const mbLump l = MB_GetLump(m.bytes, BSPLUMP_LEAFS);
                        MB_SetLump(m.bytes, BSPLUMP_LEAFS, l.offset, 0);
                        // The nodes go as well, since their children would name leaves that are
                        // gone.
                        MB_SetLump(m.bytes, BSPLUMP_NODES, 0, 0);
                    },
                    "LoadMap: no leafs" + in});
    // lightmap and light-grid lumps of odd lengths load without them
    for (int cut : {1, 49152 - 1, 2 * 49152 - 1}) {
        // A lightmap is 128 * 128 * 3 = 49152 bytes. The cuts leave the last one a byte short, a
        // single byte of the last, or a single byte of the one before it.
        rows.push_back({"lightmap lump cut by " + std::to_string(cut),
                        [cut](hostileMap_t &m) {
                            const mbLump l = MB_GetLump(m.bytes, BSPLUMP_LIGHTMAPS);
                            MB_SetLump(m.bytes, BSPLUMP_LIGHTMAPS, l.offset, l.length - cut);
                        },
                        "warning:...loaded 6 faces"});
    }
    for (int cut : {1, 7, 8}) {
        // A grid point takes 8 bytes, so cuts of 1 and 7 leave a broken point, while 8 leaves
        // whole points but one too few, which must be noticed too.
        rows.push_back({"light grid lump cut by " + std::to_string(cut),
                        [cut](hostileMap_t &m) {
                            const mbLump l = MB_GetLump(m.bytes, BSPLUMP_LIGHTGRID);
                            MB_SetLump(m.bytes, BSPLUMP_LIGHTGRID, l.offset, l.length - cut);
                        },
                        "warning:WARNING: light grid mismatch\n"});
    }
    rows.push_back({"shorter than the header", [](hostileMap_t &m) { m.bytes.resize(100); },
                    "LoadMap: maps/w.bsp is shorter than its header"});
    return rows;
}

class GL2WorldHostileTest : public GL2WorldTest {
   protected:
    void SetUp() override {
        GL2WorldTest::SetUp();
        Cvar_Set("developer", "1");  // the skipped patches' warning
    }
    void TearDown() override {
        // Put back so that the setting does not carry over into later tests of the same process.
        Cvar_Set("developer", "0");
        GL2WorldTest::TearDown();
    }
};

TEST_F(GL2WorldHostileTest, DamagedMapsDropOrWarnAndTheIntactOneLoadsAfter) {
    const std::vector<uint8_t> intact = GW_RenderMap().Build();
    for (const hostileRow_t &row : GH2_Rows()) {
        SCOPED_TRACE(row.title);
        // A new map for each row, so that damages never add up.
        hostileMap_t m;
        row.damage(m);
        Start();
        // The message would count as used zone memory, so it is emptied both before this
        // measurement and before the one compared with it.
        Cvar_Set("com_errorMessage", "");  // the error path keeps each message in the zone
        const int zoneBefore = Z_AvailableMemory();
        thError_t e = Load(m.bytes);
        if (row.expected.rfind("warning:", 0) == 0) {
            EXPECT_FALSE(e.raised) << e.text;
            // The 8 characters dropped are "warning:", the table's own mark, which is not part of
            // the printed text.
            EXPECT_NE(printed.find(row.expected.substr(8)), std::string::npos) << printed;
            EXPECT_EQ(tr.world, &s_worldData);
        } else {
            ASSERT_TRUE(e.raised);
            // Compares only the start, as several rows leave out the numbers at the end of the
            // message.
            EXPECT_EQ(std::string(e.text).rfind(row.expected, 0), 0u) << e.text;
            if (std::string(e.text).rfind("LoadMap:", 0) == 0) {
                EXPECT_NE(strstr(e.text, "maps/w.bsp"), nullptr) << e.text;
            }
            EXPECT_EQ(tr.world, nullptr);
            Cvar_Set("com_errorMessage", "");
            EXPECT_EQ(Z_AvailableMemory(), zoneBefore);  // no grid left in the zone
        }
        if (row.title.rfind("patch 2", 0) == 0 || row.title.rfind("patch 4", 0) == 0) {
            EXPECT_EQ(Surface(m.Patch()).data, &skipData);
        }
        if (row.title == "vertex normals out of range") {
            // The row damaged the record at the face's firstVert, which is vertex 0 of the loaded
            // face.
            const int16_t *normal = ((surfaceGeometry_t *)Surface(m.Face()).data)->verts[0].normal;
            EXPECT_EQ(normal[0], 32767);
            EXPECT_EQ(normal[1], -32767);
            EXPECT_EQ(normal[2], 0);
        }
        if (row.title == "unterminated shader and fog names") {
            EXPECT_EQ(strlen(s_worldData.shaders[GW_SHADER_WALL].shader), 63u);
        }
        // Loading the intact map after every row shows that a drop halfway through a load leaves
        // nothing behind that spoils the next one.
        Start();
        e = Load(intact);
        EXPECT_FALSE(e.raised) << e.text;
    }
}

// Random bytes changed in the render map and its side files: a load ends
// loaded or in a drop, and the next registration loads the intact map.
TEST_F(GL2WorldHostileTest, MutatedMapsOnlyDrop) {
    const std::vector<uint8_t> intact = GW_RenderMap().Build();
    // A fixed seed gives the same 150 maps in every run, so a failure can be repeated.
    std::mt19937 rng(76);
    const int numVerts = MB_GetLump(intact, BSPLUMP_DRAWVERTS).length / 44;
    const int gridPoints = MB_GetLump(intact, BSPLUMP_LIGHTGRID).length / 8;
    for (int round = 0; round < 150; round++) {
        std::vector<uint8_t> map = intact;
        const int changes = 1 + (int)(rng() % 8);
        for (int c = 0; c < changes; c++) {
            const size_t at = rng() % map.size();
            switch (rng() % 3) {
            case 0: map[at] = (uint8_t)rng(); break;
            case 1: map[at] ^= (uint8_t)(1u << (rng() % 8)); break;
            default:
                // Overwrites a whole aligned integer, half of the time with any value and
                // otherwise with one from -8 to 55, which is close to real counts and record
                // numbers and so gets past coarse checks. A position in the last 3 bytes changes
                // nothing.
                if (at + 4 <= map.size()) MB_WriteInt(map, at & ~(size_t)3, (int32_t)(rng() % 2 ? rng() : rng() % 64 - 8));
            }
        }
        // Three floats per vertex; every fifth round has one float too many, a file of the wrong
        // size.
        std::vector<float> raw(3 * numVerts + (round % 5 == 0 ? 1 : 0), 100.0f);
        TH_WriteFile(home.path, BASEGAME "/maps/w/vertlight.raw", raw.data(), raw.size() * 4);
        // the HDR lightmap and grid files of every size: whole, cut, empty
        const std::string hdr = "#?RADIANCE\n\n-Y 128 +X 128\n" + std::string(128 * 128 * 12, '\x40');
        // Every fourth round writes the whole file. The others draw a length from 0 to one past
        // the full size, which the next line caps, so empty, cut and whole files all can occur.
        const size_t hdrSize = round % 4 == 0 ? hdr.size() : rng() % (hdr.size() + 2);
        TH_WriteFile(home.path, BASEGAME "/maps/w/lm_0000.hdr", hdr.data(), hdrSize < hdr.size() ? hdrSize : hdr.size());
        // Six floats per grid point; every third round adds 0 to 6 more, where 6 amounts to one
        // extra point.
        std::vector<float> grid(6 * gridPoints + (round % 3 == 1 ? rng() % 7 : 0), 0.5f);
        TH_WriteFile(home.path, BASEGAME "/maps/w/lightgrid.raw", grid.data(), grid.size() * 4);
        Start();
        thError_t e = Load(map);
        // Both outcomes are allowed. What is asserted is that a drop leaves no world set.
        if (e.raised) {
            EXPECT_EQ(tr.world, nullptr);
        }
    }
    // The intact map must load without these leftovers. vertlight.raw may stay: the last round,
    // 149, is no multiple of 5, so its file has the right size for this map.
    for (const char *side : {"lm_0000.hdr", "lightgrid.raw"}) unlink((std::string(home.path) + "/" BASEGAME "/maps/w/" + side).c_str());
    Start();
    EXPECT_FALSE(Load(intact).raised);
}

}  // namespace
