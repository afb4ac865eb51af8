// test_client.cpp -- the end-to-end test client and the server start.
//
// Sections: the server program; the socket; connectionless packets;
// sequenced packets out; server messages in.
#include "support/test_client.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "support/harness.h"
#include "support/loopback_udp.h"

// Talks to a server process from a test, first in connectionless text packets for the handshake,
// then in sequenced packets through the engine's channel. Poll hands each datagram to Deliver,
// which queues text replies or passes the rest through the channel to the parsers; these fill the
// state that the WaitFor conditions test. In the other direction AddCommand only queues, and
// SendPacket repeats queued commands until an acknowledgement covers them. Open precedes Connect,
// and Connect or AttachChannel must set up the channel before sequenced traffic. Deadlines use a
// monotonic millisecond clock, so changes of the system time don't move them.
static long TC_Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// ===========================================================================
// the server program
// ===========================================================================

bool TC_StartServer(thProcess_t *p, const char *install, const char *home, const std::vector<std::string> &extra, int *port) {
    int wanted = NT_FreePort(AF_INET);
    std::vector<std::string> args = {"+set",   "fs_basepath", install,       "+set",     "fs_homepath",
                                     home,     "+set",        "net_enabled", "1",        "+set",
                                     "net_ip", "127.0.0.1",   "+set",        "net_port", std::to_string(wanted)};
    // Appended last, so a "+map" among the extra arguments follows the path and socket settings on
    // the command line.
    args.insert(args.end(), extra.begin(), extra.end());
    if (!TH_Start(p, TH_ProgramPath("orvanetamgv_ded"), args, true)) return false;
    return TC_WaitForServerPort(p, port);
}

// Takes the port from the server's own log line, then waits for the dashed line. *port is written
// before that second wait, so it may hold a number even when the result is false.
bool TC_WaitForServerPort(thProcess_t *p, int *port) {
    // the port may have been taken in the meantime: the server walks on
    const std::string opening = "Opening IP socket: 127.0.0.1:";
    if (!TH_WaitForOutput(p, opening, 30000)) return false;
    size_t at = p->out.find(opening);
    if (at == std::string::npos) at = p->err.find(opening);
    const std::string &text = p->out.find(opening) != std::string::npos ? p->out : p->err;
    *port = atoi(text.c_str() + at + opening.size());
    return TH_WaitForOutput(p, "-----------------------------------\n", 30000) && *port > 0;
}

// ===========================================================================
// the socket
// ===========================================================================

TestClient::~TestClient() { Close(); }

bool TestClient::Open(int port) {
    serverPort = port;
    // A missing net_yport cvar is taken to mean that the channel code has not been initialised in
    // this process.
    if (!Cvar_FindVar("net_yport")) Netchan_Init(0);
    // The pick lies between 1 and 60999 (1 + at most 59999 + at most 999), so it fits 16 bits and
    // is not 0, which means "none chosen". A port id already set is kept when the client is opened
    // again.
    if (!yport) yport = 1 + (int)(TC_Now() * 7919 % 60000) + (rand() % 1000);
    return Rebind();
}

// Can be called repeatedly, as the destructor and Rebind do. It sends nothing to the server and
// leaves the channel state as it was.
void TestClient::Close() {
    if (sock >= 0) close(sock);
    sock = -1;
}

// Binding to port 0 lets the system choose, and getsockname reads the choice back. The channel and
// yport are untouched, so an established connection goes on from the new address.
bool TestClient::Rebind() {
    Close();
    sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) return false;
    sockaddr_storage ss;
    socklen_t len = NT_LoopbackAddr(AF_INET, 0, &ss);
    if (bind(sock, (sockaddr *)&ss, len) != 0) return false;
    getsockname(sock, (sockaddr *)&ss, &len);
    localPort = ntohs(((sockaddr_in *)&ss)->sin_port);
    return true;
}

