// Console variables: creation and ownership rules, refusals and their
// messages, the latch, ranges, toggles, the module copy, info strings, the
// listings and the variable commands.
#include <fstream>
#include <sstream>
#include <string>

#include "support/fs_fixture.h"
#include "support/harness.h"

// Checks console variable behaviour both by direct calls and by command lines given to TH_Run,
// whose printed text is compared literally. Record pointers are held across calls, so a test can
// see that the same record was changed, latched or reused. TH_Catch turns a raised error into a
// value with level and text, and Com_ClearErrorState comes between errors raised within one test.
// The last fixture adds a file system, writes archived variables to a configuration file and
// executes it to get the values back.
class CvarTest : public CoreTest {
   protected:
};

TEST_F(CvarTest, LookupIgnoresLetterCaseAndUnknownNamesReadAsEmpty) {
    cvarRecord_t *v = Cvar_Get("Test_Var", "2.5", 0);
    EXPECT_EQ(Cvar_FindVar("test_VAR"), v);
    EXPECT_STREQ(v->name, "Test_Var");
    EXPECT_FLOAT_EQ(Cvar_VariableValue("TEST_var"), 2.5f);
    // The integer form drops the fraction: "2.5" reads as 2.
    EXPECT_EQ(Cvar_VariableIntegerValue("test_var"), 2);
    EXPECT_EQ(Cvar_FindVar("Sv_Cheats")->flags, CVAR_ROM | CVAR_SYSTEMINFO);

    EXPECT_STREQ(Cvar_VariableString("nothing"), "");
    EXPECT_EQ(Cvar_VariableValue("nothing"), 0.0f);
    EXPECT_EQ(Cvar_VariableIntegerValue("nothing"), 0);
    // Filled with junk first, so the empty result shows that the buffer is written even for an
    // unknown name.
    char buf[8] = "junk";
    Cvar_VariableStringBuffer("nothing", buf, sizeof(buf));
    EXPECT_STREQ(buf, "");
    // The marker is the top bit, which does not fit a signed int, so both sides are compared as
    // unsigned.
    EXPECT_EQ((unsigned)Cvar_Flags("nothing"), 0x80000000u);

    // Cvar_Flags adds CVAR_MODIFIED while this field is set. Clearing it here means the bit seen
    // below can only come from the Cvar_Set.
    v->modified = qfalse;
    EXPECT_EQ(Cvar_Flags("test_var"), 0);
    Cvar_Set("test_var", "3");
    EXPECT_EQ(Cvar_Flags("test_var"), CVAR_MODIFIED);
    // Creation counts as the first modification and the Cvar_Set as the second.
    EXPECT_EQ(v->modificationCount, 2);
}

TEST_F(CvarTest, BadNamesBecomeBADNAME) {
    for (const char *bad : {"a;b", "a\\b", "a\"b"}) {
        TH_CaptureBegin();
        cvarRecord_t *v = Cvar_Get(bad, "1", 0);
        EXPECT_EQ(std::string(TH_Captured()), std::string("invalid cvar name string: ") + bad + "\n");
        TH_CaptureEnd();
        EXPECT_STREQ(v->name, "BADNAME");
    }
    // A null default for a variable that does not exist yet is a fatal error, not an empty value.
    thError_t err = TH_Catch([] { Cvar_Get("x", nullptr, 0); });
    EXPECT_EQ(err.level, ERRLVL_FATAL);
    EXPECT_STREQ(err.text, "Cvar_Get: NULL parameter");
}

