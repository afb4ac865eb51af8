// bot_files.h -- the shared "botfiles" set for bot library tests: a small
// but complete set of configuration files (weapons, weights, characters,
// chats, items) that the library's setup and its AI read through the real
// file system. Tests add it as a pk3 to a temporary home folder.
#pragma once

#include <string>
#include <vector>

#include "pk3_writer.h"

// Every file of the set, named as stored ("botfiles/...").
std::vector<pk3Member_t> BF_BotFiles();

// Writes the set as the pk3 at path (a test fails on a minizip refusal).
bool BF_WritePk3(const std::string &path);
