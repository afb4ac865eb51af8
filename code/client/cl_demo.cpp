// cl_demo.cpp -- demo recording and playback: the demo file of both
// dialects (records of a message sequence, a length and the message's bytes,
// the first one a gamestate made from the connection's state), the record,
// stoprecord and demo commands, the reading loop, and the end of a demo with
// its time-demo statistics.
#include <math.h>

#include "client/client_local.h"

// ===========================================================================
// recording
// ===========================================================================

void CL_DemoFilename(int number, char *fileName, int fileNameSize) {
    // Keeps the number to four digits, padded with zeros: 7 gives demo0007 and 1234 gives
    // demo1234. Anything out of range becomes 9999.
    if (number < 0 || number > 9999) number = 9999;
    Com_sprintf(fileName, fileNameSize, "demo%i%i%i%i", number / 1000, number / 100 % 10, number / 10 % 10, number % 10);
}

// The path of a demo of this name in the connection's dialect.
static void CL_DemoPath(const char *name, char *path, int size) {
    if (clc.legacyProtocol)
        Com_sprintf(path, size, "demos/%s.vtdemo", name);
    else
        Com_sprintf(path, size, "demos/%s.%s%d", name, DEMOEXT, com_protocol->integer);
}

// A demo message in the connection's dialect: Huffman-coded bits for
// protocol 26, raw bits for the legacy one.
static void CL_DemoMessageInit(msg_t *buf, byte *data, int size) {
    // Recording and playback both set up their buffers here, so a demo is read with the same
    // coding it was written with. clc.legacyProtocol has to be right before the call.
    MSG_Init(buf, data, size);
    if (clc.legacyProtocol) {
        buf->oob = qtrue;
        buf->raw = qtrue;
    }
}

// The gamestate as the server sent it, rebuilt from what the client keeps:
// the first record of every demo.
static void CL_WriteDemoGamestate(void) {
    static byte data[MAX_MSGLEN];
    msg_t buf;
    CL_DemoMessageInit(&buf, data, sizeof(data));
    if (!clc.legacyProtocol) MSG_WriteLong(&buf, clc.reliableSequence);  // read back as the reliable acknowledge

    MSG_WriteByte(&buf, svc_gamestate);
    MSG_WriteLong(&buf, clc.serverCommandSequence);
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        // Offset 0 stands for an empty string; those are left out and keep the record small.
        if (!cl.gameState.stringOffsets[i]) continue;
        MSG_WriteByte(&buf, svc_configstring);
        MSG_WriteShort(&buf, i);
        MSG_WriteBigString(&buf, cl.gameState.stringData + cl.gameState.stringOffsets[i]);
    }
    // Each baseline is written as a difference from an all-zero state, so it can be read back
    // without any earlier message.
    static const entityState_t nullstate{};
    for (int i = 0; i < MAX_GENTITIES; i++) {
        const entityState_t *ent = &cl.entityBaselines[i];
        if (!ent->number) continue;
        MSG_WriteByte(&buf, svc_baseline);
        MSG_WriteDeltaEntity(&buf, &nullstate, ent, qtrue);
    }
    if (clc.legacyProtocol) {
        // The legacy form ends with this one byte; the client number and checksum feed are not
        // part of it.
        MSG_WriteByte(&buf, 0);
    } else {
        MSG_WriteByte(&buf, svc_EOF);
        MSG_WriteLong(&buf, clc.clientNum);
        MSG_WriteLong(&buf, clc.checksumFeed);
        MSG_WriteByte(&buf, svc_EOF);
    }

    // One less than the current message, so the gamestate comes before whatever is recorded next:
    // at sequence 500 this record is numbered 499.
    int len = clc.serverMessageSequence - 1;
    FS_Write(&len, 4, clc.demofile);
    len = buf.curSize;
    FS_Write(&len, 4, clc.demofile);
    FS_Write(buf.data, buf.curSize, clc.demofile);
}

