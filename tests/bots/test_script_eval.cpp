// test_script_eval.cpp -- the precompiler's conditionals and evaluator, the
// global defines and source handles, and the structure reader and writer.
#include <climits>

#include "bots/bot_fixture.h"
#include "bots/struct_record.h"

// ===========================================================================
// conditionals
// ===========================================================================

using PcCond = ScriptFixture;

// Conditions and nesting are checked by which tokens survive. In the first case #else looks at the
// #elif 0 just before it, so c is read although a was too. In the last case the true inner #if
// does not reopen the skipped outer block, and its #endif closes just the inner one, so "still"
// stays skipped. Any nonzero value counts as true, which is why "- 1" reads its branch.
TEST_F(PcCond, Branches) {
    struct {
        const char *text;
        const char *tokens;
    } cases[] = {
        {"#if 1\na\n#elif 0\nb\n#else\nc\n#endif\nd", "a c d"},  // each directive decides for itself
        {"#if 0\na\n#elif 1\nb\n#else\nc\n#endif", "b"},
        {"#if 0\na\n#else\nc\n#endif", "c"},
        {"#define X\n#if defined(X)\nyes\n#endif", "yes"},
        {"#define X\n#if defined X\nyes\n#endif", "yes"},
        {"#define X\n#if !defined X\nno\n#endif\nend", "end"},
        {"#if defined(X)\nno\n#endif\nend", "end"},
        {"#if !defined X\nyes\n#endif", "yes"},
        {"#define V 3\n#if V == 3\nthree\n#endif", "three"},
        {"#ifndef X\nnot\n#endif\n#ifdef X\nno\n#endif", "not"},
        {"#if - 1\nminus\n#endif", "minus"},
        {"#ifdef NO\n#if 1\nin\n#endif\nstill\n#endif\nout", "out"},
    };
    for (auto &c : cases) ExpectRead(c.text, c.tokens, "");
}

// Covers directives that are out of place or lack a usable operand. A missing #endif still lets
// the tokens through, so those cases expect both tokens and a message, while the failing
// directives expect no tokens.
TEST_F(PcCond, Errors) {
    // A lone #endif in an included file must not close the #if of the file that includes it.
    WriteBotFile("end.h", "#endif\n");
    WriteBotFile("open.h", "#if 1\ninside\n");
    // Has to come before the reads, because the two #include cases name their files without a
    // folder.
    PS_SetBaseFolder("botfiles");
    // The #ifdef NO case shows that a nested #if has its condition evaluated even inside a skipped
    // block, so the undefined X is an error there as well.
    struct {
        const char *text;
        const char *tokens;
        const char *printed;
    } cases[] = {
        {"#if 1\n#include \"end.h\"\nx\n#endif", "", "misplaced #endif"},
        {"#include \"open.h\"\nafter", "inside after", "^3Warning: file open.h, line 3: missing #endif\n"},
        {"#if 1\na", "a", "missing #endif"},
        {"#if X\n#endif", "", "can't evaluate X, not defined"},
        {"#ifdef NO\n#if X\n#endif\n#endif", "", "can't evaluate X, not defined"},
        {"#endif", "", "misplaced #endif"},
        {"#else", "", "misplaced #else"},
        {"#elif 1", "", "misplaced #elif"},
        {"#if 1\n#else\n#else\n#endif", "", "#else after #else"},
        {"#if 1\n#else\n#elif 1\n#endif", "", "misplaced #elif"},
        {"#ifdef\nx", "", "#ifdef without name"},
        {"#ifndef 5", "", "expected name after #ifndef, found 5"},
        {"#if\nx", "", "no value after #if/#elif"},
    };
    for (auto &c : cases) ExpectRead(c.text, c.tokens, c.printed);
}

// ===========================================================================
// expressions
// ===========================================================================

using PcEval = ScriptFixture;

