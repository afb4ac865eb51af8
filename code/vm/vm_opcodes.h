// vm_opcodes.h -- the bytecode file format: the file header and the
// instruction set. The opcode list below is the one definition of the
// instructions: the enum, the interpreter's decoder, the compiler and the test
// assembler all derive what they need from it.
//
// Everything here is in module files: changing a number or a size breaks every
// existing bytecode file.
#pragma once

#include <cstddef>
#include <cstdint>

// ===========================================================================
// File header ("vm/%s.yvm"), all fields 32-bit little-endian
// ===========================================================================

#define VM_MAGIC 0x12721444       // version 1
#define VM_MAGIC_VER2 0x12721445  // version 2: adds the jump-target segment

struct vmFileHeader_t {
    int32_t vmMagic;
    int32_t instructionCount;
    int32_t codeOffset;
    int32_t codeLength;
    int32_t dataOffset;  // the literal segment follows the data directly
    int32_t dataLength;
    int32_t litLength;
    int32_t bssLength;   // zero-filled, not stored
    int32_t jtrgLength;  // version 2 only: jump-table targets after the literals
};
static_assert(offsetof(vmFileHeader_t, instructionCount) == 4 && offsetof(vmFileHeader_t, codeOffset) == 8 &&
                  offsetof(vmFileHeader_t, codeLength) == 12 && offsetof(vmFileHeader_t, dataOffset) == 16 &&
                  offsetof(vmFileHeader_t, dataLength) == 20 && offsetof(vmFileHeader_t, litLength) == 24 &&
                  offsetof(vmFileHeader_t, bssLength) == 28 && offsetof(vmFileHeader_t, jtrgLength) == 32,
              "bytecode file header layout");
#define VM_HEADER_SIZE_VER1 32
#define VM_HEADER_SIZE_VER2 36
static_assert(sizeof(vmFileHeader_t) == VM_HEADER_SIZE_VER2, "bytecode file header size");

// Calling convention shared by the engine, the interpreter and the compiler.
#define VM_STACK_SIZE 65536     // the module's call stack: the top of the data image
#define VM_ENTRY_FRAME_SIZE 60  // return slot, spare slot, call number, 12 arguments
#define VM_SYSCALL_ARGS 15      // 32-bit values read from a frame for a system call
#define VM_MAX_CALL_ARGS 12     // arguments of an entry call after the call number
#define VM_OPSTACK_GUARD ((int32_t)0xdeadbeef)

// ===========================================================================
// Instruction set
// ===========================================================================

// Opcode flags.
#define VMOPF_BRANCH 0x01  // conditional branch: the operand is an instruction number
#define VMOPF_FLOAT 0x02   // operates on single-precision floats
#define VMOPF_LOAD 0x04    // reads the data image at the masked top
#define VMOPF_STORE 0x08   // writes the data image at the masked address below the top
#define VMOPF_BINARY 0x10  // S = S op T, pop 1

