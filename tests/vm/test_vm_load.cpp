// Loading bytecode from memory: the data image's size, mask and stack, the
// version-2 jump targets, every class of malformed file, the module table's
// rules, module address translation with and without bounds, and "vminfo".
#include <climits>
#include <cstdlib>
#include <vector>

#include "vm/vm_fixture.h"

// Assembles small modules with VMA_Assemble, sometimes edits the resulting bytes, loads them, and
// checks the vm_t fields, printed text or raised error that results. CreateFrom loads an assembled
// image exactly as given, while VMT_Load takes module text and yields a module with enough stack
// to be called. The tests share global state: vmTable holds the loaded modules, currentVM decides
// how VM_ArgPtr translates, and the error state and captured output carry over between steps.
// Loops that expect errors therefore clear the error state before each TH_Catch, and a capture
// begins just before the output it checks.
class VmLoadTest : public VmTest {};

// Three instructions of 5 bytes each (opcode plus 4-byte operand), so 15 bytes of code. ENTER and
// LEAVE use the same size, which keeps the frame balanced.
static const char *returnsOne = "enter 8\npush_const 1\nleave 8\n";

// Loads the image as assembled and adds no stack space. A test that goes on to call the module
// must wrap its text in VMT_WithStack first; a bare image is enough where only loading is checked.
static vm_t *CreateFrom(const char *name, const vmAsmOutput_t &m, vmMode_t mode = VMMODE_INTERPRETED) {
    return VM_CreateFromImage(name, VMT_NullSyscall, mode, m.file.data(), (int)m.file.size());
}

// A slot counts as used while its moduleName is non-empty, so this also shows whether a failed
// load or a VM_Free released its slot.
static int UsedSlots(void) {
    int n = 0;
    for (int i = 0; i < MAX_VM; i++) n += vmTable[i].moduleName[0] != 0;
    return n;
}

// ===========================================================================
// the data image
// ===========================================================================

TEST_F(VmLoadTest, ImageIsThePowerOfTwoAboveTheSegmentsWithTheStackOnTop) {
    // 8 + 8 + 4984 = 5000 bytes of data, literals and bss
    vmAsmOutput_t m = VMA_Assemble(
        "enter 8\npush_const 1\nleave 8\n.data\n.word 0x11111111, 0x22222222\n.lit\n.string \"abcdefg\"\n"
        ".bss\n.space 4984\n");
    vm_t *vm = CreateFrom("image", m);
    // 5000 bytes round up to 8192, which gives the mask 8191. The allocation is 4 bytes larger
    // than the image.
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->addressMask, 8191);
    EXPECT_EQ(vm->dataAllocated, 8196);
    EXPECT_EQ(vm->programStack, 8192);
    // The stack starts at 8192 and may extend 65536 bytes down: 8192 - 65536 = -57344. The limit
    // is negative because this image is smaller than a full stack.
    EXPECT_EQ(vm->stackLimit, -57344);
    EXPECT_EQ(VM_ReadWord(vm->dataImage + 4), 0x22222222);
    EXPECT_STREQ((const char *)vm->dataImage + 8, "abcdefg");
    // Data and literals fill bytes 0 to 15. The rest must be zero: the bss, the padding up to 8192
    // and the 4 extra bytes.
    for (int i = 16; i < vm->dataAllocated; i++) ASSERT_EQ(vm->dataImage[i], 0) << i;
}

TEST_F(VmLoadTest, VersionTwoLoadsWholeJumpTargetsOnly) {
    // Label a is instruction 0 and b is instruction 1. Jump targets are instruction numbers, not
    // byte offsets, hence the 0 and 1 expected below.
    vmAsmOutput_t m = VMA_Assemble(VMT_WithStack("a: enter 8\nb: push_const 1\nleave 8\n.jump a, b\n").c_str(), 2);
    // Two targets take 8 bytes. A length of 10 holds two whole words and a partial one, and the
    // partial one must not become a third target.
    VMA_SetHeaderField(&m.file, 32, 10);  // cut down to a multiple of 4
    TH_CaptureBegin();
    vm_t *vm = CreateFrom("jtrg", m);
    ASSERT_NE(vm, nullptr);
    EXPECT_TRUE(strstr(TH_Captured(), "...which has vmMagic VM_MAGIC_VER2\n"));
    EXPECT_TRUE(strstr(TH_Captured(), "Loading 2 jump table targets\n"));
    ASSERT_EQ(vm->jumpTargetCount, 2);
    EXPECT_EQ(vm->jumpTargets[0], 0);
    EXPECT_EQ(vm->jumpTargets[1], 1);
    EXPECT_EQ(VM_Call(vm, 0), 1);
}

