// The client-game host with the test modules: start and entry commands,
// system calls, snapshots, reliable server commands with big configstrings,
// the game time, and bytecode modules handing buffers that leave their image.
#include <math.h>

#include "client/hostile_buffers.h"
#include "client/cgame_fixture.h"

// Takes one native module through start, a console command, direct entry calls and shutdown. The
// order matters: cgvm is null after CL_ShutdownCGame, so calls through it must come before that.
TEST_F(CgameTest, NativeModuleStartsAndAnswersItsEntryCommands) {
    std::string out = LoadModule(VMMODE_NATIVE);
    ASSERT_TRUE(m.native);
    EXPECT_TRUE(TH_InOrder(out, {"cgame: init message 0 command 0 client 0\n", "cgame: map arena\n", "CL_InitCGame: "})) << out;
    EXPECT_EQ(clc.state, CONN_PRIMED);
    EXPECT_STREQ(cl.mapname, "maps/arena.bsp");
    EXPECT_EQ(cl.cgameUserCmdValue, 3);
    EXPECT_FLOAT_EQ(cl.cgameSensitivity, 1.0f);

    // a console word no engine command takes goes to the module
    out = Printed([] { Cmd_ExecuteString("cg_status"); });
    EXPECT_EQ(out, "cgame: status snapshots 0\n");
    EXPECT_EQ(VM_Call(cgvm, CG_CROSSHAIR_PLAYER), 7);
    EXPECT_EQ(VM_Call(cgvm, CG_LAST_ATTACKER), 9);

    out = Printed([] { CL_ShutdownCGame(); });
    EXPECT_EQ(out, "cgame: shutdown after 0 snapshots\n");
    EXPECT_EQ(cgvm, nullptr);
    // With no module loaded, the console word hook answers 0 and does not call through the null
    // cgvm.
    EXPECT_EQ(CL_GameCommand(), 0);
}

// Registers one new name and one the engine already owns, then checks which of them survive
// shutdown.
TEST_F(CgameTest, ShutdownRemovesTheModulesCommandsOnly) {
    LoadModule(VMMODE_NATIVE);
    TG_SystemCall(m, CG_ADDCOMMAND, {Text(0, "cg_extra")});
    TG_SystemCall(m, CG_ADDCOMMAND, {Text(0, "echo")});  // the engine's own: stays
    // Checked before the shutdown as well, because the null results below would also come from
    // commands that were never registered.
    EXPECT_NE(Cmd_FindCommand("cg_status"), nullptr);
    EXPECT_NE(Cmd_FindCommand("cg_extra"), nullptr);
    Printed([] { CL_ShutdownCGame(); });
    EXPECT_EQ(Cmd_FindCommand("cg_status"), nullptr);
    EXPECT_EQ(Cmd_FindCommand("cg_extra"), nullptr);
    EXPECT_EQ(Printed([] { Cmd_ExecuteString("echo still here"); }), "still here\n");
    // a second start registers them afresh
    LoadModule(VMMODE_NATIVE);
    EXPECT_NE(Cmd_FindCommand("cg_status"), nullptr);
}

TEST_F(CgameTest, PureServerNeverRunsANativeModule) {
    // The flag is global, so it is set only around the load and put back before the checks. A
    // failing check then can't leave it on for later tests.
    cl_connectedToPureServer = 1;
    LoadModule(VMMODE_NATIVE);
    cl_connectedToPureServer = 0;
    EXPECT_FALSE(m.native);
    // A data image shows that bytecode was loaded in place of the native module that was asked
    // for.
    EXPECT_NE(cgvm->dataImage, nullptr);
}

TEST_F(CgameTest, UnservedCallNumbersAreDropErrors) {
    LoadModule(VMMODE_NATIVE);
    for (int num : {21, 61, 99, 109}) {
        // The previous round ended in a drop error that unwound out of the system call, so each
        // number gets a freshly loaded module.
        Reload(VMMODE_NATIVE);
        thError_t e = TH_Catch([&] { TG_SystemCall(m, num); });
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_EQ(std::string(e.text), "Bad cgame system trap: " + std::to_string(num));
    }
    // An accepted number without an effect answers 0. It shows that the errors above come from the
    // numbers, not from the way the test calls.
    EXPECT_EQ(TG_SystemCall(m, CG_ACCEPTED_NOP), 0);
}

