// tr_shared.h -- the operations both renderer libraries build from the same
// sources in this folder, each compiled into each library against that
// library's own tr_local.h, which includes this header after its records.
//
// What a library's tr_local.h gives the shared code, by these names:
// - sizes: MAX_RENDER_COMMANDS, MAX_SKINS, MAX_SKIN_SURFACES, MAX_POLYS,
//   MAX_POLYVERTS;
// - records: renderImage_t (name, storedWidth, storedHeight, lastFrame),
//   renderShader_t (name, index, sort, isDefault, remappedShader,
//   timeOffset), trRefdef_t, viewParms_t, drawSurf_t,
//   srfPoly_t, backEndData_t (commands, polys, polyVerts),
//   worldData_t (baseName; for the world's shared operations nodes,
//   numnodes, surfaces, numsurfaces, entityString, entityParsePoint), the
//   textureFlags_t bits (TEXFLAG_);
// - constants: the SS_ sort values, MAX_SHADERS;
// - state: `tr` (registered, frameCount, defaultShader, numShaders,
//   shaders, world, worldMapLoaded, externalVisData, models, numModels,
//   refdef, viewParms, frontEndMsec, images, numImages,
//   skins, numSkins, the wave tables sinTable .. noiseTable),
//   `backEnd` (color2D, pc.msec, pc.c_overDraw, viewParms.zFar),
//   `glState` (cleared with the window), `backEndData` (commands, and the
//   scene arrays entities, dlights, drawSurfs), `tr.orient`, trRefEntity_t
//   (e), trRefdef_t (numDrawSurfs, drawSurfs), `tess`
//   (numIndexes) with RB_EndSurface;
// - for the batch's shared operations (tr_wave.cpp, tr_fog_coords.cpp):
//   `tess` (shader, shaderTime, fogNum, numVertexes, xyz), the six wave
//   tables and FUNCTABLE_SIZE/MASK, waveForm_t, vertexDeform_t, the GF_
//   values, worldFog_t and worldData_t (fogs), orientationr_t and
//   `backEnd.orient`, `backEnd.viewParms.orient`;
// - for models and lighting (tr_model_registry.cpp, tr_mdr.cpp,
//   tr_light_common.cpp): SHADER_MAX_VERTEXES/INDEXES, LIGHTMAP_NONE,
//   SURFTYPE_MDR, `tr` (models, numModels), trRefEntity_t (lightDir,
//   ambientLight, directedLight), worldData_t (lightGridData);
// - the hooks declared at the end of this header.
// Shared sources include the bare "tr_local.h" and never a renderer
// folder's header by path; the build refuses one that does.
#pragma once

#include <string.h>

#include "renderer_common/tr_common.h"

// ===========================================================================
// records the same in both libraries
// ===========================================================================

// GL blend factors by the blend codes of both libraries' state bits: the
// source code is bits 0-3 (1 .. 9), the destination code bits 4-7 shifted
// down (1 .. 8); code 0 is invalid in both (its entry 0 is no factor).
inline constexpr GLenum srcBlendFactors[16] = {0,
                                               GL_ZERO,
                                               GL_ONE,
                                               GL_DST_COLOR,
                                               GL_ONE_MINUS_DST_COLOR,
                                               GL_SRC_ALPHA,
                                               GL_ONE_MINUS_SRC_ALPHA,
                                               GL_DST_ALPHA,
                                               GL_ONE_MINUS_DST_ALPHA,
                                               GL_SRC_ALPHA_SATURATE};
inline constexpr GLenum dstBlendFactors[16] = {0,
                                               GL_ZERO,
                                               GL_ONE,
                                               GL_SRC_COLOR,
                                               GL_ONE_MINUS_SRC_COLOR,
                                               GL_SRC_ALPHA,
                                               GL_ONE_MINUS_SRC_ALPHA,
                                               GL_DST_ALPHA,
                                               GL_ONE_MINUS_DST_ALPHA};

// One surface of a skin: a model surface name and its shader.
struct skinSurface_t {
    char name[MAX_QPATH];  // lower case
    renderShader_t *shader;
};

// renderSkin_t: one registered skin (handle = index in tr.skins).
struct renderSkin_t {
    char name[MAX_QPATH];
    int numSurfaces;
    skinSurface_t *surfaces;  // hunk array of numSurfaces
};

// The world map's tree: one array of decision nodes (contents -1) followed
// by leaves; the loader checks every link, so the walks trust them.
struct worldSurface_t;
struct worldNode_t {
    int contents;  // -1 a decision node; leaves keep 0 (1 would be solid)
    int visStamp;  // the visibility stamp that last marked it
    int visFrames[5];  // the GLSL library's: its mark per cached cluster
    vec3_t mins, maxs;
    worldNode_t *parent;  // null at the top
    // decision nodes
    plane_t *plane;
    worldNode_t *children[2];  // front, back
    // leaves
    int cluster;  // -1 outside the map
    int area;     // 0..255
    worldSurface_t **markSurfaces;
    int numMarkSurfaces;
};

// worldSurface_t, one drawable surface of the world in the file's order,
// is each library's own record (its tr_local.h).

// An inline model of the map (0 is the world itself).
struct brushModel_t {
    vec3_t bounds[2];
    worldSurface_t *firstSurface;
    int numSurfaces;
};
static_assert(sizeof(brushModel_t) == 40, "brush models take 40 bytes");

#define MAX_MOD_KNOWN 1024  // models of one registration, model 0 included

enum modelType_t { MODTYPE_BAD, MODTYPE_BRUSH, MODTYPE_MESH, MODTYPE_MDR, MODTYPE_IQM };

// The MD3 file (little-endian). The surface header, as the file has it;
// its offsets count from the surface's start.
struct md3Surface_t {
    int32_t ident;  // SURFTYPE_MESH in memory
    char name[MAX_QPATH];
    int32_t flags;
    int32_t frameCount;
    int32_t shaderCount;
    int32_t vertCount;
    int32_t triangleCount;
    int32_t triangleOffset;  // triangleCount * 3 int32 indexes
    int32_t shaderOffset;
    int32_t stOffset;         // vertCount * (s, t) floats
    int32_t xyzNormalOffset;  // frameCount * vertCount md3XyzNormal_t
    int32_t endOffset;
};
static_assert(offsetof(md3Surface_t, vertCount) == 80 && offsetof(md3Surface_t, triangleCount) == 84 &&
                  offsetof(md3Surface_t, triangleOffset) == 88 && offsetof(md3Surface_t, stOffset) == 96 &&
                  offsetof(md3Surface_t, xyzNormalOffset) == 100 && sizeof(md3Surface_t) == 108,
              "the MD3 surface header of the file");

#define MD3_XYZ_SCALE (1.0f / 64)

struct md3XyzNormal_t {
    int16_t xyz[3];  // units of 1/64
    int16_t normal;  // latitude in the high byte, longitude in the low one
};
static_assert(sizeof(md3XyzNormal_t) == 8, "MD3 vertexes take 8 bytes");

// The MD3 file's header, frames, tags and surface shaders.
#define MD3_IDENT (('3' << 24) + ('P' << 16) + ('K' << 8) + 'W')  // "WKP3"
#define MD3_VERSION 15
#define MD3_MAX_LODS 3
#define MD3_MAX_VERTS 1000      // per surface: the batch's capacity
#define MD3_MAX_TRIANGLES 2000  // per surface, 3 indexes each

struct md3Frame_t {
    vec3_t bounds[2];
    vec3_t localOrigin;
    float radius;
    char name[16];
};
struct md3Tag_t {
    char name[MAX_QPATH];  // terminated by the loader
    vec3_t origin;
    vec3_t axis[3];
};
struct md3Shader_t {
    char name[MAX_QPATH];
    int32_t shaderIndex;  // the registered shader's index, 0 for a default one
};
struct md3Header_t {
    int32_t ident;
    int32_t version;
    char name[MAX_QPATH];
    int32_t flags;
    int32_t numFrames;
    int32_t numTags;  // per frame
    int32_t numSurfaces;
    int32_t numSkins;
    int32_t ofsFrames;
    int32_t ofsTags;
    int32_t ofsSurfaces;
    int32_t ofsEnd;  // the size of the data
};
static_assert(sizeof(md3Frame_t) == 56 && sizeof(md3Tag_t) == 112 && sizeof(md3Shader_t) == 68 &&
                  sizeof(md3Header_t) == 108,
              "the MD3 records of the file");

