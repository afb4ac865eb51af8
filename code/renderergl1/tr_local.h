// tr_local.h -- the fixed-function renderer library's own records and
// functions. Grouped by the source file that implements them; the files
// marked "least" hold the least of their subject so far: enough for the
// library to start, run frames and shut down. The operations both renderer
// libraries build from shared/ are declared in shared/tr_shared.h, included
// after the records it names.
#pragma once

#include "common/yfiles.h"  // bspDrawVert_t of grids and triangle soups
#include "renderer_common/tr_common.h"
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
#define NUM_SCRATCH_IMAGES 32
#define MAX_FLARES 256  // the flare pool (128 in the GLSL library)

// textureFlags_t: how an image is uploaded. Other bits are kept and compared
// but change nothing in the upload.
enum textureFlags_t {
    TEXFLAG_NONE = 0,
    TEXFLAG_MIPMAP = 0x1,        // mipmaps, and the filter mode
    TEXFLAG_PICMIP = 0x2,        // shrunk by r_picmip
    TEXFLAG_UNCOMPRESSED = 0x10, // never S3TC
    TEXFLAG_EDGE_CLAMP = 0x40    // clamp to edge instead of repeat
};

// renderImage_t: one registered image, a hunk record that lives until the
// renderer's hunk data is cleared.
struct renderImage_t {
    char name[MAX_QPATH];            // as asked for, extension included
    int width, height;               // the source picture
    int storedWidth, storedHeight;   // level 0 as uploaded
    unsigned glName;                 // the GL texture object
    int lastFrame;                   // frame of the last bind
    int glFormat;                    // internal format chosen at upload
    int textureUnit;                 // 1 for lightmaps with multitexture
    int kind;                        // the caller's kind number (kept only)
    int flags;                       // textureFlags_t
    renderImage_t *hashNext;         // next in the hash bucket
};

// ---------------------------------------------------------------------------
// shaders (tr_shader.cpp fills them; the scripts' keywords name their values)
// ---------------------------------------------------------------------------

#define MAX_SHADERS 16384  // sortedIndex fills the 14 bits of a sort key
#define MAX_SHADER_STAGES 8
#define MAX_SHADER_DEFORMS 3
#define MAX_IMAGE_ANIMATIONS 8
#define TR_MAX_TEXMODS 4
#define NUM_TEXTURE_BUNDLES 2

// Special lightmap indexes of R_FindShader.
#define LIGHTMAP_2D -4      // interface graphics
#define LIGHTMAP_VERTEX -3  // lit by vertex colours
#define LIGHTMAP_WHITE -2   // a white image stands for the lightmap
#define LIGHTMAP_NONE -1    // lit like a model

// Values of renderShader_t.sort (shaderSort_t); "sort" takes any number.
constexpr float SS_BAD = 0, SS_PORTAL = 1, SS_SKY = 2, SS_OPAQUE = 3, SS_DECAL = 4, SS_SEE_THROUGH = 5,
                SS_BANNER = 6, SS_FOG = 7, SS_UNDERWATER = 8, SS_BLEND = 9, SS_ADDITIVE = 10,
                SS_STENCIL_SHADOW = 14, SS_NEAREST = 16;

enum deformGen_t {
    DEFORM_NONE,
    DEFORM_WAVE,
    DEFORM_NORMAL,
    DEFORM_BULGE,
    DEFORM_MOVE,
    DEFORM_PROJECTION_SHADOW,
    DEFORM_AUTOSPRITE,
    DEFORM_AUTOSPRITE2,
    DEFORM_TEXT0,  // .. DEFORM_TEXT0 + 7
    DEFORM_TEXT7 = DEFORM_TEXT0 + 7
};

enum alphaGen_t {
    AGEN_IDENTITY,
    AGEN_SKIP,
    AGEN_ENTITY,
    AGEN_ONE_MINUS_ENTITY,
    AGEN_VERTEX,
    AGEN_ONE_MINUS_VERTEX,
    AGEN_LIGHTING_SPECULAR,
    AGEN_WAVE,
    AGEN_PORTAL,
    AGEN_CONST
};

enum colorGen_t {
    CGEN_BAD,
    CGEN_IDENTITY_LIGHTING,  // tr.identityLight
    CGEN_IDENTITY,           // always (1, 1, 1, 1)
    CGEN_ENTITY,
    CGEN_ONE_MINUS_ENTITY,
    CGEN_EXACT_VERTEX,  // the vertex colours, not scaled by overbright
    CGEN_VERTEX,        // the vertex colours times tr.identityLight
    CGEN_ONE_MINUS_VERTEX,
    CGEN_WAVE,
    CGEN_LIGHTING_DIFFUSE,
    CGEN_FOG,  // never produced by the parser
    CGEN_CONST
};

enum tcGen_t {
    TCGEN_BAD,
    TCGEN_ZERO,  // never produced by the parser
    TCGEN_LIGHTMAP,
    TCGEN_TEXTURE,
    TCGEN_ENVIRONMENT_MAPPED,
    TCGEN_FOG,  // never produced by the parser
    TCGEN_VECTOR
};

