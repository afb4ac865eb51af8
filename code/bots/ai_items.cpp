// ai_items.cpp -- what bots know of the items in the level: the item
// configuration (one description per kind of item, read once at setup), the
// level items (made from the map's entities at every map load, then kept up
// to date from the live item entities), the named map locations and camp
// spots, and the lookups that turn any of them into a goal.
//
// Sections: field table, configuration, level item heap, map load, entity
// updates, lookups.
#include "bots/bots_local.h"

// Owned by the goal setup, which loads and frees it. Level items refer to its entries by index, so
// they must be freed or rebuilt when it is replaced.
itemConfig_t *itemconfig;
// Head of a doubly linked list with the newest record first; the records themselves lie in
// levelitemheap.
levelItem_t *levelitems;
// Number of items made from the map. It does not shrink when records are removed and is the base
// for the numbers of dropped items.
int numlevelitems;
// Read from the library variable at setup; it decides which of the three exclusion flags
// BotLevelItemAllowed tests.
int g_gametype;

// Ceilings of the two counts, whatever a module sets. Every map item is a game
// entity and every dropped item a live one linked to one record, so a level
// never holds more than twice MAX_GENTITIES level items.
#define MAX_ITEMINFO MAX_GENTITIES
#define MAX_LEVELITEMS (2 * MAX_GENTITIES)

static levelItem_t *levelitemheap;  // zone block of "max_levelitems" records
// Unused records of the heap, chained through next; null when all are taken or there is no heap.
static levelItem_t *freelevelitems;
// These two lists hold separately allocated records, unlike the level items, and are rebuilt at
// each map load.
static mapLocation_t *maplocations;
static campSpot_t *campspots;

// ===========================================================================
// field table
// ===========================================================================

#define ITEMINFO_OFS(x) (int)offsetof(itemInfo_t, x)

// What may stand inside an iteminfo block. The class name and the number are missing on purpose:
// LoadItemConfig takes the first from the text before the block and counts the second. The entry
// with the null name ends the table.
static constexpr fieldDesc_t iteminfo_fields[] = {
    {"name", ITEMINFO_OFS(name), FIELD_STRING, 0, 0, 0, nullptr},
    {"model", ITEMINFO_OFS(model), FIELD_STRING, 0, 0, 0, nullptr},
    {"modelindex", ITEMINFO_OFS(modelindex), FIELD_INT, 0, 0, 0, nullptr},
    {"type", ITEMINFO_OFS(type), FIELD_INT, 0, 0, 0, nullptr},
    {"index", ITEMINFO_OFS(index), FIELD_INT, 0, 0, 0, nullptr},
    {"respawntime", ITEMINFO_OFS(respawntime), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"mins", ITEMINFO_OFS(mins), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr},
    {"maxs", ITEMINFO_OFS(maxs), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};
// Stops the build when a field of the table does not fit the record, since ReadStructure writes
// through these offsets into raw memory.
static_assert(FieldsFitRecord(iteminfo_fields, sizeof(itemInfo_t)), "iteminfo_fields");

static const structDesc_t iteminfo_struct = {(int)sizeof(itemInfo_t), iteminfo_fields};

// ===========================================================================
// configuration
// ===========================================================================

itemConfig_t *LoadItemConfig(const char *filename) {
    int max = Y_FloatToInt(LibVarValue("max_iteminfo", "256"));
    // A negative count would turn into a huge size in the allocation below. The variable itself is
    // corrected too, so a later load does not report it again.
    if (max < 0) {
        botimport.Print(BOTPRINT_ERROR, "max_iteminfo = %d\n", max);
        LibVarSet("max_iteminfo", "256");
        max = 256;
    }
    // A level holds at most MAX_GENTITIES entities, so it can never show more
    // kinds of item than that; a larger count would only ask the zone for a
    // block it may not have, a fatal error.
    if (max > MAX_ITEMINFO) max = MAX_ITEMINFO;
    char path[64];
    // Works on a bounded copy; a name longer than 63 characters is cut off.
    Y_strncpyz(path, filename, sizeof(path));
    pcSource_t *source = BotLoadScriptSource(path);
    if (!source) return nullptr;
    // a zone block: the game may change the level (clearing the hunk) and
    // keep the library set up
    itemConfig_t *ic = (itemConfig_t *)GetClearedMemory((uint32_t)(sizeof(itemConfig_t) + max * sizeof(itemInfo_t)));
    // The array lies right behind the header in the same block, so one FreeMemory on the
    // configuration releases both and itemInfos must not be freed by itself.
    ic->itemInfos = (itemInfo_t *)(ic + 1);
    ic->numItemInfo = 0;

    scriptToken_t token;
    while (PC_ReadToken(source, &token)) {
        if (strcmp(token.text, "iteminfo")) {
            SourceError(source, "unknown definition %s", token.text);
            goto fail;
        }
        // Tested before the entry is touched, as the array has room for exactly max of them. With
        // max 2, the third iteminfo ends the load.
        if (ic->numItemInfo >= max) {
            SourceError(source, "more than %d item info defined", max);
            goto fail;
        }
        {
            itemInfo_t *ii = &ic->itemInfos[ic->numItemInfo];
            memset(ii, 0, sizeof(*ii));
            if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) goto fail;
            StripDoubleQuotes(token.text);
            Y_strncpyz(ii->classname, token.text, sizeof(ii->classname));
            if (!ReadStructure(source, &iteminfo_struct, (char *)ii)) goto fail;
            // The count goes up only after the whole block has been read, so each number equals
            // its index in the array.
            ii->number = ic->numItemInfo++;
        }
    }
    FreeSource(source);
    // A file without any iteminfo is only a warning: the caller still gets a valid, empty
    // configuration.
    if (!ic->numItemInfo) botimport.Print(BOTPRINT_WARNING, "no item info loaded\n");
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", path);
    return ic;

// Any error discards the whole configuration, entries already read included; callers get either a
// complete one or null.
fail:
    FreeSource(source);
    FreeMemory(ic);
    return nullptr;
}

