// cl_voip.cpp -- voice chat: capture, encoding and playback. For now the
// frame's capture step does nothing and received voice is read past.
#include "client/client_local.h"

void CL_CaptureVoip(void) {}

// Until the codec lands no voice is ever played: every packet is read past.
void CL_ParseVoip(msg_t *msg, qboolean ignoreData) {
    int sender = MSG_ReadShort(msg);
    int generation = MSG_ReadByte(msg);
    int sequence = MSG_ReadLong(msg);
    int frames = MSG_ReadByte(msg);
    int packetsize = MSG_ReadShort(msg);
    int flags = MSG_ReadBits(msg, 2);
    Com_DPrintf("VoIP: %d-byte packet from client %d\n", packetsize, sender);
    if (sender < 0 || generation < 0 || sequence < 0 || frames < 0 || packetsize < 0) return;  // a short message

    byte encoded[4000];
    if (packetsize > (int)sizeof(encoded)) {  // too big: read in pieces and discarded
        while (packetsize > 0) {
            int bytes = packetsize > (int)sizeof(encoded) ? (int)sizeof(encoded) : packetsize;
            MSG_ReadData(msg, encoded, bytes);
            packetsize -= bytes;
        }
        return;
    }
    MSG_ReadData(msg, encoded, packetsize);
    (void)flags;
    (void)ignoreData;
}
