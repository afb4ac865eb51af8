// script_precomp.cpp -- the precompiler: a source is a stack of lexer
// scripts (a file and what it includes) read as one token stream after
// directives, define expansion with parameters, stringizing and merging,
// string joining and the skipping of false conditional blocks.
//
// Every bot script is outside input: expansions are bounded per read, and
// every token built here tests its room before a copy.
//
// Sections: tokens, reports, sources, defines, raw reading, directives,
// expansion, preprocessed reading.
#include <ctime>

#include "bots/script_local.h"

// ===========================================================================
// tokens
// ===========================================================================

scriptToken_t *PC_CopyToken(const scriptToken_t *token) {
    // The caller owns the copy and frees it with PC_FreeToken. Running out of memory is a fatal
    // error, so callers use the result without a test.
    scriptToken_t *t = (scriptToken_t *)GetMemory(sizeof(scriptToken_t));
    if (!t) Com_Error(ERRLVL_FATAL, "out of token space");
    // This copies the whole record, text buffer included, so a token on the caller's stack may be
    // passed. The white space pointers are copied as pointers and still refer to the script's
    // text.
    memcpy(t, token, sizeof(scriptToken_t));
    t->next = nullptr;
    return t;
}

void PC_FreeToken(scriptToken_t *token) { FreeMemory(token); }

void PC_FreeTokenList(scriptToken_t *token) {
    while (token) {
        // The link must be read before the token is freed, since it lies in the same block.
        scriptToken_t *next = token->next;
        PC_FreeToken(token);
        token = next;
    }
}

// A list being built front to back.
struct pcTokenList_t {
    // Both are null while the list is empty. Keeping the last token makes an append cost the same
    // at any length.
    scriptToken_t *first, *last;
    // This must match the links: it is added to the source's numTokens when the list is pushed
    // back, and that number bounds later expansions.
    int count;
};

// The list takes the token itself, not a copy, and overwrites its link, so a token that is still
// in another list must be copied first.
static void PC_AppendToken(pcTokenList_t *list, scriptToken_t *t) {
    t->next = nullptr;
    if (list->last) list->last->next = t;
    else list->first = t;
    list->last = t;
    list->count++;
}

// ===========================================================================
// reports
// ===========================================================================

static void SourceReport(pcSource_t *source, int level, const char *fmt, va_list ap) {
    char text[1024];
    Y_vsnprintf(text, sizeof(text), fmt, ap);
    const script_t *script = source->scriptStack;
    botimport.Print(level, "file %s, line %d: %s\n", script ? script->fileName : source->fileName, script ? script->line : 0, text);
}

// Reporting does not stop anything: it prints and returns, and the caller has to answer 0 itself
// to make the read fail.
void SourceError(pcSource_t *source, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SourceReport(source, BOTPRINT_ERROR, fmt, ap);
    va_end(ap);
}

void SourceWarning(pcSource_t *source, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SourceReport(source, BOTPRINT_WARNING, fmt, ap);
    va_end(ap);
}

// ===========================================================================
// sources
// ===========================================================================

static pcSource_t *PC_NewSource(script_t *script, const char *name) {
    // A null link marks the outermost script, which is how PC_ReadSourceToken knows where the
    // input ends.
    script->next = nullptr;
    // Cleared memory is the starting state the readers count on: no pushed-back tokens, no open
    // conditionals, skipDepth 0 and all counters 0.
    pcSource_t *source = (pcSource_t *)GetClearedMemory(sizeof(pcSource_t));
    Y_strncpyz(source->fileName, name, sizeof(source->fileName));
    source->scriptStack = script;
    source->defineHash = (pcDefine_t **)GetClearedMemory(DEFINEHASHSIZE * sizeof(pcDefine_t *));
    PC_AddGlobalDefinesToSource(source);
    return source;
}

pcSource_t *LoadSourceFile(const char *filename) {
    script_t *script = LoadScriptFile(filename);
    // The script is loaded first, so a file that cannot be loaded leaves nothing to free and
    // yields null.
    return script ? PC_NewSource(script, filename) : nullptr;
}

pcSource_t *LoadSourceMemory(const char *ptr, int length, const char *name) {
    return PC_NewSource(LoadScriptMemory(ptr, length, name), name);
}

// Frees all the source owns: the scripts still on its stack, tokens pushed back but never read,
// its defines and its open conditionals. The bucket array goes after the buckets have been emptied
// through it.
void FreeSource(pcSource_t *source) {
    while (source->scriptStack) {
        script_t *next = source->scriptStack->next;
        FreeScript(source->scriptStack);
        source->scriptStack = next;
    }
    PC_FreeTokenList(source->tokens);
    for (int i = 0; i < DEFINEHASHSIZE; i++) {
        while (source->defineHash[i]) {
            // The head moves on to its successor each time round, so the bucket never keeps a link
            // to a freed define.
            pcDefine_t *next = source->defineHash[i]->hashNext;
            PC_FreeDefine(source->defineHash[i]);
            source->defineHash[i] = next;
        }
    }
    PC_FreeConditionals(source);
    FreeMemory(source->defineHash);
    FreeMemory(source);
}

