// common.cpp -- the engine core's spine: start-up, the frame loop and
// shut-down; the error path; printing and the log file; zone and hunk memory;
// system events; the command line and configuration files.
//
// Sections: globals, error path, printing, zone, hunk, events, command line
// and configuration, start-up and frame, quit and signals.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "client/client_public.h"
#include "collision/collision_public.h"
#include "common/ycommon.h"
#include "network/network_public.h"
#include "server/server_public.h"
#include "vm/vm_public.h"

// ===========================================================================
// globals
// ===========================================================================

int com_frameTime;
// Com_Frame raises this as its last step, so a frame that is cut short by a jump to abortframe is
// not counted.
int com_frameNumber;
// Set near the end of Com_Init. Until then Com_WriteConfiguration and Com_GameRestart return at
// once, so a half-finished start cannot overwrite the saved configuration.
int com_fullyInitialized;
int com_gameRestarting;
int com_gameClientRestarting;
// Where Com_Error lands after an error that is not fatal. Com_Init sets it first, and each
// Com_Frame sets it anew, so it is only good while the function that set it last is still running.
jmp_buf abortframe;

// Raised for as long as Com_Error is at work and lowered just before either of its jumps.
// Com_Quit_f reads it too, and skips the orderly shut-down while it is up.
int com_errorEntered;
char com_errorText[4096];
// While this is set, Com_Error jumps here and shuts nothing down. The jump carries level + 1,
// because longjmp turns a value of 0 into 1 and a level of 0 could then not be told from a level
// of 1.
jmp_buf *com_errorTrap;
// Gets each formatted message ahead of the console and the terminal, but not the text that a
// redirect captures.
void (*com_printHook)(const char *text);

cvarRecord_t *com_developer;
cvarRecord_t *com_dedicated;
cvarRecord_t *com_speeds;
cvarRecord_t *com_timescale;
cvarRecord_t *com_fixedtime;
cvarRecord_t *com_timedemo;
cvarRecord_t *com_sv_running;
cvarRecord_t *com_cl_running;
cvarRecord_t *com_maxfps;
cvarRecord_t *com_busyWait;
cvarRecord_t *com_cameraMode;
cvarRecord_t *com_buildScript;
cvarRecord_t *com_errorMessage;
cvarRecord_t *com_ansiColor;
cvarRecord_t *com_standalone;
cvarRecord_t *com_basegame;
cvarRecord_t *com_homepath;
cvarRecord_t *com_journal;
cvarRecord_t *com_protocol;
cvarRecord_t *com_legacyprotocol;

static cvarRecord_t *com_logfile;
static cvarRecord_t *com_showtrace;
static cvarRecord_t *com_altivec;
static cvarRecord_t *com_maxfpsUnfocused;
static cvarRecord_t *com_maxfpsMinimized;
static cvarRecord_t *com_minimized;
static cvarRecord_t *com_unfocused;
static cvarRecord_t *com_pipefile;
static cvarRecord_t *com_zoneMegs;
static cvarRecord_t *com_hunkMegs;

// State that lasts from frame to frame. Being static it starts zeroed, which the code reads as no
// redirect, no open log or pipe, and no command lines.
static struct {
    // error storm detector
    int errorCount;
    int lastErrorTime;
    // printing
    char *rd_buffer;  // capture buffer or null
    int rd_buffersize;
    void (*rd_flush)(const char *buffer);
    fileHandle_t logfile;  // 0 while closed
    qboolean openingLog;   // the log's own opening line is being printed
    // frame-rate limiter
    int lastTime;
    // Milliseconds the recent frames ran over (positive) or under (negative) their minimum length;
    // Com_FrameMinMsec carries it from one frame to the next.
    int bias;
    // command pipe
    fileHandle_t pipefile;
    char pipeBuffer[1024];
    // Bytes of a not yet ended line, kept at the start of pipeBuffer until a later read brings its
    // line end.
    int pipeFill;
    // command line
    char *consoleLines[MAX_CONSOLE_LINES];
    int numConsoleLines;
} com;

int time_frontend, time_backend;  // filled by the renderer's end of frame
int (*Y_VMftol)(void);

// ===========================================================================
// error path
// ===========================================================================

void Com_Error(int level, const char *fmt, ...) {
    // The clean-up below can raise errors of its own. A second entry therefore ends the program
    // with the text of the first error, and does not run the same clean-up again.
    if (com_errorEntered) Sys_Error("recursive error after: %s", com_errorText);
    com_errorEntered = 1;

    // Published before the level is checked or raised, so the cvar shows the level the caller
    // passed, not the one acted upon.
    Cvar_Set("com_errorCode", va("%i", level));

    if (level < ERRLVL_FATAL || level > ERRLVL_DISCONNECT) level = ERRLVL_FATAL;
    // looked up by name until its handle is taken, as it may come from the command line
    const cvarRecord_t *buildScript = com_buildScript ? com_buildScript : Cvar_FindVar("com_buildScript");
    if (buildScript && buildScript->integer) level = ERRLVL_FATAL;

    // storm test: the fifth error of a quick burst is fatal
    int now = Sys_Milliseconds();
    // The first error sets the count to 0, the next three bring it to 3, and the fifth makes it 4,
    // which is above 3. The gap is measured from the previous error, not from the first: five
    // errors 90 ms apart are one burst although they span 360 ms.
    if (now - com.lastErrorTime < 100) {
        if (++com.errorCount > 3) level = ERRLVL_FATAL;
    } else {
        com.errorCount = 0;
    }
    com.lastErrorTime = now;

    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(com_errorText, sizeof(com_errorText), fmt, ap);
    va_end(ap);

    // A plain disconnect leaves the last error message as it was.
    if (level != ERRLVL_DISCONNECT) Cvar_Set("com_errorMessage", com_errorText);

    // The owner of the trap carries on after the jump, so the flag has to drop first, or its next
    // error would count as a recursive one. The restart flags, the server and the client stay
    // untouched on this path.
    if (com_errorTrap) {
        com_errorEntered = 0;
        longjmp(*com_errorTrap, level + 1);
    }

    // Read by name because an error can come before Com_InitCommonCvars has taken the handle, and
    // read before the shut-down calls below. The client is started again only if a game restart
    // had noted it as running and it is down at this moment.
    const char *clRunning = Cvar_VariableString("cl_running");
    qboolean restartClient = com_gameClientRestarting && !atoi(clRunning);
    // The jump at the end leaves Com_GameRestart half way, so it cannot clear its own flags. If
    // com_gameRestarting stayed set, every later restart would be refused.
    com_gameRestarting = qfalse;
    com_gameClientRestarting = qfalse;

    if (level == ERRLVL_SERVERDISCONNECT || level == ERRLVL_DISCONNECT) {
        VM_Forced_Unload_Start();
        SV_Shutdown("Server disconnected");
        if (restartClient) CL_Init();
    } else if (level == ERRLVL_DROP) {
        Com_Printf("********************\nERROR: %s\n********************\n", com_errorText);
        VM_Forced_Unload_Start();
        SV_Shutdown(va("Server crashed: %s", com_errorText));
        if (restartClient) CL_Init();
    } else {
        // This branch does not come back: Com_Shutdown closes the log, journal and pipe, then
        // Sys_Error ends the process. com_errorEntered stays up throughout, so a further error on
        // the way out goes directly to Sys_Error.
        VM_Forced_Unload_Start();
        CL_Shutdown(va("Client fatal crashed: %s", com_errorText), qtrue, qtrue);
        SV_Shutdown(va("Server fatal crashed: %s", com_errorText));
        VM_Forced_Unload_Done();
        Com_Shutdown();
        Sys_Error("%s", com_errorText);
    }

    // Both branches that are not fatal meet here, with the server already down. The client is
    // disconnected and flushed before the forced unload that they opened is closed.
    CL_Disconnect(qtrue);
    CL_FlushMemory();
    VM_Forced_Unload_Done();
    FS_PureServerSetLoadedPaks("", "");
    // Lowered only after the whole clean-up, so that an error inside it still counts as recursive.
    com_errorEntered = 0;
    longjmp(abortframe, 1);
}

// Forgets every cvar handle and open file of the core, for a restart of the
// core inside one process (tests): the records they point into are gone.
void Com_ClearCoreHandles(void) {
    cvarRecord_t **handles[] = {&com_developer, &com_dedicated, &com_speeds, &com_timescale, &com_fixedtime, &com_timedemo,
                                &com_sv_running, &com_cl_running, &com_maxfps, &com_busyWait, &com_cameraMode, &com_buildScript,
                                &com_errorMessage, &com_ansiColor, &com_standalone, &com_basegame, &com_homepath, &com_journal,
                                &com_protocol, &com_legacyprotocol, &com_logfile, &com_showtrace, &com_altivec,
                                &com_maxfpsUnfocused, &com_maxfpsMinimized, &com_minimized, &com_unfocused, &com_pipefile,
                                &com_zoneMegs, &com_hunkMegs};
    // With the handles null, Com_Error, Com_Printf and Com_DPrintf look their cvars up by name
    // until the handles are taken again.
    for (cvarRecord_t **h : handles) *h = nullptr;
    com.logfile = 0;
    com.pipefile = 0;
    com_journalFile = 0;
    com_journalDataFile = 0;
}

// The last error is dated 1000 ms back, well outside the 100 ms window of the storm test, so the
// next error begins a new count at 0.
void Com_ClearErrorState(void) {
    com_errorEntered = 0;
    com.errorCount = 0;
    com.lastErrorTime = Sys_Milliseconds() - 1000;
}

void Sys_Error(const char *error, ...) {
    char string[1024];
    va_list ap;
    va_start(ap, error);
    Y_vsnprintf(string, sizeof(string), error, ap);
    va_end(ap);
    Sys_ErrorDialog(string);
    Sys_Exit(3);
}

// There is no clipboard service for the engine on this platform: a "yes"
// puts the recent console output on standard error, where it can be copied.
void Sys_ErrorDialog(const char *error) {
    if (Sys_Dialog(DT_YES_NO, va("%s. Copy console log to clipboard?", error), "Error") != DR_YES) return;
    char buffer[1024];
    unsigned int n;
    while ((n = CON_LogRead(buffer, sizeof(buffer))) > 0) {
        if (write(STDERR_FILENO, buffer, n) < 0) break;
    }
}

static void Com_Error_f(void) {
    // Com_Error does not return, so with an argument the fatal error below is not reached.
    if (Cmd_Argc() > 1) Com_Error(ERRLVL_DROP, "Testing drop error");
    Com_Error(ERRLVL_FATAL, "Testing fatal error");
}

static void Com_Crash_f(void) { raise(SIGSEGV); }

static void Com_Freeze_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("freeze <seconds>\n");
        return;
    }
    float s = (float)atof(Cmd_Argv(1));
    int start = Com_Milliseconds();
    // A busy wait. Com_Milliseconds reads the waiting system events on each turn and puts them in
    // the pushed queue, so input given during the freeze is handled after it, as far as that
    // queue's 1024 places reach.
    while ((Com_Milliseconds() - start) * 0.001f <= s) {
    }
}

// ===========================================================================
// printing
// ===========================================================================

void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(const char *)) {
    // All three are needed, as Com_Printf and Com_EndRedirect use the buffer and the flush
    // function together. The buffer stays the caller's and has to outlive the redirect.
    if (!buffer || !buffersize || !flush) return;
    com.rd_buffer = buffer;
    com.rd_buffersize = buffersize;
    com.rd_flush = flush;
    *com.rd_buffer = 0;
}

