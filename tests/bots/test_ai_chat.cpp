// test_ai_chat.cpp -- bot chat over the shared bot files in a home pk3, read
// through the real file system: the text utilities on chat lines, the
// synonym, random-string, match and chat loaders, template matching, the
// console message queues, and chat states with their initial chats, message
// construction and output through the real EA_Command.
#include <cstdlib>
#include <set>

#include "bots/bot_fixture.h"
#include "support/bot_files.h"

// The tests below share this fixture under several alias names, which only group them in the test
// output. The helpers follow one path: SetupChat sets variables and starts the library, ChatState
// allocates a state and loads a chat into it, Chat builds a pending message, and Pending takes it
// out again.
class ChatFixture : public BotLibFixture {
  protected:
    void SetUp() override {
        BotLibFixture::SetUp();  // with the shared bot files
        // A fixed seed makes choices drawn from rand repeat from run to run.
        srand(1);
    }

    // Sets the library up after the given library variables; what it printed.
    std::string SetupChat(std::initializer_list<std::pair<const char *, const char *>> vars = {}) {
        // The variables must be set before Setup, which reads the files they name and sizes the
        // message heap from them. Setting max_messages or rndfile afterwards would come too late
        // for that setup.
        for (auto &v : vars) be->Export_BotLibVarSet(v.first, v.second);
        return TH_Printed([&] { Setup(); });
    }

    // A new chat state with the chat loaded (0 when the load failed).
    int ChatState(const char *file = "chat_test.c", const char *name = "tester", std::string *printed = nullptr) {
        // Handles start at 1, so 0 is free to mean failure. A state whose load failed is released
        // here, which keeps a test that provokes many failures from using up the 64 states.
        int cs = be->BotAllocChatState();
        int result = -1;
        std::string said = TH_Printed([&] { result = be->BotLoadChatFile(cs, file, name); });
        if (printed) *printed = said;
        if (result == 0) return cs;
        be->BotFreeChatState(cs);
        return 0;
    }

    // Builds a message of the type with the variable texts at the given time.
    void Chat(int cs, const char *type, std::vector<const char *> vars = {}, float time = -1) {
        // A negative time, the default, leaves the library's clock alone. Tests that depend on
        // when a message was last used pass the time themselves.
        if (time >= 0) be->Export_BotLibStartFrame(time);
        // BotInitialChat takes exactly eight variable texts. Growing the list first makes vars[7]
        // valid to read, and the null entries stand for variables that were not given.
        vars.resize(8, nullptr);
        be->BotInitialChat(cs, type, 0, vars[0], vars[1], vars[2], vars[3], vars[4], vars[5], vars[6], vars[7]);
    }

    // Takes the pending message.
    std::string Pending(int cs) {
        // Taking the message also clears it: the chat length is 0 afterwards, so a second call
        // without a new message yields "".
        char buf[MAX_MESSAGE_SIZE];
        be->BotGetChatMessage(cs, buf, sizeof(buf));
        return buf;
    }

    static bool Has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }
};

// ===========================================================================
// text utilities
// ===========================================================================

using BotChatText = ChatFixture;

TEST_F(BotChatText, ChatLineUtilities) {
    SetupChat();
    struct {
        const char *in, *out;
    } unified[] = {{"  hello   there  ", "hello there"}, {"x   y  z", "x y z"}, {"\t<b>ok</b>!", "b ok /b"}, {"", ""}, {"(a)?", "(a)?"}};
    // The functions edit the text in place, so each input is copied to a writable buffer first.
    // The pairs show that <, > and ! count as space here, while the slash, parentheses and
    // question mark are kept.
    for (auto &u : unified) {
        char buf[64];
        Y_strncpyz(buf, u.in, sizeof(buf));
        be->UnifyWhiteSpaces(buf);
        EXPECT_STREQ(buf, u.out) << '"' << u.in << '"';
    }

    // The result is the offset of the first match, or -1 for none. The last argument turns case
    // sensitivity on: "LL" is found at 2 in "Hello" without it and not at all with it. An empty
    // search text matches at 0, and a null text gives -1.
    EXPECT_EQ(be->StringContains("Hello", "LL", 0), 2);
    EXPECT_EQ(be->StringContains("Hello", "LL", 1), -1);
    EXPECT_EQ(be->StringContains("Hello", "ll", 1), 2);
    EXPECT_EQ(be->StringContains("Hello", "", 0), 0);
    EXPECT_EQ(be->StringContains("ab", "abc", 0), -1);
    EXPECT_EQ(be->StringContains(nullptr, "a", 0), -1);

    // the slang group sits in a block inside the plain one: it has both bits
    struct {
        // The context is a bit mask that selects the groups. Bit 1 reaches both the plain and the
        // slang words, 1024 only the slang, and 2 neither. Whole words alone are replaced, so the
        // u inside "menu" stays, and so does the one in a "you" that is already there.
        const char *in;
        unsigned context;
        const char *out;
    } synonyms[] = {
        {"see u later", 1, "see you later"}, {"you and you", 1, "you and you"}, {"U lol", 1, "you laughing out loud"},
        {"see u l8r", 1, "see you later"},   {"see u l8r", 1024, "see u later"}, {"see u l8r", 2, "see u l8r"},
        {"menu u", 1, "menu you"},           {"ok, u", 1, "ok, u"},  // a word right behind two separators is never found
    };
    for (auto &s : synonyms) {
        char buf[MAX_MESSAGE_SIZE];
        Y_strncpyz(buf, s.in, sizeof(buf));
        be->BotReplaceSynonyms(buf, s.context);
        EXPECT_STREQ(buf, s.out) << s.in << " in context " << s.context;
    }

    // A lone tilde disappears, while a pair leaves one behind.
    char tildes[] = "a~~b ~x~";
    BotRemoveTildes(tildes);
    EXPECT_STREQ(tildes, "a~b x");
}

