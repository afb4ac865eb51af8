// struct_record.h -- the record of every field type that the structure
// reader's tests and its fuzz target read blocks into, with its field table.
#pragma once

#include "bots/bots_local.h"

// Nested record that testRec_t holds once and as an array; both uses share one descriptor, so a
// field added here needs a row in subFields only.
struct subRec_t {
    int a;
    float b;
    char name[STRING_FIELD_SIZE];
};

struct testRec_t {
    char c;
    unsigned char uc;
    int i;
    int ui;
    float f;
    // Bounded from 0 to 1 by its row in testFields; bi takes -10 to 10 in the same way.
    float bf;
    int bi;
    char s[STRING_FIELD_SIZE];
    float arr[3];
    // Described as an array of four unsigned FIELD_CHAR elements, not as a FIELD_STRING like s.
    char chars[4];
    subRec_t sub;
    subRec_t subs[2];
};

// The null-named row must stay last: subStruct passes on a record size and this pointer, but no
// row count.
constexpr fieldDesc_t subFields[] = {
    {"a", offsetof(subRec_t, a), FIELD_INT, 0, 0, 0, nullptr},
    {"b", offsetof(subRec_t, b), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"name", offsetof(subRec_t, name), FIELD_STRING, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};
constexpr structDesc_t subStruct = {sizeof(subRec_t), subFields};
static_assert(FieldsFitRecord(subFields, sizeof(subRec_t)), "sub record table");

// After the type flags come the array length, the lower and upper bound, and the nested
// descriptor. So arr has length 3, and subs has length 2 with &subStruct describing each element.
constexpr fieldDesc_t testFields[] = {
    {"c", offsetof(testRec_t, c), FIELD_CHAR, 0, 0, 0, nullptr},
    {"uc", offsetof(testRec_t, uc), FIELD_CHAR | FIELD_UNSIGNED, 0, 0, 0, nullptr},
    {"i", offsetof(testRec_t, i), FIELD_INT, 0, 0, 0, nullptr},
    {"ui", offsetof(testRec_t, ui), FIELD_INT | FIELD_UNSIGNED, 0, 0, 0, nullptr},
    {"f", offsetof(testRec_t, f), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"bf", offsetof(testRec_t, bf), FIELD_FLOAT | FIELD_BOUNDED, 0, 0, 1, nullptr},
    {"bi", offsetof(testRec_t, bi), FIELD_INT | FIELD_BOUNDED, 0, -10, 10, nullptr},
    {"s", offsetof(testRec_t, s), FIELD_STRING, 0, 0, 0, nullptr},
    {"arr", offsetof(testRec_t, arr), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr},
    {"chars", offsetof(testRec_t, chars), FIELD_CHAR | FIELD_ARRAY | FIELD_UNSIGNED, 4, 0, 0, nullptr},
    {"sub", offsetof(testRec_t, sub), FIELD_STRUCT, 0, 0, 0, &subStruct},
    {"subs", offsetof(testRec_t, subs), FIELD_STRUCT | FIELD_ARRAY, 2, 0, 0, &subStruct},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};
constexpr structDesc_t testStruct = {sizeof(testRec_t), testFields};
static_assert(FieldsFitRecord(testFields, sizeof(testRec_t)), "test record table");

// A table whose array runs past its record is refused where it is defined.
constexpr fieldDesc_t tooLong[] = {{"arr", offsetof(testRec_t, arr), FIELD_FLOAT | FIELD_ARRAY, 4, 0, 0, nullptr},
                                   {nullptr, 0, 0, 0, 0, 0, nullptr}};
// The record is cut off right after three floats, so the four in tooLong overrun it by one, 16
// bytes against 12 with 4-byte floats.
static_assert(!FieldsFitRecord(tooLong, offsetof(testRec_t, arr) + 3 * sizeof(float)), "overlong array");
