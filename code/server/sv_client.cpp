// sv_client.cpp -- the clients of the server: the connection handshake
// (challenges and connects), the gamestate, client states, userinfo,
// dropping and freeing a client, client messages with their commands and
// user moves, the pure test, and the queued packets of the frame's wait.
//
// Sections: handshake; gamestate and client states; userinfo; drop and
// free; client commands; user moves; client messages; downloads and voice.
#include <stdlib.h>

#include "server/server_local.h"

// Turns connectionless requests into client slots in svs.clients and then runs whatever those
// clients send. A challenge is stored per address, a connect must quote it back, and the slot then
// moves from connected through primed (gamestate sent) to active (first accepted move). Incoming
// messages are handled in a fixed order: acknowledgements, server id, reliable commands, voice,
// then moves, and a step that drops the client ends that work. Dropping leaves a human's slot as a
// zombie, so code that calls something able to drop must look at the state again before going on.
// The slot, its challenge entry and the two pure flags are the state these steps share.
static int SV_ClientNum(const svClient_t *cl) { return (int)(cl - svs.clients); }

// The address as the "ip" userinfo key shows it.
static const char *SV_AddressKey(netadr_t from) { return from.type == NETADR_LOOPBACK ? "localhost" : NET_AdrToString(from); }

// ===========================================================================
// handshake
// ===========================================================================

void SV_GetChallenge(netadr_t from) {
    if (sv_gametype->integer == 2 || Cvar_VariableIntegerValue("ui_singlePlayerActive")) return;

    // The limit per address is tested first, so a request it refuses does not draw on the bucket
    // shared by all addresses.
    if (SVC_RateLimitAddress(from, 10, 1000)) {
        Com_DPrintf("SV_GetChallenge: rate limit from %s exceeded, dropping request\n", NET_AdrToString(from));
        return;
    }
    if (SVC_RateLimit(&outboundLeakyBucket, 10, 100)) {
        Com_DPrintf("SV_GetChallenge: rate limit exceeded, dropping request\n");
        return;
    }

    // legacy clients send no game name
    const char *gameName = Cmd_Argv(2);
    const char *ours = Cvar_VariableString("com_gamename");
    // With a legacy protocol configured, an empty name passes and only a wrong one is refused.
    // Without it the name must be present and equal.
    qboolean mismatch = com_legacyprotocol->integer ? (gameName[0] && strcmp(gameName, ours)) : (!gameName[0] || strcmp(gameName, ours));
    if (mismatch) {
        NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nGame mismatch: This is a %s server\n", ours);
        return;
    }

    // The client's own number is only stored and echoed in the response; text that is not a number
    // becomes 0.
    int clientChallenge = atoi(Cmd_Argv(1));

    // the least recently used slot; an address that asked before keeps its
    // earlier slot and challenge too
    int oldest = 0, oldestTime = 0x7fffffff;
    qboolean found = qfalse;
    for (int i = 0; i < MAX_CHALLENGES; i++) {
        svChallenge_t *ch = &svs.challenges[i];
        if (!ch->connected && NET_CompareAdr(from, ch->address)) found = qtrue;
        // An address that already holds an unconnected challenge stops the search at the middle of
        // the table, so repeated requests recycle the first half instead of pushing out everyone
        // else. In a table of 8, an address found at slot 1 picks the oldest among slots 0 to 3.
        if (found && i >= MAX_CHALLENGES / 2) break;
        // The strict comparison keeps the lowest slot among equals, so unused entries with time 0
        // are taken from the front.
        if (ch->time < oldestTime) {
            oldestTime = ch->time;
            oldest = i;
        }
    }

    svChallenge_t *ch = &svs.challenges[oldest];
    ch->address = from;
    ch->clientChallenge = clientChallenge;
    ch->firstTime = svs.time;
    ch->connected = qfalse;
    // unpredictable, and new on every request, so that a client cannot keep
    // a challenge that measured a low ping
    int32_t challenge;
    Com_RandomBytes((byte *)&challenge, (int)sizeof(challenge));
    ch->challenge = challenge;
    ch->refused = qfalse;
    ch->time = svs.time;
    // The ping clock starts here, with the response about to leave; SV_CheckConnectChallenge reads
    // it when the connect arrives.
    ch->pingTime = svs.time;

    NET_OutOfBandPrint(NETSRC_SERVER, from, "challengeResponse %d %d %d", ch->challenge, clientChallenge, com_protocol->integer);
}

// The slot a connect from this address and port id takes over, or null.
static svClient_t *SV_FindReconnectSlot(netadr_t from, int yport) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        // The base address leaves the port out, so either the same yport or the same real port
        // identifies the old connection. A client whose router gave it a new port is still found
        // by its yport, while two players behind one address stay apart if both values differ.
        // Zombie slots match too, since only free ones are skipped.
        if (NET_CompareBaseAdr(from, cl->netchan.remoteAddress) &&
            (cl->netchan.yport == yport || from.port == cl->netchan.remoteAddress.port))
            return cl;
    }
    return nullptr;
}

