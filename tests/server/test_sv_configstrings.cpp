// Configstrings and client userinfo: storing, sending to active clients at
// once and to primed ones later, the split of long texts, and the checks of
// indexes and buffer sizes.
#include <functional>

#include "server/sv_fixture.h"

// Starts and spawns a server for each test, puts client slots into chosen states by hand, and
// calls the configstring and userinfo functions directly. What a slot would be sent is read back
// from its ring of reliable commands, so no network traffic is needed. The tests write into
// svs.clients, so the start and spawn in SetUp have to come first.
class ConfigstringTest : public ServerTest {
   protected:
    void SetUp() override {
        ServerTest::SetUp();
        StartServer();
        ASSERT_FALSE(Spawn().raised);
    }
    // The reliable commands queued for a slot since the test began.
    static std::vector<std::string> Commands(int slot) {
        std::vector<std::string> out;
        svClient_t *cl = &svs.clients[slot];
        // Command numbers keep growing, and the mask maps them onto the ring, so its size must be
        // a power of two. With 64 entries, command 65 lands in entry 1. Acknowledged commands are
        // left out.
        for (int i = cl->commandAcknowledged + 1; i <= cl->commandSequence; i++)
            out.push_back(cl->commandRing[i & (MAX_RELIABLE_COMMANDS - 1)]);
        return out;
    }
};

TEST_F(ConfigstringTest, ActiveClientsGetChangesOnceAndPrimedOnesLater) {
    // The three states cover the three outcomes: a command at once, a dirty flag for later, and
    // neither.
    svs.clients[0].state = CS_ACTIVE;
    svs.clients[1].state = CS_PRIMED;
    svs.clients[2].state = CS_CONNECTED;

    SV_SetConfigstring(5, "first");
    SV_SetConfigstring(5, "first");  // unchanged: nothing is sent
    EXPECT_EQ(Configstring(5), "first");
    ASSERT_EQ(Commands(0), std::vector<std::string>{"cs 5 \"first\"\n"});
    EXPECT_TRUE(Commands(1).empty());
    EXPECT_TRUE(svs.clients[1].configstringDirty[5]);
    EXPECT_FALSE(svs.clients[2].configstringDirty[5]);

    // a primed client gets what changed when it turns active
    SV_UpdateConfigstrings(&svs.clients[1]);
    EXPECT_EQ(Commands(1), std::vector<std::string>{"cs 5 \"first\"\n"});
    EXPECT_FALSE(svs.clients[1].configstringDirty[5]);

    // NULL is the empty text
    SV_SetConfigstring(5, nullptr);
    EXPECT_EQ(Configstring(5), "");
    // Nothing has been acknowledged, so "first" is still in the list and only the last entry is
    // new.
    EXPECT_EQ(Commands(0).back(), "cs 5 \"\"\n");

    // while loading, changes are only stored
    sv.state = SERVER_LOADING;
    SV_SetConfigstring(6, "quiet");
    EXPECT_EQ(Configstring(6), "quiet");
    // Still the two commands for index 5; the text for index 6 has queued none.
    EXPECT_EQ(Commands(0).size(), 2u);
    // The state stays SERVER_LOADING, so this flag alone lets the next change go out. That change
    // needs a new text, because an unchanged one is never sent.
    sv.restarting = qtrue;  // as during a map restart
    SV_SetConfigstring(6, "loud");
    EXPECT_EQ(Commands(0).back(), "cs 6 \"loud\"\n");
}

TEST_F(ConfigstringTest, LongTextsGoInPiecesOf999) {
    svs.clients[0].state = CS_ACTIVE;
    // Up to 999 characters fit in one "cs". Longer texts open with "bcs0", continue with "bcs1"
    // and close with "bcs2": 2500 splits into 999 + 999 + 502, while 1000 needs no middle piece.
    struct {
        int length;
        std::vector<std::string> words;
        std::vector<size_t> pieces;
    } cases[] = {
        {999, {"cs"}, {999}},
        {1000, {"bcs0", "bcs2"}, {999, 1}},
        {1998, {"bcs0", "bcs2"}, {999, 999}},
        {2500, {"bcs0", "bcs1", "bcs2"}, {999, 999, 502}},
    };
    int value = 0;
    for (auto &c : cases) {
        // Each case has its own letter, so text left from an earlier case would show up in the
        // joined result.
        std::string text(c.length, 'a' + value++);
        // Marks everything sent so far as acknowledged, so that Commands(0) returns this case's
        // pieces only.
        svs.clients[0].commandAcknowledged = svs.clients[0].commandSequence;
        SV_SetConfigstring(7, text.c_str());
        std::vector<std::string> sent = Commands(0);
        ASSERT_EQ(sent.size(), c.words.size()) << c.length;
        std::string joined;
        for (size_t i = 0; i < sent.size(); i++) {
            std::string prefix = c.words[i] + " 7 \"";
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            ASSERT_EQ(sent[i].rfind(prefix, 0), 0u) << sent[i].substr(0, 12);
            ASSERT_EQ(sent[i].substr(sent[i].size() - 2), "\"\n");
            std::string piece = sent[i].substr(prefix.size(), sent[i].size() - prefix.size() - 2);
            EXPECT_EQ(piece.size(), c.pieces[i]) << c.length << " piece " << i;
            joined += piece;
        }
        EXPECT_EQ(joined, text);
    }
}

