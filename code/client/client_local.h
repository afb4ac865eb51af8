// client_local.h -- the client's own records and the services its files
// call of each other. Other folders use client_public.h.
//
// The three records differ by lifetime: cl (clMap_t) the current map, wiped
// at every gamestate and disconnect; clc (clConnection_t) one connection or
// demo playback, wiped at disconnect; cls (clPersistent_t) the client
// subsystem, from CL_Init to CL_Shutdown.
#pragma once

#include "client/cgame_interface.h"
#include "client/ui_interface.h"
#include "client/client_public.h"
#include "network/network_public.h"
#include "renderer_common/tr_public.h"
#include "vm/vm_public.h"

// ===========================================================================
// records
// ===========================================================================

// connState_t: ordered; every test on it is numeric.
typedef enum {
    CONN_UNINITIALIZED = 0,
    CONN_DISCONNECTED = 1,  // the main menu runs
    CONN_RESERVED = 2,      // never entered
    CONN_CONNECTING = 3,    // sending "getchallenge"
    CONN_CHALLENGING = 4,   // sending "connect"
    CONN_CONNECTED = 5,     // channel up, waiting for the gamestate
    CONN_LOADING = 6,       // client game loading
    CONN_PRIMED = 7,        // waiting for the first valid snapshot
    CONN_ACTIVE = 8,        // in the game
    CONN_CINEMATIC = 9      // a full-screen cinematic plays
} connState_t;

#define MAX_PARSE_ENTITIES 8192
#define MAX_SNAPSHOT_ENTITIES 256  // a delta base older than MAX_PARSE_ENTITIES - this is gone
#define PACKET_BACKUP 32           // snapshots and outgoing-packet records kept
#define PACKET_MASK (PACKET_BACKUP - 1)
#define CMD_BACKUP 64  // user commands kept
#define CMD_MASK (CMD_BACKUP - 1)
#define MAX_RELIABLE_COMMANDS 64  // each way; changing this breaks the protocol
#define MAX_CONFIGSTRINGS 1024
#define MAX_GAMESTATE_CHARS 16000
#define MAX_CLIENTS 64
#define CS_SERVERINFO 0
#define CS_PLAYERS 544  // configstring of client 0's info
#define CS_SYSTEMINFO 1
#define MAX_NAME_LENGTH 32  // player names, terminator included
#define MAX_JOYSTICK_AXIS 16
#define SMALLCHAR_WIDTH 8
#define PM_INTERMISSION 5  // pm_type of the viewed player at an intermission

// Key-catcher bits: who gets the keys.
#define KEYCATCH_CONSOLE 0x0001
#define KEYCATCH_UI 0x0002
#define KEYCATCH_MESSAGE 0x0004
#define KEYCATCH_CGAME 0x0008

#define MAX_TIMEDEMO_DURATIONS 4096  // frame durations a timedemo keeps

typedef struct {
    qboolean valid;  // cleared when the delta base was not available
    int snapFlags;
    int serverTime;
    int messageNum;
    int deltaNum;  // -1 when none
    int ping;      // 999 when no recent client packet matches
    byte areamask[32];
    int cmdNum;
    playerState_t ps;
    int numEntities;
    int parseEntitiesNum;  // first index into cl.parseEntities
    int serverCommandNum;  // server-command sequence when it arrived
} clSnapshot_t;

// gameState_t: the configstrings; handed whole to the client game.
typedef struct {
    int stringOffsets[MAX_CONFIGSTRINGS];
    char stringData[MAX_GAMESTATE_CHARS];
    int dataCount;
} gameState_t;

typedef struct {
    int p_cmdNumber;   // cl.cmdNumber when the packet went out
    int p_serverTime;  // usercmd server time of that packet
    int p_realtime;    // cls.realtime when it went out
} outPacket_t;

