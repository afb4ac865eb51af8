// cl_keys.cpp -- key numbers, bindings and key dispatch. For now the key
// catcher and the entry points the engine core calls.
#include "client/client_local.h"

static int keyCatchers;  // KEYCATCH_ bits: who gets the keys

int Key_GetCatcher(void) { return keyCatchers; }
void Key_SetCatcher(int catcher) { keyCatchers = catcher; }

void CL_InitKeyCommands(void) {}
void CL_KeyEvent(int key, qboolean down, unsigned time) {}
void CL_CharEvent(int key) {}
void Key_WriteBindings(fileHandle_t f) {}
void Key_KeynameCompletion(void (*callback)(const char *s)) {}
