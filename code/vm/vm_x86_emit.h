// vm_x86_emit.h -- x86-64 instruction encoders for the bytecode compiler.
// One small function per instruction form, each commented with the assembly
// it writes (AT&T operand order is not used: "mov r32, [mem]" reads as Intel).
// Every encoder writes forward into a bounds-checked buffer: a write past its
// end is dropped and marks the buffer as overflowed, which the compiler turns
// into an error. Short forms are chosen only when the value fits.
#pragma once

#include <cstdint>
#include <cstring>

// ===========================================================================
// buffer
// ===========================================================================

struct vmEmit_t {
    uint8_t *buf;   // output
    int size;       // bytes available
    int pos;        // next byte to write (the compiler's compiledOfs)
    bool overflow;  // a write was dropped
};

static inline void EmitByte(vmEmit_t *e, int b) {
    if (e->pos < e->size) {
        e->buf[e->pos++] = (uint8_t)b;
    } else {
        e->overflow = true;
    }
}

// 32-bit little-endian value.
static inline void Emit4(vmEmit_t *e, int32_t v) {
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) EmitByte(e, (int)((u >> (8 * i)) & 0xff));
}

static inline void Emit8(vmEmit_t *e, uint64_t v) {
    for (int i = 0; i < 8; i++) EmitByte(e, (int)((v >> (8 * i)) & 0xff));
}

// Rewrites a 32-bit value written earlier (a displacement placeholder).
static inline void Patch4(vmEmit_t *e, int at, int32_t v) {
    if (at < 0 || at + 4 > e->pos) {
        e->overflow = true;
        return;
    }
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) e->buf[at + i] = (uint8_t)(u >> (8 * i));
}

static inline bool FitsInt8(int64_t v) { return v >= -128 && v <= 127; }

// ===========================================================================
// operands
// ===========================================================================

enum {
    X86_RAX,
    X86_RCX,
    X86_RDX,
    X86_RBX,
    X86_RSP,
    X86_RBP,
    X86_RSI,
    X86_RDI,
    X86_R8,
    X86_R9,
    X86_R10,
    X86_R11,
    X86_R12,
    X86_R13,
    X86_R14,
    X86_R15
};

// Condition codes (the low nibble of Jcc).
enum {
    X86_CC_O,
    X86_CC_NO,
    X86_CC_B,
    X86_CC_AE,
    X86_CC_E,
    X86_CC_NE,
    X86_CC_BE,
    X86_CC_A,
    X86_CC_S,
    X86_CC_NS,
    X86_CC_P,
    X86_CC_NP,
    X86_CC_L,
    X86_CC_GE,
    X86_CC_LE,
    X86_CC_G
};

// Integer group-1 operations (the /digit of 81/83 and the opcode row).
enum { X86_ADD = 0, X86_OR = 1, X86_AND = 4, X86_SUB = 5, X86_XOR = 6, X86_CMP = 7 };
// Shift group (the /digit of C1/D3).
enum { X86_SHL = 4, X86_SHR = 5, X86_SAR = 7 };
// Unary group 3 (the /digit of F7).
enum { X86_NOT = 2, X86_NEG = 3, X86_DIV = 6, X86_IDIV = 7 };
// Scalar single-precision arithmetic (the second opcode byte after F3 0F).
enum { X86_ADDSS = 0x58, X86_MULSS = 0x59, X86_SUBSS = 0x5c, X86_DIVSS = 0x5e };

// A memory operand [base + index * scale + disp]; index -1 for none.
struct vmMem_t {
    int8_t base;
    int8_t index;
    uint8_t scale;
    int32_t disp;
};

static inline vmMem_t X86Mem(int base, int32_t disp = 0) { return vmMem_t{(int8_t)base, -1, 1, disp}; }
static inline vmMem_t X86MemIndex(int base, int index, int scale, int32_t disp = 0) {
    return vmMem_t{(int8_t)base, (int8_t)index, (uint8_t)scale, disp};
}
// [index * scale + disp32] without a base register.
#define X86_NOBASE (-2)
static inline vmMem_t X86MemScaled(int index, int scale, int32_t disp) { return vmMem_t{X86_NOBASE, (int8_t)index, (uint8_t)scale, disp}; }