// The result of sendto is ignored: a failed send looks like a lost datagram, which the resending
// callers already cope with.
void TestClient::SendRaw(const void *data, int length) {
    if (capture) {
        capture->push_back(std::string((const char *)data, (size_t)length));
        return;
    }
    sockaddr_storage ss;
    socklen_t len = NT_LoopbackAddr(AF_INET, serverPort, &ss);
    sendto(sock, data, (size_t)length, 0, (sockaddr *)&ss, len);
}

// Waits only for the first datagram, then drains what is already queued without waiting. One call
// can therefore deliver several messages.
bool TestClient::Poll(int timeoutMsec) {
    bool got = false;
    long end = TC_Now() + timeoutMsec;
    for (;;) {
        long left = end - TC_Now();
        struct pollfd pfd = {sock, POLLIN, 0};
        // Clamped at 0 because a negative timeout would make poll wait without limit.
        int r = poll(&pfd, 1, got ? 0 : (int)(left > 0 ? left : 0));
        if (r <= 0) return got;
        static byte data[MAX_MSGLEN + 4];
        ssize_t n = recv(sock, data, MAX_MSGLEN, 0);
        if (n < 0) return got;
        got = true;
        Deliver(data, (int)n);
    }
}

void TestClient::Deliver(const byte *data, int length) {
    // Tested before the channel and the simulated loss, so handshake replies work without a
    // channel and are not dropped by lossPercent.
    if (length >= 4 && !memcmp(data, "\xFF\xFF\xFF\xFF", 4)) {
        std::string text((const char *)data + 4, length - 4);
        // A "print" reply is noted here and also queued, so WaitText can still find it.
        if (!text.compare(0, 6, "print\n")) lastPrint = text.substr(6);
        texts.push_back(text);
        return;
    }
    if (!connected) return;
    // Dropped before Netchan_Process, so the channel sees a gap in the sequence as with real loss.
    if (lossPercent > 0 && rand() % 100 < lossPercent) return;

    // Byte 3 is the high byte of the little-endian sequence number; its top bit marks a fragment.
    if (length >= 4 && (data[3] & 0x80)) fragmentsReceived++;
    // The channel works on a writable copy with room for a full message, as the incoming data is
    // const.
    static byte buf[MAX_MSGLEN + 4];
    memcpy(buf, data, length);
    msg_t msg;
    MSG_InitOOB(&msg, buf, (int)sizeof(buf));
    msg.curSize = length;
    msg.raw = legacy;
    if (!Netchan_Process(&chan, &msg)) return;
    // Little-endian: bytes 05 01 00 00 give 5 + 256 = 261. Set before parsing, because
    // ParseSnapshot numbers the snapshot and finds its delta base from it.
    serverMessageSequence = (int)((uint32_t)buf[0] | (uint32_t)buf[1] << 8 | (uint32_t)buf[2] << 16 | (uint32_t)buf[3] << 24);

    // A Com_Error raised in the parsers ends up in parseError instead of ending the test. Whatever
    // was parsed before the error stays in place, and later good messages don't clear the text.
    thError_t e = TH_Catch([&] { ParseServerMessage(&msg); });
    if (e.raised) {
        parseError = e.text;
        Com_ClearErrorState();
    }
}

// ===========================================================================
// connectionless packets
// ===========================================================================

void TestClient::SendText(const std::string &text) {
    std::string packet = "\xFF\xFF\xFF\xFF" + text;
    SendRaw(packet.data(), (int)packet.size());
}

// Searches the queue before looking at the clock, so a reply that came earlier is found even with
// a timeout of 0. The oldest match is removed. No sequenced packets are sent while waiting.
bool TestClient::WaitText(const std::string &prefix, std::string *text, int timeoutMsec) {
    long end = TC_Now() + timeoutMsec;
    for (;;) {
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            if (it->compare(0, prefix.size(), prefix)) continue;
            if (text) *text = *it;
            texts.erase(it);
            return true;
        }
        long left = end - TC_Now();
        if (left <= 0) return false;
        Poll(left > 50 ? 50 : (int)left);
    }
}

