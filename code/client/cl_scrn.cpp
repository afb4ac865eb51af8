// cl_scrn.cpp -- the screen: the 2D frame around the client game and the
// menu, and the debug graph. For now the entry points the client calls and
// the 2D drawing the console and the edit fields use: a virtual 640x480
// screen stretched to the window, pictures, filled rectangles, and strings
// with colour escapes in small (8x16 pixels) and big (size x size virtual
// units, with a shadow) characters.
#include "client/client_local.h"

void SCR_Init(void) {}
void SCR_UpdateScreen(void) {}
void SCR_DebugGraph(float value) {}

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
