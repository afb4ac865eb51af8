// ftola.cpp -- float-to-integer conversion under the current rounding mode
// (round to nearest, ties to even, as the platform layer sets it): the plain
// routine, and the one that compiled bytecode calls on its operand stack.
#include <xmmintrin.h>

#include "common/ycommon.h"

int yftolsse(float f) { return _mm_cvtss_si32(_mm_set_ss(f)); }

// Called from generated code with the operand stack's base in rdi and its
// index in bl (slot i is the 32-bit word at rdi + 4 * i); converts the top
// slot and returns it in eax, changing no other register.
asm(R"(
    .text
    .globl yvmftolsse
    .type yvmftolsse, @function
yvmftolsse:
    movzbl %bl, %eax
    cvtss2si (%rdi,%rax,4), %eax
    ret
    .size yvmftolsse, .-yvmftolsse
)");
