// cmd.cpp -- the command buffer, the tokenizer and the command table.
//
// Every console line passes through here: text is queued in one fixed
// buffer, cut into lines (quote- and comment-aware) by Cbuf_Execute, split
// into arguments by the tokenizer and dispatched by Cmd_ExecuteString to a
// registered command, a console variable, the game modules or the server.
// Sections: command buffer, tokenizer, command table, dispatch, built-in
// commands. Nothing here allocates while text is queued or executed.
#include <cstdlib>

#include "client/client_public.h"
#include "common/ycommon.h"
#include "server/server_public.h"

#define MAX_CMD_LINE 1024  // one executed line, with its terminator
#define MAX_CMD_TEXT 8192  // one tokenized line as stored by Cmd_Cmd
// Insertions in one run of the buffer. A file that execs itself, or a
// variable that runs itself, would otherwise keep one run going for ever;
// a loop that waits ("wait") starts a new count with every run.
#define MAX_CMD_INSERTS 16384

// ===========================================================================
// command buffer
// ===========================================================================

struct cmdBuffer_t {
    byte *data;   // the storage, cmd_text_buf
    int maxsize;  // capacity
    int cursize;  // bytes queued; not zero-terminated
};

static byte cmd_text_buf[MAX_CMD_BUFFER];
static cmdBuffer_t cmd_text;
static int cmd_wait;     // buffer runs still to skip ("wait")
static int cmd_inserts;  // insertions since the current run started

void Cbuf_Init(void) {
    cmd_text.data = cmd_text_buf;
    cmd_text.maxsize = MAX_CMD_BUFFER;
    cmd_text.cursize = 0;
    cmd_wait = 0;
    cmd_inserts = 0;
}

// Appends without adding anything; refused whole when it would fill the
// buffer, so at least one byte always stays free.
void Cbuf_AddText(const char *text) {
    int l = (int)strlen(text);
    if (cmd_text.cursize + l >= cmd_text.maxsize) {
        Com_Printf("Cbuf_AddText: overflow\n");
        return;
    }
    memcpy(&cmd_text.data[cmd_text.cursize], text, l);
    cmd_text.cursize += l;
}

// Puts the text and a newline in front of the queued text.
void Cbuf_InsertText(const char *text) {
    if (cmd_inserts >= MAX_CMD_INSERTS) {
        Com_Printf("Cbuf_InsertText: more than %i insertions in one run, stopping a command loop\n", MAX_CMD_INSERTS);
        return;
    }
    cmd_inserts++;
    int len = (int)strlen(text) + 1;
    if (len + cmd_text.cursize > cmd_text.maxsize) {
        Com_Printf("Cbuf_InsertText overflowed\n");
        return;
    }
    memmove(&cmd_text.data[len], cmd_text.data, cmd_text.cursize);
    memcpy(cmd_text.data, text, len - 1);
    cmd_text.data[len - 1] = '\n';
    cmd_text.cursize += len;
}

void Cbuf_ExecuteText(int exec_when, const char *text) {
    switch (exec_when) {
        case EXEC_NOW:
            if (text && text[0]) {
                Com_DPrintf(S_COLOR_YELLOW "EXEC_NOW %s\n", text);
                Cmd_ExecuteString(text);
            } else {
                Cbuf_Execute();
                Com_DPrintf(S_COLOR_YELLOW "EXEC_NOW %.*s\n", cmd_text.cursize, (const char *)cmd_text.data);
            }
            break;
        case EXEC_INSERT:
            Cbuf_InsertText(text);
            break;
        case EXEC_ADD:
            Cbuf_AddText(text);
            break;
        default:
            Com_Error(ERRLVL_FATAL, "Cbuf_ExecuteText: bad exec_when");
    }
}

