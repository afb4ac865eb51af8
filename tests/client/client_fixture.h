// client_fixture.h -- an in-process client test: the core started with a
// temporary install (the test renderer library under the default name) and
// home, the file system up, SDL's dummy drivers, and the renderer's call log
// in the home folder. The client itself is started by the test.
#pragma once

#include <string>

#include "client/client_local.h"
#include "support/harness.h"
#include "support/renderer_fixture.h"

class ClientTest : public ::testing::Test {
   protected:
    thTempDir_t base{}, home{};

    void SetUp() override {
        TH_StartCore();
        TH_MakeTempDir(&base);
        TH_MakeTempDir(&home);
        TH_LogRendererCalls(std::string(home.path) + "/renderer.log");
        std::string error;
        ASSERT_TRUE(TH_StartClientFiles(base.path, home.path, &error)) << error;
    }

    void TearDown() override {
        TH_Catch([] {
            CL_Shutdown("test over", qfalse, qtrue);
            CL_ShutdownRef();
        });
        memset(&cl, 0, sizeof(cl));
        memset(&clc, 0, sizeof(clc));
        memset(&cls, 0, sizeof(cls));
        memset(&afd, 0, sizeof(afd));
        TH_StopCore();
        TH_RemoveTempDir(&base);
        TH_RemoveTempDir(&home);
    }

    // CL_Init with everything it printed; the test fails on an error.
    std::string StartClient() {
        TH_CaptureBegin();
        thError_t e = TH_Catch([] { CL_Init(); });
        std::string out = TH_Captured();
        TH_CaptureEnd();
        EXPECT_FALSE(e.raised) << e.text;
        return out;
    }

    // Runs fn and returns what it printed.
    template <class F>
    static std::string Printed(F &&fn) {
        return TH_Printed(fn);
    }

    std::string HomeFile(const char *name) const { return std::string(home.path) + "/" + name; }
};

// Whether the texts appear in text in this order.
inline bool TH_InOrder(const std::string &text, std::initializer_list<const char *> parts) {
    size_t pos = 0;
    for (const char *p : parts) {
        size_t at = text.find(p, pos);
        if (at == std::string::npos) return false;
        pos = at + strlen(p);
    }
    return true;
}
