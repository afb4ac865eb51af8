// Input-line completion (commands, variables, arguments, player names) and
// the shared matching routines (wildcard filters, substring search, player
// name escapes, voice targets, info printing).
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/fs_fixture.h"
#include "support/harness.h"

struct thCompletion_t {
    std::string line;  // the field after completion
    int cursor;
    std::string printed;  // the listing, if any
};

// Completes a line as the console would and returns the result.
static thCompletion_t TH_Complete(const char *line) {
    editField_t field;
    memset(&field, 0x55, sizeof(field));
    Field_Clear(&field);
    EXPECT_EQ(field.cursor, 0);
    Y_strncpyz(field.buffer, line, sizeof(field.buffer));
    field.cursor = (int)strlen(field.buffer);
    TH_CaptureBegin();
    Field_AutoComplete(&field);
    thCompletion_t result{field.buffer, field.cursor, TH_Captured()};
    TH_CaptureEnd();
    return result;
}

class CompletionTest : public CoreTest {
   protected:
    static thCompletion_t Complete(const char *line) { return TH_Complete(line); }
};

TEST_F(CompletionTest, FirstWordCompletesCommandsAndVariables) {
    struct {
        const char *line;
        const char *completed;
    } cases[] = {
        {"cvarl", "cvarlist "},
        {"CVARL", "cvarlist "},
        {"sv_chea", "sv_cheats "},
        {"\\cvarl", "\\cvarlist "},
        {"/cvarl", "/cvarlist "},
        {"  cvarl", "  cvarlist "},
        {"echo a;cvarl", "echo a;cvarlist "},
        {"echo a; ec", "echo a; echo "},
        {"set sv_che", "set sv_cheats "},
        {"vstr SV_CHE", "vstr sv_cheats "},
        {"toggle sv_cheats", "toggle sv_cheats "},
        // nothing to complete, nothing matches, or no completion for the argument
        {"", ""},
        {"\\", "\\"},
        {"zzzz", "zzzz"},
        {"set sv_cheats 1", "set sv_cheats 1"},
        {"cmdlist sv_", "cmdlist sv_"},
    };
    for (auto &c : cases) {
        thCompletion_t r = Complete(c.line);
        EXPECT_EQ(r.line, c.completed) << c.line;
        EXPECT_EQ(r.cursor, (int)r.line.size()) << c.line;
    }
}

TEST_F(CompletionTest, SeveralMatchesCompleteTheCommonPrefixAndListThem) {
    thCompletion_t r = Complete("cv");
    EXPECT_EQ(r.line, "cvar");
    EXPECT_EQ(r.cursor, 4);
    // commands in list order, each once
    EXPECT_EQ(r.printed, "]cvar\n    cvar_restart\n    cvar_modified\n    cvarlist\n");

    // variables are listed with their values
    Cvar_Get("sv_cheap", std::string(100, 'v').c_str(), 0);
    r = Complete("set sv_chea");
    EXPECT_EQ(r.line, "set sv_chea");
    EXPECT_NE(r.printed.find("]set sv_chea\n"), std::string::npos) << r.printed;
    EXPECT_NE(r.printed.find("    sv_cheats = \"1\"\n"), std::string::npos) << r.printed;
    // long values are shortened in the middle
    EXPECT_NE(r.printed.find("    sv_cheap = \"" + std::string(28, 'v') + " ... " + std::string(29, 'v') + "\"\n"), std::string::npos)
        << r.printed;
}

TEST_F(CompletionTest, AutochatMakesTheLineACommand) {
    Cvar_Get("con_autochat", "1", CVAR_ARCHIVE);
    struct {
        const char *line;
        const char *completed;
    } cases[] = {
        {"map", "\\map"},  // no such command: only the backslash
        {"cvarl", "\\cvarlist "}, {"/cvarl", "\\cvarlist "}, {"\\cvarl", "\\cvarlist "}, {"/set sv_che", "\\set sv_cheats "}, {"", ""},
    };
    for (auto &c : cases) {
        thCompletion_t r = Complete(c.line);
        EXPECT_EQ(r.line, c.completed) << c.line;
        EXPECT_EQ(r.cursor, (int)r.line.size()) << c.line;
    }
    // a full line gets no backslash and is not completed
    std::string full(255, 'x');
    EXPECT_EQ(Complete(full.c_str()).line, full);

    Cvar_Set("con_autochat", "0");
    EXPECT_EQ(Complete("cvarl").line, "cvarlist ");
    EXPECT_EQ(Complete("/set sv_che").line, "/set sv_cheats ");
}

