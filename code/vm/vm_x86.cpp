// vm_x86.cpp -- the x86-64 bytecode compiler: translates a module's code
// segment once at load into machine code in its own executable mapping, and
// runs entry calls in it.
//
// Sections: layout and records; analysis (decoding, jump targets, procedures,
// loop regions); the operand-stack cache; the translation of each opcode; the
// fixed stubs (system call, procedure call, errors, float conversion, entry);
// the compile driver; the run-time bridge and entry call.
//
// How the generated code works. At every instruction boundary the machine
// state is in registers (see "register contract"); the operand stack lives in
// memory, but the compiler keeps its top entries in registers or as known
// constants and local addresses (the "cache"), and writes them out only where
// needed. An instruction whose code starts with nothing cached is "canonical".
// Every jump target that the compiler can see (branch targets, constant jumps
// and calls, version-2 jump-table targets, procedure entries) is canonical.
// A computed jump or call may still land on any instruction: it goes through
// the entry table, whose entry for an instruction either is that
// instruction's code (when canonical and nothing else is needed), or a small
// stub that establishes what the code expects, or a plain translation of the
// instruction that starts and ends with nothing cached and continues with the
// next instruction's entry. So every instruction can be entered from anywhere
// with the interpreter's meaning.
//
// Within a loop, frame locals that the loop reads often are kept in registers
// as well as in memory (every store still goes to memory): after anything
// that may write them behind the compiler's back (a call, a system call, a
// block copy, a store through a computed address) they are read again.
//
// The operand stack index wraps modulo 256 as in the interpreter. ebx holds
// twice the index (bits 1..8; bl is twice its low 7 bits), and the generated
// code addresses slots as rdi + 2 * rbx + a displacement of at most 64 slots
// either way, which reaches past slot 255 or below slot 0. The slot array has
// 64 slots of margin on each side, and which copy of a slot is the live one
// depends on the index: while it is below 128, the 64 slots below slot 0
// stand for slots 192..255; from 128 on, the 64 slots above slot 255 stand
// for slots 0..63. The index changes by an 8-bit add to bl, whose carry (or
// borrow) tells that it crossed 128 or wrapped; the index stub then changes
// bit 8 and moves the margin's contents to the slots they stand for and
// fills the other margin, so that every access, the bridge's reads and the
// result see the interpreter's slots. Only a module whose operand stack
// crosses 128 entries (or wraps) runs that copy; others pay one untaken jump
// per change of the index.
//
// Frame accesses with a small constant offset are made without the mask when
// the frame is known to lie far enough below the image's end; a procedure
// whose frame does not (something the interpreter tolerates by wrapping the
// address) runs the plain, masked translations instead.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>

#include "vm/vm_local.h"
#include "vm/vm_x86_emit.h"

// ===========================================================================
// layout and records
// ===========================================================================

// Register contract at every instruction boundary.
#define R_FRAME X86_RSI  // esi: programStack
#define R_OPS X86_RDI    // rdi: operand stack slot 0
#define R_SP X86_RBX     // ebx: twice the operand stack index (the rest of rbx stays 0)
#define R_ENTRY X86_R8   // r8: entry table
#define R_DATA X86_R9    // r9: data image
#define R_LIMIT X86_R12  // r12: lowest native stack address module code may use
// eax, ecx, edx, xmm0 and xmm1 are scratch.

// Registers that hold cached stack entries and loop locals.
static const int vmx_gprPool[] = {X86_R10, X86_R11, X86_R13, X86_R14, X86_R15, X86_RBP};
#define VMX_GPR_POOL ((int)(sizeof(vmx_gprPool) / sizeof(vmx_gprPool[0])))
#define VMX_XMM_FIRST 2
#define VMX_XMM_LAST 15

#define VMX_OPSTACK_MARGIN 64  // slots on each side of the 256 (the cache addresses past the index)
#define VMX_OPSTACK_SLOTS (256 + 2 * VMX_OPSTACK_MARGIN)
#define VMX_WINDOW 16        // cached entries at most
#define VMX_DELTA_MAX 24     // pending index change at most
#define VMX_LOCAL_CAP 65535  // frame offsets considered for unmasked access
#define VMX_MAX_PROMOTED_GPR 3
#define VMX_MAX_PROMOTED_XMM 6
#define VMX_MAX_PROMOTED (VMX_MAX_PROMOTED_GPR + VMX_MAX_PROMOTED_XMM)
#define VMX_MAX_DEAD 32  // popped constants and local addresses not yet in their slots
// The room that must be left before any one instruction (and its stubs) is
// translated: far above the longest translation (a full cache written out,
// the loop locals detached and read again, and a division with its checks).
#define VMX_MAX_TRANSLATION 2048
#define VMX_MAX_CODE (1 << 30)  // keeps every rel32 in range

// Operations of the bridge (DoSyscall) other than system calls (which are
// negative: the call target).
enum {
    VMX_OP_OUTSIDE = 0,  // computed call or jump outside the program
    VMX_OP_BLOCK_COPY = 1,
    VMX_OP_DIV_ZERO,
    VMX_OP_DIV_OVERFLOW,
    VMX_OP_STACK_ENTER,
    VMX_OP_STACK_LEAVE,
    VMX_OP_STACK_CALL,
    VMX_OP_PC_RANGE,  // ran off the end of the code
    VMX_NUM_OPS
};

// The record the system-call stub builds on the native stack and passes to
// DoSyscall in rdi.
struct vmxBridge_t {
    int32_t syscallNum;    // eax: a negative call target, or a VMX_OP_
    int32_t programStack;  // esi
    int32_t opStackOfs;    // ebx: twice the operand stack index
    int32_t arg;           // ecx: block copy length
    int32_t *opStackBase;  // rdi
    vm_t *vm;
};
static_assert(offsetof(vmxBridge_t, syscallNum) == 0 && offsetof(vmxBridge_t, programStack) == 4 &&
                  offsetof(vmxBridge_t, opStackOfs) == 8 && offsetof(vmxBridge_t, arg) == 12 && offsetof(vmxBridge_t, opStackBase) == 16 &&
                  offsetof(vmxBridge_t, vm) == 24 && sizeof(vmxBridge_t) == 32,
              "the system-call stub writes these offsets");

// What VM_CallCompiled hands the entry stub (and gets back).
struct vmxEntry_t {
    int64_t programStack;  // in: the entry frame; out: esi at the return
    int64_t opStackOfs;    // out: rbx (twice the index) at the return
    int32_t *opStack;      // rdi
    intptr_t *entryTable;  // r8
    byte *dataImage;       // r9
    uintptr_t stackLimit;  // r12
    void *target;          // instruction 0's entry
    int64_t result;        // out: eax at the return
};
static_assert(offsetof(vmxEntry_t, opStackOfs) == 8 && offsetof(vmxEntry_t, opStack) == 16 && offsetof(vmxEntry_t, entryTable) == 24 &&
                  offsetof(vmxEntry_t, dataImage) == 32 && offsetof(vmxEntry_t, stackLimit) == 40 && offsetof(vmxEntry_t, target) == 48 &&
                  offsetof(vmxEntry_t, result) == 56,
              "the entry stub reads these offsets");

// One decoded instruction.
#define VMXF_LABEL 0x01  // a jump target the compiler sees (jused)
#define VMXF_CANON 0x02  // its code starts with nothing cached
#define VMXF_FWDMEMO 0x04  // a label only reached by jumps from before it: locals in registers may carry over
struct vmxIns_t {
    uint8_t op;
    uint8_t flags;
    int32_t operand;
    int32_t proc;      // procedure (index into procs), -1 before the first OP_ENTER
    int32_t mainOfs;   // its code in the program
    int32_t entryOfs;  // where computed transfers enter
    int32_t naiveOfs;  // its plain translation
    int32_t slowOfs;   // OP_ENTER of a checked procedure: where a frame out of its range goes
    int32_t regOfs;    // OP_ENTER with a register entry: where direct calls with argument 0 in r10 go
    int32_t memoSlot;  // VMXF_FWDMEMO: its vmxLabelMemo_t
};

// The frame locals still in free registers on every way into a label seen
// so far (bit k for register vmx_gprPool[k]).
struct vmxLabelMemo_t {
    bool seen;
    uint8_t valid;
    int32_t offset[8];
};

// Frame access modes of a procedure.
enum {
    VMX_FRAME_MASKED,   // offsets above 7 are masked
    VMX_FRAME_CHECKED,  // unmasked up to nmax while programStack <= bound
};
struct vmxProc_t {
    int32_t nmax;   // largest frame offset used (0..VMX_LOCAL_CAP)
    int32_t bound;  // highest programStack for unmasked access
    int mode;
    int32_t enter;  // its OP_ENTER
    bool balanced;  // every return restores the frame it was called with
    bool leaf;      // calls no procedure (system calls aside)
};

struct vmxPromoted_t {
    int32_t offset;  // frame offset
    int8_t reg;      // GPR or XMM register
    bool xmm;
    bool written;  // the loop stores to it: in a deferred region only its register changes
};
struct vmxRegion_t {
    int32_t start, end;  // instructions, inclusive
    int count;
    // the locals it stores to are written back to the frame only where
    // something may observe the frame (see VMX_WriteBackPromoted)
    bool deferred;
    vmxPromoted_t p[VMX_MAX_PROMOTED];
};

// A cached operand-stack entry.
enum {
    VS_CONST,  // value: the constant
    VS_LOCAL,  // value: n of programStack + n
    VS_GPR,    // reg: owned general register
    VS_XMM,    // reg: owned XMM register
    VS_PROM,   // value: index of a loop local (its register, read only)
    VS_SCALED, // reg: index of a general-register loop local, local: k: its value * 2^k + value
    VS_SLOT    // value: byte displacement of a memory slot from rdi + 4 * rbx (transient)
};
struct vsEntry_t {
    uint8_t kind;
    int8_t reg;
    int32_t value;
    int32_t local;  // VS_GPR: 1 + the frame offset whose unmodified value it holds, or 0
};

// Out-of-line code written where nothing falls through: an index change's
// way to the index stub (its two conditional jumps, the positions of their
// displacements, and where the code goes on), or the reload of a loop's
// locals after a store through a computed address that reached the stack
// (its one conditional jump), or a call's return into a frame that needs the
// plain translation of what follows (the result in eax goes to its slot).
#define VMX_MAX_PENDING 32
// In a deferred loop also: the write-back of its locals before a load
// through a computed address that reached the stack, or on the way out of
// the loop by a branch (then on to the branch's target), and a store through
// a computed address that reached the stack (write back, store, read again).
// And a load of an array element that reached the stack: the locals to the
// frame, the operand stack as the load found it, on in the plain translation
// (so that the code after the load knows the element lies below the stack).
enum { VMX_THUNK_INDEX, VMX_THUNK_RELOAD, VMX_THUNK_RETURN, VMX_THUNK_WRITEBACK, VMX_THUNK_STORE, VMX_THUNK_PLAIN };
struct vmxThunk_t {
    int32_t overflow, carry;  // the jump (jc of an index change), a second one or -1
    int32_t back;
    int8_t kind;
    int32_t region;  // VMX_THUNK_RELOAD, _WRITEBACK, _STORE: the loop whose locals are written or read
    int32_t proc;
    // VMX_THUNK_STORE: the store itself
    vmMem_t mem;
    vsEntry_t value;
    int width;
    int32_t instruction;  // VMX_THUNK_PLAIN: the load (its operand stack in vmxCompiler_t.snapshots)
};

// A set of operand-stack slots, by their position relative to the top
// (slot index - top index, modulo 256 like the index itself).
struct vmxSlotSet_t {
    uint64_t w[4];
};

// A value a pop took that stays in its slot above the top, as the
// interpreter leaves it there, but is not written yet.
struct vsDead_t {
    int32_t disp;  // its slot: rdi + 4 * rbx + disp
    vsEntry_t e;   // VS_CONST or VS_LOCAL
};

// What a VMX_THUNK_PLAIN writes out: the window (the load's address on
// top again) and the popped values still owed to their slots, as at the load.
struct vmxSnapshot_t {
    vsEntry_t win[VMX_WINDOW + 1];
    int n, delta;
    vsDead_t dead[VMX_MAX_DEAD];
    int numDead;
    vmxSlotSet_t deadNeeded;
    int startTop;
};

// Jump targets.
enum { VMX_TO_MAIN, VMX_TO_ENTRY, VMX_TO_NAIVE, VMX_TO_SLOW, VMX_TO_REGARG };

// Argument 0 of a direct call: the caller's value also in this register.
#define R_ARG0 X86_R10

struct vmxCompiler_t {
    vm_t *vm;
    const byte *code;  // the code segment
    int codeLength;
    bool version2;
    int numInstructions;
    vmxIns_t *ins;
    vmxProc_t *procs;
    int numProcs;
    vmxRegion_t *regions;
    int numRegions;
    // per instruction: the slots (relative to the top at its start) that code
    // from there on may read before writing them (a push_slot reads the one
    // above the top; pops read round the ring when the index wraps)
    vmxSlotSet_t *readsAhead;
    vmxLabelMemo_t *labelMemo;
    int numLabelMemo;
    vmxSlotSet_t retReads;  // what the code after any call may read: a return's continuation

    // data image
    int32_t mask;
    int32_t imageSize;
    int32_t low;  // lowest frame address: max(stackLimit, 0)

    // output: one read-write anonymous mapping, grown as needed
    vmEmit_t out;
    int pass;  // 0 lays the code out, 1 writes it with every target known

    int syscallStub, callStub, ftolStub, trampoline, wrapStub;
    int errorStub[VMX_NUM_OPS];

    // index changes whose out-of-line call of the index stub is still to be
    // written (at the next point that nothing falls through)
    vmxThunk_t pending[VMX_MAX_PENDING];
    vmxSnapshot_t snapshots[VMX_MAX_PENDING];  // of VMX_THUNK_PLAIN, by the same index
    int numPending;

    // the instruction being translated
    int instruction;
    int streamPos;  // its position in the interpreter's stream (return slots)
    bool naive;     // plain translation: nothing cached across, everything masked
    int curProc;
    int curRegion;     // -1 outside loop regions
    bool unreachable;  // the last instruction does not fall through

    // the cache: win[n - 1] is the top; true index = bl + delta
    vsEntry_t win[VMX_WINDOW];
    int n;
    int delta;
    uint32_t gprUsed;  // bit per register number
    uint32_t xmmUsed;
    // free general registers that still hold a frame local's value (bit per
    // register, and the offset): a load of that local takes the register
    uint32_t memoValid;
    int32_t memoOffset[16];
    // a free general register that holds the value last stored at frame
    // offset 8 (a direct call's argument 0), or -1
    int argReg;
    // popped values still to be written to their slots (a push_slot, or an
    // index that wraps, reads them there); written before bl moves and
    // wherever nothing may be cached
    vsDead_t dead[VMX_MAX_DEAD];
    int numDead;
    vmxSlotSet_t deadNeeded;  // the popped values of this instruction that code after it may read
    int startTop;             // the true index at its start, relative to bl
    // the last lea r, [index * scale + disp32] ends here (a constant added
    // to r right after it changes its displacement)
    int leaReg, leaEnd;
    // edx holds the masked address of this scaled loop local
    bool edxValid;
    vsEntry_t edxScaled;
    // with edxValid: edx is not set, the address was checked below the stack
    // and the element is [r9 + reg * 2^k + offset]
    bool edxDirect;
    // with edxValid: that address lies below the stack by edxBelow bytes at
    // least wherever this code runs (a load checked it)
    int edxBelow;
    bool allNeeded;           // a computed transfer: any slot may be read
    // the last 32-bit load of an array element (mov reg, [mem]) and the
    // last operation on a register with a register or a constant, where
    // their code is: a store of the result back to the element right after
    // both becomes one operation on memory
    struct {
        int start, end, reg;
        vmMem_t mem;
    } lastLoad;
    struct {
        int start, end, reg, alu, src;  // src: a register, or -1 for the constant
        int32_t imm;
    } lastAlu;

    const char *error;
    char errorText[256];
};

// ===========================================================================
// small helpers
// ===========================================================================

static void VMX_Fail(vmxCompiler_t *c, const char *fmt, ...) Y_PRINTF(2, 3);
static void VMX_Fail(vmxCompiler_t *c, const char *fmt, ...) {
    if (c->error) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(c->errorText, sizeof(c->errorText), fmt, ap);
    va_end(ap);
    c->error = c->errorText;
}

// Operand-stack slot index + disp / 4; the margins (and the wrap handling)
// hold for displacements of at most VMX_OPSTACK_MARGIN slots.
static vmMem_t SlotMem(vmxCompiler_t *c, int32_t disp) {
    if (disp < -4 * VMX_OPSTACK_MARGIN || disp > 4 * VMX_OPSTACK_MARGIN) {
        VMX_Fail(c, "VM_CompileX86: operand stack window exceeded at instruction %d", c->instruction);
    }
    return X86MemIndex(R_OPS, R_SP, 2, disp);
}

// Changes the index by delta (-64 <= delta <= 64, not 0): add bl, 2 * delta
// (sub for a negative one). A carry or borrow means that the index crossed
// 128 or wrapped: then the index stub (jc).
static void VMX_AddIndex(vmxCompiler_t *c, int delta) {
    if (delta < -VMX_OPSTACK_MARGIN || delta > VMX_OPSTACK_MARGIN) {
        VMX_Fail(c, "VM_CompileX86: operand stack window exceeded at instruction %d", c->instruction);
    }
    if (delta > 0) {
        EmitAddReg8Imm(&c->out, R_SP, 2 * delta);
    } else {
        EmitSubReg8Imm(&c->out, R_SP, -2 * delta);
    }
}

static int VMX_RegionOf(const vmxCompiler_t *c, int i) {
    int lo = 0, hi = c->numRegions - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const vmxRegion_t *r = &c->regions[mid];
        if (i < r->start) {
            hi = mid - 1;
        } else if (i > r->end) {
            lo = mid + 1;
        } else {
            return mid;
        }
    }
    return -1;
}

// Stack effect of an opcode: operands taken and results left.
static void VMX_StackEffect(int op, int *pops, int *pushes) {
    *pops = 0;
    *pushes = 0;
    int flags = VM_OpFlags(op);
    if (flags & VMOPF_BRANCH) {
        *pops = 2;
    } else if (flags & VMOPF_BINARY) {
        *pops = 2;
        *pushes = 1;
    } else if (flags & VMOPF_STORE) {
        *pops = 2;
    } else {
        switch (op) {
            case OP_CALL:
            case OP_LOAD8:
            case OP_LOAD16:
            case OP_LOAD32:
            case OP_EXTEND8:
            case OP_EXTEND16:
            case OP_NEG:
            case OP_NOT:
            case OP_NEG_F:
            case OP_INT_TO_FLOAT:
            case OP_FLOAT_TO_INT:
                *pops = 1;
                *pushes = 1;
                break;
            case OP_PUSH_SLOT:
            case OP_PUSH_CONST:
            case OP_PUSH_LOCAL:
                *pushes = 1;
                break;
            case OP_DROP:
            case OP_JUMP:
            case OP_STORE_ARG:
                *pops = 1;
                break;
            case OP_BLOCK_COPY:
                *pops = 2;
                break;
            default:
                break;
        }
    }
}

