// ai_character.cpp -- bot characters: character files read block by skill,
// the cache of loaded characters shared by handle, the fallbacks to other
// skills and to the default character, interpolation between two skills,
// and the getters the game module reads characteristics with.
//
// Sections: handles and release, reading, the cache and its fallbacks,
// interpolation and loading, getters.
#include <cmath>

#include "bots/bots_local.h"

// Loads bot characters into a table of handles and serves their characteristics by index.
// BotLoadCharacter clamps the skill to 1..5, loads skills 1, 4 and 5 directly, and blends any
// other from the two loaded around it. Each direct load tries the cache, the file and then the
// fallbacks, after which unset slots are filled from the default character. The table owns its
// characters and their strings, and a handle may be shared by several callers. Slot 0 stays empty
// because handle 0 means failure.
static botCharacter_t *botcharacters[BOTLIB_MAX_HANDLES + 1];

// ===========================================================================
// handles and release
// ===========================================================================

botCharacter_t *BotCharacterFromHandle(int handle) { return BotStateFromHandle(botcharacters, handle, "character"); }

// Each character owns its strings, so they must go before the struct that holds the only pointers
// to them. The type decides whether the value union holds a pointer at all.
static void BotFreeCharacterStrings(botCharacter_t *ch) {
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        if (ch->c[i].type == CHARACTERISTIC_STRING) FreeMemory(ch->c[i].value.string);
    }
}

// Frees whatever the reload variable says; BotFreeCharacter adds that test, the shutdown does not.
static void BotFreeCharacter2(int handle) {
    botCharacter_t *ch = BotCharacterFromHandle(handle);
    if (!ch) return;
    BotFreeCharacterStrings(ch);
    FreeMemory(ch);
    // An empty slot is what BotFreeHandle looks for, and a pointer left here would still be found
    // by the cache search.
    botcharacters[handle] = nullptr;
}

void BotFreeCharacter(int handle) {
    // With the variable unset the character stays in the table, so a later load of the same file
    // and skill finds it, and other holders of the handle keep a valid character.
    if (!LibVarGetValue("bot_reloadcharacters")) return;
    BotFreeCharacter2(handle);
}

void BotShutdownCharacters(void) {
    for (int handle = 1; handle <= BOTLIB_MAX_HANDLES; handle++) {
        if (botcharacters[handle]) BotFreeCharacter2(handle);
    }
}

// The caller owns the copy and releases it with FreeMemory.
static char *BotCopyString(const char *s) {
    char *copy = (char *)GetMemory((uint32_t)strlen(s) + 1);
    strcpy(copy, s);
    return copy;
}

// A characteristic's copy; strings are duplicated.
static void BotCopyCharacteristic(characteristic_t *to, const characteristic_t *from) {
    *to = *from;
    // The struct assignment copied only the pointer; without its own copy, two characters would
    // free the same string.
    if (from->type == CHARACTERISTIC_STRING) to->value.string = BotCopyString(from->value.string);
}

// Gives the lowest empty handle, or 0 when the table is full. Nothing is reserved: the slot counts
// as free until the caller stores a character in it, so a second call before that returns the same
// handle.
static int BotFreeHandle(void) {
    for (int handle = 1; handle <= BOTLIB_MAX_HANDLES; handle++) {
        if (!botcharacters[handle]) return handle;
    }
    return 0;
}

// ===========================================================================
// reading
// ===========================================================================

