// The GLSL library's shaders over the recording GL, with scripts and images
// in a temporary install read through the file system: the parser, the
// stage parser and the lightall collapse from one table of snippets, the
// script store (file order, ".mtr" files, broken files, a pk3, the file
// limit), the registry and its exports, "shaderlist", the built-in
// shaders, the renumbering of queued draw surfaces, and hostile scripts.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "client/client_fixture.h"  // TH_InOrder
#include "renderergl2/shader_fixture.h"
#include "support/pk3_writer.h"

namespace {

// Drives the shader library from script text to registered shader. Tests write scripts and images
// into the install, call Start() to load them, look shaders up with Find() or the exported calls,
// and then check the resulting renderShader_t, the printed text or the raised error. Start() has
// to precede the lookups, and a script written later counts only after another Start(). Most bad
// text is met at one of two points: a file with broken braces is dropped while loading, while a
// stage error surfaces at the first lookup of that shader. The tests share the renderer's global
// state, so changed variables and the replaced file listing are put back in TearDown().
class GL2ShaderTest : public GL2TextureFilesTest {
   protected:
    std::map<std::string, std::string> restore;  // variables to put back

    void SetUp() override {
        GL2TextureFilesTest::SetUp();
        TX_Set("r_picmip", "0");
        // Scripts and lookups by image name both need these files; a name without a definition or
        // an image ends as a default shader.
        for (const std::string &image : GS2_Images()) Write(image, GS2_Tga());
    }
    void TearDown() override {
        // The tests point this at a vector local to the test body, which is gone by the time
        // TearDown() runs.
        gs2_listing = nullptr;
        for (auto &r : restore) TX_Set(r.first.c_str(), r.second.c_str());
        GL2TextureFilesTest::TearDown();
    }
    void Set(const char *name, const char *value) {
        // Only the first change of a variable records its value. With 0 at the start, setting 1
        // and then 2 still leaves 0 here to go back to.
        if (!restore.count(name)) restore[name] = Cvar_VariableString(name);
        TX_Set(name, value);
    }
    // The shaders started over the install (the scripts read now); what it printed.
    std::string Start(void) {
        GS2_GiveImports(&imp);
        return TH_Printed([] { GS2_StartShaders(); });
    }
    // The text is appended to *printed, not assigned, so a caller can search the output of Start()
    // and of the lookup as one string.
    static renderShader_t *Find(const char *name, int lightmapIndex, std::string *printed = nullptr) {
        renderShader_t *sh = nullptr;
        std::string out = TH_Printed([&] { sh = R_FindShader(name, lightmapIndex, qtrue); });
        if (printed) *printed += out;
        return sh;
    }
};

TEST_F(GL2ShaderTest, SnippetsRegisterAsTheirScriptsSay) {
    for (const shaderSnippet2_t &row : GS2_Snippets()) {
        SCOPED_TRACE(row.title);
        // Every row overwrites the same file and defines the same name, so the Start() below is
        // what separates one row's shader from the next.
        Write("scripts/t.shader", "t\n" + row.body);
        bool worldDeluxe = false;
        for (auto &s : row.settings) {
            // A name starting with '*' is no variable: it asks for deluxe mapping of the world,
            // which is set on tr after Start() and before the lookup that parses the script.
            if (s.first[0] == '*')
                worldDeluxe = true;
            else
                Set(s.first, s.second);
        }
        std::string printed = Start();
        tr.worldDeluxeMapping = worldDeluxe ? qtrue : qfalse;
        renderShader_t *sh = nullptr;
        thError_t e = TH_Catch([&] { sh = Find("t", row.lightmapIndex, &printed); });
        ASSERT_FALSE(e.raised) << e.text;
        ASSERT_NE(sh, nullptr);
        EXPECT_STREQ(sh->name, "t");
        // Null demands output without a warning, an empty string accepts whatever was printed, and
        // other text must occur in it.
        if (!row.printed) {
            EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
        } else if (row.printed[0]) {
            EXPECT_NE(printed.find(row.printed), std::string::npos) << printed;
        }
        row.check(*sh);
        // Keeps one row's settings out of the next. The map is not emptied, so it still holds the
        // values from before the test.
        for (auto &r : restore) TX_Set(r.first.c_str(), r.second.c_str());
    }
}

// Four tcMod lines fill a stage and the fifth raises the error. Start() runs outside TH_Catch
// because loading only checks the braces; the stage is parsed by the lookup.
TEST_F(GL2ShaderTest, AFifthTcModIsADropError) {
    Write("scripts/t.shader", "t\n{\n{\nmap img/a\ntcMod scale 1 1\ntcMod scale 1 1\ntcMod scale 1 1\ntcMod scale 1 1\n"
                              "tcMod rotate 5\n}\n}\n");
    Start();
    thError_t e = TH_Catch([] { R_FindShader("t", LIGHTMAP_NONE, qtrue); });
    ASSERT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "ERROR: too many tcMod stages in shader 't'");
}