// The record of one level of detail of an MD3 model is each library's own
// (modelLod_t of its tr_local.h).
// One registered model (handle = index in tr.models); a zeroed hunk block.
struct renderModel_t {
    char name[MAX_QPATH];
    int type;  // modelType_t
    int index;
    int dataSize;  // bytes of file data kept
    brushModel_t *bmodel;
    modelLod_t *md3[3];   // levels of detail, 0 the most detailed
    void *modelData;      // the MDR copy or the IQM data
    int numLods;
};
static_assert(sizeof(renderModel_t) == 128, "models take 128 bytes each");

// The MDR file (little-endian) and the block the loader rebuilds from it:
// the header, the frames uncompressed, each LOD followed by its surfaces,
// each surface by its vertexes and then its triangles, and the tags.
#define MDR_IDENT (('5' << 24) + ('M' << 16) + ('D' << 8) + 'R')  // "RDM5"
#define MDR_VERSION 2
#define MDR_MAX_BONES 128  // the bone buffer of the skinning

struct mdrHeader_t {
    int32_t ident;
    int32_t version;
    char name[MAX_QPATH];
    int32_t numFrames;
    int32_t numBones;
    int32_t ofsFrames;  // negative in a file: compressed frames at -ofsFrames
    int32_t numLODs;
    int32_t ofsLODs;
    int32_t numTags;
    int32_t ofsTags;
    int32_t ofsEnd;
};
struct mdrBone_t {
    float matrix[3][4];  // rotation rows, the fourth column the translation
};
struct mdrFrame_t {
    vec3_t bounds[2];
    vec3_t localOrigin;
    float radius;
    char name[16];
    mdrBone_t bones[1];  // numBones of them
};
struct mdrCompBone_t {
    unsigned char Comp[24];  // 12 unsigned 16-bit values (MC_UnCompress)
};
struct mdrCompFrame_t {
    vec3_t bounds[2];
    vec3_t localOrigin;
    float radius;
    mdrCompBone_t bones[1];
};
struct mdrLOD_t {
    int32_t numSurfaces;
    int32_t ofsSurfaces;  // from the LOD's start
    int32_t ofsEnd;       // to the next LOD
};
struct mdrSurface_t {
    int32_t ident;  // SURFTYPE_MDR in memory
    char name[MAX_QPATH];
    char shader[MAX_QPATH];
    int32_t shaderIndex;
    int32_t ofsHeader;  // model start - surface start
    int32_t numVerts;
    int32_t ofsVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;
    int32_t numBoneReferences;
    int32_t ofsBoneReferences;
    int32_t ofsEnd;
};
struct mdrWeight_t {
    int32_t boneIndex;
    float boneWeight;
    vec3_t offset;
};
struct mdrVertex_t {
    vec3_t normal;
    vec2_t texCoords;
    int32_t numWeights;
    mdrWeight_t weights[1];  // numWeights of them
};
struct mdrTriangle_t {
    int32_t indexes[3];
};
struct mdrTag_t {
    int32_t boneIndex;
    char name[32];
};
static_assert(sizeof(mdrHeader_t) == 104 && sizeof(mdrFrame_t) == 56 + 48 && sizeof(mdrCompFrame_t) == 40 + 24 &&
                  sizeof(mdrLOD_t) == 12 && sizeof(mdrSurface_t) == 168 && sizeof(mdrVertex_t) == 24 + 20 &&
                  sizeof(mdrTag_t) == 36,
              "the MDR records of the file");
// bytes of one uncompressed frame of a model of `bones` bones
static inline int R_MDRFrameSize(int bones) { return (int)offsetof(mdrFrame_t, bones) + bones * (int)sizeof(mdrBone_t); }

typedef enum {
    RCMD_END_OF_LIST = 0,
    RCMD_SET_COLOR = 1,
    RCMD_STRETCH_PIC = 2,
    RCMD_DRAW_SURFS = 3,
    RCMD_DRAW_BUFFER = 4,
    RCMD_SWAP_BUFFERS = 5,
    RCMD_SCREENSHOT = 6,
    RCMD_VIDEO_FRAME = 7,
    RCMD_COLOR_MASK = 8,
    RCMD_CLEAR_DEPTH = 9
} renderCommandId_t;

// Each command is padded to this in the buffer.
#define RENDER_COMMAND_ALIGN 8

struct renderCommandList_t {
    alignas(RENDER_COMMAND_ALIGN) byte cmds[MAX_RENDER_COMMANDS];
    int used;  // bytes in use
};

struct setColorCommand_t {
    int commandId;
    float color[4];
};

struct stretchPicCommand_t {
    int commandId;
    renderShader_t *shader;
    float x, y, w, h;
    float s1, t1, s2, t2;
};

struct drawSurfsCommand_t {
    int commandId;
    trRefdef_t refdef;
    viewParms_t viewParms;
    drawSurf_t *drawSurfs;
    int numDrawSurfs;
};

struct drawBufferCommand_t {
    int commandId;
    int buffer;
};

struct swapBuffersCommand_t {
    int commandId;
};

struct screenshotCommand_t {
    int commandId;
    int x, y, width, height;
    char *fileName;
    int jpeg;
};

struct videoFrameCommand_t {
    int commandId;
    int width, height;
    byte *captureBuffer;
    byte *encodeBuffer;
    int motionJpeg;
};

struct colorMaskCommand_t {
    int commandId;
    GLboolean rgba[4];
};

struct clearDepthCommand_t {
    int commandId;
};

static inline int R_PadCommandSize(int size) { return (size + RENDER_COMMAND_ALIGN - 1) & ~(RENDER_COMMAND_ALIGN - 1); }
// n rounded up to a multiple of align (a power of two), and a pointer likewise.
static inline int R_PadTo(int n, int align) { return (n + align - 1) & ~(align - 1); }
static inline byte *R_AlignPointer(byte *p, int align) {
    return (byte *)(((uintptr_t)p + align - 1) & ~(uintptr_t)(align - 1));
}

// ===========================================================================
// console variables the shared code reads (each library defines and
// registers them)
// ===========================================================================

extern cvarRecord_t *r_skipBackEnd;
extern cvarRecord_t *r_customwidth;
extern cvarRecord_t *r_customheight;
extern cvarRecord_t *r_customPixelAspect;
extern cvarRecord_t *r_screenshotJpegQuality;
extern cvarRecord_t *r_aviMotionJpegQuality;
extern cvarRecord_t *r_anaglyphMode;
extern cvarRecord_t *r_drawBuffer;
extern cvarRecord_t *r_clear;
extern cvarRecord_t *r_ignoreGLErrors;
extern cvarRecord_t *r_maxpolys;
extern cvarRecord_t *r_maxpolyverts;
extern cvarRecord_t *r_measureOverdraw;
extern cvarRecord_t *r_showImages;
extern cvarRecord_t *r_speeds;
extern cvarRecord_t *r_textureMode;
extern cvarRecord_t *r_gamma;
extern cvarRecord_t *cg_shadows;
extern cvarRecord_t *r_stereoSeparation;
extern cvarRecord_t *r_fastsky;
extern cvarRecord_t *r_origfastsky;

// ===========================================================================
extern int max_polys, max_polyverts;

// ===========================================================================
// tr_refapi.cpp -- the entry point, video modes, end of registration
// ===========================================================================

void R_ModeList_f(void);
void RE_EndRegistration(void);
void R_PrintLongString(const char *string);  // in pieces of 1023 characters

// ===========================================================================
// tr_cmd_queue.cpp -- render command queue, 2-D commands, end of frame
// ===========================================================================

