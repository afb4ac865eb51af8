// The compiler's own behaviour: what it refuses to compile, the code's
// layout and protection, computed transfers (into the middle of expressions,
// outside the program, to system calls), frames the interpreter reaches only
// by wrapping, unbalanced procedures, exhausting the native stack, errors
// raised inside system calls, debug symbols, reloading, and freeing.
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "vm/vm_diff.h"

class VmX86Test : public VmTest {};

static vm_t *Compiled(const char *name, const char *text, int version = 1, vmSystemCall_t handler = VMT_NullSyscall) {
    return VMT_Load(name, text, handler, version, VMMODE_COMPILED);
}

// The error VM_CreateFromImage raises (or "") for a compiled module.
static std::string CompileError(const std::string &text, int version, void (*edit)(std::vector<uint8_t> *) = nullptr) {
    vmAsmOutput_t m = VMA_Assemble(VMT_WithStack(text.c_str()).c_str(), version);
    if (edit) edit(&m.file);
    Com_ClearErrorState();
    thError_t e = TH_Catch([&] { VM_CreateFromImage("refused", VMT_NullSyscall, VMMODE_COMPILED, m.file.data(), (int)m.file.size()); });
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
    if (e.raised) {
        EXPECT_EQ(e.level, ERRLVL_DROP) << e.text;
    }
    return e.raised ? e.text : "";
}

// ===========================================================================
// compiling
// ===========================================================================

TEST_F(VmX86Test, MalformedCodeIsRefusedWhenCompiled) {
    struct refused_t {
        const char *text;
        int version;
        const char *error;
    } cases[] = {
        {"enter 8\nskip\npush_const 1\nleave 8\n", 1, "VM_CompileX86: bad opcode 1 at offset 5"},
        {"enter 8\nop200\npush_const 1\nleave 8\n", 2, "VM_CompileX86: bad opcode 200 at offset 5"},
        {"enter 8\npush_const 5\njump\nleave 8\n", 1, "VM_CompileX86: jump target out of range at offset 5"},
        {"enter 8\npush_const -1\njump\nleave 8\n", 2, "VM_CompileX86: jump target out of range at offset 5"},
        {"enter 8\npush_const 4\ncall\nleave 8\n", 2, "VM_CompileX86: jump target out of range at offset 5"},
        // version 1: a constant call to no instruction fails when it runs
        {"enter 8\npush_const 4\ncall\nleave 8\n", 1, ""},
    };
    for (const refused_t &c : cases) EXPECT_EQ(CompileError(c.text, c.version), c.error) << c.text;

    // a branch to the instruction count (the interpreter refuses it as well)
    EXPECT_EQ(CompileError("enter 8\npush_const 1\npush_const 1\nbr_eq 6\npush_const 0\nleave 8\n", 1),
              "VM_CompileX86: jump target out of range at offset 15");
    // a jump-table target past the code
    EXPECT_EQ(CompileError("enter 8\npush_const 1\nleave 8\npast:\n.jump past\n", 2),
              "VM_CompileX86: jump target out of range at offset -1");
    // an operand cut off by the end of the code segment (its length lowered by 2)
    EXPECT_EQ(CompileError("enter 8\npush_const 1\nleave 8\n", 1,
                           [](std::vector<uint8_t> *f) {
                               int32_t length = (*f)[12] | ((*f)[13] << 8);
                               VMA_SetHeaderField(f, 12, length - 2);
                           }),
              "VM_CompileX86: pc > header->codeLength");
}