// REX prefix: W for 64-bit operands, R/X/B for the high registers; `byteRegs`
// forces one so that byte registers 4-7 mean spl/bpl/sil/dil.
static inline void EmitRex(vmEmit_t *e, bool w, int reg, int index, int base, bool byteRegs) {
    int rex = 0x40 | (w ? 8 : 0) | ((reg & 8) ? 4 : 0) | ((index >= 0 && (index & 8)) ? 2 : 0) | ((base >= 0 && (base & 8)) ? 1 : 0);
    if (rex != 0x40 || byteRegs) EmitByte(e, rex);
}

// ModRM (and SIB and displacement) for a memory operand; `reg` is the
// register or /digit field.
static inline void EmitModRMMem(vmEmit_t *e, int reg, vmMem_t m) {
    if (m.base == X86_NOBASE) {  // mod 00, SIB base 101: disp32 only
        int ss = m.scale == 8 ? 3 : m.scale == 4 ? 2 : m.scale == 2 ? 1 : 0;
        EmitByte(e, ((reg & 7) << 3) | 4);
        EmitByte(e, (ss << 6) | ((m.index & 7) << 3) | 5);
        Emit4(e, m.disp);
        return;
    }
    int mod;
    if (m.disp == 0 && (m.base & 7) != X86_RBP) {
        mod = 0;
    } else if (FitsInt8(m.disp)) {
        mod = 1;
    } else {
        mod = 2;
    }
    if (m.index < 0 && (m.base & 7) != X86_RSP) {
        EmitByte(e, (mod << 6) | ((reg & 7) << 3) | (m.base & 7));
    } else {
        int ss = m.scale == 8 ? 3 : m.scale == 4 ? 2 : m.scale == 2 ? 1 : 0;
        int index = m.index < 0 ? 4 : (m.index & 7);
        EmitByte(e, (mod << 6) | ((reg & 7) << 3) | 4);
        EmitByte(e, (ss << 6) | (index << 3) | (m.base & 7));
    }
    if (mod == 1) {
        EmitByte(e, m.disp & 0xff);
    } else if (mod == 2) {
        Emit4(e, m.disp);
    }
}

static inline void EmitModRMReg(vmEmit_t *e, int reg, int rm) { EmitByte(e, 0xc0 | ((reg & 7) << 3) | (rm & 7)); }

// [prefix] [REX] opcode(s) ModRM-memory.
static inline void EmitOpMem(vmEmit_t *e, int prefix, bool w, uint32_t opcode, int opLen, int reg, vmMem_t m, bool byteReg = false) {
    if (prefix) EmitByte(e, prefix);
    EmitRex(e, w, reg, m.index, m.base, byteReg && (reg & 0xc) == 4);
    for (int i = opLen - 1; i >= 0; i--) EmitByte(e, (int)((opcode >> (8 * i)) & 0xff));
    EmitModRMMem(e, reg, m);
}

// [prefix] [REX] opcode(s) ModRM-register.
static inline void EmitOpReg(vmEmit_t *e, int prefix, bool w, uint32_t opcode, int opLen, int reg, int rm, bool byteRm = false) {
    if (prefix) EmitByte(e, prefix);
    EmitRex(e, w, reg, -1, rm, byteRm && (rm & 0xc) == 4);
    for (int i = opLen - 1; i >= 0; i--) EmitByte(e, (int)((opcode >> (8 * i)) & 0xff));
    EmitModRMReg(e, reg, rm);
}

// ===========================================================================
// moves
// ===========================================================================

// mov r32, imm32
static inline void EmitMovRegImm(vmEmit_t *e, int r, int32_t imm) {
    EmitRex(e, false, 0, -1, r, false);
    EmitByte(e, 0xb8 + (r & 7));
    Emit4(e, imm);
}

// mov r64, imm64
static inline void EmitMovRegImm64(vmEmit_t *e, int r, uint64_t imm) {
    EmitRex(e, true, 0, -1, r, false);
    EmitByte(e, 0xb8 + (r & 7));
    Emit8(e, imm);
}

