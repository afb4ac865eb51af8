// tr_print.cpp -- Com_Printf and Com_Error for the renderer library's own
// copy of the shared string and parsing code, routed to the engine through
// the import table. Only these two live here, apart from the code that
// programs with the engine core link too (renderer_common_nogl).
#include "renderer_common/tr_common.h"

#define PRINT_GLUE_CHARS 1024

void Com_Printf(const char *fmt, ...) {
    char text[PRINT_GLUE_CHARS];
    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    ri.Printf(PRINTLVL_NORMAL, "%s", text);
}

void Com_Error(int level, const char *fmt, ...) {
    char text[PRINT_GLUE_CHARS];
    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    ri.Error(level, "%s", text);
}
