// script_lexer.cpp -- the script lexer: one text buffer to a stream of
// strings, literals, numbers, names and punctuation, with the current line,
// the white space before each token and one pushed-back token.
//
// Script text is outside input. The text always ends in a NUL behind its
// last byte and every read stops there; every copy into a token tests the
// room first.
//
// Sections: punctuation table, loading and state, reports, white space,
// token readers, expectations and checks.
#include <cmath>

#include "bots/script_local.h"

// Loads script text from a file or from memory and cuts it into tokens. PS_ReadToken is the
// centre: it skips white space, picks a reader by the first character and keeps a copy of the
// finished token in the script. The expect functions consume a token and report a mismatch, the
// check functions step back on one, and the unread functions make the kept copy the next token.
// Loading comes first, since it sets the cursor and builds the punctuation chains the readers
// walk. The base folder is shared by the scripts and counts at the moment a file is opened.
static char basefolder[64];  // put in front of every file LoadScriptFile opens

// ===========================================================================
// punctuation table
// ===========================================================================

static const punctuationEntry_t default_punctuations[] = {
    {">>=", 1}, {"<<=", 2}, {"...", 3}, {"##", 4}, {"&&", 5}, {"||", 6}, {">=", 7}, {"<=", 8}, {"==", 9}, {"!=", 10},
    {"*=", 11}, {"/=", 12}, {"%=", 13}, {"+=", 14}, {"-=", 15}, {"++", 16}, {"--", 17}, {"&=", 18}, {"|=", 19}, {"^=", 20},
    {">>", 21}, {"<<", 22}, {"->", 23}, {"::", 24}, {".*", 25}, {"*", 26}, {"/", 27}, {"%", 28}, {"+", 29}, {"-", 30},
    {"=", 31}, {"&", 32}, {"|", 33}, {"^", 34}, {"~", 35}, {"!", 36}, {">", 37}, {"<", 38}, {".", 39}, {",", 40},
    {";", 41}, {":", 42}, {"?", 43}, {"(", 44}, {")", 45}, {"{", 46}, {"}", 47}, {"[", 48}, {"]", 49}, {"\\", 50},
    {"#", 51}, {"$", 52}, {"", 0}};

// Chains per first character, longest text first, equal lengths in table
// order. heads[c] and link[row] hold row indexes; -1 ends a chain.
static void PS_CreatePunctuationTable(script_t *script, const punctuationEntry_t *punctuations) {
    // The row with the empty text ends the table, so a table passed in needs one.
    int rows = 0;
    while (punctuations[rows].text[0]) rows++;
    // One block holds 256 heads followed by one link per row. An existing block is reused without
    // a size check, so it must have been made for a table with as many rows; SetScriptPunctuations
    // frees it when the table changes.
    if (!script->punctuationChains) script->punctuationChains = (int *)GetMemory((uint32_t)(256 + rows) * sizeof(int));
    int *heads = script->punctuationChains;
    int *link = heads + 256;
    for (int i = 0; i < 256; i++) heads[i] = -1;
    for (int row = 0; row < rows; row++) {
        size_t len = strlen(punctuations[row].text);
        // The walk moves a pointer to the slot that holds a row index, either a head or a link, so
        // inserting at the front, middle or end of a chain is the same two writes. With ">>=",
        // ">=", ">>" and ">" the chain for '>' ends up in just that order, and ">" can't hide the
        // longer ones.
        int *at = &heads[(byte)punctuations[row].text[0]];
        while (*at >= 0 && strlen(punctuations[*at].text) >= len) at = &link[*at];
        link[row] = *at;
        *at = row;
    }
}

// A null table selects the default one. The script keeps the pointer and not a copy, so a caller's
// table must stay alive and unchanged as long as the script uses it.
void SetScriptPunctuations(script_t *script, const punctuationEntry_t *p) {
    if (!p) p = default_punctuations;
    // a table of other size needs its own links
    if (script->punctuationChains && script->punctuations != p) {
        // This must happen before the table is built, because PS_CreatePunctuationTable allocates
        // only when the pointer is null.
        FreeMemory(script->punctuationChains);
        script->punctuationChains = nullptr;
    }
    PS_CreatePunctuationTable(script, p);
    script->punctuations = p;
}

// Finds the text by a linear search over the ids in the script's current table. It serves error
// messages, so an unknown id gives a readable phrase instead of null.
const char *PunctuationFromNum(script_t *script, int num) {
    for (const punctuationEntry_t *p = script->punctuations; p->text[0]; p++) {
        if (p->id == num) return p->text;
    }
    return "unknown punctuation";
}