enum tcModType_t {
    TCMOD_NONE = 0,  // ends a stage's list when drawn
    TCMOD_TRANSFORM,
    TCMOD_TURB,
    TCMOD_SCROLL,
    TCMOD_SCALE,
    TCMOD_STRETCH,
    TCMOD_ROTATE,
    TCMOD_ENTITY_TRANSLATE
};

enum cullType_t { FACECULL_FRONT, FACECULL_BACK, FACECULL_TWO_SIDED };
enum fogPass_t { FOGPASS_NONE, FOGPASS_EQUAL, FOGPASS_LEQUAL };
enum fogAdjust_t { FOGADJUST_NONE, FOGADJUST_RGB, FOGADJUST_RGBA, FOGADJUST_ALPHA };

struct tcMod_t {
    int type;  // tcModType_t
    waveForm_t wave;
    float matrix[2][2];  // TCMOD_TRANSFORM
    float translate[2];
    float scale[2];   // TCMOD_SCALE
    float scroll[2];  // TCMOD_SCROLL, units per second
    float rotateSpeed;
};

struct textureBundle_t {
    renderImage_t *image[MAX_IMAGE_ANIMATIONS];  // image[0] of map, clampmap, videoMap
    int numImageAnimations;
    float imageAnimationSpeed;  // frames per second
    int tcGen;                  // tcGen_t
    vec3_t tcGenVectors[2];
    int numTcMods;
    tcMod_t *tcMods;  // the bundle's array of numTcMods
    int videoMapHandle;
    int isLightmap;
    int isVideoMap;
};

struct shaderStage_t {
    int active;  // the list ends at the first inactive stage
    textureBundle_t bundle[NUM_TEXTURE_BUNDLES];  // unit 1 only after a merge
    waveForm_t rgbWave;
    int rgbGen;  // colorGen_t
    waveForm_t alphaWave;
    int alphaGen;             // alphaGen_t
    byte constantColor[4];    // rgbGen const (RGB), alphaGen const (A)
    unsigned stateBits;       // GLS_ bits handed to GL_State
    int fogAdjust;            // fogAdjust_t
    int isDetail;
};

struct skyParms_t {
    float cloudHeight;
    renderImage_t *outerBox[6], *innerBox[6];  // rt, bk, lf, ft, up, dn
};

struct renderShader_t {
    char name[MAX_QPATH];  // without extension
    int lightmapIndex;     // >= 0 or a LIGHTMAP_ value
    int index;             // handle: position in registration order
    int sortedIndex;       // position in tr.sortedShaders
    float sort;            // shaderSort_t or any number; 0 until decided
    int isDefault;         // failed to parse, or neither script nor image
    int explicitlyDefined; // built from a script
    int surfaceFlags;      // of its surfaceParm words
    int contentFlags;      // 0x40 is fog
    int entityMergable;
    int isSky;
    skyParms_t sky;
    fogParms_t fogParms;
    float portalRange;    // alphaGen portal
    int multitextureEnv;  // 0, GL_MODULATE or GL_ADD of a merged stage
    int cullType;         // cullType_t
    int polygonOffset;
    int noMipMaps;
    int noPicMip;
    int fogPass;       // fogPass_t
    int needsNormals;  // surfaces write vertex normals into the batch
    int numDeforms;
    vertexDeform_t deforms[MAX_SHADER_DEFORMS];
    int numStages;  // counted stages, an inactive one included
    shaderStage_t *stages[MAX_SHADER_STAGES];  // null after the last
    void (*stageIterator)(void);               // draws a batch of this shader
    double clampTime;          // shader time limit of its batches
    double timeOffset;         // seconds taken off the scene time (remaps)
    renderShader_t *remappedShader;  // drawn instead of this one
    renderShader_t *next;            // registry hash chain
};

// Draw-surface sort keys: sortedIndex, entity, fog and dynamic-light bits.
#define QSORT_SHADERNUM_SHIFT 17
#define QSORT_SHADERNUM_MASK 0x3fff
#define QSORT_ENTITYNUM_SHIFT 7
#define QSORT_FOGNUM_SHIFT 2

struct worldNode_t;
struct worldSurface_t;
struct brushModel_t;
struct lightGridPoint_t {
    byte ambient[3];
    byte directed[3];
    byte latLong[2];  // the light's direction
};

// The loaded world map, all in the hunk (tr_bsp.cpp).
struct worldData_t {
    char name[MAX_QPATH];      // "maps/<base>.bsp"
    char baseName[MAX_QPATH];  // without folder and extension
    int dataSize;              // hunk bytes the load took
    int numShaders;
    bspShader_t *shaders;
    brushModel_t *bmodels;
    int numplanes;
    plane_t *planes;
    int numnodes;          // nodes and leaves
    int numDecisionNodes;  // nodes only; the leaves follow them
    worldNode_t *nodes;
    int numsurfaces;
    worldSurface_t *surfaces;
    int nummarksurfaces;
    worldSurface_t **marksurfaces;
    int numfogs;  // the file's fogs + 1 (at most 32: the sort key's 5 bits)
    worldFog_t *fogs;
    vec3_t lightGridOrigin;
    vec3_t lightGridSize;
    vec3_t lightGridInverseSize;
    int lightGridBounds[3];
    lightGridPoint_t *lightGridData;  // null: no light grid
    int numClusters;
    int clusterBytes;
    const byte *vis;  // cluster rows, or null
    byte *novis;      // every cluster visible
    char *entityString;
    const char *entityParsePoint;  // null once exhausted
};