// One skill block's entries, after its "{"; 0 after a source error. The end
// of the source ends the block as "}" does.
static int BotReadCharacteristics(pcSource_t *source, botCharacter_t *ch) {
    scriptToken_t token;
    while (PC_ExpectAnyToken(source, &token)) {
        if (!strcmp(token.text, "}")) break;
        if (token.type != TOKEN_NUMBER || !(token.subtype & NUMBER_INTEGER)) {
            SourceError(source, "expected integer index, found %s", token.text);
            return qfalse;
        }
        // every stored slot is one the getters, the default fill and the
        // interpolation reach
        if (token.intValue >= MAX_CHARACTERISTICS) {
            SourceError(source, "characteristic index out of range [0, %d]", MAX_CHARACTERISTICS - 1);
            return qfalse;
        }
        characteristic_t *c = &ch->c[token.intValue];
        // The character was cleared before reading, so a nonzero type means this block has already
        // set the index. Refusing the duplicate also keeps an earlier string from being
        // overwritten and lost.
        if (c->type) {
            SourceError(source, "characteristic %d already initialized", (int)token.intValue);
            return qfalse;
        }
        if (!PC_ExpectAnyToken(source, &token)) return qfalse;
        if (token.type == TOKEN_NUMBER) {
            // The way the number is written fixes the slot's type, and that matters later:
            // interpolation blends floats, while integers are taken from the first character
            // unchanged.
            if (token.subtype & NUMBER_FLOAT) {
                c->type = CHARACTERISTIC_FLOAT;
                c->value._float = token.floatValue;
            } else {
                c->type = CHARACTERISTIC_INTEGER;
                c->value.integer = (int32_t)token.intValue;
            }
        } else if (token.type == TOKEN_STRING) {
            StripDoubleQuotes(token.text);
            c->type = CHARACTERISTIC_STRING;
            c->value.string = BotCopyString(token.text);
        } else {
            SourceError(source, "expected integer, float or string, found %s", token.text);
            return qfalse;
        }
    }
    return qtrue;
}

// The block of the given skill, or the first block for a negative skill;
// null when the file cannot be read or has no such block.
botCharacter_t *BotLoadCharacterFromFile(const char *charfile, int skill) {
    pcSource_t *source = BotLoadScriptSource(charfile);
    if (!source) return nullptr;
    // Cleared memory makes every slot start unset, which the duplicate check, the default fill and
    // the release of strings rely on.
    botCharacter_t *ch = (botCharacter_t *)GetClearedMemory(sizeof(botCharacter_t));
    Y_strncpyz(ch->fileName, charfile, sizeof(ch->fileName));

    bool found = false;
    scriptToken_t token;
    // Reading stops after the wanted block, so whatever follows it in the file is not parsed.
    while (!found && PC_ReadToken(source, &token)) {
        if (strcmp(token.text, "skill")) {
            SourceError(source, "unknown definition %s", token.text);
            goto fail;
        }
        if (!PC_ExpectTokenType(source, TOKEN_NUMBER, 0, &token)) goto fail;
        int blockSkill = (int)token.intValue;
        if (!PC_ExpectTokenString(source, "{")) goto fail;
        if (skill < 0 || blockSkill == skill) {
            found = true;
            // Stores the block's own number, since a negative request takes whichever block comes
            // first.
            ch->skill = (float)blockSkill;
            if (!BotReadCharacteristics(source, ch)) goto fail;
        } else {
            // Skips an unwanted block by counting braces. Depth starts at 1 because its opening
            // brace has been read; a nested pair takes it to 2 and back, and the block's own
            // closing brace brings it to 0.
            for (int depth = 1; depth > 0;) {
                if (!PC_ExpectAnyToken(source, &token)) goto fail;
                if (!strcmp(token.text, "{")) depth++;
                else if (!strcmp(token.text, "}")) depth--;
            }
        }
    }
    FreeSource(source);
    // No block was read in this case, so there are no strings to release.
    if (!found) {
        FreeMemory(ch);
        return nullptr;
    }
    return ch;

fail:
    FreeSource(source);
    // A block that failed halfway may already own strings from its earlier entries.
    BotFreeCharacterStrings(ch);
    FreeMemory(ch);
    return nullptr;
}

// ===========================================================================
// the cache and its fallbacks
// ===========================================================================

int BotFindCachedCharacter(const char *charfile, float skill) {
    // A negative skill accepts the first character of the file in handle order. Otherwise skills
    // match within 0.01, so a request for 2.505 finds a cached 2.5 but one for 2.52 does not.
    for (int handle = 1; handle <= BOTLIB_MAX_HANDLES; handle++) {
        const botCharacter_t *ch = botcharacters[handle];
        if (!ch || strcmp(ch->fileName, charfile)) continue;
        if (skill < 0 || fabsf(ch->skill - skill) < 0.01f) return handle;
    }
    return 0;
}

