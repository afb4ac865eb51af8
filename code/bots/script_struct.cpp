// script_struct.cpp -- the structure reader fills a record from a braced
// block of field names and values in a precompiler source, driven by a field
// table; the writer prints a record back in the same form.
//
// Field tables are checked against their records where they are defined
// (FieldsFitRecord), and the reader never stores past an array's maxArray
// elements or a string's STRING_FIELD_SIZE characters.
#include "bots/script_local.h"

// Walks the table until the entry whose name is null, so a table must end with such an entry. The
// match is exact and case sensitive, and the first of two equal names wins.
const fieldDesc_t *FindField(const fieldDesc_t *defs, const char *name) {
    for (; defs->name; defs++) {
        if (!strcmp(defs->name, name)) return defs;
    }
    return nullptr;
}

// ===========================================================================
// reader
// ===========================================================================

static int ReadNumber(pcSource_t *source, const fieldDesc_t *fd, char *p) {
    scriptToken_t token;
    bool negative = false;
    int type = fd->type & FIELD_TYPEMASK;
    if (!PC_ExpectAnyToken(source, &token)) return 0;
    if (token.type == TOKEN_PUNCTUATION) {
        // An unsigned field refuses punctuation outright, so the minus sign is rejected here and
        // not by the range test below.
        if (fd->type & FIELD_UNSIGNED) {
            SourceError(source, "expected unsigned value, found %s", token.text);
            return 0;
        }
        if (strcmp(token.text, "-")) {
            SourceError(source, "unexpected punctuation %s", token.text);
            return 0;
        }
        negative = true;
        if (!PC_ExpectAnyToken(source, &token)) return 0;
    }
    if (token.type != TOKEN_NUMBER) {
        SourceError(source, "expected number, found %s", token.text);
        return 0;
    }
    if (token.subtype & NUMBER_FLOAT) {
        // A literal with a fraction is never rounded into a char or int field. The reverse is
        // allowed: a whole number may fill a float field.
        if (type != FIELD_FLOAT) {
            SourceError(source, "unexpected float");
            return 0;
        }
        float value = negative ? -token.floatValue : token.floatValue;
        if ((fd->type & FIELD_BOUNDED) && (value < fd->floatMin || value > fd->floatMax)) {
            SourceError(source, "float out of range [%f, %f]", fd->floatMin, fd->floatMax);
            return 0;
        }
        // p is a plain byte position inside the record, so memcpy stores the value without
        // assuming alignment or breaking aliasing rules.
        memcpy(p, &value, sizeof(float));
        return 1;
    }
    // Negation is done in unsigned arithmetic, where wrapping is defined: 5 becomes 0xFFFFFFFB,
    // which the cast turns into -5.
    int32_t value = (int32_t)(negative ? 0u - token.intValue : token.intValue);
    if (type == FIELD_CHAR || type == FIELD_INT) {
        bool isUnsigned = fd->type & FIELD_UNSIGNED;
        // The type sets the widest range accepted. An int field is held to 16-bit limits even
        // though four bytes are stored for it.
        int min = type == FIELD_CHAR ? (isUnsigned ? 0 : -128) : (isUnsigned ? 0 : -32768);
        int max = type == FIELD_CHAR ? (isUnsigned ? 255 : 127) : (isUnsigned ? 65535 : 32767);
        // Table bounds can only narrow the range of the type. For a signed char field bounded 0 to
        // 200, min rises from -128 to 0 while max stays at 127.
        if (fd->type & FIELD_BOUNDED) {
            if ((float)min < fd->floatMin) min = Y_FloatToInt(fd->floatMin);
            if ((float)max > fd->floatMax) max = Y_FloatToInt(fd->floatMax);
        }
        if (value < min || value > max) {
            SourceError(source, "value %ld out of range [%ld, %ld]", (long)value, (long)min, (long)max);
            return 0;
        }
        if (type == FIELD_CHAR) {
            *p = (char)value;
        } else {
            memcpy(p, &value, sizeof(int32_t));
        }
        return 1;
    }
    if (type == FIELD_FLOAT) {
        if ((fd->type & FIELD_BOUNDED) && ((float)value < fd->floatMin || (float)value > fd->floatMax)) {
            SourceError(source, "value %ld out of range [%f, %f]", (long)value, fd->floatMin, fd->floatMax);
            return 0;
        }
        float f = (float)value;
        memcpy(p, &f, sizeof(float));
    }
    return 1;
}

// Accepts either a quoted character or a number. Bounds are applied only on the numeric path,
// through ReadNumber.
static int ReadChar(pcSource_t *source, const fieldDesc_t *fd, char *p) {
    scriptToken_t token;
    if (!PC_ExpectAnyToken(source, &token)) return 0;
    if (token.type == TOKEN_LITERAL) {
        StripSingleQuotes(token.text);
        *p = token.text[0];
        return 1;
    }
    // The token goes back so that ReadNumber sees the value from its start, including a leading
    // minus sign.
    PC_UnreadSourceToken(source, &token);
    return ReadNumber(source, fd, p);
}

// p must have room for STRING_FIELD_SIZE bytes, since that is the limit handed to the copy.
static int ReadString(pcSource_t *source, char *p) {
    scriptToken_t token;
    if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return 0;
    StripDoubleQuotes(token.text);
    Y_strncpyz(p, token.text, STRING_FIELD_SIZE);
    return 1;
}

