// tr_public.h -- the interface between the client and a renderer library:
// the engine services the client hands over (renderImport_t), the renderer
// operations it gets back (renderExport_t), the print levels, and the
// records that cross the boundary. Both sides include this one header.
//
// Changing a slot, its order or a record's layout breaks every renderer
// library built before the change: bump REF_API_VERSION.
#pragma once

#include "common/y_library.h"
#include "common/y_shared.h"

#define REF_API_VERSION 8

// ===========================================================================
// records that cross the boundary
// ===========================================================================

// printLevel_t: levels of the import table's print service.
typedef enum {
    PRINTLVL_NORMAL = 0,     // printed as it is
    PRINTLVL_DEVELOPER = 1,  // printed only while "developer" is set
    PRINTLVL_WARNING = 2     // printed in the warning colour
} printLevel_t;

// stereoFrame_t: which picture a frame draws.
typedef enum { STEREO_CENTER = 0, STEREO_LEFT = 1, STEREO_RIGHT = 2 } stereoFrame_t;

// glConfig_t: the renderer's description of its GL context. Copied byte for
// byte to the client-game and menu modules, so every offset is fixed.
typedef struct {
    char rendererName[1024];  // GL_RENDERER without a trailing newline
    char vendorName[1024];
    char versionText[1024];
    char extensionList[2048];  // names separated by single blanks
    int textureSizeLimit;
    int textureUnitCount;
    int colorBitCount;
    int depthBitCount;
    int stencilBitCount;
    int driverKind;    // always 0
    int hardwareKind;  // always 0
    int hardwareGamma;
    int compressionKind;  // 0 none, 1 S3, 2 S3TC
    int envAddUsable;
    int anisotropyUsable;
    int windowWidth;
    int windowHeight;
    float windowAspectRatio;
    int refreshRate;
    int fullscreenFlag;
    int stereoFlag;
    int reservedFlag;  // never written
} glConfig_t;
static_assert(sizeof(glConfig_t) == 5192, "glConfig_t is copied to modules");
static_assert(offsetof(glConfig_t, extensionList) == 3072 && offsetof(glConfig_t, textureSizeLimit) == 5120 &&
                  offsetof(glConfig_t, hardwareGamma) == 5148 && offsetof(glConfig_t, windowWidth) == 5164 &&
                  offsetof(glConfig_t, windowAspectRatio) == 5172 && offsetof(glConfig_t, reservedFlag) == 5188,
              "glConfig_t layout");

// polyVert_t: one vertex of a scene polygon.
typedef struct {
    vec3_t xyz;
    float st[2];
    byte modulate[4];  // RGBA
} polyVert_t;
static_assert(sizeof(polyVert_t) == 24, "polyVert_t is shared with modules");

// markFragment_t: one piece of a decal, over the caller's point buffer.
typedef struct {
    int firstPoint;
    int numPoints;
} markFragment_t;

// tagOrientation_t: a model tag's placement.
typedef struct {
    vec3_t origin;
    vec3_t axis[3];
} tagOrientation_t;

// refEntityType_t: the kinds of refEntity_t.reType, 0..14 (the scene Parts
// name the others as they draw them).
typedef enum {
    RT_MODEL = 0,
    RT_SPRITE = 1,          // a quad facing the viewer
    RT_ORIENTED_QUAD = 2,   // a quad in the plane of axes 1 and 2
    RT_SPRITE2 = 3,         // drawn as RT_SPRITE
    RT_BEAM = 4,            // a red tube from origin to oldorigin
    RT_RAIL_CORE = 5,
    RT_RAIL_RINGS = 6,
    RT_LIGHTNING = 7,
    RT_PORTALSURFACE = 8,  // marks a portal or mirror, no geometry
    RT_LINE = 9,
    RT_ORIENTED_LINE = 10,
    RT_LINE2 = 11,         // tapers from one width to another
    RT_BEZIER = 12,
    RT_CYLINDER = 13,
    RT_ELECTRICITY = 14,
    RT_MAX_REF_ENTITY_TYPE = 15
} refEntityType_t;

