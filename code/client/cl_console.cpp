// cl_console.cpp -- the in-game console: the ring of coloured text lines
// that everything printed reaches, the drop-down panel and the notify lines
// drawn from it, its scrolling, and the console commands (toggles, the four
// message modes, clear and dump).
//
// Sections: text ring; scrolling and movement; drawing; commands.
#include "client/client_local.h"

// Con_Init and Con_ToggleConsole_f copy this into the input field, so a changed value takes effect
// at the next toggle.
int g_console_field_width = 78;
editField_t g_consoleField;
// Line numbers in con.current and con.display keep growing; Con_Line wraps them into the ring when
// a cell is addressed. con.display is the line at the bottom of the view, and con.x is the next
// column to fill on con.current.
console_t con;

static cvarRecord_t *con_notifytime;
static cvarRecord_t *con_conspeed;
static cvarRecord_t *con_autoclear;

// Two characters fewer than fit across the virtual screen: at 640 units and 8-pixel characters,
// 640 / 8 - 2 = 78. Con_DrawLine starts one column in, which leaves a free column at each side.
#define CON_LINEWIDTH (SCREEN_WIDTH / SMALLCHAR_WIDTH - 2)
#define CON_BLANK ((ColorIndex('7') << 8) | ' ')  // an empty cell: a white blank

// ===========================================================================
// text ring
// ===========================================================================

static short *Con_Line(int line) { return con.text + (line % con.totallines) * con.linewidth; }

// Con_DrawNotify skips a line whose time is 0, so this hides the notify lines at once while their
// text stays in the ring.
void Con_ClearNotify(void) {
    for (int i = 0; i < NUM_CON_TIMES; i++) con.times[i] = 0;
}

// The geometry is fixed; the first call lays the ring out, keeping the
// newest lines of any earlier layout.
void Con_CheckResize(void) {
    // Holds the old cells while con.text is laid out again in place; static, since a whole ring is
    // a lot to put on the stack.
    static short tbuf[CON_TEXTSIZE];

    // Makes the call cheap enough for every frame. A width of 0 or -1 differs from CON_LINEWIDTH
    // and so forces a layout.
    if (con.linewidth == CON_LINEWIDTH) return;
    int oldwidth = con.linewidth, oldtotal = con.totallines;
    memcpy(tbuf, con.text, sizeof(tbuf));

    con.linewidth = CON_LINEWIDTH;
    con.totallines = CON_TEXTSIZE / con.linewidth;
    for (int i = 0; i < CON_TEXTSIZE; i++) con.text[i] = CON_BLANK;

    // On a first layout the old width is not positive, so there is nothing to carry over and the
    // ring stays blank.
    if (oldwidth > 0 && oldtotal > 0) {
        int numlines = oldtotal < con.totallines ? oldtotal : con.totallines;
        int numchars = oldwidth < con.linewidth ? oldwidth : con.linewidth;
        for (int i = 0; i < numlines; i++) {
            // Walks back from the newest old line. Adding oldtotal keeps the remainder from going
            // negative: with current 2, i 5 and oldtotal 10, the row is (2 - 5 + 10) % 10 = 7. The
            // copy lands in the last row minus i, so line order is kept.
            const short *from = tbuf + ((con.current - i + oldtotal) % oldtotal) * oldwidth;
            memcpy(con.text + (con.totallines - 1 - i) * con.linewidth, from, numchars * sizeof(short));
        }
    }
    Con_ClearNotify();
    // The newest line now sits in the last row, and its number has to match that row for Con_Line
    // to find it.
    con.current = con.totallines - 1;
    con.display = con.current;
}

// Ends the current line and opens the next. The finished line gets its notify time here, or 0 when
// it must not show as a notify line.
static void Con_Linefeed(qboolean skipnotify) {
    if (con.current >= 0) con.times[con.current % NUM_CON_TIMES] = skipnotify ? 0 : cls.realtime;
    con.x = 0;
    if (con.display == con.current) con.display++;  // the view follows when at the bottom
    con.current++;
    // The new line takes over the row of the oldest one in the ring, so the old text has to be
    // blanked before anything is written.
    short *line = Con_Line(con.current);
    for (int i = 0; i < con.linewidth; i++) line[i] = CON_BLANK;
}

