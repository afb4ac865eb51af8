// sv_ccmds.cpp -- the server's operator commands: player lookups, starting
// and restarting maps, kicking, status and info listings, chat from the
// console, and the address ban list with its file and connect check.
//
// The commands stay registered for the life of the program; so does the
// ban list, which every change writes back to its file at once.
#include <stdlib.h>

#include "server/server_local.h"

// Carries out what an operator types at the server console and keeps the ban list those commands
// edit. Handlers take their arguments from the command tokenizer, check for a running server where
// they need one, find a client by slot number or name, and then act on svs.clients or the game
// module. The first serverBansCount entries of a fixed array are the list: adding, deleting and
// flushing change the array and then write it out, while rehashing refills it from the file.
// SV_IsBanned consults only the array, so a file edited by hand takes effect after a rehash.
svBan_t serverBans[SERVER_MAXBANS];
int serverBansCount;

static qboolean SV_CheckRunning(void) {
    if (com_sv_running->integer) return qtrue;
    Com_Printf("Server is not running.\n");
    return qfalse;
}

// ===========================================================================
// player lookups
// ===========================================================================

// The value of an all-digit text (the empty text counts as 0), saturated so
// that a long number cannot overflow; -1 when another character is in it.
static int SV_SlotNumber(const char *s) {
    int value = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return -1;
        // Above 100000000 the value jumps to 1000000000 and stays there, while the largest value
        // computed normally is 1000000009, which still fits an int. "12" goes 1, then 12; twenty
        // nines end at 1000000000, which the slot range check rejects.
        value = value > 100000000 ? 1000000000 : value * 10 + (*s - '0');
    }
    return value;
}

// The player argument of a lookup; nothing without a running server.
static const char *SV_PlayerArgument(void) {
    // Says nothing here, as the commands report a stopped server through SV_CheckRunning before
    // they look up a player.
    if (!com_sv_running->integer) return nullptr;
    if (Cmd_Argc() < 2) {
        Com_Printf("No player specified.\n");
        return nullptr;
    }
    return Cmd_Argv(1);
}

// Accepts a slot number only and prints the reason for each refusal, so callers can simply return
// on null. The slot must be in range and in use.
static svClient_t *SV_GetPlayerByNum(void) {
    const char *s = SV_PlayerArgument();
    if (!s) return nullptr;
    int idnum = SV_SlotNumber(s);
    if (idnum < 0) {
        Com_Printf("Bad slot number: %s\n", s);
        return nullptr;
    }
    if (idnum >= sv_maxclients->integer) {
        Com_Printf("Bad client slot: %i\n", idnum);
        return nullptr;
    }
    svClient_t *cl = &svs.clients[idnum];
    if (cl->state == CS_FREE) {
        Com_Printf("Client %i is not active\n", idnum);
        return nullptr;
    }
    return cl;
}

static svClient_t *SV_GetPlayerByHandle(void) {
    const char *s = SV_PlayerArgument();
    if (!s) return nullptr;

    int plid = SV_SlotNumber(s);
    // A number naming an occupied slot wins over a player whose name is that number. If the slot
    // is free or out of range, the text is still tried as a name.
    if (plid >= 0 && plid < sv_maxclients->integer && svs.clients[plid].state != CS_FREE) return &svs.clients[plid];

    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        // The name is compared as stored and then without colour codes, ignoring case both times,
        // so the operator may type either form. The lowest matching slot wins.
        if (!Y_stricmp(cl->name, s)) return cl;
        char cleanName[64];
        Y_strncpyz(cleanName, cl->name, sizeof(cleanName));
        Y_CleanStr(cleanName);
        if (!Y_stricmp(cleanName, s)) return cl;
    }
    Com_Printf("Player %s is not on the server\n", s);
    return nullptr;
}

