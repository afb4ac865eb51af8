// bot_files.cpp -- the shared "botfiles" set; each group of files is written
// by its own function so that tests can see which ones the library reads.
#include "bot_files.h"

namespace {

void Add(std::vector<pk3Member_t> &files, const char *name, const char *text) { files.push_back({std::string("botfiles/") + name, text}); }

// Weapon configuration, weapon and item weights, default and one character.
void AddWeaponAndCharacterFiles(std::vector<pk3Member_t> &files) { (void)files; (void)Add; }

// Console message matching and chat files: synonyms (context 1 is plain
// chat), random strings, match templates, and the initial chats of
// "chat_test.c" (chats "tester" and "other").
void AddChatFiles(std::vector<pk3Member_t> &files) {
    Add(files, "syn.c",
        "// synonym groups; the first entry of each is the word they become\n"
        "#define CONTEXT_NORMAL 1\n"
        "#define CONTEXT_SLANG 1024\n"
        "CONTEXT_NORMAL\n"
        "{\n"
        "\t[(\"you\", 1), (\"u\", 1)]\n"
        "\t[(\"laughing out loud\", 1), (\"lol\", 1)]\n"
        "\tCONTEXT_SLANG\n"
        "\t{\n"
        "\t\t[(\"later\", 0.5), (\"l8r\", 0.5)]\n"
        "\t}\n"
        "}\n");
    Add(files, "rnd.c",
        "friend = { \"mate\"; \"pal\"; }\n"
        "greeting = { \"hello \", friend; }\n");
    Add(files, "match.c",
        "#define MSG_HELLO 1\n"
        "#define MSG_SAYS 2\n"
        "#define MSG_KILL 3\n"
        "1\n"
        "{\n"
        "\t\"hi \", 0 = (MSG_HELLO, 0);\n"
        "\t0, \" says \", 1 = (MSG_SAYS, 0);\n"
        "\t\"kill \" | \"frag \", 0, \" now\" | \"\" = (MSG_KILL, 4);\n"
        "}\n");
    Add(files, "chat_test.c",
        "chat \"tester\"\n"
        "{\n"
        "\ttype \"free\"\n"
        "\t{\n"
        "\t\t\"one\";\n"
        "\t\t\"two\";\n"
        "\t\t\"three\";\n"
        "\t}\n"
        "\ttype \"hello\"\n"
        "\t{\n"
        "\t\t\"hello \", 0, \"~!\";\n"
        "\t}\n"
        "\ttype \"twice\"\n"
        "\t{\n"
        "\t\t0, 0;\n"
        "\t}\n"
        "\ttype \"third\"\n"
        "\t{\n"
        "\t\t\"[\", 3, \"]\";\n"
        "\t}\n"
        "\ttype \"greet\"\n"
        "\t{\n"
        "\t\tgreeting, \"!\";\n"
        "\t}\n"
        "}\n"
        "chat \"other\"\n"
        "{\n"
        "\ttype \"free\"\n"
        "\t{\n"
        "\t\t\"first\";\n"
        "\t\t\"second\";\n"
        "\t}\n"
        "}\n");
}

// Item configuration.
void AddItemFiles(std::vector<pk3Member_t> &files) { (void)files; }

}  // namespace

std::vector<pk3Member_t> BF_BotFiles() {
    std::vector<pk3Member_t> files;
    AddWeaponAndCharacterFiles(files);
    AddChatFiles(files);
    AddItemFiles(files);
    return files;
}

bool BF_WritePk3(const std::string &path) { return PK3_Write(path, BF_BotFiles()); }
