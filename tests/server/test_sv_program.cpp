// The dedicated program running maps with the test game modules: map starts
// and changes, "killserver", frames, the sample game answering "status",
// and hostile bytecode modules that the server refuses and survives.
#include "support/game_modules.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/server_program_fixture.h"

class ServerProgramTest : public ProgramTest {
   protected:
    void SetUp() override {
        ProgramTest::SetUp();
        TG_WriteSampleGame(install.path);
    }
    void Start(std::vector<std::string> extra) { ASSERT_TRUE(ProgramTest::Start(Args(extra))); }
    void Quit() { TC_QuitServer(&p); }
};

static const char *const kInitHead = "------ Server Initialization ------\nServer: sample\n";
static const char *const kInitTail = "-----------------------------------\n";

TEST_F(ServerProgramTest, MapsStartChangeAndStopWithEveryModuleMode) {
    ASSERT_TRUE(TG_InstallNativeGame(install.path)) << "the native test module is not built";
    for (const char *mode : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string("vm_game ") + mode);
        p = thProcess_t();
        Start({"+set", "vm_game", mode, "+set", "tg_brushmodel", "*1", "+map", "sample"});
        ASSERT_TRUE(Expect("", kInitTail)) << p.out << p.err;
        EXPECT_NE(p.out.find(kInitHead), std::string::npos) << p.out;
        bool native = mode[0] == '0';
        EXPECT_NE(p.out.find(native ? "Loading DLL file:" : "Loading vm file vm/yogame.yvm"), std::string::npos) << p.out;

        // frames run: the native module counts them, the bytecode one tells at ten
        if (native) {
            ASSERT_TRUE(Expect("", "yogame: init time 0 restart 0 tokens 18")) << p.out;
            ASSERT_TRUE(Expect("gamestatus", "yogame: ")) << p.out;
            EXPECT_EQ(p.out.find("yogame: 0 frames"), std::string::npos);
        } else {
            ASSERT_TRUE(Expect("", "yogame: ten frames")) << p.out;
        }

        // a second map: the module stops and the map starts again, no server shut-down
        size_t mark = Mark();
        ASSERT_TRUE(Expect("map sample", kInitTail)) << p.out;
        std::string again = Since(mark);
        EXPECT_NE(again.find(native ? "yogame: shutdown restart 0" : "yogame: bytecode shutdown"), std::string::npos) << again;
        EXPECT_LT(again.find("yogame:"), again.find(kInitHead));
        EXPECT_EQ(again.find("Server Shutdown"), std::string::npos) << again;
        ASSERT_TRUE(Expect("sv_cheats", "\"sv_cheats\" is:\"0")) << p.out;

        mark = Mark();
        ASSERT_TRUE(Expect("devmap sample", kInitTail)) << p.out;
        ASSERT_TRUE(Expect("sv_cheats", "\"sv_cheats\" is:\"1")) << Since(mark);

        ASSERT_TRUE(Expect("map nothere", "Can't find map maps/nothere.bsp\n")) << p.out;
        ASSERT_TRUE(Expect("status", "map: sample\n")) << p.out;

        mark = Mark();
        ASSERT_TRUE(Expect("killserver", "---------------------------\n")) << p.out;
        EXPECT_NE(Since(mark).find("----- Server Shutdown (killserver) -----\n"), std::string::npos) << Since(mark);
        ASSERT_TRUE(Expect("status", "Server is not running.\n")) << p.out;

        mark = Mark();
        ASSERT_TRUE(Expect("map sample", kInitTail)) << p.out;
        ASSERT_TRUE(Expect("status", "map: sample\ncl score ping name")) << Since(mark);
        Quit();
    }
}

