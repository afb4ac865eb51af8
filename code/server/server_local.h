// server_local.h -- the game server's records and the functions its files
// share: the persistent record `svs` (first map start to shut-down), the
// per-map record `sv`, client slots, entity companions, world sectors, and
// per source file the functions the other server files call.
#pragma once

#include "bots/botlib.h"
#include "collision/collision_public.h"
#include "network/network_public.h"
#include "server/game_interface.h"
#include "server/server_public.h"
#include "vm/vm_public.h"

// ===========================================================================
// limits
// ===========================================================================

#define MAX_CLIENTS 64
#define MAX_CONFIGSTRINGS 1024  // on the wire
#define CS_SERVERINFO 0
#define CS_SYSTEMINFO 1
#define MAX_CHALLENGES 2048
#define PACKET_BACKUP 32  // snapshot frames kept per client
#define PACKET_MASK (PACKET_BACKUP - 1)
#define MAX_RELIABLE_COMMANDS 64
#define MAX_SNAPSHOT_ENTITIES 256
#define MAX_DOWNLOAD_WINDOW 48
#define MAX_DOWNLOAD_BLKSIZE 1024
#define MAX_MASTER_SERVERS 5
#define MAX_NAME_LENGTH 32
#define MAX_VOIP_QUEUE 64
#define MAX_ENT_CLUSTERS 16
#define AREA_DEPTH 4
#define AREA_NODES 64

// ===========================================================================
// records
// ===========================================================================

typedef enum { SERVER_IDLE = 0, SERVER_LOADING = 1, SERVER_RUNNING = 2 } serverState_t;

typedef enum { CS_FREE = 0, CS_ZOMBIE = 1, CS_CONNECTED = 2, CS_PRIMED = 3, CS_ACTIVE = 4 } clientState_t;

struct worldSector_t;

// The server's companion of one game entity.
struct svEntity_t {
    worldSector_t *worldSector;  // sector holding it, null when unlinked
    svEntity_t *nextInSector;    // next companion in that sector's list
    entityState_t baseline;      // state after the settling frames
    int clusterCount;            // 0..MAX_ENT_CLUSTERS
    int clusters[MAX_ENT_CLUSTERS];
    int lastCluster;             // when the list filled up: the last leaf's cluster
    int area, area2;             // areas touched, -1 none
    int snapshotCount;           // sv.snapshotCount when last put in a snapshot
    int sharedGeneration;        // snapshot generation when sharedState was copied
    int sharedState;             // its slot in svs.snapshotStates for that generation
};

// One node of the world sector tree.
struct worldSector_t {
    int axis;  // 0 x, 1 y, -1 leaf
    float dist;
    worldSector_t *children[2];  // [0] at or above dist, [1] below
    svEntity_t *entities;        // head of the node's list
};

struct svChallenge_t {
    netadr_t address;
    int challenge;        // sent to the client
    int clientChallenge;  // the client sent
    int time;             // last request
    int pingTime;         // when the challenge was sent
    int firstTime;        // first request
    qboolean refused;     // a ping limit refused this address
    qboolean connected;   // a connect used it
};

struct svSnapshot_t {
    int areaBytes;
    byte areaBits[MAX_MAP_AREA_BYTES];
    playerState_t playerState;
    int entityCount;
    int firstEntity;  // running index into svs.snapshotEntities
    int firstSlot;    // firstEntity wrapped to the ring
    int sentTime;
    int ackTime;      // -1 until acknowledged
    int messageSize;
};

// A message waiting behind unsent fragments.
struct sendQueueEntry_t {
    msg_t msg;
    byte data[MAX_MSGLEN];
    sendQueueEntry_t *next;
};

// One voice packet queued for a recipient; zone memory.
#define MAX_VOIP_PACKET 4000
struct voipPacket_t {
    int generation;
    int sequence;
    int frames;
    int len;    // 0..MAX_VOIP_PACKET
    int sender;  // slot
    int flags;  // 1 positional, 2 direct
    byte data[MAX_VOIP_PACKET];
};

struct svClient_t {
    clientState_t state;
    char userinfo[MAX_INFO_STRING];

    char commandRing[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];  // slot = sequence % 64
    int commandSequence;      // newest queued command
    int commandAcknowledged;  // newest the client acknowledged
    int commandSent;          // newest written into a message

    int messageAcknowledged;  // newest server message the client reported
    int gamestateMessage;     // outgoing sequence of the gamestate; -1 after connect
    int challenge;

