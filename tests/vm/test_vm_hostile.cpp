// Hostile modules against both engines: loads and stores at every edge of the
// data image, block copies with hostile lengths and addresses, frames that
// leave the program stack, operand stacks run past their 256 slots (the
// compiled code must wrap its index exactly as the interpreter does), computed
// calls and jumps to bad targets, out-of-range system-call numbers, division
// faults, float conversions of NaN and infinities, code that runs off its end,
// exhausted stacks, and modules too large to compile. Each program runs
// interpreted and compiled, in both file versions, through the differential
// harness, which also watches the bytes behind each data image.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "vm/vm_diff.h"

class VmHostileTest : public VmTest {};

struct vmhProgram_t {
    std::string what;
    std::string text;
    std::vector<vmdCall_t> calls;
};

// Every program the same compiled as interpreted, in both file versions.
static void VMH_ExpectSame(const std::vector<vmhProgram_t> &programs) {
    for (const vmhProgram_t &p : programs) {
        for (int version = 1; version <= 2; version++) {
            EXPECT_EQ(VMD_CompareText(p.text.c_str(), p.calls, version), "") << p.what << " (version " << version << "):\n" << p.text;
        }
    }
}

static std::string VMH_Format(const char *fmt, ...) Y_PRINTF(1, 2);
static std::string VMH_Format(const char *fmt, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    return text;
}

// Test modules get a 64 KiB stack after 100 bytes of data: a 128 KiB image.
static const int32_t vmhImage = 131072;
static const char *const vmhData = ".data\n.space 100\n";

// ===========================================================================
// the data image
// ===========================================================================

TEST_F(VmHostileTest, LoadsAndStoresAtEveryEdgeStayInTheImage) {
    const int32_t far = (int32_t)0x8001FFFF;  // the last byte, through the mask
    const int32_t addresses[] = {
        vmhImage - 4, vmhImage - 3, vmhImage - 2, vmhImage - 1, vmhImage, vmhImage + 3, -1, -2, -3, -4, INT_MIN, INT_MAX, far, 0, 1};
    const char *widths[] = {"8", "16", "32"};
    std::vector<vmhProgram_t> list;
    for (const char *w : widths) {
        // address and value from the arguments: masked in registers
        std::vector<vmdCall_t> calls;
        for (int32_t a : addresses) calls.push_back({0, a, (int32_t)0xA1B2C3D4});
        list.push_back({std::string("computed store and load") + w,
                        VMH_Format("enter 8\npush_local 20\nload32\npush_local 24\nload32\nstore%s\npush_local 20\nload32\nload%s\n"
                                   "push_const %d\nload32\nadd\nleave 8\n%s",
                                   w, w, vmhImage - 1, vmhData),
                        calls});
        // constant addresses: masked when compiled
        for (int32_t a : addresses) {
            list.push_back({VMH_Format("constant store and load%s at %d", w, a),
                            VMH_Format("enter 8\npush_const %d\npush_local 24\nload32\nstore%s\npush_const %d\nload%s\n"
                                       "push_const %d\npush_const 0x55667788\nstore%s\npush_const %d\nload%s\nadd\nleave 8\n%s",
                                       a, w, a, w, a, w, a, w, vmhData),
                            {{0, 0, (int32_t)0xA1B2C3D4}}});
        }
    }
    // read-modify-write of one word, which the compiler may fuse
    for (int32_t a : addresses) {
        list.push_back({VMH_Format("increment at %d", a),
                        VMH_Format("enter 8\npush_const %d\npush_const %d\nload32\npush_const 1\nadd\nstore32\npush_const %d\nload32\n"
                                   "leave 8\n%s",
                                   a, a, a, vmhData),
                        {{0, 0, 0}, {0, 0, 0}}});
    }
    // frame stores near the top of the image: the entry frame sits 60 bytes below it
    list.push_back({"store_arg past the top", "enter 8\npush_const 7\nstore_arg 255\npush_local 255\nload32\nleave 8\n", {{0, 0, 0}}});
    VMH_ExpectSame(list);
}

// A word stored at the last address fills three of the four spare bytes; the
// last one stays zero, so a string the engine reads there still ends.
TEST_F(VmHostileTest, TheLastSpareByteAlwaysEndsAString) {
    for (vmMode_t mode : {VMMODE_INTERPRETED, VMMODE_COMPILED}) {
        vm_t *vm =
            VMT_Load("spare", "enter 8\npush_local 20\nload32\npush_const -1\nstore32\npush_const 0\nleave 8\n", VMT_NullSyscall, 1, mode);
        ASSERT_NE(vm, nullptr);
        int size = vm->addressMask + 1;
        for (int32_t address : {-1, size - 1, INT_MAX, size - 2}) {
            VM_Call(vm, 0, address);
            EXPECT_EQ(vm->dataImage[vm->dataAllocated - 1], 0) << address;
        }
        EXPECT_EQ(vm->dataImage[size], 0xff);
        VM_Free(vm);
    }
}

