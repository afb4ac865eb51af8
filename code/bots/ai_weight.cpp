// ai_weight.cpp -- fuzzy weights: weight files read through the precompiler
// into nested switches over inventory entries, their evaluation (decided and
// with random draws inside balance ranges), their evolution, interbreeding
// and scaling for the genetic selection, and the cache of loaded files.
//
// Weight files are outside input: every inventory index is checked against
// the inventory the game passes when the file loads, nesting is bounded, and
// the walks along a switch's cases loop instead of recursing.
//
// Sections: reading, loading and the cache, evaluation, evolution and
// interbreeding, scaling.
#include <cstdlib>

#include "bots/bots_local.h"

// Holds the configurations shared by file name; a null entry is a free slot, and these can lie
// between used ones.
static weightConfig_t *weightFileList[MAX_WEIGHT_FILES];

// The mask keeps 15 bits, 0 to 32767, so the result runs from 0 to 1 with both ends possible,
// whatever the platform's RAND_MAX.
static float Weight_Random(void) { return (float)(rand() & 0x7fff) / 32767.0f; }

// ===========================================================================
// reading
// ===========================================================================

static void FreeFuzzySeperators_r(fuzzySeperator_t *fs) {
    // Loops along the cases and recurses only into children, so stack use follows the nesting
    // depth and not the number of cases. A null list is accepted, which the error paths use.
    while (fs) {
        fuzzySeperator_t *next = fs->next;
        FreeFuzzySeperators_r(fs->child);
        FreeMemory(fs);
        fs = next;
    }
}

// A number, optionally after a minus sign, which reads 0.
static int ReadValue(pcSource_t *source, float *value) {
    scriptToken_t token;
    if (!PC_ExpectAnyToken(source, &token)) return qfalse;
    if (!strcmp(token.text, "-")) {
        SourceWarning(source, "negative value set to zero");
        // The minus sign is a token of its own; the number behind it still has to be consumed, or
        // it would be taken for the next piece of syntax. So "-5" gives 0 and reading goes on
        // after the 5.
        if (!PC_ExpectTokenType(source, TOKEN_NUMBER, 0, &token)) return qfalse;
        *value = 0;
        return qtrue;
    }
    if (token.type != TOKEN_NUMBER) {
        SourceError(source, "invalid return value %s", token.text);
        return qfalse;
    }
    *value = token.floatValue;
    return qtrue;
}

// "balance ( weight , min , max ) ;" or "weight ;".
static int ReadFuzzyWeight(pcSource_t *source, fuzzySeperator_t *fs) {
    if (PC_CheckTokenString(source, "balance")) {
        fs->type = FUZZY_BALANCE;
        if (!PC_ExpectTokenString(source, "(")) return qfalse;
        if (!ReadValue(source, &fs->weight)) return qfalse;
        if (!PC_ExpectTokenString(source, ",")) return qfalse;
        if (!ReadValue(source, &fs->minWeight)) return qfalse;
        if (!PC_ExpectTokenString(source, ",")) return qfalse;
        if (!ReadValue(source, &fs->maxWeight)) return qfalse;
        if (!PC_ExpectTokenString(source, ")")) return qfalse;
    } else {
        fs->type = FUZZY_PLAIN;
        if (!ReadValue(source, &fs->weight)) return qfalse;
        // Equal bounds make a plain weight immune to random draws: FuzzyWeightUndecided adds a
        // random share of a zero range.
        fs->minWeight = fs->weight;
        fs->maxWeight = fs->weight;
    }
    return PC_ExpectTokenString(source, ";");
}