// Checks the challenge of a remote connect and its ping; qfalse refuses.
static qboolean SV_CheckConnectChallenge(netadr_t from, int challenge) {
    int i;
    for (i = 0; i < MAX_CHALLENGES; i++) {
        // Both the address and the number must match, because one address can hold several entries
        // from repeated requests.
        if (NET_CompareAdr(from, svs.challenges[i].address) && challenge == svs.challenges[i].challenge) break;
    }
    if (i == MAX_CHALLENGES) {
        NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nNo or bad challenge for your address.\n");
        return qfalse;
    }
    svChallenge_t *ch = &svs.challenges[i];
    if (ch->refused) return qfalse;  // the earlier refusal stays its answer

    // The ping is the time from the challenge response to this connect: a response at 12000 and a
    // connect at 12085 give 85. It includes any delay the client adds itself.
    int ping = svs.time - ch->pingTime;
    // LAN addresses skip both limits, and a limit of 0 is switched off.
    if (!Sys_IsLANAddress(from)) {
        if (sv_minPing->integer && ping < sv_minPing->integer) {
            NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nServer is for high pings only\n");
            Com_DPrintf("Client %i rejected on a too low ping\n", i);
            // The refusal has to stick to the challenge: the measured time grows with every retry,
            // so a client refused for a low ping could otherwise send the same connect again later
            // and pass.
            ch->refused = qtrue;
            return qfalse;
        }
        if (sv_maxPing->integer && ping > sv_maxPing->integer) {
            NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nServer is for low pings only\n");
            Com_DPrintf("Client %i rejected on a too high ping\n", i);
            ch->refused = qtrue;
            return qfalse;
        }
    }
    Com_Printf("Client %i connecting with %i challenge ping\n", i, ping);
    // A connected entry no longer counts as an open request of this address in SV_GetChallenge.
    ch->connected = qtrue;
    return qtrue;
}

// A free slot for a new connection, evicting a bot for a local player on a
// server full of bots; null when the server is full.
static svClient_t *SV_FindFreeSlot(netadr_t from, const char *userinfo) {
    char password[MAX_INFO_STRING];
    Y_strncpyz(password, Info_ValueForKey(userinfo, "password"), sizeof(password));
    // The first sv_privateClients slots are open only to clients with the private password. With 2
    // private slots out of 8, others search slots 2 to 7. An empty password never matches, even
    // when the server's is empty as well.
    int start = (password[0] && !strcmp(password, sv_privatePassword->string)) ? 0 : sv_privateClients->integer;
    if (start < 0) start = 0;

    int maxclients = sv_maxclients->integer;
    for (int i = start; i < maxclients; i++) {
        if (svs.clients[i].state == CS_FREE) return &svs.clients[i];
    }
    // Only a local player may evict a bot. When the private slots cover the whole server there is
    // no public slot to evict from, and the test also keeps the lines below from taking a reserved
    // one.
    if (from.type != NETADR_LOOPBACK || start >= maxclients) return nullptr;

    for (int i = start; i < maxclients; i++) {
        if (svs.clients[i].netchan.remoteAddress.type != NETADR_BOT) return nullptr;  // humans: full
    }
    // Reached only when every slot from start on holds a bot, so the last one can go.
    // SV_DropClient tells the game before the caller wipes the slot.
    svClient_t *cl = &svs.clients[maxclients - 1];
    SV_DropClient(cl, "only bots on server");
    return cl;
}

