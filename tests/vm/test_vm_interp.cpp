// The interpreter on assembled modules: every opcode's arithmetic, branches
// (NaN compares included), calls and recursion, system calls and nested entry
// calls, the data-image mask, block copies, and the faults a hostile module
// can provoke, each stopped by a drop error.
#include <climits>
#include <cmath>
#include <cstdio>

#include "vm/vm_fixture.h"

// Small modules written as assembler text are assembled, loaded and called from the host, and the
// returned 32-bit integer or the raised error is compared with a known value. Tables of cases
// drive the arithmetic, branch and fault tests, while the longer scenarios keep the vm_t so that
// its stack and counters can be inspected after the call. System call handlers receive just an
// argument array, so they share data with their test through file statics, which must be set
// before VM_Call runs the module. Offsets in the module text depend on the enter size: the call
// number lies at that size plus 8, and the arguments follow in steps of 4 bytes.
class VmInterpTest : public VmTest {};

// ===========================================================================
// arithmetic
// ===========================================================================

struct opCase_t {
    const char *op;
    // s is pushed first and t second, so s is the left operand: "sub" with 5 and 7 expects -2.
    int32_t s, t;  // t unused by unary operations
    // Compared as a raw 32-bit integer, so a float result is given by its bit pattern. The
    // division fault table uses this field as a flag instead: nonzero selects the overflow
    // message, zero the division by zero message.
    int32_t expected;
};

// Floats travel through the module as integers holding their bits, because push_const is printed
// with %d: 1.0f becomes 0x3F800000, that is 1065353216.
static int32_t F(float f) { return VMT_Bits(f); }

TEST_F(VmInterpTest, EveryOperationComputesItsResult) {
    // Signed division truncates toward zero and the remainder takes the sign of the dividend: -7 /
    // 2 is -3 with remainder -1, as -3 * 2 - 1 = -7. Products keep their low 32 bits, so 0x10000 *
    // 0x10000 = 2^32 gives 0, and 0xFFFFFFFF * 2 = 0x1FFFFFFFE gives 0xFFFFFFFE, which is -2. A
    // float division by zero yields infinity, unlike the integer one, which is an error.
    const opCase_t binary[] = {
        {"add", 7, 5, 12},
        {"add", INT_MAX, 1, INT_MIN},
        {"sub", 5, 7, -2},
        {"div", -7, 2, -3},
        {"div", 7, -2, -3},
        {"div_u", (int32_t)0xFFFFFFFE, 2, 0x7FFFFFFF},
        {"mod", -7, 2, -1},
        {"mod", 7, -2, 1},
        {"mod_u", (int32_t)0xFFFFFFFF, 10, 5},
        {"mul", -3, 4, -12},
        {"mul", 0x10000, 0x10000, 0},
        {"mul_u", (int32_t)0xFFFFFFFF, 2, -2},
        {"and", 0xF0F0, 0xFF00, 0xF000},
        {"or", 0xF0F0, 0xFF00, 0xFFF0},
        {"xor", 0xF0F0, 0xFF00, 0x0FF0},
        {"shl", 1, 33, 2},  // the count is taken AND 31
        {"shl", 1, 31, INT_MIN},
        {"shr", -16, 2, -4},
        {"shr", -16, 33, -8},
        {"shr_u", INT_MIN, 31, 1},
        {"shr_u", -16, 28, 0xF},
        {"add_f", F(1.5f), F(2.25f), F(3.75f)},
        {"sub_f", F(1.0f), F(2.5f), F(-1.5f)},
        {"mul_f", F(1.5f), F(-2.0f), F(-3.0f)},
        {"div_f", F(1.0f), F(4.0f), F(0.25f)},
        {"div_f", F(1.0f), F(0.0f), F(INFINITY)},
    };
    // The extensions look at the low bits alone: 0x1FF keeps 0xFF, whose top bit is set, and
    // becomes -1, while 0x17F keeps 0x7F and stays positive. 16777217 is 2^24 + 1, which a float
    // cannot hold, so it rounds to 16777216. Negating INT_MIN wraps back to itself.
    const opCase_t unary[] = {
        {"neg", 5, 0, -5},
        {"neg", INT_MIN, 0, INT_MIN},
        {"not", 0, 0, -1},
        {"extend8", 0x1FF, 0, -1},
        {"extend8", 0x17F, 0, 0x7F},
        {"extend16", 0x18000, 0, -32768},
        {"neg_f", F(2.5f), 0, F(-2.5f)},
        {"int_to_float", -3, 0, F(-3.0f)},
        {"int_to_float", 16777217, 0, F(16777216.0f)},
        {"float_to_int", F(2.5f), 0, 2},  // to nearest, ties to even
        {"float_to_int", F(3.5f), 0, 4},
        {"float_to_int", F(-2.7f), 0, -3},
        {"float_to_int", F(NAN), 0, INT_MIN},  // the processor's "indefinite" value
    };
    char text[512];
    for (const opCase_t &c : binary) {
        // The value left on the operand stack at leave becomes the result of the call. The leave
        // size must match the enter size, or the return slot would be looked up at the wrong
        // place.
        snprintf(text, sizeof(text), "enter 8\npush_const %d\npush_const %d\n%s\nleave 8\n", c.s, c.t, c.op);
        vmtRun_t run = VMT_Run(text);
        // A raised error ends the whole test here, since the result would then mean nothing. A
        // wrong result below is recorded and the loop goes on to the next case.
        ASSERT_FALSE(run.error.raised) << c.op << ": " << run.error.text;
        EXPECT_EQ(run.result, c.expected) << c.op << " " << c.s << ", " << c.t;
    }
    for (const opCase_t &c : unary) {
        snprintf(text, sizeof(text), "enter 8\npush_const %d\n%s\nleave 8\n", c.s, c.op);
        vmtRun_t run = VMT_Run(text);
        ASSERT_FALSE(run.error.raised) << c.op << ": " << run.error.text;
        EXPECT_EQ(run.result, c.expected) << c.op << " " << c.s;
    }
}

