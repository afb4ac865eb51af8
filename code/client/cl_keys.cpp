// cl_keys.cpp -- key numbers and their names, key state and bindings, the
// binding commands, and the dispatch of key and character events to the
// bindings, the console, the menu module and the chat line.
//
// Sections: names; state and bindings; commands; dispatch.
#include "client/client_local.h"

// ===========================================================================
// names
// ===========================================================================

typedef struct {
    // A null name ends the table. The loops below stop on it and never use a length.
    const char *name;
    int keynum;
} keyName_t;

// Table order is the order of name look-up and of completion lists.
static const keyName_t keynames[] = {
    {"TAB", 9}, {"ENTER", 13}, {"ESCAPE", 27}, {"SPACE", 32}, {"BACKSPACE", 127}, {"UPARROW", 132},
    {"DOWNARROW", 133}, {"LEFTARROW", 134}, {"RIGHTARROW", 135}, {"ALT", 136}, {"CTRL", 137}, {"SHIFT", 138},
    {"COMMAND", 128}, {"CAPSLOCK", 129}, {"F1", 145}, {"F2", 146}, {"F3", 147}, {"F4", 148}, {"F5", 149}, {"F6", 150},
    {"F7", 151}, {"F8", 152}, {"F9", 153}, {"F10", 154}, {"F11", 155}, {"F12", 156}, {"F13", 157}, {"F14", 158},
    {"F15", 159}, {"INS", 139}, {"DEL", 140}, {"PGDN", 141}, {"PGUP", 142}, {"HOME", 143}, {"END", 144},
    {"MOUSE1", 178}, {"MOUSE2", 179}, {"MOUSE3", 180}, {"MOUSE4", 181}, {"MOUSE5", 182}, {"MWHEELUP", 184},
    {"MWHEELDOWN", 183}, {"JOY1", 185}, {"JOY2", 186}, {"JOY3", 187}, {"JOY4", 188}, {"JOY5", 189}, {"JOY6", 190},
    {"JOY7", 191}, {"JOY8", 192}, {"JOY9", 193}, {"JOY10", 194}, {"JOY11", 195}, {"JOY12", 196}, {"JOY13", 197},
    {"JOY14", 198}, {"JOY15", 199}, {"JOY16", 200}, {"JOY17", 201}, {"JOY18", 202}, {"JOY19", 203}, {"JOY20", 204},
    {"JOY21", 205}, {"JOY22", 206}, {"JOY23", 207}, {"JOY24", 208}, {"JOY25", 209}, {"JOY26", 210}, {"JOY27", 211},
    {"JOY28", 212}, {"JOY29", 213}, {"JOY30", 214}, {"JOY31", 215}, {"JOY32", 216}, {"AUX1", 217}, {"AUX2", 218},
    {"AUX3", 219}, {"AUX4", 220}, {"AUX5", 221}, {"AUX6", 222}, {"AUX7", 223}, {"AUX8", 224}, {"AUX9", 225},
    {"AUX10", 226}, {"AUX11", 227}, {"AUX12", 228}, {"AUX13", 229}, {"AUX14", 230}, {"AUX15", 231}, {"AUX16", 232},
    {"KP_HOME", 160}, {"KP_UPARROW", 161}, {"KP_PGUP", 162}, {"KP_LEFTARROW", 163}, {"KP_5", 164},
    {"KP_RIGHTARROW", 165}, {"KP_END", 166}, {"KP_DOWNARROW", 167}, {"KP_PGDN", 168}, {"KP_ENTER", 169},
    {"KP_INS", 170}, {"KP_DEL", 171}, {"KP_SLASH", 172}, {"KP_MINUS", 173}, {"KP_PLUS", 174}, {"KP_NUMLOCK", 175},
    {"KP_STAR", 176}, {"KP_EQUALS", 177}, {"PAUSE", 131}, {"SEMICOLON", 59}, {"WORLD_0", 233}, {"WORLD_1", 234},
    {"WORLD_2", 235}, {"WORLD_3", 236}, {"WORLD_4", 237}, {"WORLD_5", 238}, {"WORLD_6", 239}, {"WORLD_7", 240},
    {"WORLD_8", 241}, {"WORLD_9", 242}, {"WORLD_10", 243}, {"WORLD_11", 244}, {"WORLD_12", 245}, {"WORLD_13", 246},
    {"WORLD_14", 247}, {"WORLD_15", 248}, {"WORLD_16", 249}, {"WORLD_17", 250}, {"WORLD_18", 251}, {"WORLD_19", 252},
    {"WORLD_20", 253}, {"WORLD_21", 254}, {"WORLD_22", 255}, {"WORLD_23", 256}, {"WORLD_24", 257}, {"WORLD_25", 258},
    {"WORLD_26", 259}, {"WORLD_27", 260}, {"WORLD_28", 261}, {"WORLD_29", 262}, {"WORLD_30", 263}, {"WORLD_31", 264},
    {"WORLD_32", 265}, {"WORLD_33", 266}, {"WORLD_34", 267}, {"WORLD_35", 268}, {"WORLD_36", 269}, {"WORLD_37", 270},
    {"WORLD_38", 271}, {"WORLD_39", 272}, {"WORLD_40", 273}, {"WORLD_41", 274}, {"WORLD_42", 275}, {"WORLD_43", 276},
    {"WORLD_44", 277}, {"WORLD_45", 278}, {"WORLD_46", 279}, {"WORLD_47", 280}, {"WORLD_48", 281}, {"WORLD_49", 282},
    {"WORLD_50", 283}, {"WORLD_51", 284}, {"WORLD_52", 285}, {"WORLD_53", 286}, {"WORLD_54", 287}, {"WORLD_55", 288},
    {"WORLD_56", 289}, {"WORLD_57", 290}, {"WORLD_58", 291}, {"WORLD_59", 292}, {"WORLD_60", 293}, {"WORLD_61", 294},
    {"WORLD_62", 295}, {"WORLD_63", 296}, {"WORLD_64", 297}, {"WORLD_65", 298}, {"WORLD_66", 299}, {"WORLD_67", 300},
    {"WORLD_68", 301}, {"WORLD_69", 302}, {"WORLD_70", 303}, {"WORLD_71", 304}, {"WORLD_72", 305}, {"WORLD_73", 306},
    {"WORLD_74", 307}, {"WORLD_75", 308}, {"WORLD_76", 309}, {"WORLD_77", 310}, {"WORLD_78", 311}, {"WORLD_79", 312},
    {"WORLD_80", 313}, {"WORLD_81", 314}, {"WORLD_82", 315}, {"WORLD_83", 316}, {"WORLD_84", 317}, {"WORLD_85", 318},
    {"WORLD_86", 319}, {"WORLD_87", 320}, {"WORLD_88", 321}, {"WORLD_89", 322}, {"WORLD_90", 323}, {"WORLD_91", 324},
    {"WORLD_92", 325}, {"WORLD_93", 326}, {"WORLD_94", 327}, {"WORLD_95", 328}, {"WINDOWS", 329}, {"COMPOSE", 330},
    {"MODE", 331}, {"HELP", 332}, {"PRINT", 333}, {"SYSREQ", 334}, {"SCROLLOCK", 335}, {"BREAK", 336}, {"MENU", 337},
    {"POWER", 130}, {"EURO", 338}, {"UNDO", 339}, {"PAD0_A", 340}, {"PAD0_B", 341}, {"PAD0_X", 342}, {"PAD0_Y", 343},
    {"PAD0_BACK", 344}, {"PAD0_GUIDE", 345}, {"PAD0_START", 346}, {"PAD0_LEFTSTICK_CLICK", 347},
    {"PAD0_RIGHTSTICK_CLICK", 348}, {"PAD0_LEFTSHOULDER", 349}, {"PAD0_RIGHTSHOULDER", 350}, {"PAD0_DPAD_UP", 351},
    {"PAD0_DPAD_DOWN", 352}, {"PAD0_DPAD_LEFT", 353}, {"PAD0_DPAD_RIGHT", 354}, {"PAD0_LEFTSTICK_LEFT", 355},
    {"PAD0_LEFTSTICK_RIGHT", 356}, {"PAD0_LEFTSTICK_UP", 357}, {"PAD0_LEFTSTICK_DOWN", 358},
    {"PAD0_RIGHTSTICK_LEFT", 359}, {"PAD0_RIGHTSTICK_RIGHT", 360}, {"PAD0_RIGHTSTICK_UP", 361},
    {"PAD0_RIGHTSTICK_DOWN", 362}, {"PAD0_LEFTTRIGGER", 363}, {"PAD0_RIGHTTRIGGER", 364},
    {nullptr, 0},
};
// Adding or removing a key name means changing this count too, or the build stops here.
static_assert(ARRAY_LEN(keynames) == 244, "243 key names and the end");

