// script_local.h -- the bot library's script layer, on its services: the
// lexer, the precompiler with its defines and conditions, source handles and
// braced records.
#pragma once

#include "bots/bl_local.h"

// ===========================================================================
// script_lexer.cpp -- the script lexer
// ===========================================================================

#define MAX_TOKEN 1024  // characters of one token, terminator included

// tokenType_t
#define TOKEN_STRING 1       // double-quoted, quotes kept
#define TOKEN_LITERAL 2      // single-quoted, quotes kept
#define TOKEN_NUMBER 3
#define TOKEN_NAME 4
#define TOKEN_PUNCTUATION 5  // subtype: the punctuation id

// Number subtype bits.
#define NUMBER_DECIMAL 0x0008
#define NUMBER_HEX 0x0100
#define NUMBER_OCTAL 0x0200
#define NUMBER_BINARY 0x0400
#define NUMBER_FLOAT 0x0800
#define NUMBER_INTEGER 0x1000
#define NUMBER_LONG 0x2000
#define NUMBER_UNSIGNED 0x4000

// Script flags.
#define SCRIPT_NO_ERRORS 0x0001
#define SCRIPT_NO_WARNINGS 0x0002
#define SCRIPT_NO_STRING_JOIN 0x0004
#define SCRIPT_NO_ESCAPES 0x0008
#define SCRIPT_PRIMITIVE 0x0010

// Punctuation ids of the default table that other parts test for.
#define P_RSHIFT_ASSIGN 1
#define P_PRECOMPMERGE 4
#define P_LOGIC_AND 5
#define P_LOGIC_OR 6
#define P_LOGIC_GEQ 7
#define P_LOGIC_LEQ 8
#define P_LOGIC_EQ 9
#define P_LOGIC_UNEQ 10
#define P_INC 16
#define P_DEC 17
#define P_RSHIFT 21
#define P_LSHIFT 22
#define P_MUL 26
#define P_DIV 27
#define P_MOD 28
#define P_ADD 29
#define P_SUB 30
#define P_BIN_AND 32
#define P_BIN_OR 33
#define P_BIN_XOR 34
#define P_BIN_NOT 35
#define P_LOGIC_NOT 36
#define P_LOGIC_GREATER 37
#define P_LOGIC_LESS 38
#define P_COMMA 40
#define P_COLON 42
#define P_QUESTIONMARK 43
#define P_PARENTHESESOPEN 44
#define P_PARENTHESESCLOSE 45
#define P_BACKSLASH 50
#define P_PRECOMP 51
#define P_DOLLAR 52

typedef struct scriptToken_s {
    char text[MAX_TOKEN];
    int type;                 // TOKEN_, 0 in primitive mode
    int subtype;              // see the token types
    uint32_t intValue;        // numbers only
    float floatValue;         // numbers only
    const char *whiteSpaceStart;  // white space and comments before the token
    const char *whiteSpaceEnd;    // the token's first character
    int line;                 // of the first character, from 1
    int linesCrossed;         // line breaks in the white space before it
    struct scriptToken_s *next;   // lists of the precompiler
} scriptToken_t;

typedef struct {
    const char *text;  // empty text ends a table
    int id;
} punctuationEntry_t;

typedef struct script_s {
    char fileName[1024];
    char *buffer;      // the text, behind the record in the same block
    char *cursor;
    char *end;         // buffer + length
    char *lastCursor;  // where the last read began
    const char *whiteSpaceStart, *whiteSpaceEnd;
    int length;
    int line, lastLine;
    int tokenAvailable;  // token was pushed back
    int flags;
    const punctuationEntry_t *punctuations;
    int *punctuationChains;  // 256 chain heads, then one link per row (row indexes, -1 ends)
    scriptToken_t token;     // the last token read
    struct script_s *next;   // the include stack
} script_t;

script_t *LoadScriptFile(const char *filename);
script_t *LoadScriptMemory(const char *ptr, int length, const char *name);
void FreeScript(script_t *script);
void PS_SetBaseFolder(const char *path);
void SetScriptPunctuations(script_t *script, const punctuationEntry_t *p);
void SetScriptFlags(script_t *script, int flags);
int GetScriptFlags(script_t *script);
void ResetScript(script_t *script);
int EndOfScript(script_t *script);
int NumLinesCrossed(script_t *script);
int ScriptSkipTo(script_t *script, const char *value);
int PS_ReadToken(script_t *script, scriptToken_t *token);
int PS_ExpectAnyToken(script_t *script, scriptToken_t *token);
int PS_ExpectTokenString(script_t *script, const char *string);
int PS_ExpectTokenType(script_t *script, int type, int subtype, scriptToken_t *token);
int PS_CheckTokenString(script_t *script, const char *string);
int PS_CheckTokenType(script_t *script, int type, int subtype, scriptToken_t *token);
int PS_SkipUntilString(script_t *script, const char *string);
void PS_UnreadLastToken(script_t *script);
void PS_UnreadToken(script_t *script, scriptToken_t *token);
char PS_NextWhiteSpaceChar(script_t *script);
int32_t ReadSignedInt(script_t *script);
float ReadSignedFloat(script_t *script);
void StripDoubleQuotes(char *string);
void StripSingleQuotes(char *string);
const char *PunctuationFromNum(script_t *script, int num);
// The words of a type and of wanted number bits, for messages.
const char *PS_TokenTypeName(int type);
void PS_NumberSubtypeName(int subtype, char *out, int outSize);
// 1 with the message when a token lacks the wanted type or, for numbers, a
// wanted subtype bit (punctuation ids are each reader's own test).
int PS_TokenTypeProblem(int type, int subtype, const scriptToken_t *token, char *problem, int size);
void ScriptError(script_t *script, const char *fmt, ...) Y_PRINTF(2, 3);
void ScriptWarning(script_t *script, const char *fmt, ...) Y_PRINTF(2, 3);