void SV_DirectConnect(netadr_t from) {
    Com_DPrintf("SVC_DirectConnect ()\n");

    if (SV_IsBanned(from)) {
        NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nYou are banned from this server.\n");
        return;
    }

    char userinfo[MAX_INFO_STRING];
    Y_strncpyz(userinfo, Cmd_Argv(1), sizeof(userinfo));

    int version = atoi(Info_ValueForKey(userinfo, "protocol"));
    qboolean legacy = qfalse;
    // A userinfo without a protocol key gives version 0, which would equal a legacy protocol of 0,
    // meaning none. The test for a positive version prevents that match.
    if (version > 0 && version == com_legacyprotocol->integer) {
        legacy = qtrue;
    } else if (version != com_protocol->integer) {
        if (version == 25)
            NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nServer uses protocol version %i.\nand protocol version %i (yours is %i).\n", 24,
                               com_protocol->integer, 25);
        else
            NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nServer uses protocol version %i (yours is %i).\n", com_protocol->integer,
                               version);
        Com_DPrintf("    rejected connect from version %i\n", version);
        return;
    }

    int challenge = atoi(Info_ValueForKey(userinfo, "challenge"));
    int yport = atoi(Info_ValueForKey(userinfo, "yport"));

    svClient_t *old = SV_FindReconnectSlot(from, yport);
    // The limit is in seconds and the clock in milliseconds: with a limit of 3, a connect 2500 ms
    // after the last one from the same client is ignored without a reply.
    if (old && svs.time - old->lastConnectTime < sv_reconnectlimit->integer * 1000) {
        Com_DPrintf("%s:reconnect rejected : too soon\n", NET_AdrToString(from));
        return;
    }

    const char *ip = SV_AddressKey(from);
    // The 4 counts the characters of "\ip\" around the value, so "localhost" needs 9 + 4 = 13
    // more. The test comes before the key is set because the result has to fit the fixed buffer
    // with its terminator.
    if ((int)(strlen(ip) + strlen(userinfo) + 4) >= MAX_INFO_STRING) {
        NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n");
        return;
    }
    // The key is set from the packet's address and replaces an "ip" the client may have sent
    // itself.
    Info_SetValueForKey(userinfo, "ip", ip);

    // A loopback connect needs no challenge. For all others this comes before any slot is touched,
    // so a bad challenge cannot disturb the old connection found above.
    if (from.type != NETADR_LOOPBACK && !SV_CheckConnectChallenge(from, challenge)) return;

    svClient_t *newcl = old;
    if (newcl) {
        Com_Printf("%s:reconnect\n", NET_AdrToString(from));
    } else {
        newcl = SV_FindFreeSlot(from, userinfo);
        if (!newcl) {
            // also for a local player: a full server is no reason to end the program
            NET_OutOfBandPrint(NETSRC_SERVER, from, "print\nServer is full.\n");
            Com_DPrintf("Rejected a connection.\n");
            return;
        }
    }

    // a reconnect leaves nothing of the old connection behind
    SV_FreeClient(newcl);
    // Clearing must follow SV_FreeClient, since it wipes the pointers to the voice and download
    // blocks and they would leak. It also puts every sequence number and pure flag back to zero.
    memset(newcl, 0, sizeof(*newcl));
    int clientNum = SV_ClientNum(newcl);
    newcl->gentity = SV_GentityNum(clientNum);
    newcl->legacy = legacy;
    newcl->challenge = challenge;
    Netchan_Setup(NETSRC_SERVER, &newcl->netchan, from, yport, challenge, legacy);
    Y_strncpyz(newcl->userinfo, userinfo, sizeof(newcl->userinfo));

    intptr_t denied = VM_Call(gvm, GAMECMD_CLIENT_CONNECT, clientNum, qtrue, qfalse);
    // A nonzero result is the address of the refusal text inside the game module and has to be
    // translated before the engine can read it. The slot returns with the zero state the clear
    // gave it, never having reached CS_CONNECTED.
    if (denied) {
        const char *reason = (const char *)VM_ExplicitArgPtr(gvm, denied);
        NET_OutOfBandPrint(NETSRC_SERVER, from, "print\n%s\n", reason);
        Com_DPrintf("Game rejected a connection: %s.\n", reason);
        return;
    }

    // This needs the channel's remote address and the stored userinfo, so both are set first. It
    // can drop the client when the userinfo is too long, hence the state test that follows.
    SV_UserinfoChanged(newcl);
    if (newcl->state == CS_ZOMBIE) return;  // refused its userinfo

    NET_OutOfBandPrint(NETSRC_SERVER, from, "connectResponse %d", challenge);
    Com_DPrintf("Going from CS_FREE to CS_CONNECTED for %s\n", newcl->name);
    newcl->state = CS_CONNECTED;
    newcl->lastSnapshotTime = 0;
    // Any acknowledgement from 0 up is greater than -1, so the client's first message with a
    // server id of no known map makes SV_ExecuteClientMessage send the gamestate.
    newcl->gamestateMessage = -1;
    newcl->lastPacketTime = svs.time;
    newcl->lastConnectTime = svs.time;

    // the first client and a full server are news for the master servers
    int count = 0;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) count++;
    }
    // A due time far in the past makes the next heartbeat overdue at once.
    if (count == 1 || count == sv_maxclients->integer) svs.heartbeatDue = -9999999;
}

// ===========================================================================
// gamestate and client states
// ===========================================================================

void SV_SendClientGameState(svClient_t *client) {
    Com_DPrintf("SV_SendClientGameState() for %s\n", client->name);
    Com_DPrintf("Going from CS_CONNECTED to CS_PRIMED for %s\n", client->name);
    // An active client is put back to primed as well, so it runs no moves until
    // SV_ClientEnterWorld takes it in again.
    client->state = CS_PRIMED;
    // Both flags are cleared because the message carries a checksum feed that the next pak report
    // has to be made with.
    client->pureVerified = qfalse;
    client->pureReported = qfalse;
    // This is the number the message will go out under. If it is 40 and the client later
    // acknowledges 41 while still naming an old server id, the gamestate was lost and
    // SV_ExecuteClientMessage sends it again.
    client->gamestateMessage = client->netchan.outgoingSequence;

    byte data[MAX_MSGLEN];
    msg_t msg;
    SV_InitClientMessage(client, &msg, data, (int)sizeof(data));

    if (!client->legacy) MSG_WriteLong(&msg, client->clientCommandSequence);
    SV_UpdateServerCommandsToClient(client, &msg);

    MSG_WriteByte(&msg, svc_gamestate);
    MSG_WriteLong(&msg, client->commandSequence);
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        // Empty strings are left out, so the client has to take a missing index as empty.
        if (!sv.configstrings[i] || !sv.configstrings[i][0]) continue;
        MSG_WriteByte(&msg, svc_configstring);
        MSG_WriteShort(&msg, i);
        MSG_WriteBigString(&msg, sv.configstrings[i]);
    }
    entityState_t nullstate;
    memset(&nullstate, 0, sizeof(nullstate));
    for (int i = 0; i < MAX_GENTITIES; i++) {
        entityState_t *base = &sv.svEntities[i].baseline;
        // Number 0 marks an unset baseline, so entity 0 gets none either. The others are written
        // as the difference from an all-zero state, which needs no earlier data on the client.
        if (!base->number) continue;
        MSG_WriteByte(&msg, svc_baseline);
        MSG_WriteDeltaEntity(&msg, &nullstate, base, qtrue);
    }
    if (client->legacy) {
        MSG_WriteByte(&msg, 0);
    } else {
        MSG_WriteByte(&msg, svc_EOF);
        MSG_WriteLong(&msg, SV_ClientNum(client));
    }
    MSG_WriteLong(&msg, sv.checksumFeed);

    SV_SendMessageToClient(&msg, client);
}

