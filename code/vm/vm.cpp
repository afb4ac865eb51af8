// vm.cpp -- the module table: creating, reloading and freeing game modules,
// checking and loading bytecode files, calls into modules, the system-call
// bridge, module address translation, debug symbols, and the "vminfo" and
// "vmprofile" commands.
//
// Bytecode files come from downloaded archives: every header field is checked
// against the file's size before anything is copied, and every frame the
// engine builds on the module's stack is checked against the data image.
#include <math.h>
#include <stdlib.h>

#include "vm/vm_local.h"

// Game modules live in a fixed table whose slots count as free while the name is empty. Creation
// claims a slot, loads either a native library or a bytecode image into it, and for bytecode then
// compiles or decodes the code, reads symbols and places the stack. Calls in go through
// VM_CallArgs, which makes the module current. System calls coming back rely on that current
// module to find the handler and to turn module addresses into engine pointers. Freeing wipes the
// slot, so a vm_t pointer must not be used as a module afterwards.
vm_t vmTable[MAX_VM];
vm_t *currentVM;
// Unlike currentVM, this is not put back when a nested call ends, so "vmprofile" reports on the
// module entered most recently.
vm_t *lastVM;
int forced_unload;
int vm_debugLevel;

static struct {
    fileHandle_t syscallLog;  // "syscalls.log", opened on first use
    int syscallCount;
} vmLog;

static void VM_VmInfo_f(void);
static void VM_VmProfile_f(void);

// ===========================================================================
// start-up and table
// ===========================================================================

void VM_Init(void) {
    Cvar_Get("vm_cgame", "2", CVAR_ARCHIVE);
    Cvar_Get("vm_game", "2", CVAR_ARCHIVE);
    Cvar_Get("vm_ui", "2", CVAR_ARCHIVE);
    Cmd_AddCommand("vmprofile", VM_VmProfile_f);
    Cmd_AddCommand("vminfo", VM_VmInfo_f);
    // Slots are wiped without releasing code or libraries, so modules that are still loaded have
    // to go through VM_Clear before this runs again.
    memset(vmTable, 0, sizeof(vmTable));
    currentVM = lastVM = nullptr;
    forced_unload = 0;
    vm_debugLevel = 0;
}

void VM_Debug(int level) { vm_debugLevel = level; }

void VM_Forced_Unload_Start(void) { forced_unload = 1; }
void VM_Forced_Unload_Done(void) { forced_unload = 0; }

// Releases what the slot owns and then zeroes it. The release steps come first because they read
// the fields the memset erases, and the empty name left behind is what marks the slot as free.
// Null is accepted, and an already empty slot passes through with nothing to release.
void VM_Free(vm_t *vm) {
    if (!vm) return;
    // A nonzero depth means a call into this module has not returned. Freeing it then is fatal
    // unless the caller has bracketed the work with VM_Forced_Unload_Start and
    // VM_Forced_Unload_Done.
    if (vm->callDepth) {
        if (!forced_unload) Com_Error(ERRLVL_FATAL, "VM_Free(%s) on running vm", vm->moduleName);
        Com_Printf("forcefully unloading %s vm\n", vm->moduleName);
    }
    if (vm->releaseCode) vm->releaseCode(vm);
    if (vm->libraryHandle) Sys_UnloadDll(vm->libraryHandle);
    memset(vm, 0, sizeof(*vm));
    // only references to this module go: a system call of another module
    // may free this one, and that module's call goes on
    if (currentVM == vm) currentVM = nullptr;
    if (lastVM == vm) lastVM = nullptr;
}

void VM_Clear(void) {
    for (int i = 0; i < MAX_VM; i++) VM_Free(&vmTable[i]);
}

// A slot holding a module that can be called: creation ran to its end.
static bool VM_IsReady(const vm_t *vm) { return vm->moduleName[0] && (vm->nativeMain || vm->codeImage); }

// Returns the loaded module of that name (setting *loaded), else a free slot
// with the name copied in.
static vm_t *VM_TakeSlot(const char *module, qboolean *loaded) {
    *loaded = qfalse;
    // The whole table is searched for the name before any free slot is considered. Taking the
    // first free slot at once could load a module twice when an earlier slot had been freed.
    for (int i = 0; i < MAX_VM; i++) {
        vm_t *vm = &vmTable[i];
        if (!Y_stricmp(vm->moduleName, module)) {
            if (VM_IsReady(vm)) {
                *loaded = qtrue;
                return vm;
            }
            // a creation that an error interrupted: start it again here
            VM_Free(vm);
            break;
        }
    }
    // After an interrupted creation was cleared above, this picks the first free slot, which need
    // not be the one just released.
    for (int i = 0; i < MAX_VM; i++) {
        vm_t *vm = &vmTable[i];
        if (!vm->moduleName[0]) {
            Y_strncpyz(vm->moduleName, module, sizeof(vm->moduleName));
            return vm;
        }
    }
    Com_Error(ERRLVL_FATAL, "VM_Create: no free vm_t");
}

// ===========================================================================
// bytecode files
// ===========================================================================

