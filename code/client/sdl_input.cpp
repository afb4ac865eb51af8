// sdl_input.cpp -- input through SDL: keyboard, text, mouse, joysticks,
// game controllers and window events become the engine's system events once
// per frame; it also decides when the mouse is captured.
#include <SDL.h>

#include "client/client_local.h"

// Borrowed, not owned: IN_Init stores it, IN_Shutdown clears it, and nothing here destroys it.
// IN_Restart hands the same pointer back to IN_Init, so it must still be valid then.
static SDL_Window *SDL_window;  // the renderer's window, or null

static cvarRecord_t *in_keyboardDebug;
static cvarRecord_t *in_mouse;
static cvarRecord_t *in_nograb;
static cvarRecord_t *in_joystick;
// The cvar's name is joy_threshold. It is a fraction of the full axis range, shared by the game
// controller and plain joystick paths.
static cvarRecord_t *in_joystickThreshold;
// This and in_joystickUseAnalog stay null until IN_InitJoystick gets past its in_joystick check.
// The move functions may read them because they run only with an open device, and devices are
// opened after both are fetched.
static cvarRecord_t *in_joystickNo;
static cvarRecord_t *in_joystickUseAnalog;
static cvarRecord_t *cl_consoleKeys;

// Taken from in_mouse in IN_Init only, so a change to that cvar needs an input restart.
static qboolean mouseAvailable;
// Also true in a window with in_nograb set, where SDL's relative mode and grab are both off but
// motion events are still passed on.
static qboolean mouseActive;     // relative mode and grab on
static qboolean windowHasFocus;  // input focus, as SDL's focus events tell it

// Opened for game controllers too, so a non-null gamepad implies a non-null stick; IN_Frame
// therefore has to test gamepad first.
static SDL_Joystick *stick;
static SDL_GameController *gamepad;

// What the device looked like at the last poll. The move functions queue events only for
// differences from it, and IN_InitJoystick zeroes it so that a newly opened device starts with
// nothing held.
static struct {
    int buttons[16];
    // Bit 2i is axis i pushed negative, bit 2i+1 the same axis pushed positive. It is used when
    // axes act as keys.
    unsigned int oldaxes;  // two bits per axis of the previous frame
    // For a game controller these are values after the dead zone has been cut off and the rest
    // rescaled; for a plain joystick in analog mode they are raw values, with those under the
    // threshold set to 0.
    int oldaaxes[MAX_JOYSTICK_AXIS];
    unsigned int oldhats;  // one byte per hat
} stick_state;

// Stamp for every queued event. IN_Frame refreshes it after polling, so events carry the time read
// at the end of the previous frame.
static int in_eventTime;
// Time at which a window resize triggers vid_restart; 0 means none is pending.
static int vidRestartTime;
// The engine key of the latest SDL key press, 0 after any release. SDL_TEXTINPUT handling uses it
// to recognise text that belongs to a console key.
static int lastKeyDown;

// Both the event stamp and the resize deadline read the time through this pointer, so a
// replacement clock keeps them consistent with each other.
int (*in_clock)(void) = Sys_Milliseconds;

#define MAX_CONSOLE_KEYS 16
typedef struct {
    int type;  // 0 engine key number, 1 character code
    int value;
} consoleKey_t;
// Parsed form of cl_consoleKeys, rebuilt by IN_IsConsoleKey when the cvar is flagged as modified.
static consoleKey_t consoleKeys[MAX_CONSOLE_KEYS];
static int numConsoleKeys;

// Indexed by hat, then by direction in the order up, right, down, left, which must match the bits
// table in IN_HatKeys. Hat 0 pushed right gives K_JOY1 + 29.
static const int hat_keys[4][4] = {
    {K_JOY1 + 28, K_JOY1 + 29, K_JOY1 + 30, K_JOY1 + 31},
    {K_JOY1 + 24, K_JOY1 + 25, K_JOY1 + 26, K_JOY1 + 27},
    {K_JOY1 + 20, K_JOY1 + 21, K_JOY1 + 22, K_JOY1 + 23},
    {K_JOY1 + 16, K_JOY1 + 17, K_JOY1 + 18, K_JOY1 + 19},
};

// Indexed by bit number in the axis mask, two entries per axis with negative first, so it covers
// eight axes. Axis 1 pushed positive is bit 3, K_DOWNARROW.
static const int joy_keys[16] = {
    K_LEFTARROW, K_RIGHTARROW, K_UPARROW,   K_DOWNARROW, K_JOY1 + 16, K_JOY1 + 17, K_JOY1 + 18, K_JOY1 + 19,
    K_JOY1 + 20, K_JOY1 + 21,  K_JOY1 + 22, K_JOY1 + 23, K_JOY1 + 24, K_JOY1 + 25, K_JOY1 + 26, K_JOY1 + 27,
};

// Game-controller key numbers past the 15 buttons.
enum {
    K_PAD0_LEFTSTICK_LEFT = 355,
    K_PAD0_LEFTSTICK_RIGHT,
    K_PAD0_LEFTSTICK_UP,
    K_PAD0_LEFTSTICK_DOWN,
    K_PAD0_RIGHTSTICK_LEFT,
    K_PAD0_RIGHTSTICK_RIGHT,
    K_PAD0_RIGHTSTICK_UP,
    K_PAD0_RIGHTSTICK_DOWN,
    K_PAD0_LEFTTRIGGER,
    K_PAD0_RIGHTTRIGGER
};
// Both tables follow SDL's axis order: left x, left y, right x, right y, left trigger, right
// trigger. Triggers have no negative half, hence the zeros, which the readers take as no key.
static const int pad_negKeys[SDL_CONTROLLER_AXIS_MAX] = {
    K_PAD0_LEFTSTICK_LEFT, K_PAD0_LEFTSTICK_UP, K_PAD0_RIGHTSTICK_LEFT, K_PAD0_RIGHTSTICK_UP, 0, 0};
