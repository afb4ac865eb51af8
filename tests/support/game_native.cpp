// game_native.cpp -- the native test game module, built as
// "yogamex86_64.so" and loaded with "vm_game" 0.
//
// It locates its entities and clients (call 15), links a box (entity 1) and
// the map's first inline model (entity 2, when the map has one), reads the
// map's entity text, counts frames, and answers the console command
// "gamestatus". Each entry it receives is printed, so tests can follow the
// server's order of calls; a client's think prints the user command it
// ran (and a client's begin the command it entered with), the client
// command "spam <n>" answers with n server commands and
// "echo <word>" with the server command "echo <word>".
// With "tg_bigstate" n it sets configstrings 100 .. 100 + n - 1 to 1000
// characters each, for gamestates larger than one datagram. With
// "tg_entities" n it links n more boxes (entities 64 on) in the room of the
// two-room map where its players stand (at -384 0 0, their own entities
// linked); with "tg_mover" 1 too, entity 64 changes room every 500 ms of
// level time, and with "tg_mover" 2 all of them move every frame. Entry
// TG_CMD_SYSCALL makes the call in tgRequest. With "tg_botmap" set, init
// sets the bot library up, hands it the map checksum ("sv_mapChecksum")
// and loads that map's navigation data; each frame starts a library frame,
// the console command "tg_travel x y z x y z" prints the library's travel
// time between the two points' areas (slot 16), "tg_libvar name [value]"
// sets a library variable (slot 128) and prints its value, and shut-down
// shuts the library down. Its console command "addbot" adds a bot client at
// "tg_botstart" ("x y z"); every bot frame then moves each bot toward
// "tg_botdest" with the library's move-to-goal call, applies the bot's input
// through the library's movement prediction and links it where it ends,
// printing "yogame: bot <client> area <n> goal area <n> time <level time>"
// when its area changes. The map's items (those of the shared bot files'
// "items.c") become item entities (100 on) that each frame reports to the
// library once its navigation is ready, as a game does; the console command
// "tg_botgoal x y z" makes a bot client with a goal state and the shared
// item weights (once) and prints the long-term item goal it chooses there.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bots/botlib.h"
#include "collision/collision_public.h"  // traceResult_t
#include "server/game_interface.h"
#include "support/native_module.h"

#define TG_ENTITIES 3

// The module's own entity: the shared part, then fields the engine skips.
struct tgEntity_t {
    gentity_t shared;
    int moduleField[4];
};

struct tgClient_t {
    playerState_t ps;
    int moduleField[4];
};

static tgEntity_t entities[MAX_GENTITIES];
static tgClient_t clients[64];
static int frames, lastTime, tokens;
static int extraEntities, moverMode;  // "tg_entities", "tg_mover"

#define TG_FIRST_EXTRA 64

// Links an entity as a 16-unit box at the point.
static void TG_PlaceBox(int number, float x, float y, float z) {
    gentity_t *ent = &entities[number].shared;
    ent->s.number = number;
    ent->r.ownerNum = ENTITYNUM_NONE;
    for (int i = 0; i < 3; i++) {
        ent->r.mins[i] = -8;
        ent->r.maxs[i] = 8;
    }
    float at[3] = {x, y, z};
    for (int i = 0; i < 3; i++) ent->s.origin[i] = ent->s.pos.trBase[i] = ent->r.currentOrigin[i] = at[i];
    TG_Call(GAMESYS_LINKENTITY, (intptr_t)ent);
}

static void TG_MoveEntities(int levelTime) {
    if (moverMode == 1) TG_PlaceBox(TG_FIRST_EXTRA, (levelTime / 500) % 2 ? 256.0f : -128.0f, 0, 0);
    if (moverMode == 2) {
        for (int i = 0; i < extraEntities; i++)
            TG_PlaceBox(TG_FIRST_EXTRA + i, -256.0f + (float)((levelTime / 25 + i) % 64), (float)(i % 32) * 4, 0);
    }
}

static int botLib;  // the library is set up ("tg_botmap")

