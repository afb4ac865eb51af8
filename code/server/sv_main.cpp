// sv_main.cpp -- the server frame, packet dispatch, reliable server
// commands and the out-of-band services.
//
// Sections: reliable server commands; out-of-band services; packets; the
// frame. The frame turns real time into whole game frames of 1000 /
// "sv_fps" milliseconds, keeps pings and time-outs, republishes changed
// server settings and sends the clients their messages.
#include "server/server_local.h"

int time_game;

// ===========================================================================
// reliable server commands
// ===========================================================================

void SV_AddServerCommand(svClient_t *client, const char *cmd) {
    // a client below primed gets everything in its gamestate
    if (client->state < CS_PRIMED) return;

    client->commandSequence++;
    // more than the ring holds unacknowledged: the client is lost. Only the
    // 65th drops it: the drop's own commands come after it and must not
    // drop it again.
    if (client->commandSequence - client->commandAcknowledged == MAX_RELIABLE_COMMANDS + 1) {
        Com_Printf("===== pending server commands =====\n");
        int i;
        for (i = client->commandAcknowledged + 1; i < client->commandSequence; i++) {
            Com_Printf("cmd %5d: %s\n", i, client->commandRing[i & (MAX_RELIABLE_COMMANDS - 1)]);
        }
        Com_Printf("cmd %5d: %s\n", i, cmd);
        SV_DropClient(client, "Server command overflow");
        return;
    }
    int index = client->commandSequence & (MAX_RELIABLE_COMMANDS - 1);
    Y_strncpyz(client->commandRing[index], cmd, sizeof(client->commandRing[index]));
}

void SV_SendServerCommand(svClient_t *cl, const char *fmt, ...) {
    char message[MAX_MSGLEN];
    va_list ap;
    va_start(ap, fmt);
    int len = Y_vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);

    // too long for the client's command buffer
    if (len < 0 || len > 1022) return;

    if (cl) {
        SV_AddServerCommand(cl, message);
        return;
    }

    // the dedicated console sees what every client is told
    if (com_dedicated->integer && !strncmp(message, "print", 5)) {
        char echo[1024];
        int out = 0;
        for (const char *p = message; *p && out < 1020; p++) {
            if (*p == '\n') {
                echo[out++] = '\\';
                if (out < 1020) echo[out++] = 'n';
            } else {
                echo[out++] = *p;
            }
        }
        echo[out] = 0;
        Com_Printf("broadcast: %s\n", echo);
    }

    if (!svs.clients) return;
    for (int j = 0; j < sv_maxclients->integer; j++) SV_AddServerCommand(&svs.clients[j], message);
}

// ===========================================================================
// out-of-band services
// ===========================================================================
// Rate limits, status and info replies, the remote console and master
// heartbeats come with their own code; until then nothing is limited,
// queries go unanswered and no master server hears of this one.

rateBucket_t outboundLeakyBucket;

qboolean SVC_RateLimit(rateBucket_t *bucket, int burst, int period) { return bucket ? qfalse : qtrue; }

qboolean SVC_RateLimitAddress(netadr_t from, int burst, int period) { return qfalse; }

static void SVC_Status(netadr_t from) {}

static void SVC_Info(netadr_t from) {}

static void SVC_RemoteCommand(netadr_t from, msg_t *msg) {}

void SV_MasterHeartbeat(const char *message) {}

void SV_MasterShutdown(void) {}

// ===========================================================================
// packets
// ===========================================================================

// A text line after the four 0xFF bytes, answered by its first word.
static void SV_ConnectionlessPacket(netadr_t from, msg_t *msg) {
    MSG_BeginReadingOOB(msg);
    MSG_ReadLong(msg);  // the -1 marker

    char line[MAX_STRING_CHARS];
    Y_strncpyz(line, MSG_ReadStringLine(msg), sizeof(line));
    Cmd_TokenizeString(line);
    const char *c = Cmd_Argv(0);
    Com_DPrintf("SV packet %s : %s\n", NET_AdrToString(from), c);

    if (!Y_stricmp(c, "getstatus")) {
        SVC_Status(from);
    } else if (!Y_stricmp(c, "getinfo")) {
        SVC_Info(from);
    } else if (!Y_stricmp(c, "getchallenge")) {
        SV_GetChallenge(from);
    } else if (!Y_stricmp(c, "connect")) {
        SV_DirectConnect(from);
    } else if (!Y_stricmp(c, "rcon")) {
        SVC_RemoteCommand(from, msg);
    } else if (!Y_stricmp(c, "disconnect")) {
        // a client that was never connected: nothing to do
    } else {
        Com_DPrintf("bad connectionless packet from %s:\n%s\n", NET_AdrToString(from), line);
    }
}

void SV_PacketEvent(const netadr_t *fromPtr, msg_t *msg) {
    netadr_t from = *fromPtr;
    if (msg->curSize >= 4 && msg->data[0] == 0xFF && msg->data[1] == 0xFF && msg->data[2] == 0xFF && msg->data[3] == 0xFF) {
        SV_ConnectionlessPacket(from, msg);
        return;
    }
    if (!svs.clients) return;

    MSG_BeginReadingOOB(msg);
    MSG_ReadLong(msg);  // the sequence, read again by the channel
    int yport = MSG_ReadShort(msg) & 0xFFFF;

    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        if (!NET_CompareBaseAdr(from, cl->netchan.remoteAddress)) continue;
        if (cl->netchan.yport != yport) continue;

        msg->raw = cl->legacy;
        // the port id is no proof of the sender: only a packet the channel
        // accepted (check value, sequence) may move the client to a new port
        if (!SV_Netchan_Process(cl, msg)) return;
        if (cl->netchan.remoteAddress.port != from.port) {
            Com_Printf("SV_PacketEvent: fixing up a translated port\n");
            cl->netchan.remoteAddress.port = from.port;
        }
        if (cl->state == CS_ZOMBIE) return;
        cl->lastPacketTime = svs.time;
        SV_ExecuteClientMessage(cl, msg);
        return;
    }
}

