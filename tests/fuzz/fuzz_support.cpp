// fuzz_support.cpp -- the part of every fuzz target that is not its parser:
// libFuzzer's initialisation hook (core start, seed writing), the error
// policy and the CPU-time budget of one call.
#include "fuzz/fuzz.h"

#include "collision/cm_local.h"
#include "server/server_local.h"
#include "support/bot_files.h"
#include "support/renderer_fixture.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ===========================================================================
// seeds
// ===========================================================================

static const char *fz_seedDir;

void FZ_Seed(const char *name, const void *data, size_t length) {
    std::string path = std::string(fz_seedDir) + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || (length && fwrite(data, 1, length, f) != length) || fclose(f) != 0) {
        fprintf(stderr, "cannot write the seed %s\n", path.c_str());
        _exit(1);
    }
}

// ===========================================================================
// core
// ===========================================================================

// Printing goes to a redirect that is thrown away: the parsers print a lot
// about bad input, and the text is not what is being tested. FZ_VERBOSE=1
// leaves it on the console, for replaying a reproducer.
static char fz_printBuffer[8192];
static bool fz_verbose;

static void FZ_DropPrints(const char *text) {}

void FZ_StartCore(bool withHunk) {
    TH_StartCore(withHunk);
    if (!fz_verbose) Com_BeginRedirect(fz_printBuffer, sizeof(fz_printBuffer), FZ_DropPrints);
}

static thTempDir_t *fz_fsDir;

void FZ_StartFileSystem(thTempDir_t *dir, void (*write)(const char *root)) {
    FZ_StartCore(true);
    TH_MakeTempDir(dir);
    TH_WriteFile(dir->path, BASEGAME "/default.cfg", "\n", 1);
    if (write) write(dir->path);
    Cvar_Get("com_basegame", BASEGAME, CVAR_INIT);
    Cvar_Get("com_standalone", "0", CVAR_ROM);
    Cvar_Set("fs_basepath", dir->path);
    Cvar_Set("fs_homepath", dir->path);
    FZ_DropOnly("FS_InitFilesystem", [] { FS_InitFilesystem(); });
    fz_fsDir = dir;
    atexit([] { TH_RemoveTempDir(fz_fsDir); });
}

void FZ_StartBotLibrary(thTempDir_t *dir) {
    FZ_StartFileSystem(dir);
    botlibImport_t import;
    SV_BotFillImport(&import);
    if (!GetBotLibAPI(BOTLIB_API_VERSION, &import)) abort();
}

int FZ_LoadServerWorld(const char *path, const std::vector<uint8_t> &bsp) {
    static gentity_t ents[4];
    memset(&sv, 0, sizeof(sv));
    SV_LocateGameData(ents, 4, (int)sizeof(gentity_t), nullptr, 0);
    sv.state = SERVER_RUNNING;
    int checksum = 0;
    CM_LoadMapFromMemory(path, bsp.data(), (int)bsp.size(), qfalse, &checksum);
    SV_ClearWorld();
    return checksum;
}

void FZ_WriteBotFiles(const thTempDir_t *dir) {
    for (const pk3Member_t &f : BF_BotFiles()) TH_WriteFile(dir->path, (BASEGAME "/" + f.name).c_str(), f.data.data(), f.data.size());
}

void FZ_ExpectZoneBack(int before, const char *who) {
    if (Z_AvailableMemory() == before) return;
    fprintf(stderr, "%s kept %d zone bytes\n", who, before - Z_AvailableMemory());
    abort();
}

void FZ_ExpectWorldLoadGivesBack(void (*load)(void), void (*shutDown)(void)) {
    Hunk_SetMark();
    Cvar_Set("com_errorMessage", "");  // the error path keeps each message in the zone
    const int hunkBefore = Hunk_MemoryRemaining(), zoneBefore = Z_AvailableMemory();
    load();
    Cvar_Set("com_errorMessage", "");
    FZ_ExpectZoneBack(zoneBefore, "the world load");  // its grids and side files
    shutDown();
    Hunk_ClearToMark();
    if (Hunk_MemoryRemaining() != hunkBefore) {
        fprintf(stderr, "the world load kept %d hunk bytes\n", hunkBefore - Hunk_MemoryRemaining());
        abort();
    }
}

static thTempDir_t fz_clientBase, fz_clientHome;