// Bots added with "addbot", moved by the library every bot frame.
struct tgBot_t {
    int client, moveState;
    float origin[3], velocity[3];
    int lastTime, lastArea;
};
static tgBot_t bots[4];
static int numBots;
static const float tgBotMins[3] = {-15, -15, -24}, tgBotMaxs[3] = {15, 15, 32};

// A float argument travels as its bits.
static intptr_t TG_FloatArg(float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// Map items as item entities: the model indexes of the shared "items.c".
#define TG_FIRST_ITEM 100
#define TG_MAX_ITEMS 16
static struct {
    int model;
    float origin[3];
} items[TG_MAX_ITEMS];
static int numItems, botClient = -1, botGoalState;

static void TG_FindMapItems(void) {
    static const char *const classes[] = {"item_health", "item_armor", "weapon_launcher", "ammo_rockets"};
    numItems = 0;
    char classname[64];
    for (int ent = (int)TG_Call(GAMESYS_AAS_NEXT_BSP_ENTITY, 0); ent && numItems < TG_MAX_ITEMS;
         ent = (int)TG_Call(GAMESYS_AAS_NEXT_BSP_ENTITY, ent)) {
        if (!TG_Call(GAMESYS_AAS_VALUE_FOR_BSP_EPAIR_KEY, ent, (intptr_t) "classname", (intptr_t)classname, (intptr_t)sizeof(classname)))
            continue;
        for (int c = 0; c < 4; c++) {
            if (strcmp(classname, classes[c])) continue;
            items[numItems].model = c + 1;
            TG_Call(GAMESYS_AAS_VECTOR_FOR_BSP_EPAIR_KEY, ent, (intptr_t) "origin", (intptr_t)items[numItems].origin);
            numItems++;
        }
    }
}

// Reports the item entities at rest and lets the library follow them.
static void TG_UpdateBotItems(void) {
    if (!numItems || !TG_Call(GAMESYS_AAS_INITIALIZED)) return;
    for (int i = 0; i < numItems; i++) {
        botEntityUpdate_t state;
        memset(&state, 0, sizeof(state));
        state.type = 2;  // item
        state.modelIndex = items[i].model;
        for (int k = 0; k < 3; k++) {
            state.origin[k] = items[i].origin[k];
            state.mins[k] = -15;
            state.maxs[k] = 15;
        }
        TG_Call(GAMESYS_BOTLIB_UPDATENTITY, TG_FIRST_ITEM + i, (intptr_t)&state);
    }
    TG_Call(GAMESYS_AI_UPDATE_ENTITY_ITEMS);
}

// "tg_botgoal x y z": a bot client's long-term item goal from the point.
static void TG_BotGoal(void) {
    float origin[3];
    for (int i = 0; i < 3; i++) {
        char arg[32];
        TG_Call(GAMESYS_ARGV, 1 + i, (intptr_t)arg, (intptr_t)sizeof(arg));
        origin[i] = (float)atof(arg);
    }
    if (botClient < 0) {
        botClient = (int)TG_Call(GAMESYS_BOT_ALLOCATE_CLIENT);
        botGoalState = (int)TG_Call(GAMESYS_AI_ALLOC_GOAL_STATE, botClient);
        int result = (int)TG_Call(GAMESYS_AI_LOAD_ITEM_WEIGHTS, botGoalState, (intptr_t) "bots/default_i.c");
        TG_Print("yogame: bot client %d goal state %d weights %d\n", botClient, botGoalState, result);
    }
    static int inventory[BOTLIB_INVENTORY_SIZE];
    TG_Call(GAMESYS_AI_EMPTY_GOAL_STACK, botGoalState);
    TG_Call(GAMESYS_AI_RESET_AVOID_GOALS, botGoalState);
    int chosen = (int)TG_Call(GAMESYS_AI_CHOOSE_LTG_ITEM, botGoalState, (intptr_t)origin, (intptr_t)inventory, 0x11C0FBE /* TFL_DEFAULT */);
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    char name[32] = "";
    if (chosen && TG_Call(GAMESYS_AI_GET_TOP_GOAL, botGoalState, (intptr_t)&goal))
        TG_Call(GAMESYS_AI_GOAL_NAME, goal.number, (intptr_t)name, (intptr_t)sizeof(name));
    TG_Print("yogame: bot %d goal result %d number %d %s area %d entity %d\n", botClient, chosen, goal.number, name, goal.areaNum,
             goal.entityNum);
}

static void TG_ReadVector(const char *cvar, float v[3]) {
    char text[64];
    TG_Call(GAMESYS_CVAR_VARIABLE_STRING_BUFFER, (intptr_t)cvar, (intptr_t)text, (intptr_t)sizeof(text));
    v[0] = v[1] = v[2] = 0;
    sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]);
}

