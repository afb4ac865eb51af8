// y_shared.h -- types, constants and utilities shared by every deliverable and
// by the module interface: base types, bounded strings, the text parser, info
// strings, byte order, and the vector/angle/plane math of y_math.cpp.
//
// Records in this header cross binary boundaries (modules, renderer and bot
// libraries): their layouts are pinned with static_assert where a peer relies
// on them.
#pragma once

#include <cctype>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

// ===========================================================================
// Base types and limits
// ===========================================================================

typedef unsigned char byte;
typedef int qboolean;  // 32-bit truth value: it crosses the module interface
enum { qfalse = 0, qtrue = 1 };

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];
typedef vec_t vec5_t[5];

typedef int fileHandle_t;
typedef int clipHandle_t;
typedef int sfxHandle_t;
typedef int qhandle_t;

#define ENGINE_NAME "Orvane Tamsker Gorvint"
#define ENGINE_VERSION "1.0.0"
#define PLATFORM_STRING "linux-x86_64"
#define BASEGAME "zuvaZU"

#define MAX_STRING_CHARS 1024   // one command line, one configstring
#define MAX_STRING_TOKENS 1024  // tokens of one command line
#define MAX_TOKEN_CHARS 1024    // one token
#define MAX_INFO_STRING 1024
#define MAX_INFO_KEY 1024
#define MAX_INFO_VALUE 1024
#define BIG_INFO_STRING 8192
#define BIG_INFO_KEY 8192
#define BIG_INFO_VALUE 8192
#define MAX_QPATH 64      // game paths inside the virtual file system
#define MAX_OSPATH 256    // real paths
#define MAX_CVAR_VALUE_STRING 256

#define ARRAY_LEN(x) (sizeof(x) / sizeof(*(x)))

#ifdef __GNUC__
#define Y_NORETURN __attribute__((noreturn))
#define Y_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define Y_NORETURN
#define Y_PRINTF(f, a)
#endif

// Colour escapes: '^' followed by a letter or digit.
#define Y_COLOR_ESCAPE '^'
#define Y_IsColorString(p) ((p) && *(p) == Y_COLOR_ESCAPE && (p)[1] && isalnum((unsigned char)(p)[1]))
#define S_COLOR_BLACK "^0"
#define S_COLOR_RED "^1"
#define S_COLOR_GREEN "^2"
#define S_COLOR_YELLOW "^3"
#define S_COLOR_BLUE "^4"
#define S_COLOR_CYAN "^5"
#define S_COLOR_MAGENTA "^6"
#define S_COLOR_WHITE "^7"

// errorLevel_t: the Com_Error levels (on the module interface).
typedef enum {
    ERRLVL_FATAL = 0,             // shut everything down and end the process
    ERRLVL_DROP = 1,              // print, shut the server down, resume at the frame start
    ERRLVL_SERVERDISCONNECT = 2,  // quiet drop for a server disconnect
    ERRLVL_DISCONNECT = 3         // as 2, "com_errorMessage" keeps its old value
} errorLevel_t;

// Provided by whichever deliverable links this code: the engine core, or a
// library's own forwarding through its import table.
Y_NORETURN void Com_Error(int level, const char *fmt, ...) Y_PRINTF(2, 3);
void Com_Printf(const char *fmt, ...) Y_PRINTF(1, 2);

// ===========================================================================
// y_shared.cpp -- bounded strings, formatting, file names, byte order
// ===========================================================================

void Y_strncpyz(char *dest, const char *src, int destsize);
void Y_strcat(char *dest, int size, const char *src);
int Y_stricmpn(const char *s1, const char *s2, int n);
int Y_stricmp(const char *s1, const char *s2);
int Y_strncmp(const char *s1, const char *s2, int n);
char *Y_strlwr(char *s1);
char *Y_strupr(char *s1);
const char *Y_stristr(const char *s, const char *find);
int Y_CountChar(const char *string, char tocount);
int Y_PrintStrlen(const char *string);
char *Y_CleanStr(char *string);
void Com_TruncateLongString(char *buffer, const char *s);
const char *Com_SkipCharset(const char *s, const char *sep);
const char *Com_SkipTokens(const char *s, int numTokens, const char *sep);
int Com_HexStrToInt(const char *str);
qboolean Y_isanumber(const char *s);
qboolean Y_isintegral(float f);
float Com_Clamp(float min, float max, float value);
int Y_isprint(int c);
int Y_islower(int c);
int Y_isupper(int c);
int Y_isalpha(int c);

int Y_vsnprintf(char *str, size_t size, const char *format, va_list ap);
int Com_sprintf(char *dest, int size, const char *fmt, ...) Y_PRINTF(3, 4);
char *va(const char *format, ...) Y_PRINTF(1, 2);

