// sv_game.cpp -- the game module host: creating, restarting and shutting
// down "yogame", access to the module's entity and client arrays, and the
// system-call handler that serves the module (engine services, memory and
// math, and the bot library's export table for calls 200 and up).
//
// Sections: entity access, the services behind the system calls, the bridge
// (one table of every call's pointer arguments, checked before any service
// runs), the system-call handler, the module's life cycle.
#include <math.h>

#include "server/server_local.h"

// Handle of the loaded game module, null when none is loaded. SV_RestartGameProgs and
// SV_ShutdownGameProgs return at once on null, while SV_GameCommand relies on the server state
// instead. The address translation in SV_LocateGameDataChecked also goes through it, so it has to
// be assigned before the module's init runs.
vm_t *gvm;

// ===========================================================================
// entity access
// ===========================================================================

gentity_t *SV_GentityNum(int num) {
    // without located data there is no array to index
    if (!sv.gentities) Com_Error(ERRLVL_DROP, "SV_GentityNum: the game module has not located its entities");
    // Steps by the record size the module reported, not by sizeof(gentity_t), because a module may
    // append private fields to its records. With a size of 800, entity 3 starts 2400 bytes in. The
    // cast widens the size first, so the product is formed at pointer width. The number is not
    // range-checked here; callers must pass one that lies inside the module's array.
    return (gentity_t *)((byte *)sv.gentities + (intptr_t)sv.gentitySize * num);
}

// Client counterpart of SV_GentityNum: the same stride arithmetic over the client array, with its
// own record size. The slot number is likewise taken as given.
gclient_t *SV_GameClientNum(int num) {
    if (!sv.gameClients) Com_Error(ERRLVL_DROP, "SV_GameClientNum: the game module has not located its clients");
    return (gclient_t *)((byte *)sv.gameClients + (intptr_t)sv.gameClientSize * num);
}

// Inverse of SV_GentityNum: the byte distance from the array start divided by the module's record
// size, so with 800-byte records an offset of 2400 gives 3. The entity must come from the located
// array, and gentitySize must already be set, since it is the divisor.
int SV_NumForGentity(gentity_t *ent) { return (int)(((byte *)ent - (byte *)sv.gentities) / sv.gentitySize); }

// Finds the server's private record through the number stored in the entity, not through its
// address. The module can write that number, so it is checked against the fixed svEntities array
// before it is used as an index.
svEntity_t *SV_SvEntityForGentity(gentity_t *gEnt) {
    if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES) Com_Error(ERRLVL_DROP, "SV_SvEntityForGentity: bad gEnt");
    return &sv.svEntities[gEnt->s.number];
}

// Goes the other way by position: the index within sv.svEntities is also the entity number. The
// lookup ends in SV_GentityNum, so it raises that function's error while no entities are located.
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

// Handles GAMESYS_LOCATE_GAME_DATA with the two addresses still as raw module words. The bridge
// cannot size these arrays from one argument word, because their lengths depend on the entity
// count, the client limit and both record sizes together. The checks run before SV_LocateGameData
// stores anything, so a refused call leaves the previous location in place.
static void SV_LocateGameDataChecked(intptr_t gEntsAddr, int numGEntities, int sizeofGEntity, intptr_t clientsAddr,
                                     int sizeofGameClient) {
    // A native module's arrays sit in ordinary process memory, so there is no data image to
    // measure them against. Its sizes and count are stored as given.
    if (SV_GameIsNative()) {
        SV_LocateGameData((gentity_t *)VM_ExplicitArgPtr(gvm, gEntsAddr), numGEntities, sizeofGEntity,
                          (gclient_t *)VM_ExplicitArgPtr(gvm, clientsAddr), sizeofGameClient);
        return;
    }
    // A count of zero is accepted, as a module may report its arrays before it has entities in
    // use. MAX_GENTITIES is the upper limit because sv.svEntities is indexed by the same numbers.
    if (numGEntities < 0 || numGEntities > MAX_GENTITIES)
        Com_Error(ERRLVL_DROP, "SV_LocateGameData: bad entity count %i from " GAME_MODULE_NAME, numGEntities);
    // The server's gentity_t is the minimum record. A larger size is fine, since access goes
    // through the reported stride, but a smaller one would make the server's view of one entity
    // run into the next.
    if (sizeofGEntity < (int)sizeof(gentity_t))
        Com_Error(ERRLVL_DROP, "SV_LocateGameData: entity size %i below %i from " GAME_MODULE_NAME, sizeofGEntity, (int)sizeof(gentity_t));
    // For clients the minimum is a playerState_t, not a whole client record of the module. What
    // the module keeps beyond that part is its own affair.
    if (sizeofGameClient < (int)sizeof(playerState_t))
        Com_Error(ERRLVL_DROP, "SV_LocateGameData: client size %i below %i from " GAME_MODULE_NAME, sizeofGameClient,
                  (int)sizeof(playerState_t));
    // the server walks the entities in use and addresses one per client slot
    int maxclients = sv_maxclients->integer;
    // The larger of the two counts decides how much must lie inside the image. With 20 entities in
    // use, 64 client slots and 800-byte records, 64 * 800 = 51200 bytes are required, not 16000.
    // The cast comes before the multiplication so that a huge record size from the module cannot
    // overflow 32 bits.
    int64_t entBytes = (int64_t)(numGEntities > maxclients ? numGEntities : maxclients) * sizeofGEntity;
    int64_t clientBytes = (int64_t)maxclients * sizeofGameClient;
    // This limit is what makes the int casts in the two address checks below lossless. For
    // example, 1024 entities of 3000000 bytes come to 3072000000, above 2147483647, and would turn
    // negative as an int.
    if (entBytes > 0x7fffffff || clientBytes > 0x7fffffff)
        Com_Error(ERRLVL_DROP, "SV_LocateGameData: arrays larger than the data image of " GAME_MODULE_NAME);
    // Both translations cover the full byte length of the array, not just its first record, since
    // the server later computes addresses throughout it.
    gentity_t *ents = (gentity_t *)VM_ExplicitCheckedArgPtr(gvm, gEntsAddr, (int)entBytes);
    gclient_t *clients = (gclient_t *)VM_ExplicitCheckedArgPtr(gvm, clientsAddr, (int)clientBytes);
    // A null result is refused here as well, because SV_GentityNum and SV_GameClientNum take a
    // null array to mean that nothing has been located yet.
    if (!ents || !clients) Com_Error(ERRLVL_DROP, "SV_LocateGameData: a null array from " GAME_MODULE_NAME);
    SV_LocateGameData(ents, numGEntities, sizeofGEntity, clients, sizeofGameClient);
}

// Records the location without checking it; SV_LocateGameDataChecked does that for bytecode
// modules. The five values belong together: a new array pointer combined with an old record size
// would make the accessors above compute wrong addresses.
void SV_LocateGameData(gentity_t *gEnts, int numGEntities, int sizeofGEntity_t, gclient_t *clients, int sizeofGameClient) {
    sv.gentities = gEnts;
    sv.gentitySize = sizeofGEntity_t;
    sv.num_entities = numGEntities;
    sv.gameClients = clients;
    sv.gameClientSize = sizeofGameClient;
}

// Turns an entity into one of the map's inline models, taking its bounds from the collision model.
// The name must be an asterisk followed by the model number; a null name or another first
// character drops the game.
void SV_SetBrushModel(gentity_t *ent, const char *name) {
    if (!name) Com_Error(ERRLVL_DROP, "SV_SetBrushModel: NULL");
    if (name[0] != '*') Com_Error(ERRLVL_DROP, "SV_SetBrushModel: %s isn't a brush model", name);

    // The digits after the asterisk are the model index, so "*3" gives 3. The index is kept in the
    // entity's state and also selects the collision model whose bounds are read next.
    ent->s.modelindex = atoi(name + 1);
    clipHandle_t h = CM_InlineModel(ent->s.modelindex);
    vec3_t mins, maxs;
    CM_ModelBounds(h, mins, maxs);
    VectorCopy(mins, ent->r.mins);
    VectorCopy(maxs, ent->r.maxs);
    ent->r.bmodel = qtrue;
    ent->r.contents = -1;  // the model's own contents decide
    // Linking comes last so that it works with the bounds, the bmodel flag and the contents just
    // set. An entity linked earlier would be filed under its old size.
    SV_LinkEntity(ent);
}

