// bots_local.h -- the bot library's intelligence layer, the top of its four
// (services <- scripts <- navigation <- intelligence), with the entry above
// it: weights, weapons, characters, movement, chat, items and goals.
#pragma once

#include "bots/aas_local.h"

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
