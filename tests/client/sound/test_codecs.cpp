// The MP3, Ogg Vorbis and Ogg Opus codecs on files encoded in the tests:
// formats and lengths, whole loads against streams, the files each codec
// refuses, the Ogg file callbacks, the MP3 dither, short and damaged files,
// a full hunk, archives, and mutated files of every kind.
#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

#include "client/sound/sound_fixture.h"
#include "support/process.h"

namespace {

using CodecTest = SoundTest;

// Encodes once per run: the encoders are deterministic.
const std::string &Encoded(const std::string &kind, int channels, int rate, int frames) {
    // Lives until the process ends and is shared by all tests here. Inserting into a std::map does
    // not move its other strings, so callers may keep a returned reference across later calls.
    static std::map<std::string, std::string> cache;
    // Every parameter is part of the key, for example "ogg/2/44100/8000", so different encodings
    // never share an entry.
    const std::string key = kind + "/" + std::to_string(channels) + "/" + std::to_string(rate) + "/" + std::to_string(frames);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::string data;
    if (kind == "ogg")
        data = SND_EncodeVorbis(channels, rate, frames);
    else if (kind == "opus")
        data = SND_EncodeOpus(channels, rate, frames);
    else if (kind == "mp3")
        data = SND_EncodeMp3(channels, rate, frames);
    else if (kind == "wav") {
        wavFormat_t f;
        f.channels = (uint16_t)channels;
        f.rate = (uint32_t)rate;
        data = WAV_Make(f, SND_Signal(frames, channels, rate));
    }
    // An unknown kind ends up here as well, with data still empty. It has to be EXPECT, because
    // ASSERT returns void and cannot be used in a function with a result.
    EXPECT_FALSE(data.empty()) << key;
    return cache[key] = data;
}

// Largest magnitude among little-endian 16-bit samples, all channels together. The bytes 18 FC
// make 0xFC18, which the int16_t cast turns into -1000, so they count as 1000. The uint8_t casts
// keep a negative low byte from spreading its sign over the high one. An odd last byte is ignored,
// and empty input gives 0.
int Peak(const std::string &pcm) {
    int peak = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        int s = (int16_t)((uint8_t)pcm[i] | ((uint8_t)pcm[i + 1] << 8));
        peak = std::max(peak, std::abs(s));
    }
    return peak;
}

// ===========================================================================
// formats
// ===========================================================================

