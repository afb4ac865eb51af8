// The navigation file: builder files read through the real file system (a
// pk3 and the home folder), written back, and refused when damaged; travel
// types and the flags areas and reachabilities carry.
#include <gtest/gtest.h>

#include <cmath>

#include "bots/aas_fixture.h"

// Takes the path a shipped map would: the file goes into a pk3 under the home folder, the file
// system is restarted, and the library's own map load finds it by the bare map name, adding the
// maps/ folder and the .aas ending itself.
TEST_F(AasFileTest, Version4FromPk3LoadsThroughMapLoad) {
    std::vector<uint8_t> aas = Nav(4);
    WritePk3(home.path, BASEGAME "/nav.pk3", {{"maps/rooms.aas", std::string(aas.begin(), aas.end())}});
    // The pk3 was written while the file system was already up, so its search path has to be built
    // again before the load can see it. TH_Catch turns a raised error into a value, which lets the
    // test stop with its text.
    thError_t e = TH_Catch([] { FS_Restart(0); });
    ASSERT_FALSE(e.raised) << e.text;

    // Starts at -1 so that a load that gave no result can't pass for 0, the success code.
    int result = -1;
    std::string said = TH_Printed([&] { result = be->Export_BotLibLoadMap("rooms"); });
    ASSERT_EQ(result, 0) << said;
    EXPECT_NE(said.find("loaded maps/rooms.aas\n"), std::string::npos) << said;
    EXPECT_NE(said.find("-------------------------------------\n"), std::string::npos) << said;
    // The builder lays the lumps out in the order the loader reads them, so the out-of-order
    // warning must not show up here.
    EXPECT_EQ(said.find("sequentially"), std::string::npos) << said;
    EXPECT_TRUE(aasworld.loaded);
    EXPECT_EQ(aasworld.numAreas, 5);  // area 0 and the four rooms
    EXPECT_EQ(aasworld.numAreaSettings, 5);
    EXPECT_EQ(aasworld.areaSettings[1].areaflags & AREA_GROUNDED, AREA_GROUNDED);
    EXPECT_EQ(aasworld.areaSettings[1].presencetype, 6);
    // no reachabilities yet: an empty lump still gets an array
    EXPECT_EQ(aasworld.reachabilitySize, 0);
    EXPECT_NE(aasworld.reachability, nullptr);
    EXPECT_EQ(aasworld.numClusters, 0);
    EXPECT_NE(aasworld.clusters, nullptr);
}

// Load, write from memory, compare: the copy equals the input only if the writer keeps the record
// contents, the lump layout and the version 5 header coding. Loading the copy at the end shows
// that the loader takes the library's own output without an order warning.
TEST_F(AasFileTest, Version5RoundTripsByteForByte) {
    std::vector<uint8_t> aas = Nav(5);
    WriteNav("rooms", aas);
    ASSERT_EQ(Load("rooms"), 0);
    EXPECT_EQ(AAS_WriteAASFile("maps/copy.aas"), 1);
    std::string copy = TH_ReadFile(Join(home.path, BASEGAME "/maps/copy.aas"));
    EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.end()), aas);
    std::string said;
    ASSERT_EQ(Load("copy", &said), 0);
    EXPECT_EQ(said.find("sequentially"), std::string::npos) << said;
}

TEST_F(AasFileTest, HeaderFaults) {
    // The checksum sits at byte 8, after the ident at 0 and the version at 4, and a version 4
    // header stores it plain. The stale case needs the real value so that it can be wrong by
    // exactly one.
    const int checksum = MB_ReadInt(Nav(4), 8);
    struct {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> damage;
        int version;  // of the file built
        int result;
        const char *message;
    } cases[] = {
        {"ident", [](std::vector<uint8_t> &f) { f[0] = 'X'; }, 4, 5, "Fatal: maps/ident.aas is not an AAS file\n"},
        {"short", [](std::vector<uint8_t> &f) { f.resize(10); }, 4, 5, "Fatal: maps/short.aas is not an AAS file\n"},
        {"version3", [](std::vector<uint8_t> &f) { MB_WriteInt(f, 4, 3); }, 4, 6, "aas file maps/version3.aas is version 3, not 5\n"},
        {"version6", [](std::vector<uint8_t> &f) { MB_WriteInt(f, 4, 6); }, 4, 6, "aas file maps/version6.aas is version 6, not 5\n"},
        {"stale", [checksum](std::vector<uint8_t> &f) { MB_WriteInt(f, 8, checksum + 1); }, 4, 6,
         "aas file maps/stale.aas is out of date\n"},
        // a version 5 header stored plain reads scrambled
        {"plain5", [](std::vector<uint8_t> &f) { MB_WriteInt(f, 4, 5); }, 4, 6, "is out of date\n"},
    };
    // Each row builds a fresh file, damages it and loads it under its own name. Code 5 stands for
    // a bad or cut-off ident and 6 for a wrong version or checksum; a file that can't be opened
    // gives 4 below.
    for (auto &c : cases) {
        std::vector<uint8_t> aas = Nav(c.version);
        c.damage(aas);
        WriteNav(c.name, aas);
        std::string said;
        EXPECT_EQ(Load(c.name, &said), c.result) << c.name;
        // Searches for a part of the output, so a row may leave out the file name, as plain5 does.
        // There the loader undoes a coding that was never applied, and the checksum it gets no
        // longer matches the map.
        EXPECT_NE(said.find(c.message), std::string::npos) << c.name << "\n" << said;
        EXPECT_FALSE(aasworld.loaded) << c.name;
    }
    std::string said;
    EXPECT_EQ(Load("missing", &said), 4);
    EXPECT_NE(said.find("Fatal: can't open maps/missing.aas\n"), std::string::npos) << said;
}

