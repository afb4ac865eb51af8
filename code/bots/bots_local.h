// bots_local.h -- the bot library's internals: the prototypes of the export
// slots (derived from the one list in botlib.h), the library-wide globals,
// and the services every part of the library stands on.
#pragma once

#include <cstdlib>

#include "bots/botlib.h"

// Prototypes of every export slot's operation, from the one list.
#define BOTLIB_DECLARE(slot, ret, name, params, neutral) ret name params;
BOTLIB_EXPORTS(BOTLIB_DECLARE)
#undef BOTLIB_DECLARE

// The library's random draw: (rand() & 0x7fff) / 32767, from 0 to 1 inclusive.
inline float BotRandom(void) { return (float)(rand() & 0x7fff) / 32767.0f; }

// ===========================================================================
// bl_main.cpp -- entry, export table, top-level operations
// ===========================================================================

extern botlibImport_t botimport;  // the library's copy of the engine's table
extern int botDeveloper;          // "bot_developer" at setup: extra diagnostics
extern int botlibsetup;           // set and cleared with botlibglobals.setup

typedef struct {
    int setup;        // 1 after a successful setup
    int maxEntities;  // "maxentities" at setup
    int maxClients;   // "maxclients" at setup
    float time;       // library time, seconds (the log's time stamps)
} botlibGlobals_t;
extern botlibGlobals_t botlibglobals;

// 1 when set up; else "%s: bot library used before being setup" and 0.
int BotLibSetup(const char *caller);
// 1 for 0 <= num < maxEntities (maxClients); else a message naming the caller and 0.
int ValidEntityNumber(int num, const char *caller);
int ValidClientNumber(int num, const char *caller);
// "maxclients" as a client count: 0 .. BOTLIB_MAX_CLIENTS.
int BotLibMaxClients(void);
// "maxentities" as an entity count: 0 .. MAX_GENTITIES, the game's entities.
int BotLibMaxEntities(void);
// The library's millisecond clock; only differences are meaningful.
int Sys_MilliSeconds(void);

// Per-bot states (characters, chat, goal, move, weapon) take handles 1..64;
// index 0 of their tables stays empty.
#define BOTLIB_MAX_HANDLES 64
// The state behind a handle in its table of BOTLIB_MAX_HANDLES + 1 entries;
// null after "<kind> handle %d out of range" or "invalid <kind> %d" at the
// fatal level.
void *BotStateFromHandleTable(void *const *table, int handle, const char *kind);
template <class T>
inline T *BotStateFromHandle(T *const *table, int handle, const char *kind) {
    return (T *)BotStateFromHandleTable((void *const *)table, handle, kind);
}

// ===========================================================================
// bl_memory.cpp -- zone and hunk blocks behind a marker
// ===========================================================================

// Blocks are 16-aligned (they hold pointers and doubles) with a 4-byte marker
// just before the address handed out, telling zone blocks from hunk blocks.
#define BOTMEM_ZONE_ID 0x12345678u
#define BOTMEM_HUNK_ID 0x87654321u

void *GetMemory(uint32_t size);
void *GetClearedMemory(uint32_t size);
void *GetHunkMemory(uint32_t size);
void *GetClearedHunkMemory(uint32_t size);
void FreeMemory(void *ptr);  // zone blocks only; hunk blocks are left alone
int AvailableMemory(void);
void PrintUsedMemorySize(void);
void PrintMemoryLabels(void);

// ===========================================================================
// bl_libvar.cpp -- library variables
// ===========================================================================

typedef struct libVar_s {
    char *name;      // compared without regard to case
    char *string;    // value text, or null right after LibVarAlloc
    int modified;    // set on creation and every set
    float value;     // LibVarStringValue of string
    struct libVar_s *next;
} libVar_t;

libVar_t *LibVarAlloc(const char *name);
void LibVarDeAlloc(libVar_t *v);
void LibVarDeAllocAll(void);
libVar_t *LibVarGet(const char *name);
const char *LibVarGetString(const char *name);
float LibVarGetValue(const char *name);
libVar_t *LibVar(const char *name, const char *value);
const char *LibVarString(const char *name, const char *value);
float LibVarValue(const char *name, const char *value);
void LibVarSet(const char *name, const char *value);
int LibVarChanged(const char *name);
void LibVarSetNotModified(const char *name);
float LibVarStringValue(const char *string);

// ===========================================================================
// bl_log.cpp -- the optional library log ("botlib.log")
// ===========================================================================

void Log_Open(const char *filename);
void Log_Close(void);
void Log_Shutdown(void);
void Log_Write(const char *fmt, ...) Y_PRINTF(1, 2);
void Log_WriteTimeStamped(const char *fmt, ...) Y_PRINTF(1, 2);
FILE *Log_FilePointer(void);
void Log_Flush(void);

// ===========================================================================
// bl_crc.cpp -- CRC-16/CCITT (initial 0xFFFF, no reflection, no final xor)
// ===========================================================================

void CRC_Init(unsigned short *crcvalue);
void CRC_ProcessByte(unsigned short *crcvalue, byte data);
unsigned short CRC_Value(unsigned short crcvalue);
unsigned short CRC_ProcessString(const unsigned char *data, int length);
void CRC_ContinueProcessString(unsigned short *crc, const char *data, int length);

// ===========================================================================
// bl_actions.cpp -- elementary actions
// ===========================================================================

#define ACTION_ATTACK 0x0000001
#define ACTION_USE 0x0000002
#define ACTION_ALTATTACK 0x0000004
#define ACTION_JUMP 0x0000010
#define ACTION_MOVEUP 0x0000020
#define ACTION_CROUCH 0x0000080
#define ACTION_MOVEDOWN 0x0000100
#define ACTION_MOVEFORWARD 0x0000200
#define ACTION_MOVEBACK 0x0000800
#define ACTION_MOVELEFT 0x0001000
#define ACTION_MOVERIGHT 0x0002000
#define ACTION_DELAYEDJUMP 0x0008000
#define ACTION_TALK 0x0010000
#define ACTION_GESTURE 0x0020000
#define ACTION_WALK 0x0080000
#define ACTION_JUMPEDLASTFRAME 0x10000000

int EA_Setup(void);
void EA_Shutdown(void);
void EA_Tell(int client, int target, const char *text);
void EA_Walk(int client);
// Copies chat text for one client command: bytes below 32 and ';' are
// dropped, so the text can never end the command or start another one.
void EA_CleanChatText(const char *in, char *out, int outSize);

// ===========================================================================
// bl_genetic.cpp -- genetic selection
// ===========================================================================

int GeneticSelection(int numRanks, const float *ranks);

// ===========================================================================
// ai_weight.cpp -- fuzzy weights: nested switches over inventory entries
// ===========================================================================

#define MAX_WEIGHTS 128              // weights of one configuration
#define MAX_WEIGHT_FILES 128         // cached configurations
#define FUZZY_DEFAULT_VALUE 999999   // case value of a switch's default
#define MAX_FUZZY_SWITCH_DEPTH 32    // switches nested in one weight
#define FUZZY_PLAIN 0                // one number
#define FUZZY_BALANCE 1              // weight with a range, for undecided draws and evolution

typedef struct fuzzySeperator_s {
    int index;        // inventory entry the switch tests, 0..BOTLIB_INVENTORY_SIZE-1
    int value;        // case value; FUZZY_DEFAULT_VALUE for the default
    int type;         // FUZZY_PLAIN or FUZZY_BALANCE
    float weight;
    float minWeight;  // range of a balance; both equal weight for a plain number
    float maxWeight;
    struct fuzzySeperator_s *child;  // nested switch, or null: the case's weight counts
    struct fuzzySeperator_s *next;   // next case of the same switch, file order
} fuzzySeperator_t;

typedef struct {
    char *name;                        // without quotes
    fuzzySeperator_t *firstSeparator;  // never null in a loaded configuration
} fuzzyWeight_t;

typedef struct weightConfig_s {
    int numWeights;
    fuzzyWeight_t weights[MAX_WEIGHTS];
    char fileName[64];  // the name it was loaded by (the cache key)
} weightConfig_t;

weightConfig_t *ReadWeightConfig(const char *filename);
void FreeWeightConfig(weightConfig_t *config);  // only with bot_reloadcharacters set
void FreeWeightConfig2(weightConfig_t *config);  // always
int FindFuzzyWeight(weightConfig_t *wc, const char *name);
float FuzzyWeight(int *inventory, weightConfig_t *wc, int weightnum);
float FuzzyWeightUndecided(int *inventory, weightConfig_t *wc, int weightnum);
void EvolveWeightConfig(weightConfig_t *config);
void InterbreedWeightConfigs(weightConfig_t *config1, weightConfig_t *config2, weightConfig_t *configout);
void ScaleWeight(weightConfig_t *config, const char *name, float scale);
void ScaleFuzzyBalanceRange(weightConfig_t *config, float scale);

// ===========================================================================
// ai_weapon.cpp -- the weapon configuration and weapon states
// ===========================================================================

typedef struct {
    int numWeapons;                  // weapon slots: max_weaponinfo at load
    int numProjectiles;              // projectile records read
    projectileInfo_t *projectileInfo;  // max_projectileinfo records
    weaponInfo_t *weaponInfo;        // numWeapons records, by weapon number
} weaponConfig_t;

typedef struct {
    weightConfig_t *weightConfig;  // the bot's weapon weights, or null
    int *weaponWeightIndex;        // per weapon slot the weight index, -1 when none
    int numWeaponWeightIndexes;    // entries of weaponWeightIndex (the configuration's slots when built)
} botWeaponState_t;

extern weaponConfig_t *weaponconfig;
weaponConfig_t *LoadWeaponConfig(const char *filename);
int BotValidWeaponNumber(int weaponnum);

// ===========================================================================
// ai_character.cpp -- bot characters
// ===========================================================================

#define MAX_CHARACTERISTICS 80
#define DEFAULT_CHARACTER "bots/default_c.c"

#define CHARACTERISTIC_NONE 0
#define CHARACTERISTIC_INTEGER 1
#define CHARACTERISTIC_FLOAT 2
#define CHARACTERISTIC_STRING 3

typedef struct {
    uint8_t type;  // CHARACTERISTIC_
    union {
        int32_t integer;
        float _float;
        char *string;  // owned by the character
    } value;
} characteristic_t;

typedef struct {
    char fileName[64];
    float skill;  // the block read, or the interpolated skill
    characteristic_t c[MAX_CHARACTERISTICS];
} botCharacter_t;

botCharacter_t *BotCharacterFromHandle(int handle);
int BotFindCachedCharacter(const char *charfile, float skill);
int BotLoadCachedCharacter(const char *charfile, float skill, int reload);
int BotLoadCharacterSkill(const char *charfile, float skill);
int BotInterpolateCharacters(int handle1, int handle2, float desiredskill);
botCharacter_t *BotLoadCharacterFromFile(const char *charfile, int skill);
void BotDumpCharacter(botCharacter_t *ch);