TEST_F(BotChatText, GrowingSynonymKeepsToTheMessageBuffer) {
    SetupChat();
    // "lol" becomes 14 characters longer: it fits a line of 241 and no longer
    struct {
        // "lol" has 3 characters and "laughing out loud" 17. A line of 241 grows to 255, which
        // with the terminator just fills the message buffer. A line of 242 would need one byte
        // more, so it must stay as it was.
        int length;
        bool replaced;
    } lines[] = {{241, true}, {242, false}, {250, false}};
    for (auto &l : lines) {
        // The 64 extra bytes behind the message size are a guard area. They keep their filler
        // unless the replacement writes past the size the library assumes.
        char buf[MAX_MESSAGE_SIZE + 64];
        memset(buf, '#', sizeof(buf));
        // The ending " lol" takes four characters, so the padding is four shorter and the whole
        // line has exactly the wanted length.
        std::string line = std::string(l.length - 4, 'x') + " lol";
        memcpy(buf, line.c_str(), line.size() + 1);
        be->BotReplaceSynonyms(buf, 1);
        std::string want = l.replaced ? std::string(l.length - 4, 'x') + " laughing out loud" : line;
        EXPECT_EQ(std::string(buf), want) << l.length;
        EXPECT_EQ(std::string(buf + MAX_MESSAGE_SIZE, 64), std::string(64, '#')) << l.length;
    }
}

// ===========================================================================
// loaders
// ===========================================================================

using BotMatch = ChatFixture;

