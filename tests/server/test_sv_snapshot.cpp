// Snapshots in process over a real map start, with entities and player
// states owned by the test: who receives an entity (server flags, own
// entity, clusters past the sixteenth, areas and portal views), hostile
// numbers from the module, delta bases, the overflow warning; rate control
// with a clock of its own; and the rate limiter of the out-of-band services.
#include <cmath>

#include "server/sv_fixture.h"

class SnapshotTest : public ServerTest {
   protected:
    gentity_t ents[64];
    gclient_t clients[8];
    svClient_t *viewer = nullptr;

    // The map running, its entities and clients the test's; client 0 an
    // active viewer at the point.
    void Start(const char *map, float x, float y, float z) {
        StartServer();
        ASSERT_FALSE(Spawn(map).raised);
        memset(ents, 0, sizeof(ents));
        memset(clients, 0, sizeof(clients));
        for (int i = 0; i < 64; i++) {
            ents[i].s.number = i;
            ents[i].r.ownerNum = ENTITYNUM_NONE;
        }
        SV_LocateGameData(ents, 64, (int)sizeof(gentity_t), clients, (int)sizeof(gclient_t));
        SV_ClearWorld();
        memset(sv.svEntities, 0, sizeof(sv.svEntities));
        viewer = FakeClient(0, CS_ACTIVE);
        viewer->gentity = &ents[0];
        VectorSet(clients[0].ps.origin, x, y, z);
        Box(0, x, y, z);  // the viewer's own entity
    }
    gentity_t *Box(int num, float x, float y, float z, int svFlags = 0, int singleClient = 0, vec3_t half = nullptr) {
        gentity_t *e = &ents[num];
        VectorSet(e->r.mins, -8, -8, -8);
        VectorSet(e->r.maxs, 8, 8, 8);
        if (half) {
            VectorNegate(half, e->r.mins);
            VectorCopy(half, e->r.maxs);
        }
        VectorSet(e->r.currentOrigin, x, y, z);
        e->r.svFlags = svFlags;
        e->r.singleClient = singleClient;
        SV_LinkEntity(e);
        return e;
    }
    // Sends the viewer a snapshot; the entity numbers it carried.
    std::vector<int> Snapshot(thError_t *error = nullptr) {
        thError_t e = TH_Catch([&] { SV_SendClientSnapshot(viewer); });
        if (error) *error = e;
        if (e.raised) {
            Com_ClearErrorState();
            return {};
        }
        const svSnapshot_t *frame = &viewer->frames[(viewer->netchan.outgoingSequence - 1) & PACKET_MASK];
        std::vector<int> numbers;
        for (int i = 0; i < frame->entityCount; i++)
            numbers.push_back(SV_SnapshotEntity(frame, i)->number);
        return numbers;
    }
    static bool Has(const std::vector<int> &list, int n) { return std::find(list.begin(), list.end(), n) != list.end(); }
};

TEST_F(SnapshotTest, ServerFlagsChooseWhoReceivesAnEntityAndOwnEntityIsNeverSent) {
    Start("sample", 0, 0, 32);
    struct {
        int flags, target;
        bool sent;
    } cases[] = {
        {0, 0, true},
        {SVF_NOCLIENT, 0, false},
        {SVF_SINGLECLIENT, 0, true},
        {SVF_SINGLECLIENT, 1, false},
        {SVF_NOTSINGLECLIENT, 0, false},
        {SVF_NOTSINGLECLIENT, 1, true},
        {SVF_SINGLECLIENT | SVF_NOTSINGLECLIENT, 0, false},
        {SVF_CLIENTMASK, 1, true},
        {SVF_CLIENTMASK, 2, false},
        {SVF_BROADCAST | SVF_NOCLIENT, 0, false},
        {SVF_BROADCAST, 0, true},
    };
    int n = 1;
    for (auto &c : cases) Box(n++, 64, 0, 32, c.flags, c.target);
    ents[n].s.number = n;  // not linked
    std::vector<int> got = Snapshot();
    EXPECT_FALSE(Has(got, 0));
    for (int i = 0; i < (int)(sizeof(cases) / sizeof(cases[0])); i++) {
        EXPECT_EQ(Has(got, i + 1), cases[i].sent) << "case " << i;
    }
    EXPECT_FALSE(Has(got, n));
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
}

