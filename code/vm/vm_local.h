// vm_local.h -- the virtual machine's internals: the module record, the module
// table, and the entry points shared by the loader (vm.cpp), the interpreter
// (vm_interpreted.cpp) and the compiler (vm_x86.cpp).
#pragma once

#include "vm/vm_opcodes.h"
#include "vm/vm_public.h"

#define MAX_VM 3           // modules loaded at once
#define VM_NAME_LENGTH 64  // module names, with the terminating zero
#define VM_FILENAME_LENGTH 260

// One debug symbol from "vm/<name>.map", on the hunk.
struct vmSymbol_t {
    vmSymbol_t *next;
    int value;  // a code position once converted
    int profileCount;
    char name[1];  // stored inline, as long as needed
};

struct vm_t {
    // between calls
    int programStack;                  // module address of the call stack's top
    vmSystemCall_t systemCallHandler;  // the creator's handler

    // identity
    char moduleName[VM_NAME_LENGTH];  // empty = free slot
    fsSearchPath_t *foundIn;          // the search-path entry the file came from

    // native modules
    void *libraryHandle;
    vmMainFunc_t nativeMain;  // vmMain: call number and 12 arguments

    // bytecode
    void (*releaseCode)(vm_t *vm);  // frees compiled code, or null
    int executing;                  // set while bytecode runs
    int isCompiled;                 // 1 compiled, 0 interpreted
    byte *codeImage;                // interpreted: decoded stream; compiled: machine code;
                                    // set last, once the module is ready to run
    int programOffset;              // compiled: offset of instruction 0 in codeImage
    int codeLength;                 // the file's code bytes; compiled: machine-code bytes
    intptr_t *instructionTable;     // interpreted: stream position; compiled: code address
    int numInstructions;

    // data image
    byte *dataImage;    // null for native modules
    int addressMask;    // image size - 1 (the size is a power of two)
    int dataAllocated;  // image size + 4 spare zero bytes
    int stackLimit;     // lowest address of the call stack (negative for small images)

    // debugging
    int symbolCount;
    vmSymbol_t *symbolList;
    int callDepth;    // nesting of calls into this module
    int breakTarget;  // not used
    int breakHits;    // OP_BREAKPOINT count

    // version-2 files
    int32_t *jumpTargets;  // instruction numbers reached through jump tables
    int jumpTargetCount;

    // compiled modules (vm_x86.cpp)
    void *compiledEntry;    // the entry stub VM_CallCompiled calls
    intptr_t *entryTable;   // per instruction: where computed jumps and calls enter
    size_t codeAllocated;   // bytes mapped for the code and the entry table
};

// ===========================================================================
// vm.cpp -- module table and shared checks
// ===========================================================================

extern vm_t vmTable[MAX_VM];
extern vm_t *currentVM;  // target of pointer translation and system calls
extern vm_t *lastVM;     // called last (vmprofile)
extern int forced_unload;
extern int vm_debugLevel;

// Checks a file image and loads its data segments into the module (allocating
// the image, or reloading it in place); on success fills *header with the
// decoded header. Prints its warnings and frees the slot on failure.
qboolean VM_LoadImage(vm_t *vm, const byte *file, int fileLength, qboolean alloc, vmFileHeader_t *header);
// VM_Create from a file image in memory instead of the search path (tests,
// and the one step that VM_Create runs after reading the file).
vm_t *VM_CreateFromImage(const char *module, vmSystemCall_t systemCalls, vmMode_t mode, const byte *file, int fileLength);

// A call frame of `size` bytes at module address `frame` must lie inside the
// data image and not below stackLimit; otherwise the drop error
// "VM program stack out of range in %s".
void VM_CheckFrame(const vm_t *vm, int64_t frame, int size, const char *where);

// Entry frame for an entry call (both engines): writes the call number and the
// 12 arguments and the return slot -1; returns the new frame address.
int VM_PushEntryFrame(vm_t *vm, const int32_t *args);

// 32-bit little-endian word of the data image (the caller has checked the range).
static inline int32_t VM_ReadWord(const byte *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}
static inline void VM_WriteWord(byte *p, int32_t v) { memcpy(p, &v, 4); }

// ===========================================================================
// vm_interpreted.cpp -- interpreter
// ===========================================================================

// Decodes the code segment. Returns null when done, else the text of the drop
// error, which the caller raises once it has released the file and the slot.
const char *VM_PrepareInterpreter(vm_t *vm, const vmFileHeader_t *header, const byte *file);
int VM_CallInterpreted(vm_t *vm, int32_t *args);
void VM_StackTrace(vm_t *vm, int programCounter, int programStack);
const char *VM_Indent(vm_t *vm);

// ===========================================================================
// vm_x86.cpp -- compiler
// ===========================================================================

// Compiles the module. False when this build has no compiler (the module is
// then interpreted). On failure *error receives the text of the drop error,
// raised by the caller as for VM_PrepareInterpreter; else it is null.
qboolean VM_Compile(vm_t *vm, const vmFileHeader_t *header, const byte *file, const char **error);
int VM_CallCompiled(vm_t *vm, int32_t *args);
void VM_Destroy_Compiled(vm_t *vm);