void *R_GetCommandBufferReserved(int bytes, int reservedBytes);
void *R_GetCommandBuffer(int bytes);  // keeps room for the swap-buffers command
void R_IssueRenderCommands(qboolean runPerformanceCounters);
void R_AddDrawSurfCmd(drawSurf_t *drawSurfs, int numDrawSurfs);
void RE_SetColor(const float *rgba);
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader);
void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, qboolean motionJpeg);
const void *RB_SetColor(const void *data);  // back end of RCMD_SET_COLOR
void R_SetColorMode(GLboolean *rgba, stereoFrame_t stereoFrame, int colormode);
void RE_EndFrame(int *frontEndMsec, int *backEndMsec);
// a frame's start: overdraw measurement, texture mode and gamma as changed
void R_ApplyFrameSettings(void);
void R_CheckFrameGLErrors(void);
// r_speeds 2 to 6, which both libraries print alike (1 and 7 are each one's)
void R_PrintSharedSpeeds(int speeds);
// the draw-buffer, depth-clear and colour-mask commands of a frame's start
void R_QueueFrameBuffers(stereoFrame_t stereoFrame);
// back ends of RCMD_DRAW_BUFFER (clears with r_clear) and RCMD_COLOR_MASK
const void *RB_DrawBuffer(const void *data);
const void *RB_ColorMask(const void *data);
const void *RB_ClearDepth(const void *data);  // the batch and r_showImages first
int R_SumOfUsedImages(void);
// a view's start: the buffers to clear (the sky's clear colour set), and
// the grey clear of a hyperspace view (backEnd.refdef's flags and time)
GLbitfield RB_ViewClearBits(void);
void RB_HyperspaceClear(void);

// ===========================================================================
// tr_start_tables.cpp -- wave tables (tr's sinTable .. noiseTable), GL errors
// ===========================================================================

// A library's settings and commands as tables: each variable with its
// default and flags (and a range applied right after it is created), each
// command with its handler; registered in table order.
struct rendererCvar_t {
    cvarRecord_t **record;
    const char *name;
    const char *value;
    int flags;
};
struct rendererCvarRange_t {
    cvarRecord_t **record;
    float minimum, maximum;
    qboolean integral;
};
struct rendererCommand_t {
    const char *name;
    xcommand_t handler;
};
#define CV_A CVAR_ARCHIVE
#define CV_AL (CVAR_ARCHIVE | CVAR_LATCH)
#define CV_L CVAR_LATCH
#define CV_CL (CVAR_CHEAT | CVAR_LATCH)
#define CV_AC (CVAR_ARCHIVE | CVAR_CHEAT)
#define CV_C CVAR_CHEAT
#define CV_T CVAR_TEMP

void R_RegisterSettings(const rendererCvar_t *cvars, int numCvars, const rendererCvarRange_t *ranges, int numRanges,
                        const rendererCommand_t *commands, int numCommands);
void R_RemoveCommands(const rendererCommand_t *commands, int numCommands);
// backEndData in the hunk: the record, then max_polys polygons and
// max_polyverts vertices (r_maxpolys and r_maxpolyverts, at least
// MAX_POLYS and MAX_POLYVERTS)
void R_InitFrameData(void);
void R_InitWaveTables(void);
void R_GLErrorName(int err, char *s, int size);
// "gfxinfo" up to the gamma line; the texture units under the label given
void R_PrintGLInfo(const char *unitsLabel);
// the end of R_Init: a GL error left is printed, then "gfxinfo"
void R_FinishInit(void);
void GfxInfo_f(void);  // each library's "gfxinfo"
// closes the window and forgets glConfig, the anisotropy and glState
void R_DestroyWindow(void);

// ===========================================================================
// tr_color_tables.cpp -- gamma, intensity and fog tables
// ===========================================================================

extern byte s_gammatable[256];
extern byte s_intensitytable[256];
void R_LightScaleTexture(byte *in, int inwidth, int inheight, qboolean onlyGamma);
void R_GammaCorrect(byte *buffer, int bufSize);
// r_intensity of 1 or less becomes "1", r_gamma is brought into 0.5 .. 3;
// the values the tables are to take
void R_CorrectColorSettings(float *gamma, float *intensity);
void R_InitFogTable(void);
float R_FogFactor(float s, float t);

// ===========================================================================
// tr_image_common.cpp -- name hash, readers, built-in texels, image display
// ===========================================================================

#define IMAGE_HASH_SIZE 1024
#define BUILTIN_IMAGE_SIZE 16  // the default and dynamic-light images' side
#define FOG_IMAGE_S 256
#define FOG_IMAGE_T 32

// One reader of a library's table, by file extension.
struct imageLoader_t {
    const char *ext;
    void (*ImageLoader)(const char *name, byte **pic, int *width, int *height);
};
// The bucket of a name: its characters up to the first '.', lower case,
// a backslash counted as '/'.
int R_ImageNameHash(const char *name);
// The reader of the name's extension, then each other reader of the table
// in order under the name without it; a developer warning names what
// answered for a named format that failed. No pixels when none answers.
void R_LoadImageWithReaders(const imageLoader_t *loaders, int count, const char *name, byte **pic, int *width, int *height);
// A texture filter mode: its name and the minification and magnification
// filters; the mode of a name (any case), or null after "bad filter name".
struct textureMode_t {
    const char *name;
    int minimize, maximize;
};
const textureMode_t *R_FindTextureMode(const char *name);
// RGBA texels of BUILTIN_IMAGE_SIZE squares and of the FOG_IMAGE_S x
// FOG_IMAGE_T fog ramp (R_FogFactor at texel centres, in alpha).
void R_DefaultImageTexels(byte *texels);
void R_DlightImageTexels(byte *texels);
void R_FogImageTexels(byte *texels);
// every image drawn once in its cell (end of registration, r_showImages)
void RB_ShowImages(void);

// ===========================================================================
// tr_scene_pool.cpp -- the frame's scene pool and dynamic lights
// ===========================================================================

// The frame's counts and the first item of the current scene; the arrays
// are backEndData's (entities, dlights, drawSurfs; polys, polyVerts).
extern int r_numentities, r_firstSceneEntity;
extern int r_numdlights, r_firstSceneDlight;
extern int r_numpolys, r_firstScenePoly;
extern int r_numpolyverts;
extern int r_firstSceneDrawSurf;

void R_InitNextFrame(void);
void RE_ClearScene(void);
void RE_AddDynamicLightToScene(const vec3_t org, float intensity, float r, float g, float b, int additive);
void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b);
// the next scene entity, a copy of ent; null when the renderer is not
// registered, the pool is full or the origin is not a number
trRefEntity_t *R_AddSceneEntity(const refEntity_t *ent);
// numPolys polygons of numVerts vertexes each, until a pool is full; the
// library has checked the counts
void R_AddScenePolys(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys);
// tr.refdef from the view: viewport, eye, time, flags, area mask, and the
// scene's part of each pool; counts the scene
void R_BeginSceneLists(const renderView_t *fd);
// the next scene starts after everything added so far
void RE_EndScene(void);

// ===========================================================================
// tr_view_math.cpp -- matrices and transforms of views, entity
// orientations and the perspective projection, the radix pass of the
// draw-surface sort, sprite fogs and the front of R_RenderView (reads
// tr.orient, tr.refdef.rdflags, tr.world's fogs, viewParms_t orient, world,
// fovX, fovY, stereoFrame, projectionMatrix and frustum, r_stereoSeparation)
// ===========================================================================

// out = a x b of two column-major 4 x 4 matrices in row-vector order
void myGlMultMatrix(const float *a, const float *b, float *out);
// directions and points through tr.orient
void R_LocalNormalToWorld(const vec3_t local, vec3_t world);
void R_LocalPointToWorld(const vec3_t local, vec3_t world);
void R_WorldToLocal(const vec3_t world, vec3_t local);
// a point or direction seen in a mirror or through a portal
void R_MirrorPoint(const vec3_t in, const orientationr_t *surface, const orientationr_t *camera, vec3_t out);
void R_MirrorVector(const vec3_t in, const orientationr_t *surface, const orientationr_t *camera, vec3_t out);
void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye,
                            vec4_t dst);
// Normalized and window coordinates of a clip point, window x and y rounded
// to whole pixels. False, with window x and y -1 (off every viewport), when
// they are not finite or beyond the int range (a zero field of view, NaN).
qboolean R_TransformClipToWindow(const vec4_t clip, const viewParms_t *view, vec4_t normalized, vec4_t window);
// one stable counting pass over key byte `byte` (0 the lowest), source to dest
void R_Radix(int byte, int size, const drawSurf_t *source, drawSurf_t *dest);
int R_SpriteFogNum(const trRefEntity_t *ent);
// a view; nothing for an empty viewport, else the library's R_RenderViewBody
void R_RenderView(viewParms_t *parms);

