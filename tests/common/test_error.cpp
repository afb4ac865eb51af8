// The error path: levels, the error storm, the error cvars, fatal exits.
#include "support/harness.h"

// Raises errors through Com_Error and checks the level that takes effect, the cvars that record
// them and the exit code. TH_Catch returns the effective level to the test, while the death tests
// let the process end in a child. Quick errors add up across calls, so tests clear the state or
// pause where they need a fresh count.
class ErrorTest : public CoreTest {};

static thError_t RaiseDrop(const char *text) {
    // The text goes through "%s", so percent signs in it are not taken as formats.
    return TH_Catch([&] { Com_Error(ERRLVL_DROP, "%s", text); });
}

TEST_F(ErrorTest, FifthQuickDropErrorIsFatal) {
    for (int i = 0; i < 4; i++) {
        thError_t err = RaiseDrop("quick");
        EXPECT_EQ(err.level, ERRLVL_DROP) << "error " << i;
    }
    EXPECT_EQ(RaiseDrop("quick").level, ERRLVL_FATAL);
    // a pause of 100 ms starts the count again
    Sys_Sleep(110);
    EXPECT_EQ(RaiseDrop("later").level, ERRLVL_DROP);
}

TEST_F(ErrorTest, LevelsAndTheErrorCvars) {
    struct {
        int level;
        int effective;
        const char *code;
    } cases[] = {
        {ERRLVL_DROP, ERRLVL_DROP, "1"},
        {ERRLVL_SERVERDISCONNECT, ERRLVL_SERVERDISCONNECT, "2"},
        {7, ERRLVL_FATAL, "7"},  // unknown levels are fatal
    };
    for (auto &c : cases) {
        Com_ClearErrorState();
        thError_t err = TH_Catch([&] { Com_Error(c.level, "level %d", c.level); });
        EXPECT_EQ(err.level, c.effective);
        // The code cvar keeps the level passed in: 7 stays "7" although it is handled as fatal.
        EXPECT_STREQ(Cvar_VariableString("com_errorCode"), c.code);
        EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), va("level %d", c.level));
    }
    // a plain disconnect keeps the previous message
    Com_ClearErrorState();
    TH_Catch([] { Com_Error(ERRLVL_DISCONNECT, "quiet"); });
    EXPECT_STREQ(Cvar_VariableString("com_errorCode"), "3");
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "level 7");
}

TEST_F(ErrorTest, BuildScriptMakesEveryErrorFatal) {
    Cvar_Set("com_buildScript", "1");
    thError_t err = RaiseDrop("built");
    EXPECT_EQ(err.level, ERRLVL_FATAL);
    EXPECT_STREQ(Cvar_VariableString("com_errorCode"), "1");
    // Switched off again so that later errors keep their own level.
    Cvar_Set("com_buildScript", "0");
}

using ErrorDeathTest = ErrorTest;

TEST_F(ErrorDeathTest, FatalErrorExitsWithCode3) {
    EXPECT_EXIT(Com_Error(ERRLVL_FATAL, "the end"), ::testing::ExitedWithCode(3), "the end");
}

TEST_F(ErrorDeathTest, ErrorWhileHandlingAnErrorIsRecursive) {
    // The block runs in a child process, so the globals set in it stay unchanged here.
    EXPECT_EXIT(
        {
            com_errorEntered = 1;
            Y_strncpyz(com_errorText, "first", sizeof(com_errorText));
            Com_Error(ERRLVL_DROP, "second");
        },
        ::testing::ExitedWithCode(3), "recursive error after: first");
}