static const int pad_posKeys[SDL_CONTROLLER_AXIS_MAX] = {K_PAD0_LEFTSTICK_RIGHT, K_PAD0_LEFTSTICK_DOWN, K_PAD0_RIGHTSTICK_RIGHT,
                                                         K_PAD0_RIGHTSTICK_DOWN, K_PAD0_LEFTTRIGGER,    K_PAD0_RIGHTTRIGGER};

static void IN_QueueKey(int key, qboolean down) { Com_QueueEvent(in_eventTime, SYSEV_KEY, key, down, 0, nullptr); }

// ===========================================================================
// keyboard
// ===========================================================================

static void IN_ParseConsoleKeys(void) {
    // The list is rebuilt from nothing, so keys removed from the cvar stop opening the console.
    numConsoleKeys = 0;
    const char *p = cl_consoleKeys->string;
    char token[64];
    while (numConsoleKeys < MAX_CONSOLE_KEYS) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        int len = 0;
        while (*p && *p != ' ' && *p != '\t') {
            // Characters past the 63rd are dropped but still consumed, so an overlong word stays
            // one token instead of spilling into the next.
            if (len < (int)sizeof(token) - 1) token[len++] = *p;
            p++;
        }
        token[len] = 0;
        consoleKey_t *ck = &consoleKeys[numConsoleKeys];
        int charCode = 0;
        // A bare 0x has nothing after the prefix and is looked up as a key name instead.
        if (token[0] == '0' && (token[1] == 'x' || token[1] == 'X') && token[2]) {
            char *end;
            long v = strtol(token + 2, &end, 16);
            // The whole token must be hex and lie within 1 to 0x10FFFF, the Unicode range. 0x7e
            // becomes character 126, the tilde, while 0x7g leaves charCode at 0 and is tried as a
            // key name.
            if (*end == 0 && v > 0 && v < 0x110000) charCode = (int)v;
        }
        if (charCode > 0) {
            ck->type = 1;
            ck->value = charCode;
            numConsoleKeys++;
        } else {
            ck->type = 0;
            ck->value = Key_StringToKeynum(token);
            // The slot is kept only if the name resolves to a key; otherwise the next token
            // overwrites it, so unknown names use up no room.
            if (ck->value > 0) numConsoleKeys++;
        }
    }
}

// Callers ask about either a key or a character and pass 0 for the other. Stored values are above
// 0, so the unused argument matches nothing.
static qboolean IN_IsConsoleKey(int key, int character) {
    // The flag is cleared and the list reparsed before the search, so a changed cvar applies from
    // the very next key or character.
    if (cl_consoleKeys->modified) {
        cl_consoleKeys->modified = qfalse;
        IN_ParseConsoleKeys();
    }
    for (int i = 0; i < numConsoleKeys; i++) {
        const consoleKey_t *ck = &consoleKeys[i];
        if (ck->type == 0 ? (key && ck->value == key) : ck->value == character) return qtrue;
    }
    return qfalse;
}

// Debug print for in_keyboardDebug: a plus marks a press, and the last field is the engine key
// before any replacement by K_CONSOLE.
static void IN_PrintKey(const SDL_Keysym *keysym, int key, qboolean down) {
    static const struct {
        int bit;
        const char *name;
    } mods[] = {
        {KMOD_LSHIFT, " KMOD_LSHIFT"}, {KMOD_RSHIFT, " KMOD_RSHIFT"}, {KMOD_LCTRL, " KMOD_LCTRL"}, {KMOD_RCTRL, " KMOD_RCTRL"},
        {KMOD_LALT, " KMOD_LALT"},     {KMOD_RALT, " KMOD_RALT"},     {KMOD_LGUI, " KMOD_LGUI"},   {KMOD_RGUI, " KMOD_RGUI"},
        {KMOD_NUM, " KMOD_NUM"},       {KMOD_CAPS, " KMOD_CAPS"},     {KMOD_MODE, " KMOD_MODE"},   {KMOD_RESERVED, " KMOD_RESERVED"},
    };
    Com_Printf(down ? "+ " : "  ");
    Com_Printf("Scancode: 0x%02x(%s) Sym: 0x%02x(%s)", keysym->scancode, SDL_GetScancodeName(keysym->scancode), keysym->sym,
               SDL_GetKeyName(keysym->sym));
    for (const auto &m : mods)
        if (keysym->mod & m.bit) Com_Printf("%s", m.name);
    Com_Printf(" Y:0x%02x(%s)\n", key, Key_KeynumToString(key));
}