// Each line goes through the evaluator and comes back as tokens, or fails with a message. The
// lines cover precedence, associativity, 32-bit wraparound, float results and malformed input, for
// both the # and the $ forms.
TEST_F(PcEval, Table) {
    std::string sixtyFour = "1", sixtyFive;
    // The string already holds one "1", so 63 more give 64 values, the largest count the evaluator
    // takes. The 65th value added below runs out of space.
    for (int i = 1; i < 64; i++) sixtyFour += " + 1";
    sixtyFive = sixtyFour + " + 1";
    // A negative result comes back as two tokens, a minus and the magnitude, so -3 - 4 reads "-
    // 7". A shift count is taken modulo 32: 33 becomes 1, and 1 << 33 gives 2. In 6 & 3 | 8 ^ 1
    // the parts are 2 and 9, which combine to 11. Subtraction groups from the left: 10 - 4 - 3 is
    // 3, where grouping from the right would give 9. Float results are written with two decimals,
    // so 1 / 3 reads 0.33.
    struct {
        std::string line;      // a directive line
        const char *result;    // the tokens it leaves, or ""
        const char *error;     // the message when it fails
    } cases[] = {
        {"#eval 2 + 3 * 4 == 14", "1", ""},
        {"#eval (2 + 3) * 4 == 20", "1", ""},
        {"#eval 10 - 4 - 3", "3", ""},
        {"#eval 1 ? 2 : 3", "2", ""},
        {"#eval 0 ? 2 : 3", "3", ""},
        {"#eval 1 ? 0 ? 2 : 3 : 4", "", "? after ? in #if/#elif"},
        {"#eval -3 - 4", "- 7", ""},
        {"#eval - 1", "- 1", ""},
        {"#eval ~0", "- 1", ""},
        {"#eval !0 + !5", "1", ""},
        {"#eval 1 << 33", "2", ""},
        {"#eval -16 >> 2", "- 4", ""},
        {"#eval 6 & 3 | 8 ^ 1", "11", ""},
        {"#eval 7 % 3", "1", ""},
        {"#eval 1 % 0", "", "divide by zero in #if/#elif"},
        {"#eval -2147483648 / -1", "- 2147483648", ""},
        {"#eval -2147483648 % -1", "0", ""},
        {"#eval 2147483647 + 1", "- 2147483648", ""},
        {"#evalfloat 1 / 4", "0.25", ""},
        {"#evalfloat 1 / 3", "0.33", ""},
        {"#evalfloat 0 - 2.5", "- 2.50", ""},
        {"#evalfloat 3 / 0.5", "", "divide by zero in #if/#elif"},
        {"#evalfloat 5 % 2", "", "illigal operator % on floating point operands"},
        {"#eval -(1)", "", "misplaced minus sign in #if/#elif"},
        {"#eval " + sixtyFour, "64", ""},
        {"#eval " + sixtyFive, "", "out of value space"},
        {"#eval 1 +", "", "trailing operator in #if/#elif"},
        {"#eval (1", "", "too many ( in #if/#elif"},
        {"#eval 1)", "", "too many ) in #if/#elsif"},
        {"#eval 1 2", "", "syntax error in #if/#elif"},
        {"#eval 1 ++ 2", "", "++ or -- used in #if/#elif"},
        {"#eval 1 * * 2", "", "operator * after operator in #if/#elif"},
        {"#eval 1 : 2", "", ": without ? in #if/#elif"},
        {"#eval 1 = 2", "", "invalid operator = in #if/#elif"},
        {"#eval \"s\"", "", "can't evaluate \"s\""},
        {"#eval defined", "", "defined without name in #if/#elif"},
        {"#eval defined(X", "", "defined without ) in #if/#elif"},
        {"$evalint(2 * (3 + 4)) next", "14 next", ""},
        {"$evalfloat(1 / 4)", "0.25", ""},
        {"$evalint 5", "", "no leading ( after $evalint/$evalfloat"},
        {"$evalint(", "", "nothing to evaluate"},
        {"$evalnothing(1)", "", "unknown precompiler directive evalnothing"},
    };
    for (auto &c : cases) ExpectRead(c.line, c.result, c.error);
    // the result token's values
    std::vector<tok_t> t = Preprocess("#evalfloat 1 / 4");
    // Stops the test on a wrong count, since the checks after it index into the vector.
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].subtype, NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG);
    EXPECT_FLOAT_EQ(t[0].floatValue, 0.25f);
    t = Preprocess("#eval 0 - 7");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].subtype, P_SUB);
    EXPECT_EQ(t[1].subtype, NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG);
    // The number token carries the magnitude alone; the sign is in the P_SUB token before it.
    EXPECT_EQ(t[1].intValue, 7u);
}

// ===========================================================================
// global defines and source handles
// ===========================================================================

using PcHandle = ScriptFixture;

