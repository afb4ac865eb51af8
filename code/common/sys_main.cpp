// sys_main.cpp -- the client program's entry: platform set-up, the command
// line, start-up and the frame loop.
#include <SDL.h>

#include "common/ycommon.h"
#include "network/network_public.h"

int main(int argc, char **argv) {
    static char commandLine[MAX_CMD_BUFFER];  // as long as the command buffer can queue

    Sys_LaunchAutoupdater(argc, argv);

    SDL_version ver;
    SDL_GetVersion(&ver);
    if (ver.major * 1000 + ver.minor * 100 + ver.patch <= 2004) {
        Sys_Dialog(DT_ERROR,
                   va("SDL version 2.0.5 or greater is required, but only version %d.%d.%d was found. "
                      "You may be able to obtain a more recent copy from the SDL project's website.",
                      ver.major, ver.minor, ver.patch),
                   "SDL Library Too Old");
        Sys_Exit(1);
    }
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