// refEntity_t.renderfx bits the scene code reads.
#define RF_THIRD_PERSON 0x2  // drawn only in portal and mirror views
#define RF_FIRST_PERSON 0x4  // not drawn in portal and mirror views
#define RF_DEPTHHACK 0x8     // drawn in depth range 0..0.3
#define RF_CROSSHAIR 0x20    // no fog; the view's own projection in stereo
#define RF_FULLBRIGHT 0x10       // lit at a fixed ambient 127, no grid or lights
#define RF_NOSHADOW 0x40         // casts no stencil shadow
#define RF_LIGHTING_ORIGIN 0x80  // lit at lightingOrigin instead of origin
#define RF_SHADOW_PLANE 0x100    // may cast a projected shadow
#define RF_WRAP_FRAMES 0x200     // frames wrap around the model's frame count
#define RF_FORCE_ENT_ALPHA 0x800  // the entity's alpha replaces its stages' alpha

// refEntity_t: one entity a module adds to the scene, copied whole (160
// bytes, layout shared with the game modules).
struct refEntity_t {
    int32_t reType;            // refEntityType_t
    int32_t renderfx;          // RF_ bits
    int32_t hModel;            // model handle (type 0)
    vec3_t lightingOrigin;     // where the entity is lit
    float shadowPlane;         // height of projected shadows
    vec3_t axis[3];            // rotation, may carry a scale
    int32_t nonNormalizedAxes; // the axes carry a scale
    vec3_t origin;             // position; start of beams
    int32_t frame;             // animation frame
    vec3_t oldorigin;          // previous position; end of beams
    int32_t oldframe;          // previous frame
    float backlerp;            // 0 current frame, 1 old frame
    int32_t skinNum;           // skin inside the model
    int32_t customSkin;        // skin handle, 0 for the model's own
    int32_t customShader;      // shader handle of the whole entity
    byte shaderRGBA[4];        // for entity colour generators
    float shaderTexCoord[2];   // for entity texture-coordinate modifiers
    float shaderTime;          // seconds taken off the scene time
    float rotation;            // sprite rotation in degrees; beam width
    float radius;              // sprite radius
    int32_t beamParms[5];      // further values of the beam types 9..14
};
static_assert(sizeof(refEntity_t) == 160, "refEntity_t is shared with modules");
static_assert(offsetof(refEntity_t, lightingOrigin) == 12 && offsetof(refEntity_t, axis) == 28 &&
                  offsetof(refEntity_t, nonNormalizedAxes) == 64 && offsetof(refEntity_t, frame) == 80 &&
                  offsetof(refEntity_t, oldframe) == 96 && offsetof(refEntity_t, backlerp) == 100 &&
                  offsetof(refEntity_t, customShader) == 112 && offsetof(refEntity_t, shaderRGBA) == 116 &&
                  offsetof(refEntity_t, shaderTexCoord) == 120 && offsetof(refEntity_t, shaderTime) == 128 &&
                  offsetof(refEntity_t, radius) == 136 && offsetof(refEntity_t, beamParms) == 140,
              "refEntity_t layout");

// renderView_t: the view a module renders a scene from, read in place
// (layout shared with the game modules). The fixed-function library reads
// nothing after the area mask; a view with flag 0x10 is followed by the
// GLSL library's extension record (4 bytes, 40 with 0x20 as well).
struct renderView_t {
    int32_t x, y;           // viewport's top left, window pixels, y 0 at the top
    int32_t width, height;  // viewport size
    float fov_x, fov_y;     // fields of view, degrees
    vec3_t vieworg;         // eye position
    vec3_t viewaxis[3];     // forward, left, up
    int32_t time;           // scene time, milliseconds
    int32_t rdflags;        // 0x1 no world model, 0x4 hyperspace
    byte areamask[32];      // one bit per map area; a set bit hides it
};
#define RENDERVIEW_READ_SIZE 112  // the bytes up to the end of the area mask
static_assert(offsetof(renderView_t, fov_x) == 16 && offsetof(renderView_t, vieworg) == 24 &&
                  offsetof(renderView_t, viewaxis) == 36 && offsetof(renderView_t, time) == 72 &&
                  offsetof(renderView_t, rdflags) == 76 && offsetof(renderView_t, areamask) == 80,
              "renderView_t layout");
