// test_botlib_program.cpp -- the bot library in the dedicated program: the
// sample game's bytecode module makes the library calls at its start-up, and
// the server goes on serving after them.
#include "support/game_modules.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/vm_asm.h"

static const char *const kSetupLine = "------- BotLib Initialization -------\n";
static const char *const kMapLine = "------------ Map Loading ------------\n";
static const char *const kMapDone = "-------------------------------------\n";
static const char *const kServerReady = "-----------------------------------\n";

static int Count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(BotLibProgram, SetupOnceAndAMapWithoutNavigationData) {
    thTempDir_t install{}, home{};
    TH_MakeTempDir(&install);
    TH_MakeTempDir(&home);
    TG_WriteSampleGame(install.path);
    thProcess_t p;
    ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv_ded"),
                         {"+set", "net_enabled", "0", "+set", "fs_basepath", install.path, "+set", "fs_homepath", home.path, "+set",
                          "vm_game", "1", "+set", "tg_call", "200", "+map", "sample"},
                         true));
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, kServerReady, 0, 20000)) << p.out << p.err;
    EXPECT_EQ(Count(p.out, kSetupLine), 1) << p.out;

    // the module's start-up call is now the map load (call 206), naming the
    // map by a string of its own ("tg_call"); there is no navigation file,
    // so the library stops after the opening line
    vmAsmOutput_t layout = VMA_Assemble(TG_BytecodeGameText().c_str(), 1);
    ASSERT_TRUE(layout.symbols.count("tgCallName"));
    size_t mark = p.out.size();
    TH_Send(&p, "set tg_call 206\nset tg_arg1 " + std::to_string(layout.symbols["tgCallName"]) + "\nmap sample\n");
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, kServerReady, mark, 20000)) << p.out.substr(mark);
    std::string load = p.out.substr(mark);
    EXPECT_EQ(Count(load, kMapLine), 1) << load;
    EXPECT_NE(load.find("Fatal: can't open maps/tg_call.aas\n"), std::string::npos) << load;
    EXPECT_EQ(load.find(kMapDone), std::string::npos) << load;
    EXPECT_EQ(Count(p.out, kSetupLine), 1) << load;

    mark = p.out.size();
    TH_Send(&p, "status\n");
    EXPECT_TRUE(TH_WaitForOutputAfter(&p, "map: sample\n", mark, 20000)) << p.out.substr(mark);
    TH_Send(&p, "quit\n");
    ASSERT_TRUE(TH_Wait(&p, 20000));
    EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
    EXPECT_EQ(p.err.find("AddressSanitizer"), std::string::npos) << p.err;
    EXPECT_EQ(p.err.find("runtime error"), std::string::npos) << p.err;
    TH_RemoveTempDir(&install);
    TH_RemoveTempDir(&home);
}
