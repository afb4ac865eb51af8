// The menu module host with the test modules: start and its version check,
// the system calls with their limits, the browser lists and ping list it
// reads, and bytecode modules handing buffers that leave their image.
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "client/hostile_buffers.h"
#include "client/ui_fixture.h"

// Each test loads the menu module with Start, fills the client globals it cares about (clc, cl,
// cls, cl_pinglist, cvars) by hand, and then issues module calls by number through TG_SystemCall.
// Results are judged by the return value, by what the call wrote into the scratch memory, by the
// printed text, or by the error that was raised. Start has to come first in a test, because the
// calls need a loaded module and uivm tells whether one is there. The last suite turns to bytecode
// modules and runs a table of buffer arguments through the same calls in both bytecode modes.
TEST_F(UiTest, VersionsFourAndSixStartAndOthersLeaveNoModule) {
    for (const char *version : {"4", "6"}) {
        setenv("YTEST_UI_VERSION", version, 1);
        // The second number the module prints at start follows this state: "ui: 1 1" while
        // connecting, and "ui: 1 0" below once the state is back to CONN_DISCONNECTED.
        clc.state = CONN_CONNECTING;  // a connection in progress
        EXPECT_TRUE(TH_InOrder(Start(VMMODE_NATIVE), {"ui: 1 1\n"})) << version;
        ASSERT_NE(uivm, nullptr) << version;
        EXPECT_EQ(Printed([] { CL_ShutdownUI(); }), "ui: 2 0\n");
        EXPECT_EQ(uivm, nullptr);
    }
    clc.state = CONN_DISCONNECTED;
    unsetenv("YTEST_UI_VERSION");
    EXPECT_TRUE(TH_InOrder(Start(VMMODE_NATIVE), {"ui: 1 0\n"}));
    EXPECT_TRUE(TH_InOrder(Printed([] { CL_ShutdownUI(); }), {"ui: 2 0\n"}));

    // Version 5 lies between the two accepted versions, so this shows that the check takes 4 and 6
    // as single values and not as a range.
    setenv("YTEST_UI_VERSION", "5", 1);
    thError_t e{};
    Start(VMMODE_NATIVE, &e);
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "User Interface is version 5, expected 6");
    // The drop must not leave a half-started module behind, so the pointer is null just as after a
    // normal shutdown.
    EXPECT_EQ(uivm, nullptr);
}

TEST_F(UiTest, ANativeModuleNeverRunsForAPureServerAndNoneAtAllIsFatal) {
    // The flag matters only while the module loads. It goes back to 0 right after Start so that
    // the second part of the test runs without it. Native mode is asked for, yet what loads is the
    // bytecode module.
    cl_connectedToPureServer = 1;
    Start(VMMODE_NATIVE);
    cl_connectedToPureServer = 0;
    ASSERT_NE(uivm, nullptr);
    EXPECT_FALSE(m.native);
    Unload();

    // Both the native library and the bytecode file have to go, since the first half showed that
    // one stands in for the other. With neither left the error is fatal, where a wrong version is
    // only a drop.
    unlink((std::string(base.path) + "/zuvaZU/uix86_64.so").c_str());
    unlink((std::string(base.path) + "/zuvaZU/vm/ui.yvm").c_str());
    thError_t e{};
    Start(VMMODE_NATIVE, &e);
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "VM_Create on UI failed");
}