TEST_F(CvarTest, UnforcedSetsAreRefusedWithTheirMessage) {
    struct {
        int flags;
        bool cheats;
        const char *message;
    } cases[] = {
        {CVAR_ROM, true, "v is read only.\n"},
        {CVAR_INIT, true, "v is write protected.\n"},
        {CVAR_CHEAT, false, "v is cheat protected.\n"},
        {CVAR_ROM | CVAR_CHEAT, false, "v is read only.\n"},
        {CVAR_CHEAT, true, ""},
        {CVAR_ARCHIVE, false, ""},
    };
    for (auto &c : cases) {
        // The CVAR_CHEAT rows depend on this, so it must be set before the command runs. Where
        // CVAR_ROM is also set, its message is the one printed.
        Cvar_Set("sv_cheats", c.cheats ? "1" : "0");
        cvarRecord_t *v = Cvar_Get("v", "old", c.flags);
        // Creating the variable may already have announced flags; clearing here leaves only what
        // the set command adds.
        cvar_modifiedFlags = 0;
        EXPECT_EQ(TH_Run("set v new\n"), c.message) << c.flags;
        // An empty expected message marks a row whose change goes through.
        bool refused = c.message[0] != 0;
        EXPECT_STREQ(v->string, refused ? "old" : "new") << c.flags;
        // the flags were announced even for a refused change
        EXPECT_EQ(cvar_modifiedFlags & c.flags, c.flags);
        // forced sets always pass
        Cvar_Set("v", "forced");
        EXPECT_STREQ(v->string, "forced");
        // Removes the record so that the next row can create "v" with just its own flags and its
        // "old" value.
        Cvar_Unset(v);
    }
}

TEST_F(CvarTest, UserVariableIsTakenOverByTheEngine) {
    EXPECT_EQ(TH_Run("set foo bar\n"), "");
    cvarRecord_t *v = Cvar_FindVar("foo");
    ASSERT_NE(v, nullptr);
    // Creation by the set command marks the variable as the user's, and the typed value serves as
    // its default until the engine asks for it.
    EXPECT_EQ(v->flags, CVAR_USER_CREATED);
    EXPECT_STREQ(v->resetString, "bar");

    // The engine's request reuses the user's record, so pointers to it stay valid. With CVAR_ROM
    // the engine value replaces both the current value and the default, and the user mark goes.
    EXPECT_EQ(Cvar_Get("foo", "x", CVAR_ROM), v);
    EXPECT_STREQ(v->string, "x");
    EXPECT_STREQ(v->resetString, "x");
    EXPECT_EQ(v->flags, CVAR_ROM);

    // without CVAR_ROM the user's value stays
    TH_Run("set keep mine\n");
    // Only the default and the flags are taken over here: "mine" stays current, while a reset
    // would now give "engine".
    cvarRecord_t *k = Cvar_Get("keep", "engine", CVAR_ARCHIVE);
    EXPECT_STREQ(k->string, "mine");
    EXPECT_STREQ(k->resetString, "engine");
    EXPECT_EQ(k->flags, CVAR_ARCHIVE);
}

TEST_F(CvarTest, OwnershipFlagsStayOnlyWhileEveryCreatorAsks) {
    cvarRecord_t *v = Cvar_Get("own", "1", CVAR_SERVER_CREATED | CVAR_VM_CREATED);
    // Asking again with both ownership flags keeps both.
    Cvar_Get("own", "1", CVAR_SERVER_CREATED | CVAR_VM_CREATED);
    EXPECT_EQ(v->flags, CVAR_SERVER_CREATED | CVAR_VM_CREATED);
    // One request without the flags is enough to drop them, and the variable then counts as the
    // engine's.
    Cvar_Get("own", "1", 0);
    EXPECT_EQ(v->flags, 0);
    // an engine variable never becomes module- or server-created
    Cvar_Get("own", "1", CVAR_SERVER_CREATED | CVAR_VM_CREATED);
    EXPECT_EQ(v->flags, 0);
}

TEST_F(CvarTest, LatchWaitsCancelsAndAppliesOnTheNextGet) {
    cvarRecord_t *v = Cvar_Get("lat", "1", CVAR_LATCH);
    // An unforced set of a latched variable leaves the string alone and parks the new text in
    // latchedString.
    EXPECT_EQ(TH_Run("set lat 2\n"), "lat will be changed upon restarting.\n");
    EXPECT_STREQ(v->string, "1");
    EXPECT_STREQ(v->latchedString, "2");
    EXPECT_EQ(TH_Run("lat\n"), "\"lat\" is:\"1^7\", the default\nlatched: \"2\"\n");
    // Repeating the pending value prints nothing, so the restart notice appears once per new
    // value.
    EXPECT_EQ(TH_Run("set lat 2\n"), "");  // already pending

    EXPECT_EQ(TH_Run("set lat 1\n"), "");  // back to the current value: cancelled
    EXPECT_EQ(v->latchedString, nullptr);

    TH_Run("set lat 3\n");
    // Read after the set, so the difference checked below comes from applying the latched value
    // alone.
    int count = v->modificationCount;
    // This request makes "3" current and clears the latch. The default "1" passed here does not
    // override the pending value.
    EXPECT_EQ(Cvar_Get("lat", "1", CVAR_LATCH), v);
    EXPECT_STREQ(v->string, "3");
    EXPECT_EQ(v->latchedString, nullptr);
    EXPECT_EQ(v->modificationCount, count + 1);

    // a forced set drops the pending value
    TH_Run("set lat 4\n");
    Cvar_Set("lat", "5");
    EXPECT_STREQ(v->string, "5");
    EXPECT_EQ(v->latchedString, nullptr);
}

