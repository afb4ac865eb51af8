// test_tr_print.cpp -- the renderer library's Com_Printf and Com_Error, in a
// program of renderer common and the shared string code alone (as in a
// renderer library, no engine core): both reach the import table.
#include <csetjmp>
#include <cstdarg>
#include <string>

#include <gtest/gtest.h>

#include "renderer_common/tr_common.h"

renderImport_t ri;

static std::string printed;
static int printLevel = -1, errorLevel = -1;
static std::string errorText;
static jmp_buf errorTrap;

static std::string Format(const char *fmt, va_list ap) {
    char text[8192];
    vsnprintf(text, sizeof(text), fmt, ap);
    return text;
}

static void TestPrintf(int level, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    printed += Format(fmt, ap);
    va_end(ap);
    printLevel = level;
}

static void TestError(int level, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    errorText = Format(fmt, ap);
    va_end(ap);
    errorLevel = level;
    longjmp(errorTrap, 1);
}

// Not called here; a renderer library serves them.
void R_IssuePendingRenderCommands(void) {}
qhandle_t RE_RegisterShaderNoMip(const char *) { return 0; }

class PrintGlueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ri.Printf = TestPrintf;
        ri.Error = TestError;
        printed.clear();
        errorText.clear();
        printLevel = errorLevel = -1;
    }
};

TEST_F(PrintGlueTest, PrintsAtThePlainLevelCutTo1023Characters) {
    Com_Printf("%s %d%%\n", "half", 50);
    EXPECT_EQ(printed, "half 50%\n");
    EXPECT_EQ(printLevel, PRINTLVL_NORMAL);

    printed.clear();
    const std::string longText(3000, 'x');
    Com_Printf("%s", longText.c_str());
    EXPECT_EQ(printed, longText.substr(0, 1023));

    // the shared code's own warnings come the same way
    printed.clear();
    char small[4];
    Com_sprintf(small, sizeof(small), "%s", "toolong");
    EXPECT_NE(printed, "");
}

// Raises the error through the glue; false when Com_Error returned.
static bool Raise(int level, const char *text) {
    if (setjmp(errorTrap) == 0) {
        Com_Error(level, "bad %s", text);
        return false;
    }
    return true;
}

TEST_F(PrintGlueTest, ErrorsKeepTheirLevelAndDoNotReturn) {
    for (int level : {ERRLVL_FATAL, ERRLVL_DROP, ERRLVL_DISCONNECT}) {
        EXPECT_TRUE(Raise(level, "thing"));
        EXPECT_EQ(errorLevel, level);
        EXPECT_EQ(errorText, "bad thing");
    }
    EXPECT_TRUE(Raise(ERRLVL_DROP, std::string(2000, 'e').c_str()));
    EXPECT_EQ(errorText.size(), 1023u);
}
