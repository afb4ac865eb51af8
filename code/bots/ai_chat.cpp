// ai_chat.cpp -- bot chat: the console message queue of each chat state, the
// text utilities the game uses on chat lines (white space, substring and
// whole-word search, synonyms), the synonym, random-string and match-template
// files, template matching, and the chat states with their initial chats,
// message choice, expansion and output.
//
// Chat files and other players' lines are outside input: every expansion and
// copy tests the 256-character room of a chat message before it writes, texts
// a module hands in to be changed in place are taken as 256-byte buffers, and
// match records from a module are read only inside their string.
//
// The lists and the console message heap are zone blocks from the chat setup
// to the next setup or the shutdown: a game may change the level (clearing
// the hunk) and keep the library set up.
//
// Sections: state, file reading, console messages, text utilities, synonyms,
// random strings, match templates, matching, initial chats, message
// construction, chat states, setup and shutdown.
#include "bots/bots_local.h"

#define MAX_CONTEXT_LEVELS 31  // open context blocks of a synonym file
#define MAX_LOGGED_RANDOMS 32  // missing random lists one integrity check names once

// ===========================================================================
// state
// ===========================================================================

typedef struct {
    char fileName[MAX_QPATH];  // cut to 63 characters
    char chatName[MAX_QPATH];
    botChat_t *chat;  // shared by every state that loaded it
} chatCacheEntry_t;

static struct {
    consoleMessage_t *consolemessageheap;   // "max_messages" records, one zone block
    consoleMessage_t *freeconsolemessages;  // head of the free list
    synonymList_t *synonyms;                // file order; the head is the file's block
    randomList_t *randomstrings;            // file order; the head is the file's block
    matchTemplate_t *matchtemplates;        // file order; a zone block per record
    botChatState_t *botchatstates[MAX_CHATSTATES + 1];  // by handle; 0 stays empty
    chatCacheEntry_t *ichatdata[MAX_CHATCACHE];
} chatai;

// ===========================================================================
// file reading
// ===========================================================================

// The block a two-pass loader fills: the first pass (no base) only adds up
// the sizes, the second takes its records from the block in the same order.
typedef struct {
    byte *base;
    size_t size;   // bytes the block holds
    size_t used;   // bytes taken
    int overflow;  // the second pass wanted more than the first counted
} chatBlock_t;

// Room for size bytes, 8-aligned; null while counting and on overflow (a file
// that changed between the passes).
static void *ChatBlock_Take(chatBlock_t *b, size_t size) {
    size = (size + 7) & ~(size_t)7;
    void *p = nullptr;
    if (b->base) {
        if (b->used + size > b->size) {
            b->overflow = 1;
            return nullptr;
        }
        p = b->base + b->used;
    }
    b->used += size;
    return p;
}

static char *ChatBlock_String(chatBlock_t *b, const char *text) {
    size_t len = strlen(text) + 1;
    char *s = (char *)ChatBlock_Take(b, len);
    if (s) memcpy(s, text, len);
    return s;
}

typedef int (*chatPass_t)(pcSource_t *source, chatBlock_t *block, void *ctx);

// Reads the file twice with read: the first pass checks the syntax and counts,
// the second fills one cleared block from alloc. The block, or null.
static void *BotReadTwice(const char *fileName, chatPass_t read, void *ctx, void *(*alloc)(uint32_t)) {
    chatBlock_t block = {};
    for (int pass = 0; pass < 2; pass++) {
        if (pass) {
            if (block.used > 0x7fffffff) return nullptr;
            block.base = (byte *)alloc((uint32_t)block.used);
            if (!block.base) return nullptr;
            block.size = block.used;
            block.used = 0;
        }
        pcSource_t *source = BotLoadScriptSource(fileName);
        int ok = source && read(source, &block, ctx);
        if (source) FreeSource(source);
        if (!ok || block.overflow) {
            if (block.base) FreeMemory(block.base);
            return nullptr;
        }
    }
    return block.base;
}

static int IsInteger(const scriptToken_t *token) { return token->type == TOKEN_NUMBER && (token->subtype & NUMBER_INTEGER); }

// ===========================================================================
// console messages
// ===========================================================================

void InitConsoleMessageHeap(void) {
    float wanted = LibVarValue("max_messages", "1024");
    const float most = (float)(0x7fffffff / sizeof(consoleMessage_t));  // larger fails to allocate anyway
    int count = wanted < 1 ? 0 : (int)(wanted < most ? wanted : most);
    chatai.consolemessageheap = nullptr;  // a previous heap went with the setup's lists
    chatai.freeconsolemessages = nullptr;
    if (count < 1) return;
    // a block the zone cannot give would end the program: no heap instead
    if ((int64_t)count * (int64_t)sizeof(consoleMessage_t) > AvailableMemory()) {
        botimport.Print(BOTPRINT_ERROR, "max_messages = %d does not fit in memory\n", count);
        return;
    }
    consoleMessage_t *heap = (consoleMessage_t *)GetClearedMemory((uint32_t)count * (uint32_t)sizeof(consoleMessage_t));
    if (!heap) return;
    for (int i = 0; i < count; i++) {
        heap[i].prev = i > 0 ? &heap[i - 1] : nullptr;
        heap[i].next = i + 1 < count ? &heap[i + 1] : nullptr;
    }
    chatai.consolemessageheap = heap;
    chatai.freeconsolemessages = heap;
}

static consoleMessage_t *AllocConsoleMessage(void) {
    consoleMessage_t *m = chatai.freeconsolemessages;
    if (!m) return nullptr;
    chatai.freeconsolemessages = m->next;
    if (m->next) m->next->prev = nullptr;
    m->prev = m->next = nullptr;
    return m;
}

static void FreeConsoleMessage(consoleMessage_t *m) {
    m->prev = nullptr;
    m->next = chatai.freeconsolemessages;
    if (m->next) m->next->prev = m;
    chatai.freeconsolemessages = m;
}