TEST_F(CvarTest, RangeValidationClampsAndExplains) {
    struct {
        const char *set;
        const char *stored;
        const char *message;
    } integral[] = {
        {"3.7", "3", "WARNING: cvar 'r' must be integral, setting to 3\n"},
        {"-0.5", "0", "WARNING: cvar 'r' must be integral, setting to 0\n"},
        {"abc", "5", "WARNING: cvar 'r' must be numeric, setting to 5\n"},
        {"nan", "5", "WARNING: cvar 'r' must be numeric, setting to 5\n"},
        {"inf", "10", "WARNING: cvar 'r' must be integral and is out of range (max 10), setting to 10\n"},
        {"20", "10", "WARNING: cvar 'r' out of range (max 10), setting to 10\n"},
        {"-1", "0", "WARNING: cvar 'r' out of range (min 0), setting to 0\n"},
        {"12.5", "10", "WARNING: cvar 'r' must be integral and is out of range (max 10), setting to 10\n"},
        {"7", "7", ""},
    };
    cvarRecord_t *r = Cvar_Get("r", "5", 0);
    // Bounds are inclusive and the last argument demands whole numbers. Fractions are cut toward
    // zero, so 3.7 gives 3 and -0.5 gives 0, which is still in range. A value such as 12.5 breaks
    // both rules, and one message names both.
    Cvar_CheckRange(r, 0, 10, qtrue);
    for (auto &c : integral) {
        // The forced set puts 5 back, so a value left by the previous row cannot pass for this
        // row's result.
        Cvar_Set("r", "5");
        EXPECT_EQ(TH_Run(std::string("set r ") + c.set + "\n"), c.message) << c.set;
        EXPECT_STREQ(r->string, c.stored) << c.set;
    }

    // a default outside the range, and bounds that are not whole
    cvarRecord_t *f = Cvar_Get("f", "50", 0);
    // Setting a range checks the present value at once: 50 is above 1.5 and is stored as
    // "1.500000".
    Cvar_CheckRange(f, 0.5f, 1.5f, qfalse);
    EXPECT_STREQ(f->string, "1.500000");
    // Text that is no number is replaced by the default before the bounds are tested. The default
    // 50 is itself too high, hence the double complaint and 1.5; the current value would have been
    // in range.
    EXPECT_EQ(TH_Run("set f junk\n"), "WARNING: cvar 'f' must be numeric and is out of range (max 1.500000), setting to 1.500000\n");
    EXPECT_EQ(TH_Run("set f 0.25\n"), "WARNING: cvar 'f' out of range (min 0.500000), setting to 0.500000\n");
    EXPECT_STREQ(f->string, "0.500000");
    EXPECT_FLOAT_EQ(f->value, 0.5f);

    // a later Cvar_Get validates the default without a word
    TH_CaptureBegin();
    // 99 is above the maximum of 10 set earlier, yet no warning may be printed for it.
    Cvar_Get("r", "99", 0);
    EXPECT_STREQ(TH_Captured(), "");
    TH_CaptureEnd();
}