// Splits the text into cells of colour and character, wrapping whole words, and stamps the lines
// touched so that Con_DrawNotify can show them for a while. Colour starts at white on each call
// and does not carry over from the previous print.
void CL_ConsolePrint(const char *txt) {
    qboolean skipnotify = qfalse;
    // The 12 characters of the marker are dropped from the text; what follows goes to the ring
    // without a notify time.
    if (!strncmp(txt, "[skipnotify]", 12)) {
        skipnotify = qtrue;
        txt += 12;
    }
    // Printing can start before the cvar is registered, hence the pointer test.
    if (cl_noprint && cl_noprint->integer) return;

    if (!con.initialized) {
        Vector4Copy(g_color_table[ColorIndex('7')], con.color);
        // An impossible width makes Con_CheckResize lay the ring out even if a draw call already
        // did so. Without a layout, con.totallines could be 0 and Con_Line would divide by it.
        con.linewidth = -1;
        Con_CheckResize();
        con.initialized = qtrue;
    }

    int color = ColorIndex('7');
    for (int c; (c = (unsigned char)*txt) != 0;) {
        // A colour code takes two characters of the text but no cell; it changes the colour stored
        // with the cells that follow.
        if (Y_IsColorString(txt)) {
            color = ColorIndex(txt[1]);
            txt += 2;
            continue;
        }

        // a word that does not fit the rest of the line starts a new one;
        // one that ends exactly at the edge fits
        if ((signed char)c > ' ') {
            int l;
            // Measures from here to the next blank, control character or the closing zero, which
            // also counts as <= ' '. As signed characters, bytes from 128 up are negative and end
            // a word too.
            for (l = 0; l < con.linewidth; l++) {
                if ((signed char)txt[l] <= ' ') break;
            }
            // With a width of 78 and con.x at 70, eight letters fit (70 + 8 = 78) and nine move to
            // a new line. A run as long as the line or longer gives l == con.linewidth and is not
            // moved, since an empty line would not hold more of it.
            if (l != con.linewidth && con.x + l > con.linewidth) Con_Linefeed(skipnotify);
        }
        txt++;

        switch (c) {
            case '\n': Con_Linefeed(skipnotify); break;
            case '\r': con.x = 0; break;
            default:
                // The colour index goes in the high byte and the character in the low one; the
                // drawing and dump code take them apart the same way.
                Con_Line(con.current)[con.x] = (short)((color << 8) | c);
                con.x++;
                // Breaks as soon as the last column is filled, so con.x stays a valid column for
                // the next character.
                if (con.x >= con.linewidth) Con_Linefeed(skipnotify);
                break;
        }
    }

    if (con.current >= 0) {
        if (skipnotify) {
            int prev = con.current % NUM_CON_TIMES - 1;
            if (prev < 0) prev = NUM_CON_TIMES - 1;
            con.times[prev] = 0;
        } else {
            // Text without a closing newline has not been through Con_Linefeed, so the line still
            // open is stamped here and shows at once.
            con.times[con.current % NUM_CON_TIMES] = cls.realtime;
        }
    }
}

// ===========================================================================
// scrolling and movement
// ===========================================================================

void Con_PageUp(void) {
    con.display -= 2;
    if (con.current - con.display >= con.totallines) con.display = con.current - con.totallines + 1;
}

// Stops at the newest line. Once con.display equals con.current again, Con_Linefeed resumes moving
// the view along with new text.
void Con_PageDown(void) {
    con.display += 2;
    if (con.display > con.current) con.display = con.current;
}

void Con_Top(void) {
    con.display = con.totallines;
    if (con.current - con.display >= con.totallines) con.display = con.current - con.totallines + 1;
}

void Con_Bottom(void) { con.display = con.current; }