// Tests whether p2 may be visible from p1, first through the precomputed cluster visibility and
// then through the areas that are currently connected. Each point is reduced to a leaf, and the
// leaf supplies both cluster and area.
qboolean SV_inPVS(const vec3_t p1, const vec3_t p2) {
    int leafnum = CM_PointLeafnum(p1);
    int cluster = CM_LeafCluster(leafnum);
    int area1 = CM_LeafArea(leafnum);
    // The mask is the visibility row of p1's cluster. It has to be fetched before cluster is
    // reused for p2 below.
    byte *mask = CM_ClusterPVS(cluster);

    leafnum = CM_PointLeafnum(p2);
    cluster = CM_LeafCluster(leafnum);
    int area2 = CM_LeafArea(leafnum);
    // The row holds one bit per cluster, eight to a byte: for cluster 19 that is byte 19 >> 3 = 2
    // and bit 19 & 7 = 3, the mask value 8. Without a mask nothing is ruled out and the decision
    // falls to the areas.
    if (mask && !(mask[cluster >> 3] & (1 << (cluster & 7)))) return qfalse;
    // Areas are joined or separated at run time through SV_AdjustAreaPortalState, so two points
    // whose clusters see each other can still be reported as out of sight while a portal between
    // them is closed.
    return CM_AreasConnected(area1, area2) ? qtrue : qfalse;
}

// The same cluster test as SV_inPVS without the area step, so closed portals make no difference.
// It can answer true where SV_inPVS answers false, but not the reverse.
qboolean SV_inPVSIgnorePortals(const vec3_t p1, const vec3_t p2) {
    int cluster = CM_LeafCluster(CM_PointLeafnum(p1));
    byte *mask = CM_ClusterPVS(cluster);
    cluster = CM_LeafCluster(CM_PointLeafnum(p2));
    if (mask && !(mask[cluster >> 3] & (1 << (cluster & 7)))) return qfalse;
    return qtrue;
}

// Opens or closes the connection between the two areas recorded for the entity. A null entity ends
// in SV_SvEntityForGentity's error, which is why the call table lets null through for this call.
void SV_AdjustAreaPortalState(gentity_t *ent, qboolean open) {
    svEntity_t *svEnt = SV_SvEntityForGentity(ent);
    // With no second area recorded there are no two sides to connect, so the request is ignored
    // without an error.
    if (svEnt->area2 == -1) return;
    CM_AdjustAreaPortalState(svEnt->area, svEnt->area2, open);
}

// Tests for overlap by tracing the box from the origin to the origin. A move of zero length cannot
// hit anything on its way, so startsolid alone tells whether the box already touches the entity's
// model at its current position and angles. The content mask of -1 has every bit set, so no kind
// of contents is left out.
qboolean SV_EntityContact(const vec3_t mins, const vec3_t maxs, const gentity_t *gEnt, int capsule) {
    clipHandle_t ch = SV_ClipHandleForEntity(gEnt);
    traceResult_t trace;
    CM_TransformedBoxTrace(&trace, vec3_origin, vec3_origin, mins, maxs, ch, -1, gEnt->r.currentOrigin, gEnt->r.currentAngles, capsule);
    return trace.startsolid;
}

void SV_GetServerinfo(char *buffer, int bufferSize) {
    // At least one byte is needed for the terminating zero; a smaller size is treated as a module
    // error, not quietly skipped.
    if (bufferSize < 1) Com_Error(ERRLVL_DROP, "SV_GetServerinfo: bufferSize == %i", bufferSize);
    // The info string is built by the cvar system from the variables flagged CVAR_SERVERINFO and
    // cut to the caller's buffer if it is longer.
    Y_strncpyz(buffer, Cvar_InfoString(CVAR_SERVERINFO), bufferSize);
}

// Copies the last command received from a client. The number comes from the module and indexes
// svs.clients directly, so an invalid one drops the game; there would be no command to hand back.
void SV_GetUsercmd(int clientNum, usercmd_t *cmd) {
    if (clientNum < 0 || clientNum >= sv_maxclients->integer) Com_Error(ERRLVL_DROP, "SV_GetUsercmd: bad clientNum:%i", clientNum);
    *cmd = svs.clients[clientNum].lastUsercmd;
}

// Client number -1 addresses everyone, which SV_SendServerCommand takes as a null client. Other
// numbers outside the slots are ignored without an error. The text is passed as an argument to
// "%s", so percent signs in it are sent as they stand and not read as format codes.
void SV_GameSendServerCommand(int clientNum, const char *text) {
    if (clientNum == -1)
        SV_SendServerCommand(nullptr, "%s", text);
    else if (clientNum >= 0 && clientNum < sv_maxclients->integer)
        SV_SendServerCommand(svs.clients + clientNum, "%s", text);
}

// Ignores a number outside the client slots, unlike SV_GetUsercmd, which raises an error. This
// call has no result to fill in, so there is nothing the module could misread.
void SV_GameDropClient(int clientNum, const char *reason) {
    if (clientNum < 0 || clientNum >= sv_maxclients->integer) return;
    SV_DropClient(svs.clients + clientNum, reason);
}

// Whether a module path names one of the engine's own configuration files in
// the game folder ("./autoexec.cfg" and "/gvconfig.cfg" included).
static qboolean SV_IsEngineConfigFile(const char *path) {
    static const char *const configs[] = {"autoexec.cfg", CONFIG_NAME, CONFIG_NAME_SERVER};
    const char *name = path;
    // Removes leading separators and "./" pairs in whatever order they occur. "./\\autoexec.cfg"
    // loses "./" first, then the backslashes, and ends as "autoexec.cfg". The loop stops at the
    // first other character, and also at the end of the string, as the terminating zero matches
    // neither case.
    for (;;) {
        if (*name == '/' || *name == '\\')
            name++;
        else if (name[0] == '.' && (name[1] == '/' || name[1] == '\\'))
            name += 2;
        else
            break;
    }
    // The whole remaining name has to match, so "maps/autoexec.cfg" is not taken for the engine's
    // file of that name.
    for (const char *config : configs) {
        if (!Y_stricmp(name, config)) return qtrue;
    }
    return qfalse;
}

// Opens a file for the module. The engine's configuration files run as
// console commands at start-up, so a module may read them but never write.
static int SV_GameFOpenFile(const char *path, fileHandle_t *f, fsMode_t mode) {
    // Every mode other than FSMODE_READ is refused for these files, not just plain writing. A null
    // path skips the test, because there is no name to compare, and goes on to the file system
    // call.
    if (path && mode != FSMODE_READ && SV_IsEngineConfigFile(path)) {
        Com_Printf(S_COLOR_YELLOW "WARNING: " GAME_MODULE_NAME " may not write the configuration file %s\n", path);
        // The handle is cleared so that a module that ignores the -1 result does not go on with
        // whatever number its variable held before.
        if (f) *f = 0;
        return -1;
    }
    return FS_FOpenFileByMode(path, f, mode);
}

// The next token of the map's entity text; 0 once the text is used up.
static qboolean SV_GetEntityToken(char *buffer, int bufferSize) {
    // COM_Parse moves sv.entityParsePoint forward, so successive calls walk through the map text.
    // The position is server state shared by all callers and returns to the beginning only in
    // SV_InitGameVM.
    const char *s = COM_Parse(&sv.entityParsePoint);
    Y_strncpyz(buffer, s, bufferSize);
    // Both conditions are needed. An empty token while the parse point is still set is a real,
    // empty value and must not end the module's reading, and a last token with text in it still
    // counts after the parse point has become null.
    return (!sv.entityParsePoint && !s[0]) ? qfalse : qtrue;
}

