// cgame_native.cpp -- the native test client-game module, built as
// "cgamex86_64.so" and loaded with "vm_cgame" 0.
//
// It answers the six entry commands and logs what it sees through the
// system calls, each line starting "cgame: ": on init the entry's arguments
// and the map of the game state; on each drawn frame every new snapshot
// (number, time, entity count) and the reliable server commands the engine
// hands it (with YTEST_CG_DRAWS set, each draw too: "cgame: draw stereo
// <eye> demo <flag>"); the console command "cg_status". It asks for weapon 3 and a
// mouse factor of 1 for the user commands. Entry TG_CMD_SYSCALL makes the
// call in tgRequest, as the test game modules do.
//
// With YTEST_CG_SCENE set it also draws a scene each frame (the renderer's
// end-to-end test): at init it loads the game state's map into the
// renderer and registers the model (below) and the shaders "e2e/mark"
// and "e2e/pic" ("cgame: scene world <map> model <handle> mark <handle>
// pic <handle>"); each frame it adds the model, a white dynamic light and
// the mark fragments under a floor point as polygons (the first frame
// prints "cgame: scene fragments <n>"), renders the whole 640 x 480 window
// with a field of view of 90 from the view, and draws the picture over the
// 64 x 64 pixels at the bottom right (the notify lines use the top left).
// The setting holds 14 numbers: the eye (x y z) and its pitch up in degrees
// (no yaw or roll: it looks along +x), the model's origin (x y z), the
// light's origin (x y z) and radius, and the floor point (x y z); a model
// name may follow in place of "models/e2e/cube.md3".
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "client/cgame_interface.h"
#include "renderer_common/tr_public.h"
#include "support/native_module.h"

#define CG_WEAPON 3              // the weapon value of every user command
#define CG_CROSSHAIR_CLIENT 7    // answers of entry commands 4 and 5
#define CG_ATTACKER_CLIENT 9

// The game state as call 50 copies it.
struct cgGameState_t {
    int stringOffsets[1024];
    char stringData[16000];
    int dataCount;
};
static_assert(sizeof(cgGameState_t) == 20100, "the game state the engine copies");

static cgGameState_t gameState;
static cgSnapshot_t snapshot;
static int lastSnapshot, lastServerCommand, snapshotsSeen;

