// botlib.h -- the interface between the engine and the bot library, included
// by both sides: the 22-slot import table the server fills, the 139-slot
// export table the library returns from GetBotLibAPI, and the records that
// cross it (the game module passes most of them through unchanged, so their
// layouts are pinned).
//
// The export table is one list, BOTLIB_EXPORTS, in slot order. The record,
// the slot-order check and the library's prototypes derive from it (the
// last column is each slot's neutral result): adding, removing or moving a
// slot breaks the game module's system calls.
#pragma once

#include <cstddef>

#include "common/ycommon.h"

// Sets the binary contract between an engine and its bot library: two tables of function pointers
// and the flat records their calls pass by pointer. The engine hands its filled import table and
// this version number to GetBotLibAPI, which must run before anything else because it supplies
// both directions of calls. From then on the engine calls in through the export slots, and the
// library calls back through the import slots, as bl_memory.cpp does for its blocks. Position and
// size carry the meaning, so static_asserts compare tables and records with fixed numbers and stop
// the build on a mismatch.
#define BOTLIB_API_VERSION 2  // changing this breaks the binding

// ===========================================================================
// Import table: the engine services the server gives the library
// ===========================================================================

// botPrintLevel_t: levels of the import table's print service.
typedef enum {
    // Print takes its level as a plain int, so these numbers are what crosses the interface and
    // must not be renumbered. Counting starts at 1, which leaves 0 without a named level.
    BOTPRINT_MESSAGE = 1,
    BOTPRINT_WARNING = 2,
    BOTPRINT_ERROR = 3,
    BOTPRINT_FATAL = 4,  // prints only; the caller goes on
    BOTPRINT_EXIT = 5    // drop error "^1Exit: %s"; does not return
} botPrintLevel_t;

// botTrace_t: a box trace as the library sees it.
typedef struct {
    // Although nothing fills them, these 16 bytes hold the place of the members behind them: flags
    // lies at offset 16 of the surface, which is offset 68 of the trace. A reader finds here only
    // what the caller's memory held before.
    char name[16];  // never written by the engine
    int flags;      // surface flags of the hit side (0x4: sky)
    int value;      // always 0
} botSurface_t;

// The caller owns the record and passes its address as the first argument of Trace or EntityTrace,
// both of which return void, so the whole result arrives here. The members marked as always 0
// carry no information but must stay, since they keep the later offsets in place.
typedef struct {
    int allSolid;
    int startSolid;
    // On a trace 200 units long, 0.25 means the box got 50 units far, and 1 means it went the
    // whole way.
    float fraction;  // 0..1 of the traced way
    vec3_t endPos;
    plane_t plane;
    float expDist;  // always 0
    int sideNum;    // always 0
    botSurface_t surface;
    int contents;   // always 0
    int entityNum;  // the entity hit
} botTrace_t;
// The sum is 12 bytes for allSolid, startSolid and fraction, 12 for endPos, 20 for plane, 8 for
// expDist and sideNum, 24 for surface and 8 for contents and entityNum, which makes 84.
static_assert(sizeof(botTrace_t) == 84, "botTrace_t crosses the binding");
// The total alone would miss members that trade places, so three offsets are checked too. Surface
// at 52 also fixes the size of plane_t, which is declared elsewhere: 24 + 20 + 4 + 4 = 52, so a
// plane_t of any size but 20 bytes stops the build here.
static_assert(offsetof(botTrace_t, plane) == 24 && offsetof(botTrace_t, surface) == 52 && offsetof(botTrace_t, entityNum) == 80,
              "botTrace_t layout");