// ===========================================================================
// the bridge: argument words into the values the services take
// ===========================================================================

static constexpr sysArg_t SA_ENT = SA_Rec((int)sizeof(gentity_t));
// Goals and inventories appear in many rows below, so their sizes are named once. Changing
// botGoal_t changes the size checked for every row that uses this constant.
static constexpr sysArg_t SA_GOAL = SA_Rec((int)sizeof(botGoal_t));
// The inventory is an array of 32-bit integers and the bridge checks bytes, hence the element
// count times four.
static constexpr sysArg_t SA_INV = SA_Rec(BOTLIB_INVENTORY_SIZE * (int)sizeof(int32_t));

// Every call with a pointer argument (VM_BridgeArgs checks them before any
// service runs); calls not listed take words only.
static constexpr sysCallArgs_t sysCallArgs[] = {
    {GAMESYS_PRINT, {SA_S}},
    {GAMESYS_ERROR, {SA_S}},
    {GAMESYS_CVAR_REGISTER, {SA_Opt(SA_REC(vmCvar_t)), SA_S, SA_S}},
    {GAMESYS_CVAR_UPDATE, {SA_REC(vmCvar_t)}},
    {GAMESYS_CVAR_SET, {SA_S, SA_S}},
    {GAMESYS_CVAR_VARIABLE_INTEGER_VALUE, {SA_S}},
    {GAMESYS_CVAR_VARIABLE_STRING_BUFFER, {SA_S, SA_Text(3)}},
    {GAMESYS_ARGV, {SA_I, SA_Text(3)}},
    {GAMESYS_FS_FOPEN_FILE, {SA_S, SA_REC(fileHandle_t)}},
    {GAMESYS_FS_READ, {SA_Sized(2)}},
    {GAMESYS_FS_WRITE, {SA_Sized(2)}},
    {GAMESYS_SEND_CONSOLE_COMMAND, {SA_I, SA_S}},
    // call 15 checks its two arrays itself: their lengths depend on each other
    {GAMESYS_DROP_CLIENT, {SA_I, SA_S}},
    {GAMESYS_SEND_SERVER_COMMAND, {SA_I, SA_S}},
    {GAMESYS_SET_CONFIGSTRING, {SA_I, SA_S}},
    {GAMESYS_GET_CONFIGSTRING, {SA_I, SA_Sized(3)}},
    {GAMESYS_GET_USERINFO, {SA_I, SA_Sized(3)}},
    {GAMESYS_SET_USERINFO, {SA_I, SA_S}},
    {GAMESYS_GET_SERVERINFO, {SA_Sized(2)}},
    {GAMESYS_SET_BRUSH_MODEL, {SA_ENT, SA_S}},
    {GAMESYS_TRACE, {SA_REC(traceResult_t), SA_V, SA_VO, SA_VO, SA_V}},
    {GAMESYS_POINT_CONTENTS, {SA_V}},
    {GAMESYS_IN_PVS, {SA_V, SA_V}},
    {GAMESYS_IN_PVS_IGNORE_PORTALS, {SA_V, SA_V}},
    {GAMESYS_ADJUST_AREA_PORTAL_STATE, {SA_Opt(SA_ENT)}},  // null: the service's own error
    {GAMESYS_LINKENTITY, {SA_ENT}},
    {GAMESYS_UNLINKENTITY, {SA_ENT}},
    {GAMESYS_ENTITIES_IN_BOX, {SA_V, SA_V, SA_Array(4, 4)}},
    {GAMESYS_ENTITY_CONTACT, {SA_V, SA_V, SA_ENT}},
    {GAMESYS_GET_USERCMD, {SA_I, SA_REC(usercmd_t)}},
    {GAMESYS_GET_ENTITY_TOKEN, {SA_Text(2)}},
    {GAMESYS_FS_GETFILELIST, {SA_S, SA_S, SA_Sized(4)}},
    {GAMESYS_DEBUG_POLYGON_CREATE, {SA_I, SA_I, SA_Array(2, (int)sizeof(vec3_t))}},

    {GAMESYS_MEMSET, {SA_Bytes(3)}},
    {GAMESYS_MEMCPY, {SA_Bytes(3), SA_Bytes(3)}},
    {GAMESYS_STRNCPY, {SA_Bytes(3), SA_S}},
    {GAMESYS_MATRIXMULTIPLY, {SA_Rec(36), SA_Rec(36), SA_Rec(36)}},
    {GAMESYS_ANGLEVECTORS, {SA_V, SA_VO, SA_VO, SA_VO}},
    {GAMESYS_PERPENDICULARVECTOR, {SA_V, SA_V}},

    {GAMESYS_BOTLIB_LIBVAR_SET, {SA_S, SA_S}},
    {GAMESYS_BOTLIB_LIBVAR_GET, {SA_S, SA_Text(3)}},
    {GAMESYS_BOTLIB_PC_ADD_GLOBAL_DEFINE, {SA_S}},
    {GAMESYS_BOTLIB_LOAD_MAP, {SA_S}},
    {GAMESYS_BOTLIB_UPDATENTITY, {SA_I, SA_REC(botEntityUpdate_t)}},
    {GAMESYS_BOTLIB_TEST, {SA_I, SA_S, SA_VO, SA_VO}},
    {GAMESYS_BOTLIB_GET_CONSOLE_MESSAGE, {SA_I, SA_Text(3)}},
    {GAMESYS_BOTLIB_USER_COMMAND, {SA_I, SA_REC(usercmd_t)}},

    {GAMESYS_AAS_ENTITY_INFO, {SA_I, SA_REC(aasEntityInfo_t)}},
    {GAMESYS_AAS_PRESENCE_TYPE_BOUNDING_BOX, {SA_I, SA_V, SA_V}},
    {GAMESYS_AAS_POINT_AREA_NUM, {SA_V}},
    {GAMESYS_AAS_TRACE_AREAS, {SA_V, SA_V, SA_Array(5, 4), SA_Opt(SA_Array(5, (int)sizeof(vec3_t)))}},
    {GAMESYS_AAS_POINT_CONTENTS, {SA_V}},
    {GAMESYS_AAS_VALUE_FOR_BSP_EPAIR_KEY, {SA_I, SA_S, SA_Text(4)}},
    {GAMESYS_AAS_VECTOR_FOR_BSP_EPAIR_KEY, {SA_I, SA_S, SA_V}},
    {GAMESYS_AAS_FLOAT_FOR_BSP_EPAIR_KEY, {SA_I, SA_S, SA_Rec(4)}},
    {GAMESYS_AAS_INT_FOR_BSP_EPAIR_KEY, {SA_I, SA_S, SA_Rec(4)}},
    {GAMESYS_AAS_AREA_TRAVEL_TIME_TO_GOAL_AREA, {SA_I, SA_V}},
    {GAMESYS_AAS_SWIMMING, {SA_V}},
    {GAMESYS_AAS_PREDICT_CLIENT_MOVEMENT, {SA_REC(aasClientMove_t), SA_I, SA_V, SA_I, SA_I, SA_V, SA_V}},

    {GAMESYS_EA_SAY, {SA_I, SA_S}},
    {GAMESYS_EA_SAY_TEAM, {SA_I, SA_S}},
    {GAMESYS_EA_USE_ITEM, {SA_I, SA_S}},
    {GAMESYS_EA_DROP_ITEM, {SA_I, SA_S}},
    {GAMESYS_EA_USE_INV, {SA_I, SA_S}},
    {GAMESYS_EA_DROP_INV, {SA_I, SA_S}},
    {GAMESYS_EA_COMMAND, {SA_I, SA_S}},
    {GAMESYS_EA_MOVE, {SA_I, SA_V}},
    {GAMESYS_EA_VIEW, {SA_I, SA_V}},
    {GAMESYS_EA_GET_INPUT, {SA_I, SA_I, SA_REC(botInput_t)}},

    {GAMESYS_AI_LOAD_CHARACTER, {SA_S}},
    {GAMESYS_AI_CHARACTERISTIC_STRING, {SA_I, SA_I, SA_Text(4)}},
    {GAMESYS_AI_QUEUE_CONSOLE_MESSAGE, {SA_I, SA_I, SA_S}},
    {GAMESYS_AI_NEXT_CONSOLE_MESSAGE, {SA_I, SA_REC(botConsoleMessage_t)}},
    {GAMESYS_AI_INITIAL_CHAT, {SA_I, SA_S, SA_I, SA_S, SA_S, SA_S, SA_S, SA_S, SA_S, SA_S, SA_S}},
    {GAMESYS_AI_REPLY_CHAT, {SA_I, SA_S, SA_I, SA_I, SA_S, SA_S, SA_S, SA_S, SA_S, SA_S, SA_S, SA_S}},
    {GAMESYS_AI_STRING_CONTAINS, {SA_S, SA_S}},
    {GAMESYS_AI_FIND_MATCH, {SA_S, SA_REC(botMatch_t)}},
    {GAMESYS_AI_MATCH_VARIABLE, {SA_REC(botMatch_t), SA_I, SA_Text(4)}},
    {GAMESYS_AI_UNIFY_WHITE_SPACES, {SA_S}},               // only ever shortens the text
    {GAMESYS_AI_REPLACE_SYNONYMS, {SA_Rec(GAME_BOT_MESSAGE_SIZE)}},  // may lengthen it
    {GAMESYS_AI_LOAD_CHAT_FILE, {SA_I, SA_S, SA_S}},
    {GAMESYS_AI_SET_CHAT_NAME, {SA_I, SA_S}},
    {GAMESYS_AI_PUSH_GOAL, {SA_I, SA_GOAL}},
    {GAMESYS_AI_GOAL_NAME, {SA_I, SA_Text(3)}},
    {GAMESYS_AI_GET_TOP_GOAL, {SA_I, SA_GOAL}},
    {GAMESYS_AI_GET_SECOND_GOAL, {SA_I, SA_GOAL}},
    {GAMESYS_AI_CHOOSE_LTG_ITEM, {SA_I, SA_V, SA_INV}},
    {GAMESYS_AI_CHOOSE_NBG_ITEM, {SA_I, SA_V, SA_INV, SA_I, SA_Opt(SA_GOAL)}},
    {GAMESYS_AI_TOUCHING_GOAL, {SA_V, SA_GOAL}},
    {GAMESYS_AI_ITEM_GOAL_IN_VIS_BUT_NOT_VISIBLE, {SA_I, SA_V, SA_V, SA_GOAL}},
    {GAMESYS_AI_GET_LEVEL_ITEM_GOAL, {SA_I, SA_S, SA_GOAL}},
    {GAMESYS_AI_LOAD_ITEM_WEIGHTS, {SA_I, SA_S}},
    {GAMESYS_AI_SAVE_GOAL_FUZZY_LOGIC, {SA_I, SA_S}},
    {GAMESYS_AI_MOVE_TO_GOAL, {SA_REC(botMoveResult_t), SA_I, SA_GOAL}},
    {GAMESYS_AI_MOVE_IN_DIRECTION, {SA_I, SA_V}},
    {GAMESYS_AI_REACHABILITY_AREA, {SA_V}},
    {GAMESYS_AI_MOVEMENT_VIEW_TARGET, {SA_I, SA_GOAL, SA_I, SA_I, SA_V}},
    {GAMESYS_AI_INIT_MOVE_STATE, {SA_I, SA_REC(botInitMove_t)}},
    {GAMESYS_AI_CHOOSE_BEST_FIGHT_WEAPON, {SA_I, SA_INV}},
    {GAMESYS_AI_GET_WEAPON_INFO, {SA_I, SA_I, SA_REC(weaponInfo_t)}},
    {GAMESYS_AI_LOAD_WEAPON_WEIGHTS, {SA_I, SA_S}},
    {GAMESYS_AI_GENETIC_PARENTS_AND_CHILD_SELECTION, {SA_I, SA_Array(1, 4), SA_Rec(4), SA_Rec(4), SA_Rec(4)}},
    {GAMESYS_AI_GET_NEXT_CAMP_SPOT_GOAL, {SA_I, SA_GOAL}},
    {GAMESYS_AI_GET_MAP_LOCATION_GOAL, {SA_S, SA_GOAL}},
    {GAMESYS_AI_NUM_INITIAL_CHATS, {SA_I, SA_S}},
    {GAMESYS_AI_GET_CHAT_MESSAGE, {SA_I, SA_Text(3)}},
    {GAMESYS_AI_PREDICT_VISIBLE_POSITION, {SA_V, SA_I, SA_GOAL, SA_I, SA_V}},
};

