// tr_image.cpp -- the image registry. Least so far: files are loaded
// through renderer common's readers and uploaded as they are (RGBA8, no
// mipmaps, no picmip), looked up by name, listed and deleted; there are no
// built-in images and the colour mappings are the identity.
#include <string.h>

#include "renderergl2/tr_local.h"

// The readers by extension, in the order they are tried for a name whose
// own extension gives no picture.
struct imageExtToLoader_t {
    const char *ext;
    void (*ImageLoader)(const char *, byte **, int *, int *);
};
static const imageExtToLoader_t imageLoaders[] = {
    {"png", R_LoadPNG}, {"tga", R_LoadTGA}, {"jpg", R_LoadJPG},
    {"jpeg", R_LoadJPG}, {"pcx", R_LoadPCX}, {"bmp", R_LoadBMP},
};

static void R_LoadImage(const char *name, byte **pic, int *width, int *height) {
    *pic = nullptr;
    const char *ext = strrchr(name, '.');
    if (ext && ext > strrchr(name, '/')) {
        for (const imageExtToLoader_t &l : imageLoaders)
            if (!Y_stricmp(ext + 1, l.ext)) {
                l.ImageLoader(name, pic, width, height);
                break;
            }
        if (*pic) return;
    }
    char base[MAX_QPATH];
    COM_StripExtension(name, base, sizeof(base));
    for (const imageExtToLoader_t &l : imageLoaders) {
        l.ImageLoader(va("%s.%s", base, l.ext), pic, width, height);
        if (*pic) return;
    }
}

renderImage_t *R_CreateImage(const char *name, byte *pic, int width, int height, int kind, int flags) {
    if (strlen(name) >= MAX_QPATH) ri.Error(ERRLVL_DROP, "R_CreateImage: \"%s\" is too long", name);
    if (tr.numImages == MAX_DRAWIMAGES) ri.Error(ERRLVL_DROP, "R_CreateImage: MAX_DRAWIMAGES hit");
    renderImage_t *image = (renderImage_t *)ri.Hunk_Alloc(sizeof(renderImage_t), HUNKPREF_LOW);
    Y_strncpyz(image->name, name, sizeof(image->name));
    image->width = image->storedWidth = width;
    image->height = image->storedHeight = height;
    image->kind = kind;
    image->flags = flags;
    image->glFormat = GL_RGBA8;
    yglGenTextures(1, &image->glName);
    const GLuint t = image->glName;
    yglTextureImage2DEXT(t, GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pic);
    yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint wrap = (flags & TEXFLAG_EDGE_CLAMP) ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    tr.images[tr.numImages++] = image;
    return image;
}

renderImage_t *R_FindImageFile(const char *name, int kind, int flags) {
    if (!name) return nullptr;
    for (int i = 0; i < tr.numImages; i++)
        if (!strcmp(tr.images[i]->name, name)) return tr.images[i];
    byte *pic;
    int width = 0, height = 0;
    R_LoadImage(name, &pic, &width, &height);
    if (!pic) return nullptr;
    renderImage_t *image = R_CreateImage(name, pic, width, height, kind, flags);
    ri.Free(pic);
    return image;
}

void R_SetColorMappings(void) {
    for (int i = 0; i < 256; i++) s_gammatable[i] = s_intensitytable[i] = (byte)i;
    tr.overbrightBits = 0;
    tr.identityLight = 1.0f;
    tr.identityLightByte = 255;
}

void R_InitImages(void) { R_SetColorMappings(); }

void R_DeleteTextures(void) {
    for (int i = 0; i < tr.numImages; i++) yglDeleteTextures(1, &tr.images[i]->glName);
    memset(tr.images, 0, sizeof(tr.images));
    tr.numImages = 0;
    GL_BindNullTextures();
}

void GL_TextureMode(const char *string) {}

void R_ImageList_f(void) {
    ri.Printf(PRINTLVL_NORMAL, "\n      -w-- -h-- -type-- -size- --name-------\n");
    int total = 0;
    for (int i = 0; i < tr.numImages; i++) {
        const renderImage_t *image = tr.images[i];
        int estimate = image->storedWidth * image->storedHeight * 4;  // all RGBA8 so far
        if (image->flags & TEXFLAG_MIPMAP) estimate += estimate / 2;
        total += estimate;
        float size = (float)estimate;
        const char *units[] = {"b ", "kb", "Mb", "Gb"};
        int unit = 0;
        while (unit < 3 && size > 1024) {
            size /= 1024;
            unit++;
        }
        ri.Printf(PRINTLVL_NORMAL, "%4i: %4ix%4i %s %4i%s %s\n", i, image->storedWidth, image->storedHeight, "RGBA   ",
                  (int)size, units[unit], image->name);
    }
    ri.Printf(PRINTLVL_NORMAL, " ---------\n");
    ri.Printf(PRINTLVL_NORMAL, " approx %i bytes\n", total);
    ri.Printf(PRINTLVL_NORMAL, " %i total images\n\n", tr.numImages);
}
