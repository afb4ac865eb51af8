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
// system calls of the module (engine services, memory, strings and math,
// the bot library)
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
    GAMESYS_CEIL = 111,

    // bot library control (slots of the bot library's export table)
    GAMESYS_BOTLIB_SETUP = 200,
    GAMESYS_BOTLIB_SHUTDOWN = 201,
    GAMESYS_BOTLIB_LIBVAR_SET = 202,
    GAMESYS_BOTLIB_LIBVAR_GET = 203,
    GAMESYS_BOTLIB_PC_ADD_GLOBAL_DEFINE = 204,
    GAMESYS_BOTLIB_START_FRAME = 205,
    GAMESYS_BOTLIB_LOAD_MAP = 206,
    GAMESYS_BOTLIB_UPDATENTITY = 207,
    GAMESYS_BOTLIB_TEST = 208,
    GAMESYS_BOTLIB_GET_SNAPSHOT_ENTITY = 209,  // client, index: entity number or -1
    GAMESYS_BOTLIB_GET_CONSOLE_MESSAGE = 210,  // client, buffer, size: 1 or 0
    GAMESYS_BOTLIB_USER_COMMAND = 211,         // client, usercmd_t*

    // navigation (300 to 302 are not defined)
    GAMESYS_AAS_ENTITY_INFO = 303,
    GAMESYS_AAS_INITIALIZED = 304,
    GAMESYS_AAS_PRESENCE_TYPE_BOUNDING_BOX = 305,
    GAMESYS_AAS_TIME = 306,
    GAMESYS_AAS_POINT_AREA_NUM = 307,
    GAMESYS_AAS_TRACE_AREAS = 308,
    GAMESYS_AAS_POINT_CONTENTS = 309,
    GAMESYS_AAS_NEXT_BSP_ENTITY = 310,
    GAMESYS_AAS_VALUE_FOR_BSP_EPAIR_KEY = 311,
    GAMESYS_AAS_VECTOR_FOR_BSP_EPAIR_KEY = 312,
    GAMESYS_AAS_FLOAT_FOR_BSP_EPAIR_KEY = 313,
    GAMESYS_AAS_INT_FOR_BSP_EPAIR_KEY = 314,
    GAMESYS_AAS_AREA_REACHABILITY = 315,
    GAMESYS_AAS_AREA_TRAVEL_TIME_TO_GOAL_AREA = 316,
    GAMESYS_AAS_SWIMMING = 317,
    GAMESYS_AAS_PREDICT_CLIENT_MOVEMENT = 318,

    // elementary actions; the first argument is the client number
    GAMESYS_EA_SAY = 400,
    GAMESYS_EA_SAY_TEAM = 401,
    GAMESYS_EA_USE_ITEM = 402,
    GAMESYS_EA_DROP_ITEM = 403,
    GAMESYS_EA_USE_INV = 404,
    GAMESYS_EA_DROP_INV = 405,
    GAMESYS_EA_GESTURE = 406,
    GAMESYS_EA_COMMAND = 407,
    GAMESYS_EA_SELECT_WEAPON = 408,
    GAMESYS_EA_TALK = 409,
    GAMESYS_EA_ATTACK = 410,
    GAMESYS_EA_USE = 411,
    GAMESYS_EA_RESPAWN = 412,
    GAMESYS_EA_JUMP = 413,
    GAMESYS_EA_DELAYED_JUMP = 414,
    GAMESYS_EA_CROUCH = 415,
    GAMESYS_EA_MOVE_UP = 416,
    GAMESYS_EA_MOVE_DOWN = 417,
    GAMESYS_EA_MOVE_FORWARD = 418,
    GAMESYS_EA_MOVE_BACK = 419,
    GAMESYS_EA_MOVE_LEFT = 420,
    GAMESYS_EA_MOVE_RIGHT = 421,
    GAMESYS_EA_MOVE = 422,
    GAMESYS_EA_VIEW = 423,
    GAMESYS_EA_END_REGULAR = 424,
    GAMESYS_EA_GET_INPUT = 425,
    GAMESYS_EA_RESET_INPUT = 426,
    GAMESYS_EA_ALT_ATTACK = 427,  // the same action as GAMESYS_EA_ATTACK

    // bot intelligence
    GAMESYS_AI_LOAD_CHARACTER = 500,
    GAMESYS_AI_FREE_CHARACTER = 501,
    GAMESYS_AI_CHARACTERISTIC_FLOAT = 502,
    GAMESYS_AI_CHARACTERISTIC_BFLOAT = 503,
    GAMESYS_AI_CHARACTERISTIC_INTEGER = 504,
    GAMESYS_AI_CHARACTERISTIC_BINTEGER = 505,
    GAMESYS_AI_CHARACTERISTIC_STRING = 506,
    GAMESYS_AI_ALLOC_CHAT_STATE = 507,
    GAMESYS_AI_FREE_CHAT_STATE = 508,
    GAMESYS_AI_QUEUE_CONSOLE_MESSAGE = 509,
    GAMESYS_AI_REMOVE_CONSOLE_MESSAGE = 510,
    GAMESYS_AI_NEXT_CONSOLE_MESSAGE = 511,
    GAMESYS_AI_NUM_CONSOLE_MESSAGE = 512,
    GAMESYS_AI_INITIAL_CHAT = 513,
    GAMESYS_AI_REPLY_CHAT = 514,
    GAMESYS_AI_CHAT_LENGTH = 515,
    GAMESYS_AI_ENTER_CHAT = 516,
    GAMESYS_AI_STRING_CONTAINS = 517,
    GAMESYS_AI_FIND_MATCH = 518,
    GAMESYS_AI_MATCH_VARIABLE = 519,
    GAMESYS_AI_UNIFY_WHITE_SPACES = 520,
    GAMESYS_AI_REPLACE_SYNONYMS = 521,
    GAMESYS_AI_LOAD_CHAT_FILE = 522,
    GAMESYS_AI_SET_CHAT_GENDER = 523,
    GAMESYS_AI_SET_CHAT_NAME = 524,
    GAMESYS_AI_RESET_GOAL_STATE = 525,
    GAMESYS_AI_RESET_AVOID_GOALS = 526,
    GAMESYS_AI_PUSH_GOAL = 527,
    GAMESYS_AI_POP_GOAL = 528,
    GAMESYS_AI_EMPTY_GOAL_STACK = 529,
    GAMESYS_AI_DUMP_AVOID_GOALS = 530,
    GAMESYS_AI_DUMP_GOAL_STACK = 531,
    GAMESYS_AI_GOAL_NAME = 532,
    GAMESYS_AI_GET_TOP_GOAL = 533,
    GAMESYS_AI_GET_SECOND_GOAL = 534,
    GAMESYS_AI_CHOOSE_LTG_ITEM = 535,
    GAMESYS_AI_CHOOSE_NBG_ITEM = 536,
    GAMESYS_AI_TOUCHING_GOAL = 537,
    GAMESYS_AI_ITEM_GOAL_IN_VIS_BUT_NOT_VISIBLE = 538,
    GAMESYS_AI_GET_LEVEL_ITEM_GOAL = 539,
    GAMESYS_AI_AVOID_GOAL_TIME = 540,
    GAMESYS_AI_INIT_LEVEL_ITEMS = 541,
    GAMESYS_AI_UPDATE_ENTITY_ITEMS = 542,
    GAMESYS_AI_LOAD_ITEM_WEIGHTS = 543,
    GAMESYS_AI_FREE_ITEM_WEIGHTS = 544,
    GAMESYS_AI_SAVE_GOAL_FUZZY_LOGIC = 545,
    GAMESYS_AI_ALLOC_GOAL_STATE = 546,
    GAMESYS_AI_FREE_GOAL_STATE = 547,
    GAMESYS_AI_RESET_MOVE_STATE = 548,
    GAMESYS_AI_MOVE_TO_GOAL = 549,
    GAMESYS_AI_MOVE_IN_DIRECTION = 550,
    GAMESYS_AI_RESET_AVOID_REACH = 551,
    GAMESYS_AI_RESET_LAST_AVOID_REACH = 552,
    GAMESYS_AI_REACHABILITY_AREA = 553,
    GAMESYS_AI_MOVEMENT_VIEW_TARGET = 554,
    GAMESYS_AI_ALLOC_MOVE_STATE = 555,
    GAMESYS_AI_FREE_MOVE_STATE = 556,
    GAMESYS_AI_INIT_MOVE_STATE = 557,
    GAMESYS_AI_CHOOSE_BEST_FIGHT_WEAPON = 558,
    GAMESYS_AI_GET_WEAPON_INFO = 559,
    GAMESYS_AI_LOAD_WEAPON_WEIGHTS = 560,
    GAMESYS_AI_ALLOC_WEAPON_STATE = 561,
    GAMESYS_AI_FREE_WEAPON_STATE = 562,
    GAMESYS_AI_RESET_WEAPON_STATE = 563,
    GAMESYS_AI_GENETIC_PARENTS_AND_CHILD_SELECTION = 564,
    GAMESYS_AI_INTERBREED_GOAL_FUZZY_LOGIC = 565,
    GAMESYS_AI_MUTATE_GOAL_FUZZY_LOGIC = 566,
    GAMESYS_AI_GET_NEXT_CAMP_SPOT_GOAL = 567,
    GAMESYS_AI_GET_MAP_LOCATION_GOAL = 568,
    GAMESYS_AI_NUM_INITIAL_CHATS = 569,
    GAMESYS_AI_GET_CHAT_MESSAGE = 570,
    GAMESYS_AI_REMOVE_FROM_AVOID_GOALS = 571,
    GAMESYS_AI_PREDICT_VISIBLE_POSITION = 572,

    GAMESYS_LAST = 572  // every number above is undefined
} gameSystemCall_t;

// Records the server reads through bot calls whose size no argument gives
// (a bot's inventory for calls 535, 536 and 558: BOTLIB_INVENTORY_SIZE in
// bots/botlib.h).
#define GAME_BOT_MESSAGE_SIZE 256    // bytes of a chat text changed in place (call 521)