// engine forward, left, up to GL's -z, -x, +y
extern const float s_flipMatrix[16];
// tr.orient and the view's world orientation for the current view's eye
void R_RotateForViewer(void);
// a model entity's orientation for a view; any other entity gets the view's world
void R_RotateForEntity(const trRefEntity_t *ent, const viewParms_t *viewParms, orientationr_t *orient);
// the perspective entries but the depth rows; the stereo separation, with
// the half extents at zProj in *xmax and *ymax
float R_SetupProjectionXY(viewParms_t *dest, float zProj, float *xmax, float *ymax);
// the depth rows of the projection from r_znear and the view's zFar
void R_SetupProjectionDepth(viewParms_t *dest);
// frustum planes 0 .. 3 (right, left, bottom, top), through *apex: the eye,
// moved along the left axis by a stereo separation
void R_SetupFrustumSides(viewParms_t *dest, float xmin, float xmax, float ymax, float zProj, float stereoSep, vec3_t apex);
// a non-axial plane of normal through point, sign bits set
void R_SetViewPlane(plane_t *plane, const vec3_t normal, const vec3_t point);
// a sphere against planes (CULL_CLIP for all with r_nocull); a local one
// through tr.orient against the view's frustum
int R_CullPointAndRadiusEx(const vec3_t pt, float radius, const plane_t *frustum, int numPlanes);
int R_CullLocalPointAndRadius(const vec3_t pt, float radius);
// the view's far distance: to the farthest corner of its visible bounds,
// 2048 for a scene without the world
void R_SetFarClip(void);
// four radix passes over the keys, the result in drawSurfs
void R_RadixSort(drawSurf_t *drawSurfs, int numDrawSurfs);
// whether the portal surface just tessellated into the batch is out of
// sight: every vertex outside one clip plane, every triangle facing away,
// or (not a mirror) all of it beyond the shader's portal range; the batch
// is emptied
qboolean R_BatchIsOffscreen(drawSurf_t *drawSurf, int entityNum, const renderShader_t *shader);
// the surface and camera orientations of a portal surface's view; false
// without a portal entity within 64 units of the surface's plane
qboolean R_GetPortalOrientations(drawSurf_t *drawSurf, int entityNum, orientationr_t *surface, orientationr_t *camera,
                                 vec3_t pvsOrigin, qboolean *mirror);
// whether a portal surface's entity is a mirror (no camera of its own)
qboolean R_PortalIsMirror(drawSurf_t *drawSurf, int entityNum);
// whether the current view may open a portal view: not inside one (said at
// developer level), nor with r_noportals or r_fastsky 1
qboolean R_PortalViewAllowed(void);
// the eye, its axes and the clip plane of a portal view from the old view's
// eye mirrored through the surface and camera orientations
void R_MirrorViewer(const viewParms_t *oldParms, const orientationr_t *surface, const orientationr_t *camera,
                    viewParms_t *newParms);
// the main view of the scene in tr.refdef, seen from the renderView_t's eye
void R_MainViewParms(const renderView_t *fd, viewParms_t *parms);

// ===========================================================================
// tr_light_common.cpp -- dynamic lights moved into an orientation's space
// ===========================================================================

void R_TransformDlights(int count, dlight_t *dl, const orientationr_t *orient);
// the light grid's sample at a point: 1, or 0 (outputs untouched) when the
// world has no light grid
int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
// The dynamic lights' part of an entity's light at origin: each light's
// colour and direction weighted by 16 radius^2 / distance^2 (16 at least).
void R_AddDlightsToEntityLight(int count, const dlight_t *dlights, const vec3_t origin, vec3_t directed, vec3_t lightDir);

// ===========================================================================
// tr_shader_lookup.cpp -- shaders by name and handle, registration exports
// ===========================================================================

renderShader_t *R_FindShader(const char *name, int lightmapIndex, qboolean mipRawImage);
renderShader_t *R_FindShaderByName(const char *name);  // any lightmap index; else the default
renderShader_t *R_GetShaderByHandle(qhandle_t hShader);
// the handle of a registration (0 for a default or a name of 64 characters)
qhandle_t R_RegisterShaderHandle(const char *name, int lightmapIndex, qboolean mipRawImage);
qhandle_t RE_RegisterShaderLightMap(const char *name, int lightmapIndex);
qhandle_t RE_RegisterShader(const char *name);
void R_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset);
void ParseSort(const char **text);  // "sort" of the shader being parsed

// ===========================================================================
// tr_shader_text.cpp -- the script store, the name hash, the small parsers
// of shader bodies over shared records, and the sorted list's insertion
// (reads `shader`'s name, surfaceFlags, contentFlags, fogParms and sky,
// tr.sortedShaders and the QSORT_SHADERNUM_ bits of sort keys)
// ===========================================================================

#define MAX_SHADER_FILES 4096     // script files read; the rest of the list is ignored
#define MAX_SHADERTEXT_HASH 2048  // definitions in the joined script text

// One "surfaceParm" word and the bits it gives.
struct infoParm_t {
    const char *name;
    int clearSolid;  // informational
    uint32_t surfaceFlags;
    uint32_t contents;
};
extern const infoParm_t infoParms[32];

// The bucket of a name up to its first '.' in a table of size (a power of two).
int HashName(const char *fname, int size);
// The low 8 bits of the integer part of v x 255, through an integer: a float
// outside a byte's range is never converted to one.
byte R_ColorByte(float v);
// "(" and count numbers and ")" from the current line; false with a warning.
qboolean ParseVector(const char **text, int count, float *v);
int NameToGenFunc(const char *funcname);
// The next word of the line as a number; false (with the warning, which
// names the shader) when the line has ended.
bool R_ParseShaderFloat(const char **text, float *out, const char *warning);
void ParseWaveForm(const char **text, waveForm_t *wave);
// One "deformVertexes" line into the next of *count deforms (at most
// MAX_SHADER_DEFORMS); a kind whose parameters fail stays counted as none.
void R_ParseDeform(const char **text, vertexDeform_t *deforms, int *count);
void ParseSurfaceParm(const char **text);
// The state bits of a "blendFunc" factor name as a source or destination;
// an unknown name warns and counts as GL_ONE.
uint32_t R_BlendModeBits(const char *name, bool source, bool ignoreDstAlpha);
// The shader-level keywords both libraries read alike ("yer..." and
// "y3map..." lines, "tesssize", "clampTime", "surfaceParm", the mip and
// polygon-offset words, "entityMergable", "skyParms", "light", "sort"):
// true when the token was one; the sun words, which begin "y3map" too, must
// be tested first.
bool R_ParseCommonShaderKeyword(const char *token, const char **text);
// After the fog colour's vector: the greyscale setting, then the opaque depth.
void ParseFogParms(const char **text);
void ParseSkyParms(const char **text);
// Puts a shader just made (last in tr.sortedShaders) after every shader of
// equal or lower sort, renumbering the frame's queued draw surfaces.
void R_InsertSortedShader(renderShader_t *newShader);
// Reads every "scripts/*.shader" file (or, with sideExtension, the file of
// that extension beside it when one exists) into the store.
void R_LoadShaderScripts(const char *sideExtension);
// The text just after the name of a definition, or null.
const char *FindShaderInShaderText(const char *shadername);

// ===========================================================================
// tr_sky.cpp -- the sky's texture coordinates and its seen region
// ===========================================================================

extern float s_cloudTexCoords[6][9][9][2];  // by side, t, s of the 9 x 9 grid
void R_InitSkyTexCoords(float cloudHeight);
// the point of a side (0..5) at s, t in -1..1, and its box texture
// coordinate when st is given
void R_SkyBoxPoint(int side, float s, float t, vec3_t point, float st[2]);
// The sun's quad around the viewer: its centre along tr.sunDirection at the
// box's distance and its two half sides, scale x that distance long.
void R_SunQuad(float scale, vec3_t origin, vec3_t side1, vec3_t side2);
// the seen region of each side (s then t), reset and widened by
// RB_ClipSkyPolygons from the batch's triangles
extern float sky_mins[2][6], sky_maxs[2][6];
// clips a polygon of at most 62 points relative to the viewer (the array has
// room for 64) against the side planes from `stage` on, widening the region
void ClipSkyPolygon(int count, vec3_t points, int stage);
void RB_ClipSkyPolygons(void);
// A side's seen region widened to quarter steps, in grid units -4..4; false
// when nothing of the side is left to draw.
struct skySideRange_t {
    int sMin, sMax, tMin, tMax;
};
bool R_SkySideRange(int side, skySideRange_t *range);
// the grid of the side being drawn, [t][s] from -4 (index 0) to 4
extern float s_skyPoints[9][9][3];
extern float s_skyTexCoords[9][9][2];
// For each seen side: its box points (around the origin) and texture
// coordinates into the grid, then drawSide with the side's box image.
void R_DrawSkyBoxSides(renderShader_t *shader, void (*drawSide)(renderImage_t *image, const skySideRange_t &range));
// Appends the cloud dome over the seen sides above the horizon to the
// batch: points around the viewer, the cloud texture coordinates, and the
// cells' triangles when withIndexes (a drop error at the vertex limit).
void R_AddCloudDome(bool withIndexes);
// The drop error of a sky grid that would reach the batch's vertex or index
// limit; raised before the last slot is written (the batch's overflow
// marker stays clear), with the batch emptied and the depth range back to
// the whole, so that nothing half built or left at the far depth follows.
[[noreturn]] void R_SkyBatchOverflow(const char *message);
// The sky iterator's course for a library: nothing with r_fastsky; else
// the batch clipped, the depth range at the far end (the near one with
// r_showsky), drawBox when the shader has a loaded box, the batch refilled
// with the clouds (the library's R_BuildCloudData) for the generic
// iterator, the whole range back and the view marked as having sky.
void RB_DrawSkyPass(void (*drawBox)(renderShader_t *shader));

