// Edit fields, the console line with its history and history file, and the
// chat line, in process.
#include <SDL.h>

#include "client/console_fixture.h"

using Strings = std::vector<std::string>;

// Most tests here work on one of two levels. Some edit a bare editField_t through key and
// character events and check its buffer, cursor and scroll. Others send keys to the real console
// or chat line and check what was printed, run or queued for the server. Enter on the console line
// also stores it in historyEditLines and writes the history file, which CL_LoadConsoleHistory
// reads back. The history, the key states and the overstrike mode are globals, so steps within a
// test build on each other.
TEST_F(ConsoleTest, FullFieldStopsInsertingWhileOverstrikeStillReplaces) {
    editField_t f{};
    f.widthInChars = 78;
    Type(&f, std::string(300, 'a'));
    EXPECT_EQ(strlen(f.buffer), 254u);
    EXPECT_EQ(f.cursor, 254);
    Field_KeyDownEvent(&f, K_HOME);
    // The cursor stands at 0, but an insertion there would have to push the full text past its
    // limit of 254, so the character is dropped.
    Type(&f, "b");
    EXPECT_EQ(f.buffer[0], 'a');  // insert mode: full

    Field_KeyDownEvent(&f, K_INS);
    EXPECT_TRUE(key_overstrikeMode);
    // The refused "b" left the cursor at 0. The first 254 characters replace the old ones, and the
    // remaining 46 find no room at the end.
    Type(&f, std::string(300, 'b'));
    EXPECT_EQ(std::string(f.buffer), std::string(254, 'b'));
    EXPECT_EQ(f.cursor, 254);
}

// Character events outside one byte (a replayed journal may hold any value)
// change nothing; the next ones still insert.
TEST_F(ConsoleTest, CharactersBeyondOneByteAreIgnored) {
    editField_t f{};
    f.widthInChars = 20;
    Type(&f, "ab");
    // Cutting these to one byte would not do as a check: -5 becomes 251 and 0x7fffffff becomes
    // 255, both of which would pass as characters.
    for (int ch : {256, 0x61000000, -5, 0x7fffffff}) Field_CharEvent(&f, ch);
    EXPECT_STREQ(f.buffer, "ab");
    EXPECT_EQ(f.cursor, 2);
    Type(&f, "c");
    EXPECT_STREQ(f.buffer, "abc");
    Field_CharEvent(&f, 0xe9);  // a byte above 127 is a character
    EXPECT_EQ(strlen(f.buffer), 4u);
}

TEST_F(ConsoleTest, EditingKeysMoveTheCursorAndScroll) {
    editField_t f{};
    f.widthInChars = 10;
    Type(&f, "hello world, all");
    EXPECT_EQ(f.cursor, 16);
    EXPECT_EQ(f.scroll, 7);  // one step for every character at or past the width
    Field_KeyDownEvent(&f, K_HOME);
    EXPECT_EQ(f.cursor, 0);
    EXPECT_EQ(f.scroll, 0);
    // Delete removes the "h", the right arrow steps over the "e" and the backspace removes it,
    // which leaves 14 characters.
    Field_KeyDownEvent(&f, K_DEL);
    Field_KeyDownEvent(&f, K_RIGHTARROW);
    Type(&f, "\b");
    EXPECT_STREQ(f.buffer, "llo world, all");
    Field_KeyDownEvent(&f, K_END);
    EXPECT_EQ(f.scroll, 14 - 10 + 1);
    Type(&f, "\x01");  // ctrl-A
    EXPECT_EQ(f.cursor, 0);
    Type(&f, "\x03");  // ctrl-C
    EXPECT_STREQ(f.buffer, "");
}

