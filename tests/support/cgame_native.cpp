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
#include <stdlib.h>
#include <string.h>

#include "client/cgame_interface.h"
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

static void CG_Init(int serverMessageNum, int serverCommandSequence, int clientNum) {
    lastSnapshot = 0;
    snapshotsSeen = 0;
    lastServerCommand = serverCommandSequence;
    TG_Print("cgame: init message %d command %d client %d\n", serverMessageNum, serverCommandSequence, clientNum);
    TG_Call(CG_GETGAMESTATE, (intptr_t)&gameState);
    TG_Print("cgame: map %s\n", CG_InfoValue(gameState.stringData + gameState.stringOffsets[0], "mapname"));
    TG_Call(CG_SETUSERCMDVALUE, CG_WEAPON, CG_FloatWord(1.0f));
    TG_Call(CG_ADDCOMMAND, (intptr_t) "cg_status");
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