// Tries a single character first, then a number, then the name table without regard to case. Null,
// empty and unknown text gives -1. The number form comes before the names because
// Key_KeynumToString writes keys that have no name as "0x" text, and a saved binding has to be
// read back.
int Key_StringToKeynum(const char *str) {
    if (!str || !str[0]) return -1;
    // One character stands for its own lower-case code: "A" and "a" both give 97, and "5" gives
    // 53, not key number 5. The cast keeps bytes above 127 from reaching tolower as negative
    // values, which it does not accept.
    if (!str[1]) return tolower((unsigned char)str[0]);

    int n = Com_HexStrToInt(str);
    if (n >= 0 && n < MAX_KEYS) return n;

    for (const keyName_t *kn = keynames; kn->name; kn++) {
        if (!Y_stricmp(str, kn->name)) return kn->keynum;
    }
    return -1;
}

// The result is either a constant string or the one static buffer shared by all calls, so a caller
// must use or copy it before asking for another key. It is not to be freed.
const char *Key_KeynumToString(int keynum) {
    static char tinystr[8];

    if (keynum == -1) return "<KEY NOT FOUND>";
    if (keynum < 0 || keynum >= MAX_KEYS) return "<OUT OF RANGE>";
    // the quote and the semicolon would break a bind line
    if (keynum > 32 && keynum < 127 && keynum != '"' && keynum != ';') {
        // Codes 33 to 126 stand for themselves, so 97 gives "a". Space is left to the table as
        // "SPACE", since a bare blank would be lost between the words of a bind line.
        tinystr[0] = (char)keynum;
        tinystr[1] = 0;
        return tinystr;
    }
    // The semicolon kept out above is found here as "SEMICOLON". The double quote has no table
    // entry and falls through to the hexadecimal form, "0x22".
    for (const keyName_t *kn = keynames; kn->name; kn++) {
        if (kn->keynum == keynum) return kn->name;
    }
    Com_sprintf(tinystr, sizeof(tinystr), "0x%02x", keynum);
    return tinystr;
}

