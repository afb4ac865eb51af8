// cl_parse.cpp -- server messages: the dispatcher over the operations, the
// gamestate with its configstrings and baselines, the system info, reliable
// server commands, and snapshots with their entity lists.
//
// Both dialects share the code; the message's raw flag (set from the
// connection's legacy flag) selects the legacy layout: raw bits, the
// acknowledge inside each snapshot and no required end operation.
#include <stdlib.h>

#include "client/client_local.h"

const char *const svc_strings[256] = {
    "svc_bad",      "svc_nop",      "svc_gamestate", "svc_configstring", "svc_baseline", "svc_serverCommand",
    "svc_download", "svc_snapshot", "svc_EOF",       "svc_voipSpeex",    "svc_voipOpus",
};

static void SHOWNET(msg_t *msg, const char *s) {
    if (cl_shownet->integer >= 2) Com_Printf("%3i:%s\n", msg->readCount - 1, s);
}

void CL_SetReliableAcknowledge(int acknowledge) {
    // computed wide: a hostile value must not overflow the test itself
    if ((int64_t)acknowledge < (int64_t)clc.reliableSequence - MAX_RELIABLE_COMMANDS) acknowledge = clc.reliableSequence;
    clc.reliableAcknowledge = acknowledge;
}

// ===========================================================================
// snapshots
// ===========================================================================

// One entity of the new snapshot: unchanged from old, or a delta from it.
static void CL_DeltaEntity(msg_t *msg, clSnapshot_t *frame, int newnum, const entityState_t *old, qboolean unchanged) {
    entityState_t *state = &cl.parseEntities[cl.parseEntitiesNum & (MAX_PARSE_ENTITIES - 1)];
    if (unchanged)
        *state = *old;
    else
        MSG_ReadDeltaEntity(msg, old, state, newnum);
    if (state->number == MAX_GENTITIES - 1) return;  // removed
    cl.parseEntitiesNum++;
    frame->numEntities++;
}

#define CL_NO_ENTITY 99999  // the old list's cursor after its last entity

static const entityState_t *CL_OldEntity(const clSnapshot_t *oldframe, int index, int *oldnum) {
    if (!oldframe || index >= oldframe->numEntities) {
        *oldnum = CL_NO_ENTITY;
        return nullptr;
    }
    const entityState_t *state = &cl.parseEntities[(oldframe->parseEntitiesNum + index) & (MAX_PARSE_ENTITIES - 1)];
    *oldnum = state->number;
    return state;
}

// Merges the old snapshot's entities with the numbers in the message; both
// ascend.
static void CL_ParsePacketEntities(msg_t *msg, const clSnapshot_t *oldframe, clSnapshot_t *newframe) {
    newframe->parseEntitiesNum = cl.parseEntitiesNum;
    newframe->numEntities = 0;

    int oldindex = 0, oldnum;
    const entityState_t *oldstate = CL_OldEntity(oldframe, oldindex, &oldnum);

    for (;;) {
        int newnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
        if (newnum == MAX_GENTITIES - 1) break;
        if (msg->readCount > msg->curSize) Com_Error(ERRLVL_DROP, "CL_ParsePacketEntities: end of message");
        // a Huffman-coded read can carry one bit more than asked for
        if (newnum < 0 || newnum >= MAX_GENTITIES) Com_Error(ERRLVL_DROP, "Bad delta entity number: %i", newnum);

        while (oldnum < newnum) {
            if (cl_shownet->integer == 3) Com_Printf("%3i:  unchanged: %i\n", msg->readCount, oldnum);
            CL_DeltaEntity(msg, newframe, oldnum, oldstate, qtrue);
            oldstate = CL_OldEntity(oldframe, ++oldindex, &oldnum);
        }
        if (oldnum == newnum) {
            if (cl_shownet->integer == 3) Com_Printf("%3i:  delta: %i\n", msg->readCount, newnum);
            CL_DeltaEntity(msg, newframe, newnum, oldstate, qfalse);
            oldstate = CL_OldEntity(oldframe, ++oldindex, &oldnum);
            continue;
        }
        if (cl_shownet->integer == 3) Com_Printf("%3i:  baseline: %i\n", msg->readCount, newnum);
        CL_DeltaEntity(msg, newframe, newnum, &cl.entityBaselines[newnum], qfalse);
    }

    while (oldnum != CL_NO_ENTITY) {
        if (cl_shownet->integer == 3) Com_Printf("%3i:  unchanged: %i\n", msg->readCount, oldnum);
        CL_DeltaEntity(msg, newframe, oldnum, oldstate, qtrue);
        oldstate = CL_OldEntity(oldframe, ++oldindex, &oldnum);
    }
}

