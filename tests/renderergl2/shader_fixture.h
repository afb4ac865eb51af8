// shader_fixture.h -- the GLSL library's shader code in process (its static
// library) on the recording GL, over the client's import table and a
// temporary install: scripts go in as files ("scripts/*.shader" and
// ".mtr", loose or in a pk3), images as TGA files beside them; the images,
// the frame data and the shaders are started, registered records come out
// and are read field by field. The snippet table (GS2_Snippets) is shared
// with the fuzz target, which takes its scripts as seeds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "renderergl2/texture_fixture.h"
#include "support/harness.h"
#include "support/image_writer.h"

// What the cinematic slot answers to "videoMap".
inline int gs2_cinematicHandle = -1;
// The arguments are ignored and the answer is whatever gs2_cinematicHandle holds. With its
// starting value of -1 the "a video map" snippet gets its load warning.
inline int GS2_PlayCinematic(const char *, int, int, int, int, int) { return gs2_cinematicHandle; }

// When set, the scripts folder's listing in place of the file system's.
inline std::vector<std::string> *gs2_listing = nullptr;
// Both hooks work as a pair through gs2_listing, which is dereferenced here unchecked. It must
// stay set for as long as the hook is in the import table.
inline char **GS2_ListFiles(const char *, const char *, int *count) {
    // One slot more than the names, for the null that ends the list.
    char **list = new char *[gs2_listing->size() + 1];
    // Each name is a malloc copy from strdup while the array comes from new[], so GS2_FreeList has
    // to release the two in different ways.
    for (size_t i = 0; i < gs2_listing->size(); i++) list[i] = strdup((*gs2_listing)[i].c_str());
    // The terminator is what GS2_FreeList stops at. It is not part of the count handed back.
    list[gs2_listing->size()] = nullptr;
    *count = (int)gs2_listing->size();
    return list;
}
// Takes a list made by GS2_ListFiles and no other kind. It walks to the closing null, so an empty
// listing frees just the array, but a null list is not allowed.
inline void GS2_FreeList(char **list) {
    for (char **p = list; *p; p++) free(*p);
    delete[] list;
}

// A 4 x 4 opaque TGA.
inline std::string GS2_Tga(unsigned seed = 1) {
    iwImage_t image = IW_Pattern(4, 4, seed);
    // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4. Without this
    // the pattern's own alpha would stay in the file.
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    return IW_Tga(image, 2, 32);
}
// The images the snippets name: plain ones, a picture with a normal map
// ("_n"), one with a normal and height map ("_nh") and a specular map
// ("_s"), and the sky box "env/sky".
inline std::vector<std::string> GS2_Images(void) {
    // Scripts name these without the extension. The snippets also count on what is absent:
    // "img/none" must not exist, "img/n" must have no "_nh" or "_s" companion, and "img/p" must
    // keep both of its own.
    std::vector<std::string> images = {"img/a.tga", "img/b.tga", "img/c.tga", "img/d.tga", "img/e.tga",
                                       "img/n.tga", "img/n_n.tga", "img/p.tga", "img/p_nh.tga", "img/p_s.tga"};
    // The order is that of the sky's outerBox slots as the sky snippet reads them: slot 0 is "rt"
    // and slot 5 is "dn".
    for (const char *side : {"rt", "bk", "lf", "ft", "up", "dn"}) images.push_back(std::string("env/sky_") + side + ".tga");
    return images;
}

// Filled by GS2_StartShaders, after which tr.lightmapImages points at this very array. Snippets
// compare a stage's image with these pointers, so a test must not replace them between
// registration and check.
inline renderImage_t *gs2_lightmaps[3];
// Parallel to gs2_lightmaps: a shader registered with lightmap index 2 is expected to take deluxe
// map 2.
inline renderImage_t *gs2_deluxemaps[3];

// The import table given (with the cinematic and listing hooks) and the
// library's variables registered.
inline void GS2_GiveImports(renderImport_t *imp) {
    // The client's table is filled in first because it would overwrite the hooks set below.
    CL_FillRefImport(imp);
    imp->CIN_PlayCinematic = GS2_PlayCinematic;
    // Without a listing the client's own file functions stay in place. The two hooks go in
    // together, since the lists of one can be freed just by the other.
    if (gs2_listing) {
        imp->FS_ListFiles = GS2_ListFiles;
        imp->FS_FreeFileList = GS2_FreeList;
    }
    // The table is complete, hooks included, before it is handed to the library. The export table
    // that comes back is not needed here.
    GetRefAPI(REF_API_VERSION, imp);
}

