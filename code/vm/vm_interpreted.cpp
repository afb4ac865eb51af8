// vm_interpreted.cpp -- the bytecode interpreter: decoding a module's code
// segment into a stream of 32-bit words once at load, and running entry calls
// over that stream, system calls included.
//
// Module code is outside input: every computed jump, call and return target is
// checked, every frame change is checked against the data image, and every
// load and store address is masked into the image.
#include "vm/vm_local.h"

// Internal stream word behind the last instruction and in the unused tail of
// the stream: reaching it means control ran off the code. Not a file opcode
// (those are bytes).
#define OP_STREAM_END 0x100

// ===========================================================================
// decoding
// ===========================================================================

const char *VM_PrepareInterpreter(vm_t *vm, const vmFileHeader_t *header, const byte *file) {
    const int codeLength = header->codeLength;
    const int count = header->instructionCount;
    const byte *code = file + header->codeOffset;

    // codeLength words are enough (no instruction is shorter in the file than
    // in the stream); two more end marks catch a return into the last operand
    int32_t *stream = (int32_t *)Hunk_Alloc((codeLength + 2) * 4, HUNKPREF_HIGH);

    int pc = 0;   // byte in the file
    int pos = 0;  // word in the stream
    for (int i = 0; i < count; i++) {
        if (pc >= codeLength) return "VM_PrepareInterpreter: pc > header->codeLength";
        vm->instructionTable[i] = pos;
        int op = code[pc++];
        int size = VM_OperandSize(op);
        if (pc + size > codeLength) return "VM_PrepareInterpreter: pc > header->codeLength";
        stream[pos++] = op;
        if (size == 4) {
            stream[pos++] = LittleLong(VM_ReadWord(code + pc));
        } else if (size == 1) {
            stream[pos++] = code[pc];
        }
        pc += size;
    }
    for (int p = pos; p < codeLength + 2; p++) stream[p] = OP_STREAM_END;

    // branch operands become stream positions
    for (int i = 0; i < count; i++) {
        int p = (int)vm->instructionTable[i];
        if (VM_OpFlags(stream[p]) & VMOPF_BRANCH) {
            int target = stream[p + 1];
            if (target < 0 || target >= count) return "VM_PrepareInterpreter: Jump to invalid instruction number";
            stream[p + 1] = (int32_t)vm->instructionTable[target];
        }
    }
    vm->codeImage = (byte *)stream;
    return nullptr;
}

// ===========================================================================
// running
// ===========================================================================