// Offers the named keys only, in table order. Keys written as a single character, such as "a", are
// not among them.
void Key_KeynameCompletion(void (*callback)(const char *s)) {
    for (const keyName_t *kn = keynames; kn->name; kn++) callback(kn->name);
}

// ===========================================================================
// state and bindings
// ===========================================================================

keyState_t keys[MAX_KEYS];
// Number of keys held. CL_KeyDownEvent adds one on the first press only, not on repeats, and
// CL_KeyUpEvent takes one off without going below zero.
int anykeydown;
static int keyCatchers;  // KEYCATCH_ bits: who gets the keys

// Guards the indexing of keys[] for the numbers that callers and events pass in.
static qboolean Key_Valid(int keynum) { return keynum >= 0 && keynum < MAX_KEYS; }

// A mask, so several catchers can be set together; the dispatch below tests them in a fixed order.
// Zero means that nothing holds the keys and bindings run freely.
int Key_GetCatcher(void) { return keyCatchers; }

void Key_SetCatcher(int catcher) {
    // Only a real change releases the held keys. Setting the same mask again leaves a held
    // movement key working.
    if (catcher != keyCatchers) Key_ClearStates();
    keyCatchers = catcher;
}

qboolean Key_IsDown(int keynum) { return Key_Valid(keynum) ? keys[keynum].down : qfalse; }

