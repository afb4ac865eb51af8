// game_modules.h -- the test game modules and the sample game.
//
// The engine hosts "yogame", which the engine's tests provide themselves:
//   - a native module, "yogamex86_64.so" (game_native.cpp), loaded with
//     "vm_game" 0; tests copy it into a temporary install;
//   - a bytecode module made with the test assembler, loaded with "vm_game"
//     1 and 2. Its call 15 (where its entities and clients are) can be
//     changed to make hostile modules.
// Both locate their data, link entity 1 (a 32-unit box at height 64) and
// print "yogame: ..." lines on init, frames and shut-down. Both make any
// system call a test asks for (TG_SystemCall): entry command TG_CMD_SYSCALL
// performs the call held in the module's request record "tgRequest" (call
// number, 15 argument words, result), with buffers in its "tgScratch".
// The bytecode module also makes one call at the end of its init when the
// cvar "tg_call" names one, with the integer values of "tg_arg1" to
// "tg_arg3" as its first arguments (hostile modules in the real program).
//
// The sample game is the bytecode module with the sample map and a
// "default.cfg", written into an install folder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/y_shared.h"
#include "support/map_builder.h"
#include "support/pk3_writer.h"

#define TG_CMD_SYSCALL 100    // test entry command: the system call in "tgRequest"
#define TG_SCRATCH_SIZE 8192  // bytes of "tgScratch"

// The arguments the bytecode module passes with call 15; addresses are
// assembler expressions ("ents", "clients", "0x40000000").
struct tgLocate_t {
    std::string entities = "ents";
    int count = 3;
    int entitySize = 320;  // the shared 304 bytes and the module's own 16
    std::string clients = "clients";
    int clientSize = 484;  // the player state and the module's own 16
};

// The bytecode module's assembler text.
std::string TG_BytecodeGameText(const tgLocate_t &locate = tgLocate_t());
// Bytes of its data image (a power of two).
int TG_BytecodeImageSize(void);
// Assembles it and writes "<root>/zuvaZU/vm/yogame.yvm".
void TG_WriteBytecodeGame(const char *root, const tgLocate_t &locate = tgLocate_t());
// Copies the native module into "<root>/zuvaZU/"; false when it is missing.
bool TG_InstallNativeGame(const char *root);
// The test menu modules: the native "uix86_64.so" (ui_native.cpp, loaded
// with "vm_ui" 0) and the bytecode one, the client-game module's text as
// "ui" (its entry 0 answers interface version 6): what a pure server's
// client loads, and hostile buffers through TG_CMD_SYSCALL. Both work with
// TG_AttachModule and TG_SystemCall.
bool TG_InstallNativeMenu(const char *root);
// Writes "<root>/zuvaZU/vm/ui.yvm".
void TG_WriteBytecodeMenu(const char *root);

// The test client-game modules: the native "cgamex86_64.so"
// (cgame_native.cpp, loaded with "vm_cgame" 0), and a bytecode "cgame"
// that only makes the calls of TG_CMD_SYSCALL (hostile buffers). Both work
// with TG_AttachModule and TG_SystemCall.
bool TG_InstallNativeCgame(const char *root);
std::string TG_BytecodeCgameText(void);
// Assembles it and writes "<root>/zuvaZU/vm/cgame.yvm".
void TG_WriteBytecodeCgame(const char *root);

// The sample map: a walled 1024 x 1024 room with a floor, a crate and a
// platform that is inline model 1, and a player start.
MapBuilder TG_SampleMap(void);
// Two rooms of one area that cannot see each other: x below 0 is cluster 0
// (the native module's players stand at -384 0 0), x above 0 cluster 1.
MapBuilder TG_TwoRoomMap(void);
// "<root>/zuvaZU/" with "default.cfg", "maps/sample.bsp" and the bytecode
// module.
void TG_WriteSampleGame(const char *root);
// The sample game as it ships, one pak for a pure server to serve:
// "default.cfg", "maps/sample.bsp" and the bytecode game, client-game and
// menu modules, in this order.
std::vector<pk3Member_t> TG_SamplePakMembers(void);
#define TG_SAMPLE_PAK BASEGAME "/sample.pk3"
// Writes "<root>/" TG_SAMPLE_PAK; false when the writer failed.
bool TG_WriteSamplePak(const char *root);

// ===========================================================================
// system calls made by the loaded test module
// ===========================================================================

struct vm_t;

// A loaded test module as a test drives it.
struct tgModule_t {
    vm_t *vm = nullptr;
    bool native = false;
    intptr_t *request = nullptr;  // native: its request record
    int requestAddr = 0;          // bytecode: module addresses
    int scratchAddr = 0;
    uint8_t *scratch = nullptr;   // engine pointer of the scratch area
};

// Finds the request record and the scratch area of the module; false when
// the module is not one of the test modules.
bool TG_AttachModule(vm_t *vm, tgModule_t *m);
// The word the module passes for an engine pointer into its own memory.
intptr_t TG_ModuleWord(const tgModule_t &m, const void *enginePointer);
intptr_t TG_ScratchWord(const tgModule_t &m, int offset);
// Has the module make system call num with these argument words (missing
// ones 0) and returns its result (a bytecode module's is 32 bits, extended).
// A Com_Error inside leaves the module in the call: the map must restart.
intptr_t TG_SystemCall(const tgModule_t &m, int num, std::initializer_list<intptr_t> args = {});
intptr_t TG_SystemCallWords(const tgModule_t &m, int num, const intptr_t *args, int count);
