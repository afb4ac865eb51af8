// The shared text functions: bounded strings, formatting, file names, the
// tokenizer and info strings.
#include <cmath>
#include <string>
#include <vector>

#include "support/harness.h"

// Cases that raise engine errors or capture printed text are TEST_F on this class. The plain
// Shared suite holds cases that do neither, so a case that starts to use Raise or TH_CaptureBegin
// belongs here.
class SharedTest : public CoreTest {};

// Runs fn as a fresh error (no storm carried over from the previous case).
template <class F>
static thError_t Raise(F &&fn) {
    // The clear has to come before TH_Catch, so that loops such as the five misuse rows below can
    // raise one error after another and judge each on its own.
    Com_ClearErrorState();
    return TH_Catch(fn);
}

// ===========================================================================
// bounded strings
// ===========================================================================

TEST_F(SharedTest, StrncpyzCopiesBoundedAndRejectsMisuse) {
    // The size counts the terminator: "abcdef" into 4 keeps three characters, into 1 keeps none,
    // and "abc" into 4 fits exactly.
    struct {
        const char *src;
        int size;
        const char *want;
    } copies[] = {{"abcdef", 4, "abc"}, {"abcdef", 1, ""}, {"ab", 8, "ab"}, {"abc", 4, "abc"}};
    for (auto &c : copies) {
        char buf[8];
        // The buffer starts full of 'x', because on a stack that happened to hold zeros a missing
        // zero fill would go unnoticed.
        memset(buf, 'x', sizeof(buf));
        Y_strncpyz(buf, c.src, c.size);
        EXPECT_STREQ(buf, c.want) << c.src << " into " << c.size;
        // Starts at the terminator and runs to the end of the given size: for "ab" into 8 it
        // checks indices 2 to 7.
        for (int i = (int)strlen(c.want); i < c.size; i++) EXPECT_EQ(buf[i], '\0') << "zero fill at " << i;
    }

    char buf[8];
    // The last row breaks all three rules at once and expects the dest message, which pins the
    // order of the checks: dest, then src, then size.
    struct {
        char *dest;
        const char *src;
        int size;
        const char *text;
    } misuse[] = {
        {nullptr, "a", 4, "Y_strncpyz: NULL dest"},     {buf, nullptr, 4, "Y_strncpyz: NULL src"},
        {buf, "a", 0, "Y_strncpyz: destsize < 1"},      {buf, "a", -5, "Y_strncpyz: destsize < 1"},
        {nullptr, nullptr, 0, "Y_strncpyz: NULL dest"},  // checked in this order
    };
    for (auto &m : misuse) {
        thError_t err = Raise([&] { Y_strncpyz(m.dest, m.src, m.size); });
        EXPECT_TRUE(err.raised);
        EXPECT_EQ(err.level, ERRLVL_FATAL);
        EXPECT_STREQ(err.text, m.text);
    }

    // The array really has 4 bytes, but the call claims 3. The 3 characters already there leave no
    // room for a terminator within that size, which is an error and not a silent cut.
    char full[4] = "abc";
    thError_t err = Raise([&] { Y_strcat(full, 3, "d"); });
    EXPECT_EQ(err.level, ERRLVL_FATAL);
    EXPECT_STREQ(err.text, "Y_strcat: already overflowed");
    // Of the 6 bytes 2 are used and 1 is kept for the terminator, so 3 of the 5 new characters
    // fit.
    char cat[6] = "ab";
    Y_strcat(cat, sizeof(cat), "cdefg");
    EXPECT_STREQ(cat, "abcde");
}