TEST_F(BotMatch, DamagedFilesAreRefusedWithTheirOwnErrors) {
    SetupChat();
    enum { SYN, RND, MATCH, CHAT };
    std::string nested32, nested31;
    // These two texts sit on either side of the nesting limit: 32 open blocks are refused and 31
    // load. The remainder keeps the shift at 30 or below, so the value fits a positive int, and
    // the last level uses bit 1 again.
    for (int i = 0; i < 32; i++) nested32 += std::to_string(1 << (i % 31)) + " { ";
    nested32 += "[(\"a\", 1), (\"b\", 1)]";
    for (int i = 0; i < 32; i++) nested32 += "} ";
    for (int i = 0; i < 31; i++) nested31 += "2 { ";
    nested31 += "[(\"a\", 1), (\"b\", 1)]";
    for (int i = 0; i < 31; i++) nested31 += "} ";
    // Two of the texts are counterparts that must load, to show that the refusal next to them has
    // the stated cause. In the match pair, the empty alternative lets variables 0 and 1 touch.
    // With variable 0 taken away, the same alternative is accepted.
    struct {
        int loader;
        std::string text;
        const char *message;  // null: the file loads
    } files[] = {
        {SYN, nested32, "more than 32 context levels"},
        {SYN, nested31, nullptr},
        {SYN, "}", "too many }"},
        {SYN, "1 { [(\"a\", 1), (\"b\", 1)]", "missing }"},
        {SYN, "1 { [(\"\", 1), (\"b\", 1)] }", "empty string"},
        {SYN, "1 { [(\"a\", 1)] }", "synonym must have at least two entries"},
        {SYN, "1 { [] }", "synonym must have at least two entries"},
        {SYN, "1 { ; }", "unexpected ;"},
        {RND, "\"name\" = { \"x\"; }", "unknown random \"name\""},
        {RND, "list = { \"x\", 1.5; }", "unknown message component 1.5"},
        {RND, "list = { \"" + std::string(256, 'x') + "\"; }", "chat message too long"},
        {RND, "list = { \"x\"; ", "couldn't read expected token"},
        {MATCH, "1 { 0, \"a\" | \"\", 1 = (1, 0); }", "not allowed to have adjacent variables"},
        {MATCH, "1 { \"a\" | \"\", 1 = (1, 0); }", nullptr},
        {MATCH, "1 { 0, \"a\", 8 = (1, 0); }", "can't have more than 8 match variables"},
        {MATCH, "x { }", "expected integer, found x"},
        {MATCH, "1 { \"a\", ; }", "invalid token ;"},
        {MATCH, "1 { \"a\" = (1, 0) }", "expected ;, found }"},
        {CHAT, "talk \"tester\" { }", "unknown definition talk"},
        {CHAT, "chat \"tester\" { kind \"x\" { } }", "expected type found kind"},
        {CHAT, "chat \"tester\" { type \"x\" { \"never ends\";", "couldn't read expected token"},
        {CHAT, "chat \"else\" { type \"x\" { \"a\"; } }", "couldn't find chat tester in bad.c"},
    };
    int n = 0;
    for (auto &f : files) {
        // The chat cases share one name because their expected messages mention bad.c. Each is
        // written just before its load, and a refused chat is not kept, so the next case reads its
        // own text.
        std::string name = f.loader == CHAT ? "bad.c" : "bad" + std::to_string(n++) + ".c";
        WriteBotFile(name, f.text);
        std::string said;
        bool loaded = false;
        if (f.loader == CHAT) {
            int cs = ChatState("bad.c", "tester", &said);
            loaded = cs != 0;
            if (cs) {
                be->BotFreeChatState(cs);
            } else {
                // A chat that fails prints twice: the parser reports the defect, then the loader
                // says which chat could not be loaded. This checks the second line, the table the
                // first.
                EXPECT_TRUE(Has(said, "couldn't load chat tester from bad.c\n")) << said;
            }
        } else {
            said = TH_Printed([&] {
                void *list = nullptr;
                if (f.loader == SYN) list = BotLoadSynonyms(name.c_str());
                if (f.loader == RND) list = BotLoadRandomStrings(name.c_str());
                if (f.loader == MATCH) {
                    list = BotLoadMatchTemplates(name.c_str());
                    // Match templates have a release function of their own, and it is called for a
                    // refused file's null list too. Synonyms and random strings are released with
                    // a single FreeMemory call.
                    BotFreeMatchTemplates((matchTemplate_t *)list);
                } else if (list) {
                    FreeMemory(list);
                }
                loaded = list != nullptr;
            });
        }
        // A failure then shows the start of the text that caused it. The cut at 80 characters
        // keeps the deeply nested texts from flooding the output.
        SCOPED_TRACE(f.text.substr(0, 80));
        EXPECT_EQ(loaded, f.message == nullptr) << said;
        if (f.message) {
            EXPECT_TRUE(Has(said, f.message)) << said;
            EXPECT_FALSE(Has(said, "loaded ")) << said;
        }
    }

    std::string said = TH_Printed([&] { EXPECT_EQ(BotLoadSynonyms("absent.c"), nullptr); });
    EXPECT_TRUE(Has(said, "counldn't load absent.c\n")) << said;
    int cs = be->BotAllocChatState();
    // An absent file gives the same error code as a chat that is not in the file, so only the
    // messages tell the two apart.
    said = TH_Printed([&] { EXPECT_EQ(be->BotLoadChatFile(cs, "absent.c", "tester"), BOTLIBERR_CANNOT_LOAD_CHAT); });
    EXPECT_TRUE(Has(said, "counldn't load absent.c\n")) << said;
    EXPECT_TRUE(Has(said, "couldn't load chat tester from absent.c\n")) << said;
}

// ===========================================================================
// matching
// ===========================================================================