// X(name, operand bytes in the file, flags); the position in the list is the
// opcode number.
#define VM_OPCODE_LIST(X)                        \
    X(OP_INVALID, 0, 0)                          \
    X(OP_SKIP, 0, 0)                             \
    X(OP_BREAKPOINT, 0, 0)                       \
    X(OP_ENTER, 4, 0)                            \
    X(OP_LEAVE, 4, 0)                            \
    X(OP_CALL, 0, 0)                             \
    X(OP_PUSH_SLOT, 0, 0)                        \
    X(OP_DROP, 0, 0)                             \
    X(OP_PUSH_CONST, 4, 0)                       \
    X(OP_PUSH_LOCAL, 4, 0)                       \
    X(OP_JUMP, 0, 0)                             \
    X(OP_BR_EQ, 4, VMOPF_BRANCH)                 \
    X(OP_BR_NE, 4, VMOPF_BRANCH)                 \
    X(OP_BR_LT, 4, VMOPF_BRANCH)                 \
    X(OP_BR_LE, 4, VMOPF_BRANCH)                 \
    X(OP_BR_GT, 4, VMOPF_BRANCH)                 \
    X(OP_BR_GE, 4, VMOPF_BRANCH)                 \
    X(OP_BR_LT_U, 4, VMOPF_BRANCH)               \
    X(OP_BR_LE_U, 4, VMOPF_BRANCH)               \
    X(OP_BR_GT_U, 4, VMOPF_BRANCH)               \
    X(OP_BR_GE_U, 4, VMOPF_BRANCH)               \
    X(OP_BR_EQ_F, 4, VMOPF_BRANCH | VMOPF_FLOAT) \
    X(OP_BR_NE_F, 4, VMOPF_BRANCH | VMOPF_FLOAT) \
    X(OP_BR_LT_F, 4, VMOPF_BRANCH | VMOPF_FLOAT) \
    X(OP_BR_LE_F, 4, VMOPF_BRANCH | VMOPF_FLOAT) \
    X(OP_BR_GT_F, 4, VMOPF_BRANCH | VMOPF_FLOAT) \
    X(OP_BR_GE_F, 4, VMOPF_BRANCH | VMOPF_FLOAT) \
    X(OP_LOAD8, 0, VMOPF_LOAD)                   \
    X(OP_LOAD16, 0, VMOPF_LOAD)                  \
    X(OP_LOAD32, 0, VMOPF_LOAD)                  \
    X(OP_STORE8, 0, VMOPF_STORE)                 \
    X(OP_STORE16, 0, VMOPF_STORE)                \
    X(OP_STORE32, 0, VMOPF_STORE)                \
    X(OP_STORE_ARG, 1, 0)                        \
    X(OP_BLOCK_COPY, 4, 0)                       \
    X(OP_EXTEND8, 0, 0)                          \
    X(OP_EXTEND16, 0, 0)                         \
    X(OP_NEG, 0, 0)                              \
    X(OP_ADD, 0, VMOPF_BINARY)                   \
    X(OP_SUB, 0, VMOPF_BINARY)                   \
    X(OP_DIV, 0, VMOPF_BINARY)                   \
    X(OP_DIV_U, 0, VMOPF_BINARY)                 \
    X(OP_MOD, 0, VMOPF_BINARY)                   \
    X(OP_MOD_U, 0, VMOPF_BINARY)                 \
    X(OP_MUL, 0, VMOPF_BINARY)                   \
    X(OP_MUL_U, 0, VMOPF_BINARY)                 \
    X(OP_AND, 0, VMOPF_BINARY)                   \
    X(OP_OR, 0, VMOPF_BINARY)                    \
    X(OP_XOR, 0, VMOPF_BINARY)                   \
    X(OP_NOT, 0, 0)                              \
    X(OP_SHL, 0, VMOPF_BINARY)                   \
    X(OP_SHR, 0, VMOPF_BINARY)                   \
    X(OP_SHR_U, 0, VMOPF_BINARY)                 \
    X(OP_NEG_F, 0, VMOPF_FLOAT)                  \
    X(OP_ADD_F, 0, VMOPF_FLOAT | VMOPF_BINARY)   \
    X(OP_SUB_F, 0, VMOPF_FLOAT | VMOPF_BINARY)   \
    X(OP_DIV_F, 0, VMOPF_FLOAT | VMOPF_BINARY)   \
    X(OP_MUL_F, 0, VMOPF_FLOAT | VMOPF_BINARY)   \
    X(OP_INT_TO_FLOAT, 0, 0)                     \
    X(OP_FLOAT_TO_INT, 0, VMOPF_FLOAT)

#define VM_OPCODE_ENUM(name, size, flags) name,
typedef enum { VM_OPCODE_LIST(VM_OPCODE_ENUM) OP_NUM_OPS } opcode_t;
#undef VM_OPCODE_ENUM

// Pinned numbers (a few samples of the list; the list order is the format).
static_assert(OP_ENTER == 3 && OP_CALL == 5 && OP_PUSH_CONST == 8 && OP_BR_EQ == 11 && OP_BR_EQ_F == 21 && OP_LOAD8 == 27 &&
                  OP_STORE_ARG == 33 && OP_BLOCK_COPY == 34 && OP_ADD == 38 && OP_SHL == 50 && OP_NEG_F == 53 && OP_FLOAT_TO_INT == 59 &&
                  OP_NUM_OPS == 60,
              "opcode numbers are fixed by the file format");

struct vmOpInfo_t {
    const char *name;     // "OP_ADD"
    uint8_t operandSize;  // bytes following the opcode in the file: 0, 1 or 4
    uint8_t flags;        // VMOPF_
};

#define VM_OPCODE_INFO(name, size, flags) {#name, size, flags},
inline constexpr vmOpInfo_t vm_opInfo[OP_NUM_OPS] = {VM_OPCODE_LIST(VM_OPCODE_INFO)};
#undef VM_OPCODE_INFO

// Operand bytes of any opcode byte: those above the list have none.
constexpr int VM_OperandSize(int op) { return (op >= 0 && op < OP_NUM_OPS) ? vm_opInfo[op].operandSize : 0; }
constexpr int VM_OpFlags(int op) { return (op >= 0 && op < OP_NUM_OPS) ? vm_opInfo[op].flags : 0; }

static_assert(VM_OperandSize(OP_STORE_ARG) == 1 && VM_OperandSize(OP_BLOCK_COPY) == 4 && VM_OperandSize(OP_LEAVE) == 4 &&
                  VM_OperandSize(OP_CALL) == 0 && VM_OperandSize(200) == 0,
              "operand sizes are fixed by the file format");
