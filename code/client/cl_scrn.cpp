// cl_scrn.cpp -- the screen: every frame the client draws, composed from
// the menu module, the client game, the cinematic and the console in an
// order set by the connection state, with the demo-recording and voice
// indicators and the debug graph; and the 2D drawing the console and the
// edit fields use: a virtual 640x480 screen stretched to the window,
// pictures, filled rectangles, and strings with colour escapes in small
// (8x16 pixels) and big (size x size virtual units, with a shadow)
// characters.
#include "client/client_local.h"

static qboolean scr_initialized;
static int scr_recursive;  // nesting depth of SCR_UpdateScreen

static cvarRecord_t *cl_timegraph, *cl_debuggraph, *cl_graphheight, *cl_graphscale, *cl_graphshift;

#define DEBUG_GRAPH_VALUES 1024
static float graphValues[DEBUG_GRAPH_VALUES];
static int graphCurrent;

void SCR_Init(void) {
    cl_timegraph = Cvar_Get("timegraph", "0", CVAR_CHEAT);
    cl_debuggraph = Cvar_Get("debuggraph", "0", CVAR_CHEAT);
    cl_graphheight = Cvar_Get("graphheight", "32", CVAR_CHEAT);
    cl_graphscale = Cvar_Get("graphscale", "1", CVAR_CHEAT);
    cl_graphshift = Cvar_Get("graphshift", "0", CVAR_CHEAT);
    scr_initialized = qtrue;
}

void SCR_DebugGraph(float value) {
    graphValues[graphCurrent] = value;
    graphCurrent = (graphCurrent + 1) % DEBUG_GRAPH_VALUES;
}

// The graph in real pixels along the bottom of the screen: the newest
// value at the right edge.
static void SCR_DrawDebugGraph(void) {
    int width = cls.glconfig.windowWidth;
    int height = cl_graphheight->integer;
    if (height < 1) return;  // no band to draw the bars in
    int bottom = cls.glconfig.windowHeight;

    re.SetColor(g_color_table[0]);
    re.DrawStretchPic(0, (float)(bottom - height), (float)width, (float)height, 0, 0, 0, 0, cls.whiteShader);
    re.SetColor(nullptr);

    for (int a = 0; a < width; a++) {
        int i = ((graphCurrent - 1 - a) % DEBUG_GRAPH_VALUES + DEBUG_GRAPH_VALUES) % DEBUG_GRAPH_VALUES;
        float v = graphValues[i] * cl_graphscale->integer + cl_graphshift->integer;
        if (v < 0) v += height * (1 + (int)(-v / height));
        int h = (int)v % height;
        re.DrawStretchPic((float)(width - 1 - a), (float)(bottom - h), 1, (float)h, 0, 0, 0, 0, cls.whiteShader);
    }
}

// A line of 8-unit white characters centred at y, as the indicators draw.
static void SCR_DrawIndicator(int y, const char *text) {
    SCR_DrawStringExt(SCREEN_WIDTH / 2 - 4 * (int)strlen(text), y, 8, text, g_color_table[7], qtrue, qfalse);
}

static void SCR_DrawDemoRecording(void) {
    if (!clc.demorecording || clc.spDemoRecording) return;
    char text[MAX_STRING_CHARS];
    Com_sprintf(text, sizeof(text), "RECORDING %s: %ik", clc.demoName, FS_FTell(clc.demofile) / 1024);
    SCR_DrawIndicator(20, text);
}

static void SCR_DrawVoipMeter(void) {
    if (!Cvar_VariableIntegerValue("cl_voipShowMeter") || !Cvar_VariableIntegerValue("cl_voipSend") || !Cvar_VariableIntegerValue("cl_voip"))
        return;
    if (clc.state != CONN_ACTIVE || !clc.voipEnabled || clc.demoplaying) return;

    int level = (int)(clc.voipPower * 10.0f);
    if (level > 10) level = 10;
    char meter[16];
    int i = 0;
    for (; i < level; i++) meter[i] = '*';
    for (; i < 10; i++) meter[i] = ' ';
    meter[10] = 0;
    char text[32];
    Com_sprintf(text, sizeof(text), "VoIP: [%s]", meter);
    SCR_DrawIndicator(10, text);
}

