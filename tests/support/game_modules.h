// game_modules.h -- the test game modules and the sample game.
//
// The engine hosts "yogame", which the engine's tests provide themselves:
//   - a native module, "yogamex86_64.so" (game_native.cpp), loaded with
//     "vm_game" 0; tests copy it into a temporary install;
//   - a bytecode module made with the test assembler, loaded with "vm_game"
//     1 and 2. Its call 15 (where its entities and clients are) can be
//     changed to make hostile modules.
// Both locate their data, link entity 1 (a 32-unit box at height 64) and
// print "yogame: ..." lines on init, frames and shut-down.
//
// The sample game is the bytecode module with the sample map and a
// "default.cfg", written into an install folder.
#pragma once

#include <cstdint>
#include <string>

#include "support/map_builder.h"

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
// Assembles it and writes "<root>/zuvaZU/vm/yogame.yvm".
void TG_WriteBytecodeGame(const char *root, const tgLocate_t &locate = tgLocate_t());
// Copies the native module into "<root>/zuvaZU/"; false when it is missing.
bool TG_InstallNativeGame(const char *root);

// The sample map: a walled 1024 x 1024 room with a floor, a crate and a
// platform that is inline model 1, and a player start.
MapBuilder TG_SampleMap(void);
// "<root>/zuvaZU/" with "default.cfg", "maps/sample.bsp" and the bytecode
// module.
void TG_WriteSampleGame(const char *root);