// ===========================================================================
// tr_skin.cpp -- skins
// ===========================================================================

void R_InitSkins(void);
qhandle_t RE_RegisterSkin(const char *name);
renderSkin_t *R_GetSkinByHandle(qhandle_t hSkin);
char *CommaParse(char **data_p);
void R_SkinList_f(void);
// the shader of the skin's first surface of that (lower-case) name, or the
// default shader
renderShader_t *R_SkinSurfaceShader(const renderSkin_t *skin, const char *surfaceName);
// The shader a skeletal model's surface draws with: the entity's custom
// shader, else its custom skin's entry for the surface (the default shader
// when none), else the surface's own.
renderShader_t *R_EntitySurfaceShader(const trRefEntity_t *ent, const char *surfaceName, renderShader_t *own);

// ===========================================================================
// tr_model_registry.cpp -- the model registry
// ===========================================================================

void R_ModelInit(void);  // model 0, the "no model" placeholder
// a new zeroed model entered in the table, or null when MAX_MOD_KNOWN exist
renderModel_t *R_AllocModel(void);
// model 0 for a handle below 1 or not below the model count
renderModel_t *R_GetModelByHandle(qhandle_t handle);
// the handle of a model name, loaded on first use (0 on failure)
qhandle_t RE_RegisterModel(const char *name);
void R_Modellist_f(void);

// ===========================================================================
// tr_mdr.cpp -- MDR models: the loader and the fog of an MDR entity
// ===========================================================================

// a compressed bone (24 bytes) into its 3 x 4 matrix
void MC_UnCompress(float mat[3][4], const unsigned char *comp);
// the model's index, or 0 with the model's type MODTYPE_BAD
int R_RegisterMDR(const char *name, renderModel_t *mod);
int R_MDRComputeFogNum(mdrHeader_t *header, trRefEntity_t *ent);
// the first world fog volume a model frame's sphere (its local origin and
// radius, at the entity's origin) overlaps, 0 for none or without a world
int R_ModelFrameFogNum(const vec3_t origin, const vec3_t localOrigin, float radius);
// the named tag at a frame (clamped to the model's frames): its origin and
// axes from the tag bone's matrix; false when the model has no such tag
qboolean R_GetAnimTag(const mdrHeader_t *mod, int framenum, const char *tagName, tagOrientation_t *dest);
// The bones an entity's MDR surfaces are skinned with: its frame's own when
// the old frame is the same one (whatever the backlerp) or the backlerp is
// 0, else both frames blended into work (MDR_MAX_BONES bones).
const mdrBone_t *R_MDREntityBones(const mdrHeader_t *header, const refEntity_t *e, mdrBone_t *work);
// One vertex skinned by its weights (none: the origin and a zero normal);
// returns the vertex after it.
const mdrVertex_t *R_MDRSkinVertex(const mdrVertex_t *v, const mdrBone_t *bones, vec3_t xyz, vec3_t normal);

// ===========================================================================
// tr_iqm.cpp -- IQM models: the file's records, the loaded block, the
// matrix steps of skinning and tags, registration and the fog of an entity
// ===========================================================================

// The IQM file (version 2, little-endian, offsets from the file's start).
// Changing these breaks reading the format.
#define IQM_MAGIC "INTERQUAKEMODEL"  // 16 bytes with its NUL
#define IQM_VERSION 2
#define IQM_MAX_FILESIZE (16 * 1024 * 1024)
#define IQM_MAX_JOINTS 128  // the joint buffer of skinning and tags

struct iqmHeader_t {
    char magic[16];
    uint32_t version, filesize, flags;
    uint32_t num_text, ofs_text;
    uint32_t num_meshes, ofs_meshes;
    uint32_t num_vertexarrays, num_vertexes, ofs_vertexarrays;
    uint32_t num_triangles, ofs_triangles, ofs_adjacency;
    uint32_t num_joints, ofs_joints;
    uint32_t num_poses, ofs_poses;
    uint32_t num_anims, ofs_anims;
    uint32_t num_frames, num_framechannels, ofs_frames, ofs_bounds;
    uint32_t num_comment, ofs_comment;
    uint32_t num_extensions, ofs_extensions;
};
static_assert(sizeof(iqmHeader_t) == 124, "the IQM header is 124 bytes");

struct iqmMesh_t {
    uint32_t name, material;  // text offsets
    uint32_t first_vertex, num_vertexes;
    uint32_t first_triangle, num_triangles;
};
static_assert(sizeof(iqmMesh_t) == 24, "IQM meshes are 24 bytes");

enum { IQM_POSITION, IQM_TEXCOORD, IQM_NORMAL, IQM_TANGENT, IQM_BLENDINDEXES, IQM_BLENDWEIGHTS, IQM_COLOR };
enum { IQM_BYTE, IQM_UBYTE, IQM_SHORT, IQM_USHORT, IQM_INT, IQM_UINT, IQM_HALF, IQM_FLOAT };

struct iqmVertexArray_t {
    uint32_t type, flags, format, size, offset;
};
static_assert(sizeof(iqmVertexArray_t) == 20, "IQM vertex arrays are 20 bytes");

struct iqmJoint_t {
    uint32_t name;
    int32_t parent;  // -1 none
    float translate[3], rotate[4], scale[3];
};
static_assert(sizeof(iqmJoint_t) == 48, "IQM joints are 48 bytes");

struct iqmPose_t {
    int32_t parent;
    uint32_t mask;  // bit c: channel c has a value per frame
    float channeloffset[10], channelscale[10];
};
static_assert(sizeof(iqmPose_t) == 88, "IQM poses are 88 bytes");

struct iqmBounds_t {
    float bbmin[3], bbmax[3], xyradius, radius;
};
static_assert(sizeof(iqmBounds_t) == 32, "IQM bounds are 32 bytes");

struct iqmModelData_t;
struct iqmVaoSurface_t;  // a library's VAO of a surface, skinned by its programs

// One mesh of a loaded IQM model, a drawable surface.
struct iqmSurface_t {
    int surfaceType;  // SURFTYPE_IQM
    char name[MAX_QPATH];  // lower case
    renderShader_t *shader;
    iqmModelData_t *data;
    int first_vertex, num_vertexes;
    int first_triangle, num_triangles;
    int first_influence, num_influences;
};

// A loaded IQM model: this record and its arrays in one hunk block.
struct iqmModelData_t {
    int num_vertexes, num_triangles, num_frames, num_surfaces, num_joints, num_poses;
    iqmSurface_t *surfaces;
    int *triangles;     // 3 per triangle, the model's vertex numbers
    float *positions;   // 3 per vertex
    float *texcoords;   // 2 per vertex
    float *normals;     // 3 per vertex
    float *tangents;    // 4 per vertex (the fourth the handedness), or null
                        // where the library does not keep them
    byte *colors;       // 4 per vertex, or null
    int *influences;    // per vertex its influence (models with joints)
    byte *influenceBlendIndexes;  // 4 per influence, each below num_joints
    union {
        float *f;  // 4 per influence (IQM_FLOAT)
        byte *b;   // 4 per influence (IQM_UBYTE)
    } influenceBlendWeights;
    int blendWeightsType;  // IQM_UBYTE, IQM_FLOAT, -1 none
    char *jointNames;      // one after another, each NUL-terminated
    int *jointParents;     // -1 none, else an earlier joint
    float *bindJoints;     // 12 per joint: 3 x 4 rows
    float *poseMats;       // 12 per joint per frame, or null
    float *bounds;         // 6 per frame (mins, maxs), or null
    int num_vaoSurfaces;   // 0: drawn on the processor only
    iqmVaoSurface_t *vaoSurfaces;
};

