// Vertex arrays over the recording GL: creation and its errors, binding with
// and without VAO support, the batch's upload and the VAO cache.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <vector>

#include "renderergl2/gl2_recording_fixture.h"

namespace {

class Vaos : public GL2RecordingTest {
   protected:
    void SetUp() override {
        GL2RecordingTest::SetUp();
        Start(true);
    }
    // The registry, the batch's VAO and the cache on a context with or
    // without VAO support; the log cleared.
    void Start(bool vaoSupport) {
        memset(&tr, 0, sizeof(tr));
        memset(&tess, 0, sizeof(tess));
        StartEmulatedState();
        glRefConfig.useVertexArrayObjects = vaoSupport ? 1 : 0;
        GL_SetDefaultState();
        TH_Printed([] { R_InitVaos(); });
        RGL_Clear();
    }
    // The buffer uploads since the last clear: (target, offset, bytes).
    static std::vector<std::vector<long long>> Uploads(void) {
        std::vector<std::vector<long long>> out;
        for (const rglCall_t &c : RGL_CallsOf("glBufferSubData")) out.push_back({c.Int(0), c.Int(1), c.Int(2)});
        return out;
    }
    static vao_t *CacheVao(void) { return tr.vaos[1]; }
};

// A world surface: n vertexes and m indexes of its own.
struct surface_t {
    std::vector<surfaceVertex_t> verts;
    std::vector<uint32_t> indexes;
    surface_t(int n, int m) : verts(n), indexes(m) {
        for (int i = 0; i < m; i++) indexes[i] = (uint32_t)(i % n);
    }
};

void Queue(std::initializer_list<surface_t *> surfaces) {
    VaoCache_BindVao();
    VaoCache_InitQueue();
    for (surface_t *s : surfaces) VaoCache_AddSurface(s->verts.data(), (int)s->verts.size(), s->indexes.data(), (int)s->indexes.size());
}

TEST_F(Vaos, StartUpMakesTheBatchAndCacheVaos) {
    ASSERT_EQ(tr.numVaos, 2);
    EXPECT_STREQ(tr.vaos[0]->vaoName, "tessVertexArray_VAO");
    EXPECT_EQ(tess.vao, tr.vaos[0]);
    EXPECT_EQ(tess.vao->vertexBytes, 64000);
    EXPECT_EQ(tess.vao->indexBytes, 24000);
    EXPECT_STREQ(CacheVao()->vaoName, "VaoCache");
    EXPECT_EQ(CacheVao()->vertexBytes, 16777216);
    EXPECT_EQ(CacheVao()->indexBytes, 5242880);
    EXPECT_EQ(CacheVao()->attribs[ATTR_INDEX_COLOR].offset, 52u);
    EXPECT_EQ(CacheVao()->attribs[ATTR_INDEX_COLOR].stride, 60u);

    std::string out = TH_Printed([] { R_VaoList_f(); });
    EXPECT_NE(out.find("16.00 MB VaoCache\n"), std::string::npos) << out;
    EXPECT_NE(out.find("0.02 MB tessVertexArray_VAO\n"), std::string::npos) << out;  // 24000 index bytes
    EXPECT_NE(out.find(" 2 total VAOs\n"), std::string::npos) << out;

    out = TH_Printed([] { R_ShutdownVaos(); });
    EXPECT_NE(out.find("------- R_ShutdownVaos -------\n"), std::string::npos);
    EXPECT_EQ(RGL_Calls("glDeleteVertexArrays"), 2);
    EXPECT_EQ(RGL_Calls("glDeleteBuffers"), 4);
    EXPECT_EQ(tr.numVaos, 0);
    EXPECT_EQ(glState.currentVao, nullptr);
}

TEST_F(Vaos, BindingTheSameVaoTwiceBindsOnce) {
    R_BindVao(tess.vao);
    R_BindVao(tess.vao);
    EXPECT_EQ(RGL_Calls("glBindVertexArray"), 1);
    EXPECT_EQ(backEnd.pc.c_vaoBinds, 1);
    glState.vertexAnimating = qtrue;
    VaoCache_BindVao();
    EXPECT_EQ(RGL_Calls("glBindVertexArray"), 2);
    EXPECT_FALSE(glState.vertexAnimating);
    R_BindNullVao();
    R_BindNullVao();
    EXPECT_EQ(RGL_CallsOf("glBindVertexArray").back().Int(0), 0);
    EXPECT_EQ(RGL_Calls("glBindVertexArray"), 3);
}

// With VAOs the batch's buffers are bound with it (it is written to after
// the bind), any VAO's index buffer too on Intel's drivers.
TEST_F(Vaos, BuffersBoundWithAVao) {
    auto boundBuffers = [] {
        std::vector<long long> targets;
        for (const rglCall_t &c : RGL_CallsOf("glBindBuffer")) targets.push_back(c.Int(0));
        RGL_Clear();
        return targets;
    };
    R_BindVao(tess.vao);
    EXPECT_EQ(boundBuffers(), (std::vector<long long>{GL_ELEMENT_ARRAY_BUFFER, GL_ARRAY_BUFFER}));
    VaoCache_BindVao();
    EXPECT_TRUE(boundBuffers().empty());
    glRefConfig.vendorIsIntel = 1;
    R_BindVao(tess.vao);
    boundBuffers();
    VaoCache_BindVao();
    EXPECT_EQ(boundBuffers(), (std::vector<long long>{GL_ELEMENT_ARRAY_BUFFER}));
}

TEST_F(Vaos, CreationErrors) {
    thError_t e = TH_Catch([] { R_CreateVao("x", nullptr, 4, nullptr, 4, 2); });
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "bad vaoUsage_t given: 2");