TEST_F(AasFileTest, LumpsOutOfOrderWarnOnceEachAndLoad) {
    std::vector<uint8_t> aas = Nav(4);
    // copies of the plane and vertex lumps at the end, planes first
    for (int lump : {AASLUMP_PLANES, AASLUMP_VERTEXES}) {
        mbLump l = AB_GetLump(aas, lump);
        // The bytes are copied out first because a vector can't insert a range of its own
        // elements: growing it may move the storage the iterators point into.
        std::vector<uint8_t> data(aas.begin() + l.offset, aas.begin() + l.offset + l.length);
        // Must come before the insert: at this moment aas.size() is the offset at which the copy
        // will start. The old bytes stay where they were, with no directory entry pointing at
        // them.
        AB_SetLump(aas, lump, (int)aas.size(), l.length);
        aas.insert(aas.end(), data.begin(), data.end());
    }
    WriteNav("shuffled", aas);
    std::string said;
    ASSERT_EQ(Load("shuffled", &said), 0) << said;
    // One warning for each moved lump. The lumps behind them kept their places and must not add a
    // third.
    EXPECT_EQ(Count(said, "AAS file not sequentially read\n"), 2) << said;
    EXPECT_EQ(aasworld.numVertexes, AB_GetLump(aas, AASLUMP_VERTEXES).length / 12);
}

TEST_F(AasFileTest, PartialRecordIsIgnored) {
    std::vector<uint8_t> aas = Nav(4);
    // only the first two corners and the edge between them stay
    mbLump v = AB_GetLump(aas, AASLUMP_VERTEXES);
    // A vertex takes 12 bytes, so 30 bytes hold two whole ones and 6 bytes of a third. The count
    // has to round down: 30 / 12 = 2.
    AB_SetLump(aas, AASLUMP_VERTEXES, v.offset, 30);
    mbLump e = AB_GetLump(aas, AASLUMP_EDGES);
    AB_SetLump(aas, AASLUMP_EDGES, e.offset, 16);
    // The later lumps refer to edges, faces and areas that are now cut off. Left in place, they
    // would get the file refused for a bad index before the partial record could be judged.
    for (int lump = AASLUMP_EDGEINDEX; lump < AAS_LUMPS; lump++) AB_SetLump(aas, lump, 0, 0);
    // Checks what the cut relies on: edge 1, the second 8-byte record, joins vertices 0 and 1, the
    // two that are left. If the builder numbered them otherwise, the load would fail for another
    // reason than the one tested.
    ASSERT_EQ(MB_ReadInt(aas, e.offset + 8), 0);
    ASSERT_EQ(MB_ReadInt(aas, e.offset + 12), 1);
    WriteNav("partial", aas);
    std::string said;
    ASSERT_EQ(Load("partial", &said), 0) << said;
    EXPECT_EQ(aasworld.numVertexes, 2);
    EXPECT_EQ(aasworld.numEdges, 2);
}