TEST_F(VmHostileTest, BlockCopiesWithHostileLengthsAndAddresses) {
    const int32_t counts[] = {0, 1, 4, 64, vmhImage - 1, vmhImage, vmhImage + 1, INT_MAX, INT_MIN, -1, -16, (int32_t)0xFFFF0000};
    const int32_t addresses[] = {0, 1, 3, 4, 60, 64, 68, vmhImage - 1, vmhImage, vmhImage - 16, vmhImage - 17, -1, -16, INT_MIN, INT_MAX};
    std::vector<vmdCall_t> calls;
    for (int32_t d : addresses) {
        for (int32_t s : addresses) calls.push_back({0, d, s});
    }
    std::vector<vmhProgram_t> list;
    for (int32_t n : counts) {
        list.push_back({VMH_Format("block copy of %d", n),
                        VMH_Format("enter 8\npush_local 20\nload32\npush_local 24\nload32\nblock_copy %d\npush_const 64\nload32\nleave 8\n"
                                   ".data\n.word 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20\n",
                                   n),
                        calls});
    }
    VMH_ExpectSame(list);

    // what the copies do: overlapping blocks move as a whole, empty blocks
    // are checked like others
    struct copy_t {
        int32_t dest, src, count;
        const char *error;
        int32_t word64;  // the word at address 64 afterwards
    } cases[] = {
        {4, 0, 64, "", 16},                                      // forward over itself
        {0, 4, 64, "", 17},                                      // backward over itself
        {64, 64, 4, "", 17},                                     // onto itself
        {vmhImage - 1, 0, 0, "", 17},                            // nothing, at the last address
        {vmhImage, 0, 0, "OP_BLOCK_COPY out of range!", 0},      // nothing, at the image size
        {0, vmhImage - 4, 4, "OP_BLOCK_COPY out of range!", 0},  // ends at the image size
        {0, -4, 4, "OP_BLOCK_COPY out of range!", 0},
        {-4, 0, 4, "OP_BLOCK_COPY out of range!", 0},
        {0, 64, -1, "OP_BLOCK_COPY out of range!", 0},
    };
    for (const copy_t &c : cases) {
        for (vmMode_t mode : {VMMODE_INTERPRETED, VMMODE_COMPILED}) {
            std::string text = VMH_Format(
                "enter 8\npush_local 20\nload32\npush_local 24\nload32\nblock_copy %d\npush_const 64\nload32\nleave 8\n"
                ".data\n.word 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20\n",
                c.count);
            std::vector<vmdOutcome_t> o = VMD_RunEach(text.c_str(), 1, mode, {{0, c.dest, c.src}});
            ASSERT_EQ(o.size(), 1u);
            EXPECT_EQ(o[0].error, c.error) << c.dest << " " << c.src << " " << c.count << " mode " << mode;
            EXPECT_EQ(o[0].result, c.word64) << c.dest << " " << c.src << " " << c.count << " mode " << mode;
        }
    }
}

// ===========================================================================
// frames and the program stack
// ===========================================================================

TEST_F(VmHostileTest, FramesThatLeaveTheProgramStackAreStopped) {
    // the entry frame lies at image size - 60; the stack's bottom is 64 KiB lower
    const int32_t sizes[] = {0, 4, 8, 60, 65476, 65477, 65480, 65536, vmhImage, INT_MAX, INT_MIN, -1, -4, -8, -52, -53, -60, -100};
    std::vector<vmhProgram_t> list;
    for (int32_t n : sizes) {
        list.push_back({VMH_Format("enter and leave %d", n), VMH_Format("enter %d\npush_local 40\nload32\nleave %d\n", n, n), {{0, 0, 0}}});
        list.push_back({VMH_Format("a procedure's enter and leave %d", n),
                        VMH_Format("enter 16\npush_const f\ncall\nleave 16\nf:\nenter %d\npush_local 12\nload32\nleave %d\n", n, n),
                        {{0, 0, 0}}});
    }
    // recursion until the stack runs out: big frames, and computed calls
    list.push_back({"recursion with big frames",
                    "f:\nenter 20000\npush_local 20008\nload32\npush_const 1\nsub\nstore_arg 8\npush_const f\ncall\nleave 20000\n",
                    {{0, 0, 0}, {0, 0, 0}}});
    list.push_back({"recursion through a computed call",
                    "f:\nenter 100\npush_local 0\npush_const 0\nstore32\npush_local 0\nload32\ncall\nleave 100\n",
                    {{0, 0, 0}}});
    list.push_back({"recursion with a system call at every level",
                    "f:\nenter 72\npush_local 80\nload32\nstore_arg 8\npush_const -5\ncall\ndrop\npush_const f\ncall\nleave 72\n",
                    {{0, 1, 0}}});
    VMH_ExpectSame(list);
}

