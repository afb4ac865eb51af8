// Reflection probes of the GLSL library: the JSON walker over a table of
// texts (each also cut short one character at a time into a buffer of its
// exact size, so that a read at the end is the sanitizer's), and the probes
// a builder map's "env.json" or entities give, loaded in process on the
// recording GL.
#include <climits>
#include <memory>

#include "renderergl2/world_fixture.h"
// (after the library's header, which asks for the GL prototypes)
#include "renderergl2/gl2_fixture.h"
#include "support/dds_writer.h"

namespace {

// The text in a heap block of exactly its size (no terminating zero).
struct exactText_t {
    std::unique_ptr<char[]> bytes;
    const char *begin, *end;
    explicit exactText_t(const std::string &text) : bytes(new char[text.size()]) {
        memcpy(bytes.get(), text.data(), text.size());
        begin = bytes.get(), end = begin + text.size();
    }
};

// Every function over every position of a text, the results thrown away:
// only the sanitizer judges.
void JS_TouchAll(const char *begin, const char *end) {
    char buffer[8];
    const char *table[4];
    for (const char *p = begin; p < end; p++) {
        JSON_SkipValue(p, end);
        JSON_ArrayGetFirstValue(p, end);
        JSON_ArrayGetNextValue(p, end);
        JSON_ArrayGetIndex(p, end, table, 4);
        JSON_ArrayGetValue(p, end, 2);
        JSON_ObjectGetNamedValue(p, end, "a");
        JSON_ValueGetType(p, end);
        JSON_ValueGetString(p, end, buffer, sizeof(buffer));
        JSON_ValueGetDouble(p, end);
        JSON_ValueGetFloat(p, end);
        JSON_ValueGetInt(p, end);
    }
}

}  // namespace

