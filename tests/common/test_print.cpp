// Printing: capture buffers, the console log ring, ANSI colours.
#include "support/harness.h"

#include <unistd.h>

#include <string>

// Checks printed text by where it ends up: handed to a flush callback, held in the harness
// capture, kept in the log, or written to descriptor 2. The redirect test collects its pieces in
// the file-level string flushed, which it clears first. The log tests run without the fixture and
// start with CON_LogClear, since their exact sizes need an empty log.
class PrintTest : public CoreTest {};

static std::string flushed;
// Brackets each piece, so the expected strings show where one flush ended and the next began.
static void CollectFlush(const char *text) { flushed += std::string("[") + text + "]"; }

TEST_F(PrintTest, CaptureFlushesWhenTheNextMessageDoesNotFit) {
    char buffer[100];
    flushed.clear();
    Com_BeginRedirect(buffer, sizeof(buffer), CollectFlush);
    Com_Printf("%s", std::string(60, 'a').c_str());
    // 60 + 50 characters exceed the 100-byte buffer, so the a's are flushed before the b's are
    // stored; Com_EndRedirect hands over the rest.
    Com_Printf("%s", std::string(50, 'b').c_str());
    EXPECT_EQ(flushed, "[" + std::string(60, 'a') + "]");
    Com_EndRedirect();
    EXPECT_EQ(flushed, "[" + std::string(60, 'a') + "][" + std::string(50, 'b') + "]");
}

TEST_F(PrintTest, CaptureWithoutFlushRoutineChangesNothing) {
    char buffer[100];
    Com_BeginRedirect(buffer, sizeof(buffer), nullptr);
    TH_CaptureBegin();
    Com_Printf("to the console\n");
    EXPECT_STREQ(TH_Captured(), "to the console\n");
}

TEST_F(PrintTest, DeveloperPrintsOnlyWithDeveloperSet) {
    TH_CaptureBegin();
    Com_DPrintf("hidden\n");
    Cvar_Set("developer", "1");
    Com_DPrintf("shown\n");
    EXPECT_STREQ(TH_Captured(), "shown\n");
}

TEST(ConsoleLogTest, FullRingDropsItsOldestLines) {
    CON_LogClear();
    std::string line(99, 'x');
    line += '\n';
    for (int i = 0; i < 327; i++) ASSERT_EQ(CON_LogWrite(line.c_str()), 100u);
    ASSERT_EQ(CON_LogWrite((std::string(49, 'h') + "\n").c_str()), 50u);
    EXPECT_EQ(CON_LogSize(), 32750u);
    std::string forty(39, 'y');
    forty += '\n';
    EXPECT_EQ(CON_LogWrite(forty.c_str()), 40u);
    // 327 * 100 + 50 = 32750; dropping 100 and adding 40 gives 32690.
    EXPECT_EQ(CON_LogSize(), 32690u);  // one whole 100-byte line made room
    char out[200];
    ASSERT_EQ(CON_LogRead(out, 100), 100u);
    EXPECT_EQ(std::string(out, 100), line);
}

TEST(ConsoleLogTest, OneLongLineIsDroppedWhole) {
    CON_LogClear();
    std::string big(30000, 'z');  // no line feed
    EXPECT_EQ(CON_LogWrite(big.c_str()), 30000u);
    EXPECT_EQ(CON_LogWrite(std::string(5000, 'w').c_str()), 5000u);
    // With no line feed to stop at, making room discards all 30000 z's, leaving just the w's.
    EXPECT_EQ(CON_LogSize(), 5000u);
    EXPECT_EQ(CON_LogWrite(std::string(40000, 'v').c_str()), 0u);  // never fits
    CON_LogClear();
}

// Runs fn with standard error sent into a pipe and returns what it wrote.
template <class F>
static std::string CaptureStderr(F fn) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Empties stdio's buffer while descriptor 2 still points at the old target, keeping earlier
    // text out of the pipe.
    fflush(stderr);
    int saved = dup(2);
    dup2(fds[1], 2);
    // Nothing reads the pipe until fn returns, so its output must fit in the pipe's buffer or the
    // write blocks.
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // The read loop sees end of file only once both write ends, this one and descriptor 2, are
    // gone.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, n);
    close(fds[0]);
    return out;
}

TEST(AnsiColorTest, ColourCodesBecomeEscapeSequences) {
    std::string out = CaptureStderr([] { Sys_AnsiColorPrint("^1red^7white\n"); });
    // The reset comes before the line feed; the second text has no line feed and gets no closing
    // reset.
    EXPECT_EQ(out, "\033[31mred\033[0mwhite\033[0m\n");
    out = CaptureStderr([] { Sys_AnsiColorPrint("^5cyan^6magenta"); });
    EXPECT_EQ(out, "\033[36mcyan\033[35mmagenta");
}
