// ycommon.h -- the engine core's services that every engine subsystem calls:
// start-up and frame, errors, printing, memory, events, commands, console
// variables, the file system and the platform layer.
//
// The header reads as a table of contents: each section names the source file
// that implements it. Owners of a section edit only their own section.
#pragma once

#include <csetjmp>
#include <cstdio>

#include "y_shared.h"
#include "y_library.h"

// ===========================================================================
// common.cpp -- start-up, frame loop and shut-down
// ===========================================================================

#define Y3_VERSION "Orvane Tamsker GV " ENGINE_VERSION
#define Y3_BUILD_DATE __DATE__
#define CONFIG_NAME "gvconfig.cfg"
#define CONFIG_NAME_SERVER "gvconfig_server.cfg"
#define MAX_CONSOLE_LINES 32

extern int com_frameTime;
extern int com_frameNumber;
extern int com_fullyInitialized;
extern int com_gameRestarting;
extern int com_gameClientRestarting;
extern jmp_buf abortframe;  // the frame's recovery point
extern int (*Y_VMftol)(void);  // float-to-integer routine of compiled bytecode
extern int time_frontend, time_backend;  // renderer timings for "com_speeds"

struct cvarRecord_t;
extern cvarRecord_t *com_developer;
extern cvarRecord_t *com_dedicated;
extern cvarRecord_t *com_speeds;
extern cvarRecord_t *com_timescale;
extern cvarRecord_t *com_fixedtime;
extern cvarRecord_t *com_timedemo;
extern cvarRecord_t *com_sv_running;
extern cvarRecord_t *com_cl_running;
extern cvarRecord_t *com_maxfps;
extern cvarRecord_t *com_busyWait;
extern cvarRecord_t *com_cameraMode;
extern cvarRecord_t *com_buildScript;
extern cvarRecord_t *com_errorMessage;
extern cvarRecord_t *com_ansiColor;
extern cvarRecord_t *com_standalone;
extern cvarRecord_t *com_basegame;
extern cvarRecord_t *com_homepath;
extern cvarRecord_t *com_journal;
extern cvarRecord_t *com_protocol;
extern cvarRecord_t *com_legacyprotocol;

// Set by the program that links the core: qtrue in the dedicated program.
extern const qboolean com_dedicatedBuild;

void Com_Init(char *commandLine);
void Com_Frame(void);
int Com_ModifyMsec(int msec);
int Com_FrameMinMsec(int frameTime, int lastTime, int *bias);
int Com_TimeVal(int minMsec);
const char *Com_VersionLine(void);
void Com_InitCommonCvars(void);
// The program's arguments as one command line; false when they do not fit.
qboolean Com_JoinArgs(char *out, int size, int argc, char **argv);
int Com_NumConsoleLines(void);
const char *Com_ConsoleLine(int i);
void Com_CheckSignal(void);
void Sys_InstallSignals(void);
int Sys_SignalWakeFd(void);  // readable after a termination signal
void Com_Shutdown(void);
void Com_Quit_f(void);
void Com_GameRestart(int checksumFeed, qboolean disconnect);

// ===========================================================================
// common.cpp -- error path
// ===========================================================================

typedef enum { DT_INFO = 0, DT_WARNING = 1, DT_ERROR = 2, DT_YES_NO = 3, DT_OK_CANCEL = 4 } dialogType_t;
typedef enum { DR_YES = 0, DR_OK = 0, DR_NO = 1, DR_CANCEL = 1 } dialogResult_t;

extern int com_errorEntered;
extern char com_errorText[4096];  // the last formatted error message

// Test hook: when set, Com_Error records its bookkeeping (storm counter,
// "com_errorCode", the message) and then jumps here with level + 1 instead of
// shutting anything down or ending the process.
extern jmp_buf *com_errorTrap;

// Forgets the error storm and a half-handled error (restarts and tests).
void Com_ClearErrorState(void);
void Com_ClearCoreHandles(void);

