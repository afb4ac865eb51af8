// cl_browser.cpp -- the server browser: LAN discovery and master queries
// fill the local and global lists, "ping" measures one server through the
// 32-slot ping list, "serverstatus" asks one server for its settings and
// players. Sections: requests, replies, list entries, the ping list.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include "client/client_local.h"

// A slot is free while its adr.port is 0, and that field alone decides whether it counts as in
// use. In a used slot, start holds the clock value when the request went out and time the round
// trip in milliseconds, with 0 meaning that no reply has come. CL_Ping_f fills a slot,
// CL_ServerInfoPacket completes it and the functions at the end read or free it by index.
ping_t cl_pinglist[MAX_PINGREQUESTS];
// CL_ServerStatus_f claims a slot here and CL_ServerStatusResponse finds it again by address, so a
// status reply from an address without a slot is dropped.
serverStatus_t cl_serverStatusList[MAX_SERVERSTATUSREQUESTS];

#define PORT_MASTER 27953       // masters named without a port
#define NUM_SERVER_PORTS 4      // LAN discovery asks 27960 .. 27963
#define MAX_SERVERSPERPACKET 256

// Resets an entry to an address: empty texts, zero numbers, not pinged; the
// visible flag stays.
static void CL_InitServerInfo(serverEntry_t *server, const netadr_t *address) {
    // The flag is held across the memset, which clears the whole entry; the ping of -1 has to be
    // set after it as well.
    int visible = server->visible;
    memset(server, 0, sizeof(*server));
    server->adr = *address;
    server->ping = -1;
    server->visible = visible;
}

// ===========================================================================
// requests
// ===========================================================================

void CL_LocalServers_f(void) {
    Com_Printf("Scanning for servers on the local network...\n");
    cls.numlocalservers = 0;
    // CL_ServerInfoPacket adds unknown servers to the local list only while this source is
    // selected, so it must be set before the replies arrive.
    cls.browseSource = BROWSE_LOCAL;
    // The entries themselves are cleared, not just the count: CL_ServerInfoPacket takes the first
    // entry with port 0 as the end of the list, so stale ports would hide the free places.
    for (serverEntry_t &e : cls.localServers) {
        int visible = e.visible;
        memset(&e, 0, sizeof(e));
        e.visible = visible;
    }

    // the message without its terminating zero, twice for lost datagrams
    static const char message[] = "\xff\xff\xff\xffgetinfo xxx";
    // Each pass sends an IPv4 broadcast and an IPv6 multicast to each port, 2 * 4 * 2 = 16
    // datagrams in all. A server that answers twice is still listed once, because the reply
    // handler skips known addresses.
    for (int pass = 0; pass < 2; pass++) {
        for (int j = 0; j < NUM_SERVER_PORTS; j++) {
            netadr_t to{};
            to.port = BigShort((short)(PORT_SERVER + j));
            to.type = NETADR_BROADCAST;
            NET_SendPacket(NETSRC_CLIENT, (int)strlen(message), message, to);
            to.type = NETADR_MULTICAST6;
            NET_SendPacket(NETSRC_CLIENT, (int)strlen(message), message, to);
        }
    }
}

