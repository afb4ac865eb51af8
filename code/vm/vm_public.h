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
// vm.cpp -- the system-call bridge: argument words into the values the
// services take
// ===========================================================================

// How one argument word reaches its service. Numbers and float patterns pass
// as they are; a module address becomes an engine pointer. For a bytecode
// module every record and buffer must lie whole inside its data image: the
// range is checked once for every call, before any service runs.
typedef enum : uint8_t {
    SYSARG_WORD,    // integer or float pattern
    SYSARG_STRING,  // text up to its zero; the image's zero tail ends every one
    SYSARG_RECORD,  // `size` bytes
    SYSARG_ARRAY,   // `size` bytes for each of argument `count`'s units; a negative count uses none
    SYSARG_BYTES,   // argument `count` bytes; a negative count is refused
    SYSARG_TEXT,    // string destination of argument `count` bytes; fewer than 1 is refused
    SYSARG_SIZED    // argument `count` bytes; the service itself refuses fewer than 1
} sysArgKind_t;

typedef struct {
    sysArgKind_t kind;
    bool optional;  // module address 0 (null) is allowed
    uint8_t count;  // the argument that gives the length
    int size;
} sysArg_t;

#define VM_SYSCALL_ARGS 15  // argument words after the call number

// One call's pointer arguments; calls without a row take words only.
typedef struct {
    int num;
    sysArg_t args[VM_SYSCALL_ARGS];
} sysCallArgs_t;

static constexpr sysArg_t SA_I = {SYSARG_WORD, false, 0, 0};
static constexpr sysArg_t SA_S = {SYSARG_STRING, false, 0, 0};
static constexpr sysArg_t SA_Rec(int size) { return {SYSARG_RECORD, false, 0, size}; }
static constexpr sysArg_t SA_Opt(sysArg_t a) {
    a.optional = true;
    return a;
}
static constexpr sysArg_t SA_Array(int count, int size) { return {SYSARG_ARRAY, false, (uint8_t)count, size}; }
static constexpr sysArg_t SA_Bytes(int count) { return {SYSARG_BYTES, false, (uint8_t)count, 1}; }
static constexpr sysArg_t SA_Text(int count) { return {SYSARG_TEXT, false, (uint8_t)count, 1}; }
static constexpr sysArg_t SA_Sized(int count) { return {SYSARG_SIZED, false, (uint8_t)count, 1}; }
static constexpr sysArg_t SA_V = SA_Rec((int)sizeof(vec3_t));
static constexpr sysArg_t SA_VO = SA_Opt(SA_V);
#define SA_REC(type) SA_Rec((int)sizeof(type))

// Row of each call number 0..LAST in a table of sysCallArgs_t, -1 for none.
template <int LAST>
struct sysCallIndex_t {
    int16_t row[LAST + 1];
};
template <int LAST, size_t N>
constexpr sysCallIndex_t<LAST> VM_BuildCallIndex(const sysCallArgs_t (&table)[N]) {
    sysCallIndex_t<LAST> index{};
    for (int16_t &r : index.row) r = -1;
    for (int i = 0; i < (int)N; i++) index.row[table[i].num] = (int16_t)i;
    return index;
}
template <int LAST, size_t N>
inline const sysCallArgs_t *VM_CallArgsRow(const sysCallArgs_t (&table)[N], const sysCallIndex_t<LAST> &index, intptr_t num) {
    if ((uintptr_t)num > (uintptr_t)LAST || index.row[num] < 0) return nullptr;
    return &table[index.row[num]];
}

// Fills out[0..15] with args[0..15] as the services take them: engine
// pointers for module addresses, checked against the data image of a
// bytecode module. row null: words only. A refused argument is a drop error
// that names the handler and the call:
// "<handler>: call N: buffer size S from <module>",
// "<handler>: call N: null pointer in argument A from <module>",
// "<handler>: call N: L bytes at 0xADDR leave the data image of <module>".
void VM_BridgeArgs(const sysCallArgs_t *row, const intptr_t *args, intptr_t *out, const char *handler);

// For a record whose length the record itself gives (read after the
// bridge): argument arg's buffer of length bytes must lie inside the data
// image of the bytecode module whose call runs, else the bridge's drop
// error. Null and native modules' pointers pass.
void VM_BridgeLength(const intptr_t *args, int arg, int length, const char *handler);

// A bridged pointer word, converted to whichever pointer type the service takes.
struct sysPtr_t {
    intptr_t word;
    template <class T>
    operator T *() const {
        return (T *)word;
    }
};

// The memory, string and math calls that every module host serves, in the
// order of the client modules' numbers 100 to 108.
typedef enum {
    VMCALL_MEMSET,   // p1, byte value a2, length a3
    VMCALL_MEMCPY,   // to p1 from p2, length a3
    VMCALL_STRNCPY,  // p1, p2, size a3; no terminator when the source fills it; returns a1
    VMCALL_SIN,      // float a1, and so on
    VMCALL_COS,
    VMCALL_ATAN2,  // a1 over a2
    VMCALL_SQRT,
    VMCALL_FLOOR,
    VMCALL_CEIL
} vmCommonCall_t;
// args as the module passed them, bridged as VM_BridgeArgs made them; the
// math in double precision, each result rounded to a float.
intptr_t VM_CommonCall(vmCommonCall_t call, const intptr_t *args, const intptr_t *bridged);

// Float arguments and results travel as their 32-bit patterns.
float VM_ArgFloat(intptr_t word);
intptr_t VM_FloatResult(float f);
// Floor and ceiling in double; a magnitude of 2^52 or more (which has no
// fraction), NaN and the infinities come back unchanged.
float VM_Floor(float value);
float VM_Ceil(float value);

// ===========================================================================
// vm.cpp -- debug symbols
// ===========================================================================

struct vmSymbol_t;
const char *VM_ValueToSymbol(vm_t *vm, int value);
vmSymbol_t *VM_ValueToFunctionSymbol(vm_t *vm, int value);
int VM_SymbolToValue(vm_t *vm, const char *symbol);
void VM_LogSyscalls(intptr_t *args);