TEST_F(CgameTest, BadFileModeIsADropError) {
    LoadModule(VMMODE_NATIVE);
    // The name and the handle's address are usable scratch memory, which leaves mode 4 as the one
    // argument to refuse.
    const intptr_t words[] = {Text(0, "cg.txt"), S(16), 4};
    thError_t e = Refused(VMMODE_NATIVE, CG_FS_FOPENFILE, words, 3);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "FS_FOpenFileByMode: bad mode");
}

TEST_F(CgameTest, UserCommandsForTheModule) {
    LoadModule(VMMODE_NATIVE);
    cl.cmdNumber = 100;
    // Each slot's time tells its index. Command 100 lies in slot 100 & 63 = 36, so reading it must
    // give 5036.
    for (int i = 0; i < CMD_BACKUP; i++) cl.cmds[i].serverTime = 5000 + i;
    EXPECT_EQ(TG_SystemCall(m, CG_GETCURRENTCMDNUMBER), 100);
    usercmd_t *out = (usercmd_t *)m.scratch;
    EXPECT_EQ(TG_SystemCall(m, CG_GETUSERCMD, {100, S(0)}), 1);
    EXPECT_EQ(out->serverTime, 5000 + (100 & CMD_MASK));
    EXPECT_EQ(TG_SystemCall(m, CG_GETUSERCMD, {37, S(0)}), 1);   // 63 below: still kept
    // Command 36 shares slot 36 with command 100. Without the age check the module would get the
    // newer command under the old number.
    EXPECT_EQ(TG_SystemCall(m, CG_GETUSERCMD, {36, S(0)}), 0);   // 64 below: overwritten
    // A number above the newest command is a drop error, while one that is too old just answers 0.
    thError_t e = TH_Catch([&] { TG_SystemCall(m, CG_GETUSERCMD, {101, S(0)}); });
    EXPECT_STREQ(e.text, "CL_GetUserCmd: 101 >= 100");
}