TEST_F(CodecTest, EachFormatLoadsAndStreamsWithItsEncodedFormat) {
    // Opus is decoded at 48000 whatever rate was encoded, so its expectRate differs from rate in
    // two of the cases.
    struct {
        const char *kind;
        int channels, rate, frames;
        int expectRate;
    } cases[] = {
        {"ogg", 1, 22050, 8000, 22050},  {"ogg", 2, 44100, 8000, 44100}, {"opus", 1, 48000, 9600, 48000}, {"opus", 2, 44100, 8820, 48000},
        {"opus", 1, 16000, 3200, 48000}, {"mp3", 1, 44100, 8000, 44100}, {"mp3", 2, 48000, 8000, 48000},
    };
    for (const auto &c : cases) {
        const std::string name = "music/" + std::string(c.kind) + std::to_string(c.channels) + "_" + std::to_string(c.rate) + "." + c.kind;
        Put(name, Encoded(c.kind, c.channels, c.rate, c.frames));
    }
    StartFS();
    for (const auto &c : cases) {
        const std::string name = "music/" + std::string(c.kind) + std::to_string(c.channels) + "_" + std::to_string(c.rate) + "." + c.kind;
        SCOPED_TRACE(name);
        soundFormat_t opened;
        std::string streamed;
        // The format is copied right after opening, before a read, so it shows what the header
        // scan alone promises.
        ASSERT_TRUE(Stream(name.c_str(), 4096, &streamed, &opened));
        loaded_t r = Load(name.c_str());
        ASSERT_TRUE(r.ok);
        for (const soundFormat_t &f : {opened, r.info}) {
            EXPECT_EQ(f.rate, c.expectRate);
            EXPECT_EQ(f.channels, c.channels);
            EXPECT_EQ(f.width, 2);
            EXPECT_EQ(f.dataofs, 0);
        }
        // Two bytes per sample and channel: 9600 stereo samples make 38400 bytes.
        EXPECT_EQ(opened.size, opened.samples * c.channels * 2);
        EXPECT_EQ(r.info.size, r.info.samples * c.channels * 2);
        const std::string kind = c.kind;
        if (kind == "mp3") {
            // every header but the last (the decoder needs bytes past a frame) counts
            const int frames = SND_Mp3CountFrames(Encoded(c.kind, c.channels, c.rate, c.frames));
            // An MPEG-1 Layer III frame holds 1152 samples, so 9 headers would give 8 * 1152 =
            // 9216.
            EXPECT_EQ(opened.samples, (frames - 1) * 1152);
            EXPECT_GE(opened.samples, c.frames);
            EXPECT_LE(r.info.size, opened.size);
            // The load may end up to two frames short of the length announced at opening, which is
            // 9216 bytes in stereo and 4608 in mono.
            EXPECT_GE(r.info.size, opened.size - 2 * 1152 * c.channels * 2);
            EXPECT_EQ(streamed.size(), r.pcm.size());  // the same length; the dither differs
        } else {
            // Converts the length to the output rate: 8820 * 48000 / 44100 = 9600. The product is
            // taken in 64 bits so that it cannot overflow an int.
            const int expect = (int)((int64_t)c.frames * c.expectRate / c.rate);
            // Resampling may shift the length a little, so one percent is allowed, 96 samples of
            // 9600. Without a rate change the count must be exact.
            EXPECT_NEAR(opened.samples, expect, expect / 100);
            if (c.rate == c.expectRate) {
                EXPECT_EQ(opened.samples, c.frames);
            }
            EXPECT_EQ(r.info.samples, opened.samples);
            EXPECT_TRUE(streamed == r.pcm);
        }
        // A broad band instead of exact samples, since the codecs are lossy. It still catches
        // silence, and output near the 16-bit limit of 32767.
        EXPECT_GT(Peak(r.pcm), 5000);
        EXPECT_LT(Peak(r.pcm), 12000);
    }
}

// A stereo 16-bit frame is 4 bytes, so a request for 1001 bytes yields 1000 and one for 3 yields
// 0. That 0 must not be remembered as the end of the stream: the loop reads on, and the total has
// to reach the announced size.
TEST_F(CodecTest, ReadsDeliverWholeSampleFrames) {
    Put("music/s.mp3", Encoded("mp3", 2, 44100, 8000));
    Put("music/s.opus", Encoded("opus", 2, 48000, 9600));
    StartFS();
    for (const char *name : {"music/s.mp3", "music/s.opus"}) {
        soundStream_t *s = S_CodecOpenStream(name);
        ASSERT_NE(s, nullptr) << name;
        char buf[1001];
        EXPECT_EQ(S_CodecReadStream(s, 1001, buf), 1000) << name;
        EXPECT_EQ(S_CodecReadStream(s, 3, buf), 0) << name;  // less than one frame
        // Starts at 1000 for the first read, made before the loop.
        int got, total = 1000;
        while ((got = S_CodecReadStream(s, 1001, buf)) > 0) {
            EXPECT_LE(got, 1000) << name;
            EXPECT_EQ(got % 4, 0) << name;
            total += got;
        }
        EXPECT_EQ(total, s->info.size) << name;
        S_CodecCloseStream(s);
    }
}