// A small image has no room for a whole 64 KiB stack: frames may go down to
// address 0 and no further.
TEST_F(VmHostileTest, SmallImageFramesStopAtAddressZero) {
    // a 4 KiB image: the entry frame at 4036, the caller's frame at 4028
    for (int32_t n : {4028, 4029, 4032, 5000, INT_MAX}) {
        std::string text =
            VMH_Format("enter 8\npush_const f\ncall\nleave 8\nf:\nenter %d\npush_const 1\nleave %d\n.bss\n.space 4000\n", n, n);
        for (int version = 1; version <= 2; version++) {
            EXPECT_EQ(VMD_Compare(VMA_Assemble(text.c_str(), version).file, {{0, 0, 0}}), "") << n << " version " << version;
        }
        vmAsmOutput_t m = VMA_Assemble(text.c_str());
        for (vmMode_t mode : {VMMODE_INTERPRETED, VMMODE_COMPILED}) {
            vm_t *vm = VM_CreateFromImage("small", VMT_NullSyscall, mode, m.file.data(), (int)m.file.size());
            ASSERT_NE(vm, nullptr);
            ASSERT_EQ(vm->addressMask, 4095);
            Com_ClearErrorState();
            int32_t result = 0;
            thError_t e = TH_Catch([&] { result = (int32_t)VM_Call(vm, 0); });
            if (n == 4028) {
                EXPECT_FALSE(e.raised) << e.text;
                EXPECT_EQ(result, 1);
            } else {
                EXPECT_STREQ(e.text, "VM program stack out of range in OP_ENTER") << n << " mode " << mode;
            }
            VM_Forced_Unload_Start();
            VM_Free(vm);
            VM_Forced_Unload_Done();
        }
    }
}

// The target (argument 0) is parked in g, which is set to a harmless
// procedure before the transfer: a target inside this code that runs the
// transfer again goes there. Targets 5 and 10 to 14 (12, a procedure, only
// by a jump) enter code that leaves through a frame not its own.
static const char *const vmhTransfer =
    "enter 68\npush_const g\npush_local 80\nload32\nstore32\npush_const g\nload32\npush_const g\n"
    "push_const safe\nstore32\n%s\nleave 68\nsafe:\nenter 8\npush_const 9\nleave 8\n.data\ng: .word 0\n";

// Compiled procedures return natively, not through the frame's return slot:
// a module that leaves through a frame other than its own, or forges its
// return slot, goes on differently in the two engines. Either way each
// engine ends the call or stops it with a drop error, and nothing outside the
// image changes.
TEST_F(VmHostileTest, ReturnsThroughForeignFramesStaySafeInBothEngines) {
    std::vector<std::string> texts;
    for (int32_t n : {0, 4, 7, 60, 65476, -8, -52}) {
        texts.push_back(VMH_Format("enter 8\npush_const 1\nleave %d\n", n));  // leaves another frame
        texts.push_back(VMH_Format("enter %d\npush_const 1\nleave 8\n", n));
        texts.push_back(VMH_Format("enter 16\npush_const f\ncall\nleave 16\nf:\nenter 8\npush_const 2\nleave %d\n", n));
    }
    // a forged return slot: past the code, into an operand, or -1 (the engine) from a procedure
    for (int32_t ret : {999999, 3, 1, -1, INT_MIN}) {
        texts.push_back(
            VMH_Format("enter 16\npush_const f\ncall\nleave 16\nf:\nenter 8\npush_local 8\npush_const %d\nstore32\n"
                       "push_const 5\nleave 8\n",
                       ret));
    }
    // calls and jumps into the middle of a procedure or into another one,
    // which then leave through their caller's frame
    texts.push_back(VMH_Format(vmhTransfer, "call"));
    texts.push_back(VMH_Format(vmhTransfer, "jump"));
    std::vector<vmdCall_t> calls;
    for (int32_t target : {5, 10, 11, 12, 13, 14}) calls.push_back({0, target, 0});
    for (const std::string &text : texts) {
        for (int version = 1; version <= 2; version++) {
            for (vmMode_t mode : {VMMODE_INTERPRETED, VMMODE_COMPILED}) {
                for (const vmdOutcome_t &o : VMD_RunEach(text.c_str(), version, mode, calls)) {
                    EXPECT_FALSE(o.outside) << text;
                    if (o.raised) {
                        EXPECT_EQ(o.level, ERRLVL_DROP) << text << o.error;
                    }
                }
            }
        }
    }
}