// ===========================================================================
// script_precomp.cpp -- precompiler sources, defines and expansion
// ===========================================================================

#define DEFINE_LOCKED 0x0001
#define DEFINEHASHSIZE 1024
#define MAX_DEFINEPARMS 128
#define MAX_EXPANSIONS 1024  // defines expanded by one PC_ReadToken, and per script token in a source
#define MAX_PENDING_TOKENS 4096  // pushed-back tokens an expansion may leave (each is 1 KB)
#define MAX_NESTED_READS 64  // reads inside directives inside reads (#define F( nests)

// builtin define kinds
#define PCB_LINE 1
#define PCB_FILE 2
#define PCB_DATE 3
#define PCB_TIME 4

typedef struct pcDefine_s {
    char *name;
    int flags;      // DEFINE_LOCKED
    int builtin;    // PCB_ kind, 0 for an ordinary define
    int numParms;
    scriptToken_t *parms;   // parameter names, in order
    scriptToken_t *tokens;  // body
    struct pcDefine_s *next;      // the global define list
    struct pcDefine_s *hashNext;  // a hash bucket
} pcDefine_t;

// conditional kinds
#define COND_IF 1
#define COND_ELSE 2
#define COND_ELIF 4
#define COND_IFDEF 8
#define COND_IFNDEF 16

typedef struct pcConditional_s {
    int kind;
    int skipping;               // this branch is not taken
    script_t *script;           // innermost script when it was opened
    struct pcConditional_s *next;
} pcConditional_t;

typedef struct pcSource_s {
    char fileName[1024];
    char includePath[1024];
    script_t *scriptStack;      // innermost first
    scriptToken_t *tokens;      // pushed back, last pushed first
    int numTokens;              // of them
    pcDefine_t **defineHash;    // DEFINEHASHSIZE buckets
    pcConditional_t *conditionals;
    int skipDepth;              // open conditionals not taken
    int expansions;             // defines expanded by the current outermost PC_ReadToken
    int64_t totalExpansions;    // defines expanded in this source
    int64_t scriptTokens;       // tokens read from its scripts (not pushed back)
    int reading;                // PC_ReadToken calls in progress (directives read tokens too)
    scriptToken_t lastToken;
} pcSource_t;

pcSource_t *LoadSourceFile(const char *filename);
pcSource_t *LoadSourceMemory(const char *ptr, int length, const char *name);
void FreeSource(pcSource_t *source);
int PC_ReadToken(pcSource_t *source, scriptToken_t *token);
int PC_ExpectAnyToken(pcSource_t *source, scriptToken_t *token);
int PC_ExpectTokenString(pcSource_t *source, const char *string);
int PC_ExpectTokenType(pcSource_t *source, int type, int subtype, scriptToken_t *token);
int PC_CheckTokenString(pcSource_t *source, const char *string);
int PC_CheckTokenType(pcSource_t *source, int type, int subtype, scriptToken_t *token);
int PC_SkipUntilString(pcSource_t *source, const char *string);
void PC_UnreadLastToken(pcSource_t *source);
void PC_UnreadToken(pcSource_t *source, scriptToken_t *token);
void PC_SetIncludePath(pcSource_t *source, const char *path);
void PC_AddBuiltinDefines(pcSource_t *source);
void PC_PrintDefineHashTable(pcDefine_t **defineHash);
void SourceError(pcSource_t *source, const char *fmt, ...) Y_PRINTF(2, 3);
void SourceWarning(pcSource_t *source, const char *fmt, ...) Y_PRINTF(2, 3);