// One defect per file: each is refused with code 7 and one error line, and
// nothing stays loaded.
TEST_F(AasFileTest, DamagedFilesAreRefused) {
    // Kept unchanged: the counts are taken from it, each case damages its own copy, and it is
    // loaded itself at the end.
    const std::vector<uint8_t> good = Nav(4);
    auto count = [&](int lump, int size) { return AB_GetLump(good, lump).length / size; };
    // the int at field offset `field` of record `index` of a lump
    auto set = [](std::vector<uint8_t> &f, int lump, int size, int index, int field, int value) {
        // Looks the lump up in f, the file being damaged, so an offset moved by an earlier step is
        // followed. Example: field 4 of edge 1 lies 1 * 8 + 4 = 12 bytes into the edge lump.
        MB_WriteInt(f, AB_GetLump(f, lump).offset + index * size + field, value);
    };
    // appends one record of ints to a lump that is empty in the builder's files
    auto add = [](std::vector<uint8_t> &f, int lump, std::vector<int32_t> record) {
        // The directory entry is written before the data, while f.size() is still the offset where
        // the record will begin. The length is in bytes: a reachability of 11 ints gives 44. A
        // second call for the same lump would point the entry at the newer record alone.
        AB_SetLump(f, lump, (int)f.size(), (int)(record.size() * 4));
        for (int32_t v : record) {
            f.resize(f.size() + 4);
            MB_WriteInt(f, f.size() - 4, v);
        }
    };
    // Both counts include record 0, so each is also the first number out of range: with 5 areas
    // the last valid one is 4. Node children use the sign to tell the kinds apart, positive for a
    // node and negative for an area, which is why the child area case writes -numAreas.
    const int numAreas = count(AASLUMP_AREAS, 48), numNodes = count(AASLUMP_NODES, 12);
    // The indexes are mostly off by the smallest step that is wrong, which tests the bounds
    // themselves: a count used as an index, or a range one entry too long. The last three rows put
    // float bit patterns through the int helper.
    struct {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> damage;
    } cases[] = {
        {"negative length", [](auto &f) { AB_SetLump(f, AASLUMP_PLANES, AB_GetLump(f, AASLUMP_PLANES).offset, -20); }},
        {"offset past the end", [](auto &f) { AB_SetLump(f, AASLUMP_VERTEXES, (int)f.size() + 4, 12); }},
        {"length past the end", [](auto &f) { AB_SetLump(f, AASLUMP_NODES, AB_GetLump(f, AASLUMP_NODES).offset, AB_GetLump(f, AASLUMP_NODES).length + 12); }},
        {"offset in the header", [](auto &f) { AB_SetLump(f, AASLUMP_EDGES, 4, 8); }},
        {"edge vertex", [&](auto &f) { set(f, AASLUMP_EDGES, 8, 1, 4, count(AASLUMP_VERTEXES, 12)); }},
        {"edge index", [&](auto &f) { set(f, AASLUMP_EDGEINDEX, 4, 0, 0, -count(AASLUMP_EDGES, 8)); }},
        {"face plane", [&](auto &f) { set(f, AASLUMP_FACES, 24, 1, 0, count(AASLUMP_PLANES, 20)); }},
        {"face edges", [&](auto &f) { set(f, AASLUMP_FACES, 24, 1, 12, count(AASLUMP_EDGEINDEX, 4) - 2); }},
        {"face area", [&](auto &f) { set(f, AASLUMP_FACES, 24, 1, 16, numAreas); }},
        {"face index", [&](auto &f) { set(f, AASLUMP_FACEINDEX, 4, 0, 0, count(AASLUMP_FACES, 24)); }},
        {"area faces", [&](auto &f) { set(f, AASLUMP_AREAS, 48, 1, 4, count(AASLUMP_FACEINDEX, 4) + 1); }},
        {"area settings count",
         [](auto &f) { AB_SetLump(f, AASLUMP_AREASETTINGS, AB_GetLump(f, AASLUMP_AREASETTINGS).offset, AB_GetLump(f, AASLUMP_AREASETTINGS).length - 28); }},
        {"area reachabilities", [&](auto &f) { set(f, AASLUMP_AREASETTINGS, 28, 1, 20, 1); }},
        {"area cluster", [&](auto &f) { set(f, AASLUMP_AREASETTINGS, 28, 1, 12, 1); }},
        {"area portal", [&](auto &f) { set(f, AASLUMP_AREASETTINGS, 28, 1, 12, -1); }},
        {"node plane", [&](auto &f) { set(f, AASLUMP_NODES, 12, 1, 0, -1); }},
        {"node child node", [&](auto &f) { set(f, AASLUMP_NODES, 12, 1, 4, numNodes); }},
        {"node child area", [&](auto &f) { set(f, AASLUMP_NODES, 12, 1, 8, -numAreas); }},
        {"reachability area", [&](auto &f) { add(f, AASLUMP_REACHABILITY, {numAreas, 0, 0, 0, 0, 0, 0, 0, 0, TRAVEL_WALK, 100}); }},
        {"reachability face", [&](auto &f) { add(f, AASLUMP_REACHABILITY, {1, 1 << 20, 0, 0, 0, 0, 0, 0, 0, TRAVEL_WALK, 100}); }},
        {"shared reachabilities",
         [&](auto &f) {
             // Two whole records of 11 ints. Area 1 claims two of them and area 2 claims one,
             // starting at record 1. Taken alone each range fits the lump; the fault is that
             // record 1 then belongs to two areas.
             add(f, AASLUMP_REACHABILITY, {1, 0, 0, 0, 0, 0, 0, 0, 0, TRAVEL_WALK, 100, 2, 0, 0, 0, 0, 0, 0, 0, 0, TRAVEL_WALK, 100});
             set(f, AASLUMP_AREASETTINGS, 28, 1, 20, 2);
             set(f, AASLUMP_AREASETTINGS, 28, 2, 20, 1);
             set(f, AASLUMP_AREASETTINGS, 28, 2, 24, 1);
         }},
        {"portal", [&](auto &f) { add(f, AASLUMP_PORTALS, {numAreas, 0, 0, 0, 0}); }},
        {"portal index", [&](auto &f) { add(f, AASLUMP_PORTALINDEX, {3}); }},
        {"cluster portals", [&](auto &f) { add(f, AASLUMP_CLUSTERS, {0, 0, 2, 0}); }},
        {"vertex not a number", [&](auto &f) { set(f, AASLUMP_VERTEXES, 12, 1, 0, 0x7fc00000); }},
        {"infinite plane distance", [&](auto &f) { set(f, AASLUMP_PLANES, 20, 1, 12, 0x7f800000); }},
        {"infinite area centre", [&](auto &f) { set(f, AASLUMP_AREAS, 48, 1, 40, (int)0xff800000); }},
    };
    // Every round starts again from the good bytes, so defects don't add up, and uses the same
    // file name, so the good file at the end replaces the last damaged one.
    for (auto &c : cases) {
        std::vector<uint8_t> aas = good;
        c.damage(aas);
        WriteNav("damaged", aas);
        std::string said;
        EXPECT_EQ(Load("damaged", &said), 7) << c.name << "\n" << said;
        // Exactly one: the loader has to give up at the first fault, without reporting what
        // follows from it.
        EXPECT_EQ(Count(said, "Fatal: "), 1) << c.name << "\n" << said;
        EXPECT_FALSE(aasworld.loaded) << c.name;
        // A refusal may come after several lumps have been read in. Their counts and pointers must
        // be reset as well, or later code could walk a half-loaded world.
        EXPECT_EQ(aasworld.numAreas + aasworld.numNodes + aasworld.numFaces + aasworld.numVertexes, 0) << c.name;
        EXPECT_EQ(aasworld.areas, nullptr) << c.name;
    }
    // and an undamaged one still loads after them
    WriteNav("damaged", good);
    EXPECT_EQ(Load("damaged"), 0);
}