TEST(Shared, Comparisons) {
    // A zero n picks the unbounded function, and the two treat null differently. Y_stricmp gives
    // -1 as soon as either side is null, even both, while Y_stricmpn calls two nulls equal and
    // orders a single null first. Folding to upper case matters for '_' (0x5F): 'a' becomes 0x41
    // and sorts below it, where unfolded 0x61 would sort above.
    struct {
        const char *a, *b;
        int n;  // 0: Y_stricmp
        int want;
    } cases[] = {
        {"abc", "ABC", 0, 0},  {"a", "B", 0, -1},     {"_", "a", 0, 1},  // letters fold to upper case, below '_'
        {"_", "A", 0, 1},      {"abc", "ab", 0, 1},   {"abX", "ABy", 2, 0},      {"", "", 0, 0},
        {nullptr, "a", 0, -1}, {"a", nullptr, 0, -1}, {nullptr, nullptr, 0, -1}, {nullptr, nullptr, 3, 0},
        {nullptr, "a", 3, -1}, {"a", nullptr, 3, 1},  {"\x80", "a", 3, -1},  // signed bytes
    };
    for (auto &c : cases) {
        int got = c.n ? Y_stricmpn(c.a, c.b, c.n) : Y_stricmp(c.a, c.b);
        EXPECT_EQ(got, c.want) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    }
    // This one is case-sensitive, and its result is a sign and not a difference: 'a' against 'A'
    // gives 1, not 32.
    EXPECT_EQ(Y_strncmp("abc", "abd", 2), 0);
    EXPECT_EQ(Y_strncmp("abc", "abd", 3), -1);
    EXPECT_EQ(Y_strncmp("a", "A", 1), 1);
    EXPECT_EQ(Y_strncmp("\x80", "a", 1), -1);

    const char *text = "Hello World";
    // EXPECT_EQ compares addresses here, so the result must point into the searched text itself
    // and not at a copy.
    EXPECT_EQ(Y_stristr(text, "WORLD"), text + 6);
    EXPECT_EQ(Y_stristr(text, ""), text);
    EXPECT_EQ(Y_stristr(text, "worlds"), nullptr);
}

TEST(Shared, ColourCodesAndCleaning) {
    // Each code takes two characters that are not counted, which leaves "red plain" with its 9.
    EXPECT_EQ(Y_PrintStrlen("^1red^7 plain"), 9);
    EXPECT_EQ(Y_PrintStrlen("^^1a"), 2);  // "^" then the code "^1"
    EXPECT_EQ(Y_PrintStrlen("50%^"), 4);  // a lone caret prints
    EXPECT_EQ(Y_PrintStrlen(nullptr), 0);
    // An array and not a literal, because Y_CleanStr edits the text in place. The code "^3", the
    // tab and 0x7f go, while "^!" is no colour code and stays.
    char s[] = "^3ye\tllow\x7f^!";
    EXPECT_STREQ(Y_CleanStr(s), "yellow^!");
}