// Turns an SDL key into an engine key number, or 0 if there is none, in which case the callers
// queue no key event. The digit row goes by position, named keys by symbol, and the default case
// sorts out the rest. The down argument only affects the debug print.
int IN_TranslateSDLToY3Key(SDL_Keysym *keysym, qboolean down) {
    int key = 0;
    // SDL numbers this row 1 to 9, then 0, from 30 to 39. Adding 19 turns 30 into 49, the
    // character 1; the 0 key would come out as 58, a colon, so it is handled apart.
    if (keysym->scancode >= SDL_SCANCODE_1 && keysym->scancode <= SDL_SCANCODE_0) {
        // the digit row, whatever the layout types there
        key = keysym->scancode == SDL_SCANCODE_0 ? '0' : keysym->scancode + 19;
    } else {
        switch (keysym->sym) {
            case SDLK_BACKSPACE:
                key = K_BACKSPACE;
                break;
            case SDLK_DELETE:
                key = K_DEL;
                break;
            case SDLK_CAPSLOCK:
                key = K_CAPSLOCK;
                break;
            case SDLK_PRINTSCREEN:
                key = K_PRINT;
                break;
            case SDLK_SCROLLLOCK:
                key = K_SCROLLOCK;
                break;
            case SDLK_PAUSE:
                key = K_PAUSE;
                break;
            case SDLK_INSERT:
                key = K_INS;
                break;
            case SDLK_HOME:
                key = K_HOME;
                break;
            case SDLK_PAGEUP:
                key = K_PGUP;
                break;
            case SDLK_END:
                key = K_END;
                break;
            case SDLK_PAGEDOWN:
                key = K_PGDN;
                break;
            case SDLK_RIGHT:
                key = K_RIGHTARROW;
                break;
            case SDLK_LEFT:
                key = K_LEFTARROW;
                break;
            case SDLK_DOWN:
                key = K_DOWNARROW;
                break;
            case SDLK_UP:
                key = K_UPARROW;
                break;
            case SDLK_NUMLOCKCLEAR:
                key = K_KP_NUMLOCK;
                break;
            case SDLK_KP_DIVIDE:
                key = K_KP_SLASH;
                break;
            case SDLK_KP_MULTIPLY:
                key = K_KP_STAR;
                break;
            case SDLK_KP_MINUS:
                key = K_KP_MINUS;
                break;
            case SDLK_KP_PLUS:
                key = K_KP_PLUS;
                break;
            case SDLK_KP_ENTER:
                key = K_KP_ENTER;
                break;
            // Keypad digits get keypad key numbers, so they can be bound separately from the digit
            // row and the main arrow keys.
            case SDLK_KP_1:
                key = K_KP_END;
                break;
            case SDLK_KP_2:
                key = K_KP_DOWNARROW;
                break;
            case SDLK_KP_3:
                key = K_KP_PGDN;
                break;
            case SDLK_KP_4:
                key = K_KP_LEFTARROW;
                break;
            case SDLK_KP_5:
                key = K_KP_5;
                break;
            case SDLK_KP_6:
                key = K_KP_RIGHTARROW;
                break;
            case SDLK_KP_7:
                key = K_KP_HOME;
                break;
            case SDLK_KP_8:
                key = K_KP_UPARROW;
                break;
            case SDLK_KP_9:
                key = K_KP_PGUP;
                break;
            case SDLK_KP_0:
                key = K_KP_INS;
                break;
            case SDLK_KP_PERIOD:
                key = K_KP_DEL;
                break;
            case SDLK_APPLICATION:
            case SDLK_MENU:
                key = K_MENU;
                break;
            case SDLK_POWER:
                key = K_POWER;
                break;
            case SDLK_HELP:
                key = K_HELP;
                break;
            case SDLK_UNDO:
                key = K_UNDO;
                break;
            case SDLK_SYSREQ:
                key = K_SYSREQ;
                break;
            // Left and right modifiers share one engine key, here and in the cases below, so
            // bindings cannot tell the sides apart.
            case SDLK_LCTRL:
            case SDLK_RCTRL:
                key = K_CTRL;
                break;
            case SDLK_LSHIFT:
            case SDLK_RSHIFT:
                key = K_SHIFT;
                break;
            case SDLK_LALT:
            case SDLK_RALT:
                key = K_ALT;
                break;
            case SDLK_LGUI:
            case SDLK_RGUI:
                key = K_WINDOWS;
                break;
            case SDLK_MODE:
                key = K_MODE;
                break;
            default:
                // Printable ASCII keys use their character code. F1 to F12 and F13 to F15 are
                // tested separately because SDL's numbers are not continuous between the two
                // groups. Other character keys get a number by position: German o-umlaut has
                // symbol 0xF6 at scancode 51 and becomes K_WORLD_0 + 51. Symbols built from a
                // scancode that match no case stay 0.
                if (keysym->sym == SDLK_TAB || keysym->sym == SDLK_RETURN || keysym->sym == SDLK_ESCAPE ||
                    (keysym->sym >= 32 && keysym->sym <= 126))
                    key = keysym->sym;
                else if (keysym->sym >= SDLK_F1 && keysym->sym <= SDLK_F12)
                    key = K_F1 + (keysym->sym - SDLK_F1);
                else if (keysym->sym >= SDLK_F13 && keysym->sym <= SDLK_F15)
                    key = K_F1 + 12 + (keysym->sym - SDLK_F13);
                else if (!(keysym->sym & SDLK_SCANCODE_MASK) && keysym->scancode < 96)
                    key = K_WORLD_0 + (int)keysym->scancode;
                break;
        }
    }
    if (in_keyboardDebug->integer) IN_PrintKey(keysym, key, down);
    // Done after the print so that the debug line shows the ordinary key. Press and release both
    // pass through here, so the console key is reported as K_CONSOLE in both directions.
    if (IN_IsConsoleKey(key, 0)) key = K_CONSOLE;
    return key;
}

// Decodes UTF-8 text into characters: the console's characters toggle the
// console, the others are typed.
static void IN_QueueText(const char *text) {
    // Read as unsigned, since with a signed char bytes from 0x80 up would be negative and pass the
    // ASCII test below.
    const unsigned char *c = (const unsigned char *)text;
    while (*c) {
        int utf32 = 0;
        int more = 0;
        if (*c < 0x80) {
            utf32 = *c;
        } else if ((*c & 0xE0) == 0xC0) {
            // The lead byte gives the top bits and the number of following bytes, each of which
            // adds six bits. For C3 A9 this leaves 3, then (3 << 6) | 0x29 gives 0xE9, e-acute.
            utf32 = *c & 0x1F;
            more = 1;
        } else if ((*c & 0xF0) == 0xE0) {
            utf32 = *c & 0x0F;
            more = 2;
        } else if ((*c & 0xF8) == 0xF0) {
            utf32 = *c & 0x07;
            more = 3;
        } else {
            // Only this one byte is skipped, and decoding resumes at the next.
            Com_DPrintf("Unrecognised UTF-8 lead byte: 0x%x\n", (unsigned int)*c);
            c++;
            continue;
        }
        c++;
        // a sequence cut short by the end of the text is dropped, never read past the end
        for (; more > 0 && *c; more--, c++) utf32 = (utf32 << 6) | (*c & 0x3F);
        if (more > 0 || utf32 == 0) continue;
        if (IN_IsConsoleKey(0, utf32)) {
            // Text input has no release of its own, so both halves are queued at once to keep
            // K_CONSOLE from staying down.
            IN_QueueKey(K_CONSOLE, qtrue);
            IN_QueueKey(K_CONSOLE, qfalse);
        } else {
            Com_QueueEvent(in_eventTime, SYSEV_CHAR, utf32, 0, 0, nullptr);
        }
    }
}

