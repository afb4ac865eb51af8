// sv_init.cpp -- the server's records and life cycle: start-up (SV_Init),
// map start (SV_SpawnServer), resizing the client array, shut-down, and the
// configstring table and client userinfo.
//
// Sections: records and cvars, configstrings, userinfo, client array, map
// start, start-up, shut-down.
#include <stdlib.h>

#include "client/client_public.h"
#include "server/server_local.h"

// ===========================================================================
// records and cvars
// ===========================================================================

svPersistent_t svs;
// sv holds the state of one map and is zeroed at each map start and at shut-down; svs lasts across
// maps and is zeroed only by SV_Shutdown. A value that must outlive a map change belongs in svs.
svMap_t sv;

// These are null until SV_Init registers them, which is why SV_FrameMsec tests sv_fps before using
// it.
cvarRecord_t *sv_fps, *sv_timeout, *sv_zombietime, *sv_rconPassword, *sv_privatePassword, *sv_allowDownload, *sv_maxclients,
    *sv_privateClients, *sv_hostname, *sv_master[MAX_MASTER_SERVERS], *sv_reconnectlimit, *sv_showloss, *sv_padPackets,
    *sv_killserver, *sv_mapname, *sv_mapChecksum, *sv_serverid, *sv_minRate, *sv_maxRate, *sv_dlRate, *sv_minPing, *sv_maxPing,
    *sv_gametype, *sv_pure, *sv_floodProtect, *sv_lanForceRate, *sv_banFile, *sv_voip, *sv_voipProtocol, *sv_dlURL;

// ===========================================================================
// configstrings
// ===========================================================================

#define CS_PIECE_CHARS 999  // characters of one "bcs" piece

// Splits long text because SV_SendServerCommand silently discards a command of more than 1022
// characters; 999 characters of text leave room for the command word, the index and the quotes. A
// string of 2500 characters goes out as bcs0 with 999, bcs1 with 999 and bcs2 with 502. The slot
// must not be null, since strlen is called on it untested.
void SV_SendConfigstring(svClient_t *client, int index) {
    const char *text = sv.configstrings[index];
    int len = (int)strlen(text);
    if (len < CS_PIECE_CHARS + 1) {
        SV_SendServerCommand(client, "cs %i \"%s\"\n", index, text);
        return;
    }
    // in pieces: "bcs0" first, "bcs2" last, "bcs1" between
    char buf[CS_PIECE_CHARS + 1];
    for (int sent = 0; sent < len;) {
        int chunk = len - sent < CS_PIECE_CHARS ? len - sent : CS_PIECE_CHARS;
        // Text that gets here has at least 1000 characters, so the first piece is never also the
        // last and testing for bcs0 first cannot hide a needed bcs2.
        const char *cmd = sent == 0 ? "bcs0" : (sent + chunk == len ? "bcs2" : "bcs1");
        memcpy(buf, text + sent, chunk);
        buf[chunk] = 0;
        SV_SendServerCommand(client, "%s %i \"%s\"\n", cmd, index, buf);
        sent += chunk;
    }
}

// Whether the client's game entity withholds the serverinfo string.
static qboolean SV_NoServerinfo(const svClient_t *client) {
    // A client without a game entity yet counts as not withholding.
    return client->gentity && (client->gentity->r.svFlags & SVF_NOSERVERINFO) ? qtrue : qfalse;
}

// Stores the text, then treats each client by its state: an active one is sent the change at once,
// a primed one only gets a dirty mark that SV_UpdateConfigstrings works off later, and one below
// primed gets nothing here because its gamestate will carry the table. A null value is stored as
// an empty string.
void SV_SetConfigstring(int index, const char *val) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERRLVL_DROP, "SV_SetConfigstring: bad index %i", index);
    if (!val) val = "";

    // The slot is null after SV_FreeConfigstrings, so it is tested before strcmp. Equal text stops
    // here and costs no client a reliable command.
    if (sv.configstrings[index] && !strcmp(val, sv.configstrings[index])) return;  // unchanged

    if (sv.configstrings[index]) Z_Free(sv.configstrings[index]);
    sv.configstrings[index] = CopyString(val);

    // while loading, clients get the whole table in their gamestate
    if (sv.state != SERVER_RUNNING && !sv.restarting) return;
    // The client array exists only between SV_Startup and SV_Shutdown.
    if (!svs.clients) return;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *client = &svs.clients[i];
        if (client->state < CS_ACTIVE) {
            // The mark holds no text, so several changes to one index before the flush end in a
            // single send of the latest value.
            if (client->state == CS_PRIMED) client->configstringDirty[index] = qtrue;
            continue;
        }
        if (index == CS_SERVERINFO && SV_NoServerinfo(client)) continue;
        SV_SendConfigstring(client, index);
    }
}

