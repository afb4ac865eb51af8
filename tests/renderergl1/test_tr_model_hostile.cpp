// Damaged models: writer output with one field changed or the file cut
// short. Each registration prints its loader's warning naming the file and
// gives handle 0; the sanitizer preset shows that nothing outside the file
// is read. The intact model loads after each.
#include "renderergl1/model_fixture.h"
#include "support/pk3_writer.h"

namespace {

// One way to break a file: a label for failure messages and an edit applied to a private copy of
// the intact bytes.
struct damage_t {
    const char *what;
    std::function<void(std::string &)> apply;
};

// The cast keeps the bit pattern of negative values, so -1 is stored as four bytes of 0xff.
void Put(std::string &file, size_t at, int32_t v) { PK3_Put(file, at, (uint32_t)v, 4); }
int32_t Get(const std::string &file, size_t at) { return (int32_t)PK3_Get(file, at, 4); }

}  // namespace

// Shares one check between the formats. The damages are data, so a new case needs a table entry
// and no code.
class GL1HostileModelTest : public GL1ModelTest {
   protected:
    // Each damage registered under its own name: handle 0 and the warning.
    void Check(const std::string &intact, const char *ext, const std::vector<damage_t> &damages, const char *warning) {
        // The number makes each name unique. A failed name is remembered until the next
        // registration, so a reused one would give 0 without its file being read.
        int n = 0;
        for (const damage_t &d : damages) {
            std::string file = intact;
            d.apply(file);
            const std::string name = "models/bad" + std::to_string(n++) + "." + ext;
            Write(name, file);
            std::string out;
            EXPECT_EQ(Model(name.c_str(), &out), 0) << d.what;
            EXPECT_NE(out.find(name), std::string::npos) << d.what << ": " << out;
            EXPECT_NE(out.find(warning), std::string::npos) << d.what << ": " << out;
        }
        // The undamaged bytes load last. This shows that the refusals come from the edits and not
        // from the writer's output, and that the failures before it left the loader usable.
        Write(std::string("models/good.") + ext, intact);
        EXPECT_GT(Model((std::string("models/good.") + ext).c_str()), 0);
    }
};

TEST_F(GL1HostileModelTest, DamagedMd3) {
    mwMd3Layout lay;
    const std::string intact = MW_Md3(MW_Md3Fan(2, {"textures/w/wall", "textures/w/wall"}), &lay);
    // The layout gives the byte position of each surface, so field offsets in the table are either
    // absolute, for the header, or relative to s0 or s1.
    const size_t s0 = lay.surfaces[0], s1 = lay.surfaces[1];
    const size_t size = intact.size();
    // The header edits touch the counts at 76 to 84 and the offsets at 92 to 104. Some values only
    // just miss: -56 and -108 lie one frame or one surface header before the file, and size - 8
    // starts a tag inside the file that ends outside. A surface end offset of 0 makes the surface
    // its own successor. Four vertexes have indexes 0 to 3, so an index equal to the count is the
    // first bad one.
    const std::vector<damage_t> damages = {
        {"frames past the end", [&](std::string &f) { Put(f, 92, (int32_t)size); }},
        {"frames negative", [&](std::string &f) { Put(f, 92, -56); }},
        {"tags past the end", [&](std::string &f) { Put(f, 96, (int32_t)size - 8); }},
        {"surfaces past the end", [&](std::string &f) { Put(f, 100, (int32_t)size + 64); }},
        {"surfaces negative", [&](std::string &f) { Put(f, 100, -108); }},
        {"surfaces unaligned", [&](std::string &f) { Put(f, 100, Get(f, 100) + 2); }},
        {"end past the file", [&](std::string &f) { Put(f, 104, (int32_t)size + 1); }},
        {"end inside the header", [&](std::string &f) { Put(f, 104, 20); }},
        {"cut short", [&](std::string &f) { f.resize(size / 2); }},
        {"only the header's start", [&](std::string &f) { f.resize(40); }},
        {"a chain that loops", [&](std::string &f) { Put(f, s0 + 104, 0); }},
        {"a chain that goes back", [&](std::string &f) { Put(f, s0 + 104, -(int32_t)s0); }},
        {"a chain that leaves the file", [&](std::string &f) { Put(f, s0 + 104, (int32_t)size); }},
        {"triangle index = vertex count",
         [&](std::string &f) { Put(f, s1 + Get(f, s1 + 88) + 8, Get(f, s1 + 80)); }},
        {"triangle index negative", [&](std::string &f) { Put(f, s0 + Get(f, s0 + 88), -1); }},
        {"surface frames differ", [&](std::string &f) { Put(f, s1 + 72, 1); }},
        {"no frames", [&](std::string &f) { Put(f, 76, 0); }},
        {"version 14", [&](std::string &f) { Put(f, 4, 14); }},
        {"frames 2^31 - 1", [&](std::string &f) { Put(f, 76, 0x7fffffff); }},
        {"tags -1", [&](std::string &f) { Put(f, 80, -1); }},
        {"tags 2^31 - 1", [&](std::string &f) { Put(f, 80, 0x7fffffff); }},
        {"surfaces -1", [&](std::string &f) { Put(f, 84, -1); }},
        {"surfaces 2^31 - 1", [&](std::string &f) { Put(f, 84, 0x7fffffff); }},
        {"shaders -1", [&](std::string &f) { Put(f, s0 + 76, -1); }},
        {"shaders 2^31 - 1", [&](std::string &f) { Put(f, s0 + 76, 0x7fffffff); }},
        {"shaders past the end", [&](std::string &f) { Put(f, s1 + 92, (int32_t)(size - s1)); }},
        {"vertexes -1", [&](std::string &f) { Put(f, s0 + 80, -1); }},
        {"triangles -1", [&](std::string &f) { Put(f, s0 + 84, -1); }},
        {"triangles 2^31 - 1", [&](std::string &f) { Put(f, s0 + 84, 0x7fffffff); }},
        {"coordinates past the end", [&](std::string &f) { Put(f, s1 + 96, (int32_t)(size - s1)); }},
        {"vertexes past the end", [&](std::string &f) { Put(f, s1 + 100, (int32_t)(size - s1) - 8); }},
    };
    // The damages lead to different messages, so just the common prefix is compared here. The full
    // text is checked once below, for the version.
    Check(intact, "md3", damages, "^3R_LoadMD3: ");  // at the warning level
    // every message is a warning of the loader naming the file
    std::string out;
    std::string file = intact;
    Put(file, 4, 14);
    Write("models/v14.md3", file);
    Model("models/v14.md3", &out);
    EXPECT_NE(out.find("R_LoadMD3: models/v14.md3 has wrong version (14 should be 15)\n"), std::string::npos) << out;
}