// What the walker reads of whole texts.
TEST(GL2Json, ReadsTextsInPlace) {
    struct {
        const char *text;
        const char *path;  // names and indexes from the top, "" for the top itself
        int type;
        const char *string;  // the value's text, or null for a missing value
        double number;
        int integer = INT_MIN;  // when not (int)number
    } cases[] = {
        {R"({"a": "x\"y", "b": 2})", "a", JSONTYPE_STRING, R"(x\"y)", 0},  // an escaped quote
        {R"({"a": "x\"y", "b": 2})", "b", JSONTYPE_VALUE, "2", 2},
        {R"({"a": [1, {"c": 3]}, "b": 4})", "b", JSONTYPE_VALUE, "4", 4},  // either bracket closes
        {R"({"a": [1, {"c": 3}], "b": 4})", "a 1 c", JSONTYPE_VALUE, "3", 3},
        {R"({"a": [1, 2.5, -3e2]})", "a 2", JSONTYPE_VALUE, "-3e2", -300, -3},  // "%d" stops at the e
        {R"({"a": [1, 2.5, -3e2]})", "a 3", JSONTYPE_ERROR, nullptr, 0},
        {R"({5 "a" 6})", "a", JSONTYPE_VALUE, "6", 6},  // a number where a name is expected, skipped alone
        {R"({"A": 1, "a": 2})", "a", JSONTYPE_VALUE, "2", 2},  // case counts
        {R"({"ab": 1, "a": 2})", "a", JSONTYPE_VALUE, "2", 2},  // so does length
        {R"({"x": "a", "a": 3})", "a", JSONTYPE_VALUE, "3", 3},  // a value is no name
        {R"({"a": {}})", "a", JSONTYPE_OBJECT, "{}", 0},
        {R"({"a": []})", "a 0", JSONTYPE_ERROR, nullptr, 0},  // empty
        {R"({"a": true})", "a", JSONTYPE_VALUE, "true", 1},
        {R"({"a": false})", "a", JSONTYPE_VALUE, "false", 0},
        {R"({"a": null})", "a", JSONTYPE_VALUE, "null", 0},
        {R"({"a": "12"})", "a", JSONTYPE_STRING, "12", 12},  // a quoted number reads
        {R"({"a": zz})", "a", JSONTYPE_VALUE, "zz", 0},
        {R"({"a": 1})", "b", JSONTYPE_ERROR, nullptr, 0},
        {"{\"a\":\t7\r\n}", "a", JSONTYPE_VALUE, "7", 7},
        {R"({"a": 7)", "a", JSONTYPE_VALUE, "", 0},  // runs into the end: nothing read
        {R"({"a": "abc)", "a", JSONTYPE_STRING, "", 0},
        {R"([1 2 3])", "", JSONTYPE_ARRAY, "[1 2 3]", 0},
    };
    for (auto &c : cases) {
        const exactText_t t(c.text);
        const char *v = t.begin;
        char part[32];
        for (const char *p = c.path; *p;) {
            int n = 0;
            while (p[n] && p[n] != ' ') n++;
            snprintf(part, sizeof(part), "%.*s", n, p);
            v = part[0] >= '0' && part[0] <= '9' ? JSON_ArrayGetValue(v, t.end, atoi(part))
                                                 : JSON_ObjectGetNamedValue(v, t.end, part);
            p += n;
            while (*p == ' ') p++;
        }
        EXPECT_EQ(JSON_ValueGetType(v, t.end), c.type) << c.text << " " << c.path;
        char out[64];
        const int length = JSON_ValueGetString(v, t.end, out, sizeof(out));
        if (!c.string) {
            EXPECT_EQ(v, nullptr) << c.text << " " << c.path;
            continue;
        }
        EXPECT_STREQ(out, c.string) << c.text << " " << c.path;
        EXPECT_EQ(length, (int)strlen(c.string)) << c.text;
        EXPECT_DOUBLE_EQ(JSON_ValueGetDouble(v, t.end), c.number) << c.text << " " << c.path;
        EXPECT_EQ(JSON_ValueGetInt(v, t.end), c.integer != INT_MIN ? c.integer : (int)c.number) << c.text << " " << c.path;
    }

    // counts, the index table and the skip of a whole container
    const exactText_t t(R"([["x]"], {"a": [1]}, 3, "s"] tail)");
    const char *table[2] = {};
    EXPECT_EQ(JSON_ArrayGetIndex(t.begin, t.end, table, 2), 4);
    EXPECT_EQ(table[0], t.begin + 1);
    EXPECT_EQ(table[1], t.begin + 9);
    EXPECT_EQ(JSON_SkipValue(t.begin, t.end), t.begin + 28);
    EXPECT_EQ(JSON_ArrayGetIndex(t.begin + 29, t.end, nullptr, 0), 0);  // no container
    EXPECT_EQ(JSON_SkipValue(t.begin + 29, t.end), t.end);              // a scalar at the end

    // a string cut to the buffer, its full length returned; nothing for no value
    const exactText_t s(R"("abcdefgh")");
    char small[4] = "zzz";
    EXPECT_EQ(JSON_ValueGetString(s.begin, s.end, small, sizeof(small)), 8);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(JSON_ValueGetString(nullptr, s.end, small, sizeof(small)), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(JSON_ValueGetType(s.end, s.end), JSONTYPE_ERROR);

    // a long number is read from its first 255 characters
    const std::string digits = "[" + std::string(300, '1') + "]";
    const exactText_t l(digits);
    EXPECT_GT(JSON_ValueGetDouble(JSON_ArrayGetFirstValue(l.begin, l.end), l.end), 1e250);
}

// Every function at every position of every text cut short, one character
// at a time: never a read at or past the end.
TEST(GL2Json, CutTextsAreNeverReadPastTheirEnd) {
    const char *texts[] = {
        R"({"Cubemaps": [{"Name": "a\"b", "Position": [1, 2, 3], "Radius": 5}, {}]})",
        R"([[[[{"a" "b\\" 1e5 true false null}]]]])",
        R"({5 "a" "\)",
        "{\"a\":\t\"x\\",
    };
    for (const char *text : texts) {
        const std::string whole(text);
        for (size_t n = 0; n <= whole.size(); n++) {
            const exactText_t t(whole.substr(0, n));
            JS_TouchAll(t.begin, t.end);
        }
    }
    // a deep nesting is walked, not recursed into
    const exactText_t deep(std::string(200000, '[') + std::string(200000, ']'));
    EXPECT_EQ(JSON_SkipValue(deep.begin, deep.end), deep.end);
    EXPECT_EQ(JSON_ArrayGetIndex(deep.begin, deep.end, nullptr, 0), 1);
}