// ===========================================================================
// analysis
// ===========================================================================

// Decodes every instruction and marks the jump targets; the compile
// errors come from here.
static void VMX_Decode(vmxCompiler_t *c) {
    const int count = c->numInstructions;
    int pc = 0;
    for (int i = 0; i < count; i++) {
        if (pc >= c->codeLength) return VMX_Fail(c, "VM_CompileX86: pc > header->codeLength");
        int op = c->code[pc];
        int size = VM_OperandSize(op);
        if (pc + 1 + size > c->codeLength) return VMX_Fail(c, "VM_CompileX86: pc > header->codeLength");
        if (op == OP_SKIP || op >= OP_NUM_OPS) return VMX_Fail(c, "VM_CompileX86: bad opcode %i at offset %i", op, pc);
        vmxIns_t *in = &c->ins[i];
        in->op = (uint8_t)op;
        in->flags = 0;
        in->operand = size == 4 ? LittleLong(VM_ReadWord(c->code + pc + 1)) : size == 1 ? c->code[pc + 1] : 0;
        pc += 1 + size;
    }

    vm_t *vm = c->vm;
    for (int i = 0; i < vm->jumpTargetCount; i++) {
        int32_t t = vm->jumpTargets[i];
        if (t < 0 || t >= count) return VMX_Fail(c, "VM_CompileX86: jump target out of range at offset %d", -1);
        c->ins[t].flags |= VMXF_LABEL;
    }
    c->ins[0].flags |= VMXF_LABEL;
    pc = 0;
    for (int i = 0; i < count; i++) {
        vmxIns_t *in = &c->ins[i];
        if (VM_OpFlags(in->op) & VMOPF_BRANCH) {
            if (in->operand < 0 || in->operand >= count) {
                return VMX_Fail(c, "VM_CompileX86: jump target out of range at offset %d", pc);
            }
            c->ins[in->operand].flags |= VMXF_LABEL;
        } else if (in->op == OP_PUSH_CONST && i + 1 < count && (c->ins[i + 1].op == OP_JUMP || c->ins[i + 1].op == OP_CALL)) {
            bool inRange = in->operand >= 0 && in->operand < count;
            if (c->ins[i + 1].op == OP_JUMP && !inRange) {
                return VMX_Fail(c, "VM_CompileX86: jump target out of range at offset %d", pc);
            }
            if (inRange) c->ins[in->operand].flags |= VMXF_LABEL;
        } else if (in->op == OP_ENTER) {
            in->flags |= VMXF_LABEL;
        }
        pc += 1 + VM_OperandSize(in->op);
    }
    // a constant call to no instruction (version 2, where the pair is folded)
    pc = 0;
    for (int i = 0; i + 1 < count; i++) {
        const vmxIns_t *in = &c->ins[i];
        if (c->version2 && in->op == OP_PUSH_CONST && c->ins[i + 1].op == OP_CALL && !(c->ins[i + 1].flags & VMXF_LABEL) &&
            in->operand >= count) {
            return VMX_Fail(c, "VM_CompileX86: jump target out of range at offset %d", pc);
        }
        pc += 1 + VM_OperandSize(in->op);
    }
}

// ---------------------------------------------------------------------------
// slots read before they are written
// ---------------------------------------------------------------------------

static const vmxSlotSet_t vmx_allSlots = {{~0ull, ~0ull, ~0ull, ~0ull}};

static inline bool SetHas(const vmxSlotSet_t &s, int p) { return (s.w[(p >> 6) & 3] >> (p & 63)) & 1; }
static inline void SetAdd(vmxSlotSet_t *s, int p) { s->w[(p >> 6) & 3] |= 1ull << (p & 63); }
static inline void SetRemove(vmxSlotSet_t *s, int p) { s->w[(p >> 6) & 3] &= ~(1ull << (p & 63)); }
static inline void SetUnion(vmxSlotSet_t *s, const vmxSlotSet_t &a) {
    for (int i = 0; i < 4; i++) s->w[i] |= a.w[i];
}
// Only the slots above the top (positions 1 to 128): what another
// procedure's code may read of this one's popped values; the rest lies below
// the top, where the values are live and in memory.
static vmxSlotSet_t SetAbove(const vmxSlotSet_t &a) { return {{a.w[0] & ~1ull, a.w[1], a.w[2] & 1ull, 0}}; }
// Position p becomes p + r (modulo 256).
static vmxSlotSet_t SetRotate(const vmxSlotSet_t &a, int r) {
    r &= 255;
    int q = r >> 6, b = r & 63;
    vmxSlotSet_t o;
    for (int i = 0; i < 4; i++) {
        uint64_t lo = a.w[(i - q) & 3], hi = a.w[(i - q - 1) & 3];
        o.w[i] = b ? (lo << b) | (hi >> (64 - b)) : lo;
    }
    return o;
}

// The constant target of a jump or call that the instruction before pushes,
// or -1 for a computed one (a label may be reached with another target).
// A call to no instruction or a system call gives the count.
static int VMX_ConstantTarget(const vmxCompiler_t *c, int i) {
    const vmxIns_t *in = &c->ins[i];
    if (i == 0 || (in->flags & VMXF_LABEL) || c->ins[i - 1].op != OP_PUSH_CONST) return -1;
    int32_t k = c->ins[i - 1].operand;
    if (k >= 0 && k < c->numInstructions) return k;
    return in->op == OP_CALL ? c->numInstructions : -1;
}

// Whether instruction i continues somewhere the analysis does not follow (a
// computed jump or call): then any slot may be read.
static bool VMX_LeavesAnalysis(const vmxCompiler_t *c, int i) {
    int op = c->ins[i].op;
    return (op == OP_CALL || op == OP_JUMP) && VMX_ConstantTarget(c, i) < 0;
}

// The slots, relative to the top at instruction i's start, that the code
// after it may read before writing them.
static vmxSlotSet_t VMX_ReadsAfter(const vmxCompiler_t *c, int i) {
    if (VMX_LeavesAnalysis(c, i)) return vmx_allSlots;
    const vmxIns_t *in = &c->ins[i];
    vmxSlotSet_t out = {};
    if (in->op == OP_JUMP) {
        out = c->readsAhead[VMX_ConstantTarget(c, i)];
    } else if (in->op == OP_CALL) {
        // the callee starts below the target's slot; the code after the call
        // may read what the callee leaves alone
        int k = VMX_ConstantTarget(c, i);
        if (k < c->numInstructions) out = SetRotate(SetAbove(c->readsAhead[k]), -1);
        if (i + 1 < c->numInstructions) SetUnion(&out, c->readsAhead[i + 1]);
    } else if (in->op == OP_LEAVE) {
        out = SetAbove(c->retReads);  // a return goes on after a call
        SetAdd(&out, 0);              // and its result is read (by the entry call too)
    } else {
        if (i + 1 < c->numInstructions) out = c->readsAhead[i + 1];  // running off the end reads nothing
        if (VM_OpFlags(in->op) & VMOPF_BRANCH) SetUnion(&out, c->readsAhead[in->operand]);
    }
    int pops, pushes;
    VMX_StackEffect(in->op, &pops, &pushes);
    return SetRotate(out, pushes - pops);
}

// Backward over the code until nothing changes: what an instruction reads,
// and what the code after it reads that it does not write first.
static void VMX_FindSlotReads(vmxCompiler_t *c) {
    const int count = c->numInstructions;
    for (int pass = 0;; pass++) {
        if (pass == 64) {  // does not settle: every slot, which is always right
            for (int i = 0; i < count; i++) c->readsAhead[i] = vmx_allSlots;
            c->retReads = vmx_allSlots;
            return;
        }
        bool changed = false;
        for (int i = count - 1; i >= 0; i--) {
            const vmxIns_t *in = &c->ins[i];
            vmxSlotSet_t s = VMX_ReadsAfter(c, i);
            int pops, pushes;
            VMX_StackEffect(in->op, &pops, &pushes);
            if (in->op == OP_PUSH_SLOT) {
                SetAdd(&s, 1);  // the slot above the top, whatever it holds
            } else {
                for (int p = 1 - pops; p <= pushes - pops; p++) SetRemove(&s, p);  // written here
            }
            for (int p = 1 - pops; p <= 0; p++) SetAdd(&s, p);  // the operands
            if (memcmp(&s, &c->readsAhead[i], sizeof(s))) {
                c->readsAhead[i] = s;
                changed = true;
            }
        }
        vmxSlotSet_t ret = {};
        for (int i = 0; i + 1 < count; i++) {
            if (c->ins[i].op == OP_CALL) SetUnion(&ret, c->readsAhead[i + 1]);
        }
        if (memcmp(&ret, &c->retReads, sizeof(ret))) {
            c->retReads = ret;
            changed = true;
        }
        if (!changed) return;
    }
}

static void *VMX_WorkAlloc(vmxCompiler_t *c, int64_t bytes);

// The target of a branch or of a jump to a constant, or -1.
static int VMX_TransferTarget(const vmxCompiler_t *c, int i) {
    const vmxIns_t *in = &c->ins[i];
    if (VM_OpFlags(in->op) & VMOPF_BRANCH) return in->operand;
    return in->op == OP_JUMP ? VMX_ConstantTarget(c, i) : -1;
}

// Labels that no jump the compiler sees reaches from behind (or from
// themselves): the registers that hold frame locals on every way from
// before may keep them there. Jumps it finds from behind later anyway go
// through the entry table.
static void VMX_FindForwardLabels(vmxCompiler_t *c) {
    const int count = c->numInstructions;
    for (int i = 1; i < count; i++) {
        vmxIns_t *in = &c->ins[i];
        if ((in->flags & VMXF_LABEL) && in->op != OP_ENTER) in->flags |= VMXF_FWDMEMO;
    }
    for (int i = 0; i < count; i++) {
        int t = VMX_TransferTarget(c, i);
        if (t >= 0 && t < count && t <= i) c->ins[t].flags &= (uint8_t)~VMXF_FWDMEMO;
    }
    int n = 0;
    for (int i = 0; i < count; i++) c->ins[i].memoSlot = (c->ins[i].flags & VMXF_FWDMEMO) ? n++ : -1;
    c->numLabelMemo = n;
    if (n) c->labelMemo = (vmxLabelMemo_t *)VMX_WorkAlloc(c, (int64_t)n * (int64_t)sizeof(vmxLabelMemo_t));
}

// The procedure that a constant call at instruction i enters, or -1 (a
// computed call, a system call, a call to no instruction or into the middle
// of a procedure).
static int VMX_CalledProc(const vmxCompiler_t *c, int i) {
    int k = VMX_ConstantTarget(c, i);
    if (k < 0 || k >= c->numInstructions || c->ins[i - 1].operand != k || c->ins[k].op != OP_ENTER) return -1;
    return c->ins[k].proc;
}

// Balanced procedures: each of their returns leaves the frame address as
// the call found it, so the caller's frame stays where its code expects it.
// Their code stays in their own range (no computed jumps, every transfer
// inside, nothing falls out of the end), every return takes the frame
// back by what the entry took, and they call only balanced procedures and
// system calls. Leaves call no procedure at all.
static void VMX_FindBalancedProcs(vmxCompiler_t *c) {
    const int count = c->numInstructions;
    for (int p = 0; p < c->numProcs; p++) {
        vmxProc_t *pr = &c->procs[p];
        int start = pr->enter, end = p + 1 < c->numProcs ? c->procs[p + 1].enter : count;
        int32_t n = c->ins[start].operand;
        bool ok = end - 1 > start && (c->ins[end - 1].op == OP_LEAVE || c->ins[end - 1].op == OP_JUMP);
        bool leaf = true;
        for (int i = start + 1; i < end && ok; i++) {
            const vmxIns_t *in = &c->ins[i];
            int t = VMX_TransferTarget(c, i);
            if (in->op == OP_JUMP) {
                ok = t >= 0;
            } else if (in->op == OP_LEAVE) {
                ok = in->operand == n;
            } else if (in->op == OP_CALL) {
                int k = VMX_ConstantTarget(c, i);
                if (k < 0) {
                    ok = false;
                } else if (k < count) {
                    leaf = false;
                    if (VMX_CalledProc(c, i) < 0) ok = false;
                } else if (c->ins[i - 1].operand >= 0) {
                    leaf = false;  // to no instruction: an error
                }
            }
            if (t >= 0 && (t <= start || t >= end)) ok = false;
        }
        pr->balanced = ok;
        pr->leaf = ok && leaf;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int p = 0; p < c->numProcs; p++) {
            vmxProc_t *pr = &c->procs[p];
            if (!pr->balanced) continue;
            int end = p + 1 < c->numProcs ? c->procs[p + 1].enter : count;
            for (int i = pr->enter + 1; i < end; i++) {
                int q = c->ins[i].op == OP_CALL ? VMX_CalledProc(c, i) : -1;
                if (q >= 0 && !c->procs[q].balanced) {
                    pr->balanced = pr->leaf = false;
                    changed = true;
                    break;
                }
            }
        }
    }
}

// Procedures (from one OP_ENTER to the next) and how each accesses its frame.
static void VMX_FindProcs(vmxCompiler_t *c) {
    int proc = -1;
    for (int i = 0; i < c->numInstructions; i++) {
        vmxIns_t *in = &c->ins[i];
        if (in->op == OP_ENTER) {
            proc = c->numProcs++;
            c->procs[proc].nmax = 0;
            c->procs[proc].enter = i;
        }
        in->proc = proc;
        if (proc >= 0 && (in->op == OP_PUSH_LOCAL || in->op == OP_STORE_ARG) && in->operand >= 0 && in->operand <= VMX_LOCAL_CAP &&
            in->operand > c->procs[proc].nmax) {
            c->procs[proc].nmax = in->operand;
        }
    }
    for (int p = 0; p < c->numProcs; p++) {
        vmxProc_t *pr = &c->procs[p];
        pr->bound = c->mask - pr->nmax;
        pr->mode = (pr->nmax > 7 && pr->bound >= c->low) ? VMX_FRAME_CHECKED : VMX_FRAME_MASKED;
    }
    VMX_FindBalancedProcs(c);
}

// A simulated operand-stack entry of the loop analysis.
enum { SIM_OTHER, SIM_LOCAL, SIM_CONST, SIM_LOADED };
struct vmxSim_t {
    uint8_t kind;
    int32_t value;
};

struct vmxCandidate_t {
    int32_t offset;
    int loads;
    int floatUses, intUses;
};
#define VMX_MAX_CANDIDATES 32

static vmxCandidate_t *VMX_Candidate(vmxCandidate_t *cand, int *numCand, int32_t offset, bool add) {
    for (int k = 0; k < *numCand; k++) {
        if (cand[k].offset == offset) return &cand[k];
    }
    if (!add || *numCand == VMX_MAX_CANDIDATES) return nullptr;
    vmxCandidate_t *n = &cand[(*numCand)++];
    *n = {offset, 0, 0, 0};
    return n;
}

static bool VS_Overlaps(const vmxCompiler_t *c, int32_t n, int width, int32_t m);

// Chooses the frame locals a loop region keeps in registers: those it loads
// more often than it passes points where memory may change behind it (a
// single load already saves the trip through memory between iterations); a local
// mostly used by float operations goes into an XMM register. Only speed
// depends on the choice.
static void VMX_ChoosePromoted(vmxCompiler_t *c, vmxRegion_t *r) {
    vmxCandidate_t cand[VMX_MAX_CANDIDATES];
    int numCand = 0;
    int aliasPoints = 0;
    // the frame stores the loop makes: [offset, offset + width)
    struct {
        int32_t offset;
        int width;
    } stored[VMX_MAX_CANDIDATES];
    int numStored = 0;
    bool storedAll = false;
    auto frameStore = [&](int32_t offset, int width) {
        if (numStored == VMX_MAX_CANDIDATES) {
            storedAll = true;
        } else {
            stored[numStored++] = {offset, width};
        }
    };
    vmxSim_t st[64];
    int sp = 0;

    auto pop = [&]() -> vmxSim_t { return sp > 0 ? st[--sp] : vmxSim_t{SIM_OTHER, 0}; };
    auto push = [&](vmxSim_t e) {
        if (sp == 64) {
            memmove(st, st + 1, sizeof(st[0]) * 63);
            sp--;
        }
        st[sp++] = e;
    };
    auto use = [&](vmxSim_t e, bool isFloat) {
        if (e.kind != SIM_LOADED) return;
        vmxCandidate_t *k = VMX_Candidate(cand, &numCand, e.value, false);
        if (k) (isFloat ? k->floatUses : k->intUses)++;
    };

    for (int i = r->start; i <= r->end; i++) {
        const vmxIns_t *in = &c->ins[i];
        if ((in->flags & VMXF_LABEL) && i != r->start) sp = 0;  // written out at labels
        int op = in->op;
        int flags = VM_OpFlags(op);
        switch (op) {
            case OP_PUSH_LOCAL:
                push({SIM_LOCAL, in->operand});
                continue;
            case OP_PUSH_CONST:
                push({SIM_CONST, in->operand});
                continue;
            case OP_LOAD32: {
                vmxSim_t a = pop();
                if (a.kind == SIM_LOCAL && a.value >= 0 && a.value <= 0x3fffffff && !(in->flags & VMXF_LABEL)) {
                    vmxCandidate_t *k = VMX_Candidate(cand, &numCand, a.value, true);
                    if (k) k->loads++;
                    push({SIM_LOADED, a.value});
                } else {
                    use(a, false);
                    push({SIM_OTHER, 0});
                }
                continue;
            }
            case OP_STORE8:
            case OP_STORE16:
            case OP_STORE32: {
                vmxSim_t v = pop(), a = pop();
                int width = op == OP_STORE8 ? 1 : op == OP_STORE16 ? 2 : 4;
                bool safe = a.kind == SIM_LOCAL || (a.kind == SIM_CONST && (int64_t)(a.value & c->mask) + width <= c->low);
                if (!safe) aliasPoints++;
                if (a.kind == SIM_LOCAL) frameStore(a.value, width);
                use(a, false);
                if (op != OP_STORE32) use(v, false);
                continue;
            }
            case OP_CALL:
                use(pop(), false);
                aliasPoints++;
                push({SIM_OTHER, 0});
                continue;
            case OP_BLOCK_COPY:
                pop();
                pop();
                aliasPoints++;
                continue;
            case OP_STORE_ARG:
                frameStore(in->operand, 4);
                pop();
                continue;
            case OP_DROP:
                pop();
                continue;
            case OP_LEAVE:
                sp = 0;
                continue;
            default:
                break;
        }
        int pops, pushes;
        VMX_StackEffect(op, &pops, &pushes);
        bool isFloat = (flags & VMOPF_FLOAT) != 0;
        for (int k = 0; k < pops; k++) use(pop(), isFloat);
        for (int k = 0; k < pushes; k++) push({SIM_OTHER, 0});
    }

    // most loads first
    for (int a = 1; a < numCand; a++) {
        for (int b = a; b > 0 && cand[b].loads > cand[b - 1].loads; b--) {
            vmxCandidate_t t = cand[b];
            cand[b] = cand[b - 1];
            cand[b - 1] = t;
        }
    }
    int gprs = 0, xmms = 0;
    r->count = 0;
    for (int k = 0; k < numCand; k++) {
        const vmxCandidate_t *cd = &cand[k];
        if (cd->loads < 1 || cd->loads <= aliasPoints) break;
        bool xmm = cd->floatUses > cd->intUses;
        vmxPromoted_t *p = &r->p[r->count];
        if (xmm && xmms < VMX_MAX_PROMOTED_XMM) {
            p->reg = (int8_t)(VMX_XMM_LAST - xmms++);
        } else if (!xmm && gprs < VMX_MAX_PROMOTED_GPR) {
            p->reg = (int8_t)vmx_gprPool[VMX_GPR_POOL - 1 - gprs++];
        } else {
            continue;
        }
        p->offset = cd->offset;
        p->xmm = xmm;
        p->written = storedAll;
        for (int k2 = 0; k2 < numStored; k2++) {
            if (VS_Overlaps(c, stored[k2].offset, stored[k2].width, p->offset)) p->written = true;
        }
        r->count++;
    }

    // Deferred: the locals it stores to stay in their registers until
    // something may observe the frame. Their write-back and the checks of
    // computed addresses against the stack need the frame unmasked, and
    // the stack apart from the data below it.
    r->deferred = false;
    int proc = c->ins[r->start].proc;
    if (proc < 0 || c->procs[proc].mode != VMX_FRAME_CHECKED || c->low < 4) return;
    for (int k = 0; k < r->count; k++) {
        if (r->p[k].offset < 0 || r->p[k].offset > c->procs[proc].nmax) return;
        r->deferred |= r->p[k].written;
    }
}