TEST_F(GL1HostileModelTest, DamagedMdr) {
    // Packed and plain bones give frames of different sizes, so the same damages are tried on both
    // layouts.
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        mwMdr model = MW_MdrModel(4, 2, 2, 8, 2, "textures/w/wall", 2);
        model.compressed = compressed;
        mwMdrLayout lay;
        const std::string intact = MW_Mdr(model, &lay);
        // These are the positions of the first level, its first surface and that surface's first
        // vertex. The table reaches the nested counts and offsets relative to them.
        const size_t size = intact.size(), l0 = lay.lods[0], s0 = lay.surfaces[0], v0 = lay.verts[0];
        // Some entries change two things so that an earlier check does not catch them. In "frames
        // cut off" the end field is set to the new length of 150, leaving the missing frames as
        // the fault. The growing surface loop pairs an end offset of 0 with 1000 surfaces, so the
        // walk stays in place while the count runs on. With four bones, 4 is the first bad bone
        // index.
        const std::vector<damage_t> damages = {
            {"version 3", [&](std::string &f) { Put(f, 4, 3); }},
            {"end past the file", [&](std::string &f) { Put(f, 100, (int32_t)size + 1); }},
            {"end negative", [&](std::string &f) { Put(f, 100, -1); }},
            {"cut short", [&](std::string &f) { f.resize(size - 4); }},
            {"frames cut off", [&](std::string &f) { f.resize(150), Put(f, 100, 150); }},
            {"LODs past the end", [&](std::string &f) { Put(f, 88, (int32_t)size - 4); }},
            {"LODs negative", [&](std::string &f) { Put(f, 88, -12); }},
            {"surfaces past the block", [&](std::string &f) { Put(f, l0 + 4, (int32_t)(size - l0)); }},
            {"surface loop grows past the block", [&](std::string &f) { Put(f, s0 + 164, 0), Put(f, l0, 1000); }},
            {"bones 129", [&](std::string &f) { Put(f, 76, 129); }},
            {"bones -1", [&](std::string &f) { Put(f, 76, -1); }},
            {"weight bone = bone count", [&](std::string &f) { Put(f, v0 + 24, 4); }},
            {"weight bone -1", [&](std::string &f) { Put(f, v0 + 24, -1); }},
            {"weights -1", [&](std::string &f) { Put(f, v0 + 20, -1); }},
            {"weights 2^31 - 1", [&](std::string &f) { Put(f, v0 + 20, 0x7fffffff); }},
            {"tag bone = bone count", [&](std::string &f) { Put(f, lay.ofsTags, 4); }},
            {"tag bone -1", [&](std::string &f) { Put(f, lay.ofsTags + 36, -1); }},
            {"tags -1", [&](std::string &f) { Put(f, 92, -1); }},
            {"tags 2^31 - 1", [&](std::string &f) { Put(f, 92, 0x7fffffff); }},
            {"tags past the end", [&](std::string &f) { Put(f, 96, (int32_t)size - 8); }},
            {"frames 2^31 - 1", [&](std::string &f) { Put(f, 72, 0x7fffffff); }},
            {"frames -1", [&](std::string &f) { Put(f, 72, -1); }},
            {"frames -2^25 - 2", [&](std::string &f) { Put(f, 72, -33554434); }},
            {"no frames", [&](std::string &f) { Put(f, 72, 0); }},
            {"LODs -1", [&](std::string &f) { Put(f, 84, -1); }},
            {"LODs 2^31 - 1", [&](std::string &f) { Put(f, 84, 0x7fffffff); }},
            {"surfaces -1", [&](std::string &f) { Put(f, l0, -1); }},
            {"vertexes -1", [&](std::string &f) { Put(f, s0 + 140, -1); }},
            {"vertexes 1000", [&](std::string &f) { Put(f, s0 + 140, 1000); }},
            {"triangles 2^31 - 1", [&](std::string &f) { Put(f, s0 + 148, 0x7fffffff); }},
            {"triangles -1", [&](std::string &f) { Put(f, s0 + 148, -1); }},
            {"triangle index = vertex count", [&](std::string &f) { Put(f, s0 + Get(f, s0 + 152), 8); }},
        };
        Check(intact, "mdr", damages, "^3R_RegisterMDR: couldn't load mdr file ");
        // The second pass uses the same file names. Without a new registration the bad names would
        // still be remembered as failed and the good one as loaded, and the compressed files would
        // go unread.
        Start();
    }
    // a writer model of 129 bones is refused whole
    Write("models/bones.mdr", MW_Mdr(MW_MdrModel(129, 2, 1, 8, 2, "textures/w/wall")));
    std::string out;
    EXPECT_EQ(Model("models/bones.mdr", &out), 0);
    EXPECT_NE(out.find("R_LoadMDR: models/bones.mdr has broken structure.\n"), std::string::npos) << out;
    // With 128 bones the model loads, so the limit lies exactly between the two files.
    Write("models/bones128.mdr", MW_Mdr(MW_MdrModel(128, 2, 1, 8, 2, "textures/w/wall")));
    EXPECT_GT(Model("models/bones128.mdr"), 0);
}