class GL2ProbeTest : public GL2WorldTest {
   protected:
    MapBuilder mb;
    std::vector<int> faces;  // render surface numbers of the two squares

    void SetUp() override {
        GL2WorldTest::SetUp();
        Set("r_cubeMapping", "1");
        Start();
        mb.AddRegion({-1024, -1024, -1024}, {1024, 1024, 1024}, 0, 0);
        mb.AddBox({-1024, -1024, -1024}, {1024, 1024, -1000});
        // squares around (100, 0, 0) and (100, 400, 0), and a flare
        for (float y : {0.0f, 400.0f}) {
            std::vector<mbDrawVert> square(4);
            const float corners[4][2] = {{-32, -32}, {32, -32}, {32, 32}, {-32, 32}};
            for (int i = 0; i < 4; i++) {
                square[i].xyz = {100, y + corners[i][0], corners[i][1]};
                square[i].normal = {-1, 0, 0};
            }
            faces.push_back(mb.AddFace(square));
        }
        mb.AddFlare({50, 0, 0}, {1, 1, 1}, {-1, 0, 0});
    }
    void TearDown() override {
        Set("r_cubeMapping", "0");
        GL2WorldTest::TearDown();
    }
    void Json(const std::string &text, const std::string &map = "w") {
        const std::string path = BASEGAME "/cubemaps/" + map + "/env.json";
        TH_WriteFile(home.path, path.c_str(), text.data(), text.size());
    }
    // The map loaded as "maps/<name>.bsp" by a fresh start of the library
    // (one world per registration).
    void LoadMap(const std::string &name = "w") {
        if (name != "w") Start();
        const thError_t e = Load(mb.Build(), name.c_str());
        ASSERT_FALSE(e.raised) << e.text << printed;
    }
    int FaceProbe(int face) const { return s_worldData.surfaces[mb.RenderSurfaceNum(faces[face])].cubemapIndex; }
    struct probe_t {
        std::string name;
        float x, y, z, radius;
    };
    static std::vector<probe_t> Probes(void) {
        std::vector<probe_t> list;
        for (int i = 0; i < tr.numCubemaps; i++) {
            const cubemapProbe_t &p = tr.cubemaps[i];
            list.push_back({p.name, p.origin[0], p.origin[1], p.origin[2], p.parallaxRadius});
        }
        return list;
    }
};

#define EXPECT_PROBE(p, n, px, py, pz, r)                          \
    do {                                                           \
        EXPECT_EQ((p).name, n);                                    \
        EXPECT_FLOAT_EQ((p).x, px);                                \
        EXPECT_FLOAT_EQ((p).y, py);                                \
        EXPECT_FLOAT_EQ((p).z, pz);                                \
        EXPECT_FLOAT_EQ((p).radius, r);                            \
    } while (0)