int TestClient::GetChallenge(int timeoutMsec) {
    // Drawn once per call, so resent requests carry the same number.
    int mine = 1 + rand() % 1000000;
    std::string request = legacy ? "getchallenge " + std::to_string(mine) : "getchallenge " + std::to_string(mine) + " Vantorra";
    std::string reply;
    // resent each second like a real client's: the server's rate limit may
    // drop a request from a busy address
    for (long end = TC_Now() + timeoutMsec; TC_Now() < end;) {
        SendText(request);
        long left = end - TC_Now();
        // With a timeout of 2500 the waits are about 1000, 1000 and 500 ms.
        if (WaitText("challengeResponse ", &reply, left > 1000 ? 1000 : (int)(left > 0 ? left : 0)))
            return atoi(reply.c_str() + strlen("challengeResponse "));
    }
    return 0;
}

// The timeout applies to the challenge and to the connect request separately, so a call can take
// about twice as long.
bool TestClient::Connect(const std::string &extraUserinfo, int timeoutMsec) {
    challenge = GetChallenge(timeoutMsec);
    if (!challenge) return false;
    int protocol = legacy ? 24 : 26;
    std::string userinfo = "\\name\\" + name + "\\rate\\25000\\protocol\\" + std::to_string(protocol) + "\\yport\\" +
                           std::to_string(yport) + "\\challenge\\" + std::to_string(challenge) + extraUserinfo;
    // Cleared so that an earlier "print" isn't taken for a refusal in the loop below, where a
    // non-empty lastPrint ends the attempt.
    lastPrint.clear();

    // resent each second: the request or its answer may be lost
    long end = TC_Now() + timeoutMsec, resend = 0;
    std::string reply;
    for (;;) {
        if (TC_Now() >= resend) {
            SendText("connect \"" + userinfo + "\"");
            resend = TC_Now() + 1000;
        }
        if (WaitText("connectResponse", &reply, 50)) break;
        if (!lastPrint.empty() || TC_Now() > end) return false;
    }
    AttachChannel(challenge, 0);
    return true;
}

void TestClient::AttachChannel(int challengeNow, int serverIdNow) {
    // Repeated from Open because a capturing client can attach a channel without opening a socket.
    if (!Cvar_FindVar("net_yport")) Netchan_Init(0);
    netadr_t adr;
    memset(&adr, 0, sizeof(adr));
    adr.type = NETADR_LOOPBACK;  // the channel writes into the loopback ring; FlushChannel sends
    challenge = challengeNow;
    Netchan_Setup(NETSRC_CLIENT, &chan, adr, yport, challenge, legacy);
    connected = true;
    // Counters and received state start afresh with the channel; commands queued earlier are
    // forgotten. The snapshot ring is emptied later, by ParseGamestate.
    gamestate = tcGamestate_t();
    serverCommands.clear();
    serverCommandSequence = reliableSequence = reliableAcknowledge = 0;
    serverMessageSequence = 0;
    serverId = serverIdNow;
    snap = tcSnapshot_t();
}

bool TestClient::Join(const std::string &extraUserinfo, int timeoutMsec) {
    if (!Connect(extraUserinfo, timeoutMsec)) return false;
    if (!WaitForGamestate(timeoutMsec)) return false;
    // Sends moves while waiting. Flag 2 means not yet active, so a valid snapshot alone isn't
    // enough.
    return WaitFor([&] { return snap.valid && !(snap.flags & 2); }, timeoutMsec, true);
}

// ===========================================================================
// sequenced packets out
// ===========================================================================

void TestClient::AddCommand(const std::string &text) {
    // Numbers start at 1 and the ring holds 64 commands: number 65 overwrites slot 1. More than 64
    // unacknowledged commands would lose the oldest. Nothing is sent until SendPacket.
    reliableSequence++;
    reliableCommands[reliableSequence & 63] = text;
}