static void SV_CompletePlayerName(char *args, int argNum) {
    // Only the first argument is completed, and only while client slots exist.
    if (argNum != 2 || !svs.clients) return;
    char names[MAX_CLIENTS][MAX_NAME_LENGTH];
    const char *namesPtr[MAX_CLIENTS];
    int count = 0;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        // The local arrays hold MAX_CLIENTS names, so the loop must not go past that, whatever the
        // cvar says.
        if (i >= MAX_CLIENTS) break;
        Y_strncpyz(names[count], cl->name, sizeof(names[count]));
        Y_CleanStr(names[count]);
        namesPtr[count] = names[count];
        count++;
    }
    // Sorts the pointers and leaves the names in place, so the comparison function receives
    // pointers to pointers.
    qsort((void *)namesPtr, count, sizeof(namesPtr[0]), Com_strCompare);
    Field_CompletePlayerName(namesPtr, count);
}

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
    // A null buffer asks only whether the file exists. Checking first means a mistyped or omitted
    // name leaves the running game alone.
    if (FS_ReadFile(expanded, nullptr) == -1) {
        Com_Printf("Can't find map %s\n", expanded);
        return;
    }

    // a latched game type takes effect now
    Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_USERINFO | CVAR_LATCH);

    const char *cmd = Cmd_Argv(0);
    qboolean cheat, killBots;
    // The name the command was typed with picks the mode. For "spdevmap" the prefix matches and
    // the rest, "devmap", turns cheats on; "spmap" leaves "map", so cheats stay off.
    if (!Y_stricmpn(cmd, "sp", 2)) {
        Cvar_SetValue("g_gametype", 2);
        Cvar_SetValue("g_doWarmup", 0);
        Cvar_SetLatched("sv_maxclients", "8");
        cheat = !Y_stricmp(cmd + 2, "devmap") ? qtrue : qfalse;
        killBots = qtrue;
    } else {
        // Outside single player the same test decides both values: "devmap" allows cheats and
        // removes bots, "map" does neither.
        cheat = killBots = !Y_stricmp(cmd, "devmap") ? qtrue : qfalse;
        // Game type 2 belongs to the single-player forms, so a plain map start falls back to 0 and
        // leaves other game types alone.
        if (sv_gametype->integer == 2) Cvar_SetValue("g_gametype", 0);
    }

    char mapname[MAX_QPATH];
    // Copied because map points into the command arguments, which change if another command is
    // tokenized while the server spawns.
    Y_strncpyz(mapname, map, sizeof(mapname));
    SV_SpawnServer(mapname, killBots);
    Cvar_Set("sv_cheats", cheat ? "1" : "0");
}

// One game frame of a restart: no bot frame, unlike a map start.
static void SV_RestartFrame(void) {
    // The frame runs at the current time and both clocks then move on by 100 ms together, so each
    // call sees a later time than the one before.
    VM_Call(gvm, GAMECMD_RUN_FRAME, sv.time);
    sv.time += 100;
    svs.time += 100;
}