// ===========================================================================
// Setups and shutdowns of the navigation and AI parts
// ===========================================================================

// aas_main.cpp
int AAS_Setup(void);
void AAS_Shutdown(void);
int AAS_LoadMap(const char *mapName);
int AAS_StartFrame(float time);
int AAS_UpdateEntity(int ent, botEntityUpdate_t *state);

// ===========================================================================
// aas_file.cpp -- the navigation file "maps/%s.aas": records, reader, writer
// ===========================================================================

// File layout: changing any of these breaks every stored navigation file.
#define AASID (('S' << 24) + ('A' << 16) + ('A' << 8) + 'E')  // "EAAS"
#define AASVERSION_OLD 4
#define AASVERSION 5
#define AAS_HEADER_SIZE 124
// Version 5 scrambles header bytes 8..123: byte i is XORed with (i * K) & 0xff.
#define AAS_SCRAMBLE_MULTIPLIER 119

enum {
    AASLUMP_BBOXES, AASLUMP_VERTEXES, AASLUMP_PLANES, AASLUMP_EDGES, AASLUMP_EDGEINDEX, AASLUMP_FACES, AASLUMP_FACEINDEX,
    AASLUMP_AREAS, AASLUMP_AREASETTINGS, AASLUMP_REACHABILITY, AASLUMP_NODES, AASLUMP_PORTALS, AASLUMP_PORTALINDEX,
    AASLUMP_CLUSTERS, AAS_LUMPS
};

// area contents bits
#define AREACONTENTS_WATER 0x1
#define AREACONTENTS_LAVA 0x2
#define AREACONTENTS_SLIME 0x4
#define AREACONTENTS_CLUSTERPORTAL 0x8
#define AREACONTENTS_ROUTEPORTAL 0x20
#define AREACONTENTS_TELEPORTER 0x40
#define AREACONTENTS_JUMPPAD 0x80
#define AREACONTENTS_DONOTENTER 0x100
#define AREACONTENTS_VIEWPORTAL 0x200
#define AREACONTENTS_NOTTEAM1 0x800
#define AREACONTENTS_NOTTEAM2 0x1000
// area flag bits
#define AREA_GROUNDED 0x1
#define AREA_LADDER 0x2
#define AREA_LIQUID 0x4
#define AREA_DISABLED 0x8
#define AREA_BRIDGE 0x10
#define AREA_WEAPONJUMP 0x2000
// face flag bits
#define FACE_SOLID 0x1
#define FACE_LADDER 0x2
#define FACE_GROUND 0x4

typedef struct { int fileofs, filelen; } aasLump_t;
typedef struct {
    int ident, version, bspchecksum;
    aasLump_t lumps[AAS_LUMPS];
} aasFileHeader_t;

typedef struct { int presencetype, flags; vec3_t mins, maxs; } aasBBox_t;
typedef vec3_t aasVertex_t;
typedef struct { vec3_t normal; float dist; int type; } aasPlane_t;
typedef struct { int v[2]; } aasEdge_t;
typedef int aasEdgeIndex_t;
typedef struct { int planenum, faceflags, numedges, firstedge, frontarea, backarea; } aasFace_t;
typedef int aasFaceIndex_t;
typedef struct { int areanum, numfaces, firstface; vec3_t mins, maxs, center; } aasArea_t;
typedef struct {
    int contents, areaflags, presencetype, cluster, clusterareanum, numreachableareas, firstreachablearea;
} aasAreaSettings_t;
typedef struct {
    int areanum, facenum, edgenum;
    vec3_t start, end;
    int traveltype;
    unsigned short traveltime;
} aasReachability_t;
typedef struct { int planenum, children[2]; } aasNode_t;
typedef struct { int areanum, frontcluster, backcluster, clusterareanum[2]; } aasPortal_t;
typedef int aasPortalIndex_t;
typedef struct { int numareas, numreachabilityareas, numportals, firstportal; } aasCluster_t;

static_assert(sizeof(aasFileHeader_t) == AAS_HEADER_SIZE && sizeof(aasBBox_t) == 32 && sizeof(aasVertex_t) == 12 &&
                  sizeof(aasPlane_t) == 20 && sizeof(aasEdge_t) == 8 && sizeof(aasFace_t) == 24 && sizeof(aasArea_t) == 48 &&
                  sizeof(aasAreaSettings_t) == 28 && sizeof(aasReachability_t) == 44 && sizeof(aasNode_t) == 12 &&
                  sizeof(aasPortal_t) == 20 && sizeof(aasCluster_t) == 16,
              "navigation file records are stored as they are in memory");

// The loaded navigation world (its lifecycle is aas_main.cpp's).
typedef struct {
    int loaded;       // navigation data present
    int initialized;  // ready for routing
    int saveFile;     // write the file back at the end of initialisation
    int bspChecksum;  // "sv_mapChecksum" at load
    float time;       // library time of the latest frame
    // lumps
    int numBBoxes;
    aasBBox_t *bboxes;
    int numVertexes;
    aasVertex_t *vertexes;
    int numPlanes;
    aasPlane_t *planes;
    int numEdges;
    aasEdge_t *edges;
    int edgeIndexSize;
    aasEdgeIndex_t *edgeIndex;
    int numFaces;
    aasFace_t *faces;
    int faceIndexSize;
    aasFaceIndex_t *faceIndex;
    int numAreas;
    aasArea_t *areas;
    int numAreaSettings;
    aasAreaSettings_t *areaSettings;
    int reachabilitySize;
    aasReachability_t *reachability;
    int numNodes;
    aasNode_t *nodes;
    int numPortals;
    aasPortal_t *portals;
    int portalIndexSize;
    aasPortalIndex_t *portalIndex;
    int numClusters;
    aasCluster_t *clusters;
    // travel flags (aas_travel.cpp)
    int travelFlagForType[32];     // by travel type number
    int *areaContentsTravelFlags;  // by area number
    // lifecycle (aas_main.cpp)
    int numFrames;                 // frames started since the navigation setup
    char fileName[MAX_QPATH];      // "maps/<name>.aas" of the loaded file
    char mapName[MAX_QPATH];       // the name the map load was given
    int numReachabilityAreas;      // areas the reachability computation has done
    int frameRoutingUpdates;       // routing updates this frame, reset at frame start
    // entity links (aas_sample.cpp)
    struct aasLink_s *linkHeap;    // zone block of "max_aaslinks" links, kept across maps
    int linkHeapSize;              // its records
    struct aasLink_s *freeLinks;   // the free list, chained through nextInArea
    int numaaslinks;               // free links
    int numClientBBoxTraces;       // client-box traces made (read by benchmarks)
    struct aasLink_s **areaLinkedEntities;  // per area: the head of its links (hunk, each map load)
    // entities (aas_entity.cpp)
    int maxEntities;               // "maxentities" at setup
    int maxClients;                // "maxclients" at setup
    struct aasEntity_s *entities;  // maxEntities records (zone, from setup to shutdown)
    // routing (aas_route.cpp; zone blocks from routing set-up to the next map load)
    struct aasReversedReachability_s *reversedReachability;  // per area: its incoming links
    int maxAreaLinks;                        // the most incoming links of one area
    unsigned short ***areaTravelTimes;       // [area][its reachability][incoming link]
    unsigned short *zeroTravelTimes;         // maxAreaLinks zeros: the row of a goal area
    int *portalMaxTravelTimes;               // per portal: the largest in-area time of its area
    struct aasReachabilityAreas_s *reachabilityAreas;  // per reachability: the areas its path passes
    int *reachabilityAreaIndex;              // those areas, 32 places per reachability
    struct aasRoutingUpdate_s *areaUpdate;   // work records of area cache searches
    int numAreaUpdates;                      // of them: the largest cluster's reachability areas
    struct aasRoutingUpdate_s *portalUpdate; // numPortals + 1 work records of portal cache searches
    struct aasRoutingCache_s ***clusterAreaCache;  // [cluster][cluster area]: area caches of that goal
    struct aasRoutingCache_s **portalCache;  // per goal area: its portal caches
    struct aasRoutingCache_s *oldestCache;   // the age list, oldest end
    struct aasRoutingCache_s *newestCache;   // and newest end
} aasWorld_t;
extern aasWorld_t aasworld;

// The i-th face of an area and the k-th edge of a face: the index lists keep
// the side in their sign.
inline aasFace_t *AAS_AreaFace(const aasArea_t *area, int i) { return &aasworld.faces[abs(aasworld.faceIndex[area->firstface + i])]; }
inline aasEdge_t *AAS_FaceEdge(const aasFace_t *face, int k) { return &aasworld.edges[abs(aasworld.edgeIndex[face->firstedge + k])]; }

void AAS_Error(const char *fmt, ...) Y_PRINTF(1, 2);
int AAS_LoadAASFile(const char *filename);
int AAS_WriteAASFile(const char *filename);
void AAS_DumpAASData(void);
void AAS_ForgetAASData(void);  // drops the lumps without reading them (after a hunk release)
void AAS_DData(unsigned char *data, int size);
void AAS_SwapAASData(void);

// ===========================================================================
// aas_main.cpp -- the navigation world's lifecycle
// ===========================================================================

extern libVar_t *saveroutingcache;  // "saveroutingcache", read by every frame start

int AAS_Loaded(void);
// The integer part of a count variable (0 for negative values), cut to what an int holds.
int AAS_CountVariable(const char *name, const char *value);
void AAS_SetInitialized(void);
void AAS_ContinueInit(float time);
int AAS_LoadFiles(const char *mapName);
// 1 when "maps/<name>.<ext>" of a three-letter extension is a whole game path inside "maps".
int AAS_SafeMapName(const char *name);
void AAS_ProjectPointOntoVector(vec3_t point, vec3_t vStart, vec3_t vEnd, vec3_t vProj);

// ===========================================================================
// aas_sample.cpp -- area sampling, client-box traces and entity links
// ===========================================================================

// presenceType_t: the client boxes an area admits.
#define PRESENCE_NONE 1
#define PRESENCE_NORMAL 2
#define PRESENCE_CROUCH 4

#define AAS_TRACE_STACK 127  // entries of the trace and link walks

typedef struct aasLink_s {
    int entityNum;  // -1 for the temporary links of box queries
    int areaNum;
    struct aasLink_s *nextInArea, *prevInArea;      // all links of one area
    struct aasLink_s *nextOfEntity, *prevOfEntity;  // all links of one entity
} aasLink_t;

