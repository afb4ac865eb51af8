// ai_goal.cpp -- per-bot goal states: the item weights, the stack of goals,
// the table of goals avoided for a while, and the choice of the next item
// goal (the long-term one anywhere in the level, the nearby one within a time
// budget); the goal tests the game module asks; setup and shutdown of the
// goal part with its item configuration.
//
// Sections: states, avoid goals, goal stack, choice, goal tests, weights,
// setup and shutdown.
#include "bots/bots_local.h"

// Indexed directly by handle. Handles start at 1, so slot 0 stays null and 0 can mean "no handle";
// the extra entry makes BOTLIB_MAX_HANDLES itself a valid index.
static botGoalState_t *botgoalstates[BOTLIB_MAX_HANDLES + 1];
// Null before setup and after shutdown; ItemScore then leaves the weight of a dropped item as it
// is.
static libVar_t *droppedweight;  // "droppedweight", read at every choice

// ===========================================================================
// states
// ===========================================================================

botGoalState_t *BotGoalStateFromHandle(int handle) { return BotStateFromHandle(botgoalstates, handle, "goal state"); }

// Takes the lowest free slot, so a freed handle is handed out again. The cleared block means an
// empty goal stack, no avoided goals and no weights, hence BotLoadItemWeights must run before any
// choice can succeed. Returns 0 when all slots are taken.
int BotAllocGoalState(int client) {
    for (int i = 1; i <= BOTLIB_MAX_HANDLES; i++) {
        if (botgoalstates[i]) continue;
        botgoalstates[i] = (botGoalState_t *)GetClearedMemory(sizeof(botGoalState_t));
        // ChoiceArea passes this client along when it looks up the area the bot stands in.
        botgoalstates[i]->client = client;
        return i;
    }
    return 0;
}

void BotFreeGoalState(int handle) {
    if (handle <= 0 || handle > BOTLIB_MAX_HANDLES) {
        botimport.Print(BOTPRINT_FATAL, "goal state handle %d out of range\n", handle);
        return;
    }
    if (!botgoalstates[handle]) {
        botimport.Print(BOTPRINT_FATAL, "invalid goal state handle %d\n", handle);
        return;
    }
    // The weights must go first: BotFreeItemWeights finds the state through its handle, which
    // stops working once the slot is null.
    BotFreeItemWeights(handle);
    FreeMemory(botgoalstates[handle]);
    botgoalstates[handle] = nullptr;
}

// Clears what belongs to one run of the bot: the goal stack and the avoided goals. The loaded
// weights, the client and lastReachabilityArea are kept, so the bot can choose again without
// another load.
void BotResetGoalState(int handle) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    if (!gs) return;
    memset(gs->goalStack, 0, sizeof(gs->goalStack));
    gs->goalStackTop = 0;
    BotResetAvoidGoals(handle);
}

// ===========================================================================
// avoid goals
// ===========================================================================

void BotAddToAvoidGoals(botGoalState_t *gs, int number, float avoidtime) {
    // A known number has its entry overwritten even when that entry has run out, so a number does
    // not take up two slots. The new time replaces the old one and may be shorter: at time 100 an
    // avoidtime of 10 gives an expiry of 110, even if 130 stood there before.
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        if (gs->avoidGoals[i] == number) {
            gs->avoidGoalTimes[i] = AAS_Time() + avoidtime;
            return;
        }
    }
    // Only a number without an entry gets here. Any entry whose expiry has passed counts as free,
    // so nothing has to clean the table up; the number left in such an entry has no meaning.
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        if (gs->avoidGoalTimes[i] < AAS_Time()) {
            gs->avoidGoals[i] = number;
            gs->avoidGoalTimes[i] = AAS_Time() + avoidtime;
            return;
        }
    }
    // every entry is in use: the goal is not recorded
}

