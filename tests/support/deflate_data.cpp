// deflate_data.cpp -- see deflate_data.h.
#include "support/deflate_data.h"

#include <zlib.h>

#include <cstring>
#include <random>

// Makes repeatable test bytes and packs them with zlib. DF_Data seeds one generator and DF_Append
// draws every choice from it, so adding or reordering a draw changes the data for existing seeds.
// DF_RawDeflate then compresses any byte vector, feeding it in chunks when sync flushes are
// wanted.
static void DF_Append(dfKind_t kind, std::vector<uint8_t> &out, size_t n, std::mt19937 &rng) {
    static const char *const words[] = {"the",   "engine", "map",    "player",   "shader", "frag",  "rocket", "health", "armor", "bot",
                                        "route", "server", "client", "snapshot", "vector", "plane", "brush",  "patch",  "sound", "model"};
    size_t end = out.size() + n;
    switch (kind) {
        case DF_RANDOM:
            while (out.size() < end) out.push_back((uint8_t)rng());
            break;
        case DF_TEXT:
            while (out.size() < end) {
                const char *w = words[rng() % (sizeof(words) / sizeof(*words))];
                for (size_t i = 0; w[i] && out.size() < end; i++) out.push_back((uint8_t)w[i]);
                if (out.size() < end) out.push_back(rng() % 9 == 0 ? '\n' : ' ');
            }
            break;
        case DF_RUNS:
            while (out.size() < end) {
                size_t len = 1 + rng() % 600;
                // The first four bytes always come from fresh runs, so the copy branch has
                // something to reach back to and its modulus is never zero.
                if (rng() % 2 || out.size() < 4) {
                    uint8_t b = (uint8_t)rng();
                    for (size_t i = 0; i < len && out.size() < end; i++) out.push_back(b);
                } else {  // repeat an earlier stretch, often overlapping its own copy
                    // Distances can pass deflate's 32768-byte window, so some repeats lie too far
                    // back to be coded as one match.
                    size_t dist = 1 + rng() % (out.size() < 40000 ? out.size() : 40000);
                    // The source index moves along as out grows: after "ab", distance 2 and length
                    // 5 append "ababa".
                    for (size_t i = 0; i < len && out.size() < end; i++) out.push_back(out[out.size() - dist]);
                }
            }
            break;
        case DF_MIXED:
            while (out.size() < end) {
                size_t len = 1024 + rng() % 8192;
                if (len > end - out.size()) len = end - out.size();
                // The remainder picks one of the first three kinds, so the enum order matters and
                // the recursion goes only one level deep.
                DF_Append((dfKind_t)(rng() % 3), out, len, rng);
            }
            break;
    }
}

std::vector<uint8_t> DF_Data(dfKind_t kind, size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    DF_Append(kind, out, n, rng);
    return out;
}

std::vector<uint8_t> DF_RawDeflate(const std::vector<uint8_t> &data, int level, int strategy, size_t syncEvery) {
    z_stream z;
    memset(&z, 0, sizeof(z));
    std::vector<uint8_t> out;
    // An empty result means failure, since even empty input packs to at least one byte.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return out;
    size_t pos = 0;
    int ret = Z_OK;
    while (ret != Z_STREAM_END) {
        size_t chunk = data.size() - pos;
        if (syncEvery && chunk > syncEvery) chunk = syncEvery;
        z.next_in = const_cast<Bytef *>(data.data() + pos);
        z.avail_in = (uInt)chunk;
        pos += chunk;
        // Ten bytes with syncEvery 4 go in as 4, 4 and 2, the last with Z_FINISH. Empty data
        // finishes on the first pass.
        int flush = pos == data.size() ? Z_FINISH : Z_SYNC_FLUSH;
        do {  // until the chunk is in and its flush is out
            uint8_t buffer[16384];
            z.next_out = buffer;
            z.avail_out = sizeof(buffer);
            // A full buffer may leave output pending, so deflate runs again with the same flush.
            // If nothing was left it returns Z_BUF_ERROR, which is harmless here.
            ret = deflate(&z, flush);
            if (ret == Z_STREAM_ERROR) {
                deflateEnd(&z);
                return {};
            }
            out.insert(out.end(), buffer, buffer + (sizeof(buffer) - z.avail_out));
        } while (z.avail_out == 0 && ret != Z_STREAM_END);
    }
    deflateEnd(&z);
    return out;
}