TEST(Shared, SmallTextHelpers) {
    // The prefix must be a lower-case "0x" with at least one digit after it, and -1 reports
    // anything else, null included. Digits may be of either case: 0x1F is 1 * 16 + 15 = 31. A set
    // top bit gives a negative number.
    struct {
        const char *text;
        int want;
    } hex[] = {{"0x1f", 31},
               {"0x1F", 31},
               {"0X1F", -1},
               {"0x", -1},
               {"1f", -1},
               {"0x1g", -1},
               {"0x80000000", INT32_MIN},
               {"0x7fffffff", 0x7fffffff},
               {nullptr, -1}};
    for (auto &h : hex) EXPECT_EQ(Com_HexStrToInt(h.text), h.want) << (h.text ? h.text : "null");

    // Blanks are accepted before the number but not after it, and the whole text has to belong to
    // the number.
    struct {
        const char *text;
        bool want;
    } numbers[] = {{"12", true}, {" 12", true}, {"12 ", false}, {"1e3", true}, {"-.5", true}, {"", false}, {"0x10", true}, {"abc", false}};
    for (auto &n : numbers) EXPECT_EQ(!!Y_isanumber(n.text), n.want) << "'" << n.text << "'";

    EXPECT_TRUE(Y_isintegral(3.0f));
    EXPECT_FALSE(Y_isintegral(3.5f));
    // 3e9 is a whole number but lies above 2147483647, the largest int.
    EXPECT_FALSE(Y_isintegral(3e9f));  // no int to truncate to
    EXPECT_FALSE(Y_isintegral(NAN));

    // When the text runs out before n tokens were ended by a separator, the original text comes
    // back whole: "a b  c" has no separator after "c", so n = 3 skips nothing. A leading blank
    // ends an empty first token, which is why " a" with n = 1 gives "a".
    struct {
        const char *text;
        int n;
        const char *want;
    } skips[] = {{"a b  c", 1, "b  c"}, {"a b  c", 2, "c"}, {"a b  c", 3, "a b  c"}, {"a b ", 2, ""},
                 {"a b", 0, "a b"},     {"", 1, ""},        {" a", 1, "a"}};
    for (auto &s : skips) EXPECT_STREQ(Com_SkipTokens(s.text, s.n, " "), s.want) << s.text << " n=" << s.n;
    EXPECT_STREQ(Com_SkipCharset(" \t x", " \t"), "x");
    EXPECT_EQ(Com_SkipCharset(nullptr, " "), nullptr);

    char buf[64];
    std::string t64(64, 'a'), t65 = std::string(30, 'h') + std::string(5, 'm') + std::string(30, 't');
    // Marks the last character, so that the plain cut to 63 characters plus terminator visibly
    // drops it.
    t64[63] = 'z';
    Com_TruncateLongString(buf, t64.c_str());
    EXPECT_EQ(std::string(buf), t64.substr(0, 63));
    // From 65 characters on the middle is replaced: 28 from the head, 5 for " ... " and 29 from
    // the tail make 62, which fits the 64 bytes with its terminator.
    Com_TruncateLongString(buf, t65.c_str());
    EXPECT_EQ(std::string(buf), std::string(28, 'h') + " ... " + std::string(29, 't'));

    // The argument order is lower bound, upper bound, value.
    EXPECT_EQ(Com_Clamp(0, 10, -1), 0);
    EXPECT_EQ(Com_Clamp(0, 10, 11), 10);
    EXPECT_EQ(Com_Clamp(0, 10, 5), 5);
    EXPECT_EQ(Y_CountChar("a\\b\\c", '\\'), 2);
}

// ===========================================================================
// formatting
// ===========================================================================

TEST(Shared, VaRingHoldsTwoResults) {
    // The results are kept as pointers and not copied, since the case is about which storage gets
    // reused. A caller may hold two results, and the third call changes what the first pointer
    // shows.
    const char *a = va("%d", 1);
    const char *b = va("%d", 2);
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "2");
    const char *c = va("%d", 3);
    EXPECT_EQ(a, c);  // the third result overwrites the first
    EXPECT_STREQ(b, "2");
    // Longer results are cut: 31999 characters and the terminator fill 32000 bytes.
    std::string big(40000, 'x');
    EXPECT_EQ(strlen(va("%s", big.c_str())), 31999u);
}

// Y_vsnprintf takes a va_list, so this variadic wrapper lets the case below call it with ordinary
// arguments.
static int VsnprintfInto(char *buf, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = Y_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return r;
}

