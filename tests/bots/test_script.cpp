// test_script.cpp -- the script lexer and the precompiler's sources,
// includes, defines and expansion, over texts in memory and over files under
// "botfiles" read through the real file system.
#include "bots/bot_fixture.h"

// ===========================================================================
// lexer
// ===========================================================================

using ScriptLexer = ScriptFixture;

TEST_F(ScriptLexer, Numbers) {
    const int I = NUMBER_INTEGER;
    struct {
        const char *text;
        int subtype;
        uint32_t intValue;
        float floatValue;
        const char *rest;  // the tokens left behind
    } cases[] = {
        {"0x1F", NUMBER_HEX | I, 31, 31, ""},
        {"0X", NUMBER_HEX | I, 0, 0, ""},
        {"017", NUMBER_OCTAL | I, 15, 15, ""},
        {"018", NUMBER_DECIMAL | I, 18, 18, ""},
        {"0", NUMBER_OCTAL | I, 0, 0, ""},
        {"0b101", NUMBER_BINARY | I, 5, 5, ""},
        {"0.5", NUMBER_OCTAL | NUMBER_FLOAT, 0, 0.5f, ""},
        {".5", NUMBER_DECIMAL | NUMBER_FLOAT, 0, 0.5f, ""},
        {"1.", NUMBER_DECIMAL | NUMBER_FLOAT, 1, 1.0f, ""},
        {"1.2.3", NUMBER_DECIMAL | NUMBER_FLOAT, 0, 1.2f, ""},
        {"12L", NUMBER_DECIMAL | NUMBER_LONG | I, 12, 12, ""},
        {"12UL", NUMBER_DECIMAL | NUMBER_LONG | NUMBER_UNSIGNED | I, 12, 12, ""},
        {"1.5u", NUMBER_DECIMAL | NUMBER_FLOAT, 1, 1.5f, "u"},
        {"1e5", NUMBER_DECIMAL | I, 1, 1, "e5"},
        {"4294967296", NUMBER_DECIMAL | I, 0, 0, ""},
        {"4294967297", NUMBER_DECIMAL | I, 1, 1, ""},
        {"0xFFFFFFFFF", NUMBER_HEX | I, 0xFFFFFFFFu, 4294967296.0f, ""},
    };
    // A leading 0 makes a number octal unless a digit such as 8 follows, so "017" is 15 and "018"
    // is 18. Decimal values too big for 32 bits wrap (4294967297 becomes 1), while hexadecimal
    // ones stop at 0xFFFFFFFF. Exponents are not read: "1e5" is the number 1 with e5 left behind.
    for (auto &c : cases) {
        std::vector<tok_t> t = Lex(c.text);
        ASSERT_FALSE(t.empty()) << c.text;
        EXPECT_EQ(t[0].type, TOKEN_NUMBER) << c.text;
        EXPECT_EQ(t[0].subtype, c.subtype) << c.text;
        EXPECT_EQ(t[0].intValue, c.intValue) << c.text;
        EXPECT_FLOAT_EQ(t[0].floatValue, c.floatValue) << c.text;
        t.erase(t.begin());
        EXPECT_EQ(Texts(t), c.rest) << c.text;
    }
}