void Com_EndRedirect(void) {
    // The flush function is called even when nothing is left in the buffer. Without a redirect it
    // is null and the call does nothing.
    if (com.rd_flush) com.rd_flush(com.rd_buffer);
    com.rd_buffer = nullptr;
    com.rd_buffersize = 0;
    com.rd_flush = nullptr;
}

static void Com_OpenLogFile(const cvarRecord_t *logfile) {
    // The messages below go through Com_Printf, which opens the log when it is closed. When the
    // open has failed the handle is still 0, and without this flag the failure message would call
    // this function again without end.
    com.openingLog = qtrue;
    time_t aclock;
    time(&aclock);
    struct tm newtime;
    localtime_r(&aclock, &newtime);
    com.logfile = FS_FOpenFileWrite("yconsole.log");
    if (com.logfile) {
        char text[64];
        asctime_r(&newtime, text);
        Com_Printf("logfile opened on %s\n", text);
        if (logfile->integer > 1) FS_ForceFlush(com.logfile);
    } else {
        Com_Printf("Opening yconsole.log failed!\n");
        // Switched off so that the following prints do not each try to open the file again.
        Cvar_SetValue("logfile", 0);
    }
    com.openingLog = qfalse;
}

void Com_Printf(const char *fmt, ...) {
    char msg[4096];
    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);

    if (com.rd_buffer) {
        // One byte is kept for the terminating NUL. With a buffer of 100, 59 characters held and
        // 40 new ones make 99 and still fit, while 60 and 40 make 100, so the held text is flushed
        // first and the message starts an empty buffer.
        if ((int)(strlen(msg) + strlen(com.rd_buffer)) > com.rd_buffersize - 1) {
            com.rd_flush(com.rd_buffer);
            *com.rd_buffer = 0;
        }
        Y_strcat(com.rd_buffer, com.rd_buffersize, msg);
        // Captured text goes to the flush function alone: the hook, the console, the terminal and
        // the log do not see it.
        return;
    }

    if (com_printHook) com_printHook(msg);
    CL_ConsolePrint(msg);
    Sys_Print(msg);

    // a "+set logfile" line makes the variable before its handle is taken
    const cvarRecord_t *logfile = com_logfile ? com_logfile : Cvar_FindVar("logfile");
    if (logfile && logfile->integer) {
        // The log is opened by the first message printed after the file system is up; what was
        // printed earlier is not in it.
        if (!com.logfile && FS_Initialized() && !com.openingLog) Com_OpenLogFile(logfile);
        if (com.logfile && FS_Initialized()) FS_Write(msg, (int)strlen(msg), com.logfile);
    }
}

void Com_DPrintf(const char *fmt, ...) {
    const cvarRecord_t *developer = com_developer ? com_developer : Cvar_FindVar("developer");
    if (!developer || !developer->integer) return;
    char msg[4096];
    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    // The text is already formatted. Passing it through "%s" keeps a percent sign in it from being
    // taken as a new format.
    Com_Printf("%s", msg);
}

void Sys_Print(const char *msg) {
    CON_LogWrite(msg);
    CON_Print(msg);
}

// ===========================================================================
// zone memory
// ===========================================================================

#define ZONEID 0x1d4a11
// A remainder of this many bytes or fewer is left with the allocated block and not split off as a
// free block of its own.
#define MINFRAGMENT 64
#define SMALLZONE_SIZE (512 * 1024)

// With YENGINE_SYSTEM_ALLOC (the fuzz build) every zone and hunk block is its
// own system allocation of exactly the size asked for, so that the sanitizer
// sees a write past a block or a use after its release. The sizes, limits and
// reports stay those of the shared areas; only the placement differs. A zone
// then holds its blocks in the list in allocation order behind one permanent
// free block, and blocks neither touch nor merge.
#ifdef YENGINE_SYSTEM_ALLOC
static constexpr bool z_systemBlocks = true;
#else
static constexpr bool z_systemBlocks = false;
#endif

// Header in front of the data of every zone block. In the shared area the list runs in address
// order and neighbours in the list touch in memory, so Z_Free can merge by looking only at prev
// and next.
struct zoneBlock_t {
    int32_t size;  // whole block: header, data and trailer
    int32_t tag;   // memTag_t, 0 when free
    zoneBlock_t *next, *prev;
    int32_t id;    // ZONEID
    // Unused in the shared area; with system blocks it holds the size the caller asked for, which
    // Com_TouchMemory needs.
    int32_t pad;
};
static_assert(sizeof(zoneBlock_t) == 32, "zone header keeps data 8-aligned");

// In the shared area this record sits at the start of the memory it manages, so the blocks share
// size minus the size of this record.
struct zoneHeap_t {
    int32_t size;  // whole area
    int32_t used;  // bytes of allocated blocks
    zoneBlock_t blocklist;  // sentinel: size 0, tag 1, never merged
    // Where the next search starts: just behind the last allocation, or at the block freed last.
    zoneBlock_t *rover;
};

// The tag alone picks the zone: MEMTAG_SMALL means the small one, any other tag the main one.
// Z_Free reads the tag to give the bytes back to the same zone.
static zoneHeap_t *mainzone;
static zoneHeap_t *smallzone;
static int s_zoneTotal;
static int s_smallZoneTotal;

// The empty string and single digits are static blocks CopyString hands out.
struct staticString_t {
    // Z_Free steps back one header from the text, finds MEMTAG_STATIC and returns. That lets
    // callers free every result of CopyString alike, and it needs mem to follow the header
    // directly.
    zoneBlock_t b;
    char mem[2];
};
#define STATIC_BLOCK(s) {{(int32_t)sizeof(staticString_t), MEMTAG_STATIC, nullptr, nullptr, ZONEID, 0}, s}
static staticString_t emptystring = STATIC_BLOCK("");
static staticString_t numberstring[10] = {
    STATIC_BLOCK("0"), STATIC_BLOCK("1"), STATIC_BLOCK("2"), STATIC_BLOCK("3"), STATIC_BLOCK("4"),
    STATIC_BLOCK("5"), STATIC_BLOCK("6"), STATIC_BLOCK("7"), STATIC_BLOCK("8"), STATIC_BLOCK("9"),
};

// The heap record and its first block; in the shared area the block spans the
// rest of it, with system blocks it is the permanent free block.
static zoneHeap_t *Z_AllocZone(int size) {
    return (zoneHeap_t *)calloc(z_systemBlocks ? sizeof(zoneHeap_t) + sizeof(zoneBlock_t) : (size_t)size, 1);
}

static void Z_ClearZone(zoneHeap_t *zone, int size) {
    zone->size = size;
    zone->used = 0;
    zoneBlock_t *block = (zoneBlock_t *)((byte *)zone + sizeof(zoneHeap_t));
    // The sentinel and the one block point at each other both ways, which makes a ring. For the
    // small zone's 524288 bytes the record takes 48, so the first free block has 524240.
    zone->blocklist.next = zone->blocklist.prev = block;
    zone->blocklist.tag = 1;
    zone->blocklist.id = 0;
    zone->blocklist.size = 0;
    zone->rover = block;
    block->prev = block->next = &zone->blocklist;
    block->tag = 0;
    block->id = ZONEID;
    block->size = size - (int)sizeof(zoneHeap_t);
}

void Com_InitSmallZoneMemory(void) {
    // A fixed size, because this zone is set up before the cvars exist, while the main zone takes
    // its size from a cvar.
    s_smallZoneTotal = SMALLZONE_SIZE;
    smallzone = Z_AllocZone(s_smallZoneTotal);
    if (!smallzone) Com_Error(ERRLVL_FATAL, "Small zone data failed to allocate %1.1f megs", (float)s_smallZoneTotal / (1024 * 1024));
    Z_ClearZone(smallzone, s_smallZoneTotal);
}

// Zone and hunk sizes, offsets and the sums the allocators check are ints:
// a larger setting is taken as this many megs, with a note.
#define MAX_MEMORY_MEGS 1023

static int Com_CapMemoryMegs(const char *name, int megs) {
    // 1023 megs are 1072693248 bytes, and twice that, 2145386496, still fits an int. Twice 1024
    // megs would not, and the allocators add such sums.
    if (megs <= MAX_MEMORY_MEGS) return megs;
    Com_Printf("%s %i is more than the most of %i, allocating %i megs.\n", name, megs, MAX_MEMORY_MEGS, MAX_MEMORY_MEGS);
    return MAX_MEMORY_MEGS;
}

void Com_InitZoneMemory(void) {
    com_zoneMegs = Cvar_Get("com_zoneMegs", "32", CVAR_LATCH | CVAR_ARCHIVE);
    // Settings below 32 are raised to 32 without a message, those above the cap are lowered with
    // one.
    int megs = com_zoneMegs->integer < 32 ? 32 : Com_CapMemoryMegs("com_zoneMegs", com_zoneMegs->integer);
    s_zoneTotal = megs * 1024 * 1024;
    mainzone = Z_AllocZone(s_zoneTotal);
    if (!mainzone) Com_Error(ERRLVL_FATAL, "Zone data failed to allocate %i megs", s_zoneTotal / (1024 * 1024));
    Z_ClearZone(mainzone, s_zoneTotal);
}