void TestClient::WriteHeader(msg_t *msg) {
    MSG_WriteLong(msg, serverId);
    // With message 10 the newest and a lag of 3, 7 is acknowledged.
    MSG_WriteLong(msg, serverMessageSequence - messageAckLag);
    MSG_WriteLong(msg, commandAckOverride >= 0 ? commandAckOverride : serverCommandSequence);
}

// Sends what the channel left in the loopback ring on the socket.
void TestClient::FlushChannel() {
    static byte data[MAX_MSGLEN];
    msg_t out;
    MSG_InitOOB(&out, data, (int)sizeof(data));
    // Read from the server's side of the ring, where the client's packets land, until it is empty,
    // so fragments leave in the order they were made.
    netadr_t from;
    while (NET_GetLoopPacket(NETSRC_SERVER, &from, &out)) SendRaw(out.data, out.curSize);
}

// Carries only what the callback writes after the header; queued commands are added by SendPacket,
// not here.
void TestClient::SendCustom(const std::function<void(msg_t *)> &write) {
    static byte data[MAX_MSGLEN];
    msg_t msg;
    if (legacy) {
        MSG_InitOOB(&msg, data, (int)sizeof(data));
        msg.raw = qtrue;
    } else {
        MSG_Init(&msg, data, (int)sizeof(data));
    }
    WriteHeader(&msg);
    write(&msg);
    if (!legacy) MSG_WriteByte(&msg, clc_EOF);
    // The cvar is shared by the clients in the process, so it is set to this client's id before
    // the channel builds the packet.
    Cvar_Set("net_yport", std::to_string(yport).c_str());
    // A long message leaves fragments pending; they are pushed out at once so that the next packet
    // doesn't find the channel busy.
    Netchan_Transmit(&chan, msg.curSize, msg.data);
    while (chan.unsentFragments) Netchan_TransmitNextFragment(&chan);
    FlushChannel();
}

int TestClient::NextMoveTime() {
    // Strictly rising even when snapshots stall or a new gamestate resets snap: after 1000, a
    // snapshot at 1050 gives 1050, then 1051, 1052.
    moveTime = moveTime + 1 > snap.serverTime ? moveTime + 1 : snap.serverTime;
    return moveTime;
}

void TestClient::SendPacket(int moves, int forward) {
    if (moves > MAX_PACKET_USERCMDS) moves = MAX_PACKET_USERCMDS;
    SendCustom([&](msg_t *msg) {
        // Unacknowledged commands are repeated in each packet: with 3 acknowledged and 5 the
        // newest, 4 and 5 are written.
        for (int i = reliableAcknowledge + 1; i <= reliableSequence; i++) {
            MSG_WriteByte(msg, clc_clientCommand);
            MSG_WriteLong(msg, i);
            MSG_WriteString(msg, reliableCommands[i & 63].c_str());
        }
        if (moves < 1) return;
        MSG_WriteByte(msg, deltaMoves && snap.valid ? clc_move : clc_moveNoDelta);
        MSG_WriteByte(msg, moves);
        // Each move is coded against the one before it, the first against an all-zero move, so the
        // order of writing matters.
        usercmd_t from = {};
        for (int i = 0; i < moves; i++) {
            usercmd_t cmd = {};
            cmd.serverTime = NextMoveTime();
            cmd.forwardmove = (signed char)forward;
            MSG_WriteDeltaUsercmd(msg, &from, &cmd);
            from = cmd;
        }
        lastMove = from;
    });
}

