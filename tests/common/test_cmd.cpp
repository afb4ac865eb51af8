// The command buffer, the tokenizer and the command table: line splitting
// with quotes and comments, "wait", buffer limits, tokenizer limits,
// registration and dispatch, the built-in commands.
#include <string>
#include <vector>

#include "support/fs_fixture.h"
#include "support/harness.h"

// Drives the command buffer, tokenizer and command table through their public calls and checks the
// printed text, stored arguments and raised errors against literal values. Most buffer tests hand
// a line to TH_Run and compare the text it returns; RunOnce runs the buffer again when a "wait"
// has left something queued, and Tokens reads back the line tokenized last. The buffer, the
// argument list and the command table outlive a single call, so the steps within a test depend on
// their order. The "exec" tests at the end write their files before StartFS and then use the same
// path through the buffer.
class CmdTest : public CoreTest {
   protected:
    // Queues text, runs the buffer once and returns what was printed.
    static std::string RunOnce() {
        // The capture has to be open before the buffer runs, and the text is copied into a string
        // before the capture ends.
        TH_CaptureBegin();
        Cbuf_Execute();
        std::string out = TH_Captured();
        TH_CaptureEnd();
        return out;
    }
    // Copies each argument into a string of its own, so a whole line can be compared with one
    // vector; a line without arguments gives an empty vector.
    static std::vector<std::string> Tokens() {
        std::vector<std::string> v;
        for (int i = 0; i < Cmd_Argc(); i++) v.push_back(Cmd_Argv(i));
        return v;
    }
};

// ---------------------------------------------------------------------------
// line splitting
// ---------------------------------------------------------------------------