static int32_t VM_FileWord(const byte *file, int offset) { return LittleLong(VM_ReadWord(file + offset)); }

// Decodes and checks the header; prints its warnings on failure.
static qboolean VM_ReadHeader(const byte *file, int fileLength, const char *filename, vmFileHeader_t *h) {
    // A file shorter than four bytes is given magic 0 instead of being read past its end.
    int32_t magic = fileLength >= 4 ? VM_FileWord(file, 0) : 0;
    int headerSize;
    if (magic == VM_MAGIC_VER2) {
        Com_Printf("...which has vmMagic VM_MAGIC_VER2\n");
        headerSize = VM_HEADER_SIZE_VER2;
    } else if (magic == VM_MAGIC) {
        headerSize = VM_HEADER_SIZE_VER1;
    } else {
        Com_Printf(S_COLOR_YELLOW "Warning: %s does not have a recognisable magic number in its header\n", filename);
        return qfalse;
    }

    bool bad = fileLength < headerSize;
    memset(h, 0, sizeof(*h));
    if (!bad) {
        // Starts as zeros, so header fields that the shorter version 1 header does not cover come
        // out as 0. The jump table length can therefore be tested below for both versions.
        int32_t fields[VM_HEADER_SIZE_VER2 / 4] = {};
        for (int i = 0; i < headerSize / 4; i++) fields[i] = VM_FileWord(file, i * 4);
        memcpy(h, fields, sizeof(*h));
    }
    // the lengths each version requires
    if (h->bssLength < 0 || h->dataLength < 0 || h->litLength < 0 || h->codeLength <= 0 || h->jtrgLength < 0) {
        bad = true;
    }
    // every segment inside the file, an instruction count the code can hold,
    // and a data image the 32-bit address space can hold
    int64_t jtrg = h->jtrgLength & ~3;
    // The sums are done in 64 bits because two large positive 32-bit fields could wrap to a small
    // or negative number and pass the test against the file size. A jump table length of 10 counts
    // as 8 here, since only whole words are loaded.
    int64_t dataEnd = (int64_t)h->dataOffset + h->dataLength + h->litLength + jtrg;
    if (h->codeOffset < 0 || (int64_t)h->codeOffset + h->codeLength > fileLength) bad = true;
    if (h->dataOffset < 0 || dataEnd > fileLength) bad = true;
    // Every instruction takes at least one byte, so a count above the code length cannot be true.
    // The count also sizes the instruction table, which makes this a limit on that allocation.
    if (h->instructionCount <= 0 || h->instructionCount > h->codeLength) bad = true;
    // With at most 2^30 bytes of content, the doubling loop in VM_LoadImage ends at 2^30 or lower
    // and cannot overflow an int.
    if ((int64_t)h->dataLength + h->litLength + h->bssLength > (1 << 30)) bad = true;
    if (bad) {
        Com_Printf(S_COLOR_YELLOW "Warning: %s has bad header\n", filename);
        return qfalse;
    }
    return qtrue;
}

// Fills the module's data image and jump table from a file in memory. With alloc set the memory is
// taken from the hunk; without it the existing blocks are refilled and their sizes must match.
// Each failure frees the slot before returning qfalse, so the caller must not free it again or
// count on its name.
qboolean VM_LoadImage(vm_t *vm, const byte *file, int fileLength, qboolean alloc, vmFileHeader_t *header) {
    // Built up front because VM_Free clears the module name, and the warnings after it still need
    // the file name.
    char filename[MAX_QPATH];
    Com_sprintf(filename, sizeof(filename), "vm/%s.yvm", vm->moduleName);

    if (!VM_ReadHeader(file, fileLength, filename, header)) {
        VM_Free(vm);
        return qfalse;
    }
    int content = header->dataLength + header->litLength + header->bssLength;
    // The image size is rounded up to a power of two so that an address can be confined with a
    // single AND. Content of 5000 bytes gives 8192 and an address mask of 8191; no content gives
    // size 1 and mask 0.
    int dataLength = 1;
    while (dataLength < content) dataLength <<= 1;

    if (alloc) {
        // everything the module will take, so that a large file is refused
        // here instead of failing half-way through its creation
        int64_t need = (int64_t)dataLength + 4 + (int64_t)header->instructionCount * (int64_t)sizeof(intptr_t) +
                       ((int64_t)header->codeLength + 2) * 4 + (header->jtrgLength & ~3) + 4 * 32;
        // With 5000 bytes of content, 1000 instructions, 3000 bytes of code, no jump table and
        // 8-byte pointers, the need is 8196 + 8000 + 12008 + 128 = 28332 bytes.
        if (need > Hunk_MemoryRemaining()) {
            VM_Free(vm);
            Com_Printf(S_COLOR_YELLOW "Warning: %s needs %lld bytes, more than the hunk has left\n", filename, (long long)need);
            return qfalse;
        }
        // The four extra bytes let a 32-bit access at the highest masked address run over the end
        // of the image without leaving the block.
        vm->dataImage = (byte *)Hunk_Alloc(dataLength + 4, HUNKPREF_HIGH);
        vm->addressMask = dataLength - 1;
        vm->dataAllocated = dataLength + 4;
    } else {
        // On a reload the address mask and the stack position stay as they were, so an image of
        // another size cannot take the place of the old one.
        if (vm->dataAllocated != dataLength + 4) {
            VM_Free(vm);
            Com_Printf(S_COLOR_YELLOW "Warning: Data region size of %s not matching after VM_Restart()\n", filename);
            return qfalse;
        }
        // The file supplies only the data and lit segments. The bss part and the stack have to be
        // cleared here or they would keep values from before the reload.
        memset(vm->dataImage, 0, vm->dataAllocated);
    }
    memcpy(vm->dataImage, file + header->dataOffset, header->dataLength + header->litLength);

    if (header->vmMagic == VM_MAGIC_VER2) {
        header->jtrgLength &= ~3;
        int count = header->jtrgLength / 4;
        Com_Printf("Loading %d jump table targets\n", count);
        if (alloc) {
            vm->jumpTargets = (int32_t *)Hunk_Alloc(header->jtrgLength, HUNKPREF_HIGH);
            vm->jumpTargetCount = count;
        } else {
            // The table is refilled in place, so a file with more targets than before would write
            // past the block allocated at creation.
            if (vm->jumpTargetCount != count) {
                VM_Free(vm);
                Com_Printf(S_COLOR_YELLOW "Warning: Jump table size of %s not matching after VM_Restart()\n", filename);
                return qfalse;
            }
            memset(vm->jumpTargets, 0, header->jtrgLength);
        }
        const byte *targets = file + header->dataOffset + header->dataLength + header->litLength;
        for (int i = 0; i < count; i++) vm->jumpTargets[i] = VM_FileWord(targets, i * 4);
    }
    return qtrue;
}

