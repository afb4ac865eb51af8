// y_shared.cpp -- the text functions every deliverable carries its own copy
// of: bounded strings, formatting into fixed buffers, file-name extensions,
// byte order, the script-text tokenizer and info strings.
//
// Nothing here allocates: results live in the caller's buffers or in fixed
// static buffers (two-buffer rings where two results may be held at once).
// Misuse of the bounded copy is fatal; oversized info strings are drop errors.
#include "common/y_shared.h"

#include <cstdio>
#include <cstdlib>

// ===========================================================================
// bounded strings
// ===========================================================================

void Y_strncpyz(char *dest, const char *src, int destsize) {
    if (!dest) Com_Error(ERRLVL_FATAL, "Y_strncpyz: NULL dest");
    if (!src) Com_Error(ERRLVL_FATAL, "Y_strncpyz: NULL src");
    if (destsize < 1) Com_Error(ERRLVL_FATAL, "Y_strncpyz: destsize < 1");
    // strncpy semantics (zero fill) without its overlap rules: the source may
    // sit inside the destination when a name is cut in place.
    size_t n = strnlen(src, (size_t)destsize - 1);
    memmove(dest, src, n);
    memset(dest + n, 0, (size_t)destsize - n);
}

// Size is the whole buffer, not the room left. Text that does not fit is cut without a message;
// only a dest already filled to size or beyond is fatal. With size 8 and "abcde" in dest, 3 bytes
// remain, so two more characters and the terminator go in.
void Y_strcat(char *dest, int size, const char *src) {
    int l1 = (int)strlen(dest);
    if (l1 >= size) Com_Error(ERRLVL_FATAL, "Y_strcat: already overflowed");
    Y_strncpyz(dest + l1, src, size - l1);
}

// Folding to upper case fixes the sort order against the characters between 'Z' and 'a': "a" is
// compared as 65 and so sorts before "_" at 95.
static inline int Y_FoldUpper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// A null string sorts before a non-null one, and two nulls are equal. Bytes are read as signed, so
// 0x80 to 0xFF sort before ASCII. Case is folded only when the raw bytes differ.
int Y_stricmpn(const char *s1, const char *s2, int n) {
    if (!s1) return s2 ? -1 : 0;
    if (!s2) return 1;
    int c1, c2;
    do {
        c1 = (signed char)*s1++;
        c2 = (signed char)*s2++;
        // The count is tested after both reads but before the compare, so n of 0 gives equal,
        // though one byte of each string is still read.
        if (!n--) return 0;  // equal up to n characters
        if (c1 != c2) {
            c1 = Y_FoldUpper(c1);
            c2 = Y_FoldUpper(c2);
            if (c1 != c2) return c1 < c2 ? -1 : 1;
        }
    } while (c1);
    return 0;
}

// Unlike Y_stricmpn, two null strings do not compare equal here: a null on either side gives -1.
// The large count stands in for "no limit".
int Y_stricmp(const char *s1, const char *s2) {
    if (!s1 || !s2) return -1;
    return Y_stricmpn(s1, s2, 99999);
}

// Case-sensitive counterpart of Y_stricmpn, with the same signed byte order but no null handling,
// so both pointers must be valid.
int Y_strncmp(const char *s1, const char *s2, int n) {
    int c1, c2;
    do {
        c1 = (signed char)*s1++;
        c2 = (signed char)*s2++;
        if (!n--) return 0;
        if (c1 != c2) return c1 < c2 ? -1 : 1;
    } while (c1);
    return 0;
}

char *Y_strlwr(char *s1) {
    // The cast matters: tolower is undefined for negative values other than EOF, which a signed
    // char above 0x7F would produce.
    for (char *s = s1; *s; s++) *s = (char)tolower((unsigned char)*s);
    return s1;
}

char *Y_strupr(char *s1) {
    for (char *s = s1; *s; s++) *s = (char)toupper((unsigned char)*s);
    return s1;
}

static inline int Y_AsciiLower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Searches without regard to ASCII case and returns a pointer into s, not a copy. An empty find
// matches at the start of s; no match gives null.
const char *Y_stristr(const char *s, const char *find) {
    if (!*find) return s;
    size_t len = strlen(find);
    for (; *s; s++) {
        size_t i = 0;
        while (i < len && s[i] && Y_AsciiLower((unsigned char)s[i]) == Y_AsciiLower((unsigned char)find[i])) i++;
        if (i == len) return s;
    }
    return nullptr;
}