// A source sees the global defines that existed when it was loaded. The defines outlive the
// sources, so the test ends by removing them.
TEST_F(PcHandle, GlobalDefines) {
    // The length is the three characters of "G D", without the terminator.
    pcSource_t *early = LoadSourceMemory("G D", 3, "early");
    EXPECT_EQ(be->PC_AddGlobalDefine("G 1"), 1);
    EXPECT_EQ(be->PC_AddGlobalDefine("D first"), 1);
    // A second define of the same name is accepted and kept beside the first. Sources loaded
    // afterwards still expand D to "first".
    EXPECT_EQ(be->PC_AddGlobalDefine("D second"), 1);
    EXPECT_EQ(be->PC_AddGlobalDefine("ONLY"), 1);
    EXPECT_EQ(be->PC_AddGlobalDefine("SQ(x) x * x"), 1);
    EXPECT_EQ(Texts(Preprocess(early)), "G D");  // loaded before: not seen
    FreeSource(early);
    EXPECT_EQ(Texts(Preprocess("G D SQ(3)\n#ifdef ONLY\nonly\n#endif")), "1 first 3 * 3 only");

    // Text that does not start with a name is refused with 0. The messages give *extern as the
    // file, since the define comes from a string.
    std::string said = TH_Printed([&] {
        EXPECT_EQ(be->PC_AddGlobalDefine(""), 0);
        EXPECT_EQ(be->PC_AddGlobalDefine("5 x"), 0);
    });
    EXPECT_NE(said.find("file *extern, line 1: #define without name"), std::string::npos) << said;
    EXPECT_NE(said.find("file *extern, line 1: expected name after #define, found 5"), std::string::npos) << said;

    // Takes away one definition, not the name: "second" goes and "first" stays. Had the older one
    // been removed, the next line would read "second".
    EXPECT_EQ(PC_RemoveGlobalDefine("D"), 1);  // the newest
    EXPECT_EQ(Texts(Preprocess("D")), "first");
    PC_RemoveAllGlobalDefines();
    EXPECT_EQ(Texts(Preprocess("G D")), "G D");
}

// A directive read among the parameters pushed its file onto the define's
// scratch source, which kept it.
TEST_F(PcHandle, FailedGlobalDefineFreesTheFilesItIncluded) {
    const std::string header = "#define A 1\nlots of tokens in the header\n";
    Write(home.path, BASEGAME "/fz/a.h", header);
    WriteBotFile("fz/a.h", header);
    // Measured after the files are written, so that what differs at the end comes from the failed
    // defines.
    int before = Z_AvailableMemory();
    // Three rounds, so that memory kept by each failure would add up.
    for (int i = 0; i < 3; i++) {
        std::string said = TH_Printed([&] { EXPECT_EQ(be->PC_AddGlobalDefine("G(#include\"fz/a.h\""), 0); });
        // The message names a.h, which shows that the include had been opened by the time the
        // define failed.
        EXPECT_NE(said.find("a.h, line 2: expected define parameter"), std::string::npos) << said;
    }
    EXPECT_EQ(Z_AvailableMemory(), before);
}

// Follows handles through their life: load, read, position, end of input, a full table, reuse of a
// freed slot, bad numbers, and a source still open at shutdown. The steps depend on each other,
// because handle 1 stays open throughout.
TEST_F(PcHandle, HandlesReadAndReport) {
    Write(home.path, BASEGAME "/h.c", "\"hello\" 5\nname\n");
    int first = be->PC_LoadSourceHandle("h.c");
    // Handles start at 1, because 0 is the failure result. This also needs the table to be empty
    // when the test begins.
    ASSERT_EQ(first, 1);
    pcToken_t token;
    ASSERT_EQ(be->PC_ReadTokenHandle(first, &token), 1);
    EXPECT_STREQ(token.text, "hello");
    EXPECT_EQ(token.type, TOKEN_STRING);
    ASSERT_EQ(be->PC_ReadTokenHandle(first, &token), 1);
    EXPECT_EQ(token.intValue, 5);
    // The call is given no buffer size; it may write up to 1024 bytes, terminator included.
    char name[1024];
    int line = 0;
    EXPECT_EQ(be->PC_SourceFileAndLine(first, name, &line), 1);
    EXPECT_STREQ(name, "h.c");
    EXPECT_EQ(line, 1);
    ASSERT_EQ(be->PC_ReadTokenHandle(first, &token), 1);
    EXPECT_EQ(be->PC_ReadTokenHandle(first, &token), 0);
    // Reading past the end clears the token, so the previous "name" is not left in it.
    EXPECT_EQ(token.type, 0);
    EXPECT_STREQ(token.text, "");

    // Handle 1 is taken, so this fills 2 to MAX_SOURCEFILES - 1 and the next load finds no slot.
    for (int i = 2; i < MAX_SOURCEFILES; i++) ASSERT_EQ(be->PC_LoadSourceHandle("h.c"), i);
    EXPECT_EQ(be->PC_LoadSourceHandle("h.c"), 0);  // the 64th
    EXPECT_EQ(be->PC_FreeSourceHandle(5), 1);
    EXPECT_EQ(be->PC_FreeSourceHandle(5), 0);
    // A failed load must not use up the slot just freed; the next load still gets 5.
    EXPECT_EQ(be->PC_LoadSourceHandle("missing.c"), 0);
    EXPECT_EQ(be->PC_LoadSourceHandle("h.c"), 5);
    // Valid handles run from 1 to 63, so 0 and 64 are the nearest values outside on either side.
    for (int bad : {0, -1, 64, 1000}) {
        EXPECT_EQ(be->PC_ReadTokenHandle(bad, &token), 0);
        EXPECT_EQ(be->PC_SourceFileAndLine(bad, name, &line), 0);
        EXPECT_EQ(be->PC_FreeSourceHandle(bad), 0);
    }
    // Leaves handle 1 open on purpose, for the shutdown check below.
    for (int i = 2; i < MAX_SOURCEFILES; i++) be->PC_FreeSourceHandle(i);

    // open at shutdown: reported, not closed
    Setup();
    std::string said = TH_Printed([&] { be->Export_BotLibShutdown(); });
    EXPECT_NE(said.find("^1Error: file h.c still open in precompiler\n"), std::string::npos) << said;
    // The handle still answers after the shutdown, which proves that the source was reported but
    // not freed.
    EXPECT_EQ(be->PC_SourceFileAndLine(first, name, &line), 1);
}