TEST_F(ConsoleTest, CtrlEOnAShortLineDrawsFromTheStart) {
    StartRenderer();
    editField_t f{};
    f.widthInChars = 78;
    Type(&f, "hello");
    Type(&f, "\x05");  // ctrl-E
    // Ctrl-E sets the scroll to the length minus the width, here -73. Drawing has to treat such a
    // negative scroll as 0, or it would read in front of the buffer.
    EXPECT_EQ(f.scroll, 5 - 78);
    cls.realtime = 0;  // the cursor's on-phase
    ClearLog();
    Field_Draw(&f, 16, 100, qtrue, qtrue);
    EXPECT_EQ(TextAt(100), std::string("hello\n"));  // the text, then the cursor
    EXPECT_TRUE(Drawn('h', 16, 100));
    // The insert cursor is drawn as character 10, hence the "\n" in the text above. It stands
    // behind five characters of 8 pixels, at x = 56.
    EXPECT_TRUE(Drawn(10, 16 + 5 * 8, 100));

    cls.realtime = 256;  // off-phase: no cursor
    ClearLog();
    Field_Draw(&f, 16, 100, qtrue, qtrue);
    EXPECT_EQ(TextAt(100), "hello");

    // a field without a width draws nothing (regression: a negative copy)
    f.widthInChars = 0;
    ClearLog();
    Field_Draw(&f, 16, 100, qfalse, qtrue);
    EXPECT_EQ(TextAt(100), "");
}

TEST_F(ConsoleTest, ClipboardHoldingCtrlVPastesOnce) {
    StartRenderer();
    // The literal is split because "c" and "d" are hex digits and would be taken into the \x16
    // escape. The ctrl-V inside must be skipped, as obeying it would paste again without end, and
    // the paste stops at the newline.
    ASSERT_EQ(SDL_SetClipboardText("ab\x16" "cd\nsecond line"), 0) << SDL_GetError();
    editField_t f{};
    f.widthInChars = 78;
    Type(&f, "\x16");  // ctrl-V
    EXPECT_STREQ(f.buffer, "abcd");

    // Shift goes through CL_KeyEvent so that it counts as held; with it, the insert key pastes
    // instead of switching the overstrike mode.
    CL_KeyEvent(K_SHIFT, qtrue, 0);
    Field_KeyDownEvent(&f, K_INS);
    CL_KeyEvent(K_SHIFT, qfalse, 0);
    EXPECT_STREQ(f.buffer, "abcdabcd");
}

TEST_F(ConsoleTest, HistoryRecallsTheNewest32Lines) {
    Cvar_Set("con_autochat", "0");
    for (int i = 1; i <= 33; i++) {
        Type(&g_consoleField, "/echo " + std::to_string(i));
        Console_Key(K_ENTER);
    }
    Console_Key(K_UPARROW);
    EXPECT_STREQ(g_consoleField.buffer, "/echo 33");
    for (int i = 1; i < 40; i++) Console_Key(K_UPARROW);
    EXPECT_STREQ(g_consoleField.buffer, "/echo 2");
    Console_Key(K_DOWNARROW);
    EXPECT_STREQ(g_consoleField.buffer, "/echo 3");
    // Going down past the newest line ends on an empty line, which must still have its width, or
    // nothing typed there would be drawn.
    for (int i = 0; i < 40; i++) Console_Key(K_DOWNARROW);
    EXPECT_STREQ(g_consoleField.buffer, "");
    EXPECT_EQ(g_consoleField.widthInChars, g_console_field_width);
}

TEST_F(ConsoleTest, HistoryFileRoundTrips) {
    // With autochat on, a line typed without a slash could be changed before it is stored; here
    // "second one" has to stay as typed.
    Cvar_Set("con_autochat", "0");
    for (const char *line : {"/first", "second one", "/third"}) {
        Type(&g_consoleField, line);
        Console_Key(K_ENTER);
    }
    // A record holds the cursor, the scroll, the length and then the text, with the newest line
    // first.
    EXPECT_EQ(TH_ReadFile(HomeFile(BASEGAME "/y3history")), "6 0 6 /third 10 0 10 second one 6 0 6 /first ");

    // The memory is emptied so that what is found below can only come from the file.
    memset(historyEditLines, 0, sizeof(historyEditLines));
    nextHistoryLine = historyLine = 0;
    EXPECT_EQ(Printed([] { CL_LoadConsoleHistory(); }), "");
    EXPECT_EQ(nextHistoryLine, 3);
    // Loading turns the order round again: the oldest line, last in the file, goes to slot 0.
    EXPECT_STREQ(historyEditLines[0].buffer, "/first");
    EXPECT_STREQ(historyEditLines[2].buffer, "/third");
    EXPECT_EQ(historyEditLines[2].cursor, 6);
    Console_Key(K_UPARROW);
    EXPECT_STREQ(g_consoleField.buffer, "/third");
}