typedef struct {
    int timeoutcount;  // consecutive frames the server was silent too long

    clSnapshot_t snap;  // the latest valid snapshot

    int serverTime;  // client-game timing (client-game host)
    int oldServerTime;
    int oldFrameServerTime;
    int serverTimeDelta;
    qboolean extrapolatedSnapshot;  // the game time ran past the latest snapshot
    qboolean newSnapshots;          // a snapshot arrived since the client game looked

    gameState_t gameState;
    char mapname[MAX_QPATH];  // world map path of this level

    int parseEntitiesNum;  // never wrapped; used modulo MAX_PARSE_ENTITIES

    int mouseDx[2], mouseDy[2];  // two-slot accumulators
    int mouseIndex;
    int joystickAxis[MAX_JOYSTICK_AXIS];

    int cgameUserCmdValue;   // weapon the client game asks for
    float cgameSensitivity;  // mouse factor the client game asks for

    usercmd_t cmds[CMD_BACKUP];  // indexed by command number & CMD_MASK
    int cmdNumber;               // last user command built

    outPacket_t outPackets[PACKET_BACKUP];  // by outgoing sequence & PACKET_MASK

    vec3_t viewangles;  // pitch, yaw, roll in degrees

    int serverId;  // "sv_serverid" of the system info

    clSnapshot_t snapshots[PACKET_BACKUP];
    entityState_t entityBaselines[MAX_GENTITIES];
    entityState_t parseEntities[MAX_PARSE_ENTITIES];
} clMap_t;

typedef struct {
    connState_t state;
    int clientNum;
    int lastPacketSentTime;        // cls.realtime; -9999 when reset
    int lastPacketTime;            // cls.realtime of the last server packet
    char servername[FS_MAX_PATH];  // as typed; the demo's name while one plays
    netadr_t serverAddress;
    int connectTime;  // -99999 forces an immediate send
    int connectPacketCount;
    char serverMessage[MAX_STRING_TOKENS];  // last "print" before the connection

    int challenge;
    int checksumFeed;

    int reliableSequence;
    int reliableAcknowledge;
    char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];

    int serverMessageSequence;
    int serverCommandSequence;
    int lastExecutedServerCommand;
    char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];

    // downloads
    fileHandle_t download;
    char downloadTempName[FS_MAX_PATH];
    char downloadName[FS_MAX_PATH];
    int downloadNumber;
    int downloadBlock;
    int downloadCount;
    int downloadSize;
    int sv_allowDownload;
    char sv_dlURL[MAX_STRING_CHARS];  // whole, so that an address too long for downloadURL is refused, never cut
    char downloadList[MAX_INFO_STRING];  // "@remote@local" entries still to fetch
    qboolean downloadRestart;            // a file arrived: restart the file system
    char downloadURL[FS_MAX_PATH];       // the HTTP or FTP address being fetched
    qboolean cURLEnabled;                // libcurl is loaded
    qboolean cURLUsed;                   // this file set went over HTTP
    qboolean cURLDisconnected;           // the HTTP download runs without the server
    void *downloadCURL;                  // libcurl's easy handle of the transfer
    void *downloadCURLM;                 // libcurl's multi handle while a transfer runs

    // demos
    char demoName[MAX_QPATH];
    qboolean spDemoRecording;
    qboolean demorecording;
    qboolean demoplaying;
    qboolean demowaiting;  // no full snapshot written yet
    qboolean firstDemoFrameSkipped;
    fileHandle_t demofile;
    int timeDemoFrames;
    int timeDemoStart;
    int timeDemoBaseTime;
    int timeDemoLastFrame;
    int timeDemoMinDuration;
    int timeDemoMaxDuration;
    byte timeDemoDurations[MAX_TIMEDEMO_DURATIONS];  // capped at 255 ms, by frame count - 1

    float aviVideoFrameRemainder;  // milliseconds carried between video frames
    float aviSoundFrameRemainder;  // the same for captured sound

    // voice
    qboolean voipEnabled;
    qboolean voipCodecInitialized;  // the encoder and the 64 decoders exist
    qboolean voipMuteAll;
    void *opusEncoder;                      // OpusEncoder
    void *opusDecoder[MAX_CLIENTS];         // OpusDecoder, one per sender
    qboolean voipIgnore[MAX_CLIENTS];
    float voipPower;  // level of the voice being sent: 100 at full scale
    float voipGain[MAX_CLIENTS];
    int voipIncomingGeneration[MAX_CLIENTS];
    int64_t voipIncomingSequence[MAX_CLIENTS];  // next frame expected of each sender
    byte voipTargets[(MAX_CLIENTS + 7) / 8];  // clients the voice goes to
    // encoded voice waiting for the next packet
    int voipOutgoingDataSize;
    int voipOutgoingDataFrames;
    int voipOutgoingSequence;
    byte voipOutgoingGeneration;
    byte voipFlags;  // spatial (1) and targeted (2) listeners
    byte voipOutgoingData[1024];

    qboolean legacyProtocol;  // protocol 24
    netchan_t netchan;
} clConnection_t;