static void UnlinkConsoleMessage(botChatState_t *cs, consoleMessage_t *m) {
    if (m->prev) m->prev->next = m->next;
    else cs->firstMessage = m->next;
    if (m->next) m->next->prev = m->prev;
    else cs->lastMessage = m->prev;
    cs->numConsoleMessages--;
    FreeConsoleMessage(m);
}

void BotQueueConsoleMessage(int chatState, int type, const char *message) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    if (!cs) return;
    consoleMessage_t *m = AllocConsoleMessage();
    if (!m) {
        botimport.Print(BOTPRINT_ERROR, "empty console message heap\n");
        return;
    }
    cs->lastHandle++;
    if (cs->lastHandle <= 0 || cs->lastHandle > MAX_CONSOLE_HANDLE) cs->lastHandle = 1;
    m->handle = cs->lastHandle;
    m->time = AAS_Time();
    m->type = type;
    Y_strncpyz(m->message, message ? message : "", sizeof(m->message));
    m->prev = cs->lastMessage;
    if (cs->lastMessage) cs->lastMessage->next = m;
    else cs->firstMessage = m;
    cs->lastMessage = m;
    cs->numConsoleMessages++;
}

void BotRemoveConsoleMessage(int chatState, int handle) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    if (!cs) return;
    for (consoleMessage_t *m = cs->firstMessage; m; m = m->next) {
        if (m->handle == handle) {
            UnlinkConsoleMessage(cs, m);
            return;
        }
    }
}

int BotNextConsoleMessage(int chatState, botConsoleMessage_t *cm) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    if (!cs || !cs->firstMessage) return 0;
    const consoleMessage_t *m = cs->firstMessage;
    if (cm) {
        cm->handle = m->handle;
        cm->time = m->time;
        cm->type = m->type;
        Y_strncpyz(cm->message, m->message, sizeof(cm->message));
    }
    return m->handle;
}

int BotNumConsoleMessages(int chatState) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    return cs ? cs->numConsoleMessages : 0;
}

// ===========================================================================
// text utilities
// ===========================================================================

static int ChatUpper(char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : (byte)c; }

// Everything but letters, digits and ( ) ? : ' / , . [ ] - _ + = separates words of chat text.
static int IsWhiteSpace(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 0;
    return !c || !strchr("()?:'/,.[]-_+=", c);
}

static int IsWordSeparator(char c) { return c == ' ' || c == '!' || c == ',' || c == '.'; }

void UnifyWhiteSpaces(char *string) {
    if (!string) return;
    char *out = string;
    int gap = 0;
    for (const char *in = string; *in; in++) {
        if (IsWhiteSpace(*in)) {
            gap = out > string;  // none before the first word
            continue;
        }
        if (gap) *out++ = ' ';
        gap = 0;
        *out++ = *in;
    }
    *out = '\0';
}

int StringContains(const char *str1, const char *str2, int caseSensitive) {
    if (!str1 || !str2) return -1;
    int last = (int)strlen(str1) - (int)strlen(str2);
    for (int i = 0; i <= last; i++) {
        int j = 0;
        while (str2[j] && (caseSensitive ? str1[i + j] == str2[j] : ChatUpper(str1[i + j]) == ChatUpper(str2[j]))) j++;
        if (!str2[j]) return i;
    }
    return -1;
}

// The first whole-word occurrence of word (case-insensitive), or null. Each
// attempt after the first starts behind the next separator, so a word right
// behind two separators is never found.
static const char *StringContainsWord(const char *text, const char *word) {
    int n = (int)strlen(text) - (int)strlen(word);
    if (n < 0) return nullptr;
    const char *p = text;
    for (int count = 0;;) {
        int j = 0;
        while (word[j] && ChatUpper(p[j]) == ChatUpper(word[j])) j++;
        if (!word[j] && (!p[j] || IsWordSeparator(p[j]))) return p;
        if (++count > n) return nullptr;
        p++;
        while (*p && !IsWordSeparator(*p)) p++;
        if (!*p || !*++p) return nullptr;
    }
}

// Whether position at lies inside a whole-word occurrence of word.
static int InsideWord(const char *text, const char *at, const char *word, size_t len) {
    for (const char *q = StringContainsWord(text, word); q; q = StringContainsWord(q + 1, word)) {
        if (q <= at && at < q + len) return 1;
    }
    return 0;
}

// The text is a chat message buffer of MAX_MESSAGE_SIZE bytes: a replacement
// that would not fit with the terminator is left out, and so is every later
// one (they grow the text by as much).
void StringReplaceWords(char *text, const char *word, const char *replacement) {
    size_t wordLen = strlen(word), replLen = strlen(replacement);
    if (!wordLen || !replLen) return;
    const char *p = StringContainsWord(text, word);
    while (p) {
        char *at = text + (p - text);
        if (InsideWord(text, at, replacement, replLen)) {
            if (strlen(at) < replLen) return;  // the occurrence ends before at + replLen: nothing after it
        } else {
            if (strlen(text) - wordLen + replLen > MAX_MESSAGE_SIZE - 1) return;
            memmove(at + replLen, at + wordLen, strlen(at + wordLen) + 1);
            memcpy(at, replacement, replLen);
        }
        p = StringContainsWord(at + replLen, word);
    }
}

void BotRemoveTildes(char *text) {
    for (int i = 0; text[i]; i++) {
        if (text[i] == '~') memmove(text + i, text + i + 1, strlen(text + i + 1) + 1);
    }
}

// ===========================================================================
// synonyms
// ===========================================================================

