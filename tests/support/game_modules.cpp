// game_modules.cpp -- the bytecode test game module, the native module's
// installation and the sample game.
#include "support/game_modules.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "common/ycommon.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/vm_asm.h"
#include "vm/vm_local.h"

// The system call in tgRequest (call number, 15 argument words, result),
// shared by both bytecode test modules; their frames are 68 bytes.
static const char *const tgSyscallText = R"(
syscall:                    ; the system call in tgRequest, its result behind it
    push_const tgRequest+4
    load32
    store_arg 8
    push_const tgRequest+8
    load32
    store_arg 12
    push_const tgRequest+12
    load32
    store_arg 16
    push_const tgRequest+16
    load32
    store_arg 20
    push_const tgRequest+20
    load32
    store_arg 24
    push_const tgRequest+24
    load32
    store_arg 28
    push_const tgRequest+28
    load32
    store_arg 32
    push_const tgRequest+32
    load32
    store_arg 36
    push_const tgRequest+36
    load32
    store_arg 40
    push_const tgRequest+40
    load32
    store_arg 44
    push_const tgRequest+44
    load32
    store_arg 48
    push_const tgRequest+48
    load32
    store_arg 52
    push_const tgRequest+52
    load32
    store_arg 56
    push_const tgRequest+56
    load32
    store_arg 60
    push_const tgRequest+60
    load32
    store_arg 64
    push_const tgRequest+64
    push_const -1
    push_const tgRequest
    load32
    sub                     ; call target -1 - number
    call
    store32
    push_const 0
    leave 68
)";

// Their request record and scratch area, the last data, and the call stack.
static const char *const tgRequestText = R"(tgRequest:
    .space 68               ; call number, 15 argument words, result
tgScratch:
    .space 8192             ; TG_SCRATCH_SIZE
.bss
    .space 65536            ; the call stack
)";

// Entry commands: 0 init, 1 shut-down, 7 client think (the player state takes
// the command's time and moves forwardmove units along x), 8 frame,
// TG_CMD_SYSCALL; everything else returns 0.
// Call numbers are -1 - n: -1 print, -16 locate game data, -31 link, -37
// user command.
static const char *const tgGameText = R"(
vmMain:
    enter 68
    push_local 76           ; the entry command
    load32
    push_const 0
    br_eq init
    push_local 76
    load32
    push_const 8
    br_eq frame
    push_local 76
    load32
    push_const 1
    br_eq shutdown
    push_local 76
    load32
    push_const 7
    br_eq think
    push_local 76
    load32
    push_const 100          ; TG_CMD_SYSCALL
    br_eq syscall
    push_const 0
    leave 68
think:                      ; the client's newest command moves it along x
    push_local 80           ; the client
    load32
    store_arg 8
    push_const thinkCmd
    store_arg 12
    push_const -37          ; get user command
    call
    drop
    push_const clients      ; its record: the player state first
    push_local 80
    load32
    push_const @CLSIZE@
    mul
    add
    store_arg 64            ; the player state's address, kept in the frame
    push_local 64
    load32                  ; commandTime = the command's time
    push_const thinkCmd
    load32
    store32
    push_local 64
    load32
    push_const 20           ; origin[0] += forwardmove
    add
    push_local 64
    load32
    push_const 20
    add
    load32
    push_const thinkCmd+20
    load8
    extend8
    int_to_float
    add_f
    store32
    push_const 0
    leave 68
init:
    push_const initText
    store_arg 8
    push_const -1
    call
    drop
    push_const frames
    push_const 0
    store32
    push_const @ENTS@
    store_arg 8
    push_const @COUNT@
    store_arg 12
    push_const @ENTSIZE@
    store_arg 16
    push_const @CLIENTS@
    store_arg 20
    push_const @CLSIZE@
    store_arg 24
    push_const -16
    call
    drop
    push_const ents+320     ; entity 1
    store_arg 8
    push_const -31
    call
    drop
    push_const tgRequest     ; the start-up call "tg_call" asks for, if any
    push_const tgCallName
    store_arg 8
    push_const -7
    call
    store32
    push_const tgRequest
    load32
    push_const 0
    br_eq initDone
    push_const tgRequest+4
    push_const tgArg1Name
    store_arg 8
    push_const -7
    call
    store32
    push_const tgRequest+8
    push_const tgArg2Name
    store_arg 8
    push_const -7
    call
    store32
    push_const tgRequest+12
    push_const tgArg3Name
    store_arg 8
    push_const -7
    call
    store32
    push_const 0
    push_const 0
    br_eq syscall
initDone:
    push_const 0
    leave 68
frame:
    push_const frames
    push_const frames
    load32
    push_const 1
    add
    store32
    push_const frames
    load32
    push_const 10
    br_ne frameDone
    push_const frameText
    store_arg 8
    push_const -1
    call
    drop
