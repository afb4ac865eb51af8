// cgame_interface.h -- the interface between the engine and the client-game
// module "cgame": the snapshot record the engine writes into module memory,
// the entry commands and the system-call numbers. Included by the engine and
// by client-game modules; changing a layout or a number here breaks every
// built module.
#pragma once

#include "common/y_shared.h"

#define CGAME_MODULE_NAME "cgame"

// ===========================================================================
// the snapshot record (system call CG_GETSNAPSHOT)
// ===========================================================================

#define CG_MAX_ENTITIES_IN_SNAPSHOT 256
#define SNAPFLAG_NOT_ACTIVE 2  // a snapshot that does not make the client active

typedef struct {
    int snapFlags;
    int ping;  // milliseconds
    int serverTime;
    byte areamask[32];  // one bit per area the view can see
    playerState_t ps;   // the viewed player
    int numEntities;    // 0..CG_MAX_ENTITIES_IN_SNAPSHOT
    entityState_t entities[CG_MAX_ENTITIES_IN_SNAPSHOT];  // only the first numEntities are written
    int numServerCommands;                                // never written by the engine
    int serverCommandSequence;  // the last reliable server command received with this snapshot
} cgSnapshot_t;
static_assert(sizeof(cgSnapshot_t) == 52748, "cgSnapshot_t is shared with client-game modules");
static_assert(offsetof(cgSnapshot_t, areamask) == 12 && offsetof(cgSnapshot_t, ps) == 44 && offsetof(cgSnapshot_t, numEntities) == 512 &&
                  offsetof(cgSnapshot_t, entities) == 516 && offsetof(cgSnapshot_t, serverCommandSequence) == 52744,
              "cgSnapshot_t layout");

// ===========================================================================
// entry commands into the module (vmMain's command number)
// ===========================================================================

typedef enum {
    CG_INIT = 0,                 // server message sequence, last executed server command, client number
    CG_SHUTDOWN = 1,
    CG_CONSOLE_COMMAND = 2,      // returns non-zero when the module handled the command
    CG_DRAW_ACTIVE_FRAME = 3,    // server time, stereo frame, demo playing
    CG_CROSSHAIR_PLAYER = 4,     // returns a client number, negative for none
    CG_LAST_ATTACKER = 5         // the same
} cgameEntryCommand_t;

// ===========================================================================
// system calls of the module
// ===========================================================================

typedef enum {
    CG_PRINT = 0,
    CG_ERROR = 1,
    CG_MILLISECONDS = 2,
    CG_CVAR_REGISTER = 3,
    CG_CVAR_UPDATE = 4,
    CG_CVAR_SET = 5,
    CG_CVAR_VARIABLESTRINGBUFFER = 6,
    CG_ARGC = 7,
    CG_ARGV = 8,
    CG_ARGS = 9,
    CG_FS_FOPENFILE = 10,
    CG_FS_READ = 11,
    CG_FS_WRITE = 12,
    CG_FS_FCLOSEFILE = 13,
    CG_SENDCONSOLECOMMAND = 14,
    CG_ADDCOMMAND = 15,
    CG_SENDCLIENTCOMMAND = 16,
    CG_UPDATESCREEN = 17,
    CG_CM_LOADMAP = 18,
    CG_CM_NUMINLINEMODELS = 19,
    CG_CM_INLINEMODEL = 20,
    // 21 is not served
    CG_CM_TEMPBOXMODEL = 22,
    CG_CM_POINTCONTENTS = 23,
    CG_CM_TRANSFORMEDPOINTCONTENTS = 24,
    CG_CM_BOXTRACE = 25,
    CG_CM_TRANSFORMEDBOXTRACE = 26,
    CG_R_MARKFRAGMENTS = 27,
    CG_S_STARTSOUND = 28,
    CG_S_STARTLOCALSOUND = 29,
    CG_S_CLEARLOOPINGSOUNDS = 30,
    CG_S_ADDLOOPINGSOUND = 31,
    CG_S_UPDATEENTITYPOSITION = 32,
    CG_S_RESPATIALIZE = 33,
    CG_S_REGISTERSOUND = 34,
    CG_S_STARTBACKGROUNDTRACK = 35,
    CG_R_LOADWORLDMAP = 36,
    CG_R_REGISTERMODEL = 37,
    CG_R_REGISTERSKIN = 38,
    CG_R_REGISTERSHADER = 39,
    CG_R_CLEARSCENE = 40,
    CG_R_ADDREFENTITYTOSCENE = 41,
    CG_R_ADDPOLYTOSCENE = 42,
    CG_R_ADDLIGHTTOSCENE = 43,
    CG_R_RENDERSCENE = 44,
    CG_R_SETCOLOR = 45,
    CG_R_DRAWSTRETCHPIC = 46,
    CG_R_MODELBOUNDS = 47,
    CG_R_LERPTAG = 48,
    CG_GETGLCONFIG = 49,
    CG_GETGAMESTATE = 50,
    CG_GETCURRENTSNAPSHOTNUMBER = 51,
    CG_GETSNAPSHOT = 52,
    CG_GETSERVERCOMMAND = 53,
    CG_GETCURRENTCMDNUMBER = 54,
    CG_GETUSERCMD = 55,
    CG_SETUSERCMDVALUE = 56,
    CG_R_REGISTERSHADERNOMIP = 57,
    CG_MEMORY_REMAINING = 58,
    CG_R_REGISTERSHADER3D = 59,
    CG_ACCEPTED_NOP = 60,  // accepted, does nothing
    // 61 to 99 are not served

    CG_MEMSET = 100,
    CG_MEMCPY = 101,
    CG_STRNCPY = 102,
    CG_SIN = 103,
    CG_COS = 104,
    CG_ATAN2 = 105,
    CG_SQRT = 106,
    CG_FLOOR = 107,
    CG_CEIL = 108,
    CG_LAST = CG_CEIL
} cgameSystemCall_t;
