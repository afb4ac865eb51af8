// The route cache file over routed builder worlds with caches made by real
// queries: the header and records the writer puts down, the round trip, the
// files the reader ignores or refuses (each keeping nothing), the frame
// step's "saveroutingcache", and end to end the dedicated program saving
// its caches and starting with them after a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "bots/aas_fixture.h"
#include "support/process.h"
#include "support/server_program_fixture.h"

// A cache's record is as long in memory as in the file here, so the
// library's byte count and the file's lengths compare.
static_assert(sizeof(aasRoutingCache_t) == 88);

namespace {

int32_t Long(const std::string &file, size_t at) {
    int32_t v = 0;
    if (at + 4 <= file.size()) memcpy(&v, file.data() + at, 4);
    return v;
}
void PutLong(std::string &file, size_t at, int32_t v) { memcpy(&file[at], &v, 4); }

// The records of a file, each as its bytes, by the header's counts.
std::vector<std::string> Records(const std::string &file) {
    std::vector<std::string> records;
    size_t at = 32;
    for (int i = 0; i < Long(file, 24) + Long(file, 28) && at + 12 <= file.size(); i++) {
        size_t size = (size_t)Long(file, at + 8);
        records.push_back(file.substr(at, size));
        at += size;
    }
    return records;
}

// The list a record belongs to: type, cluster, goal area.
std::tuple<int, int, int> ListOf(const std::string &record) { return {(uint8_t)record[0], Long(record, 12), Long(record, 16)}; }

}  // namespace

class RouteCacheFile : public AasRowTest {
   protected:
    std::string Path() const { return Join(home.path, BASEGAME "/maps/rooms.rcd"); }
    std::string File() const { return std::filesystem::exists(Path()) ? TH_ReadFile(Path()) : "<missing>"; }
    void PutFile(const std::string &data) { Write(home.path, BASEGAME "/maps/rooms.rcd", data); }

    static std::string WriteCaches() {
        return TH_Printed([] { AAS_WriteRouteCache(); });
    }
    static int Time(int from, int to, int flags = TFL_DEFAULT) { return AAS_AreaTravelTimeToGoalArea(from, nullptr, to, flags); }

    // Routing set up again over the same world, as the next game's set-up
    // finds it (empty directories), then the file read; its result.
    static int Reread(std::string *printed = nullptr) {
        AAS_FreeAllClusterAreaCache();
        AAS_FreeAllPortalCache();
        EXPECT_EQ(aasrouting.routingcachesize, 0);
        AAS_InitClusterAreaCache();
        AAS_InitPortalCache();
        aasrouting.numareacacheupdates = aasrouting.numportalcacheupdates = 0;
        int result = -1;
        std::string said = TH_Printed([&] { result = AAS_ReadRouteCache(); });
        if (printed) *printed = said;
        return result;
    }

    // Nothing is kept: no bytes, no age list, every list empty.
    static void ExpectNoCaches() {
        EXPECT_EQ(aasrouting.routingcachesize, 0);
        EXPECT_EQ(aasworld.oldestCache, nullptr);
        EXPECT_EQ(aasworld.newestCache, nullptr);
        for (int i = 0; i < aasworld.numAreas; i++) EXPECT_EQ(aasworld.portalCache[i], nullptr) << i;
        for (int c = 0; c < aasworld.numClusters; c++)
            for (int j = 0; j < aasworld.clusters[c].numareas; j++) EXPECT_EQ(aasworld.clusterAreaCache[c][j], nullptr) << c << " " << j;
    }

    // Caches on the two-cluster row: portal caches toward 5 and 1 (two
    // flag sets toward 5), and the area caches they and the queries use.
    void MakeCaches() {
        TwoClusters();
        ASSERT_GT(Time(1, 5), 0);
        ASSERT_GT(Time(2, 5, TFL_DEFAULT | TFL_LAVA), 0);
        ASSERT_GT(Time(5, 1), 0);
        ASSERT_GT(Time(1, 2), 0);
        ASSERT_EQ(aasrouting.numportalcacheupdates, 3);
    }
};

