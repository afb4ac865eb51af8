// sample_game_main.cpp -- writes the sample game's pak (map, "default.cfg"
// and the bytecode game, client-game and menu modules) into the install
// folder named on the command line, for "scripts/run".
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/game_modules.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <install folder>\n", argv[0]);
        return 2;
    }
    std::string game = std::string(argv[1]) + "/" BASEGAME;
    for (size_t i = 1; i <= game.size(); i++) {
        if (i == game.size() || game[i] == '/') mkdir(game.substr(0, i).c_str(), 0755);
    }
    if (!TG_WriteSamplePak(argv[1])) {
        fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], argv[1], TG_SAMPLE_PAK);
        return 1;
    }
    return 0;
}