// The first active entry with the number, or -1.
static int ActiveAvoidGoal(const botGoalState_t *gs, int number) {
    // Both tests are needed, as expired entries keep their number. An entry expiring exactly now
    // still counts as active, which matches the strict comparison that frees slots in
    // BotAddToAvoidGoals.
    for (int i = 0; i < MAX_AVOIDGOALS; i++)
        if (gs->avoidGoals[i] == number && gs->avoidGoalTimes[i] >= AAS_Time()) return i;
    return -1;
}

// Seconds until the goal may be chosen again, 0 when it is not avoided. With an expiry of 130 and
// the clock at 112 this gives 18.
static float AvoidGoalTimeLeft(const botGoalState_t *gs, int number) {
    int i = ActiveAvoidGoal(gs, number);
    return i < 0 ? 0 : gs->avoidGoalTimes[i] - AAS_Time();
}

// An all-zero table is the same as a new one: expiry 0 is in the past once the clock runs, so
// every slot can be taken again.
void BotResetAvoidGoals(int handle) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    if (!gs) return;
    memset(gs->avoidGoals, 0, sizeof(gs->avoidGoals));
    memset(gs->avoidGoalTimes, 0, sizeof(gs->avoidGoalTimes));
}

void BotRemoveFromAvoidGoals(int handle, int number) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    if (!gs) return;
    int i = ActiveAvoidGoal(gs, number);
    // Expiring the entry is enough; its number may stay, because lookups also test the time.
    if (i >= 0) gs->avoidGoalTimes[i] = 0;
}

void BotDumpAvoidGoals(int handle) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    if (!gs) return;
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        if (gs->avoidGoalTimes[i] < AAS_Time()) continue;
        char name[32];
        // BotGoalName leaves the buffer untouched when there is no item configuration, so it must
        // already hold a valid string before it is logged.
        name[0] = '\0';
        BotGoalName(gs->avoidGoals[i], name, sizeof(name));
        Log_Write("avoid goal %s, number %d for %f seconds", name, gs->avoidGoals[i], gs->avoidGoalTimes[i] - AAS_Time());
    }
}

// Returns 0 both for a goal that is not avoided and for a bad handle; callers can't tell the two
// apart.
float BotAvoidGoalTime(int handle, int number) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    return gs ? AvoidGoalTimeLeft(gs, number) : 0;
}

// How long an item is avoided after its respawn time: 30 seconds for none,
// at least 10.
static float RespawnAvoidTime(const levelItem_t *li) {
    float respawn = itemconfig->itemInfos[li->itemInfo].respawntime;
    // The zero test must come before the lower limit, or an item without a respawn time would get
    // 10 seconds instead of 30. Examples: 0 gives 30, 5 gives 10, 35 gives 35.
    if (!respawn) return 30;
    return respawn < 10 ? 10 : respawn;
}

// A negative avoidtime asks for the item's own time, which needs the item configuration and a
// level item with this number; without either nothing is recorded. A time of 0 or more is stored
// for any number, with no check that such an item exists.
void BotSetAvoidGoalTime(int handle, int number, float avoidtime) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    if (!gs) return;
    if (avoidtime < 0) {
        if (!itemconfig) return;
        levelItem_t *li = BotLevelItemWithNumber(number);
        if (!li) return;
        avoidtime = RespawnAvoidTime(li);
    }
    BotAddToAvoidGoals(gs, number, avoidtime);
}

// ===========================================================================
// goal stack
// ===========================================================================

static void DumpGoalStack(const botGoalState_t *gs) {
    // Slot 0 is not part of the stack: goalStackTop is the index of the top goal and also the
    // number of goals, with 0 for an empty stack.
    for (int i = 1; i <= gs->goalStackTop; i++) {
        char name[32];
        name[0] = '\0';
        BotGoalName(gs->goalStack[i].number, name, sizeof(name));
        Log_Write("%d: %s", i, name);
    }
}

void BotDumpGoalStack(int handle) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    if (gs) DumpGoalStack(gs);
}