TEST_F(VmInterpTest, DivisionFaultsAreDropErrors) {
    // INT_MIN / -1 would be 2147483648, one more than INT_MAX. The remainder of the same pair is
    // mathematically 0 but must be reported as an overflow too.
    const opCase_t cases[] = {
        {"div", 1, 0, 0}, {"div_u", 1, 0, 0}, {"mod", 1, 0, 0}, {"mod_u", 1, 0, 0}, {"div", INT_MIN, -1, 1}, {"mod", INT_MIN, -1, 1},
    };
    char text[256];
    for (const opCase_t &c : cases) {
        snprintf(text, sizeof(text), "enter 8\npush_const %d\npush_const %d\n%s\nleave 8\n", c.s, c.t, c.op);
        vmtRun_t run = VMT_Run(text);
        ASSERT_TRUE(run.error.raised) << c.op;
        EXPECT_EQ(run.error.level, ERRLVL_DROP);
        EXPECT_STREQ(run.error.text, c.expected ? "VM integer division overflow" : "VM integer division by zero");
    }
}

// ===========================================================================
// branches
// ===========================================================================

struct branchCase_t {
    const char *op;
    int32_t s, t;
    // True when control must reach the label, which makes the module return 1 instead of 0.
    bool taken;
};

TEST_F(VmInterpTest, BranchesCompareSignedUnsignedAndFloat) {
    const float nan = NAN;
    // The unsigned rows reuse -1 as 0xFFFFFFFF, the largest value, so 0 is below it there but
    // above it in the signed rows. 0.0f and -0.0f differ in their bits (0 and 0x80000000) yet must
    // be equal, so br_eq_f cannot compare integers. The NaN rows are the reverse of C++, where NaN
    // == x is false and NaN != x is true; a plain C++ comparison in the interpreter would fail
    // them.
    const branchCase_t cases[] = {
        {"br_eq", 3, 3, true},
        {"br_eq", 3, 4, false},
        {"br_ne", 3, 4, true},
        {"br_ne", 3, 3, false},
        {"br_lt", -1, 0, true},
        {"br_lt", 0, 0, false},
        {"br_le", 0, 0, true},
        {"br_le", 1, 0, false},
        {"br_gt", 0, -1, true},
        {"br_gt", 0, 0, false},
        {"br_ge", 0, 0, true},
        {"br_ge", -1, 0, false},
        {"br_lt_u", 0, -1, true},
        {"br_lt_u", -1, 0, false},
        {"br_le_u", -1, -1, true},
        {"br_gt_u", -1, 0, true},
        {"br_gt_u", 0, -1, false},
        {"br_ge_u", 0, -1, false},
        {"br_eq_f", F(1.0f), F(1.0f), true},
        {"br_eq_f", F(0.0f), F(-0.0f), true},
        {"br_eq_f", F(1.0f), F(2.0f), false},
        {"br_ne_f", F(1.0f), F(2.0f), true},
        {"br_ne_f", F(2.0f), F(2.0f), false},
        {"br_lt_f", F(-1.0f), F(1.0f), true},
        {"br_lt_f", F(1.0f), F(1.0f), false},
        {"br_le_f", F(1.0f), F(1.0f), true},
        {"br_gt_f", F(2.0f), F(1.0f), true},
        {"br_gt_f", F(1.0f), F(2.0f), false},
        {"br_ge_f", F(1.0f), F(1.0f), true},
        {"br_ge_f", F(0.5f), F(1.0f), false},
        // unordered compares: only the equality branch is taken
        {"br_eq_f", F(nan), F(1.0f), true},
        {"br_eq_f", F(1.0f), F(nan), true},
        {"br_ne_f", F(nan), F(1.0f), false},
        {"br_lt_f", F(nan), F(1.0f), false},
        {"br_le_f", F(nan), F(1.0f), false},
        {"br_gt_f", F(nan), F(1.0f), false},
        {"br_ge_f", F(1.0f), F(nan), false},
    };
    char text[512];
    for (const branchCase_t &c : cases) {
        // Both ways out push one value and leave the same frame, so the result depends on nothing
        // but the branch. A branch that left its operands on the stack would fail at leave.
        snprintf(text, sizeof(text),
                 "enter 8\npush_const %d\npush_const %d\n%s taken\npush_const 0\nleave 8\n"
                 "taken:\npush_const 1\nleave 8\n",
                 c.s, c.t, c.op);
        vmtRun_t run = VMT_Run(text);
        ASSERT_FALSE(run.error.raised) << c.op << ": " << run.error.text;
        EXPECT_EQ(run.result, c.taken ? 1 : 0) << c.op << " " << c.s << ", " << c.t;
    }
}

