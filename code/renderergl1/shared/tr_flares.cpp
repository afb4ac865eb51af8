// tr_flares.cpp -- the flare pool both libraries share: clearing it, adding
// a flare seen this view (a world flare surface or a dynamic light), the
// world flare surface's tessellator, and the depth test and fade of a
// view's flares. Reading the depth pixel and drawing are each library's
// own (RB_ReadFlareDepth, RB_RenderFlares).
#include <math.h>

#include "tr_local.h"

// Keeps a fixed pool of flares alive across frames on two linked lists, one in use and one free.
// Adding a flare projects its point to a window pixel and claims or refreshes its entry.
// RB_TestViewFlares then compares the depth at that pixel with the flare's own, moves the fade and
// frees stale or faded entries. RB_FlareSquare and RB_FlareLook give the corners, size and colour
// for drawing. R_ClearFlares has to run first, since until then both lists are empty and every add
// is dropped.
flareState_t r_flareStructs[MAX_FLARES];
flareState_t *r_activeFlares, *r_inactiveFlares;
float flareCoeff;

// A coefficient of 0 would make every intensity in RB_FlareLook 0, so it falls back to 150.
float R_FlareCoeffValue(void) { return r_flareCoeff->value == 0 ? 150.0f : r_flareCoeff->value; }

void R_ClearFlares(void) {
    memset(r_flareStructs, 0, sizeof(r_flareStructs));
    r_activeFlares = nullptr;
    r_inactiveFlares = nullptr;
    for (int i = 0; i < MAX_FLARES; i++) {
        r_flareStructs[i].next = r_inactiveFlares;
        r_inactiveFlares = &r_flareStructs[i];
    }
    flareCoeff = R_FlareCoeffValue();
}

void RB_AddFlare(void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal) {
    backEnd.pc.c_flareAdds++;

    float facing = 1;
    if (normal && (normal[0] || normal[1] || normal[2])) {
        vec3_t toView;
        VectorSubtract(backEnd.viewParms.orient.origin, point, toView);
        const float lengthSq = DotProduct(toView, toView);
        // With the eye exactly on the point the vector stays zero, so facing becomes 0 and the
        // flare's colour black.
        if (lengthSq > 0) VectorScale(toView, Y_rsqrt(lengthSq), toView);
        const float d = DotProduct(toView, normal);
        if (d < 0) return;  // seen from behind
        facing = d;
    }

    vec4_t eye, clip, normalized, window;
    R_TransformModelToClip(point, backEnd.orient.modelMatrix, backEnd.viewParms.projectionMatrix, eye, clip);
    // off the view (and NaN, which fails every test below)
    if (!(clip[0] < clip[3] && clip[0] > -clip[3] && clip[1] < clip[3] && clip[1] > -clip[3] && clip[2] < clip[3] &&
          clip[2] > -clip[3]))
        return;
    if (!R_TransformClipToWindow(clip, &backEnd.viewParms, normalized, window)) return;
    if (window[0] < 0 || window[0] >= backEnd.viewParms.viewportWidth || window[1] < 0 ||
        window[1] >= backEnd.viewParms.viewportHeight)
        return;

    flareState_t *f;
    // The surface pointer serves only as an identity. Scene and portal are part of the key, so a
    // flare seen both directly and in a portal fades separately in each.
    for (f = r_activeFlares; f; f = f->next) {
        if (f->surface == surface && f->frameSceneNum == backEnd.viewParms.frameSceneNum &&
            f->inPortal == backEnd.viewParms.isPortal)
            break;
    }
    if (!f) {
        if (!r_inactiveFlares) return;  // the pool is full
        f = r_inactiveFlares;
        r_inactiveFlares = f->next;
        f->next = r_activeFlares;
        r_activeFlares = f;
        f->surface = surface;
        f->frameSceneNum = backEnd.viewParms.frameSceneNum;
        f->inPortal = backEnd.viewParms.isPortal;
        // For any frame count above 0 this forces the reset below, so a reused entry does not
        // inherit its last owner's fade.
        f->addedFrame = -1;
    }

    // not seen in the previous frame: it starts hidden, long faded out
    if (f->addedFrame != backEnd.viewParms.frameCount - 1) {
        f->visible = qfalse;
        f->fadeTime = backEnd.refdef.time - 2000;
    }
    f->addedFrame = backEnd.viewParms.frameCount;
    f->fogNum = fogNum;
    VectorCopy(point, f->origin);
    // A flare turned 60 degrees from the eye keeps half its colour.
    VectorScale(color, facing, f->color);
    f->windowX = backEnd.viewParms.viewportX + (int)window[0];
    f->windowY = backEnd.viewParms.viewportY + (int)window[1];
    // Eye space looks down negative z, so a flare 500 units ahead has eyeZ -500.
    f->eyeZ = eye[2];
}

void RB_AddDlightFlares(void) {
    if (!r_flares->integer) return;
    for (int i = 0; i < backEnd.refdef.num_dlights; i++) {
        dlight_t *l = &backEnd.refdef.dlights[i];
        int fogNum = 0;
        if (tr.world) {
            // Fog 0 means no fog, so the search starts at 1; the first volume containing the light
            // wins.
            for (int j = 1; j < tr.world->numfogs; j++) {
                const worldFog_t *fog = &tr.world->fogs[j];
                int k;
                for (k = 0; k < 3; k++)
                    if (l->origin[k] < fog->bounds[0][k] || l->origin[k] > fog->bounds[1][k]) break;
                if (k == 3) {
                    fogNum = j;
                    break;
                }
            }
        }
        RB_AddFlare(l, fogNum, l->origin, l->color, nullptr);
    }
}

