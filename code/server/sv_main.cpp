// sv_main.cpp -- the server frame and packet dispatch.
#include "server/server_public.h"

int time_game;

void SV_Init(void) {}
void SV_Shutdown(const char *finalmsg) {}
void SV_Frame(int msec) {}
void SV_PacketEvent(const netadr_t *from, msg_t *msg) {}
void SV_ShutdownGameProgs(void) {}

// Without a running map the dedicated frame is one server frame at 20 Hz.
int SV_FrameMsec(void) { return 50; }
int SV_SendQueuedPackets(void) { return 1000; }

// Until the game module host lands: no module takes console commands.
int SV_GameCommand(void) { return 0; }
