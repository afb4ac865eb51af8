// test_chan.cpp -- the sequenced channel: whole messages and fragments over
// real UDP on 127.0.0.1 and ::1 in both dialects, sequencing and reassembly
// rules over loopback, the legacy scrambler, and random datagrams.
#include <random>

#include "net_fixture.h"

namespace {

// The check value in protocol 26 is the challenge XORed with sequence times challenge. Both
// channels of a test must hold the same challenge, or what one sends the other refuses.
const int kChallenge = 0x1F2E3D4C;
const int kYport = 0x4321;  // what NetTest passes to Netchan_Init

// Fills a vector from a generator seeded with the given number, so the same length and seed give
// the same bytes again. Tests rely on this to rebuild an expected payload instead of keeping the
// one they sent.
std::vector<byte> Payload(int length, int seed) {
    std::vector<byte> p(length);
    std::mt19937 rng(seed);
    for (auto &b : p) b = (byte)rng();
    return p;
}

// One received datagram.
struct Datagram {
    // The complete datagram with its channel header, as it came off the wire; for legacy that
    // means still scrambled.
    std::vector<byte> bytes;
    netadr_t from;
};

// The payload of a message Netchan_Process accepted.
std::vector<byte> Body(const msg_t &m) { return std::vector<byte>(m.data + m.readCount, m.data + m.curSize); }

}  // namespace

class ChanTest : public NetTest {
   protected:
    // The two ends of one connection, both living in this process. Their contents mean nothing
    // until Setup or Netchan_Setup has run, so a test calls one of these before it sends or feeds.
    netchan_t *cl = new netchan_t;
    netchan_t *sv = new netchan_t;
    ~ChanTest() override {
        delete cl;
        delete sv;
    }

    // Puts both ends at the start of a connection: the first message goes out as sequence 1 and
    // the incoming sequence is 0. Loops call it again to start each dialect or address family
    // afresh. The server end is given the port id that the client writes into its datagrams, and
    // both get the same challenge.
    void Setup(netadr_t remote, qboolean legacy) {
        Netchan_Setup(NETSRC_CLIENT, cl, remote, 0, kChallenge, legacy);
        Netchan_Setup(NETSRC_SERVER, sv, remote, kYport, kChallenge, legacy);
    }

    // Sends a whole message with all its fragments.
    static void SendAll(netchan_t *c, const std::vector<byte> &p) {
        // A message of 1300 bytes or more leaves in fragments, and unsentFragments stays set until
        // the last one is out. The loop has to finish before the next message is sent on this
        // channel.
        Netchan_Transmit(c, (int)p.size(), p.data());
        while (c->unsentFragments) Netchan_TransmitNextFragment(c);
    }

    // Everything waiting on the engine's sockets.
    static std::vector<Datagram> ReceiveAll(size_t expected) {
        // Stops at the expected count or at the first receive that yields nothing, so the result
        // can be shorter. Callers assert the size before they index it. Each datagram is copied
        // out because the buffer serves the next one.
        std::vector<Datagram> out;
        byte buf[NET_RECV_BUFFER];
        while (out.size() < expected) {
            msg_t m;
            MSG_Init(&m, buf, sizeof(buf));
            Datagram d;
            if (!NT_Receive(&d.from, &m)) break;
            d.bytes.assign(buf, buf + m.curSize);
            out.push_back(d);
        }
        return out;
    }

    // Loopback: the datagrams now in a side's ring.
    static std::vector<Datagram> TakeLoop(netsrc_t side) {
        // The side named is the receiving one: NETSRC_SERVER returns what the client sent. The
        // loop empties the ring. A ring keeps 16 datagrams and loses the oldest beyond that, so
        // tests send no more than that between two calls; the largest message needs 13.
        std::vector<Datagram> out;
        byte buf[MAX_MSGLEN];
        msg_t m;
        MSG_InitOOB(&m, buf, sizeof(buf));
        Datagram d;
        while (NET_GetLoopPacket(side, &d.from, &m)) {
            d.bytes.assign(buf, buf + m.curSize);
            out.push_back(d);
        }
        return out;
    }