// One picture of the frame: everything drawn for one eye.
static void SCR_DrawScreenField(stereoFrame_t stereoFrame) {
    re.BeginFrame(stereoFrame);

    qboolean uiFullscreen = (uivm && VM_Call(uivm, UI_IS_FULLSCREEN)) ? qtrue : qfalse;

    // black side bars around the 640x480 menu on a wide screen
    if (uiFullscreen || clc.state < CONN_LOADING) {
        if (cls.glconfig.windowWidth * SCREEN_HEIGHT > cls.glconfig.windowHeight * SCREEN_WIDTH) {
            re.SetColor(g_color_table[0]);
            re.DrawStretchPic(0, 0, (float)cls.glconfig.windowWidth, (float)cls.glconfig.windowHeight, 0, 0, 0, 0, cls.whiteShader);
            re.SetColor(nullptr);
        }
    }

    if (uivm && !uiFullscreen) {
        switch (clc.state) {
        case CONN_DISCONNECTED:
            S_StopAllSounds();
            VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
            break;
        case CONN_CONNECTING:
        case CONN_CHALLENGING:
        case CONN_CONNECTED:
            VM_Call(uivm, UI_REFRESH, cls.realtime);
            VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, qfalse);
            break;
        case CONN_LOADING:
        case CONN_PRIMED:
            // the loading information over the client game's loading screen
            CL_CGameRendering(stereoFrame);
            VM_Call(uivm, UI_REFRESH, cls.realtime);
            VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, qtrue);
            break;
        case CONN_ACTIVE:
            CL_CGameRendering(stereoFrame);
            SCR_DrawDemoRecording();
            SCR_DrawVoipMeter();
            break;
        case CONN_CINEMATIC:
            SCR_DrawCinematic();
            break;
        default:
            Com_Error(ERRLVL_FATAL, "SCR_DrawScreenField: bad clc.state");
        }
    }

    // the menu over the game
    if (uivm && (Key_GetCatcher() & KEYCATCH_UI)) VM_Call(uivm, UI_REFRESH, cls.realtime);

    Con_DrawConsole();

    if (cl_debuggraph->integer || cl_timegraph->integer || Cvar_VariableIntegerValue("cl_debugMove")) SCR_DrawDebugGraph();
}

void SCR_UpdateScreen(void) {
    if (!scr_initialized) return;
    // one nested update (a module asking for one while drawing) is allowed
    if (++scr_recursive > 2) Com_Error(ERRLVL_FATAL, "SCR_UpdateScreen: recursively called");

    // frames are drawn only while a menu module runs (or for a listen
    // server's dedicated mode)
    if (uivm || (com_dedicated && com_dedicated->integer)) {
        if (Cvar_VariableIntegerValue("r_anaglyphMode") || cls.glconfig.stereoFlag) {
            SCR_DrawScreenField(STEREO_LEFT);
            SCR_DrawScreenField(STEREO_RIGHT);
        } else {
            SCR_DrawScreenField(STEREO_CENTER);
        }
        if (com_speeds && com_speeds->integer)
            re.EndFrame(&time_frontend, &time_backend);
        else
            re.EndFrame(nullptr, nullptr);
    }
    if (scr_recursive > 0) scr_recursive--;
}

// A drop error leaves the draws it interrupted unfinished.
void SCR_AbortDraws(void) { scr_recursive = 0; }

// ===========================================================================
// 2D drawing
// ===========================================================================

void SCR_AdjustFrom640(float *x, float *y, float *w, float *h) {
    float xscale = cls.glconfig.windowWidth / (float)SCREEN_WIDTH;
    float yscale = cls.glconfig.windowHeight / (float)SCREEN_HEIGHT;
    if (x) *x *= xscale;
    if (y) *y *= yscale;
    if (w) *w *= xscale;
    if (h) *h *= yscale;
}

void SCR_DrawPic(float x, float y, float width, float height, qhandle_t hShader) {
    SCR_AdjustFrom640(&x, &y, &width, &height);
    re.DrawStretchPic(x, y, width, height, 0, 0, 1, 1, hShader);
}