// Loop regions: the instructions between a backward transfer and its target
// in one procedure, overlapping ones merged, none holding an OP_ENTER.
static void VMX_FindRegions(vmxCompiler_t *c) {
    const int count = c->numInstructions;
    for (int i = 0; i < count; i++) {
        const vmxIns_t *in = &c->ins[i];
        int target = -1;
        if (VM_OpFlags(in->op) & VMOPF_BRANCH) {
            target = in->operand;
        } else if (in->op == OP_JUMP && i > 0 && c->ins[i - 1].op == OP_PUSH_CONST && !(in->flags & VMXF_LABEL)) {
            target = c->ins[i - 1].operand;
        }
        if (target < 0 || target > i || c->ins[target].proc != in->proc || c->ins[target].op == OP_ENTER) continue;
        // merge with the last region when they overlap (they come in order of their ends)
        int start = target, end = i;
        while (c->numRegions > 0 && c->regions[c->numRegions - 1].end >= start) {
            vmxRegion_t *last = &c->regions[--c->numRegions];
            if (last->start < start) start = last->start;
        }
        vmxRegion_t *r = &c->regions[c->numRegions++];
        r->start = start;
        r->end = end;
        r->count = 0;
    }
    int kept = 0;
    for (int k = 0; k < c->numRegions; k++) {
        vmxRegion_t *r = &c->regions[k];
        bool ok = true;
        for (int i = r->start; i <= r->end && ok; i++) ok = c->ins[i].op != OP_ENTER;
        if (!ok) continue;
        VMX_ChoosePromoted(c, r);
        if (r->count) c->regions[kept++] = *r;
    }
    c->numRegions = kept;
}

// ===========================================================================
// the operand-stack cache
// ===========================================================================

static inline void VS_MarkReg(vmxCompiler_t *c, const vsEntry_t &e, bool used) {
    uint32_t *set = e.kind == VS_GPR ? &c->gprUsed : e.kind == VS_XMM ? &c->xmmUsed : nullptr;
    if (!set) return;
    if (used) {
        *set |= 1u << e.reg;
    } else {
        *set &= ~(1u << e.reg);
    }
}

static inline void VS_Release(vmxCompiler_t *c, const vsEntry_t &e) { VS_MarkReg(c, e, false); }

// Releases an entry whose register the consumer read but did not change: a
// frame local's value stays known in it.
static inline void VS_ReleaseRead(vmxCompiler_t *c, const vsEntry_t &e) {
    VS_MarkReg(c, e, false);
    if (e.kind == VS_GPR && e.local) {
        c->memoValid |= 1u << e.reg;
        c->memoOffset[e.reg] = e.local - 1;
    }
}

// Forgets the locals held in free registers: all of them, or those that a
// store of `width` bytes at frame offset n may have changed.
// The cached values that hold a local's value lose that mark the same way,
// or their release would mark their register as holding the changed local.
// Whether a store of `width` bytes at frame offset n may change the 4 bytes
// at frame offset m (the addresses wrap in the image).
static bool VS_Overlaps(const vmxCompiler_t *c, int32_t n, int width, int32_t m) {
    uint32_t rel = (uint32_t)(n - m) & (uint32_t)c->mask;
    return rel < 4 || rel > (uint32_t)(c->imageSize - width);
}
static void VS_ForgetLocals(vmxCompiler_t *c) {
    c->memoValid = 0;
    c->argReg = -1;
    for (int j = 0; j < c->n; j++) {
        if (c->win[j].kind == VS_GPR) c->win[j].local = 0;
    }
}
static void VS_ForgetLocal(vmxCompiler_t *c, int32_t n, int width) {
    if (c->argReg >= 0 && VS_Overlaps(c, n, width, 8)) c->argReg = -1;
    for (int r = 0; r < 16; r++) {
        if ((c->memoValid & (1u << r)) && VS_Overlaps(c, n, width, c->memoOffset[r])) c->memoValid &= ~(1u << r);
    }
    for (int j = 0; j < c->n; j++) {
        vsEntry_t *e = &c->win[j];
        if (e->kind == VS_GPR && e->local && VS_Overlaps(c, n, width, e->local - 1)) e->local = 0;
    }
}

static const vmxPromoted_t *VS_Promoted(const vmxCompiler_t *c, int index) { return &c->regions[c->curRegion].p[index]; }

// Window entry j's memory slot.
static inline int32_t VS_Disp(const vmxCompiler_t *c, int j) { return 4 * (c->delta - (c->n - 1 - j)); }

// Unmasked access at programStack + n is the same as the masked one.
static bool VMX_UnmaskedLocal(const vmxCompiler_t *c, int32_t n) {
    if (n >= 0 && n <= 7) return true;  // programStack <= image size - 8 always holds
    if (c->naive || c->curProc < 0) return false;
    const vmxProc_t *p = &c->procs[c->curProc];
    return p->mode == VMX_FRAME_CHECKED && n >= 0 && n <= p->nmax;
}

// The data memory operand of frame offset n; may use eax.
static vmMem_t VMX_LocalMem(vmxCompiler_t *c, int32_t n) {
    if (VMX_UnmaskedLocal(c, n)) return X86MemIndex(R_DATA, R_FRAME, 1, n);
    EmitLeaReg(&c->out, X86_RAX, X86Mem(R_FRAME, n));   // lea eax, [rsi + n]
    EmitAluRegImm(&c->out, X86_AND, X86_RAX, c->mask);  // and eax, mask
    return X86MemIndex(R_DATA, X86_RAX, 1, 0);
}

// A scaled loop local as a memory operand without base: [reg * 2^k + value].
static vmMem_t VS_ScaledMem(const vmxCompiler_t *c, const vsEntry_t &e) {
    return X86MemScaled(VS_Promoted(c, e.reg)->reg, 1 << e.local, e.value);
}

// Materializes an entry's value into general register r (any register).
static void VS_LoadGpr(vmxCompiler_t *c, int r, const vsEntry_t &e) {
    vmEmit_t *o = &c->out;
    switch (e.kind) {
        case VS_CONST:
            EmitMovRegImm(o, r, e.value);
            break;
        case VS_LOCAL:
            EmitLeaReg(o, r, X86Mem(R_FRAME, e.value));
            break;
        case VS_GPR:
            if (e.reg != r) EmitMovRegReg(o, r, e.reg);
            break;
        case VS_XMM:
            EmitMovdRegXmm(o, r, e.reg);
            break;
        case VS_PROM: {
            const vmxPromoted_t *p = VS_Promoted(c, e.value);
            if (p->xmm) {
                EmitMovdRegXmm(o, r, p->reg);
            } else {
                EmitMovRegReg(o, r, p->reg);
            }
            break;
        }
        case VS_SLOT:
            EmitMovRegMem(o, r, SlotMem(c, e.value));
            break;
        case VS_SCALED:
            EmitLeaReg(o, r, VS_ScaledMem(c, e));
            break;
    }
}

// Materializes an entry's value into XMM register x; uses eax for constants
// and local addresses.
static void VS_LoadXmm(vmxCompiler_t *c, int x, const vsEntry_t &e) {
    vmEmit_t *o = &c->out;
    switch (e.kind) {
        case VS_CONST:
            if (e.value == 0) {
                EmitXorpsRegReg(o, x, x);
            } else {
                EmitMovRegImm(o, X86_RAX, e.value);
                EmitMovdXmmReg(o, x, X86_RAX);
            }
            break;
        case VS_LOCAL:
            EmitLeaReg(o, X86_RAX, X86Mem(R_FRAME, e.value));
            EmitMovdXmmReg(o, x, X86_RAX);
            break;
        case VS_GPR:
            EmitMovdXmmReg(o, x, e.reg);
            break;
        case VS_XMM:
            if (e.reg != x) EmitMovapsRegReg(o, x, e.reg);
            break;
        case VS_PROM: {
            const vmxPromoted_t *p = VS_Promoted(c, e.value);
            if (p->xmm) {
                if (p->reg != x) EmitMovapsRegReg(o, x, p->reg);
            } else {
                EmitMovdXmmReg(o, x, p->reg);
            }
            break;
        }
        case VS_SLOT:
            EmitMovssRegMem(o, x, SlotMem(c, e.value));
            break;
        case VS_SCALED:
            EmitLeaReg(o, X86_RAX, VS_ScaledMem(c, e));
            EmitMovdXmmReg(o, x, X86_RAX);
            break;
    }
}

// Writes an entry's value as 32 bits to memory; uses ecx.
static void VS_Store32(vmxCompiler_t *c, vmMem_t m, const vsEntry_t &e) {
    vmEmit_t *o = &c->out;
    switch (e.kind) {
        case VS_CONST:
            EmitMovMemImm(o, m, e.value);
            break;
        case VS_GPR:
            EmitMovMemReg(o, m, e.reg);
            break;
        case VS_XMM:
            EmitMovssMemReg(o, m, e.reg);
            break;
        case VS_PROM: {
            const vmxPromoted_t *p = VS_Promoted(c, e.value);
            if (p->xmm) {
                EmitMovssMemReg(o, m, p->reg);
            } else {
                EmitMovMemReg(o, m, p->reg);
            }
            break;
        }
        default:  // local address, slot
            VS_LoadGpr(c, X86_RCX, e);
            EmitMovMemReg(o, m, X86_RCX);
            break;
    }
}

// Writes the bottom window entry to its slot and drops it from the window.
static void VS_SpillBottom(vmxCompiler_t *c) {
    vsEntry_t e = c->win[0];
    VS_Store32(c, SlotMem(c, VS_Disp(c, 0)), e);
    VS_Release(c, e);
    memmove(c->win, c->win + 1, sizeof(c->win[0]) * (c->n - 1));
    c->n--;
}

static void VMX_CallTo(vmxCompiler_t *c, int ofs);
static void VMX_JmpTo(vmxCompiler_t *c, int ofs);
static void VMX_Reserve(vmxCompiler_t *c, int room);
static void VMX_Record(vmxCompiler_t *c, int32_t *slot, int ofs);

// Writes the pending ways to the index stub: call it, then back. Only where
// nothing falls through (or behind a jump over them).
static void VMX_ReloadPromoted(vmxCompiler_t *c, int index);
static void VMX_WriteBackPromoted(vmxCompiler_t *c);
static int VMX_TargetOfs(const vmxCompiler_t *c, int kind, int t);
static void VMX_EmitStore(vmxCompiler_t *c, vmMem_t m, const vsEntry_t &v, int width);
// The way of a load that reached the stack (VMX_THUNK_PLAIN): the loop's
// locals and the operand stack as at the load to memory, then the load's
// plain translation. Adds no thunk of its own.
static void VMX_EmitPlainThunk(vmxCompiler_t *c, const vmxThunk_t *t, const vmxSnapshot_t *sn) {
    vmEmit_t *o = &c->out;
    int region = c->curRegion, proc = c->curProc, instruction = c->instruction;
    bool naive = c->naive;
    c->curRegion = t->region;
    c->curProc = t->proc;
    c->instruction = t->instruction;
    c->naive = false;
    VMX_WriteBackPromoted(c);
    for (int j = 0; j < sn->n; j++) VS_Store32(c, SlotMem(c, 4 * (sn->delta - (sn->n - 1 - j))), sn->win[j]);
    for (int k = 0; k < sn->numDead; k++) {
        if (SetHas(sn->deadNeeded, sn->dead[k].disp / 4 - sn->startTop)) VS_Store32(c, SlotMem(c, sn->dead[k].disp), sn->dead[k].e);
    }
    int plain = VMX_TargetOfs(c, VMX_TO_NAIVE, t->instruction);
    if (sn->delta) {
        // the index exact, through the index stub where it crosses (see VMX_AddIndex)
        VMX_AddIndex(c, sn->delta);
        int carry = EmitJccRel8(o, X86_CC_B, 0);
        VMX_JmpTo(c, plain);
        PatchRel8Here(o, carry);
        VMX_CallTo(c, c->wrapStub);
    }
    VMX_JmpTo(c, plain);
    c->curRegion = region;
    c->curProc = proc;
    c->instruction = instruction;
    c->naive = naive;
}

static void VMX_EmitThunks(vmxCompiler_t *c) {
    vmEmit_t *o = &c->out;
    VMX_Reserve(c, 64 + 1024 * c->numPending);  // a plain way writes out a whole window
    for (int k = 0; k < c->numPending; k++) {
        const vmxThunk_t *t = &c->pending[k];
        Patch4(o, t->overflow, o->pos - (t->overflow + 4));
        if (t->carry >= 0) Patch4(o, t->carry, o->pos - (t->carry + 4));
        if (t->kind == VMX_THUNK_RELOAD || t->kind == VMX_THUNK_WRITEBACK || t->kind == VMX_THUNK_STORE) {
            // in the loop's own setting: its locals, its frame access
            int region = c->curRegion, proc = c->curProc;
            bool naive = c->naive;
            c->curRegion = t->region;
            c->curProc = t->proc;
            c->naive = false;
            if (t->kind != VMX_THUNK_RELOAD) VMX_WriteBackPromoted(c);
            if (t->kind == VMX_THUNK_STORE) VMX_EmitStore(c, t->mem, t->value, t->width);
            if (t->kind != VMX_THUNK_WRITEBACK) {
                for (int p = 0; p < c->regions[t->region].count; p++) VMX_ReloadPromoted(c, p);
            }
            c->curRegion = region;
            c->curProc = proc;
            c->naive = naive;
        } else if (t->kind == VMX_THUNK_PLAIN) {
            VMX_EmitPlainThunk(c, t, &c->snapshots[k]);
            continue;  // it jumps on by itself
        } else if (t->kind == VMX_THUNK_RETURN) {
            // the result to the slot above the top, the index up by one
            // (through the index stub when it crosses)
            EmitMovMemReg(o, SlotMem(c, 4), X86_RAX);
            VMX_AddIndex(c, 1);
            int carry = EmitJccRel8(o, X86_CC_B, 0);
            VMX_JmpTo(c, t->back);
            PatchRel8Here(o, carry);
            VMX_CallTo(c, c->wrapStub);
        } else {
            VMX_CallTo(c, c->wrapStub);
        }
        VMX_JmpTo(c, t->back);
    }
    c->numPending = 0;
}

// Adds an out-of-line way; writes them out (behind a jump) when the list is full.
static vmxThunk_t *VMX_AddThunk(vmxCompiler_t *c, int kind) {
    vmxThunk_t *t = &c->pending[c->numPending++];
    *t = {};
    t->kind = (int8_t)kind;
    t->carry = -1;
    return t;
}
static void VMX_ThunksFull(vmxCompiler_t *c) {
    if (c->numPending < VMX_MAX_PENDING) return;
    vmEmit_t *o = &c->out;
    int over = EmitJmpRel32(o, 0);
    VMX_EmitThunks(c);
    Patch4(o, over, o->pos - (over + 4));
}

// Changes the index by delta; crossing 128 or wrapping goes out of line to
// the index stub (see the file's opening), so that the usual path only
// passes one untaken jump.
static void VMX_MoveIndex(vmxCompiler_t *c, int delta) {
    VMX_AddIndex(c, delta);
    vmxThunk_t *t = VMX_AddThunk(c, VMX_THUNK_INDEX);
    t->overflow = EmitJccRel32(&c->out, X86_CC_B, 0);  // jc thunk
    t->back = c->out.pos;
    VMX_ThunksFull(c);  // a long way without a place for them
}

// Whether the code after this instruction may read the slot at disp before
// writing it.
static bool VS_DeadNeeded(const vmxCompiler_t *c, int32_t disp) {
    return c->allNeeded || SetHas(c->deadNeeded, disp / 4 - c->startTop);
}

// Writes the popped values still owed to their slots that may be read (all
// of them with all); uses ecx.
static void VS_WriteDead(vmxCompiler_t *c, bool all = false) {
    for (int k = 0; k < c->numDead; k++) {
        if (all || VS_DeadNeeded(c, c->dead[k].disp)) VS_Store32(c, SlotMem(c, c->dead[k].disp), c->dead[k].e);
    }
    c->numDead = 0;
}

// Forgets the popped values owed to slots that nothing reads any more.
static void VS_PruneDead(vmxCompiler_t *c) {
    for (int k = 0; k < c->numDead;) {
        if (VS_DeadNeeded(c, c->dead[k].disp)) {
            k++;
        } else {
            c->dead[k] = c->dead[--c->numDead];
        }
    }
}

// A push took the slot at disp: what a pop left there is overwritten.
static void VS_ForgetDead(vmxCompiler_t *c, int32_t disp) {
    for (int k = 0; k < c->numDead; k++) {
        if (c->dead[k].disp != disp) continue;
        c->dead[k] = c->dead[--c->numDead];
        return;
    }
}

// Makes the index register exact (the slots owed their values first: their
// displacements are from the index register).
static void VS_SyncIndex(vmxCompiler_t *c) {
    VS_WriteDead(c);
    if (c->delta) VMX_MoveIndex(c, c->delta);
    c->startTop -= c->delta;
    c->delta = 0;
}