TEST_F(RouteCacheFile, NoCachesGiveAHeaderThatReadsBackWithOne) {
    TwoClusters();
    EXPECT_EQ(WriteCaches(), "\nroute cache written to maps/rooms.rcd\nwritten 0 bytes of routing cache\n");
    std::string file = File();
    ASSERT_EQ(file.size(), 32u);
    EXPECT_EQ(file.substr(0, 4), "MERC");
    EXPECT_EQ(Long(file, 4), 2);
    EXPECT_EQ(Long(file, 8), 8);
    EXPECT_EQ(Long(file, 12), 4);
    EXPECT_EQ(Long(file, 16), CRC_ProcessString((const unsigned char *)aasworld.areas, 8 * 48));
    EXPECT_EQ(Long(file, 20), CRC_ProcessString((const unsigned char *)aasworld.clusters, 4 * 16));
    EXPECT_EQ(Long(file, 24), 0);
    EXPECT_EQ(Long(file, 28), 0);
    std::string said;
    EXPECT_EQ(Reread(&said), 1);
    EXPECT_EQ(said, "");
    ExpectNoCaches();
}

TEST_F(RouteCacheFile, RoundTripKeepsTheRecordsInEachListsReverseOrder) {
    MakeCaches();
    int bytes = aasrouting.routingcachesize;
    EXPECT_NE(WriteCaches().find("written " + std::to_string(bytes) + " bytes of routing cache\n"), std::string::npos);
    std::string first = File();
    std::vector<std::string> records = Records(first);
    ASSERT_EQ((int)records.size(), Long(first, 24) + Long(first, 28));
    EXPECT_EQ(Long(first, 24), 3);
    EXPECT_EQ((size_t)bytes + 32, first.size());
    // field by field: 88 + 3n bytes, n the cluster's reachability areas (or
    // the portals), zeros in the padding and the reserved links
    for (const std::string &r : records) {
        int type = (uint8_t)r[0], n = type ? aasworld.clusters[Long(r, 12)].numreachabilityareas : aasworld.numPortals;
        ASSERT_EQ((int)r.size(), 88 + 3 * n);
        EXPECT_EQ(r.substr(1, 3), std::string(3, '\0'));
        EXPECT_EQ(r.substr(40, 40), std::string(40, '\0'));
        EXPECT_EQ(r.substr(80 + 2 * n, 8), std::string(8, '\0'));
        float start;
        memcpy(&start, r.data() + 32, 4);
        EXPECT_EQ(start, 1.0f);
    }
    // every list comes back reversed, the lists in their order
    std::vector<std::string> expected;
    for (size_t i = 0, j; i < records.size(); i = j) {
        for (j = i; j < records.size() && ListOf(records[j]) == ListOf(records[i]);) j++;
        expected.insert(expected.end(), records.rbegin() + (long)(records.size() - j), records.rbegin() + (long)(records.size() - i));
    }
    EXPECT_NE(expected, records);  // some list holds two caches
    int times[] = {Time(1, 5), Time(2, 5, TFL_DEFAULT | TFL_LAVA), Time(5, 1), Time(1, 2)};
    ASSERT_EQ(Reread(), 1);
    EXPECT_EQ(aasrouting.routingcachesize, bytes);
    int aged = 0;
    for (aasRoutingCache_t *c = aasworld.oldestCache; c; c = c->timeNext) aged++;
    EXPECT_EQ(aged, (int)records.size());
    WriteCaches();
    EXPECT_EQ(Records(File()), expected);
    // the same answers with no cache computed
    int again[] = {Time(1, 5), Time(2, 5, TFL_DEFAULT | TFL_LAVA), Time(5, 1), Time(1, 2)};
    for (int i = 0; i < 4; i++) EXPECT_EQ(again[i], times[i]) << i;
    EXPECT_EQ(aasrouting.numareacacheupdates, 0);
    EXPECT_EQ(aasrouting.numportalcacheupdates, 0);
}

