// tr_local.h -- the GLSL renderer library's own records and functions,
// grouped by the source file that implements them. Files marked "least"
// hold the least of their subject so far: enough for the library to start,
// run frames and shut down. The operations both renderer libraries build
// from renderergl1/shared/ are declared in tr_shared.h, included after the
// records it names; those records keep the fixed-function library's field
// names, with this library's own name for the same thing in a comment.
#pragma once

#include "common/yfiles.h"  // the map file records the world loader reads
#include "renderer_common/tr_common.h"
#include "renderer_common/ygl.h"
#include "renderergl1/shared/tr_shared_records.h"

// ===========================================================================
// limits and shared records
// ===========================================================================

#define FUNCTABLE_SIZE 1024
#define FUNCTABLE_MASK (FUNCTABLE_SIZE - 1)
#define SHADER_MAX_VERTEXES 1000
#define SHADER_MAX_INDEXES (6 * SHADER_MAX_VERTEXES)
#define MAX_RENDER_COMMANDS 0x40000
#define MAX_POLYS 600
#define MAX_POLYVERTS 3000
#define MAX_DRAWIMAGES 2048
#define MAX_SKINS 1024
#define MAX_SKIN_SURFACES 256
#define MAX_SHADERS 16384
#define NUM_SCRATCH_IMAGES 32
#define MAX_FLARES 128  // the flare pool (256 in the fixed-function library)
#define FOG_TABLE_SIZE 256
#define MAX_ANIMATED_BONES 128  // the joint limit of IQM models
#define MAX_DRAWN_PSHADOWS 16  // shadow-map render targets
#define MAX_SUN_SHADOW_CASCADES 4
#define MAX_FBOS 64
#define FBO_MAX_COLOR_ATTACHMENTS 16

// imageFlags_t: how an image is uploaded (the shared code's TEXFLAG_ names).
enum textureFlags_t {
    TEXFLAG_NONE = 0,
    TEXFLAG_MIPMAP = 0x1,         // IMAGEFLAG_MIPMAP
    TEXFLAG_PICMIP = 0x2,         // IMAGEFLAG_PICMIP
    TEXFLAG_CUBEMAP = 0x4,        // IMAGEFLAG_CUBEMAP: six faces, bound as GL_TEXTURE_CUBE_MAP
    TEXFLAG_UNCOMPRESSED = 0x10,  // IMAGEFLAG_NO_COMPRESSION
    TEXFLAG_EDGE_CLAMP = 0x40,           // IMAGEFLAG_CLAMP_TO_EDGE
    TEXFLAG_NO_LIGHT_SCALE = 0x20,       // IMAGEFLAG_NO_LIGHT_SCALE
    TEXFLAG_GENERATE_NORMAL_MAP = 0x80  // IMAGEFLAG_GENERATE_NORMAL_MAP
};

// imageType_t: what the texels of an image mean.
enum imageType_t {
    IMAGETYPE_COLOR = 0,
    IMAGETYPE_NORMAL = 1,
    IMAGETYPE_NORMAL_HEIGHT = 2,  // alpha holds a height for parallax mapping
    IMAGETYPE_DELUXE = 3          // light directions
};

// renderImage_t: one registered image, a hunk record.
struct renderImage_t {
    char name[MAX_QPATH];           // as asked for, extension included
    int width, height;              // the source picture
    int storedWidth, storedHeight;  // uploadWidth, uploadHeight: level 0 as uploaded
    unsigned glName;                // texnum: the GL texture object
    int lastFrame;                  // frameUsed: frame of the last bind
    int glFormat;                   // internalFormat
    int kind;                       // imageType_t
    int flags;                      // textureFlags_t
    renderImage_t *hashNext;        // next in the hash bucket
};

// ---------------------------------------------------------------------------
// shaders (tr_shader.cpp and tr_shader_stage.cpp fill them)
// ---------------------------------------------------------------------------

#define MAX_SHADER_STAGES 8
#define MAX_SHADER_DEFORMS 3
#define MAX_STAGE_BUNDLES 7     // NUM_TEXTURE_BUNDLES
#define MAX_IMAGE_ANIMATIONS 8  // frames of an animMap bundle
#define TR_MAX_TEXMODS 4        // tcMods of a bundle (only bundle 0 is parsed into)

// Lightmap index values of a shader that has no lightmap of the world.
#define LIGHTMAP_2D -4      // LIGHTMAP_UI: interface graphics
#define LIGHTMAP_VERTEX -3  // lit by vertex colours
#define LIGHTMAP_WHITE -2   // a white image stands for the lightmap
#define LIGHTMAP_NONE -1    // lit like a model

// shaderSort_t: the values of renderShader_t.sort (SORT_PORTAL .. SORT_NEAREST;
// the shared code's SS_ names). A script may give any number; 0 is undecided.
constexpr float SS_BAD = 0, SS_PORTAL = 1, SS_SKY = 2, SS_OPAQUE = 3, SS_DECAL = 4, SS_SEE_THROUGH = 5, SS_BANNER = 6, SS_FOG = 7,
                SS_UNDERWATER = 8, SS_BLEND = 9, SS_ADDITIVE = 10, SS_STENCIL_SHADOW = 14, SS_NEAREST = 16;

// Stage generators (the values the GLSL header prints too).
enum colorGen_t {
    CGEN_NONE, CGEN_IDENTITY_LIGHTING, CGEN_IDENTITY, CGEN_ENTITY, CGEN_ONE_MINUS_ENTITY, CGEN_EXACT_VERTEX, CGEN_VERTEX,
    CGEN_EXACT_VERTEX_LIT, CGEN_VERTEX_LIT, CGEN_ONE_MINUS_VERTEX, CGEN_WAVE, CGEN_LIGHTING_DIFFUSE, CGEN_FOG, CGEN_CONST
};
enum alphaGen_t {
    AGEN_IDENTITY, AGEN_SKIP, AGEN_ENTITY, AGEN_ONE_MINUS_ENTITY, AGEN_VERTEX, AGEN_ONE_MINUS_VERTEX, AGEN_LIGHTING_SPECULAR,
    AGEN_WAVE, AGEN_PORTAL, AGEN_CONST
};
enum tcGen_t { TCGEN_NONE = 0, TCGEN_LIGHTMAP = 2, TCGEN_TEXTURE, TCGEN_ENVIRONMENT_MAPPED, TCGEN_FOG, TCGEN_VECTOR };
enum fogAdjust_t { FOGADJUST_NONE, FOGADJUST_RGB, FOGADJUST_RGBA, FOGADJUST_ALPHA };
enum fogPass_t { FOGPASS_NONE, FOGPASS_EQUAL, FOGPASS_LEQUAL };
// faceCull_t: a shader's cullType and the argument of GL_Cull.
enum faceCull_t { FACE_CULL_FRONT = 0, FACE_CULL_BACK = 1, FACE_CULL_NONE = 2 };

// deformKind_t: the kinds of a shader's vertexDeform_t (shaderDeform_t).
// The wave functions of its waveForm_t are the shared genFunc_t (GF_SIN 1 ..
// GF_RANDOM 7: GENFUNC_SIN .. GENFUNC_RANDOM).
enum deformKind_t {
    DEFORM_NONE, DEFORM_WAVE, DEFORM_NORMAL, DEFORM_BULGE, DEFORM_MOVE, DEFORM_PROJECTION_SHADOW, DEFORM_AUTOSPRITE,
    DEFORM_AUTOSPRITE2, DEFORM_TEXT0, DEFORM_TEXT1, DEFORM_TEXT2, DEFORM_TEXT3, DEFORM_TEXT4, DEFORM_TEXT5, DEFORM_TEXT6,
    DEFORM_TEXT7
};
// deformGen_t: the vertex deform kinds the programs compute (6 is not one).
enum deformGen_t {
    DGEN_NONE, DGEN_WAVE_SIN, DGEN_WAVE_SQUARE, DGEN_WAVE_TRIANGLE, DGEN_WAVE_SAWTOOTH, DGEN_WAVE_INVERSE_SAWTOOTH,
    DGEN_BULGE = 7, DGEN_MOVE
};

// texModKind_t and texMod_t: one "tcMod" line of a bundle. A TCMOD_NONE
// entry (a modifier whose numbers were missing) ends the list when drawn.
enum texModKind_t {
    TCMOD_NONE, TCMOD_TRANSFORM, TCMOD_TURB, TCMOD_SCROLL, TCMOD_SCALE, TCMOD_STRETCH, TCMOD_ROTATE, TCMOD_ENTITY_TRANSLATE
};
struct texMod_t {
    int kind;            // texModKind_t
    waveForm_t wave;     // turb and stretch
    float matrix[2][2];  // transform
    float translate[2];  // transform
    float scale[2];
    float scroll[2];     // units per second
    float rotateSpeed;   // degrees per second
};

// textureBundle_t: one texture of a stage. Bundle 0 is the stage's own;
// the collapse fills 1 lightmap, 2 normal map, 3 deluxe map, 4 specular map.
enum { TB_DIFFUSEMAP, TB_LIGHTMAP, TB_NORMALMAP, TB_DELUXEMAP, TB_SPECULARMAP };
struct textureBundle_t {
    renderImage_t *images[MAX_IMAGE_ANIMATIONS];  // 0 the texture, then animation frames
    int imageCount;                               // animMap frames (at most 8)
    float animSpeed;                              // frames per second
    int tcGen;                                    // tcGen_t
    vec3_t tcGenVectors[2];                       // TCGEN_VECTOR
    int texModCount;                              // 0 to TR_MAX_TEXMODS
    texMod_t *texMods;                            // the bundle's array of texModCount
    int videoHandle;                              // cinematic handle of a videoMap
    qboolean isLightmap;
    qboolean isVideoMap;
};

// stageType_t: what a stage's image is for the GLSL collapse.
enum stageType_t { STAGE_DIFFUSEMAP, STAGE_NORMALMAP, STAGE_NORMALPARALLAXMAP, STAGE_SPECULARMAP, STAGE_LIGHTALL };

struct glslProgram_t;

// shaderStage_t: one stage of a shader.
struct shaderStage_t {
    qboolean active;
    textureBundle_t bundles[MAX_STAGE_BUNDLES];
    waveForm_t rgbWave;        // CGEN_WAVE
    int rgbGen;                // colorGen_t
    waveForm_t alphaWave;      // AGEN_WAVE
    int alphaGen;              // alphaGen_t
    byte constantColor[4];     // CGEN_CONST (RGB) and AGEN_CONST (A)
    uint32_t stateBits;        // STATE_ bits handed to GL_State
    int fogAdjust;             // fogAdjust_t
    qboolean isDetail;         // "detail": dropped with r_detailTextures 0
    int type;                  // stageType_t
    glslProgram_t *program;    // tr.lightallPrograms, or null for the generic family
    int programIndex;          // LIGHTDEF_ bits within program
    vec4_t normalScale;        // x, y, z (1), parallax depth
    vec4_t specularScale;      // RGB and gloss; with r_pbr smoothness and metalness
};

// skyParms_t: the boxes and cloud height of "skyParms".
struct skyParms_t {
    float cloudHeight;
    renderImage_t *outerBox[6];  // rt, bk, lf, ft, up, dn
    renderImage_t *innerBox[6];
};