// ===========================================================================
// server browser records
// ===========================================================================

#define MAX_OTHER_SERVERS 128    // local and favourite lists
#define MAX_GLOBAL_SERVERS 4096  // the master list
#define MAX_PINGREQUESTS 32
#define MAX_SERVERSTATUSREQUESTS 16
#define MAX_MASTER_SERVERS 5                 // "sv_master1" .. "sv_master5"
#define LEGACY_MASTER_GAMENAME "Vantorra"   // masters that take no game name

// serverEntry_t: one server of a browser list.
typedef struct {
    netadr_t adr;
    char hostName[32];
    char mapName[32];
    char game[32];
    int netType;
    int gameType;
    int clients;
    int maxClients;
    int minPing;
    int maxPing;
    int ping;     // -1 not pinged yet, 0 pinged without an answer (yet)
    int visible;  // kept through every reset of the entry
    int punkbuster;
    int g_humanplayers;
    int g_needpass;
} serverEntry_t;

typedef enum { BROWSE_LOCAL = 0, BROWSE_GLOBAL = 2, BROWSE_FAVORITES = 3 } browseSource_t;

// One slot of the ping list; free when its address's port is 0.
typedef struct {
    netadr_t adr;
    int start;  // Sys_Milliseconds when the ping was sent
    int time;   // measured round trip; 0 while no reply came
    char info[MAX_INFO_STRING];
} ping_t;

// One slot of the status list: a "getstatus" asked and its reply.
typedef struct {
    char string[BIG_INFO_STRING];  // settings line, then "\\" and one "\\<line>" per player
    netadr_t address;
    int time;       // Com_Milliseconds of the reply
    int startTime;  // Com_Milliseconds of the request
    qboolean pending;
    qboolean print;      // print the reply when it comes
    qboolean retrieved;  // a printed reply came
} serverStatus_t;

typedef struct {
    qboolean rendererStarted;  // registration begun, base shaders registered
    qboolean soundStarted;
    qboolean soundRegistered;
    qboolean uiStarted;
    qboolean cgameStarted;

    int framecount;
    int frametime;      // this frame, after the video-capture step
    int realtime;       // sum of all frame times since start-up
    int realFrametime;  // the same as frametime

    // server browser lists (cl_browser.cpp)
    int numlocalservers;
    serverEntry_t localServers[MAX_OTHER_SERVERS];
    int numglobalservers;  // -1 while a master query waits for its first reply
    serverEntry_t globalServers[MAX_GLOBAL_SERVERS];
    int numGlobalServerAddresses;  // master replies past a full global list
    netadr_t globalServerAddresses[MAX_GLOBAL_SERVERS];
    int numfavoriteservers;  // nothing adds to this list
    serverEntry_t favoriteServers[MAX_OTHER_SERVERS];
    browseSource_t browseSource;
    netadr_t globalServerMaster;  // the master the last "globalservers" asked

    netadr_t updateServer;
    char updateChallenge[MAX_TOKEN_CHARS];
    char updateInfoString[MAX_INFO_STRING];

    netadr_t rconAddress;

    glConfig_t glconfig;
    qhandle_t charSetShader;
    qhandle_t whiteShader;
    qhandle_t consoleShader;
} clPersistent_t;

extern clMap_t cl;
extern clConnection_t clc;
extern clPersistent_t cls;

extern char cl_reconnectArgs[FS_MAX_PATH];
extern char cl_oldGame[MAX_QPATH];
extern qboolean cl_oldGameSet;
extern qboolean noGameRestart;
extern int cl_connectedToPureServer;
extern int cl_connectedToCheatServer;

extern renderExport_t re;  // the bound renderer's operations; all null while none
extern void *rendererLib;  // the renderer library, or null

// ===========================================================================
// cl_main.cpp -- state, start-up, frame, shut-down; connection; renderer
// ===========================================================================

#define YKEY_FILE "ykey"
#define YKEY_SIZE 2048

extern cvarRecord_t *cl_noprint;
extern cvarRecord_t *cl_timeout;
extern cvarRecord_t *cl_autoRecordDemo;
extern cvarRecord_t *cl_aviFrameRate;
extern cvarRecord_t *cl_aviMotionJpeg;
extern cvarRecord_t *cl_forceavidemo;
extern cvarRecord_t *cl_useMumble;
extern cvarRecord_t *cl_mumbleScale;
extern cvarRecord_t *cl_renderer;
extern cvarRecord_t *cl_paused;
extern cvarRecord_t *cl_motd;
extern cvarRecord_t *cl_motdServer;