TEST(TravelFlags, TypesGiveTheirFlags) {
    // Fills the table that AAS_TravelFlagForType looks types up in. This test has no fixture and
    // loads no map, so it must do this itself before the first lookup.
    AAS_InitTravelFlagFromType();
    EXPECT_EQ(TFL_DEFAULT, 0x11C0FBE);
    struct {
        int type, flags;
    } cases[] = {
        {0, TFL_INVALID},
        {TRAVEL_INVALID, TFL_INVALID},
        {TRAVEL_WALK, TFL_WALK},
        {TRAVEL_WALKOFFLEDGE, 0x80},
        {TRAVEL_GRAPPLE, TFL_GRAPPLE},
        {TRAVEL_RESERVED16, TFL_RESERVED16},
        {TRAVEL_JUMPPAD, TFL_JUMPPAD},
        {TRAVEL_FUNCBOB, TFL_FUNCBOB},
        {20, TFL_INVALID},
        {32, TFL_INVALID},
        {TRAVEL_WALK | TRAVELTYPE_NOTTEAM1, TFL_WALK | TFL_NOTTEAM1},
        {TRAVEL_JUMP | TRAVELTYPE_NOTTEAM1 | TRAVELTYPE_NOTTEAM2, TFL_JUMP | TFL_NOTTEAM1 | TFL_NOTTEAM2},
        {32 | TRAVELTYPE_NOTTEAM1, TFL_INVALID},
    };
    // The team bits are split off the type, the rest picks the flag, and each team bit adds its
    // own. A type without a flag of its own, such as 0, 20 or 32, gives TFL_INVALID, and then the
    // team bits add nothing: 32 with NOTTEAM1 is still plain TFL_INVALID.
    for (auto &c : cases) EXPECT_EQ(AAS_TravelFlagForType(c.type), c.flags) << c.type;

    EXPECT_TRUE(AAS_ReachabilityAllowed(TRAVEL_WALK, TFL_DEFAULT));
    // The mask has to hold every flag the type gives, not just one. Walking is in the default mask
    // but NOTTEAM1 isn't, so the pair is refused until the next line adds it.
    EXPECT_FALSE(AAS_ReachabilityAllowed(TRAVEL_WALK | TRAVELTYPE_NOTTEAM1, TFL_DEFAULT));
    EXPECT_TRUE(AAS_ReachabilityAllowed(TRAVEL_WALK | TRAVELTYPE_NOTTEAM1, TFL_DEFAULT | TFL_NOTTEAM1));
    EXPECT_FALSE(AAS_ReachabilityAllowed(32, TFL_DEFAULT));
    // An invalid type gets no special treatment: it is turned into TFL_INVALID and passes when the
    // caller's mask has that bit.
    EXPECT_TRUE(AAS_ReachabilityAllowed(32, TFL_INVALID));
    EXPECT_FALSE(AAS_ReachabilityAllowed(TRAVEL_ROCKETJUMP, TFL_DEFAULT));
}

