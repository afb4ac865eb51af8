// The compiler's instruction encoders against the bytes the GNU assembler
// writes for the same instructions, and the output buffer's bounds.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "vm/vm_x86_emit.h"

// One row of the table below: a label, a call that emits code, and the exact bytes expected from
// it. The label and the bytes are two separate literals, so a changed operand has to be changed by
// hand in the label, the lambda and the bytes.
struct encoderCase_t {
    // Used only as the message of a failed check and never parsed, which is why rows such as "jmp
    // rel32" can hold text that no assembler would accept.
    const char *assembly;
    // A plain function pointer, so a lambda stored here can't capture anything and its operands
    // have to be written out in its body. It may call more than one encoder, as the last row does.
    void (*emit)(vmEmit_t *e);
    // Compared as text with the output of VMX_Hex, so it needs lowercase digits, one space between
    // pairs and none at the ends. Bytes stand in memory order, with immediates and displacements
    // least significant byte first: 0x12345678 is written 78 56 34 12.
    const char *bytes;  // hexadecimal pairs
};

// Builds the text form that the table's expected bytes use, so that a mismatch prints as two
// readable byte strings. The bytes 0x41, 0x89, 0xc2 give "41 89 c2", and n = 0 gives an empty
// string.
static std::string VMX_Hex(const uint8_t *p, int n) {
    std::string s;
    // Exactly enough for a space, two digits and the terminator. A uint8_t never needs more than
    // two hex digits, so nothing is cut off.
    char b[4];
    for (int i = 0; i < n; i++) {
        // The space goes before every byte but the first, which leaves no separator at either end
        // of the string.
        snprintf(b, sizeof(b), i ? " %02x" : "%02x", p[i]);
        s += b;
    }
    return s;
}