TEST_F(CgameTest, SnapshotsKeptAndCutForTheModule) {
    LoadModule(VMMODE_NATIVE);
    cl.snap.messageNum = 100;
    cl.snap.valid = qtrue;
    // Numbers 69 to 100 fill the 32 slots exactly once. Only snapshot 100 has more entities than
    // the module's structure can take.
    for (int n = 69; n <= 100; n++) {
        clSnapshot_t *s = &cl.snapshots[n & PACKET_MASK];
        s->valid = qtrue;
        s->messageNum = n;
        s->serverTime = n * 50;
        s->numEntities = n == 100 ? 300 : 2;
        s->parseEntitiesNum = 0;
        s->serverCommandNum = n;
    }
    cl.snap.serverTime = 5000;
    cl.parseEntitiesNum = 300;
    // Each entity's number equals its index, so a copied entity shows which one it was.
    for (int i = 0; i < 300; i++) cl.parseEntities[i].number = i;

    static cgSnapshot_t snap;
    intptr_t out = (intptr_t)&snap;  // native modules pass their own pointers
    Cvar_Set("developer", "1");
    std::string printed = Printed([&] { EXPECT_EQ(TG_SystemCall(m, CG_GETSNAPSHOT, {100, out}), 1); });
    Cvar_Set("developer", "0");
    // The first 256 of the 300 entities are kept, so the last one copied has number 255.
    EXPECT_EQ(snap.numEntities, 256);
    EXPECT_EQ(snap.entities[255].number, 255);
    EXPECT_EQ(snap.serverTime, 5000);
    EXPECT_EQ(snap.serverCommandSequence, 100);
    EXPECT_NE(printed.find("CL_GetSnapshot: truncated 300 entities to 256\n"), std::string::npos) << printed;

    EXPECT_EQ(TG_SystemCall(m, CG_GETSNAPSHOT, {69, out}), 1);  // 31 behind
    // 68 & 31 and 100 & 31 are both 4, so snapshot 68's slot now holds snapshot 100.
    EXPECT_EQ(TG_SystemCall(m, CG_GETSNAPSHOT, {68, out}), 0);  // 32 behind
    // Snapshot 70 is recent enough, but its valid flag alone makes the call answer 0.
    cl.snapshots[70 & PACKET_MASK].valid = qfalse;
    EXPECT_EQ(TG_SystemCall(m, CG_GETSNAPSHOT, {70, out}), 0);
    cl.parseEntitiesNum = MAX_PARSE_ENTITIES;  // its entities were overwritten
    // Snapshot 71 is valid and recent, but its entities start at 0. The parse counter is now a
    // full MAX_PARSE_ENTITIES past them, so the slots count as reused.
    EXPECT_EQ(TG_SystemCall(m, CG_GETSNAPSHOT, {71, out}), 0);
    thError_t e = TH_Catch([&] { TG_SystemCall(m, CG_GETSNAPSHOT, {101, out}); });
    EXPECT_STREQ(e.text, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");

    int32_t *numbers = (int32_t *)m.scratch;
    // The two results go to separate addresses four bytes apart, which are numbers[0] and
    // numbers[1] below.
    TG_SystemCall(m, CG_GETCURRENTSNAPSHOTNUMBER, {S(0), S(4)});
    EXPECT_EQ(numbers[0], 100);
    EXPECT_EQ(numbers[1], 5000);
}

// ===========================================================================
// reliable server commands
// ===========================================================================

class ServerCommandTest : public CgameTest {
   protected:
    void SetUp() override {
        CgameTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the module would load on a half-built fixture.
        if (HasFatalFailure()) return;
        LoadModule(VMMODE_NATIVE);
    }
    // Receives the text as the next reliable command; what call 53 answers.
    // Nothing here may own memory: a drop error unwinds past it.
    intptr_t Command(const char *text) {
        // The sequence goes up first, so the text lands in the slot that the system call then
        // looks up by the same number.
        clc.serverCommandSequence++;
        Y_strncpyz(clc.serverCommands[clc.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)], text, MAX_STRING_CHARS);
        return TG_SystemCall(m, CG_GETSERVERCOMMAND, {clc.serverCommandSequence});
    }
    // The game state keeps its strings in one character block, and stringOffsets gives the start
    // of each.
    static const char *Configstring(int i) { return cl.gameState.stringData + cl.gameState.stringOffsets[i]; }
};