// ===========================================================================
// mouse capture
// ===========================================================================

static void IN_GobbleMotionEvents(void) {
    SDL_Event dummy[1];
    // Pumping first brings motion still waiting in the system into SDL's queue, so the loop
    // removes that too. Key and button events stay queued.
    SDL_PumpEvents();
    int val;
    while ((val = SDL_PeepEvents(dummy, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION)) > 0) {
    }
    // The loop ends with 0 when no motion is left; a negative value is an SDL error.
    if (val < 0) Com_Printf("IN_GobbleMotionEvents failed: %s\n", SDL_GetError());
}

// Called every frame while the mouse should be captured, so the SDL calls are made only on the
// change to captured or when in_nograb has changed.
static void IN_ActivateMouse(qboolean isFullscreen) {
    if (!mouseAvailable || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (!mouseActive) {
        SDL_SetRelativeMouseMode(SDL_TRUE);
        SDL_SetWindowGrab(SDL_window, SDL_TRUE);
        // Motion collected before the switch would otherwise be delivered as a turn of the view.
        IN_GobbleMotionEvents();
    }
    // In a window, in_nograb has the last word and may undo the capture made just above. In
    // fullscreen the block is skipped and the modified flag left standing, so the change is picked
    // up once the game runs in a window.
    if (!isFullscreen && (in_nograb->modified || !mouseActive)) {
        SDL_bool on = in_nograb->integer ? SDL_FALSE : SDL_TRUE;
        SDL_SetRelativeMouseMode(on);
        SDL_SetWindowGrab(SDL_window, on);
        in_nograb->modified = qfalse;
    }
    // Set last, because both tests above need to see whether this is the first call since the
    // mouse was released.
    mouseActive = qtrue;
}

static void IN_DeactivateMouse(qboolean isFullscreen) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    // Comes before the early return, so the cursor is shown in a window even if the mouse was
    // never captured or in_mouse is off.
    if (!isFullscreen) SDL_ShowCursor(SDL_ENABLE);
    if (!mouseAvailable || !mouseActive) return;
    IN_GobbleMotionEvents();
    SDL_SetWindowGrab(SDL_window, SDL_FALSE);
    SDL_SetRelativeMouseMode(SDL_FALSE);
    // Puts the pointer in the middle of the window, but only if it is over that window, so it is
    // not pulled away from another program.
    if (SDL_window && SDL_GetMouseFocus() == SDL_window)
        SDL_WarpMouseInWindow(SDL_window, cls.glconfig.windowWidth / 2, cls.glconfig.windowHeight / 2);
    mouseActive = qfalse;
}

// ===========================================================================
// joysticks and game controllers
// ===========================================================================

static void IN_CloseJoystick(void) {
    // The pointers are cleared as well as closed: IN_Frame polls whatever is non-null, and this
    // function is called again on every reopen.
    if (gamepad) {
        SDL_GameControllerClose(gamepad);
        gamepad = nullptr;
    }
    if (stick) {
        SDL_JoystickClose(stick);
        stick = nullptr;
    }
}

static void IN_QuitJoystickSystems(void) {
    IN_CloseJoystick();
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_WasInit(SDL_INIT_JOYSTICK)) {
        // The controller layer sits on top of the joystick one, so it is taken down first.
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
}

// True if the subsystem runs on return, including when it was already running. Failure is reported
// only as a developer message, since the game can go on without a joystick.
static qboolean IN_InitSubSystem(Uint32 flag, const char *name) {
    if (SDL_WasInit(flag)) return qtrue;
    Com_DPrintf("Calling SDL_Init(%s)...\n", name);
    if (SDL_InitSubSystem(flag) != 0) {
        Com_DPrintf("SDL_Init(%s) failed: %s\n", name, SDL_GetError());
        return qfalse;
    }
    Com_DPrintf("SDL_Init(%s) passed.\n", name);
    return qtrue;
}