void *Z_TagMalloc(int size, int tag) {
    if (tag == MEMTAG_FREE) Com_Error(ERRLVL_FATAL, "Z_TagMalloc: tried to use a 0 tag");
    zoneHeap_t *zone = tag == MEMTAG_SMALL ? smallzone : mainzone;
    // The upper limit leaves room to add the header, the trailer and the rounding below without
    // overflowing an int. A size of 0 is allowed and gives a valid pointer.
    if (size < 0 || size > 0x7fffff00 - (int)sizeof(zoneBlock_t)) {
        Com_Error(ERRLVL_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", size, zone == smallzone ? "small" : "main");
    }

    [[maybe_unused]] int asked = size;
    // A request for 10 bytes becomes 10 + 32 + 4 = 46, rounded up to 48. The data starts at byte
    // 32, and the trailer fills the last 4 bytes from byte 44, so two bytes of slack lie between
    // them.
    size += (int)sizeof(zoneBlock_t) + 4;  // header and trailer
    size = (size + 7) & ~7;

#ifdef YENGINE_SYSTEM_ALLOC
    // accounted as in the shared area, placed in a block of its own before the
    // permanent free block
    zoneBlock_t *block = nullptr;
    // The zone's limit is tested before malloc is tried. Either failure leaves block null, so both
    // end in the same error.
    if (zone->used + size <= zone->size - (int)sizeof(zoneHeap_t)) block = (zoneBlock_t *)malloc(sizeof(zoneBlock_t) + asked);
    if (!block) {
        Com_Error(ERRLVL_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", size, zone == smallzone ? "small" : "main");
    }
    // The permanent free block is last in the ring, and new blocks go in just before it; that
    // keeps the list in allocation order.
    zoneBlock_t *freeBlock = zone->blocklist.prev;
    block->size = size;
    block->tag = tag;
    block->id = ZONEID;
    block->pad = asked;
    block->next = freeBlock;
    block->prev = freeBlock->prev;
    block->prev->next = block;
    freeBlock->prev = block;
    zone->used += size;
    return block + 1;
#else
    zoneBlock_t *base, *rover;
    // base is the candidate and rover looks ahead. A free base that is too small is given up when
    // rover meets the used block behind it, and the block after that becomes the candidate. The
    // sentinel counts as used, so the search passes over the end of the list. When rover arrives
    // at the block before its starting point the lap is over and the request fails.
    base = rover = zone->rover;
    zoneBlock_t *start = base->prev;
    do {
        if (rover == start) {
            Com_Error(ERRLVL_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", size, zone == smallzone ? "small" : "main");
        }
        if (rover->tag) base = rover = rover->next;
        else rover = rover->next;
    } while (base->tag || base->size < size);

    int extra = base->size - size;
    // Taking 128 bytes from a free block of 200 leaves 72, which becomes a new free block. Taking
    // 136 leaves 64, which is not more than MINFRAGMENT, so the block keeps all 200.
    if (extra > MINFRAGMENT) {
        zoneBlock_t *newblock = (zoneBlock_t *)((byte *)base + size);
        newblock->size = extra;
        newblock->tag = 0;
        newblock->prev = base;
        newblock->id = ZONEID;
        newblock->next = base->next;
        // When base was the last block this is the sentinel, whose prev then points at the new
        // last block.
        newblock->next->prev = newblock;
        base->next = newblock;
        base->size = size;
    }

    base->tag = tag;
    zone->rover = base->next;
    // The block's real size is counted, not the size asked for, since it may have kept a small
    // remainder. Z_Free subtracts the same field.
    zone->used += base->size;
    base->id = ZONEID;
    *(int32_t *)((byte *)base + base->size - 4) = ZONEID;
    return (void *)((byte *)base + sizeof(zoneBlock_t));
#endif
}

void *Z_Malloc(int size) {
    // Failure does not come back as null, as Z_TagMalloc ends in Com_Error. Only this entry clears
    // the memory; blocks from Z_TagMalloc and S_Malloc hold whatever was there before.
    void *buf = Z_TagMalloc(size, MEMTAG_GENERAL);
    memset(buf, 0, size);
    return buf;
}

void *S_Malloc(int size) { return Z_TagMalloc(size, MEMTAG_SMALL); }

void Z_Free(void *ptr) {
    if (!ptr) Com_Error(ERRLVL_DROP, "Z_Free: NULL pointer");
    zoneBlock_t *block = (zoneBlock_t *)((byte *)ptr - sizeof(zoneBlock_t));
    if (block->id != ZONEID) Com_Error(ERRLVL_FATAL, "Z_Free: freed a pointer without ZONEID");
    if (block->tag == MEMTAG_FREE) Com_Error(ERRLVL_FATAL, "Z_Free: freed a freed pointer");
    if (block->tag == MEMTAG_STATIC) return;
    zoneHeap_t *zone = block->tag == MEMTAG_SMALL ? smallzone : mainzone;
#ifdef YENGINE_SYSTEM_ALLOC
    zone->used -= block->size;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    free(block);
#else
    // The trailer shows a write past the end only now, when the block is freed, and only if the
    // write went beyond the slack of the rounding.
    if (*(int32_t *)((byte *)block + block->size - 4) != ZONEID) Com_Error(ERRLVL_FATAL, "Z_Free: memory block wrote past end");

    zone->used -= block->size;
    // The old contents are overwritten, so that code still reading the block gets a plain pattern
    // and not data that looks valid. The fill covers the trailer but not the header, whose tag is
    // needed below.
    memset(ptr, 0xaa, block->size - sizeof(zoneBlock_t));
    block->tag = 0;

    // With free neighbours of 64 and 80 bytes around a freed block of 48, the first step makes 112
    // and the second 192. The sentinel's tag stops the merge at either end of the zone. As each
    // free merges both ways, two free blocks are not left side by side, which Z_CheckHeap tests.
    zoneBlock_t *other = block->prev;
    if (!other->tag) {
        other->size += block->size;
        other->next = block->next;
        other->next->prev = other;
        block = other;
    }
    // The old rover may point at a header that one of the two merges swallows, so it is moved to
    // the block that remains.
    zone->rover = block;

    other = block->next;
    if (!other->tag) {
        block->size += other->size;
        block->next = other->next;
        block->next->prev = block;
    }
#endif
}

// A sum over the main zone, not the largest single piece, so a smaller request can still fail when
// the free memory is split up. It is 0 before the zone is set up.
int Z_AvailableMemory(void) { return mainzone ? mainzone->size - mainzone->used : 0; }

// Empty and one-digit strings are shared, so the result must not be written to. Longer ones are
// zone blocks of their own: "10" needs 3 bytes and takes 40 from the small zone.
char *CopyString(const char *in) {
    if (!in[0]) return emptystring.mem;
    if (!in[1] && in[0] >= '0' && in[0] <= '9') return numberstring[in[0] - '0'].mem;
    int len = (int)strlen(in) + 1;
    char *out = (char *)S_Malloc(len);
    memcpy(out, in, len);
    return out;
}

static void Z_CheckHeap(void) {
    // The tests compare each block with the one behind it, so the walk ends at the last block,
    // which has only the sentinel after it.
    for (zoneBlock_t *block = mainzone->blocklist.next; block->next != &mainzone->blocklist; block = block->next) {
        if (!z_systemBlocks && (byte *)block + block->size != (byte *)block->next) Com_Error(ERRLVL_FATAL, "Z_CheckHeap: block size does not touch the next block");
        if (block->next->prev != block) Com_Error(ERRLVL_FATAL, "Z_CheckHeap: next block doesn't have proper back link");
        if (!block->tag && !block->next->tag) Com_Error(ERRLVL_FATAL, "Z_CheckHeap: two consecutive free blocks");
    }
}

// ===========================================================================
// hunk memory
// ===========================================================================

#define HUNK_MAGIC 0x89537892
#define HUNK_FREE_MAGIC 0x89537893

struct hunkHeader_t {
    int32_t magic;
    int32_t size;  // including this header
};
static_assert(sizeof(hunkHeader_t) == 8, "temporary block header");

// The hunk is used from both ends, and each end has one of these records. The fields are byte
// counts from that end inwards; temp includes the permanent bytes, so it equals permanent when no
// temporary block is held.
struct hunkUsed_t {
    int mark;
    int permanent;
    int temp;
    int tempHighwater;
};

static hunkUsed_t hunk_low, hunk_high;
// These point at opposite banks and trade places in Hunk_SwapBanks: permanent blocks grow on one
// end while temporary ones grow on the other.
static hunkUsed_t *hunk_permanent, *hunk_temp;
static byte *s_hunkData;
static byte *s_hunkAlloc;  // what calloc returned
static int s_hunkTotal;

#ifdef YENGINE_SYSTEM_ALLOC
// A hunk block in its own system allocation (see the zone's note): the bank
// and the bank's use after it was taken stand in for its place in the area.
struct hunkSysBlock_t {
    hunkSysBlock_t *next;
    hunkUsed_t *bank;  // &hunk_low or &hunk_high
    int end;           // the bank's permanent or temp use just after this block
    int temp;          // a temporary block (its hunkHeader_t follows)
    int pad[2];        // keeps the data 32-aligned
};
static_assert(sizeof(hunkSysBlock_t) == 32, "hunk data stays 32-aligned");
static hunkSysBlock_t *hunk_sysBlocks;  // newest first

static void *Hunk_SysAlloc(int size, hunkUsed_t *bank, int end, int temp) {
    void *p = nullptr;
    if (posix_memalign(&p, 32, sizeof(hunkSysBlock_t) + (size_t)size) != 0) Com_Error(ERRLVL_DROP, "Hunk_Alloc failed on %i", size);
    hunkSysBlock_t *block = (hunkSysBlock_t *)p;
    *block = hunkSysBlock_t{hunk_sysBlocks, bank, end, temp, {0, 0}};
    hunk_sysBlocks = block;
    return block + 1;
}

// Releases the temporary blocks of a bank (all banks: null) and the
// permanent blocks above each bank's permanent use.
static void Hunk_SysRelease(const hunkUsed_t *tempBank) {
    for (hunkSysBlock_t **link = &hunk_sysBlocks; *link;) {
        hunkSysBlock_t *block = *link;
        // A permanent block goes when it ends beyond its bank's present count, so callers have to
        // lower the counts before they call this.
        bool drop = block->temp ? (!tempBank || block->bank == tempBank) : block->end > block->bank->permanent;
        if (drop) {
            *link = block->next;
            free(block);
        } else {
            link = &block->next;
        }
    }
}
#endif

void Com_Meminfo_f(void) {
    int zoneBytes = 0, zoneBlocks = 0, botlibBytes = 0, rendererBytes = 0, smallZoneBytes = 0;
    // The end is tested inside the loop, after the block has been counted, so that the last one is
    // included. Any argument to the command also lists every block.
    for (zoneBlock_t *block = mainzone->blocklist.next;; block = block->next) {
        if (Cmd_Argc() != 1) Com_Printf("block:%p    size:%7i    tag:%3i\n", (void *)block, block->size, block->tag);
        if (block->tag) {
            zoneBytes += block->size;
            zoneBlocks++;
            if (block->tag == MEMTAG_BOTLIB) botlibBytes += block->size;
            else if (block->tag == MEMTAG_RENDERER) rendererBytes += block->size;
        }
        if (block->next == &mainzone->blocklist) break;
        if (!z_systemBlocks && (byte *)block + block->size != (byte *)block->next) Com_Printf("ERROR: block size does not touch the next block\n");
        if (block->next->prev != block) Com_Printf("ERROR: next block doesn't have proper back link\n");
        if (!block->tag && !block->next->tag) Com_Printf("ERROR: two consecutive free blocks\n");
    }
    for (zoneBlock_t *block = smallzone->blocklist.next;; block = block->next) {
        if (block->tag) smallZoneBytes += block->size;
        if (block->next == &smallzone->blocklist) break;
    }

    Com_Printf("%8i bytes total hunk\n", s_hunkTotal);
    Com_Printf("%8i bytes total zone\n", s_zoneTotal);
    Com_Printf("\n");
    Com_Printf("%8i low mark\n", hunk_low.mark);
    Com_Printf("%8i low permanent\n", hunk_low.permanent);
    if (hunk_low.temp != hunk_low.permanent) Com_Printf("%8i low temp\n", hunk_low.temp);
    Com_Printf("%8i low tempHighwater\n", hunk_low.tempHighwater);
    Com_Printf("\n");
    Com_Printf("%8i high mark\n", hunk_high.mark);
    Com_Printf("%8i high permanent\n", hunk_high.permanent);
    if (hunk_high.temp != hunk_high.permanent) Com_Printf("%8i high temp\n", hunk_high.temp);
    Com_Printf("%8i high tempHighwater\n", hunk_high.tempHighwater);
    Com_Printf("\n");
    Com_Printf("%8i total hunk in use\n", hunk_low.permanent + hunk_high.permanent);
    // Memory that temporary blocks once reached and permanent data has not taken. Hunk_SwapBanks
    // weighs the same difference.
    int unused = 0;
    if (hunk_low.tempHighwater > hunk_low.permanent) unused += hunk_low.tempHighwater - hunk_low.permanent;
    if (hunk_high.tempHighwater > hunk_high.permanent) unused += hunk_high.tempHighwater - hunk_high.permanent;
    Com_Printf("%8i unused highwater\n", unused);
    Com_Printf("\n");
    Com_Printf("%8i bytes in %i zone blocks\n", zoneBytes, zoneBlocks);
    Com_Printf("        %8i bytes in dynamic botlib\n", botlibBytes);
    Com_Printf("        %8i bytes in dynamic renderer\n", rendererBytes);
    Com_Printf("        %8i bytes in dynamic other\n", zoneBytes - (botlibBytes + rendererBytes));
    Com_Printf("        %8i bytes in small Zone memory\n", smallZoneBytes);
}

void Com_TouchMemory(void) {
    Z_CheckHeap();
    int start = Sys_Milliseconds();
    // Volatile, so that the reads below are really made although nobody uses the sum.
    volatile int sum = 0;
    for (zoneBlock_t *block = mainzone->blocklist.next; block != &mainzone->blocklist; block = block->next) {
        if (block->tag) {
            // touch every 4th word of the block so the pages are resident
            int *p = (int *)block;
            // With system blocks the size field is the rounded, accounted size and can be more
            // than was allocated, so the length comes from the size asked for.
            int words = (z_systemBlocks ? (int)sizeof(zoneBlock_t) + block->pad : block->size) / 4;
            // The step is 64 ints, which is one read for every 256 bytes.
            for (int i = 0; i < words; i += 64) sum = sum + p[i];
        }
    }
    int end = Sys_Milliseconds();
    Com_Printf("Com_TouchMemory: %i msec\n", end - start);
}

void Com_InitHunkMemory(void) {
    // Temporary memory taken before the hunk exists comes from the zone. Once s_hunkData is set,
    // Hunk_FreeTempMemory would look for a hunk header in front of such a block and stop with bad
    // magic, so nothing may be on loan across this point.
    if (FS_LoadStack() != 0) Com_Error(ERRLVL_FATAL, "Hunk initialization failed. File system load stack not zero");

    com_hunkMegs = Cvar_Get("com_hunkMegs", "128", CVAR_LATCH | CVAR_ARCHIVE);
    Cvar_SetDescription(com_hunkMegs, "The size of the hunk memory segment");
    int nMinAlloc;
    const char *pMsg;
    if (com_dedicated && com_dedicated->integer) {
        nMinAlloc = 1;
        pMsg = "Minimum com_hunkMegs for a dedicated server is %i, allocating %i megs.\n";
    } else {
        nMinAlloc = 56;
        pMsg = "Minimum com_hunkMegs is %i, allocating %i megs.\n";
    }
    // A setting of 16 is raised to 56 megs for a client but stands for a dedicated server, whose
    // least is 1. com_dedicated has to be taken before this, as a null handle counts as a client.
    if (com_hunkMegs->integer < nMinAlloc) {
        s_hunkTotal = 1024 * 1024 * nMinAlloc;
        Com_Printf(pMsg, nMinAlloc, s_hunkTotal / (1024 * 1024));
    } else {
        s_hunkTotal = Com_CapMemoryMegs("com_hunkMegs", com_hunkMegs->integer) * 1024 * 1024;
    }

    // The 31 extra bytes let the start move up to a multiple of 32: 0x1008 becomes 0x1020, and
    // 0x1020 stays. The pointer from calloc is kept apart because free needs it.
    s_hunkAlloc = (byte *)calloc(z_systemBlocks ? 32 : (size_t)s_hunkTotal + 31, 1);
    if (!s_hunkAlloc) Com_Error(ERRLVL_FATAL, "Hunk data failed to allocate %i megs", s_hunkTotal / (1024 * 1024));
    s_hunkData = (byte *)(((intptr_t)s_hunkAlloc + 31) & ~31);
    Hunk_Clear();
    Cmd_AddCommand("meminfo", Com_Meminfo_f);
}

int Hunk_MemoryRemaining(void) {
    // Counts each end at its furthest reach, so the result is the gap still open between the two.
    int low = hunk_low.permanent > hunk_low.temp ? hunk_low.permanent : hunk_low.temp;
    int high = hunk_high.permanent > hunk_high.temp ? hunk_high.permanent : hunk_high.temp;
    return s_hunkTotal - (low + high);
}

void Hunk_SetMark(void) {
    hunk_low.mark = hunk_low.permanent;
    hunk_high.mark = hunk_high.permanent;
}

// Gives back the permanent memory taken since Hunk_SetMark and the temporary blocks of both ends.
// Without a mark the counts fall to 0, but unlike Hunk_Clear this shuts down none of the hunk's
// users.
void Hunk_ClearToMark(void) {
    hunk_low.permanent = hunk_low.temp = hunk_low.mark;
    hunk_high.permanent = hunk_high.temp = hunk_high.mark;
#ifdef YENGINE_SYSTEM_ALLOC
    Hunk_SysRelease(nullptr);
#endif
}

qboolean Hunk_CheckMark(void) { return (hunk_low.mark || hunk_high.mark) ? qtrue : qfalse; }

void Hunk_Clear(void) {
    // The modules and videos go down before the counts drop, since whatever they hold in the hunk
    // may be handed out again from then on.
    CL_ShutdownCGame();
    CL_ShutdownUI();
    SV_ShutdownGameProgs();
    CIN_CloseAllVideos();

    hunk_low = hunkUsed_t{};
    hunk_high = hunkUsed_t{};
    hunk_permanent = &hunk_low;
    hunk_temp = &hunk_high;
#ifdef YENGINE_SYSTEM_ALLOC
    Hunk_SysRelease(nullptr);
#endif

    Com_Printf("Hunk_Clear: reset the hunk ok\n");
    VM_Clear();
}

// Permanent data grows on the end whose temporary use has been smaller.
static void Hunk_SwapBanks(void) {
    // While temporary blocks are held the banks must stay, as Hunk_FreeTempMemory looks for the
    // final block on the end hunk_temp points at.
    if (hunk_temp->temp != hunk_temp->permanent) return;
    // Compares how far temporary use once reached above the permanent data. With a peak of 900
    // over 100 on the temporary end and 500 over 400 on the other, 800 is more than 100 and they
    // swap, so permanent data grows into memory that was already in use once.
    if (hunk_temp->tempHighwater - hunk_temp->permanent > hunk_permanent->tempHighwater - hunk_permanent->permanent) {
        hunkUsed_t *swap = hunk_temp;
        hunk_temp = hunk_permanent;
        hunk_permanent = swap;
    }
}

// Takes `size` bytes of permanent hunk memory; the callers decide whether
// it is cleared.
static void *Hunk_Take(int size, hunkPref_t preference, int *taken) {
    if (!s_hunkData) Com_Error(ERRLVL_FATAL, "Hunk_Alloc: Hunk memory system not initialized");
    // The preference is a wish. When the permanent end is not the wanted one a swap is offered,
    // but Hunk_SwapBanks may decline, and the block then comes from the other end.
    if (preference == HUNKPREF_ANY || (preference == HUNKPREF_HIGH && hunk_permanent != &hunk_high) ||
        (preference == HUNKPREF_LOW && hunk_permanent != &hunk_low)) {
        Hunk_SwapBanks();
    }
    if (size < 0 || size > s_hunkTotal) Com_Error(ERRLVL_DROP, "Hunk_Alloc failed on %i", size);
    [[maybe_unused]] int asked = size;
    size = (size + 31) & ~31;
    // temp is never below permanent here, so the sum covers both ends at their full reach. The
    // size was held to s_hunkTotal above, which keeps this addition within an int.
    if (hunk_low.temp + hunk_high.temp + size > s_hunkTotal) Com_Error(ERRLVL_DROP, "Hunk_Alloc failed on %i", size);

    void *buf;
#ifdef YENGINE_SYSTEM_ALLOC
    buf = Hunk_SysAlloc(asked, hunk_permanent, hunk_permanent->permanent + size, 0);
    hunk_permanent->permanent += size;
    size = asked;
#else
    if (hunk_permanent == &hunk_low) {
        buf = s_hunkData + hunk_permanent->permanent;
        hunk_permanent->permanent += size;
    } else {
        // On the high end the count grows first, since the block starts at its new limit. In a
        // hunk of 1024 bytes with nothing taken, a block of 128 starts at offset 896 and ends at
        // the top.
        hunk_permanent->permanent += size;
        buf = s_hunkData + s_hunkTotal - hunk_permanent->permanent;
    }
#endif
    // No temporary blocks lie on the permanent end, so its temp count simply follows.
    hunk_permanent->temp = hunk_permanent->permanent;
    *taken = size;
    return buf;
}

void *Hunk_Alloc(int size, hunkPref_t preference) {
    int taken;
    void *buf = Hunk_Take(size, preference, &taken);
    // Clears what was really taken: the size rounded up to 32 in the shared area, or exactly the
    // size asked for with system blocks, where the rounding does not exist in memory.
    memset(buf, 0, taken);
    return buf;
}

void *Hunk_AllocUncleared(int size, hunkPref_t preference) {
    int taken;
    void *buf = Hunk_Take(size, preference, &taken);
#ifdef YENGINE_SYSTEM_ALLOC
    memset(buf, 0, taken);  // the debugging allocator keeps every block defined
#endif
    return buf;
}

void *Hunk_AllocateTempMemory(int size) {
    // Before Com_InitHunkMemory the zone stands in. Hunk_FreeTempMemory makes the same test, so a
    // block has to be freed on the same side of that call as it was taken.
    if (!s_hunkData) return Z_Malloc(size);
    Hunk_SwapBanks();
    if (size < 0 || size > s_hunkTotal) Com_Error(ERRLVL_DROP, "Hunk_AllocateTempMemory: failed on %i", size);
    [[maybe_unused]] int asked = size;
    // A request for 13 bytes becomes 16 plus the 8-byte header, 24 in all. The header records the
    // 24, which is what freeing takes off the count.
    size = ((size + 7) & ~7) + (int)sizeof(hunkHeader_t);
    if (hunk_temp->temp + hunk_permanent->permanent + size > s_hunkTotal) {
        Com_Error(ERRLVL_DROP, "Hunk_AllocateTempMemory: failed on %i", size);
    }

    hunkHeader_t *hdr;
#ifdef YENGINE_SYSTEM_ALLOC
    hdr = (hunkHeader_t *)Hunk_SysAlloc((int)sizeof(hunkHeader_t) + asked, hunk_temp, hunk_temp->temp + size, 1);
    hunk_temp->temp += size;
#else
    if (hunk_temp == &hunk_low) {
        hdr = (hunkHeader_t *)(s_hunkData + hunk_temp->temp);
        hunk_temp->temp += size;
    } else {
        hunk_temp->temp += size;
        hdr = (hunkHeader_t *)(s_hunkData + s_hunkTotal - hunk_temp->temp);
    }
#endif
    // This peak outlives the blocks themselves; Hunk_SwapBanks uses it to choose the end for
    // permanent data.
    if (hunk_temp->temp > hunk_temp->tempHighwater) hunk_temp->tempHighwater = hunk_temp->temp;
    hdr->magic = (int32_t)HUNK_MAGIC;
    hdr->size = size;
    return hdr + 1;
}

void Hunk_FreeTempMemory(void *buf) {
    if (!s_hunkData) {
        Z_Free(buf);
        return;
    }
    hunkHeader_t *hdr = (hunkHeader_t *)buf - 1;
    if (hdr->magic != (int32_t)HUNK_MAGIC) Com_Error(ERRLVL_FATAL, "Hunk_FreeTempMemory: bad magic");
    // The changed mark makes a second free of the same block fail the test above, as long as its
    // header has not been overwritten.
    hdr->magic = (int32_t)HUNK_FREE_MAGIC;

#ifdef YENGINE_SYSTEM_ALLOC
    // the block goes at once; the bank's use shrinks only for the final one
    hunkSysBlock_t *block = (hunkSysBlock_t *)hdr - 1;
    if (block->bank == hunk_temp && block->end == hunk_temp->temp) hunk_temp->temp -= hdr->size;
    else Com_Printf("Hunk_FreeTempMemory: not the final block\n");
    for (hunkSysBlock_t **link = &hunk_sysBlocks; *link; link = &(*link)->next) {
        if (*link == block) {
            *link = block->next;
            free(block);
            break;
        }
    }
#else
    // Only the block taken last gives its space back, so blocks should be freed in reverse order.
    // With A of 24 bytes and then B of 40, freeing A first just prints the message; freeing B then
    // brings the count down to 24, and A's bytes stay taken until the temporary memory is cleared.
    if (hunk_temp == &hunk_low) {
        if ((byte *)hdr == s_hunkData + hunk_temp->temp - hdr->size) hunk_temp->temp -= hdr->size;
        else Com_Printf("Hunk_FreeTempMemory: not the final block\n");
    } else {
        if ((byte *)hdr == s_hunkData + s_hunkTotal - hunk_temp->temp) hunk_temp->temp -= hdr->size;
        else Com_Printf("Hunk_FreeTempMemory: not the final block\n");
    }
#endif
}

void Hunk_ClearTempMemory(void) {
    if (!s_hunkData) return;
    // Drops all temporary blocks at once, including space that was freed out of order.
    hunk_temp->temp = hunk_temp->permanent;
#ifdef YENGINE_SYSTEM_ALLOC
    Hunk_SysRelease(hunk_temp);
#endif
}

void Com_ShutdownMemory(void) {
#ifdef YENGINE_SYSTEM_ALLOC
    hunk_low = hunkUsed_t{};
    hunk_high = hunkUsed_t{};
    Hunk_SysRelease(nullptr);
    for (zoneHeap_t *zone : {mainzone, smallzone}) {
        // blocks still held (cvars, commands) go with their zone
        while (zone && zone->blocklist.next->tag) {
            zoneBlock_t *block = zone->blocklist.next;
            zone->blocklist.next = block->next;
            free(block);
        }
    }
#endif
    // The pointer that calloc gave is freed, not the aligned s_hunkData. Setting both to null also
    // sends later temporary requests to the zone path.
    free(s_hunkAlloc);
    s_hunkAlloc = s_hunkData = nullptr;
    s_hunkTotal = 0;
    hunk_low = hunkUsed_t{};
    hunk_high = hunkUsed_t{};
    hunk_permanent = hunk_temp = nullptr;
    free(mainzone);
    free(smallzone);
    mainzone = smallzone = nullptr;
    s_zoneTotal = s_smallZoneTotal = 0;
}

// ===========================================================================
// system events
// ===========================================================================

#define MAX_QUEUED_EVENTS 256
#define MAX_MSGLEN_LOOPBACK NETCHAN_RECV_STORAGE  // message buffer of the event loop
#define MAX_PUSHED_EVENTS 1024

// Two queues: eventQueue holds new system events, pushed holds events that Com_Milliseconds read
// ahead of their turn. Com_GetEvent empties the pushed ones first, which keeps the order in which
// they came.
static struct {
    queuedEvent_t eventQueue[MAX_QUEUED_EVENTS];
    int eventHead, eventTail;
    queuedEvent_t pushed[MAX_PUSHED_EVENTS];
    int pushedHead, pushedTail;
    qboolean pushedWarned;
} ev;

static void Com_ClearEvents(void) {
    ev.eventHead = ev.eventTail = 0;
}

static void Com_InitPushEvent(void) {
    memset(ev.pushed, 0, sizeof(ev.pushed));
    ev.pushedHead = ev.pushedTail = 0;
    ev.pushedWarned = qfalse;
}

void Com_QueueEvent(int time, int type, int value, int value2, int ptrLength, void *ptr) {
    // Mouse movement is added to the newest waiting event when that is a movement too, so a burst
    // does not fill the queue: 3, 1 followed by 2, -4 becomes 5, -3. The merged event keeps the
    // time of the first.
    if (type == SYSEV_MOUSE && ev.eventHead != ev.eventTail) {
        queuedEvent_t *last = &ev.eventQueue[(ev.eventHead - 1) & (MAX_QUEUED_EVENTS - 1)];
        if (last->evType == SYSEV_MOUSE) {
            last->evValue += value;
            last->evValue2 += value2;
            return;
        }
    }
    queuedEvent_t *e = &ev.eventQueue[ev.eventHead & (MAX_QUEUED_EVENTS - 1)];
    // In a full queue the next slot is the one with the oldest event: with head 256 and tail 0 it
    // is slot 0. That event and its data are given up and the new one is kept.
    if (ev.eventHead - ev.eventTail >= MAX_QUEUED_EVENTS) {
        Com_Printf("Com_QueueEvent: overflow\n");
        if (e->evPtr) Z_Free(e->evPtr);
        ev.eventTail++;
    }
    ev.eventHead++;
    // A time of 0 stands for now.
    if (time == 0) time = Sys_Milliseconds();
    e->evTime = time;
    e->evType = type;
    e->evValue = value;
    e->evValue2 = value2;
    e->evPtrLength = ptrLength;
    // The queue owns the data from here on. It has to be a zone block, since it is released with
    // Z_Free, here on overflow or in Com_EventLoop after use.
    e->evPtr = ptr;
}

queuedEvent_t Com_GetSystemEvent(void) {
    if (ev.eventHead > ev.eventTail) {
        ev.eventTail++;
        return ev.eventQueue[(ev.eventTail - 1) & (MAX_QUEUED_EVENTS - 1)];
    }
    char *s = Sys_ConsoleInput();
    if (s) {
        int len = (int)strlen(s) + 1;
        // Copied into the zone because whoever handles the event frees its data with Z_Free.
        char *b = (char *)Z_Malloc(len);
        memcpy(b, s, len);
        Com_QueueEvent(0, SYSEV_CONSOLE, 0, 0, len, b);
    }
    if (ev.eventHead > ev.eventTail) {
        ev.eventTail++;
        return ev.eventQueue[(ev.eventTail - 1) & (MAX_QUEUED_EVENTS - 1)];
    }
    // Nothing waits: an empty event with the current time. Com_EventLoop and Com_Milliseconds end
    // on it and return its time.
    queuedEvent_t e{};
    e.evTime = Sys_Milliseconds();
    return e;
}

// One journal record: the event without its data pointer, then its data.
struct journalRecord_t {
    // Written and read as raw bytes, so the order and widths of these fields are the file format.
    // Any change makes existing journals unreadable.
    int32_t time, type, value, value2, ptrLength, reserved;
    int64_t reserved2;
};
static_assert(sizeof(journalRecord_t) == 32, "journal.dat record");

fileHandle_t com_journalFile;
fileHandle_t com_journalDataFile;

void Com_InitJournaling(void) {
    Com_StartupVariable("journal");
    com_journal = Cvar_Get("journal", "0", CVAR_INIT);
    if (!com_journal->integer) return;
    // 1 records and 2 replays; any other value that is not 0 opens no file and so ends in the
    // message below.
    if (com_journal->integer == 1) {
        Com_Printf("Journaling events\n");
        com_journalFile = FS_FOpenFileWrite("journal.dat");
        com_journalDataFile = FS_FOpenFileWrite("journaldata.dat");
    } else if (com_journal->integer == 2) {
        Com_Printf("Replaying journaled events\n");
        FS_FOpenFileRead("journal.dat", &com_journalFile, qtrue);
        FS_FOpenFileRead("journaldata.dat", &com_journalDataFile, qtrue);
    }
    if (!com_journalFile || !com_journalDataFile) {
        Cvar_Set("journal", "0");
        com_journalFile = 0;
        com_journalDataFile = 0;
        Com_Printf("Couldn't open journal files\n");
    }
}

static void Com_ShutdownJournaling(void) {
    if (com_journalFile) {
        FS_FCloseFile(com_journalFile);
        com_journalFile = 0;
    }
}

queuedEvent_t Com_GetRealEvent(void) {
    queuedEvent_t e{};
    // In a replay nothing is read from the system, and the times come from the file as well. A
    // short read is fatal, so running out of journal ends the program.
    if (com_journal && com_journal->integer == 2 && com_journalFile) {
        journalRecord_t rec;
        if (FS_Read(&rec, sizeof(rec), com_journalFile) != (int)sizeof(rec)) Com_Error(ERRLVL_FATAL, "Error reading from journal file");
        e.evTime = rec.time;
        e.evType = rec.type;
        e.evValue = rec.value;
        e.evValue2 = rec.value2;
        e.evPtrLength = rec.ptrLength;
        if (rec.ptrLength) {
            // a damaged journal must not ask for more than the file or the zone holds
            const long left = FS_filelength(com_journalFile) - FS_FTell(com_journalFile);
            if (rec.ptrLength < 0 || rec.ptrLength > left || rec.ptrLength >= Z_AvailableMemory())
                Com_Error(ERRLVL_FATAL, "Error reading from journal file");
            // one byte more, so that a console line that lost its NUL still ends
            e.evPtr = Z_Malloc(rec.ptrLength + 1);
            if (FS_Read(e.evPtr, rec.ptrLength, com_journalFile) != rec.ptrLength) {
                Z_Free(e.evPtr);
                Com_Error(ERRLVL_FATAL, "Error reading from journal file");
            }
            ((char *)e.evPtr)[rec.ptrLength] = 0;
        }
        return e;
    }
    e = Com_GetSystemEvent();
    // Empty events are recorded too. Their times are what the frame loop uses as its clock, so a
    // replay could not repeat the frames without them.
    if (com_journal && com_journal->integer == 1 && com_journalFile) {
        journalRecord_t rec = {e.evTime, e.evType, e.evValue, e.evValue2, e.evPtrLength, 0, 0};
        if (FS_Write(&rec, sizeof(rec), com_journalFile) != (int)sizeof(rec)) Com_Error(ERRLVL_FATAL, "Error writing to journal file");
        if (e.evPtrLength && FS_Write(e.evPtr, e.evPtrLength, com_journalFile) != e.evPtrLength) {
            Com_Error(ERRLVL_FATAL, "Error writing to journal file");
        }
    }
    return e;
}

void Com_RunAndTimeServerPacket(const netadr_t *evFrom, msg_t *buf) {
    int t1 = 0;
    if (com_speeds->integer) t1 = Sys_Milliseconds();
    netadr_t from = *evFrom;
    SV_PacketEvent(&from, buf);
    if (com_speeds->integer == 3) Com_Printf("SV_PacketEvent time: %i\n", Sys_Milliseconds() - t1);
}

// Packets of the in-process loopback, handed over when the event queue is
// empty; the server's are dropped while no server runs.
static void Com_DeliverLoopbackPackets(void) {
    static byte bufData[MAX_MSGLEN_LOOPBACK];
    msg_t buf;
    netadr_t evFrom;
    // a fresh buffer for every packet: a reader leaves its position and flags
    for (;;) {
        MSG_Init(&buf, bufData, sizeof(bufData));
        if (!NET_GetLoopPacket(NETSRC_CLIENT, &evFrom, &buf)) break;
        CL_PacketEvent(&evFrom, &buf);
    }
    for (;;) {
        MSG_Init(&buf, bufData, sizeof(bufData));
        if (!NET_GetLoopPacket(NETSRC_SERVER, &evFrom, &buf)) break;
        if (com_sv_running->integer) Com_RunAndTimeServerPacket(&evFrom, &buf);
    }
}

void Com_PushEvent(queuedEvent_t *event) {
    queuedEvent_t *e = &ev.pushed[ev.pushedHead & (MAX_PUSHED_EVENTS - 1)];
    // When full, the oldest pushed event is dropped with its data to make room. The warning comes
    // once, and is armed again by the first push that fits.
    if (ev.pushedHead - ev.pushedTail >= MAX_PUSHED_EVENTS) {
        if (!ev.pushedWarned) {
            ev.pushedWarned = qtrue;
            Com_Printf("WARNING: Com_PushEvent overflow\n");
        }
        if (e->evPtr) Z_Free(e->evPtr);
        ev.pushedTail++;
    } else {
        ev.pushedWarned = qfalse;
    }
    *e = *event;
    ev.pushedHead++;
}

queuedEvent_t Com_GetEvent(void) {
    // Events read ahead by Com_Milliseconds are older than anything the system still holds, so
    // they go first.
    if (ev.pushedHead > ev.pushedTail) {
        ev.pushedTail++;
        return ev.pushed[(ev.pushedTail - 1) & (MAX_PUSHED_EVENTS - 1)];
    }
    return Com_GetRealEvent();
}

int Com_Milliseconds(void) {
    queuedEvent_t e;
    // The clock is the time of the first empty event. Everything met before that is kept in the
    // pushed queue for Com_EventLoop. Reading time this way sends it through the journal, so a
    // replay sees the same values.
    do {
        e = Com_GetRealEvent();
        if (e.evType != SYSEV_NONE) Com_PushEvent(&e);
    } while (e.evType != SYSEV_NONE);
    return e.evTime;
}

int Com_EventLoop(void) {
    for (;;) {
        queuedEvent_t e = Com_GetEvent();
        // The loop runs until the events are used up. The time of the empty event is returned, and
        // Com_Frame takes it as the time of the frame.
        if (e.evType == SYSEV_NONE) {
            Com_DeliverLoopbackPackets();
            return e.evTime;
        }
        switch (e.evType) {
        case SYSEV_KEY: CL_KeyEvent(e.evValue, (qboolean)e.evValue2, e.evTime); break;
        case SYSEV_CHAR: CL_CharEvent(e.evValue); break;
        case SYSEV_MOUSE: CL_MouseEvent(e.evValue, e.evValue2, e.evTime); break;
        case SYSEV_JOYSTICK_AXIS: CL_JoystickEvent(e.evValue, e.evValue2, e.evTime); break;
        case SYSEV_CONSOLE:
            if (!e.evPtr) break;  // a replayed line without its text
            // The text is only added to the command buffer, and the line end separates it from
            // what follows. Com_Frame runs it with Cbuf_Execute after this loop.
            Cbuf_AddText((char *)e.evPtr);
            Cbuf_AddText("\n");
            break;
        default:
            // Freed before the error, as Com_Error does not come back to the Z_Free below.
            if (e.evPtr) Z_Free(e.evPtr);
            Com_Error(ERRLVL_FATAL, "Com_EventLoop: bad event type %i", e.evType);
        }
        if (e.evPtr) Z_Free(e.evPtr);
    }
}

// ===========================================================================
// command line and configuration files
// ===========================================================================

void Com_ParseCommandLine(char *commandLine) {
    // Cuts the text in place: the lines point into the caller's buffer, which has to stay alive
    // and writable. "game +set dedicated 1 +map x" gives "game ", "set dedicated 1 " and "map x".
    // A '+' inside quotes does not cut, a line end does even there.
    qboolean inq = qfalse;
    com.consoleLines[0] = commandLine;
    com.numConsoleLines = 1;
    while (*commandLine) {
        if (*commandLine == '"') inq = !inq;
        if ((*commandLine == '+' && !inq) || *commandLine == '\n' || *commandLine == '\r') {
            // With the table full, the rest of the text stays uncut as part of the last line.
            if (com.numConsoleLines == MAX_CONSOLE_LINES) return;
            com.consoleLines[com.numConsoleLines] = commandLine + 1;
            com.numConsoleLines++;
            *commandLine = 0;
        }
        commandLine++;
    }
}

int Com_NumConsoleLines(void) { return com.numConsoleLines; }
const char *Com_ConsoleLine(int i) { return (i >= 0 && i < com.numConsoleLines) ? com.consoleLines[i] : ""; }

qboolean Com_SafeMode(void) {
    for (int i = 0; i < com.numConsoleLines; i++) {
        Cmd_TokenizeString(com.consoleLines[i]);
        if (!Y_stricmp(Cmd_Argv(0), "safe") || !Y_stricmp(Cmd_Argv(0), "cvar_restart")) {
            // Emptied so that Com_AddStartupCommands does not run the word as a command. A later
            // call no longer finds it either.
            com.consoleLines[i][0] = 0;
            return qtrue;
        }
    }
    return qfalse;
}

void Com_StartupVariable(const char *match) {
    // Applies the "set" lines, all of them for a null match or only those for the one variable. It
    // may be called more than once, as the lines are left in place. Tokenizing replaces the
    // current command arguments.
    for (int i = 0; i < com.numConsoleLines; i++) {
        Cmd_TokenizeString(com.consoleLines[i]);
        if (strcmp(Cmd_Argv(0), "set")) continue;
        const char *s = Cmd_Argv(1);
        if (!match || !strcmp(s, match)) {
            if ((unsigned)Cvar_Flags(s) == CVAR_NONEXISTENT) Cvar_Get(s, Cmd_ArgsFrom(2), CVAR_USER_CREATED);
            else Cvar_Set2(s, Cmd_ArgsFrom(2), qfalse);
        }
    }
}

qboolean Com_AddStartupCommands(void) {
    qboolean added = qfalse;
    for (int i = 0; i < com.numConsoleLines; i++) {
        if (!com.consoleLines[i] || !com.consoleLines[i][0]) continue;
        // Com_StartupVariable has applied these already. Only the other lines are added as
        // commands, and the result tells whether there were any.
        if (!Y_stricmpn(com.consoleLines[i], "set ", 4)) continue;
        added = qtrue;
        Cbuf_AddText(com.consoleLines[i]);
        Cbuf_AddText("\n");
    }
    return added;
}

static const char *Com_ConfigName(void) { return com_dedicatedBuild ? CONFIG_NAME_SERVER : CONFIG_NAME; }

void Com_ExecuteCfg(void) {
    // Later files override earlier ones: defaults, then the saved configuration, then autoexec.
    // The buffer is emptied after each so that one file has finished before the next begins. Safe
    // mode stops after the defaults.
    Cbuf_ExecuteText(EXEC_NOW, "exec default.cfg\n");
    Cbuf_Execute();
    if (Com_SafeMode()) return;
    Cbuf_ExecuteText(EXEC_NOW, va("exec %s\n", Com_ConfigName()));
    Cbuf_Execute();
    Cbuf_ExecuteText(EXEC_NOW, "exec autoexec.cfg\n");
    Cbuf_Execute();
}

// The file is written beside its old copy and renamed over it, so that a
// program killed in the middle leaves the old configuration, not a cut one.
static void Com_WriteConfigToFile(const char *filename) {
    char temp[MAX_OSPATH];
    Com_sprintf(temp, sizeof(temp), "%s.tmp", filename);
    fileHandle_t f = FS_FOpenFileWrite(temp);
    if (!f) {
        Com_Printf("Couldn't write %s.\n", filename);
        return;
    }
    FS_Printf(f, "// generated by brenzor, do not modify\n");
    Key_WriteBindings(f);
    Cvar_WriteVariables(f);
    FS_FCloseFile(f);
    FS_Rename(temp, filename);
}

void Com_WriteConfiguration(void) {
    // Runs every frame but writes only when an archived cvar has changed since the last time. The
    // flag is cleared before the write.
    if (!com_fullyInitialized) return;
    if (!(cvar_modifiedFlags & CVAR_ARCHIVE)) return;
    cvar_modifiedFlags &= ~CVAR_ARCHIVE;
    Com_WriteConfigToFile(Com_ConfigName());
}

static void Com_WriteConfig_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: writeconfig <filename>\n");
        return;
    }
    char filename[MAX_QPATH];
    // Copied because the extension may be added to it in place. The test that follows refuses any
    // name that does not end in .cfg, so the command cannot replace other kinds of file.
    Y_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
    COM_DefaultExtension(filename, sizeof(filename), ".cfg");
    if (!COM_CompareExtension(filename, ".cfg")) {
        Com_Printf("Com_WriteConfig_f: Only the \".cfg\" extension is supported by this command!\n");
        return;
    }
    Com_Printf("Writing %s.\n", filename);
    Com_WriteConfigToFile(filename);
}

// ===========================================================================
// start-up and frame
// ===========================================================================

void Com_InitCommonCvars(void) {
    // Com_Frame and its helpers use these handles without testing them, so this has to run before
    // the first frame.
    com_altivec = Cvar_Get("com_altivec", "1", CVAR_ARCHIVE);
    com_maxfps = Cvar_Get("com_maxfps", "85", CVAR_ARCHIVE);
    Cvar_Get("com_blood", "1", CVAR_ARCHIVE);
    com_logfile = Cvar_Get("logfile", "0", CVAR_TEMP);
    com_timescale = Cvar_Get("timescale", "1", CVAR_CHEAT | CVAR_SYSTEMINFO);
    com_fixedtime = Cvar_Get("fixedtime", "0", CVAR_CHEAT);
    com_showtrace = Cvar_Get("com_showtrace", "0", CVAR_CHEAT);
    com_speeds = Cvar_Get("com_speeds", "0", 0);
    com_timedemo = Cvar_Get("timedemo", "0", CVAR_CHEAT);
    com_cameraMode = Cvar_Get("com_cameraMode", "0", CVAR_CHEAT);
    Cvar_Get("cl_paused", "0", CVAR_ROM);
    Cvar_Get("sv_paused", "0", CVAR_ROM);
    Cvar_Get("cl_packetdelay", "0", CVAR_CHEAT);
    Cvar_Get("sv_packetdelay", "0", CVAR_CHEAT);
    com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
    com_cl_running = Cvar_Get("cl_running", "0", CVAR_ROM);
    com_buildScript = Cvar_Get("com_buildScript", "0", 0);
    com_ansiColor = Cvar_Get("com_ansiColor", "0", CVAR_ARCHIVE);
    com_unfocused = Cvar_Get("com_unfocused", "0", CVAR_ROM);
    com_maxfpsUnfocused = Cvar_Get("com_maxfpsUnfocused", "0", CVAR_ARCHIVE);
    com_minimized = Cvar_Get("com_minimized", "0", CVAR_ROM);
    com_maxfpsMinimized = Cvar_Get("com_maxfpsMinimized", "0", CVAR_ARCHIVE);
    Cvar_Get("com_abnormalExit", "0", CVAR_ROM);
    Cvar_Get("nextdemo", "", 0);  // run when a demo ends
    com_busyWait = Cvar_Get("com_busyWait", "0", CVAR_ARCHIVE);
    com_errorMessage = Cvar_Get("com_errorMessage", "", CVAR_ROM | CVAR_NORESTART);
    Cvar_Get("com_novmcompat", "1", CVAR_ROM);
    Cvar_Get("version", Com_VersionLine(), CVAR_ROM | CVAR_SERVERINFO);
    Cvar_Get("com_gamename", "Vantorra", CVAR_SERVERINFO | CVAR_INIT);
    com_protocol = Cvar_Get("com_protocol", "26", CVAR_SERVERINFO | CVAR_INIT);
    com_legacyprotocol = Cvar_Get("com_legacyprotocol", "24", CVAR_INIT);
    // Shows the legacy number while that is above 0: the defaults give 24, and setting
    // com_legacyprotocol to 0 gives 26.
    Cvar_Get("protocol", com_legacyprotocol->integer > 0 ? com_legacyprotocol->string : com_protocol->string, CVAR_ROM);
    if (!com_dedicatedBuild) Cvar_Get("con_autochat", "1", CVAR_ARCHIVE);
}

const char *Com_VersionLine(void) { return Y3_VERSION " " PLATFORM_STRING " " Y3_BUILD_DATE; }

static void Com_Setenv_f(void) {
    int argc = Cmd_Argc();
    if (argc > 2) {
        Sys_SetEnv(Cmd_Argv(1), Cmd_ArgsFrom(2));
    } else if (argc == 2) {
        const char *name = Cmd_Argv(1);
        const char *value = getenv(name);
        if (value) Com_Printf("%s=%s\n", name, value);
        else Com_Printf("%s undefined\n", name);
    }
}

static void Com_GameRestart_f(void) {
    // refused before "fs_game" changes, so nothing of the running game is lost
    if (FS_InvalidGameDir(Cmd_Argv(1))) Com_Error(ERRLVL_DROP, "Invalid fs_game '%s'", Cmd_Argv(1));
    Cvar_Set("fs_game", Cmd_Argv(1));
    Com_GameRestart(0, qtrue);
}

static void Com_RandomSeed(void) {
    unsigned seed;
    // rand is the fallback in Com_PortId, so it is seeded early in Com_Init, from the clock if the
    // system gives no random bytes.
    if (!Sys_RandomBytes((byte *)&seed, sizeof(seed))) seed = (unsigned)time(nullptr);
    srand(seed);
}

static int Com_PortId(void) {
    byte b[4];
    if (!Sys_RandomBytes(b, sizeof(b))) {
        Com_Printf("Com_RandomBytes: using weak randomization\n");
        for (int i = 0; i < 4; i++) b[i] = (byte)(rand() % 256);
    }
    // Only the first two bytes count, low byte first: 0x34 and 0x12 give 0x1234, or 4660. The
    // result lies between 0 and 65535.
    return (b[0] | (b[1] << 8)) & 0xffff;
}

void Com_Init(char *commandLine) {
    Com_Printf("%s %s %s\n", Y3_VERSION, PLATFORM_STRING, Y3_BUILD_DATE);

    // Until the first Com_Frame sets its own jump point, an error that would normally drop just
    // one frame comes back here and ends the program.
    if (setjmp(abortframe)) Sys_Error("Error during initialization");

    Com_ClearEvents();
    Com_RandomSeed();
    Com_InitPushEvent();

    // CopyString and S_Malloc draw on the small zone, so it has to be up before the cvars, which
    // may ask for strings at once.
    Com_InitSmallZoneMemory();
    Cvar_Init();

    Com_ParseCommandLine(commandLine);
    Cbuf_Init();

    Y_VMftol = yvmftolsse;
    Com_Printf("SSE instruction set enabled\n");

    // Applied before the main zone is made, so that com_zoneMegs from the command line is already
    // in force when its size is read.
    Com_StartupVariable(nullptr);

    Com_InitZoneMemory();
    Cmd_Init();

    com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
    CL_InitKeyCommands();
    com_standalone = Cvar_Get("com_standalone", "0", CVAR_ROM);
    com_basegame = Cvar_Get("com_basegame", BASEGAME, CVAR_INIT);
    com_homepath = Cvar_Get("com_homepath", "Orvane Tamsker", CVAR_INIT | CVAR_PROTECTED);
    if (!com_homepath->string[0]) Cvar_ForceReset("com_homepath");

    FS_InitFilesystem();
    Com_InitJournaling();

    Cmd_AddCommand("setenv", Com_Setenv_f);
    if (com_developer->integer) {
        Cmd_AddCommand("error", Com_Error_f);
        Cmd_AddCommand("crash", Com_Crash_f);
        Cmd_AddCommand("freeze", Com_Freeze_f);
    }
    Cmd_AddCommand("quit", Com_Quit_f);
    Cmd_AddCommand("changeVectors", MSG_ReportChangeVectors_f);
    Cmd_AddCommand("writeconfig", Com_WriteConfig_f);
    Cmd_SetCommandCompletionFunc("writeconfig", Cmd_CompleteCfgName);
    Cmd_AddCommand("game_restart", Com_GameRestart_f);

    Com_ExecuteCfg();
    // Applied a second time, because the configuration files may have changed the same variables
    // and the command line is to win.
    Com_StartupVariable(nullptr);

    // Taken before the hunk is set up, as the smallest hunk depends on it. A dedicated build
    // accepts only 1 or 2, a client build also 0.
    if (com_dedicatedBuild) {
        com_dedicated = Cvar_Get("dedicated", "1", CVAR_INIT);
        Cvar_CheckRange(com_dedicated, 1, 2, qtrue);
    } else {
        com_dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH);
        Cvar_CheckRange(com_dedicated, 0, 2, qtrue);
    }
    Com_InitHunkMemory();
    // Changes made while the configuration files were read do not count as new, so reading them
    // does not by itself cause a rewrite.
    cvar_modifiedFlags &= ~CVAR_ARCHIVE;

    Com_InitCommonCvars();

    Sys_Init();
    Sys_InitPIDFile(FS_GetCurrentGameDir());

    Netchan_Init(Com_PortId());

    VM_Init();
    SV_Init();
    // Cleared so that the first frame does not take the start-up value for a change made while
    // running.
    com_dedicated->modified = qfalse;
    if (!com_dedicatedBuild) CL_Init();

    // Events that arrive during start-up are not lost here: Com_Milliseconds puts them in the
    // pushed queue for the first frame.
    com_frameTime = Com_Milliseconds();

    // These lines are only queued; the first Cbuf_Execute after this runs them.
    Com_AddStartupCommands();

    Cvar_Set("r_uiFullScreen", "1");
    CL_StartHunkUsers(qfalse);
    Cvar_Set("ui_singlePlayerActive", "0");

    com_fullyInitialized = qtrue;
    if (com_altivec->integer && !(Sys_GetProcessorFeatures() & CF_ALTIVEC)) Cvar_Set("com_altivec", "0");

    com_pipefile = Cvar_Get("com_pipefile", "", CVAR_ARCHIVE | CVAR_LATCH);
    if (com_pipefile->string[0]) com.pipefile = FS_FCreateOpenPipeFile(com_pipefile->string);

    Com_Printf("--- Common Initialization Complete ---\n");
}

