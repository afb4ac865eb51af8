// Damaged and hostile pk3 archives: real archives from the writer, edited
// byte by byte on disk, put in the search path and read every way a caller
// can (listing, opening, reading, seeking, whole-file loads). Nothing may
// crash, hang, raise a fatal error, hand out another member's data or
// allocate more than the archive could ever inflate to.
#include <functional>
#include <set>

#include "support/fs_fixture.h"

namespace {

// The most bytes one byte of deflate data can inflate to.
constexpr long long kDeflateRatio = 1032;

// Compares contents without printing megabytes on a mismatch.
::testing::AssertionResult Same(const std::string &got, const std::string &want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
    return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were due, first difference at " << at;
}

struct probe_t {
    long length = -1;      // FS_ReadFile's answer
    std::string loaded;    // the whole-file load
    std::string streamed;  // read through a unique handle in small pieces
    bool raised = false;
    std::string error;
};

class FsDamageTest : public FsTest {
   protected:
    // Deflated and stored members, a folder entry and an empty member, and
    // contents that tell them apart.
    const std::vector<pk3Member_t> base = {
        {"a.txt", PK3_Pattern(6000, 1)},
        {"b.txt", "a stored member, forty bytes long.......", false},
        {"sub/c.txt", PK3_Pattern(1500, 2)},
        {"empty.txt", ""},
        {"dir/", "", false},
    };
    bool started = false;
    std::string original;  // the archive of `base`, as the writer made it

    std::string Build(const std::vector<pk3Member_t> &members) {
        std::string path = Join(home.path, "build.pk3");
        EXPECT_TRUE(PK3_Write(path, members));
        FILE *f = fopen(path.c_str(), "rb");
        std::string bytes;
        if (!f) return bytes;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.append(chunk, n);
        fclose(f);
        remove(path.c_str());
        return bytes;
    }

    const std::string &Original() {
        if (original.empty()) original = Build(base);
        return original;
    }

    // Puts the archive in the base game folder beside an intact one and
    // (re)builds the search path; the start-up itself must not fail.
    void Install(const std::string &bytes) {
        if (!started) WritePk3(install.path, BASEGAME "/good.pk3", {{"good.txt", "intact neighbour"}});
        Write(install.path, BASEGAME "/dmg.pk3", bytes);
        thError_t e = TH_Catch([this] {
            if (started)
                FS_Restart(0);
            else
                FS_InitFilesystem();
        });
        ASSERT_FALSE(e.raised) << e.text;
        started = true;
    }

    static bool DamagedArchiveIsInUse() { return std::string(FS_LoadedPakNames()).find("dmg") != std::string::npos; }

    // Every way of reading one name. Whatever the archive claims, a length
    // must fit what its bytes could inflate to, and no read may deliver more
    // than it was asked for or more than the length.
    static probe_t Probe(const char *name, size_t archiveSize) {
        probe_t p;
        thError_t e = TH_Catch([&] {
            const long maxLength = (long)(kDeflateRatio * (long long)archiveSize);
            long query = FS_ReadFile(name, nullptr);
            void *buf = nullptr;
            p.length = FS_ReadFile(name, &buf);
            EXPECT_EQ(query < 0 ? -1 : query, p.length) << name;
            if (p.length >= 0) {
                EXPECT_LE(p.length, maxLength) << name;
                EXPECT_EQ(((char *)buf)[p.length], 0) << name;
                p.loaded.assign((char *)buf, (size_t)p.length);
                FS_FreeFile(buf);
            }
            if (FS_FileIsInPAK(name, nullptr) == 1) {
                EXPECT_GE(p.length, 0) << name;
            }

            fileHandle_t f;
            long len = FS_FOpenFileRead(name, &f, qtrue);
            if (!f) return;
            char piece[777];
            for (int i = 0; i < 2 * len / (int)sizeof(piece) + 4; i++) {  // bounded: a hang fails
                int r = FS_Read(piece, (int)sizeof(piece), f);
                EXPECT_GE(r, 0) << name;
                EXPECT_LE(r, (int)sizeof(piece)) << name;
                if (r <= 0) break;
                p.streamed.append(piece, (size_t)r);
            }
            EXPECT_LE((long)p.streamed.size(), len) << name;
            FS_Seek(f, -5, FS_ORIGIN_END);
            FS_Read(piece, 16, f);
            FS_Seek(f, (int)(len / 2), FS_ORIGIN_START);
            FS_Seek(f, 10, FS_ORIGIN_CURRENT);
            FS_FTell(f);
            FS_Seek(f, 0, FS_ORIGIN_START);
            FS_Read(piece, 16, f);
            FS_Seek(f, 3, FS_ORIGIN_END);
            FS_FCloseFile(f);
        });
        p.raised = e.raised;
        p.error = e.text;
        return p;
    }

