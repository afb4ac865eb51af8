// Search path, game folders and file-system start-up.
#include <sys/stat.h>

#include "support/fs_fixture.h"

namespace {

// Tests hand the same list to WritePk3 and PackChecksum, so a computed sum describes exactly what
// was written.
std::vector<pk3Member_t> OneMember(const std::string &name, const std::string &data) { return {{name, data}}; }

TEST_F(FsTest, SearchOrderOfRootsModAndArchives) {
    // Each archive stores its own name in p.txt, so the loaded text tells which one was found
    // first.
    for (int i = 0; i <= 8; i++)
        WritePk3(install.path, BASEGAME "/pak" + std::to_string(i) + ".pk3", OneMember("p.txt", "pak" + std::to_string(i)));
    Write(install.path, BASEGAME "/zz.pk3dir/p.txt", "zz");
    WritePk3(home.path, BASEGAME "/h.pk3", OneMember("h.txt", "h"));
    WritePk3(install.path, "mymod/m.pk3", OneMember("m.txt", "m"));
    WritePk3(home.path, "mymod/hm.pk3", OneMember("m.txt", "hm"));
    Cvar_Set("fs_game", "mymod");
    StartFS();

    const std::string H = home.path, I = install.path;
    // The mod comes before the base game, and within each game the home root before the install
    // root. Each folder precedes its own archives, and zz.pk3dir leads the numbered archives
    // because names are taken in reverse order.
    std::vector<std::string> want = {
        H + "/mymod",     H + "/mymod/hm.pk3 (1 files)",       I + "/mymod",     I + "/mymod/m.pk3 (1 files)",
        H + "/" BASEGAME, H + "/" BASEGAME "/h.pk3 (1 files)", I + "/" BASEGAME, I + "/" BASEGAME "/zz.pk3dir",
    };
    for (int i = 8; i >= 0; i--) want.push_back(I + "/" BASEGAME "/pak" + std::to_string(i) + ".pk3 (1 files)");
    EXPECT_EQ(SearchPath(), want);

    // the first match wins; writes go to the mod in the home root
    EXPECT_EQ(Load("p.txt"), "zz");
    // Both mod archives hold m.txt; the home root is searched first, so its copy hides the other.
    EXPECT_EQ(Load("m.txt"), "hm");
    EXPECT_STREQ(FS_GetCurrentGameDir(), "mymod");
    fileHandle_t f = FS_FOpenFileWrite("w.txt");
    // Stop here on failure, so that the close below never gets handle 0.
    ASSERT_NE(f, 0);
    FS_FCloseFile(f);
    struct stat st;
    EXPECT_EQ(stat((H + "/mymod/w.txt").c_str(), &st), 0);
    // The command names the container of the file, here the archive and not its folder.
    EXPECT_NE(TH_Run("which m.txt").find("found in \"" + H + "/mymod/hm.pk3\""), std::string::npos);
}

TEST_F(FsTest, ArchiveSortsBeforeItsPk3dirSoThePk3dirIsSearchedFirst) {
    WritePk3(install.path, BASEGAME "/a.pk3", OneMember("x.txt", "archive"));
    Write(install.path, BASEGAME "/a.pk3dir/x.txt", "folder");
    // Without a ".pk3dir" ending a sub-folder is not mounted, so it is absent from the expected
    // path.
    Write(install.path, BASEGAME "/notapak/x.txt", "plain sub-folder");
    // An unreadable archive is skipped and does not stop start-up.
    Write(install.path, BASEGAME "/broken.pk3", "not a zip archive");
    StartFS();
    const std::string I = std::string(install.path) + "/" BASEGAME;
    // "a.pk3" is a prefix of "a.pk3dir" and sorts before it; the reversed order then puts the
    // folder in front.
    std::vector<std::string> want = {std::string(home.path) + "/" BASEGAME, I, I + "/a.pk3dir", I + "/a.pk3 (1 files)"};
    EXPECT_EQ(SearchPath(), want);
    EXPECT_EQ(Load("x.txt"), "folder");
}

TEST_F(FsTest, HomeEqualToInstallAddsEachFolderOnce) {
    // With both roots the same, each game folder would otherwise be found twice, once as home and
    // once as install.
    Cvar_Set("fs_homepath", install.path);
    Cvar_Set("fs_basegame", "extra");
    Write(install.path, "extra/e.txt", "e");
    StartFS();
    const std::string I = install.path;
    // The fs_basegame folder is searched ahead of the com_basegame one.
    std::vector<std::string> want = {I + "/extra", I + "/" BASEGAME};
    EXPECT_EQ(SearchPath(), want);
    EXPECT_EQ(Load("e.txt"), "e");
}

TEST_F(FsTest, GameFolderNamesAreValidated) {
    struct {
        const char *game;
        const char *error;  // null: starts
    } cases[] = {
        {"..", "Invalid fs_game '..'"},
        {".", "Invalid fs_game '.'"},
        {"a/b", "Invalid fs_game 'a/b'"},
        {"a\\b", "Invalid fs_game 'a\\b'"},
        {"zuvazu", nullptr},  // the base game in any case: emptied
        {"ZUVAzu", nullptr},
    };
    for (const auto &c : cases) {
        Cvar_Set("fs_game", c.game);
        // Reset the error state, so that an error raised by the previous case does not carry over
        // into this one.
        Com_ClearErrorState();
        // The lambda captures nothing, so the case reaches start-up only through the cvar set
        // above.
        thError_t e = TH_Catch([] { FS_InitFilesystem(); });
        if (c.error) {
            EXPECT_TRUE(e.raised) << c.game;
            EXPECT_EQ(e.level, ERRLVL_DROP) << c.game;
            EXPECT_STREQ(e.text, c.error);
        } else {
            EXPECT_FALSE(e.raised) << c.game << ": " << e.text;
            EXPECT_STREQ(Cvar_VariableString("fs_game"), "") << c.game;
        }
        // The accepted names leave the file system running, and the next case needs to start it
        // afresh.
        if (FS_Initialized()) FS_Shutdown(qtrue);
    }
    EXPECT_TRUE(FS_InvalidGameDir(".."));
    // Three dots are an ordinary folder name; only the special names and separators are refused.
    EXPECT_FALSE(FS_InvalidGameDir("..."));
}

TEST_F(FsTest, MissingDefaultCfgIsFatalAtStartUp) {
    // The fixture supplies a valid default.cfg, which has to go first.
    remove(Join(install.path, BASEGAME "/default.cfg").c_str());
    Write(install.path, BASEGAME "/default.cfg", "");  // empty counts as missing
    thError_t e = TH_Catch([] { FS_InitFilesystem(); });
    EXPECT_TRUE(e.raised);
    // At first start there are no earlier folders to return to, so the error is fatal. A failed
    // restart, tested next, only drops.
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "Couldn't load default.cfg");
}

