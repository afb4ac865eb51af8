// snd_openal.cpp -- the OpenAL back end. Not built yet: its start fails, so
// the front end always falls back to the software mixer.
#include "client/sound/sound_local.h"

qboolean S_AL_Init(soundBackend_t *si) { return qfalse; }
