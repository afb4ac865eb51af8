// aas_entity.cpp -- the library's own record of every game entity: the
// update that decides when an entity is relinked into the areas its box
// touches, the per-frame invalidation, and the entity queries.
#include <cmath>

#include "bots/aas_local.h"

// Tests the array as well as the number, so an entity table that was not allocated makes every
// number out of range. Valid numbers run from 0 to maxEntities - 1.
static int AAS_EntityInRange(int entnum) { return aasworld.entities && entnum >= 0 && entnum < aasworld.maxEntities; }

// ===========================================================================
// updates
// ===========================================================================

static void AAS_UnlinkEntity(aasEntity_t *ent) {
    // Both lists have to be released before their heads are cleared, since these pointers are how
    // the record reaches its links. With null heads the entity counts as linked nowhere.
    AAS_UnlinkFromAreas(ent->areaLinks);
    AAS_UnlinkFromBSPLeaves(ent->leafLinks);
    ent->areaLinks = nullptr;
    ent->leafLinks = nullptr;
}

// Copies the engine's state into the entity's record and relinks it only when its box may have
// moved. A null state just drops the links and leaves the info fields as they were.
int AAS_UpdateEntity(int entnum, botEntityUpdate_t *state) {
    if (!aasworld.loaded) {
        botimport.Print(BOTPRINT_MESSAGE, "AAS_UpdateEntity: not loaded\n");
        return BOTLIBERR_NO_AAS_FILE;
    }
    if (!AAS_EntityInRange(entnum)) return BOTLIBERR_INVALID_ENTITY;
    aasEntity_t *ent = &aasworld.entities[entnum];
    if (!state) {
        AAS_UnlinkEntity(ent);
        return BOTLIBERR_NONE;
    }
    aasEntityInfo_t *info = &ent->info;
    // Needs the previous lastUpdateTime, so it comes before that field is overwritten: a last
    // update at 10.0 and a time of 10.1 give 0.1.
    info->updateInterval = AAS_Time() - info->lastUpdateTime;
    info->type = state->type;
    info->flags = state->flags;
    info->lastUpdateTime = AAS_Time();
    // Saves the origin of the previous update; info->origin still holds it because the new one is
    // copied in further down.
    VectorCopy(info->origin, info->lastOrigin);
    VectorCopy(state->oldOrigin, info->oldOrigin);
    info->groundEnt = state->groundEnt;
    info->solid = state->solid;
    info->modelIndex = state->modelIndex;
    info->modelIndex2 = state->modelIndex2;
    info->frame = state->frame;
    info->event = state->event;
    info->eventParm = state->eventParm;
    info->powerups = state->powerups;
    info->weapon = state->weapon;
    info->legsAnim = state->legsAnim;
    info->torsoAnim = state->torsoAnim;
    info->number = entnum;
    info->valid = 1;

    // everything updated in the first frame after setup is linked
    int relink = aasworld.numFrames == 1;
    if (info->solid == SOLID_BSP) {
        // A brush model's bounds are worked out from its angles, so a turn alone calls for a
        // relink.
        if (!VectorCompare(state->angles, info->angles)) {
            VectorCopy(state->angles, info->angles);
            relink = 1;
        }
        // Must run before the absolute box is built below, which reads these mins and maxs.
        AAS_BSPModelMinsMaxsOrigin(info->modelIndex, info->angles, info->mins, info->maxs, nullptr);
    } else if (info->solid == SOLID_BBOX) {
        if (!VectorCompare(state->mins, info->mins) || !VectorCompare(state->maxs, info->maxs)) {
            VectorCopy(state->mins, info->mins);
            VectorCopy(state->maxs, info->maxs);
            relink = 1;
        }
        // For a box entity the angles are stored without forcing a relink, as its bounds come
        // straight from the state and do not turn.
        VectorCopy(state->angles, info->angles);
    }
    if (!VectorCompare(state->origin, info->origin)) {
        VectorCopy(state->origin, info->origin);
        relink = 1;
    }
    // An entity that kept its place and shape keeps its present links. The world's record is
    // filled in like the others but is never linked here.
    if (!relink || entnum == ENTITYNUM_WORLD) return BOTLIBERR_NONE;

    vec3_t absmins, absmaxs;
    // The stored bounds are relative to the origin: mins of -24 at height 50 give an absolute 26.
    VectorAdd(info->mins, info->origin, absmins);
    VectorAdd(info->maxs, info->origin, absmaxs);
    // The old list is released before its head is replaced; otherwise the entity would stay listed
    // where it used to be.
    AAS_UnlinkFromAreas(ent->areaLinks);
    ent->areaLinks = AAS_LinkEntityClientBBox(absmins, absmaxs, entnum, PRESENCE_NORMAL);
    AAS_UnlinkFromBSPLeaves(ent->leafLinks);
    ent->leafLinks = AAS_BSPLinkEntity(absmins, absmaxs, entnum, 0);
    return BOTLIBERR_NONE;
}

// Forgets the list heads without unlinking anything, so it suits only a moment when the link
// storage itself is being dropped or set up afresh.
void AAS_ResetEntityLinks(void) {
    for (int i = 0; aasworld.entities && i < aasworld.maxEntities; i++) {
        aasworld.entities[i].areaLinks = nullptr;
        aasworld.entities[i].leafLinks = nullptr;
    }
}

// Clears only the valid mark and leaves the links alone. AAS_UpdateEntity sets the mark again, so
// an entity that did not move keeps its links across the invalidation.
void AAS_InvalidateEntities(void) {
    for (int i = 0; aasworld.entities && i < aasworld.maxEntities; i++) {
        aasworld.entities[i].info.valid = 0;
        aasworld.entities[i].info.number = i;
    }
}