// renderShader_t: one registered shader, a hunk record (fogParms_t,
// waveForm_t and vertexDeform_t are the shared tr_shared_records.h).
struct renderShader_t {
    char name[MAX_QPATH];      // without extension
    int lightmapIndex;         // >= 0 or a LIGHTMAP_ value
    int index;                 // handle: position in registration order
    int sortedIndex;           // position in tr.sortedShaders (the sort key's shader number)
    float sort;                // an SS_ value or any number
    qboolean isDefault;        // no usable definition: drawn the default way
    qboolean fromScript;       // defined by a script ("E" in "shaderlist")
    uint32_t surfaceFlags;     // of its "surfaceParm" words
    uint32_t contentFlags;     // 0x40: a fog shader
    qboolean entityMergable;
    qboolean isSky;            // a complete "skyParms"
    skyParms_t sky;
    fogParms_t fogParms;
    float portalRange;         // "alphaGen portal"
    qboolean isPortal;
    int cullType;              // faceCull_t
    qboolean polygonOffset;
    qboolean noMipMaps;
    qboolean noPicMip;
    int fogPass;               // fogPass_t
    uint32_t vertexAttribs;    // ATTR_ bits its batches need
    int deformCount;           // 0 to MAX_SHADER_DEFORMS
    vertexDeform_t deforms[MAX_SHADER_DEFORMS];  // shaderDeform_t
    int passCount;             // stages left after the collapse
    shaderStage_t *stages[MAX_SHADER_STAGES];  // the first passCount are set
    void (*stageIterator)(void);                // draws a batch of this shader
    double clampTime;          // when not 0, the shader time stops here
    double timeOffset;         // seconds taken off the scene time (remaps)
    renderShader_t *remappedShader;  // drawn in this one's place, or null
    renderShader_t *hashNext;        // next in the registry's name-hash bucket
};

// worldData_t: the loaded world map (only what the code so far reads).
struct worldNode_t;
struct worldSurface_t;
struct brushModel_t;
struct worldData_t {
    char name[MAX_QPATH];      // "maps/<base>.bsp"
    char baseName[MAX_QPATH];  // mapName: without folder and extension
    int numfogs;               // the file's fogs + 1
    worldFog_t *fogs;
    int numnodes;  // nodes and leaves
    worldNode_t *nodes;
    int numsurfaces;
    worldSurface_t *surfaces;
    char *entityString;
    const char *entityParsePoint;  // null once exhausted
    void *lightGridData;           // gridSamples: 8 bytes a point, or null (no light grid is loaded yet)
    // the rest of the map (tr_bsp.cpp and the shared shared/tr_map_file.cpp)
    int dataSize;          // hunkBytes: hunk bytes the load took
    int numShaders;        // shaderCount
    bspShader_t *shaders;  // mapShaders: the file's records
    int numBModels;        // brushModelCount
    brushModel_t *bmodels;  // brushModels; 0 is the world
    int numplanes;          // planeCount
    plane_t *planes;
    int numDecisionNodes;   // decisionNodeCount: the first nodes; leaves follow
    int numWorldSurfaces;   // worldSurfaceCount: the surfaces of submodel 0
    int *surfacesViewCount;    // surfaceViewFrames: one per surface
    int *surfacesDlightBits;   // surfaceDlightBits
    int *surfacesPshadowBits;  // surfacePshadowBits
    int nummarksurfaces;            // leafSurfaceCount
    worldSurface_t **marksurfaces;  // leafSurfaces: the leaves' surfaces, by address
    vec3_t lightGridOrigin;       // gridOrigin
    vec3_t lightGridSize;         // gridSpacing: 64, 64, 128 unless "gridsize" says
    vec3_t lightGridInverseSize;  // gridInverseSpacing
    int lightGridBounds[3];       // gridCounts
    uint16_t *lightGridDataHdr;   // gridSamplesHdr: 6 values a point, or null
    int numClusters;    // clusterCount
    int clusterBytes;
    const byte *vis;    // visRows: numClusters rows of clusterBytes, or null
};

// cullInfo_t kinds
#define CULL_BOX 1
#define CULL_SPHERE 2
#define CULL_PLANE 4

// What the front end culls a world surface by.
struct cullInfo_t {
    int type;  // kinds: CULL_ bits of the fields that hold
    vec3_t bounds[2];
    vec3_t localOrigin;
    float radius;
    plane_t plane;
};

// One drawable surface of the world, in the file's order.
struct worldSurface_t {
    renderShader_t *shader;
    int fogIndex;      // the file's fog number + 1; 0 no fog
    int cubemapIndex;  // nearest cubemap probe, 1-based; 0 none
    cullInfo_t cullinfo;  // cull
    int *data;  // geometry: a surfaceGeometry_t, flareSurface_t or skipData, beginning with its type
};

struct surfaceVertex_t;
// srfBspSurface_t: the drawable record of faces, grids and triangle soups;
// the fields after verts are the grids' own.
struct surfaceGeometry_t {
    int surfaceType;  // SURFTYPE_FACE, SURFTYPE_GRID or SURFTYPE_TRIANGLES
    int dlightBits;
    int pshadowBits;
    vec3_t cullBounds[2];  // grids
    vec3_t cullOrigin;
    float cullRadius;
    plane_t cullPlane;  // faces
    int numIndexes;     // indexCount: a multiple of 3
    uint32_t *indexes;
    int numVerts;            // vertexCount
    surfaceVertex_t *verts;  // vertices
    vec3_t lodOrigin;  // the level-of-detail group of a grid
    float lodRadius;
    int lodFixed;     // lodFixState: 2 once its shared edge errors were fixed
    int lodStitched;  // 1 once it was a stitching source
    int width, height;       // gridWidth, gridHeight
    float *widthLodError;   // widthErrors: one per column
    float *heightLodError;  // heightErrors: one per row
};

// trRefEntity_t: a scene entity (least: the module's record and the
// lighting R_LightForPoint reads).
struct trRefEntity_t {
    refEntity_t e;
    vec3_t lightDir;  // towards the light, normalised
    vec3_t ambientLight;
    vec3_t directedLight;
    qboolean touchesDlight;  // a dynamic light reaches it: the back end moves the lights into its space
    vec3_t modelLightDir;  // lightDirLocal: lightDir in the entity's frame
    qboolean axesFlipped;  // the axes make a left-handed frame: faces cull the other way
    qboolean lightingCalculated;  // lightingDone: lit once per scene
    int ambientLightInt;          // ambientPacked: RGBA bytes of ambientLight
};

// The code every drawable surface record begins with; it indexes
// rb_surfaceTable.
enum surfaceType_t {
    SURFTYPE_BAD,
    SURFTYPE_SKIP,
    SURFTYPE_FACE,
    SURFTYPE_GRID,
    SURFTYPE_TRIANGLES,
    SURFTYPE_POLYCHAIN,
    SURFTYPE_MESH,
    SURFTYPE_MDR,
    SURFTYPE_IQM,
    SURFTYPE_FLARE,
    SURFTYPE_ENTITY,
    SURFTYPE_VAO_MDV_MESH,
    SURFTYPE_IQM_VAO,
    SURFTYPE_COUNT
};

struct srfPoly_t;
struct drawSurf_t;
struct pshadow_t;

// sceneDef_t: the scene of a view (what the code so far reads).
struct trRefdef_t {
    int x, y, width, height;
    double floatTime;  // seconds
    int time;
    int rdflags;  // RDF_ bits of the scene
    stereoFrame_t stereoFrame;
    int num_entities;
    trRefEntity_t *entities;
    int num_dlights;
    dlight_t *dlights;
    int numPolys;
    srfPoly_t *polys;
    int numDrawSurfs;
    drawSurf_t *drawSurfs;
    float exposureMinMax[2];  // auto-exposure range and tone levels the blits hand on
    float toneMinAvgMaxLinear[3];
    float fov_x, fov_y;  // fovX, fovY: degrees
    vec3_t vieworg;      // viewOrigin
    vec3_t viewaxis[3];  // viewAxis: forward, left, up
    float sunShadowMatrices[MAX_SUN_SHADOW_CASCADES][16];  // world to each cascade's clip space
    int num_pshadows;  // pshadowCount
    pshadow_t *pshadows;
    vec3_t sunDir, sunLight, sunAmbient;  // towards the sun, its colour and its ambient colour
    byte areamask[32];          // areaMask: a set bit hides the area
    qboolean areamaskModified;  // areaMaskChanged
    float blurFactor;           // bokehBlur
    char text[8][32];           // deformText: never filled by a scene
    uint32_t dlightMask;        // lights that reached no world surface of the last traversal
};

// The renderView_t flags of a scene this library reads beyond the world flag.
#define RDF_NOFOG 0x8        // scene polygons take no fog
#define RDF_EXTRA 0x10       // a viewExtension_t follows the renderView_t
#define RDF_SUNLIGHT 0x20    // and it carries sun values

// viewExtension_t: the record behind a renderView_t with RDF_EXTRA; the sun
// values only with RDF_SUNLIGHT (the client checks the same lengths).
struct viewExtension_t {
    float blurFactor;
    float sunDir[3];
    float sunCol[3];
    float sunAmbCol[3];
};
static_assert(sizeof(viewExtension_t) == 40 && offsetof(viewExtension_t, sunDir) == 4, "viewExtension_t is module memory");

#define RDF_NOWORLDMODEL 0x1
#define RDF_HYPERSPACE 0x4

struct framebuffer_t;

// viewParms_t: the parameters of one view.
struct viewParms_t {
    int viewportX, viewportY, viewportWidth, viewportHeight;
    float zFar;
    float projectionMatrix[16];
    qboolean isMirror;
    orientationr_t orient;  // viewer: the eye (axis 0 forward, 1 left, 2 up)
    qboolean isPortal;   // the flares' keys
    int frameSceneNum;
    int frameCount;
    orientationr_t world;  // the world's orientation in this view
    int flags;             // VIEWFL_ bits
    framebuffer_t *targetFramebuffer;  // null: the library's render target
    int targetLayer;                   // cube face drawn into
    int targetCubemap;                 // the probe drawn into (its index in tr.cubemaps)
    float fovX, fovY;
    stereoFrame_t stereoFrame;
    plane_t frustum[5];  // right, left, bottom, top, far (with VIEWFL_FAR_PLANE)
    vec3_t pvsOrigin;     // the point whose cluster decides visibility
    plane_t portalPlane;  // a portal view clips at it
    vec3_t visBounds[2];  // visibleBounds: of the visible world leaves
};

// viewParms_t flags: what kind of view it is.
#define VIEWFL_NO_FIRST_PERSON 0x1
#define VIEWFL_CUBE_SHADOW 0x2
#define VIEWFL_DEPTH_ONLY 0x4
#define VIEWFL_DEPTH_CLAMP 0x8
#define VIEWFL_ORTHOGRAPHIC 0x10
#define VIEWFL_SUN_LIGHT 0x20
#define VIEWFL_FAR_PLANE 0x40
#define VIEWFL_NO_CUBEMAPS 0x80

// Cull results.
enum { CULL_IN = 0, CULL_CLIP = 1, CULL_OUT = 2 };

