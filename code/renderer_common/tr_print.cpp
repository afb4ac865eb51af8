// tr_print.cpp -- the printing and error functions that the library's copy
// of the shared string and parsing code calls, routed to the engine through
// the import table.
#include <stdarg.h>

#include "renderer_common/tr_common.h"

void Com_Printf(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    ri.Printf(PRINTLVL_NORMAL, "%s", text);
}

void Com_Error(int level, const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    ri.Error(level, "%s", text);
}
