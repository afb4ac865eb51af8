// gl2_recording_fixture.h -- the GLSL library's static code over the
// recording GL: the core started, the import table given, the settings
// registered and the extension seams pointed at the recorder's table.
#pragma once

#include <gtest/gtest.h>

#include "client/client_local.h"
#include "renderergl2/tr_local.h"
#include "support/harness.h"
#include "support/recording_gl.h"

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

class GL2RecordingTest : public ::testing::Test {
   protected:
    renderImport_t imp{};
    void SetUp() override {
        TH_StartCore();
        RGL_Install();
        RGL_ResetDriver();
        CL_FillRefImport(&imp);
        GetRefAPI(REF_API_VERSION, &imp);
        R_Register();
        R_GLExtensionSupported = RGL_ExtensionSupported;
        R_GLGetProcAddress = RGL_GetProcAddress;
    }
    void TearDown() override {
        RGL_ResetDriver();
        TH_StopCore();
    }

    // The emulated direct state access on a context with framebuffers, the
    // caches brought in line by the default state, the log cleared.
    void StartEmulatedState(void) {
        glRefConfig = glRefConfig_t{};
        glRefConfig.useFramebuffers = 1;
        GL_SetDsaEmulation();
        GL_SetDefaultState();
        RGL_Clear();
    }
};