// Reads "vm/<name>.yvm" from the module's search-path entry and loads it;
// returns the file (the caller frees it) or null, the slot then freed.
static byte *VM_LoadYVM(vm_t *vm, qboolean alloc, qboolean unpure, vmFileHeader_t *header) {
    char filename[MAX_QPATH];
    Com_sprintf(filename, sizeof(filename), "vm/%s.yvm", vm->moduleName);
    Com_Printf("Loading vm file %s...\n", filename);
    void *buffer = nullptr;
    // foundIn limits the read to the search-path entry where the module was found, so a file of
    // the same name elsewhere is not picked up instead.
    long length = FS_ReadFileDir(filename, vm->foundIn, unpure, &buffer);
    if (!buffer) {
        Com_Printf("Failed.\n");
        VM_Free(vm);
        Com_Printf(S_COLOR_YELLOW "Warning: Couldn't open VM file %s\n", filename);
        return nullptr;
    }
    if (vm->foundIn) FS_Which(filename, vm->foundIn);
    if (!VM_LoadImage(vm, (const byte *)buffer, (int)length, alloc, header)) {
        FS_FreeFile(buffer);
        return nullptr;
    }
    return (byte *)buffer;
}

// ===========================================================================
// debug symbols
// ===========================================================================

// Hexadecimal value of a token; characters that are no hexadecimal digit are skipped.
static int ParseHex(const char *text) {
    // "1f" and "0x1F" both give 31, since the x is skipped. "123456789" gives 0x23456789.
    uint32_t value = 0;  // a long token keeps its low 32 bits
    for (; *text; text++) {
        int c = *text;
        if (c >= '0' && c <= '9')
            value = value * 16 + c - '0';
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + 10 + c - 'a';
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + 10 + c - 'A';
    }
    return (int)value;
}

// Reads "vm/<name>.map" as triples of segment, value and name, and only in developer mode. It must
// run after the code has been compiled or decoded, because it turns instruction numbers into code
// positions through the instruction table.
static void VM_LoadSymbols(vm_t *vm) {
    if (!com_developer || !com_developer->integer) return;

    char name[MAX_QPATH], symbols[MAX_QPATH];
    COM_StripExtension(vm->moduleName, name, sizeof(name));
    Com_sprintf(symbols, sizeof(symbols), "vm/%s.map", name);
    void *buffer = nullptr;
    FS_ReadFile(symbols, &buffer);
    if (!buffer) {
        Com_Printf("Couldn't load symbol file: %s\n", symbols);
        return;
    }

    const char *text = (const char *)buffer;
    // Points at the link to fill next, so symbols are appended in file order without a special
    // case for the first. The lookups depend on that order.
    vmSymbol_t **prev = &vm->symbolList;
    int count = 0;
    for (;;) {
        const char *token = COM_Parse(&text);
        if (!token[0]) break;
        int segment = ParseHex(token);
        // The value and name of the skipped symbol are still consumed, otherwise the next round
        // would read them as a segment.
        if (segment) {  // only code symbols are kept
            COM_Parse(&text);
            COM_Parse(&text);
            continue;
        }
        token = COM_Parse(&text);
        if (!token[0]) {
            Com_Printf("WARNING: incomplete line at end of file\n");
            break;
        }
        int value = ParseHex(token);
        token = COM_Parse(&text);
        if (!token[0]) {
            Com_Printf("WARNING: incomplete line at end of file\n");
            break;
        }
        int chars = (int)strlen(token);
        // The name is stored in the record itself, which is why the allocation grows by its
        // length.
        vmSymbol_t *sym = (vmSymbol_t *)Hunk_Alloc((int)sizeof(*sym) + chars, HUNKPREF_HIGH);
        *prev = sym;
        prev = &sym->next;
        sym->next = nullptr;
        // If two-word instructions 0 and 1 are followed by the one-word instruction 2, instruction
        // 3 starts at stream word 5, so an interpreted module's symbol with value 3 is stored as
        // 5. Values outside the instruction range are kept unchanged.
        if (value >= 0 && value < vm->numInstructions) {
            intptr_t position = vm->instructionTable[value];
            // a compiled module's table holds code addresses: keep offsets into the code
            if (vm->isCompiled) position -= (intptr_t)vm->codeImage;
            value = (int)position;
        }
        sym->value = value;
        Y_strncpyz(sym->name, token, chars + 1);
        count++;
    }
    vm->symbolCount = count;
    Com_Printf("%i symbols parsed from %s\n", count, symbols);
    FS_FreeFile(buffer);
}