// One switch, after its "switch" word: "( index ) { cases }". Null after an
// error, with the cases read so far freed.
static fuzzySeperator_t *ReadFuzzySeperators_r(pcSource_t *source, int depth) {
    scriptToken_t token;
    // The outermost switch has depth 1. The limit also bounds the recursion of the later walks
    // that free, evaluate, evolve, interbreed and scale the tree.
    if (depth > MAX_FUZZY_SWITCH_DEPTH) {
        SourceError(source, "switches nested deeper than %d", MAX_FUZZY_SWITCH_DEPTH);
        return nullptr;
    }
    if (!PC_ExpectTokenString(source, "(")) return nullptr;
    // A negative index already fails here, because the minus sign arrives as a separate token;
    // that leaves only the upper end to check.
    if (!PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) return nullptr;
    // the inventory comes from module memory: an index past it would read
    // whatever lies behind
    if (token.intValue >= BOTLIB_INVENTORY_SIZE) {
        SourceError(source, "inventory index %d out of range [0, %d]", (int)token.intValue, BOTLIB_INVENTORY_SIZE - 1);
        return nullptr;
    }
    int index = (int)token.intValue;
    if (!PC_ExpectTokenString(source, ")")) return nullptr;
    if (!PC_ExpectTokenString(source, "{")) return nullptr;

    // Cases are linked in file order and not sorted. FuzzyWeight_r compares an entry with
    // neighbouring values in that order, so a file has to list its cases by rising value.
    fuzzySeperator_t *first = nullptr, *last = nullptr;
    bool foundDefault = false;
    for (;;) {
        if (!PC_ExpectAnyToken(source, &token)) goto fail;
        int value;
        if (!strcmp(token.text, "case")) {
            if (!PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) goto fail;
            value = (int)token.intValue;
        } else if (!strcmp(token.text, "default")) {
            if (foundDefault) {
                SourceError(source, "switch already has a default");
                goto fail;
            }
            foundDefault = true;
            // The default is stored as an ordinary case and later recognised by this value alone.
            value = FUZZY_DEFAULT_VALUE;
        } else {
            SourceError(source, "invalid name %s", token.text);
            goto fail;
        }
        if (!PC_ExpectTokenString(source, ":")) goto fail;

        // Linked into the list before its body is read, so that an error in the body frees this
        // case with the others. Cleared memory leaves child and next null.
        fuzzySeperator_t *fs = (fuzzySeperator_t *)GetClearedMemory(sizeof(fuzzySeperator_t));
        fs->index = index;
        fs->value = value;
        if (last) last->next = fs;
        else first = fs;
        last = fs;

        // Braces around a case body are optional; remembering the opening one makes the closing
        // one mandatory.
        bool braced = PC_CheckTokenString(source, "{");
        if (!PC_ExpectAnyToken(source, &token)) goto fail;
        if (!strcmp(token.text, "return")) {
            if (!ReadFuzzyWeight(source, fs)) goto fail;
        } else if (!strcmp(token.text, "switch")) {
            fs->child = ReadFuzzySeperators_r(source, depth + 1);
            // The nested call has already freed its own cases; the jump frees those of this level.
            if (!fs->child) goto fail;
        } else {
            SourceError(source, "invalid name %s", token.text);
            goto fail;
        }
        if (braced && !PC_ExpectTokenString(source, "}")) goto fail;

        if (!PC_ExpectAnyToken(source, &token)) goto fail;
        if (!strcmp(token.text, "}")) break;
        // The token begins the next case and the loop reads it again from the top, so it has to be
        // put back.
        PC_UnreadSourceToken(source, &token);
    }
    // Adds a default with weight 0, so that an entry beyond the last written case still finds a
    // result. As a plain weight it is left alone by evolution and scaling.
    if (!foundDefault) {
        SourceWarning(source, "switch without default");
        fuzzySeperator_t *fs = (fuzzySeperator_t *)GetClearedMemory(sizeof(fuzzySeperator_t));
        fs->index = index;
        fs->value = FUZZY_DEFAULT_VALUE;
        fs->type = FUZZY_PLAIN;
        // last is set by now: an empty "{ }" fails above as an invalid name, so at least one case
        // was read.
        last->next = fs;
    }
    return first;

fail:
    FreeFuzzySeperators_r(first);
    return nullptr;
}

// The body of one weight after its name: "switch ...", "return ...", either
// of them in braces.
static int ReadWeightBody(pcSource_t *source, fuzzyWeight_t *fw) {
    scriptToken_t token;
    if (!PC_ExpectAnyToken(source, &token)) return qfalse;
    bool braced = !strcmp(token.text, "{");
    if (braced && !PC_ExpectAnyToken(source, &token)) return qfalse;
    if (!strcmp(token.text, "switch")) {
        fw->firstSeparator = ReadFuzzySeperators_r(source, 1);
        if (!fw->firstSeparator) return qfalse;
    } else if (!strcmp(token.text, "return")) {
        // A constant weight becomes a list with a single default case, so the evaluation needs no
        // special form for it.
        fuzzySeperator_t *fs = (fuzzySeperator_t *)GetClearedMemory(sizeof(fuzzySeperator_t));
        fs->index = 0;
        fs->value = FUZZY_DEFAULT_VALUE;
        // Attached before the weight is read: on failure the caller's FreeWeightConfig2 finds and
        // frees it.
        fw->firstSeparator = fs;
        if (!ReadFuzzyWeight(source, fs)) return qfalse;
    } else {
        SourceError(source, "invalid name %s", token.text);
        return qfalse;
    }
    return !braced || PC_ExpectTokenString(source, "}");
}

