// Pure-server lists, archive references and missing archives.
#include <map>
#include <sstream>

#include "support/fs_fixture.h"

namespace {

// Sums of the archives in search order, by base name.
std::map<std::string, int> SumsByName() {
    // The two lists are separate space-separated strings, read in lockstep, so a name gets its own
    // sum only because both list the archives in the same order. Reading stops at the shorter
    // list, and a repeated base name keeps the later sum.
    std::map<std::string, int> m;
    std::istringstream names(FS_LoadedPakNames()), sums(FS_LoadedPakChecksums());
    std::string n;
    int s;
    while (names >> n && sums >> s) m[n] = s;
    return m;
}

// The pairing works as in SumsByName, but these sums depend on the feed, so take them after the
// restart that sets it.
std::map<std::string, int> PureByName() {
    std::map<std::string, int> m;
    std::istringstream names(FS_LoadedPakNames()), sums(FS_LoadedPakPureChecksums());
    std::string n;
    int s;
    while (names >> n && sums >> s) m[n] = s;
    return m;
}

TEST_F(FsTest, PureListReordersTheSearchPathAndIsDroppedAgain) {
    // sorted 1b < 2y < 3a < 4x, so the natural order is X, A, Y, B
    WritePk3(install.path, BASEGAME "/1b.pk3", {{"b.txt", "B"}});
    WritePk3(install.path, BASEGAME "/2y.pk3", {{"y.txt", "Y"}});
    WritePk3(install.path, BASEGAME "/3a.pk3", {{"a.txt", "A"}});
    WritePk3(install.path, BASEGAME "/4x.pk3", {{"x.txt", "X"}});
    StartFS();
    const std::string I = std::string(install.path) + "/" BASEGAME;
    const std::string H = std::string(home.path) + "/" BASEGAME;
    // The home folder comes before the install folder, and a folder's archives follow it in
    // reverse name order.
    const std::vector<std::string> natural = {
        H, I, I + "/4x.pk3 (1 files)", I + "/3a.pk3 (1 files)", I + "/2y.pk3 (1 files)", I + "/1b.pk3 (1 files)"};
    ASSERT_EQ(SearchPath(), natural);

    auto sums = SumsByName();
    // A name missing from the map would silently read as sum 0 here.
    std::string list = std::to_string(sums["1b"]) + " " + std::to_string(sums["3a"]);
    FS_PureServerSetLoadedPaks(list.c_str(), "1b 3a");
    // False means that no game folder changed; the new order below comes without a game restart.
    EXPECT_FALSE(FS_ConditionalRestart(0, qfalse));
    // Listed archives move ahead of even the home folder, in list order: 1b now precedes 3a. The
    // others keep their natural order behind the folders.
    const std::vector<std::string> pure = {I + "/1b.pk3 (1 files)", I + "/3a.pk3 (1 files)", H, I,
                                           I + "/4x.pk3 (1 files)", I + "/2y.pk3 (1 files)"};
    EXPECT_EQ(SearchPath(), pure);
    std::string out = TH_Run("path");
    EXPECT_NE(out.find("1b.pk3 (1 files)\n    on the pure list\n"), std::string::npos);
    EXPECT_NE(out.find("4x.pk3 (1 files)\n    not on the pure list\n"), std::string::npos);
    // 4x.pk3 is still on the path, but its files cannot be read while it is off the list.
    EXPECT_EQ(Load("x.txt"), "<missing>");
    EXPECT_EQ(Load("a.txt"), "A");

    FS_PureServerSetLoadedPaks("", "");  // leaves pure mode: the natural order returns
    EXPECT_EQ(SearchPath(), natural);
    EXPECT_EQ(Load("x.txt"), "X");
}

TEST_F(FsTest, ReferencedListNeedsNames) {
    StartFS();
    char buf[1024];
    // The third sum has no name, so only the first two can appear in the result.
    FS_PureServerSetReferencedPaks("11 22 33", "mod/a mod/b");
    EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), qfalse));
    EXPECT_STREQ(buf, "mod/a.pk3\nmod/b.pk3\n");
    FS_PureServerSetReferencedPaks("11 22 33", "");
    // The marker text shows that a comparison without names leaves the buffer alone.
    strcpy(buf, "untouched");
    EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), qfalse));
    EXPECT_STREQ(buf, "untouched");
}