TEST_F(GL2ShaderTest, ScriptFilesLaterInTheListAndMtrFilesWinAndBrokenFilesAreSkipped) {
    Write("scripts/a.shader", "same\n{\n{\nmap img/a\n}\n}\nonlyA\n{\n{\nmap img/a\n}\n}\n");
    Write("scripts/b.shader", "same\n{\n{\nmap img/b\n}\n}\n");
    Write("scripts/c.shader", "fromShader\n{\n{\nmap img/a\n}\n}\n");
    Write("scripts/c.mtr", "fromMtr\n{\n{\nmap img/c\n}\n}\n");
    Write("scripts/d.shader", "\nbroken [\n{\n}\nlater\n{\n}\n");
    // Two braces open and one closes, so the end of the file comes inside the definition.
    Write("scripts/e.shader", "open\n{\n{\nmap img/a\n}\n");
    ASSERT_TRUE(PK3_Write(std::string(base.path) + "/" BASEGAME "/pak0.pk3",
                          {{"scripts/p.shader", "inPak\n{\n{\nmap img/d\n}\n}\n"}}));
    // The pk3 was written after the file system had started; the restart makes it part of the
    // search path.
    FS_Restart(0);
    // the listing's order decides: b.shader comes after a.shader
    std::vector<std::string> listing = {"a.shader", "b.shader", "c.shader", "d.shader", "e.shader", "p.shader"};
    gs2_listing = &listing;
    Cmd_ExecuteString("set developer 1");
    const std::string out = Start();
    EXPECT_TRUE(TH_InOrder(out, {"WARNING: Ignoring shader file scripts/d.shader. Shader \"broken\" on line 2 missing opening brace",
                                 " (found \"[\" on line 2)", ".\n"}))
        << out;
    EXPECT_NE(out.find("WARNING: Ignoring shader file scripts/e.shader. Shader \"open\" on line 1 missing closing brace.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("...loading 'scripts/c.mtr'\n"), std::string::npos) << out;

    // "same" is defined in a.shader and b.shader, and the later file wins with img/b. "fromShader"
    // falls back to a default because c.mtr is read in place of c.shader, not in addition to it.
    struct {
        const char *name;
        const char *image;  // of stage 0, null for a default shader
    } cases[] = {{"same", "img/b"}, {"onlyA", "img/a"}, {"fromMtr", "img/c"}, {"fromShader", nullptr},
                 {"later", nullptr}, {"inPak", "img/d"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        renderShader_t *sh = Find(c.name, LIGHTMAP_NONE);
        EXPECT_EQ(sh->isDefault, c.image == nullptr);
        if (c.image) {
            EXPECT_TRUE(sh->fromScript);
            EXPECT_STREQ(GS2_ImageName(GS2_Stage(*sh, 0), 0), c.image);
        }
    }
}

TEST_F(GL2ShaderTest, TheListedFilesAreReadUpToTheLimitAndAnUnreadableOneIsADropError) {
    Write("scripts/a.shader", "one\n{\n{\nmap img/a\n}\n}\n");
    // 4,096 listings of a real file, then one of no file: the last is never read
    std::vector<std::string> listing(MAX_SHADER_FILES, "a.shader");
    listing.push_back("ghost.shader");
    // The pointer stays on this vector, so the later changes to listing reach the next Start()
    // without setting it again.
    gs2_listing = &listing;
    std::string out;
    thError_t e = TH_Catch([&] { out = Start(); });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_FALSE(Find("one", LIGHTMAP_NONE)->isDefault);

    // Two entries are well within the limit, so the missing file is now reached. This also shows
    // that the first start would have failed had it read entry 4,097.
    listing = {"a.shader", "ghost.shader"};
    e = TH_Catch([&] { Start(); });
    ASSERT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "Couldn't load scripts/ghost.shader");

    // nothing of the files read before stays loaded: the next start resets the hunk
    listing.clear();
    e = TH_Catch([&] { out = Start(); });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_NE(out.find("WARNING: no shader files found\n"), std::string::npos) << out;
    EXPECT_EQ(FindShaderInShaderText("one"), nullptr);
}

// No script is written here, so the shaders come from images alone and their stages depend only on
// the lightmap index.
TEST_F(GL2ShaderTest, RegistryLookupsAndExports) {
    Start();
    // a lightmap index past the world's lightmaps: vertex lighting, the name without extension
    renderShader_t *sh = Find("img/a.tga", 5);
    EXPECT_STREQ(sh->name, "img/a");
    EXPECT_EQ(sh->lightmapIndex, LIGHTMAP_VERTEX);
    EXPECT_EQ(GS2_Stage(*sh, 0).rgbGen, CGEN_EXACT_VERTEX);
    // Index 7 is past the world's lightmaps as well, so it turns into the same vertex-lit index
    // and finds the shader made for 5.
    EXPECT_EQ(Find("img/a", 7), sh);
    std::string out;
    EXPECT_EQ(Find("img/a", -5, &out), sh);
    EXPECT_NE(out.find("WARNING: shader 'img/a' has invalid lightmap index of -5\n"), std::string::npos) << out;

    // the stages of an image by lightmap index
    renderShader_t *white = Find("img/b", LIGHTMAP_WHITE), *lit = Find("img/b", 2), *ui = Find("img/b", LIGHTMAP_2D);
    EXPECT_EQ(white->passCount, 2);  // no lightmap to merge: two lightall passes
    EXPECT_EQ(GS2_Stage(*white, 0).bundles[0].images[0], tr.whiteImage);
    // With a real lightmap the two passes merge into one, which carries lightmap 2 in its own
    // bundle.
    EXPECT_EQ(lit->passCount, 1);
    EXPECT_EQ(GS2_Stage(*lit, 0).bundles[TB_LIGHTMAP].images[0], gs2_lightmaps[2]);
    EXPECT_EQ(GS2_Stage(*ui, 0).stateBits,
              (uint32_t)(STATE_DEPTHTEST_OFF | STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA));
    EXPECT_EQ(GS2_Stage(*ui, 0).alphaGen, AGEN_VERTEX);
    EXPECT_EQ(ui->sort, SS_BLEND);

    // neither definition nor image: one default for every later index
    Cmd_ExecuteString("set developer 1");
    out.clear();
    renderShader_t *none = Find("img/none", LIGHTMAP_NONE, &out);
    EXPECT_TRUE(none->isDefault);
    EXPECT_NE(out.find("Couldn't find image file for shader img/none\n"), std::string::npos) << out;
    EXPECT_EQ(Find("img/none", 1), none);
    EXPECT_EQ(Find("img/none", LIGHTMAP_2D), none);
    // Handle 0 is the answer for a default shader, so callers can tell that nothing was found.
    EXPECT_EQ(RE_RegisterShader("img/none"), 0);
    EXPECT_EQ(Find("", 0), tr.defaultShader);

    // the exports
    const std::string long64(64, 'x');
    // Sixty-four characters are already too many; the name is refused with handle 0 before
    // anything is registered.
    out = TH_Printed([&] { EXPECT_EQ(RE_RegisterShader3D(long64.c_str()), 0); });
    EXPECT_NE(out.find("Shader name exceeds MAX_YPATH\n"), std::string::npos) << out;
    const qhandle_t h = RE_RegisterShader3D("img/c");
    ASSERT_GT(h, 0);
    EXPECT_EQ(R_GetShaderByHandle(h)->lightmapIndex, LIGHTMAP_NONE);
    EXPECT_EQ(R_GetShaderByHandle(h)->stages[0]->bundles[0].images[0]->flags, TEXFLAG_EDGE_CLAMP);  // not mipmapped
    EXPECT_EQ(R_FindShaderByName("img/c.jpg"), R_GetShaderByHandle(h));
    // The two values lie just outside the valid handles 0 to numShaders - 1.
    for (qhandle_t bad : {-1, tr.numShaders}) {
        out = TH_Printed([&] { EXPECT_EQ(R_GetShaderByHandle(bad), tr.defaultShader); });
        EXPECT_NE(out.find(va("R_GetShaderByHandle: out of range hShader '%d'\n", bad)), std::string::npos) << out;
    }

    // remapping
    out = TH_Printed([] { R_RemapShader("img/nothing", "img/c", nullptr); });
    EXPECT_NE(out.find("WARNING: R_RemapShader: shader img/nothing not found\n"), std::string::npos) << out;
    out = TH_Printed([] { R_RemapShader("img/c", "img/unknown", nullptr); });
    EXPECT_NE(out.find("WARNING: R_RemapShader: new shader img/unknown not found\n"), std::string::npos) << out;
    // The time offset is stored on the replacement, img/d, and not on the shader being remapped.
    R_RemapShader("img/c", "img/d", "1.5");
    EXPECT_EQ(R_GetShaderByHandle(h)->remappedShader, R_FindShaderByName("img/d"));
    EXPECT_EQ(R_FindShaderByName("img/d")->timeOffset, 1.5);

    // from an image in memory, once per name and index
    const qhandle_t fromImage = RE_RegisterShaderFromImage("mem/pic", 9, tr.whiteImage);
    EXPECT_EQ(R_GetShaderByHandle(fromImage)->lightmapIndex, LIGHTMAP_WHITE);
    EXPECT_EQ(RE_RegisterShaderFromImage("mem/pic", LIGHTMAP_WHITE, tr.dlightImage), fromImage);
}

TEST_F(GL2ShaderTest, ShaderListInRegistrationAndSortOrder) {
    // sky1 has no stages and lists 0 passes; lit has two stages that merge into one pass with a
    // lightmap, hence "1 L".
    Write("scripts/t.shader", "sky1\n{\nskyParms - 0 -\n}\nlit\n{\n{\nmap $lightmap\n}\n{\nmap img/a\nblendFunc filter\n}\n}\n"
                              "glass\n{\n{\nmap img/b\nblendFunc blend\n}\n}\n");
    Start();
    Find("glass", LIGHTMAP_NONE);
    Find("lit", 0);
    Find("sky1", LIGHTMAP_NONE);
    Find("img/none", LIGHTMAP_NONE);
    std::string out = TH_Run("shaderlist");
    EXPECT_TRUE(TH_InOrder(out, {"-----------------------\n", "1     gen : <default>\n", "1     gen : <stencil shadow>\n",
                                 "1   E gen : glass\n", "1 L E gen : lit\n", "0   E sky : sky1\n",
                                 "0     gen : img/none (DEFAULTED)\n", "total shaders\n", "------------------\n"}))
        << out;
    out = TH_Run("shaderlist sorted");
    EXPECT_TRUE(TH_InOrder(out, {"sky1", "<default>", "lit", "glass", "<stencil shadow>"})) << out;
    // A shader's sortedIndex must equal its place in the array, because the keys of queued draw
    // surfaces hold that number.
    for (int i = 0; i < tr.numShaders; i++) {
        EXPECT_EQ(tr.sortedShaders[i]->sortedIndex, i);
        if (i) {
            EXPECT_LE(tr.sortedShaders[i - 1]->sort, tr.sortedShaders[i]->sort);
        }
    }
}

TEST_F(GL2ShaderTest, BuiltInShaders) {
    Start();  // no flare shader: the sun flare takes the dynamic-light image
    EXPECT_STREQ(tr.defaultShader->name, "<default>");
    EXPECT_FALSE(tr.defaultShader->isDefault);
    EXPECT_EQ(tr.defaultShader->index, 0);
    EXPECT_EQ(GS2_Stage(*tr.defaultShader, 0).bundles[0].images[0], tr.defaultImage);
    EXPECT_STREQ(tr.shadowShader->name, "<stencil shadow>");
    EXPECT_EQ(tr.shadowShader->sort, SS_STENCIL_SHADOW);
    EXPECT_EQ(GS2_Stage(*tr.shadowShader, 0).bundles[0].images[0], tr.defaultImage);
    EXPECT_TRUE(tr.flareShader->isDefault);
    EXPECT_FALSE(tr.sunFlareShader->isDefault);
    EXPECT_STREQ(tr.sunFlareShader->name, "gfx/2d/sunflare");
    EXPECT_EQ(GS2_Stage(*tr.sunFlareShader, 0).bundles[0].images[0], tr.dlightImage);
    // The lookup by name must return the built-in shader, although no image file of that name was
    // written.
    EXPECT_EQ(R_FindShader("gfx/2d/sunflare", LIGHTMAP_NONE, qtrue), tr.sunFlareShader);

    Write("scripts/flare.shader", "flareShader\n{\n{\nmap img/e\nblendFunc add\n}\n{\nmap img/a\nblendFunc add\n}\n}\n");
    Start();
    ASSERT_FALSE(tr.flareShader->isDefault);
    ASSERT_EQ(tr.flareShader->passCount, 2);
    // The script asks for neither property: both additive stages get their fog adjustment removed
    // and their depth test switched off when the flare shader is set up.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(tr.flareShader->stages[i]->fogAdjust, FOGADJUST_NONE);
        EXPECT_TRUE(tr.flareShader->stages[i]->stateBits & STATE_DEPTHTEST_OFF);
    }
    // The sun flare now takes the image of the flare shader's first stage instead of the
    // dynamic-light image.
    EXPECT_STREQ(GS2_ImageName(GS2_Stage(*tr.sunFlareShader, 0), 0), "img/e");
}

// Two draw-surface records around a colour-mask and a post-process record,
// a stale record after the bytes in use: a shader sorted before the queued
// ones moves every queued surface at or after its place by one.
TEST_F(GL2ShaderTest, AShaderRegisteredMidFrameRenumbersEveryQueuedDrawSurface) {
    // Sort 2.5 places "early" behind the sky and ahead of the opaque image shaders, so some queued
    // surfaces must move and one must not.
    Write("scripts/t.shader", "early\n{\nsort 2.5\n{\nmap img/a\n}\n}\nsky1\n{\nskyParms - 0 -\n}\n");
    Start();
    renderShader_t *sky = Find("sky1", LIGHTMAP_NONE), *a = Find("img/a", LIGHTMAP_NONE), *b = Find("img/b", LIGHTMAP_NONE);
    const int skyIndex = sky->sortedIndex, aIndex = a->sortedIndex, bIndex = b->sortedIndex;
    // Packs a sort key: dynamic light in the lowest bits, fog from bit 2, entity from bit 7, the
    // shader's sorted index on top. Entity 1023, fog 31 and light 1 give 130944 + 124 + 1 = 131069
    // below the shader, and renumbering must leave that part alone.
    auto key = [](int shader, int entity, int fog, int dlight) {
        return (unsigned)(shader << QSORT_SHADERNUM_SHIFT) | (unsigned)(entity << 7) | (unsigned)(fog << 2) | (unsigned)dlight;
    };
    drawSurf_t first[2] = {{key(aIndex, 5, 3, 1), 0, nullptr}, {key(skyIndex, 9, 1, 0), 0, nullptr}};
    drawSurf_t second[1] = {{key(bIndex, 1023, 31, 1), 0, nullptr}};
    drawSurf_t stale[1] = {{key(aIndex, 1, 1, 1), 0, nullptr}};

    // Empties the buffer so that the walk over the commands meets only the records added below.
    backEndData->commands.used = 0;
    R_AddDrawSurfCmd(first, 2);
    // These two records hold no draw surfaces, but the walk has to step over each by its own size
    // to reach the second list.
    colorMaskCommand_t *mask = (colorMaskCommand_t *)R_GetCommandBuffer(sizeof(*mask));
    mask->commandId = RCMD_COLOR_MASK;
    postProcessCommand_t *post = (postProcessCommand_t *)R_GetCommandBuffer(sizeof(*post));
    post->commandId = RCMD_POSTPROCESS;
    R_AddDrawSurfCmd(second, 1);
    // a record of an earlier frame behind the bytes in use
    drawSurfsCommand_t old{};
    old.commandId = RCMD_DRAW_SURFS;
    old.drawSurfs = stale;
    old.numDrawSurfs = 1;
    // The copy does not advance "used". A walk that ran past the end would find this record and
    // raise its key to aIndex + 1.
    memcpy(backEndData->commands.cmds + backEndData->commands.used, &old, sizeof(old));

    renderShader_t *early = Find("early", LIGHTMAP_NONE);
    ASSERT_EQ(early->sort, 2.5f);
    // Guards the checks below: had the new shader been sorted after img/a, no key would need to
    // change.
    ASSERT_LE(early->sortedIndex, aIndex);
    EXPECT_EQ(first[0].sort, key(aIndex + 1, 5, 3, 1));
    EXPECT_EQ(early->sortedIndex, skyIndex + 1);
    EXPECT_EQ(first[1].sort, key(skyIndex, 9, 1, 0));  // before the new place
    EXPECT_EQ(second[0].sort, key(bIndex + 1, 1023, 31, 1));
    EXPECT_EQ(stale[0].sort, key(aIndex, 1, 1, 1));
    EXPECT_EQ(tr.sortedShaders[aIndex + 1], a);
    EXPECT_EQ(a->sortedIndex, aIndex + 1);
}

// The filler names contain the current shader count, so each one is new and the loop reaches the
// limit. After that, img/a needs a slot that does not exist, and the lookup answers with the
// default shader and leaves the count as it is.
TEST_F(GL2ShaderTest, TheShaderPastTheLimitIsNotRegistered) {
    Start();
    std::string out;
    while (tr.numShaders < MAX_SHADERS) RE_RegisterShaderFromImage(va("mem/%d", tr.numShaders), LIGHTMAP_NONE, tr.whiteImage);
    ASSERT_EQ(tr.numShaders, MAX_SHADERS);
    renderShader_t *sh = Find("img/a", LIGHTMAP_NONE, &out);
    EXPECT_EQ(sh, tr.defaultShader);
    EXPECT_EQ(tr.numShaders, MAX_SHADERS);
    EXPECT_NE(out.find("WARNING: GeneratePermanentShader - MAX_SHADERS hit\n"), std::string::npos) << out;
    EXPECT_EQ(RE_RegisterShader("img/a"), 0);
}

// Mutated scripts of the snippet table through the store and the registry:
// only the drop errors of the parser may come out.
TEST_F(GL2ShaderTest, MutatedScriptsLoadAndRegister) {
    // The fixed seed makes a failing round come out the same on the next run.
    std::mt19937 rng(72);
    const std::vector<shaderSnippet2_t> rows = GS2_Snippets();
    const char *tokens[] = {"{", "}", "(", ")", "\"", "//", "/*", "*/", "\n", " ", "map", "$lightmap", "stage",
                            "tcMod", "animMap", "deformVertexes", "skyParms", "fogParms", "blendFunc", "-"};
    for (int round = 0; round < 120; round++) {
        std::string text = "t\n" + rows[rng() % rows.size()].body + "u\n" + rows[rng() % rows.size()].body;
        // Runs one to eight mutations: a draw of 0 gives one, a draw of 7 gives eight.
        for (int m = rng() % 8; m >= 0; m--) {
            // Erasing can empty the text, and a remainder by zero must not happen. Otherwise the
            // position is below the size, as erase() needs; a count reaching past the end is cut
            // short by the string itself.
            const size_t at = text.empty() ? 0 : rng() % text.size();
            switch (rng() % 3) {
            case 0: text.erase(at, rng() % 8); break;
            case 1: text.insert(at, tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))]); break;
            default: text.insert(at, 1, (char)(rng() % 256)); break;
            }
        }
        Write("scripts/t.shader", text);
        // The .mtr file takes the place of the .shader file, so odd rounds load a text cut off in
        // the middle.
        Write("scripts/t.mtr", round % 2 ? text.substr(0, text.size() / 2) : text);
        thError_t e = TH_Catch([&] { Start(); });
        // However broken the text, loading must not raise an error; only the lookups below may.
        ASSERT_FALSE(e.raised) << e.text;
        // "map" and "{" are looked up too, since shifted braces can leave such tokens where a
        // shader name is expected. The indexes cover negative special values as well as lightmap
        // numbers.
        for (const char *name : {"t", "u", "map", "{"})
            for (int lightmapIndex = -4; lightmapIndex <= 2; lightmapIndex++) {
                e = TH_Catch([&] { Find(name, lightmapIndex); });
                if (e.raised) {
                    EXPECT_EQ(e.level, ERRLVL_DROP);
                    EXPECT_STREQ(e.text, "ERROR: too many tcMod stages in shader 't'") << text;
                }
            }
        // Lists the registry after each round, so the listing also has to cope with shaders made
        // from damaged scripts.
        TH_Run("shaderlist x");
    }
}

}  // namespace