// ===========================================================================
// loading and the cache
// ===========================================================================

static int WeightConfigCached(const weightConfig_t *config) {
    // Compares pointers, not names: a private copy of a file that is also cached does not count as
    // cached.
    for (int i = 0; i < MAX_WEIGHT_FILES; i++) {
        if (weightFileList[i] == config) return qtrue;
    }
    return qfalse;
}

// Frees at once, without regard to other users. It also accepts a half-read configuration, and it
// empties the cache slot so that ReadWeightConfig cannot hand out the freed pointer.
void FreeWeightConfig2(weightConfig_t *config) {
    for (int i = 0; i < config->numWeights; i++) {
        FreeFuzzySeperators_r(config->weights[i].firstSeparator);
        if (config->weights[i].name) FreeMemory(config->weights[i].name);
    }
    for (int i = 0; i < MAX_WEIGHT_FILES; i++) {
        if (weightFileList[i] == config) weightFileList[i] = nullptr;
    }
    FreeMemory(config);
}

// A configuration cached before bot_reloadcharacters was set may have other
// users: it stays until shutdown.
void FreeWeightConfig(weightConfig_t *config) {
    // With bot_reloadcharacters at 0 nothing is freed here. With it set, only configurations
    // outside the cache are freed, each of which was read for one caller.
    if (!LibVarGetValue("bot_reloadcharacters") || WeightConfigCached(config)) return;
    FreeWeightConfig2(config);
}

weightConfig_t *ReadWeightConfig(const char *filename) {
    int avail = -1;
    // Read once and kept, so that the search here and the store at the end follow the same
    // decision.
    bool cache = !LibVarGetValue("bot_reloadcharacters");
    if (cache) {
        for (int n = 0; n < MAX_WEIGHT_FILES; n++) {
            weightConfig_t *config = weightFileList[n];
            if (!config) {
                // Remembers the first free slot but keeps searching, since the file may still be
                // cached in a later slot.
                if (avail == -1) avail = n;
                continue;
            }
            // The caller gets the shared configuration itself. Evolving or scaling it changes the
            // weights for every other holder.
            if (!strcmp(filename, config->fileName)) return config;
        }
        // Tested before the file is opened: with caching on, a file that finds no slot is not
        // loaded, and avail is a real slot when the result is stored.
        if (avail == -1) {
            botimport.Print(BOTPRINT_ERROR, "weightFileList was full trying to load %s\n", filename);
            return nullptr;
        }
    }

    pcSource_t *source = BotLoadScriptSource(filename);
    if (!source) return nullptr;
    weightConfig_t *config = (weightConfig_t *)GetClearedMemory(sizeof(weightConfig_t));
    Y_strncpyz(config->fileName, filename, sizeof(config->fileName));

    scriptToken_t token;
    while (PC_ReadToken(source, &token)) {
        if (strcmp(token.text, "weight")) {
            SourceError(source, "invalid name %s", token.text);
            goto fail;
        }
        // Not an error: reading stops, the first MAX_WEIGHTS weights are kept and the load
        // succeeds.
        if (config->numWeights >= MAX_WEIGHTS) {
            SourceWarning(source, "too many fuzzy weights");
            break;
        }
        if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) goto fail;
        StripDoubleQuotes(token.text);
        fuzzyWeight_t *fw = &config->weights[config->numWeights++];  // counted now: a failure frees its name
        fw->name = (char *)GetMemory((uint32_t)strlen(token.text) + 1);
        strcpy(fw->name, token.text);
        if (!ReadWeightBody(source, fw)) goto fail;
    }
    FreeSource(source);
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", filename);
    // Stored only after the whole file was read, so a failed load leaves no entry behind.
    if (cache) weightFileList[avail] = config;
    return config;

fail:
    FreeSource(source);
    // FreeWeightConfig would not do here: with caching on it returns without freeing.
    FreeWeightConfig2(config);
    return nullptr;
}

// FreeWeightConfig2 clears the slot itself, so a second call finds nothing left. Whatever holds a
// cached configuration must have let go of it before.
void BotShutdownWeights(void) {
    for (int i = 0; i < MAX_WEIGHT_FILES; i++) {
        if (weightFileList[i]) FreeWeightConfig2(weightFileList[i]);
    }
}

// Exact comparison, the first match wins; -1 means no such weight, and callers must test for it
// before evaluating.
int FindFuzzyWeight(weightConfig_t *wc, const char *name) {
    for (int i = 0; i < wc->numWeights; i++) {
        if (!strcmp(wc->weights[i].name, name)) return i;
    }
    return -1;
}

