// y_library.h -- the engine's records that cross into its libraries: the
// console variable record with its flags, the command handler type, the
// hunk preference and the command-buffer timing. The renderer libraries see
// the engine only through these and their import table; ycommon.h includes
// this header for the engine's own code.
//
// Libraries built before a change of these layouts read them wrong: change
// them only with the interface versions of the tables that carry them.
#pragma once

#include "y_shared.h"

// ===========================================================================
// hunk.cpp -- where a hunk block is taken from
// ===========================================================================

typedef enum { HUNKPREF_HIGH = 0, HUNKPREF_LOW = 1, HUNKPREF_ANY = 2 } hunkPref_t;

// ===========================================================================
// cmd.cpp -- command text timing and handlers
// ===========================================================================

typedef enum { EXEC_NOW = 0, EXEC_INSERT = 1, EXEC_ADD = 2 } execWhen_t;

typedef void (*xcommand_t)(void);

// ===========================================================================
// cvar.cpp -- console variables
// ===========================================================================

#define CVAR_ARCHIVE 0x0001
#define CVAR_USERINFO 0x0002
#define CVAR_SERVERINFO 0x0004
#define CVAR_SYSTEMINFO 0x0008
#define CVAR_INIT 0x0010
#define CVAR_LATCH 0x0020
#define CVAR_ROM 0x0040
#define CVAR_USER_CREATED 0x0080
#define CVAR_TEMP 0x0100
#define CVAR_CHEAT 0x0200
#define CVAR_NORESTART 0x0400
#define CVAR_SERVER_CREATED 0x0800
#define CVAR_VM_CREATED 0x1000
#define CVAR_PROTECTED 0x2000
#define CVAR_PRIVATE 0x4000  // a secret: not archived, masked in listings, empty to modules
#define CVAR_MODIFIED 0x40000000
#define CVAR_NONEXISTENT 0x80000000u

struct cvarRecord_t {
    char *name;
    char *string;
    char *resetString;     // the default
    char *latchedString;   // waiting for the owner's restart, or null
    int flags;
    qboolean modified;     // set on every change
    int modificationCount; // 1 when created
    float value;
    int integer;
    qboolean validate;     // a range applies
    qboolean integral;     // the range requires whole numbers
    float min;
    float max;
    char *description;
    cvarRecord_t *next;
    cvarRecord_t *prev;
    cvarRecord_t *hashNext;
    cvarRecord_t *hashPrev;
    int hashIndex;
};
