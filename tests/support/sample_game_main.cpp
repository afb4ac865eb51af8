// sample_game_main.cpp -- writes the sample game (bytecode module, map and
// "default.cfg") into the install folder named on the command line, for
// "scripts/run".
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/game_modules.h"
#include "support/harness.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <install folder>\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    for (size_t i = 1; i <= root.size(); i++) {
        if (i == root.size() || root[i] == '/') mkdir(root.substr(0, i).c_str(), 0755);
    }
    TG_WriteSampleGame(argv[1]);
    return 0;
}
