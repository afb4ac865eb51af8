// sv_main.cpp -- the server frame, packet dispatch, reliable server
// commands and the out-of-band services.
//
// Sections: reliable server commands; out-of-band services; packets; the
// frame. The frame turns real time into whole game frames of 1000 /
// "sv_fps" milliseconds, keeps pings and time-outs, republishes changed
// server settings and sends the clients their messages.
#include "server/server_local.h"

int time_game;

// ===========================================================================
// reliable server commands
// ===========================================================================

void SV_AddServerCommand(svClient_t *client, const char *cmd) {
    // a client below primed gets everything in its gamestate
    if (client->state < CS_PRIMED) return;

    client->commandSequence++;
    // more than the ring holds unacknowledged: the client is lost. Only the
    // 65th drops it: the drop's own commands come after it and must not
    // drop it again.
    if (client->commandSequence - client->commandAcknowledged == MAX_RELIABLE_COMMANDS + 1) {
        Com_Printf("===== pending server commands =====\n");
        int i;
        for (i = client->commandAcknowledged + 1; i < client->commandSequence; i++) {
            Com_Printf("cmd %5d: %s\n", i, client->commandRing[i & (MAX_RELIABLE_COMMANDS - 1)]);
        }
        Com_Printf("cmd %5d: %s\n", i, cmd);
        SV_DropClient(client, "Server command overflow");
        return;
    }
    int index = client->commandSequence & (MAX_RELIABLE_COMMANDS - 1);
    Y_strncpyz(client->commandRing[index], cmd, sizeof(client->commandRing[index]));
}

void SV_SendServerCommand(svClient_t *cl, const char *fmt, ...) {
    char message[MAX_MSGLEN];
    va_list ap;
    va_start(ap, fmt);
    int len = Y_vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);

    // too long for the client's command buffer
    if (len < 0 || len > 1022) return;

    if (cl) {
        SV_AddServerCommand(cl, message);
        return;
    }

    // the dedicated console sees what every client is told
    if (com_dedicated->integer && !strncmp(message, "print", 5)) {
        char echo[1024];
        int out = 0;
        for (const char *p = message; *p && out < 1020; p++) {
            if (*p == '\n') {
                echo[out++] = '\\';
                if (out < 1020) echo[out++] = 'n';
            } else {
                echo[out++] = *p;
            }
        }
        echo[out] = 0;
        Com_Printf("broadcast: %s\n", echo);
    }

    if (!svs.clients) return;
    for (int j = 0; j < sv_maxclients->integer; j++) SV_AddServerCommand(&svs.clients[j], message);
}

// ===========================================================================
// out-of-band services
// ===========================================================================
// Anyone may send these packets, from forged addresses too: every answer is
// rate-limited per address and in total.

#define MAX_BUCKETS 16384
#define MAX_HASHES 16384  // as many chains as buckets: a lookup costs the same with the pool full

static rateBucket_t buckets[MAX_BUCKETS];
static rateBucket_t *bucketHashes[MAX_HASHES];
static int bucketsTaken;                       // buckets[0 .. bucketsTaken-1] have been used
static rateBucket_t *bucketOldest, *bucketNewest;  // the used buckets by last request
rateBucket_t outboundLeakyBucket;
static rateBucket_t rconFailureBucket;  // failed passwords from anyone

// Master addresses, IPv4 and IPv6 per master, kept across maps.
static netadr_t masterAddresses[MAX_MASTER_SERVERS][2];

// The address bytes mixed into a chain index (the port is ignored).
static long SVC_HashForAddress(netadr_t address) {
    const byte *ip = nullptr;
    int size = 0;
    if (address.type == NETADR_IP) {
        ip = address.ip;
        size = 4;
    } else if (address.type == NETADR_IP6) {
        ip = address.ip6;
        size = 16;
    }
    uint32_t hash = 2166136261u;
    for (int i = 0; i < size; i++) hash = (hash ^ ip[i]) * 16777619u;
    hash ^= hash >> 15;
    hash *= 0x2c1b3c6du;
    hash ^= hash >> 12;
    return (long)(hash & (MAX_HASHES - 1));
}

static qboolean SVC_SameAddress(const rateBucket_t *b, netadr_t address) {
    if (b->type != address.type) return qfalse;
    if (address.type == NETADR_IP) return memcmp(b->ip, address.ip, 4) ? qfalse : qtrue;
    if (address.type == NETADR_IP6) return memcmp(b->ip, address.ip6, 16) ? qfalse : qtrue;
    return qtrue;
}