int Y_CountChar(const char *string, char tocount) {
    int count = 0;
    for (; *string; string++)
        if (*string == tocount) count++;
    return count;
}

// Counts characters as displayed: a color code takes two bytes of the string and adds nothing to
// the length. Null counts as empty.
int Y_PrintStrlen(const char *string) {
    if (!string) return 0;
    int len = 0;
    const char *p = string;
    while (*p) {
        if (Y_IsColorString(p)) {
            p += 2;
            continue;
        }
        p++;
        len++;
    }
    return len;
}

// Works in place: the write position never passes the read position, since a kept character
// advances both and a dropped one only the reader. Color codes and bytes outside 0x20 to 0x7E are
// removed, which includes tabs and line breaks.
char *Y_CleanStr(char *string) {
    char *d = string;
    const char *s = string;
    while (*s) {
        if (Y_IsColorString(s)) {
            s += 2;
            continue;
        }
        unsigned char c = (unsigned char)*s++;
        if (c >= 0x20 && c <= 0x7E) *d++ = (char)c;
    }
    *d = '\0';
    return string;
}

// For 64-character display fields: long texts keep their head and tail.
void Com_TruncateLongString(char *buffer, const char *s) {
    int length = (int)strlen(s);
    if (length <= 64) {
        Y_strncpyz(buffer, s, 64);
        return;
    }
    // The pieces add up to 28 + 5 + 29 = 62 characters, with the terminator at index 62. The
    // buffer has no size argument, and the short branch zero-fills to 64, so callers must supply
    // at least 64 bytes.
    memcpy(buffer, s, 28);
    memcpy(buffer + 28, " ... ", 5);
    memcpy(buffer + 33, s + length - 29, 29);
    buffer[62] = '\0';
}

// The test of c is needed because strchr also finds the terminator of set. Without it, the
// skipping loops would run past the end of their text.
static inline bool Com_CharIsOneOfCharset(char c, const char *set) { return c && strchr(set, c); }

const char *Com_SkipCharset(const char *s, const char *sep) {
    if (!s) return nullptr;
    while (Com_CharIsOneOfCharset(*s, sep)) s++;
    return s;
}

// Counts runs of separators, not words. In "a  b c" with a blank as separator, skipping 2 stops at
// "c". A leading separator run counts as one skip. If the text has fewer runs than asked for, the
// original s comes back, so the caller sees no movement.
const char *Com_SkipTokens(const char *s, int numTokens, const char *sep) {
    if (numTokens <= 0 || !*s) return s;
    int skipped = 0;
    const char *p = s;
    while (*p && skipped < numTokens) {
        if (Com_CharIsOneOfCharset(*p, sep)) {
            skipped++;
            while (Com_CharIsOneOfCharset(*p, sep)) p++;
        } else {
            p++;
        }
    }
    return skipped == numTokens ? p : s;
}

// Needs a lower-case "0x" and at least one digit; digits may be of either case. One wrong
// character makes the whole result -1. "0x1F" goes 1, then 1 * 16 + 15 = 31.
int Com_HexStrToInt(const char *str) {
    if (!str || str[0] != '0' || str[1] != 'x' || !str[2]) return -1;
    uint32_t n = 0;  // 32-bit accumulator: longer texts wrap
    for (const char *p = str + 2; *p; p++) {
        int c = (unsigned char)*p, digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        n = n * 16 + (uint32_t)digit;
    }
    return (int)n;
}

// The whole text must be consumed, so "12abc" fails. When strtod converts nothing it leaves end at
// s, which fails for the same reason. What strtod accepts counts as a number, including exponents
// and "inf".
qboolean Y_isanumber(const char *s) {
    if (!*s) return qfalse;
    char *end;
    (void)strtod(s, &end);
    return *end == '\0';
}

qboolean Y_isintegral(float f) {
    // Outside the int range (or NaN) there is no truncation to compare with.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return qfalse;
    // The cast drops the fraction: 2.5 becomes 2 and differs, while -3.0 survives the round trip.
    return f == (float)(int)f;
}

// The lower bound is tested first, so it wins if min exceeds max. A NaN value fails both tests and
// is returned unchanged.
float Com_Clamp(float min, float max, float value) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