TEST_F(ServerCommandTest, BigConfigstringsArriveInPiecesAsOneCs) {
    std::string piece(1000, 'x');
    // bcs0 opens the string, bcs1 adds to it and bcs2 closes it. The first two answer 0, as the
    // module has nothing to act on until the last piece arrives.
    EXPECT_EQ(Command(("bcs0 12 \"" + piece + "\"").c_str()), 0);
    EXPECT_EQ(Command(("bcs1 12 \"" + std::string(1000, 'y') + "\"").c_str()), 0);
    EXPECT_EQ(Command(("bcs2 12 \"" + std::string(1000, 'z') + "\"").c_str()), 1);
    EXPECT_STREQ(Cmd_Argv(0), "cs");  // the module sees the assembled command
    EXPECT_STREQ(Cmd_Argv(1), "12");
    std::string wanted = piece + std::string(1000, 'y') + std::string(1000, 'z');
    EXPECT_EQ(Configstring(12), wanted);
    // The swallowed pieces count as executed too, so the last executed number has caught up with
    // the sequence.
    EXPECT_EQ(clc.lastExecutedServerCommand, clc.serverCommandSequence);

    // a big string beyond 8191 characters never runs past its buffer
    const std::string first = "bcs0 13 \"" + piece + "\"", next = "bcs1 13 \"" + piece + "\"";
    Command(first.c_str());
    thError_t e{};
    // The first piece and seven more make 8000 characters, which still fit; the eighth would make
    // 9000, so at most eight rounds are needed. The texts are built outside the lambda, because
    // the error unwinds past anything inside it.
    for (int i = 0; i < 8 && !e.raised; i++) e = TH_Catch([&] { Command(next.c_str()); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "bcs exceeded BIG_INFO_STRING");
}

TEST_F(ServerCommandTest, ConfigstringChangesRebuildTheGameState) {
    EXPECT_EQ(Command("cs 5 \"hello\""), 1);
    EXPECT_STREQ(Configstring(5), "hello");
    // Taken after the first change, so the checks below measure only what the later commands add
    // or free.
    int count = cl.gameState.dataCount;
    // the same text changes nothing; empty text frees its characters
    EXPECT_EQ(Command("cs 5 \"hello\""), 1);
    EXPECT_EQ(cl.gameState.dataCount, count);
    EXPECT_EQ(Command("cs 5 \"\""), 1);
    EXPECT_EQ(cl.gameState.stringOffsets[5], 0);
    // "hello" takes 5 characters and a terminator, so emptying it gives back 6. An empty string
    // has offset 0 and no characters of its own.
    EXPECT_EQ(cl.gameState.dataCount, count - 6);
    EXPECT_STREQ(Configstring(0), "\\mapname\\arena\\sv_maxclients\\8");
    // the system info applies at once
    EXPECT_EQ(Command("cs 1 \"\\sv_serverid\\99\""), 1);
    EXPECT_EQ(cl.serverId, 99);

    thError_t e = TH_Catch([&] { Command("cs 1024 x"); });
    EXPECT_STREQ(e.text, "CL_ConfigstringModified: bad index 1024");
    Reload(VMMODE_NATIVE);
    // Built outside the lambda, since the drop error would skip the destructor of a string inside
    // it.
    const std::string text(1000, 'q');
    e = TH_Catch([&] {
        // Twenty strings of 1000 characters with their terminators need 20020 bytes. That is more
        // than the game state holds, so the error comes before the loop ends.
        for (int i = 100; i < 120; i++) Command(va("cs %i \"%s\"", i, text.c_str()));
    });
    EXPECT_STREQ(e.text, "MAX_GAMESTATE_CHARS exceeded");
}

TEST_F(ServerCommandTest, MapRestartAndOtherCommands) {
    cl.cmdNumber = 70;
    for (auto &c : cl.cmds) c.serverTime = 1234;
    EXPECT_EQ(Command("map_restart"), 1);
    // The restart clears every slot of the ring, not just the command at cmdNumber.
    for (auto &c : cl.cmds) EXPECT_EQ(c.serverTime, 0);
    EXPECT_EQ(Command("clientLevelShot"), 0);  // no local server
    EXPECT_EQ(Command("print \"hi\""), 1);
    EXPECT_STREQ(Cmd_Argv(1), "hi");

    // Saved because the sequence is changed below, while both errors are measured from this
    // number.
    int seq = clc.serverCommandSequence;
    thError_t e = TH_Catch([&] { TG_SystemCall(m, CG_GETSERVERCOMMAND, {seq + 1}); });
    EXPECT_STREQ(e.text, "CL_GetServerCommand: requested a command not received");
    Reload(VMMODE_NATIVE);
    // A sequence 64 higher puts a newer command in the slot of seq, so its text can no longer be
    // given out.
    clc.serverCommandSequence = seq + 64;
    e = TH_Catch([&] { TG_SystemCall(m, CG_GETSERVERCOMMAND, {seq}); });
    EXPECT_STREQ(e.text, "CL_GetServerCommand: a reliable command was cycled out");
}

TEST_F(ServerCommandTest, DisconnectReasonAddsNoCommand) {
    // The reasons hold escaped quotes, bare quotes, line feeds and carriage returns. Each could
    // end the quoted text early and leave "set hacked 1" as a command of its own.
    const char *texts[] = {"disconnect \"x\\\"; set hacked 1; \\\"\"", "disconnect x\"; set hacked 1; \"", "disconnect \"; set hacked 1; \"",
                           "disconnect \"a\nset hacked 1\n\"", "disconnect \"a\rset hacked 1\r\""};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        Reload(VMMODE_NATIVE);
        thError_t e = TH_Catch([&] { Command(text); });
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_SERVERDISCONNECT);
        EXPECT_EQ(std::string(e.text).rfind("Server disconnected - ", 0), 0u) << e.text;
        // Runs whatever the disconnect queued. Before this, a missing cvar would prove nothing, as
        // the text could still be waiting in the buffer.
        Printed([] { Cbuf_Execute(); });
        EXPECT_EQ(Cvar_Flags("hacked"), CVAR_NONEXISTENT);
    }
    Reload(VMMODE_NATIVE);
    // Without a reason the message has no dash and no empty text after it.
    thError_t e = TH_Catch([&] { Command("disconnect"); });
    EXPECT_STREQ(e.text, "Server disconnected");
    Printed([] { Cbuf_Execute(); });
}