// ===========================================================================
// malformed files
// ===========================================================================

struct badFile_t {
    // One way to spoil a module and the outcome expected. A refusal prints a warning and returns
    // null, while a drop raises an error partway through loading, so message is matched as a part
    // of the output in the first case and as the whole error text in the second.
    const char *what;
    int version;
    int field;            // header byte offset to rewrite, or -1
    int32_t value;        // the new value; or, with field -1, the file's new length
    const char *text;     // module text, or null for the plain one
    const char *message;  // printed warning (refused) or drop error
    bool drop;
};

TEST_F(VmLoadTest, EveryMalformedFileIsRefusedWithAMessage) {
    // Cases with drop false fail before any code is decoded. Those with drop true have a plausible
    // header and fail while instructions are read: a count of 5 passes against 15 code bytes, but
    // the code ends after 3 instructions, whereas a count of 1000 is already refused by the header
    // check.
    const badFile_t cases[] = {
        {"unknown magic", 1, 0, 0x12345678, nullptr, "does not have a recognisable magic number", false},
        {"shorter than its magic", 1, -1, 3, nullptr, "does not have a recognisable magic number", false},
        {"shorter than the header", 1, -1, 20, nullptr, "has bad header", false},
        {"version 2 header cut", 2, -1, 34, nullptr, "has bad header", false},
        {"code length 0", 1, 12, 0, nullptr, "has bad header", false},
        {"negative data length", 1, 20, -4, nullptr, "has bad header", false},
        {"negative literal length", 1, 24, -1, nullptr, "has bad header", false},
        {"negative bss length", 1, 28, -1, nullptr, "has bad header", false},
        {"negative jump-target length", 2, 32, -4, nullptr, "has bad header", false},
        {"code past the file", 1, 12, 4096, nullptr, "has bad header", false},
        {"negative code offset", 1, 8, -8, nullptr, "has bad header", false},
        {"code offset past the file", 1, 8, INT_MAX, nullptr, "has bad header", false},
        {"data past the file", 1, 20, 64, nullptr, "has bad header", false},
        {"literals past the file", 1, 24, 1 << 20, nullptr, "has bad header", false},
        {"data offset past the file", 1, 16, INT_MAX - 2, nullptr, "has bad header", false},
        {"jump targets past the file", 2, 32, 64, nullptr, "has bad header", false},
        {"no instructions", 1, 4, 0, nullptr, "has bad header", false},
        {"more instructions than code bytes", 1, 4, 1000, nullptr, "has bad header", false},
        {"negative instruction count", 1, 4, -1, nullptr, "has bad header", false},
        {"image beyond the address space", 1, 28, INT_MAX, nullptr, "has bad header", false},
        {"image larger than the hunk", 1, 28, 1 << 30, nullptr, "more than the hunk has left", false},
        {"instruction count beyond the code", 1, 4, 5, nullptr, "VM_PrepareInterpreter: pc > header->codeLength", true},
        {"operand cut by the code's end", 1, -1, 0, "enter 8\npush_const 1\nleave 8\n.raw 8, 1, 2\n",
         "VM_PrepareInterpreter: pc > header->codeLength", true},
        {"branch to the instruction count", 1, -1, 0, "enter 8\npush_const 0\npush_const 0\nbr_eq 5\nleave 8\n",
         "VM_PrepareInterpreter: Jump to invalid instruction number", true},
        {"branch to a negative instruction", 1, -1, 0, "enter 8\npush_const 0\npush_const 0\nbr_lt_f -1\nleave 8\n",
         "VM_PrepareInterpreter: Jump to invalid instruction number", true},
    };
    for (const badFile_t &c : cases) {
        vmAsmOutput_t m = VMA_Assemble(c.text ? c.text : returnsOne, c.version);
        // The raw bytes are an opcode with only 2 of its 4 operand bytes. Unless the header counts
        // it as the fourth instruction, decoding would stop after the third and not reach it.
        if (c.text && c.text[0] && strstr(c.text, ".raw")) VMA_SetHeaderField(&m.file, 4, 4);  // count the cut one
        // A field of 0 or more rewrites the header. With field -1 a nonzero value truncates the
        // file, and 0 leaves it whole, for the cases whose module text is itself the fault.
        if (c.field >= 0)
            VMA_SetHeaderField(&m.file, c.field, c.value);
        else if (c.value)
            m.file.resize(c.value);
        const uint8_t *file = m.file.data();
        int length = (int)m.file.size();

        // Clears what the previous case raised, so that each case starts from the same state.
        Com_ClearErrorState();
        vm_t *vm = nullptr;
        TH_CaptureBegin();
        thError_t e = TH_Catch([&] { vm = VM_CreateFromImage("bad", VMT_NullSyscall, VMMODE_INTERPRETED, file, length); });
        EXPECT_EQ(vm, nullptr) << c.what;
        EXPECT_EQ(e.raised, c.drop) << c.what << ": " << e.text;
        if (c.drop) {
            EXPECT_EQ(e.level, ERRLVL_DROP) << c.what;
            EXPECT_STREQ(e.text, c.message) << c.what;
        } else {
            EXPECT_TRUE(strstr(TH_Captured(), c.message)) << c.what << ": " << TH_Captured();
            EXPECT_TRUE(strstr(TH_Captured(), "vm/bad.yvm")) << c.what;
        }
        TH_CaptureEnd();
        // the slot is free again and a good module of the same name loads
        EXPECT_EQ(UsedSlots(), 0) << c.what;
        // Reusing the name matters: a stale entry for "bad" would be found by name and returned in
        // place of a fresh load. This copy has stack space because it is also called.
        vmAsmOutput_t good = VMA_Assemble(VMT_WithStack(returnsOne).c_str());
        vm_t *ok = CreateFrom("bad", good);
        ASSERT_NE(ok, nullptr) << c.what;
        EXPECT_EQ(VM_Call(ok, 0), 1);
        VM_Free(ok);
    }
}