void CL_ClearMemory(qboolean shutdownRef);
void CL_ClearState(void);
void CL_Snd_Shutdown(void);
void CL_GenerateYKey(void);
// Sets "cl_guid" from the identity key, with the prefix hashed first.
void CL_UpdateGUID(const char *prefix, int prefixLen);
qboolean CL_CheckPaused(void);
void CL_CheckUserinfo(void);
// "record %s-%s-%s" of the automatic demo recording; SERVER and MAP keep
// only [A-Za-z0-9._-].
void CL_AutoRecordName(char *out, int size, const qtime_t *now, const char *servername, const char *mapname);

// connection (state machine and connectionless packets)
#define RETRANSMIT_TIMEOUT 3000  // ms between "getchallenge" or "connect" resends
#define PORT_MOTD 27951          // message-of-the-day server

void CL_AddReliableCommand(const char *cmd, qboolean isDisconnectCmd);
void CL_CheckTimeout(void);
void CL_CheckForResend(void);
void CL_ConnectionlessPacket(const netadr_t *from, msg_t *msg);
void CL_ResetPureClientAtServer(void);
void CL_SendPureChecksums(void);
void CL_RequestMotd(void);

// downloads: every gamestate starts the sequence, file by file over UDP
// or HTTP

// downloadFlag_t: bits of "cl_allowDownload" and the server's
// "sv_allowDownload" (shared with servers: changing them breaks the protocol).
typedef enum {
    DOWNLOAD_ENABLE = 1,
    DOWNLOAD_NO_REDIRECT = 2,
    DOWNLOAD_NO_UDP = 4,
    DOWNLOAD_NO_DISCONNECT = 8
} downloadFlag_t;
#define MAX_DOWNLOAD_CHUNK 16384  // bytes of one UDP download block

void CL_InitDownloads(void);
void CL_NextDownload(void);
void CL_BeginDownload(const char *localName, const char *remoteName);
// The names, counters and menu cvars of a file about to be fetched.
void CL_DownloadStartFile(const char *localName, const char *shownName);
// The file just fetched into the temporary name: checked against the
// server's paks (a bad one is removed, a drop error) and renamed.
void CL_DownloadFinished(void);
void CL_DownloadsComplete(void);

// ===========================================================================
// cl_parse.cpp -- server messages
// ===========================================================================

extern const char *const svc_strings[256];  // op names for "cl_shownet"

void CL_ParseServerMessage(msg_t *msg);
// One svc_download payload: a block of the UDP download.
void CL_ParseDownload(msg_t *msg);
void CL_SystemInfoChanged(void);
// A garbled acknowledge (below reliableSequence - 64) acknowledges everything.
void CL_SetReliableAcknowledge(int acknowledge);

// ===========================================================================
// cl_net_chan.cpp -- the client's side of the channel
// ===========================================================================

void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg);
qboolean CL_Netchan_TransmitNextFragment(netchan_t *chan);
qboolean CL_Netchan_Process(netchan_t *chan, msg_t *msg);

// renderer library binding
void CL_InitRef(void);
// The engine services a renderer library is given, slot by slot.
void CL_FillRefImport(renderImport_t *ri);
void CL_InitRenderer(void);
void CL_ShutdownRef(void);
void CL_Vid_Restart_f(void);
void CL_RefPrintf(int printLevel, const char *fmt, ...) Y_PRINTF(2, 3);
void *CL_RefMalloc(int size);
int CL_ScaledMilliseconds(void);

// ===========================================================================
// cl_demo.cpp -- demo recording and playback
// ===========================================================================

void CL_Record_f(void);
void CL_StopRecord_f(void);
// Appends a received message after its channel header of headerBytes.
void CL_WriteDemoMessage(msg_t *msg, int headerBytes);
void CL_PlayDemo_f(void);
void CL_CompleteDemoName(char *args, int argNum);
// Reads and parses the next demo message; the end of the demo disconnects.
void CL_ReadDemoMessage(void);
// The end of a demo: time-demo statistics, disconnect, "nextdemo".
void CL_DemoCompleted(void);
// Runs and clears the text of "nextdemo".
void CL_NextDemo(void);
// "demo%i%i%i%i" with the four digits of number (9999 outside 0..9999).
void CL_DemoFilename(int number, char *fileName, int fileNameSize);
// Opens the demo of this name without extension in either dialect: its
// protocol, or -1 with the last path tried in name.
int CL_WalkDemoExt(const char *arg, char *name, int size);