// mov dst32, src32
static inline void EmitMovRegReg(vmEmit_t *e, int dst, int src) { EmitOpReg(e, 0, false, 0x89, 1, src, dst); }
// mov dst64, src64
static inline void EmitMovRegReg64(vmEmit_t *e, int dst, int src) { EmitOpReg(e, 0, true, 0x89, 1, src, dst); }
// mov r32, [mem]
static inline void EmitMovRegMem(vmEmit_t *e, int r, vmMem_t m) { EmitOpMem(e, 0, false, 0x8b, 1, r, m); }
// mov r64, [mem]
static inline void EmitMovRegMem64(vmEmit_t *e, int r, vmMem_t m) { EmitOpMem(e, 0, true, 0x8b, 1, r, m); }
// mov [mem], r32
static inline void EmitMovMemReg(vmEmit_t *e, vmMem_t m, int r) { EmitOpMem(e, 0, false, 0x89, 1, r, m); }
// mov [mem], r64
static inline void EmitMovMemReg64(vmEmit_t *e, vmMem_t m, int r) { EmitOpMem(e, 0, true, 0x89, 1, r, m); }
// mov [mem], r16
static inline void EmitMovMemReg16(vmEmit_t *e, vmMem_t m, int r) { EmitOpMem(e, 0x66, false, 0x89, 1, r, m); }
// mov [mem], r8
static inline void EmitMovMemReg8(vmEmit_t *e, vmMem_t m, int r) { EmitOpMem(e, 0, false, 0x88, 1, r, m, true); }

// mov dword [mem], imm32
static inline void EmitMovMemImm(vmEmit_t *e, vmMem_t m, int32_t imm) {
    EmitOpMem(e, 0, false, 0xc7, 1, 0, m);
    Emit4(e, imm);
}
// mov word [mem], imm16
static inline void EmitMovMemImm16(vmEmit_t *e, vmMem_t m, int32_t imm) {
    EmitOpMem(e, 0x66, false, 0xc7, 1, 0, m);
    EmitByte(e, imm & 0xff);
    EmitByte(e, (imm >> 8) & 0xff);
}
// mov byte [mem], imm8
static inline void EmitMovMemImm8(vmEmit_t *e, vmMem_t m, int32_t imm) {
    EmitOpMem(e, 0, false, 0xc6, 1, 0, m);
    EmitByte(e, imm & 0xff);
}

// movzx r32, byte [mem]
static inline void EmitMovzx8RegMem(vmEmit_t *e, int r, vmMem_t m) { EmitOpMem(e, 0, false, 0x0fb6, 2, r, m); }
// movzx r32, word [mem]
static inline void EmitMovzx16RegMem(vmEmit_t *e, int r, vmMem_t m) { EmitOpMem(e, 0, false, 0x0fb7, 2, r, m); }
// movsx r32, r8 (the low byte of src)
static inline void EmitMovsx8RegReg(vmEmit_t *e, int dst, int src) { EmitOpReg(e, 0, false, 0x0fbe, 2, dst, src, true); }
// movsx r32, r16
static inline void EmitMovsx16RegReg(vmEmit_t *e, int dst, int src) { EmitOpReg(e, 0, false, 0x0fbf, 2, dst, src); }

// lea r32, [mem] (the address cut to 32 bits)
static inline void EmitLeaReg(vmEmit_t *e, int r, vmMem_t m) { EmitOpMem(e, 0, false, 0x8d, 1, r, m); }
// lea r64, [mem]
static inline void EmitLeaReg64(vmEmit_t *e, int r, vmMem_t m) { EmitOpMem(e, 0, true, 0x8d, 1, r, m); }

// ===========================================================================
// integer arithmetic
// ===========================================================================