void FZ_StartClientFiles(void) {
    FZ_StartCore(true);
    TH_MakeTempDir(&fz_clientBase);
    TH_MakeTempDir(&fz_clientHome);
    atexit([] {
        TH_RemoveTempDir(&fz_clientBase);
        TH_RemoveTempDir(&fz_clientHome);
    });
    std::string error;
    if (!TH_StartClientFiles(fz_clientBase.path, fz_clientHome.path, &error)) Com_Error(ERRLVL_FATAL, "%s", error.c_str());
}

const char *FZ_ClientHome(void) { return fz_clientHome.path; }
const char *FZ_ClientBase(void) { return fz_clientBase.path; }

static void FZ_StartupStep(const char *what, void (*fn)(void)) {
    thError_t e = TH_Catch(fn);
    if (e.raised) {
        fprintf(stderr, "%s: error \"%s\" (level %d)\n", what, e.text, e.level);
        _exit(1);
    }
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    const char *verbose = getenv("FZ_VERBOSE");
    fz_verbose = verbose && verbose[0] == '1';
    // the core is not in a frame: an error here has nowhere to go but out
    FZ_StartupStep("FZ_Init", FZ_Init);
    for (int i = 1; i < *argc; i++) {
        const char *arg = (*argv)[i];
        if (!strncmp(arg, "-write_seeds=", 13)) {
            fz_seedDir = arg + 13;
            FZ_StartupStep("FZ_WriteSeeds", FZ_WriteSeeds);
            fflush(nullptr);
            _exit(0);  // no leak report of the core that stays started
        }
    }
    return 0;
}

// ===========================================================================
// errors and budgets
// ===========================================================================

// The error policy: fatal errors always abort, dropped ones when the parser
// must report bad input by its result alone.
static void FZ_Check(const char *what, const thError_t &e, bool dropAllowed) {
    if (!e.raised) return;
    if (fz_verbose) fprintf(stderr, "%s: error \"%s\" (level %d)\n", what, e.text, e.level);
    if (e.level == ERRLVL_FATAL || !dropAllowed) {
        fprintf(stderr, "%s: outside input raised the error \"%s\" (level %d)\n", what, e.text, e.level);
        abort();
    }
}

static thError_t FZ_Run(void (*fn)(void *), void *arg) {
    Com_ClearErrorState();
    return TH_Catch([&] { fn(arg); });
}

bool FZ_DropOnly(const char *what, void (*fn)(void *), void *arg) {
    thError_t e = FZ_Run(fn, arg);
    FZ_Check(what, e, true);
    return e.raised;
}

void FZ_NoError(const char *what, void (*fn)(void *), void *arg) { FZ_Check(what, FZ_Run(fn, arg), false); }

static sigjmp_buf fz_budgetJump;
static volatile sig_atomic_t fz_budgetArmed;

static void FZ_BudgetExpired(int) {
    if (fz_budgetArmed) {
        fz_budgetArmed = 0;
        siglongjmp(fz_budgetJump, 1);
    }
}

// CPU time of the thread that runs the inputs, signalled to that thread.
static timer_t fz_budgetTimer;

static void FZ_SetTimer(int msec) {
    itimerspec t{};
    t.it_value.tv_sec = msec / 1000;
    t.it_value.tv_nsec = (long)(msec % 1000) * 1000000;
    timer_settime(fz_budgetTimer, 0, &t, nullptr);
}

bool FZ_WithBudget(int msec, const char *what, void (*fn)(void *), void *arg) {
    static bool installed;
    if (!installed) {
        struct sigaction sa {};
        sa.sa_handler = FZ_BudgetExpired;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGVTALRM, &sa, nullptr);
        sigevent ev{};
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = SIGVTALRM;
        ev._sigev_un._tid = gettid();  // glibc names no accessor for it
        if (timer_create(CLOCK_THREAD_CPUTIME_ID, &ev, &fz_budgetTimer) != 0) {
            perror("timer_create");
            abort();
        }
        installed = true;
    }
    jmp_buf *volatile savedTrap = com_errorTrap;
    if (sigsetjmp(fz_budgetJump, 1)) {
        // left from inside the call: its catch frame is gone
        FZ_SetTimer(0);
        com_errorTrap = savedTrap;
        Com_ClearErrorState();
        return false;
    }
    fz_budgetArmed = 1;
    FZ_SetTimer(msec);
    thError_t e = FZ_Run(fn, arg);
    fz_budgetArmed = 0;
    FZ_SetTimer(0);
    FZ_Check(what, e, true);
    return true;
}