// These are plain range tests, independent of the locale. A negative argument from a signed char
// simply gives 0, where the C library versions would be undefined.
int Y_isprint(int c) { return c >= 0x20 && c <= 0x7E; }
int Y_islower(int c) { return c >= 'a' && c <= 'z'; }
int Y_isupper(int c) { return c >= 'A' && c <= 'Z'; }
int Y_isalpha(int c) { return Y_islower(c) || Y_isupper(c); }

// ===========================================================================
// formatting
// ===========================================================================

int Y_vsnprintf(char *str, size_t size, const char *format, va_list ap) {
    int retval = vsnprintf(str, size, format, ap);
    // Here vsnprintf reports the length it wanted, so a result of size or more means the text was
    // cut. Both that case and a format error return size, which a complete text never does. The
    // inner test keeps size - 1 from wrapping when size is 0.
    if (retval < 0 || (size_t)retval >= size) {
        if (size) str[size - 1] = '\0';
        return (int)size;
    }
    return retval;
}

int Com_sprintf(char *dest, int size, const char *fmt, ...) {
    // A negative size would turn into a huge size_t, so it becomes 0, for which vsnprintf writes
    // nothing and dest may go untouched.
    size_t cap = size > 0 ? (size_t)size : 0;
    va_list ap;
    va_start(ap, fmt);
    int needed = vsnprintf(dest, cap, fmt, ap);
    va_end(ap);
    if (needed < 0 || (size_t)needed >= cap) {
        if (cap) dest[cap - 1] = '\0';
        // The reported need includes the terminator: a 10-character text asks for 11 bytes.
        // Truncation is only a message here, and the call returns size.
        Com_Printf("Com_sprintf: Output length %d too short, require %d bytes.\n", size, needed + 1);
        return size;
    }
    return needed;
}

// The two buffers alternate, so a result lasts through one further call and is overwritten by the
// second. Two results can be used in one expression; a third would replace the first. Texts are
// cut at 31999 characters.
char *va(const char *format, ...) {
    static char ring[2][32000];
    static int index;
    char *buf = ring[index];
    index ^= 1;
    va_list ap;
    va_start(ap, format);
    Y_vsnprintf(buf, sizeof(ring[0]), format, ap);
    va_end(ap);
    return buf;
}

// ===========================================================================
// file names: the extension follows the last '.' when it lies after the
// last '/'
// ===========================================================================

static const char *COM_ExtensionDot(const char *name) {
    const char *dot = strrchr(name, '.');
    if (!dot) return nullptr;
    const char *slash = strrchr(name, '/');
    return (!slash || slash < dot) ? dot : nullptr;
}

const char *COM_SkipPath(const char *pathname) {
    const char *slash = strrchr(pathname, '/');
    return slash ? slash + 1 : pathname;
}

const char *COM_GetExtension(const char *name) {
    const char *dot = COM_ExtensionDot(name);
    return dot ? dot + 1 : "";
}

// Lowering destsize to the dot's offset plus one makes the copy stop just before the dot. For
// "a/b.tga" the dot is at 3, so destsize becomes 4: three characters and a terminator. Without an
// extension, destsize stays the caller's.
void COM_StripExtension(const char *in, char *out, int destsize) {
    const char *dot = COM_ExtensionDot(in);
    if (dot && dot - in + 1 < destsize) destsize = (int)(dot - in + 1);
    // In place the text is already where it belongs, so one terminator is enough. It is written at
    // destsize - 1 even when there is no extension, so destsize must not exceed the real buffer.
    if (in == out && destsize > 1)
        out[destsize - 1] = '\0';
    else
        Y_strncpyz(out, in, destsize);
}

// A plain suffix test without regard to case; it does not look for a dot, so ext must bring its
// own. "x.TGA" against ".tga" compares from offset 5 - 4 = 1. An empty ext matches.
qboolean COM_CompareExtension(const char *in, const char *ext) {
    size_t inlen = strlen(in), extlen = strlen(ext);
    if (extlen > inlen) return qfalse;
    return !Y_stricmp(in + inlen - extlen, ext);
}

// The extension is appended as given, so it should include the dot. If room is short, Y_strcat
// cuts it.
void COM_DefaultExtension(char *path, int maxSize, const char *extension) {
    if (COM_ExtensionDot(path)) return;
    Y_strcat(path, maxSize, extension);
}

