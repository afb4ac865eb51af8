// bl_log.cpp -- the optional library log: one plain file below the home
// folder, opened at setup when both "bot_developer" and "log" are set.
#include "bots/bl_local.h"

// Holds the state of the single log file. Log_Open fills it if the "log" variable is set, and the
// write functions do nothing while no file is open, so callers need not check first.
static struct {
    char filename[1024];  // name it was opened under
    FILE *fp;             // open log, or null
    int numwrites;        // time-stamped writes so far
} logfile;

void Log_Open(const char *filename) {
    // Creates "log" with the value 0 if nobody has set it, which leaves logging off by default.
    if (!LibVarValue("log", "0")) return;
    if (!filename || !filename[0]) {
        botimport.Print(BOTPRINT_MESSAGE, "openlog <filename>\n");
        return;
    }
    if (logfile.fp) {
        botimport.Print(BOTPRINT_ERROR, "log file %s is already opened\n", logfile.filename);
        return;
    }
    const char *ospath = FS_BuildOSPath(Cvar_VariableString("fs_homepath"), Cvar_VariableString("fs_game"), filename);
    // Binary mode empties an existing file and leaves line ends untranslated, hence the explicit
    // "\r\n" in Log_WriteTimeStamped.
    logfile.fp = fopen(ospath, "wb");
    if (!logfile.fp) {
        botimport.Print(BOTPRINT_ERROR, "can't open the log file %s\n", filename);
        return;
    }
    Y_strncpyz(logfile.filename, filename, sizeof(logfile.filename));
    logfile.numwrites = 0;
    botimport.Print(BOTPRINT_MESSAGE, "Opened log %s\n", logfile.filename);
}

void Log_Close(void) {
    if (!logfile.fp) return;
    if (fclose(logfile.fp)) {
        botimport.Print(BOTPRINT_ERROR, "can't close log file %s\n", logfile.filename);
        return;
    }
    logfile.fp = nullptr;
    botimport.Print(BOTPRINT_MESSAGE, "Closed log %s\n", logfile.filename);
}

void Log_Shutdown(void) { Log_Close(); }

void Log_Write(const char *fmt, ...) {
    if (!logfile.fp) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(logfile.fp, fmt, ap);
    va_end(ap);
    // Flushing after each write keeps the last entries on file if the program crashes.
    fflush(logfile.fp);
}

void Log_WriteTimeStamped(const char *fmt, ...) {
    if (!logfile.fp) return;
    float t = botlibglobals.time;
    // Prints the entry number, then hours, minutes, seconds and hundredths: a time of 3725.5 gives
    // 01:02:05:50.
    fprintf(logfile.fp, "%d   %02d:%02d:%02d:%02d   ", logfile.numwrites, (int)(t / 3600), (int)(t / 60) % 60, (int)t % 60,
            (int)((t - (int)t) * 100));
    va_list ap;
    va_start(ap, fmt);
    vfprintf(logfile.fp, fmt, ap);
    va_end(ap);
    fprintf(logfile.fp, "\r\n");
    logfile.numwrites++;
    fflush(logfile.fp);
}

// Null while no log is open, so callers must test it.
FILE *Log_FilePointer(void) { return logfile.fp; }

void Log_Flush(void) {
    if (logfile.fp) fflush(logfile.fp);
}