int AAS_PointPresenceType(vec3_t point);
int AAS_AreaPresenceType(int areanum);
int AAS_AreaCluster(int areanum);
aasPlane_t *AAS_PlaneFromNum(int planenum);
void AAS_FacePlane(int facenum, vec3_t normal, float *dist);
aasTrace_t AAS_TraceClientBBox(vec3_t start, vec3_t end, int presencetype, int passent);
int AAS_AreaEntityCollision(int areanum, vec3_t start, vec3_t end, int presencetype, int passent, aasTrace_t *trace);
int AAS_InsideFace(aasFace_t *face, vec3_t pnormal, vec3_t point, float epsilon);
int AAS_PointInsideFace(int facenum, vec3_t point, float epsilon);
aasFace_t *AAS_AreaGroundFace(int areanum, vec3_t point);
aasFace_t *AAS_TraceEndFace(aasTrace_t *trace);
int AAS_BoxOnPlaneSide2(vec3_t absmins, vec3_t absmaxs, aasPlane_t *p);
float AAS_BoxOriginDistanceFromPlane(vec3_t normal, vec3_t mins, vec3_t maxs, int side);
void AAS_InitAASLinkHeap(void);
void AAS_FreeAASLinkHeap(void);
aasLink_t *AAS_AllocAASLink(void);
void AAS_DeAllocAASLink(aasLink_t *link);
void AAS_InitAASLinkedEntities(void);
void AAS_FreeAASLinkedEntities(void);
aasLink_t *AAS_AASLinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum);
aasLink_t *AAS_LinkEntityClientBBox(vec3_t absmins, vec3_t absmaxs, int entnum, int presencetype);
void AAS_UnlinkFromAreas(aasLink_t *areas);

// ===========================================================================
// aas_entity.cpp -- the library's record of every game entity
// ===========================================================================

#define ENTITYTYPE_MOVER 5
#define SOLID_BBOX 2  // a box the game gives
#define SOLID_BSP 3   // an inline model

typedef struct aasEntity_s {
    aasEntityInfo_t info;  // what the game reported, as slot 0 copies it
    aasLink_t *areaLinks;  // links into the areas the box touches, or null
    void *leafLinks;       // links into map leaves: the world bridge keeps none
} aasEntity_t;

typedef struct {
    vec3_t origin, angles;
    vec3_t absMins, absMaxs;  // origin + the box
    int solid;
    int modelNum;  // modelIndex - 1
} entityBspData_t;

void AAS_EntityOrigin(int entnum, vec3_t origin);
int AAS_EntityModelindex(int entnum);
int AAS_EntityType(int entnum);
int AAS_EntityModelNum(int entnum);
void AAS_EntitySize(int entnum, vec3_t mins, vec3_t maxs);
void AAS_EntityBSPData(int entnum, entityBspData_t *entdata);
int AAS_OriginOfMoverWithModelNum(int modelnum, vec3_t origin);
int AAS_NearestEntity(vec3_t origin, int modelindex);
int AAS_BestReachableEntityArea(int entnum);
int AAS_NextEntity(int entnum);
void AAS_ResetEntityLinks(void);
void AAS_InvalidateEntities(void);
void AAS_UnlinkInvalidEntities(void);

// ===========================================================================
// Navigation services later steps fill: reachabilities, clusters, routing,
// movement settings (each in the file that builds it)
// ===========================================================================

// aas_move.cpp -- movement settings and client movement prediction

// stop events of a prediction (bit sets)
#define SE_HITGROUND 0x1
#define SE_LEAVEGROUND 0x2
#define SE_ENTERWATER 0x4
#define SE_ENTERSLIME 0x8
#define SE_ENTERLAVA 0x10
#define SE_HITGROUNDDAMAGE 0x20
#define SE_GAP 0x40
#define SE_TOUCHJUMPPAD 0x80
#define SE_TOUCHTELEPORTER 0x100
#define SE_ENTERAREA 0x200
#define SE_HITGROUNDAREA 0x400
#define SE_HITBOUNDINGBOX 0x800
#define SE_TOUCHCLUSTERPORTAL 0x1000

// Read at every map load, each from the library variable of its name.
typedef struct {
    vec3_t phys_gravitydirection;  // always (0, 0, -1)
    float phys_friction, phys_stopspeed, phys_gravity, phys_waterfriction, phys_watergravity;
    float phys_maxvelocity, phys_maxwalkvelocity, phys_maxcrouchvelocity, phys_maxswimvelocity;
    float phys_walkaccelerate, phys_airaccelerate, phys_swimaccelerate;
    float phys_maxstep, phys_maxsteepness, phys_maxwaterjump, phys_maxbarrier, phys_jumpvel;
    float phys_falldelta5, phys_falldelta10;
    // travel-time scores, hundredths of a second
    float rs_waterjump, rs_teleport, rs_barrierjump, rs_startcrouch, rs_startgrapple, rs_startwalkoffledge, rs_startjump;
    float rs_rocketjump, rs_bfgjump, rs_jumppad, rs_aircontrolledjumppad, rs_funcbob, rs_startelevator;
    float rs_falldamage5, rs_falldamage10, rs_maxfallheight, rs_maxjumpfallheight;
} aasSettings_t;
extern aasSettings_t aassettings;

void AAS_InitSettings(void);
int AAS_ClientMovementPrediction(aasClientMove_t *move, int entnum, vec3_t origin, int presencetype, int onground, vec3_t velocity,
                                 vec3_t cmdmove, int cmdframes, int maxframes, float frametime, int stopevent, int stopareanum,
                                 vec3_t mins, vec3_t maxs, int visualize);
int AAS_ClientMovementHitBBox(aasClientMove_t *move, int entnum, vec3_t origin, int presencetype, int onground, vec3_t velocity,
                              vec3_t cmdmove, int cmdframes, int maxframes, float frametime, vec3_t mins, vec3_t maxs, int visualize);
void AAS_JumpReachRunStart(aasReachability_t *reach, vec3_t runstart);
// A debugging aid: the jump a client would make from origin in dir, drawn.
void AAS_TestMovementPrediction(int entnum, vec3_t origin, vec3_t dir);
int AAS_HorizontalVelocityForJump(float zvel, vec3_t start, vec3_t end, float *velocity);
float AAS_WeaponJumpZVelocity(vec3_t origin, float radiusdamage);
float AAS_RocketJumpZVelocity(vec3_t origin);
float AAS_BFGJumpZVelocity(vec3_t origin);
int AAS_OnGround(vec3_t origin, int presencetype, int passent);
int AAS_AgainstLadder(vec3_t origin);
int AAS_DropToFloor(vec3_t origin, vec3_t mins, vec3_t maxs);
void AAS_SetMovedir(vec3_t angles, vec3_t movedir);
void AAS_Accelerate(vec3_t velocity, float frametime, vec3_t wishdir, float wishspeed, float accel);
void AAS_ApplyFriction(vec3_t vel, float friction, float stopspeed, float frametime);
int AAS_ClipToBBox(aasTrace_t *trace, vec3_t start, vec3_t end, int presencetype, vec3_t mins, vec3_t maxs);
// aas_reach.cpp -- the reachability store, area predicates and travel limits

#define AAS_MAX_REACHABILITYSIZE 65536  // links of one map's computation

// One reachability while it is computed: the stored record's fields, then
// the link of its source area's list.
typedef struct aasReachLink_s {
    int areaNum;   // the area reached
    int faceNum;   // face crossed, or the generator's own value
    int edgeNum;   // edge crossed, or the generator's own value
    vec3_t start;  // where the travel begins
    vec3_t end;    // where it ends
    int travelType;
    unsigned short travelTime;  // hundredths of a second
    struct aasReachLink_s *next;
} aasReachLink_t;

extern aasReachLink_t *reachabilityheap;
extern aasReachLink_t *nextreachability;
extern int numlreachabilities;
extern aasReachLink_t **areareachability;
extern int calcgrapplereach;

void AAS_SetupReachabilityHeap(void);
void AAS_ShutDownReachabilityHeap(void);
aasReachLink_t *AAS_AllocReachability(void);
void AAS_FreeReachability(aasReachLink_t *lreach);
int AAS_ReachabilityExists(int area1num, int area2num);
int AAS_AreaCrouch(int areanum);
int AAS_AreaSwim(int areanum);
int AAS_AreaLiquid(int areanum);
int AAS_AreaGrounded(int areanum);
int AAS_AreaLadder(int areanum);
int AAS_AreaLava(int areanum);
int AAS_AreaSlime(int areanum);
int AAS_AreaClusterPortal(int areanum);
int AAS_AreaTeleporter(int areanum);
int AAS_AreaJumpPad(int areanum);
int AAS_AreaDoNotEnter(int areanum);
// The first and second vertex of a signed edge reference.
void AAS_EdgeVertexes(int edgeref, const float **first, const float **second);
float AAS_FaceArea(aasFace_t *face);
float AAS_AreaVolume(int areanum);
void AAS_FaceCenter(int facenum, vec3_t center);
float AAS_AreaGroundFaceArea(int areanum);
// The small vector helpers of the generators, inline: the pair loops call
// them millions of times.
inline float VectorDistance(const vec3_t v1, const vec3_t v2) {
    vec3_t dir;
    VectorSubtract(v2, v1, dir);
    return VectorLength(dir);
}
// v lies within the sphere whose diameter is v1-v2.
inline int VectorBetweenVectors(const vec3_t v, const vec3_t v1, const vec3_t v2) {
    vec3_t dir1, dir2;
    VectorSubtract(v, v1, dir1);
    VectorSubtract(v, v2, dir2);
    return DotProduct(dir1, dir2) <= 0;
}
inline void VectorMiddle(const vec3_t v1, const vec3_t v2, vec3_t middle) {
    VectorAdd(v1, v2, middle);
    VectorScale(middle, 0.5f, middle);
}
int AAS_FallDamageDistance(void);
float AAS_FallDelta(float distance);
float AAS_MaxJumpHeight(float zvel);
float AAS_MaxJumpDistance(float zvel);
int AAS_BarrierJumpTravelTime(void);
int AAS_TravelFlagsForTeam(int ent);
int AAS_NearbySolidOrGap(vec3_t start, vec3_t end);
int AAS_BestReachableLinkArea(aasLink_t *areas);
int AAS_BestReachableArea(vec3_t origin, vec3_t mins, vec3_t maxs, vec3_t goalorigin);
int AAS_GetJumpPadInfo(int ent, vec3_t areastart, vec3_t absmins, vec3_t absmaxs, vec3_t velocity);
// The areas a trigger_push's bounds touch when one is a jump-pad area (the
// caller unlinks them); else a message and null.
aasLink_t *AAS_LinkJumpPadAreas(vec3_t absmins, vec3_t absmaxs);
int AAS_BestReachableFromJumpPadArea(vec3_t origin, vec3_t mins, vec3_t maxs);
// ground, step, ledge and swim reachabilities (from area1 to area2)
int AAS_Reachability_Swim(int area1num, int area2num);
int AAS_Reachability_EqualFloorHeight(int area1num, int area2num);
int AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(int area1num, int area2num);
void AAS_Reachability_WalkOffLedge(int areanum);
// shared by the generators
#define REACH_CONTENTS_LAVA 0x8  // point contents bits the generators test (the engine's)
#define REACH_CONTENTS_SLIME 0x10
#define REACH_CONTENTS_WATER 0x20
// The two areas' boxes lie within 10 units of each other on the axis.
int AAS_AreasNearOnAxis(const aasArea_t *a1, const aasArea_t *a2, int axis);
// Puts a new link at the head of area1's list; null when none is left.
aasReachLink_t *AAS_NewReachability(int area1num, int area2num, int facenum, int edgenum, const vec3_t start, const vec3_t end,
                                    int traveltype, int traveltime);
