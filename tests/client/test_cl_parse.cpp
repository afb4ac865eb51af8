// The server-message parser on messages the fake server writes in both
// dialects: gamestate limits, reliable commands, snapshots and their delta
// bases, the system info's rules, hostile acknowledges, and random input.
#include <random>

#include "client/connect_fixture.h"

// Runs the server-message parser on messages built in memory, without waiting for the network. A
// test connects in one dialect, describes a gamestate or snapshot, and the helpers write it, hand
// it to the parser and return the error it raised, if any, as a value. What the parser stored is
// then read from the globals cl and clc. These live on between messages, so a test that runs both
// dialects has to connect again or clear them in between.
class ParseTest : public ConnectTest {
   protected:
    // A connection in the dialect, its channel pointed at the fake server.
    void Connect(bool legacy) { ChannelToServer(legacy, CONN_CONNECTED); }

    // Hands the finished message to the parser as the channel would.
    static thError_t Parse(fkMessage_t *m) {
        msg_t *msg = &m->msg;
        qboolean legacy = msg->raw;
        // Writing left the positions at the end of the data. The same buffer is now read from its
        // start, so both have to go back to 0.
        msg->readCount = 0;
        msg->bit = 0;
        // The legacy dialect is read as plain bytes. With oob set, the reader does without the
        // Huffman code that protocol 26 uses.
        msg->oob = legacy;
        Com_ClearErrorState();  // many errors in a row would count as a storm
        return TH_Catch([msg] { CL_ParseServerMessage(msg); });
    }

    static fkGamestate_t Gamestate(std::initializer_list<fkConfigstring_t> strings) {
        fkGamestate_t gs;
        // The command sequence, client number and checksum feed are nonzero, so that a field the
        // parser skipped shows as a wrong value in the checks.
        gs.commandSequence = 3;
        gs.configstrings = strings;
        gs.clientNum = 2;
        gs.checksumFeed = 0x5151;
        return gs;
    }

    static thError_t ParseGamestate(bool legacy, const fkGamestate_t &gs) {
        static fkMessage_t m;
        FK_BeginMessage(&m, legacy, 0);
        FK_WriteGamestate(&m.msg, gs);
        FK_EndMessage(&m);
        return Parse(&m);
    }

    static thError_t ParseSnapshot(bool legacy, int messageNum, const fkSnapshot_t &snap, const fkSnapshot_t *from = nullptr) {
        static fkMessage_t m;
        // A snapshot doesn't carry its own number. The parser takes it from this sequence and
        // subtracts the delta offset to find the base, so message 11 with offset 1 builds on
        // message 10.
        clc.serverMessageSequence = messageNum;
        FK_BeginMessage(&m, legacy, 0);
        // With from given, the writer leaves out what equals it. It has to match the snapshot the
        // client stored under the base number, or the parser would rebuild something else. The
        // empty list means that new entities are written against no baselines.
        FK_WriteSnapshot(&m.msg, snap, from, {});
        FK_EndMessage(&m);
        return Parse(&m);
    }
};

static const bool kDialects[] = {false, true};

// The printable character with the shortest Huffman code, so that 16000 of
// them fit one protocol-26 message.
static char ShortestCodeChar(void) {
    static fkMessage_t m;
    char best = 'a';
    int bestBits = 1 << 30;
    for (int c = 32; c < 127; c++) {
        // These three have a meaning of their own in strings: the percent sign in formats, the
        // quote in commands and the backslash in info strings.
        if (c == '%' || c == '"' || c == '\\') continue;
        MSG_Init(&m.msg, m.data, sizeof(m.data));
        // The number of bits after 64 equal bytes compares the codes: one that is a bit shorter
        // saves 64 bits.
        for (int i = 0; i < 64; i++) MSG_WriteByte(&m.msg, c);
        if (m.msg.bit < bestBits) {
            bestBits = m.msg.bit;
            best = (char)c;
        }
    }
    return best;
}

