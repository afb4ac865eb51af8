// fuzz_msg.cpp -- every read and delta form of the message buffer, in its
// three modes (Huffman, plain bytes, raw bits), on any message.
//
// Input: the mode byte, a count of reads, the reads (an operation byte and
// its operands), then the message. Each decoded record, written again and
// read back, must come out the same. Decoded user commands, entity states and
// player states become the bases of the next delta reads of their kind, as
// a client's and a server's parsers chain them.
#include "fuzz/fuzz.h"
#include "network/network_local.h"

void FZ_Init(void) { FZ_StartCore(false); }

enum fzMsgOp_t {
    OP_BITS, OP_CHAR, OP_BYTE, OP_LOOKAHEAD, OP_SHORT, OP_LONG, OP_FLOAT, OP_ANGLE16, OP_DATA, OP_STRING,
    OP_BIGSTRING, OP_STRINGLINE, OP_ROUNDBITS, OP_DELTA, OP_DELTAFLOAT, OP_DELTAKEY, OP_DELTAKEYFLOAT,
    OP_USERCMD, OP_USERCMDKEY, OP_ENTITY, OP_PLAYER, OP_PLAYER_FROM_NULL, OP_COUNT
};

struct fzMsgState_t {
    usercmd_t cmd;
    entityState_t entity;
    playerState_t player;
    int value;
    float fvalue;
};

// A record read within the message, in a mode that carries deltas (plain
// bytes carry whole bytes only).
static bool FZ_WholeRead(const msg_t *msg) { return msg->readCount <= msg->curSize && !(msg->oob && !msg->raw); }

static void FZ_Mode(msg_t *msg, int mode) {
    if (mode == 0) MSG_BeginReading(msg);
    else MSG_BeginReadingOOB(msg);
    msg->raw = mode == 2 ? qtrue : qfalse;
}

// ===========================================================================
// round trips: a decoded record written again as a delta from the same base
// and read back is the same record. Floats compare as values (a -0.0 may
// come back as 0.0, a NaN as 0.0 or another NaN); everything else bit for bit.
// A corrupt Huffman code reads as 256 and spills past a field's width, so
// base and record are first cut to the widths the writer sends.
// ===========================================================================

static void FZ_CutToWidths(void *record, const msgField_t *fields, int numFields) {
    for (int i = 0; i < numFields; i++) {
        int width = fields[i].bits < 0 ? -fields[i].bits : fields[i].bits;
        if (width == 0 || width >= 32) continue;
        uint32_t w, mask = (1u << width) - 1;
        memcpy(&w, (byte *)record + fields[i].offset, 4);
        w &= mask;
        if (fields[i].bits < 0 && (w >> (width - 1)) & 1) w |= ~mask;
        memcpy((byte *)record + fields[i].offset, &w, 4);
    }
}

// The byte offset of the first word where the record read back differs
// from the one sent, or -1.
static int FZ_RecordDiff(const void *back, const void *sent, size_t size, const msgField_t *fields, int numFields) {
    const void *a = sent, *b = back;
    for (size_t offset = 0; offset < size; offset += 4) {
        bool isFloat = false;
        for (int i = 0; i < numFields; i++) isFloat = isFloat || (fields[i].offset == (int)offset && fields[i].bits == 0);
        if (!memcmp((const byte *)a + offset, (const byte *)b + offset, 4)) continue;
        float x, y;
        memcpy(&x, (const byte *)a + offset, 4);
        memcpy(&y, (const byte *)b + offset, 4);
        // entity coding sends a NaN as zero
        if (!isFloat || !(x == y || (x != x && (y != y || y == 0.0f)))) return (int)offset;
    }
    return -1;
}

// A message of the same mode to write into, then read from the start.
static msg_t *FZ_Rewrite(const msg_t *like, bool reading) {
    static byte buf[MAX_MSGLEN];
    static msg_t m;
    if (!reading) {
        MSG_Init(&m, buf, sizeof(buf));
        m.oob = like->oob;
        m.raw = like->raw;
    } else {
        FZ_Mode(&m, like->oob ? (like->raw ? 2 : 1) : 0);
    }
    return &m;
}

static void FZ_Differs(const char *what, const void *back, const void *sent, int offset) {
    int32_t a = 0, b = 0;
    if (offset >= 0) {
        memcpy(&a, (const byte *)sent + offset, 4);
        memcpy(&b, (const byte *)back + offset, 4);
    }
    fprintf(stderr, "%s: written again and read back, the word at offset %d was 0x%08x and came back 0x%08x\n", what, offset,
            (unsigned)a, (unsigned)b);
    abort();
}