// Stores a private copy and owns it. An unbound key gets "" rather than null, which is why readers
// test both the pointer and its first character.
void Key_SetBinding(int keynum, const char *binding) {
    if (!Key_Valid(keynum)) return;
    // The old text is freed before the new one is copied, so the argument must not be the string
    // already stored for this key.
    if (keys[keynum].binding) Z_Free(keys[keynum].binding);
    keys[keynum].binding = CopyString(binding);
    cvar_modifiedFlags |= CVAR_ARCHIVE;  // the configuration is written again
}

// Hands out the stored pointer itself, which is null for a key that has no binding yet and is good
// only until the key is bound again. An out-of-range number gives "" instead.
const char *Key_GetBinding(int keynum) { return Key_Valid(keynum) ? keys[keynum].binding : ""; }

// Held keys are released as by a key up, so that "+" commands end.
void Key_ClearStates(void) {
    // Reset first. Each release below still counts one down, and the floor in CL_KeyUpEvent holds
    // the total at zero.
    anykeydown = 0;
    for (int i = 0; i < MAX_KEYS; i++) {
        // The release carries time 0. With key 119 bound to "+forward" on a live connection, this
        // queues "-forward 119 0".
        if (keys[i].down) CL_KeyEvent(i, qfalse, 0);
        keys[i].down = qfalse;
        keys[i].repeats = 0;
    }
}

// Writes a script that rebuilds the bindings when executed. The command text is quoted so that a
// binding holding several commands split by semicolons comes back as one argument.
void Key_WriteBindings(fileHandle_t f) {
    // Clears what is bound before the lines that follow, so running the file replaces the bindings
    // instead of mixing with them. Keys with empty bindings can then be left out.
    FS_Printf(f, "unbindall\n");
    for (int i = 0; i < MAX_KEYS; i++) {
        if (keys[i].binding && keys[i].binding[0]) FS_Printf(f, "bind %s \"%s\"\n", Key_KeynumToString(i), keys[i].binding);
    }
}

// ===========================================================================
// commands
// ===========================================================================

// The key the command's first argument names, or -1 after saying so.
static int Key_ArgKeynum(void) {
    int b = Key_StringToKeynum(Cmd_Argv(1));
    if (b == -1) Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
    return b;
}

// With a key alone it shows the binding; with more it joins the remaining words, so "bind x say
// hi" stores "say hi" without needing quotes.
static void Key_Bind_f(void) {
    int c = Cmd_Argc();
    if (c < 2) {
        Com_Printf("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int b = Key_ArgKeynum();
    if (b == -1) return;
    if (c == 2) {
        if (keys[b].binding && keys[b].binding[0])
            Com_Printf("\"%s\" = \"%s\"\n", Cmd_Argv(1), keys[b].binding);
        else
            Com_Printf("\"%s\" is not bound\n", Cmd_Argv(1));
        return;
    }
    Key_SetBinding(b, Cmd_ArgsFrom(2));
}

static void Key_Unbind_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("unbind <key> : remove commands from a key\n");
        return;
    }
    int b = Key_ArgKeynum();
    if (b != -1) Key_SetBinding(b, "");
}

static void Key_Unbindall_f(void) {
    for (int i = 0; i < MAX_KEYS; i++) {
        // Keys that hold no string are passed over, so no empty copies are made for them.
        if (keys[i].binding) Key_SetBinding(i, "");
    }
}

static void Key_Bindlist_f(void) {
    for (int i = 0; i < MAX_KEYS; i++) {
        if (keys[i].binding && keys[i].binding[0]) Com_Printf("%s \"%s\"\n", Key_KeynumToString(i), keys[i].binding);
    }
}

// The command word counts as argument 1, so 2 is the key name.
static void Key_CompleteUnbind(char *args, int argNum) {
    if (argNum == 2) Field_CompleteKeyname();
}