// Minimum frame length and the limiter's bias, as one step of the frame so
// that tests can drive it with their own clock.
int Com_FrameMinMsec(int frameTime, int lastTime, int *bias) {
    // The shortest possible frame, so a timed demo runs as fast as it can. A dedicated server
    // takes its pace from the server code and leaves the bias alone.
    if (com_timedemo->integer) return 1;
    if (com_dedicated->integer) return SV_FrameMsec();

    int fps = 0;
    // The minimized limit wins over the unfocused one, and a limit of 0 falls through to the next.
    // With none set the minimum is 1 ms; the default of 85 gives 1000 / 85 = 11.
    if (com_minimized->integer && com_maxfpsMinimized->integer > 0) fps = com_maxfpsMinimized->integer;
    else if (com_unfocused->integer && com_maxfpsUnfocused->integer > 0) fps = com_maxfpsUnfocused->integer;
    else if (com_maxfps->integer > 0) fps = com_maxfps->integer;
    int minMsec = fps > 0 ? 1000 / fps : 1;

    *bias += (frameTime - lastTime) - minMsec;
    // With a minimum of 11, a frame that took 14 ms leaves a bias of 3 and the next needs only 8.
    // One of 9 ms leaves -2 and asks for 13. After 40 ms the bias of 29 is cut to 11, so one long
    // frame makes up for no more than a single frame.
    if (*bias > minMsec) *bias = minMsec;
    return minMsec - *bias;
}