// ===========================================================================
// loading and state
// ===========================================================================

static script_t *PS_NewScript(const char *name, int length) {
    // Header and text share one block, with one byte more than the text. The memory is cleared, so
    // that last byte is the NUL the readers stop at, the flags start at 0 and the chain pointer is
    // null, as SetScriptPunctuations needs on its first call.
    script_t *script = (script_t *)GetClearedMemory(sizeof(script_t) + (uint32_t)length + 1);
    Y_strncpyz(script->fileName, name, sizeof(script->fileName));
    script->buffer = (char *)(script + 1);
    script->length = length;
    script->end = script->buffer + length;
    ResetScript(script);
    SetScriptPunctuations(script, nullptr);
    return script;
}

// Returns null when the file can't be opened. An empty file still gives a script, whose first read
// reports the end. The script is named after the file name as passed in, without the base folder,
// and that is the name in messages.
script_t *LoadScriptFile(const char *filename) {
    char pathname[64];
    if (basefolder[0]) Com_sprintf(pathname, sizeof(pathname), "%s/%s", basefolder, filename);
    else Com_sprintf(pathname, sizeof(pathname), "%s", filename);
    fileHandle_t fp = 0;
    int length = botimport.FS_FOpenFile(pathname, &fp, FSMODE_READ);
    if (!fp) return nullptr;
    if (length < 0) length = 0;
    script_t *script = PS_NewScript(filename, length);
    // An empty file skips the read, and the cleared buffer already is a valid empty text.
    int got = length ? botimport.FS_Read(script->buffer, length, fp) : 0;
    botimport.FS_FCloseFile(fp);
    if (got < length) {  // a short file: the text ends where the bytes do
        script->length = got > 0 ? got : 0;
        script->end = script->buffer + script->length;
        // The terminator set at creation lies behind the expected length, so a shorter text needs
        // its own here. With 100 bytes expected and 60 read, the NUL goes to index 60 and end
        // points at it.
        script->buffer[script->length] = '\0';
    }
    return script;
}

// Copies the text, so the caller may free or change its buffer afterwards. Only length bytes are
// read from ptr, which needs no terminator of its own. A NUL inside the text ends the token stream
// there, although end lies further on.
script_t *LoadScriptMemory(const char *ptr, int length, const char *name) {
    if (length < 0) length = 0;
    script_t *script = PS_NewScript(name, length);
    if (length) memcpy(script->buffer, ptr, (size_t)length);
    return script;
}

// The chains are a block of their own and must go first, since their pointer lives in the script.
// The text goes with the script, so the white space pointers in tokens read from it are dead after
// this call.
void FreeScript(script_t *script) {
    if (script->punctuationChains) FreeMemory(script->punctuationChains);
    FreeMemory(script);
}

// The path is passed as an argument and not as the format, so a '%' in it stays plain text. An
// empty path makes LoadScriptFile use file names as they are.
void PS_SetBaseFolder(const char *path) { Com_sprintf(basefolder, sizeof(basefolder), "%s", path); }

void SetScriptFlags(script_t *script, int flags) { script->flags = flags; }
int GetScriptFlags(script_t *script) { return script->flags; }

void ResetScript(script_t *script) {
    script->cursor = script->buffer;
    script->lastCursor = script->buffer;
    script->whiteSpaceStart = script->whiteSpaceEnd = nullptr;
    script->tokenAvailable = 0;
    script->line = script->lastLine = 1;
    memset(&script->token, 0, sizeof(script->token));
}

// Compares positions only: trailing blanks or comments still count as text, so this can be 0 while
// the next PS_ReadToken finds nothing more. A pushed-back token isn't considered either.
int EndOfScript(script_t *script) { return script->cursor >= script->end; }

// Counts from the line where the last read began to the current line. That includes newlines
// passed while joining strings, which the token's own linesCrossed leaves out because it is set
// before the string is read.
int NumLinesCrossed(script_t *script) { return script->line - script->lastLine; }

// ===========================================================================
// reports
// ===========================================================================

static void ScriptReport(script_t *script, int level, const char *fmt, va_list ap) {
    // The message is formatted by itself first, with the size of this buffer as its limit, and
    // then goes out behind the file name and the current line.
    char text[1024];
    Y_vsnprintf(text, sizeof(text), fmt, ap);
    botimport.Print(level, "file %s, line %d: %s\n", script->fileName, script->line, text);
}