static int BotReadSynonymGroup(pcSource_t *source, chatBlock_t *block, uint32_t context, synonymList_t ***tail) {
    synonymList_t *group = (synonymList_t *)ChatBlock_Take(block, sizeof(synonymList_t));
    if (group) {
        group->context = context;
        **tail = group;
        *tail = &group->next;
    }
    synonym_t **synTail = group ? &group->firstSynonym : nullptr;
    int count = 0;
    scriptToken_t token;
    if (!PC_CheckTokenString(source, "]")) {
        do {
            if (!PC_ExpectTokenString(source, "(") || !PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return 0;
            StripDoubleQuotes(token.text);
            if (!token.text[0]) {
                SourceError(source, "empty string");
                return 0;
            }
            char *string = ChatBlock_String(block, token.text);
            if (!PC_ExpectTokenString(source, ",") || !PC_ExpectTokenType(source, TOKEN_NUMBER, 0, &token) ||
                !PC_ExpectTokenString(source, ")"))
                return 0;
            synonym_t *syn = (synonym_t *)ChatBlock_Take(block, sizeof(synonym_t));
            if (group && syn && string) {
                syn->string = string;
                syn->weight = token.floatValue;
                group->totalWeight += syn->weight;
                *synTail = syn;
                synTail = &syn->next;
            }
            count++;
        } while (PC_CheckTokenString(source, ","));
        if (!PC_ExpectTokenString(source, "]")) return 0;
    }
    if (count < 2) {
        SourceError(source, "synonym must have at least two entries");
        return 0;
    }
    return 1;
}

static int BotReadSynonyms(pcSource_t *source, chatBlock_t *block, void *ctx) {
    synonymList_t **tail = (synonymList_t **)ctx;
    *tail = nullptr;
    uint32_t outer[MAX_CONTEXT_LEVELS];  // the context around each open block
    int levels = 0;
    uint32_t context = 0;
    scriptToken_t token;
    while (PC_ReadToken(source, &token)) {
        if (token.type == TOKEN_NUMBER) {
            if (levels >= MAX_CONTEXT_LEVELS) {
                SourceError(source, "more than 32 context levels");
                return 0;
            }
            if (!PC_ExpectTokenString(source, "{")) return 0;
            outer[levels++] = context;
            context |= token.intValue;
        } else if (token.type == TOKEN_PUNCTUATION) {
            if (!strcmp(token.text, "}")) {
                if (!levels) {
                    SourceError(source, "too many }");
                    return 0;
                }
                context = outer[--levels];
            } else if (!strcmp(token.text, "[")) {
                if (!BotReadSynonymGroup(source, block, context, &tail)) return 0;
            } else {
                SourceError(source, "unexpected %s", token.text);
                return 0;
            }
        }
    }
    if (levels) {
        SourceError(source, "missing }");
        return 0;
    }
    return 1;
}

// A list file in one zone block; null when it failed.
static void *BotLoadListFile(const char *fileName, chatPass_t read, void *list) {
    void *block = BotReadTwice(fileName, read, list, GetClearedMemory);
    if (block) botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", fileName);
    return block;
}

// A list's first record opens its block, so freeing the head frees the file;
// the block of a file without records goes at once (the list is empty).
static void *BotListOfBlock(void *block, const void *head) {
    if (block && head != block) {
        FreeMemory(block);
        return nullptr;
    }
    return block;
}

synonymList_t *BotLoadSynonyms(const char *fileName) {
    synonymList_t *list = nullptr;
    void *block = BotLoadListFile(fileName, BotReadSynonyms, &list);
    return (synonymList_t *)BotListOfBlock(block, list);
}

void BotReplaceSynonyms(char *string, unsigned int context) {
    if (!string) return;
    for (const synonymList_t *group = chatai.synonyms; group; group = group->next) {
        if (!(group->context & context)) continue;
        for (const synonym_t *s = group->firstSynonym->next; s; s = s->next)
            StringReplaceWords(string, s->string, group->firstSynonym->string);
    }
}

void BotReplaceWeightedSynonyms(char *text, unsigned int context) {
    for (const synonymList_t *group = chatai.synonyms; group; group = group->next) {
        if (!(group->context & context)) continue;
        float r = BotRandom() * group->totalWeight;
        if (r == 0) continue;
        const synonym_t *chosen = nullptr;
        float sum = 0;
        for (const synonym_t *s = group->firstSynonym; s && !chosen; s = s->next) {
            sum += s->weight;
            if (sum > r) chosen = s;
        }
        if (!chosen) continue;
        for (const synonym_t *s = group->firstSynonym; s; s = s->next) {
            if (s != chosen) StringReplaceWords(text, s->string, chosen->string);
        }
    }
}

// ===========================================================================
// random strings
// ===========================================================================

int BotLoadChatMessage(pcSource_t *source, char *out) {
    size_t len = 0;
    out[0] = '\0';
    scriptToken_t token;
    for (;;) {
        if (!PC_ExpectAnyToken(source, &token)) return 0;
        char piece[MAX_TOKEN + 8];
        if (token.type == TOKEN_STRING) {
            StripDoubleQuotes(token.text);
            Y_strncpyz(piece, token.text, sizeof(piece));
        } else if (IsInteger(&token)) {
            Com_sprintf(piece, sizeof(piece), "%cv%u%c", ESCAPE_CHAR, (unsigned)token.intValue, ESCAPE_CHAR);
        } else if (token.type == TOKEN_NAME) {
            Com_sprintf(piece, sizeof(piece), "%cr%s%c", ESCAPE_CHAR, token.text, ESCAPE_CHAR);
        } else {
            SourceError(source, "unknown message component %s", token.text);
            return 0;
        }
        size_t pieceLen = strlen(piece);
        if (len + pieceLen > MAX_MESSAGE_SIZE - 1) {
            SourceError(source, "chat message too long");
            return 0;
        }
        memcpy(out + len, piece, pieceLen + 1);
        len += pieceLen;
        if (PC_CheckTokenString(source, ";")) return 1;
        if (!PC_ExpectTokenString(source, ",")) return 0;
    }
}

static int BotReadRandomStrings(pcSource_t *source, chatBlock_t *block, void *ctx) {
    randomList_t **tail = (randomList_t **)ctx;
    *tail = nullptr;
    scriptToken_t token;
    char message[MAX_MESSAGE_SIZE];
    while (PC_ReadToken(source, &token)) {
        if (token.type != TOKEN_NAME) {
            SourceError(source, "unknown random %s", token.text);
            return 0;
        }
        randomList_t *list = (randomList_t *)ChatBlock_Take(block, sizeof(randomList_t));
        char *name = ChatBlock_String(block, token.text);
        if (list && name) {
            list->name = name;
            *tail = list;
            tail = &list->next;
        }
        if (!PC_ExpectTokenString(source, "=") || !PC_ExpectTokenString(source, "{")) return 0;
        while (!PC_CheckTokenString(source, "}")) {
            if (!BotLoadChatMessage(source, message)) return 0;
            randomString_t *rs = (randomString_t *)ChatBlock_Take(block, sizeof(randomString_t));
            char *string = ChatBlock_String(block, message);
            if (list && rs && string) {
                rs->string = string;
                rs->next = list->firstString;
                list->firstString = rs;
                list->numStrings++;
            }
        }
    }
    return 1;
}

randomList_t *BotLoadRandomStrings(const char *fileName) {
    randomList_t *list = nullptr;
    void *block = BotLoadListFile(fileName, BotReadRandomStrings, &list);
    return (randomList_t *)BotListOfBlock(block, list);
}

const char *RandomString(const char *name) {
    for (const randomList_t *list = chatai.randomstrings; list; list = list->next) {
        if (strcmp(list->name, name)) continue;
        int k = (int)((float)list->numStrings * BotRandom());
        const randomString_t *rs = list->firstString;
        for (int i = 0; i < k && rs; i++) rs = rs->next;
        if (rs) return rs->string;  // past the last (the largest draw only): the next list of the name
    }
    return nullptr;
}

// ===========================================================================
// match templates
// ===========================================================================

// A new piece of the type linked at the end of a template's pieces.
static matchPiece_t *BotAddMatchPiece(matchPiece_t ***tail, int type) {
    matchPiece_t *piece = (matchPiece_t *)GetClearedMemory(sizeof(matchPiece_t));
    piece->type = type;
    **tail = piece;
    *tail = &piece->next;
    return piece;
}

// The alternatives of a string piece: the first is in token. Each is linked
// as soon as it is made, so a failed read leaves nothing unlisted.
static int BotReadStringPiece(pcSource_t *source, scriptToken_t *token, matchPiece_t *piece, int *hasEmpty) {
    matchString_t **tail = &piece->firstString;
    *hasEmpty = 0;
    for (;;) {
        StripDoubleQuotes(token->text);
        size_t len = strlen(token->text) + 1;
        matchString_t *ms = (matchString_t *)GetClearedMemory((uint32_t)(sizeof(matchString_t) + len));
        ms->string = (char *)(ms + 1);
        memcpy(ms->string, token->text, len);
        if (len == 1) *hasEmpty = 1;
        *tail = ms;
        tail = &ms->next;
        if (!PC_CheckTokenString(source, "|")) return 1;
        if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, token)) return 0;
    }
}