void PC_SetIncludePath(pcSource_t *source, const char *path) {
    Y_strncpyz(source->includePath, path, sizeof(source->includePath));
    size_t len = strlen(source->includePath);
    // A separator is added so that a file name can be appended directly: "inc" becomes "inc\". An
    // empty path stays empty, and a path of 1023 characters gets none because the terminator would
    // not fit.
    if (len && source->includePath[len - 1] != '/' && source->includePath[len - 1] != '\\' &&
        len + 1 < sizeof(source->includePath)) {
        source->includePath[len] = '\\';
        source->includePath[len + 1] = '\0';
    }
}

// ===========================================================================
// defines
// ===========================================================================

static int PC_NameHash(const char *name) {
    uint32_t hash = 0;
    // Each character is weighted by its position, so "AB" and "BA" differ. The signed cast gives
    // the same sum whether plain char is signed or not, and the unsigned sum may wrap without
    // harm.
    for (int i = 0; name[i]; i++) hash += (uint32_t)((int)(signed char)name[i] * (119 + i));
    int h = (int)hash;
    // Higher bits are folded into the low ten before the mask. For "A" the sum is 65 * 119 = 7735;
    // 7735 ^ 7 ^ 0 = 7728, and its low ten bits give bucket 560. The mask also brings a negative h
    // into 0..1023.
    return (h ^ (h >> 10) ^ (h >> 20)) & (DEFINEHASHSIZE - 1);
}

void PC_AddDefineToHash(pcDefine_t *define, pcDefine_t **defineHash) {
    int hash = PC_NameHash(define->name);
    // New entries go to the front of the bucket, so of two defines with one name a lookup finds
    // the later one.
    define->hashNext = defineHash[hash];
    defineHash[hash] = define;
}

pcDefine_t *PC_FindHashedDefine(pcDefine_t **defineHash, const char *name) {
    // The comparison is case-sensitive, and a bucket can hold different names, so the full name is
    // compared at each link.
    for (pcDefine_t *d = defineHash[PC_NameHash(name)]; d; d = d->hashNext) {
        if (!strcmp(d->name, name)) return d;
    }
    return nullptr;
}

static pcDefine_t *PC_NewDefine(const char *name) {
    size_t len = strlen(name) + 1;
    // One block holds the record and, right behind it, the name with its terminator, so freeing
    // the record frees the name too. The clearing makes it an ordinary, unlocked define with no
    // parameters and an empty body.
    pcDefine_t *define = (pcDefine_t *)GetClearedMemory(sizeof(pcDefine_t) + (uint32_t)len);
    define->name = (char *)(define + 1);
    memcpy(define->name, name, len);
    return define;
}

// The define must already be out of its hash bucket: this frees the memory and leaves the links
// that point to it alone.
void PC_FreeDefine(pcDefine_t *define) {
    PC_FreeTokenList(define->parms);
    PC_FreeTokenList(define->tokens);
    FreeMemory(define);
}

static int PC_FindDefineParm(pcDefine_t *define, const char *name) {
    // The index counts along the list in declaration order. PC_ExpandDefine uses the same number
    // to pick the argument, so the order of this list must not change.
    int i = 0;
    for (scriptToken_t *p = define->parms; p; p = p->next, i++) {
        if (!strcmp(p->text, name)) return i;
    }
    return -1;
}

void PC_AddBuiltinDefines(pcSource_t *source) {
    static const struct {
        const char *name;
        int builtin;
    } builtins[] = {{"__LINE__", PCB_LINE}, {"__FILE__", PCB_FILE}, {"__DATE__", PCB_DATE}, {"__TIME__", PCB_TIME}};
    for (const auto &b : builtins) {
        pcDefine_t *define = PC_NewDefine(b.name);
        // The lock makes #define refuse these names with an error and #undef with a warning.
        define->flags = DEFINE_LOCKED;
        // There is no body to store: a nonzero kind makes PC_ExpandDefine build the token at each
        // use.
        define->builtin = b.builtin;
        PC_AddDefineToHash(define, source->defineHash);
    }
}

// Writes one row per bucket, empty ones included, to the log; long rows show where names collide.
void PC_PrintDefineHashTable(pcDefine_t **defineHash) {
    for (int i = 0; i < DEFINEHASHSIZE; i++) {
        Log_Write("%4d:", i);
        for (pcDefine_t *d = defineHash[i]; d; d = d->hashNext) Log_Write(" %s", d->name);
        Log_Write("\n");
    }
}

// ===========================================================================
// raw reading
// ===========================================================================

void PC_UnreadSourceToken(pcSource_t *source, scriptToken_t *token) {
    // The token is copied, so the caller keeps its own. Pushed-back tokens form a stack: to have A
    // read before B, push B first, then A.
    scriptToken_t *t = PC_CopyToken(token);
    t->next = source->tokens;
    source->tokens = t;
    source->numTokens++;
}

// Takes pushed-back tokens before script text, and nothing is expanded or interpreted here. When
// the innermost script gives no more tokens, it is popped and reading goes on in the script that
// included it.
int PC_ReadSourceToken(pcSource_t *source, scriptToken_t *token) {
    while (!source->tokens) {
        script_t *script = source->scriptStack;
        if (PS_ReadToken(script, token)) {
            // Counting just the tokens that come from script text lets PC_ExpandDefineIntoSource
            // tie its total allowance to real input rather than to its own output.
            source->scriptTokens++;
            return 1;
        }
        // This has to come before the pop, because it deals with the conditionals of the script
        // that is still innermost. A read that failed before the end of the text does not close
        // them.
        if (EndOfScript(script)) PC_CloseScriptConditionals(source);
        // The outermost script stays on the stack until FreeSource, so later reports still have a
        // file name and line.
        if (!script->next) return 0;  // the outermost script is exhausted
        source->scriptStack = script->next;
        FreeScript(script);
    }
    scriptToken_t *t = source->tokens;
    source->tokens = t->next;
    source->numTokens--;
    memcpy(token, t, sizeof(scriptToken_t));
    // The link belongs to the pushed-back list; clearing it keeps the caller's copy from pointing
    // into that list.
    token->next = nullptr;
    PC_FreeToken(t);
    return 1;
}

