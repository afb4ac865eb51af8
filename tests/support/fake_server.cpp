// fake_server.cpp -- the scripted fake server: message writers over the
// engine's delta code, and plain POSIX sockets whose sequenced datagrams are
// made by the engine's channel.
#include "support/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// ===========================================================================
// server messages
// ===========================================================================

void FK_BeginMessage(fkMessage_t *m, bool legacy, int reliableAcknowledge) {
    // The writers below look only at msg->raw to choose a layout, so the branch taken here also
    // decides that a gamestate carries clientNum and a snapshot its acknowledge.
    if (legacy) {
        MSG_InitOOB(&m->msg, m->data, sizeof(m->data));
        m->msg.raw = qtrue;
    } else {
        MSG_Init(&m->msg, m->data, sizeof(m->data));
        // The reader takes this long before any svc_ byte. The legacy branch ignores
        // reliableAcknowledge; there the value travels in fkSnapshot_t instead.
        MSG_WriteLong(&m->msg, reliableAcknowledge);
    }
}

void FK_EndMessage(fkMessage_t *m) { MSG_WriteByte(&m->msg, svc_EOF); }

// Configstrings and baselines form one run of entries, each led by its own svc_ byte; the order
// inside the vectors is the order sent.
void FK_WriteGamestate(msg_t *msg, const fkGamestate_t &gs) {
    MSG_WriteByte(msg, svc_gamestate);
    MSG_WriteLong(msg, gs.commandSequence);
    for (const auto &cs : gs.configstrings) {
        MSG_WriteByte(msg, svc_configstring);
        MSG_WriteShort(msg, cs.index);
        MSG_WriteBigString(msg, cs.text.c_str());
    }
    static const entityState_t nullstate{};
    for (const auto &base : gs.baselines) {
        MSG_WriteByte(msg, svc_baseline);
        // Each baseline is a delta from the all-zero state. The final qtrue forces it out, so a
        // state with no field differing from zero is still announced.
        MSG_WriteDeltaEntity(msg, &nullstate, &base, qtrue);
    }
    // Ends the run of entries, not the message: the trailing numbers follow it, and FK_EndMessage
    // adds another svc_EOF later.
    MSG_WriteByte(msg, svc_EOF);
    if (!msg->raw) MSG_WriteLong(msg, gs.clientNum);
    MSG_WriteLong(msg, gs.checksumFeed);
}

void FK_WriteServerCommand(msg_t *msg, int sequence, const char *text) {
    MSG_WriteByte(msg, svc_serverCommand);
    MSG_WriteLong(msg, sequence);
    MSG_WriteString(msg, text);
}

// Gives the state a newly appearing entity is coded from. The first match wins among duplicates,
// and a number without a baseline falls back to the all-zero state. The result may point into the
// caller's vector, so it lasts only while that vector is unchanged.
static const entityState_t *FK_Baseline(const std::vector<entityState_t> &baselines, int number) {
    static const entityState_t nullstate{};
    for (const auto &b : baselines) {
        if (b.number == number) return &b;
    }
    return &nullstate;
}

void FK_WriteSnapshot(msg_t *msg, const fkSnapshot_t &snap, const fkSnapshot_t *from, const std::vector<entityState_t> &baselines) {
    MSG_WriteByte(msg, svc_snapshot);
    if (msg->raw) MSG_WriteLong(msg, snap.reliableAcknowledge);
    MSG_WriteLong(msg, snap.serverTime);
    // Nothing here ties deltaOffset to from: the caller must pass the snapshot this offset refers
    // to, or the client decodes against another one.
    MSG_WriteByte(msg, snap.deltaOffset);
    MSG_WriteByte(msg, snap.snapFlags);
    // The length goes out as one byte, so an area mask can hold at most 255 bytes.
    MSG_WriteByte(msg, (int)snap.areamask.size());
    if (!snap.areamask.empty()) MSG_WriteData(msg, snap.areamask.data(), (int)snap.areamask.size());
    MSG_WriteDeltaPlayerstate(msg, from ? &from->ps : nullptr, &snap.ps);

    // merge the old and the new list as the server does
    static const std::vector<entityState_t> none;
    const std::vector<entityState_t> &old = from ? from->entities : none;
    size_t oi = 0, ni = 0;
    while (oi < old.size() || ni < snap.entities.size()) {
        // An exhausted list reports 99999, above any entity number, so the other list is drained.
        // Old {1,3} and new {1,2} give: 1 as a delta from its old state, 2 from its baseline, then
        // 99999 against 3 removes 3. Both lists must ascend, or entities are removed and added
        // again wrongly.
        int oldnum = oi < old.size() ? old[oi].number : 99999;
        int newnum = ni < snap.entities.size() ? snap.entities[ni].number : 99999;
        if (newnum == oldnum) {
            // Not forced: an unchanged entity takes no space, and the client carries it over.
            MSG_WriteDeltaEntity(msg, &old[oi++], &snap.entities[ni++], qfalse);
        } else if (newnum < oldnum) {
            // Forced, because the client must learn of the entity even when it equals its
            // baseline.
            MSG_WriteDeltaEntity(msg, FK_Baseline(baselines, newnum), &snap.entities[ni++], qtrue);
        } else {
            MSG_WriteDeltaEntity(msg, &old[oi++], nullptr, qtrue);  // removed
        }
    }
    // The highest number ends the entity list, so no real entity may use it.
    MSG_WriteBits(msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);
}