// The flags of areas as the loaded world gives them.
TEST_F(AasFileTest, TravelFlagsOfAreaContents) {
    // The callback changes the builder's areas before the file is made, so the flags go through
    // the file and the loader before they are read back.
    WriteNav("liquids", Nav(5, [](AasBuilder &ab) {
                 ab.SetContents(1, AREACONTENTS_WATER | AREACONTENTS_LAVA);
                 ab.SetContents(2, AREACONTENTS_SLIME | AREACONTENTS_LAVA | AREACONTENTS_NOTTEAM1);
                 ab.SetContents(3, AREACONTENTS_LAVA);
                 ab.SetContents(4, AREACONTENTS_DONOTENTER | AREACONTENTS_NOTTEAM2);
                 ab.SetAreaFlags(4, AREA_GROUNDED | AREA_BRIDGE);
             }));
    ASSERT_EQ(be->Export_BotLibLoadMap("liquids"), 0);
    // An area gives one flag for its medium, and water or slime wins over lava: areas 1 and 2
    // contain lava too but don't report it. Without a liquid it is air. The team, do-not-enter and
    // bridge flags are added on top, the bridge one from the area flags and not from the contents.
    const int expected[] = {TFL_WATER, TFL_SLIME | TFL_NOTTEAM1, TFL_LAVA, TFL_AIR | TFL_DONOTENTER | TFL_NOTTEAM2 | TFL_BRIDGE};
    for (int area = 1; area <= 4; area++) {
        EXPECT_EQ(AAS_AreaContentsTravelFlags(area), expected[area - 1]) << area;
        // The two functions must agree for a loaded area.
        EXPECT_EQ(AAS_GetAreaContentsTravelFlags(area), expected[area - 1]) << area;
    }
    // Allowed although the contents include lava, because the area reports water alone.
    EXPECT_TRUE(AAS_AreaAllowed(1, TFL_DEFAULT));
    EXPECT_FALSE(AAS_AreaAllowed(3, TFL_DEFAULT));  // lava left out
    EXPECT_TRUE(AAS_AreaAllowed(3, TFL_DEFAULT | TFL_LAVA));
    // Adding slime isn't enough: area 2 also carries TFL_NOTTEAM1, which this mask lacks.
    EXPECT_FALSE(AAS_AreaAllowed(2, TFL_DEFAULT | TFL_SLIME));
}

TEST_F(AasFileTest, UnsafeMapNamesAreRefused) {
    // Parent folders, both kinds of slash, a drive colon, a leading dot and a double dot inside
    // the name. Each could lead the path built from the name out of the maps folder or to a file
    // that is no map.
    for (const char *name : {"../x", "a/b", "a\\b", "c:x", ".hidden", "a..b"}) {
        std::string said;
        int result = -1;
        said = TH_Printed([&] { result = be->Export_BotLibLoadMap(name); });
        EXPECT_EQ(result, 4) << name;
        // The refusal has to come before the load starts. Code 4 alone wouldn't show that, since a
        // missing file gives it too.
        EXPECT_EQ(said.find("trying to load"), std::string::npos) << name << "\n" << said;
    }
}

TEST_F(AasBspTest, EntityKeyLookups) {
    // 126 blanks, then 45, then 72 sixes: 200 characters. The number lookups read a copy cut to
    // 127 characters, which ends right after the 4, while the string lookup further down must
    // return all 200.
    const std::string longValue = std::string(126, ' ') + "45" + std::string(72, '6');
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"10 20\"\n"
              "\"angle\" \"90\"\n\"angle\" \"180\"\n\"long\" \"" + longValue + "\"\n}\n");
    // Entities are numbered from 1. Passing 0 starts the walk, and 0 comes back after the last
    // one.
    EXPECT_EQ(be->AAS_NextBSPEntity(0), 1);
    EXPECT_EQ(be->AAS_NextBSPEntity(1), 2);
    EXPECT_EQ(be->AAS_NextBSPEntity(2), 0);

    // Filled with ones so that a written zero shows: the origin has two numbers, and the third
    // component must become 0 and not keep its old value.
    vec3_t v = {1, 1, 1};
    EXPECT_EQ(be->AAS_VectorForBSPEpairKey(2, "origin", v), 1);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 20);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(be->AAS_VectorForBSPEpairKey(2, "Origin", v), 0);  // keys match exactly
    EXPECT_EQ(v[0], 0);
    int i = -1;
    EXPECT_EQ(be->AAS_IntForBSPEpairKey(2, "angle", &i), 1);
    EXPECT_EQ(i, 180);  // the later pair wins
    EXPECT_EQ(be->AAS_IntForBSPEpairKey(2, "long", &i), 1);
    EXPECT_EQ(i, 4);  // its first 127 characters
    float f = -1;
    EXPECT_EQ(be->AAS_FloatForBSPEpairKey(2, "angle", &f), 1);
    EXPECT_EQ(f, 180.0f);

    char value[256];
    EXPECT_EQ(be->AAS_ValueForBSPEpairKey(2, "long", value, sizeof(value)), 1);
    EXPECT_EQ(std::string(value), longValue);
    // A size of 6 leaves room for five characters and the terminator, so the value is cut and
    // still counts as found.
    EXPECT_EQ(be->AAS_ValueForBSPEpairKey(1, "classname", value, 6), 1);
    EXPECT_STREQ(value, "world");
    // no room at all: nothing written
    value[0] = 'g';
    EXPECT_EQ(be->AAS_ValueForBSPEpairKey(1, "classname", value, 0), 0);
    EXPECT_EQ(value[0], 'g');

    // With two entities the valid numbers are 1 and 2, so these are just below, just above and
    // negative. The buffer still holds text from the checks above, so the empty string shows that
    // a failed lookup clears it.
    for (int ent : {0, 3, -1}) {
        std::string said = TH_Printed([&] { EXPECT_EQ(be->AAS_ValueForBSPEpairKey(ent, "classname", value, 8), 0); });
        EXPECT_EQ(said, "bsp entity out of range\n") << ent;
        EXPECT_STREQ(value, "");
    }
}

