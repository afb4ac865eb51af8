// ui_fixture.h -- a started client with the test menu modules in its
// install: Start loads one (vm_ui 0 native, 1 interpreted, 2 compiled) and
// the test makes the module's system calls through it.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "support/game_modules.h"
#include "vm/vm_local.h"

class UiTest : public ClientTest {
   protected:
    tgModule_t m;
    static inline std::vector<std::string> ran;  // runs of the recording commands

    void SetUp() override {
        unsetenv("YTEST_UI_VERSION");
        ClientTest::SetUp();
        if (HasFatalFailure()) return;
        StartClient();
        ran.clear();
    }
    void TearDown() override {
        unsetenv("YTEST_UI_VERSION");
        Unload();
        ClientTest::TearDown();
    }

    // Starts the module in the mode; what it printed, the error in *e.
    std::string Start(int mode, thError_t *error = nullptr) {
        Cvar_Set("vm_ui", va("%i", mode));
        thError_t e{};
        std::string out = Printed([&e] { e = TH_Catch([] { CL_InitUI(); }); });
        if (error) {
            *error = e;
        } else {
            EXPECT_FALSE(e.raised) << e.text;
        }
        if (uivm) {
            EXPECT_TRUE(TG_AttachModule(uivm, &m));
        }
        return out;
    }

    // After a drop error inside a call the module is still in it: free it.
    void Unload() {
        if (!uivm) return;
        VM_Forced_Unload_Start();
        VM_Free(uivm);
        uivm = nullptr;
        VM_Forced_Unload_Done();
        Com_ClearErrorState();
    }

    // A call that must fail: its error, the module started again.
    thError_t Refused(int mode, int num, const intptr_t *words, int count) {
        thError_t e = TH_Catch([&] { TG_SystemCallWords(m, num, words, count); });
        Unload();
        Hunk_Clear();
        Start(mode);
        return e;
    }

    intptr_t S(int offset) { return TG_ScratchWord(m, offset); }
    intptr_t Text(int offset, const char *text) {
        memcpy(m.scratch + offset, text, strlen(text) + 1);
        return S(offset);
    }
    std::string Scratch(int offset) { return std::string((const char *)m.scratch + offset); }

    // Commands whose runs are recorded by name.
    static void Record(std::initializer_list<const char *> names) {
        for (const char *n : names) {
            Cmd_RemoveCommand(n);
            Cmd_AddCommand(n, [] { ran.push_back(Cmd_Args()[0] ? std::string(Cmd_Argv(0)) + " " + Cmd_Args() : Cmd_Argv(0)); });
        }
    }
};