TEST_F(PcHandle, LongFileNameIsCutToTheBuffer) {
    std::string longName(2000, 'h');
    Write(home.path, std::string(BASEGAME "/") + longName.substr(0, 63), "x\n");  // the path the loader can build
    int handle = be->PC_LoadSourceHandle(longName.c_str());
    ASSERT_NE(handle, 0);
    // Sixteen bytes more than the call may fill, set to '#' so that a write past the limit shows.
    char name[1024 + 16];
    memset(name, '#', sizeof(name));
    int line;
    EXPECT_EQ(be->PC_SourceFileAndLine(handle, name, &line), 1);
    // 1023 characters and the terminator take up bytes 0 to 1023, so byte 1024 must still hold its
    // '#'.
    EXPECT_EQ(strlen(name), 1023u);
    EXPECT_EQ(name[1024], '#');
}

// ===========================================================================
// structures
// ===========================================================================


using StructReader = ScriptFixture;

struct readResult_t {
    int ok;
    testRec_t rec;
    std::string said;
    std::string next;  // the token after the block
};

// Parses one block from memory into a cleared record. The capture spans loading, reading and
// freeing, so messages from each of these steps end up in said.
static readResult_t ReadRec(const std::string &text) {
    readResult_t r{};
    // Fields that the text leaves out read as zero; the check of arr[2] after a two-element array
    // relies on this.
    memset(&r.rec, 0, sizeof(r.rec));
    TH_CaptureBegin();
    pcSource_t *source = LoadSourceMemory(text.data(), (int)text.size(), "rec");
    r.ok = ReadStructure(source, &testStruct, (char *)&r.rec);
    scriptToken_t token;
    // Left empty when the block fails, so next has meaning just for a successful read.
    if (r.ok && PC_ReadToken(source, &token)) r.next = token.text;
    FreeSource(source);
    r.said = TH_Captured();
    TH_CaptureEnd();
    return r;
}