// "map_restart [delay]": the game module starts over on the same map and
// the clients stay; with a delay and no warm-up it is only scheduled.
static void SV_MapRestart_f(void) {
    // The restart below stores com_frameTime as the server id, so a second request in the same
    // frame finds them equal and is dropped.
    if (com_sv_running->integer && sv.serverId == com_frameTime) return;  // once per frame
    if (!SV_CheckRunning()) return;
    // A restart is already scheduled, and further requests do not move it.
    if (sv.restartTime) return;

    // The delay is in seconds and defaults to 5. At sv.time 60000, "map_restart 10" sets the
    // restart to 70000 and announces that time to clients in a configstring; "map_restart 0"
    // restarts at once.
    int delay = Cmd_Argc() > 1 ? atoi(Cmd_Argv(1)) : 5;
    if (delay && !Cvar_VariableIntegerValue("g_doWarmup")) {
        sv.restartTime = sv.time + delay * 1000;
        SV_SetConfigstring(5, va("%i", sv.restartTime));
        return;
    }

    // A changed slot count or game type cannot be applied to the running map, so this becomes a
    // full spawn of the same map.
    if (sv_maxclients->modified || sv_gametype->modified) {
        Com_Printf("variable change -- restarting.\n");
        char mapname[MAX_QPATH];
        Y_strncpyz(mapname, Cvar_VariableString("mapname"), sizeof(mapname));
        SV_SpawnServer(mapname, qfalse);
        return;
    }

    // Flipping one bit makes the value differ from the one before each restart, going 0, 4, 0 and
    // so on.
    svs.spawnToggle ^= 4;
    sv.serverId = com_frameTime;
    Cvar_Set("sv_serverid", va("%i", sv.serverId));
    for (int i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state == CS_PRIMED) svs.clients[i].timeShift = sv.restartTime;
    }

    // The loading state and the restarting flag cover both the module's start and its first
    // frames; they are reset only once the game has settled.
    sv.state = SERVER_LOADING;
    sv.restarting = qtrue;
    SV_RestartGameProgs();
    // Three frames let the new game settle before any client re-enters. With the frame at the end
    // of the function, a restart moves the clocks on by 400 ms.
    for (int i = 0; i < 3; i++) SV_RestartFrame();
    sv.state = SERVER_RUNNING;
    sv.restarting = qfalse;

    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        // Free slots and zombies have no player to carry over.
        if (cl->state < CS_CONNECTED) continue;
        qboolean isBot = cl->netchan.remoteAddress.type == NETADR_BOT ? qtrue : qfalse;
        // Queued before the game module is asked again, so the client hears of the restart ahead
        // of anything the module sends it while connecting.
        SV_AddServerCommand(cl, "map_restart\n");
        // The module may refuse a player it had admitted before. The result is 0 for admission, or
        // else an address inside the module, which VM_ExplicitArgPtr turns into a usable pointer
        // to the reason.
        intptr_t denied = VM_Call(gvm, GAMECMD_CLIENT_CONNECT, i, qfalse, isBot);
        if (denied) {
            SV_DropClient(cl, (const char *)VM_ExplicitArgPtr(gvm, denied));
            Com_Printf("SV_MapRestart_f(%d): dropped client %i - denied!\n", delay, i);
            continue;
        }
        // Only a client that was already playing has a last command worth resuming from; the
        // others enter without one.
        SV_ClientEnterWorld(cl, cl->state == CS_ACTIVE ? &cl->lastUsercmd : nullptr);
    }
    // Runs with the clients back in the world, so the game has processed them once before normal
    // frames go on.
    SV_RestartFrame();
}

static void SV_KillServer_f(void) { SV_Shutdown("killserver"); }

// Sets the due time far into the past, so the next check finds a heartbeat overdue.
static void SV_Heartbeat_f(void) { svs.heartbeatDue = -9999999; }

// ===========================================================================
// kicking
// ===========================================================================

static void SV_KickClient(svClient_t *cl) {
    SV_DropClient(cl, "was kicked");
    // Must follow the drop, as the linger time is counted from this value.
    cl->lastPacketTime = svs.time;  // the zombie lingers its full time
}

// Every player not on loopback, or only the bots.
static void SV_KickAllOf(qboolean botsOnly) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        // The loopback player is the host, whose removal the single kicks refuse too.
        if (cl->netchan.remoteAddress.type == NETADR_LOOPBACK) continue;
        if (botsOnly && cl->netchan.remoteAddress.type != NETADR_BOT) continue;
        SV_KickClient(cl);
    }
}

static void SV_Kick_f(void) {
    if (!SV_CheckRunning()) return;
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n");
        return;
    }
    // The lookup comes before the special words, so a player actually named "all" is kicked alone.
    // Without such a player its "not on the server" message appears even though the group kick
    // goes ahead.
    svClient_t *cl = SV_GetPlayerByHandle();
    if (!cl) {
        if (!Y_stricmp(Cmd_Argv(1), "all"))
            SV_KickAllOf(qfalse);
        else if (!Y_stricmp(Cmd_Argv(1), "allbots"))
            SV_KickAllOf(qtrue);
        return;
    }
    if (cl->netchan.remoteAddress.type == NETADR_LOOPBACK) {
        Com_Printf("Cannot kick host player\n");
        return;
    }
    SV_KickClient(cl);
}

static void SV_KickBots_f(void) {
    if (SV_CheckRunning()) SV_KickAllOf(qtrue);
}

static void SV_KickAll_f(void) {
    if (SV_CheckRunning()) SV_KickAllOf(qfalse);
}

// Serves both "kicknum" and "clientkick", which is why the usage text prints the name that was
// typed.
static void SV_KickNum_f(void) {
    if (!SV_CheckRunning()) return;
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: %s <client number>\n", Cmd_Argv(0));
        return;
    }
    svClient_t *cl = SV_GetPlayerByNum();
    if (!cl) return;
    if (cl->netchan.remoteAddress.type == NETADR_LOOPBACK) {
        Com_Printf("Cannot kick host player\n");
        return;
    }
    SV_KickClient(cl);
}

