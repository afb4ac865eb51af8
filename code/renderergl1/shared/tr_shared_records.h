// tr_shared_records.h -- records both renderer libraries lay out the same
// way and the shared batch code reads: waves and vertex deforms, world fog
// volumes and orientations. Each library's tr_local.h includes this before
// its own records (its shaders and world hold them).
#pragma once

#include "renderer_common/tr_common.h"

// Waves and vertex deforms of shaders.
enum genFunc_t { GF_NONE, GF_SIN, GF_SQUARE, GF_TRIANGLE, GF_SAWTOOTH, GF_INVERSE_SAWTOOTH, GF_NOISE, GF_RANDOM };

struct waveForm_t {
    int func;  // genFunc_t
    float base;
    float amplitude;
    float phase;
    float frequency;
};

struct vertexDeform_t {
    int kind;  // deformGen_t
    vec3_t moveVector;
    waveForm_t wave;
    float spread;
    float bulgeWidth;
    float bulgeHeight;
    float bulgeSpeed;
};

struct fogParms_t {
    vec3_t color;
    float depthForOpaque;
};

// One fog volume of the world (index 0 of the world's array is unused).
struct worldFog_t {
    int originalBrushNumber;
    vec3_t bounds[2];
    unsigned colorInt;  // packed RGBA of the fog colour
    float tcScale;      // 1 / (8 * depthForOpaque) of the fog texture
    fogParms_t parms;
    int hasSurface;    // the volume has a visible side
    float surface[4];  // its plane: normal and distance
};
static_assert(sizeof(worldFog_t) == 72, "world fogs take 72 bytes each");

// An orientation: of the eye, or of an entity relative to the eye.
struct orientationr_t {
    vec3_t origin;
    vec3_t axis[3];
    vec3_t viewOrigin;      // the eye in this orientation's local space
    float modelMatrix[16];  // column-major GL model-view matrix
    float transformMatrix[16];  // model to world (the GLSL library's; columns: axes, origin)
};

// Scene limits of a frame, the same in both libraries.
#define MAX_DLIGHTS 32          // dynamic lights of a frame
#define MAX_REFENTITIES 1023    // scene entities of a frame
#define REFENTITYNUM_WORLD 1023 // the entity number of world surfaces
#define MAX_DRAWSURFS 0x10000   // draw surfaces of a frame (the write position wraps)
#define DRAWSURF_MASK (MAX_DRAWSURFS - 1)

// One dynamic light of a scene.
struct dlight_t {
    vec3_t origin;
    vec3_t color;  // 0..1 RGB
    float radius;
    vec3_t transformed;  // origin in the current entity's space (R_TransformDlights)
    int additive;        // added with RE_AddAdditiveLightToScene
};
