// sdl_input.cpp -- input through SDL: keyboard, mouse, joysticks and window
// events into the engine's event queue. For now it only keeps the window
// the renderer hands over.
#include "client/client_local.h"

static void *in_window;  // the renderer's window, or null

void IN_Init(void *windowData) { in_window = windowData; }
void IN_Shutdown(void) { in_window = nullptr; }
void IN_Restart(void) {}
void IN_Frame(void) {}