    const std::string name(64, 'n');
    e = TH_Catch([&] { R_CreateVao(name.c_str(), nullptr, 4, nullptr, 4, VAO_USAGE_STATIC); });
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_EQ(e.text, "R_CreateVao: \"" + name + "\" is too long");
    surface_t s(3, 3);
    e = TH_Catch([&] { R_CreateVao2(name.c_str(), 3, s.verts.data(), 3, s.indexes.data()); });
    EXPECT_EQ(e.text, "R_CreateVao2: \"" + name + "\" is too long");
    EXPECT_EQ(R_CreateVao2("empty", 0, s.verts.data(), 3, s.indexes.data()), nullptr);
    EXPECT_EQ(R_CreateVao2("empty", 3, s.verts.data(), 0, s.indexes.data()), nullptr);

    e = TH_Catch([] { R_BindVao(nullptr); });
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "R_BindVao: NULL vao");
}

// A burst of five errors would turn fatal: the registry's limit on its own.
TEST_F(Vaos, TheRegistryHolds4096) {
    const std::string name(63, 'n');
    surface_t s(3, 3);
    // 4096 in all, the batch's and the cache's included
    rglLogLimit = 0;
    while (tr.numVaos < MAX_VAOS) R_CreateVao(name.c_str(), nullptr, 0, nullptr, 0, VAO_USAGE_STATIC);
    thError_t e = TH_Catch([] { R_CreateVao("one more", nullptr, 4, nullptr, 4, VAO_USAGE_STATIC); });
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "R_CreateVao: MAX_VAOS hit") << tr.numVaos;
    e = TH_Catch([&] { R_CreateVao2("one more", 3, s.verts.data(), 3, s.indexes.data()); });
    EXPECT_STREQ(e.text, "R_CreateVao2: MAX_VAOS hit");
    rglLogLimit = 65536;
}

TEST_F(Vaos, StaticVaoIsInterleaved) {
    surface_t s(2, 3);
    s.verts[1].xyz[2] = 5;
    s.verts[1].st[0] = 0.25f;
    s.verts[1].color[3] = 65535;
    vao_t *vao = R_CreateVao2("model", 2, s.verts.data(), 3, s.indexes.data());
    ASSERT_NE(vao, nullptr);
    EXPECT_EQ(glState.currentVao, vao);
    auto data = RGL_CallsOf("glBufferData");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].Int(1), 120);
    EXPECT_EQ(data[0].Int(3), GL_STATIC_DRAW);
    EXPECT_EQ(data[1].Int(1), 12);
    // position, normal, tangent, texture and lightmap coordinates, colour,
    // light direction: the pointers by location
    const std::map<long long, uintptr_t> offsets = {{0, 0}, {4, 12}, {3, 20}, {1, 28}, {2, 36}, {5, 44}, {7, 52}};
    std::map<long long, uintptr_t> set;
    for (const rglCall_t &c : RGL_CallsOf("glVertexAttribPointer")) {
        set[c.Int(0)] = (uintptr_t)c.Ptr(5);
        EXPECT_EQ(c.Int(4), 60);
    }
    EXPECT_EQ(set, offsets);
}

