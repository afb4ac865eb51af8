// vm_fixture.cpp -- shared helpers of the virtual machine's tests.
#include "vm/vm_fixture.h"

intptr_t VMT_NullSyscall(intptr_t *args) { return 0; }

// The leading newline closes a last line that lacks one, and .bss switches section whatever
// section the text ended in.
std::string VMT_WithStack(const char *text) { return std::string(text) + "\n.bss\n__stack:\n.space 65536\n"; }

// Gives null when assembly fails; errors raised while creating the module are not caught here and
// reach the caller.
vm_t *VMT_Load(const char *name, const char *text, vmSystemCall_t handler, int version, vmMode_t mode) {
    vmAsmOutput_t module = VMA_Assemble(VMT_WithStack(text).c_str(), version);
    if (module.file.empty()) return nullptr;
    return VM_CreateFromImage(name, handler, mode, module.file.data(), (int)module.file.size());
}

vmtRun_t VMT_Run(const char *text, int32_t a0, int32_t a1, vmSystemCall_t handler) {
    vmtRun_t run{};
    vmAsmOutput_t module = VMA_Assemble(VMT_WithStack(text).c_str(), 1);
    if (module.file.empty()) {
        // Failed assembly is reported like a raised error, so callers have one thing to check.
        run.error.raised = true;
        Y_strncpyz(run.error.text, "assembly failed", sizeof(run.error.text));
        return run;
    }
    const uint8_t *file = module.file.data();
    int length = (int)module.file.size();
    Com_ClearErrorState();  // keep a table of failing cases clear of the error-storm rule
    int32_t result = 0;
    run.error = TH_Catch([&] {
        vm_t *vm = VM_CreateFromImage("vmtest", handler, VMMODE_INTERPRETED, file, length);
        // Turns a null module into an error that TH_Catch records, instead of calling through it.
        if (!vm) Com_Error(ERRLVL_DROP, "VMT_Run: module not created");
        result = (int32_t)VM_Call(vm, 0, a0, a1);
    });
    // Still 0 if an error was raised before the assignment.
    run.result = result;
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
    return run;
}

// Copies the bytes, since reading a float through an integer pointer breaks the aliasing rules;
// 1.0f gives 0x3F800000.
int32_t VMT_Bits(float f) {
    int32_t v;
    memcpy(&v, &f, 4);
    return v;
}

float VMT_Float(int32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// An argument stored at offset 8 is read by the callee at its own frame size plus 8, hence 20
// after enter 12. The first recursive result waits on the operand stack during the second call,
// until add joins them. Below 2, n itself is returned.
const char *const vmtFibText = R"(
vmMain:
    enter 12
    push_local 24       ; arg0: 12 + 8 (call number) + 4
    load32
    store_arg 8
    push_const fib
    call
    leave 12
fib:
    enter 12
    push_local 20       ; n
    load32
    push_const 2
    br_lt base
    push_local 20
    load32
    push_const 1
    sub
    store_arg 8
    push_const fib
    call
    push_local 20
    load32
    push_const 2
    sub
    store_arg 8
    push_const fib
    call
    add
    leave 12
base:
    push_local 20
    load32
    leave 12
)";

// The first push of counter is the address store32 uses once the sum is ready. The counter lives
// in the data image, so calls with 5 and then 3 return 5 and 8.
const char *const vmtCounterText = R"(
    enter 8
    push_const counter
    push_const counter
    load32
    push_local 20       ; + arg0
    load32
    add
    store32
    push_const counter
    load32
    leave 8
.data
counter:
    .word 0
)";