// Runs queued lines until the buffer is empty or a "wait" is pending. A line
// ends at a newline or carriage return (unless inside a block comment), or
// at a ';' outside quotes and comments; the line is removed from the buffer
// before it runs, so text it inserts runs next.
void Cbuf_Execute(void) {
    char line[MAX_CMD_LINE];
    qboolean inLineComment = qfalse;
    qboolean inBlockComment = qfalse;

    cmd_inserts = 0;
    while (cmd_text.cursize) {
        if (cmd_wait > 0) {
            // skip out while text still remains in the buffer, leaving it
            // for the next run
            cmd_wait--;
            break;
        }

        const char *text = (const char *)cmd_text.data;
        int quotes = 0;
        int i;
        for (i = 0; i < cmd_text.cursize; i++) {
            char c = text[i];
            if (c == '"') quotes++;
            if (!(quotes & 1)) {
                if (i < cmd_text.cursize - 1) {
                    char d = text[i + 1];
                    if (!inBlockComment && c == '/' && d == '/') {
                        inLineComment = qtrue;
                    } else if (!inLineComment && c == '/' && d == '*') {
                        inBlockComment = qtrue;
                    } else if (inBlockComment && c == '*' && d == '/') {
                        inBlockComment = qfalse;
                        i++;  // the line ends behind the '*'
                        break;
                    }
                }
                if (!inLineComment && !inBlockComment && c == ';') break;
            }
            if (!inBlockComment && (c == '\n' || c == '\r')) {
                inLineComment = qfalse;
                break;
            }
        }
        if (i < cmd_text.cursize) inLineComment = inBlockComment = qfalse;

        int n = i;
        if (n >= MAX_CMD_LINE - 1) n = MAX_CMD_LINE - 1;
        memcpy(line, text, n);
        line[n] = 0;

        // remove the line (and the character that ended it) before running
        // it, so that a command inserting text puts it in front of the rest
        if (n == cmd_text.cursize) {
            cmd_text.cursize = 0;
        } else {
            n++;
            cmd_text.cursize -= n;
            memmove(cmd_text.data, cmd_text.data + n, cmd_text.cursize);
        }

        Cmd_ExecuteString(line);
    }
    cmd_inserts = 0;
}

// ===========================================================================
// tokenizer
// ===========================================================================

static int cmd_argc;
static char *cmd_argv[MAX_STRING_TOKENS];
static char cmd_tokenized[MAX_CMD_TEXT + MAX_STRING_TOKENS];  // tokens, each zero-terminated
static char cmd_cmd[MAX_CMD_TEXT];                            // the whole line text

static char cmd_args[MAX_STRING_CHARS];  // Cmd_Args, Cmd_ArgsBuffer, "echo"
static char cmd_argsFrom[MAX_CMD_TEXT];  // Cmd_ArgsFrom

int Cmd_Argc(void) { return cmd_argc; }

const char *Cmd_Argv(int arg) {
    if ((unsigned)arg >= (unsigned)cmd_argc) return "";
    return cmd_argv[arg];
}

void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength) { Y_strncpyz(buffer, Cmd_Argv(arg), bufferLength); }

// Joins tokens from..argc-1 with single blanks, cut to the buffer.
static const char *Cmd_JoinArgs(int from, char *out, int outSize) {
    out[0] = 0;
    if (from < 0) from = 0;
    for (int i = from; i < cmd_argc; i++) {
        Y_strcat(out, outSize, cmd_argv[i]);
        if (i != cmd_argc - 1) Y_strcat(out, outSize, " ");
    }
    return out;
}

const char *Cmd_Args(void) { return Cmd_JoinArgs(1, cmd_args, sizeof(cmd_args)); }

const char *Cmd_ArgsFrom(int arg) { return Cmd_JoinArgs(arg, cmd_argsFrom, sizeof(cmd_argsFrom)); }

void Cmd_ArgsBuffer(char *buffer, int bufferLength) { Y_strncpyz(buffer, Cmd_Args(), bufferLength); }

const char *Cmd_Cmd(void) { return cmd_cmd; }

// Makes the arguments safe to pass on as one line: no line breaks or ';'
// and at most 255 characters each.
void Cmd_Args_Sanitize(void) {
    for (int i = 1; i < cmd_argc; i++) {
        char *c = cmd_argv[i];
        if (strlen(c) > MAX_CVAR_VALUE_STRING - 1) c[MAX_CVAR_VALUE_STRING - 1] = 0;
        for (; *c; c++) {
            if (*c == '\n' || *c == '\r' || *c == ';') *c = ' ';
        }
    }
}

// A blank is every byte whose signed value is at most 32: the control
// characters, the space and the bytes 0x80..0xFF. The terminator is not one.
static inline bool Cmd_IsBlank(char c) { return c && (signed char)c <= ' '; }