static void PushGoal(botGoalState_t *gs, const botGoal_t *goal) {
    // Goals occupy slots 1 to MAX_GOALSTACK - 1, so the last index is the limit. When the stack is
    // full the new goal is dropped, the goals already there stay, and the stack is written to the
    // log.
    if (gs->goalStackTop >= MAX_GOALSTACK - 1) {
        botimport.Print(BOTPRINT_ERROR, "goal heap overflow\n");
        DumpGoalStack(gs);
        return;
    }
    gs->goalStackTop++;
    // The goal is copied, so the caller may reuse or discard its own.
    gs->goalStack[gs->goalStackTop] = *goal;
}

void BotPushGoal(int handle, botGoal_t *goal) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    if (gs) PushGoal(gs, goal);
}

void BotPopGoal(int handle) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    // Popping an empty stack does nothing, which keeps the top from going below 0. The popped goal
    // stays in its slot until a later push overwrites it.
    if (gs && gs->goalStackTop > 0) gs->goalStackTop--;
}

void BotEmptyGoalStack(int handle) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    if (gs) gs->goalStackTop = 0;
}

int BotGetTopGoal(int handle, botGoal_t *goal) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    // An empty stack and a bad handle both return 0 and leave *goal unwritten, so callers must
    // check the result before they use it.
    if (!gs || !gs->goalStackTop) return 0;
    *goal = gs->goalStack[gs->goalStackTop];
    return 1;
}

int BotGetSecondGoal(int handle, botGoal_t *goal) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    // There is a second goal only from two entries up; with one, the index below the top would be
    // the unused slot 0.
    if (!gs || gs->goalStackTop <= 1) return 0;
    *goal = gs->goalStack[gs->goalStackTop - 1];
    return 1;
}

// ===========================================================================
// choice
// ===========================================================================

// The area the bot routes from: its reachability area, else the last one
// it was found in; 0 when it has none.
static int ChoiceArea(botGoalState_t *gs, vec3_t origin) {
    int area = BotReachabilityArea(origin, gs->client);
    // The stored area changes only when the new one has reachabilities. A bot in mid-air or in a
    // spot without routes thus goes on choosing from where it last could route.
    if (area && AAS_AreaReachability(area)) gs->lastReachabilityArea = area;
    return gs->lastReachabilityArea;
}

// The item's weight per second of travel from the area, 0 when it is no
// candidate; *traveltime the travel time to it.
static float ItemScore(const botGoalState_t *gs, const levelItem_t *li, int area, vec3_t origin, int *inventory, int travelflags,
                       int *traveltime) {
    // The cheap tests come first and the route query last, since this runs for every level item at
    // each choice. A goal area of 0 means that no reachable area was found for the item.
    if (!BotLevelItemAllowed(li) || (li->flags & ITEMFLAG_NOTBOT) || !li->goalAreaNum) return 0;
    // An item not yet linked to a live entity by BotUpdateEntityItems is passed over. Roam spots
    // are exempt and may be chosen without an entity.
    if (!li->entityNum && !(li->flags & ITEMFLAG_ROAM)) return 0;
    // Guards the index array, which is sized by the item configuration at the time the weights
    // were loaded. With no index array the count is 0 and every item is turned away here.
    if (li->itemInfo >= gs->numItemWeightIndexes) return 0;
    int index = gs->itemWeightIndex[li->itemInfo];
    // BotLoadItemWeights stores a negative index for an item kind that the weight file does not
    // mention; the bot has no interest in it.
    if (index < 0) return 0;
    float weight = FuzzyWeightUndecided(inventory, gs->itemWeightConfig, index);
    // A nonzero timeout marks a dropped item. With the default of 1000, a weight of 50 becomes
    // 1050, which puts dropped items ahead of most others at a like distance.
    if (li->timeout && droppedweight) weight += droppedweight->value;
    // The map sets the pull of a roam spot through its weight key; a spot without one has weight 0
    // and fails the next test.
    if (li->flags & ITEMFLAG_ROAM) weight *= li->weight;
    if (!(weight > 0)) return 0;
    int t = AAS_AreaTravelTimeToGoalArea(area, origin, li->goalAreaNum, travelflags);
    // No route means no candidate, and the test also protects the division below from a zero time.
    if (t <= 0) return 0;
    // still avoided after nine tenths of the way
    if ((double)AvoidGoalTimeLeft(gs, li->number) - (double)t * 0.009 > 0) return 0;
    *traveltime = t;
    // Travel times are in hundredths of a second. A weight of 200 at t = 400, which is 4 seconds,
    // scores 50; the same weight at t = 200 scores 100, so nearer items win at equal weight.
    return (float)((double)weight / ((double)(float)t * 0.01));
}