TEST_F(CvarTest, ToggleCyclesThroughItsValues) {
    struct {
        const char *before;  // null: the variable does not exist
        const char *args;
        const char *after;
    } cases[] = {
        {"0", "", "1"},       {"5", "", "0"},       {"0.5", "", "0"},       {nullptr, "", "1"},
        {"b", " a b c", "c"}, {"c", " a b c", "a"}, {"zzz", " a b c", "a"}, {"a", " a a b", "a"},
    };
    for (auto &c : cases) {
        cvarRecord_t *t = Cvar_FindVar("t");
        // Each row needs a new variable, and the row with a null start needs none at all.
        if (t) Cvar_Unset(t);
        if (c.before) Cvar_Get("t", c.before, 0);
        // Without a list, a nonzero value becomes 0 and a zero or absent one becomes 1; 0.5 counts
        // as nonzero. With a list, the entry after the first match is taken, wrapping at the end,
        // and an unlisted value gives the first entry. So "a" in "a a b" moves to the second "a"
        // and never reaches "b".
        TH_Run(std::string("toggle t") + c.args + "\n");
        EXPECT_STREQ(Cvar_VariableString("t"), c.after) << (c.before ? c.before : "(none)") << c.args;
    }
    // A list needs at least two values to toggle between.
    EXPECT_EQ(TH_Run("toggle t a\n"), "toggle: nothing to toggle to\n");
    EXPECT_EQ(TH_Run("toggle\n"), "usage: toggle <variable> [value1, value2, ...]\n");
}

TEST_F(CvarTest, ModuleCopyFollowsTheVariable) {
    vmCvar_t vc;
    // Fills the copy with a pattern, so the fields checked below must have been written by
    // Cvar_Register.
    memset(&vc, 0x7f, sizeof(vc));
    Cvar_Register(&vc, "vmv", "7", CVAR_ARCHIVE);
    cvarRecord_t *v = Cvar_FindVar("vmv");
    ASSERT_NE(v, nullptr);
    // Registration adds CVAR_VM_CREATED to the flags the module asked for.
    EXPECT_EQ(v->flags, CVAR_ARCHIVE | CVAR_VM_CREATED);
    EXPECT_EQ(vc.modificationCount, 1);
    EXPECT_EQ(vc.integer, 7);
    EXPECT_STREQ(vc.string, "7");

    Cvar_Set("vmv", "8.5");
    // The copy is brought up to date by this call, which finds the variable through the handle
    // stored at registration.
    Cvar_Update(&vc);
    EXPECT_EQ(vc.modificationCount, 2);
    EXPECT_FLOAT_EQ(vc.value, 8.5f);
    EXPECT_EQ(vc.integer, 8);
    EXPECT_STREQ(vc.string, "8.5");

    // handles out of the table, and values too long for the copy
    struct {
        int handle;
        const char *message;
    } bad[] = {
        {-1, "Cvar_Update: handle out of range"},
        {INT32_MIN, "Cvar_Update: handle out of range"},
        {1 << 20, "Cvar_Update: handle out of range"},
    };
    for (auto &b : bad) {
        // Works on a second copy, so vc keeps its valid handle for the checks after the loop.
        vmCvar_t w = vc;
        w.handle = b.handle;
        Com_ClearErrorState();
        thError_t err = TH_Catch([&] { Cvar_Update(&w); });
        EXPECT_TRUE(err.raised) << b.handle;
        EXPECT_EQ(err.level, ERRLVL_DROP);
        EXPECT_STREQ(err.text, b.message);
    }
    // The copy holds 255 characters and the terminating zero. 256 characters raise an error
    // instead of being cut, though the variable itself accepts them; 255 fit exactly.
    std::string longValue(256, 'L');
    Cvar_Set("vmv", longValue.c_str());
    Com_ClearErrorState();
    thError_t err = TH_Catch([&] { Cvar_Update(&vc); });
    EXPECT_EQ(err.level, ERRLVL_DROP);
    EXPECT_EQ(std::string(err.text), "Cvar_Update: src " + longValue + " length 256 exceeds MAX_CVAR_VALUE_STRING");
    Cvar_Set("vmv", std::string(255, 'S').c_str());
    Cvar_Update(&vc);
    EXPECT_EQ(strlen(vc.string), 255u);

    // a removed variable's handle refreshes nothing
    Cvar_Unset(v);
    // A count that differs from the record's would normally call for a refresh, so finding -1
    // untouched shows that the copy was left alone.
    vc.modificationCount = -1;
    err = TH_Catch([&] { Cvar_Update(&vc); });
    EXPECT_FALSE(err.raised);
    EXPECT_EQ(vc.modificationCount, -1);
}