static void Key_CompleteBind(char *args, int argNum) {
    if (argNum == 2) {
        Field_CompleteKeyname();
        return;
    }
    if (argNum > 2) {
        // Past the key name, the rest is completed as a command line of its own: the two tokens
        // "bind" and the key are skipped. If the skip did not move, there is nothing to complete.
        char *p = (char *)Com_SkipTokens(args, 2, " ");
        if (p > args) Field_CompleteCommand(p, qtrue, qtrue);
    }
}

void CL_InitKeyCommands(void) {
    Cmd_AddCommand("bind", Key_Bind_f);
    Cmd_SetCommandCompletionFunc("bind", Key_CompleteBind);
    Cmd_AddCommand("unbind", Key_Unbind_f);
    Cmd_SetCommandCompletionFunc("unbind", Key_CompleteUnbind);
    Cmd_AddCommand("unbindall", Key_Unbindall_f);
    Cmd_AddCommand("bindlist", Key_Bindlist_f);
}

// ===========================================================================
// dispatch
// ===========================================================================

// Runs a key's binding: "+" commands with the key and time on both edges,
// other commands on the press only. While a catcher holds the keys, only
// the release of a "+" command and the two toggles get through.
static void CL_ParseBinding(int key, qboolean down, unsigned time) {
    // The splitting below writes zeros into the text, so it works on a copy. A binding longer than
    // this buffer is cut.
    char buf[MAX_STRING_CHARS];

    // Without a connection or a catcher no binding runs. CL_KeyDownEvent gives such a key press to
    // the console instead.
    if (clc.state == CONN_DISCONNECTED && !Key_GetCatcher()) return;
    if (!keys[key].binding || !keys[key].binding[0]) return;
    Y_strncpyz(buf, keys[key].binding, sizeof(buf));

    // Takes the commands between semicolons one by one. For key 178 bound to "+attack; say hi", a
    // press at time 5000 queues "+attack 178 5000" and "say hi"; a release at 5100 queues only
    // "-attack 178 5100".
    for (char *p = buf; p;) {
        char *end = strchr(p, ';');
        if (end) *end++ = 0;
        while (*p && (signed char)*p <= ' ') p++;
        // An empty piece, as in "a;;b", is skipped. After the last piece the next pointer is null,
        // which ends the loop.
        if (!*p) {
            p = end;
            continue;
        }
        if (p[0] == '+') {
            // A release passes a catcher while there is a connection, because the press may have
            // gone out before the console or menu opened and the command would otherwise stay on.
            qboolean send = !Key_GetCatcher() || (!down && clc.state != CONN_DISCONNECTED);
            if (send) Cbuf_AddText(va("%c%s %d %d\n", down ? '+' : '-', p + 1, key, (int)time));
        } else if (down) {
            int catcher = Key_GetCatcher();
            // Under the menu or the chat line, the two toggles still work. An open console stops
            // them too, since the typed keys belong to its input line.
            if (!catcher || (!(catcher & KEYCATCH_CONSOLE) && (!Y_stricmp(p, "toggleconsole") || !Y_stricmp(p, "togglemenu")))) {
                Cbuf_AddText(p);
                Cbuf_AddText("\n");
            }
        }
        p = end;
    }
}

