// The console in process: the text ring with colours, word wrap and notify
// times, scrolling, the commands, the dump file, and the panel and notify
// lines as the test renderer draws them.
#include <sys/stat.h>

#include "client/console_fixture.h"

static bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST_F(ConsoleTest, WordsWrapOnlyWhenTheyDoNotFit) {
    Com_Printf("\n");
    // con.current is the row being written; after a line break it is an empty one, so l names the
    // row the next print starts in.
    int l = con.current;
    Com_Printf("%s", std::string(78, 'x').c_str());
    Com_Printf("y\n");
    EXPECT_EQ(ConLine(l), std::string(78, 'x'));  // exactly one line, not wrapped early
    EXPECT_EQ(ConLine(l + 1), "y");

    l = con.current;
    // The row has 78 columns. "ab " and 75 v fill it exactly and the blank that follows opens the
    // next row. After " ab " only 74 columns are left, too few for 77 z, so that word moves to a
    // row of its own.
    Com_Printf("%s", ("ab " + std::string(75, 'v') + " " + "ab " + std::string(77, 'z') + "\n").c_str());
    EXPECT_EQ(ConLine(l), "ab " + std::string(75, 'v'));  // ends at the edge: fits
    EXPECT_EQ(ConLine(l + 1), " ab");
    EXPECT_EQ(ConLine(l + 2), std::string(77, 'z'));
}

TEST_F(ConsoleTest, CaretWithLetterOrDigitSelectsAColour) {
    Com_Printf("\n");
    int l = con.current;
    // '9' and 'a' both select colour 1, as (c - '0') & 7 gives: 9 & 7 and 49 & 7. "^!" is no
    // colour code, so both its characters stay in the row, in the colour before them.
    Com_Printf("^9a^ab^!c^2d\n");
    Com_Printf("e\n");
    EXPECT_EQ(ConLine(l), "ab^!cd");
    int expected[] = {1, 1, 1, 1, 1, 2};
    for (int i = 0; i < 6; i++) EXPECT_EQ(ConColor(l, i), expected[i]) << i;
    EXPECT_EQ(ConColor(l + 1, 0), 7);  // every print starts white
}

TEST_F(ConsoleTest, SkipnotifyTextNeverNotifiesAndClearsThePreviousLine) {
    cls.realtime = 5000;
    Com_Printf("one\n");
    // The line break has moved current on, so the finished line is one row back. times is a ring
    // over the rows, hence the modulo; a time of 0 means the row does not notify.
    int l = con.current - 1;
    EXPECT_EQ(con.times[l % NUM_CON_TIMES], 5000);
    Com_Printf("[skipnotify]two");
    EXPECT_EQ(con.times[l % NUM_CON_TIMES], 0);
    EXPECT_EQ(ConLine(l + 1), "two");

    Com_Printf("\n");
    Com_Printf("[skipnotify]three\n");
    EXPECT_EQ(ConLine(l + 2), "three");
    EXPECT_EQ(con.times[(l + 2) % NUM_CON_TIMES], 0);
}

TEST_F(ConsoleTest, ScrollingStopsAtTheOldestLine) {
    // More lines than the ring holds, so scrolling back stops at the oldest row kept.
    for (int i = 0; i < 1000; i++) Com_Printf("line %d\n", i);
    for (int i = 0; i < 1000; i++) Console_Key(K_PGUP);
    EXPECT_EQ(con.current - con.display, 419);
    Console_Key(K_PGDN);
    // One page is two rows, so 419 falls to 417; with CTRL the wheel below moves 3 * 2 = 6.
    EXPECT_EQ(con.current - con.display, 417);

    CL_KeyEvent(K_CTRL, qtrue, 0);
    Console_Key(K_END);
    EXPECT_EQ(con.display, con.current);
    Console_Key(K_MWHEELUP);  // three pages with CTRL
    EXPECT_EQ(con.current - con.display, 6);
    Console_Key(K_HOME);
    EXPECT_EQ(con.current - con.display, 419);
    CL_KeyEvent(K_CTRL, qfalse, 0);

    Cmd_ExecuteString("clear");
    EXPECT_EQ(con.display, con.current);
    EXPECT_EQ(ConLine(con.current - 1), "");
}

