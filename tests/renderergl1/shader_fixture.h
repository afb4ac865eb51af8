// shader_fixture.h -- the fixed-function library's code in process (its
// static library renderergl1) on the recording GL, over the client's import
// table and a temporary install: shader scripts go in as files (loose in
// "scripts" or in a pk3), registered records come out and are read field by
// field. The snippet table (GS_Snippets) is shared with the fuzz target,
// which takes its scripts as seeds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/client_fixture.h"  // TH_InOrder
#include "client/client_local.h"   // CL_FillRefImport
#include "renderergl1/tr_local.h"
#include "support/harness.h"
#include "support/image_writer.h"
#include "support/recording_gl.h"
#include "support/renderer_fixture.h"
#include "support/renderer_lib_fixture.h"

// Builds the pieces a shader test is put together from, to be called in order. GS_StartInstall
// brings up the core over two temporary folders, script files are then written there, and
// GS_StartLibrary or GS_StartLibraryOffscreen starts the renderer, whose export table registers
// shaders. GS_StopInstall takes the install down after the export table's Shutdown. The library is
// linked in, so checks read its globals (tr, glConfig) directly, and those hold one running
// library at a time. GS_Snippets supplies script bodies, each with a check to run on the
// registered record while the library is still up.
extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

// What the cinematic slot answers to "videoMap".
inline int gs_cinematicHandle = -1;
// Ignores its arguments and reads gs_cinematicHandle at each call, so a test can change the answer
// after the library has started. The default of -1 is the failed start that the videoMap snippets
// expect.
inline int GS_PlayCinematic(const char *, int, int, int, int, int) { return gs_cinematicHandle; }

// When set, the scripts folder's listing (the file system's holds at most
// MAX_FOUND_FILES - 1 names); freed by GS_FreeList.
inline std::vector<std::string> *gs_listing = nullptr;
// Ignores the folder and the extension: whatever is asked for, the answer is the whole of
// gs_listing, which must therefore be non-null at the call. Two names give an array of three
// pointers and a count of 2. The caller owns the result until it hands it to GS_FreeList.
inline char **GS_ListFiles(const char *folder, const char *extension, int *count) {
    char **list = new char *[gs_listing->size() + 1];
    for (size_t i = 0; i < gs_listing->size(); i++) list[i] = strdup((*gs_listing)[i].c_str());
    // The closing null is not part of the count, but GS_FreeList has no count and walks until it
    // finds it.
    list[gs_listing->size()] = nullptr;
    *count = (int)gs_listing->size();
    return list;
}
// Each name came from strdup and goes back through free, while the array came from new[] and needs
// delete[]. The list must be non-null and end in a null pointer; an empty list holds just that
// pointer.
inline void GS_FreeList(char **list) {
    for (char **p = list; *p; p++) free(*p);
    delete[] list;
}

// The core started over a temporary install and home folder; false (and
// the reason) when the file system cannot start. GS_StopInstall undoes it.
inline bool GS_StartInstall(thTempDir_t *base, thTempDir_t *home, std::string *error) {
    // A false return leaves the core started and both folders in place, so GS_StopInstall is due
    // after a failure too.
    TH_StartCore();
    TH_MakeTempDir(base);
    TH_MakeTempDir(home);
    // The folders must exist by now, since their paths are what the file system is started over.
    return TH_StartClientFiles(base->path, home->path, error);
}
// The core goes down first, so that the folders are removed only when the file system started over
// them is no longer running. The library has to be shut down before this, as it works through the
// core's import functions.
inline void GS_StopInstall(thTempDir_t *base, thTempDir_t *home) {
    TH_StopCore();
    TH_RemoveTempDir(base);
    TH_RemoveTempDir(home);
}