TEST_F(BotMatch, TemplatesPickVariablesOutOfChatLines) {
    std::string said = SetupChat();
    EXPECT_TRUE(Has(said, "loaded syn.c\n") && Has(said, "loaded rnd.c\n") && Has(said, "loaded match.c\n")) << said;
    // An offset of -1 marks a variable the template left unset, and its text then reads as "". For
    // "Hi there" variable 0 starts at offset 3 and is 5 long, and for "bob says hello" variable 1
    // starts at 9, with the newline at the end left out.
    struct var_t {
        int offset, length;
        const char *text;
    };
    struct {
        const char *line;
        unsigned context;
        int found, type, subtype;
        std::vector<var_t> vars;
    } lines[] = {
        {"Hi there", 1, 1, 1, 0, {{3, 5, "there"}, {-1, 0, ""}}},
        {"bob says hello\n", 1, 1, 2, 0, {{0, 3, "bob"}, {9, 5, "hello"}}},
        {"frag bob now", 1, 1, 3, 4, {{5, 3, "bob"}}},
        {"kill the bot", 1, 1, 3, 4, {{5, 7, "the bot"}}},  // the empty alternative leaves the variable open
        {"Hi there", 2, 0, 0, 0, {}},
        {"hello", 1, 0, 0, 0, {}},
    };
    for (auto &l : lines) {
        botMatch_t m;
        // The filler is not zero, so a type or subtype of 0 or an offset of -1 has to come from
        // the call itself.
        memset(&m, 0x55, sizeof(m));
        EXPECT_EQ(be->BotFindMatch(l.line, &m, l.context), l.found) << l.line;
        if (!l.found) continue;
        EXPECT_EQ(m.type, l.type) << l.line;
        EXPECT_EQ(m.subtype, l.subtype) << l.line;
        for (int i = 0; i < (int)l.vars.size(); i++) {
            EXPECT_EQ(m.variables[i].offset, l.vars[i].offset) << l.line << " variable " << i;
            // The length of an unset variable is not compared, since the offset alone says that
            // there is no text.
            if (l.vars[i].offset >= 0) {
                EXPECT_EQ(m.variables[i].length, l.vars[i].length) << l.line << " variable " << i;
            }
            char buf[64];
            be->BotMatchVariable(&m, i, buf, sizeof(buf));
            EXPECT_STREQ(buf, l.vars[i].text) << l.line << " variable " << i;
        }
    }

    botMatch_t m;
    ASSERT_EQ(be->BotFindMatch("bob says hello", &m, 1), 1);
    // Three bytes hold two letters and the terminator, so "hello" is cut to "he".
    char small[3];
    be->BotMatchVariable(&m, 1, small, sizeof(small));
    EXPECT_STREQ(small, "he");
    char buf[16] = "junk";
    // The variables run from 0 to 7, so 8 is the first index out of range. The buffer starts with
    // text to show that the refusal empties it and does not leave old contents behind.
    said = TH_Printed([&] { be->BotMatchVariable(&m, 8, buf, sizeof(buf)); });
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(Has(said, "BotMatchVariable: variable out of range\n")) << said;
}

TEST_F(BotMatch, ForgedRecordCopiesOnlyInsideTheString) {
    SetupChat();
    struct {
        // The copy must end at the terminator or at the end of the string, whatever length the
        // record claims. With a terminator at 150 and offset 100, 50 characters remain; with none,
        // 256 - 100 = 156. Offset 127 is the largest a signed char holds and leaves 129. A
        // negative offset or length copies nothing.
        int terminatorAt;  // -1: none inside the string
        int offset, length, copied;
    } records[] = {{150, 100, 10000, 50}, {-1, 100, 10000, 156}, {-1, 127, 129, 129}, {150, 100, -5, 0}, {150, -3, 10, 0}};
    for (auto &r : records) {
        struct {
            botMatch_t m;
            // A z in the result would mean that the copy ran beyond the record. The destination of
            // 1024 bytes is larger than any expected text, so it is not what limits the copy.
            char after[64];
        } forged;
        memset(forged.m.string, 'a', sizeof(forged.m.string));
        memset(forged.after, 'z', sizeof(forged.after));
        if (r.terminatorAt >= 0) forged.m.string[r.terminatorAt] = '\0';
        forged.m.variables[0].offset = (signed char)r.offset;
        forged.m.variables[0].length = r.length;
        char buf[1024];
        be->BotMatchVariable(&forged.m, 0, buf, sizeof(buf));
        EXPECT_EQ(std::string(buf), std::string(r.copied, 'a')) << r.offset << " " << r.length;
    }
}

// ===========================================================================
// console message queues
// ===========================================================================

using BotConsoleQueue = ChatFixture;

