// game_interface.h -- the interface between the engine and the server-side
// game module "yogame": the game entity as the engine reads it in the
// module's array, the server flags, the entry commands and the system-call
// numbers. Included by the engine and by game modules; changing a layout or
// a number here breaks every built module.
#pragma once

#include "common/y_shared.h"

#define GAME_MODULE_NAME "yogame"

// ===========================================================================
// entities
// ===========================================================================

// Server flags of an entity (gentityShared_t.svFlags).
#define SVF_NOCLIENT 0x1           // never sent to clients
#define SVF_AXISBOX 0x2            // packed solid box along one horizontal axis
#define SVF_CLIENTMASK 0x4         // singleClient is a bit mask of receiving clients
#define SVF_BOTCLIENT 0x8          // belongs to a bot client
#define SVF_BROADCAST 0x20         // sent to every client
#define SVF_PORTAL 0x40            // visibility also from origin2
#define SVF_SINGLECLIENT 0x100     // sent only to singleClient
#define SVF_NOSERVERINFO 0x200     // the serverinfo configstring is withheld
#define SVF_CAPSULEBOX 0x400       // clipped as a capsule
#define SVF_NOTSINGLECLIENT 0x800  // sent to all but singleClient

// The part of every game entity the engine reads and writes, after its
// entityState_t. All members are 32 bits.
typedef struct {
    qboolean linked;    // in a world sector
    int linkcount;      // raised on every successful link
    int svFlags;        // SVF_ bits
    int singleClient;   // client number or mask for the flags 0x4, 0x100, 0x800
    qboolean bmodel;    // a submodel of the map (modelindex names it)
    vec3_t mins, maxs;  // box relative to the origin
    int contents;       // contents bits the entity blocks
    vec3_t absmin, absmax;  // world-space box, written by linking
    vec3_t currentOrigin;   // used for linking and clipping
    vec3_t currentAngles;   // used for brush models
    int ownerNum;           // owner's entity number, ENTITYNUM_NONE for none
} gentityShared_t;
static_assert(sizeof(gentityShared_t) == 100, "gentityShared_t is shared with game modules");
static_assert(offsetof(gentityShared_t, mins) == 20 && offsetof(gentityShared_t, contents) == 44 &&
                  offsetof(gentityShared_t, absmin) == 48 && offsetof(gentityShared_t, currentOrigin) == 72 &&
                  offsetof(gentityShared_t, ownerNum) == 96,
              "gentityShared_t layout");

// The start of every game entity; the module's own fields follow.
typedef struct {
    entityState_t s;
    gentityShared_t r;
} gentity_t;
static_assert(sizeof(gentity_t) == 304 && offsetof(gentity_t, r) == 204, "gentity_t is shared with game modules");

// Every game client record begins with the client's playerState_t.
typedef struct {
    playerState_t ps;
} gclient_t;

// ===========================================================================
// entry commands into the module (vmMain's command number)
// ===========================================================================

typedef enum {
    GAMECMD_INIT = 0,                     // level time, random seed, restart flag
    GAMECMD_SHUTDOWN = 1,                 // restart flag
    GAMECMD_CLIENT_CONNECT = 2,           // client, first time, bot; returns a refusal text or 0
    GAMECMD_CLIENT_BEGIN = 3,             // client
    GAMECMD_CLIENT_USERINFO_CHANGED = 4,  // client
    GAMECMD_CLIENT_DISCONNECT = 5,        // client
    GAMECMD_CLIENT_COMMAND = 6,           // client
    GAMECMD_CLIENT_THINK = 7,             // client
    GAMECMD_RUN_FRAME = 8,                // level time
    GAMECMD_CONSOLE_COMMAND = 9,          // returns non-zero when handled
    GAMECMD_BOTAI_START_FRAME = 10        // time
} gameEntryCommand_t;

// ===========================================================================
// system calls of the module (engine services, memory, strings and math)
// ===========================================================================

typedef enum {
    GAMESYS_PRINT = 0,
    GAMESYS_ERROR = 1,
    GAMESYS_MILLISECONDS = 2,
    GAMESYS_CVAR_REGISTER = 3,
    GAMESYS_CVAR_UPDATE = 4,
    GAMESYS_CVAR_SET = 5,
    GAMESYS_CVAR_VARIABLE_INTEGER_VALUE = 6,
    GAMESYS_CVAR_VARIABLE_STRING_BUFFER = 7,
    GAMESYS_ARGC = 8,
    GAMESYS_ARGV = 9,
    GAMESYS_FS_FOPEN_FILE = 10,
    GAMESYS_FS_READ = 11,
    GAMESYS_FS_WRITE = 12,
    GAMESYS_FS_FCLOSE_FILE = 13,
    GAMESYS_SEND_CONSOLE_COMMAND = 14,
    GAMESYS_LOCATE_GAME_DATA = 15,
    GAMESYS_DROP_CLIENT = 16,
    GAMESYS_SEND_SERVER_COMMAND = 17,
    GAMESYS_SET_CONFIGSTRING = 18,
    GAMESYS_GET_CONFIGSTRING = 19,
    GAMESYS_GET_USERINFO = 20,
    GAMESYS_SET_USERINFO = 21,
    GAMESYS_GET_SERVERINFO = 22,
    GAMESYS_SET_BRUSH_MODEL = 23,
    GAMESYS_TRACE = 24,
    GAMESYS_POINT_CONTENTS = 25,
    GAMESYS_IN_PVS = 26,
    GAMESYS_IN_PVS_IGNORE_PORTALS = 27,
    GAMESYS_ADJUST_AREA_PORTAL_STATE = 28,
    GAMESYS_AREAS_CONNECTED = 29,
    GAMESYS_LINKENTITY = 30,
    GAMESYS_UNLINKENTITY = 31,
    GAMESYS_ENTITIES_IN_BOX = 32,
    GAMESYS_ENTITY_CONTACT = 33,
    GAMESYS_BOT_ALLOCATE_CLIENT = 34,
    GAMESYS_BOT_FREE_CLIENT = 35,
    GAMESYS_GET_USERCMD = 36,
    GAMESYS_GET_ENTITY_TOKEN = 37,
    GAMESYS_FS_GETFILELIST = 38,
    GAMESYS_DEBUG_POLYGON_CREATE = 39,
    GAMESYS_DEBUG_POLYGON_DELETE = 40,

    GAMESYS_MEMSET = 100,
    GAMESYS_MEMCPY = 101,
    GAMESYS_STRNCPY = 102,
    GAMESYS_SIN = 103,
    GAMESYS_COS = 104,
    GAMESYS_ATAN2 = 105,
    GAMESYS_SQRT = 106,
    GAMESYS_MATRIXMULTIPLY = 107,
    GAMESYS_ANGLEVECTORS = 108,
    GAMESYS_PERPENDICULARVECTOR = 109,
    GAMESYS_FLOOR = 110,
    GAMESYS_CEIL = 111
} gameSystemCall_t;