static void CL_ParseSnapshot(msg_t *msg) {
    if (msg->raw) CL_SetReliableAcknowledge(MSG_ReadLong(msg));

    clSnapshot_t newSnap;
    memset(&newSnap, 0, sizeof(newSnap));
    newSnap.serverCommandNum = clc.serverCommandSequence;
    newSnap.serverTime = MSG_ReadLong(msg);
    cl_paused->modified = qfalse;
    newSnap.messageNum = clc.serverMessageSequence;
    int deltaNum = MSG_ReadByte(msg);
    newSnap.deltaNum = deltaNum ? newSnap.messageNum - deltaNum : -1;
    newSnap.snapFlags = MSG_ReadByte(msg);

    // an invalid snapshot is read to its end all the same
    const clSnapshot_t *old = nullptr;
    if (newSnap.deltaNum <= 0) {
        newSnap.valid = qtrue;  // not delta-compressed
        clc.demowaiting = qfalse;
    } else {
        old = &cl.snapshots[newSnap.deltaNum & PACKET_MASK];
        if (!old->valid)
            Com_Printf("Delta from invalid frame (not supposed to happen!).\n");
        else if (old->messageNum != newSnap.deltaNum)
            Com_Printf("Delta frame too old.\n");  // its ring slot was reused
        else if (cl.parseEntitiesNum - old->parseEntitiesNum > MAX_PARSE_ENTITIES - MAX_SNAPSHOT_ENTITIES)
            Com_Printf("Delta parseEntitiesNum too old.\n");  // its entities were overwritten
        else
            newSnap.valid = qtrue;
    }

    int len = MSG_ReadByte(msg);
    if (len > (int)sizeof(newSnap.areamask)) Com_Error(ERRLVL_DROP, "CL_ParseSnapshot: Invalid size %d for areamask", len);
    MSG_ReadData(msg, newSnap.areamask, len);

    SHOWNET(msg, "playerstate");
    MSG_ReadDeltaPlayerstate(msg, old ? &old->ps : nullptr, &newSnap.ps);
    SHOWNET(msg, "packet entities");
    CL_ParsePacketEntities(msg, old, &newSnap);

    if (!newSnap.valid) return;

    // the snapshots between the last one and this were lost; message numbers
    // are taken wide so that hostile ones cannot overflow
    int64_t skipped = (int64_t)cl.snap.messageNum + 1;
    if (newSnap.messageNum - skipped >= PACKET_BACKUP) skipped = (int64_t)newSnap.messageNum - (PACKET_BACKUP - 1);
    for (; skipped < newSnap.messageNum; skipped++) cl.snapshots[skipped & PACKET_MASK].valid = qfalse;

    cl.snap = newSnap;
    cl.snap.ping = 999;
    for (int i = 0; i < PACKET_BACKUP; i++) {
        int packetNum = (clc.netchan.outgoingSequence - 1 - i) & PACKET_MASK;
        if (cl.snap.ps.commandTime >= cl.outPackets[packetNum].p_serverTime) {
            cl.snap.ping = cls.realtime - cl.outPackets[packetNum].p_realtime;
            break;
        }
    }
    cl.snapshots[cl.snap.messageNum & PACKET_MASK] = cl.snap;

    if (cl_shownet->integer == 3) Com_Printf("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum, cl.snap.ping);
    cl.newSnapshots = qtrue;
}

// ===========================================================================
// gamestate and system info
// ===========================================================================

void CL_SystemInfoChanged(void) {
    const char *systemInfo = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SYSTEMINFO];
    cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverid"));

    // voice needs protocol 26 and a server that speaks Opus
    clc.voipEnabled = (!clc.legacyProtocol && !Y_stricmp(Info_ValueForKey(systemInfo, "sv_voipProtocol"), "opus")) ? qtrue : qfalse;

    if (clc.demoplaying) return;

    cl_connectedToCheatServer = atoi(Info_ValueForKey(systemInfo, "sv_cheats"));
    if (!cl_connectedToCheatServer) Cvar_SetCheatState();

    // Info_ValueForKey keeps a few rotating buffers: copy each pair at once
    static char sums[BIG_INFO_STRING], names[BIG_INFO_STRING];
    Y_strncpyz(sums, Info_ValueForKey(systemInfo, "sv_paks"), sizeof(sums));
    Y_strncpyz(names, Info_ValueForKey(systemInfo, "sv_pakNames"), sizeof(names));
    FS_PureServerSetLoadedPaks(sums, names);
    Y_strncpyz(sums, Info_ValueForKey(systemInfo, "sv_referencedPaks"), sizeof(sums));
    Y_strncpyz(names, Info_ValueForKey(systemInfo, "sv_referencedPakNames"), sizeof(names));
    FS_PureServerSetReferencedPaks(sums, names);

    // the server may set its own variables and a few movement ones; the
    // player's other variables stay the player's
    qboolean gameSet = qfalse;
    static char key[BIG_INFO_KEY], value[BIG_INFO_VALUE];
    const char *s = systemInfo;
    for (;;) {
        Info_NextPair(&s, key, value);
        if (!key[0]) break;

        if (!Y_stricmp(key, "fs_game")) {
            if (FS_InvalidGameDir(value)) {
                Com_Printf(S_COLOR_YELLOW "WARNING: Server sent invalid fs_game value %s\n", value);
                continue;
            }
            gameSet = qtrue;
        }

        unsigned flags = (unsigned)Cvar_Flags(key);
        if (flags == CVAR_NONEXISTENT) {
            // created as a user's variable is: refused with a message, not a
            // fatal error, when the table is full (a server could fill it)
            cvarRecord_t *cv = Cvar_Get(key, value, CVAR_SERVER_CREATED | CVAR_ROM | CVAR_USER_CREATED);
            if (cv) cv->flags &= ~CVAR_USER_CREATED;
        } else if ((flags & (CVAR_SYSTEMINFO | CVAR_USER_CREATED | CVAR_SERVER_CREATED)) || !Y_stricmp(key, "g_synchronousClients") ||
                   !Y_stricmp(key, "pmove_fixed") || !Y_stricmp(key, "pmove_msec")) {
            Cvar_SetSafe(key, value);
        } else {
            Com_Printf(S_COLOR_YELLOW "WARNING: server is not allowed to set %s=%s\n", key, value);
        }
    }
    if (!gameSet && Cvar_VariableString("fs_game")[0]) Cvar_Set("fs_game", "");

    cl_connectedToPureServer = Cvar_VariableIntegerValue("sv_pure");
}