int Com_TimeVal(int minMsec) {
    // With the last frame at 1000, a minimum of 11 and the clock at 1004, 7 ms remain. 0 means the
    // frame may start.
    int timeVal = Sys_Milliseconds() - com_frameTime;
    return timeVal >= minMsec ? 0 : minMsec - timeVal;
}

int Com_ModifyMsec(int msec) {
    // A fixed time replaces the measured one and is not scaled. A time scale of 0 skips the second
    // branch, so it stops time only when com_cameraMode is on; otherwise the length stays as
    // measured.
    if (com_fixedtime->integer) msec = com_fixedtime->integer;
    else if (com_timescale->value) msec = Y_FloatToInt(msec * com_timescale->value);
    else if (com_cameraMode->integer) msec = Y_FloatToInt(msec * com_timescale->value);

    // A small scale can bring a short frame down to 0, for instance 10 ms at 0.01. It is raised to
    // 1 so that time still moves, unless the scale itself is 0.
    if (msec < 1 && com_timescale->value) msec = 1;

    int clampTime;
    // Limits how far one frame can move the game. With a local server running on a client, a stall
    // of 900 ms advances it by 200, so the game slows down and does not leap ahead. The other
    // cases allow 5 seconds.
    if (com_dedicated->integer) {
        if (com_sv_running->integer && msec > 500) Com_Printf("Hitch warning: %i msec frame time\n", msec);
        clampTime = 5000;
    } else if (!com_sv_running->integer) {
        clampTime = 5000;
    } else {
        clampTime = 200;
    }
    return msec > clampTime ? clampTime : msec;
}