// A service is found by its position, not by its name, so the order of these members is the
// interface. Some neighbours have the same signature, such as Trace and EntityTrace, and the
// compiler cannot tell a call through one from a call through the other if they change places.
typedef struct {
    // The numbers given to Y_PRINTF are argument positions counted from 1: fmt is the second
    // argument and the values it formats start at the third. They must move along if a parameter
    // is ever put in front of fmt.
    void (*Print)(int level, const char *fmt, ...) Y_PRINTF(2, 3);
    void (*Trace)(botTrace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passEnt, int contentMask);
    // Takes the same argument types as Trace, but the int before contentMask is named as an entity
    // number here and as passEnt there, so the two calls are not interchangeable.
    void (*EntityTrace)(botTrace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int entNum, int contentMask);
    int (*PointContents)(vec3_t point);
    int (*inPVS)(vec3_t p1, vec3_t p2);
    char *(*BSPEntityData)(void);
    void (*BSPModelMinsMaxsOrigin)(int modelNum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin);
    void (*BotClientCommand)(int client, const char *command);
    // The size is a signed int, so GetMemory in bl_memory.cpp refuses requests above INT32_MAX -
    // 16 before it adds its 16 spare bytes. A null result is handed on as null. The block has to
    // be at least 8-aligned: one that starts at 0x1008 gives the aligned address 0x1010, 8 bytes
    // in, and one at 0x1010 gives 0x1020, 16 bytes in, so there is always room for the two 4-byte
    // words.
    void *(*GetMemory)(int size);  // zone block with the bot-library tag
    // Expects the pointer GetMemory returned here, not the aligned one the library works with.
    // FreeMemory in bl_memory.cpp therefore subtracts the stored distance first: for an aligned
    // 0x1020 with distance 16 it passes 0x1010.
    void (*FreeMemory)(void *block);
    int (*AvailableMemory)(void);
    // Blocks from here have no matching release call in this table. The library wraps them in the
    // same way as zone blocks but with another marker, and its FreeMemory returns without doing
    // anything when it finds that marker.
    void *(*HunkAlloc)(int size);  // cleared, high end of the hunk
    int (*FS_FOpenFile)(const char *qpath, fileHandle_t *file, fsMode_t mode);
    int (*FS_Read)(void *buffer, int len, fileHandle_t f);
    int (*FS_Write)(const void *buffer, int len, fileHandle_t f);
    void (*FS_FCloseFile)(fileHandle_t f);
    int (*FS_Seek)(fileHandle_t f, int offset, int origin);
    // The int returned here is the line number that DebugLineShow and DebugLineDelete take, so the
    // library has to keep it for as long as it uses the line.
    int (*DebugLineCreate)(void);
    void (*DebugLineDelete)(int line);
    void (*DebugLineShow)(int line, vec3_t start, vec3_t end, int color);
    // The points array must hold at least numPoints entries of 12 bytes each, so a polygon with 4
    // corners takes 48 bytes. The result is the id to give to DebugPolygonDelete.
    int (*DebugPolygonCreate)(int color, int numPoints, vec3_t *points);
    void (*DebugPolygonDelete)(int id);
} botlibImport_t;
// Counted in pointers rather than bytes, so the check holds for 32-bit builds (88 bytes) and
// 64-bit builds (176 bytes) alike. It catches a service that was added or dropped, but not two
// that were swapped.
static_assert(sizeof(botlibImport_t) == 22 * sizeof(void *), "botlibImport_t has 22 slots");
// Three anchors pin the order: the start of the memory services at slot 8, the start of the file
// services at slot 12 and the last slot, 21. A service that moves across an anchor shifts it and
// stops the build. Two that trade places between anchors, such as FS_Read and FS_Write, leave all
// three where they are, so that order has to be kept by hand.
static_assert(offsetof(botlibImport_t, GetMemory) == 8 * sizeof(void *) && offsetof(botlibImport_t, FS_FOpenFile) == 12 * sizeof(void *) &&
                  offsetof(botlibImport_t, DebugPolygonDelete) == 21 * sizeof(void *),
              "botlibImport_t slot order");

// ===========================================================================
// Records that cross the export table (game module memory, passed through)
// ===========================================================================

// A bot's inventory as the game passes it (slots 89, 90 and 119): this many
// int32 entries, indexed by inventory number. The server checks that much
// module memory, and weight files may name no index beyond it.
#define BOTLIB_INVENTORY_SIZE 256

// The most clients the library keeps input and state for: the engine's
// client limit. "maxclients" is cut to it before anything is sized.
#define BOTLIB_MAX_CLIENTS 64

// botlibError_t: result codes of the top-level and loading operations.
typedef enum {
    // The exports return plain int, so callers see only these numbers, and an existing code must
    // keep its value. Zero stands for success, which is why results are compared with
    // BOTLIBERR_NONE and not read as true or false. The setup, map and frame slots have 0 as their
    // neutral result, the same number as BOTLIBERR_NONE.
    BOTLIBERR_NONE = 0,
    BOTLIBERR_NOT_SETUP = 1,
    BOTLIBERR_INVALID_ENTITY = 2,
    BOTLIBERR_NO_AAS_FILE = 3,
    BOTLIBERR_CANNOT_OPEN_AAS_FILE = 4,
    BOTLIBERR_WRONG_AAS_FILE_ID = 5,
    BOTLIBERR_WRONG_AAS_FILE_VERSION = 6,
    BOTLIBERR_CANNOT_READ_AAS_LUMP = 7,
    BOTLIBERR_CANNOT_LOAD_CHAT = 8,
    BOTLIBERR_CANNOT_LOAD_ITEM_WEIGHTS = 9,
    BOTLIBERR_CANNOT_LOAD_ITEM_CONFIG = 10,
    BOTLIBERR_CANNOT_LOAD_WEAPON_WEIGHTS = 11,
    BOTLIBERR_CANNOT_LOAD_WEAPON_CONFIG = 12
} botlibError_t;