    // Feeds one datagram to a channel; the accepted body, if any.
    // With raw, the message is set up for a legacy payload as its owner would.
    static bool Feed(netchan_t *c, const Datagram &d, std::vector<byte> *body = nullptr, bool raw = false) {
        // The channel reassembles into the message it is handed, so this storage must hold the
        // largest whole message and not just one datagram. The four extra bytes are needed:
        // reassembly asks for more room than the payload alone.
        byte buf[MAX_MSGLEN + 4];
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes. The shortest cut in the header test is such a datagram.
        if (!d.bytes.empty()) memcpy(buf, d.bytes.data(), d.bytes.size());
        msg_t m;
        MSG_InitOOB(&m, buf, sizeof(buf));
        m.raw = raw;
        // The bytes were copied in rather than written through the message functions, so the
        // length has to be set by hand.
        m.curSize = (int)d.bytes.size();
        bool ok = Netchan_Process(c, &m);
        // The channel may not change the owner's choice of raw or coded payload, whether it
        // accepts the datagram or refuses it.
        EXPECT_EQ(m.raw, raw);
        // The body is written on acceptance alone. In a loop over fragments it keeps its earlier
        // contents until the last fragment completes the message.
        if (ok && body) *body = Body(m);
        return ok;
    }
};

// ---------------------------------------------------------------------------
// real UDP
// ---------------------------------------------------------------------------

TEST_F(ChanTest, ExchangesMessagesOverUdpWithTheFragmentSizes) {
    // The sizes sit around the fragment size of 1300. One byte less goes whole; exactly 1300 needs
    // an empty closing fragment, because a fragment shorter than 1300 is what ends a message; 2700
    // splits into 1300, 1300 and 100.
    struct Size {
        int length;
        std::vector<int> fragments;  // payload bytes per datagram; empty: one whole datagram
    } sizes[] = {{1299, {}}, {1300, {1300, 0}}, {2700, {1300, 1300, 100}}};

    OpenSockets(NETENABLE_IPV4 | NETENABLE_IPV6);
    for (int family : {AF_INET, AF_INET6}) {
        for (qboolean legacy : {qfalse, qtrue}) {
            SCOPED_TRACE(std::string(family == AF_INET ? "127.0.0.1" : "::1") + (legacy ? " protocol 24" : " protocol 26"));
            // The engine sends to its own socket, so one address serves as the remote of both
            // ends, and every datagram must come back from it.
            netadr_t self = Self(family);
            Setup(self, legacy);
            // header bytes: sequence, yport from the client, check value in 26
            int clHeader = 4 + 2 + (legacy ? 0 : 4), svHeader = 4 + (legacy ? 0 : 4);

            // The sequence counts messages, not fragments. lastWhole follows what the legacy
            // receiver has recorded: after the three sizes it is still 1, while protocol 26 has
            // reached 3.
            int seq = 1, lastWhole = 0;
            for (const Size &s : sizes) {
                SCOPED_TRACE(s.length);
                std::vector<byte> p = Payload(s.length, s.length);

                // client to server, watching the receiver's fragment lines
                Cvar_Set("showpackets", "1");
                TH_CaptureBegin();
                SendAll(cl, p);
                size_t n = s.fragments.empty() ? 1 : s.fragments.size();
                std::vector<Datagram> got = ReceiveAll(n);
                ASSERT_EQ(got.size(), n);
                std::vector<byte> body;
                for (size_t i = 0; i < n; i++) {
                    EXPECT_TRUE(NET_CompareAdr(got[i].from, self));
                    // A fragment carries four more header bytes, its start and its length as two
                    // shorts. The first fragment of 2700 in protocol 26 is therefore 10 + 4 + 1300
                    // = 1314 bytes.
                    int expect = s.fragments.empty() ? clHeader + s.length : clHeader + 4 + s.fragments[i];
                    EXPECT_EQ((int)got[i].bytes.size(), expect) << "datagram " << i;
                    // These bytes can be compared directly in both dialects because the legacy
                    // scrambler leaves the first six alone. The fragment flag is the top bit of
                    // the four-byte sequence, so it does not show in the low two.
                    EXPECT_EQ(got[i].bytes[0] | got[i].bytes[1] << 8, seq);  // all fragments share it
                    EXPECT_EQ(got[i].bytes[4] | got[i].bytes[5] << 8, kYport);
                    // Just the last datagram makes the channel accept; the earlier fragments are
                    // gathered and reported as not ready.
                    EXPECT_EQ(Feed(sv, got[i], &body), i + 1 == n);
                }
                std::string lines = TH_Captured();
                TH_CaptureEnd();
                Cvar_Set("showpackets", "0");
                int start = 0;
                for (int f : s.fragments) {
                    // The start adds up the lengths before it. For 1300 bytes, sent as sequence 2,
                    // the lines end in s=2 fragment=0,1300 and s=2 fragment=1300,0.
                    EXPECT_NE(lines.find(va("server recv %4i : s=%i fragment=%i,%i\n", clHeader + 4 + f, seq, start, f)), std::string::npos)
                        << lines;
                    start += f;
                }
                EXPECT_EQ(body, p);
                // protocol 24 leaves the incoming sequence after a reassembled message
                if (s.fragments.empty() || !legacy) lastWhole = seq;
                EXPECT_EQ(sv->incomingSequence, legacy ? lastWhole : seq);

                // and back
                std::vector<byte> q = Payload(s.length, s.length + 7);
                // The reply uses another seed, so the body left over from the first direction
                // cannot pass for it. Server datagrams have no port id, which makes their header
                // two bytes shorter.
                SendAll(sv, q);
                got = ReceiveAll(n);
                ASSERT_EQ(got.size(), n);
                for (size_t i = 0; i < n; i++) {
                    int expect = s.fragments.empty() ? svHeader + s.length : svHeader + 4 + s.fragments[i];
                    EXPECT_EQ((int)got[i].bytes.size(), expect);
                    EXPECT_EQ(Feed(cl, got[i], &body), i + 1 == n);
                }
                EXPECT_EQ(body, q);
                seq++;
                // outgoingSequence is the number the next message will get. It has moved by one
                // per round, however many fragments were sent.
                EXPECT_EQ(cl->outgoingSequence, seq);
            }
        }
    }
}