// ===========================================================================
// level item heap
// ===========================================================================

static void InitLevelItemHeap(void) {
    // Every level item pointer into the old block dies here, so the caller must also reset the
    // levelitems list, as BotInitLevelItems does.
    if (levelitemheap) FreeMemory(levelitemheap);
    levelitemheap = nullptr;
    freelevelitems = nullptr;
    int max = AAS_CountVariable("max_levelitems", "1024");
    if (max > MAX_LEVELITEMS) max = MAX_LEVELITEMS;  // more never fit in the zone
    // Without a heap the free list stays null and AllocLevelItem reports that it is out of items.
    if (max < 1) return;
    levelitemheap = (levelItem_t *)GetClearedMemory((uint32_t)(max * sizeof(levelItem_t)));
    // Chains the records in order: with max 3, record 0 points to 1, 1 to 2, and 2 ends the list.
    for (int i = 0; i < max - 1; i++) levelitemheap[i].next = &levelitemheap[i + 1];
    levelitemheap[max - 1].next = nullptr;
    freelevelitems = levelitemheap;
}

// Takes the first free record. The caller must fill it and put it on the list, or give it back
// with FreeLevelItem.
static levelItem_t *AllocLevelItem(void) {
    levelItem_t *li = freelevelitems;
    if (!li) {
        botimport.Print(BOTPRINT_FATAL, "out of level items\n");
        return nullptr;
    }
    // The link has to be read before the record is cleared. Clearing matters because records are
    // reused: zero means no entity, no flags and no timeout.
    freelevelitems = li->next;
    memset(li, 0, sizeof(*li));
    return li;
}

// The record must already be off the levelitems list, or not yet on it: next is reused for the
// free list, and a record still linked would lead a walk of the level items into the free ones.
static void FreeLevelItem(levelItem_t *li) {
    li->next = freelevelitems;
    freelevelitems = li;
}

// Adds at the head, so walks meet the latest record first: dropped items before map items, and map
// items in reverse order of the map.
static void AddLevelItemToList(levelItem_t *li) {
    if (levelitems) levelitems->prev = li;
    li->prev = nullptr;
    li->next = levelitems;
    levelitems = li;
}

static void RemoveLevelItemFromList(levelItem_t *li) {
    // No predecessor means the record is the head, so the head pointer moves on instead. The
    // record's own links stay as they were.
    if (li->prev) li->prev->next = li->next;
    else levelitems = li->next;
    if (li->next) li->next->prev = li->prev;
}

