// fuzz_history.cpp -- the console's history file ("y3history"): read at the
// client's start, walked through with the arrow keys into the console line,
// completed and drawn, then written back and read again.
//
// Input: the file. No error at all is expected.
#include "client/client_local.h"
#include "fuzz/fuzz_client.h"

void FZ_Init(void) {
    FZ_StartClient();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/" HISTORY_FILE, data, size);
    FZ_NoError("history", [] {
        CL_LoadConsoleHistory();
        for (int i = 0; i < COMMAND_HISTORY + 2; i++) Console_Key(K_UPARROW);
        for (int i = 0; i < 4; i++) Console_Key(K_DOWNARROW);
        Console_Key(K_TAB);
        Console_Key(K_END);
        Console_Key(K_BACKSPACE);
        CL_SaveConsoleHistory();
        CL_LoadConsoleHistory();
        Field_Clear(&g_consoleField);
    });
    return 0;
}

void FZ_WriteSeeds(void) {
    FZ_Seed("three", "3 0 6 map q3 0 0 6 status 2 1 11 say \"hi\" x ");
    FZ_Seed("damaged", "4 9 100 short 0 0 -5 x -3 -7 2 ab 5 5 0  ");
}