// The character of a file at a skill, from the cache (unless reload is set)
// or the file, falling back to the default character, then to any skill.
int BotLoadCachedCharacter(const char *charfile, float skill, int reload) {
    int handle = BotFreeHandle();
    if (!handle) return 0;
    // Blocks in a file are looked up by whole skill, so 2.4 becomes 2 and 2.5 becomes 3; the cache
    // search keeps the fractional value.
    int intSkill = (int)(skill + 0.5f);
    int cached;
    botCharacter_t *ch;

    // With reload set, each cache step is passed over and the file is read into a new handle, even
    // if the same character is already loaded.
    if (!reload && (cached = BotFindCachedCharacter(charfile, skill))) {
        botimport.Print(BOTPRINT_MESSAGE, "loaded cached skill %f from %s\n", skill, charfile);
        return cached;
    }
    if ((ch = BotLoadCharacterFromFile(charfile, intSkill))) {
        // From here the table owns the character.
        botcharacters[handle] = ch;
        botimport.Print(BOTPRINT_MESSAGE, "loaded skill %d from %s\n", intSkill, charfile);
        return handle;
    }
    botimport.Print(BOTPRINT_WARNING, "couldn't find skill %d in %s\n", intSkill, charfile);

    // The default character at the wanted skill comes before the file's own other skills: if the
    // file has only a skill 4 block and skill 1 is asked for, a default with a skill 1 block is
    // used.
    if (!reload && (cached = BotFindCachedCharacter(DEFAULT_CHARACTER, skill))) {
        botimport.Print(BOTPRINT_MESSAGE, "loaded cached default skill %d from %s\n", intSkill, charfile);
        return cached;
    }
    if ((ch = BotLoadCharacterFromFile(DEFAULT_CHARACTER, intSkill))) {
        botcharacters[handle] = ch;
        botimport.Print(BOTPRINT_MESSAGE, "loaded default skill %d from %s\n", intSkill, charfile);
        return handle;
    }

    // Now any skill of the requested file will do. The result keeps its real skill, which may
    // differ from the one asked for; BotInterpolateCharacters works from that stored value.
    if (!reload && (cached = BotFindCachedCharacter(charfile, -1))) {
        botimport.Print(BOTPRINT_MESSAGE, "loaded cached skill %f from %s\n", botcharacters[cached]->skill, charfile);
        return cached;
    }
    if ((ch = BotLoadCharacterFromFile(charfile, -1))) {
        botcharacters[handle] = ch;
        botimport.Print(BOTPRINT_MESSAGE, "loaded skill %f from %s\n", ch->skill, charfile);
        return handle;
    }

    // The last resort is the default character at any skill.
    if (!reload && (cached = BotFindCachedCharacter(DEFAULT_CHARACTER, -1))) {
        botimport.Print(BOTPRINT_MESSAGE, "loaded cached default skill %f from %s\n", botcharacters[cached]->skill, charfile);
        return cached;
    }
    if ((ch = BotLoadCharacterFromFile(DEFAULT_CHARACTER, -1))) {
        botcharacters[handle] = ch;
        botimport.Print(BOTPRINT_MESSAGE, "loaded default skill %f from %s\n", ch->skill, charfile);
        return handle;
    }

    botimport.Print(BOTPRINT_WARNING, "couldn't load any skill from %s\n", charfile);
    return 0;
}

// Unset slots take the default character's values (in the cached character:
// every user of the handle sees them).
static void BotDefaultCharacteristics(botCharacter_t *ch, const botCharacter_t *defaultch) {
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        // Values the character set itself are kept. When the load fell back to the default and
        // both handles are the same, no slot passes this test and nothing is copied.
        if (ch->c[i].type || !defaultch->c[i].type) continue;
        BotCopyCharacteristic(&ch->c[i], &defaultch->c[i]);
    }
}