// One template, linked at the end of the list before its pieces are read, so
// that what a failed read took is on the list for the caller to free.
static int BotReadMatchTemplate(pcSource_t *source, uint32_t context, matchTemplate_t ***list) {
    matchTemplate_t *mt = (matchTemplate_t *)GetClearedMemory(sizeof(matchTemplate_t));
    mt->context = context;
    **list = mt;
    *list = &mt->next;
    matchPiece_t **tail = &mt->firstPiece;
    int followsVariable = 0;
    scriptToken_t token;
    if (!PC_CheckTokenString(source, "=")) {
        for (;;) {
            if (!PC_ExpectAnyToken(source, &token)) return 0;
            if (IsInteger(&token)) {
                if (token.intValue >= MAX_MATCHVARIABLES) {
                    SourceError(source, "can't have more than %d match variables", MAX_MATCHVARIABLES);
                    return 0;
                }
                if (followsVariable) {
                    SourceError(source, "not allowed to have adjacent variables");
                    return 0;
                }
                BotAddMatchPiece(&tail, MATCHPIECE_VARIABLE)->variable = (int)token.intValue;
                followsVariable = 1;
            } else if (token.type == TOKEN_STRING) {
                int hasEmpty;
                if (!BotReadStringPiece(source, &token, BotAddMatchPiece(&tail, MATCHPIECE_STRING), &hasEmpty)) return 0;
                if (!hasEmpty) followsVariable = 0;  // an empty alternative may leave the variable open
            } else {
                SourceError(source, "invalid token %s", token.text);
                return 0;
            }
            if (PC_CheckTokenString(source, "=")) break;
            if (!PC_ExpectTokenString(source, ",")) return 0;
        }
    }
    if (!PC_ExpectTokenString(source, "(") || !PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) return 0;
    mt->type = (int)token.intValue;
    if (!PC_ExpectTokenString(source, ",") || !PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) return 0;
    mt->subtype = (int)token.intValue;
    return PC_ExpectTokenString(source, ")") && PC_ExpectTokenString(source, ";");
}

void BotFreeMatchTemplates(matchTemplate_t *mt) {
    while (mt) {
        matchTemplate_t *nextTemplate = mt->next;
        for (matchPiece_t *piece = mt->firstPiece; piece;) {
            matchPiece_t *nextPiece = piece->next;
            for (matchString_t *ms = piece->firstString; ms;) {
                matchString_t *nextString = ms->next;
                FreeMemory(ms);
                ms = nextString;
            }
            FreeMemory(piece);
            piece = nextPiece;
        }
        FreeMemory(mt);
        mt = nextTemplate;
    }
}