TEST_F(BotConsoleQueue, HandlesRunTo8192ThenStartAgain) {
    SetupChat();
    int cs = be->BotAllocChatState();
    ASSERT_GT(cs, 0);
    // Each message is removed before the next is queued, so the heap stays nearly empty and only
    // the handle counter moves. After 8192 the counter returns to 1 and not to 0, because 0 means
    // an empty queue.
    for (int i = 1; i <= 8192; i++) {
        be->BotQueueConsoleMessage(cs, 0, "x");
        // A null record is allowed: the call then returns the handle alone. Looking at the next
        // message does not take it out, which is why the removal follows.
        ASSERT_EQ(be->BotNextConsoleMessage(cs, nullptr), i);
        be->BotRemoveConsoleMessage(cs, i);
    }
    be->Export_BotLibStartFrame(12.5f);
    // The 300 characters are cut to the 255 that fit beside the terminator. The frame started just
    // above supplies the time that the message carries.
    be->BotQueueConsoleMessage(cs, 7, std::string(300, 'm').c_str());
    be->BotQueueConsoleMessage(cs, 8, "second");
    be->BotQueueConsoleMessage(cs, 9, "third");
    botConsoleMessage_t cm;
    memset(&cm, 0x55, sizeof(cm));
    EXPECT_EQ(be->BotNextConsoleMessage(cs, &cm), 1);
    EXPECT_EQ(cm.handle, 1);
    EXPECT_EQ(cm.type, 7);
    EXPECT_EQ(cm.time, 12.5f);
    EXPECT_EQ(std::string(cm.message), std::string(255, 'm'));
    EXPECT_EQ(be->BotNumConsoleMessages(cs), 3);

    // The removals take a message from the middle, then the head, then the last one left. After
    // each, the next message or the count must still be right, which covers the relinking of the
    // queue in all three places.
    be->BotRemoveConsoleMessage(cs, 2);
    be->BotRemoveConsoleMessage(cs, 99);  // not queued: nothing changes
    EXPECT_EQ(be->BotNumConsoleMessages(cs), 2);
    be->BotRemoveConsoleMessage(cs, 1);
    EXPECT_EQ(be->BotNextConsoleMessage(cs, &cm), 3);
    EXPECT_STREQ(cm.message, "third");
    be->BotRemoveConsoleMessage(cs, 3);
    EXPECT_EQ(be->BotNextConsoleMessage(cs, &cm), 0);
    EXPECT_EQ(be->BotNumConsoleMessages(cs), 0);
}

TEST_F(BotConsoleQueue, ExhaustedHeapDropsMessagesUntilOnesAreFreed) {
    // The heap belongs to the library and not to one chat state. Two messages queued by a
    // therefore leave nothing for b, although b's own queue is empty.
    SetupChat({{"max_messages", "2"}});
    int a = be->BotAllocChatState(), b = be->BotAllocChatState();
    be->BotQueueConsoleMessage(a, 0, "one");
    be->BotQueueConsoleMessage(a, 0, "two");
    std::string said = TH_Printed([&] { be->BotQueueConsoleMessage(b, 0, "three"); });
    EXPECT_TRUE(Has(said, "empty console message heap\n")) << said;
    EXPECT_EQ(be->BotNumConsoleMessages(b), 0);

    be->BotFreeChatState(a);  // its messages go back to the heap
    be->BotQueueConsoleMessage(b, 0, "four");
    be->BotQueueConsoleMessage(b, 0, "five");
    EXPECT_EQ(be->BotNumConsoleMessages(b), 2);
    // The handle of a freed state is refused with a message, and the count falls back to 0.
    said = TH_Printed([&] { EXPECT_EQ(be->BotNumConsoleMessages(a), 0); });
    EXPECT_TRUE(Has(said, "invalid chat state " + std::to_string(a) + "\n")) << said;
}

// A heap the zone cannot give is none: its messages are dropped, and the
// program goes on.
TEST_F(BotConsoleQueue, HeapLargerThanTheZoneIsNone) {
    // Setup itself still goes through when the heap cannot be had. Queueing then behaves as it
    // does with a heap that is used up, so callers need no separate case.
    std::string said = SetupChat({{"max_messages", "100000000"}});
    EXPECT_TRUE(Has(said, "does not fit in memory\n")) << said;
    int cs = be->BotAllocChatState();
    said = TH_Printed([&] { be->BotQueueConsoleMessage(cs, 0, "one"); });
    EXPECT_TRUE(Has(said, "empty console message heap\n")) << said;
    EXPECT_EQ(be->BotNumConsoleMessages(cs), 0);
}

// ===========================================================================
// chat states, initial chats and output
// ===========================================================================

using BotChat = ChatFixture;

