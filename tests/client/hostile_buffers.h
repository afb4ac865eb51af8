// hostile_buffers.h -- the check both client module hosts make of bytecode
// modules handing buffers that leave their data image.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/harness.h"
#include "vm/vm_local.h"

// A call, the argument under test, the bytes it covers, and the argument
// that gives the length (0: none) with its value.
struct hostileBufferArg_t {
    int num, arg, bytes, sizeArg, sizeValue;
};

#define HOSTILE_GUARD_BYTES 256  // the image's 4 spare zero bytes and what follows on the hunk

// Each case with its buffer one byte past the image's end and every other
// pointer valid (valid()): a drop error of the handler naming the call and
// the module, and the guard bytes behind the image untouched. *module is
// the host's slot, which refuse(num, words, count) reloads.
template <size_t N, class Valid, class Refuse>
void TH_ExpectBufferRefusals(const hostileBufferArg_t (&cases)[N], vm_t *const *module, const char *handler, const char *moduleName,
                             Valid valid, Refuse refuse) {
    for (const hostileBufferArg_t &c : cases) {
        SCOPED_TRACE(testing::Message() << "call " << c.num << " argument " << c.arg);
        int imageSize = (*module)->addressMask + 1;
        intptr_t words[15];
        for (intptr_t &w : words) w = valid();
        if (c.sizeArg) words[c.sizeArg - 1] = c.sizeValue;
        words[c.arg - 1] = imageSize - c.bytes + 1;

        uint8_t guard[HOSTILE_GUARD_BYTES];
        memcpy(guard, (*module)->dataImage + imageSize, HOSTILE_GUARD_BYTES);
        thError_t e = refuse(c.num, words, 15);
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_DROP);
        std::string wanted = std::string(handler) + ": call " + std::to_string(c.num) + ": ";
        EXPECT_EQ(std::string(e.text).rfind(wanted, 0), 0u) << e.text;
        EXPECT_NE(strstr(e.text, (std::string("leave the data image of ") + moduleName).c_str()), nullptr) << e.text;
        EXPECT_EQ(memcmp(guard, (*module)->dataImage + imageSize, HOSTILE_GUARD_BYTES), 0);
    }
}
