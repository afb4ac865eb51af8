// bot_fixture.h -- a bot library test: the core with a file system over a
// temporary install and home folder, and the library bound through the
// server's own import table. The client commands the library sends are
// recorded instead of run (there are no client slots without a map).
#pragma once

#include <string>
#include <vector>

#include "bots/bots_local.h"
#include "collision/collision_public.h"
#include "support/fs_fixture.h"
#include "support/bot_files.h"
#include "server/server_public.h"

class BotLibFixture : public FsTest {
  protected:
    botlibImport_t import{};
    botlibExport_t *be = nullptr;
    static inline std::string commands;  // "<client>: <command>\n" per command sent

    static void RecordCommand(int client, const char *command) { commands += std::to_string(client) + ": " + command + "\n"; }

    void SetUp() override {
        FsTest::SetUp();
        // the shared bot files: setup needs at least the weapon configuration
        WritePk3(home.path, BASEGAME "/botfiles.pk3", BF_BotFiles());
        StartFS();
        SV_BotFillImport(&import);
        import.BotClientCommand = RecordCommand;
        commands.clear();
        be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
        ASSERT_NE(be, nullptr);
    }

    void TearDown() override {
        thError_t e = TH_Catch([this] {
            if (botlibglobals.setup) be->Export_BotLibShutdown();
            LibVarDeAllocAll();  // variables set without a setup
        });
        EXPECT_FALSE(e.raised) << e.text;
        FsTest::TearDown();
    }

    // A loose file under "botfiles" in the home folder.
    void WriteBotFile(const std::string &rel, const std::string &text) { Write(home.path, BASEGAME "/botfiles/" + rel, text); }

    // What a level change does to the library's memory while the game keeps
    // it set up: the server clears the map and the hunk, and the next level's
    // data fill the hunk where the old blocks were.
    static void LevelChange() {
        CM_ClearMap();
        int before = Hunk_MemoryRemaining();
        Hunk_Clear();
        int used = Hunk_MemoryRemaining() - before;
        for (hunkPref_t end : {HUNKPREF_LOW, HUNKPREF_HIGH}) {
            int size = used < Hunk_MemoryRemaining() / 2 ? used : Hunk_MemoryRemaining() / 2;
            if (size > 0) memset(Hunk_Alloc(size, end), 0xa5, size);
        }
        Hunk_Clear();
    }

    // Sets the library up with the given clients; the test fails unless it succeeds.
    void Setup(const char *maxClients = "4") {
        be->Export_BotLibVarSet("maxclients", maxClients);
        be->Export_BotLibVarSet("maxentities", "1024");
        ASSERT_EQ(be->Export_BotLibSetup(), 0);
    }
};

// Script tests: the lexer and precompiler over texts in memory and files
// under "botfiles" in the temporary folders.
class ScriptFixture : public BotLibFixture {
  protected:
    struct tok_t {
        std::string text;
        int type, subtype;
        uint32_t intValue;
        float floatValue;
        int line;
    };

    void TearDown() override {
        for (int i = 1; i < MAX_SOURCEFILES; i++) PC_FreeSourceHandle(i);
        PS_SetBaseFolder("");
        BotLibFixture::TearDown();
    }

    static tok_t Tok(const scriptToken_t &t) { return {t.text, t.type, t.subtype, t.intValue, t.floatValue, t.line}; }

    // Every token the lexer reads from the text, and what it printed.
    static std::vector<tok_t> Lex(const std::string &text, int flags = 0, std::string *printed = nullptr) {
        std::vector<tok_t> out;
        std::string said = TH_Printed([&] {
            script_t *script = LoadScriptMemory(text.data(), (int)text.size(), "test");
            SetScriptFlags(script, flags);
            scriptToken_t token;
            while (PS_ReadToken(script, &token)) out.push_back(Tok(token));
            FreeScript(script);
        });
        if (printed) *printed = said;
        return out;
    }

    // Every preprocessed token of the source until the read ends.
    static std::vector<tok_t> Preprocess(pcSource_t *source, std::string *printed = nullptr) {
        std::vector<tok_t> out;
        std::string said = TH_Printed([&] {
            scriptToken_t token;
            while (PC_ReadToken(source, &token)) out.push_back(Tok(token));
        });
        if (printed) *printed = said;
        return out;
    }

    static std::vector<tok_t> Preprocess(const std::string &text, std::string *printed = nullptr, const char *name = "test") {
        pcSource_t *source = LoadSourceMemory(text.data(), (int)text.size(), name);
        std::vector<tok_t> out = Preprocess(source, printed);
        FreeSource(source);
        return out;
    }

    // The token texts joined by blanks.
    static std::string Texts(const std::vector<tok_t> &tokens) {
        std::string s;
        for (const tok_t &t : tokens) s += (s.empty() ? "" : " ") + t.text;
        return s;
    }

    // Reads the text through the precompiler: the tokens read before the read
    // ends, and the message it printed (nothing at all when printed is "").
    static void ExpectRead(const std::string &text, const char *tokens, const char *printed) {
        std::string said;
        EXPECT_EQ(Texts(Preprocess(text, &said)), tokens) << text;
        if (printed[0]) EXPECT_NE(said.find(printed), std::string::npos) << text << "\n" << said;
        else EXPECT_EQ(said, "") << text;
    }

};