// The condition is tested before the clock, so one that already holds succeeds without sending.
// Poll may handle several messages between two tests, so wait for a state that lasts, not one that
// a later message can undo.
bool TestClient::WaitFor(const std::function<bool()> &done, int timeoutMsec, bool moving, bool silent) {
    long end = TC_Now() + timeoutMsec;
    long nextSend = 0;
    while (!done()) {
        long now = TC_Now();
        if (now > end) return false;
        if (!silent && connected && now >= nextSend) {
            // Moves are held back until the gamestate is in; before that the packet carries
            // acknowledgements and commands only.
            SendPacket(moving && gamestate.received ? 1 : 0);
            nextSend = now + 50;
        }
        Poll(20);
    }
    return true;
}

bool TestClient::WaitForGamestate(int timeoutMsec) {
    return WaitFor([&] { return gamestate.received; }, timeoutMsec);
}

// Matches a substring, and the entry at from itself counts. Passing the list's size from before an
// action skips older commands.
bool TestClient::HasCommand(const std::string &text, size_t from) const {
    for (size_t i = from; i < serverCommands.size(); i++) {
        if (serverCommands[i].find(text) != std::string::npos) return true;
    }
    return false;
}

bool TestClient::WaitForCommand(const std::string &text, int timeoutMsec, size_t from) {
    return WaitFor([&] { return HasCommand(text, from); }, timeoutMsec);
}

// ===========================================================================
// downloads and voice out
// ===========================================================================

void TestClient::StartDownload(const std::string &name) {
    download = tcDownload_t();
    download.name = name;
    download.active = true;
    // Only queued here; it leaves with the next SendPacket, for instance from WaitForDownload.
    AddCommand("download " + name);
}

// A refusal also gives true, so check download.done for success.
bool TestClient::WaitForDownload(int timeoutMsec) { return WaitFor([&] { return !download.active; }, timeoutMsec); }

void TestClient::SendVoice(const tcVoice_t &voice, uint64_t recipients, int length) {
    SendCustom([&](msg_t *msg) {
        MSG_WriteByte(msg, clc_voipOpus);
        MSG_WriteByte(msg, voice.generation);
        MSG_WriteLong(msg, voice.sequence);
        MSG_WriteByte(msg, voice.frames);
        byte targets[8];
        // Lowest slots first: slot 9 sets bit 1 of byte 1.
        for (int i = 0; i < 8; i++) targets[i] = (byte)(recipients >> (8 * i));
        MSG_WriteData(msg, targets, 8);
        MSG_WriteByte(msg, voice.flags);
        MSG_WriteShort(msg, length >= 0 ? length : (int)voice.data.size());
        MSG_WriteData(msg, voice.data.data(), (int)voice.data.size());
    });
}

// ===========================================================================
// server messages in
// ===========================================================================

void TestClient::ParseServerMessage(msg_t *msg) {
    if (!legacy) {
        MSG_Bitstream(msg);
        // Protocol 26 puts the acknowledgement at the head of the message; the legacy one carries
        // it in the snapshot.
        reliableAcknowledge = MSG_ReadLong(msg);
        // An acknowledgement beyond the 64-command ring counts as covering everything. With 100
        // the newest, 36 still leaves 37 to 100 to resend, while 35 is replaced by 100.
        if (reliableAcknowledge < reliableSequence - 64) reliableAcknowledge = reliableSequence;
    }
    for (;;) {
        if (msg->readCount > msg->curSize) Com_Error(ERRLVL_DROP, "read past end of server message");
        int cmd = MSG_ReadByte(msg);
        if (cmd == svc_EOF || (cmd == -1 && legacy)) return;
        switch (cmd) {
            case svc_nop:
                break;
            case svc_serverCommand: {
                int seq = MSG_ReadLong(msg);
                const char *s = MSG_ReadString(msg);
                // The server may repeat a command until it is acknowledged; number and text are
                // read in either case to keep the read position, but only a new one is stored.
                if (seq > serverCommandSequence) {
                    serverCommandSequence = seq;
                    serverCommands.push_back(s);
                }
                break;
            }
            case svc_gamestate:
                ParseGamestate(msg);
                break;
            case svc_snapshot:
                ParseSnapshot(msg);
                break;
            case svc_download:
                ParseDownload(msg);
                break;
            case svc_voipOpus:
                ParseVoice(msg);
                break;
            default:
                Com_Error(ERRLVL_DROP, "illegible server message %d", cmd);
        }
    }
}