static void SVC_UnlinkRequestOrder(rateBucket_t *b) {
    if (b->olderRequest)
        b->olderRequest->newerRequest = b->newerRequest;
    else if (bucketOldest == b)
        bucketOldest = b->newerRequest;
    if (b->newerRequest)
        b->newerRequest->olderRequest = b->olderRequest;
    else if (bucketNewest == b)
        bucketNewest = b->olderRequest;
    b->olderRequest = b->newerRequest = nullptr;
}

// Puts the bucket last in the order of requests.
static void SVC_TouchBucket(rateBucket_t *b) {
    if (bucketNewest == b) return;
    SVC_UnlinkRequestOrder(b);
    b->olderRequest = bucketNewest;
    if (bucketNewest)
        bucketNewest->newerRequest = b;
    else
        bucketOldest = b;
    bucketNewest = b;
}

// A bucket that can be taken: one never used, or the one longest without a
// request once it has run empty (its last time more than burst periods ago,
// or in the future). Finding it takes the same time with the pool full.
static rateBucket_t *SVC_FreeBucket(int burst, int period, int now) {
    if (bucketsTaken < MAX_BUCKETS) return &buckets[bucketsTaken++];
    rateBucket_t *b = bucketOldest;
    if (!b) return nullptr;
    int interval = now - b->lastTime;
    if (b->lastTime <= 0 || (interval <= burst * period && interval >= 0)) return nullptr;
    if (b->prev)
        b->prev->next = b->next;
    else
        bucketHashes[b->hash] = b->next;
    if (b->next) b->next->prev = b->prev;
    SVC_UnlinkRequestOrder(b);
    memset(b, 0, sizeof(*b));
    return b;
}

// The bucket of an address, a new one when it has none; null when the pool
// is full.
static rateBucket_t *SVC_BucketForAddress(netadr_t address, int burst, int period, int now) {
    long hash = SVC_HashForAddress(address);
    for (rateBucket_t *b = bucketHashes[hash]; b; b = b->next) {
        if (SVC_SameAddress(b, address)) return b;
    }

    rateBucket_t *b = SVC_FreeBucket(burst, period, now);
    if (!b) return nullptr;  // pool exhausted
    memset(b, 0, sizeof(*b));
    b->type = address.type;
    if (address.type == NETADR_IP) memcpy(b->ip, address.ip, 4);
    if (address.type == NETADR_IP6) memcpy(b->ip, address.ip6, 16);
    b->lastTime = now;
    b->burst = 0;
    b->hash = (int)hash;
    b->prev = nullptr;
    b->next = bucketHashes[hash];
    if (b->next) b->next->prev = b;
    bucketHashes[hash] = b;
    return b;
}

qboolean SVC_RateLimitAt(rateBucket_t *bucket, int burst, int period, int now) {
    if (!bucket) return qtrue;
    int interval = now - bucket->lastTime;
    int expired = interval / period;
    int expiredRemainder = interval % period;
    if (expired > bucket->burst || interval < 0) {
        bucket->burst = 0;
        bucket->lastTime = now;
    } else {
        bucket->burst -= expired;
        bucket->lastTime = now - expiredRemainder;
    }
    if (bucket->burst < burst) {
        bucket->burst++;
        return qfalse;
    }
    return qtrue;
}

qboolean SVC_RateLimit(rateBucket_t *bucket, int burst, int period) { return SVC_RateLimitAt(bucket, burst, period, Sys_Milliseconds()); }

qboolean SVC_RateLimitAddressAt(netadr_t from, int burst, int period, int now) {
    rateBucket_t *bucket = SVC_BucketForAddress(from, burst, period, now);
    if (bucket) SVC_TouchBucket(bucket);
    return SVC_RateLimitAt(bucket, burst, period, now);
}

qboolean SVC_RateLimitAddress(netadr_t from, int burst, int period) { return SVC_RateLimitAddressAt(from, burst, period, Sys_Milliseconds()); }

void SVC_ClearRateLimits(void) {
    memset(buckets, 0, sizeof(buckets));
    memset(bucketHashes, 0, sizeof(bucketHashes));
    bucketsTaken = 0;
    bucketOldest = bucketNewest = nullptr;
}

// Status, info and challenge replies are not for single-player games.
static qboolean SV_SinglePlayerGame(void) {
    return sv_gametype->integer == 2 || Cvar_VariableIntegerValue("ui_singlePlayerActive") ? qtrue : qfalse;
}