TEST_F(BotChat, StatesAndHandles) {
    SetupChat();
    std::vector<int> states;
    for (int i = 0; i < MAX_CHATSTATES; i++) states.push_back(be->BotAllocChatState());
    EXPECT_EQ(states.front(), 1);
    EXPECT_EQ(states.back(), 64);
    EXPECT_EQ(be->BotAllocChatState(), 0);
    // State 5 is the only free one at this point, so the next allocation has to return the same
    // handle.
    be->BotFreeChatState(5);
    EXPECT_EQ(be->BotAllocChatState(), 5);

    // These lie outside 1 to 64 and are refused by the range check. Handle 7 below is within the
    // range but freed, and gets the other message.
    for (int handle : {0, 65, -1}) {
        std::string said = TH_Printed([&] { EXPECT_EQ(be->BotChatLength(handle), 0); });
        EXPECT_TRUE(Has(said, "chat state handle " + std::to_string(handle) + " out of range\n")) << said;
    }
    be->BotFreeChatState(7);
    std::string said = TH_Printed([&] { EXPECT_EQ(be->BotLoadChatFile(7, "chat_test.c", "tester"), BOTLIBERR_CANNOT_LOAD_CHAT); });
    EXPECT_TRUE(Has(said, "invalid chat state 7\n")) << said;

    struct {
        // The values 1 and 2 are stored as female and male, while numbers outside the known ones,
        // here 3 and -1, become neuter.
        int set, stored;
    } genders[] = {{1, CHATGENDER_FEMALE}, {2, CHATGENDER_MALE}, {3, CHATGENDER_NEUTER}, {-1, CHATGENDER_NEUTER}, {0, 0}};
    for (auto &g : genders) {
        be->BotSetChatGender(1, g.set);
        EXPECT_EQ(BotChatStateFromHandle(1)->gender, g.stored) << g.set;
    }
    // A name keeps 31 characters and its terminator; the rest is cut off.
    be->BotSetChatName(1, std::string(40, 'n').c_str());
    EXPECT_EQ(std::string(BotChatStateFromHandle(1)->name), std::string(31, 'n'));

    // no reply chats are ever loaded: no reply, the pending message untouched
    ASSERT_EQ(be->BotLoadChatFile(1, "chat_test.c", "tester"), 0);
    Chat(1, "hello", {"bob"});
    EXPECT_EQ(be->BotReplyChat(1, "hello bot", 1, 1, "a", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(be->BotChatLength(1), 11);  // "hello bob~!": the tilde goes when it is taken
    EXPECT_EQ(Pending(1), "hello bob!");
    EXPECT_EQ(be->BotChatLength(1), 0);
}

TEST_F(BotChat, FreeMessagesAreUsedInTurn) {
    SetupChat();
    int cs = ChatState();
    ASSERT_GT(cs, 0);
    // The chat is asked for as "FREE" here and as "free" below, and both find it, so the case of a
    // type name does not matter. An unknown type counts as 0.
    EXPECT_EQ(be->BotNumInitialChats(cs, "FREE"), 3);
    EXPECT_EQ(be->BotNumInitialChats(cs, "none"), 0);
    std::vector<std::string> got;
    // A chosen message rests for 20 seconds. The first three picks, at 1, 6 and 11, are free again
    // at 21, 26 and 31. At 16 none is free and the oldest is repeated, but that must not restart
    // its rest: a new time of 16 would make the pick of 6 the oldest at 21.5.
    for (float t : {1.0f, 6.0f, 11.0f, 16.0f, 21.5f}) {
        Chat(cs, "free", {}, t);
        got.push_back(Pending(cs));
    }
    EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 3), (std::set<std::string>{"one", "two", "three"}));
    EXPECT_EQ(got[3], got[0]);  // none free: the one chosen longest ago
    EXPECT_EQ(got[4], got[0]);  // its 20 seconds are over, the others' are not

    // a type or chat that is missing leaves the pending message as it was
    Chat(cs, "hello", {"x"});
    Chat(cs, "nosuchtype");
    EXPECT_EQ(Pending(cs), "hello x!");
}

TEST_F(BotChat, MessagesExpandVariablesAndRandomStrings) {
    std::string chain;
    // Two chains are built, nine and ten strings long, in which each string only names the next
    // and the last holds the text. Nine expand without a message. Ten go over the limit, which is
    // reported, though the text still comes out.
    for (int k : {9, 10}) {
        for (int i = 1; i < k; i++) chain += "c" + std::to_string(k) + "_" + std::to_string(i) + " = { c" + std::to_string(k) + "_" + std::to_string(i + 1) + "; }\n";
        chain += "c" + std::to_string(k) + "_" + std::to_string(k) + " = { \"end of " + std::to_string(k) + "\"; }\n";
    }
    chain += "friend = { \"mate\"; }\ngreeting = { \"hello \", friend; }\n";
    WriteBotFile("chain.c", chain);
    // The types "missing" and "range" put a good part before a bad one. The expected "a " shows
    // that what was built before the bad part is kept.
    WriteBotFile("deep.c", "chat \"deep\" { type \"nine\" { c9_1; } type \"ten\" { c10_1; } type \"greet\" { greeting, \"!\"; } "
                           "type \"missing\" { \"a \", nosuch; } type \"range\" { \"a \", 9; } }");
    SetupChat({{"rndfile", "chain.c"}});
    // Used twice, this text would need 400 characters and the message buffer cannot hold them. The
    // second copy is left out whole, so the result is the first copy and not a cut one.
    std::string longVar(200, 'x');
    int deep = ChatState("deep.c", "deep");
    int cs = ChatState();
    ASSERT_TRUE(deep && cs);

    struct {
        int state;
        const char *type;
        std::vector<const char *> vars;
        std::string pending;
        const char *printed;  // null: nothing
    } cases[] = {
        {deep, "greet", {}, "hello mate!", nullptr},
        {deep, "nine", {}, "end of 9", nullptr},
        {deep, "ten", {}, "end of 10", "too many expansions in chat message\n"},
        {deep, "missing", {}, "a ", "BotConstructChat: unknown random string nosuch\n"},
        {deep, "range", {}, "a ", "variable 9 out of range\n"},
        {cs, "hello", {"bob"}, "hello bob!", nullptr},
        {cs, "third", {"a", "b"}, "[]", nullptr},  // variable 3 was not given
        {cs, "twice", {"abc"}, "abcabc", nullptr},
        {cs, "twice", {longVar.c_str()}, longVar, " too long\n"},
    };
    for (auto &c : cases) {
        std::string said = TH_Printed([&] { Chat(c.state, c.type, c.vars); });
        EXPECT_EQ(Pending(c.state), c.pending) << c.type;
        if (c.printed) {
            EXPECT_TRUE(Has(said, c.printed)) << c.type << ": " << said;
        } else {
            // A case without an expected message must print nothing at all, so a stray warning
            // fails it too.
            EXPECT_EQ(said, "") << c.type;
        }
    }
}