static void Cmd_TokenizeString2(const char *text_in, qboolean ignoreQuotes) {
    cmd_argc = 0;
    if (!text_in) return;

    Y_strncpyz(cmd_cmd, text_in, sizeof(cmd_cmd));

    const char *text = text_in;
    char *textOut = cmd_tokenized;
    char *const textEnd = cmd_tokenized + sizeof(cmd_tokenized);

    while (1) {
        if (cmd_argc == MAX_STRING_TOKENS) return;  // the rest is ignored

        // skip blanks and comments
        while (1) {
            while (Cmd_IsBlank(*text)) text++;
            if (!*text) return;
            if (text[0] == '/' && text[1] == '/') return;  // the rest is a comment
            if (text[0] == '/' && text[1] == '*') {
                while (*text && !(text[0] == '*' && text[1] == '/')) text++;
                if (!*text) return;
                text += 2;
            } else {
                break;
            }
        }

        const char *start;
        int len;
        bool quoted = !ignoreQuotes && *text == '"';
        if (quoted) {
            start = ++text;
            while (*text && *text != '"') text++;
        } else {
            start = text;
            while (*text && !Cmd_IsBlank(*text)) {
                if (!ignoreQuotes && *text == '"') break;
                if (text[0] == '/' && (text[1] == '/' || text[1] == '*')) break;
                text++;
            }
        }
        len = (int)(text - start);
        if (textOut + len + 1 > textEnd) return;  // the token store is full

        cmd_argv[cmd_argc++] = textOut;
        memcpy(textOut, start, len);
        textOut += len;
        *textOut++ = 0;

        if (!*text) return;  // all tokens parsed
        if (quoted) text++;  // the closing quote
    }
}

void Cmd_TokenizeString(const char *text) { Cmd_TokenizeString2(text, qfalse); }

void Cmd_TokenizeStringIgnoreQuotes(const char *text) { Cmd_TokenizeString2(text, qtrue); }

// ===========================================================================
// command table
// ===========================================================================

struct cmdEntry_t {
    cmdEntry_t *next;
    char *name;                 // own copy, small zone
    xcommand_t function;        // null: a name registered for a game module
    completionFunc_t complete;  // argument completion, or null
};

static cmdEntry_t *cmd_functions;  // newest and most recently run first

cmdEntry_t *Cmd_FindCommand(const char *cmd_name) {
    for (cmdEntry_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
        if (!Y_stricmp(cmd_name, cmd->name)) return cmd;
    }
    return NULL;
}

void Cmd_AddCommand(const char *cmd_name, xcommand_t function) {
    if (Cmd_FindCommand(cmd_name)) {
        // a module may register a name the engine already has: silently
        if (function) Com_Printf("Cmd_AddCommand: %s already defined\n", cmd_name);
        return;
    }
    cmdEntry_t *cmd = (cmdEntry_t *)S_Malloc(sizeof(cmdEntry_t));
    cmd->name = CopyString(cmd_name);
    cmd->function = function;
    cmd->complete = NULL;
    cmd->next = cmd_functions;
    cmd_functions = cmd;
}

void Cmd_SetCommandCompletionFunc(const char *command, completionFunc_t complete) {
    cmdEntry_t *cmd = Cmd_FindCommand(command);
    if (cmd) cmd->complete = complete;
}

// Removal compares names exactly.
void Cmd_RemoveCommand(const char *cmd_name) {
    for (cmdEntry_t **back = &cmd_functions; *back; back = &(*back)->next) {
        cmdEntry_t *cmd = *back;
        if (!strcmp(cmd_name, cmd->name)) {
            *back = cmd->next;
            Z_Free(cmd->name);
            Z_Free(cmd);
            return;
        }
    }
}

// For modules: they may remove only the names they registered themselves.
void Cmd_RemoveCommandSafe(const char *cmd_name) {
    cmdEntry_t *cmd = Cmd_FindCommand(cmd_name);
    if (!cmd) return;
    if (cmd->function) Com_Error(ERRLVL_DROP, "Restricted source tried to remove system command \"%s\"", cmd_name);
    Cmd_RemoveCommand(cmd_name);
}

void Cmd_CommandCompletion(void (*callback)(const char *s)) {
    for (cmdEntry_t *cmd = cmd_functions; cmd; cmd = cmd->next) callback(cmd->name);
}

