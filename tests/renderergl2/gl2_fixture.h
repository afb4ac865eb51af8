// gl2_fixture.h -- the GLSL renderer library's own tests: the renderer
// library fixture on that library.
#pragma once

#include <vector>

#include "support/renderer_lib_fixture.h"

// The variables and commands the library registers, in order (its Cvar_Get
// and Cmd_AddCommand slots record them on the way to the engine's own).
inline std::vector<std::string> registered, added;
inline cvarRecord_t *GL2_CvarGet(const char *name, const char *value, int flags) {
    registered.push_back(name);
    return Cvar_Get(name, value, flags);
}
inline void GL2_AddCommand(const char *name, xcommand_t handler) {
    added.push_back(name);
    Cmd_AddCommand(name, handler);
}

class GL2Test : public RendererLibTest {
   protected:
    GL2Test() { build = TH_RENDERER_OPENGL2; }
    void SetUp() override {
        RendererLibTest::SetUp();
        registered.clear();
        added.clear();
        imp.Cvar_Get = GL2_CvarGet;
        imp.Cmd_AddCommand = GL2_AddCommand;
    }
};

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

// The library's static code on the offscreen context: its own GetRefAPI over
// the client's import table, so that a test reads and calls its internals.
class GL2StaticTest : public RendererLibTest {
   protected:
    GL2StaticTest() { build = TH_RENDERER_OPENGL2; }
    void SetUp() override {
        RendererLibTest::SetUp();
        CL_FillRefImport(&imp);  // the static library's, not the loaded one's
        rx = ::GetRefAPI(REF_API_VERSION, &imp);
    }
};
