// deflate_data.h -- data and raw deflate streams for the deflate decoder's
// tests, benchmark and fuzz seeds: byte patterns of a chosen kind, packed by
// zlib (raw deflate, window bits -15) at a chosen level and strategy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum dfKind_t {
    DF_RANDOM,  // incompressible: stored blocks at any level
    DF_TEXT,    // words with spaces and line breaks: literals and short matches
    DF_RUNS,    // long runs and repeats: long matches, overlapping copies
    DF_MIXED    // the three above in alternating stretches of a few kB
};

// n bytes of the kind, the same for the same seed.
std::vector<uint8_t> DF_Data(dfKind_t kind, size_t n, unsigned seed = 1);

// The raw deflate stream of data (level 0 to 9; strategy Z_DEFAULT_STRATEGY,
// Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE or Z_FIXED). With syncEvery > 0 a sync
// flush (an empty stored block) follows every syncEvery input bytes, so the
// stream holds many blocks.
std::vector<uint8_t> DF_RawDeflate(const std::vector<uint8_t> &data, int level, int strategy, size_t syncEvery = 0);