void AAS_AddTravelTime(aasReachLink_t *lreach, float add);
// The falling path holds a cluster-portal area.
int AAS_PathCrossesClusterPortal(vec3_t start, vec3_t end);
// aas_reach_jump.cpp -- jump and ladder reachabilities
float AAS_ClosestEdgePoints(vec3_t v1, vec3_t v2, vec3_t v3, vec3_t v4, aasPlane_t *plane1, aasPlane_t *plane2, vec3_t beststart1,
                            vec3_t bestend1, vec3_t beststart2, vec3_t bestend2, float bestdist);
int AAS_Reachability_Jump(int area1num, int area2num);
// The jump generator in its parts: the area tests before any edge is
// visited, and what follows once the nearest edge points are known.
int AAS_JumpAreasQualify(int area1num, int area2num);
void AAS_Reachability_JumpAcross(int area1num, int area2num, float bestdist, vec3_t start, vec3_t end);
// Bounds of the sphere over an edge: every point the closest-edge routine
// takes on or beside that edge lies in them. mins > maxs when empty.
void AAS_EdgeBallBounds(const aasEdge_t *edge, vec3_t mins, vec3_t maxs);
// Gap between two boxes: over x and y (dims 2) or in space (dims 3); 0 when
// they touch or overlap, NaN when a box holds NaN.
float AAS_BoxGap(const vec3_t mins1, const vec3_t maxs1, const vec3_t mins2, const vec3_t maxs2, int dims);
// Horizontal distance beyond which no jump or walk off a ledge links two
// floors when the start lies at most `drop` above the end (infinite when the
// movement settings allow any distance).
float AAS_JumpRange(float drop);
int AAS_Reachability_Ladder(int area1num, int area2num);
// aas_reach_mover.cpp -- teleporter, elevator and func_bobbing reachabilities
int AAS_Reachability_Teleport(void);
int AAS_Reachability_Elevator(void);
void AAS_Reachability_FuncBobbing(void);
// Temporary links (in no area's list) between the polygon and the floors
// near it: from them towards it, or from it when towardsface is 0.
aasReachLink_t *AAS_FindFaceReachabilities(vec3_t *facepoints, int numpoints, aasPlane_t *plane, int towardsface);
// aas_reach_pad.cpp -- jump pad, grapple and weapon-jump reachabilities
void AAS_Reachability_JumpPad(void);
int AAS_Reachability_Grapple(int area1num, int area2num);
void AAS_SetWeaponJumpAreaFlags(void);
int AAS_Reachability_WeaponJump(int area1num, int area2num);
// aas_reach_driver.cpp -- the computation spread over frames, and the store
// Frees what an unfinished computation holds (shutdown, a new map load).
void AAS_AbortReachability(void);
void AAS_InitReachability(void);
int AAS_ContinueInitReachability(float time);
void AAS_StoreReachability(void);
// The final stage: the per-area ledges, the entity generators, the store.
void AAS_FinishReachability(void);

// ===========================================================================
// aas_cluster.cpp -- clusters and portals
// ===========================================================================

// Depth first from area start through the faces of every area entered, on
// an explicit stack of (area, next face) frames with room for `room`:
// enter(area, face, other) records the area on the face's other side and
// answers 1 to enter it, 0 to pass it, -1 to end the flood.
template <typename Enter>
inline void AAS_FloodFaces(int start, int (*stack)[2], int room, Enter enter) {
    int depth = 1;
    stack[0][0] = start;
    stack[0][1] = 0;
    while (depth > 0) {
        int area = stack[depth - 1][0];
        const aasArea_t *a = &aasworld.areas[area];
        if (stack[depth - 1][1] >= a->numfaces) {
            depth--;
            continue;
        }
        const aasFace_t *face = AAS_AreaFace(a, stack[depth - 1][1]++);
        int other = face->frontarea == area ? face->backarea : face->frontarea;
        int verdict = enter(area, face, other);
        if (verdict < 0) return;
        if (!verdict || depth >= room) continue;
        stack[depth][0] = other;
        stack[depth][1] = 0;
        depth++;
    }
}

void AAS_InitClustering(void);
void AAS_FreeClustering(void);  // the division's zone arrays, while the world holds them
int AAS_FindClusters(void);
int AAS_FloodClusterAreas_r(int areanum, int clusternum);
int AAS_FloodClusterAreasUsingReachabilities(int clusternum);
int AAS_UpdatePortal(int areanum, int clusternum);
void AAS_NumberClusterAreas(int clusternum);
void AAS_NumberClusterPortals(int clusternum);
int AAS_CheckAreaForPossiblePortals(int areanum);
int AAS_GetAdjacentAreasWithLessPresenceTypes_r(int *areanums, int numareas, int curareanum);
int AAS_ConnectedAreas(int *areanums, int numareas);
void AAS_ConnectedAreas_r(const int *areanums, int numareas, int *reached, int first);
int AAS_TestPortals(void);
void AAS_RemoveClusterAreas(void);
void AAS_ClearCluster(int clusternum);
void AAS_RemovePortalsClusterReference(int clusternum);
void AAS_RemoveAllPortals(void);
void AAS_CreatePortals(void);
int AAS_CountForcedClusterPortals(void);
void AAS_CreateViewPortals(void);
void AAS_SetViewPortalsAsClusterPortals(void);
void AAS_FindPossiblePortals(void);

// ===========================================================================
// aas_route.cpp -- routing tables, caches and route queries
// ===========================================================================

#define CACHETYPE_PORTAL 0
#define CACHETYPE_AREA 1

typedef struct aasReversedLink_s {
    int linkNum;  // the reachability
    int areaNum;  // the area it starts in
    struct aasReversedLink_s *next;
} aasReversedLink_t;

typedef struct aasReversedReachability_s {
    int numLinks;
    aasReversedLink_t *first;  // most recently added first
} aasReversedReachability_t;

typedef struct aasReachabilityAreas_s {
    int firstArea, numAreas;  // in reachabilityAreaIndex
} aasReachabilityAreas_t;

// Work record of the searches.
typedef struct aasRoutingUpdate_s {
    int cluster;
    int areaNum;
    vec3_t start;
    unsigned short tmpTravelTime;     // from this record's area to the goal
    unsigned short *areaTravelTimes;  // a row of areaTravelTimes
    int inList;
    struct aasRoutingUpdate_s *next, *prev;
} aasRoutingUpdate_t;

// One cache, one block: this record, then the uint16 times, then the uint8
// reachability indexes; size counts the record plus 3 bytes per entry.
typedef struct aasRoutingCache_s {
    unsigned char type;     // CACHETYPE_
    float time;             // library time of the last use
    int size;
    int cluster;            // of the goal (portal caches: the goal cluster asked for)
    int areaNum;            // goal area
    vec3_t origin;          // centre of the goal area
    float startTravelTime;  // always 1
    int travelFlags;
    struct aasRoutingCache_s *prev, *next;          // the goal's cache list
    struct aasRoutingCache_s *timePrev, *timeNext;  // the age list: toward older, toward newer
    unsigned char *reachabilities;  // per entry: reachability index within the entry's area
    unsigned short *travelTimes;    // per entry: time to the goal, 0 unreachable
} aasRoutingCache_t;

typedef struct {
    int routingcachesize;       // bytes in all caches
    int numareacacheupdates;    // area caches computed since set-up
    int numportalcacheupdates;  // portal caches computed since set-up
    int max_routingcachesize;   // "max_routingcache" kilobytes, in bytes
} aasRouting_t;
extern aasRouting_t aasrouting;

void AAS_InitRouting(void);
void AAS_FreeRoutingCaches(void);
void AAS_RoutingInfo(void);
int AAS_ReadRouteCache(void);
void AAS_WriteRouteCache(void);
int AAS_ClusterAreaNum(int clusternum, int areanum);
unsigned short AAS_AreaTravelTime(int areanum, vec3_t start, vec3_t end);
int AAS_PortalMaxTravelTime(int portalnum);
int AAS_AreaRouteToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags, int *traveltime, int *reachnum);
// AAS_AreaRouteToGoalArea without its initialised and same-area tests.
int AAS_RouteToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags, int *traveltime, int *reachnum);
int AAS_AreaReachabilityToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags);
aasRoutingCache_t *AAS_GetAreaRoutingCache(int clusternum, int areanum, int travelflags);
aasRoutingCache_t *AAS_GetPortalRoutingCache(int clusternum, int areanum, int travelflags);
aasRoutingCache_t *AAS_AllocRoutingCache(int numtraveltimes);
void AAS_FreeRoutingCache(aasRoutingCache_t *cache);
void AAS_LinkCache(aasRoutingCache_t *cache);
void AAS_UnlinkCache(aasRoutingCache_t *cache);
int AAS_FreeOldestCache(void);
void AAS_RemoveRoutingCacheInCluster(int clusternum);
void AAS_RemoveRoutingCacheUsingArea(int areanum);
void AAS_FreeAllClusterAreaCache(void);
void AAS_FreeAllPortalCache(void);
void AAS_InitClusterAreaCache(void);
void AAS_InitPortalCache(void);
void AAS_InitRoutingUpdate(void);
void AAS_CreateReversedReachability(void);
void AAS_CalculateAreaTravelTimes(void);
void AAS_InitPortalMaxTravelTimes(void);
void AAS_InitReachabilityAreas(void);
void AAS_CreateAllRoutingCache(void);

// ===========================================================================
// aas_routealt.cpp -- route prediction, reachability walks, alternative goals
// ===========================================================================

#define RSE_NOROUTE 0x1
#define RSE_USETRAVELTYPE 0x2
#define RSE_ENTERCONTENTS 0x4
#define RSE_ENTERAREA 0x8

#define ALTROUTEGOAL_ALL 0x1
#define ALTROUTEGOAL_CLUSTERPORTALS 0x2
#define ALTROUTEGOAL_VIEWPORTALS 0x4

