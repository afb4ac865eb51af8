// puff.h -- the raw deflate decoder (puff.cpp): one call inflates a whole
// raw deflate stream (no zlib or gzip wrapper) from one buffer into another,
// without allocating. The renderer libraries' PNG reader uses it.
#pragma once

#include <cstdint>

// Inflates source[0 .. *sourceLength) into dest[0 .. *destLength).
// dest may be null: the stream is then decoded without writing, only
// counting the bytes it would produce (*destLength is ignored on entry).
// On a result of 0 or below, *destLength becomes the number of bytes
// produced and *sourceLength the number consumed; on 1 and 2 both are left
// as they were given.
//
//    0  success: the block marked last was decoded completely
//    1  the output would exceed the destination's capacity
//    2  the source ended before the last block ended
//   -1  a block of the reserved type 3
//   -2  a stored block whose length does not match its one's complement
//   -3  a dynamic block announcing more than 286 literal/length or 30 distance codes
//   -4  the code-length code is over-subscribed or incomplete
//   -5  a repeat of the previous length with no previous length
//   -6  a repeat that runs past the number of lengths announced
//   -7  literal/length lengths over-subscribed, or incomplete for more than one code
//   -8  distance lengths over-subscribed, or incomplete for more than one code
//   -9  an invalid code in the data (no such code, or length symbols 286, 287)
//  -10  a distance that reaches back before the first byte of the output
int puff(unsigned char *dest, uint32_t *destLength, const unsigned char *source, uint32_t *sourceLength);