Y_NORETURN void Sys_Error(const char *error, ...) Y_PRINTF(1, 2);
void Sys_ErrorDialog(const char *error);
// Each program's own (an SDL message box in the client); the prompt on
// standard error serves the dedicated program and a client without a display.
dialogResult_t Sys_Dialog(dialogType_t type, const char *message, const char *title);
dialogResult_t Sys_TerminalDialog(dialogType_t type, const char *message, const char *title);
// Around a dialog: SIGTERM, SIGINT and SIGHUP end the program with exit code 3.
void Sys_BeginDialogSignals(void);
void Sys_EndDialogSignals(void);

// ===========================================================================
// common.cpp -- printing; con_log.cpp -- console log ring
// ===========================================================================

void Com_DPrintf(const char *fmt, ...) Y_PRINTF(1, 2);
void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(const char *));
void Com_EndRedirect(void);

// Test hook: when set, receives every text Com_Printf sends to the consoles.
extern void (*com_printHook)(const char *text);

#define MAX_CONSOLE_LOG 32768
unsigned int CON_LogWrite(const char *in);
unsigned int CON_LogRead(char *out, unsigned int outSize);
unsigned int CON_LogSize(void);
void CON_LogClear(void);

// The system console (passive in the client program, text console in the
// dedicated program).
void CON_Init(void);
void CON_Shutdown(void);
char *CON_Input(void);
void CON_Print(const char *msg);
void CON_RestoreTerminal(void);  // async-signal-safe: the terminal as it was found
int CON_InputFd(void);  // descriptor the frame's wait watches for typed input, or -1

void Sys_Print(const char *msg);
void Sys_AnsiColorPrint(const char *msg);

// ===========================================================================
// common.cpp -- zone and hunk memory
// ===========================================================================

typedef enum {
    MEMTAG_FREE = 0,
    MEMTAG_GENERAL = 1,
    MEMTAG_BOTLIB = 2,
    MEMTAG_RENDERER = 3,
    MEMTAG_SMALL = 4,
    MEMTAG_STATIC = 5
} memTag_t;

// hunkPref_t: y_library.h
void Com_InitSmallZoneMemory(void);
void Com_InitZoneMemory(void);
void Com_InitHunkMemory(void);
void *Z_TagMalloc(int size, int tag);
void *Z_Malloc(int size);
void *S_Malloc(int size);
void Z_Free(void *ptr);
int Z_AvailableMemory(void);
char *CopyString(const char *in);
void Com_TouchMemory(void);
void *Hunk_Alloc(int size, hunkPref_t preference);
// Hunk_Alloc without the clearing, for arrays the caller writes whole.
void *Hunk_AllocUncleared(int size, hunkPref_t preference);
void *Hunk_AllocateTempMemory(int size);
void Hunk_FreeTempMemory(void *buf);
void Hunk_ClearTempMemory(void);
void Hunk_SetMark(void);
void Hunk_ClearToMark(void);
qboolean Hunk_CheckMark(void);
int Hunk_MemoryRemaining(void);
void Hunk_Clear(void);
void Com_Meminfo_f(void);
// Releases the zones and the hunk (tests restart the core between cases).
void Com_ShutdownMemory(void);

// ===========================================================================
// cmd.cpp -- command buffer and command table
// ===========================================================================

#define MAX_CMD_BUFFER 131072  // bytes of queued command text; "exec" refuses a longer file

// execWhen_t and xcommand_t: y_library.h
typedef void (*completionFunc_t)(char *args, int argNum);

void Cbuf_Init(void);
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(int exec_when, const char *text);
void Cbuf_Execute(void);

