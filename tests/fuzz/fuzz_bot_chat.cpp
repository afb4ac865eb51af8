// fuzz_bot_chat.cpp -- mutated synonym, random-string, match and chat files,
// read through the real file system at chat setup, then chat lines matched,
// their variables copied, synonyms replaced in place, and every chat type's
// message built and sent. Damaged files must end in refused loads; nothing
// may write outside a 256-byte chat buffer, read outside a match record, or
// keep zone memory after the chat shutdown.
//
// Input: the four files and then the chat lines (one a line), each part ended
// by a zero byte. The chat file's chat "tester" is loaded.
#include "bots/bots_local.h"
#include "fuzz/fuzz.h"
#include "support/bot_files.h"

static thTempDir_t fz_dir;

static const char *const fz_files[] = {"fuzz_syn.c", "fuzz_rnd.c", "fuzz_match.c", "fuzz_chat.c"};

void FZ_Init(void) {
    FZ_StartBotLibrary(&fz_dir);
    LibVarSet("synfile", fz_files[0]);
    LibVarSet("rndfile", fz_files[1]);
    LibVarSet("matchfile", fz_files[2]);
    LibVarSet("max_messages", "4");
    botlibglobals.maxClients = 1;  // chat goes out as client 0's commands (no server: dropped)
    botDeveloper = 1;              // the integrity check of loaded chats
    // the first setup creates the library variables it reads: not a leak
    BotSetupChatAI();
    BotShutdownChatAI();
    // the library takes hunk memory only while no mark is set: nothing else
    // is on the hunk, so each input clears it all
    Hunk_ClearToMark();
}

// A chat buffer between guards that must stay as they were.
struct fzGuardedText_t {
    char text[MAX_MESSAGE_SIZE];
    unsigned char after[32];
};

static void FZ_UseLine(int cs, const char *line, botMatch_t *match) {
    fzGuardedText_t *g = (fzGuardedText_t *)malloc(sizeof(fzGuardedText_t));
    memset(g->after, 0xa5, sizeof(g->after));
    Y_strncpyz(g->text, line, sizeof(g->text));
    BotReplaceSynonyms(g->text, 0xffffffffu);
    UnifyWhiteSpaces(g->text);
    BotReplaceWeightedSynonyms(g->text, 0xffffffffu);
    for (unsigned char c : g->after) {
        if (c != 0xa5) {
            fprintf(stderr, "synonym replacement wrote past the chat buffer\n");
            abort();
        }
    }
    (void)StringContains(line, g->text, 0);
    free(g);

    BotQueueConsoleMessage(cs, 1, line);
    if (BotFindMatch(line, match, 0xffffffffu)) {
        char var[MAX_MESSAGE_SIZE];
        for (int i = 0; i < MAX_MATCHVARIABLES; i++) BotMatchVariable(match, i, var, (int)sizeof(var));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    // the four files, then the lines
    const char *text = (const char *)data;
    size_t at = 0;
    for (const char *file : fz_files) {
        size_t end = at;
        while (end < size && data[end]) end++;
        TH_WriteFile(fz_dir.path, va(BASEGAME "/botfiles/%s", file), text + at, end - at);
        at = end < size ? end + 1 : size;
    }
    std::string lines(text + at, size - at);

    int before = Z_AvailableMemory();
    FZ_NoError("chat", [&] {
        BotSetupChatAI();
        int cs = BotAllocChatState();
        BotLoadChatFile(cs, fz_files[3], "tester");
        botMatch_t match;
        memset(&match, 0, sizeof(match));
        float time = 0;
        for (size_t start = 0; start < lines.size();) {
            size_t end = lines.find('\n', start);
            if (end == std::string::npos) end = lines.size();
            std::string line = lines.substr(start, end - start);
            AAS_StartFrame(time += 5);
            FZ_UseLine(cs, line.c_str(), &match);
            start = end + 1;
        }
        // every type of the chat, with the last match's variables as texts
        const botChatState_t *state = BotChatStateFromHandle(cs);
        char vars[MAX_MATCHVARIABLES][MAX_MESSAGE_SIZE];
        const char *v[MAX_MATCHVARIABLES];
        for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
            BotMatchVariable(&match, i, vars[i], (int)sizeof(vars[i]));
            v[i] = vars[i];
        }
        int sends = 0;
        for (const chatType_t *t = state->chat ? state->chat->types : nullptr; t && sends < 64; t = t->next, sends++) {
            BotInitialChat(cs, t->name, -1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            if (BotChatLength(cs) >= MAX_MESSAGE_SIZE) abort();
            if (sends & 1) {
                BotEnterChat(cs, 0, sends & 2 ? 1 : 0);
            } else {
                char out[64];
                BotGetChatMessage(cs, out, (int)sizeof(out));
            }
        }
        BotShutdownChatAI();
    });
    Hunk_ClearToMark();
    FZ_ExpectZoneBack(before, "the chat");
    return 0;
}

void FZ_WriteSeeds(void) {
    std::string seed;
    for (const char *name : {"botfiles/syn.c", "botfiles/rnd.c", "botfiles/match.c", "botfiles/chat_test.c"}) {
        for (const pk3Member_t &m : BF_BotFiles()) {
            if (m.name == name) seed += m.data;
        }
        seed += '\0';
    }
    seed += "Hi there\nbob says hello u lol\nkill the bot now\nfrag ~~you~~ l8r\n";
    FZ_Seed("shared", seed);
    static const char nested[] =
        "1 { 2 { [(\"a b\", 1), (\"b\", 2)] } }\0a = { b; }\nb = { a, 0; }\0"
        "1 { 0, \" \" | \"\", \"x\" | \"\" = (1, 2); = (3, 4); }\0"
        "chat \"tester\" { type \"t\" { a, 0, 1, \"~\"; } type \"u\" { 7; } }\0b b b\n\n";
    FZ_Seed("nested", nested, sizeof(nested) - 1);
}