TEST_F(FsTest, ReferencedTextsAndTheClientsProof) {
    WritePk3(install.path, BASEGAME "/c.pk3", {{"vm/cgame.yvm", "cg"}});
    WritePk3(install.path, BASEGAME "/g.pk3", {{"models/g.md3", "g"}});
    WritePk3(install.path, BASEGAME "/s.pk3", {{"scripts/x.shader", "s"}, {"levelshots/l.tga", "l"}});
    WritePk3(install.path, BASEGAME "/u.pk3", {{"vm/ui.yvm", "ui"}});
    WritePk3(install.path, BASEGAME "2/b2.pk3", {{"z.txt", "z"}});
    WritePk3(install.path, "mymod/m.pk3", {{"m.txt", "m"}});
    Cvar_Set("fs_basegame", BASEGAME "2");
    Cvar_Set("fs_game", "mymod");
    StartFS();
    // The feed must be set before PureByName is called, because it goes into the pure sums.
    FS_Restart(5000);  // a map's feed
    // Flag 0 drops every kind of mark, unlike the selective call further down.
    FS_ClearPakReferences(0);

    // nothing read yet: only the mod's archive counts ("zuvaZU2" is base game)
    EXPECT_STREQ(FS_ReferencedPakNames(), "mymod/m");
    // Nothing stands before the "@" without cgame or ui marks. The last number is the feed xor the
    // sums after "@" xor their count, here 5000 ^ 0 = 5000.
    EXPECT_STREQ(FS_ReferencedPakPureChecksums(), "@ 5000 ");

    for (const char *f : {"scripts/x.shader", "levelshots/l.tga", "vm/cgame.yvm", "vm/ui.yvm", "models/g.md3"})
        EXPECT_NE(Load(f), "<missing>") << f;
    auto pure = PureByName();
    auto sums = SumsByName();
    auto num = [](int v) { return std::to_string(v) + " "; };
    // search order of the base game's archives: u, s, g, c; s was only read for its shader and level shot
    EXPECT_STREQ(FS_ReferencedPakNames(), "mymod/m " BASEGAME "/u " BASEGAME "/g " BASEGAME "/c");
    EXPECT_EQ(std::string(FS_ReferencedPakChecksums()), num(sums["m"]) + num(sums["u"]) + num(sums["g"]) + num(sums["c"]));
    // The cgame and ui archives come first, then after "@" the archives that were read, in search
    // order. The closing number folds in those sums and their count of 3; the mod's archive is in
    // the name list but not here.
    EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums()), num(pure["c"]) + num(pure["u"]) + "@ " + num(pure["u"]) + num(pure["g"]) +
                                                                num(pure["c"]) + num(5000 ^ pure["u"] ^ pure["g"] ^ pure["c"] ^ 3));

    // Only the two leading sums disappear. The archives u and c keep their general mark, so the
    // part after "@" and its count stay the same.
    FS_ClearPakReferences(PAKREF_UI | PAKREF_CGAME);
    EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums()),
              "@ " + num(pure["u"]) + num(pure["g"]) + num(pure["c"]) + num(5000 ^ pure["u"] ^ pure["g"] ^ pure["c"] ^ 3));

    // "touchFile" only leaves the mark
    FS_ClearPakReferences(0);
    TH_Run("touchFile models/g.md3");
    EXPECT_STREQ(FS_ReferencedPakNames(), "mymod/m " BASEGAME "/g");
}

