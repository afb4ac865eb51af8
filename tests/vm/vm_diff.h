// vm_diff.h -- differential runs of the compiler against the interpreter: one
// module file loaded both ways, the same entry calls made on each, and
// everything observable compared (results, drop errors, the whole data image,
// the frame pointer left behind, breakpoint counts and the system calls with
// their arguments); a change to the padding behind either image's spare bytes
// is reported as a write outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/vm_fixture.h"

struct vmdCall_t {
    int command;
    int32_t a0, a1;
};

// The system calls of a differential run (by call number, args[0]):
//   10: writes args[2] (4 bytes) at module address args[1] when it fits;
//   11: calls the module again with command 1 and args[1] (two levels deep);
//   12: raises the drop error "system call error %d" with args[1];
//   13: returns a hash of the 16 words at module address args[1];
//   others: return a mix of the arguments.
// After 200000 calls in one run every further one raises "system call
// budget spent" (a generated program that never ends).
intptr_t VMD_Syscall(intptr_t *args);

// The compiled run's error text for an interpreter's where the two engines
// word the same fault differently (stack checks at the end of an entry
// call, computed transfers outside the program).
std::string VMD_CompiledText(const std::string &interpreted);

// Runs the calls on both engines; "" when every observation agrees, else
// what differed first.
std::string VMD_Compare(const std::vector<uint8_t> &file, const std::vector<vmdCall_t> &calls);

// The same with the module in the assembler's text form (a 64 KiB stack is
// appended).
std::string VMD_CompareText(const char *text, const std::vector<vmdCall_t> &calls, int version = 1);

// What one engine made of each call, for the cases where the two engines are
// meant to differ (a module that returns through a frame it forged): its
// error, or its result, and whether it changed the bytes behind the image.
struct vmdOutcome_t {
    bool raised;
    int level;
    std::string error;
    int32_t result;
    bool outside;
};
std::vector<vmdOutcome_t> VMD_RunEach(const char *text, int version, vmMode_t mode, const std::vector<vmdCall_t> &calls);
