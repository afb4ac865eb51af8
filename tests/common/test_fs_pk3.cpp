// pk3 archive index and checksums.
#include "support/fs_fixture.h"

namespace {

TEST_F(FsTest, PackAndPureChecksumsFollowMemberOrderNotTheFileName) {
    // The folder entry and the stored member are there to show that checksums cope with both. bac
    // has the same members with the first and third swapped.
    std::vector<pk3Member_t> abc = {{"a.txt", "alpha"}, {"dir/", ""}, {"b.txt", "beta", false}, {"c.txt", "gamma"}};
    std::vector<pk3Member_t> bac = {abc[2], abc[1], abc[0], abc[3]};
    WritePk3(install.path, BASEGAME "/abc.pk3", abc);
    WritePk3(install.path, BASEGAME "/bac.pk3", bac);
    WritePk3(install.path, BASEGAME "/renamed.pk3", abc);
    StartFS();
    FS_Restart(0);  // feed 0

    // search order: renamed, bac, abc
    int sums[3], pure[3];
    // The lists follow the search order, where later names come first, so index 0 is renamed and
    // index 2 is abc. These two have the same contents and must agree.
    ASSERT_EQ(sscanf(FS_LoadedPakChecksums(), "%d %d %d", &sums[0], &sums[1], &sums[2]), 3);
    ASSERT_EQ(sscanf(FS_LoadedPakPureChecksums(), "%d %d %d", &pure[0], &pure[1], &pure[2]), 3);
    EXPECT_STREQ(FS_LoadedPakNames(), "renamed bac abc");
    EXPECT_EQ(sums[0], sums[2]);
    EXPECT_NE(sums[1], sums[2]);
    EXPECT_EQ(pure[0], pure[2]);
    EXPECT_NE(pure[1], pure[2]);

    // the exact values: folded MD4 over the CRCs (the folder entry adds none)
    int32_t feed = 0;
    // The list prints checksums as signed numbers, so they are cast back before being compared
    // with the unsigned value.
    EXPECT_EQ((uint32_t)sums[2], PackChecksum(abc));
    EXPECT_EQ((uint32_t)pure[2], PackChecksum(abc, &feed));

    // a new feed changes the pure checksums only
    FS_Restart(777);
    int pure2[3];
    ASSERT_EQ(sscanf(FS_LoadedPakPureChecksums(), "%d %d %d", &pure2[0], &pure2[1], &pure2[2]), 3);
    feed = 777;
    EXPECT_EQ((uint32_t)pure2[2], PackChecksum(abc, &feed));
    // The checksum list ends with a space after its last number, while the list of names above
    // doesn't.
    std::string want = std::to_string(sums[0]) + " " + std::to_string(sums[1]) + " " + std::to_string(sums[2]) + " ";
    EXPECT_EQ(FS_LoadedPakChecksums(), want);
}

TEST_F(FsTest, IndexBucketsCountsAndBaseNames) {
    StartFS();
    struct {
        int members;
        int buckets;
    } cases[] = {{1, 2}, {2, 4}, {3, 4}, {4, 8}, {1023, 1024}, {1024, 2048}, {2100, 2048}};
    // The bucket count is the smallest power of two greater than the member count, up to 2048: 3
    // members give 4, 4 give 8, 1023 give 1024 and 1024 give 2048, where 2100 members also stay.
    for (const auto &c : cases) {
        std::vector<pk3Member_t> m;
        for (int i = 0; i < c.members; i++) m.push_back({"f" + std::to_string(i) + ".txt", std::to_string(i), false});
        // The upper-case extension must be removed from the base name like a lower-case one.
        std::string file = "n" + std::to_string(c.members) + ".PK3";
        std::string path = Join(home.path, file);
        ASSERT_TRUE(PK3_Write(path, m));
        fsPack_t *pak = FS_LoadZipFile(path.c_str(), file.c_str());
        ASSERT_NE(pak, nullptr);
        EXPECT_EQ(pak->hashSize, c.buckets) << c.members;
        EXPECT_EQ(pak->fileCount, c.members);
        EXPECT_EQ(pak->numEntries, c.members);
        EXPECT_EQ(std::string(pak->baseName), "n" + std::to_string(c.members));
        // A pack loaded directly like this belongs to the caller and isn't part of the search
        // path, so it has to be freed here.
        FS_FreePack(pak);
    }

    // members without data add nothing: the pack checksum covers 0 bytes and
    // the pure checksum the feed alone
    FS_Restart(0);
    std::string path = Join(home.path, "x.pk3");
    ASSERT_TRUE(PK3_Write(path, {{"dir/", ""}, {"empty.txt", ""}}));
    // The base name comes from the second argument, not from the path.
    fsPack_t *pak = FS_LoadZipFile(path.c_str(), ".pk3");
    ASSERT_NE(pak, nullptr);
    EXPECT_STREQ(pak->baseName, ".pk3");  // four characters stay
    int32_t feed = 0;
    EXPECT_EQ((uint32_t)pak->checksum, 0xC6F640B7u);  // MD4 of nothing, folded
    EXPECT_EQ((uint32_t)pak->pureChecksum, Com_BlockChecksum(&feed, 4));
    // The folder and the empty file still count as entries, although neither adds to a checksum.
    EXPECT_EQ(pak->numEntries, 2);
    FS_FreePack(pak);

    // Starts with a valid member signature but has no directory. Both this and a missing file give
    // null instead of raising an error.
    Write(home.path, "junk.pk3", "PK\x03\x04 but not really an archive");
    EXPECT_EQ(FS_LoadZipFile(Join(home.path, "junk.pk3").c_str(), "junk.pk3"), nullptr);
    EXPECT_EQ(FS_LoadZipFile(Join(home.path, "none.pk3").c_str(), "none.pk3"), nullptr);
}

TEST_F(FsTest, MemberLookupIgnoresCaseAndSeparatorKind) {
    // Over 300 characters with its folder, which is more than the index accepts.
    std::string longName = "long/" + std::string(300, 'n') + ".txt";
    WritePk3(install.path, BASEGAME "/p.pk3",
             {{"Maps/Q.bsp", "map"},
              {"maps/q.bsp2", "other"},
              {"empty.txt", ""},
              {longName, "cut"},
              {"dup.txt", "first"},
              {"dup.txt", "second"}});
    StartFS();
    EXPECT_EQ(Load("MAPS\\Q.BSP"), "map");
    EXPECT_EQ(Load("maps/q.bsp"), "map");
    EXPECT_EQ(Load("maps/q.bsp2"), "other");
    // The whole name has to match; the beginning of a member's name is not enough.
    EXPECT_EQ(Load("maps/q"), "<missing>");
    EXPECT_EQ(Load("empty.txt"), "");                // size 0: found
    EXPECT_EQ(Load(longName.c_str()), "<missing>");  // over-long names are not indexed
    EXPECT_EQ(Load("dup.txt"), "second");            // the later member wins

    struct {
        const char *a, *b;
        int same;
    } names[] = {{"MAPS\\Q.BSP", "maps/q.bsp", 1}, {"maps/q.bsp", "maps/q.bsp2", 0}, {"a:b", "A/B", 1}, {"", "", 1}};
    // The comparison returns 0 for equal names. A colon counts as a separator here too, so "a:b"
    // equals "A/B".
    for (const auto &n : names) EXPECT_EQ(FS_FilenameCompare(n.a, n.b) == 0, n.same == 1) << n.a << " " << n.b;
}

TEST_F(FsTest, FileIsInPakLooksOnlyInArchives) {
    WritePk3(install.path, BASEGAME "/p.pk3", {{"vm/cgame.yvm", "bytecode"}});
    Write(install.path, BASEGAME "/loose.txt", "x");
    StartFS();
    int pure = 0;
    int want;
    ASSERT_EQ(sscanf(FS_LoadedPakPureChecksums(), "%d", &want), 1);
    // A leading slash is ignored, and the archive's pure checksum is stored through the pointer,
    // which may also be null.
    EXPECT_EQ(FS_FileIsInPAK("/vm/cgame.yvm", &pure), 1);
    EXPECT_EQ(pure, want);
    EXPECT_EQ(FS_FileIsInPAK("vm/cgame.yvm", nullptr), 1);
    EXPECT_EQ(FS_FileIsInPAK("loose.txt", &pure), -1);
    // Refused for its "..", although the path would lead back to the same member.
    EXPECT_EQ(FS_FileIsInPAK("vm/../vm/cgame.yvm", &pure), -1);

    // a pure list without the archive hides it
    FS_PureServerSetLoadedPaks("12345", "");
    EXPECT_EQ(FS_FileIsInPAK("vm/cgame.yvm", &pure), -1);
}

TEST_F(FsTest, CompareZipChecksumAcceptsOnlyReferencedArchives) {
    std::vector<pk3Member_t> m = {{"a.txt", "download"}};
    // Placed in the home root, outside the game folders and without a .pk3 extension, so it isn't
    // loaded as an archive and must be read from the given path.
    WritePk3(home.path, "dl.tmp", m);
    StartFS();
    std::string path = Join(home.path, "dl.tmp");
    // With no referenced archives set, even a valid archive is turned down.
    EXPECT_FALSE(FS_CompareZipChecksum(path.c_str()));
    // Checksums and names are parallel lists, so there are two of each. The matching sum comes
    // second, which shows that the whole list is searched.
    std::string sums = "7 " + std::to_string((int)PackChecksum(m));
    FS_PureServerSetReferencedPaks(sums.c_str(), "mod/x mod/dl");
    EXPECT_TRUE(FS_CompareZipChecksum(path.c_str()));
    // A file that can't be opened counts as no match and raises no error.
    EXPECT_FALSE(FS_CompareZipChecksum(Join(home.path, "missing.pk3").c_str()));
}

}  // namespace