static void FreeInfoEntities(void) {
    for (mapLocation_t *ml = maplocations, *next; ml; ml = next) {
        // The link is saved first, since it can't be read once the record is freed.
        next = ml->next;
        FreeMemory(ml);
    }
    maplocations = nullptr;
    for (campSpot_t *cs = campspots, *next; cs; cs = next) {
        next = cs->next;
        FreeMemory(cs);
    }
    campspots = nullptr;
}

// Drops everything tied to the current level but not the item configuration. All pointers are
// cleared, so it may be called twice, or before any map was loaded.
void BotFreeLevelItems(void) {
    FreeInfoEntities();
    if (levelitemheap) FreeMemory(levelitemheap);
    levelitemheap = nullptr;
    freelevelitems = nullptr;
    levelitems = nullptr;
    numlevelitems = 0;
}

// Each game type tests one flag: 2 tests notsingle, 3 and above notteam, the rest notfree. An item
// with notteam set is thus refused at 4 but allowed at 0. Dropped items have no flags and are
// allowed everywhere.
int BotLevelItemAllowed(const levelItem_t *li) {
    if (g_gametype == 2) return !(li->flags & ITEMFLAG_NOTSINGLE);
    if (g_gametype >= 3) return !(li->flags & ITEMFLAG_NOTTEAM);
    return !(li->flags & ITEMFLAG_NOTFREE);
}

// Searches the list from the head. A goal may outlive its item, for instance when a dropped one
// times out, so callers must expect null.
levelItem_t *BotLevelItemWithNumber(int number) {
    for (levelItem_t *li = levelitems; li; li = li->next)
        if (li->number == number) return li;
    return nullptr;
}

// ===========================================================================
// map load
// ===========================================================================

static void BotInitInfoEntities(void) {
    FreeInfoEntities();
    int numlocations = 0, numcampspots = 0;
    char classname[128];
    // Entity 0 only starts the walk and is not looked at itself; the walk ends when 0 comes back.
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
        if (!strcmp(classname, "target_location")) {
            mapLocation_t *ml = (mapLocation_t *)GetClearedMemory(sizeof(mapLocation_t));
            AAS_VectorForBSPEpairKey(ent, "origin", ml->origin);
            AAS_ValueForBSPEpairKey(ent, "message", ml->name, sizeof(ml->name));
            // A location is kept even when its area is 0; only camp spots are refused for that.
            ml->areaNum = AAS_PointAreaNum(ml->origin);
            ml->next = maplocations;
            maplocations = ml;
            numlocations++;
        } else if (!strcmp(classname, "info_camp")) {
            campSpot_t *cs = (campSpot_t *)GetClearedMemory(sizeof(campSpot_t));
            AAS_VectorForBSPEpairKey(ent, "origin", cs->origin);
            AAS_ValueForBSPEpairKey(ent, "message", cs->name, sizeof(cs->name));
            cs->areaNum = AAS_PointAreaNum(cs->origin);
            // Bots are sent to camp spots, so one without an area is of no use. It is freed here
            // because it is not on the list yet.
            if (!cs->areaNum) {
                botimport.Print(BOTPRINT_MESSAGE, "camp spot at %1.1f %1.1f %1.1f in solid\n", cs->origin[0], cs->origin[1], cs->origin[2]);
                FreeMemory(cs);
                continue;
            }
            cs->next = campspots;
            campspots = cs;
            numcampspots++;
        }
    }
    if (botDeveloper) {
        botimport.Print(BOTPRINT_MESSAGE, "%d map locations\n", numlocations);
        botimport.Print(BOTPRINT_MESSAGE, "%d camp spots\n", numcampspots);
    }
}

// The item info whose class name is exactly this one, or -1.
static int ItemInfoForClassname(const char *classname) {
    for (int i = 0; i < itemconfig->numItemInfo; i++)
        if (!strcmp(itemconfig->itemInfos[i].classname, classname)) return i;
    return -1;
}