void Cmd_Init(void);
void Cmd_Shutdown(void);
void Cmd_AddCommand(const char *cmd_name, xcommand_t function);
void Cmd_RemoveCommand(const char *cmd_name);
void Cmd_RemoveCommandSafe(const char *cmd_name);
void Cmd_SetCommandCompletionFunc(const char *command, completionFunc_t complete);
void Cmd_CommandCompletion(void (*callback)(const char *s));
void Cmd_CompleteArgument(const char *command, char *args, int argNum);
int Cmd_Argc(void);
const char *Cmd_Argv(int arg);
void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength);
const char *Cmd_Args(void);
const char *Cmd_ArgsFrom(int arg);
void Cmd_ArgsBuffer(char *buffer, int bufferLength);
const char *Cmd_Cmd(void);
void Cmd_Args_Sanitize(void);
void Cmd_TokenizeString(const char *text);
void Cmd_TokenizeStringIgnoreQuotes(const char *text);
void Cmd_ExecuteString(const char *text);
void Cmd_CompleteCfgName(char *args, int argNum);
// Case-insensitive lookup; the entry record is private to cmd.cpp.
struct cmdEntry_t;
cmdEntry_t *Cmd_FindCommand(const char *cmd_name);

// ===========================================================================
// cvar.cpp -- console variables
// ===========================================================================

// cvarRecord_t and the CVAR_ flags: y_library.h
#define MAX_CVARS 2048

typedef int cvarHandle_t;

// vmCvar_t: a module's copy of a variable; module interface, layout fixed.
typedef struct {
    cvarHandle_t handle;
    int modificationCount;
    float value;
    int integer;
    char string[MAX_CVAR_VALUE_STRING];
} vmCvar_t;
static_assert(sizeof(vmCvar_t) == 272, "vmCvar_t is shared with modules");
static_assert(offsetof(vmCvar_t, modificationCount) == 4 && offsetof(vmCvar_t, value) == 8 &&
                  offsetof(vmCvar_t, integer) == 12 && offsetof(vmCvar_t, string) == 16,
              "vmCvar_t layout");

extern int cvar_modifiedFlags;

void Cvar_Init(void);
cvarRecord_t *Cvar_Get(const char *var_name, const char *value, int flags);
void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags);
void Cvar_Update(vmCvar_t *vmCvar);
cvarRecord_t *Cvar_Set2(const char *var_name, const char *value, qboolean force);
void Cvar_Set(const char *var_name, const char *value);
void Cvar_SetSafe(const char *var_name, const char *value);
void Cvar_SetLatched(const char *var_name, const char *value);
void Cvar_SetValue(const char *var_name, float value);
void Cvar_SetValueSafe(const char *var_name, float value);
void Cvar_Reset(const char *var_name);
void Cvar_ForceReset(const char *var_name);
void Cvar_SetCheatState(void);
void Cvar_CheckRange(cvarRecord_t *cv, float minVal, float maxVal, qboolean shouldBeIntegral);
void Cvar_SetDescription(cvarRecord_t *var, const char *var_description);
float Cvar_VariableValue(const char *var_name);
int Cvar_VariableIntegerValue(const char *var_name);
const char *Cvar_VariableString(const char *var_name);
void Cvar_VariableStringBuffer(const char *var_name, char *buffer, int bufsize);
int Cvar_Flags(const char *var_name);
cvarRecord_t *Cvar_FindVar(const char *var_name);
qboolean Cvar_Command(void);
void Cvar_WriteVariables(fileHandle_t f);
char *Cvar_InfoString(int bit);
char *Cvar_InfoString_Big(int bit);
void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize);
void Cvar_Restart(qboolean unsetVM);
void Cvar_CommandCompletion(void (*callback)(const char *s));
void Cvar_CompleteCvarName(char *args, int argNum);
void Cvar_Print(const cvarRecord_t *v);
cvarRecord_t *Cvar_Unset(cvarRecord_t *cv);  // returns the next variable of the list
void Cvar_Shutdown(void);

// ===========================================================================
// completion.cpp -- input-line completion, wildcard matching, small shared
// routines
// ===========================================================================

#define MAX_EDIT_LINE 256

// editField_t: one editable text line (consoles, chat).
typedef struct {
    int cursor;        // character index
    int scroll;        // first visible character
    int widthInChars;  // visible width
    char buffer[MAX_EDIT_LINE];
} editField_t;