// Writes out the whole window: nothing cached, bl exact (canonical).
static void VS_Flush(vmxCompiler_t *c) {
    for (int j = 0; j < c->n; j++) {
        VS_Store32(c, SlotMem(c, VS_Disp(c, j)), c->win[j]);
        VS_Release(c, c->win[j]);
    }
    c->n = 0;
    VS_SyncIndex(c);
}

static void VS_Push(vmxCompiler_t *c, vsEntry_t e) {
    if (c->n == VMX_WINDOW) VS_SpillBottom(c);
    c->win[c->n++] = e;
    c->delta++;
    if (c->numDead) VS_ForgetDead(c, 4 * c->delta);
}

// Takes the top entry; its register stays reserved until released.
static vsEntry_t VS_Pop(vmxCompiler_t *c) {
    vsEntry_t e;
    if (c->n > 0) {
        e = c->win[--c->n];
    } else {
        e = {VS_SLOT, 0, 4 * c->delta};
    }
    c->delta--;
    return e;
}

// Takes the top entry for an operation whose result (if any) does not go to
// its slot: the value stays in the slot, as in the interpreter, so where
// later code may read that slot first the value goes there too: a register
// at once (the consumer may change it), a constant or a local address when
// the slot may be read, unless a push takes the slot before.
static vsEntry_t VS_PopDead(vmxCompiler_t *c) {
    vsEntry_t e = VS_Pop(c);
    int32_t disp = 4 * (c->delta + 1);
    if (e.kind == VS_SLOT || !VS_DeadNeeded(c, disp)) return e;
    if (e.kind == VS_CONST || e.kind == VS_LOCAL) {
        if (c->numDead == VMX_MAX_DEAD) VS_WriteDead(c, true);
        c->dead[c->numDead++] = {disp, e};
    } else {
        VS_Store32(c, SlotMem(c, disp), e);
    }
    return e;
}

static int VS_AllocGpr(vmxCompiler_t *c) {
    for (;;) {
        for (int k = 0; k < VMX_GPR_POOL; k++) {
            int r = vmx_gprPool[k];
            if (!(c->gprUsed & (1u << r))) {
                c->gprUsed |= 1u << r;
                c->memoValid &= ~(1u << r);
                if (c->argReg == r) c->argReg = -1;
                return r;
            }
        }
        if (!c->n) {
            VMX_Fail(c, "VM_CompileX86: out of registers at instruction %d", c->instruction);
            return X86_R10;
        }
        VS_SpillBottom(c);
    }
}

static int VS_AllocXmm(vmxCompiler_t *c) {
    for (;;) {
        for (int x = VMX_XMM_FIRST; x <= VMX_XMM_LAST; x++) {
            if (!(c->xmmUsed & (1u << x))) {
                c->xmmUsed |= 1u << x;
                return x;
            }
        }
        if (!c->n) {
            VMX_Fail(c, "VM_CompileX86: out of registers at instruction %d", c->instruction);
            return VMX_XMM_FIRST;
        }
        VS_SpillBottom(c);
    }
}

// Turns e into an owned general register (its value kept); returns it.
static int VS_OwnGpr(vmxCompiler_t *c, vsEntry_t *e) {
    if (e->kind == VS_GPR) {
        e->local = 0;  // the caller changes it
        return e->reg;
    }
    int r = VS_AllocGpr(c);
    VS_LoadGpr(c, r, *e);
    VS_Release(c, *e);
    *e = {VS_GPR, (int8_t)r, 0, 0};
    return r;
}

// Turns e into an owned XMM register; may use eax.
static int VS_OwnXmm(vmxCompiler_t *c, vsEntry_t *e) {
    if (e->kind == VS_XMM) return e->reg;
    int x = VS_AllocXmm(c);
    VS_LoadXmm(c, x, *e);
    VS_Release(c, *e);
    *e = {VS_XMM, (int8_t)x, 0};
    return x;
}

// The general register that holds e's value without a copy, or -1.
static int VS_GprOf(const vmxCompiler_t *c, const vsEntry_t &e) {
    if (e.kind == VS_GPR) return e.reg;
    if (e.kind == VS_PROM && !VS_Promoted(c, e.value)->xmm) return VS_Promoted(c, e.value)->reg;
    return -1;
}

static int VS_XmmOf(const vmxCompiler_t *c, const vsEntry_t &e) {
    if (e.kind == VS_XMM) return e.reg;
    if (e.kind == VS_PROM && VS_Promoted(c, e.value)->xmm) return VS_Promoted(c, e.value)->reg;
    return -1;
}

// ===========================================================================
// loop locals
// ===========================================================================

// Writes out the window entries that read loop local `index` (and those
// below them), before that local's register changes. Uses ecx.
static void VMX_DetachPromoted(vmxCompiler_t *c, int index) {
    int top = -1;
    for (int j = 0; j < c->n; j++) {
        if ((c->win[j].kind == VS_PROM && c->win[j].value == index) || (c->win[j].kind == VS_SCALED && c->win[j].reg == index)) top = j;
    }
    for (int j = 0; j <= top; j++) VS_SpillBottom(c);
}

// Reads loop local `index` from memory into its register; may use eax.
static void VMX_ReloadPromoted(vmxCompiler_t *c, int index) {
    const vmxPromoted_t *p = VS_Promoted(c, index);
    c->edxValid = false;
    vmMem_t m = VMX_LocalMem(c, p->offset);
    if (p->xmm) {
        EmitMovssRegMem(&c->out, p->reg, m);
    } else {
        EmitMovRegMem(&c->out, p->reg, m);
    }
}

// After anything that may have written the frame: every loop local again.
static void VMX_ReloadAllPromoted(vmxCompiler_t *c) {
    if (c->curRegion < 0) return;
    const vmxRegion_t *r = &c->regions[c->curRegion];
    for (int k = 0; k < r->count; k++) {
        VMX_DetachPromoted(c, k);
        VMX_ReloadPromoted(c, k);
    }
}

// Whether the current loop keeps the locals it stores to in their registers
// only (the frame is written when something may observe it).
static bool VMX_Deferred(const vmxCompiler_t *c) { return !c->naive && c->curRegion >= 0 && c->regions[c->curRegion].deferred; }

// Writes loop local `index` to its frame slot (unmasked in a deferred loop).
static void VMX_WriteBackOne(vmxCompiler_t *c, int index) {
    const vmxPromoted_t *p = VS_Promoted(c, index);
    vmMem_t m = VMX_LocalMem(c, p->offset);
    if (p->xmm) {
        EmitMovssMemReg(&c->out, m, p->reg);
    } else {
        EmitMovMemReg(&c->out, m, p->reg);
    }
}

// Before anything that may observe the frame (a call, a system call, a
// block copy, a load or store through an address in the stack, an error, a
// return, the way out of the loop): the frame gets the locals the loop
// stores to. Changes no register.
static void VMX_WriteBackPromoted(vmxCompiler_t *c) {
    if (!VMX_Deferred(c)) return;
    const vmxRegion_t *r = &c->regions[c->curRegion];
    for (int k = 0; k < r->count; k++) {
        if (r->p[k].written) VMX_WriteBackOne(c, k);
    }
}

// The same for the locals that an access of `width` bytes at frame offset
// n reads or changes other than exactly.
static void VMX_WriteBackOverlapping(vmxCompiler_t *c, int32_t n, int width) {
    if (!VMX_Deferred(c)) return;
    const vmxRegion_t *r = &c->regions[c->curRegion];
    for (int k = 0; k < r->count; k++) {
        if (r->p[k].written && VS_Overlaps(c, n, width, r->p[k].offset)) VMX_WriteBackOne(c, k);
    }
}

static void VMX_ReservePromoted(vmxCompiler_t *c, bool reserve) {
    const vmxRegion_t *r = &c->regions[c->curRegion];
    for (int k = 0; k < r->count; k++) {
        uint32_t *set = r->p[k].xmm ? &c->xmmUsed : &c->gprUsed;
        if (reserve) {
            *set |= 1u << r->p[k].reg;
        } else {
            *set &= ~(1u << r->p[k].reg);
        }
    }
}

// A store of `width` bytes went to frame offset n (a frame store) or
// elsewhere (n unknown): keep the loop locals equal to memory. `value` is
// the stored entry for an exact 32-bit store to a loop local.
static void VMX_AfterStore(vmxCompiler_t *c, bool frame, int32_t n, int width, const vsEntry_t &value) {
    if (c->curRegion < 0) return;
    const vmxRegion_t *r = &c->regions[c->curRegion];
    for (int k = 0; k < r->count; k++) {
        const vmxPromoted_t *p = &r->p[k];
        if (frame) {
            uint32_t rel = (uint32_t)(n - p->offset) & (uint32_t)c->mask;  // the addresses wrap in the image
            bool exact = rel == 0 && width == 4;
            bool overlap = rel < 4 || rel > (uint32_t)(c->imageSize - width);
            if (exact) {
                if (value.kind == VS_PROM && value.value == k) continue;
                VMX_DetachPromoted(c, k);
                c->edxValid = false;
                if (p->xmm) {
                    VS_LoadXmm(c, p->reg, value);
                } else {
                    VS_LoadGpr(c, p->reg, value);
                }
                continue;
            }
            if (!overlap) continue;
        }
        VMX_DetachPromoted(c, k);
        VMX_ReloadPromoted(c, k);
    }
}

// ===========================================================================
// control transfers
// ===========================================================================

static int VMX_TargetOfs(const vmxCompiler_t *c, int kind, int t) {
    if (t >= c->numInstructions) return c->errorStub[VMX_OP_PC_RANGE];
    if (c->pass == 0) return 0;  // laid out in this pass
    const vmxIns_t *in = &c->ins[t];
    switch (kind) {
        case VMX_TO_MAIN:
            return in->mainOfs;
        case VMX_TO_ENTRY:
            return in->entryOfs;
        case VMX_TO_NAIVE:
            return in->naiveOfs;
        case VMX_TO_REGARG:
            return in->regOfs;
        default:
            return in->slowOfs;
    }
}

// How a jump from the current code reaches instruction t.
static int VMX_JumpKind(const vmxCompiler_t *c, int t) {
    if (c->naive || t >= c->numInstructions) return VMX_TO_ENTRY;
    const vmxIns_t *in = &c->ins[t];
    if ((in->flags & VMXF_LABEL) && in->proc == c->curProc && VMX_RegionOf(c, t) == c->curRegion) return VMX_TO_MAIN;
    return VMX_TO_ENTRY;
}

static void VMX_JmpTo(vmxCompiler_t *c, int ofs) {
    int at = EmitJmpRel32(&c->out, 0);
    Patch4(&c->out, at, ofs - (at + 4));
}
static void VMX_JccTo(vmxCompiler_t *c, int cc, int ofs) {
    int at = EmitJccRel32(&c->out, cc, 0);
    Patch4(&c->out, at, ofs - (at + 4));
}
static void VMX_CallTo(vmxCompiler_t *c, int ofs) {
    int at = EmitCallRel32(&c->out, 0);
    Patch4(&c->out, at, ofs - (at + 4));
}
// A way into label t with the current locals in registers: keeps those
// that every way so far agrees on.
static void VMX_MergeLabelMemo(vmxCompiler_t *c, int t) {
    vmxLabelMemo_t *m = &c->labelMemo[c->ins[t].memoSlot];
    uint8_t valid = 0;
    int32_t offset[8] = {};
    for (int k = 0; k < VMX_GPR_POOL; k++) {
        int r = vmx_gprPool[k];
        if (!(c->memoValid & (1u << r))) continue;
        valid |= (uint8_t)(1u << k);
        offset[k] = c->memoOffset[r];
    }
    if (!m->seen) {
        m->seen = true;
        m->valid = valid;
        memcpy(m->offset, offset, sizeof(offset));
        return;
    }
    for (int k = 0; k < VMX_GPR_POOL; k++) {
        if (!(valid & (1u << k)) || offset[k] != m->offset[k]) m->valid &= (uint8_t)~(1u << k);
    }
}

static void VMX_JumpInstruction(vmxCompiler_t *c, int cc, int t) {
    int kind = VMX_JumpKind(c, t);
    if (kind == VMX_TO_MAIN && (c->ins[t].flags & VMXF_FWDMEMO)) {
        if (t > c->instruction) {
            VMX_MergeLabelMemo(c, t);
        } else {
            kind = VMX_TO_ENTRY;  // laid out already for the ways from before it
        }
    }
    int ofs = VMX_TargetOfs(c, kind, t);
    if (VMX_Deferred(c) && VMX_RegionOf(c, t) != c->curRegion) {
        // out of the loop: its locals to the frame on the way
        if (cc < 0) {
            VMX_WriteBackPromoted(c);
        } else {
            vmxThunk_t *th = VMX_AddThunk(c, VMX_THUNK_WRITEBACK);
            th->overflow = EmitJccRel32(&c->out, cc, 0);
            th->back = ofs;
            th->region = c->curRegion;
            th->proc = c->curProc;
            VMX_ThunksFull(c);
            return;
        }
    }
    if (cc < 0) {
        VMX_JmpTo(c, ofs);
    } else {
        VMX_JccTo(c, cc, ofs);
    }
}

// Frame check after esi changed by `change`: low <= esi <= high, or on to
// the error stub. esi was in range before (at most 2^30) and the change is at
// most 2^31 either way, so it can only have left on that side, and one
// compare tells: signed going down, unsigned going up.
static void VMX_CheckFrame(vmxCompiler_t *c, int op, int64_t change) {
    vmEmit_t *o = &c->out;
    if (change <= 0) {
        EmitAluRegImm(o, X86_CMP, R_FRAME, c->low);  // cmp esi, low
        VMX_JccTo(c, X86_CC_L, c->errorStub[op]);    // jl error
    } else {
        EmitAluRegImm(o, X86_CMP, R_FRAME, c->imageSize - 8);  // cmp esi, high
        VMX_JccTo(c, X86_CC_A, c->errorStub[op]);              // ja error
    }
}

// The native stack: cmp rsp, r12; jb error.
static void VMX_CheckNativeStack(vmxCompiler_t *c, int op) {
    EmitCmpRegReg64(&c->out, X86_RSP, R_LIMIT);
    VMX_JccTo(c, X86_CC_B, c->errorStub[op]);
}

// Whether procedure p's OP_ENTER of n checks the native stack. r12 lies
// VMX_NativeReserve bytes above the limit, and the entry stub and every
// checked way in keep rsp above r12; a call to a balanced procedure that
// takes 8 bytes of frame or more takes only 8 of the native stack (its
// return address) while the frame, which it gives back as it found it,
// cannot go below the stack's end, so a chain of them stays within the
// reserve. A leaf takes only its return address beyond what its caller had.
static bool VMX_EnterChecksNativeStack(const vmxCompiler_t *c, int p, int32_t n) {
    if (p < 0) return true;
    return !c->procs[p].leaf && !(c->procs[p].balanced && n >= 8);
}

// Where an unmasked frame access is no longer sure: continue with the plain
// translation of instruction t.
static void VMX_CheckBound(vmxCompiler_t *c, int t) {
    if (c->naive || c->curProc < 0 || c->procs[c->curProc].mode != VMX_FRAME_CHECKED) return;
    EmitAluRegImm(&c->out, X86_CMP, R_FRAME, c->procs[c->curProc].bound);  // cmp esi, bound
    VMX_JccTo(c, X86_CC_A, VMX_TargetOfs(c, VMX_TO_NAIVE, t));
}

// A checked procedure's OP_ENTER (lowering the frame) checks both ends with
// one compare and a slow path.
static bool VMX_EnterHasSlowPath(const vmxCompiler_t *c, const vmxIns_t *in) {
    return !c->naive && in->proc >= 0 && c->procs[in->proc].mode == VMX_FRAME_CHECKED && in->operand >= 0;
}

// A checked procedure's OP_ENTER: esi -= n, one compare for low <= esi <=
// bound, whose slow path tells an error (below low) from a frame for the
// plain translation, and the native stack.
static void VMX_EnterChecked(vmxCompiler_t *c, int32_t n) {
    vmEmit_t *o = &c->out;
    const vmxProc_t *p = &c->procs[c->curProc];
    EmitAluRegImm(o, X86_SUB, R_FRAME, n);
    if (c->low > 0) {
        EmitLeaReg(o, X86_RAX, X86Mem(R_FRAME, -c->low));  // lea eax, [rsi - low]
        EmitAluRegImm(o, X86_CMP, X86_RAX, p->bound - c->low);
    } else {
        EmitAluRegImm(o, X86_CMP, R_FRAME, p->bound);
    }
    VMX_JccTo(c, X86_CC_A, VMX_TargetOfs(c, VMX_TO_SLOW, c->instruction));
    if (VMX_EnterChecksNativeStack(c, c->curProc, n)) VMX_CheckNativeStack(c, VMX_OP_STACK_ENTER);
}

// Whether a checked procedure's OP_ENTER has a second entry for direct calls
// that pass argument 0 in r10 as well (its frame reaches that argument
// unmasked) and keep its frame below its bound.
static bool VMX_HasRegisterEntry(const vmxCompiler_t *c, const vmxIns_t *in) {
    if (in->op != OP_ENTER || in->proc < 0 || in->operand < 0) return false;
    const vmxProc_t *p = &c->procs[in->proc];
    return p->mode == VMX_FRAME_CHECKED && (int64_t)in->operand + 8 <= p->nmax;
}

// Whether a direct call from this code to procedure q leaves q's frame at
// most at q's bound, so that q's register entry checks only the stack's end:
// this code's frame is at most its own bound (see VMX_LeaveStaysInside).
static bool VMX_KeepsBound(const vmxCompiler_t *c, int q) {
    if (c->naive || c->curProc < 0 || c->procs[c->curProc].mode != VMX_FRAME_CHECKED) return false;
    return (int64_t)c->procs[c->curProc].bound - c->ins[c->procs[q].enter].operand <= c->procs[q].bound;
}

// In a checked procedure's own code low <= esi <= bound holds throughout (its
// OP_ENTER, every entry from elsewhere and every return from a call check
// it), so a LEAVE of 0 <= n <= nmax - 7 stays inside: esi + n <= mask - 7.
static bool VMX_LeaveStaysInside(const vmxCompiler_t *c, int32_t n) {
    if (c->naive || c->curProc < 0) return false;
    const vmxProc_t *p = &c->procs[c->curProc];
    return p->mode == VMX_FRAME_CHECKED && n >= 0 && n <= p->nmax - 7;
}

// The return slot, as the interpreter writes it: mov dword [r9 + rsi], pos.
static void VMX_WriteReturnSlot(vmxCompiler_t *c) { EmitMovMemImm(&c->out, X86MemIndex(R_DATA, R_FRAME, 1, 0), c->streamPos + 1); }

// ===========================================================================
// translation of each opcode
// ===========================================================================

// Whether edx stands for the address of scaled loop local a (held there,
// or checked and addressed through the local itself, edxDirect).
static bool VMX_EdxHolds(const vmxCompiler_t *c, const vsEntry_t &a) {
    return c->edxValid && c->edxScaled.reg == a.reg && c->edxScaled.local == a.local && c->edxScaled.value == a.value;
}