TEST_F(SnapshotTest, HostileNumbersFromTheModuleAreRefusedOrRepaired) {
    Start("sample", 0, 0, 32);
    Cvar_Set("developer", "1");

    // a wrong entity number is corrected, never used as an index
    Box(5, 64, 0, 32)->s.number = 5000;
    TH_CaptureBegin();
    std::vector<int> got = Snapshot();
    EXPECT_NE(std::string(TH_Captured()).find("FIXING ENT->S.NUMBER!!!\n"), std::string::npos);
    TH_CaptureEnd();
    EXPECT_TRUE(Has(got, 5));
    EXPECT_EQ(ents[5].s.number, 5);

    struct {
        int clientNum, flags;
        const char *error;
    } cases[] = {
        {5000, 0, "SV_SvEntityForGentity: bad gEnt"},
        {-1, 0, "SV_SvEntityForGentity: bad gEnt"},
        {40, SVF_CLIENTMASK, "SVF_CLIENTMASK: clientNum >= 32"},
    };
    for (auto &c : cases) {
        clients[0].ps.clientNum = c.clientNum;
        ents[6].r.svFlags = c.flags;
        Box(6, 64, 0, 32, c.flags, 1);
        thError_t e;
        Snapshot(&e);
        EXPECT_TRUE(e.raised) << c.clientNum;
        EXPECT_NE(std::string(e.text).find(c.error), std::string::npos) << e.text;
    }
    clients[0].ps.clientNum = 0;  // for the final message at shut-down
}

TEST_F(SnapshotTest, EntityPastItsSixteenthClusterIsSeenThroughItsLastCluster) {
    // 20 rooms along x, room i cluster i; room 0 sees room 18 only
    MapBuilder mb;
    for (int i = 0; i < 20; i++) {
        float x = -640.0f + 64.0f * i;
        mb.AddRegion({x, -64, -64}, {x + 64, 64, 64}, i, 0);
    }
    mb.AddBox({-640, -64, -64}, {640, 64, -48});
    mb.EnableVisibility();
    mb.SetVisible(0, 18);
    TG_WriteSampleGame(dir.path);
    MB_WriteToGame(dir.path, "strip", mb.Build());
    Start("strip", -608, 0, 0);

    // a box over rooms 2..19 lists 2..17 and ends at 19; one over 2..17
    // lists them all; one in room 1 is simply hidden; one in room 18 seen
    auto span = [&](int num, int first, int last) {
        float from = -640.0f + 64.0f * first + 2, to = -640.0f + 64.0f * (last + 1) - 2;
        vec3_t half = {(to - from) / 2, 8, 8};
        Box(num, (from + to) / 2, 0, 0, 0, 0, half);
    };
    span(1, 2, 19);
    span(2, 2, 17);
    span(3, 1, 1);
    span(4, 18, 18);
    ASSERT_EQ(sv.svEntities[1].clusterCount, 16);
    std::vector<int> got = Snapshot();
    EXPECT_TRUE(Has(got, 1));
    EXPECT_FALSE(Has(got, 2));
    EXPECT_FALSE(Has(got, 3));
    EXPECT_TRUE(Has(got, 4));
}

