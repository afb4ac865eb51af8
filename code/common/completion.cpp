// completion.cpp -- tab completion of an input line and the shared matching
// routines.
//
// Completion offers candidate names (commands, variables, file names, key
// names, player names) to FindMatches, which keeps their longest common
// prefix; Field_Complete then writes it over the word being completed.
// Sections: completion, player names in edit lines, wildcard matching, small
// shared routines (voice targets, random bytes, time, info printing).
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "client/client_public.h"
#include "common/ycommon.h"

// ===========================================================================
// completion
// ===========================================================================

// Valid during one completion.
static editField_t *completionField;  // the field being completed
static const char *completionString;  // the word being completed, in the tokenized line
static int matchCount;
static char shortestMatch[MAX_TOKEN_CHARS];  // common prefix of the matches so far

void Field_Clear(editField_t *edit) {
    memset(edit->buffer, 0, sizeof(edit->buffer));
    edit->cursor = 0;
    edit->scroll = 0;
}

static void FindMatches(const char *s) {
    if (Y_stricmpn(s, completionString, (int)strlen(completionString))) return;
    matchCount++;
    if (matchCount == 1) {
        Y_strncpyz(shortestMatch, s, sizeof(shortestMatch));
        return;
    }
    // cut shortestMatch to the prefix it shares with s
    for (int i = 0; shortestMatch[i]; i++) {
        if (tolower((unsigned char)shortestMatch[i]) != tolower((unsigned char)s[i])) {
            shortestMatch[i] = 0;
            break;
        }
    }
}

static void PrintMatches(const char *s) {
    if (!Y_stricmpn(s, shortestMatch, (int)strlen(shortestMatch))) Com_Printf("    %s\n", s);
}

static void PrintCvarMatches(const char *s) {
    char value[64];
    if (!Y_stricmpn(s, shortestMatch, (int)strlen(shortestMatch))) {
        const char *string = Cvar_VariableString(s);
        // a secret is masked here as in the other listings
        if ((Cvar_Flags(s) & CVAR_PRIVATE) && string[0]) string = "********";
        Com_TruncateLongString(value, string);
        Com_Printf("    %s = \"%s\"\n", s, value);
    }
}

// Writes shortestMatch over the word at the end of the field.
static void Field_CompleteWord(qboolean appendBlank) {
    if (matchCount == 0) return;

    char *buf = completionField->buffer;
    int offset = (int)strlen(buf) - (int)strlen(completionString);
    if (offset < 0) offset = 0;
    Y_strncpyz(&buf[offset], shortestMatch, (int)sizeof(completionField->buffer) - offset);
    if (appendBlank) Y_strcat(buf, sizeof(completionField->buffer), " ");
    completionField->cursor = (int)strlen(buf);
}

// Returns true when the completion is finished (no match or exactly one);
// otherwise the line has been printed and the caller lists the matches.
static qboolean Field_Complete(void) {
    if (matchCount == 0) return qtrue;
    Field_CompleteWord(matchCount == 1);
    if (matchCount == 1) return qtrue;
    Com_Printf("]%s\n", completionField->buffer);
    return qfalse;
}

static void Field_ResetMatches(void) {
    matchCount = 0;
    shortestMatch[0] = 0;
}

void Field_CompleteKeyname(void) {
    Field_ResetMatches();
    Key_KeynameCompletion(FindMatches);
    if (!Field_Complete()) Key_KeynameCompletion(PrintMatches);
}

void Field_CompleteFilename(const char *dir, const char *ext, qboolean stripExt, qboolean allowNonPureFilesOnDisk) {
    Field_ResetMatches();
    FS_FilenameCompletion(dir, ext, stripExt, FindMatches, allowNonPureFilesOnDisk);
    if (!Field_Complete()) FS_FilenameCompletion(dir, ext, stripExt, PrintMatches, allowNonPureFilesOnDisk);
}

// The client program creates "con_autochat" itself; the dedicated program
// never does, and completes the command word unchanged. A variable of that
// name set by the user or registered by a module does not count.
static qboolean Field_IsClientConsole(void) {
    const cvarRecord_t *cv = Cvar_FindVar("con_autochat");
    return cv && !(cv->flags & (CVAR_USER_CREATED | CVAR_VM_CREATED));
}