// ===========================================================================
// listings
// ===========================================================================

static void SV_Status_f(void) {
    if (!SV_CheckRunning()) return;

    Com_Printf("map: %s\n", sv_mapname->string);
    Com_Printf("cl score ping name            address                                 rate \n");
    Com_Printf("-- ----- ---- --------------- --------------------------------------- -----\n");
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        Com_Printf("%2i ", i);
        // The score comes from the game module's client data, which exists only after the module
        // has registered it; until then 0 is shown.
        Com_Printf("%5i ", sv.gameClients ? SV_GameClientNum(i)->ps.persistant[0] : 0);

        if (cl->state == CS_CONNECTED)
            Com_Printf("CON ");
        else if (cl->state == CS_ZOMBIE)
            Com_Printf("ZMB ");
        else
            Com_Printf("%4i ", cl->ping < 9999 ? cl->ping : 9999);

        Com_Printf("%s", cl->name);
        // Padding counts visible characters, so colour codes do not shift the columns. A name of 6
        // gets 10 blanks; one of 20 gives -4, but the loop body runs first and still prints one.
        int pad = 16 - Y_PrintStrlen(cl->name);
        do {
            Com_Printf(" ");
        } while (--pad > 0);

        const char *address = NET_AdrToString(cl->netchan.remoteAddress);
        Com_Printf(S_COLOR_WHITE "%s", address);
        // 39 characters is the width of a fully written IPv6 address, and here too at least one
        // blank follows.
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
    // Uses the big variant because the system info can outgrow an ordinary info string.
    Info_Print(Cvar_InfoString_Big(CVAR_SYSTEMINFO));
}

static void SV_DumpUser_f(void) {
    if (!SV_CheckRunning()) return;
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: dumpuser <userid>\n");
        return;
    }
    svClient_t *cl = SV_GetPlayerByHandle();
    if (!cl) return;
    Com_Printf("userinfo\n");
    Com_Printf("--------\n");
    Info_Print(cl->userinfo);
}

// ===========================================================================
// chat from the console (dedicated server only)
// ===========================================================================

// Room for the text in "chat \"%s\"" within the longest server command.
#define SV_CHAT_TEXT 1016

// Says the prefix and the text to one client, or to all without one; a text
// in quotes loses its first and last character. Cut so that the chat
// command still fits a server command.
static void SV_ConsoleChat(svClient_t *cl, const char *prefix, const char *args) {
    char quoted[MAX_STRING_CHARS];
    Y_strncpyz(quoted, args, sizeof(quoted));
    const char *p = quoted;
    if (*quoted == '"') {
        quoted[strlen(quoted) - 1] = 0;
        p = quoted + 1;
    }
    // At most 1015 characters of text fit, and the word chat, the blank and two quotes add 7, for
    // 1022 in all.
    char text[SV_CHAT_TEXT];
    Com_sprintf(text, sizeof(text), "%s%s", prefix, p);
    Com_Printf("%s\n", text);
    // The text goes in as an argument, so percent signs typed by the operator are printed as they
    // are.
    SV_SendServerCommand(cl, "chat \"%s\"", text);
}

static void SV_ConSay_f(void) {
    if (!SV_CheckRunning()) return;
    if (Cmd_Argc() < 2) return;
    SV_ConsoleChat(nullptr, "console: ", Cmd_Args());
}

static void SV_ConTell_f(void) {
    if (!SV_CheckRunning()) return;
    if (Cmd_Argc() < 3) {
        Com_Printf("Usage: tell <client number> <text>\n");
        return;
    }
    svClient_t *cl = SV_GetPlayerByNum();
    if (!cl) return;
    // Everything from the second argument on is the message; the first was the slot number.
    SV_ConsoleChat(cl, "console_tell: ", Cmd_ArgsFrom(2));
}

