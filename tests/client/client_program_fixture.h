// client_program_fixture.h -- the client program end to end: the program
// fixture's folders (default.cfg only; each test installs its renderer and
// modules) under SDL's dummy drivers, and one run of the program.
#pragma once

#include <string>
#include <vector>

#include "support/program_fixture.h"
#include "support/renderer_fixture.h"

class ClientProgramTest : public ProgramTest {
   protected:
    thTempDir_t &base = install;  // the install, by the name the renderer tests use

    ClientProgramTest() {
        defaultCfg = "// defaults\n";
        program = "orvanetamgv";
    }
    void SetUp() override {
        TH_UseDummySdl();
        ProgramTest::SetUp();
    }
    thProcess_t Run(std::vector<std::string> extra) {
        thProcess_t run;
        EXPECT_TRUE(TH_Start(&run, TH_ProgramPath(program.c_str()), Args(extra)));
        EXPECT_TRUE(TH_Wait(&run, 30000)) << run.out << run.err;
        return run;
    }
};
