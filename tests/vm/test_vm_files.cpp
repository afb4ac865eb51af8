// Modules found through the file system: bytecode files in search-path
// folders, the search going on past a broken file, a native library loaded and
// called with mode 0, reloading, debug symbols and "vmprofile".
#include <fstream>
#include <sstream>

#include "support/pk3_writer.h"
#include "vm/vm_fixture.h"

// Puts module files on disk or in an archive, starts the file system over them, then creates
// modules by name and checks both the console text and what calls return. Tests lay out their
// files under dir.path before StartFiles and call VM_Create after it. TH_CaptureBegin comes just
// before the step whose messages matter. The bytecode counter module adds each argument to a sum
// held in its data image, so its results also show whether that image is fresh or carried over.
class VmFilesTest : public VmFilesFixture {
   protected:
    // Copies the built library byte for byte to the name the loader looks for. A failed ASSERT
    // here leaves only this helper, not the calling test.
    void InstallNative(void) {
        std::ifstream in(YVM_NATIVE_MODULE, std::ios::binary);
        ASSERT_TRUE(in.good()) << YVM_NATIVE_MODULE;
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string data = bytes.str();
        TH_WriteFile(dir.path, BASEGAME "/ynattestx86_64.so", data.data(), data.size());
    }
};

TEST_F(VmFilesTest, BytecodeLoadsFromTheSearchPath) {
    WriteModule(BASEGAME, "ycount", vmtCounterText);
    StartFiles();
    TH_CaptureBegin();
    vm_t *vm = VM_Create("ycount", VMT_NullSyscall, VMMODE_INTERPRETED);
    ASSERT_NE(vm, nullptr);
    const char *said = TH_Captured();
    EXPECT_TRUE(strstr(said, "Loading vm file vm/ycount.yvm...\n")) << said;
    EXPECT_TRUE(strstr(said, "File \"vm/ycount.yvm\" found at")) << said;
    EXPECT_TRUE(strstr(said, "ycount loaded in ")) << said;
    EXPECT_TRUE(strstr(said, " bytes on the hunk\n")) << said;
    EXPECT_EQ(VM_Call(vm, 0, 5), 5);
    // The sum from the first call is still in the data image: 5 + 2 = 7.
    EXPECT_EQ(VM_Call(vm, 0, 2), 7);
}

TEST_F(VmFilesTest, BytecodeLoadsFromAnArchive) {
    vmAsmOutput_t m = VMA_Assemble(VMT_WithStack(vmtCounterText).c_str(), 2);
    std::string path = std::string(dir.path) + "/" BASEGAME "/pak0.pk3";
    // The entry is named by its path relative to the game folder. Building the string from
    // iterators keeps zero bytes in the module.
    ASSERT_TRUE(PK3_Write(path, {{"vm/ypak.yvm", std::string(m.file.begin(), m.file.end())}}));
    StartFiles();
    TH_CaptureBegin();
    vm_t *vm = VM_Create("ypak", VMT_NullSyscall, VMMODE_COMPILED);
    ASSERT_NE(vm, nullptr);
    // An archive hit is worded "found in", while a file in a plain folder is "found at".
    EXPECT_TRUE(strstr(TH_Captured(), "File \"vm/ypak.yvm\" found in")) << TH_Captured();
    EXPECT_EQ(VM_Call(vm, 0, 6), 6);
}

TEST_F(VmFilesTest, NoFileGivesNullAndLeavesTheSlotFree) {
    StartFiles();
    EXPECT_EQ(VM_Create("nothere", VMT_NullSyscall, VMMODE_NATIVE), nullptr);
    // A failed load that left its name behind would use up one of the MAX_VM slots.
    for (int i = 0; i < MAX_VM; i++) EXPECT_EQ(vmTable[i].moduleName[0], 0);
}

TEST_F(VmFilesTest, BrokenFileInTheModFolderGivesWayToTheBaseGame) {
    WriteModule(BASEGAME, "ycount", vmtCounterText);
    // 12 is the length of the text without its terminating zero.
    TH_WriteFile(dir.path, "ymod/vm/ycount.yvm", "not a module", 12);
    StartFiles("ymod");
    TH_CaptureBegin();
    vm_t *vm = VM_Create("ycount", VMT_NullSyscall, VMMODE_INTERPRETED);
    ASSERT_NE(vm, nullptr);
    // The warning proves that the mod's file was tried first; the working call below then needs
    // the base game's copy.
    EXPECT_TRUE(strstr(TH_Captured(), "Warning: vm/ycount.yvm does not have a recognisable magic number")) << TH_Captured();
    EXPECT_EQ(VM_Call(vm, 0, 3), 3);
}

TEST_F(VmFilesTest, ModeZeroWithoutALibraryFallsBackToBytecode) {
    WriteModule(BASEGAME, "ycount", vmtCounterText);
    StartFiles();
    vm_t *vm = VM_Create("ycount", VMT_NullSyscall, VMMODE_NATIVE);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->libraryHandle, nullptr);
    EXPECT_EQ(VM_Call(vm, 0, 4), 4);
}

