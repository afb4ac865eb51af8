// tr_font.cpp -- registration of pre-rendered fonts: "fonts/fontImage_%i.dat"
// files of one fontInfo_t each, read field by field from little-endian bytes,
// with one shader per glyph. Fonts are told apart by point size alone, and
// at most MAX_FONTS stay registered until the renderer starts again.
#include "renderer_common/tr_common.h"

#define MAX_FONTS 6
#define FONT_FILE_SIZE 20548  // one fontInfo_t
static_assert(sizeof(fontInfo_t) == FONT_FILE_SIZE, "the font file is one fontInfo_t");

static fontInfo_t registeredFont[MAX_FONTS];
static int registeredFontCount;
static const byte *fdFile;  // the font file being read
static int fdOffset;        // next byte of it

static int32_t R_FontReadInt(void) {
    const uint32_t v = R_LittleLongAt(fdFile + fdOffset);
    fdOffset += 4;
    return (int32_t)v;
}

static float R_FontReadFloat(void) {
    const uint32_t bits = (uint32_t)R_FontReadInt();
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

void R_InitFreeType(void) { registeredFontCount = 0; }

void R_DoneFreeType(void) { registeredFontCount = 0; }

void RE_RegisterFont(const char *fontName, int pointSize, fontInfo_t *font) {
    if (!fontName) {
        ri.Printf(PRINTLVL_NORMAL, "RE_RegisterFont: called with empty name\n");
        return;
    }
    if (pointSize <= 0) pointSize = 12;

    R_IssuePendingRenderCommands();

    char name[1024];
    Com_sprintf(name, sizeof(name), "fonts/fontImage_%i.dat", pointSize);
    // a font registered already is handed out even when the table is full
    for (int i = 0; i < registeredFontCount; i++) {
        if (!Y_stricmp(name, registeredFont[i].name)) {
            memcpy(font, &registeredFont[i], sizeof(fontInfo_t));
            return;
        }
    }
    if (registeredFontCount >= MAX_FONTS) {
        ri.Printf(PRINTLVL_WARNING, "RE_RegisterFont: Too many fonts registered already.\n");
        return;
    }

    if (ri.FS_ReadFile(name, NULL) != FONT_FILE_SIZE) {
        ri.Printf(PRINTLVL_WARNING, "RE_RegisterFont: FreeType code not available\n");
        return;
    }
    void *file;
    if (ri.FS_ReadFile(name, &file) != FONT_FILE_SIZE) {  // changed since it was measured
        if (file) ri.FS_FreeFile(file);
        ri.Printf(PRINTLVL_WARNING, "RE_RegisterFont: FreeType code not available\n");
        return;
    }

    fdFile = (const byte *)file;
    fdOffset = 0;
    for (int i = 0; i < 256; i++) {
        glyphInfo_t *glyph = &font->glyphs[i];
        for (int m = 0; m < 7; m++) glyph->metrics[m] = R_FontReadInt();
        for (int t = 0; t < 4; t++) glyph->texCoords[t] = R_FontReadFloat();
        glyph->shaderHandle = R_FontReadInt();
        Y_strncpyz(glyph->shaderName, (const char *)fdFile + fdOffset, sizeof(glyph->shaderName));
        fdOffset += sizeof(glyph->shaderName);
    }
    font->scale = R_FontReadFloat();
    memcpy(font->name, fdFile + fdOffset, sizeof(font->name));
    Y_strncpyz(font->name, name, sizeof(font->name));

    for (int i = 0; i < 256; i++) font->glyphs[i].shaderHandle = RE_RegisterShaderNoMip(font->glyphs[i].shaderName);

    memcpy(&registeredFont[registeredFontCount++], font, sizeof(fontInfo_t));
    ri.FS_FreeFile(file);
    fdFile = NULL;
}