TEST_F(StructReader, FieldsOfEveryType) {
    // Fields may come in any order and more than once. A char field takes a quoted letter or a
    // code, so 98 is stored as 'b', and an array may have fewer elements than it has room for.
    readResult_t r = ReadRec("{ c 'x' uc 200 i -300 ui 40000 f 3 bf 0.5 bi -10 s \"text\" arr { 1.5, 2 } "
                             "chars { 'a', 98 } sub { a 7 b 8.5 name \"n\" } subs { { a 1 }, { b 2 } } i 12 }");
    ASSERT_EQ(r.ok, 1) << r.said;
    EXPECT_EQ(r.rec.c, 'x');
    EXPECT_EQ(r.rec.uc, 200);
    EXPECT_EQ(r.rec.i, 12);  // the later value wins
    EXPECT_EQ(r.rec.ui, 40000);
    EXPECT_EQ(r.rec.f, 3.0f);
    EXPECT_EQ(r.rec.bf, 0.5f);
    EXPECT_EQ(r.rec.bi, -10);
    EXPECT_STREQ(r.rec.s, "text");
    EXPECT_EQ(r.rec.arr[0], 1.5f);
    EXPECT_EQ(r.rec.arr[1], 2.0f);
    EXPECT_EQ(r.rec.arr[2], 0.0f);
    EXPECT_EQ(r.rec.sub.a, 7);
    EXPECT_EQ(r.rec.sub.b, 8.5f);
    EXPECT_STREQ(r.rec.sub.name, "n");
    EXPECT_EQ(r.rec.chars[0], 'a');
    EXPECT_EQ(r.rec.chars[1], 'b');
    EXPECT_EQ(r.rec.subs[0].a, 1);
    EXPECT_EQ(r.rec.subs[1].b, 2.0f);

    r = ReadRec("{ c 65 s \"" + std::string(100, 'z') + "\" }");
    ASSERT_EQ(r.ok, 1) << r.said;
    EXPECT_EQ(r.rec.c, 'A');
    // The string field holds 80 bytes: of the 100 letters 79 are kept, followed by the terminator.
    EXPECT_EQ(strlen(r.rec.s), 79u);

    // three elements and a comma: the array's "}" ends the block
    r = ReadRec("{ arr { 1, 2, 3, } i 5 }");
    ASSERT_EQ(r.ok, 1) << r.said;
    EXPECT_EQ(r.rec.arr[2], 3.0f);
    // The block is already closed here, so "i 5" was not read into the record.
    EXPECT_EQ(r.next, "i");
}

// A value is checked against the range of its field's type or the field's own tighter bounds. In
// the four-element array case the array is full after "3,", so 4 is looked up as a field name,
// which explains the message. For bf the wording depends on whether the number was written as a
// float or an integer.
TEST_F(StructReader, Errors) {
    struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"{ i 40000 }", "value 40000 out of range [-32768, 32767]"},
        {"{ c 200 }", "value 200 out of range [-128, 127]"},
        {"{ uc 256 }", "value 256 out of range [0, 255]"},
        {"{ bi 11 }", "value 11 out of range [-10, 10]"},
        {"{ i 3.5 }", "unexpected float"},
        {"{ ui - 5 }", "expected unsigned value, found -"},
        {"{ i + 5 }", "unexpected punctuation +"},
        {"{ i x }", "expected number, found x"},
        {"{ bf 1.5 }", "float out of range [0.000000, 1.000000]"},
        {"{ bf 2 }", "value 2 out of range [0.000000, 1.000000]"},
        {"{ arr { 1, 2, 3, 4 } }", "unknown structure field 4"},
        {"{ arr { 1 2 } }", "expected a comma, found 2"},
        {"{ s 5 }", "expected a string, found 5"},
        {"{ nosuch 1 }", "unknown structure field nosuch"},
        {"i 1 }", "expected {, found i"},
        {"{ i 1", "couldn't read expected token"},
        {"{ sub { a 1.5 } }", "unexpected float"},
    };
    for (auto &c : cases) {
        readResult_t r = ReadRec(c.text);
        EXPECT_EQ(r.ok, 0) << c.text;
        EXPECT_NE(r.said.find(c.error), std::string::npos) << c.text << "\n" << r.said;
    }
    // an unsigned int takes what a signed one refuses
    EXPECT_EQ(ReadRec("{ ui 40000 }").ok, 1);
}

TEST_F(StructReader, Writer) {
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    // Trailing zeros go only after the decimal point, and the point goes with them when nothing
    // follows: 2.0 becomes "2", while 100 keeps its zeros.
    for (float v : {1.5f, 2.0f, 100.0f, 0.0f, -0.25f}) {
        EXPECT_EQ(WriteFloat(fp, v), 1);
        fputc(' ', fp);
    }
    subRec_t sub = {3, 0.5f, "x"};
    EXPECT_EQ(WriteStructure(fp, &subStruct, (const char *)&sub), 1);
    // C requires a reposition or a flush between writing and reading the same stream.
    rewind(fp);
    char buf[512] = {};
    size_t n = fread(buf, 1, sizeof(buf) - 1, fp);
    fclose(fp);
    // Lines end in \r\n, and each field is a tab, its name, a tab and its value. The temporary
    // file is binary, so these bytes come back unchanged.
    EXPECT_EQ(std::string(buf, n), "1.5 2 100 0 -0.25 {\r\n\ta\t3\r\n\tb\t0.5\r\n\tname\t\"x\"\r\n}\r\n");
}
