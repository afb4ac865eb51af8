// sound_fixture.h -- the sound codec tests' fixture: the file-system fixture with
// the codec list started, sound files written below the base game folder,
// and whole-file loads and streams read into strings.
#pragma once

#include <string>

#include "client/sound/sound_local.h"
#include "support/fs_fixture.h"
#include "support/sound_writer.h"

class SoundTest : public FsTest {
   protected:
    void SetUp() override {
        FsTest::SetUp();
        S_CodecInit();
    }
    void TearDown() override {
        S_CodecShutdown();
        FsTest::TearDown();
    }

    // Writes a file below the base game folder of the install root.
    void Put(const std::string &name, const std::string &data) { Write(install.path, BASEGAME "/" + name, data); }

    struct loaded_t {
        bool ok = false;          // a buffer came back
        soundFormat_t info = {};  // as the load filled it
        std::string pcm;          // info.size bytes of it
        thError_t error = {};     // a Com_Error on the way
    };

    // S_CodecLoad, with the buffer copied out and freed.
    static loaded_t Load(const char *name) {
        static loaded_t r;
        r = loaded_t();
        r.error = TH_Catch([name] {
            void *buf = S_CodecLoad(name, &r.info);
            if (!buf) return;
            r.ok = true;
            r.pcm.assign((const char *)buf, (size_t)r.info.size);
            Hunk_FreeTempMemory(buf);
        });
        EXPECT_FALSE(r.error.raised) << name << ": " << r.error.text;
        return r;
    }

    // Opens a stream and reads it in pieces of chunk bytes up to its end
    // (at most limit bytes); false when it would not open.
    static bool Stream(const char *name, int chunk, std::string *out, soundFormat_t *info = nullptr, size_t limit = 64 << 20) {
        soundStream_t *s = S_CodecOpenStream(name);
        if (!s) return false;
        if (info) *info = s->info;
        std::string buf((size_t)chunk, '\0');
        out->clear();
        for (;;) {
            int got = S_CodecReadStream(s, chunk, buf.data());
            EXPECT_LE(got, chunk);
            if (got <= 0 || out->size() >= limit) break;
            out->append(buf.data(), (size_t)got);
        }
        S_CodecCloseStream(s);
        return true;
    }

    // Loading and opening the name both fail, printing these texts.
    static void ExpectRefused(const char *name, const std::string &loadText, const std::string &openText) {
        loaded_t r;
        std::string out = TH_Printed([&] { r = Load(name); });
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(out, loadText) << name;
        std::string streamed;
        out = TH_Printed([&] { EXPECT_FALSE(Stream(name, 4096, &streamed)) << name; });
        EXPECT_EQ(out, openText) << name;
    }
};