// Sends the current text of each index marked while the client was primed, and clears the mark as
// it goes, so a second call sends nothing twice.
void SV_UpdateConfigstrings(svClient_t *client) {
    for (int index = 0; index < MAX_CONFIGSTRINGS; index++) {
        if (!client->configstringDirty[index]) continue;
        if (index == CS_SERVERINFO && SV_NoServerinfo(client)) continue;  // stays dirty
        client->configstringDirty[index] = qfalse;
        SV_SendConfigstring(client, index);
    }
}

// A buffer needs at least one byte for the terminator. A null slot reads as an empty string, and
// text longer than the buffer is cut to fit.
void SV_GetConfigstring(int index, char *buffer, int bufferSize) {
    if (bufferSize < 1) Com_Error(ERRLVL_DROP, "SV_GetConfigstring: bufferSize == %i", bufferSize);
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERRLVL_DROP, "SV_GetConfigstring: bad index %i", index);
    if (!sv.configstrings[index]) {
        buffer[0] = 0;
        return;
    }
    Y_strncpyz(buffer, sv.configstrings[index], bufferSize);
}

// Frees the table (map start and shut-down).
static void SV_FreeConfigstrings(void) {
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (sv.configstrings[i]) Z_Free(sv.configstrings[i]);
        // Nulling the slot lets SV_SetConfigstring and a second call of this function see it as
        // empty instead of freeing it again.
        sv.configstrings[i] = nullptr;
    }
}

// ===========================================================================
// userinfo
// ===========================================================================

void SV_SetUserinfo(int index, const char *val) {
    // The limit is sv_maxclients and not MAX_CLIENTS, because svs.clients is allocated with just
    // that many slots.
    if (index < 0 || index >= sv_maxclients->integer) Com_Error(ERRLVL_DROP, "SV_SetUserinfo: bad index %i", index);
    if (!val) val = "";
    Y_strncpyz(svs.clients[index].userinfo, val, sizeof(svs.clients[index].userinfo));
    // The name is a copy taken out of the userinfo, so both have to be written together;
    // SVC_Status reports this copy.
    Y_strncpyz(svs.clients[index].name, Info_ValueForKey(val, "name"), sizeof(svs.clients[index].name));
}

void SV_GetUserinfo(int index, char *buffer, int bufferSize) {
    if (bufferSize < 1) Com_Error(ERRLVL_DROP, "SV_GetUserinfo: bufferSize == %i", bufferSize);
    if (index < 0 || index >= sv_maxclients->integer) Com_Error(ERRLVL_DROP, "SV_GetUserinfo: bad index %i", index);
    Y_strncpyz(buffer, svs.clients[index].userinfo, bufferSize);
}

// ===========================================================================
// client array
// ===========================================================================

// Ring entries for 32 frames of 256 entities per client in a dedicated
// server, 4 frames' worth in a listen server.
static int SV_SnapshotRingSize(int maxclients) {
    // With 8 clients this gives 8 * 32 * 256 = 65536 entries in a dedicated server and 8 * 4 * 256
    // = 8192 in a listen server.
    return maxclients * (com_dedicated->integer ? PACKET_BACKUP * 256 : 4 * 256);
}

// Re-registers "sv_maxclients", applying a latched value, and clamps it.
static void SV_RegisterMaxClients(int minimum) {
    sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
    sv_maxclients->modified = qfalse;
    // The minimum protects occupied slots: with a minimum of 6, a setting of 4 becomes 6.
    if (sv_maxclients->integer < minimum)
        Cvar_Set("sv_maxclients", va("%i", minimum));
    else if (sv_maxclients->integer > MAX_CLIENTS)
        Cvar_Set("sv_maxclients", va("%i", MAX_CLIENTS));
    // Cleared a second time because the clamping Cvar_Set marks the cvar as modified again, and
    // SV_SpawnServer takes that mark as a request to resize the array.
    sv_maxclients->modified = qfalse;
}