// The library changes call 521's text in place as a chat message buffer, and
// reads a match record only inside its string.
static_assert(GAME_BOT_MESSAGE_SIZE == sizeof(botMatch_t::string), "call 521's buffer is one chat message");

// Built at compile time from the table above, so the handler finds a call's row by its number
// without searching the list on each call. A new call with pointer arguments needs its row in the
// table as well as its case in the switch, or its pointer words would reach the service without
// having been checked.
static constexpr sysCallIndex_t<GAMESYS_LAST> sysCallIndex = VM_BuildCallIndex<GAMESYS_LAST>(sysCallArgs);

// ===========================================================================
// the system-call handler
// ===========================================================================

#define I(n) ((int)a[n])
#define F(n) VM_ArgFloat(a[n])
// Wraps a bridged word so that it converts to the pointer type of the parameter it is passed to.
// That needs a declared parameter type; in a variable argument list there is none, which is why
// the print and error calls add an explicit cast.
#define P(n) (sysPtr_t{a[n]})
// Calls the getter at each use instead of holding a pointer, so the check for a bound library is
// made again for every bot call.
#define BOTLIB (SV_BotExport())

// The bound bot library; a module reaching it without one is dropped.
static botlibExport_t *SV_BotExport(void) {
    // The library is optional and the module may be loaded without it. The check sits here so that
    // the many cases below can use the export table directly.
    if (!botlib_export) Com_Error(ERRLVL_DROP, "SV_GameSystemCalls: no bot library for " GAME_MODULE_NAME);
    return botlib_export;
}

// Valid slots run from 0 to one below the client limit: with a limit of 8, slot 7 passes while 8
// and -1 do not.
static bool SV_ValidClientNum(int clientNum) { return clientNum >= 0 && clientNum < sv_maxclients->integer; }