// ===========================================================================
// the operand stack
// ===========================================================================

// Common end of the operand-stack programs, with local 16 holding the depth
// D the program left on the stack: pops arg 1 (at most 253, which keeps
// clear of the slots the program's own last steps used above its top) into a
// sum, pushes slots until the index is 255, pushes the guard into slot 0 and
// returns the sum. Frame: 8 the sum, 12 a counter, 16 D, 20 free; arguments
// from 44 (offset 4 is left to the system calls).
static const char *const vmhStackEnd = R"(
        push_local 12
        push_const 0
        store32
        push_const poptest
        jump
    popping:
        push_local 8            ; sum = (sum + T) * 3
        load32
        add
        push_const 3
        mul
        store_arg 8
        push_local 12
        push_local 12
        load32
        push_const 1
        add
        store32
    poptest:
        push_local 12
        load32
        push_local 48           ; arg 1
        load32
        br_lt popping
        push_local 12
        push_const 0
        store32
        push_const slottest
        jump
    slotting:
        push_slot
        push_local 12
        push_local 12
        load32
        push_const 1
        add
        store32
    slottest:
        push_local 12           ; while i < (255 - D + pops) & 255
        load32
        push_const 255
        push_local 16
        load32
        sub
        push_local 48
        load32
        add
        push_const 255
        and
        br_lt slotting
        push_const 0xdeadbeef
        push_local 8
        load32
        leave 32
)";