// The library started in process on the recording GL (no window: a window
// size is set, so the start keeps "the window it has"); its export table,
// null when the start raised an error (in *e when given).
inline renderExport_t *GS_StartLibrary(renderImport_t *imp, thError_t *e = nullptr) {
    Hunk_Clear();  // the renderer's level memory of a previous start
    // Installed ahead of BeginRegistration so that the GL calls of the start itself go to the
    // recorder.
    RGL_Install();
    CL_FillRefImport(imp);
    // The overrides come after CL_FillRefImport, which would otherwise put the client's own
    // functions back, and before GetRefAPI is given the table.
    imp->CIN_PlayCinematic = GS_PlayCinematic;
    // Looked at only here: gs_listing must be set before the start to take effect, and must then
    // stay set for as long as the library may ask for a listing. Both functions are replaced
    // together because GS_FreeList fits only the arrays GS_ListFiles makes.
    if (gs_listing) {
        imp->FS_ListFiles = GS_ListFiles;
        imp->FS_FreeFileList = GS_FreeList;
    }
    renderExport_t *rx = GetRefAPI(REF_API_VERSION, imp);
    glConfig.windowWidth = 640;
    glConfig.windowHeight = 480;
    glConfig.textureSizeLimit = 2048;
    // Two texture units and the additive environment go with the snippets that expect a pair of
    // stages folded into one, by GL_MODULATE or by GL_ADD.
    glConfig.textureUnitCount = 2;
    glConfig.envAddUsable = 1;
    glConfig_t config;
    // The library's copy of the configuration lands in a local and is dropped; tests in process
    // can read glConfig itself.
    thError_t err = TH_Catch([&] { rx->BeginRegistration(&config); });
    if (e) *e = err;
    // After an error the caller gets no table, so it has nothing to call Shutdown on; a teardown
    // has to test for null first.
    return err.raised ? nullptr : rx;
}

// The library started in process on its own offscreen window (a real GL
// context, "r_mode" 3 windowed), the recording GL then installed to log
// every call and pass it on; the export table, null when the start raised
// an error (in *e).
inline renderExport_t *GS_StartLibraryOffscreen(renderImport_t *imp, thError_t *e) {
    // The real context has to be up before the recorder goes over it, the reverse of
    // GS_StartLibrary's order. GL calls made during the start therefore come before the recorder
    // is installed here.
    renderExport_t *rx = RL_StartLinkedLibrary(GetRefAPI, imp, e);
    if (!rx) return nullptr;
    RGL_Install();
    // Set after RGL_Install, so that the calls logged from here on also reach the real driver and
    // draw.
    rglDriver.forward = true;
    return rx;
}

// A 4 x 4 opaque TGA.
inline std::string GS_Tga(unsigned seed = 1) {
    iwImage_t image = IW_Pattern(4, 4, seed);
    // Alpha is every fourth byte from 3 on: 16 pixels of 4 bytes make 64, so bytes 3, 7 and so on
    // to 63 become 255. The colours of the seeded pattern stay.
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    return IW_Tga(image, 2, 32);
}
// The images the snippets name.
inline const char *const gs_images[] = {"img/a.tga", "img/b.tga", "img/c.tga", "img/d.tga", "img/e.tga"};

// One script snippet: the body of shader "t" (the text after its name), the
// console settings it needs (pairs), a text the start or the registration prints, and
// what the record of R_FindShader("t", lightmapIndex) holds.
struct shaderSnippet_t {
    const char *title;
    // Starts with the shader's opening brace and holds its closing one; whoever writes the script
    // puts the name in front.
    std::string body;
    // To be set before the library starts, as some act while the script is parsed or finished,
    // such as r_greyscale and r_detailtextures.
    std::vector<std::pair<const char *, const char *>> settings;
    int lightmapIndex;
    // A piece of the output and not the whole: the long-token snippet gives only the beginning of
    // its warning, so it has to be searched for, not compared.
    const char *printed;  // "" for nothing in particular
    // Follows pointers into the library's images and reads tr, so it has to run before Shutdown.
    std::function<void(const renderShader_t &)> check;
};

// Gives an all-zero stage in place of a null one, so that a check on a dropped stage fails as an
// expectation instead of crashing the run. An expected value of zero would hold on that empty
// stage too, which is why checks for dropped stages look at s.stages directly.
inline const shaderStage_t &GS_Stage(const renderShader_t &sh, int i) {
    static const shaderStage_t none{};
    return sh.stages[i] ? *sh.stages[i] : none;
}