// Closes the current device and opens the chosen one afresh. It runs at start-up and again when a
// device is plugged in or removed. Every early return leaves stick and gamepad null, which makes
// IN_Frame skip joystick polling.
static void IN_InitJoystick(void) {
    IN_CloseJoystick();
    memset(&stick_state, 0, sizeof(stick_state));

    if (!IN_InitSubSystem(SDL_INIT_JOYSTICK, "SDL_INIT_JOYSTICK")) return;
    if (!IN_InitSubSystem(SDL_INIT_GAMECONTROLLER, "SDL_INIT_GAMECONTROLLER")) return;

    int total = SDL_NumJoysticks();
    Com_DPrintf("%d possible joysticks\n", total);
    char buf[16384];
    buf[0] = 0;
    for (int i = 0; i < total; i++) {
        const char *name = SDL_JoystickNameForIndex(i);
        // A device without a name still gets an empty line, so the line position in the list
        // equals the device number for in_joystickNo.
        Y_strcat(buf, sizeof(buf), name ? name : "");
        Y_strcat(buf, sizeof(buf), "\n");
    }
    Cvar_Get("in_availableJoysticks", "", CVAR_ROM);
    Cvar_Set("in_availableJoysticks", buf);

    // Checked after the list is published, so in_availableJoysticks is filled in even while
    // joysticks are turned off.
    if (!in_joystick->integer) {
        Com_DPrintf("Joystick is not active.\n");
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        return;
    }

    in_joystickNo = Cvar_Get("in_joystickNo", "0", CVAR_ARCHIVE);
    // With no devices at all every number is out of range; the choice falls back to 0 and the open
    // below then fails cleanly.
    if (in_joystickNo->integer < 0 || in_joystickNo->integer >= total) Cvar_Set("in_joystickNo", "0");
    in_joystickUseAnalog = Cvar_Get("in_joystickUseAnalog", "0", CVAR_ARCHIVE);

    stick = SDL_JoystickOpen(in_joystickNo->integer);
    if (!stick) {
        Com_DPrintf("No joystick opened: %s\n", SDL_GetError());
        return;
    }
    // Opened in addition to stick. If the device is no known controller or this fails, gamepad
    // stays null and the plain joystick path serves the device.
    if (SDL_IsGameController(in_joystickNo->integer)) gamepad = SDL_GameControllerOpen(in_joystickNo->integer);

    Com_DPrintf("Joystick %d opened\n", in_joystickNo->integer);
    Com_DPrintf("Name:       %s\n", SDL_JoystickNameForIndex(in_joystickNo->integer));
    Com_DPrintf("Axes:       %d\n", SDL_JoystickNumAxes(stick));
    Com_DPrintf("Hats:       %d\n", SDL_JoystickNumHats(stick));
    Com_DPrintf("Buttons:    %d\n", SDL_JoystickNumButtons(stick));
    Com_DPrintf("Balls:      %d\n", SDL_JoystickNumBalls(stick));
    Com_DPrintf("Use Analog: %s\n", in_joystickUseAnalog->integer ? "Yes" : "No");
    Com_DPrintf("Is gamepad: %s\n", gamepad ? "Yes" : "No");

    SDL_JoystickEventState(SDL_QUERY);
    SDL_GameControllerEventState(SDL_QUERY);
}

// The movement a key bound to a button command gives an analog axis: the
// axis number and its sign; false when the binding is no movement.
static qboolean IN_AnalogDirection(int key, int *axis, int *sign) {
    static const struct {
        const char *command;
        const char *axisCvar;
        const char *scaleCvar;
        qboolean positive;  // +1 for a scale above 0
    } moves[] = {
        {"+forward", "j_forward_axis", "j_forward", qtrue},
        {"+back", "j_forward_axis", "j_forward", qfalse},
        {"+moveleft", "j_side_axis", "j_side", qfalse},
        {"+moveright", "j_side_axis", "j_side", qtrue},
        {"+lookup", "j_pitch_axis", "j_pitch", qfalse},
        {"+lookdown", "j_pitch_axis", "j_pitch", qtrue},
        {"+left", "j_yaw_axis", "j_yaw", qtrue},
        {"+right", "j_yaw_axis", "j_yaw", qfalse},
        {"+moveup", "j_up_axis", "j_up", qtrue},
        {"+movedown", "j_up_axis", "j_up", qfalse},
    };
    if (!key) return qfalse;
    const char *binding = Key_GetBinding(key);
    if (!binding) return qfalse;
    for (const auto &m : moves) {
        // The whole binding must equal the command, so a binding that chains a second command is
        // not treated as movement and keeps sending key events.
        if (Y_stricmp(binding, m.command)) continue;
        int a = Cvar_VariableIntegerValue(m.axisCvar);
        if (a < 0 || a >= MAX_JOYSTICK_AXIS) return qfalse;  // no such axis to carry it
        // The sign makes up for a negative scale. With j_forward at -0.25, +forward gives -1 and
        // +back gives +1; with a positive scale the two swap. A scale of 0 counts as not above 0.
        qboolean above = Cvar_VariableValue(m.scaleCvar) > 0 ? qtrue : qfalse;
        *axis = a;
        *sign = (above == m.positive) ? 1 : -1;
        return qtrue;
    }
    return qfalse;
}