// One pass; a failure frees what was read.
matchTemplate_t *BotLoadMatchTemplates(const char *fileName) {
    pcSource_t *source = BotLoadScriptSource(fileName);
    if (!source) return nullptr;
    matchTemplate_t *first = nullptr, **tail = &first;
    int ok = 1;
    scriptToken_t token;
    while (ok && PC_ReadToken(source, &token)) {
        if (!IsInteger(&token)) {
            SourceError(source, "expected integer, found %s", token.text);
            ok = 0;
        } else if (!PC_ExpectTokenString(source, "{")) {
            ok = 0;
        } else {
            uint32_t context = token.intValue;
            while (ok && !PC_CheckTokenString(source, "}")) ok = BotReadMatchTemplate(source, context, &tail);
        }
    }
    FreeSource(source);
    if (!ok) {
        BotFreeMatchTemplates(first);
        return nullptr;
    }
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", fileName);
    return first;
}

// ===========================================================================
// matching
// ===========================================================================

// Where variable n lies in the match string: its start and its length, kept
// inside the 256-byte string and before its terminator (a module may hand in
// any record). Length 0 for a variable not matched.
static int MatchVariableSpan(const botMatch_t *match, int n, int *start) {
    int offset = match->variables[n].offset;
    *start = 0;
    if (offset < 0) return 0;
    int room = (int)strnlen(match->string + offset, sizeof(match->string) - (size_t)offset);
    int length = match->variables[n].length;
    if (length < 0) length = 0;
    *start = offset;
    return length < room ? length : room;
}

// A variable starting at 128 or later does not fit the 8-bit offset.
static signed char MatchOffset(int position) { return position < 128 ? (signed char)position : (signed char)-1; }

static int StringsMatch(const matchTemplate_t *mt, botMatch_t *match) {
    const char *text = match->string;
    int start[MAX_MATCHVARIABLES] = {};
    int p = 0, open = -1;
    for (const matchPiece_t *piece = mt->firstPiece; piece; piece = piece->next) {
        if (piece->type == MATCHPIECE_VARIABLE) {
            start[piece->variable] = p;
            match->variables[piece->variable].offset = MatchOffset(p);
            open = piece->variable;
            continue;
        }
        int taken = 0;
        for (const matchString_t *ms = piece->firstString; ms && !taken; ms = ms->next) {
            if (!ms->string[0]) {
                taken = 1;  // the empty alternative: p stays, an open variable stays open
                continue;
            }
            int at = StringContains(text + p, ms->string, 0);
            if (at < 0 || (open < 0 && at != 0)) continue;
            if (open >= 0) {
                match->variables[open].length = p + at - start[open];
                open = -1;
            }
            p += at + (int)strlen(ms->string);
            taken = 1;
        }
        if (!taken) return 0;
    }
    if (open >= 0) {
        match->variables[open].length = (int)strlen(text) - start[open];
        return 1;
    }
    return !text[p];
}

int BotFindMatch(const char *str, botMatch_t *match, unsigned int context) {
    if (!str || !match) return 0;
    Y_strncpyz(match->string, str, sizeof(match->string));
    for (size_t len = strlen(match->string); len && match->string[len - 1] == '\n'; len--) match->string[len - 1] = '\0';
    for (const matchTemplate_t *mt = chatai.matchtemplates; mt; mt = mt->next) {
        if (!(mt->context & context)) continue;
        for (matchVariable_t &v : match->variables) {
            v.offset = -1;
            v.length = 0;
        }
        if (StringsMatch(mt, match)) {
            match->type = mt->type;
            match->subtype = mt->subtype;
            return 1;
        }
    }
    return 0;
}

void BotMatchVariable(botMatch_t *match, int variable, char *buf, int size) {
    if (!buf || size < 1) {
        if (variable < 0 || variable >= MAX_MATCHVARIABLES) botimport.Print(BOTPRINT_FATAL, "BotMatchVariable: variable out of range\n");
        return;
    }
    buf[0] = '\0';
    if (variable < 0 || variable >= MAX_MATCHVARIABLES) {
        botimport.Print(BOTPRINT_FATAL, "BotMatchVariable: variable out of range\n");
        return;
    }
    if (!match) return;
    int start;
    int length = MatchVariableSpan(match, variable, &start);
    if (length > size - 1) length = size - 1;
    memcpy(buf, match->string + start, (size_t)length);
    buf[length] = '\0';
}

// ===========================================================================
// initial chats
// ===========================================================================

// After an escape byte at *p: the reference's kind ('v' or 'r', with its text
// up to the closing escape byte or the end, *p moved past it), or 0 with *p
// left on the byte.
static char ChatReadReference(const char **p, char *text) {
    char kind = **p;
    if (kind != 'v' && kind != 'r') return 0;
    const char *s = *p + 1;
    size_t n = 0;
    for (; *s && *s != ESCAPE_CHAR; s++) {
        if (n < MAX_MESSAGE_SIZE - 1) text[n++] = *s;
    }
    text[n] = '\0';
    if (*s == ESCAPE_CHAR) s++;
    *p = s;
    return kind;
}

// The variable number of a reference: n * 10 + byte - '0' over its bytes,
// left as soon as it is out of range (no overflow on long texts).
static int ChatVariableNumber(const char *text) {
    int n = 0;
    for (; *text && n >= 0 && n < MAX_MATCHVARIABLES; text++) n = n * 10 + (*text - '0');
    return n;
}