// Only the client program creates "con_autochat" itself: one that the user
// set or a module registered in the dedicated program changes nothing.
TEST_F(CompletionTest, AutochatOfTheUserOrAModuleLeavesTheLineAlone) {
    for (bool byModule : {false, true}) {
        if (byModule) {
            Cvar_Unset(Cvar_FindVar("con_autochat"));
            Cvar_Register(nullptr, "con_autochat", "1", 0);
        } else {
            Cbuf_ExecuteText(EXEC_NOW, "set con_autochat 1");
        }
        ASSERT_EQ(Cvar_VariableIntegerValue("con_autochat"), 1);
        EXPECT_EQ(Complete("cvarl").line, "cvarlist ") << byModule;
        EXPECT_EQ(Complete("/cvarl").line, "/cvarlist ") << byModule;
        EXPECT_EQ(Complete("/set sv_che").line, "/set sv_che") << byModule;  // "/set" is no command here
    }
}

TEST_F(CompletionTest, ListedVariablesMaskPrivateValues) {
    Cvar_Get("sec_word", "hunter2", CVAR_PRIVATE);
    Cvar_Get("sec_empty", "", CVAR_PRIVATE);
    Cvar_Get("sec_plain", "shown", 0);
    thCompletion_t r = Complete("set sec_");
    EXPECT_EQ(r.printed, "]set sec_\n    sec_plain = \"shown\"\n    sec_empty = \"\"\n    sec_word = \"********\"\n");
}

TEST_F(CompletionTest, CompletionStaysInsideTheLine) {
    // a match longer than the room left is cut at the end of the field
    std::string name = "longname_" + std::string(200, 'n');
    Cvar_Get(name.c_str(), "1", 0);
    std::string line = "set " + std::string(100, ' ') + "longname_";
    thCompletion_t r = Complete(line.c_str());
    EXPECT_EQ(r.line.size(), 255u);
    EXPECT_EQ(r.line, (line + name.substr(9)).substr(0, 255));
}

// ---------------------------------------------------------------------------
// player names
// ---------------------------------------------------------------------------

static const char *th_players[3];
static int th_numPlayers;
static void TH_CompletePlayers(char *args, int argNum) {
    if (argNum == 2) Field_CompletePlayerName(th_players, th_numPlayers);
}

TEST_F(CompletionTest, PlayerNamesCompleteAndCycle) {
    th_players[0] = "Alice";
    th_players[1] = "A B";
    th_players[2] = "Bob";
    th_numPlayers = 3;
    Cmd_AddCommand("tellx", nullptr);
    Cmd_SetCommandCompletionFunc("tellx", TH_CompletePlayers);

    EXPECT_EQ(Complete("tellx b").line, "tellx Bob");  // one match of three names: no blank
    thCompletion_t r = Complete("tellx ");
    EXPECT_EQ(r.line, "tellx Alice");
    // listed: the names that begin with what the word became
    EXPECT_EQ(r.printed, "]tellx \n    Alice\n");
    // the whole name again moves to the next, in its field form
    EXPECT_EQ(Complete("tellx alice").line, "tellx A\\0x20B");
    EXPECT_EQ(Complete("tellx zed").line, "tellx zed");

    th_players[0] = "Solo";
    th_numPlayers = 1;
    EXPECT_EQ(Complete("tellx s").line, "tellx Solo ");
    th_numPlayers = 0;
    EXPECT_EQ(Complete("tellx s").line, "tellx s");
}