// The first map start: the client array and the running flag.
static void SV_Startup(void) {
    // A second start without SV_Shutdown in between would overwrite the pointer to the old client
    // array, so it is fatal.
    if (svs.initialized) Com_Error(ERRLVL_FATAL, "SV_Startup: svs.initialized");
    SV_RegisterMaxClients(1);

    svs.clients = (svClient_t *)Z_Malloc((int)sizeof(svClient_t) * sv_maxclients->integer);
    svs.numSnapshotEntities = SV_SnapshotRingSize(sv_maxclients->integer);
    svs.initialized = qtrue;

    // A leftover non-zero value would make the next SV_Frame shut this new server down.
    if (sv_killserver->integer) Cvar_Set("sv_killserver", "0");
    Cvar_Set("sv_running", "1");
    NET_JoinMulticast6();
}

// Resizes the client array without moving anyone: a client's slot index is also its entity number,
// so the new size must reach the highest occupied slot. With clients in slots 0, 2 and 5, count
// ends as 6, and a requested size of 4 is raised to 6. With nobody connected count is 1.
void SV_ChangeMaxClients(void) {
    int oldMaxClients = sv_maxclients->integer;

    int count = 0;  // slots that must survive
    for (int i = 0; i < oldMaxClients; i++) {
        if (svs.clients[i].state >= CS_CONNECTED && i > count) count = i;
    }
    count++;

    SV_RegisterMaxClients(count);
    if (sv_maxclients->integer == oldMaxClients) return;

    // The survivors wait in temporary hunk memory, so the old and the new array never occupy the
    // zone together.
    svClient_t *oldClients = (svClient_t *)Hunk_AllocateTempMemory(count * (int)sizeof(svClient_t));
    for (int i = 0; i < count; i++) {
        if (svs.clients[i].state >= CS_CONNECTED)
            oldClients[i] = svs.clients[i];
        else
            memset(&oldClients[i], 0, sizeof(oldClients[i]));
    }

    Z_Free(svs.clients);
    svs.clients = (svClient_t *)Z_Malloc(sv_maxclients->integer * (int)sizeof(svClient_t));
    // Copying count entries fits, since SV_RegisterMaxClients was given count as its minimum.
    for (int i = 0; i < count; i++) {
        if (oldClients[i].state >= CS_CONNECTED) svs.clients[i] = oldClients[i];
    }
    Hunk_FreeTempMemory(oldClients);

    // Only the size changes here; SV_SpawnServer calls SV_AllocSnapshotRings afterwards, so the
    // new number has to be in place by then.
    svs.numSnapshotEntities = SV_SnapshotRingSize(sv_maxclients->integer);
}

// ===========================================================================
// map start
// ===========================================================================

// One game frame of a map start, with the bot frame.
static void SV_SettlingFrame(void) {
    // The frame runs at the current time and the clocks advance afterwards, so three calls
    // starting at time 0 run at 0, 100 and 200 and leave sv.time at 300.
    VM_Call(gvm, GAMECMD_RUN_FRAME, sv.time);
    SV_BotFrame(sv.time);
    sv.time += 100;
    svs.time += 100;
}

// Clients that survived the map change connect again.
static void SV_ReconnectClients(qboolean killBots) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state < CS_CONNECTED) continue;
        qboolean isBot = cl->netchan.remoteAddress.type == NETADR_BOT ? qtrue : qfalse;
        if (isBot && killBots) {
            SV_DropClient(cl, "");
            continue;
        }
        // Zero means the game accepts the client. Any other result is the module's address of the
        // refusal text, which VM_ExplicitArgPtr turns into a usable pointer.
        intptr_t denied = VM_Call(gvm, GAMECMD_CLIENT_CONNECT, i, qfalse, isBot);
        if (denied) {
            SV_DropClient(cl, (const char *)VM_ExplicitArgPtr(gvm, denied));
            continue;
        }
        // A bot has no remote program to load a gamestate and answer, so it is made active and
        // begun right here. Its entity pointer is set anew because the game module has been
        // started again since the last map.
        if (isBot) {
            cl->state = CS_ACTIVE;
            gentity_t *ent = SV_GentityNum(i);
            ent->s.number = i;
            cl->gentity = ent;
            cl->deltaFrame = -1;
            cl->lastSnapshotTime = 0;
            VM_Call(gvm, GAMECMD_CLIENT_BEGIN, i);
        } else {
            cl->state = CS_CONNECTED;  // a new gamestate follows
        }
    }
}

// Touches a module file so that the archive holding it becomes referenced.
static void SV_TouchFile(const char *filename) {
    // A file that isn't found leaves a zero handle, and there is nothing to close.
    fileHandle_t f;
    FS_FOpenFileRead(filename, &f, qfalse);
    if (f) FS_FCloseFile(f);
}

