// Key names, the binding commands and the dispatch of key events to the
// bindings, in process.
#include "client/console_fixture.h"

using Strings = std::vector<std::string>;

// Bindings are made with console commands and tried out with CL_KeyEvent; the results are read
// from the printed text, the recorded commands and the key state. What a key press does depends on
// the catcher and on clc.state, so the tests set both before sending events. The down flags, the
// anykeydown count and the bindings are globals that carry over from one step to the next, and
// changing the catcher also releases held keys.
TEST_F(ConsoleTest, KeyNamesAndCharactersRoundTrip) {
    // The callback is a plain function pointer, so the lambda cannot capture and the list has to
    // be static. It is cleared because it would outlive a repeated run of the test.
    static Strings names;
    names.clear();
    Key_KeynameCompletion([](const char *n) { names.push_back(n); });
    ASSERT_EQ(names.size(), 243u);
    EXPECT_EQ(names.front(), "TAB");
    EXPECT_EQ(names.back(), "PAD0_RIGHTTRIGGER");
    for (const auto &n : names) {
        int k = Key_StringToKeynum(n.c_str());
        ASSERT_GE(k, 0) << n;
        // This holds only if no two names share a key, since a number gives back a single name.
        EXPECT_EQ(Key_KeynumToString(k), n);
    }
    // characters name themselves; letters are keys in lower case
    for (int k = 33; k <= 126; k++) {
        int back = Key_StringToKeynum(Key_KeynumToString(k));
        // Key 65 is written as "A", but "A" is read as the key "a", 97. Key 65 itself can be
        // reached only as 0x41.
        EXPECT_EQ(back, (k >= 'A' && k <= 'Z') ? k + 32 : k) << k;
    }
    // The quote is written in hex because a plain one would break the quoting in a config file.
    // Key 365 has no name and is the last valid number; 400 lies outside the range.
    struct {
        int key;
        const char *name;
    } named[] = {{59, "SEMICOLON"}, {34, "0x22"}, {65, "A"}, {183, "MWHEELDOWN"}, {365, "0x16d"}, {-1, "<KEY NOT FOUND>"}, {400, "<OUT OF RANGE>"}};
    for (const auto &n : named) EXPECT_STREQ(Key_KeynumToString(n.key), n.name) << n.key;

    // Hex is accepted up to 0x16d, which is 365, so 0x16e is already refused. Names are compared
    // without regard to case.
    struct {
        const char *text;
        int key;
    } parsed[] = {{"0x41", 65}, {"0x16d", 365}, {"0x16e", -1}, {"mWheelUp", 184}, {"Q", 'q'}, {";", 59}, {"", -1}, {"NOSUCHKEY", -1}};
    for (const auto &p : parsed) EXPECT_EQ(Key_StringToKeynum(p.text), p.key) << p.text;
    EXPECT_EQ(Key_StringToKeynum(nullptr), -1);
}

TEST_F(ConsoleTest, BindingCommandsSayWhatTheyDid) {
    // The rows run in order and build on each other. The double space in the "echo" row becomes
    // single because the command is put together again from its arguments, and bindlist goes by
    // key number: 59, 65, then F1.
    struct {
        const char *command, *printed;
    } table[] = {
        {"bind", "bind <key> [command] : attach a command to a key\n"},
        {"bind NOSUCHKEY x", "\"NOSUCHKEY\" isn't a valid key\n"},
        {"bind F1", "\"F1\" is not bound\n"},
        {"bind F1 echo  hi there", ""},
        {"bind F1", "\"F1\" = \"echo hi there\"\n"},
        {"bind \";\" \"say x\"", ""},
        {"bind 0x41 foo", ""},
        {"bindlist", "SEMICOLON \"say x\"\nA \"foo\"\nF1 \"echo hi there\"\n"},
        {"unbind", "unbind <key> : remove commands from a key\n"},
        {"unbind NOSUCHKEY", "\"NOSUCHKEY\" isn't a valid key\n"},
        {"unbind F1", ""},
        {"bind F1", "\"F1\" is not bound\n"},
    };
    for (const auto &t : table) EXPECT_EQ(Printed([&] { Cmd_ExecuteString(t.command); }), t.printed) << t.command;
    EXPECT_STREQ(Key_GetBinding(65), "foo");
    EXPECT_STREQ(Key_GetBinding(59), "say x");
    EXPECT_STREQ(Key_GetBinding(400), "");
}

TEST_F(ConsoleTest, BindingsAreWrittenAndUnbindallLeavesOnlyItsLine) {
    auto written = [this] {
        fileHandle_t f = FS_FOpenFileWrite("binds.cfg");
        Key_WriteBindings(f);
        // The file has to be closed before it is read back, so that everything written has reached
        // the disk.
        FS_FCloseFile(f);
        return TH_ReadFile(HomeFile(BASEGAME "/binds.cfg"));
    };
    // The flag is cleared first, so that finding it set afterwards can only be the work of the
    // bind command.
    cvar_modifiedFlags = 0;
    Cmd_ExecuteString("bind 0x41 foo");
    EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE);
    Cmd_ExecuteString("bind \";\" \"say x\"");
    // The leading "unbindall" makes running the file replace the current bindings instead of
    // adding to them.
    EXPECT_EQ(written(), "unbindall\nbind SEMICOLON \"say x\"\nbind A \"foo\"\n");

    cvar_modifiedFlags = 0;
    Cmd_ExecuteString("unbindall");
    EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE);
    EXPECT_EQ(written(), "unbindall\n");
}