// The element at scaled loop local a, with VMX_EdxHolds and checked below
// the stack.
static vmMem_t VMX_ScaledDataMem(const vmxCompiler_t *c, const vsEntry_t &a) {
    if (!c->edxDirect) return X86MemIndex(R_DATA, X86_RDX, 1, 0);
    return X86MemIndex(R_DATA, VS_Promoted(c, a.reg)->reg, 1 << a.local, a.value);
}

// The memory operand of a data access at the address entry a (consumed, the
// caller releases it); may use eax or modify a's own register.
static vmMem_t VMX_DataMem(vmxCompiler_t *c, const vsEntry_t &a) {
    switch (a.kind) {
        case VS_CONST:
            return X86Mem(R_DATA, a.value & c->mask);
        case VS_LOCAL:
            return VMX_LocalMem(c, a.value);
        case VS_GPR:
            EmitAluRegImm(&c->out, X86_AND, a.reg, c->mask);
            return X86MemIndex(R_DATA, a.reg, 1, 0);
        case VS_SCALED:
            // edx keeps the masked address: a store to the element just
            // loaded (a[i] op= x) takes it as it is
            if (VMX_EdxHolds(c, a) && c->edxDirect) {
                // checked below the stack: inside the image as it is
                EmitLeaReg(&c->out, X86_RDX, VS_ScaledMem(c, a));
                c->edxDirect = false;
            } else if (!VMX_EdxHolds(c, a)) {
                EmitLeaReg(&c->out, X86_RDX, VS_ScaledMem(c, a));
                EmitAluRegImm(&c->out, X86_AND, X86_RDX, c->mask);
                c->edxValid = true;
                c->edxScaled = a;
                c->edxBelow = 0;
                c->edxDirect = false;
            }
            return X86MemIndex(R_DATA, X86_RDX, 1, 0);
        default:
            VS_LoadGpr(c, X86_RAX, a);
            EmitAluRegImm(&c->out, X86_AND, X86_RAX, c->mask);
            return X86MemIndex(R_DATA, X86_RAX, 1, 0);
    }
}

// Whether the value instruction i pushes is taken next by a float
// operation in the same straight run of code (then it is loaded into an XMM
// register; only speed depends on the answer).
static bool VMX_FloatConsumer(const vmxCompiler_t *c, int i) {
    int depth = 0;  // entries above the value
    for (int j = i + 1; j < c->numInstructions && j <= i + 48; j++) {
        const vmxIns_t *in = &c->ins[j];
        if (in->flags & VMXF_LABEL) return false;
        int op = in->op;
        int pops, pushes;
        VMX_StackEffect(op, &pops, &pushes);
        if (pops > depth) return (VM_OpFlags(op) & VMOPF_FLOAT) && op != OP_INT_TO_FLOAT;
        if (op == OP_CALL || op == OP_JUMP || op == OP_LEAVE || op == OP_ENTER || op == OP_PUSH_SLOT || (VM_OpFlags(op) & VMOPF_BRANCH)) {
            return false;
        }
        depth += pushes - pops;
    }
    return false;
}

// The memory operand of a load of `width` bytes at address entry a. In a
// deferred loop the frame is brought up to date first where the load may
// read it: at once for a frame or constant address, and out of line for a
// computed address that reached the stack.
static vmMem_t VMX_LoadMem(vmxCompiler_t *c, const vsEntry_t &a, int width) {
    if (!VMX_Deferred(c)) return VMX_DataMem(c, a);
    if (a.kind == VS_LOCAL) {
        VMX_WriteBackOverlapping(c, a.value, width);
        return VMX_DataMem(c, a);
    }
    if (a.kind == VS_CONST) {
        if ((int64_t)(a.value & c->mask) + width > c->low) VMX_WriteBackPromoted(c);
        return VMX_DataMem(c, a);
    }
    bool cached = a.kind == VS_SCALED && VMX_EdxHolds(c, a);
    if (cached && c->edxBelow >= width) return VMX_ScaledDataMem(c, a);  // checked already
    int kind = a.kind == VS_SCALED ? VMX_THUNK_PLAIN : VMX_THUNK_WRITEBACK;
    int32_t limit = c->low - width + 1;  // above 0 in a deferred loop
    vmMem_t m;
    vmxThunk_t *t;
    if (a.kind == VS_SCALED && !cached) {
        // the compare leaves this code for the plain translation unless the
        // address lies below the stack, so inside the image: no mask. With
        // a small enough offset the loop local itself is compared (all 64
        // bits: reg < k means reg * 2^s + offset < limit) and addresses
        // the element; else its address in edx.
        c->edxValid = true;
        c->edxScaled = a;
        c->edxBelow = 0;
        c->edxDirect = a.value >= 0 && a.value < limit;
        if (c->edxDirect) {
            int reg = VS_Promoted(c, a.reg)->reg;
            EmitAluRegImm64(&c->out, X86_CMP, reg, (int32_t)(((limit - 1 - a.value) >> a.local) + 1));  // cmp reg, k
        } else {
            EmitLeaReg(&c->out, X86_RDX, VS_ScaledMem(c, a));
            EmitAluRegImm(&c->out, X86_CMP, X86_RDX, limit);  // cmp edx, limit
        }
        m = VMX_ScaledDataMem(c, a);
        t = VMX_AddThunk(c, kind);
    } else {
        m = VMX_DataMem(c, a);
        t = VMX_AddThunk(c, kind);
        EmitAluRegImm(&c->out, X86_CMP, m.index, limit);  // cmp address, low - width + 1
    }
    t->overflow = EmitJccRel32(&c->out, X86_CC_AE, 0);  // jae thunk
    t->back = c->out.pos;
    t->region = c->curRegion;
    t->proc = c->curProc;
    if (kind == VMX_THUNK_PLAIN) {
        // an array element (a store to it may follow): at the stack the
        // plain translation of this load goes on, so this code is reached
        // only with the element below the stack
        t->instruction = c->instruction;
        vmxSnapshot_t *sn = &c->snapshots[c->numPending - 1];
        memcpy(sn->win, c->win, sizeof(c->win[0]) * (size_t)c->n);
        sn->win[c->n] = a;  // the address on top again, as the load finds it
        sn->n = c->n + 1;
        sn->delta = c->delta + 1;
        sn->numDead = 0;
        for (int k = 0; k < c->numDead; k++) {
            if (c->dead[k].disp != 4 * sn->delta) sn->dead[sn->numDead++] = c->dead[k];
        }
        sn->deadNeeded = c->allNeeded ? vmx_allSlots : c->deadNeeded;
        sn->startTop = c->startTop;
        c->edxBelow = width;
    }
    VMX_ThunksFull(c);
    return m;
}

static void VMX_Load(vmxCompiler_t *c, int op) {
    vsEntry_t a = VS_Pop(c);
    if (op == OP_LOAD32 && a.kind == VS_LOCAL && c->curRegion >= 0) {
        const vmxRegion_t *r = &c->regions[c->curRegion];
        for (int k = 0; k < r->count; k++) {
            if (r->p[k].offset == a.value) {
                VS_Push(c, {VS_PROM, 0, k});
                return;
            }
        }
    }
    if (op == OP_LOAD32 && a.kind == VS_LOCAL) {
        for (int k = 0; k < VMX_GPR_POOL; k++) {
            int r = vmx_gprPool[k];
            if ((c->memoValid & (1u << r)) && !(c->gprUsed & (1u << r)) && c->memoOffset[r] == a.value) {
                c->gprUsed |= 1u << r;
                c->memoValid &= ~(1u << r);
                if (c->argReg == r) c->argReg = -1;
                VS_Push(c, {VS_GPR, (int8_t)r, 0, a.value + 1});
                return;
            }
        }
    }
    if (op == OP_LOAD32 && VMX_FloatConsumer(c, c->instruction)) {
        int x = VS_AllocXmm(c);
        vmMem_t m = VMX_LoadMem(c, a, 4);
        EmitMovssRegMem(&c->out, x, m);
        VS_Release(c, a);
        VS_Push(c, {VS_XMM, (int8_t)x, 0});
        return;
    }
    int r = a.kind == VS_GPR ? a.reg : VS_AllocGpr(c);
    vmMem_t m = VMX_LoadMem(c, a, op == OP_LOAD8 ? 1 : op == OP_LOAD16 ? 2 : 4);
    if (op == OP_LOAD8) {
        EmitMovzx8RegMem(&c->out, r, m);
    } else if (op == OP_LOAD16) {
        EmitMovzx16RegMem(&c->out, r, m);
    } else {
        int start = c->out.pos;
        EmitMovRegMem(&c->out, r, m);
        if (a.kind == VS_SCALED) c->lastLoad = {start, c->out.pos, r, m};
    }
    if (a.kind != VS_GPR) VS_Release(c, a);
    int32_t local = (op == OP_LOAD32 && a.kind == VS_LOCAL && a.value != INT32_MAX) ? a.value + 1 : 0;
    VS_Push(c, {VS_GPR, (int8_t)r, 0, local});
}

// Whether a store through a computed address may keep the loop's locals in
// their registers when it lands below the stack (a compare and an
// out-of-line reload instead of reading them again): the procedure's frame
// lies unmasked inside the stack and nothing cached refers to them.
static bool VMX_StoreBelowStackCheck(const vmxCompiler_t *c, int width) {
    if (c->naive || c->curRegion < 0 || c->curProc < 0 || c->low - width + 1 <= 0) return false;
    const vmxProc_t *p = &c->procs[c->curProc];
    if (p->mode != VMX_FRAME_CHECKED) return false;
    const vmxRegion_t *r = &c->regions[c->curRegion];
    for (int k = 0; k < r->count; k++) {
        if (r->p[k].offset < 0 || r->p[k].offset > p->nmax) return false;
    }
    for (int j = 0; j < c->n; j++) {
        if (c->win[j].kind == VS_PROM || c->win[j].kind == VS_SCALED) return false;
    }
    return true;
}

// The store instruction of v (width bytes) at m; may use ecx.
static void VMX_EmitStore(vmxCompiler_t *c, vmMem_t m, const vsEntry_t &v, int width) {
    vmEmit_t *o = &c->out;
    if (width == 4) {
        VS_Store32(c, m, v);
    } else if (v.kind == VS_CONST) {
        if (width == 1) {
            EmitMovMemImm8(o, m, v.value);
        } else {
            EmitMovMemImm16(o, m, v.value);
        }
    } else {
        int r = VS_GprOf(c, v);
        if (r < 0) {
            VS_LoadGpr(c, X86_RCX, v);
            r = X86_RCX;
        }
        if (width == 1) {
            EmitMovMemReg8(o, m, r);
        } else {
            EmitMovMemReg16(o, m, r);
        }
    }
}

// Whether a 32-bit store at frame offset n goes to the register of a loop
// local alone: a deferred loop stores to that local, and no other loop local
// shares its bytes.
static bool VMX_StoreToRegisterOnly(const vmxCompiler_t *c, int32_t n, int width) {
    if (width != 4 || !VMX_Deferred(c)) return false;
    const vmxRegion_t *r = &c->regions[c->curRegion];
    bool exact = false;
    for (int k = 0; k < r->count; k++) {
        if (r->p[k].offset == n) {
            exact = r->p[k].written;
        } else if (VS_Overlaps(c, n, width, r->p[k].offset)) {
            return false;
        }
    }
    return exact;
}

// A 32-bit store of v to m, an array element checked below the stack, right
// after the load of v from m and one operation on v: the two instructions
// are taken back and the operation done on memory. Nothing may enter
// between them (they translate instructions with values cached, which no
// jump reaches) and the store consumes v.
static bool VMX_FuseUpdate(vmxCompiler_t *c, vmMem_t m, const vsEntry_t &v, int width) {
    const auto &l = c->lastLoad;
    const auto &a = c->lastAlu;
    if (width != 4 || v.kind != VS_GPR || l.end != a.start || a.end != c->out.pos || l.reg != v.reg || a.reg != v.reg || a.src == v.reg) return false;
    if (l.mem.base != m.base || l.mem.index != m.index || l.mem.scale != m.scale || l.mem.disp != m.disp) return false;
    c->out.pos = l.start;
    if (a.src >= 0) {
        EmitAluMemReg(&c->out, a.alu, m, a.src);
    } else {
        EmitAluMemImm(&c->out, a.alu, m, a.imm);
    }
    c->lastLoad.end = c->lastAlu.end = -1;
    return true;
}

// Stores v (width bytes) at address entry a; both consumed and released.
static void VMX_StoreTo(vmxCompiler_t *c, const vsEntry_t &a, const vsEntry_t &value, int width) {
    vmEmit_t *o = &c->out;
    vsEntry_t v = value;
    // the stored value still holds its local's value unless this store changed that local
    bool frameStore = a.kind == VS_LOCAL, below = a.kind == VS_CONST && (int64_t)(a.value & c->mask) + width <= c->low;
    // the element a load here found below the stack
    if (a.kind == VS_SCALED && !c->naive && VMX_EdxHolds(c, a) && c->edxBelow >= width) {
        below = true;
    }
    if (v.kind == VS_GPR && v.local && !below &&
        (!frameStore || (VS_Overlaps(c, a.value, width, v.local - 1) && !(width == 4 && a.value == v.local - 1)))) {
        v.local = 0;
    }
    bool deferred = VMX_Deferred(c);
    bool registerOnly = frameStore && VMX_StoreToRegisterOnly(c, a.value, width);
    // where the store may reach the stack, the frame first gets the loop's
    // locals that live in registers only
    bool checked = deferred && !frameStore && !below && a.kind != VS_CONST && VMX_StoreBelowStackCheck(c, width);
    if (frameStore && !registerOnly) {
        VMX_WriteBackOverlapping(c, a.value, width);
    } else if (deferred && !frameStore && !below && !checked) {
        VMX_WriteBackPromoted(c);
    }
    vmMem_t m = below && a.kind == VS_SCALED ? VMX_ScaledDataMem(c, a) : VMX_DataMem(c, a);
    if (checked) {
        // at the stack: out of line, the locals written back, the store, the locals read again
        vmxThunk_t *t = VMX_AddThunk(c, VMX_THUNK_STORE);
        EmitAluRegImm(o, X86_CMP, m.index, c->low - width + 1);  // cmp address, low - width + 1
        t->overflow = EmitJccRel32(o, X86_CC_AE, 0);             // jae store thunk
        t->region = c->curRegion;
        t->proc = c->curProc;
        t->mem = m;
        t->value = v;
        t->width = width;
    }
    if (below && VMX_FuseUpdate(c, m, v, width)) {
        // a[i] op= x: done in memory
    } else if (!registerOnly) {
        VMX_EmitStore(c, m, v, width);  // (else the loop local's register takes it below)
    }
    if (checked) {
        c->pending[c->numPending - 1].back = o->pos;
        VS_ForgetLocals(c);
        c->edxValid = false;  // the reload changes the loop locals on one way
        VMX_ThunksFull(c);
    } else if (a.kind == VS_LOCAL) {
        VS_ForgetLocal(c, a.value, width);
        VMX_AfterStore(c, true, a.value, width, v);
        if (a.value == 8 && width == 4 && v.kind == VS_GPR) c->argReg = v.reg;
    } else if (below) {
        // below every frame
    } else if (!deferred && VMX_StoreBelowStackCheck(c, width)) {
        // the loop's locals are read again only when the address reached the stack
        vmxThunk_t *t = VMX_AddThunk(c, VMX_THUNK_RELOAD);
        EmitAluRegImm(o, X86_CMP, m.index, c->low - width + 1);  // cmp address, low - width + 1
        t->overflow = EmitJccRel32(o, X86_CC_AE, 0);             // jae reload
        t->back = o->pos;
        t->region = c->curRegion;
        t->proc = c->curProc;
        VS_ForgetLocals(c);
        c->edxValid = false;  // the reload changes the loop locals on one way
        VMX_ThunksFull(c);
    } else {
        VS_ForgetLocals(c);
        VMX_AfterStore(c, false, 0, width, v);
    }
    VS_Release(c, a);
    VS_ReleaseRead(c, v);
}

static void VMX_Store(vmxCompiler_t *c, int op) {
    vsEntry_t v = VS_PopDead(c);
    vsEntry_t a = VS_PopDead(c);
    VMX_StoreTo(c, a, v, op == OP_STORE8 ? 1 : op == OP_STORE16 ? 2 : 4);
}

static int32_t VMX_FoldInt(int op, int32_t s, int32_t t) {
    uint32_t us = (uint32_t)s, ut = (uint32_t)t;
    switch (op) {
        case OP_ADD:
            return (int32_t)(us + ut);
        case OP_SUB:
            return (int32_t)(us - ut);
        case OP_MUL:
        case OP_MUL_U:
            return (int32_t)(us * ut);
        case OP_AND:
            return s & t;
        case OP_OR:
            return s | t;
        case OP_XOR:
            return s ^ t;
        case OP_SHL:
            return (int32_t)(us << (ut & 31));
        case OP_SHR:
            return s >> (ut & 31);
        case OP_SHR_U:
            return (int32_t)(us >> (ut & 31));
        case OP_DIV:
            return s / t;
        case OP_MOD:
            return s % t;
        case OP_DIV_U:
            return (int32_t)(us / ut);
        default:  // OP_MOD_U
            return (int32_t)(us % ut);
    }
}

// Whether the operand s (a loop local's value) is the value that the next
// instruction stores back into that same local, so that it may change in
// place: the next instruction is a 32-bit store, no jump lands there, and
// the entry under s is that local's address.
static bool VMX_InPlaceUpdate(const vmxCompiler_t *c, const vsEntry_t &s) {
    if (s.kind != VS_PROM || VS_Promoted(c, s.value)->xmm || c->n < 1) return false;
    int i = c->instruction;
    if (i + 1 >= c->numInstructions || c->ins[i + 1].op != OP_STORE32 || (c->ins[i + 1].flags & VMXF_LABEL)) return false;
    const vsEntry_t &a = c->win[c->n - 1];
    return a.kind == VS_LOCAL && a.value == VS_Promoted(c, s.value)->offset;
}

// Whether S op k is S: add, sub, or, xor 0, and -1, mul 1.
static bool VMX_IsIdentity(int op, int32_t k) {
    if (op == OP_MUL || op == OP_MUL_U) return k == 1;
    return op == OP_AND ? k == -1 : k == 0;
}