TEST_F(ServerProgramTest, SampleGameAnswersStatusFromStandardInput) {
    // what scripts/run starts: the sample game's install, default settings
    p = thProcess_t();
    Start({"+map", "sample"});
    ASSERT_TRUE(Expect("", kInitTail)) << p.out << p.err;
    ASSERT_TRUE(Expect("status", "map: sample\ncl score ping name            address")) << p.out;
    ASSERT_TRUE(Expect("sectorlist", "sector 63: 0 entities\n")) << p.out;
    EXPECT_NE(p.out.find("sector 0: 1 entities\n"), std::string::npos) << p.out;  // the module's box
    ASSERT_TRUE(Expect("serverinfo", "Server info settings:\nsv_hostname")) << p.out;
    ASSERT_TRUE(Expect("", "sample server\n")) << p.out;
    Quit();
}

// Bytecode modules whose call 15 points outside their data image or gives
// counts and sizes the server cannot use: a drop error each, and the
// program goes on.
TEST_F(ServerProgramTest, HostileModulesLocatingBadDataAreDropped) {
    struct {
        const char *what;
        tgLocate_t locate;
        const char *error;
    } cases[] = {
        {"entities outside", {"0x40000000", 3, 320, "clients", 484}, "leave the data image of yogame"},
        {"clients past the end", {"ents", 3, 320, "ents+0x7fff0", 484}, "leave the data image of yogame"},
        {"entities run past the end", {"ents", 1024, 320, "clients", 484}, "leave the data image of yogame"},
        {"too many entities", {"ents", 1025, 320, "clients", 484}, "bad entity count 1025 from yogame"},
        {"negative count", {"ents", -1, 320, "clients", 484}, "bad entity count -1 from yogame"},
        {"small entities", {"ents", 3, 200, "clients", 484}, "entity size 200 below 304 from yogame"},
        {"small clients", {"ents", 3, 320, "clients", 100}, "client size 100 below 468 from yogame"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        TG_WriteBytecodeGame(install.path, c.locate);
        p = thProcess_t();
        Start({"+set", "vm_game", "1", "+map", "sample"});
        ASSERT_TRUE(Expect("", c.error)) << p.out << p.err;
        EXPECT_NE(p.out.find("********************\nERROR: "), std::string::npos) << p.out;
        ASSERT_TRUE(Expect("status", "Server is not running.\n")) << p.out;
        Quit();
    }
}

// A bytecode module whose start-up call passes a buffer that leaves its data
// image, or a string buffer without room: a drop error, and the program
// runs the next map.
TEST_F(ServerProgramTest, HostileSystemCallsDropTheMapAndTheProgramGoesOn) {
    std::string pastEnd = std::to_string(TG_BytecodeImageSize() - 8);
    struct {
        std::vector<std::string> call;
        const char *error;
    } cases[] = {
        {{"24", pastEnd}, "SV_GameSystemCalls: call 24: 56 bytes at"},
        {{"37", pastEnd, "64"}, "SV_GameSystemCalls: call 37: 64 bytes at"},
        {{"9", "0", "1024", "0"}, "call 9: buffer size 0 from yogame"},
    };
    for (const char *mode : {"1", "2"}) {
        for (auto &c : cases) {
            SCOPED_TRACE(std::string("vm_game ") + mode + " call " + c.call[0]);
            std::vector<std::string> args = {"+set", "vm_game", mode, "+set", "tg_call", c.call[0]};
            for (size_t i = 1; i < c.call.size(); i++) args.insert(args.end(), {"+set", "tg_arg" + std::to_string(i), c.call[i]});
            args.insert(args.end(), {"+map", "sample"});
            p = thProcess_t();
            Start(args);
            ASSERT_TRUE(Expect("", c.error)) << p.out << p.err;
            EXPECT_NE(p.out.find("********************\nERROR: "), std::string::npos) << p.out;
            ASSERT_TRUE(Expect("status", "Server is not running.\n")) << p.out;
            size_t mark = Mark();
            TH_Send(&p, "set tg_call 0\n");
            ASSERT_TRUE(Expect("map sample", kInitTail)) << Since(mark);
            ASSERT_TRUE(Expect("status", "map: sample\n")) << Since(mark);
            Quit();
        }
    }
}
