// yfiles.h -- the world map file ("maps/%s.bsp"): its header, its 17 lumps
// and their records. The collision model and both renderer libraries read it.
//
// Every record here is a file layout written by the outside map compiler:
// changing a size or an offset breaks every map. All integers are 32-bit
// little-endian, all reals IEEE single precision, all offsets byte offsets
// from the start of the file, all indexes zero-based into the named lump.
#pragma once

#include <cstddef>
#include <cstdint>

#define BSP_IDENT "WBSP"  // written by the compiler, never tested
#define BSP_VERSION 46    // every reader refuses any other

#define BSP_LIGHTMAP_SIZE 128                                           // texels per side
#define BSP_LIGHTMAP_BYTES (BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE * 3)  // one RGB image

// bspLumpIndex_t: the lumps in header order.
typedef enum {
    BSPLUMP_ENTITIES = 0,      // entity text, zero-terminated
    BSPLUMP_SHADERS = 1,       // bspShader_t
    BSPLUMP_PLANES = 2,        // bspPlane_t
    BSPLUMP_NODES = 3,         // bspNode_t
    BSPLUMP_LEAFS = 4,         // bspLeaf_t
    BSPLUMP_LEAFSURFACES = 5,  // int32 surface index
    BSPLUMP_LEAFBRUSHES = 6,   // int32 brush index
    BSPLUMP_MODELS = 7,        // bspModel_t
    BSPLUMP_BRUSHES = 8,       // bspBrush_t
    BSPLUMP_BRUSHSIDES = 9,    // bspBrushSide_t
    BSPLUMP_DRAWVERTS = 10,    // bspDrawVert_t
    BSPLUMP_DRAWINDEXES = 11,  // int32 vertex index, relative to the surface's first vertex
    BSPLUMP_FOGS = 12,         // bspFog_t
    BSPLUMP_SURFACES = 13,     // bspSurface_t
    BSPLUMP_LIGHTMAPS = 14,    // BSP_LIGHTMAP_BYTES per image
    BSPLUMP_LIGHTGRID = 15,    // bspLightGridCell_t
    BSPLUMP_VISIBILITY = 16,   // cluster count, row size, rows
    BSP_NUM_LUMPS = 17
} bspLumpIndex_t;

typedef struct {
    int32_t fileofs;  // byte offset from the start of the file
    int32_t filelen;  // byte count of the lump's records
} bspLump_t;

typedef struct {
    char ident[4];    // "WBSP"
    int32_t version;  // BSP_VERSION
    bspLump_t lumps[BSP_NUM_LUMPS];
} bspFileHeader_t;

typedef struct {
    char shader[64];       // name, zero-terminated within the 64 bytes
    int32_t surfaceFlags;  // reported by traces that hit a side or patch with it
    int32_t contentFlags;  // contents of brushes and patches with it
} bspShader_t;

typedef struct {
    float normal[3];  // unit length
    float dist;       // points p with normal . p == dist lie on the plane
} bspPlane_t;

typedef struct {
    int32_t planeNum;
    int32_t children[2];  // front, back; negative c names leaf -1 - c
    int32_t mins[3];      // renderers only
    int32_t maxs[3];
} bspNode_t;

typedef struct {
    int32_t cluster;  // -1: no cluster
    int32_t area;     // -1: no area
    int32_t mins[3];  // renderers only
    int32_t maxs[3];
    int32_t firstLeafSurface;
    int32_t numLeafSurfaces;
    int32_t firstLeafBrush;
    int32_t numLeafBrushes;
} bspLeaf_t;

typedef struct {
    float mins[3];
    float maxs[3];
    int32_t firstSurface;
    int32_t numSurfaces;
    int32_t firstBrush;
    int32_t numBrushes;
} bspModel_t;

// The first six sides of a brush are its bounds in the order -x, +x, -y, +y,
// -z, +z; side planes face out of the brush.
typedef struct {
    int32_t firstSide;
    int32_t numSides;
    int32_t shaderNum;  // its content flags are the brush's contents
} bspBrush_t;

typedef struct {
    int32_t planeNum;
    int32_t shaderNum;  // its surface flags are reported when a trace hits the side
} bspBrushSide_t;

typedef struct {
    float xyz[3];
    float st[2];
    float lightmap[2];
    float normal[3];
    uint8_t color[4];
} bspDrawVert_t;

typedef struct {
    char shader[64];
    int32_t brushNum;     // the fog fills that brush's bounds
    int32_t visibleSide;  // index among the brush's sides, -1 for none
} bspFog_t;

// bspSurfaceType_t: any other value is invalid.
typedef enum {
    BSPSURF_BAD = 0,
    BSPSURF_PLANAR = 1,     // convex polygon; lightmapVecs[2] is the plane normal
    BSPSURF_PATCH = 2,      // patchWidth x patchHeight control points, row by row
    BSPSURF_TRIANGLES = 3,  // triangle soup
    BSPSURF_FLARE = 4       // lightmapOrigin position, vecs[0] colour, vecs[2] normal
} bspSurfaceType_t;

typedef struct {
    int32_t shaderNum;
    int32_t fogNum;       // -1 for none
    int32_t surfaceType;  // bspSurfaceType_t
    int32_t firstVert;
    int32_t numVerts;
    int32_t firstIndex;
    int32_t numIndexes;
    int32_t lightmapNum;
    int32_t lightmapX, lightmapY;
    int32_t lightmapWidth, lightmapHeight;
    float lightmapOrigin[3];
    float lightmapVecs[3][3];  // patches: 0 and 1 are the subdivision group's corners
    int32_t patchWidth;        // control points per row
    int32_t patchHeight;       // rows of control points
} bspSurface_t;

typedef struct {
    uint8_t ambientLight[3];
    uint8_t directedLight[3];
    uint8_t latLong[2];  // angle from +z, angle around z from +x; 360/256 degree steps
} bspLightGridCell_t;

// Visibility lump: int32 cluster count, int32 row size in bytes, then one row
// per cluster; bit (c & 7) of byte (c >> 3) of row r: cluster c may be seen
// from cluster r. An empty lump means every cluster sees every other.
#define BSP_VIS_HEADER_BYTES 8

static_assert(sizeof(bspLump_t) == 8, "map file layout");
static_assert(sizeof(bspFileHeader_t) == 144, "map file layout");
static_assert(sizeof(bspShader_t) == 72, "map file layout");
static_assert(sizeof(bspPlane_t) == 16, "map file layout");
static_assert(sizeof(bspNode_t) == 36, "map file layout");
static_assert(sizeof(bspLeaf_t) == 48, "map file layout");
static_assert(sizeof(bspModel_t) == 40, "map file layout");
static_assert(sizeof(bspBrush_t) == 12, "map file layout");
static_assert(sizeof(bspBrushSide_t) == 8, "map file layout");
static_assert(sizeof(bspDrawVert_t) == 44, "map file layout");
static_assert(offsetof(bspDrawVert_t, color) == 40, "map file layout");
static_assert(sizeof(bspFog_t) == 72, "map file layout");
static_assert(sizeof(bspSurface_t) == 104, "map file layout");
static_assert(offsetof(bspSurface_t, lightmapOrigin) == 48, "map file layout");
static_assert(offsetof(bspSurface_t, patchWidth) == 96, "map file layout");
static_assert(sizeof(bspLightGridCell_t) == 8, "map file layout");