// The index wraps within 256 slots in both engines: values pushed past the
// top land at the bottom (over the guard), pops below the bottom read the top
// slots, and a module that sets the guard back and leaves one value ends
// well. (What a slot holds above the top, after its value was popped, is the
// engine's own: the compiled code keeps such values in registers.)
TEST_F(VmHostileTest, OperandStackWrapsAsInterpreted) {
    auto repeat = [](const char *line, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += line;
        return s;
    };
    auto depthCalls = [](std::initializer_list<std::pair<int, int>> pairs) {
        std::vector<vmdCall_t> calls;
        for (const auto &p : pairs) calls.push_back({0, p.first, p.second});
        return calls;
    };
    std::vector<vmhProgram_t> list;
    // straight runs, which the compiler caches and spills
    list.push_back({"257 pushes", "enter 8\n" + repeat("push_const 1\n", 257) + "leave 8\n", {{0, 0, 0}}});
    list.push_back({"255 pushes, the guard back and a result",
                    "enter 8\n" + repeat("push_const 1\n", 255) + "push_const 0xdeadbeef\npush_const 7\nleave 8\n",
                    {{0, 0, 0}}});
    list.push_back({"pops below the bottom",
                    "enter 8\n" + repeat("push_const 3\n", 200) + repeat("drop\n", 201) +
                        "push_const 0xdeadbeef\npush_local 20\nload32\nadd\nleave 8\n",
                    {{0, 0, 0}}});
    list.push_back({"arithmetic across the wrap",
                    "enter 8\n" + repeat("push_local 20\nload32\n", 250) + "push_const 7\nadd\npush_local 24\nload32\nxor\n" +
                        repeat("add\n", 249) + "push_local 20\nload32\nmul\n" + repeat("push_slot\n", 6) + repeat("drop\n", 6) +
                        "leave 8\n",
                    {{0, 3, 5}, {0, -1, 0x1234}}});

    // loops: arg 0 values pushed, each a mix of its count
    list.push_back({"counted pushes", std::string(R"(
        enter 32
        push_local 12
        push_const 0
        store32
        push_const pushtest
        jump
    pushing:
        push_local 12
        load32
        push_const 0x01000193
        mul
        push_local 12
        push_local 12
        load32
        push_const 1
        add
        store32
    pushtest:
        push_local 12
        load32
        push_local 44
        load32
        br_lt pushing
        push_local 16
        push_local 44
        load32
        store32
    )") + vmhStackEnd,
                    depthCalls({{0, 0},
                                {10, 1},
                                {100, 100},
                                {127, 1},
                                {128, 1},
                                {129, 2},
                                {200, 56},
                                {255, 1},
                                {256, 1},
                                {257, 1},
                                {300, 1},
                                {256, 253},
                                {300, 253},
                                {600, 30},
                                {383, 129},
                                {1000, 7},
                                {511, 200}})});
    // system calls whose results pile up across the wrap, by constant and by computed target
    for (const char *target : {"push_const -5\n", "push_local 20\nload32\n"}) {
        list.push_back({std::string("system calls across the wrap, ") + target,
                        std::string("enter 32\npush_local 20\npush_const -5\nstore32\npush_local 12\npush_const 0\nstore32\nloop:\n") +
                            target +
                            "call\npush_local 12\npush_local 12\nload32\npush_const 1\nadd\nstore32\npush_local 12\nload32\npush_local 44\n"
                            "load32\nbr_lt loop\npush_local 16\npush_local 44\nload32\nstore32\n" +
                            vmhStackEnd,
                        depthCalls({{1, 1}, {126, 2}, {127, 127}, {128, 128}, {255, 200}, {256, 253}, {257, 3}, {300, 253}})});
    }
    // recursion that leaves one value per level: arg 0 levels, arg 0 + 1 values
    list.push_back({"recursion that leaves values", std::string(R"(
        enter 32
        push_local 44
        load32
        store_arg 8
        push_const f
        call
        push_local 16
        push_local 44
        load32
        push_const 1
        add
        store32
    )") + vmhStackEnd + R"(
    f:
        enter 16
        push_local 24           ; n
        load32
        push_const 0
        br_le base
        push_local 24
        load32
        push_const 5
        mul                     ; left behind
        push_local 24
        load32
        push_const 1
        sub
        store_arg 8
        push_const f
        call
        leave 16
    base:
        push_const 9
        leave 16
    )",
                    depthCalls({{1, 2}, {126, 127}, {127, 128}, {128, 129}, {254, 253}, {255, 253}, {300, 200}, {400, 253}})});
    // a long run of branches, each leaving one more value: the index changes
    // at every branch, far from any jump or return
    std::string branches = "enter 32\n";
    for (int i = 0; i < 300; i++)
        branches += VMH_Format("push_local 44\nload32\npush_const %d\nadd\npush_const 1\npush_const 1\nbr_ne 0\n", i);
    list.push_back({"a run of branches across the wrap",
                    branches + "push_local 16\npush_const 300\nstore32\n" + vmhStackEnd,
                    {{0, 5, 253}, {0, -7, 100}}});
    // operands of a block copy and of a float conversion across the wrap
    list.push_back({"block copy across the wrap",
                    "enter 8\n" + repeat("push_const 4\n", 253) + "push_const 8\npush_const 12\nblock_copy 4\n" + repeat("drop\n", 253) +
                        "push_const 8\nload32\nleave 8\n.data\n.word 1, 2, 3, 4\n",
                    {{0, 0, 0}}});
    list.push_back({"block copy at index 127",
                    "enter 8\n" + repeat("push_const 4\n", 125) + "push_const 0\npush_const 8\nblock_copy 4\n" + repeat("drop\n", 125) +
                        "push_const 0\nload32\nleave 8\n.data\n.word 1, 2, 3, 4\n",
                    {{0, 0, 0}}});
    list.push_back({"float conversion at the wrap",
                    "enter 8\n" + repeat("push_const 2.5\n", 256) + "float_to_int\n" + repeat("drop\n", 255) +
                        "push_const 0xdeadbeef\npush_const 1.5\nfloat_to_int\nleave 8\n",
                    {{0, 0, 0}}});
    VMH_ExpectSame(list);

    // the interpreter's verdicts, which the compiled runs match
    vmtRun_t run = VMT_Run(list[1].text.c_str());
    EXPECT_FALSE(run.error.raised) << run.error.text;
    EXPECT_EQ(run.result, 7);
    run = VMT_Run(list[0].text.c_str());
    EXPECT_STREQ(run.error.text, "Interpreter error: opStack[0] = 1, opStackOfs = 1");
    for (vmMode_t mode : {VMMODE_INTERPRETED, VMMODE_COMPILED}) {
        std::vector<vmdOutcome_t> o = VMD_RunEach(list[4].text.c_str(), 1, mode, depthCalls({{300, 253}, {1000, 7}}));
        ASSERT_EQ(o.size(), 2u);
        EXPECT_FALSE(o[0].raised || o[1].raised) << o[0].error << o[1].error;
    }
    // a block copy whose operands sit in slots 255 and 0: the compiled code
    // refuses an index of 0 as a corrupted stack
    std::string copyAtZero = "enter 8\n" + repeat("push_const 4\n", 254) + "push_const 8\npush_const 12\nblock_copy 4\n" +
                             repeat("drop\n", 255) + "push_const 0xdeadbeef\npush_const 8\nload32\nleave 8\n.data\n.word 1, 2, 3, 4\n";
    std::vector<vmdOutcome_t> o = VMD_RunEach(copyAtZero.c_str(), 1, VMMODE_INTERPRETED, {{0, 0, 0}});
    ASSERT_EQ(o.size(), 1u);
    EXPECT_FALSE(o[0].raised) << o[0].error;
    EXPECT_EQ(o[0].result, 4);
    o = VMD_RunEach(copyAtZero.c_str(), 1, VMMODE_COMPILED, {{0, 0, 0}});
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].error, "VM_BLOCK_COPY failed due to corrupted opStack");
}

