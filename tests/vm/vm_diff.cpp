// vm_diff.cpp -- the differential harness: one module file loaded both ways,
// the same entry calls made on each, and every observation compared.
#include "vm/vm_diff.h"

#include <sstream>

// ===========================================================================
// the harness
// ===========================================================================

struct vmdTrace_t {
    // One entry per system call in the order made: the 16 words args[0] to args[15], with the call
    // number first.
    std::vector<std::vector<intptr_t>> calls;
    // Entry calls currently nested through system call 11. An error raised inside a nested call
    // skips the decrement, so VMD_Run starts each run with a fresh trace.
    int depth;
};
// Points at the running observation's trace only while VMD_Run is inside VM_Call and is null
// otherwise. VMD_Syscall uses it unchecked, so a module with this handler must be entered through
// VMD_Run.
static vmdTrace_t *vmd_trace;

// A generated program that never ends (a store through a pointer may reset
// its loop counter) stops after this many system calls, the same way in both
// engines, instead of growing its trace without end.
static const size_t vmdMaxSyscalls = 200000;

// Every answer depends only on the arguments, the module's memory and the nesting depth, so two
// engines that behave alike get the same answers and any difference comes from the engines
// themselves.
intptr_t VMD_Syscall(intptr_t *args) {
    // Tested before recording: call 200000 is still stored, the next one raises. Nested entry
    // calls share the trace and so the budget.
    if (vmd_trace->calls.size() >= vmdMaxSyscalls) Com_Error(ERRLVL_DROP, "system call budget spent");
    // Copies all 16 words whatever the call uses, so stray differences in unused arguments are
    // compared too.
    vmd_trace->calls.push_back(std::vector<intptr_t>(args, args + 16));
    vm_t *vm = currentVM;
    switch (args[0]) {
        case 10: {
            uint32_t address = (uint32_t)args[1] & (uint32_t)vm->addressMask;
            // Masking keeps the address inside the image, and the test drops a word that would run
            // over its end. With mask 0xFFFF, a write at 0xFFFC goes through and one at 0xFFFD
            // does nothing.
            if (address + 4 <= (uint32_t)vm->addressMask + 1) VM_WriteWord(vm->dataImage + address, (int32_t)args[2]);
            return 0;
        }
        case 11: {
            // The third nested request is refused. If the module hands each answer straight back,
            // the refusal's -7 becomes -6 and then -5 on the way out, so every level shows in the
            // result.
            if (vmd_trace->depth >= 2) return -7;
            vmd_trace->depth++;
            intptr_t r = VM_Call(vm, 1, (int32_t)args[1]);
            vmd_trace->depth--;
            return r + 1;
        }
        case 12:
            // Com_Error does not return, so control never falls into the next case.
            Com_Error(ERRLVL_DROP, "system call error %d", (int)args[1]);
        case 13: {  // what the module's memory holds: 16 words from args[1]
            uint32_t h = 2166136261u;
            for (int i = 0; i < 16; i++) {
                // Each word is masked by itself, so a range past the end wraps to the start: with
                // mask 0xFFFF, args[1] = 0xFFF8 reads 0xFFF8, 0xFFFC, 0, 4 and so on.
                uint32_t address = ((uint32_t)args[1] + 4 * (uint32_t)i) & (uint32_t)vm->addressMask;
                if (address + 4 <= (uint32_t)vm->addressMask + 1) h = (h ^ (uint32_t)VM_ReadWord(vm->dataImage + address)) * 16777619u;
            }
            return (int32_t)h;
        }
        default: {
            uint32_t h = (uint32_t)args[0] * 2654435761u;
            // Only the low 32 bits of each argument enter the hash; the trace keeps the full
            // width.
            for (int i = 1; i < 16; i++) h = (h ^ (uint32_t)args[i]) * 16777619u;
            return (int32_t)h;
        }
    }
}

std::string VMD_CompiledText(const std::string &interpreted) {
    // rfind with position 0 is a prefix test, so all interpreter errors of this kind map to one
    // compiled text and their details are not compared.
    if (interpreted.rfind("Interpreter error: ", 0) == 0) return "opStack corrupted in compiled code";
    if (interpreted == "VM program counter out of range in OP_CALL" || interpreted == "VM program counter out of range in OP_JUMP") {
        return "program tried to execute code outside VM";
    }
    // Other texts must match word for word, and a run without an error stays empty on both sides.
    return interpreted;
}

struct vmdObserved_t {
    bool raised;
    // Passed on by VMD_RunEach; VMD_Compare goes by raised and the text.
    int level;
    std::string error;
    int32_t result;
    std::vector<uint8_t> image;
    int programStack;
    int breakHits;
    vmdTrace_t trace;
    bool outside;  // bytes behind the image changed
};

// The bytes behind the data image that no module access may reach: the
// padding of the image's hunk block after the 4 spare bytes.
static std::vector<uint8_t> VMD_Surroundings(const vm_t *vm) {
    // Rounds up to the next multiple of 32: 65540 allocated bytes give 65568, so 28 bytes are
    // watched. A size that is already a multiple leaves nothing to watch.
    int padded = (vm->dataAllocated + 31) & ~31;
    return std::vector<uint8_t>(vm->dataImage + vm->dataAllocated, vm->dataImage + padded);
}