// qtime_t: calendar time; on the module interface (real-time call).
typedef struct {
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;   // 0-11
    int tm_year;  // years since 1900
    int tm_wday;
    int tm_yday;
    int tm_isdst;
} qtime_t;
static_assert(sizeof(qtime_t) == 36, "qtime_t is shared with modules");

void Field_Clear(editField_t *edit);
void Field_AutoComplete(editField_t *edit);
// Field_CompleteCommand, Field_CompleteKeyname, Field_CompleteFilename and
// Field_CompletePlayerName work on the field Field_AutoComplete was given;
// the last three are for the argument completion callbacks.
void Field_CompleteCommand(char *cmd, qboolean doCommands, qboolean doCvars);
void Field_CompleteKeyname(void);
void Field_CompleteFilename(const char *dir, const char *ext, qboolean stripExt, qboolean allowNonPureFilesOnDisk);
void Field_CompletePlayerName(const char **names, int numNames);

qboolean Com_Filter(const char *filter, const char *name, qboolean casesensitive);
qboolean Com_FilterPath(const char *filter, const char *name, qboolean casesensitive);
const char *Com_StringContains(const char *str1, const char *str2, qboolean casesensitive);
qboolean Com_FieldStringToPlayerName(char *name, int length, const char *rawname);
qboolean Com_IsVoipTarget(const uint8_t *voipTargets, int voipTargetsSize, int clientNum);
void Com_RandomBytes(byte *string, int len);
int Com_RealTime(qtime_t *qtime);
void Info_Print(const char *s);
int Com_strCompare(const void *a, const void *b);  // qsort of name arrays

// ===========================================================================
// common.cpp -- system events and journal
// ===========================================================================

typedef enum {
    SYSEV_NONE = 0,  // carries the time
    SYSEV_KEY = 1,   // value key number, value2 down flag
    SYSEV_CHAR = 2,  // value character
    SYSEV_MOUSE = 3, // value dx, value2 dy
    SYSEV_JOYSTICK_AXIS = 4,
    SYSEV_CONSOLE = 5  // data: a NUL-terminated line
} sysEventType_t;

typedef struct {
    int evTime;
    int evType;  // sysEventType_t
    int evValue, evValue2;
    int evPtrLength;  // bytes of evPtr including its NUL
    void *evPtr;      // zone block owned by the event, or null
} queuedEvent_t;

extern fileHandle_t com_journalFile;
extern fileHandle_t com_journalDataFile;

void Com_QueueEvent(int time, int type, int value, int value2, int ptrLength, void *ptr);
queuedEvent_t Com_GetSystemEvent(void);
queuedEvent_t Com_GetRealEvent(void);
void Com_PushEvent(queuedEvent_t *event);
queuedEvent_t Com_GetEvent(void);
int Com_Milliseconds(void);
int Com_EventLoop(void);
void Com_InitJournaling(void);
// Hands a datagram received from the network to the server, timing it for
// "com_speeds".
struct netadr_t;
struct msg_t;
void Com_RunAndTimeServerPacket(const netadr_t *evFrom, msg_t *buf);

// ===========================================================================
// common.cpp -- command line and configuration files
// ===========================================================================

void Com_ParseCommandLine(char *commandLine);
void Com_StartupVariable(const char *match);
qboolean Com_AddStartupCommands(void);
void Com_ExecuteCfg(void);
void Com_WriteConfiguration(void);
qboolean Com_SafeMode(void);

// ===========================================================================
// files.cpp -- virtual file system: search path, pk3 archives, file handles,
// whole-file loads, module lookup, pure lists, listings
// ===========================================================================

#define MAX_FILE_HANDLES 64     // slot 0 is never handed out
#define FS_MAX_PATH 260         // operating-system paths and folder names
#define MAX_ZPATH 256           // member names inside an archive
#define MAX_SEARCH_PATHS 4096   // pure and referenced archive lists
#define MAX_FOUND_FILES 4096    // file lists hold at most MAX_FOUND_FILES - 1 names
#define DEMOEXT "dm_"           // demo extension: "dm_" and the protocol number

