// fuzz_renderer.cpp -- the renderer common fuzz targets' import table.
#include "fuzz/fuzz_renderer.h"

#include <algorithm>
#include <cstdio>

#include "client/client_local.h"

renderImport_t ri;
int fz_shadersRegistered;

// Limits each single request, not the total held.
static int fz_maxBlock;
static std::vector<void *> fz_blocks;

static void *FZ_RefMalloc(int bytes) {
    // Refusing before the allocation leaves nothing to record or free.
    if (bytes < 0 || bytes > fz_maxBlock) Com_Error(ERRLVL_DROP, "fuzz: a block of %d bytes is refused", bytes);
    void *block = Z_TagMalloc(bytes, MEMTAG_RENDERER);
    fz_blocks.push_back(block);
    return block;
}

static void FZ_RefFree(void *block) {
    auto at = std::find(fz_blocks.begin(), fz_blocks.end(), block);
    if (at == fz_blocks.end()) {
        fprintf(stderr, "ri.Free of a block ri.Malloc did not give\n");
        abort();
    }
    fz_blocks.erase(at);
    Z_Free(block);
}

void FZ_RendererImport(int maxBlock) {
    fz_maxBlock = maxBlock;
    // Must come before the two assignments below, or filling the table would overwrite them.
    CL_FillRefImport(&ri);  // the client's table, with blocks counted and capped
    ri.Malloc = FZ_RefMalloc;
    ri.Free = FZ_RefFree;
}

int FZ_RendererBlocks(void) { return (int)fz_blocks.size(); }

// Each FZ_RefFree call erases its own entry, so the list shrinks until the loop ends, newest block
// first.
void FZ_RendererFreeBlocks(void) {
    while (!fz_blocks.empty()) FZ_RefFree(fz_blocks.back());
}

void R_IssuePendingRenderCommands(void) {}

qhandle_t RE_RegisterShaderNoMip(const char *name) {
    // Reads at most 32 bytes: 31 characters and a terminator pass, 32 without one abort.
    if (strnlen(name, 32) >= 32) {
        fprintf(stderr, "a glyph's shader name is not terminated\n");
        abort();
    }
    // The raised count doubles as the handle, so the first is 1, not 0.
    return ++fz_shadersRegistered;
}
