// Shader scripts, stage parsing, finishing and the registry of the
// fixed-function library, in process on the recording GL: the snippet
// table, the script store over loose files and pk3s, the registry's rules,
// "shaderlist", remapping, the re-keying of a queued frame and the limits.
#include <algorithm>
#include <sstream>

#include "renderergl1/shader_fixture.h"
#include "support/pk3_writer.h"

// The fixture runs the library in process, so tests read its globals (tr, shader, backEndData)
// directly beside calling its exports through rx. SetUp makes a temporary install with the test
// images. A test then writes its scripts and sets its cvars before calling Start, and looks
// shaders up with Find afterwards. Start may be called again within one test; it shuts the running
// library down first, so records obtained before it must not be used after it.
class GL1ShaderTest : public ::testing::Test {
   protected:
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    renderExport_t *rx = nullptr;
    renderImage_t *lightmaps[3] = {};

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GS_StartInstall(&base, &home, &error)) << error;
        // Every test image holds the same picture, so tests tell images apart by name and not by
        // content.
        for (const char *image : gs_images) WriteGameFile(image, GS_Tga());
        gs_cinematicHandle = -1;
    }
    void TearDown() override {
        // The library is shut down while its install still exists; the folders go after it.
        Stop();
        GS_StopInstall(&base, &home);
    }
    void WriteGameFile(const std::string &rel, const std::string &data) {
        TH_WriteFile(base.path, (std::string(BASEGAME "/") + rel).c_str(), data.data(), data.size());
    }
    // A new start of the library (scripts are read at a start); what it
    // printed. The world of the registry has 3 lightmaps.
    std::string Start(thError_t *e = nullptr) {
        // Does nothing on the first start, since rx is still null; on a later one it ends the
        // previous run.
        Stop();
        TH_CaptureBegin();
        thError_t err{};
        rx = GS_StartLibrary(&imp, &err);
        std::string out = TH_Captured();
        TH_CaptureEnd();
        // A caller that passes e takes over the check of the error. For everyone else a raised
        // error fails the test, with the captured output in the message.
        if (e)
            *e = err;
        else
            EXPECT_FALSE(err.raised) << err.text << "\n" << out;
        // After a failed start there may be no exports, and then the registry's world is left
        // alone.
        if (rx) {
            // All three entries are the white image, which is enough to make lightmap indexes 0 to
            // 2 valid. tr.lightmaps points into the fixture itself, so the array has to live as
            // long as the library runs.
            for (renderImage_t *&lm : lightmaps) lm = tr.whiteImage;
            tr.lightmaps = lightmaps;
            tr.numLightmaps = 3;
        }
        return out;
    }
    void Stop() {
        // An error raised during the shutdown is caught and dropped, so that teardown goes on.
        // Clearing rx afterwards makes a second Stop harmless, as when a test stops the library
        // and TearDown follows.
        if (rx) TH_Catch([this] { rx->Shutdown(qfalse); });
        rx = nullptr;
    }
    // R_FindShader, with what it printed.
    static renderShader_t *Find(const char *name, int lightmapIndex, std::string *printed = nullptr,
                                qboolean mip = qtrue) {
        renderShader_t *sh = nullptr;
        // The lookup runs inside the capture, so warnings from parsing and finishing the shader
        // end up in the returned text rather than in the test log.
        std::string out = TH_Printed([&] { sh = R_FindShader(name, lightmapIndex, mip); });
        if (printed) *printed = out;
        return sh;
    }
    static std::string Command(const char *text) {
        return TH_Printed([text] { Cmd_ExecuteString(text); });
    }
};

