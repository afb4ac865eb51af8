// cl_demo.cpp -- demo recording and playback. Until the recorder lands only
// the stop path and the writing of received messages are here.
#include "client/client_local.h"

void CL_Record_f(void) {}

void CL_StopRecord_f(void) {
    if (!clc.demorecording) {
        Com_Printf("Not recording a demo.\n");
        return;
    }
    if (clc.demofile) {
        int len = -1;  // two -1 longs end the demo
        FS_Write(&len, 4, clc.demofile);
        FS_Write(&len, 4, clc.demofile);
        FS_FCloseFile(clc.demofile);
        clc.demofile = 0;
    }
    clc.demorecording = qfalse;
    clc.spDemoRecording = qfalse;
    Com_Printf("Stopped demo.\n");
}

void CL_WriteDemoMessage(msg_t *msg, int headerBytes) {
    // message sequence, length after the channel header, those bytes
    int len = clc.serverMessageSequence;
    FS_Write(&len, 4, clc.demofile);
    len = msg->curSize - headerBytes;
    FS_Write(&len, 4, clc.demofile);
    FS_Write(msg->data + headerBytes, len, clc.demofile);
}

void CL_PlayDemo_f(void) {}

// No demo plays until playback lands: there is never a message to read.
void CL_ReadDemoMessage(void) {}
void CL_CompleteDemoName(char *args, int argNum) {}