TEST_F(SnapshotTest, AreasHideEntitiesUntilAPortalViewOpensThem) {
    // two rooms in two areas with no open portal between them; no
    // visibility data, so the PVS shows everything
    MapBuilder mb;
    mb.AddBox({-512, -256, -128}, {512, 256, -112});
    mb.AddRegion({-512, -256, -128}, {0, 256, 128}, 0, 0);
    mb.AddRegion({0, -256, -128}, {512, 256, 128}, 1, 1);
    TG_WriteSampleGame(dir.path);
    MB_WriteToGame(dir.path, "areas", mb.Build());
    Start("areas", -384, 0, 0);

    Box(1, -200, 0, 0);  // the viewer's area
    Box(2, 200, 0, 0);   // the other
    const svSnapshot_t *frame = nullptr;
    auto send = [&] {
        std::vector<int> got = Snapshot();
        frame = &viewer->frames[(viewer->netchan.outgoingSequence - 1) & PACKET_MASK];
        return got;
    };
    std::vector<int> got = send();
    EXPECT_TRUE(Has(got, 1));
    EXPECT_FALSE(Has(got, 2));
    ASSERT_EQ(frame->areaBytes, 1);
    EXPECT_EQ(frame->areaBits[0] & 3, 2);  // a set bit marks a hidden area

    // a portal in the viewer's area looking into the other one
    gentity_t *portal = Box(3, -300, 0, 0, SVF_PORTAL);
    VectorSet(portal->s.origin2, 300, 0, 0);
    got = send();
    EXPECT_TRUE(Has(got, 1));
    EXPECT_TRUE(Has(got, 2));
    EXPECT_TRUE(Has(got, 3));
    EXPECT_EQ(frame->areaBits[0] & 3, 0);
}

TEST_F(SnapshotTest, DeltaBasesThatAreTooOldGiveFullSnapshots) {
    Start("sample", 0, 0, 32);
    Cvar_Set("developer", "1");
    Box(1, 64, 0, 32);
    for (int i = 0; i < 3; i++) Snapshot();

    struct {
        int back;            // acknowledged message, sequences before the next
        bool overwriteRing;  // its entities overwritten since
        const char *text;
    } cases[] = {
        {1, false, nullptr},
        {28, false, nullptr},
        {29, false, "quiet: Delta request from out of date packet.\n"},
        {1, true, "quiet: Delta request from out of date entities.\n"},
    };
    for (auto &c : cases) {
        for (int i = 0; i < 30; i++) Snapshot();
        viewer->deltaFrame = viewer->netchan.outgoingSequence - c.back;
        if (c.overwriteRing) svs.nextSnapshotEntities += svs.numSnapshotEntities;
        TH_CaptureBegin();
        Snapshot();
        std::string out = TH_Captured();
        TH_CaptureEnd();
        if (c.text)
            EXPECT_NE(out.find(c.text), std::string::npos) << c.back << out;
        else
            EXPECT_EQ(out.find("Delta request"), std::string::npos) << c.back << out;
    }
}

TEST_F(SnapshotTest, OverflowingSnapshotIsReplacedByAnEmptyMessage) {
    Start("sample", 0, 0, 32);
    Cvar_Set("sv_padPackets", "200000");  // more no-ops than 16384 bytes hold
    TH_CaptureBegin();
    Snapshot();
    EXPECT_NE(std::string(TH_Captured()).find("WARNING: msg overflowed for quiet\n"), std::string::npos);
    TH_CaptureEnd();
    EXPECT_LT(viewer->netchan.lastSentSize, 64);
    EXPECT_LT(viewer->frames[(viewer->netchan.outgoingSequence - 1) & PACKET_MASK].messageSize, 64);
}

// ===========================================================================
// rate control
// ===========================================================================

