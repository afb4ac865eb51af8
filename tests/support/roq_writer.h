// roq_writer.h -- writes RoQ clips for the cinematic tests, the fuzz seeds
// and the benchmark: the file header with any frame rate, frame geometry,
// codebooks, VQ frames from their codes and argument bytes, mono and stereo
// DPCM sound, packets, hang chunks and raw chunks of any identifier and size.
// The colour rule beside it turns the writer's Y, U, V inputs into the RGBA
// a decoder must give.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#define RW_INFO 0x1001
#define RW_CODEBOOK 0x1002
#define RW_VQ 0x1011
#define RW_JPEG 0x1012
#define RW_HANG 0x1013
#define RW_SOUND_MONO 0x1020
#define RW_SOUND_STEREO 0x1021
#define RW_PACKET 0x1030

// The 8-byte file header.
std::string RW_Header(int frameRate = 30);
// One chunk: 16-bit identifier, 24-bit size (sizeOverride >= 0 replaces the
// data's length), a zero byte, the 16-bit argument, then the data.
std::string RW_Chunk(int id, int arg, const std::string &data, long sizeOverride = -1);
std::string RW_Info(int width, int height);

// A codebook: 2x2 entries of Y0 Y1 Y2 Y3 U V, 4x4 entries of four 2x2
// indices (top-left, top-right, bottom-left, bottom-right).
struct rwCodebook_t {
    uint8_t two[256][6];
    uint8_t four[256][4];
    int numTwo = 0, numFour = 0;
    void Two(int i, int y0, int y1, int y2, int y3, int u, int v);
    void Four(int i, int tl, int tr, int bl, int br);
};
// The chunk; its argument says numTwo (256 as 0) and numFour, or 0 when
// both are 256.
std::string RW_Codebook(const rwCodebook_t &book);

// The codes and argument bytes of one VQ frame, in block-list order: each
// code goes into the next 16-bit word's next two bits (most significant
// first), a new word placed before the argument bytes of the code that
// needs it.
struct rwVq_t {
    std::string data;
    int codesInWord = 8;
    size_t wordAt = 0;
    void Code(int code, std::initializer_list<int> args = {});
};
// meanX and meanY are the signed mean motion (argument high and low byte).
std::string RW_Vq(const rwVq_t &vq, int meanX = 0, int meanY = 0);
// A motion byte that moves a block by (dx, dy) pixels under mean motion 0:
// the block takes the previous frame's pixels at (x - dx, y - dy).
int RW_Motion(int dx, int dy);

std::string RW_SoundMono(int predictor, const std::string &deltas);
std::string RW_SoundStereo(int leftHigh, int rightHigh, const std::string &deltas);
// A packet of count chunks, held in its data.
std::string RW_Packet(int count, const std::string &chunks);

// The colour rule of a decoded pixel (R, G, B, 255).
void RW_YuvToRgba(int y, int u, int v, uint8_t out[4]);
// The DPCM step of a byte: z squared, minus for z >= 128.
int RW_DpcmStep(int b);