// ===========================================================================
// calls, frames and the entry convention
// ===========================================================================


TEST_F(VmInterpTest, RecursiveCallsReturnThroughTheirFrames) {
    vm_t *vm = VMT_Load("fib", vmtFibText);
    ASSERT_NE(vm, nullptr);
    // Saved before the first call, because each entry call must give back the stack space it took,
    // however deep the recursion went.
    int top = vm->programStack;
    EXPECT_EQ(VM_Call(vm, 0, 20), 6765);
    EXPECT_EQ(VM_Call(vm, 0, 1), 1);
    // the stack is back where it started, and so is the call depth
    EXPECT_EQ(vm->programStack, top);
    EXPECT_EQ(vm->callDepth, 0);
}

TEST_F(VmInterpTest, EntryFrameHoldsTheCallNumberAndTwelveArguments) {
    // returns callNum * 1000 + the sum of the 12 arguments
    std::string text = "enter 8\npush_local 16\nload32\npush_const 1000\nmul\n";
    // With enter 8 the call number is at 16, so argument 0 is at 20 and argument 11 at 20 + 44 =
    // 64. The last word ends at 68, which is the 8 bytes of the module's own frame plus the 60
    // bytes of the entry frame.
    for (int i = 0; i < 12; i++) text += "push_local " + std::to_string(20 + 4 * i) + "\nload32\nadd\n";
    text += "leave 8\n";
    vm_t *vm = VMT_Load("entry", text.c_str());
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12), 7000 + 78);
    EXPECT_EQ(VM_Call(vm, 2, -5), 2000 - 5);  // missing arguments are 0
}

TEST_F(VmInterpTest, IndentIsTwoSpacesPerCallLevelUpToForty) {
    // A zeroed vm_t with no module loaded is enough here, as the indent follows from callDepth.
    // Depth 3 gives 6 spaces; depth 30 would give 60 and is cut to 40.
    vm_t vm{};
    EXPECT_STREQ(VM_Indent(&vm), "");
    vm.callDepth = 3;
    EXPECT_STREQ(VM_Indent(&vm), "      ");
    vm.callDepth = 30;
    EXPECT_EQ(strlen(VM_Indent(&vm)), 40u);
}