TEST_F(ScriptLexer, StringsAndEscapes) {
    // Escapes with digits are decimal here, unlike in C: \65 is an 'A', the same as \x41. Values
    // above 255, such as \300, become 0xff with a warning.
    struct {
        const char *text;
        int flags;
        const char *tokens;   // texts of the tokens read
        const char *printed;  // part of what was said, or ""
    } cases[] = {
        {"\"\\x41\" '\\65'", 0, "\"A\" 'A'", ""},
        {"\"\\300\"", 0, "\"\xff\"", "^3Warning: file test, line 1: too large value in escape character\n"},
        {"\"\\99999999999999999999\"", 0, "\"\xff\"", "too large value in escape character"},
        {"\"\\n\\t\\\\\\\"\"", 0, "\"\n\t\\\"\"", ""},
        {"\"ab\" /* c */ \"cd\"", 0, "\"abcd\"", ""},
        {"\"ab\" // c\n \"cd\" x", 0, "\"abcd\" x", ""},
        {"\"ab\" /* c */ \"cd\"", SCRIPT_NO_STRING_JOIN, "\"ab\" \"cd\"", ""},
        {"\"a\\qb\"", SCRIPT_NO_ESCAPES, "\"a\\qb\"", ""},
        {"\"ab", 0, "", "missing trailing quote"},
        {"\"ab\ncd\"", 0, "", "newline inside string \"ab"},
        {"x /* never closed", 0, "x", ""},
        {"\"end\"", 0, "\"end\"", ""},
    };
    for (auto &c : cases) {
        std::string said;
        std::vector<tok_t> t = Lex(c.text, c.flags, &said);
        EXPECT_EQ(Texts(t), c.tokens) << c.text;
        // A row without a message demands silence, so the comment that is never closed ends the
        // text without a warning.
        if (c.printed[0]) EXPECT_NE(said.find(c.printed), std::string::npos) << c.text << "\n" << said;
        else EXPECT_EQ(said, "") << c.text;
    }
    // joined: one token, the length with both quotes
    std::vector<tok_t> joined = Lex("\"ab\" /* c */ \"cd\"");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].type, TOKEN_STRING);
    EXPECT_EQ(joined[0].subtype, 6);
    // an unknown escape: a 0 byte, then the character, and the string stands
    std::string said;
    std::vector<tok_t> bad = Lex("\"a\\qb\"", 0, &said);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].subtype, 6);  // quote a NUL q b quote
    EXPECT_NE(said.find("^1Error: file test, line 1: unknown escape char\n"), std::string::npos) << said;
}

TEST_F(ScriptLexer, TokenLimits) {
    // A name may have 1023 characters, which leaves one of the 1024 bytes for the NUL. A quoted
    // string is accepted with 1022 (1020 and its quotes) but not with 1023, and a decimal number
    // likewise. A hexadecimal number may reach 1023 with its prefix. Joined strings share the room
    // of one token, so 600 + 600 + 2 is too much.
    struct {
        std::string text;
        bool ok;
        const char *error;
    } cases[] = {
        {std::string(1023, 'n'), true, ""},
        {std::string(1024, 'n'), false, "name longer than MAX_TOKEN = 1024"},
        {"\"" + std::string(1020, 's') + "\"", true, ""},
        {"\"" + std::string(1021, 's') + "\"", false, "string longer than MAX_TOKEN = 1024"},
        {"\"" + std::string(600, 's') + "\" \"" + std::string(600, 's') + "\"", false, "string longer than MAX_TOKEN = 1024"},
        {std::string(1022, '7'), true, ""},
        {std::string(1023, '7'), false, "number longer than MAX_TOKEN = 1024"},
        {"0x" + std::string(1021, 'f'), true, ""},
        {"0x" + std::string(1022, 'f'), false, "hexadecimal number longer than MAX_TOKEN = 1024"},
    };
    for (auto &c : cases) {
        std::string said;
        std::vector<tok_t> t = Lex(c.text, 0, &said);
        EXPECT_EQ(!t.empty(), c.ok) << c.text.size();
        if (c.ok) EXPECT_EQ(t[0].text.size(), c.text.size());
        else EXPECT_NE(said.find(c.error), std::string::npos) << said;
    }
}

TEST_F(ScriptLexer, PunctuationAndBlanks) {
    // The longest sign wins: ">>=" is one token and not ">>" and "=". The byte 0xc8 counts as a
    // blank and so parts x from y.
    std::vector<tok_t> t = Lex(">>= >> = a->b x\xc8y ;");
    ASSERT_EQ(Texts(t), ">>= >> = a -> b x y ;");
    EXPECT_EQ(t[0].subtype, 1);
    EXPECT_EQ(t[1].subtype, 21);
    EXPECT_EQ(t[2].subtype, 31);
    EXPECT_EQ(t[4].type, TOKEN_PUNCTUATION);
    EXPECT_EQ(t[4].subtype, 23);
    std::string said;
    // A character that starts no token ends the read, so b is never reached.
    EXPECT_EQ(Texts(Lex("a @ b", 0, &said)), "a");
    EXPECT_NE(said.find("can't read token"), std::string::npos) << said;
}