// out = a x b of 3 x 4 affine matrices (implied last row 0 0 0 1)
void Matrix34Multiply(const float *a, const float *b, float *out);
// the 3 x 4 matrix of a rotation quaternion, a scale and a translation
void JointToMatrix(const float rot[4], const float scale[3], const float trans[3], float *mat);
// the joints' matrices (12 floats each) of frame blended with oldFrame by
// backlerp, each joint's parent chain applied; frames below num_frames
void ComputePoseMats(const iqmModelData_t *data, int frame, int oldFrame, float backlerp, float *mats);
// the named joint as a tag between two frames (clamped to the model's); 0
// with the identity axes and a zero origin when no joint has the name
int R_IQMLerpTag(tagOrientation_t *tag, const iqmModelData_t *data, int startFrame, int endFrame, float frac,
                 const char *tagName);
// The cull of an entity (its frames valid) by the box around both frames'
// bounds; CULL_CLIP for a model without bounds, which is never culled.
int R_CullIQM(const iqmModelData_t *data, const trRefEntity_t *ent);
// the first world fog volume the entity's frame bounds overlap, 0 for none
int R_ComputeIQMFogNum(const iqmModelData_t *data, const trRefEntity_t *ent);
// the model's index, or 0 with the model's type MODTYPE_BAD
int R_RegisterIQM(const char *name, renderModel_t *mod);
// tr_iqm_load.cpp: the file checked whole, then converted into the model's
// one block (type MODTYPE_IQM, its data the block); null after a refusal,
// which allocates nothing. With tangents the file must hold a tangent array,
// which the block keeps.
iqmModelData_t *R_LoadIQMData(renderModel_t *mod, const void *buffer, int filesize, const char *modName,
                              bool tangents);
// An entity's frames of the model: both modulo its frame count, 0 without frames.
void R_IQMEntityFrames(const iqmModelData_t *data, const refEntity_t *e, int *frame, int *oldFrame);
// For each influence of the surface, its blended matrix ([0]) and the
// cofactors of that matrix's 3 x 3 part ([1], which turns normals), from the
// joint matrices of ComputePoseMats: weights up to the first at or below 0,
// none the identity.
void R_IQMInfluenceMatrices(const iqmModelData_t *data, const iqmSurface_t *surf, const float *poseMats,
                            float (*out)[2][12]);

// ===========================================================================
// tr_world_vis.cpp, tr_point_light.cpp -- the world seen from the modules
// ===========================================================================

void RE_SetWorldVisData(const byte *vis);
qboolean R_GetEntityToken(char *buffer, int size);
qboolean R_inPVS(const vec3_t p1, const vec3_t p2);
// the leaf of the loaded world holding the point ("R_PointInLeaf: bad
// model" without a world)
worldNode_t *R_PointInLeaf(const vec3_t p);
// parent links below a node, down the whole tree (the loader has made sure
// that children are numbered above their parent, so this ends)
void R_SetParent(worldNode_t *node, worldNode_t *parent);
// the world being loaded, and the parse point of its entity text
extern worldData_t s_worldData;

// ===========================================================================
// tr_map_file.cpp -- the world map file and the lumps both libraries load
// alike (into s_worldData; worldData_t's name, baseName, numShaders,
// shaders, numplanes, planes, numfogs, fogs, surfaces, numsurfaces,
// nummarksurfaces, marksurfaces, nodes, numnodes, numDecisionNodes, bmodels,
// numClusters, clusterBytes, vis, lightGridSize, entityString,
// entityParsePoint; tr.worldMapLoaded, tr.world, tr.externalVisData)
// ===========================================================================

#define MAX_WORLD_FOGS 32  // volumes 1 .. 31: the sort key's 5 fog bits
#define MAX_FACE_POINTS 64
#define MAX_PATCH_SIZE 32
#define SURF_NODRAW 0x80

struct lumpView_t {
    const byte *data;  // inside the file
    int length;
};
// Drops the load: the file buffer is given back first.
[[noreturn]] void R_LoadFail(const char *fmt, ...) Y_PRINTF(1, 2);
// Reads the file (worldMapLoaded set first, "RE_LoadWorldMap: %s not
// found"), clears s_worldData with its names, checks the version, every lump
// the libraries read against the file and every record size; returns the
// hunk position the load starts from.
const byte *R_OpenMapFile(const char *name);
void R_CloseMapFile(void);  // frees the buffer (also done by R_LoadFail)
int R_MapDataSize(const byte *startMarker);  // hunk bytes since the marker
lumpView_t R_MapLump(int lump);
// the record count of a lump ("LoadMap: funny lump size in %s")
int R_RecordCount(const lumpView_t &l, int size);
// first + count within 0 .. limit, in 64 bits so that nothing wraps
bool R_RangeInside(int first, int count, int limit);
// Record i of a lump, copied out.
template <class T>
static inline T R_MapRecord(const lumpView_t &l, int i) {
    T t;
    memcpy(&t, l.data + (size_t)i * sizeof(T), sizeof(T));
    return t;
}
int R_PlaneTypeForNormal(const vec3_t normal);
void R_LoadShaders(const lumpView_t &l);
void R_LoadPlanes(const lumpView_t &l);
// The first 31 fog volumes (a warning names the count beyond), their fog
// colours scaled by colorScale; returns the file's fog count.
int R_LoadFogs(const lumpView_t &l, const lumpView_t &brushLump, const lumpView_t &sideLump, float colorScale);
void R_LoadMarksurfaces(const lumpView_t &l);  // after the surfaces
void R_LoadNodesAndLeafs(const lumpView_t &nodeLump, const lumpView_t &leafLump);
int R_LoadSubmodels(const lumpView_t &l);  // "*0", "*1" ...; returns the count
// rows shared with the collision model when it handed them over
void R_LoadVisibility(const lumpView_t &l, const lumpView_t &leafLump);
// the world entity's remaps and grid size; other keys go to R_WorldEntityKey
void R_LoadEntities(const lumpView_t &l);
// The map's light brought into the display's range: shifted left by the
// map's overbright bits beyond the display's, then scaled down to keep its
// hue where a channel passes 255; in[3] is copied.
void R_ColorShiftLightingBytes(const byte in[4], byte out[4]);
// r_lightmap 2's false-colour intensity scale of one lightmap texel (RGBA
// out); raises *brightest to the texel's intensity (0 .. 1).
void R_LightmapFalseColor(const byte in[3], byte out[4], float *brightest);
// The light grid over the world model's bounds at s_worldData's spacing:
// sets the inverse spacing, the origin and the counts; returns the number of
// points of the grid lump, or -1 for no grid: without a world model, or with
// "WARNING: light grid mismatch" when a count is below 1 or the lump does not
// hold 8 bytes a point.
int64_t R_LightGridPoints(const lumpView_t &l, int numSubmodels);

// ===========================================================================
// tr_lod_share.cpp -- level-of-detail errors shared between touching grids
// ===========================================================================

// For every world surface in order whose grid has not been handled: marks
// it and shares its edge errors with the grids after it (the library's
// R_FixSharedVertexLodError_r). Runs over s_worldData while it loads.
void R_FixSharedVertexLodError(void);
// Stitching: every grid not yet a source is one (R_TryStitchingPatch: each
// grid of its group, itself included, gets the points its edges lack, by
// the library's R_StitchPatches), until a pass finds none; prints
// "stitched %d LoD cracks".
void R_StitchAllPatches(void);
int R_TryStitchingPatch(int grid1num);

// ===========================================================================
// tr_screenshot.cpp -- screenshots and the level shot
// ===========================================================================

