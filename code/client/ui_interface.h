// ui_interface.h -- the interface between the engine and the menu module
// "ui": the client-state record, the entry commands and the system-call
// numbers. Included by the engine and by menu modules; changing a layout or
// a number here breaks every built module.
#pragma once

#include <stdint.h>

#define UI_MODULE_NAME "ui"

#define UI_API_VERSION 6  // interface versions served (alike)
#define UI_OLD_API_VERSION 4

// The client state the engine writes into module memory (UI_GETCLIENTSTATE).
typedef struct {
    int32_t connState;
    int32_t connectPacketCount;
    int32_t clientNum;
    char servername[1024];
    char updateInfoString[1024];
    char messageString[1024];
} menuClientState_t;
static_assert(sizeof(menuClientState_t) == 3084, "menuClientState_t is shared with menu modules");

// entry commands
enum {
    UI_GETAPIVERSION = 0,       // the module's interface version
    UI_INIT = 1,                // 1 while a connection or a map load is in progress
    UI_SHUTDOWN = 2,
    UI_KEY_EVENT = 3,           // key (or character | K_CHAR_FLAG), down
    UI_MOUSE_EVENT = 4,         // dx, dy
    UI_REFRESH = 5,             // cls.realtime, before drawing
    UI_IS_FULLSCREEN = 6,       // non-zero when the menu covers the screen
    UI_SET_ACTIVE_MENU = 7,     // UIMENU_*
    UI_CONSOLE_COMMAND = 8,     // cls.realtime; non-zero when handled
    UI_DRAW_CONNECT_SCREEN = 9  // 1 over the client game's loading screen
};

enum { UIMENU_NONE = 0, UIMENU_MAIN = 1, UIMENU_INGAME = 2 };

// system calls
enum {
    UI_ERROR = 0,
    UI_PRINT,
    UI_MILLISECONDS,
    UI_CVAR_SET,
    UI_CVAR_VARIABLEVALUE,
    UI_CVAR_VARIABLESTRINGBUFFER,
    UI_CVAR_SETVALUE,
    UI_CVAR_RESET,
    UI_CVAR_CREATE,
    UI_CVAR_INFOSTRINGBUFFER,
    UI_ARGC,  // 10
    UI_ARGV,
    UI_CMD_EXECUTETEXT,
    UI_FS_FOPENFILE,
    UI_FS_READ,
    UI_FS_WRITE,
    UI_FS_FCLOSEFILE,
    UI_FS_GETFILELIST,
    UI_R_REGISTERMODEL,
    UI_R_REGISTERSKIN,
    UI_R_REGISTERSHADERNOMIP,  // 20
    UI_R_CLEARSCENE,
    UI_R_ADDREFENTITYTOSCENE,
    UI_R_ADDPOLYTOSCENE,
    UI_R_ADDLIGHTTOSCENE,
    UI_R_RENDERSCENE,
    UI_R_SETCOLOR,
    UI_R_DRAWSTRETCHPIC,
    UI_UPDATESCREEN,
    UI_R_LERPTAG,
    UI_CM_LERPTAG,  // 30: not served
    UI_S_REGISTERSOUND,
    UI_S_STARTLOCALSOUND,
    UI_KEY_KEYNUMTOSTRINGBUF,
    UI_KEY_GETBINDINGBUF,
    UI_KEY_SETBINDING,
    UI_KEY_ISDOWN,
    UI_KEY_GETOVERSTRIKEMODE,
    UI_KEY_SETOVERSTRIKEMODE,
    UI_KEY_CLEARSTATES,
    UI_KEY_GETCATCHER,  // 40
    UI_KEY_SETCATCHER,
    UI_GETCLIPBOARDDATA,
    UI_GETGLCONFIG,
    UI_GETCLIENTSTATE,
    UI_GETCONFIGSTRING,
    UI_LAN_GETLOCALCOUNT,
    UI_LAN_GETLOCALSERVERADDRESSSTRING,
    UI_LAN_GETGLOBALCOUNT,
    UI_LAN_GETGLOBALSERVERADDRESSSTRING,
    UI_LAN_GETPINGQUEUECOUNT,  // 50
    UI_LAN_CLEARPING,
    UI_LAN_GETPING,
    UI_LAN_GETPINGINFO,
    UI_CVAR_REGISTER,
    UI_CVAR_UPDATE,
    UI_MEMORY_REMAINING,
    UI_UNUSED_57,  // not served
    UI_R_MODELBOUNDS,

    // the client game's copy and math calls
    UI_MEMSET = 100,
    UI_MEMCPY,
    UI_STRNCPY,
    UI_SIN,
    UI_COS,
    UI_ATAN2,
    UI_SQRT,
    UI_FLOOR,
    UI_CEIL,
    UI_LAST = UI_CEIL
};