// A level that fails after its first surface was rewritten is not kept: the
// coarser level that loaded stands in for it and draws.
TEST_F(GL1HostileModelTest, AFailedFinerLevelDrawsTheCoarserOne) {
    mwMd3 fine = MW_Md3Fan(2, {"textures/w/wall", "textures/w/wall"});
    // The second surface has 1000 vertexes, one over the limit. The first is valid, so the loader
    // has already worked on this level when it must give it up.
    fine.surfaces[1] = MW_Md3Fan(2, {"textures/w/wall"}, 1000).surfaces[0];
    Write("models/lod.md3", MW_Md3(fine));
    // The coarser level has one surface where the finer has two, so the number of surfaces drawn
    // tells which level was used.
    Write("models/lod_1.md3", MW_Md3(MW_Md3Fan(2, {"textures/w/wall"})));
    std::string out;
    const qhandle_t h = Model("models/lod.md3", &out);
    ASSERT_GT(h, 0) << out;
    EXPECT_NE(out.find("more than 999 verts"), std::string::npos) << out;
    // One level loaded, and it came from slot 1. Slot 0 points to the same data, so a choice of
    // level 0 still finds a model.
    EXPECT_EQ(Record(h).numLods, 1);
    EXPECT_EQ(Record(h).md3[0], Record(h).md3[1]);
    Render({Entity(h)});
    ASSERT_EQ(added.size(), 1u);
    // The first field of a drawn surface is its type, which the renderer switches on. Reading it
    // through the pointer shows that the surface is a mesh ready to draw.
    EXPECT_EQ(*added[0].surface, SURFTYPE_MESH);
}

// A format that fails after it set its levels leaves none of them to the
// format that loads next.
TEST_F(GL1HostileModelTest, AFailedFormatLeavesNoLevelsBehind) {
    mwMdrLayout lay;
    std::string mdr = MW_Mdr(MW_MdrModel(2, 2, 3, 8, 1, "textures/w/wall"), &lay);
    // The model has two bones, so bone 7 is out of range. The bad weight is in a vertex, which the
    // loader reaches after the header with its three levels.
    PK3_Put(mdr, lay.verts[0] + 24, 7, 4);  // a weight on a bone the model lacks
    Write("models/mix.mdr", mdr);
    Write("models/mix.md3", MW_Md3(MW_Md3Fan(2, {"textures/w/wall"})));
    // A name without an extension tries .mdr before .md3, so the damaged file is read first and
    // the good one second.
    const qhandle_t h = Model("models/mix");
    ASSERT_GT(h, 0);
    EXPECT_EQ(Record(h).type, MODTYPE_MESH);
    // A level count of 3 here would be the one left by the MDR file, and modelData must not keep
    // its pointer either.
    EXPECT_EQ(Record(h).numLods, 1);
    EXPECT_EQ(Record(h).modelData, nullptr);
    // Distance makes the level choice go to the last level. With a stale count of 3 that would be
    // level 2, which the MD3 model does not have.
    Render({Entity(h, 100000, 0, 0)});  // far away: the coarsest level there is
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(*added[0].surface, SURFTYPE_MESH);
}