// 0 when the map entity names a known item that hangs in the air and no jump
// pad reaches it; else 1 with *padArea the jump-pad area that reaches a
// hanging item (0 for any other).
static int SuspendedItemArea(const char *classname, vec3_t origin, const itemInfo_t *ii, int *padArea) {
    *padArea = 0;
    // An item in water counts as reachable without anything below it; *padArea stays 0, so the
    // caller looks for its goal area in the usual way.
    if (AAS_PointContents(origin) & ITEM_CONTENTS_WATER) return 1;
    vec3_t end, mins, maxs;
    VectorCopy(origin, end);
    // Looks up to 32 units down with the item's own box. A floor 20 units below ends the trace
    // early and the item counts as standing; one 40 units below does not.
    end[2] -= 32;
    VectorCopy(ii->mins, mins);
    VectorCopy(ii->maxs, maxs);
    botTrace_t trace = AAS_Trace(origin, mins, maxs, end, -1, ITEM_TRACE_CONTENTS);
    if (trace.fraction < 1) return 1;  // it stands on something
    *padArea = AAS_BestReachableFromJumpPadArea(origin, mins, maxs);
    Log_Write("item %s reachable from jumppad area %d\r\n", classname, *padArea);
    return *padArea != 0;
}

// The goal area and point of an item at origin with the item info's box.
static void LevelItemGoal(levelItem_t *li) {
    vec3_t mins, maxs;
    VectorCopy(itemconfig->itemInfos[li->itemInfo].mins, mins);
    VectorCopy(itemconfig->itemInfos[li->itemInfo].maxs, maxs);
    // Depends on both origin and itemInfo, so it must run after both are set and again whenever
    // the origin changes. A result of 0 keeps the item out of the choice.
    li->goalAreaNum = AAS_BestReachableArea(li->origin, mins, maxs, li->goalOrigin);
}

void BotInitLevelItems(void) {
    // Runs before the test for the item configuration, so map locations and camp spots are there
    // even when no level items can be made.
    BotInitInfoEntities();
    InitLevelItemHeap();
    // Needed after the heap was replaced: the old records are gone, and adding to the old list
    // would write into freed memory.
    levelitems = nullptr;
    numlevelitems = 0;
    if (!itemconfig || !AAS_Loaded()) return;

    for (int i = 0; i < itemconfig->numItemInfo; i++)
        if (!itemconfig->itemInfos[i].modelindex) Log_Write("item %s has modelindex 0", itemconfig->itemInfos[i].classname);

    char classname[128];
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
        int spawnflags = 0;
        AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
        int info = ItemInfoForClassname(classname);
        if (info < 0) {
            Log_Write("entity %s unknown item\r\n", classname);
            continue;
        }
        const itemInfo_t *ii = &itemconfig->itemInfos[info];
        vec3_t origin;
        // Checked before a record is taken, so a bad entity uses up neither a record nor a number.
        if (!AAS_VectorForBSPEpairKey(ent, "origin", origin)) {
            botimport.Print(BOTPRINT_ERROR, "item %s without origin\n", classname);
            continue;
        }
        // Bit 1 of the spawnflags marks an item that hangs where it was placed and must not be
        // dropped to the floor.
        int suspended = spawnflags & 1, padArea = 0;
        if (suspended && !SuspendedItemArea(classname, origin, ii, &padArea)) continue;

        levelItem_t *li = AllocLevelItem();
        if (!li) return;  // the rest of the map is not looked at
        // Numbers run from 1, so 0 does not name a level item. With the 40th item the count is 40
        // and so is its number.
        li->number = ++numlevelitems;
        static const struct {
            const char *key;
            int flag;
        } flagKeys[] = {{"notfree", ITEMFLAG_NOTFREE}, {"notteam", ITEMFLAG_NOTTEAM}, {"notsingle", ITEMFLAG_NOTSINGLE}, {"notbot", ITEMFLAG_NOTBOT}};
        for (const auto &k : flagKeys) {
            int value = 0;
            // A key that is present but 0 sets nothing; the item is excluded only by a nonzero
            // value.
            if (AAS_IntForBSPEpairKey(ent, k.key, &value) && value) li->flags |= k.flag;
        }
        if (!strcmp(classname, "item_botroam")) {
            li->flags |= ITEMFLAG_ROAM;
            AAS_FloatForBSPEpairKey(ent, "weight", &li->weight);
        }
        if (!suspended) {
            vec3_t mins, maxs;
            VectorCopy(ii->mins, mins);
            VectorCopy(ii->maxs, maxs);
            // Done before the origin is stored, so the goal area is searched from where the item
            // rests. An item in solid is only reported and still added.
            if (!AAS_DropToFloor(origin, mins, maxs))
                botimport.Print(BOTPRINT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1], origin[2]);
        }
        li->itemInfo = info;
        VectorCopy(origin, li->origin);
        // A hanging item is taken in flight from the jump pad, so the goal area is the pad and the
        // goal point the item itself.
        if (padArea) {
            VectorCopy(origin, li->goalOrigin);
            li->goalAreaNum = padArea;
        } else {
            LevelItemGoal(li);
            // The item is added all the same. Its live entity can then still be linked to it and
            // is not mistaken for a dropped item, while ItemScore refuses it for its goal area of
            // 0.
            if (!li->goalAreaNum)
                botimport.Print(BOTPRINT_MESSAGE, "%s not reachable for bots at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
                                origin[2]);
        }
        AddLevelItemToList(li);
    }
    botimport.Print(BOTPRINT_MESSAGE, "found %d level items\n", numlevelitems);
}