TEST_F(GL2ProbeTest, TheSideFileGivesTheProbesAndTheNearestGoesToEachSurface) {
    const std::string longName(70, 'n');
    Json(R"({"Cubemaps": [
        {"Name": "first", "Position": [100, 50, 0], "Radius": 300},
        {"Name": ")" + longName + R"(", "Position": [100, -50]},
        {"Position": [100, 500, 7], "Radius": 0},
        {"Name": "neg", "Radius": -5}
    ]})");
    mb.SetEntities("{\n\"classname\" \"misc_cubemap\"\n\"origin\" \"1 2 3\"\n}\n");  // not used
    LoadMap();
    const std::vector<probe_t> probes = Probes();
    ASSERT_EQ(probes.size(), 4u);
    EXPECT_PROBE(probes[0], "first", 100, 50, 0, 300);
    EXPECT_PROBE(probes[1], longName.substr(0, 63), 100, -50, 0, 1000);  // no Radius; two numbers
    EXPECT_PROBE(probes[2], "", 100, 500, 7, 1000);  // a radius of 0 would divide by 0
    EXPECT_PROBE(probes[3], "neg", 0, 0, 0, 1000);
    // equally near probes 1 and 2: the first listed wins
    EXPECT_EQ(FaceProbe(0), 1);
    EXPECT_EQ(FaceProbe(1), 3);
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
        if (*s_worldData.surfaces[i].data == SURFTYPE_FLARE) {
            EXPECT_EQ(s_worldData.surfaces[i].cubemapIndex, 0);
        }
    }
    // entities lit by the nearest too
    const vec3_t nearThird = {90, 480, 0};
    EXPECT_EQ(R_CubemapForPoint(nearThird), 3);
}

// A broken side file says so and the entities are tried; an empty list
// falls back to "misc_cubemap", and without those to the spawn points.
TEST_F(GL2ProbeTest, BadSideFilesAndTheEntityFallbacks) {
    const std::string cubemaps =
        "{\n\"classname\" \"misc_cubemap\"\n\"origin\" \"10 20 30\"\n\"name\" \"hall\"\n\"radius\" \"256\"\n}\n"
        "{\n\"classname\" \"MISC_CUBEMAP\"\n\"origin\" \"40 50 60\"\n}\n"
        "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"-8 -8 24\"\n}\n";
    const std::string spawns =
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"-8 -8 24\"\n}\n"
        "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"64 0 24\"\n\"radius\" \"0\"\n}\n";
    struct {
        const char *json;  // null: no file
        bool withCubemaps;
        const char *message;
        std::vector<probe_t> probes;
    } cases[] = {
        {R"({"Cubemaps": []})", true, nullptr, {{"hall", 10, 20, 30, 256}, {"", 40, 50, 60, 1000}}},
        {nullptr, false, nullptr, {{"", -8, -8, 24, 1000}, {"", 64, 0, 24, 1000}}},
        {"", true, "does not start with a object", {{"hall", 10, 20, 30, 256}, {"", 40, 50, 60, 1000}}},
        {R"( {"Cubemaps": []})", false, "does not start with a object", {{"", -8, -8, 24, 1000}, {"", 64, 0, 24, 1000}}},
        {R"({"Probes": []})", false, "no Cubemaps", {{"", -8, -8, 24, 1000}, {"", 64, 0, 24, 1000}}},
        {R"({"Cubemaps": {"Name": "x"}})", false, "Cubemaps not an array", {{"", -8, -8, 24, 1000}, {"", 64, 0, 24, 1000}}},
    };
    int n = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.json ? c.json : "(no file)");
        const std::string map = "c" + std::to_string(n++);
        if (c.json) Json(c.json, map);
        mb.SetEntities(c.withCubemaps ? cubemaps : spawns);
        LoadMap(map);
        const std::vector<probe_t> probes = Probes();
        ASSERT_EQ(probes.size(), c.probes.size());
        for (size_t i = 0; i < probes.size(); i++)
            EXPECT_PROBE(probes[i], c.probes[i].name, c.probes[i].x, c.probes[i].y, c.probes[i].z, c.probes[i].radius);
        if (c.message) {
            EXPECT_TRUE(Printed("Bad cubemaps/" + map + "/env.json: " + c.message + "\n")) << printed;
        } else {
            EXPECT_FALSE(Printed("Bad cubemaps")) << printed;
        }
    }
}