TEST_F(ConsoleTest, CondumpWritesTxtFilesInsideTheGameFolderOnly) {
    Com_Printf("^1red text   \nsecond\n");
    // A name without an extension gets .txt, another extension is refused, and a path that climbs
    // out or holds "::" fails at opening.
    struct {
        const char *command, *printed;
    } refused[] = {
        {"condump", "usage: condump <filename>\n"},
        {"condump x.cfg", "Con_Dump_f: Only the \".txt\" extension is supported by this command!\n"},
        {"condump ../x", "ERROR: couldn't open ../x.txt.\n"},
        {"condump ../../x.txt", "ERROR: couldn't open ../../x.txt.\n"},
        {"condump a::b", "ERROR: couldn't open a::b.txt.\n"},
    };
    for (const auto &r : refused) {
        std::string out = Printed([&] { Cmd_ExecuteString(r.command); });
        EXPECT_NE(out.find(r.printed), std::string::npos) << r.command << ": " << out;
    }
    EXPECT_FALSE(FileExists(HomeFile("x.txt")));
    EXPECT_FALSE(FileExists(HomeFile("x.cfg")));
    EXPECT_FALSE(FileExists(HomeFile(BASEGAME "/x.cfg")));
    EXPECT_FALSE(FileExists(std::string(home.path) + "/../x.txt"));

    EXPECT_EQ(Printed([] { Cmd_ExecuteString("condump x"); }), "Dumped console text to x.txt.\n");
    std::string dump = TH_ReadFile(HomeFile(BASEGAME "/x.txt"));
    // The colour code is gone, the three blanks after the text are cut, and lines end in CR LF.
    EXPECT_NE(dump.find("red text\r\nsecond\r\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find(" \r\n"), std::string::npos);
    EXPECT_NE(dump.substr(0, 2), "\r\n");  // leading blank lines are left out
    for (size_t i = dump.find('\n'); i != std::string::npos; i = dump.find('\n', i + 1)) ASSERT_EQ(dump[i - 1], '\r');
}

TEST_F(ConsoleTest, MessageModesOpenTheChatLine) {
    Cmd_ExecuteString("messagemode3");  // no client game to name a player
    Cmd_ExecuteString("messagemode4");
    EXPECT_EQ(Key_GetCatcher(), 0);
    EXPECT_EQ(chat_playerNum, -1);

    Cmd_ExecuteString("messagemode2");
    EXPECT_EQ(Key_GetCatcher(), KEYCATCH_MESSAGE);
    EXPECT_TRUE(chat_team);
    EXPECT_EQ(chatField.widthInChars, 25);
    Cmd_ExecuteString("messagemode2");
    EXPECT_EQ(Key_GetCatcher(), 0);
}

TEST_F(ConsoleTest, PanelDrawsRowsInputLineVersionAndRedBar) {
    StartRenderer();
    Com_Printf("last line\n");
    Type(&g_consoleField, "typed");
    cls.realtime = 0;
    ClearLog();
    Con_DrawConsole();  // disconnected: full height
    std::string log = TH_RendererLog();
    EXPECT_TRUE(TH_InOrder(log, {"SetColor(0, 0, 0, 0.85)\n", "StretchPic(0, 0, 640, 480, 0, 0, 1, 1, 3)\n", "SetColor(1, 0, 0, 1)\n",
                                 "StretchPic(0, 480, 640, 2, 0, 0, 0, 0, 2)\n", "SetColor(null)\n"}))
        << log;

    // Blanks draw no glyph, so the text read back from the log is compared without them. Positions
    // still count them: the last character lies at 640 - 16, one column of 8 short of the edge.
    std::string version = Y3_VERSION;
    std::string noBlanks;
    for (char c : version)
        if (c != ' ') noBlanks += c;
    EXPECT_EQ(TextAt(480 - 16), noBlanks);
    EXPECT_TRUE(Drawn(version[0], 640 - (version.size() + 1) * 8, 464));
    EXPECT_TRUE(Drawn(version.back(), 640 - 16, 464));
    // Rows are 16 high, from the bottom up: version, input, last output. The \n is glyph 10, the
    // cursor, and no line break.
    EXPECT_EQ(TextAt(480 - 32), "]typed\n");  // the input line with its cursor
    EXPECT_TRUE(Drawn(']', 8, 448));
    EXPECT_TRUE(Drawn('t', 16, 448));
    EXPECT_EQ(TextAt(480 - 48), "lastline");  // blanks are not drawn
    EXPECT_TRUE(Drawn('l', 8, 432));

    // scrolled back: a row of carets, every 4 columns, takes the bottom row
    Con_PageUp();
    ClearLog();
    Con_DrawConsole();
    // 78 columns in steps of 4 put carets in columns 0 to 76, which makes 20. At 8 pixels a column
    // after a margin of 8, column 4 lies at 40.
    EXPECT_EQ(TextAt(432), std::string(20, '^'));
    EXPECT_TRUE(Drawn('^', 8, 432) && Drawn('^', 40, 432));
}

TEST_F(ConsoleTest, NotifyLinesShowForTheirTimeAboveTheChatLine) {
    StartRenderer();
    clc.state = CONN_ACTIVE;
    cls.realtime = 1000;
    Com_Printf("alpha\n");
    Com_Printf("[skipnotify]hidden\n");
    cls.realtime = 1100;  // the cursor's on-phase
    Cmd_ExecuteString("messagemode");
    Type(&chatField, "yo");
    ClearLog();
    Con_DrawConsole();
    EXPECT_EQ(TextAt(0), "alpha");
    EXPECT_TRUE(Drawn('a', 8, 0));
    EXPECT_EQ(Glyphs().size(), 5u + 4u + 2u + 1u) << TH_RendererLog();  // alpha, say:, yo, cursor
    EXPECT_TRUE(Drawn('s', 8, 16));
    EXPECT_TRUE(Drawn('y', 48, 16));

    cls.realtime = 1000 + 3001;  // con_notifytime 3 seconds later
    ClearLog();
    Con_DrawConsole();
    // alpha is 3001 ms old, just past its 3000, so the chat line moves up to the top. The cursor
    // is in its off-phase and missing from the text.
    EXPECT_EQ(TextAt(0), "say:yo");
}

TEST_F(ConsoleTest, TwoDimensionalHelpersStretchTheVirtualScreen) {
    StartRenderer();
    cls.glconfig.windowWidth = 1280;  // twice as wide, 1.5 times as high
    cls.glconfig.windowHeight = 720;
    static const vec4_t green = {0, 1, 0, 1};
    SCR_DrawPic(10, 20, 30, 40, 7);
    SCR_FillRect(0, 0, 640, 480, green);
    // Characters are 16 wide, scaled to 32 by 24. The shadow lies 2 units right and down: (12, 22)
    // becomes (24, 33). 'a' is 0x61, so its cell is column 1, row 6 of a 16 by 16 sheet: 0.0625
    // and 0.375. 'b' is two characters on, at 10 + 32 = 42, drawn at 84.
    SCR_DrawBigString(10, 20, "^1a b", 0.5f, qfalse);
    SCR_DrawBigString(10, -40, "hidden", 1.0f, qfalse);  // wholly above the screen
    SCR_DrawSmallStringExt(4, 8, "^2x", green, qtrue, qtrue);
    std::string log = TH_RendererLog();
    EXPECT_TRUE(TH_InOrder(log, {
                                    "StretchPic(20, 30, 60, 60, 0, 0, 1, 1, 7)\n",
                                    "SetColor(0, 1, 0, 1)\nStretchPic(0, 0, 1280, 720, 0, 0, 0, 0, 2)\nSetColor(null)\n",
                                    "SetColor(0, 0, 0, 0.5)\n",  // the shadow, then the text in red
                                    "StretchPic(24, 33, 32, 24, 0.0625, 0.375, 0.125, 0.4375, 1)\n",
                                    "SetColor(1, 1, 1, 0.5)\nSetColor(1, 0, 0, 0.5)\n",
                                    "StretchPic(20, 30, 32, 24, 0.0625, 0.375, 0.125, 0.4375, 1)\n",
                                    "StretchPic(84, 30, 32, 24, 0.125, 0.375, 0.1875, 0.4375, 1)\n",  // the blank advances
                                }))
        << log;
    // The hidden text would start at 10 * 2 and -40 * 1.5.
    EXPECT_EQ(log.find("StretchPic(20, -60"), std::string::npos);
    // small characters are pixels; a forced colour shows the escape as text
    EXPECT_TRUE(Drawn('^', 4, 8) && Drawn('2', 12, 8) && Drawn('x', 20, 8));
}
