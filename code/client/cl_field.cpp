// cl_field.cpp -- the one-line edit fields of the client: editing keys and
// characters, clipboard paste and drawing; the console input line with its
// command history and the "y3history" file; and the chat line.
//
// Sections: editing; drawing; console line; chat line; history file.
#include <stdlib.h>

#include "client/client_local.h"

// Keeps one-line texts with a cursor and a scroll offset, and routes key and character events into
// them. Special keys reach Field_KeyDownEvent, typed or pasted characters reach Field_CharEvent;
// both change the same buffer, cursor and scroll, from which Field_VariableSizeDraw picks the
// visible part. Console_Key and Message_Key first take the keys they act on and hand the rest to
// the field editor. An entered console line is queued as a command, copied into the history ring
// and written to disk. Saving and loading share consoleSaveBuffer and its size, so the size must
// be right before a record is parsed.
editField_t chatField;
qboolean chat_team;
// The client number a message goes to; -1 means no single receiver, and chat_team then chooses
// between team and everyone.
int chat_playerNum = -1;
// One switch for all fields: toggling it in the console also changes how the chat line types.
qboolean key_overstrikeMode;
// A ring of whole fields, so a recalled line brings back its cursor, scroll and width along with
// its text.
editField_t historyEditLines[COMMAND_HISTORY];
// Counts lines and is not wrapped; a line's slot is its count modulo COMMAND_HISTORY.
int nextHistoryLine;
// The line the arrow keys stand on, in the same count. When it equals nextHistoryLine the user is
// on the new line, not on a recalled one.
int historyLine;

static char consoleSaveBuffer[MAX_STRING_CHARS];  // the history file's text
static int consoleSaveBufferSize;
static qboolean field_pasting;  // a paste is being typed

// ===========================================================================
// editing
// ===========================================================================

// Types the clipboard's text through the character rules. A ctrl-V inside
// it types nothing: a paste never starts another.
void Field_Paste(editField_t *edit) {
    if (field_pasting) return;
    char *cbd = Sys_GetClipboardData();
    if (!cbd) return;
    field_pasting = qtrue;
    // The cast keeps bytes above 127 positive where char is signed; a negative value would be
    // refused as a control character. Line breaks are below 32 and drop out, so "ab", a newline
    // and "cd" paste as "abcd".
    for (const char *p = cbd; *p; p++) Field_CharEvent(edit, (unsigned char)*p);
    field_pasting = qfalse;
    // The clipboard text belongs to the caller, so it is released here once typed.
    Z_Free(cbd);
}

// Handles keys that move or delete; printable characters come through Field_CharEvent instead.
// Every key that reaches the switch also passes the scroll correction at the end.
void Field_KeyDownEvent(editField_t *edit, int key) {
    if ((key == K_INS || key == K_KP_INS) && keys[K_SHIFT].down) {
        Field_Paste(edit);
        return;
    }

    int len = (int)strlen(edit->buffer);
    switch (key) {
        case K_DEL:
            // The count takes the terminating zero along: with length 5 and the cursor at 2, three
            // bytes move, the characters at 3 and 4 and the zero at 5. At the end of the text
            // there is nothing to delete.
            if (edit->cursor < len) memmove(edit->buffer + edit->cursor, edit->buffer + edit->cursor + 1, len - edit->cursor);
            break;
        case K_RIGHTARROW:
            if (edit->cursor < len) edit->cursor++;
            break;
        case K_LEFTARROW:
            if (edit->cursor > 0) edit->cursor--;
            break;
        case K_HOME: edit->cursor = 0; break;
        case K_END: edit->cursor = len; break;
        case K_INS: key_overstrikeMode = !key_overstrikeMode; break;
        default: break;
    }

    // Keeps the cursor inside the visible columns. With a width of 10, scroll 0 and the cursor
    // moved to 12, scroll becomes 12 - 10 + 1 = 3, which puts the cursor in the last column.
    if (edit->cursor < edit->scroll)
        edit->scroll = edit->cursor;
    else if (edit->cursor >= edit->scroll + edit->widthInChars && edit->cursor <= len)
        edit->scroll = edit->cursor - edit->widthInChars + 1;
}