// A scene entity: the module's record, then its lighting (tr_light).
struct trRefEntity_t {
    refEntity_t e;
    float axisLength;             // 1 / |axis 0| for non-normalised axes
    qboolean needDlights;         // dynamic lights touch it this view
    qboolean lightingCalculated;  // the fields below are valid this scene
    vec3_t lightDir;              // towards the light, normalised
    vec3_t ambientLight;          // 0..255 float RGB
    int ambientLightInt;          // ambientLight packed as RGBA bytes
    vec3_t directedLight;
    int dlightMask;  // the scene lights touching a brush model (R_DlightBmodel)
};

struct srfPoly_t;
struct drawSurf_t;

// The scene definition of a view (what the back end needs of it so far).
struct trRefdef_t {
    int x, y, width, height;
    float floatTime;
    int time;
    int rdflags;  // RDF_ bits of the scene
    stereoFrame_t stereoFrame;
    float fov_x, fov_y;
    vec3_t vieworg;
    vec3_t viewaxis[3];  // forward, left, up
    byte areamask[32];                  // one bit per map area; a set bit hides it
    qboolean areamaskModified;          // differs from the previous scene's
    char text[8][32];                   // never filled by this library
    int num_entities;
    trRefEntity_t *entities;  // the scene's first entity in backEndData
    int num_dlights;
    dlight_t *dlights;
    int numPolys;
    srfPoly_t *polys;
    int numDrawSurfs;  // of the frame so far; a view's start is tr's
    drawSurf_t *drawSurfs;
};

#define RDF_NOWORLDMODEL 0x1
#define RDF_HYPERSPACE 0x4

// Cull results.
enum { CULL_IN = 0, CULL_CLIP = 1, CULL_OUT = 2 };

// The parameters of one view.
struct viewParms_t {
    orientationr_t orient;    // the eye (axis 0 forward, 1 left, 2 up)
    orientationr_t world;  // used for world geometry
    vec3_t pvsOrigin;
    qboolean isPortal;
    qboolean isMirror;  // culling is swapped in a mirror
    int frameSceneNum;
    int frameCount;
    plane_t portalPlane;
    int viewportX, viewportY, viewportWidth, viewportHeight;  // GL pixels from the bottom left
    float fovX, fovY;
    float projectionMatrix[16];
    plane_t frustum[4];
    vec3_t visBounds[2];
    float zFar;
    stereoFrame_t stereoFrame;
};

// One entry of a view's sorted draw-surface list.
struct drawSurf_t {
    unsigned sort;
    int *surface;  // points at the surface's type
};

// One scene polygon: 24 bytes in the per-frame block.
struct srfPoly_t {
    int surfaceType;
    qhandle_t hShader;
    int fogIndex;
    int numVerts;
    polyVert_t *verts;
};
static_assert(sizeof(srfPoly_t) == 24, "scene polygons take 24 bytes each");

// ---------------------------------------------------------------------------
// surfaces: every drawable record begins with its surfaceType_t, which
// chooses its tessellator in rb_surfaceTable. The world loader, the grid
// builder, the scene and the model loader build them.
// ---------------------------------------------------------------------------

enum surfaceType_t {
    SURFTYPE_BAD,
    SURFTYPE_SKIP,  // draws nothing
    SURFTYPE_FACE,
    SURFTYPE_GRID,
    SURFTYPE_TRIANGLES,
    SURFTYPE_POLYCHAIN,  // srfPoly_t
    SURFTYPE_MESH,       // md3Surface_t
    SURFTYPE_MDR,
    SURFTYPE_IQM,
    SURFTYPE_FLARE,
    SURFTYPE_ENTITY,
    SURFTYPE_NUM_TYPES
};

#define FACE_VERTEX_SIZE 8  // x y z s t lightmap-s lightmap-t RGBA

// A planar world face; its points follow the record, its indexes lie
// indexOffset bytes from its start.
struct faceSurface_t {
    int surfaceType;  // SURFTYPE_FACE
    plane_t plane;    // its normal is every vertex normal
    int dlightBits;
    int pointCount;
    int indexCount;
    int indexOffset;  // bytes from the record to indexCount ints
    float points[1][FACE_VERTEX_SIZE];  // pointCount of them; RGBA as 4 bytes
};

#define MAX_GRID_SIZE 65