// Each half of a pad axis acts either as a key or, if analog use is on and its key is bound to a
// movement, as input to an engine axis. Engine axes are gathered over the whole loop and sent once
// at the end.
static void IN_GamepadMove(void) {
    SDL_GameControllerUpdate();

    // SDL may define more buttons than the 15 that have key numbers here, so the loop stops at 15.
    for (int i = 0; i < SDL_CONTROLLER_BUTTON_MAX && i < 15; i++) {
        int pressed = SDL_GameControllerGetButton(gamepad, (SDL_GameControllerButton)i) ? 1 : 0;
        if (pressed != stick_state.buttons[i]) {
            IN_QueueKey(K_PAD0_A + i, pressed ? qtrue : qfalse);
            stick_state.buttons[i] = pressed;
        }
    }

    int translated[MAX_JOYSTICK_AXIS];
    // An entry of translated holds a value only where set is true; the rest is uninitialised and
    // must not be read.
    qboolean set[MAX_JOYSTICK_AXIS];
    memset(set, 0, sizeof(set));
    qboolean analog = in_joystickUseAnalog->integer ? qtrue : qfalse;
    float threshold = in_joystickThreshold->value;

    for (int i = 0; i < SDL_CONTROLLER_AXIS_MAX; i++) {
        // Past the dead zone the remaining travel is stretched back to the full range, so movement
        // starts gently at its edge. With a threshold of 0.5, a raw 24575 is about 0.75 of the
        // range and becomes about 0.5, or 16383, while 16000 becomes 0.
        int raw = SDL_GameControllerGetAxis(gamepad, (SDL_GameControllerAxis)i);
        // a dead zone of the whole range leaves nothing outside it
        float f = threshold < 1.0f ? ((float)abs(raw) / 32767.0f - threshold) / (1.0f - threshold) : 0.0f;
        if (!(f > 0.0f)) f = 0.0f;
        int axis = (int)(f * 32767.0f) * (raw < 0 ? -1 : 1);
        int old = stick_state.oldaaxes[i];
        // An unchanged axis queues nothing and leaves its engine axis unset, so the last value
        // sent stands.
        if (axis == old) continue;

        int posAxis = 0, posSign = 0, negAxis = 0, negSign = 0;
        // The two halves are looked up separately, so one direction may drive an axis while the
        // other still acts as a key.
        qboolean posAnalog = analog && IN_AnalogDirection(pad_posKeys[i], &posAxis, &posSign);
        qboolean negAnalog = analog && IN_AnalogDirection(pad_negKeys[i], &negAxis, &negSign);

        // Leaving a half returns its engine axis to 0, unless another pad axis has already written
        // that engine axis in this pass. If the stick crossed straight to the other side, the
        // assignments below replace the zero.
        if (posAnalog && !set[posAxis] && old > 0 && axis <= 0) {
            translated[posAxis] = 0;
            set[posAxis] = qtrue;
        }
        if (negAnalog && !set[negAxis] && old < 0 && axis >= 0) {
            translated[negAxis] = 0;
            set[negAxis] = qtrue;
        }
        if (posAnalog && axis >= 1) {
            translated[posAxis] = posSign * axis;
            set[posAxis] = qtrue;
        } else if (negAnalog && axis < 0) {
            // The value is negative here, so it is turned into a size first and the sign from the
            // binding decides the direction. With +moveleft and a positive j_side, -8000 gives -1
            // * 8000.
            translated[negAxis] = negSign * -axis;
            set[negAxis] = qtrue;
        }

        // A half that drives an engine axis sends no key, or the same push would count twice.
        int posKey = posAnalog ? 0 : pad_posKeys[i];
        int negKey = negAnalog ? 0 : pad_negKeys[i];
        // Releases come before presses, so a stick thrown across the centre within one frame lets
        // go of one key before pressing the other.
        if (posKey && old > 0 && axis <= 0) IN_QueueKey(posKey, qfalse);
        if (negKey && old < 0 && axis >= 0) IN_QueueKey(negKey, qfalse);
        if (posKey && old <= 0 && axis > 0)
            IN_QueueKey(posKey, qtrue);
        else if (negKey && old >= 0 && axis < 0)
            IN_QueueKey(negKey, qtrue);

        stick_state.oldaaxes[i] = axis;
    }

    if (analog)
        for (int a = 0; a < MAX_JOYSTICK_AXIS; a++)
            if (set[a]) Com_QueueEvent(in_eventTime, SYSEV_JOYSTICK_AXIS, a, translated[a], 0, nullptr);
}

// Queues one event for each direction bit in dir, so a diagonal gives two and a centred hat none.
static void IN_HatKeys(int hat, Uint8 dir, qboolean down) {
    static const Uint8 bits[4] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};
    // vertical first, so a diagonal gives up or down, then right or left
    static const int order[4] = {0, 2, 1, 3};
    for (int o : order)
        if (dir & bits[o]) IN_QueueKey(hat_keys[hat][o], down);
}

// Used for devices that were not opened as a game controller. Trackballs act as a mouse; buttons,
// hats and axes are compared with stick_state and only changes are queued.
static void IN_JoyMove(void) {
    SDL_JoystickUpdate();

    int total = SDL_JoystickNumBalls(stick);
    if (total > 0) {
        int balldx = 0, balldy = 0;
        for (int i = 0; i < total; i++) {
            int dx = 0, dy = 0;
            SDL_JoystickGetBall(stick, i, &dx, &dy);
            balldx += dx;
            balldy += dy;
        }
        if (balldx || balldy) {
            // Single steps pass unchanged for fine aim, larger movements are doubled: 1 stays 1, 3
            // becomes 6.
            if (abs(balldx) > 1) balldx *= 2;
            if (abs(balldy) > 1) balldy *= 2;
            Com_QueueEvent(in_eventTime, SYSEV_MOUSE, balldx, balldy, 0, nullptr);
        }
    }

    total = SDL_JoystickNumButtons(stick);
    // The limit matches the size of the buttons array, and K_JOY1 + 16 onward is taken by the hat
    // and axis keys.
    if (total > 16) total = 16;
    for (int i = 0; i < total; i++) {
        int pressed = SDL_JoystickGetButton(stick, i) ? 1 : 0;
        if (pressed != stick_state.buttons[i]) {
            IN_QueueKey(K_JOY1 + i, pressed ? qtrue : qfalse);
            stick_state.buttons[i] = pressed;
        }
    }

    total = SDL_JoystickNumHats(stick);
    if (total > 4) total = 4;
    unsigned int hats = 0;
    // One byte per hat, so four fit. Hat 0 up (1) with hat 1 right (2) gives 0x0201.
    for (int i = 0; i < total; i++) hats |= (unsigned int)SDL_JoystickGetHat(stick, i) << (i * 8);
    if (hats != stick_state.oldhats) {
        for (int i = 0; i < 4; i++) {
            Uint8 oldDir = (Uint8)(stick_state.oldhats >> (i * 8));
            Uint8 newDir = (Uint8)(hats >> (i * 8));
            if (oldDir == newDir) continue;
            // All old directions are released before the new ones are pressed, so going from up to
            // up-right releases up and presses it again together with right.
            IN_HatKeys(i, oldDir, qfalse);
            IN_HatKeys(i, newDir, qtrue);
        }
        stick_state.oldhats = hats;
    }

    total = SDL_JoystickNumAxes(stick);
    if (total > MAX_JOYSTICK_AXIS) total = MAX_JOYSTICK_AXIS;
    float threshold = in_joystickThreshold->value;
    // Stays 0 in analog mode. If analog use is switched on while an axis key is held, the
    // comparison below therefore releases that key.
    unsigned int axes = 0;
    if (in_joystickUseAnalog->integer) {
        for (int i = 0; i < total; i++) {
            int axis = SDL_JoystickGetAxis(stick, i);
            // Values over the threshold are passed unscaled, unlike on the game controller path:
            // at 0.15, 4914 becomes 0 and 4916 stays 4916.
            if (fabsf((float)axis / 32767.0f) < threshold) axis = 0;
            if (axis != stick_state.oldaaxes[i]) {
                Com_QueueEvent(in_eventTime, SYSEV_JOYSTICK_AXIS, i, axis, 0, nullptr);
                stick_state.oldaaxes[i] = axis;
            }
        }
    } else {
        for (int i = 0; i < total; i++) {
            float f = (float)SDL_JoystickGetAxis(stick, i) / 32767.0f;
            if (f < -threshold)
                axes |= 1u << (i * 2);
            else if (f > threshold)
                axes |= 1u << (i * 2 + 1);
        }
    }
    if (axes != stick_state.oldaxes) {
        for (int i = 0; i < 16; i++) {
            unsigned int bit = 1u << i;
            if ((axes & bit) && !(stick_state.oldaxes & bit)) IN_QueueKey(joy_keys[i], qtrue);
            if (!(axes & bit) && (stick_state.oldaxes & bit)) IN_QueueKey(joy_keys[i], qfalse);
        }
    }
    stick_state.oldaxes = axes;
}

