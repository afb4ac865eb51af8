// script_handles.cpp -- precompiler state outside any one source: the global
// defines the game module adds (copied into every source loaded later), the
// table of source handles published in the export table, the base folder of
// script files, and the report of sources left open at shutdown.
#include "bots/script_local.h"

static pcDefine_t *globaldefines;                 // newest first
static pcSource_t *sourceFiles[MAX_SOURCEFILES];  // handle 0 is never used

// ===========================================================================
// defines from text
// ===========================================================================

// The text is what follows "#define": name, optional parameters, body. It is
// parsed with no other define in view; messages name the file "*extern".
static pcDefine_t *PC_DefineFromString(const char *string) {
    script_t *script = LoadScriptMemory(string, (int)strlen(string), "*extern");
    pcSource_t src;
    memset(&src, 0, sizeof(src));
    Y_strncpyz(src.fileName, "*extern", sizeof(src.fileName));
    src.scriptStack = script;
    src.defineHash = (pcDefine_t **)GetClearedMemory(DEFINEHASHSIZE * sizeof(pcDefine_t *));
    int ok = PC_Directive_define(&src);
    PC_FreeTokenList(src.tokens);
    pcDefine_t *result = nullptr;
    for (int i = 0; i < DEFINEHASHSIZE; i++) {
        for (pcDefine_t *d = src.defineHash[i]; d;) {
            pcDefine_t *next = d->hashNext;
            if (ok && !result) result = d;
            else PC_FreeDefine(d);
            d = next;
        }
    }
    if (result) result->hashNext = nullptr;
    PC_FreeConditionals(&src);
    FreeMemory(src.defineHash);
    // a directive among the tokens may have pushed files over the text
    while (src.scriptStack) {
        script_t *next = src.scriptStack->next;
        FreeScript(src.scriptStack);
        src.scriptStack = next;
    }
    return result;
}

pcDefine_t *PC_CopyDefine(pcDefine_t *define) {
    size_t len = strlen(define->name) + 1;
    pcDefine_t *copy = (pcDefine_t *)GetClearedMemory(sizeof(pcDefine_t) + (uint32_t)len);
    copy->name = (char *)(copy + 1);
    memcpy(copy->name, define->name, len);
    copy->flags = define->flags;
    copy->builtin = define->builtin;
    copy->numParms = define->numParms;
    scriptToken_t **tail = &copy->parms;
    for (scriptToken_t *t = define->parms; t; t = t->next) {
        *tail = PC_CopyToken(t);
        tail = &(*tail)->next;
    }
    tail = &copy->tokens;
    for (scriptToken_t *t = define->tokens; t; t = t->next) {
        *tail = PC_CopyToken(t);
        tail = &(*tail)->next;
    }
    return copy;
}

int PC_AddGlobalDefine(const char *string) {
    pcDefine_t *define = PC_DefineFromString(string);
    if (!define) return qfalse;
    define->next = globaldefines;
    globaldefines = define;
    return qtrue;
}

int PC_RemoveGlobalDefine(const char *name) {
    for (pcDefine_t **link = &globaldefines; *link; link = &(*link)->next) {
        if (!strcmp((*link)->name, name)) {
            pcDefine_t *define = *link;
            *link = define->next;
            PC_FreeDefine(define);
            return qtrue;
        }
    }
    return qfalse;
}

void PC_RemoveAllGlobalDefines(void) {
    while (globaldefines) {
        pcDefine_t *next = globaldefines->next;
        PC_FreeDefine(globaldefines);
        globaldefines = next;
    }
}

int PC_AddDefine(pcSource_t *source, const char *string) {
    pcDefine_t *define = PC_DefineFromString(string);
    if (!define) return qfalse;
    PC_AddDefineToHash(define, source->defineHash);
    return qtrue;
}

// Newest first, each to the front of its bucket: of two with one name the
// one added first is found first.
void PC_AddGlobalDefinesToSource(pcSource_t *source) {
    for (pcDefine_t *d = globaldefines; d; d = d->next) PC_AddDefineToHash(PC_CopyDefine(d), source->defineHash);
}

void PC_SetBaseFolder(const char *path) { PS_SetBaseFolder(path); }

pcSource_t *BotLoadScriptSource(const char *fileName) {
    PC_SetBaseFolder("botfiles");
    pcSource_t *source = LoadSourceFile(fileName);
    if (!source) botimport.Print(BOTPRINT_ERROR, "counldn't load %s\n", fileName);
    return source;
}

// ===========================================================================
// source handles
// ===========================================================================

static pcSource_t *PC_HandleSource(int handle) {
    if (handle < 1 || handle >= MAX_SOURCEFILES) return nullptr;
    return sourceFiles[handle];
}

int PC_LoadSourceHandle(const char *fileName) {
    int i;
    for (i = 1; i < MAX_SOURCEFILES; i++) {
        if (!sourceFiles[i]) break;
    }
    if (i >= MAX_SOURCEFILES) return 0;
    PS_SetBaseFolder("");
    sourceFiles[i] = LoadSourceFile(fileName);
    return sourceFiles[i] ? i : 0;
}

int PC_FreeSourceHandle(int handle) {
    pcSource_t *source = PC_HandleSource(handle);
    if (!source) return qfalse;
    FreeSource(source);
    sourceFiles[handle] = nullptr;
    return qtrue;
}

int PC_ReadTokenHandle(int handle, pcToken_t *pcToken) {
    pcSource_t *source = PC_HandleSource(handle);
    if (!source) return 0;
    scriptToken_t token;
    int ret = PC_ReadToken(source, &token);
    if (!ret) memset(&token, 0, sizeof(token));  // the end: type 0, zeros, empty text
    Y_strncpyz(pcToken->text, token.text, sizeof(pcToken->text));
    pcToken->type = token.type;
    pcToken->subtype = token.subtype;
    pcToken->intValue = (int)token.intValue;
    pcToken->floatValue = token.floatValue;
    if (pcToken->type == TOKEN_STRING) StripDoubleQuotes(pcToken->text);
    return ret;
}

// The caller's buffer holds 1024 characters (the interface says so).
int PC_SourceFileAndLine(int handle, char *fileName, int *line) {
    pcSource_t *source = PC_HandleSource(handle);
    if (!source) return qfalse;
    Y_strncpyz(fileName, source->fileName, 1024);
    *line = source->scriptStack ? source->scriptStack->line : 0;
    return qtrue;
}

void PC_CheckOpenSourceHandles(void) {
    for (int i = 1; i < MAX_SOURCEFILES; i++) {
        if (sourceFiles[i]) botimport.Print(BOTPRINT_ERROR, "file %s still open in precompiler\n", sourceFiles[i]->scriptStack->fileName);
    }
}