// Random damage to a good file: each load is refused, stopped by a drop error
// or succeeds, and never reads outside the file (each copy is allocated to its
// exact size, so the sanitizer build sees any overrun).
TEST_F(VmLoadTest, RandomlyDamagedFilesNeverReadPastTheirEnd) {
    vmAsmOutput_t m = VMA_Assemble(VMT_WithStack("a: enter 8\npush_const 1\npush_const 2\nbr_lt a\nb: push_const 0\nstore_arg 8\nleave 8\n"
                                                 ".data\n.word 1, 2, 3\n.lit\n.string \"text\"\n.jump a, b\n")
                                       .c_str(),
                                   2);
    // The fixed seed makes each run damage the same bytes, so a failing round number can be
    // reproduced.
    uint32_t seed = 12345;
    // Returns 24 bits and drops the lowest 8, because the low bits of this kind of generator
    // repeat after very short cycles.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    int refused = 0, dropped = 0, loaded = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<uint8_t> damaged = m.file;
        int changes = 1 + next() % 4;
        for (int i = 0; i < changes; i++) {
            size_t at = next() % damaged.size();
            // header fields get small or hostile values, other bytes anything
            if (at < VM_HEADER_SIZE_VER2 && next() % 2) {
                // Rounds the offset down to the start of its 4-byte field, so offset 14 rewrites
                // the field at 12.
                const int32_t hostile[] = {0, 1, -1, 4, 36, 64, 1000, INT_MAX, INT_MIN, (int32_t)m.file.size()};
                VMA_SetHeaderField(&damaged, (int)(at & ~3u), hostile[next() % 10]);
            } else {
                damaged[at] = (uint8_t)next();
            }
        }
        if (next() % 4 == 0) damaged.resize(next() % damaged.size());
        if (next() % 3 == 0) VMA_SetHeaderField(&damaged, 0, VM_MAGIC_VER2);  // keep most of them past the magic

        size_t length = damaged.size();
        // malloc(0) may return null, so an empty file still gets one byte, while the loader is
        // told the true length of 0.
        uint8_t *exact = (uint8_t *)malloc(length ? length : 1);
        memcpy(exact, damaged.data(), length);
        Com_ClearErrorState();
        vm_t *vm = nullptr;
        thError_t e = TH_Catch([&] { vm = VM_CreateFromImage("fuzz", VMT_NullSyscall, VMMODE_INTERPRETED, exact, (int)length); });
        free(exact);
        if (e.raised) {
            ASSERT_EQ(e.level, ERRLVL_DROP) << e.text;
            dropped++;
        } else if (vm) {
            loaded++;
            // The module is freed without being called, since damaged code that loads could still
            // loop forever.
            VM_Free(vm);
        } else {
            refused++;
        }
        ASSERT_EQ(UsedSlots(), 0) << round;
    }
    // All three outcomes must occur, or the damage has become too harsh or too mild to exercise
    // the loader beyond its first checks.
    EXPECT_GT(refused, 0);
    EXPECT_GT(dropped, 0);
    EXPECT_GT(loaded, 0);
}