TEST_F(SnapshotTest, RateMsecWaitsForTheLastMessageToDrain) {
    Start("sample", 0, 0, 32);
    viewer->netchan.remoteAddress.type = NETADR_IP;
    viewer->rate = 25000;
    viewer->netchan.lastSentSize = 1400;
    viewer->netchan.lastSentTime = 100000;
    struct {
        const char *timescale, *minRate, *maxRate;
        netadrType_t type;
        int now;
        int wait;
    } cases[] = {
        {"1", "0", "0", NETADR_IP, 100000, 57},  // (1400 + 28) * 1000 / 25000
        {"1", "0", "0", NETADR_IP, 100050, 7},
        {"1", "0", "0", NETADR_IP, 100060, 0},
        {"1", "0", "0", NETADR_IP6, 100000, 57},     // 1448 bytes
        {"1", "0", "500", NETADR_IP, 100000, 1428},  // raised to 1000, then a cap
        {"1", "50000", "0", NETADR_IP, 100000, 28},
        {"2", "0", "0", NETADR_IP, 100000, 28},
        {"0", "0", "0", NETADR_IP, 100000, 1428000},  // no division by zero
        {"0.00001", "0", "0", NETADR_IP, 100000, 1428000},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string("timescale ") + c.timescale + " min " + c.minRate + " max " + c.maxRate);
        Cvar_Set("timescale", c.timescale);
        Cvar_Set("sv_minRate", c.minRate);
        Cvar_Set("sv_maxRate", c.maxRate);
        viewer->netchan.remoteAddress.type = c.type;
        EXPECT_EQ(SV_RateMsecAt(viewer, c.now), c.wait);
    }
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_maxRate"), 0);
    Cvar_Set("sv_maxRate", "500");
    SV_RateMsecAt(viewer, 0);
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_maxRate"), 1000);
}

TEST_F(SnapshotTest, RemoteClientWaitsForBandwidthAndLoopbackNever) {
    Start("sample", 0, 0, 32);
    svClient_t *remote = FakeClient(1, CS_ACTIVE);
    remote->netchan.remoteAddress.type = NETADR_IP;
    remote->netchan.remoteAddress.ip[0] = 192;  // not a LAN address
    remote->netchan.remoteAddress.ip[1] = 0;
    remote->netchan.remoteAddress.ip[2] = 2;
    remote->netchan.remoteAddress.ip[3] = 1;
    for (svClient_t *c : {viewer, remote}) {
        c->rate = 1000;
        c->netchan.lastSentSize = 16000;  // sixteen seconds of bandwidth
        c->netchan.lastSentTime = Sys_Milliseconds();
        c->lastSnapshotTime = -1000;
    }
    int remoteSequence = remote->netchan.outgoingSequence, loopSequence = viewer->netchan.outgoingSequence;
    svs.time += 1000;
    thError_t e = TH_Catch([] { SV_SendClientMessages(); });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_EQ(remote->netchan.outgoingSequence, remoteSequence);
    EXPECT_TRUE(remote->rateDelayed);
    EXPECT_EQ(viewer->netchan.outgoingSequence, loopSequence + 1);
    EXPECT_FALSE(viewer->rateDelayed);
}

// ===========================================================================
// the rate limiter
// ===========================================================================

TEST_F(SnapshotTest, RateLimiterAllowsABurstThenOnePerPeriod) {
    rateBucket_t bucket;
    memset(&bucket, 0, sizeof(bucket));
    bucket.lastTime = Sys_Milliseconds();
    for (int i = 0; i < 10; i++) EXPECT_FALSE(SVC_RateLimit(&bucket, 10, 1000)) << i;
    EXPECT_TRUE(SVC_RateLimit(&bucket, 10, 1000));
    bucket.lastTime -= 1000;  // a second later
    EXPECT_FALSE(SVC_RateLimit(&bucket, 10, 1000));
    EXPECT_TRUE(SVC_RateLimit(&bucket, 10, 1000));
    EXPECT_TRUE(SVC_RateLimit(nullptr, 10, 1000));

    // per address: the port does not matter, another address has its own
    netadr_t a;
    memset(&a, 0, sizeof(a));
    a.type = NETADR_IP;
    a.ip[0] = 203, a.ip[1] = 0, a.ip[2] = 113, a.ip[3] = 7;
    for (int i = 0; i < 10; i++) {
        a.port = (uint16_t)i;
        EXPECT_FALSE(SVC_RateLimitAddress(a, 10, 1000)) << i;
    }
    EXPECT_TRUE(SVC_RateLimitAddress(a, 10, 1000));
    netadr_t b = a;
    b.ip[3] = 8;
    EXPECT_FALSE(SVC_RateLimitAddress(b, 10, 1000));
    netadr_t six;
    memset(&six, 0, sizeof(six));
    six.type = NETADR_IP6;
    six.ip6[0] = 0x20, six.ip6[1] = 0x01, six.ip6[15] = 7;
    for (int i = 0; i < 10; i++) EXPECT_FALSE(SVC_RateLimitAddress(six, 10, 1000)) << i;
    EXPECT_TRUE(SVC_RateLimitAddress(six, 10, 1000));
}