TEST_F(CmdTest, BufferSplitsLinesHonouringQuotesAndComments) {
    // Each echo that runs prints one line, so the line breaks in the result count the commands.
    // The rows with a closed block comment between two echoes expect two lines: the end of the
    // comment also ends the command before it.
    struct {
        const char *text;
        const char *printed;
    } cases[] = {
        {"echo a;echo b", "a\nb\n"},
        {"echo \"x;y\"", "x;y\n"},
        {"echo a // b;c", "a\n"},
        {"echo a /* x; y */ echo b", "a\nb\n"},
        {"echo a\necho b\recho c\n", "a\nb\nc\n"},
        // a line break ends the line even inside quotes
        {"echo \"a\necho b", "a\nb\n"},
        // a block comment spans line breaks and ';'
        {"echo a /* 1\n2;3 */echo b", "a\nb\n"},
        // a line comment ends at the line break, not at ';'
        {"echo a // ;echo no\necho b", "a\nb\n"},
        {"echo a//b", "a\n"},
        {"echo /x /", "/x /\n"},
        {"  ;;\n\necho after empty lines", "after empty lines\n"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(TH_Run(c.text), c.printed) << c.text;
    }
}

TEST_F(CmdTest, OverlongLineRunsItsFirst1023Characters) {
    std::string xs(1100, 'x');
    // The line has 1105 characters. "echo " takes 5 of the 1023 that run, which leaves 1018 to
    // print; after the dropped 1024th, 81 are left over.
    std::string out = TH_Run("echo " + xs);
    // 1023 characters run, the 1024th is dropped, the rest is a line of its own
    // (an unknown word, dropped silently in the dedicated program)
    EXPECT_EQ(out, std::string(1023 - 5, 'x') + "\n");
}

TEST_F(CmdTest, WaitDefersTheRestToLaterRuns) {
    struct {
        const char *wait;
        int runOfB;  // the buffer run in which "echo b" runs, 1 = the first
    } cases[] = {{"wait", 2}, {"wait 3", 4}, {"wait 0", 1}, {"wait -5", 2}};
    // TH_Run makes the first run. With "wait 3" that run prints "a", runs 2 and 3 print nothing
    // and run 4 prints "b". "wait 0" does not pause at all, and a negative count acts like a plain
    // "wait".
    for (auto &c : cases) {
        std::string text = std::string("echo a;") + c.wait + ";echo b\n";
        EXPECT_EQ(TH_Run(text), c.runOfB == 1 ? "a\nb\n" : "a\n") << c.wait;
        // Goes one run past the latest expected one, which also shows that "b" is printed only
        // once and is not left over for the next row.
        for (int run = 2; run <= 5; run++) {
            EXPECT_EQ(RunOnce(), run == c.runOfB ? "b\n" : "") << c.wait << " run " << run;
        }
    }
}

TEST_F(CmdTest, InsertedTextRunsBeforeTheRestOfTheQueue) {
    Cvar_Set("v", "echo 2;echo 3");
    // Text put at the end of the queue would give 1, 4, 2, 3. The value of v has no line break at
    // its end, yet "echo 4" stays a command of its own.
    EXPECT_EQ(TH_Run("echo 1;vstr v;echo 4\n"), "1\n2\n3\n4\n");
    // a missing variable inserts an empty line
    EXPECT_EQ(TH_Run("vstr nothing;echo ok"), "ok\n");
    EXPECT_EQ(TH_Run("vstr"), "vstr <variablename> : execute a variable command\n");
}

TEST_F(CmdTest, BufferKeepsOneByteFreeAndRefusesOverflowWhole) {
    const int capacity = 131072;
    std::string almost(capacity - 1, ' ');
    TH_CaptureBegin();
    Cbuf_AddText(almost.c_str());  // length becomes capacity - 1: accepted
    EXPECT_STREQ(TH_Captured(), "");
    // 131071 + 1 would equal the capacity, and adding must stay below it.
    Cbuf_AddText("x");  // would reach the capacity
    EXPECT_STREQ(TH_Captured(), "Cbuf_AddText: overflow\n");
    TH_CaptureEnd();

    Cbuf_Init();  // empties the buffer
    // Inserting has a different limit: 131071 blanks plus the added newline make exactly 131072,
    // which is still accepted.
    std::string full(capacity - 1, ' ');
    TH_CaptureBegin();
    Cbuf_InsertText(full.c_str());  // text and newline fill the buffer exactly
    EXPECT_STREQ(TH_Captured(), "");
    // Adding nothing leaves the length at 131072, which is not below the capacity; inserting
    // nothing still needs room for its newline.
    Cbuf_AddText("");  // nothing more fits, not even nothing
    Cbuf_InsertText("");
    EXPECT_STREQ(TH_Captured(), "Cbuf_AddText: overflow\nCbuf_InsertText overflowed\n");
    TH_CaptureEnd();
}

// "now" overtakes the queued line because it never enters the queue. The captured text
// accumulates, so the second expectation begins with "now" again.
TEST_F(CmdTest, ExecuteTextTimings) {
    TH_CaptureBegin();
    Cbuf_AddText("echo queued\n");
    Cbuf_ExecuteText(EXEC_NOW, "echo now");
    EXPECT_STREQ(TH_Captured(), "now\n");
    Cbuf_ExecuteText(EXEC_INSERT, "echo inserted");
    Cbuf_ExecuteText(EXEC_ADD, "echo added\n");
    Cbuf_ExecuteText(EXEC_NOW, nullptr);  // runs the whole buffer
    EXPECT_STREQ(TH_Captured(), "now\ninserted\nqueued\nadded\n");
    TH_CaptureEnd();

    // 7 is none of the known timings and raises a fatal error; TH_Catch hands it back for
    // inspection.
    thError_t err = TH_Catch([] { Cbuf_ExecuteText(7, "echo x"); });
    EXPECT_TRUE(err.raised);
    EXPECT_EQ(err.level, ERRLVL_FATAL);
    EXPECT_STREQ(err.text, "Cbuf_ExecuteText: bad exec_when");
}

// ---------------------------------------------------------------------------
// tokenizer
// ---------------------------------------------------------------------------

TEST_F(CmdTest, TokenizerCases) {
    using V = std::vector<std::string>;
    // Some texts are split into two literals because a hex escape takes every hex digit that
    // follows, and "b" or "c" would become part of it. The bytes 0x80 and 0x01 separate words like
    // blanks, but 0x80 inside quotes is kept.
    struct {
        const char *text;
        bool ignoreQuotes;
        V tokens;
    } cases[] = {
        {"a \"b c\" d", false, {"a", "b c", "d"}},
        {"\"ab\"cd", false, {"ab", "cd"}},
        {"a \"open to the end", false, {"a", "open to the end"}},
        {"a /* c */ b", false, {"a", "b"}},
        {"a /* never closed", false, {"a"}},
        {"a//b c", false, {"a"}},
        {"a/*x*/b", false, {"a", "b"}},
        {"/a /", false, {"/a", "/"}},
        {"a\x80"
         "b",
         false,
         {"a", "b"}},
        {"\"a\x80"
         "b\"",
         false,
         {"a\x80"
          "b"}},
        {"a\tb\x01"
         "c",
         false,
         {"a", "b", "c"}},
        {"say \"hi there\"", true, {"say", "\"hi", "there\""}},
        {"x\"y\"", true, {"x\"y\""}},
        {"", false, {}},
        {"   // only a comment", false, {}},
    };
    for (auto &c : cases) {
        if (c.ignoreQuotes)
            Cmd_TokenizeStringIgnoreQuotes(c.text);
        else
            Cmd_TokenizeString(c.text);
        EXPECT_EQ(Tokens(), c.tokens) << c.text;
        // The stored line keeps the quotes and comments that the tokens have lost.
        EXPECT_STREQ(Cmd_Cmd(), c.text);
    }
    Cmd_TokenizeString(nullptr);
    EXPECT_EQ(Cmd_Argc(), 0);
}

TEST_F(CmdTest, TokenizerLimits) {
    // at most 1024 tokens
    std::string many;
    for (int i = 0; i < 1100; i++) many += "t ";
    Cmd_TokenizeString(many.c_str());
    EXPECT_EQ(Cmd_Argc(), 1024);

    // the stored line is cut to 8191 characters, the tokens are not
    std::string big(9000, 'b');
    Cmd_TokenizeString(big.c_str());
    ASSERT_EQ(Cmd_Argc(), 1);
    EXPECT_EQ(strlen(Cmd_Argv(0)), 9000u);
    EXPECT_EQ(strlen(Cmd_Cmd()), 8191u);

    // a token that no longer fits the token store ends the tokenizing
    std::string two = std::string(5000, 'a') + " " + std::string(5000, 'b') + " c";
    // The 9000 characters above fit the token store, but two words of 5000 do not. The short "c"
    // would still fit, yet nothing after the failed word is taken.
    Cmd_TokenizeString(two.c_str());
    ASSERT_EQ(Cmd_Argc(), 1);
    EXPECT_EQ(strlen(Cmd_Argv(0)), 5000u);

    // out-of-range arguments are empty
    Cmd_TokenizeString("a b");
    EXPECT_STREQ(Cmd_Argv(-1), "");
    EXPECT_STREQ(Cmd_Argv(2), "");
    EXPECT_STREQ(Cmd_Argv(1 << 30), "");
}

TEST_F(CmdTest, ArgumentJoinersAndSanitizing) {
    Cmd_TokenizeString("cmd  one \"two  three\" four");
    // Arguments are joined with one blank each and without their quotes; only the two blanks
    // inside the quoted argument survive.
    EXPECT_STREQ(Cmd_Args(), "one two  three four");
    EXPECT_STREQ(Cmd_ArgsFrom(2), "two  three four");
    // A negative start counts as 0, so the command name is included.
    EXPECT_STREQ(Cmd_ArgsFrom(-3), "cmd one two  three four");
    EXPECT_STREQ(Cmd_ArgsFrom(4), "");
    char small[6];
    // Six bytes hold five characters and the terminator.
    Cmd_ArgsBuffer(small, sizeof(small));
    EXPECT_STREQ(small, "one t");
    Cmd_ArgvBuffer(3, small, sizeof(small));
    EXPECT_STREQ(small, "four");
    Cmd_ArgvBuffer(9, small, sizeof(small));
    EXPECT_STREQ(small, "");

    Cmd_TokenizeString("only");
    EXPECT_STREQ(Cmd_Args(), "");

    // Cmd_Args is cut to 1023 characters, Cmd_ArgsFrom to 8191
    std::string longArg(3000, 'z');
    // The joined arguments are 3 * 3000 + 2 = 9002 characters long, enough to reach both limits.
    std::string line = "c " + longArg + " " + longArg + " " + longArg;
    Cmd_TokenizeString(line.c_str());
    EXPECT_EQ(strlen(Cmd_Args()), 1023u);
    EXPECT_EQ(strlen(Cmd_ArgsFrom(1)), 8191u);

    std::string evil = "say \"a;b\nc\" " + std::string(300, 'q');
    Cmd_TokenizeString(evil.c_str());
    // Changes the stored arguments in place. The ';' and the line break become blanks, since
    // either could split a command if the unquoted text went back into the buffer, and 300
    // characters are cut to 255.
    Cmd_Args_Sanitize();
    EXPECT_STREQ(Cmd_Argv(0), "say");
    EXPECT_STREQ(Cmd_Argv(1), "a b c");
    EXPECT_EQ(strlen(Cmd_Argv(2)), 255u);
}

// ---------------------------------------------------------------------------
// command table
// ---------------------------------------------------------------------------

static int th_firstCalls, th_secondCalls;
static void TH_First(void) { th_firstCalls++; }
static void TH_Second(void) { th_secondCalls++; }

TEST_F(CmdTest, RegistrationKeepsTheFirstHandlerAndRemovalIsExact) {
    // The counters are static and outlive a test, so they start from zero here.
    th_firstCalls = th_secondCalls = 0;
    Cmd_AddCommand("mycmd", TH_First);
    TH_CaptureBegin();
    // Adding compares names without regard to letter case, so this collides with "mycmd" and the
    // first handler stays.
    Cmd_AddCommand("MyCmd", TH_Second);
    Cmd_AddCommand("mycmd", nullptr);  // a module's name: silently ignored
    EXPECT_STREQ(TH_Captured(), "Cmd_AddCommand: MyCmd already defined\n");
    TH_CaptureEnd();

    Cmd_ExecuteString("MYCMD arg");
    EXPECT_EQ(th_firstCalls, 1);
    EXPECT_EQ(th_secondCalls, 0);

    Cmd_RemoveCommand("MyCmd");  // a different letter case removes nothing
    EXPECT_NE(Cmd_FindCommand("mycmd"), nullptr);
    Cmd_RemoveCommand("mycmd");
    EXPECT_EQ(Cmd_FindCommand("mycmd"), nullptr);
    Cmd_RemoveCommand("mycmd");  // unregistered: ignored
}

TEST_F(CmdTest, ModulesMayRemoveOnlyTheirOwnNames) {
    // The name is found despite its letter case, unlike in the exact removal above, and the
    // message repeats the caller's spelling.
    thError_t err = TH_Catch([] { Cmd_RemoveCommandSafe("ECHO"); });
    EXPECT_TRUE(err.raised);
    EXPECT_EQ(err.level, ERRLVL_DROP);
    EXPECT_STREQ(err.text, "Restricted source tried to remove system command \"ECHO\"");
    EXPECT_NE(Cmd_FindCommand("echo"), nullptr);

    // A null handler marks the name as a module's, which is what allows its removal; a name that
    // was never registered raises no error.
    Cmd_AddCommand("modcmd", nullptr);
    err = TH_Catch([] {
        Cmd_RemoveCommandSafe("modcmd");
        Cmd_RemoveCommandSafe("neverthere");
    });
    EXPECT_FALSE(err.raised);
    EXPECT_EQ(Cmd_FindCommand("modcmd"), nullptr);
}

TEST_F(CmdTest, AModuleNameFallsThroughToVariablesAndUnknownWordsAreDropped) {
    Cmd_AddCommand("modvar", nullptr);
    // The command entry has no handler, so the word goes on to the variable of the same name,
    // which prints its value.
    Cvar_Get("modvar", "5", 0);
    EXPECT_EQ(TH_Run("modvar\n"), "\"modvar\" is:\"5^7\", the default\n");
    // no command, variable or module takes it; the dedicated program has no
    // server connection to forward it to
    EXPECT_EQ(TH_Run("nosuchword a b\n+attack\n-attack\n"), "");
}

TEST_F(CmdTest, CmdlistPrintsInListOrderAndCountsMatchesOnly) {
    EXPECT_EQ(TH_Run("cmdlist ex*\n"), "execq\nexec\n2 commands\n");
    EXPECT_EQ(TH_Run("cmdlist EC*\n"), "echo\n1 commands\n");
    // Static because a lambda passed as a plain function pointer cannot capture a local variable.
    static int registered;
    registered = 0;
    Cmd_CommandCompletion([](const char *) { registered++; });
    std::string all = TH_Run("cmdlist\n");
    EXPECT_NE(all.find("cvarlist\n"), std::string::npos);
    // The line break in front keeps a count such as 42 from matching the end of 142.
    EXPECT_NE(all.find("\n" + std::to_string(registered) + " commands\n"), std::string::npos) << all;
}

TEST_F(CmdTest, EchoAndExecUsage) {
    EXPECT_EQ(TH_Run("echo  spaced   out \"quoted  text\"\n"), "spaced out quoted  text\n");
    EXPECT_EQ(TH_Run("exec\n"), "exec <filename> : execute a script file\n");
    EXPECT_EQ(TH_Run("execq a b\n"), "execq <filename> : execute a script file without notification\n");
}

// ---------------------------------------------------------------------------
// "exec" through the file system
// ---------------------------------------------------------------------------

class CmdExecTest : public FsTest {
   protected:
};

TEST_F(CmdExecTest, ExecRunsAFileBeforeTheLinesAfterIt) {
    // "autoexec" gets ".cfg" added while "notes.txt" keeps its extension. The file ends without a
    // line break, yet "echo after" must still run as a separate line. "execq" drops only the
    // "execing" notice, not the failure message.
    Write(install.path, BASEGAME "/autoexec.cfg", "echo one // comment\n/* block\n*/echo two;echo three");
    Write(home.path, BASEGAME "/notes.txt", "echo from txt\n");
    StartFS();
    struct {
        const char *line;
        const char *printed;
    } cases[] = {
        {"exec autoexec;echo after\n", "execing autoexec.cfg\none\ntwo\nthree\nafter\n"},
        {"exec notes.txt\n", "execing notes.txt\nfrom txt\n"},
        {"execq autoexec\n", "one\ntwo\nthree\n"},
        {"exec missing\n", "couldn't exec missing.cfg\n"},
        {"execq missing\n", "couldn't exec missing.cfg\n"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(TH_Run(c.line), c.printed) << c.line;
        EXPECT_EQ(FS_LoadStack(), 0) << c.line;  // the file's buffer was given back
    }
}

TEST_F(CmdExecTest, ExecOfAFileTooBigForTheBufferRunsNothingOfIt) {
    // The first line alone would fit, but the file is inserted whole or not at all, so "never"
    // must not be printed while the queued line after "exec" still runs.
    std::string big = "echo never\n" + std::string(131072, ' ');
    Write(install.path, BASEGAME "/big.cfg", big);
    StartFS();
    EXPECT_EQ(TH_Run("exec big\necho still here\n"), "execing big.cfg\nCbuf_InsertText overflowed\nstill here\n");
}
