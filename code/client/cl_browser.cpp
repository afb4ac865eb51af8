// cl_browser.cpp -- the server browser: LAN and master queries, pings and
// server status. So far the lists and the ping list the menu module reads;
// the queries that fill them follow.
#include <stdlib.h>

#include "client/client_local.h"

ping_t cl_pinglist[MAX_PINGREQUESTS];

void CL_LocalServers_f(void) {}
void CL_GlobalServers_f(void) {}
void CL_Ping_f(void) {}
void CL_ServerStatus_f(void) {}
void CL_ServerInfoPacket(const netadr_t *from, msg_t *msg) {}
void CL_ServerStatusResponse(const netadr_t *from, msg_t *msg) {}
void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, qboolean extended) {}

// ===========================================================================
// list entries
// ===========================================================================

void CL_SetServerInfo(serverEntry_t *server, const char *info, int ping) {
    if (info) {
        Y_strncpyz(server->hostName, Info_ValueForKey(info, "hostname"), sizeof(server->hostName));
        Y_strncpyz(server->mapName, Info_ValueForKey(info, "mapname"), sizeof(server->mapName));
        Y_strncpyz(server->game, Info_ValueForKey(info, "game"), sizeof(server->game));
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
    server->ping = ping;
}

void CL_SetServerInfoByAddress(netadr_t from, const char *info, int ping) {
    struct {
        serverEntry_t *list;
        int size;
    } lists[] = {{cls.localServers, MAX_OTHER_SERVERS}, {cls.globalServers, MAX_GLOBAL_SERVERS}, {cls.favoriteServers, MAX_OTHER_SERVERS}};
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
    for (const ping_t &p : cl_pinglist)
        if (p.adr.port) count++;
    return count;
}

void CL_ClearPing(int n) {
    if (n < 0 || n >= MAX_PINGREQUESTS) return;
    cl_pinglist[n].adr.port = 0;
}

void CL_GetPing(int n, char *buf, int buflen, int *pingtime) {
    if (!CL_PingSlotValid(n)) {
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
    Y_strncpyz(buf, cl_pinglist[n].info, buflen);
}