// Meant to run after the updates that follow AAS_InvalidateEntities: whatever is still unmarked
// then got no update and loses its links. Run before them, it would unlink every entity.
void AAS_UnlinkInvalidEntities(void) {
    for (int i = 0; aasworld.entities && i < aasworld.maxEntities; i++)
        if (!aasworld.entities[i].info.valid) AAS_UnlinkEntity(&aasworld.entities[i]);
}

// ===========================================================================
// queries
// ===========================================================================

// The entity's record, or null after the caller's out-of-range message.
static aasEntityInfo_t *AAS_CheckedEntity(int entnum, const char *caller) {
    if (AAS_EntityInRange(entnum)) return &aasworld.entities[entnum].info;
    botimport.Print(BOTPRINT_FATAL, "%s: entnum %d out of range\n", caller, entnum);
    return nullptr;
}

// Fills info in every case: on failure it is zeroed, so its valid field reads 0.
void AAS_EntityInfo(int entnum, aasEntityInfo_t *info) {
    if (!aasworld.initialized) {
        botimport.Print(BOTPRINT_FATAL, "AAS_EntityInfo: aasworld not initialized\n");
        memset(info, 0, sizeof(aasEntityInfo_t));
        return;
    }
    const aasEntityInfo_t *ent = AAS_CheckedEntity(entnum, "AAS_EntityInfo");
    if (ent) memcpy(info, ent, sizeof(aasEntityInfo_t));
    else memset(info, 0, sizeof(aasEntityInfo_t));
}

void AAS_EntityOrigin(int entnum, vec3_t origin) {
    const aasEntityInfo_t *ent = AAS_CheckedEntity(entnum, "AAS_EntityOrigin");
    if (ent) VectorCopy(ent->origin, origin);
    else VectorClear(origin);
}

int AAS_EntityModelindex(int entnum) {
    const aasEntityInfo_t *ent = AAS_CheckedEntity(entnum, "AAS_EntityModelindex");
    return ent ? ent->modelIndex : 0;
}

int AAS_EntityType(int entnum) {
    if (!aasworld.initialized) return 0;
    const aasEntityInfo_t *ent = AAS_CheckedEntity(entnum, "AAS_EntityType");
    return ent ? ent->type : 0;
}

int AAS_EntityModelNum(int entnum) {
    if (!aasworld.initialized) return 0;
    const aasEntityInfo_t *ent = AAS_CheckedEntity(entnum, "AAS_EntityModelNum");
    return ent ? ent->modelIndex : 0;
}

// On failure mins and maxs are left untouched, unlike AAS_EntityOrigin, which clears its output.
void AAS_EntitySize(int entnum, vec3_t mins, vec3_t maxs) {
    if (!aasworld.initialized) return;
    const aasEntityInfo_t *ent = AAS_CheckedEntity(entnum, "AAS_EntitySize");
    if (!ent) return;
    VectorCopy(ent->mins, mins);
    VectorCopy(ent->maxs, maxs);
}

void AAS_EntityBSPData(int entnum, entityBspData_t *entdata) {
    const aasEntityInfo_t *info = &aasworld.entities[entnum].info;
    VectorCopy(info->origin, entdata->origin);
    VectorCopy(info->angles, entdata->angles);
    VectorAdd(info->origin, info->mins, entdata->absMins);
    VectorAdd(info->origin, info->maxs, entdata->absMaxs);
    entdata->solid = info->solid;
    // Model index 1 becomes model number 0, and an entity without a model (index 0) gets -1.
    entdata->modelNum = info->modelIndex - 1;
}

// The lowest numbered match wins. Returns 0 and leaves origin unwritten when no mover has that
// model.
int AAS_OriginOfMoverWithModelNum(int modelnum, vec3_t origin) {
    for (int i = 0; aasworld.entities && i < aasworld.maxEntities; i++) {
        const aasEntityInfo_t *info = &aasworld.entities[i].info;
        if (info->type == ENTITYTYPE_MOVER && info->modelIndex == modelnum) {
            VectorCopy(info->origin, origin);
            return 1;
        }
    }
    return 0;
}

// Returns 0 when nothing qualifies.
int AAS_NearestEntity(vec3_t origin, int modelindex) {
    int bestentnum = 0;
    float bestdist = 99999;
    for (int i = 0; aasworld.entities && i < aasworld.maxEntities; i++) {
        const aasEntityInfo_t *info = &aasworld.entities[i].info;
        if (info->modelIndex != modelindex) continue;
        vec3_t dir;
        VectorSubtract(info->origin, origin, dir);
        // Limits the search to a square column: an offset of (30, 30, 100) passes, (40, 0, 0) does
        // not. Height counts only through the distance below.
        if (fabsf(dir[0]) >= 40 || fabsf(dir[1]) >= 40) continue;
        float dist = VectorLength(dir);
        // The strict comparison keeps the lower entity number on a tie.
        if (dist < bestdist) {
            bestdist = dist;
            bestentnum = i;
        }
    }
    return bestentnum;
}

// Works from the areas found at the last relink, not from a fresh look at the origin.
int AAS_BestReachableEntityArea(int entnum) { return AAS_BestReachableLinkArea(aasworld.entities[entnum].areaLinks); }

// Steps through the valid entities, with 0 as the end mark. Passing 0 starts the search at entity
// 1; a negative number starts it at entity 0.
int AAS_NextEntity(int entnum) {
    if (!aasworld.loaded || !aasworld.entities) return 0;
    for (int i = entnum < 0 ? 0 : entnum + 1; i < aasworld.maxEntities; i++)
        if (aasworld.entities[i].info.valid) return i;
    return 0;
}