    usercmd_t lastUsercmd;          // last command handed to the game
    int clientCommandSequence;      // last executed client command
    char lastClientCommand[MAX_STRING_CHARS];
    gentity_t *gentity;             // the client's game entity, null for a free slot
    char name[MAX_NAME_LENGTH];     // the userinfo's "name"

    // downloads
    char downloadName[MAX_QPATH];  // empty when none
    fileHandle_t downloadFile;
    int downloadSize;
    int downloadRead;
    int downloadAckBlock;
    int downloadReadBlock;
    int downloadSendBlock;
    byte *downloadBlocks[MAX_DOWNLOAD_WINDOW];  // zone, allocated on first use
    int downloadBlockSizes[MAX_DOWNLOAD_WINDOW];
    qboolean downloadEndQueued;
    int downloadSendTime;

    int deltaFrame;        // acknowledged message for delta compression, -1 none
    int nextCommandTime;   // flood protection
    int lastPacketTime;    // svs.time of the last accepted packet
    int lastConnectTime;   // svs.time of the last accepted connect
    int lastSnapshotTime;  // svs.time of the last snapshot; 0 forces one
    qboolean rateDelayed;
    int timeoutCount;
    svSnapshot_t frames[PACKET_BACKUP];
    int ping;
    int rate;          // bytes per second
    int snapshotMsec;  // interval between snapshots
    qboolean pureVerified, pureReported;

    netchan_t netchan;
    sendQueueEntry_t *sendQueueHead, *sendQueueTail;

    // voice relay
    qboolean voipEnabled;
    qboolean voipMuteAll;
    qboolean voipIgnore[MAX_CLIENTS];
    voipPacket_t *voipQueue[MAX_VOIP_QUEUE];
    int voipQueueCount, voipQueueStart;

    int timeShift;  // previous map's time, until the new gamestate is acknowledged
    qboolean configstringDirty[MAX_CONFIGSTRINGS];
    qboolean legacy;  // protocol 24
};

// Lives from the first map start to SV_Shutdown, across map changes.
struct svPersistent_t {
    qboolean initialized;  // the client array exists
    int time;              // server time, grows across maps
    int spawnToggle;       // 0 or 4, flipped by every map start
    svClient_t *clients;   // sv_maxclients slots, zone
    // The frames' entity lists: ring entry i names the slot of snapshotStates
    // that holds the state. The clients' frames built from one game state
    // share one copy of each entity (a generation); the states ring holds a
    // generation's worth more than the lists, so a list entry still in the
    // ring always names its own state.
    int numSnapshotEntities;
    int nextSnapshotEntities;         // running index, never wrapped
    int nextSnapshotSlot;             // nextSnapshotEntities wrapped to the ring
    int *snapshotEntities;            // the lists' ring of state slots, hunk
    int numSnapshotStates;            // numSnapshotEntities + MAX_SNAPSHOT_ENTITIES per client
    int nextSnapshotState;            // next slot of snapshotStates to fill
    entityState_t *snapshotStates;    // the states' ring, hunk
    int heartbeatDue;
    svChallenge_t challenges[MAX_CHALLENGES];
    netadr_t rconReplyAddress;
    int masterResolveDue[MAX_MASTER_SERVERS];
};

// Cleared at every map start and at shut-down.
struct svMap_t {
    serverState_t state;
    qboolean restarting;  // map_restart: configstrings go out as if running
    int serverId;
    int previousServerId;
    int checksumFeed;
    int feedServerId;
    int snapshotCount;
    int pendingTime;  // real time not yet run as game frames
    char *configstrings[MAX_CONFIGSTRINGS];
    svEntity_t svEntities[MAX_GENTITIES];

    const char *entityParsePoint;  // next token of the map's entity text
    gentity_t *gentities;          // the module's entity array
    int gentitySize;
    int num_entities;              // entities in use
    gclient_t *gameClients;        // the module's client array
    int gameClientSize;

    int restartTime;  // map time of a delayed map_restart, 0 none
    int time;         // map time
};

extern svPersistent_t svs;
extern svMap_t sv;
extern vm_t *gvm;

// ===========================================================================
// cvars
// ===========================================================================

extern cvarRecord_t *sv_fps, *sv_timeout, *sv_zombietime, *sv_rconPassword, *sv_privatePassword, *sv_allowDownload,
    *sv_maxclients, *sv_privateClients, *sv_hostname, *sv_master[MAX_MASTER_SERVERS], *sv_reconnectlimit, *sv_showloss,
    *sv_padPackets, *sv_killserver, *sv_mapname, *sv_mapChecksum, *sv_serverid, *sv_minRate, *sv_maxRate, *sv_dlRate,
    *sv_minPing, *sv_maxPing, *sv_gametype, *sv_pure, *sv_floodProtect, *sv_lanForceRate, *sv_banFile, *sv_voip,
    *sv_voipProtocol, *sv_dlURL;