TEST(PlayerNameFieldForm, DecodesEscapesAndNeverReadsPastTheEnd) {
    struct {
        const char *field;
        int size;
        const char *name;
    } cases[] =
        {
            {"A\\0x20B", 64, "A B"},      {"\\0x09tab", 64, "\ttab"}, {"a\\zz", 64, "a\\zz"},
            {"a\\0X20", 64, "a\\0X20"},  // upper-case X is no escape
            {"end\\0x2", 64, "end\\0x2"}, {"end\\0x", 64, "end\\0x"}, {"end\\", 64, "end\\"},
            {"abcdef", 4, "abc"},         {"A\\0x20B", 2, "A"},
        };
    for (auto &c : cases) {
        // the text sits at the very end of its own block so that reading
        // past it is caught by the address sanitizer
        size_t len = strlen(c.field) + 1;
        char *exact = (char *)malloc(len);
        memcpy(exact, c.field, len);
        char out[64];
        EXPECT_TRUE(Com_FieldStringToPlayerName(out, c.size, exact)) << c.field;
        EXPECT_STREQ(out, c.name) << c.field;
        free(exact);
    }
    char out[4] = "xyz";
    EXPECT_FALSE(Com_FieldStringToPlayerName(nullptr, 4, "a"));
    EXPECT_FALSE(Com_FieldStringToPlayerName(out, 4, nullptr));
    EXPECT_TRUE(Com_FieldStringToPlayerName(out, 0, "a"));
    EXPECT_STREQ(out, "xyz");
}

// ---------------------------------------------------------------------------
// matching
// ---------------------------------------------------------------------------

TEST(Filter, Patterns) {
    struct {
        const char *pattern;
        const char *name;
        bool caseSensitive;
        bool match;
    } cases[] = {
        {"r_*", "r_mode", true, true},    {"r_m", "r_mode", true, true},  // a prefix is enough
        {"r_mode", "r_m", true, false},   {"*mode", "r_mode", true, true},    {"*MODE", "r_mode", false, true},
        {"*MODE", "r_mode", true, false}, {"*x*", "r_mode", true, false},     {"*", "", true, true},
        {"", "anything", true, true},     {"r*e", "r_mode", true, true},      {"*o*e", "r_mode", true, true},
        {"?_mode", "r_mode", true, true}, {"r_mode?", "r_mode", true, false},  // the name has ended
        {"[a-c]x", "bx", true, true},     {"[a-c]x", "Bx", true, false},      {"[a-c]x", "Bx", false, true},
        {"[a-c]x", "dx", false, false},   {"[xyz]", "y", true, true},         {"[[[a]b", "ab", true, true},  // a run of '[' is one
        {"[]]x", "]x", true, true},  // "]]" in a class is a literal ']'
        {"[a-]", "-", true, true},   // a '-' before the closing ']' is an item
        {"[a-c", "b", true, true},   // an unclosed class ends with the pattern
        {"[abc", "d", true, false},       {"[a-", "a", true, true},           {"[", "a", true, false},
        {"x[a]", "x", true, false},       {"*[a", "x[a", true, true},  // '[' after '*' is a literal character
        {"*[a", "xa", true, false},
    };
    for (auto &c : cases) {
        // the pattern sits at the end of its own block (see above)
        size_t len = strlen(c.pattern) + 1;
        char *exact = (char *)malloc(len);
        memcpy(exact, c.pattern, len);
        EXPECT_EQ(Com_Filter(exact, c.name, c.caseSensitive) != 0, c.match)
            << c.pattern << " ~ " << c.name << (c.caseSensitive ? " (case)" : "");
        free(exact);
    }
}

TEST(Filter, PathsTreatBackslashColonAndSlashAlike) {
    EXPECT_TRUE(Com_FilterPath("maps\\*.bsp", "maps/q3dm1.bsp", qfalse));
    EXPECT_TRUE(Com_FilterPath("maps/*.bsp", "MAPS\\x.BSP", qfalse));
    EXPECT_TRUE(Com_FilterPath("c:dir/f", "c/dir\\f", qtrue));
    EXPECT_FALSE(Com_FilterPath("maps/*.bsp", "maps/x.txt", qfalse));
    // only 63 characters of each take part
    std::string longPath = std::string(63, 'p') + "TAIL";
    EXPECT_TRUE(Com_FilterPath((std::string(63, 'p') + "OTHER").c_str(), longPath.c_str(), qtrue));
}