// A curved-surface grid of width x height vertexes, rows after rows. One
// block of (width * height - 1) * 44 + 144 bytes; the error arrays are
// blocks of their own.
struct gridSurface_t {
    int surfaceType;  // SURFTYPE_GRID
    int dlightBits;
    vec3_t cullBounds[2];  // over all vertexes
    vec3_t cullOrigin;     // centre of the bounds
    float cullRadius;      // from the centre to the mins
    vec3_t lodOrigin;  // level-of-detail sphere in the owning entity's space
    float lodRadius;
    int lodFixed;     // 0, or 2 once its errors are shared
    int lodStitched;  // 1 once the stitcher has taken it as the model
    int width, height;     // at most MAX_GRID_SIZE each
    float *widthLodError;  // per column: the least error that keeps it
    float *heightLodError;
    bspDrawVert_t verts[1];  // width * height of them
};
static_assert(sizeof(gridSurface_t) == 144, "a grid's block is (w * h - 1) * 44 + 144 bytes");
// The vertexes of a grid as the array they are (its record declares one).
static inline bspDrawVert_t *R_GridVerts(gridSurface_t *grid) { return grid->verts; }
static inline const bspDrawVert_t *R_GridVerts(const gridSurface_t *grid) { return grid->verts; }

// A triangle soup of the world: the record, its vertexes, then its indexes.
struct triangleSurface_t {
    int surfaceType;  // SURFTYPE_TRIANGLES
    int dlightBits;
    vec3_t cullBounds[2];
    vec3_t localOrigin;  // left 0 by the loader
    float radius;
    int indexCount;  // a multiple of 3
    int *indexes;
    int vertCount;
    bspDrawVert_t *verts;
};
static_assert(sizeof(triangleSurface_t) == 80, "a triangle soup's header takes 80 bytes");

struct flareSurface_t {
    int surfaceType;  // SURFTYPE_FLARE
    vec3_t origin;
    vec3_t normal;
    vec3_t color;
};

// One drawable surface of the world, in the file's order.
struct worldSurface_t {
    int viewStamp;           // the view that last added it
    renderShader_t *shader;
    int fogIndex;            // the file's fog number + 1; 0 no fog
    int *data;               // the surface record, beginning with its type
};

// the Bezier ribbon's steps along the curve
#define BEZIER_STEPS 32

// each level of detail of an MD3 model is kept as the file has it
struct md3Header_t;
typedef md3Header_t modelLod_t;

#include "renderergl1/shared/tr_shared.h"

// ===========================================================================
// tr_init.cpp -- start-up, shut-down and configuration
// ===========================================================================

// Front-end statistics, zeroed after every print.
struct frontEndCounters_t {
    int c_sphere_cull_patch_in, c_sphere_cull_patch_clip, c_sphere_cull_patch_out;
    int c_box_cull_patch_in, c_box_cull_patch_clip, c_box_cull_patch_out;
    int c_sphere_cull_md3_in, c_sphere_cull_md3_clip, c_sphere_cull_md3_out;
    int c_box_cull_md3_in, c_box_cull_md3_clip, c_box_cull_md3_out;
    int c_leafs;
    int c_dlightSurfaces;
    int c_dlightSurfacesCulled;
};

// tr: the renderer's main record, rebuilt by every R_Init.
struct trGlobals_t {
    qboolean registered;  // front-end entry points work only while set
    int frameCount;       // incremented by every RE_BeginFrame
    int frameSceneNum;    // scenes rendered in this frame
    int viewCluster;
    qboolean worldMapLoaded;        // one world per registration
    int visCount;                   // the visibility stamp of the latest marks
    const byte *externalVisData;    // the collision model's rows (RE_SetWorldVisData)
    renderModel_t *models[MAX_MOD_KNOWN];
    int numModels;
    int overbrightBits;   // in effect (image code)
    float identityLight;      // 1 / 2^overbrightBits
    int identityLightByte;    // 255 * identityLight
    worldData_t *world;  // null until a map is loaded

    trRefdef_t refdef;
    viewParms_t viewParms;
    frontEndCounters_t pc;
    int frontEndMsec;  // front-end time of the frame so far

    // images (tr_image.cpp)
    renderImage_t *images[MAX_DRAWIMAGES];  // in creation order
    int numImages;
    renderImage_t *defaultImage;
    renderImage_t *whiteImage;
    renderImage_t *identityLightImage;
    renderImage_t *scratchImage[NUM_SCRATCH_IMAGES];  // cinematic frames by client
    renderImage_t *dlightImage;
    renderImage_t *fogImage;

    // shaders (tr_shader.cpp)
    int numShaders;
    renderShader_t *shaders[MAX_SHADERS];        // by handle
    renderShader_t *sortedShaders[MAX_SHADERS];  // by sort, ties in registration order
    renderShader_t *defaultShader;
    renderShader_t *shadowShader;
    renderShader_t *projectionShadowShader;
    renderShader_t *flareShader;
    renderShader_t *sunShader;
    vec3_t sunDirection;  // set by y3map_sun
    trRefEntity_t worldEntity;  // stands for the world in the back end

    // the world's lightmaps (the world loader fills them)
    int numLightmaps;
    renderImage_t **lightmaps;

    renderSkin_t *skins[MAX_SKINS];  // 0 is the default skin
    int numSkins;

    float sinTable[FUNCTABLE_SIZE];
    float squareTable[FUNCTABLE_SIZE];
    float triangleTable[FUNCTABLE_SIZE];
    float sawToothTable[FUNCTABLE_SIZE];
    float inverseSawToothTable[FUNCTABLE_SIZE];
    float noiseTable[FUNCTABLE_SIZE];