// Entry point for requests from the module. args[0] is the call number and the words after it are
// the arguments. The bridge fills a with checked copies, and the switch passes them on through I,
// F and P. Calls without a result return 0. The module can issue calls while it is itself inside
// VM_Call, so this can run before SV_InitGameProgs has returned.
intptr_t SV_GameSystemCalls(intptr_t *args) {
    // One slot more than the argument count, so that an argument keeps the same number here as in
    // args: I(1) is the first argument and slot 0 belongs to the call number.
    intptr_t a[VM_SYSCALL_ARGS + 1];
    // Runs before the switch so that a bad pointer is caught before a service has had any effect.
    // The name passed last identifies this handler to the bridge.
    VM_BridgeArgs(VM_CallArgsRow(sysCallArgs, sysCallIndex, args[0]), args, a, "SV_GameSystemCalls");

    switch (args[0]) {
        // engine services
        case GAMESYS_PRINT:
            Com_Printf("%s", (const char *)P(1));
            return 0;
        case GAMESYS_ERROR:
            // No return follows because Com_Error does not come back; control never reaches the
            // milliseconds case below.
            Com_Error(ERRLVL_DROP, "%s", (const char *)P(1));
        case GAMESYS_MILLISECONDS:
            return Sys_Milliseconds();
        case GAMESYS_CVAR_REGISTER:
            Cvar_Register(P(1), P(2), P(3), I(4));
            return 0;
        case GAMESYS_CVAR_UPDATE:
            Cvar_Update(P(1));
            return 0;
        case GAMESYS_CVAR_SET:
            Cvar_SetSafe(P(1), P(2));
            return 0;
        case GAMESYS_CVAR_VARIABLE_INTEGER_VALUE:
            return Cvar_VariableIntegerValue(P(1));
        case GAMESYS_CVAR_VARIABLE_STRING_BUFFER:
            Cvar_VariableStringBuffer(P(1), P(2), I(3));
            return 0;
        case GAMESYS_ARGC:
            return Cmd_Argc();
        case GAMESYS_ARGV:
            Cmd_ArgvBuffer(I(1), P(2), I(3));
            return 0;
        case GAMESYS_FS_FOPEN_FILE:
            // Goes through the wrapper and not straight to the file system, as the wrapper holds
            // the rule about the engine's configuration files.
            return SV_GameFOpenFile(P(1), P(2), (fsMode_t)I(3));
        case GAMESYS_FS_READ:
            FS_Read(P(1), I(2), I(3));
            return 0;
        case GAMESYS_FS_WRITE:
            FS_Write(P(1), I(2), I(3));
            return 0;
        case GAMESYS_FS_FCLOSE_FILE:
            FS_FCloseFile(I(1));
            return 0;
        case GAMESYS_SEND_CONSOLE_COMMAND:
            Cbuf_ExecuteText(I(1), P(2));
            return 0;
        case GAMESYS_LOCATE_GAME_DATA:
            SV_LocateGameDataChecked(args[1], I(2), I(3), args[4], I(5));
            return 0;
        case GAMESYS_DROP_CLIENT:
            SV_GameDropClient(I(1), P(2));
            return 0;
        case GAMESYS_SEND_SERVER_COMMAND:
            SV_GameSendServerCommand(I(1), P(2));
            return 0;
        case GAMESYS_SET_CONFIGSTRING:
            SV_SetConfigstring(I(1), P(2));
            return 0;
        case GAMESYS_GET_CONFIGSTRING:
            SV_GetConfigstring(I(1), P(2), I(3));
            return 0;
        case GAMESYS_GET_USERINFO:
            SV_GetUserinfo(I(1), P(2), I(3));
            return 0;
        case GAMESYS_SET_USERINFO:
            SV_SetUserinfo(I(1), P(2));
            return 0;
        case GAMESYS_GET_SERVERINFO:
            SV_GetServerinfo(P(1), I(2));
            return 0;
        case GAMESYS_SET_BRUSH_MODEL:
            SV_SetBrushModel(P(1), P(2));
            return 0;
        case GAMESYS_TRACE:
            SV_Trace(P(1), P(2), P(3), P(4), P(5), I(6), I(7), qfalse);
            return 0;
        case GAMESYS_POINT_CONTENTS:
            return SV_PointContents(P(1), I(2));
        case GAMESYS_IN_PVS:
            return SV_inPVS(P(1), P(2));
        case GAMESYS_IN_PVS_IGNORE_PORTALS:
            return SV_inPVSIgnorePortals(P(1), P(2));
        case GAMESYS_ADJUST_AREA_PORTAL_STATE:
            SV_AdjustAreaPortalState(P(1), (qboolean)I(2));
            return 0;
        case GAMESYS_AREAS_CONNECTED:
            return CM_AreasConnected(I(1), I(2));
        case GAMESYS_LINKENTITY:
            SV_LinkEntity(P(1));
            return 0;
        case GAMESYS_UNLINKENTITY:
            SV_UnlinkEntity(P(1));
            return 0;
        case GAMESYS_ENTITIES_IN_BOX:
            // A negative list size becomes 0, so -5 asks for no entries. The table sizes the list
            // by the same argument at four bytes an entry: a size of 16 means that 64 bytes must
            // be writable.
            return SV_AreaEntities(P(1), P(2), P(3), I(4) < 0 ? 0 : I(4));
        case GAMESYS_ENTITY_CONTACT:
            // The last argument is the capsule flag, fixed to false, so this call tests a box.
            return SV_EntityContact(P(1), P(2), P(3), qfalse);
        case GAMESYS_BOT_ALLOCATE_CLIENT:
            return SV_BotAllocateClient();
        case GAMESYS_BOT_FREE_CLIENT:
            SV_BotFreeClient(I(1));
            return 0;
        case GAMESYS_GET_USERCMD:
            SV_GetUsercmd(I(1), P(2));
            return 0;
        case GAMESYS_GET_ENTITY_TOKEN:
            return SV_GetEntityToken(P(1), I(2));
        case GAMESYS_FS_GETFILELIST:
            return FS_GetFileList(P(1), P(2), P(3), I(4));
        case GAMESYS_DEBUG_POLYGON_CREATE:
            return BotImport_DebugPolygonCreate(I(1), I(2), P(3));
        case GAMESYS_DEBUG_POLYGON_DELETE:
            BotImport_DebugPolygonDelete(I(1));
            return 0;

        // memory, strings and math
        case GAMESYS_MEMSET:
            // The shared memory and math calls receive both the raw words and the bridged ones,
            // and the helper's result word is returned as it is. VMCALL_ names select the
            // operation, independently of this module's own call numbers.
            return VM_CommonCall(VMCALL_MEMSET, args, a);
        case GAMESYS_MEMCPY:
            return VM_CommonCall(VMCALL_MEMCPY, args, a);
        case GAMESYS_STRNCPY:
            return VM_CommonCall(VMCALL_STRNCPY, args, a);
        case GAMESYS_SIN:
            return VM_CommonCall(VMCALL_SIN, args, a);
        case GAMESYS_COS:
            return VM_CommonCall(VMCALL_COS, args, a);
        case GAMESYS_ATAN2:
            return VM_CommonCall(VMCALL_ATAN2, args, a);
        case GAMESYS_SQRT:
            return VM_CommonCall(VMCALL_SQRT, args, a);
        case GAMESYS_MATRIXMULTIPLY:
            // The three matrices are 3 by 3 floats, which is where the 36 bytes in the table come
            // from: 9 * 4. The third one receives the product.
            MatrixMultiply(P(1), P(2), P(3));
            return 0;
        case GAMESYS_ANGLEVECTORS:
            AngleVectors(P(1), P(2), P(3), P(4));
            return 0;
        case GAMESYS_PERPENDICULARVECTOR:
            PerpendicularVector(P(1), P(2));
            return 0;
        case GAMESYS_FLOOR:
            return VM_CommonCall(VMCALL_FLOOR, args, a);
        case GAMESYS_CEIL:
            return VM_CommonCall(VMCALL_CEIL, args, a);

        // bot library control
        case GAMESYS_BOTLIB_SETUP:
            // Setup and shutdown are server functions and do not pass through BOTLIB, so the
            // missing-library error of SV_BotExport is not raised at this point.
            return SV_BotLibSetup();
        case GAMESYS_BOTLIB_SHUTDOWN:
            return SV_BotLibShutdown();
        case GAMESYS_BOTLIB_LIBVAR_SET:
            return BOTLIB->Export_BotLibVarSet(P(1), P(2));
        case GAMESYS_BOTLIB_LIBVAR_GET:
            return BOTLIB->Export_BotLibVarGet(P(1), P(2), I(3));
        case GAMESYS_BOTLIB_PC_ADD_GLOBAL_DEFINE:
            return BOTLIB->PC_AddGlobalDefine(P(1));
        case GAMESYS_BOTLIB_START_FRAME:
            return BOTLIB->Export_BotLibStartFrame(F(1));
        case GAMESYS_BOTLIB_LOAD_MAP:
            return BOTLIB->Export_BotLibLoadMap(P(1));
        case GAMESYS_BOTLIB_UPDATENTITY:
            return BOTLIB->Export_BotLibUpdateEntity(I(1), P(2));
        case GAMESYS_BOTLIB_TEST:
            return BOTLIB->BotExportTest(I(1), P(2), P(3), P(4));
        case GAMESYS_BOTLIB_GET_SNAPSHOT_ENTITY:
            return SV_BotGetSnapshotEntity(I(1), I(2));
        case GAMESYS_BOTLIB_GET_CONSOLE_MESSAGE:
            return SV_BotGetConsoleMessage(I(1), P(2), I(3));
        case GAMESYS_BOTLIB_USER_COMMAND:
            // The number is checked before it indexes svs.clients. A command for an invalid slot
            // is dropped quietly and the module still gets 0.
            if (SV_ValidClientNum(I(1))) SV_ClientThink(&svs.clients[I(1)], P(2));
            return 0;

        // navigation
        case GAMESYS_AAS_ENTITY_INFO:
            BOTLIB->AAS_EntityInfo(I(1), P(2));
            return 0;
        case GAMESYS_AAS_INITIALIZED:
            return BOTLIB->AAS_Initialized();
        case GAMESYS_AAS_PRESENCE_TYPE_BOUNDING_BOX:
            BOTLIB->AAS_PresenceTypeBoundingBox(I(1), P(2), P(3));
            return 0;
        case GAMESYS_AAS_TIME:
            // The result must go back as a float's bits in an integer word. Returning the float
            // directly would convert it, so a time of 12.75 would reach the module as the integer
            // 12.
            return VM_FloatResult(BOTLIB->AAS_Time());
        case GAMESYS_AAS_POINT_AREA_NUM:
            return BOTLIB->AAS_PointAreaNum(P(1));
        case GAMESYS_AAS_TRACE_AREAS:
            // Argument 5 is the capacity of both output arrays, and the table sizes them from it:
            // 10 areas need 40 bytes of numbers and, if the module asks for points, 120 bytes of
            // vectors. The points array may be null.
            return BOTLIB->AAS_TraceAreas(P(1), P(2), P(3), P(4), I(5));
        case GAMESYS_AAS_POINT_CONTENTS:
            return BOTLIB->AAS_PointContents(P(1));
        case GAMESYS_AAS_NEXT_BSP_ENTITY:
            return BOTLIB->AAS_NextBSPEntity(I(1));
        case GAMESYS_AAS_VALUE_FOR_BSP_EPAIR_KEY:
            return BOTLIB->AAS_ValueForBSPEpairKey(I(1), P(2), P(3), I(4));
        case GAMESYS_AAS_VECTOR_FOR_BSP_EPAIR_KEY:
            return BOTLIB->AAS_VectorForBSPEpairKey(I(1), P(2), P(3));
        case GAMESYS_AAS_FLOAT_FOR_BSP_EPAIR_KEY:
            // The value itself is written through the pointer, so the return word is the library's
            // own result code and needs no float conversion, even for this float key.
            return BOTLIB->AAS_FloatForBSPEpairKey(I(1), P(2), P(3));
        case GAMESYS_AAS_INT_FOR_BSP_EPAIR_KEY:
            return BOTLIB->AAS_IntForBSPEpairKey(I(1), P(2), P(3));
        case GAMESYS_AAS_AREA_REACHABILITY:
            return BOTLIB->AAS_AreaReachability(I(1));
        case GAMESYS_AAS_AREA_TRAVEL_TIME_TO_GOAL_AREA:
            return BOTLIB->AAS_AreaTravelTimeToGoalArea(I(1), P(2), I(3), I(4));
        case GAMESYS_AAS_SWIMMING:
            return BOTLIB->AAS_Swimming(P(1));
        case GAMESYS_AAS_PREDICT_CLIENT_MOVEMENT:
            return BOTLIB->AAS_PredictClientMovement(P(1), I(2), P(3), I(4), I(5), P(6), P(7), I(8), I(9), F(10), I(11), I(12), I(13));

        // elementary actions
        case GAMESYS_EA_SAY:
            BOTLIB->EA_Say(I(1), P(2));
            return 0;
        case GAMESYS_EA_SAY_TEAM:
            BOTLIB->EA_SayTeam(I(1), P(2));
            return 0;
        case GAMESYS_EA_USE_ITEM:
            BOTLIB->EA_UseItem(I(1), P(2));
            return 0;
        case GAMESYS_EA_DROP_ITEM:
            BOTLIB->EA_DropItem(I(1), P(2));
            return 0;
        case GAMESYS_EA_USE_INV:
            BOTLIB->EA_UseInv(I(1), P(2));
            return 0;
        case GAMESYS_EA_DROP_INV:
            BOTLIB->EA_DropInv(I(1), P(2));
            return 0;
        case GAMESYS_EA_GESTURE:
            BOTLIB->EA_Gesture(I(1));
            return 0;
        case GAMESYS_EA_COMMAND:
            BOTLIB->EA_Command(I(1), P(2));
            return 0;
        case GAMESYS_EA_SELECT_WEAPON:
            BOTLIB->EA_SelectWeapon(I(1), I(2));
            return 0;
        case GAMESYS_EA_TALK:
            BOTLIB->EA_Talk(I(1));
            return 0;
        case GAMESYS_EA_ATTACK:
        case GAMESYS_EA_ALT_ATTACK:  // modules built for the engine expect attack here
            BOTLIB->EA_Attack(I(1));
            return 0;
        case GAMESYS_EA_USE:
            BOTLIB->EA_Use(I(1));
            return 0;
        case GAMESYS_EA_RESPAWN:
            BOTLIB->EA_Respawn(I(1));
            return 0;
        case GAMESYS_EA_JUMP:
            BOTLIB->EA_Jump(I(1));
            return 0;
        case GAMESYS_EA_DELAYED_JUMP:
            BOTLIB->EA_DelayedJump(I(1));
            return 0;
        case GAMESYS_EA_CROUCH:
            BOTLIB->EA_Crouch(I(1));
            return 0;
        case GAMESYS_EA_MOVE_UP:
            BOTLIB->EA_MoveUp(I(1));
            return 0;
        case GAMESYS_EA_MOVE_DOWN:
            BOTLIB->EA_MoveDown(I(1));
            return 0;
        case GAMESYS_EA_MOVE_FORWARD:
            BOTLIB->EA_MoveForward(I(1));
            return 0;
        case GAMESYS_EA_MOVE_BACK:
            BOTLIB->EA_MoveBack(I(1));
            return 0;
        case GAMESYS_EA_MOVE_LEFT:
            BOTLIB->EA_MoveLeft(I(1));
            return 0;
        case GAMESYS_EA_MOVE_RIGHT:
            BOTLIB->EA_MoveRight(I(1));
            return 0;
        case GAMESYS_EA_MOVE:
            BOTLIB->EA_Move(I(1), P(2), F(3));
            return 0;
        case GAMESYS_EA_VIEW:
            BOTLIB->EA_View(I(1), P(2));
            return 0;
        case GAMESYS_EA_END_REGULAR:
            BOTLIB->EA_EndRegular(I(1), F(2));
            return 0;
        case GAMESYS_EA_GET_INPUT:
            BOTLIB->EA_GetInput(I(1), F(2), P(3));
            return 0;
        case GAMESYS_EA_RESET_INPUT:
            BOTLIB->EA_ResetInput(I(1));
            return 0;

        // bot intelligence
        case GAMESYS_AI_LOAD_CHARACTER:
            return BOTLIB->BotLoadCharacter(P(1), F(2));
        case GAMESYS_AI_FREE_CHARACTER:
            BOTLIB->BotFreeCharacter(I(1));
            return 0;
        case GAMESYS_AI_CHARACTERISTIC_FLOAT:
            return VM_FloatResult(BOTLIB->Characteristic_Float(I(1), I(2)));
        case GAMESYS_AI_CHARACTERISTIC_BFLOAT:
            // The bounded variants differ in how the limits are read: here they are floats and the
            // result is packed as a float, while the integer variant below uses plain words
            // throughout.
            return VM_FloatResult(BOTLIB->Characteristic_BFloat(I(1), I(2), F(3), F(4)));
        case GAMESYS_AI_CHARACTERISTIC_INTEGER:
            return BOTLIB->Characteristic_Integer(I(1), I(2));
        case GAMESYS_AI_CHARACTERISTIC_BINTEGER:
            return BOTLIB->Characteristic_BInteger(I(1), I(2), I(3), I(4));
        case GAMESYS_AI_CHARACTERISTIC_STRING:
            BOTLIB->Characteristic_String(I(1), I(2), P(3), I(4));
            return 0;
        case GAMESYS_AI_ALLOC_CHAT_STATE:
            return BOTLIB->BotAllocChatState();
        case GAMESYS_AI_FREE_CHAT_STATE:
            BOTLIB->BotFreeChatState(I(1));
            return 0;
        case GAMESYS_AI_QUEUE_CONSOLE_MESSAGE:
            BOTLIB->BotQueueConsoleMessage(I(1), I(2), P(3));
            return 0;
        case GAMESYS_AI_REMOVE_CONSOLE_MESSAGE:
            BOTLIB->BotRemoveConsoleMessage(I(1), I(2));
            return 0;
        case GAMESYS_AI_NEXT_CONSOLE_MESSAGE:
            return BOTLIB->BotNextConsoleMessage(I(1), P(2));
        case GAMESYS_AI_NUM_CONSOLE_MESSAGE:
            return BOTLIB->BotNumConsoleMessages(I(1));
        case GAMESYS_AI_INITIAL_CHAT:
            // Arguments 4 to 11 are the eight variable strings of the chat. The reply call below
            // has one more integer ahead of them, so there the same eight sit at 5 to 12.
            BOTLIB->BotInitialChat(I(1), P(2), I(3), P(4), P(5), P(6), P(7), P(8), P(9), P(10), P(11));
            return 0;
        case GAMESYS_AI_REPLY_CHAT:
            return BOTLIB->BotReplyChat(I(1), P(2), I(3), I(4), P(5), P(6), P(7), P(8), P(9), P(10), P(11), P(12));
        case GAMESYS_AI_CHAT_LENGTH:
            return BOTLIB->BotChatLength(I(1));
        case GAMESYS_AI_ENTER_CHAT:
            BOTLIB->BotEnterChat(I(1), I(2), I(3));
            return 0;
        case GAMESYS_AI_STRING_CONTAINS:
            return BOTLIB->StringContains(P(1), P(2), I(3));
        case GAMESYS_AI_FIND_MATCH:
            // The third argument is a set of bits, so it is made unsigned: a word of -1 becomes
            // 0xffffffff.
            return BOTLIB->BotFindMatch(P(1), P(2), (unsigned)I(3));
        case GAMESYS_AI_MATCH_VARIABLE:
            BOTLIB->BotMatchVariable(P(1), I(2), P(3), I(4));
            return 0;
        case GAMESYS_AI_UNIFY_WHITE_SPACES:
            BOTLIB->UnifyWhiteSpaces(P(1));
            return 0;
        case GAMESYS_AI_REPLACE_SYNONYMS:
            BOTLIB->BotReplaceSynonyms(P(1), (unsigned)I(2));
            return 0;
        case GAMESYS_AI_LOAD_CHAT_FILE:
            return BOTLIB->BotLoadChatFile(I(1), P(2), P(3));
        case GAMESYS_AI_SET_CHAT_GENDER:
            BOTLIB->BotSetChatGender(I(1), I(2));
            return 0;
        case GAMESYS_AI_SET_CHAT_NAME:
            BOTLIB->BotSetChatName(I(1), P(2));
            return 0;
        case GAMESYS_AI_RESET_GOAL_STATE:
            BOTLIB->BotResetGoalState(I(1));
            return 0;
        case GAMESYS_AI_RESET_AVOID_GOALS:
            BOTLIB->BotResetAvoidGoals(I(1));
            return 0;
        case GAMESYS_AI_PUSH_GOAL:
            BOTLIB->BotPushGoal(I(1), P(2));
            return 0;
        case GAMESYS_AI_POP_GOAL:
            BOTLIB->BotPopGoal(I(1));
            return 0;
        case GAMESYS_AI_EMPTY_GOAL_STACK:
            BOTLIB->BotEmptyGoalStack(I(1));
            return 0;
        case GAMESYS_AI_DUMP_AVOID_GOALS:
            BOTLIB->BotDumpAvoidGoals(I(1));
            return 0;
        case GAMESYS_AI_DUMP_GOAL_STACK:
            BOTLIB->BotDumpGoalStack(I(1));
            return 0;
        case GAMESYS_AI_GOAL_NAME:
            BOTLIB->BotGoalName(I(1), P(2), I(3));
            return 0;
        case GAMESYS_AI_GET_TOP_GOAL:
            return BOTLIB->BotGetTopGoal(I(1), P(2));
        case GAMESYS_AI_GET_SECOND_GOAL:
            return BOTLIB->BotGetSecondGoal(I(1), P(2));
        case GAMESYS_AI_CHOOSE_LTG_ITEM:
            return BOTLIB->BotChooseLTGItem(I(1), P(2), P(3), I(4));
        case GAMESYS_AI_CHOOSE_NBG_ITEM:
            // The goal in argument 5 is optional in the table, so the library can receive null
            // here. The other goal calls require a record.
            return BOTLIB->BotChooseNBGItem(I(1), P(2), P(3), I(4), P(5), F(6));
        case GAMESYS_AI_TOUCHING_GOAL:
            return BOTLIB->BotTouchingGoal(P(1), P(2));
        case GAMESYS_AI_ITEM_GOAL_IN_VIS_BUT_NOT_VISIBLE:
            return BOTLIB->BotItemGoalInVisButNotVisible(I(1), P(2), P(3), P(4));
        case GAMESYS_AI_GET_LEVEL_ITEM_GOAL:
            return BOTLIB->BotGetLevelItemGoal(I(1), P(2), P(3));
        case GAMESYS_AI_AVOID_GOAL_TIME:
            return VM_FloatResult(BOTLIB->BotAvoidGoalTime(I(1), I(2)));
        case GAMESYS_AI_INIT_LEVEL_ITEMS:
            BOTLIB->BotInitLevelItems();
            return 0;
        case GAMESYS_AI_UPDATE_ENTITY_ITEMS:
            BOTLIB->BotUpdateEntityItems();
            return 0;
        case GAMESYS_AI_LOAD_ITEM_WEIGHTS:
            return BOTLIB->BotLoadItemWeights(I(1), P(2));
        case GAMESYS_AI_FREE_ITEM_WEIGHTS:
            BOTLIB->BotFreeItemWeights(I(1));
            return 0;
        case GAMESYS_AI_SAVE_GOAL_FUZZY_LOGIC:
            BOTLIB->BotSaveGoalFuzzyLogic(I(1), P(2));
            return 0;
        case GAMESYS_AI_ALLOC_GOAL_STATE:
            return BOTLIB->BotAllocGoalState(I(1));
        case GAMESYS_AI_FREE_GOAL_STATE:
            BOTLIB->BotFreeGoalState(I(1));
            return 0;
        case GAMESYS_AI_RESET_MOVE_STATE:
            BOTLIB->BotResetMoveState(I(1));
            return 0;
        case GAMESYS_AI_MOVE_TO_GOAL:
            // The result record comes first and the move state second, the reverse of the usual
            // order in these calls. The outcome is written into that record, so the call itself
            // returns 0.
            BOTLIB->BotMoveToGoal(P(1), I(2), P(3), I(4));
            return 0;
        case GAMESYS_AI_MOVE_IN_DIRECTION:
            return BOTLIB->BotMoveInDirection(I(1), P(2), F(3), I(4));
        case GAMESYS_AI_RESET_AVOID_REACH:
            BOTLIB->BotResetAvoidReach(I(1));
            return 0;
        case GAMESYS_AI_RESET_LAST_AVOID_REACH:
            BOTLIB->BotResetLastAvoidReach(I(1));
            return 0;
        case GAMESYS_AI_REACHABILITY_AREA:
            return BOTLIB->BotReachabilityArea(P(1), I(2));
        case GAMESYS_AI_MOVEMENT_VIEW_TARGET:
            return BOTLIB->BotMovementViewTarget(I(1), P(2), I(3), F(4), P(5));
        case GAMESYS_AI_ALLOC_MOVE_STATE:
            return BOTLIB->BotAllocMoveState();
        case GAMESYS_AI_FREE_MOVE_STATE:
            BOTLIB->BotFreeMoveState(I(1));
            return 0;
        case GAMESYS_AI_INIT_MOVE_STATE:
            BOTLIB->BotInitMoveState(I(1), P(2));
            return 0;
        case GAMESYS_AI_CHOOSE_BEST_FIGHT_WEAPON:
            return BOTLIB->BotChooseBestFightWeapon(I(1), P(2));
        case GAMESYS_AI_GET_WEAPON_INFO:
            BOTLIB->BotGetWeaponInfo(I(1), I(2), P(3));
            return 0;
        case GAMESYS_AI_LOAD_WEAPON_WEIGHTS:
            return BOTLIB->BotLoadWeaponWeights(I(1), P(2));
        case GAMESYS_AI_ALLOC_WEAPON_STATE:
            return BOTLIB->BotAllocWeaponState();
        case GAMESYS_AI_FREE_WEAPON_STATE:
            BOTLIB->BotFreeWeaponState(I(1));
            return 0;
        case GAMESYS_AI_RESET_WEAPON_STATE:
            BOTLIB->BotResetWeaponState(I(1));
            return 0;
        case GAMESYS_AI_GENETIC_PARENTS_AND_CHILD_SELECTION:
            // Argument 1 is the number of rankings and also sizes the array in argument 2, four
            // bytes per entry. The last three pointers each refer to a single 4-byte value through
            // which the selection is handed back.
            return BOTLIB->GeneticParentsAndChildSelection(I(1), P(2), P(3), P(4), P(5));
        case GAMESYS_AI_INTERBREED_GOAL_FUZZY_LOGIC:
            BOTLIB->BotInterbreedGoalFuzzyLogic(I(1), I(2), I(3));
            return 0;
        case GAMESYS_AI_MUTATE_GOAL_FUZZY_LOGIC:
            BOTLIB->BotMutateGoalFuzzyLogic(I(1), F(2));
            return 0;
        case GAMESYS_AI_GET_NEXT_CAMP_SPOT_GOAL:
            return BOTLIB->BotGetNextCampSpotGoal(I(1), P(2));
        case GAMESYS_AI_GET_MAP_LOCATION_GOAL:
            return BOTLIB->BotGetMapLocationGoal(P(1), P(2));
        case GAMESYS_AI_NUM_INITIAL_CHATS:
            return BOTLIB->BotNumInitialChats(I(1), P(2));
        case GAMESYS_AI_GET_CHAT_MESSAGE:
            BOTLIB->BotGetChatMessage(I(1), P(2), I(3));
            return 0;
        case GAMESYS_AI_REMOVE_FROM_AVOID_GOALS:
            BOTLIB->BotRemoveFromAvoidGoals(I(1), I(2));
            return 0;
        case GAMESYS_AI_PREDICT_VISIBLE_POSITION:
            return BOTLIB->BotPredictVisiblePosition(P(1), I(2), P(3), I(4), P(5));

        default:
            // A number without a case ends here and drops the game; returning 0 could be mistaken
            // for a result. As with the error call, nothing needs to follow because Com_Error does
            // not return.
            Com_Error(ERRLVL_DROP, "Bad game system trap: %ld", (long)args[0]);
    }
}

