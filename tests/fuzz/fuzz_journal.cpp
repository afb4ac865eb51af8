// fuzz_journal.cpp -- the journal's replay ("journal" 2): "journal.dat" read
// event by event through the event loop, which hands keys, characters,
// mouse and joystick motion to the started client and console lines to the
// command buffer (thrown away here, not run: a journal's commands may be
// anything the player typed).
//
// Input: the journal file. A journal ends with the fatal "Error reading from
// journal file" at its end (or at a damaged length), and a record of an
// unknown type with "Com_EventLoop: bad event type"; an event the client
// refuses may raise a dropped error. Any other error, or any sanitizer
// report, is a finding.
#include "client/client_local.h"
#include "fuzz/fuzz_client.h"

#define FZ_MAX_LOOPS 64

void FZ_Init(void) {
    FZ_StartClient();
    Cvar_Set2("journal", "2", qtrue);
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/journaldata.dat", "", 0);
}

static bool FZ_ExpectedEnd(const thError_t &e) {
    if (!e.raised || e.level == ERRLVL_DROP) return true;  // a bad event may drop what runs
    if (e.level != ERRLVL_FATAL) return false;
    return !strcmp(e.text, "Error reading from journal file") || !strncmp(e.text, "Com_EventLoop: bad event type ", 30);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/journal.dat", data, size);
    Com_ClearErrorState();
    thError_t e = TH_Catch([] {
        Com_InitJournaling();
        if (!com_journalFile) Com_Error(ERRLVL_DROP, "the journal did not open");
        for (int i = 0; i < FZ_MAX_LOOPS; i++) Com_EventLoop();
    });
    Com_ClearErrorState();
    if (!FZ_ExpectedEnd(e)) {
        fprintf(stderr, "journal replay: outside input raised the error \"%s\" (level %d)\n", e.text, e.level);
        abort();
    }
    if (e.raised && e.level == ERRLVL_DROP) TH_Catch([] { CL_Disconnect(qtrue); });
    Com_ClearErrorState();
    if (com_journalFile) FS_FCloseFile(com_journalFile);
    if (com_journalDataFile) FS_FCloseFile(com_journalDataFile);
    com_journalFile = com_journalDataFile = 0;
    Cvar_Set2("journal", "2", qtrue);  // a failed open turned it off
    Cbuf_Init();                       // the console lines replayed are not run
    Field_Clear(&g_consoleField);
    return 0;
}

// ===========================================================================
// seeds: records as the journal writes them
// ===========================================================================

struct fzJournal_t {
    std::string bytes;
    void Event(int time, int type, int value, int value2, const std::string &data = "") {
        int32_t rec[8] = {time, type, value, value2, (int32_t)data.size(), 0, 0, 0};
        bytes.append((const char *)rec, sizeof(rec));
        bytes += data;
    }
};

void FZ_WriteSeeds(void) {
    fzJournal_t j;
    j.Event(100, SYSEV_NONE, 0, 0);
    j.Event(110, SYSEV_KEY, K_CONSOLE, 1);
    j.Event(111, SYSEV_KEY, K_CONSOLE, 0);
    for (char c : std::string("status")) j.Event(120, SYSEV_CHAR, c, 0);
    j.Event(130, SYSEV_KEY, K_BACKSPACE, 1);
    j.Event(140, SYSEV_MOUSE, 5, -3);
    j.Event(150, SYSEV_JOYSTICK_AXIS, 1, 12000);
    j.Event(160, SYSEV_CONSOLE, 0, 0, std::string("echo replayed", 14));
    j.Event(170, SYSEV_NONE, 0, 0);
    FZ_Seed("events", j.bytes);
}