// Checks that recording is possible, picks a path, and writes the gamestate as the first record.
// The recording flags in clc change only after the file is open, so a failed attempt leaves them
// untouched.
void CL_Record_f(void) {
    if (Cmd_Argc() > 2) {
        Com_Printf("record <demoname>\n");
        return;
    }
    if (clc.demorecording) {
        if (!clc.spDemoRecording) Com_Printf("Already recording.\n");
        return;
    }
    if (clc.state != CONN_ACTIVE) {
        Com_Printf("You must be in a level to record.\n");
        return;
    }
    // A warning and no more; recording goes on.
    if (NET_IsLocalAddress(clc.serverAddress) && !Cvar_VariableValue("g_synchronousClients"))
        Com_Printf(S_COLOR_YELLOW "WARNING: You should set 'g_synchronousClients 1' for smoother demo recording\n");

    char name[MAX_QPATH], path[MAX_OSPATH];
    if (Cmd_Argc() == 2) {
        Y_strncpyz(name, Cmd_Argv(1), sizeof(name));
        CL_DemoPath(name, path, sizeof(path));
    } else {
        int number = 0;
        // Takes the first number whose file does not exist. If all 10000 are in use the loop
        // leaves number at 10000, which the test below catches. A name given by the user is not
        // checked for an existing file.
        for (; number <= 9999; number++) {
            CL_DemoFilename(number, name, sizeof(name));
            CL_DemoPath(name, path, sizeof(path));
            if (!FS_FileExists(path)) break;
        }
        if (number > 9999) {
            Com_Printf(S_COLOR_RED "ERROR: no free file names to create demo\n");
            return;
        }
    }

    Com_Printf("recording to %s.\n", path);
    clc.demofile = FS_FOpenFileWrite(path);
    if (!clc.demofile) {
        Com_Printf("ERROR: couldn't open.\n");
        return;
    }
    clc.demorecording = qtrue;
    clc.spDemoRecording = Cvar_VariableIntegerValue("ui_recordSPDemo") ? qtrue : qfalse;
    Y_strncpyz(clc.demoName, name, sizeof(clc.demoName));
    // nothing is saved until a snapshot that is not delta-compressed
    clc.demowaiting = qtrue;
    CL_WriteDemoGamestate();
}

