// test_msg.cpp -- the message buffer in its three modes: bit layout, sized
// values, strings, overflow, reads at the end, and random input to every
// reader.
#include <cmath>
#include <random>
#include <string>

#include "network/network_local.h"
#include "support/harness.h"

namespace {

// Selects one of the three codings a msg_t can be set up for; the values 0 to 2 double as loop
// counters and as the result of round % 3, so their order and count matter. The usual path through
// a test is InitMode, a series of writes, StartReading, then reads in the same order and widths as
// the writes. curSize, left by the writes or set by hand, marks where the data ends, and readCount
// going above it is how a reader learns of an overrun.
enum mode_t { MODE_HUFFMAN, MODE_BYTES, MODE_RAW };
const char *ModeName(int m) { return m == MODE_HUFFMAN ? "huffman" : m == MODE_BYTES ? "bytes" : "raw"; }

// Raw mode has no initializer of its own here: it is the out-of-band setup with the raw flag
// switched on afterwards, so the flag has to be set after MSG_InitOOB.
void InitMode(msg_t *msg, byte *data, int len, int mode) {
    if (mode == MODE_HUFFMAN) {
        MSG_Init(msg, data, len);
    } else {
        MSG_InitOOB(msg, data, len);
        msg->raw = mode == MODE_RAW;
    }
}

// Turns a written message into one being read, as a receiver sees it.
void StartReading(msg_t *msg) {
    // Both cursors go back together, since byte positions and bit positions are tracked
    // separately. curSize stays as the writer left it, because the reads are measured against it.
    msg->readCount = 0;
    msg->bit = 0;
}

class Msg : public CoreTest {};

// A process codes messages without building the Huffman trees (1,053,340
// reference additions each): the first message only loads the tables.
TEST_F(Msg, FirstMessageDoesNotBuildTheHuffmanTrees) {
    byte data[64];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    MSG_WriteLong(&msg, 0x12345678);
    EXPECT_TRUE(msgHuffTables.active);
    // These checks look at process-wide state, so code that built the trees earlier in the same
    // process would fail them even if this message did not.
    EXPECT_EQ(msgHuff.compressor.blocNode, 0);
    EXPECT_EQ(msgHuff.decompressor.tree, nullptr);
    msg.readCount = msg.bit = 0;
    EXPECT_EQ(MSG_ReadLong(&msg), 0x12345678);
}

// In Huffman mode the size is bit / 8 + 1, not the bit count rounded up. Two bits give 1, but 16
// bits, which fill exactly two bytes, give 3.
TEST_F(Msg, HuffmanSizeCountsOneByteMore) {
    byte buf[16];
    msg_t msg;
    MSG_Init(&msg, buf, sizeof(buf));
    MSG_WriteByte(&msg, 0);  // code "01"
    EXPECT_EQ(msg.bit, 2);
    EXPECT_EQ(msg.curSize, 1);
    for (int i = 0; i < 7; i++) MSG_WriteByte(&msg, 0);
    EXPECT_EQ(msg.bit, 16);
    EXPECT_EQ(msg.curSize, 3);
}

TEST_F(Msg, ValuesRoundTripInEveryMode) {
    // The fixed seed repeats the same widths and values on every run, so a failure can be
    // reproduced from the mode and index it prints.
    std::mt19937 rng(7);
    for (int mode = 0; mode < 3; mode++) {
        for (int round = 0; round < 50; round++) {
            // 200 values of at most 32 bits need 800 bytes uncoded. The extra room is for Huffman
            // codes, which can be longer than the eight bits they stand for.
            byte buf[2048];
            int widths[200], values[200];
            msg_t msg;
            InitMode(&msg, buf, sizeof(buf), mode);
            for (int i = 0; i < 200; i++) {
                int w;
                // Byte mode takes whole 8, 16 or 32 bit values only, hence 8 shifted by 0, 1 or 2.
                // The other modes get widths from 1 to 32.
                if (mode == MODE_BYTES)
                    w = 8 << (rng() % 3);
                else
                    w = 1 + (int)(rng() % 32);
                // A negative width asks the reader to sign-extend. Width 32 is left positive
                // because -32 is refused as a bad count.
                if (mode != MODE_BYTES && rng() % 4 == 0 && w < 32) w = -w;
                widths[i] = w;
                values[i] = (int)rng();
                MSG_WriteBits(&msg, values[i], w);
            }
            ASSERT_FALSE(msg.overflowed);
            StartReading(&msg);
            for (int i = 0; i < 200; i++) {
                int w = widths[i] < 0 ? -widths[i] : widths[i];
                uint32_t v = (uint32_t)values[i];
                // Only the low w bits travel, so the expected value is masked: width 12 keeps
                // 0xFFF. A full 32 bits skips the mask, as shifting a 32-bit value by 32 is
                // undefined.
                if (w < 32) v &= (1u << w) - 1;
                // Byte mode sign-extends 16-bit reads even when the width is positive, so the
                // expectation has to do so too.
                bool extend = w < 32 && (widths[i] < 0 || (mode == MODE_BYTES && w == 16));
                // Fills the bits above the width with ones when the top kept bit is set. With
                // width -5 and kept bits 0x1F, bit 4 is set and the result is 0xFFFFFFFF, or -1.
                if (extend && (v & (1u << (w - 1)))) v |= ~0u << w;
                ASSERT_EQ(MSG_ReadBits(&msg, widths[i]), (int)v) << ModeName(mode) << " value " << i;
            }
            EXPECT_LE(msg.readCount, msg.curSize) << ModeName(mode);
        }
    }
}

TEST_F(Msg, SignedAndUnsignedSixteenBits) {
    // ReadBits(-16) on 0xFFFF is -1; 16 gives 65535 except in the byte mode.
    for (int mode = 0; mode < 3; mode++) {
        byte buf[16];
        msg_t msg;
        InitMode(&msg, buf, sizeof(buf), mode);
        MSG_WriteShort(&msg, 0xFFFF);
        MSG_WriteShort(&msg, 0xFFFF);
        StartReading(&msg);
        EXPECT_EQ(MSG_ReadBits(&msg, -16), -1) << ModeName(mode);
        EXPECT_EQ(MSG_ReadBits(&msg, 16), mode == MODE_BYTES ? -1 : 65535) << ModeName(mode);
    }
    // Little-endian pairs at the two ends of the signed range: FF 7F is 0x7FFF and 00 80 is
    // 0x8000.
    byte le[4] = {0xFF, 0x7F, 0x00, 0x80};
    msg_t msg;
    MSG_InitOOB(&msg, le, sizeof(le));
    // Nothing was written through the message, so the size must be set by hand before the bytes
    // count as data.
    msg.curSize = 4;
    EXPECT_EQ(MSG_ReadShort(&msg), 32767);
    EXPECT_EQ(MSG_ReadShort(&msg), -32768);
}

TEST_F(Msg, ByteModeRejectsOddWidthsUnlessFull) {
    byte buf[4];
    msg_t msg;
    MSG_InitOOB(&msg, buf, sizeof(buf));
    thError_t e = TH_Catch([&] { MSG_WriteBits(&msg, 1, 12); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "can't write 12 bits");

    // Four bytes fill the buffer exactly, so this also shows that the refused 12-bit write used no
    // room. From here the lack of space is noticed before the odd width, and the same call marks
    // an overflow instead of raising an error.
    MSG_WriteLong(&msg, 0x01020304);
    EXPECT_FALSE(msg.overflowed);
    e = TH_Catch([&] { MSG_WriteBits(&msg, 1, 12); });
    EXPECT_FALSE(e.raised);
    EXPECT_TRUE(msg.overflowed);

    e = TH_Catch([&] { MSG_WriteBits(&msg, 1, 0); });
    EXPECT_FALSE(e.raised);  // an overflowed message skips even bad counts
    // The overflow mark has to go first, or the bad count below would be skipped like the one
    // above.
    MSG_Clear(&msg);
    e = TH_Catch([&] { MSG_WriteBits(&msg, 1, -32); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "MSG_WriteBits: bad bits -32");

    // Gives the reader four bytes, so that the width is what stops it. Past the end of the data
    // even a 5-bit read just returns 0 in this mode.
    msg.curSize = 4;
    msg.readCount = 0;
    e = TH_Catch([&] { MSG_ReadBits(&msg, 1); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "can't read 1 bits");
}

TEST_F(Msg, ReadsAtTheEndInEveryMode) {
    for (int mode = 0; mode < 3; mode++) {
        byte buf[8] = {};
        msg_t msg;
        InitMode(&msg, buf, sizeof(buf), mode);
        MSG_WriteByte(&msg, 200);
        StartReading(&msg);
        EXPECT_EQ(MSG_ReadByte(&msg), 200) << ModeName(mode);
        if (mode == MODE_BYTES) {
            EXPECT_EQ(msg.readCount, msg.curSize);
        }
        // Raw reads pass the data size silently until readCount shows it.
        int guard = 0;
        while (msg.readCount <= msg.curSize && guard++ < 16) MSG_ReadByte(&msg);
        EXPECT_EQ(msg.readCount, msg.curSize + 1) << ModeName(mode);
        EXPECT_EQ(MSG_ReadByte(&msg), -1);
        EXPECT_EQ(MSG_ReadChar(&msg), -1);
        EXPECT_EQ(MSG_ReadShort(&msg), -1);
        EXPECT_EQ(MSG_ReadLong(&msg), -1);
        EXPECT_EQ(MSG_ReadFloat(&msg), -1.0f);
        // The 16-bit reader's -1 is scaled like a real angle: -1 * 360 / 65536.
        EXPECT_EQ(MSG_ReadAngle16(&msg), -0.0054931640625f);
        // Unlike the typed readers, MSG_ReadBits gives 0 past the end, which looks like valid
        // data. A caller has to compare readCount with curSize to tell them apart.
        EXPECT_EQ(MSG_ReadBits(&msg, 5), 0);
        EXPECT_STREQ(MSG_ReadString(&msg), "");
        byte data[3];
        MSG_ReadData(&msg, data, 3);
        // The end marker -1 stored into a byte becomes 255.
        EXPECT_EQ(data[0], 255);
        EXPECT_EQ(data[2], 255);
        // Further reads leave readCount at one past the size instead of letting it grow.
        EXPECT_EQ(msg.readCount, msg.curSize + 1);
    }
    // A received 255 read as a char is -1, like the end marker.
    byte b = 255;
    msg_t msg;
    MSG_InitOOB(&msg, &b, 1);
    msg.curSize = 1;
    EXPECT_EQ(MSG_ReadChar(&msg), -1);
    // The position tells the two apart: here it equals curSize, while a read past the end would
    // leave it at 2.
    EXPECT_EQ(msg.readCount, 1);
}

// A received size that ends right after a code: a data run takes that last
// code as past the end, as byte reads do; and a run written at a cursor an
// owner set past the storage moves nothing.
TEST_F(Msg, RunsEndWhereByteReadsEnd) {
    byte buf[64] = {};
    msg_t msg;
    MSG_Init(&msg, buf, sizeof(buf));
    for (int i = 0; i < 34; i++) MSG_WriteByte(&msg, 0);  // two bits each
    MSG_WriteByte(&msg, 7);                               // six bits each
    MSG_WriteByte(&msg, 7);
    // 34 codes of two bits and two of six make 68 + 12 = 80 bits.
    ASSERT_EQ(msg.bit, 80);
    for (int reader = 0; reader < 2; reader++) {
        // The writer's own size would be 80 / 8 + 1 = 11. Setting 10 makes the final code finish
        // where readCount becomes 11, which is over the size, so its value is dropped.
        msg.curSize = 10;  // the data ends on the last code's last bit
        // Skipping 16 bits passes eight zeros and leaves 64 bits in bytes 2 to 9: 26 zeros at two
        // bits each, then both sevens at six. That is why 28 values are read and only the last
        // turns into 255.
        msg.bit = 16;      // a load from byte 2 holds exactly the rest
        // Matches the bit cursor under the Huffman count: 16 / 8 + 1.
        msg.readCount = 3;
        byte got[28];
        if (reader == 0)
            MSG_ReadData(&msg, got, 28);
        else
            for (int i = 0; i < 28; i++) got[i] = (byte)MSG_ReadByte(&msg);
        for (int i = 0; i < 26; i++) ASSERT_EQ(got[i], 0) << reader << " " << i;
        EXPECT_EQ(got[26], 7) << reader;
        EXPECT_EQ(got[27], 255) << reader;
        EXPECT_EQ(msg.readCount, 11) << reader;
    }

    for (int mode = MODE_BYTES; mode <= MODE_RAW; mode++) {
        // The message is told of 16 bytes although the array has 64, and the cursor is then put at
        // byte 17, one beyond the end of that storage.
        InitMode(&msg, buf, 16, mode);
        msg.bit = 8 * 17;
        msg.curSize = 16;
        MSG_WriteData(&msg, "abc", 3);
        EXPECT_TRUE(msg.overflowed) << ModeName(mode);
        EXPECT_EQ(msg.curSize, 16) << ModeName(mode);
    }
}

TEST_F(Msg, RawReadsNeverPassTheStorage) {
    byte *buf = new byte[3];  // exact size: the sanitizer sees any overrun
    memset(buf, 0xFF, 3);
    msg_t msg;
    MSG_InitOOB(&msg, buf, 3);
    msg.raw = qtrue;
    msg.curSize = 3;
    EXPECT_EQ(MSG_ReadBits(&msg, 20), 0xFFFFF);
    // The first read used 20 of the 24 stored bits. The four ones left fill the low end of the
    // result, since bits are taken lowest first, and zeros fill the rest.
    EXPECT_EQ(MSG_ReadBits(&msg, 8), 0x0F);  // bits past the storage read as 0
    EXPECT_EQ(MSG_ReadBits(&msg, 32), 0);
    EXPECT_GT(msg.readCount, msg.curSize);
    delete[] buf;
}

TEST_F(Msg, OverflowKeepsSizeWithinStorage) {
    std::mt19937 rng(3);
    for (int mode = 0; mode < 3; mode++) {
        for (int cap = 1; cap < 40; cap++) {
            byte *buf = new byte[cap];
            msg_t msg;
            InitMode(&msg, buf, cap, mode);
            int lastSize = 0;
            // 400 writes are enough to overflow the largest buffer: a write adds at least one bit,
            // and 39 bytes hold 312.
            for (int i = 0; i < 400 && !msg.overflowed; i++) {
                // Taken before the write, so when the loop stops on an overflow this is the size
                // from just before the failing write.
                lastSize = msg.curSize;
                int w = mode == MODE_BYTES ? 8 << (rng() % 3) : 1 + (int)(rng() % 32);
                MSG_WriteBits(&msg, (int)rng(), w);
                ASSERT_LE(msg.curSize, cap) << ModeName(mode);
            }
            EXPECT_TRUE(msg.overflowed);
            EXPECT_EQ(msg.curSize, lastSize) << "an overflowing write leaves the size";
            MSG_WriteByte(&msg, 1);
            MSG_WriteString(&msg, "skipped");
            EXPECT_EQ(msg.curSize, lastSize);
            MSG_Clear(&msg);
            EXPECT_FALSE(msg.overflowed);
            EXPECT_EQ(msg.curSize, 0);
            delete[] buf;
        }
    }
}

TEST_F(Msg, RawStringsSkipOneByte) {
    byte buf[32];
    memset(buf, 0xCC, sizeof(buf));
    msg_t msg;
    MSG_InitOOB(&msg, buf, sizeof(buf));
    msg.raw = qtrue;
    // Three bits leave the cursor inside byte 0. The string then starts at byte 2, and the reader
    // must skip the same gap to find it.
    MSG_WriteBits(&msg, 5, 3);
    MSG_WriteString(&msg, "hey");
    EXPECT_EQ(buf[1], 0xCC);  // the skipped byte is left as it lay
    EXPECT_EQ(buf[2], 'h');
    EXPECT_EQ(msg.curSize, 2 + 3 + 1);
    StartReading(&msg);
    EXPECT_EQ(MSG_ReadBits(&msg, 3), 5);
    EXPECT_STREQ(MSG_ReadString(&msg), "hey");

    // A gap that would pass the storage overflows instead of growing curSize.
    byte small[2];
    MSG_InitOOB(&msg, small, sizeof(small));
    msg.raw = qtrue;
    // Nine bits reach into byte 1, so after the skipped byte a run would start at byte 3 of a
    // two-byte buffer. Even a run of no bytes makes that move, which is what overflows.
    MSG_WriteBits(&msg, 1, 9);
    MSG_WriteData(&msg, "", 0);
    EXPECT_TRUE(msg.overflowed);
    EXPECT_EQ(msg.curSize, 2);
}

TEST_F(Msg, StringsInEveryMode) {
    static char longText[2001];
    memset(longText, 'x', 2000);
    longText[2000] = 0;
    static char text1023[1024];
    memset(text1023, 'y', 1023);
    text1023[1023] = 0;
    for (int mode = 0; mode < 3; mode++) {
        static byte buf[8192];
        msg_t msg;
        InitMode(&msg, buf, sizeof(buf), mode);
        MSG_WriteString(&msg, "100%");
        MSG_WriteString(&msg, nullptr);
        // 1023 characters is the longest text MSG_WriteString sends; at 1024 it sends an empty
        // string instead.
        MSG_WriteString(&msg, text1023);
        // Raw data plus a zero byte builds a 2000-character string that MSG_WriteString would
        // refuse, to see how the reader copes with one longer than its limit.
        MSG_WriteData(&msg, longText, 2000);
        MSG_WriteByte(&msg, 0);
        MSG_WriteString(&msg, "line one\nline two");
        MSG_WriteBigString(&msg, longText);
        ASSERT_FALSE(msg.overflowed);

        StartReading(&msg);
        EXPECT_STREQ(MSG_ReadString(&msg), "100.") << ModeName(mode);
        EXPECT_STREQ(MSG_ReadString(&msg), "");
        EXPECT_EQ(strlen(MSG_ReadString(&msg)), 1023u);
        const char *cut = MSG_ReadString(&msg);  // 1023 kept, one more consumed
        EXPECT_EQ(strlen(cut), 1023u);
        // The cut read used up 1024 characters, so the next read resumes inside the same string
        // and returns the other 976.
        EXPECT_STREQ(MSG_ReadString(&msg), std::string(2000 - 1024, 'x').c_str()) << ModeName(mode);
        // One written string comes back as two lines: the first read stops at the newline, the
        // second at the terminator.
        EXPECT_STREQ(MSG_ReadStringLine(&msg), "line one");
        EXPECT_STREQ(MSG_ReadStringLine(&msg), "line two");
        EXPECT_STREQ(MSG_ReadBigString(&msg), longText);
        EXPECT_LE(msg.readCount, msg.curSize);
    }
}

TEST_F(Msg, OverlongStringsGoEmpty) {
    static char text[8193];
    memset(text, 'z', 8192);
    text[8192] = 0;
    byte buf[64];
    msg_t msg;
    MSG_Init(&msg, buf, sizeof(buf));
    TH_CaptureBegin();
    // Ends the text at 1024 characters, one over the limit. Putting the 'z' back below makes it
    // 8192 long for the big-string check.
    text[1024] = 0;
    MSG_WriteString(&msg, text);
    EXPECT_STREQ(TH_Captured(), "MSG_WriteString: MAX_STRING_CHARS");
    TH_CaptureBegin();
    text[1024] = 'z';
    MSG_WriteBigString(&msg, text);
    EXPECT_STREQ(TH_Captured(), "MSG_WriteString: BIG_INFO_STRING");
    TH_CaptureEnd();
    // A refused string still goes out as an empty one, so the reader finds the same number of
    // strings and this one stays in step.
    MSG_WriteString(&msg, "after");
    StartReading(&msg);
    EXPECT_STREQ(MSG_ReadString(&msg), "");
    EXPECT_STREQ(MSG_ReadBigString(&msg), "");
    EXPECT_STREQ(MSG_ReadString(&msg), "after");
}

TEST_F(Msg, CorruptHuffmanInputDecodesTheNYTLeaf) {
    // NYT code 00000000100 followed by zeros.
    byte buf[4] = {0x00, 0x01, 0x00, 0x00};
    msg_t msg;
    MSG_Init(&msg, buf, sizeof(buf));
    msg.curSize = 4;
    // The NYT leaf decodes to 256, which does not fit the eight bits asked for, and MSG_ReadBits
    // hands it back unmasked. The byte and char readers narrow it to 0.
    EXPECT_EQ(MSG_ReadBits(&msg, 8), 256);
    StartReading(&msg);
    EXPECT_EQ(MSG_ReadByte(&msg), 0);
    StartReading(&msg);
    EXPECT_EQ(MSG_ReadChar(&msg), 0);

    // 12 bits: 4 raw bits, then a code; the NYT's 256 lands at bit 12.
    byte late[4] = {0x00, 0x10, 0x00, 0x00};
    MSG_Init(&msg, late, sizeof(late));
    msg.curSize = 4;
    EXPECT_EQ(MSG_ReadBits(&msg, 12), 256 << 4);
}

TEST_F(Msg, CopyLookaheadAnglesAndHash) {
    byte a[16], b[16];
    msg_t src, dst;
    MSG_Init(&src, a, sizeof(a));
    MSG_WriteLong(&src, 123456);
    // A destination of exactly curSize bytes is enough, and one byte less raises the error. The
    // copy takes the new storage and its length, not those of the source.
    EXPECT_FALSE(TH_Catch([&] { MSG_Copy(&dst, b, src.curSize, &src); }).raised);
    EXPECT_EQ(dst.maxSize, src.curSize);
    EXPECT_EQ(dst.data, b);
    thError_t e = TH_Catch([&] { MSG_Copy(&dst, b, src.curSize - 1, &src); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "MSG_Copy: can't copy into a smaller msg_t buffer");

    StartReading(&src);
    // Looking ahead returns the low byte of 123456, 0x40, and puts both cursors back, so the full
    // long can still be read afterwards.
    EXPECT_EQ(MSG_LookaheadByte(&src), 123456 & 0xff);
    EXPECT_EQ(src.readCount, 0);
    EXPECT_EQ(src.bit, 0);
    EXPECT_EQ(MSG_ReadLong(&src), 123456);

    // Angles: truncation in range as before; NaN and huge values stay defined.
    MSG_Init(&src, a, sizeof(a));
    MSG_WriteAngle(&src, 90.0f);
    MSG_WriteAngle16(&src, -90.0f);
    // Converting NaN or an out-of-range float straight to int is undefined in C++, so the results
    // are pinned here: NaN is sent as 0, and the huge angle as sixteen set bits, read back as -1.
    MSG_WriteAngle(&src, NAN);
    MSG_WriteAngle16(&src, 1e30f);
    StartReading(&src);
    // A byte angle splits the circle into 256 steps, so 90 degrees is 64.
    EXPECT_EQ(MSG_ReadByte(&src), 64);
    EXPECT_EQ(MSG_ReadShort(&src), (int16_t)((int)(-90.0f * 182.04445f) & 65535));
    EXPECT_EQ(MSG_ReadByte(&src), 0);
    EXPECT_EQ(MSG_ReadShort(&src), -1);
    MSG_Init(&src, a, sizeof(a));
    MSG_WriteFloat(&src, -2.5f);
    MSG_WriteChar(&src, -3);
    StartReading(&src);
    EXPECT_EQ(MSG_ReadFloat(&src), -2.5f);
    EXPECT_EQ(MSG_ReadChar(&src), -3);

    // The sum is 23303; XORed with itself shifted right by ten, which is 22, it gives 23313.
    EXPECT_EQ(MSG_HashKey("ab", 64), 23313);  // 97*119 + 98*120, folded
    // '%' and bytes above 127 hash as '.', in line with the "100%" string that arrives as "100.".
    // The second argument caps how many characters count, so "abc" cut at 2 equals "ab".
    EXPECT_EQ(MSG_HashKey("a%", 64), MSG_HashKey("a.", 64));
    EXPECT_EQ(MSG_HashKey("a\xC8", 64), MSG_HashKey("a.", 64));
    EXPECT_EQ(MSG_HashKey("abc", 2), MSG_HashKey("ab", 64));
    EXPECT_EQ(MSG_HashKey("", 64), 0);
    EXPECT_EQ(MSG_HashKey("abc", 0), 0);

    TH_CaptureBegin();
    MSG_ReportChangeVectors_f();
    EXPECT_STREQ(TH_Captured(), "");
}

// Random bytes into every reader, every mode: no fault, and the read
// position only ever reports the overrun.
TEST_F(Msg, RandomBytesIntoEveryReader) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; round++) {
        int cap = 1 + (int)(rng() % 64);
        byte *buf = new byte[cap];
        for (int i = 0; i < cap; i++) buf[i] = (byte)rng();
        msg_t msg;
        InitMode(&msg, buf, cap, round % 3);
        // The size runs from empty to the full block, so the data may end before the storage does.
        msg.curSize = (int)(rng() % (cap + 1));
        for (int op = 0; op < 40; op++) {
            byte data[32];
            switch (rng() % 12) {
                case 0:
                    // Byte mode raises an error for widths such as 1, so it is given only 8 here.
                    MSG_ReadBits(&msg, round % 3 == MODE_BYTES ? 8 : 1 + (int)(rng() % 32));
                    break;
                case 1:
                    MSG_ReadChar(&msg);
                    break;
                case 2:
                    MSG_ReadByte(&msg);
                    break;
                case 3:
                    MSG_ReadShort(&msg);
                    break;
                case 4:
                    MSG_ReadLong(&msg);
                    break;
                case 5:
                    MSG_ReadFloat(&msg);
                    break;
                case 6:
                    MSG_ReadAngle16(&msg);
                    break;
                case 7:
                    MSG_ReadData(&msg, data, (int)(rng() % 32));
                    break;
                case 8:
                    // Random data may hold no terminator, so the length limit has to come from the
                    // reader: below 1024 for strings and lines, below 8192 for big strings.
                    ASSERT_LT(strlen(MSG_ReadString(&msg)), 1024u);
                    break;
                case 9:
                    ASSERT_LT(strlen(MSG_ReadBigString(&msg)), 8192u);
                    break;
                case 10:
                    ASSERT_LT(strlen(MSG_ReadStringLine(&msg)), 1024u);
                    break;
                case 11:
                    MSG_LookaheadByte(&msg);
                    break;
            }
        }
        delete[] buf;
    }
}

}  // namespace