// Names a code position for traces. With A at 10 and B at 40, the value 25 gives "A+15" and 40
// gives "B". An inexact match is returned in a static buffer that the next such call overwrites,
// so copy it if it must last.
const char *VM_ValueToSymbol(vm_t *vm, int value) {
    static char text[1024];
    vmSymbol_t *sym = vm->symbolList;
    if (!sym) return "NO SYMBOLS";
    // the last one in file order not above the value (the file need not be sorted)
    for (vmSymbol_t *s = sym->next; s; s = s->next) {
        if (s->value <= value) sym = s;
    }
    if (value == sym->value) return sym->name;
    Com_sprintf(text, sizeof(text), "%s+%i", sym->name, value - sym->value);
    return text;
}

// Never returns null: without symbols the caller gets a shared static record, so it can use the
// result without a test.
vmSymbol_t *VM_ValueToFunctionSymbol(vm_t *vm, int value) {
    static vmSymbol_t nullSym;
    vmSymbol_t *sym = vm->symbolList;
    if (!sym) return &nullSym;
    for (vmSymbol_t *s = sym->next; s; s = s->next) {
        if (s->value <= value) sym = s;
    }
    return sym;
}

// An unknown name gives 0, which is also the answer for a symbol whose value is 0.
int VM_SymbolToValue(vm_t *vm, const char *symbol) {
    for (vmSymbol_t *sym = vm->symbolList; sym; sym = sym->next) {
        if (!strcmp(symbol, sym->name)) return sym->value;
    }
    return 0;
}

// ===========================================================================
// creating and reloading
// ===========================================================================

// Steps after the file is in memory: decode or compile the code, then the
// symbols and the stack. `file` belongs to the file system when fromFS is set.
static vm_t *VM_FinishBytecode(vm_t *vm, vmSystemCall_t systemCalls, vmMode_t mode, const vmFileHeader_t *header, byte *file,
                               qboolean fromFS, int hunkBefore) {
    vm->systemCallHandler = systemCalls;
    vm->numInstructions = header->instructionCount;
    vm->codeLength = header->codeLength;
    vm->instructionTable = (intptr_t *)Hunk_Alloc(vm->numInstructions * (int)sizeof(intptr_t), HUNKPREF_HIGH);

    const char *error = nullptr;
    vm->isCompiled = 0;
    // A compiler that declines without setting an error leads to the interpreter. One that sets an
    // error ends the creation, and the interpreter is not tried.
    if (mode != VMMODE_INTERPRETED && VM_Compile(vm, header, file, &error)) {
        vm->isCompiled = 1;
    } else if (!error) {
        error = VM_PrepareInterpreter(vm, header, file);
    }
    // The file must be given back before the error below is raised, because Com_Error does not
    // return here. Neither the symbols nor the stack need it.
    if (fromFS) FS_FreeFile(file);
    if (error) {
        // The message is copied before VM_Free so that it does not depend on anything the slot
        // owned.
        char text[256];
        Y_strncpyz(text, error, sizeof(text));
        VM_Free(vm);
        Com_Error(ERRLVL_DROP, "%s", text);
    }

    VM_LoadSymbols(vm);
    // The stack grows down from the end of the data image. In an image smaller than VM_STACK_SIZE
    // the limit is negative, and VM_CheckFrame then uses 0 as the floor.
    vm->programStack = vm->addressMask + 1;
    vm->stackLimit = vm->programStack - VM_STACK_SIZE;
    Com_Printf("%s loaded in %d bytes on the hunk\n", vm->moduleName, hunkBefore - Hunk_MemoryRemaining());
    return vm;
}