// Each row of the snippet table is a shader body that gets the name "t" put before it. The same
// script file is overwritten for each row, and the library is started anew, because scripts are
// read at a start and an earlier "t" would otherwise still be registered.
TEST_F(GL1ShaderTest, SnippetsGiveTheirRecords) {
    for (const shaderSnippet_t &row : GS_Snippets()) {
        SCOPED_TRACE(row.title);
        WriteGameFile("scripts/t.shader", "t\n" + row.body);
        // Set before the start, so that settings read while the library starts count as well as
        // those read at the lookup.
        for (auto &setting : row.settings) Cvar_Set(setting.first, setting.second);
        std::string started = Start(), printed;
        renderShader_t *sh = Find("t", row.lightmapIndex, &printed);
        // A row's message may come from reading the scripts at the start or from parsing at the
        // lookup, so both texts are searched.
        printed = started + printed;
        ASSERT_NE(sh, nullptr);
        // A row with an empty text expects no particular message; it does not demand silence.
        if (row.printed[0]) {
            EXPECT_NE(printed.find(row.printed), std::string::npos) << printed;
        }
        row.check(*sh);
        // Back to the reset values, so the next row does not inherit this row's settings.
        for (auto &setting : row.settings) Cvar_Set(setting.first, Cvar_Get(setting.first, "", 0)->resetString);
    }
}