TEST_F(ParseTest, GamestateHoldsUpTo16000CharactersWithTerminators) {
    for (bool legacy : kDialects) {
        SCOPED_TRACE(legacy ? "legacy" : "protocol 26");
        Connect(legacy);
        // 8000 + 8000 with terminators, after the empty string at offset 0
        const char c = ShortestCodeChar();
        // One string too long by a single character: 1 byte for the empty string, 8000 for the
        // first and 8000 for the second make 16001, one above the limit of 16000.
        thError_t e = ParseGamestate(legacy, Gamestate({{2, std::string(7999, c)}, {3, std::string(7999, c)}}));
        EXPECT_TRUE(e.raised);
        EXPECT_STREQ(e.text, "MAX_GAMESTATE_CHARS exceeded");

        // The error left the gamestate half read, so the second attempt begins with a new
        // connection.
        Connect(legacy);
        // One character less fills the table exactly: 1 + 8000 + 7999 = 16000.
        fkGamestate_t gs = Gamestate({{2, std::string(7999, c)}, {3, std::string(7998, c)}});
        // The baseline shows that the parser still reads on properly behind strings that fill the
        // table.
        entityState_t base{};
        base.number = 12;
        base.modelindex = 5;
        gs.baselines.push_back(base);
        e = ParseGamestate(legacy, gs);
        ASSERT_FALSE(e.raised) << e.text;
        EXPECT_EQ(cl.gameState.dataCount, MAX_GAMESTATE_CHARS);
        // The second string starts at 1 + 8000 = 8001, and its terminator lies at 8001 + 7998 =
        // 15999, the last byte of the table.
        EXPECT_EQ(strlen(cl.gameState.stringData + cl.gameState.stringOffsets[3]), 7998u);
        EXPECT_EQ(cl.entityBaselines[12].modelindex, 5);
        EXPECT_EQ(clc.serverCommandSequence, 3);
        EXPECT_EQ(clc.checksumFeed, 0x5151);
        EXPECT_EQ(clc.clientNum, legacy ? 0 : 2);  // the legacy tail has no client number
        EXPECT_EQ(clc.state, CONN_PRIMED);  // the client game started
        // The gamestate started the client game, which has to be shut down before the next dialect
        // connects.
        TH_Catch([] { CL_Disconnect(qfalse); });
    }
}

TEST_F(ParseTest, ConfigstringIndexesOutsideTheTableAreRefused) {
    for (bool legacy : kDialects) {
        // These are the first index below the table and the first one above it. Both give the same
        // error text, although -1 is not above the maximum.
        for (int index : {-1, MAX_CONFIGSTRINGS}) {
            SCOPED_TRACE(index);
            Connect(legacy);
            thError_t e = ParseGamestate(legacy, Gamestate({{index, "x"}}));
            EXPECT_TRUE(e.raised);
            EXPECT_EQ(e.level, ERRLVL_DROP);
            EXPECT_STREQ(e.text, "configstring > MAX_CONFIGSTRINGS");
        }
    }
}

TEST_F(ParseTest, MessageEndsAtEOFOrInTheLegacyDialectAtTheEndOfItsData) {
    static fkMessage_t m;
    for (bool legacy : kDialects) {
        SCOPED_TRACE(legacy ? "legacy" : "protocol 26");
        Connect(legacy);
        FK_BeginMessage(&m, legacy, 0);
        FK_WriteServerCommand(&m.msg, 1, "print \"hi\"");
        thError_t e = Parse(&m);  // no svc_EOF
        // Protocol 26 needs the end mark and raises an error without it. The legacy dialect takes
        // the end of the data as the end of the message.
        EXPECT_EQ(e.raised, !legacy) << e.text;
        // The command stood in front of the missing end, so it is stored in both dialects, even
        // where the message then fails.
        EXPECT_STREQ(clc.serverCommands[1], "print \"hi\"");
        // Left as it is, the command sequence would be 1 already, and the next dialect's command 1
        // would be dropped as a repeat.
        memset(&clc, 0, sizeof(clc));
    }
}