// Makes one entry call and copies out everything it left behind. The module is not reset, so a
// later call continues on the memory and counters of the earlier ones.
static void VMD_Run(vm_t *vm, const vmdCall_t &call, vmdObserved_t *out) {
    out->trace = vmdTrace_t{};
    vmd_trace = &out->trace;
    Com_ClearErrorState();  // keep long runs clear of the error-storm rule
    int32_t result = 0;
    // Taken before the call, as the padding's contents are arbitrary and only a change counts.
    std::vector<uint8_t> around = VMD_Surroundings(vm);
    thError_t e = TH_Catch([&] { result = (int32_t)VM_Call(vm, call.command, call.a0, call.a1); });
    vmd_trace = nullptr;
    out->outside = VMD_Surroundings(vm) != around;
    out->raised = e.raised;
    out->level = e.level;
    out->error = e.raised ? e.text : "";
    out->result = e.raised ? 0 : result;
    // A copy, because the next call on this module changes the image in place.
    out->image.assign(vm->dataImage, vm->dataImage + vm->dataAllocated);
    out->programStack = vm->programStack;
    out->breakHits = vm->breakHits;
}

static std::string VMD_DescribeTrace(const vmdTrace_t &t) {
    std::ostringstream s;
    for (const auto &c : t.calls) {
        s << "[";
        for (intptr_t v : c) s << " " << (long long)v;
        s << " ]";
    }
    return s.str();
}

// Frees both modules and their hunk memory.
static void VMD_FreeAll(void) {
    VM_Forced_Unload_Start();
    Hunk_Clear();
    VM_Forced_Unload_Done();
}

std::string VMD_Compare(const std::vector<uint8_t> &file, const std::vector<vmdCall_t> &calls) {
    vm_t *vi = nullptr, *vc = nullptr;
    // Both modules stay loaded side by side, each under its own name and with its own data image.
    thError_t e = TH_Catch([&] {
        vi = VM_CreateFromImage("vmdinterp", VMD_Syscall, VMMODE_INTERPRETED, file.data(), (int)file.size());
        vc = VM_CreateFromImage("vmdcompiled", VMD_Syscall, VMMODE_COMPILED, file.data(), (int)file.size());
    });
    std::ostringstream diff;
    if (e.raised || !vi || !vc) {
        diff << "not loaded: " << (e.raised ? e.text : "null module");
    } else if (!vc->isCompiled) {
        diff << "not compiled";
    }
    // Stops at the first difference, since later calls would only repeat its effects. A failed
    // load has already filled diff, so the null pointers are never run.
    for (size_t k = 0; k < calls.size() && diff.str().empty(); k++) {
        vmdObserved_t a, b;
        VMD_Run(vi, calls[k], &a);
        VMD_Run(vc, calls[k], &b);
        std::string where = "call " + std::to_string(k) + " (command " + std::to_string(calls[k].command) + "): ";
        // Checks go from the gravest finding to the most detailed, and only the first that applies
        // is reported. If both engines wrote outside, the interpreter is named.
        if (a.outside || b.outside) {
            diff << where << "wrote outside the data image (" << (a.outside ? "interpreted" : "compiled") << ")";
        } else if (a.raised != b.raised || VMD_CompiledText(a.error) != b.error) {
            diff << where << "error \"" << a.error << "\" interpreted, \"" << b.error << "\" compiled";
        } else if (a.result != b.result) {
            diff << where << "result " << a.result << " interpreted, " << b.result << " compiled";
        } else if (a.image != b.image) {
            size_t i = 0;
            while (a.image[i] == b.image[i]) i++;
            diff << where << "data image differs first at " << i << ": " << (int)a.image[i] << " interpreted, " << (int)b.image[i]
                 << " compiled";
        } else if (a.programStack != b.programStack) {
            diff << where << "programStack " << a.programStack << " interpreted, " << b.programStack << " compiled";
        } else if (a.breakHits != b.breakHits) {
            diff << where << "breakHits " << a.breakHits << " interpreted, " << b.breakHits << " compiled";
        } else if (a.trace.calls != b.trace.calls) {
            diff << where << "system calls differ:\n  interpreted " << VMD_DescribeTrace(a.trace) << "\n  compiled    "
                 << VMD_DescribeTrace(b.trace);
        }
    }
    // Reached after failed loads as well, so nothing is left for the next comparison.
    VMD_FreeAll();
    return diff.str();
}

std::string VMD_CompareText(const char *text, const std::vector<vmdCall_t> &calls, int version) {
    std::string error;
    vmAsmOutput_t m = VMA_Assemble(VMT_WithStack(text).c_str(), version, &error);
    // An empty file marks failed assembly. The text returned is not empty, so callers see it as a
    // difference.
    if (m.file.empty()) return "assembly failed: " + error;
    return VMD_Compare(m.file, calls);
}

// Returns one outcome per call, in order; a call that raises does not end the series. If assembly
// or loading fails, the test is marked failed and the list is empty, so callers should check its
// size before indexing.
std::vector<vmdOutcome_t> VMD_RunEach(const char *text, int version, vmMode_t mode, const std::vector<vmdCall_t> &calls) {
    std::vector<vmdOutcome_t> outcomes;
    std::string error;
    vmAsmOutput_t m = VMA_Assemble(VMT_WithStack(text).c_str(), version, &error);
    if (m.file.empty()) {
        ADD_FAILURE() << "assembly failed: " << error;
        return outcomes;
    }
    vm_t *vm = nullptr;
    thError_t e = TH_Catch([&] { vm = VM_CreateFromImage("vmdeach", VMD_Syscall, mode, m.file.data(), (int)m.file.size()); });
    if (e.raised || !vm) {
        ADD_FAILURE() << "not loaded: " << (e.raised ? e.text : "null module");
    } else {
        for (const vmdCall_t &call : calls) {
            vmdObserved_t o;
            VMD_Run(vm, call, &o);
            outcomes.push_back({o.raised, o.level, o.error, o.result, o.outside});
        }
    }
    VMD_FreeAll();
    return outcomes;
}