void CL_GlobalServers_f(void) {
    int count = Cmd_Argc();
    // Without an argument the number is -1 and fails the range check below. Text that is not a
    // number becomes 0 through atoi and so selects master 0.
    int masterNum = count >= 2 ? atoi(Cmd_Argv(1)) : -1;
    if (count < 3 || masterNum < 0 || masterNum > MAX_MASTER_SERVERS - 1) {
        Com_Printf("usage: globalservers <master# 0-%d> <protocol> [keywords]\n", MAX_MASTER_SERVERS - 1);
        return;
    }

    char masteraddress[MAX_CVAR_VALUE_STRING];
    // The command counts masters from 0 but the cvars from 1: master 0 is read from sv_master1.
    Cvar_VariableStringBuffer(va("sv_master%d", masterNum + 1), masteraddress, sizeof(masteraddress));
    if (!masteraddress[0]) {
        Com_Printf("CL_GlobalServers_f: Error: No master server address given.\n");
        return;
    }
    netadr_t to;
    int i = NET_StringToAdr(masteraddress, &to, NETADR_UNSPEC);
    if (!i) {
        Com_Printf("CL_GlobalServers_f: Error: could not resolve address of master %s\n", masteraddress);
        return;
    }
    // A result of 2 means that the name resolved but gave no port, so the master port is put in,
    // in network byte order.
    if (i == 2) to.port = BigShort(PORT_MASTER);

    Com_Printf("Requesting servers from %s (%s)...\n", masteraddress, NET_AdrToStringwPort(to));
    // -1 marks a query without any reply yet. The first accepted reply turns it into 0, and the
    // packets that follow add to the list instead of restarting it.
    cls.numglobalservers = -1;
    cls.browseSource = BROWSE_GLOBAL;
    cls.globalServerMaster = to;  // replies count only from here

    char command[1024];
    // An IPv6 master gets the extended query, whose replies can carry both address families. The
    // "ipv6" word is added only when IPv4 is switched off in net_enabled.
    if (to.type == NETADR_IP6 || to.type == NETADR_MULTICAST6) {
        if (Cvar_VariableIntegerValue("net_enabled") & NETENABLE_IPV4)
            Com_sprintf(command, sizeof(command), "getserversExt %s %s", Cvar_VariableString("com_gamename"), Cmd_Argv(2));
        else
            Com_sprintf(command, sizeof(command), "getserversExt %s %s ipv6", Cvar_VariableString("com_gamename"), Cmd_Argv(2));
    } else if (!Y_stricmp(Cvar_VariableString("com_gamename"), LEGACY_MASTER_GAMENAME)) {
        Com_sprintf(command, sizeof(command), "getservers %s", Cmd_Argv(2));
    } else {
        Com_sprintf(command, sizeof(command), "getservers %s %s", Cvar_VariableString("com_gamename"), Cmd_Argv(2));
    }
    // Arguments 0 to 2 are the command, the master number and the protocol, so the keywords start
    // at 3 and are passed on unchanged.
    for (i = 3; i < count; i++) {
        Y_strcat(command, sizeof(command), " ");
        Y_strcat(command, sizeof(command), Cmd_Argv(i));
    }
    // The command holds user-typed keywords, so it goes through "%s"; a percent sign in it is then
    // not read as a format.
    NET_OutOfBandPrint(NETSRC_SERVER, to, "%s", command);
}

// "[-4|-6] server" of "ping" and "serverstatus" resolved; false when it
// does not resolve (silently).
static qboolean CL_ResolveServerArgs(netadr_t *to) {
    // Callers must have checked that there are 2 or 3 arguments. An unknown switch only prints the
    // warning, and the server is then resolved with no family preferred.
    netadrType_t family = NETADR_UNSPEC;
    const char *server;
    if (Cmd_Argc() == 2) {
        server = Cmd_Argv(1);
    } else {
        if (!strcmp(Cmd_Argv(1), "-4"))
            family = NETADR_IP;
        else if (!strcmp(Cmd_Argv(1), "-6"))
            family = NETADR_IP6;
        else
            Com_Printf("warning: only -4 or -6 as address type understood.\n");
        server = Cmd_Argv(2);
    }
    memset(to, 0, sizeof(*to));
    return NET_StringToAdr(server, to, family) ? qtrue : qfalse;
}

// A ping slot: the first free or stale one, freed; else the oldest, kept.
static ping_t *CL_GetFreePing(void) {
    int now = Sys_Milliseconds();
    for (ping_t &p : cl_pinglist) {
        if (!p.adr.port) return &p;
        // An unanswered slot is stale 500 ms after its start, an answered one if the reply itself
        // took 500 ms or more. A request started at 1000 is kept at 1499 and reused at 1500, while
        // one answered in 120 ms stays, however old, until it is cleared or becomes the oldest of
        // a full list.
        if (!p.time ? now - p.start >= 500 : p.time >= 500) {
            p.adr.port = 0;
            return &p;
        }
    }
    // With no slot free or stale, the one with the greatest age gives way. Its port is left set,
    // so the caller must overwrite the address, start and time.
    ping_t *best = &cl_pinglist[0];
    for (ping_t &p : cl_pinglist)
        if (now - p.start > now - best->start) best = &p;
    return best;
}