void AAS_InitAlternativeRouting(void);
void AAS_ShutdownAlternativeRouting(void);
void AAS_ReachabilityFromNum(int num, aasReachability_t *reach);
int AAS_NextAreaReachability(int areanum, int reachnum);
int AAS_NextModelReachability(int num, int modelnum);
int AAS_RandomGoalArea(int areanum, int travelflags, int *goalareanum, vec3_t goalorigin);
int AAS_NearestHideArea(int srcnum, vec3_t origin, int areanum, int enemynum, vec3_t enemyorigin, int enemyareanum,
                        int travelflags);
int AAS_AreaVisible(int srcarea, int destarea);
int AAS_BridgeWalkable(int areanum);
float DistancePointToLine(vec3_t v1, vec3_t v2, vec3_t point);

// ===========================================================================
// aas_bsp.cpp -- the world bridge: traces and contents through the import
// table, and the map's entity list
// ===========================================================================

#define MAX_BSPENTITIES 2048

typedef struct bspEpair_s {
    char *key, *value;
    struct bspEpair_s *next;
} bspEpair_t;

typedef struct {
    int loaded;           // set after every parse, also a failed one
    int entDataSize;      // strlen + 1 of the text
    char *dentdata;       // hunk copy of the engine's entity text
    int numEntities;      // one more than the highest entity number in use
    bspEpair_t *entities[MAX_BSPENTITIES];  // key/value list of each entity; 0 unused
} bspWorld_t;
extern bspWorld_t bspworld;

botTrace_t AAS_Trace(vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent, int contentmask);
int AAS_EntityCollision(int entnum, vec3_t start, vec3_t boxmins, vec3_t boxmaxs, vec3_t end, int contentmask, botTrace_t *trace);
int AAS_inPVS(vec3_t p1, vec3_t p2);
int AAS_inPHS(vec3_t p1, vec3_t p2);
void AAS_BSPModelMinsMaxsOrigin(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin);
void *AAS_BSPLinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum, int modelnum);
void AAS_UnlinkFromBSPLeaves(void *leaves);
int AAS_LoadBSPFile(void);
void AAS_ParseBSPEntities(void);
void AAS_FreeBSPEntities(void);
void AAS_DumpBSPData(void);
int AAS_BSPEntityInRange(int ent);

// ===========================================================================
// aas_travel.cpp -- travel types, travel flags, travel time
// ===========================================================================

#define TRAVEL_INVALID 1
#define TRAVEL_WALK 2
#define TRAVEL_CROUCH 3
#define TRAVEL_BARRIERJUMP 4
#define TRAVEL_JUMP 5
#define TRAVEL_LADDER 6
#define TRAVEL_WALKOFFLEDGE 7
#define TRAVEL_SWIM 8
#define TRAVEL_WATERJUMP 9
#define TRAVEL_TELEPORT 10
#define TRAVEL_ELEVATOR 11
#define TRAVEL_ROCKETJUMP 12
#define TRAVEL_BFGJUMP 13
#define TRAVEL_GRAPPLE 14
#define TRAVEL_RESERVED15 15
#define TRAVEL_RESERVED16 16
#define TRAVEL_RESERVED17 17
#define TRAVEL_JUMPPAD 18
#define TRAVEL_FUNCBOB 19
#define TRAVELTYPE_MASK 0xffffff
#define TRAVELTYPE_NOTTEAM1 0x1000000
#define TRAVELTYPE_NOTTEAM2 0x2000000

#define TFL_INVALID 0x1
#define TFL_WALK 0x2
#define TFL_CROUCH 0x4
#define TFL_BARRIERJUMP 0x8
#define TFL_JUMP 0x10
#define TFL_LADDER 0x20
#define TFL_WALKOFFLEDGE 0x80
#define TFL_SWIM 0x100
#define TFL_WATERJUMP 0x200
#define TFL_TELEPORT 0x400
#define TFL_ELEVATOR 0x800
#define TFL_ROCKETJUMP 0x1000
#define TFL_BFGJUMP 0x2000
#define TFL_GRAPPLE 0x4000
#define TFL_RESERVED15 0x8000
#define TFL_RESERVED16 0x10000
#define TFL_RESERVED17 0x20000
#define TFL_JUMPPAD 0x40000
#define TFL_AIR 0x80000
#define TFL_WATER 0x100000
#define TFL_SLIME 0x200000
#define TFL_LAVA 0x400000
#define TFL_DONOTENTER 0x800000
#define TFL_FUNCBOB 0x1000000
#define TFL_BRIDGE 0x4000000
#define TFL_NOTTEAM1 0x8000000
#define TFL_NOTTEAM2 0x10000000
#define TFL_DEFAULT                                                                                                        \
    (TFL_WALK | TFL_CROUCH | TFL_BARRIERJUMP | TFL_JUMP | TFL_LADDER | TFL_WALKOFFLEDGE | TFL_SWIM | TFL_WATERJUMP |     \
     TFL_TELEPORT | TFL_ELEVATOR | TFL_AIR | TFL_WATER | TFL_JUMPPAD | TFL_FUNCBOB)
static_assert(TFL_DEFAULT == 0x11C0FBE, "the game module passes this set");

int AAS_TravelFlagForType(int traveltype);
int AAS_AreaContentsTravelFlags(int areanum);
int AAS_GetAreaContentsTravelFlags(int areanum);
void AAS_InitTravelFlagFromType(void);
void AAS_InitAreaContentsTravelFlags(void);
// 1 when every flag the reachability or area carries is in the caller's set.
int AAS_ReachabilityAllowed(int traveltype, int travelflags);
int AAS_AreaAllowed(int areanum, int travelflags);

// ===========================================================================
// aas_optimize.cpp -- compaction before a completed file is written: only
// ladder faces survive, with their edges and vertexes
// ===========================================================================

// The compacted arrays while they are built (zone blocks, cleared); each
// capacity is the old count.
typedef struct {
    int numVertexes;  // numbered from 0
    aasVertex_t *vertexes;
    int numEdges;     // numbered from 1; edge 0 stays the empty dummy
    aasEdge_t *edges;
    int edgeIndexSize, maxEdgeIndexSize;
    aasEdgeIndex_t *edgeIndex;
    int numFaces;     // numbered from 1; face 0 stays the empty dummy
    aasFace_t *faces;
    int faceIndexSize, maxFaceIndexSize;
    aasFaceIndex_t *faceIndex;
    int numAreas;     // every area keeps its number
    aasArea_t *areas;
    // new number of each old vertex (-1: not copied yet), edge and face (0: not copied)
    int *vertexOptimizeIndex;
    int *edgeOptimizeIndex;
    int *faceOptimizeIndex;
    int overflow;  // an index list ran past its capacity (lists that overlap)
} aasOptimized_t;

void AAS_Optimize(void);
void AAS_OptimizeAlloc(aasOptimized_t *optimized);
void AAS_OptimizeStore(aasOptimized_t *optimized);
void AAS_OptimizeArea(aasOptimized_t *optimized, int areanum);
int AAS_OptimizeFace(aasOptimized_t *optimized, int facenum);  // signed new number, 0 when not kept
int AAS_OptimizeEdge(aasOptimized_t *optimized, int edgenum);  // signed new number
int AAS_KeepFace(aasFace_t *face);
int AAS_KeepEdge(aasEdge_t *edge);

// ===========================================================================
// aas_debug.cpp -- debug drawing through the engine's debug lines and
// polygons: a pool of line handles, a table of polygon handles, and drawings
// of faces, areas, reachabilities and shapes
// ===========================================================================

#define MAX_DEBUGLINES 1024
#define MAX_DEBUGPOLYGONS 8192
#define MAX_FACEPOLYGON_POINTS 128  // points of one face polygon
#define MAX_SHOWAREA_EDGES 1024     // distinct edges AAS_ShowArea draws

// Colour numbers of the engine's debug drawing: bit 0 red, 1 green, 2 blue.
#define LINECOLOR_RED 1
#define LINECOLOR_GREEN 2
#define LINECOLOR_YELLOW 3
#define LINECOLOR_BLUE 4
#define LINECOLOR_PURPLE 5

typedef struct {
    // the line pool
    int debuglines[MAX_DEBUGLINES];        // engine handles, 0: slot empty
    int debuglinevisible[MAX_DEBUGLINES];  // shown since the last clear
    int numdebuglines;                     // handles the pool ever created
    // polygons
    int debugpolygons[MAX_DEBUGPOLYGONS];  // engine handles, 0: free
    // the reachability cycler of AAS_ShowReachableAreas
    aasReachability_t shownReach;  // the reachability shown
    int nextReach;                 // index of the next one in the area's list
    int lastArea;                  // the area shown last
    float lastSwitch;              // library time of the last switch
} aasDebug_t;
extern aasDebug_t aasdebug;

void AAS_ClearShownDebugLines(void);
void AAS_ClearShownPolygons(void);
void AAS_DebugLine(vec3_t start, vec3_t end, int color);
void AAS_PermanentLine(vec3_t start, vec3_t end, int color);
void AAS_DrawPermanentCross(vec3_t origin, float size, int color);
void AAS_DrawPlaneCross(vec3_t point, vec3_t normal, float dist, int type, int color);
void AAS_ShowBoundingBox(vec3_t origin, vec3_t mins, vec3_t maxs);
void AAS_ShowFace(int facenum);
void AAS_ShowArea(int areanum, int groundfacesonly);
void AAS_ShowAreaPolygons(int areanum, int color, int groundfacesonly);
void AAS_DrawCross(vec3_t origin, float size, int color);
void AAS_PrintTravelType(int traveltype);  // prints nothing
void AAS_DrawArrow(vec3_t start, vec3_t end, int linecolor, int arrowcolor);
void AAS_ShowReachability(aasReachability_t *reach);
void AAS_ShowReachableAreas(int areanum);
void AAS_ShowPolygon(int color, int numpoints, vec3_t *points);
void AAS_ShowFacePolygon(int facenum, int color, int flip);
// Draws every area of the origin's cluster reachable from the origin's area;
// AAS_FloodAreasFromArea starts at an area number.
void AAS_FloodAreas(vec3_t origin);
void AAS_FloodAreasFromArea(int areanum);

// ===========================================================================
// ai_move.cpp -- move states, movers, avoid lists, reachability choice and
// the move-to-goal driver; ai_move_travel.cpp -- the travel handlers
// ===========================================================================