TEST_F(ScriptLexer, FailedCheckRereadsTheSameToken) {
    const char text[] = "first\n\n  second third";
    script_t *script = LoadScriptMemory(text, (int)strlen(text), "test");
    scriptToken_t token;
    ASSERT_TRUE(PS_ExpectTokenString(script, "first"));
    EXPECT_FALSE(PS_CheckTokenString(script, "other"));
    ASSERT_TRUE(PS_ReadToken(script, &token));
    EXPECT_STREQ(token.text, "second");
    EXPECT_EQ(token.line, 3);
    EXPECT_EQ(token.linesCrossed, 2);
    PS_UnreadLastToken(script);
    ASSERT_TRUE(PS_ReadToken(script, &token));
    EXPECT_STREQ(token.text, "second");
    EXPECT_TRUE(PS_CheckTokenType(script, TOKEN_NAME, 0, &token));
    EXPECT_STREQ(token.text, "third");
    EXPECT_FALSE(PS_ReadToken(script, &token));
    EXPECT_TRUE(EndOfScript(script));
    FreeScript(script);

    const char nums[] = "- 5 -2.5 x";
    // The minus is a token of its own, so a blank may stand between it and the digits. A token of
    // the wrong kind gives 0 and a message, so the 0 alone does not tell a failure from a real
    // zero.
    script = LoadScriptMemory(nums, (int)strlen(nums), "test");
    EXPECT_EQ(ReadSignedInt(script), -5);
    EXPECT_FLOAT_EQ(ReadSignedFloat(script), -2.5f);
    std::string said = TH_Printed([&] { EXPECT_EQ(ReadSignedInt(script), 0); });
    EXPECT_NE(said.find("expected integer value, found x"), std::string::npos) << said;
    FreeScript(script);
}

// ===========================================================================
// precompiler
// ===========================================================================

using Precompiler = ScriptFixture;

TEST_F(Precompiler, DefinesAndExpansion) {
    struct {
        const char *text;
        const char *tokens;
        const char *printed = "";
    } cases[] = {
        {"#define SUM(a, b) a + b\nSUM(1, 2) end", "1 + 2 end"},
        {"#define STR(x) #x\nSTR(hello world)", "\"helloworld\""},
        {"#define CAT(a, b) a ## b\nCAT(foo, bar) CAT(x, 7)", "foobar x7"},
        {"#define SCAT(a, b) a ## b\nSCAT(\"ab\", \"cd\")", "\"abcd\""},
        {"#define ID(x) x\nID((1,2))", "( 1 , 2 )"},
        {"#define E() body\nE() after", "body ( ) after"},
        {"#define LONG one \\\n two\nLONG three", "one two three"},
        {"\"ab\"\n#define Q 1\n\"cd\" 5", "\"abcd\" 5"},
        {"#define X 1\n#undef X\nX", "X"},
        {"#define A B\n#define B 3\nA", "3"},
        {"#define EMPTY\nfirst EMPTY second", "first second"},
        {"#define NONE(x)\nfirst NONE() second", "first second", "too few define parms"},
        {"##define Y 2\nY", "2"},
        {"#pragma once\nz", "z", "#pragma directive not supported"},
    };
    // Arguments are split at commas outside nested parentheses, so ID((1,2)) has one argument. An
    // empty parameter list counts as no parameters, which leaves "( )" in the text after E.
    // Stringizing sets the argument's tokens together without blanks, giving "helloworld".
    for (auto &c : cases) ExpectRead(c.text, c.tokens, c.printed);
}

TEST_F(Precompiler, DirectiveErrors) {
    struct {
        const char *text;
        const char *tokens;   // read before the read ends
        const char *printed;  // the message
    } cases[] = {
        {"a #\ndefine", "a", "found # at end of line"},
        {"#foo", "", "unknown precompiler directive foo"},
        {"#define X X\nX after", "after", "recursive define (removed recursion)"},
        {"#define 5", "", "expected name after #define, found 5"},
        {"#define F(a, a) a", "", "two the same define parameters"},
        {"#define F(a) ## a", "", "define with misplaced ##"},
        {"#define F(a) a\nF", "", "define F missing parms"},
        {"#define F(a) a\nF(1, 2)", "", "define F has too many parms"},
        {"#define F(a, b) a b\nF(1)", "1", "too few define parms"},
        {"#define F(a) a\nF(1", "", "define F incomplete"},
        {"#define M(a, b) a ## b\nM(1, 2)", "", "can't merge 1 with 2"},
        {"#line 5", "", "#line directive not supported"},
        {"#error stop", "", "#error directive: stop"},
        {"#include", "", "#include without file name"},
        {"#include \"missing.c\"", "", "file missing.c not found"},
        {"#define S(x) #y\nS(1)", "y", "stringizing operator without define parameter"},
    };
    // Some messages do not end the read. A define that names itself loses that name, so X expands
    // to nothing and "after" follows; F(1) with two parameters leaves the second one empty. Two
    // numbers cannot be merged, though a name and a number can.
    for (auto &c : cases) ExpectRead(c.text, c.tokens, c.printed);
    // strings the precompiler joins across a directive keep to one token's room
    std::string half = "\"" + std::string(600, 's') + "\"";
    // Each half has 600 characters; joined inside one pair of quotes they make 1202, more than the
    // 1024 allowed.
    ExpectRead(half + "\n#define Q\n" + half, "", "string longer than MAX_TOKEN 1024");
}