// ===========================================================================
// byte order
// ===========================================================================

int16_t ShortSwap(int16_t l) {
    uint16_t u = (uint16_t)l;
    // The shift is done in int after promotion, so the cast to 16 bits is what drops the extra
    // high byte: 0x1234 gives 0x12 | 0x123400, cut to 0x3412.
    return (int16_t)(uint16_t)((u >> 8) | (u << 8));
}

int16_t ShortNoSwap(int16_t l) { return l; }

int32_t LongSwap(int32_t l) { return (int32_t)__builtin_bswap32((uint32_t)l); }

int32_t LongNoSwap(int32_t l) { return l; }

int64_t Long64Swap(int64_t l) { return (int64_t)__builtin_bswap64((uint64_t)l); }

int64_t Long64NoSwap(int64_t l) { return l; }

// Takes a pointer while FloatNoSwap takes a value, so the two cannot share one function pointer
// type. The memcpy calls move the bits without breaking the aliasing rules.
float FloatSwap(const float *f) {
    uint32_t u;
    memcpy(&u, f, 4);
    u = __builtin_bswap32(u);
    float out;
    memcpy(&out, &u, 4);
    return out;
}

float FloatNoSwap(float f) { return f; }

// Works bytewise, so neither pointer needs alignment. The two areas must not overlap: the first
// store would replace a byte that is still to be read. The same holds for CopyLongSwap.
void CopyShortSwap(void *dest, const void *src) {
    byte *to = (byte *)dest;
    const byte *from = (const byte *)src;
    to[0] = from[1];
    to[1] = from[0];
}

void CopyLongSwap(void *dest, const void *src) {
    byte *to = (byte *)dest;
    const byte *from = (const byte *)src;
    to[0] = from[3];
    to[1] = from[2];
    to[2] = from[1];
    to[3] = from[0];
}

// ===========================================================================
// text parser
// ===========================================================================

char com_token[MAX_TOKEN_CHARS];
static char com_parsename[MAX_TOKEN_CHARS];  // name of the text, for messages
static int com_lines;                        // current line of the text
static int com_tokenline;                    // line of the last token, 0 before one

// Call this before parsing a new text; otherwise line numbers carry on from the previous one and
// messages name the wrong text.
void COM_BeginParseSession(const char *name) {
    com_lines = 1;
    com_tokenline = 0;
    Com_sprintf(com_parsename, sizeof(com_parsename), "%s", name);
}

int COM_GetCurrentParseLine(void) { return com_tokenline ? com_tokenline : com_lines; }

// Blanks are every byte at most 32 as a signed 8-bit value, so the bytes
// 0x80..0xFF count as blanks too. Returns null at the end of the text.
static const char *SkipWhitespace(const char *data, bool *hasNewLines) {
    int c;
    while ((c = (signed char)*data) <= ' ') {
        if (!c) return nullptr;
        if (c == '\n') {
            com_lines++;
            *hasNewLines = true;
        }
        data++;
    }
    return data;
}

// Returns com_token and moves *data_p past what was read. At the end of the text *data_p becomes
// null, which is how callers tell the end from an empty token caused by a line break or by "".
// Tokens split only at blanks and comments, so "foo{" is a single token.
char *COM_ParseExt(const char **data_p, qboolean allowLineBreak) {
    const char *data = *data_p;
    bool hasNewLines = false;
    int len = 0, c = 0;

    com_token[0] = '\0';
    com_tokenline = 0;
    if (!data) {
        *data_p = nullptr;
        return com_token;
    }

    for (;;) {
        data = SkipWhitespace(data, &hasNewLines);
        if (!data) {
            *data_p = nullptr;
            return com_token;
        }
        // The position is already moved to the next line's first token or comment and the line is
        // counted. The empty token thus ends one line, and the next call starts on the following
        // one.
        if (hasNewLines && !allowLineBreak) {
            *data_p = data;
            return com_token;
        }
        c = *data;
        if (c == '/' && data[1] == '/') {
            // Stops on the line break rather than past it, so that SkipWhitespace counts the line
            // and notes the break.
            data += 2;
            while (*data && *data != '\n') data++;
        } else if (c == '/' && data[1] == '*') {
            data += 2;
            while (*data && (data[0] != '*' || data[1] != '/')) {
                // Line breaks inside a block comment are counted here but do not set hasNewLines,
                // so a token after the comment can still belong to the same line.
                if (*data == '\n') com_lines++;
                data++;
            }
            if (*data) data += 2;
        } else {
            break;
        }
    }

    // Recorded before the token is read, so a quoted string that spans lines keeps its starting
    // line.
    com_tokenline = com_lines;

    if (c == '"') {
        data++;
        for (;;) {
            c = *data;
            // An unfinished quote ends with the text. The position then stays on the terminator,
            // and the following call reports the end.
            if (c == '"' || !c) {
                if (c) data++;
                com_token[len] = '\0';
                *data_p = data;
                return com_token;
            }
            data++;
            if (c == '\n') com_lines++;
            // Characters beyond the buffer are dropped but still consumed, so an overlong token is
            // cut and its tail does not turn up as the next token.
            if (len < MAX_TOKEN_CHARS - 1) com_token[len++] = (char)c;
        }
    }

    // The first character is taken without a test, as SkipWhitespace has already shown it is no
    // blank; this also makes each call advance. Quotes and slashes inside a word do not end it:
    // a//b stays whole.
    do {
        if (len < MAX_TOKEN_CHARS - 1) com_token[len++] = (char)c;
        data++;
        c = (signed char)*data;
    } while (c > ' ');
    com_token[len] = '\0';
    *data_p = data;
    return com_token;
}