// Slides con.displayFrac, the share of the screen the panel covers, towards half the screen or
// zero, depending on whether the console has the keys. Con_DrawConsole draws from that value.
void Con_RunConsole(void) {
    con.finalFrac = (Key_GetCatcher() & KEYCATCH_CONSOLE) ? 0.5f : 0.0f;
    float speed = con_conspeed ? con_conspeed->value : 3.0f;
    // Speed is in screen heights per second and the frame time in milliseconds: at speed 3 a 16 ms
    // frame moves 3 * 16 * 0.001 = 0.048, so half a screen takes about a sixth of a second.
    float amount = speed * cls.realFrametime * 0.001f;
    if (con.finalFrac < con.displayFrac) {
        con.displayFrac -= amount;
        // Clamps a step that overshoots; otherwise the panel would swing around its target and
        // displayFrac might not settle at exactly 0, which Con_DrawConsole tests for.
        if (con.finalFrac > con.displayFrac) con.displayFrac = con.finalFrac;
    } else if (con.finalFrac > con.displayFrac) {
        con.displayFrac += amount;
        if (con.finalFrac < con.displayFrac) con.displayFrac = con.finalFrac;
    }
}

// Shuts the panel without the slide: setting both fractions to 0 leaves Con_RunConsole nothing to
// move. The other key catchers keep their bits.
void Con_Close(void) {
    if (!com_cl_running || !com_cl_running->integer) return;
    Field_Clear(&g_consoleField);
    Con_ClearNotify();
    Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_CONSOLE);
    con.finalFrac = 0;
    con.displayFrac = 0;
}

// ===========================================================================
// drawing
// ===========================================================================

// The cells of one line at x (pixels) + (column + 1) * 8, colour changes
// only where they differ from the last one drawn.
static void Con_DrawLine(const short *text, float x, int y, int *currentColor) {
    for (int i = 0; i < con.linewidth; i++) {
        // Blanks are skipped before their colour is looked at, so a run of them costs no draw call
        // and no colour change.
        if ((text[i] & 0xff) == ' ') continue;
        int color = ColorIndex(text[i] >> 8);
        // The caller must have set the renderer to *currentColor beforehand, or the first cells of
        // that colour are drawn in whatever was set last. Passing one variable through several
        // lines saves repeated colour calls.
        if (color != *currentColor) {
            *currentColor = color;
            re.SetColor(g_color_table[color]);
        }
        SCR_DrawSmallChar((int)(x + (i + 1) * SMALLCHAR_WIDTH), y, text[i] & 0xff);
    }
}

static void Con_DrawInput(void) {
    // While the panel slides shut during a game the console no longer has the keys, so the input
    // line disappears first. When disconnected it is drawn regardless.
    if (clc.state != CONN_DISCONNECTED && !(Key_GetCatcher() & KEYCATCH_CONSOLE)) return;
    // Uses con.vislines, so Con_DrawSolidConsole has to store it before calling here. Two rows up
    // leaves the bottom row for the version text.
    int y = con.vislines - SMALLCHAR_HEIGHT * 2;
    re.SetColor(con.color);
    SCR_DrawSmallChar((int)(con.xadjust + SMALLCHAR_WIDTH), y, ']');
    Field_Draw(&g_consoleField, (int)(con.xadjust + 2 * SMALLCHAR_WIDTH), y, qtrue, qtrue);
}

