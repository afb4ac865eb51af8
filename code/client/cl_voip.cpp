// cl_voip.cpp -- voice chat: the codec, capture, encoding and playback. For
// now the codec is set up at a connection's first snapshot and freed at the
// disconnect; the frame's capture step does nothing and received voice is
// read past.
#include <opus.h>

#include "client/client_local.h"

#define VOIP_RATE 48000  // Hz, one channel

static void CL_FreeVoipCodec(void) {
    if (clc.opusEncoder) opus_encoder_destroy((OpusEncoder *)clc.opusEncoder);
    clc.opusEncoder = nullptr;
    for (void *&decoder : clc.opusDecoder) {
        if (decoder) opus_decoder_destroy((OpusDecoder *)decoder);
        decoder = nullptr;
    }
    clc.voipCodecInitialized = qfalse;
}

void CL_InitVoipCodec(void) {
    CL_FreeVoipCodec();  // what a failed set-up left
    int error;
    clc.opusEncoder = opus_encoder_create(VOIP_RATE, 1, OPUS_APPLICATION_VOIP, &error);
    if (error) {
        Com_DPrintf("VoIP: Error opus_encoder_create %d\n", error);
        return;
    }
    for (int i = 0; i < MAX_CLIENTS; i++) {
        clc.opusDecoder[i] = opus_decoder_create(VOIP_RATE, 1, &error);
        if (error) {
            Com_DPrintf("VoIP: Error opus_decoder_create(%d) %d\n", i, error);
            return;  // what was made is freed at the disconnect
        }
        clc.voipIgnore[i] = qfalse;
        clc.voipGain[i] = 1.0f;
    }
    clc.voipCodecInitialized = qtrue;
    clc.voipMuteAll = qfalse;
    Cmd_AddCommand("voip", CL_Voip_f);
    Cvar_Set("cl_voipSendTarget", "spatial");
    memset(clc.voipTargets, 0xff, sizeof(clc.voipTargets));
}

void CL_ShutdownVoipCodec(void) {
    CL_FreeVoipCodec();
    Cmd_RemoveCommand("voip");
}

// Its sub-commands land with the rest of voice chat.
void CL_Voip_f(void) {
    Com_Printf("usage: voip [un]ignore <playerID#>\n       voip [un]muteall\n       voip gain <playerID#> [value]\n");
}

void CL_CaptureVoip(void) {}

// Until playback lands no voice is ever played: every packet is read past.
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