// ===========================================================================
// game time
// ===========================================================================

class GameTimeTest : public CgameTest {
   protected:
    void SetUp() override {
        CgameTest::SetUp();
        if (HasFatalFailure()) return;
        // Starts past the first-snapshot step, so the tests see only the time arithmetic. The
        // voice test sets the state back to CONN_PRIMED itself.
        clc.state = CONN_ACTIVE;
        cl.snap.valid = qtrue;
        cls.realtime = 10000;
    }
    // A new snapshot at the server time, then one frame's game time.
    static thError_t Frame(int realtime, int snapTime) {
        cls.realtime = realtime;
        cl.snap.serverTime = snapTime;
        // Marks the snapshot as new, which makes the frame adjust the delta and not just draw with
        // it.
        cl.newSnapshots = qtrue;
        return TH_Catch([] { CL_SetCGameTime(); });
    }
};

// One running sequence: each Frame starts from the delta the previous one left, so its numbers
// hold only in this order.
TEST_F(GameTimeTest, TimeDeltaResetsAdjustsAndDrifts) {
    Cvar_Set("cl_showTimeDelta", "1");
    // above 500 ms: reset
    std::string out = Printed([] { Frame(10000, 10600); });
    EXPECT_EQ(out, "<RESET> 600 ");
    // The snapshot is at 10600 and the clock at 10000, so the wanted delta is 600, and the reset
    // takes it at once.
    EXPECT_EQ(cl.serverTimeDelta, 600);
    EXPECT_EQ(cl.serverTime, 10600);
    // above 100 ms: halfway
    out = Printed([] { Frame(10000, 10800); });
    // The wanted delta is 10800 - 10000 = 800, which is 200 away from 600. The new delta is the
    // middle, 700.
    EXPECT_EQ(out, "<FAST> 700 ");
    // close: a millisecond towards the server, two back after running ahead
    Frame(10100, 10850);  // drawn at 10800, behind the snapshot
    // The frame was drawn with the delta it began with, 10100 + 700 = 10800. Only then does the
    // delta move up by one.
    EXPECT_EQ(cl.serverTimeDelta, 701);
    Frame(10200, 10905);  // drawn at 10901, within 5 ms of it
    EXPECT_EQ(cl.serverTimeDelta, 699);
    // no drift at another timescale; the larger steps still apply
    Cvar_Set("timescale", "2");
    Frame(10300, 11000);
    // The wanted delta is 11000 - 10300 = 700, just one away, but timescale 2 turns the drift off.
    EXPECT_EQ(cl.serverTimeDelta, 699);
    Frame(10400, 11300);
    // The wanted delta is 11300 - 10400 = 900, which is 201 away, so the halfway step gives 799
    // even at timescale 2.
    EXPECT_EQ(cl.serverTimeDelta, (699 + 900) >> 1);
    Cvar_Set("timescale", "1");
    // the snapshot never runs back
    thError_t e = Frame(10400, 11000);
    EXPECT_STREQ(e.text, "cl.snap.serverTime < cl.oldFrameServerTime");
}