TEST_F(Vaos, BatchUpload) {
    tess.numVertexes = 3;
    tess.numIndexes = 6;
    RB_UpdateTessVao(0);  // no bits: every attribute of the batch
    // position, texture and lightmap coordinates (interleaved), tangent,
    // normal, colour, light direction: each in its block
    const std::vector<std::vector<long long>> all = {{GL_ARRAY_BUFFER, 0, 2 * 16 + 12},    {GL_ARRAY_BUFFER, 32000, 2 * 16 + 8},
                                                     {GL_ARRAY_BUFFER, 32008, 2 * 16 + 8}, {GL_ARRAY_BUFFER, 24000, 3 * 8},
                                                     {GL_ARRAY_BUFFER, 16000, 3 * 8},      {GL_ARRAY_BUFFER, 48000, 3 * 8},
                                                     {GL_ARRAY_BUFFER, 56000, 3 * 8},      {GL_ELEMENT_ARRAY_BUFFER, 0, 24}};
    EXPECT_EQ(Uploads(), all);
    auto orphans = RGL_CallsOf("glBufferData");
    ASSERT_EQ(orphans.size(), 2u);
    EXPECT_EQ(orphans[0].Int(1), 64000);
    EXPECT_EQ(orphans[0].Ptr(2), nullptr);
    EXPECT_EQ(orphans[1].Int(1), 24000);
    EXPECT_EQ(RGL_CallsOf("glBufferSubData")[1].Ptr(3), &tess.texCoords[0][0]);
    EXPECT_EQ(RGL_CallsOf("glBufferSubData")[2].Ptr(3), &tess.texCoords[0][1]);
    EXPECT_EQ(RGL_Calls("glVertexAttribPointer"), 0);  // the VAO keeps them
    EXPECT_EQ(glState.enabledAttribs, (uint32_t)0xBF);

    // fewer attributes disable the others once
    RGL_Clear();
    RB_UpdateTessVao(ATTR_POSITION | ATTR_COLOR);
    EXPECT_EQ(Uploads().size(), 3u);
    EXPECT_EQ(RGL_Calls("glDisableVertexAttribArray"), 5);
    EXPECT_EQ(RGL_Calls("glEnableVertexAttribArray"), 0);
    EXPECT_EQ(glState.enabledAttribs, (uint32_t)(ATTR_POSITION | ATTR_COLOR));

    // batches beyond the limits or empty upload nothing
    const struct { int vertexes, indexes; } skipped[] = {{1001, 6}, {3, 6001}, {0, 6}, {3, 0}};
    for (auto &s : skipped) {
        RGL_Clear();
        tess.numVertexes = s.vertexes;
        tess.numIndexes = s.indexes;
        RB_UpdateTessVao(0);
        EXPECT_TRUE(Uploads().empty()) << s.vertexes << " " << s.indexes;
        EXPECT_EQ(RGL_Calls("glBufferData"), 0);
    }
}

TEST_F(Vaos, WithoutVaoSupportTheMaskDrivesTheArrays) {
    Start(false);
    EXPECT_EQ(RGL_Calls("glGenVertexArrays"), 0);
    R_BindVao(tess.vao);
    // the cache's layout: seven arrays enabled, pointers set at each bind
    RGL_Clear();
    VaoCache_BindVao();
    EXPECT_EQ(RGL_Calls("glVertexAttribPointer"), 7);
    EXPECT_EQ(RGL_Calls("glEnableVertexAttribArray"), 0);  // all on already
    EXPECT_EQ(RGL_Calls("glBindBuffer"), 2);
    EXPECT_EQ(RGL_Calls("glBindVertexArray"), 0);

    tess.numVertexes = 3;
    tess.numIndexes = 3;
    RGL_Clear();
    RB_UpdateTessVao(ATTR_POSITION | ATTR_COLOR);
    EXPECT_EQ(RGL_Calls("glVertexAttribPointer"), 2);  // set with each upload
    EXPECT_EQ(RGL_Calls("glDisableVertexAttribArray"), 5);
    EXPECT_EQ(RGL_Calls("glEnableVertexAttribArray"), 0);

    RGL_Clear();
    VaoCache_BindVao();
    EXPECT_EQ(RGL_Calls("glEnableVertexAttribArray"), 5);
    EXPECT_EQ(RGL_Calls("glDisableVertexAttribArray"), 0);
    EXPECT_EQ(glState.enabledAttribs, (uint32_t)0xBF);
}

TEST_F(Vaos, CacheReusesRecordedBatches) {
    surface_t a(4, 6), b(3, 3), c(5, 9);
    Queue({&a, &b});
    VaoCache_Commit();
    EXPECT_EQ(tess.firstIndex, 0);
    EXPECT_EQ(Uploads(), (std::vector<std::vector<long long>>{{GL_ARRAY_BUFFER, 0, 7 * 60}, {GL_ELEMENT_ARRAY_BUFFER, 0, 36}}));
    // b's indexes come after a's four vertexes
    const uint32_t *staged = (const uint32_t *)RGL_CallsOf("glBufferSubData")[1].Ptr(3);
    EXPECT_EQ(std::vector<uint32_t>(staged + 6, staged + 9), (std::vector<uint32_t>{4, 5, 6}));

    Queue({&c});
    VaoCache_Commit();
    EXPECT_EQ(tess.firstIndex, 9);
    staged = (const uint32_t *)RGL_CallsOf("glBufferSubData")[3].Ptr(3);
    EXPECT_EQ(staged[1], 8u);  // after the first batch's seven vertexes
    RGL_Clear();

    // the next frame: the same faces in the same order are found
    Queue({&a, &b});
    VaoCache_Commit();
    EXPECT_EQ(tess.firstIndex, 0);
    Queue({&c});
    VaoCache_Commit();
    EXPECT_EQ(tess.firstIndex, 9);
    EXPECT_TRUE(Uploads().empty());

    // another order, a subset or another index count is a new batch
    const struct {
        std::initializer_list<surface_t *> batch;
        int firstIndex;
    } fresh[] = {{{&b, &a}, 18}, {{&a}, 27}};
    for (auto &f : fresh) {
        Queue(f.batch);
        VaoCache_Commit();
        EXPECT_EQ(tess.firstIndex, f.firstIndex);
    }
    EXPECT_EQ(Uploads().size(), 4u);
    RGL_Clear();
    Queue({&a, &b});
    VaoCache_AddSurface(c.verts.data(), 5, c.indexes.data(), 6);  // c with fewer indexes
    VaoCache_Commit();
    EXPECT_EQ(tess.firstIndex, 33);
    EXPECT_EQ(Uploads().size(), 2u);
}