// Images, frame data, three lightmaps (and deluxe maps) of a world and the
// shaders started, as the library's start does them, on the recording GL.
inline void GS2_StartShaders(void) {
    // Each start begins from nothing: the hunk is emptied and tr is zeroed along with it, so no
    // record from an earlier start is still pointed to. Pointers a test kept from before this call
    // are dead.
    Hunk_Clear();
    tr = trGlobals_t{};
    // These are filled in by hand, ahead of the image and frame starts, as no window or driver
    // supplies them here.
    glConfig.windowWidth = 640;
    glConfig.windowHeight = 480;
    glConfig.textureSizeLimit = 2048;
    R_InitImages();
    R_InitFrameData();
    for (int i = 0; i < 3; i++) {
        // No pixels are given (null), as the snippets compare image pointers and never look at the
        // contents. The number in the name keeps the three images distinct.
        gs2_lightmaps[i] = R_CreateImage(va("*lightmap%d", i), nullptr, 4, 4, IMAGETYPE_COLOR, 0, GL_RGBA8);
        gs2_deluxemaps[i] = R_CreateImage(va("*deluxe%d", i), nullptr, 4, 4, IMAGETYPE_DELUXE, 0, GL_RGBA8);
    }
    tr.lightmapImages = gs2_lightmaps;
    tr.deluxeImages = gs2_deluxemaps;
    // Lightmap indices 0 to 2 are therefore real ones. LIGHTMAP_NONE is negative and stands for no
    // lightmap.
    tr.numLightmaps = 3;
    tr.registered = qtrue;
    // The shaders come last, when the built-in images, the frame data and the lightmap arrays are
    // all in place.
    R_InitShaders();
}

// One script snippet: the body of shader "t" (the text after its name), the
// settings it needs (pairs; "*worldDeluxe" is the loaded world's deluxe
// maps rather than a variable), a text the registration prints ("" for none in
// particular, null for no warning at all), and what the record of
// R_FindShader("t", lightmapIndex) holds.
struct shaderSnippet2_t {
    const char *title;
    // Starts at the opening brace, so a test has to put the name "t" in front of it. Some bodies
    // are cut short on purpose and have no closing brace.
    std::string body;
    // These have to be applied before the shader is registered, as they change how it is parsed
    // and collapsed. A name that starts with "*" must not be set as a variable.
    std::vector<std::pair<const char *, const char *>> settings;
    // Handed to R_FindShader. Values 0 to 2 pick from gs2_lightmaps, and LIGHTMAP_NONE gives
    // "$lightmap" the white image.
    int lightmapIndex;
    const char *printed;
    // Runs gtest expectations on the record. Some checks read tr or shaderBuild instead, so it has
    // to run right after the registration, before another shader is parsed.
    std::function<void(const renderShader_t &)> check;
};

// A missing stage yields a shared, zeroed one, so that a check on a shader with too few stages
// fails an expectation instead of dereferencing null. The index itself is not checked against the
// size of the array.
inline const shaderStage_t &GS2_Stage(const renderShader_t &sh, int i) {
    static const shaderStage_t none{};
    return sh.stages[i] ? *sh.stages[i] : none;
}
// An empty slot gives "" rather than null, which also covers the zeroed stage from GS2_Stage. A
// failed comparison then prints a readable difference.
inline const char *GS2_ImageName(const shaderStage_t &st, int bundle) {
    return st.bundles[bundle].images[0] ? st.bundles[bundle].images[0]->name : "";
}

