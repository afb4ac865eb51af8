// sv_bot.cpp -- the server's binding to the bot library: the bot cvars, the
// 22 engine services of the import table, binding, set-up and shut-down,
// the bot frame, bot client slots with their console messages and snapshot
// entities, and the debug polygons the library draws.
//
// Sections: cvars, import services, debug polygons, binding, bot clients.
#include "server/server_local.h"

// Connects the bot library and the server in both directions: the library calls the server through
// a table of functions wrapping collision, memory, file and command calls, and the server calls
// the library through the export table kept in botlib_export. SV_BotInitBotLib has to run before
// SV_BotLibSetup, because it sets that pointer and the number of debug records. The per-frame bot
// call goes to the game module instead. A bot takes an ordinary client slot, marked by the address
// type NETADR_BOT, and its commands and snapshot entities are fetched by slot number.
static_assert(BOTLIB_MAX_CLIENTS == MAX_CLIENTS, "the bot library keeps state for every client");

botlibExport_t *botlib_export;
// Null until first needed and again after SV_BotFreeDebugPolygons; when set, it holds exactly
// bot_maxdebugpolys records, which the loops below rely on.
bot_debugpoly_t *debugpolygons;
int bot_maxdebugpolys;

// ===========================================================================
// cvars
// ===========================================================================

void SV_BotInitCvars(void) {
    static const struct {
        const char *name, *value;
        int flags;
    } botCvars[] = {
        {"bot_enable", "1", 0},
        {"bot_developer", "0", CVAR_CHEAT},
        {"bot_debug", "0", CVAR_CHEAT},
        {"bot_maxdebugpolys", "2", 0},
        {"bot_groundonly", "1", 0},
        {"bot_reachability", "0", 0},
        {"bot_visualizejumppads", "0", CVAR_CHEAT},
        {"bot_forceclustering", "0", 0},
        {"bot_forcereachability", "0", 0},
        {"bot_forcewrite", "0", 0},
        {"bot_aasoptimize", "0", 0},
        {"bot_saveroutingcache", "0", 0},
        {"bot_thinktime", "100", CVAR_CHEAT},
        {"bot_reloadcharacters", "0", 0},
        {"bot_testichat", "0", 0},
        {"bot_testrchat", "0", 0},
        {"bot_testsolid", "0", CVAR_CHEAT},
        {"bot_testclusters", "0", CVAR_CHEAT},
        {"bot_fastchat", "0", 0},
        {"bot_nochat", "0", 0},
        {"bot_pause", "0", CVAR_CHEAT},
        {"bot_report", "0", CVAR_CHEAT},
        {"bot_grapple", "0", 0},
        {"bot_rocketjump", "1", 0},
        {"bot_challenge", "0", 0},
        {"bot_minplayers", "0", 0},
        {"bot_interbreedchar", "", CVAR_CHEAT},
        {"bot_interbreedbots", "10", CVAR_CHEAT},
        {"bot_interbreedcycle", "20", CVAR_CHEAT},
        {"bot_interbreedwrite", "", CVAR_CHEAT},
    };
    // Cvar_Get supplies a default only where the cvar does not exist yet, so values set earlier by
    // a config or the command line survive.
    for (const auto &c : botCvars) Cvar_Get(c.name, c.value, c.flags);
}

// ===========================================================================
// import services
// ===========================================================================

static void BotImport_Print(int type, const char *fmt, ...) {
    // Text longer than the buffer is cut. The finished text is then passed as an argument to "%s",
    // so a percent sign in it is not taken for a format.
    char str[2048];
    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(str, sizeof(str), fmt, ap);
    va_end(ap);

    switch (type) {
        case BOTPRINT_MESSAGE:
            Com_Printf("%s", str);
            break;
        case BOTPRINT_WARNING:
            Com_Printf(S_COLOR_YELLOW "Warning: %s", str);
            break;
        case BOTPRINT_ERROR:
            Com_Printf(S_COLOR_RED "Error: %s", str);
            break;
        case BOTPRINT_FATAL:
            Com_Printf(S_COLOR_RED "Fatal: %s", str);
            break;
        case BOTPRINT_EXIT:
            // There is no break here: the case relies on Com_Error leaving the function for good
            // instead of returning.
            Com_Error(ERRLVL_DROP, S_COLOR_RED "Exit: %s", str);
        default:
            Com_Printf("unknown print type\n");
            break;
    }
}