char *COM_Parse(const char **data_p) { return COM_ParseExt(data_p, qtrue); }

void COM_ParseError(const char *format, ...) {
    static char string[4096];
    va_list ap;
    va_start(ap, format);
    Y_vsnprintf(string, sizeof(string), format, ap);
    va_end(ap);
    Com_Printf("ERROR: %s, line %d: %s\n", com_parsename, COM_GetCurrentParseLine(), string);
}

void COM_ParseWarning(const char *format, ...) {
    static char string[4096];
    va_list ap;
    va_start(ap, format);
    Y_vsnprintf(string, sizeof(string), format, ap);
    va_end(ap);
    Com_Printf("WARNING: %s, line %d: %s\n", com_parsename, COM_GetCurrentParseLine(), string);
}

// The comparison is exact, including case, and line breaks before the token are allowed. At the
// end of the text the token is empty, so a missing bracket raises the drop error too.
void COM_MatchToken(const char **buf_p, const char *match) {
    const char *token = COM_Parse(buf_p);
    if (strcmp(token, match)) Com_Error(ERRLVL_DROP, "MatchToken: %s != %s", token, match);
}

// Depth is the number of braces the caller has already read: 1 after taking the '{', 0 if it is
// still to come. From 0, "{ a { b } }" goes 1, 1, 2, 2, 1, 0 and stops. Braces count only as
// tokens of their own, so they need blanks around them.
qboolean SkipBracedSection(const char **program, int depth) {
    do {
        const char *token = COM_ParseExt(program, qtrue);
        if (token[0] && !token[1]) {
            if (token[0] == '{')
                depth++;
            else if (token[0] == '}')
                depth--;
        }
    } while (depth && *program);
    return depth == 0;
}

// Moves past the line break and counts it. After COM_ParseExt has returned empty because of a line
// break, the position is already on the next line, so calling this then would skip that line as
// well.
void SkipRestOfLine(const char **data) {
    const char *p = *data;
    if (!p || !*p) return;
    int c;
    while ((c = *p) != '\0') {
        p++;
        if (c == '\n') {
            com_lines++;
            break;
        }
    }
    *data = p;
}

// The brackets must stand apart from the numbers, as in "( 1 2 3 )", because "(1" would be one
// token and fail the match. Text that is no number reads as 0. m must hold x floats.
void Parse1DMatrix(const char **buf_p, int x, float *m) {
    COM_MatchToken(buf_p, "(");
    for (int i = 0; i < x; i++) m[i] = (float)atof(COM_Parse(buf_p));
    COM_MatchToken(buf_p, ")");
}

void Parse2DMatrix(const char **buf_p, int y, int x, float *m) {
    COM_MatchToken(buf_p, "(");
    // Rows are stored one after another: with x = 3, row 1 starts at m + 3.
    for (int i = 0; i < y; i++) Parse1DMatrix(buf_p, x, m + i * x);
    COM_MatchToken(buf_p, ")");
}

