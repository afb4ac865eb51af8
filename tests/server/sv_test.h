// sv_test.h -- the server's in-process tests: the core, the module table and
// the file system over a temporary install (VmFilesFixture), the server
// started with SV_Init, and map starts that turn drop errors into results.
#pragma once

#include <string>

#include "server/server_local.h"
#include "support/game_modules.h"
#include "vm/vm_test.h"

class ServerTest : public VmFilesFixture {
   protected:
    void SetUp() override {
        VmFilesFixture::SetUp();
        // a listen server's snapshot ring: 1024 entries per client
        com_dedicated = Cvar_Get("dedicated", "0", 0);
        Cvar_Set("dedicated", "0");
        Cvar_Set("vm_game", "1");
    }
    void TearDown() override {
        thError_t e = TH_Catch([] { SV_Shutdown("test over"); });
        EXPECT_FALSE(e.raised) << e.text;
        Com_ClearErrorState();
        memset(&svs, 0, sizeof(svs));
        memset(&sv, 0, sizeof(sv));
        gvm = nullptr;
        VmFilesFixture::TearDown();
    }

    // The sample game in the install, the file system and the server started.
    void StartServer() {
        TG_WriteSampleGame(dir.path);
        StartFiles();
        thError_t e = TH_Catch([] { SV_Init(); });
        ASSERT_FALSE(e.raised) << e.text;
    }

    thError_t Spawn(const char *map = "sample", qboolean killBots = qfalse) {
        thError_t e = TH_Catch([&] { SV_SpawnServer(map, killBots); });
        if (e.raised) Com_ClearErrorState();
        return e;
    }

    static std::string Configstring(int index) { return sv.configstrings[index] ? sv.configstrings[index] : "(null)"; }
};