TEST_F(Precompiler, FalseBlocksSkipDefinesButNotLineAndError) {
    struct {
        const char *text;
        const char *tokens;
        const char *printed;
    } cases[] = {
        {"#ifdef NO\n#define X 1\n#include \"nothere\"\n#undef Y\n#endif\nX", "X", ""},
        {"#ifdef NO\n#line 3\n#endif\nx", "", "#line directive not supported"},
        {"#ifdef NO\n#error inside\n#endif\nx", "", "#error directive: inside"},
        {"#ifdef NO\n#pragma whatever\n#endif\nx", "x", "#pragma directive not supported"},
    };
    for (auto &c : cases) ExpectRead(c.text, c.tokens, c.printed);
}

// Regression: an empty expansion in the middle of a file ended every loader's read.
TEST_F(Precompiler, EmptyExpansionDoesNotEndTheFile) {
    // After an empty expansion the reader must go on to the next token instead of reporting the
    // end. The text tries this twice in a row and once as its last word, where the end is real.
    EXPECT_EQ(Texts(Preprocess("a\n#define NOTHING\nNOTHING NOTHING b\nNOTHING")), "a b");
}

// Regression: defines naming each other expanded without end.
TEST_F(Precompiler, MutualDefinesFailInsteadOfLooping) {
    std::string said;
    // A gives B and B gives A with no other token, so a single read would never return. The error
    // ends the whole read, which is why "last" is missing.
    EXPECT_EQ(Texts(Preprocess("#define A B\n#define B A\nfirst A last", &said)), "first");
    EXPECT_NE(said.find("too many nested define expansions"), std::string::npos) << said;
    EXPECT_EQ(Texts(Preprocess("#define A B B\n#define B A A\nA", &said)), "");
    EXPECT_NE(said.find("too many nested define expansions"), std::string::npos) << said;
    // each read yields a token, but the stream would never end
    std::vector<tok_t> t = Preprocess("#define A B\n#define B x A\nA", &said);
    // Each turn yields an x and leaves another A, so the nesting has to be counted across reads.
    // The exact limit is left open: more than 100 tokens must come through, but fewer than 100000.
    EXPECT_GT(t.size(), 100u);
    EXPECT_LT(t.size(), 100000u);
    EXPECT_NE(said.find("too many nested define expansions"), std::string::npos) << said;
}

// Regression: defines doubling each other filled the memory first.
TEST_F(Precompiler, DoublingDefinesStopBeforeTheMemoryFills) {
    int before = AvailableMemory();
    std::string sixteenA, sixteenB;
    for (int i = 0; i < 16; i++) sixteenA += " A", sixteenB += " B";
    // Each level multiplies the tokens by 16: 1, 16, 256, 4096. Seven levels are already over 268
    // million, so a limit on depth alone could come too late and the size is bounded as well.
    ExpectRead("#define A" + sixteenB + "\n#define B" + sixteenA + "\nA", "", "define expansion too large");
    // The failed expansion has to give back all the memory it took.
    EXPECT_EQ(AvailableMemory(), before);
}

// Regression: a define read inside another's parameter list could free it.
TEST_F(Precompiler, NestedRedefinitionCannotFreeTheDefineBeingRead) {
    // Directives are carried out while a parameter list is read, so the inner #define or #undef
    // meets an outer define that is still half built. It is refused, and the refusal ends the
    // read.
    ExpectRead("#define F(#define F(a) #a\n) F((1 x", "", "can't redefine F");
    ExpectRead("#define G(#undef G\n a) a\nG(1)", "", "can't undef G");
}