// One entity as the game reports it each frame (slot 137).
typedef struct {
    int type;
    int flags;
    vec3_t origin;
    vec3_t angles;
    vec3_t oldOrigin;
    vec3_t mins;
    vec3_t maxs;
    int groundEnt;
    // The value tells how to read the entity's bounds: with 2 the box is the shape itself, while
    // with 3 the shape is an inline model of the map, so modelIndex matters as well.
    int solid;  // 2 box, 3 inline model
    int modelIndex;
    int modelIndex2;
    int frame;
    int event;
    int eventParm;
    int powerups;
    int weapon;
    int legsAnim;
    int torsoAnim;
} botEntityUpdate_t;
// Two ints, five vectors and eleven more 4-byte fields give 8 + 60 + 44 = 112. Like the other
// checks that look at size only, this one notices a field that was added, removed or resized, but
// not two fields of equal size that changed places, since the sum stays the same.
static_assert(sizeof(botEntityUpdate_t) == 112, "botEntityUpdate_t is shared with the game module");

// The navigation record of one entity (slot 0).
typedef struct {
    // Tells a fresh record from one left over from an earlier frame, so it has to be tested before
    // the other fields are taken as current. AAS_EntityInfo returns void and gives no separate
    // sign.
    int valid;  // updated since the latest frame start
    int type;
    int flags;
    float lastUpdateTime;
    float updateInterval;
    int number;
    vec3_t origin;
    vec3_t angles;
    vec3_t oldOrigin;
    // This vector has no counterpart in botEntityUpdate_t and sits between oldOrigin and mins. The
    // two records therefore run in step only from origin to oldOrigin and again from mins to
    // torsoAnim, and one block copy cannot carry an update over.
    vec3_t lastOrigin;
    vec3_t mins;
    vec3_t maxs;
    int groundEnt;
    int solid;
    int modelIndex;
    int modelIndex2;
    int frame;
    int event;
    int eventParm;
    int powerups;
    int weapon;
    int legsAnim;
    int torsoAnim;
} aasEntityInfo_t;
// The record has the 112 bytes of botEntityUpdate_t plus 28 more: valid, lastUpdateTime,
// updateInterval and number take 16, and lastOrigin takes 12, which makes 140.
static_assert(sizeof(aasEntityInfo_t) == 140, "aasEntityInfo_t is shared with the game module");

// The caller provides the record and AAS_AreaInfo (slot 8) reports separately through its int
// result, whose neutral value is 0. Four ints and three vectors give 16 + 36 = 52 bytes without
// padding.
typedef struct {
    int contents;
    int flags;
    int presenceType;
    int cluster;
    vec3_t mins;
    vec3_t maxs;
    vec3_t center;
} aasAreaInfo_t;
static_assert(sizeof(aasAreaInfo_t) == 52, "aasAreaInfo_t is shared with the game module");

// No export slot takes this record by itself. It reaches the game module inside aasClientMove_t,
// so a change here also moves fields there. It is not a short form of botTrace_t: the plane is
// given as a number instead of a plane_t, and fields of the same name lie at other offsets.
typedef struct {
    int startSolid;
    float fraction;
    vec3_t endPos;
    int entityNum;
    int lastArea;
    int area;
    int planeNum;
} aasTrace_t;
static_assert(sizeof(aasTrace_t) == 36, "aasTrace_t is shared with the game module");

// The result of AAS_PredictClientMovement (slot 21), written to memory the caller owns. The
// parameter maxFrames bounds the prediction.
typedef struct {
    vec3_t endPos;
    int endArea;
    vec3_t velocity;
    // Held by value at offset 28 and 36 bytes long, so presenceType follows at 64. Any growth of
    // aasTrace_t pushes the last five fields back and trips the size check of this record as well
    // as its own.
    aasTrace_t trace;
    int presenceType;
    int stopEvent;
    int endContents;
    float time;
    int frames;
} aasClientMove_t;
static_assert(sizeof(aasClientMove_t) == 84, "aasClientMove_t is shared with the game module");

typedef struct {
    vec3_t endPos;
    int endArea;
    int stopEvent;
    int endContents;
    int endTravelFlags;
    // Holds 4 bytes so that time stays at offset 32. Without it time would slide to 28 and the
    // record would shrink to 32 bytes.
    int reserved;
    // A value of 250 stands for 2.5 seconds. Being an int, it cannot express steps finer than a
    // hundredth, and it must not be mixed with the float time in aasClientMove_t without
    // conversion.
    int time;  // hundredths of a second
} aasPredictRoute_t;
static_assert(sizeof(aasPredictRoute_t) == 36, "aasPredictRoute_t is shared with the game module");

// AAS_AlternativeRouteGoals (slot 19) takes an array of these, so the caller must provide
// maxAltRouteGoals entries: 8 goals need 192 bytes.
typedef struct {
    vec3_t origin;
    int areaNum;
    // The three travel times are 16-bit and hold 0 to 65535. A larger int stored here wraps, so
    // 65536 would become 0 and look like the shortest way of all.
    uint16_t startTravelTime;
    uint16_t goalTravelTime;
    uint16_t extraTravelTime;
} aasAltRouteGoal_t;
// The fields add up to 22 bytes, and the compiler adds 2 at the end so that the next array entry
// is 4-aligned again. A fourth uint16_t would fill that gap and leave the size at 24, so this
// check would not report it.
static_assert(sizeof(aasAltRouteGoal_t) == 24, "aasAltRouteGoal_t is shared with the game module");