// 16384 addresses fill the pool: a new one is dropped while every bucket is
// live, and takes the longest-idle bucket once that one has run empty; the
// addresses still in the pool keep their counts.
TEST_F(SnapshotTest, RateLimiterPoolFullThenReclaimsTheLongestIdle) {
    SVC_ClearRateLimits();
    auto address = SV_TestAddress;
    const int t0 = 5000;
    for (int i = 0; i < 16384; i++) ASSERT_FALSE(SVC_RateLimitAddressAt(address(i), 10, 1000, i ? t0 + 1 : t0)) << i;
    EXPECT_TRUE(SVC_RateLimitAddressAt(address(20000), 10, 1000, t0 + 100));  // full, nothing expired
    // address 1 asks again later, so address 0 stays the longest idle
    EXPECT_FALSE(SVC_RateLimitAddressAt(address(1), 10, 1000, t0 + 5000));
    EXPECT_TRUE(SVC_RateLimitAddressAt(address(20000), 10, 1000, t0 + 10000));  // not yet empty
    EXPECT_FALSE(SVC_RateLimitAddressAt(address(20000), 10, 1000, t0 + 10001));  // takes address 0's bucket
    EXPECT_TRUE(SVC_RateLimitAddressAt(address(20001), 10, 1000, t0 + 10001));   // the next longest idle is not empty
    for (int i = 0; i < 9; i++) EXPECT_FALSE(SVC_RateLimitAddressAt(address(20000), 10, 1000, t0 + 10002)) << i;
    EXPECT_TRUE(SVC_RateLimitAddressAt(address(20000), 10, 1000, t0 + 10002));  // its own burst of ten
    SVC_ClearRateLimits();
}

// Eight clients, half of them legacy, over a random game with lost and
// lagging acknowledgements: every datagram the server sends must be the
// same whether each client's entity deltas are written for it alone or
// copied from the shared encodings of its generation.
class SharedDeltaTest : public SnapshotTest {
   protected:
    void TearDown() override {
        sv_shareSnapshots = qtrue;
        SnapshotTest::TearDown();
    }

    struct rng_t {
        uint32_t s;
        uint32_t U() { return s = s * 1664525u + 1013904223u, s >> 8; }
        int Below(int n) { return (int)(U() % (unsigned)n); }
        float Pos() { return (float)Below(700) - 350 + (Below(4) ? 0.0f : 0.25f * (float)Below(4)); }
    };

    void Begin() {
        ASSERT_FALSE(Spawn("sample").raised);
        memset(ents, 0, sizeof(ents));
        memset(clients, 0, sizeof(clients));
        for (int i = 0; i < 64; i++) {
            ents[i].s.number = i;
            ents[i].r.ownerNum = ENTITYNUM_NONE;
            VectorSet(ents[i].r.mins, -8, -8, -8);
            VectorSet(ents[i].r.maxs, 8, 8, 8);
        }
        SV_LocateGameData(ents, 64, (int)sizeof(gentity_t), clients, (int)sizeof(gclient_t));
        SV_ClearWorld();
        memset(sv.svEntities, 0, sizeof(sv.svEntities));
        svs.time = 100000;
        sv.time = 50000;
        svs.spawnToggle = 0;
        for (int i = 0; i < 8; i++) {
            memset(&svs.clients[i], 0, sizeof(svs.clients[i]));  // nothing left from the last play
            svClient_t *cl = FakeClient(i, CS_ACTIVE);
            cl->legacy = (qboolean)(i & 1);
            Netchan_Setup(NETSRC_SERVER, &cl->netchan, cl->netchan.remoteAddress, 1000 + i, 1, cl->legacy);
            cl->gentity = &ents[i];
            cl->snapshotMsec = 25;
            cl->deltaFrame = -1;
            cl->lastSnapshotTime = 0;
            clients[i].ps.clientNum = i;
        }
        for (int e = 0; e < 64; e++) sv.svEntities[e].baseline = ents[e].s;
        Drain(nullptr);
    }