void Field_CompleteCommand(char *cmd, qboolean doCommands, qboolean doCvars) {
    // skip leading blanks and quotes
    cmd = (char *)Com_SkipCharset(cmd, " \"");

    Cmd_TokenizeStringIgnoreQuotes(cmd);
    int completionArgument = Cmd_Argc();

    // a trailing blank starts a new, empty argument
    size_t len = strlen(cmd);
    if (len && (signed char)cmd[len - 1] <= ' ') {
        completionString = "";
        completionArgument++;
    } else {
        completionString = Cmd_Argv(completionArgument - 1);
    }

    if (Field_IsClientConsole() && Cvar_VariableIntegerValue("con_autochat")) {
        // plain text would be chat: make the line a command
        char *buf = completionField->buffer;
        size_t bufLen = strlen(buf);
        if (bufLen && buf[0] != '\\') {
            if (buf[0] == '/') {
                buf[0] = '\\';
            } else {
                if (bufLen + 1 >= sizeof(completionField->buffer)) return;
                memmove(buf + 1, buf, bufLen + 1);
                buf[0] = '\\';
                completionField->cursor++;
            }
        }
    }

    if (completionArgument > 1) {
        // the token store is overwritten by the argument's completion
        char baseCmd[MAX_TOKEN_CHARS];
        const char *word = Cmd_Argv(0);
        if (Field_IsClientConsole() && (word[0] == '\\' || word[0] == '/')) word++;
        Y_strncpyz(baseCmd, word, sizeof(baseCmd));

        char *p = strchr(cmd, ';');
        if (p) {
            // compound line: complete the command after the ';'
            Field_CompleteCommand(p + 1, qtrue, qtrue);
        } else {
            Cmd_CompleteArgument(baseCmd, cmd, completionArgument);
        }
        return;
    }

    if (completionString[0] == '\\' || completionString[0] == '/') completionString++;

    Field_ResetMatches();
    if (!completionString[0]) return;

    if (doCommands) Cmd_CommandCompletion(FindMatches);
    if (doCvars) Cvar_CommandCompletion(FindMatches);

    if (!Field_Complete()) {
        // list the matches
        if (doCommands) Cmd_CommandCompletion(PrintMatches);
        if (doCvars) Cvar_CommandCompletion(PrintCvarMatches);
    }
}

void Field_AutoComplete(editField_t *field) {
    completionField = field;
    Field_CompleteCommand(completionField->buffer, qtrue, qtrue);
}

// ===========================================================================
// player names in edit lines
// ===========================================================================

// The field form of a name: control characters and the blank as "\0xNN" so
// the name stays one word of the line.
static void Com_PlayerNameToFieldString(char *str, int length, const char *name) {
    int i = 0;
    for (const char *p = name; *p && i < length - 1; p++) {
        unsigned char c = (unsigned char)*p;
        if (c >= 1 && c <= ' ') {
            if (i > length - 7) break;  // the escape and the terminator do not fit
            Com_sprintf(&str[i], 6, "\\0x%02x", c);
            i += 5;
        } else {
            str[i++] = (char)c;
        }
    }
    str[i] = 0;
}

qboolean Com_FieldStringToPlayerName(char *name, int length, const char *rawname) {
    if (!name || !rawname) return qfalse;
    if (length <= 0) return qtrue;

    int i = 0;
    while (*rawname && i < length - 1) {
        if (*rawname == '\\') {
            // an escape is the backslash and four characters; never read
            // past the terminator
            char hex[5];
            int n = 0;
            while (n < 4 && rawname[1 + n]) {
                hex[n] = rawname[1 + n];
                n++;
            }
            hex[n] = 0;
            int ch = n == 4 ? Com_HexStrToInt(hex) : -1;
            if (ch >= 0) {
                name[i++] = (char)ch;
                rawname += 5;
                continue;
            }
        }
        name[i++] = *rawname++;
    }
    name[i] = 0;
    return qtrue;
}

void Field_CompletePlayerName(const char **names, int numNames) {
    if (numNames < 1) return;

    Field_ResetMatches();
    for (int i = 0; i < numNames; i++) FindMatches(names[i]);

    if (completionString[0] == '\0') Com_PlayerNameToFieldString(shortestMatch, sizeof(shortestMatch), names[0]);

    // completing a whole name again moves on to the next one
    if (!Y_stricmp(shortestMatch, completionString) && numNames > 1) {
        for (int i = 0; i < numNames; i++) {
            if (!Y_stricmp(names[i], completionString)) {
                const char *next = names[(i + 1) % numNames];
                Com_PlayerNameToFieldString(shortestMatch, sizeof(shortestMatch), next);
                break;
            }
        }
    }

    if (matchCount > 1) {
        Com_Printf("]%s\n", completionField->buffer);
        for (int i = 0; i < numNames; i++) {
            if (!Y_stricmpn(names[i], shortestMatch, (int)strlen(shortestMatch))) Com_Printf("    %s\n", names[i]);
        }
    }

    Field_CompleteWord(matchCount == 1 && numNames == 1);
}

// ===========================================================================
// wildcard matching
// ===========================================================================

static inline int Com_FoldCase(char c, qboolean casesensitive) {
    unsigned char u = (unsigned char)c;
    return casesensitive ? u : toupper(u);
}

const char *Com_StringContains(const char *str1, const char *str2, qboolean casesensitive) {
    int len = (int)strlen(str1) - (int)strlen(str2);
    for (int i = 0; i <= len; i++, str1++) {
        int j;
        for (j = 0; str2[j]; j++) {
            if (Com_FoldCase(str1[j], casesensitive) != Com_FoldCase(str2[j], casesensitive)) break;
        }
        if (!str2[j]) return str1;
    }
    return NULL;
}