TEST_F(CvarTest, ModulesCannotAskForOrTouchProtectedVariables) {
    // Of the flags requested here only CVAR_ARCHIVE survives; the others are removed and
    // CVAR_VM_CREATED is added. A null copy is allowed and just creates the variable.
    Cvar_Register(
        nullptr, "asks", "1",
        CVAR_ROM | CVAR_ARCHIVE | CVAR_USER_CREATED | CVAR_SERVER_CREATED | CVAR_PROTECTED | CVAR_MODIFIED | (int)CVAR_NONEXISTENT);
    EXPECT_EQ(Cvar_FindVar("asks")->flags, CVAR_ARCHIVE | CVAR_VM_CREATED);

    cvarRecord_t *p = Cvar_Get("prot", "home", CVAR_PROTECTED | CVAR_ROM);
    vmCvar_t vc;
    // Registering an existing protected variable changes neither its flags nor its default, but
    // the copy is still filled.
    Cvar_Register(&vc, "prot", "evil", CVAR_ARCHIVE);
    EXPECT_EQ(p->flags, CVAR_PROTECTED | CVAR_ROM);
    EXPECT_STREQ(p->resetString, "home");
    EXPECT_STREQ(vc.string, "home");  // the module may still read it

    thError_t err = TH_Catch([] { Cvar_SetSafe("prot", "evil"); });
    EXPECT_EQ(err.level, ERRLVL_DROP);
    EXPECT_STREQ(err.text, "Restricted source tried to set \"prot\" to \"evil\"");
    Com_ClearErrorState();
    // The name is matched without regard to case and reported as the caller spelled it. A null
    // value selects the shorter message, as there is no text to quote.
    err = TH_Catch([] { Cvar_SetSafe("PROT", nullptr); });
    EXPECT_STREQ(err.text, "Restricted source tried to modify \"PROT\"");
    Com_ClearErrorState();
    // Whole numbers are formatted without decimals, others with six: 3 becomes "3" and 2.25
    // becomes "2.250000".
    err = TH_Catch([] { Cvar_SetValueSafe("prot", 3); });
    EXPECT_STREQ(err.text, "Restricted source tried to set \"prot\" to \"3\"");
    EXPECT_STREQ(p->string, "home");

    // other variables are set forced: read-only ones included
    Cvar_Get("ro", "1", CVAR_ROM);
    Cvar_SetSafe("ro", "2");
    EXPECT_STREQ(Cvar_VariableString("ro"), "2");
    Cvar_SetValueSafe("ro", 2.25f);
    EXPECT_STREQ(Cvar_VariableString("ro"), "2.250000");
    Cvar_SetValue("ro", -4);
    EXPECT_STREQ(Cvar_VariableString("ro"), "-4");
}

TEST_F(CvarTest, InfoStringsOfFlaggedVariables) {
    Cvar_Get("ia", "1", CVAR_USERINFO);
    Cvar_Get("ib", "", CVAR_USERINFO);
    Cvar_Get("ic", "3", CVAR_USERINFO);
    Cvar_Get("id", "x", 0);
    // the small form puts each pair in front and skips empty values; the big
    // form appends and keeps them
    EXPECT_STREQ(Cvar_InfoString(CVAR_USERINFO), "\\ia\\1\\ic\\3");
    // Variables are visited newest first, so appending gives ic, ib, ia, while putting pairs in
    // front gives ia before ic. The empty value of ib shows as two backslashes in a row.
    EXPECT_STREQ(Cvar_InfoString_Big(CVAR_USERINFO), "\\ic\\3\\ib\\\\ia\\1");
    char small[8];
    // Eight bytes hold seven characters and the terminating zero, so the string is cut in the
    // middle of a key.
    Cvar_InfoStringBuffer(CVAR_USERINFO, small, sizeof(small));
    EXPECT_STREQ(small, "\\ia\\1\\i");
}