void CL_Ping_f(void) {
    int argc = Cmd_Argc();
    if (argc != 2 && argc != 3) {
        Com_Printf("usage: ping [-4|-6] server\n");
        return;
    }
    netadr_t to;
    if (!CL_ResolveServerArgs(&to)) return;

    ping_t *p = CL_GetFreePing();
    // The slot is complete before the request goes out, since the reply is matched on address and
    // time == 0 and measured from start.
    p->adr = to;
    p->start = Sys_Milliseconds();
    p->time = 0;
    // Null info leaves the texts of matching list entries alone and only sets their ping to 0.
    CL_SetServerInfoByAddress(to, nullptr, 0);
    NET_OutOfBandPrint(NETSRC_CLIENT, to, "getinfo xxx");
}

// The status slot for an address: its own, a retrieved one, or the oldest.
static serverStatus_t *CL_GetServerStatus(netadr_t from) {
    // The order of the passes matters: looking for the same address first keeps a repeated request
    // in one slot, and a retrieved slot is preferred to one still waiting. In the last pass an
    // unused slot wins easily, as its startTime is still 0.
    for (serverStatus_t &s : cl_serverStatusList)
        if (NET_CompareAdr(from, s.address)) return &s;
    for (serverStatus_t &s : cl_serverStatusList)
        if (s.retrieved) return &s;
    serverStatus_t *oldest = &cl_serverStatusList[0];
    for (serverStatus_t &s : cl_serverStatusList)
        if (s.startTime < oldest->startTime) oldest = &s;
    return oldest;
}

void CL_ServerStatus_f(void) {
    int argc = Cmd_Argc();
    netadr_t to;
    if (argc == 2 || argc == 3) {
        if (!CL_ResolveServerArgs(&to)) return;
    } else {
        // Without an argument the command means the current server, which exists only on an active
        // connection that is not a demo.
        if (clc.state != CONN_ACTIVE || clc.demoplaying) {
            Com_Printf("Not connected to a server.\n");
            Com_Printf("usage: serverstatus [-4|-6] server\n");
            return;
        }
        to = clc.serverAddress;
    }
    NET_OutOfBandPrint(NETSRC_CLIENT, to, "getstatus");

    serverStatus_t *s = CL_GetServerStatus(to);
    s->address = to;
    s->startTime = Com_Milliseconds();
    // print makes CL_ServerStatusResponse write the reply to the console as well as store it;
    // pending stays set until that reply has been read.
    s->print = qtrue;
    s->pending = qtrue;
}

// ===========================================================================
// replies
// ===========================================================================

static int CL_HexPair(const byte *p) {
    static const char digits[] = "0123456789ABCDEF";
    int value = 0;
    for (int i = 0; i < 2; i++) {
        int c = toupper(p[i]);
        // strchr would find the terminating zero of digits when given 0, yielding the value 16, so
        // a zero byte is treated as a non-digit before the search.
        const char *d = c ? strchr(digits, c) : nullptr;
        if (!d) break;  // the pair ends at its first non-digit
        // The pair "6D" gives 6, then 6 * 16 + 13 = 109. A pair such as "6x" stops after one digit
        // and gives 6.
        value = value * 16 + (int)(d - digits);
    }
    return value;
}

