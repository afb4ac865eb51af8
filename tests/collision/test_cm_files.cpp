// test_cm_files.cpp -- CM_LoadMap through the real file system: builder maps
// written into a temporary game folder, as a plain file and inside a pk3.
#include <string>

#include "cm_fixture.h"
#include "support/pk3_writer.h"

// Runs CM_LoadMap against a game folder made for each test. SetUp makes the folder and points both
// search paths at it; the test then writes its map there, calls StartFS so that the file system
// starts with the files in place, and loads through LoadFile, which turns a raised error into a
// returned value. TearDown undoes this from the inside out: world, file system, folder, then the
// base fixture.
class CollisionFsTest : public CollisionTest {
   protected:
    thTempDir_t install{};

    void SetUp() override {
        CollisionTest::SetUp();
        TH_MakeTempDir(&install);
        Cvar_Get("com_basegame", BASEGAME, CVAR_INIT);
        Cvar_Set("fs_basepath", install.path);
        Cvar_Set("fs_homepath", install.path);
        TH_WriteFile(install.path, BASEGAME "/default.cfg", "\n", 1);
    }
    void TearDown() override {
        CM_ClearMap();
        // A test that stopped before StartFS has no file system to shut down.
        if (FS_Initialized()) FS_Shutdown(qtrue);
        TH_RemoveTempDir(&install);
        CollisionTest::TearDown();
    }
    void StartFS() {
        thError_t e = TH_Catch([] { FS_InitFilesystem(); });
        ASSERT_FALSE(e.raised) << e.text;
    }
    thError_t LoadFile(const char *name, int clientload = 0) {
        thError_t e = TH_Catch([&] { CM_LoadMap(name, clientload, &checksum); });
        // The level and text are already in e, so the state can be cleared and the same test can
        // load again.
        if (e.raised) Com_ClearErrorState();
        return e;
    }
};

TEST_F(CollisionFsTest, LoadsAMapFromTheGameFolder) {
    std::vector<uint8_t> map = CM_ThreeRooms().Build();
    MB_WriteToGame(install.path, "rooms", map);
    StartFS();

    ASSERT_FALSE(LoadFile("maps/rooms.bsp").raised);
    EXPECT_EQ(checksum, (int)Com_BlockChecksum(map.data(), (int)map.size()));
    EXPECT_STREQ(cm.name, "maps/rooms.bsp");
    EXPECT_EQ(FS_LoadStack(), 0);  // the file buffer was given back
    vec3_t onBox = {0, 0, -48};
    EXPECT_EQ(CM_PointContents(onBox, 0), 1);

    // the client's load of the same map keeps the world
    int serverSum = checksum;
    ASSERT_FALSE(LoadFile("maps/rooms.bsp", 1).raised);
    EXPECT_EQ(checksum, serverSum);

    thError_t e = LoadFile("maps/nothere.bsp");
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "Couldn't load maps/nothere.bsp");
}

TEST_F(CollisionFsTest, LoadsAMapFromAnArchive) {
    MapBuilder mb;
    mb.AddBox({0, 0, 0}, {64, 64, 64});
    std::vector<uint8_t> map = mb.Build();
    std::string full = std::string(install.path) + "/" BASEGAME "/maps.pk3";
    // The archive goes in before StartFS, and the map is nowhere else, so a successful load must
    // have read the pk3.
    TH_WriteFile(install.path, BASEGAME "/maps.pk3", "", 0);
    ASSERT_TRUE(PK3_Write(full, {{"maps/boxed.bsp", std::string(map.begin(), map.end())}}));
    StartFS();

    ASSERT_FALSE(LoadFile("maps/boxed.bsp").raised);
    EXPECT_EQ(checksum, (int)Com_BlockChecksum(map.data(), (int)map.size()));
    vec3_t inside = {32, 32, 32};
    EXPECT_EQ(CM_PointContents(inside, 0), 1);
}