    // view processing (tr_main.cpp)
    int viewCount;   // +2 per view: surfaces are added once per view
    int sceneCount;  // scenes rendered since the start
    trRefEntity_t *currentEntity;
    int currentEntityNum;
    int shiftedEntityNum;  // currentEntityNum << QSORT_ENTITYNUM_SHIFT, in every key
    orientationr_t orient;  // of the current entity, or the viewer's
    renderModel_t *currentModel;  // of the current entity, while its surfaces are added
};

// backEndData: the per-frame block in the hunk: the command list, the
// frame's draw surfaces, lights and entities, and the scene polygons with
// their vertices (which follow the record).
struct backEndData_t {
    renderCommandList_t commands;
    srfPoly_t *polys;
    polyVert_t *polyVerts;
    drawSurf_t drawSurfs[MAX_DRAWSURFS];
    dlight_t dlights[MAX_DLIGHTS];
    trRefEntity_t entities[MAX_REFENTITIES];
};

extern trGlobals_t tr;
extern backEndData_t *backEndData;
extern int max_polys, max_polyverts;

extern cvarRecord_t *r_ignoreGLErrors;
extern cvarRecord_t *r_textureMode;
extern cvarRecord_t *r_gamma;
extern cvarRecord_t *r_anaglyphMode;
extern cvarRecord_t *r_measureOverdraw;
extern cvarRecord_t *r_speeds;
extern cvarRecord_t *r_finish;
extern cvarRecord_t *r_primitives;
extern cvarRecord_t *r_picmip;
extern cvarRecord_t *r_texturebits;
extern cvarRecord_t *r_vertexLight;
extern cvarRecord_t *r_detailtextures;
extern cvarRecord_t *r_uifullscreen;
extern cvarRecord_t *r_ignoreFastPath;
extern cvarRecord_t *r_printShaders;
extern cvarRecord_t *r_showImages;
extern cvarRecord_t *r_maxpolys;
extern cvarRecord_t *r_maxpolyverts;
extern cvarRecord_t *cg_shadows;
extern cvarRecord_t *r_roundImagesDown;
extern cvarRecord_t *r_simpleMipMaps;
extern cvarRecord_t *r_colorMipLevels;
extern cvarRecord_t *r_greyscale;
extern cvarRecord_t *r_overBrightBits;
extern cvarRecord_t *r_intensity;
extern cvarRecord_t *r_nobind;
extern cvarRecord_t *r_clear;
extern cvarRecord_t *r_fastsky;
extern cvarRecord_t *r_origfastsky;
extern cvarRecord_t *r_aviMotionJpegQuality;
extern cvarRecord_t *r_lodCurveError;
extern cvarRecord_t *r_flares;
extern cvarRecord_t *r_flareSize;
extern cvarRecord_t *r_flareFade;
extern cvarRecord_t *r_flareCoeff;
extern cvarRecord_t *r_marksOnTriangleMeshes;
extern cvarRecord_t *r_zproj;
extern cvarRecord_t *r_znear;
extern cvarRecord_t *r_stereoSeparation;
extern cvarRecord_t *r_nocull;
extern cvarRecord_t *r_portalOnly;
extern cvarRecord_t *r_noportals;
extern cvarRecord_t *r_dynamiclight;
extern cvarRecord_t *r_drawentities;
extern cvarRecord_t *r_drawworld;
extern cvarRecord_t *r_norefresh;
extern cvarRecord_t *r_debugSurface;
extern cvarRecord_t *r_drawSun;
extern cvarRecord_t *r_fullbright;
extern cvarRecord_t *r_singleShader;
extern cvarRecord_t *r_mapOverBrightBits;
extern cvarRecord_t *r_subdivisions;
extern cvarRecord_t *r_lockpvs;
extern cvarRecord_t *r_novis;
extern cvarRecord_t *r_showcluster;
extern cvarRecord_t *r_nocurves;
extern cvarRecord_t *r_facePlaneCull;

void R_Init(void);
void R_Register(void);
void GL_CheckErrors(void);
void GL_SetDefaultState(void);
void GfxInfo_f(void);

// ===========================================================================
// tr_backend.cpp -- back end and GL state cache
// ===========================================================================

// What GL currently has, so that unchanged state is not sent again.
struct glState_t {
    int currenttextures[2];
    int currenttmu;
    qboolean finishCalled;  // glFinish already called in this frame
    int texEnv[2];
    int faceCulling;  // -1 after a view start: the next GL_Cull applies
    unsigned long glStateBits;
};

// Back-end statistics, zeroed after every print.
struct backEndCounters_t {
    int c_surfaces, c_shaders, c_vertexes, c_indexes, c_totalIndexes;
    float c_overDraw;
    int c_dlightVertexes, c_dlightIndexes;
    int c_flareAdds, c_flareTests, c_flareRenders;
    int msec;  // back-end time of the last run
};

struct backEndState_t {
    trRefdef_t refdef;
    viewParms_t viewParms;
    backEndCounters_t pc;
    qboolean projection2D;  // the 2-D projection is loaded
    byte color2D[4];        // colour of stretched pictures
    qboolean isHyperspace;  // this view only clears to grey
    qboolean skyRenderedThisView;
    trRefEntity_t *currentEntity;  // of the batch; &tr.worldEntity for the world
    orientationr_t orient;            // of the current entity (the view's world one for the world)
    trRefEntity_t entity2D;           // the current entity of 2-D pictures
};