// Replaces the running map, or starts the server on its first one. The order matters throughout:
// users of the hunk stop before it is cleared, the old sv is read before it is zeroed, the game
// settles before baselines are taken, and the info strings are built after the last cvar they
// contain has been set.
void SV_SpawnServer(const char *server, qboolean killBots) {
    char mapname[MAX_QPATH];
    Y_strncpyz(mapname, server, sizeof(mapname));  // the caller's text may live in a cvar about to change

    SV_ShutdownGameProgs();
    Com_Printf("------ Server Initialization ------\n");
    Com_Printf("Server: %s\n", mapname);

    CL_MapLoading();
    CL_ShutdownAll(qfalse);

    // Everything on the hunk is gone after this, hence the shut-down of the game module and the
    // client above.
    Hunk_Clear();
    CM_ClearMap();

    // On the first map the array is created; later it is resized only if sv_maxclients was
    // changed. Both paths set the ring size that SV_AllocSnapshotRings needs.
    if (!com_sv_running->integer) {
        SV_Startup();
    } else if (sv_maxclients->modified) {
        SV_ChangeMaxClients();
    }

    FS_ClearPakReferences(0);

    SV_AllocSnapshotRings();
    // Flips one bit, so the value goes 0, 4, 0 and two successive maps always differ.
    svs.spawnToggle ^= 4;

    Cvar_Set("nextmap", "map_restart 0");

    for (int i = 0; i < sv_maxclients->integer; i++) {
        // sv.time is still the old map's clock here; the memset below resets it.
        if (svs.clients[i].state >= CS_CONNECTED) svs.clients[i].timeShift = sv.time;
    }

    // Must come before the memset, which would wipe the only pointers to these zone strings.
    SV_FreeConfigstrings();
    memset(&sv, 0, sizeof(sv));
    // Every slot gets real, if empty, text, because SV_SendConfigstring does not test for null.
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) sv.configstrings[i] = CopyString("");

    // While cl_paused is set, SV_CheckPaused can keep the game frames from running.
    Cvar_Set("cl_paused", "0");

    // rand() may deliver as few as 15 bits, so one call fills the upper half and another the
    // lower. The shift is done unsigned because shifting into the sign bit of an int is not
    // portable.
    sv.checksumFeed = ((int)((unsigned)rand() << 16)) ^ rand() ^ Com_Milliseconds();
    FS_Restart(sv.checksumFeed);

    int checksum;
    CM_LoadMap(va("maps/%s.bsp", mapname), qfalse, &checksum);
    Cvar_Set("mapname", mapname);
    Cvar_Set("sv_mapChecksum", va("%i", checksum));

    sv.serverId = com_frameTime;
    sv.previousServerId = sv.serverId;
    sv.feedServerId = sv.serverId;
    Cvar_Set("sv_serverid", va("%i", sv.serverId));

    SV_ClearWorld();
    // Until the state becomes SERVER_RUNNING, configstrings set by the game are stored but not
    // sent.
    sv.state = SERVER_LOADING;
    SV_InitGameProgs();
    sv_gametype->modified = qfalse;

    for (int i = 0; i < 3; i++) SV_SettlingFrame();

    // baselines: the linked entities after settling
    for (int i = 1; i < sv.num_entities; i++) {
        gentity_t *ent = SV_GentityNum(i);
        // An unlinked entity keeps the all-zero baseline left by the memset.
        if (!ent->r.linked) continue;
        ent->s.number = i;
        sv.svEntities[i].baseline = ent->s;
    }

    // Comes after the baselines, so whatever connecting clients change in their entities is not
    // part of them.
    SV_ReconnectClients(killBots);
    SV_SettlingFrame();

    if (sv_pure->integer) {
        const char *p = FS_LoadedPakChecksums();
        Cvar_Set("sv_paks", p);
        if (!*p) Com_Printf("WARNING: sv_pure set but no PK3 files loaded\n");
        Cvar_Set("sv_pakNames", FS_LoadedPakNames());
        // Has to happen before the referenced lists are read below, or the archives with these
        // modules could be absent from them.
        SV_TouchFile("vm/cgame.yvm");
        SV_TouchFile("vm/ui.yvm");
    } else {
        // Empties the lists so that those of an earlier pure map do not stay in the systeminfo
        // string.
        Cvar_Set("sv_paks", "");
        Cvar_Set("sv_pakNames", "");
    }
    Cvar_Set("sv_referencedPaks", FS_ReferencedPakChecksums());
    Cvar_Set("sv_referencedPakNames", FS_ReferencedPakNames());

    // The Cvar_Set calls above raised these flags. The strings built here already contain the
    // changes, and a flag left set would make the next SV_Frame publish them again.
    cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
    SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString_Big(CVAR_SYSTEMINFO));
    cvar_modifiedFlags &= ~CVAR_SERVERINFO;
    SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));

    // From here on SV_SetConfigstring sends changes to clients.
    sv.state = SERVER_RUNNING;
    svs.heartbeatDue = -9999999;  // as "heartbeat": the next frame sends one
    // The map's hunk data now lies below the mark, so a later clear to the mark keeps it. The
    // client start that follows allocates above it.
    Hunk_SetMark();

    // a dedicated server started from the client program shows its console
    if (!com_dedicatedBuild && com_dedicated->integer) CL_StartHunkUsers(qtrue);

    Com_Printf("-----------------------------------\n");
}