// Draws the last NUM_CON_TIMES lines that are recent enough, from the top of the screen down, then
// the chat prompt below them. It reads con_notifytime unchecked, so Con_Init must have run.
static void Con_DrawNotify(void) {
    int currentColor = ColorIndex('7');
    re.SetColor(g_color_table[currentColor]);

    int v = 0;
    float xoffset = (float)Cvar_VariableIntegerValue("cl_conXOffset");
    for (int i = con.current - NUM_CON_TIMES + 1; i <= con.current; i++) {
        // Near the start there may be fewer lines than slots, and a negative number would index
        // outside con.times.
        if (i < 0) continue;
        int time = con.times[i % NUM_CON_TIMES];
        if (time == 0) continue;
        // The cvar is in seconds: at 3, a line goes once it is more than 3000 ms old.
        if (cls.realtime - time > con_notifytime->value * 1000) continue;
        // Lines are held back while the menu or the client game has the keys, except during
        // intermission.
        if (cl.snap.ps.pm_type != PM_INTERMISSION && (Key_GetCatcher() & (KEYCATCH_UI | KEYCATCH_CGAME))) continue;
        Con_DrawLine(Con_Line(i), xoffset + con.xadjust, v, &currentColor);
        // Advances only for lines drawn, so the visible ones close up without gaps and the prompt
        // follows directly.
        v += SMALLCHAR_HEIGHT;
    }
    re.SetColor(nullptr);

    if (Key_GetCatcher() & (KEYCATCH_UI | KEYCATCH_CGAME)) return;
    if (Key_GetCatcher() & KEYCATCH_MESSAGE) {
        if (chat_team) {
            SCR_DrawSmallString(8, v, "say_team:", 1.0f);
            // The prompt starts at 8 and has nine characters of 8 pixels, ending at 80; the field
            // begins one character later, at 88. The shorter "say:" gives 8 + 32 + 8 = 48 in the
            // same way.
            Field_Draw(&chatField, 88, v, qtrue, qtrue);
        } else {
            SCR_DrawSmallString(8, v, "say:", 1.0f);
            Field_Draw(&chatField, 48, v, qtrue, qtrue);
        }
    }
}

// The panel over frac of the screen: background and red edge on the
// virtual screen, text in real pixels.
static void Con_DrawSolidConsole(float frac) {
    static const vec4_t background = {0, 0, 0, 0.85f};
    int lines = (int)(cls.glconfig.windowHeight * frac);
    if (lines <= 0) return;
    if (lines > cls.glconfig.windowHeight) lines = cls.glconfig.windowHeight;

    // The call adjusts the value in place, so it starts again from 0 each time; the result is the
    // left edge of the text in real pixels.
    con.xadjust = 0;
    SCR_AdjustFrom640(&con.xadjust, nullptr, nullptr, nullptr);

    float y = frac * SCREEN_HEIGHT;
    // Below one virtual unit there is no panel worth drawing, though the text code beneath still
    // runs.
    if (y >= 1) {
        re.SetColor(background);
        SCR_DrawPic(0, 0, SCREEN_WIDTH, y, cls.consoleShader);
        re.SetColor(nullptr);
        SCR_FillRect(0, y, SCREEN_WIDTH, 2, g_color_table[ColorIndex('1')]);
    }

    // the version, right-aligned above the bottom edge
    re.SetColor(g_color_table[ColorIndex('1')]);
    const char *version = Y3_VERSION;
    int len = (int)strlen(version);
    for (int x = 0; x < len; x++) {
        // The last character has x = len - 1 and lands two cells from the right edge, leaving one
        // cell free.
        SCR_DrawSmallChar(cls.glconfig.windowWidth - (len - x + 1) * SMALLCHAR_WIDTH, lines - SMALLCHAR_HEIGHT, version[x]);
    }

    con.vislines = lines;
    // For a 1080-pixel window at half height with 16-pixel characters: lines is 540, rows is 524 /
    // 16 = 32 and ty starts at 492. The last row lands at 492 - 31 * 16 = -4, so text reaches the
    // top edge.
    int rows = (lines - SMALLCHAR_HEIGHT) / SMALLCHAR_HEIGHT;
    int ty = lines - SMALLCHAR_HEIGHT * 3;

    // scrolled back: a row of carets marks it
    if (con.display != con.current) {
        re.SetColor(g_color_table[ColorIndex('1')]);
        for (int x = 0; x < con.linewidth; x += 4) SCR_DrawSmallChar((int)(con.xadjust + (x + 1) * SMALLCHAR_WIDTH), ty, '^');
        // The carets take the lowest text row, so the text moves up one and there is room for one
        // row fewer.
        ty -= SMALLCHAR_HEIGHT;
        rows--;
    }

    int row = con.display;
    if (con.x == 0) row--;  // the current line is still empty
    int currentColor = ColorIndex('7');
    re.SetColor(g_color_table[currentColor]);
    for (int i = 0; i < rows; i++, ty -= SMALLCHAR_HEIGHT, row--) {
        if (row < 0) break;
        // Such a line's row in the ring has been reused, and drawing it would show newer text in
        // the wrong place. With 400 lines and con.current 1000, rows up to 600 are gone.
        if (con.current - row >= con.totallines) continue;  // no text there any more
        Con_DrawLine(Con_Line(row), con.xadjust, ty, &currentColor);
    }

    Con_DrawInput();
    re.SetColor(nullptr);
}