// Reads a token if it still belongs to the current line. A token of the next line is pushed back,
// and 0 then means the end of the line just as it means the end of the input.
int PC_ReadLine(pcSource_t *source, scriptToken_t *token) {
    int crossline = 0;
    do {
        if (!PC_ReadSourceToken(source, token)) return 0;
        if (token->linesCrossed > crossline) {
            PC_UnreadSourceToken(source, token);
            return 0;
        }
        // A backslash token allows the next token to lie one line further down. With "1 \"
        // followed by "2" on the next line, the 2 has linesCrossed 1 and is accepted; after a
        // blank line it has 2 and ends the directive.
        crossline = 1;
    } while (!strcmp(token->text, "\\"));
    return 1;
}

int PC_ReadDirectiveName(pcSource_t *source, scriptToken_t *token, const char *missing, const char *wrongFormat) {
    if (!PC_ReadLine(source, token)) {
        SourceError(source, "%s", missing);
        return 0;
    }
    if (token->type != TOKEN_NAME) {
        // The unsuitable token goes back into the stream. The report uses wrongFormat as its
        // format, so that string must take one %s.
        PC_UnreadSourceToken(source, token);
        SourceError(source, wrongFormat, token->text);
        return 0;
    }
    return 1;
}

// Tells "F(" from "F (" after #define. A token cleared by PC_ClearTokenWhiteSpace counts as having
// no white space, since both pointers are null.
static bool PC_WhiteSpaceBeforeToken(const scriptToken_t *token) { return token->whiteSpaceEnd > token->whiteSpaceStart; }

static void PC_ClearTokenWhiteSpace(scriptToken_t *token) {
    // Stored tokens can outlive the script they were read from, and these pointers refer to its
    // text.
    token->whiteSpaceStart = token->whiteSpaceEnd = nullptr;
    // A body token from a continued line would carry a line break into each use, and PC_ReadLine
    // would then end a directive in the middle of the expansion.
    token->linesCrossed = 0;
}

// ===========================================================================
// directives
// ===========================================================================

// Collapses doubled separators and turns every slash into a backslash.
static void PC_ConvertPath(char *path) {
    // Works in place: out never passes in, because each character read writes one or none.
    char *out = path;
    for (char *in = path; *in; in++) {
        bool sep = *in == '/' || *in == '\\';
        // Separators are written as backslashes, so looking back for that one character is enough.
        // "a//b/c" becomes "a\b\c".
        if (sep && out > path && (out[-1] == '\\')) continue;
        *out++ = sep ? '\\' : *in;
    }
    *out = '\0';
}

static int PC_Directive_include(pcSource_t *source) {
    // Directives run inside skipped blocks too, so that nested conditionals are seen; hence the
    // test here. The file name left on the line is then dropped by the skipping reader.
    if (source->skipDepth > 0) return 1;
    scriptToken_t token;
    // Include path and file name together have 63 characters here.
    char path[64];
    if (!PC_ReadSourceToken(source, &token)) {
        SourceError(source, "#include without file name");
        return 0;
    }
    if (token.linesCrossed > 0) {
        PC_UnreadSourceToken(source, &token);
        SourceError(source, "#include without file name");
        return 0;
    }
    script_t *script;
    // A quoted name is tried as it stands and then with the include path in front; a name in angle
    // brackets is tried with the include path alone.
    if (token.type == TOKEN_STRING) {
        StripDoubleQuotes(token.text);
        PC_ConvertPath(token.text);
        script = LoadScriptFile(token.text);
        if (!script) {
            Y_strncpyz(path, source->includePath, sizeof(path));
            Y_strcat(path, sizeof(path), token.text);
            script = LoadScriptFile(path);
            if (!script) {
                SourceError(source, "file %s not found", path);
                return 0;
            }
        }
    } else if (token.type == TOKEN_PUNCTUATION && !strcmp(token.text, "<")) {
        Y_strncpyz(path, source->includePath, sizeof(path));
        bool closed = false;
        while (PC_ReadSourceToken(source, &token)) {
            if (token.linesCrossed > 0) {
                // The token belongs to the next line and must not be lost. A missing ">" is just a
                // warning, and the name gathered so far is still used.
                PC_UnreadSourceToken(source, &token);
                break;
            }
            if (token.type == TOKEN_PUNCTUATION && !strcmp(token.text, ">")) {
                closed = true;
                break;
            }
            // The lexer may split the name into several tokens. Their texts are glued together,
            // and white space between them is not kept.
            Y_strcat(path, sizeof(path), token.text);
        }
        if (!closed) SourceWarning(source, "#include missing trailing >");
        if (!path[0]) {
            SourceError(source, "#include without file name between < >");
            return 0;
        }
        PC_ConvertPath(path);
        script = LoadScriptFile(path);
        if (!script) {
            SourceError(source, "file %s not found", path);
            return 0;
        }
    } else {
        SourceError(source, "#include without file name");
        return 0;
    }
    // Compares with the scripts now on the stack, ignoring case. A file that has been read to its
    // end and popped may therefore be included again.
    for (script_t *s = source->scriptStack; s; s = s->next) {
        if (!Y_stricmp(s->fileName, script->fileName)) {
            SourceError(source, "%s recursively included", script->fileName);
            FreeScript(script);
            // The repeated include is reported and left out, but the read goes on. The script was
            // never pushed, so it had to be freed here.
            return 1;
        }
    }
    // From here on tokens come from the new script; what follows the #include in the old one is
    // read after the new one is popped.
    script->next = source->scriptStack;
    source->scriptStack = script;
    return 1;
}

