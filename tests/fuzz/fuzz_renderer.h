// fuzz_renderer.h -- what the renderer common fuzz targets share: their
// import table `ri`, the client's (fuzz_renderer.cpp) with the blocks the
// renderer side holds counted, and the renderer library services
// renderer common calls, as counting doubles.
#pragma once

#include "fuzz/fuzz.h"
#include "renderer_common/tr_common.h"

// Fills `ri`. Blocks larger than maxBlock are refused with a drop error, as
// a full zone would end the program: a small file may rightly describe a
// picture too big for the fuzzer's memory.
void FZ_RendererImport(int maxBlock);

// Blocks taken through ri.Malloc and not given back.
int FZ_RendererBlocks(void);
// Gives them all back (after an error that left them with the reader).
void FZ_RendererFreeBlocks(void);

extern int fz_shadersRegistered;  // RE_RegisterShaderNoMip calls