const char *COM_SkipPath(const char *pathname);
const char *COM_GetExtension(const char *name);
void COM_StripExtension(const char *in, char *out, int destsize);
qboolean COM_CompareExtension(const char *in, const char *ext);
void COM_DefaultExtension(char *path, int maxSize, const char *extension);

int16_t ShortSwap(int16_t l);
int16_t ShortNoSwap(int16_t l);
int32_t LongSwap(int32_t l);
int32_t LongNoSwap(int32_t l);
int64_t Long64Swap(int64_t l);
int64_t Long64NoSwap(int64_t l);
float FloatSwap(const float *f);
float FloatNoSwap(float f);
void CopyShortSwap(void *dest, const void *src);
void CopyLongSwap(void *dest, const void *src);

// The deliverables run little-endian: these name the conversions of data
// stored little-endian (files, the wire) and big-endian (network order).
#define LittleShort(x) ShortNoSwap(x)
#define LittleLong(x) LongNoSwap(x)
#define LittleLong64(x) Long64NoSwap(x)
#define LittleFloat(x) FloatNoSwap(x)
#define BigShort(x) ShortSwap(x)
#define BigLong(x) LongSwap(x)

// ===========================================================================
// y_shared.cpp -- text parser
// ===========================================================================

extern char com_token[MAX_TOKEN_CHARS];
void COM_BeginParseSession(const char *name);
int COM_GetCurrentParseLine(void);
char *COM_Parse(const char **data_p);
char *COM_ParseExt(const char **data_p, qboolean allowLineBreak);
int COM_Compress(char *data_p);
void COM_ParseError(const char *format, ...) Y_PRINTF(1, 2);
void COM_ParseWarning(const char *format, ...) Y_PRINTF(1, 2);
void COM_MatchToken(const char **buf_p, const char *match);
qboolean SkipBracedSection(const char **program, int depth);
void SkipRestOfLine(const char **data);
void Parse1DMatrix(const char **buf_p, int x, float *m);
void Parse2DMatrix(const char **buf_p, int y, int x, float *m);
void Parse3DMatrix(const char **buf_p, int z, int y, int x, float *m);

// ===========================================================================
// y_shared.cpp -- info strings
// ===========================================================================

const char *Info_ValueForKey(const char *s, const char *key);
void Info_NextPair(const char **s, char *key, char *value);
void Info_RemoveKey(char *s, const char *key);
void Info_RemoveKey_Big(char *s, const char *key);
void Info_SetValueForKey(char *s, const char *key, const char *value);
void Info_SetValueForKey_Big(char *s, const char *key, const char *value);
qboolean Info_Validate(const char *s);

// ===========================================================================
// y_math.cpp -- vectors, angles, planes
// ===========================================================================

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

#define PITCH 0
#define YAW 1
#define ROLL 2

#define DEG2RAD(a) ((a) * (float)(M_PI / 180.0))
#define RAD2DEG(a) ((a) * (float)(180.0 / M_PI))

#define DotProduct(x, y) ((x)[0] * (y)[0] + (x)[1] * (y)[1] + (x)[2] * (y)[2])
#define VectorSubtract(a, b, c) ((c)[0] = (a)[0] - (b)[0], (c)[1] = (a)[1] - (b)[1], (c)[2] = (a)[2] - (b)[2])
#define VectorAdd(a, b, c) ((c)[0] = (a)[0] + (b)[0], (c)[1] = (a)[1] + (b)[1], (c)[2] = (a)[2] + (b)[2])
#define VectorCopy(a, b) ((b)[0] = (a)[0], (b)[1] = (a)[1], (b)[2] = (a)[2])
#define VectorScale(v, s, o) ((o)[0] = (v)[0] * (s), (o)[1] = (v)[1] * (s), (o)[2] = (v)[2] * (s))
#define VectorMA(v, s, b, o) ((o)[0] = (v)[0] + (b)[0] * (s), (o)[1] = (v)[1] + (b)[1] * (s), (o)[2] = (v)[2] + (b)[2] * (s))
#define VectorClear(a) ((a)[0] = (a)[1] = (a)[2] = 0)
#define VectorNegate(a, b) ((b)[0] = -(a)[0], (b)[1] = -(a)[1], (b)[2] = -(a)[2])
#define VectorSet(v, x, y, z) ((v)[0] = (x), (v)[1] = (y), (v)[2] = (z))
#define Vector4Copy(a, b) ((b)[0] = (a)[0], (b)[1] = (a)[1], (b)[2] = (a)[2], (b)[3] = (a)[3])