// Chooses one of three views: the full-screen panel when disconnected with no menu up, the sliding
// panel while any of it shows, or the notify lines in an active game.
void Con_DrawConsole(void) {
    Con_CheckResize();
    if (clc.state == CONN_DISCONNECTED && !(Key_GetCatcher() & (KEYCATCH_UI | KEYCATCH_CGAME))) {
        Con_DrawSolidConsole(1.0f);
        return;
    }
    if (con.displayFrac)
        Con_DrawSolidConsole(con.displayFrac);
    else if (clc.state == CONN_ACTIVE)
        Con_DrawNotify();
}

// ===========================================================================
// commands
// ===========================================================================

void Con_ToggleConsole_f(void) {
    // nothing would be behind a closed console
    if (clc.state == CONN_DISCONNECTED && Key_GetCatcher() == KEYCATCH_CONSOLE) return;
    if (con_autoclear && con_autoclear->integer) Field_Clear(&g_consoleField);
    g_consoleField.widthInChars = g_console_field_width;
    // Lines already seen in the panel do not come up again as notify lines when it closes.
    Con_ClearNotify();
    Key_SetCatcher(Key_GetCatcher() ^ KEYCATCH_CONSOLE);
}

static void Con_ToggleMenu_f(void) {
    // Sends a press and its release, so the key is not left marked as held.
    CL_KeyEvent(K_ESCAPE, qtrue, Sys_Milliseconds());
    CL_KeyEvent(K_ESCAPE, qfalse, Sys_Milliseconds());
}

// Shared by the four message modes. The catcher bit is flipped, not set, so a second command while
// the prompt is open closes it; the typed text is cleared either way. A playerNum of -1 means no
// single recipient.
static void Con_OpenChat(int playerNum, qboolean team, int width) {
    chat_playerNum = playerNum;
    chat_team = team;
    Field_Clear(&chatField);
    chatField.widthInChars = width;
    Key_SetCatcher(Key_GetCatcher() ^ KEYCATCH_MESSAGE);
}

static void Con_MessageMode_f(void) { Con_OpenChat(-1, qfalse, 30); }
// Five characters narrower than plain chat because its prompt is five longer: 88 + 25 * 8 and 48 +
// 30 * 8 both end at 288.
static void Con_MessageMode2_f(void) { Con_OpenChat(-1, qtrue, 25); }

// A private chat to the player the client game names; without a client
// game there is nobody to name.
static void Con_MessageModeTo(int cgameCommand) {
    int playerNum = cgvm ? (int)VM_Call(cgvm, cgameCommand) : -1;
    // Covers the missing client game and any answer that is not a client number; the prompt then
    // stays as it was and only the recipient is reset.
    if (playerNum < 0 || playerNum >= MAX_CLIENTS) {
        chat_playerNum = -1;
        return;
    }
    Con_OpenChat(playerNum, qfalse, 30);
}

static void Con_MessageMode3_f(void) { Con_MessageModeTo(CG_CROSSHAIR_PLAYER); }
static void Con_MessageMode4_f(void) { Con_MessageModeTo(CG_LAST_ATTACKER); }

// Blanks the cells but leaves con.current and con.x alone, so printing continues at the same
// place. A view scrolled back would now show blanks, hence the jump to the bottom.
static void Con_Clear_f(void) {
    for (int i = 0; i < CON_TEXTSIZE; i++) con.text[i] = CON_BLANK;
    Con_Bottom();
}