// ===========================================================================
// the module table
// ===========================================================================

TEST_F(VmLoadTest, SameNameReturnsTheLoadedModuleInAnyCase) {
    vmAsmOutput_t m = VMA_Assemble(VMT_WithStack(returnsOne).c_str());
    vm_t *a = CreateFrom("cgame", m);
    ASSERT_NE(a, nullptr);
    TH_CaptureBegin();
    // The second load must return the same pointer, not merely an equal module; the upper-case
    // name then finds the same slot.
    EXPECT_EQ(CreateFrom("cgame", m), a);
    EXPECT_EQ(CreateFrom("CGAME", m), a);
    EXPECT_EQ(TH_Captured()[0], 0);  // nothing reloaded
    EXPECT_EQ(UsedSlots(), 1);
}

TEST_F(VmLoadTest, TableMisuseIsFatal) {
    vmAsmOutput_t m = VMA_Assemble(VMT_WithStack(returnsOne).c_str());
    const uint8_t *file = m.file.data();
    int length = (int)m.file.size();
    thError_t e = TH_Catch([&] { VM_Create(nullptr, VMT_NullSyscall, VMMODE_INTERPRETED); });
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "VM_Create: bad parms");
    e = TH_Catch([&] { VM_Create("", VMT_NullSyscall, VMMODE_INTERPRETED); });
    EXPECT_STREQ(e.text, "VM_Create: bad parms");
    e = TH_Catch([&] { VM_Create("game", nullptr, VMMODE_INTERPRETED); });
    EXPECT_STREQ(e.text, "VM_Create: bad parms");

    // Three modules fill the table, so the fourth name finds no free slot.
    for (const char *name : {"one", "two", "three"}) {
        ASSERT_NE(VM_CreateFromImage(name, VMT_NullSyscall, VMMODE_INTERPRETED, file, length), nullptr);
    }
    e = TH_Catch([&] { VM_CreateFromImage("four", VMT_NullSyscall, VMMODE_INTERPRETED, file, length); });
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "VM_Create: no free vm_t");

    e = TH_Catch([&] { VM_Call(nullptr, 0); });
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "VM_Call with NULL vm");
    // The pointer still addresses a slot in vmTable and is not null, yet a call through it must
    // fail just as a null module does.
    vm_t *freed = &vmTable[1];
    VM_Free(freed);
    e = TH_Catch([&] { VM_Call(freed, 0); });
    EXPECT_STREQ(e.text, "VM_Call with NULL vm");
}