void ScriptError(script_t *script, const char *fmt, ...) {
    // Only the output is suppressed. Callers still return their failure value, so control flow is
    // the same with or without the flag.
    if (script->flags & SCRIPT_NO_ERRORS) return;
    va_list ap;
    va_start(ap, fmt);
    ScriptReport(script, BOTPRINT_ERROR, fmt, ap);
    va_end(ap);
}

void ScriptWarning(script_t *script, const char *fmt, ...) {
    if (script->flags & SCRIPT_NO_WARNINGS) return;
    va_list ap;
    va_start(ap, fmt);
    ScriptReport(script, BOTPRINT_WARNING, fmt, ap);
    va_end(ap);
}

// ===========================================================================
// white space and comments
// ===========================================================================

static bool PS_IsBlank(byte c) { return c <= ' ' || c >= 128; }

// Skips blanks and comments; 0 at the end of the text.
static int PS_ReadWhiteSpace(script_t *script) {
    // Loops because blanks and comments can alternate. The cursor stops on the first byte that
    // belongs to a token, or on the NUL.
    for (;;) {
        while (PS_IsBlank((byte)*script->cursor)) {
            // NUL counts as blank in PS_IsBlank, so without this test the loop would run past the
            // end of the text.
            if (!*script->cursor) return 0;
            if (*script->cursor == '\n') script->line++;
            script->cursor++;
        }
        if (script->cursor[0] != '/') return 1;
        if (script->cursor[1] == '/') {
            script->cursor += 2;
            while (*script->cursor != '\n') {
                if (!*script->cursor) return 0;
                script->cursor++;
            }
            // The loop stopped on the newline, which is counted and stepped over here, as the
            // blank loop will not see it.
            script->line++;
            script->cursor++;
        } else if (script->cursor[1] == '*') {
            script->cursor += 2;
            while (!(script->cursor[0] == '*' && script->cursor[1] == '/')) {
                if (!*script->cursor) return 0;
                if (*script->cursor == '\n') script->line++;
                script->cursor++;
            }
            script->cursor += 2;
        } else {
            return 1;
        }
    }
}

// Hands out the white space before the last token one character at a time, comments included, then
// returns 0. It advances the script's own start pointer, so each character is given once; the
// pointers in the token don't move.
char PS_NextWhiteSpaceChar(script_t *script) {
    if (script->whiteSpaceStart && script->whiteSpaceStart < script->whiteSpaceEnd) return *script->whiteSpaceStart++;
    return 0;
}

// ===========================================================================
// token readers
// ===========================================================================

static int PS_HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// After the backslash; leaves the cursor behind the escape. Values stop
// growing at 256 so long digit runs cannot overflow.
static void PS_ReadEscapeCharacter(script_t *script, char *ch) {
    // On entry the cursor is on the backslash and the caller has already made room for one
    // character.
    script->cursor++;  // the backslash
    int c = (byte)*script->cursor, val;
    switch (c) {
        case '\\': case '"': case '\'': case '?': val = c; script->cursor++; break;
        case 'a': val = 7; script->cursor++; break;
        case 'b': val = 8; script->cursor++; break;
        case 'f': val = 12; script->cursor++; break;
        case 'n': val = 10; script->cursor++; break;
        case 'r': val = 13; script->cursor++; break;
        case 't': val = 9; script->cursor++; break;
        case 'v': val = 11; script->cursor++; break;
        // Takes as many hex digits as follow, not just two: "\x41" gives 65, while "\x412" passes
        // 255 and ends as 255 with a warning. No digits at all gives 0.
        case 'x':
            script->cursor++;
            for (val = 0; PS_HexValue((byte)*script->cursor) >= 0; script->cursor++) {
                val = val * 16 + PS_HexValue((byte)*script->cursor);
                if (val > 255) val = 256;
            }
            break;
        default:
            // Digits are read as decimal, unlike in C: "\065" gives 65, the letter A, where C
            // would give 53.
            if (c >= '0' && c <= '9') {
                for (val = 0; *script->cursor >= '0' && *script->cursor <= '9'; script->cursor++) {
                    val = val * 10 + (*script->cursor - '0');
                    if (val > 255) val = 256;
                }
            } else {
                // the character stays to be read as an ordinary one
                ScriptError(script, "unknown escape char");
                *ch = 0;
                // If the text ends right after the backslash, the cursor rests on the NUL and the
                // caller's next pass reports the missing quote.
                return;
            }
            break;
    }
    if (val > 255) {
        ScriptWarning(script, "too large value in escape character");
        val = 255;
    }
    *ch = (char)val;
}