TEST_F(AasBspTest, BadEntityTextLeavesNoEntities) {
    struct {
        const char *text, *message;
    } cases[] = {
        {"{ \"a\" \"b\" }\n{ \"classname\" \"light\"\n", "missing }"},
        {"{ \"a\" \"b\" }\nx\n", "invalid x"},
        {"{ \"a\" \"b\" }\n{ key \"light\" }\n", "invalid key"},
        {"{ \"a\" \"b\" }\n{ \"key\" 12 }\n", ""},
    };
    // The first entity is well formed in each text and the second is broken. The parser must drop
    // the good one as well, so a map has either its whole entity list or none.
    for (auto &c : cases) {
        std::string said;
        LoadWorld(c.text, &said);
        EXPECT_NE(said.find(c.message), std::string::npos) << c.text << "\n" << said;
        EXPECT_EQ(be->AAS_NextBSPEntity(0), 0) << c.text;
        int i = 5;
        // Entity 1 would be the well-formed one. Asking for it gives the out-of-range message, and
        // the result is set to 0 in place of the 5 put in before.
        said = TH_Printed([&] { EXPECT_EQ(be->AAS_IntForBSPEpairKey(1, "a", &i), 0); });
        EXPECT_EQ(i, 0);
        EXPECT_EQ(said, "bsp entity out of range\n");
        // Drops the collision map of this round so that the next text is loaded into an empty
        // state.
        CM_ClearMap();
    }
}

TEST_F(AasBspTest, TracesAndContentsReachTheWorld) {
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    // The floor's top is at height 0: one point lies 8 units inside the solid, the other 64 above
    // it.
    vec3_t inFloor = {0, 0, -8}, inRoom = {0, 0, 64};
    EXPECT_EQ(be->AAS_PointContents(inFloor) & CONTENTS_SOLID, CONTENTS_SOLID);
    EXPECT_EQ(be->AAS_PointContents(inRoom), 0);
    vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32}, start = {0, 0, 64}, end = {0, 0, -64};
    botTrace_t trace = AAS_Trace(start, mins, maxs, end, -1, CONTENTS_SOLID);
    EXPECT_FALSE(trace.startSolid);
    EXPECT_LT(trace.fraction, 1.0f);
    // The box reaches 24 below its origin, so it comes to rest with the origin 24 above the floor,
    // about (64 - 24) / 128 = 0.31 of the way down. The tolerance leaves room for the small gap a
    // trace keeps to a surface.
    EXPECT_NEAR(trace.endPos[2], 24.0f, 0.2f);
    EXPECT_EQ(trace.plane.normal[2], 1.0f);
    vec3_t a = {-200, 0, 64}, b = {200, 0, 64};
    EXPECT_EQ(AAS_inPHS(a, b), 1);
}

// ===========================================================================
// a routed file with one field changed
// ===========================================================================

// The three rooms completed by the library (reachabilities, two portals,
// three clusters) and written back: the file every case below changes one
// field of before the map is loaded again.
class AasRoutedFileTest : public AasBspTest {
  protected:
    std::string path;
    // The finished file as the library wrote it. Cases patch a copy, so it can be written back at
    // any time to get a world that loads.
    std::string seed;

    // The order matters: the rooms are built and loaded, then frames run until the library has
    // worked out reachabilities and clusters and saved them. Read earlier, the file would still
    // lack them. Record 0 counts as well, so two portals give 3 and three clusters give 4.
    void SetUp() override {
        AasBspTest::SetUp();
        AF_ThreeRooms(mb);
        LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
        FramesUntilInitialized();
        ASSERT_TRUE(AAS_Initialized());
        path = Join(home.path, BASEGAME "/maps/rooms.aas");
        seed = TH_ReadFile(path);
        ASSERT_EQ(aasworld.numPortals, 3);
        ASSERT_EQ(aasworld.numClusters, 4);
    }