TEST_F(SharedTest, SprintfCutsAndSays) {
    char buf[4];
    TH_CaptureBegin();
    EXPECT_EQ(Com_sprintf(buf, sizeof(buf), "%s", "ab"), 2);
    EXPECT_STREQ(TH_Captured(), "");
    // A cut result returns the buffer size, 4, and not the 3 characters stored or the 6 wanted.
    // The 7 in the message is those 6 plus the terminator.
    EXPECT_EQ(Com_sprintf(buf, sizeof(buf), "%s", "abcdef"), 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_STREQ(TH_Captured(), "Com_sprintf: Output length 4 too short, require 7 bytes.\n");
    TH_CaptureEnd();

    char small[4];
    EXPECT_EQ(VsnprintfInto(small, sizeof(small), "%s", "abcdef"), 4);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(VsnprintfInto(small, sizeof(small), "%d", 12), 2);
}

// ===========================================================================
// file names
// ===========================================================================

TEST(Shared, FileNames) {
    // An extension starts after the last dot, and only if that dot follows the last '/'. So
    // "a.tar.gz" loses just ".gz", and "dir/" has neither a file name nor an extension.
    struct {
        const char *name, *skip, *ext, *stripped;
    } names[] = {
        {"maps/q.bsp", "q.bsp", "bsp", "maps/q"}, {"maps/a.b/c", "c", "", "maps/a.b/c"},  // the dot lies before the last '/'
        {"noext", "noext", "", "noext"},          {"a.tar.gz", "a.tar.gz", "gz", "a.tar"}, {"dir/", "", "", "dir/"},
    };
    for (auto &n : names) {
        EXPECT_STREQ(COM_SkipPath(n.name), n.skip) << n.name;
        EXPECT_STREQ(COM_GetExtension(n.name), n.ext) << n.name;
        char out[64];
        COM_StripExtension(n.name, out, sizeof(out));
        EXPECT_STREQ(out, n.stripped) << n.name;
        char inplace[64];
        Y_strncpyz(inplace, n.name, sizeof(inplace));
        // Source and destination are the same buffer, so the function may not clear or fill its
        // output before it has read the name.
        COM_StripExtension(inplace, inplace, sizeof(inplace));
        EXPECT_STREQ(inplace, n.stripped) << n.name << " in place";
    }
    // The output size bounds the result as well: of "abcdef" only three characters and the
    // terminator fit.
    char shortOut[4];
    COM_StripExtension("abcdef.txt", shortOut, sizeof(shortOut));
    EXPECT_STREQ(shortOut, "abc");

    // A dot in a folder name does not count as an extension, but a bare trailing dot does, so "x."
    // is left as it is.
    struct {
        const char *name, *want;
    } defaults[] = {{"maps/a.b/c", "maps/a.b/c.cfg"}, {"x.txt", "x.txt"}, {"x", "x.cfg"}, {"x.", "x."}};
    for (auto &d : defaults) {
        char path[64];
        Y_strncpyz(path, d.name, sizeof(path));
        COM_DefaultExtension(path, sizeof(path), ".cfg");
        EXPECT_STREQ(path, d.want);
    }

    EXPECT_TRUE(COM_CompareExtension("a/B.PK3", ".pk3"));
    // The name is shorter than the extension, so a comparison that counts back from the end would
    // start before the text.
    EXPECT_FALSE(COM_CompareExtension("pk3", ".pk3"));
    EXPECT_FALSE(COM_CompareExtension("a.pk3x", ".pk3"));
}

TEST(Shared, ByteOrder) {
    EXPECT_EQ(ShortSwap(0x1234), 0x3412);
    // 0xff00 is negative as int16_t. A right shift that carries the sign along would give 0xffff,
    // so this row catches a missing mask. The cast back to uint16_t keeps the comparison unsigned.
    EXPECT_EQ((uint16_t)ShortSwap((int16_t)0xff00), 0x00ff);
    EXPECT_EQ(LongSwap(0x12345678), 0x78563412);
    EXPECT_EQ(Long64Swap(0x0102030405060708LL), 0x0807060504030201LL);
    float one = 1.0f, swapped;
    // 1.0f is 0x3f800000, and swapped its bytes spell 0x0000803f, which is no useful float. The
    // variable is just storage until FloatSwap turns it back.
    CopyLongSwap(&swapped, &one);
    EXPECT_EQ(FloatSwap(&swapped), 1.0f);
    uint16_t s = 0x1234, t;
    CopyShortSwap(&t, &s);
    EXPECT_EQ(t, 0x3412);
}

// ===========================================================================
// tokenizer
// ===========================================================================

static std::vector<std::string> Tokens(const char *text) {
    std::vector<std::string> out;
    const char *p = text;
    for (;;) {
        const char *tok = COM_Parse(&p);
        // The end of the text shows in the cursor turning null and not in an empty token, because
        // a quoted "" is an empty token that has to be kept.
        if (!p) break;
        out.push_back(tok);
    }
    return out;
}

TEST(Shared, TokenizerSplitsTexts) {
    using V = std::vector<std::string>;
    // An open quote or an open block comment simply ends with the text and raises no error, and a
    // text of blanks or of nothing gives no token at all.
    struct {
        const char *text;
        V want;
    } cases[] = {
        {"a b\tc", {"a", "b", "c"}},
        {"  \n\n ", {}},
        {"", {}},
        {"\"quoted text\" x", {"quoted text", "x"}},
        {"\"open quote", {"open quote"}},
        {"\"\" x", {"", "x"}},
        {"a // comment\nb", {"a", "b"}},
        {"a /* c\n c */ b", {"a", "b"}},
        {"a /* unterminated", {"a"}},
        {"a/b//c", {"a/b//c"}},      // comments start only between tokens
        {"x\xc3\xa9y", {"x", "y"}},  // bytes above 0x7F are blanks
        {"{ \"a b\" }", {"{", "a b", "}"}},
    };
    for (auto &c : cases) EXPECT_EQ(Tokens(c.text), c.want) << "'" << c.text << "'";
}

TEST(Shared, TokenizerLinesAndLimits) {
    // without line breaks the next line's token is not taken
    const char *text = "a\n  b";
    const char *p = text;
    // With qfalse an empty token can mean two things, and the cursor tells them apart: not null is
    // the end of a line, null is the end of the text. After the line break the cursor rests on
    // 'b', at index 4, so the next call takes it.
    EXPECT_STREQ(COM_ParseExt(&p, qfalse), "a");
    EXPECT_STREQ(COM_ParseExt(&p, qfalse), "");
    EXPECT_EQ(p, text + 4);
    EXPECT_STREQ(COM_ParseExt(&p, qfalse), "b");
    EXPECT_STREQ(COM_ParseExt(&p, qfalse), "");
    EXPECT_EQ(p, nullptr);
    EXPECT_STREQ(COM_ParseExt(&p, qfalse), "");  // a null cursor stays null

    // a line comment ending the line counts as a line break too
    p = "a // note\nb";
    COM_ParseExt(&p, qfalse);
    EXPECT_STREQ(COM_ParseExt(&p, qfalse), "");
    EXPECT_STREQ(COM_ParseExt(&p, qfalse), "b");

    // line numbers: newlines in block comments and quotes are counted
    COM_BeginParseSession("test");
    EXPECT_EQ(COM_GetCurrentParseLine(), 1);
    p = "one\n/* x\n y */ two \"q\nq\" three";
    COM_Parse(&p);
    EXPECT_EQ(COM_GetCurrentParseLine(), 1);
    COM_Parse(&p);
    EXPECT_EQ(COM_GetCurrentParseLine(), 3);
    COM_Parse(&p);
    EXPECT_EQ(COM_GetCurrentParseLine(), 3);  // the line the quote started on
    COM_Parse(&p);
    EXPECT_EQ(COM_GetCurrentParseLine(), 4);

    // long tokens keep 1023 characters and are consumed whole
    for (bool quoted : {false, true}) {
        std::string body(1500, 'k');
        // The text has to stay alive while p points into it, so both parse calls run within the
        // same round of the loop.
        std::string t = quoted ? "\"" + body + "\" next" : body + " next";
        p = t.c_str();
        EXPECT_EQ(strlen(COM_Parse(&p)), 1023u);
        // Were the rest of the long token left unread, this call would return the remaining 477
        // letters and not the next word.
        EXPECT_STREQ(COM_Parse(&p), "next");
    }
}

TEST_F(SharedTest, MatchTokenAndMatrices) {
    const char *p = "( 1 2.5 -3 )";
    float m[3];
    Parse1DMatrix(&p, 3, m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[1], 2.5f);
    EXPECT_EQ(m[2], -3.0f);

    p = "( ( 1 2 ) ( 3 4 ) )";
    float m2[4];
    Parse2DMatrix(&p, 2, 2, m2);
    // The values are stored flat, row after row, so row 1, column 1 of a matrix two columns wide
    // is index 1 * 2 + 1 = 3.
    EXPECT_EQ(m2[3], 4.0f);

    p = "( 1 2 ]";
    // The error names the token that was found first and the expected one second.
    thError_t err = Raise([&] { Parse1DMatrix(&p, 2, m); });
    EXPECT_EQ(err.level, ERRLVL_DROP);
    EXPECT_STREQ(err.text, "MatchToken: ] != )");
}

TEST(Shared, SkipSectionsAndLines) {
    // Depth 0 means the opening brace is still to be read. The section ends at its matching brace,
    // not at the first one, and the cursor is left just behind it.
    const char *p = "{ a { b } c } after";
    EXPECT_TRUE(SkipBracedSection(&p, 0));
    EXPECT_STREQ(COM_Parse(&p), "after");
    // The inner brace closes but the outer one does not, so the text ends at depth 1 and the
    // result is false.
    p = "{ a { b }";
    EXPECT_FALSE(SkipBracedSection(&p, 0));
    p = "x } y";
    EXPECT_TRUE(SkipBracedSection(&p, 1));  // already inside one level
    EXPECT_STREQ(COM_Parse(&p), "y");

    p = "rest of line\nnext";
    SkipRestOfLine(&p);
    EXPECT_STREQ(p, "next");
    // Without a line feed the cursor stops on the terminator and does not turn null, unlike after
    // COM_Parse.
    p = "no newline";
    SkipRestOfLine(&p);
    EXPECT_STREQ(p, "");
}

TEST(Shared, CompressRemovesCommentsAndBlanks) {
    struct {
        const char *in, *want;
    } cases[] = {
        {"a   b\t\tc", "a b c"},
        {"a \n\n  b", "a\nb"},
        {"a // c\nb", "a\nb"},
        {"a/* x */b", "ab"},
        {"a /* open", "a"},
        {"\"keep  // this\"  x", "\"keep  // this\" x"},
        {"\"open  quote", "\"open  quote"},
        {"x   \n", "x"},  // nothing written at the very end
        {"  x", " x"},
    };
    for (auto &c : cases) {
        char buf[64];
        Y_strncpyz(buf, c.in, sizeof(buf));
        // Works in place and returns the new length without the terminator, so the text has to be
        // in writable memory.
        int len = COM_Compress(buf);
        EXPECT_STREQ(buf, c.want) << "'" << c.in << "'";
        EXPECT_EQ(len, (int)strlen(c.want));
    }
    EXPECT_EQ(COM_Compress(nullptr), 0);
}

// ===========================================================================
// info strings
// ===========================================================================

TEST_F(SharedTest, InfoValueForKey) {
    // An absent key, an empty value and a text that ends inside the key all give an empty string,
    // so a caller can't tell them apart.
    struct {
        const char *info, *key, *want;
    } cases[] = {
        {"\\name\\Player\\rate\\25000", "rate", "25000"},
        {"\\Name\\Player", "name", "Player"},         // read case-insensitively
        {"name\\Player\\rate\\1", "name", "Player"},  // first backslash optional
        {"\\name\\\\rate\\1", "name", ""},
        {"\\name\\a\\rate", "rate", ""},  // ends inside a key
        {"\\name\\a", "missing", ""},
        {"", "name", ""},
    };
    for (auto &c : cases) EXPECT_STREQ(Info_ValueForKey(c.info, c.key), c.want) << c.info << " " << c.key;
    EXPECT_STREQ(Info_ValueForKey(nullptr, "a"), "");
    EXPECT_STREQ(Info_ValueForKey("\\a\\1", nullptr), "");

    // Both lookups run before either result is checked. With a single shared result buffer the
    // first pointer would now read "2".
    const char *first = Info_ValueForKey("\\a\\1", "a");
    const char *second = Info_ValueForKey("\\a\\2", "a");
    EXPECT_STREQ(first, "1");  // two results held at once
    EXPECT_STREQ(second, "2");

    // The key is the very first pair, yet the call must raise: the length limit applies to the
    // whole string and not to the value that was found.
    std::string oversize = "\\k\\" + std::string(BIG_INFO_STRING, 'v');
    thError_t err = Raise([&] { Info_ValueForKey(oversize.c_str(), "k"); });
    EXPECT_EQ(err.level, ERRLVL_DROP);
    EXPECT_STREQ(err.text, "Info_ValueForKey: oversize infostring");
}

TEST(Shared, InfoNextPairWalksPairs) {
    // The value of b is empty, hence the two backslashes in a row. Each call moves p behind the
    // pair it read, and a walk has to stop on *p being zero, since an empty value says nothing
    // about the end.
    const char *p = "\\a\\1\\b\\\\c";
    char key[32], value[32];
    Info_NextPair(&p, key, value);
    EXPECT_STREQ(key, "a");
    EXPECT_STREQ(value, "1");
    Info_NextPair(&p, key, value);
    EXPECT_STREQ(key, "b");
    EXPECT_STREQ(value, "");
    Info_NextPair(&p, key, value);
    EXPECT_STREQ(key, "c");  // ends inside the key
    EXPECT_STREQ(value, "");
    EXPECT_EQ(*p, '\0');
}

TEST_F(SharedTest, InfoSetNormalAndBigForms) {
    // The normal form puts the new pair in front, and an empty value removes the key. The big form
    // appends the pair at the end and stores an empty value. Both replace only a key of the same
    // case, while Info_ValueForKey ignores case, so two pairs can answer to one name.
    struct {
        const char *info, *key, *value, *normal, *big;
    } cases[] = {
        {"\\name\\a\\rate\\1", "name", "b", "\\name\\b\\rate\\1", "\\rate\\1\\name\\b"},
        {"\\name\\a\\rate\\1", "rate", "", "\\name\\a", "\\name\\a\\rate\\"},
        {"", "k", "v", "\\k\\v", "\\k\\v"},
        {"\\name\\a", "Name", "b", "\\Name\\b\\name\\a", "\\name\\a\\Name\\b"},  // replaced exactly
        {"\\k\\v", "gone", "", "\\k\\v", "\\k\\v\\gone\\"},
    };
    for (auto &c : cases) {
        char normal[MAX_INFO_STRING], big[BIG_INFO_STRING];
        Y_strncpyz(normal, c.info, sizeof(normal));
        Y_strncpyz(big, c.info, sizeof(big));
        Info_SetValueForKey(normal, c.key, c.value);
        Info_SetValueForKey_Big(big, c.key, c.value);
        EXPECT_STREQ(normal, c.normal) << c.info << " " << c.key << "=" << c.value;
        EXPECT_STREQ(big, c.big) << c.info << " " << c.key << "=" << c.value;
    }
}

TEST_F(SharedTest, InfoSetRefusesForbiddenCharacters) {
    // Key and value are both searched, and a refused call must leave the string as it was, which
    // is checked after the message.
    struct {
        const char *key, *value, *message;
    } cases[] = {
        {"name", "a;b", "^3Can't use keys or values with a ';': name = a;b\n"},
        {"na\\me", "a", "^3Can't use keys or values with a '\\': na\\me = a\n"},
        {"name", "say \"hi\"", "^3Can't use keys or values with a '\"': name = say \"hi\"\n"},
        {"k;", "\\", "^3Can't use keys or values with a '\\': k; = \\\n"},  // backslash is tried first
    };
    for (auto &c : cases) {
        char info[MAX_INFO_STRING] = "\\name\\a";
        TH_CaptureBegin();
        Info_SetValueForKey(info, c.key, c.value);
        EXPECT_STREQ(TH_Captured(), c.message);
        TH_CaptureEnd();
        EXPECT_STREQ(info, "\\name\\a");
    }
    // A backslash passes here because a whole info string is made of them, whereas in a single key
    // or value it would shift the pairs that follow.
    EXPECT_TRUE(Info_Validate("\\a\\b"));
    EXPECT_FALSE(Info_Validate("\\a\\b;c"));
    EXPECT_FALSE(Info_Validate("\\a\\\"b"));
}

// A pair that does not fit used to cost the old pair of the same key.
TEST_F(SharedTest, InfoSetThatDoesNotFitKeepsOldPair) {
    char info[MAX_INFO_STRING];
    // "\name\old" is 9 characters and the filler 1005, together 1014. The new pair takes 6 + 30 =
    // 36, and 1014 - 9 + 36 = 1041 is more than the 1023 that fit, so the call must give up before
    // it removes the old pair.
    std::string filler = "\\pad\\" + std::string(1000, 'p');
    Com_sprintf(info, sizeof(info), "\\name\\old%s", filler.c_str());
    std::string before = info;
    TH_CaptureBegin();
    Info_SetValueForKey(info, "name", std::string(30, 'n').c_str());
    EXPECT_STREQ(TH_Captured(), "Info string length exceeded\n");
    TH_CaptureEnd();
    EXPECT_EQ(std::string(info), before);
    EXPECT_STREQ(Info_ValueForKey(info, "name"), "old");

    // a replacement no longer than the old pair fits
    Info_SetValueForKey(info, "name", "new");
    EXPECT_STREQ(Info_ValueForKey(info, "name"), "new");
    EXPECT_EQ(strlen(info), before.size());

    // exactly 1023 characters fit, 1024 do not
    char exact[MAX_INFO_STRING] = "";
    // The two backslashes and the key cost 3 characters, which leaves 1020 for the value.
    Info_SetValueForKey(exact, "k", std::string(1023 - 3, 'v').c_str());
    EXPECT_EQ(strlen(exact), 1023u);

    static char big[BIG_INFO_STRING];
    // Here 9 + 8175 = 8184 characters are in use. The longer pair takes 24, and 8184 - 9 + 24 =
    // 8199 goes past 8191.
    std::string bigFiller = "\\pad\\" + std::string(8170, 'p');
    Com_sprintf(big, sizeof(big), "\\name\\old%s", bigFiller.c_str());
    std::string bigBefore = big;
    TH_CaptureBegin();
    Info_SetValueForKey_Big(big, "name", "longer-than-it-was");
    EXPECT_STREQ(TH_Captured(), "BIG Info string length exceeded\n");
    TH_CaptureEnd();
    EXPECT_EQ(std::string(big), bigBefore);
}

TEST_F(SharedTest, InfoRemoveKey) {
    // Every row has to give the same result in the normal and the big form.
    struct {
        const char *info, *key, *want;
    } cases[] = {
        {"\\a\\1\\b\\2\\c\\3", "b", "\\a\\1\\c\\3"},
        {"\\a\\1\\b\\2", "a", "\\b\\2"},
        {"\\a\\1\\b\\2", "B", "\\a\\1\\b\\2"},     // exact match only
        {"\\a\\1\\b\\2", "a\\1", "\\a\\1\\b\\2"},  // a key with a backslash changes nothing
        {"\\a\\1\\b", "b", "\\a\\1\\b"},           // a pair without its separator ends the search
    };
    for (auto &c : cases) {
        char info[MAX_INFO_STRING], big[BIG_INFO_STRING];
        Y_strncpyz(info, c.info, sizeof(info));
        Y_strncpyz(big, c.info, sizeof(big));
        Info_RemoveKey(info, c.key);
        Info_RemoveKey_Big(big, c.key);
        EXPECT_STREQ(info, c.want) << c.info << " - " << c.key;
        EXPECT_STREQ(big, c.want) << c.info << " - " << c.key;
    }

    // The lambdas capture nothing, so they convert to plain function pointers, and they fix the
    // value to "v" so that the set functions share the two-argument shape of the remove functions.
    struct {
        void (*fn)(char *, const char *);
        size_t len;
        const char *text;
    } errors[] = {
        {Info_RemoveKey, 1024, "Info_RemoveKey: oversize infostring"},
        {Info_RemoveKey_Big, 8192, "Info_RemoveKey_Big: oversize infostring"},
        {[](char *s, const char *k) { Info_SetValueForKey(s, k, "v"); }, 1024, "Info_SetValueForKey: oversize infostring"},
        {[](char *s, const char *k) { Info_SetValueForKey_Big(s, k, "v"); }, 8192, "Info_SetValueForKey: oversize infostring"},
    };
    for (auto &e : errors) {
        // The length equals the limit itself, the shortest string that must be refused: 1024
        // characters need 1025 bytes with the terminator, which the vector supplies as writable
        // memory.
        std::string s(e.len, 'x');
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back('\0');
        thError_t err = Raise([&] { e.fn(buf.data(), "k"); });
        EXPECT_EQ(err.level, ERRLVL_DROP);
        EXPECT_STREQ(err.text, e.text);
    }
}