static_assert(sizeof(renderView_t) == RENDERVIEW_READ_SIZE, "renderView_t is shared with modules");

// glyphInfo_t: one character of a registered font. With fontInfo_t it is
// the layout of the font file and of the record a module owns.
struct glyphInfo_t {
    int32_t metrics[7];     // only the modules interpret these
    float texCoords[4];     // the glyph's place in its shader's image
    int32_t shaderHandle;   // after registration: the glyph's shader
    char shaderName[32];    // NUL-terminated
};
static_assert(sizeof(glyphInfo_t) == 80 && offsetof(glyphInfo_t, texCoords) == 28 && offsetof(glyphInfo_t, shaderHandle) == 44 &&
                  offsetof(glyphInfo_t, shaderName) == 48,
              "glyphInfo_t is in font files and module memory");

// fontInfo_t: a registered font, filled into a module's record.
struct fontInfo_t {
    glyphInfo_t glyphs[256];  // one per character code
    float scale;
    char name[64];  // after registration: the font file's path
};
static_assert(sizeof(fontInfo_t) == 20548 && offsetof(fontInfo_t, scale) == 20480 && offsetof(fontInfo_t, name) == 20484,
              "fontInfo_t is in font files and module memory");

// ===========================================================================
// renderImport_t -- 40 engine services, in this order
// ===========================================================================

typedef struct {
    void (*Printf)(int printLevel, const char *fmt, ...) Y_PRINTF(2, 3);                   // 0
    void (*Error)(int errorLevel, const char *fmt, ...) Y_NORETURN Y_PRINTF(2, 3);  // 1
    int (*Milliseconds)(void);                                                             // 2
    void *(*Hunk_Alloc)(int size, hunkPref_t preference);                                  // 3
    void *(*Hunk_AllocateTempMemory)(int size);                                            // 4
    void (*Hunk_FreeTempMemory)(void *block);                                              // 5
    void *(*Malloc)(int bytes);                                                            // 6
    void (*Free)(void *buf);                                                               // 7
    cvarRecord_t *(*Cvar_Get)(const char *name, const char *value, int flags);             // 8
    void (*Cvar_Set)(const char *name, const char *value);                                 // 9
    void (*Cvar_SetValue)(const char *name, float value);                                  // 10
    void (*Cvar_CheckRange)(cvarRecord_t *cv, float minVal, float maxVal, qboolean integral);  // 11
    void (*Cvar_SetDescription)(cvarRecord_t *cv, const char *description);                // 12
    int (*Cvar_VariableIntegerValue)(const char *name);                                    // 13
    void (*Cmd_AddCommand)(const char *name, xcommand_t cmd);                              // 14
    void (*Cmd_RemoveCommand)(const char *name);                                           // 15
    int (*Cmd_Argc)(void);                                                                 // 16
    const char *(*Cmd_Argv)(int i);                                                        // 17
    void (*Cmd_ExecuteText)(int exec_when, const char *text);                              // 18
    byte *(*CM_ClusterPVS)(int cluster);                                                   // 19
    void (*CM_DrawDebugSurface)(void (*drawPoly)(int color, int numPoints, float *points)); // 20
    int (*FS_FileIsInPAK)(const char *name, int *pCheckSum);                               // 21
    long (*FS_ReadFile)(const char *name, void **buf);                                     // 22
    void (*FS_FreeFile)(void *buf);                                                        // 23
    char **(*FS_ListFiles)(const char *name, const char *extension, int *numfilesfound);   // 24
    void (*FS_FreeFileList)(char **filelist);                                              // 25
    void (*FS_WriteFile)(const char *qpath, const void *buffer, int size);                 // 26
    qboolean (*FS_FileExists)(const char *file);                                           // 27
    void (*CIN_UploadCinematic)(int handle);                                               // 28
    int (*CIN_PlayCinematic)(const char *name, int x, int y, int w, int h, int bits);      // 29
    int (*CIN_RunCinematic)(int handle);                                                   // 30
    void (*CL_WriteAVIVideoFrame)(const byte *buffer, int size);                           // 31
    void (*IN_Init)(void *windowData);                                                     // 32
    void (*IN_Shutdown)(void);                                                             // 33
    void (*IN_Restart)(void);                                                              // 34
    int (*ftol)(float f);                                                                  // 35
    void (*Sys_SetEnv)(const char *name, const char *value);                               // 36
    void (*Sys_GLimpSafeInit)(void);                                                       // 37
    void (*Sys_GLimpInit)(void);                                                           // 38
    qboolean (*Sys_LowPhysicalMemory)(void);                                               // 39
} renderImport_t;
static_assert(sizeof(renderImport_t) == 40 * sizeof(void *), "renderImport_t has 40 slots");

