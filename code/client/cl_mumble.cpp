// cl_mumble.cpp -- the positional-audio link of an outside voice program.
// For now no link is open, so the frame's update goes nowhere.
#include "client/client_local.h"

void CL_UpdateMumble(const vec3_t position, const vec3_t forward, const vec3_t top) {}

// No link can be opened yet.
qboolean CL_MumbleIsLinked(void) { return qfalse; }
qboolean CL_MumbleLink(const char *applicationName) { return qfalse; }