static void BotCheckInitialChatIntegrety(const botChat_t *chat) {
    char logged[MAX_LOGGED_RANDOMS][MAX_MESSAGE_SIZE];
    int numLogged = 0;
    char ref[MAX_MESSAGE_SIZE];
    for (const chatType_t *t = chat->types; t; t = t->next) {
        for (const chatMessage_t *m = t->firstChatMessage; m; m = m->next) {
            for (const char *p = m->text; *p;) {
                if (*p++ != ESCAPE_CHAR) continue;
                char kind = ChatReadReference(&p, ref);
                if (!kind) {
                    botimport.Print(BOTPRINT_FATAL, "BotCheckChatMessageIntegrety: message \"%s\" invalid escape char\n", m->text);
                    continue;
                }
                if (kind != 'r' || RandomString(ref)) continue;
                int seen = 0;
                for (int i = 0; i < numLogged && !seen; i++) seen = !strcmp(logged[i], ref);
                if (seen) continue;
                Log_Write("%s = {\"%s\"} //MISSING RANDOM\r\n", ref, ref);
                if (numLogged < MAX_LOGGED_RANDOMS) Y_strncpyz(logged[numLogged++], ref, MAX_MESSAGE_SIZE);
            }
        }
    }
}

static int BotSkipBlock(pcSource_t *source) {
    scriptToken_t token;
    for (int depth = 1; depth > 0;) {
        if (!PC_ExpectAnyToken(source, &token)) return 0;
        if (token.type != TOKEN_PUNCTUATION) continue;
        if (!strcmp(token.text, "{")) depth++;
        else if (!strcmp(token.text, "}")) depth--;
    }
    return 1;
}

typedef struct {
    const char *fileName, *chatName;
    botChat_t *chat;
    int found;  // a block of the name was read
} chatRead_t;

static int BotReadChatTypes(pcSource_t *source, chatBlock_t *block, botChat_t *chat) {
    scriptToken_t token;
    char message[MAX_MESSAGE_SIZE];
    while (!PC_CheckTokenString(source, "}")) {
        if (!PC_ExpectAnyToken(source, &token)) return 0;
        if (strcmp(token.text, "type")) {
            SourceError(source, "expected type found %s", token.text);
            return 0;
        }
        if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return 0;
        StripDoubleQuotes(token.text);
        if (!PC_ExpectTokenString(source, "{")) return 0;
        chatType_t *type = (chatType_t *)ChatBlock_Take(block, sizeof(chatType_t));
        if (chat && type) {
            Y_strncpyz(type->name, token.text, sizeof(type->name));
            type->next = chat->types;
            chat->types = type;
        }
        while (!PC_CheckTokenString(source, "}")) {
            if (!BotLoadChatMessage(source, message)) return 0;
            chatMessage_t *m = (chatMessage_t *)ChatBlock_Take(block, sizeof(chatMessage_t));
            char *text = ChatBlock_String(block, message);
            if (chat && type && m && text) {
                m->text = text;
                m->time = CHATMESSAGE_LOAD_TIME;
                m->next = type->firstChatMessage;
                type->firstChatMessage = m;
                type->numChatMessages++;
            }
        }
    }
    return 1;
}

static int BotReadInitialChat(pcSource_t *source, chatBlock_t *block, void *ctx) {
    chatRead_t *r = (chatRead_t *)ctx;
    r->chat = (botChat_t *)ChatBlock_Take(block, sizeof(botChat_t));
    r->found = 0;
    scriptToken_t token;
    while (PC_ReadToken(source, &token)) {
        if (strcmp(token.text, "chat")) {
            SourceError(source, "unknown definition %s", token.text);
            return 0;
        }
        if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return 0;
        StripDoubleQuotes(token.text);
        if (!PC_ExpectTokenString(source, "{")) return 0;
        if (Y_stricmp(token.text, r->chatName)) {
            if (!BotSkipBlock(source)) return 0;
            continue;
        }
        r->found = 1;  // every block of the name adds its types
        if (!BotReadChatTypes(source, block, r->chat)) return 0;
    }
    if (!r->found) {
        botimport.Print(BOTPRINT_ERROR, "couldn't find chat %s in %s\n", r->chatName, r->fileName);
        return 0;
    }
    return 1;
}

static botChat_t *BotLoadInitialChat(const char *chatFile, const char *chatName) {
    chatRead_t r = {chatFile, chatName, nullptr, 0};
    if (!BotReadTwice(chatFile, BotReadInitialChat, &r, GetClearedMemory)) return nullptr;
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s from %s\n", chatName, chatFile);
    if (botDeveloper) BotCheckInitialChatIntegrety(r.chat);
    return r.chat;
}

static chatType_t *BotFindChatType(const botChat_t *chat, const char *type) {
    for (chatType_t *t = chat->types; t; t = t->next) {
        if (!Y_stricmp(t->name, type)) return t;
    }
    return nullptr;
}

// A free message of the type at random (marked used for 20 seconds); when
// none is free, the one used longest ago.
static const char *BotChooseInitialChatMessage(botChatState_t *cs, const char *typeName) {
    chatType_t *type = BotFindChatType(cs->chat, typeName);
    if (!type) return nullptr;
    float now = AAS_Time();
    int numFree = 0;
    for (const chatMessage_t *m = type->firstChatMessage; m; m = m->next) numFree += m->time <= now;
    if (numFree) {
        int k = (int)((float)numFree * BotRandom());
        for (chatMessage_t *m = type->firstChatMessage; m; m = m->next) {
            if (m->time > now) continue;
            if (k-- == 0) {
                m->time = now + CHATMESSAGE_REUSE_TIME;
                return m->text;
            }
        }
        return nullptr;  // the largest draw only
    }
    const chatMessage_t *oldest = type->firstChatMessage;
    for (const chatMessage_t *m = type->firstChatMessage; m; m = m->next) {
        if (m->time < oldest->time) oldest = m;
    }
    return oldest ? oldest->text : nullptr;
}

// ===========================================================================
// message construction
// ===========================================================================

