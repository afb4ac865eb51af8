// cl_input.cpp -- user commands from input and the client's packets to the
// server. For now the packet carries the header and the reliable commands;
// user commands from the buttons, mouse and joystick join it with their
// builder.
#include "client/client_local.h"

void CL_InitInput(void) {}
void CL_ShutdownInput(void) {}
void CL_MouseEvent(int dx, int dy, int time) {}
void CL_JoystickEvent(int axis, int value, int time) {}

// ===========================================================================
// client packets
// ===========================================================================

qboolean CL_ReadyToSendPacket(void) {
    if (clc.demoplaying || clc.state == CONN_CINEMATIC) return qfalse;

    // a UDP download acknowledges its blocks quickly; before the game runs a
    // packet a second keeps the connection alive
    if (clc.downloadTempName[0] && cls.realtime - clc.lastPacketSentTime < 50) return qfalse;
    if (!clc.downloadTempName[0] && clc.state != CONN_ACTIVE && clc.state != CONN_PRIMED && cls.realtime - clc.lastPacketSentTime < 1000)
        return qfalse;

    if (clc.netchan.remoteAddress.type == NETADR_LOOPBACK) return qtrue;
    if (Cvar_VariableIntegerValue("cl_lanForcePackets") && Sys_IsLANAddress(clc.netchan.remoteAddress)) return qtrue;

    int maxPackets = Cvar_VariableIntegerValue("cl_maxpackets");
    if (maxPackets < 15) {
        Cvar_Set("cl_maxpackets", "15");
        maxPackets = 15;
    } else if (maxPackets > 125) {
        Cvar_Set("cl_maxpackets", "125");
        maxPackets = 125;
    }
    int oldPacketNum = (clc.netchan.outgoingSequence - 1) & PACKET_MASK;
    int delta = cls.realtime - cl.outPackets[oldPacketNum].p_realtime;
    return delta < 1000 / maxPackets ? qfalse : qtrue;
}

void CL_WritePacket(void) {
    if (clc.demoplaying || clc.state == CONN_CINEMATIC) return;

    // Huffman bits in protocol 26, raw bits in the legacy dialect
    static byte data[MAX_MSGLEN];
    msg_t buf;
    if (clc.legacyProtocol) {
        MSG_InitOOB(&buf, data, sizeof(data));
        buf.raw = qtrue;
    } else {
        MSG_Init(&buf, data, sizeof(data));
    }

    MSG_WriteLong(&buf, cl.serverId);
    MSG_WriteLong(&buf, clc.serverMessageSequence);  // the last server message
    MSG_WriteLong(&buf, clc.serverCommandSequence);  // the last reliable server command
    // every unacknowledged reliable command, until the server acknowledges
    // it; counted wide, so that an acknowledge of INT_MAX cannot wrap around
    for (int64_t i = (int64_t)clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++) {
        MSG_WriteByte(&buf, clc_clientCommand);
        MSG_WriteLong(&buf, (int)i);
        MSG_WriteString(&buf, clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }

    int packetNum = clc.netchan.outgoingSequence & PACKET_MASK;
    cl.outPackets[packetNum].p_realtime = cls.realtime;
    cl.outPackets[packetNum].p_serverTime = 0;
    cl.outPackets[packetNum].p_cmdNumber = cl.cmdNumber;
    clc.lastPacketSentTime = cls.realtime;

    if (Cvar_VariableIntegerValue("cl_showSend")) Com_Printf("%i ", buf.curSize);
    CL_Netchan_Transmit(&clc.netchan, &buf);
}

void CL_SendCmd(void) {
    if (clc.state < CONN_CONNECTED) return;
    if (com_sv_running->integer && Cvar_VariableIntegerValue("sv_paused") && Cvar_VariableIntegerValue("cl_paused")) return;

    if (!CL_ReadyToSendPacket()) {
        if (Cvar_VariableIntegerValue("cl_showSend")) Com_Printf(". ");
        return;
    }
    CL_WritePacket();
}
