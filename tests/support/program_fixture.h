// program_fixture.h -- the base fixture of the tests that run a real program:
// one temporary folder holding an install and a home folder (so that a file
// written anywhere else in it shows), the install's "default.cfg", the
// arguments, the start, waiting for printed text, and a kill at teardown of
// whatever a test started and left running. Subclasses add their install.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/harness.h"
#include "support/process.h"

class ProgramTest : public ::testing::Test {
   protected:
    thTempDir_t root{};             // holds install/ and home/
    thTempDir_t install{}, home{};  // inside root; removed with it
    std::string defaultCfg = "set sv_hostname \"test server\"\n";  // the install's "default.cfg"
    std::string program = "orvanetamgv_ded";                       // what Start runs
    thProcess_t p;                  // the program Start started
    std::vector<pid_t> started;     // ended by force when a failed check left them running

    void SetUp() override {
        TH_MakeTempDir(&root);
        for (auto [dir, name] : {std::pair{&install, "/install"}, std::pair{&home, "/home"}}) {
            std::string path = std::string(root.path) + name;
            ASSERT_LT(path.size(), sizeof(dir->path)) << path;
            memcpy(dir->path, path.c_str(), path.size() + 1);
        }
        mkdir(install.path, 0755);
        mkdir(home.path, 0755);
        TH_WriteFile(install.path, BASEGAME "/default.cfg", defaultCfg.data(), defaultCfg.size());
    }
    void TearDown() override {
        if (p.pid > 0 && p.exitCode == -1) TH_Wait(&p, 1);  // kills one that is still running
        for (pid_t pid : started) {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        TH_RemoveTempDir(&root);
    }

    // The arguments that start the program without sockets on these folders.
    std::vector<std::string> Args(const std::vector<std::string> &extra = {}) {
        return TH_OfflineArgs(install.path, home.path, extra);
    }
    // Starts the program into p with standard input open for typed lines.
    bool Start(const std::vector<std::string> &args) {
        p = thProcess_t();
        bool ok = TH_Start(&p, TH_ProgramPath(program.c_str()), args, true);
        if (ok) started.push_back(p.pid);
        return ok;
    }
    // Types the line (none: only waits, from the mark) and waits for the
    // text in the output that follows.
    bool Expect(const std::string &line, const std::string &text, size_t mark = 0, int timeoutMsec = 20000) {
        if (!line.empty()) {
            mark = p.out.size();
            TH_Send(&p, line + "\n");
        }
        return TH_WaitForOutputAfter(&p, text, mark, timeoutMsec);
    }
    // Output after a mark.
    size_t Mark() const { return p.out.size(); }
    std::string Since(size_t mark) const { return p.out.substr(mark); }
};