static void FZ_RoundTripUsercmd(const msg_t *msg, int key, bool keyed, const usercmd_t *base, const usercmd_t *cmd) {
    // the protocol sends a time before the base's as a short difference that
    // the reader takes as positive
    if ((int32_t)((uint32_t)cmd->serverTime - (uint32_t)base->serverTime) < 0) return;
    usercmd_t cut[2] = {*base, *cmd};
    for (usercmd_t &c : cut)
        for (int &angle : c.angles) angle &= 0xffff;
    const usercmd_t *from = &cut[0], *to = &cut[1];
    msg_t *w = FZ_Rewrite(msg, false);
    if (keyed) MSG_WriteDeltaUsercmdKey(w, key, from, to);
    else MSG_WriteDeltaUsercmd(w, from, to);
    FZ_Rewrite(msg, true);
    usercmd_t back{};
    if (keyed) MSG_ReadDeltaUsercmdKey(w, key, from, &back);
    else MSG_ReadDeltaUsercmd(w, from, &back);
    if (back.serverTime != to->serverTime || back.buttons != to->buttons || back.weapon != to->weapon ||
        memcmp(back.angles, to->angles, sizeof(back.angles)) || back.forwardmove != to->forwardmove ||
        back.rightmove != to->rightmove || back.upmove != to->upmove) {
        FZ_Differs("usercmd_t", &back, to, -1);
    }
}

static void FZ_RoundTripEntity(const msg_t *msg, const entityState_t *base, const entityState_t *state) {
    if (state->number == ENTITYNUM_NONE) return;  // a removal, or the number that marks one
    entityState_t cut[2] = {*base, *state};
    for (entityState_t &e : cut) FZ_CutToWidths(&e, entityStateFields, MSG_ENTITY_FIELDS);
    const entityState_t *from = &cut[0], *to = &cut[1];
    msg_t *w = FZ_Rewrite(msg, false);
    MSG_WriteDeltaEntity(w, from, to, qtrue);
    FZ_Rewrite(msg, true);
    entityState_t back;
    memset(&back, 0, sizeof(back));
    int number = MSG_ReadBits(w, GENTITYNUM_BITS);
    MSG_ReadDeltaEntity(w, from, &back, number);
    int offset = FZ_RecordDiff(&back, to, sizeof(back), entityStateFields, MSG_ENTITY_FIELDS);
    if (offset >= 0) FZ_Differs("entityState_t", &back, to, offset);
}

static void FZ_RoundTripPlayer(const msg_t *msg, const playerState_t *base, const playerState_t *state) {
    static playerState_t cut[2];
    cut[0] = *base;
    cut[1] = *state;
    for (playerState_t &p : cut) FZ_CutToWidths(&p, playerStateFields, MSG_PLAYER_FIELDS);
    const playerState_t *from = &cut[0], *to = &cut[1];
    msg_t *w = FZ_Rewrite(msg, false);
    MSG_WriteDeltaPlayerstate(w, from, to);
    FZ_Rewrite(msg, true);
    playerState_t back;
    memset(&back, 0, sizeof(back));
    MSG_ReadDeltaPlayerstate(w, from, &back);
    // what never travels comes from the base in both reads
    int offset = FZ_RecordDiff(&back, to, sizeof(back), playerStateFields, MSG_PLAYER_FIELDS);
    if (offset >= 0) FZ_Differs("playerState_t", &back, to, offset);
}