static void Com_ReadFromPipe(void) {
    int read;
    // Reads behind the unfinished line kept from before, and leaves one byte free for the NUL set
    // below.
    while ((read = FS_Read(com.pipeBuffer + com.pipeFill, (int)sizeof(com.pipeBuffer) - 1 - com.pipeFill, com.pipefile)) > 0) {
        char *brk = nullptr;
        for (int i = com.pipeFill; i < com.pipeFill + read; i++) {
            // A NUL from the writer counts as a line end; otherwise it would cut the text short.
            // brk ends up just past the last line end, so several complete lines are queued
            // together.
            if (com.pipeBuffer[i] == 0) com.pipeBuffer[i] = '\n';
            if (com.pipeBuffer[i] == '\n' || com.pipeBuffer[i] == '\r') brk = &com.pipeBuffer[i + 1];
        }
        com.pipeBuffer[com.pipeFill + read] = 0;
        com.pipeFill += read;
        if (brk) {
            // The text is cut at brk for the call and then mended. With "map a" and its line end
            // followed by "say", 6 characters are queued, "say" moves to the front together with
            // its NUL, and pipeFill is 3.
            char c = *brk;
            *brk = 0;
            Cbuf_ExecuteText(EXEC_ADD, com.pipeBuffer);
            *brk = c;
            int queued = (int)(brk - com.pipeBuffer);
            memmove(com.pipeBuffer, brk, com.pipeFill - queued + 1);
            com.pipeFill -= queued;
        } else if (com.pipeFill >= (int)sizeof(com.pipeBuffer) - 1) {
            // 1023 characters without a line end fill the buffer. They are passed on as they are,
            // since there would be no room left to read into.
            Cbuf_ExecuteText(EXEC_ADD, com.pipeBuffer);
            com.pipeFill = 0;
        }
    }
}

