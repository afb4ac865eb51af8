// The game module's system calls 0-40 and 100-111, made by the test modules
// themselves on the sample map: the same script of calls and the same
// expected results for the native module and the bytecode one, interpreted
// and compiled. Then the errors every mode must give.
#include <math.h>

#include "server/sv_fixture.h"

// Drives the engine through the system call entry that the game module uses. Each test starts the
// sample game, puts strings, vectors and result buffers at fixed offsets in the module's scratch
// memory, issues calls by number, and checks the returned word, the scratch bytes and the server's
// globals. Offsets are reused from call to call, so a result has to be read before the next call
// writes over it. Calls meant to fail go through Refused, which yields the error text for
// comparison.
INSTANTIATE_TEST_SUITE_P(Modes, GameCallTest, ::testing::Values(0, 1, 2), GameModeName);

// The sections share one running server and build on each other. The host name set among the cvars
// is looked for again in the serverinfo, and the entity calls use the box that the module itself
// linked as entity 1.
TEST_P(GameCallTest, EngineServicesAnswerTheModule) {
    StartGame();

    // printing, time, cvars
    TH_CaptureBegin();
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_PRINT, {Text(0, "module speaking\n")}), 0);
    EXPECT_NE(std::string(TH_Captured()).find("module speaking\n"), std::string::npos);
    TH_CaptureEnd();
    int before = Sys_Milliseconds();
    intptr_t ms = TG_SystemCall(m, GAMESYS_MILLISECONDS);
    // The call has to fall between two readings of the engine's own clock, so no exact time is
    // needed.
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, Sys_Milliseconds());

    // The two strings lie 64 bytes apart because both must be intact during the call; the cvar
    // record goes to 1024, clear of them.
    TG_SystemCall(m, GAMESYS_CVAR_REGISTER, {S(1024), Text(0, "tg_var"), Text(64, "42"), 0});
    vmCvar_t *vc = (vmCvar_t *)(m.scratch + 1024);
    EXPECT_EQ(vc->integer, 42);
    EXPECT_STREQ(vc->string, "42");
    TG_SystemCall(m, GAMESYS_CVAR_SET, {Text(0, "tg_var"), Text(64, "7")});
    // The module holds its own copy of the cvar at offset 1024. Setting the cvar changes the
    // engine's side, and this call brings the copy up to date.
    TG_SystemCall(m, GAMESYS_CVAR_UPDATE, {S(1024)});
    EXPECT_EQ(vc->integer, 7);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_CVAR_VARIABLE_INTEGER_VALUE, {Text(0, "tg_var")}), 7);
    Cvar_Set("sv_hostname", "sample server");
    TG_SystemCall(m, GAMESYS_CVAR_VARIABLE_STRING_BUFFER, {Text(0, "sv_hostname"), S(2048), 4});
    EXPECT_STREQ(Str(2048), "sam");  // "sample server", cut to the buffer

    // the command line the module reads
    Cmd_TokenizeString("alpha beta gamma");
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_ARGC), 3);
    // A size of 3 leaves room for two characters and the terminator, so "beta" arrives as "be".
    TG_SystemCall(m, GAMESYS_ARGV, {1, S(2048), 3});
    EXPECT_STREQ(Str(2048), "be");
    // EXEC_NOW runs the text within the call. Text that was only queued would not yet have set the
    // cvar when the next line reads it.
    TG_SystemCall(m, GAMESYS_SEND_CONSOLE_COMMAND, {EXEC_NOW, Text(0, "set tg_exec 5\n")});
    EXPECT_EQ(Cvar_VariableIntegerValue("tg_exec"), 5);

    // files: write, read back; the engine's own configuration stays unwritten
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_FS_FOPEN_FILE, {Text(0, "tgfile.txt"), S(1024), FSMODE_WRITE}), 0);
    // The handle comes back through the second argument; the return value is the file's length, 0
    // for one opened to write and 8 for "contents" when it is read back.
    fileHandle_t f = *Ints(1024);
    ASSERT_NE(f, 0);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_FS_WRITE, {Text(64, "contents"), 8, f}), 0);
    TG_SystemCall(m, GAMESYS_FS_FCLOSE_FILE, {f});
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_FS_FOPEN_FILE, {Text(0, "tgfile.txt"), S(1024), FSMODE_READ}), 8);
    f = *Ints(1024);
    // The read delivers 8 bytes and no terminator. Clearing 16 bytes first makes byte 8 a zero, so
    // the buffer can be compared as a string.
    memset(m.scratch + 2048, 0, 16);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_FS_READ, {S(2048), 8, f}), 0);
    EXPECT_STREQ(Str(2048), "contents");
    TG_SystemCall(m, GAMESYS_FS_FCLOSE_FILE, {f});
    // The names are a plain one, one behind "./" and one with a leading slash in capitals; none of
    // these spellings may get past the check on the name.
    for (const char *name : {"autoexec.cfg", "./gvconfig.cfg", "/GVCONFIG_SERVER.CFG"}) {
        for (int mode : {FSMODE_WRITE, FSMODE_APPEND, FSMODE_APPEND_SYNC}) {
            SCOPED_TRACE(name);
            *Ints(1024) = 99;
            TH_CaptureBegin();
            EXPECT_EQ(TG_SystemCall(m, GAMESYS_FS_FOPEN_FILE, {Text(0, name), S(1024), mode}), -1);
            EXPECT_NE(std::string(TH_Captured()).find("may not write the configuration file"), std::string::npos);
            TH_CaptureEnd();
            // The handle was preset to 99, so a 0 here shows that the refused call cleared it and
            // left no stale value behind.
            EXPECT_EQ(*Ints(1024), 0);
        }
    }
    EXPECT_EQ(TH_ReadFile(std::string(dir.path) + "/" BASEGAME "/autoexec.cfg"), "");
    // reading one is allowed (here: there is none), and other names are writable
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_FS_FOPEN_FILE, {Text(0, "autoexec.cfg"), S(1024), FSMODE_READ}), -1);
    // The protection goes by the whole path: the same file name inside a subfolder is an ordinary
    // file.
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_FS_FOPEN_FILE, {Text(0, "cfg/autoexec.cfg"), S(1024), FSMODE_WRITE}), 0);
    TG_SystemCall(m, GAMESYS_FS_FCLOSE_FILE, {*Ints(1024)});

    TH_WriteFile(dir.path, BASEGAME "/tgdir/a.txt", "a", 1);
    TH_WriteFile(dir.path, BASEGAME "/tgdir/b.txt", "b", 1);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_FS_GETFILELIST, {Text(0, "tgdir"), Text(64, ".txt"), S(2048), 256}), 2);
    // Two names of five characters with a terminator each make 12 bytes. The length is given
    // because the list has zeros inside, where a plain string would end after the first name.
    std::string list(Str(2048), 12);  // in the folder's order
    EXPECT_TRUE(list == std::string("a.txt\0b.txt\0", 12) || list == std::string("b.txt\0a.txt\0", 12)) << list;

    // configstrings, userinfo, serverinfo
    TG_SystemCall(m, GAMESYS_SET_CONFIGSTRING, {5, Text(0, "game text")});
    EXPECT_EQ(Configstring(5), "game text");
    TG_SystemCall(m, GAMESYS_GET_CONFIGSTRING, {5, S(2048), 64});
    EXPECT_STREQ(Str(2048), "game text");
    TG_SystemCall(m, GAMESYS_SET_USERINFO, {2, Text(0, "\\name\\player two")});
    // Setting the userinfo also refreshes the name kept in the client slot, which is taken from
    // the "name" key.
    EXPECT_STREQ(svs.clients[2].name, "player two");
    TG_SystemCall(m, GAMESYS_GET_USERINFO, {2, S(2048), 64});
    EXPECT_STREQ(Str(2048), "\\name\\player two");
    TG_SystemCall(m, GAMESYS_GET_SERVERINFO, {S(2048), 1024});
    EXPECT_NE(std::string(Str(2048)).find("\\sv_hostname\\sample server"), std::string::npos);

    // entities: a brush model, links, traces, contents and contact
    gentity_t *mover = SV_GentityNum(2);
    // The server finds its own record of an entity by this number, so it has to be right before
    // the first call that links the entity.
    mover->s.number = 2;
    mover->r.ownerNum = ENTITYNUM_NONE;
    TG_SystemCall(m, GAMESYS_SET_BRUSH_MODEL, {TG_ModuleWord(m, mover), Text(0, "*1")});
    EXPECT_EQ(mover->s.modelindex, 1);
    EXPECT_TRUE(mover->r.bmodel);
    EXPECT_TRUE(mover->r.linked);
    // -1 has all bits set, so the entity matches every contents mask except zero.
    EXPECT_EQ(mover->r.contents, -1);
    EXPECT_FLOAT_EQ(mover->r.mins[0], -257);  // the platform's bounds
    EXPECT_FLOAT_EQ(mover->r.maxs[2], 17);

    // The trace runs straight down from 200 to -100. The two zeros are null box corners, which
    // make it a point trace, and CONTENTS_BODY has to be in the mask for the module's box to stop
    // it.
    TG_SystemCall(m, GAMESYS_TRACE, {S(1024), Vec(0, 0, 0, 200), 0, 0, Vec(16, 0, 0, -100), ENTITYNUM_NONE, CONTENTS_SOLID | CONTENTS_BODY});
    traceResult_t *tr = (traceResult_t *)(m.scratch + 1024);
    EXPECT_EQ(tr->entityNum, 1);  // the module's box, 48 to 80 high
    EXPECT_NEAR(tr->endpos[2], 80, 0.25);  // stopped just short of it
    // a pass entity outside the entities passes none (it once indexed far past them)
    for (int pass : {0x7fffffff, INT_MIN, -2, MAX_GENTITIES}) {
        // Without clearing, the result of the trace before would satisfy the checks even if this
        // call wrote nothing.
        memset(tr, 0, sizeof(*tr));
        TG_SystemCall(m, GAMESYS_TRACE, {S(1024), Vec(0, 0, 0, 200), 0, 0, Vec(16, 0, 0, -100), pass, CONTENTS_SOLID | CONTENTS_BODY});
        EXPECT_EQ(tr->entityNum, 1) << pass;
        EXPECT_NEAR(tr->endpos[2], 80, 0.25) << pass;
    }
    // Height 64 is the middle of the box between 48 and 80. With entity 1 as the pass entity the
    // same point is empty.
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_POINT_CONTENTS, {Vec(0, 0, 0, 64), ENTITYNUM_NONE}), CONTENTS_BODY);  // a box entity
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_POINT_CONTENTS, {Vec(0, 0, 0, 64), 1}), 0);  // passing through itself
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_IN_PVS, {Vec(0, 0, 0, 32), Vec(16, 100, 0, 32)}), 1);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_IN_PVS_IGNORE_PORTALS, {Vec(0, 0, 0, 32), Vec(16, 100, 0, 32)}), 1);
    // Compared with the collision code's own answer, so the test only claims that the call hands
    // it on.
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_AREAS_CONNECTED, {0, 0}), CM_AreasConnected(0, 0));

    Vec(0, -50, -50, 0);
    Vec(16, 50, 50, 100);
    // The search box from (-50, -50, 0) to (50, 50, 100) encloses the module's box. The 4 is the
    // room in the list, counted in entities and not in bytes.
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_ENTITIES_IN_BOX, {S(0), S(16), S(1024), 4}), 1);
    EXPECT_EQ(Ints(1024)[0], 1);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_ENTITY_CONTACT, {S(0), S(16), TG_ModuleWord(m, SV_GentityNum(1))}), 1);
    // A box some 300 units off to the side cannot touch entity 1, which gives the contact call its
    // negative case.
    Vec(0, 300, 300, 0);
    Vec(16, 310, 310, 10);
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_ENTITY_CONTACT, {S(0), S(16), TG_ModuleWord(m, SV_GentityNum(1))}), 0);
    TG_SystemCall(m, GAMESYS_UNLINKENTITY, {TG_ModuleWord(m, mover)});
    EXPECT_FALSE(mover->r.linked);
    TG_SystemCall(m, GAMESYS_LINKENTITY, {TG_ModuleWord(m, mover)});
    EXPECT_TRUE(mover->r.linked);

    svs.clients[3].lastUsercmd.serverTime = 1234;
    TG_SystemCall(m, GAMESYS_GET_USERCMD, {3, S(1024)});
    EXPECT_EQ(((usercmd_t *)(m.scratch + 1024))->serverTime, 1234);

    // the entity text token by token: 1 up to the last token, then 0 and nothing
    sv.entityParsePoint = CM_EntityString();
    int tokens = 0;
    // The call stands before the limit, so the last round still makes the call that returns 0 and
    // empties the buffer. The limit of 100 ends the loop if the text never does.
    while (TG_SystemCall(m, GAMESYS_GET_ENTITY_TOKEN, {S(2048), 1024}) && tokens < 100) {
        // Tokens count from 0: the opening brace, then the key "classname", then its value.
        if (tokens == 2) {
            EXPECT_STREQ(Str(2048), "worldspawn");
        }
        tokens++;
    }
    EXPECT_EQ(tokens, 18);
    EXPECT_STREQ(Str(2048), "");

    // reliable commands: -1 reaches everyone, sv_maxclients nobody
    svs.clients[1].state = CS_ACTIVE;
    int sequence = svs.clients[1].commandSequence;
    TG_SystemCall(m, GAMESYS_SEND_SERVER_COMMAND, {-1, Text(0, "print \"all\"")});
    TG_SystemCall(m, GAMESYS_SEND_SERVER_COMMAND, {sv_maxclients->integer, Text(0, "print \"none\"")});
    // Two commands were sent but the sequence rises by one, so the one addressed to slot
    // sv_maxclients, just past the last client, was not delivered here.
    EXPECT_EQ(svs.clients[1].commandSequence, sequence + 1);
    // The ring's size is a power of two, so the mask turns the running sequence number into a
    // slot.
    EXPECT_STREQ(svs.clients[1].commandRing[(sequence + 1) & (MAX_RELIABLE_COMMANDS - 1)], "print \"all\"");
    // An index one past the last client is ignored and does not raise an error.
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_DROP_CLIENT, {sv_maxclients->integer, Text(0, "gone")}), 0);
}

