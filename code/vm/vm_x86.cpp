// vm_x86.cpp -- the x86-64 bytecode compiler. Until it is built, VM_Compile
// reports that this build has no compiler and the module is interpreted.
#include "vm/vm_local.h"

qboolean VM_Compile(vm_t *vm, const vmFileHeader_t *header, const byte *file, const char **error) {
    *error = nullptr;
    return qfalse;
}

int VM_CallCompiled(vm_t *vm, int32_t *args) { Com_Error(ERRLVL_FATAL, "VM_CallCompiled: no compiler in this build"); }

void VM_Destroy_Compiled(vm_t *vm) {}