TEST_F(FsTest, ComparePaksListsWhatIsMissingWithSafeNamesOnly) {
    // The same member list goes into the archive and into PackChecksum, so the sum below matches
    // the file on disk.
    std::vector<pk3Member_t> have = {{"h.txt", "have"}};
    WritePk3(install.path, "mymod/have.pk3", have);
    WritePk3(home.path, "mymod/x.pk3", {{"x.txt", "another version"}});
    Cvar_Set("fs_game", "mymod");
    StartFS();

    const int haveSum = (int)PackChecksum(have);
    // Sums and names pair up by position: haveSum belongs to mymod/have and 43981 to mymod/x.
    std::string sums = "1 2 3 " + std::to_string(haveSum) + " 43981 8 9 10 11 12 13 14 15 16 17 18";
    std::string names = BASEGAME "/pak3 " BASEGAME
                                 "/pak9 mymod/maps1 mymod/have mymod/x "
                                 "mod/.. /etc/x C:x mod/sub/../../x ../x mod/.hidden mod/a:b ./a mod/ /b";
    FS_PureServerSetReferencedPaks(sums.c_str(), names.c_str());

    char buf[1024];
    TH_CaptureBegin();
    EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), qtrue));
    std::string warnings = TH_Captured();
    TH_CaptureEnd();
    // The format is "@remote@local" for each archive. The pak3 entry is left out though it is not
    // on disk, and mymod/have is present with the right sum. mymod/x exists with other contents,
    // so its local name carries the wanted sum: 43981 is abcd in hex.
    EXPECT_STREQ(buf, "@" BASEGAME "/pak9.pk3@" BASEGAME
                      "/pak9.pk3"
                      "@mymod/maps1.pk3@mymod/maps1.pk3"
                      "@mymod/x.pk3@mymod/x.0000abcd.pk3");
    // The newline in the search text keeps "mod/" from matching the warning for "mod/..".
    for (const char *bad : {"mod/..", "/etc/x", "C:x", "mod/sub/../../x", "../x", "mod/.hidden", "mod/a:b", "./a", "mod/", "/b"})
        EXPECT_NE(warnings.find(std::string("WARNING: Invalid download name ") + bad + "\n"), std::string::npos) << bad;

    EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), qfalse));
    EXPECT_STREQ(buf, BASEGAME "/pak9.pk3\nmymod/maps1.pk3\nmymod/x.pk3 (local file exists with wrong checksum)\n");

    // a download list that does not fit ends before the item that was cut
    EXPECT_TRUE(FS_ComparePaks(buf, 60, qtrue));
    // Each of the first two items takes 32 characters, 64 together, so a 60-byte buffer has room
    // for just one.
    EXPECT_STREQ(buf, "@" BASEGAME "/pak9.pk3@" BASEGAME "/pak9.pk3");
}

TEST_F(FsTest, StockArchiveNames) {
    // The count is the number of stock archives: 9 covers pak0 to pak8, while 3 ends at pak2 and
    // so rejects pak3. Case and slash direction do not matter, but a ".pk3" ending does.
    struct {
        const char *name;
        int count;
        bool stock;
    } cases[] = {{BASEGAME "/pak0", 9, true},  {BASEGAME "/pak8", 9, true}, {BASEGAME "/pak9", 9, false},    {"ZUVAZU\\PAK3", 9, true},
                 {BASEGAME "/pak3", 3, false}, {"mod/pak0", 9, false},      {BASEGAME "/pak0.pk3", 9, false}};
    for (const auto &c : cases) EXPECT_EQ(FS_tlPak(c.name, BASEGAME, c.count) != 0, c.stock) << c.name;
    // A ".." counts only when a separator follows it. The bare "mod/.." passes here, though the
    // download list above refuses it.
    EXPECT_TRUE(FS_CheckDirTraversal("a/../b"));
    EXPECT_TRUE(FS_CheckDirTraversal("a/..\\b"));
    EXPECT_FALSE(FS_CheckDirTraversal("mod/.."));
}

}  // namespace