TEST_F(CodecTest, RefusesFilesTheBackEndsCannotPlay) {
    // Two complete Ogg streams one after the other in a single file.
    const std::string chained = SND_EncodeVorbis(1, 22050, 3000, 1) + SND_EncodeVorbis(1, 22050, 3000, 2);
    struct {
        const char *name;
        std::string file;
        const char *message;
    } cases[] = {
        {"sound/chained.ogg", chained, ""},
        {"sound/three.ogg", Encoded("ogg", 3, 22050, 3000), "Only mono and stereo Ogg Vorbis files are supported\n"},
        {"sound/six.opus", Encoded("opus", 6, 48000, 4800), "Only mono and stereo Ogg Opus files are supported\n"},
        {"sound/junk.ogg", std::string(5000, 'x'), ""},
        {"sound/junk.opus", std::string(5000, 'x'), ""},
        {"sound/empty.mp3", "", ""},
        {"sound/layer2.mp3", SND_Mp3LayerIIFrames(20), ""},
        {"sound/then2.mp3", Encoded("mp3", 2, 44100, 8000) + SND_Mp3LayerIIFrames(20), ""},
        {"sound/ratechange.mp3", Encoded("mp3", 2, 44100, 8000) + Encoded("mp3", 2, 48000, 8000), ""},
        {"sound/channelchange.mp3", Encoded("mp3", 2, 44100, 8000) + Encoded("mp3", 1, 44100, 8000), ""},
    };
    for (const auto &c : cases) Put(c.name, c.file);
    StartFS();
    // The developer cvar is off, so the lookup adds no warnings and only a codec's own message may
    // appear. The two junk files share a base name, so each request also tries the other one,
    // which is refused just as silently.
    for (const auto &c : cases) ExpectRefused(c.name, c.message, c.message);
}

// A Layer III frame at these low rates holds 576 samples instead of 1152, so 15 headers would
// announce 14 * 576 = 8064.
TEST_F(CodecTest, LowSamplingFrequencyMp3CountsHalfFramesPerHeader) {
    const std::string &mpeg2 = Encoded("mp3", 1, 22050, 8000);
    Put("sound/mpeg2.mp3", mpeg2);
    StartFS();
    soundFormat_t info;
    std::string streamed;
    ASSERT_TRUE(Stream("sound/mpeg2.mp3", 4096, &streamed, &info));
    EXPECT_EQ(info.rate, 22050);
    EXPECT_EQ(info.samples, (SND_Mp3CountFrames(mpeg2) - 1) * 576);
    EXPECT_GT(Peak(streamed), 5000);
}

// ===========================================================================
// the Ogg file callbacks
// ===========================================================================