TEST_F(BotChat, EnterChatSendsOneSayCommand) {
    SetupChat();
    int cs = ChatState();
    ASSERT_GT(cs, 0);
    struct {
        int mode;
        const char *command;
    } modes[] = {{0, "say"}, {1, "say_team"}, {2, "say"}};
    for (auto &m : modes) {
        Chat(cs, "hello", {"bob"});
        // The fixture collects the commands sent, so the list is emptied before each one to be
        // compared. An entry has the client number, a colon and the command, and client 2
        // therefore gives "2: say ...".
        commands.clear();
        be->BotEnterChat(cs, 2, m.mode);
        EXPECT_EQ(commands, std::string("2: ") + m.command + " hello bob!\n");
        EXPECT_EQ(be->BotChatLength(cs), 0);
    }
    // another player's words in a variable stay inside one command
    Chat(cs, "hello", {"hi\nkill;quit"});
    commands.clear();
    be->BotEnterChat(cs, 0, 0);
    EXPECT_EQ(commands, "0: say hello hikillquit!\n");

    commands.clear();
    be->BotEnterChat(cs, 0, 0);  // nothing pending
    EXPECT_EQ(commands, "");

    // With this variable the message is printed and no command is sent. It still counts as
    // delivered, so nothing remains pending.
    be->Export_BotLibVarSet("bot_testichat", "1");
    Chat(cs, "hello", {"bob"});
    std::string said = TH_Printed([&] { be->BotEnterChat(cs, 0, 1); });
    EXPECT_EQ(commands, "");
    EXPECT_TRUE(Has(said, "hello bob!\n")) << said;
    EXPECT_EQ(be->BotChatLength(cs), 0);
}

TEST_F(BotChat, StatesShareOneChatUnlessReloading) {
    SetupChat();
    std::string first, second;
    // The first load reads the file and says so. The second finds the chat in the cache and prints
    // nothing, and both states then point to the same record.
    int a = ChatState("chat_test.c", "other", &first);
    int b = ChatState("chat_test.c", "other", &second);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(Has(first, "loaded other from chat_test.c\n")) << first;
    EXPECT_EQ(second, "");
    EXPECT_EQ(BotChatStateFromHandle(a)->chat, BotChatStateFromHandle(b)->chat);
    // one set of recently used times: b gets the message a did not
    Chat(a, "free", {}, 1);
    // Both picks happen at time 1. Since a's message is marked as used in the shared chat, b has
    // only the other of the two left.
    Chat(b, "free", {}, 1);
    std::string fromA = Pending(a), fromB = Pending(b);
    EXPECT_NE(fromA, fromB);
    EXPECT_EQ(std::set<std::string>({fromA, fromB}), (std::set<std::string>{"first", "second"}));

    // reloading: a chat of its own, read again
    be->Export_BotLibVarSet("bot_reloadcharacters", "1");
    std::string third;
    int c = ChatState("chat_test.c", "other", &third);
    ASSERT_GT(c, 0);
    EXPECT_TRUE(Has(third, "loaded other from chat_test.c\n")) << third;
    EXPECT_NE(BotChatStateFromHandle(c)->chat, BotChatStateFromHandle(a)->chat);
    // a shared chat outlives a state freed while reloading
    be->BotFreeChatState(a);
    be->BotFreeChatState(c);
    Chat(b, "free", {}, 30);
    EXPECT_NE(Pending(b), "");
}