// Applies one character to the field. Control codes are the letter's place in the alphabet, so
// ctrl-V arrives as 22; they are handled before the range check that drops all other codes below
// 32.
void Field_CharEvent(editField_t *edit, int ch) {
    if (ch == 'v' - 'a' + 1) {  // ctrl-V
        Field_Paste(edit);
        return;
    }
    if (ch == 'c' - 'a' + 1) {  // ctrl-C
        Field_Clear(edit);
        return;
    }

    int len = (int)strlen(edit->buffer);
    if (ch == 'h' - 'a' + 1) {  // backspace
        if (edit->cursor > 0) {
            // One byte more than the text after the cursor is moved, so the terminating zero
            // follows and the text stays closed.
            memmove(edit->buffer + edit->cursor - 1, edit->buffer + edit->cursor, len + 1 - edit->cursor);
            edit->cursor--;
            if (edit->cursor < edit->scroll) edit->scroll--;
        }
        return;
    }
    if (ch == 'a' - 'a' + 1) {  // ctrl-A: to the start
        edit->cursor = 0;
        edit->scroll = 0;
        return;
    }
    if (ch == 'e' - 'a' + 1) {  // ctrl-E: to the end
        edit->cursor = len;
        edit->scroll = edit->cursor - edit->widthInChars;
        return;
    }
    // no control characters, and nothing that is not one byte: a
    // character whose low byte is 0 would end the text before the cursor
    if (ch < 32 || ch > 255) return;

    if (key_overstrikeMode) {
        // In overstrike mode the limit is on the cursor, not the length: a full line can still be
        // overwritten, but nothing may be written where the last zero belongs.
        if (edit->cursor == MAX_FIELD_CHARS) return;
        edit->buffer[edit->cursor] = (char)ch;
    } else {
        if (len == MAX_FIELD_CHARS) return;
        // Opens a gap of one character, terminating zero included; the length check above
        // guarantees room for it.
        memmove(edit->buffer + edit->cursor + 1, edit->buffer + edit->cursor, len + 1 - edit->cursor);
        edit->buffer[edit->cursor] = (char)ch;
    }
    edit->cursor++;
    if (edit->cursor >= edit->widthInChars) edit->scroll++;
    // Overstriking at the end has just replaced the terminating zero, so a new one is needed
    // behind the cursor. After an insert at the end this only writes the same zero again.
    if (edit->cursor == len + 1) edit->buffer[edit->cursor] = 0;
}

// ===========================================================================
// drawing
// ===========================================================================

void Field_VariableSizeDraw(editField_t *edit, int x, int y, int size, qboolean showCursor, qboolean noColorEscape) {
    char str[MAX_STRING_CHARS];
    int drawLen = edit->widthInChars - 1;  // room for the cursor
    int len = (int)strlen(edit->buffer);
    int prestep;

    // a field never given a width (a module may raise the chat catcher
    // without a message mode) shows no text rather than a negative copy
    if (drawLen < 0) drawLen = 0;

    // Text longer than the window is shown from scroll on, but never so far right that the window
    // runs past the end. Width 10 gives drawLen 9; with length 12 and scroll 5, 5 + 9 exceeds 12,
    // so prestep becomes 3.
    if (len > drawLen) {
        prestep = edit->scroll;
        if (prestep + drawLen > len) prestep = len - drawLen;
        // Ctrl-E on a line shorter than the field leaves scroll negative, and the copy must not
        // start before the buffer.
        if (prestep < 0) prestep = 0;
    } else {
        prestep = 0;
        drawLen = len;
    }
    // str needs one more byte for its terminating zero, so a length equal to the array size is
    // already too much.
    if (drawLen >= MAX_STRING_CHARS) Com_Error(ERRLVL_DROP, "drawLen >= MAX_STRING_CHARS");

    memcpy(str, edit->buffer + prestep, drawLen);
    str[drawLen] = 0;

    if (size == SMALLCHAR_WIDTH)
        SCR_DrawSmallStringExt(x, y, str, g_color_table[ColorIndex('7')], qfalse, noColorEscape);
    else
        SCR_DrawBigString(x, y, str, 1.0f, noColorEscape);

    if (!showCursor || (cls.realtime & 256)) return;  // blinks every 256 ms

    // The cursor is a character of the font, and its shape tells the user which typing mode is on.
    int cursorChar = key_overstrikeMode ? 11 : 10;
    int i = drawLen - (int)strlen(str);
    int column = edit->cursor - prestep - i;
    if (size == SMALLCHAR_WIDTH) {
        SCR_DrawSmallChar(x + column * size, y, cursorChar);
    } else {
        // The big font is drawn from strings only here, so str, already drawn, is reused to hold
        // the single cursor character.
        str[0] = (char)cursorChar;
        str[1] = 0;
        SCR_DrawBigString(x + column * size, y, str, 1.0f, qfalse);
    }
}