    // Lists, then probes every member of the intact archive and every name
    // the damaged one indexed. The members in `intact` must read exactly, no
    // member may read as another member's contents, nothing may raise an
    // error.
    void ProbeAll(const std::string &bytes, const std::set<size_t> &intact, const std::string &what) {
        SCOPED_TRACE(what);
        thError_t e = TH_Catch([] {
            int n = 0;
            FS_FreeFileList(FS_ListFilteredFiles("", "", "*", &n, qfalse));
            FS_FreeFileList(FS_ListFiles("sub", "txt", &n));
            FS_FreeFileList(FS_ListFiles("", "/", &n));
            char list[4096];
            FS_GetFileList("", "", list, sizeof(list));
            TH_Run("path");
            TH_Run("fdir *");
        });
        EXPECT_FALSE(e.raised) << e.text;

        // each name with the member of the intact archive it stands for: a
        // damaged name still belongs to the directory entry it is found in
        std::vector<std::pair<std::string, int>> names;
        for (size_t i = 0; i < base.size(); i++) names.push_back({base[i].name, (int)i});
        const pk3Layout_t l = PK3_Layout(Original());
        for (const fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
            if (!sp->archive || strcmp(sp->archive->baseName, "dmg")) continue;
            for (int i = 0; i < sp->archive->numEntries; i++) {
                int origin = -1;
                for (size_t k = 0; k < l.members.size(); k++)
                    if (sp->archive->entries[i].position == l.members[k].central) origin = (int)k;
                names.push_back({sp->archive->entries[i].name, origin});
            }
        }

        for (const auto &[name, origin] : names) {
            if (name.empty()) continue;  // no caller can ask for it
            probe_t p = Probe(name.c_str(), bytes.size());
            EXPECT_FALSE(p.raised) << name << ": " << p.error;
            if (origin >= 0 && name == base[origin].name && intact.count(origin)) {
                EXPECT_TRUE(Same(p.loaded, base[origin].data)) << name;
                EXPECT_TRUE(Same(p.streamed, base[origin].data)) << name;
            }
            if (origin < 0) continue;  // the directory was misread: its entries may point anywhere
            for (size_t j = 0; j < base.size(); j++) {
                if (base[j].data.empty() || base[j].data == base[origin].data) continue;
                EXPECT_FALSE(p.loaded == base[j].data) << name << " reads as " << base[j].name;
                EXPECT_FALSE(p.streamed == base[j].data) << name << " reads as " << base[j].name;
            }
        }
        EXPECT_EQ(Load("good.txt"), "intact neighbour");
    }