// ===========================================================================
// sockets
// ===========================================================================

bool fkDatagram_t::Connectionless() const { return bytes.size() >= 4 && !memcmp(bytes.data(), "\xFF\xFF\xFF\xFF", 4); }

// Cuts at the first zero byte, if there is one. A sequenced datagram gives an empty string, as
// does one holding nothing after its four marker bytes.
std::string fkDatagram_t::Text() const {
    if (!Connectionless()) return "";
    std::string s((const char *)bytes.data() + 4, bytes.size() - 4);
    size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

// Returns the length that fits the family. The port is copied unswapped because netadr_t holds it
// in network order; AdrText applies ntohs for the same reason. Any type but NETADR_IP6 is treated
// as IPv4.
static socklen_t FK_ToSockaddr(const netadr_t &a, sockaddr_storage *ss) {
    *ss = sockaddr_storage{};
    if (a.type == NETADR_IP6) {
        auto *s6 = (sockaddr_in6 *)ss;
        s6->sin6_family = AF_INET6;
        memcpy(&s6->sin6_addr, a.ip6, 16);
        s6->sin6_port = a.port;
        s6->sin6_scope_id = a.scope_id;
        return sizeof(*s6);
    }
    auto *s4 = (sockaddr_in *)ss;
    s4->sin_family = AF_INET;
    memcpy(&s4->sin_addr, a.ip, 4);
    s4->sin_port = a.port;
    return sizeof(*s4);
}

static netadr_t FK_FromSockaddr(const sockaddr_storage &ss) {
    netadr_t a{};
    if (ss.ss_family == AF_INET6) {
        const auto *s6 = (const sockaddr_in6 *)&ss;
        a.type = NETADR_IP6;
        memcpy(a.ip6, &s6->sin6_addr, 16);
        a.port = s6->sin6_port;
        a.scope_id = s6->sin6_scope_id;
    } else {
        const auto *s4 = (const sockaddr_in *)&ss;
        a.type = NETADR_IP;
        memcpy(a.ip, &s4->sin_addr, 4);
        a.port = s4->sin_port;
    }
    return a;
}

bool fkServer_t::Open() {
    for (int i = 0; i < FK_SOCKETS; i++) {
        int family = i == FK_V6 ? AF_INET6 : AF_INET;
        int s = socket(family, SOCK_DGRAM, 0);
        // A socket that can't be made leaves its fd at -1, which Receive and Close skip.
        if (s < 0) continue;
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET) {
            auto *s4 = (sockaddr_in *)&ss;
            s4->sin_family = AF_INET;
            s4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof(*s4);
        } else {
            auto *s6 = (sockaddr_in6 *)&ss;
            s6->sin6_family = AF_INET6;
            s6->sin6_addr = in6addr_loopback;
            len = sizeof(*s6);
        }
        // The port was left 0 for bind to choose, so getsockname must run afterwards to bring the
        // real one into ss and from there into adr.
        if (bind(s, (sockaddr *)&ss, len) != 0 || getsockname(s, (sockaddr *)&ss, &len) != 0) {
            close(s);
            continue;
        }
        fd[i] = s;
        adr[i] = FK_FromSockaddr(ss);
    }
    return fd[FK_V4] >= 0 && fd[FK_V4B] >= 0;
}

void fkServer_t::Close() {
    for (int &s : fd) {
        if (s >= 0) close(s);
        // Back to -1, so the destructor's Close after an explicit one doesn't close a descriptor
        // number that may since belong to something else.
        s = -1;
    }
}

std::string fkServer_t::AdrText(int socket) const {
    int port = ntohs(adr[socket].port);
    return socket != FK_V6 ? "127.0.0.1:" + std::to_string(port) : "[::1]:" + std::to_string(port);
}