// ===========================================================================
// start-up
// ===========================================================================

void SV_Init(void) {
    // Registers commands and cvars only; no map is loaded and no client array exists until
    // SV_SpawnServer runs.
    SV_AddOperatorCommands();

    Cvar_Get("dmflags", "0", CVAR_SERVERINFO);
    Cvar_Get("fraglimit", "20", CVAR_SERVERINFO);
    Cvar_Get("timelimit", "0", CVAR_SERVERINFO);
    sv_gametype = Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);
    Cvar_Get("sv_keywords", "", CVAR_SERVERINFO);
    sv_mapname = Cvar_Get("mapname", "nomap", CVAR_SERVERINFO | CVAR_ROM);
    sv_privateClients = Cvar_Get("sv_privateClients", "0", CVAR_SERVERINFO);
    sv_hostname = Cvar_Get("sv_hostname", "noname", CVAR_SERVERINFO | CVAR_ARCHIVE);
    // Being latched, a new value waits until SV_RegisterMaxClients registers the cvar again, so
    // the integer keeps matching the length of svs.clients while a map runs.
    sv_maxclients = Cvar_Get("sv_maxclients", "8", CVAR_SERVERINFO | CVAR_LATCH);
    sv_minRate = Cvar_Get("sv_minRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
    sv_maxRate = Cvar_Get("sv_maxRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
    sv_dlRate = Cvar_Get("sv_dlRate", "100", CVAR_ARCHIVE | CVAR_SERVERINFO);
    sv_minPing = Cvar_Get("sv_minPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
    sv_maxPing = Cvar_Get("sv_maxPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
    sv_floodProtect = Cvar_Get("sv_floodProtect", "1", CVAR_ARCHIVE | CVAR_SERVERINFO);

    Cvar_Get("sv_cheats", "1", CVAR_SYSTEMINFO | CVAR_ROM);
    sv_serverid = Cvar_Get("sv_serverid", "0", CVAR_SYSTEMINFO | CVAR_ROM);
    sv_pure = Cvar_Get("sv_pure", "1", CVAR_SYSTEMINFO);
    sv_voip = Cvar_Get("sv_voip", "1", CVAR_LATCH);
    // Must precede the next registration, which picks the protocol text from the checked value.
    Cvar_CheckRange(sv_voip, 0, 1, qtrue);
    sv_voipProtocol = Cvar_Get("sv_voipProtocol", sv_voip->integer ? "opus" : "", CVAR_SYSTEMINFO | CVAR_ROM);
    Cvar_Get("sv_paks", "", CVAR_SYSTEMINFO | CVAR_ROM);
    Cvar_Get("sv_pakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);
    Cvar_Get("sv_referencedPaks", "", CVAR_SYSTEMINFO | CVAR_ROM);
    Cvar_Get("sv_referencedPakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);

    // The passwords carry no info flag on purpose of the code below: SVC_Status sends the whole
    // serverinfo string to whoever asks.
    sv_rconPassword = Cvar_Get("rconPassword", "", CVAR_TEMP);
    sv_privatePassword = Cvar_Get("sv_privatePassword", "", CVAR_TEMP);
    // 20 frames a second make game frames of 1000 / 20 = 50 milliseconds; SV_FrameLength resets a
    // value below 1 to 10.
    sv_fps = Cvar_Get("sv_fps", "20", CVAR_TEMP | CVAR_SYSTEMINFO);
    // Timeout and zombie time are in seconds; SV_CheckTimeouts multiplies them by 1000.
    sv_timeout = Cvar_Get("sv_timeout", "200", CVAR_TEMP);
    sv_zombietime = Cvar_Get("sv_zombietime", "2", CVAR_TEMP);
    Cvar_Get("nextmap", "", CVAR_TEMP);

    sv_allowDownload = Cvar_Get("sv_allowDownload", "0", CVAR_SERVERINFO);
    sv_dlURL = Cvar_Get("sv_dlURL", "", CVAR_SERVERINFO | CVAR_ARCHIVE);
    // no master server is known: a fresh server announces itself nowhere
    sv_master[0] = Cvar_Get("sv_master1", "", 0);
    sv_master[1] = Cvar_Get("sv_master2", "", CVAR_ARCHIVE);
    // The cvar names count from 1 and the array from 0, so index 2 holds sv_master3.
    for (int i = 2; i < MAX_MASTER_SERVERS; i++) sv_master[i] = Cvar_Get(va("sv_master%d", i + 1), "", CVAR_ARCHIVE);
    sv_reconnectlimit = Cvar_Get("sv_reconnectlimit", "3", 0);
    sv_showloss = Cvar_Get("sv_showloss", "0", 0);
    sv_padPackets = Cvar_Get("sv_padPackets", "0", 0);
    sv_killserver = Cvar_Get("sv_killserver", "0", 0);
    sv_mapChecksum = Cvar_Get("sv_mapChecksum", "", CVAR_ROM);
    sv_lanForceRate = Cvar_Get("sv_lanForceRate", "1", CVAR_ARCHIVE);
    sv_banFile = Cvar_Get("sv_banFile", "serverbans.dat", CVAR_ARCHIVE);

    SV_BotInitCvars();
    SV_BotInitBotLib();

    // This is only queued, and runs when the command buffer is next executed, after the commands
    // and sv_banFile have been registered.
    Cbuf_AddText("rehashbans\n");
}

// ===========================================================================
// shut-down
// ===========================================================================

// The last words to every connected client, sent at once: twice, in case
// a packet is lost. The local client is disconnected directly instead.
static void SV_FinalMessage(const char *message) {
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < sv_maxclients->integer; i++) {
            svClient_t *cl = &svs.clients[i];
            if (cl->state < CS_CONNECTED) continue;
            if (cl->netchan.remoteAddress.type != NETADR_LOOPBACK) {
                // This only queues the text in the client's command ring, and SV_AddServerCommand
                // ignores clients below primed; the snapshot sent below carries the queued
                // commands out.
                SV_SendServerCommand(cl, "print \"%s\n\"\n", message);
                if (cl->legacy)
                    SV_SendServerCommand(cl, "disconnect Server shutdown: %s", message);
                else
                    SV_SendServerCommand(cl, "disconnect \"%s\"", message);
            }
            cl->lastSnapshotTime = 0;
            SV_SendClientSnapshot(cl);
        }
    }
}

// Does nothing more when no server runs, so it may be called repeatedly. Clients and masters are
// told first, while svs and the sockets' addresses are still filled in; memory is released after
// that.
void SV_Shutdown(const char *finalmsg) {
    // zone blocks held for the library go first: a core restart clears the zone
    SV_BotFreeDebugPolygons();
    if (!com_sv_running || !com_sv_running->integer) return;

    Com_Printf("----- Server Shutdown (%s) -----\n", finalmsg);
    NET_LeaveMulticast6();

    // A shut-down in the middle of an error skips the farewell.
    if (svs.clients && !com_errorEntered) SV_FinalMessage(finalmsg);

    SV_RemoveOperatorCommands();
    // Needs svs.time and the resolve times in svs, so it has to run before svs is zeroed.
    SV_MasterShutdown();
    SV_ShutdownGameProgs();

    SV_FreeConfigstrings();
    memset(&sv, 0, sizeof(sv));
    if (svs.clients) {
        // Each slot releases what it holds before the array itself goes.
        for (int i = 0; i < sv_maxclients->integer; i++) SV_FreeClient(&svs.clients[i]);
        Z_Free(svs.clients);
    }
    // Also resets svs.initialized and the client pointer, without which the next SV_Startup would
    // stop with a fatal error.
    memset(&svs, 0, sizeof(svs));

    Cvar_Set("sv_running", "0");
    Cvar_Set("ui_singlePlayerActive", "0");
    Com_Printf("---------------------------\n");

    // The value 2 ends the server but leaves the local client connected. SV_Frame resets the cvar
    // only after this function returns, so it can still be read here.
    if (sv_killserver->integer != 2) CL_Disconnect(qfalse);
}