void SV_ClientEnterWorld(svClient_t *client, const usercmd_t *cmd) {
    Com_DPrintf("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
    client->state = CS_ACTIVE;
    SV_UpdateConfigstrings(client);

    int clientNum = SV_ClientNum(client);
    gentity_t *ent = SV_GentityNum(clientNum);
    ent->s.number = clientNum;
    client->gentity = ent;
    // No earlier snapshot can serve as a base yet, so the next one is sent whole. This overrides
    // the value SV_UserMove set just before calling.
    client->deltaFrame = -1;
    // A last snapshot time of 0 makes one due without waiting for the interval.
    client->lastSnapshotTime = 0;
    if (cmd)
        client->lastUsercmd = *cmd;
    else
        memset(&client->lastUsercmd, 0, sizeof(client->lastUsercmd));

    // The call comes last because the game may look at the entity and the last command set above.
    VM_Call(gvm, GAMECMD_CLIENT_BEGIN, clientNum);
}

// ===========================================================================
// userinfo
// ===========================================================================

void SV_UserinfoChanged(svClient_t *cl) {
    Y_strncpyz(cl->name, Info_ValueForKey(cl->userinfo, "name"), sizeof(cl->name));

    // A LAN client gets the fixed rate whatever it asked for, unless sv_lanForceRate is not 1 or
    // dedicated is 2.
    if (Sys_IsLANAddress(cl->netchan.remoteAddress) && com_dedicated->integer != 2 && sv_lanForceRate->integer == 1) {
        cl->rate = 99999;
    } else {
        const char *val = Info_ValueForKey(cl->userinfo, "rate");
        if (val[0]) {
            cl->rate = atoi(val);
            // A requested rate is held between 1000 and 90000, so text that is not a number ends
            // at 1000, while a missing key gives 3000.
            if (cl->rate < 1000) cl->rate = 1000;
            if (cl->rate > 90000) cl->rate = 90000;
        } else {
            cl->rate = 3000;
        }
    }

    const char *handicap = Info_ValueForKey(cl->userinfo, "handicap");
    if (handicap[0]) {
        int i = atoi(handicap);
        // Values outside 1 to 100, or written with more than 4 characters, are rewritten to 100 in
        // the userinfo itself, so that the game reads the corrected value. A missing key stays
        // missing.
        if (i <= 0 || i > 100 || strlen(handicap) > 4) Info_SetValueForKey(cl->userinfo, "handicap", "100");
    }

    const char *snaps = Info_ValueForKey(cl->userinfo, "snaps");
    int msec;
    if (snaps[0]) {
        int i = atoi(snaps);
        if (i < 1) {
            msec = 1000;
        } else {
            // "sv_fps" below 1 is repaired by the next frame; never divide by it
            if (sv_fps->integer > 0 && i > sv_fps->integer) i = sv_fps->integer;
            // The snapshot interval in milliseconds: snaps of 40 with sv_fps 20 is cut to 20 and
            // gives 1000 / 20 = 50. The division drops the remainder, so 30 gives 33.
            msec = 1000 / i;
        }
    } else {
        msec = 50;
    }
    // The due time is reset only on a real change; otherwise every userinfo update would force an
    // extra snapshot.
    if (msec != cl->snapshotMsec) {
        cl->snapshotMsec = msec;
        cl->lastSnapshotTime = 0;
    }

    cl->voipEnabled = !cl->legacy && !Y_stricmp(Info_ValueForKey(cl->userinfo, "cl_voipProtocol"), "opus") ? qtrue : qfalse;

    const char *ip = SV_AddressKey(cl->netchan.remoteAddress);
    const char *oldIp = Info_ValueForKey(cl->userinfo, "ip");
    int len = (int)strlen(cl->userinfo) + (int)strlen(ip);
    // The length the string will have once the key is set: an existing value is swapped for the
    // new one, otherwise 4 more characters are needed for "\ip\". Replacing "localhost" by itself
    // adds 9 - 9 = 0.
    len += oldIp[0] ? -(int)strlen(oldIp) : 4;
    if (len >= MAX_INFO_STRING) {
        // The drop clears the userinfo and makes a human client a zombie, so callers test the
        // state before they go on using it.
        SV_DropClient(cl, "userinfo string length exceeded");
        return;
    }
    Info_SetValueForKey(cl->userinfo, "ip", ip);
}

// ===========================================================================
// drop and free
// ===========================================================================

void SV_FreeClient(svClient_t *client) {
    for (int i = 0; i < client->voipQueueCount; i++) {
        // The queue is a ring: with a start one below the end of the array and two packets, it
        // frees the last slot and then slot 0.
        int index = (client->voipQueueStart + i) % MAX_VOIP_QUEUE;
        if (client->voipQueue[index]) Z_Free(client->voipQueue[index]);
        client->voipQueue[index] = nullptr;
    }
    client->voipQueueCount = 0;
    client->voipQueueStart = 0;

    SV_Netchan_FreeQueue(client);

    // the download
    if (client->downloadFile) FS_FCloseFile(client->downloadFile);
    client->downloadFile = 0;
    for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++) {
        // Each pointer is cleared after its free, so running this again on the same slot, on a
        // drop and then on a reconnect, frees nothing twice.
        if (client->downloadBlocks[i]) Z_Free(client->downloadBlocks[i]);
        client->downloadBlocks[i] = nullptr;
    }
    client->downloadName[0] = 0;
}