// Keeps the surrounding quotes in the text and stores the length with them in subtype: "ab" gives
// 4 and an empty string gives 2. Callers that want the bare text use the strip functions. The
// cursor must be on the opening quote.
static int PS_ReadString(script_t *script, scriptToken_t *token, int quote) {
    token->type = quote == '"' ? TOKEN_STRING : TOKEN_LITERAL;
    int len = 0;
    token->text[len++] = *script->cursor++;
    for (;;) {
        int c = (byte)*script->cursor;
        if (c == quote) {
            script->cursor++;
            if (script->flags & SCRIPT_NO_STRING_JOIN) break;
            // Looks past white space for another string with the same quote, which is appended
            // without its quotes: "ab" "cd" becomes one token "abcd" with subtype 6. A '"' string
            // and a '\'' literal are never joined.
            char *cursor = script->cursor;
            int line = script->line;
            if (PS_ReadWhiteSpace(script) && *script->cursor == quote) {
                script->cursor++;
                continue;
            }
            // No string follows, so cursor and line go back to just behind the closing quote.
            // Otherwise the white space would be missing from the next token, and its linesCrossed
            // would be too small.
            script->cursor = cursor;
            script->line = line;
            break;
        }
        if (c == 0) {
            token->text[len] = '\0';
            ScriptError(script, "missing trailing quote");
            return 0;
        }
        // A string can't span lines. Reporting here keeps a forgotten quote from swallowing the
        // lines after it, and the text so far is ended first because the message prints it.
        if (c == '\n') {
            token->text[len] = '\0';
            ScriptError(script, "newline inside string %s", token->text);
            return 0;
        }
        // room for this character, the closing quote and the terminator
        if (len >= MAX_TOKEN - 3) {
            token->text[len] = '\0';
            ScriptError(script, "string longer than MAX_TOKEN = %d", MAX_TOKEN);
            return 0;
        }
        if (c == '\\' && !(script->flags & SCRIPT_NO_ESCAPES)) {
            PS_ReadEscapeCharacter(script, &token->text[len++]);
        } else {
            token->text[len++] = (char)c;
            script->cursor++;
        }
    }
    token->text[len++] = (char)quote;
    token->text[len] = '\0';
    token->subtype = len;
    return 1;
}

// The first character isn't checked here; PS_ReadToken comes here only for a letter or an
// underscore, so a name can't start with a digit. The length is stored in subtype.
static int PS_ReadName(script_t *script, scriptToken_t *token) {
    token->type = TOKEN_NAME;
    int len = 0;
    for (;;) {
        int c = (byte)*script->cursor;
        if (!(isalnum(c) || c == '_')) break;
        if (len >= MAX_TOKEN - 1) {
            token->text[len] = '\0';
            ScriptError(script, "name longer than MAX_TOKEN = %d", MAX_TOKEN);
            return 0;
        }
        token->text[len++] = (char)c;
        script->cursor++;
    }
    token->text[len] = '\0';
    token->subtype = len;
    return 1;
}

// Converts a float to the 32-bit integer value modulo 2^32, truncating toward zero.
static uint32_t PS_FloatToUint(float f) {
    // An infinite value, which NumberValue produces for very long digit runs, has no remainder and
    // would make the cast undefined.
    if (!std::isfinite(f)) return 0;
    double t = std::fmod(std::trunc((double)f), 4294967296.0);
    // fmod keeps the sign of its first argument, so a negative remainder is lifted into range:
    // -1.5 is cut to -1 and becomes 4294967295.
    if (t < 0) t += 4294967296.0;
    return (uint32_t)t;
}