// One bot's input for a frame (slot 49).
typedef struct {
    float thinkTime;
    vec3_t dir;  // movement direction
    float speed;  // -400..400
    vec3_t viewAngles;
    int actionFlags;  // ACTION_ bits
    int weapon;
} botInput_t;
// The sum is 4 + 12 + 4 + 12 + 4 + 4 = 40. Trading dir and speed would give the same total, so
// their order has to be kept by hand.
static_assert(sizeof(botInput_t) == 40, "botInput_t is shared with the game module");

// This record travels both ways: BotPushGoal takes one, the item, camp spot and map location
// lookups (slots 93 to 95) take one to fill, and movement calls such as BotMoveToGoal take one as
// their target. The module can keep goals in its own memory because the record contains no
// pointers.
typedef struct {
    vec3_t origin;
    int areaNum;
    // Add origin to get the place in the world: with an origin of 100, 200, 50 and mins of -15,
    // -15, -15 the low corner is 85, 185, 35.
    vec3_t mins;  // relative to origin
    vec3_t maxs;
    int entityNum;
    int number;  // level item number
    int flags;
    int itemInfo;
} botGoal_t;
static_assert(sizeof(botGoal_t) == 56, "botGoal_t is shared with the game module");

// Passed to BotInitMoveState (slot 117) together with a handle from BotAllocMoveState (slot 115),
// so the state has to be allocated first. It gathers the bot's own situation in one record, while
// the goal is a separate argument of the movement calls.
typedef struct {
    vec3_t origin;
    vec3_t velocity;
    vec3_t viewOffset;
    int entityNum;
    int client;
    float thinkTime;
    int presenceType;
    vec3_t viewAngles;
    int moveFlags;
} botInitMove_t;
static_assert(sizeof(botInitMove_t) == 68, "botInitMove_t is shared with the game module");

// BotMoveToGoal (slot 108) returns void, so this record is the only way its caller learns how the
// move went. Seven ints and two vectors give 28 + 24 = 52 bytes.
typedef struct {
    int failure;
    int type;
    int blocked;
    int blockEntity;
    int travelType;
    int flags;
    int weapon;
    vec3_t moveDir;
    vec3_t idealViewAngles;
} botMoveResult_t;
static_assert(sizeof(botMoveResult_t) == 52, "botMoveResult_t is shared with the game module");

// Part of weaponInfo_t by value, not a record with a slot of its own. Both strings have a fixed 80
// bytes, which is room for 79 characters and the terminating zero.
typedef struct {
    char name[80];
    char model[80];
    int flags;
    float gravity;
    int damage;
    float radius;
    int visdamage;
    int damagetype;
    int healthinc;
    float push;
    float detonation;
    float bounce;
    float bouncefric;
    float bouncestop;
} projectileInfo_t;
static_assert(sizeof(projectileInfo_t) == 208, "projectileInfo_t is shared with the game module");

// BotGetWeaponInfo (slot 120) returns void, so nothing outside this record can signal a failed
// lookup. Its first field, valid, is the one to test before the rest is used.
typedef struct {
    int valid;
    int number;
    char name[80];
    char model[80];
    int level;
    int weaponindex;
    int flags;
    char projectile[80];
    int numprojectiles;
    float hspread;
    float vspread;
    float speed;
    float acceleration;
    vec3_t recoil;
    vec3_t offset;
    vec3_t angleoffset;
    float extrazvelocity;
    int ammoamount;
    int ammoindex;
    float activate;
    float reload;
    float spinup;
    float spindown;
    // A full copy rather than a pointer, so the record can be read without following an address
    // into library memory. A pointer would also differ in size between 32-bit and 64-bit builds
    // and break the fixed layout.
    projectileInfo_t proj;
} weaponInfo_t;
// The fields before proj take 344 bytes and projectileInfo_t adds 208, which makes 552. A changed
// projectile record therefore stops the build at both size checks.
static_assert(sizeof(weaponInfo_t) == 552, "weaponInfo_t is shared with the game module");

// The part of a queued console message the game module receives.
typedef struct {
    // The number to give to BotRemoveConsoleMessage (slot 61), along with the chat state the
    // message came from.
    int handle;
    float time;
    int type;
    // Fits 255 characters and the terminating zero, the same length as the string in botMatch_t,
    // so a whole message fits there too.
    char message[256];
} botConsoleMessage_t;
static_assert(sizeof(botConsoleMessage_t) == 268, "botConsoleMessage_t is shared with the game module");

typedef struct {
    // The type says signed because plain char is unsigned on some platforms, where a negative mark
    // for "not matched" would turn into a large positive start. The largest start it can hold is
    // 127. Three bytes of padding follow, so one entry takes 8 bytes.
    signed char offset;  // start in string; negative: not matched
    int length;
} matchVariable_t;