// Regression: each "#define F(" ran the next directive inside itself, so a
// long line of them overflowed the stack.
TEST_F(Precompiler, NestedDirectivesAreBounded) {
    std::string text;
    // The names all differ and no list is closed, so neither a redefinition nor a ")" can stop the
    // nesting before the depth limit does.
    for (int i = 0; i < 5000; i++) text += "#define F" + std::to_string(i) + "( ";
    std::string said;
    EXPECT_EQ(Texts(Preprocess(text + "\nafter", &said)), "");
    EXPECT_NE(said.find("directives nested too deeply"), std::string::npos) << said.substr(0, 300);
    // G expanding through F nests defines and not directives, so this limit does not touch it.
    EXPECT_EQ(Texts(Preprocess("#define F(a) a\n#define G(b) F(b)\nG(1)")), "1");
}

// Regression: a ## merge could write past the token's 1024 characters.
TEST_F(Precompiler, OverlongMergeFailsCleanly) {
    std::string name(700, 'n');
    std::string said;
    // The merged name would have 1400 characters. The merge fails as a whole, and "after" is not
    // read either.
    EXPECT_EQ(Texts(Preprocess("#define M(a, b) a ## b\nM(" + name + ", " + name + ") after", &said)), "");
    EXPECT_NE(said.find("merged token longer than MAX_TOKEN"), std::string::npos) << said;
    std::string str = "\"" + std::string(600, 's') + "\"";
    EXPECT_EQ(Texts(Preprocess("#define M(a, b) a ## b\nM(" + str + ", " + str + ")", &said)), "");
    EXPECT_NE(said.find("merged token longer than MAX_TOKEN"), std::string::npos) << said;
    // stringizing stops at the room of one token
    std::vector<tok_t> t = Preprocess("#define S(x) #x\nS(" + name + " " + name + ")");
    ASSERT_EQ(t.size(), 1u);
    // Stringizing cuts the text instead of failing: the opening quote, 1021 characters and the
    // closing quote make 1023, and one byte stays free for the NUL.
    EXPECT_EQ(t[0].text.size(), 1023u);
    EXPECT_EQ(t[0].text.back(), '"');
}

TEST_F(Precompiler, IncludesThroughTheFileSystem) {
    // The third line makes main.c include itself. That include is refused with a message and
    // skipped, so "end" is still read. PART stays defined after part.h has ended.
    WriteBotFile("main.c", "#include \"inc/part.h\"\nmain PART\n#include \"main.c\"\nend\n");
    WriteBotFile("inc/part.h", "#define PART 42\nfrom_part\n");
    WriteBotFile("a/b/c", "deep\n");
    WriteBotFile("angle.h", "angled\n");
    WriteBotFile("broken.h", "ok \"unterminated\n");
    PS_SetBaseFolder("botfiles");

    pcSource_t *source = LoadSourceFile("main.c");
    ASSERT_NE(source, nullptr);
    std::string said;
    EXPECT_EQ(Texts(Preprocess(source, &said)), "from_part main 42 end");
    EXPECT_NE(said.find("file main.c, line 3: main.c recursively included"), std::string::npos) << said;
    FreeSource(source);

    struct {
        const char *text;
        const char *tokens;
        const char *printed;
    } cases[] = {
        {"#include \"a/b//c\"\nx", "deep x", ""},
        {"#include <angle.h>\nx", "angled x", ""},
        {"#include \"broken.h\"\nafter", "ok after", "file broken.h, line 1: newline inside string"},  // ends the included file only
    };
    // The doubled slash in a path counts as one, so "a/b//c" finds the file written as a/b/c.
    for (auto &c : cases) ExpectRead(c.text, c.tokens, c.printed);
    EXPECT_EQ(LoadSourceFile("nosuchfile"), nullptr);
}

TEST_F(Precompiler, IncludesFromAPk3) {
    WritePk3(home.path, BASEGAME "/bots.pk3", {{"botfiles/packed.c", "#include \"inner.h\"\npacked INNER\n"}, {"botfiles/inner.h", "#define INNER 7\n"}});
    // The file system looks for pk3 files when it starts, so the one just written is found after a
    // restart.
    thError_t e = TH_Catch([] { FS_Restart(0); });
    ASSERT_FALSE(e.raised) << e.text;
    PS_SetBaseFolder("botfiles");
    pcSource_t *source = LoadSourceFile("packed.c");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(Texts(Preprocess(source)), "packed 7");
    FreeSource(source);
}