int BotLoadCharacterSkill(const char *charfile, float skill) {
    // The default is taken from the cache whatever the reload variable says; only the requested
    // file follows the variable.
    int defaultch = BotLoadCachedCharacter(DEFAULT_CHARACTER, skill, qfalse);
    int ch = BotLoadCachedCharacter(charfile, skill, (int)LibVarGetValue("bot_reloadcharacters"));
    // Either handle may be 0, in which case there is nothing to fill or nothing to fill from, and
    // a character loaded without a default is still returned.
    if (defaultch && ch) BotDefaultCharacteristics(botcharacters[ch], botcharacters[defaultch]);
    return ch;
}

// ===========================================================================
// interpolation and loading
// ===========================================================================

int BotInterpolateCharacters(int handle1, int handle2, float desiredskill) {
    // Builds a third character under its own handle and leaves both sources loaded and unchanged.
    botCharacter_t *ch1 = BotCharacterFromHandle(handle1);
    botCharacter_t *ch2 = BotCharacterFromHandle(handle2);
    if (!ch1 || !ch2) return 0;
    int handle = BotFreeHandle();
    if (!handle) return 0;
    botCharacter_t *out = (botCharacter_t *)GetClearedMemory(sizeof(botCharacter_t));
    // Storing the wanted skill with the first character's file name lets BotFindCachedCharacter
    // find the blend when the same file and skill are asked for again.
    out->skill = desiredskill;
    Y_strncpyz(out->fileName, ch1->fileName, sizeof(out->fileName));
    botcharacters[handle] = out;

    // two characters of one skill (after the fallbacks) blend at the first
    float span = ch2->skill - ch1->skill;
    // The scale is the wanted skill's place between the two: skill 2 between 1 and 4 gives 1/3, so
    // floats 0.2 and 0.8 blend to 0.4.
    float scale = span != 0 ? (desiredskill - ch1->skill) / span : 0;
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        const characteristic_t *c1 = &ch1->c[i], *c2 = &ch2->c[i];
        // Only a pair of floats is blended. Integers and strings come from the first character,
        // and a float without a float partner leaves the slot unset.
        if (c1->type == CHARACTERISTIC_FLOAT && c2->type == CHARACTERISTIC_FLOAT) {
            out->c[i].type = CHARACTERISTIC_FLOAT;
            out->c[i].value._float = c1->value._float + (c2->value._float - c1->value._float) * scale;
        } else if (c1->type == CHARACTERISTIC_INTEGER || c1->type == CHARACTERISTIC_STRING) {
            BotCopyCharacteristic(&out->c[i], c1);
        }
    }
    return handle;
}

void BotDumpCharacter(botCharacter_t *ch) {
    Log_Write("%s\n", ch->fileName);
    Log_Write("skill %.1f\n", ch->skill);
    Log_Write("{\n");
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        // Unset slots match no case and are left out of the log.
        switch (ch->c[i].type) {
            case CHARACTERISTIC_INTEGER: Log_Write(" %4d %d\n", i, ch->c[i].value.integer); break;
            case CHARACTERISTIC_FLOAT: Log_Write(" %4d %f\n", i, ch->c[i].value._float); break;
            case CHARACTERISTIC_STRING: Log_Write(" %4d %s\n", i, ch->c[i].value.string); break;
        }
    }
    Log_Write("}\n");
}

int BotLoadCharacter(const char *charfile, float skill) {
    if (!(skill >= 1.0f)) skill = 1.0f;  // NaN from the module too
    else if (skill > 5.0f) skill = 5.0f;
    // Exact comparison works for out-of-range requests because the clamp assigns exactly 1 or 5.
    if (skill == 1.0f || skill == 4.0f || skill == 5.0f) return BotLoadCharacterSkill(charfile, skill);

    // Looks for an earlier blend, or another character of this file near the skill, without
    // consulting the reload variable.
    int handle = BotFindCachedCharacter(charfile, skill);
    if (handle) {
        botimport.Print(BOTPRINT_MESSAGE, "loaded cached skill %f from %s\n", skill, charfile);
        return handle;
    }
    // Picks the neighbours to blend: 2.5 lies between 1 and 4, and 4.5 between 4 and 5.
    float low = skill < 4.0f ? 1.0f : 4.0f, high = skill < 4.0f ? 4.0f : 5.0f;
    int first = BotLoadCharacterSkill(charfile, low);
    if (!first) return 0;
    int second = BotLoadCharacterSkill(charfile, high);
    // Without the upper neighbour the lower one serves alone, unblended.
    if (!second) return first;
    handle = BotInterpolateCharacters(first, second, skill);
    if (!handle) return 0;
    BotDumpCharacter(botcharacters[handle]);
    return handle;
}

