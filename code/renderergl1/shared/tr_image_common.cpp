// tr_image_common.cpp -- what both libraries' image registries share: the
// name hash, the walk over a library's table of readers, the texture filter
// modes, the texels of the default, dynamic-light and fog images, and the
// display of every image (r_showImages).
#include <ctype.h>
#include <string.h>

#include "tr_local.h"

int R_ImageNameHash(const char *name) {
    int hash = 0;
    for (int i = 0; name[i] != '\0'; i++) {
        char letter = (char)tolower((unsigned char)name[i]);
        if (letter == '.') break;
        if (letter == '\\') letter = '/';
        hash += (int)letter * (i + 119);
    }
    return hash & (IMAGE_HASH_SIZE - 1);
}

void R_LoadImageWithReaders(const imageLoader_t *loaders, int count, const char *name, byte **pic, int *width, int *height) {
    char localName[MAX_QPATH];
    Y_strncpyz(localName, name, sizeof(localName));
    const char *ext = COM_GetExtension(localName);
    int orgLoader = -1;
    if (*ext) {
        for (int i = 0; i < count; i++) {
            if (Y_stricmp(ext, loaders[i].ext)) continue;
            loaders[i].ImageLoader(localName, pic, width, height);
            if (*pic) return;
            orgLoader = i;
            break;
        }
        // the named format failed: the other formats under the bare name
        if (orgLoader >= 0) COM_StripExtension(name, localName, sizeof(localName));
    }

    for (int i = 0; i < count; i++) {
        if (i == orgLoader) continue;
        char altName[MAX_QPATH];
        Com_sprintf(altName, sizeof(altName), "%s.%s", localName, loaders[i].ext);
        loaders[i].ImageLoader(altName, pic, width, height);
        if (!*pic) continue;
        if (orgLoader >= 0) ri.Printf(PRINTLVL_DEVELOPER, "WARNING: %s not present, using %s instead\n", name, altName);
        return;
    }
}

void R_DefaultImageTexels(byte *texels) {
    byte(*data)[BUILTIN_IMAGE_SIZE][4] = (byte(*)[BUILTIN_IMAGE_SIZE][4])texels;
    // grey with a white border, so that a missing texture shows
    memset(texels, 32, BUILTIN_IMAGE_SIZE * BUILTIN_IMAGE_SIZE * 4);
    for (int x = 0; x < BUILTIN_IMAGE_SIZE; x++) {
        memset(data[0][x], 255, 4);
        memset(data[x][0], 255, 4);
        memset(data[BUILTIN_IMAGE_SIZE - 1][x], 255, 4);
        memset(data[x][BUILTIN_IMAGE_SIZE - 1], 255, 4);
    }
}

void R_DlightImageTexels(byte *texels) {
    const float centre = BUILTIN_IMAGE_SIZE / 2 - 0.5f;
    for (int y = 0; y < BUILTIN_IMAGE_SIZE; y++)
        for (int x = 0; x < BUILTIN_IMAGE_SIZE; x++) {
            const float d = (centre - x) * (centre - x) + (centre - y) * (centre - y);
            int b = (int)(4000 / d);
            if (b > 255) b = 255;
            if (b < 75) b = 0;
            byte *p = texels + (y * BUILTIN_IMAGE_SIZE + x) * 4;
            p[0] = p[1] = p[2] = (byte)b;
            p[3] = 255;
        }
}

void R_FogImageTexels(byte *texels) {
    for (int y = 0; y < FOG_IMAGE_T; y++)
        for (int x = 0; x < FOG_IMAGE_S; x++) {
            const float d = R_FogFactor((x + 0.5f) / FOG_IMAGE_S, (y + 0.5f) / FOG_IMAGE_T);
            byte *p = texels + (y * FOG_IMAGE_S + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = (byte)(int)(255 * d);
        }
}

static const textureMode_t modes[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

const textureMode_t *R_FindTextureMode(const char *name) {
    for (const textureMode_t &m : modes)
        if (!Y_stricmp(m.name, name)) return &m;
    ri.Printf(PRINTLVL_NORMAL, "bad filter name\n");
    return nullptr;
}

// Every image in its cell of a 20 x 15 grid, in registry order (with
// r_showImages 2 scaled by its upload size / 512; images past the 300th
// fall below the bottom edge), timed.
void RB_ShowImages(void) {
    RB_Enter2D();
    yglClear(GL_COLOR_BUFFER_BIT);
    yglFinish();
    const int start = ri.Milliseconds();
    const int cellWidth = glConfig.windowWidth / 20, cellHeight = glConfig.windowHeight / 15;
    for (int i = 0; i < tr.numImages; i++) {
        renderImage_t *image = tr.images[i];
        float w = (float)cellWidth, h = (float)cellHeight;
        if (r_showImages->integer == 2) {
            w = cellWidth * image->storedWidth / 512.0f;
            h = cellHeight * image->storedHeight / 512.0f;
        }
        RB_DrawImageCell(image, (float)(i % 20 * cellWidth), (float)(i / 20 * cellHeight), w, h);
    }
    yglFinish();
    ri.Printf(PRINTLVL_NORMAL, "%i msec to draw all images\n", ri.Milliseconds() - start);
}