void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, qboolean extended) {
    // only the master the last query asked may fill the list
    if (!NET_CompareAdr(*from, cls.globalServerMaster)) {
        Com_DPrintf("CL_ServersResponsePacket: ignored a reply from %s\n", NET_AdrToStringwPort(*from));
        return;
    }
    Com_Printf("CL_ServersResponsePacket from %s\n", NET_AdrToStringwPort(*from));
    // Only the first reply to a query resets the counts; a master may spread its list over several
    // packets.
    if (cls.numglobalservers == -1) {
        cls.numglobalservers = 0;
        cls.numGlobalServerAddresses = 0;
    }

    // The packet is parsed into this array first and merged into the global list afterwards, so
    // the duplicate check works on complete addresses.
    netadr_t addresses[MAX_SERVERSPERPACKET];
    int numservers = 0;
    const byte *buffptr = msg->data;
    const byte *buffend = msg->data + msg->curSize;

    // the first entry begins at the first separator
    while (buffptr < buffend && *buffptr != '\\' && !(extended && *buffptr == '/')) buffptr++;

    // At the top of each round buffptr stands on a separator, which also tells the kind of entry
    // that follows.
    while (buffptr + 1 < buffend && numservers < MAX_SERVERSPERPACKET) {
        netadr_t *a = &addresses[numservers];
        memset(a, 0, sizeof(*a));
        if (*buffptr == '\\') {
            buffptr++;
            // An IPv4 entry is 12 hex digits, and the 13th byte is the separator after it, which
            // is read below. A shorter tail, such as an end marker, finishes the parse here.
            if (buffend - buffptr < 13) break;
            for (int i = 0; i < 4; i++) a->ip[i] = (byte)CL_HexPair(buffptr + 2 * i);
            // The port is sent high byte first: "6D38" gives 0x6D << 8 | 0x38 = 27960.
            int port = CL_HexPair(buffptr + 8) << 8 | CL_HexPair(buffptr + 10);
            a->port = BigShort((short)port);
            a->type = NETADR_IP;
            buffptr += 12;
        } else if (extended && *buffptr == '/') {
            buffptr++;
            // Here the entry is binary: 16 address bytes, 2 port bytes and the separator that must
            // follow, 19 in all.
            if (buffend - buffptr < 19) break;
            memcpy(a->ip6, buffptr, 16);
            int port = buffptr[16] << 8 | buffptr[17];
            a->port = BigShort((short)port);
            a->type = NETADR_IP6;
            // The entry carries no scope, so the one of the master's own address is used.
            a->scope_id = from->scope_id;
            buffptr += 18;
        } else {
            break;
        }
        // An entry counts only once a separator is seen behind it; numservers is not raised before
        // that, so a broken last entry is left out of the merge.
        if (*buffptr != '\\' && *buffptr != '/') break;  // a bad entry ends the parse
        numservers++;
    }

    int count = cls.numglobalservers;
    int i = 0;
    // The search covers entries added in this same loop too, so an address repeated within one
    // packet is listed once. When the list fills up, i stays at the first address not handled and
    // the next loop goes on from there.
    for (; i < numservers && count < MAX_GLOBAL_SERVERS; i++) {
        int j = 0;
        while (j < count && !NET_CompareAdr(cls.globalServers[j].adr, addresses[i])) j++;
        if (j < count) continue;  // already listed
        CL_InitServerInfo(&cls.globalServers[count], &addresses[i]);
        count++;
    }
    // past a full list the addresses are only kept
    for (; i < numservers && cls.numGlobalServerAddresses < MAX_GLOBAL_SERVERS; i++)
        cls.globalServerAddresses[cls.numGlobalServerAddresses++] = addresses[i];
    cls.numglobalservers = count;

    Com_Printf("%d servers parsed (total %d)\n", numservers, count + cls.numGlobalServerAddresses);
}