static void CL_KeyDownEvent(int key, unsigned time) {
    keys[key].down = qtrue;
    keys[key].repeats++;
    // Auto-repeat sends further presses without a release, so only the first one counts as a newly
    // held key.
    if (keys[key].repeats == 1) anykeydown++;

    if (keys[K_ALT].down && key == K_ENTER) {
        if (keys[K_ENTER].repeats > 1) return;  // held: toggle once
        // Only the variable changes here. The function then returns, so ENTER's own binding and
        // the catchers do not see this press.
        Cvar_Set("r_fullscreen", Cvar_VariableIntegerValue("r_fullscreen") ? "0" : "1");
        return;
    }

    if (key == K_CONSOLE || (keys[K_SHIFT].down && key == K_ESCAPE)) {
        Con_ToggleConsole_f();
        // Releases the keys held at this moment, the toggling key included, because its down flag
        // was set at the top of this function.
        Key_ClearStates();
        return;
    }

    // any key ends a demo or a cinematic
    if ((key < 128 || key == K_MOUSE1) && (clc.demoplaying || clc.state == CONN_CINEMATIC) && !Key_GetCatcher()) {
        // A non-zero com_cameraMode leaves playback running. Otherwise the key is turned into
        // ESCAPE, and with no catcher set the block below takes its last branch and disconnects.
        if (!com_cameraMode || !com_cameraMode->integer) {
            Cvar_Set("nextdemo", "");
            key = K_ESCAPE;
        }
    }

    // ESCAPE is settled in this block and never reaches a binding. The chat line has first claim,
    // then the menu, then a live game opens its in-game menu, and whatever other connection is
    // left is dropped.
    if (key == K_ESCAPE) {
        if (Key_GetCatcher() & KEYCATCH_MESSAGE) {
            Message_Key(key);
        } else if (Key_GetCatcher() & KEYCATCH_UI) {
            if (uivm) VM_Call(uivm, UI_KEY_EVENT, key, qtrue);
        } else if (clc.state == CONN_ACTIVE && !clc.demoplaying) {
            if (uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_INGAME);
        } else if (clc.state != CONN_DISCONNECTED) {
            Cbuf_ExecuteText(EXEC_NOW, "disconnect\n");
            S_StopAllSounds();
            if (uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
        }
        return;
    }

    // The binding only queues command text, so the catchers tested below are still the ones that
    // were in force when the key was pressed.
    CL_ParseBinding(key, qtrue, time);

    // With several bits set the console wins over the menu, and the menu over the chat line. With
    // none set and no connection, the console takes the key.
    if (Key_GetCatcher() & KEYCATCH_CONSOLE) {
        Console_Key(key);
    } else if (Key_GetCatcher() & KEYCATCH_UI) {
        if (uivm) VM_Call(uivm, UI_KEY_EVENT, key, qtrue);
    } else if (Key_GetCatcher() & KEYCATCH_MESSAGE) {
        Message_Key(key);
    } else if (clc.state == CONN_DISCONNECTED) {
        Console_Key(key);
    }
}

static void CL_KeyUpEvent(int key, unsigned time) {
    // The state is cleared before the binding runs. A release whose press was never seen, or was
    // already cleared by Key_ClearStates, is harmless to the count because of the floor below.
    keys[key].repeats = 0;
    keys[key].down = qfalse;
    if (--anykeydown < 0) anykeydown = 0;

    // the console toggle has no release
    if (key == K_CONSOLE || (key == K_ESCAPE && keys[K_SHIFT].down)) return;
    CL_ParseBinding(key, qfalse, time);
}

// Key numbers come from the input layer or a journal file: any other
// number is ignored.
void CL_KeyEvent(int key, qboolean down, unsigned time) {
    if (!Key_Valid(key)) return;
    if (down)
        CL_KeyDownEvent(key, time);
    else
        CL_KeyUpEvent(key, time);
}

// Routes text in the same order as key presses. The number is a character and not an index into
// keys[], so it is not checked against MAX_KEYS.
void CL_CharEvent(int key) {
    if (key == 127) return;  // the delete key's character

    if (Key_GetCatcher() & KEYCATCH_CONSOLE) {
        Field_CharEvent(&g_consoleField, key);
    } else if (Key_GetCatcher() & KEYCATCH_UI) {
        // Key presses and characters reach the menu module through the same call; the flag bit
        // tells them apart.
        if (uivm) VM_Call(uivm, UI_KEY_EVENT, key | K_CHAR_FLAG, qtrue);
    } else if (Key_GetCatcher() & KEYCATCH_MESSAGE) {
        Field_CharEvent(&chatField, key);
    } else if (clc.state == CONN_DISCONNECTED) {
        Field_CharEvent(&g_consoleField, key);
    }
}