// op dst32, src32 (op: X86_ADD, X86_OR, X86_AND, X86_SUB, X86_XOR, X86_CMP)
static inline void EmitAluRegReg(vmEmit_t *e, int op, int dst, int src) { EmitOpReg(e, 0, false, (uint32_t)(op * 8 + 1), 1, src, dst); }
// op r32, [mem]
static inline void EmitAluRegMem(vmEmit_t *e, int op, int r, vmMem_t m) { EmitOpMem(e, 0, false, (uint32_t)(op * 8 + 3), 1, r, m); }
// op r32, imm (83 /op ib when the value fits a byte, else the eax form
// op*8+5 id, else 81 /op id)
static inline void EmitAluRegImm(vmEmit_t *e, int op, int r, int32_t imm) {
    if (FitsInt8(imm)) {
        EmitOpReg(e, 0, false, 0x83, 1, op, r);
        EmitByte(e, imm & 0xff);
    } else if (r == X86_RAX) {
        EmitByte(e, op * 8 + 5);
        Emit4(e, imm);
    } else {
        EmitOpReg(e, 0, false, 0x81, 1, op, r);
        Emit4(e, imm);
    }
}
// op r64, imm (83 /op ib or 81 /op id)
static inline void EmitAluRegImm64(vmEmit_t *e, int op, int r, int32_t imm) {
    if (FitsInt8(imm)) {
        EmitOpReg(e, 0, true, 0x83, 1, op, r);
        EmitByte(e, imm & 0xff);
    } else {
        EmitOpReg(e, 0, true, 0x81, 1, op, r);
        Emit4(e, imm);
    }
}
// cmp a64, b64
static inline void EmitCmpRegReg64(vmEmit_t *e, int a, int b) { EmitOpReg(e, 0, true, 0x39, 1, b, a); }
// op dword [mem], r
static inline void EmitAluMemReg(vmEmit_t *e, int op, vmMem_t m, int r) { EmitOpMem(e, 0, false, (uint32_t)(op * 8 + 1), 1, r, m); }
// op dword [mem], imm
static inline void EmitAluMemImm(vmEmit_t *e, int op, vmMem_t m, int32_t imm) {
    if (FitsInt8(imm)) {
        EmitOpMem(e, 0, false, 0x83, 1, op, m);
        EmitByte(e, imm & 0xff);
    } else {
        EmitOpMem(e, 0, false, 0x81, 1, op, m);
        Emit4(e, imm);
    }
}
// add r8, imm8 (the low byte of r, e.g. bl)
static inline void EmitAddReg8Imm(vmEmit_t *e, int r, int imm) {
    EmitOpReg(e, 0, false, 0x80, 1, X86_ADD, r, true);
    EmitByte(e, imm & 0xff);
}
// sub r8, imm8
static inline void EmitSubReg8Imm(vmEmit_t *e, int r, int imm) {
    EmitOpReg(e, 0, false, 0x80, 1, X86_SUB, r, true);
    EmitByte(e, imm & 0xff);
}
// inc dword [mem]
static inline void EmitIncMem(vmEmit_t *e, vmMem_t m) { EmitOpMem(e, 0, false, 0xff, 1, 0, m); }
// test a32, b32
static inline void EmitTestRegReg(vmEmit_t *e, int a, int b) { EmitOpReg(e, 0, false, 0x85, 1, b, a); }

// imul dst32, src32
static inline void EmitImulRegReg(vmEmit_t *e, int dst, int src) { EmitOpReg(e, 0, false, 0x0faf, 2, dst, src); }
// imul r32, [mem]
static inline void EmitImulRegMem(vmEmit_t *e, int r, vmMem_t m) { EmitOpMem(e, 0, false, 0x0faf, 2, r, m); }
// imul dst32, src32, imm (6B ib or 69 id)
static inline void EmitImulRegRegImm(vmEmit_t *e, int dst, int src, int32_t imm) {
    if (FitsInt8(imm)) {
        EmitOpReg(e, 0, false, 0x6b, 1, dst, src);
        EmitByte(e, imm & 0xff);
    } else {
        EmitOpReg(e, 0, false, 0x69, 1, dst, src);
        Emit4(e, imm);
    }
}

// shl/shr/sar r32, cl
static inline void EmitShiftRegCl(vmEmit_t *e, int op, int r) { EmitOpReg(e, 0, false, 0xd3, 1, op, r); }
// shl/shr/sar r32, imm8
static inline void EmitShiftRegImm(vmEmit_t *e, int op, int r, int count) {
    EmitOpReg(e, 0, false, 0xc1, 1, op, r);
    EmitByte(e, count & 0xff);
}
// not/neg/div/idiv r32
static inline void EmitUnaryReg(vmEmit_t *e, int op, int r) { EmitOpReg(e, 0, false, 0xf7, 1, op, r); }
// cdq (edx = the sign of eax)
static inline void EmitCdq(vmEmit_t *e) { EmitByte(e, 0x99); }

// ===========================================================================
// stack and control transfer
// ===========================================================================

// push r64
static inline void EmitPush(vmEmit_t *e, int r) {
    EmitRex(e, false, 0, -1, r, false);
    EmitByte(e, 0x50 + (r & 7));
}
// pop r64
static inline void EmitPop(vmEmit_t *e, int r) {
    EmitRex(e, false, 0, -1, r, false);
    EmitByte(e, 0x58 + (r & 7));
}
// ret
static inline void EmitRet(vmEmit_t *e) { EmitByte(e, 0xc3); }

