// bot_files.cpp -- the shared "botfiles" set; each group of files is written
// by its own function so that tests can see which ones the library reads.
#include "bot_files.h"

namespace {

// Builds the members of a bot file archive in memory, each a name under botfiles/ with its script
// text. Three group functions append to one list, which BF_BotFiles returns and BF_WritePk3
// stores. The texts depend on each other by name: weapon and weight files include inv.h,
// characters include chars.h and name the weight files, and the chats use a random string from
// rnd.c. A renamed file or macro has to change in every text that mentions it.
void Add(std::vector<pk3Member_t> &files, const char *name, const char *text) { files.push_back({std::string("botfiles/") + name, text}); }

// Weapon configuration, weapon and item weights, default and one character.
void AddWeaponAndCharacterFiles(std::vector<pk3Member_t> &files) {
    // The weapon and weight files use these numbers through the macros alone, so a number is
    // changed only here. A gun and its ammunition are separate entries: the scattergun is 11, its
    // pellets 20.
    Add(files, "inv.h",
        "// inventory numbers the weight files switch on\n"
        "#define INVENTORY_HEALTH 1\n"
        "#define INVENTORY_ARMOR 2\n"
        "#define INVENTORY_BLADE 10\n"
        "#define INVENTORY_SCATTERGUN 11\n"
        "#define INVENTORY_REPEATER 12\n"
        "#define INVENTORY_LAUNCHER 13\n"
        "#define INVENTORY_PELLETS 20\n"
        "#define INVENTORY_SLUGS 21\n"
        "#define INVENTORY_ROCKETS 22\n");
    // A weapon names its projectile, and "rocket" stands after the Launcher, so that link can be
    // made only once the whole file is read. The Blade has no ammunition entry, while the other
    // three use one unit of theirs.
    Add(files, "weapons.c",
        "#include \"inv.h\"\n"
        "#define WP_BLADE 1\n"
        "#define WP_SCATTERGUN 2\n"
        "#define WP_REPEATER 3\n"
        "#define WP_LAUNCHER 4\n"
        "\n"
        "projectileinfo\n{\n\tname \"edge\"\n\tdamage 50\n\tdamagetype 1\n}\n"
        "projectileinfo\n{\n\tname \"pellet\"\n\tdamage 10\n\tdamagetype 2\n}\n"
        "projectileinfo\n{\n\tname \"slug\"\n\tdamage 7\n\tdamagetype 2\n}\n"
        "\n"
        "weaponinfo\n{\n\tname \"Blade\"\n\tnumber WP_BLADE\n\tmodel \"models/weapons/blade.md3\"\n"
        "\tweaponindex WP_BLADE\n\tprojectile \"edge\"\n\tnumprojectiles 1\n\tspeed 0\n\tactivate 0.4\n}\n"
        "weaponinfo\n{\n\tname \"Scattergun\"\n\tnumber WP_SCATTERGUN\n\tmodel \"models/weapons/scattergun.md3\"\n"
        "\tweaponindex WP_SCATTERGUN\n\tprojectile \"pellet\"\n\tnumprojectiles 11\n\thspread 10\n\tvspread 10\n"
        "\tammoindex INVENTORY_PELLETS\n\tammoamount 1\n\toffset { 0, 0, 8 }\n}\n"
        "weaponinfo\n{\n\tname \"Repeater\"\n\tnumber WP_REPEATER\n\tmodel \"models/weapons/repeater.md3\"\n"
        "\tweaponindex WP_REPEATER\n\tprojectile \"slug\"\n\tnumprojectiles 1\n\thspread 2\n\tvspread 2\n"
        "\tammoindex INVENTORY_SLUGS\n\tammoamount 1\n\treload 0.1\n}\n"
        "weaponinfo\n{\n\tname \"Launcher\"\n\tnumber WP_LAUNCHER\n\tmodel \"models/weapons/launcher.md3\"\n"
        "\tweaponindex WP_LAUNCHER\n\tprojectile \"rocket\"\n\tnumprojectiles 1\n\tspeed 900\n"
        "\tammoindex INVENTORY_ROCKETS\n\tammoamount 1\n\trecoil { 0, 0, 5 }\n}\n"
        "// defined after the weapon that fires it\n"
        "projectileinfo\n{\n\tname \"rocket\"\n\tdamage 100\n\tradius 120\n\tdamagetype 4\n\tpush 1.5\n}\n");
    // weapon weights: the blade always a little, the others with their ammunition
    Add(files, "bots/default_w.c",
        "#include \"inv.h\"\n"
        "#define GUN(inv, ammo, w) switch (inv) { case 1: return 0; default: { switch (ammo) { case 1: return 0; "
        "default: return w; } } }\n"
        "weight \"Blade\"\n{\n\treturn 10;\n}\n"
        "weight \"Scattergun\"\n{\n\tGUN(INVENTORY_SCATTERGUN, INVENTORY_PELLETS, balance(60, 50, 70))\n}\n"
        "weight \"Repeater\"\n{\n\tGUN(INVENTORY_REPEATER, INVENTORY_SLUGS, 40)\n}\n"
        "weight \"Launcher\"\n{\n\tGUN(INVENTORY_LAUNCHER, INVENTORY_ROCKETS, balance(90, 80, 100))\n}\n");
    // item weights: health matters more the less there is
    Add(files, "bots/default_i.c",
        "#include \"inv.h\"\n"
        "weight \"item_health\"\n{\n\tswitch (INVENTORY_HEALTH)\n\t{\n\t\tcase 50: return balance(100, 80, 120);\n"
        "\t\tcase 100: return 40;\n\t\tdefault: return 0;\n\t}\n}\n"
        "weight \"item_armor\"\n{\n\tswitch (INVENTORY_ARMOR)\n\t{\n\t\tcase 100: return balance(50, 40, 60);\n"
        "\t\tdefault: return 10;\n\t}\n}\n"
        "weight \"weapon_launcher\"\n{\n\tswitch (INVENTORY_LAUNCHER)\n\t{\n\t\tcase 1: return balance(90, 70, 110);\n"
        "\t\tdefault: return 0;\n\t}\n}\n"
        "weight \"ammo_rockets\"\n{\n\treturn balance(20, 10, 30);\n}\n");
    // characteristic numbers the game reads
    Add(files, "chars.h",
        "#define CHARACTERISTIC_NAME 0\n"
        "#define CHARACTERISTIC_GENDER 1\n"
        "#define CHARACTERISTIC_ATTACK_SKILL 2\n"
        "#define CHARACTERISTIC_WEAPONWEIGHTS 3\n"
        "#define CHARACTERISTIC_ITEMWEIGHTS 4\n"
        "#define CHARACTERISTIC_REACTIONTIME 5\n"
        "#define CHARACTERISTIC_AIM_ACCURACY 6\n"
        "#define CHARACTERISTIC_CHAT_FILE 7\n"
        "#define CHARACTERISTIC_CHAT_NAME 8\n"
        "#define CHARACTERISTIC_JUMPER 9\n");
    // the default character: every characteristic, at every skill it has
    std::string defaults;
    // The tester character below has blocks for the same skills, so each of them has a default
    // block of equal skill for what it leaves out, such as gender and weights.
    for (int skill : {1, 4, 5}) {
        // The digit goes into two values: skill 4 gives attack skill 4.0 and aim accuracy 0.4.
        // This suits single digits only, as 10 would give accuracy 0.10, below that of skill 4.
        defaults += "skill " + std::to_string(skill) +
                    "\n{\n"
                    "\tCHARACTERISTIC_NAME \"default\"\n"
                    "\tCHARACTERISTIC_GENDER \"it\"\n"
                    "\tCHARACTERISTIC_ATTACK_SKILL " + std::to_string(skill) + ".0\n"
                    "\tCHARACTERISTIC_WEAPONWEIGHTS \"bots/default_w.c\"\n"
                    "\tCHARACTERISTIC_ITEMWEIGHTS \"bots/default_i.c\"\n"
                    "\tCHARACTERISTIC_REACTIONTIME 2.0\n"
                    "\tCHARACTERISTIC_AIM_ACCURACY 0." + std::to_string(skill) + "\n"
                    "\tCHARACTERISTIC_CHAT_FILE \"bots/default_t.c\"\n"
                    "\tCHARACTERISTIC_CHAT_NAME \"default\"\n"
                    "\tCHARACTERISTIC_JUMPER 0.5\n"
                    "}\n";
    }
    // One include in front serves all three blocks, which use the CHARACTERISTIC_ names in place
    // of numbers.
    Add(files, "bots/default_c.c", ("#include \"chars.h\"\n" + defaults).c_str());
    // one character: its own name, attack skill and reaction time, the rest
    // from the default
    Add(files, "bots/tester_c.c",
        "#include \"chars.h\"\n"
        "skill 1\n{\n\tCHARACTERISTIC_NAME \"Tester\"\n\tCHARACTERISTIC_ATTACK_SKILL 0.1\n"
        "\tCHARACTERISTIC_REACTIONTIME 3.0\n}\n"
        "skill 4\n{\n\tCHARACTERISTIC_NAME \"Tester\"\n\tCHARACTERISTIC_ATTACK_SKILL 0.7\n"
        "\tCHARACTERISTIC_REACTIONTIME 1.5\n}\n"
        "skill 5\n{\n\tCHARACTERISTIC_NAME \"Tester\"\n\tCHARACTERISTIC_ATTACK_SKILL 1.0\n"
        "\tCHARACTERISTIC_REACTIONTIME 1.0\n}\n");
}

// Console message matching and chat files: synonyms (context 1 is plain
// chat), random strings, match templates, and the initial chats of
// "chat_test.c" (chats "tester" and "other").
void AddChatFiles(std::vector<pk3Member_t> &files) {
    // In normal context "u" becomes "you" and "lol" becomes "laughing out loud". The slang pair is
    // nested inside that block; 1 and 1024 are separate bits, so the two contexts can be combined.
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
    // greeting contains friend, so one expansion is not enough: it ends as "hello mate" or "hello
    // pal".
    Add(files, "rnd.c",
        "friend = { \"mate\"; \"pal\"; }\n"
        "greeting = { \"hello \", friend; }\n");
    // A bare number captures text into that variable. "bob says yes" puts "bob" in 0 and "yes" in
    // 1 and gives type 2, subtype 0; "frag bob now" takes the second choice of word and gives type
    // 3, subtype 4.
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
    // Each type has its own form of message: plain lines, a variable between texts, one variable
    // twice, variable 3 without 0 to 2, and a random string. With "ab" in variable 0, "twice"
    // gives "abab". Both chats have a type "free" with different lines, so mixing up the chats
    // shows in the result.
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

// Item configuration: the items the item weights name, and the roam point
// (model index 0, never a live entity).
void AddItemFiles(std::vector<pk3Member_t> &files) {
    // The parameters are called nm, mdl and ty because one named like a field, such as name or
    // model, would replace the field's own word too. idx fills both modelindex and index:
    // item_health gets 1 for both, type 2, respawn time 5 and a box from -15 to 15 on each axis.
    Add(files, "items.c",
        "#define ITEM(cls, nm, mdl, idx, ty, respawn, size) iteminfo cls { name nm model mdl modelindex idx type ty "
        "index idx respawntime respawn mins { -size, -size, -size } maxs { size, size, size } }\n"
        "ITEM(\"item_health\", \"Health\", \"models/powerups/health.md3\", 1, 2, 5, 15)\n"
        "ITEM(\"item_armor\", \"Armor\", \"models/powerups/armor.md3\", 2, 3, 0, 15)\n"
        "ITEM(\"weapon_launcher\", \"Launcher\", \"models/weapons/launcher.md3\", 3, 1, 40, 15)\n"
        "ITEM(\"ammo_rockets\", \"Rockets\", \"models/powerups/ammo/rockets.md3\", 4, 4, 40, 15)\n"
        "ITEM(\"item_botroam\", \"Roam\", \"\", 0, 0, 0, 8)\n");
}

}  // namespace

// Makes a new list on every call, so a test may drop or change members of its own copy before
// writing them.
std::vector<pk3Member_t> BF_BotFiles() {
    std::vector<pk3Member_t> files;
    AddWeaponAndCharacterFiles(files);
    AddChatFiles(files);
    AddItemFiles(files);
    return files;
}

// Builds the list afresh, so changes made to an earlier copy are not in this archive; the result
// is that of PK3_Write.
bool BF_WritePk3(const std::string &path) { return PK3_Write(path, BF_BotFiles()); }