TEST_F(Vaos, CacheLimitsRaiseTheFlags) {
    struct flags_t {
        bool end, recycleVertexes, recycleIndexes;
        bool operator==(const flags_t &) const = default;
    };
    auto check = [](int vertexes, int indexes) {
        qboolean end = qfalse, rv = qfalse, ri = qfalse;
        VaoCache_CheckAdd(&end, &rv, &ri, vertexes, indexes);
        return flags_t{end != 0, rv != 0, ri != 0};
    };
    VaoCache_InitQueue();
    EXPECT_EQ(check(65536, 262144), (flags_t{false, false, false}));
    const struct {
        int vertexes, indexes;
        flags_t flags;
    } cases[] = {
        {16777216 / 60 + 1, 1, {true, true, true}},  // vertex buffer full
        {1, 5242880 / 4 + 1, {true, false, true}},   // index buffer full
        {65537, 1, {true, false, false}},            // staging vertexes
        {1, 262145, {true, false, false}},           // staging indexes
    };
    for (auto &c : cases) EXPECT_EQ(check(c.vertexes, c.indexes), c.flags) << c.vertexes << " " << c.indexes;

    // the 1025th surface of a batch ends it without recycling
    std::vector<uint32_t> indexes(65536);
    surface_t one(1, 1);
    Queue({});
    for (int i = 0; i < 1024; i++) VaoCache_AddSurface(one.verts.data(), 1, &indexes[i], 1);
    EXPECT_EQ(check(1, 1), (flags_t{true, false, false}));

    // 65,536 buffered surfaces recycle the index buffer
    rglLogLimit = 0;
    for (int b = 0; b < 64; b++) {
        Queue({});
        for (int i = 0; i < 1024; i++) VaoCache_AddSurface(one.verts.data(), 1, &indexes[b * 1024 + i], 1);
        VaoCache_Commit();
    }
    VaoCache_InitQueue();
    EXPECT_EQ(check(1, 1), (flags_t{true, false, true}));

    // and so do 1,024 batches
    VaoCache_RecycleIndexBuffer();
    for (int b = 0; b < 1024; b++) {
        Queue({});
        VaoCache_AddSurface(one.verts.data(), 1, &indexes[b], 1);
        VaoCache_Commit();
    }
    VaoCache_InitQueue();
    EXPECT_EQ(check(1, 1), (flags_t{true, false, true}));
    rglLogLimit = 65536;
}

// A recycle forgets the batches and writes from the buffers' start again.
TEST_F(Vaos, RecyclingStartsTheBuffersOver) {
    surface_t a(4, 6);
    Queue({&a});
    VaoCache_Commit();
    Queue({&a});
    VaoCache_Commit();
    RGL_Clear();
    VaoCache_RecycleVertexBuffer();
    VaoCache_RecycleIndexBuffer();
    auto orphans = RGL_CallsOf("glBufferData");
    ASSERT_EQ(orphans.size(), 2u);
    EXPECT_EQ(orphans[0].Int(1), 16777216);
    EXPECT_EQ(orphans[1].Int(1), 5242880);

    surface_t b(3, 3);
    Queue({&b});
    VaoCache_Commit();
    Queue({&a});
    VaoCache_Commit();  // not found any more: uploaded after b
    EXPECT_EQ(tess.firstIndex, 3);
    EXPECT_EQ(
        Uploads(),
        (std::vector<std::vector<long long>>{
            {GL_ARRAY_BUFFER, 0, 180}, {GL_ELEMENT_ARRAY_BUFFER, 0, 12}, {GL_ARRAY_BUFFER, 180, 240}, {GL_ELEMENT_ARRAY_BUFFER, 12, 24}}));
}

}  // namespace