// System call 0 frees the module that is making it.
static vm_t *selfVM;
// Handlers receive only the argument array, so the module to free is passed through a static.
static intptr_t FreeSelfSyscall(intptr_t *args) {
    VM_Free(selfVM);
    return 0;
}

TEST_F(VmLoadTest, FreeingARunningModuleIsFatalUnlessForced) {
    // A negative call target is a system call numbered -1 - target, so -1 reaches system call 0.
    selfVM = VMT_Load("self", "enter 68\npush_const -1\ncall\nleave 68\n", FreeSelfSyscall);
    ASSERT_NE(selfVM, nullptr);
    thError_t e = TH_Catch([&] { VM_Call(selfVM, 0); });
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "VM_Free(self) on running vm");

    TH_CaptureBegin();
    // The error left VM_Call without finishing it, so the module still counts as running. Only
    // between these two calls does VM_Free accept it, printing a notice instead of raising the
    // error.
    VM_Forced_Unload_Start();
    VM_Free(selfVM);
    VM_Forced_Unload_Done();
    EXPECT_TRUE(strstr(TH_Captured(), "forcefully unloading self vm\n"));
    EXPECT_EQ(UsedSlots(), 0);
    EXPECT_EQ(currentVM, nullptr);
}

// System call 0 frees another module; the calling module must stay current.
static vm_t *otherVM;
// VM_ArgPtr returns null when no module is current, so the result is 1 only if freeing the other
// module left the caller in place.
static intptr_t FreeOtherSyscall(intptr_t *args) {
    VM_Free(otherVM);
    return VM_ArgPtr(4) != nullptr;
}

TEST_F(VmLoadTest, FreeingAnotherModuleInsideASystemCallKeepsTheCallerCurrent) {
    otherVM = VMT_Load("other", returnsOne);
    vm_t *vm = VMT_Load("caller", R"(
        enter 68
        push_const -1
        call                ; frees "other"; answers whether addresses still translate
        push_const dst
        push_const src
        block_copy 4
        push_const dst
        load32
        add
        leave 68
    .data
    src: .word 77
    dst: .word 0
    )",
                        FreeOtherSyscall);
    ASSERT_NE(otherVM, nullptr);
    ASSERT_NE(vm, nullptr);
    // The handler's 1 stays on the operand stack while block_copy moves 77 from src to dst;
    // loading dst and adding gives 78. This also proves that the caller's own memory accesses
    // still work after the free.
    EXPECT_EQ(VM_Call(vm, 0), 78);
    EXPECT_EQ(currentVM, vm);
    EXPECT_EQ(UsedSlots(), 1);
}

TEST_F(VmLoadTest, DebugLevelPrintsACallUntilTheInterpreterResetsIt) {
    vm_t *vm = VMT_Load("debug", returnsOne);
    ASSERT_NE(vm, nullptr);
    VM_Debug(1);
    TH_CaptureBegin();
    VM_Call(vm, 4);
    VM_Call(vm, 5);
    // Only the first call is printed: running it clears the level, so the call with 5 is silent.
    EXPECT_STREQ(TH_Captured(), "VM_Call( 4 )\n");
}

TEST_F(VmLoadTest, CompiledModeLoadsAndRuns) {
    vm_t *vm = VMT_Load("mode2", returnsOne, VMT_NullSyscall, 2, VMMODE_COMPILED);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, 0), 1);
}

TEST_F(VmLoadTest, VmInfoListsTheSlotsInOrder) {
    ASSERT_NE(VMT_Load("first", returnsOne), nullptr);
    ASSERT_NE(VMT_Load("second", "enter 8\npush_const 2\nleave 8\n.data\n.space 70000\n"), nullptr);
    TH_CaptureBegin();
    Cmd_ExecuteString("vminfo");
    // The table length is 3 instructions times 4 bytes. The first module has no data of its own,
    // so its 65536 is stack space. 70000 bytes alone would fit in 131072, but with the stack added
    // they pass it and round up to 262144.
    EXPECT_STREQ(TH_Captured(),
                 "Registered virtual machines:\n"
                 "first : interpreted\n"
                 "    code length :      15\n"
                 "    table length:      12\n"
                 "    data length :   65536\n"
                 "second : interpreted\n"
                 "    code length :      15\n"
                 "    table length:      12\n"
                 "    data length :  262144\n");
}