TEST_P(GameCallTest, MemoryStringAndMathServices) {
    StartGame();

    // 0x5a is the letter Z. Byte 16 is checked afterwards to show that the fill stopped at its
    // length.
    TG_SystemCall(m, GAMESYS_MEMSET, {S(0), 0x5a, 16});
    EXPECT_EQ(std::string(Str(0), 16), std::string(16, 'Z'));
    EXPECT_EQ(m.scratch[16], 0);
    TG_SystemCall(m, GAMESYS_MEMCPY, {S(100), S(0), 8});
    // Nine bytes are compared for a copy of eight, so a copy running one byte too far would show.
    EXPECT_EQ(std::string(Str(100), 9), std::string("ZZZZZZZZ\0", 9));
    memset(m.scratch + 200, 'x', 8);
    // The copy pads with zeros up to its count of 6: "abc", three zeros, and then the last two of
    // the eight x bytes untouched.
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_STRNCPY, {S(200), Text(300, "abc"), 6}), S(200));  // the module's own word
    EXPECT_EQ(std::string(Str(200), 8), std::string("abc\0\0\0xx", 8));

    // Floats travel as their bit patterns in integer words, both ways. The second word is simply 0
    // for the functions of one argument.
    auto f = [&](int num, float a, float b = 0) { return VMT_Float((int32_t)TG_SystemCall(m, num, {VMT_Bits(a), VMT_Bits(b)})); };
    EXPECT_FLOAT_EQ(f(GAMESYS_SIN, (float)M_PI / 2), 1);
    EXPECT_FLOAT_EQ(f(GAMESYS_COS, 0), 1);
    EXPECT_FLOAT_EQ(f(GAMESYS_ATAN2, 1, 1), (float)M_PI / 4);
    EXPECT_FLOAT_EQ(f(GAMESYS_SQRT, 16), 4);

    // floor and ceiling, with the values no integer holds passed through
    struct {
        float in, floor, ceil;
    } rounding[] = {
        {-0.5f, -1, 0}, {1.5f, 1, 2}, {-3, -3, -3}, {2.25e7f, 2.25e7f, 2.25e7f}, {4503599627370496.0f, 4503599627370496.0f, 4503599627370496.0f},
        {-1e30f, -1e30f, -1e30f}, {INFINITY, INFINITY, INFINITY},
    };
    // Floats from 2 to the power of 24 on, such as 2.25e7, have no fraction left, and -1e30 lies
    // far outside the integer range, so a way through an integer would spoil them.
    for (auto &r : rounding) {
        EXPECT_EQ(f(GAMESYS_FLOOR, r.in), r.floor) << r.in;
        EXPECT_EQ(f(GAMESYS_CEIL, r.in), r.ceil) << r.in;
    }
    // NaN is unequal to itself, so the bit patterns are compared instead.
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_FLOOR, {VMT_Bits(NAN)}), VMT_Bits(NAN));

    // a rotation by 90 degrees about z, applied to itself
    float rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    memcpy(m.scratch + 0, rot, sizeof(rot));
    // Both inputs may be the same matrix. The result goes to offset 64, past the 36 bytes they
    // occupy, and two quarter turns make the half turn expected below.
    TG_SystemCall(m, GAMESYS_MATRIXMULTIPLY, {S(0), S(0), S(64)});
    float half[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(Floats(64)[i], half[i]) << i;

    TG_SystemCall(m, GAMESYS_ANGLEVECTORS, {Vec(0, 0, 90, 0), S(16), 0, S(32)});  // right may be null
    // A yaw of 90 degrees turns forward to the y axis, while up stays on z.
    EXPECT_NEAR(Floats(16)[1], 1, 1e-6);
    EXPECT_NEAR(Floats(32)[2], 1, 1e-6);
    TG_SystemCall(m, GAMESYS_PERPENDICULARVECTOR, {S(128), Vec(0, 0, 0, 1)});
    // Many vectors are perpendicular to z, so the test asks for a right angle and unit length and
    // not for one particular answer.
    EXPECT_NEAR(DotProduct(Floats(128), Floats(0)), 0, 1e-6);
    EXPECT_NEAR(VectorLength(Floats(128)), 1, 1e-6);
}