void SV_DropClient(svClient_t *drop, const char *reason) {
    // This also stops a drop from running again when one of the calls below leads back here after
    // the state has changed.
    if (drop->state == CS_ZOMBIE) return;  // already dropped

    qboolean isBot = drop->netchan.remoteAddress.type == NETADR_BOT ? qtrue : qfalse;
    if (!isBot) {
        // a reconnect needs a new challenge
        for (int i = 0; i < MAX_CHALLENGES; i++) {
            if (NET_CompareAdr(drop->netchan.remoteAddress, svs.challenges[i].address)) {
                memset(&svs.challenges[i], 0, sizeof(svs.challenges[i]));
                break;
            }
        }
    }

    SV_FreeClient(drop);

    // The name is still needed here and in the debug line below, so it is cleared only at the end.
    SV_SendServerCommand(nullptr, "print \"%s^7 %s\n\"", drop->name, reason);

    int slot = SV_ClientNum(drop);
    // The game module may already be gone, in which case there is nobody to tell.
    if (gvm) VM_Call(gvm, GAMECMD_CLIENT_DISCONNECT, slot);

    // The two protocols differ in quoting: only the newer one gets the reason as one quoted
    // argument.
    if (drop->legacy)
        SV_SendServerCommand(drop, "disconnect %s", reason);
    else
        SV_SendServerCommand(drop, "disconnect \"%s\"", reason);

    if (isBot) {
        SV_BotFreeClient(slot);
    } else {
        Com_DPrintf("Going to CS_ZOMBIE for %s\n", drop->name);
        // A zombie slot is not free, so SV_FindFreeSlot will not hand it to a stranger, though the
        // same client can take it over through SV_FindReconnectSlot.
        drop->state = CS_ZOMBIE;
    }
    drop->userinfo[0] = 0;
    drop->name[0] = 0;

    // with nobody left the master servers hear of it at once
    int i;
    for (i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) break;
    }
    if (i == sv_maxclients->integer) svs.heartbeatDue = -9999999;
}

// ===========================================================================
// client commands
// ===========================================================================

static void SV_UpdateUserinfo_f(svClient_t *cl) {
    // The client's string replaces the whole userinfo, including the server's "ip" key;
    // SV_UserinfoChanged puts that back from the channel's address.
    Y_strncpyz(cl->userinfo, Cmd_Argv(1), sizeof(cl->userinfo));
    SV_UserinfoChanged(cl);
    // a client dropped for its userinfo is no longer the game's
    if (cl->state == CS_ZOMBIE) return;
    VM_Call(gvm, GAMECMD_CLIENT_USERINFO_CHANGED, SV_ClientNum(cl));
}

static void SV_Disconnect_f(svClient_t *cl) { SV_DropClient(cl, "disconnected"); }