// The info string of an "infoResponse": between the first quote and the
// next one, or the end of the received bytes; false without any quote.
static qboolean CL_InfoResponseString(msg_t *msg, char *info, int size) {
    const byte *data = msg->data;
    int start = 0;
    while (start < msg->curSize && data[start] != '"') start++;
    if (start >= msg->curSize) return qfalse;
    start++;
    int end = start;
    while (end < msg->curSize && data[end] != '"' && data[end]) end++;
    // A string too long for the buffer is cut to size - 1 bytes to leave room for the zero. The
    // read position below still moves past the full string, not the cut one.
    int len = end - start;
    if (len > size - 1) len = size - 1;
    memcpy(info, data + start, len);
    info[len] = 0;
    // what follows the info string
    msg->readCount = end < msg->curSize ? end + 1 : msg->curSize;
    // The bit position is kept at eight times the byte position so that later reads agree: a
    // closing quote at offset 40 gives readCount 41 and bit 328. CL_ServerInfoPacket relies on
    // this to read the text after the info string.
    msg->bit = msg->readCount << 3;
    return qtrue;
}

void CL_ServerInfoPacket(const netadr_t *from, msg_t *msg) {
    char infoString[MAX_INFO_STRING];
    if (!CL_InfoResponseString(msg, infoString, sizeof(infoString))) return;

    const char *gamename = Info_ValueForKey(infoString, "gamename");
    // A reply that names a game must match com_gamename exactly. One that names none is accepted
    // only if com_legacyprotocol is non-zero.
    if (gamename[0] ? strcmp(gamename, Cvar_VariableString("com_gamename")) != 0
                    : !Cvar_VariableIntegerValue("com_legacyprotocol")) {
        Com_DPrintf("Game mismatch in info packet: %s\n", infoString);
        return;
    }
    int prot = atoi(Info_ValueForKey(infoString, "protocol"));
    if (prot != Cvar_VariableIntegerValue("com_protocol") && prot != Cvar_VariableIntegerValue("com_legacyprotocol")) {
        Com_DPrintf("Different protocol info packet: %s\n", infoString);
        return;
    }

    // a reply to a ping
    for (ping_t &p : cl_pinglist) {
        // Slots that are free, already answered or meant for another address are passed over, so a
        // second reply to the same ping does not change the measured time.
        if (!p.adr.port || p.time || !NET_CompareAdr(*from, p.adr)) continue;
        // a time of 0 means "no reply yet": a reply within the same
        // millisecond counts as 1
        p.time = Sys_Milliseconds() - p.start;
        if (p.time < 1) p.time = 1;
        Com_DPrintf("ping time %dms from %s\n", p.time, NET_AdrToString(*from));
        // The slot keeps its own copy of the info string, because nettype is added to it below
        // from the address the reply came from.
        Y_strncpyz(p.info, infoString, sizeof(p.info));
        const char *type = "";
        if (from->type == NETADR_BROADCAST || from->type == NETADR_IP)
            type = "udp";
        else if (from->type == NETADR_IP6)
            type = "udp6";
        Info_SetValueForKey(p.info, "nettype", type);
        CL_SetServerInfoByAddress(*from, infoString, p.time);
        // A reply that completes a ping ends here and is not added to the local list as a
        // discovered server.
        return;
    }

    // a server answering LAN discovery; only from the local network
    if (cls.browseSource != BROWSE_LOCAL) return;
    if (!Sys_IsLANAddress(*from)) {
        Com_DPrintf("CL_ServerInfoPacket: %s is not on the local network\n", NET_AdrToStringwPort(*from));
        return;
    }
    int i = 0;
    for (; i < MAX_OTHER_SERVERS; i++) {
        // The list is filled from the front without gaps, so the first port of 0 marks both its
        // end and the place for the new server.
        if (!cls.localServers[i].adr.port) break;
        if (NET_CompareAdr(*from, cls.localServers[i].adr)) return;  // known
    }
    if (i == MAX_OTHER_SERVERS) {
        Com_DPrintf("MAX_OTHER_SERVERS hit, dropping infoResponse\n");
        return;
    }
    cls.numlocalservers = i + 1;
    // Only the address is stored now; the ping stays -1 and the texts empty until CL_SetServerInfo
    // fills the entry in.
    CL_InitServerInfo(&cls.localServers[i], from);

    char extra[MAX_INFO_STRING];
    // This reads on from where CL_InfoResponseString left the message, that is, behind the closing
    // quote. Any text there is printed with a newline at its end.
    Y_strncpyz(extra, MSG_ReadString(msg), sizeof(extra));
    if (extra[0]) {
        size_t len = strlen(extra);
        if (extra[len - 1] != '\n') Y_strcat(extra, sizeof(extra), "\n");
        Com_Printf("%s: %s", NET_AdrToStringwPort(*from), extra);
    }
}