// The engine reads a datagram into storage of NETCHAN_RECV_STORAGE bytes and
// hands that same message to the channel, which reassembles into it.
TEST_F(ChanTest, TheLargestMessagesArriveWholeOverUdpInBothDialects) {
    OpenSockets(NETENABLE_IPV4 | NETENABLE_IPV6);
    for (int family : {AF_INET, AF_INET6}) {
        for (qboolean legacy : {qfalse, qtrue}) {
            SCOPED_TRACE(std::string(family == AF_INET ? "127.0.0.1" : "::1") + (legacy ? " protocol 24" : " protocol 26"));
            Setup(Self(family), legacy);
            // MAX_MSGLEN is 16384, so the lengths run from 16380 to 16384. Each makes 12 full
            // fragments and a last one of 780 to 784 bytes, which is where the 13 receives below
            // come from.
            for (int length = MAX_MSGLEN - 4; length <= MAX_MSGLEN; length++) {
                SCOPED_TRACE(length);
                std::vector<byte> p = Payload(length, length);
                for (netchan_t *from : {cl, sv}) {
                    netchan_t *to = from == cl ? sv : cl;
                    SendAll(from, p);
                    int accepted = 0;
                    std::vector<byte> body;
                    for (int i = 0; i < 13; i++) {
                        // Each datagram gets its own buffer, so the channel itself has to keep the
                        // gathered fragments. The whole message then lands in the storage of the
                        // thirteenth.
                        byte buf[NETCHAN_RECV_STORAGE];
                        msg_t m;
                        MSG_Init(&m, buf, sizeof(buf));
                        netadr_t adr;
                        ASSERT_TRUE(NT_Receive(&adr, &m)) << "fragment " << i;
                        if (Netchan_Process(to, &m)) {
                            accepted++;
                            body = Body(m);
                        }
                    }
                    EXPECT_EQ(accepted, 1);
                    EXPECT_EQ(body, p);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// sequencing and reassembly, over loopback
// ---------------------------------------------------------------------------

static netadr_t LoopAdr() {
    netadr_t a{};
    a.type = NETADR_LOOPBACK;
    return a;
}

// Datagram i carries sequence i + 1. A sequence at or below the incoming one is refused and leaves
// the channel as it was; a higher one is accepted, and the gap is counted.
TEST_F(ChanTest, RefusesDuplicatesAndLatePacketsAndCountsDrops) {
    Setup(LoopAdr(), qfalse);
    Cvar_Set("showpackets", "1");
    TH_CaptureBegin();
    for (int i = 0; i < 6; i++) SendAll(cl, Payload(20, i));
    // 30 is the 20 payload bytes plus the 10 header bytes of a client in protocol 26.
    EXPECT_NE(std::string(TH_Captured()).find("client send   30 : s=1 ack=0\n"), std::string::npos) << TH_Captured();
    TH_CaptureEnd();
    Cvar_Set("showpackets", "0");
    std::vector<Datagram> d = TakeLoop(NETSRC_SERVER);
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0].from.type, NETADR_LOOPBACK);

    Cvar_Set("showdrop", "1");
    TH_CaptureBegin();
    std::vector<byte> body;
    EXPECT_TRUE(Feed(sv, d[0], &body));
    EXPECT_EQ(body, Payload(20, 0));
    EXPECT_EQ(sv->dropped, 0);
    EXPECT_FALSE(Feed(sv, d[0]));  // duplicate
    EXPECT_TRUE(Feed(sv, d[4]));   // 2, 3 and 4 lost
    // d[4] is sequence 5 and the channel expected 2, so 5 - 2 = 3 were lost. The count belongs to
    // the last accepted packet and goes back to 0 when d[5] follows without a gap.
    EXPECT_EQ(sv->dropped, 3);
    EXPECT_TRUE(Feed(sv, d[5]));
    EXPECT_EQ(sv->dropped, 0);
    EXPECT_FALSE(Feed(sv, d[2]));  // late
    EXPECT_STREQ(TH_Captured(),
                 "loopback:Out of order packet 1 at 1\n"
                 "loopback:Dropped 3 packets at 5\n"
                 "loopback:Out of order packet 3 at 6\n");
    TH_CaptureEnd();
    EXPECT_EQ(sv->incomingSequence, 6);
}

// The three fragments of 2700 bytes start at 0, 1300 and 2600. A fragment is taken if its start
// equals the number of bytes gathered so far; one that comes too early is dropped without losing
// what is there, so the missing fragment can still follow.
TEST_F(ChanTest, ReassemblyKeepsOnlyFragmentsInOrderOfOneSequence) {
    Setup(LoopAdr(), qfalse);
    std::vector<byte> a = Payload(2700, 1), b = Payload(2700, 2);
    SendAll(cl, a);
    std::vector<Datagram> fa = TakeLoop(NETSRC_SERVER);
    ASSERT_EQ(fa.size(), 3u);

    Cvar_Set("showdrop", "1");
    TH_CaptureBegin();
    EXPECT_FALSE(Feed(sv, fa[0]));
    EXPECT_FALSE(Feed(sv, fa[2]));  // starts at 2600, 1300 gathered
    EXPECT_STREQ(TH_Captured(), "loopback:Dropped a message fragment\n");
    TH_CaptureEnd();
    EXPECT_FALSE(Feed(sv, fa[1]));
    std::vector<byte> body;
    ASSERT_TRUE(Feed(sv, fa[2], &body));
    EXPECT_EQ(body, a);

    // a new sequence in mid-reassembly discards the partial message
    SendAll(cl, a);
    SendAll(cl, b);
    // Message a is sequence 2 in f[0] to f[2], and b is sequence 3 in f[3] to f[5]. Feeding f[0]
    // and then f[3] abandons a, and once b is complete nothing of sequence 2 is taken up again.
    std::vector<Datagram> f = TakeLoop(NETSRC_SERVER);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_FALSE(Feed(sv, f[0]));
    EXPECT_FALSE(Feed(sv, f[3]));
    EXPECT_FALSE(Feed(sv, f[4]));
    ASSERT_TRUE(Feed(sv, f[5], &body));
    EXPECT_EQ(body, b);
    EXPECT_FALSE(Feed(sv, f[1]));  // the old sequence is out of order now
    EXPECT_EQ(sv->fragmentLength, 0);
}

TEST_F(ChanTest, LegacyKeepsTheIncomingSequenceAfterAReassembledMessage) {
    for (qboolean legacy : {qtrue, qfalse}) {
        SCOPED_TRACE(legacy ? "protocol 24" : "protocol 26");
        Setup(LoopAdr(), legacy);
        cl->outgoingSequence = 10;
        SendAll(cl, Payload(1300, 3));
        // Sending moved the number on to 11. Setting it back gives the short message the same
        // sequence as the fragmented one before it.
        cl->outgoingSequence = 10;
        SendAll(cl, Payload(50, 4));
        std::vector<Datagram> d = TakeLoop(NETSRC_SERVER);
        ASSERT_EQ(d.size(), 3u);
        EXPECT_FALSE(Feed(sv, d[0], nullptr, legacy));
        std::vector<byte> body;
        ASSERT_TRUE(Feed(sv, d[1], &body, legacy));
        EXPECT_EQ(body, Payload(1300, 3));
        EXPECT_EQ(sv->incomingSequence, legacy ? 0 : 10);
        // The legacy receiver still stands at 0, so sequence 10 looks new and is accepted. In
        // protocol 26 the reassembled message already moved it to 10, and this one counts as a
        // duplicate.
        EXPECT_EQ(Feed(sv, d[2], &body), (bool)legacy);
    }
}

TEST_F(ChanTest, AWrongCheckValueIsRefusedSilently) {
    Setup(LoopAdr(), qfalse);
    sv->challenge = kChallenge + 1;
    // The value is challenge ^ (sequence * challenge), which at sequence 1 is a number XORed with
    // itself. From sequence 5 on the wire, the two different challenges give different values.
    cl->outgoingSequence = 5;  // at sequence 1 every challenge gives the value 0
    SendAll(cl, Payload(40, 5));
    std::vector<Datagram> d = TakeLoop(NETSRC_SERVER);
    ASSERT_EQ(d.size(), 1u);
    Cvar_Set("showdrop", "1");
    TH_CaptureBegin();
    EXPECT_FALSE(Feed(sv, d[0]));
    EXPECT_STREQ(TH_Captured(), "");
    TH_CaptureEnd();
    EXPECT_EQ(sv->incomingSequence, 0);
}

TEST_F(ChanTest, RefusesDatagramsShorterThanTheirHeader) {
    for (qboolean legacy : {qfalse, qtrue}) {
        for (netchan_t *c : {cl, sv}) {
            for (bool fragment : {false, true}) {
                SCOPED_TRACE(std::string(legacy ? "protocol 24" : "protocol 26") + (c == sv ? " server" : " client") +
                             (fragment ? " fragment" : ""));
                Setup(LoopAdr(), legacy);
                // sequence 1, the port id, a check value, fragment start and length
                Datagram d;
                // Bytes are little-endian: sequence 1, with 0x80 in the fourth byte as the
                // fragment flag. The port id goes in for the server alone, and four zero bytes are
                // the right check value at sequence 1.
                d.bytes = {1, 0, 0, (byte)(fragment ? 0x80 : 0)};
                if (c == sv) d.bytes.insert(d.bytes.end(), {0x21, 0x43});
                if (!legacy) d.bytes.insert(d.bytes.end(), 4, 0);
                if (fragment) d.bytes.insert(d.bytes.end(), {0, 0, 4, 0});
                // Each cut leaves the header incomplete by at least one byte; the longest, a
                // client fragment in protocol 26, has 4 + 2 + 4 + 4 = 14. A refused cut must leave
                // the incoming sequence at 0, or the next one would be refused as a duplicate and
                // prove nothing.
                for (size_t cut = 0; cut < d.bytes.size(); cut++) {
                    Datagram shorter{std::vector<byte>(d.bytes.begin(), d.bytes.begin() + cut), d.from};
                    EXPECT_FALSE(Feed(c, shorter)) << cut << " bytes";
                    EXPECT_EQ(c->incomingSequence, 0);
                }
            }
        }
    }
}

TEST_F(ChanTest, RefusesIllegalFragmentsAndMessagesTooLargeForTheReader) {
    Setup(LoopAdr(), qfalse);
    // hand-made fragments from the client side
    auto fragment = [&](int start, int length, int carried) {
        byte buf[MAX_PACKETLEN * 2];
        msg_t m;
        MSG_InitOOB(&m, buf, sizeof(buf));
        MSG_WriteLong(&m, (int)(1u | FRAGMENT_BIT));
        MSG_WriteShort(&m, kYport);
        MSG_WriteLong(&m, kChallenge ^ (1 * kChallenge));
        MSG_WriteShort(&m, start);
        MSG_WriteShort(&m, length);
        for (int i = 0; i < carried; i++) MSG_WriteByte(&m, i);
        return Datagram{std::vector<byte>(buf, buf + m.curSize), LoopAdr()};
    };
    Cvar_Set("showdrop", "1");
    TH_CaptureBegin();
    EXPECT_FALSE(Feed(sv, fragment(0, 1300, 10)));  // runs past the datagram
    EXPECT_FALSE(Feed(sv, fragment(0, -5, 10)));
    // The length is in order here, but the start of -1300 does not match the 0 bytes gathered, so
    // it is dropped as out of place rather than as illegal.
    EXPECT_FALSE(Feed(sv, fragment(-1300, 1300, 1300)));
    EXPECT_STREQ(TH_Captured(),
                 "loopback:illegal fragment length\n"
                 "loopback:illegal fragment length\n"
                 "loopback:Dropped a message fragment\n");
    TH_CaptureEnd();
    EXPECT_EQ(sv->fragmentLength, 0);

    // the reassembled message must fit the reader's storage
    std::vector<byte> p = Payload(2700, 6);
    SendAll(cl, p);
    std::vector<Datagram> d = TakeLoop(NETSRC_SERVER);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_FALSE(Feed(sv, d[0]));
    EXPECT_FALSE(Feed(sv, d[1]));
    // 2703 bytes would hold the 2700 of payload, yet the message is refused: the storage must
    // leave room beyond the payload, as Feed does with MAX_MSGLEN + 4.
    byte small[2703];
    memcpy(small, d[2].bytes.data(), d[2].bytes.size());
    msg_t m;
    MSG_InitOOB(&m, small, sizeof(small));
    m.curSize = (int)d[2].bytes.size();
    // The line about the message size is printed even with showdrop off, unlike the fragment lines
    // checked above.
    Cvar_Set("showdrop", "0");
    TH_CaptureBegin();
    EXPECT_FALSE(Netchan_Process(sv, &m));
    EXPECT_STREQ(TH_Captured(), "loopback:fragmentLength 2700 > msg->maxsize\n");
    TH_CaptureEnd();
}

TEST_F(ChanTest, OversizeMessagesAndDatagramsAreRefused) {
    Setup(LoopAdr(), qtrue);
    std::vector<byte> big(MAX_MSGLEN + 1, 1);
    thError_t e = TH_Catch([&] { Netchan_Transmit(cl, (int)big.size(), big.data()); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "Netchan_Transmit: length = 16385");
    Com_ClearErrorState();

    // a largest message goes out in 13 fragments and arrives whole
    std::vector<byte> p = Payload(MAX_MSGLEN, 9);
    SendAll(cl, p);
    std::vector<Datagram> d = TakeLoop(NETSRC_SERVER);
    ASSERT_EQ(d.size(), 13u);
    std::vector<byte> body;
    for (size_t i = 0; i < d.size(); i++) EXPECT_EQ(Feed(sv, d[i], &body), i + 1 == d.size());
    EXPECT_EQ(body, p);

    // a received legacy datagram longer than any sent is dropped, not an error
    Datagram longOne{std::vector<byte>(MAX_PACKETLEN + 1, 0x11), LoopAdr()};
    // Starts as true so that the false expected below can only come from the channel having run to
    // its end.
    bool accepted = true;
    e = TH_Catch([&] { accepted = Feed(sv, longOne); });
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_FALSE(accepted);
}

// ---------------------------------------------------------------------------
// legacy scrambler
// ---------------------------------------------------------------------------

TEST(NetchanScramble, UnscrambleRestoresEveryLengthAndKeepsTheFirstSixBytes) {
    std::mt19937 rng(24);
    int changed = 0;
    // Lengths up to six have nothing to scramble, so the loop begins at 7. Both functions work in
    // place on the vector's own storage.
    for (int n = 7; n <= MAX_PACKETLEN; n++) {
        std::vector<byte> orig(n), work;
        for (auto &b : orig) b = (byte)rng();
        work = orig;
        msg_t m;
        MSG_InitOOB(&m, work.data(), n);
        m.curSize = n;
        Netchan_ScramblePacket(&m);
        ASSERT_EQ(memcmp(work.data(), orig.data(), 6), 0) << n;
        if (work != orig) changed++;
        Netchan_UnScramblePacket(&m);
        ASSERT_EQ(work, orig) << n;
    }
    // The loop covers MAX_PACKETLEN - 6 lengths. A few may come out unchanged by chance, so 99 in
    // 100 is enough to show that scrambling does something.
    EXPECT_GE(changed, (MAX_PACKETLEN - 6) * 99 / 100);
}

TEST(NetchanScramble, ShortDatagramsAndTheSevenByteCase) {
    for (int n = 0; n <= 6; n++) {
        byte d[6] = {1, 2, 3, 4, 5, 6};
        msg_t m;
        MSG_InitOOB(&m, d, sizeof(d));
        m.curSize = n;
        Netchan_ScramblePacket(&m);
        EXPECT_EQ(memcmp(d, "\x01\x02\x03\x04\x05\x06", 6), 0);
    }
    // with a mask of 0 only byte 6 is XORed: scrambling twice restores it
    byte d[7] = {9, 0, 0, 0, 1, 2, 3};
    msg_t m;
    MSG_InitOOB(&m, d, sizeof(d));
    m.curSize = 7;
    Netchan_ScramblePacket(&m);
    Netchan_ScramblePacket(&m);
    EXPECT_EQ(memcmp(d, "\x09\x00\x00\x00\x01\x02\x03", 7), 0);
}

// The constants are part of protocol 24: this vector pins them.
TEST(NetchanScramble, MatchesThePinnedVector) {
    // A round trip would still pass if both directions changed in the same way; comparing with
    // fixed output catches that.
    byte d[16];
    for (int i = 0; i < 16; i++) d[i] = (byte)i;
    msg_t m;
    MSG_InitOOB(&m, d, sizeof(d));
    m.curSize = 16;
    Netchan_ScramblePacket(&m);
    std::vector<byte> got(d, d + 16);
    EXPECT_EQ(got, (std::vector<byte>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x70, 0x3A, 0x60, 0x7E, 0xD0, 0x8A, 0x30, 0x96, 0x20, 0xCA}));
}

TEST(NetchanScramble, ADatagramAboveThePacketLimitIsADropError) {
    // These tests have no fixture, so the core that error handling needs is started and stopped
    // here.
    TH_StartCore(false);
    std::vector<byte> d(MAX_PACKETLEN + 1);
    msg_t m;
    MSG_InitOOB(&m, d.data(), (int)d.size());
    m.curSize = (int)d.size();
    thError_t e = TH_Catch([&] { Netchan_ScramblePacket(&m); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "MAX_PACKETLEN");
    TH_StopCore();
}

// ---------------------------------------------------------------------------
// random datagrams
// ---------------------------------------------------------------------------

TEST_F(ChanTest, RandomDatagramsNeverFaultTheReceiver) {
    // The fixed seed makes a failure repeat with the same datagrams.
    std::mt19937 rng(0xC0FFEE);
    Cvar_Set("showdrop", "0");
    for (qboolean legacy : {qfalse, qtrue}) {
        for (netsrc_t side : {NETSRC_CLIENT, NETSRC_SERVER}) {
            netchan_t *c = side == NETSRC_SERVER ? sv : cl;
            Netchan_Setup(side, c, LoopAdr(), kYport, kChallenge, legacy);
            int accepted = 0;
            for (int iter = 0; iter < 4000; iter++) {
                int len = (int)(rng() % 1500);
                if (rng() % 50 == 0) len = (int)(rng() % (MAX_MSGLEN + 1));
                std::vector<byte> d(len);
                for (auto &b : d) b = (byte)rng();
                // The longest header written below takes 4 + 2 + 4 + 2 + 2 = 14 bytes, so 16
                // leaves room. The header overwrites the start of the random bytes, and the rest
                // stays as payload.
                if (len >= 16 && rng() % 2) {
                    // a plausible header: a near sequence, often a fragment
                    // that continues the one being gathered
                    int seq = c->incomingSequence + 1 + (int)(rng() % 3);
                    uint32_t field = (uint32_t)seq | (rng() % 2 ? FRAGMENT_BIT : 0);
                    msg_t h;
                    MSG_InitOOB(&h, d.data(), len);
                    MSG_WriteLong(&h, (int)field);
                    if (side == NETSRC_SERVER) MSG_WriteShort(&h, kYport);
                    // The product is taken unsigned because it wraps, and signed overflow would be
                    // undefined.
                    if (!legacy) MSG_WriteLong(&h, (int)((uint32_t)kChallenge ^ ((uint32_t)seq * (uint32_t)kChallenge)));
                    if (field & FRAGMENT_BIT) {
                        // Half of the starts continue what the channel has gathered. The others
                        // run from -35000 to 34999, past both ends of a signed short.
                        MSG_WriteShort(&h, rng() % 2 ? c->fragmentLength : (int)(rng() % 70000) - 35000);
                        MSG_WriteShort(&h, rng() % 2 ? FRAGMENT_SIZE : (int)(rng() % 70000) - 35000);
                    }
                    // The receiver unscrambles legacy datagrams, so the header must be scrambled
                    // to be readable there. Above MAX_PACKETLEN the scrambler raises an error, so
                    // those lengths go in as they are.
                    if (legacy && len <= MAX_PACKETLEN) {
                        msg_t s;
                        MSG_InitOOB(&s, d.data(), len);
                        s.curSize = len;
                        Netchan_ScramblePacket(&s);
                    }
                }
                // storage exactly as long as the datagram: no slack to hide overruns
                std::vector<byte> storage(d);
                msg_t m;
                MSG_InitOOB(&m, storage.data(), (int)storage.size());
                m.curSize = len;
                bool ok = false;
                thError_t e = TH_Catch([&] { ok = Netchan_Process(c, &m); });
                ASSERT_FALSE(e.raised) << e.text;
                // Whatever arrives, the gathered length must stay within 0 and MAX_MSGLEN, since
                // it tells where the next fragment is stored.
                ASSERT_GE(c->fragmentLength, 0);
                ASSERT_LE(c->fragmentLength, MAX_MSGLEN);
                if (ok) {
                    accepted++;
                    ASSERT_LE(m.curSize, m.maxSize);
                }
            }
            // Without accepted messages the loop would have tested the refusals alone; this shows
            // that the plausible headers get through.
            EXPECT_GT(accepted, 0);
        }
    }
}