// Cull types of GL_Cull.
enum { CT_FRONT_SIDED = 0, CT_BACK_SIDED = 1, CT_TWO_SIDED = 2 };

// State bits of GL_State.
#define GLS_SRCBLEND_ZERO 0x00000001
#define GLS_SRCBLEND_ONE 0x00000002
#define GLS_SRCBLEND_DST_COLOR 0x00000003
#define GLS_SRCBLEND_ONE_MINUS_DST_COLOR 0x00000004
#define GLS_SRCBLEND_SRC_ALPHA 0x00000005
#define GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA 0x00000006
#define GLS_SRCBLEND_DST_ALPHA 0x00000007
#define GLS_SRCBLEND_ONE_MINUS_DST_ALPHA 0x00000008
#define GLS_SRCBLEND_ALPHA_SATURATE 0x00000009
#define GLS_SRCBLEND_BITS 0x0000000f
#define GLS_DSTBLEND_ZERO 0x00000010
#define GLS_DSTBLEND_ONE 0x00000020
#define GLS_DSTBLEND_SRC_COLOR 0x00000030
#define GLS_DSTBLEND_ONE_MINUS_SRC_COLOR 0x00000040
#define GLS_DSTBLEND_SRC_ALPHA 0x00000050
#define GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA 0x00000060
#define GLS_DSTBLEND_DST_ALPHA 0x00000070
#define GLS_DSTBLEND_ONE_MINUS_DST_ALPHA 0x00000080
#define GLS_DSTBLEND_BITS 0x000000f0
#define GLS_DEPTHMASK_TRUE 0x00000100
#define GLS_POLYMODE_LINE 0x00001000
#define GLS_DEPTHTEST_DISABLE 0x00010000
#define GLS_DEPTHFUNC_EQUAL 0x00020000
#define GLS_ATEST_GT_0 0x10000000
#define GLS_ATEST_LT_80 0x20000000
#define GLS_ATEST_GE_80 0x40000000
#define GLS_ATEST_BITS 0x70000000
#define GLS_DEFAULT GLS_DEPTHMASK_TRUE

extern glState_t glState;
extern backEndState_t backEnd;

void GL_Bind(renderImage_t *image);
void GL_SelectTexture(int unit);
void GL_BindMultitexture(renderImage_t *image0, GLuint env0, renderImage_t *image1, GLuint env1);
void GL_Cull(int cullType);
void GL_TexEnv(int env);
void GL_State(unsigned long stateBits);
// engine axes (x forward, y left, z up) to GL's eye axes, column-major

void RB_BeginDrawingView(void);
void RB_RenderDrawSurfList(drawSurf_t *drawSurfs, int numDrawSurfs);
void RB_SetGL2D(void);

// ===========================================================================
// tr_shade.cpp -- stage shading: the batch, its begin and end, the stage
// iterators and the light and fog passes
// ===========================================================================

// What a stage computes for each vertex of the batch.
struct stageVars_t {
    byte colors[SHADER_MAX_VERTEXES][4];
    float texcoords[NUM_TEXTURE_BUNDLES][SHADER_MAX_VERTEXES][2];
};

// The batch. The last index and vertex slots are never written: non-zero,
// they mark an overrun (RB_EndSurface).
struct tessBuffer_t {
    uint32_t indexes[SHADER_MAX_INDEXES];
    float xyz[SHADER_MAX_VERTEXES][4];
    float normal[SHADER_MAX_VERTEXES][4];
    float texCoords[SHADER_MAX_VERTEXES][2][2];  // surface, lightmap
    byte vertexColors[SHADER_MAX_VERTEXES][4];
    int vertexDlightBits[SHADER_MAX_VERTEXES];
    stageVars_t svars;
    byte constantColor255[SHADER_MAX_VERTEXES][4];
    renderShader_t *shader;
    double shaderTime;
    int fogNum;
    int dlightBits;  // scene lights touching the batch
    int numIndexes, numVertexes;
    int numPasses;                  // the shader's counted stages
    void (*currentStageIteratorFunc)(void);
    shaderStage_t **stages;         // the shader's stage list
    int cullType;                   // the shader's, unless a line entity made the batch two-sided
};
extern tessBuffer_t tess;

void RB_BeginSurface(renderShader_t *shader, int fogNum);
void RB_EndSurface(void);
void RB_StageIteratorGeneric(void);
void RB_StageIteratorVertexLitTexture(void);
void RB_StageIteratorLightmappedMultitexture(void);
void RB_StageIteratorSky(void);
void ProjectDlightTexture_scalar(void);  // the batch's dynamic lights
void RB_FogPass(void);                   // the batch's fog volume over it
// the image of an animated bundle shown at the batch's shader time
int R_AnimationFrame(const textureBundle_t *bundle);
// how far r_greyscale turns colours toward their luminance (0 none, 1 all)
float R_GreyscaleAmount(void);
// count RGBA colours turned by amount toward their luminance, truncated
void R_GreyscaleColors(byte *colors, int count, float amount);