    struct field_t {
        int lump, record, offset;
        int32_t value;
    };
    // The seed with the fields changed (offsets inside the record).
    std::string Changed(std::initializer_list<field_t> fields) const {
        std::string file = seed;
        unsigned char header[AAS_HEADER_SIZE];
        memcpy(header, file.data(), sizeof(header));
        // The header is coded from byte 8 on, so a local copy is decoded to find the lumps. The
        // coded header in the file stays as it is and remains valid, because a patch changes no
        // offset and no length.
        AAS_DData(header + 8, AAS_HEADER_SIZE - 8);
        for (const field_t &f : fields) {
            int lumpOffset;
            memcpy(&lumpOffset, header + 12 + 8 * f.lump, 4);
            // Bytes per record for each lump, in lump order. Example: {11, 2, 12, -1} finds the
            // lump's offset at header byte 12 + 8 * 11 = 100 and writes -1 at 2 * 20 + 12 = 52
            // bytes into that lump. Nothing checks the record number, so a case must name one that
            // exists.
            static const int sizes[AAS_LUMPS] = {32, 12, 20, 8, 4, 24, 4, 48, 28, 44, 12, 20, 4, 16};
            memcpy(&file[lumpOffset + f.record * sizes[f.lump] + f.offset], &f.value, 4);
        }
        return file;
    }
    // Gives the bits of a float as an int, so that float fields can go through the same field_t as
    // the others.
    static int32_t Float(float f) {
        int32_t v;
        memcpy(&v, &f, 4);
        return v;
    }

    // Library frames until the world is ready, every route between two
    // areas, and the hiding-area search from each area away from each other.
    void RouteEverything() {
        FramesUntilInitialized(100, 50);
        ASSERT_TRUE(AAS_Initialized());
        // Area 0 is the unused first record, so both loops start at 1. The results are dropped:
        // what counts is that every call returns for every pair, including an area paired with
        // itself.
        for (int from = 1; from < aasworld.numAreas; from++) {
            for (int to = 1; to < aasworld.numAreas; to++) {
                (void)AAS_AreaTravelTimeToGoalArea(from, aasworld.areas[from].center, to, TFL_DEFAULT);
                (void)AAS_AreaReachabilityToGoalArea(from, nullptr, to, TFL_DEFAULT);
                (void)AAS_NearestHideArea(0, aasworld.areas[from].center, from, 1, aasworld.areas[to].center, to, TFL_DEFAULT);
            }
        }
    }
};