TEST_F(VmInterpTest, BreakpointsAreCountedAndSkipIsNothing) {
    // The invalid opcode and the number 200 must also be passed over without an error or any
    // effect on the result, and neither may add to breakHits.
    vm_t *vm = VMT_Load("brk", "enter 8\nbreakpoint\nskip\ninvalid\nop200\nbreakpoint\npush_const 9\nleave 8\n");
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, 0), 9);
    EXPECT_EQ(vm->breakHits, 2);
}

// ===========================================================================
// system calls
// ===========================================================================

static intptr_t recordedArgs[16];
// A handler is not told which module called it, so a test that reenters its module stores it here
// after loading and before VM_Call.
static vm_t *nestedVM;

// Copies the arguments out because the test looks at them after the call has ended. It reads
// sixteen entries, the call number and fifteen arguments, so the interpreter must supply an array
// of at least that length.
static intptr_t RecordSyscall(intptr_t *args) {
    memcpy(recordedArgs, args, sizeof(recordedArgs));
    return args[0] == 100 ? 0x123456789LL : 0;  // cut to 32 bits by the interpreter
}

TEST_F(VmInterpTest, SystemCallPassesFifteenSignExtendedArguments) {
    // system call 100 (target -101) with arguments -1, 2, -3 ... 15
    std::string text = "enter 68\n";
    // Argument i is stored at offset 4 + 4 * i, from 8 for the first to 64 for the fifteenth,
    // which ends at 68 and so just fits the frame. The odd ones are negative to show the widening
    // to intptr_t: -1 must arrive as -1, not as 4294967295.
    for (int i = 1; i <= 15; i++) {
        text += "push_const " + std::to_string(i % 2 ? -i : i) + "\nstore_arg " + std::to_string(4 + 4 * i) + "\n";
    }
    text += "push_const -101\ncall\nleave 68\n";
    vm_t *vm = VMT_Load("sys15", text.c_str(), RecordSyscall);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, 0), 0x23456789);
    EXPECT_EQ(recordedArgs[0], 100);
    for (int i = 1; i <= 15; i++) EXPECT_EQ(recordedArgs[i], i % 2 ? -i : i) << i;
}

static int callNumbers[2], callCount;
static intptr_t CountSyscall(intptr_t *args) {
    // The bound keeps further system calls from writing past the array.
    if (callCount < 2) callNumbers[callCount++] = (int)args[0];
    return 0;
}

TEST_F(VmInterpTest, SystemCallNumbersFollowMinusOneMinusTarget) {
    // The drop removes the first call's result, so that the second one alone is left on the
    // operand stack at leave.
    vm_t *vm = VMT_Load("sysnum", "enter 68\npush_const -1\ncall\ndrop\npush_const -5\ncall\nleave 68\n", CountSyscall);
    ASSERT_NE(vm, nullptr);
    // The counter is static and keeps its value between runs of the test, so it is cleared before
    // the module is called.
    callCount = 0;
    VM_Call(vm, 0);
    ASSERT_EQ(callCount, 2);
    EXPECT_EQ(callNumbers[0], 0);  // -1 is system call 0
    EXPECT_EQ(callNumbers[1], 4);  // -5 is system call 4
}

// Command 0 makes system call 7, whose handler calls the module again with
// command 1; command 1 doubles its argument.
static intptr_t NestedSyscall(intptr_t *args) {
    // Another call number returns -1, which then becomes the module's result and fails the
    // comparison with 43.
    if (args[0] != 7) return -1;
    // Adding 1 shows that the nested result passed through this handler: 21 is doubled to 42 by
    // the inner call and comes back as 43.
    return VM_Call(nestedVM, 1, (int)args[1]) + 1;
}