// pshadow_t: a projected shadow of the scene: up to 8 nearby entities seen
// from their light.
#define MAX_CALC_PSHADOWS 64  // candidates of a scene
#define PSHADOW_MAX_CASTERS 8
struct pshadow_t {
    float sortValue;  // squared distance of the first caster from the eye over its squared radius
    int entityCount;
    int entityNumbers[PSHADOW_MAX_CASTERS];
    vec3_t entityOrigins[PSHADOW_MAX_CASTERS];
    float entityRadii[PSHADOW_MAX_CASTERS];
    float viewRadius;
    vec3_t viewCenter;  // of the viewRadius sphere around all casters
    vec3_t lightAxis[3];  // forward (away from the light), left, up
    vec3_t lightOrigin;
    float lightRadius;  // depth range of the shadow's view
    plane_t cullPlane;  // surfaces wholly behind it get no shadow
};

// cubemapProbe_t: a reflection probe of the world (numbered from 1).
struct cubemapProbe_t {
    char name[MAX_QPATH];  // may be empty
    vec3_t origin;
    float parallaxRadius;
    renderImage_t *image;
};

// The shader part of a draw surface's sort key: the shader's sortedIndex
// in bits 17 to 30.
#define QSORT_SHADERNUM_SHIFT 17
#define QSORT_SHADERNUM_MASK 0x3fff

// One entry of a view's sorted draw-surface list.
struct drawSurf_t {
    unsigned sort;  // sortKey
    int cubemapIndex;  // 1-based probe of its reflections, 0 none
    int *surface;   // points at the surface's type
};
static_assert(sizeof(drawSurf_t) == 16, "the radix sort moves 16-byte records");

// The other fields of the sort key.
#define QSORT_ENTITYNUM_SHIFT 7
#define QSORT_FOGNUM_SHIFT 2
#define QSORT_PSHADOW_SHIFT 1

// polySurface_t: one scene polygon in the per-frame block.
struct srfPoly_t {
    int surfaceType;
    qhandle_t hShader;
    int fogIndex;
    int numVerts;
    polyVert_t *verts;
};

// A flare the map compiler placed in the world.
struct flareSurface_t {
    int surfaceType;
    vec3_t origin;
    vec3_t normal;
    vec3_t color;
};

// the Bezier ribbon's steps along the curve: the last passes its end by one
#define BEZIER_STEPS 33

// each level of detail of an MD3 model is converted into an mdvModel_t
struct mdvModel_t;
typedef mdvModel_t modelLod_t;

#include "renderergl1/shared/tr_shared.h"
#include "renderergl2/tr_extramath.h"

// The render commands only this library queues, after the shared ones.
enum { RCMD_CAPTURE_SHADOWMAP = 10, RCMD_POSTPROCESS = 11, RCMD_EXPORT_CUBEMAPS = 12 };

struct capShadowmapCommand_t {
    int commandId;
    int map;
    int cubeSide;  // -1 a projected-shadow map, 0..5 a face of a light's cube map
};

struct postProcessCommand_t {
    int commandId;
    trRefdef_t refdef;
    viewParms_t viewParms;
};

struct exportCubemapsCommand_t {
    int commandId;
};

// ===========================================================================
// tr_extensions.cpp -- GL capabilities chosen at start-up (least)
// ===========================================================================

enum memInfo_t { MEMINFO_NONE = 0, MEMINFO_NVX = 1, MEMINFO_ATI = 2 };

enum { COMPRESS_RGTC = 1, COMPRESS_BPTC = 2 };

struct glRefConfig_t {
    int vendorIsIntel;
    int occlusionQueries;
    int glslVersionMajor;
    int glslVersionMinor;
    int maxAnimatedBones;  // bone matrices a vertex program holds, 0 for none
    int memoryInfoKind;    // memInfo_t
    int useFramebuffers;
    int maxRenderbufferSize;
    int maxColorAttachments;
    int floatTextures;
    int compressionFormats;  // COMPRESS_ bits
    int swizzleNormalMaps;
    int multisampleFramebuffers;
    int framebufferBlits;
    int depthClamp;
    int seamlessCubemaps;
    int useVertexArrayObjects;
    int directStateAccess;
    // A core-profile context: the luminance formats and the depth-texture
    // mode are not there, so images choose RGB(A) and leave the mode alone.
    int coreProfile;
};
extern glRefConfig_t glRefConfig;

// Where extension names and entry points are looked up: SDL's by default;
// tests without a context point them at a driver table.
extern bool (*R_GLExtensionSupported)(const char *name);
extern void *(*R_GLGetProcAddress)(const char *name);

void GLimp_InitExtraExtensions(void);

// ===========================================================================
// tr_dsa.cpp -- the GL state cache and the direct-state-access layer
// ===========================================================================

#define NUM_TEXTURE_UNITS 7  // units GL_TEXTURE0 .. GL_TEXTURE6 that the cache tracks

// State bits of GL_State (a stage's stateBits). Only blending, depth and
// polygon mode are applied by the cache; the alpha test is the programs'.
#define STATE_SRCBLEND_ZERO 0x00000001
#define STATE_SRCBLEND_ONE 0x00000002
#define STATE_SRCBLEND_DST_COLOR 0x00000003
#define STATE_SRCBLEND_ONE_MINUS_DST_COLOR 0x00000004
#define STATE_SRCBLEND_SRC_ALPHA 0x00000005
#define STATE_SRCBLEND_ONE_MINUS_SRC_ALPHA 0x00000006
#define STATE_SRCBLEND_DST_ALPHA 0x00000007
#define STATE_SRCBLEND_ONE_MINUS_DST_ALPHA 0x00000008
#define STATE_SRCBLEND_ALPHA_SATURATE 0x00000009
#define STATE_SRCBLEND_BITS 0x0000000f
#define STATE_DSTBLEND_ZERO 0x00000010
#define STATE_DSTBLEND_ONE 0x00000020
#define STATE_DSTBLEND_SRC_COLOR 0x00000030
#define STATE_DSTBLEND_ONE_MINUS_SRC_COLOR 0x00000040
#define STATE_DSTBLEND_SRC_ALPHA 0x00000050
#define STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA 0x00000060
#define STATE_DSTBLEND_DST_ALPHA 0x00000070
#define STATE_DSTBLEND_ONE_MINUS_DST_ALPHA 0x00000080
#define STATE_DSTBLEND_BITS 0x000000f0
#define STATE_BLEND_BITS (STATE_SRCBLEND_BITS | STATE_DSTBLEND_BITS)  // 0: blending off
#define STATE_DEPTHMASK 0x00000100
#define STATE_POLYMODE_LINE 0x00001000
#define STATE_DEPTHTEST_OFF 0x00010000
#define STATE_DEPTHFUNC_EQUAL 0x00020000
#define STATE_DEPTHFUNC_GREATER 0x00040000
#define STATE_DEPTHFUNC_BITS (STATE_DEPTHFUNC_EQUAL | STATE_DEPTHFUNC_GREATER)
#define STATE_ALPHATEST_GT0 0x10000000
#define STATE_ALPHATEST_LT128 0x20000000
#define STATE_ALPHATEST_GE128 0x40000000
#define STATE_ALPHATEST_MASK 0x70000000

struct vao_t;
struct glslProgram_t;
struct framebuffer_t;

// glState: the GL state the back end last set. RE_Shutdown(1) clears it.
struct glState_t {
    qboolean glFinishDone;        // glFinish already issued this frame
    faceCull_t cullMode;          // current face culling
    qboolean cullFrontFaces;      // GL's cull face is GL_FRONT (else GL_BACK)
    uint32_t currentStateBits;    // the STATE_ bits last given to GL_State
    byte lastBlendBits;           // the blend bits last given to glBlendFunc
    float attribLerp;             // frame lerp of the vertex-animated mesh drawn
    qboolean vertexAnimating;     // a vertex-animated mesh is being drawn
    int boneCount;                // bone matrices in use, 0 for none
    mat4_t boneMatrices[MAX_ANIMATED_BONES];
    uint32_t enabledAttribs;      // ATTR_ bits of the enabled vertex arrays
    framebuffer_t *currentFramebuffer;  // bound by FBO_Bind; null: the window
    vao_t *currentVao;            // bound vertex array; null: none
    mat4_t modelviewMatrix;
    mat4_t projectionMatrix;
    mat4_t mvpMatrix;  // always projectionMatrix x modelviewMatrix
};
extern glState_t glState;

void GL_CheckErrs(const char *file, int line);
#define GL_CheckErrors() GL_CheckErrs(__FILE__, __LINE__)

// Cached bindings: each returns at once when GL already has what is asked.
void GL_BindNullTextures(void);
int GL_BindMultiTexture(GLenum unit, GLenum target, GLuint texture);  // 1 when it bound
void GL_BindNullProgram(void);
int GL_UseProgram(GLuint program);  // 1 when it bound
void GL_BindNullFramebuffers(void);
void GL_BindFramebuffer(GLenum target, GLuint framebuffer);
void GL_BindRenderbuffer(GLuint renderbuffer);

// Texture units, culling, the state word and the matrices.
void GL_BindToTMU(renderImage_t *image, int tmu);
void GL_Cull(faceCull_t cullType);
void GL_State(uint32_t stateBits);
void GL_SetProjectionMatrix(const mat4_t matrix);
void GL_SetModelviewMatrix(const mat4_t matrix);

// Direct state access over the classic functions, for drivers without
// GL_EXT_direct_state_access: each binds its object through the cache,
// then calls the classic function. The ygl...EXT pointers hold these
// unless the driver's own are chosen. One list of the 21 names, without
// their "gl": ygl<name> is the pointer, GLDSA_<name> its emulation.
#define GLDSA_FUNCTIONS(X) \
    X(BindMultiTextureEXT) X(TextureParameterfEXT) X(TextureParameteriEXT) X(TextureImage2DEXT) \
    X(TextureSubImage2DEXT) X(CopyTextureSubImage2DEXT) X(CompressedTextureImage2DEXT) \
    X(CompressedTextureSubImage2DEXT) X(GenerateTextureMipmapEXT) X(ProgramUniform1iEXT) X(ProgramUniform1fEXT) \
    X(ProgramUniform2fEXT) X(ProgramUniform3fEXT) X(ProgramUniform4fEXT) X(ProgramUniform1fvEXT) \
    X(ProgramUniformMatrix4fvEXT) X(NamedRenderbufferStorageEXT) X(NamedRenderbufferStorageMultisampleEXT) \
    X(CheckNamedFramebufferStatusEXT) X(NamedFramebufferTexture2DEXT) X(NamedFramebufferRenderbufferEXT)

void APIENTRY GLDSA_BindMultiTextureEXT(GLenum texunit, GLenum target, GLuint texture);
void APIENTRY GLDSA_TextureParameterfEXT(GLuint texture, GLenum target, GLenum pname, GLfloat param);
void APIENTRY GLDSA_TextureParameteriEXT(GLuint texture, GLenum target, GLenum pname, GLint param);
void APIENTRY GLDSA_TextureImage2DEXT(GLuint texture, GLenum target, GLint level, GLint internalformat, GLsizei width,
                                      GLsizei height, GLint border, GLenum format, GLenum type, const void *pixels);