#undef I
#undef F
#undef P
#undef BOTLIB

// ===========================================================================
// the module's life cycle
// ===========================================================================

int bot_enable;

// Resets what a module start finds: the entity text from its start and no
// client linked to a game entity.
static void SV_InitGameVM(qboolean restart) {
    // Set before the init call, since the module may fetch entity tokens while it initialises.
    // After a restart the old position would be at the end of the text, and the new start would
    // find no entities.
    sv.entityParsePoint = CM_EntityString();
    // Client slots outlive the module, so their entity pointers could still refer to data of the
    // previous run. They are cleared before the new module gets control.
    for (int i = 0; i < sv_maxclients->integer; i++) svs.clients[i].gentity = nullptr;
    // The module runs its start-up inside this call and uses the system-call handler meanwhile,
    // for instance to report its entity arrays. The restart flag lets it tell a fresh load from a
    // restart.
    VM_Call(gvm, GAMECMD_INIT, sv.time, Com_Milliseconds(), restart);
}

// First start of the module for a map: reads the bot setting, loads the module and then
// initialises it with restart set to false. gvm has to be assigned before SV_InitGameVM, because
// system calls made during init depend on it.
void SV_InitGameProgs(void) {
    cvarRecord_t *var = Cvar_Get("bot_enable", "1", CVAR_LATCH);
    // Keeps a plain integer copy of the setting, with 0 if the variable could not be obtained.
    // Later changes to the variable do not alter this copy until this function runs again.
    bot_enable = var ? var->integer : 0;

    // Registers SV_GameSystemCalls as the handler for the module's requests. The vm_game variable
    // selects the mode in which the module is run.
    gvm = VM_Create(GAME_MODULE_NAME, SV_GameSystemCalls, (vmMode_t)Cvar_VariableIntegerValue("vm_game"));
    // Fatal, whereas the argument errors above only drop the game: without its game module the
    // server has nothing to run.
    if (!gvm) Com_Error(ERRLVL_FATAL, "VM_Create on game failed");
    SV_InitGameVM(qfalse);
}