void Parse3DMatrix(const char **buf_p, int z, int y, int x, float *m) {
    COM_MatchToken(buf_p, "(");
    // Each layer takes x * y floats: with y = 2 and x = 3, layer 1 starts at m + 6.
    for (int i = 0; i < z; i++) Parse2DMatrix(buf_p, y, x, m + i * x * y);
    COM_MatchToken(buf_p, ")");
}

// Removes comments and collapses blank runs in place; quoted strings stay
// as they are. Returns the new length.
int COM_Compress(char *data_p) {
    if (!data_p) return 0;
    const char *in = data_p;
    char *out = data_p;
    bool newline = false, whitespace = false;
    int c;
    while ((c = *in) != '\0') {
        if (c == '/' && in[1] == '/') {
            while (*in && *in != '\n') in++;
        } else if (c == '/' && in[1] == '*') {
            in += 2;
            while (*in && (in[0] != '*' || in[1] != '/')) in++;
            if (*in) in += 2;
        } else if (c == '\n' || c == '\r') {
            newline = true;
            in++;
        } else if (c == ' ' || c == '\t') {
            whitespace = true;
            in++;
        } else {
            // Separators are held back until a character follows, so blanks at the end vanish and
            // a run gives one byte. A line break wins over blanks: "a  // x", two line breaks and
            // "b" shrink to "a", one break and "b", length 3. Since a separator stands for at
            // least one byte already read, out never overtakes in.
            if (newline)
                *out++ = '\n';
            else if (whitespace)
                *out++ = ' ';
            newline = whitespace = false;
            // Quoted text is copied in one go, so comment marks and blanks inside it are not acted
            // on.
            if (c == '"') {
                *out++ = *in++;
                while (*in && *in != '"') *out++ = *in++;
                if (*in) *out++ = *in++;
            } else {
                *out++ = *in++;
            }
        }
    }
    *out = '\0';
    return (int)(out - data_p);
}

// ===========================================================================
// info strings: "\key\value\key\value", the first backslash optional when
// reading
// ===========================================================================

const char *Info_ValueForKey(const char *s, const char *key) {
    static char value[2][BIG_INFO_VALUE];  // two results may be held at once
    static int valueindex;
    char pkey[BIG_INFO_KEY];

    if (!s || !key) return "";
    if (strlen(s) >= BIG_INFO_STRING) Com_Error(ERRLVL_DROP, "Info_ValueForKey: oversize infostring");

    valueindex ^= 1;
    if (*s == '\\') s++;
    for (;;) {
        char *o = pkey;
        while (*s != '\\') {
            if (!*s) return "";
            *o++ = *s++;
        }
        *o = '\0';
        s++;

        o = value[valueindex];
        while (*s != '\\' && *s) *o++ = *s++;
        *o = '\0';

        if (!Y_stricmp(key, pkey)) return value[valueindex];
        if (!*s) return "";
        s++;
    }
}

// Meant to be called repeatedly with the same head, which is left on the backslash of the next
// pair or on the terminator. An empty key marks the end. No sizes are passed, so key and value
// must have room for the longest piece of the string.
void Info_NextPair(const char **head, char *key, char *value) {
    const char *s = *head;
    key[0] = value[0] = '\0';
    if (*s == '\\') s++;

    char *o = key;
    while (*s != '\\') {
        if (!*s) {
            *o = '\0';
            *head = s;
            return;
        }
        *o++ = *s++;
    }
    *o = '\0';
    s++;

    o = value;
    while (*s != '\\' && *s) *o++ = *s++;
    *o = '\0';
    *head = s;
}

// Finds the first pair whose key equals key exactly: [*start, *end) covers
// its leading backslash, key, separator and value. A pair without its value
// separator ends the search.
static bool Info_FindPair(char *s, const char *key, char **start, char **end) {
    size_t keylen = strlen(key);
    for (;;) {
        // Remembered before the backslash is skipped, so that cutting the pair takes its leading
        // backslash along. For key b in "\a\1\b\2", start is offset 4 and end is offset 8.
        char *pair = s;
        if (*s == '\\') s++;
        const char *k = s;
        while (*s != '\\') {
            if (!*s) return false;
            s++;
        }
        size_t klen = (size_t)(s - k);
        s++;
        while (*s != '\\' && *s) s++;
        if (klen == keylen && !memcmp(k, key, keylen)) {
            *start = pair;
            *end = s;
            return true;
        }
        if (!*s) return false;
    }
}