// Returns the module already loaded under that name, ignoring the handler and mode passed in, or
// tries the candidates found on the search path until one loads. Null means none did; unusable
// code in a file that did load raises a drop error instead.
vm_t *VM_Create(const char *module, vmSystemCall_t systemCalls, vmMode_t mode) {
    if (!module || !module[0] || !systemCalls) Com_Error(ERRLVL_FATAL, "VM_Create: bad parms");
    int hunkBefore = Hunk_MemoryRemaining();
    qboolean loaded;
    vm_t *vm = VM_TakeSlot(module, &loaded);
    if (loaded) return vm;

    fsSearchPath_t *startSearch = nullptr;
    char filename[VM_FILENAME_LENGTH];
    vmFileHeader_t header;
    byte *file = nullptr;
    int found;
    do {
        // startSearch carries the position from one round to the next, so a candidate that failed
        // to load is followed by a later one.
        found = FS_FindVM(&startSearch, filename, sizeof(filename), module, mode == VMMODE_NATIVE ? qtrue : qfalse);
        if (found == VMMODE_NATIVE) {
            Com_Printf("Try loading dll file %s\n", filename);
            vm->libraryHandle = Sys_LoadGameDll(filename, &vm->nativeMain, VM_DllSyscall);
            if (vm->libraryHandle) {
                vm->systemCallHandler = systemCalls;
                return vm;
            }
            vm->nativeMain = nullptr;
            Com_Printf("Failed loading dll, trying next\n");
        } else if (found == VMMODE_COMPILED) {
            vm->foundIn = startSearch;
            file = VM_LoadYVM(vm, qtrue, qfalse, &header);
            if (file) break;
            // The failed load freed the slot and its name with it. The name is restored because
            // the next attempt builds its file name from it and the slot must not look free.
            Y_strncpyz(vm->moduleName, module, sizeof(vm->moduleName));
        }
    } while (found >= 0);

    // A successful bytecode load leaves the loop by break with found still at VMMODE_COMPILED, so
    // a negative value here means the search ran out.
    if (found < 0) {
        // nothing loaded: leave no named slot behind that a later create would return
        memset(vm, 0, sizeof(*vm));
        return nullptr;
    }
    return VM_FinishBytecode(vm, systemCalls, mode, &header, file, qtrue, hunkBefore);
}

// Creates a module from bytecode the caller already holds. The buffer stays the caller's and is
// not freed here, on success or failure.
vm_t *VM_CreateFromImage(const char *module, vmSystemCall_t systemCalls, vmMode_t mode, const byte *file, int fileLength) {
    if (!module || !module[0] || !systemCalls || !file) Com_Error(ERRLVL_FATAL, "VM_Create: bad parms");
    int hunkBefore = Hunk_MemoryRemaining();
    qboolean loaded;
    vm_t *vm = VM_TakeSlot(module, &loaded);
    if (loaded) return vm;
    vmFileHeader_t header;
    if (!VM_LoadImage(vm, file, fileLength, qtrue, &header)) return nullptr;
    return VM_FinishBytecode(vm, systemCalls, mode, &header, (byte *)file, qfalse, hunkBefore);
}

// A native module is freed and created anew, so callers must go on with the returned pointer. A
// bytecode module keeps its slot, its prepared code and its instruction table; only the data image
// and jump targets are read again.
vm_t *VM_Restart(vm_t *vm, qboolean unpure) {
    if (vm->libraryHandle) {
        char name[VM_NAME_LENGTH];
        // The handler and the name are saved first because VM_Free wipes both.
        vmSystemCall_t systemCalls = vm->systemCallHandler;
        Y_strncpyz(name, vm->moduleName, sizeof(name));
        VM_Free(vm);
        return VM_Create(name, systemCalls, VMMODE_NATIVE);
    }
    Com_Printf("VM_Restart()\n");
    vmFileHeader_t header;
    byte *file = VM_LoadYVM(vm, qfalse, unpure, &header);
    if (!file) Com_Error(ERRLVL_DROP, "VM_Restart failed");
    FS_FreeFile(file);
    return vm;
}

// ===========================================================================
// calls
// ===========================================================================

void VM_CheckFrame(const vm_t *vm, int64_t frame, int size, const char *where) {
    // The frame arrives as a 64-bit value so that a stack position plus or minus a huge operand is
    // tested before it can wrap. For an image of 65536 bytes, 8 bytes at 65528 fit exactly, while
    // 8 bytes at 65532 are refused.
    int64_t low = vm->stackLimit > 0 ? vm->stackLimit : 0;
    if (frame < low || frame + size > (int64_t)vm->addressMask + 1) {
        Com_Error(ERRLVL_DROP, "VM program stack out of range in %s", where);
    }
}

// Builds the frame for a call from the engine: return word, a zero word, then the call number and
// its arguments from offset 8. args must hold VM_MAX_CALL_ARGS + 1 words. The new position is only
// returned; vm->programStack is left for the caller to manage.
int VM_PushEntryFrame(vm_t *vm, const int32_t *args) {
    int frame = vm->programStack - VM_ENTRY_FRAME_SIZE;
    VM_CheckFrame(vm, frame, VM_ENTRY_FRAME_SIZE, "entry call");
    byte *image = vm->dataImage + frame;
    // OP_LEAVE in the interpreter ends the run when it reads this value from the return slot.
    VM_WriteWord(image, -1);  // return to the engine
    VM_WriteWord(image + 4, 0);
    for (int i = 0; i <= VM_MAX_CALL_ARGS; i++) VM_WriteWord(image + 8 + 4 * i, args[i]);
    return frame;
}

