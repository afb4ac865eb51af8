// File listings, the mod list, name rules and the file-system commands.
#include <algorithm>

#include "support/fs_fixture.h"

namespace {

// Copies the names before FS_FreeFileList releases them, then sorts, so tests compare which names
// are listed and not their order.
std::vector<std::string> List(const char *dir, const char *ext) {
    int n = 0;
    char **list = FS_ListFiles(dir, ext, &n);
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) v.push_back(list[i]);
    FS_FreeFileList(list);
    std::sort(v.begin(), v.end());
    return v;
}

// Walks strings packed one after another, each with its own terminator. The count must be the one
// the listing call returned, or a multiple of it when entries hold several strings; a larger one
// would read beyond what was written.
std::vector<std::string> Unpack(const char *buf, int count) {
    std::vector<std::string> v;
    for (int i = 0; i < count; i++) {
        v.push_back(buf);
        buf += strlen(buf) + 1;
    }
    return v;
}

TEST_F(FsTest, ListingMergesArchivesAndFoldersByDepth) {
    WritePk3(install.path, BASEGAME "/a.pk3", {{"maps/q.bsp", "1"}, {"maps/deep/r.bsp", "2"}, {"models/players/x/head.md3", "h"}});
    WritePk3(install.path, BASEGAME "/b.pk3", {{"MAPS/Q.BSP", "1"}, {"maps/t.txt", "t"}});
    Write(install.path, BASEGAME "/maps/loose.bsp", "3");
    StartFS();

    const std::vector<std::string> maps = {"deep/r.bsp", "loose.bsp", "q.bsp"};
    EXPECT_EQ(List("maps", ".bsp"), maps);  // q.bsp once, in the case of the first archive
    // A trailing slash lets the listing go deeper. Nothing changes for maps, whose deepest file
    // was already in reach, but "models/" now gets to players/x/head.md3.
    EXPECT_EQ(List("maps/", ".bsp"), maps);
    EXPECT_EQ(List("models", ".md3"), std::vector<std::string>{});  // three folders below
    EXPECT_EQ(List("models/", ".md3"), std::vector<std::string>{"players/x/head.md3"});

    int n = 0;
    // The filter is matched against the whole path, so "*" here also covers "maps/".
    char **all = FS_ListFilteredFiles("", "", "*q.bsp", &n, qfalse);
    ASSERT_EQ(n, 1);                     // the second spelling is the same name
    EXPECT_STREQ(all[0], "maps/q.bsp");  // member names are indexed in lower case
    FS_FreeFileList(all);

    // while pure, folders are not listed unless asked for
    FS_PureServerSetLoadedPaks("1", "");
    // Checksum 1 matches neither archive, so their members are hidden too. With qtrue the folders
    // come back but not the archives, which leaves just loose.bsp.
    EXPECT_EQ(List("maps", ".bsp"), std::vector<std::string>{});
    all = FS_ListFilteredFiles("maps", ".bsp", nullptr, &n, qtrue);
    EXPECT_EQ(n, 1);
    FS_FreeFileList(all);
}

TEST_F(FsTest, PackedFileListStopsAtTheFirstNameThatDoesNotFit) {
    WritePk3(install.path, BASEGAME "/a.pk3", {{"d/aa.txt", "1"}, {"d/bb.txt", "2"}, {"d/cc.txt", "3"}});
    StartFS();
    char buf[64];
    // The extension may be given without its dot.
    int n = FS_GetFileList("d", "txt", buf, sizeof(buf));
    EXPECT_EQ(n, 3);
    std::vector<std::string> names = Unpack(buf, n);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"aa.txt", "bb.txt", "cc.txt"}));
    // a name of length L fits while the total so far + L + 2 < size
    EXPECT_EQ(FS_GetFileList("d", "txt", buf, 15), 1);
    // The names have 6 characters and take 7 bytes each. The second needs 7 + 6 + 2 = 15 to be
    // below the size, so 15 fails and 16 works; the third needs 14 + 6 + 2 = 22, so 22 fails and
    // 23 works.
    EXPECT_EQ(FS_GetFileList("d", "txt", buf, 16), 2);
    EXPECT_EQ(FS_GetFileList("d", "txt", buf, 22), 2);
    EXPECT_EQ(FS_GetFileList("d", "txt", buf, 23), 3);
}

TEST_F(FsTest, ModListNamesEachModOnceWithItsDescription) {
    // alpha has archives in both roots but must appear once. beta has only a .pk3dir folder, which
    // counts as an archive, and no description, so its name is used instead. Names starting with a
    // dot and the base game are left out.
    WritePk3(install.path, "alpha/a.pk3", {{"x", "x"}});
    WritePk3(home.path, "alpha/b.pk3", {{"x", "x"}});
    Write(install.path, "alpha/description.txt", "The Alpha Mod");
    Write(home.path, "beta/z.pk3dir/x.txt", "x");
    Write(install.path, "gamma/readme.txt", "no archives: not a mod");
    WritePk3(install.path, ".hidden/h.pk3", {{"x", "x"}});
    WritePk3(install.path, BASEGAME "/pak0.pk3", {{"x", "x"}});
    StartFS();

    char buf[256];
    int n = FS_GetFileList("$MODLIST", "", buf, sizeof(buf));
    // Each mod takes two strings, its folder and its description, so twice the count has to be
    // unpacked.
    std::vector<std::string> items = Unpack(buf, 2 * n);
    std::vector<std::pair<std::string, std::string>> mods;
    for (int i = 0; i + 1 < (int)items.size(); i += 2) mods.push_back({items[i], items[i + 1]});
    std::sort(mods.begin(), mods.end());
    std::vector<std::pair<std::string, std::string>> want = {{"alpha", "The Alpha Mod"}, {"beta", "beta"}};
    EXPECT_EQ(mods, want);

    // A mod is added whole or not at all: even "beta" twice needs 10 bytes with terminators.
    EXPECT_EQ(FS_GetModList(buf, 8), 0);  // nothing fits
}