void Cmd_CompleteArgument(const char *command, char *args, int argNum) {
    cmdEntry_t *cmd = Cmd_FindCommand(command);
    if (cmd && cmd->complete) cmd->complete(args, argNum);
}

// ===========================================================================
// dispatch
// ===========================================================================

void Cmd_ExecuteString(const char *text) {
    Cmd_TokenizeString(text);
    if (!Cmd_Argc()) return;

    // a registered command; the one found moves to the head of the list
    for (cmdEntry_t **prev = &cmd_functions; *prev; prev = &(*prev)->next) {
        cmdEntry_t *cmd = *prev;
        if (!Y_stricmp(cmd_argv[0], cmd->name)) {
            *prev = cmd->next;
            cmd->next = cmd_functions;
            cmd_functions = cmd;
            if (cmd->function) {
                cmd->function();
                return;
            }
            break;  // a module's name: offered below like an unknown word
        }
    }

    if (Cvar_Command()) return;

    if (com_cl_running && com_cl_running->integer && CL_GameCommand()) return;
    if (com_sv_running && com_sv_running->integer && SV_GameCommand()) return;
    if (com_cl_running && com_cl_running->integer && UI_GameCommand()) return;

    // the client passes it to the server it is connected to
    CL_ForwardCommandToServer(text);
}

// ===========================================================================
// built-in commands
// ===========================================================================

static void Cmd_List_f(void) {
    const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : NULL;
    int i = 0;
    for (cmdEntry_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
        if (match && !Com_Filter(match, cmd->name, qfalse)) continue;
        Com_Printf("%s\n", cmd->name);
        i++;
    }
    Com_Printf("%i commands\n", i);
}

// "exec" and "execq": queue a configuration file in front of the buffer.
static void Cmd_Exec_f(void) {
    qboolean quiet = !Y_stricmp(Cmd_Argv(0), "execq");
    char filename[MAX_QPATH];
    union {
        char *c;
        void *v;
    } f;

    if (Cmd_Argc() != 2) {
        Com_Printf("exec%s <filename> : execute a script file%s\n", quiet ? "q" : "", quiet ? " without notification" : "");
        return;
    }
    Y_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
    COM_DefaultExtension(filename, sizeof(filename), ".cfg");
    f.v = NULL;
    FS_ReadFile(filename, &f.v);
    if (!f.c) {
        Com_Printf("couldn't exec %s\n", filename);
        return;
    }
    if (!quiet) Com_Printf("execing %s\n", filename);
    Cbuf_InsertText(f.c);
    FS_FreeFile(f.v);
}

void Cmd_CompleteCfgName(char *args, int argNum) {
    if (argNum == 2) Field_CompleteFilename("", "cfg", qfalse, qtrue);
}

// "vstr": runs a variable's value as commands.
static void Cmd_Vstr_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("vstr <variablename> : execute a variable command\n");
        return;
    }
    Cbuf_InsertText(va("%s\n", Cvar_VariableString(Cmd_Argv(1))));
}

static void Cmd_Echo_f(void) { Com_Printf("%s\n", Cmd_Args()); }

// "wait": skips the next buffer runs, by default one.
static void Cmd_Wait_f(void) {
    if (Cmd_Argc() == 2) {
        cmd_wait = atoi(Cmd_Argv(1));
        if (cmd_wait < 0) cmd_wait = 1;
    } else {
        cmd_wait = 1;
    }
}

void Cmd_Init(void) {
    Cmd_AddCommand("cmdlist", Cmd_List_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_SetCommandCompletionFunc("exec", Cmd_CompleteCfgName);
    Cmd_AddCommand("execq", Cmd_Exec_f);
    Cmd_SetCommandCompletionFunc("execq", Cmd_CompleteCfgName);
    Cmd_AddCommand("vstr", Cmd_Vstr_f);
    Cmd_SetCommandCompletionFunc("vstr", Cvar_CompleteCvarName);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("wait", Cmd_Wait_f);
}

// Back to the state before Cbuf_Init: the zones that held the entries are
// recreated by whoever calls this (tests), so nothing is freed.
void Cmd_Shutdown(void) {
    cmd_functions = NULL;
    cmd_text.data = NULL;
    cmd_text.maxsize = 0;
    cmd_text.cursize = 0;
    cmd_wait = 0;
    cmd_inserts = 0;
    cmd_argc = 0;
    cmd_cmd[0] = 0;
}