TEST_F(GameTimeTest, TimeNudgeIsClampedTo30) {
    // Each pair holds the cvar's text and the nudge expected to take effect.
    for (auto c : {std::pair<const char *, int>{"100", 30}, {"-100", -30}, {"12", 12}}) {
        SCOPED_TRACE(c.first);
        Cvar_Set("cl_timeNudge", c.first);
        // Every round starts from the same delta and cleared old times, so the nudge is the only
        // thing that differs.
        cl.serverTimeDelta = 500;
        cl.oldServerTime = 0;
        cl.oldFrameServerTime = 0;
        cl.snap.serverTime = 20000;
        // Without a new snapshot the delta stays at 500 and is not adjusted towards the distant
        // snapshot time.
        cl.newSnapshots = qfalse;
        cls.realtime += 100;
        ASSERT_FALSE(TH_Catch([] { CL_SetCGameTime(); }).raised);
        // The nudge is subtracted. In the first round the clock is 10100 and 100 is cut to 30,
        // which gives 10100 + 500 - 30 = 10570.
        EXPECT_EQ(cl.serverTime, cls.realtime + 500 - c.second);
    }
    cl.snap.valid = qfalse;
    EXPECT_STREQ(TH_Catch([] { CL_SetCGameTime(); }).text, "CL_SetCGameTime: !cl.snap.valid");
}

TEST_F(GameTimeTest, FirstActiveSnapshotRunsActiveActionAndSetsUpVoice) {
    // Undoes the active state from SetUp, since the steps tested here run on the change from
    // primed to active.
    clc.state = CONN_PRIMED;
    Cvar_Set("activeAction", "set reached 1");  // no line end of its own
    // a snapshot flagged not-active leaves the client primed
    cl.snap.snapFlags = SNAPFLAG_NOT_ACTIVE;
    Frame(10000, 3000);
    EXPECT_EQ(clc.state, CONN_PRIMED);
    cl.snap.snapFlags = 0;
    Frame(10000, 3050);
    EXPECT_EQ(clc.state, CONN_ACTIVE);
    // The first snapshot sets the delta directly: 3050 - 10000 = -6950. A server clock behind the
    // client's gives a negative delta.
    EXPECT_EQ(cl.serverTimeDelta, 3050 - cls.realtime);
    // The cvar is emptied once its text is queued, so the action can't run a second time.
    EXPECT_STREQ(Cvar_VariableString("activeAction"), "");
    Cbuf_AddText("set next 2\n");  // text queued after it stays a command of its own
    Cbuf_Execute();
    // Had the two texts been joined, one line would read "set reached 1set next 2", and neither
    // check would hold.
    EXPECT_STREQ(Cvar_VariableString("reached"), "1");
    EXPECT_STREQ(Cvar_VariableString("next"), "2");
    EXPECT_TRUE(clc.voipCodecInitialized);
    EXPECT_NE(clc.opusEncoder, nullptr);
    EXPECT_NE(clc.opusDecoder[63], nullptr);
    EXPECT_FLOAT_EQ(clc.voipGain[5], 1.0f);
    EXPECT_EQ(clc.voipTargets[7], 0xff);
    EXPECT_STREQ(Cvar_VariableString("cl_voipSendTarget"), "spatial");
    clc.voipEnabled = qtrue;  // a server that speaks Opus
    // Called without arguments, the command prints its usage, which proves that it is registered.
    EXPECT_EQ(Printed([] { Cmd_ExecuteString("voip"); }).rfind("usage: voip", 0), 0u);
    // the disconnect frees the codec and the command
    clc.state = CONN_CHALLENGING;
    TH_Catch([] { CL_Disconnect(qfalse); });
    EXPECT_FALSE(clc.voipCodecInitialized);
    EXPECT_EQ(Printed([] { Cmd_ExecuteString("voip"); }).find("usage: voip"), std::string::npos);
}

// ===========================================================================
// memory and math calls
// ===========================================================================