TEST_F(UiTest, RestartsAndQuitAskedForNowWaitAtTheHeadOfTheBuffer) {
    Start(VMMODE_NATIVE);
    Record({"vid_restart", "snd_restart", "quit"});
    // An argument does not free snd_restart from waiting, and its notice names the bare command.
    // For quit the argument does matter: "quit x" runs at once and prints nothing.
    struct {
        const char *text;
        const char *notice;  // the yellow notice, or "" when it runs at once
    } cases[] = {
        {"vid_restart", "^3turning EXEC_NOW 'vid_restart' into EXEC_INSERT\n"},
        {"snd_restart fast", "^3turning EXEC_NOW 'snd_restart' into EXEC_INSERT\n"},
        {"quit", "^3turning EXEC_NOW 'quit' into EXEC_INSERT\n"},
        {"quit x", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ran.clear();
        std::string out = Printed([&] { TG_SystemCall(m, UI_CMD_EXECUTETEXT, {EXEC_NOW, Text(0, c.text)}); });
        EXPECT_EQ(out, c.notice);
        // Commands that ran are collected in ran, so an empty list after the call proves the text
        // was only put into the buffer. Cbuf_Execute then runs it, and the full text with its
        // arguments must appear exactly once.
        if (c.notice[0]) {
            EXPECT_TRUE(ran.empty());
            Cbuf_Execute();
        }
        ASSERT_EQ(ran.size(), 1u);
        EXPECT_EQ(ran[0], c.text);
    }
}

TEST_F(UiTest, CallsThatReadTheClientKeepToTheirLimits) {
    Start(VMMODE_NATIVE);

    // the console bit stays whatever the module asks
    Key_SetCatcher(KEYCATCH_CONSOLE);
    TG_SystemCall(m, UI_KEY_SETCATCHER, {0});
    EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
    TG_SystemCall(m, UI_KEY_SETCATCHER, {KEYCATCH_UI});
    // The module's own bit is added to the console bit and does not replace it, so the module
    // reads both back.
    EXPECT_EQ(TG_SystemCall(m, UI_KEY_GETCATCHER), KEYCATCH_CONSOLE | KEYCATCH_UI);
    Key_SetCatcher(0);

    // configstrings: the last one works, one past it leaves the buffer alone
    gameState_t *gs = &cl.gameState;
    // A small gamestate built by hand. Offset 0 stands for an unset string, so the text starts at
    // byte 1; "last" and its terminator fill bytes 1 to 5, which leaves dataCount at 6.
    memset(gs, 0, sizeof(*gs));
    gs->dataCount = 1;
    gs->stringOffsets[MAX_CONFIGSTRINGS - 1] = 1;
    memcpy(gs->stringData + 1, "last", 5);
    gs->dataCount = 6;
    EXPECT_EQ(TG_SystemCall(m, UI_GETCONFIGSTRING, {MAX_CONFIGSTRINGS - 1, S(0), 64}), 1);
    EXPECT_EQ(Scratch(0), "last");
    // The fill tells an untouched buffer from an emptied one. An index past the end returns 0 and
    // writes nothing, while the unset index 5 also returns 0 but does write an empty string.
    memset(m.scratch, 'x', 8);
    EXPECT_EQ(TG_SystemCall(m, UI_GETCONFIGSTRING, {MAX_CONFIGSTRINGS, S(0), 64}), 0);
    EXPECT_EQ(m.scratch[0], 'x');
    EXPECT_EQ(TG_SystemCall(m, UI_GETCONFIGSTRING, {5, S(0), 64}), 0);  // unset
    EXPECT_EQ(Scratch(0), "");

    // server addresses: the list's last entries, then empty strings
    netadr_t adr{};
    ASSERT_TRUE(NET_StringToAdr("127.0.0.1:27961", &adr, NETADR_IP));
    cls.localServers[MAX_OTHER_SERVERS - 1].adr = adr;
    cls.globalServers[MAX_GLOBAL_SERVERS - 1].adr = adr;
    cls.numlocalservers = 3;
    // A negative count reaches the module unchanged; the call does not clamp it to 0.
    cls.numglobalservers = -1;
    EXPECT_EQ(TG_SystemCall(m, UI_LAN_GETLOCALCOUNT), 3);
    EXPECT_EQ(TG_SystemCall(m, UI_LAN_GETGLOBALCOUNT), -1);
    struct {
        int call, index;
        const char *text;
    } addresses[] = {
        {UI_LAN_GETLOCALSERVERADDRESSSTRING, 127, "127.0.0.1:27961"},   {UI_LAN_GETLOCALSERVERADDRESSSTRING, 128, ""},
        {UI_LAN_GETLOCALSERVERADDRESSSTRING, -1, ""},                   {UI_LAN_GETGLOBALSERVERADDRESSSTRING, 4095, "127.0.0.1:27961"},
        {UI_LAN_GETGLOBALSERVERADDRESSSTRING, 4096, ""},                {UI_LAN_GETGLOBALSERVERADDRESSSTRING, -1, ""},
    };
    for (const auto &a : addresses) {
        // Without the fill, an empty string left by the previous address could pass for one this
        // call wrote.
        memset(m.scratch, 'x', 32);
        TG_SystemCall(m, a.call, {a.index, S(0), 32});
        EXPECT_EQ(Scratch(0), a.text) << a.call << " " << a.index;
    }

    // the client state, whole and no further
    clc.state = CONN_CHALLENGING;
    clc.connectPacketCount = 4;
    cl.snap.ps.clientNum = 11;
    Y_strncpyz(clc.servername, "localhost", sizeof(clc.servername));
    Y_strncpyz(cls.updateInfoString, "update", sizeof(cls.updateInfoString));
    Y_strncpyz(clc.serverMessage, "Server is full.", sizeof(clc.serverMessage));
    // The fill reaches beyond the 3084 bytes of the client state, so byte 3084 is the first one
    // that must survive the call with its 0xAA.
    memset(m.scratch, 0xAA, 3100);
    TG_SystemCall(m, UI_GETCLIENTSTATE, {S(0)});
    const menuClientState_t *state = (const menuClientState_t *)m.scratch;
    EXPECT_EQ(state->connState, CONN_CHALLENGING);
    EXPECT_EQ(state->connectPacketCount, 4);
    EXPECT_EQ(state->clientNum, 11);
    EXPECT_STREQ(state->servername, "localhost");
    EXPECT_STREQ(state->updateInfoString, "update");
    EXPECT_STREQ(state->messageString, "Server is full.");
    EXPECT_EQ(m.scratch[3084], 0xAA);
}

TEST_F(UiTest, ThePingListAsTheMenuReadsIt) {
    Start(VMMODE_NATIVE);
    netadr_t adr{};
    ASSERT_TRUE(NET_StringToAdr("127.0.0.1:27962", &adr, NETADR_IP));
    cls.localServers[0].adr = adr;
    // A starting value of -1 makes the change to 0 visible once the timed-out ping is written back
    // to the server entry with the same address.
    cls.localServers[0].ping = -1;
    ping_t *p = &cl_pinglist[3];
    p->adr = adr;
    p->start = Sys_Milliseconds() - 1000;  // unanswered for a second: timed out
    p->time = 0;
    Y_strncpyz(p->info, "\\hostname\\arena\\nettype\\udp", sizeof(p->info));
    Cvar_Set("cl_maxPing", "50");  // counts as 100

    EXPECT_EQ(TG_SystemCall(m, UI_LAN_GETPINGQUEUECOUNT), 1);
    // The text may take bytes 0 to 63 and the time goes to byte 100, so the two results cannot
    // overlap in the scratch memory.
    TG_SystemCall(m, UI_LAN_GETPING, {3, S(0), 64, S(100)});
    EXPECT_EQ(Scratch(0), "127.0.0.1:27962");
    // At least 1000, not exactly, because the clock runs on between setting the start time and
    // this call.
    EXPECT_GE(*(int *)(m.scratch + 100), 1000);
    EXPECT_EQ(cls.localServers[0].ping, 0);  // the entry ends with no answer
    // The name comes from the hostname key of the ping's info string, so reading a ping also
    // updates the browser entry.
    EXPECT_STREQ(cls.localServers[0].hostName, "arena");
    TG_SystemCall(m, UI_LAN_GETPINGINFO, {3, S(0), 64});
    EXPECT_EQ(Scratch(0), p->info);

    // free slots and numbers outside the list give empty strings and 0
    for (int n : {2, 32, -1}) {
        // Both outputs get values that cannot be mistaken for the expected ones, so the empty
        // string and the 0 must come from the call. Slot 2 is free; 32 and -1 lie outside the
        // list.
        memset(m.scratch, 'x', 128);
        *(int *)(m.scratch + 100) = 5;
        TG_SystemCall(m, UI_LAN_GETPING, {n, S(0), 64, S(100)});
        EXPECT_EQ(Scratch(0), "") << n;
        EXPECT_EQ(*(int *)(m.scratch + 100), 0) << n;
        TG_SystemCall(m, UI_LAN_GETPINGINFO, {n, S(0), 64});
        EXPECT_EQ(Scratch(0), "") << n;
    }
    TG_SystemCall(m, UI_LAN_CLEARPING, {3});
    TG_SystemCall(m, UI_LAN_CLEARPING, {-1});  // ignored
    EXPECT_EQ(TG_SystemCall(m, UI_LAN_GETPINGQUEUECOUNT), 0);
}

TEST_F(UiTest, UnservedCallNumbersAreDropErrors) {
    Start(VMMODE_NATIVE);
    for (int num : {30, 57, 59, 99, 109}) {
        SCOPED_TRACE(num);
        // C++ has no empty arrays, so one unused word is passed along with an argument count of 0.
        intptr_t none[1] = {0};
        thError_t e = Refused(VMMODE_NATIVE, num, none, 0);
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_EQ(std::string(e.text), "Bad UI system trap: " + std::to_string(num));
    }
    // the shared copy and math calls answer
    EXPECT_EQ(VM_ArgFloat(TG_SystemCall(m, UI_SQRT, {VM_FloatResult(16.0f)})), 4.0f);
}

// ===========================================================================
// hostile bytecode modules
// ===========================================================================

class HostileUiTest : public UiTest, public ::testing::WithParamInterface<int> {};

// The suite runs once for each bytecode mode. The lambda gives the two runs readable names, taking
// parameter value 1 as the interpreter.
INSTANTIATE_TEST_SUITE_P(Bytecode, HostileUiTest, ::testing::Values(VMMODE_INTERPRETED, VMMODE_COMPILED),
                         [](const ::testing::TestParamInfo<int> &info) { return info.param == 1 ? "Interpreted" : "Compiled"; });

// every checked buffer argument of the calls
static const hostileBufferArg_t uiBufferArgs[] = {
    {UI_CVAR_VARIABLESTRINGBUFFER, 2, 64, 3, 64},
    {UI_CVAR_INFOSTRINGBUFFER, 2, 64, 3, 64},
    {UI_ARGV, 2, 64, 3, 64},
    {UI_FS_FOPENFILE, 2, 4, 0, 0},
    {UI_FS_READ, 1, 64, 2, 64},
    {UI_FS_WRITE, 1, 64, 2, 64},
    {UI_FS_GETFILELIST, 3, 64, 4, 64},
    {UI_R_ADDPOLYTOSCENE, 3, 96, 2, 4},
    {UI_R_SETCOLOR, 1, 16, 0, 0},
    {UI_R_LERPTAG, 1, 48, 0, 0},
    {UI_KEY_KEYNUMTOSTRINGBUF, 2, 64, 3, 64},
    {UI_KEY_GETBINDINGBUF, 2, 64, 3, 64},
    {UI_GETCLIPBOARDDATA, 1, 64, 2, 64},
    {UI_GETGLCONFIG, 1, 5192, 0, 0},
    {UI_GETCLIENTSTATE, 1, 3084, 0, 0},
    {UI_GETCONFIGSTRING, 2, 64, 3, 64},
    {UI_LAN_GETLOCALSERVERADDRESSSTRING, 2, 64, 3, 64},
    {UI_LAN_GETGLOBALSERVERADDRESSSTRING, 2, 64, 3, 64},
    {UI_LAN_GETPING, 2, 64, 3, 64},
    {UI_LAN_GETPING, 4, 4, 0, 0},
    {UI_LAN_GETPINGINFO, 2, 64, 3, 64},
    {UI_CVAR_REGISTER, 1, (int)sizeof(vmCvar_t), 0, 0},
    {UI_CVAR_UPDATE, 1, (int)sizeof(vmCvar_t), 0, 0},
    {UI_R_MODELBOUNDS, 3, 12, 0, 0},
    {UI_MEMSET, 1, 64, 3, 64},
    {UI_MEMCPY, 2, 64, 3, 64},
    {UI_STRNCPY, 1, 64, 3, 64},
};

TEST_P(HostileUiTest, EveryBufferCrossingTheImageEndIsRefused) {
    Start(GetParam());
    ASSERT_NE(uivm, nullptr);
    // A module that fell back to native code has no image whose end a buffer could cross, so the
    // refusals below would prove nothing.
    ASSERT_FALSE(m.native);
    // The address of uivm and the two lambdas are handed over instead of plain values, so the
    // helper sees the module and buffer address as they are at each use, even if the module has
    // been started again in between.
    TH_ExpectBufferRefusals(uiBufferArgs, &uivm, "CL_UISystemCalls", "ui", [&] { return S(0); },
                            [&](int num, const intptr_t *words, int count) { return Refused(GetParam(), num, words, count); });
    // and a module that works goes on
    EXPECT_EQ(TG_SystemCall(m, UI_ARGC), Cmd_Argc());
}
