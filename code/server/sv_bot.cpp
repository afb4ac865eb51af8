// sv_bot.cpp -- the server's binding to the bot library.
//
// For now only the debug polygon drawing, and without the bot library there
// are no polygons to draw.
#include "server/server_public.h"

void BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points), int value) {
    (void)drawPoly;
    (void)value;
}