// Pins one chosen encoding per instruction, not just its meaning. "mov r10d, eax" must come out as
// 41 89 c2, although 44 8b d0 would do the same on the processor. An encoder changed to another
// valid form therefore fails here until its row is changed too. The checks are EXPECTs, so one bad
// row doesn't keep the later rows from running.
TEST(VmX86Emit, EveryEncoderWritesTheAssemblersBytes) {
    // Many rows sit on irregular spots of the x86 encoding. A base of r13 or rbp needs a
    // displacement byte even when it is zero (41 8b 4d 00), and r12 or rsp as base needs an extra
    // SIB byte (the 24 in 41 8b 4c 24 08). A scaled index without a base always carries four
    // displacement bytes. An immediate of -128 fits the sign-extended byte form (83 cd 80), while
    // 128 needs four bytes (81 cd 80 00 00 00). Reading bpl takes a bare 40 prefix, because
    // without it the same register number means ch.
    static const encoderCase_t cases[] = {
        {"mov eax, 0x12345678", [](vmEmit_t *e) { EmitMovRegImm(e, X86_RAX, 0x12345678); }, "b8 78 56 34 12"},
        {"mov r10d, 0xffffffff", [](vmEmit_t *e) { EmitMovRegImm(e, X86_R10, -1); }, "41 ba ff ff ff ff"},
        {"movabs rax, 0x1122334455667788", [](vmEmit_t *e) { EmitMovRegImm64(e, X86_RAX, 0x1122334455667788ull); }, "48 b8 88 77 66 55 44 33 22 11"},
        {"movabs r11, 1", [](vmEmit_t *e) { EmitMovRegImm64(e, X86_R11, 1); }, "49 bb 01 00 00 00 00 00 00 00"},
        {"mov r10d, eax", [](vmEmit_t *e) { EmitMovRegReg(e, X86_R10, X86_RAX); }, "41 89 c2"},
        {"mov ebp, r10d", [](vmEmit_t *e) { EmitMovRegReg(e, X86_RBP, X86_R10); }, "44 89 d5"},
        {"mov rbp, rsp", [](vmEmit_t *e) { EmitMovRegReg64(e, X86_RBP, X86_RSP); }, "48 89 e5"},
        {"mov rdi, rsp", [](vmEmit_t *e) { EmitMovRegReg64(e, X86_RDI, X86_RSP); }, "48 89 e7"},
        {"mov r10d, [rdi+rbx*4-4]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_R10, X86MemIndex(X86_RDI, X86_RBX, 4, -4)); }, "44 8b 54 9f fc"},
        {"add [r9+rbp*4+0xc000], r13d", [](vmEmit_t *e) { EmitAluMemReg(e, X86_ADD, X86MemIndex(X86_R9, X86_RBP, 4, 0xc000), X86_R13); }, "45 01 ac a9 00 c0 00 00"},
        {"mov eax, [rdi+rbx*4]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_RAX, X86MemIndex(X86_RDI, X86_RBX, 4, 0)); }, "8b 04 9f"},
        {"mov r10d, [rdi+rbx*4+256]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_R10, X86MemIndex(X86_RDI, X86_RBX, 4, 256)); }, "44 8b 94 9f 00 01 00 00"},
        {"mov r13d, [r9+rsi+0x14]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_R13, X86MemIndex(X86_R9, X86_RSI, 1, 0x14)); }, "45 8b 6c 31 14"},
        {"mov ebp, [r9+rax]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_RBP, X86MemIndex(X86_R9, X86_RAX, 1, 0)); }, "41 8b 2c 01"},
        {"mov eax, [r9+r13]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_RAX, X86MemIndex(X86_R9, X86_R13, 1, 0)); }, "43 8b 04 29"},
        {"mov esi, [rdi]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_RSI, X86Mem(X86_RDI, 0)); }, "8b 37"},
        {"mov ecx, [r13]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_RCX, X86Mem(X86_R13, 0)); }, "41 8b 4d 00"},
        {"mov ecx, [r12+8]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_RCX, X86Mem(X86_R12, 8)); }, "41 8b 4c 24 08"},
        {"mov edx, [r9+0x12345]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_RDX, X86Mem(X86_R9, 0x12345)); }, "41 8b 91 45 23 01 00"},
        {"mov eax, [rbp+r12*2]", [](vmEmit_t *e) { EmitMovRegMem(e, X86_RAX, X86MemIndex(X86_RBP, X86_R12, 2, 0)); }, "42 8b 44 65 00"},
        {"mov r8, [rdi+24]", [](vmEmit_t *e) { EmitMovRegMem64(e, X86_R8, X86Mem(X86_RDI, 24)); }, "4c 8b 47 18"},
        {"mov [rsp+8], ebx", [](vmEmit_t *e) { EmitMovMemReg(e, X86Mem(X86_RSP, 8), X86_RBX); }, "89 5c 24 08"},
        {"mov [r9+rax], r15d", [](vmEmit_t *e) { EmitMovMemReg(e, X86MemIndex(X86_R9, X86_RAX, 1, 0), X86_R15); }, "45 89 3c 01"},
        {"mov [rsp+16], rdi", [](vmEmit_t *e) { EmitMovMemReg64(e, X86Mem(X86_RSP, 16), X86_RDI); }, "48 89 7c 24 10"},
        {"mov [rax], rsi", [](vmEmit_t *e) { EmitMovMemReg64(e, X86Mem(X86_RAX, 0), X86_RSI); }, "48 89 30"},
        {"mov [r9+rax], r10w", [](vmEmit_t *e) { EmitMovMemReg16(e, X86MemIndex(X86_R9, X86_RAX, 1, 0), X86_R10); }, "66 45 89 14 01"},
        {"mov [r9+rax], cl", [](vmEmit_t *e) { EmitMovMemReg8(e, X86MemIndex(X86_R9, X86_RAX, 1, 0), X86_RCX); }, "41 88 0c 01"},
        {"mov [r9+rax], bpl", [](vmEmit_t *e) { EmitMovMemReg8(e, X86MemIndex(X86_R9, X86_RAX, 1, 0), X86_RBP); }, "41 88 2c 01"},
        {"mov [r9+rsi+9], r11b", [](vmEmit_t *e) { EmitMovMemReg8(e, X86MemIndex(X86_R9, X86_RSI, 1, 9), X86_R11); }, "45 88 5c 31 09"},
        {"mov dword ptr [r9+rsi], 0x20", [](vmEmit_t *e) { EmitMovMemImm(e, X86MemIndex(X86_R9, X86_RSI, 1, 0), 0x20); }, "41 c7 04 31 20 00 00 00"},
        {"mov dword ptr [rdi+rbx*4+4], -7", [](vmEmit_t *e) { EmitMovMemImm(e, X86MemIndex(X86_RDI, X86_RBX, 4, 4), -7); }, "c7 44 9f 04 f9 ff ff ff"},
        {"mov word ptr [r9+0x10], 0x1234", [](vmEmit_t *e) { EmitMovMemImm16(e, X86Mem(X86_R9, 0x10), 0x1234); }, "66 41 c7 41 10 34 12"},
        {"mov byte ptr [r9+0x10], 0xab", [](vmEmit_t *e) { EmitMovMemImm8(e, X86Mem(X86_R9, 0x10), 0xab); }, "41 c6 41 10 ab"},
        {"movzx r10d, byte ptr [r9+r10]", [](vmEmit_t *e) { EmitMovzx8RegMem(e, X86_R10, X86MemIndex(X86_R9, X86_R10, 1, 0)); }, "47 0f b6 14 11"},
        {"movzx ebp, word ptr [r9+rsi+0x20]", [](vmEmit_t *e) { EmitMovzx16RegMem(e, X86_RBP, X86MemIndex(X86_R9, X86_RSI, 1, 0x20)); }, "41 0f b7 6c 31 20"},
        {"movsx ebp, bpl", [](vmEmit_t *e) { EmitMovsx8RegReg(e, X86_RBP, X86_RBP); }, "40 0f be ed"},
        {"movsx r10d, r10b", [](vmEmit_t *e) { EmitMovsx8RegReg(e, X86_R10, X86_R10); }, "45 0f be d2"},
        {"movsx eax, cl", [](vmEmit_t *e) { EmitMovsx8RegReg(e, X86_RAX, X86_RCX); }, "0f be c1"},
        {"movsx r14d, r14w", [](vmEmit_t *e) { EmitMovsx16RegReg(e, X86_R14, X86_R14); }, "45 0f bf f6"},
        {"lea eax, [rsi+0x14]", [](vmEmit_t *e) { EmitLeaReg(e, X86_RAX, X86Mem(X86_RSI, 0x14)); }, "8d 46 14"},
        {"lea ecx, [rsi-0x10000]", [](vmEmit_t *e) { EmitLeaReg(e, X86_RCX, X86Mem(X86_RSI, -0x10000)); }, "8d 8e 00 00 ff ff"},
        {"lea rsp, [rbp-32]", [](vmEmit_t *e) { EmitLeaReg64(e, X86_RSP, X86Mem(X86_RBP, -32)); }, "48 8d 65 e0"},
        {"lea r10d, [rbp*4+0]", [](vmEmit_t *e) { EmitLeaReg(e, X86_R10, X86MemScaled(X86_RBP, 4, 0)); }, "44 8d 14 ad 00 00 00 00"},
        {"lea eax, [r15*8+0x4000]", [](vmEmit_t *e) { EmitLeaReg(e, X86_RAX, X86MemScaled(X86_R15, 8, 0x4000)); }, "42 8d 04 fd 00 40 00 00"},
        {"add r10d, eax", [](vmEmit_t *e) { EmitAluRegReg(e, X86_ADD, X86_R10, X86_RAX); }, "41 01 c2"},
        {"sub eax, r13d", [](vmEmit_t *e) { EmitAluRegReg(e, X86_SUB, X86_RAX, X86_R13); }, "44 29 e8"},
        {"and ebp, r11d", [](vmEmit_t *e) { EmitAluRegReg(e, X86_AND, X86_RBP, X86_R11); }, "44 21 dd"},
        {"or r14d, r15d", [](vmEmit_t *e) { EmitAluRegReg(e, X86_OR, X86_R14, X86_R15); }, "45 09 fe"},
        {"xor edx, edx", [](vmEmit_t *e) { EmitAluRegReg(e, X86_XOR, X86_RDX, X86_RDX); }, "31 d2"},
        {"cmp ebp, r10d", [](vmEmit_t *e) { EmitAluRegReg(e, X86_CMP, X86_RBP, X86_R10); }, "44 39 d5"},
        {"add r10d, [rdi+rbx*4]", [](vmEmit_t *e) { EmitAluRegMem(e, X86_ADD, X86_R10, X86MemIndex(X86_RDI, X86_RBX, 4, 0)); }, "44 03 14 9f"},
        {"sub eax, [rdi+rbx*4-8]", [](vmEmit_t *e) { EmitAluRegMem(e, X86_SUB, X86_RAX, X86MemIndex(X86_RDI, X86_RBX, 4, -8)); }, "2b 44 9f f8"},
        {"add r10d, 1", [](vmEmit_t *e) { EmitAluRegImm(e, X86_ADD, X86_R10, 1); }, "41 83 c2 01"},
        {"sub esi, 12", [](vmEmit_t *e) { EmitAluRegImm(e, X86_SUB, X86_RSI, 12); }, "83 ee 0c"},
        {"sub esi, 0x12345", [](vmEmit_t *e) { EmitAluRegImm(e, X86_SUB, X86_RSI, 0x12345); }, "81 ee 45 23 01 00"},
        {"and eax, 0xffff", [](vmEmit_t *e) { EmitAluRegImm(e, X86_AND, X86_RAX, 0xffff); }, "25 ff ff 00 00"},
        {"cmp eax, 0x80000000", [](vmEmit_t *e) { EmitAluRegImm(e, X86_CMP, X86_RAX, INT32_MIN); }, "3d 00 00 00 80"},
        {"cmp ecx, -1", [](vmEmit_t *e) { EmitAluRegImm(e, X86_CMP, X86_RCX, -1); }, "83 f9 ff"},
        {"xor r15d, 0x80000000", [](vmEmit_t *e) { EmitAluRegImm(e, X86_XOR, X86_R15, INT32_MIN); }, "41 81 f7 00 00 00 80"},
        {"or ebp, -128", [](vmEmit_t *e) { EmitAluRegImm(e, X86_OR, X86_RBP, -128); }, "83 cd 80"},
        {"or ebp, 128", [](vmEmit_t *e) { EmitAluRegImm(e, X86_OR, X86_RBP, 128); }, "81 cd 80 00 00 00"},
        {"and rsp, -16", [](vmEmit_t *e) { EmitAluRegImm64(e, X86_AND, X86_RSP, -16); }, "48 83 e4 f0"},
        {"sub rsp, 32", [](vmEmit_t *e) { EmitAluRegImm64(e, X86_SUB, X86_RSP, 32); }, "48 83 ec 20"},
        {"add rsp, 0x1000", [](vmEmit_t *e) { EmitAluRegImm64(e, X86_ADD, X86_RSP, 0x1000); }, "48 81 c4 00 10 00 00"},
        {"cmp rsp, r12", [](vmEmit_t *e) { EmitCmpRegReg64(e, X86_RSP, X86_R12); }, "4c 39 e4"},
        {"add dword ptr [r9+rsi+16], 1", [](vmEmit_t *e) { EmitAluMemImm(e, X86_ADD, X86MemIndex(X86_R9, X86_RSI, 1, 16), 1); }, "41 83 44 31 10 01"},
        {"sub dword ptr [r9+64], 1000", [](vmEmit_t *e) { EmitAluMemImm(e, X86_SUB, X86Mem(X86_R9, 64), 1000); }, "41 81 69 40 e8 03 00 00"},
        {"add bl, 1", [](vmEmit_t *e) { EmitAddReg8Imm(e, X86_RBX, 1); }, "80 c3 01"},
        {"add bl, -2", [](vmEmit_t *e) { EmitAddReg8Imm(e, X86_RBX, -2); }, "80 c3 fe"},
        {"sub bl, 3", [](vmEmit_t *e) { EmitSubReg8Imm(e, X86_RBX, 3); }, "80 eb 03"},
        {"inc dword ptr [rax]", [](vmEmit_t *e) { EmitIncMem(e, X86Mem(X86_RAX, 0)); }, "ff 00"},
        {"test ecx, ecx", [](vmEmit_t *e) { EmitTestRegReg(e, X86_RCX, X86_RCX); }, "85 c9"},
        {"test r10d, eax", [](vmEmit_t *e) { EmitTestRegReg(e, X86_R10, X86_RAX); }, "41 85 c2"},
        {"imul r10d, r11d", [](vmEmit_t *e) { EmitImulRegReg(e, X86_R10, X86_R11); }, "45 0f af d3"},
        {"imul ebp, [rdi+rbx*4]", [](vmEmit_t *e) { EmitImulRegMem(e, X86_RBP, X86MemIndex(X86_RDI, X86_RBX, 4, 0)); }, "0f af 2c 9f"},
        {"imul r10d, r10d, 7", [](vmEmit_t *e) { EmitImulRegRegImm(e, X86_R10, X86_R10, 7); }, "45 6b d2 07"},
        {"imul r13d, r13d, 100000", [](vmEmit_t *e) { EmitImulRegRegImm(e, X86_R13, X86_R13, 100000); }, "45 69 ed a0 86 01 00"},
        {"shl r10d, cl", [](vmEmit_t *e) { EmitShiftRegCl(e, X86_SHL, X86_R10); }, "41 d3 e2"},
        {"sar ebp, cl", [](vmEmit_t *e) { EmitShiftRegCl(e, X86_SAR, X86_RBP); }, "d3 fd"},
        {"shr r15d, cl", [](vmEmit_t *e) { EmitShiftRegCl(e, X86_SHR, X86_R15); }, "41 d3 ef"},
        {"shl r10d, 2", [](vmEmit_t *e) { EmitShiftRegImm(e, X86_SHL, X86_R10, 2); }, "41 c1 e2 02"},
        {"sar r11d, 31", [](vmEmit_t *e) { EmitShiftRegImm(e, X86_SAR, X86_R11, 31); }, "41 c1 fb 1f"},
        {"not r10d", [](vmEmit_t *e) { EmitUnaryReg(e, X86_NOT, X86_R10); }, "41 f7 d2"},
        {"neg ebp", [](vmEmit_t *e) { EmitUnaryReg(e, X86_NEG, X86_RBP); }, "f7 dd"},
        {"idiv ecx", [](vmEmit_t *e) { EmitUnaryReg(e, X86_IDIV, X86_RCX); }, "f7 f9"},
        {"div ecx", [](vmEmit_t *e) { EmitUnaryReg(e, X86_DIV, X86_RCX); }, "f7 f1"},
        {"cdq", [](vmEmit_t *e) { EmitCdq(e); }, "99"},
        {"push rbp", [](vmEmit_t *e) { EmitPush(e, X86_RBP); }, "55"},
        {"push r12", [](vmEmit_t *e) { EmitPush(e, X86_R12); }, "41 54"},
        {"pop r15", [](vmEmit_t *e) { EmitPop(e, X86_R15); }, "41 5f"},
        {"pop rsi", [](vmEmit_t *e) { EmitPop(e, X86_RSI); }, "5e"},
        {"ret", [](vmEmit_t *e) { EmitRet(e); }, "c3"},
        {"call rax", [](vmEmit_t *e) { EmitCallReg(e, X86_RAX); }, "ff d0"},
        {"call r11", [](vmEmit_t *e) { EmitCallReg(e, X86_R11); }, "41 ff d3"},
        {"jmp qword ptr [r8+rax*8]", [](vmEmit_t *e) { EmitJmpMem(e, X86MemIndex(X86_R8, X86_RAX, 8, 0)); }, "41 ff 24 c0"},
        {"movss xmm2, dword ptr [r9+rsi+12]", [](vmEmit_t *e) { EmitMovssRegMem(e, 2, X86MemIndex(X86_R9, X86_RSI, 1, 12)); }, "f3 41 0f 10 54 31 0c"},
        {"movss xmm15, dword ptr [rdi+rbx*4-4]", [](vmEmit_t *e) { EmitMovssRegMem(e, 15, X86MemIndex(X86_RDI, X86_RBX, 4, -4)); }, "f3 44 0f 10 7c 9f fc"},
        {"movss dword ptr [r9+rsi+12], xmm10", [](vmEmit_t *e) { EmitMovssMemReg(e, X86MemIndex(X86_R9, X86_RSI, 1, 12), 10); }, "f3 45 0f 11 54 31 0c"},
        {"movss dword ptr [rdi+rbx*4], xmm1", [](vmEmit_t *e) { EmitMovssMemReg(e, X86MemIndex(X86_RDI, X86_RBX, 4, 0), 1); }, "f3 0f 11 0c 9f"},
        {"movaps xmm15, xmm2", [](vmEmit_t *e) { EmitMovapsRegReg(e, 15, 2); }, "44 0f 28 fa"},
        {"movaps xmm3, xmm12", [](vmEmit_t *e) { EmitMovapsRegReg(e, 3, 12); }, "41 0f 28 dc"},
        {"movd xmm2, r10d", [](vmEmit_t *e) { EmitMovdXmmReg(e, 2, X86_R10); }, "66 41 0f 6e d2"},
        {"movd xmm11, eax", [](vmEmit_t *e) { EmitMovdXmmReg(e, 11, X86_RAX); }, "66 44 0f 6e d8"},
        {"movd eax, xmm14", [](vmEmit_t *e) { EmitMovdRegXmm(e, X86_RAX, 14); }, "66 44 0f 7e f0"},
        {"movd r13d, xmm2", [](vmEmit_t *e) { EmitMovdRegXmm(e, X86_R13, 2); }, "66 41 0f 7e d5"},
        {"addss xmm2, xmm1", [](vmEmit_t *e) { EmitSseRegReg(e, X86_ADDSS, 2, 1); }, "f3 0f 58 d1"},
        {"subss xmm9, xmm15", [](vmEmit_t *e) { EmitSseRegReg(e, X86_SUBSS, 9, 15); }, "f3 45 0f 5c cf"},
        {"mulss xmm14, xmm3", [](vmEmit_t *e) { EmitSseRegReg(e, X86_MULSS, 14, 3); }, "f3 44 0f 59 f3"},
        {"divss xmm0, xmm8", [](vmEmit_t *e) { EmitSseRegReg(e, X86_DIVSS, 0, 8); }, "f3 41 0f 5e c0"},
        {"mulss xmm4, dword ptr [rdi+rbx*4+4]", [](vmEmit_t *e) { EmitSseRegMem(e, X86_MULSS, 4, X86MemIndex(X86_RDI, X86_RBX, 4, 4)); }, "f3 0f 59 64 9f 04"},
        {"ucomiss xmm0, xmm1", [](vmEmit_t *e) { EmitUcomissRegReg(e, 0, 1); }, "0f 2e c1"},
        {"ucomiss xmm15, xmm9", [](vmEmit_t *e) { EmitUcomissRegReg(e, 15, 9); }, "45 0f 2e f9"},
        {"xorps xmm5, xmm5", [](vmEmit_t *e) { EmitXorpsRegReg(e, 5, 5); }, "0f 57 ed"},
        {"xorps xmm10, xmm0", [](vmEmit_t *e) { EmitXorpsRegReg(e, 10, 0); }, "44 0f 57 d0"},
        {"cvtsi2ss xmm2, eax", [](vmEmit_t *e) { EmitCvtsi2ssRegReg(e, 2, X86_RAX); }, "f3 0f 2a d0"},
        {"cvtsi2ss xmm12, r15d", [](vmEmit_t *e) { EmitCvtsi2ssRegReg(e, 12, X86_R15); }, "f3 45 0f 2a e7"},
        {"jmp rel32", [](vmEmit_t *e) { EmitJmpRel32(e, 0x100); }, "e9 00 01 00 00"},
        {"call rel32", [](vmEmit_t *e) { EmitCallRel32(e, -5); }, "e8 fb ff ff ff"},
        {"jl rel32", [](vmEmit_t *e) { EmitJccRel32(e, X86_CC_L, 16); }, "0f 8c 10 00 00 00"},
        {"jne rel8", [](vmEmit_t *e) { EmitJccRel8(e, X86_CC_NE, 11); }, "75 0b"},
        {"sub eax, 0x1000", [](vmEmit_t *e) { EmitAluRegImm(e, X86_SUB, X86_RAX, 0x1000); }, "2d 00 10 00 00"},
        {"nop, then nops to 16 bytes", [](vmEmit_t *e) { EmitByte(e, 0x90); EmitAlign(e, 16); }, "90 66 0f 1f 84 00 00 00 00 00 66 0f 1f 44 00 00"},
    };
    for (const encoderCase_t &c : cases) {
        // Left uninitialised, since only the first e.pos bytes are read back. The longest row
        // expects 16 bytes, so 64 leaves ample room for an encoder that emits too many.
        uint8_t buf[64];
        // A new emitter for each row starts at position 0 with the overflow flag clear, so neither
        // the length nor a failure of one row carries into the next. The alignment row depends on
        // this: one nop at position 0 is followed by 15 bytes of padding, a nop of 9 and one of 6,
        // wherever buf lies in memory.
        vmEmit_t e = {buf, (int)sizeof(buf), 0, false};
        c.emit(&e);
        // Every row shares these two checks, so the label is what tells which instruction failed.
        EXPECT_FALSE(e.overflow) << c.assembly;
        // The length comes from the emitter itself, so a missing or surplus byte changes the
        // string and fails just as a wrong byte does.
        EXPECT_EQ(VMX_Hex(buf, e.pos), c.bytes) << c.assembly;
    }
}

// Covers the two ways a write can be refused: emitting beyond the capacity, and patching beyond
// the bytes emitted so far. Both are reported through the same overflow flag.
TEST(VmX86Emit, WritesPastTheBufferAreDroppedAndReported) {
    // Zeroed so that the last two bytes can serve as guards. The instruction emitted below has no
    // zero byte among its ten, so a stray write into either guard would show.
    uint8_t buf[8] = {};
    // The capacity given is 6 although the array has 8 bytes, which keeps an overrun inside the
    // array, where the test can look at it.
    vmEmit_t e = {buf, 6, 0, false};
    EmitMovRegImm64(&e, X86_RAX, 0x1122334455667788ull);  // 10 bytes into 6
    EXPECT_TRUE(e.overflow);
    // The position stops at the capacity instead of counting on to 10, so it can't tell how much
    // room the code would have needed. It also shows that an instruction can be cut off partway:
    // the first six bytes are counted even though the rest didn't fit.
    EXPECT_EQ(e.pos, 6);
    // Without the bounds check, the seventh and eighth bytes of the instruction, 44 and 33, would
    // land in these two places.
    EXPECT_EQ(buf[6], 0);
    EXPECT_EQ(buf[7], 0);

    // a patch may only rewrite bytes already written
    vmEmit_t f = {buf, 8, 0, false};
    // Leaves the position at 1, so just one byte counts as written.
    EmitByte(&f, 0);
    // The patch covers four bytes and only one has been emitted. All four would fit the capacity
    // of 8, so the refusal has to come from the current position and not from the size of the
    // buffer.
    Patch4(&f, 0, 1);
    EXPECT_TRUE(f.overflow);
}

// A short jump holds its distance in one signed byte, counted from the end of the jump, so 127 is
// the farthest it can reach forward. The test tries that distance and then one byte more, using
// the same emitter for both.
TEST(VmX86Emit, ShortJumpsAreOnlyPatchedWhenTheyReach) {
    // The whole test emits 2 + 127 + 2 + 128 = 259 bytes. The buffer never fills up, so the
    // overflow flag can only be set by the refused patch.
    uint8_t buf[512];
    vmEmit_t e = {buf, (int)sizeof(buf), 0, false};
    // The returned value is the offset of the distance byte, not of the opcode before it. For this
    // jump at position 0 it is 1. The 0 passed as distance is a placeholder until the patch.
    int at = EmitJccRel8(&e, X86_CC_E, 0);
    for (int i = 0; i < 127; i++) EmitByte(&e, 0x90);
    // The target is the current position. The jump ends at 2 and the nops bring the position to
    // 129, so the distance is 129 - 2 = 127.
    EXPECT_TRUE(PatchRel8Here(&e, at));  // 127 bytes ahead: fits
    EXPECT_EQ(buf[at], 127);
    // Has to be checked before the second jump, because the flag is expected to be set from there
    // on.
    EXPECT_FALSE(e.overflow);
    // This jump begins at position 129, so its distance byte is at 130 and the distance counts
    // from 131.
    at = EmitJccRel8(&e, X86_CC_E, 0);
    for (int i = 0; i < 128; i++) EmitByte(&e, 0x90);
    // The position is now 259, and 259 - 131 = 128. Stored in a byte that would be 0x80, which the
    // processor reads as -128, a jump backwards.
    EXPECT_FALSE(PatchRel8Here(&e, at));  // 128: does not
    // The refusal also sets the flag, so code that ignores the return value can still find out at
    // the end that its output is unusable.
    EXPECT_TRUE(e.overflow);
}
