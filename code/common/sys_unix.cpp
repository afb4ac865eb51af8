// sys_unix.cpp -- the platform layer over POSIX: clock and sleep, random
// bytes, identity and environment, paths and folders, file listings, native
// libraries, the PID file of the previous run, dialogs, processor features,
// start-up and exit.
//
// One file serves both programs; where the dedicated program behaves
// differently, com_dedicatedBuild (fixed when the program is linked) decides.
// The library loader, the dialog, "in_restart" and the platform exit are
// each program's own (client/sys_sdl.cpp, dedicated/sys_ded.cpp): the client reaches them
// through SDL.
#include <cpuid.h>
#include <dirent.h>
#include <errno.h>
#include <fenv.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "common/ycommon.h"
#include "network/network_public.h"

#define SYS_PATH_CHARS 260  // the platform's path buffers
#define SYS_MAX_FOUND 4096  // listing array, including its terminating null
#define PID_FILE_NAME "Orvane Tamsker GV.pid"
#define PID_FILE_NAME_SERVER "Orvane Tamsker GV_server.pid"
#define LIBRARY_EXTENSION ".so"
#define PATH_SEP '/'

static struct {
    // clock
    qboolean timeInitialised;  // timeBase has been taken
    int64_t timeBase;          // monotonic milliseconds at the first call
    // paths
    char binaryPath[SYS_PATH_CHARS];   // program folder
    char installPath[SYS_PATH_CHARS];  // default install folder
    char homePath[SYS_PATH_CHARS];     // per-user folder, once known
    char cwd[SYS_PATH_CHARS];          // Sys_Cwd result
    char dirname[SYS_PATH_CHARS];      // Sys_Dirname result
    // identity
    char userName[1024];
    // console wait of the dedicated program
    qboolean stdinGone;  // standard input hung up: stop waiting on it
} sys;

// ===========================================================================
// clock, sleep, random bytes
// ===========================================================================

int Sys_Milliseconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t now = (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
    if (!sys.timeInitialised) {
        sys.timeBase = now;
        sys.timeInitialised = qtrue;
    }
    return (int)(now - sys.timeBase);
}

// Standard input is worth waiting on when typing or a writer can wake it; a
// regular file or /dev/null is always "ready" and would make the wait spin.
static qboolean Sys_StdinWaitable(void) {
    struct stat st;
    if (sys.stdinGone || fstat(STDIN_FILENO, &st) != 0) return qfalse;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return qtrue;
    return isatty(STDIN_FILENO) ? qtrue : qfalse;
}