// One line of a reply, read whole: what does not fit is dropped, so that an
// over-long line never spills into the lines after it.
static void CL_ReadStatusLine(msg_t *msg, char *out, int size) {
    int l = 0;
    for (;;) {
        int c = MSG_ReadByte(msg);
        // The end of the message (-1) and a zero byte close a line just as a newline does, so
        // reading past the last line gives an empty string. The player loop in
        // CL_ServerStatusResponse depends on that to stop.
        if (c == -1 || c == 0 || c == '\n') break;
        if (c == '%') c = '.';  // as the message layer reads text
        if (l < size - 1) out[l++] = (char)c;
    }
    out[l] = 0;
}

void CL_ServerStatusResponse(const netadr_t *from, msg_t *msg) {
    serverStatus_t *s = nullptr;
    for (serverStatus_t &slot : cl_serverStatusList)
        if (NET_CompareAdr(*from, slot.address)) {
            s = &slot;
            break;
        }
    if (!s) return;  // not asked

    // The first line of the reply holds the settings as an info string; each later line is one
    // player.
    CL_ReadStatusLine(msg, s->string, sizeof(s->string));
    if (s->print) {
        Com_Printf("Server settings:\n");
        const char *p = s->string;
        // a pair is as long as the whole text at most; printed cut at 1023
        static char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
        while (*p) {
            Info_NextPair(&p, key, value);
            // An empty key means that no further pair could be read; without this check malformed
            // settings could keep the loop going.
            if (!key[0]) break;
            key[MAX_STRING_CHARS - 1] = value[MAX_STRING_CHARS - 1] = 0;
            Com_Printf("%-24s", key);
            Com_Printf("%s\n", value);
        }
    }
    Y_strcat(s->string, sizeof(s->string), "\\");
    if (s->print) {
        Com_Printf("\nPlayers:\n");
        Com_Printf("num: score: ping: name:\n");
    }
    for (int i = 0;; i++) {
        char str[MAX_STRING_CHARS];
        CL_ReadStatusLine(msg, str, sizeof(str));
        if (!str[0]) break;
        Y_strcat(s->string, sizeof(s->string), va("\\%s", str));
        if (s->print) {
            int score = 0, ping = 0;
            // Numbers that cannot be read stay 0. The name is whatever follows the second space:
            // 12 48 "bot" gives score 12, ping 48 and the name with its quotes, and a line with
            // fewer than two spaces shows "unknown".
            sscanf(str, "%d %d", &score, &ping);
            const char *name = strchr(str, ' ');
            if (name) name = strchr(name + 1, ' ');
            name = name ? name + 1 : "unknown";
            Com_Printf("%-2d   %-3d    %-3d   %s\n", i, score, ping, name);
        }
    }
    Y_strcat(s->string, sizeof(s->string), "\\");
    s->time = Com_Milliseconds();
    s->address = *from;
    s->pending = qfalse;
    // A reply that has been printed is finished with, so CL_GetServerStatus may hand its slot to
    // another address.
    if (s->print) s->retrieved = qtrue;
}

// ===========================================================================
// list entries
// ===========================================================================