// ===========================================================================
// events
// ===========================================================================

static void IN_ProcessEvents(void) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                // Runs at once, inside the event loop, rather than waiting in the command buffer.
                Cbuf_ExecuteText(EXEC_NOW, "quit Closed window\n");
                break;
            case SDL_KEYDOWN: {
                // Key repeat is dropped while nothing such as the console or a menu is catching
                // keys, so a held key sends one press during play; when something catches them,
                // repeats go through.
                if (e.key.repeat && Key_GetCatcher() == 0) break;
                int key = IN_TranslateSDLToY3Key(&e.key.keysym, qtrue);
                if (key) IN_QueueKey(key, qtrue);
                if (key == K_BACKSPACE) {
                    // SDL sends no text event for backspace, so its character is queued here,
                    // after the key.
                    Com_QueueEvent(in_eventTime, SYSEV_CHAR, 8, 0, 0, nullptr);
                } else if (key >= 'a' && key <= 'z' && (Key_IsDown(K_CTRL) || (e.key.keysym.mod & KMOD_CTRL))) {
                    // Control characters are not delivered as text either. The letter's place in
                    // the alphabet is the code: Ctrl+V gives 22.
                    Com_QueueEvent(in_eventTime, SYSEV_CHAR, key - 'a' + 1, 0, 0, nullptr);
                }
                // Must be set before SDL delivers the text of this same press, which follows as a
                // separate event.
                lastKeyDown = key;
                break;
            }
            case SDL_KEYUP: {
                int key = IN_TranslateSDLToY3Key(&e.key.keysym, qfalse);
                if (key) IN_QueueKey(key, qfalse);
                lastKeyDown = 0;
                break;
            }
            case SDL_TEXTINPUT:
                // the character of the key that opened the console is not typed
                if (lastKeyDown != K_CONSOLE) IN_QueueText(e.text.text);
                break;
            case SDL_MOUSEMOTION:
                // Ignored while not captured, when the pointer belongs to the desktop.
                if (mouseActive && (e.motion.xrel || e.motion.yrel))
                    Com_QueueEvent(in_eventTime, SYSEV_MOUSE, e.motion.xrel, e.motion.yrel, 0, nullptr);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                int b;
                switch (e.button.button) {
                    case SDL_BUTTON_LEFT:
                        b = K_MOUSE1;
                        break;
                    case SDL_BUTTON_MIDDLE:
                        // SDL counts middle before right, but here right is the second mouse key
                        // and middle the third.
                        b = K_MOUSE1 + 2;
                        break;
                    case SDL_BUTTON_RIGHT:
                        b = K_MOUSE1 + 1;
                        break;
                    case SDL_BUTTON_X1:
                        b = K_MOUSE1 + 3;
                        break;
                    case SDL_BUTTON_X2:
                        b = K_MOUSE1 + 4;
                        break;
                    default:
                        // Further buttons wrap around 16 keys: button 6 gives K_AUX1 + 2 and
                        // button 20 gives K_AUX1 again.
                        b = K_AUX1 + (e.button.button - 4) % 16;
                        break;
                }
                IN_QueueKey(b, e.type == SDL_MOUSEBUTTONDOWN ? qtrue : qfalse);
                break;
            }
            case SDL_MOUSEWHEEL:
                // A wheel has no release, so each event makes a press and a release. Only the
                // direction counts: a y of 3 still gives one press.
                if (e.wheel.y > 0) {
                    IN_QueueKey(K_MWHEELUP, qtrue);
                    IN_QueueKey(K_MWHEELUP, qfalse);
                } else if (e.wheel.y < 0) {
                    IN_QueueKey(K_MWHEELDOWN, qtrue);
                    IN_QueueKey(K_MWHEELDOWN, qfalse);
                }
                break;
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED:
                // Device numbers can shift when something is added or removed, so the list is read
                // again and the chosen number reopened.
                if (in_joystick->integer) IN_InitJoystick();
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_RESIZED: {
                        int width = e.window.data1, height = e.window.data2;
                        // Only windowed sizes are taken over, and a size equal to the current one
                        // needs no restart.
                        if (Cvar_VariableIntegerValue("r_fullscreen")) break;
                        if (width == cls.glconfig.windowWidth && height == cls.glconfig.windowHeight) break;
                        Cvar_SetValue("r_customwidth", (float)width);
                        Cvar_SetValue("r_customheight", (float)height);
                        Cvar_Set("r_mode", "-1");
                        // the restart waits for the user to finish dragging
                        vidRestartTime = in_clock() + 1000;
                        // Zero stands for no restart pending, so a deadline that lands exactly on
                        // it is moved by a millisecond. Every further resize event sets a new
                        // deadline a second ahead.
                        if (vidRestartTime == 0) vidRestartTime = 1;
                        break;
                    }
                    case SDL_WINDOWEVENT_MINIMIZED:
                        Cvar_SetValue("com_minimized", 1);
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        Cvar_SetValue("com_minimized", 0);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        Cvar_SetValue("com_unfocused", 1);
                        // Takes effect in the next IN_Frame, which decides on capture before it
                        // reads the events.
                        windowHasFocus = qfalse;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        Cvar_SetValue("com_unfocused", 0);
                        windowHasFocus = qtrue;
                        break;
                    default:
                        break;
                }
                break;
            default:
                break;
        }
    }
}