static int PC_Directive_undef(pcSource_t *source) {
    if (source->skipDepth > 0) return 1;
    scriptToken_t token;
    if (!PC_ReadDirectiveName(source, &token, "undef without name", "expected name, found %s")) return 0;
    // Walking with a pointer to the link, not to the define, lets the head of a bucket and a later
    // entry be removed by the same assignment.
    pcDefine_t **link = &source->defineHash[PC_NameHash(token.text)];
    for (; *link; link = &(*link)->hashNext) {
        if (strcmp((*link)->name, token.text)) continue;
        // Locked are the builtin defines and a define whose parameters and body are still being
        // read. The directive still counts as done.
        if ((*link)->flags & DEFINE_LOCKED) {
            SourceWarning(source, "can't undef %s", token.text);
        } else {
            pcDefine_t *define = *link;
            *link = define->hashNext;
            PC_FreeDefine(define);
        }
        break;
    }
    return 1;
}

static int PC_ReadDefineRest(pcSource_t *source, pcDefine_t *define);

int PC_Directive_define(pcSource_t *source) {
    if (source->skipDepth > 0) return 1;
    scriptToken_t token;
    if (!PC_ReadDirectiveName(source, &token, "#define without name", "expected name after #define, found %s")) return 0;
    pcDefine_t *define = PC_FindHashedDefine(source->defineHash, token.text);
    if (define) {
        if (define->flags & DEFINE_LOCKED) {
            SourceError(source, "can't redefine %s", token.text);
            return 0;
        }
        SourceWarning(source, "redefinition of %s", token.text);
        // PC_Directive_undef reads a name from the stream itself, so the name goes back first. It
        // frees the old define, and the pointer found above is dead afterwards.
        PC_UnreadSourceToken(source, &token);
        if (!PC_Directive_undef(source)) return 0;
    }
    // in the hash at once: a later failure leaves the part read so far
    define = PC_NewDefine(token.text);
    PC_AddDefineToHash(define, source->defineHash);
    // The parameter list is read with PC_ReadToken, which runs directives:
    // locked meanwhile, a nested redefinition or undef cannot free it.
    define->flags |= DEFINE_LOCKED;
    int ok = PC_ReadDefineRest(source, define);
    // The lock is lifted after a failure as well, so a define that was read in part can still be
    // replaced or removed.
    define->flags &= ~DEFINE_LOCKED;
    return ok;
}

// The parameters and body of a define whose name has been read.
static int PC_ReadDefineRest(pcSource_t *source, pcDefine_t *define) {
    scriptToken_t token;
    // Nothing more on the line gives a define with an empty body, which is valid and expands to no
    // tokens.
    if (!PC_ReadLine(source, &token)) return 1;
    // The bracket opens a parameter list only when it touches the name: "#define F(x) x" has one
    // parameter, "#define F (x)" has the body (x).
    if (!PC_WhiteSpaceBeforeToken(&token) && !strcmp(token.text, "(")) {
        pcTokenList_t parms = {};
        if (!PC_CheckTokenString(source, ")")) {
            for (;;) {
                if (!PC_ReadLine(source, &token)) {
                    SourceError(source, "expected define parameter");
                    return 0;
                }
                if (token.type != TOKEN_NAME) {
                    SourceError(source, "invalid define parameter");
                    return 0;
                }
                if (PC_FindDefineParm(define, token.text) >= 0) {
                    SourceError(source, "two the same define parameters");
                    return 0;
                }
                scriptToken_t *t = PC_CopyToken(&token);
                PC_ClearTokenWhiteSpace(t);
                PC_AppendToken(&parms, t);
                // Storing the list at each step gives the define ownership of what has been read,
                // even if a later parameter fails, and lets the duplicate test above see the
                // earlier names.
                define->parms = parms.first;
                define->numParms++;
                if (!PC_ReadLine(source, &token)) {
                    SourceError(source, "define parameters not terminated");
                    return 0;
                }
                if (!strcmp(token.text, ")")) break;
                if (strcmp(token.text, ",")) {
                    SourceError(source, "define not terminated");
                    return 0;
                }
            }
        }
        // Fetches the first body token, which the loop below expects to find already read. A
        // define such as "#define F(x)" ends here with an empty body.
        if (!PC_ReadLine(source, &token)) return 1;
    }
    pcTokenList_t body = {};
    do {
        if (token.type == TOKEN_NAME && !strcmp(token.text, define->name)) {
            SourceError(source, "recursive define (removed recursion)");
            // In a do-while loop, continue goes to the condition, which reads the next token.
            // "#define A 1 + A" is thus stored as 1 +.
            continue;
        }
        scriptToken_t *t = PC_CopyToken(&token);
        PC_ClearTokenWhiteSpace(t);
        PC_AppendToken(&body, t);
        define->tokens = body.first;
    } while (PC_ReadLine(source, &token));
    // Merging needs a token on both sides, so the operator may not stand first or last in the
    // body.
    if (body.first && (!strcmp(body.first->text, "##") || !strcmp(body.last->text, "##"))) {
        SourceError(source, "define with misplaced ##");
        return 0;
    }
    return 1;
}