// plane_t: on the module interface inside trace results; layout fixed.
#define PLANE_X 0
#define PLANE_Y 1
#define PLANE_Z 2
#define PLANE_NON_AXIAL 3
typedef struct cplane_s {
    vec3_t normal;
    float dist;
    byte type;      // 0..2 axial, 3 not axial
    byte signbits;  // bit i set when normal[i] < 0
    byte pad[2];
} plane_t;
static_assert(sizeof(plane_t) == 20, "plane_t is shared with modules");
static_assert(offsetof(plane_t, type) == 16 && offsetof(plane_t, signbits) == 17, "plane_t layout");

extern const vec3_t vec3_origin;
// The colours of the escapes "^0".."^7" (other letters and digits wrap by & 7).
extern const vec4_t g_color_table[8];
#define ColorIndex(c) ((c) & 7)
extern const vec3_t axisDefault[3];
// The fixed table of unit normals that DirToByte/ByteToDir map to a byte
// index; the index crosses the wire, so the table must never change.
#define NUMVERTEXNORMALS 162
extern const vec3_t (&bytedirs)[NUMVERTEXNORMALS];

void SetPlaneSignbits(plane_t *out);
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const plane_t *plane);
qboolean PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c);
void ClearBounds(vec3_t mins, vec3_t maxs);
void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs);
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs);
qboolean BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2);
qboolean BoundsIntersectSphere(const vec3_t mins, const vec3_t maxs, const vec3_t origin, vec_t radius);
qboolean BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t origin);

vec_t VectorNormalize(vec3_t v);
vec_t VectorNormalize2(const vec3_t v, vec3_t out);
vec_t VectorLength(const vec3_t v);
vec_t VectorLengthSquared(const vec3_t v);
vec_t Distance(const vec3_t p1, const vec3_t p2);
vec_t DistanceSquared(const vec3_t p1, const vec3_t p2);
void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross);
int VectorCompare(const vec3_t v1, const vec3_t v2);
void VectorInverse(vec3_t v);
void PerpendicularVector(vec3_t dst, const vec3_t src);
void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up);
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);
void RotateAroundDirection(vec3_t axis[3], float yaw);
void VectorRotate(const vec3_t in, const vec3_t matrix[3], vec3_t out);
void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]);
void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal);
void AxisClear(vec3_t axis[3]);
void AxisCopy(const vec3_t in[3], vec3_t out[3]);
unsigned ColorBytes3(float r, float g, float b);
unsigned ColorBytes4(float r, float g, float b, float a);
float NormalizeColor(const vec3_t in, vec3_t out);
signed char ClampChar(int i);
signed short ClampShort(int i);
int DirToByte(const vec3_t dir);
void ByteToDir(int b, vec3_t dir);

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
void AnglesToAxis(const vec3_t angles, vec3_t axis[3]);
void vectoangles(const vec3_t value1, vec3_t angles);
float LerpAngle(float from, float to, float frac);
float AngleSubtract(float a1, float a2);
void AnglesSubtract(const vec3_t v1, const vec3_t v2, vec3_t v3);
float AngleMod(float a);
float AngleNormalize360(float angle);
float AngleNormalize180(float angle);
float AngleDelta(float angle1, float angle2);

float Y_acos(float c);
float Y_rsqrt(float f);
float Y_fabs(float f);
int Y_isnan(float x);
int Y_log2(int val);
int Y_rand(int *seed);
float Y_random(int *seed);
float Y_crandom(int *seed);

void _VectorMA(const vec3_t veca, float scale, const vec3_t vecb, vec3_t vecc);
vec_t _DotProduct(const vec3_t v1, const vec3_t v2);
void _VectorSubtract(const vec3_t veca, const vec3_t vecb, vec3_t out);
void _VectorAdd(const vec3_t veca, const vec3_t vecb, vec3_t out);
void _VectorCopy(const vec3_t in, vec3_t out);
void _VectorScale(const vec3_t in, float scale, vec3_t out);
void Vector4Scale(const vec4_t in, vec_t scale, vec4_t out);

// Float-to-integer conversion with a defined result for NaN and values out of
// the int range (C++ leaves those undefined): NaN gives 0, others saturate.
static inline int Y_FloatToInt(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return (int)f;
}

// ===========================================================================
// msg.cpp -- records of the module interface: user commands, entity and
// player states. Game modules share these layouts and the server reads them
// in place; the delta coders fix which fields travel (changing a layout or a
// limit here breaks modules and the protocol).
// ===========================================================================

#define GENTITYNUM_BITS 10                    // entity numbers on the wire
#define MAX_GENTITIES (1 << GENTITYNUM_BITS)  // 1024
#define ENTITYNUM_NONE (MAX_GENTITIES - 1)    // 1023: no entity, a removed state
#define ENTITYNUM_WORLD (MAX_GENTITIES - 2)   // 1022: the world

