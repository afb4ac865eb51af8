// bl_memory.cpp -- the library's memory: zone and hunk blocks from the
// engine's import table, each 16-aligned behind a 4-byte marker that tells
// FreeMemory which blocks it may give back.
//
// A block is asked for with 16 spare bytes. The engine hands out blocks that
// are at least 8-aligned, so the aligned address lies 8 or 16 bytes in: the
// marker takes the 4 bytes before it and the distance back to the engine's
// block the 4 before those.
#include "bots/bl_local.h"

#define BOTMEM_SPARE 16

static void *BotMem_Wrap(byte *raw, uint32_t marker) {
    if (!raw) return nullptr;
    byte *aligned = (byte *)(((uintptr_t)raw + 8 + 15) & ~(uintptr_t)15);
    ((uint32_t *)aligned)[-1] = marker;
    ((uint32_t *)aligned)[-2] = (uint32_t)(aligned - raw);
    return aligned;
}

// Sizes the engine's int-sized services cannot hold fail like an empty zone.
static bool BotMem_Fits(uint32_t size) { return size <= (uint32_t)(INT32_MAX - BOTMEM_SPARE); }

void *GetMemory(uint32_t size) {
    if (!BotMem_Fits(size)) return nullptr;
    return BotMem_Wrap((byte *)botimport.GetMemory((int)size + BOTMEM_SPARE), BOTMEM_ZONE_ID);
}

static void *BotMem_Clear(void *ptr, uint32_t size) {
    if (ptr) memset(ptr, 0, size);
    return ptr;
}

void *GetClearedMemory(uint32_t size) { return BotMem_Clear(GetMemory(size), size); }

void *GetHunkMemory(uint32_t size) {
    if (!BotMem_Fits(size)) return nullptr;
    return BotMem_Wrap((byte *)botimport.HunkAlloc((int)size + BOTMEM_SPARE), BOTMEM_HUNK_ID);
}

void *GetClearedHunkMemory(uint32_t size) { return BotMem_Clear(GetHunkMemory(size), size); }

void FreeMemory(void *ptr) {
    const uint32_t *words = (const uint32_t *)ptr;
    if (words[-1] != BOTMEM_ZONE_ID) return;  // hunk blocks go with the hunk
    botimport.FreeMemory((byte *)ptr - words[-2]);
}

int AvailableMemory(void) { return botimport.AvailableMemory(); }

void PrintUsedMemorySize(void) {}
void PrintMemoryLabels(void) {}