// ===========================================================================
// control transfers and system calls
// ===========================================================================

TEST_F(VmHostileTest, ComputedTransfersToBadTargetsAreStopped) {
    std::vector<vmdCall_t> calls, jumps;
    for (int32_t t : {-1, -2, -100, INT_MIN, INT_MIN + 1, INT_MAX, 6, 9, 12, 15, 16, 17, 100}) calls.push_back({0, t, 0});
    for (int32_t t : {-1, -2, -100, INT_MIN, INT_MIN + 1, INT_MAX, 6, 9, 10, 11, 15, 16, 17, 100}) jumps.push_back({0, t, 0});
    std::vector<vmhProgram_t> list;
    list.push_back({"computed call", VMH_Format(vmhTransfer, "call"), calls});
    list.push_back({"computed jump", VMH_Format(vmhTransfer, "jump"), jumps});
    // tables in the data image holding bad entries (version 2 lists only the good ones)
    std::vector<vmdCall_t> rows;
    for (int k = 0; k < 8; k++) rows.push_back({0, k, 0});
    const char *index = "enter 68\npush_const tab\npush_local 80\nload32\npush_const 7\nand\npush_const 2\nshl\nadd\nload32\n";
    list.push_back({"jump table",
                    std::string(index) + "jump\na:\npush_const 1\nleave 68\nb:\npush_const 2\nleave 68\nc:\npush_const 3\nleave 68\n"
                                         ".data\ntab:\n.word a, b, -1, 1000, -200, 0x7fffffff, 0x80000000, c\n.jump a, b, c\n",
                    rows});
    list.push_back({"call table",
                    std::string(index) + "call\nleave 68\nf:\nenter 8\npush_const 1\nleave 8\nh:\nenter 8\npush_const 2\nleave 8\n"
                                         ".data\ntab:\n.word f, h, -1, 1000, -200, 0x7fffffff, 0x80000000, -2\n.jump f, h\n",
                    rows});
    VMH_ExpectSame(list);

    // the texts: out of the program is refused by both engines, each in its words
    for (vmMode_t mode : {VMMODE_INTERPRETED, VMMODE_COMPILED}) {
        std::vector<vmdOutcome_t> o = VMD_RunEach(list[1].text.c_str(), 1, mode, {{0, INT_MAX, 0}, {0, 15, 0}, {0, -1, 0}});
        ASSERT_EQ(o.size(), 3u);
        for (const vmdOutcome_t &r : o) {
            EXPECT_EQ(r.error,
                      mode == VMMODE_COMPILED ? "program tried to execute code outside VM" : "VM program counter out of range in OP_JUMP");
        }
    }
}

static std::vector<intptr_t> vmhNumbers;
static intptr_t VMH_NoteSyscall(intptr_t *args) {
    vmhNumbers.push_back(args[0]);
    return (intptr_t)0x7fffffff00000000LL | (uint32_t)args[0];  // cut to 32 bits
}