TEST_F(CvarTest, PrintShowsDefaultLatchAndDescription) {
    cvarRecord_t *v = Cvar_Get("pv", "Def", CVAR_LATCH);
    EXPECT_EQ(TH_Run("print pv\n"), "\"pv\" is:\"Def^7\", the default\n");
    // Forced, because a plain set would only latch the value and leave the current one unchanged.
    Cvar_Set("pv", "dEF");  // the default test ignores letter case
    EXPECT_EQ(TH_Run("pv\n"), "\"pv\" is:\"dEF^7\", the default\n");
    Cvar_Set("pv", "other");
    Cvar_SetDescription(v, "what it does");
    Cvar_SetDescription(v, "");  // ignored
    // An empty description does not erase the earlier one, which is printed on its own line.
    EXPECT_EQ(TH_Run("pv\n"), "\"pv\" is:\"other^7\" default:\"Def^7\"\nwhat it does\n");
    Cvar_Get("rov", "1", CVAR_ROM);
    // For a read-only variable neither the default nor the remark about it is printed.
    EXPECT_EQ(TH_Run("print rov\n"), "\"rov\" is:\"1^7\"\n");
    EXPECT_EQ(TH_Run("print\n"), "usage: print <variable>\n");
    EXPECT_EQ(TH_Run("print nope\n"), "Cvar nope does not exist.\n");
}

TEST_F(CvarTest, SetCommandsAddTheirFlag) {
    struct {
        const char *cmd;
        int flag;
    } cases[] = {{"set", 0}, {"seta", CVAR_ARCHIVE}, {"sets", CVAR_SERVERINFO}, {"setu", CVAR_USERINFO}};
    for (auto &c : cases) {
        cvar_modifiedFlags = 0;
        std::string name = std::string("x_") + c.cmd;
        // Arguments are joined by single spaces, with quotes and extra blanks gone: 1 "2 3"  4 is
        // stored as 1 2 3 4.
        TH_Run(std::string(c.cmd) + " " + name + " 1 \"2 3\"  4\n");
        cvarRecord_t *v = Cvar_FindVar(name.c_str());
        ASSERT_NE(v, nullptr) << c.cmd;
        EXPECT_STREQ(v->string, "1 2 3 4");
        EXPECT_EQ(v->flags, CVAR_USER_CREATED | c.flag) << c.cmd;
        EXPECT_EQ(cvar_modifiedFlags & c.flag, c.flag);
        EXPECT_EQ(TH_Run(std::string(c.cmd) + "\n"), std::string("usage: ") + c.cmd + " <variable> <value>\n");
    }
    // With a name but no value the command prints the variable and changes nothing.
    EXPECT_EQ(TH_Run("set sv_cheats\n"), "\"sv_cheats\" is:\"1^7\"\n");
    // typing a variable's name with a value sets it, not forced
    TH_Run("x_set to be\n");
    EXPECT_STREQ(Cvar_VariableString("x_set"), "to be");
}

TEST_F(CvarTest, ResetUnsetAndRestart) {
    Cvar_Get("rs", "def", 0);
    Cvar_Set("rs", "changed");
    EXPECT_EQ(TH_Run("reset rs\n"), "");
    EXPECT_STREQ(Cvar_VariableString("rs"), "def");
    EXPECT_EQ(TH_Run("reset\n"), "usage: reset <variable>\n");

    EXPECT_EQ(TH_Run("unset\n"), "Usage: unset <varname>\n");
    // Only variables that still carry the user mark can be unset by command; an unknown name is
    // passed over silently.
    EXPECT_EQ(TH_Run("unset sv_cheats\n"), "Error: unset: Variable sv_cheats is not user created.\n");
    EXPECT_EQ(TH_Run("unset neverexisted\n"), "");
    TH_Run("set mine 1\n");
    // Kept for its address alone: after the unset the record may belong to another variable.
    cvarRecord_t *slot = Cvar_FindVar("mine");
    EXPECT_EQ(TH_Run("unset mine\n"), "");
    EXPECT_EQ(Cvar_FindVar("mine"), nullptr);
    EXPECT_EQ(Cvar_Get("reuses", "1", 0), slot);  // the freed record is reused

    Cvar_Get("norm", "n", 0);
    Cvar_Get("init", "i", CVAR_INIT);
    Cvar_Get("norest", "k", CVAR_NORESTART);
    Cvar_Get("mod", "m", CVAR_VM_CREATED);
    Cvar_Set("norm", "N");
    // Cvar_Set is forced, so even the CVAR_INIT variable takes a new value before the restart.
    Cvar_Set("init", "I");
    Cvar_Set("norest", "K");
    Cvar_Set("mod", "M");
    TH_Run("set user 1\n");
    // The restart puts plain and module variables back to their defaults, skips those with
    // CVAR_INIT or CVAR_NORESTART, and removes the user's.
    TH_Run("cvar_restart\n");
    EXPECT_STREQ(Cvar_VariableString("norm"), "n");
    EXPECT_STREQ(Cvar_VariableString("init"), "I");
    EXPECT_STREQ(Cvar_VariableString("norest"), "K");
    EXPECT_STREQ(Cvar_VariableString("mod"), "m");  // kept, reset to its default
    EXPECT_EQ(Cvar_FindVar("user"), nullptr);
    Cvar_Restart(qtrue);  // the game restart also drops module variables
    EXPECT_EQ(Cvar_FindVar("mod"), nullptr);
    EXPECT_NE(Cvar_FindVar("norm"), nullptr);
}