// ===========================================================================
// cl_input.cpp -- user commands and client packets
// ===========================================================================

typedef struct {
    int down[2];            // key numbers holding it; -1 typed without one; 0 free
    unsigned int downtime;  // event time it went down; 0 without one
    unsigned int msec;      // held since the last sample, not yet consumed
    qboolean active;        // down now
    qboolean wasPressed;    // went down since the last command (a tap counts)
} clButton_t;

#define NUM_CL_BUTTONS 15  // "+button0" .. "+button14"; 0..7 have a bit
#define BUTTON_ANY 2       // also set while any key catcher is active
#define BUTTON_WALKING 16  // the slow move speed

extern clButton_t in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft, in_moveright, in_strafe, in_speed, in_up,
    in_down, in_voiprecord;
extern clButton_t in_buttons[NUM_CL_BUTTONS];
extern qboolean in_mlooking;
extern int frame_msec;  // this command's frame, 1..200 ms

void CL_InitInput(void);
void CL_ShutdownInput(void);
float CL_KeyState(clButton_t *key);
usercmd_t CL_CreateCmd(void);
void CL_SendCmd(void);
qboolean CL_ReadyToSendPacket(void);
void CL_WritePacket(void);

// ===========================================================================
// cl_keys.cpp -- keys, bindings and key dispatch
// ===========================================================================

#define MAX_KEYS 366   // key numbers 0..365; saved in the configuration by name
#define K_CHAR_FLAG 1024  // or'ed into characters handed to the menu module

// Key numbers. Printable characters 33..126 are their own numbers (letters
// lower case); the named keys follow the name table of cl_keys.cpp.
typedef enum {
    K_TAB = 9,
    K_ENTER = 13,
    K_ESCAPE = 27,
    K_SPACE = 32,
    K_BACKSPACE = 127,
    K_COMMAND = 128,
    K_CAPSLOCK = 129,
    K_POWER = 130,
    K_PAUSE = 131,
    K_UPARROW = 132,
    K_DOWNARROW = 133,
    K_LEFTARROW = 134,
    K_RIGHTARROW = 135,
    K_ALT = 136,
    K_CTRL = 137,
    K_SHIFT = 138,
    K_INS = 139,
    K_DEL = 140,
    K_PGDN = 141,
    K_PGUP = 142,
    K_HOME = 143,
    K_END = 144,
    K_F1 = 145,  // F1..F15 are 145..159
    K_KP_HOME = 160,
    K_KP_UPARROW = 161,
    K_KP_PGUP = 162,
    K_KP_LEFTARROW = 163,
    K_KP_5 = 164,
    K_KP_RIGHTARROW = 165,
    K_KP_END = 166,
    K_KP_DOWNARROW = 167,
    K_KP_PGDN = 168,
    K_KP_ENTER = 169,
    K_KP_INS = 170,
    K_KP_DEL = 171,
    K_KP_SLASH = 172,
    K_KP_MINUS = 173,
    K_KP_PLUS = 174,
    K_KP_NUMLOCK = 175,
    K_KP_STAR = 176,
    K_KP_EQUALS = 177,
    K_MOUSE1 = 178,  // MOUSE1..MOUSE5 are 178..182
    K_MWHEELDOWN = 183,
    K_MWHEELUP = 184,
    K_JOY1 = 185,      // JOY1..JOY32 are 185..216
    K_AUX1 = 217,      // AUX1..AUX16 are 217..232
    K_WORLD_0 = 233,   // WORLD_0..WORLD_95 are 233..328
    K_WINDOWS = 329,   // then COMPOSE .. UNDO up to 339
    K_COMPOSE = 330,
    K_MODE = 331,
    K_HELP = 332,
    K_PRINT = 333,
    K_SYSREQ = 334,
    K_SCROLLOCK = 335,
    K_BREAK = 336,
    K_MENU = 337,
    K_EURO = 338,
    K_UNDO = 339,
    K_PAD0_A = 340,    // game-controller buttons and sticks up to 364
    K_CONSOLE = 365    // the console key; it has no name
} keyNum_t;

typedef struct {
    qboolean down;
    int repeats;    // down events since the last up
    char *binding;  // zone copy; null or "" when unbound
} keyState_t;

extern keyState_t keys[MAX_KEYS];
extern int anykeydown;  // keys held, never below 0

