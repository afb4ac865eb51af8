// sys_main.cpp -- the client program's entry: platform set-up, the command
// line, start-up and the frame loop.
#include "common/ycommon.h"
#include "network/network_public.h"

int main(int argc, char **argv) {
    char commandLine[MAX_STRING_CHARS];

    Sys_LaunchAutoupdater(argc, argv);
    Sys_PlatformInit();
    Sys_Milliseconds();
    Sys_ParseArgs(argc, argv);

    Sys_SetBinaryPath(Sys_Dirname(argv[0]));
    Sys_SetDefaultInstallPath(Sys_BinaryPath());

    Com_JoinArgs(commandLine, sizeof(commandLine), argc, argv);

    CON_Init();
    Com_Init(commandLine);
    NET_Init();

    Sys_InstallSignals();

    for (;;) Com_Frame();
}