void APIENTRY GLDSA_TextureSubImage2DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                         GLsizei width, GLsizei height, GLenum format, GLenum type, const void *pixels);
void APIENTRY GLDSA_CopyTextureSubImage2DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                             GLint y, GLsizei width, GLsizei height);
void APIENTRY GLDSA_CompressedTextureImage2DEXT(GLuint texture, GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                                GLsizei height, GLint border, GLsizei imageSize, const void *bits);
void APIENTRY GLDSA_CompressedTextureSubImage2DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                   GLsizei width, GLsizei height, GLenum format, GLsizei imageSize,
                                                   const void *bits);
void APIENTRY GLDSA_GenerateTextureMipmapEXT(GLuint texture, GLenum target);
void APIENTRY GLDSA_ProgramUniform1iEXT(GLuint program, GLint location, GLint v0);
void APIENTRY GLDSA_ProgramUniform1fEXT(GLuint program, GLint location, GLfloat v0);
void APIENTRY GLDSA_ProgramUniform2fEXT(GLuint program, GLint location, GLfloat v0, GLfloat v1);
void APIENTRY GLDSA_ProgramUniform3fEXT(GLuint program, GLint location, GLfloat v0, GLfloat v1, GLfloat v2);
void APIENTRY GLDSA_ProgramUniform4fEXT(GLuint program, GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3);
void APIENTRY GLDSA_ProgramUniform1fvEXT(GLuint program, GLint location, GLsizei count, const GLfloat *value);
void APIENTRY GLDSA_ProgramUniformMatrix4fvEXT(GLuint program, GLint location, GLsizei count, GLboolean transpose,
                                               const GLfloat *value);
void APIENTRY GLDSA_NamedRenderbufferStorageEXT(GLuint renderbuffer, GLenum internalformat, GLsizei width, GLsizei height);
void APIENTRY GLDSA_NamedRenderbufferStorageMultisampleEXT(GLuint renderbuffer, GLsizei samples, GLenum internalformat,
                                                           GLsizei width, GLsizei height);
GLenum APIENTRY GLDSA_CheckNamedFramebufferStatusEXT(GLuint framebuffer, GLenum target);
void APIENTRY GLDSA_NamedFramebufferTexture2DEXT(GLuint framebuffer, GLenum attachment, GLenum textarget, GLuint texture,
                                                 GLint level);
void APIENTRY GLDSA_NamedFramebufferRenderbufferEXT(GLuint framebuffer, GLenum attachment, GLenum renderbuffertarget,
                                                    GLuint renderbuffer);
// Points the 21 ygl pointers at the functions above.
void GL_SetDsaEmulation(void);

// ===========================================================================
// tr_vbo.cpp -- vertex arrays, the batch's VAO and the VAO cache
// ===========================================================================

// vertexAttribute_t: the attribute locations the GLSL programs bind their
// attr_ names to (changing one breaks the programs); bit = 1 << location.
enum vertexAttribute_t {
    ATTR_INDEX_POSITION = 0,
    ATTR_INDEX_TEXCOORD = 1,
    ATTR_INDEX_LIGHTCOORD = 2,
    ATTR_INDEX_TANGENT = 3,
    ATTR_INDEX_NORMAL = 4,
    ATTR_INDEX_COLOR = 5,
    // 6 carries no attribute
    ATTR_INDEX_LIGHTDIRECTION = 7,
    ATTR_INDEX_BONE_INDEXES = 8,
    ATTR_INDEX_BONE_WEIGHTS = 9,
    ATTR_INDEX_POSITION2 = 10,
    ATTR_INDEX_TANGENT2 = 11,
    ATTR_INDEX_NORMAL2 = 12,
    ATTR_INDEX_COUNT = 13
};

#define ATTR_POSITION 0x0001
#define ATTR_TEXCOORD 0x0002
#define ATTR_LIGHTCOORD 0x0004
#define ATTR_TANGENT 0x0008
#define ATTR_NORMAL 0x0010
#define ATTR_COLOR 0x0020
#define ATTR_LIGHTDIRECTION 0x0080
#define ATTR_BONE_INDEXES 0x0100
#define ATTR_BONE_WEIGHTS 0x0200
#define ATTR_POSITION2 0x0400
#define ATTR_TANGENT2 0x0800
#define ATTR_NORMAL2 0x1000
#define ATTR_BITS 0x1fff  // all 13 locations

#define MAX_VAOS 4096
#define VAO_NAME_SIZE 64

// vaoAttrib_t: the layout of one attribute in a vertex buffer.
struct vaoAttrib_t {
    uint32_t enabled;
    uint32_t count;       // components
    uint32_t type;        // GL component type
    uint32_t normalized;  // GL boolean
    uint32_t stride;      // bytes
    uint32_t offset;      // bytes from the start of the vertex buffer
};

// vao_t: one vertex array, a hunk record listed in tr.vaos.
struct vao_t {
    char vaoName[VAO_NAME_SIZE];
    GLuint arrayObject;  // 0 when VAOs are not in use
    GLuint vertexBuffer;
    int vertexBytes;
    vaoAttrib_t attribs[16];  // locations 0 .. 12 used
    int frameSize;            // bytes between two animation frames
    GLuint indexBuffer;
    int indexBytes;  // indexes are 32-bit
};

enum vaoUsage_t { VAO_USAGE_STATIC = 0, VAO_USAGE_DYNAMIC = 1 };

void R_InitVaos(void);
void R_ShutdownVaos(void);
vao_t *R_CreateVao(const char *name, const byte *vertexes, int vertexBytes, const byte *indexes, int indexBytes, int usage);
vao_t *R_CreateVao2(const char *name, int numVertexes, const surfaceVertex_t *verts, int numIndexes, const uint32_t *indexes);
void R_BindVao(vao_t *vao);
void R_BindNullVao(void);
void Vao_SetVertexPointers(vao_t *vao);
void RB_UpdateTessVao(uint32_t attribBits);
void R_VaoList_f(void);

// The VAO cache: world surfaces streamed into one shared VAO; a batch of
// the same surfaces in the same order is drawn again without an upload.
void VaoCache_Init(void);
void VaoCache_BindVao(void);
void VaoCache_CheckAdd(qboolean *endSurface, qboolean *recycleVertexBuffer, qboolean *recycleIndexBuffer, int numVerts,
                       int numIndexes);
void VaoCache_RecycleVertexBuffer(void);
void VaoCache_RecycleIndexBuffer(void);
void VaoCache_InitQueue(void);
void VaoCache_AddSurface(surfaceVertex_t *verts, int numVerts, uint32_t *indexes, int numIndexes);
void VaoCache_Commit(void);

// ===========================================================================
// tr_glsl.cpp -- GLSL programs: creation, uniforms with their value cache,
// and the catalogue of program families built at start-up
// ===========================================================================

// The uniforms any program may declare, by number (uniformsInfo's rows).
enum uniform_t {
    UNIFORM_DIFFUSEMAP, UNIFORM_LIGHTMAP, UNIFORM_NORMALMAP, UNIFORM_DELUXEMAP, UNIFORM_SPECULARMAP, UNIFORM_TEXTUREMAP,
    UNIFORM_LEVELSMAP, UNIFORM_CUBEMAP, UNIFORM_SCREENIMAGEMAP, UNIFORM_SCREENDEPTHMAP, UNIFORM_SHADOWMAP, UNIFORM_SHADOWMAP2,
    UNIFORM_SHADOWMAP3, UNIFORM_SHADOWMAP4, UNIFORM_SHADOWMVP, UNIFORM_SHADOWMVP2, UNIFORM_SHADOWMVP3, UNIFORM_SHADOWMVP4,
    UNIFORM_ENABLETEXTURES, UNIFORM_DIFFUSETEXMATRIX, UNIFORM_DIFFUSETEXOFFTURB, UNIFORM_TCGEN0, UNIFORM_TCGEN0VECTOR0,
    UNIFORM_TCGEN0VECTOR1, UNIFORM_DEFORMGEN, UNIFORM_DEFORMPARAMS, UNIFORM_COLORGEN, UNIFORM_ALPHAGEN, UNIFORM_COLOR,
    UNIFORM_BASECOLOR, UNIFORM_VERTCOLOR, UNIFORM_DLIGHTINFO, UNIFORM_LIGHTFORWARD, UNIFORM_LIGHTUP, UNIFORM_LIGHTRIGHT,
    UNIFORM_LIGHTORIGIN, UNIFORM_MODELLIGHTDIR, UNIFORM_LIGHTRADIUS, UNIFORM_AMBIENTLIGHT, UNIFORM_DIRECTEDLIGHT,
    UNIFORM_PORTALRANGE, UNIFORM_FOGDISTANCE, UNIFORM_FOGDEPTH, UNIFORM_FOGEYET, UNIFORM_FOGCOLORMASK, UNIFORM_MODELMATRIX,
    UNIFORM_MODELVIEWPROJECTIONMATRIX, UNIFORM_TIME, UNIFORM_VERTEXLERP, UNIFORM_NORMALSCALE, UNIFORM_SPECULARSCALE,
    UNIFORM_VIEWINFO, UNIFORM_VIEWORIGIN, UNIFORM_LOCALVIEWORIGIN, UNIFORM_VIEWFORWARD, UNIFORM_VIEWLEFT, UNIFORM_VIEWUP,
    UNIFORM_INVTEXRES, UNIFORM_AUTOEXPOSUREMINMAX, UNIFORM_TONEMINAVGMAXLINEAR, UNIFORM_PRIMARYLIGHTORIGIN,
    UNIFORM_PRIMARYLIGHTCOLOR, UNIFORM_PRIMARYLIGHTAMBIENT, UNIFORM_PRIMARYLIGHTRADIUS, UNIFORM_CUBEMAPINFO, UNIFORM_ALPHATEST,
    UNIFORM_BONEMATRIX,
    UNIFORM_COUNT
};

enum uniformType_t {
    UNIFORM_INT, UNIFORM_FLOAT, UNIFORM_FLOAT5, UNIFORM_VEC2, UNIFORM_VEC3, UNIFORM_VEC4, UNIFORM_MAT4,
    UNIFORM_MAT4_BONE_MATRIX
};

struct uniformInfo_t {
    const char *name;  // the GLSL identifier
    int type;          // uniformType_t
    int arraySize;     // 0 in every row
};
extern const uniformInfo_t uniformsInfo[UNIFORM_COUNT];

// Texture units of the samplers.
enum {
    TEXUNIT_DIFFUSE, TEXUNIT_LIGHTMAP, TEXUNIT_NORMALMAP, TEXUNIT_DELUXEMAP, TEXUNIT_SPECULARMAP, TEXUNIT_SHADOWMAP,
    TEXUNIT_CUBEMAP
};