TEST_F(VmX86Test, CodeIsReadAndExecuteOnlyAndTheTableRunsInOrder) {
    std::string text = "enter 8\npush_const 0\n";
    for (int i = 0; i < 48; i++) text += "push_const " + std::to_string(i) + "\nadd\n";
    text += "invalid\nleave 8\n";  // 100 instructions
    vm_t *vm = Compiled("layout", text.c_str());
    ASSERT_NE(vm, nullptr);
    ASSERT_EQ(vm->numInstructions, 100);
    EXPECT_EQ(vm->isCompiled, 1);
    EXPECT_EQ(VM_Call(vm, 0), 47 * 48 / 2);
    intptr_t begin = (intptr_t)vm->codeImage, end = begin + vm->codeLength;
    EXPECT_EQ(vm->instructionTable[0], begin + vm->programOffset);
    for (int i = 0; i < vm->numInstructions; i++) {
        EXPECT_GE(vm->instructionTable[i], begin) << i;
        EXPECT_LT(vm->instructionTable[i], end) << i;
        if (i) {
            EXPECT_GE(vm->instructionTable[i], vm->instructionTable[i - 1]) << i;
        }
    }

    // the mapping is readable and executable, never writable
    auto protection = [](intptr_t address) -> std::string {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            unsigned long lo, hi;
            char perms[8];
            if (sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) == 3 && (unsigned long)address >= lo && (unsigned long)address < hi) {
                return perms;
            }
        }
        return "unmapped";
    };
    EXPECT_EQ(protection(begin).substr(0, 3), "r-x");
    EXPECT_EQ(protection(end - 1).substr(0, 3), "r-x");

    // freeing the module returns the mapping
    VM_Free(vm);
    EXPECT_EQ(protection(begin), "unmapped");
}

TEST_F(VmX86Test, VmInfoReportsTheMachineCode) {
    vm_t *vm = Compiled("info", "enter 8\npush_const 1\nleave 8\n");
    ASSERT_NE(vm, nullptr);
    TH_CaptureBegin();
    Cmd_ExecuteString("vminfo");
    char expected[256];
    snprintf(expected, sizeof(expected), "info : compiled on load\n    code length : %7i\n", vm->codeLength);
    EXPECT_TRUE(strstr(TH_Captured(), expected)) << TH_Captured();
}

// ===========================================================================
// computed transfers
// ===========================================================================

// A computed jump may land on any instruction, cached values or not: argument
// 0 picks the instruction (after the first six, which set the stack up).
TEST_F(VmX86Test, ComputedJumpsMayEnterAnyInstruction) {
    const char *text = R"(
        enter 16
        push_const 100
        push_const 20
        push_local 28       ; argument 0: where to go
        load32
        jump
        push_const 3
        push_const 4
        mul
        add
        push_local 32
        load32
        xor
        push_const 7
        shl
        sub
        push_const 0x5555
        push_local 32
        load32
        and
        add
        leave 16
    )";
    std::vector<vmdCall_t> calls;
    for (int target = 6; target <= 21; target++) {
        calls.push_back({0, target, 0x1234});
        calls.push_back({0, target, -9});
    }
    for (int version = 1; version <= 2; version++) EXPECT_EQ(VMD_CompareText(text, calls, version), "") << version;
}

TEST_F(VmX86Test, ComputedJumpOutsideTheProgramStops) {
    vm_t *vm = Compiled("outside", "enter 8\npush_local 20\nload32\njump\nleave 8\n");
    ASSERT_NE(vm, nullptr);
    for (int target : {5, -1, INT_MAX, INT_MIN}) {
        Com_ClearErrorState();
        thError_t e = TH_Catch([&] { VM_Call(vm, 0, target); });
        EXPECT_TRUE(e.raised) << target;
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_STREQ(e.text, "program tried to execute code outside VM") << target;
    }
}

static intptr_t lastSyscall;
static intptr_t NoteSyscall(intptr_t *args) {
    lastSyscall = args[0];
    return 1000 + args[0];
}