static void SV_ConSayto_f(void) {
    if (!SV_CheckRunning()) return;
    if (Cmd_Argc() < 3) {
        Com_Printf("Usage: sayto <player name> <text>\n");
        return;
    }
    char name[MAX_NAME_LENGTH];
    // Turns the typed or completed form of the name into plain text, to match names stripped of
    // colour codes below.
    Com_FieldStringToPlayerName(name, sizeof(name), Cmd_Argv(1));
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        char cleanName[MAX_NAME_LENGTH];
        Y_strncpyz(cleanName, cl->name, sizeof(cleanName));
        Y_CleanStr(cleanName);
        if (Y_stricmp(cleanName, name)) continue;
        SV_ConsoleChat(cl, "console_sayto: ", Cmd_ArgsFrom(2));
        // Only the first match gets the message, even if several players share the name.
        return;
    }
    Com_Printf("No such player name: %s.\n", name);
}

// ===========================================================================
// address bans
// ===========================================================================
// Ranges are an address and a count of leading bits. Exceptions override
// bans at connect. The file holds one "flag address bits" line per entry.

static int SV_MaxSubnetBits(netadrType_t type) { return type == NETADR_IP ? 32 : 128; }

// The bits the commands take: 1 up to the address width, else the width.
static int SV_ClampSubnetBits(netadrType_t type, int bits) {
    int max = SV_MaxSubnetBits(type);
    // Out-of-range counts mean the single address, not a wider range: for IPv4, 24 stays 24, while
    // 0 and 40 both become 32. A mistyped count therefore cannot ban everybody.
    return bits < 1 || bits > max ? max : bits;
}

// Address text of an entry; an unparsed one has none of its own.
static const char *SV_BanAddressText(const svBan_t *ban) { return ban->ip.type == NETADR_BAD ? "(bad address)" : NET_AdrToString(ban->ip); }

// The file's name below the home root; qfalse when the file is off.
static qboolean SV_BanFileName(char *out, int size) {
    if (!sv_banFile->string[0]) return qfalse;
    Com_sprintf(out, size, "%s/%s", FS_GetCurrentGameDir(), sv_banFile->string);
    return qtrue;
}

static void SV_RehashBans_f(void) {
    // Emptied before anything can fail, so a disabled, missing or too short file leaves no bans in
    // force.
    serverBansCount = 0;
    char filepath[MAX_QPATH];
    if (!sv_banFile || !SV_BanFileName(filepath, sizeof(filepath))) return;

    fileHandle_t f;
    long filelen = FS_SV_FOpenFileRead(filepath, &f);
    if (!f) return;
    if (filelen < 2) {
        FS_FCloseFile(f);
        return;
    }
    // One byte more than the file, for the terminator that lets the string functions stop at the
    // end of the data.
    char *data = (char *)Z_Malloc((int)filelen + 1);
    int len = FS_Read(data, (int)filelen, f);
    FS_FCloseFile(f);
    if (len < 0) len = 0;
    data[len] = 0;

    // Each line takes a slot, also a damaged one (its entry matches no
    // client); a line never runs into the next. A last line without its
    // line feed ends the list.
    char *end = data + len;
    char *line = data;
    while (serverBansCount < SERVER_MAXBANS && line + 2 < end) {
        char *lf = (char *)memchr(line, '\n', end - line);
        if (!lf) break;
        *lf = 0;

        svBan_t *ban = &serverBans[serverBansCount++];
        memset(ban, 0, sizeof(*ban));
        ban->isexception = line[0] != '0' ? 1 : 0;
        char *addr = line + 2;
        // A line of two characters or fewer has no address part, and the search would otherwise
        // start beyond its end.
        char *blank = lf - line > 2 ? strchr(addr, ' ') : nullptr;
        if (blank) {
            *blank = 0;
            if (NET_StringToAdr(addr, &ban->ip, NETADR_UNSPEC)) {
                ban->subnet = atoi(blank + 1);
                // Counts in the file get the same limits as typed ones, so a missing or zero count
                // narrows the entry to the single address.
                if (ban->ip.type == NETADR_IP || ban->ip.type == NETADR_IP6) ban->subnet = SV_ClampSubnetBits(ban->ip.type, ban->subnet);
            }
        }
        line = lf + 1;
    }
    Z_Free(data);
}