void CL_StopRecord_f(void) {
    if (!clc.demorecording) {
        Com_Printf("Not recording a demo.\n");
        return;
    }
    if (clc.demofile) {
        // Playback reads the first as a message sequence and the second as a length, and
        // CL_ReadDemoMessage ends the demo on a length of -1.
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

// Appends one server message to the open demo. It does not look at demorecording or demowaiting,
// so the caller decides whether the message belongs in the file.
void CL_WriteDemoMessage(msg_t *msg, int headerBytes) {
    // message sequence, length after the channel header, those bytes
    int len = clc.serverMessageSequence;
    FS_Write(&len, 4, clc.demofile);
    // A message of 300 bytes with an 8-byte header is stored as length 292 followed by the bytes
    // from offset 8. The header must not be longer than the message.
    len = msg->curSize - headerBytes;
    FS_Write(&len, 4, clc.demofile);
    FS_Write(msg->data + headerBytes, len, clc.demofile);
}

// ===========================================================================
// playback
// ===========================================================================

// The time-demo statistics line and, with cl_timedemoLog, its log.
static void CL_TimeDemoResults(void) {
    int time = Sys_Milliseconds() - clc.timeDemoStart;
    // The elapsed time is a divisor below.
    if (time <= 0) return;

    // N frames have N - 1 durations between them, and no more than MAX_TIMEDEMO_DURATIONS of those
    // are kept. With no frames the result is -1, which the test and the loops treat as nothing to
    // do.
    int measured = clc.timeDemoFrames - 1;  // the first frame is not measured
    if (measured > MAX_TIMEDEMO_DURATIONS) measured = MAX_TIMEDEMO_DURATIONS;
    float mean = 0, deviation = 0;
    if (measured > 0) {
        for (int i = 0; i < measured; i++) mean += clc.timeDemoDurations[i];
        mean /= measured;
        for (int i = 0; i < measured; i++) {
            float d = clc.timeDemoDurations[i] - mean;
            // The population deviation: durations of 10 and 20 ms have mean 15, squared
            // differences 25 + 25, and a deviation of sqrt(50 / 2) = 5.
            deviation += d * d;
        }
        deviation = sqrtf(deviation / measured);
    }
    // no frame: no rate and no frame time to divide out
    float fps = clc.timeDemoFrames ? clc.timeDemoFrames * 1000.0f / time : 0;
    // The average covers all frames, not just the kept durations: 500 frames in 10000 ms give 50
    // fps and 20 ms.
    float frameTime = clc.timeDemoFrames ? (float)time / clc.timeDemoFrames : 0;
    // With fewer than two frames there is no measured duration, so 0 is printed in place of the
    // stored minimum.
    int minDuration = clc.timeDemoFrames > 1 ? clc.timeDemoMinDuration : 0;

    char line[1024];
    // The last four figures are shortest, average and longest frame time, then the deviation.
    Com_sprintf(line, sizeof(line), "%i frames %3.1f seconds %3.1f fps %d.0/%.1f/%d.0/%.1f ms\n", clc.timeDemoFrames, time * 0.001f, fps,
                minDuration, frameTime, clc.timeDemoMaxDuration, deviation);
    Com_Printf("%s", line);

    const char *log = Cvar_VariableString("cl_timedemoLog");
    if (!log[0]) return;
    fileHandle_t f = FS_FOpenFileWrite(log);
    if (!f) {
        Com_Printf("Couldn't open %s for writing\n", log);
        return;
    }
    // The summary line starts with # to set it apart from the durations, which follow one per line
    // in milliseconds.
    FS_Printf(f, "# %s", line);
    for (int i = 0; i < measured; i++) FS_Printf(f, "%d\n", clc.timeDemoDurations[i]);
    FS_FCloseFile(f);
    Com_Printf("%s written\n", log);
}

// Runs the command held in nextdemo, which lets one demo lead to another.
void CL_NextDemo(void) {
    char v[MAX_STRING_CHARS];
    Y_strncpyz(v, Cvar_VariableString("nextdemo"), sizeof(v));
    Com_DPrintf("CL_NextDemo: %s\n", v);
    if (!v[0]) return;
    // Cleared before the command runs, so it runs once and may itself set nextdemo for the demo
    // after it. The text was copied to v first because this call replaces it.
    Cvar_Set("nextdemo", "");
    Cbuf_AddText(v);
    Cbuf_AddText("\n");
    Cbuf_Execute();
}

// The statistics come first because their figures live in clc, the record of the connection about
// to be closed. The next demo starts after the disconnect, so its own connection is not torn down.
void CL_DemoCompleted(void) {
    if (Cvar_VariableIntegerValue("timedemo")) CL_TimeDemoResults();
    if (com_cl_running && com_cl_running->integer) CL_Disconnect(qtrue);
    CL_NextDemo();
}

// Reads one record, sequence then length then bytes, and hands it to the parser. A short read at
// any of the three ends the demo, and each ending returns at once because CL_DemoCompleted may
// already have started another.
void CL_ReadDemoMessage(void) {
    if (!clc.demofile) {
        CL_DemoCompleted();
        return;
    }

    int s;
    if (FS_Read(&s, 4, clc.demofile) != 4) {
        CL_DemoCompleted();
        return;
    }
    // The sequence is not part of the stored bytes, so it is set from the file before parsing.
    clc.serverMessageSequence = s;

    static byte data[MAX_MSGLEN];
    msg_t buf;
    CL_DemoMessageInit(&buf, data, sizeof(data));

    int len;
    if (FS_Read(&len, 4, clc.demofile) != 4) {
        CL_DemoCompleted();
        return;
    }
    if (len == -1) {
        CL_DemoCompleted();
        return;
    }
    // any other negative length is as damaged as an oversized one
    if (len < 0 || len > buf.maxSize) Com_Error(ERRLVL_DROP, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");
    buf.curSize = len;
    if (FS_Read(buf.data, len, clc.demofile) != len) {
        Com_Printf("Demo file was truncated.\n");
        CL_DemoCompleted();
        return;
    }

    // There are no packets during playback; each record counts as one, which keeps the connection
    // from looking silent.
    clc.lastPacketTime = cls.realtime;
    // Parsing has to start at the first byte and bit of the data just loaded.
    buf.readCount = 0;
    buf.bit = 0;
    CL_ParseServerMessage(&buf);
}

// Opens demos/<name> as the demo of the given protocol; the protocol, or -1
// when the file is missing.
static int CL_OpenDemo(const char *path, int protocol) {
    // Success is judged by the handle, which stays open in clc.demofile for the reading loop.
    FS_FOpenFileRead(path, &clc.demofile, qtrue);
    return clc.demofile ? protocol : -1;
}

// Tries the legacy file first and then the current protocol's. On success the file is open and
// name holds its path; on failure name holds the last path tried, which the callers put in their
// error message.
int CL_WalkDemoExt(const char *arg, char *name, int size) {
    clc.demofile = 0;
    if (com_legacyprotocol->integer > 0) {
        Com_sprintf(name, size, "demos/%s.vtdemo", arg);
        if (CL_OpenDemo(name, com_legacyprotocol->integer) >= 0) {
            Com_Printf("Demo file: %s\n", name);
            return com_legacyprotocol->integer;
        }
    }
    // Equal numbers would mean one protocol, and a second look for it is skipped.
    if (com_protocol->integer != com_legacyprotocol->integer) {
        Com_sprintf(name, size, "demos/%s.%s%d", arg, DEMOEXT, com_protocol->integer);
        if (CL_OpenDemo(name, com_protocol->integer) >= 0) {
            Com_Printf("Demo file: %s\n", name);
            return com_protocol->integer;
        }
    }
    Com_Printf("Not found: %s\n", name);
    return -1;
}

// Finds and opens the demo, then sets up clc as if connected to a server and reads records until
// the client game is ready.
void CL_PlayDemo_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("demo <demoname>\n");
        return;
    }

    // a local server stops at its next frame without disconnecting us
    Cvar_Set("sv_killserver", "2");

    char arg[MAX_OSPATH], name[MAX_OSPATH];
    // The argument is copied before the disconnect, since code run in between could replace the
    // command's arguments.
    Y_strncpyz(arg, Cmd_Argv(1), sizeof(arg));
    CL_Disconnect(qtrue);

    int protocol = -1;
    name[0] = 0;
    const char *ext = strrchr(arg, '.');
    // A full file name is opened as it stands. A name without a known ending, even one with a dot
    // such as my.run, goes to CL_WalkDemoExt to have the endings added.
    if (ext && !Y_stricmp(ext, ".vtdemo")) {
        Com_sprintf(name, sizeof(name), "demos/%s", arg);
        protocol = CL_OpenDemo(name, com_legacyprotocol->integer);
    } else if (ext && !Y_stricmpn(ext + 1, DEMOEXT, (int)strlen(DEMOEXT))) {
        // The digits after DEMOEXT are the protocol: an ending of DEMOEXT and 26 gives 26, and no
        // digits give 0.
        int number = atoi(ext + 1 + strlen(DEMOEXT));
        if (number == com_protocol->integer || number == com_legacyprotocol->integer) {
            Com_sprintf(name, sizeof(name), "demos/%s", arg);
            protocol = CL_OpenDemo(name, number);
        } else {
            Com_Printf("Protocol %d not supported for demos\n", number);
            char stem[MAX_OSPATH];
            // The size counts the closing zero: for a stem of three letters ext - arg is 3, so
            // size 4 copies those three and ends the string. The stem is then tried with the
            // supported endings.
            Y_strncpyz(stem, arg, (int)(ext - arg) + 1 < (int)sizeof(stem) ? (int)(ext - arg) + 1 : (int)sizeof(stem));
            protocol = CL_WalkDemoExt(stem, name, sizeof(name));
        }
    } else {
        protocol = CL_WalkDemoExt(arg, name, sizeof(name));
    }
    // Covers every branch above, as each of them reports through clc.demofile.
    if (!clc.demofile) Com_Error(ERRLVL_DROP, "couldn't open %s", name);

    Y_strncpyz(clc.demoName, arg, sizeof(clc.demoName));
    Con_Close();
    // Needed for the loop below to run at all. Its lower bound also ends it if the demo runs out
    // early and the state falls back below CONN_CONNECTED.
    clc.state = CONN_CONNECTED;
    clc.demoplaying = qtrue;
    Y_strncpyz(clc.servername, arg, sizeof(clc.servername));
    // Set before the first record is read, because CL_DemoMessageInit picks the coding from it.
    clc.legacyProtocol = protocol <= com_legacyprotocol->integer ? qtrue : qfalse;

    // the gamestate and the client game's start happen at once
    while (clc.state >= CONN_CONNECTED && clc.state < CONN_PRIMED) CL_ReadDemoMessage();
    clc.firstDemoFrameSkipped = qfalse;
}

void CL_CompleteDemoName(char *args, int argNum) {
    // Completes the demo name alone, the argument after the command.
    if (argNum != 2) return;
    char demoExt[16];
    // Offers just the current protocol's files; legacy demos can still be played by typing their
    // name.
    Com_sprintf(demoExt, sizeof(demoExt), ".%s%d", DEMOEXT, com_protocol->integer);
    Field_CompleteFilename("demos", demoExt, qtrue, qtrue);
}