TEST_F(CvarTest, CheatStateForcesCheatVariablesBack) {
    cvarRecord_t *c = Cvar_Get("cheaty", "0", CVAR_CHEAT | CVAR_LATCH);
    // Forced past the latch, so the variable has both a changed value and, after the next command,
    // a pending one to be undone.
    Cvar_Set("cheaty", "1");
    TH_Run("set cheaty 2\n");  // cheats are on by default: this latches
    ASSERT_NE(c->latchedString, nullptr);
    // Cheats must be off before Cvar_SetCheatState runs. It then restores the default "0" and
    // drops the pending "2".
    Cvar_Set("sv_cheats", "0");
    Cvar_SetCheatState();
    EXPECT_STREQ(c->string, "0");
    EXPECT_EQ(c->latchedString, nullptr);
}

TEST_F(CvarTest, ListingsCountEveryVariable) {
    int total = 0;
    // The completion callback is a plain function pointer, so its lambda cannot capture total and
    // reaches it through this static pointer.
    static int *counter;
    counter = &total;
    Cvar_CommandCompletion([](const char *) { (*counter)++; });

    std::string out = TH_Run("cvarlist sv_ch*\n");
    // The pattern limits the lines listed, not the total, which is compared with the number of
    // names completion reported.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), " s R      sv_cheats \"1\"\n");
    EXPECT_NE(out.find("\n\n" + std::to_string(total) + " total cvars\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" cvar indexes\n"), std::string::npos);

    Cvar_Get("lm", "a", CVAR_ARCHIVE | CVAR_LATCH);
    TH_Run("set lm b\n");
    Cvar_Get("other", "a", 0);
    Cvar_Set("other", "b");
    out = TH_Run("cvar_modified l*\n");
    // A pending value counts as a modification and is shown in place of the current one. The
    // pattern hides "other", but the total of 2 still includes it.
    EXPECT_EQ(out, "     AL   lm \"b\", default \"a\"\n\n2 total modified cvars\n");
}

TEST_F(CvarTest, TooManyVariablesIsFatalUnlessAnErrorIsBeingHandled) {
    int created = 0;
    thError_t err = TH_Catch([&] {
        char name[32];
        for (int i = 0; i < MAX_CVARS + 1; i++) {
            snprintf(name, sizeof(name), "many%d", i);
            Cvar_Get(name, "", 0);
            // Not reached for the request that fails, as the error leaves the lambda. The count
            // ends below MAX_CVARS because variables existing before the loop use up records too.
            created++;
        }
    });
    EXPECT_TRUE(err.raised);
    EXPECT_EQ(err.level, ERRLVL_FATAL);
    EXPECT_STREQ(err.text, "Error: Too many cvars, cannot create a new one!");
    EXPECT_LT(created, MAX_CVARS);

    Com_ClearErrorState();
    // While an error is being handled the full table gives a null result instead of a second
    // error, so callers on that path must expect null. The flag is reset afterwards, or later
    // errors would count as recursive.
    com_errorEntered = 1;
    EXPECT_EQ(Cvar_Get("onemore", "1", 0), nullptr);
    com_errorEntered = 0;
}

// ---------------------------------------------------------------------------
// "seta" lines of the configuration file
// ---------------------------------------------------------------------------

class CvarWriteTest : public FsTest {
   protected:
    // Writes the archived variables to a file of the home game folder and
    // returns its text and what was printed.
    std::string WriteConfig(std::string *printed) {
        fileHandle_t f = FS_FOpenFileWrite("written.cfg");
        // A handle of 0 means that the file could not be opened.
        EXPECT_NE(f, 0);
        TH_CaptureBegin();
        Cvar_WriteVariables(f);
        *printed = TH_Captured();
        TH_CaptureEnd();
        // Must be closed before the stream below opens it, so that the complete text is on disk.
        FS_FCloseFile(f);
        // Binary mode keeps the line endings as written, since the text is compared character by
        // character.
        std::ifstream in(Join(home.path, BASEGAME "/written.cfg"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(CvarWriteTest, ArchivedVariablesBecomeSetaLinesAndRunBackIn) {
    StartFS();
    Cvar_Get("w_plain", "1", CVAR_ARCHIVE);
    Cvar_Get("w_spaces", "a b;c // d", CVAR_ARCHIVE);
    Cvar_Get("w_latched", "old", CVAR_ARCHIVE | CVAR_LATCH);
    // Leaves "new" pending while "old" stays current; the file must hold the pending value.
    Cvar_SetLatched("w_latched", "new");
    Cvar_Get("w_notarchived", "x", 0);
    // name and value of 1014 characters fit the 1024-character line, 1015 do not
    std::string fits(1014 - 6, 'f'), tooLong(1015 - 9, 't');
    // The line adds nine characters: "seta ", a space, two quotes and the newline. 1014 + 9 + the
    // terminating zero = 1024, while 1015 would need 1025. The 6 and 9 subtracted above are the
    // lengths of the two names.
    Cvar_Get("w_fits", fits.c_str(), CVAR_ARCHIVE);
    Cvar_Get("w_toolong", tooLong.c_str(), CVAR_ARCHIVE);
    // texts that would end the quoted value or the line are not written
    Cvar_Get("w_quote", "x\" ; quit \"", CVAR_ARCHIVE);
    Cvar_Get("w_newline", "x\nquit", CVAR_ARCHIVE);
    Cvar_Get("w_return", "x\rquit", CVAR_ARCHIVE);
    // The name is checked like the value, as a line break there would also split the line.
    Cvar_Get("w_name\nquit", "1", CVAR_ARCHIVE);

    std::string printed;
    std::string text = WriteConfig(&printed);
    // Warnings come in the order the variables are visited, newest first, so the last one created
    // is named first.
    EXPECT_EQ(printed,
              "^3WARNING: value of variable \"w_name\nquit\" holds a quote or line break, not written to file\n"
              "^3WARNING: value of variable \"w_return\" holds a quote or line break, not written to file\n"
              "^3WARNING: value of variable \"w_newline\" holds a quote or line break, not written to file\n"
              "^3WARNING: value of variable \"w_quote\" holds a quote or line break, not written to file\n"
              "^3WARNING: value of variable \"w_toolong\" too long to write to file\n");
    std::string expected = "seta w_fits \"" + fits +
                           "\"\n"
                           "seta w_latched \"new\"\n"
                           "seta w_spaces \"a b;c // d\"\n"
                           "seta w_plain \"1\"\n";
    // other archived variables of the core come after ours (older)
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    // None of the refused texts may leave a piece behind that would run as a command of its own.
    EXPECT_EQ(text.find("quit"), std::string::npos);

    // running the file gives the values back
    Cvar_Set("w_plain", "2");
    Cvar_Set("w_spaces", "");
    TH_CaptureBegin();
    Cbuf_AddText("exec written.cfg\n");
    Cbuf_Execute();
    TH_CaptureEnd();
    EXPECT_STREQ(Cvar_VariableString("w_plain"), "1");
    // Inside quotes the semicolon does not end the command and the slashes do not start a comment.
    EXPECT_STREQ(Cvar_VariableString("w_spaces"), "a b;c // d");
    // This variable was not changed before the run, so the check shows that its long line was not
    // cut on reading.
    EXPECT_EQ(Cvar_VariableString("w_fits"), fits);
}