static int PC_Directive_line(pcSource_t *source) {
    SourceError(source, "#line directive not supported");
    return 0;
}

static int PC_Directive_error(pcSource_t *source) {
    scriptToken_t token;
    // One token is taken as the message, so a longer text has to be quoted to appear whole. The 0
    // returned makes the read that met the directive fail.
    if (!PC_ReadSourceToken(source, &token)) token.text[0] = '\0';
    SourceError(source, "#error directive: %s", token.text);
    return 0;
}

static int PC_Directive_pragma(pcSource_t *source) {
    scriptToken_t token;
    SourceWarning(source, "#pragma directive not supported");
    // Uses up the rest of the line, continued lines included, so that none of it reaches the
    // reader as script text.
    while (PC_ReadLine(source, &token)) {
    }
    return 1;
}

typedef struct {
    const char *name;
    // Answers 1 to let reading go on and 0 to make the surrounding read fail.
    int (*func)(pcSource_t *source);
} directiveEntry_t;

// Searched from the front until the null name. "evalfloat" is in both tables with a different
// function, so the mark before the name decides which one runs.
static const directiveEntry_t directives[] = {
    {"if", PC_Directive_if},         {"ifdef", PC_Directive_ifdef},   {"ifndef", PC_Directive_ifndef},
    {"elif", PC_Directive_elif},     {"else", PC_Directive_else},     {"endif", PC_Directive_endif},
    {"include", PC_Directive_include}, {"define", PC_Directive_define}, {"undef", PC_Directive_undef},
    {"line", PC_Directive_line},     {"error", PC_Directive_error},   {"pragma", PC_Directive_pragma},
    {"eval", PC_Directive_eval},     {"evalfloat", PC_Directive_evalfloat}, {nullptr, nullptr}};

static const directiveEntry_t dollardirectives[] = {
    {"evalint", PC_DollarDirective_evalint}, {"evalfloat", PC_DollarDirective_evalfloat}, {nullptr, nullptr}};

static int PC_RunDirective(pcSource_t *source, const directiveEntry_t *table, char mark) {
    scriptToken_t token;
    if (!PC_ReadSourceToken(source, &token)) {
        SourceError(source, "found %c without name", mark);
        return 0;
    }
    // The name must be on the same line as its mark. A token from the next line is pushed back
    // before the error.
    if (token.linesCrossed > 0) {
        PC_UnreadSourceToken(source, &token);
        SourceError(source, "found %c at end of line", mark);
        return 0;
    }
    if (token.type == TOKEN_NAME) {
        for (const directiveEntry_t *d = table; d->name; d++) {
            if (!strcmp(d->name, token.text)) return d->func(source);
        }
    }
    // After "$" the unknown name is put back and can still be read; after "#" it is dropped.
    if (mark == '$') PC_UnreadSourceToken(source, &token);
    SourceError(source, "unknown precompiler directive %s", token.text);
    return 0;
}

// ===========================================================================
// expansion
// ===========================================================================

// The arguments of one use of a define: raw tokens, unexpanded.
static int PC_ReadDefineParms(pcSource_t *source, pcDefine_t *define, scriptToken_t **parms) {
    scriptToken_t token;
    if (!PC_ReadSourceToken(source, &token)) {
        SourceError(source, "define %s missing parms", define->name);
        return 0;
    }
    // Reading a define sets no limit on its parameters, so the limit is tested here, before they
    // index args and the caller's array.
    if (define->numParms > MAX_DEFINEPARMS) {
        SourceError(source, "define with more than %d parameters", MAX_DEFINEPARMS);
        return 0;
    }
    // A define with parameters cannot be used by its bare name: without the bracket the expansion
    // fails, with the token that was found put back.
    if (strcmp(token.text, "(")) {
        PC_UnreadSourceToken(source, &token);
        SourceError(source, "define %s missing parms", define->name);
        return 0;
    }
    pcTokenList_t args[MAX_DEFINEPARMS] = {};
    for (int i = 0;; i++) {
        bool gathered = false, done = false;
        int depth = 0;
        for (;;) {
            if (!PC_ReadSourceToken(source, &token)) {
                SourceError(source, "define %s incomplete", define->name);
                for (int k = 0; k < define->numParms; k++) PC_FreeTokenList(args[k].first);
                return 0;
            }
            // Commas inside nested brackets belong to the argument. F(g(a, b), c) gives two
            // arguments, g(a, b) and c.
            if (!strcmp(token.text, ",") && depth == 0) {
                // An empty argument is accepted with a warning, and its parameter then expands to
                // nothing.
                if (!gathered) SourceWarning(source, "too many comma's");
                break;
            }
            if (!strcmp(token.text, "(")) {
                depth++;
            } else if (!strcmp(token.text, ")")) {
                if (depth == 0) {
                    done = true;
                    break;
                }
                depth--;
            }
            gathered = true;
            if (i < define->numParms) {
                scriptToken_t *t = PC_CopyToken(&token);
                PC_AppendToken(&args[i], t);
            }
        }
        if (done) {
            if (define->numParms && !args[define->numParms - 1].first) SourceWarning(source, "too few define parms");
            break;
        }
        // With two parameters, the comma ending argument 0 passes (0 >= 1 is false), while one
        // after argument 1 means a third is coming. The use is given up and the gathered tokens
        // are freed.
        if (i >= define->numParms - 1) {
            // a comma after the last parameter's argument
            if (i + 1 >= MAX_DEFINEPARMS) SourceError(source, "define %s with too many parms", define->name);
            else SourceWarning(source, "define %s has too many parms", define->name);
            for (int k = 0; k < define->numParms; k++) PC_FreeTokenList(args[k].first);
            return 0;
        }
    }
    // The lists now belong to the caller, which has to free them. On the failing paths parms is
    // left untouched, so there is nothing for the caller to free.
    for (int k = 0; k < define->numParms; k++) parms[k] = args[k].first;
    return 1;
}