// Pushes the goal of the chosen item and avoids it for a while.
static void PushItemGoal(botGoalState_t *gs, const levelItem_t *li) {
    const itemInfo_t *ii = &itemconfig->itemInfos[li->itemInfo];
    botGoal_t goal;
    // Clears the fields that are not set below, as the whole struct is copied onto the stack.
    memset(&goal, 0, sizeof(goal));
    VectorCopy(li->goalOrigin, goal.origin);
    VectorCopy(ii->mins, goal.mins);
    VectorCopy(ii->maxs, goal.maxs);
    goal.areaNum = li->goalAreaNum;
    goal.entityNum = li->entityNum;
    goal.number = li->number;
    goal.itemInfo = li->itemInfo;
    goal.flags = GOALFLAG_ITEM;
    if (li->timeout) goal.flags |= GOALFLAG_DROPPED;
    if (li->flags & ITEMFLAG_ROAM) goal.flags |= GOALFLAG_ROAM;
    // Recorded at the time of choice, not of pickup, so the next choice turns to another item
    // instead of picking this one again at once.
    BotAddToAvoidGoals(gs, li->number, li->timeout ? 10 : RespawnAvoidTime(li));  // a dropped item 10 s
    PushGoal(gs, &goal);
}

// The best item: ltgTime < 0 for the long-term choice; else the nearby
// choice within maxtime whose return to the long-term goal (ltg, may be
// null) takes no longer than ltgTime.
static int ChooseItem(int handle, vec3_t origin, int *inventory, int travelflags, const botGoal_t *ltg, int ltgTime, float maxtime) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    // Without loaded weights no item can be scored, so the choice fails before any routing is
    // done.
    if (!gs || !gs->itemWeightConfig) return 0;
    int area = ChoiceArea(gs, origin);
    if (!area) return 0;
    // From here on ltgTime is the direct travel time to the long-term goal, the limit for the way
    // back from a detour. Without a long-term goal the caller's value stays. The long-term choice
    // passes a negative value and skips this.
    if (ltgTime >= 0 && ltg) ltgTime = AAS_AreaTravelTimeToGoalArea(area, origin, ltg->areaNum, travelflags);
    if (!itemconfig || !levelitems) return 0;

    float bestscore = 0;
    const levelItem_t *best = nullptr;
    for (const levelItem_t *li = levelitems; li; li = li->next) {
        int t = 0;
        float score = ItemScore(gs, li, area, origin, inventory, travelflags, &t);
        if (!(score > 0)) continue;
        // maxtime is compared with the raw travel time and so is in hundredths of a second: 150
        // allows detours of less than 1.5 seconds. A time equal to the limit is refused.
        if (ltgTime >= 0 && !((float)t < maxtime)) continue;
        if (!(score > bestscore)) continue;  // the first of equal scores stays
        if (ltgTime >= 0) {
            int back = 0;
            // Dropped items skip the way-back test, as back stays 0; they may draw the bot away
            // from its long-term goal.
            if (ltg && !li->timeout) {
                vec3_t from;
                VectorCopy(li->goalOrigin, from);
                back = AAS_AreaTravelTimeToGoalArea(li->goalAreaNum, from, ltg->areaNum, travelflags);
            }
            // Tested before the item becomes the best, so a refused item with a high score does
            // not block a lower one that fits. If the long-term goal is 500 away, an item from
            // which it is 600 away is skipped, one at 450 is kept.
            if (back > ltgTime) continue;
        }
        bestscore = score;
        best = li;
    }
    if (!best) return 0;
    // On success the goal is on top of the bot's stack; callers fetch it with BotGetTopGoal.
    PushItemGoal(gs, best);
    return 1;
}