TEST_F(VmX86Test, ComputedCallOfANegativeTargetIsASystemCall) {
    // the target comes from argument 0: -5 is system call 4
    vm_t *vm = Compiled("negcall", "enter 68\npush_local 80\nload32\ncall\nleave 68\n", 1, NoteSyscall);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, 0, -5), 1004);
    EXPECT_EQ(lastSyscall, 4);
    EXPECT_EQ(VM_Call(vm, 0, -101), 1100);
    EXPECT_EQ(lastSyscall, 100);
}

// ===========================================================================
// frames
// ===========================================================================

// Frame offsets that reach past the image's top wrap to its bottom in the
// interpreter; the compiled procedure falls back to masked accesses.
TEST_F(VmX86Test, FramesPastTheImageTopWrapAsInterpreted) {
    const char *text = R"(
        enter 8
        push_local 4000         ; past the top: wraps to the globals
        push_local 20
        load32
        store32
        push_local 12
        push_const 5
        store32
        push_const glob
        load32
        push_local 4000
        load32
        add
        push_local 12
        load32
        add
        leave 8
    .data
    glob:
        .space 4096
    )";
    for (int version = 1; version <= 2; version++) {
        EXPECT_EQ(VMD_CompareText(text, {{0, 11, 0}, {0, -3, 0}}, version), "") << version;
    }
}

// A procedure whose LEAVE does not undo its ENTER moves its caller's frame
// (each copies its return position to where the interpreter will read it).
// Here the frame moves so far up that the caller's frame offsets wrap: the
// compiled caller goes on with masked accesses, as interpreted.
TEST_F(VmX86Test, UnbalancedProceduresMoveTheFrameAsInterpreted) {
    const char *text = R"(
        enter 200
        push_local 60
        push_local 212          ; argument 0
        load32
        store32
        push_const shift
        call
        drop
        push_local 60           ; 64 bytes further up now
        load32
        push_local 216          ; past the image's end: wraps
        load32
        add
        push_local 212
        push_const 77
        store32
        push_const down
        call
        add
        push_local 60
        load32
        add
        leave 200
    shift:
        enter 8
        push_local 72
        push_local 8
        load32
        store32
        push_const 1
        leave 72
    down:
        enter 72
        push_local 8
        push_local 72
        load32
        store32
        push_const 2
        leave 8
    .data
        .word 5, 6, 7, 8, 9, 10
    )";
    for (int version = 1; version <= 2; version++) {
        EXPECT_EQ(VMD_CompareText(text, {{0, 5, 7}, {0, -1, 100}}, version), "") << version;
    }
}

// Endless recursion that never lowers the frame is stopped before the native
// stack runs out (the interpreter would spin forever); one that does stops
// at the stack's end.
TEST_F(VmX86Test, RecursionThatKeepsTheFrameStopsOnTheNativeStack) {
    struct endless_t {
        const char *text;
        const char *error;
    } cases[] = {
        {"self:\nenter 0\npush_const self\ncall\nleave 0\n", "VM program stack out of range in OP_ENTER"},
        {"enter 8\nloop:\npush_const loop\ncall\nleave 8\n", "VM program stack out of range in OP_CALL"},
        {"enter 8\nloop:\npush_local 20\nload32\ncall\nleave 8\n", "VM program stack out of range in OP_CALL"},
        {"self:\nenter 16\npush_const up\ncall\npush_const self\ncall\nleave 16\nup:\nenter 8\npush_const 0\nleave 24\n",
         "VM program stack out of range in OP_ENTER"},
        // balanced, checking no native stack: the frame reaches the stack's end first
        {"self:\nenter 8\npush_const self\ncall\nleave 8\n", "VM program stack out of range in OP_ENTER"},
    };
    for (const endless_t &c : cases) {
        vm_t *vm = Compiled("endless", c.text);
        ASSERT_NE(vm, nullptr);
        Com_ClearErrorState();
        thError_t e = TH_Catch([&] { VM_Call(vm, 0, 1); });
        EXPECT_TRUE(e.raised) << c.text;
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_STREQ(e.text, c.error) << c.text;
        // and the module can be called again
        Com_ClearErrorState();
        e = TH_Catch([&] { VM_Call(vm, 0, 1); });
        EXPECT_STREQ(e.text, c.error) << c.text;
        VM_Forced_Unload_Start();
        VM_Free(vm);
        VM_Forced_Unload_Done();
    }
}

