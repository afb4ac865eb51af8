// bl_local.h -- the bot library's services, the lowest of its four layers
// (services <- scripts <- navigation <- intelligence): the prototypes of the
// export slots (derived from the one list in botlib.h), the library-wide
// globals, memory, library variables, the log, CRC, the elementary actions
// and genetic selection.
#pragma once

#include <cstdlib>

#include "bots/botlib.h"

// Prototypes of every export slot's operation, from the one list.
#define BOTLIB_DECLARE(slot, ret, name, params, neutral) ret name params;
BOTLIB_EXPORTS(BOTLIB_DECLARE)
#undef BOTLIB_DECLARE

// The library's random draw: (rand() & 0x7fff) / 32767, from 0 to 1 inclusive.
inline float BotRandom(void) { return (float)(rand() & 0x7fff) / 32767.0f; }

// ===========================================================================
// bl_main.cpp -- entry, export table, top-level operations
// ===========================================================================

extern botlibImport_t botimport;  // the library's copy of the engine's table
extern int botDeveloper;          // "bot_developer" at setup: extra diagnostics
extern int botlibsetup;           // set and cleared with botlibglobals.setup

typedef struct {
    int setup;        // 1 after a successful setup
    int maxEntities;  // "maxentities" at setup
    int maxClients;   // "maxclients" at setup
    float time;       // library time, seconds (the log's time stamps)
} botlibGlobals_t;
extern botlibGlobals_t botlibglobals;

// 1 when set up; else "%s: bot library used before being setup" and 0.
int BotLibSetup(const char *caller);
// 1 for 0 <= num < maxEntities (maxClients); else a message naming the caller and 0.
int ValidEntityNumber(int num, const char *caller);
int ValidClientNumber(int num, const char *caller);
// "maxclients" as a client count: 0 .. BOTLIB_MAX_CLIENTS.
int BotLibMaxClients(void);
// "maxentities" as an entity count: 0 .. MAX_GENTITIES, the game's entities.
int BotLibMaxEntities(void);
// The library's millisecond clock; only differences are meaningful.
int Sys_MilliSeconds(void);

// Per-bot states (characters, chat, goal, move, weapon) take handles 1..64;
// index 0 of their tables stays empty.
#define BOTLIB_MAX_HANDLES 64
// The state behind a handle in its table of BOTLIB_MAX_HANDLES + 1 entries;
// null after "<kind> handle %d out of range" or "invalid <kind> %d" at the
// fatal level.
void *BotStateFromHandleTable(void *const *table, int handle, const char *kind);
template <class T>
inline T *BotStateFromHandle(T *const *table, int handle, const char *kind) {
    return (T *)BotStateFromHandleTable((void *const *)table, handle, kind);
}

// ===========================================================================
// bl_memory.cpp -- zone and hunk blocks behind a marker
// ===========================================================================

// Blocks are 16-aligned (they hold pointers and doubles) with a 4-byte marker
// just before the address handed out, telling zone blocks from hunk blocks.
#define BOTMEM_ZONE_ID 0x12345678u
#define BOTMEM_HUNK_ID 0x87654321u

void *GetMemory(uint32_t size);
void *GetClearedMemory(uint32_t size);
void *GetHunkMemory(uint32_t size);
void *GetClearedHunkMemory(uint32_t size);
void FreeMemory(void *ptr);  // zone blocks only; hunk blocks are left alone
int AvailableMemory(void);
void PrintUsedMemorySize(void);
void PrintMemoryLabels(void);

// ===========================================================================
// bl_libvar.cpp -- library variables
// ===========================================================================

typedef struct libVar_s {
    char *name;      // compared without regard to case
    char *string;    // value text, or null right after LibVarAlloc
    int modified;    // set on creation and every set
    float value;     // LibVarStringValue of string
    struct libVar_s *next;
} libVar_t;

libVar_t *LibVarAlloc(const char *name);
void LibVarDeAlloc(libVar_t *v);
void LibVarDeAllocAll(void);
libVar_t *LibVarGet(const char *name);
const char *LibVarGetString(const char *name);
float LibVarGetValue(const char *name);
libVar_t *LibVar(const char *name, const char *value);
const char *LibVarString(const char *name, const char *value);
float LibVarValue(const char *name, const char *value);
void LibVarSet(const char *name, const char *value);
int LibVarChanged(const char *name);
void LibVarSetNotModified(const char *name);
float LibVarStringValue(const char *string);

// ===========================================================================
// bl_log.cpp -- the optional library log ("botlib.log")
// ===========================================================================

void Log_Open(const char *filename);
void Log_Close(void);
void Log_Shutdown(void);
void Log_Write(const char *fmt, ...) Y_PRINTF(1, 2);
void Log_WriteTimeStamped(const char *fmt, ...) Y_PRINTF(1, 2);
FILE *Log_FilePointer(void);
void Log_Flush(void);

// ===========================================================================
// bl_crc.cpp -- CRC-16/CCITT (initial 0xFFFF, no reflection, no final xor)
// ===========================================================================

void CRC_Init(unsigned short *crcvalue);
void CRC_ProcessByte(unsigned short *crcvalue, byte data);
unsigned short CRC_Value(unsigned short crcvalue);
unsigned short CRC_ProcessString(const unsigned char *data, int length);
void CRC_ContinueProcessString(unsigned short *crc, const char *data, int length);

// ===========================================================================
// bl_actions.cpp -- elementary actions
// ===========================================================================

#define ACTION_ATTACK 0x0000001
#define ACTION_USE 0x0000002
#define ACTION_ALTATTACK 0x0000004
#define ACTION_JUMP 0x0000010
#define ACTION_MOVEUP 0x0000020
#define ACTION_CROUCH 0x0000080
#define ACTION_MOVEDOWN 0x0000100
#define ACTION_MOVEFORWARD 0x0000200
#define ACTION_MOVEBACK 0x0000800
#define ACTION_MOVELEFT 0x0001000
#define ACTION_MOVERIGHT 0x0002000
#define ACTION_DELAYEDJUMP 0x0008000
#define ACTION_TALK 0x0010000
#define ACTION_GESTURE 0x0020000
#define ACTION_WALK 0x0080000
#define ACTION_JUMPEDLASTFRAME 0x10000000

int EA_Setup(void);
void EA_Shutdown(void);
void EA_Tell(int client, int target, const char *text);
void EA_Walk(int client);
// Copies chat text for one client command: bytes below 32 and ';' are
// dropped, so the text can never end the command or start another one.
void EA_CleanChatText(const char *in, char *out, int outSize);

// ===========================================================================
// bl_genetic.cpp -- genetic selection
// ===========================================================================

int GeneticSelection(int numRanks, const float *ranks);
