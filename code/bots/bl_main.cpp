// bl_main.cpp -- the bot library's entry point and top level: GetBotLibAPI
// copies the engine's import table and fills the export table from the one
// slot list; setup, shutdown, library variables, frame, map load and entity
// update; the checks every entry uses.
#include <ctime>

#include "bots/bots_local.h"

// Connects the engine to the library through two function tables. GetBotLibAPI must come first,
// because all messages go out through the import table it stores. Library variables can be set
// before setup, which reads them for its limits and starts the subsystems in order. Map loading,
// frames and entity updates are refused until setup has succeeded, and shutdown takes the
// subsystems down again.
botlibImport_t botimport;
botlibGlobals_t botlibglobals;
int botDeveloper;
int botlibsetup;
static botlibExport_t be_botlib_export;

// ===========================================================================
// checks
// ===========================================================================

int BotLibSetup(const char *caller) {
    if (!botlibglobals.setup) {
        botimport.Print(BOTPRINT_ERROR, "%s: bot library used before being setup\n", caller);
        return 0;
    }
    return 1;
}

int ValidEntityNumber(int num, const char *caller) {
    // The limit is 0 until setup fills it in, so before that every number is refused.
    if (num < 0 || num >= botlibglobals.maxEntities) {
        botimport.Print(BOTPRINT_ERROR, "%s: invalid entity number %d, [0, %d]\n", caller, num, botlibglobals.maxEntities);
        return 0;
    }
    return 1;
}

int ValidClientNumber(int num, const char *caller) {
    if (num < 0 || num >= botlibglobals.maxClients) {
        botimport.Print(BOTPRINT_ERROR, "%s: invalid client number %d, [0, %d]\n", caller, num, botlibglobals.maxClients);
        return 0;
    }
    return 1;
}

int BotLibMaxClients(void) {
    int n = AAS_CountVariable("maxclients", "128");
    return n < BOTLIB_MAX_CLIENTS ? n : BOTLIB_MAX_CLIENTS;
}

int BotLibMaxEntities(void) {
    int n = AAS_CountVariable("maxentities", "1024");
    return n < MAX_GENTITIES ? n : MAX_GENTITIES;
}

void *BotStateFromHandleTable(void *const *table, int handle, const char *kind) {
    // The range is tested before the table is indexed; handle 0 is refused because handles start
    // at 1.
    if (handle <= 0 || handle > BOTLIB_MAX_HANDLES) {
        botimport.Print(BOTPRINT_FATAL, "%s handle %d out of range\n", kind, handle);
        return nullptr;
    }
    if (!table[handle]) {
        botimport.Print(BOTPRINT_FATAL, "invalid %s %d\n", kind, handle);
        return nullptr;
    }
    return table[handle];
}

// Widening to long long keeps the product from overflowing a 32-bit clock_t: with 1000000 ticks a
// second, 2500000 ticks become 2500000000 before the division gives 2500.
int Sys_MilliSeconds(void) { return (int)((long long)clock() * 1000 / CLOCKS_PER_SEC); }

// ===========================================================================
// setup and shutdown
// ===========================================================================

int Export_BotLibSetup(void) {
    botDeveloper = (int)LibVarGetValue("bot_developer");
    // Clears the limits, the time and the setup flag, so a setup that fails leaves the library
    // marked as not set up.
    memset(&botlibglobals, 0, sizeof(botlibglobals));
    if (botDeveloper) Log_Open("botlib.log");
    botimport.Print(BOTPRINT_MESSAGE, "------- BotLib Initialization -------\n");
    // Both limits must be known before the steps run, as EA_Setup sizes its table from maxClients.
    botlibglobals.maxClients = BotLibMaxClients();
    botlibglobals.maxEntities = BotLibMaxEntities();

    int (*const steps[])(void) = {AAS_Setup, EA_Setup, BotSetupWeaponAI, BotSetupGoalAI, BotSetupChatAI, BotSetupMoveAI};
    for (int (*step)(void) : steps) {
        int errnum = step();
        // The first failing step ends setup and its error code goes back to the caller; later
        // steps do not run.
        if (errnum != BOTLIBERR_NONE) return errnum;
    }
    botlibsetup = qtrue;
    botlibglobals.setup = qtrue;
    return BOTLIBERR_NONE;
}

