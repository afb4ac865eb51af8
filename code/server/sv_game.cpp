// sv_game.cpp -- the game module host: creating, restarting and shutting
// down "yogame", access to the module's entity and client arrays, and the
// system-call handler that serves the module.
//
// Sections: entity access, the services behind the system calls, the
// system-call handler, the module's life cycle.
#include <math.h>

#include "server/server_local.h"

vm_t *gvm;

// ===========================================================================
// entity access
// ===========================================================================

gentity_t *SV_GentityNum(int num) {
    // without located data there is no array to index
    if (!sv.gentities) Com_Error(ERRLVL_DROP, "SV_GentityNum: the game module has not located its entities");
    return (gentity_t *)((byte *)sv.gentities + (intptr_t)sv.gentitySize * num);
}

gclient_t *SV_GameClientNum(int num) {
    if (!sv.gameClients) Com_Error(ERRLVL_DROP, "SV_GameClientNum: the game module has not located its clients");
    return (gclient_t *)((byte *)sv.gameClients + (intptr_t)sv.gameClientSize * num);
}

int SV_NumForGentity(gentity_t *ent) { return (int)(((byte *)ent - (byte *)sv.gentities) / sv.gentitySize); }

svEntity_t *SV_SvEntityForGentity(gentity_t *gEnt) {
    if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES) Com_Error(ERRLVL_DROP, "SV_SvEntityForGentity: bad gEnt");
    return &sv.svEntities[gEnt->s.number];
}

gentity_t *SV_GEntityForSvEntity(svEntity_t *svEnt) { return SV_GentityNum((int)(svEnt - sv.svEntities)); }

// ===========================================================================
// services behind the system calls
// ===========================================================================

// Stores where the module keeps its entities and clients. For bytecode both
// arrays must lie inside the module's data image and their records be large
// enough for what the server reads, or the server would read and write
// outside the module.
// A native module's addresses are engine pointers and come back unchanged; a
// bytecode address is moved into the module's data image, never to 4.
static bool SV_GameIsNative(void) { return VM_ExplicitArgPtr(gvm, 4) == (void *)4; }

static void SV_LocateGameDataChecked(intptr_t gEntsAddr, int numGEntities, int sizeofGEntity, intptr_t clientsAddr,
                                     int sizeofGameClient) {
    if (SV_GameIsNative()) {
        SV_LocateGameData((gentity_t *)VM_ExplicitArgPtr(gvm, gEntsAddr), numGEntities, sizeofGEntity,
                          (gclient_t *)VM_ExplicitArgPtr(gvm, clientsAddr), sizeofGameClient);
        return;
    }
    if (numGEntities < 0 || numGEntities > MAX_GENTITIES)
        Com_Error(ERRLVL_DROP, "SV_LocateGameData: bad entity count %i from " GAME_MODULE_NAME, numGEntities);
    if (sizeofGEntity < (int)sizeof(gentity_t))
        Com_Error(ERRLVL_DROP, "SV_LocateGameData: entity size %i below %i from " GAME_MODULE_NAME, sizeofGEntity, (int)sizeof(gentity_t));
    if (sizeofGameClient < (int)sizeof(playerState_t))
        Com_Error(ERRLVL_DROP, "SV_LocateGameData: client size %i below %i from " GAME_MODULE_NAME, sizeofGameClient,
                  (int)sizeof(playerState_t));
    // the server walks the entities in use and addresses one per client slot
    int maxclients = sv_maxclients->integer;
    int64_t entBytes = (int64_t)(numGEntities > maxclients ? numGEntities : maxclients) * sizeofGEntity;
    int64_t clientBytes = (int64_t)maxclients * sizeofGameClient;
    if (entBytes > 0x7fffffff || clientBytes > 0x7fffffff)
        Com_Error(ERRLVL_DROP, "SV_LocateGameData: arrays larger than the data image of " GAME_MODULE_NAME);
    gentity_t *ents = (gentity_t *)VM_ExplicitCheckedArgPtr(gvm, gEntsAddr, (int)entBytes);
    gclient_t *clients = (gclient_t *)VM_ExplicitCheckedArgPtr(gvm, clientsAddr, (int)clientBytes);
    if (!ents || !clients) Com_Error(ERRLVL_DROP, "SV_LocateGameData: a null array from " GAME_MODULE_NAME);
    SV_LocateGameData(ents, numGEntities, sizeofGEntity, clients, sizeofGameClient);
}