TEST_F(CgameTest, MathCallsComputeInDouble) {
    // The same calls and exact results must hold for native, interpreted and compiled modules.
    for (int mode : {VMMODE_NATIVE, VMMODE_INTERPRETED, VMMODE_COMPILED}) {
        SCOPED_TRACE(mode);
        Reload(mode);
        // System call words are integers, so each float travels as its bit pattern and the answer
        // is turned back the same way.
        auto call = [&](int num, float a, float b = 0) {
            return VM_ArgFloat(TG_SystemCall(m, num, {VM_FloatResult(a), VM_FloatResult(b)}));
        };
        // The expected value is computed in double and rounded to float once. The comparison is
        // exact, so a result computed in float could differ in its last bit.
        EXPECT_EQ(call(CG_SIN, 0.5f), (float)sin(0.5));
        EXPECT_EQ(call(CG_COS, 0.5f), (float)cos(0.5));
        // Arguments with different signs show their order: atan2(1, -1) is about 2.36, while
        // swapped it would be about -0.79.
        EXPECT_EQ(call(CG_ATAN2, 1.0f, -1.0f), (float)atan2(1.0, -1.0));
        EXPECT_EQ(call(CG_SQRT, 2.0f), (float)sqrt(2.0));
        // Rounding towards zero would give -1, so a negative value tells a true floor from a plain
        // cast.
        EXPECT_EQ(call(CG_FLOOR, -1.5f), -2.0f);
        EXPECT_EQ(call(CG_CEIL, 1.25f), 2.0f);
        const float big = 4503599627370496.0f;  // 2^52
        // 2^52 is far outside the range of a 32-bit integer, so a floor that goes through int
        // would fail. 1e30 below does not fit in 64 bits either.
        EXPECT_EQ(call(CG_FLOOR, big), big);
        EXPECT_EQ(call(CG_CEIL, -big), -big);
        EXPECT_EQ(call(CG_FLOOR, 1e30f), 1e30f);

        // fill, copy and the bounded copy without a terminator at the size
        memset(m.scratch, 0, 64);
        TG_SystemCall(m, CG_MEMSET, {S(0), 'a', 8});
        TG_SystemCall(m, CG_MEMCPY, {S(16), S(0), 4});
        // Only 4 of the 8 characters were copied. The scratch cleared above ends the string after
        // them.
        EXPECT_EQ(std::string((const char *)m.scratch + 16), "aaaa");
        memset(m.scratch + 32, 'z', 8);
        // The size of 5 is used up by "hello", so no terminator is written and the z after it
        // stays. The answer is the destination in the module's own terms.
        EXPECT_EQ(TG_SystemCall(m, CG_STRNCPY, {S(32), Text(48, "hello"), 5}), S(32));
        EXPECT_EQ(std::string((const char *)m.scratch + 32, 8), "hellozzz");
    }
}

// ===========================================================================
// hostile bytecode modules
// ===========================================================================

class HostileCgameTest : public CgameTest, public ::testing::WithParamInterface<int> {};

// The suffix compares with the bare number 1. The two names differ only while exactly one of the
// modes has that value, and the test library needs unique names.
INSTANTIATE_TEST_SUITE_P(Bytecode, HostileCgameTest, ::testing::Values(VMMODE_INTERPRETED, VMMODE_COMPILED),
                         [](const ::testing::TestParamInfo<int> &info) { return info.param == 1 ? "Interpreted" : "Compiled"; });

