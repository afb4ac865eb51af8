// test_botlib_program.cpp -- the bot library in the dedicated program: the
// sample game's bytecode module makes the library calls at its start-up over
// the shared bot files, and the server goes on serving after them, also when
// the library cannot be set up.
#include "support/bot_files.h"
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

// Starts the program with the sample game and the bot files (less the
// members named in without), which sets the library up at the module's start.
static void StartWithBotFiles(thProcess_t *p, thTempDir_t *install, thTempDir_t *home, const char *without) {
    TH_MakeTempDir(install);
    TH_MakeTempDir(home);
    TG_WriteSampleGame(install->path);
    std::vector<pk3Member_t> files;
    for (pk3Member_t &f : BF_BotFiles()) {
        if (!without || f.name != without) files.push_back(f);
    }
    TH_WriteFile(install->path, BASEGAME "/botfiles.pk3", "", 0);
    ASSERT_TRUE(PK3_Write(std::string(install->path) + "/" BASEGAME "/botfiles.pk3", files));
    ASSERT_TRUE(TH_Start(p, TH_ProgramPath("orvanetamgv_ded"),
                         {"+set", "net_enabled", "0", "+set", "fs_basepath", install->path, "+set", "fs_homepath", home->path, "+set",
                          "vm_game", "1", "+set", "tg_call", "200", "+map", "sample"},
                         true));
    ASSERT_TRUE(TH_WaitForOutputAfter(p, kServerReady, 0, 20000)) << p->out << p->err;
    EXPECT_EQ(Count(p->out, kSetupLine), 1) << p->out;
}

// The module's start-up call is now the map load (call 206), naming the map
// by a string of its own ("tg_call"); what the map change printed.
static std::string LoadMapThroughTheModule(thProcess_t *p) {
    vmAsmOutput_t layout = VMA_Assemble(TG_BytecodeGameText().c_str(), 1);
    EXPECT_TRUE(layout.symbols.count("tgCallName"));
    size_t mark = p->out.size();
    TH_Send(p, "set tg_call 206\nset tg_arg1 " + std::to_string(layout.symbols["tgCallName"]) + "\nmap sample\n");
    EXPECT_TRUE(TH_WaitForOutputAfter(p, kServerReady, mark, 20000)) << p->out.substr(mark);
    return p->out.substr(mark);
}

static void QuitAndClean(thProcess_t *p, thTempDir_t *install, thTempDir_t *home) {
    size_t mark = p->out.size();
    TH_Send(p, "status\n");
    EXPECT_TRUE(TH_WaitForOutputAfter(p, "map: sample\n", mark, 20000)) << p->out.substr(mark);
    TH_Send(p, "quit\n");
    ASSERT_TRUE(TH_Wait(p, 20000));
    EXPECT_EQ(p->exitCode, 0) << p->out << p->err;
    EXPECT_EQ(p->err.find("AddressSanitizer"), std::string::npos) << p->err;
    EXPECT_EQ(p->err.find("runtime error"), std::string::npos) << p->err;
    TH_RemoveTempDir(install);
    TH_RemoveTempDir(home);
}

TEST(BotLibProgram, SetupOnceAndAMapWithoutNavigationData) {
    thTempDir_t install{}, home{};
    thProcess_t p;
    ASSERT_NO_FATAL_FAILURE(StartWithBotFiles(&p, &install, &home, nullptr));
    EXPECT_NE(p.out.find("loaded weapons.c\n"), std::string::npos) << p.out;
    EXPECT_EQ(p.out.find("couldn't load the weapon config"), std::string::npos) << p.out;

    // there is no navigation file, so the library stops after the opening line
    std::string load = LoadMapThroughTheModule(&p);
    EXPECT_EQ(Count(load, kMapLine), 1) << load;
    EXPECT_NE(load.find("Fatal: can't open maps/tg_call.aas\n"), std::string::npos) << load;
    EXPECT_EQ(load.find(kMapDone), std::string::npos) << load;
    EXPECT_EQ(Count(p.out, kSetupLine), 1) << load;
    QuitAndClean(&p, &install, &home);
}

// Without a weapon configuration setup stops with code 12: the library stays
// not set up and the server goes on without bots.
TEST(BotLibProgram, WithoutWeaponsTheServerGoesOnWithoutBots) {
    thTempDir_t install{}, home{};
    thProcess_t p;
    ASSERT_NO_FATAL_FAILURE(StartWithBotFiles(&p, &install, &home, "botfiles/weapons.c"));
    EXPECT_NE(p.out.find("Error: counldn't load weapons.c\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("Fatal: couldn't load the weapon config\n"), std::string::npos) << p.out;

    std::string load = LoadMapThroughTheModule(&p);
    EXPECT_NE(load.find("BotLoadMap: bot library used before being setup\n"), std::string::npos) << load;
    EXPECT_EQ(Count(load, kMapLine), 0) << load;
    QuitAndClean(&p, &install, &home);
}