// One pass over the encoded source into out (a chat message buffer); 0 when
// it failed (out then holds what was made before). *expanded tells whether a
// random string went in, whose own references a further pass expands.
static int BotExpandChatMessage(char *out, const char *source, const botMatch_t *match, unsigned int mcontext, int *expanded) {
    size_t len = 0;
    char ref[MAX_MESSAGE_SIZE];
    *expanded = 0;
    for (const char *p = source; *p;) {
        if (*p == ESCAPE_CHAR) {
            p++;
            char kind = ChatReadReference(&p, ref);
            const char *insert = nullptr;
            size_t insertLen = 0;
            if (kind == 'v') {
                int n = ChatVariableNumber(ref);
                if (n < 0 || n >= MAX_MATCHVARIABLES) {
                    botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message %s variable %d out of range\n", source, n);
                    out[len] = '\0';
                    return 0;
                }
                int start;
                insertLen = (size_t)MatchVariableSpan(match, n, &start);
                insert = match->string + start;
                if (len + insertLen > MAX_MESSAGE_SIZE - 1) {
                    botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message %s too long\n", source);
                    out[len] = '\0';
                    return 0;
                }
            } else if (kind == 'r') {
                insert = RandomString(ref);
                if (!insert) {
                    botimport.Print(BOTPRINT_ERROR, "BotConstructChat: unknown random string %s\n", ref);
                    out[len] = '\0';
                    return 0;
                }
                insertLen = strlen(insert);
                if (len + insertLen > MAX_MESSAGE_SIZE - 1) {
                    botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message \"%s\" too long\n", source);
                    out[len] = '\0';
                    return 0;
                }
                *expanded = 1;
            }
            if (kind) {
                memcpy(out + len, insert, insertLen);
                len += insertLen;
                continue;
            }
            botimport.Print(BOTPRINT_FATAL, "BotConstructChat: message \"%s\" invalid escape char\n", source);
            if (!*p) break;
            // the byte after the escape byte goes in as ordinary text
        }
        if (len >= MAX_MESSAGE_SIZE - 1) {
            botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message \"%s\" too long\n", source);
            break;  // the rest of the source is dropped
        }
        out[len++] = *p++;
    }
    out[len] = '\0';
    BotReplaceWeightedSynonyms(out, mcontext);
    return 1;
}

static void BotConstructChatMessage(botChatState_t *cs, const char *message, unsigned int mcontext, const botMatch_t *match) {
    char source[MAX_MESSAGE_SIZE];
    Y_strncpyz(source, message, sizeof(source));
    for (int pass = 0; pass < MAX_CHAT_EXPANSIONS; pass++) {
        int expanded;
        if (!BotExpandChatMessage(cs->chatMessage, source, match, mcontext, &expanded) || !expanded) return;
        Y_strncpyz(source, cs->chatMessage, sizeof(source));
    }
    botimport.Print(BOTPRINT_WARNING, "too many expansions in chat message\n");
    botimport.Print(BOTPRINT_WARNING, "%s\n", cs->chatMessage);
}

void BotInitialChat(int chatState, const char *type, int mcontext, const char *var0, const char *var1, const char *var2,
                    const char *var3, const char *var4, const char *var5, const char *var6, const char *var7) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    if (!cs || !cs->chat || !type) return;
    const char *message = BotChooseInitialChatMessage(cs, type);
    if (!message) return;
    botMatch_t match;
    memset(&match, 0, sizeof(match));
    const char *vars[MAX_MATCHVARIABLES] = {var0, var1, var2, var3, var4, var5, var6, var7};
    for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
        if (!vars[i]) continue;
        int at = (int)strlen(match.string);
        Y_strcat(match.string, sizeof(match.string), vars[i]);
        match.variables[i].offset = MatchOffset(at);
        match.variables[i].length = (int)strlen(match.string) - at;  // what was kept of it
    }
    BotConstructChatMessage(cs, message, (unsigned int)mcontext, &match);
}

int BotNumInitialChats(int chatState, const char *type) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    if (!cs || !cs->chat || !type) return 0;
    const chatType_t *t = BotFindChatType(cs->chat, type);
    if (!t) return 0;
    if (LibVarGetValue("bot_testichat")) {
        botimport.Print(BOTPRINT_MESSAGE, "%s has %d chat lines\n", type, t->numChatMessages);
        botimport.Print(BOTPRINT_MESSAGE, "-------------------\n");
    }
    return t->numChatMessages;
}

// Reply chats are never loaded, so there is never a reply.
int BotReplyChat(int chatState, const char *, int, int, const char *, const char *, const char *, const char *, const char *,
                 const char *, const char *, const char *) {
    BotChatStateFromHandle(chatState);
    return 0;
}

int BotChatLength(int chatState) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    return cs ? (int)strlen(cs->chatMessage) : 0;
}

// The message may carry other players' words (match variables): it goes out
// as one say command, without control bytes or ';'.
void BotEnterChat(int chatState, int client, int sendTo) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    if (!cs || !cs->chatMessage[0]) return;
    BotRemoveTildes(cs->chatMessage);
    if (LibVarGetValue("bot_testichat")) {
        botimport.Print(BOTPRINT_MESSAGE, "%s\n", cs->chatMessage);
    } else {
        char clean[MAX_MESSAGE_SIZE];
        EA_CleanChatText(cs->chatMessage, clean, sizeof(clean));
        char command[MAX_MESSAGE_SIZE + 16];
        Com_sprintf(command, sizeof(command), "%s %s", sendTo == 1 ? "say_team" : "say", clean);
        EA_Command(client, command);
    }
    cs->chatMessage[0] = '\0';
}

void BotGetChatMessage(int chatState, char *buf, int size) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    if (!cs) return;
    BotRemoveTildes(cs->chatMessage);
    if (buf && size >= 1) Y_strncpyz(buf, cs->chatMessage, size);
    cs->chatMessage[0] = '\0';
}

// ===========================================================================
// chat states
// ===========================================================================

