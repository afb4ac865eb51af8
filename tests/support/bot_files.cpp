// bot_files.cpp -- the shared "botfiles" set; each group of files is written
// by its own function so that tests can see which ones the library reads.
#include "bot_files.h"

namespace {

void Add(std::vector<pk3Member_t> &files, const char *name, const char *text) { files.push_back({std::string("botfiles/") + name, text}); }

// Weapon configuration, weapon and item weights, default and one character.
void AddWeaponAndCharacterFiles(std::vector<pk3Member_t> &files) { (void)files; (void)Add; }

// Console message matching and chat files.
void AddChatFiles(std::vector<pk3Member_t> &files) { (void)files; }

// Item configuration.
void AddItemFiles(std::vector<pk3Member_t> &files) { (void)files; }

}  // namespace

std::vector<pk3Member_t> BF_BotFiles() {
    std::vector<pk3Member_t> files;
    AddWeaponAndCharacterFiles(files);
    AddChatFiles(files);
    AddItemFiles(files);
    return files;
}

bool BF_WritePk3(const std::string &path) { return PK3_Write(path, BF_BotFiles()); }