// Fields may come in any order. One that is left out keeps what the record already held, and a
// repeated one overwrites the earlier value. A failure returns 0 with the fields read so far
// already stored, so the caller should not treat the record as unchanged.
int ReadStructure(pcSource_t *source, const structDesc_t *def, char *structure) {
    scriptToken_t token;
    if (!PC_ExpectTokenString(source, "{")) return 0;
    for (;;) {
        if (!PC_ExpectAnyToken(source, &token)) return 0;
        if (!strcmp(token.text, "}")) return 1;
        const fieldDesc_t *fd = FindField(def->fields, token.text);
        if (!fd) {
            SourceError(source, "unknown structure field %s", token.text);
            return 0;
        }
        bool array = fd->type & FIELD_ARRAY;
        // A single value runs through the same loop as an array of one, just without braces and
        // commas.
        int num = array ? fd->maxArray : 1;
        if (array && !PC_ExpectTokenString(source, "{")) return 0;
        char *p = structure + fd->offset;
        while (num-- > 0) {
            // Lets an array be empty, or close after a comma while there is still room for more
            // elements.
            if (array && PC_CheckTokenString(source, "}")) break;
            switch (fd->type & FIELD_TYPEMASK) {
                case FIELD_CHAR:
                    if (!ReadChar(source, fd, p)) return 0;
                    break;
                case FIELD_INT:
                case FIELD_FLOAT:
                    if (!ReadNumber(source, fd, p)) return 0;
                    break;
                case FIELD_STRING:
                    if (!ReadString(source, p)) return 0;
                    break;
                case FIELD_STRUCT:
                    if (!fd->subStruct) {
                        SourceError(source, "BUG: no sub structure defined");
                        return 0;
                    }
                    // The nested call consumes both braces of the inner block, so parsing resumes
                    // here just after it.
                    if (!ReadStructure(source, fd->subStruct, p)) return 0;
                    break;
            }
            p += FieldElementSize(*fd);
            if (array) {
                if (!PC_ExpectAnyToken(source, &token)) return 0;
                // This leaves the element loop, so a short list is fine: {1, 2} for a maxArray of
                // 4 sets the first two elements and leaves the other two as they were.
                if (!strcmp(token.text, "}")) break;
                if (strcmp(token.text, ",")) {
                    SourceError(source, "expected a comma, found %s", token.text);
                    return 0;
                }
            }
        }
    }
}

// ===========================================================================
// writer
// ===========================================================================

int WriteIndent(FILE *fp, int indent) {
    // An indent of zero writes nothing and still counts as success.
    while (indent-- > 0) {
        if (fprintf(fp, "\t") < 0) return 0;
    }
    return 1;
}

// The shortest "%f" form: trailing zeros go, and the point with them.
int WriteFloat(FILE *fp, float value) {
    char buf[128];
    Com_sprintf(buf, sizeof(buf), "%f", value);
    // Works back from the end and stops at the point or the first nonzero digit: "0.500000"
    // becomes "0.5" and "100.000000" becomes "100", because meeting the point ends the loop before
    // the whole part loses its zeros.
    for (int l = (int)strlen(buf) - 1; l > 0; l--) {
        if (buf[l] == '0') {
            buf[l] = '\0';
        } else {
            if (buf[l] == '.') buf[l] = '\0';
            break;
        }
    }
    return fprintf(fp, "%s", buf) >= 0;
}

// Writes every field in table order, and arrays at their full maxArray length, whatever the source
// block once left out. The first failed write ends the whole call with 0, leaving partial output
// in the file.
int WriteStructWithIndent(FILE *fp, const structDesc_t *def, const char *structure, int indent) {
    if (!WriteIndent(fp, indent) || fprintf(fp, "{\r\n") < 0) return 0;
    for (const fieldDesc_t *fd = def->fields; fd->name; fd++) {
        if (!WriteIndent(fp, indent + 1) || fprintf(fp, "%s\t", fd->name) < 0) return 0;
        bool array = fd->type & FIELD_ARRAY;
        int num = array ? fd->maxArray : 1;
        if (array && fprintf(fp, "{") < 0) return 0;
        const char *p = structure + fd->offset;
        for (int i = 0; i < num; i++) {
            int ok = 1;
            switch (fd->type & FIELD_TYPEMASK) {
                case FIELD_CHAR: ok = fprintf(fp, "%d", (signed char)*p) >= 0; break;
                case FIELD_INT: {
                    int32_t v;
                    memcpy(&v, p, sizeof(v));
                    ok = fprintf(fp, "%d", v) >= 0;
                    break;
                }
                case FIELD_FLOAT: {
                    float v;
                    memcpy(&v, p, sizeof(v));
                    ok = WriteFloat(fp, v);
                    break;
                }
                // The length is capped with strnlen, so a buffer filled to the end without a
                // terminator is not read past.
                case FIELD_STRING: ok = fprintf(fp, "\"%.*s\"", (int)strnlen(p, STRING_FIELD_SIZE), p) >= 0; break;
                case FIELD_STRUCT:
                    if (!fd->subStruct) break;
                    // The inner block indents its own opening brace and ends with a line break, so
                    // in an array of structures the comma or closing brace lands on the next line.
                    ok = WriteStructWithIndent(fp, fd->subStruct, p, indent + 1);
                    break;
            }
            if (!ok) return 0;
            p += FieldElementSize(*fd);
            // The last element is followed by the closing brace in place of a comma, so three
            // values come out as {1,2,3}.
            if (array && fprintf(fp, i < num - 1 ? "," : "}") < 0) return 0;
        }
        if (fprintf(fp, "\r\n") < 0) return 0;
    }
    if (!WriteIndent(fp, indent) || fprintf(fp, "}\r\n") < 0) return 0;
    return 1;
}

int WriteStructure(FILE *fp, const structDesc_t *def, const char *structure) { return WriteStructWithIndent(fp, def, structure, 0); }
