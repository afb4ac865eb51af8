// snd_main.cpp -- the sound front end the client calls. For now sound is
// off: every entry point returns at once.
#include "client/client_public.h"

void S_Init(void) {}
void S_Shutdown(void) {}
void S_Update(void) {}
void S_DisableSounds(void) {}
void S_StopAllSounds(void) {}
void S_BeginRegistration(void) {}
void S_ClearSoundBuffer(void) {}