// ===========================================================================
// evaluation
// ===========================================================================

// Where v lies between the case values a <= v < b, from 0 to 1 (computed wide:
// case values and inventory entries may be any int).
static float Weight_Between(int v, int a, int b) { return (float)((int64_t)v - a) / (float)((int64_t)b - a); }

// The walk of one switch: below a case's value its child or weight counts;
// between two cases the two are interpolated, except toward the default.
// draw gives the weight of a case without a child.
template <class Draw>
static float FuzzyWeight_r(const int *inventory, const fuzzySeperator_t *fs, Draw draw) {
    // Take case 10 returning 20, case 30 returning 60 and a default returning 100. An entry of 5
    // lies below the first case and gives 20. An entry of 15 lies a quarter of the way from 10 to
    // 30 and gives 20 * 0.75 + 60 * 0.25 = 30. An entry of 30 moves on to the second case, whose
    // neighbour is the default, and gives 100.
    for (;;) {
        int v = inventory[fs->index];
        if (v < fs->value) return fs->child ? FuzzyWeight_r(inventory, fs->child, draw) : draw(fs);
        const fuzzySeperator_t *next = fs->next;
        // Reached only by an entry at or above the last case's value; the stored weight is
        // returned without a draw.
        if (!next) return fs->weight;
        if (v < next->value) {
            // Both sides are evaluated before the test for the default. Moving that test up would
            // change how many random numbers an undecided evaluation uses, and so the draws after
            // it.
            float w1 = fs->child ? FuzzyWeight_r(inventory, fs->child, draw) : draw(fs);
            float w2 = next->child ? FuzzyWeight_r(inventory, next->child, draw) : draw(next);
            // The default's value is a marker and not an amount to interpolate toward, so its
            // weight applies in full.
            if (next->value == FUZZY_DEFAULT_VALUE) return w2;
            // Here fs->value <= v < next->value holds, so the divisor is above 0 and the scale
            // stays below 1.
            float scale = Weight_Between(v, fs->value, next->value);
            return w1 * (1 - scale) + w2 * scale;
        }
        fs = next;
    }
}

// weightnum is not checked and must come from a successful FindFuzzyWeight. The inventory needs
// BOTLIB_INVENTORY_SIZE entries, the limit the loader checked indices against.
float FuzzyWeight(int *inventory, weightConfig_t *wc, int weightnum) {
    return FuzzyWeight_r(inventory, wc->weights[weightnum].firstSeparator, [](const fuzzySeperator_t *fs) { return fs->weight; });
}

float FuzzyWeightUndecided(int *inventory, weightConfig_t *wc, int weightnum) {
    return FuzzyWeight_r(inventory, wc->weights[weightnum].firstSeparator, [](const fuzzySeperator_t *fs) {
        return fs->minWeight + Weight_Random() * (fs->maxWeight - fs->minWeight);
    });
}

// ===========================================================================
// evolution and interbreeding
// ===========================================================================

static void EvolveFuzzySeperator_r(fuzzySeperator_t *fs) {
    // A case with a child has no weight of its own to change; only balance leaves are altered and
    // plain ones keep their value.
    for (; fs; fs = fs->next) {
        if (fs->child) {
            EvolveFuzzySeperator_r(fs->child);
        } else if (fs->type == FUZZY_BALANCE) {
            // now and then a larger step
            float r1 = Weight_Random(), r2 = Weight_Random();
            float range = fs->maxWeight - fs->minWeight;
            // With bounds 10 and 30 the step lies between -10 and +10, and in about one of a
            // hundred cases between -20 and +20.
            fs->weight += (r2 - 0.5f) * (r1 < 0.01f ? 2 * range : range);
            // The bounds give way to the weight instead of holding it back, so a range can widen
            // with each round of evolution.
            if (fs->weight < fs->minWeight) fs->minWeight = fs->weight;
            else if (fs->weight > fs->maxWeight) fs->maxWeight = fs->weight;
        }
    }
}

void EvolveWeightConfig(weightConfig_t *config) {
    for (int i = 0; i < config->numWeights; i++) EvolveFuzzySeperator_r(config->weights[i].firstSeparator);
}