frameDone:
    push_const 0
    leave 68
shutdown:
    push_const shutText
    store_arg 8
    push_const -1
    call
    drop
    push_const 0
    leave 68
@SYSCALL@
.data
    .word 0                 ; address 0 is the null pointer
initText:
    .string "yogame: bytecode init\n"
frameText:
    .string "yogame: ten frames\n"
shutText:
    .string "yogame: bytecode shutdown\n"
tgCallName:
    .string "tg_call"
tgArg1Name:
    .string "tg_arg1"
tgArg2Name:
    .string "tg_arg2"
tgArg3Name:
    .string "tg_arg3"
    .align 4
frames:
    .word 0
thinkCmd:
    .space 24               ; the user command of the client thinking
clients:
    .space 30976            ; 64 records of 484 bytes
ents:
    .space 320              ; entity 0
    .word 1                 ; entity 1: number
    .space 200              ; the rest of its entity state
    .space 20               ; linked, link count, flags, target, brush model
    .word -16.0f, -16.0f, -16.0f, 16.0f, 16.0f, 16.0f
    .word 1                 ; contents: solid
    .space 24               ; absolute box
    .word 0.0f, 0.0f, 64.0f ; origin
    .space 12               ; angles
    .word 1023              ; no owner
    .space 16               ; the module's own fields
    .space 19840            ; entities 2 to 63
@REQUEST@)";

// Replaces every occurrence, searching from the start each time. A value that contains its own key
// would therefore never let the loop end.
static void TG_Replace(std::string &text, const std::string &key, const std::string &value) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
}

// Only constants in the code section depend on locate. The data section keeps its 64 client and 64
// entity records whatever counts, sizes or addresses are given, so the engine can be told
// something that doesn't match the memory behind it, and symbol addresses stay the same for each
// variant.
std::string TG_BytecodeGameText(const tgLocate_t &locate) {
    std::string text = tgGameText;
    TG_Replace(text, "@SYSCALL@", tgSyscallText);
    TG_Replace(text, "@REQUEST@", tgRequestText);
    // Pasted unquoted as the operand of push_const, so it must be something the assembler accepts
    // there, a symbol or a number.
    TG_Replace(text, "@ENTS@", locate.entities);
    TG_Replace(text, "@COUNT@", std::to_string(locate.count));
    TG_Replace(text, "@ENTSIZE@", std::to_string(locate.entitySize));
    TG_Replace(text, "@CLIENTS@", locate.clients);
    // This key occurs twice: in the locate call and as the record stride in the think entry. Both
    // change together, so with 484 client 2 thinks on the record at clients+968, where the engine
    // also looks for it.
    TG_Replace(text, "@CLSIZE@", std::to_string(locate.clientSize));
    return text;
}

// The bytecode client-game and menu modules: entry 0 answers 6 (the menu's
// interface version; the client game ignores the answer of its init),
// TG_CMD_SYSCALL makes the call in tgRequest, every other entry answers 0.
static const char *const tgClientModuleText = R"(
vmMain:
    enter 68
    push_local 76           ; the entry command
    load32
    push_const 100          ; TG_CMD_SYSCALL
    br_eq syscall
    push_local 76
    load32
    push_const 0
    br_eq version
    push_const 0
    leave 68
version:
    push_const 6
    leave 68
@SYSCALL@
.data
    .word 0                 ; address 0 is the null pointer
@REQUEST@)";

// Takes no tgLocate_t because this module has no entities or clients to announce. The same text
// serves as "cgame" and as "ui"; only the name it is written under differs.
std::string TG_BytecodeCgameText(void) {
    std::string text = tgClientModuleText;
    TG_Replace(text, "@SYSCALL@", tgSyscallText);
    TG_Replace(text, "@REQUEST@", tgRequestText);
    return text;
}

void TG_WriteBytecodeCgame(const char *root) { VMA_WriteModule(root, BASEGAME, "cgame", VMA_Assemble(TG_BytecodeCgameText().c_str(), 1)); }

// The default layout stands for all, since locate changes no data length.
int TG_BytecodeImageSize(void) {
    vmAsmOutput_t module = VMA_Assemble(TG_BytecodeGameText().c_str(), 1);
    // Doubles until all three sections fit. The large reservations alone are 30976 + 20480 + 68 +
    // 8192 data bytes plus the 65536-byte stack, 125252 in total, so 65536 is too small and the
    // result is 131072.
    int size = 1;
    while (size < module.dataLength + module.litLength + module.bssLength) size <<= 1;
    return size;
}

void TG_WriteBytecodeGame(const char *root, const tgLocate_t &locate) {
    vmAsmOutput_t module = VMA_Assemble(TG_BytecodeGameText(locate).c_str(), 1);
    VMA_WriteModule(root, BASEGAME, "yogame", module);
}