TEST_P(GameCallTest, ModuleFaultsAreDropErrorsAndTheServerGoesOn) {
    StartGame();
    struct {
        int num;
        const char *error;
    } traps[] = {{41, "Bad game system trap: 41"},   {99, "Bad game system trap: 99"},   {112, "Bad game system trap: 112"},
                 {199, "Bad game system trap: 199"}, {212, "Bad game system trap: 212"}, {300, "Bad game system trap: 300"},
                 {302, "Bad game system trap: 302"}, {319, "Bad game system trap: 319"}, {428, "Bad game system trap: 428"},
                 {499, "Bad game system trap: 499"}, {573, "Bad game system trap: 573"}, {1000000, "Bad game system trap: 1000000"}};
    // 41, 99 and 112 are the direct neighbours of the ranges 0-40 and 100-111, where a bound that
    // is off by one would show.
    for (auto &t : traps) EXPECT_EQ(Refused(t.num, {}), t.error);

    EXPECT_EQ(Refused(GAMESYS_ERROR, {Text(0, "the module gives up")}), "the module gives up");
    EXPECT_EQ(Refused(GAMESYS_GET_SERVERINFO, {S(0), 0}), "SV_GetServerinfo: bufferSize == 0");
    EXPECT_EQ(Refused(GAMESYS_GET_CONFIGSTRING, {1, S(0), -4}), "SV_GetConfigstring: bufferSize == -4");
    EXPECT_EQ(Refused(GAMESYS_SET_BRUSH_MODEL, {TG_ModuleWord(m, SV_GentityNum(2)), 0}), "SV_SetBrushModel: NULL");
    EXPECT_EQ(Refused(GAMESYS_SET_BRUSH_MODEL, {TG_ModuleWord(m, SV_GentityNum(2)), Text(0, "models/box.md3")}),
              "SV_SetBrushModel: models/box.md3 isn't a brush model");
    *Ints(64) = 5000;  // an entity whose number is out of range
    // The scratch bytes pose as an entity, whose number is its first int.
    EXPECT_EQ(Refused(GAMESYS_ADJUST_AREA_PORTAL_STATE, {S(64), 1}), "SV_SvEntityForGentity: bad gEnt");
    // With eight slots the valid clients are 0 to 7, so sv_maxclients itself is the first bad
    // number.
    EXPECT_EQ(Refused(GAMESYS_GET_USERCMD, {sv_maxclients->integer, S(0)}), "SV_GetUsercmd: bad clientNum:8");
    // string buffers without room for the terminator
    EXPECT_EQ(Refused(GAMESYS_ARGV, {0, S(0), 0}), "SV_GameSystemCalls: call 9: buffer size 0 from yogame");
    // These two refusals come from the check at the system call entry, which names the call number
    // and the module, unlike the errors of the single services above.
    EXPECT_EQ(Refused(GAMESYS_GET_ENTITY_TOKEN, {S(0), -1}), "SV_GameSystemCalls: call 37: buffer size -1 from yogame");

    // after all that the module still serves calls
    EXPECT_EQ(TG_SystemCall(m, GAMESYS_CVAR_VARIABLE_INTEGER_VALUE, {Text(0, "sv_maxclients")}), 8);
    EXPECT_EQ(sv.state, SERVER_RUNNING);
}