// add, sub, and, or, xor, mul.
static void VMX_Binary(vmxCompiler_t *c, int op) {
    vmEmit_t *o = &c->out;
    vsEntry_t t = VS_PopDead(c);
    vsEntry_t s = VS_Pop(c);
    if (s.kind == VS_CONST && t.kind == VS_CONST) {
        VS_Push(c, {VS_CONST, 0, VMX_FoldInt(op, s.value, t.value)});
        return;
    }
    if (op == OP_ADD && s.kind == VS_LOCAL && t.kind == VS_CONST) {
        VS_Push(c, {VS_LOCAL, 0, (int32_t)((uint32_t)s.value + (uint32_t)t.value)});
        return;
    }
    if (op == OP_ADD && s.kind == VS_CONST && t.kind == VS_LOCAL) {
        VS_Push(c, {VS_LOCAL, 0, (int32_t)((uint32_t)s.value + (uint32_t)t.value)});
        return;
    }
    if (op == OP_SUB && s.kind == VS_LOCAL && t.kind == VS_CONST) {
        VS_Push(c, {VS_LOCAL, 0, (int32_t)((uint32_t)s.value - (uint32_t)t.value)});
        return;
    }
    bool mulOp = op == OP_MUL || op == OP_MUL_U;
    int aluOp = op == OP_ADD ? X86_ADD : op == OP_SUB ? X86_SUB : op == OP_AND ? X86_AND : op == OP_OR ? X86_OR : X86_XOR;
    for (int side = 0; side < 2; side++) {
        // local = local op x (either side when op commutes): the loop local's
        // register changes in place and the store writes it
        vsEntry_t &local = side ? t : s;
        vsEntry_t &other = side ? s : t;
        if (side && op == OP_SUB) break;
        int otherReg = VS_GprOf(c, other);
        if (!VMX_InPlaceUpdate(c, local) || (other.kind != VS_CONST && otherReg < 0)) continue;
        int reg = VS_Promoted(c, local.value)->reg;
        VMX_DetachPromoted(c, local.value);
        c->edxValid = false;
        if (other.kind == VS_CONST && VMX_IsIdentity(op, other.value)) {
            // the value as it is
        } else if (other.kind == VS_CONST) {
            if (mulOp) {
                EmitImulRegRegImm(o, reg, reg, other.value);
            } else {
                EmitAluRegImm(o, aluOp, reg, other.value);
            }
        } else if (mulOp) {
            EmitImulRegReg(o, reg, otherReg);
        } else {
            EmitAluRegReg(o, aluOp, reg, otherReg);
        }
        VS_ReleaseRead(c, other);
        VS_Push(c, local);
        return;
    }
    if ((op == OP_ADD || op == OP_SUB) && s.kind == VS_SCALED && t.kind == VS_CONST) {
        s.value = (int32_t)(op == OP_ADD ? (uint32_t)s.value + (uint32_t)t.value : (uint32_t)s.value - (uint32_t)t.value);
        VS_Push(c, s);
        return;
    }
    if (op == OP_ADD && (s.kind == VS_SCALED) != (t.kind == VS_SCALED)) {
        // base + index * 2^k + disp in one lea
        vsEntry_t &sc = s.kind == VS_SCALED ? s : t;
        vsEntry_t &base = s.kind == VS_SCALED ? t : s;
        int br = VS_GprOf(c, base);
        if (base.kind == VS_GPR || br >= 0) {
            int r = base.kind == VS_GPR ? base.reg : VS_AllocGpr(c);
            EmitLeaReg(o, r, X86MemIndex(br, VS_Promoted(c, sc.reg)->reg, 1 << sc.local, sc.value));
            if (base.kind != VS_GPR) VS_ReleaseRead(c, base);
            VS_Push(c, {VS_GPR, (int8_t)r, 0});
            return;
        }
    }
    bool commutative = op != OP_SUB;
    if (commutative && s.kind != VS_GPR && t.kind == VS_GPR) {
        vsEntry_t x = s;
        s = t;
        t = x;
    }
    bool mul = op == OP_MUL || op == OP_MUL_U;
    if (t.kind == VS_CONST && VMX_IsIdentity(op, t.value)) {
        VS_Push(c, s);  // add, sub, or, xor 0, and -1, mul 1: the value as it is
        return;
    }
    int r = VS_OwnGpr(c, &s);
    int alu = op == OP_ADD ? X86_ADD : op == OP_SUB ? X86_SUB : op == OP_AND ? X86_AND : op == OP_OR ? X86_OR : X86_XOR;
    int tr = VS_GprOf(c, t);
    if (t.kind == VS_CONST) {
        if ((op == OP_ADD || op == OP_SUB) && c->leaEnd == o->pos && c->leaReg == r && o->pos >= 4) {
            // right after the lea that computed r: into its displacement
            int32_t disp = (int32_t)VM_ReadWord(o->buf + o->pos - 4);
            Patch4(o, o->pos - 4, (int32_t)(op == OP_ADD ? (uint32_t)disp + (uint32_t)t.value : (uint32_t)disp - (uint32_t)t.value));
        } else if (mul) {
            EmitImulRegRegImm(o, r, r, t.value);
        } else {
            int start = o->pos;
            EmitAluRegImm(o, alu, r, t.value);
            c->lastAlu = {start, o->pos, r, alu, -1, t.value};
        }
    } else if (tr >= 0 || t.kind == VS_SLOT) {
        if (t.kind == VS_SLOT) {
            if (mul) {
                EmitImulRegMem(o, r, SlotMem(c, t.value));
            } else {
                EmitAluRegMem(o, alu, r, SlotMem(c, t.value));
            }
        } else if (mul) {
            EmitImulRegReg(o, r, tr);
        } else {
            int start = o->pos;
            EmitAluRegReg(o, alu, r, tr);
            c->lastAlu = {start, o->pos, r, alu, tr, 0};
        }
    } else {
        VS_LoadGpr(c, X86_RAX, t);
        if (mul) {
            EmitImulRegReg(o, r, X86_RAX);
        } else {
            EmitAluRegReg(o, alu, r, X86_RAX);
        }
    }
    VS_ReleaseRead(c, t);
    VS_Push(c, s);
}

static void VMX_Shift(vmxCompiler_t *c, int op) {
    vsEntry_t t = VS_PopDead(c);
    vsEntry_t s = VS_Pop(c);
    if (s.kind == VS_CONST && t.kind == VS_CONST) {
        VS_Push(c, {VS_CONST, 0, VMX_FoldInt(op, s.value, t.value)});
        return;
    }
    int kind = op == OP_SHL ? X86_SHL : op == OP_SHR ? X86_SAR : X86_SHR;
    int src = VS_GprOf(c, s);
    if (op == OP_SHL && t.kind == VS_CONST && (t.value & 31) >= 1 && (t.value & 31) <= 3 && s.kind == VS_PROM && src >= 0) {
        // an index: computed where it is used, folded into an address
        VS_Push(c, {VS_SCALED, (int8_t)s.value, 0, t.value & 31});
        return;
    }
    if (op == OP_SHL && t.kind == VS_CONST && (t.value & 31) >= 1 && (t.value & 31) <= 3 && src >= 0) {
        // lea r, [src * 2^k + 0]: one instruction, and a constant added next goes into its displacement
        int r = s.kind == VS_GPR ? s.reg : VS_AllocGpr(c);
        EmitLeaReg(&c->out, r, X86MemScaled(src, 1 << (t.value & 31), 0));
        if (s.kind != VS_GPR) VS_ReleaseRead(c, s);
        c->leaReg = r;
        c->leaEnd = c->out.pos;
        VS_Push(c, {VS_GPR, (int8_t)r, 0});
        return;
    }
    int r = VS_OwnGpr(c, &s);
    if (t.kind == VS_CONST) {
        if (t.value & 31) EmitShiftRegImm(&c->out, kind, r, t.value & 31);
    } else {
        VS_LoadGpr(c, X86_RCX, t);  // the processor takes cl AND 31, as the interpreter
        EmitShiftRegCl(&c->out, kind, r);
    }
    VS_Release(c, t);
    VS_Push(c, s);
}

static void VMX_Divide(vmxCompiler_t *c, int op) {
    vmEmit_t *o = &c->out;
    vsEntry_t t = VS_PopDead(c);
    vsEntry_t s = VS_Pop(c);
    bool isSigned = op == OP_DIV || op == OP_MOD;
    if (s.kind == VS_CONST && t.kind == VS_CONST && t.value != 0 && !(isSigned && t.value == -1 && s.value == INT32_MIN)) {
        VS_Push(c, {VS_CONST, 0, VMX_FoldInt(op, s.value, t.value)});
        return;
    }
    int r = s.kind == VS_GPR ? s.reg : VS_AllocGpr(c);
    if (!(t.kind == VS_CONST && t.value != 0 && !(isSigned && t.value == -1))) VMX_WriteBackPromoted(c);  // it may stop with an error
    VS_LoadGpr(c, X86_RCX, t);  // divisor
    VS_LoadGpr(c, X86_RAX, s);  // dividend
    if (!(t.kind == VS_CONST && t.value != 0)) {
        EmitTestRegReg(o, X86_RCX, X86_RCX);
        VMX_JccTo(c, X86_CC_E, c->errorStub[VMX_OP_DIV_ZERO]);
    }
    if (isSigned) {
        if (t.kind == VS_CONST) {
            if (t.value == -1) {
                EmitAluRegImm(o, X86_CMP, X86_RAX, INT32_MIN);
                VMX_JccTo(c, X86_CC_E, c->errorStub[VMX_OP_DIV_OVERFLOW]);
            }
        } else {
            EmitAluRegImm(o, X86_CMP, X86_RCX, -1);   // cmp ecx, -1
            int skip = EmitJccRel8(o, X86_CC_NE, 0);  // jne .ok
            EmitAluRegImm(o, X86_CMP, X86_RAX, INT32_MIN);
            VMX_JccTo(c, X86_CC_E, c->errorStub[VMX_OP_DIV_OVERFLOW]);
            PatchRel8Here(o, skip);  // .ok:
        }
        EmitCdq(o);
        EmitUnaryReg(o, X86_IDIV, X86_RCX);
    } else {
        EmitAluRegReg(o, X86_XOR, X86_RDX, X86_RDX);
        EmitUnaryReg(o, X86_DIV, X86_RCX);
    }
    EmitMovRegReg(o, r, (op == OP_DIV || op == OP_DIV_U) ? X86_RAX : X86_RDX);
    if (s.kind != VS_GPR) VS_Release(c, s);
    VS_Release(c, t);
    VS_Push(c, {VS_GPR, (int8_t)r, 0});
}

static void VMX_Unary(vmxCompiler_t *c, int op) {
    vmEmit_t *o = &c->out;
    vsEntry_t t = VS_Pop(c);
    if (t.kind == VS_CONST && op != OP_INT_TO_FLOAT) {
        int32_t v = t.value;
        switch (op) {
            case OP_EXTEND8:
                v = (int8_t)v;
                break;
            case OP_EXTEND16:
                v = (int16_t)v;
                break;
            case OP_NEG:
                v = (int32_t)(0u - (uint32_t)v);
                break;
            case OP_NOT:
                v = ~v;
                break;
            default:  // OP_NEG_F
                v = (int32_t)((uint32_t)v ^ 0x80000000u);
                break;
        }
        VS_Push(c, {VS_CONST, 0, v});
        return;
    }
    if (op == OP_INT_TO_FLOAT) {
        int x = VS_AllocXmm(c);
        int r = VS_GprOf(c, t);
        if (r < 0) {
            VS_LoadGpr(c, X86_RAX, t);
            r = X86_RAX;
        }
        EmitXorpsRegReg(o, x, x);  // no dependency on the register's old value
        EmitCvtsi2ssRegReg(o, x, r);
        VS_Release(c, t);
        VS_Push(c, {VS_XMM, (int8_t)x, 0});
        return;
    }
    if (op == OP_NEG_F && VS_XmmOf(c, t) >= 0) {
        int x = VS_OwnXmm(c, &t);
        EmitMovRegImm(o, X86_RAX, INT32_MIN);  // the sign bit
        EmitMovdXmmReg(o, 0, X86_RAX);
        EmitXorpsRegReg(o, x, 0);
        VS_Push(c, t);
        return;
    }
    int r = VS_OwnGpr(c, &t);
    switch (op) {
        case OP_EXTEND8:
            EmitMovsx8RegReg(o, r, r);
            break;
        case OP_EXTEND16:
            EmitMovsx16RegReg(o, r, r);
            break;
        case OP_NEG:
            EmitUnaryReg(o, X86_NEG, r);
            break;
        case OP_NOT:
            EmitUnaryReg(o, X86_NOT, r);
            break;
        default:  // OP_NEG_F on a general register
            EmitAluRegImm(o, X86_XOR, r, INT32_MIN);
            break;
    }
    VS_Push(c, t);
}

// The operand order follows the interpreter's (as compiled): when both
// operands are NaNs, the result is the first one's, which for + and * is T.
static void VMX_FloatBinary(vmxCompiler_t *c, int op) {
    vmEmit_t *o = &c->out;
    vsEntry_t t = VS_PopDead(c);
    vsEntry_t s = VS_Pop(c);
    if (op == OP_ADD_F || op == OP_MUL_F) {
        vsEntry_t x = s;
        s = t;
        t = x;
    }
    int sse = op == OP_ADD_F ? X86_ADDSS : op == OP_SUB_F ? X86_SUBSS : op == OP_MUL_F ? X86_MULSS : X86_DIVSS;
    int x = VS_OwnXmm(c, &s);
    int tx = VS_XmmOf(c, t);
    if (tx >= 0) {
        EmitSseRegReg(o, sse, x, tx);
    } else if (t.kind == VS_SLOT) {
        EmitSseRegMem(o, sse, x, SlotMem(c, t.value));
    } else {
        VS_LoadXmm(c, 1, t);
        EmitSseRegReg(o, sse, x, 1);
    }
    VS_Release(c, t);
    VS_Push(c, s);
}

// Conditional branches, integer and float.
static void VMX_Branch(vmxCompiler_t *c, int op, int target) {
    vmEmit_t *o = &c->out;
    vsEntry_t t = VS_PopDead(c);
    vsEntry_t s = VS_PopDead(c);
    int cc;
    if (VM_OpFlags(op) & VMOPF_FLOAT) {
        // ucomiss: unordered sets ZF, PF and CF, so only the equality branch is taken then
        bool swap = op == OP_BR_LT_F || op == OP_BR_LE_F;
        vsEntry_t a = swap ? t : s, b = swap ? s : t;
        int xa = VS_XmmOf(c, a);
        if (xa < 0) {
            VS_LoadXmm(c, 0, a);
            xa = 0;
        }
        int xb = VS_XmmOf(c, b);
        if (xb < 0) {
            VS_LoadXmm(c, 1, b);
            xb = 1;
        }
        VS_Flush(c);
        EmitUcomissRegReg(o, xa, xb);
        cc = op == OP_BR_EQ_F ? X86_CC_E : op == OP_BR_NE_F ? X86_CC_NE : (op == OP_BR_GT_F || op == OP_BR_LT_F) ? X86_CC_A : X86_CC_AE;
    } else {
        int sr = VS_GprOf(c, s);
        if (sr < 0) {
            VS_LoadGpr(c, X86_RAX, s);
            sr = X86_RAX;
        }
        int tr = VS_GprOf(c, t);
        if (tr < 0 && t.kind != VS_CONST) {
            VS_LoadGpr(c, X86_RDX, t);
            tr = X86_RDX;
        }
        VS_Flush(c);
        if (t.kind == VS_CONST) {
            EmitAluRegImm(o, X86_CMP, sr, t.value);
        } else {
            EmitAluRegReg(o, X86_CMP, sr, tr);
        }
        static const int ccs[] = {X86_CC_E, X86_CC_NE, X86_CC_L, X86_CC_LE, X86_CC_G, X86_CC_GE, X86_CC_B, X86_CC_BE, X86_CC_A, X86_CC_AE};
        cc = ccs[op - OP_BR_EQ];
    }
    VS_ReleaseRead(c, s);
    VS_ReleaseRead(c, t);
    VMX_JumpInstruction(c, cc, target);
}

// After a procedure call returns: nothing cached, the callee's result (the
// value its OP_LEAVE popped) in eax, which becomes the new top. Where an
// unbalanced callee moved the frame out of this procedure's checked range,
// the result goes to its slot and the plain translation goes on.
static void VMX_AfterCall(vmxCompiler_t *c, bool balanced) {
    if (!balanced && !c->naive && c->curProc >= 0 && c->procs[c->curProc].mode == VMX_FRAME_CHECKED) {
        vmxThunk_t *t = VMX_AddThunk(c, VMX_THUNK_RETURN);
        EmitAluRegImm(&c->out, X86_CMP, R_FRAME, c->procs[c->curProc].bound);  // cmp esi, bound
        t->overflow = EmitJccRel32(&c->out, X86_CC_A, 0);                        // ja return thunk
        t->back = VMX_TargetOfs(c, VMX_TO_NAIVE, c->instruction + 1);
        VMX_ThunksFull(c);
    }
    int r = VS_AllocGpr(c);
    EmitMovRegReg(&c->out, r, X86_RAX);
    VMX_ReloadAllPromoted(c);
    VS_Push(c, {VS_GPR, (int8_t)r, 0});
}

static void VMX_Call(vmxCompiler_t *c) {
    vmEmit_t *o = &c->out;
    vsEntry_t t = VS_Pop(c);  // the callee leaves its result in this slot
    const int count = c->numInstructions;
    // until then the slot holds the target, which the callee may read above its top
    bool targetRead = t.kind != VS_CONST || (t.value >= 0 && t.value < count && SetHas(c->readsAhead[t.value], 1));
    if (targetRead && t.kind != VS_SLOT) VS_Store32(c, SlotMem(c, 4 * (c->delta + 1)), t);
    int argReg = c->argReg;
    VS_ForgetLocals(c);  // the callee uses the same registers and may change any memory
    VMX_WriteBackPromoted(c);
    if (t.kind == VS_CONST && t.value < 0) {
        VS_Flush(c);
        VMX_WriteReturnSlot(c);
        EmitMovRegImm(o, X86_RAX, t.value);
        VMX_CallTo(c, c->syscallStub);
        int r = VS_AllocGpr(c);
        EmitMovRegReg(o, r, X86_RAX);
        VMX_ReloadAllPromoted(c);
        VS_Push(c, {VS_GPR, (int8_t)r, 0});
        return;
    }
    if (t.kind == VS_CONST) {
        VS_Flush(c);
        VMX_WriteReturnSlot(c);
        if (t.value >= count) {
            VMX_JmpTo(c, c->errorStub[VMX_OP_OUTSIDE]);
            c->unreachable = true;
            return;
        }
        if (c->ins[t.value].op != OP_ENTER) VMX_CheckNativeStack(c, VMX_OP_STACK_CALL);
        if (argReg >= 0 && VMX_HasRegisterEntry(c, &c->ins[t.value]) && VMX_KeepsBound(c, c->ins[t.value].proc)) {
            if (argReg != R_ARG0) EmitMovRegReg(o, R_ARG0, argReg);
            VMX_CallTo(c, VMX_TargetOfs(c, VMX_TO_REGARG, t.value));
        } else {
            VMX_CallTo(c, VMX_TargetOfs(c, VMX_TO_ENTRY, t.value));
        }
        // a balanced callee gives the frame back as it found it
        VMX_AfterCall(c, c->ins[t.value].op == OP_ENTER && c->procs[c->ins[t.value].proc].balanced);
        return;
    }
    VS_LoadGpr(c, X86_RAX, t);
    VS_Release(c, t);
    VS_Flush(c);
    VMX_WriteReturnSlot(c);
    VMX_CallTo(c, c->callStub);
    VMX_AfterCall(c, false);
}