extern cvarRecord_t *r_lightmap;
extern cvarRecord_t *r_debugSort;
extern cvarRecord_t *r_showtris;
extern cvarRecord_t *r_shownormals;
extern cvarRecord_t *r_logFile;
extern cvarRecord_t *r_offsetfactor;
extern cvarRecord_t *r_offsetunits;
extern cvarRecord_t *r_dlightBacks;

// ===========================================================================
// tr_surface.cpp -- surface tessellation into the batch
// ===========================================================================

// The tessellator of each surfaceType_t; called with the surface record.
extern void (*rb_surfaceTable[SURFTYPE_NUM_TYPES])(void *surface);

void RB_CheckOverflow(int verts, int indexes);
void RB_AddQuadStampExt(vec3_t origin, vec3_t left, vec3_t up, byte *color, float s1, float t1, float s2, float t2);
void RB_AddQuadStamp(vec3_t origin, vec3_t left, vec3_t up, byte *color);
void VectorArrayNormalize(vec4_t *normals, unsigned int count);
void RB_SurfaceFace(void *surface);
void RB_SurfaceGrid(void *surface);
void RB_SurfaceTriangles(void *surface);
void RB_SurfacePolychain(void *surface);
void RB_SurfaceMesh(void *surface);
// entity shapes (sprites, beams, rails, lines, ribbons, tubes, arcs) of
// the current entity; the surface argument is not read
void RB_SurfaceEntity(void *surface);

// ===========================================================================
// tr_sky.cpp -- the sky pass and the sun
// ===========================================================================

// empties the batch and fills it with the cloud dome of its shader
void R_BuildCloudData(tessBuffer_t *input);
void RB_DrawSun(float scale, renderShader_t *shader);
extern cvarRecord_t *r_showsky;

// ===========================================================================
// tr_shadows.cpp -- stencil shadow volumes
// ===========================================================================

// the stencil-shadow shader's batch: its silhouette extruded from the light
// and counted into the stencil buffer (nothing visible is drawn)
void RB_ShadowTessEnd(void);
void R_AddEdgeDef(int i1, int i2, int facing);
void R_RenderShadowEdges(void);
// darkens every pixel of the view with a non-zero stencil count
void RB_ShadowFinish(void);

// ===========================================================================
// tr_shade_calc.cpp -- vertex deforms and per-vertex colours, alphas and
// texture coordinates of a stage (the wave and fog parts: shared/)
// ===========================================================================

void RB_DeformTessGeometry(void);
void RB_CalcDeformVertexes(vertexDeform_t *ds);
void RB_CalcDeformNormals(vertexDeform_t *ds);

void RB_CalcColorFromEntity(byte *dstColors);
void RB_CalcColorFromOneMinusEntity(byte *dstColors);
void RB_CalcAlphaFromEntity(byte *dstColors);
void RB_CalcAlphaFromOneMinusEntity(byte *dstColors);
void RB_CalcWaveColor(const waveForm_t *wf, byte *dstColors);
void RB_CalcWaveAlpha(const waveForm_t *wf, byte *dstColors);
void RB_CalcDiffuseColor(byte *colors);
void RB_CalcSpecularAlpha(byte *alphas);
void RB_CalcModulateColorsByFog(byte *dstColors);
void RB_CalcModulateAlphasByFog(byte *dstColors);
void RB_CalcModulateRGBAsByFog(byte *dstColors);
void RB_CalcEnvironmentTexCoords(float *dstTexCoords);
void RB_CalcTurbulentTexCoords(const waveForm_t *wf, float *dstTexCoords);
void RB_CalcScaleTexCoords(const float scale[2], float *dstTexCoords);
void RB_CalcScrollTexCoords(const float scrollSpeed[2], float *dstTexCoords);
void RB_CalcTransformTexCoords(const tcMod_t *tmi, float *dstTexCoords);
void RB_CalcRotateTexCoords(float degsPerSecond, float *dstTexCoords);
void RB_CalcStretchTexCoords(const waveForm_t *wf, float *dstTexCoords);

// ===========================================================================
// tr_image.cpp -- image registry and texture upload
// ===========================================================================

renderImage_t *R_CreateImage(const char *name, byte *pic, int width, int height, int kind, int flags);
void R_LoadImage(const char *name, byte **pic, int *width, int *height);
void R_InitImages(void);
void R_DeleteTextures(void);
void R_ImageList_f(void);
void GL_TextureMode(const char *string);
void R_SetColorMappings(void);

// ===========================================================================
// tr_shader.cpp -- shader scripts, stage parsing, finishing and the registry
// ===========================================================================

void R_InitShaders(void);
void R_ShaderList_f(void);
void ScanAndLoadShaderFiles(void);

// ===========================================================================
// tr_scene.cpp -- scene submission (its exports are hooks of tr_shared.h)
// ===========================================================================

void R_AddPolygonSurfaces(void);

// ===========================================================================
// tr_main.cpp -- views: orientation, projection, frustum, culling, the
// draw-surface list and its sort, mirrors and portals
// ===========================================================================

// the surface of every non-model entity type (drawn from the current entity)
extern int entitySurface;