int BotChooseLTGItem(int handle, vec3_t origin, int *inventory, int travelflags) {
    // The negative ltgTime selects the long-term mode, in which maxtime is not read.
    return ChooseItem(handle, origin, inventory, travelflags, nullptr, -1, 0);
}

int BotChooseNBGItem(int handle, vec3_t origin, int *inventory, int travelflags, botGoal_t *ltg, float maxtime) {
    // NO_LTG_TRAVELTIME is the way-back limit that holds when ltg is null; otherwise ChooseItem
    // replaces it with the measured time.
    return ChooseItem(handle, origin, inventory, travelflags, ltg, NO_LTG_TRAVELTIME, maxtime);
}

// ===========================================================================
// goal tests
// ===========================================================================

int BotTouchingGoal(vec3_t origin, botGoal_t *goal) {
    vec3_t pmins, pmaxs, absmins, absmaxs;
    AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, pmins, pmaxs);
    // Grows the goal's box by the player's box, so that touching becomes a test of one point. If
    // the goal starts at -15 and the player reaches to +15 on an axis, the low bound is -30 from
    // the goal's origin. The player's maxs go with the goal's mins and the other way round.
    VectorSubtract(goal->mins, pmaxs, absmins);
    VectorSubtract(goal->maxs, pmins, absmaxs);
    VectorAdd(absmins, goal->origin, absmins);
    VectorAdd(absmaxs, goal->origin, absmaxs);
    for (int i = 0; i < 3; i++)
        if (origin[i] < absmins[i] || origin[i] > absmaxs[i]) return 0;
    return 1;
}

// Tells whether an item ought to be in sight but is gone: the line from the eye is clear, yet its
// entity has had no update for more than half a second. Goals that are not items, or have no
// entity, give 0.
int BotItemGoalInVisButNotVisible(int viewer, vec3_t eye, vec3_t viewAngles, botGoal_t *goal) {
    (void)viewAngles;
    if (!(goal->flags & GOALFLAG_ITEM)) return 0;
    vec3_t middle, zero = {0, 0, 0};
    VectorAdd(goal->origin, goal->mins, middle);
    botTrace_t trace = AAS_Trace(eye, zero, zero, middle, viewer, GOAL_VIS_CONTENTS);
    // Something blocks the line, so a missing update proves nothing about the item.
    if (trace.fraction < 1) return 0;
    if (goal->entityNum <= 0) return 0;
    aasEntityInfo_t entinfo;
    AAS_EntityInfo(goal->entityNum, &entinfo);
    return (double)entinfo.lastUpdateTime < (double)AAS_Time() - 0.5;
}

// ===========================================================================
// weights
// ===========================================================================