    std::set<size_t> All() const {
        std::set<size_t> s;
        for (size_t i = 0; i < base.size(); i++) s.insert(i);
        return s;
    }
};

TEST_F(FsDamageTest, TheIntactArchiveReadsWhole) {
    const std::string z = Original();
    Install(z);
    ASSERT_TRUE(DamagedArchiveIsInUse());
    ProbeAll(z, All(), "intact");
}

// A cut in the data or the directory loses the end record: the archive is
// skipped without an error and the rest of the search path works. minizip
// reads the missing tail of a cut end record as stale bytes, so some of
// those cuts still open: they must read as safely as any other damage.
TEST_F(FsDamageTest, TruncatedArchives) {
    const std::string z = Original();
    const pk3Layout_t l = PK3_Layout(z);
    std::set<size_t> cuts = {
        0, 1, 4, 29, 30, l.members[1].local, l.members[1].data, l.centralDir, l.centralDir + 1, l.members[2].central + 30};
    for (size_t at = 0; at < z.size(); at += 97) cuts.insert(at);
    for (size_t at = l.endRecord; at < z.size(); at++) cuts.insert(at);
    for (size_t at : cuts) {
        Install(z.substr(0, at));
        if (at < l.endRecord) {
            EXPECT_FALSE(DamagedArchiveIsInUse()) << "cut at " << at;
            EXPECT_TRUE(Same(Load("a.txt"), "<missing>"));
        }
        ProbeAll(z.substr(0, at), {}, "cut at " + std::to_string(at));
    }
}

// One byte at a time, everywhere in the headers and the directory, and
// through the deflate data. A flip inside one member's local header or data
// leaves every other member intact.
TEST_F(FsDamageTest, FlippedBytes) {
    const std::string z = Original();
    const pk3Layout_t l = PK3_Layout(z);
    std::vector<size_t> spots;
    for (const pk3MemberLayout_t &m : l.members) {
        for (size_t at = m.local; at < m.data; at++) spots.push_back(at);
        for (size_t at = m.data; at < m.dataEnd; at += 37) spots.push_back(at);
    }
    for (size_t at = l.centralDir; at < z.size(); at++) spots.push_back(at);

    for (size_t at : spots) {
        for (uint8_t mask : {0xff, 0x01}) {
            std::string d = z;
            d[at] = (char)(d[at] ^ mask);
            std::set<size_t> intact;
            if (at < l.centralDir)
                for (size_t i = 0; i < l.members.size(); i++)
                    if (at < l.members[i].local || at >= l.members[i].dataEnd) intact.insert(i);
            Install(d);
            ProbeAll(d, intact, "flip " + std::to_string(mask) + " at " + std::to_string(at));
            if (::testing::Test::HasFailure()) return;  // one case is enough to read
        }
    }
}

// Sizes, offsets and lengths that lie: the damaged member reads short or not
// at all, the others stay intact.
TEST_F(FsDamageTest, FieldsThatLie) {
    const std::string z = Original();
    const pk3Layout_t l = PK3_Layout(z);
    const pk3MemberLayout_t &a = l.members[0], &b = l.members[1], &c = l.members[2];
    const std::set<size_t> notA = {1, 2, 3, 4}, notB = {0, 2, 3, 4};
    const uint32_t past = (uint32_t)z.size() + 100;
    struct {
        const char *what;
        std::function<void(std::string &)> edit;
        std::set<size_t> intact;
    } cases[] = {
        {"uncompressed size 0xFFFFFFF0", [&](std::string &d) { PK3_PutBoth(d, a, PK3_UNCOMPRESSED, 0xFFFFFFF0u); }, notA},
        {"uncompressed size 0x7FFFFFFF", [&](std::string &d) { PK3_PutBoth(d, a, PK3_UNCOMPRESSED, 0x7FFFFFFFu); }, notA},
        {"uncompressed size 64 MB", [&](std::string &d) { PK3_PutBoth(d, a, PK3_UNCOMPRESSED, 64u << 20); }, notA},
        {"stored size 64 MB", [&](std::string &d) { PK3_PutBoth(d, b, PK3_UNCOMPRESSED, 64u << 20); }, notB},
        {"stored, more than it holds", [&](std::string &d) { PK3_PutBoth(d, b, PK3_UNCOMPRESSED, 400); }, notB},
        {"stored, less than it holds", [&](std::string &d) { PK3_PutBoth(d, b, PK3_UNCOMPRESSED, 7); }, notB},
        {"stored, compressed size short", [&](std::string &d) { PK3_PutBoth(d, b, PK3_COMPRESSED, 7); }, notB},
        {"compressed size past the end", [&](std::string &d) { PK3_PutBoth(d, a, PK3_COMPRESSED, 0x7FFFFFFFu); }, notA},
        {"stored compressed size past the end", [&](std::string &d) { PK3_PutBoth(d, b, PK3_COMPRESSED, past); }, notB},
        {"local header past the end", [&](std::string &d) { PK3_Put(d, a.central + 42, past, 4); }, notA},
        {"local header at 0xFFFFFFF0", [&](std::string &d) { PK3_Put(d, b.central + 42, 0xFFFFFFF0u, 4); }, notB},
        {"local header inside the data", [&](std::string &d) { PK3_Put(d, b.central + 42, (uint32_t)a.data + 3, 4); }, notB},
        {"local header of another member", [&](std::string &d) { PK3_Put(d, c.central + 42, (uint32_t)a.local, 4); }, {0, 1, 3, 4}},
        {"wrong PK3_CRC", [&](std::string &d) { PK3_PutBoth(d, a, PK3_CRC, 0x12345678u); }, notA},
        {"name length 0xFFFF (first entry)", [&](std::string &d) { PK3_Put(d, a.central + 28, 0xFFFF, 2); }, {}},
        {"name length 0xFFFF (last entry)", [&](std::string &d) { PK3_Put(d, l.members.back().central + 28, 0xFFFF, 2); }, {0, 1, 2, 3}},
        {"name length one too long", [&](std::string &d) { PK3_Put(d, b.central + 28, 6, 2); }, {0}},
        {"name length 0", [&](std::string &d) { PK3_Put(d, b.central + 28, 0, 2); }, {0}},
        {"extra length overruns", [&](std::string &d) { PK3_Put(d, c.central + 30, 0xFFFF, 2); }, {0, 1}},
        {"comment length overruns", [&](std::string &d) { PK3_Put(d, c.central + 32, 0xFFFF, 2); }, {0, 1}},
        {"local name length overruns", [&](std::string &d) { PK3_Put(d, a.local + 26, 0xFFFF, 2); }, notA},
        {"local extra length overruns", [&](std::string &d) { PK3_Put(d, b.local + 28, 0xFFFF, 2); }, notB},
        {"unknown method", [&](std::string &d) { PK3_Put(d, a.central + 10, 99, 2), PK3_Put(d, a.local + 8, 99, 2); }, notA},
        {"claims stored but deflated", [&](std::string &d) { PK3_Put(d, a.central + 10, 0, 2), PK3_Put(d, a.local + 8, 0, 2); }, notA},
        {"claims deflated but stored", [&](std::string &d) { PK3_Put(d, b.central + 10, 8, 2), PK3_Put(d, b.local + 8, 8, 2); }, notB},
        {"more members claimed than present",
         [&](std::string &d) { PK3_Put(d, l.endRecord + 8, 0xFFFF, 2), PK3_Put(d, l.endRecord + 10, 0xFFFF, 2); }, All()},
        {"no members claimed", [&](std::string &d) { PK3_Put(d, l.endRecord + 8, 0, 2), PK3_Put(d, l.endRecord + 10, 0, 2); }, {}},
        {"directory offset past the end", [&](std::string &d) { PK3_Put(d, l.endRecord + 16, past, 4); }, {}},
        {"directory size too large", [&](std::string &d) { PK3_Put(d, l.endRecord + 12, 0xFFFFFF00u, 4); }, {}},
        {"directory size too small", [&](std::string &d) { PK3_Put(d, l.endRecord + 12, 10, 4); }, {}},
        {"comment length overruns the end record", [&](std::string &d) { PK3_Put(d, l.endRecord + 20, 0xFFFF, 2); }, All()},
    };
    for (const auto &test : cases) {
        std::string d = z;
        test.edit(d);
        Install(d);
        ProbeAll(d, test.intact, test.what);
    }

    // what the damaged stored member gives: never more than it holds
    std::string d = z;
    PK3_PutBoth(d, b, PK3_UNCOMPRESSED, 400);
    Install(d);
    EXPECT_EQ(Load("b.txt"), base[1].data + std::string(400 - base[1].data.size(), '\0'));
    d = z;
    PK3_PutBoth(d, b, PK3_UNCOMPRESSED, 7);
    Install(d);
    EXPECT_EQ(Load("b.txt"), base[1].data.substr(0, 7));
}

// A claimed size is believed only as far as the member's bytes could
// inflate: a small archive claiming megabytes gets no megabyte buffer,
// while a real member near the deflate limit still loads.
TEST_F(FsDamageTest, ClaimedSizesBeyondWhatTheDataCanInflateToAreNotIndexed) {
    const std::string zeros(4 << 20, '\0');
    std::string z = Build({{"bomb.dat", zeros}, {"small.txt", PK3_Pattern(300, 3)}});
    const pk3Layout_t l = PK3_Layout(z);
    const uint32_t packed = PK3_Get(z, l.members[1].central + 20, 4);
    ASSERT_GT(zeros.size() / PK3_Get(z, l.members[0].central + 20, 4), 900u);  // near the limit

    Install(z);
    EXPECT_TRUE(Same(Load("bomb.dat"), zeros));

    struct {
        uint32_t claim;
        bool found;
    } cases[] = {{packed * 1032u, true}, {packed * 1032u + 1, false}, {64u << 20, false}, {0x7FFFFFFFu, false}};
    for (const auto &c : cases) {
        std::string d = z;
        PK3_PutBoth(d, l.members[1], PK3_UNCOMPRESSED, c.claim);
        Install(d);
        const int before = Hunk_MemoryRemaining();
        void *buf = nullptr;
        thError_t e = TH_Catch([&] {
            long len = FS_ReadFile("small.txt", &buf);
            EXPECT_EQ(len, c.found ? (long)c.claim : -1) << c.claim;
            if (buf) {
                EXPECT_EQ(std::string((char *)buf, 300), PK3_Pattern(300, 3));
                EXPECT_EQ(((char *)buf)[len - 1], 0);  // the rest is zero-filled
                FS_FreeFile(buf);
            }
        });
        EXPECT_FALSE(e.raised) << e.text;
        EXPECT_EQ(Hunk_MemoryRemaining(), before);
        EXPECT_TRUE(Same(Load("bomb.dat"), zeros));  // the neighbour is untouched
    }
}

// Claims the data could fill: one the hunk cannot hold is the hunk's drop
// error, and the buffer that was never handed out is not counted as loaded;
// one whose terminating zero would not fit an int is not indexed.
TEST_F(FsDamageTest, ClaimsTooLargeToLoad) {
    const std::string z = Build({{"huge.dat", PK3_Pattern(2200000, 4), false}, {"small.txt", "small"}});
    const pk3Layout_t l = PK3_Layout(z);
    struct {
        uint32_t claim;
        bool drops;
    } cases[] = {{(uint32_t)Hunk_MemoryRemaining() + (1u << 20), true}, {0x7FFFFFFFu, false}};
    for (const auto &c : cases) {
        ASSERT_LE((long long)c.claim, kDeflateRatio * 2200000);
        std::string d = z;
        PK3_PutBoth(d, l.members[0], PK3_UNCOMPRESSED, c.claim);
        Install(d);

        fileHandle_t next;
        FS_FOpenFileRead("small.txt", &next, qfalse);
        FS_FCloseFile(next);
        void *buf = nullptr;
        long len = 0;
        thError_t e = TH_Catch([&] { len = FS_ReadFile("huge.dat", &buf); });
        EXPECT_EQ(e.raised, c.drops) << c.claim << ": " << e.text;
        if (c.drops) {
            EXPECT_EQ(e.level, ERRLVL_DROP);
            // the error path leaves the load's handle open; close it to keep the table clean
            TH_Catch([&] { FS_FCloseFile(next); });
        } else {
            EXPECT_EQ(len, -1);
        }
        EXPECT_EQ(FS_LoadStack(), 0);
        EXPECT_EQ(Load("small.txt"), "small");
        EXPECT_EQ(FS_LoadStack(), 0);
    }
}

// A deflate stream that inflates far past the size it claims is cut at the
// claim, in whole loads and in streamed reads.
TEST_F(FsDamageTest, AStreamLongerThanItsClaimIsCutAtTheClaim) {
    const std::string zeros(200000, 'z');
    std::string z = Build({{"long.dat", zeros}, {"next.txt", "next member"}});
    const pk3Layout_t l = PK3_Layout(z);
    PK3_PutBoth(z, l.members[0], PK3_UNCOMPRESSED, 100);
    Install(z);
    EXPECT_EQ(Load("long.dat"), std::string(100, 'z'));
    fileHandle_t f;
    ASSERT_EQ(FS_FOpenFileRead("long.dat", &f, qtrue), 100);
    std::string got(4096, '\0');
    EXPECT_EQ(FS_Read(got.data(), 4096, f), 100);
    EXPECT_EQ(FS_Read(got.data(), 4096, f), 0);
    EXPECT_EQ(FS_Seek(f, -10, FS_ORIGIN_END), -10);
    EXPECT_EQ(FS_FTell(f), 90);
    EXPECT_EQ(FS_Read(got.data(), 4096, f), 10);
    FS_FCloseFile(f);
    EXPECT_EQ(Load("next.txt"), "next member");
}

// A member whose deflate data breaks off reads the bytes that could be
// inflated, one whose local header is gone reads nothing: byte counts, never
// an error code, and the whole-file load is zero-filled behind them.
TEST_F(FsDamageTest, ReadsOfABrokenMemberReturnByteCounts) {
    const std::string data = PK3_Pattern(100000, 5);
    std::string z = Build({{"broken.dat", data}, {"unopenable.dat", data}});
    const pk3Layout_t l = PK3_Layout(z);
    PK3_PutBoth(z, l.members[0], PK3_COMPRESSED, 300);
    PK3_Put(z, l.members[1].local, 0, 4);  // local header signature
    Install(z);
    for (const char *name : {"broken.dat", "unopenable.dat"}) {
        SCOPED_TRACE(name);
        fileHandle_t f;
        ASSERT_EQ(FS_FOpenFileRead(name, &f, qtrue), (long)data.size());
        std::string got(data.size(), '\0');
        const int r = FS_Read(got.data(), (int)got.size(), f);
        if (!strcmp(name, "broken.dat")) {
            EXPECT_GT(r, 0);
        } else {
            EXPECT_EQ(r, 0);
        }
        ASSERT_LT(r, (int)data.size());
        ASSERT_GE(r, 0);
        EXPECT_TRUE(Same(got.substr(0, r), data.substr(0, r)));
        EXPECT_EQ(FS_Read(got.data(), 100, f), 0);
        EXPECT_EQ(FS_FTell(f), r);
        EXPECT_EQ(FS_Seek(f, 0, FS_ORIGIN_START), 0);
        EXPECT_GE(FS_Read(got.data(), 100, f), 0);
        FS_FCloseFile(f);

        EXPECT_TRUE(Same(Load(name), data.substr(0, r) + std::string(data.size() - r, '\0')));
    }
}

// Streams opened unique keep their own member while whole-file loads use
// the archive's shared reader in between.
TEST_F(FsDamageTest, AUniqueStreamKeepsItsMemberAcrossOtherLoads) {
    const std::string z = Original();
    Install(z);
    fileHandle_t f;
    ASSERT_EQ(FS_FOpenFileRead("a.txt", &f, qtrue), (long)base[0].data.size());
    std::string got;
    char piece[500];
    int r;
    while ((r = FS_Read(piece, sizeof(piece), f)) > 0) {
        got.append(piece, (size_t)r);
        EXPECT_TRUE(Same(Load("sub/c.txt"), base[2].data));
        EXPECT_EQ(Load("b.txt"), base[1].data);
    }
    FS_FCloseFile(f);
    EXPECT_TRUE(Same(got, base[0].data));
}

// Two members of one name: the later in the directory wins, whatever the
// case; empty members and folders read as 0 bytes.
TEST_F(FsDamageTest, DuplicateAndEmptyMembers) {
    Install(
        Build({{"dup.txt", "first"}, {"DUP.TXT", "second", false}, {"dup.txt", "third"}, {"e.txt", ""}, {"s.txt", "", false}, {"d/", ""}}));
    EXPECT_EQ(Load("dup.txt"), "third");
    EXPECT_EQ(Load("Dup.Txt"), "third");
    int n = 0;
    char **list = FS_ListFiles("", "txt", &n);
    int dups = 0;
    for (int i = 0; i < n; i++) dups += !Y_stricmp(list[i], "dup.txt");
    FS_FreeFileList(list);
    EXPECT_EQ(dups, 1);
    for (const char *name : {"e.txt", "s.txt", "d/"}) {
        EXPECT_EQ(FS_FOpenFileRead(name, nullptr, qfalse), 1) << name;  // exists
        void *buf = nullptr;
        ASSERT_EQ(FS_ReadFile(name, &buf), 0) << name;
        EXPECT_EQ(((char *)buf)[0], 0);
        FS_FreeFile(buf);
        fileHandle_t f;
        ASSERT_EQ(FS_FOpenFileRead(name, &f, qtrue), 0) << name;
        char c;
        EXPECT_EQ(FS_Read(&c, 1, f), 0) << name;
        EXPECT_EQ(FS_Seek(f, -1, FS_ORIGIN_END), -1);
        EXPECT_EQ(FS_FTell(f), 0);
        FS_FCloseFile(f);
    }
}

// Files that are no archive at all are skipped without a message.
TEST_F(FsDamageTest, FilesThatAreNoArchiveAreSkipped) {
    std::string endOnly = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    std::string endLying = endOnly;
    PK3_Put(endLying, 10, 3, 2);
    PK3_Put(endLying, 12, 200, 4);
    struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"text", "this is not an archive\n"},
        {"local header only", std::string("PK\x03\x04", 4) + std::string(60, '\x7f')},
        {"noise", PK3_Pattern(70000, 9)},
        {"end record with members claimed", endLying},
        {"end record alone", endOnly},  // minizip finds no end record at the file's start
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TH_CaptureBegin();
        Install(c.bytes);
        std::string said = TH_Captured();
        TH_CaptureEnd();
        EXPECT_EQ(said.find("dmg"), std::string::npos) << said;
        EXPECT_FALSE(DamagedArchiveIsInUse());
        ProbeAll(c.bytes, {}, c.what);
    }
}

}  // namespace