// fsMode_t: open modes; on the module interface (file system calls).
typedef enum { FSMODE_READ = 0, FSMODE_WRITE = 1, FSMODE_APPEND = 2, FSMODE_APPEND_SYNC = 3 } fsMode_t;
// fsOrigin_t: seek origins; on the module interface.
typedef enum { FS_ORIGIN_CURRENT = 0, FS_ORIGIN_END = 1, FS_ORIGIN_START = 2 } fsOrigin_t;

// Reference marks an archive collects when its members are read.
#define PAKREF_GENERAL 1
#define PAKREF_UI 2
#define PAKREF_CGAME 4

// One archive member of the index.
struct fsPackEntry_t {
    char *name;             // lower-cased, in the names area of the member table
    uint32_t position;      // directory position (unzSetOffset)
    uint32_t length;        // uncompressed size
    fsPackEntry_t *next;    // next member in the same bucket
};
static_assert(sizeof(fsPackEntry_t) == 24, "member table rows are 24 bytes");

// One indexed pk3 archive; the record and its buckets are one zone block.
struct fsPack_t {
    char folderPath[FS_MAX_PATH];   // the game folder holding the archive
    char archivePath[FS_MAX_PATH];  // the archive file
    char baseName[FS_MAX_PATH];     // file name without ".pk3"
    char gameName[FS_MAX_PATH];     // game folder name ("zuvaZU" or a mod)
    void *reader;                   // shared minizip reader
    int checksum;                   // pack checksum (members' CRCs)
    int pureChecksum;               // the same mixed with the checksum feed
    int fileCount;                  // members the directory declares
    int numEntries;                 // members indexed (entries[0..numEntries-1])
    int referenced;                 // PAKREF_ bits
    int hashSize;                   // buckets, a power of two up to 2048
    fsPackEntry_t **buckets;        // behind the record in the same block
    fsPackEntry_t *entries;         // member table and names, one zone block
};

// One plain folder of the search path (a game folder or a pk3dir).
struct fsDirectory_t {
    char rootPath[FS_MAX_PATH];    // the folder the entry's folder lies in
    char fullPath[FS_MAX_PATH];    // its operating-system path, for messages
    char folderName[FS_MAX_PATH];  // game folder name or "*.pk3dir" name
};

// One entry of the search path; exactly one of archive and folder is set.
struct fsSearchPath_t {
    fsSearchPath_t *next;
    fsPack_t *archive;
    fsDirectory_t *folder;
};

// The expected pack checksums of the base game's stock archives pak0..pak8.
// None are known: with an empty table every base game starts standalone.
// Filled in one place (files.cpp); tests may set it.
struct fsStockPaks_t {
    int count;                  // valid entries of checksums, 0..9
    uint32_t checksums[9];
};
extern fsStockPaks_t fs_stockPaks;

extern fsSearchPath_t *fs_searchpaths;

// start-up, restart, shut-down, paths
void FS_InitFilesystem(void);
void FS_Restart(int checksumFeed);
qboolean FS_ConditionalRestart(int checksumFeed, qboolean disconnect);
// Before a restart: a game-folder name that is no valid folder is set back to
// the last one that worked and refused with the drop error "Invalid fs_game '%s'"
// (or com_basegame, fs_basegame), before anything is torn down.
void FS_CheckRestartGameDirs(void);
void FS_Shutdown(qboolean closemfp);
qboolean FS_Initialized(void);
char *FS_BuildOSPath(const char *base, const char *game, const char *qpath);
qboolean FS_CreatePath(const char *OSPath);
qboolean FS_InvalidGameDir(const char *gamedir);
const char *FS_GetCurrentGameDir(void);
void FS_CheckFilenameIsMutable(const char *filename, const char *function);

// archives
fsPack_t *FS_LoadZipFile(const char *zipfile, const char *basename);
void FS_FreePack(fsPack_t *pack);  // closes the reader, frees the index
int FS_FilenameCompare(const char *s1, const char *s2);
int FS_FileIsInPAK(const char *filename, int *pChecksum);
qboolean FS_CompareZipChecksum(const char *zipfile);