// ===========================================================================
// getters
// ===========================================================================

static int CheckCharacteristicIndex(int character, int index) {
    botCharacter_t *ch = BotCharacterFromHandle(character);
    if (!ch) return qfalse;
    if (index < 0 || index >= MAX_CHARACTERISTICS) {
        botimport.Print(BOTPRINT_ERROR, "characteristic %d does not exist\n", index);
        return qfalse;
    }
    if (!ch->c[index].type) {
        botimport.Print(BOTPRINT_ERROR, "characteristic %d is not initialized\n", index);
        return qfalse;
    }
    return qtrue;
}

// Integers are converted to float; a string slot prints an error and gives 0.
float Characteristic_Float(int character, int index) {
    if (!CheckCharacteristicIndex(character, index)) return 0;
    const characteristic_t *c = &botcharacters[character]->c[index];
    if (c->type == CHARACTERISTIC_INTEGER) return (float)c->value.integer;
    if (c->type == CHARACTERISTIC_FLOAT) return c->value._float;
    botimport.Print(BOTPRINT_ERROR, "characteristic %d is not a float\n", index);
    return 0;
}

// The value of a getter held to min..max; min above max is refused with the
// message (format names the index and the two bounds).
template <class T>
static T BoundedCharacteristic(int character, int index, T min, T max, T (*get)(int, int), const char *format) {
    // Without this check a bad handle would come back from the getter as 0 and be raised to min,
    // looking like a real value.
    if (!BotCharacterFromHandle(character)) return 0;
    if (min > max) {
        botimport.Print(BOTPRINT_ERROR, format, index, min, max);
        return 0;
    }
    // A getter's failure value of 0 is clamped too: an unset slot asked for within 0.1..1 gives
    // 0.1.
    T value = get(character, index);
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

float Characteristic_BFloat(int character, int index, float min, float max) {
    return BoundedCharacteristic(character, index, min, max, Characteristic_Float, "cannot bound characteristic %d between %f and %f\n");
}

int Characteristic_Integer(int character, int index) {
    if (!CheckCharacteristicIndex(character, index)) return 0;
    const characteristic_t *c = &botcharacters[character]->c[index];
    if (c->type == CHARACTERISTIC_INTEGER) return c->value.integer;
    if (c->type == CHARACTERISTIC_FLOAT) return Y_FloatToInt(c->value._float);  // toward zero
    botimport.Print(BOTPRINT_ERROR, "characteristic %d is not an integer\n", index);
    return 0;
}

int Characteristic_BInteger(int character, int index, int min, int max) {
    // The bounds are passed as int here, so this format needs %d where the float version uses %f.
    return BoundedCharacteristic(character, index, min, max, Characteristic_Integer, "cannot bound characteristic %d between %d and %d\n");
}

// On any failure buf is left as it was, so a caller that needs a defined string must set it
// beforehand.
void Characteristic_String(int character, int index, char *buf, int size) {
    if (!CheckCharacteristicIndex(character, index)) return;
    const characteristic_t *c = &botcharacters[character]->c[index];
    if (c->type != CHARACTERISTIC_STRING) {
        botimport.Print(BOTPRINT_ERROR, "characteristic %d is not a string\n", index);
        return;
    }
    // The copy needs room for at least the terminator; a longer string is cut to fit size.
    if (size < 1) return;
    Y_strncpyz(buf, c->value.string, size);
}