int BotLoadItemWeights(int handle, const char *filename) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    if (!gs) return BOTLIBERR_CANNOT_LOAD_ITEM_WEIGHTS;
    // Must come before the new pointer is stored, or the old configuration and its index array
    // would be lost without being freed.
    BotFreeItemWeights(handle);  // a second load replaces the first
    gs->itemWeightConfig = ReadWeightConfig(filename);
    if (!gs->itemWeightConfig) {
        botimport.Print(BOTPRINT_FATAL, "couldn't load weights\n");
        return BOTLIBERR_CANNOT_LOAD_ITEM_WEIGHTS;
    }
    if (!itemconfig) return BOTLIBERR_CANNOT_LOAD_ITEM_WEIGHTS;
    int n = itemconfig->numItemInfo;
    // Asks for at least one entry, so that an empty item configuration does not lead to a request
    // of zero bytes.
    gs->itemWeightIndex = (int *)GetClearedMemory((uint32_t)(n > 0 ? n : 1) * sizeof(int));
    gs->numItemWeightIndexes = n;
    for (int i = 0; i < n; i++) {
        // Looked up once here, so that scoring goes from item info to weight by index and compares
        // no names. The index fits only the item configuration loaded at this moment.
        gs->itemWeightIndex[i] = FindFuzzyWeight(gs->itemWeightConfig, itemconfig->itemInfos[i].classname);
        if (gs->itemWeightIndex[i] < 0) Log_Write("item info %d \"%s\" has no fuzzy weight\r\n", i, itemconfig->itemInfos[i].classname);
    }
    return BOTLIBERR_NONE;
}

// Can be called repeatedly or on a state without weights: each pointer is tested first and cleared
// afterwards. The count goes back to 0 with the array, which makes ItemScore refuse every item.
void BotFreeItemWeights(int handle) {
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    if (!gs) return;
    if (gs->itemWeightConfig) FreeWeightConfig(gs->itemWeightConfig);
    if (gs->itemWeightIndex) FreeMemory(gs->itemWeightIndex);
    gs->itemWeightConfig = nullptr;
    gs->itemWeightIndex = nullptr;
    gs->numItemWeightIndexes = 0;
}

// All three states need loaded weights beforehand, the child included; no configuration is created
// here.
void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child) {
    botGoalState_t *p1 = BotGoalStateFromHandle(parent1), *p2 = BotGoalStateFromHandle(parent2), *c = BotGoalStateFromHandle(child);
    if (!p1 || !p2 || !c) return;
    // states without weights have nothing to breed
    if (!p1->itemWeightConfig || !p2->itemWeightConfig || !c->itemWeightConfig) return;
    InterbreedWeightConfigs(p1->itemWeightConfig, p2->itemWeightConfig, c->itemWeightConfig);
}

void BotSaveGoalFuzzyLogic(int handle, const char *filename) {
    (void)handle;
    (void)filename;
}

void BotMutateGoalFuzzyLogic(int handle, float range) {
    (void)range;
    botGoalState_t *gs = BotGoalStateFromHandle(handle);
    // Works on the bot's loaded configuration in memory, so the index array stays in use and the
    // next choice reads the changed weights.
    if (gs && gs->itemWeightConfig) EvolveWeightConfig(gs->itemWeightConfig);
}

// ===========================================================================
// setup and shutdown
// ===========================================================================

int BotSetupGoalAI(void) {
    g_gametype = (int)LibVarValue("g_gametype", "0");
    BotFreeLevelItems();  // what a previous setup built indexes its configuration
    if (itemconfig) FreeMemory(itemconfig);
    // Assigned even when the load fails, so the pointer to the block just freed does not survive;
    // the rest of the code tests for null.
    itemconfig = LoadItemConfig(LibVarString("itemconfig", "items.c"));
    if (!itemconfig) {
        botimport.Print(BOTPRINT_FATAL, "couldn't load item config\n");
        return BOTLIBERR_CANNOT_LOAD_ITEM_CONFIG;
    }
    droppedweight = LibVar("droppedweight", "1000");
    return BOTLIBERR_NONE;
}

void BotShutdownGoalAI(void) {
    if (itemconfig) FreeMemory(itemconfig);
    itemconfig = nullptr;
    BotFreeLevelItems();
    droppedweight = nullptr;
    // Frees the states still allocated, each with its weights. This needs no item configuration,
    // so it can come after that has been released.
    for (int i = 1; i <= BOTLIB_MAX_HANDLES; i++)
        if (botgoalstates[i]) BotFreeGoalState(i);
}