// Variant bits of the "generic" and "fogpass" families.
enum {
    GENERICDEF_USE_DEFORM_VERTEXES = 0x1, GENERICDEF_USE_TCGEN_AND_TCMOD = 0x2, GENERICDEF_USE_VERTEX_ANIMATION = 0x4,
    GENERICDEF_USE_FOG = 0x8, GENERICDEF_USE_RGBAGEN = 0x10, GENERICDEF_USE_BONE_ANIMATION = 0x20, GENERICDEF_COUNT = 0x40
};
enum { FOGDEF_USE_DEFORM_VERTEXES = 0x1, FOGDEF_USE_VERTEX_ANIMATION = 0x2, FOGDEF_USE_BONE_ANIMATION = 0x4, FOGDEF_COUNT = 0x8 };
enum { DLIGHTDEF_USE_DEFORM_VERTEXES = 0x1, DLIGHTDEF_COUNT = 0x2 };
enum { SHADOWFILLDEF_PLAIN, SHADOWFILLDEF_VERTEX_ANIMATION, SHADOWFILLDEF_BONE_ANIMATION, SHADOWFILLDEF_COUNT };
// Variant bits of the "lightall" family: the light type in the low two
// bits, then the features.
enum {
    LIGHTDEF_USE_LIGHTMAP = 0x1, LIGHTDEF_USE_LIGHT_VECTOR = 0x2, LIGHTDEF_USE_LIGHT_VERTEX = 0x3, LIGHTDEF_LIGHTTYPE_MASK = 0x3,
    LIGHTDEF_ENTITY_VERTEX_ANIMATION = 0x4, LIGHTDEF_USE_TCGEN_AND_TCMOD = 0x8, LIGHTDEF_USE_PARALLAXMAP = 0x10,
    LIGHTDEF_USE_SHADOWMAP = 0x20, LIGHTDEF_ENTITY_BONE_ANIMATION = 0x40
};
#define LIGHTDEF_COUNT 128
// Variant bits of the "depthBlur" family.
enum { DEPTHBLURDEF_VERTICAL = 0x1, DEPTHBLURDEF_NO_DEPTH = 0x2, DEPTHBLURDEF_COUNT = 0x4 };

#define GLSL_NAME_SIZE 64
#define GLSL_TEXT_SIZE 32000     // one stage's header, defines and source
#define GLSL_DEFINES_SIZE 1024   // a variant's extra defines

struct glslProgram_t {
    char name[GLSL_NAME_SIZE];  // the family's
    GLuint programObject;       // 0 when the record is empty
    GLuint vertexShaderObject;
    GLuint fragmentShaderObject;
    uint32_t attributeMask;  // 1 << location of every attribute read
    GLint uniformLocations[UNIFORM_COUNT];        // -1 where not declared
    int16_t uniformValueOffsets[UNIFORM_COUNT];  // bytes into the cache
    char *uniformValueCache;                     // the last value sent of each present uniform
};

// What the text put in front of every stage depends on.
struct glslHeaderSettings_t {
    int glslMajor, glslMinor;
    int videoWidth, videoHeight;
    int pbr;
    int cubeMapping;
    int cubemapSize;
};
glslHeaderSettings_t GLSL_CurrentHeaderSettings(void);
// The header of a stage (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) with a
// variant's extra defines, into dest.
void GLSL_GetShaderHeader(GLenum shaderType, const char *extra, const glslHeaderSettings_t *settings, char *dest, int size);
// A stage's whole text: header, defines and the source of the file or the
// built-in one; false when it does not fit in GLSL_TEXT_SIZE.
qboolean GLSL_LoadStageText(GLenum shaderType, const char *family, const char *extra, const char *builtin,
                            const glslHeaderSettings_t *settings, char *dest, int size);
// The mip levels less 2 of a cube map of size texels, at least 1.
int GLSL_RoughnessMips(int size);

// One family of the catalogue: its records and how each variant is made.
struct glslSampler_t {
    int uniform;
    int unit;
};
struct glslFamily_t {
    const char *name;
    const char *vertexText, *fragmentText;  // the built-in texts
    int count;                              // records
    glslProgram_t *(*Records)(void);
    // false for a variant not built; else its attribute mask and defines
    bool (*Variant)(int index, uint32_t *attributeMask, char *defines, int size);
    glslSampler_t samplers[8];
    int numSamplers;
    const char *failure;  // the fatal message when a variant does not build
};
extern const glslFamily_t glslFamilies[];
extern const int glslNumFamilies;

void GLSL_InitGPUShaders(void);
void GLSL_ShutdownGPUShaders(void);
qboolean GLSL_InitGPUShader(glslProgram_t *program, const char *name, uint32_t attributeMask, const char *extra,
                            const char *vertexText, const char *fragmentText);
void GLSL_InitUniforms(glslProgram_t *program);
void GLSL_FinishGPUShader(glslProgram_t *program);
void GLSL_ShowProgramUniforms(GLuint programObject);
void GLSL_DeleteGPUShader(glslProgram_t *program);
void GLSL_BindProgram(glslProgram_t *program);
void GLSL_SetUniformInt(glslProgram_t *program, int uniformNum, GLint value);
void GLSL_SetUniformFloat(glslProgram_t *program, int uniformNum, GLfloat value);
void GLSL_SetUniformVec2(glslProgram_t *program, int uniformNum, const vec2_t v);
void GLSL_SetUniformVec3(glslProgram_t *program, int uniformNum, const vec3_t v);
void GLSL_SetUniformVec4(glslProgram_t *program, int uniformNum, const vec4_t v);
void GLSL_SetUniformFloat5(glslProgram_t *program, int uniformNum, const float v[5]);
void GLSL_SetUniformMat4(glslProgram_t *program, int uniformNum, const mat4_t matrix);
void GLSL_SetUniformMat4BoneMatrix(glslProgram_t *program, int uniformNum, const mat4_t *matrices, int numMatricies);
glslProgram_t *GLSL_GetGenericShaderProgram(int stage);
// Prints the info log of a program (0) or shader (1), or a shader's source (2).
void GLSL_PrintLog(GLuint object, int kind);

// ===========================================================================
// tr_init.cpp -- start-up, shut-down, configuration
// ===========================================================================

// frontEndCounters: statistics of the front end, zeroed after every print.
struct frontEndCounters_t {
    int c_sphere_cull_patch_in, c_sphere_cull_patch_clip, c_sphere_cull_patch_out;
    int c_box_cull_patch_in, c_box_cull_patch_clip, c_box_cull_patch_out;
    int c_sphere_cull_md3_in, c_sphere_cull_md3_clip, c_sphere_cull_md3_out;
    int c_box_cull_md3_in, c_box_cull_md3_clip, c_box_cull_md3_out;
    int c_leafs;
    int c_dlightSurfaces, c_dlightSurfacesCulled;
};

// tr: the renderer's main record, cleared by every R_Init. Groups in order.
struct trGlobals_t {
    // 1: front-end entry points work only while set
    qboolean registered;
    // 2: visibility cache
    int pvsClusters[5];  // the clusters last marked, -2 none
    int pvsMarks[5];     // each slot's mark counter
    int pvsSlot;         // the slot in use, 0 .. 4
    // 3: counters
    int frameCount;     // frameCounter: incremented by every RE_BeginFrame
    int sceneCount;     // sceneCounter
    int viewCount;      // viewCounter
    int frameSceneNum;  // frameSceneNumber: scenes rendered in this frame
    // 4: world flags and exposure
    qboolean worldMapLoaded;
    qboolean worldDeluxeMapping;
    float autoExposureMinMax[2];
    float toneMinAvgMaxLevel[3];
    worldData_t *world;
    const byte *externalVisData;  // sharedVisData of RE_SetWorldVisData
    vec3_t lastCascadeSunDir;  // cleared at each map load
    int lightmapSize;         // lightmaps (none are loaded yet: numLightmaps 0)
    int atlasColumns, atlasRows;  // merged lightmap atlases, 0 for none
    // 5: built-in images (the render targets come with the framebuffers)
    renderImage_t *defaultImage;
    renderImage_t *scratchImage[NUM_SCRATCH_IMAGES];
    renderImage_t *fogImage;
    renderImage_t *dlightImage;
    renderImage_t *flareImage;
    renderImage_t *whiteImage;
    renderImage_t *identityLightImage;
    renderImage_t *shadowCubemaps[MAX_DLIGHTS];  // shadowCubemapImages, with r_dlightMode above 1
    // render targets, made only with framebuffers (null otherwise)
    renderImage_t *renderImage;  // "_render"
    renderImage_t *screenScratchImage;
    renderImage_t *hdrDepthImage;
    renderImage_t *sunRaysImage;
    renderImage_t *renderDepthImage;
    renderImage_t *textureDepthImage;
    renderImage_t *calcLevelsImage;
    renderImage_t *targetLevelsImage;
    renderImage_t *fixedLevelsImage;
    renderImage_t *textureScratchImage[2];  // textureScratchImages
    renderImage_t *quarterImage[2];         // quarterImages
    renderImage_t *screenSsaoImage;
    renderImage_t *shadowmapImage[MAX_DRAWN_PSHADOWS];        // shadowmapImages
    renderImage_t *sunShadowDepthImage[MAX_SUN_SHADOW_CASCADES];  // sunShadowDepthImages
    renderImage_t *screenShadowImage;
    renderImage_t *renderCubeImage;
    // the hash of the registry: chains through hashNext, newest first
    renderImage_t *imageHashTable[IMAGE_HASH_SIZE];  // hashTable
    // 7: built-in shaders
    renderShader_t *defaultShader;
    renderShader_t *shadowShader;
    renderShader_t *projectionShadowShader;
    renderShader_t *flareShader;
    renderShader_t *sunShader;
    renderShader_t *sunFlareShader;
    // 8: lightmaps and cubemap probes
    int numLightmaps;                 // lightmapCount
    renderImage_t **lightmapImages;   // numLightmaps of them, or null
    renderImage_t **deluxeImages;     // with worldDeluxeMapping, or null
    int numCubemaps;  // probeCount
    cubemapProbe_t *cubemaps;  // probes, numCubemaps of them
    // 9: the front end's current entity
    int currentEntityNumber;
    trRefEntity_t worldEntity;  // stands for the world in the back end (all zero)
    // 11: view, colour mappings, scene
    viewParms_t viewParms;  // view
    float identityLight;
    int identityLightByte;
    int overbrightBits;
    trRefdef_t refdef;  // scene
    int viewCluster;
    // 12: the sun of the map's sky shader
    vec3_t sunColor;
    vec3_t sunDirection;  // towards the sun
    qboolean sunShadowsEnabled;
    float sunShadowScale;
    // 13: front-end statistics
    frontEndCounters_t pc;  // frontEndCounters
    int frontEndMsec;
    // 14: registries
    renderImage_t *images[MAX_DRAWIMAGES];  // in creation order
    int numImages;
    renderShader_t *shaders[MAX_SHADERS];        // by handle
    renderShader_t *sortedShaders[MAX_SHADERS];  // by sort, equal sorts in registration order
    int numShaders;                              // shaderCount
    renderSkin_t *skins[MAX_SKINS];  // 0 is the default skin
    int numSkins;
    renderModel_t *models[MAX_MOD_KNOWN];
    int numModels;
    // 15: the sun-flare occlusion queries
    GLuint sunFlareQuery[2];
    int sunFlareQueryIndex;
    qboolean sunFlareQueryActive[2];
    int toneMapLevelsFrame;  // the frame count at the last luminance measurement, 0 before the first
    // 16: wave tables, in this order
    float sinTable[FUNCTABLE_SIZE];              // sineWave
    float squareTable[FUNCTABLE_SIZE];           // squareWave
    float triangleTable[FUNCTABLE_SIZE];         // triangleWave
    float sawToothTable[FUNCTABLE_SIZE];         // sawtoothWave
    float inverseSawToothTable[FUNCTABLE_SIZE];  // inverseSawtoothWave
    float noiseTable[FUNCTABLE_SIZE];            // noiseWave
    // 17: vertex arrays in creation order
    vao_t *vaos[MAX_VAOS];
    int numVaos;  // vaoCount
    // the front end's current orientation (or)
    orientationr_t orient;
    // 18: the GLSL programs (an empty record where a variant is not built)
    glslProgram_t genericPrograms[GENERICDEF_COUNT];
    glslProgram_t textureColorProgram;
    glslProgram_t fogPrograms[FOGDEF_COUNT];
    glslProgram_t dlightPrograms[DLIGHTDEF_COUNT];
    glslProgram_t lightallPrograms[LIGHTDEF_COUNT];
    glslProgram_t shadowFillPrograms[SHADOWFILLDEF_COUNT];
    glslProgram_t pshadowProgram;
    glslProgram_t down4xProgram;
    glslProgram_t bokehProgram;
    glslProgram_t tonemapProgram;
    glslProgram_t calcLevelsPrograms[2];
    glslProgram_t shadowMaskProgram;
    glslProgram_t ssaoProgram;
    glslProgram_t depthBlurPrograms[4];
    // 19: framebuffers in creation order, and the fixed set (null where not made)
    framebuffer_t *fbos[MAX_FBOS];
    int numFBOs;  // numFbos
    framebuffer_t *renderFbo;
    framebuffer_t *msaaResolveFbo;
    framebuffer_t *screenScratchFbo;
    framebuffer_t *sunRaysFbo;
    framebuffer_t *shadowMapFbo[MAX_DRAWN_PSHADOWS];  // shadowMapFbos
    framebuffer_t *sunShadowFbo[MAX_SUN_SHADOW_CASCADES];  // sunShadowFbos
    framebuffer_t *screenShadowFbo;
    framebuffer_t *textureScratchFbo[2];  // textureScratchFbos
    framebuffer_t *calcLevelsFbo;
    framebuffer_t *targetLevelsFbo;
    framebuffer_t *quarterFbo[2];  // quarterFbos
    framebuffer_t *hdrDepthFbo;
    framebuffer_t *screenSsaoFbo;
    framebuffer_t *renderCubeFbo;
    // 20: the front end's entity and model whose surfaces are being added
    trRefEntity_t *currentEntity;
    int shiftedEntityNum;  // entitySortBits: the entity number in its key position
    renderModel_t *currentModel;
    // 21: the whole-world sun cascade last drawn
    vec3_t lastCascadeSunDirection;  // lastCascadeSunDir
    float lastCascadeSunMvp[16];     // lastCascadeSunMatrix
};