// moveFlags_t
#define MOVEFLAG_BARRIER_JUMP 0x1
#define MOVEFLAG_ON_GROUND 0x2
#define MOVEFLAG_SWIMMING 0x4
#define MOVEFLAG_AGAINST_LADDER 0x8
#define MOVEFLAG_WATER_JUMP 0x10
#define MOVEFLAG_TELEPORTED 0x20
#define MOVEFLAG_GRAPPLE_PULL 0x40
#define MOVEFLAG_GRAPPLE_ACTIVE 0x80
#define MOVEFLAG_GRAPPLE_RESET 0x100
#define MOVEFLAG_WALK 0x200
// the flags BotInitMoveState takes from the game's record
#define MOVEFLAG_FROM_GAME (MOVEFLAG_ON_GROUND | MOVEFLAG_TELEPORTED | MOVEFLAG_WATER_JUMP | MOVEFLAG_WALK | MOVEFLAG_GRAPPLE_PULL)

// moveResultFlags_t (the game module reads these)
#define MOVERES_VIEW_FOR_MOVE 0x1
#define MOVERES_SWIM_VIEW 0x2
#define MOVERES_WAITING 0x4
#define MOVERES_VIEW_SET 0x8
#define MOVERES_WEAPON_FOR_MOVE 0x10
#define MOVERES_ON_OBSTACLE 0x20
#define MOVERES_ON_BOBBING 0x40
#define MOVERES_ON_ELEVATOR 0x80
#define MOVERES_AVOID_SPOT_BLOCKED 0x100

// moveResultType_t
#define RESULTKIND_ELEVATOR_UP 1
#define RESULTKIND_WAIT_FOR_BOBBING 2
#define RESULTKIND_IN_SOLID_AREA 8

// move type bits of BotMoveInDirection
#define MOVEDIR_CROUCH 0x2
#define MOVEDIR_JUMP 0x4

// avoid spot types
#define AVOIDSPOT_CLEAR 0
#define AVOIDSPOT_ALWAYS 1
#define MAX_AVOIDSPOTS 32

// brushModelType_t: what an inline model is, by its entity's classname
#define BRUSHMODEL_NONE 0
#define BRUSHMODEL_PLAT 1
#define BRUSHMODEL_BOBBING 2
#define BRUSHMODEL_DOOR 3
#define BRUSHMODEL_STATIC 4
#define MAX_MODELTYPES 256

// trace results' special entity numbers
#define ENTITYNUM_WORLD_TRACE 1022
#define ENTITYNUM_NONE_TRACE 1023
// contents masks of movement's traces (the engine's bits)
#define MOVE_MASK_SOLID 0x10001     // solid and player clip
#define MOVE_MASK_BLOCKED 0x2010001  // and bodies
#define BOTMOVE_CONTENTS_LIQUID (REACH_CONTENTS_LAVA | REACH_CONTENTS_SLIME | REACH_CONTENTS_WATER)

typedef struct {
    vec3_t origin;
    float radius;
    int type;  // AVOIDSPOT_ALWAYS or another non-zero type
} botAvoidSpot_t;

typedef struct {
    // copied in every frame from botInitMove_t (same order)
    vec3_t origin;
    vec3_t velocity;               // units per second
    vec3_t viewOffset;             // eye above the origin
    int entityNum;                 // pass entity of every trace
    int client;                    // target of the elementary actions
    float thinkTime;               // seconds between two AI frames
    int presenceType;              // PRESENCE_NORMAL or PRESENCE_CROUCH
    vec3_t viewAngles;
    // the route being travelled
    int areaNum;                   // reachability area, set by the driver
    int lastAreaNum;               // area in which lastReachNum was taken
    int lastGoalAreaNum;           // goal area it was taken for
    int lastReachNum;              // reachability travelled, 0 none
    vec3_t lastOrigin;             // origin at the end of the previous move-to-goal call
    int reachAreaNum;              // area when lastReachNum was chosen
    int moveFlags;                 // MOVEFLAG_ bits
    int jumpReach;                 // reachability whose (weapon) jump was started
    float grappleVisibleTime;      // hook last seen, or grapple travel begun
    float lastGrappleDist;         // horizontal distance to the grapple target last frame
    float reachabilityTime;        // by when lastReachNum must be travelled
    // avoidance
    int avoidReach;                // the one avoided reachability, 0 none
    float avoidReachTime;          // recently taken until then
    int avoidReachTries;           // taken this often while its time ran
    botAvoidSpot_t avoidSpots[MAX_AVOIDSPOTS];
    int numAvoidSpots;
} botMoveState_t;

extern int modeltypes[MAX_MODELTYPES];  // BRUSHMODEL_ by inline model number

// Movement's library variables, created at setup (read each time they are used).
typedef struct {
    libVar_t *sv_step, *sv_maxbarrier, *sv_gravity;
    libVar_t *weapindex_rocketlauncher, *weapindex_bfg10k, *weapindex_grapple;
    libVar_t *entitytypemissile, *offhandgrapple, *cmd_grappleon, *cmd_grappleoff;
} botMoveVars_t;
extern botMoveVars_t botmovevars;

// dir = to - from with z dropped unless keepZ, normalised; its length.
inline float BotMoveDir(const vec3_t from, const vec3_t to, vec3_t dir, int keepZ = qfalse) {
    VectorSubtract(to, from, dir);
    if (!keepZ) dir[2] = 0;
    return VectorNormalize(dir);
}

// ai_move.cpp: states, movers, avoid lists, reachability choice
botMoveState_t *BotMoveStateFromHandle(int handle);
int BotFuzzyPointReachabilityArea(vec3_t origin);
int BotOnMover(vec3_t origin, int entnum, aasReachability_t *reach);
int MoverDown(aasReachability_t *reach);
void MoverBottomCenter(aasReachability_t *reach, vec3_t bottomcenter);
void BotFuncBobStartEnd(aasReachability_t *reach, vec3_t start, vec3_t end, vec3_t origin);
int BotOnTopOfEntity(botMoveState_t *ms);
int BotValidTravel(vec3_t origin, aasReachability_t *reach, int travelflags);
void BotAddToAvoidReach(botMoveState_t *ms, int number, float avoidtime);
int BotAvoidSpots(vec3_t origin, aasReachability_t *reach, botAvoidSpot_t *avoidspots, int numavoidspots);
float DistanceFromLineSquared(vec3_t p, vec3_t lp1, vec3_t lp2);
float VectorDistanceSquared(const vec3_t v1, const vec3_t v2);
int BotGetReachabilityToGoal(vec3_t origin, int areanum, int lastgoalareanum, int lastareanum, int avoidreach, float avoidreachtime,
                             int avoidreachtries, botGoal_t *goal, int travelflags, botAvoidSpot_t *avoidspots, int numavoidspots,
                             int *flags);
float BotReachabilityTime(aasReachability_t *reach);
// ai_move.cpp: the driver's pieces
botMoveResult_t BotMoveInGoalArea(botMoveState_t *ms, botGoal_t *goal);
int BotWalkInDirection(botMoveState_t *ms, vec3_t dir, float speed, int type);
int BotSwimInDirection(botMoveState_t *ms, vec3_t dir, float speed, int type);
int BotAddToTarget(vec3_t start, vec3_t end, float maxdist, float *dist, vec3_t target);
int BotVisible(int ent, vec3_t eye, vec3_t target);

// ai_move_travel.cpp: one AI frame along one reachability. The handler of
// a travel type number on ground (finish 0) or in the air (finish 1), null
// when the type has none there; 0 for a type movement does not know.
typedef botMoveResult_t (*botTravelHandler_t)(botMoveState_t *ms, aasReachability_t *reach);
int BotTravelHandler(int traveltype, int finish, botTravelHandler_t *handler);
void BotCheckBlocked(botMoveState_t *ms, vec3_t dir, int checkbottom, botMoveResult_t *result);
float BotGapDistance(vec3_t origin, vec3_t hordir, int entnum);
int BotCheckBarrierJump(botMoveState_t *ms, vec3_t dir, float speed);
int BotAirControl(vec3_t origin, vec3_t velocity, vec3_t goal, vec3_t dir, float *speed);
void BotResetGrapple(botMoveState_t *ms);
int GrappleState(botMoveState_t *ms, aasReachability_t *reach);
float AngleDiff(float ang1, float ang2);
botMoveResult_t BotFinishTravel_Walk(botMoveState_t *ms, aasReachability_t *reach);

// ===========================================================================
// Setups and shutdowns of the AI parts
// ===========================================================================

// ai_weapon.cpp, ai_goal.cpp, ai_chat.cpp, ai_move.cpp, ai_weight.cpp, ai_character.cpp
int BotSetupWeaponAI(void);
void BotShutdownWeaponAI(void);
int BotSetupGoalAI(void);
void BotShutdownGoalAI(void);
int BotSetupChatAI(void);
void BotShutdownChatAI(void);
int BotSetupMoveAI(void);
void BotShutdownMoveAI(void);
void BotSetBrushModelTypes(void);  // the movement section has the rest
void BotShutdownWeights(void);
void BotShutdownCharacters(void);
// script_handles.cpp
void PC_RemoveAllGlobalDefines(void);
void PC_CheckOpenSourceHandles(void);

// ===========================================================================
// script_lexer.cpp -- the script lexer
// ===========================================================================

#define MAX_TOKEN 1024  // characters of one token, terminator included

// tokenType_t
#define TOKEN_STRING 1       // double-quoted, quotes kept
#define TOKEN_LITERAL 2      // single-quoted, quotes kept
#define TOKEN_NUMBER 3
#define TOKEN_NAME 4
#define TOKEN_PUNCTUATION 5  // subtype: the punctuation id

// Number subtype bits.
#define NUMBER_DECIMAL 0x0008
#define NUMBER_HEX 0x0100
#define NUMBER_OCTAL 0x0200
#define NUMBER_BINARY 0x0400
#define NUMBER_FLOAT 0x0800
#define NUMBER_INTEGER 0x1000
#define NUMBER_LONG 0x2000
#define NUMBER_UNSIGNED 0x4000

// Script flags.
#define SCRIPT_NO_ERRORS 0x0001
#define SCRIPT_NO_WARNINGS 0x0002
#define SCRIPT_NO_STRING_JOIN 0x0004
#define SCRIPT_NO_ESCAPES 0x0008
#define SCRIPT_PRIMITIVE 0x0010

// Punctuation ids of the default table that other parts test for.
#define P_RSHIFT_ASSIGN 1
#define P_PRECOMPMERGE 4
#define P_LOGIC_AND 5
#define P_LOGIC_OR 6
#define P_LOGIC_GEQ 7
#define P_LOGIC_LEQ 8
#define P_LOGIC_EQ 9
#define P_LOGIC_UNEQ 10
#define P_INC 16
#define P_DEC 17
#define P_RSHIFT 21
#define P_LSHIFT 22
#define P_MUL 26
#define P_DIV 27
#define P_MOD 28
#define P_ADD 29
#define P_SUB 30
#define P_BIN_AND 32
#define P_BIN_OR 33
#define P_BIN_XOR 34
#define P_BIN_NOT 35
#define P_LOGIC_NOT 36
#define P_LOGIC_GREATER 37
#define P_LOGIC_LESS 38
#define P_COMMA 40
#define P_COLON 42
#define P_QUESTIONMARK 43
#define P_PARENTHESESOPEN 44
#define P_PARENTHESESCLOSE 45
#define P_BACKSLASH 50
#define P_PRECOMP 51
#define P_DOLLAR 52