// ===========================================================================
// errors inside system calls
// ===========================================================================

static vm_t *errorVM;
static int errorCalls;
static intptr_t FailingSyscall(intptr_t *args) {
    errorCalls++;
    if (args[1] == 13) Com_Error(ERRLVL_DROP, "handler refused %d", (int)args[1]);
    return args[1] * 2;
}

TEST_F(VmX86Test, AnErrorInASystemCallLeavesTheModuleUsable) {
    const char *text = R"(
        enter 68
        push_local 80       ; argument 0
        load32
        store_arg 8
        push_const -2       ; system call 1
        call
        push_const 1
        add
        leave 68
    )";
    errorVM = Compiled("failing", text, 1, FailingSyscall);
    ASSERT_NE(errorVM, nullptr);
    vm_t *interp = VMT_Load("failingi", text, FailingSyscall);
    ASSERT_NE(interp, nullptr);
    for (vm_t *vm : {errorVM, interp}) {
        int top = vm->programStack;
        EXPECT_EQ(VM_Call(vm, 0, 4), 9);
        Com_ClearErrorState();
        thError_t e = TH_Catch([&] { VM_Call(vm, 0, 13); });
        EXPECT_TRUE(e.raised);
        EXPECT_STREQ(e.text, "handler refused 13");
        // the error path frees modules (the frame left behind goes with them);
        // until then the module still answers
        EXPECT_EQ(VM_Call(vm, 0, 20), 41);
        EXPECT_EQ(currentVM, vm);
        EXPECT_LE(vm->programStack, top);
    }
}

// ===========================================================================
// symbols, reloading
// ===========================================================================

using VmX86FilesTest = VmFilesFixture;

TEST_F(VmX86FilesTest, SymbolsNameOffsetsIntoTheMachineCode) {
    WriteModule(BASEGAME, "ysym", "vmMain:\nenter 8\npush_const helper\ncall\nleave 8\nhelper:\nenter 8\npush_const 3\nleave 8\n");
    StartFiles();
    Cvar_Set("developer", "1");
    vm_t *vm = VM_Create("ysym", VMT_NullSyscall, VMMODE_COMPILED);
    ASSERT_NE(vm, nullptr);
    ASSERT_EQ(vm->isCompiled, 1);
    ASSERT_EQ(vm->symbolCount, 2);
    // a code address cut to 32 bits would be meaningless: the offset is kept
    int helper = (int)(vm->instructionTable[4] - (intptr_t)vm->codeImage);
    EXPECT_EQ(VM_SymbolToValue(vm, "helper"), helper);
    EXPECT_EQ(VM_SymbolToValue(vm, "vmMain"), vm->programOffset);
    EXPECT_STREQ(VM_ValueToSymbol(vm, helper + 2), "helper+2");
    EXPECT_EQ(VM_Call(vm, 0), 3);
}

TEST_F(VmX86FilesTest, RestartResetsTheDataAndKeepsTheCode) {
    WriteModule(BASEGAME, "ycount", vmtCounterText);
    StartFiles();
    vm_t *vm = VM_Create("ycount", VMT_NullSyscall, VMMODE_COMPILED);
    ASSERT_NE(vm, nullptr);
    byte *code = vm->codeImage;
    EXPECT_EQ(VM_Call(vm, 0, 10), 10);
    EXPECT_EQ(VM_Call(vm, 0, 5), 15);
    EXPECT_EQ(VM_Restart(vm, qfalse), vm);
    EXPECT_EQ(vm->codeImage, code);
    EXPECT_EQ(VM_Call(vm, 0, 1), 1);
}