// Copies a native test module from the build's "testgame" folder.
static bool TG_InstallNativeModule(const char *root, const char *file) {
    std::string from = TH_BuildDir() + "/testgame/" + file;
    std::string data = TH_ReadFile(from);
    // An empty read counts as a missing module: nothing is written to root, and the caller learns
    // from the false that no native module is there to load.
    if (data.empty()) return false;
    TH_WriteFile(root, (std::string(BASEGAME "/") + file).c_str(), data.data(), data.size());
    return true;
}

// Entry 0 of the shared text answers 6, which matters here: it is the interface version expected
// from a menu.
void TG_WriteBytecodeMenu(const char *root) { VMA_WriteModule(root, BASEGAME, "ui", VMA_Assemble(TG_BytecodeCgameText().c_str(), 1)); }

bool TG_InstallNativeGame(const char *root) { return TG_InstallNativeModule(root, "yogamex86_64.so"); }
bool TG_InstallNativeCgame(const char *root) { return TG_InstallNativeModule(root, "cgamex86_64.so"); }
bool TG_InstallNativeMenu(const char *root) { return TG_InstallNativeModule(root, "uix86_64.so"); }

// The floor's top is z 0, and the walls, crate and platform all stand on it. There is no ceiling
// box.
MapBuilder TG_SampleMap(void) {
    MapBuilder mb;
    mb.AddBox({-512, -512, -16}, {512, 512, 0});   // floor
    mb.AddBox({-512, -512, 0}, {-496, 512, 256});  // walls
    mb.AddBox({496, -512, 0}, {512, 512, 256});
    // These two walls run only from x -496 to 496, between the two full-length ones, so the
    // corners touch without overlapping.
    mb.AddBox({-496, -512, 0}, {496, -496, 256});
    mb.AddBox({-496, 496, 0}, {496, 512, 256});
    mb.AddBox({128, 128, 0}, {192, 192, 64});  // a crate
    // The model has to exist before its box, which is assigned to it by this number. It must also
    // stay the first model added, because the func_plat entity below names it as "*1".
    int platform = mb.AddModel();
    mb.AddBox({-256, -256, 0}, {-128, -128, 16}, 0, platform);
    mb.SetEntities(
        "{\n\"classname\" \"worldspawn\"\n\"message\" \"sample\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 32\"\n}\n"
        "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n");
    return mb;
}

// Both halves meet at x 0 and share area 0, so visibility between clusters 0 and 1 is what
// separates them, not the area mask.
MapBuilder TG_TwoRoomMap(void) {
    MapBuilder mb;
    // One slab spans both rooms, its top at z -112, inside the lower edge of the regions at -128.
    mb.AddBox({-512, -256, -128}, {512, 256, -112});  // floor
    mb.AddRegion({-512, -256, -128}, {0, 256, 128}, 0, 0);
    mb.AddRegion({0, -256, -128}, {512, 256, 128}, 1, 0);
    mb.EnableVisibility();  // each room sees only itself
    // The player start at x -384 lies in cluster 0, so whatever a test places at positive x begins
    // out of the player's sight.
    mb.SetEntities(
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"-384 0 0\"\n}\n");
    return mb;
}

static const char *const tgSampleConfig = "set sv_hostname \"sample server\"\n";

void TG_WriteSampleGame(const char *root) {
    // strlen leaves the terminating zero out of the file, and the pak member made from the same
    // text has equal contents.
    TH_WriteFile(root, BASEGAME "/default.cfg", tgSampleConfig, strlen(tgSampleConfig));
    MB_WriteToGame(root, "sample", TG_SampleMap().Build());
    // Only the game module is written; a test that needs a client game or menu in this folder adds
    // it with the other TG_ functions.
    TG_WriteBytecodeGame(root);
}

// The order of the members matters beyond looks: a pak's checksum is taken over the members' CRCs
// in sequence, as FsTest::PackChecksum shows, so moving an entry changes the checksum.
std::vector<pk3Member_t> TG_SamplePakMembers(void) {
    // Built from iterators because the map and module images contain zero bytes, at which a string
    // made from a plain pointer would stop.
    auto bytes = [](const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); };
    // Assembled once and stored under two names, since client game and menu are the same module.
    vmAsmOutput_t menu = VMA_Assemble(TG_BytecodeCgameText().c_str(), 1);
    return {
        {"default.cfg", tgSampleConfig},
        {"maps/sample.bsp", bytes(TG_SampleMap().Build())},
        {"vm/yogame.yvm", bytes(VMA_Assemble(TG_BytecodeGameText().c_str(), 1).file)},
        {"vm/cgame.yvm", bytes(menu.file)},
        {"vm/ui.yvm", bytes(menu.file)},
    };
}