// Holds the call number and its 15 arguments from the latest system call.
static intptr_t nativeArgs[16];
static intptr_t NativeSyscall(intptr_t *args) {
    memcpy(nativeArgs, args, sizeof(nativeArgs));
    // Call 201 checks a string address; other numbers answer 1000 more than themselves, so 300
    // gives 1300.
    if (args[0] == 201) return strcmp((const char *)VM_ArgPtr(args[1]), "native") == 0 ? 1 : 0;
    return 1000 + args[0];
}

TEST_F(VmFilesTest, NativeLibraryLoadsAndIsCalledWithModeZero) {
    InstallNative();
    WriteModule(BASEGAME, "ynattest", vmtCounterText);  // the library wins in the same folder
    StartFiles();
    TH_CaptureBegin();
    vm_t *vm = VM_Create("ynattest", NativeSyscall, VMMODE_NATIVE);
    ASSERT_NE(vm, nullptr);
    EXPECT_TRUE(strstr(TH_Captured(), "Try loading dll file ")) << TH_Captured();
    ASSERT_NE(vm->libraryHandle, nullptr);
    EXPECT_EQ(vm->dataImage, nullptr);

    // 1 + 2 + ... + 12 = 78, so a lost argument changes the sum; the counter bytecode would add
    // only the first.
    EXPECT_EQ(VM_Call(vm, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12), 78);
    // a system call through VM_DllSyscall carries all 15 arguments
    EXPECT_EQ(VM_Call(vm, 1, 300), 1300);
    EXPECT_EQ(nativeArgs[0], 300);
    for (int i = 1; i <= 15; i++) EXPECT_EQ(nativeArgs[i], i);
    // native addresses are pointers, passed through unchanged
    EXPECT_EQ(VM_Call(vm, 2, 201), 1);

    TH_CaptureBegin();
    Cmd_ExecuteString("vminfo");
    EXPECT_STREQ(TH_Captured(), "Registered virtual machines:\nynattest : native\n");

    // a restart creates the module anew
    vm = VM_Restart(vm, qfalse);
    // Use the returned pointer from here on, since a native restart does not reload in place.
    ASSERT_NE(vm, nullptr);
    EXPECT_NE(vm->libraryHandle, nullptr);
    EXPECT_EQ(VM_Call(vm, 0, 5), 5);
}

TEST_F(VmFilesTest, InterpretedModeIgnoresTheLibrary) {
    InstallNative();
    WriteModule(BASEGAME, "ynattest", vmtCounterText);
    StartFiles();
    vm_t *vm = VM_Create("ynattest", NativeSyscall, VMMODE_INTERPRETED);
    ASSERT_NE(vm, nullptr);
    // This check tells the two apart, not the 9 below: the library also returns a lone argument
    // unchanged.
    EXPECT_EQ(vm->libraryHandle, nullptr);
    EXPECT_EQ(VM_Call(vm, 0, 9), 9);
}

TEST_F(VmFilesTest, RestartResetsTheDataImage) {
    WriteModule(BASEGAME, "ycount", vmtCounterText);
    StartFiles();
    vm_t *vm = VM_Create("ycount", VMT_NullSyscall, VMMODE_INTERPRETED);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, 0, 10), 10);
    TH_CaptureBegin();
    // Bytecode is reloaded in place, so the same pointer comes back.
    EXPECT_EQ(VM_Restart(vm, qfalse), vm);
    EXPECT_TRUE(strstr(TH_Captured(), "VM_Restart()\n"));
    // 1 and not 11: the earlier sum of 10 is gone.
    EXPECT_EQ(VM_Call(vm, 0, 1), 1);

    // a file whose image no longer matches cannot be reloaded in place
    WriteModule(BASEGAME, "ycount", (std::string(vmtCounterText) + "\n.bss\n.space 200000\n").c_str());
    TH_CaptureBegin();
    thError_t e = TH_Catch([&] { VM_Restart(vm, qfalse); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "VM_Restart failed");
    EXPECT_TRUE(strstr(TH_Captured(), "Warning: Data region size of vm/ycount.yvm not matching after VM_Restart()"));
    // The failed restart has given up the slot, so vm must not be used after this.
    EXPECT_EQ(vmTable[0].moduleName[0], 0);
}

// Instruction numbers matter to the tests below: vmMain is 0 to 3 with the call at 2, helper is 4
// to 6. Adding or removing a line shifts them.
static const char *symbolText = R"(
vmMain:
    enter 8
    push_const helper
    call
    leave 8
helper:
    enter 8
    push_const 3
    leave 8
.data
value:
    .word 1
)";