void TestClient::ParseGamestate(msg_t *msg) {
    // Clears received as well, so a gamestate that fails to parse isn't taken as complete.
    gamestate = tcGamestate_t();
    serverCommandSequence = gamestate.commandSequence = MSG_ReadLong(msg);
    for (;;) {
        int cmd = MSG_ReadByte(msg);
        // Legacy messages may also end the list with a zero byte or the end of the data.
        if (legacy ? (cmd <= 0 || cmd == svc_EOF) : cmd == svc_EOF) break;
        if (cmd == svc_configstring) {
            int index = MSG_ReadShort(msg);
            if (index < 0 || index >= 1024) Com_Error(ERRLVL_DROP, "configstring > MAX_CONFIGSTRINGS");
            gamestate.configstrings[index] = MSG_ReadBigString(msg);
        } else if (cmd == svc_baseline) {
            int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
            entityState_t nullstate = {}, base;
            MSG_ReadDeltaEntity(msg, &nullstate, &base, number);
            gamestate.baselines[number] = base;
        } else {
            Com_Error(ERRLVL_DROP, "bad command byte %d in the gamestate", cmd);
        }
    }
    if (!legacy) gamestate.clientNum = MSG_ReadLong(msg);
    gamestate.checksumFeed = MSG_ReadLong(msg);
    gamestate.received = true;
    // Later packet headers echo this id, taken from configstring 1.
    serverId = atoi(Info_ValueForKey(gamestate.configstrings[1].c_str(), "sv_serverid"));
    // Snapshots from before this gamestate must not serve as delta bases. With snap invalid,
    // SendPacket also goes back to clc_moveNoDelta.
    for (auto &s : snapshots) s = tcSnapshot_t();
    snap = tcSnapshot_t();
}

void TestClient::ParseSnapshot(msg_t *msg) {
    if (legacy) reliableAcknowledge = MSG_ReadLong(msg);
    tcSnapshot_t next;
    next.messageNum = serverMessageSequence;
    next.serverTime = MSG_ReadLong(msg);
    int delta = MSG_ReadByte(msg);
    // In message 50, a delta of 3 refers to message 47; 0 means a full snapshot.
    next.deltaNum = delta ? serverMessageSequence - delta : -1;
    next.flags = MSG_ReadByte(msg);
    next.areaBytes = MSG_ReadByte(msg);
    if (next.areaBytes < 0 || next.areaBytes > MAX_MAP_AREA_BYTES) Com_Error(ERRLVL_DROP, "invalid area mask size %d", next.areaBytes);
    MSG_ReadData(msg, next.areamask, next.areaBytes);

    const tcSnapshot_t *old = nullptr;
    next.valid = true;
    if (next.deltaNum > 0) {
        old = &snapshots[next.deltaNum & 31];
        // The slot may hold another message: 47 and 79 both map to slot 15. If the base is gone,
        // reading goes on without it so that the rest of the message stays aligned, and the result
        // is discarded at the end.
        if (!old->valid || old->messageNum != next.deltaNum) {
            next.valid = false;
            old = nullptr;
        }
    }
    MSG_ReadDeltaPlayerstate(msg, old ? &old->ps : nullptr, &next.ps);

    // entities: the old list merged with the numbers in the message
    size_t oldIndex = 0;
    // 99999 lies above the entity numbers and stands for an absent or exhausted old list, so the
    // comparisons below need no extra test.
    auto oldNumber = [&] { return old && oldIndex < old->entities.size() ? old->entities[oldIndex].number : 99999; };
    // Both lists ascend. With old entities 1, 4, 7 and 4, 5 in the message, 1 is copied, 4 is
    // updated from its old state, 5 starts from its baseline and 7 is copied after the loop.
    for (;;) {
        int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
        if (msg->readCount > msg->curSize) Com_Error(ERRLVL_DROP, "end of message in the entities");
        if (number == ENTITYNUM_NONE) break;
        while (oldNumber() < number) next.entities.push_back(old->entities[oldIndex++]);
        entityState_t state;
        if (oldNumber() == number) {
            MSG_ReadDeltaEntity(msg, &old->entities[oldIndex++], &state, number);
        } else {
            // count is asked first because indexing the map would insert an empty baseline.
            entityState_t base = gamestate.baselines.count(number) ? gamestate.baselines[number] : entityState_t{};
            MSG_ReadDeltaEntity(msg, &base, &state, number);
        }
        // ENTITYNUM_NONE in the decoded state marks a removed entity, which is left out.
        if (state.number != ENTITYNUM_NONE) next.entities.push_back(state);
    }
    while (oldNumber() != 99999) next.entities.push_back(old->entities[oldIndex++]);

    if (!next.valid) return;
    snapshots[next.messageNum & 31] = next;
    snap = next;
    snapshotCount++;
    if (next.deltaNum > 0) deltaSnapshots++;
}

