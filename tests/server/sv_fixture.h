// sv_fixture.h -- the server's in-process tests: the core, the module table and
// the file system over a temporary install (VmFilesFixture), the server
// started with SV_Init, and map starts that turn drop errors into results.
#pragma once

#include <string>

#include "server/server_local.h"
#include "server/sv_fake_client.h"
#include "support/game_modules.h"
#include "vm/vm_fixture.h"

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
        botlib_export = nullptr;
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

    // A client slot on the loopback address in the given state.
    static svClient_t *FakeClient(int slot, clientState_t state) { return SV_TestFakeClient(slot, state); }

    static std::string Configstring(int index) { return sv.configstrings[index] ? sv.configstrings[index] : "(null)"; }
};

// The sample map running under a test module in "vm_game" mode GetParam()
// (0 native, 1 interpreted, 2 compiled), which makes system calls for the
// test (TG_SystemCall) with buffers in its scratch area.
class GameCallTest : public ServerTest, public ::testing::WithParamInterface<int> {
   protected:
    tgModule_t m;

    void StartGame() {
        if (GetParam() == 0) {
            ASSERT_TRUE(TG_InstallNativeGame(dir.path)) << "the native test module is not built";
        }
        Cvar_Set("vm_game", va("%d", GetParam()));
        StartServer();
        ASSERT_FALSE(Spawn().raised);
        ASSERT_TRUE(TG_AttachModule(gvm, &m));
    }
    // What the error path does after a drop error, then the map again.
    void Recover() {
        VM_Forced_Unload_Start();
        SV_Shutdown("Server crashed");
        VM_Forced_Unload_Done();
        Com_ClearErrorState();
        ASSERT_FALSE(Spawn().raised);
        ASSERT_TRUE(TG_AttachModule(gvm, &m));
    }
    // A call that must fail: its error text, and the server restarted.
    std::string Refused(int num, std::initializer_list<intptr_t> args) {
        thError_t e = TH_Catch([&] { TG_SystemCall(m, num, args); });
        std::string text = e.raised ? e.text : "(no error)";
        Recover();
        return text;
    }

    // Scratch contents and the words that point at them.
    intptr_t S(int offset) { return TG_ScratchWord(m, offset); }
    intptr_t Text(int offset, const char *text) {
        memcpy(m.scratch + offset, text, strlen(text) + 1);
        return S(offset);
    }
    intptr_t Vec(int offset, float x, float y, float z) {
        float v[3] = {x, y, z};
        memcpy(m.scratch + offset, v, sizeof(v));
        return S(offset);
    }
    const char *Str(int offset) { return (const char *)m.scratch + offset; }
    float *Floats(int offset) { return (float *)(m.scratch + offset); }
    int *Ints(int offset) { return (int *)(m.scratch + offset); }
};

inline std::string GameModeName(const ::testing::TestParamInfo<int> &info) {
    return info.param == 0 ? "native" : info.param == 1 ? "interpreted" : "compiled";
}
