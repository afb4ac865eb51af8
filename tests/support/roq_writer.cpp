// roq_writer.cpp -- the RoQ clip writer and the colour rule.
#include "support/roq_writer.h"

// Builds RoQ clips as byte strings that a caller joins: the file header first, then chunks. Chunk
// builders pack their own data and argument, then hand both to RW_Chunk, which puts the 8-byte
// chunk header in front. Multi-byte fields go out low byte first. Codebooks and VQ frames are
// gathered in their structs before being turned into a chunk, and packets take chunks that are
// already built.
static void RW_PutShort(std::string *s, int v) {
    s->push_back((char)(v & 0xff));
    s->push_back((char)((v >> 8) & 0xff));
}

std::string RW_Header(int frameRate) {
    std::string s;
    RW_PutShort(&s, 0x1084);
    RW_PutShort(&s, 0xffff);
    RW_PutShort(&s, 0xffff);
    RW_PutShort(&s, frameRate);
    return s;
}

std::string RW_Chunk(int id, int arg, const std::string &data, long sizeOverride) {
    // The override changes only the declared size; the data is still appended whole, so the two
    // can disagree on purpose.
    long size = sizeOverride >= 0 ? sizeOverride : (long)data.size();
    std::string s;
    RW_PutShort(&s, id);
    s.push_back((char)(size & 0xff));
    s.push_back((char)((size >> 8) & 0xff));
    s.push_back((char)((size >> 16) & 0xff));
    s.push_back(0);
    RW_PutShort(&s, arg);
    return s + data;
}

std::string RW_Info(int width, int height) {
    std::string d;
    RW_PutShort(&d, width);
    RW_PutShort(&d, height);
    RW_PutShort(&d, 8);
    RW_PutShort(&d, 4);
    return RW_Chunk(RW_INFO, 0, d);
}

void rwCodebook_t::Two(int i, int y0, int y1, int y2, int y3, int u, int v) {
    const int e[6] = {y0, y1, y2, y3, u, v};
    for (int k = 0; k < 6; k++) two[i][k] = (uint8_t)e[k];
    // The count is the highest index set plus one, and RW_Codebook writes every entry below it, so
    // entries need filling without gaps.
    if (i >= numTwo) numTwo = i + 1;
}

void rwCodebook_t::Four(int i, int tl, int tr, int bl, int br) {
    const int e[4] = {tl, tr, bl, br};
    for (int k = 0; k < 4; k++) four[i][k] = (uint8_t)e[k];
    if (i >= numFour) numFour = i + 1;
}

std::string RW_Codebook(const rwCodebook_t &book) {
    std::string d;
    for (int i = 0; i < book.numTwo; i++) d.append((const char *)book.two[i], 6);
    for (int i = 0; i < book.numFour; i++) d.append((const char *)book.four[i], 4);
    // Each count keeps its low byte: 256 and 16 entries give 0x0010.
    int arg = (book.numTwo == 256 && book.numFour == 256) ? 0 : ((book.numTwo & 0xff) << 8) | (book.numFour & 0xff);
    return RW_Chunk(RW_CODEBOOK, arg, d);
}

void rwVq_t::Code(int code, std::initializer_list<int> args) {
    // The count starts at 8, so the first code also reserves a word. Its place is remembered
    // because argument bytes pile up behind it while later codes still fill it.
    if (codesInWord == 8) {
        wordAt = data.size();
        data.append(2, '\0');
        codesInWord = 0;
    }
    unsigned word = (uint8_t)data[wordAt] | (uint8_t)data[wordAt + 1] << 8;
    // The first code lands in bits 15-14, the eighth in bits 1-0: codes 2 then 1 give 0x9000.
    word |= (unsigned)(code & 3) << (14 - 2 * codesInWord);
    data[wordAt] = (char)(word & 0xff);
    data[wordAt + 1] = (char)(word >> 8);
    codesInWord++;
    for (int a : args) data.push_back((char)a);
}

std::string RW_Vq(const rwVq_t &vq, int meanX, int meanY) { return RW_Chunk(RW_VQ, ((meanX & 0xff) << 8) | (meanY & 0xff), vq.data); }

// Each nibble holds a component plus 8, so both must lie in -8..7: (1, -2) gives 0x96.
int RW_Motion(int dx, int dy) { return ((dx + 8) << 4) | (dy + 8); }

std::string RW_SoundMono(int predictor, const std::string &deltas) { return RW_Chunk(RW_SOUND_MONO, predictor, deltas); }

std::string RW_SoundStereo(int leftHigh, int rightHigh, const std::string &deltas) {
    return RW_Chunk(RW_SOUND_STEREO, ((leftHigh & 0xff) << 8) | (rightHigh & 0xff), deltas);
}

std::string RW_Packet(int count, const std::string &chunks) { return RW_Chunk(RW_PACKET, count, chunks); }

static uint8_t RW_Clamp(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

void RW_YuvToRgba(int y, int u, int v, uint8_t out[4]) {
    float fu = (float)(2 * u - 255), fv = (float)(2 * v - 255);
    // Sums carry six fraction bits. Copying the top bits of y into them makes 255 become 16383.
    // For y, u and v all 128 the result is 129, 128, 129.
    int yy = (y << 6) | (y >> 2);
    int ub = (int)(57.204f * fu + 32), vr = (int)(45.364f * fv + 32);
    int ug = (int)(-11.51248f * fu), vg = (int)(-23.35248f * fv + 32);
    out[0] = RW_Clamp((yy + vr) >> 6);
    out[1] = RW_Clamp((yy + ug + vg) >> 6);
    out[2] = RW_Clamp((yy + ub) >> 6);
    out[3] = 255;
}

// Byte 127 gives 16129, 128 gives 0 and 129 gives -1.
int RW_DpcmStep(int b) { return b < 128 ? b * b : -((b - 128) * (b - 128)); }