// "#" and a parameter: its argument as one string token.
static void PC_StringizeTokens(const scriptToken_t *tokens, scriptToken_t *token) {
    memset(token, 0, sizeof(scriptToken_t));
    token->type = TOKEN_STRING;
    int len = 0;
    token->text[len++] = '"';
    for (const scriptToken_t *t = tokens; t; t = t->next) {
        // Stops at 1022 characters, opening quote included, which leaves room for the closing
        // quote and the terminator. Longer text is cut. Texts are joined without white space: a +
        // b becomes "a+b".
        for (const char *c = t->text; *c && len < MAX_TOKEN - 2; c++) token->text[len++] = *c;
    }
    token->text[len++] = '"';
    token->text[len] = '\0';
}

// The result is written into t1; t2 is left as it was, and the caller unlinks and frees it.
static int PC_MergeTokens(pcSource_t *source, scriptToken_t *t1, const scriptToken_t *t2) {
    size_t l1 = strlen(t1->text), l2 = strlen(t2->text);
    // "weapon" and 1 as name and number give the name weapon1, with its length as the subtype. The
    // result is pushed back with the rest and can itself name a define.
    if (t1->type == TOKEN_NAME && (t2->type == TOKEN_NAME || t2->type == TOKEN_NUMBER)) {
        if (l1 + l2 > MAX_TOKEN - 1) {
            SourceError(source, "merged token longer than MAX_TOKEN");
            return 0;
        }
        memcpy(t1->text + l1, t2->text, l2 + 1);
        t1->subtype = (int)(l1 + l2);
        return 1;
    }
    if (t1->type == TOKEN_STRING && t2->type == TOKEN_STRING && l1 >= 1 && l2 >= 1) {
        // the first without its closing quote, the second without its opening one
        if (l1 - 1 + l2 - 1 > MAX_TOKEN - 1) {
            SourceError(source, "merged token longer than MAX_TOKEN");
            return 0;
        }
        // "ab" and "cd" have length 4 with their quotes. Four bytes, cd, the quote and the
        // terminator, are copied over the first closing quote at index 3, which gives "abcd".
        memcpy(t1->text + l1 - 1, t2->text + 1, l2);
        t1->subtype = (int)strlen(t1->text);
        return 1;
    }
    SourceError(source, "can't merge %s with %s", t1->text, t2->text);
    return 0;
}

static void PC_ExpandBuiltinDefine(pcSource_t *source, const scriptToken_t *deftoken, const pcDefine_t *define, scriptToken_t *token) {
    static const char *months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Starting from the token that named the define keeps its line and white space, so line-based
    // reading still works on the result.
    memcpy(token, deftoken, sizeof(scriptToken_t));
    token->next = nullptr;
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    switch (define->builtin) {
        case PCB_LINE:
            // The line is that of the token itself. When __LINE__ comes out of the body of another
            // define, that is the line where the body was written, not the line of the use.
            Com_sprintf(token->text, sizeof(token->text), "%d", deftoken->line);
            token->intValue = (uint32_t)deftoken->line;
            token->floatValue = (float)deftoken->line;
            token->type = TOKEN_NUMBER;
            token->subtype = NUMBER_DECIMAL | NUMBER_INTEGER;
            break;
        case PCB_FILE:
            // Names the innermost script, so inside an included file it is that file. The text
            // gets no quotes.
            Y_strncpyz(token->text, source->scriptStack->fileName, sizeof(token->text));
            token->type = TOKEN_NAME;
            token->subtype = (int)strlen(token->text);
            break;
        case PCB_DATE:
            Com_sprintf(token->text, sizeof(token->text), "\"%s %2d %4d\"", months[local.tm_mon], local.tm_mday, local.tm_year + 1900);
            token->type = TOKEN_NAME;
            token->subtype = (int)strlen(token->text);
            break;
        default:
            Com_sprintf(token->text, sizeof(token->text), "\"%02d:%02d:%02d\"", local.tm_hour, local.tm_min, local.tm_sec);
            token->type = TOKEN_NAME;
            token->subtype = (int)strlen(token->text);
            break;
    }
}

