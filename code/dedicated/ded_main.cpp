// ded_main.cpp -- the dedicated program's entry: the same start-up as the
// client program without SDL.
#include "common/ycommon.h"
#include "network/network_public.h"

int main(int argc, char **argv) {
    static char commandLine[MAX_CMD_BUFFER];  // as long as the command buffer can queue

    Sys_LaunchAutoupdater(argc, argv);
    Sys_PlatformInit();
    Sys_Milliseconds();
    Sys_ParseArgs(argc, argv);

    Sys_SetBinaryPath(Sys_Dirname(argv[0]));
    Sys_SetDefaultInstallPath(Sys_BinaryPath());

    if (!Com_JoinArgs(commandLine, sizeof(commandLine), argc, argv))
        Sys_Error("The command line is longer than %i characters", (int)sizeof(commandLine) - 1);

    CON_Init();
    Com_Init(commandLine);
    NET_Init();

    Sys_InstallSignals();

    for (;;) Com_Frame();
}