void Field_Draw(editField_t *edit, int x, int y, qboolean showCursor, qboolean noColorEscape) {
    Field_VariableSizeDraw(edit, x, y, SMALLCHAR_WIDTH, showCursor, noColorEscape);
}

// ===========================================================================
// console line
// ===========================================================================

static qboolean Console_IsAutochat(void) { return Cvar_VariableIntegerValue("con_autochat") ? qtrue : qfalse; }

// Clearing is followed by setting the width again, so the new line follows the console's current
// width.
static void Console_ResetLine(void) {
    Field_Clear(&g_consoleField);
    g_consoleField.widthInChars = g_console_field_width;
}

static void Console_EnterLine(void) {
    char *buf = g_consoleField.buffer;

    // while not in a game plain text would go nowhere: it is a command
    if (clc.state != CONN_ACTIVE && Console_IsAutochat() && buf[0] && buf[0] != '\\' && buf[0] != '/') {
        char temp[MAX_FIELD_CHARS + 1];
        // The line is copied out first because the print below writes into the very buffer it
        // would otherwise read from.
        Y_strncpyz(temp, buf, sizeof(temp));
        Com_sprintf(buf, sizeof(g_consoleField.buffer), "\\%s", temp);
        g_consoleField.cursor++;
    }

    Com_Printf("]%s\n", buf);
    // An empty line is echoed but neither run nor stored in the history.
    if (!buf[0]) return;

    // The leading slash only marks a command and is not passed on. Other text runs as typed,
    // unless autochat puts "cmd say " before it: "hello" then becomes "cmd say hello".
    if (buf[0] == '\\' || buf[0] == '/') {
        Cbuf_AddText(buf + 1);
    } else {
        if (Console_IsAutochat()) Cbuf_AddText("cmd say ");
        Cbuf_AddText(buf);
    }
    Cbuf_AddText("\n");

    // The field is stored before Console_ResetLine wipes it. Once the ring is full, this slot held
    // the oldest line.
    historyEditLines[nextHistoryLine % COMMAND_HISTORY] = g_consoleField;
    nextHistoryLine++;
    historyLine = nextHistoryLine;
    Console_ResetLine();
    CL_SaveConsoleHistory();

    if (clc.state == CONN_DISCONNECTED) SCR_UpdateScreen();  // show the output at once
}