TEST_F(VmFilesTest, SymbolsLoadWithDeveloperAndNameCodePositions) {
    WriteModule(BASEGAME, "ysym", symbolText);
    StartFiles();
    // Must be set before VM_Create, which reads the symbols while loading.
    Cvar_Set("developer", "1");
    TH_CaptureBegin();
    vm_t *vm = VM_Create("ysym", VMT_NullSyscall, VMMODE_INTERPRETED);
    ASSERT_NE(vm, nullptr);
    // the data symbols ("value", the stack) are skipped
    EXPECT_TRUE(strstr(TH_Captured(), "2 symbols parsed from vm/ysym.map\n")) << TH_Captured();
    ASSERT_EQ(vm->symbolCount, 2);
    // Symbol values are positions in the prepared code, so instruction number 4 has to go through
    // the table.
    int helper = (int)vm->instructionTable[4];
    EXPECT_EQ(VM_SymbolToValue(vm, "helper"), helper);
    EXPECT_STREQ(VM_ValueToSymbol(vm, helper), "helper");
    // An opcode and its operand take one position each, so helper+2 is the push_const after "enter
    // 8".
    EXPECT_STREQ(VM_ValueToSymbol(vm, helper + 2), "helper+2");
    EXPECT_STREQ(VM_ValueToSymbol(vm, 1), "vmMain+1");
    EXPECT_EQ(VM_Call(vm, 0), 3);

    // "vmprofile" lists the module called last, fewest hits first
    vm->symbolList->profileCount = 3;
    // The list follows file order, vmMain then helper. Hits of 3 and 1 make a total of 4, hence
    // 75% and 25%.
    vm->symbolList->next->profileCount = 1;
    TH_CaptureBegin();
    Cmd_ExecuteString("vmprofile");
    EXPECT_STREQ(TH_Captured(), "25%         1 helper\n75%         3 vmMain\n            4 total\n");
    EXPECT_EQ(vm->symbolList->profileCount, 0);  // counts start again
    TH_CaptureBegin();
    Cmd_ExecuteString("vmprofile");  // nothing counted: every share is 0
    // Each line is looked for separately, so the order of equal counts is left open.
    EXPECT_TRUE(strstr(TH_Captured(), " 0%         0 vmMain\n")) << TH_Captured();
    EXPECT_TRUE(strstr(TH_Captured(), " 0%         0 helper\n")) << TH_Captured();
    EXPECT_TRUE(strstr(TH_Captured(), "            0 total\n")) << TH_Captured();
}

TEST_F(VmFilesTest, BadSymbolFilesAreReported) {
    WriteModule(BASEGAME, "ysym", symbolText);
    // Only vmMain and huge count: "value" is in segment 1, and the last line has no name.
    const char *map = "0 0 vmMain\n0 123456789abcdef0 huge\n1 4 value\n0 3";  // a value longer than 32 bits keeps its low part
    TH_WriteFile(dir.path, BASEGAME "/vm/ysym.map", map, strlen(map));
    WriteModule(BASEGAME, "ynomap", symbolText);
    // WriteModule also writes a map, which must go to leave the bytecode alone.
    remove((std::string(dir.path) + "/" BASEGAME "/vm/ynomap.map").c_str());
    StartFiles();
    Cvar_Set("developer", "1");
    TH_CaptureBegin();
    vm_t *vm = VM_Create("ysym", VMT_NullSyscall, VMMODE_INTERPRETED);
    ASSERT_NE(vm, nullptr);
    EXPECT_TRUE(strstr(TH_Captured(), "WARNING: incomplete line at end of file\n"));
    EXPECT_TRUE(strstr(TH_Captured(), "2 symbols parsed from vm/ysym.map\n"));
    EXPECT_EQ(VM_SymbolToValue(vm, "huge"), (int)0x9abcdef0);
    TH_CaptureBegin();
    // A missing map is only reported; the module is still created.
    ASSERT_NE(VM_Create("ynomap", VMT_NullSyscall, VMMODE_INTERPRETED), nullptr);
    EXPECT_TRUE(strstr(TH_Captured(), "Couldn't load symbol file: vm/ynomap.map\n"));
}

TEST_F(VmFilesTest, UnsortedSymbolFileNamesTheLastSymbolNotAbove) {
    WriteModule(BASEGAME, "ysym", symbolText);
    // instruction 2 (the call) listed after instruction 4 (helper)
    const char *map = "0 0 vmMain\n0 4 helper\n0 2 callsite\n";
    TH_WriteFile(dir.path, BASEGAME "/vm/ysym.map", map, strlen(map));
    StartFiles();
    Cvar_Set("developer", "1");
    vm_t *vm = VM_Create("ysym", VMT_NullSyscall, VMMODE_INTERPRETED);
    ASSERT_NE(vm, nullptr);
    ASSERT_EQ(vm->symbolCount, 3);
    // Instruction 3 is the leave after the call. Positions run call 4, leave 5, helper 7, its
    // push_const 9, which gives callsite+1 here and 9 - 4 = callsite+5 below.
    int leave = (int)vm->instructionTable[3];
    // The search must pass over helper, which lies above this position, and still reach callsite
    // behind it; stopping at helper would give vmMain.
    EXPECT_STREQ(VM_ValueToSymbol(vm, leave), "callsite+1");
    EXPECT_STREQ(VM_ValueToFunctionSymbol(vm, leave)->name, "callsite");
    // file order decides, not nearness: helper is closer, callsite comes later
    EXPECT_STREQ(VM_ValueToSymbol(vm, (int)vm->instructionTable[5]), "callsite+5");
}