// Multi-byte nops up to the next multiple of `alignment` (a power of two).
static inline void EmitAlign(vmEmit_t *e, int alignment) {
    static const uint8_t nops[9][9] = {
        {0x90},
        {0x66, 0x90},
        {0x0f, 0x1f, 0x00},
        {0x0f, 0x1f, 0x40, 0x00},
        {0x0f, 0x1f, 0x44, 0x00, 0x00},
        {0x66, 0x0f, 0x1f, 0x44, 0x00, 0x00},
        {0x0f, 0x1f, 0x80, 0x00, 0x00, 0x00, 0x00},
        {0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x66, 0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    int pad = (alignment - (e->pos & (alignment - 1))) & (alignment - 1);
    while (pad > 0) {
        int k = pad > 9 ? 9 : pad;
        for (int i = 0; i < k; i++) EmitByte(e, nops[k - 1][i]);
        pad -= k;
    }
}

// Relative transfers: each returns the position of its displacement, which
// is relative to the end of the instruction (that position + 4, or + 1).
// jmp rel32
static inline int EmitJmpRel32(vmEmit_t *e, int32_t rel) {
    EmitByte(e, 0xe9);
    int at = e->pos;
    Emit4(e, rel);
    return at;
}
// call rel32
static inline int EmitCallRel32(vmEmit_t *e, int32_t rel) {
    EmitByte(e, 0xe8);
    int at = e->pos;
    Emit4(e, rel);
    return at;
}
// jcc rel32
static inline int EmitJccRel32(vmEmit_t *e, int cc, int32_t rel) {
    EmitByte(e, 0x0f);
    EmitByte(e, 0x80 + cc);
    int at = e->pos;
    Emit4(e, rel);
    return at;
}
// jcc rel8 (the caller checks that the distance fits)
static inline int EmitJccRel8(vmEmit_t *e, int cc, int rel) {
    EmitByte(e, 0x70 + cc);
    int at = e->pos;
    EmitByte(e, rel & 0xff);
    return at;
}
// Sets a rel8 written by EmitJccRel8 to reach the current position; false
// when it does not fit (the buffer is then marked as overflowed).
static inline bool PatchRel8Here(vmEmit_t *e, int at) {
    int rel = e->pos - (at + 1);
    if (at < 0 || at >= e->pos || !FitsInt8(rel)) {
        e->overflow = true;
        return false;
    }
    e->buf[at] = (uint8_t)rel;
    return true;
}
// call r64
static inline void EmitCallReg(vmEmit_t *e, int r) { EmitOpReg(e, 0, false, 0xff, 1, 2, r); }
// jmp qword [mem]
static inline void EmitJmpMem(vmEmit_t *e, vmMem_t m) { EmitOpMem(e, 0, false, 0xff, 1, 4, m); }

// ===========================================================================
// scalar single precision
// ===========================================================================

// movss x, dword [mem]
static inline void EmitMovssRegMem(vmEmit_t *e, int x, vmMem_t m) { EmitOpMem(e, 0xf3, false, 0x0f10, 2, x, m); }
// movss dword [mem], x
static inline void EmitMovssMemReg(vmEmit_t *e, vmMem_t m, int x) { EmitOpMem(e, 0xf3, false, 0x0f11, 2, x, m); }
// movaps dst, src
static inline void EmitMovapsRegReg(vmEmit_t *e, int dst, int src) { EmitOpReg(e, 0, false, 0x0f28, 2, dst, src); }
// movd x, r32
static inline void EmitMovdXmmReg(vmEmit_t *e, int x, int r) { EmitOpReg(e, 0x66, false, 0x0f6e, 2, x, r); }
// movd r32, x
static inline void EmitMovdRegXmm(vmEmit_t *e, int r, int x) { EmitOpReg(e, 0x66, false, 0x0f7e, 2, x, r); }
// addss/subss/mulss/divss dst, src
static inline void EmitSseRegReg(vmEmit_t *e, int op, int dst, int src) { EmitOpReg(e, 0xf3, false, 0x0f00 | (uint32_t)op, 2, dst, src); }
// addss/subss/mulss/divss x, dword [mem]
static inline void EmitSseRegMem(vmEmit_t *e, int op, int x, vmMem_t m) { EmitOpMem(e, 0xf3, false, 0x0f00 | (uint32_t)op, 2, x, m); }
// ucomiss a, b
static inline void EmitUcomissRegReg(vmEmit_t *e, int a, int b) { EmitOpReg(e, 0, false, 0x0f2e, 2, a, b); }
// xorps dst, src
static inline void EmitXorpsRegReg(vmEmit_t *e, int dst, int src) { EmitOpReg(e, 0, false, 0x0f57, 2, dst, src); }
// cvtsi2ss x, r32
static inline void EmitCvtsi2ssRegReg(vmEmit_t *e, int x, int r) { EmitOpReg(e, 0xf3, false, 0x0f2a, 2, x, r); }