void Com_Frame(void) {
    // Com_Error returns here after an error that is not fatal. The rest of that frame is dropped,
    // and the next call starts afresh.
    if (setjmp(abortframe)) return;

    Com_CheckSignal();

    int timeBeforeFirstEvents = 0, timeBeforeServer = 0, timeBeforeEvents = 0, timeBeforeClient = 0, timeAfter = 0;

    Com_WriteConfiguration();
    if (com_speeds->integer) timeBeforeFirstEvents = Sys_Milliseconds();

    int minMsec = Com_FrameMinMsec(com_frameTime, com.lastTime, &com.bias);

    int timeVal;
    while ((timeVal = Com_TimeVal(minMsec)) > 0) {
        if (com_sv_running->integer) {
            int serverWait = SV_SendQueuedPackets();
            // The server may have a queued packet due sooner than the frame, and then the wait is
            // shortened to that.
            if (serverWait < timeVal) timeVal = serverWait;
        }
        // Sleeps one millisecond less than is left and polls through the last one, so that a sleep
        // that runs slightly long does not delay the frame. com_busyWait polls all the time.
        NET_Sleep((com_busyWait->integer || timeVal < 1) ? 0 : timeVal - 1);
        // The handler only records a termination signal, so the wait looks for it on each turn.
        Com_CheckSignal();
    }

    IN_Frame();
    // The old time has to be saved before the event loop gives the new one. Com_FrameMinMsec needs
    // both in the next frame.
    com.lastTime = com_frameTime;
    com_frameTime = Com_EventLoop();
    int msec = com_frameTime - com.lastTime;
    Cbuf_Execute();

    if (com_altivec->modified) {
        if (com_altivec->integer && !(Sys_GetProcessorFeatures() & CF_ALTIVEC)) Cvar_Set("com_altivec", "0");
        com_altivec->modified = qfalse;
    }

    msec = Com_ModifyMsec(msec);
    if (com_speeds->integer) timeBeforeServer = Sys_Milliseconds();
    SV_Frame(msec);

    if (com_dedicated->modified) {
        Cvar_Get("dedicated", "0", 0);
        // Cleared before the server goes down, so that an error jumping out of this branch does
        // not repeat it in the next frame.
        com_dedicated->modified = qfalse;
        if (!com_dedicated->integer) {
            SV_Shutdown("dedicated set to 0");
            CL_FlushMemory();
        }
    }

    if (!com_dedicatedBuild) {
        if (com_speeds->integer) timeBeforeEvents = Sys_Milliseconds();
        // Takes in the input that came while the server frame ran, so the client works with the
        // newest. The time it returns is not used: the frame keeps its com_frameTime.
        Com_EventLoop();
        Cbuf_Execute();
        if (com_speeds->integer) timeBeforeClient = Sys_Milliseconds();
        CL_Frame(msec);
        if (com_speeds->integer) timeAfter = Sys_Milliseconds();
    } else if (com_speeds->integer) {
        // All three times are equal, so the client's span is 0 and the whole of the measured time
        // falls to the server.
        timeAfter = timeBeforeEvents = timeBeforeClient = Sys_Milliseconds();
    }

    NET_FlushPacketQueue();

    if (com_speeds->integer) {
        int all = timeAfter - timeBeforeServer;
        int sv = timeBeforeEvents - timeBeforeServer - time_game;
        // The first time is taken before the frame-rate wait, so this figure includes the waiting.
        // The name hides the event queues of the same name inside this block.
        int ev = (timeBeforeServer - timeBeforeFirstEvents) + (timeBeforeClient - timeBeforeEvents);
        int cl = timeAfter - timeBeforeClient - (time_frontend + time_backend);
        Com_Printf("frame:%i all:%3i sv:%3i ev:%3i cl:%3i gm:%3i rf:%3i bk:%3i\n", com_frameNumber, all, sv, ev, cl, time_game,
                   time_frontend, time_backend);
    }

    if (com_showtrace->integer) {
        Com_Printf("%4i traces  (%ib %ip) %4i points\n", c_traces, c_brush_traces, c_patch_traces, c_pointcontents);
        c_traces = c_brush_traces = c_patch_traces = c_pointcontents = 0;
    }

    // Commands from the pipe are added to the buffer after this frame's last Cbuf_Execute, so they
    // run in the next frame.
    if (com.pipefile) Com_ReadFromPipe();
    com_frameNumber++;
}