// every checked buffer argument of the calls
static const hostileBufferArg_t cgameBufferArgs[] = {
    {CG_CVAR_REGISTER, 1, (int)sizeof(vmCvar_t), 0, 0},
    {CG_CVAR_UPDATE, 1, (int)sizeof(vmCvar_t), 0, 0},
    {CG_CVAR_VARIABLESTRINGBUFFER, 2, 64, 3, 64},
    {CG_ARGV, 2, 64, 3, 64},
    {CG_ARGS, 1, 64, 2, 64},
    {CG_FS_FOPENFILE, 2, 4, 0, 0},
    {CG_FS_READ, 1, 64, 2, 64},
    {CG_FS_WRITE, 1, 64, 2, 64},
    {CG_CM_BOXTRACE, 1, 56, 0, 0},
    {CG_CM_TRANSFORMEDBOXTRACE, 1, 56, 0, 0},
    {CG_CM_TRANSFORMEDBOXTRACE, 9, 12, 0, 0},
    {CG_R_MARKFRAGMENTS, 2, 36, 1, 3},
    {CG_R_MARKFRAGMENTS, 5, 120, 4, 10},
    {CG_R_MARKFRAGMENTS, 7, 80, 6, 10},
    {CG_R_ADDPOLYTOSCENE, 3, 96, 2, 4},
    {CG_R_SETCOLOR, 1, 16, 0, 0},
    {CG_R_LERPTAG, 1, 48, 0, 0},
    {CG_GETGLCONFIG, 1, 5192, 0, 0},
    {CG_GETGAMESTATE, 1, 20100, 0, 0},
    {CG_GETCURRENTSNAPSHOTNUMBER, 2, 4, 0, 0},
    {CG_GETSNAPSHOT, 2, (int)sizeof(cgSnapshot_t), 0, 0},
    {CG_GETUSERCMD, 2, 24, 0, 0},
    {CG_MEMSET, 1, 64, 3, 64},
    {CG_MEMCPY, 1, 64, 3, 64},
    {CG_MEMCPY, 2, 64, 3, 64},
    {CG_STRNCPY, 1, 64, 3, 64},
};

// Every table row names a call, its buffer argument and the bytes needed there, then the argument
// holding a length or count and its value, or 0, 0 for a fixed size. For CG_R_MARKFRAGMENTS, a
// count of 3 in argument 1 needs 3 * 12 = 36 bytes at argument 2.
TEST_P(HostileCgameTest, EveryBufferCrossingTheImageEndIsRefused) {
    LoadModule(GetParam());
    // The table is about the module's memory image, so a native module would make the checks below
    // meaningless.
    ASSERT_FALSE(m.native);
    TH_ExpectBufferRefusals(cgameBufferArgs, &cgvm, "CL_CgameSystemCalls", "cgame", [&] { return S(0); },
                            [&](int num, const intptr_t *words, int count) { return Refused(GetParam(), num, words, count); });
    // sizes below one and missing buffers are refused too
    intptr_t words[15] = {Text(0, "sv_running"), S(64), 0};
    // The buffer itself is fine here; the size of 0 in the third word is what gets refused.
    EXPECT_STREQ(Refused(GetParam(), CG_CVAR_VARIABLESTRINGBUFFER, words, 3).text,
                 "CL_CgameSystemCalls: call 6: buffer size 0 from cgame");
    intptr_t nullOut[15] = {5, 0};
    // Arguments count from 1 in the message, so the 0 in nullOut[1] is argument 2.
    EXPECT_STREQ(Refused(GetParam(), CG_GETUSERCMD, nullOut, 2).text, "CL_CgameSystemCalls: call 55: null pointer in argument 2 from cgame");
    // and a module that works goes on
    EXPECT_EQ(TG_SystemCall(m, CG_GETCURRENTCMDNUMBER), cl.cmdNumber);
}

// Repeats one of the quoted reasons with a bytecode module making the call.
TEST_P(HostileCgameTest, DisconnectReasonFromBytecodeAddsNoCommand) {
    LoadModule(GetParam());
    // The text goes straight into slot 1, so the sequence must be 1 for the call to accept that
    // number as received.
    clc.serverCommandSequence = 1;
    Y_strncpyz(clc.serverCommands[1], "disconnect \"x\\\"; set hacked 1; \\\"\"", MAX_STRING_CHARS);
    thError_t e = TH_Catch([&] { TG_SystemCall(m, CG_GETSERVERCOMMAND, {1}); });
    EXPECT_EQ(e.level, ERRLVL_SERVERDISCONNECT);
    Printed([] { Cbuf_Execute(); });
    EXPECT_EQ(Cvar_Flags("hacked"), CVAR_NONEXISTENT);
}
