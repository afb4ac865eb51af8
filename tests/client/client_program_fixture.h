// client_program_fixture.h -- the client program end to end: a temporary
// install (default.cfg only; each test installs its renderer and modules)
// and home under SDL's dummy drivers, and one run of the program.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/process.h"
#include "support/renderer_fixture.h"

class ClientProgramTest : public ::testing::Test {
   protected:
    thTempDir_t base{}, home{};
    void SetUp() override {
        TH_UseDummySdl();
        TH_MakeTempDir(&base);
        TH_MakeTempDir(&home);
        TH_WriteFile(base.path, BASEGAME "/default.cfg", "// defaults\n", 12);
    }
    void TearDown() override {
        TH_RemoveTempDir(&base);
        TH_RemoveTempDir(&home);
    }
    thProcess_t Run(std::vector<std::string> extra) {
        thProcess_t p;
        EXPECT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv"), TH_OfflineArgs(base.path, home.path, extra)));
        EXPECT_TRUE(TH_Wait(&p, 30000)) << p.out << p.err;
        return p;
    }
};