typedef struct scriptToken_s {
    char text[MAX_TOKEN];
    int type;                 // TOKEN_, 0 in primitive mode
    int subtype;              // see the token types
    uint32_t intValue;        // numbers only
    float floatValue;         // numbers only
    const char *whiteSpaceStart;  // white space and comments before the token
    const char *whiteSpaceEnd;    // the token's first character
    int line;                 // of the first character, from 1
    int linesCrossed;         // line breaks in the white space before it
    struct scriptToken_s *next;   // lists of the precompiler
} scriptToken_t;

typedef struct {
    const char *text;  // empty text ends a table
    int id;
} punctuationEntry_t;

typedef struct script_s {
    char fileName[1024];
    char *buffer;      // the text, behind the record in the same block
    char *cursor;
    char *end;         // buffer + length
    char *lastCursor;  // where the last read began
    const char *whiteSpaceStart, *whiteSpaceEnd;
    int length;
    int line, lastLine;
    int tokenAvailable;  // token was pushed back
    int flags;
    const punctuationEntry_t *punctuations;
    int *punctuationChains;  // 256 chain heads, then one link per row (row indexes, -1 ends)
    scriptToken_t token;     // the last token read
    struct script_s *next;   // the include stack
} script_t;

script_t *LoadScriptFile(const char *filename);
script_t *LoadScriptMemory(const char *ptr, int length, const char *name);
void FreeScript(script_t *script);
void PS_SetBaseFolder(const char *path);
void SetScriptPunctuations(script_t *script, const punctuationEntry_t *p);
void SetScriptFlags(script_t *script, int flags);
int GetScriptFlags(script_t *script);
void ResetScript(script_t *script);
int EndOfScript(script_t *script);
int NumLinesCrossed(script_t *script);
int ScriptSkipTo(script_t *script, const char *value);
int PS_ReadToken(script_t *script, scriptToken_t *token);
int PS_ExpectAnyToken(script_t *script, scriptToken_t *token);
int PS_ExpectTokenString(script_t *script, const char *string);
int PS_ExpectTokenType(script_t *script, int type, int subtype, scriptToken_t *token);
int PS_CheckTokenString(script_t *script, const char *string);
int PS_CheckTokenType(script_t *script, int type, int subtype, scriptToken_t *token);
int PS_SkipUntilString(script_t *script, const char *string);
void PS_UnreadLastToken(script_t *script);
void PS_UnreadToken(script_t *script, scriptToken_t *token);
char PS_NextWhiteSpaceChar(script_t *script);
int32_t ReadSignedInt(script_t *script);
float ReadSignedFloat(script_t *script);
void StripDoubleQuotes(char *string);
void StripSingleQuotes(char *string);
const char *PunctuationFromNum(script_t *script, int num);
// The words of a type and of wanted number bits, for messages.
const char *PS_TokenTypeName(int type);
void PS_NumberSubtypeName(int subtype, char *out, int outSize);
// 1 with the message when a token lacks the wanted type or, for numbers, a
// wanted subtype bit (punctuation ids are each reader's own test).
int PS_TokenTypeProblem(int type, int subtype, const scriptToken_t *token, char *problem, int size);
void ScriptError(script_t *script, const char *fmt, ...) Y_PRINTF(2, 3);
void ScriptWarning(script_t *script, const char *fmt, ...) Y_PRINTF(2, 3);

// ===========================================================================
// script_precomp.cpp -- precompiler sources, defines and expansion
// ===========================================================================

#define DEFINE_LOCKED 0x0001
#define DEFINEHASHSIZE 1024
#define MAX_DEFINEPARMS 128
#define MAX_EXPANSIONS 1024  // defines expanded by one PC_ReadToken, and per script token in a source
#define MAX_PENDING_TOKENS 4096  // pushed-back tokens an expansion may leave (each is 1 KB)
#define MAX_NESTED_READS 64  // reads inside directives inside reads (#define F( nests)

// builtin define kinds
#define PCB_LINE 1
#define PCB_FILE 2
#define PCB_DATE 3
#define PCB_TIME 4

typedef struct pcDefine_s {
    char *name;
    int flags;      // DEFINE_LOCKED
    int builtin;    // PCB_ kind, 0 for an ordinary define
    int numParms;
    scriptToken_t *parms;   // parameter names, in order
    scriptToken_t *tokens;  // body
    struct pcDefine_s *next;      // the global define list
    struct pcDefine_s *hashNext;  // a hash bucket
} pcDefine_t;

// conditional kinds
#define COND_IF 1
#define COND_ELSE 2
#define COND_ELIF 4
#define COND_IFDEF 8
#define COND_IFNDEF 16

typedef struct pcConditional_s {
    int kind;
    int skipping;               // this branch is not taken
    script_t *script;           // innermost script when it was opened
    struct pcConditional_s *next;
} pcConditional_t;

typedef struct pcSource_s {
    char fileName[1024];
    char includePath[1024];
    script_t *scriptStack;      // innermost first
    scriptToken_t *tokens;      // pushed back, last pushed first
    int numTokens;              // of them
    pcDefine_t **defineHash;    // DEFINEHASHSIZE buckets
    pcConditional_t *conditionals;
    int skipDepth;              // open conditionals not taken
    int expansions;             // defines expanded by the current outermost PC_ReadToken
    int64_t totalExpansions;    // defines expanded in this source
    int64_t scriptTokens;       // tokens read from its scripts (not pushed back)
    int reading;                // PC_ReadToken calls in progress (directives read tokens too)
    scriptToken_t lastToken;
} pcSource_t;

pcSource_t *LoadSourceFile(const char *filename);
pcSource_t *LoadSourceMemory(const char *ptr, int length, const char *name);
void FreeSource(pcSource_t *source);
int PC_ReadToken(pcSource_t *source, scriptToken_t *token);
int PC_ExpectAnyToken(pcSource_t *source, scriptToken_t *token);
int PC_ExpectTokenString(pcSource_t *source, const char *string);
int PC_ExpectTokenType(pcSource_t *source, int type, int subtype, scriptToken_t *token);
int PC_CheckTokenString(pcSource_t *source, const char *string);
int PC_CheckTokenType(pcSource_t *source, int type, int subtype, scriptToken_t *token);
int PC_SkipUntilString(pcSource_t *source, const char *string);
void PC_UnreadLastToken(pcSource_t *source);
void PC_UnreadToken(pcSource_t *source, scriptToken_t *token);
void PC_SetIncludePath(pcSource_t *source, const char *path);
void PC_AddBuiltinDefines(pcSource_t *source);
void PC_PrintDefineHashTable(pcDefine_t **defineHash);
void SourceError(pcSource_t *source, const char *fmt, ...) Y_PRINTF(2, 3);
void SourceWarning(pcSource_t *source, const char *fmt, ...) Y_PRINTF(2, 3);

// Shared with the conditionals, the evaluator and the global defines.
int PC_ReadSourceToken(pcSource_t *source, scriptToken_t *token);
int PC_ReadLine(pcSource_t *source, scriptToken_t *token);
void PC_UnreadSourceToken(pcSource_t *source, scriptToken_t *token);
scriptToken_t *PC_CopyToken(const scriptToken_t *token);
void PC_FreeToken(scriptToken_t *token);
void PC_FreeTokenList(scriptToken_t *token);
pcDefine_t *PC_FindHashedDefine(pcDefine_t **defineHash, const char *name);
void PC_AddDefineToHash(pcDefine_t *define, pcDefine_t **defineHash);
void PC_FreeDefine(pcDefine_t *define);
int PC_Directive_define(pcSource_t *source);
// The name a directive takes, on its line; reports missing or (with the
// token's text) a token that is no name, and answers 0 then.
int PC_ReadDirectiveName(pcSource_t *source, scriptToken_t *token, const char *missing, const char *wrongFormat) Y_PRINTF(4, 0);
// Expands the define named by deftoken and pushes its tokens back; *empty
// tells whether it yielded none. 0 when the expansion failed.
int PC_ExpandDefineIntoSource(pcSource_t *source, scriptToken_t *deftoken, pcDefine_t *define, int *empty);

// ===========================================================================
// script_eval.cpp -- conditional directives and expression evaluation
// ===========================================================================

int PC_Directive_if(pcSource_t *source);
int PC_Directive_ifdef(pcSource_t *source);
int PC_Directive_ifndef(pcSource_t *source);
int PC_Directive_elif(pcSource_t *source);
int PC_Directive_else(pcSource_t *source);
int PC_Directive_endif(pcSource_t *source);
int PC_Directive_eval(pcSource_t *source);
int PC_Directive_evalfloat(pcSource_t *source);
int PC_DollarDirective_evalint(pcSource_t *source);
int PC_DollarDirective_evalfloat(pcSource_t *source);
// Closes the conditionals the ending innermost script opened ("missing #endif").
void PC_CloseScriptConditionals(pcSource_t *source);
void PC_FreeConditionals(pcSource_t *source);
int PC_Evaluate(pcSource_t *source, int32_t *intValue, float *floatValue, int integer);
int PC_DollarEvaluate(pcSource_t *source, int32_t *intValue, float *floatValue, int integer);

// ===========================================================================
// script_handles.cpp -- global defines and source handles
// ===========================================================================

#define MAX_SOURCEFILES 64  // handles 1..63

int PC_RemoveGlobalDefine(const char *name);
int PC_AddDefine(pcSource_t *source, const char *string);
void PC_AddGlobalDefinesToSource(pcSource_t *source);
pcDefine_t *PC_CopyDefine(pcDefine_t *define);
void PC_SetBaseFolder(const char *path);
// A bot script file under "botfiles" as a source; null after "counldn't load %s".
pcSource_t *BotLoadScriptSource(const char *fileName);

// ===========================================================================
// script_struct.cpp -- records read from and written as braced blocks
// ===========================================================================

// fieldType_t: the base type in the low 8 bits, flags above.
#define FIELD_CHAR 1
#define FIELD_INT 2      // from a number in the 16-bit range
#define FIELD_FLOAT 3
#define FIELD_STRING 4   // STRING_FIELD_SIZE characters
#define FIELD_STRUCT 6
#define FIELD_TYPEMASK 0xff
#define FIELD_ARRAY 0x100
#define FIELD_BOUNDED 0x200
#define FIELD_UNSIGNED 0x400

#define STRING_FIELD_SIZE 80