// Written whole to a temporary file that then replaces the old one, so that
// a server stopped while writing keeps the previous list.
static void SV_WriteBans(void) {
    char filepath[MAX_QPATH];
    if (!SV_BanFileName(filepath, sizeof(filepath))) return;
    // the same rule as writing the file directly: no code or archives
    FS_CheckFilenameIsMutable(filepath, "SV_WriteBans");
    // Four bytes more than the name itself, so adding ".tmp" cannot cut a long path and make both
    // names collide.
    char temppath[MAX_QPATH + 4];
    Com_sprintf(temppath, sizeof(temppath), "%s.tmp", filepath);

    fileHandle_t f = FS_SV_FOpenFileWrite(temppath);
    if (!f) {
        Com_Printf("WARNING: couldn't write %s\n", filepath);
        return;
    }
    qboolean ok = qtrue;
    for (int i = 0; i < serverBansCount && ok; i++) {
        const svBan_t *ban = &serverBans[i];
        // an unparsed entry has no address to write back; it matches nobody
        if (ban->ip.type == NETADR_BAD) continue;
        char line[128];
        Com_sprintf(line, sizeof(line), "%d %s %d\n", ban->isexception, NET_AdrToString(ban->ip), ban->subnet);
        int length = (int)strlen(line);
        // A short write, as on a full disk, ends the loop and keeps the rename from happening.
        if (FS_Write(line, length, f) != length) ok = qfalse;
    }
    // Closed before the rename, so buffered data is out and no handle is open on the file being
    // moved.
    FS_FCloseFile(f);
    if (!ok) {
        Com_Printf("WARNING: couldn't write %s\n", filepath);
        return;
    }
    FS_SV_Rename(temppath, filepath, qfalse);
}

int SV_DelBanEntryFromList(int index) {
    if (index < 0 || index >= serverBansCount) return 1;
    // Closes the gap and keeps the order. With 5 entries, deleting index 1 moves 3 down; deleting
    // the last moves none. Later entries change their index, so callers must not step forward
    // after a deletion.
    memmove(&serverBans[index], &serverBans[index + 1], sizeof(serverBans[0]) * (serverBansCount - index - 1));
    serverBansCount--;
    return 0;
}

// An address argument "ip[/bits]"; qfalse after the error message.
static qboolean SV_ParseBanAddress(const char *arg, netadr_t *ip, int *bits) {
    char text[MAX_STRING_CHARS];
    Y_strncpyz(text, arg, sizeof(text));
    char *slash = strchr(text, '/');
    if (slash) *slash = 0;
    if (!NET_StringToAdr(text, ip, NETADR_UNSPEC)) {
        Com_Printf("Error: Invalid address %s\n", text);
        return qfalse;
    }
    *bits = SV_ClampSubnetBits(ip->type, slash ? atoi(slash + 1) : 0);
    return qtrue;
}

// A dot or a colon marks an address; a bare number such as "12" has neither and is taken as a
// client or list number.
static qboolean SV_IsAddressArgument(const char *arg) { return strchr(arg, '.') || strchr(arg, ':') ? qtrue : qfalse; }