static void TG_PlaceBot(tgBot_t *b) {
    gentity_t *ent = &entities[b->client].shared;
    for (int i = 0; i < 3; i++) {
        ent->s.origin[i] = ent->s.pos.trBase[i] = ent->r.currentOrigin[i] = b->origin[i];
        clients[b->client].ps.origin[i] = b->origin[i];
        clients[b->client].ps.velocity[i] = b->velocity[i];
    }
    TG_Call(GAMESYS_LINKENTITY, (intptr_t)ent);
}

static void TG_AddBot(void) {
    int client = botLib && numBots < 4 ? (int)TG_Call(GAMESYS_BOT_ALLOCATE_CLIENT) : -1;
    if (client < 0 || client >= TG_ENTITIES) {
        TG_Print("yogame: addbot refused\n");
        return;
    }
    tgBot_t *b = &bots[numBots++];
    memset(b, 0, sizeof(*b));
    b->client = client;
    b->moveState = (int)TG_Call(GAMESYS_AI_ALLOC_MOVE_STATE);
    TG_ReadVector("tg_botstart", b->origin);
    gentity_t *ent = &entities[client].shared;
    memset(ent, 0, sizeof(*ent));
    ent->s.number = client;
    ent->r.svFlags = SVF_BOTCLIENT;
    ent->r.ownerNum = ENTITYNUM_NONE;
    ent->r.contents = 0x2000000;  // a body
    for (int i = 0; i < 3; i++) {
        ent->r.mins[i] = tgBotMins[i];
        ent->r.maxs[i] = tgBotMaxs[i];
    }
    clients[client].ps.clientNum = client;
    TG_PlaceBot(b);
    TG_Print("yogame: addbot %d move state %d time %d\n", client, b->moveState, lastTime);
}