// the perspective entries of the projection (the depth rows are left as
// they are), with side planes 0 to 3 of the frustum when asked
void R_SetupProjection(viewParms_t *dest, float zProj, qboolean computeFrustum);
void R_SetupFrustum(viewParms_t *dest, float xmin, float xmax, float ymax, float zProj, float stereoSep);
void R_SetupProjectionZ(viewParms_t *dest);
void R_GenerateDrawSurfs(void);
void R_AddEntitySurfaces(void);
void R_AddDrawSurf(int *surface, renderShader_t *shader, int fogIndex, int dlightMap);
void R_DecomposeSort(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum, int *dlightMap);
void R_SortDrawSurfs(drawSurf_t *drawSurfs, int numDrawSurfs);
int R_MirrorViewBySurface(drawSurf_t *drawSurf, int entityNum);
int R_CullLocalBox(vec3_t bounds[2]);
void R_DebugPolygon(int color, int numPoints, float *points);

// ===========================================================================
// tr_world.cpp -- world surfaces of a view (least: none until maps load)
// ===========================================================================

void R_AddWorldSurfaces(void);
// the surfaces of an inline-model entity (tr's current entity and orientation)
void R_AddBrushModelSurfaces(trRefEntity_t *ent);

// ===========================================================================
// tr_light.cpp -- entity lighting and dynamic lights
// ===========================================================================

// the scene lights touching a brush model into its surfaces' bits and the
// current entity's needDlights
void R_DlightBmodel(brushModel_t *bmodel);
// the entity's lighting, worked out once per scene
void R_SetupEntityLighting(const trRefdef_t *refdef, trRefEntity_t *ent);

extern cvarRecord_t *r_ambientScale;
extern cvarRecord_t *r_directedScale;
extern cvarRecord_t *r_debuglight;

// ===========================================================================
// tr_mesh.cpp -- MD3 models in the view, and what MDR models share of it
// ===========================================================================

// the level of detail of tr.currentModel for the entity
int R_ComputeLOD(trRefEntity_t *ent);
// the cull of an entity's two frames (the same pointer for one frame),
// counted in tr.pc
int R_CullModelFrames(const md3Frame_t *newFrame, const md3Frame_t *oldFrame, trRefEntity_t *ent);
int R_ComputeFogNum(md3Header_t *header, trRefEntity_t *ent);
// a model surface with its stencil and projection shadows as cg_shadows,
// the fog and the current entity's flags ask
void R_AddModelSurface(int *surface, renderShader_t *shader, int fogNum, qboolean personalModel);
void R_AddMD3Surfaces(trRefEntity_t *ent);

extern cvarRecord_t *r_lodbias;
extern cvarRecord_t *r_lodscale;

// ===========================================================================
// tr_animation.cpp -- MDR models in the view and their skinning
// ===========================================================================

void R_MDRAddAnimSurfaces(trRefEntity_t *ent);
void RB_MDRSurfaceAnim(void *surface);  // the surface table's SURFTYPE_MDR

// ===========================================================================
// tr_model_iqm.cpp -- IQM models: the loader (R_LoadIQM, a hook of
// tr_shared.h), the view and the skinning
// ===========================================================================

void R_AddIQMSurfaces(trRefEntity_t *ent);
void RB_IQMSurfaceAnim(void *surface);  // the surface table's SURFTYPE_IQM

// ===========================================================================
// least: registration start, tags and bounds (tr_model.cpp), world map
// (tr_bsp.cpp), marks (tr_marks.cpp), flares (tr_flares.cpp); their
// exports are hooks of tr_shared.h
// ===========================================================================

// the view's flares tested, faded and drawn after its surfaces
void RB_RenderFlares(void);

// ===========================================================================
// tr_curve.cpp -- curved-surface grids and their crack stitching
// ===========================================================================

// The working array of the subdivision: MAX_GRID_SIZE x MAX_GRID_SIZE
// vertexes, row-major, row first.
typedef bspDrawVert_t gridWork_t[MAX_GRID_SIZE][MAX_GRID_SIZE];

// A zone grid of the control points (width x height in row order); the
// sizes are odd and 3 .. 32 (the loader makes sure).
gridSurface_t *R_SubdividePatchToGrid(int width, int height, const bspDrawVert_t *points);
gridSurface_t *R_CreateSurfaceGridMesh(int width, int height, gridWork_t ctrl, const float *widthError,
                                       const float *heightError);
void R_FreeSurfaceGridMesh(gridSurface_t *grid);
// a new grid with one more column (row) and the old one freed; null when
// the grid already has MAX_GRID_SIZE of them
gridSurface_t *R_GridInsertColumn(gridSurface_t *grid, int column, int row, const vec3_t point, float loderror);
gridSurface_t *R_GridInsertRow(gridSurface_t *grid, int row, int column, const vec3_t point, float loderror);
void MakeMeshNormals(int width, int height, gridWork_t ctrl);
void Transpose(int width, int height, gridWork_t ctrl);
// stitching over s_worldData's grids while the world loads
void R_MovePatchSurfacesToHunk(void);

// ===========================================================================
// tr_bsp.cpp -- world map loading
// ===========================================================================