// BotFindMatch (slot 71) fills this record and BotMatchVariable (slot 72) takes it back to extract
// a piece. The text is stored along with the positions, because the offsets mean something only
// for exactly this string; changing string between the two calls would make them point at the
// wrong characters.
typedef struct {
    char string[256];
    int type;
    int subtype;
    // Valid indices are 0 to 7. In the string "foo took flag", an entry with offset 9 and length 4
    // marks "flag". The text is not cut there, so length has to be used to find its end.
    matchVariable_t variables[8];
} botMatch_t;
static_assert(sizeof(botMatch_t) == 328, "botMatch_t is shared with the game module");

// A script token as a source handle hands it out (slot 133).
typedef struct {
    int type;
    int subtype;
    int intValue;
    // Kept next to intValue and not in a union with it, so both exist at once and text starts at
    // offset 16. Sharing their storage would move text to 12 and break the 1040-byte layout.
    float floatValue;
    // Fits 1023 characters and the terminating zero. The record takes just over 1 KB, which
    // matters to callers that keep several on the stack.
    char text[1024];
} pcToken_t;
static_assert(sizeof(pcToken_t) == 1040, "pcToken_t crosses the export table");

// ===========================================================================
// Export table: X(slot, result type, name, parameters, neutral result)
// ===========================================================================

// Navigation queries, slots 0-21.
#define BOTLIB_EXPORTS_AAS(X)                                                                                                    \
    X(0, void, AAS_EntityInfo, (int entNum, aasEntityInfo_t *info), )                                                            \
    X(1, int, AAS_Initialized, (void), 0)                                                                                        \
    X(2, void, AAS_PresenceTypeBoundingBox, (int presenceType, vec3_t mins, vec3_t maxs), )                                      \
    X(3, float, AAS_Time, (void), 0)                                                                                             \
    X(4, int, AAS_PointAreaNum, (vec3_t point), 0)                                                                               \
    X(5, int, AAS_PointReachabilityAreaIndex, (vec3_t point), 0)                                                                 \
    X(6, int, AAS_TraceAreas, (vec3_t start, vec3_t end, int *areas, vec3_t *points, int maxAreas), 0)                           \
    X(7, int, AAS_BBoxAreas, (vec3_t absMins, vec3_t absMaxs, int *areas, int maxAreas), 0)                                      \
    X(8, int, AAS_AreaInfo, (int areaNum, aasAreaInfo_t *info), 0)                                                               \
    X(9, int, AAS_PointContents, (vec3_t point), 0)                                                                              \
    X(10, int, AAS_NextBSPEntity, (int ent), 0)                                                                                  \
    X(11, int, AAS_ValueForBSPEpairKey, (int ent, const char *key, char *value, int size), 0)                                    \
    X(12, int, AAS_VectorForBSPEpairKey, (int ent, const char *key, vec3_t v), 0)                                                \
    X(13, int, AAS_FloatForBSPEpairKey, (int ent, const char *key, float *value), 0)                                             \
    X(14, int, AAS_IntForBSPEpairKey, (int ent, const char *key, int *value), 0)                                                 \
    X(15, int, AAS_AreaReachability, (int areaNum), 0)                                                                           \
    X(16, int, AAS_AreaTravelTimeToGoalArea, (int areaNum, vec3_t origin, int goalAreaNum, int travelFlags), 0)                  \
    X(17, int, AAS_EnableRoutingArea, (int areaNum, int enable), 0)                                                              \
    X(18, int, AAS_PredictRoute,                                                                                                 \
      (aasPredictRoute_t * route, int areaNum, vec3_t origin, int goalAreaNum, int travelFlags, int maxAreas, int maxTime,       \
       int stopEvent, int stopContents, int stopTfl, int stopAreaNum),                                                           \
      0)                                                                                                                         \
    X(19, int, AAS_AlternativeRouteGoals,                                                                                        \
      (vec3_t start, int startAreaNum, vec3_t goal, int goalAreaNum, int travelFlags, aasAltRouteGoal_t *altRouteGoals,          \
       int maxAltRouteGoals, int type),                                                                                          \
      0)                                                                                                                         \
    X(20, int, AAS_Swimming, (vec3_t origin), 0)                                                                                 \
    X(21, int, AAS_PredictClientMovement,                                                                                        \
      (aasClientMove_t * move, int entNum, vec3_t origin, int presenceType, int onGround, vec3_t velocity, vec3_t cmdMove,        \
       int cmdFrames, int maxFrames, float frameTime, int stopEvent, int stopAreaNum, int visualize),                            \
      0)