static void NumberValue(const char *text, int subtype, uint32_t *intValue, float *floatValue) {
    *intValue = 0;
    *floatValue = 0;
    // Tested before the bases, because a float can carry one too: "0.5" starts with 0 and is
    // marked octal as well, yet its digits are read as decimal.
    if (subtype & NUMBER_FLOAT) {
        float v = 0, divisor = 10;
        bool dot = false;
        for (; *text; text++) {
            if (*text == '.') {
                if (dot) {
                    *floatValue = v;  // a second point ends the number
                    return;
                }
                dot = true;
            } else if (!dot) {
                // Computed in double so that the limit is seen before the value is narrowed to
                // float. Once v is infinite it stays so for the remaining digits.
                double next = (double)v * 10.0 + (*text - '0');
                v = next > 3.0e38 ? INFINITY : (float)next;
            } else {
                // Each digit behind the point is worth a tenth of the one before: "12.5" reaches
                // 12, then adds 5 / 10 for 12.5, and the integer value becomes 12.
                v += (float)(*text - '0') / divisor;
                divisor *= 10;
            }
        }
        *floatValue = v;
        *intValue = PS_FloatToUint(v);
        return;
    }
    // Unsigned arithmetic wraps modulo 2^32 in each base, so a decimal 4294967296 gives 0 without
    // undefined behaviour.
    uint32_t v = 0;
    if (subtype & NUMBER_DECIMAL) {
        for (; *text; text++) v = v * 10 + (uint32_t)(*text - '0');
    } else if (subtype & NUMBER_HEX) {
        // Skips the "0x". A prefix without digits leaves the loop empty and the value 0.
        for (text += 2; *text; text++) v = v * 16 + (uint32_t)PS_HexValue((byte)*text);
    } else if (subtype & NUMBER_OCTAL) {
        // Skips the leading 0, so a lone "0" gives 0 and "010" gives 8.
        for (text += 1; *text; text++) v = v * 8 + (uint32_t)(*text - '0');
    } else if (subtype & NUMBER_BINARY) {
        for (text += 2; *text; text++) v = v * 2 + (uint32_t)(*text - '0');
    }
    *intValue = v;
    *floatValue = (float)v;
}

// Reads an unsigned number; a minus sign is a punctuation token of its own, which PS_ReadSigned
// puts together with the number. Exponents aren't known here: "1e5" is the number 1 followed by
// the name e5.
static int PS_ReadNumber(script_t *script, scriptToken_t *token) {
    token->type = TOKEN_NUMBER;
    int len = 0;
    const char *c = script->cursor;
    if (c[0] == '0' && (c[1] == 'x' || c[1] == 'X' || c[1] == 'b' || c[1] == 'B')) {
        bool hex = c[1] == 'x' || c[1] == 'X';
        token->text[len++] = *script->cursor++;
        token->text[len++] = *script->cursor++;
        for (;;) {
            int d = (byte)*script->cursor;
            if (hex ? PS_HexValue(d) < 0 : (d != '0' && d != '1')) break;
            if (len >= MAX_TOKEN - 1) {
                token->text[len] = '\0';
                ScriptError(script, hex ? "hexadecimal number longer than MAX_TOKEN = %d" : "binary number longer than MAX_TOKEN = %d",
                            MAX_TOKEN);
                return 0;
            }
            token->text[len++] = (char)d;
            script->cursor++;
        }
        token->subtype = hex ? NUMBER_HEX : NUMBER_BINARY;
    } else {
        bool octal = *script->cursor == '0', dot = false;
        for (;;) {
            int d = (byte)*script->cursor;
            if (!((d >= '0' && d <= '9') || d == '.')) break;
            if (d == '.') dot = true;
            // A digit above 7 makes the number decimal even after a leading 0: "08" is 8.
            if (d == '8' || d == '9') octal = false;
            if (len >= MAX_TOKEN - 2) {
                token->text[len] = '\0';
                ScriptError(script, "number longer than MAX_TOKEN = %d", MAX_TOKEN);
                return 0;
            }
            token->text[len++] = (char)d;
            script->cursor++;
        }
        // A plain "0" counts as octal, so a caller that demands NUMBER_DECIMAL will not accept it;
        // NUMBER_INTEGER covers the bases without a point.
        token->subtype = octal ? NUMBER_OCTAL : NUMBER_DECIMAL;
        if (dot) token->subtype |= NUMBER_FLOAT;
    }
    token->text[len] = '\0';
    // At most one L and one U, in either order and either case. In "10LL" the second L is left to
    // start the next token. U isn't taken after a float, and suffixes don't enter the text, so
    // NumberValue sees digits only.
    for (int i = 0; i < 2; i++) {
        int d = (byte)*script->cursor;
        if ((d == 'l' || d == 'L') && !(token->subtype & NUMBER_LONG)) {
            token->subtype |= NUMBER_LONG;
        } else if ((d == 'u' || d == 'U') && !(token->subtype & (NUMBER_UNSIGNED | NUMBER_FLOAT))) {
            token->subtype |= NUMBER_UNSIGNED;
        } else {
            break;
        }
        script->cursor++;
    }
    NumberValue(token->text, token->subtype, &token->intValue, &token->floatValue);
    if (!(token->subtype & NUMBER_FLOAT)) token->subtype |= NUMBER_INTEGER;
    return 1;
}

