// Whole-file loads, writes, the journal of configuration files, module lookup.
#include <fcntl.h>
#include <unistd.h>

#include "support/fs_fixture.h"
#include "vm/vm_public.h"

namespace {

TEST_F(FsTest, WholeFilesFromFoldersAndArchivesAreZeroTerminated) {
    Write(install.path, BASEGAME "/plain.txt", "plain text");
    // An empty file is tried both as a member and in a folder, because length 0 must be told apart
    // from "missing", which is -1.
    WritePk3(install.path, BASEGAME "/p.pk3", {{"packed.txt", PK3_Pattern(5000)}, {"zero.txt", ""}});
    Write(install.path, BASEGAME "/zero2.txt", "");
    StartFS();

    struct {
        const char *name;
        long len;
    } cases[] = {{"plain.txt", 10}, {"packed.txt", 5000}, {"zero.txt", 0}, {"zero2.txt", 0}};
    for (const auto &c : cases) {
        void *buf = nullptr;
        EXPECT_EQ(FS_ReadFile(c.name, nullptr), c.len) << c.name;  // length query
        ASSERT_EQ(FS_ReadFile(c.name, &buf), c.len) << c.name;
        // Even an empty file gets a buffer, which holds the terminator and has to be freed like
        // any other.
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ(((char *)buf)[c.len], 0) << c.name;
        FS_FreeFile(buf);
    }
    EXPECT_EQ(Load("packed.txt"), PK3_Pattern(5000));
    // Starts as a non-null value, so the null found afterwards must have been stored by the failed
    // load.
    void *buf = (void *)1;
    EXPECT_EQ(FS_ReadFile("nothing.txt", &buf), -1);
    EXPECT_EQ(buf, nullptr);

    thError_t e = TH_Catch([] { FS_ReadFile("", nullptr); });
    EXPECT_STREQ(e.text, "FS_ReadFile with empty name");
    e = TH_Catch([] { FS_FreeFile(nullptr); });
    EXPECT_STREQ(e.text, "FS_FreeFile( NULL )");
    EXPECT_EQ(e.level, ERRLVL_FATAL);
}

// Loads are counted, and the temporary memory they use goes back when the count reaches 0, not
// block by block. The blocks are freed oldest first here to show that the order doesn't matter and
// that b stays valid after a is freed.
TEST_F(FsTest, NestedLoadsKeepTemporaryMemoryUntilTheLastFree) {
    Write(install.path, BASEGAME "/a.txt", std::string(3000, 'a'));
    Write(install.path, BASEGAME "/b.txt", std::string(5000, 'b'));
    StartFS();
    // Taken after startup, so the comparison covers the two loads alone.
    const int before = Hunk_MemoryRemaining();
    void *a = nullptr, *b = nullptr;
    FS_ReadFile("a.txt", &a);
    FS_ReadFile("b.txt", &b);
    EXPECT_EQ(FS_LoadStack(), 2);
    FS_FreeFile(a);  // not the last block: stays in use
    EXPECT_EQ(FS_LoadStack(), 1);
    EXPECT_LT(Hunk_MemoryRemaining(), before);
    FS_FreeFile(b);
    EXPECT_EQ(FS_LoadStack(), 0);
    EXPECT_EQ(Hunk_MemoryRemaining(), before);
}

// A stored member whose directory claims more bytes than it holds.
TEST_F(FsTest, AMemberThatReadsShortIsZeroFilled) {
    std::string path = Join(install.path, BASEGAME "/short.pk3");
    WritePk3(install.path, BASEGAME "/short.pk3", {{"s.txt", "hello", false}});
    FILE *f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::string bytes(4096, '\0');
    // The archive is far smaller than 4096 bytes, so one read gets it whole, and the string is
    // then cut to what was read.
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    const uint32_t ten = 10;
    // This signature starts a central directory entry. The archive has one member, so the first
    // match is the right one.
    size_t cd = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(cd, std::string::npos);
    // The only member's local header starts at offset 0, and its size field lies 22 bytes in. Both
    // copies of the size are changed so that they agree, while the stored data stays 5 bytes long.
    // This has to happen before StartFS, which reads the directory.
    fseek(f, 22, SEEK_SET);  // local header: uncompressed size
    fwrite(&ten, 4, 1, f);
    fseek(f, (long)cd + 24, SEEK_SET);  // central directory: uncompressed size
    fwrite(&ten, 4, 1, f);
    fclose(f);
    StartFS();

    void *buf = nullptr;
    ASSERT_EQ(FS_ReadFile("s.txt", &buf), 10);
    ASSERT_NE(buf, nullptr);
    // 5 bytes of text, 5 of filling and the terminator make 11. The length is given explicitly
    // because a plain string would end at the first zero.
    EXPECT_EQ(std::string((char *)buf, 11), std::string("hello\0\0\0\0\0\0", 11));
    FS_FreeFile(buf);
}

TEST_F(FsTest, WriteFileGoesToTheHomeGameFolder) {
    StartFS();
    FS_WriteFile("out/w.txt", "written", 7);
    EXPECT_EQ(Load("out/w.txt"), "written");
    TH_CaptureBegin();
    // A name that can't be opened just prints a message, while a null name is an error.
    FS_WriteFile("../w.txt", "x", 1);
    EXPECT_NE(std::string(TH_Captured()).find("Failed to open ../w.txt"), std::string::npos);
    TH_CaptureEnd();
    thError_t e = TH_Catch([] { FS_WriteFile(nullptr, "x", 1); });
    EXPECT_STREQ(e.text, "FS_WriteFile: NULL parameter");
}

TEST_F(FsTest, ConfigurationLoadsAreJournaledAndReplayed) {
    Write(install.path, BASEGAME "/present.cfg", "bind x y");
    StartFS();
    // Value 1 records configuration loads and 2 replays them. Recording begins after startup, so
    // the journal holds just the loads made below.
    cvarRecord_t *journal = Cvar_Get("journal", "1", CVAR_INIT);
    com_journalDataFile = FS_FOpenFileWrite("journaldata.dat");
    ASSERT_NE(com_journalDataFile, 0);
    // Three entries are recorded: contents, a missing file and a length query. The replay has to
    // ask in this same order, as entries are read back one after another.
    EXPECT_EQ(Load("present.cfg"), "bind x y");
    EXPECT_EQ(Load("autoexec.cfg"), "<missing>");
    EXPECT_EQ(FS_ReadFile("present.cfg", nullptr), 8);
    EXPECT_EQ(Load("other.txt"), "<missing>");  // not a configuration file: not journaled
    // Closed before it is opened for reading, so that everything recorded has reached the disk.
    FS_FCloseFile(com_journalDataFile);

    // replay: the disk is not consulted
    remove(Join(install.path, BASEGAME "/present.cfg").c_str());
    // The disk now says the opposite of the journal for both names, so an answer taken from the
    // disk would show at once.
    Write(home.path, BASEGAME "/autoexec.cfg", "now present");
    Cvar_Set("journal", "2");
    FS_FOpenFileRead("journaldata.dat", &com_journalDataFile, qtrue);
    ASSERT_NE(com_journalDataFile, 0);
    EXPECT_EQ(Load("present.cfg"), "bind x y");
    void *buf = (void *)1;
    EXPECT_EQ(FS_ReadFile("autoexec.cfg", &buf), -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(FS_ReadFile("present.cfg", nullptr), 8);
    EXPECT_EQ(FS_ReadFile("more.cfg", &buf), -1);  // the journal is used up
    FS_FCloseFile(com_journalDataFile);
    // This global outlives the test, so it is reset to keep later loads from using a closed
    // handle.
    com_journalDataFile = 0;
    (void)journal;
}

// Sets up four places for one module: a native library in the mod folder and bytecode in three
// archives. They are searched as mymod, then other, then the base game with pak1 ahead of pak0.
// StartFS is left to the tests, so that they can add files before the search path is built.
class FsFindVMTest : public FsTest {
   protected:
    std::string dll;
    void SetUp() override {
        FsTest::SetUp();
        dll = "mymod/yogamex86_64.so";
        Write(install.path, dll, "ELF");  // only its existence matters here
        WritePk3(install.path, BASEGAME "/pak0.pk3", {{"vm/yogame.yvm", "code0"}});
        WritePk3(install.path, BASEGAME "/pak1.pk3", {{"vm/yogame.yvm", "code1"}});
        WritePk3(install.path, "other/o.pk3", {{"vm/yogame.yvm", "codeO"}});
        Cvar_Set("fs_basegame", "other");
        Cvar_Set("fs_game", "mymod");
    }
};

TEST_F(FsFindVMTest, NativeLibraryOrBytecodeByMode) {
    StartFS();
    char found[FS_MAX_PATH] = "";
    // This pointer is both input and output. Null starts at the top of the search path; otherwise
    // the search goes on after the entry found last, so the pointer has to be kept between calls.
    fsSearchPath_t *sp = nullptr;
    EXPECT_EQ(FS_FindVM(&sp, found, sizeof(found), "yogame", qtrue), VMMODE_NATIVE);
    EXPECT_EQ(std::string(found), Join(install.path, dll));
    ASSERT_NE(sp, nullptr);
    EXPECT_NE(sp->folder, nullptr);

    // without native modules: the first bytecode file in search order, then
    // one per game folder
    sp = nullptr;
    // mymod holds no bytecode, so with native modules off the first match is the archive in other.
    EXPECT_EQ(FS_FindVM(&sp, found, sizeof(found), "yogame", qfalse), VMMODE_COMPILED);
    ASSERT_NE(sp, nullptr);
    ASSERT_NE(sp->archive, nullptr);
    EXPECT_STREQ(sp->archive->baseName, "o");
    void *buf = nullptr;
    // Reads from this one entry, so the bytes come from the archive that was found even though
    // others hold the same name.
    EXPECT_EQ(FS_ReadFileDir("vm/yogame.yvm", sp, qfalse, &buf), 5);
    EXPECT_STREQ((char *)buf, "codeO");
    FS_FreeFile(buf);

    // Continues behind o.pk3. pak1 is reached before pak0, and once a folder has supplied bytecode
    // its other archives are passed over.
    EXPECT_EQ(FS_FindVM(&sp, found, sizeof(found), "yogame", qfalse), VMMODE_COMPILED);
    EXPECT_STREQ(sp->archive->baseName, "pak1");
    EXPECT_EQ(FS_FindVM(&sp, found, sizeof(found), "yogame", qfalse), -1);  // pak0 is in the same folder
}

TEST_F(FsFindVMTest, PureListHidesFoldersButNotArchives) {
    // Gives the mod folder bytecode as well as a library, so both kinds have to be skipped while
    // pure.
    Write(install.path, "mymod/vm/yogame.yvm", "loose");
    StartFS();
    FS_PureServerSetLoadedPaks("424242", "");
    char found[FS_MAX_PATH] = "";
    fsSearchPath_t *sp = nullptr;
    // The search accepts an archive that isn't on the pure list; the refusal comes later, when its
    // contents are read.
    EXPECT_EQ(FS_FindVM(&sp, found, sizeof(found), "yogame", qtrue), VMMODE_COMPILED);
    ASSERT_NE(sp->archive, nullptr);  // the folder's library and bytecode are skipped
    void *buf = nullptr;
    EXPECT_EQ(FS_ReadFileDir("vm/yogame.yvm", sp, qfalse, &buf), -1);  // not on the pure list
    EXPECT_EQ(FS_ReadFileDir("vm/yogame.yvm", sp, qtrue, &buf), 5);    // an unpure read may
    FS_FreeFile(buf);
}

}  // namespace