void R_ScreenShot_f(void);
void R_ScreenShotJPEG_f(void);
void R_TakeScreenshot(int x, int y, int width, int height, const char *name, qboolean jpeg);
void R_ScreenshotFilename(int lastNumber, char *fileName);
void R_ScreenshotFilenameJPEG(int lastNumber, char *fileName);
void R_LevelShot(void);
byte *RB_ReadPixels(int x, int y, int width, int height, size_t *offset, int *padlen);
void RB_TakeScreenshot(int x, int y, int width, int height, const char *fileName);
void RB_TakeScreenshotJPEG(int x, int y, int width, int height, const char *fileName);
// RGB rows with srcPad bytes after each into BGR rows with dstPad zero bytes
// after each; dst may be src.
// back ends of RCMD_SCREENSHOT and RCMD_VIDEO_FRAME
const void *RB_TakeScreenshotCmd(const void *data);
const void *RB_TakeVideoFrameCmd(const void *data);
void RB_CountOverdraw(void);  // the stencil's sum into backEnd.pc.c_overDraw
void R_RowsToBGR(byte *dst, const byte *src, int width, int height, int srcPad, int dstPad);

// ===========================================================================
// tr_wave.cpp -- waves over the tables of tr, and the move deform
// (reads tess.shader, tess.shaderTime, tess.xyz, tess.numVertexes and the
// six wave tables of tr)
// ===========================================================================

// The table of a genFunc_t; any other value (GF_RANDOM too) is a drop error.
float *TableForFunc(int func);
// A wave table index: v truncated toward zero, AND FUNCTABLE_MASK (negative
// values wrap as in two's complement). Defined for every v: beyond the
// 64-bit range v is reduced in floating point, NaN and infinities read as 0;
// ordinary values give exactly the truncated index.
int R_TableIndex(double v);
// base + table[(phase + shader time * frequency) * 1024] * amplitude.
float EvaluateWave(const waveForm_t *wf);
void RB_CalcMoveVertexes(vertexDeform_t *ds);

// ===========================================================================
// tr_fog_coords.cpp -- fog texture coordinates of the batch (reads
// tr.world->fogs, tess.fogNum, backEnd.orient and backEnd.viewParms.orient)
// ===========================================================================

void RB_CalcFogTexCoords(float *dstTexCoords);

// ===========================================================================
// tr_surface_common.cpp -- the surface types that draw nothing
// ===========================================================================

void RB_SurfaceBad(void *surface);   // prints "Bad surface tesselated.\n"
void RB_SurfaceSkip(void *surface);  // placeholder

// ===========================================================================
// tr_deforms_common.cpp -- a batch's deforms in order, and the autosprite
// deforms (read tess's xyz, indexes and counts, backEnd's entity,
// orientation and view, tr.worldEntity)
// ===========================================================================

// every four vertexes rebuilt from the start of the batch as a quad facing
// the viewer, through the library's RB_AutospriteStamp; with partialGroup
// the vertexes after the last whole group make one more
void RB_AutospriteDeform(bool partialGroup);
// every four vertexes turned about their long axis to face the viewer; the
// warnings end with lineEnd
void RB_Autosprite2Deform(const char *lineEnd);
// count deforms over the batch, each by its kind; the autosprites' options
// as above
void RB_ApplyDeforms(vertexDeform_t *deforms, int count, bool partialSpriteGroup, const char *sprite2LineEnd);

// ===========================================================================
// hooks: each library defines these, and the shared code calls them where
// the libraries differ (a missing one fails the library's link)
// ===========================================================================

// export table slots of the library's own (GetRefAPI fills them)
void RE_Shutdown(qboolean destroyWindow);
void RE_BeginRegistration(glConfig_t *glconfigOut);
qhandle_t RE_RegisterShader3D(const char *name);
void RE_LoadWorldMap(const char *name);
void RE_AddRefEntityToScene(const refEntity_t *ent);
void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys);
void RE_RenderScene(const renderView_t *fd);
void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty);
void RE_UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty);
void RE_BeginFrame(stereoFrame_t stereoFrame);
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer);

// the open batch is drawn
void RB_EndSurface(void);
// every colour channel written again (and the back end's record of the mask)
void R_ResetColorWrites(void);
// an anaglyph mode change clears the library's offscreen targets, then
// leaves the window bound (the shared code clears the window's buffers)
void R_ClearOffscreenTargets(void);
// the depth clear of RCMD_CLEAR_DEPTH on the library's targets
void RB_ClearFrameDepth(void);
// the wave, normal and bulge deforms over the library's batch arrays
void RB_CalcDeformVertexes(vertexDeform_t *ds);
void RB_CalcDeformNormals(vertexDeform_t *ds);
void RB_CalcBulgeVertexes(vertexDeform_t *ds);
// the autosprite's quad of the group whose first vertex is firstVertex,
// with that vertex's colour
void RB_AutospriteStamp(int firstVertex, const vec3_t mid, const vec3_t left, const vec3_t up);
// the view whose viewport is not empty: its surfaces found, sorted, queued
void R_RenderViewBody(viewParms_t *parms);
// the plane of a surface record (normal (1, 0, 0) for one without)
void R_PlaneForSurface(int *surfType, plane_t *plane);
// a sphere against the current view's frustum
int R_CullPointAndRadius(const vec3_t pt, float radius);
// the world loader's grids: the level-of-detail fixed flag of a world
// surface's grid (null when it is no grid), and the recursive step sharing
// the grid's edge errors with the grids from surface number start on
int *R_GridLodFixedFlag(worldSurface_t *surface);
void R_FixSharedVertexLodError_r(int start, worldSurface_t *surface);
// stitching: a grid's stitched flag (null when it is no grid), whether two
// surfaces are grids of one level-of-detail group, and one insertion into
// grid 2 of a point an edge of grid 1 has (1), or none (0)
int *R_GridStitchedFlag(worldSurface_t *surface);
qboolean R_GridsShareGroup(int surface1, int surface2);
int R_StitchPatches(int grid1num, int grid2num);
// a key of the world entity the shared reader does not know
void R_WorldEntityKey(const char *key, const char *value);
// the back end runs the queue and prints the frame's counters
void RB_ExecuteRenderCommands(const void *data);
void R_PerformanceCounters(void);
// the 2-D projection, set up unless in force; one image drawn over a
// rectangle of window pixels (from the top left) in it: for RB_ShowImages
void RB_Enter2D(void);
void RB_DrawImageCell(renderImage_t *image, float x, float y, float w, float h);
// the texture filter of r_textureMode, and the gamma tables of r_gamma
void GL_TextureMode(const char *string);
void R_SetColorMappings(void);
// the image registry: the image of a name, loaded on first use
renderImage_t *R_FindImageFile(const char *name, int kind, int flags);
// the shader registry below R_FindShader: the record of a name (not empty,
// as the caller wrote it) and a lightmap index, found or made; never null
renderShader_t *R_FindOrCreateShader(const char *name, int lightmapIndex, qboolean mipRawImage);
// the library's working copy of the shader being parsed (ParseSort and the
// parsers of tr_shader_text.cpp)
extern renderShader_t shader;
// the size of a render command record only this library queues (ids after
// the shared ones), 0 for an id it does not know
int R_LibraryCommandSize(int commandId);
// the MD3 loader (the model's index, or 0 with its type MODTYPE_BAD), and
// the tag and bounds exports over the library's model data
int R_RegisterMD3(const char *name, renderModel_t *mod);
// the library's reading of one MD3 level into mod->md3[lod] (false: refused,
// nothing kept)
qboolean R_LoadMD3(renderModel_t *mod, int lod, const byte *buffer, int fileSize, const char *modName);
// The levels' files of an MD3 model ("name", "name_1", "name_2" with its
// extension, coarsest first) read through R_LoadMD3; a missing file is
// skipped, a refused one ends the search. Returns the level where it ended
// (-1 when none was refused); bit lod of *loaded is set for each level kept.
int R_ReadMD3Levels(renderModel_t *mod, const char *name, int *loaded);
// "R_LoadMD3: %s has broken structure." as a warning; false
qboolean R_MD3Broken(const char *name);
// Every section of an MD3 file checked against its end offset (itself
// within the file) and every triangle's vertex numbers against the
// surface's vertex count, before anything is kept: models arrive in
// downloads. False after "R_LoadMD3: %s has broken structure."; a surface
// over the vertex or triangle limits passes, for the loader's message.
qboolean R_CheckMD3(const byte *buffer, int fileSize, const char *name);
// the entity's frames wrapped (render flag 0x200, a model with frames) and
// made valid: out of range, "<caller>: no such frame" at developer level
// and both 0
void R_CheckModelFrames(trRefEntity_t *ent, int numFrames, const char *caller);
// The level of detail of a model of numLods levels whose current frame
// has the radius given, at origin in tr.viewParms, r_lodscale and
// r_lodbias applied: 0 .. numLods - 1 (0 below two levels before the bias).
int R_LodForRadius(float radius, const vec3_t origin, int numLods);
// tag = start and end blended by frac, the axes normalised; without found,
// the identity at the origin. Returns found.
int R_BlendTags(tagOrientation_t *tag, const tagOrientation_t *start, const tagOrientation_t *end, bool found,
                float frac);