static inline float VM_AsFloat(int32_t v) {
    float f;
    memcpy(&f, &v, 4);
    return f;
}
static inline int32_t VM_AsInt(float f) {
    int32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// Performs system call -1 - target from the frame at programStack; returns its
// result cut to 32 bits.
static int32_t VM_InterpretSyscall(vm_t *vm, int programStack, int32_t target) {
    VM_CheckFrame(vm, programStack, 8 + 4 * VM_SYSCALL_ARGS, "system call");
    byte *frame = vm->dataImage + programStack;
    int32_t callNum = -1 - target;

    // a call into the module from the handler builds its frames below this one
    vm->programStack = programStack - 4;
    VM_WriteWord(frame + 4, callNum);

    intptr_t args[1 + VM_SYSCALL_ARGS];
    args[0] = callNum;
    for (int i = 1; i <= VM_SYSCALL_ARGS; i++) args[i] = VM_ReadWord(frame + 4 + 4 * i);
    return (int32_t)vm->systemCallHandler(args);
}

int VM_CallInterpreted(vm_t *vm, int32_t *args) {
    vm->executing = 1;
    const int savedStack = vm->programStack;
    int programStack = VM_PushEntryFrame(vm, args);
    VM_Debug(0);

    const int32_t *code = (const int32_t *)vm->codeImage;
    const intptr_t *table = vm->instructionTable;
    const uint32_t numInstructions = (uint32_t)vm->numInstructions;
    const uint32_t codeLength = (uint32_t)vm->codeLength;
    byte *const image = vm->dataImage;
    const uint32_t mask = (uint32_t)vm->addressMask;

    int32_t opStack[256] = {};
    uint8_t sp = 0;  // wraps within the 256 slots
    opStack[0] = VM_OPSTACK_GUARD;
    int pc = 0;

#define T opStack[sp]
#define S opStack[(uint8_t)(sp - 1)]
#define OPERAND code[pc + 1]
#define UT ((uint32_t)T)
#define US ((uint32_t)S)
// A decoded branch's target is a stream position; a forged return position
// can make an operand word execute as a branch, whose "target" is then raw.
#define BRANCH(cond)                                                               \
    do {                                                                           \
        bool taken = (cond);                                                       \
        sp -= 2;                                                                   \
        if (!taken) {                                                              \
            pc += 2;                                                               \
        } else if ((uint32_t)OPERAND >= codeLength) {                              \
            Com_Error(ERRLVL_DROP, "VM program counter out of range in a branch"); \
        } else {                                                                   \
            pc = OPERAND;                                                          \
        }                                                                          \
    } while (0)

    for (;;) {
        switch (code[pc]) {
            case OP_INVALID:  // nothing
            case OP_SKIP:
                pc++;
                break;
            case OP_BREAKPOINT:  // counted only
                vm->breakHits++;
                pc++;
                break;
            case OP_ENTER: {  // programStack -= n
                int64_t frame = (int64_t)programStack - OPERAND;
                VM_CheckFrame(vm, frame, 8, "OP_ENTER");
                programStack = (int)frame;
                pc += 2;
                break;
            }
            case OP_LEAVE: {  // programStack += n; return through the return slot
                int64_t frame = (int64_t)programStack + OPERAND;
                VM_CheckFrame(vm, frame, 8, "OP_LEAVE");
                programStack = (int)frame;
                int32_t ret = VM_ReadWord(image + programStack);
                if (ret == -1) goto done;
                if ((uint32_t)ret >= codeLength) Com_Error(ERRLVL_DROP, "VM program counter out of range in OP_LEAVE");
                pc = ret;
                break;
            }
            case OP_CALL: {  // call instruction T, or system call -1 - T
                int32_t target = T;
                VM_WriteWord(image + programStack, pc + 1);
                if (target < 0) {
                    T = VM_InterpretSyscall(vm, programStack, target);
                    int32_t ret = VM_ReadWord(image + programStack);
                    if ((uint32_t)ret >= codeLength) Com_Error(ERRLVL_DROP, "VM program counter out of range in OP_CALL");
                    pc = ret;
                } else {
                    if ((uint32_t)target >= numInstructions) {
                        Com_Error(ERRLVL_DROP, "VM program counter out of range in OP_CALL");
                    }
                    sp--;
                    pc = (int)table[target];
                }
                break;
            }
            case OP_PUSH_SLOT:  // push, value left as it was
                sp++;
                pc++;
                break;
            case OP_DROP:  // pop 1
                sp--;
                pc++;
                break;
            case OP_PUSH_CONST:  // push k
                opStack[++sp] = OPERAND;
                pc += 2;
                break;
            case OP_PUSH_LOCAL:  // push programStack + n
                opStack[++sp] = (int32_t)((uint32_t)programStack + (uint32_t)OPERAND);
                pc += 2;
                break;
            case OP_JUMP: {  // pop; continue at instruction T
                int32_t target = opStack[sp--];
                if ((uint32_t)target >= numInstructions) Com_Error(ERRLVL_DROP, "VM program counter out of range in OP_JUMP");
                pc = (int)table[target];
                break;
            }
            case OP_BR_EQ:
                BRANCH(S == T);
                break;
            case OP_BR_NE:
                BRANCH(S != T);
                break;
            case OP_BR_LT:
                BRANCH(S < T);
                break;
            case OP_BR_LE:
                BRANCH(S <= T);
                break;
            case OP_BR_GT:
                BRANCH(S > T);
                break;
            case OP_BR_GE:
                BRANCH(S >= T);
                break;
            case OP_BR_LT_U:
                BRANCH(US < UT);
                break;
            case OP_BR_LE_U:
                BRANCH(US <= UT);
                break;
            case OP_BR_GT_U:
                BRANCH(US > UT);
                break;
            case OP_BR_GE_U:
                BRANCH(US >= UT);
                break;
            case OP_BR_EQ_F: {  // equal, or unordered
                float s = VM_AsFloat(S), t = VM_AsFloat(T);
                BRANCH(!(s < t || s > t));
                break;
            }
            case OP_BR_NE_F: {  // ordered and not equal
                float s = VM_AsFloat(S), t = VM_AsFloat(T);
                BRANCH(s < t || s > t);
                break;
            }
            case OP_BR_LT_F:
                BRANCH(VM_AsFloat(S) < VM_AsFloat(T));
                break;
            case OP_BR_LE_F:
                BRANCH(VM_AsFloat(S) <= VM_AsFloat(T));
                break;
            case OP_BR_GT_F:
                BRANCH(VM_AsFloat(S) > VM_AsFloat(T));
                break;
            case OP_BR_GE_F:
                BRANCH(VM_AsFloat(S) >= VM_AsFloat(T));
                break;
            case OP_LOAD8:  // T = image[T & mask], 8 bits
                T = image[UT & mask];
                pc++;
                break;
            case OP_LOAD16: {  // 16 bits, zero-extended
                uint16_t v;
                memcpy(&v, image + (UT & mask), 2);
                T = v;
                pc++;
                break;
            }
            case OP_LOAD32:  // 32 bits (the spare bytes cover the last address)
                T = VM_ReadWord(image + (UT & mask));
                pc++;
                break;
            case OP_STORE8:  // image[S & mask] = T; pop 2
                image[US & mask] = (byte)T;
                sp -= 2;
                pc++;
                break;
            case OP_STORE16: {
                uint16_t v = (uint16_t)T;
                memcpy(image + (US & mask), &v, 2);
                sp -= 2;
                pc++;
                break;
            }
            case OP_STORE32:
                VM_WriteWord(image + (US & mask), T);
                sp -= 2;
                pc++;
                break;
            case OP_STORE_ARG:  // image[(programStack + n) & mask] = T; pop 1
                VM_WriteWord(image + (((uint32_t)programStack + (uint32_t)OPERAND) & mask), T);
                sp--;
                pc += 2;
                break;
            case OP_BLOCK_COPY:  // copy n bytes from T to S; pop 2
                VM_BlockCopy(US, UT, (uint32_t)OPERAND);
                sp -= 2;
                pc += 2;
                break;
            case OP_EXTEND8:  // sign-extend the low 8 bits
                T = (int8_t)T;
                pc++;
                break;
            case OP_EXTEND16:
                T = (int16_t)T;
                pc++;
                break;
            case OP_NEG:
                T = (int32_t)(0u - UT);
                pc++;
                break;
            case OP_ADD:  // S = S + T; pop 1
                S = (int32_t)(US + UT);
                sp--;
                pc++;
                break;
            case OP_SUB:
                S = (int32_t)(US - UT);
                sp--;
                pc++;
                break;
            case OP_DIV:  // signed, toward zero
                if (T == 0) Com_Error(ERRLVL_DROP, "VM integer division by zero");
                if (T == -1 && S == INT32_MIN) Com_Error(ERRLVL_DROP, "VM integer division overflow");
                S = S / T;
                sp--;
                pc++;
                break;
            case OP_DIV_U:
                if (T == 0) Com_Error(ERRLVL_DROP, "VM integer division by zero");
                S = (int32_t)(US / UT);
                sp--;
                pc++;
                break;
            case OP_MOD:  // remainder with the sign of S
                if (T == 0) Com_Error(ERRLVL_DROP, "VM integer division by zero");
                if (T == -1 && S == INT32_MIN) Com_Error(ERRLVL_DROP, "VM integer division overflow");
                S = S % T;
                sp--;
                pc++;
                break;
            case OP_MOD_U:
                if (T == 0) Com_Error(ERRLVL_DROP, "VM integer division by zero");
                S = (int32_t)(US % UT);
                sp--;
                pc++;
                break;
            case OP_MUL:  // low 32 bits
            case OP_MUL_U:
                S = (int32_t)(US * UT);
                sp--;
                pc++;
                break;
            case OP_AND:
                S = S & T;
                sp--;
                pc++;
                break;
            case OP_OR:
                S = S | T;
                sp--;
                pc++;
                break;
            case OP_XOR:
                S = S ^ T;
                sp--;
                pc++;
                break;
            case OP_NOT:
                T = ~T;
                pc++;
                break;
            case OP_SHL:  // count & 31
                S = (int32_t)(US << (UT & 31));
                sp--;
                pc++;
                break;
            case OP_SHR:  // sign bits in
                S = S >> (UT & 31);
                sp--;
                pc++;
                break;
            case OP_SHR_U:  // zeros in
                S = (int32_t)(US >> (UT & 31));
                sp--;
                pc++;
                break;
            case OP_NEG_F:
                T = VM_AsInt(-VM_AsFloat(T));
                pc++;
                break;
            case OP_ADD_F:
                S = VM_AsInt(VM_AsFloat(S) + VM_AsFloat(T));
                sp--;
                pc++;
                break;
            case OP_SUB_F:
                S = VM_AsInt(VM_AsFloat(S) - VM_AsFloat(T));
                sp--;
                pc++;
                break;
            case OP_DIV_F:
                S = VM_AsInt(VM_AsFloat(S) / VM_AsFloat(T));
                sp--;
                pc++;
                break;
            case OP_MUL_F:
                S = VM_AsInt(VM_AsFloat(S) * VM_AsFloat(T));
                sp--;
                pc++;
                break;
            case OP_INT_TO_FLOAT:  // nearest float
                T = VM_AsInt((float)T);
                pc++;
                break;
            case OP_FLOAT_TO_INT:  // current rounding mode (to nearest)
                T = yftolsse(VM_AsFloat(T));
                pc++;
                break;
            case OP_STREAM_END:
                Com_Error(ERRLVL_DROP, "VM program counter out of range");
            default:  // opcodes above the list: nothing
                pc++;
                break;
        }
    }

#undef T
#undef S
#undef OPERAND
#undef UT
#undef US
#undef BRANCH

done:
    vm->executing = 0;
    if (sp != 1 || opStack[0] != VM_OPSTACK_GUARD) {
        Com_Error(ERRLVL_DROP, "Interpreter error: opStack[0] = %X, opStackOfs = %d", (unsigned)opStack[0], sp);
    }
    vm->programStack = savedStack;
    return opStack[1];
}

// ===========================================================================
// debugging aids
// ===========================================================================

void VM_StackTrace(vm_t *vm, int programCounter, int programStack) {
    const uint32_t mask = (uint32_t)vm->addressMask;
    int count = 0;
    do {
        Com_Printf("%s\n", VM_ValueToSymbol(vm, programCounter));
        programStack = VM_ReadWord(vm->dataImage + (((uint32_t)programStack + 4) & mask));
        programCounter = VM_ReadWord(vm->dataImage + ((uint32_t)programStack & mask));
    } while (programCounter != -1 && ++count < 32);
}

const char *VM_Indent(vm_t *vm) {
    static const char spaces[] = "                                                                                ";
    int level = vm->callDepth;
    if (level > 20) level = 20;  // at most 40 spaces
    if (level < 0) level = 0;
    return spaces + sizeof(spaces) - 1 - 2 * level;
}
