// bench_puff.cpp -- raw deflate decoding speed: puff beside zlib's raw
// inflate (window bits -15) on the same 1 MB of mixed data (text, runs and
// random stretches) packed at zlib's default level, plus puff counting
// without a destination and both on the fixed-code and stored packings.
// "MB" is megabytes of output per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "common/puff.h"
#include "support/deflate_data.h"

namespace {

const size_t benchSize = 1 << 20;

const std::vector<uint8_t> &BenchData(void) {
    static const std::vector<uint8_t> data = DF_Data(DF_MIXED, benchSize, 2024);
    return data;
}

// The packed data of each benchmark argument: 0 default level, 1 fixed code, 2 stored.
const std::vector<uint8_t> &BenchStream(int packing) {
    static std::vector<uint8_t> streams[3];
    static const int levels[3] = {6, 6, 0};
    static const int strategies[3] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_DEFAULT_STRATEGY};
    if (streams[packing].empty()) streams[packing] = DF_RawDeflate(BenchData(), levels[packing], strategies[packing]);
    return streams[packing];
}

void SetRate(benchmark::State &state, const std::vector<uint8_t> &stream) {
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)benchSize);
    state.counters["MB"] = benchmark::Counter((double)state.iterations() * benchSize / 1e6, benchmark::Counter::kIsRate);
    state.counters["ratio"] = (double)stream.size() / benchSize;
}

void BM_Puff(benchmark::State &state) {
    const std::vector<uint8_t> &stream = BenchStream((int)state.range(0));
    std::vector<uint8_t> out(benchSize);
    for (auto _ : state) {
        uint32_t destLength = (uint32_t)out.size();
        uint32_t sourceLength = (uint32_t)stream.size();
        int result = puff(out.data(), &destLength, stream.data(), &sourceLength);
        if (result != 0 || destLength != benchSize) state.SkipWithError("puff failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (memcmp(out.data(), BenchData().data(), benchSize) != 0) state.SkipWithError("puff gave other bytes");
    SetRate(state, stream);
}

void BM_PuffCount(benchmark::State &state) {
    const std::vector<uint8_t> &stream = BenchStream((int)state.range(0));
    for (auto _ : state) {
        uint32_t destLength = 0;
        uint32_t sourceLength = (uint32_t)stream.size();
        int result = puff(nullptr, &destLength, stream.data(), &sourceLength);
        if (result != 0 || destLength != benchSize) state.SkipWithError("puff failed");
        benchmark::DoNotOptimize(destLength);
    }
    SetRate(state, stream);
}

void BM_ZlibRawInflate(benchmark::State &state) {
    const std::vector<uint8_t> &stream = BenchStream((int)state.range(0));
    std::vector<uint8_t> out(benchSize);
    z_stream z;
    memset(&z, 0, sizeof(z));
    inflateInit2(&z, -15);
    for (auto _ : state) {
        inflateReset(&z);
        z.next_in = const_cast<Bytef *>(stream.data());
        z.avail_in = (uInt)stream.size();
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    SetRate(state, stream);
}

}  // namespace

BENCHMARK(BM_Puff)->ArgName("packing")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ZlibRawInflate)->ArgName("packing")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_PuffCount)->ArgName("packing")->Arg(0);