// Four modifiers fit in a bundle and the fifth raises the error. It comes from the lookup and not
// from the start, which must succeed here: a stage's contents are parsed when the shader is first
// asked for.
TEST_F(GL1ShaderTest, AFifthTcModIsADropError) {
    WriteGameFile("scripts/t.shader",
                  "t\n{\n{\nmap img/a\ntcMod scale 1 1\ntcMod scale 1 1\ntcMod scale 1 1\ntcMod scale 1 1\n"
                  "tcMod scale 1 1\n}\n}\n");
    Start();
    thError_t e = TH_Catch([] { R_FindShader("t", LIGHTMAP_NONE, qtrue); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "ERROR: too many tcMod stages in shader 't'");
}

// ParseSort stores its result in the global shader being built, so no script is needed. Names
// match in any letter case, a number is taken as it stands, and an unknown word such as "x" gives
// 0.
TEST_F(GL1ShaderTest, ParseSortReadsNamesAndNumbers) {
    Start();
    const struct {
        const char *text;
        float sort;
    } rows[] = {{"portal", 1}, {"SeeThrough", 5}, {"underwater", 8}, {"nearest", 16}, {"12", 12}, {"x", 0}};
    for (const auto &row : rows) {
        // A value none of the rows expects, so that a sort left unwritten shows up, also for the
        // row that expects 0.
        shader.sort = 99;
        const char *text = row.text;
        ParseSort(&text);
        EXPECT_EQ(shader.sort, row.sort) << row.text;
    }
    shader.sort = 7;
    // The parameter must stand on the same line as the keyword. The line break comes first here,
    // so "portal" is not taken, the sort stays at 7 and a warning is printed.
    const char *empty = "\nportal";
    std::string out = TH_Printed([&] { ParseSort(&empty); });
    EXPECT_EQ(shader.sort, 7);
    EXPECT_NE(out.find("WARNING: missing sort parameter in shader"), std::string::npos) << out;
}

// The file system's listing order of the scripts folder.
static std::vector<std::string> ListedScripts(void) {
    int n = 0;
    char **list = FS_ListFiles("scripts", ".shader", &n);
    // The names are copied into strings before the list is freed.
    std::vector<std::string> names(list, list + n);
    FS_FreeFileList(list);
    return names;
}

// "twice" is defined in two files with sort 4 and 8, and the file listed later decides. "inone" is
// defined twice within one file with sort 5 and 6, and there the first definition counts.
TEST_F(GL1ShaderTest, TheLaterListedFileAndTheFirstDefinitionWin) {
    WriteGameFile("scripts/loose.shader", "twice\n{\nsort 4\n{\nmap img/a\n}\n}\n"
                                          "inone\n{\nsort 5\n{\nmap img/a\n}\n}\ninone\n{\nsort 6\n{\nmap img/a\n}\n}\n");
    ASSERT_TRUE(PK3_Write(std::string(base.path) + "/" BASEGAME "/scripts.pk3",
                          {{"scripts/packed.shader", "twice\n{\nsort 8\n{\nmap img/a\n}\n}\n"}}));
    // The pk3 was written after the file system started, so it is restarted to find the new
    // archive.
    FS_Restart(0);
    std::vector<std::string> listed = ListedScripts();
    auto at = [&](const char *name) { return std::find(listed.begin(), listed.end(), name) - listed.begin(); };
    ASSERT_EQ(listed.size(), 2u);
    Start();
    // The test does not assume whether packed or loose files are listed first. It asks for the
    // order and derives the expected sort from it.
    const float later = at("packed.shader") > at("loose.shader") ? 8.0f : 4.0f;
    EXPECT_EQ(Find("twice", LIGHTMAP_NONE)->sort, later);
    EXPECT_EQ(Find("inone", LIGHTMAP_NONE)->sort, 5.0f);
}

TEST_F(GL1ShaderTest, AFileWithAMissingBraceContributesNothing) {
    WriteGameFile("scripts/a.shader", "good\n{\n{\nmap img/a\n}\n}\nbroken\nsort 3\n}\n");
    WriteGameFile("scripts/b.shader", "other\n{\n{\nmap img/b\n}\n}\n");
    WriteGameFile("scripts/c.shader", "open\n{\n{\nmap img/c\n}\n");
    WriteGameFile("scripts/d.shader", "last\n{\n}\nend");
    std::string out = Start();
    // three warnings, each with its colour
    EXPECT_NE(out.find("WARNING: Ignoring shader file scripts/a.shader. Shader \"broken\" on line 7 missing "
                       "opening brace^3 (found \"sort\" on line 8)^3.\n"),
              std::string::npos)
        << out;
    // Two braces open and one closes. The warning names the line where the shader began, not the
    // end of the file.
    EXPECT_NE(out.find("WARNING: Ignoring shader file scripts/c.shader. Shader \"open\" on line 1 missing closing "
                       "brace.\n"),
              std::string::npos)
        << out;
    // a name that ends the text: no token found
    EXPECT_NE(out.find("Shader \"end\" on line 4 missing opening brace^3.\n"), std::string::npos) << out;
    EXPECT_FALSE(Find("good", LIGHTMAP_NONE)->explicitlyDefined);
    EXPECT_FALSE(Find("last", LIGHTMAP_NONE)->explicitlyDefined);
    EXPECT_TRUE(Find("other", LIGHTMAP_NONE)->explicitlyDefined);
}

// The listed name has 62 + 7 = 69 characters, so with "scripts/" before it the path has 77, over
// the limit of 63. That file is passed over with a warning, and the other file of the same pk3
// still loads.
TEST_F(GL1ShaderTest, ALongListedNameIsSkippedAndTheRestLoads) {
    std::string longName = std::string(62, 'n') + ".shader";  // "scripts/" + 69 characters
    ASSERT_TRUE(PK3_Write(std::string(base.path) + "/" BASEGAME "/long.pk3",
                          {{"scripts/" + longName, "inlong\n{\n{\nmap img/a\n}\n}\n"},
                           {"scripts/good.shader", "fine\n{\n{\nmap img/b\n}\n}\n"}}));
    FS_Restart(0);
    std::string out = Start();
    EXPECT_NE(out.find("WARNING: Ignoring shader file scripts/" + longName + ": the path is longer than 63 characters\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(Find("fine", LIGHTMAP_NONE)->explicitlyDefined);
    EXPECT_FALSE(Find("inlong", LIGHTMAP_NONE)->explicitlyDefined);
}

TEST_F(GL1ShaderTest, OnlyTheFirst4096ListedFilesAreRead) {
    std::vector<std::string> listing;
    for (int i = 0; i < 4097; i++) {
        listing.push_back("f" + std::to_string(i) + ".shader");
        WriteGameFile("scripts/" + listing.back(), "f" + std::to_string(i) + "\n{\n{\nmap img/a\n}\n}\n");
    }
    // The listing is given by hand in numeric order, which makes f4096 the 4097th entry and so the
    // one past the limit. The pointer refers to a local vector and is cleared as soon as the start
    // has used it.
    gs_listing = &listing;
    Start();
    gs_listing = nullptr;
    int defined = 0;
    // Each found flag adds 1. A name whose script was not read still returns a record, but one
    // that is not explicitly defined.
    for (int i = 0; i < 4097; i++) defined += Find(("f" + std::to_string(i)).c_str(), LIGHTMAP_NONE)->explicitlyDefined;
    EXPECT_EQ(defined, 4096);
    EXPECT_FALSE(Find("f4096", LIGHTMAP_NONE)->explicitlyDefined);
}

TEST_F(GL1ShaderTest, NoScriptsWarnsOnce) {
    std::string out = Start();
    EXPECT_NE(out.find("WARNING: no shader files found\n"), std::string::npos) << out;
    EXPECT_TRUE(Find("img/a", LIGHTMAP_NONE)->stages[0] != nullptr);  // images still make shaders
}

// The default shader takes slot 0 and the stencil shadow slot 1, ahead of anything a test
// registers. The flare shader is looked up by name at the start, so a script can define it; the
// projection shadow and the sun have no script here and stay defaults.
TEST_F(GL1ShaderTest, TheInternalShadersComeFirst) {
    WriteGameFile("scripts/flare.shader", "flareShader\n{\n{\nmap img/a\nblendfunc add\n}\n{\nmap img/b\n"
                                          "blendfunc add\n}\n}\n");
    Start();
    EXPECT_STREQ(tr.shaders[0]->name, "<default>");
    EXPECT_EQ(tr.defaultShader, tr.shaders[0]);
    EXPECT_STREQ(tr.shaders[1]->name, "<stencil shadow>");
    EXPECT_EQ(tr.shadowShader->sort, SS_STENCIL_SHADOW);
    EXPECT_EQ(tr.shaders[0]->needsNormals, 0);
    EXPECT_EQ(tr.shaders[1]->needsNormals, 0);
    ASSERT_FALSE(tr.flareShader->isDefault);
    EXPECT_EQ(tr.flareShader->needsNormals, 1);
    // The script asks only for additive blending. The library itself turns off the depth test and
    // the fog adjustment in both stages of the flare shader.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(tr.flareShader->stages[i]->fogAdjust, FOGADJUST_NONE);
        EXPECT_TRUE(tr.flareShader->stages[i]->stateBits & GLS_DEPTHTEST_DISABLE);
    }
    EXPECT_TRUE(tr.projectionShadowShader->isDefault);
    EXPECT_TRUE(tr.sunShader->isDefault);
}

TEST_F(GL1ShaderTest, LightmapIndexesAndDefaults) {
    Start();
    renderShader_t *a = Find("img/a", LIGHTMAP_NONE), *b = Find("img/a", LIGHTMAP_VERTEX);
    EXPECT_NE(a, b);  // one name, two records
    // The extension is dropped before the lookup, so this finds the same record.
    EXPECT_EQ(Find("img/a.tga", LIGHTMAP_NONE), a);
    EXPECT_EQ(b->lightmapIndex, LIGHTMAP_VERTEX);
    renderShader_t *none = Find("img/none", LIGHTMAP_NONE);
    EXPECT_TRUE(none->isDefault);
    EXPECT_EQ(Find("img/none", 1), none);  // a default answers every index
    EXPECT_EQ(Find("img/none", LIGHTMAP_2D), none);

    std::string out;
    // With 3 lightmaps the valid indexes are 0 to 2, so 5 falls back to vertex lighting without a
    // word. The -7 below is no known special index; it falls back too, but with a warning.
    EXPECT_EQ(Find("img/b", 5, &out)->lightmapIndex, LIGHTMAP_VERTEX);  // 3 lightmaps: silently
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(Find("img/c", -7, &out)->lightmapIndex, LIGHTMAP_VERTEX);
    EXPECT_NE(out.find("WARNING: shader 'img/c' has invalid lightmap index of -7\n"), std::string::npos) << out;
    EXPECT_EQ(R_FindShader("", 0, qtrue), tr.defaultShader);
}

// A name without a script gets its stages from its lightmap index alone. All rows use one image:
// since it exists, each index makes a record of its own instead of sharing one, as a default
// would.
TEST_F(GL1ShaderTest, ImplicitStagesByLightmapIndex) {
    Start();
    const struct {
        int lightmapIndex;
        int numStages, rgbGen, alphaGen;
        unsigned stateBits;
    } rows[] = {
        {LIGHTMAP_2D, 1, CGEN_VERTEX, AGEN_VERTEX, 0x10065},
        {LIGHTMAP_NONE, 1, CGEN_LIGHTING_DIFFUSE, AGEN_IDENTITY, GLS_DEPTHMASK_TRUE},
        {LIGHTMAP_VERTEX, 1, CGEN_EXACT_VERTEX, AGEN_SKIP, GLS_DEPTHMASK_TRUE},
        {LIGHTMAP_WHITE, 2, CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY, GLS_DEPTHMASK_TRUE},  // no GL_ADD pair
    };
    for (const auto &row : rows) {
        renderShader_t *sh = Find("img/d", row.lightmapIndex);
        SCOPED_TRACE(row.lightmapIndex);
        EXPECT_EQ(sh->numStages, row.numStages);
        EXPECT_EQ(sh->stages[0]->rgbGen, row.rgbGen);
        EXPECT_EQ(sh->stages[0]->alphaGen, row.alphaGen);
        EXPECT_EQ(sh->stages[0]->stateBits, row.stateBits);
    }
    // the exports: 2-D pictures mipmapped or not, and 3-D
    renderShader_t *sh = R_GetShaderByHandle(rx->RegisterShaderNoMip("img/e"));
    EXPECT_EQ(sh->stages[0]->stateBits, 0x10065u);
    EXPECT_EQ(sh->stages[0]->bundle[0].image[0]->flags, TEXFLAG_EDGE_CLAMP);
    sh = R_GetShaderByHandle(rx->RegisterShader3D("img/c"));
    EXPECT_EQ(sh->stages[0]->rgbGen, CGEN_LIGHTING_DIFFUSE);
    EXPECT_EQ(sh->stages[0]->stateBits, (unsigned)GLS_DEPTHMASK_TRUE);
}

// A lightmap and a texture stage become one stage with two bundles: the texture in bundle 0, the
// lightmap in bundle 1, multiplied together. That form is what the lightmapped fast iterator is
// chosen for.
TEST_F(GL1ShaderTest, LightmappedImagesMergeIntoOneStage) {
    Cvar_Set("r_ignoreFastPath", "0");
    Start();
    renderShader_t *sh = Find("img/a", 1);
    ASSERT_EQ(sh->numStages, 1);
    EXPECT_EQ(sh->multitextureEnv, GL_MODULATE);
    EXPECT_EQ(sh->stages[0]->stateBits, (unsigned)GLS_DEPTHMASK_TRUE);
    EXPECT_TRUE(sh->stages[0]->bundle[1].isLightmap);
    EXPECT_EQ(sh->stages[0]->bundle[1].image[0], lightmaps[1]);
    EXPECT_EQ(sh->stages[0]->bundle[0].tcGen, TCGEN_TEXTURE);
    EXPECT_EQ(sh->stageIterator, RB_StageIteratorLightmappedMultitexture);
    EXPECT_EQ(sh->lightmapIndex, 1);
    EXPECT_EQ(Find("img/b", LIGHTMAP_NONE)->stageIterator, RB_StageIteratorVertexLitTexture);

    // The iterator is chosen while a shader is finished, so the new value needs a new start;
    // without one Find would return the record made above.
    Cvar_Set("r_ignoreFastPath", "1");
    Start();
    EXPECT_EQ(Find("img/a", 1)->stageIterator, RB_StageIteratorGeneric);
}

// With r_vertexLight the lightmap is given up: the texture stage is the one kept, coloured by the
// vertex colours, and stage 1 is emptied. As no stage uses a lightmap any more, the shader's index
// becomes LIGHTMAP_NONE, with a warning, although 0 was asked for.
TEST_F(GL1ShaderTest, VertexLightReducesToOneStage) {
    Cvar_Set("r_vertexLight", "1");
    Cvar_Set("developer", "1");
    Start();
    std::string out;
    renderShader_t *sh = Find("img/a", 0, &out);
    ASSERT_EQ(sh->numStages, 1);
    EXPECT_EQ(sh->stages[1], nullptr);
    EXPECT_EQ(sh->stages[0]->rgbGen, CGEN_EXACT_VERTEX);
    EXPECT_EQ(sh->stages[0]->alphaGen, AGEN_SKIP);
    EXPECT_STREQ(sh->stages[0]->bundle[0].image[0]->name, "img/a");
    EXPECT_EQ(sh->lightmapIndex, LIGHTMAP_NONE);
    EXPECT_NE(out.find("WARNING: shader 'img/a' has lightmap but no lightmap stage!\n"), std::string::npos) << out;
    // Set back so that shaders built later keep their lightmap stages.
    Cvar_Set("r_vertexLight", "0");
}

TEST_F(GL1ShaderTest, RegistrationNamesAndHandles) {
    // 4 + 59 = 63 characters, the longest name accepted; the 64th below makes registration print a
    // message and return handle 0.
    std::string name63 = "img/" + std::string(59, 'x');
    std::string name64 = name63 + "y";
    WriteGameFile("scripts/n.shader", name63 + "\n{\n{\nmap img/a\n}\n}\n");
    Start();
    qhandle_t h = rx->RegisterShader(name63.c_str());
    EXPECT_GT(h, 0);
    EXPECT_STREQ(R_GetShaderByHandle(h)->name, name63.c_str());
    std::string out = TH_Printed([&] { EXPECT_EQ(rx->RegisterShader(name64.c_str()), 0); });
    EXPECT_NE(out.find("Shader name exceeds MAX_YPATH\n"), std::string::npos) << out;
    // The exports return 0 for a name that ends in a default record, so callers can tell that
    // nothing was found.
    EXPECT_EQ(rx->RegisterShaderNoMip("img/none"), 0);  // a default
    out = TH_Printed([] { EXPECT_EQ(R_GetShaderByHandle(99999), tr.defaultShader); });
    EXPECT_NE(out.find("R_GetShaderByHandle: out of range hShader '99999'\n"), std::string::npos) << out;
    // A lookup by name alone answers with the default shader when no such name is registered.
    EXPECT_EQ(R_FindShaderByName("IMG/X.jpg"), tr.defaultShader);
    EXPECT_EQ(R_FindShaderByName(name63.c_str()), R_GetShaderByHandle(h));
}

// "shaderlist" lines: name -> the columns before it.
static std::vector<std::pair<std::string, std::string>> ShaderList(const char *command) {
    std::string out = TH_Printed([command] { Cmd_ExecuteString(command); });
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The line is split at its first ": ". Rules and the total have none and are skipped.
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        lines.push_back({line.substr(colon + 2), line.substr(0, colon)});
    }
    return lines;
}

// Five internal shaders and the four found here make the total of 9. Without an argument the list
// goes by handle, in order of registration; with any argument, here "x", it goes by sort.
TEST_F(GL1ShaderTest, ShaderListByHandleAndBySort) {
    WriteGameFile("scripts/l.shader", "blended\n{\n{\nmap img/a\nblendfunc add\n}\n}\nsky\n{\nskyparms - 0 -\n}\n");
    // With the fast paths allowed, the iterator column can show "lmmt" and "vlt" instead of "gen".
    Cvar_Set("r_ignoreFastPath", "0");
    Start();
    Find("blended", LIGHTMAP_NONE);
    Find("img/a", 0);
    Find("img/b", LIGHTMAP_NONE);
    Find("sky", LIGHTMAP_NONE);
    std::string out = Command("shaderlist");
    // stages, lightmap, merge, script, iterator: name
    EXPECT_TRUE(TH_InOrder(out, {"-----------------------\n", "1 " "  " "      " "  " "gen " ": <default>\n",
                                 "1 " "  " "      " "  " "gen " ": <stencil shadow>\n",
                                 "0 " "  " "      " "  " "gen " ": projectionShadow (DEFAULTED)\n",
                                 "1 " "  " "      " "E " "gen " ": blended\n", "1 " "L " "MT(m) " "  " "lmmt" ": img/a\n",
                                 "1 " "  " "      " "  " "vlt " ": img/b\n", "0 " "  " "      " "E " "sky " ": sky\n",
                                 "9 total shaders\n", "------------------\n"}))
        << out;
    auto sorted = ShaderList("shaderlist x");
    ASSERT_EQ(sorted.size(), 9u);
    // Shaders of equal sort keep their order of registration: <default>, then img/a, then img/b.
    // The defaulted records have no stages and come after these opaque ones, though they were
    // registered before the images.
    const char *order[] = {"sky",       "<default>", "img/a", "img/b", "projectionShadow (DEFAULTED)",
                           "flareShader (DEFAULTED)", "sun (DEFAULTED)", "blended", "<stencil shadow>"};
    for (int i = 0; i < 9; i++) EXPECT_EQ(sorted[i].first, order[i]) << i;
    // Each record's sortedIndex must equal its place in the table, because the sort keys of draw
    // surfaces carry that index to find the shader.
    for (int i = 0; i < tr.numShaders; i++) EXPECT_EQ(tr.sortedShaders[i]->sortedIndex, i);
    Cvar_Set("r_ignoreFastPath", "1");
}

TEST_F(GL1ShaderTest, RemapsReachEveryVariant) {
    Start();
    renderShader_t *a0 = Find("img/a", 0), *a1 = Find("img/a", LIGHTMAP_NONE), *b = Find("img/b", LIGHTMAP_NONE);
    // The old name loses its extension and selects all records of that name, whatever their
    // lightmap index. The third argument is read as a number and stored as the time offset of the
    // new shader.
    R_RemapShader("img/a.tga", "img/b", "2.5");
    EXPECT_EQ(a0->remappedShader, b);
    EXPECT_EQ(a1->remappedShader, b);
    EXPECT_EQ(b->timeOffset, 2.5);
    // The target is the variant registered last, a1. It must not point to itself, so its remap is
    // cleared, while a0 now leads to it.
    R_RemapShader("img/a", "img/a", nullptr);  // to itself: the latest variant
    EXPECT_EQ(a1->remappedShader, nullptr);
    EXPECT_EQ(a0->remappedShader, a1);
    // an unregistered new name is registered with lightmap index 0
    R_RemapShader("img/a", "img/c", nullptr);
    EXPECT_STREQ(a0->remappedShader->name, "img/c");
    // A name that has only a default record counts as not found, on either side of the remap.
    std::string out = TH_Printed([] {
        R_RemapShader("img/none", "img/b", nullptr);
        R_RemapShader("img/a", "img/none2", nullptr);
    });
    EXPECT_NE(out.find("WARNING: R_RemapShader: shader img/none not found\n"), std::string::npos) << out;
    EXPECT_NE(out.find("WARNING: R_RemapShader: new shader img/none2 not found\n"), std::string::npos) << out;
}

TEST_F(GL1ShaderTest, TheRegistryHoldsAtMost16384Shaders) {
    std::string script;
    // A fog parameter with no stage is enough for a definition that is not a default, which keeps
    // this many shaders cheap.
    for (int i = 0; i < 16384; i++) script += "m" + std::to_string(i) + " { surfaceparm fog }\n";
    WriteGameFile("scripts/many.shader", script);
    Start();
    // The internal shaders already take up slots. With 5 of them, m0 to m16378 fill the table and
    // m16379 is the first that does not fit.
    const int internal = tr.numShaders;
    for (int i = 0; i < 16384 - internal; i++) ASSERT_FALSE(Find(("m" + std::to_string(i)).c_str(), -1)->isDefault);
    EXPECT_EQ(tr.numShaders, MAX_SHADERS);
    // Asked for twice: the shader that found no room is not registered, so the second lookup tries
    // again, warns again and gets the default shader again.
    for (int i = 0; i < 2; i++) {
        std::string out;
        EXPECT_EQ(Find(("m" + std::to_string(16384 - internal)).c_str(), -1, &out), tr.defaultShader);
        EXPECT_NE(out.find("WARNING: GeneratePermanentShader - MAX_SHADERS hit\n"), std::string::npos) << out;
    }
}

// A queued frame: draw surfaces, a colour mask, draw surfaces, a video frame.
TEST_F(GL1ShaderTest, RegistrationRekeysEveryQueuedView) {
    Start();
    renderShader_t *fog = tr.sortedShaders[1];  // the fog sorts come after the default's opaque
    ASSERT_EQ(fog->sort, SS_FOG);
    // Entity 5, fog 3 and a light bit fill the other fields of the key, so damage to them by the
    // re-keying would show.
    const unsigned rest = (5u << QSORT_ENTITYNUM_SHIFT) | (3u << QSORT_FOGNUM_SHIFT) | 1u;
    auto key = [rest](int sortedIndex) { return ((unsigned)sortedIndex << QSORT_SHADERNUM_SHIFT) | rest; };
    // The command keeps a pointer to the surfaces, so the new keys are read back from these
    // arrays.
    static drawSurf_t first[3], second[2];
    first[0].sort = key(0);
    first[1].sort = key(1);
    first[2].sort = key(4);
    second[0].sort = key(2);
    second[1].sort = key(0);

    backEndData->commands.used = 0;
    R_AddDrawSurfCmd(first, 3);
    // A command of another size between the two views: the walk has to step over it correctly to
    // reach the second one.
    colorMaskCommand_t *mask = (colorMaskCommand_t *)R_GetCommandBuffer(sizeof(*mask));
    ASSERT_NE(mask, nullptr);
    mask->commandId = RCMD_COLOR_MASK;
    R_AddDrawSurfCmd(second, 2);
    static byte capture[16], encode[16];
    RE_TakeVideoFrame(2, 2, capture, encode, qfalse);
    // The end of the queued commands. Whatever lies behind it is left over from earlier use and
    // must not be read as a command.
    const int used = backEndData->commands.used;
    // stale bytes behind the frame: another draw-surfaces record
    static drawSurf_t third[1];
    third[0].sort = key(3);
    static drawSurfsCommand_t stale;
    stale.commandId = RCMD_DRAW_SURFS;
    stale.drawSurfs = third;
    stale.numDrawSurfs = 1;
    // The bytes look like a valid view, so a walk that ran past the end would change the key in
    // third.
    memcpy(backEndData->commands.cmds + used, &stale, sizeof(stale));

    renderShader_t *opaque = Find("img/a", LIGHTMAP_VERTEX);
    // The new opaque shader goes after the default, which has the same sort, and before the fog
    // sort. It takes index 1, so keys 1, 2 and 4 become 2, 3 and 5, while 0 stays.
    EXPECT_EQ(opaque->sortedIndex, 1);
    EXPECT_EQ(fog->sortedIndex, 2);
    EXPECT_EQ(first[0].sort, key(0));
    EXPECT_EQ(first[1].sort, key(2));
    EXPECT_EQ(first[2].sort, key(5));
    EXPECT_EQ(second[0].sort, key(3));
    EXPECT_EQ(second[1].sort, key(0));
    EXPECT_EQ(third[0].sort, key(3));
    EXPECT_EQ(memcmp(backEndData->commands.cmds + used, &stale, sizeof(stale)), 0);
    EXPECT_EQ(backEndData->commands.used, used);
    // The frame made by hand is dropped, so nothing of it is left queued when the library is shut
    // down.
    backEndData->commands.used = 0;
}