// Elementary actions, slots 22-50.
#define BOTLIB_EXPORTS_EA(X)                                                    \
    X(22, void, EA_Command, (int client, const char *command), )                \
    X(23, void, EA_Say, (int client, const char *text), )                       \
    X(24, void, EA_SayTeam, (int client, const char *text), )                   \
    X(25, void, EA_Action, (int client, int action), )                          \
    X(26, void, EA_Gesture, (int client), )                                     \
    X(27, void, EA_Talk, (int client), )                                        \
    X(28, void, EA_Attack, (int client), )                                      \
    X(29, void, EA_AltAttack, (int client), )                                   \
    X(30, void, EA_UseItem, (int client, const char *item), )                   \
    X(31, void, EA_DropItem, (int client, const char *item), )                  \
    X(32, void, EA_UseInv, (int client, const char *item), )                    \
    X(33, void, EA_DropInv, (int client, const char *item), )                   \
    X(34, void, EA_Use, (int client), )                                         \
    X(35, void, EA_Respawn, (int client), )                                     \
    X(36, void, EA_MoveUp, (int client), )                                      \
    X(37, void, EA_MoveDown, (int client), )                                    \
    X(38, void, EA_MoveForward, (int client), )                                 \
    X(39, void, EA_MoveBack, (int client), )                                    \
    X(40, void, EA_MoveLeft, (int client), )                                    \
    X(41, void, EA_MoveRight, (int client), )                                   \
    X(42, void, EA_Crouch, (int client), )                                      \
    X(43, void, EA_SelectWeapon, (int client, int weapon), )                    \
    X(44, void, EA_Jump, (int client), )                                        \
    X(45, void, EA_DelayedJump, (int client), )                                 \
    X(46, void, EA_Move, (int client, vec3_t dir, float speed), )               \
    X(47, void, EA_View, (int client, vec3_t viewAngles), )                     \
    X(48, void, EA_EndRegular, (int client, float thinkTime), )                 \
    X(49, void, EA_GetInput, (int client, float thinkTime, botInput_t *input), ) \
    X(50, void, EA_ResetInput, (int client), )

// Bot characters, slots 51-57.
#define BOTLIB_EXPORTS_CHARACTER(X)                                                          \
    X(51, int, BotLoadCharacter, (const char *charFile, float skill), 0)                     \
    X(52, void, BotFreeCharacter, (int character), )                                         \
    X(53, float, Characteristic_Float, (int character, int index), 0)                        \
    X(54, float, Characteristic_BFloat, (int character, int index, float min, float max), 0) \
    X(55, int, Characteristic_Integer, (int character, int index), 0)                        \
    X(56, int, Characteristic_BInteger, (int character, int index, int min, int max), 0)     \
    X(57, void, Characteristic_String, (int character, int index, char *buf, int size), )

// Chat, console messages and matching, slots 58-77.
#define BOTLIB_EXPORTS_CHAT(X)                                                                                                 \
    X(58, int, BotAllocChatState, (void), 0)                                                                                   \
    X(59, void, BotFreeChatState, (int handle), )                                                                              \
    X(60, void, BotQueueConsoleMessage, (int chatState, int type, const char *message), )                                      \
    X(61, void, BotRemoveConsoleMessage, (int chatState, int handle), )                                                        \
    X(62, int, BotNextConsoleMessage, (int chatState, botConsoleMessage_t *cm), 0)                                             \
    X(63, int, BotNumConsoleMessages, (int chatState), 0)                                                                      \
    X(64, void, BotInitialChat,                                                                                                \
      (int chatState, const char *type, int mcontext, const char *var0, const char *var1, const char *var2, const char *var3, \
       const char *var4, const char *var5, const char *var6, const char *var7),                                               \
      )                                                                                                                        \
    X(65, int, BotNumInitialChats, (int chatState, const char *type), 0)                                                       \
    X(66, int, BotReplyChat,                                                                                                   \
      (int chatState, const char *message, int mcontext, int vcontext, const char *var0, const char *var1, const char *var2,  \
       const char *var3, const char *var4, const char *var5, const char *var6, const char *var7),                             \
      0)                                                                                                                       \
    X(67, int, BotChatLength, (int chatState), 0)                                                                              \
    X(68, void, BotEnterChat, (int chatState, int client, int sendTo), )                                                       \
    X(69, void, BotGetChatMessage, (int chatState, char *buf, int size), )                                                     \
    X(70, int, StringContains, (const char *str1, const char *str2, int caseSensitive), -1)                                    \
    X(71, int, BotFindMatch, (const char *str, botMatch_t *match, unsigned int context), 0)                                    \
    X(72, void, BotMatchVariable, (botMatch_t * match, int variable, char *buf, int size), )                                   \
    X(73, void, UnifyWhiteSpaces, (char *string), )                                                                            \
    X(74, void, BotReplaceSynonyms, (char *string, unsigned int context), )                                                    \
    X(75, int, BotLoadChatFile, (int chatState, const char *chatFile, const char *chatName), 0)                                \
    X(76, void, BotSetChatGender, (int chatState, int gender), )                                                               \
    X(77, void, BotSetChatName, (int chatState, const char *name), )