// backEndData: the per-frame block in the hunk: the command buffer and the
// scene pools; the polygons and their vertices follow the record.
struct backEndData_t {
    renderCommandList_t commands;
    srfPoly_t *polys;
    polyVert_t *polyVerts;
    drawSurf_t drawSurfs[MAX_DRAWSURFS];
    dlight_t dlights[MAX_DLIGHTS];
    trRefEntity_t entities[MAX_REFENTITIES];
    pshadow_t pshadows[MAX_CALC_PSHADOWS];
};

extern trGlobals_t tr;
extern backEndData_t *backEndData;
extern int max_polys, max_polyverts;

// The 157 variables, each a pointer of its name (tr_init.cpp holds the list).
#define R_CVAR_DECLARE(pointer, name, value, flags) extern cvarRecord_t *pointer;
#include "renderergl2/tr_cvars.h"
R_CVARS(R_CVAR_DECLARE)
#undef R_CVAR_DECLARE

void R_Init(void);
void R_Register(void);
void GL_SetDefaultState(void);
void GfxInfo_f(void);
void GfxMemInfo_f(void);
void R_InitQueries(void);
void R_ShutDownQueries(void);
// maxAnimatedBones from GL_MAX_VERTEX_UNIFORM_COMPONENTS
int R_MaxAnimatedBones(int vertexUniformComponents);

// ===========================================================================
// tr_backend.cpp -- back end: the command walk (least) and its state
// ===========================================================================

struct backEndCounters_t {
    int c_surfaces, c_shaders, c_vertexes, c_indexes, c_totalIndexes;
    int c_surfBatches;
    float c_overDraw;
    int c_vaoBinds, c_vaoVertexes, c_vaoIndexes, c_staticVaoDraws, c_dynamicVaoDraws;
    int c_dlightVertexes, c_dlightIndexes;
    int c_flareAdds, c_flareTests, c_flareRenders;
    int c_glslShaderBinds;  // program changes
    int c_genericDraws, c_lightallDraws, c_fogDraws, c_dlightDraws;
    int msec;               // back-end time of the last run
};

struct backEndState_t {
    trRefdef_t refdef;      // scene
    viewParms_t viewParms;  // view
    backEndCounters_t pc;   // counters
    qboolean projection2D;
    byte color2D[4];  // colour of 2-D pictures
    qboolean skyRenderedThisView;
    qboolean framePostProcessed;
    orientationr_t orient;  // of the current entity (the view's world one for the world)
    trRefEntity_t *currentEntity;  // of the batch; &tr.worldEntity for the world
    trRefEntity_t entity2D;        // the current entity of 2-D drawing
    qboolean depthFill;            // the depth pre-pass: stages write depth only
    int colorMask[4];              // 1 where the last colour-mask command turned a channel's writes off
    framebuffer_t *last2DFramebuffer;  // bound when the 2-D projection was last set up
};
extern backEndState_t backEnd;

void RB_BeginDrawingView(void);
void RB_RenderDrawSurfList(drawSurf_t *drawSurfs, int numDrawSurfs);
void RB_SetGL2D(void);
// "cubemaps/<map>/<name>.dds" of a probe with a usable name (its last path
// element without extension, of letters, digits, '_', '-' and '.'), else
// "cubemaps/<map>/<number, 3 digits>.dds"
void R_CubemapFileName(char *out, int size, const char *mapName, const char *probeName, int number);

// ===========================================================================
// tr_shade.cpp -- the batch and its stage shading
// ===========================================================================

struct tessBuffer_t {
    uint32_t indexes[SHADER_MAX_INDEXES];
    float xyz[SHADER_MAX_VERTEXES][4];  // positions
    float texCoords[SHADER_MAX_VERTEXES][2][2];
    uint16_t color[SHADER_MAX_VERTEXES][4];
    int16_t normal[SHADER_MAX_VERTEXES][4];
    int16_t tangent[SHADER_MAX_VERTEXES][4];
    int16_t lightdir[SHADER_MAX_VERTEXES][4];
    void *attribPointers[ATTR_INDEX_COUNT];  // each attribute's array, uploaded to vao
    vao_t *vao;                              // the VAO the batch draws from
    int firstIndex;                          // first index to draw from the bound index buffer
    renderShader_t *shader;
    double shaderTime;
    int fogNum;
    int numIndexes;   // indexCount
    int numVertexes;  // vertexCount
    // the vertexes are in the arrays above and go to vao before drawing
    int useInternalVao;
    // the geometry went into the VAO cache and is committed before drawing
    int useCacheVao;
    int cubemapIndex;  // 1-based cube-map probe, 0 none
    uint32_t dlightBits, pshadowBits;
    int passCount;
    void (*stageIterator)(void);
    shaderStage_t **stages;  // the shader's MAX_SHADER_STAGES entries
};
extern tessBuffer_t tess;

void RB_BeginSurface(renderShader_t *shader, int fogNum, int cubemapIndex);
void RB_EndSurface(void);
void RB_StageIteratorGeneric(void);
// count 32-bit indexes from firstIndex of the bound index buffer as triangles
void R_DrawElements(int numIndexes, int firstIndex);
// binds a bundle's image, its animation frame at the batch's time, or its video
void R_BindAnimatedImageToTMU(textureBundle_t *bundle, int tmu);
// the stage's constant colour and vertex-colour factor for its blend
void ComputeShaderColors(shaderStage_t *pStage, vec4_t baseColor, vec4_t vertColor, int blend);
// the 2x2 texture matrix and (offset s, t, turbulence amplitude, phase)
void ComputeTexMods(shaderStage_t *pStage, int bundleNum, float *outMatrix, float *outOffTurb);
// the fog vectors of the batch; nothing is written without a fog
void ComputeFogValues(vec4_t fogDistanceVector, vec4_t fogDepthVector, float *eyeT);
// the deform the programs compute: kind (deformGen_t) and five parameters
void ComputeDeformValues(int *deformGen, float deformParams[5]);
// the current orientation as a model-to-world matrix
void R_OrientationModelMatrix(mat4_t out);

// ===========================================================================
// tr_surface.cpp -- surface tessellation: the handler table, the batch's
// overflow rules, world, polygon and mesh surfaces, quads
// ===========================================================================

extern void (*rb_surfaceTable[SURFTYPE_COUNT])(void *);

// Vertex-animated models as the model loader converts them.
struct mdvFrame_t {
    vec3_t bounds[2];
    vec3_t localOrigin;
    float radius;
};
struct mdvTag_t {
    vec3_t origin;
    vec3_t axis[3];
};
struct mdvVertex_t {
    vec3_t xyz;
    int16_t normal[4];
    int16_t tangent[4];
};
struct mdvModel_t;
struct mdvSurface_t {
    int surfaceType;  // SURFTYPE_MESH
    char name[MAX_QPATH];
    int numShaderIndexes;
    int *shaderIndexes;
    int numVerts;
    mdvVertex_t *verts;  // numVerts of each frame, frame 0 first
    vec2_t *st;          // numVerts, shared by all frames
    int numIndexes;
    uint32_t *indexes;
    mdvModel_t *model;
};
struct mdvVaoSurface_t {
    int surfaceType;  // SURFTYPE_VAO_MDV_MESH
    mdvModel_t *mdvModel;
    mdvSurface_t *mdvSurface;
    int numIndexes;
    int numVerts;
    vao_t *vao;
};
struct mdvModel_t {
    int numFrames;
    mdvFrame_t *frames;
    int numTags;
    mdvTag_t *tags;
    char (*tagNames)[MAX_QPATH];
    int numSurfaces;
    mdvSurface_t *surfaces;
    int numVaoSurfaces;
    mdvVaoSurface_t *vaoSurfaces;
};

// true when the batch's deforms must run over its arrays on the processor
bool ShaderNeedsCpuDeforms(const renderShader_t *shader);
// makes room for verts and indexes: ends the batch and begins another when
// they do not fit; a piece larger than a whole batch is a drop error
void RB_CheckOverflow(int verts, int indexes);
// binds vao for the batch, ending it when another one was bound
void RB_CheckVao(vao_t *vao);
void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const vec4_t color, float s1, float t1, float s2,
                        float t2);
void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const vec4_t color);
void RB_SurfaceVertsAndIndexes(int numVerts, const surfaceVertex_t *verts, int numIndexes, const uint32_t *indexes, int dlightBits,
                               int pshadowBits);
void RB_SurfaceFace(void *surface);
void RB_SurfaceGrid(void *surface);
void RB_SurfaceTriangles(void *surface);
void RB_SurfacePolychain(void *surface);
void RB_SurfaceMesh(void *surface);
void RB_SurfaceVaoMdvMesh(void *surface);
// four 4-float positions and four 2-float coordinates; the caller has bound
// the program and set its uniforms
void RB_InstantQuad2(vec4_t quadVerts[4], vec2_t texCoords[4]);
// with the texturecolor program, the current matrices and white
void RB_InstantQuad(vec4_t quadVerts[4]);