static int PS_ReadPunctuation(script_t *script, scriptToken_t *token) {
    const int *heads = script->punctuationChains;
    const int *link = heads + 256;
    // Bounds the match by the end of the text, so no entry longer than what remains is compared.
    size_t left = (size_t)(script->end - script->cursor);
    // The chain is sorted longest first, so the first match is the longest: at ">>=" the reader
    // takes all three characters, at ">> " it takes two. If nothing matches, the cursor doesn't
    // move and the caller reports it.
    for (int row = heads[(byte)*script->cursor]; row >= 0; row = link[row]) {
        const punctuationEntry_t *p = &script->punctuations[row];
        size_t len = strlen(p->text);
        if (len <= left && !strncmp(script->cursor, p->text, len)) {
            memcpy(token->text, p->text, len + 1);
            script->cursor += len;
            token->type = TOKEN_PUNCTUATION;
            token->subtype = p->id;
            return 1;
        }
    }
    return 0;
}

// A run of visible bytes up to a ';'.
static int PS_ReadPrimitive(script_t *script, scriptToken_t *token) {
    int len = 0;
    // PS_IsBlank is true for NUL, so this also stops at the end of the text. Only the text is
    // filled in; type and subtype keep the 0 that PS_ReadToken set.
    while (!PS_IsBlank((byte)*script->cursor) && *script->cursor != ';') {
        if (len >= MAX_TOKEN - 1) {
            token->text[len] = '\0';
            ScriptError(script, "primitive token longer than MAX_TOKEN = %d", MAX_TOKEN);
            return 0;
        }
        token->text[len++] = *script->cursor++;
    }
    token->text[len] = '\0';
    return len > 0;
}

// Returns 1 with a token, or 0 at the end of the text and on a read error; only the error prints a
// message.
int PS_ReadToken(script_t *script, scriptToken_t *token) {
    if (script->tokenAvailable) {
        // The slot holds one token. Cursor and line were already moved past it by the read that
        // produced it, so they stay as they are.
        script->tokenAvailable = 0;
        memcpy(token, &script->token, sizeof(scriptToken_t));
        return 1;
    }
    // Saved before the white space, so that PS_Rewind makes the next read pass over the same white
    // space and count the same lines again.
    script->lastCursor = script->cursor;
    script->lastLine = script->line;
    // At the end of the text the caller so gets an empty text and type 0 rather than leftovers
    // from an earlier token.
    memset(token, 0, sizeof(scriptToken_t));
    script->whiteSpaceStart = script->cursor;
    token->whiteSpaceStart = script->cursor;
    if (!PS_ReadWhiteSpace(script)) return 0;
    script->whiteSpaceEnd = script->cursor;
    token->whiteSpaceEnd = script->cursor;
    // The line on which the token starts; a joined string may move script->line further
    // afterwards.
    token->line = script->line;
    token->linesCrossed = script->line - script->lastLine;

    int c = (byte)*script->cursor;
    int ok;
    // The order of the tests matters. Strings and numbers keep their own readers even under
    // SCRIPT_PRIMITIVE, and a '.' starts a number only before a digit: ".5" is a number, "..." is
    // punctuation.
    if (c == '"' || c == '\'') {
        ok = PS_ReadString(script, token, c);
    } else if ((c >= '0' && c <= '9') || (c == '.' && script->cursor[1] >= '0' && script->cursor[1] <= '9')) {
        ok = PS_ReadNumber(script, token);
    } else if ((script->flags & SCRIPT_PRIMITIVE) && c != ';') {
        ok = PS_ReadPrimitive(script, token);
    } else if (isalpha(c) || c == '_') {
        ok = PS_ReadName(script, token);
    } else {
        ok = PS_ReadPunctuation(script, token);
        if (!ok) ScriptError(script, "can't read token");
    }
    if (!ok) return 0;
    // The copy is what PS_UnreadLastToken gives back. It is made only after success, so a failed
    // read leaves the previous token there.
    memcpy(&script->token, token, sizeof(scriptToken_t));
    return 1;
}