int Export_BotLibShutdown(void) {
    if (!BotLibSetup("BotLibShutdown")) return BOTLIBERR_NOT_SETUP;
    BotShutdownChatAI();
    BotShutdownMoveAI();
    BotShutdownGoalAI();
    BotShutdownWeaponAI();
    BotShutdownWeights();
    BotShutdownCharacters();
    AAS_Shutdown();
    EA_Shutdown();
    // Drops every variable, including those the engine set, so they must be set again before
    // another setup if they are to differ from the defaults.
    LibVarDeAllocAll();
    PC_RemoveAllGlobalDefines();
    // Closed after the subsystems, so the log stays open for writing while they shut down.
    Log_Shutdown();
    botlibsetup = qfalse;
    botlibglobals.setup = qfalse;
    PC_CheckOpenSourceHandles();
    return BOTLIBERR_NONE;
}

// ===========================================================================
// library variables
// ===========================================================================

int Export_BotLibVarSet(const char *varName, const char *value) {
    // Needs no setup, since values such as "maxclients" have to be in place before
    // Export_BotLibSetup reads them.
    LibVarSet(varName, value);
    return 0;
}

int Export_BotLibVarGet(const char *varName, char *value, int size) {
    if (size < 1) return 0;  // no room even for the terminator
    // An unknown name yields an empty string, and text longer than the buffer is cut to size - 1
    // characters.
    Y_strncpyz(value, LibVarGetString(varName), size);
    return 0;
}

// ===========================================================================
// frame, map load, entity update
// ===========================================================================

int Export_BotLibStartFrame(float time) {
    if (!BotLibSetup("BotStartFrame")) return BOTLIBERR_NOT_SETUP;
    return AAS_StartFrame(time);
}

int Export_BotLibLoadMap(const char *mapName) {
    if (!BotLibSetup("BotLoadMap")) return BOTLIBERR_NOT_SETUP;
    botimport.Print(BOTPRINT_MESSAGE, "------------ Map Loading ------------\n");
    int errnum = AAS_LoadMap(mapName);
    // If the map fails to load, the item and brush model steps are skipped and the error is passed
    // on.
    if (errnum) return errnum;
    BotInitLevelItems();
    BotSetBrushModelTypes();
    botimport.Print(BOTPRINT_MESSAGE, "-------------------------------------\n");
    return BOTLIBERR_NONE;
}

int Export_BotLibUpdateEntity(int ent, botEntityUpdate_t *state) {
    if (!BotLibSetup("BotUpdateEntity")) return BOTLIBERR_NOT_SETUP;
    // Checked before the update so that a bad number gets its own error code, distinct from the
    // one for missing setup.
    if (!ValidEntityNumber(ent, "BotUpdateEntity")) return BOTLIBERR_INVALID_ENTITY;
    return AAS_UpdateEntity(ent, state);
}

int BotExportTest(int parm0, char *parm1, vec3_t parm2, vec3_t parm3) { return 0; }

// ===========================================================================
// entry
// ===========================================================================

extern "C" botlibExport_t *GetBotLibAPI(int apiVersion, botlibImport_t *import) {
    if (!import) return nullptr;
    // The table is copied by value, so the engine's struct need not outlive this call. It comes
    // before the version test because the mismatch message is printed through it.
    botimport = *import;
    memset(&be_botlib_export, 0, sizeof(be_botlib_export));
    if (apiVersion != BOTLIB_API_VERSION) {
        botimport.Print(BOTPRINT_ERROR, "Mismatched BOTLIB_API_VERSION: expected %i, got %i\n", BOTLIB_API_VERSION, apiVersion);
        return nullptr;
    }
// Expands to one assignment per slot in the list. Field and function share a name, so a function
// whose signature does not fit its slot fails to compile.
#define BOTLIB_FILL(slot, ret, name, params, neutral) be_botlib_export.name = name;
    BOTLIB_EXPORTS(BOTLIB_FILL)
#undef BOTLIB_FILL
    return &be_botlib_export;
}
