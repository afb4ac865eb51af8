// vm_asm.h -- a bytecode assembler for tests and benchmarks: a small builder
// (instructions, labels, data, literals, bss, jump-table targets) and a text
// form on top of it. It writes ".yvm" files of both versions and the ".map"
// symbol file. Opcode names and operand sizes come from the engine's one
// opcode list (vm/vm_opcodes.h).
//
// Text form, one statement per line; ';' or "//" start a comment:
//   name:                 label: the next instruction (in .code) or the next
//                         byte of the current data section
//   push_const 5          an instruction: its name without "OP_", any case;
//   op200                 "op<N>" for a raw opcode number; the operand is a
//   br_lt loop            number (decimal, 0x hex, negative), a float
//   push_const 1.5f       ("1.5f", "-2.0", "nan", "inf"), or a symbol with an
//   push_const table+8    optional +/- offset: code labels give instruction
//                         numbers, data labels addresses, .equ names values
//   .code .data .lit .bss switch sections
//   .word 1, label, 2.5f  32-bit words (data, lit)
//   .short 1, 2           16-bit values; .byte 1, 2  bytes
//   .string "text\n"      bytes and a terminating zero (\n \t \\ \" \0 escapes)
//   .space 16             zero bytes (in .bss: reserved size)
//   .align 4              pad the section to a multiple
//   .equ NAME value       a named constant
//   .jump label, ...      version-2 jump-table targets (instruction numbers)
//   .raw 0x08, 1          raw code bytes, not counted as an instruction
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum vmaSection_t { VMA_CODE, VMA_DATA, VMA_LIT, VMA_BSS };

// An assembled module.
struct vmAsmOutput_t {
    std::vector<uint8_t> file;  // the ".yvm" file
    std::string map;            // the ".map" symbol text
    int instructionCount = 0;
    int codeLength = 0;
    int dataLength = 0, litLength = 0, bssLength = 0;
    std::map<std::string, int> symbols;  // every label and constant, resolved
};

struct vmAsm_t {
    // code
    void Label(const std::string &name);
    void Op(int op);
    void Op(int op, int32_t operand);
    // symbol operand: code label -> instruction number, data label -> address
    void OpRef(int op, const std::string &symbol, int32_t addend = 0);
    void Raw(const std::vector<uint8_t> &bytes);

    // data sections
    void DataLabel(vmaSection_t section, const std::string &name);
    void Word(vmaSection_t section, int32_t value);
    void WordRef(vmaSection_t section, const std::string &symbol, int32_t addend = 0);
    void Bytes(vmaSection_t section, const void *data, size_t length);
    void String(vmaSection_t section, const std::string &text);  // with the terminating zero
    void Space(vmaSection_t section, int length);
    void Align(vmaSection_t section, int alignment);
    void Equ(const std::string &name, int32_t value);
    void JumpTarget(const std::string &symbol);

    // Appends the statements of a text; false with `error` set on a bad line.
    bool Parse(const char *text);
    // Resolves every reference and writes the file; version 1 or 2.
    bool Build(int version, vmAsmOutput_t *out);

    std::string error;  // "line N: ..." or "undefined symbol ..."

    // internals
    struct ref_t {
        vmaSection_t section;
        size_t offset;  // where the 32-bit value goes
        std::string symbol;
        int32_t addend;
        int line;
    };
    struct label_t {
        vmaSection_t section;
        int value;  // instruction number, or offset within the section
    };
    std::vector<uint8_t> code, data, lit;
    int bss = 0;
    int instructions = 0;
    std::vector<ref_t> refs;
    std::map<std::string, label_t> labels;
    std::map<std::string, int32_t> constants;
    std::vector<std::pair<std::string, int>> jumpTargets;  // symbol, line
    std::vector<std::string> labelOrder;
    int line = 0;  // current text line, for messages
    vmaSection_t section = VMA_CODE;
};

// Assembles a text in one call; on failure the output's file is empty and the
// message goes to *error, or without one is reported as a test failure.
vmAsmOutput_t VMA_Assemble(const char *text, int version = 1, std::string *error = nullptr);

// The opcode number of a name ("push_const", "OP_PUSH_CONST", "op200"), or -1.
int VMA_OpcodeByName(const char *name);

// Rewrites a 32-bit header field (byte offset 0..32) of an assembled file.
void VMA_SetHeaderField(std::vector<uint8_t> *file, int offset, int32_t value);

// Writes "<root>/<game>/vm/<name>.yvm" and the ".map" beside it.
void VMA_WriteModule(const char *root, const char *game, const char *name, const vmAsmOutput_t &module);
