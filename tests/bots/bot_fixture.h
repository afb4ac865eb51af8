// bot_fixture.h -- a bot library test: the core with a file system over a
// temporary install and home folder, and the library bound through the
// stand-in import table.
#pragma once

#include <string>

#include "bots/bots_local.h"
#include "common/test_fs_fixture.h"
#include "support/botlib_import.h"

class BotLibFixture : public FsTest {
  protected:
    botlibImport_t import{};
    botlibExport_t *be = nullptr;

    void SetUp() override {
        FsTest::SetUp();
        StartFS();
        TH_BotImportTable(&import);
        be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
        ASSERT_NE(be, nullptr);
    }

    void TearDown() override {
        thError_t e = TH_Catch([this] {
            if (botlibglobals.setup) be->Export_BotLibShutdown();
            LibVarDeAllocAll();  // variables set without a setup
        });
        EXPECT_FALSE(e.raised) << e.text;
        FsTest::TearDown();
    }

    // Sets the library up with the given clients; the test fails unless it succeeds.
    void Setup(const char *maxClients = "4") {
        be->Export_BotLibVarSet("maxclients", maxClients);
        be->Export_BotLibVarSet("maxentities", "1024");
        ASSERT_EQ(be->Export_BotLibSetup(), 0);
    }

    // What fn printed.
    template <class F>
    static std::string Printed(F &&fn) {
        TH_CaptureBegin();
        fn();
        std::string out = TH_Captured();
        TH_CaptureEnd();
        return out;
    }
};
