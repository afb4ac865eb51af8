// aas_local.h -- the bot library's navigation layer, on its scripts: the
// navigation file and world, sampling, entities, movement prediction,
// reachabilities, clusters, routing, the world bridge, travel and debug
// drawing.
#pragma once

#include "bots/script_local.h"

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