int Key_GetCatcher(void);
void Key_SetCatcher(int catcher);
void Key_ClearStates(void);
int Key_StringToKeynum(const char *str);
const char *Key_KeynumToString(int keynum);
void Key_SetBinding(int keynum, const char *binding);
const char *Key_GetBinding(int keynum);
qboolean Key_IsDown(int keynum);

// ===========================================================================
// cl_field.cpp -- edit fields, console input line, chat line, history
// ===========================================================================

#define MAX_FIELD_CHARS (MAX_EDIT_LINE - 2)  // typed characters: room for a slash and the end
#define COMMAND_HISTORY 32
#define HISTORY_FILE "y3history"

extern editField_t chatField;
extern qboolean chat_team;    // the chat goes to the player's side only
extern int chat_playerNum;    // client of a private message, -1 for none
extern qboolean key_overstrikeMode;
extern editField_t historyEditLines[COMMAND_HISTORY];
extern int nextHistoryLine;  // lines ever entered
extern int historyLine;      // the line being recalled

void Field_KeyDownEvent(editField_t *edit, int key);
void Field_CharEvent(editField_t *edit, int ch);
void Field_Paste(editField_t *edit);
void Field_Draw(editField_t *edit, int x, int y, qboolean showCursor, qboolean noColorEscape);
void Field_VariableSizeDraw(editField_t *edit, int x, int y, int size, qboolean showCursor, qboolean noColorEscape);
void Console_Key(int key);
void Message_Key(int key);
void CL_LoadConsoleHistory(void);
void CL_SaveConsoleHistory(void);

// ===========================================================================
// cl_console.cpp -- console
// ===========================================================================

extern int g_console_field_width;
extern editField_t g_consoleField;

#define CON_TEXTSIZE 32768  // cells of the text ring
#define NUM_CON_TIMES 4     // notify lines

typedef struct {
    qboolean initialized;
    short text[CON_TEXTSIZE];  // character in the low byte, colour 0..7 in the high byte
    int current;               // line being written; grows without end
    int x;                     // column of the next character
    int display;               // line shown at the bottom of the panel
    int linewidth;             // characters per line
    int totallines;            // lines the ring holds
    float xadjust;             // horizontal offset of the text
    float displayFrac;         // how far the panel is down now (of the screen height)
    float finalFrac;           // where it is moving
    int vislines;              // the panel's height in pixels
    int times[NUM_CON_TIMES];  // cls.realtime each notify line was finished, 0 = not shown
    vec4_t color;              // the input line's colour
} console_t;

extern console_t con;

void Con_Init(void);
void Con_Shutdown(void);
void Con_RunConsole(void);
void Con_Close(void);
void Con_CheckResize(void);
void Con_ClearNotify(void);
void Con_DrawConsole(void);
void Con_PageUp(void);
void Con_PageDown(void);
void Con_Top(void);
void Con_Bottom(void);
void Con_ToggleConsole_f(void);
void Cmd_CompleteTxtName(char *args, int argNum);

// ===========================================================================
// cl_scrn.cpp -- screen
// ===========================================================================

#define SCREEN_WIDTH 640  // the virtual screen
#define SCREEN_HEIGHT 480
#define SMALLCHAR_HEIGHT 16
#define BIGCHAR_WIDTH 16
#define BIGCHAR_HEIGHT 16

void SCR_Init(void);
void SCR_UpdateScreen(void);
void SCR_DebugGraph(float value);
void SCR_AbortDraws(void);  // forget the nesting of draws a drop error cut short
// 2D drawing: virtual 640x480 units unless the coordinates are pixels.
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h);
void SCR_DrawPic(float x, float y, float width, float height, qhandle_t hShader);
void SCR_FillRect(float x, float y, float width, float height, const float *color);
void SCR_DrawSmallChar(int x, int y, int ch);  // pixels
void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, qboolean forceColor, qboolean noColorEscape);
void SCR_DrawSmallString(int x, int y, const char *s, float alpha);
void SCR_DrawStringExt(int x, int y, float size, const char *string, const float *setColor, qboolean forceColor, qboolean noColorEscape);
void SCR_DrawBigString(int x, int y, const char *s, float alpha, qboolean noColorEscape);

// ===========================================================================
// cl_cgame.cpp -- client-game module host
// ===========================================================================

extern vm_t *cgvm;