// ===========================================================================
// expectations and checks
// ===========================================================================

// Back to where the failed read began: the same token is read again.
static void PS_Rewind(script_t *script) {
    // Cursor and line must go back together, or lines would be counted twice on the next read.
    // Only one step back is possible, as only the last start is kept.
    script->cursor = script->lastCursor;
    script->line = script->lastLine;
}

const char *PS_TokenTypeName(int type) {
    switch (type) {
        case TOKEN_STRING: return "string";
        case TOKEN_LITERAL: return "literal";
        case TOKEN_NUMBER: return "number";
        case TOKEN_NAME: return "name";
        case TOKEN_PUNCTUATION: return "punctuation";
        default: return "";
    }
}

// Builds the words for a message, such as "hex unsigned integer". The base is one word, the later
// test winning if several bits are set; the other bits are appended.
void PS_NumberSubtypeName(int subtype, char *out, int outSize) {
    const char *base = "";
    if (subtype & NUMBER_DECIMAL) base = "decimal";
    if (subtype & NUMBER_HEX) base = "hex";
    if (subtype & NUMBER_OCTAL) base = "octal";
    if (subtype & NUMBER_BINARY) base = "binary";
    Y_strncpyz(out, base, outSize);
    if (subtype & NUMBER_LONG) Y_strcat(out, outSize, " long");
    if (subtype & NUMBER_UNSIGNED) Y_strcat(out, outSize, " unsigned");
    if (subtype & NUMBER_FLOAT) Y_strcat(out, outSize, " float");
    if (subtype & NUMBER_INTEGER) Y_strcat(out, outSize, " integer");
}

// Returns 1 and fills problem on a mismatch, else returns 0 and leaves problem untouched. The
// subtype matters here for numbers alone, as a set of bits that must all be present; 0 accepts any
// number.
int PS_TokenTypeProblem(int type, int subtype, const scriptToken_t *token, char *problem, int size) {
    if (token->type != type) {
        Com_sprintf(problem, size, "expected a %s, found %s", PS_TokenTypeName(type), token->text);
        return 1;
    }
    if (token->type == TOKEN_NUMBER && (token->subtype & subtype) != subtype) {
        char wanted[128];
        PS_NumberSubtypeName(subtype, wanted, sizeof(wanted));
        Com_sprintf(problem, size, "expected %s, found %s", wanted, token->text);
        return 1;
    }
    return 0;
}

int PS_ExpectAnyToken(script_t *script, scriptToken_t *token) {
    if (!PS_ReadToken(script, token)) {
        ScriptError(script, "couldn't read expected token");
        return 0;
    }
    return 1;
}

// Compares the text only. A quoted string keeps its quotes, so expecting { isn't met by "{" in
// quotes. The token is consumed on a mismatch too.
int PS_ExpectTokenString(script_t *script, const char *string) {
    scriptToken_t token;
    if (!PS_ReadToken(script, &token)) {
        ScriptError(script, "couldn't find expected %s", string);
        return 0;
    }
    if (strcmp(token.text, string)) {
        ScriptError(script, "expected %s, found %s", string, token.text);
        return 0;
    }
    return 1;
}

int PS_ExpectTokenType(script_t *script, int type, int subtype, scriptToken_t *token) {
    if (!PS_ReadToken(script, token)) {
        ScriptError(script, "couldn't read expected token");
        return 0;
    }
    // Twice the token size leaves room for the wording around a token of full length.
    char problem[2 * MAX_TOKEN];
    if (PS_TokenTypeProblem(type, subtype, token, problem, sizeof(problem))) {
        ScriptError(script, "%s", problem);
        return 0;
    }
    // For punctuation the subtype is one exact id, not a set of bits, so it is compared here and
    // not in PS_TokenTypeProblem. Names and strings pass on type alone.
    if (token->type == TOKEN_PUNCTUATION) {
        if (subtype < 0) {
            ScriptError(script, "BUG: wrong punctuation subtype");
            return 0;
        }
        if (token->subtype != subtype) {
            ScriptError(script, "expected %s, found %s", PunctuationFromNum(script, subtype), token->text);
            return 0;
        }
    }
    return 1;
}

// Consumes the token only if it matches; otherwise the position is restored without a message, so
// a caller can try several strings in turn.
int PS_CheckTokenString(script_t *script, const char *string) {
    scriptToken_t tok;
    if (!PS_ReadToken(script, &tok)) return 0;
    if (!strcmp(tok.text, string)) return 1;
    PS_Rewind(script);
    return 0;
}

