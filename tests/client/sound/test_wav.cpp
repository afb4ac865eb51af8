// The WAV codec: chunk walks, the formats it takes and refuses with their
// messages, data lengths past the end of the file, and stream reads.
#include "client/sound/sound_fixture.h"
#include "support/pk3_writer.h"

namespace {

using WavTest = SoundTest;

// Byte i is i*7 + seed*13 + i/32, cut to 8 bits. The i/32 term keeps the pattern from repeating
// after 256 bytes: with seed 1, byte 0 is 13 but byte 256 is 21, so data read from a wrong offset
// does not pass as equal.
std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)((i * 7 + seed * 13 + (i >> 5)) & 0xff);
    return s;
}

// The sample count is taken per channel: 2000 bytes are 2000 / 2 / 1 = 1000 for 16-bit mono and
// 2000 / 1 / 2 = 1000 for 8-bit stereo.
TEST_F(WavTest, LoadsWhateverChunksSurroundTheFormatAndTheData) {
    wavFormat_t mono16;
    wavFormat_t stereo8;
    stereo8.channels = 2;
    stereo8.bits = 8;
    stereo8.rate = 11025;
    wavFormat_t fmt18 = mono16;
    // The length 2 is given because the second byte is zero and would otherwise end the string
    // after one byte.
    fmt18.extra = std::string("\x05\x00", 2);
    fmt18.formatTag = 3;  // any tag reads as PCM
    const std::string pcm = Bytes(2000, 1);
    struct {
        const char *name;
        std::string file;
        int rate, width, channels, samples;
    } cases[] = {
        {"sound/mono16.wav", WAV_Make(mono16, pcm), 22050, 2, 1, 1000},
        {"sound/stereo8.wav", WAV_Make(stereo8, pcm), 11025, 1, 2, 1000},
        {"sound/fmt18.wav", WAV_File({WAV_FmtChunk(fmt18), WAV_Chunk("data", pcm)}), 22050, 2, 1, 1000},
        // an odd-length chunk before the format is skipped with its pad byte
        {"sound/list.wav", WAV_File({WAV_Chunk("LIST", "abc"), WAV_FmtChunk(mono16), WAV_Chunk("fact", "1234"), WAV_Chunk("data", pcm)}),
         22050, 2, 1, 1000},
    };
    for (const auto &c : cases) Put(c.name, c.file);
    StartFS();
    for (const auto &c : cases) {
        loaded_t r;
        // The output is captured so that a file that loads but prints a warning fails as well.
        std::string out = TH_Printed([&] { r = Load(c.name); });
        ASSERT_TRUE(r.ok) << c.name << ": " << out;
        EXPECT_EQ(out, "") << c.name;
        EXPECT_EQ(r.info.rate, c.rate) << c.name;
        EXPECT_EQ(r.info.width, c.width) << c.name;
        EXPECT_EQ(r.info.channels, c.channels) << c.name;
        EXPECT_EQ(r.info.samples, c.samples) << c.name;
        EXPECT_EQ(r.info.size, 2000) << c.name;
        EXPECT_EQ(r.info.dataofs, 0) << c.name;
        EXPECT_EQ(r.pcm, pcm) << c.name;
        std::string streamed;
        // 777 does not divide 2000 (two times 777 leaves 446) and is odd against the 2-byte
        // samples, so the data cannot come out in equal or sample-aligned pieces.
        ASSERT_TRUE(Stream(c.name, 777, &streamed)) << c.name;
        EXPECT_EQ(streamed, pcm) << c.name;
    }
}

// With the data before the format the message is about the data chunk: finding the format has
// already walked past it, and the search for the data goes on from there.
TEST_F(WavTest, RefusesWhatTheMixerCannotPlayWithItsMessage) {
    wavFormat_t base;
    // Each call changes its own copy of the base format, so one case cannot leak into the next and
    // the file differs from a playable one in just that field.
    auto with = [&](auto change) {
        wavFormat_t f = base;
        change(f);
        return WAV_Make(f, Bytes(400, 2));
    };
    // A chunk name followed by a length of four 0xff bytes, which is -1 as a signed 32-bit number.
    // The walk must give up there, so the good format chunk behind it is reported as not found.
    const std::string negative = std::string("junk") + std::string("\xff\xff\xff\xff", 4);
    struct {
        const char *name;
        std::string file;
        const char *message;  // printed besides "Incorrect/unsupported format"
    } cases[] = {
        {"sound/datafirst.wav", WAV_File({WAV_Chunk("data", Bytes(400, 2)), WAV_FmtChunk(base)}),
         "^1ERROR: Couldn't find \"data\" chunk\n"},
        {"sound/nofmt.wav", WAV_File({WAV_Chunk("data", Bytes(400, 2))}), "^1ERROR: Couldn't find \"fmt\" chunk\n"},
        {"sound/negative.wav", WAV_File({negative, WAV_FmtChunk(base)}),
         "^3WARNING: Negative chunk length\n^1ERROR: Couldn't find \"fmt\" chunk\n"},
        {"sound/bits4.wav", with([](wavFormat_t &f) { f.bits = 4; }), "^1ERROR: Less than 8 bit sound is not supported\n"},
        {"sound/ch0.wav", with([](wavFormat_t &f) { f.channels = 0; }), ""},
        {"sound/ch3.wav", with([](wavFormat_t &f) { f.channels = 3; }), ""},
        {"sound/bits24.wav", with([](wavFormat_t &f) { f.bits = 24; }), ""},
        {"sound/bits12.wav", with([](wavFormat_t &f) { f.bits = 12; }), ""},
        {"sound/rate0.wav", with([](wavFormat_t &f) { f.rate = 0; }), ""},
        {"sound/empty.wav", "", "^1ERROR: Couldn't find \"fmt\" chunk\n"},
    };
    for (const auto &c : cases) Put(c.name, c.file);
    StartFS();
    for (const auto &c : cases) {
        // The two expected texts differ by the last line, which names the file. For the channel,
        // rate and high bit-depth cases the second text is empty.
        ExpectRefused(c.name, std::string(c.message) + "^1ERROR: Incorrect/unsupported format in \"" + c.name + "\"\n", c.message);
    }
}