bool fkServer_t::Receive(fkDatagram_t *d, int timeoutMsec) {
    pollfd pfd[FK_SOCKETS];
    int n = 0, which[FK_SOCKETS];
    for (int i = 0; i < FK_SOCKETS; i++) {
        if (fd[i] < 0) continue;
        pfd[n] = {fd[i], POLLIN, 0};
        // Maps the packed poll slots back to socket numbers: with fd {5, -1, 7}, which becomes {0,
        // 2}.
        which[n++] = i;
    }
    if (poll(pfd, n, timeoutMsec) <= 0) return false;
    for (int k = 0; k < n; k++) {
        if (!(pfd[k].revents & POLLIN)) continue;
        // One byte more than a message may have: a longer datagram is cut to MAX_MSGLEN + 1, and
        // ReceiveMessage can still tell that it is too big.
        byte buf[MAX_MSGLEN + 1];
        sockaddr_storage ss{};
        socklen_t len = sizeof(ss);
        ssize_t got = recvfrom(pfd[k].fd, buf, sizeof(buf), 0, (sockaddr *)&ss, &len);
        if (got < 0) continue;
        d->socket = which[k];
        d->from = FK_FromSockaddr(ss);
        d->bytes.assign(buf, buf + got);
        // One datagram per call, lowest socket number first; others stay queued in the system for
        // the next call.
        return true;
    }
    return false;
}

bool fkServer_t::ReceiveText(fkDatagram_t *d, int timeoutMsec) {
    // The deadline covers the whole wait, so a stream of skipped datagrams can't prolong it. Those
    // skipped are consumed and lost to ReceiveMessage.
    int end = Sys_Milliseconds() + timeoutMsec;
    for (;;) {
        int left = end - Sys_Milliseconds();
        // A negative timeout would make poll wait without limit, hence the test before Receive.
        if (left < 0 || !Receive(d, left)) return false;
        if (d->Connectionless()) return true;
    }
}

void fkServer_t::SendBytes(int socket, const netadr_t &to, const void *data, int len) {
    sockaddr_storage ss;
    socklen_t sl = FK_ToSockaddr(to, &ss);
    sendto(fd[socket], data, len, 0, (sockaddr *)&ss, sl);
}

void fkServer_t::SendText(int socket, const netadr_t &to, const std::string &text) {
    std::string packet = "\xFF\xFF\xFF\xFF" + text;
    SendBytes(socket, to, packet.data(), (int)packet.size());
}

void fkServer_t::Accept(int socket, const netadr_t &client, int challenge, bool legacy) {
    // Must run before SendMessage or ReceiveMessage, which both work on chan; SendMessage also
    // replies through this socket.
    chanSocket = socket;
    Netchan_Setup(NETSRC_SERVER, &chan, client, 0, challenge, legacy ? qtrue : qfalse);
}

// The channel sends through the engine's dispatch; pointed at loopback it
// leaves its datagrams in the client's loopback ring, from where they go out
// on this server's own socket.
void fkServer_t::SendMessage(const msg_t *msg) {
    byte buf[MAX_MSGLEN];
    msg_t out;
    netadr_t from;
    MSG_Init(&out, buf, sizeof(buf));
    while (NET_GetLoopPacket(NETSRC_CLIENT, &from, &out)) {  // leftovers of earlier work
    }
    // The real address is set aside while the channel points at loopback, and put back before the
    // datagrams go out.
    netadr_t client = chan.remoteAddress;
    chan.remoteAddress = netadr_t{};
    chan.remoteAddress.type = NETADR_LOOPBACK;
    Netchan_Transmit(&chan, msg->curSize, msg->data);
    while (chan.unsentFragments) Netchan_TransmitNextFragment(&chan);
    chan.remoteAddress = client;
    for (;;) {
        // Reset for each packet, since the previous one left its size and contents in out.
        MSG_Init(&out, buf, sizeof(buf));
        if (!NET_GetLoopPacket(NETSRC_CLIENT, &from, &out)) break;
        SendBytes(chanSocket, client, out.data, out.curSize);
    }
}

bool fkServer_t::ReceiveMessage(fkMessage_t *m, int timeoutMsec) {
    int end = Sys_Milliseconds() + timeoutMsec;
    for (;;) {
        int left = end - Sys_Milliseconds();
        fkDatagram_t d;
        if (left < 0 || !Receive(&d, left)) return false;
        if (d.Connectionless() || d.bytes.size() > sizeof(m->data)) continue;
        MSG_Init(&m->msg, m->data, sizeof(m->data));
        memcpy(m->data, d.bytes.data(), d.bytes.size());
        m->msg.curSize = (int)d.bytes.size();
        m->msg.raw = chan.legacy;
        // The channel refuses old or repeated packets and holds back incomplete fragments, so the
        // loop goes on until a whole message is there.
        if (!Netchan_Process(&chan, &m->msg)) continue;
        // The channel header is read in plain bytes; only what follows is Huffman-coded, so the
        // switch has to come after Netchan_Process.
        if (!chan.legacy) MSG_Bitstream(&m->msg);
        return true;
    }
}