// ===========================================================================
// the frame
// ===========================================================================

int SV_FrameMsec(void) {
    if (!sv_fps) return 1;
    int frameMsec = (int)(1000.0f / sv_fps->value);
    return sv.pendingTime > frameMsec ? 0 : frameMsec - sv.pendingTime;
}

// Milliseconds of one game frame, repairing "sv_fps" and "timescale".
static int SV_FrameLength(void) {
    if (sv_fps->integer < 1) Cvar_Set("sv_fps", "10");
    int frameMsec = Y_FloatToInt((1000 / sv_fps->integer) * com_timescale->value);
    if (frameMsec < 1) {
        Cvar_Set("timescale", va("%f", sv_fps->integer * 0.001f));
        frameMsec = 1;
    }
    return frameMsec;
}

// With the local client paused and at most one human playing, no time
// passes for the game.
static qboolean SV_CheckPaused(void) {
    if (!Cvar_VariableIntegerValue("cl_paused")) return qfalse;
    int count = 0;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state >= CS_CONNECTED && cl->netchan.remoteAddress.type != NETADR_BOT) count++;
    }
    if (count > 1) {
        if (Cvar_VariableIntegerValue("sv_paused")) Cvar_Set("sv_paused", "0");
        return qfalse;
    }
    if (!Cvar_VariableIntegerValue("sv_paused")) Cvar_Set("sv_paused", "1");
    return qtrue;
}

static void SV_CalcPings(void) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state != CS_ACTIVE || !cl->gentity) {
            cl->ping = 999;
            continue;
        }
        if (cl->gentity->r.svFlags & SVF_BOTCLIENT) {
            cl->ping = 0;
            continue;
        }
        int total = 0, count = 0;
        for (int j = 0; j < PACKET_BACKUP; j++) {
            if (cl->frames[j].ackTime <= 0) continue;
            total += cl->frames[j].ackTime - cl->frames[j].sentTime;
            count++;
        }
        cl->ping = count ? total / count : 999;
        if (cl->ping > 999) cl->ping = 999;
        SV_GameClientNum(i)->ps.ping = cl->ping;
    }
}

static void SV_CheckTimeouts(void) {
    int droppoint = svs.time - 1000 * sv_timeout->integer;
    int zombiepoint = svs.time - 1000 * sv_zombietime->integer;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        // packet times are from before a map restart
        if (cl->lastPacketTime > svs.time) cl->lastPacketTime = svs.time;
        // bots send no packets: they are never silent
        if (cl->state >= CS_CONNECTED && cl->netchan.remoteAddress.type == NETADR_BOT) cl->lastPacketTime = svs.time;

        if (cl->state == CS_ZOMBIE && cl->lastPacketTime < zombiepoint) {
            Com_DPrintf("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
            cl->state = CS_FREE;
            continue;
        }
        if (cl->state >= CS_CONNECTED && cl->lastPacketTime < droppoint) {
            // several frames in a row, so that one long stall drops nobody
            if (++cl->timeoutCount > 5) {
                SV_DropClient(cl, "timed out");
                cl->state = CS_FREE;  // no zombie: nothing more will come
            }
        } else {
            cl->timeoutCount = 0;
        }
    }
}

void SV_Frame(int msec) {
    if (sv_killserver->integer) {
        SV_Shutdown("Server was killed");
        Cvar_Set("sv_killserver", "0");
        return;
    }
    // an idle server waits in the frame's network wait, which signals and
    // console input end, rather than in an endless platform sleep
    if (!com_sv_running->integer) return;
    if (SV_CheckPaused()) return;

    int frameMsec = SV_FrameLength();
    sv.pendingTime += msec;

    if (!com_dedicated->integer) SV_BotFrame(sv.time + sv.pendingTime);

    // restart the map before the clocks wrap
    if (svs.time > 0x70000000 || svs.nextSnapshotEntities >= 0x7FFFFFFE - svs.numSnapshotEntities) {
        char mapname[MAX_QPATH];
        Y_strncpyz(mapname, sv_mapname->string, sizeof(mapname));
        SV_Shutdown(svs.time > 0x70000000 ? "Restarting server due to time wrapping"
                                          : "Restarting server due to numSnapshotEntities wrapping");
        Cbuf_AddText(va("map %s\n", mapname));
        return;
    }
    if (sv.restartTime && sv.time >= sv.restartTime) {
        sv.restartTime = 0;
        Cbuf_AddText("map_restart 0\n");
        return;
    }

    if (cvar_modifiedFlags & CVAR_SERVERINFO) {
        SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));
        cvar_modifiedFlags &= ~CVAR_SERVERINFO;
    }
    if (cvar_modifiedFlags & CVAR_SYSTEMINFO) {
        SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString_Big(CVAR_SYSTEMINFO));
        cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
    }

    int startTime = com_speeds->integer ? Sys_Milliseconds() : 0;

    SV_CalcPings();

    if (com_dedicated->integer) SV_BotFrame(sv.time);

    while (sv.pendingTime >= frameMsec) {
        sv.pendingTime -= frameMsec;
        svs.time += frameMsec;
        sv.time += frameMsec;
        VM_Call(gvm, GAMECMD_RUN_FRAME, sv.time);
    }

    if (com_speeds->integer) time_game = Sys_Milliseconds() - startTime;

    SV_CheckTimeouts();
    SV_SendClientMessages();
    SV_MasterHeartbeat("DarkPlaces");
}