// ===========================================================================
// tr_main.cpp -- views (least): the parts of a sort key
// ===========================================================================

void R_DecomposeSort(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum, int *dlightMap,
                     int *pshadowMap);

// ===========================================================================
// tr_sky.cpp, tr_flares.cpp, tr_postprocess.cpp -- the view's sun, flares
// and post-processing (least)
// ===========================================================================

void RB_DrawSun(float scale, renderShader_t *shader);
void RB_RenderFlares(void);
const void *RB_PostProcess(const void *data);  // RCMD_POSTPROCESS (data may be null)

// ===========================================================================
// tr_shade_calc.cpp -- vertex deforms on the processor, single wave values,
// fog modulation and the texture matrices of the stage code
// ===========================================================================

void RB_DeformTessGeometry(void);
void RB_CalcDeformVertexes(vertexDeform_t *ds);
void RB_CalcDeformNormals(vertexDeform_t *ds);
void RB_CalcBulgeVertexes(vertexDeform_t *ds);
float RB_CalcWaveColorSingle(const waveForm_t *wf);
float RB_CalcWaveAlphaSingle(const waveForm_t *wf);
void RB_CalcModulateColorsByFog(unsigned char *colors);
void RB_CalcTurbulentFactors(const waveForm_t *wf, float *amplitude, float *now);
// texture matrices of six floats: s' = s m0 + t m2 + m4, t' = s m1 + t m3 + m5
void RB_CalcScaleTexMatrix(const float scale[2], float *matrix);
void RB_CalcScrollTexMatrix(const float scrollSpeed[2], float *matrix);
void RB_CalcRotateTexMatrix(float degsPerSecond, float *matrix);
void RB_CalcStretchTexMatrix(const waveForm_t *wf, float *matrix);
void RB_CalcTransformTexMatrix(const texMod_t *tmi, float *matrix);
// replaces the batch with a line of characters (nothing calls it)
void DeformText(const char *text);
// stencil shadows are not drawn by this library: these do nothing
void RB_ShadowTessEnd(void);
void RB_ShadowFinish(void);
void R_RenderShadowEdges(void);
void R_AddEdgeDef(int i1, int i2, int facing);

// ===========================================================================
// tr_image_registry.cpp -- the image registry, file lookup, built-in images,
// colour mappings and the texture filter mode
// ===========================================================================

// internalFormat 0 chooses the format (RawImage_GetFormat)
renderImage_t *R_CreateImage(const char *name, byte *pic, int width, int height, int type, int flags, int internalFormat);
void R_InitImages(void);
void R_DeleteTextures(void);
void R_ImageList_f(void);
void GL_TextureMode(const char *string);
void R_SetColorMappings(void);
// loads without registering; picFormat GL_RGBA8 unless a DDS file answered
void R_LoadImage(const char *name, byte **pic, int *width, int *height, GLenum *picFormat, int *numMips);
void R_CreateBuiltinImages(void);
// the normal map of a colour picture: Sobel normals in RGB, heights in alpha
void R_DeriveNormalMap(const byte *color, byte *normal, int width, int height, qboolean clampToEdge);
// the colour picture brightened to suit its derived normal map
void R_BrightenForNormalMap(byte *color, const byte *normal, int count);
// the 7-character label and bytes per texel (x 2, so that 1/2 is exact) of
// an internal format in "imagelist"
const char *R_ImageFormatLabel(int internalFormat, int *twiceBytesPerTexel);

// tr_image.cpp -- texture formats and upload
extern int gl_filter_min, gl_filter_max;
// pixels are RGBA8 rows unless picFormat names block data (numMips levels
// of it, each face in turn for a cube map) or GL_RGBA16; null pixels only
// allocate
renderImage_t *R_CreateImage2(const char *name, byte *pic, int width, int height, int picFormat, int numMips, int type, int flags,
                              int internalFormat);
void R_UpdateSubImage(renderImage_t *image, byte *pic, int x, int y, int width, int height, int picFormat);
int RawImage_GetFormat(const byte *data, int numPixels, int picFormat, qboolean lightMap, int type, int flags);
// bytes of one level; an unknown format is said and counts 0
int R_MipLevelSize(int format, int width, int height);
void Upload32(byte *data, int x, int y, int width, int height, int picFormat, int numMips, renderImage_t *image, qboolean scaled);
void RawImage_UploadTexture(GLuint texture, byte *data, int x, int y, int width, int height, GLenum target, int picFormat, int numMips,
                            int internalFormat, int type, int flags);
// the software RGTC2 encoder: red then green block of each 4 x 4 block
void R_EncodeRGTCChannel(byte *out, const byte values[16]);
void R_EncodeRGTC2(byte *out, const byte *data, int width, int height);

// tr_image_scale.cpp -- scaling, the upsampler and software mip levels
void ResampleTexture(const byte *in, int inwidth, int inheight, byte *out, int outwidth, int outheight);
void R_MipMapsRGB(byte *in, int width, int height);
void R_MipMapNormalHeight(const byte *in, byte *out, int width, int height, qboolean swizzled);
void R_RGBAToYCoCgA(byte *texels, int count);
void R_YCoCgAToRGBA(byte *texels, int count);
void DoFCBI(const byte *work, byte *out, int w, int h, int c);
void DoFCBIQuick(const byte *work, byte *out, int w, int h, int c);
// data holds the half-size image at its start and has room for width x height
void FCBIByBlock(byte *data, int width, int height, qboolean clampToEdge, qboolean normalMap);
// the size in GL; *resampledBuffer is a temporary block the caller frees
// after the upload, or null
qboolean RawImage_ScaleToPower2(byte **data, int *inout_width, int *inout_height, int type, int flags, byte **resampledBuffer);

// tr_image_dds.cpp -- DDS files
void R_LoadDDS(const char *filename, byte **pic, int *width, int *height, GLenum *picFormat, int *numMips);
// depth is the face count (0 counts as 1)
void R_SaveDDS(const char *filename, const byte *pic, int width, int height, int depth);

// ===========================================================================
// tr_fbo.cpp, tr_glsl.cpp, tr_vbo.cpp -- framebuffers, programs, vertex
// arrays (least)
// ===========================================================================

typedef int ivec4_t[4];

// framebuffer_t: one framebuffer object, a hunk record listed in tr.fbos.
struct framebuffer_t {
    char name[MAX_QPATH];
    int index;
    GLuint frameBuffer;  // framebufferObject
    GLuint colorBuffers[FBO_MAX_COLOR_ATTACHMENTS];  // colorRenderbuffers
    GLenum colorFormat;
    renderImage_t *colorImage[FBO_MAX_COLOR_ATTACHMENTS];  // colorImages
    GLuint depthBuffer;  // depthRenderbuffer
    GLenum depthFormat;
    GLuint stencilBuffer;  // stencilRenderbuffer
    GLenum stencilFormat;
    GLuint packedDepthStencilBuffer;  // packedDepthStencilRenderbuffer
    GLenum packedDepthStencilFormat;
    int width, height;
};

void FBO_Init(void);
void FBO_Shutdown(void);
framebuffer_t *FBO_Create(const char *name, int width, int height);
void FBO_CreateBuffer(framebuffer_t *fbo, int format, int index, int multisample);
void FBO_AttachImage(framebuffer_t *fbo, renderImage_t *image, GLenum attachment, GLuint cubemapside);
qboolean R_CheckFBO(const framebuffer_t *fbo);
void FBO_Bind(framebuffer_t *fbo);  // null: the window
void R_FBOList_f(void);
// Boxes are (x, y, width, height) with y from the bottom row; null for the
// whole. srcTexCorners are (s0, t0, s1, t1); null scales are (1, 1).
void FBO_BlitFromTexture(renderImage_t *src, const vec4_t srcTexCorners, const vec2_t srcTexScale, framebuffer_t *dst,
                         const ivec4_t dstBox, glslProgram_t *shaderProgram, const vec4_t color, int blend);
void FBO_Blit(framebuffer_t *src, const ivec4_t inSrcBox, const vec2_t srcTexScale, framebuffer_t *dst, const ivec4_t dstBox,
              glslProgram_t *shaderProgram, const vec4_t color, int blend);
void FBO_FastBlit(framebuffer_t *src, const ivec4_t srcBox, framebuffer_t *dst, const ivec4_t dstBox, int buffers, int filter);
// tr_postprocess.cpp: the post-process command's effects, box by box (x, y,
// width, height, y from the bottom); a null framebuffer is the window.
void RB_ToneMap(framebuffer_t *src, const ivec4_t srcBox, framebuffer_t *dst, const ivec4_t dstBox, int autoExposure);
void RB_SunRays(framebuffer_t *src, const ivec4_t srcBox, framebuffer_t *dst, const ivec4_t dstBox);
void RB_BokehBlur(framebuffer_t *src, const ivec4_t srcBox, framebuffer_t *dst, const ivec4_t dstBox, float blur);
void RB_GaussianBlur(float blur);
void RB_BlurAxis(framebuffer_t *src, framebuffer_t *dst, float strength, qboolean horizontal);
void GLSL_InitGPUShaders(void);
void GLSL_ShutdownGPUShaders(void);
void R_InitVaos(void);
void R_ShutdownVaos(void);

// ===========================================================================
// tr_shader.cpp -- shader scripts, finishing with the GLSL collapse, and the
// registry; tr_shader_stage.cpp -- the stage parser
// ===========================================================================

#define SHADER_HASH_SIZE 1024  // registered shaders by name

#ifndef Vector4Set
#define Vector4Set(v, x, y, z, w) ((v)[0] = (x), (v)[1] = (y), (v)[2] = (z), (v)[3] = (w))
#endif

// The build area: the one shader under construction. The registry clears it
// before each parse and points each stage's bundle 0 at its row of texMods;
// `shader` itself is declared by tr_shared.h.
struct shaderBuild_t {
    shaderStage_t stages[MAX_SHADER_STAGES];
    texMod_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];
};
extern shaderBuild_t shaderBuild;

void R_InitShaders(void);
void R_ShaderList_f(void);
void ScanAndLoadShaderFiles(void);  // ".mtr" files are read in place of ".shader" ones beside them
qhandle_t RE_RegisterShaderFromImage(const char *name, int lightmapIndex, renderImage_t *image);
// parsing into the build area (the cursor just after the shader's name)
qboolean ParseShader(const char **text);
qboolean ParseStage(shaderStage_t *stage, const char **text);
// the build area registered; the default shader when the list is full
renderShader_t *FinishShader(void);
int CollapseStagesToGLSL(void);
// the stage iterators a shader's stageIterator names
void RB_StageIteratorGeneric(void);
void RB_StageIteratorSky(void);
// tr_sky.cpp: the batch replaced by the cloud dome over the seen sky, its
// vertexes once for each stage, the first stage's indexes drawing them
void R_BuildCloudData(tessBuffer_t *input);

// ===========================================================================
// tr_cmds.cpp -- frame start (least), cube-map export
// ===========================================================================

void R_ExportCubemaps_f(void);

// ===========================================================================
// tr_bsp.cpp -- world map loading: surfaces and vertexes, the entity text
// ===========================================================================

#define MAX_SPAWN_VARS 64
#define MAX_SPAWN_VAR_CHARS 4096