botChatState_t *BotChatStateFromHandle(int handle) { return BotStateFromHandle(chatai.botchatstates, handle, "chat state"); }

static int BotChatIsCached(const botChat_t *chat) {
    for (const chatCacheEntry_t *e : chatai.ichatdata) {
        if (e && e->chat == chat) return 1;
    }
    return 0;
}

// A state lets go of its chat. A cached chat is shared and stays; one loaded
// with "bot_reloadcharacters" set is the state's own. Deciding by the cache
// rather than by the variable keeps a chat from being freed while shared
// when the variable changes between loads.
static void BotReleaseChat(botChatState_t *cs) {
    if (cs->chat && !BotChatIsCached(cs->chat)) FreeMemory(cs->chat);
    cs->chat = nullptr;
}

int BotAllocChatState(void) {
    for (int i = 1; i <= MAX_CHATSTATES; i++) {
        if (chatai.botchatstates[i]) continue;
        chatai.botchatstates[i] = (botChatState_t *)GetClearedMemory(sizeof(botChatState_t));
        return chatai.botchatstates[i] ? i : 0;
    }
    return 0;
}

void BotFreeChatState(int handle) {
    botChatState_t *cs = BotChatStateFromHandle(handle);
    if (!cs) return;
    BotReleaseChat(cs);
    while (cs->firstMessage) UnlinkConsoleMessage(cs, cs->firstMessage);
    FreeMemory(cs);
    chatai.botchatstates[handle] = nullptr;
}

int BotLoadChatFile(int chatState, const char *chatFile, const char *chatName) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    if (!cs) return BOTLIBERR_CANNOT_LOAD_CHAT;
    BotReleaseChat(cs);
    if (!chatFile || !chatName) return BOTLIBERR_CANNOT_LOAD_CHAT;
    const int cached = !LibVarGetValue("bot_reloadcharacters");
    int slot = -1;
    if (cached) {
        char fileName[MAX_QPATH], name[MAX_QPATH];  // as the cache keeps them
        Y_strncpyz(fileName, chatFile, sizeof(fileName));
        Y_strncpyz(name, chatName, sizeof(name));
        for (int i = 0; i < MAX_CHATCACHE; i++) {
            const chatCacheEntry_t *e = chatai.ichatdata[i];
            if (!e) {
                if (slot < 0) slot = i;
            } else if (!strcmp(e->fileName, fileName) && !strcmp(e->chatName, name)) {
                cs->chat = e->chat;
                return BOTLIBERR_NONE;
            }
        }
        if (slot < 0) {
            botimport.Print(BOTPRINT_FATAL, "ichatdata table full; couldn't load chat %s from %s\n", chatName, chatFile);
            return BOTLIBERR_CANNOT_LOAD_CHAT;
        }
    }
    botChat_t *chat = BotLoadInitialChat(chatFile, chatName);
    if (!chat) {
        botimport.Print(BOTPRINT_FATAL, "couldn't load chat %s from %s\n", chatName, chatFile);
        return BOTLIBERR_CANNOT_LOAD_CHAT;
    }
    if (cached) {
        chatCacheEntry_t *e = (chatCacheEntry_t *)GetClearedMemory(sizeof(chatCacheEntry_t));
        Y_strncpyz(e->fileName, chatFile, sizeof(e->fileName));
        Y_strncpyz(e->chatName, chatName, sizeof(e->chatName));
        e->chat = chat;
        chatai.ichatdata[slot] = e;
    }
    cs->chat = chat;
    return BOTLIBERR_NONE;
}

void BotSetChatGender(int chatState, int gender) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    if (!cs) return;
    cs->gender = (gender == CHATGENDER_FEMALE || gender == CHATGENDER_MALE) ? gender : CHATGENDER_NEUTER;
}

void BotSetChatName(int chatState, const char *name) {
    botChatState_t *cs = BotChatStateFromHandle(chatState);
    if (!cs) return;
    Y_strncpyz(cs->name, name ? name : "", sizeof(cs->name));
}

// ===========================================================================
// setup and shutdown
// ===========================================================================

// Lets go of what the chat setup loaded. Queued messages are records of the
// heap that goes: every state's queue is emptied first.
static void BotFreeChatSetup(void) {
    for (botChatState_t *cs : chatai.botchatstates) {
        if (!cs) continue;
        cs->firstMessage = cs->lastMessage = nullptr;
        cs->numConsoleMessages = 0;
    }
    if (chatai.consolemessageheap) FreeMemory(chatai.consolemessageheap);
    chatai.consolemessageheap = nullptr;
    chatai.freeconsolemessages = nullptr;
    BotFreeMatchTemplates(chatai.matchtemplates);
    chatai.matchtemplates = nullptr;
    if (chatai.randomstrings) FreeMemory(chatai.randomstrings);
    chatai.randomstrings = nullptr;
    if (chatai.synonyms) FreeMemory(chatai.synonyms);
    chatai.synonyms = nullptr;
}

// A new setup without a shutdown loads the files again; chat states and
// cached chats stay.
int BotSetupChatAI(void) {
    BotFreeChatSetup();
    chatai.synonyms = BotLoadSynonyms(LibVarString("synfile", "syn.c"));
    chatai.randomstrings = BotLoadRandomStrings(LibVarString("rndfile", "rnd.c"));
    chatai.matchtemplates = BotLoadMatchTemplates(LibVarString("matchfile", "match.c"));
    InitConsoleMessageHeap();
    return BOTLIBERR_NONE;
}

void BotShutdownChatAI(void) {
    for (int i = 1; i <= MAX_CHATSTATES; i++) {
        if (chatai.botchatstates[i]) BotFreeChatState(i);
    }
    for (chatCacheEntry_t *&e : chatai.ichatdata) {
        if (!e) continue;
        FreeMemory(e->chat);
        FreeMemory(e);
        e = nullptr;
    }
    BotFreeChatSetup();
}
