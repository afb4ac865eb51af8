// botlib_import.h -- a stand-in for the server's bot-library import table,
// to be replaced by the server's own table (code/server/sv_bot.cpp) once that
// is built. Its 22 slots forward to the engine core under the harness: the
// zone with the bot-library tag, the hunk, the file system, Com_Printf with
// the server's print levels, and Com_Error. There is no world: traces hit
// nothing, contents are empty and the map has no entity text.
#pragma once

#include <string>

#include "bots/botlib.h"

// Fills the table.
void TH_BotImportTable(botlibImport_t *table);

// The client commands the library sent through the table, one line each:
// "<client>: <command>\n". Cleared by TH_BotImportTable.
const std::string &TH_BotCommands(void);
void TH_BotClearCommands(void);