// Whether the "cp" arguments from argument first on list exactly the
// checksums a client of this pure server may use.
static qboolean SV_PakListIsPure(int first, int cgameChecksum, int uiChecksum) {
    int argc = Cmd_Argc();
    if (argc < 6) return qfalse;

    int arg = first;
    const char *s = Cmd_Argv(arg++);
    // A "@" would read as 0 and could equal a checksum of 0, so it is refused before the
    // comparison. The expected order is cgame, ui, a lone "@", the paks, and last the encoded
    // value.
    if (s[0] == '@' || atoi(s) != cgameChecksum) return qfalse;
    s = Cmd_Argv(arg++);
    if (s[0] == '@' || atoi(s) != uiChecksum) return qfalse;
    if (strcmp(Cmd_Argv(arg++), "@")) return qfalse;

    // the pak checksums, then the encoded count
    static int clientSums[MAX_STRING_TOKENS];
    int numSums = 0;
    while (arg < argc) clientSums[numSums++] = atoi(Cmd_Argv(arg++));
    if (numSums < 1) return qfalse;
    int numPaks = numSums - 1;

    for (int i = 0; i < numPaks; i++) {
        for (int j = i + 1; j < numPaks; j++) {
            // Equal checksums cancel each other in the XOR below, so a repeated pak is refused
            // here.
            if (clientSums[i] == clientSums[j]) return qfalse;
        }
    }

    // every pak the client lists must be one the server loaded
    static int serverSums[1024];
    int numServer = 0;
    for (const char *p = FS_LoadedPakPureChecksums(); numServer < 1024;) {
        char *end;
        long v = strtol(p, &end, 10);
        // strtol moves nothing when no number is left, which ends the list; otherwise the next
        // read starts where this one stopped.
        if (end == p) break;
        serverSums[numServer++] = (int)v;
        p = end;
    }
    for (int i = 0; i < numPaks; i++) {
        int j;
        for (j = 0; j < numServer; j++) {
            if (clientSums[i] == serverSums[j]) break;
        }
        if (j == numServer) return qfalse;
    }

    // The last argument must equal the feed XORed with each pak checksum and the number of paks.
    // For feed 5 and paks 6 and 3: 5 ^ 6 = 3, 3 ^ 3 = 0, 0 ^ 2 = 2, so the client must send 2. A
    // list made for another feed gives another value.
    int encoded = sv.checksumFeed;
    for (int i = 0; i < numPaks; i++) encoded ^= clientSums[i];
    encoded ^= numPaks;
    return encoded == clientSums[numPaks] ? qtrue : qfalse;
}

static void SV_VerifyPaks_f(svClient_t *cl) {
    if (!sv_pure->integer) return;

    int cgameChecksum = 0, uiChecksum = 0;
    // Both modules must come from paks on the server itself; if one does not, there is no checksum
    // to compare and every reporting client fails.
    qboolean good = FS_FileIsInPAK("vm/cgame.yvm", &cgameChecksum) == 1 && FS_FileIsInPAK("vm/ui.yvm", &uiChecksum) == 1;

    int first = 1;
    if (!cl->legacy) {
        // a report for an earlier checksum feed
        if (atoi(Cmd_Argv(1)) < sv.feedServerId) {
            // Neither flag is touched here, so SV_UserMove keeps waiting for a report on the
            // current feed.
            Com_DPrintf("ignoring outdated cp command from client %s\n", cl->name);
            return;
        }
        // The newer protocol puts the server id before the checksums, so its list begins one
        // argument later.
        first = 2;
    }
    if (good) good = SV_PakListIsPure(first, cgameChecksum, uiChecksum);

    // Set for a bad list too: it tells SV_UserMove that an answer came, as distinct from one still
    // missing.
    cl->pureReported = qtrue;
    if (good) {
        cl->pureVerified = qtrue;
        return;
    }
    cl->pureVerified = qfalse;
    // one snapshot carries the pending commands out before the drop
    cl->lastSnapshotTime = 0;
    cl->state = CS_ACTIVE;
    SV_SendClientSnapshot(cl);
    SV_DropClient(cl, "Unpure client detected. Invalid .PK3 files referenced!");
}

static void SV_ResetPureClient_f(svClient_t *cl) {
    // With both flags clear, SV_UserMove runs no moves on a pure server until a new "cp" arrives,
    // and it sends an active client the gamestate again.
    cl->pureVerified = qfalse;
    cl->pureReported = qfalse;
}

// Downloads and voice commands come with their own code; a client that
// finished its downloads gets its gamestate.
static void SV_BeginDownload_f(svClient_t *cl) {}
static void SV_NextDownload_f(svClient_t *cl) {}
static void SV_StopDownload_f(svClient_t *cl) {}
static void SV_DoneDownload_f(svClient_t *cl) {
    // An active client is left alone, because a new gamestate would throw it back to primed in the
    // middle of play.
    if (cl->state == CS_ACTIVE) return;
    SV_SendClientGameState(cl);
}
static void SV_Voip_f(svClient_t *cl) {}

// Binds a command name to its handler. The handler gets only the client and reads its arguments
// from the tokenized command line.
struct ucmd_t {
    const char *name;
    void (*func)(svClient_t *cl);
};

// Names are compared exactly, case included. A name listed here is handled by the engine and never
// passed on to the game.
static const ucmd_t ucmds[] = {
    {"userinfo", SV_UpdateUserinfo_f}, {"disconnect", SV_Disconnect_f},  {"cp", SV_VerifyPaks_f},
    {"vdr", SV_ResetPureClient_f},     {"download", SV_BeginDownload_f}, {"nextdl", SV_NextDownload_f},
    {"stopdl", SV_StopDownload_f},     {"donedl", SV_DoneDownload_f},    {"voip", SV_Voip_f},
};

void SV_ExecuteClientCommand(svClient_t *cl, const char *s, qboolean clientOK) {
    // The tokens go into the shared argument buffer that the handlers and the game read, so
    // nothing may tokenize another string before they are done.
    Cmd_TokenizeString(s);

    // engine commands run whatever the flood protection says
    for (const ucmd_t &u : ucmds) {
        if (!strcmp(Cmd_Argv(0), u.name)) {
            u.func(cl);
            return;
        }
    }
    if (!clientOK) {
        Com_DPrintf("client text ignored for %s: %s\n", cl->name, Cmd_Argv(0));
        return;
    }
    if (sv.state == SERVER_RUNNING && (cl->state == CS_ACTIVE || cl->state == CS_PRIMED)) {
        Cmd_Args_Sanitize();
        VM_Call(gvm, GAMECMD_CLIENT_COMMAND, SV_ClientNum(cl));
    }
}