// Counts and CRCs of other navigation data: silently nothing.
TEST_F(RouteCacheFile, OtherNavigationDataIsIgnoredSilently) {
    MakeCaches();
    WriteCaches();
    std::string good = File();
    for (int field = 8; field < 24; field += 4) {
        std::string file = good;
        PutLong(file, (size_t)field, Long(file, (size_t)field) + 1);
        PutFile(file);
        std::string said;
        EXPECT_EQ(Reread(&said), 0) << field;
        EXPECT_EQ(said, "") << field;
        ExpectNoCaches();
    }
    // a world of the same counts with other areas (narrower)
    PutFile(good);
    width = 32;
    TwoClusters();
    ExpectNoCaches();
    EXPECT_NE(CRC_ProcessString((const unsigned char *)aasworld.areas, 8 * 48), Long(good, 16));
    std::string said;
    EXPECT_EQ(Reread(&said), 0);
    EXPECT_EQ(said, "");
    ExpectNoCaches();
}

TEST_F(RouteCacheFile, WrongIdentAndVersionPrintTheirMessages) {
    MakeCaches();
    WriteCaches();
    std::string good = File();
    struct {
        std::string file;
        const char *message;
    } cases[] = {
        {"MARC" + good.substr(4), "Fatal: maps/rooms.rcd is not a route cache dump\n"},
        {good.substr(0, 3), "Fatal: maps/rooms.rcd is not a route cache dump\n"},
        {"", "Fatal: maps/rooms.rcd is not a route cache dump\n"},
        {good.substr(0, 4) + std::string("\3\0\0\0", 4) + good.substr(8), "Fatal: route cache dump has wrong version 3, should be 2\n"},
    };
    for (const auto &c : cases) {
        PutFile(c.file);
        std::string said;
        EXPECT_EQ(Reread(&said), 0) << c.message;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        ExpectNoCaches();
    }
}

// A damaged record anywhere drops every cache read before it: the result is
// 0 and nothing is kept.
TEST_F(RouteCacheFile, DamagedFilesKeepNothing) {
    MakeCaches();
    WriteCaches();
    const std::string good = File();
    std::vector<std::string> records = Records(good);
    int numPortal = Long(good, 24), numArea = Long(good, 28);
    ASSERT_GE(numArea, 2);
    // where record i starts
    auto at = [&](size_t i) {
        size_t pos = 32;
        for (size_t k = 0; k < i; k++) pos += records[k].size();
        return pos;
    };
    size_t last = records.size() - 1, firstArea = (size_t)numPortal;
    int lastCluster = Long(records[last], 12), portalArea = aasworld.portals[1].areanum;
    // an area that is not in the last record's cluster
    int outside = 0;
    for (int a = 1; a < aasworld.numAreas && !outside; a++)
        if (aasworld.areaSettings[a].cluster > 0 && aasworld.areaSettings[a].cluster != lastCluster) outside = a;
    ASSERT_NE(outside, 0);
    struct {
        const char *name;
        std::function<void(std::string &)> damage;
    } cases[] = {
        {"bad size", [&](std::string &f) { PutLong(f, at(last) + 8, (int)records[last].size() + 3); }},
        {"size of another cluster", [&](std::string &f) { PutLong(f, at(firstArea) + 8, 88 + 3 * aasworld.numPortals); }},
        {"portal type among area caches", [&](std::string &f) { f[at(last)] = 0; }},
        {"unknown type", [&](std::string &f) { f[at(0)] = 7; }},
        {"cluster out of range", [&](std::string &f) { PutLong(f, at(last) + 12, aasworld.numClusters); }},
        {"cluster 0", [&](std::string &f) { PutLong(f, at(1) + 12, 0); }},
        {"area outside its cluster", [&](std::string &f) { PutLong(f, at(last) + 16, outside); }},
        {"area out of range", [&](std::string &f) { PutLong(f, at(last) + 16, aasworld.numAreas); }},
        {"negative area", [&](std::string &f) { PutLong(f, at(1) + 16, -1); }},
        {"portal cache area 0", [&](std::string &f) { PutLong(f, at(0) + 16, 0); }},
        {"reachability choice past its area",
         [&](std::string &f) {
             int n = aasworld.clusters[lastCluster].numreachabilityareas;
             memset(&f[at(last) + 88 + 2 * n], 200, (size_t)n);
         }},
        {"portal choice past its area", [&](std::string &f) { f[at(0) + 88 + 2 * aasworld.numPortals + 1] = (char)(portalArea + 100); }},
        {"truncated record", [&](std::string &f) { f.resize(f.size() - 1); }},
        {"truncated fixed part", [&](std::string &f) { f.resize(at(last) + 40); }},
        {"counts past the file", [&](std::string &f) { PutLong(f, 28, numArea + 1000); }},
        {"one record more", [&](std::string &f) { PutLong(f, 28, numArea + 1); }},
        {"negative count", [&](std::string &f) { PutLong(f, 24, -1); }},
        {"huge counts",
         [&](std::string &f) {
             PutLong(f, 24, 0x7fffffff);
             PutLong(f, 28, 0x7fffffff);
         }},
    };
    for (const auto &c : cases) {
        std::string file = good;
        c.damage(file);
        PutFile(file);
        std::string said;
        EXPECT_EQ(Reread(&said), 0) << c.name;
        EXPECT_NE(said.find("maps/rooms.rcd is damaged, no route caches read\n"), std::string::npos) << c.name << ": " << said;
        ExpectNoCaches();
    }
    // the undamaged file reads
    PutFile(good);
    EXPECT_EQ(Reread(), 1);
    EXPECT_EQ(aasrouting.routingcachesize, (int)good.size() - 32);
}