TEST_F(VmInterpTest, NestedEntryFromASystemCallBuildsItsFramesBelow) {
    // With enter 68 the call number is at 68 + 8 = 76 and argument 0 at 80. Offset 8 inside the
    // frame is the first outgoing argument, which the handler sees as args[1]. The nested call
    // needs stack space of its own below this frame, or it would overwrite the values of the outer
    // call.
    const char *text = R"(
        enter 68
        push_local 76       ; call number
        load32
        push_const 1
        br_eq double
        push_const 21
        store_arg 8
        push_const -8       ; system call 7
        call
        leave 68
    double:
        push_local 80
        load32
        push_const 2
        mul
        leave 68
    )";
    nestedVM = VMT_Load("nested", text, NestedSyscall);
    ASSERT_NE(nestedVM, nullptr);
    int top = nestedVM->programStack;
    EXPECT_EQ(VM_Call(nestedVM, 0), 43);
    EXPECT_EQ(nestedVM->programStack, top);
    EXPECT_EQ(currentVM, nestedVM);
}

// ===========================================================================
// the data image
// ===========================================================================

TEST_F(VmInterpTest, LoadsAndStoresAreMaskedIntoTheImage) {
    // The low 20 bits of 0xFFF00010 are 0x00010, so the mask of any image from 32 bytes to 1 MB
    // turns the address into 16. Reading back through the plain address 16 shows that both name
    // the same word.
    const char *text = R"(
        enter 8
        push_const 0xFFF00010   ; far past the image: lands at address 16
        push_const 0x55
        store32
        push_const 16
        load32
        leave 8
    .data
        .word 0
    )";
    vmtRun_t run = VMT_Run(text);
    ASSERT_FALSE(run.error.raised) << run.error.text;
    EXPECT_EQ(run.result, 0x55);
}

// A load32 at the last address takes one byte from the image and three from behind it. The
// allocation is therefore 4 bytes longer than the image size of addressMask + 1, and those bytes
// must be zero for the result to be 0xAB.
TEST_F(VmInterpTest, LastAddressReadsIntoTheSpareBytes) {
    vm_t *vm = VMT_Load("spare", R"(
        enter 8
        push_const -1           ; 0xffffffff & mask = the image's last byte
        push_const 0xAB
        store8
        push_const -1
        load32
        leave 8
    )");
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, 0), 0xAB);
    EXPECT_EQ(vm->dataAllocated, vm->addressMask + 5);
}

TEST_F(VmInterpTest, StoreArgOperandIsUnsigned) {
    // Read as a signed byte, 255 would be -1 and the value would land just below the frame. The
    // frame of 300 bytes keeps offsets 255 to 258 inside it, and push_local reads the same place
    // back.
    vm_t *vm = VMT_Load("arg255", "enter 300\npush_const 77\nstore_arg 255\npush_local 255\nload32\nleave 300\n");
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, 0), 77);
}

TEST_F(VmInterpTest, BlockCopyStaysInsideTheImage) {
    // copies 16 bytes from address 0 to the address given as argument 0
    const char *text = R"(
        enter 8
        push_local 20
        load32
        push_const src
        block_copy 16
        push_local 20
        load32
        load32
        leave 8
    .data
    src:
        .word 0x11223344, 2, 3, 4
    )";
    vm_t *vm = VMT_Load("copy", text);
    ASSERT_NE(vm, nullptr);
    int size = vm->addressMask + 1;
    // The check goes by the address just after the copy: size - 17 + 16 = size - 1 is still an
    // image address, while size - 16 + 16 = size is not. The destination is pushed before the
    // source, and the module then reads the first copied word back.
    EXPECT_EQ(VM_Call(vm, 0, size - 17), 0x11223344);            // ends at the last byte: done
    thError_t e = TH_Catch([&] { VM_Call(vm, 0, size - 16); });  // ends at the image size: refused
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "OP_BLOCK_COPY out of range!");
}

// ===========================================================================
// hostile modules
// ===========================================================================

struct faultCase_t {
    const char *what;
    const char *text;
    // The complete message, compared exactly, so a case also fails when a different check stops
    // the module first.
    const char *error;
};