// The per-address and the total limit of a query; qtrue when it is dropped.
static qboolean SVC_QueryLimited(netadr_t from, const char *who) {
    if (SVC_RateLimitAddress(from, 10, 1000)) {
        Com_DPrintf("%s: rate limit from %s exceeded, dropping request\n", who, NET_AdrToString(from));
        return qtrue;
    }
    if (SVC_RateLimit(&outboundLeakyBucket, 10, 100)) {
        Com_DPrintf("%s: rate limit exceeded, dropping request\n", who);
        return qtrue;
    }
    return qfalse;
}

static const char *SV_ProtocolText(void) {
    return com_legacyprotocol->integer > 0 ? va("%i", com_legacyprotocol->integer) : va("%i", com_protocol->integer);
}

static void SVC_Status(netadr_t from) {
    if (SV_SinglePlayerGame()) return;
    if (SVC_QueryLimited(from, "SVC_Status")) return;
    // a longer challenge would make the reply an amplifier
    if (strlen(Cmd_Argv(1)) > 128) return;

    static char infostring[MAX_INFO_STRING];
    Y_strncpyz(infostring, Cvar_InfoString(CVAR_SERVERINFO), sizeof(infostring));
    Info_SetValueForKey(infostring, "protocol", SV_ProtocolText());
    Info_SetValueForKey(infostring, "challenge", Cmd_Argv(1));

    static char status[MAX_MSGLEN];
    int statusLength = 0;
    status[0] = 0;
    for (int i = 0; svs.clients && i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state < CS_CONNECTED) continue;
        char player[1024];
        int score = sv.gameClients ? SV_GameClientNum(i)->ps.persistant[0] : 0;
        Com_sprintf(player, (int)sizeof(player), "%i %i \"%s\"\n", score, cl->ping, cl->name);
        int playerLength = (int)strlen(player);
        if (statusLength + playerLength >= (int)sizeof(status)) break;
        memcpy(status + statusLength, player, (size_t)playerLength + 1);
        statusLength += playerLength;
    }
    NET_OutOfBandPrint(NETSRC_SERVER, from, "statusResponse\n%s\n%s", infostring, status);
}

static void SVC_Info(netadr_t from) {
    if (SV_SinglePlayerGame()) return;
    if (SVC_QueryLimited(from, "SVC_Info")) return;
    if (strlen(Cmd_Argv(1)) > 128) return;

    // public slots only
    int count = 0, humans = 0;
    for (int i = sv_privateClients->integer; svs.clients && i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state < CS_CONNECTED) continue;
        count++;
        if (svs.clients[i].netchan.remoteAddress.type != NETADR_BOT) humans++;
    }

    static char infostring[MAX_INFO_STRING];
    infostring[0] = 0;
    Info_SetValueForKey(infostring, "challenge", Cmd_Argv(1));
    Info_SetValueForKey(infostring, "gamename", Cvar_VariableString("com_gamename"));
    Info_SetValueForKey(infostring, "protocol", SV_ProtocolText());
    Info_SetValueForKey(infostring, "hostname", sv_hostname->string);
    Info_SetValueForKey(infostring, "mapname", sv_mapname->string);
    Info_SetValueForKey(infostring, "clients", va("%i", count));
    Info_SetValueForKey(infostring, "g_humanplayers", va("%i", humans));
    Info_SetValueForKey(infostring, "sv_maxclients", va("%i", sv_maxclients->integer - sv_privateClients->integer));
    Info_SetValueForKey(infostring, "gametype", va("%i", sv_gametype->integer));
    Info_SetValueForKey(infostring, "pure", va("%i", sv_pure->integer));
    Info_SetValueForKey(infostring, "g_needpass", va("%d", Cvar_VariableIntegerValue("g_needpass")));
    if (sv_voipProtocol->string[0]) Info_SetValueForKey(infostring, "voip", sv_voipProtocol->string);
    if (sv_minPing->integer) Info_SetValueForKey(infostring, "minPing", va("%i", sv_minPing->integer));
    if (sv_maxPing->integer) Info_SetValueForKey(infostring, "maxPing", va("%i", sv_maxPing->integer));
    const char *game = Cvar_VariableString("fs_game");
    if (*game) Info_SetValueForKey(infostring, "game", game);

    NET_OutOfBandPrint(NETSRC_SERVER, from, "infoResponse \"%s\"", infostring);
}

// Sends what a remote command printed so far back to its sender.
static void SV_FlushRedirect(const char *outputbuf) {
    if (*outputbuf) NET_OutOfBandPrint(NETSRC_SERVER, svs.rconReplyAddress, "print\n%s", outputbuf);
}

