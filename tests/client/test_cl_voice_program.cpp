// Two client programs with the native test client game on the dedicated
// program: one holds "+voiprecord" over a tone that SDL's disk driver
// captures, the other decodes the relayed voice onto the sender's streams
// and its mixer plays it.
#include <signal.h>

#include <cmath>

#include "client/client_fixture.h"
#include "client/client_server_fixture.h"

class VoiceProgramTest : public ClientServerTest {};

TEST_F(VoiceProgramTest, RecordedToneReachesTheOtherPlayer) {
    ASSERT_TRUE(StartServer({"+set", "vm_game", "0", "+set", "sv_pure", "0", "+map", "sample"})) << p.out << p.err;
    size_t mark = p.out.size();

    // the listener first, so that it is in the game when the voice comes; its
    // mixer plays onto SDL's disk driver
    const std::string heardFile = std::string(clientHome.path) + "/heard.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", heardFile.c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (std::string(clientHome.path) + "/no-microphone.raw").c_str(), 1);
    thProcess_t listener;
    bool listening = StartClient(&listener, {"+set", "developer", "1", "+set", "s_useOpenAL", "0", "+connect", ServerAddress()});
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(listening);
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "yogame: usercmd 0 weapon", mark, 30000)) << p.out;

    // ten seconds of a 440 Hz tone as the speaker's microphone
    std::vector<int16_t> tone(48000 * 10);
    for (size_t i = 0; i < tone.size(); i++) tone[i] = (int16_t)(12000 * sin(i * 2 * M_PI * 440 / 48000));
    TH_WriteFile(clientHome.path, "tone.raw", tone.data(), tone.size() * 2);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (std::string(clientHome.path) + "/out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (std::string(clientHome.path) + "/tone.raw").c_str(), 1);
    thProcess_t speaker;
    bool started = StartClient(
        &speaker, {"+set", "developer", "1", "+set", "s_useOpenAL", "0", "+set", "fs_homepath", std::string(clientHome.path) + "/speaker",
                   "+set", "activeAction", "+voiprecord; wait 200; -voiprecord; wait 20; quit", "+connect", ServerAddress()});
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(started);

    // the speaker encodes what it captured; the listener decodes it for
    // sender 1 and hands it to the raw streams
    // every program keeps being read: the server prints each think
    auto Heard = [&] {
        TH_WaitForOutputAfter(&p, "\x01", p.out.size(), 20);
        TH_WaitForOutput(&speaker, "\x01", 20);
        return TH_WaitForOutput(&listener, "VoIP: playback ", 20);
    };
    EXPECT_TRUE(TH_WaitUntil(Heard, 60000)) << listener.out << listener.err;

    // and the listener's mixer paints it: its output stops being silent
    size_t readTo = 0;
    auto Painted = [&] {
        TH_WaitForOutputAfter(&p, "\x01", p.out.size(), 20);
        TH_WaitForOutput(&speaker, "\x01", 20);
        TH_WaitForOutput(&listener, "\x01", 20);
        std::string out = TH_ReadFile(heardFile);
        for (; readTo + 1 < out.size(); readTo += 2)
            if (out[readTo] || out[readTo + 1]) return true;
        return false;
    };
    EXPECT_TRUE(TH_WaitUntil(Painted, 60000)) << "the listener's sound stayed silent";
    std::string spoken = TH_CleanExit(&speaker, 60000);
    EXPECT_TRUE(TH_InOrder(spoken, {"SDL capture device opened.\n", "VoIP: Send 3 frames, "})) << spoken;
    std::string heard = listener.out + listener.err;
    EXPECT_TRUE(TH_InOrder(heard, {"VoIP: packet accepted!\n", "VoIP: new generation 1!\n", "VoIP: playback "})) << heard;
    size_t at = heard.find("VoIP: playback ");
    ASSERT_NE(at, std::string::npos);
    int bytes = 0, samples = 0, frames = 0;
    ASSERT_EQ(sscanf(heard.c_str() + at, "VoIP: playback %d bytes, %d samples, %d frames", &bytes, &samples, &frames), 3);
    EXPECT_EQ(samples, frames * 960);
    EXPECT_GT(samples, 0);

    TH_Signal(&listener, SIGTERM);
    EXPECT_TRUE(TH_Wait(&listener, 30000));
    EXPECT_EQ(listener.err.find("AddressSanitizer"), std::string::npos) << listener.err;
    EXPECT_EQ(listener.err.find("runtime error"), std::string::npos) << listener.err;
    TC_QuitServer(&p);
}