static void CL_ParseGamestate(msg_t *msg) {
    qboolean legacy = msg->raw;
    Con_Close();
    clc.connectPacketCount = 0;
    CL_ClearState();

    clc.serverCommandSequence = MSG_ReadLong(msg);
    gameState_t *gs = &cl.gameState;
    gs->dataCount = 1;  // offset 0 stays the empty string

    for (;;) {
        int cmd = MSG_ReadByte(msg);
        if (cmd == svc_EOF || (legacy && cmd <= 0)) break;

        if (cmd == svc_configstring) {
            int i = MSG_ReadShort(msg);
            // a short read gives -1: refused like any other bad index
            if (i < 0 || i >= MAX_CONFIGSTRINGS) Com_Error(ERRLVL_DROP, "configstring > MAX_CONFIGSTRINGS");
            const char *s = MSG_ReadBigString(msg);
            int len = (int)strlen(s);
            if (len + 1 + gs->dataCount > MAX_GAMESTATE_CHARS) Com_Error(ERRLVL_DROP, "MAX_GAMESTATE_CHARS exceeded");
            gs->stringOffsets[i] = gs->dataCount;
            memcpy(gs->stringData + gs->dataCount, s, len + 1);
            gs->dataCount += len + 1;
        } else if (cmd == svc_baseline) {
            int newnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
            if (newnum < 0 || newnum >= MAX_GENTITIES) Com_Error(ERRLVL_DROP, "Baseline number out of range: %i", newnum);
            static const entityState_t nullstate{};
            MSG_ReadDeltaEntity(msg, &nullstate, &cl.entityBaselines[newnum], newnum);
        } else {
            Com_Error(ERRLVL_DROP, "CL_ParseGamestate: bad command byte");
        }
    }

    if (!legacy) {
        clc.clientNum = MSG_ReadLong(msg);
        clc.checksumFeed = MSG_ReadLong(msg);
    } else if (!clc.demoplaying) {
        clc.checksumFeed = MSG_ReadLong(msg);  // a legacy demo leaves it out
    }

    char oldGame[MAX_QPATH];
    Cvar_VariableStringBuffer("fs_game", oldGame, sizeof(oldGame));

    const char *serverInfo = gs->stringData + gs->stringOffsets[CS_SERVERINFO];
    clc.sv_allowDownload = atoi(Info_ValueForKey(serverInfo, "sv_allowDownload"));
    Y_strncpyz(clc.sv_dlURL, Info_ValueForKey(serverInfo, "sv_dlURL"), sizeof(clc.sv_dlURL));

    CL_SystemInfoChanged();

    // an automatic recording starts again with the new level
    if (cl_autoRecordDemo->integer && clc.demorecording) CL_StopRecord_f();

    if (!cl_oldGameSet && (Cvar_Flags("fs_game") & CVAR_MODIFIED)) {
        cl_oldGameSet = qtrue;
        Y_strncpyz(cl_oldGame, oldGame, sizeof(cl_oldGame));
    }

    FS_ConditionalRestart(clc.checksumFeed, qfalse);
    CL_InitDownloads();
    Cvar_Set("cl_paused", "0");
}

// ===========================================================================
// reliable server commands
// ===========================================================================