// A game that keeps the library set up across a level change: the chat
// setup's files and the console message heap are still what it read.
TEST_F(BotChat, SetupOutlivesALevelChange) {
    // The heap of three is filled by one message queued before the change and two after it. The
    // refusal of a fourth shows that its size and its records came through unchanged.
    SetupChat({{"max_messages", "3"}});
    int cs = ChatState();
    ASSERT_GT(cs, 0);
    be->BotQueueConsoleMessage(cs, 1, "before");
    LevelChange();

    be->BotQueueConsoleMessage(cs, 2, "after");
    botConsoleMessage_t cm;
    EXPECT_EQ(be->BotNextConsoleMessage(cs, &cm), 1);
    EXPECT_STREQ(cm.message, "before");
    EXPECT_EQ(be->BotNumConsoleMessages(cs), 2);
    be->BotQueueConsoleMessage(cs, 3, "third");
    std::string said = TH_Printed([&] { be->BotQueueConsoleMessage(cs, 4, "fourth"); });
    EXPECT_TRUE(Has(said, "empty console message heap\n")) << said;

    // The synonyms, the match templates and the random strings are kept apart, so each is used
    // once after the level change to show that its data can still be read.
    char line[MAX_MESSAGE_SIZE] = "see u lol";
    be->BotReplaceSynonyms(line, 1);
    EXPECT_STREQ(line, "see you laughing out loud");
    botMatch_t m;
    ASSERT_EQ(be->BotFindMatch("bob says hello", &m, 1), 1);
    EXPECT_EQ(m.type, 2);
    const char *greeting = RandomString("greeting");
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(std::string(greeting).substr(0, 6), "hello ");
}

// A second chat setup without a shutdown reads the files again in place of
// the first ones: the states keep their chats, their queues (records of the
// heap that went) start empty, and the zone holds what it held.
TEST_F(BotChat, NewSetupReplacesWhatTheFirstRead) {
    SetupChat({{"max_messages", "2"}});
    int cs = ChatState();
    ASSERT_GT(cs, 0);
    // Two messages fill the heap. The two queued after the new setup can only fit if that setup
    // made a fresh heap.
    be->BotQueueConsoleMessage(cs, 1, "one");
    be->BotQueueConsoleMessage(cs, 1, "two");
    int before = Z_AvailableMemory();
    WriteBotFile("empty_syn.c", "1 { }\n");  // loads, and holds no group
    be->Export_BotLibVarSet("synfile", "empty_syn.c");
    int after[2];
    // The first pass replaces what was read from the original files, and the second replaces its
    // own result. Equal memory after both means that a repeated setup gives back as much as it
    // takes.
    for (int &zone : after) {
        BotSetupChatAI();
        zone = Z_AvailableMemory();
        EXPECT_EQ(be->BotNumConsoleMessages(cs), 0);
        EXPECT_EQ(be->BotNextConsoleMessage(cs, nullptr), 0);
    }
    EXPECT_GT(after[0], before);  // the first synonyms went, the empty file keeps nothing
    EXPECT_EQ(after[1], after[0]);
    be->BotQueueConsoleMessage(cs, 1, "three");
    be->BotQueueConsoleMessage(cs, 1, "four");
    EXPECT_EQ(be->BotNumConsoleMessages(cs), 2);
    char line[MAX_MESSAGE_SIZE] = "see u";
    be->BotReplaceSynonyms(line, 1);
    EXPECT_STREQ(line, "see u");  // the new file's (no) synonyms
    Chat(cs, "free", {}, 1);
    EXPECT_NE(Pending(cs), "");
}

TEST_F(BotChat, SixtyFifthChatIsRefused) {
    std::string many;
    // The loop runs up to and including MAX_CHATCACHE, which makes 65 chats, c0 to c64, one more
    // than the table has room for.
    for (int i = 0; i <= MAX_CHATCACHE; i++) many += "chat \"c" + std::to_string(i) + "\" { type \"t\" { \"x\"; } }\n";
    WriteBotFile("many.c", many);
    SetupChat();
    int cs = be->BotAllocChatState();
    // A single state loads them one after another. Going on to the next chat does not give up the
    // slot of the one before, so the table fills although only one state is in use.
    for (int i = 0; i < MAX_CHATCACHE; i++) ASSERT_EQ(be->BotLoadChatFile(cs, "many.c", ("c" + std::to_string(i)).c_str()), 0) << i;
    EXPECT_EQ(be->BotLoadChatFile(cs, "many.c", "c3"), 0);  // cached
    std::string said = TH_Printed([&] { EXPECT_EQ(be->BotLoadChatFile(cs, "many.c", "c64"), BOTLIBERR_CANNOT_LOAD_CHAT); });
    EXPECT_TRUE(Has(said, "ichatdata table full; couldn't load chat c64 from many.c\n")) << said;
    // The refused load also takes away the chat the state had, c3. The state stays valid without
    // one, and a message asked of it leaves nothing pending.
    EXPECT_EQ(BotChatStateFromHandle(cs)->chat, nullptr);
    Chat(cs, "t");
    EXPECT_EQ(be->BotChatLength(cs), 0);
}