// One AI frame of every bot: the move state from the body, one step toward
// the goal, and the bot's input applied for the frame's time.
static void TG_BotFrame(int time) {
    if (!botLib || !TG_Call(GAMESYS_AAS_INITIALIZED)) return;
    botGoal_t goal;
    memset(&goal, 0, sizeof(goal));
    TG_ReadVector("tg_botdest", goal.origin);
    goal.areaNum = (int)TG_Call(GAMESYS_AI_REACHABILITY_AREA, (intptr_t)goal.origin, ENTITYNUM_NONE);
    for (int i = 0; i < 3; i++) {
        goal.mins[i] = -8;
        goal.maxs[i] = 8;
    }
    for (int n = 0; n < numBots; n++) {
        tgBot_t *b = &bots[n];
        float thinkTime = b->lastTime && time > b->lastTime ? (time - b->lastTime) / 1000.0f : 0.05f;
        if (thinkTime > 0.5f) thinkTime = 0.5f;
        b->lastTime = time;

        traceResult_t tr;
        float end[3] = {b->origin[0], b->origin[1], b->origin[2] - 1};
        TG_Call(GAMESYS_TRACE, (intptr_t)&tr, (intptr_t)b->origin, (intptr_t)tgBotMins, (intptr_t)tgBotMaxs, (intptr_t)end, b->client,
                0x10001);
        int onGround = !tr.startsolid && tr.fraction < 1;

        botEntityUpdate_t state;
        memset(&state, 0, sizeof(state));
        state.type = 1;
        state.solid = 2;
        for (int i = 0; i < 3; i++) {
            state.origin[i] = state.oldOrigin[i] = b->origin[i];
            state.mins[i] = tgBotMins[i];
            state.maxs[i] = tgBotMaxs[i];
        }
        TG_Call(GAMESYS_BOTLIB_UPDATENTITY, b->client, (intptr_t)&state);

        botInitMove_t init;
        memset(&init, 0, sizeof(init));
        for (int i = 0; i < 3; i++) {
            init.origin[i] = b->origin[i];
            init.velocity[i] = b->velocity[i];
        }
        init.viewOffset[2] = 26;
        init.entityNum = init.client = b->client;
        init.thinkTime = thinkTime;
        init.presenceType = 2;  // normal
        init.moveFlags = onGround ? 2 : 0;  // on ground
        TG_Call(GAMESYS_AI_INIT_MOVE_STATE, b->moveState, (intptr_t)&init);
        botMoveResult_t result;
        memset(&result, 0, sizeof(result));
        TG_Call(GAMESYS_AI_MOVE_TO_GOAL, (intptr_t)&result, b->moveState, (intptr_t)&goal, 0x11C0FBE /* TFL_DEFAULT */);

        botInput_t input;
        TG_Call(GAMESYS_EA_GET_INPUT, b->client, TG_FloatArg(thinkTime), (intptr_t)&input);
        TG_Call(GAMESYS_EA_RESET_INPUT, b->client);
        float cmdmove[3] = {input.dir[0], input.dir[1], 0};
        float len = sqrtf(cmdmove[0] * cmdmove[0] + cmdmove[1] * cmdmove[1]);
        for (int i = 0; i < 2; i++) cmdmove[i] = len > 0 ? cmdmove[i] / len * input.speed : 0;
        if (input.actionFlags & 0x10) cmdmove[2] = 400;  // jump
        aasClientMove_t move;
        TG_Call(GAMESYS_AAS_PREDICT_CLIENT_MOVEMENT, (intptr_t)&move, b->client, (intptr_t)b->origin, 2, onGround, (intptr_t)b->velocity,
                (intptr_t)cmdmove, 1, 1, TG_FloatArg(thinkTime), 0, 0, 0);
        for (int i = 0; i < 3; i++) {
            b->origin[i] = move.endPos[i];
            b->velocity[i] = move.velocity[i];
        }
        TG_PlaceBot(b);
        int area = (int)TG_Call(GAMESYS_AI_REACHABILITY_AREA, (intptr_t)b->origin, b->client);
        if (area != b->lastArea) TG_Print("yogame: bot %d area %d goal area %d time %d\n", b->client, area, goal.areaNum, time);
        b->lastArea = area;
    }
}

static void TG_StartBotLib(int levelTime) {
    char map[64], checksum[32];
    TG_Call(GAMESYS_CVAR_VARIABLE_STRING_BUFFER, (intptr_t) "tg_botmap", (intptr_t)map, (intptr_t)sizeof(map));
    botLib = map[0] && TG_Call(GAMESYS_BOTLIB_SETUP) == 0;
    if (!botLib) return;
    TG_Call(GAMESYS_CVAR_VARIABLE_STRING_BUFFER, (intptr_t) "sv_mapChecksum", (intptr_t)checksum, (intptr_t)sizeof(checksum));
    TG_Call(GAMESYS_BOTLIB_LIBVAR_SET, (intptr_t) "sv_mapChecksum", (intptr_t)checksum);
    int result = (int)TG_Call(GAMESYS_BOTLIB_LOAD_MAP, (intptr_t)map);
    TG_Call(GAMESYS_BOTLIB_START_FRAME, TG_FloatArg(levelTime / 1000.0f));
    TG_FindMapItems();
    botClient = -1;
    TG_Print("yogame: bot map %s result %d\n", map, result);
}