inline std::vector<shaderSnippet_t> GS_Snippets(void) {
    using S = const renderShader_t &;
    const std::string map = "{\nmap img/a\n}\n";
    std::string tenNames, nineStages, nested;
    // Runs through the five images twice: i = 7 gives 7 % 5 = 2, img/c. Every name has its entry
    // in gs_images, so what is tested is the count of ten and not a missing file.
    for (int i = 0; i < 10; i++) tenNames += std::string(" img/") + "abcde"[i % 5];
    for (int i = 0; i < 9; i++) nineStages += map;
    // Openings and closings balance, so the body's own last brace still ends the shader. The text
    // is 40,000 characters long.
    for (int i = 0; i < 10000; i++) nested += "{ ";
    for (int i = 0; i < 10000; i++) nested += "} ";
    return {
        {"fourth deform", "{\ndeformVertexes autosprite\ndeformVertexes autosprite2\ndeformVertexes projectionShadow\n"
                          "deformVertexes autosprite\n" + map + "}\n", {}, LIGHTMAP_NONE,
         "WARNING: MAX_SHADER_DEFORMS in 't'\n",
         [](S s) {
             EXPECT_EQ(s.numDeforms, 3);
             // The first three deforms keep their places and the fourth is the one ignored, so the
             // last slot holds the third line's projectionShadow.
             EXPECT_EQ(s.deforms[2].kind, DEFORM_PROJECTION_SHADOW);
         }},
        {"bulge without speed", "{\ndeformVertexes bulge 1 2\n" + map + "}\n", {}, LIGHTMAP_NONE,
         "WARNING: missing deformVertexes bulge parm in shader 't'\n",
         [](S s) {
             // The deform takes its slot before its parameters are read, so the failed one still
             // counts, with no kind set.
             EXPECT_EQ(s.numDeforms, 1);
             EXPECT_EQ(s.deforms[0].kind, DEFORM_NONE);
         }},
        {"text deforms", "{\ndeformVertexes text9\ndeformVertexes textx\ndeformVertexes text3\n" + map + "}\n", {},
         LIGHTMAP_NONE, "",
         [](S s) {
             // 9 and x are not usable text numbers and fall back to text 0, while 3 is added to
             // DEFORM_TEXT0.
             EXPECT_EQ(s.deforms[0].kind, DEFORM_TEXT0);
             EXPECT_EQ(s.deforms[1].kind, DEFORM_TEXT0);
             EXPECT_EQ(s.deforms[2].kind, DEFORM_TEXT0 + 3);
         }},
        {"wave deform of div 0", "{\ndeformVertexes wave 0 sin 1 2 3 4\n" + map + "}\n", {}, LIGHTMAP_NONE,
         "WARNING: illegal div value of 0 in deformVertexes command for shader 't'\n",
         [](S s) {
             EXPECT_EQ(s.deforms[0].kind, DEFORM_WAVE);
             // A div of 0 cannot be divided by, so a spread of 100 stands in and the rest of the
             // line is still read: sin, then 1 2 3 4, of which the last is the frequency.
             EXPECT_EQ(s.deforms[0].spread, 100.0f);
             EXPECT_EQ(s.deforms[0].wave.func, GF_SIN);
             EXPECT_EQ(s.deforms[0].wave.frequency, 4.0f);
         }},
        {"cull front", "{\ncull front\n" + map + "}\n", {}, LIGHTMAP_NONE,
         "WARNING: invalid cull parm 'front' in shader 't'\n", [](S s) { EXPECT_EQ(s.cullType, FACECULL_FRONT); }},
        {"cull twosided", "{\ncull twosided\n" + map + "}\n", {}, LIGHTMAP_NONE, "",
         [](S s) { EXPECT_EQ(s.cullType, FACECULL_TWO_SIDED); }},
        {"cull backsided", "{\ncull backsided\n" + map + "}\n", {}, LIGHTMAP_NONE, "",
         [](S s) { EXPECT_EQ(s.cullType, FACECULL_BACK); }},
        // a sun line short of its elevation reads it as 0 and leaves the next line alone
        {"short sun line", "{\ny3map_sun 1 1 1 100 90\ncull twosided\n" + map + "}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             // Shows that the line after the short one was still parsed as its own.
             EXPECT_EQ(s.cullType, FACECULL_TWO_SIDED);
             EXPECT_NEAR(tr.sunDirection[0], 0.0f, 1e-6f);
             // 90 degrees round and 0 up gives (cos 90, sin 90, 0), that is (0, 1, 0). The
             // tolerance is for the cosine, which in floating point is not exactly 0.
             EXPECT_NEAR(tr.sunDirection[1], 1.0f, 1e-6f);
             EXPECT_NEAR(tr.sunDirection[2], 0.0f, 1e-6f);
         }},
        {"sky without boxes", "{\nskyparms - 0 -\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             EXPECT_TRUE(s.isSky);
             EXPECT_FALSE(s.isDefault);
             // The height of 0 in the script is replaced by 512, while the 128 of the next snippet
             // is kept.
             EXPECT_EQ(s.sky.cloudHeight, 512.0f);
             EXPECT_EQ(s.sky.outerBox[0], nullptr);
             EXPECT_EQ(s.sort, SS_SKY);
             EXPECT_EQ(s.stageIterator, RB_StageIteratorSky);
         }},
        {"sky with a missing box image", "{\nskyparms env/none 128 -\n" + map + "}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             // A box that is named but not found gets the default image on its sides; the null
             // sides above belong to a box given as "-".
             EXPECT_EQ(s.sky.outerBox[5], tr.defaultImage);
             EXPECT_EQ(s.sky.cloudHeight, 128.0f);
             EXPECT_EQ(s.stageIterator, RB_StageIteratorSky);
         }},
        {"sort 12", "{\nsort 12\n" + map + "}\n", {}, LIGHTMAP_NONE, "", [](S s) { EXPECT_EQ(s.sort, 12.0f); }},
        {"sort x after additive", "{\nsort additive\nsort x\npolygonOffset\n" + map + "}\n", {}, LIGHTMAP_NONE, "",
         [](S s) { EXPECT_EQ(s.sort, SS_DECAL); }},  // x reads 0, so the decal default applies
        {"empty body", "{\n}\n", {}, LIGHTMAP_NONE, "", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"fog volume", "{\nsurfaceparm fog\nfogParms ( 0.5 0.25 1 ) 300\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             // A shader without stages is normally a default one, as the empty body shows; fog and
             // sky are valid without them.
             EXPECT_FALSE(s.isDefault);
             EXPECT_EQ(s.numStages, 0);
             EXPECT_EQ(s.contentFlags, 0x40);
             EXPECT_EQ(s.sort, SS_FOG);
             EXPECT_EQ(s.fogPass, FOGPASS_LEQUAL);
             EXPECT_EQ(s.fogParms.depthForOpaque, 300.0f);
             EXPECT_EQ(s.fogParms.color[1], 0.25f);
         }},
        {"greyscale fog", "{\nsurfaceparm fog\nfogParms ( 1 0 0 ) 300\n}\n", {{"r_greyscale", "1"}}, LIGHTMAP_NONE,
         "", [](S s) { EXPECT_FLOAT_EQ(s.fogParms.color[1], 0.2126f); }},
        {"tcMod scale with one number", "{\n{\nmap img/a\ntcMod scale 2\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: missing scale parms in shader 't'\n",
         [](S s) {
             // Like the bulge without speed: the slot is counted although its type was never set.
             EXPECT_EQ(GS_Stage(s, 0).bundle[0].numTcMods, 1);
             EXPECT_EQ(GS_Stage(s, 0).bundle[0].tcMods[0].type, TCMOD_NONE);
         }},
        {"tcMods", "{\n{\nmap img/a\ntcMod rotate 30\ntcMod stretch sin 1 2 3 4\ntcMod transform 1 2 3 4 5 6\n}\n}\n",
         {}, LIGHTMAP_NONE, "",
         [](S s) {
             const textureBundle_t &b = GS_Stage(s, 0).bundle[0];
             // An ASSERT here leaves only this lambda, so the entries below are not read when the
             // count is wrong.
             ASSERT_EQ(b.numTcMods, 3);
             EXPECT_EQ(b.tcMods[0].type, TCMOD_ROTATE);
             EXPECT_EQ(b.tcMods[0].rotateSpeed, 30.0f);
             EXPECT_EQ(b.tcMods[1].type, TCMOD_STRETCH);
             // The first four numbers of transform are the matrix and the last two the
             // translation, so 6 is its second part.
             EXPECT_EQ(b.tcMods[2].translate[1], 6.0f);
         }},
        {"ten animMap names", "{\n{\nanimMap 5" + tenNames + "\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: ignoring excess images for 'animMap' (found 10, max is 8) in shader 't'\n",
         [](S s) {
             EXPECT_EQ(GS_Stage(s, 0).bundle[0].numImageAnimations, 8);
             EXPECT_EQ(GS_Stage(s, 0).bundle[0].imageAnimationSpeed, 5.0f);
         }},
        {"GL_ONE GL_ZERO", "{\n{\nmap img/a\nblendfunc GL_ONE GL_ZERO\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             // One times the source plus zero times the target is plain replacement, so the blend
             // bits are dropped and the stage counts as opaque.
             EXPECT_EQ(GS_Stage(s, 0).stateBits, (unsigned)GLS_DEPTHMASK_TRUE);
             EXPECT_EQ(GS_Stage(s, 0).rgbGen, CGEN_IDENTITY_LIGHTING);
             EXPECT_EQ(s.sort, SS_OPAQUE);
         }},
        {"blend", "{\n{\nmap img/a\nblendfunc blend\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             EXPECT_EQ(GS_Stage(s, 0).rgbGen, CGEN_IDENTITY_LIGHTING);
             // Lacks the 0x100 that depthwrite adds in the snippets below: a blended stage does
             // not write depth unless told to.
             EXPECT_EQ(GS_Stage(s, 0).stateBits, 0x65u);
             EXPECT_EQ(GS_Stage(s, 0).fogAdjust, FOGADJUST_ALPHA);
             EXPECT_EQ(s.sort, SS_BLEND);
         }},
        {"filter", "{\n{\nmap img/a\nblendfunc filter\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             // A filter multiplies what is already drawn, so its default is full identity and not
             // the identity lighting of the replacing and blending stages.
             EXPECT_EQ(GS_Stage(s, 0).rgbGen, CGEN_IDENTITY);
             EXPECT_EQ(GS_Stage(s, 0).alphaGen, AGEN_SKIP);
         }},
        {"add alone", "{\n{\nmap img/a\nblendfunc add\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             EXPECT_EQ(GS_Stage(s, 0).stateBits, 0x22u);
             EXPECT_EQ(GS_Stage(s, 0).fogAdjust, FOGADJUST_RGB);
         }},
        {"depthwrite before add", "{\n{\nmap img/a\ndepthwrite\nblendfunc add\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             // 0x22 for add plus 0x100 for the depth write. The blendfunc that follows must not
             // clear a depthwrite the script asked for, so both orders give 0x122.
             EXPECT_EQ(GS_Stage(s, 0).stateBits, 0x122u);
             EXPECT_EQ(s.sort, SS_SEE_THROUGH);
         }},
        {"depthwrite after add", "{\n{\nmap img/a\nblendfunc add\ndepthwrite\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) { EXPECT_EQ(GS_Stage(s, 0).stateBits, 0x122u); }},
        {"depthfunc disable", "{\n{\nmap img/a\ndepthfunc disable\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) { EXPECT_EQ(GS_Stage(s, 0).stateBits, (unsigned)GLS_DEPTHMASK_TRUE); }},
        {"depthfunc lequal", "{\n{\nmap img/a\ndepthfunc lequal\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) { EXPECT_EQ(GS_Stage(s, 0).stateBits, (unsigned)GLS_DEPTHMASK_TRUE); }},
        {"depthfunc equal and alphaFunc", "{\n{\nmap img/a\ndepthfunc equal\nalphaFunc GE128\n}\n}\n", {},
         LIGHTMAP_NONE, "",
         [](S s) { EXPECT_EQ(GS_Stage(s, 0).stateBits, 0x40000000u | 0x20000u | 0x100u); }},
        {"videoMap that cannot start", "{\n{\nvideoMap clip.roq\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: could not load 'clip.roq' for 'videoMap' keyword in shader 't'\n",
         [](S s) {
             EXPECT_EQ(s.numStages, 1);  // counted, but dropped for its missing image
             EXPECT_EQ(s.stages[0], nullptr);
         }},
        {"rgbGen const past a byte", "{\n{\nmap img/a\nrgbGen const ( 1.5 -0.5 1e30 )\nalphaGen const 1.5\n}\n}\n",
         {}, LIGHTMAP_NONE, "",
         [](S s) {
             EXPECT_EQ(GS_Stage(s, 0).rgbGen, CGEN_CONST);
             // 1.5 x 255 is 382.5, cut to 382, and a byte keeps 382 - 256 = 126. For the next
             // component -0.5 x 255 is -127.5, cut towards zero to -127, which wraps to 129.
             EXPECT_EQ(GS_Stage(s, 0).constantColor[0], 126);  // 382 modulo 256
             EXPECT_EQ(GS_Stage(s, 0).constantColor[1], 129);  // -127 modulo 256
             EXPECT_EQ(GS_Stage(s, 0).constantColor[3], 126);
         }},
        {"rgbGen vertex", "{\n{\nmap img/a\nrgbGen vertex\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) { EXPECT_EQ(GS_Stage(s, 0).alphaGen, AGEN_VERTEX); }},
        {"alphaGen portal without range", "{\nportal\n{\nmap img/a\nalphaGen portal\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: missing range parameter for alphaGen portal in shader 't', defaulting to 256\n",
         [](S s) {
             EXPECT_EQ(s.portalRange, 256.0f);
             EXPECT_EQ(s.sort, SS_PORTAL);
         }},
        {"tcGen vector", "{\n{\nmap img/a\ntcGen vector ( 1 2 3 ) ( 4 5 6 )\n}\n}\n", {}, LIGHTMAP_NONE, "",
         [](S s) {
             EXPECT_EQ(GS_Stage(s, 0).bundle[0].tcGen, TCGEN_VECTOR);
             EXPECT_EQ(GS_Stage(s, 0).bundle[0].tcGenVectors[1][2], 6.0f);
         }},
        {"unknown blend factor", "{\n{\nmap img/a\nblendfunc GL_TWO GL_ZERO\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: unknown blend mode 'GL_TWO' in shader 't', substituting GL_ONE\n",
         [](S s) { EXPECT_EQ(GS_Stage(s, 0).stateBits, (unsigned)GLS_DEPTHMASK_TRUE); }},
        {"surface words", "{\nsurfaceparm nomarks\nsurfaceparm nodrop\nsurfaceparm bogus\n" + map + "}\n", {},
         LIGHTMAP_NONE, "",
         [](S s) {
             EXPECT_EQ(s.surfaceFlags, 0x20);
             // nodrop sets the top bit, which makes the signed field negative; the cast lets it
             // compare with the unsigned constant. The unknown word adds nothing to either field.
             EXPECT_EQ((unsigned)s.contentFlags, 0x80000000u);
         }},
        // hostile scripts: each fails or warns within the parser's buffers
        {"unknown body word", "{\nshine\n" + map + "}\n", {}, LIGHTMAP_NONE,
         "WARNING: unknown general shader parameter 'shine' in 't'\n", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"unknown stage word", "{\n{\nmap img/a\nshine\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: unknown parameter 'shine' in shader 't'\n", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"missing image", "{\n{\nmap img/none\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: R_FindImageFile could not find 'img/none' in shader 't'\n", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"map without its name", "{\n{\nmap\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: missing parameter for 'map' keyword in shader 't'\n", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"nine stages", "{\n" + nineStages + "}\n", {}, LIGHTMAP_NONE,
         "WARNING: too many stages in shader t (max is 8)\n",
         [](S s) {
             EXPECT_TRUE(s.isDefault);
             EXPECT_EQ(s.numStages, 8);  // the stages read before the failure stay
         }},
        {"colour vector without its parenthesis", "{\n{\nmap img/a\nrgbGen const ( 1 0 0\n}\n}\n", {},
         LIGHTMAP_NONE, "WARNING: missing parenthesis in shader 't'\n",
         [](S s) {
             EXPECT_EQ(GS_Stage(s, 0).rgbGen, CGEN_CONST);
             // The three numbers are read before the parenthesis is missed, so the colour is kept,
             // 1 x 255 = 255, and the shader goes on with a warning.
             EXPECT_EQ(GS_Stage(s, 0).constantColor[0], 255);
         }},
        {"an unterminated string", "{\n{\nmap \"img/a\n}\n}\n", {}, LIGHTMAP_NONE,
         "WARNING: Ignoring shader file scripts/t.shader. Shader \"t\" on line 1 missing closing brace.\n",
         [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"a 1,100-character token", "{\n{\nmap img/a\nrgbGen " + std::string(1100, 'q') + "\n}\n}\n", {},
         LIGHTMAP_NONE, "WARNING: unknown rgbGen parameter 'qqq",
         [](S s) { EXPECT_EQ(GS_Stage(s, 0).rgbGen, CGEN_IDENTITY_LIGHTING); }},
        {"a long tcMod line", "{\n{\nmap img/a\ntcMod scroll" + std::string(300, ' ') + std::string(600, '1') + " " +
                                   std::string(600, '2') + "\n}\n}\n",
         {}, LIGHTMAP_NONE, "", [](S s) { EXPECT_EQ(GS_Stage(s, 0).bundle[0].tcMods[0].type, TCMOD_SCROLL); }},
        {"braces 10,000 deep", "{\n" + nested + "\n}\n", {}, LIGHTMAP_NONE, "", [](S s) { EXPECT_TRUE(s.isDefault); }},
        {"arguments ending the body", "{\n{\nmap img/a\nrgbGen wave\nalphaGen\ntcGen\nblendfunc\n}\ndeformVertexes\n}\n",
         {}, LIGHTMAP_NONE, "WARNING: missing waveform parm in shader 't'\n",
         [](S s) {
             // Arguments that run out at a line's end cost only their own setting, not the shader.
             // The kind of rgbGen is set although its waveform is missing.
             EXPECT_FALSE(s.isDefault);
             EXPECT_EQ(s.numDeforms, 0);
             EXPECT_EQ(GS_Stage(s, 0).rgbGen, CGEN_WAVE);
         }},
        // finishing
        {"detail stage dropped", "{\n{\nmap img/a\n}\n{\nmap img/b\ndetail\nblendfunc filter\n}\n{\nmap img/c\n"
                                 "blendfunc add\n}\n}\n",
         {{"r_detailtextures", "0"}}, LIGHTMAP_NONE, "",
         [](S s) {
             EXPECT_EQ(s.numStages, 2);
             // With the detail stage gone the third moves up to index 1, leaving no gap. These two
             // are not folded into one, unlike the added pair below, where both stages have rgbGen
             // identity.
             EXPECT_STREQ(GS_Stage(s, 1).bundle[0].image[0]->name, "img/c");
         }},
        {"imageless stage 0", "{\n{\nvideoMap none.roq\n}\n{\nmap img/a\n}\n}\n", {}, LIGHTMAP_NONE,
         "Shader t has a stage with no image\n",
         [](S s) {
             EXPECT_EQ(s.numStages, 2);
             EXPECT_EQ(s.stages[0], nullptr);
             // The first stage without an image ends the list, so the usable second stage is
             // dropped with it while the count still says 2.
             EXPECT_EQ(s.stages[1], nullptr);
         }},
        {"scripted lightmap pair", "{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap img/a\nblendfunc filter\n}\n}\n",
         {}, 0, "",
         [](S s) {
             EXPECT_EQ(s.numStages, 1);
             EXPECT_EQ(s.multitextureEnv, GL_MODULATE);
             // The lightmap comes first in the script but ends up in the second bundle, with the
             // picture in the first. The two stages become one, multiplied by GL_MODULATE as
             // filter asks.
             EXPECT_TRUE(GS_Stage(s, 0).bundle[1].isLightmap);
             EXPECT_EQ(GS_Stage(s, 0).bundle[1].tcGen, TCGEN_LIGHTMAP);
             // Index 0 survives because a stage uses the lightmap; the last snippet registers with
             // the same index, has no such stage and gets LIGHTMAP_NONE.
             EXPECT_EQ(s.lightmapIndex, 0);
         }},
        {"added pair", "{\n{\nmap img/a\nrgbGen identity\n}\n{\nmap img/b\nblendfunc add\nrgbGen identity\n}\n}\n",
         {}, LIGHTMAP_NONE, "", [](S s) { EXPECT_EQ(s.multitextureEnv, GL_ADD); }},
        {"lightmap index without a lightmap stage", "{\n" + map + "}\n", {}, 0,
         "", [](S s) { EXPECT_EQ(s.lightmapIndex, LIGHTMAP_NONE); }},
    };
}
