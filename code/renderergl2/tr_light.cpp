// tr_light.cpp -- entity lighting from the world's light grid and the
// scene's dynamic lights, the light queries over the grid (direction at a
// world vertex, nearest cubemap probe), the dynamic lights that reach a
// brush model, and the packings of light colours.
#include <math.h>
#include <string.h>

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

static const float *R_LightingOrigin(const trRefEntity_t *ent) {
    return (ent->e.renderfx & RF_LIGHTING_ORIGIN) ? ent->e.lightingOrigin : ent->e.origin;
}

void R_SetupEntityLightingGrid(trRefEntity_t *ent, const worldData_t *world) {
    const float *origin = R_LightingOrigin(ent);
    int pos[3];
    float frac[3];
    for (int i = 0; i < 3; i++) {
        const float v = (origin[i] - world->lightGridOrigin[i]) * world->lightGridInverseSize[i];
        const float cell = floorf(v);
        frac[i] = v - cell;
        pos[i] = cell < 0 ? 0 : (cell > world->lightGridBounds[i] - 1 ? world->lightGridBounds[i] - 1 : (int)cell);
    }
    VectorClear(ent->ambientLight);
    VectorClear(ent->directedLight);
    vec3_t direction = {0, 0, 0};
    float totalFactor = 0;

    const int step[3] = {1, world->lightGridBounds[0], world->lightGridBounds[0] * world->lightGridBounds[1]};
    const int base = pos[0] * step[0] + pos[1] * step[1] + pos[2] * step[2];
    const byte *grid = (const byte *)world->lightGridData;
    for (int corner = 0; corner < 8; corner++) {
        float factor = 1.0f;
        int index = base;
        bool outside = false;
        for (int j = 0; j < 3; j++) {
            if (corner & (1 << j)) {
                if (pos[j] + 1 > world->lightGridBounds[j] - 1) outside = true;  // past the last point
                factor *= frac[j];
                index += step[j];
            } else {
                factor *= 1.0f - frac[j];
            }
        }
        if (outside) continue;
        const byte *data = grid + index * 8;
        const uint16_t *hdr = world->lightGridDataHdr ? world->lightGridDataHdr + index * 6 : nullptr;
        if (hdr ? !(hdr[0] | hdr[1] | hdr[2] | hdr[3] | hdr[4] | hdr[5]) : !(data[0] | data[1] | data[2] | data[3] | data[4] | data[5]))
            continue;  // a point inside a wall: no light data
        totalFactor += factor;
        for (int k = 0; k < 3; k++) {
            if (hdr) {
                ent->ambientLight[k] += factor * hdr[k] / 257.0f;
                ent->directedLight[k] += factor * hdr[k + 3] / 257.0f;
            } else {
                ent->ambientLight[k] += factor * data[k];
                ent->directedLight[k] += factor * data[k + 3];
            }
        }
        const int lat = data[7] * (FUNCTABLE_SIZE / 256), lng = data[6] * (FUNCTABLE_SIZE / 256);
        const float sinLat = tr.sinTable[lat], cosLat = tr.sinTable[(lat + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
        const float sinLng = tr.sinTable[lng], cosLng = tr.sinTable[(lng + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
        const vec3_t normal = {cosLat * sinLng, sinLat * sinLng, cosLng};
        VectorMA(direction, factor, normal, direction);
    }
    if (totalFactor > 0 && totalFactor < 0.99f) {
        VectorScale(ent->ambientLight, 1.0f / totalFactor, ent->ambientLight);
        VectorScale(ent->directedLight, 1.0f / totalFactor, ent->directedLight);
    }
    VectorScale(ent->ambientLight, r_ambientScale->value, ent->ambientLight);
    VectorScale(ent->directedLight, r_directedScale->value, ent->directedLight);
    VectorNormalize2(direction, ent->lightDir);
}

// The light at a point for the client (R_LightForPoint): the world's grid.
void R_SetupEntityLightingGrid(trRefEntity_t *ent) {
    if (tr.world) R_SetupEntityLightingGrid(ent, tr.world);
}

static void R_ScaleToCeiling(vec3_t c) {
    const float max = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
    if (max > 255.0f) VectorScale(c, 255.0f / max, c);
}

void R_SetupEntityLighting(const trRefdef_t *refdef, trRefEntity_t *ent) {
    if (ent->lightingCalculated) return;
    ent->lightingCalculated = qtrue;

    if (ent->e.renderfx & RF_FULLBRIGHT) {
        VectorSet(ent->ambientLight, 127, 127, 127);
        ent->ambientLightInt = 0;
        byte *packed = (byte *)&ent->ambientLightInt;
        packed[0] = packed[1] = packed[2] = 127, packed[3] = 255;
        VectorClear(ent->directedLight);
        VectorSet(ent->lightDir, 0, 0, 1);
        for (int i = 0; i < 3; i++) ent->modelLightDir[i] = ent->e.axis[i][2];
        return;
    }
    const float *origin = R_LightingOrigin(ent);

    if (!(refdef->rdflags & RDF_NOWORLDMODEL) && tr.world && tr.world->lightGridData) {
        R_SetupEntityLightingGrid(ent, tr.world);
    } else {
        const float l = 150.0f * tr.identityLight;
        VectorSet(ent->ambientLight, l, l, l);
        VectorSet(ent->directedLight, l, l, l);
        VectorCopy(tr.sunDirection, ent->lightDir);
    }
    // the minimum light, so that nothing is fully dark
    for (int i = 0; i < 3; i++) ent->ambientLight[i] += 32.0f * tr.identityLight;

    vec3_t lightDir;
    VectorScale(ent->lightDir, VectorLength(ent->directedLight), lightDir);
    R_AddDlightsToEntityLight(refdef->num_dlights, refdef->dlights, origin, ent->directedLight, lightDir);
    R_ScaleToCeiling(ent->ambientLight);
    R_ScaleToCeiling(ent->directedLight);

    if (r_debugLight->integer && (ent->e.renderfx & RF_FIRST_PERSON)) {
        const auto strongest = [](const vec3_t c) {
            int v = (int)c[0];
            if (c[1] > v) v = (int)c[1];
            else if (c[2] > v) v = (int)c[2];
            return v;
        };
        ri.Printf(PRINTLVL_NORMAL, "amb:%i  dir:%i\n", strongest(ent->ambientLight), strongest(ent->directedLight));
    }
    byte *packed = (byte *)&ent->ambientLightInt;
    for (int i = 0; i < 3; i++) packed[i] = (byte)ri.ftol(ent->ambientLight[i]);
    packed[3] = 255;

    VectorNormalize2(lightDir, ent->lightDir);
    for (int i = 0; i < 3; i++) ent->modelLightDir[i] = DotProduct(ent->lightDir, ent->e.axis[i]);
}

qboolean R_LightDirForPoint(vec3_t point, vec3_t lightDir, vec3_t normal, worldData_t *world) {
    if (!world->lightGridData) return qfalse;
    trRefEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    VectorCopy(point, ent.e.origin);
    R_SetupEntityLightingGrid(&ent, world);
    if (DotProduct(ent.lightDir, normal) > 0.2f) VectorCopy(ent.lightDir, lightDir);
    else VectorCopy(normal, lightDir);
    return qtrue;
}

int R_CubemapForPoint(const vec3_t point) {
    if (!r_cubeMapping->integer || !tr.numCubemaps) return 0;
    int best = -1;
    float bestDist = 68719476736.0f;  // 2^36
    for (int i = 0; i < tr.numCubemaps; i++) {
        vec3_t d;
        VectorSubtract(point, tr.cubemaps[i].origin, d);
        const float dist = DotProduct(d, d);
        if (dist < bestDist) best = i, bestDist = dist;
    }
    return best + 1;
}

void R_DlightBmodel(brushModel_t *bmodel) {
    R_TransformDlights(tr.refdef.num_dlights, tr.refdef.dlights, &tr.orient);
    int mask = 0;
    for (int i = 0; i < tr.refdef.num_dlights; i++) {
        const dlight_t *dl = &tr.refdef.dlights[i];
        int j = 0;
        for (; j < 3; j++) {
            if (dl->transformed[j] - bmodel->bounds[1][j] > dl->radius) break;
            if (bmodel->bounds[0][j] - dl->transformed[j] > dl->radius) break;
        }
        if (j == 3) mask |= 1 << (i & 31);
    }
    tr.currentEntity->touchesDlight = mask ? qtrue : qfalse;
    for (int i = 0; i < bmodel->numSurfaces; i++) {
        const int type = *bmodel->firstSurface[i].data;
        if (type == SURFTYPE_FACE || type == SURFTYPE_GRID || type == SURFTYPE_TRIANGLES)
            ((surfaceGeometry_t *)bmodel->firstSurface[i].data)->dlightBits = mask;
    }
}