    static void Drain(std::vector<std::string> *out) {
        static byte data[MAX_MSGLEN];
        msg_t m;
        MSG_Init(&m, data, (int)sizeof(data));
        netadr_t from;
        while (NET_GetLoopPacket(NETSRC_CLIENT, &from, &m))
            if (out) out->push_back(std::string((const char *)m.data, (size_t)m.curSize));
    }

    void Move(rng_t &rng, int frame) {
        for (int e = 0; e < 64; e++) {
            gentity_t *ent = &ents[e];
            if (e >= 8 && rng.Below(10) == 0) {
                SV_UnlinkEntity(ent);
                continue;
            }
            if (rng.Below(3) == 0) continue;  // unchanged
            VectorSet(ent->r.currentOrigin, rng.Pos(), rng.Pos(), 16 + (float)rng.Below(80));
            VectorCopy(ent->r.currentOrigin, ent->s.pos.trBase);
            ent->s.pos.trTime = frame * 25;
            ent->s.apos.trBase[1] = rng.Below(8) ? (float)rng.Below(360) : -0.0f;
            if (rng.Below(6) == 0) ent->s.event = rng.Below(1024);
            if (rng.Below(9) == 0) ent->s.origin2[0] = rng.Below(2) ? NAN : 1e30f;
            if (rng.Below(7) == 0) ent->s.modelindex = rng.Below(256);
            ent->r.svFlags = e >= 8 && rng.Below(12) == 0 ? SVF_BROADCAST : 0;
            SV_LinkEntity(ent);
            if (e < 8) {
                VectorCopy(ent->r.currentOrigin, clients[e].ps.origin);
                clients[e].ps.commandTime = frame * 25;
                clients[e].ps.stats[rng.Below(16)] = rng.Below(200);
            }
        }
    }

    std::vector<std::string> Play(unsigned seed, bool share) {
        sv_shareSnapshots = share ? qtrue : qfalse;
        Begin();
        rng_t rng{seed};
        std::vector<std::string> datagrams;
        for (int frame = 1; frame <= 80; frame++) {
            Move(rng, frame);
            for (int i = 0; i < 8; i++) {
                svClient_t *cl = &svs.clients[i];
                int k = rng.Below(10);
                if (k < 6)
                    cl->deltaFrame = cl->netchan.outgoingSequence - 1;  // the last one arrived
                else if (k < 8)
                    cl->deltaFrame = cl->netchan.outgoingSequence - 1 - rng.Below(31);  // lost ones since
                else if (k < 9)
                    cl->deltaFrame = -1;
            }
            svs.time += 25;
            sv.time += 25;
            SV_SendClientMessages();
            for (int i = 0; i < 8; i++) {
                svClient_t *cl = &svs.clients[i];
                while (cl->netchan.unsentFragments || cl->sendQueueHead) SV_Netchan_TransmitNextFragment(cl);
            }
            Drain(&datagrams);
        }
        return datagrams;
    }
};

TEST_F(SharedDeltaTest, SharedEncodingsSendTheSameDatagrams) {
    StartServer();
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<std::string> alone = Play(seed, false);
        std::vector<std::string> shared = Play(seed, true);
        ASSERT_GT(alone.size(), 600u);
        ASSERT_EQ(alone.size(), shared.size()) << "seed " << seed;
        size_t bytes = 0;
        for (size_t i = 0; i < alone.size(); i++) {
            ASSERT_EQ(alone[i], shared[i]) << "seed " << seed << " datagram " << i;
            bytes += alone[i].size();
        }
        EXPECT_GT(bytes, alone.size() * 40) << "snapshots carry entities";
    }
}