// Order matters: the wheel with shift must be caught as history before the plain wheel scrolls,
// and ctrl-Home and ctrl-End before the field editor would move its cursor.
void Console_Key(int key) {
    qboolean ctrl = keys[K_CTRL].down, shift = keys[K_SHIFT].down;

    if (key == 'l' && ctrl) {
        Cbuf_AddText("clear\n");
        return;
    }
    if (key == K_ENTER || key == K_KP_ENTER) {
        Console_EnterLine();
        return;
    }
    if (key == K_TAB) {
        Field_AutoComplete(&g_consoleField);
        return;
    }
    if (key == K_UPARROW || key == K_KP_UPARROW || (key == 'p' && ctrl) || (key == K_MWHEELUP && shift)) {
        if (nextHistoryLine - historyLine < COMMAND_HISTORY && historyLine > 0) historyLine--;
        // Replaces whatever was being typed; an unfinished line is not kept.
        g_consoleField = historyEditLines[historyLine % COMMAND_HISTORY];
        return;
    }
    if (key == K_DOWNARROW || key == K_KP_DOWNARROW || (key == 'n' && ctrl) || (key == K_MWHEELDOWN && shift)) {
        historyLine++;
        // Stepping past the newest line gives an empty one and pins the index there, so repeated
        // presses do not count on.
        if (historyLine >= nextHistoryLine) {
            historyLine = nextHistoryLine;
            Console_ResetLine();
            return;
        }
        g_consoleField = historyEditLines[historyLine % COMMAND_HISTORY];
        return;
    }
    if (key == K_PGUP || key == K_MWHEELUP) {
        int pages = (key == K_MWHEELUP && ctrl) ? 3 : 1;
        for (int i = 0; i < pages; i++) Con_PageUp();
        return;
    }
    if (key == K_PGDN || key == K_MWHEELDOWN) {
        int pages = (key == K_MWHEELDOWN && ctrl) ? 3 : 1;
        for (int i = 0; i < pages; i++) Con_PageDown();
        return;
    }
    if (key == K_HOME && ctrl) {
        Con_Top();
        return;
    }
    if (key == K_END && ctrl) {
        Con_Bottom();
        return;
    }
    Field_KeyDownEvent(&g_consoleField, key);
}

// ===========================================================================
// chat line
// ===========================================================================

static void Message_Close(void) {
    // Removes only the chat bit, leaving other key catchers such as the console or a menu as they
    // were.
    Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_MESSAGE);
    Field_Clear(&chatField);
}

void Message_Key(int key) {
    if (key == K_ESCAPE) {
        Message_Close();
        return;
    }
    if (key == K_ENTER || key == K_KP_ENTER) {
        // Without text or an active game nothing is sent, yet the line still closes and its text
        // is lost.
        if (chatField.buffer[0] && clc.state == CONN_ACTIVE) {
            char buffer[MAX_STRING_CHARS];
            // A chosen player wins over the team flag; the plain "say" is left when neither is
            // set.
            if (chat_playerNum != -1)
                Com_sprintf(buffer, sizeof(buffer), "tell %i \"%s\"\n", chat_playerNum, chatField.buffer);
            else if (chat_team)
                Com_sprintf(buffer, sizeof(buffer), "say_team \"%s\"\n", chatField.buffer);
            else
                Com_sprintf(buffer, sizeof(buffer), "say \"%s\"\n", chatField.buffer);
            CL_AddReliableCommand(buffer, qfalse);
        }
        Message_Close();
        return;
    }
    Field_KeyDownEvent(&chatField, key);
}

// ===========================================================================
// history file: newest line first, each record "cursor scroll length text "
// ===========================================================================

void CL_SaveConsoleHistory(void) {
    consoleSaveBuffer[0] = 0;
    consoleSaveBufferSize = 0;
    for (int i = 0; i < COMMAND_HISTORY; i++) {
        // The mask needs COMMAND_HISTORY to be a power of two. It also maps negative numbers to
        // valid slots: with no lines yet, -1 becomes the last slot, where the remainder operator
        // would give a negative index.
        const editField_t *line = &historyEditLines[(nextHistoryLine - 1 - i) & (COMMAND_HISTORY - 1)];
        if (!line->buffer[0]) continue;
        int lineLength = (int)strlen(line->buffer);
        // A record adds three numbers and four blanks to its text, so 13 characters are enough
        // while each number takes at most three. Saving stops at the first line that does not fit,
        // so the older lines are the ones lost.
        if (consoleSaveBufferSize + lineLength + 13 >= MAX_STRING_CHARS) break;
        // The line "\quit" with the cursor at its end is written as "5 0 5 \quit ". The stored
        // length lets the text hold blanks and quotes without any escaping.
        Y_strcat(consoleSaveBuffer, sizeof(consoleSaveBuffer), va("%d %d %d %s ", line->cursor, line->scroll, lineLength, line->buffer));
        consoleSaveBufferSize = (int)strlen(consoleSaveBuffer);
    }

    fileHandle_t f = FS_FOpenFileWrite(HISTORY_FILE);
    if (!f) {
        Com_Printf("Couldn't write %s.\n", HISTORY_FILE);
        return;
    }
    if (FS_Write(consoleSaveBuffer, consoleSaveBufferSize, f) < consoleSaveBufferSize) Com_Printf("Couldn't write %s.\n", HISTORY_FILE);
    FS_FCloseFile(f);
}