static void VMX_Jump(vmxCompiler_t *c) {
    vmEmit_t *o = &c->out;
    vsEntry_t t = VS_PopDead(c);
    if (t.kind == VS_CONST) {
        VS_Flush(c);
        if (t.value >= 0 && t.value < c->numInstructions) {
            VMX_JumpInstruction(c, -1, t.value);
        } else {
            VMX_WriteBackPromoted(c);
            VMX_JmpTo(c, c->errorStub[VMX_OP_OUTSIDE]);
        }
    } else {
        VS_LoadGpr(c, X86_RAX, t);
        VS_Release(c, t);
        c->allNeeded = true;  // it may land anywhere
        VS_Flush(c);
        VMX_WriteBackPromoted(c);
        EmitAluRegImm(o, X86_CMP, X86_RAX, c->numInstructions);  // cmp eax, count
        VMX_JccTo(c, X86_CC_AE, c->errorStub[VMX_OP_OUTSIDE]);   // jae outside (negatives too)
        EmitJmpMem(o, X86MemIndex(R_ENTRY, X86_RAX, 8, 0));      // jmp [r8 + rax * 8]
    }
    c->unreachable = true;
}

static void VMX_Translate(vmxCompiler_t *c, const vmxIns_t *in) {
    vmEmit_t *o = &c->out;
    int op = in->op;
    int32_t v = in->operand;
    // edx stays only across straight-line data operations, which leave it alone
    int flags = VM_OpFlags(op);
    bool keepsEdx = (flags & (VMOPF_STORE | VMOPF_FLOAT)) || ((flags & VMOPF_BINARY) && !(op >= OP_DIV && op <= OP_MOD_U)) || op == OP_PUSH_CONST ||
                    op == OP_PUSH_LOCAL || op == OP_LOAD8 || op == OP_LOAD16 || op == OP_LOAD32 || op == OP_STORE_ARG || op == OP_DROP;
    if (!keepsEdx || (flags & VMOPF_BRANCH) || op == OP_FLOAT_TO_INT || (in->flags & VMXF_LABEL) || c->naive) c->edxValid = false;
    switch (op) {
        case OP_INVALID:  // nothing
            break;
        case OP_BREAKPOINT:  // counted, as the interpreter does
            EmitMovRegImm64(o, X86_RAX, (uint64_t)(uintptr_t)&c->vm->breakHits);
            EmitIncMem(o, X86Mem(X86_RAX));
            break;
        case OP_ENTER:  // esi -= n, checked against the image and the native stack
            VS_Flush(c);
            VS_ForgetLocals(c);
            if (VMX_EnterHasSlowPath(c, in)) {
                VMX_EnterChecked(c, v);
                if (VMX_HasRegisterEntry(c, in)) {
                    // from elsewhere: argument 0 into r10; a direct call that
                    // has it there already enters below
                    EmitMovRegMem(o, R_ARG0, VMX_LocalMem(c, v + 8));
                    int over = EmitJmpRel32(o, 0);
                    VMX_Record(c, &c->ins[c->instruction].regOfs, o->pos);
                    EmitAluRegImm(o, X86_SUB, R_FRAME, v);
                    VMX_CheckFrame(c, VMX_OP_STACK_ENTER, -(int64_t)v);  // the caller kept the bound (VMX_KeepsBound)
                    if (VMX_EnterChecksNativeStack(c, in->proc, v)) VMX_CheckNativeStack(c, VMX_OP_STACK_ENTER);
                    Patch4(o, over, o->pos - (over + 4));
                    c->memoValid |= 1u << R_ARG0;
                    c->memoOffset[R_ARG0] = v + 8;
                }
            } else {
                EmitAluRegImm(o, X86_SUB, R_FRAME, v);
                VMX_CheckFrame(c, VMX_OP_STACK_ENTER, -(int64_t)v);
                if (VMX_EnterChecksNativeStack(c, in->proc, v)) VMX_CheckNativeStack(c, VMX_OP_STACK_ENTER);
                VMX_CheckBound(c, c->instruction + 1);
            }
            break;
        case OP_LEAVE: {  // the top to eax (the caller's result); esi += n, checked; native return
            vsEntry_t t = VS_Pop(c);
            VS_LoadGpr(c, X86_RAX, t);
            VS_Release(c, t);
            VS_Flush(c);
            VMX_WriteBackPromoted(c);
            EmitAluRegImm(o, X86_ADD, R_FRAME, v);
            if (!VMX_LeaveStaysInside(c, v)) VMX_CheckFrame(c, VMX_OP_STACK_LEAVE, v);
            EmitRet(o);
            c->unreachable = true;
            break;
        }
        case OP_CALL:
            VMX_Call(c);
            break;
        case OP_PUSH_SLOT:  // a slot holding whatever memory holds there
            VS_Flush(c);
            c->delta++;
            break;
        case OP_DROP:
            VS_Release(c, VS_PopDead(c));
            break;
        case OP_PUSH_CONST:
            VS_Push(c, {VS_CONST, 0, v});
            break;
        case OP_PUSH_LOCAL:
            VS_Push(c, {VS_LOCAL, 0, v});
            break;
        case OP_JUMP:
            VMX_Jump(c);
            break;
        case OP_LOAD8:
        case OP_LOAD16:
        case OP_LOAD32:
            VMX_Load(c, op);
            break;
        case OP_STORE8:
        case OP_STORE16:
        case OP_STORE32:
            VMX_Store(c, op);
            break;
        case OP_STORE_ARG: {  // image[(programStack + n) & mask] = T
            vsEntry_t val = VS_PopDead(c);
            VMX_StoreTo(c, {VS_LOCAL, 0, v}, val, 4);
            break;
        }
        case OP_BLOCK_COPY: {  // both addresses to the stack for the bridge; pop 2
            VS_Flush(c);
            VS_ForgetLocals(c);
            VMX_WriteBackPromoted(c);
            EmitMovRegImm(o, X86_RAX, VMX_OP_BLOCK_COPY);
            EmitMovRegImm(o, X86_RCX, v);
            VMX_CallTo(c, c->syscallStub);
            VS_Pop(c);
            VS_Pop(c);
            VMX_ReloadAllPromoted(c);
            break;
        }
        case OP_EXTEND8:
        case OP_EXTEND16:
        case OP_NEG:
        case OP_NOT:
        case OP_NEG_F:
        case OP_INT_TO_FLOAT:
            VMX_Unary(c, op);
            break;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_MUL_U:
        case OP_AND:
        case OP_OR:
        case OP_XOR:
            VMX_Binary(c, op);
            break;
        case OP_SHL:
        case OP_SHR:
        case OP_SHR_U:
            VMX_Shift(c, op);
            break;
        case OP_DIV:
        case OP_DIV_U:
        case OP_MOD:
        case OP_MOD_U:
            VMX_Divide(c, op);
            break;
        case OP_ADD_F:
        case OP_SUB_F:
        case OP_MUL_F:
        case OP_DIV_F:
            VMX_FloatBinary(c, op);
            break;
        case OP_FLOAT_TO_INT: {  // the conversion routine reads the top slot
            VS_Flush(c);
            VS_ForgetLocals(c);
            VMX_CallTo(c, c->ftolStub);
            VS_Pop(c);
            int r = VS_AllocGpr(c);
            EmitMovRegReg(o, r, X86_RAX);
            VS_Push(c, {VS_GPR, (int8_t)r, 0});
            break;
        }
        default:
            if (VM_OpFlags(op) & VMOPF_BRANCH) {
                VMX_Branch(c, op, v);
            } else {
                VMX_Fail(c, "VM_CompileX86: bad opcode %i at offset %i", op, -1);
            }
            break;
    }
}

// ===========================================================================
// fixed stubs
// ===========================================================================

static intptr_t DoSyscall(vmxBridge_t *b);

// System-call stub. In: eax = a negative call target or a bridge operation,
// ecx = its argument. Saves what the call may change of the register
// contract, aligns the native stack, calls DoSyscall with the bridge record
// in rdi and returns its result in eax.
static void VMX_EmitSyscallStub(vmxCompiler_t *c) {
    vmEmit_t *o = &c->out;
    c->syscallStub = o->pos;
    EmitPush(o, X86_RBP);
    EmitMovRegReg64(o, X86_RBP, X86_RSP);
    EmitPush(o, X86_RSI);
    EmitPush(o, X86_RDI);
    EmitPush(o, X86_R8);
    EmitPush(o, X86_R9);
    EmitAluRegImm64(o, X86_AND, X86_RSP, -16);
    EmitAluRegImm64(o, X86_SUB, X86_RSP, (int)sizeof(vmxBridge_t));
    EmitMovMemReg(o, X86Mem(X86_RSP, 0), X86_RAX);   // syscallNum
    EmitMovMemReg(o, X86Mem(X86_RSP, 4), R_FRAME);   // programStack
    EmitMovMemReg(o, X86Mem(X86_RSP, 8), R_SP);      // opStackOfs (twice the index)
    EmitMovMemReg(o, X86Mem(X86_RSP, 12), X86_RCX);  // arg
    EmitMovMemReg64(o, X86Mem(X86_RSP, 16), R_OPS);  // opStackBase
    EmitMovRegImm64(o, X86_RAX, (uint64_t)(uintptr_t)c->vm);
    EmitMovMemReg64(o, X86Mem(X86_RSP, 24), X86_RAX);  // vm
    EmitMovRegReg64(o, X86_RDI, X86_RSP);
    EmitMovRegImm64(o, X86_RAX, (uint64_t)(uintptr_t)&DoSyscall);
    EmitCallReg(o, X86_RAX);
    EmitLeaReg64(o, X86_RSP, X86Mem(X86_RBP, -32));  // back to the saved registers
    EmitPop(o, X86_R9);
    EmitPop(o, X86_R8);
    EmitPop(o, X86_RDI);
    EmitPop(o, X86_RSI);
    EmitPop(o, X86_RBP);
    EmitRet(o);
}

// Procedure-call stub for computed calls. In: eax = the target, popped. A
// procedure is tail-jumped to through the entry table (its return comes back
// to the caller); a negative target is a system call. Either way the result
// comes back in eax.
static void VMX_EmitCallStub(vmxCompiler_t *c) {
    vmEmit_t *o = &c->out;
    c->callStub = o->pos;
    EmitAluRegImm(o, X86_CMP, X86_RAX, c->numInstructions);   // cmp eax, count
    int notProc = EmitJccRel8(o, X86_CC_AE, 0);               // jae .notproc
    EmitCmpRegReg64(o, X86_RSP, R_LIMIT);                     // cmp rsp, r12
    VMX_JccTo(c, X86_CC_B, c->errorStub[VMX_OP_STACK_CALL]);  // jb stack error
    EmitJmpMem(o, X86MemIndex(R_ENTRY, X86_RAX, 8, 0));       // jmp [r8 + rax * 8]
    PatchRel8Here(o, notProc);                                // .notproc:
    EmitTestRegReg(o, X86_RAX, X86_RAX);
    VMX_JccTo(c, X86_CC_NS, c->errorStub[VMX_OP_OUTSIDE]);  // jns outside
    VMX_CallTo(c, c->syscallStub);  // the result in eax, as a procedure returns it
    EmitRet(o);
}

// Index stub, called after the index crossed 128 or wrapped, with bl
// already changed: first bit 8 of ebx (bit 7 of the index) changes. Keeps
// every register (the flags are free wherever the index changes). Below 128
// now: the upper margin goes back to slots 0..63 and the lower margin takes
// a copy of slots 192..255; from 128 on the other way round.
static void VMX_EmitWrapStub(vmxCompiler_t *c) {
    static_assert(VMX_OPSTACK_MARGIN == 64 && VMX_OPSTACK_SLOTS == 384, "the margins stand for 64 slots at each end");
    vmEmit_t *o = &c->out;
    const int32_t lower = -4 * VMX_OPSTACK_MARGIN;       // slot -64
    const int32_t upper = 4 * 256;                       // slot 256
    const int32_t top = 4 * (256 - VMX_OPSTACK_MARGIN);  // slot 192
    c->wrapStub = o->pos;
    EmitPush(o, X86_RAX);
    EmitPush(o, X86_RCX);
    EmitAluRegImm(o, X86_XOR, R_SP, 0x100);       // xor ebx, 256
    EmitAluRegReg(o, X86_XOR, X86_RCX, X86_RCX);  // xor ecx, ecx
    EmitAluRegImm(o, X86_CMP, R_SP, 256);         // cmp ebx, 2 * 128
    int high = EmitJccRel8(o, X86_CC_AE, 0);      // jae .high
    for (int half = 0; half < 2; half++) {
        int loop = o->pos;
        // .low: slot[i] = slot[256 + i]; slot[-64 + i] = slot[192 + i]
        // .high: slot[192 + i] = slot[-64 + i]; slot[256 + i] = slot[i]
        int32_t from1 = half ? lower : upper, to1 = half ? top : 0;
        int32_t from2 = half ? 0 : top, to2 = half ? upper : lower;
        EmitMovRegMem(o, X86_RAX, X86MemIndex(R_OPS, X86_RCX, 4, from1));
        EmitMovMemReg(o, X86MemIndex(R_OPS, X86_RCX, 4, to1), X86_RAX);
        EmitMovRegMem(o, X86_RAX, X86MemIndex(R_OPS, X86_RCX, 4, from2));
        EmitMovMemReg(o, X86MemIndex(R_OPS, X86_RCX, 4, to2), X86_RAX);
        EmitAluRegImm(o, X86_ADD, X86_RCX, 1);
        EmitAluRegImm(o, X86_CMP, X86_RCX, VMX_OPSTACK_MARGIN);
        EmitJccRel8(o, X86_CC_B, loop - (o->pos + 2));  // jb loop
        EmitPop(o, X86_RCX);
        EmitPop(o, X86_RAX);
        EmitRet(o);
        if (!half) PatchRel8Here(o, high);  // .high:
    }
}

// Error stubs: mov eax, op; call the system-call stub (which does not return).
static void VMX_EmitErrorStubs(vmxCompiler_t *c) {
    for (int k = 0; k < VMX_NUM_OPS; k++) {
        if (k == VMX_OP_BLOCK_COPY) continue;
        c->errorStub[k] = c->out.pos;
        EmitMovRegImm(&c->out, X86_RAX, k);
        VMX_CallTo(c, c->syscallStub);
    }
}

// Float conversion: calls the routine of Y_VMftol with the top slot at
// rdi + 4 * bl (the index itself for the while), on an aligned native stack.
static void VMX_EmitFtolStub(vmxCompiler_t *c) {
    vmEmit_t *o = &c->out;
    int (*routine)(void) = Y_VMftol ? Y_VMftol : yvmftolsse;
    c->ftolStub = o->pos;
    EmitPush(o, X86_RBP);
    EmitMovRegReg64(o, X86_RBP, X86_RSP);
    EmitAluRegImm64(o, X86_AND, X86_RSP, -16);
    EmitMovRegImm64(o, X86_RAX, (uint64_t)(uintptr_t)routine);
    EmitShiftRegImm(o, X86_SHR, R_SP, 1);
    EmitCallReg(o, X86_RAX);
    EmitShiftRegImm(o, X86_SHL, R_SP, 1);
    EmitMovRegReg64(o, X86_RSP, X86_RBP);
    EmitPop(o, X86_RBP);
    EmitRet(o);
}

// Entry stub, called from VM_CallCompiled with the vmxEntry_t in rdi: saves
// the System V callee-saved registers, loads the register contract, calls
// the module and hands esi, bl and the result in eax back.
static void VMX_EmitTrampoline(vmxCompiler_t *c) {
    vmEmit_t *o = &c->out;
    static const int saved[] = {X86_RBP, X86_RBX, X86_R12, X86_R13, X86_R14, X86_R15};
    c->trampoline = o->pos;
    for (int r : saved) EmitPush(o, r);
    EmitPush(o, X86_RDI);  // the record; the stack is now 16-byte aligned
    EmitMovRegMem(o, R_FRAME, X86Mem(X86_RDI, 0));
    EmitMovRegMem64(o, R_ENTRY, X86Mem(X86_RDI, 24));
    EmitMovRegMem64(o, R_DATA, X86Mem(X86_RDI, 32));
    EmitMovRegMem64(o, R_LIMIT, X86Mem(X86_RDI, 40));
    EmitMovRegMem64(o, X86_RAX, X86Mem(X86_RDI, 48));
    EmitMovRegMem64(o, R_OPS, X86Mem(X86_RDI, 16));
    EmitAluRegReg(o, X86_XOR, R_SP, R_SP);
    VMX_CheckNativeStack(c, VMX_OP_STACK_ENTER);  // the reserve above the limit (VMX_EnterChecksNativeStack)
    EmitCallReg(o, X86_RAX);
    EmitPop(o, X86_RCX);
    EmitMovMemReg64(o, X86Mem(X86_RCX, 0), R_FRAME);
    EmitMovMemReg64(o, X86Mem(X86_RCX, 8), R_SP);
    EmitMovMemReg64(o, X86Mem(X86_RCX, 56), X86_RAX);
    for (int k = 5; k >= 0; k--) EmitPop(o, saved[k]);
    EmitRet(o);
}

// ===========================================================================
// compile driver
// ===========================================================================

static void VMX_FreeOutput(vmxCompiler_t *c) {
    if (c->out.buf) munmap(c->out.buf, (size_t)c->out.size);
    c->out.buf = nullptr;
    c->out.size = 0;
}

// The work arrays are temporary hunk blocks: they grow with the module's
// instructions and branches, and a module too large for them is refused
// with a drop error (from the zone, a failed allocation ends the program).
static void *VMX_WorkAlloc(vmxCompiler_t *c, int64_t bytes) {
    if (c->error) return nullptr;
    if (bytes + 64 > Hunk_MemoryRemaining()) {
        VMX_Fail(c, "VM_CompileX86: not enough hunk memory to compile %d instructions", c->numInstructions);
        return nullptr;
    }
    void *p = Hunk_AllocateTempMemory((int)bytes);
    memset(p, 0, (size_t)bytes);
    return p;
}

// Frees the work arrays, the last taken first.
static void VMX_FreeWork(vmxCompiler_t *c) {
    if (c->labelMemo) Hunk_FreeTempMemory(c->labelMemo);
    c->labelMemo = nullptr;
    if (c->readsAhead) Hunk_FreeTempMemory(c->readsAhead);
    if (c->regions) Hunk_FreeTempMemory(c->regions);
    if (c->procs) Hunk_FreeTempMemory(c->procs);
    if (c->ins) Hunk_FreeTempMemory(c->ins);
    c->ins = nullptr;
    c->procs = nullptr;
    c->regions = nullptr;
    c->readsAhead = nullptr;
}