// On success out holds a list the caller owns; on failure it is empty and all tokens made here
// have been freed.
static int PC_ExpandDefine(pcSource_t *source, scriptToken_t *deftoken, pcDefine_t *define, pcTokenList_t *out) {
    *out = {};
    if (define->builtin) {
        scriptToken_t token;
        PC_ExpandBuiltinDefine(source, deftoken, define, &token);
        PC_AppendToken(out, PC_CopyToken(&token));
        return 1;
    }
    scriptToken_t *parms[MAX_DEFINEPARMS] = {};
    if (define->numParms && !PC_ReadDefineParms(source, define, parms)) return 0;

    for (const scriptToken_t *dt = define->tokens; dt; dt = dt->next) {
        // defines that double each other would fill the memory before the
        // expansion bound is reached
        if (source->numTokens + out->count > MAX_PENDING_TOKENS) {
            // The test counts the tokens already waiting in the source as well as those made here.
            // It runs once per body token, so one argument may carry the count past the bound
            // before the next test stops it.
            SourceError(source, "define expansion too large");
            for (int i = 0; i < define->numParms; i++) PC_FreeTokenList(parms[i]);
            PC_FreeTokenList(out->first);
            *out = {};
            return 0;
        }
        int parmnum = dt->type == TOKEN_NAME ? PC_FindDefineParm(define, dt->text) : -1;
        if (parmnum >= 0) {
            // The argument is copied at each place its parameter appears, since it may be used
            // more than once; the originals are freed after the loop.
            for (const scriptToken_t *pt = parms[parmnum]; pt; pt = pt->next) PC_AppendToken(out, PC_CopyToken(pt));
        } else if (!strcmp(dt->text, "#") && dt->type == TOKEN_PUNCTUATION) {
            parmnum = dt->next && dt->next->type == TOKEN_NAME ? PC_FindDefineParm(define, dt->next->text) : -1;
            if (parmnum >= 0) {
                // Steps onto the parameter's name, so the loop does not put its argument out a
                // second time. When no parameter follows, the "#" is dropped and the next token is
                // handled as usual.
                dt = dt->next;
                scriptToken_t token;
                PC_StringizeTokens(parms[parmnum], &token);
                PC_AppendToken(out, PC_CopyToken(&token));
            } else {
                SourceWarning(source, "stringizing operator without define parameter");
            }
        } else {
            PC_AppendToken(out, PC_CopyToken(dt));
        }
    }
    for (int i = 0; i < define->numParms; i++) PC_FreeTokenList(parms[i]);

    // token ## token, left to right
    for (scriptToken_t *t = out->first; t; t = t->next) {
        // The loop stays on t, so a chain folds into it: a ## b ## c becomes ab ## c and then abc.
        while (t->next && !strcmp(t->next->text, "##") && t->next->type == TOKEN_PUNCTUATION && t->next->next) {
            scriptToken_t *merge = t->next, *t2 = merge->next;
            if (!PC_MergeTokens(source, t, t2)) {
                // The arguments have been freed by now, so the output list is all that is left to
                // release.
                PC_FreeTokenList(out->first);
                *out = {};
                return 0;
            }
            t->next = t2->next;
            // The last token is the one the source's waiting tokens get linked to, so it must not
            // be left pointing at the merged token about to be freed.
            if (out->last == t2) out->last = t;
            PC_FreeToken(merge);
            PC_FreeToken(t2);
            // Three tokens have become one.
            out->count -= 2;
        }
    }
    return 1;
}

// Two bounds: per read, and per token of script text, so that defines that
// keep yielding a token and themselves again (A to B, B to "x A") cannot make
// an endless stream either.
int PC_ExpandDefineIntoSource(pcSource_t *source, scriptToken_t *deftoken, pcDefine_t *define, int *empty) {
    // The first counter starts again with each outermost read, the second runs for the life of the
    // source. After 9 script tokens the total allowed is 1024 * 10 = 10240.
    if (++source->expansions > MAX_EXPANSIONS || ++source->totalExpansions > MAX_EXPANSIONS * (source->scriptTokens + 1)) {
        SourceError(source, "too many nested define expansions");
        return 0;
    }
    pcTokenList_t list;
    if (!PC_ExpandDefine(source, deftoken, define, &list)) return 0;
    *empty = list.first == nullptr;
    if (list.last) {
        // The expansion goes in front of the waiting tokens, so it is read next, before the text
        // after the use, and defines inside it are expanded in their turn.
        list.last->next = source->tokens;
        source->tokens = list.first;
        source->numTokens += list.count;
    }
    return 1;
}

// ===========================================================================
// preprocessed reading
// ===========================================================================

// The next token after directives, skipping and expansion; strings are not joined.
static int PC_ReadExpandedToken(pcSource_t *source, scriptToken_t *token) {
    for (;;) {
        if (!PC_ReadSourceToken(source, token)) return 0;
        if (token->type == TOKEN_PUNCTUATION && token->text[0] == '#') {
            // A directive that fails ends this read with 0; one that succeeds yields no token
            // here, and the loop reads on.
            if (!PC_RunDirective(source, directives, '#')) return 0;
            continue;
        }
        if (token->type == TOKEN_PUNCTUATION && token->text[0] == '$') {
            if (!PC_RunDirective(source, dollardirectives, '$')) return 0;
            continue;
        }
        // This stands after the directives, so that #else and #endif can end the skipping, and
        // before the lookup, so that names in a skipped block are neither expanded nor counted.
        if (source->skipDepth > 0) continue;
        if (token->type == TOKEN_NAME) {
            pcDefine_t *define = PC_FindHashedDefine(source->defineHash, token->text);
            if (define) {
                int empty;
                if (!PC_ExpandDefineIntoSource(source, token, define, &empty)) return 0;
                continue;  // an empty expansion reads on with the next token
            }
        }
        return 1;
    }
}