// ===========================================================================
// entity updates
// ===========================================================================

// Moves the item to the entity's origin when it lies elsewhere.
static void MoveLevelItemTo(levelItem_t *li, const vec3_t origin) {
    // Most items lie still, so the costly search for a goal area runs only after a real move.
    if (VectorCompare(li->origin, origin)) return;
    VectorCopy(origin, li->origin);
    LevelItemGoal(li);
}

// Brings the list in line with the live entities: expired dropped items go first, then each
// resting item entity is matched to its record, linked to a free map item, or added as a dropped
// item.
void BotUpdateEntityItems(void) {
    for (levelItem_t *li = levelitems, *next; li; li = next) {
        // Saved before the record may be freed, because FreeLevelItem reuses next for the free
        // list.
        next = li->next;
        // Map items have timeout 0 and do not expire. A dropped item still lying there gets a new
        // record in the pass below.
        if (li->timeout && li->timeout < AAS_Time()) {
            RemoveLevelItemFromList(li);
            FreeLevelItem(li);
        }
    }
    if (!itemconfig) return;

    for (int ent = AAS_NextEntity(0); ent; ent = AAS_NextEntity(ent)) {
        aasEntityInfo_t entinfo;
        AAS_EntityInfo(ent, &entinfo);
        // Without a model index there is nothing to tell which kind of item the entity is.
        if (entinfo.type != ENTITYTYPE_ITEM || !entinfo.modelIndex) continue;
        if (!VectorCompare(entinfo.origin, entinfo.lastOrigin)) continue;  // still moving

        levelItem_t *li;
        for (li = levelitems; li; li = li->next)
            if (li->entityNum == ent) break;
        if (li) {
            // The same number and the same model mean the same item, so only its place needs care.
            if (itemconfig->itemInfos[li->itemInfo].modelindex == entinfo.modelIndex) {
                MoveLevelItemTo(li, entinfo.origin);
                continue;
            }
            // the entity number now stands for another item
            RemoveLevelItemFromList(li);
            // Falls through on purpose: with the old record gone, the entity is treated like one
            // seen for the first time.
            FreeLevelItem(li);
        }

        for (li = levelitems; li; li = li->next) {
            // Items that already have an entity are taken. Those not allowed in this game type are
            // skipped, as the game does not show them.
            if (li->entityNum || !BotLevelItemAllowed(li)) continue;
            if (itemconfig->itemInfos[li->itemInfo].modelindex != entinfo.modelIndex) continue;
            // Same model and close by is what ties an entity to its map item; the first fit in the
            // list is taken, not the nearest.
            if (VectorDistance(li->origin, entinfo.origin) < ITEM_LINK_DISTANCE) break;
        }
        if (li) {
            li->entityNum = ent;
            MoveLevelItemTo(li, entinfo.origin);
            continue;
        }

        // a dropped item
        int info;
        // When several item infos share a model index, the first in the configuration is used.
        for (info = 0; info < itemconfig->numItemInfo; info++)
            if (itemconfig->itemInfos[info].modelindex == entinfo.modelIndex) break;
        if (info >= itemconfig->numItemInfo) continue;
        li = AllocLevelItem();
        if (!li) continue;
        li->entityNum = ent;
        // Stays clear of the map items' numbers, which end at numlevelitems: with 40 map items,
        // entity 70 becomes number 110. The entity number keeps dropped items apart from each
        // other.
        li->number = numlevelitems + ent;
        li->itemInfo = info;
        VectorCopy(entinfo.origin, li->origin);
        LevelItemGoal(li);
        if (AAS_AreaJumpPad(li->goalAreaNum)) {
            FreeLevelItem(li);  // items dropped onto jump pads are never goals
            continue;
        }
        // A nonzero timeout also serves as the mark of a dropped item, for the weight bonus, the
        // avoid time and the goal flags.
        li->timeout = AAS_Time() + DROPPED_ITEM_TIMEOUT;
        AddLevelItemToList(li);
    }
}