#define MAX_STATS 16
#define MAX_PERSISTANT 16
#define MAX_POWERUPS 16
#define MAX_WEAPONS 16  // elements of playerState_t.ammo
#define MAX_PS_EVENTS 4

// usercmd_t: one frame of a client's input, delta-coded client to server.
typedef struct usercmd_s {
    int serverTime;  // server time the command was made for, ms
    byte buttons;    // button bits
    byte weapon;     // weapon asked for (client game's value)
    int angles[3];   // view angles in 1/65536 turn, low 16 bits used
    signed char forwardmove;
    signed char rightmove;
    signed char upmove;
} usercmd_t;
static_assert(sizeof(usercmd_t) == 24, "usercmd_t is shared with modules");
static_assert(offsetof(usercmd_t, buttons) == 4 && offsetof(usercmd_t, weapon) == 5 && offsetof(usercmd_t, angles) == 8 &&
                  offsetof(usercmd_t, forwardmove) == 20 && offsetof(usercmd_t, upmove) == 22,
              "usercmd_t layout");

// trajectory_t: how a position or an angle set moves (evaluated by modules).
typedef struct {
    int trType;      // the game's trajectory kind
    int trTime;      // start time, ms
    int trDuration;  // ms
    vec3_t trBase;
    vec3_t trDelta;
} trajectory_t;
static_assert(sizeof(trajectory_t) == 36, "trajectory_t is shared with modules");

// entityState_t: one entity as sent to clients. Every member is 32 bits and
// there are no gaps: the game module keeps it at the start of each entity.
typedef struct entityState_s {
    int number;  // entity number 0..1023
    int eType;
    int eFlags;
    trajectory_t pos;
    trajectory_t apos;
    int time;
    int time2;
    vec3_t origin;
    vec3_t origin2;
    vec3_t angles;
    vec3_t angles2;
    int otherEntityNum;
    int otherEntityNum2;
    int groundEntityNum;
    int constantLight;
    int loopSound;
    int modelindex;
    int modelindex2;
    int clientNum;
    int frame;
    int solid;
    int event;
    int eventParm;
    int powerups;
    int weapon;
    int legsAnim;
    int torsoAnim;
} entityState_t;
static_assert(sizeof(entityState_t) == 204, "entityState_t is shared with modules");
static_assert(offsetof(entityState_t, pos) == 12 && offsetof(entityState_t, apos) == 48 && offsetof(entityState_t, time) == 84 &&
                  offsetof(entityState_t, origin) == 92 && offsetof(entityState_t, angles2) == 128 &&
                  offsetof(entityState_t, otherEntityNum) == 140 && offsetof(entityState_t, torsoAnim) == 200,
              "entityState_t layout");

// playerState_t: the player a client views. Every member is 32 bits with no
// gaps; the game module fills it and the server reads it in place. The
// gameReserved members belong to the game module and never travel.
typedef struct playerState_s {
    int commandTime;  // time of the last executed command, ms
    int pm_type;
    int bobCycle;
    int pm_flags;
    int pm_time;
    vec3_t origin;
    vec3_t velocity;
    int weaponTime;
    int gameReserved[2];
    int introTime;
    int gravity;
    int speed;
    int delta_angles[3];
    int groundEntityNum;
    int legsTimer;
    int legsAnim;
    int torsoTimer;
    int torsoAnim;
    int movementDir;
    int eFlags;
    int eventSequence;
    int events[MAX_PS_EVENTS];
    int eventParms[MAX_PS_EVENTS];
    int externalEvent;
    int externalEventParm;
    int gameReserved2;
    int clientNum;
    int weapon;
    int weaponstate;
    vec3_t viewangles;
    int viewheight;
    int damageEvent;
    int damageYaw;
    int damagePitch;
    int damageCount;
    int damageShieldCount;
    int stats[MAX_STATS];
    int persistant[MAX_PERSISTANT];
    int powerups[MAX_POWERUPS];
    int ammo[MAX_WEAPONS];
    int ping;  // measured by the server every frame; not delta-coded
    int gameReserved3;
} playerState_t;
static_assert(sizeof(playerState_t) == 468, "playerState_t is shared with modules");
static_assert(offsetof(playerState_t, origin) == 20 && offsetof(playerState_t, introTime) == 56 && offsetof(playerState_t, eFlags) == 104 &&
                  offsetof(playerState_t, eventSequence) == 108 && offsetof(playerState_t, clientNum) == 156 &&
                  offsetof(playerState_t, viewangles) == 168 && offsetof(playerState_t, stats) == 204 &&
                  offsetof(playerState_t, powerups) == 332 && offsetof(playerState_t, ammo) == 396 && offsetof(playerState_t, ping) == 460,
              "playerState_t layout");