TEST_F(VmHostileTest, SystemCallNumbersOutOfRangeReachTheHandler) {
    const int32_t targets[] = {-1, -2, INT_MIN, INT_MIN + 1, -65536, -1000000};
    const intptr_t numbers[] = {0, 1, INT_MAX, INT_MAX - 1, 65535, 999999};
    std::vector<vmdCall_t> calls;
    for (int32_t t : targets) calls.push_back({0, t, 0});
    const char *computed = "enter 68\npush_local 80\nload32\ncall\nleave 68\n";
    VMH_ExpectSame({{"computed system call targets", computed, calls}});
    for (vmMode_t mode : {VMMODE_INTERPRETED, VMMODE_COMPILED}) {
        vm_t *vm = VMT_Load("numbers", computed, VMH_NoteSyscall, 2, mode);
        ASSERT_NE(vm, nullptr);
        vmhNumbers.clear();
        for (int32_t t : targets) EXPECT_EQ(VM_Call(vm, 0, t), (int32_t)(-1 - t)) << t;
        EXPECT_EQ(vmhNumbers, std::vector<intptr_t>(numbers, numbers + 6));
        // and by constant targets
        vm_t *fixed =
            VMT_Load("fixed", "enter 68\npush_const 0x80000000\ncall\npush_const -2\ncall\nadd\nleave 68\n", VMH_NoteSyscall, 2, mode);
        ASSERT_NE(fixed, nullptr);
        vmhNumbers.clear();
        EXPECT_EQ(VM_Call(fixed, 0), INT_MIN);  // INT_MAX + 1, wrapped
        EXPECT_EQ(vmhNumbers, std::vector<intptr_t>({INT_MAX, 1}));
        VM_Free(vm);
        VM_Free(fixed);
    }
}

// Entry calls nested through system calls until the program stack runs out,
// compiled as interpreted: the entry call that no longer fits is refused.
static vm_t *vmhNested;
static intptr_t VMH_NestSyscall(intptr_t *args) { return VM_Call(vmhNested, 0) + 1; }

TEST_F(VmHostileTest, NestedEntriesExhaustTheStackInBothEngines) {
    for (vmMode_t mode : {VMMODE_INTERPRETED, VMMODE_COMPILED}) {
        vmhNested = VMT_Load("deep", "enter 68\npush_const -1\ncall\nleave 68\n", VMH_NestSyscall, 1, mode);
        ASSERT_NE(vmhNested, nullptr);
        int top = vmhNested->programStack;
        Com_ClearErrorState();
        thError_t e = TH_Catch([&] { VM_Call(vmhNested, 0); });
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_STREQ(e.text, "VM program stack out of range in OP_ENTER") << mode;
        EXPECT_LT(vmhNested->programStack, top);  // until the error path frees the module
        VM_Forced_Unload_Start();
        VM_Free(vmhNested);
        VM_Forced_Unload_Done();
    }
}

// ===========================================================================
// arithmetic faults and conversions
// ===========================================================================

TEST_F(VmHostileTest, DivisionFaultsAndFloatConversionsMatch) {
    std::vector<vmhProgram_t> list;
    for (const char *op : {"div", "div_u", "mod", "mod_u"}) {
        // constant divisor, constant dividend, both from the arguments
        for (int32_t k : {0, -1, 1}) {
            list.push_back({VMH_Format("%s by %d", op, k),
                            VMH_Format("enter 8\npush_local 20\nload32\npush_const %d\n%s\nleave 8\n", k, op),
                            {{0, INT_MIN, 0}, {0, 5, 0}, {0, -1, 0}, {0, 0, 0}}});
        }
        list.push_back({VMH_Format("%s of INT_MIN", op),
                        VMH_Format("enter 8\npush_const %d\npush_local 20\nload32\n%s\nleave 8\n", INT_MIN, op),
                        {{0, -1, 0}, {0, 0, 0}, {0, 1, 0}, {0, INT_MIN, 0}}});
        list.push_back(
            {VMH_Format("%s in a loop", op),
             VMH_Format("enter 16\npush_local 8\npush_const 0\nstore32\nloop:\npush_local 28\nload32\npush_local 32\nload32\n%s\n"
                        "drop\npush_local 8\npush_local 8\nload32\npush_const 1\nadd\nstore32\npush_local 8\nload32\n"
                        "push_const 3\nbr_lt loop\npush_const 3\nleave 16\n",
                        op),
             {{0, 0, 0}, {0, INT_MIN, -1}, {0, 5, 0}, {0, 7, 2}}});
    }
    const float values[] = {NAN, -NAN, INFINITY, -INFINITY, 3e9f, -3e9f, 2147483648.0f, -2147483648.0f, 2147483520.0f, 1e-45f, -0.5f, 1.5f};
    std::vector<vmdCall_t> calls;
    for (float f : values) {
        calls.push_back({0, VMT_Bits(f), 0});
        list.push_back(
            {VMH_Format("float_to_int of %g", f), VMH_Format("enter 8\npush_const %d\nfloat_to_int\nleave 8\n", VMT_Bits(f)), {{0, 0, 0}}});
    }
    list.push_back({"float_to_int of the arguments", "enter 8\npush_local 20\nload32\nfloat_to_int\nleave 8\n", calls});
    VMH_ExpectSame(list);

    // the processor's "indefinite" integer for everything out of range
    for (vmMode_t mode : {VMMODE_INTERPRETED, VMMODE_COMPILED}) {
        std::vector<vmdOutcome_t> o = VMD_RunEach(list.back().text.c_str(), 1, mode, calls);
        ASSERT_EQ(o.size(), calls.size());
        for (int i = 0; i < 8; i++) EXPECT_EQ(o[i].result, INT_MIN) << values[i];
        EXPECT_EQ(o[8].result, 2147483520);
        EXPECT_EQ(o[11].result, 2);
    }
}