// The writer builds its path only from a map name the navigation file's
// check lets through, and says so when the file cannot be opened.
TEST_F(RouteCacheFile, WriterRefusesBadNamesAndUnopenableFiles) {
    MakeCaches();
    char saved[sizeof(aasworld.mapName)];
    memcpy(saved, aasworld.mapName, sizeof(saved));
    // a name whose path would not fit would be cut to another file
    std::string longName = std::string(50, 'a') + ".bsp" + "xxxx";
    for (const std::string &name : {std::string("../rooms"), std::string("x/../../rooms"), longName}) {
        Y_strncpyz(aasworld.mapName, name.c_str(), sizeof(aasworld.mapName));
        std::string said = WriteCaches();
        EXPECT_NE(said.find("Fatal: can't write maps/" + name + ".rcd (bad map name)\n"), std::string::npos) << said;
        EXPECT_EQ(said.find("written"), std::string::npos) << said;
        EXPECT_EQ(Reread(), 0) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(Join(home.path, "rooms.rcd")));
    EXPECT_FALSE(std::filesystem::exists(Join(home.path, BASEGAME "/maps/" + std::string(50, 'a') + ".bsp")));
    memcpy(aasworld.mapName, saved, sizeof(saved));
    // the name taken by a folder
    std::filesystem::create_directories(Path());
    std::string said = WriteCaches();
    EXPECT_NE(said.find("Fatal: Unable to open file: maps/rooms.rcd\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("written"), std::string::npos) << said;
}

// The frame step writes once when "saveroutingcache" is set and sets it back
// to "0"; the next map load of the same file routes with those caches.
TEST_F(RouteCacheFile, SaveRoutingCacheWritesOnceAndReadsZeroAfter) {
    AF_ThreeRooms(mb);
    LoadWorld("");
    FramesUntilInitialized();
    ASSERT_TRUE(AAS_Initialized());
    ASSERT_LT(aasworld.areaSettings[2].cluster, 0);  // the doors are portals
    int time = Time(1, 5);
    ASSERT_GT(time, 0);
    int bytes = aasrouting.routingcachesize;
    be->Export_BotLibVarSet("saveroutingcache", "1");
    std::string said = TH_Printed([&] {
        for (int i = 0; i < 3; i++) ASSERT_EQ(be->Export_BotLibStartFrame(100 + i * 0.05f), 0);
    });
    EXPECT_EQ(Count(said, "route cache written to maps/rooms.rcd\n"), 1) << said;
    char value[16];
    ASSERT_EQ(be->Export_BotLibVarGet("saveroutingcache", value, sizeof(value)), 0);
    EXPECT_STREQ(value, "0");
    EXPECT_EQ(File().size(), (size_t)bytes + 32);

    // the completed navigation file the library wrote, loaded again
    ASSERT_EQ(be->Export_BotLibLoadMap("rooms"), 0);
    FramesUntilInitialized(200);
    EXPECT_EQ(aasrouting.routingcachesize, bytes);
    EXPECT_EQ(Time(1, 5), time);
    EXPECT_EQ(aasrouting.numareacacheupdates, 0);
    EXPECT_EQ(aasrouting.numportalcacheupdates, 0);
}

// End to end: the test game sets "saveroutingcache" through the library's
// variable slot, the dedicated program writes "maps/rooms3.rcd" once, and
// after a restart routing starts with those caches: saving again at once,
// before any query, writes the same bytes.
TEST(RouteCacheFileProgram, SavesTheCachesAndStartsWithThemAfterARestart) {
    thTempDir_t install{}, home{};
    ASSERT_TRUE(TC_MakeServerInstall(&install, &home));
    MapBuilder mb = AB_ThreeRoomsMap();
    AF_WriteBotMap(install.path, "rooms3", mb, "{\n\"classname\" \"worldspawn\"\n}\n");
    std::string rcd = std::string(home.path) + "/" BASEGAME "/maps/rooms3.rcd";

    std::string written[2], travel[2];
    for (int run = 0; run < 2; run++) {
        thProcess_t p;
        ASSERT_TRUE(AF_StartBotMapServer(&p, install.path, home.path, "rooms3"));
        ASSERT_TRUE(TH_WaitForOutputAfter(&p, "AAS initialized.\n", 0, 60000)) << p.out << p.err;
        // the first run makes its caches by a query; the second saves what it started with
        size_t mark = p.out.size();
        if (run == 0) {
            TH_Send(&p, "tg_travel -256 0 24 320 0 24\n");
            ASSERT_TRUE(TH_WaitForOutputAfter(&p, "yogame: travel ", mark, 20000)) << p.out.substr(mark);
        }
        TH_Send(&p, "tg_libvar saveroutingcache 1\n");
        ASSERT_TRUE(TH_WaitForOutputAfter(&p, "bytes of routing cache\n", mark, 20000)) << p.out.substr(mark);
        size_t at = p.out.find("written ", p.out.find("route cache written to maps/rooms3.rcd\n", mark));
        ASSERT_NE(at, std::string::npos) << p.out.substr(mark);
        written[run] = p.out.substr(at, p.out.find('\n', at) - at);
        // reads "0" after, and later frames write nothing more
        size_t later = p.out.size();
        TH_Send(&p, "tg_libvar saveroutingcache\n");
        ASSERT_TRUE(TH_WaitForOutputAfter(&p, "yogame: libvar saveroutingcache 0\n", later, 20000)) << p.out.substr(later);
        if (run == 1) {
            TH_Send(&p, "tg_travel -256 0 24 320 0 24\n");
            ASSERT_TRUE(TH_WaitForOutputAfter(&p, "yogame: travel ", later, 20000)) << p.out.substr(later);
        }
        size_t t = p.out.find("yogame: travel ", run ? later : mark);
        ASSERT_TRUE(TH_WaitForOutputAfter(&p, "\n", t, 20000));
        travel[run] = p.out.substr(t, p.out.find('\n', t) - t);
        TC_QuitServer(&p);
        size_t once = p.out.find("route cache written to maps/rooms3.rcd\n");
        EXPECT_EQ(p.out.find("route cache written to", once + 1), std::string::npos) << p.out;
        EXPECT_EQ(p.out.find("damaged"), std::string::npos) << p.out;
        ASSERT_TRUE(std::filesystem::exists(rcd));
    }
    EXPECT_EQ(written[0], written[1]);
    EXPECT_EQ(written[0].find("written 0 "), std::string::npos) << written[0];
    EXPECT_EQ(travel[0], travel[1]);
    EXPECT_EQ(travel[0].find(" time 0"), std::string::npos) << travel[0];
    TH_RemoveTempDir(&install);
    TH_RemoveTempDir(&home);
}