// ===========================================================================
// sv_init.cpp -- start-up, map start, shut-down, configstrings, userinfo
// ===========================================================================

void SV_SpawnServer(const char *mapname, qboolean killBots);
void SV_ChangeMaxClients(void);
void SV_SetConfigstring(int index, const char *val);
void SV_GetConfigstring(int index, char *buffer, int bufferSize);
void SV_SendConfigstring(svClient_t *client, int index);
void SV_UpdateConfigstrings(svClient_t *client);
void SV_SetUserinfo(int index, const char *val);
void SV_GetUserinfo(int index, char *buffer, int bufferSize);

// ===========================================================================
// sv_main.cpp -- frame, packet dispatch, reliable server commands and the
// out-of-band services
// ===========================================================================

// One rate-limit bucket of a requesting address.
struct rateBucket_t {
    netadrType_t type;
    byte ip[16];     // 4 bytes for IPv4, 16 for IPv6
    int lastTime;    // Sys_Milliseconds
    signed char burst;
    int hash;
    rateBucket_t *prev, *next;                  // hash chain
    rateBucket_t *olderRequest, *newerRequest;  // all used buckets, by last request
};

extern rateBucket_t outboundLeakyBucket;  // shared by every status, info and challenge reply

void SV_AddServerCommand(svClient_t *client, const char *cmd);
void SV_SendServerCommand(svClient_t *cl, const char *fmt, ...) Y_PRINTF(2, 3);
// qtrue when the request must be dropped.
qboolean SVC_RateLimit(rateBucket_t *bucket, int burst, int period);
qboolean SVC_RateLimitAddress(netadr_t from, int burst, int period);
// The same at a given Sys_Milliseconds time.
qboolean SVC_RateLimitAt(rateBucket_t *bucket, int burst, int period, int now);
qboolean SVC_RateLimitAddressAt(netadr_t from, int burst, int period, int now);
// Forgets every address (tests).
void SVC_ClearRateLimits(void);
void SV_MasterHeartbeat(const char *message);
void SV_MasterShutdown(void);

// ===========================================================================
// sv_client.cpp -- handshake, client states, client messages, downloads
// ===========================================================================

void SV_GetChallenge(netadr_t from);
void SV_DirectConnect(netadr_t from);
void SV_SendClientGameState(svClient_t *client);
void SV_ClientEnterWorld(svClient_t *client, const usercmd_t *cmd);
void SV_UserinfoChanged(svClient_t *cl);
void SV_DropClient(svClient_t *drop, const char *reason);
void SV_FreeClient(svClient_t *client);
void SV_ExecuteClientMessage(svClient_t *cl, msg_t *msg);
void SV_ExecuteClientCommand(svClient_t *cl, const char *s, qboolean clientOK);
void SV_ClientThink(svClient_t *cl, const usercmd_t *cmd);
// Writes the voice queued for the client into its snapshot message.
void SV_WriteVoipToClient(svClient_t *cl, msg_t *msg);
// The download part of one message; 1 when something was written.
int SV_WriteDownloadToClient(svClient_t *cl, msg_t *msg);
// One download message to each downloading client; how many were sent.
int SV_SendDownloadMessages(void);

// ===========================================================================
// sv_snapshot.cpp -- messages to clients
// ===========================================================================

void SV_SendClientMessages(void);
void SV_SendClientSnapshot(svClient_t *client);
// The i'th entity of a snapshot frame (0 <= i < entityCount).
const entityState_t *SV_SnapshotEntity(const svSnapshot_t *frame, int i);
// Allocates the snapshot rings on the hunk for a map (svs.numSnapshotEntities set).
void SV_AllocSnapshotRings(void);
// Tests: 0 makes every snapshot test its entities and write its entity
// deltas itself, as the shared lists and encodings must reproduce them.
extern qboolean sv_shareSnapshots;
void SV_UpdateServerCommandsToClient(svClient_t *client, msg_t *msg);
// An empty snapshot: legacy clients expect one in every message.
void SV_WriteDummySnapshotToClient(svClient_t *client, msg_t *msg);
void SV_SendMessageToClient(msg_t *msg, svClient_t *client);
int SV_SendQueuedMessages(void);
int SV_RateMsec(svClient_t *client);
// The same at a given Sys_Milliseconds time.
int SV_RateMsecAt(svClient_t *client, int now);

// ===========================================================================
// sv_net_chan.cpp -- the server's side of the channel
// ===========================================================================