// the marker every nodraw or unusable patch points at (SURFTYPE_SKIP)
extern int skipData;
// The next entity block of the world's entity text as key/value pairs;
// false (and back at the first entity) when the text is used up or a block
// is malformed.
qboolean R_ParseSpawnVars(char *spawnVarChars, int maxSpawnVarChars, int *numSpawnVars, char *spawnVars[MAX_SPAWN_VARS][2]);

// ===========================================================================
// tr_curve.cpp -- curved-surface grids and their stitching
// ===========================================================================

// a width x height patch (3 .. 32 each, odd) of control points in row order
// built into the grid record; its arrays come from the zone
void R_SubdividePatchToGrid(surfaceGeometry_t *grid, int width, int height, const surfaceVertex_t *points);
void R_GridInsertColumn(surfaceGeometry_t *grid, int column, int row, const vec3_t point, float loderror);
void R_GridInsertRow(surfaceGeometry_t *grid, int row, int column, const vec3_t point, float loderror);
int R_MergedWidthPoints(const surfaceGeometry_t *grid, int offset);
int R_MergedHeightPoints(const surfaceGeometry_t *grid, int offset);
void R_MovePatchSurfacesToHunk(void);

// ===========================================================================
// tr_light.cpp -- entity lighting and light queries over the light grid
// ===========================================================================

// The direction towards the light at a point of the world: the grid's when
// it lies within about 78 degrees of the normal, else the normal; false when
// the world has no light grid (lightDir untouched).
qboolean R_LightDirForPoint(vec3_t point, vec3_t lightDir, vec3_t normal, worldData_t *world);
// An entity's ambient and directed light and its direction, from the grid
// at its lighting origin (scaled by r_ambientScale and r_directedScale).
void R_SetupEntityLightingGrid(trRefEntity_t *ent, const worldData_t *world);
// An entity lit once per scene: the grid (or a fixed light without one),
// the minimum light, the scene's dynamic lights.
void R_SetupEntityLighting(const trRefdef_t *refdef, trRefEntity_t *ent);
// 1-based nearest cubemap probe within 2^18 units, 0 for none.
int R_CubemapForPoint(const vec3_t point);
// The current entity (a brush model at tr.orient): the dynamic lights
// reaching its bounds, as the dlight bits of its surfaces.
void R_DlightBmodel(brushModel_t *bmodel);

// Light colours 0 .. 1 packed: three 16-bit values (the nearest end for a
// value outside the range), and RGB with a shared multiplier in alpha.
void ColorToRGB16(const vec3_t color, uint16_t rgb16[3]);
void ColorToRGBM(const vec3_t color, byte rgbm[4]);
void R_ExportCubemaps(void);
// queue RCMD_CAPTURE_SHADOWMAP (cube side -1 for a projected-shadow map) and
// RCMD_POSTPROCESS with the current scene and view
void R_AddCapShadowmapCmd(int map, int cubeSide);
void R_AddPostProcessCmd(void);

// ===========================================================================
// tr_main.cpp -- views: orientations, projections, culling, draw surfaces,
// sort keys, portals and mirrors
// ===========================================================================

extern int entitySurface;  // the surface of every sprite, beam and model-less entity

int R_CullBox(vec3_t worldBounds[2]);   // r_nocull does not apply
int R_CullLocalBox(vec3_t localBounds[2]);

void R_SetupProjection(viewParms_t *dest, float zProj, float zFar, qboolean computeFrustum);
void R_SetupFrustum(viewParms_t *dest, float xmin, float xmax, float ymax, float zProj, float zFar, float stereoSep);
void R_SetupProjectionZ(viewParms_t *dest);
// viewBounds in the view's own axes: x depth, y along axis 1, z along axis 2
void R_SetupProjectionOrtho(viewParms_t *dest, const vec3_t viewBounds[2]);

void R_AddDrawSurf(int *surface, renderShader_t *shader, int fogIndex, int dlightMap, int pshadowMap, int cubemap);
void R_DecomposeSort(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum, int *dlightMap, int *pshadowMap);
void R_AddEntitySurface(int entityNum);
void R_AddEntitySurfaces(void);
void R_GenerateDrawSurfs(void);
void R_SortDrawSurfs(drawSurf_t *drawSurfs, int numDrawSurfs);
// parms made the current view (a new view count, the frame's counters); the
// first draw-surface slot of its surfaces
int R_MakeCurrentView(const viewParms_t *parms);
// the current view's surfaces from that slot sorted and queued, within the pool
void R_SortViewDrawSurfs(int firstDrawSurf);
int R_MirrorViewBySurface(drawSurf_t *drawSurf, int entityNum);
void R_DebugPolygon(int color, int numPoints, float *points);
void R_DebugGraphics(void);

// ===========================================================================
// tr_scene.cpp -- scenes
// ===========================================================================

void RE_BeginScene(const renderView_t *fd);
void R_AddPolygonSurfaces(void);

// ===========================================================================
// tr_shadows.cpp -- the shadow and cube views
// ===========================================================================

// forward, left and up of cube face 0 .. 5, for light cubes and probes
extern const float r_cubeFaceAxes[6][3][3];
// One face of probe cubemapIndex (its index in tr.cubemaps) into the cube
// framebuffer; a scene of its own unless subscene, when the caller's scene
// is used.
void R_RenderCubemapSide(int cubemapIndex, int cubemapSide, qboolean subscene);
void R_RenderDlightCubemaps(const trRefdef_t *refdef);
void R_RenderPshadowMaps(const trRefdef_t *refdef);
// up to four cascades of the sun's depth; r_forceSun 2 moves the scene's sun first
void R_RenderSunShadowMaps(trRefdef_t *refdef, int level);

// ===========================================================================
// tr_model_iqm.cpp, tr_animation.cpp -- skeletal models: IQM (skinned by the
// programs from a VAO per surface, or on the processor) and MDR (on the
// processor)
// ===========================================================================

struct iqmVaoSurface_t {
    int surfaceType;  // SURFTYPE_IQM_VAO
    iqmModelData_t *iqmData;
    iqmSurface_t *iqmSurface;
    int numIndexes, numVerts;
    vao_t *vao;  // position, texture coordinate, normal, tangent; bone indexes and weights with joints
};

void R_AddIQMSurfaces(trRefEntity_t *ent);
void RB_IQMSurfaceAnim(void *surface);     // SURFTYPE_IQM: into the batch
void RB_IQMSurfaceAnimVao(void *surface);  // SURFTYPE_IQM_VAO: its own draw
void R_MDRAddAnimSurfaces(trRefEntity_t *ent);
void RB_MDRSurfaceAnim(void *surface);     // SURFTYPE_MDR: into the batch

// ===========================================================================
// tr_world.cpp -- the world traversal
// ===========================================================================

// The visible world surfaces of the current view as draw surfaces: the
// cluster's leaves marked (five clusters cached), the tree walked front to
// back with the lights and shadows that reach each part, each surface culled
// and added once.
void R_AddWorldSurfaces(void);
// The surfaces of a brush-model entity, lit by the lights reaching its box.
void R_AddBrushModelSurfaces(trRefEntity_t *ent);
// The lights and shadows of a set that reach a surface, kept in its geometry.
int R_DlightSurface(worldSurface_t *surf, int dlightBits);
int R_PshadowSurface(worldSurface_t *surf, int pshadowBits);

// ===========================================================================
// tr_mesh.cpp -- MD3 models in the view, and what MDR models share of it
// ===========================================================================

// the level of detail of tr.currentModel for the entity
int R_ComputeLOD(trRefEntity_t *ent);
// the fog volume the entity's current frame touches, 0 none
int R_ComputeFogNum(mdvModel_t *model, trRefEntity_t *ent);
void R_AddMD3Surfaces(trRefEntity_t *ent);
// The cull of a model entity between two frames (the same frame twice for
// one): a sphere test while its axes are normalised, deciding only when both
// frames agree, else the box around both frames' bounds; counted.
int R_CullModelFrames(const mdvFrame_t *newFrame, const mdvFrame_t *oldFrame, const trRefEntity_t *ent);
// the player's own body: seen only in portals and mirrors, and casting no
// shadow into a cube or depth-only view
qboolean R_PersonalModel(const trRefEntity_t *ent);
// A model surface's draw surfaces: its stencil shadow (cg_shadows 2) and
// projection shadow (cg_shadows 3) where they apply, then itself unless the
// model is the player's own.
void R_AddModelDrawSurfs(int *surface, renderShader_t *shader, const trRefEntity_t *ent, int fogNum, int cubemapIndex,
                         qboolean personalModel);
// a VAO attribute: enabled, its layout
void R_SetVaoAttrib(vao_t *vao, int index, int count, GLenum type, GLboolean normalized, int stride, int offset);

// ===========================================================================
// tr_surface.cpp -- entity effects: sprites, beams and the shared shapes
// ===========================================================================

void RB_SurfaceEntity(void *surface);

// ===========================================================================
// tr_cubemaps.cpp -- reflection probes and the JSON walker of their side file
// ===========================================================================

// A JSON value is named by the position of its first character; every call
// takes the end of the text and never reads at or past it. Separators are
// space, tab, CR, LF, ',' and ':', so an object's names and values are just
// alternating elements; either bracket closes either container.
enum { JSONTYPE_STRING, JSONTYPE_OBJECT, JSONTYPE_ARRAY, JSONTYPE_VALUE, JSONTYPE_ERROR };
// just past the value (a string's closing quote, a container's bracket, the
// separator or bracket after anything else); end when the text runs out
const char *JSON_SkipValue(const char *json, const char *end);
// a container's first element, null when it is none or empty
const char *JSON_ArrayGetFirstValue(const char *json, const char *end);
// the element after one, null at a closing bracket or the end
const char *JSON_ArrayGetNextValue(const char *json, const char *end);
// the number of elements, the first numIndexes of them into indexes
int JSON_ArrayGetIndex(const char *json, const char *end, const char **indexes, int numIndexes);
const char *JSON_ArrayGetValue(const char *json, const char *end, int index);
// the element after the first string element whose text is name (a
// non-string element is passed over alone); null when none
const char *JSON_ObjectGetNamedValue(const char *json, const char *end, const char *name);
int JSON_ValueGetType(const char *json, const char *end);  // a JSONTYPE_
// the text without quotes, cut to stringLen - 1; its full length; "" and 0
// when there is no value or it runs into the end
int JSON_ValueGetString(const char *json, const char *end, char *outString, int stringLen);
// 0 for none, false, null or a value running into the end; 1 for true
double JSON_ValueGetDouble(const char *json, const char *end);
float JSON_ValueGetFloat(const char *json, const char *end);
int JSON_ValueGetInt(const char *json, const char *end);

// The probes of the map (its "cubemaps/<map>/env.json", else its
// "misc_cubemap" entities, else its "info_player_deathmatch" ones), each
// world surface given its nearest. Only probes with a point are kept; a
// radius of 0 or less is 1000.
void R_FindCubemapProbes(const char *baseName);
void R_LoadEnvironmentJson(const char *baseName);
void R_LoadCubemapEntities(const char *className);
void R_AssignCubemapsToWorldSurfaces(void);
// Each probe's "cubemaps/<map>/<number, 3 digits>.dds", then the rest
// rendered from their points ("*cubeMap<number>"), six faces each.
void R_LoadCubemaps(void);
void R_RenderMissingCubemaps(void);