// Reads one record into line; false at the end or at damage. The length
// must fit a field and the text left; cursor and scroll are clamped to it.
static qboolean CL_ParseHistoryRecord(const char **text_p, editField_t *line) {
    const char *token = COM_Parse(text_p);
    if (!token[0]) return qfalse;
    int cursor = atoi(token);
    token = COM_Parse(text_p);
    if (!token[0]) return qfalse;
    int scroll = atoi(token);
    token = COM_Parse(text_p);
    if (!token[0]) return qfalse;
    int numChars = atoi(token);

    const char *end = consoleSaveBuffer + consoleSaveBufferSize;
    // A null pointer from COM_Parse means the text ran out, and counts as the end; any length
    // above zero is then refused by the check below.
    const char *p = *text_p ? *text_p + 1 : end;  // the blank before the text
    if (numChars < 0 || numChars > MAX_FIELD_CHARS || p > end || numChars > end - p) {
        Com_DPrintf(S_COLOR_YELLOW "WARNING: probable corrupt history\n");
        return qfalse;
    }
    // Nothing is written to the line until the checks have passed, so a damaged record leaves its
    // slot as it was.
    memcpy(line->buffer, p, numChars);
    line->buffer[numChars] = 0;
    *text_p = p + numChars;

    line->cursor = cursor < 0 ? 0 : cursor > numChars ? numChars : cursor;
    // Scroll is held to the cursor just clamped, so the order counts: cursor 9 and scroll 7 with
    // length 4 both become 4.
    line->scroll = scroll < 0 ? 0 : scroll > line->cursor ? line->cursor : scroll;
    return qtrue;
}

void CL_LoadConsoleHistory(void) {
    fileHandle_t f;
    consoleSaveBufferSize = (int)FS_FOpenFileRead(HISTORY_FILE, &f, qfalse);
    if (!f) {
        Com_Printf("Couldn't read %s.\n", HISTORY_FILE);
        return;
    }
    // The size must stay below the buffer's, since the terminating zero is added after the read.
    if (consoleSaveBufferSize < 0 || consoleSaveBufferSize >= MAX_STRING_CHARS ||
        FS_Read(consoleSaveBuffer, consoleSaveBufferSize, f) != consoleSaveBufferSize) {
        Com_Printf("Couldn't read %s.\n", HISTORY_FILE);
        consoleSaveBufferSize = 0;
        FS_FCloseFile(f);
        return;
    }
    FS_FCloseFile(f);
    consoleSaveBuffer[consoleSaveBufferSize] = 0;

    // newest first, into the top slots
    const char *text_p = consoleSaveBuffer;
    int numLines = 0;
    for (int i = COMMAND_HISTORY - 1; i >= 0; i--) {
        if (!CL_ParseHistoryRecord(&text_p, &historyEditLines[i])) break;
        // The width is not in the file; it comes from the present console.
        historyEditLines[i].widthInChars = g_console_field_width;
        numLines++;
    }

    // Records fill from the top down, so they end up oldest to newest but at the wrong end. Three
    // records C, B, A lie as A, B, C in the top slots and move to 0, 1 and 2. The ranges may
    // overlap, hence memmove.
    memmove(&historyEditLines[0], &historyEditLines[COMMAND_HISTORY - numLines], numLines * sizeof(editField_t));
    // Also wipes the copies the move left behind in the top slots.
    for (int i = numLines; i < COMMAND_HISTORY; i++) {
        Field_Clear(&historyEditLines[i]);
        historyEditLines[i].widthInChars = g_console_field_width;
    }
    // The next entered line goes after the loaded ones; when every slot was filled, the remainder
    // leads back to slot 0, the oldest.
    nextHistoryLine = numLines;
    historyLine = numLines;
}