// handles
long FS_FOpenFileReadDir(const char *filename, fsSearchPath_t *search, fileHandle_t *file, qboolean uniqueFILE, qboolean unpure);
long FS_FOpenFileRead(const char *qpath, fileHandle_t *file, qboolean uniqueFILE);
fileHandle_t FS_FOpenFileWrite(const char *qpath);
fileHandle_t FS_FOpenFileAppend(const char *filename);
int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode);
long FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp);
fileHandle_t FS_SV_FOpenFileWrite(const char *filename);
fileHandle_t FS_FCreateOpenPipeFile(const char *filename);
int FS_Read(void *buffer, int len, fileHandle_t f);
int FS_Write(const void *buffer, int len, fileHandle_t f);
void FS_Printf(fileHandle_t f, const char *fmt, ...) Y_PRINTF(2, 3);
int FS_Seek(fileHandle_t f, int offset, int origin);
int FS_FTell(fileHandle_t f);
void FS_Flush(fileHandle_t f);
void FS_ForceFlush(fileHandle_t f);
void FS_FCloseFile(fileHandle_t f);
long FS_filelength(fileHandle_t f);
long FS_fplength(FILE *h);
qboolean FS_FileExists(const char *file);
qboolean FS_SV_FileExists(const char *file);
qboolean FS_FileInPathExists(const char *testpath);
void FS_Rename(const char *from, const char *to);
void FS_SV_Rename(const char *from, const char *to, qboolean safe);
void FS_Remove(const char *osPath);
void FS_HomeRemove(const char *homePath);

// whole files and game modules
long FS_ReadFileDir(const char *qpath, fsSearchPath_t *search, qboolean unpure, void **buffer);
long FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);
int FS_LoadStack(void);
void FS_WriteFile(const char *qpath, const void *buffer, int size);
int FS_FindVM(fsSearchPath_t **startSearch, char *found, int foundlen, const char *name, qboolean allowNative);

// pure lists, references, missing archives
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);
void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames);
qboolean FS_PakIsPure(const fsPack_t *pack);
void FS_ClearPakReferences(int flags);
const char *FS_LoadedPakChecksums(void);
const char *FS_LoadedPakNames(void);
const char *FS_LoadedPakPureChecksums(void);
const char *FS_ReferencedPakChecksums(void);
const char *FS_ReferencedPakNames(void);
const char *FS_ReferencedPakPureChecksums(void);
qboolean FS_ComparePaks(char *neededpaks, int len, qboolean dlstring);
qboolean FS_tlPak(const char *pak, const char *base, int numPaks);
qboolean FS_CheckDirTraversal(const char *checkdir);

// listings, name rules, commands
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles, qboolean allowNonPureFilesOnDisk);
char **FS_ListFiles(const char *directory, const char *extension, int *numfiles);
void FS_FreeFileList(char **list);
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize);
int FS_GetModList(char *listbuf, int bufsize);
void FS_GetModDescription(const char *modDir, char *description, int descriptionLen);
void FS_SortFileList(char **filelist, int numfiles);
int FS_PathCmp(const char *s1, const char *s2);
int paksort(const void *a, const void *b);
void FS_ConvertPath(char *s);
void FS_FilenameCompletion(const char *dir, const char *ext, qboolean stripExt, void (*callback)(const char *s), qboolean allowNonPureFilesOnDisk);
qboolean FS_IsExt(const char *filename, const char *ext, int namelen);
qboolean FS_IsDemoExt(const char *filename, int namelen);
qboolean FS_Which(const char *filename, fsSearchPath_t *search);

// ===========================================================================
// md4.cpp, md5.cpp -- block checksum and file digest
// ===========================================================================

// MD4 of the bytes folded to 32 bits (word 0 ^ 1 ^ 2 ^ 3); on the wire.
unsigned Com_BlockChecksum(const void *buffer, int length);
// MD5 of the prefix and the first length bytes (0: all) of a file below the
// roots, as 32 upper-case hex digits in a static buffer; "" on failure.
char *Com_MD5File(const char *filename, int length, const char *prefix, int prefix_len);