void SV_LocateGameData(gentity_t *gEnts, int numGEntities, int sizeofGEntity_t, gclient_t *clients, int sizeofGameClient) {
    sv.gentities = gEnts;
    sv.gentitySize = sizeofGEntity_t;
    sv.num_entities = numGEntities;
    sv.gameClients = clients;
    sv.gameClientSize = sizeofGameClient;
}

void SV_SetBrushModel(gentity_t *ent, const char *name) {
    if (!name) Com_Error(ERRLVL_DROP, "SV_SetBrushModel: NULL");
    if (name[0] != '*') Com_Error(ERRLVL_DROP, "SV_SetBrushModel: %s isn't a brush model", name);

    ent->s.modelindex = atoi(name + 1);
    clipHandle_t h = CM_InlineModel(ent->s.modelindex);
    vec3_t mins, maxs;
    CM_ModelBounds(h, mins, maxs);
    VectorCopy(mins, ent->r.mins);
    VectorCopy(maxs, ent->r.maxs);
    ent->r.bmodel = qtrue;
    ent->r.contents = -1;  // the model's own contents decide
    SV_LinkEntity(ent);
}

qboolean SV_inPVS(const vec3_t p1, const vec3_t p2) {
    int leafnum = CM_PointLeafnum(p1);
    int cluster = CM_LeafCluster(leafnum);
    int area1 = CM_LeafArea(leafnum);
    byte *mask = CM_ClusterPVS(cluster);

    leafnum = CM_PointLeafnum(p2);
    cluster = CM_LeafCluster(leafnum);
    int area2 = CM_LeafArea(leafnum);
    if (mask && !(mask[cluster >> 3] & (1 << (cluster & 7)))) return qfalse;
    return CM_AreasConnected(area1, area2) ? qtrue : qfalse;
}

qboolean SV_inPVSIgnorePortals(const vec3_t p1, const vec3_t p2) {
    int cluster = CM_LeafCluster(CM_PointLeafnum(p1));
    byte *mask = CM_ClusterPVS(cluster);
    cluster = CM_LeafCluster(CM_PointLeafnum(p2));
    if (mask && !(mask[cluster >> 3] & (1 << (cluster & 7)))) return qfalse;
    return qtrue;
}

void SV_AdjustAreaPortalState(gentity_t *ent, qboolean open) {
    svEntity_t *svEnt = SV_SvEntityForGentity(ent);
    if (svEnt->area2 == -1) return;
    CM_AdjustAreaPortalState(svEnt->area, svEnt->area2, open);
}

qboolean SV_EntityContact(const vec3_t mins, const vec3_t maxs, const gentity_t *gEnt, int capsule) {
    clipHandle_t ch = SV_ClipHandleForEntity(gEnt);
    traceResult_t trace;
    CM_TransformedBoxTrace(&trace, vec3_origin, vec3_origin, mins, maxs, ch, -1, gEnt->r.currentOrigin, gEnt->r.currentAngles, capsule);
    return trace.startsolid;
}

void SV_GetServerinfo(char *buffer, int bufferSize) {
    if (bufferSize < 1) Com_Error(ERRLVL_DROP, "SV_GetServerinfo: bufferSize == %i", bufferSize);
    Y_strncpyz(buffer, Cvar_InfoString(CVAR_SERVERINFO), bufferSize);
}

void SV_GetUsercmd(int clientNum, usercmd_t *cmd) {
    if (clientNum < 0 || clientNum >= sv_maxclients->integer) Com_Error(ERRLVL_DROP, "SV_GetUsercmd: bad clientNum:%i", clientNum);
    *cmd = svs.clients[clientNum].lastUsercmd;
}

// The next token of the map's entity text; 0 once the text is used up.
static qboolean SV_GetEntityToken(char *buffer, int bufferSize) {
    const char *s = COM_Parse(&sv.entityParsePoint);
    Y_strncpyz(buffer, s, bufferSize);
    return (!sv.entityParsePoint && !s[0]) ? qfalse : qtrue;
}

// ===========================================================================
// the system-call handler
// ===========================================================================

