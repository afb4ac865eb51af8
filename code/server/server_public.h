// server_public.h -- what the engine core calls of the game server.
#pragma once

#include "bots/botlib.h"
#include "common/ycommon.h"

struct netadr_t;
struct msg_t;

// ===========================================================================
// sv_main.cpp -- server frame and packets
// ===========================================================================

void SV_Init(void);
void SV_Shutdown(const char *finalmsg);
void SV_Frame(int msec);
int SV_FrameMsec(void);
int SV_SendQueuedPackets(void);
void SV_PacketEvent(const netadr_t *from, msg_t *msg);

// ===========================================================================
// sv_game.cpp -- game module host
// ===========================================================================

void SV_ShutdownGameProgs(void);
int SV_GameCommand(void);  // offers the tokenized console line to the game module; not 0: handled

extern int time_game;  // milliseconds the game module took this frame ("com_speeds")

// ===========================================================================
// sv_bot.cpp -- bot library binding
// ===========================================================================

// Fills the 22 engine services the server gives the bot library (the table
// SV_BotInitBotLib binds it with). Traces, contents and PVS tests need a
// loaded map; client commands reach slots of a running server.
void SV_BotFillImport(botlibImport_t *import);

// Draws the bot library's debug polygons through the renderer's function
// (colour, point count, points); value is "r_debugSurface".
void BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points), int value);