static void SV_AddBanToList(int isexception) {
    if (!SV_CheckRunning()) return;
    int argc = Cmd_Argc();
    if (argc < 2 || argc > 3) {
        Com_Printf("Usage: %s (ip[/subnet] | clientnum [subnet])\n", Cmd_Argv(0));
        return;
    }
    // Checked up front, so the append at the end always has a slot; the steps between only remove
    // entries.
    if (serverBansCount >= SERVER_MAXBANS) {
        Com_Printf("Error: Maximum number of bans/exceptions exceeded.\n");
        return;
    }

    const char *arg = Cmd_Argv(1);
    netadr_t ip;
    int mask;
    if (SV_IsAddressArgument(arg)) {
        if (!SV_ParseBanAddress(arg, &ip, &mask)) return;
    } else {
        svClient_t *cl = SV_GetPlayerByNum();
        if (!cl) {
            Com_Printf("Error: Playernum %s does not exist.\n", arg);
            return;
        }
        ip = cl->netchan.remoteAddress;
        mask = argc == 3 ? SV_ClampSubnetBits(ip.type, atoi(Cmd_Argv(2))) : SV_MaxSubnetBits(ip.type);
    }
    // Bots and the loopback player have no internet address for a range to match.
    if (ip.type != NETADR_IP && ip.type != NETADR_IP6) {
        Com_Printf("Error: Can ban players connected via the internet only.\n");
        return;
    }

    // a wider entry that already decides for this range
    for (int i = 0; i < serverBansCount; i++) {
        const svBan_t *ban = &serverBans[i];
        if (ban->subnet <= mask && (ban->isexception || !isexception) && NET_CompareBaseAdrMask(ban->ip, ip, ban->subnet)) {
            char existing[64];
            // The first address is copied because the message converts two, and the second
            // conversion may reuse the first one's buffer.
            Y_strncpyz(existing, NET_AdrToString(ban->ip), sizeof(existing));
            Com_Printf("Error: %s %s/%d supersedes %s %s/%d\n", ban->isexception ? "Exception" : "Ban", existing, ban->subnet,
                       isexception ? "exception" : "ban", NET_AdrToString(ip), mask);
            return;
        }
        // The reverse case: a new exception as wide as an existing ban, or wider, would leave that
        // ban without effect, so the operator has to delete the ban first.
        if (isexception && !ban->isexception && ban->subnet >= mask && NET_CompareBaseAdrMask(ban->ip, ip, mask)) {
            char existing[64];
            Y_strncpyz(existing, NET_AdrToString(ban->ip), sizeof(existing));
            Com_Printf("Error: %s %s/%d supersedes already existing %s %s/%d\n", "Exception", NET_AdrToString(ip), mask, "ban", existing,
                       ban->subnet);
            return;
        }
    }

    // narrower entries the new one makes redundant
    for (int i = 0; i < serverBansCount;) {
        const svBan_t *ban = &serverBans[i];
        if (ban->subnet > mask && (!ban->isexception || isexception) && NET_CompareBaseAdrMask(ban->ip, ip, mask))
            SV_DelBanEntryFromList(i);
        else
            i++;
    }

    svBan_t *ban = &serverBans[serverBansCount++];
    ban->ip = ip;
    ban->subnet = mask;
    ban->isexception = isexception;
    SV_WriteBans();
    Com_Printf("Added %s: %s/%d\n", isexception ? "ban exception" : "ban", NET_AdrToString(ip), mask);
}

static void SV_DelBanFromList(int isexception) {
    if (!SV_CheckRunning()) return;
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: %s (ip[/subnet] | num)\n", Cmd_Argv(0));
        return;
    }
    const char *kind = isexception ? "exception" : "ban";
    const char *arg = Cmd_Argv(1);
    if (SV_IsAddressArgument(arg)) {
        netadr_t ip;
        int mask;
        if (!SV_ParseBanAddress(arg, &ip, &mask)) return;
        for (int i = 0; i < serverBansCount;) {
            const svBan_t *ban = &serverBans[i];
            if (ban->isexception == isexception && ban->subnet >= mask && NET_CompareBaseAdrMask(ban->ip, ip, mask)) {
                Com_Printf("Deleting %s %s/%d\n", kind, NET_AdrToString(ban->ip), ban->subnet);
                SV_DelBanEntryFromList(i);
            } else {
                i++;
            }
        }
    } else {
        int todel = atoi(arg);
        if (todel < 1 || todel > serverBansCount) {
            Com_Printf("Error: Invalid ban number given\n");
            return;
        }
        for (int i = 0, count = 0; i < serverBansCount; i++) {
            const svBan_t *ban = &serverBans[i];
            // Numbers count within one kind, as "listbans" shows them. The short circuit keeps the
            // other kind uncounted: with an exception first and two bans after it, "bandel 2"
            // deletes the entry at index 2.
            if (ban->isexception != isexception || ++count != todel) continue;
            Com_Printf("Deleting %s %s/%d\n", kind, SV_BanAddressText(ban), ban->subnet);
            SV_DelBanEntryFromList(i);
            // The loop must stop here, as the deletion has shifted the entries and ban now points
            // at a different one.
            break;
        }
    }
    SV_WriteBans();
}