static intptr_t CG_FloatWord(float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The value of key in an info string ("\key\value..."), or "".
static const char *CG_InfoValue(const char *info, const char *key) {
    static char value[256];
    size_t keyLen = strlen(key);
    for (const char *s = info; *s == '\\';) {
        const char *k = s + 1, *v = strchr(k, '\\');
        if (!v) break;
        const char *end = strchr(v + 1, '\\');
        if (!end) end = v + 1 + strlen(v + 1);
        if ((size_t)(v - k) == keyLen && !strncmp(k, key, keyLen)) {
            size_t n = (size_t)(end - v - 1) < sizeof(value) - 1 ? (size_t)(end - v - 1) : sizeof(value) - 1;
            memcpy(value, v + 1, n);
            value[n] = 0;
            return value;
        }
        s = end;
    }
    return "";
}

// ---- the scene mode ---------------------------------------------------------

struct cgScene_t {
    bool on;
    float eye[3], pitch, model[3], light[3], lightRadius, floor[3];
    int hModel, hMark, hPic;
    bool fragmentsShown;
};
static cgScene_t scene;

static void CG_SceneInit(void) {
    const char *setting = getenv("YTEST_CG_SCENE");
    scene = cgScene_t{};
    if (!setting) return;
    float *values[14] = {&scene.eye[0], &scene.eye[1], &scene.eye[2], &scene.pitch, &scene.model[0], &scene.model[1],
                         &scene.model[2], &scene.light[0], &scene.light[1], &scene.light[2], &scene.lightRadius,
                         &scene.floor[0], &scene.floor[1], &scene.floor[2]};
    char *end = (char *)setting;
    for (float *v : values) {
        const char *at = end;
        *v = strtof(at, &end);
        if (end == at) {
            TG_Print("cgame: scene setting needs 14 numbers\n");
            return;
        }
    }
    while (*end == ' ') end++;
    const char *model = *end ? end : "models/e2e/cube.md3";
    scene.on = true;
    char world[96];
    snprintf(world, sizeof(world), "maps/%s.bsp", CG_InfoValue(gameState.stringData + gameState.stringOffsets[0], "mapname"));
    TG_Call(CG_R_LOADWORLDMAP, (intptr_t)world);
    scene.hModel = (int)TG_Call(CG_R_REGISTERMODEL, (intptr_t)model);
    scene.hMark = (int)TG_Call(CG_R_REGISTERSHADER, (intptr_t) "e2e/mark");
    scene.hPic = (int)TG_Call(CG_R_REGISTERSHADERNOMIP, (intptr_t) "e2e/pic");
    TG_Print("cgame: scene world %s model %d mark %d pic %d\n", world, scene.hModel, scene.hMark, scene.hPic);
}

// A square of 48 units around the floor point, projected 64 units down from
// 16 above it; each fragment becomes one polygon of the mark shader.
static void CG_SceneMark(void) {
    enum { MAX_MARK_POINTS = 384, MAX_MARK_FRAGMENTS = 128 };
    static vec3_t points[MAX_MARK_POINTS];
    static markFragment_t fragments[MAX_MARK_FRAGMENTS];
    const float r = 24;
    // clockwise as seen along the projection
    vec3_t square[4] = {{scene.floor[0] - r, scene.floor[1] - r, scene.floor[2] + 16},
                        {scene.floor[0] - r, scene.floor[1] + r, scene.floor[2] + 16},
                        {scene.floor[0] + r, scene.floor[1] + r, scene.floor[2] + 16},
                        {scene.floor[0] + r, scene.floor[1] - r, scene.floor[2] + 16}};
    vec3_t projection = {0, 0, -64};
    const int n = (int)TG_Call(CG_R_MARKFRAGMENTS, 4, (intptr_t)square, (intptr_t)projection, MAX_MARK_POINTS, (intptr_t)points,
                               MAX_MARK_FRAGMENTS, (intptr_t)fragments);
    if (!scene.fragmentsShown) TG_Print("cgame: scene fragments %d\n", n);
    scene.fragmentsShown = true;
    for (int f = 0; f < n; f++) {
        polyVert_t verts[64];
        int count = fragments[f].numPoints < 64 ? fragments[f].numPoints : 64;
        for (int i = 0; i < count; i++) {
            const float *p = points[fragments[f].firstPoint + i];
            memcpy(verts[i].xyz, p, sizeof(vec3_t));
            verts[i].st[0] = (p[0] - square[0][0]) / (2 * r);
            verts[i].st[1] = (p[1] - square[0][1]) / (2 * r);
            memset(verts[i].modulate, 255, 4);
        }
        TG_Call(CG_R_ADDPOLYTOSCENE, scene.hMark, count, (intptr_t)verts);
    }
}

static void CG_SceneDraw(int serverTime) {
    TG_Call(CG_R_CLEARSCENE);
    refEntity_t ent{};
    ent.reType = 0;  // a model
    ent.hModel = scene.hModel;
    memcpy(ent.origin, scene.model, sizeof(vec3_t));
    memcpy(ent.lightingOrigin, scene.model, sizeof(vec3_t));
    memcpy(ent.oldorigin, scene.model, sizeof(vec3_t));
    ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
    TG_Call(CG_R_ADDREFENTITYTOSCENE, (intptr_t)&ent);
    TG_Call(CG_R_ADDLIGHTTOSCENE, (intptr_t)scene.light, CG_FloatWord(scene.lightRadius), CG_FloatWord(1), CG_FloatWord(1),
            CG_FloatWord(1));
    CG_SceneMark();

    renderView_t view{};
    view.width = 640, view.height = 480;
    view.fov_x = 90;
    view.fov_y = (float)(2 * atan(480.0 / 640.0) * 180 / M_PI);
    memcpy(view.vieworg, scene.eye, sizeof(vec3_t));
    const float p = scene.pitch * (float)M_PI / 180;
    view.viewaxis[0][0] = cosf(p), view.viewaxis[0][2] = sinf(p);  // forward
    view.viewaxis[1][1] = 1;                                        // left
    view.viewaxis[2][0] = -sinf(p), view.viewaxis[2][2] = cosf(p);  // up
    view.time = serverTime;
    TG_Call(CG_R_RENDERSCENE, (intptr_t)&view);
    TG_Call(CG_R_SETCOLOR, 0);
    TG_Call(CG_R_DRAWSTRETCHPIC, CG_FloatWord(640 - 64), CG_FloatWord(480 - 64), CG_FloatWord(64), CG_FloatWord(64), CG_FloatWord(0),
            CG_FloatWord(0), CG_FloatWord(1), CG_FloatWord(1), scene.hPic);
}

static void CG_Init(int serverMessageNum, int serverCommandSequence, int clientNum) {
    lastSnapshot = 0;
    snapshotsSeen = 0;
    lastServerCommand = serverCommandSequence;
    TG_Print("cgame: init message %d command %d client %d\n", serverMessageNum, serverCommandSequence, clientNum);
    TG_Call(CG_GETGAMESTATE, (intptr_t)&gameState);
    TG_Print("cgame: map %s\n", CG_InfoValue(gameState.stringData + gameState.stringOffsets[0], "mapname"));
    TG_Call(CG_SETUSERCMDVALUE, CG_WEAPON, CG_FloatWord(1.0f));
    TG_Call(CG_ADDCOMMAND, (intptr_t) "cg_status");
    CG_SceneInit();
}

static void CG_ServerCommands(int upTo) {
    while (lastServerCommand < upTo) {
        lastServerCommand++;
        if (!TG_Call(CG_GETSERVERCOMMAND, lastServerCommand)) continue;  // the engine took it
        char cmd[64];
        TG_Call(CG_ARGV, 0, (intptr_t)cmd, (intptr_t)sizeof(cmd));
        if (!strcmp(cmd, "cs")) {
            char index[16];
            TG_Call(CG_ARGV, 1, (intptr_t)index, (intptr_t)sizeof(index));
            TG_Call(CG_GETGAMESTATE, (intptr_t)&gameState);
            int i = (int)strtol(index, nullptr, 10);
            int length = i >= 0 && i < 1024 ? (int)strlen(gameState.stringData + gameState.stringOffsets[i]) : -1;
            TG_Print("cgame: configstring %d length %d\n", i, length);
            continue;
        }
        TG_Print("cgame: server command %d %s\n", lastServerCommand, cmd);
    }
}

static void CG_DrawActiveFrame(int serverTime) {
    int current = 0, time = 0;
    TG_Call(CG_GETCURRENTSNAPSHOTNUMBER, (intptr_t)&current, (intptr_t)&time);
    for (int n = lastSnapshot + 1; n <= current; n++) {
        if (!TG_Call(CG_GETSNAPSHOT, n, (intptr_t)&snapshot)) continue;
        snapshotsSeen++;
        TG_Print("cgame: snapshot %d time %d entities %d draw %d\n", n, snapshot.serverTime, snapshot.numEntities, serverTime);
        CG_ServerCommands(snapshot.serverCommandSequence);
    }
    if (current > lastSnapshot) lastSnapshot = current;
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int a0, int a1, int a2, int, int, int, int, int, int, int,
                                                                  int, int) {
    switch (command) {
        case CG_INIT:
            CG_Init(a0, a1, a2);
            return 0;
        case CG_SHUTDOWN:
            TG_Print("cgame: shutdown after %d snapshots\n", snapshotsSeen);
            return 0;
        case CG_CONSOLE_COMMAND: {
            char cmd[64];
            TG_Call(CG_ARGV, 0, (intptr_t)cmd, (intptr_t)sizeof(cmd));
            if (strcmp(cmd, "cg_status")) return 0;
            TG_Print("cgame: status snapshots %d\n", snapshotsSeen);
            return 1;
        }
        case CG_DRAW_ACTIVE_FRAME:
            if (getenv("YTEST_CG_DRAWS")) TG_Print("cgame: draw stereo %d demo %d\n", a1, a2);
            CG_DrawActiveFrame(a0);
            if (scene.on) CG_SceneDraw(a0);
            return 0;
        case CG_CROSSHAIR_PLAYER:
            return CG_CROSSHAIR_CLIENT;
        case CG_LAST_ATTACKER:
            return CG_ATTACKER_CLIENT;
        case TG_CMD_SYSCALL:
            TG_RunRequest();
            return 0;
        default:
            return 0;
    }
}
