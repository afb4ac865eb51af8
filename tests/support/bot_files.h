// bot_files.h -- the shared "botfiles" set for bot library tests: a small
// but complete set of configuration files (weapons, weights, characters,
// chats, items) that the library's setup and its AI read through the real
// file system. Tests add it as a pk3 to a temporary home folder.
#pragma once

#include <string>
#include <vector>

#include "pk3_writer.h"

// The weapons and characters group: "weapons.c" (weapons 1 "Blade",
// 2 "Scattergun", 3 "Repeater", 4 "Launcher", whose projectile block comes
// after it), the weapon weights BF_WEAPON_WEIGHTS and the item weights
// BF_ITEM_WEIGHTS over the inventory numbers of "inv.h", the default
// character "bots/default_c.c" and BF_CHARACTER, both with skill 1, 4 and 5
// blocks; the characteristic numbers are in "chars.h" (BF_CHARACTER sets its
// name 0, attack skill 2 and reaction time 5 and takes the rest from the
// default).
//
// The items group: "items.c" with item_health ("Health", model index 1,
// respawn 5 s), item_armor ("Armor", 2, respawn 0), weapon_launcher
// ("Launcher", 3, 40 s), ammo_rockets ("Rockets", 4, 40 s), each a box of
// 15 units around its origin, and item_botroam ("Roam", model index 0, 8
// units), in that order.
#define BF_WEAPON_WEIGHTS "bots/default_w.c"
#define BF_ITEM_WEIGHTS "bots/default_i.c"
#define BF_CHARACTER "bots/tester_c.c"

// Every file of the set, named as stored ("botfiles/...").
std::vector<pk3Member_t> BF_BotFiles();

// Writes the set as the pk3 at path (a test fails on a minizip refusal).
bool BF_WritePk3(const std::string &path);