// '*' any run, '?' one character, '[...]' one character of a class with
// ranges a-b ("]]" in a class is a literal ']'). The pattern needs to match
// only a prefix of the name.
qboolean Com_Filter(const char *filter, const char *name, qboolean casesensitive) {
    char buf[MAX_TOKEN_CHARS];

    while (*filter) {
        if (*filter == '*') {
            filter++;
            int i = 0;
            for (; *filter && *filter != '*' && *filter != '?'; filter++) {
                if (i < (int)sizeof(buf) - 1) buf[i++] = *filter;
            }
            buf[i] = 0;
            if (i) {
                const char *ptr = Com_StringContains(name, buf, casesensitive);
                if (!ptr) return qfalse;
                name = ptr + i;
            }
        } else if (*filter == '?') {
            if (!*name) return qfalse;
            filter++;
            name++;
        } else if (*filter == '[' && filter[1] == '[') {
            filter++;  // a run of '[' counts as one
        } else if (*filter == '[') {
            filter++;
            if (!*name) return qfalse;
            int c = Com_FoldCase(*name, casesensitive);
            qboolean found = qfalse;
            while (*filter && !found) {
                if (*filter == ']' && filter[1] != ']') break;  // the closing ']'
                if (filter[1] == '-' && filter[2] && (filter[2] != ']' || filter[3] == ']')) {
                    if (c >= Com_FoldCase(filter[0], casesensitive) && c <= Com_FoldCase(filter[2], casesensitive)) found = qtrue;
                    filter += 3;
                } else {
                    if (c == Com_FoldCase(filter[0], casesensitive)) found = qtrue;
                    filter++;
                }
            }
            if (!found) return qfalse;
            // skip the rest of the class, stopping at the end of the pattern
            while (*filter && !(*filter == ']' && filter[1] != ']')) filter++;
            if (*filter) filter++;
            name++;
        } else {
            if (Com_FoldCase(*filter, casesensitive) != Com_FoldCase(*name, casesensitive)) return qfalse;
            filter++;
            name++;
        }
    }
    return qtrue;
}

// Com_Filter on paths, with '\\' and ':' taken as '/'.
qboolean Com_FilterPath(const char *filter, const char *name, qboolean casesensitive) {
    char new_filter[MAX_QPATH];
    char new_name[MAX_QPATH];
    const char *in[2] = {filter, name};
    char *out[2] = {new_filter, new_name};
    for (int k = 0; k < 2; k++) {
        int i;
        for (i = 0; i < MAX_QPATH - 1 && in[k][i]; i++) {
            char c = in[k][i];
            out[k][i] = (c == '\\' || c == ':') ? '/' : c;
        }
        out[k][i] = 0;
    }
    return Com_Filter(new_filter, new_name, casesensitive);
}

// ===========================================================================
// small shared routines
// ===========================================================================

qboolean Com_IsVoipTarget(const uint8_t *voipTargets, int voipTargetsSize, int clientNum) {
    if (clientNum < 0) {
        for (int i = 0; i < voipTargetsSize; i++) {
            if (voipTargets[i]) return qtrue;
        }
        return qfalse;
    }
    int index = clientNum >> 3;
    if (index < voipTargetsSize) return (voipTargets[index] & (1 << (clientNum & 7))) ? qtrue : qfalse;
    return qfalse;
}

void Com_RandomBytes(byte *string, int len) {
    if (Sys_RandomBytes(string, len)) return;
    Com_Printf("Com_RandomBytes: using weak randomization\n");
    for (int i = 0; i < len; i++) string[i] = (byte)(rand() % 256);
}

int Com_RealTime(qtime_t *qtime) {
    time_t t = time(NULL);
    if (!qtime) return (int)t;
    struct tm tms;
    if (localtime_r(&t, &tms)) {
        qtime->tm_sec = tms.tm_sec;
        qtime->tm_min = tms.tm_min;
        qtime->tm_hour = tms.tm_hour;
        qtime->tm_mday = tms.tm_mday;
        qtime->tm_mon = tms.tm_mon;
        qtime->tm_year = tms.tm_year;
        qtime->tm_wday = tms.tm_wday;
        qtime->tm_yday = tms.tm_yday;
        qtime->tm_isdst = tms.tm_isdst;
    }
    return (int)t;
}

// Prints an info string as a two-column table.
void Info_Print(const char *s) {
    char key[BIG_INFO_KEY];
    char value[BIG_INFO_VALUE];

    if (*s == '\\') s++;
    while (*s) {
        int l = 0;
        for (; *s && *s != '\\'; s++) {
            if (l < (int)sizeof(key) - 1) key[l++] = *s;
        }
        if (l < 20) {
            memset(key + l, ' ', 20 - l);
            l = 20;
        }
        key[l] = 0;
        Com_Printf("%s ", key);

        if (!*s) {
            Com_Printf("MISSING VALUE\n");
            return;
        }

        s++;
        l = 0;
        for (; *s && *s != '\\'; s++) {
            if (l < (int)sizeof(value) - 1) value[l++] = *s;
        }
        value[l] = 0;
        if (*s) s++;
        Com_Printf("%s\n", value);
    }
}

// qsort callback for arrays of names.
int Com_strCompare(const void *a, const void *b) {
    const char *const *pa = (const char *const *)a;
    const char *const *pb = (const char *const *)b;
    return strcmp(*pa, *pb);
}