static void TG_Init(int levelTime, int restart) {
    memset(entities, 0, sizeof(entities));
    memset(clients, 0, sizeof(clients));
    frames = 0;
    numBots = 0;
    extraEntities = (int)TG_Call(GAMESYS_CVAR_VARIABLE_INTEGER_VALUE, (intptr_t) "tg_entities");
    if (extraEntities < 0 || extraEntities > MAX_GENTITIES - 1 - TG_FIRST_EXTRA) extraEntities = 0;
    moverMode = (int)TG_Call(GAMESYS_CVAR_VARIABLE_INTEGER_VALUE, (intptr_t) "tg_mover");
    TG_Call(GAMESYS_LOCATE_GAME_DATA, (intptr_t)entities, extraEntities ? TG_FIRST_EXTRA + extraEntities : TG_ENTITIES,
            (intptr_t)sizeof(tgEntity_t), (intptr_t)clients, (intptr_t)sizeof(tgClient_t));
    for (int i = 0; i < extraEntities; i++) TG_PlaceBox(TG_FIRST_EXTRA + i, -256.0f + (float)(i % 16) * 8, (float)(i / 16) * 8 - 128, 0);
    TG_MoveEntities(levelTime);

    gentity_t *box = &entities[1].shared;
    box->s.number = 1;
    box->r.contents = 1;
    box->r.ownerNum = ENTITYNUM_NONE;
    for (int i = 0; i < 3; i++) {
        box->r.mins[i] = -16;
        box->r.maxs[i] = 16;
    }
    box->r.currentOrigin[2] = 64;
    TG_Call(GAMESYS_LINKENTITY, (intptr_t)box);

    char models[16];
    TG_Call(GAMESYS_CVAR_VARIABLE_STRING_BUFFER, (intptr_t) "tg_brushmodel", (intptr_t)models, (intptr_t)sizeof(models));
    if (models[0]) {
        gentity_t *mover = &entities[2].shared;
        mover->s.number = 2;
        mover->r.ownerNum = ENTITYNUM_NONE;
        TG_Call(GAMESYS_SET_BRUSH_MODEL, (intptr_t)mover, (intptr_t)models);
    }

    int big = (int)TG_Call(GAMESYS_CVAR_VARIABLE_INTEGER_VALUE, (intptr_t) "tg_bigstate");
    static char text[1001];
    for (int i = 0; i < 1000; i++) text[i] = (char)('a' + (i * 7 + i / 26) % 26);
    for (int i = 0; i < big && i < 16; i++) TG_Call(GAMESYS_SET_CONFIGSTRING, 100 + i, (intptr_t)text);

    TG_StartBotLib(levelTime);

    char token[1024];
    tokens = 0;
    while (TG_Call(GAMESYS_GET_ENTITY_TOKEN, (intptr_t)token, (intptr_t)sizeof(token))) tokens++;
    TG_Print("yogame: init time %d restart %d tokens %d\n", levelTime, restart, tokens);
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int a0, int a1, int a2, int, int, int, int, int, int, int,
                                                                  int, int) {
    switch (command) {
        case GAMECMD_INIT:
            TG_Init(a0, a2);
            return 0;
        case GAMECMD_SHUTDOWN:
            if (botLib) TG_Call(GAMESYS_BOTLIB_SHUTDOWN);
            botLib = 0;
            numItems = 0;
            TG_Print("yogame: shutdown restart %d after %d frames\n", a0, frames);
            return 0;
        case GAMECMD_CLIENT_CONNECT:
            TG_Print("yogame: connect %d first %d bot %d\n", a0, a1, a2);
            return 0;
        case GAMECMD_CLIENT_BEGIN:
            if (a0 >= 0 && a0 < 64) {
                clients[a0].ps.clientNum = a0;
                if (extraEntities) {
                    clients[a0].ps.origin[0] = -384;
                    TG_PlaceBox(a0, -384, 0, 0);
                }
            }
            TG_Print("yogame: begin %d\n", a0);
            {
                usercmd_t cmd;  // the command the client entered the world with
                TG_Call(GAMESYS_GET_USERCMD, a0, (intptr_t)&cmd);
                TG_Print("yogame: usercmd %d weapon %d\n", a0, cmd.weapon);
            }
            return 0;
        case GAMECMD_CLIENT_USERINFO_CHANGED:
            TG_Print("yogame: userinfo %d\n", a0);
            return 0;
        case GAMECMD_CLIENT_COMMAND: {
            char cmd[64], arg[64];
            TG_Call(GAMESYS_ARGV, 0, (intptr_t)cmd, (intptr_t)sizeof(cmd));
            TG_Call(GAMESYS_ARGV, 1, (intptr_t)arg, (intptr_t)sizeof(arg));
            TG_Print("yogame: command %d %s\n", a0, cmd);
            if (!strcmp(cmd, "spam")) {
                for (int i = 0, n = atoi(arg); i < n; i++) TG_Call(GAMESYS_SEND_SERVER_COMMAND, a0, (intptr_t) "print \"spam\n\"");
            }
            if (!strcmp(cmd, "echo")) {
                char text[80];
                snprintf(text, sizeof(text), "echo %s", arg);
                TG_Call(GAMESYS_SEND_SERVER_COMMAND, a0, (intptr_t)text);
            }
            return 0;
        }
        case GAMECMD_CLIENT_THINK: {
            usercmd_t cmd;
            TG_Call(GAMESYS_GET_USERCMD, a0, (intptr_t)&cmd);
            if (a0 >= 0 && a0 < 64) clients[a0].ps.commandTime = cmd.serverTime;
            TG_Print("yogame: think %d time %d forward %d\n", a0, cmd.serverTime, cmd.forwardmove);
            return 0;
        }
        case GAMECMD_CLIENT_DISCONNECT:
            if (extraEntities && a0 >= 0 && a0 < 64) TG_Call(GAMESYS_UNLINKENTITY, (intptr_t)&entities[a0].shared);
            TG_Print("yogame: disconnect %d\n", a0);
            return 0;
        case GAMECMD_RUN_FRAME:
            frames++;
            lastTime = a0;
            TG_MoveEntities(a0);
            if (botLib) {
                TG_Call(GAMESYS_BOTLIB_START_FRAME, TG_FloatArg(a0 / 1000.0f));
                TG_UpdateBotItems();
            }
            return 0;
        case GAMECMD_CONSOLE_COMMAND: {
            char cmd[64];
            TG_Call(GAMESYS_ARGV, 0, (intptr_t)cmd, (intptr_t)sizeof(cmd));
            if (!strcmp(cmd, "addbot")) {
                TG_AddBot();
                return 1;
            }
            if (!strcmp(cmd, "tg_travel") && botLib) {
                // "tg_travel x y z x y z": the bot library's travel time between the two points' areas
                vec3_t points[2];
                for (int i = 0; i < 6; i++) {
                    char arg[32];
                    TG_Call(GAMESYS_ARGV, 1 + i, (intptr_t)arg, (intptr_t)sizeof(arg));
                    points[i / 3][i % 3] = (float)atof(arg);
                }
                int from = (int)TG_Call(GAMESYS_AAS_POINT_AREA_NUM, (intptr_t)points[0]);
                int to = (int)TG_Call(GAMESYS_AAS_POINT_AREA_NUM, (intptr_t)points[1]);
                int time = (int)TG_Call(GAMESYS_AAS_AREA_TRAVEL_TIME_TO_GOAL_AREA, from, (intptr_t)points[0], to, 0x11C0FBE /* TFL_DEFAULT */);
                TG_Print("yogame: travel %d -> %d time %d\n", from, to, time);
                return 1;
            }
            if (!strcmp(cmd, "tg_botgoal") && botLib) {
                TG_BotGoal();
                return 1;
            }
            if (!strcmp(cmd, "tg_libvar") && botLib) {
                char name[64], value[64];
                TG_Call(GAMESYS_ARGV, 1, (intptr_t)name, (intptr_t)sizeof(name));
                TG_Call(GAMESYS_ARGV, 2, (intptr_t)value, (intptr_t)sizeof(value));
                if (TG_Call(GAMESYS_ARGC) > 2) TG_Call(GAMESYS_BOTLIB_LIBVAR_SET, (intptr_t)name, (intptr_t)value);
                TG_Call(GAMESYS_BOTLIB_LIBVAR_GET, (intptr_t)name, (intptr_t)value, (intptr_t)sizeof(value));
                TG_Print("yogame: libvar %s %s\n", name, value);
                return 1;
            }
            if (strcmp(cmd, "gamestatus")) return 0;
            TG_Print("yogame: %d frames, time %d\n", frames, lastTime);
            return 1;
        }
        case GAMECMD_BOTAI_START_FRAME:
            TG_BotFrame(a0);
            return 0;
        case TG_CMD_SYSCALL:
            TG_RunRequest();
            return 0;
        default:
            return 0;
    }
}
