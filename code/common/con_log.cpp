// con_log.cpp -- the console log ring: a copy of everything sent to the
// system console, kept so that a fatal-error dialog can hand it on.
#include <ctype.h>

#include "common/ycommon.h"

static struct {
    char data[MAX_CONSOLE_LOG];
    unsigned int readPos;
    unsigned int writePos;
} conlog;

unsigned int CON_LogSize(void) {
    if (conlog.readPos <= conlog.writePos) return conlog.writePos - conlog.readPos;
    return MAX_CONSOLE_LOG - conlog.readPos + conlog.writePos;
}

// One byte of the ring is never filled so that full and empty differ.
static unsigned int CON_LogFree(void) { return MAX_CONSOLE_LOG - CON_LogSize() - 1; }

unsigned int CON_LogWrite(const char *in) {
    unsigned int length = (unsigned int)strlen(in);
    // drop the oldest whole lines until the text fits
    while (CON_LogFree() < length && CON_LogSize() > 0) {
        while (conlog.data[conlog.readPos] != '\n' && CON_LogSize() > 1) conlog.readPos = (conlog.readPos + 1) % MAX_CONSOLE_LOG;
        conlog.readPos = (conlog.readPos + 1) % MAX_CONSOLE_LOG;
    }
    if (CON_LogFree() < length) return 0;

    unsigned int firstChunk, secondChunk;
    if (conlog.writePos + length > MAX_CONSOLE_LOG) {
        firstChunk = MAX_CONSOLE_LOG - conlog.writePos;
        secondChunk = length - firstChunk;
    } else {
        firstChunk = length;
        secondChunk = 0;
    }
    memcpy(conlog.data + conlog.writePos, in, firstChunk);
    memcpy(conlog.data, in + firstChunk, secondChunk);
    conlog.writePos = (conlog.writePos + length) % MAX_CONSOLE_LOG;
    return length;
}

unsigned int CON_LogRead(char *out, unsigned int outSize) {
    unsigned int n = CON_LogSize();
    if (outSize < n) n = outSize;
    unsigned int firstChunk, secondChunk;
    if (conlog.readPos + n > MAX_CONSOLE_LOG) {
        firstChunk = MAX_CONSOLE_LOG - conlog.readPos;
        secondChunk = n - firstChunk;
    } else {
        firstChunk = n;
        secondChunk = 0;
    }
    memcpy(out, conlog.data + conlog.readPos, firstChunk);
    memcpy(out + firstChunk, conlog.data, secondChunk);
    conlog.readPos = (conlog.readPos + n) % MAX_CONSOLE_LOG;
    return n;
}

void CON_LogClear(void) { conlog.readPos = conlog.writePos = 0; }

// ===========================================================================
// ANSI colours on standard error
// ===========================================================================

#include <unistd.h>

static void Sys_WriteStderr(const char *text, size_t len) {
    if (len && write(STDERR_FILENO, text, len) < 0) {
    }
}

void Sys_AnsiColorPrint(const char *msg) {
    static char buffer[4096];
    static const int colors[8] = {30, 31, 32, 33, 34, 36, 35, 0};
    size_t length = 0;
    while (*msg) {
        if (Y_IsColorString(msg) || *msg == '\n') {
            Sys_WriteStderr(buffer, length);
            length = 0;
            if (*msg == '\n') {
                Sys_WriteStderr("\033[0m\n", 5);
                msg++;
            } else {
                char esc[16];
                int n = Com_sprintf(esc, sizeof(esc), "\033[%dm", colors[msg[1] & 7]);
                Sys_WriteStderr(esc, (size_t)n);
                msg += 2;
            }
        } else {
            if (length >= sizeof(buffer) - 1) break;  // the rest of an over-long message is dropped
            buffer[length++] = *msg++;
        }
    }
    Sys_WriteStderr(buffer, length);
}
