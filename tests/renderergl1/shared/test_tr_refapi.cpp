// The entry point of each renderer library: the one symbol it exports, the
// interface version it accepts with the slots it fills, and the video modes
// (with the window of renderer common).
#include <dlfcn.h>
#include <elf.h>

#include <vector>

#include "support/renderer_lib_fixture.h"

namespace {

// The names of the defined global and weak symbols of a shared library's
// dynamic symbol table, read from its file; empty when it is no ELF file.
std::vector<std::string> DynamicSymbols(const std::string &path) {
    std::vector<std::string> names;
    std::string f = TH_ReadFile(path);
    if (f.size() < sizeof(Elf64_Ehdr) || f.compare(0, 4, ELFMAG) != 0) return names;
    Elf64_Ehdr eh;
    memcpy(&eh, f.data(), sizeof(eh));
    if (eh.e_shoff == 0 || eh.e_shoff + (size_t)eh.e_shnum * sizeof(Elf64_Shdr) > f.size()) return names;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    memcpy(sections.data(), f.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr &sh : sections) {
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= sections.size()) continue;
        const Elf64_Shdr &strings = sections[sh.sh_link];
        if (sh.sh_offset + sh.sh_size > f.size() || strings.sh_offset + strings.sh_size > f.size()) return names;
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            memcpy(&sym, f.data() + sh.sh_offset + at, sizeof(sym));
            const int binding = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (sym.st_name >= strings.sh_size) continue;
            names.push_back(f.c_str() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

}  // namespace

class RendererRefApiTest : public RendererLibTest {};

// Nothing of the library's own records or of the static libraries it links
// can be reached from outside: the client finds GetRefAPI and only that.
TEST_P(RendererRefApiTest, ExportsOnlyGetRefAPI) {
    const std::string path = TH_RendererPath(build);
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "GetRefAPI"), nullptr);
    for (const char *name : {"tr", "ri", "re", "backEnd", "backEndData", "tess", "glConfig", "Com_Printf", "Com_Error",
                             "Y_strncpyz", "_Z10Y_strncpyzPcPKci", "_Z11Com_sprintfPciPKcz", "R_Init", "GLimp_Init"})
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
    dlclose(handle);
    EXPECT_EQ(DynamicSymbols(path), std::vector<std::string>{"GetRefAPI"});
}

TEST_P(RendererRefApiTest, RefusesAnotherInterfaceVersion) {
    std::string out = TH_Printed([this] { EXPECT_EQ(GetRefAPI(7), nullptr); });
    EXPECT_EQ(out, "Mismatched REF_API_VERSION: expected 8, got 7\n");
    renderExport_t *table = GetRefAPI(REF_API_VERSION);
    ASSERT_NE(table, nullptr);
    void *const *slots = (void *const *)table;
    for (size_t i = 0; i < sizeof(renderExport_t) / sizeof(void *); i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST_P(RendererRefApiTest, VideoModes) {
    struct {
        const char *mode;
        const char *fullscreen;
        int width, height;
        float aspect;
        const char *printed;
    } cases[] = {
        {"11", "0", 856, 480, 856.0f / 480.0f, "...setting mode 11: 856 480\n"},
        {"0", "0", 320, 240, 320.0f / 240.0f, "...setting mode 0: 320 240\n"},
        {"-1", "0", 1600, 1024, 0.78125f, "...setting mode -1: 1600 1024\n"},  // custom, pixel aspect 2
        {"-2", "0", 1024, 768, 1024.0f / 768.0f, "...setting mode -2: 1024 768\n"},  // the desktop's size
        {"12", "0", 640, 480, 640.0f / 480.0f, "Setting r_mode 12 failed, falling back on r_mode 3\n"},
        {"4", "1", 800, 600, 800.0f / 600.0f, "...setting mode 4: 800 600\n"},
    };
    Cmd_ExecuteString("set r_customPixelAspect 2");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        Cvar_Set("r_mode", c.mode);
        Cvar_Set("r_fullscreen", c.fullscreen);
        std::string out = Register();
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_EQ(config.windowWidth, c.width);
        EXPECT_EQ(config.windowHeight, c.height);
        EXPECT_FLOAT_EQ(config.windowAspectRatio, c.aspect);
        EXPECT_EQ(config.fullscreenFlag, atoi(c.fullscreen));
        int w = 0, h = 0;
        SDL_GetWindowSize((SDL_Window *)libRecord.window, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        rx->Shutdown(qtrue);
    }
    // an invalid mode is told apart from a missing visual
    Cvar_Set("r_mode", "12");
    std::string out = Register();
    EXPECT_TRUE(TH_InOrder(out, {"...setting mode 12: invalid mode\n", "...WARNING: could not set the given mode (12)\n",
                                 "...setting mode 12: invalid mode\n", "Setting r_mode 12 failed"}))
        << out;
}

INSTANTIATE_TEST_SUITE_P(Lib, RendererRefApiTest, YTEST_RENDERER_LIBRARIES, RendererLibName());