// One reliable client command; qfalse when the client was dropped.
static qboolean SV_ClientCommand(svClient_t *cl, msg_t *msg) {
    // Number and text are both read before the number is judged; otherwise a repeated command
    // would leave the reader in the middle of the message.
    int seq = MSG_ReadLong(msg);
    char text[MAX_STRING_CHARS];
    Y_strncpyz(text, MSG_ReadString(msg), sizeof(text));

    if (seq <= cl->clientCommandSequence) return qtrue;  // executed already

    Com_DPrintf("clientCommand: %s : %i : %s\n", cl->name, seq, text);
    // Commands must arrive without gaps. After number 7, another 7 is skipped and 8 runs, but 10
    // means 10 - 7 - 1 = 2 were lost, and the client is dropped because they cannot be made up.
    if (seq > cl->clientCommandSequence + 1) {
        Com_Printf("Client %s lost %i clientCommands\n", cl->name, seq - cl->clientCommandSequence - 1);
        SV_DropClient(cl, "Lost reliable commands");
        return qfalse;
    }

    // game commands of an active remote client at most once a second
    qboolean clientOK = qtrue;
    // When this process also runs a client, the protection is off for everybody on the server.
    if (!com_cl_running->integer && cl->state == CS_ACTIVE && sv_floodProtect->integer && svs.time < cl->nextCommandTime) clientOK = qfalse;
    // The time moves on for ignored and engine commands too: after a command at 5000, one at 5900
    // is ignored and pushes the limit to 6900.
    cl->nextCommandTime = svs.time + 1000;

    SV_ExecuteClientCommand(cl, text, clientOK);
    // An ignored command counts as received as well; otherwise the next one would look like a gap.
    // The text is kept because SV_ExecuteClientMessage looks for "nextdl" in it.
    cl->clientCommandSequence = seq;
    Y_strncpyz(cl->lastClientCommand, text, sizeof(cl->lastClientCommand));
    return qtrue;
}

// ===========================================================================
// user moves
// ===========================================================================

void SV_ClientThink(svClient_t *cl, const usercmd_t *cmd) {
    // The command is stored even for a client that is not active. Its server time is the mark by
    // which SV_UserMove tells commands that have already run.
    cl->lastUsercmd = *cmd;
    if (cl->state != CS_ACTIVE) return;
    VM_Call(gvm, GAMECMD_CLIENT_THINK, SV_ClientNum(cl));
}

static void SV_UserMove(svClient_t *cl, msg_t *msg, qboolean delta) {
    // A move without delta asks for a whole snapshot; otherwise the message the client last
    // acknowledged becomes the base.
    cl->deltaFrame = delta ? cl->messageAcknowledged : -1;

    int cmdCount = MSG_ReadByte(msg);
    if (cmdCount < 1) {
        Com_Printf("cmdCount < 1\n");
        return;
    }
    // The count comes from the client and must fit the array below.
    if (cmdCount > MAX_PACKET_USERCMDS) {
        Com_Printf("cmdCount > MAX_PACKET_USERCMDS\n");
        return;
    }

    usercmd_t nullcmd, cmds[MAX_PACKET_USERCMDS];
    memset(&nullcmd, 0, sizeof(nullcmd));
    const usercmd_t *oldcmd = &nullcmd;
    for (int i = 0; i < cmdCount; i++) {
        // Each command is coded against the one before it, the first against zeros, so all have to
        // be read in order even if some are never run.
        MSG_ReadDeltaUsercmd(msg, oldcmd, &cmds[i]);
        oldcmd = &cmds[i];
    }

    // ping measurement
    cl->frames[cl->messageAcknowledged & PACKET_MASK].ackTime = svs.time;

    // a pure server waits for the client's pak list
    if (sv_pure->integer && !cl->pureVerified && !cl->pureReported) {
        // Sending the gamestate makes the client primed, so this happens once and later moves are
        // passed over quietly until the report arrives.
        if (cl->state == CS_ACTIVE) {
            Com_DPrintf("%s: didn't get cp command, resending gamestate\n", cl->name);
            SV_SendClientGameState(cl);
        }
        return;
    }

    // The first command becomes the client's last one, so the loop below skips it as already run
    // and play starts with the second.
    if (cl->state == CS_PRIMED) SV_ClientEnterWorld(cl, &cmds[0]);

    if (sv_pure->integer && !cl->pureVerified) {
        SV_DropClient(cl, "Cannot validate pure client!");
        return;
    }
    if (cl->state != CS_ACTIVE) {
        cl->deltaFrame = -1;
        return;
    }

    // commands already run, and commands stamped after the newest, are skipped
    for (int i = 0; i < cmdCount; i++) {
        // With last time 150, commands stamped 100, 150 and 200 run only the 200. In 260, 200 the
        // 260 is skipped, since running it would make the 200 look old. Packets can thus repeat
        // earlier commands to cover losses.
        if (cmds[i].serverTime > cmds[cmdCount - 1].serverTime) continue;
        if (cmds[i].serverTime <= cl->lastUsercmd.serverTime) continue;
        // If the game drops the client during one command, the state test inside SV_ClientThink
        // keeps the rest from reaching the game.
        SV_ClientThink(cl, &cmds[i]);
    }
}