// Restarts the loaded module without a full load. The order is fixed: the running module is told
// to shut down, its VM is restarted, and then it is initialised again. Both calls into the module
// carry qtrue, so it knows that a restart is under way. Without a loaded module nothing happens.
void SV_RestartGameProgs(void) {
    if (!gvm) return;
    VM_Call(gvm, GAMECMD_SHUTDOWN, qtrue);
    // The returned handle replaces the old one; it may differ or be null, so the old value must
    // not be used after this line.
    gvm = VM_Restart(gvm, qtrue);
    if (!gvm) Com_Error(ERRLVL_FATAL, "VM_Restart on game failed");
    SV_InitGameVM(qtrue);
}

// Ends the module for good, with qfalse telling it that no restart follows. Its shutdown code has
// to run before VM_Free, while the module can still execute and make system calls.
void SV_ShutdownGameProgs(void) {
    if (!gvm) return;
    VM_Call(gvm, GAMECMD_SHUTDOWN, qfalse);
    VM_Free(gvm);
    // Clearing the handle makes a second shutdown, or a later restart request, return at its first
    // line instead of using a freed VM.
    gvm = nullptr;
}

// Offers the current console command to the module and passes back its answer. Outside the running
// state the module is not called and 0 is returned. The command is not passed as an argument; the
// module reads its words through the GAMESYS_ARGC and GAMESYS_ARGV calls.
int SV_GameCommand(void) {
    if (sv.state != SERVER_RUNNING) return 0;
    return (int)VM_Call(gvm, GAMECMD_CONSOLE_COMMAND);
}