// Unlike FsTest::WritePk3, this doesn't first create the folder through TH_WriteFile.
bool TG_WriteSamplePak(const char *root) { return PK3_Write(std::string(root) + "/" TG_SAMPLE_PAK, TG_SamplePakMembers()); }

// ===========================================================================
// the system-call entry of both modules
// ===========================================================================

bool TG_AttachModule(vm_t *vm, tgModule_t *m) {
    *m = tgModule_t();
    m->vm = vm;
    // By now m has been reset, so after a failure it holds no pointers from an earlier attach.
    if (!vm) return false;
    // A bytecode module runs on a data image; without one, the module is a shared library and its
    // two areas are found by their exported names.
    if (!vm->dataImage) {
        m->native = true;
        m->request = (intptr_t *)dlsym(vm->libraryHandle, "tgRequest");
        m->scratch = (uint8_t *)dlsym(vm->libraryHandle, "tgScratch");
        return m->request && m->scratch;
    }
    // Assembled on the first use and kept for later calls. The default text gives the right
    // addresses even for a module written with another tgLocate_t, because locate never moves the
    // data.
    static vmAsmOutput_t gameLayout = VMA_Assemble(TG_BytecodeGameText().c_str(), 1);
    static vmAsmOutput_t cgameLayout = VMA_Assemble(TG_BytecodeCgameText().c_str(), 1);
    // the client's two hosts run the same bytecode module
    vmAsmOutput_t &layout = strcmp(vm->moduleName, "cgame") && strcmp(vm->moduleName, "ui") ? gameLayout : cgameLayout;
    m->requestAddr = layout.symbols["tgRequest"];
    m->scratchAddr = layout.symbols["tgScratch"];
    // The engine's view of the area: image base plus module address. TG_ModuleWord does the
    // reverse to get back what the module itself would pass.
    m->scratch = vm->dataImage + m->scratchAddr;
    // Address 0 holds the null word that opens each module's data, so a symbol that was really
    // found lies above it.
    return m->requestAddr > 0 && m->scratchAddr > 0;
}

// A native module shares the engine's address space, so its word is the pointer itself. For
// bytecode it is the distance from the image base: m.scratch + 16 becomes scratchAddr + 16. The
// pointer must belong to this module's memory; nothing checks that.
intptr_t TG_ModuleWord(const tgModule_t &m, const void *enginePointer) {
    if (m.native) return (intptr_t)enginePointer;
    return (intptr_t)((const uint8_t *)enginePointer - m.vm->dataImage);
}

// The offset isn't held to TG_SCRATCH_SIZE, so 8192 already names the first byte behind the area.
intptr_t TG_ScratchWord(const tgModule_t &m, int offset) { return TG_ModuleWord(m, m.scratch + offset); }

intptr_t TG_SystemCall(const tgModule_t &m, int num, std::initializer_list<intptr_t> args) {
    return TG_SystemCallWords(m, num, args.begin(), (int)args.size());
}

// Fills the request record, has the module run its TG_CMD_SYSCALL entry, and picks up the result
// the module stored behind the arguments. The engine thus sees a call that really comes from the
// module. m must have been filled by a successful TG_AttachModule.
intptr_t TG_SystemCallWords(const tgModule_t &m, int num, const intptr_t *args, int count) {
    // The call number comes first and the rest start at 0. With num 30 and one argument w the
    // record is {30, w, 0, ...}, and the bytecode turns 30 into call target -1 - 30 = -31, the
    // link call.
    intptr_t words[16] = {num};
    // Arguments past the fifteenth are dropped, as the record has no room for them.
    for (int i = 0; i < count && i < 15; i++) words[i + 1] = args[i];
    if (m.native) {
        // All 16 words are rewritten each time, so no argument of an earlier call remains. Native
        // words keep their full pointer width.
        for (int k = 0; k < 16; k++) m.request[k] = words[k];
        VM_Call(m.vm, TG_CMD_SYSCALL);
        return m.request[16];
    }
    uint8_t *request = m.vm->dataImage + m.requestAddr;
    for (int k = 0; k < 16; k++) {
        // Bytecode words are 32 bits. An engine pointer would lose its upper half here, so
        // addresses must first go through TG_ModuleWord or TG_ScratchWord.
        int32_t w = (int32_t)words[k];
        memcpy(request + 4 * k, &w, 4);
    }
    VM_Call(m.vm, TG_CMD_SYSCALL);
    int32_t result;
    // Offset 64 is 16 words of 4 bytes, the slot right behind the arguments, where the syscall
    // code stores its result at tgRequest+64.
    memcpy(&result, request + 64, 4);
    // Widening keeps the sign: a module result of 0xFFFFFFFF comes back as -1.
    return result;
}