TEST_F(FsTest, RestartWithoutDefaultCfgFallsBackToTheLastValidFolders) {
    // This successful start records the folders that the failed restart falls back to.
    StartFS();
    Cvar_Set("com_basegame", "elsewhere");  // no default.cfg there
    thError_t e = TH_Catch([] { FS_Restart(0); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "Invalid game folder");
    // The cvar itself is put back, so it agrees with the folders in use again.
    EXPECT_STREQ(Cvar_VariableString("com_basegame"), BASEGAME);
    // Loading from an uninitialised file system is a fatal error, so this is an ASSERT.
    ASSERT_TRUE(FS_Initialized());
    EXPECT_EQ(Load("default.cfg"), "// defaults\n");
}

TEST_F(FsTest, RestartRefusesABadGameFolderAndKeepsTheSearchPath) {
    // A file that exists only in the mod shows later that the mod is still mounted.
    Write(install.path, "mymod/m.txt", "m");
    Cvar_Set("fs_game", "mymod");
    StartFS();
    const std::vector<std::string> before = SearchPath();
    for (const char *bad : {"../x", "..", "a/b"}) {
        Cvar_Set("fs_game", bad);  // as a server's system info would set it
        Com_ClearErrorState();
        thError_t e = TH_Catch([] { FS_Restart(0); });
        EXPECT_TRUE(e.raised) << bad;
        EXPECT_EQ(e.level, ERRLVL_DROP) << bad;
        EXPECT_EQ(std::string(e.text), std::string("Invalid fs_game '") + bad + "'");
        // The old name is restored on each pass, so the next bad name is again tried against a
        // running mod.
        EXPECT_STREQ(Cvar_VariableString("fs_game"), "mymod");
        ASSERT_TRUE(FS_Initialized()) << bad;
        EXPECT_EQ(SearchPath(), before) << bad;
        EXPECT_EQ(Load("m.txt"), "m");
    }
}

TEST_F(FsTest, ConditionalRestartRestartsTheGameOnlyForARealFolderChange) {
    StartFS();
    Cvar_Set("fs_game", BASEGAME);  // empty -> base game's name: no change
    EXPECT_FALSE(FS_ConditionalRestart(0, qfalse));
    Cvar_Set("fs_game", "mymod");
    // No mymod folder is written in this test; the different name is enough to count as a change.
    EXPECT_TRUE(FS_ConditionalRestart(0, qfalse));
}

TEST_F(FsTest, ConditionalRestartWithANewFeedChangesOnlyPureChecksums) {
    WritePk3(install.path, BASEGAME "/a.pk3", OneMember("a.txt", "a"));
    StartFS();
    // Copy the text into strings, so that the old values survive the change of feed.
    std::string sums = FS_LoadedPakChecksums(), pure = FS_LoadedPakPureChecksums();
    // False again, since the folders are the same, yet the pure sums must differ afterwards.
    EXPECT_FALSE(FS_ConditionalRestart(1234, qfalse));
    EXPECT_EQ(sums, FS_LoadedPakChecksums());
    EXPECT_NE(pure, FS_LoadedPakPureChecksums());
}

TEST_F(FsTest, BuildOSPathJoinsAndCollapsesSeparators) {
    StartFS();
    EXPECT_STREQ(FS_BuildOSPath("/g", BASEGAME, "maps//x.bsp"), "/g/" BASEGAME "/maps/x.bsp");
    EXPECT_STREQ(FS_BuildOSPath("/g", BASEGAME, "a///b"), "/g/" BASEGAME "/a/b");
    EXPECT_STREQ(FS_BuildOSPath("/g", BASEGAME, "a\\\\b"), "/g/" BASEGAME "/a/b");
    EXPECT_STREQ(FS_BuildOSPath("/g", "", "x"), "/g/" BASEGAME "/x");  // the last game folder added
    // Both calls are made before either result is checked, so a single shared buffer would fail
    // here.
    const char *a = FS_BuildOSPath("/a", "g", "1");
    const char *b = FS_BuildOSPath("/b", "g", "2");
    EXPECT_STREQ(a, "/a/g/1");  // two results stay valid together
    EXPECT_STREQ(b, "/b/g/2");
}

TEST_F(FsTest, CreatePathMakesTheFoldersButNotTheFile) {
    StartFS();
    std::string f = Join(home.path, "a/b/f.txt");
    // False means success here, while true reports a refused path.
    EXPECT_FALSE(FS_CreatePath(f.c_str()));
    struct stat st;
    EXPECT_EQ(stat(Join(home.path, "a/b").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat(f.c_str(), &st), 0);

    TH_CaptureBegin();
    // Both ".." and "::" are refused. The check comes before any folder is made, so "c" must not
    // exist afterwards.
    EXPECT_TRUE(FS_CreatePath(Join(home.path, "c/../d/f.txt").c_str()));
    EXPECT_TRUE(FS_CreatePath(Join(home.path, "c::d/f.txt").c_str()));
    EXPECT_NE(std::string(TH_Captured()).find("WARNING: refusing to create relative path"), std::string::npos);
    TH_CaptureEnd();
    EXPECT_NE(stat(Join(home.path, "c").c_str(), &st), 0);
}

TEST_F(FsTest, UninitialisedCallsAreFatal) {
    // StartFS is deliberately not called in this test.
    thError_t e = TH_Catch([] { FS_FOpenFileRead("x", nullptr, qfalse); });
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "Filesystem call made without initialization");
    EXPECT_FALSE(FS_Initialized());
}

TEST_F(FsTest, ShutdownRemovesTheCommands) {
    StartFS();
    EXPECT_NE(TH_Run("path").find("We are looking"), std::string::npos);
    FS_Shutdown(qtrue);
    // The same command prints its header above, so its absence here shows that the command has
    // gone.
    EXPECT_EQ(TH_Run("path").find("We are looking"), std::string::npos);
}

// ---- stock-archive check ----------------------------------------------------

class FsStockTest : public FsTest {
   protected:
    void TearDown() override {
        // The checksum table is global, so reset it here or the enforcement would leak into later
        // tests.
        fs_stockPaks = fsStockPaks_t{};
        FsTest::TearDown();
    }
    // Writes an archive with one member and returns its pack checksum.
    static uint32_t MakePak(const char *root, const std::string &rel, const std::string &data) {
        // The member name is fixed, so archives made from the same data have equal sums whatever
        // their file name.
        WritePk3(root, rel, OneMember("d.txt", data));
        return PackChecksum(OneMember("d.txt", data));
    }
};

TEST_F(FsStockTest, WithoutKnownChecksumsEveryBaseGameIsStandalone) {
    WritePk3(install.path, BASEGAME "/pak0.pk3", OneMember("d.txt", "0"));
    StartFS();
    // The table is at its default here, so even an archive named pak0 does not make this the stock
    // game.
    EXPECT_STREQ(Cvar_VariableString("com_standalone"), "1");
}

TEST_F(FsStockTest, KnownChecksumsAreEnforced) {
    // The index in the table is the archive number: checksums[1] belongs to pak1.pk3.
    fs_stockPaks.count = 3;
    for (int i = 0; i < 3; i++)
        fs_stockPaks.checksums[i] = MakePak(install.path, BASEGAME "/pak" + std::to_string(i) + ".pk3", std::to_string(i));
    StartFS();
    EXPECT_STREQ(Cvar_VariableString("com_standalone"), "0");
    // Shut down before each new start, because the archives are examined while starting.
    FS_Shutdown(qtrue);

    // a renamed stock archive and a damaged one are reported
    MakePak(install.path, BASEGAME "/copy.pk3", "1");
    // The returned sum is ignored on purpose: the table keeps the old one, so the new contents no
    // longer match.
    MakePak(install.path, BASEGAME "/pak2.pk3", "damaged");
    TH_CaptureBegin();
    StartFS();
    std::string out = TH_Captured();
    TH_CaptureEnd();
    // copy.pk3 holds the data "1", the same as pak1.pk3, so it is recognised by its sum.
    EXPECT_NE(out.find("copy.pk3 is renamed pak file " BASEGAME "/pak1.pk3"), std::string::npos);
    EXPECT_NE(out.find("WARNING: pak2.pk3 is present but its checksum"), std::string::npos);
    FS_Shutdown(qtrue);

    // a missing one stops start-up
    remove(Join(install.path, BASEGAME "/pak1.pk3").c_str());
    // The contents of pak1 are still there as copy.pk3, but a renamed copy does not replace the
    // missing file. The damaged pak2 alone let the previous start go through.
    thError_t e = TH_Catch([] { FS_InitFilesystem(); });
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_NE(std::string(e.text).find("Patch files are missing"), std::string::npos);
    // pak0.pk3 is intact, so the message must not list it.
    EXPECT_EQ(std::string(e.text).find("pak0.pk3\" is missing"), std::string::npos);
}

TEST_F(FsStockTest, AnotherBaseGameWithoutStockArchivesIsStandalone) {
    fs_stockPaks.count = 1;
    // The table only has to be non-empty; no archive is written in this test to match the entry.
    fs_stockPaks.checksums[0] = 1;
    Cvar_Set("com_basegame", "mygame");
    // Without a non-empty default.cfg in the new base folder, start-up would end in a fatal error
    // before the check below.
    Write(install.path, "mygame/default.cfg", "x\n");
    StartFS();
    EXPECT_STREQ(Cvar_VariableString("com_standalone"), "1");
}

}  // namespace