static void SV_ListBans_f(void) {
    if (!SV_CheckRunning()) return;
    // Bans and exceptions are numbered separately from 1, giving the numbers the delete commands
    // take. Deleting an entry moves later ones of its kind up, so a list printed earlier is out of
    // date.
    for (int i = 0, count = 0; i < serverBansCount; i++) {
        const svBan_t *ban = &serverBans[i];
        if (!ban->isexception) Com_Printf("Ban #%d: %s/%d\n", ++count, SV_BanAddressText(ban), ban->subnet);
    }
    for (int i = 0, count = 0; i < serverBansCount; i++) {
        const svBan_t *ban = &serverBans[i];
        if (ban->isexception) Com_Printf("Except #%d: %s/%d\n", ++count, SV_BanAddressText(ban), ban->subnet);
    }
}

static void SV_FlushBans_f(void) {
    if (!SV_CheckRunning()) return;
    serverBansCount = 0;
    // Writes the now empty list, so the old entries do not return at the next rehash.
    SV_WriteBans();
    Com_Printf("All bans and exceptions have been deleted.\n");
}

static void SV_BanAddr_f(void) { SV_AddBanToList(0); }
static void SV_ExceptAddr_f(void) { SV_AddBanToList(1); }
static void SV_BanDel_f(void) { SV_DelBanFromList(0); }
static void SV_ExceptDel_f(void) { SV_DelBanFromList(1); }

qboolean SV_IsBanned(netadr_t from) {
    if (!serverBansCount) return qfalse;
    for (int i = 0; i < serverBansCount; i++) {
        const svBan_t *ban = &serverBans[i];
        if (ban->isexception && NET_CompareBaseAdrMask(ban->ip, from, ban->subnet)) return qfalse;
    }
    for (int i = 0; i < serverBansCount; i++) {
        const svBan_t *ban = &serverBans[i];
        if (!ban->isexception && NET_CompareBaseAdrMask(ban->ip, from, ban->subnet)) return qtrue;
    }
    return qfalse;
}

// ===========================================================================
// registration
// ===========================================================================

void SV_AddOperatorCommands(void) {
    // One command stands for the whole set, so "heartbeat" must not be registered elsewhere
    // beforehand, or none of the others would be added.
    if (Cmd_FindCommand("heartbeat")) return;  // registered once

    Cmd_AddCommand("heartbeat", SV_Heartbeat_f);
    Cmd_AddCommand("kick", SV_Kick_f);
    Cmd_AddCommand("kickbots", SV_KickBots_f);
    Cmd_AddCommand("kickall", SV_KickAll_f);
    Cmd_AddCommand("kicknum", SV_KickNum_f);
    Cmd_AddCommand("clientkick", SV_KickNum_f);
    Cmd_AddCommand("status", SV_Status_f);
    Cmd_AddCommand("serverinfo", SV_Serverinfo_f);
    Cmd_AddCommand("systeminfo", SV_Systeminfo_f);
    Cmd_AddCommand("dumpuser", SV_DumpUser_f);
    Cmd_AddCommand("map_restart", SV_MapRestart_f);
    Cmd_AddCommand("sectorlist", SV_SectorList_f);
    // All four names share one handler, which tells them apart by the name typed; a further name
    // would need a matching case there.
    const char *mapCommands[] = {"map", "devmap", "spmap", "spdevmap"};
    for (const char *name : mapCommands) {
        Cmd_AddCommand(name, SV_Map_f);
        Cmd_SetCommandCompletionFunc(name, SV_CompleteMapName);
    }
    Cmd_AddCommand("killserver", SV_KillServer_f);
    // Decided at the first registration only, because later calls return at the top.
    if (com_dedicated->integer) {
        Cmd_AddCommand("say", SV_ConSay_f);
        Cmd_AddCommand("tell", SV_ConTell_f);
        Cmd_AddCommand("sayto", SV_ConSayto_f);
        Cmd_SetCommandCompletionFunc("sayto", SV_CompletePlayerName);
    }
    Cmd_AddCommand("rehashbans", SV_RehashBans_f);
    Cmd_AddCommand("listbans", SV_ListBans_f);
    Cmd_AddCommand("banaddr", SV_BanAddr_f);
    Cmd_AddCommand("exceptaddr", SV_ExceptAddr_f);
    Cmd_AddCommand("bandel", SV_BanDel_f);
    Cmd_AddCommand("exceptdel", SV_ExceptDel_f);
    Cmd_AddCommand("flushbans", SV_FlushBans_f);
}

// The commands stay for the life of the program.
void SV_RemoveOperatorCommands(void) {}