void RB_SurfaceFlare(void *surface) {
    flareSurface_t *flare = (flareSurface_t *)surface;
    // Adds no vertexes to the batch, only takes its fog number.
    if (r_flares->integer) RB_AddFlare(flare, tess.fogNum, flare->origin, flare->color, flare->normal);
}

// How far the fade has gone: in from 0 while visible, out from 1 while not.
static void RB_TestFlare(flareState_t *f) {
    backEnd.pc.c_flareTests++;
    const float depth = RB_ReadFlareDepth(f);

    const float *p = backEnd.viewParms.projectionMatrix;
    // Inverts the projection to get eye z back from depth. With p[10] = -1, p[11] = -1 and p[14] =
    // -8, depth 0.5 gives -8 / (0 + 1) = -8.
    const float screenZ = p[14] / ((2 * depth - 1) * p[11] - p[10]);
    // The 24 units of slack keep a flare from being hidden by the surface it sits on. For a flare
    // at -500, a surface at -480 leaves it visible and one at -400 hides it.
    const bool visible = screenZ - f->eyeZ < 24;

    float fade;
    if (visible) {
        if (!f->visible) {
            f->visible = qtrue;
            // One millisecond back makes the first fade just above 0 when r_flareFade is positive.
            // At exactly 0 RB_TestViewFlares would free the entry, and the flare would start
            // hidden again at its next add.
            f->fadeTime = backEnd.refdef.time - 1;
        }
        fade = (backEnd.refdef.time - f->fadeTime) * 0.001f * r_flareFade->value;
    } else {
        if (f->visible) {
            f->visible = qfalse;
            f->fadeTime = backEnd.refdef.time - 1;
        }
        // With r_flareFade 5, a flare hidden for 100 ms is at 0.5, and it is gone after 200 ms.
        fade = 1 - (backEnd.refdef.time - f->fadeTime) * 0.001f * r_flareFade->value;
    }
    f->drawIntensity = fade < 0 ? 0 : fade > 1 ? 1 : fade;
}

qboolean RB_TestViewFlares(void) {
    if (!r_flares->integer) return qfalse;
    if (r_flareCoeff->modified) {
        flareCoeff = R_FlareCoeffValue();
        r_flareCoeff->modified = qfalse;
    }

    // no entity's settings reach the flares
    backEnd.currentEntity = &tr.worldEntity;
    backEnd.orient = backEnd.viewParms.world;

    const viewParms_t &view = backEnd.viewParms;
    qboolean draw = qfalse;
    // prev points at the link that leads to f, so unlinking the head needs no special case. After
    // a removal prev stays put, as its link already holds the next entry.
    flareState_t **prev = &r_activeFlares;
    while (flareState_t *f = *prev) {
        if (f->addedFrame < view.frameCount - 1) {  // not added lately: freed
            *prev = f->next;
            f->next = r_inactiveFlares;
            r_inactiveFlares = f;
            continue;
        }
        // Entries of other scenes or portal views stay listed but get 0, so no intensity left from
        // an earlier test carries into this view.
        f->drawIntensity = 0;
        if (f->frameSceneNum == view.frameSceneNum && f->inPortal == view.isPortal) {
            RB_TestFlare(f);
            if (!f->drawIntensity) {  // faded out
                *prev = f->next;
                f->next = r_inactiveFlares;
                r_inactiveFlares = f;
                continue;
            }
            draw = qtrue;
        }
        prev = &f->next;
    }
    return draw;
}

const int rb_flareIndexes[6] = {0, 1, 2, 0, 2, 3};

void RB_FlareSquare(const flareState_t *f, float size, flareCorner_t corners[4]) {
    // The corners go round the square in the order rb_flareIndexes expects. size is half an edge:
    // 10 at pixel (100, 50) spans 90 to 110 and 40 to 60.
    static const float unit[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 4; i++) {
        corners[i].x = f->windowX + unit[i][0] * size;
        corners[i].y = f->windowY + unit[i][1] * size;
        corners[i].s = unit[i][0] > 0 ? 1 : 0;
        corners[i].t = unit[i][1] > 0 ? 1 : 0;
    }
}

qboolean RB_FlareLook(const flareState_t *f, float *size, vec3_t color) {
    backEnd.pc.c_flareRenders++;
    // Holding the distance at 1 or more bounds the 8 / distance term and avoids dividing by zero.
    const float distance = f->eyeZ > -1 ? 1 : -f->eyeZ;
    *size = backEnd.viewParms.viewportWidth * (r_flareSize->value / 640.0f + 8 / distance);
    // Intensity is the square of k / (distance + k), with k = size * sqrt(flareCoeff), so it nears
    // 1 close up and falls with distance. Size 46.4, coefficient 150 and distance 800 give about
    // 0.17.
    const float factor = distance + *size * sqrtf(flareCoeff);
    const float intensity = flareCoeff * *size * *size / (factor * factor);

    // the fog between the eye and the flare dims it: its modulation of the
    // one vertex at the flare's origin
    byte fogFactors[4] = {255, 255, 255, 255};
    if (tr.world && f->fogNum > 0 && f->fogNum < tr.world->numfogs) {
        // The shared batch is used as scratch space here, so it must hold no unfinished geometry
        // when this is called.
        tess.numVertexes = 1;
        VectorCopy(f->origin, tess.xyz[0]);
        tess.fogNum = f->fogNum;
        RB_CalcModulateColorsByFog(fogFactors);
        if (!fogFactors[0] && !fogFactors[1] && !fogFactors[2]) return qfalse;  // all fog
    }
    // The fog factors run to 255, so the colour comes out on a 0 to 255 scale, not 0 to 1.
    for (int i = 0; i < 3; i++) color[i] = f->color[i] * f->drawIntensity * intensity * fogFactors[i];
    return qtrue;
}