static int PC_ReadJoinedToken(pcSource_t *source, scriptToken_t *token) {
    if (!PC_ReadExpandedToken(source, token)) return 0;
    if (token->type == TOKEN_STRING) {
        scriptToken_t next;
        // Looks ahead through directives and defines, so strings that come out of defines are
        // joined too. If this read fails, the joining ends but the string already held is still
        // returned.
        while (PC_ReadExpandedToken(source, &next)) {
            if (next.type != TOKEN_STRING) {
                PC_UnreadSourceToken(source, &next);
                break;
            }
            size_t l1 = strlen(token->text), l2 = strlen(next.text);
            // Two quotes fall away in the join, and the result may have at most 1023 characters
            // plus the terminator.
            if (l1 < 1 || l2 < 1 || l1 - 1 + l2 - 1 > MAX_TOKEN - 1) {
                SourceError(source, "string longer than MAX_TOKEN %d", MAX_TOKEN);
                return 0;
            }
            memcpy(token->text + l1 - 1, next.text + 1, l2);
        }
    }
    // Saved after the joining, so PC_UnreadLastToken puts back the whole joined string. A failed
    // read leaves the earlier token here.
    memcpy(&source->lastToken, token, sizeof(scriptToken_t));
    return 1;
}

// The expansion bound counts from the outermost read: a directive that reads
// tokens itself does not start it again. Such reads nest ("#define F(" runs
// the directive after it), so their depth is bounded too.
int PC_ReadToken(pcSource_t *source, scriptToken_t *token) {
    // Tested before the counter is raised, so this early return leaves the count balanced.
    if (source->reading >= MAX_NESTED_READS) {
        SourceError(source, "directives nested too deeply");
        return 0;
    }
    if (!source->reading) source->expansions = 0;
    source->reading++;
    // Nothing may return between raising and lowering the counter; otherwise later reads would
    // count as nested and expansions would never start again from 0.
    int result = PC_ReadJoinedToken(source, token);
    source->reading--;
    return result;
}

int PC_ExpectAnyToken(pcSource_t *source, scriptToken_t *token) {
    if (!PC_ReadToken(source, token)) {
        SourceError(source, "couldn't read expected token");
        return 0;
    }
    return 1;
}

int PC_ExpectTokenString(pcSource_t *source, const char *string) {
    scriptToken_t token;
    if (!PC_ReadToken(source, &token)) {
        SourceError(source, "couldn't find expected %s", string);
        return 0;
    }
    // Compares the text alone, whatever the token's type. On a mismatch the token is used up,
    // unlike in PC_CheckTokenString.
    if (strcmp(token.text, string)) {
        SourceError(source, "expected %s, found %s", string, token.text);
        return 0;
    }
    return 1;
}

int PC_ExpectTokenType(pcSource_t *source, int type, int subtype, scriptToken_t *token) {
    if (!PC_ReadToken(source, token)) {
        SourceError(source, "couldn't read expected token");
        return 0;
    }
    char problem[2 * MAX_TOKEN];
    if (PS_TokenTypeProblem(type, subtype, token, problem, sizeof(problem))) {
        SourceError(source, "%s", problem);
        return 0;
    }
    // For punctuation the subtype is an id, not a set of bits, so it has to be equal.
    // PS_TokenTypeProblem leaves this test to its callers.
    if (token->type == TOKEN_PUNCTUATION && token->subtype != subtype) {
        SourceError(source, "found %s", token->text);
        return 0;
    }
    return 1;
}

int PC_CheckTokenString(pcSource_t *source, const char *string) {
    scriptToken_t tok;
    if (!PC_ReadToken(source, &tok)) return 0;
    if (!strcmp(tok.text, string)) return 1;
    // Puts back the token as it came out of expansion and joining, not the script text it was made
    // from. A 0 can also mean that nothing could be read.
    PC_UnreadSourceToken(source, &tok);
    return 0;
}

int PC_CheckTokenType(pcSource_t *source, int type, int subtype, scriptToken_t *token) {
    scriptToken_t tok;
    if (!PC_ReadToken(source, &tok)) return 0;
    // All the wanted bits must be set and others may be: asking for NUMBER_INTEGER accepts a
    // decimal integer, 0x1008. A wanted subtype of 0 accepts any subtype.
    if (tok.type == type && (tok.subtype & subtype) == subtype) {
        // The caller's token is written just on a match; otherwise it keeps its old content.
        memcpy(token, &tok, sizeof(scriptToken_t));
        return 1;
    }
    PC_UnreadSourceToken(source, &tok);
    return 0;
}

int PC_SkipUntilString(pcSource_t *source, const char *string) {
    scriptToken_t token;
    // The matching token is used up as well, so the next read starts behind it. Skipped text still
    // runs its directives.
    while (PC_ReadToken(source, &token)) {
        if (!strcmp(token.text, string)) return 1;
    }
    return 0;
}

// Needs a successful PC_ReadToken before it. The saved token is not cleared, so calling this twice
// puts back two copies.
void PC_UnreadLastToken(pcSource_t *source) { PC_UnreadSourceToken(source, &source->lastToken); }

void PC_UnreadToken(pcSource_t *source, scriptToken_t *token) { PC_UnreadSourceToken(source, token); }