static void FZ_Read(msg_t *msg, fzReader_t *ops, fzMsgState_t *st) {
    int op = ops->Byte() % OP_COUNT;
    switch (op) {
        case OP_BITS: {
            int bits = (int8_t)ops->Byte() % 33;  // -32..32, 0 included
            st->value = MSG_ReadBits(msg, bits);
            break;
        }
        case OP_CHAR: st->value = MSG_ReadChar(msg); break;
        case OP_BYTE: st->value = MSG_ReadByte(msg); break;
        case OP_LOOKAHEAD: st->value = MSG_LookaheadByte(msg); break;
        case OP_SHORT: st->value = MSG_ReadShort(msg); break;
        case OP_LONG: st->value = MSG_ReadLong(msg); break;
        case OP_FLOAT: st->fvalue = MSG_ReadFloat(msg); break;
        case OP_ANGLE16: st->fvalue = MSG_ReadAngle16(msg); break;
        case OP_DATA: {
            int length = ops->Short() % (MAX_MSGLEN + 1);
            byte *buffer = (byte *)malloc(length ? length : 1);  // exactly the length asked for
            MSG_ReadData(msg, buffer, length);
            free(buffer);
            break;
        }
        case OP_STRING: st->value = (int)strlen(MSG_ReadString(msg)); break;
        case OP_BIGSTRING: st->value = (int)strlen(MSG_ReadBigString(msg)); break;
        case OP_STRINGLINE: st->value = (int)strlen(MSG_ReadStringLine(msg)); break;
        case OP_ROUNDBITS: MSG_RoundBits(msg); break;
        case OP_DELTA: st->value = MSG_ReadDelta(msg, st->value, ops->Byte() % 33); break;
        case OP_DELTAFLOAT: st->fvalue = MSG_ReadDeltaFloat(msg, st->fvalue); break;
        case OP_DELTAKEY: st->value = MSG_ReadDeltaKey(msg, (int)ops->Long(), st->value, 1 + ops->Byte() % 32); break;
        case OP_DELTAKEYFLOAT: st->fvalue = MSG_ReadDeltaKeyFloat(msg, (int)ops->Long(), st->fvalue); break;
        case OP_USERCMD:
        case OP_USERCMDKEY: {
            int key = op == OP_USERCMDKEY ? (int)ops->Long() : 0;
            usercmd_t to{};
            if (op == OP_USERCMDKEY) MSG_ReadDeltaUsercmdKey(msg, key, &st->cmd, &to);
            else MSG_ReadDeltaUsercmd(msg, &st->cmd, &to);
            if (FZ_WholeRead(msg)) FZ_RoundTripUsercmd(msg, key, op == OP_USERCMDKEY, &st->cmd, &to);
            st->cmd = to;
            break;
        }
        case OP_ENTITY: {
            entityState_t to;
            memset(&to, 0, sizeof(to));
            int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
            MSG_ReadDeltaEntity(msg, &st->entity, &to, number);
            if (FZ_WholeRead(msg)) FZ_RoundTripEntity(msg, &st->entity, &to);
            st->entity = to;
            break;
        }
        case OP_PLAYER:
        case OP_PLAYER_FROM_NULL: {
            playerState_t to;
            memset(&to, 0, sizeof(to));
            const playerState_t *from = op == OP_PLAYER ? &st->player : nullptr;
            MSG_ReadDeltaPlayerstate(msg, from, &to);
            if (FZ_WholeRead(msg)) {
                static playerState_t zero;
                FZ_RoundTripPlayer(msg, from ? from : &zero, &to);
            }
            st->player = to;
            break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > MAX_MSGLEN * 2) return 0;
    int mode = data[0] % 3;
    int count = data[1];
    fzReader_t ops{data + 2, size - 2};
    // the reads are the first part, the message the rest; find the split
    fzReader_t scan = ops;
    for (int i = 0; i < count && scan.More(); i++) {
        switch (scan.Byte() % OP_COUNT) {
            case OP_BITS: case OP_DELTA: scan.Byte(); break;
            case OP_DATA: scan.Short(); break;
            case OP_DELTAKEY: scan.Long(); scan.Byte(); break;
            case OP_DELTAKEYFLOAT: case OP_USERCMDKEY: scan.Long(); break;
        }
    }
    ops.size = scan.pos;
    const uint8_t *body;
    int length = (int)scan.Take(MAX_MSGLEN, &body);

    // exactly the message's bytes, so a read past them is seen
    byte *buffer = (byte *)malloc(length ? length : 1);
    memcpy(buffer, body, length);
    msg_t msg;
    MSG_Init(&msg, buffer, length);
    msg.curSize = length;
    FZ_Mode(&msg, mode);

    static fzMsgState_t st;
    memset(&st, 0, sizeof(st));
    FZ_DropOnly("message read", [&] {
        for (int i = 0; i < count && ops.More(); i++) FZ_Read(&msg, &ops, &st);
    });
    free(buffer);
    return 0;
}

// ===========================================================================
// seeds: real messages of each kind written by the engine's own writers
// ===========================================================================

// ops: the reads, count of them, with their operand bytes.
static void FZ_MessageSeed(const char *name, int mode, int count, const std::vector<uint8_t> &ops, void (*write)(msg_t *)) {
    static byte buf[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buf, sizeof(buf));
    msg.oob = mode ? qtrue : qfalse;
    msg.raw = mode == 2 ? qtrue : qfalse;
    write(&msg);
    std::vector<uint8_t> seed{(uint8_t)mode, (uint8_t)count};
    seed.insert(seed.end(), ops.begin(), ops.end());
    seed.insert(seed.end(), buf, buf + msg.curSize);
    FZ_Seed(va("%s_mode%d", name, mode), seed);
}

static void FZ_FillEntity(entityState_t *s) {
    memset(s, 0, sizeof(*s));
    s->number = 17;
    s->eType = 2;
    s->pos.trType = 1;
    s->pos.trTime = 123456;
    s->pos.trBase[0] = 100.0f;
    s->pos.trBase[1] = -2048.5f;
    s->pos.trDelta[2] = 320.0f;
    s->apos.trBase[1] = 90.0f;
    s->modelindex = 5;
    s->solid = 0x202020;
    s->event = 3;
}

static void FZ_FillPlayer(playerState_t *ps) {
    memset(ps, 0, sizeof(*ps));
    ps->commandTime = 5000;
    ps->origin[0] = 12.0f;
    ps->origin[2] = 24.25f;
    ps->velocity[1] = -300.0f;
    ps->viewangles[1] = 45.0f;
    ps->weapon = 2;
    ps->stats[0] = 100;
    ps->persistant[3] = 7;
    ps->ammo[2] = 50;
    ps->powerups[1] = 99999;
    ps->clientNum = 3;
}

void FZ_WriteSeeds(void) {
    for (int mode = 0; mode < 3; mode++) {
        FZ_MessageSeed("scalars", mode, 8, {OP_BYTE, OP_SHORT, OP_LONG, OP_FLOAT, OP_STRING, OP_BIGSTRING, OP_ANGLE16, OP_DATA, 4, 0}, [](msg_t *m) {
            MSG_WriteByte(m, 200);
            MSG_WriteShort(m, -1234);
            MSG_WriteLong(m, 0x12345678);
            MSG_WriteFloat(m, 3.5f);
            MSG_WriteString(m, "cs 3 \"\\name\\Player\"");
            MSG_WriteBigString(m, "a big string");
            MSG_WriteAngle16(m, 90.0f);
            MSG_WriteData(m, "data", 4);
        });
        if (mode == 1) continue;  // plain bytes carry whole bytes only: no delta forms
        FZ_MessageSeed("usercmds", mode, 3, {OP_USERCMD, OP_USERCMD, OP_USERCMDKEY, 0x44, 0x33, 0x22, 0x11}, [](msg_t *m) {
            usercmd_t a{}, b{}, c{};
            b.serverTime = 100;
            b.angles[1] = 0x4000;
            b.forwardmove = 127;
            b.buttons = 1;
            c = b;
            c.serverTime = 100000;
            c.weapon = 3;
            MSG_WriteDeltaUsercmd(m, &a, &b);
            MSG_WriteDeltaUsercmd(m, &b, &c);
            MSG_WriteDeltaUsercmdKey(m, 0x11223344, &c, &b);
        });
        FZ_MessageSeed("entities", mode, 3, {OP_ENTITY, OP_ENTITY, OP_ENTITY}, [](msg_t *m) {
            entityState_t base{}, e, f;
            FZ_FillEntity(&e);
            f = e;
            f.pos.trBase[0] = 101.0f;
            f.frame = 12;
            MSG_WriteDeltaEntity(m, &base, &e, qfalse);
            MSG_WriteDeltaEntity(m, &e, &f, qtrue);
            MSG_WriteDeltaEntity(m, &f, nullptr, qtrue);
        });
        FZ_MessageSeed("players", mode, 2, {OP_PLAYER_FROM_NULL, OP_PLAYER}, [](msg_t *m) {
            playerState_t p, q;
            FZ_FillPlayer(&p);
            q = p;
            q.commandTime += 50;
            q.stats[2] = -5;
            q.origin[1] = 1.0e6f;
            MSG_WriteDeltaPlayerstate(m, nullptr, &p);
            MSG_WriteDeltaPlayerstate(m, &p, &q);
        });
        FZ_MessageSeed("deltas", mode, 5, {OP_DELTA, 16, OP_DELTAFLOAT, OP_DELTAKEY, 1, 0, 0, 0, 20, OP_DELTAKEYFLOAT, 2, 0, 0, 0, OP_BITS, 0xF9},
                       [](msg_t *m) {
                           MSG_WriteDelta(m, 0, 999, 16);
                           MSG_WriteDeltaFloat(m, 0.0f, -1.25f);
                           MSG_WriteDeltaKey(m, 1, 999, 12345, 20);
                           MSG_WriteDeltaKeyFloat(m, 2, -1.25f, 7.0f);
                           MSG_WriteBits(m, -3, -7);
                       });
    }
}
