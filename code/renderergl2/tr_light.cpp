// tr_light.cpp -- light queries over the world's light grid, and the
// packings of light colours.
#include <math.h>

#include "renderergl2/tr_local.h"

void ColorToRGB16(const vec3_t color, uint16_t rgb16[3]) {
    for (int i = 0; i < 3; i++) {
        // HDR side files come with downloads: a value outside 0 .. 1 (or not
        // a number) is packed as the nearest end
        const float c = color[i] > 0.0f ? (color[i] < 1.0f ? color[i] : 1.0f) : 0.0f;
        rgb16[i] = (uint16_t)(c * 65535.0f + 0.5f);
    }
}

void ColorToRGBM(const vec3_t color, byte rgbm[4]) {
    float m = color[0] > color[1] ? (color[0] > color[2] ? color[0] : color[2]) : (color[1] > color[2] ? color[1] : color[2]);
    if (m < 1.0f / 255.0f) m = 1.0f / 255.0f;
    if (m > 1.0f) m = 1.0f;
    rgbm[3] = (byte)ceilf(m * 255.0f);
    for (int i = 0; i < 3; i++) {
        const float v = color[i] * 255.0f * (255.0f / rgbm[3]);
        rgbm[i] = (byte)(v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f);
    }
}

qboolean R_LightDirForPoint(vec3_t point, vec3_t lightDir, vec3_t normal, worldData_t *world) {
    (void)point, (void)lightDir, (void)normal, (void)world;
    return qfalse;
}

// ===========================================================================
// least so far, for the lighting issue to complete: no light reaches an
// entity and no probe is chosen
// ===========================================================================

void R_SetupEntityLighting(const trRefdef_t *refdef, trRefEntity_t *ent) {
    (void)refdef;
    if (ent->lightingCalculated) return;
    ent->lightingCalculated = qtrue;
    VectorClear(ent->ambientLight);
    VectorClear(ent->directedLight);
    VectorSet(ent->lightDir, 0, 0, 1);
    ent->ambientLightInt = 0;
}

int R_CubemapForPoint(const vec3_t point) {
    (void)point;
    return 0;
}