void Com_GameRestart(int checksumFeed, qboolean disconnect) {
    if (com_gameRestarting || !com_fullyInitialized) return;
    // a folder name from a server's system info may be hostile: refuse it
    // while the server, the client and the search path still run
    FS_CheckRestartGameDirs();
    com_gameRestarting = qtrue;
    // Remembers that a client was running. It is started again at the end, or by Com_Error if the
    // restart fails while the client is down.
    com_gameClientRestarting = com_cl_running->integer;

    if (com_sv_running->integer) SV_Shutdown("Game directory changed");
    if (com_gameClientRestarting) {
        if (disconnect) CL_Disconnect(qfalse);
        CL_Shutdown("Game directory changed", disconnect, qfalse);
    }

    // The server and client are down before the search path changes under them. The cvars are
    // reset next, and then the configuration is read through the new path.
    FS_Restart(checksumFeed);
    Cvar_Restart(qtrue);
    Com_ExecuteCfg();

    if (disconnect) NET_Restart_f();

    if (com_gameClientRestarting) {
        CL_Init();
        CL_StartHunkUsers(qfalse);
    }
    com_gameRestarting = qfalse;
    com_gameClientRestarting = qfalse;
}

// ===========================================================================
// quit, shut-down and signals
// ===========================================================================

void Com_Shutdown(void) {
    // The handles are zeroed after closing, so a second call finds nothing more to do.
    if (com.logfile) {
        FS_FCloseFile(com.logfile);
        com.logfile = 0;
    }
    Com_ShutdownJournaling();
    if (com.pipefile) {
        FS_FCloseFile(com.pipefile);
        FS_HomeRemove(com_pipefile->string);
        com.pipefile = 0;
    }
}

void Com_Quit_f(void) {
    if (!com_errorEntered) {
        // Arguments to the command become the message given on shut-down. While an error is being
        // handled this is all skipped, as the shut-down may already be half done.
        const char *p = Cmd_Args();
        VM_Forced_Unload_Start();
        SV_Shutdown(p[0] ? p : "Server quit");
        CL_Shutdown(p[0] ? p : "Client quit", qtrue, qtrue);
        VM_Forced_Unload_Done();
        Com_Shutdown();
        FS_Shutdown(qtrue);
    }
    Sys_Quit();
}

// The termination signals only record themselves (and wake the frame's wait
// through the self-pipe); the main loop then runs the shut-down. The crash
// signals cannot return to the faulting code, so they shut down at once.
static std::atomic<int> com_signalCaught;
// The handler writes to the second end, and the first is handed out by Sys_SignalWakeFd for the
// wait to watch. -1 means the pipe has not been made.
static int com_signalPipe[2] = {-1, -1};

int Sys_SignalWakeFd(void) { return com_signalPipe[0]; }

static void Sys_WriteSignalMessage(int sig) {
    // Built by hand and sent with write, because the printf functions may not be called from a
    // signal handler. The digits come out lowest first, 15 as 5 then 1, and are copied back in
    // reverse.
    char text[80] = "DOUBLE SIGNAL FAULT: Received signal ";
    int len = (int)strlen(text);
    char digits[12];
    int n = 0;
    unsigned v = (unsigned)sig;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v && n < 11);
    while (n) text[len++] = digits[--n];
    const char *tail = ", exiting...\n";
    memcpy(text + len, tail, strlen(tail));
    len += (int)strlen(tail);
    if (write(STDERR_FILENO, text, len) < 0) {
    }
}

static int Sys_SignalExitCode(int sig) { return (sig == SIGTERM || sig == SIGINT) ? 1 : 2; }

static void Com_SignalShutdown(int sig) {
    const char *reason = va("Received signal %d", sig);
    VM_Forced_Unload_Start();
    if (!com_dedicatedBuild) CL_Shutdown(reason, qtrue, qtrue);
    SV_Shutdown(reason);
    VM_Forced_Unload_Done();
    Sys_Exit(Sys_SignalExitCode(sig));
}

void Sys_SigHandler(int sig) {
    int expected = 0;
    // The first signal takes the place of the 0, and nothing here puts the 0 back. Any second
    // signal therefore finds it taken and leaves through _exit without the engine's shut-down, so
    // a second interrupt ends a program that hangs while closing.
    if (!com_signalCaught.compare_exchange_strong(expected, sig)) {
        CON_RestoreTerminal();
        Sys_WriteSignalMessage(sig);
        _exit(Sys_SignalExitCode(sig));
    }
    if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
        if (com_signalPipe[1] >= 0) {
            char c = 1;
            // A failed write can be ignored: the pipe does not block, and if it is full it already
            // holds bytes that wake the wait.
            if (write(com_signalPipe[1], &c, 1) < 0) {
            }
        }
        return;
    }
    Com_SignalShutdown(sig);
}

void Com_CheckSignal(void) {
    int sig = com_signalCaught.load();
    // Only the three signals that the handler defers are acted on here; the others have started
    // their shut-down in the handler itself.
    if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) Com_SignalShutdown(sig);
}

void Sys_InstallSignals(void) {
    // The pipe is made once, so a second call only installs the handlers again. Neither end
    // blocks, so a write from the handler cannot hang, and both are closed in any program started
    // by exec.
    if (com_signalPipe[0] < 0 && pipe(com_signalPipe) == 0) {
        for (int i = 0; i < 2; i++) {
            int flags = fcntl(com_signalPipe[i], F_GETFL);
            fcntl(com_signalPipe[i], F_SETFL, flags | O_NONBLOCK);
            fcntl(com_signalPipe[i], F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = Sys_SigHandler;
    // not blocked while handled: a fault inside the crash shut-down is the
    // second signal, which exits at once
    sa.sa_flags = SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    const int sigs[] = {SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGINT, SIGHUP};
    for (int s : sigs) sigaction(s, &sa, nullptr);
}

// Joins the program's arguments into one command line: arguments with a blank
// are quoted, each is followed by one blank. False when the whole line does
// not fit the buffer: a cut line could run its last command half.
qboolean Com_JoinArgs(char *out, int size, int argc, char **argv) {
    out[0] = 0;
    size_t len = 0;
    // Starts at 1 to leave out the program's name. "+set", "name" and "a b" count 5 + 5 + 6 = 16
    // characters, blanks and quotes included, so the buffer needs 17 with the NUL. On failure it
    // still holds the arguments that fitted.
    for (int i = 1; i < argc; i++) {
        const qboolean containsSpaces = strchr(argv[i], ' ') != nullptr;
        len += strlen(argv[i]) + 1 + (containsSpaces ? 2 : 0);
        if (len >= (size_t)size) return qfalse;  // never half a command
        if (containsSpaces) Y_strcat(out, size, "\"");
        Y_strcat(out, size, argv[i]);
        if (containsSpaces) Y_strcat(out, size, "\"");
        Y_strcat(out, size, " ");
    }
    return qtrue;
}

void Sys_ParseArgs(int argc, char **argv) {
    // Answered only when it is the sole argument; beside others it is treated like the rest of the
    // command line.
    if (argc == 2 && (!strcmp(argv[1], "--version") || !strcmp(argv[1], "-v"))) {
        if (com_dedicatedBuild) fprintf(stdout, "%s dedicated server (%s)\n", Y3_VERSION, Y3_BUILD_DATE);
        else fprintf(stdout, "%s client (%s)\n", Y3_VERSION, Y3_BUILD_DATE);
        Sys_Exit(0);
    }
}