// Walks the three case lists in step; 0 with the message at the first
// difference in shape.
static int InterbreedFuzzySeperator_r(const fuzzySeperator_t *fs1, const fuzzySeperator_t *fs2, fuzzySeperator_t *fsout) {
    // Needs three lists that are not null, which a successful load ensures. fsout must already
    // have the shape of the parents: only weights and bounds are written, no cases are created.
    for (;;) {
        if (fs1->child) {
            if (!fs2->child || !fsout->child) {
                botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal child\n");
                return qfalse;
            }
            if (!InterbreedFuzzySeperator_r(fs1->child, fs2->child, fsout->child)) return qfalse;
        } else if (fs1->type == FUZZY_BALANCE) {
            if (fs2->type != FUZZY_BALANCE || fsout->type != FUZZY_BALANCE) {
                botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal balance\n");
                return qfalse;
            }
            // Weights 20 and 50 give 35; if the output's range was 10 to 30, its maximum rises to
            // 35. Plain weights are not averaged, so the output keeps its own.
            fsout->weight = (fs1->weight + fs2->weight) / 2;
            if (fsout->weight > fsout->maxWeight) fsout->maxWeight = fsout->weight;
            if (fsout->weight < fsout->minWeight) fsout->minWeight = fsout->weight;
        }
        // The first list sets the length; the other two only have to be at least as long.
        if (!fs1->next) return qtrue;
        if (!fs2->next || !fsout->next) {
            botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal next\n");
            return qfalse;
        }
        fs1 = fs1->next;
        fs2 = fs2->next;
        fsout = fsout->next;
    }
}

void InterbreedWeightConfigs(weightConfig_t *config1, weightConfig_t *config2, weightConfig_t *configout) {
    if (config1->numWeights != config2->numWeights || config1->numWeights != configout->numWeights) {
        botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal numweights\n");
        return;
    }
    // Weights are paired by position, not by name. A difference in shape ends only that weight:
    // the loop goes on, and what was already written to configout stays.
    for (int i = 0; i < config1->numWeights; i++) {
        InterbreedFuzzySeperator_r(config1->weights[i].firstSeparator, config2->weights[i].firstSeparator,
                                   configout->weights[i].firstSeparator);
    }
}

// ===========================================================================
// scaling
// ===========================================================================

static void ScaleFuzzySeperator_r(fuzzySeperator_t *fs, float scale) {
    for (; fs; fs = fs->next) {
        if (fs->child) {
            ScaleFuzzySeperator_r(fs->child, scale);
        } else if (fs->type == FUZZY_BALANCE) {
            // The old weight plays no part, so repeating a call changes nothing further. With
            // bounds 10 and 30, a scale of 0.5 gives 20, the middle; 1 gives 40, cut to 30; 0
            // gives 0, raised to 10.
            fs->weight = (fs->maxWeight + fs->minWeight) * scale;
            if (fs->weight < fs->minWeight) fs->weight = fs->minWeight;
            else if (fs->weight > fs->maxWeight) fs->weight = fs->maxWeight;
        }
    }
}

// The scale is held to 0 to 1, and a name the configuration lacks is ignored silently.
void ScaleWeight(weightConfig_t *config, const char *name, float scale) {
    if (scale < 0) scale = 0;
    else if (scale > 1) scale = 1;
    int i = FindFuzzyWeight(config, name);
    if (i >= 0) ScaleFuzzySeperator_r(config->weights[i].firstSeparator, scale);
}

static void ScaleFuzzySeperatorBalanceRange_r(fuzzySeperator_t *fs, float scale) {
    for (; fs; fs = fs->next) {
        if (fs->child) {
            ScaleFuzzySeperatorBalanceRange_r(fs->child, scale);
        } else if (fs->type == FUZZY_BALANCE) {
            // Stretches or shrinks the range about its middle: 10 to 30 becomes 15 to 25 at scale
            // 0.5 and 0 to 40 at scale 2. mid must be taken before either bound changes. The
            // weight itself is not touched.
            float mid = (fs->minWeight + fs->maxWeight) * 0.5f;
            fs->maxWeight = mid + (fs->maxWeight - mid) * scale;
            fs->minWeight = mid + (fs->minWeight - mid) * scale;
            // Also settles a range the file gave in reverse: minimum 30 and maximum 10 at scale 1
            // end as 30 and 30.
            if (fs->maxWeight < fs->minWeight) fs->maxWeight = fs->minWeight;
        }
    }
}

// Unlike ScaleWeight this covers all weights of the configuration, and a scale above 1, up to 100,
// widens the ranges. At 0 each range collapses to its middle.
void ScaleFuzzyBalanceRange(weightConfig_t *config, float scale) {
    if (scale < 0) scale = 0;
    else if (scale > 100) scale = 100;
    for (int i = 0; i < config->numWeights; i++) ScaleFuzzySeperatorBalanceRange_r(config->weights[i].firstSeparator, scale);
}