// Entities of the class without a point, and a walk ended by a malformed
// block, leave no probe at the world's origin with radius 0.
TEST_F(GL2ProbeTest, OnlyProbesWithAPointAreKept) {
    struct {
        std::string entities;
        std::vector<probe_t> probes;
    } cases[] = {
        {"{\n\"classname\" \"misc_cubemap\"\n}\n{\n\"classname\" \"misc_cubemap\"\n\"origin\" \"1 2 3\"\n}\n",
         {{"", 1, 2, 3, 1000}}},
        {"{\n\"classname\" \"misc_cubemap\"\n\"origin\" \"1 2 3\"\n}\n{\n\"classname\" \"misc_cubemap\"\n",  // cut
         {{"", 1, 2, 3, 1000}}},
        {"{\n\"classname\" \"misc_cubemap\"\n}\n"  // none with a point: the spawn points serve
         "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"5 5 5\"\n}\n",
         {{"", 5, 5, 5, 1000}}},
        {"{\n\"classname\" \"misc_cubemap\"\n}\n", {}},
    };
    int n = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.entities);
        mb.SetEntities(c.entities);
        LoadMap("e" + std::to_string(n++));
        const std::vector<probe_t> probes = Probes();
        ASSERT_EQ(probes.size(), c.probes.size());
        for (size_t i = 0; i < probes.size(); i++)
            EXPECT_PROBE(probes[i], c.probes[i].name, c.probes[i].x, c.probes[i].y, c.probes[i].z, c.probes[i].radius);
        if (probes.empty()) {
            EXPECT_EQ(FaceProbe(0), 0);
        }
    }
    // the modules' own walk of the entities starts at the first again
    char token[64];
    ASSERT_TRUE(R_GetEntityToken(token, sizeof(token)));
    EXPECT_STREQ(token, "{");
}

TEST_F(GL2ProbeTest, WithoutCubeMappingNoProbeIsRead) {
    Set("r_cubeMapping", "0");
    Start();
    Json(R"({"Cubemaps": [{"Position": [100, 0, 0]}]})");
    mb.SetEntities("{\n\"classname\" \"misc_cubemap\"\n\"origin\" \"1 2 3\"\n}\n");
    LoadMap();
    EXPECT_EQ(tr.numCubemaps, 0);
    for (int i = 0; i < s_worldData.numsurfaces; i++) EXPECT_EQ(s_worldData.surfaces[i].cubemapIndex, 0) << i;
    const vec3_t point = {100, 0, 0};
    EXPECT_EQ(R_CubemapForPoint(point), 0);
}

// Probe images on the offscreen context: DDS files where the install has
// them (with r_ext_compress_textures), the rest rendered from the probes'
// points, and "exportCubemaps" writing each probe back as six faces.
class GL2ProbeImageTest : public GL2StaticTest {
   protected:
    static constexpr int kSize = 32;  // r_cubemapSize
    std::string faces[3];            // texels of the DDS files written, by probe

    void TearDown() override {
        for (const char *name : {"r_cubeMapping", "r_ext_compress_textures", "r_cubemapSize"}) Cvar_Set2(name, "", qtrue);
        GL2StaticTest::TearDown();
    }
    // A start with the settings, and "maps/p.bsp" with an env.json of count
    // probes (the first named name) and DDS files for the listed ones.
    void LoadWith(const char *compress, int count, const char *name, std::vector<int> dds) {
        Cvar_Set2("r_cubeMapping", "1", qtrue);
        Cvar_Set2("r_ext_compress_textures", compress, qtrue);
        Cvar_Set2("r_cubemapSize", std::to_string(kSize).c_str(), qtrue);
        Register();
        ASSERT_NE(tr.renderCubeFbo, nullptr);
        MapBuilder mb;
        mb.AddRegion({-1024, -1024, -1024}, {1024, 1024, 1024}, 0, 0);
        mb.AddBoxFaces(mb.AddBox({-512, -512, -512}, {512, 512, 512}), 0, -1, true);
        MB_WriteToGame(home.path, "p", mb.Build());
        std::string json = "{\"Cubemaps\": [";
        for (int i = 0; i < count; i++)
            json += std::string(i ? ", " : "") + "{" + (i ? "" : "\"Name\": \"" + std::string(name) + "\", ") +
                    "\"Position\": [" + std::to_string(i * 32) + ", 0, 0]}";
        json += "]}";
        TH_WriteFile(home.path, BASEGAME "/cubemaps/p/env.json", json.data(), json.size());
        for (int i : dds) {
            ddsFile_t header = DDS_Raw(kSize, kSize);
            header.caps2 = 0xFE00;
            faces[i] = DDS_Levels(kSize, kSize, 1, 6, 4, true, (unsigned)i);
            const std::string file = DDS_Write(header, faces[i]);
            char path[64];
            snprintf(path, sizeof(path), BASEGAME "/cubemaps/p/%03d.dds", i);
            TH_WriteFile(home.path, path, file.data(), file.size());
        }
        views = tr.viewCount;
        thError_t e = TH_Catch([&] { loadPrinted = TH_Printed([&] { rx->LoadWorld("maps/p.bsp"); }); });
        ASSERT_FALSE(e.raised) << e.text << loadPrinted;
        views = tr.viewCount - views;
    }
    int views = 0;
    std::string loadPrinted;
};