void SCR_FillRect(float x, float y, float width, float height, const float *color) {
    re.SetColor(color);
    SCR_AdjustFrom640(&x, &y, &width, &height);
    re.DrawStretchPic(x, y, width, height, 0, 0, 0, 0, cls.whiteShader);
    re.SetColor(nullptr);
}

// One cell of the 16x16 glyph grid at virtual (x, y), size x size.
static void SCR_DrawChar(int x, int y, float size, int ch) {
    ch &= 255;
    if (ch == ' ') return;
    if (y < -size) return;

    float ax = (float)x, ay = (float)y, aw = size, ah = size;
    SCR_AdjustFrom640(&ax, &ay, &aw, &ah);
    float frow = (ch >> 4) * 0.0625f, fcol = (ch & 15) * 0.0625f;
    re.DrawStretchPic(ax, ay, aw, ah, fcol, frow, fcol + 0.0625f, frow + 0.0625f, cls.charSetShader);
}

// Small glyphs use the left half of their cell.
void SCR_DrawSmallChar(int x, int y, int ch) {
    ch &= 255;
    if (ch == ' ') return;
    if (y < -SMALLCHAR_HEIGHT) return;

    float frow = (ch >> 4) * 0.0625f, fcol = (ch & 15) * 0.0625f;
    re.DrawStretchPic((float)x, (float)y, SMALLCHAR_WIDTH, SMALLCHAR_HEIGHT, fcol, frow, fcol + 0.03125f, frow + 0.0625f, cls.charSetShader);
}

// The colour an escape selects, with the caller's alpha.
static void SCR_SetEscapeColor(const char *s, const float *setColor) {
    vec4_t color;
    Vector4Copy(g_color_table[ColorIndex(s[1])], color);
    color[3] = setColor[3];
    re.SetColor(color);
}

// Draws text in the caller's colour, escapes changing it (unless forced)
// and skipped (unless shown as text); x advances by size per character.
static void SCR_DrawColoredString(int x, int y, float size, const char *string, const float *setColor, qboolean forceColor,
                                  qboolean noColorEscape, void (*drawChar)(int x, int y, float size, int ch)) {
    re.SetColor(setColor);
    float xx = (float)x;
    for (const char *s = string; *s;) {
        if (Y_IsColorString(s)) {
            if (!forceColor) SCR_SetEscapeColor(s, setColor);
            if (!noColorEscape) {
                s += 2;
                continue;
            }
        }
        drawChar((int)xx, y, size, *s);
        xx += size;
        s++;
    }
    re.SetColor(nullptr);
}

void SCR_DrawStringExt(int x, int y, float size, const char *string, const float *setColor, qboolean forceColor, qboolean noColorEscape) {
    // the shadow, in black with the caller's alpha
    vec4_t color = {0, 0, 0, setColor[3]};
    re.SetColor(color);
    float xx = (float)x;
    for (const char *s = string; *s;) {
        if (!noColorEscape && Y_IsColorString(s)) {
            s += 2;
            continue;
        }
        SCR_DrawChar((int)(xx + 2), y + 2, size, *s);
        xx += size;
        s++;
    }
    SCR_DrawColoredString(x, y, size, string, setColor, forceColor, noColorEscape, SCR_DrawChar);
}

void SCR_DrawBigString(int x, int y, const char *s, float alpha, qboolean noColorEscape) {
    vec4_t color = {1, 1, 1, alpha};
    SCR_DrawStringExt(x, y, BIGCHAR_WIDTH, s, color, qfalse, noColorEscape);
}

static void SCR_DrawSmallCharSized(int x, int y, float size, int ch) { SCR_DrawSmallChar(x, y, ch); }

void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, qboolean forceColor, qboolean noColorEscape) {
    SCR_DrawColoredString(x, y, SMALLCHAR_WIDTH, string, setColor, forceColor, noColorEscape, SCR_DrawSmallCharSized);
}

void SCR_DrawSmallString(int x, int y, const char *s, float alpha) {
    vec4_t color = {1, 1, 1, alpha};
    SCR_DrawSmallStringExt(x, y, s, color, qfalse, qfalse);
}