// The library's trace record from the server's; the 16 name bytes stay as
// the caller had them.
static void BotImport_FillTrace(botTrace_t *bsptrace, const traceResult_t *trace) {
    // Fields the server's trace has no counterpart for are set to 0, so the library never reads
    // leftovers from an earlier trace in the same record.
    bsptrace->allSolid = trace->allsolid;
    bsptrace->startSolid = trace->startsolid;
    bsptrace->fraction = trace->fraction;
    VectorCopy(trace->endpos, bsptrace->endPos);
    bsptrace->plane = trace->plane;
    bsptrace->expDist = 0;
    bsptrace->sideNum = 0;
    bsptrace->surface.flags = trace->surfaceFlags;
    bsptrace->surface.value = 0;
    bsptrace->contents = 0;
    bsptrace->entityNum = trace->entityNum;
}

static void BotImport_Trace(botTrace_t *bsptrace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent, int contentmask) {
    traceResult_t trace;
    // the library passes -1 for no pass entity, and game modules any number:
    // only the game's own entities can be passed through
    if (passent < 0 || passent >= sv.num_entities) passent = ENTITYNUM_NONE;
    SV_Trace(&trace, start, mins, maxs, end, passent, contentmask, qfalse);
    BotImport_FillTrace(bsptrace, &trace);
}

static void BotImport_EntityTrace(botTrace_t *bsptrace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int entnum,
                                  int contentmask) {
    // Clips against the one entity entnum instead of the whole world, and so needs no pass entity.
    traceResult_t trace;
    SV_ClipToEntity(&trace, start, mins, maxs, end, entnum, contentmask, qfalse);
    BotImport_FillTrace(bsptrace, &trace);
}

static int BotImport_PointContents(vec3_t point) { return SV_PointContents(point, -1); }

static int BotImport_inPVS(vec3_t p1, vec3_t p2) { return SV_inPVS(p1, p2); }

static char *BotImport_BSPEntityData(void) { return CM_EntityString(); }

static void BotImport_BSPModelMinsMaxsOrigin(int modelnum, vec3_t angles, vec3_t outmins, vec3_t outmaxs, vec3_t origin) {
    vec3_t mins, maxs;
    // Gives the bounds of an inline map model. Example for the rotated case: bounds of (-30 -40 0)
    // to (30 40 0) have a radius of 50, so the box becomes -50 to 50 on every axis, whatever the
    // actual angles are. Each output pointer may be null, and the origin is reported as zero.
    CM_ModelBounds(CM_InlineModel(modelnum), mins, maxs);
    // a rotated model may reach as far as its radius on every axis
    if (angles && (angles[0] || angles[1] || angles[2])) {
        float max = RadiusFromBounds(mins, maxs);
        for (int i = 0; i < 3; i++) {
            mins[i] = -max;
            maxs[i] = max;
        }
    }
    if (outmins) VectorCopy(mins, outmins);
    if (outmaxs) VectorCopy(maxs, outmaxs);
    if (origin) VectorClear(origin);
}

// A command of a bot, run as if the bot's client had sent it; the client
// number comes from the game module, so one outside the slots is ignored.
static void BotClientCommand(int client, const char *command) {
    if (!svs.clients || client < 0 || client >= sv_maxclients->integer || !command) return;
    SV_ExecuteClientCommand(&svs.clients[client], command, qtrue);
}

// The tag marks the block as the bot library's within the zone, apart from the server's own
// allocations.
static void *BotImport_GetMemory(int size) { return Z_TagMalloc(size, MEMTAG_BOTLIB); }

static void BotImport_FreeMemory(void *ptr) { Z_Free(ptr); }

static void *BotImport_HunkAlloc(int size) {
    // Memory from the high end would be lost when a mark is cleared, so a request made while one
    // is set ends in an error instead of a block that vanishes later.
    if (Hunk_CheckMark()) Com_Error(ERRLVL_DROP, "SV_Bot_HunkAlloc: Alloc with marks already set");
    return Hunk_Alloc(size, HUNKPREF_HIGH);
}