TEST_F(ConfigstringTest, ServerinfoIsWithheldFromEntitiesThatAskSo) {
    svs.clients[0].state = CS_ACTIVE;
    svs.clients[0].gentity = SV_GentityNum(0);
    svs.clients[0].gentity->r.svFlags |= SVF_NOSERVERINFO;
    svs.clients[1].state = CS_PRIMED;
    // Both slots share entity 0 and with it the SVF_NOSERVERINFO flag, so one setting covers the
    // immediate and the deferred path.
    svs.clients[1].gentity = SV_GentityNum(0);

    SV_SetConfigstring(CS_SERVERINFO, "\\changed\\1");
    // An ordinary index as a control: it shows that commands do reach the slot and only the
    // serverinfo is held back.
    SV_SetConfigstring(9, "other");
    EXPECT_EQ(Commands(0), std::vector<std::string>{"cs 9 \"other\"\n"});
    // deferred: still withheld, and its flag stays set
    SV_UpdateConfigstrings(&svs.clients[1]);
    EXPECT_EQ(Commands(1), std::vector<std::string>{"cs 9 \"other\"\n"});
    EXPECT_TRUE(svs.clients[1].configstringDirty[CS_SERVERINFO]);
}

TEST_F(ConfigstringTest, GetCopiesWithTruncationAndBadArgumentsAreDropErrors) {
    SV_SetConfigstring(12, "configstring");
    char buf[7];
    // Seven bytes hold six characters and the terminating zero, hence "config".
    SV_GetConfigstring(12, buf, sizeof(buf));
    EXPECT_STREQ(buf, "config");

    struct {
        std::function<void()> call;
        const char *error;
    } cases[] = {
        {[] { SV_SetConfigstring(1024, "x"); }, "SV_SetConfigstring: bad index 1024"},
        {[] { SV_SetConfigstring(-1, "x"); }, "SV_SetConfigstring: bad index -1"},
        {[&] { SV_GetConfigstring(3, buf, 0); }, "SV_GetConfigstring: bufferSize == 0"},
        {[&] { SV_GetConfigstring(1024, buf, 7); }, "SV_GetConfigstring: bad index 1024"},
        {[] { SV_SetUserinfo(8, "x"); }, "SV_SetUserinfo: bad index 8"},
        {[&] { SV_GetUserinfo(-1, buf, 7); }, "SV_GetUserinfo: bad index -1"},
        {[&] { SV_GetUserinfo(0, buf, -5); }, "SV_GetUserinfo: bufferSize == -5"},
    };
    for (auto &c : cases) {
        // Several errors are raised within one test, so each case starts from a cleared error
        // state.
        Com_ClearErrorState();
        thError_t e = TH_Catch(c.call);
        EXPECT_TRUE(e.raised) << c.error;
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_STREQ(e.text, c.error);
    }
}

TEST_F(ConfigstringTest, UserinfoSetsTheNameAndIsCopiedOut) {
    std::string longName(40, 'n');
    SV_SetUserinfo(3, ("\\name\\" + longName + "\\rate\\25000").c_str());
    // The 40-character name is cut to 31 in the client's name field, while the userinfo keeps it
    // whole.
    EXPECT_EQ(std::string(svs.clients[3].name), longName.substr(0, 31));
    char buf[MAX_INFO_STRING];
    SV_GetUserinfo(3, buf, sizeof(buf));
    EXPECT_EQ(std::string(buf), "\\name\\" + longName + "\\rate\\25000");
    // Six bytes leave room for the five characters of "\name" and the terminating zero.
    SV_GetUserinfo(3, buf, 6);
    EXPECT_STREQ(buf, "\\name");

    // a userinfo longer than the slot holds is cut to 1023 characters
    std::string huge = "\\name\\x\\pad\\" + std::string(1200, 'p');
    // The text has 12 + 1200 characters. The name stands at the front, so it survives the cut.
    SV_SetUserinfo(3, huge.c_str());
    EXPECT_EQ(strlen(svs.clients[3].userinfo), 1023u);
    EXPECT_STREQ(svs.clients[3].name, "x");

    // A null userinfo counts as empty and also clears the name set before.
    SV_SetUserinfo(3, nullptr);
    EXPECT_STREQ(svs.clients[3].userinfo, "");
    EXPECT_STREQ(svs.clients[3].name, "");
}