TEST(Filter, StringContains) {
    const char *text = "abcabc";
    EXPECT_EQ(Com_StringContains(text, "", qtrue), text);
    EXPECT_EQ(Com_StringContains(text, "ca", qtrue), text + 2);
    EXPECT_EQ(Com_StringContains(text, "CA", qtrue), nullptr);
    EXPECT_EQ(Com_StringContains(text, "CA", qfalse), text + 2);
    EXPECT_EQ(Com_StringContains(text, "abc", qtrue), text);
    EXPECT_EQ(Com_StringContains("ab", "abc", qtrue), nullptr);
}

// ---------------------------------------------------------------------------
// small shared routines
// ---------------------------------------------------------------------------

TEST(SharedRoutines, VoipTargets) {
    uint8_t none[2] = {0, 0};
    uint8_t some[2] = {0x04, 0x02};  // clients 2 and 9
    EXPECT_FALSE(Com_IsVoipTarget(none, 2, -1));
    EXPECT_TRUE(Com_IsVoipTarget(some, 2, -1));
    EXPECT_TRUE(Com_IsVoipTarget(some, 2, 2));
    EXPECT_FALSE(Com_IsVoipTarget(some, 2, 3));
    EXPECT_TRUE(Com_IsVoipTarget(some, 2, 9));
    EXPECT_FALSE(Com_IsVoipTarget(some, 1, 9));  // outside a 1-byte set
    EXPECT_EQ(Com_IsVoipTarget(some, 2, 9), qtrue);
}

TEST(SharedRoutines, SortNamesAndRealTime) {
    const char *names[] = {"b", "C", "a", "B"};
    qsort(names, 4, sizeof(names[0]), Com_strCompare);
    EXPECT_STREQ(names[0], "B");
    EXPECT_STREQ(names[1], "C");
    EXPECT_STREQ(names[2], "a");
    EXPECT_STREQ(names[3], "b");

    qtime_t t;
    memset(&t, -1, sizeof(t));
    int before = (int)time(nullptr);
    int now = Com_RealTime(&t);
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2);
    EXPECT_GE(t.tm_mon, 0);
    EXPECT_LE(t.tm_mon, 11);
    EXPECT_GE(t.tm_year, 100);
    EXPECT_GE(t.tm_mday, 1);
    EXPECT_GE(Com_RealTime(nullptr), now);
}

TEST_F(CompletionTest, InfoPrintAlignsKeysAndFlagsAMissingValue) {
    TH_CaptureBegin();
    Info_Print("\\name\\val\\a_key_longer_than_twenty\\x\\last");
    std::string out = TH_Captured();
    TH_CaptureEnd();
    EXPECT_EQ(out,
              "name                 val\n"
              "a_key_longer_than_twenty x\n"
              "last                 MISSING VALUE\n");

    TH_CaptureBegin();
    Info_Print("k\\\\");  // no leading backslash, an empty value
    EXPECT_STREQ(TH_Captured(), "k                    \n");
    TH_CaptureEnd();
}

// ---------------------------------------------------------------------------
// file names
// ---------------------------------------------------------------------------

class CompletionFsTest : public FsTest {};

TEST_F(CompletionFsTest, ExecCompletesConfigurationFileNames) {
    Write(install.path, BASEGAME "/autoexec.cfg", "");
    Write(home.path, BASEGAME "/server_a.cfg", "");
    Write(home.path, BASEGAME "/server_b.cfg", "");
    Write(home.path, BASEGAME "/server_c.txt", "");
    StartFS();
    EXPECT_EQ(TH_Complete("exec auto").line, "exec autoexec.cfg ");
    thCompletion_t r = TH_Complete("execq serv");
    EXPECT_EQ(r.line, "execq server_");
    EXPECT_EQ(r.printed, "]execq server_\n    server_a.cfg\n    server_b.cfg\n");
    EXPECT_EQ(TH_Complete("exec a b").line, "exec a b");  // only the first argument
}