TEST_F(GL2ProbeImageTest, ProbesWithoutAFileAreRendered) {
    LoadWith("1", 3, "a", {0, 2});
    ASSERT_EQ(tr.numCubemaps, 3);
    const char *names[3] = {"cubemaps/p/000.dds", "*cubeMap1", "cubemaps/p/002.dds"};
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(tr.cubemaps[i].image, nullptr) << i;
        EXPECT_STREQ(tr.cubemaps[i].image->name, names[i]) << i;
        EXPECT_TRUE(tr.cubemaps[i].image->flags & TEXFLAG_CUBEMAP) << i;
    }
    EXPECT_EQ(tr.cubemaps[1].image->width, kSize);
    EXPECT_EQ(views, 6);  // one probe's six faces
}

TEST_F(GL2ProbeImageTest, WithoutCompressedTexturesEveryProbeIsRendered) {
    LoadWith("0", 3, "a", {0, 2});
    for (int i = 0; i < 3; i++) EXPECT_EQ(std::string(tr.cubemaps[i].image->name), "*cubeMap" + std::to_string(i));
    EXPECT_EQ(views, 18);
}

// Each probe's file in the map's folder, whatever its name says; the faces
// of a probe read from a file come back as they were.
TEST_F(GL2ProbeImageTest, ExportWritesEveryProbeAsSixFacesUnderASafeName) {
    LoadWith("1", 8, "../x/evil", {2});
    ASSERT_EQ(tr.numCubemaps, 8);
    rx->BeginFrame(STEREO_CENTER);
    Cmd_ExecuteString("exportCubemaps");
    const std::string out = TH_Printed([this] { rx->EndFrame(nullptr, nullptr); });
    EXPECT_NE(out.find("Saved cubemap 0 as cubemaps/p/evil.dds\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Saved cubemap 7 as cubemaps/p/007.dds\n"), std::string::npos) << out;
    EXPECT_EQ(HomeFile("x/evil.dds"), "");
    EXPECT_EQ(HomeFile("cubemaps/x/evil.dds"), "");
    for (int i = 0; i < 8; i++) {
        char name[32];
        snprintf(name, sizeof(name), i ? "cubemaps/p/%03d.dds" : "cubemaps/p/evil.dds", i);
        SCOPED_TRACE(name);
        const std::string file = HomeFile(name);
        ASSERT_EQ(file.size(), 128u + 6 * kSize * kSize * 4);
        EXPECT_EQ((uint8_t)file[113], 0xFE);  // caps 2: all six faces
        byte *pic = nullptr;
        int width = 0, height = 0, levels = 0;
        GLenum format = 0;
        R_LoadDDS(name, &pic, &width, &height, &format, &levels);
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(width, kSize);
        EXPECT_EQ(height, kSize);
        EXPECT_EQ(format, (GLenum)GL_RGBA8);
        if (i == 2) {
            EXPECT_EQ(std::string((const char *)pic, faces[2].size()), faces[2]);
        }
        ri.Free(pic);
    }
}