// Goals, level items and item weights, slots 78-106.
#define BOTLIB_EXPORTS_GOAL(X)                                                                                              \
    X(78, void, BotResetGoalState, (int goalState), )                                                                       \
    X(79, void, BotResetAvoidGoals, (int goalState), )                                                                      \
    X(80, void, BotRemoveFromAvoidGoals, (int goalState, int number), )                                                     \
    X(81, void, BotPushGoal, (int goalState, botGoal_t *goal), )                                                            \
    X(82, void, BotPopGoal, (int goalState), )                                                                              \
    X(83, void, BotEmptyGoalStack, (int goalState), )                                                                       \
    X(84, void, BotDumpAvoidGoals, (int goalState), )                                                                       \
    X(85, void, BotDumpGoalStack, (int goalState), )                                                                        \
    X(86, void, BotGoalName, (int number, char *name, int size), )                                                          \
    X(87, int, BotGetTopGoal, (int goalState, botGoal_t *goal), 0)                                                          \
    X(88, int, BotGetSecondGoal, (int goalState, botGoal_t *goal), 0)                                                       \
    X(89, int, BotChooseLTGItem, (int goalState, vec3_t origin, int *inventory, int travelFlags), 0)                        \
    X(90, int, BotChooseNBGItem, (int goalState, vec3_t origin, int *inventory, int travelFlags, botGoal_t *ltg, float maxTime), \
      0)                                                                                                                    \
    X(91, int, BotTouchingGoal, (vec3_t origin, botGoal_t *goal), 0)                                                        \
    X(92, int, BotItemGoalInVisButNotVisible, (int viewer, vec3_t eye, vec3_t viewAngles, botGoal_t *goal), 0)              \
    X(93, int, BotGetLevelItemGoal, (int index, const char *name, botGoal_t *goal), -1)                                     \
    X(94, int, BotGetNextCampSpotGoal, (int num, botGoal_t *goal), 0)                                                       \
    X(95, int, BotGetMapLocationGoal, (const char *name, botGoal_t *goal), 0)                                               \
    X(96, float, BotAvoidGoalTime, (int goalState, int number), 0)                                                          \
    X(97, void, BotSetAvoidGoalTime, (int goalState, int number, float avoidTime), )                                        \
    X(98, void, BotInitLevelItems, (void), )                                                                                \
    X(99, void, BotUpdateEntityItems, (void), )                                                                             \
    X(100, int, BotLoadItemWeights, (int goalState, const char *fileName), 0)                                               \
    X(101, void, BotFreeItemWeights, (int goalState), )                                                                     \
    X(102, void, BotInterbreedGoalFuzzyLogic, (int parent1, int parent2, int child), )                                      \
    X(103, void, BotSaveGoalFuzzyLogic, (int goalState, const char *fileName), )                                            \
    X(104, void, BotMutateGoalFuzzyLogic, (int goalState, float range), )                                                   \
    X(105, int, BotAllocGoalState, (int client), 0)                                                                         \
    X(106, void, BotFreeGoalState, (int handle), )

// Movement, slots 107-118.
#define BOTLIB_EXPORTS_MOVE(X)                                                                                           \
    X(107, void, BotResetMoveState, (int moveState), )                                                                   \
    X(108, void, BotMoveToGoal, (botMoveResult_t * result, int moveState, botGoal_t *goal, int travelFlags), )           \
    X(109, int, BotMoveInDirection, (int moveState, vec3_t dir, float speed, int type), 0)                               \
    X(110, void, BotResetAvoidReach, (int moveState), )                                                                  \
    X(111, void, BotResetLastAvoidReach, (int moveState), )                                                              \
    X(112, int, BotReachabilityArea, (vec3_t origin, int client), 0)                                                     \
    X(113, int, BotMovementViewTarget, (int moveState, botGoal_t *goal, int travelFlags, float lookAhead, vec3_t target), \
      0)                                                                                                                 \
    X(114, int, BotPredictVisiblePosition, (vec3_t origin, int areaNum, botGoal_t *goal, int travelFlags, vec3_t target), \
      0)                                                                                                                 \
    X(115, int, BotAllocMoveState, (void), 0)                                                                            \
    X(116, void, BotFreeMoveState, (int handle), )                                                                       \
    X(117, void, BotInitMoveState, (int handle, botInitMove_t *initMove), )                                              \
    X(118, void, BotAddAvoidSpot, (int moveState, vec3_t origin, float radius, int type), )

// Weapons, slots 119-124.
#define BOTLIB_EXPORTS_WEAPON(X)                                                              \
    X(119, int, BotChooseBestFightWeapon, (int weaponState, int *inventory), 0)               \
    X(120, void, BotGetWeaponInfo, (int weaponState, int weapon, weaponInfo_t *weaponInfo), ) \
    X(121, int, BotLoadWeaponWeights, (int weaponState, const char *fileName), 0)             \
    X(122, int, BotAllocWeaponState, (void), 0)                                               \
    X(123, void, BotFreeWeaponState, (int weaponState), )                                     \
    X(124, void, BotResetWeaponState, (int weaponState), )