// Counts and indexes routing sizes or indexes its tables by: each once
// wrote or read past them, gave null blocks or asked the zone for more than
// it holds (a fatal error). A refused file leaves no world, and the next
// good one loads.
TEST_F(AasRoutedFileTest, InconsistentClustersAreRefused) {
    // Lump numbers, which also pick the record size in Changed().
    enum { PORTALS = 11, PORTALINDEX = 12, CLUSTERS = 13, SETTINGS = 8 };
    struct {
        const char *name;
        std::initializer_list<field_t> fields;
        const char *reason;
    } cases[] = {
        {"portal cluster area number -1", {{PORTALS, 2, 12, -1}}, "portal cluster number"},
        {"portal cluster area number -5376", {{PORTALS, 2, 12, -5376}}, "portal cluster number"},
        {"portal cluster area number past the cluster", {{PORTALS, 2, 16, 2}}, "portal cluster number"},
        {"cluster area count 0", {{CLUSTERS, 2, 0, 0}}, "cluster areas"},
        {"cluster without areas", {{CLUSTERS, 2, 0, 0}, {CLUSTERS, 2, 4, 0}}, "area cluster number"},
        {"area numbered in another cluster", {{SETTINGS, 5, 12, 2}}, "cluster area numbers"},
        {"portal index 0", {{PORTALINDEX, 0, 0, 0}}, "portal index"},
        {"cluster area count overflowing", {{CLUSTERS, 1, 0, 922746882}}, "cluster areas"},
        {"negative reachability areas", {{CLUSTERS, 3, 4, -150994942}}, "cluster areas"},
        {"huge reachability areas", {{CLUSTERS, 2, 4, 1138753536}}, "cluster areas"},
        {"reachability areas the zone cannot hold", {{CLUSTERS, 3, 4, 16777218}}, "cluster areas"},
        {"portal in no cluster", {{PORTALS, 1, 4, 0}}, "portal clusters"},
        {"portal of another area", {{PORTALS, 1, 0, 3}}, "area portal"},
        {"cluster listing a portal not its own", {{PORTALINDEX, 3, 0, 1}}, "cluster portals"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteNav("rooms", {});
        // Patching keeps the length, so the seed's size holds for the changed file too. The
        // temporary string lives until the end of this statement, long enough for the write.
        TH_WriteFile(home.path, BASEGAME "/maps/rooms.aas", Changed(c.fields).data(), seed.size());
        int result = -1;
        std::string said = TH_Printed([&] { result = be->Export_BotLibLoadMap("rooms"); });
        EXPECT_EQ(result, BOTLIBERR_CANNOT_READ_AAS_LUMP) << said;
        // The reason in brackets names the check that refused the file. Without it a case could
        // pass because some other check happened to fail.
        EXPECT_NE(said.find(std::string("aas file maps/rooms.aas has an index out of range (") + c.reason + ")\n"), std::string::npos) << said;
        EXPECT_FALSE(AAS_Loaded());
        // More frames must not bring a refused world to life, and a route query without one has to
        // answer 0 and not touch missing tables.
        FramesUntilInitialized(100, 3);
        EXPECT_FALSE(AAS_Initialized());
        EXPECT_EQ(AAS_AreaTravelTimeToGoalArea(1, nullptr, 5, TFL_DEFAULT), 0);
    }
    TH_WriteFile(home.path, BASEGAME "/maps/rooms.aas", seed.data(), seed.size());
    ASSERT_EQ(be->Export_BotLibLoadMap("rooms"), 0);
    RouteEverything();
    // The same query gave 0 after each refusal, so a time above 0 shows that routing works again.
    EXPECT_GT(AAS_AreaTravelTimeToGoalArea(1, nullptr, 5, TFL_DEFAULT), 0);
}

// A game that keeps the library set up across a level change: the map load
// freed the routing caches by walking the old world's clusters, which had
// gone with the hunk.
TEST_F(AasRoutedFileTest, RoutingCachesGoWithoutTheReleasedWorld) {
    // the routed file itself: its clusters are hunk blocks
    TH_WriteFile(home.path, BASEGAME "/maps/rooms.aas", seed.data(), seed.size());
    ASSERT_EQ(be->Export_BotLibLoadMap("rooms"), 0);
    RouteEverything();
    // Without a cache left over from the old world the rest would prove nothing, so the test stops
    // here if routing made none.
    ASSERT_NE(aasworld.oldestCache, nullptr);
    CM_ClearMap();
    Hunk_Clear();
    // the next user of the hunk fills all of it
    int size = Hunk_MemoryRemaining() & ~31;
    // Overwrites the memory where the old clusters lay. Code that still follows them then meets
    // nonsense counts and pointers, where untouched memory might let it seem to work.
    memset(Hunk_Alloc(size, HUNKPREF_HIGH), 0x05, size);
    Hunk_Clear();

    // the map load itself, before anything else takes the hunk
    int result = -1;
    TH_Printed([&] { result = be->Export_BotLibLoadMap("rooms"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(aasworld.oldestCache, nullptr);
    // The byte count must go back to 0 together with the list. If it kept the old sum, the new
    // world would start with memory charged for caches that are gone.
    EXPECT_EQ(aasrouting.routingcachesize, 0);
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    // Puts the routed bytes back after LoadWorld, so that the next load reads them whatever is at
    // that path by then.
    TH_WriteFile(home.path, BASEGAME "/maps/rooms.aas", seed.data(), seed.size());
    ASSERT_EQ(be->Export_BotLibLoadMap("rooms"), 0);
    RouteEverything();
    EXPECT_GT(AAS_AreaTravelTimeToGoalArea(1, nullptr, 5, TFL_DEFAULT), 0);
}

// Points far away made in-area times overflow 16 bits to 0 ("none yet"),
// and two areas then requeued each other for ever in the hiding-area search.
TEST_F(AasRoutedFileTest, FarPointsGiveTheLongestTimeNotZero) {
    enum { REACH = 9 };
    // In a reachability record byte 20 is the third coordinate of the start and byte 24 the first
    // of the end, so the rows stretch the distances that in-area times are computed from.
    struct {
        const char *name;
        std::initializer_list<field_t> fields;
    } cases[] = {
        {"points near 1e29", {{REACH, 5, 20, Float(4.15e34f)}, {REACH, 5, 24, Float(1.59e29f)}}},
        {"a reachability end at 8e12", {{REACH, 6, 24, Float(8.3e11f)}}},
        {"a reachability end 70000 units away", {{REACH, 6, 24, Float(70000.0f)}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        TH_WriteFile(home.path, BASEGAME "/maps/rooms.aas", Changed(c.fields).data(), seed.size());
        ASSERT_EQ(be->Export_BotLibLoadMap("rooms"), 0);
        // The loop has no check on the times themselves: the search has to come to an end, and a
        // requeue without end would show as a hang.
        RouteEverything();
    }
    vec3_t near = {0, 0, 0}, far = {1e29f, 0, 0}, nowhere = {NAN, 0, 0};
    EXPECT_EQ(AAS_AreaTravelTime(1, near, far), 65535);
    // Not a number fails every ordered comparison, so a plain test for too large would let it
    // through. It has to end at the limit as well.
    EXPECT_EQ(AAS_AreaTravelTime(1, near, nowhere), 65535);
    // At 0.33 per unit this distance gives about 65536 + 3.3, which cut to 16 bits would be a
    // harmless looking 3. The result has to be held at 65535, since checking for 0 alone would
    // miss this.
    vec3_t wrap = {65536.0f / 0.33f + 10, 0, 0};
    EXPECT_EQ(AAS_AreaTravelTime(1, near, wrap), 65535);
}