void CL_InitCGame(void);
void CL_SetCGameTime(void);
void CL_CGameRendering(stereoFrame_t stereo);
intptr_t CL_CgameSystemCalls(intptr_t *args);
// Snapshot n for the module; false when it is no longer (or never was) kept.
qboolean CL_GetSnapshot(int snapshotNumber, cgSnapshot_t *snapshot);
// Reliable server command n, tokenized; false when the engine consumed it.
qboolean CL_GetServerCommand(int serverCommandNumber);
// The current command is "cs <index> <text>": rebuilds the game state.
void CL_ConfigstringModified(void);
// Argument arg of a module's render-scene call is a renderView_t: its flags
// 0x10 and 0x20 put a view-extension record of 4 or 40 bytes behind it,
// which must lie inside a bytecode module's image too.
void CL_CheckRenderViewExtension(const intptr_t *args, int arg, const renderView_t *view, const char *handler);

// ===========================================================================
// cl_ui.cpp -- menu module host
// ===========================================================================

extern vm_t *uivm;

void CL_InitUI(void);

// ===========================================================================
// cl_browser.cpp -- server browser
// ===========================================================================

extern ping_t cl_pinglist[MAX_PINGREQUESTS];
extern serverStatus_t cl_serverStatusList[MAX_SERVERSTATUSREQUESTS];

void CL_LocalServers_f(void);
void CL_GlobalServers_f(void);
void CL_Ping_f(void);
void CL_ServerStatus_f(void);
void CL_ServerInfoPacket(const netadr_t *from, msg_t *msg);
void CL_ServerStatusResponse(const netadr_t *from, msg_t *msg);
void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, qboolean extended);
// The ping list as the menu module reads it.
int CL_GetPingQueueCount(void);
void CL_ClearPing(int n);
void CL_GetPing(int n, char *buf, int buflen, int *pingtime);
void CL_GetPingInfo(int n, char *buf, int buflen);
// Sets the entry's ping and, with an info string, its fields from it.
void CL_SetServerInfo(serverEntry_t *server, const char *info, int ping);
// The same for every entry of the three lists with the address and port.
void CL_SetServerInfoByAddress(netadr_t from, const char *info, int ping);

// ===========================================================================
// cl_curl.cpp -- HTTP downloads
// ===========================================================================

// libcurl is loaded at run time; false when "libcurl.so.4" is missing.
qboolean CL_cURL_Init(void);
void CL_cURL_BeginDownload(const char *localName, const char *remoteURL);
void CL_cURL_PerformDownload(void);
void CL_cURL_Cleanup(void);
void CL_cURL_Shutdown(void);

// ===========================================================================
// cl_voip.cpp -- voice chat
// ===========================================================================

extern cvarRecord_t *cl_voip;
extern cvarRecord_t *cl_voipSend;
extern cvarRecord_t *cl_voipSendTarget;
extern cvarRecord_t *cl_voipGainDuringCapture;
extern cvarRecord_t *cl_voipCaptureMult;
extern cvarRecord_t *cl_voipUseVAD;
extern cvarRecord_t *cl_voipVADThreshold;

// Once per frame: the rate check, capture and encoding into the pending
// packet that the packet writer sends.
void CL_CaptureVoip(void);
// The encoder and decoders, set up at a connection's first snapshot; the
// disconnect's tear-down ends a recording, frees them and the command.
void CL_InitVoipCodec(void);
void CL_ShutdownVoipCodec(void);
void CL_Voip_f(void);
// "cl_voipSendTarget" into the target set and the spatial flag.
void CL_VoipParseTargets(void);
// Reads one voice packet of a server message; ignoreData discards it.
void CL_ParseVoip(msg_t *msg, qboolean ignoreData);

// ===========================================================================
// cl_mumble.cpp -- positional-audio link
// ===========================================================================

// Once per frame while "cl_useMumble" is on: the viewed player's place into
// the link (and, above 1, onto standard error).
void CL_UpdateMumble(void);

extern const char *mumble_linkName;  // "MumbleLink": the block is "/<name>.<uid>"
// Maps the outside voice program's block and writes the application name
// into it: 0 when linked (or linked already), -1 when there is no block.
int mumble_link(const char *name);
// The listener, in the block's axes; the camera equals the avatar. Nothing
// happens while not linked, here and in the setters.
void mumble_update_coordinates(const float position[3], const float front[3], const float top[3]);
void mumble_update_coordinates2(const float avatarPosition[3], const float avatarFront[3], const float avatarTop[3],
                                const float cameraPosition[3], const float cameraFront[3], const float cameraTop[3]);