void CL_SetServerInfo(serverEntry_t *server, const char *info, int ping) {
    if (info) {
        Y_strncpyz(server->hostName, Info_ValueForKey(info, "hostname"), sizeof(server->hostName));
        Y_strncpyz(server->mapName, Info_ValueForKey(info, "mapname"), sizeof(server->mapName));
        Y_strncpyz(server->game, Info_ValueForKey(info, "game"), sizeof(server->game));
        // Info_ValueForKey gives an empty string for a missing key, which atoi turns into 0, so
        // numbers the server did not send overwrite older ones with 0.
        server->netType = atoi(Info_ValueForKey(info, "nettype"));
        server->gameType = atoi(Info_ValueForKey(info, "gametype"));
        server->clients = atoi(Info_ValueForKey(info, "clients"));
        server->maxClients = atoi(Info_ValueForKey(info, "sv_maxclients"));
        server->minPing = atoi(Info_ValueForKey(info, "minping"));
        server->maxPing = atoi(Info_ValueForKey(info, "maxping"));
        server->punkbuster = atoi(Info_ValueForKey(info, "punkbuster"));
        server->g_humanplayers = atoi(Info_ValueForKey(info, "g_humanplayers"));
        server->g_needpass = atoi(Info_ValueForKey(info, "g_needpass"));
    }
    // The ping is stored even without info, which is how CL_Ping_f resets it when a new request
    // starts.
    server->ping = ping;
}

void CL_SetServerInfoByAddress(netadr_t from, const char *info, int ping) {
    struct {
        serverEntry_t *list;
        int size;
    } lists[] = {{cls.localServers, MAX_OTHER_SERVERS}, {cls.globalServers, MAX_GLOBAL_SERVERS}, {cls.favoriteServers, MAX_OTHER_SERVERS}};
    // A server can be in several lists at once, so the search does not stop at the first match. It
    // runs over the full capacity of each list rather than its current count; an address found
    // nowhere changes nothing.
    for (const auto &l : lists)
        for (int i = 0; i < l.size; i++)
            if (NET_CompareAdr(from, l.list[i].adr)) CL_SetServerInfo(&l.list[i], info, ping);
}

// ===========================================================================
// the ping list
// ===========================================================================

static qboolean CL_PingSlotValid(int n) { return n >= 0 && n < MAX_PINGREQUESTS && cl_pinglist[n].adr.port ? qtrue : qfalse; }

int CL_GetPingQueueCount(void) {
    int count = 0;
    // Answered slots are counted as well as waiting ones, until they are cleared or reused.
    for (const ping_t &p : cl_pinglist)
        if (p.adr.port) count++;
    return count;
}

void CL_ClearPing(int n) {
    if (n < 0 || n >= MAX_PINGREQUESTS) return;
    // Zeroing the port is enough to free the slot; the other fields keep their values until
    // CL_Ping_f fills it again.
    cl_pinglist[n].adr.port = 0;
}

void CL_GetPing(int n, char *buf, int buflen, int *pingtime) {
    if (!CL_PingSlotValid(n)) {
        // An index out of range or a free slot gives an empty address and a time of 0, so callers
        // tell it from a waiting ping by the empty text.
        if (buflen > 0) buf[0] = 0;
        *pingtime = 0;
        return;
    }
    ping_t *p = &cl_pinglist[n];
    Y_strncpyz(buf, NET_AdrToStringwPort(p->adr), buflen);

    int time = p->time;
    if (!time) {
        // no reply yet: a time-out once max(cl_maxPing, 100) ms have passed
        int maxPing = Cvar_VariableIntegerValue("cl_maxPing");
        if (maxPing < 100) maxPing = 100;
        int elapsed = Sys_Milliseconds() - p->start;
        // With cl_maxPing at 50 the limit is raised to 100: after 80 ms the caller still gets 0,
        // meaning waiting, and after 120 ms it gets 120 although no reply came. The slot itself is
        // not changed by a time-out.
        if (elapsed >= maxPing) time = elapsed;
    }
    CL_SetServerInfoByAddress(p->adr, p->info, p->time);
    *pingtime = time;
}

void CL_GetPingInfo(int n, char *buf, int buflen) {
    if (!CL_PingSlotValid(n)) {
        if (buflen > 0) buf[0] = 0;
        return;
    }
    // The copy is cut to buflen. For an answered ping it includes the nettype key that
    // CL_ServerInfoPacket added.
    Y_strncpyz(buf, cl_pinglist[n].info, buflen);
}
