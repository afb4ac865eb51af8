// glsl_offline.h -- programs' two stage texts linked by the offline
// reference compiler (glslangValidator), for the GLSL library's tests.
#pragma once

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "support/harness.h"

// Writes stem.vert and stem.frag into dir and links them; the compiler's
// exit status, with what it printed in out.
inline int GLSL_OfflineLink(const char *validator, const char *dir, const std::string &stem, const char *vp, const char *fp,
                            std::string *out) {
    TH_WriteFile(dir, (stem + ".vert").c_str(), vp, strlen(vp));
    TH_WriteFile(dir, (stem + ".frag").c_str(), fp, strlen(fp));
    std::string command =
        std::string(validator) + " -l " + dir + "/" + stem + ".vert " + dir + "/" + stem + ".frag 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    out->clear();
    char line[512];
    while (fgets(line, sizeof(line), p)) *out += line;
    return pclose(p);
}

// Links every stem.vert and stem.frag already written into dir, a few at a
// time; what the compiler printed for each stem that failed.
inline std::map<std::string, std::string> GLSL_OfflineLinkAll(const char *validator, const char *dir,
                                                              const std::vector<std::string> &stems) {
    std::string list;
    for (auto &stem : stems) list += stem + "\n";
    TH_WriteFile(dir, "stems.txt", list.data(), list.size());
    // each failure's output between a "FAIL stem" line and an "END" line
    std::string command = std::string("cd ") + dir + " && xargs -P 4 -I{} sh -c '" + validator +
                          " -l {}.vert {}.frag > {}.log 2>&1 || { echo \"FAIL {}\"; cat {}.log; echo END; }' < stems.txt";
    std::map<std::string, std::string> failed;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        failed["(popen)"] = "could not run the compiler";
        return failed;
    }
    std::string current;
    char line[512];
    while (fgets(line, sizeof(line), p)) {
        if (!strncmp(line, "FAIL ", 5)) {
            current = std::string(line + 5, strcspn(line + 5, "\n"));
            failed[current];
        } else if (!strcmp(line, "END\n")) {
            current.clear();
        } else if (!current.empty()) {
            failed[current] += line;
        }
    }
    if (pclose(p) != 0 && failed.empty()) failed["(xargs)"] = "the compiler runs did not finish";
    return failed;
}