struct structDesc_s;
typedef struct {
    const char *name;  // null ends a table
    int offset;        // in the record, bytes
    int type;          // base type and flags
    int maxArray;      // elements of an array field
    float floatMin, floatMax;
    const struct structDesc_s *subStruct;
} fieldDesc_t;

typedef struct structDesc_s {
    int size;  // bytes of the record
    const fieldDesc_t *fields;
} structDesc_t;

// Bytes one element of a field takes in the record.
constexpr int FieldElementSize(const fieldDesc_t &fd) {
    switch (fd.type & FIELD_TYPEMASK) {
        case FIELD_CHAR: return 1;
        case FIELD_INT: case FIELD_FLOAT: return 4;
        case FIELD_STRING: return STRING_FIELD_SIZE;
        case FIELD_STRUCT: return fd.subStruct ? fd.subStruct->size : 0;
        default: return 0;
    }
}

// True when every field, all its elements included, lies inside the record:
// each field table is checked with it where it is defined.
constexpr bool FieldsFitRecord(const fieldDesc_t *fields, int size) {
    for (; fields->name; fields++) {
        int count = (fields->type & FIELD_ARRAY) ? fields->maxArray : 1;
        if (fields->offset < 0 || count < 0) return false;
        if ((long long)fields->offset + (long long)FieldElementSize(*fields) * count > size) return false;
    }
    return true;
}

const fieldDesc_t *FindField(const fieldDesc_t *defs, const char *name);
int ReadStructure(pcSource_t *source, const structDesc_t *def, char *structure);
int WriteIndent(FILE *fp, int indent);
int WriteFloat(FILE *fp, float value);
int WriteStructWithIndent(FILE *fp, const structDesc_t *def, const char *structure, int indent);
int WriteStructure(FILE *fp, const structDesc_t *def, const char *structure);

// ===========================================================================
// ai_chat.cpp -- console messages, chat matching, chat states and output
// ===========================================================================

#define MAX_MESSAGE_SIZE 256     // a chat text with its terminator (module buffers of slot 74 hold this)
#define MAX_MATCHVARIABLES 8
#define MAX_CHATSTATES BOTLIB_MAX_HANDLES  // handles 1..64
#define MAX_CHATCACHE 64         // distinct chats kept for sharing
#define MAX_CONSOLE_HANDLE 8192  // queued message handles run 1..8192, then 1 again
#define MAX_CHATNAME 32          // a bot's chat name and a chat type's name, terminator included
#define CHATMESSAGE_REUSE_TIME 20.0f  // seconds a chosen message counts as recently used
#define CHATMESSAGE_LOAD_TIME -40.0f  // a loaded message's time: free at once
#define MAX_CHAT_EXPANSIONS 10   // passes over a message that expanded a random string
#define ESCAPE_CHAR 0x01         // encloses a variable ("v" digits) or random-list ("r" name) reference

typedef enum { CHATGENDER_NEUTER = 0, CHATGENDER_FEMALE = 1, CHATGENDER_MALE = 2 } chatGender_t;

// A queued console message; the first four fields are what the module gets.
typedef struct consoleMessage_s {
    int handle;
    float time;  // library time when queued
    int type;    // the caller's, handed back unchanged
    char message[MAX_MESSAGE_SIZE];
    struct consoleMessage_s *prev, *next;
} consoleMessage_t;

typedef struct synonym_s {
    char *string;
    float weight;
    struct synonym_s *next;  // file order
} synonym_t;

typedef struct synonymList_s {
    uint32_t context;  // bits of the context blocks around the group
    float totalWeight;
    synonym_t *firstSynonym;  // the canonical word
    struct synonymList_s *next;
} synonymList_t;

typedef struct randomString_s {
    char *string;  // an encoded chat message
    struct randomString_s *next;
} randomString_t;

typedef struct randomList_s {
    char *name;
    randomString_t *firstString;  // reverse file order
    int numStrings;
    struct randomList_s *next;
} randomList_t;

#define MATCHPIECE_VARIABLE 1
#define MATCHPIECE_STRING 2

typedef struct matchString_s {
    char *string;
    struct matchString_s *next;
} matchString_t;

typedef struct matchPiece_s {
    int type;                    // MATCHPIECE_
    matchString_t *firstString;  // alternatives of a string piece, file order
    int variable;                // 0..7, of a variable piece
    struct matchPiece_s *next;
} matchPiece_t;

typedef struct matchTemplate_s {
    uint32_t context;
    int type, subtype;
    matchPiece_t *firstPiece;
    struct matchTemplate_s *next;
} matchTemplate_t;

typedef struct chatMessage_s {
    char *text;  // encoded
    float time;  // recently used while this lies after the library time
    struct chatMessage_s *next;
} chatMessage_t;

typedef struct chatType_s {
    char name[MAX_CHATNAME];
    int numChatMessages;
    chatMessage_t *firstChatMessage;  // reverse file order
    struct chatType_s *next;
} chatType_t;

typedef struct {
    chatType_t *types;  // reverse file order; the chat is one zone block
} botChat_t;

typedef struct {
    int gender;  // chatGender_t
    char name[MAX_CHATNAME];
    char chatMessage[MAX_MESSAGE_SIZE];  // pending; empty for none
    int lastHandle;                      // of the last console message queued
    consoleMessage_t *firstMessage;      // oldest
    consoleMessage_t *lastMessage;       // newest
    int numConsoleMessages;
    botChat_t *chat;  // loaded initial chat, or null
} botChatState_t;

// Chat-wide text helpers (the 256-byte buffer bound is the chat message size).
void StringReplaceWords(char *text, const char *word, const char *replacement);
void BotReplaceWeightedSynonyms(char *text, unsigned int context);
void BotRemoveTildes(char *text);
const char *RandomString(const char *name);
// Loaders of the chat setup; each answers its list, or null on failure. The
// lists are zone memory: a synonym or random-string list is one block freed
// through its head, templates go with BotFreeMatchTemplates.
synonymList_t *BotLoadSynonyms(const char *fileName);
randomList_t *BotLoadRandomStrings(const char *fileName);
matchTemplate_t *BotLoadMatchTemplates(const char *fileName);
void BotFreeMatchTemplates(matchTemplate_t *first);
// One chat message (components up to ";") into a 256-character buffer.
int BotLoadChatMessage(pcSource_t *source, char *out);
void InitConsoleMessageHeap(void);
// The state of a handle 1..64; null with the fatal-level message otherwise.
botChatState_t *BotChatStateFromHandle(int handle);

// ===========================================================================
// ai_items.cpp -- the item configuration, level items, map locations, camp spots
// ===========================================================================

#define ITEM_CONTENTS_WATER 0x20         // the point-contents bit of water
#define ITEM_TRACE_CONTENTS 0x10001      // solid and player clip
#define ITEM_LINK_DISTANCE 30            // a resting item entity takes a map item this near
#define DROPPED_ITEM_TIMEOUT 30          // seconds a dropped item is kept
#define ENTITYTYPE_ITEM 2                // the entity type of items in updates

// levelItemFlags_t: map keys "notfree", "notteam", "notsingle", "notbot"; roam points.
#define ITEMFLAG_NOTFREE 0x1
#define ITEMFLAG_NOTTEAM 0x2
#define ITEMFLAG_NOTSINGLE 0x4
#define ITEMFLAG_NOTBOT 0x8
#define ITEMFLAG_ROAM 0x10

// goalFlags_t: bits of botGoal_t flags.
#define GOALFLAG_ITEM 0x1
#define GOALFLAG_ROAM 0x2
#define GOALFLAG_DROPPED 0x4

// One kind of item, as the items file describes it.
typedef struct {
    char classname[32];  // matched against map entity class names
    char name[STRING_FIELD_SIZE];
    char model[STRING_FIELD_SIZE];
    int modelindex;      // matched against live entities' model index
    int type;
    int index;
    float respawntime;   // seconds
    vec3_t mins, maxs;   // the item box
    int number;          // position in the file, from 0
} itemInfo_t;

typedef struct {
    int numItemInfo;
    itemInfo_t *itemInfos;  // room for "max_iteminfo" records, behind the record
} itemConfig_t;

typedef struct levelItem_s {
    int number;        // map items 1..numlevelitems; dropped: numlevelitems + entity
    int itemInfo;      // index into itemconfig
    int flags;         // ITEMFLAG_
    float weight;      // roam weight
    vec3_t origin;
    int goalAreaNum;   // 0: not reachable
    vec3_t goalOrigin;
    int entityNum;     // live entity linked to it, 0 none
    float timeout;     // library time a dropped item is forgotten; 0 for map items
    struct levelItem_s *prev, *next;  // the list, or next of the free list
} levelItem_t;

typedef struct mapLocation_s {
    vec3_t origin;
    int areaNum;  // may be 0
    char name[128];
    struct mapLocation_s *next;
} mapLocation_t;

typedef struct campSpot_s {
    vec3_t origin;
    int areaNum;  // never 0
    char name[128];
    struct campSpot_s *next;
} campSpot_t;

extern itemConfig_t *itemconfig;      // loaded at setup (hunk), null without
extern levelItem_t *levelitems;       // the list, newest first
extern int numlevelitems;             // made from map entities at the last map load
extern int g_gametype;                // "g_gametype" at setup

itemConfig_t *LoadItemConfig(const char *filename);
// The game-type filter: 0 when the game type excludes the item.
int BotLevelItemAllowed(const levelItem_t *li);
// The first level item with that number, or null.
levelItem_t *BotLevelItemWithNumber(int number);
// Frees map locations, camp spots and the level item heap (setup and shutdown).
void BotFreeLevelItems(void);

// ===========================================================================
// ai_goal.cpp -- goal states, avoid goals, the goal stack and goal choice
// ===========================================================================

#define MAX_GOALSTACK 8      // entries; 0 stays empty, so 7 goals
#define MAX_AVOIDGOALS 256
#define NO_LTG_TRAVELTIME 99999  // the long-term time of a nearby choice without a long-term goal
#define GOAL_VIS_CONTENTS 0x1    // what hides an item goal: solid

typedef struct {
    weightConfig_t *itemWeightConfig;  // null until BotLoadItemWeights succeeds
    int *itemWeightIndex;              // per item info the weight index, -1 none
    int numItemWeightIndexes;          // its entries (the configuration's count when built)
    int client;
    int lastReachabilityArea;          // last area with reachabilities the bot was in
    botGoal_t goalStack[MAX_GOALSTACK];
    int goalStackTop;                  // 0: empty
    int avoidGoals[MAX_AVOIDGOALS];      // level item numbers
    float avoidGoalTimes[MAX_AVOIDGOALS];  // library time each is avoided until
} botGoalState_t;

botGoalState_t *BotGoalStateFromHandle(int handle);
void BotAddToAvoidGoals(botGoalState_t *gs, int number, float avoidtime);