// The extra byte carries the terminator along; the areas can overlap, hence memmove.
static void Info_CutPair(char *start, char *end) { memmove(start, end, strlen(end) + 1); }

static void Info_RemoveKeyLimit(char *s, const char *key, size_t limit, const char *who) {
    if (strlen(s) >= limit) Com_Error(ERRLVL_DROP, "%s: oversize infostring", who);
    // Backslashes separate the fields, so no stored key can contain one and there is nothing to
    // find.
    if (strchr(key, '\\')) return;
    char *start, *end;
    if (Info_FindPair(s, key, &start, &end)) Info_CutPair(start, end);
}

void Info_RemoveKey(char *s, const char *key) { Info_RemoveKeyLimit(s, key, MAX_INFO_STRING, "Info_RemoveKey"); }

void Info_RemoveKey_Big(char *s, const char *key) { Info_RemoveKeyLimit(s, key, BIG_INFO_STRING, "Info_RemoveKey_Big"); }

// The setters refuse these, tried in this order.
static bool Info_HasForbiddenChar(const char *key, const char *value) {
    // A backslash would split the pair into extra fields; the other two are the characters
    // Info_Validate rejects.
    for (const char *bad = "\\;\""; *bad; bad++) {
        if (strchr(key, *bad) || strchr(value, *bad)) {
            Com_Printf(S_COLOR_YELLOW "Can't use keys or values with a '%c': %s = %s\n", *bad, key, value);
            return true;
        }
    }
    return false;
}

// A new pair that does not fit leaves the string as it was, old pair included.
void Info_SetValueForKey(char *s, const char *key, const char *value) {
    char newi[MAX_INFO_STRING];

    if (!value) value = "";
    if (strlen(s) >= MAX_INFO_STRING) Com_Error(ERRLVL_DROP, "Info_SetValueForKey: oversize infostring");
    if (Info_HasForbiddenChar(key, value)) return;

    char *start, *end;
    bool found = Info_FindPair(s, key, &start, &end);
    if (!*value) {  // setting a key to the empty text removes it
        if (found) Info_CutPair(start, end);
        return;
    }

    Com_sprintf(newi, sizeof(newi), "\\%s\\%s", key, value);
    size_t pairlen = strlen(newi);
    // The length as it will be after the old pair is gone, so replacing a value needs room only
    // for the difference. Setting a to 10 in "\a\1\b\2" gives 5 + (8 - 4) = 9.
    size_t restlen = strlen(s) - (found ? (size_t)(end - start) : 0);
    if (pairlen + restlen >= MAX_INFO_STRING) {
        Com_Printf("Info string length exceeded\n");
        return;
    }
    // The cut must come before the shift, since restlen describes the string without the old pair.
    // The shift carries the terminator, so the final memcpy leaves it out.
    if (found) Info_CutPair(start, end);
    memmove(s + pairlen, s, restlen + 1);  // new pair goes in front
    memcpy(s, newi, pairlen);
}

// Differs from Info_SetValueForKey in two ways: an empty or null value is stored as a pair with no
// text instead of removing the key, and the new pair is appended rather than put in front.
void Info_SetValueForKey_Big(char *s, const char *key, const char *value) {
    char newi[BIG_INFO_STRING];

    if (!value) value = "";
    if (strlen(s) >= BIG_INFO_STRING) Com_Error(ERRLVL_DROP, "Info_SetValueForKey: oversize infostring");
    if (Info_HasForbiddenChar(key, value)) return;

    char *start, *end;
    bool found = Info_FindPair(s, key, &start, &end);

    Com_sprintf(newi, sizeof(newi), "\\%s\\%s", key, value);
    size_t pairlen = strlen(newi);
    size_t restlen = strlen(s) - (found ? (size_t)(end - start) : 0);
    if (pairlen + restlen >= BIG_INFO_STRING) {
        Com_Printf("BIG Info string length exceeded\n");
        return;
    }
    if (found) Info_CutPair(start, end);
    // After the cut, s + restlen is the terminator. The new pair overwrites it, so its own
    // terminator is copied too.
    memcpy(s + restlen, newi, pairlen + 1);  // new pair goes at the end
}

// Checks only for the two characters; the structure of the pairs and the length are not looked at.
qboolean Info_Validate(const char *s) { return !strchr(s, '"') && !strchr(s, ';'); }