void Sys_Sleep(int msec) {
    if (com_dedicatedBuild) {
        // The dedicated program waits on its console, so typing wakes it;
        // a negative time waits without limit.
        if (msec == 0) return;
        struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        if (!Sys_StdinWaitable()) {
            poll(nullptr, 0, msec < 0 ? -1 : msec);
            return;
        }
        if (poll(&pfd, 1, msec < 0 ? -1 : msec) > 0 && !(pfd.revents & POLLIN)) {
            sys.stdinGone = qtrue;  // hung up with nothing left to read
        }
        return;
    }
    if (msec <= 0) return;
    struct timespec ts = {msec / 1000, (long)(msec % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

qboolean Sys_RandomBytes(byte *string, int len) {
    int got = 0;
    while (got < len) {
        ssize_t n = getrandom(string + got, (size_t)(len - got), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return qfalse;
        got += (int)n;
    }
    return qtrue;
}

// ===========================================================================
// identity, memory, processes, environment, processor
// ===========================================================================

char *Sys_GetCurrentUser(void) {
    const struct passwd *pw = getpwuid(getuid());
    const char *name = pw ? pw->pw_name : nullptr;
    if (!name || !name[0]) name = getlogin();
    Y_strncpyz(sys.userName, name && name[0] ? name : "player", sizeof(sys.userName));
    return sys.userName;
}

qboolean Sys_LowPhysicalMemory(void) {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return qfalse;
    return (int64_t)pages * pageSize <= 96 * 1024 * 1024 ? qtrue : qfalse;
}

int Sys_PID(void) { return (int)getpid(); }

qboolean Sys_PIDIsRunning(int pid) {
    // kill with 0 and pid 0 or below would test a whole process group
    if (pid <= 0) return qfalse;
    return (kill((pid_t)pid, 0) == 0 || errno == EPERM) ? qtrue : qfalse;
}

void Sys_SetEnv(const char *name, const char *value) {
    // "name=" removes the variable, so an empty value does too
    if (value && value[0])
        setenv(name, value, 1);
    else
        unsetenv(name);
}

int Sys_GetProcessorFeatures(void) {
    if (com_dedicatedBuild) return 0;
    int features = 0;
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        if (d & (1u << 4)) features |= CF_RDTSC;  // time-stamp counter
        if (d & bit_MMX) features |= CF_MMX;
        if (d & bit_SSE) features |= CF_SSE;
        if (d & bit_SSE2) features |= CF_SSE2;
    }
    if (__get_cpuid(0x80000001, &a, &b, &c, &d) && (d & bit_3DNOW)) features |= CF_3DNOW;
    return features;  // never CF_ALTIVEC on this processor
}

// ===========================================================================
// paths and folders
// ===========================================================================

void Sys_SetBinaryPath(const char *path) { Y_strncpyz(sys.binaryPath, path, sizeof(sys.binaryPath)); }
const char *Sys_BinaryPath(void) { return sys.binaryPath; }
const char *Sys_DefaultAppPath(void) { return sys.binaryPath; }
void Sys_SetDefaultInstallPath(const char *path) { Y_strncpyz(sys.installPath, path, sizeof(sys.installPath)); }
const char *Sys_DefaultInstallPath(void) { return sys.installPath[0] ? sys.installPath : Sys_Cwd(); }
const char *Sys_SteamPath(void) { return ""; }
const char *Sys_GogPath(void) { return ""; }

char *Sys_Cwd(void) {
    if (!getcwd(sys.cwd, sizeof(sys.cwd))) sys.cwd[0] = 0;  // at most 259 characters
    sys.cwd[sizeof(sys.cwd) - 1] = 0;
    return sys.cwd;
}

const char *Sys_Dirname(char *path) {
    Y_strncpyz(sys.dirname, path, sizeof(sys.dirname));
    int i = (int)strlen(sys.dirname) - 1;
    while (i > 0 && sys.dirname[i] != PATH_SEP) i--;
    sys.dirname[i > 0 ? i : 0] = 0;  // no separator after the first character: empty
    return sys.dirname;
}

// The per-user folder: $XDG_DATA_HOME (absolute) or ~/.local/share, with the
// "com_homepath" value below it.
const char *Sys_DefaultHomePath(void) {
    if (sys.homePath[0] || !com_homepath) return sys.homePath;
    char base[SYS_PATH_CHARS];
    const char *xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == PATH_SEP) {
        Y_strncpyz(base, xdg, sizeof(base));
    } else {
        const char *home = getenv("HOME");
        if (!home || !home[0]) {
            const struct passwd *pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !home[0]) {
            Com_Printf("Unable to detect CSIDL_APPDATA\n");
            return nullptr;
        }
        Com_sprintf(base, sizeof(base), "%s%c.local%cshare", home, PATH_SEP, PATH_SEP);
    }
    char full[SYS_PATH_CHARS + 2];
    int len = Com_sprintf(full, sizeof(full), "%s%c%s", base, PATH_SEP, com_homepath->string);
    if (len >= SYS_PATH_CHARS) {
        // a cut path would put the user's files somewhere else
        Com_Printf("Unable to detect CSIDL_APPDATA\n");
        return nullptr;
    }
    Y_strncpyz(sys.homePath, full, sizeof(sys.homePath));
    return sys.homePath;
}

FILE *Sys_FOpen(const char *ospath, const char *mode) {
    size_t len = strlen(ospath);
    // names that Windows would silently alter are refused on every platform
    if (len == 0 || ospath[len - 1] == '.' || ospath[len - 1] == ' ') return nullptr;
    return fopen(ospath, mode);
}

qboolean Sys_Mkdir(const char *path) {
    if (mkdir(path, 0750) == 0) return qtrue;
    return errno == EEXIST ? qtrue : qfalse;
}

FILE *Sys_Mkfifo(const char *ospath) { return nullptr; }

// ===========================================================================
// file listings
// ===========================================================================

// Whether a directory entry is a folder; follows symbolic links.
static qboolean Sys_EntryIsFolder(const char *dir, const struct dirent *d) {
    if (d->d_type == DT_DIR) return qtrue;
    if (d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) return qfalse;
    char path[SYS_PATH_CHARS * 2];
    struct stat st;
    Com_sprintf(path, sizeof(path), "%s%c%s", dir, PATH_SEP, d->d_name);
    return (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) ? qtrue : qfalse;
}

static void Sys_ListFilteredFiles(const char *basedir, const char *subdirs, const char *filter, char **list, int *numfiles) {
    if (*numfiles >= SYS_MAX_FOUND - 1) return;
    char search[SYS_PATH_CHARS];
    int len;
    if (subdirs[0])
        len = Com_sprintf(search, sizeof(search), "%s%c%s", basedir, PATH_SEP, subdirs);
    else
        len = Com_sprintf(search, sizeof(search), "%s", basedir);
    if (len >= (int)sizeof(search)) return;  // a cut path would list another folder
    DIR *dir = opendir(search);
    if (!dir) return;
    const struct dirent *d;
    while ((d = readdir(dir)) != nullptr) {
        if (Sys_EntryIsFolder(search, d) && strcmp(d->d_name, ".") && strcmp(d->d_name, "..")) {
            char newsubdirs[SYS_PATH_CHARS];
            if (subdirs[0])
                len = Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s%c%s", subdirs, PATH_SEP, d->d_name);
            else
                len = Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s", d->d_name);
            if (len < (int)sizeof(newsubdirs)) Sys_ListFilteredFiles(basedir, newsubdirs, filter, list, numfiles);
        }
        if (*numfiles >= SYS_MAX_FOUND - 1) break;
        char filename[SYS_PATH_CHARS * 2];
        Com_sprintf(filename, sizeof(filename), "%s%c%s", subdirs, PATH_SEP, d->d_name);
        if (!Com_FilterPath(filter, filename, qfalse)) continue;
        list[*numfiles] = CopyString(filename);
        (*numfiles)++;
    }
    closedir(dir);
}

// True when s0 sorts after s1: the first differing byte within the shorter
// length, compared as signed characters, is smaller in s0.
static qboolean Sys_StrGreater(const char *s0, const char *s1) {
    size_t l0 = strlen(s0), l1 = strlen(s1);
    size_t n = l1 < l0 ? l1 : l0;
    for (size_t i = 0; i < n; i++) {
        if ((signed char)s1[i] > (signed char)s0[i]) return qtrue;
        if ((signed char)s1[i] < (signed char)s0[i]) return qfalse;
    }
    return qfalse;
}

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles, qboolean wantsubs) {
    char *list[SYS_MAX_FOUND];
    int nfiles = 0;

    if (filter) {
        Sys_ListFilteredFiles(directory, "", filter, list, &nfiles);
    } else {
        if (!extension) extension = "";
        qboolean dironly = qfalse;
        if (extension[0] == PATH_SEP && extension[1] == 0) {
            extension = "";
            dironly = qtrue;
        }
        size_t extLen = strlen(extension);
        // an empty folder name lists the root folder
        const char *path = directory[0] ? directory : "/";
        DIR *dir = opendir(path);
        if (dir) {
            const struct dirent *d;
            while ((d = readdir(dir)) != nullptr && nfiles < SYS_MAX_FOUND - 1) {
                qboolean isFolder = Sys_EntryIsFolder(path, d);
                if (wantsubs ? !isFolder : isFolder != dironly) continue;
                if (extLen) {
                    size_t nameLen = strlen(d->d_name);
                    if (nameLen < extLen || Y_stricmp(d->d_name + nameLen - extLen, extension)) continue;
                }
                list[nfiles++] = CopyString(d->d_name);
            }
            closedir(dir);
        }
        // descending bubble sort; names that are prefixes of each other keep their order
        for (qboolean swapped = qtrue; swapped;) {
            swapped = qfalse;
            for (int i = 1; i < nfiles; i++) {
                if (Sys_StrGreater(list[i - 1], list[i])) {
                    char *t = list[i - 1];
                    list[i - 1] = list[i];
                    list[i] = t;
                    swapped = qtrue;
                }
            }
        }
    }

    *numfiles = nfiles;
    if (!nfiles) return nullptr;
    char **listCopy = (char **)Z_Malloc((nfiles + 1) * (int)sizeof(*listCopy));
    memcpy(listCopy, list, nfiles * sizeof(*listCopy));
    listCopy[nfiles] = nullptr;
    return listCopy;
}

void Sys_FreeFileList(char **list) {
    if (!list) return;
    for (int i = 0; list[i]; i++) Z_Free(list[i]);
    Z_Free(list);
}

// ===========================================================================
// native libraries
// ===========================================================================

// The library extension, optionally followed by numeric versions
// ("x.so", "libopenal.so.1"), compared without case.
qboolean Sys_DllExtension(const char *name) {
    if (COM_CompareExtension(name, LIBRARY_EXTENSION)) return qtrue;
    const char *end = name + strlen(name);
    for (;;) {
        const char *p = end;
        while (p > name && p[-1] >= '0' && p[-1] <= '9') p--;
        if (p == end || p == name || p[-1] != '.') return qfalse;
        end = p - 1;  // drop one ".<digits>"
        if (end - name > 3 && !Y_stricmpn(end - 3, LIBRARY_EXTENSION, 3)) return qtrue;
    }
}

static void *Sys_TryLibraryPath(const char *base, const char *name) {
    char libPath[SYS_PATH_CHARS];
    int len = Com_sprintf(libPath, sizeof(libPath), "%s%c%s", base, PATH_SEP, name);
    if (len >= (int)sizeof(libPath)) {
        Com_Printf("Skipping trying to load \"%s\" from \"%s\", file name is too long.\n", name, base);
        return nullptr;
    }
    Com_Printf("Trying to load \"%s\" from \"%s\"...\n", name, base);
    return Sys_LibOpen(libPath);
}

// Names come from settings: a separator would let one reach outside the
// program's and the install folder, so only plain file names are loaded.
void *Sys_LoadDll(const char *name, qboolean useSystemLib) {
    if (!Sys_DllExtension(name)) {
        Com_Printf("Refusing to attempt to load library \"%s\": Extension not allowed.\n", name);
        return nullptr;
    }
    if (strchr(name, '/') || strchr(name, '\\')) {
        Com_Printf("Refusing to attempt to load library \"%s\": Path separators not allowed.\n", name);
        return nullptr;
    }
    void *handle = nullptr;
    if (useSystemLib) {
        Com_Printf("Trying to load \"%s\"...\n", name);
        handle = Sys_LibOpen(name);
    }
    const char *topDir = sys.binaryPath[0] ? sys.binaryPath : ".";
    if (!handle) handle = Sys_TryLibraryPath(topDir, name);
    if (!handle) {
        const char *basePath = Cvar_VariableString("fs_basepath");
        if (!basePath[0]) basePath = ".";
        if (FS_FilenameCompare(topDir, basePath)) handle = Sys_TryLibraryPath(basePath, name);
    }
    if (!handle) Com_Printf("Loading \"%s\" failed\n", name);
    return handle;
}

void *Sys_LoadGameDll(const char *name, vmMainFunc_t *entryPoint, dllSyscall_t systemcalls) {
    if (!Sys_DllExtension(name)) {
        Com_Printf("Refusing to attempt to load library \"%s\": Extension not allowed.\n", name);
        return nullptr;
    }
    Com_Printf("Loading DLL file: %s\n", name);
    void *libHandle = Sys_LibOpen(name);
    if (!libHandle) {
        Com_Printf("Sys_LoadGameDll(%s) failed:\n\"%s\"\n", name, Sys_LibError());
        return nullptr;
    }
    dllEntryFunc_t dllEntry = (dllEntryFunc_t)Sys_LoadFunction(libHandle, "dllEntry");
    vmMainFunc_t vmMain = (vmMainFunc_t)Sys_LoadFunction(libHandle, "vmMain");
    if (!dllEntry || !vmMain) {
        Com_Printf("Sys_LoadGameDll(%s) failed to find vmMain function:\n\"%s\" !\n", name, Sys_LibError());
        Sys_LibClose(libHandle);
        return nullptr;
    }
    Com_Printf("Sys_LoadGameDll(%s) found vmMain function at %p\n", name, (void *)vmMain);
    dllEntry(systemcalls);
    *entryPoint = vmMain;
    return libHandle;
}

void Sys_UnloadDll(void *dllHandle) {
    if (!dllHandle) {
        Com_Printf("Sys_UnloadDll(NULL)\n");
        return;
    }
    Sys_LibClose(dllHandle);
}

// ===========================================================================
// PID file
// ===========================================================================

// "<fs_homepath>/<game>/<name>", or null when there is no home path.
static const char *Sys_PIDFileName(const char *gamedir) {
    static char path[SYS_PATH_CHARS * 2];
    const char *homePath = Cvar_VariableString("fs_homepath");
    if (!homePath[0]) return nullptr;
    Com_sprintf(path, sizeof(path), "%s%c%s%c%s", homePath, PATH_SEP, gamedir, PATH_SEP,
                com_dedicatedBuild ? PID_FILE_NAME_SERVER : PID_FILE_NAME);
    return path;
}

void Sys_InitPIDFile(const char *gamedir) {
    const char *pidFile = Sys_PIDFileName(gamedir);
    if (!pidFile) return;

    qboolean stale = qfalse;
    FILE *f = Sys_FOpen(pidFile, "r");
    if (f) {
        char pidBuffer[64] = {0};
        size_t n = fread(pidBuffer, 1, sizeof(pidBuffer) - 1, f);
        fclose(f);
        stale = (n == 0 || !Sys_PIDIsRunning(atoi(pidBuffer))) ? qtrue : qfalse;
    }

    if (FS_CreatePath(pidFile)) return;
    f = Sys_FOpen(pidFile, "w");
    if (!f) {
        Com_Printf("^3Couldn't write %s.\n", pidFile);
    } else {
        fprintf(f, "%d", Sys_PID());
        fclose(f);
    }

    // the dedicated program replaces a stale file without asking
    if (!stale || com_dedicatedBuild) return;
    char modName[SYS_PATH_CHARS];
    char message[1024];
    FS_GetModDescription(gamedir, modName, sizeof(modName));
    Y_CleanStr(modName);
    Com_sprintf(message, sizeof(message),
                "The last time %s ran, it didn't exit properly. This may be due to inappropriate video settings. "
                "Would you like to start with \"safe\" video settings?",
                modName);
    if (Sys_Dialog(DT_YES_NO, message, "Abnormal Exit") == DR_YES) Cvar_Set("com_abnormalExit", "1");
}

void Sys_RemovePIDFile(const char *gamedir) {
    const char *pidFile = Sys_PIDFileName(gamedir);
    if (pidFile) remove(pidFile);
}

// ===========================================================================
// dialogs
// ===========================================================================

// Reads one answer line from the terminal in line mode, whatever mode the
// text console left it in.
static qboolean Sys_ReadAnswer(char *answer, int size) {
    struct termios saved, lineMode;
    qboolean restore = tcgetattr(STDIN_FILENO, &saved) == 0 ? qtrue : qfalse;
    if (restore) {
        lineMode = saved;
        lineMode.c_lflag |= ICANON | ECHO;
        tcsetattr(STDIN_FILENO, TCSANOW, &lineMode);
    }
    int len = 0;
    qboolean ok = qtrue;
    while (len < size - 1) {
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
            if (errno == EAGAIN && poll(&pfd, 1, -1) < 0 && errno != EINTR) {
                ok = qfalse;
                break;
            }
            continue;
        }
        if (n <= 0) {
            ok = len > 0 ? qtrue : qfalse;
            break;
        }
        if (c == '\n') break;
        answer[len++] = c;
    }
    answer[len] = 0;
    if (restore) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return ok;
}