// Compares a given password with the stored one in a time that does not
// depend on where they differ.
static qboolean SV_PasswordMatches(const char *given, const char *stored) {
    size_t givenLength = strlen(given), storedLength = strlen(stored);
    unsigned diff = givenLength == storedLength ? 0u : 1u;
    for (size_t i = 0; i < givenLength; i++) diff |= (unsigned)(byte)given[i] ^ (unsigned)(byte)stored[i % storedLength];
    return diff ? qfalse : qtrue;
}

// The command after "rcon", its blanks, the password and the blanks after it.
static const char *SV_RemoteCommandText(const char *line) {
    const char *p = line;
    while (*p == ' ') p++;
    p += 4;  // "rcon"
    while (*p == ' ') p++;
    while (*p && *p != ' ') p++;
    while (*p == ' ') p++;
    return p;
}

static void SVC_RemoteCommand(netadr_t from, const char *line) {
    if (SVC_RateLimitAddress(from, 10, 1000)) {
        Com_DPrintf("SVC_RemoteCommand: rate limit from %s exceeded, dropping request\n", NET_AdrToString(from));
        return;
    }

    qboolean valid = sv_rconPassword->string[0] && SV_PasswordMatches(Cmd_Argv(1), sv_rconPassword->string) ? qtrue : qfalse;
    if (valid) {
        Com_Printf("Rcon from %s: %s\n", NET_AdrToString(from), Cmd_ArgsFrom(2));
    } else {
        if (SVC_RateLimit(&rconFailureBucket, 10, 1000)) {
            Com_DPrintf("SVC_RemoteCommand: rate limit exceeded, dropping request\n");
            return;
        }
        Com_Printf("Bad rcon from %s: %s\n", NET_AdrToString(from), Cmd_ArgsFrom(2));
    }

    static char outputbuf[1024 - 16];
    svs.rconReplyAddress = from;
    Com_BeginRedirect(outputbuf, (int)sizeof(outputbuf), SV_FlushRedirect);

    if (!sv_rconPassword->string[0]) {
        Com_Printf("No rconpassword set on the server.\n");
    } else if (!valid) {
        Com_Printf("Bad rconpassword.\n");
    } else {
        char remaining[1024];
        Y_strncpyz(remaining, SV_RemoteCommandText(line), sizeof(remaining));
        Cmd_ExecuteString(remaining);
    }

    Com_EndRedirect();
}

// Resolves one master address of a family; prints what became of it.
static void SV_ResolveMaster(const char *name, netadr_t *adr, netadrType_t family, const char *familyName) {
    Com_Printf("Resolving %s (%s)\n", name, familyName);
    int res = NET_StringToAdr(name, adr, family);
    if (res == 2) adr->port = BigShort(27953);  // a name without a port
    if (res)
        Com_Printf("%s resolved to %s\n", name, NET_AdrToStringwPort(*adr));
    else
        Com_Printf("%s has no %s address.\n", name, familyName);
    if (!res) adr->type = NETADR_BAD;
}

void SV_MasterHeartbeat(const char *message) {
    int netenabled = Cvar_VariableIntegerValue("net_enabled");
    // only a public dedicated server announces itself
    if (!com_dedicated || com_dedicated->integer != 2 || !(netenabled & (NETENABLE_IPV4 | NETENABLE_IPV6))) return;
    if (svs.time < svs.heartbeatDue) return;

    qboolean baseGame = !Y_stricmp(Cvar_VariableString("com_gamename"), "Vantorra") ? qtrue : qfalse;
    svs.heartbeatDue = svs.time + 300000;

    for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
        if (!sv_master[i] || !sv_master[i]->string[0]) continue;
        netadr_t *adr = masterAddresses[i];

        if (sv_master[i]->modified || svs.time > svs.masterResolveDue[i]) {
            sv_master[i]->modified = qfalse;
            svs.masterResolveDue[i] = svs.time + 86400000;
            if (netenabled & NETENABLE_IPV4) SV_ResolveMaster(sv_master[i]->string, &adr[0], NETADR_IP, "IPv4");
            if (netenabled & NETENABLE_IPV6) SV_ResolveMaster(sv_master[i]->string, &adr[1], NETADR_IP6, "IPv6");
        }
        if (adr[0].type == NETADR_BAD && adr[1].type == NETADR_BAD) continue;

        Com_Printf("Sending heartbeat to %s\n", sv_master[i]->string);
        for (int j = 0; j < 2; j++) {
            if (adr[j].type == NETADR_BAD) continue;
            if (baseGame) {
                int port = Cvar_VariableIntegerValue(j == 0 ? "net_port" : "net_port6");
                NET_OutOfBandPrint(NETSRC_SERVER, adr[j], "\\heartbeat\\%d\\gamename\\%s\\", port, "KORM1");
            } else {
                NET_OutOfBandPrint(NETSRC_SERVER, adr[j], "heartbeat %s\n", message);
            }
        }
    }
}

