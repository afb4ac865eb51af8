// tr_refapi.cpp -- the library's front door: GetRefAPI with the import and
// export tables, the video-mode table with "modelist", the end of a
// registration and long prints. The export table names each library's own
// operations where the libraries differ (declared in tr_shared.h).
#include <string.h>

#include "tr_local.h"

// Connects the client and the renderer: the client's functions arrive in ri and the renderer's own
// go back in re. Control enters at GetRefAPI, which has to run before any function here that
// prints or queries through ri. The mode table is shared by R_GetModeInfo, which turns a mode
// number into a size and aspect, and R_ModeList_f, which prints it.
renderImport_t ri;
static renderExport_t re;  // the client names its copy alike

// ===========================================================================
// video modes
// ===========================================================================

struct vidMode_t {
    const char *description;
    int width, height;
    // Divides the width-to-height ratio in R_GetModeInfo, so a value above 1 gives a narrower
    // window aspect.
    float pixelAspect;
};

// The row index is the mode number, and the descriptions repeat it as text, so inserting a row
// renumbers those after it.
static const vidMode_t r_vidModes[] = {
    {"Mode  0: 320x240", 320, 240, 1},      {"Mode  1: 400x300", 400, 300, 1},
    {"Mode  2: 512x384", 512, 384, 1},      {"Mode  3: 640x480", 640, 480, 1},
    {"Mode  4: 800x600", 800, 600, 1},      {"Mode  5: 960x720", 960, 720, 1},
    {"Mode  6: 1024x768", 1024, 768, 1},    {"Mode  7: 1152x864", 1152, 864, 1},
    {"Mode  8: 1280x1024", 1280, 1024, 1},  {"Mode  9: 1600x1200", 1600, 1200, 1},
    {"Mode 10: 2048x1536", 2048, 1536, 1},  {"Mode 11: 856x480 (wide)", 856, 480, 1},
};
static const int s_numVidModes = (int)(sizeof(r_vidModes) / sizeof(r_vidModes[0]));
static_assert(sizeof(r_vidModes) / sizeof(r_vidModes[0]) == 12, "twelve video modes");

// Returns 0 and leaves the outputs untouched for a mode outside -1 to 11. Mode 11 gives 856 / (480
// * 1), an aspect of about 1.78.
int R_GetModeInfo(int *width, int *height, float *windowAspect, int mode) {
    if (mode < -1 || mode >= s_numVidModes) return 0;
    float pixelAspect;
    // Mode -1 takes its size from the custom cvars and has no row, so it must never reach the
    // table index below.
    if (mode == -1) {
        *width = r_customwidth->integer;
        *height = r_customheight->integer;
        pixelAspect = r_customPixelAspect->value;
    } else {
        *width = r_vidModes[mode].width;
        *height = r_vidModes[mode].height;
        pixelAspect = r_vidModes[mode].pixelAspect;
    }
    *windowAspect = (float)*width / ((float)*height * pixelAspect);
    return 1;
}

void R_ModeList_f(void) {
    ri.Printf(PRINTLVL_NORMAL, "\n");
    for (int i = 0; i < s_numVidModes; i++) ri.Printf(PRINTLVL_NORMAL, "%s\n", r_vidModes[i].description);
    ri.Printf(PRINTLVL_NORMAL, "\n");
}

// ===========================================================================
// registration and prints
// ===========================================================================

void RE_EndRegistration(void) {
    // The queue is emptied first because RB_ShowImages is called directly, not through a queued
    // command.
    R_IssuePendingRenderCommands();
    if (!ri.Sys_LowPhysicalMemory()) RB_ShowImages();
}

// Prints in pieces: 2500 characters go out as 1023, 1023 and 454, and an empty string prints
// nothing.
void R_PrintLongString(const char *string) {
    char buffer[1024];
    const char *p = string;
    int remaining = (int)strlen(string);
    while (remaining > 0) {
        Y_strncpyz(buffer, p, sizeof(buffer));  // 1023 characters at most
        // Passing the text as an argument keeps percent signs in it from being read as formats.
        ri.Printf(PRINTLVL_NORMAL, "%s", buffer);
        p += 1023;
        remaining -= 1023;
    }
}

// ===========================================================================
// the library's one export
// ===========================================================================

extern "C" __attribute__((visibility("default"))) renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp) {
    ri = *rimp;  // first, so that the message below can be printed
    // The table is static, so clearing it drops entries from an earlier call and leaves any slot
    // not assigned below null.
    memset(&re, 0, sizeof(re));
    if (apiVersion != REF_API_VERSION) {
        ri.Printf(PRINTLVL_NORMAL, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
        // Null tells the caller the versions differ; by now ri has already been replaced.
        return nullptr;
    }

    re.Shutdown = RE_Shutdown;
    re.BeginRegistration = RE_BeginRegistration;
    re.RegisterModel = RE_RegisterModel;
    re.RegisterSkin = RE_RegisterSkin;
    re.RegisterShader = RE_RegisterShader;
    re.RegisterShaderNoMip = RE_RegisterShaderNoMip;
    re.RegisterShader3D = RE_RegisterShader3D;
    re.LoadWorld = RE_LoadWorldMap;
    re.SetWorldVisData = RE_SetWorldVisData;
    re.EndRegistration = RE_EndRegistration;
    re.ClearScene = RE_ClearScene;
    re.AddRefEntityToScene = RE_AddRefEntityToScene;
    re.AddPolyToScene = RE_AddPolyToScene;
    re.LightForPoint = R_LightForPoint;
    re.AddLightToScene = RE_AddLightToScene;
    re.AddAdditiveLightToScene = RE_AddAdditiveLightToScene;
    re.RenderScene = RE_RenderScene;
    re.SetColor = RE_SetColor;
    re.DrawStretchPic = RE_StretchPic;
    re.DrawStretchRaw = RE_StretchRaw;
    re.UploadCinematic = RE_UploadCinematic;
    re.BeginFrame = RE_BeginFrame;
    re.EndFrame = RE_EndFrame;
    re.MarkFragments = R_MarkFragments;
    re.LerpTag = R_LerpTag;
    re.ModelBounds = R_ModelBounds;
    re.RegisterFont = RE_RegisterFont;
    re.RemapShader = R_RemapShader;
    re.GetEntityToken = R_GetEntityToken;
    re.inPVS = R_inPVS;
    re.TakeVideoFrame = RE_TakeVideoFrame;
    // The table stays owned by the library, and another GetRefAPI call clears and refills this
    // same storage.
    return &re;
}