// Grows the output so that `room` bytes follow the fill position.
static void VMX_Reserve(vmxCompiler_t *c, int room) {
    if (c->out.size - c->out.pos >= room) return;
    int64_t want = (int64_t)c->out.size * 2;
    if (want < (int64_t)c->out.pos + 4 * (int64_t)room) want = (int64_t)c->out.pos + 4 * (int64_t)room;
    if (want > VMX_MAX_CODE) {
        VMX_Fail(c, "VM_CompileX86: maxLength exceeded");
        return;
    }
    void *p = mremap(c->out.buf, (size_t)c->out.size, (size_t)want, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) {
        VMX_FreeOutput(c);
        VMX_FreeWork(c);
        Com_Error(ERRLVL_FATAL, "VM_CompileX86: VirtualAlloc failed");
    }
    c->out.buf = (uint8_t *)p;
    c->out.size = (int)want;
}

// Keeps room for the longest translation before each instruction.
static void VMX_EnsureRoom(vmxCompiler_t *c) { VMX_Reserve(c, VMX_MAX_TRANSLATION); }

// Records a code position in pass 0 and checks it in pass 1.
static void VMX_Record(vmxCompiler_t *c, int32_t *slot, int ofs) {
    if (c->pass == 0) {
        *slot = ofs;
    } else if (*slot != ofs) {
        VMX_Fail(c, "VM_CompileX86: layout changed at instruction %d", c->instruction);
    }
}

static void VMX_ResetCache(vmxCompiler_t *c) {
    c->n = 0;
    c->delta = 0;
    c->gprUsed = 0;
    c->xmmUsed = 0;
    c->memoValid = 0;
    c->argReg = -1;
    c->edxValid = false;
    c->numDead = 0;
    c->unreachable = false;
    c->lastLoad.end = c->lastAlu.end = -1;
}

// Before instruction i: which popped values it and the code after it may
// read, relative to its top.
static void VMX_BeginInstruction(vmxCompiler_t *c, int i) {
    c->startTop = c->delta;
    c->allNeeded = false;
    c->deadNeeded = VMX_ReadsAfter(c, i);
    if (c->ins[i].op == OP_PUSH_SLOT) SetAdd(&c->deadNeeded, 1);
    VS_PruneDead(c);
}

static void VMX_EmitProgram(vmxCompiler_t *c) {
    const int count = c->numInstructions;
    c->naive = false;
    c->curRegion = -1;
    VMX_ResetCache(c);
    c->streamPos = 0;
    for (int i = 0; i < count && !c->error; i++) {
        vmxIns_t *in = &c->ins[i];
        VMX_EnsureRoom(c);
        c->instruction = i;
        c->curProc = in->proc;
        VMX_BeginInstruction(c, i);
        if (c->curRegion >= 0 && i > c->regions[c->curRegion].end) {
            if (!c->unreachable) VMX_WriteBackPromoted(c);  // falling out of the loop
            VS_Flush(c);
            VS_ForgetLocals(c);
            VMX_ReservePromoted(c, false);
            c->curRegion = -1;
        }
        int region = VMX_RegionOf(c, i);
        if (region >= 0 && region != c->curRegion) {  // the loop starts: read its locals
            VS_Flush(c);
            VS_ForgetLocals(c);
            c->curRegion = region;
            VMX_ReservePromoted(c, true);
            for (int k = 0; k < c->regions[region].count; k++) VMX_ReloadPromoted(c, k);
        }
        bool labelMemo = false;
        if (in->flags & VMXF_LABEL) {  // entered from elsewhere too: nothing known, but
            VS_Flush(c);
            // the locals in registers that every way in has (computed
            // transfers come through the plain translation)
            labelMemo = (in->flags & VMXF_FWDMEMO) != 0;
            if (labelMemo && !c->unreachable) VMX_MergeLabelMemo(c, i);
            VS_ForgetLocals(c);
        }
        if (in->op == OP_ENTER) EmitAlign(&c->out, 16);  // procedures start on a fetch block
        // a loop that nothing falls into starts a 64-byte block: a small one stays in one
        int loop = VMX_RegionOf(c, i);
        if (c->unreachable && loop >= 0 && c->regions[loop].start == i) EmitAlign(&c->out, 64);
        if (c->unreachable) {
            c->unreachable = false;
            c->n = 0;
            c->delta = 0;
            c->numDead = 0;
            VS_ForgetLocals(c);
        }
        if (labelMemo && c->labelMemo[in->memoSlot].seen) {
            const vmxLabelMemo_t *m = &c->labelMemo[in->memoSlot];
            for (int k = 0; k < VMX_GPR_POOL; k++) {
                int r = vmx_gprPool[k];
                if (!(m->valid & (1u << k)) || (c->gprUsed & (1u << r))) continue;
                c->memoValid |= 1u << r;
                c->memoOffset[r] = m->offset[k];
            }
        }
        VMX_Record(c, &in->mainOfs, c->out.pos);
        // canonical: a computed jump may enter here and find nothing cached,
        // no local's value in a register, no slot still owed its value
        bool canonical = c->n == 0 && c->delta == 0 && !c->memoValid && !c->numDead;
        if (c->pass == 0) in->flags = (uint8_t)((in->flags & ~VMXF_CANON) | (canonical ? VMXF_CANON : 0));
        VMX_Translate(c, in);
        if (c->delta > VMX_DELTA_MAX || c->delta < -VMX_DELTA_MAX) VS_SyncIndex(c);
        if (c->unreachable) VMX_EmitThunks(c);
        c->streamPos += 1 + (VM_OperandSize(in->op) ? 1 : 0);
    }
    // running off the end of the code
    VMX_EnsureRoom(c);
    VMX_WriteBackPromoted(c);
    VMX_JmpTo(c, c->errorStub[VMX_OP_PC_RANGE]);
    VMX_EmitThunks(c);
    if (c->curRegion >= 0) VMX_ReservePromoted(c, false);
    c->curRegion = -1;
}

// The plain translation of every instruction, and the entries.
static void VMX_EmitEntries(vmxCompiler_t *c) {
    const int count = c->numInstructions;
    c->streamPos = 0;
    for (int i = 0; i < count && !c->error; i++) {
        vmxIns_t *in = &c->ins[i];
        VMX_EnsureRoom(c);
        c->instruction = i;
        c->curProc = in->proc;

        // plain: from nothing cached to nothing cached, then the next entry
        c->naive = true;
        c->curRegion = -1;
        VMX_ResetCache(c);
        VMX_BeginInstruction(c, i);
        VMX_Record(c, &in->naiveOfs, c->out.pos);
        VMX_Translate(c, in);
        if (!c->unreachable) {
            VS_Flush(c);
            VMX_JmpTo(c, VMX_TargetOfs(c, VMX_TO_ENTRY, i + 1));
        }
        c->naive = false;
        VMX_ResetCache(c);

        // an OP_ENTER's slow path: below the stack an error, above the bound plain code
        if (in->op == OP_ENTER && VMX_EnterHasSlowPath(c, in)) {
            VMX_Record(c, &in->slowOfs, c->out.pos);
            EmitAluRegImm(&c->out, X86_CMP, R_FRAME, c->low);
            VMX_JccTo(c, X86_CC_L, c->errorStub[VMX_OP_STACK_ENTER]);
            VMX_JmpTo(c, VMX_TargetOfs(c, VMX_TO_NAIVE, i + 1));
        }

        // the entry
        int region = VMX_RegionOf(c, i);
        bool checked = in->proc >= 0 && c->procs[in->proc].mode == VMX_FRAME_CHECKED;
        int entry;
        if (in->op == OP_ENTER) {
            entry = in->mainOfs;  // checks for itself
        } else if (!(in->flags & VMXF_CANON)) {
            entry = in->naiveOfs;
        } else if (!checked && region < 0) {
            entry = in->mainOfs;
        } else {
            entry = c->out.pos;
            if (checked) {
                EmitAluRegImm(&c->out, X86_CMP, R_FRAME, c->procs[in->proc].bound);
                VMX_JccTo(c, X86_CC_A, in->naiveOfs);
            }
            if (region >= 0) {
                c->curRegion = region;
                for (int k = 0; k < c->regions[region].count; k++) VMX_ReloadPromoted(c, k);
                c->curRegion = -1;
            }
            VMX_JmpTo(c, in->mainOfs);
        }
        VMX_Record(c, &in->entryOfs, entry);
        VMX_EmitThunks(c);  // everything above ends in a jump
        c->streamPos += 1 + (VM_OperandSize(in->op) ? 1 : 0);
    }
}

static void VMX_EmitAll(vmxCompiler_t *c) {
    c->out.pos = 0;
    c->out.overflow = false;
    c->numPending = 0;
    c->leaEnd = -1;
    if (c->labelMemo) memset(c->labelMemo, 0, sizeof(vmxLabelMemo_t) * (size_t)c->numLabelMemo);
    VMX_EnsureRoom(c);
    // error stubs come first so that every later jump to them is backward and known
    c->syscallStub = 0;
    VMX_EmitSyscallStub(c);
    VMX_EmitErrorStubs(c);
    VMX_EmitWrapStub(c);
    VMX_EmitCallStub(c);
    VMX_EmitFtolStub(c);
    VMX_EmitTrampoline(c);
    VMX_EmitProgram(c);
    VMX_EmitEntries(c);
    VMX_EmitThunks(c);  // none are left (all paths end in a jump)
    if (c->out.overflow) VMX_Fail(c, "VM_CompileX86: maxLength exceeded");
}

static vmxCompiler_t vmx;  // one compilation at a time

qboolean VM_Compile(vm_t *vm, const vmFileHeader_t *header, const byte *file, const char **error) {
    vmxCompiler_t *c = &vmx;
    memset(c, 0, sizeof(*c));
    *error = nullptr;
    c->vm = vm;
    c->code = file + header->codeOffset;
    c->codeLength = header->codeLength;
    c->version2 = header->vmMagic == VM_MAGIC_VER2;
    c->numInstructions = header->instructionCount;
    c->imageSize = vm->addressMask + 1;
    c->mask = vm->addressMask;
    c->low = c->imageSize > VM_STACK_SIZE ? c->imageSize - VM_STACK_SIZE : 0;

    int count = c->numInstructions;
    c->ins = (vmxIns_t *)VMX_WorkAlloc(c, (int64_t)count * (int64_t)sizeof(vmxIns_t));
    if (!c->error) VMX_Decode(c);
    if (!c->error) {
        int enters = 0;
        for (int i = 0; i < count; i++) enters += c->ins[i].op == OP_ENTER;
        c->procs = (vmxProc_t *)VMX_WorkAlloc(c, (int64_t)(enters + 1) * (int64_t)sizeof(vmxProc_t));
    }
    if (!c->error) {
        VMX_FindProcs(c);
        int branches = 0;
        for (int i = 0; i < count; i++) branches += (VM_OpFlags(c->ins[i].op) & VMOPF_BRANCH) || c->ins[i].op == OP_JUMP;
        c->regions = (vmxRegion_t *)VMX_WorkAlloc(c, (int64_t)(branches + 1) * (int64_t)sizeof(vmxRegion_t));
    }
    if (!c->error) VMX_FindRegions(c);
    if (!c->error) c->readsAhead = (vmxSlotSet_t *)VMX_WorkAlloc(c, (int64_t)count * (int64_t)sizeof(vmxSlotSet_t));
    if (!c->error) VMX_FindSlotReads(c);
    if (!c->error) VMX_FindForwardLabels(c);

    if (!c->error) {
        int guess = count * 32 + 8 * VMX_MAX_TRANSLATION;
        void *p = mmap(nullptr, (size_t)guess, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            VMX_FreeWork(c);
            Com_Error(ERRLVL_FATAL, "VM_CompileX86: VirtualAlloc failed");
        }
        c->out = {(uint8_t *)p, guess, 0, false};
        for (c->pass = 0; c->pass < 2 && !c->error; c->pass++) VMX_EmitAll(c);
    }
    if (c->error) {
        VMX_FreeOutput(c);
        VMX_FreeWork(c);
        *error = c->error;
        return qfalse;
    }

    // the entry table after the code, then the protection changes to read and execute
    int codeSize = c->out.pos;
    int tableOfs = (codeSize + 15) & ~15;
    c->out.pos = tableOfs;
    VMX_Reserve(c, count * 8);
    if (c->error) {
        VMX_FreeOutput(c);
        VMX_FreeWork(c);
        *error = c->error;
        return qfalse;
    }
    byte *base = c->out.buf;
    intptr_t *table = (intptr_t *)(base + tableOfs);
    for (int i = 0; i < count; i++) {
        table[i] = (intptr_t)(base + c->ins[i].entryOfs);
        vm->instructionTable[i] = (intptr_t)(base + c->ins[i].mainOfs);
    }
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t used = ((size_t)tableOfs + (size_t)count * 8 + page - 1) & ~(page - 1);
    if (used < (size_t)c->out.size) munmap(base + used, (size_t)c->out.size - used);
    c->out.size = (int)used;
    if (mprotect(base, used, PROT_READ | PROT_EXEC) != 0) {
        VMX_FreeOutput(c);
        VMX_FreeWork(c);
        Com_Error(ERRLVL_FATAL, "VM_CompileX86: VirtualProtect failed");
    }

    vm->codeLength = codeSize;
    vm->programOffset = c->ins[0].mainOfs;
    vm->entryTable = table;
    vm->compiledEntry = base + c->trampoline;
    vm->codeAllocated = used;
    vm->releaseCode = VM_Destroy_Compiled;
    VMX_FreeWork(c);
    c->out.buf = nullptr;
    Com_Printf("VM file %s compiled to %i bytes of code\n", vm->moduleName, codeSize);
    vm->codeImage = base;  // last: the module is ready
    return qtrue;
}

void VM_Destroy_Compiled(vm_t *vm) {
    if (vm->codeImage && vm->codeAllocated) munmap(vm->codeImage, vm->codeAllocated);
    vm->codeImage = nullptr;
    vm->entryTable = nullptr;
    vm->compiledEntry = nullptr;
    vm->codeAllocated = 0;
}

// ===========================================================================
// run-time bridge and entry call
// ===========================================================================

// System calls and the operations compiled code cannot do itself.
static intptr_t DoSyscall(vmxBridge_t *b) {
    vm_t *vm = b->vm;
    intptr_t result = 0;
    if (b->syscallNum < 0) {
        int frame = b->programStack;
        VM_CheckFrame(vm, frame, 8 + 4 * VM_SYSCALL_ARGS, "system call");
        byte *p = vm->dataImage + frame;
        int32_t callNum = -1 - b->syscallNum;
        // a call into the module from the handler builds its frames below this one
        vm->programStack = frame - 4;
        VM_WriteWord(p + 4, callNum);
        intptr_t args[1 + VM_SYSCALL_ARGS];
        args[0] = callNum;
        for (int i = 1; i <= VM_SYSCALL_ARGS; i++) args[i] = VM_ReadWord(p + 4 + 4 * i);
        result = (int32_t)vm->systemCallHandler(args);
    } else {
        switch (b->syscallNum) {
            case VMX_OP_OUTSIDE:
                Com_Error(ERRLVL_DROP, "program tried to execute code outside VM");
            case VMX_OP_BLOCK_COPY: {
                int top = b->opStackOfs >> 1;
                if (top == 0) Com_Error(ERRLVL_DROP, "VM_BLOCK_COPY failed due to corrupted opStack");
                currentVM = vm;
                VM_BlockCopy((unsigned)b->opStackBase[top - 1], (unsigned)b->opStackBase[top], (uint32_t)b->arg);
                break;
            }
            case VMX_OP_DIV_ZERO:
                Com_Error(ERRLVL_DROP, "VM integer division by zero");
            case VMX_OP_DIV_OVERFLOW:
                Com_Error(ERRLVL_DROP, "VM integer division overflow");
            case VMX_OP_STACK_ENTER:
                Com_Error(ERRLVL_DROP, "VM program stack out of range in %s", "OP_ENTER");
            case VMX_OP_STACK_LEAVE:
                Com_Error(ERRLVL_DROP, "VM program stack out of range in %s", "OP_LEAVE");
            case VMX_OP_STACK_CALL:
                Com_Error(ERRLVL_DROP, "VM program stack out of range in %s", "OP_CALL");
            case VMX_OP_PC_RANGE:
                Com_Error(ERRLVL_DROP, "VM program counter out of range");
            default:
                Com_Error(ERRLVL_DROP, "Unknown VM operation %d", b->syscallNum);
        }
    }
    currentVM = vm;
    return result;
}

// Lowest native stack address module code may reach: the thread's stack with
// room left below for the engine's own frames (system calls run there).
static uintptr_t VMX_NativeStackLimit(void) {
    static thread_local uintptr_t limit;
    if (limit) return limit;
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    uintptr_t l = here > (1u << 20) ? here - (1u << 20) : here;  // without thread data: 1 MiB
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr;
        size_t size;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            uintptr_t margin = size / 4 < (512u << 10) ? size / 4 : (512u << 10);
            uintptr_t lowest = (uintptr_t)addr + margin;
            if (lowest < here) l = lowest;
        }
        pthread_attr_destroy(&attr);
    }
    limit = l;
    return limit;
}

// What r12 keeps above the native stack's limit: the return addresses of a
// chain of calls that check no native stack, each taking 8 bytes or more of
// a frame that stays between the stack's end and the image's end.
static uintptr_t VMX_NativeReserve(const vm_t *vm) {
    int64_t size = (int64_t)vm->addressMask + 1;
    return (uintptr_t)(size > VM_STACK_SIZE ? VM_STACK_SIZE : size) + 64;  // size - low, as VM_Compile takes low
}

int VM_CallCompiled(vm_t *vm, int32_t *args) {
    currentVM = vm;
    vm->executing = 1;
    const int savedStack = vm->programStack;
    int frame = VM_PushEntryFrame(vm, args);

    int32_t opStack[VMX_OPSTACK_SLOTS];
    memset(opStack, 0, sizeof(opStack));
    int32_t *slots = opStack + VMX_OPSTACK_MARGIN;
    slots[0] = VM_OPSTACK_GUARD;

    vmxEntry_t e;
    e.programStack = frame;
    e.opStackOfs = 0;
    e.opStack = slots;
    e.entryTable = vm->entryTable;
    e.dataImage = vm->dataImage;
    e.stackLimit = VMX_NativeStackLimit() + VMX_NativeReserve(vm);
    e.target = (void *)vm->entryTable[0];
    ((void (*)(vmxEntry_t *))vm->compiledEntry)(&e);

    // the entry procedure's OP_LEAVE popped its result: push it as the interpreter leaves it
    vm->executing = 0;
    e.opStackOfs = (uint8_t)((e.opStackOfs >> 1) + 1);
    slots[e.opStackOfs] = (int32_t)e.result;
    if (e.opStackOfs != 1 || slots[0] != VM_OPSTACK_GUARD) Com_Error(ERRLVL_DROP, "opStack corrupted in compiled code");
    if (e.programStack != frame) Com_Error(ERRLVL_DROP, "programStack corrupted in compiled code");
    vm->programStack = savedStack;
    return slots[1];
}