void SV_MasterShutdown(void) {
    // two heartbeats make the masters ask again at once
    svs.heartbeatDue = -9999;
    SV_MasterHeartbeat("DarkPlaces");
    svs.heartbeatDue = -9999;
    SV_MasterHeartbeat("DarkPlaces");
}

// ===========================================================================
// packets
// ===========================================================================

// A text line after the four 0xFF bytes, answered by its first word.
static void SV_ConnectionlessPacket(netadr_t from, msg_t *msg) {
    MSG_BeginReadingOOB(msg);
    MSG_ReadLong(msg);  // the -1 marker

    char line[MAX_STRING_CHARS];
    Y_strncpyz(line, MSG_ReadStringLine(msg), sizeof(line));
    Cmd_TokenizeString(line);
    const char *c = Cmd_Argv(0);
    Com_DPrintf("SV packet %s : %s\n", NET_AdrToString(from), c);

    if (!Y_stricmp(c, "getstatus")) {
        SVC_Status(from);
    } else if (!Y_stricmp(c, "getinfo")) {
        SVC_Info(from);
    } else if (!Y_stricmp(c, "getchallenge")) {
        SV_GetChallenge(from);
    } else if (!Y_stricmp(c, "connect")) {
        SV_DirectConnect(from);
    } else if (!Y_stricmp(c, "rcon")) {
        SVC_RemoteCommand(from, line);
    } else if (!Y_stricmp(c, "disconnect")) {
        // a client that was never connected: nothing to do
    } else {
        Com_DPrintf("bad connectionless packet from %s:\n%s\n", NET_AdrToString(from), line);
    }
}

void SV_PacketEvent(const netadr_t *fromPtr, msg_t *msg) {
    netadr_t from = *fromPtr;
    if (msg->curSize >= 4 && msg->data[0] == 0xFF && msg->data[1] == 0xFF && msg->data[2] == 0xFF && msg->data[3] == 0xFF) {
        SV_ConnectionlessPacket(from, msg);
        return;
    }
    if (!svs.clients) return;

    MSG_BeginReadingOOB(msg);
    MSG_ReadLong(msg);  // the sequence, read again by the channel
    int yport = MSG_ReadShort(msg) & 0xFFFF;

    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        if (!NET_CompareBaseAdr(from, cl->netchan.remoteAddress)) continue;
        if (cl->netchan.yport != yport) continue;

        msg->raw = cl->legacy;
        // the port id is no proof of the sender: only a packet the channel
        // accepted (check value, sequence) may move the client to a new port
        if (!SV_Netchan_Process(cl, msg)) return;
        if (cl->netchan.remoteAddress.port != from.port) {
            Com_Printf("SV_PacketEvent: fixing up a translated port\n");
            cl->netchan.remoteAddress.port = from.port;
        }
        if (cl->state == CS_ZOMBIE) return;
        cl->lastPacketTime = svs.time;
        SV_ExecuteClientMessage(cl, msg);
        return;
    }
}

// ===========================================================================
// the frame
// ===========================================================================

int SV_FrameMsec(void) {
    if (!sv_fps) return 1;
    int frameMsec = (int)(1000.0f / sv_fps->value);
    return sv.pendingTime > frameMsec ? 0 : frameMsec - sv.pendingTime;
}

// Milliseconds of one game frame, repairing "sv_fps" and "timescale".
static int SV_FrameLength(void) {
    if (sv_fps->integer < 1) Cvar_Set("sv_fps", "10");
    int frameMsec = Y_FloatToInt((1000 / sv_fps->integer) * com_timescale->value);
    if (frameMsec < 1) {
        Cvar_Set("timescale", va("%f", sv_fps->integer * 0.001f));
        frameMsec = 1;
    }
    return frameMsec;
}

