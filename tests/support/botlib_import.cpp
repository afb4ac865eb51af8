// botlib_import.cpp -- the stand-in import table of the bot library tests.
#include "support/botlib_import.h"

// Gives the bot library an import table for use without a server. Printing, memory and file slots
// forward to the engine, while world queries are answered as if the map were empty. Client
// commands are not run but collected in th_botCommands, which one process shares, so filling a
// table also discards what earlier tests recorded.
static std::string th_botCommands;

static void TH_BotPrint(int level, const char *fmt, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    // The message is formatted here first and then handed on through "%s", so a percent sign in
    // the finished text is not read as a format again.
    Y_vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    switch (level) {
        case BOTPRINT_MESSAGE: Com_Printf("%s", text); break;
        case BOTPRINT_WARNING: Com_Printf(S_COLOR_YELLOW "Warning: %s", text); break;
        case BOTPRINT_ERROR: Com_Printf(S_COLOR_RED "Error: %s", text); break;
        case BOTPRINT_FATAL: Com_Printf(S_COLOR_RED "Fatal: %s", text); break;
        // There is no break because Com_Error leaves through the engine's error path; if it
        // returned, control would fall into the default case.
        case BOTPRINT_EXIT: Com_Error(ERRLVL_DROP, S_COLOR_RED "Exit: %s", text);
        default: Com_Printf("unknown print type\n"); break;
    }
}

// Reports a completed move: fraction 1 and endPos equal to end, whatever the box or mask. It fills
// both trace slots, so entity traces miss too.
static void TH_BotTrace(botTrace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passEnt, int contentMask) {
    trace->allSolid = trace->startSolid = 0;
    trace->fraction = 1;
    VectorCopy(end, trace->endPos);
    memset(&trace->plane, 0, sizeof(trace->plane));
    trace->expDist = 0;
    trace->sideNum = 0;
    trace->surface.flags = trace->surface.value = 0;
    trace->contents = 0;
    trace->entityNum = ENTITYNUM_NONE;
}

static int TH_BotPointContents(vec3_t point) { return 0; }
static int TH_BotInPVS(vec3_t p1, vec3_t p2) { return 1; }
static char *TH_BotEntityData(void) {
    // A static writable array, since the slot returns a plain char pointer that must outlive the
    // call.
    static char empty[] = "";
    return empty;
}

static void TH_BotModelBounds(int modelNum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin) {
    // Each output may be null, and is then skipped.
    if (mins) VectorClear(mins);
    if (maxs) VectorClear(maxs);
    if (origin) VectorClear(origin);
}

static void TH_BotClientCommand(int client, const char *command) {
    // Command "say hi" from client 2 adds the line "2: say hi".
    th_botCommands += std::to_string(client) + ": " + command + "\n";
}

static void *TH_BotGetMemory(int size) { return Z_TagMalloc(size, MEMTAG_BOTLIB); }
static void TH_BotFreeMemory(void *block) { Z_Free(block); }

static void *TH_BotHunkAlloc(int size) {
    // Clearing the hunk back to a mark would release a block taken after it while the library
    // still held the pointer, so the call drops instead.
    if (Hunk_CheckMark()) Com_Error(ERRLVL_DROP, "SV_Bot_HunkAlloc: Alloc with marks already set");
    return Hunk_Alloc(size, HUNKPREF_HIGH);
}

static int TH_BotDebugCreate(void) { return 0; }
static void TH_BotDebugDelete(int id) {}
static void TH_BotDebugShow(int line, vec3_t start, vec3_t end, int color) {}
static int TH_BotPolygonCreate(int color, int numPoints, vec3_t *points) { return 0; }

void TH_BotImportTable(botlibImport_t *table) {
    th_botCommands.clear();
    table->Print = TH_BotPrint;
    table->Trace = TH_BotTrace;
    table->EntityTrace = TH_BotTrace;
    table->PointContents = TH_BotPointContents;
    table->inPVS = TH_BotInPVS;
    table->BSPEntityData = TH_BotEntityData;
    table->BSPModelMinsMaxsOrigin = TH_BotModelBounds;
    table->BotClientCommand = TH_BotClientCommand;
    table->GetMemory = TH_BotGetMemory;
    table->FreeMemory = TH_BotFreeMemory;
    table->AvailableMemory = Z_AvailableMemory;
    table->HunkAlloc = TH_BotHunkAlloc;
    table->FS_FOpenFile = FS_FOpenFileByMode;
    table->FS_Read = FS_Read;
    table->FS_Write = FS_Write;
    table->FS_FCloseFile = FS_FCloseFile;
    table->FS_Seek = FS_Seek;
    table->DebugLineCreate = TH_BotDebugCreate;
    table->DebugLineDelete = TH_BotDebugDelete;
    table->DebugLineShow = TH_BotDebugShow;
    table->DebugPolygonCreate = TH_BotPolygonCreate;
    table->DebugPolygonDelete = TH_BotDebugDelete;
}

// Returns the live string, not a copy: later commands and clears show through the reference.
const std::string &TH_BotCommands(void) { return th_botCommands; }
void TH_BotClearCommands(void) { th_botCommands.clear(); }