// the IQM loader: a file's bytes into the model's block (false: refused)
qboolean R_LoadIQM(renderModel_t *mod, const void *buffer, int filesize, const char *modName);
// Each library's reading of its own MD3 level record: the orientation of a
// tag at a frame (clamped to the level's frames), false when the level has no
// such tag; the bounds of the level's first frame.
bool R_MD3Tag(const modelLod_t *lod, int frame, const char *tagName, tagOrientation_t *out);
void R_MD3Bounds(const modelLod_t *lod, vec3_t mins, vec3_t maxs);
int R_LerpTag(tagOrientation_t *tag, qhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName);
void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs);
// the light grid's sample at the entity's lighting point into its ambient,
// directed light and direction (called only while the world has a grid)
void R_SetupEntityLightingGrid(trRefEntity_t *ent);

// ===========================================================================
// tr_shadow_common.cpp -- the projection-shadow deform and line widths
// ===========================================================================

// flattens the batch onto the current entity's shadow plane along its light
void RB_ProjectionShadowDeform(void);
// out = (a x b) normalised, times width / 2
void RB_LineNormal(const vec3_t a, const vec3_t b, float width, vec3_t out);

// ===========================================================================
// tr_flares.cpp -- the flare pool (MAX_FLARES records of each library's
// tr_local.h), adding flares, the flare surface; each library tests, fades
// and draws them in its RB_RenderFlares
// ===========================================================================

// One flare, kept across frames so that its fade goes on; keyed by its
// surface (a flare surface or a dynamic light), scene number and portal flag.
struct flareState_t {
    flareState_t *next;  // in the active or the free list
    int addedFrame;      // view frame count of the last add
    qboolean inPortal;
    int frameSceneNum;
    void *surface;
    int fogNum;
    int fadeTime;  // scene milliseconds at the start of the current fade
    qboolean visible;
    float drawIntensity;  // 0..1; above 0 while fading out too
    int windowX, windowY;
    float eyeZ;  // negative in front of the eye
    vec3_t origin;
    vec3_t color;  // scaled by the facing factor
};

extern flareState_t r_flareStructs[MAX_FLARES];
extern flareState_t *r_activeFlares, *r_inactiveFlares;
extern float flareCoeff;

// r_flareCoeff, 150 for its 0
float R_FlareCoeffValue(void);
void R_ClearFlares(void);
// a flare at a world point; normal may be null (no facing test)
void RB_AddFlare(void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal);
void RB_AddDlightFlares(void);
void RB_SurfaceFlare(void *surface);
// The start of a view's flare pass (nothing with r_flares 0): the
// coefficient taken again when changed, the world made current, flares not
// added lately freed, and this view's tested against the depth pixel
// (RB_ReadFlareDepth) and faded, those faded out freed; true when one of
// this view's is left to draw (drawIntensity above 0).
qboolean RB_TestViewFlares(void);
// hook: the depth buffer's value (0..1) at the flare's window pixel
float RB_ReadFlareDepth(const flareState_t *f);
// A flare about to be drawn, counted as rendered: its square's half size in
// pixels and its colour on 0..255 a channel (not clamped), sized and dimmed
// by its distance and by the fog between it and the eye; false when the
// fog hides it.
qboolean RB_FlareLook(const flareState_t *f, float *size, vec3_t color);
// The flare's square of half size size in window coordinates: corner i at
// (x, y) with texture coordinates (s, t), drawn as the triangles that
// rb_flareIndexes names.
struct flareCorner_t {
    float x, y, s, t;
};
void RB_FlareSquare(const flareState_t *f, float size, flareCorner_t corners[4]);
extern const int rb_flareIndexes[6];
// hook: the library's fog modulation of the batch's vertexes (4 bytes each)
void RB_CalcModulateColorsByFog(unsigned char *colors);

// ===========================================================================
// tr_marks_clip.cpp -- decal mark clipping (each library walks its own world
// for R_MarkFragments)
// ===========================================================================

#define MAX_VERTS_ON_POLY 64  // a mark's outline and working polygons

// the part of a convex polygon in front of a plane, within 0.5 of it kept;
// 62 or more input points give none
void R_ChopPolyBehindPlane(int numInPoints, vec3_t inPoints[MAX_VERTS_ON_POLY], int *numOutPoints,
                           vec3_t outPoints[MAX_VERTS_ON_POLY], const vec3_t normal, vec_t dist);
// one world triangle (in clipPoints[0]) cut by the mark's planes and stored
// when it fits both buffers
void R_AddMarkFragments(int numClipPoints, vec3_t clipPoints[2][MAX_VERTS_ON_POLY], int numPlanes,
                        const vec3_t *normals, const float *dists, int maxPoints, vec3_t pointBuffer,
                        int maxFragments, markFragment_t *fragmentBuffer, int *returnedPoints,
                        int *returnedFragments);

// One query of R_MarkFragments: the outline's side planes, then the near
// and far planes, the projection's direction, and the caller's buffers
// with what was written to them so far.
#define MAX_MARK_PLANES (MAX_VERTS_ON_POLY + 2)
struct markSearch_t {
    vec3_t dir;  // the projection normalised
    int numPlanes;
    vec3_t normals[MAX_MARK_PLANES];
    float dists[MAX_MARK_PLANES];
    int maxPoints;
    float *pointBuffer;  // maxPoints points of 3 floats
    int maxFragments;
    markFragment_t *fragmentBuffer;
    int returnedPoints, returnedFragments;
};
// The planes and the search box (every point, the point plus the
// projection and 20 units behind it) of a query; false when nothing may be
// written (no points, a buffer of no room): the buffers stay untouched.
qboolean R_MarkBegin(markSearch_t *q, int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                     vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer, vec3_t mins, vec3_t maxs);
// One world triangle cut and stored; true once the fragment buffer is full.
qboolean R_MarkTriangle(markSearch_t *q, const float *a, const float *b, const float *c);
// The triangles of a curved-surface grid of width x height vertexes whose
// positions lie `stride` bytes apart, those that face the projection;
// true once the fragment buffer is full.
qboolean R_MarkGrid(markSearch_t *q, const float *firstXyz, int stride, int width, int height);
// The fast normalisation of the mark code: scaled by the approximate
// inverse square root of the squared length.
void R_MarkNormalize(vec3_t v);

// ===========================================================================
// tr_entity_shapes.cpp -- the entity shapes both libraries build alike
// (BEZIER_STEPS is each library's)
// ===========================================================================

// Draws the current entity's rail, line, curve, tube or arc into the
// batch; false for a type that is none of these.
qboolean RB_SurfaceEntityShape(void);
void DoRailCore(const vec3_t start, const vec3_t end, const vec3_t up, float len, float spanWidth);
void RB_SurfaceRailCore(void);
void RB_SurfaceRailRings(void);
void RB_SurfaceLightningBolt(void);
void RB_SurfaceLine(void);
void RB_SurfaceOrientedLine(void);
void RB_SurfaceLine2(void);
void RB_SurfaceBezier(void);
void RB_SurfaceCylinder(void);
void RB_SurfaceElectricity(void);
// one line quad; cache (6 floats) carries the end corners to the next piece
void RB_Line(const vec3_t start, const vec3_t end, const vec3_t offset, float *cache, float t1, float t2, const refEntity_t *e);
// hooks each library defines: room for a piece (the batch ended and the
// next begun under the same shader when it holds more than the limits);
// one vertex with the colour's red, green and blue scaled; the batch's own
// vertex array bound for the rail shapes; a line's shader made two-sided
void RB_ShapeRoom(int vertLimit, int indexLimit);
void RB_ShapeVertex(int n, const vec3_t xyz, float s, float t, const byte *rgba, float scale);
void RB_ShapeBatchVao(void);
void RB_ShapeTwoSided(const refEntity_t *e);
extern cvarRecord_t *r_railWidth;
extern cvarRecord_t *r_railCoreWidth;
extern cvarRecord_t *r_railSegmentLength;