// A message buffer in the client's dialect: raw bits for protocol 24,
// Huffman-coded bits otherwise.
void SV_InitClientMessage(svClient_t *client, msg_t *msg, byte *data, int length);
void SV_Netchan_Transmit(svClient_t *client, msg_t *msg);
int SV_Netchan_TransmitNextFragment(svClient_t *client);
qboolean SV_Netchan_Process(svClient_t *client, msg_t *msg);
void SV_Netchan_FreeQueue(svClient_t *client);

// ===========================================================================
// sv_ccmds.cpp -- operator commands and address bans
// ===========================================================================

#define SERVER_MAXBANS 1024

// A banned or excepted address range; the port is ignored.
struct svBan_t {
    netadr_t ip;
    int subnet;       // leading bits that must match
    int isexception;  // 1 exception, 0 ban
};

extern svBan_t serverBans[SERVER_MAXBANS];  // contiguous, in insertion order
extern int serverBansCount;

void SV_AddOperatorCommands(void);
void SV_RemoveOperatorCommands(void);
void SV_SectorList_f(void);
// 0 removed; 1 when there is no such entry.
int SV_DelBanEntryFromList(int index);
// The connect check: an exception lets the address in, else a ban refuses it.
qboolean SV_IsBanned(netadr_t from);

// ===========================================================================
// sv_game.cpp -- game module host and entity access
// ===========================================================================

void SV_InitGameProgs(void);
void SV_RestartGameProgs(void);
intptr_t SV_GameSystemCalls(intptr_t *args);
gentity_t *SV_GentityNum(int num);
gclient_t *SV_GameClientNum(int num);
int SV_NumForGentity(gentity_t *ent);
svEntity_t *SV_SvEntityForGentity(gentity_t *gEnt);
gentity_t *SV_GEntityForSvEntity(svEntity_t *svEnt);
void SV_LocateGameData(gentity_t *gEnts, int numGEntities, int sizeofGEntity_t, gclient_t *clients, int sizeofGameClient);
void SV_SetBrushModel(gentity_t *ent, const char *name);
qboolean SV_inPVS(const vec3_t p1, const vec3_t p2);
qboolean SV_inPVSIgnorePortals(const vec3_t p1, const vec3_t p2);
void SV_AdjustAreaPortalState(gentity_t *ent, qboolean open);
qboolean SV_EntityContact(const vec3_t mins, const vec3_t maxs, const gentity_t *gEnt, int capsule);
void SV_GetServerinfo(char *buffer, int bufferSize);
void SV_GetUsercmd(int clientNum, usercmd_t *cmd);
void SV_GameSendServerCommand(int clientNum, const char *text);
void SV_GameDropClient(int clientNum, const char *reason);

// ===========================================================================
// sv_bot.cpp -- bot library binding
// ===========================================================================

#define MAX_DEBUGPOLYGON_POINTS 128  // points of one debug polygon record

typedef struct {
    int inuse;
    int color;
    int numPoints;
    vec3_t points[MAX_DEBUGPOLYGON_POINTS];
} bot_debugpoly_t;

extern botlibExport_t *botlib_export;  // null until bound
extern int bot_enable;
extern bot_debugpoly_t *debugpolygons;  // bot_maxdebugpolys records, zone
extern int bot_maxdebugpolys;

void SV_BotInitCvars(void);
void SV_BotInitBotLib(void);
// Frees the debug polygon records (server shutdown); the next create makes them again.
void SV_BotFreeDebugPolygons(void);
int SV_BotLibSetup(void);
int SV_BotLibShutdown(void);
void SV_BotFrame(int time);
int SV_BotAllocateClient(void);
void SV_BotFreeClient(int clientNum);
int SV_BotGetSnapshotEntity(int client, int ent);
int SV_BotGetConsoleMessage(int client, char *buf, int size);
int BotImport_DebugPolygonCreate(int color, int numPoints, vec3_t *points);
void BotImport_DebugPolygonDelete(int id);

// ===========================================================================
// sv_world.cpp -- world sectors, linking, clipping
// ===========================================================================

extern worldSector_t sv_worldSectors[AREA_NODES];
extern int sv_numworldSectors;

void SV_ClearWorld(void);
void SV_UnlinkEntity(gentity_t *ent);
void SV_LinkEntity(gentity_t *ent);
clipHandle_t SV_ClipHandleForEntity(const gentity_t *ent);
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount);
void SV_Trace(traceResult_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int passEntityNum,
              int contentmask, int capsule);
void SV_ClipToEntity(traceResult_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int entityNum,
                     int contentmask, int capsule);
int SV_PointContents(const vec3_t p, int passEntityNum);