TEST_F(FsTest, NameRules) {
    StartFS();
    std::vector<std::string> names = {"B", "a\\c", "a/b", "A", "a"};
    std::vector<char *> list;
    // The sort rearranges these pointers, not the strings, so names must stay alive and unchanged
    // until sorted has been built.
    for (std::string &s : names) list.push_back(s.data());
    FS_SortFileList(list.data(), (int)list.size());
    std::vector<std::string> sorted(list.begin(), list.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"A", "a", "a/b", "a\\c", "B"}));  // equal names keep their order

    // When one name is the start of the other, the shorter one comes first.
    EXPECT_EQ(FS_PathCmp("a.pk3", "a.pk3dir"), -1);
    EXPECT_EQ(FS_PathCmp("x\xe9", "x"), -1);  // high bytes sort before the end
    // A colon, a slash and a backslash all compare as the same separator, and case is ignored.
    EXPECT_EQ(FS_PathCmp("A:B", "a/b"), 0);

    struct {
        const char *name;
        bool demo;
    } demos[] = {{"d.dm_26", true}, {"d.DM_24", true}, {"d.dm_25", false}, {"d.vtdemo", false}, {"dm_26", false}};
    // The dot is part of the extension, so "dm_26" alone is no demo, and the number has to be a
    // supported one.
    for (const auto &d : demos) EXPECT_EQ(FS_IsDemoExt(d.name, (int)strlen(d.name)) != 0, d.demo) << d.name;
    EXPECT_TRUE(FS_IsExt("x.PK3", ".pk3", 5));
    // The given length is shorter than the extension, so the answer must be no without looking
    // before the start of the name.
    EXPECT_FALSE(FS_IsExt("k3", ".pk3", 2));
    EXPECT_TRUE(FS_IsExt("x.pk3.tmp", ".pk3", 5));  // only the first 5 characters count
    EXPECT_FALSE(FS_IsExt("x.pk3.tmp", ".pk3", 9));
}

TEST_F(FsTest, Commands) {
    Write(install.path, "mymod/shared.txt", "mod");
    WritePk3(install.path, BASEGAME "/pak0.pk3", {{"shared.txt", "base"}, {"maps/a.bsp", "a"}, {"maps/b.bsp", "b"}});
    // Set before startup, when the search path is built, so that mymod is searched ahead of the
    // base game.
    Cvar_Set("fs_game", "mymod");
    StartFS();

    std::string out = TH_Run("which /shared.txt");
    // The leading slash is dropped from the name, and the search stops at the first place that has
    // the file, so the copy in pak0 must not be mentioned.
    EXPECT_NE(out.find("File \"shared.txt\" found at \"" + Join(install.path, "mymod") + "\""), std::string::npos) << out;
    EXPECT_EQ(out.find("pak0"), std::string::npos);
    EXPECT_NE(TH_Run("which nothing.txt").find("File not found: \"nothing.txt\""), std::string::npos);
    EXPECT_NE(TH_Run("which").find("Usage: which <file>"), std::string::npos);

    EXPECT_NE(TH_Run("dir").find("usage: dir <directory> [extension]"), std::string::npos);
    out = TH_Run("dir maps .bsp");
    EXPECT_NE(out.find("Directory of maps .bsp\n---------------\n"), std::string::npos);
    EXPECT_NE(out.find("a.bsp\n"), std::string::npos);
    EXPECT_NE(out.find("b.bsp\n"), std::string::npos);

    EXPECT_NE(TH_Run("fdir").find("example: fdir *y3dm*.bsp"), std::string::npos);
    out = TH_Run("fdir *.bsp");
    // fdir prints full paths in sorted order, so the text is compared as one block; for dir just
    // the presence of each name is checked.
    EXPECT_NE(out.find("---------------\nmaps/a.bsp\nmaps/b.bsp\n2 files listed\n"), std::string::npos) << out;

    EXPECT_NE(TH_Run("touchFile").find("Usage: touchFile <file>"), std::string::npos);

    fileHandle_t f;
    // Kept open while the command runs, because path also lists the handles in use.
    FS_FOpenFileRead("shared.txt", &f, qfalse);
    EXPECT_NE(TH_Run("path").find("handle " + std::to_string(f) + ": shared.txt\n"), std::string::npos);
    FS_FCloseFile(f);
}

}  // namespace