// ===========================================================================
// debug polygons
// ===========================================================================

// The records of the count read at binding; made again on first use after
// a server shutdown freed them.
static void SV_BotAllocDebugPolygons(void) {
    // Does nothing when the records already exist, so a changed bot_maxdebugpolys must be preceded
    // by a free, as SV_BotInitBotLib does.
    if (!debugpolygons && bot_maxdebugpolys > 0)
        debugpolygons = (bot_debugpoly_t *)Z_Malloc(bot_maxdebugpolys * (int)sizeof(bot_debugpoly_t));
}

void SV_BotFreeDebugPolygons(void) {
    if (debugpolygons) Z_Free(debugpolygons);
    // Clearing the pointer makes a second call harmless and lets the next request for a record
    // allocate again.
    debugpolygons = nullptr;
}

// Record number of the first free record (record 0 is never handed out), 0 for none.
static int BotImport_FreeDebugPolygon(void) {
    SV_BotAllocDebugPolygons();
    if (!debugpolygons) return 0;
    // Starts at 1 because 0 is the failure value for callers. With the default bot_maxdebugpolys
    // of 2 only record 1 can be handed out; with 1 or 0 there is none.
    for (int i = 1; i < bot_maxdebugpolys; i++) {
        if (!debugpolygons[i].inuse) return i;
    }
    return 0;
}

// A record the library or the module names; numbers outside 1 .. records - 1 are none.
static bot_debugpoly_t *BotImport_DebugPolygon(int id) {
    if (!debugpolygons || id < 1 || id >= bot_maxdebugpolys) return nullptr;
    return &debugpolygons[id];
}

int BotImport_DebugPolygonCreate(int color, int numPoints, vec3_t *points) {
    // Checked before a record is taken, so a refused polygon uses up nothing. The upper limit
    // keeps the copy below within the record's point array.
    if (numPoints < 0 || numPoints > MAX_DEBUGPOLYGON_POINTS || (numPoints && !points)) return 0;
    int i = BotImport_FreeDebugPolygon();
    if (!i) return 0;
    bot_debugpoly_t *poly = &debugpolygons[i];
    poly->inuse = qtrue;
    poly->color = color;
    poly->numPoints = numPoints;
    memcpy(poly->points, points, numPoints * sizeof(vec3_t));
    return i;
}

void BotImport_DebugPolygonDelete(int id) {
    bot_debugpoly_t *poly = BotImport_DebugPolygon(id);
    // Only the flag changes; the points stay until the record is used again, and deleting an
    // unknown or free number has no effect.
    if (poly) poly->inuse = qfalse;
}

static int BotImport_DebugLineCreate(void) {
    int i = BotImport_FreeDebugPolygon();
    if (!i) return 0;
    // Reserves the record with no points, so that it cannot be handed out twice before
    // BotImport_DebugLineShow gives it a shape.
    debugpolygons[i].inuse = qtrue;
    debugpolygons[i].color = 0;
    debugpolygons[i].numPoints = 0;
    return i;
}

// Lines and polygons share one set of records and one numbering, so deleting a line is deleting a
// polygon.
static void BotImport_DebugLineDelete(int line) { BotImport_DebugPolygonDelete(line); }

// The line becomes a flat quadrilateral four units wide.
static void BotImport_DebugLineShow(int line, vec3_t start, vec3_t end, int color) {
    bot_debugpoly_t *poly = BotImport_DebugPolygon(line);
    if (!poly) return;

    vec3_t dir, cross, up = {0, 0, 1};
    VectorSubtract(end, start, dir);
    VectorNormalize(dir);
    float dot = DotProduct(dir, up);
    // For a nearly vertical line the cross product with up shrinks towards zero and gives no
    // usable direction, so the x axis is taken. The negated test also sends a dot product that is
    // not a number this way.
    if (!(dot <= 0.99f && dot >= -0.99f)) {
        VectorSet(cross, 1, 0, 0);
    } else {
        CrossProduct(dir, up, cross);
    }
    VectorNormalize(cross);

    // Two units to each side, with the corners in order around the outline. Example: from (0 0 0)
    // to (100 0 0) cross is (0 -1 0), which gives (0 -2 0), (0 2 0), (100 2 0) and (100 -2 0).
    VectorMA(start, 2, cross, poly->points[0]);
    VectorMA(start, -2, cross, poly->points[1]);
    VectorMA(end, -2, cross, poly->points[2]);
    VectorMA(end, 2, cross, poly->points[3]);
    poly->numPoints = 4;
    poly->color = color;
    poly->inuse = qtrue;
}

void BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points), int value) {
    if (!debugpolygons) return;

    // the library's own drawing, about the first client's position
    if (bot_enable && Cvar_VariableIntegerValue("bot_debug") && botlib_export && svs.clients && svs.clients[0].gentity) {
        // Packs the options into bits: 1 for the first client's lowest button bit, 2 for
        // bot_reachability, 4 for bot_groundonly. With the default cvars the value is 4, or 5
        // while that button is held.
        int parm = svs.clients[0].lastUsercmd.buttons & 1;
        if (Cvar_VariableIntegerValue("bot_reachability")) parm |= 2;
        if (Cvar_VariableIntegerValue("bot_groundonly")) parm |= 4;
        cvarRecord_t *highlight = Cvar_Get("bot_highlightarea", "0", 0);
        // The library keeps variables of its own, so the cvar is handed over before each test for
        // a change at the console to show.
        botlib_export->Export_BotLibVarSet("bot_highlightarea", highlight->string);
        gentity_t *ent = svs.clients[0].gentity;
        botlib_export->BotExportTest(parm, nullptr, ent->r.currentOrigin, ent->r.currentAngles);
    }

    for (int i = 0; i < bot_maxdebugpolys; i++) {
        bot_debugpoly_t *poly = &debugpolygons[i];
        if (poly->inuse) drawPoly(poly->color, poly->numPoints, (float *)poly->points);
    }
}

// ===========================================================================
// binding, set-up, shut-down and frame
// ===========================================================================

void SV_BotFillImport(botlibImport_t *import) {
    import->Print = BotImport_Print;
    import->Trace = BotImport_Trace;
    import->EntityTrace = BotImport_EntityTrace;
    import->PointContents = BotImport_PointContents;
    import->inPVS = BotImport_inPVS;
    import->BSPEntityData = BotImport_BSPEntityData;
    import->BSPModelMinsMaxsOrigin = BotImport_BSPModelMinsMaxsOrigin;
    import->BotClientCommand = BotClientCommand;
    import->GetMemory = BotImport_GetMemory;
    import->FreeMemory = BotImport_FreeMemory;
    import->AvailableMemory = Z_AvailableMemory;
    import->HunkAlloc = BotImport_HunkAlloc;
    import->FS_FOpenFile = FS_FOpenFileByMode;
    import->FS_Read = FS_Read;
    import->FS_Write = FS_Write;
    import->FS_FCloseFile = FS_FCloseFile;
    import->FS_Seek = FS_Seek;
    import->DebugLineCreate = BotImport_DebugLineCreate;
    import->DebugLineDelete = BotImport_DebugLineDelete;
    import->DebugLineShow = BotImport_DebugLineShow;
    import->DebugPolygonCreate = BotImport_DebugPolygonCreate;
    import->DebugPolygonDelete = BotImport_DebugPolygonDelete;
}

void SV_BotInitBotLib(void) {
    // The old records go before the count changes. Otherwise the allocation below would keep an
    // array of the old size while the loops ran to the new count.
    SV_BotFreeDebugPolygons();
    // a negative count means no records; one no int size holds is cut
    bot_maxdebugpolys = Cvar_VariableIntegerValue("bot_maxdebugpolys");
    if (bot_maxdebugpolys < 0) bot_maxdebugpolys = 0;
    // Keeps the byte count of the allocation, a product of two ints, from overflowing.
    if (bot_maxdebugpolys > 0x7fffffff / (int)sizeof(bot_debugpoly_t)) bot_maxdebugpolys = 0x7fffffff / (int)sizeof(bot_debugpoly_t);
    SV_BotAllocDebugPolygons();

    botlibImport_t botlib_import;
    SV_BotFillImport(&botlib_import);
    // A null result leaves the library unbound, which SV_BotLibSetup and SV_BotLibShutdown answer
    // with -1.
    botlib_export = GetBotLibAPI(BOTLIB_API_VERSION, &botlib_import);
}