static void CL_ParseCommandString(msg_t *msg) {
    int seq = MSG_ReadLong(msg);
    const char *s = MSG_ReadString(msg);
    if (clc.serverCommandSequence >= seq) return;  // a repeat
    // a demo's number that jumps past the ring would have the client game ask
    // for every number up to it; live, its first request is this error
    if (clc.demoplaying && (int64_t)seq - clc.serverCommandSequence > MAX_RELIABLE_COMMANDS)
        Com_Error(ERRLVL_DROP, "CL_GetServerCommand: a reliable command was cycled out");
    clc.serverCommandSequence = seq;
    Y_strncpyz(clc.serverCommands[seq & (MAX_RELIABLE_COMMANDS - 1)], s, sizeof(clc.serverCommands[0]));
}

// ===========================================================================
// downloads: one block of the UDP download
// ===========================================================================

void CL_ParseDownload(msg_t *msg) {
    if (!clc.downloadTempName[0]) {
        Com_Printf("Server sending download, but no download was requested\n");
        CL_AddReliableCommand("stopdl", qfalse);
        return;
    }

    int block = MSG_ReadShort(msg) & 0xFFFF;
    if (!block && !clc.downloadBlock) {
        // block 0 carries the size, or the server's refusal
        clc.downloadSize = MSG_ReadLong(msg);
        Cvar_SetValue("cl_downloadSize", (float)clc.downloadSize);
        if (clc.downloadSize < 0) {
            if (clc.legacyProtocol) Com_Error(ERRLVL_DROP, "File not found.");
            Com_Error(ERRLVL_DROP, "%s", MSG_ReadString(msg));
        }
    }

    int size = MSG_ReadShort(msg) & 0xFFFF;
    if (size > MAX_DOWNLOAD_CHUNK) Com_Error(ERRLVL_DROP, "CL_ParseDownload: Invalid size %d for download chunk", size);
    static byte data[MAX_DOWNLOAD_CHUNK];
    MSG_ReadData(msg, data, size);

    if ((clc.downloadBlock & 0xFFFF) != block) {
        Com_DPrintf("CL_ParseDownload: Expected block %d, got %d\n", clc.downloadBlock, block);
        return;
    }

    if (!clc.download) {
        clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
        if (!clc.download) {
            Com_Printf("Could not create %s\n", clc.downloadTempName);
            CL_AddReliableCommand("stopdl", qfalse);
            CL_NextDownload();
            return;
        }
    }
    if (size) FS_Write(data, size, clc.download);

    CL_AddReliableCommand(va("nextdl %d", clc.downloadBlock), qfalse);
    clc.downloadBlock++;
    clc.downloadCount += size;
    Cvar_SetValue("cl_downloadCount", (float)clc.downloadCount);

    if (!size) {
        // the end: the file takes its name, the last acknowledgement goes
        // out at once
        CL_DownloadFinished();
        CL_WritePacket();
        CL_WritePacket();
        CL_NextDownload();
    }
}

// ===========================================================================
// the dispatcher
// ===========================================================================

void CL_ParseServerMessage(msg_t *msg) {
    qboolean legacy = msg->raw;
    if (cl_shownet->integer == 1)
        Com_Printf("%i ", msg->curSize);
    else if (cl_shownet->integer >= 2)
        Com_Printf("------------------\n");

    if (!legacy) {
        MSG_Bitstream(msg);
        CL_SetReliableAcknowledge(MSG_ReadLong(msg));
    }

    for (;;) {
        if (msg->readCount > msg->curSize) Com_Error(ERRLVL_DROP, "CL_ParseServerMessage: read past end of server message");

        int cmd = MSG_ReadByte(msg);
        if (cmd == svc_EOF || (legacy && cmd == -1)) {
            SHOWNET(msg, "END OF MESSAGE");
            break;
        }
        if (cl_shownet->integer >= 2) {
            if (cmd < 0 || !svc_strings[cmd])
                Com_Printf("%3i:BAD CMD %i\n", msg->readCount - 1, cmd);
            else
                SHOWNET(msg, svc_strings[cmd]);
        }

        switch (cmd) {
            case svc_nop:
                break;
            case svc_serverCommand:
                CL_ParseCommandString(msg);
                break;
            case svc_gamestate:
                CL_ParseGamestate(msg);
                break;
            case svc_snapshot:
                CL_ParseSnapshot(msg);
                break;
            case svc_download:
                CL_ParseDownload(msg);
                break;
            case svc_voipSpeex:
                CL_ParseVoip(msg, qtrue);
                break;
            case svc_voipOpus:
                CL_ParseVoip(msg, !clc.voipEnabled);
                break;
            default:
                Com_Error(ERRLVL_DROP, "CL_ParseServerMessage: Illegible server message");
        }
    }
}