// ===========================================================================
// sys_unix.cpp, sys_main.cpp -- platform layer
// ===========================================================================

int Sys_Milliseconds(void);
Y_NORETURN void Sys_Exit(int exitCode);
Y_NORETURN void Sys_Quit(void);
void Sys_Init(void);
void Sys_PlatformInit(void);
void Sys_PlatformExit(void);
void Sys_ParseArgs(int argc, char **argv);
void Sys_SigHandler(int signal);
qboolean Sys_RandomBytes(byte *string, int len);
char *Sys_ConsoleInput(void);
void Sys_SetBinaryPath(const char *path);
const char *Sys_BinaryPath(void);
void Sys_SetDefaultInstallPath(const char *path);
const char *Sys_DefaultInstallPath(void);
const char *Sys_Dirname(char *path);
void Sys_Sleep(int msec);
void Sys_InitPIDFile(const char *gamedir);
void Sys_RemovePIDFile(const char *gamedir);
// cpuFeatures_t: bits of Sys_GetProcessorFeatures.
typedef enum {
    CF_RDTSC = 1,
    CF_MMX = 2,
    CF_3DNOW = 8,
    CF_SSE = 32,
    CF_SSE2 = 64,
    CF_ALTIVEC = 128
} cpuFeatures_t;
int Sys_GetProcessorFeatures(void);
void Sys_SetEnv(const char *name, const char *value);
const char *Sys_DefaultHomePath(void);
const char *Sys_SteamPath(void);
const char *Sys_GogPath(void);
char *Sys_Cwd(void);
FILE *Sys_FOpen(const char *ospath, const char *mode);
qboolean Sys_Mkdir(const char *path);
FILE *Sys_Mkfifo(const char *ospath);
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles, qboolean wantsubs);
void Sys_FreeFileList(char **list);
const char *Sys_DefaultAppPath(void);

// time, identity, processes
char *Sys_GetCurrentUser(void);
qboolean Sys_LowPhysicalMemory(void);
int Sys_PID(void);
qboolean Sys_PIDIsRunning(int pid);
char *Sys_GetClipboardData(void);  // a Z_Malloc block the caller frees, or null

// native libraries (".so"; names may carry numeric versions, "x.so.1")
typedef intptr_t (*dllSyscall_t)(intptr_t arg, ...);
typedef intptr_t (*vmMainFunc_t)(int command, int arg0, int arg1, int arg2, int arg3, int arg4, int arg5, int arg6,
                                 int arg7, int arg8, int arg9, int arg10, int arg11);
typedef void (*dllEntryFunc_t)(dllSyscall_t syscallptr);
qboolean Sys_DllExtension(const char *name);
// Plain file names only; from the program's folder, then "fs_basepath", and
// first by the system's search order when useSystemLib is set.
void *Sys_LoadDll(const char *name, qboolean useSystemLib);
// A full path found by the file system; resolves "vmMain" and hands the
// system-call function to "dllEntry".
void *Sys_LoadGameDll(const char *name, vmMainFunc_t *entryPoint, dllSyscall_t systemcalls);
void Sys_UnloadDll(void *dllHandle);
// The program's loader (SDL's in the client): open a library by path or
// bare name, find a symbol, close it, and the text of the last failure.
void *Sys_LibOpen(const char *path);
void *Sys_LoadFunction(void *handle, const char *name);
void Sys_LibClose(void *handle);
const char *Sys_LibError(void);

// console command and hooks
void Sys_In_Restart_f(void);
void Sys_GLimpSafeInit(void);
void Sys_GLimpInit(void);
void Sys_LaunchAutoupdater(int argc, char **argv);

// ftola.cpp, snapvector.cpp -- float conversion under the current rounding
// mode (round to nearest); yvmftolsse is called by compiled bytecode with the
// operand stack in rdi and its index in bl, and changes only eax.
int yftolsse(float f);
extern "C" int yvmftolsse(void);
void ysnapvectorsse(float *vec);