TEST_F(ConsoleTest, DamagedHistoryFilesAreRefusedOrClamped) {
    Cvar_Set("developer", "1");
    // The rows are a file that is too large, a length of 300 beyond the field, a negative length,
    // a second record that claims 40 characters but has only 6 left, a cursor and scroll far past
    // the text, and both below zero. The fourth keeps its good first record. The last two are
    // accepted with their values clamped, and the unfinished record at the end of the last is left
    // out without a warning.
    struct {
        std::string file;
        int lines;
        const char *printed;
    } table[] = {
        {std::string(1024, ' '), 0, "Couldn't read y3history.\n"},
        {"3 0 300 " + std::string(300, 'x') + " ", 0, "^3WARNING: probable corrupt history\n"},
        {"0 0 -5 abcdef ", 0, "^3WARNING: probable corrupt history\n"},
        {"2 0 2 ok 0 0 40 short ", 1, "^3WARNING: probable corrupt history\n"},
        {"999 999 3 abc ", 1, ""},
        {"-7 -9 3 abc 1 0", 1, ""},
    };
    for (const auto &t : table) {
        TH_WriteFile(home.path, BASEGAME "/y3history", t.file.data(), t.file.size());
        memset(historyEditLines, 0, sizeof(historyEditLines));
        EXPECT_EQ(Printed([] { CL_LoadConsoleHistory(); }), t.printed) << t.file.substr(0, 20);
        EXPECT_EQ(nextHistoryLine, t.lines) << t.file.substr(0, 20);
        for (const auto &line : historyEditLines) {
            int len = (int)strlen(line.buffer);
            // The rule for every slot, loaded or not, is 0 <= scroll <= cursor <= length. Editing
            // and drawing index the buffer with these values.
            EXPECT_TRUE(line.cursor >= 0 && line.cursor <= len && line.scroll >= 0 && line.scroll <= line.cursor) << t.file.substr(0, 20);
        }
    }
    // This looks at what the last row left behind: its cursor of -7 became 0.
    EXPECT_STREQ(historyEditLines[0].buffer, "abc");
    EXPECT_EQ(historyEditLines[0].cursor, 0);
}

TEST_F(ConsoleTest, AutochatRunsOfflineLinesAndChatsConnected) {
    Record({"hello", "cmd"});
    Type(&g_consoleField, "hello");
    // Offline the line gets a backslash in front, which marks it as a command, and so "hello" is
    // run.
    EXPECT_EQ(Printed([] { Console_Key(K_ENTER); }), "]\\hello\n");
    EXPECT_EQ(Ran(), (Strings{"hello"}));

    clc.state = CONN_ACTIVE;
    Type(&g_consoleField, "hello");
    EXPECT_EQ(Printed([] { Console_Key(K_ENTER); }), "]hello\n");
    // While connected the same text is sent to the server as chat. Only this command is listed, so
    // Ran starts afresh after each call.
    EXPECT_EQ(Ran(), (Strings{"cmd say hello"}));
    EXPECT_STREQ(historyEditLines[1].buffer, "hello");
}

TEST_F(ConsoleTest, ChatLineSendsItsReliableCommand) {
    clc.state = CONN_ACTIVE;
    struct {
        const char *mode;
        int playerNum;
        const char *sent;
        int width;
    } table[] = {
        {"messagemode", -1, "say \"hi there\"\n", 30},
        {"messagemode2", -1, "say_team \"hi there\"\n", 25},
        {"messagemode", 7, "tell 7 \"hi there\"\n", 30},
    };
    for (const auto &t : table) {
        Cmd_ExecuteString(t.mode);
        EXPECT_EQ(Key_GetCatcher(), KEYCATCH_MESSAGE);
        EXPECT_EQ(chatField.widthInChars, t.width);
        // The number is set after the command has opened the chat line, so that the command's own
        // setup cannot replace it. A number of 0 or more turns the message into a "tell" to that
        // player.
        chat_playerNum = t.playerNum;
        // These characters take the normal path, where the catcher leads them to the chat line;
        // the rest is typed into the field directly.
        CL_CharEvent('h');
        CL_CharEvent('i');
        CL_CharEvent(' ');
        Type(&chatField, "there");
        Press(K_ENTER);
        EXPECT_EQ(Key_GetCatcher(), 0);
        EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], t.sent);
    }
    // an empty line sends nothing
    int sent = clc.reliableSequence;
    Cmd_ExecuteString("messagemode");
    Press(K_ENTER);
    EXPECT_EQ(clc.reliableSequence, sent);
}
