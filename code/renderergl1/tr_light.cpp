// tr_light.cpp -- entity lighting and dynamic lights: the light-grid sample
// at an entity's lighting point, the entity's ambient and directed light
// with the scene's dynamic lights, and which scene lights touch a brush
// model's surfaces.
#include <math.h>

#include "renderergl1/tr_local.h"

// Works out which dynamic lights reach a brush model and how strongly an entity is lit.
// R_DlightBmodel box-tests the lights in the model's own space and copies one bit mask into its
// surfaces. R_SetupEntityLighting takes its base light from the grid sample or a fixed fallback,
// then adds the ambient floor and dynamic lights, and finally turns the direction into entity
// space. Both rely on the global tr, whose orient and currentEntity must already belong to the
// model when R_DlightBmodel runs.
void R_DlightBmodel(brushModel_t *bmodel) {
    // the lights into the entity's space
    R_TransformDlights(tr.refdef.num_dlights, tr.refdef.dlights, &tr.orient);

    int mask = 0;
    for (int i = 0; i < tr.refdef.num_dlights; i++) {
        const dlight_t *dl = &tr.refdef.dlights[i];
        int k;
        for (k = 0; k < 3; k++) {
            // With a box maximum of 64, a light at 100 with radius 30 is 36 away and breaks out.
            // Exact contact still counts as touching.
            if (dl->transformed[k] - bmodel->bounds[1][k] > dl->radius) break;
            if (bmodel->bounds[0][k] - dl->transformed[k] > dl->radius) break;
        }
        if (k == 3) mask |= 1 << (i & 31);
    }
    tr.currentEntity->needDlights = mask != 0;
    tr.currentEntity->dlightMask = mask;

    for (int i = 0; i < bmodel->numSurfaces; i++) {
        int *data = bmodel->firstSurface[i].data;
        // The leading int tells the record's real type. Other types have no dlightBits, so writing
        // there would overwrite their own data.
        switch (*data) {
        case SURFTYPE_FACE: ((faceSurface_t *)data)->dlightBits = mask; break;
        case SURFTYPE_GRID: ((gridSurface_t *)data)->dlightBits = mask; break;
        case SURFTYPE_TRIANGLES: ((triangleSurface_t *)data)->dlightBits = mask; break;
        default: break;
        }
    }
}

// ===========================================================================
// entity lighting
// ===========================================================================

static inline const float *R_LightingPoint(const trRefEntity_t *ent) {
    return (ent->e.renderfx & RF_LIGHTING_ORIGIN) ? ent->e.lightingOrigin : ent->e.origin;
}