// Genetic selection, slot 125.
#define BOTLIB_EXPORTS_GENETIC(X) \
    X(125, int, GeneticParentsAndChildSelection, (int numRanks, float *ranks, int *parent1, int *parent2, int *child), 0)

// Library setup, shutdown and variables, slots 126-129.
#define BOTLIB_EXPORTS_LIBRARY(X)                                                    \
    X(126, int, Export_BotLibSetup, (void), 0)                                       \
    X(127, int, Export_BotLibShutdown, (void), 0)                                    \
    X(128, int, Export_BotLibVarSet, (const char *varName, const char *value), 0)    \
    X(129, int, Export_BotLibVarGet, (const char *varName, char *value, int size), 0)

// Script sources, slots 130-134. The file-name buffer of PC_SourceFileAndLine
// must hold 1024 characters.
#define BOTLIB_EXPORTS_SCRIPT(X)                                                 \
    X(130, int, PC_AddGlobalDefine, (const char *string), 0)                     \
    X(131, int, PC_LoadSourceHandle, (const char *fileName), 0)                  \
    X(132, int, PC_FreeSourceHandle, (int handle), 0)                            \
    X(133, int, PC_ReadTokenHandle, (int handle, pcToken_t *token), 0)           \
    X(134, int, PC_SourceFileAndLine, (int handle, char *fileName, int *line), 0)

// Frame, map load, entity update and the test entry, slots 135-138.
#define BOTLIB_EXPORTS_FRAME(X)                                                                \
    X(135, int, Export_BotLibStartFrame, (float time), 0)                                      \
    X(136, int, Export_BotLibLoadMap, (const char *mapName), 0)                                \
    X(137, int, Export_BotLibUpdateEntity, (int ent, botEntityUpdate_t *state), 0)             \
    X(138, int, BotExportTest, (int parm0, char *parm1, vec3_t parm2, vec3_t parm3), 0)

// The whole table in slot order.
#define BOTLIB_EXPORTS(X)         \
    BOTLIB_EXPORTS_AAS(X)         \
    BOTLIB_EXPORTS_EA(X)          \
    BOTLIB_EXPORTS_CHARACTER(X)   \
    BOTLIB_EXPORTS_CHAT(X)        \
    BOTLIB_EXPORTS_GOAL(X)        \
    BOTLIB_EXPORTS_MOVE(X)        \
    BOTLIB_EXPORTS_WEAPON(X)      \
    BOTLIB_EXPORTS_GENETIC(X)     \
    BOTLIB_EXPORTS_LIBRARY(X)     \
    BOTLIB_EXPORTS_SCRIPT(X)      \
    BOTLIB_EXPORTS_FRAME(X)

// Written as a number instead of being counted from the list, so that the list can be checked
// against it. The last slot is 138, one less than this.
#define BOTLIB_NUM_EXPORTS 139

// Turns a list entry into a struct member and ignores slot and neutral. Entry 82 becomes
// void(*BotPopGoal) (int goalState); with the semicolon supplied here. The parameter list stands
// in its own parentheses, so its commas do not split it into more macro arguments, and void
// entries leave the last argument empty.
#define BOTLIB_EXPORT_SLOT(slot, ret, name, params, neutral) ret(*name) params;
typedef struct {
    // The order of the list becomes the order of the members; the slot numbers in it have no
    // effect at this point. That is why they need the separate check below.
    BOTLIB_EXPORTS(BOTLIB_EXPORT_SLOT)
} botlibExport_t;
#undef BOTLIB_EXPORT_SLOT

// Catches an entry added at the end, which the slot check alone would accept: a new X(139, ...)
// sits at its own number, but the table then has 140 pointers.
static_assert(sizeof(botlibExport_t) == BOTLIB_NUM_EXPORTS * sizeof(void *), "botlibExport_t has 139 slots");
// Compares where a member really lies with the number written in its entry. If the lines of
// BotPushGoal and BotPopGoal were swapped, BotPopGoal would lie at position 81 while its entry
// says 82, and the build would stop with "slot 82 is BotPopGoal". Slot and name are turned into
// text so that the message points to the entry.
#define BOTLIB_EXPORT_CHECK(slot, ret, name, params, neutral) \
    static_assert(offsetof(botlibExport_t, name) == (slot) * sizeof(void *), "slot " #slot " is " #name);
// Expands to one static_assert for each slot and produces no code. It has to come after the
// struct, because offsetof needs the complete type, and it takes no semicolon since each expansion
// ends with its own.
BOTLIB_EXPORTS(BOTLIB_EXPORT_CHECK)
#undef BOTLIB_EXPORT_CHECK

// The library's only entry: copies the import table, and for version 2
// returns the filled export table (null for any other version).
extern "C" botlibExport_t *GetBotLibAPI(int apiVersion, botlibImport_t *import);