TEST_F(CodecTest, TheOggCallbacksCheckTheirArgumentsAndClampTheirPosition) {
    Put("sound/ten.bin", "0123456789");
    StartFS();
    // Opens the file for the codec without looking at its content, so ten plain digits will do and
    // every position is easy to check.
    soundStream_t *s = S_CodecUtilOpen("sound/ten.bin", &ogg_codec);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->length, 10);
    char buf[16];
    // The Vorbis read follows fread and returns 0 on an error, so only errno tells a failure from
    // the end of the file. The Opus read has -1 for that.
    struct {
        const char *what;
        std::function<long()> call;
        long result;
        int error;  // errno afterwards, -1: not checked
    } cases[] = {
        {"vorbis null buffer", [&] { return (long)S_OGG_Callback_read(nullptr, 1, 4, s); }, 0, EFAULT},
        {"vorbis zero size", [&] { return (long)S_OGG_Callback_read(buf, 0, 4, s); }, 0, 0},
        {"vorbis zero count", [&] { return (long)S_OGG_Callback_read(buf, 4, 0, s); }, 0, 0},
        {"vorbis null stream", [&] { return (long)S_OGG_Callback_read(buf, 1, 4, nullptr); }, 0, EBADF},
        {"opus null buffer", [&] { return (long)S_OggOpus_Callback_read(s, nullptr, 4); }, -1, EFAULT},
        {"opus zero count", [&] { return (long)S_OggOpus_Callback_read(s, (unsigned char *)buf, 0); }, 0, 0},
        {"opus negative count", [&] { return (long)S_OggOpus_Callback_read(s, (unsigned char *)buf, -4); }, -1, EINVAL},
        {"opus null stream", [&] { return (long)S_OggOpus_Callback_read(nullptr, (unsigned char *)buf, 4); }, -1, EBADF},
        {"vorbis seek null stream", [&] { return (long)S_OGG_Callback_seek(nullptr, 0, SEEK_SET); }, -1, EBADF},
        {"vorbis bad origin", [&] { return (long)S_OGG_Callback_seek(s, 0, 7); }, -1, EINVAL},
        {"opus seek null stream", [&] { return (long)S_OggOpus_Callback_seek(nullptr, 0, SEEK_SET); }, -1, EBADF},
        {"opus bad origin", [&] { return (long)S_OggOpus_Callback_seek(s, 0, -1); }, -1, EINVAL},
        {"vorbis tell null stream", [&] { return S_OGG_Callback_tell(nullptr); }, -1, EBADF},
        {"opus tell null stream", [&] { return (long)S_OggOpus_Callback_tell(nullptr); }, -1, EBADF},
        {"vorbis close", [&] { return (long)S_OGG_Callback_close(s); }, 0, -1},
        {"opus close", [&] { return (long)S_OggOpus_Callback_close(s); }, 0, -1},
    };
    for (const auto &c : cases) {
        // A value none of the callbacks sets. Where 0 is expected, this proves that the callback
        // cleared errno itself instead of leaving it alone.
        errno = 12345;
        EXPECT_EQ(c.call(), c.result) << c.what;
        if (c.error >= 0) {
            EXPECT_EQ(errno, c.error) << c.what;
        }
        // Neither the refused calls nor the two closes may move the position. The close callbacks
        // also leave the file open, since the same stream is read and moved below;
        // S_CodecUtilClose ends it.
        EXPECT_EQ(s->pos, 0) << c.what;
    }

    // reads count whole elements, rounded up, and advance the position
    EXPECT_EQ(S_OGG_Callback_read(buf, 4, 2, s), 2u);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    EXPECT_EQ(s->pos, 8);
    // Rounding 2 / 4 down would return 0, which a caller takes for the end, and the last two bytes
    // would be lost.
    EXPECT_EQ(S_OGG_Callback_read(buf, 4, 2, s), 1u);  // 2 bytes left
    EXPECT_EQ(s->pos, 10);

    // The rows build on each other, from position 10: set to 3, on by 4 to 7, then 2 before the
    // end is 8. At 100 past the end pos stops at 10, while tell reports the file's own 110. The
    // refused seek changes neither.
    struct {
        int64_t offset;
        int whence;
        int result, pos;
        long tell;
    } seeks[] = {
        {3, SEEK_SET, 0, 3, 3},      {4, SEEK_CUR, 0, 7, 7}, {-2, SEEK_END, 0, 8, 8}, {100, SEEK_END, 0, 10, 110},  // clamped to the length
        {-1, SEEK_SET, -1, 10, 110},  // the C library's refusal passes back
    };
    for (const auto &k : seeks) {
        EXPECT_EQ(S_OggOpus_Callback_seek(s, k.offset, k.whence), k.result) << k.offset;
        EXPECT_EQ(s->pos, k.pos) << k.offset;
        EXPECT_EQ(S_OggOpus_Callback_tell(s), k.tell) << k.offset;
    }
    EXPECT_EQ(S_OGG_Callback_seek(s, 0, SEEK_SET), 0);
    // Asks for 16 bytes and gets the 10 there are; a short read is no error.
    EXPECT_EQ(S_OggOpus_Callback_read(s, (unsigned char *)buf, 16), 10);
    EXPECT_EQ(s->pos, 10);
    // Takes the address of the pointer so that it can clear it.
    S_CodecUtilClose(&s);
    EXPECT_EQ(s, nullptr);
}

// ===========================================================================
// MP3 dither
// ===========================================================================