// ===========================================================================
// module addresses
// ===========================================================================

TEST_F(VmLoadTest, ArgPtrMasksIntoTheCurrentImage) {
    vm_t *vm = VMT_Load("ptr", returnsOne);
    ASSERT_NE(vm, nullptr);
    ASSERT_EQ(vm->addressMask, 0xFFFF);
    EXPECT_EQ(VM_ArgPtr(0x12345), nullptr);  // no module is current yet
    VM_Call(vm, 0);                          // makes it current
    // 0x12345 & 0xFFFF = 0x2345: an address past the image wraps and raises no error.
    EXPECT_EQ(VM_ArgPtr(0x12345), vm->dataImage + 0x2345);
    // Address 0 is the module's null pointer, so it becomes a real null and not the start of the
    // image.
    EXPECT_EQ(VM_ArgPtr(0), nullptr);
    // The explicit form takes its module as a parameter and does not depend on currentVM. Here -1
    // wraps to the last byte of the image.
    EXPECT_EQ(VM_ExplicitArgPtr(vm, -1), vm->dataImage + 0xFFFF);

    // a native module's addresses are pointers already
    vm_t native{};
    Y_strncpyz(native.moduleName, "native", sizeof(native.moduleName));
    currentVM = &native;
    EXPECT_EQ(VM_ArgPtr(0x12345), (void *)0x12345);
    EXPECT_EQ(VM_CheckedArgPtr(0x12345, 1 << 20), (void *)0x12345);
    // native is a local, so currentVM must stop pointing at it before the test returns.
    currentVM = vm;
}

struct rangeCase_t {
    int64_t address;
    int length;
    bool ok;
};

// The checked form raises a drop error where the unchecked one would wrap. A buffer may end
// exactly at the image's end: 65472 + 64 = 65536 passes and 65473 + 64 = 65537 does not. Length 0
// at the very end passes, and 16 + INT_MAX must be refused although the sum overflows 32 bits.
TEST_F(VmLoadTest, CheckedArgPtrRefusesBuffersLeavingTheImage) {
    vm_t *vm = VMT_Load("checked", returnsOne);
    ASSERT_NE(vm, nullptr);
    VM_Call(vm, 0);
    const int size = vm->addressMask + 1;
    const rangeCase_t cases[] = {
        {16, 64, true},  {size - 64, 64, true}, {size - 1, 1, true}, {size, 0, true},     {size - 63, 64, false}, {size, 1, false},
        {16, -1, false}, {16, INT_MAX, false},  {-4, 4, false},      {0x10010, 4, false},  // masking would have wrapped it to 16
    };
    for (const rangeCase_t &c : cases) {
        Com_ClearErrorState();
        void *p = nullptr;
        thError_t e = TH_Catch([&] { p = VM_CheckedArgPtr((intptr_t)c.address, c.length); });
        EXPECT_EQ(e.raised, !c.ok) << c.address << " + " << c.length;
        if (c.ok) {
            // The address is used unmasked: for the empty buffer at 65536 the result is one past
            // the image, not its start.
            EXPECT_EQ(p, vm->dataImage + c.address);
        } else {
            EXPECT_EQ(e.level, ERRLVL_DROP);
            EXPECT_TRUE(strstr(e.text, "VM_CheckedArgPtr: ")) << e.text;
            EXPECT_TRUE(strstr(e.text, "leave the data image of checked")) << e.text;
        }
    }
    // Null is answered with null before any range matters, so optional buffers raise no error.
    EXPECT_EQ(VM_CheckedArgPtr(0, 100), nullptr);
    EXPECT_EQ(VM_ExplicitCheckedArgPtr(vm, 32, 8), vm->dataImage + 32);
}
