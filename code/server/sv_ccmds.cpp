// sv_ccmds.cpp -- the server's operator commands: starting maps, stopping
// the server, status and info listings, the world sectors.
//
// The commands stay registered for the life of the program. Player
// management, map restarts, console chat and bans join them with their
// own code.
#include "server/server_local.h"

// ===========================================================================
// maps
// ===========================================================================

static void SV_CompleteMapName(char *args, int argNum) {
    if (argNum == 2) Field_CompleteFilename("maps", "bsp", qtrue, qfalse);
}

// "map", "devmap", "spmap", "spdevmap": start a map, with cheats for the dev
// forms; the single-player forms also switch to game type 2.
static void SV_Map_f(void) {
    const char *map = Cmd_Argv(1);
    char expanded[MAX_QPATH];
    Com_sprintf(expanded, sizeof(expanded), "maps/%s.bsp", map);
    if (FS_ReadFile(expanded, nullptr) == -1) {
        Com_Printf("Can't find map %s\n", expanded);
        return;
    }

    // a latched game type takes effect now
    Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_USERINFO | CVAR_LATCH);

    const char *cmd = Cmd_Argv(0);
    qboolean cheat, killBots;
    if (!Y_stricmpn(cmd, "sp", 2)) {
        Cvar_SetValue("g_gametype", 2);
        Cvar_SetValue("g_doWarmup", 0);
        Cvar_SetLatched("sv_maxclients", "8");
        cheat = !Y_stricmp(cmd + 2, "devmap") ? qtrue : qfalse;
        killBots = qtrue;
    } else {
        cheat = killBots = !Y_stricmp(cmd, "devmap") ? qtrue : qfalse;
        if (sv_gametype->integer == 2) Cvar_SetValue("g_gametype", 0);
    }

    char mapname[MAX_QPATH];
    Y_strncpyz(mapname, map, sizeof(mapname));
    SV_SpawnServer(mapname, killBots);
    Cvar_Set("sv_cheats", cheat ? "1" : "0");
}

static void SV_KillServer_f(void) { SV_Shutdown("killserver"); }

static void SV_Heartbeat_f(void) { svs.heartbeatDue = -9999999; }

// ===========================================================================
// listings
// ===========================================================================

static qboolean SV_CheckRunning(void) {
    if (com_sv_running->integer) return qtrue;
    Com_Printf("Server is not running.\n");
    return qfalse;
}

static void SV_Status_f(void) {
    if (!SV_CheckRunning()) return;

    Com_Printf("map: %s\n", sv_mapname->string);
    Com_Printf("cl score ping name            address                                 rate \n");
    Com_Printf("-- ----- ---- --------------- --------------------------------------- -----\n");
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        Com_Printf("%2i ", i);
        Com_Printf("%5i ", sv.gameClients ? SV_GameClientNum(i)->ps.persistant[0] : 0);

        if (cl->state == CS_CONNECTED)
            Com_Printf("CON ");
        else if (cl->state == CS_ZOMBIE)
            Com_Printf("ZMB ");
        else
            Com_Printf("%4i ", cl->ping < 9999 ? cl->ping : 9999);

        Com_Printf("%s", cl->name);
        int pad = 16 - Y_PrintStrlen(cl->name);
        do {
            Com_Printf(" ");
        } while (--pad > 0);

        const char *address = NET_AdrToString(cl->netchan.remoteAddress);
        Com_Printf(S_COLOR_WHITE "%s", address);
        pad = 39 - (int)strlen(address);
        do {
            Com_Printf(" ");
        } while (--pad > 0);

        Com_Printf(" %5i\n", cl->rate);
    }
    Com_Printf("\n");
}

static void SV_Serverinfo_f(void) {
    if (!SV_CheckRunning()) return;
    Com_Printf("Server info settings:\n");
    Info_Print(Cvar_InfoString(CVAR_SERVERINFO));
}

static void SV_Systeminfo_f(void) {
    if (!SV_CheckRunning()) return;
    Com_Printf("System info settings:\n");
    Info_Print(Cvar_InfoString_Big(CVAR_SYSTEMINFO));
}

// Reloads the ban list; there is no ban list yet.
static void SV_RehashBans_f(void) {}

// ===========================================================================
// registration
// ===========================================================================

void SV_AddOperatorCommands(void) {
    if (Cmd_FindCommand("heartbeat")) return;  // registered once

    Cmd_AddCommand("heartbeat", SV_Heartbeat_f);
    Cmd_AddCommand("status", SV_Status_f);
    Cmd_AddCommand("serverinfo", SV_Serverinfo_f);
    Cmd_AddCommand("systeminfo", SV_Systeminfo_f);
    Cmd_AddCommand("sectorlist", SV_SectorList_f);
    const char *mapCommands[] = {"map", "devmap", "spmap", "spdevmap"};
    for (const char *name : mapCommands) {
        Cmd_AddCommand(name, SV_Map_f);
        Cmd_SetCommandCompletionFunc(name, SV_CompleteMapName);
    }
    Cmd_AddCommand("killserver", SV_KillServer_f);
    Cmd_AddCommand("rehashbans", SV_RehashBans_f);
}

// The commands stay for the life of the program.
void SV_RemoveOperatorCommands(void) {}