// A command is stored only if its number is above the highest one seen. After 5 has come, a second
// 5 and a late 4 are read to their end, so that the rest of the message stays in step, but they
// change nothing.
TEST_F(ParseTest, RepeatedServerCommandLeavesTheRing) {
    static fkMessage_t m;
    for (bool legacy : kDialects) {
        Connect(legacy);
        FK_BeginMessage(&m, legacy, 0);
        FK_WriteServerCommand(&m.msg, 5, "cs 2 first");
        FK_WriteServerCommand(&m.msg, 5, "cs 2 again");
        FK_WriteServerCommand(&m.msg, 4, "cs 2 older");
        FK_EndMessage(&m);
        ASSERT_FALSE(Parse(&m).raised);
        EXPECT_EQ(clc.serverCommandSequence, 5);
        EXPECT_STREQ(clc.serverCommands[5], "cs 2 first");
        EXPECT_STREQ(clc.serverCommands[4], "");
        memset(&clc, 0, sizeof(clc));
    }
}

TEST_F(ParseTest, IllegibleOperationsAreDropErrors) {
    static fkMessage_t m;
    for (bool legacy : kDialects) {
        // svc_configstring and svc_baseline belong inside a gamestate. At the top level of a
        // message they are refused like a number that names no operation.
        for (int op : {(int)svc_bad, (int)svc_configstring, (int)svc_baseline, 11, 255}) {
            SCOPED_TRACE(op);
            Connect(legacy);
            FK_BeginMessage(&m, legacy, 0);
            MSG_WriteByte(&m.msg, op);
            FK_EndMessage(&m);
            thError_t e = Parse(&m);
            EXPECT_TRUE(e.raised);
            EXPECT_STREQ(e.text, "CL_ParseServerMessage: Illegible server message");
        }
    }
}

TEST_F(ParseTest, DeltaBaseOverwrittenInTheRingIsTooOld) {
    for (bool legacy : kDialects) {
        SCOPED_TRACE(legacy ? "legacy" : "protocol 26");
        // The snapshots of the dialect before would otherwise remain in the ring, and one of them
        // could be found as a base.
        memset(&cl, 0, sizeof(cl));
        Connect(legacy);
        const int n = 100;
        fkSnapshot_t full;
        full.serverTime = 1000;
        // The ring has 32 slots: 67 and 99 both give 3 under the mask, so the second snapshot
        // overwrites the first.
        ASSERT_FALSE(ParseSnapshot(legacy, n - 33, full).raised);
        ASSERT_FALSE(ParseSnapshot(legacy, n - 1, full).raised);  // same ring slot as n - 33
        EXPECT_TRUE(cl.snapshots[(n - 1) & PACKET_MASK].valid);

        fkSnapshot_t delta = full;
        delta.serverTime = 1050;
        // The base asked for is 100 - 33 = 67, but its slot now holds 99. The parser sees the
        // wrong number there, reads the snapshot to its end and drops it with a message instead of
        // an error.
        delta.deltaOffset = 33;
        std::string out = Printed([&] { EXPECT_FALSE(ParseSnapshot(legacy, n, delta, &full).raised); });
        EXPECT_NE(out.find("Delta frame too old.\n"), std::string::npos) << out;
        EXPECT_EQ(cl.snap.messageNum, n - 1);  // nothing stored

        // The base is now 99, which is still stored and has the same content as the snapshot the
        // writer compares with.
        delta.deltaOffset = 1;
        ASSERT_FALSE(ParseSnapshot(legacy, n, delta, &full).raised);
        EXPECT_EQ(cl.snap.messageNum, n);
        EXPECT_EQ(cl.snap.serverTime, 1050);
        EXPECT_EQ(cl.snap.deltaNum, n - 1);

        // a base that was never stored
        delta.deltaOffset = 4;
        // The base would be 105 - 4 = 101. Just 67, 99 and 100 were stored, so its slot is still
        // empty from the clearing above.
        out = Printed([&] { ParseSnapshot(legacy, n + 5, delta, &full); });
        EXPECT_NE(out.find("Delta from invalid frame (not supposed to happen!).\n"), std::string::npos) << out;
    }
}