// ===========================================================================
// renderExport_t -- 31 renderer operations, in this order
// ===========================================================================

typedef struct {
    void (*Shutdown)(qboolean destroyWindow);                                               // 0
    void (*BeginRegistration)(glConfig_t *config);                                          // 1
    qhandle_t (*RegisterModel)(const char *name);                                           // 2
    qhandle_t (*RegisterSkin)(const char *name);                                            // 3
    qhandle_t (*RegisterShader)(const char *name);                                          // 4
    qhandle_t (*RegisterShaderNoMip)(const char *name);                                     // 5
    qhandle_t (*RegisterShader3D)(const char *name);                                        // 6
    void (*LoadWorld)(const char *name);                                                    // 7
    void (*SetWorldVisData)(const byte *vis);                                               // 8
    void (*EndRegistration)(void);                                                          // 9
    void (*ClearScene)(void);                                                               // 10
    void (*AddRefEntityToScene)(const refEntity_t *re);                                     // 11
    void (*AddPolyToScene)(qhandle_t hShader, int numVerts, const polyVert_t *verts, int num);  // 12
    int (*LightForPoint)(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);  // 13
    void (*AddLightToScene)(const vec3_t org, float intensity, float r, float g, float b);  // 14
    void (*AddAdditiveLightToScene)(const vec3_t org, float intensity, float r, float g, float b);  // 15
    void (*RenderScene)(const renderView_t *fd);                                            // 16
    void (*SetColor)(const float *rgba);                                                    // 17
    void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                           qhandle_t hShader);                                              // 18
    void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, const byte *data, int client,
                           qboolean dirty);                                                 // 19
    void (*UploadCinematic)(int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty);  // 20
    void (*BeginFrame)(stereoFrame_t stereoFrame);                                          // 21
    void (*EndFrame)(int *frontEndMsec, int *backEndMsec);                                  // 22
    int (*MarkFragments)(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                         vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer);  // 23
    int (*LerpTag)(tagOrientation_t *tag, qhandle_t model, int startFrame, int endFrame, float frac,
                   const char *tagName);                                                    // 24
    void (*ModelBounds)(qhandle_t model, vec3_t mins, vec3_t maxs);                         // 25
    void (*RegisterFont)(const char *fontName, int pointSize, fontInfo_t *font);            // 26
    void (*RemapShader)(const char *oldShader, const char *newShader, const char *offsetTime);  // 27
    qboolean (*GetEntityToken)(char *buffer, int size);                                     // 28
    qboolean (*inPVS)(const vec3_t p1, const vec3_t p2);                                    // 29
    void (*TakeVideoFrame)(int width, int height, byte *captureBuffer, byte *encodeBuffer, qboolean motionJpeg);  // 30
} renderExport_t;
static_assert(sizeof(renderExport_t) == 31 * sizeof(void *), "renderExport_t has 31 slots");

// The library's one entry point: null when it refuses the version.
typedef renderExport_t *(*getRefAPI_t)(int apiVersion, renderImport_t *rimp);
extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);
