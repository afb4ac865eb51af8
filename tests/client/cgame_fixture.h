// cgame_fixture.h -- a started client with the test client-game modules in
// its install: the native "cgamex86_64.so" (vm_cgame 0) and the bytecode
// "cgame" (1 interpreted, 2 compiled). LoadModule starts one as a finished
// gamestate would, and the test makes the module's system calls through it.
#pragma once

#include "client/client_fixture.h"
#include "support/game_modules.h"
#include "vm/vm_local.h"

class CgameTest : public ClientTest {
   protected:
    tgModule_t m;

    void SetUp() override {
        ClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(TG_InstallNativeCgame(base.path)) << "the native test client-game module is not built";
        TG_WriteBytecodeCgame(base.path);
        StartClient();
    }
    void TearDown() override {
        Unload();
        ClientTest::TearDown();
    }

    // The server info and system info of the test's "server".
    static void SetGamestate(const char *serverInfo, const char *systemInfo) {
        gameState_t *gs = &cl.gameState;
        memset(gs, 0, sizeof(*gs));
        gs->dataCount = 1;
        for (int i = 0; i < 2; i++) {
            const char *s = i ? systemInfo : serverInfo;
            gs->stringOffsets[i] = gs->dataCount;
            memcpy(gs->stringData + gs->dataCount, s, strlen(s) + 1);
            gs->dataCount += (int)strlen(s) + 1;
        }
    }

    // Starts the module in the mode as the end of a gamestate does; the
    // text it printed.
    std::string LoadModule(int mode) {
        Cvar_Set("vm_cgame", va("%i", mode));
        SetGamestate("\\mapname\\arena\\sv_maxclients\\8", "\\sv_serverid\\7");
        clc.state = CONN_CONNECTED;
        thError_t e{};
        std::string out = Printed([&e] { e = TH_Catch([] { CL_InitCGame(); }); });
        EXPECT_FALSE(e.raised) << e.text;
        EXPECT_TRUE(TG_AttachModule(cgvm, &m));
        return out;
    }

    // After a drop error inside a call the module is still in it: free it.
    void Unload() {
        if (!cgvm) return;
        VM_Forced_Unload_Start();
        VM_Free(cgvm);
        cgvm = nullptr;
        VM_Forced_Unload_Done();
        Com_ClearErrorState();
    }

    // The module afresh in the mode, the error state cleared.
    void Reload(int mode) {
        Unload();
        Hunk_Clear();
        LoadModule(mode);
    }

    // A call that must fail: its error, the module loaded again.
    thError_t Refused(int mode, int num, const intptr_t *words, int count) {
        thError_t e = TH_Catch([&] { TG_SystemCallWords(m, num, words, count); });
        Reload(mode);
        return e;
    }

    // Scratch contents and the words that point at them.
    intptr_t S(int offset) { return TG_ScratchWord(m, offset); }
    intptr_t Text(int offset, const char *text) {
        memcpy(m.scratch + offset, text, strlen(text) + 1);
        return S(offset);
    }
};