TEST_F(WavTest, ADataLengthPastTheFileKeepsWhatTheFileHolds) {
    wavFormat_t mono16;
    const std::string pcm = Bytes(1000, 3);
    // One byte too many, several times too many, and the largest signed 32-bit value, to which no
    // file offset can be added without overflow.
    const int64_t lengths[] = {1001, 5000, 0x7fffffff};
    for (int64_t len : lengths) {
        Put("sound/long" + std::to_string(len) + ".wav", WAV_File({WAV_FmtChunk(mono16), WAV_Chunk("data", pcm, len)}));
    }
    StartFS();
    for (int64_t len : lengths) {
        const std::string name = "sound/long" + std::to_string(len) + ".wav";
        loaded_t r = Load(name.c_str());
        ASSERT_TRUE(r.ok) << len;
        EXPECT_EQ(r.info.size, 1000) << len;
        // Samples follow from the size after the cut, 1000 / 2 = 500; a claimed length of 5000
        // would have given 2500.
        EXPECT_EQ(r.info.samples, 500) << len;
        EXPECT_EQ(r.pcm, pcm) << len;

        // The stream has to stop at the same end as the full load, whatever the chunk claims.
        soundStream_t *s = S_CodecOpenStream(name.c_str());
        ASSERT_NE(s, nullptr);
        char buf[700];
        EXPECT_EQ(S_CodecReadStream(s, 700, buf), 700);
        EXPECT_EQ(std::string(buf, 700), pcm.substr(0, 700));
        EXPECT_EQ(S_CodecReadStream(s, 700, buf), 300);  // the rest
        // Only the first 300 bytes are compared, since the rest of the buffer still holds bytes of
        // the first read.
        EXPECT_EQ(std::string(buf, 300), pcm.substr(700));
        EXPECT_EQ(S_CodecReadStream(s, 700, buf), 0);
        S_CodecCloseStream(s);
    }
}

// A stored archive member that claims 600 bytes more than it holds.
TEST_F(WavTest, AMemberThatReadsShortGivesWhatWasRead) {
    wavFormat_t mono16;
    const std::string pcm = Bytes(1000, 4);
    // The chunk claims 1600 bytes, 600 more than it has, which matches the 600 added to the
    // member's size below. The length therefore fits the size the archive gives, and only reading
    // can show the shortfall.
    const std::string wav = WAV_File({WAV_FmtChunk(mono16), WAV_Chunk("data", pcm, 1600)});
    const std::string path = Join(install.path, BASEGAME "/short.pk3");
    WritePk3(install.path, BASEGAME "/short.pk3", {{"sound/short.wav", wav, false}});
    // The finished archive is read back, the uncompressed size of its first member is raised, and
    // the bytes are written over the same path. This happens before StartFS, so the file system
    // only meets the changed archive.
    std::string z = TH_ReadFile(path);
    PK3_PutBoth(z, PK3_Layout(z).members.at(0), PK3_UNCOMPRESSED, (uint32_t)wav.size() + 600);
    Write(install.path, BASEGAME "/short.pk3", z);
    StartFS();

    loaded_t r = Load("sound/short.wav");
    ASSERT_TRUE(r.ok);
    // Size and samples come from the bytes that were read; the claimed 1600 would have given 800
    // samples.
    EXPECT_EQ(r.info.size, 1000);
    EXPECT_EQ(r.info.samples, 500);
    EXPECT_EQ(r.pcm, pcm);

    soundStream_t *s = S_CodecOpenStream("sound/short.wav");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->info.size, 1600);  // all the member claims
    char buf[700];
    EXPECT_EQ(S_CodecReadStream(s, 700, buf), 700);
    // By its size the stream still owes 900 bytes here, so it asks for the full 700 and passes on
    // the 300 that come.
    EXPECT_EQ(S_CodecReadStream(s, 700, buf), 300);
    EXPECT_EQ(std::string(buf, 300), pcm.substr(700));
    EXPECT_EQ(S_CodecReadStream(s, 700, buf), 0);
    S_CodecCloseStream(s);
}

}  // namespace