intptr_t VM_CallArgs(vm_t *vm, int callNum, const int32_t *args, int numArgs) {
    if (!vm || !VM_IsReady(vm)) Com_Error(ERRLVL_FATAL, "VM_Call with NULL vm");

    // Calls can nest: a system call handler may enter another module, and the outer one must be
    // current again when its handler goes on.
    vm_t *oldVM = currentVM;
    currentVM = lastVM = vm;
    if (vm_debugLevel) Com_Printf("VM_Call( %d )\n", callNum);
    ++vm->callDepth;

    // Unset entries are zero, so a module reading more arguments than the engine passed sees 0.
    // Surplus arguments are dropped below.
    int32_t a[VM_MAX_CALL_ARGS + 1] = {callNum};
    if (numArgs > VM_MAX_CALL_ARGS) numArgs = VM_MAX_CALL_ARGS;
    for (int i = 0; i < numArgs; i++) a[i + 1] = args[i];

    intptr_t result;
    if (vm->nativeMain) {
        result = vm->nativeMain(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
    } else if (vm->isCompiled) {
        result = VM_CallCompiled(vm, a);
    } else {
        result = VM_CallInterpreted(vm, a);
    }

    --vm->callDepth;
    // For an outermost call there is nothing to restore, and currentVM is left as it stands.
    if (oldVM) currentVM = oldVM;
    return result;
}

intptr_t VM_DllSyscall(intptr_t callNum, ...) {
    intptr_t args[16];
    va_list ap;
    args[0] = callNum;
    va_start(ap, callNum);
    for (int i = 1; i < 16; i++) args[i] = va_arg(ap, intptr_t);
    va_end(ap);
    // The library's callback carries no module pointer, so the handler is found through currentVM,
    // which VM_CallArgs sets before entering the module.
    return currentVM->systemCallHandler(args);
}

// ===========================================================================
// module addresses
// ===========================================================================

void *VM_ArgPtr(intptr_t address) {
    if (!address || !currentVM) return nullptr;
    if (!currentVM->dataImage) return (void *)address;
    // Masking brings the start into the image: with mask 0xFFFF, address 0x12345 becomes 0x2345.
    // Nothing is said about how many bytes follow, so use the checked form when a length is known.
    return currentVM->dataImage + (address & currentVM->addressMask);
}

void *VM_ExplicitArgPtr(vm_t *vm, intptr_t address) {
    // currentVM is tested even though vm is given, so outside any module context the result is
    // null.
    if (!address || !currentVM) return nullptr;
    if (!vm->dataImage) return (void *)address;
    return vm->dataImage + (address & vm->addressMask);
}

// Refuses a bad range with a drop error instead of masking it. In an image of 65536 bytes, 536
// bytes at 65000 are accepted and 600 are not. Native modules have no data image, so their
// pointers pass through without a length check.
void *VM_ExplicitCheckedArgPtr(vm_t *vm, intptr_t address, int length) {
    if (!address || !currentVM) return nullptr;
    if (!vm->dataImage) return (void *)address;
    uint32_t start = (uint32_t)address;  // module addresses are 32-bit, sign-extended in the argument words
    if (length < 0 || (uint64_t)start + (uint64_t)length > (uint64_t)vm->addressMask + 1) {
        Com_Error(ERRLVL_DROP, "VM_CheckedArgPtr: %d bytes at 0x%x leave the data image of %s", length, start, vm->moduleName);
    }
    return vm->dataImage + start;
}

// With no current module the null goes through unharmed, since the callee tests currentVM before
// it touches vm.
void *VM_CheckedArgPtr(intptr_t address, int length) { return VM_ExplicitCheckedArgPtr(currentVM, address, length); }

void VM_BlockCopy(unsigned int dest, unsigned int src, size_t count) {
    // The 64-bit mask makes the sums below 64-bit too, so a huge count cannot wrap around. With
    // mask 0xFFFF and a block at 0xFFF0, 15 bytes pass and 16 are refused.
    uint64_t mask = (uint64_t)(uint32_t)currentVM->addressMask;
    // every end of both blocks must be a masked address itself, so a block
    // that ends exactly at the image size is refused
    if ((dest & mask) != dest || (src & mask) != src || dest + (uint64_t)count > mask || src + (uint64_t)count > mask) {
        Com_Error(ERRLVL_DROP, "OP_BLOCK_COPY out of range!");
    }
    // The two blocks may overlap, which memcpy would not allow.
    memmove(currentVM->dataImage + dest, currentVM->dataImage + src, count);
}

void VM_LogSyscalls(intptr_t *args) {
    if (!vmLog.syscallLog) vmLog.syscallLog = FS_FOpenFileWrite("syscalls.log");
    if (!vmLog.syscallLog || !currentVM) return;
    // Counted only once the log is open and a module is current, so the numbers in the log have no
    // gaps.
    vmLog.syscallCount++;
    intptr_t offset = ((intptr_t)args - (intptr_t)currentVM->dataImage) / (intptr_t)sizeof(intptr_t);
    FS_Printf(vmLog.syscallLog, "%i: %p (%i) = %i %i %i %i\n", vmLog.syscallCount, (void *)offset, (int)args[0], (int)args[1], (int)args[2],
              (int)args[3], (int)args[4]);
}

// ===========================================================================
// the system-call bridge
// ===========================================================================

// The byte length an argument covers; -1 for one no int holds.
static int VM_SysArgLength(const sysArg_t *a, const intptr_t *args) {
    if (a->kind == SYSARG_RECORD) return a->size;
    // a->count indexes the argument words with the call number at 0, so 3 means the third
    // argument.
    int count = (int)args[a->count];
    if (a->kind != SYSARG_ARRAY) return count;
    // A negative element count covers no bytes. Otherwise 3 elements of 12 bytes give 36, and a
    // product too large for an int becomes -1, which VM_BridgeRange refuses.
    if (count < 0) return 0;
    int64_t length = (int64_t)count * a->size;
    return length > 0x7fffffff ? -1 : (int)length;
}

// The engine pointer of a bytecode module's buffer at word that must hold
// length bytes; the bridge's drop error when it leaves the data image.
static uint8_t *VM_BridgeRange(const vm_t *vm, const intptr_t *args, intptr_t word, int length, const char *handler) {
    uint32_t start = (uint32_t)word;  // module addresses are 32-bit, sign-extended in the argument words
    if (length < 0 || (uint64_t)start + (uint64_t)length > (uint64_t)vm->addressMask + 1)
        Com_Error(ERRLVL_DROP, "%s: call %ld: %d bytes at 0x%x leave the data image of %s", handler, (long)args[0], length, start,
                  vm->moduleName);
    return vm->dataImage + start;
}

// For lengths a handler works out itself: checks the buffer in args[arg] and discards the pointer,
// as only the drop error matters. Null arguments and native modules are skipped.
void VM_BridgeLength(const intptr_t *args, int arg, int length, const char *handler) {
    const vm_t *vm = currentVM;
    if (!vm || !vm->dataImage || !args[arg]) return;
    VM_BridgeRange(vm, args, args[arg], length, handler);
}

void VM_BridgeArgs(const sysCallArgs_t *row, const intptr_t *args, intptr_t *out, const char *handler) {
    // Everything is copied first, so plain words and native pointers are already in place and the
    // loop only replaces what needs translating. out needs VM_SYSCALL_ARGS + 1 entries.
    memcpy(out, args, (VM_SYSCALL_ARGS + 1) * sizeof(intptr_t));
    if (!row || !currentVM) return;
    const vm_t *vm = currentVM;
    const bool bytecode = vm->dataImage != nullptr;
    for (int i = 0; i < VM_SYSCALL_ARGS; i++) {
        const sysArg_t *a = &row->args[i];
        // The row describes arguments from 0, while word 0 of args is the call number, hence the
        // shift by one.
        const intptr_t word = args[i + 1];
        if (a->kind == SYSARG_WORD) continue;
        if (a->kind == SYSARG_STRING) {
            out[i + 1] = (intptr_t)VM_ArgPtr(word);
            continue;
        }
        int length = VM_SysArgLength(a, args);
        // The size tests stand before the native shortcut further down, so a text size below 1
        // stops a native module as well.
        if (a->kind == SYSARG_TEXT && length < 1)
            Com_Error(ERRLVL_DROP, "%s: call %ld: buffer size %i from %s", handler, (long)args[0], length, vm->moduleName);
        if (a->kind == SYSARG_SIZED && length < 1) {
            out[i + 1] = (intptr_t)VM_ArgPtr(word);  // never written: the service refuses the size
            continue;
        }
        // A null is an error only for a bytecode module that claims a nonempty, non-optional
        // buffer. Otherwise the handler receives null and must cope with it.
        if (!word) {
            if (bytecode && length > 0 && !a->optional)
                Com_Error(ERRLVL_DROP, "%s: call %ld: null pointer in argument %i from %s", handler, (long)args[0], i + 1, vm->moduleName);
            out[i + 1] = 0;
            continue;
        }
        if (!bytecode) continue;  // native modules pass their own pointers
        out[i + 1] = (intptr_t)VM_BridgeRange(vm, args, word, length, handler);
    }
}

// Carries out the memory and maths calls using translated arguments. A call outside the listed
// ones returns 0.
intptr_t VM_CommonCall(vmCommonCall_t call, const intptr_t *args, const intptr_t *bridged) {
    // Length and x are read for every call, though each case uses only what applies to it. Reading
    // them is harmless because they are just conversions of argument words.
    const int length = (int)bridged[3];
    const float x = VM_ArgFloat(bridged[1]);
    switch (call) {
        case VMCALL_MEMSET:
            if (length > 0) memset((void *)bridged[1], (int)bridged[2], (size_t)length);
            return 0;
        case VMCALL_MEMCPY:
            // Copies from a module may overlap, so the move form is used.
            if (length > 0) memmove((void *)bridged[1], (const void *)bridged[2], (size_t)length);
            return 0;
        case VMCALL_STRNCPY:
            if (length > 0) strncpy((char *)bridged[1], (const char *)bridged[2], (size_t)length);
            // bridged[1] is an engine pointer, which would mean nothing to a bytecode module and
            // would lose its upper half when the interpreter cuts the result to 32 bits.
            return args[1];  // the module's own address
        case VMCALL_SIN:
            return VM_FloatResult((float)sin((double)x));
        case VMCALL_COS:
            return VM_FloatResult((float)cos((double)x));
        case VMCALL_ATAN2:
            return VM_FloatResult((float)atan2((double)x, (double)VM_ArgFloat(bridged[2])));
        case VMCALL_SQRT:
            return VM_FloatResult((float)sqrt((double)x));
        case VMCALL_FLOOR:
            return VM_FloatResult(VM_Floor(x));
        case VMCALL_CEIL:
            return VM_FloatResult(VM_Ceil(x));
    }
    return 0;
}

// Takes the low 32 bits as a float's bit pattern, not as a number: 0x3F800000 gives 1.0, where a
// cast would give 1065353216.
float VM_ArgFloat(intptr_t word) {
    int32_t bits = (int32_t)word;
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// The inverse of VM_ArgFloat. A negative float has the top bit set, so its word is sign-extended
// on 64-bit platforms, and VM_ArgFloat drops those extra bits again.
intptr_t VM_FloatResult(float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    return (intptr_t)bits;
}

// The range test comes first, in floating point: only a magnitude below 2^52
// has a fraction, and only such a value converts to an integer safely.
float VM_Floor(float value) {
    double d = value;
    // Written as a negated less-than so that NaN, for which every comparison fails, is returned
    // unchanged along with infinities and huge values.
    if (!(fabs(d) < 4503599627370496.0)) return value;
    double t = (double)(int64_t)d;
    // The cast cuts toward zero, which is too high for negative fractions: -2.5 becomes -2 and is
    // lowered to -3, while 2.5 becomes 2 and stays.
    return (float)(t > d ? t - 1 : t);
}

float VM_Ceil(float value) {
    double d = value;
    if (!(fabs(d) < 4503599627370496.0)) return value;
    double t = (double)(int64_t)d;
    // The mirror case: 2.1 is cut to 2 and raised to 3, while -2.5 is cut to -2, which is already
    // its ceiling.
    return (float)(t < d ? t + 1 : t);
}

// ===========================================================================
// commands
// ===========================================================================

static void VM_VmInfo_f(void) {
    Com_Printf("Registered virtual machines:\n");
    for (int i = 0; i < MAX_VM; i++) {
        vm_t *vm = &vmTable[i];
        if (!vm->moduleName[0]) break;
        Com_Printf("%s : ", vm->moduleName);
        if (vm->libraryHandle) {
            Com_Printf("native\n");
            continue;
        }
        Com_Printf(vm->isCompiled ? "compiled on load\n" : "interpreted\n");
        Com_Printf("    code length : %7i\n", vm->codeLength);
        Com_Printf("    table length: %7i\n", vm->numInstructions * 4);
        // The rounded size of the image, without the four spare bytes behind it.
        Com_Printf("    data length : %7i\n", vm->addressMask + 1);
    }
}

// The array holds pointers to symbols, so each argument is a pointer to a pointer. The order is
// ascending, which puts the busiest functions last, next to the total.
static int VM_ProfileSort(const void *a, const void *b) {
    const vmSymbol_t *sa = *(const vmSymbol_t *const *)a;
    const vmSymbol_t *sb = *(const vmSymbol_t *const *)b;
    if (sa->profileCount < sb->profileCount) return -1;
    if (sa->profileCount > sb->profileCount) return 1;
    return 0;
}

static void VM_VmProfile_f(void) {
    vm_t *vm = lastVM;
    if (!vm || !vm->symbolCount) return;

    vmSymbol_t **sorted = (vmSymbol_t **)Z_Malloc(vm->symbolCount * (int)sizeof(*sorted));
    int count = 0;
    // A double, so that summing many large counters cannot overflow an int.
    double total = 0;
    for (vmSymbol_t *sym = vm->symbolList; sym && count < vm->symbolCount; sym = sym->next) {
        sorted[count++] = sym;
        total += sym->profileCount;
    }
    qsort(sorted, count, sizeof(*sorted), VM_ProfileSort);
    for (int i = 0; i < count; i++) {
        vmSymbol_t *sym = sorted[i];
        // nothing counted yet: every share is 0 (no division by zero)
        int percent = total > 0 ? (int)(100.0 * sym->profileCount / total) : 0;
        Com_Printf("%2i%% %9i %s\n", percent, sym->profileCount, sym->name);
        // Counting starts again after each report, so the next one covers only what ran in
        // between.
        sym->profileCount = 0;
    }
    Com_Printf("    %9.0f total\n", total);
    Z_Free(sorted);
}