// Float arguments and results travel as their 32-bit patterns.
static float SV_ArgFloat(intptr_t word) {
    int32_t bits = (int32_t)word;
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

static intptr_t SV_FloatResult(float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    return (intptr_t)bits;
}

#define ARG_INT(n) ((int)args[n])
#define ARG_STR(n) ((const char *)VM_ArgPtr(args[n]))
#define ARG_BUF(n, len) VM_CheckedArgPtr(args[n], (len))
#define ARG_VEC(n) ((float *)VM_CheckedArgPtr(args[n], (int)sizeof(vec3_t)))
#define ARG_ENT(n) ((gentity_t *)VM_CheckedArgPtr(args[n], (int)sizeof(gentity_t)))

intptr_t SV_GameSystemCalls(intptr_t *args) {
    switch (args[0]) {
        case GAMESYS_PRINT:
            Com_Printf("%s", ARG_STR(1));
            return 0;
        case GAMESYS_ERROR:
            Com_Error(ERRLVL_DROP, "%s", ARG_STR(1));
        case GAMESYS_MILLISECONDS:
            return Sys_Milliseconds();
        case GAMESYS_CVAR_REGISTER:
            Cvar_Register((vmCvar_t *)ARG_BUF(1, (int)sizeof(vmCvar_t)), ARG_STR(2), ARG_STR(3), ARG_INT(4));
            return 0;
        case GAMESYS_CVAR_UPDATE:
            Cvar_Update((vmCvar_t *)ARG_BUF(1, (int)sizeof(vmCvar_t)));
            return 0;
        case GAMESYS_CVAR_SET:
            Cvar_SetSafe(ARG_STR(1), ARG_STR(2));
            return 0;
        case GAMESYS_CVAR_VARIABLE_INTEGER_VALUE:
            return Cvar_VariableIntegerValue(ARG_STR(1));
        case GAMESYS_CVAR_VARIABLE_STRING_BUFFER:
            Cvar_VariableStringBuffer(ARG_STR(1), (char *)ARG_BUF(2, ARG_INT(3)), ARG_INT(3));
            return 0;
        case GAMESYS_ARGC:
            return Cmd_Argc();
        case GAMESYS_ARGV:
            Cmd_ArgvBuffer(ARG_INT(1), (char *)ARG_BUF(2, ARG_INT(3)), ARG_INT(3));
            return 0;
        case GAMESYS_SEND_CONSOLE_COMMAND:
            Cbuf_ExecuteText(ARG_INT(1), ARG_STR(2));
            return 0;
        case GAMESYS_LOCATE_GAME_DATA:
            SV_LocateGameDataChecked(args[1], ARG_INT(2), ARG_INT(3), args[4], ARG_INT(5));
            return 0;
        case GAMESYS_SEND_SERVER_COMMAND: {
            int clientNum = ARG_INT(1);
            const char *text = ARG_STR(2);
            if (clientNum == -1)
                SV_SendServerCommand(nullptr, "%s", text);
            else if (clientNum >= 0 && clientNum < sv_maxclients->integer)
                SV_SendServerCommand(svs.clients + clientNum, "%s", text);
            return 0;
        }
        case GAMESYS_SET_CONFIGSTRING:
            SV_SetConfigstring(ARG_INT(1), ARG_STR(2));
            return 0;
        case GAMESYS_GET_CONFIGSTRING:
            SV_GetConfigstring(ARG_INT(1), (char *)ARG_BUF(2, ARG_INT(3)), ARG_INT(3));
            return 0;
        case GAMESYS_GET_USERINFO:
            SV_GetUserinfo(ARG_INT(1), (char *)ARG_BUF(2, ARG_INT(3)), ARG_INT(3));
            return 0;
        case GAMESYS_SET_USERINFO:
            SV_SetUserinfo(ARG_INT(1), ARG_STR(2));
            return 0;
        case GAMESYS_GET_SERVERINFO:
            SV_GetServerinfo((char *)ARG_BUF(1, ARG_INT(2)), ARG_INT(2));
            return 0;
        case GAMESYS_SET_BRUSH_MODEL:
            SV_SetBrushModel(ARG_ENT(1), ARG_STR(2));
            return 0;
        case GAMESYS_TRACE:
            SV_Trace((traceResult_t *)ARG_BUF(1, (int)sizeof(traceResult_t)), ARG_VEC(2), ARG_VEC(3), ARG_VEC(4), ARG_VEC(5), ARG_INT(6),
                     ARG_INT(7), qfalse);
            return 0;
        case GAMESYS_POINT_CONTENTS:
            return SV_PointContents(ARG_VEC(1), ARG_INT(2));
        case GAMESYS_IN_PVS:
            return SV_inPVS(ARG_VEC(1), ARG_VEC(2));
        case GAMESYS_IN_PVS_IGNORE_PORTALS:
            return SV_inPVSIgnorePortals(ARG_VEC(1), ARG_VEC(2));
        case GAMESYS_ADJUST_AREA_PORTAL_STATE:
            SV_AdjustAreaPortalState(ARG_ENT(1), ARG_INT(2));
            return 0;
        case GAMESYS_AREAS_CONNECTED:
            return CM_AreasConnected(ARG_INT(1), ARG_INT(2));
        case GAMESYS_LINKENTITY:
            SV_LinkEntity(ARG_ENT(1));
            return 0;
        case GAMESYS_UNLINKENTITY:
            SV_UnlinkEntity(ARG_ENT(1));
            return 0;
        case GAMESYS_ENTITIES_IN_BOX: {
            int maxcount = ARG_INT(4);
            if (maxcount < 0) maxcount = 0;
            int *list = (int *)ARG_BUF(3, (int)((int64_t)maxcount * 4 > 0x7fffffff ? -1 : maxcount * 4));
            return SV_AreaEntities(ARG_VEC(1), ARG_VEC(2), list, maxcount);
        }
        case GAMESYS_ENTITY_CONTACT:
            return SV_EntityContact(ARG_VEC(1), ARG_VEC(2), ARG_ENT(3), qfalse);
        case GAMESYS_GET_USERCMD:
            SV_GetUsercmd(ARG_INT(1), (usercmd_t *)ARG_BUF(2, (int)sizeof(usercmd_t)));
            return 0;
        case GAMESYS_GET_ENTITY_TOKEN:
            return SV_GetEntityToken((char *)ARG_BUF(1, ARG_INT(2)), ARG_INT(2));

        case GAMESYS_SIN:
            return SV_FloatResult((float)sin(SV_ArgFloat(args[1])));
        case GAMESYS_COS:
            return SV_FloatResult((float)cos(SV_ArgFloat(args[1])));
        case GAMESYS_ATAN2:
            return SV_FloatResult((float)atan2(SV_ArgFloat(args[1]), SV_ArgFloat(args[2])));
        case GAMESYS_SQRT:
            return SV_FloatResult((float)sqrt(SV_ArgFloat(args[1])));

        default:
            Com_Error(ERRLVL_DROP, "Bad game system trap: %ld", (long)args[0]);
    }
}

// ===========================================================================
// the module's life cycle
// ===========================================================================

int bot_enable;

// Resets what a module start finds: the entity text from its start and no
// client linked to a game entity.
static void SV_InitGameVM(qboolean restart) {
    sv.entityParsePoint = CM_EntityString();
    for (int i = 0; i < sv_maxclients->integer; i++) svs.clients[i].gentity = nullptr;
    VM_Call(gvm, GAMECMD_INIT, sv.time, Com_Milliseconds(), restart);
}

void SV_InitGameProgs(void) {
    cvarRecord_t *var = Cvar_Get("bot_enable", "1", CVAR_LATCH);
    bot_enable = var ? var->integer : 0;

    gvm = VM_Create(GAME_MODULE_NAME, SV_GameSystemCalls, (vmMode_t)Cvar_VariableIntegerValue("vm_game"));
    if (!gvm) Com_Error(ERRLVL_FATAL, "VM_Create on game failed");
    SV_InitGameVM(qfalse);
}

void SV_RestartGameProgs(void) {
    if (!gvm) return;
    VM_Call(gvm, GAMECMD_SHUTDOWN, qtrue);
    gvm = VM_Restart(gvm, qtrue);
    if (!gvm) Com_Error(ERRLVL_FATAL, "VM_Restart on game failed");
    SV_InitGameVM(qtrue);
}

void SV_ShutdownGameProgs(void) {
    if (!gvm) return;
    VM_Call(gvm, GAMECMD_SHUTDOWN, qfalse);
    VM_Free(gvm);
    gvm = nullptr;
}

int SV_GameCommand(void) {
    if (sv.state != SERVER_RUNNING) return 0;
    return (int)VM_Call(gvm, GAMECMD_CONSOLE_COMMAND);
}