TEST_F(ConsoleTest, ButtonBindingsSendBothEdgesAndCommandsOnlyThePress) {
    Record({"+attack", "-attack", "say"});
    clc.state = CONN_ACTIVE;
    Cmd_ExecuteString("bind MOUSE1 \"+attack;say go\"");

    CL_KeyEvent(K_MOUSE1, qtrue, 1234);
    // A command with a plus gets the key number, 178, and the time of the event; the plain command
    // runs as written.
    EXPECT_EQ(Ran(), (Strings{"+attack 178 1234", "say go"}));
    EXPECT_EQ(anykeydown, 1);
    CL_KeyEvent(K_MOUSE1, qfalse, 1300);
    // The release sends only the minus form, with its own time, and does not run "say go" again.
    EXPECT_EQ(Ran(), (Strings{"-attack 178 1300"}));
    EXPECT_EQ(anykeydown, 0);

    // with the console open the press runs nothing, the release still ends
    // the button
    Key_SetCatcher(KEYCATCH_CONSOLE);
    CL_KeyEvent(K_MOUSE1, qtrue, 2000);
    EXPECT_EQ(Ran(), Strings{});
    CL_KeyEvent(K_MOUSE1, qfalse, 2100);
    EXPECT_EQ(Ran(), (Strings{"-attack 178 2100"}));

    // another catcher lets only the toggles through
    Cmd_ExecuteString("bind x \"say no;toggleconsole\"");
    Key_SetCatcher(KEYCATCH_MESSAGE);
    Press('x');
    // The two commands of one binding are judged separately: "say no" is held back while
    // "toggleconsole" runs.
    EXPECT_EQ(Ran(), Strings{});
    EXPECT_EQ(Key_GetCatcher(), KEYCATCH_MESSAGE | KEYCATCH_CONSOLE);

    // disconnected without a catcher nothing runs
    Key_SetCatcher(0);
    clc.state = CONN_DISCONNECTED;
    CL_KeyEvent(K_MOUSE1, qtrue, 3000);
    CL_KeyEvent(K_MOUSE1, qfalse, 3100);
    EXPECT_EQ(Ran(), Strings{});
}

TEST_F(ConsoleTest, HeldKeysAreReleasedWhenTheCatcherChanges) {
    Record({"+forward", "-forward"});
    clc.state = CONN_ACTIVE;
    Cmd_ExecuteString("bind w +forward");
    CL_KeyEvent('w', qtrue, 10);
    EXPECT_EQ(Ran(), (Strings{"+forward 119 10"}));
    Key_SetCatcher(KEYCATCH_MESSAGE);
    // The release is sent at once, with time 0, because no key event caused it. Without it the
    // player would keep walking while typing.
    EXPECT_EQ(Ran(), (Strings{"-forward 119 0"}));
    EXPECT_FALSE(Key_IsDown('w'));
    EXPECT_EQ(anykeydown, 0);
}

TEST_F(ConsoleTest, AltEnterHeldTogglesFullscreenOnce) {
    Cvar_Set("r_fullscreen", "0");
    CL_KeyEvent(K_ALT, qtrue, 0);
    // Three presses without a release count as one. A toggle on each would also end on 1, but 1,
    // 0, 1 would have switched the window three times.
    for (int i = 0; i < 3; i++) CL_KeyEvent(K_ENTER, qtrue, 0);  // auto-repeat
    EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "1");
    CL_KeyEvent(K_ENTER, qfalse, 0);
    // Alt is still held from above, so this new press switches back.
    Press(K_ENTER);
    EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "0");
}

TEST_F(ConsoleTest, KeyNumbersOutOfRangeChangeNothing) {
    Cmd_ExecuteString("bind F1 x");
    // 366 is the first number past the last valid key, and 1 << 30 would reach far outside the key
    // table if it were used as an index.
    for (int key : {400, -1, 366, 1 << 30}) {
        CL_KeyEvent(key, qtrue, 0);
        CL_KeyEvent(key, qfalse, 0);
        Key_SetBinding(key, "y");
        EXPECT_STREQ(Key_GetBinding(key), "") << key;
        EXPECT_FALSE(Key_IsDown(key)) << key;
    }
    EXPECT_EQ(anykeydown, 0);
    EXPECT_STREQ(Key_GetBinding(K_F1), "x");
}

TEST_F(ConsoleTest, ConsoleKeyAndShiftEscapeToggleTheConsole) {
    clc.state = CONN_ACTIVE;
    Press(K_CONSOLE);
    EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
    CL_KeyEvent(K_SHIFT, qtrue, 0);
    CL_KeyEvent(K_ESCAPE, qtrue, 0);
    EXPECT_EQ(Key_GetCatcher(), 0);
    EXPECT_FALSE(Key_IsDown(K_SHIFT));  // the toggle released every key

    // while disconnected the console cannot be closed with nothing behind it
    clc.state = CONN_DISCONNECTED;
    Key_SetCatcher(KEYCATCH_CONSOLE);
    Press(K_CONSOLE);
    EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
}

TEST_F(ConsoleTest, EscapeClosesTheChatLineAndAnyKeyEndsADemo) {
    clc.state = CONN_ACTIVE;
    Cmd_ExecuteString("messagemode");
    Type(&chatField, "unsent");
    Press(K_ESCAPE);
    EXPECT_EQ(Key_GetCatcher(), 0);
    EXPECT_STREQ(chatField.buffer, "");
    // Nothing was queued for the server: escape discards the text instead of sending it.
    EXPECT_EQ(clc.reliableSequence, 0);

    Record({"disconnect"});
    clc.demoplaying = qtrue;
    // The key must also empty "nextdemo", or ending this demo would lead on to the next one.
    Cvar_Set("nextdemo", "demo next");
    Press('q');
    EXPECT_STREQ(Cvar_VariableString("nextdemo"), "");
    EXPECT_EQ(Ran(), (Strings{"disconnect"}));
}