// Blends the eight grid points around the lighting point. The caller must have checked that the
// world and its grid data exist.
void R_SetupEntityLightingGrid(trRefEntity_t *ent) {
    const worldData_t *world = tr.world;
    vec3_t lightOrigin;
    VectorSubtract(R_LightingPoint(ent), world->lightGridOrigin, lightOrigin);

    int pos[3];
    float frac[3];
    for (int i = 0; i < 3; i++) {
        const float v = lightOrigin[i] * world->lightGridInverseSize[i];
        const float cell = floorf(v);
        frac[i] = v - cell;
        // The test is negated because NaN fails every comparison, so it lands here too.
        if (!(frac[i] >= 0 && frac[i] <= 1)) frac[i] = 0;  // NaN and infinite points
        // clamped as a float first: a module's point may be huge or NaN
        const float last = (float)(world->lightGridBounds[i] - 1);
        // Points outside the grid use its edge cells. NaN fails the first test and gives 0, so no
        // unrepresentable float is cast to int.
        pos[i] = cell >= 0 ? (cell <= last ? (int)cell : (int)last) : 0;
    }

    VectorClear(ent->ambientLight);
    VectorClear(ent->directedLight);
    vec3_t direction = {0, 0, 0};
    float totalFactor = 0;

    // X varies fastest: bounds of 10, 20 and 5 give steps of 1, 10 and 200.
    const int gridStep[3] = {1, world->lightGridBounds[0], world->lightGridBounds[0] * world->lightGridBounds[1]};
    const lightGridPoint_t *gridData =
        world->lightGridData + pos[0] * gridStep[0] + pos[1] * gridStep[1] + pos[2] * gridStep[2];

    // Bit j of i picks the upper neighbour on axis j. With fractions 0.25, 0.5 and 0, corner 3
    // weighs 0.25 * 0.5 * 1 = 0.125.
    for (int i = 0; i < 8; i++) {
        float factor = 1.0f;
        const lightGridPoint_t *data = gridData;
        int j;
        for (j = 0; j < 3; j++) {
            if (i & (1 << j)) {
                if (pos[j] + 1 > world->lightGridBounds[j] - 1) break;  // beyond the last cell
                factor *= frac[j];
                data += gridStep[j];
            } else {
                factor *= 1.0f - frac[j];
            }
        }
        if (j != 3) continue;
        if (!(data->ambient[0] + data->ambient[1] + data->ambient[2])) continue;  // inside a wall

        totalFactor += factor;
        for (int k = 0; k < 3; k++) {
            ent->ambientLight[k] += factor * data->ambient[k];
            ent->directedLight[k] += factor * data->directed[k];
        }
        // Scales a byte angle to the 1024-entry table, so 64 becomes index 256, a quarter of the
        // way round.
        const int lat = data->latLong[1] * (FUNCTABLE_SIZE / 256);
        const int lng = data->latLong[0] * (FUNCTABLE_SIZE / 256);
        vec3_t normal;
        normal[0] = tr.sinTable[(lat + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK] * tr.sinTable[lng & FUNCTABLE_MASK];
        normal[1] = tr.sinTable[lat & FUNCTABLE_MASK] * tr.sinTable[lng & FUNCTABLE_MASK];
        normal[2] = tr.sinTable[(lng + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
        VectorMA(direction, factor, normal, direction);
    }

    // Skipped corners leave the weights short of 1; a total of 0.5 doubles the sums. With no
    // usable corner the light stays zero and nothing is divided by zero.
    if (totalFactor > 0 && totalFactor < 0.99f) {
        const float inv = 1.0f / totalFactor;
        VectorScale(ent->ambientLight, inv, ent->ambientLight);
        VectorScale(ent->directedLight, inv, ent->directedLight);
    }
    VectorScale(ent->ambientLight, r_ambientScale->value, ent->ambientLight);
    VectorScale(ent->directedLight, r_directedScale->value, ent->directedLight);
    VectorNormalize2(direction, ent->lightDir);
}

void R_SetupEntityLighting(const trRefdef_t *refdef, trRefEntity_t *ent) {
    if (ent->lightingCalculated) return;
    // Set before the full-bright return, so that path also runs only once.
    ent->lightingCalculated = qtrue;

    if (ent->e.renderfx & RF_FULLBRIGHT) {
        VectorSet(ent->lightDir, 0, 0, 1);
        VectorSet(ent->ambientLight, 127, 127, 127);
        VectorClear(ent->directedLight);
        byte *packed = (byte *)&ent->ambientLightInt;
        packed[0] = packed[1] = packed[2] = 127;
        packed[3] = 255;
        return;
    }

    const float *lightOrigin = R_LightingPoint(ent);
    if (!(refdef->rdflags & RDF_NOWORLDMODEL) && tr.world && tr.world->lightGridData) {
        R_SetupEntityLightingGrid(ent);
    } else {
        const float v = tr.identityLight * 150;
        VectorSet(ent->ambientLight, v, v, v);
        VectorSet(ent->directedLight, v, v, v);
        VectorCopy(tr.sunDirection, ent->lightDir);
    }

    // every entity gets at least this much
    for (int i = 0; i < 3; i++) ent->ambientLight[i] += tr.identityLight * 32;

    vec3_t lightDir;
    // The direction carries the directed light's strength as its length, so it must stay
    // unnormalised until the dynamic lights have been added.
    VectorScale(ent->lightDir, VectorLength(ent->directedLight), lightDir);
    R_AddDlightsToEntityLight(refdef->num_dlights, refdef->dlights, lightOrigin, ent->directedLight, lightDir);

    // Only ambient is capped, which keeps it within a byte for the packing below.
    for (int i = 0; i < 3; i++)
        if (ent->ambientLight[i] > tr.identityLightByte) ent->ambientLight[i] = (float)tr.identityLightByte;

    if (r_debuglight->integer && (ent->e.renderfx & RF_FIRST_PERSON)) {
        const float *a = ent->ambientLight, *d = ent->directedLight;
        const float maxA = a[0] > a[1] ? (a[0] > a[2] ? a[0] : a[2]) : (a[1] > a[2] ? a[1] : a[2]);
        const float maxD = d[0] > d[1] ? (d[0] > d[2] ? d[0] : d[2]) : (d[1] > d[2] ? d[1] : d[2]);
        ri.Printf(PRINTLVL_NORMAL, "amb:%i  dir:%i\n", (int)maxA, (int)maxD);
    }

    byte *packed = (byte *)&ent->ambientLightInt;
    for (int i = 0; i < 3; i++) packed[i] = (byte)ri.ftol(ent->ambientLight[i]);
    packed[3] = 255;

    VectorNormalize(lightDir);
    // Projects the world direction onto the entity's axes. With axis 0 at (0, 1, 0) and axis 1 at
    // (-1, 0, 0), light from (1, 0, 0) becomes (0, -1, 0).
    ent->lightDir[0] = DotProduct(lightDir, ent->e.axis[0]);
    ent->lightDir[1] = DotProduct(lightDir, ent->e.axis[1]);
    ent->lightDir[2] = DotProduct(lightDir, ent->e.axis[2]);
}
