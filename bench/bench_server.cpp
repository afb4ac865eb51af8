// bench_server.cpp -- the cost of one server frame's snapshots: 64 active
// clients on a map of 4097 brushes, with every entity slot (1022: the
// clients' own and the others) moving each frame, each client getting a
// delta snapshot of the 256 entities it may see; printed as a share of the
// 25 ms frame of "sv_fps" 40 (also for 8, 16 and 32 clients), beside the same
// number of MSG_WriteDeltaEntity calls alone, and the connectionless rate
// limiter with its pool empty and full.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_maps.h"
#include "collision/cm_local.h"
#include "server/server_local.h"
#include "server/sv_fake_client.h"
#include "support/harness.h"

namespace {

const int kClients = 64;
const int kEntities = MAX_GENTITIES - 2;  // all but the world and "none"
const double kFrameSeconds = 0.025;       // "sv_fps" 40

struct ServerScope {
    std::vector<gentity_t> ents = std::vector<gentity_t>(MAX_GENTITIES);
    std::vector<gclient_t> clients = std::vector<gclient_t>(kClients);
    int frame = 0;

    ServerScope() {
        TH_StartCore();
        com_dedicated = Cvar_Get("dedicated", "1", 0);
        SV_Init();
        Cvar_Set("sv_maxclients", va("%d", kClients));
        sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);

        static std::vector<uint8_t> map;
        if (map.empty()) {
            MapBuilder mb;
            BM_AddPillarCity(mb);
            map = mb.Build();
        }
        CM_ClearMap();
        int checksum;
        CM_LoadMapFromMemory("maps/city.bsp", map.data(), (int)map.size(), qfalse, &checksum);
        SV_ClearWorld();

        memset(&sv, 0, sizeof(sv));
        memset(&svs, 0, sizeof(svs));
        sv.state = SERVER_RUNNING;
        svs.clients = (svClient_t *)Z_Malloc((int)sizeof(svClient_t) * kClients);
        svs.numSnapshotEntities = kClients * PACKET_BACKUP * MAX_SNAPSHOT_ENTITIES;
        SV_AllocSnapshotRings();
        memset(ents.data(), 0, sizeof(gentity_t) * ents.size());
        memset(clients.data(), 0, sizeof(gclient_t) * clients.size());
        SV_LocateGameData(ents.data(), kEntities, (int)sizeof(gentity_t), clients.data(), (int)sizeof(gclient_t));

        for (int i = 0; i < kClients; i++) {
            svClient_t *cl = SV_TestFakeClient(i, CS_ACTIVE);
            cl->gentity = &ents[i];
            cl->rate = 90000;
            cl->snapshotMsec = 25;
            cl->deltaFrame = -1;
            Y_strncpyz(cl->name, va("player%d", i), sizeof(cl->name));
            clients[i].ps.clientNum = i;
            clients[i].ps.viewheight = 26;
        }
        for (int e = 0; e < kEntities; e++) {
            ents[e].s.number = e;
            ents[e].r.ownerNum = ENTITYNUM_NONE;
            VectorSet(ents[e].r.mins, -15, -15, -24);
            VectorSet(ents[e].r.maxs, 15, 15, 32);
            ents[e].r.contents = CONTENTS_BODY;
        }
        Move();
        for (int e = 0; e < kEntities; e++) sv.svEntities[e].baseline = ents[e].s;
    }

    // Every entity one step along its lane; players look from their own.
    void Move() {
        frame++;
        for (int e = 0; e < kEntities; e++) {
            gentity_t *ent = &ents[e];
            float x = -4000.0f + (float)((e * 131 + frame * 8) % 8000), y = -4000.0f + (float)((e * 977) % 8000);
            VectorSet(ent->r.currentOrigin, x, y, 40);
            VectorCopy(ent->r.currentOrigin, ent->s.pos.trBase);
            VectorCopy(ent->r.currentOrigin, ent->s.origin);
            ent->s.pos.trTime = frame * 25;
            ent->s.apos.trBase[1] = (float)((e + frame) % 360);
            SV_LinkEntity(ent);
            if (e < kClients) VectorCopy(ent->r.currentOrigin, clients[e].ps.origin);
        }
        for (int i = 0; i < kClients; i++) clients[i].ps.commandTime = frame * 25;
    }