// ===========================================================================
// lookups
// ===========================================================================

static void GoalFromSpot(botGoal_t *goal, const vec3_t origin, int areaNum) {
    // Entity, number and flags stay 0, so the goal does not count as an item. The box is a cube of
    // 16 units around the spot.
    memset(goal, 0, sizeof(*goal));
    VectorCopy(origin, goal->origin);
    goal->areaNum = areaNum;
    VectorSet(goal->mins, -8, -8, -8);
    VectorSet(goal->maxs, 8, 8, 8);
}

// Walks the items of one name: pass a negative index first, then the number last returned, until
// -1 comes back. The walk follows the list, so numbers usually fall, for example 12, 7, 3. If the
// item with the given number has been removed in between, the walk ends with -1.
int BotGetLevelItemGoal(int index, const char *name, botGoal_t *goal) {
    if (!itemconfig) return -1;
    levelItem_t *li = levelitems;
    if (index >= 0) {
        li = BotLevelItemWithNumber(index);
        if (!li) return -1;
        li = li->next;
    }
    for (; li; li = li->next) {
        if (!BotLevelItemAllowed(li) || (li->flags & ITEMFLAG_NOTBOT)) continue;
        const itemInfo_t *ii = &itemconfig->itemInfos[li->itemInfo];
        // Compares the name field of the item info, ignoring case, not the class name used in the
        // map.
        if (Y_stricmp(ii->name, name)) continue;
        goal->areaNum = li->goalAreaNum;
        VectorCopy(li->goalOrigin, goal->origin);
        goal->entityNum = li->entityNum;
        VectorCopy(ii->mins, goal->mins);
        VectorCopy(ii->maxs, goal->maxs);
        goal->number = li->number;
        goal->flags = GOALFLAG_ITEM | (li->timeout ? GOALFLAG_DROPPED : 0);
        goal->itemInfo = li->itemInfo;
        return li->number;
    }
    return -1;
}

// The first match wins. As the list is built from the head, that is the last one in the map when
// several share a name.
int BotGetMapLocationGoal(const char *name, botGoal_t *goal) {
    for (mapLocation_t *ml = maplocations; ml; ml = ml->next) {
        if (Y_stricmp(ml->name, name)) continue;
        GoalFromSpot(goal, ml->origin, ml->areaNum);
        return 1;
    }
    return 0;
}

// num counts the spots already seen. Start with 0 and pass back each result: with two spots, 0
// gives 1, 1 gives 2, and 2 gives 0, the end. A negative num starts over.
int BotGetNextCampSpotGoal(int num, botGoal_t *goal) {
    if (num < 0) num = 0;
    campSpot_t *cs = campspots;
    for (int i = 0; cs && i < num; i++) cs = cs->next;
    if (!cs) return 0;
    GoalFromSpot(goal, cs->origin, cs->areaNum);
    return num + 1;
}

// A size below 1 leaves the buffer alone: there is no room even for the
// terminator.
void BotGoalName(int number, char *name, int size) {
    if (!itemconfig || size < 1) return;
    levelItem_t *li = BotLevelItemWithNumber(number);
    // An unknown number gives an empty name, so callers need not check whether the item still
    // exists.
    Y_strncpyz(name, li ? itemconfig->itemInfos[li->itemInfo].name : "", size);
}