int PS_CheckTokenType(script_t *script, int type, int subtype, scriptToken_t *token) {
    // Read into a local first, so the caller's token is written only on a match.
    scriptToken_t tok;
    if (!PS_ReadToken(script, &tok)) return 0;
    if (tok.type == type && (tok.subtype & subtype) == subtype) {
        memcpy(token, &tok, sizeof(scriptToken_t));
        return 1;
    }
    PS_Rewind(script);
    return 0;
}

// Consumes tokens up to and including the match. It returns 0 at the end of the text, but also at
// the first token that can't be read.
int PS_SkipUntilString(script_t *script, const char *string) {
    scriptToken_t token;
    while (PS_ReadToken(script, &token)) {
        if (!strcmp(token.text, string)) return 1;
    }
    return 0;
}

// Works on the copy kept by the last successful read, so a token must have been read before. A
// second call in a row doesn't push back a second token.
void PS_UnreadLastToken(script_t *script) { script->tokenAvailable = 1; }

// Replaces the kept copy as well, so a token unread earlier and not yet read again is lost.
void PS_UnreadToken(script_t *script, scriptToken_t *token) {
    memcpy(&script->token, token, sizeof(scriptToken_t));
    script->tokenAvailable = 1;
}

// Searches the raw text instead of tokens, so after the leading white space a match may lie inside
// a word, a string or a comment. On success the cursor stays on the first character of value,
// which the next read will see.
int ScriptSkipTo(script_t *script, const char *value) {
    size_t len = strlen(value);
    if (!PS_ReadWhiteSpace(script)) return 0;
    for (; script->cursor < script->end && *script->cursor; script->cursor++) {
        if (*script->cursor == '\n') script->line++;
        if (!strncmp(script->cursor, value, len)) return 1;
    }
    return 0;
}

// Reads an optional "-" and a number. The integer form refuses numbers with a point, while the
// float form takes both. On failure it returns 0 and leaves *ivalue alone, so the caller must set
// it beforehand.
static float PS_ReadSigned(script_t *script, bool integer, int32_t *ivalue) {
    scriptToken_t token;
    int sign = 1;
    if (!PS_ExpectAnyToken(script, &token)) {
        token.text[0] = '\0';
        ScriptError(script, integer ? "expected integer value, found %s" : "expected float value, found %s", token.text);
        return 0;
    }
    // One minus is accepted, and white space may follow it. A leading "+" isn't a number token and
    // ends in the error below.
    if (token.type == TOKEN_PUNCTUATION && !strcmp(token.text, "-")) {
        if (!PS_ExpectAnyToken(script, &token)) {
            ScriptError(script, integer ? "Missing integer value" : "Missing float value");
            return 0;
        }
        sign = -1;
    }
    if (token.type != TOKEN_NUMBER || (integer && (token.subtype & NUMBER_FLOAT))) {
        ScriptError(script, integer ? "expected integer value, found %s" : "expected float value, found %s", token.text);
        return 0;
    }
    *ivalue = (int32_t)((uint32_t)sign * token.intValue);
    // The integer was negated in unsigned arithmetic, so "-2147483648" comes out right without
    // signed overflow.
    return sign * token.floatValue;
}

// Returns 0 after an error, which the caller can't tell from a 0 in the text.
int32_t ReadSignedInt(script_t *script) {
    int32_t v = 0;
    PS_ReadSigned(script, true, &v);
    return v;
}

float ReadSignedFloat(script_t *script) {
    int32_t unused = 0;
    return PS_ReadSigned(script, false, &unused);
}

void StripDoubleQuotes(char *string) {
    // strlen counts the leading quote, so exactly the rest and its terminator are moved. The move
    // is in place and overlaps, hence memmove.
    if (*string == '"') memmove(string, string + 1, strlen(string));
    size_t len = strlen(string);
    // The length is taken anew after the move. A text of one lone quote is empty by now, and the
    // test for len keeps the index from going below 0.
    if (len && string[len - 1] == '"') string[len - 1] = '\0';
}

// The counterpart for literals: 'a' becomes a. Each end is checked by itself, so a text without
// quotes is unchanged.
void StripSingleQuotes(char *string) {
    if (*string == '\'') memmove(string, string + 1, strlen(string));
    size_t len = strlen(string);
    if (len && string[len - 1] == '\'') string[len - 1] = '\0';
}