// The table is built afresh on each call. Scripts refer to the files of GS2_Images, and checks to
// the arrays filled by GS2_StartShaders, so both must be in place before a snippet is registered.
// The warnings quote the shader's name, so every snippet has to be registered as "t".
inline std::vector<shaderSnippet2_t> GS2_Snippets(void) {
    using S = const renderShader_t &;
    // One plain opaque stage, the filler for snippets that test something outside the stages.
    const std::string map = "{\nmap img/a\n}\n";
    // The classic lightmapped pair. The same text is used with and without a deform, and with
    // deluxe mapping, to show when the two stages merge.
    const std::string lightmapThenFilter = "{\nmap $lightmap\n}\n{\nmap img/b\nblendFunc filter\n}\n";
    std::string tenNames, nineStages;
    // The names cycle through a to e, so frame 7 is "abcde"[7 % 5], which is "img/c". The check on
    // the eighth frame relies on this.
    for (int i = 0; i < 10; i++) tenNames += std::string(" img/") + "abcde"[i % 5];
    // One stage more than the eight a shader may have.
    for (int i = 0; i < 9; i++) nineStages += map;
    std::string longName(1100, 'n');
    return {
        // shader bodies
        {"only surfaceParm fog", "{\nsurfaceParm fog\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             // A shader without stages still counts as a real one when it is fog. The "only cull
             // none" case that follows has no stages either and becomes a default shader.
             EXPECT_FALSE(s.isDefault);
             EXPECT_TRUE(s.fromScript);
             EXPECT_EQ(s.passCount, 0);
             EXPECT_EQ(s.contentFlags, 0x40u);
             EXPECT_EQ(s.sort, SS_FOG);
             EXPECT_EQ(s.fogPass, FOGPASS_LEQUAL);
         }},
        {"only cull none", "{\ncull none\n}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             // The body parses without a warning, but with neither stages nor fog the result is
             // the default shader. The cull mode that was read stays in the record all the same.
             EXPECT_TRUE(s.isDefault);
             EXPECT_FALSE(s.fromScript);
             EXPECT_EQ(s.cullType, FACE_CULL_NONE);
         }},
        {"sky with an outer box", "{\nskyParms env/sky 0 -\n}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             EXPECT_TRUE(s.isSky);
             // The script gives a cloud height of 0, which is replaced by 512.
             EXPECT_EQ(s.sky.cloudHeight, 512.0f);
             ASSERT_NE(s.sky.outerBox[0], nullptr);
             EXPECT_STREQ(s.sky.outerBox[0]->name, "env/sky_rt.tga");
             EXPECT_STREQ(s.sky.outerBox[5]->name, "env/sky_dn.tga");
             EXPECT_EQ(s.sky.outerBox[5]->flags, TEXFLAG_MIPMAP | TEXFLAG_PICMIP | TEXFLAG_EDGE_CLAMP);
             // A "-" in place of a name means no box, so the slots stay null.
             EXPECT_EQ(s.sky.innerBox[0], nullptr);
             EXPECT_EQ(s.sort, SS_SKY);
             EXPECT_EQ(s.stageIterator, RB_StageIteratorSky);
         }},
        {"sky without its inner box", "{\nskyParms - 512\n" + map + "}\n", {}, LIGHTMAP_NONE,
         "WARNING: 'skyParms' missing parameter in shader 't'\n",
         [](S s) {
             // The line ends before its third parameter, so the shader never becomes a sky. The
             // cloud height had been read by then and stays, which is why 512 is expected below.
             EXPECT_FALSE(s.isSky);
             EXPECT_EQ(s.sky.cloudHeight, 512.0f);
             EXPECT_EQ(s.stageIterator, RB_StageIteratorGeneric);
         }},
        {"wave deform of div 0", "{\ndeformVertexes wave 0 sin 1 2 3 4\n" + map + "}\n", {}, LIGHTMAP_NONE,
         "WARNING: illegal div value of 0 in deformVertexes command for shader 't'\n",
         [](S s) {
             // The warning does not drop the deform: it is still counted, and a div of 0 is
             // replaced by a spread of 100.
             EXPECT_EQ(s.deformCount, 1);
             EXPECT_EQ(s.deforms[0].kind, DEFORM_WAVE);
             EXPECT_EQ(s.deforms[0].spread, 100.0f);
             EXPECT_EQ(s.deforms[0].wave.func, GF_SIN);
             // The numbers 1 2 3 4 fill the wave in order, so the first is the base and the last
             // the frequency.
             EXPECT_EQ(s.deforms[0].wave.base, 1.0f);
             EXPECT_EQ(s.deforms[0].wave.frequency, 4.0f);
         }},
        {"text deforms", "{\ndeformVertexes text9\ndeformVertexes text3\n" + map + "}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             // A digit out of range falls back to text 0 without a warning, while text3 keeps its
             // own kind.
             EXPECT_EQ(s.deforms[0].kind, DEFORM_TEXT0);
             EXPECT_EQ(s.deforms[1].kind, DEFORM_TEXT3);
             EXPECT_EQ(s.vertexAttribs & ATTR_NORMAL, (uint32_t)ATTR_NORMAL);
         }},
        {"fourth deform", "{\ndeformVertexes autosprite\ndeformVertexes autosprite2\ndeformVertexes projectionShadow\n"
                          "deformVertexes autosprite\n" + map + "}\n", {}, LIGHTMAP_NONE,
         "WARNING: MAX_SHADER_DEFORMS in 't'\n",
         [](S s) {
             // The fourth deform is refused with a warning and the first three are kept in order,
             // so slot 2 still holds the projection shadow.
             EXPECT_EQ(s.deformCount, 3);
             EXPECT_EQ(s.deforms[0].kind, DEFORM_AUTOSPRITE);
             EXPECT_EQ(s.deforms[2].kind, DEFORM_PROJECTION_SHADOW);
             EXPECT_EQ(s.vertexAttribs & ATTR_COLOR, (uint32_t)ATTR_COLOR);  // the autosprite's colours
         }},
        {"sun with two shadow scales", "{\ny3gl2_sun 0 0 2 10 90 0 0.5 0.75\n" + map + "}\n", {{"r_sunShadows", "1"}},
         LIGHTMAP_NONE, nullptr,
         [](S) {
             EXPECT_TRUE(tr.sunShadowsEnabled);
             // With two trailing numbers the second, 0.75, becomes the shadow scale. The next
             // snippet gives one number, and that one is used.
             EXPECT_EQ(tr.sunShadowScale, 0.75f);
             EXPECT_FLOAT_EQ(tr.sunColor[2], 10.0f);  // the colour made unit, times the intensity
             // 90 degrees around and 0 up gives (cos 90, sin 90, 0), which is (0, 1, 0). The
             // cosine is not exactly 0 in floating point, hence the tolerance.
             EXPECT_NEAR(tr.sunDirection[0], 0.0f, 1e-6f);
             EXPECT_NEAR(tr.sunDirection[1], 1.0f, 1e-6f);
         }},
        {"sun with one shadow scale", "{\ny3gl2_sun 1 0 0 1 0 90 0.5\n" + map + "}\n", {{"r_sunShadows", "1"}},
         LIGHTMAP_NONE, nullptr,
         [](S s) {
             EXPECT_FALSE(s.isDefault);  // the line's end keeps the next line
             EXPECT_TRUE(tr.sunShadowsEnabled);
             EXPECT_EQ(tr.sunShadowScale, 0.5f);
             // An elevation of 90 degrees points the sun straight up, whatever the first angle is.
             EXPECT_NEAR(tr.sunDirection[2], 1.0f, 1e-6f);
         }},
        {"tone map of four numbers", "{\ny3gl2_tonemap -8 -2 0 -4\n" + map + "}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             EXPECT_FALSE(s.isDefault);
             // The first three numbers are the minimum, average and maximum levels. The fourth,
             // -4, is the lower exposure limit, and with no fifth number the upper one is 0.
             EXPECT_EQ(tr.toneMinAvgMaxLevel[1], -2.0f);
             EXPECT_EQ(tr.autoExposureMinMax[0], -4.0f);
             EXPECT_EQ(tr.autoExposureMinMax[1], 0.0f);
         }},
        {"sun without shadows", "{\ny3gl2_sun 1 0 0 1 0 90 0.5 map\n" + map + "}\n", {{"r_sunShadows", "0"}},
         LIGHTMAP_NONE, nullptr,
         [](S s) {
             // The script's shadow scale does not switch shadows on by itself: r_sunShadows has to
             // be set too.
             EXPECT_FALSE(tr.sunShadowsEnabled);
             EXPECT_FALSE(s.isDefault);  // the rest of the line is skipped
         }},
        {"fog colour without its parenthesis", "{\nfogParms 1 0 0 ) 100\nsurfaceParm fog\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: missing parenthesis in shader 't'\n", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"fog in grey", "{\nsurfaceParm fog\nfogParms ( 1 0 0 ) 300\n}\n", {{"r_greyscale", "1"}}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             // Pure red turns into its luminance weight, 0.2126, in the channels of the grey.
             // Green is checked because the script gave it as 0.
             EXPECT_FLOAT_EQ(s.fogParms.color[1], 0.2126f);
             EXPECT_EQ(s.fogParms.depthForOpaque, 300.0f);
         }},
        {"an editor line", "{\nyerEditorImage textures/x.tga cull none\n" + map + "}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             EXPECT_FALSE(s.isDefault);
             // The "cull none" on the editor's line is skipped with the rest of that line, so the
             // default culling remains.
             EXPECT_EQ(s.cullType, FACE_CULL_FRONT);
         }},
        {"an unknown surfaceParm", "{\nsurfaceParm nosuch\nsurfaceParm nodlight\n" + map + "}\n", {}, LIGHTMAP_NONE,
         nullptr,
         [](S s) {
             // The bit comes from nodlight. The unknown name before it is passed over without a
             // warning and adds nothing.
             EXPECT_EQ(s.surfaceFlags, 0x20000u);
             EXPECT_EQ(s.contentFlags, 0u);
         }},
        {"an unknown keyword", "{\nglow\n" + map + "}\n", {}, LIGHTMAP_NONE,
         "WARNING: unknown general shader parameter 'glow' in 't'\n", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"portal and sort", "{\nportal\n" + map + "}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             EXPECT_TRUE(s.isPortal);
             // No sort keyword is given: "portal" sets the sort by itself.
             EXPECT_EQ(s.sort, SS_PORTAL);
             EXPECT_EQ(s.fogPass, FOGPASS_EQUAL);
         }},
        {"nine stages", "{\n" + nineStages + "}\n", {}, LIGHTMAP_NONE, "WARNING: too many stages in shader t (max is 8)\n",
         [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"no closing brace", "{\n" + map, {}, LIGHTMAP_NONE, "", [](S s) { EXPECT_TRUE(s.isDefault); }},
        // stages
        {"GL_ONE GL_ZERO", "{\n{\nmap img/a\nblendfunc GL_ONE GL_ZERO\n}\n}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             // A blend of ONE and ZERO just replaces what is there, so it is stored as no
             // blending. The stage writes depth and the shader sorts as opaque.
             EXPECT_EQ(GS2_Stage(s, 0).stateBits, (uint32_t)STATE_DEPTHMASK);
             EXPECT_EQ(s.sort, SS_OPAQUE);
         }},
        {"blend", "{\n{\nmap img/a\nblendFunc blend\n}\n}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             const shaderStage_t &st = GS2_Stage(s, 0);
             // The whole word is compared, which also shows that a blended stage loses the depth
             // write unless the script asks for it.
             EXPECT_EQ(st.stateBits, (uint32_t)(STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA));
             EXPECT_EQ(st.rgbGen, CGEN_IDENTITY_LIGHTING);
             EXPECT_EQ(st.alphaGen, AGEN_IDENTITY);
             // Fog has to fade an alpha-blended stage through its alpha. The additive stage
             // further down is adjusted in its colour instead.
             EXPECT_EQ(st.fogAdjust, FOGADJUST_ALPHA);
             EXPECT_EQ(s.sort, SS_BLEND);
         }},
        {"depthwrite before blend", "{\n{\nmap img/a\ndepthwrite\nblendFunc blend\n}\n}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             // An explicit depthwrite survives a blendFunc that comes after it, so the order of
             // the two lines does not matter. The shader then sorts as see-through instead of as
             // blend.
             EXPECT_TRUE(GS2_Stage(s, 0).stateBits & STATE_DEPTHMASK);
             EXPECT_EQ(s.sort, SS_SEE_THROUGH);
         }},
        {"depthwrite after blend", "{\n{\nmap img/a\nblendFunc blend\ndepthwrite\n}\n}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) { EXPECT_TRUE(GS2_Stage(s, 0).stateBits & STATE_DEPTHMASK); }},
        {"dst alpha ignored", "{\n{\nmap img/a\nblendFunc GL_DST_ALPHA GL_ONE_MINUS_DST_ALPHA\n}\n}\n",
         {{"r_ignoreDstAlpha", "1"}}, LIGHTMAP_NONE, nullptr,
         [](S s) { EXPECT_EQ(GS2_Stage(s, 0).stateBits, (uint32_t)STATE_DEPTHMASK); }},  // ONE ZERO: no blending
        {"rgbGen identity", "{\n{\nmap img/a\nrgbGen identity\n}\n}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) { EXPECT_EQ(GS2_Stage(s, 0).alphaGen, AGEN_SKIP); }},
        {"rgbGen vertex", "{\n{\nmap img/a\nrgbGen vertex\n}\n}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             // With no alphaGen in the script, alpha follows the colour and comes from the
             // vertices too.
             EXPECT_EQ(GS2_Stage(s, 0).alphaGen, AGEN_VERTEX);
             EXPECT_EQ(s.vertexAttribs, (uint32_t)(ATTR_POSITION | ATTR_NORMAL | ATTR_TEXCOORD | ATTR_COLOR));
         }},
        {"rgbGen const", "{\n{\nmap img/a\nrgbGen const ( 1 0.5 2 )\nalphaGen const 0.25\n}\n}\n", {}, LIGHTMAP_NONE,
         nullptr,
         [](S s) {
             const shaderStage_t &st = GS2_Stage(s, 0);
             EXPECT_EQ(st.rgbGen, CGEN_CONST);
             // Each number is multiplied by 255 and cut to a whole one: 0.5 gives 127.5 and so
             // 127, and 0.25 gives 63.75 and so 63. The 2 gives 510, whose low byte is 254.
             EXPECT_EQ(st.constantColor[0], 255);
             EXPECT_EQ(st.constantColor[1], 127);
             EXPECT_EQ(st.constantColor[2], (byte)(510 & 0xff));  // no float is converted out of range
             EXPECT_EQ(st.constantColor[3], 63);
         }},
        {"depthfunc lequal", "{\n{\nmap img/a\ndepthfunc lequal\nalphaFunc GE128\n}\n}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             // Less-or-equal is the depth test with no bits set, so the keyword leaves this field
             // at 0.
             EXPECT_EQ(GS2_Stage(s, 0).stateBits & STATE_DEPTHFUNC_BITS, 0u);
             EXPECT_EQ(GS2_Stage(s, 0).stateBits & STATE_ALPHATEST_MASK, (uint32_t)STATE_ALPHATEST_GE128);
         }},
        {"lightmap of a negative index", "{\ndeformVertexes autosprite\n{\nmap $lightmap\n}\n}\n", {}, LIGHTMAP_NONE,
         nullptr,
         [](S s) {
             const shaderStage_t &st = GS2_Stage(s, 0);
             // The white image stands in for the lightmap, yet the bundle is still marked as one
             // and keeps lightmap coordinates.
             EXPECT_EQ(st.bundles[0].images[0], tr.whiteImage);
             EXPECT_TRUE(st.bundles[0].isLightmap);
             EXPECT_EQ(st.bundles[0].tcGen, TCGEN_LIGHTMAP);
         }},
        {"deluxe map without a deluxe world", "{\n{\nmap $deluxemap\n}\n}\n", {}, 0,
         "WARNING: shader 't' wants a deluxe map in a map compiled without them\n", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"tcMod scale of one number", "{\n{\nmap img/a\ntcMod scale 2\ntcMod scroll 1 1\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: missing scale parms in shader 't'\n",
         [](S s) {
             const textureBundle_t &b = GS2_Stage(s, 0).bundles[0];
             // The faulty tcMod keeps its slot with the kind NONE, so the count is 2 and the
             // scroll sits in slot 1. An ASSERT is used because the lines below read both slots.
             ASSERT_EQ(b.texModCount, 2);
             EXPECT_EQ(b.texMods[0].kind, TCMOD_NONE);
             EXPECT_EQ(b.texMods[1].kind, TCMOD_SCROLL);
             EXPECT_NE(b.texMods, shaderBuild.texMods[0]);  // a copy of its own
         }},
        {"tcMod transform and turb", "{\n{\nmap img/a\ntcMod transform 1 2 3 4 5 6\ntcMod turb 1 2 3 4\n}\n}\n", {},
         LIGHTMAP_NONE, nullptr,
         [](S s) {
             const textureBundle_t &b = GS2_Stage(s, 0).bundles[0];
             EXPECT_EQ(b.texMods[0].kind, TCMOD_TRANSFORM);
             // The six numbers fill the matrix row by row, {1, 2} and {3, 4}, and then the
             // translation {5, 6}.
             EXPECT_EQ(b.texMods[0].matrix[1][0], 3.0f);
             EXPECT_EQ(b.texMods[0].translate[1], 6.0f);
             EXPECT_EQ(b.texMods[1].kind, TCMOD_TURB);
             EXPECT_EQ(b.texMods[1].wave.frequency, 4.0f);
         }},
        {"ten animation frames", "{\n{\nanimMap 5" + tenNames + "\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: ignoring excess images for 'animMap' (found 10, max is 8) in shader 't'\n",
         [](S s) {
             const textureBundle_t &b = GS2_Stage(s, 0).bundles[0];
             // Too many frames is a warning and not an error: the first eight are kept and the
             // shader stays usable.
             EXPECT_FALSE(s.isDefault);
             EXPECT_EQ(b.imageCount, 8);
             EXPECT_EQ(b.animSpeed, 5.0f);
             EXPECT_STREQ(b.images[7]->name, "img/c");
         }},
        {"a missing image", "{\n{\nmap img/none\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: R_FindImageFile could not find 'img/none' in shader 't'\n", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"a video map", "{\n{\nvideoMap clip.roq\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: could not load 'clip.roq' for 'videoMap' keyword in shader 't'\n",
         [](S s) { EXPECT_EQ(s.passCount, 0); }},  // the stage without an image is dropped
        {"an unknown stage keyword", "{\n{\nmap img/a\nglow 1\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: unknown parameter 'glow' in shader 't'\n", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"material values", "{\n{\nmap img/a\nstage specularMap\nspecularscale 0.5 0.25\nnormalscale 2\n}\n}\n", {},
         LIGHTMAP_NONE, nullptr,
         [](S) {
             // the specular stage is dropped by the collapse; its values are in the build area
             const shaderStage_t &st = shaderBuild.stages[0];
             // With two numbers, the first (0.5) is spread over the colour channels and the second
             // (0.25) goes to slot 3.
             EXPECT_EQ(st.specularScale[1], 0.5f);
             EXPECT_EQ(st.specularScale[2], 0.5f);
             EXPECT_EQ(st.specularScale[3], 0.25f);
             EXPECT_EQ(st.normalScale[1], 2.0f);
         }},
        // the GLSL collapse
        {"parallax stage without parallax mapping",
         "{\n{\nmap img/a\nrgbGen lightingDiffuse\n}\n{\nstage normalParallaxMap\nmap img/b\n}\n}\n",
         {{"r_parallaxMapping", "0"}}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             const shaderStage_t &st = GS2_Stage(s, 0);
             // The normal map stage is folded into the diffuse stage, which leaves one pass.
             EXPECT_EQ(s.passCount, 1);
             ASSERT_NE(st.bundles[TB_NORMALMAP].images[0], nullptr);
             EXPECT_EQ(st.bundles[TB_NORMALMAP].images[0]->kind, IMAGETYPE_NORMAL);  // a plain normal-map stage
             EXPECT_EQ(st.programIndex, LIGHTDEF_USE_LIGHT_VECTOR);
         }},
        {"parallax stage", "{\n{\nmap img/a\nrgbGen lightingDiffuse\n}\n{\nstage normalParallaxMap\nmap img/b\n}\n}\n",
         {{"r_parallaxMapping", "1"}}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             const shaderStage_t &st = GS2_Stage(s, 0);
             // The same script as above with the variable on: the image is loaded as normal and
             // height, and the program gains the parallax bit.
             EXPECT_EQ(st.bundles[TB_NORMALMAP].images[0]->kind, IMAGETYPE_NORMAL_HEIGHT);
             EXPECT_EQ(st.programIndex, LIGHTDEF_USE_LIGHT_VECTOR | LIGHTDEF_USE_PARALLAXMAP);
         }},
        {"lightmap then filter", "{\n" + lightmapThenFilter + "}\n", {}, 1, nullptr,
         [](S s) {
             const shaderStage_t &st = GS2_Stage(s, 0);
             EXPECT_EQ(s.passCount, 1);
             EXPECT_EQ(st.type, STAGE_LIGHTALL);
             // The merged stage takes the diffuse image in bundle 0 although the lightmap came
             // first in the script. The lightmap moves to its own bundle.
             EXPECT_STREQ(GS2_ImageName(st, 0), "img/b");
             EXPECT_EQ(st.bundles[TB_LIGHTMAP].images[0], gs2_lightmaps[1]);
             EXPECT_EQ(st.program, &tr.lightallPrograms[0]);
             // Masked, so that just the kind of light is compared and other program bits may
             // differ.
             EXPECT_EQ(st.programIndex & LIGHTDEF_LIGHTTYPE_MASK, LIGHTDEF_USE_LIGHTMAP);
             EXPECT_EQ(st.stateBits, (uint32_t)STATE_DEPTHMASK);  // the lightmap's place keeps its bits
             EXPECT_TRUE(s.vertexAttribs & ATTR_LIGHTCOORD);
             EXPECT_TRUE(s.vertexAttribs & ATTR_LIGHTDIRECTION);
         }},
        {"lightmap then filter with a deform", "{\ndeformVertexes normal 1 2\n" + lightmapThenFilter + "}\n", {}, 1,
         nullptr,
         [](S s) {
             // The normal deform keeps the two stages from merging, so both passes stay in script
             // order and the second one has no program assigned.
             EXPECT_EQ(s.passCount, 2);
             EXPECT_EQ(GS2_Stage(s, 0).bundles[0].images[0], gs2_lightmaps[1]);
             EXPECT_EQ(GS2_Stage(s, 1).type, STAGE_DIFFUSEMAP);
             EXPECT_EQ(GS2_Stage(s, 1).program, nullptr);
         }},
        {"deluxe map of the lightmap", "{\n" + lightmapThenFilter + "}\n", {{"r_deluxeMapping", "1"}, {"*worldDeluxe", "1"}}, 2,
         nullptr,
         [](S s) { EXPECT_EQ(GS2_Stage(s, 0).bundles[TB_DELUXEMAP].images[0], gs2_deluxemaps[2]); }},
        {"add after an opaque stage", "{\n" + map + "{\nmap img/b\nblendFunc add\n}\n}\n", {}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             EXPECT_EQ(s.sort, SS_OPAQUE);
             // The shader is opaque because of its first stage, so the additive stage on top needs
             // no fog adjustment of its own. Compare the next case, where a blended first stage
             // changes that.
             EXPECT_EQ(GS2_Stage(s, 1).fogAdjust, FOGADJUST_NONE);
         }},
        {"add after a blended stage", "{\n{\nmap img/a\nblendFunc blend\n}\n{\nmap img/b\nblendFunc add\n}\n}\n", {},
         LIGHTMAP_NONE, nullptr,
         [](S s) {
             EXPECT_EQ(s.sort, SS_BLEND);
             EXPECT_EQ(GS2_Stage(s, 1).fogAdjust, FOGADJUST_RGB);
             // There is no separate fog pass for this sort, and so the stages carry the adjustment
             // themselves.
             EXPECT_EQ(s.fogPass, FOGPASS_NONE);
         }},
        {"a companion normal map", "{\n{\nmap img/n\nrgbGen lightingDiffuse\n}\n}\n", {{"r_parallaxMapping", "1"}},
         LIGHTMAP_NONE, nullptr,
         [](S s) {
             const shaderStage_t &st = GS2_Stage(s, 0);
             EXPECT_STREQ(GS2_ImageName(st, TB_NORMALMAP), "img/n_n");
             // A companion map is placed without being counted, so code must test images[0] and
             // not imageCount to learn whether there is one.
             EXPECT_EQ(st.bundles[TB_NORMALMAP].imageCount, 0);
             // Parallax mapping is on, but "img/n" has just an "_n" file without heights, so the
             // parallax bit stays off.
             EXPECT_EQ(st.programIndex, LIGHTDEF_USE_LIGHT_VECTOR);
             EXPECT_EQ(st.bundles[TB_SPECULARMAP].images[0], nullptr);
             EXPECT_TRUE(s.vertexAttribs & ATTR_TANGENT);
         }},
        {"companion normal, height and specular maps", "{\n{\nmap img/p\nrgbGen lightingDiffuse\n}\n}\n",
         {{"r_parallaxMapping", "1"}}, LIGHTMAP_NONE, nullptr,
         [](S s) {
             const shaderStage_t &st = GS2_Stage(s, 0);
             // The "_nh" file supplies normals and heights in one image, which is what turns on
             // the parallax bit here.
             EXPECT_STREQ(GS2_ImageName(st, TB_NORMALMAP), "img/p_nh");
             EXPECT_STREQ(GS2_ImageName(st, TB_SPECULARMAP), "img/p_s");
             EXPECT_EQ(st.programIndex, LIGHTDEF_USE_LIGHT_VECTOR | LIGHTDEF_USE_PARALLAXMAP);
             EXPECT_EQ(st.specularScale[0], 1.0f);
         }},
        {"a detail stage switched off",
         "{\n" + map + "{\nmap img/c\nblendFunc GL_DST_COLOR GL_SRC_COLOR\ndetail\n}\n{\nmap $lightmap\nblendFunc filter\n}\n}\n",
         {{"r_detailTextures", "0"}}, 0, nullptr,
         [](S s) {
             // The detail stage is dropped before the merge, so the lightmap stage can still join
             // the first one and a single pass is left.
             EXPECT_EQ(s.passCount, 1);
             EXPECT_STREQ(GS2_ImageName(GS2_Stage(s, 0), 0), "img/a");
             EXPECT_EQ(GS2_Stage(s, 0).bundles[TB_LIGHTMAP].images[0], gs2_lightmaps[0]);
         }},
        {"a detail stage kept",
         "{\n" + map + "{\nmap img/c\nblendFunc GL_DST_COLOR GL_SRC_COLOR\ndetail\n}\n{\nmap $lightmap\nblendFunc filter\n}\n}\n",
         {{"r_detailTextures", "1"}}, 0, nullptr,
         [](S s) {
             // Three stages become two with the detail image still second: the lightmap stage is
             // the one that was folded away.
             EXPECT_EQ(s.passCount, 2);
             EXPECT_STREQ(GS2_ImageName(GS2_Stage(s, 1), 0), "img/c");
         }},
        {"vertex light", "{\n{\nmap $lightmap\n}\n{\nmap img/b\nblendFunc filter\n}\n}\n", {{"r_vertexLight", "1"}}, 1,
         "",
         [](S s) {
             const shaderStage_t &st = GS2_Stage(s, 0);
             EXPECT_EQ(s.passCount, 1);
             // The lightmap stage is first in the script but is the one thrown out. The diffuse
             // image is kept and lit by the vertex colours, with its lightmap slot left empty
             // although a valid index was given.
             EXPECT_STREQ(GS2_ImageName(st, 0), "img/b");
             EXPECT_EQ(st.rgbGen, CGEN_EXACT_VERTEX);
             EXPECT_EQ(st.bundles[TB_LIGHTMAP].images[0], nullptr);
         }},
        // hostile text
        {"a name of 1,100 characters", "{\n{\nmap " + longName + "\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"an unterminated string", "{\n{\nmap \"img/a\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"a vector without its closing parenthesis", "{\n{\nmap img/a\ntcGen vector ( 1 0 0 ( 0 1 0 )\n}\n}\n", {},
         LIGHTMAP_NONE, "WARNING: missing parenthesis in shader 't'\n",
         [](S s) { EXPECT_EQ(GS2_Stage(s, 0).bundles[0].tcGen, TCGEN_VECTOR); }},
        {"tokens at the end of the text", "{\n{\nmap", {}, LIGHTMAP_NONE, "", [](S s) { EXPECT_TRUE(s.isDefault); }},
    };
}