// With the local client paused and at most one human playing, no time
// passes for the game.
static qboolean SV_CheckPaused(void) {
    if (!Cvar_VariableIntegerValue("cl_paused")) return qfalse;
    int count = 0;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state >= CS_CONNECTED && cl->netchan.remoteAddress.type != NETADR_BOT) count++;
    }
    if (count > 1) {
        if (Cvar_VariableIntegerValue("sv_paused")) Cvar_Set("sv_paused", "0");
        return qfalse;
    }
    if (!Cvar_VariableIntegerValue("sv_paused")) Cvar_Set("sv_paused", "1");
    return qtrue;
}

static void SV_CalcPings(void) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state != CS_ACTIVE || !cl->gentity) {
            cl->ping = 999;
            continue;
        }
        if (cl->gentity->r.svFlags & SVF_BOTCLIENT) {
            cl->ping = 0;
            continue;
        }
        int total = 0, count = 0;
        for (int j = 0; j < PACKET_BACKUP; j++) {
            if (cl->frames[j].ackTime <= 0) continue;
            total += cl->frames[j].ackTime - cl->frames[j].sentTime;
            count++;
        }
        cl->ping = count ? total / count : 999;
        if (cl->ping > 999) cl->ping = 999;
        SV_GameClientNum(i)->ps.ping = cl->ping;
    }
}

static void SV_CheckTimeouts(void) {
    int droppoint = svs.time - 1000 * sv_timeout->integer;
    int zombiepoint = svs.time - 1000 * sv_zombietime->integer;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        // packet times are from before a map restart
        if (cl->lastPacketTime > svs.time) cl->lastPacketTime = svs.time;
        // bots send no packets: they are never silent
        if (cl->state >= CS_CONNECTED && cl->netchan.remoteAddress.type == NETADR_BOT) cl->lastPacketTime = svs.time;

        if (cl->state == CS_ZOMBIE && cl->lastPacketTime < zombiepoint) {
            Com_DPrintf("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
            cl->state = CS_FREE;
            continue;
        }
        if (cl->state >= CS_CONNECTED && cl->lastPacketTime < droppoint) {
            // several frames in a row, so that one long stall drops nobody
            if (++cl->timeoutCount > 5) {
                SV_DropClient(cl, "timed out");
                cl->state = CS_FREE;  // no zombie: nothing more will come
            }
        } else {
            cl->timeoutCount = 0;
        }
    }
}

void SV_Frame(int msec) {
    if (sv_killserver->integer) {
        SV_Shutdown("Server was killed");
        Cvar_Set("sv_killserver", "0");
        return;
    }
    // an idle server waits in the frame's network wait, which signals and
    // console input end, rather than in an endless platform sleep
    if (!com_sv_running->integer) return;
    if (SV_CheckPaused()) return;

    int frameMsec = SV_FrameLength();
    sv.pendingTime += msec;

    if (!com_dedicated->integer) SV_BotFrame(sv.time + sv.pendingTime);

    // restart the map before the clocks wrap
    if (svs.time > 0x70000000 || svs.nextSnapshotEntities >= 0x7FFFFFFE - svs.numSnapshotEntities) {
        char mapname[MAX_QPATH];
        Y_strncpyz(mapname, sv_mapname->string, sizeof(mapname));
        SV_Shutdown(svs.time > 0x70000000 ? "Restarting server due to time wrapping"
                                          : "Restarting server due to numSnapshotEntities wrapping");
        Cbuf_AddText(va("map %s\n", mapname));
        return;
    }
    if (sv.restartTime && sv.time >= sv.restartTime) {
        sv.restartTime = 0;
        Cbuf_AddText("map_restart 0\n");
        return;
    }

    if (cvar_modifiedFlags & CVAR_SERVERINFO) {
        SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));
        cvar_modifiedFlags &= ~CVAR_SERVERINFO;
    }
    if (cvar_modifiedFlags & CVAR_SYSTEMINFO) {
        SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString_Big(CVAR_SYSTEMINFO));
        cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
    }

    int startTime = com_speeds->integer ? Sys_Milliseconds() : 0;

    SV_CalcPings();

    if (com_dedicated->integer) SV_BotFrame(sv.time);

    while (sv.pendingTime >= frameMsec) {
        sv.pendingTime -= frameMsec;
        svs.time += frameMsec;
        sv.time += frameMsec;
        VM_Call(gvm, GAMECMD_RUN_FRAME, sv.time);
    }

    if (com_speeds->integer) time_game = Sys_Milliseconds() - startTime;

    SV_CheckTimeouts();
    SV_SendClientMessages();
    SV_MasterHeartbeat("DarkPlaces");
}
