// tr_local.h -- the GLSL renderer library's own records and functions,
// grouped by the source file that implements them. Files marked "least"
// hold the least of their subject so far: enough for the library to start,
// run frames and shut down. The operations both renderer libraries build
// from renderergl1/shared/ are declared in tr_shared.h, included after the
// records it names; those records keep the fixed-function library's field
// names, with this library's own name for the same thing in a comment.
#pragma once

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

// imageFlags_t: how an image is uploaded (the shared code's TEXFLAG_ names).
enum textureFlags_t {
    TEXFLAG_NONE = 0,
    TEXFLAG_MIPMAP = 0x1,         // IMAGEFLAG_MIPMAP
    TEXFLAG_PICMIP = 0x2,         // IMAGEFLAG_PICMIP
    TEXFLAG_CUBEMAP = 0x4,        // IMAGEFLAG_CUBEMAP: six faces, bound as GL_TEXTURE_CUBE_MAP
    TEXFLAG_UNCOMPRESSED = 0x10,  // IMAGEFLAG_NO_COMPRESSION
    TEXFLAG_EDGE_CLAMP = 0x40     // IMAGEFLAG_CLAMP_TO_EDGE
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

// Lightmap index values of a shader that has no lightmap of the world.
#define LIGHTMAP_2D -4      // LIGHTMAP_UI: interface graphics
#define LIGHTMAP_VERTEX -3  // lit by vertex colours
#define LIGHTMAP_WHITE -2   // a white image stands for the lightmap
#define LIGHTMAP_NONE -1    // lit like a model

// Sort values of shaders.
constexpr float SS_BAD = 0, SS_PORTAL = 1, SS_SKY = 2, SS_OPAQUE = 3, SS_DECAL = 4, SS_SEE_THROUGH = 5, SS_BANNER = 6, SS_FOG = 7,
                SS_UNDERWATER = 8, SS_BLEND = 9, SS_ADDITIVE = 10, SS_STENCIL_SHADOW = 14, SS_NEAREST = 16;

// renderShader_t: one registered shader (only what the code so far reads).
struct renderShader_t {
    char name[MAX_QPATH];            // without extension
    int lightmapIndex;               // >= 0 or a LIGHTMAP_ value
    int index;                       // handle
    int sortedIndex;                 // position in the sorted list
    float sort;                      // an SS_ value
    qboolean isDefault;              // no script and no image: drawn as the default
    renderShader_t *remappedShader;  // R_RemapShader's replacement, or null
    double timeOffset;               // seconds taken off the scene time of its batches
};

// worldData_t: the loaded world map (only what the code so far reads).
struct worldNode_t;
struct worldSurface_t;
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
    void *lightGridData;           // null: no light grid (none is loaded yet)
};

// trRefEntity_t: a scene entity (least: the module's record and the
// lighting R_LightForPoint reads).
struct trRefEntity_t {
    refEntity_t e;
    vec3_t lightDir;
    vec3_t ambientLight;
    vec3_t directedLight;
};

// surface types the shared code stamps on its records (the library's own
// list comes with its surfaces)
enum { SURFTYPE_MDR = 7 };

struct srfPoly_t;
struct drawSurf_t;

// sceneDef_t: the scene of a view (what the code so far reads).
struct trRefdef_t {
    int x, y, width, height;
    float floatTime;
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
};

#define RDF_NOWORLDMODEL 0x1
#define RDF_HYPERSPACE 0x4

// viewParms_t: the parameters of one view.
struct viewParms_t {
    int viewportX, viewportY, viewportWidth, viewportHeight;
    float zFar;
    float projectionMatrix[16];
    qboolean isMirror;
    orientationr_t orient;  // the eye (axis 0 forward, 1 left, 2 up)
};

// One entry of a view's sorted draw-surface list.
struct drawSurf_t {
    unsigned sort;
    int *surface;  // points at the surface's type
};

// polySurface_t: one scene polygon in the per-frame block.
struct srfPoly_t {
    int surfaceType;
    qhandle_t hShader;
    int fogIndex;
    int numVerts;
    polyVert_t *verts;
};

