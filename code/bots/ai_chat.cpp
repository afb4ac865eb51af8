// ai_chat.cpp -- chat, console messages and matching. Until built, the export slots answer the
// neutral result.
#include "bots/bots_local.h"

BOTLIB_EXPORTS_CHAT(BOTLIB_STUB)

int BotSetupChatAI(void) { return BOTLIBERR_NONE; }
void BotShutdownChatAI(void) {}