// Polls the joystick, decides on mouse capture, then drains SDL's events. Capture comes before the
// events because the motion handling depends on mouseActive.
void IN_Frame(void) {
    if (gamepad)
        IN_GamepadMove();
    else if (stick)
        IN_JoyMove();

    qboolean fullscreen = Cvar_VariableIntegerValue("r_fullscreen") ? qtrue : qfalse;
    cls.glconfig.fullscreenFlag = fullscreen;
    // Any state between disconnected and active, such as connecting or loading a map.
    qboolean loading = (clc.state != CONN_DISCONNECTED && clc.state != CONN_ACTIVE) ? qtrue : qfalse;
    // In a window, the open console or loading gives the pointer back to the desktop. In
    // fullscreen neither does, and only lost focus releases the mouse.
    if (!fullscreen && ((Key_GetCatcher() & KEYCATCH_CONSOLE) || loading))
        IN_DeactivateMouse(fullscreen);
    else if (!windowHasFocus)
        IN_DeactivateMouse(fullscreen);
    else
        IN_ActivateMouse(fullscreen);

    IN_ProcessEvents();

    in_eventTime = in_clock();
    // With a deadline of 5000, the difference is -1 at 4999 and waits, and 0 at 5000 and fires.
    // The deadline is cleared before the command is queued, so it is sent once.
    if (vidRestartTime && in_eventTime - vidRestartTime >= 0) {
        vidRestartTime = 0;
        Cbuf_AddText("vid_restart\n");
    }
}

qboolean IN_MouseCaptured(void) { return mouseActive; }

// ===========================================================================
// start and stop
// ===========================================================================

void IN_Init(void *windowData) {
    // The window and mouse calls below, and the early exits in the capture functions, depend on
    // SDL video being up.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        Com_Error(ERRLVL_FATAL, "IN_Init called before SDL_Init( SDL_INIT_VIDEO )");
        return;
    }
    SDL_window = (SDL_Window *)windowData;
    Com_DPrintf("\n------- Input Initialization -------\n");

    in_keyboardDebug = Cvar_Get("in_keyboardDebug", "0", CVAR_ARCHIVE);
    in_mouse = Cvar_Get("in_mouse", "1", CVAR_ARCHIVE);
    in_nograb = Cvar_Get("in_nograb", "0", CVAR_ARCHIVE);
    in_joystick = Cvar_Get("in_joystick", "0", CVAR_ARCHIVE | CVAR_LATCH);
    in_joystickThreshold = Cvar_Get("joy_threshold", "0.15", CVAR_ARCHIVE);
    cl_consoleKeys = Cvar_Get("cl_consoleKeys", "~ ` 0x7e 0x60", CVAR_ARCHIVE);
    cl_consoleKeys->modified = qtrue;  // parse it on first use

    // SDL delivers SDL_TEXTINPUT only while text input is on; IN_Shutdown turns it off again.
    SDL_StartTextInput();
    mouseAvailable = in_mouse->value != 0 ? qtrue : qfalse;
    qboolean fullscreen = Cvar_VariableIntegerValue("r_fullscreen") ? qtrue : qfalse;
    // Starts with the mouse released; the first IN_Frame captures it if the window has focus.
    IN_DeactivateMouse(fullscreen);

    Uint32 flags = SDL_window ? SDL_GetWindowFlags(SDL_window) : 0;
    // Focus events report changes only, so the starting state has to be read from the window
    // itself.
    windowHasFocus = (flags & SDL_WINDOW_INPUT_FOCUS) ? qtrue : qfalse;
    Cvar_SetValue("com_unfocused", windowHasFocus ? 0 : 1);
    // Stores the flag's bit value, so any non-zero number means minimized.
    Cvar_SetValue("com_minimized", (float)(flags & SDL_WINDOW_MINIMIZED));

    IN_InitJoystick();
    Com_DPrintf("------------------------------------\n");
}

void IN_Shutdown(void) {
    SDL_StopTextInput();
    qboolean fullscreen = Cvar_VariableIntegerValue("r_fullscreen") ? qtrue : qfalse;
    IN_DeactivateMouse(fullscreen);
    // Cleared only after the release, because IN_DeactivateMouse returns before undoing the grab
    // when no mouse is available.
    mouseAvailable = qfalse;
    IN_QuitJoystickSystems();
    SDL_window = nullptr;
}

// Reads the input cvars again and reopens the joystick on the same window. The joystick subsystems
// are shut down first so that SDL looks for devices anew.
void IN_Restart(void) {
    IN_QuitJoystickSystems();
    IN_Init(SDL_window);
}