void mumble_set_identity(const char *identity);              // at most 256 units
void mumble_set_context(const unsigned char *context, int length);  // at most 256 bytes
void mumble_set_description(const char *description);        // at most 2048 units
void mumble_unlink(void);
int mumble_islinked(void);

// ===========================================================================
// cl_cin.cpp -- cinematics
// ===========================================================================

// Flags of CIN_PlayCinematic; the renderer's surface videos pass 26.
typedef enum {
    CINFLAG_SYSTEM = 1,  // full screen: the connection state follows it
    CINFLAG_LOOP = 2,
    CINFLAG_HOLD = 4,  // keep the last frame at the end
    CINFLAG_SILENT = 8,
    CINFLAG_SHADER = 16  // a surface video: it pauses while unseen
} cinFlag_t;

// What CIN_RunCinematic gives; the menu module sees these numbers.
typedef enum { CIN_STATUS_IDLE = 0, CIN_STATUS_PLAY = 1, CIN_STATUS_EOF = 2, CIN_STATUS_LOOPED = 5 } cinStatus_t;

extern int CL_handle;           // the full-screen cinematic, or -1
extern int (*cin_clock)(void);  // the cinematics' clock; CL_ScaledMilliseconds

void CL_PlayCinematic_f(void);
void SCR_RunCinematic(void);
void SCR_DrawCinematic(void);  // the full-screen cinematic, from the screen
void SCR_StopCinematic(void);
void CIN_UploadCinematic(int handle);
// A handle 0..15, or -1 when the file is missing, empty or not a RoQ file.
int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int systemBits);
int CIN_RunCinematic(int handle);  // a cinStatus_t
cinStatus_t CIN_StopCinematic(int handle);
// The current frame of a playing handle as 256x256 RGBA.
void CIN_ResampleCinematic(int handle, int *out);
// Every slot freed (its file closed) and the decoder cleared; for tests.
void CIN_ResetAll(void);

// ===========================================================================
// cl_avi.cpp -- video capture
// ===========================================================================

#define AVI_MAX_CHUNKS 16          // nesting depth of the chunk-offset stack
#define AVI_PCM_BUFFER_SIZE 44100  // PCM collected between two audio chunks, at least

typedef struct {
    int rate;        // samples a second
    int format;      // 1: PCM
    int channels;
    int bits;
    int sampleSize;  // bytes of one sample frame
    int totalBytes;  // PCM written so far
} aviAudioFormat_t;

// The capture being written, cleared when a file is opened.
typedef struct {
    qboolean fileOpen;  // a capture is being written
    fileHandle_t f;
    char fileName[MAX_OSPATH];
    int fileSize;    // bytes written to the movie file
    int moviOffset;  // where the "movi" list starts
    int moviSize;    // the movie list's size field: 4 for "movi" and every chunk

    fileHandle_t idxF;  // the index, collected in a side file
    int numIndices;

    int frameRate;
    int framePeriod;  // microseconds
    int width, height;
    int numVideoFrames;
    int maxRecordSize;  // the largest video chunk
    qboolean motionJpeg;

    qboolean audio;
    aviAudioFormat_t a;
    int numAudioFrames;
    int pcmBytes;       // collected toward the next audio chunk
    int pcmChunkBytes;  // one video frame's sound: an audio chunk is written at this
    byte *pcmBuffer;    // the collection: twice a chunk, at least AVI_PCM_BUFFER_SIZE
    int pcmBufferSize;

    int chunkStack[AVI_MAX_CHUNKS];
    int chunkStackTop;

    byte *cBuffer;  // frame capture buffer
    byte *eBuffer;  // encode buffer
} aviFileData_t;
extern aviFileData_t afd;

void CL_TakeVideoFrame(void);
// "videos/..." relative to the game folder; true when recording starts.
qboolean CL_OpenAVIForWriting(const char *fileName);
// True when a file was finished.
qboolean CL_CloseAVI(void);
void CL_WriteAVIVideoFrame(const byte *imageBuffer, int size);
void CL_Video_f(void);
void CL_StopVideo_f(void);

// ===========================================================================
// sdl_input.cpp -- SDL input layer
// ===========================================================================

void IN_Init(void *windowData);
void IN_Shutdown(void);
qboolean IN_MouseCaptured(void);  // relative mode and grab are on
extern int (*in_clock)(void);     // the clock of event times and the delayed restart; Sys_Milliseconds