TEST_F(VmInterpTest, HostileModulesAreStoppedWithDropErrors) {
    // The operand stack index is a byte, so one drop too many turns 0 into 255. Target 4 is the
    // first bad one for a module of instructions 0 to 3. "enter -64" raises the stack by more than
    // the 60 bytes of the entry frame, and with "enter 0" the fifteenth system call argument would
    // end at offset 68, again past those 60 bytes. In the last case, counting each opcode and
    // operand as one word, the operand 21 is word 14, and the two zeros pushed before leave are
    // the values for the branch to compare.
    const faultCase_t cases[] = {
        {"two values left", "enter 8\npush_const 1\npush_const 2\nleave 8\n", "Interpreter error: opStack[0] = DEADBEEF, opStackOfs = 2"},
        {"stack underflow", "enter 8\ndrop\nleave 8\n", "Interpreter error: opStack[0] = DEADBEEF, opStackOfs = 255"},
        {"computed call past the code", "enter 8\npush_const 4\ncall\nleave 8\n", "VM program counter out of range in OP_CALL"},
        {"computed jump to the instruction count", "enter 8\npush_const 4\njump\nleave 8\n", "VM program counter out of range in OP_JUMP"},
        {"forged return slot", "enter 8\npush_local 8\npush_const 999999\nstore32\nleave 8\n",
         "VM program counter out of range in OP_LEAVE"},
        {"running off the code", "enter 8\npush_const 1\n", "VM program counter out of range"},
        {"frame below the image", "enter 0x7ffffff0\nleave 0x7ffffff0\n", "VM program stack out of range in OP_ENTER"},
        {"frame above the image", "enter -64\nleave 8\n", "VM program stack out of range in OP_ENTER"},
        {"leave above the image", "enter 8\nleave 100\n", "VM program stack out of range in OP_LEAVE"},
        {"endless recursion", "loop:\nenter 16\npush_const loop\ncall\nleave 16\n", "VM program stack out of range in OP_ENTER"},
        {"system call frame past the top", "enter 0\npush_const -1\ncall\nleave 0\n", "VM program stack out of range in system call"},
        {"block copy past the image", "enter 8\npush_const 0\npush_const 0\nblock_copy -1\npush_const 0\nleave 8\n",
         "OP_BLOCK_COPY out of range!"},
        // the return slot names the operand of "push_const 21" (a branch opcode),
        // whose following word, opcode 255, would be taken as its target
        {"return into an operand that reads as a branch",
         "enter 8\npush_local 8\npush_const 14\nstore32\npush_const 0\npush_const 0\nleave 8\npush_const 21\nop255\n",
         "VM program counter out of range in a branch"},
    };
    for (const faultCase_t &c : cases) {
        vmtRun_t run = VMT_Run(c.text);
        ASSERT_TRUE(run.error.raised) << c.what;
        EXPECT_EQ(run.error.level, ERRLVL_DROP) << c.what;
        EXPECT_STREQ(run.error.text, c.error) << c.what;
    }
}

TEST_F(VmInterpTest, EntryFrameMustFitTheImage) {
    // an image of 32 bytes cannot hold the 60-byte entry frame
    vmAsmOutput_t m = VMA_Assemble("enter 8\npush_const 1\nleave 8\n.bss\n.space 32\n");
    // Loading such a module succeeds; it is the first entry call that must refuse to run it.
    vm_t *vm = VM_CreateFromImage("tiny", VMT_NullSyscall, VMMODE_INTERPRETED, m.file.data(), (int)m.file.size());
    ASSERT_NE(vm, nullptr);
    // The 60-byte frame would have to start at 32 - 60 = -28, below address 0.
    EXPECT_LT(vm->stackLimit, 0);
    thError_t e = TH_Catch([&] { VM_Call(vm, 0); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "VM program stack out of range in entry call");
}

// Entry calls nested through system calls until the stack runs out: the
// entry call that no longer fits is refused.
static intptr_t RecurseSyscall(intptr_t *args) { return VM_Call(nestedVM, 0); }

TEST_F(VmInterpTest, NestedEntriesExhaustTheStackSafely) {
    // A round takes 128 bytes of the module's stack, 60 for the entry frame and 68 for the
    // module's own, so the recursion ends after a number of rounds set by the image size.
    nestedVM = VMT_Load("deep", "enter 68\npush_const -1\ncall\nleave 68\n", RecurseSyscall);
    ASSERT_NE(nestedVM, nullptr);
    // The error is raised inside many nested VM_Call and handler frames and has to unwind them all
    // to reach this outermost catch.
    thError_t e = TH_Catch([&] { VM_Call(nestedVM, 0); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    // Whether the entry call or the module's enter runs out of space first depends on how much
    // stack is left in the last round, so only the common start of the message is checked.
    EXPECT_TRUE(strstr(e.text, "VM program stack out of range in ")) << e.text;
}