    // One frame's snapshots; each client acknowledged the previous one.
    int SendFrame() {
        sv.time += 25;
        svs.time += 25;
        int deltas = 0;
        for (int i = 0; i < kClients; i++) {
            svClient_t *cl = &svs.clients[i];
            cl->deltaFrame = cl->netchan.outgoingSequence - 1;
        }
        SV_SendClientMessages();
        for (int i = 0; i < kClients; i++) {
            svClient_t *cl = &svs.clients[i];
            if (cl->state == CS_FREE) continue;
            // the fragments of a long message go out in the frame's wait
            while (cl->netchan.unsentFragments || cl->sendQueueHead) SV_Netchan_TransmitNextFragment(cl);
            deltas += cl->frames[(cl->netchan.outgoingSequence - 1) & PACKET_MASK].entityCount;
        }
        // the clients' side of the loopback ring is not read
        static byte drain[MAX_MSGLEN];
        msg_t m;
        MSG_Init(&m, drain, (int)sizeof(drain));
        netadr_t from;
        while (NET_GetLoopPacket(NETSRC_CLIENT, &from, &m)) {
        }
        return deltas;
    }
};

// The core and the server start once: the benchmark library runs each
// function several times.
ServerScope &Server() {
    static ServerScope *scope = new ServerScope();
    return *scope;
}

// Argument: the clients served (the first of the 64 slots); all 1022
// entities move for every count.
void BM_SnapshotFrame(benchmark::State &state) {
    ServerScope &server = Server();
    int served = (int)state.range(0);
    for (int i = 0; i < kClients; i++) svs.clients[i].state = i < served ? CS_ACTIVE : CS_FREE;
    server.SendFrame();
    double seconds = 0;
    int deltas = 0;
    for (auto _ : state) {
        server.Move();
        auto t0 = std::chrono::steady_clock::now();
        deltas = server.SendFrame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double perFrame = seconds / (double)state.iterations();
    state.counters["share_of_25ms_frame"] = perFrame / kFrameSeconds;
    state.counters["entities_per_frame"] = deltas;
    state.counters["bytes_per_client"] = svs.clients[0].frames[(svs.clients[0].netchan.outgoingSequence - 1) & PACKET_MASK].messageSize;
}
BENCHMARK(BM_SnapshotFrame)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// The same number of entity deltas (64 x 256) into messages, nothing else.
void BM_DeltaEntitiesAlone(benchmark::State &state) {
    Server();
    std::vector<entityState_t> from(MAX_SNAPSHOT_ENTITIES), to(MAX_SNAPSHOT_ENTITIES);
    for (int i = 0; i < MAX_SNAPSHOT_ENTITIES; i++) {
        memset(&from[i], 0, sizeof(from[i]));
        from[i].number = i;
        VectorSet(from[i].pos.trBase, (float)(i * 31 % 8000) - 4000, (float)(i * 977 % 8000) - 4000, 40);
        to[i] = from[i];
        to[i].pos.trBase[0] += 8;
        to[i].pos.trTime = 25;
        to[i].apos.trBase[1] = (float)(i % 360);
    }
    static byte data[MAX_MSGLEN];
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int c = 0; c < kClients; c++) {
            msg_t msg;
            MSG_Init(&msg, data, (int)sizeof(data));
            for (int i = 0; i < MAX_SNAPSHOT_ENTITIES; i++) MSG_WriteDeltaEntity(&msg, &from[i], &to[i], qfalse);
            benchmark::DoNotOptimize(msg.curSize);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["share_of_25ms_frame"] = seconds / (double)state.iterations() / kFrameSeconds;
    state.counters["entities_per_frame"] = kClients * MAX_SNAPSHOT_ENTITIES;
}
BENCHMARK(BM_DeltaEntitiesAlone)->Unit(benchmark::kMillisecond);

// The connectionless rate limiter: a request from a new address, with the
// pool empty (argument 0) and holding 16384 live addresses (argument 1).
// The new addresses are dropped in the full pool; finding that out must cost
// what taking a bucket costs in the empty one.
void BM_RateLimitNewAddress(benchmark::State &state) {
    Server();
    auto address = SV_TestAddress;
    const int now = 100000;
    SVC_ClearRateLimits();
    if (state.range(0))
        for (int i = 0; i < 16384; i++) SVC_RateLimitAddressAt(address(i), 10, 1000, now);
    int next = 1 << 20;
    for (auto _ : state) {
        if (!state.range(0) && (next & 8191) == 0) {
            state.PauseTiming();
            SVC_ClearRateLimits();  // stays nearly empty
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(SVC_RateLimitAddressAt(address(next++), 10, 1000, now));
    }
    state.SetLabel(state.range(0) ? "pool full" : "pool empty");
    SVC_ClearRateLimits();
}
BENCHMARK(BM_RateLimitNewAddress)->Arg(0)->Arg(1);

}  // namespace