// The name may come from a module or a server: the file opens only below
// the home folder's game folder, which refuses ".." and "::".
static void Con_Dump_f(void) {
    // Longer names are cut to MAX_QPATH before the extension is looked at, so the check applies to
    // the name actually opened.
    char filename[MAX_QPATH];

    if (Cmd_Argc() != 2) {
        Com_Printf("usage: condump <filename>\n");
        return;
    }
    Y_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
    if (!COM_GetExtension(filename)[0]) {
        COM_DefaultExtension(filename, sizeof(filename), ".txt");
    } else if (!COM_CompareExtension(filename, ".txt")) {
        Com_Printf("Con_Dump_f: Only the \".txt\" extension is supported by this command!\n");
        return;
    }

    fileHandle_t f = FS_FOpenFileWrite(filename);
    if (!f) {
        Com_Printf("ERROR: couldn't open %s.\n", filename);
        return;
    }
    // Printed before the ring is read, so this message takes a place in the ring ahead of the copy
    // below.
    Com_Printf("Dumped console text to %s.\n", filename);

    // Guarantees a layout even if nothing has been printed or drawn yet, and makes con.linewidth
    // equal the CON_LINEWIDTH that sizes buffer below.
    Con_CheckResize();
    int l = con.current - con.totallines + 1;
    if (l < 0) l = 0;
    for (; l <= con.current; l++) {  // leading blank lines are left out
        const short *line = Con_Line(l);
        int x;
        for (x = 0; x < con.linewidth; x++) {
            if ((line[x] & 0xff) != ' ') break;
        }
        if (x != con.linewidth) break;
    }

    // Room for a full line and the two line-end characters, with one to spare. The text is not
    // zero-terminated; FS_Write is given the length.
    char buffer[CON_LINEWIDTH + 3];
    for (; l <= con.current; l++) {
        const short *line = Con_Line(l);
        int len = 0;
        for (int i = 0; i < con.linewidth; i++) buffer[i] = (char)(line[i] & 0xff);
        // Cuts trailing blanks. A blank line between others comes out with length 0 and is written
        // as a bare line end, which keeps the spacing.
        for (len = con.linewidth; len > 0 && buffer[len - 1] == ' '; len--) {
        }
        buffer[len++] = '\r';
        buffer[len++] = '\n';
        FS_Write(buffer, len, f);
    }
    FS_FCloseFile(f);
}

void Cmd_CompleteTxtName(char *args, int argNum) {
    // Argument 1 is the command itself, so 2 is the file name, the sole argument condump takes.
    if (argNum == 2) Field_CompleteFilename("", "txt", qfalse, qtrue);
}

// Con_Init and Con_Shutdown both walk this table, so a command added here is registered and
// removed without further changes.
static const struct {
    const char *name;
    xcommand_t handler;
} con_commandTable[] = {
    {"toggleconsole", Con_ToggleConsole_f}, {"togglemenu", Con_ToggleMenu_f}, {"messagemode", Con_MessageMode_f},
    {"messagemode2", Con_MessageMode2_f},   {"messagemode3", Con_MessageMode3_f}, {"messagemode4", Con_MessageMode4_f},
    {"clear", Con_Clear_f},                 {"condump", Con_Dump_f},
};

void Con_Init(void) {
    con_notifytime = Cvar_Get("con_notifytime", "3", 0);
    con_conspeed = Cvar_Get("scr_conspeed", "3", 0);
    con_autoclear = Cvar_Get("con_autoclear", "1", CVAR_ARCHIVE);

    Field_Clear(&g_consoleField);
    g_consoleField.widthInChars = g_console_field_width;
    for (int i = 0; i < COMMAND_HISTORY; i++) {
        Field_Clear(&historyEditLines[i]);
        historyEditLines[i].widthInChars = g_console_field_width;
    }
    // Has to follow the loop above, which would otherwise wipe the history just loaded.
    CL_LoadConsoleHistory();

    for (const auto &c : con_commandTable) Cmd_AddCommand(c.name, c.handler);
    Cmd_SetCommandCompletionFunc("condump", Cmd_CompleteTxtName);
}

void Con_Shutdown(void) {
    for (const auto &c : con_commandTable) Cmd_RemoveCommand(c.name);
}