int SV_BotLibSetup(void) {
    // Disabled bots are no error, so this returns 0 even when the library was never bound.
    if (!bot_enable) return 0;
    if (!botlib_export) {
        Com_Printf(S_COLOR_RED "Error: SV_BotLibSetup without SV_BotInitBotLib\n");
        return -1;
    }
    // Set before the setup call, so the library already knows the base game while it starts up.
    botlib_export->Export_BotLibVarSet("basegame", Cvar_VariableString("com_basegame"));
    return botlib_export->Export_BotLibSetup();
}

int SV_BotLibShutdown(void) {
    if (!botlib_export) return -1;
    return botlib_export->Export_BotLibShutdown();
}

void SV_BotFrame(int time) {
    // Runs the bots through the game module, so without a loaded module there is nothing to call.
    if (!bot_enable || !gvm) return;
    VM_Call(gvm, GAMECMD_BOTAI_START_FRAME, time);
}

// ===========================================================================
// bot clients
// ===========================================================================

int SV_BotAllocateClient(void) {
    if (!svs.clients) return -1;
    int i;
    for (i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state == CS_FREE) break;
    }
    // The loop index equals the slot count only if no free slot was found, and -1 then tells the
    // caller the server is full.
    if (i == sv_maxclients->integer) return -1;

    svClient_t *cl = &svs.clients[i];
    cl->gentity = SV_GentityNum(i);
    cl->gentity->s.number = i;
    // A bot goes straight to active, as it has no connection handshake or download to go through.
    cl->state = CS_ACTIVE;
    cl->lastPacketTime = svs.time;
    // The kick and map restart commands recognise a bot by this address type.
    cl->netchan.remoteAddress.type = NETADR_BOT;
    cl->rate = 16384;
    return i;
}

void SV_BotFreeClient(int clientNum) {
    if (clientNum < 0 || clientNum >= sv_maxclients->integer) Com_Error(ERRLVL_DROP, "SV_BotFreeClient: bad clientNum: %i", clientNum);
    svClient_t *cl = &svs.clients[clientNum];
    cl->state = CS_FREE;
    cl->name[0] = 0;
    // Clears the bot flag on the entity, so that the next player in this slot is not taken for a
    // bot.
    if (cl->gentity) cl->gentity->r.svFlags &= ~SVF_BOTCLIENT;
}

// The next reliable command the bot was sent; a bot reads its commands
// itself, so reading counts as acknowledging and as hearing from it.
int SV_BotGetConsoleMessage(int client, char *buf, int size) {
    if (!svs.clients || client < 0 || client >= sv_maxclients->integer) return 0;
    svClient_t *cl = &svs.clients[client];
    // Refreshed even when no command is waiting, so a bot that polls counts as alive.
    cl->lastPacketTime = svs.time;
    if (cl->commandAcknowledged == cl->commandSequence) return 0;

    cl->commandAcknowledged++;
    // The counters only grow and the mask wraps them into the ring, which requires a power of two
    // for its size. In a ring of 64, command 70 would sit at index 6.
    int index = cl->commandAcknowledged & (MAX_RELIABLE_COMMANDS - 1);
    // An empty command is used up as well, yet the result is 0 and buf is left untouched.
    if (!cl->commandRing[index][0]) return 0;
    Y_strncpyz(buf, cl->commandRing[index], size);
    return 1;
}

// Entity number of the ent'th entity in the bot's latest snapshot, -1 for none.
int SV_BotGetSnapshotEntity(int client, int ent) {
    if (!svs.clients || !svs.snapshotEntities || !svs.numSnapshotEntities || client < 0 || client >= sv_maxclients->integer)
        return -1;
    svClient_t *cl = &svs.clients[client];
    // The frames form a ring indexed by the low bits of the outgoing sequence number.
    svSnapshot_t *frame = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
    if (ent < 0 || ent >= frame->entityCount) return -1;
    return SV_SnapshotEntity(frame, ent)->number;
}
