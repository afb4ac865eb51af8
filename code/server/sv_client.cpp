// sv_client.cpp -- client states: dropping a client and freeing what its
// slot holds. The connection handshake and client messages join it with the
// connection code.
#include "server/server_local.h"

void SV_FreeClient(svClient_t *client) {
    for (int i = 0; i < client->voipQueueCount; i++) {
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
        if (client->downloadBlocks[i]) Z_Free(client->downloadBlocks[i]);
        client->downloadBlocks[i] = nullptr;
    }
    client->downloadName[0] = 0;
}

void SV_DropClient(svClient_t *drop, const char *reason) {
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

    SV_SendServerCommand(nullptr, "print \"%s^7 %s\n\"", drop->name, reason);

    int slot = (int)(drop - svs.clients);
    if (gvm) VM_Call(gvm, GAMECMD_CLIENT_DISCONNECT, slot);

    if (drop->legacy)
        SV_SendServerCommand(drop, "disconnect %s", reason);
    else
        SV_SendServerCommand(drop, "disconnect \"%s\"", reason);

    if (isBot) {
        SV_BotFreeClient(slot);
    } else {
        Com_DPrintf("Going to CS_ZOMBIE for %s\n", drop->name);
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
// client commands and user commands
// ===========================================================================

// Runs one command of a client. Until client messages are parsed only the
// game module's commands exist: they reach the module while the map runs.
void SV_ExecuteClientCommand(svClient_t *cl, const char *s, qboolean clientOK) {
    Cmd_TokenizeString(s);
    if (!clientOK) {
        Com_DPrintf("client text ignored for %s: %s\n", cl->name, Cmd_Argv(0));
        return;
    }
    if (sv.state == SERVER_RUNNING && (cl->state == CS_ACTIVE || cl->state == CS_PRIMED)) {
        Cmd_Args_Sanitize();
        VM_Call(gvm, GAMECMD_CLIENT_COMMAND, (int)(cl - svs.clients));
    }
}

void SV_ClientThink(svClient_t *cl, usercmd_t *cmd) {
    cl->lastUsercmd = *cmd;
    if (cl->state != CS_ACTIVE) return;
    VM_Call(gvm, GAMECMD_CLIENT_THINK, (int)(cl - svs.clients));
}