// ===========================================================================
// code that runs off its end
// ===========================================================================

TEST_F(VmHostileTest, CodeThatRunsOffItsEndIsStopped) {
    const char *endings[] = {
        "enter 8\npush_const 1\npush_const 2\nadd\n",
        "enter 8\npush_const 1\npush_const 2\nbr_eq 0\n",
        "enter 8\npush_const 1\npush_const 1\nbr_eq last\npush_const 9\nlast:\npush_const 2\n",
        "enter 68\npush_const -3\ncall\n",
        "enter 68\npush_const 0\npush_const 0\nblock_copy 4\n",
        "enter 68\npush_const 0\nstore_arg 8\n",
        "enter 68\npush_const 0\nfloat_to_int\n",
        "enter 68\npush_const 3\njump\npush_const 5\n",
        "enter 68\n",
        "enter 68\npush_const 1\ninvalid\nbreakpoint\n",
    };
    std::vector<vmhProgram_t> list;
    for (const char *text : endings) list.push_back({"ends without a return", text, {{0, 0, 0}, {0, 1, 0}}});
    VMH_ExpectSame(list);
    for (vmMode_t mode : {VMMODE_INTERPRETED, VMMODE_COMPILED}) {
        std::vector<vmdOutcome_t> o = VMD_RunEach(endings[0], 1, mode, {{0, 0, 0}});
        ASSERT_EQ(o.size(), 1u);
        EXPECT_EQ(o[0].error, "VM program counter out of range");
    }
}

// ===========================================================================
// modules too large to compile
// ===========================================================================

// A module of branches only: the compiler's work arrays grow with the
// branches. Assembled by the builder (faster than text).
static vmAsmOutput_t VMH_BranchModule(int branches) {
    vmAsm_t a;
    a.Op(OP_ENTER, 8);
    a.Op(OP_PUSH_CONST, 1);
    for (int i = 0; i < branches; i++) {
        a.Op(OP_PUSH_CONST, 1);
        a.Op(OP_PUSH_CONST, 1);
        a.Op(OP_BR_NE, 0);  // never taken
    }
    a.Op(OP_LEAVE, 8);
    a.Space(VMA_BSS, 65536);
    vmAsmOutput_t m;
    EXPECT_TRUE(a.Build(1, &m)) << a.error;
    return m;
}

TEST_F(VmHostileTest, ModulesTooLargeToCompileAreDropErrors) {
    // 300000 branches (4.5 MB): work arrays larger than the whole zone, taken from the hunk
    vmAsmOutput_t big = VMH_BranchModule(300000);
    vm_t *vm = nullptr;
    thError_t e =
        TH_Catch([&] { vm = VM_CreateFromImage("big", VMT_NullSyscall, VMMODE_COMPILED, big.file.data(), (int)big.file.size()); });
    ASSERT_FALSE(e.raised) << e.text;
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->isCompiled, 1);
    EXPECT_EQ(VM_Call(vm, 0), 1);
    VM_Free(vm);

    // with the hunk nearly full, the compiler's arrays do not fit: a drop
    // error, the slot free again, and the module still loads interpreted
    vmAsmOutput_t m = VMH_BranchModule(20000);
    Hunk_Alloc(Hunk_MemoryRemaining() - (5 << 19), HUNKPREF_LOW);  // 2.5 MB: room to load, not to compile
    Com_ClearErrorState();
    e = TH_Catch([&] { VM_CreateFromImage("squeezed", VMT_NullSyscall, VMMODE_COMPILED, m.file.data(), (int)m.file.size()); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "VM_CompileX86: not enough hunk memory to compile 60003 instructions");
    for (const vm_t &slot : vmTable) EXPECT_STREQ(slot.moduleName, "");
    vm = VM_CreateFromImage("squeezed", VMT_NullSyscall, VMMODE_INTERPRETED, m.file.data(), (int)m.file.size());
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, 0), 1);
}
