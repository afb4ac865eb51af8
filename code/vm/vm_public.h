// vm_public.h -- game modules: loading, calls and the system-call bridge.
// What the server and the client use of the virtual machine; the module record
// itself is internal (vm_local.h).
#pragma once

#include "common/ycommon.h"

// vmMode_t: how a module may run (the value of "vm_game", "vm_cgame", "vm_ui").
typedef enum {
    VMMODE_NATIVE = 0,       // a native library is allowed and searched for first
    VMMODE_INTERPRETED = 1,  // bytecode, interpreted
    VMMODE_COMPILED = 2      // bytecode, compiled (any value other than 1 compiles)
} vmMode_t;

struct vm_t;

// A module's system calls arrive here: args[0] is the call number, args[1..15]
// the arguments (module addresses for pointers, 32-bit patterns for floats).
typedef intptr_t (*vmSystemCall_t)(intptr_t *args);

// ===========================================================================
// vm.cpp -- module table
// ===========================================================================

// Registers "vm_cgame", "vm_game", "vm_ui", "vminfo", "vmprofile"; clears the table.
void VM_Init(void);

// Finds and loads "name": a native library (mode 0 only) or "vm/<name>.yvm".
// Returns the module already loaded under that name, or null when no file loads.
vm_t *VM_Create(const char *module, vmSystemCall_t systemCalls, vmMode_t mode);
// Resets a bytecode module's data to the file's contents (code stays);
// a native module is created anew and may come back in another slot.
vm_t *VM_Restart(vm_t *vm, qboolean unpure);
void VM_Free(vm_t *vm);
void VM_Clear(void);  // every slot; the hunk is being cleared
// The error path, quit and the signal handler bracket shut-downs with these:
// modules still inside a call may then be freed.
void VM_Forced_Unload_Start(void);
void VM_Forced_Unload_Done(void);
void VM_Debug(int level);

// Calls entry command callNum with up to 12 integer arguments (missing ones are 0).
intptr_t VM_CallArgs(vm_t *vm, int callNum, const int32_t *args, int numArgs);
template <typename... A>
inline intptr_t VM_Call(vm_t *vm, int callNum, A... args) {
    static_assert(sizeof...(A) <= 12, "VM_Call takes at most 12 arguments");
    const int32_t a[sizeof...(A) + 1] = {(int32_t)args...};
    return VM_CallArgs(vm, callNum, a, (int)sizeof...(A));
}

// The system-call entry handed to native modules through their dllEntry.
intptr_t VM_DllSyscall(intptr_t callNum, ...);

// ===========================================================================
// vm.cpp -- module addresses
// ===========================================================================

// Module address -> engine pointer in the module whose call is running.
// 0 gives null; native modules pass real pointers; a bytecode address is
// masked into the data image, so it always lands inside it. Good for strings
// (the image is followed by zero bytes the module cannot overwrite) and for
// single values; a buffer of more than 4 bytes must use VM_CheckedArgPtr.
void *VM_ArgPtr(intptr_t address);
void *VM_ExplicitArgPtr(vm_t *vm, intptr_t address);

// The checked form for buffers: [address, address + length) must lie inside
// the bytecode module's data image, else the drop error
// "VM_CheckedArgPtr: %d bytes at 0x%x leave the data image of %s".
// 0 gives null like VM_ArgPtr; native modules' pointers are passed through.
// Every system call that reads or writes a module buffer uses this.
void *VM_CheckedArgPtr(intptr_t address, int length);
void *VM_ExplicitCheckedArgPtr(vm_t *vm, intptr_t address, int length);

// Copies count bytes inside the current module's data image; a block that
// leaves it is the drop error "OP_BLOCK_COPY out of range!".
void VM_BlockCopy(unsigned int dest, unsigned int src, size_t count);

// ===========================================================================
// vm.cpp -- debug symbols
// ===========================================================================

struct vmSymbol_t;
const char *VM_ValueToSymbol(vm_t *vm, int value);
vmSymbol_t *VM_ValueToFunctionSymbol(vm_t *vm, int value);
int VM_SymbolToValue(vm_t *vm, const char *symbol);
void VM_LogSyscalls(intptr_t *args);