TEST_F(ParseTest, EntitiesAreCarriedOverChangedAddedAndRemoved) {
    for (bool legacy : kDialects) {
        SCOPED_TRACE(legacy ? "legacy" : "protocol 26");
        memset(&cl, 0, sizeof(cl));
        Connect(legacy);
        fkSnapshot_t a;
        a.ps.commandTime = 900;
        a.ps.origin[0] = 64;
        // The entities go in ascending order, because the parser merges the old list and the
        // changes by number. The additions and removals below keep that order.
        for (int num : {5, 7, 9}) {
            entityState_t e{};
            e.number = num;
            e.modelindex = num;
            a.entities.push_back(e);
        }
        ASSERT_FALSE(ParseSnapshot(legacy, 10, a).raised);
        ASSERT_EQ(cl.snap.numEntities, 3);
        EXPECT_EQ(cl.snap.ps.origin[0], 64);

        fkSnapshot_t b = a;
        b.deltaOffset = 1;
        b.ps.origin[0] = 80;
        b.entities.erase(b.entities.begin() + 1);  // 7 removed
        b.entities[0].frame = 3;                   // 5 changed, 9 unchanged
        entityState_t added{};
        added.number = 11;
        added.solid = 4;
        b.entities.push_back(added);
        ASSERT_FALSE(ParseSnapshot(legacy, 11, b, &a).raised);
        // Three were there, one was removed and one added, so the count alone doesn't show the
        // change. The entries have to be looked at one by one.
        ASSERT_EQ(cl.snap.numEntities, 3);
        EXPECT_EQ(cl.snap.ps.origin[0], 80);
        const entityState_t *ents[3];
        // The entities of the snapshots share one ring. A snapshot keeps just its first position
        // and a count, and the mask wraps the index at the end of the ring.
        for (int i = 0; i < 3; i++) ents[i] = &cl.parseEntities[(cl.snap.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
        EXPECT_EQ(ents[0]->number, 5);
        EXPECT_EQ(ents[0]->frame, 3);
        EXPECT_EQ(ents[1]->number, 9);
        // Nothing was sent for entity 9, so its model can only come from the base snapshot.
        EXPECT_EQ(ents[1]->modelindex, 9);
        EXPECT_EQ(ents[2]->number, 11);
        EXPECT_EQ(ents[2]->solid, 4);
        EXPECT_TRUE(cl.newSnapshots);
    }
}

TEST_F(ParseTest, AreaMaskAbove32BytesIsADropError) {
    for (bool legacy : kDialects) {
        Connect(legacy);
        fkSnapshot_t snap;
        snap.areamask.assign(32, 0xFF);
        ASSERT_FALSE(ParseSnapshot(legacy, 5, snap).raised);
        EXPECT_EQ(cl.snap.areamask[31], 0xFF);
        // The mask holds 32 bytes, and one more must be refused by its size before anything is
        // copied.
        snap.areamask.assign(33, 0xFF);
        thError_t e = ParseSnapshot(legacy, 6, snap);
        EXPECT_TRUE(e.raised);
        EXPECT_STREQ(e.text, "CL_ParseSnapshot: Invalid size 33 for areamask");
    }
}

TEST_F(ParseTest, SystemInfoSetsOnlyWhatTheServerMay) {
    Connect(false);
    // The variable exists here without any flag, and the server may still set it, while "name" is
    // refused. The two show that the parser makes an exception for certain variables.
    Cvar_Get("pmove_msec", "8", 0);
    std::string out = Printed([] {
        thError_t e = ParseGamestate(false, Gamestate({{CS_SYSTEMINFO,
                                                        "\\sv_serverid\\42\\name\\Mallory\\pmove_msec\\11\\g_brandnew\\5"
                                                        "\\fs_game\\..\\nextmap\\quit\\sv_voipProtocol\\OPUS"}}));
        EXPECT_FALSE(e.raised) << e.text;
    });
    EXPECT_NE(out.find("^3WARNING: server is not allowed to set name=Mallory\n"), std::string::npos) << out;
    EXPECT_STREQ(Cvar_VariableString("name"), "UnnamedPlayer");
    EXPECT_STREQ(Cvar_VariableString("pmove_msec"), "11");
    EXPECT_STREQ(Cvar_VariableString("g_brandnew"), "5");
    // A variable the client didn't know is created for the server, and marked as such and as
    // read-only, so that it can be told from the player's own.
    EXPECT_EQ(Cvar_Flags("g_brandnew") & (CVAR_SERVER_CREATED | CVAR_ROM), CVAR_SERVER_CREATED | CVAR_ROM);
    EXPECT_NE(out.find("^3WARNING: Server sent invalid fs_game value ..\n"), std::string::npos) << out;
    EXPECT_STREQ(Cvar_VariableString("fs_game"), "");
    EXPECT_NE(out.find("^3WARNING: server is not allowed to set nextmap=quit\n"), std::string::npos) << out;
    EXPECT_STREQ(Cvar_VariableString("nextmap"), "");
    EXPECT_EQ(cl.serverId, 42);
    // The server wrote the protocol as OPUS, so the names must be compared without regard to case.
    EXPECT_TRUE(clc.voipEnabled);
}

// A few gamestates of short unknown keys hold more than the cvar table.
TEST_F(ParseTest, SystemInfoThatWouldFillTheCvarTableIsNotFatal) {
    std::string out;
    for (char prefix : {'a', 'b', 'c'}) {
        Connect(false);
        std::string info = "\\sv_serverid\\1";
        // Ten keys of 5 characters, 90 of 6, 900 of 7 and 137 of 8 fill the string from 14 to
        // exactly 8000 characters. That makes 1137 new variables for one prefix and 3411 for the
        // three.
        for (int i = 0; info.size() < 8000; i++) info += std::string("\\") + prefix + std::to_string(i) + "\\x";
        out += Printed([&info] {
            thError_t e = ParseGamestate(false, Gamestate({{CS_SYSTEMINFO, info}}));
            EXPECT_FALSE(e.raised) << e.text;
        });
    }
    EXPECT_NE(out.find("Error: Too many cvars, cannot create a new one!\n"), std::string::npos);
    EXPECT_EQ(Cvar_Flags("a1") & (CVAR_SERVER_CREATED | CVAR_ROM | CVAR_USER_CREATED), CVAR_SERVER_CREATED | CVAR_ROM);
}

TEST_F(ParseTest, HostileLegacyAcknowledgeIsClampedSoThePacketStaysSmall) {
    Connect(true);
    for (int i = 0; i < 10; i++) TH_Catch([i] { CL_AddReliableCommand(va("say %i", i), qfalse); });
    // The middle value leaves 65 commands open, one more than the ring can hold. The other two are
    // the ends of the number range, where a careless subtraction would overflow.
    for (int ack : {INT_MIN, clc.reliableSequence - 65, INT_MAX}) {
        SCOPED_TRACE(ack);
        fkSnapshot_t snap;
        snap.reliableAcknowledge = ack;
        ASSERT_FALSE(ParseSnapshot(true, 20, snap).raised);
        // below the ring: everything counts as acknowledged
        if (ack != INT_MAX) {
            EXPECT_EQ(clc.reliableAcknowledge, clc.reliableSequence);
        }
        TH_Catch([] { CL_WritePacket(); });
        fkMessage_t m;
        ASSERT_TRUE(server.ReceiveMessage(&m, 5000));
        // Three numbers stand before the commands in a client packet: the server id, the last
        // message received and the last server command received.
        MSG_ReadLong(&m.msg);
        MSG_ReadLong(&m.msg);
        MSG_ReadLong(&m.msg);
        int commands = 0;
        // The count may reach 65 before the loop stops. That is enough to fail the check below,
        // and a bad packet can't keep the loop running.
        while (MSG_ReadByte(&m.msg) == clc_clientCommand && commands <= MAX_RELIABLE_COMMANDS) {
            MSG_ReadLong(&m.msg);
            MSG_ReadString(&m.msg);
            commands++;
        }
        EXPECT_LE(commands, MAX_RELIABLE_COMMANDS);
        // Ten commands are open again, so the next value meets the same queue.
        clc.reliableAcknowledge = clc.reliableSequence - 10;
    }
    // an acknowledge within the ring is taken as it is
    fkSnapshot_t snap;
    snap.reliableAcknowledge = clc.reliableSequence - 3;
    ASSERT_FALSE(ParseSnapshot(true, 21, snap).raised);
    EXPECT_EQ(clc.reliableAcknowledge, clc.reliableSequence - 3);
}

// Random bytes and mutations of valid messages of both dialects: whatever
// comes, the parser ends with a drop error or cleanly, never worse (the
// sanitizer build checks the memory side).
TEST_F(ParseTest, RandomAndMutatedMessagesGiveOnlyDropErrors) {
    // The fixed seed gives the same rounds on each run, so the round printed by a failure can be
    // run again.
    std::mt19937 rng(20261227);
    static fkMessage_t valid[2], m;
    for (bool legacy : kDialects) {
        fkMessage_t *v = &valid[legacy];
        FK_BeginMessage(v, legacy, 1);
        FK_WriteServerCommand(&v->msg, 1, "cs 5 \"hello\"");
        fkGamestate_t gs = Gamestate({{0, "\\sv_maxclients\\8"}, {1, "\\sv_serverid\\7"}, {5, "model"}});
        entityState_t base{};
        base.number = 3;
        base.pos.trBase[0] = 12;
        gs.baselines.push_back(base);
        FK_WriteGamestate(&v->msg, gs);
        fkSnapshot_t snap;
        snap.serverTime = 500;
        snap.areamask.assign(4, 0x0F);
        snap.ps.stats[0] = 100;
        for (int num : {3, 8, 40}) {
            entityState_t e{};
            e.number = num;
            e.eType = 2;
            snap.entities.push_back(e);
        }
        // Entity 3 has a baseline in the same message and is written as a difference from it, so
        // the writer needs the list that the parser will have read by then.
        FK_WriteSnapshot(&v->msg, snap, nullptr, gs.baselines);
        FK_EndMessage(v);
    }
    for (int round = 0; round < 10000; round++) {
        bool legacy = round & 1;
        const fkMessage_t *v = &valid[legacy];
        Connect(legacy);
        clc.serverMessageSequence = round;
        FK_BeginMessage(&m, legacy, 0);
        int size;
        // Seven is odd, so the rounds of pure noise fall on both dialects in turn. Their size runs
        // from 0 to 599, and the empty message is thus tried as well.
        if (round % 7 == 0) {  // random bytes
            size = (int)(rng() % 600);
            for (int i = 0; i < size; i++) m.data[i] = (byte)rng();
        } else {  // flipped, replaced, cut or grown
            size = v->msg.curSize;
            // The edits go into a copy, so the valid message stays whole for later rounds.
            memcpy(m.data, v->data, size);
            int edits = 1 + (int)(rng() % 4);
            for (int k = 0; k < edits; k++) {
                int at = (int)(rng() % size);
                switch (rng() % 4) {
                    case 0:
                        m.data[at] ^= (byte)(1 << (rng() % 8));
                        break;
                    case 1:
                        m.data[at] = (byte)rng();
                        break;
                    case 2:
                        // The cut keeps at least one byte, so the remainder by size in the next
                        // edit never divides by 0.
                        size = at + 1;
                        break;
                    default:
                        for (int i = 0; i < 16 && size < (int)sizeof(m.data); i++) m.data[size++] = (byte)rng();
                }
            }
        }
        // No end mark is written after the edits. The message may stop in the middle of a string
        // or a number, and the parser has to cope with that.
        m.msg.curSize = size;
        thError_t e = Parse(&m);
        ASSERT_TRUE(!e.raised || e.level == ERRLVL_DROP) << round << ": " << e.text;
        // A message that was still legible enough may have got through its gamestate and started
        // the client game, which must be ended before the next round connects.
        if (clc.state != CONN_CONNECTED) TH_Catch([] { CL_Disconnect(qfalse); });
    }
}