TEST_P(GameCallTest, RestartWalksTheEntityTextAgainAndConsoleCommandsReachTheModule) {
    StartGame();
    // "*0" is the world model, linked like any other brush model
    gentity_t *world = SV_GentityNum(2);
    world->s.number = 2;
    TG_SystemCall(m, GAMESYS_SET_BRUSH_MODEL, {TG_ModuleWord(m, world), Text(0, "*0")});
    vec3_t mins, maxs;
    CM_ModelBounds(CM_InlineModel(0), mins, maxs);
    EXPECT_FLOAT_EQ(world->r.mins[0], mins[0]);
    EXPECT_FLOAT_EQ(world->r.maxs[2], maxs[2]);
    EXPECT_TRUE(world->r.linked);

    // Reading the text to its end first means that tokens can only appear after the restart if the
    // restart rewinds it.
    while (TG_SystemCall(m, GAMESYS_GET_ENTITY_TOKEN, {S(0), 64})) {
    }
    TH_CaptureBegin();
    thError_t e = TH_Catch([] { SV_RestartGameProgs(); });
    std::string out = TH_Captured();
    TH_CaptureEnd();
    ASSERT_FALSE(e.raised) << e.text;
    bool native = GetParam() == 0;
    EXPECT_NE(out.find(native ? "yogame: shutdown restart 1" : "yogame: bytecode shutdown"), std::string::npos) << out;
    EXPECT_NE(out.find(native ? "yogame: init time 400 restart 1 tokens 18" : "yogame: bytecode init"), std::string::npos) << out;
    // The module was started anew, so the test's view of it has to be attached again before any
    // further call.
    ASSERT_TRUE(TG_AttachModule(gvm, &m));
    // The native module reads all 18 tokens in its own start, so only under bytecode is the first
    // one still there to be fetched.
    if (!native) {
        EXPECT_EQ(TG_SystemCall(m, GAMESYS_GET_ENTITY_TOKEN, {S(0), 64}), 1);
        EXPECT_STREQ(Str(0), "{");
    }

    // the console line is offered to the module while the map runs
    Cmd_TokenizeString("gamestatus");
    EXPECT_EQ(SV_GameCommand(), native ? 1 : 0);
    sv.state = SERVER_LOADING;
    // Even the native module, which has just accepted this line, is not asked while the map is
    // loading.
    EXPECT_EQ(SV_GameCommand(), 0);
    sv.state = SERVER_RUNNING;
}