// ===========================================================================
// client messages
// ===========================================================================

// Reads one voice packet of a client; relaying it comes with the voice
// code, until then it is read and dropped.
static void SV_UserVoip(svClient_t *cl, msg_t *msg, qboolean ignore) {
    MSG_ReadByte(msg);  // generation
    MSG_ReadLong(msg);  // sequence
    MSG_ReadByte(msg);  // frames
    byte recipients[8];
    MSG_ReadData(msg, recipients, (int)sizeof(recipients));
    MSG_ReadByte(msg);  // flags
    int length = MSG_ReadShort(msg);
    // Past the end of the message the length just read means nothing.
    if (msg->readCount > msg->curSize) return;
    byte data[4000];
    while (length > 0 && msg->readCount <= msg->curSize) {
        // The data is taken in pieces that fit the buffer, 9000 bytes as 4000, 4000 and 1000, so
        // that the reader ends up on the byte after the packet. A zero or negative length reads
        // nothing.
        int piece = length > (int)sizeof(data) ? (int)sizeof(data) : length;
        MSG_ReadData(msg, data, piece);
        length -= piece;
    }
}

void SV_ExecuteClientMessage(svClient_t *cl, msg_t *msg) {
    // Only the newer protocol switches the reader to bit mode, and this must happen before the
    // first field is read.
    if (!cl->legacy) MSG_Bitstream(msg);

    int serverId = MSG_ReadLong(msg);
    cl->messageAcknowledged = MSG_ReadLong(msg);
    // The number later selects a slot in the ring of frames, so a negative one may not go further.
    if (cl->messageAcknowledged < 0) return;  // garbage

    // an acknowledgement outside the ring would resend commands that no
    // longer exist or were never sent
    int ack = MSG_ReadLong(msg);
    if (ack < 0 || ack > cl->commandSequence || ack < cl->commandSequence - MAX_RELIABLE_COMMANDS) {
        // Treating everything as acknowledged leaves nothing to resend, and the rest of the
        // message is given up.
        cl->commandAcknowledged = cl->commandSequence;
        return;
    }
    cl->commandAcknowledged = ack;

    if (serverId == sv.serverId) {
        if (cl->timeShift) {
            Com_DPrintf("%s acknowledged gamestate\n", cl->name);
            cl->timeShift = 0;
        }
    } else if (!cl->downloadName[0] && !strstr(cl->lastClientCommand, "nextdl")) {
        // Ids from the previous one up to just below the current one belong to the same map before
        // a restart: with 10 and 14, messages naming 10 to 13 are ignored without a new gamestate.
        // A client that is downloading skips this whole branch, so its commands still run.
        if (serverId >= sv.previousServerId && serverId < sv.serverId) {
            Com_DPrintf("%s : ignoring pre map_restart / outdated client message\n", cl->name);
            return;
        }
        // the client has not seen this map's gamestate yet
        if (cl->state != CS_ACTIVE && cl->messageAcknowledged > cl->gamestateMessage) {
            Com_DPrintf("%s : dropped gamestate, resending\n", cl->name);
            SV_SendClientGameState(cl);
        }
        return;
    }

    int c;
    // Reliable commands come first, any number of them; the first other byte ends the loop and is
    // judged below. The older protocol may simply run out of data, which reads as -1.
    for (;;) {
        c = MSG_ReadByte(msg);
        if (c == clc_EOF || (c == -1 && cl->legacy)) return;
        if (c != clc_clientCommand) break;
        if (!SV_ClientCommand(cl, msg)) return;
        // A command such as "disconnect" drops the client and still returns qtrue, so the state
        // has to be tested as well before anything more is read for it.
        if (cl->state == CS_ZOMBIE) return;
    }

    if (c == clc_voipSpeex) {
        // At most one voice packet can stand before the move, and the byte after it decides what
        // follows.
        SV_UserVoip(cl, msg, qtrue);
        c = MSG_ReadByte(msg);
    } else if (c == clc_voipOpus) {
        SV_UserVoip(cl, msg, qfalse);
        c = MSG_ReadByte(msg);
    }

    if (c == clc_move)
        SV_UserMove(cl, msg, qtrue);
    else if (c == clc_moveNoDelta)
        SV_UserMove(cl, msg, qfalse);
    else if (c != clc_EOF)
        Com_Printf("WARNING: bad command byte for client %i\n", SV_ClientNum(cl));
}

// ===========================================================================
// queued packets of the frame's wait
// ===========================================================================

// Sends due fragments and queued messages; downloads join with their code.
int SV_SendQueuedPackets(void) {
    int wait = SV_SendQueuedMessages();
    // A negative wait becomes the largest int, so that it reads as no limit and not as shorter
    // than every real wait.
    return wait < 0 ? 0x7fffffff : wait;
}