// A dialog blocks the frame loop that would act on a request to quit, and at
// start-up the video layer's own handler swallows it: while one is up, such a
// signal ends the program as the fatal error the dialog reports does.
static const int sys_dialogSignals[] = {SIGTERM, SIGINT, SIGHUP};
static struct sigaction sys_dialogSaved[3];

static void Sys_DialogSignal(int sig) {
    (void)sig;
    CON_RestoreTerminal();
    _exit(3);  // Sys_Error's exit code
}

void Sys_BeginDialogSignals(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = Sys_DialogSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; i++) sigaction(sys_dialogSignals[i], &sa, &sys_dialogSaved[i]);
}

void Sys_EndDialogSignals(void) {
    for (int i = 0; i < 3; i++) sigaction(sys_dialogSignals[i], &sys_dialogSaved[i], nullptr);
}

// A prompt on standard error; questions are answered on the terminal, and
// "no" without one.
dialogResult_t Sys_TerminalDialog(dialogType_t type, const char *message, const char *title) {
    qboolean question = (type == DT_YES_NO || type == DT_OK_CANCEL) ? qtrue : qfalse;
    fprintf(stderr, "\n%s\n%s\n", title, message);
    if (!question) {
        fflush(stderr);
        return DR_OK;
    }
    fputs(type == DT_YES_NO ? "[y/N] " : "[o/C] ", stderr);
    fflush(stderr);
    char answer[64];
    if (!isatty(STDIN_FILENO) || !Sys_ReadAnswer(answer, sizeof(answer))) {
        fputs("\n", stderr);
        return DR_NO;
    }
    char c = answer[0];
    if (type == DT_YES_NO) return (c == 'y' || c == 'Y') ? DR_YES : DR_NO;
    return (c == 'o' || c == 'O' || c == 'y' || c == 'Y') ? DR_OK : DR_CANCEL;
}

// ===========================================================================
// start-up and exit
// ===========================================================================

void Sys_PlatformInit(void) {
    // every floating-point exception masked, round to nearest
    fedisableexcept(FE_ALL_EXCEPT);
    fesetround(FE_TONEAREST);
}

void Sys_Init(void) {
    Cmd_AddCommand("in_restart", Sys_In_Restart_f);
    Cvar_Set("arch", PLATFORM_STRING);
    Cvar_Set("username", Sys_GetCurrentUser());
}

void Sys_GLimpSafeInit(void) {}
void Sys_GLimpInit(void) {}
void Sys_LaunchAutoupdater(int argc, char **argv) {}

void Sys_Exit(int exitCode) {
    CON_Shutdown();
    // codes 2 and 3 keep the PID file, so the next start asks about safe settings
    if (exitCode < 2 && com_fullyInitialized) Sys_RemovePIDFile(FS_GetCurrentGameDir());
    NET_Shutdown();
    Sys_PlatformExit();
    fflush(nullptr);
    _exit(exitCode);
}

void Sys_Quit(void) { Sys_Exit(0); }

char *Sys_ConsoleInput(void) { return CON_Input(); }