// Run by DitherIsTheSameInEveryRunAndDiffersWithinOne in a process of its
// own: two decodes of one file, written to the file $SND_DITHER_OUT.
TEST_F(CodecTest, DitherChild) {
    // In an ordinary run the variable is unset and the test skips itself.
    const char *out = getenv("SND_DITHER_OUT");
    if (!out) GTEST_SKIP() << "started by DitherIsTheSameInEveryRunAndDiffersWithinOne";
    Put("sound/d.mp3", Encoded("mp3", 2, 44100, 6000));
    StartFS();
    // Both loads must run in one process and be its first MP3 decodes, since the dither goes on
    // from one load to the next.
    loaded_t first = Load("sound/d.mp3"), second = Load("sound/d.mp3");
    ASSERT_TRUE(first.ok && second.ok);
    FILE *f = fopen(out, "wb");
    ASSERT_NE(f, nullptr);
    // The two decodes are written back to back with no separator. The parent splits the file in
    // the middle, which relies on both having the same length.
    fwrite(first.pcm.data(), 1, first.pcm.size(), f);
    fwrite(second.pcm.data(), 1, second.pcm.size(), f);
    fclose(f);
}

TEST_F(CodecTest, DitherIsTheSameInEveryRunAndDiffersWithinOne) {
    char self[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // Selects the child test alone, so that no other decode in that process comes before its two
    // loads.
    const char *filter = "--gtest_filter=*CodecTest.DitherChild";
    std::string runs[2];
    for (int i = 0; i < 2; i++) {
        const std::string path = std::string(install.path) + "/dither" + std::to_string(i);
        // Set before the start, because the child inherits the environment as it is then.
        setenv("SND_DITHER_OUT", path.c_str(), 1);
        thProcess_t p;
        ASSERT_TRUE(TH_Start(&p, self, {filter}));
        ASSERT_TRUE(TH_Wait(&p, 120000));
        EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
        runs[i] = TH_ReadFile(path);
    }
    // Otherwise DitherChild would no longer skip itself if it ran later in this process.
    unsetenv("SND_DITHER_OUT");
    ASSERT_FALSE(runs[0].empty());
    ASSERT_EQ(runs[0].size() % 2, 0u);
    EXPECT_TRUE(runs[0] == runs[1]) << "the first decodes of two runs differ";

    // The first half is the first decode, the second half the second one, so the same offset in
    // both is the same sample.
    const size_t half = runs[0].size() / 2;
    int differing = 0, largest = 0;
    for (size_t i = 0; i + 1 < half; i += 2) {
        int a = (int16_t)((uint8_t)runs[0][i] | ((uint8_t)runs[0][i + 1] << 8));
        int b = (int16_t)((uint8_t)runs[0][half + i] | ((uint8_t)runs[0][half + i + 1] << 8));
        if (a != b) differing++;
        largest = std::max(largest, std::abs(a - b));
    }
    // half / 2 is the number of samples, so more than a tenth must differ. With 24000 bytes per
    // decode that is more than 1200 of 12000.
    EXPECT_GT(differing, (int)(half / 2 / 10));  // the dither moves many samples
    EXPECT_LE(largest, 2);                       // by a step or two at most
}

// ===========================================================================
// short and damaged files, memory, archives
// ===========================================================================

TEST_F(CodecTest, ADamagedOggFileLoadsItsDecodedPartOnly) {
    const std::string &ogg = Encoded("ogg", 2, 44100, 200000);
    const std::string &opus = Encoded("opus", 2, 48000, 96000);
    // Takes the first page that starts in the second half. An Ogg page header has 27 fixed bytes,
    // so inverting from byte 30 on leaves the "OggS" mark and the header fields whole while the
    // checksum no longer fits.
    auto damage = [](std::string s) {  // breaks the checksum of a page in the middle
        size_t page = s.find("OggS", s.size() / 2);
        for (size_t i = page + 30; i < page + 60 && i < s.size(); i++) s[i] = (char)~s[i];
        return s;
    };
    struct {
        const char *name;
        std::string file;
    } cases[] = {
        {"sound/cut.ogg", ogg.substr(0, ogg.size() * 6 / 10)},
        {"sound/hole.ogg", damage(ogg)},
        {"sound/cut.opus", opus.substr(0, opus.size() * 6 / 10)},
        {"sound/hole.opus", damage(opus)},
    };
    for (const auto &c : cases) Put(c.name, c.file);
    StartFS();
    // leave a pattern where the loads will take their temporary blocks
    void *scratch = Hunk_AllocateTempMemory(1 << 20);
    // Bytes that a load returned without decoding them would then show this pattern and fail the
    // comparison with the stream.
    memset(scratch, 0x5a, 1 << 20);
    Hunk_FreeTempMemory(scratch);
    for (const auto &c : cases) {
        soundFormat_t opened;
        std::string streamed;
        ASSERT_TRUE(Stream(c.name, 4096, &streamed, &opened)) << c.name;
        loaded_t r = Load(c.name);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_GT(r.info.size, 0) << c.name;
        // The length announced at opening is an upper bound. The load has to lower size and
        // samples to what it really decoded.
        EXPECT_LE(r.info.size, opened.size) << c.name;
        // Four bytes per stereo sample, so both fields must have been lowered together.
        EXPECT_EQ(r.info.samples, r.info.size / 4) << c.name;
        // a load ends at a hole, a stream's next read goes on after it
        EXPECT_TRUE(streamed.compare(0, r.pcm.size(), r.pcm) == 0) << c.name;
        // A cut file ends at the same point either way, so load and stream agree in length. After
        // a hole only the load has to stay below the announced size.
        if (strstr(c.name, "hole")) {
            EXPECT_LT(r.info.size, opened.size) << c.name;
        } else {
            EXPECT_EQ(r.pcm.size(), streamed.size()) << c.name;
        }
    }
}

TEST_F(CodecTest, AFileTheHunkCannotHoldFailsWithoutADropError) {
    // one base name each: the lookup would try the others after a failure
    const char *names[] = {"sound/bigw.wav", "sound/bigm.mp3", "sound/bigv.ogg", "sound/bigo.opus"};
    // The extension doubles as the kind to encode. One second of stereo takes 44100 * 4 = 176400
    // bytes decoded, or 192000 for Opus at 48000, far more than the 65536 left free below.
    for (const char *name : names) Put(name, Encoded(COM_GetExtension(name), 2, 44100, 44100));
    StartFS();
    // Comes after the file system has started, so only the loads meet the shortage.
    Hunk_Alloc(Hunk_MemoryRemaining() - 65536, HUNKPREF_LOW);
    for (const char *name : names) {
        loaded_t r;
        std::string out = TH_Printed([&] { r = Load(name); });
        EXPECT_FALSE(r.ok) << name;
        // Comparing the whole output shows that the message is printed just once. Load itself
        // checks that no Com_Error was raised.
        EXPECT_EQ(out, std::string("^1ERROR: Out of memory reading \"") + name + "\"\n") << name;
    }
}

TEST_F(CodecTest, FilesInsideArchivesDecodeAsFromFolders) {
    const char *kinds[] = {"wav", "mp3", "ogg", "opus"};
    std::vector<pk3Member_t> members;
    for (const char *kind : kinds) {
        const std::string &data = Encoded(kind, 2, 44100, 8000);
        Put(std::string("sound/loose.") + kind, data);
        members.push_back({std::string("sound/packed.") + kind, data, true});
    }
    WritePk3(install.path, BASEGAME "/sounds.pk3", members);
    StartFS();
    for (const char *kind : kinds) {
        const std::string loose = std::string("sound/loose.") + kind, packed = std::string("sound/packed.") + kind;
        loaded_t a = Load(loose.c_str()), b = Load(packed.c_str());
        ASSERT_TRUE(a.ok && b.ok) << kind;
        EXPECT_EQ(a.info.samples, b.info.samples) << kind;
        EXPECT_EQ(a.pcm.size(), b.pcm.size()) << kind;
        // The dither differs from one MP3 load to the next, so only the lengths can be compared
        // for that kind.
        if (std::string(kind) != "mp3") {
            EXPECT_TRUE(a.pcm == b.pcm) << kind;
        }
        std::string streamed;
        ASSERT_TRUE(Stream(packed.c_str(), 3000, &streamed)) << kind;
        EXPECT_EQ(streamed.size(), b.pcm.size()) << kind;
    }
}

// ===========================================================================
// mutated files
// ===========================================================================

TEST_F(CodecTest, MutatedFilesOfEveryKindLoadAndStreamWithoutFaults) {
    const std::string seeds[] = {Encoded("mp3", 2, 44100, 8000), Encoded("mp3", 1, 22050, 4000), Encoded("ogg", 2, 44100, 8000),
                                 Encoded("opus", 2, 48000, 9600), Encoded("wav", 1, 22050, 2000)};
    StartFS();
    uint32_t rng = 12345;
    // A linear congruential generator that wraps at 32 bits. With its fixed start value every run
    // makes the same mutants in the same order, so a failure can be repeated.
    auto next = [&rng] { return rng = rng * 1664525u + 1013904223u; };
    const auto start = std::chrono::steady_clock::now();
    int mutants = 0;
    for (int round = 0; round < 250; round++) {
        for (const std::string &seed : seeds) {
            std::string m = seed;
            switch (next() % 4) {
                case 0:  // flip a few bytes
                    // Flips one bit at a time, 1 to 8 times.
                    for (int k = (int)(next() % 8) + 1; k > 0; k--) m[next() % m.size()] ^= (char)(1 << (next() % 8));
                    break;
                case 1:  // cut
                    // The new length runs from 0 to one less than the old, so an empty file can
                    // occur and an uncut one cannot.
                    m.resize(next() % m.size());
                    break;
                case 2: {  // overwrite a run with noise
                    // at lies inside the file, so at least one byte follows it, and len is clipped
                    // to what is left: 10 bytes before the end, at most 10 are overwritten.
                    size_t at = next() % m.size(), len = std::min<size_t>(next() % 200, m.size() - at);
                    for (size_t i = 0; i < len; i++) m[at + i] = (char)next();
                    break;
                }
                default: {  // repeat a slice
                    size_t at = next() % m.size(), len = std::min<size_t>(next() % 4000, m.size() - at);
                    // substr makes a copy first, so the slice may overlap the place where it is
                    // inserted. The file grows by up to 3999 bytes, and what follows is pushed out
                    // of place.
                    m.insert(next() % m.size(), m.substr(at, len));
                    break;
                }
            }
            // every codec sees every mutant
            for (const char *ext : {"wav", "mp3", "ogg", "opus"}) {
                // The four names are reused for every mutant. When one codec refuses its file, the
                // lookup goes on to the others, which may still hold the previous mutant, so a
                // successful load does not tell which codec decoded it.
                const std::string name = std::string("sound/fuzz.") + ext;
                Put(name, m);
                loaded_t r = Load(name.c_str());
                // Refusing a mutant is as good as loading it. What counts is that size and data
                // agree and no error is raised.
                if (r.ok) {
                    EXPECT_EQ(r.pcm.size(), (size_t)r.info.size);
                }
                std::string streamed;
                // Unlike Load, Stream does not catch errors itself. The limit of 16 MB keeps a
                // mutant with an absurd length from running on, and 1001 is no multiple of a
                // sample frame.
                thError_t e = TH_Catch([&] { Stream(name.c_str(), 1001, &streamed, nullptr, 16 << 20); });
                EXPECT_FALSE(e.raised) << e.text;
            }
            mutants++;
        }
        // Checked once per round, so a round that has begun finishes all five seeds. Without the
        // limit there are 250 * 5 = 1250 mutants.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(90)) break;  // slow machines
    }
    // Guards against a run so slow that it tested next to nothing: at five mutants a round, at
    // least five rounds are needed.
    EXPECT_GT(mutants, 20);
}

}  // namespace