void TestClient::ParseDownload(msg_t *msg) {
    // The mask undoes the sign extension: 40000 would otherwise come out as -25536.
    int block = MSG_ReadShort(msg) & 0xffff;
    int size = -2;
    if (block == 0) {
        size = MSG_ReadLong(msg);
        // Only block 0 carries the file size, and a negative one means a refusal. It is recorded
        // as block 0 with size -1, which tells it apart from an empty block.
        if (size < 0) {
            download.refused = true;
            download.active = false;
            if (!legacy) download.refusal = MSG_ReadString(msg);
            download.blocks.push_back(0);
            download.blockSizes.push_back(-1);
            return;
        }
    }
    int length = MSG_ReadShort(msg);
    // Checked before the read, as the buffer holds 1024 bytes.
    if (length < 0 || length > 1024) Com_Error(ERRLVL_DROP, "bad download block size %d", length);
    byte data[1024];
    MSG_ReadData(msg, data, length);
    if (msg->readCount > msg->curSize) Com_Error(ERRLVL_DROP, "end of message in a download block");
    // Recorded before the order check, so repeated and unexpected blocks show up in the lists too.
    download.blocks.push_back(block);
    download.blockSizes.push_back(length);

    // only the expected block counts, as for the engine's client
    if (!download.active || block != download.nextBlock) return;
    if (block == 0) download.size = size;
    download.data.append((const char *)data, (size_t)length);
    download.nextBlock++;
    if (acknowledgeDownloads) AddCommand("nextdl " + std::to_string(block));
    // The empty block ends the file, and it is acknowledged like the others.
    if (!length) {
        download.done = true;
        download.active = false;
    }
}

void TestClient::ParseVoice(msg_t *msg) {
    tcVoice_t v;
    v.sender = MSG_ReadShort(msg);
    v.generation = MSG_ReadByte(msg);
    v.sequence = MSG_ReadLong(msg);
    v.frames = MSG_ReadByte(msg);
    int length = MSG_ReadShort(msg) & 0xffff;
    // Two bits on this path, whereas SendVoice writes the flags as a whole byte.
    v.flags = MSG_ReadBits(msg, 2);
    if (length > 4000) Com_Error(ERRLVL_DROP, "voice packet of %d bytes", length);
    // Sized first because the bytes are read straight into the string; the limit above bounds the
    // allocation.
    v.data.resize((size_t)length);
    MSG_ReadData(msg, v.data.data(), length);
    if (msg->readCount > msg->curSize) Com_Error(ERRLVL_DROP, "end of message in a voice packet");
    voices.push_back(v);
}