#include "renderergl1/shared/tr_shared.h"
#include "renderergl2/tr_extramath.h"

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

// faceCull_t: a shader's cullType and the argument of GL_Cull.
enum faceCull_t { FACE_CULL_FRONT = 0, FACE_CULL_BACK = 1, FACE_CULL_NONE = 2 };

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
// tr_init.cpp -- start-up, shut-down, configuration
// ===========================================================================

// frontEndCounters: statistics of the front end, zeroed after every print.
struct frontEndCounters_t {
    int c_leafs;
    int c_dlightSurfaces, c_dlightSurfacesCulled;
};

// tr: the renderer's main record, cleared by every R_Init. Groups in order.
struct trGlobals_t {
    // 1: front-end entry points work only while set
    qboolean registered;
    // 2: visibility cache
    int visIndex;
    int visClusters[2];
    int visCounts[2];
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
    // 5: built-in images (the render targets come with the framebuffers)
    renderImage_t *defaultImage;
    renderImage_t *scratchImage[NUM_SCRATCH_IMAGES];
    renderImage_t *fogImage;
    renderImage_t *dlightImage;
    renderImage_t *flareImage;
    renderImage_t *whiteImage;
    renderImage_t *identityLightImage;
    // 7: built-in shaders
    renderShader_t *defaultShader;
    renderShader_t *shadowShader;
    renderShader_t *projectionShadowShader;
    renderShader_t *flareShader;
    renderShader_t *sunShader;
    renderShader_t *sunFlareShader;
    // 8: lightmaps and cubemap probes
    int numLightmaps;
    int numCubemaps;
    // 9: the front end's current entity
    int currentEntityNumber;
    // 11: view, colour mappings, scene
    viewParms_t viewParms;  // view
    float identityLight;
    int identityLightByte;
    int overbrightBits;
    trRefdef_t refdef;  // scene
    int viewCluster;
    // 13: front-end statistics
    frontEndCounters_t pc;  // frontEndCounters
    int frontEndMsec;
    // 14: registries
    renderImage_t *images[MAX_DRAWIMAGES];  // in creation order
    int numImages;
    renderShader_t *shaders[MAX_SHADERS];
    int numShaders;                  // shaderCount
    renderSkin_t *skins[MAX_SKINS];  // 0 is the default skin
    int numSkins;
    renderModel_t *models[MAX_MOD_KNOWN];
    int numModels;
    // 15: the sun-flare occlusion queries
    GLuint sunFlareQuery[2];
    int sunFlareQueryIndex;
    qboolean sunFlareQueryActive[2];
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
    float c_overDraw;
    int c_vaoBinds, c_dynamicVaoDraws;
    int msec;  // back-end time of the last run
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
};
extern backEndState_t backEnd;

// ===========================================================================
// tr_shade.cpp -- the batch (least): tess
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
};
extern tessBuffer_t tess;

void RB_BeginSurface(renderShader_t *shader, int fogNum);
void RB_EndSurface(void);

// ===========================================================================
// tr_image.cpp -- image registry (least)
// ===========================================================================

renderImage_t *R_CreateImage(const char *name, byte *pic, int width, int height, int kind, int flags);
void R_InitImages(void);
void R_DeleteTextures(void);
void R_ImageList_f(void);
void GL_TextureMode(const char *string);
void R_SetColorMappings(void);

// ===========================================================================
// tr_fbo.cpp, tr_glsl.cpp, tr_vbo.cpp -- framebuffers, programs, vertex
// arrays (least)
// ===========================================================================

void FBO_Init(void);
void FBO_Shutdown(void);
void GLSL_InitGPUShaders(void);
void GLSL_ShutdownGPUShaders(void);
void R_InitVaos(void);
void R_ShutdownVaos(void);

// ===========================================================================
// tr_shader.cpp -- shader registry (least)
// ===========================================================================

void R_InitShaders(void);
void R_ShaderList_f(void);

// ===========================================================================
// tr_cmds.cpp -- frame start (least), cube-map export
// ===========================================================================

void R_ExportCubemaps_f(void);
