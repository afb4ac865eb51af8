// sv_main.cpp -- the server frame, packet dispatch and reliable server
// commands.
//
// The frame turns real time into whole game frames of 1000 / "sv_fps"
// milliseconds and republishes changed server settings. Client traffic,
// time-outs, snapshots and heartbeats join it with the connection code.
#include "server/server_local.h"

int time_game;

// ===========================================================================
// reliable server commands
// ===========================================================================

void SV_AddServerCommand(svClient_t *client, const char *cmd) {
    // a client below primed gets everything in its gamestate
    if (client->state < CS_PRIMED) return;

    client->commandSequence++;
    // more than the ring holds unacknowledged: the client is lost
    if (client->commandSequence - client->commandAcknowledged >= MAX_RELIABLE_COMMANDS + 1) {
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
// master servers
// ===========================================================================

// Tells the master servers the server is gone; nothing is announced yet.
void SV_MasterShutdown(void) {}

// ===========================================================================
// packets
// ===========================================================================

// No client can connect yet: every datagram is dropped.
void SV_PacketEvent(const netadr_t *from, msg_t *msg) {}

int SV_SendQueuedPackets(void) { return 1000; }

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

void SV_Frame(int msec) {
    if (sv_killserver->integer) {
        SV_Shutdown("Server was killed");
        Cvar_Set("sv_killserver", "0");
        return;
    }
    if (!com_sv_running->integer) return;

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

    if (com_dedicated->integer) SV_BotFrame(sv.time);

    while (sv.pendingTime >= frameMsec) {
        sv.pendingTime -= frameMsec;
        svs.time += frameMsec;
        sv.time += frameMsec;
        VM_Call(gvm, GAMECMD_RUN_FRAME, sv.time);
    }

    if (com_speeds->integer) time_game = Sys_Milliseconds() - startTime;
}