// Shared with the conditionals, the evaluator and the global defines.
int PC_ReadSourceToken(pcSource_t *source, scriptToken_t *token);
int PC_ReadLine(pcSource_t *source, scriptToken_t *token);
void PC_UnreadSourceToken(pcSource_t *source, scriptToken_t *token);
scriptToken_t *PC_CopyToken(const scriptToken_t *token);
void PC_FreeToken(scriptToken_t *token);
void PC_FreeTokenList(scriptToken_t *token);
pcDefine_t *PC_FindHashedDefine(pcDefine_t **defineHash, const char *name);
void PC_AddDefineToHash(pcDefine_t *define, pcDefine_t **defineHash);
void PC_FreeDefine(pcDefine_t *define);
int PC_Directive_define(pcSource_t *source);
// The name a directive takes, on its line; reports missing or (with the
// token's text) a token that is no name, and answers 0 then.
int PC_ReadDirectiveName(pcSource_t *source, scriptToken_t *token, const char *missing, const char *wrongFormat) Y_PRINTF(4, 0);
// Expands the define named by deftoken and pushes its tokens back; *empty
// tells whether it yielded none. 0 when the expansion failed.
int PC_ExpandDefineIntoSource(pcSource_t *source, scriptToken_t *deftoken, pcDefine_t *define, int *empty);

// ===========================================================================
// script_eval.cpp -- conditional directives and expression evaluation
// ===========================================================================

int PC_Directive_if(pcSource_t *source);
int PC_Directive_ifdef(pcSource_t *source);
int PC_Directive_ifndef(pcSource_t *source);
int PC_Directive_elif(pcSource_t *source);
int PC_Directive_else(pcSource_t *source);
int PC_Directive_endif(pcSource_t *source);
int PC_Directive_eval(pcSource_t *source);
int PC_Directive_evalfloat(pcSource_t *source);
int PC_DollarDirective_evalint(pcSource_t *source);
int PC_DollarDirective_evalfloat(pcSource_t *source);
// Closes the conditionals the ending innermost script opened ("missing #endif").
void PC_CloseScriptConditionals(pcSource_t *source);
void PC_FreeConditionals(pcSource_t *source);
int PC_Evaluate(pcSource_t *source, int32_t *intValue, float *floatValue, int integer);
int PC_DollarEvaluate(pcSource_t *source, int32_t *intValue, float *floatValue, int integer);

// ===========================================================================
// script_handles.cpp -- global defines and source handles
// ===========================================================================

#define MAX_SOURCEFILES 64  // handles 1..63

int PC_RemoveGlobalDefine(const char *name);
int PC_AddDefine(pcSource_t *source, const char *string);
void PC_AddGlobalDefinesToSource(pcSource_t *source);
pcDefine_t *PC_CopyDefine(pcDefine_t *define);
void PC_SetBaseFolder(const char *path);
// A bot script file under "botfiles" as a source; null after "counldn't load %s".
pcSource_t *BotLoadScriptSource(const char *fileName);

// script_handles.cpp
void PC_RemoveAllGlobalDefines(void);
void PC_CheckOpenSourceHandles(void);

// ===========================================================================
// script_struct.cpp -- records read from and written as braced blocks
// ===========================================================================

// fieldType_t: the base type in the low 8 bits, flags above.
#define FIELD_CHAR 1
#define FIELD_INT 2      // from a number in the 16-bit range
#define FIELD_FLOAT 3
#define FIELD_STRING 4   // STRING_FIELD_SIZE characters
#define FIELD_STRUCT 6
#define FIELD_TYPEMASK 0xff
#define FIELD_ARRAY 0x100
#define FIELD_BOUNDED 0x200
#define FIELD_UNSIGNED 0x400

#define STRING_FIELD_SIZE 80

struct structDesc_s;
typedef struct {
    const char *name;  // null ends a table
    int offset;        // in the record, bytes
    int type;          // base type and flags
    int maxArray;      // elements of an array field
    float floatMin, floatMax;
    const struct structDesc_s *subStruct;
} fieldDesc_t;

typedef struct structDesc_s {
    int size;  // bytes of the record
    const fieldDesc_t *fields;
} structDesc_t;

// Bytes one element of a field takes in the record.
constexpr int FieldElementSize(const fieldDesc_t &fd) {
    switch (fd.type & FIELD_TYPEMASK) {
        case FIELD_CHAR: return 1;
        case FIELD_INT: case FIELD_FLOAT: return 4;
        case FIELD_STRING: return STRING_FIELD_SIZE;
        case FIELD_STRUCT: return fd.subStruct ? fd.subStruct->size : 0;
        default: return 0;
    }
}

// True when every field, all its elements included, lies inside the record:
// each field table is checked with it where it is defined.
constexpr bool FieldsFitRecord(const fieldDesc_t *fields, int size) {
    for (; fields->name; fields++) {
        int count = (fields->type & FIELD_ARRAY) ? fields->maxArray : 1;
        if (fields->offset < 0 || count < 0) return false;
        if ((long long)fields->offset + (long long)FieldElementSize(*fields) * count > size) return false;
    }
    return true;
}

const fieldDesc_t *FindField(const fieldDesc_t *defs, const char *name);
int ReadStructure(pcSource_t *source, const structDesc_t *def, char *structure);
int WriteIndent(FILE *fp, int indent);
int WriteFloat(FILE *fp, float value);
int WriteStructWithIndent(FILE *fp, const structDesc_t *def, const char *structure, int indent);
int WriteStructure(FILE *fp, const structDesc_t *def, const char *structure);
