// The positional-audio link in process: the test publishes the block under
// a name of its own, as the outside voice program would, and reads back what
// the client wrote at the first snapshot, each frame and the disconnect.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>

#include "client/cgame_fixture.h"
#include "support/sound_backend.h"

class LinkTest : public CgameTest {
   protected:
    std::string name, path;
    int fd = -1;
    byte *block = nullptr;

    void SetUp() override {
        CgameTest::SetUp();
        if (HasFatalFailure()) return;
        name = "YTestLink" + std::to_string(getpid());
        path = "/" + name + "." + std::to_string(getuid());
        mumble_linkName = name.c_str();
    }
    void TearDown() override {
        mumble_unlink();
        Unpublish();
        mumble_linkName = "MumbleLink";
        CgameTest::TearDown();
    }

    // The block as the outside program makes it, filled with 0xee.
    void Publish(off_t size = 5460) {
        fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(ftruncate(fd, size), 0);
        block = (byte *)mmap(nullptr, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(block, MAP_FAILED);
        memset(block, 0xee, (size_t)size);
    }
    void Unpublish() {
        if (fd < 0) return;
        munmap(block, 5460);
        close(fd);
        shm_unlink(path.c_str());
        fd = -1;
    }
    float F(int offset) const {
        float f;
        memcpy(&f, block + offset, 4);
        return f;
    }
    uint32_t U(int offset) const {
        uint32_t u;
        memcpy(&u, block + offset, 4);
        return u;
    }
    char16_t W(int offset, int index) const {
        char16_t c;
        memcpy(&c, block + offset + 2 * index, 2);
        return c;
    }

    // The first snapshot of the connection, as the client-game host sees it.
    std::string FirstSnapshot() {
        cl.snap.valid = qtrue;
        cl.snap.serverTime = 1000;
        cl.newSnapshots = qtrue;
        clc.state = CONN_PRIMED;
        std::string out = Printed([] { EXPECT_FALSE(TH_Catch([] { CL_SetCGameTime(); }).raised); });
        EXPECT_EQ(clc.state, CONN_ACTIVE);
        return out;
    }
};

TEST_F(LinkTest, FirstSnapshotLinksFramesWriteTheListenerDisconnectUnlinks) {
    LoadModule(VMMODE_NATIVE);
    Publish();
    Cvar_Set("cl_useMumble", "1");
    EXPECT_NE(FirstSnapshot().find("Mumble: Linking to Mumble application ok\n"), std::string::npos);
    ASSERT_TRUE(mumble_islinked());
    for (int i : {0, 100, 1104, 5459}) EXPECT_EQ(block[i], 0) << i;  // cleared, then the name
    const char *product = "Orvane Tamsker Gorvint";
    for (int i = 0; product[i]; i++) EXPECT_EQ(W(44, i), (char16_t)product[i]);
    EXPECT_EQ(W(44, (int)strlen(product)), 0);

    VectorSet(cl.snap.ps.origin, 100, 200, 300);
    VectorSet(cl.snap.ps.viewangles, 0, 90, 0);  // looking along +y
    int before = Sys_Milliseconds();
    CL_UpdateMumble();
    EXPECT_EQ(U(0), 2u);
    EXPECT_GE(U(4), (uint32_t)before);
    for (int at : {8, 556}) {  // avatar and camera alike
        EXPECT_NEAR(F(at), 2.54f, 1e-5);
        EXPECT_NEAR(F(at + 4), 7.62f, 1e-5);
        EXPECT_NEAR(F(at + 8), 5.08f, 1e-5);
        EXPECT_NEAR(F(at + 12), 0.0f, 1e-5);  // front (0, 1, 0) in the game is z in the block
        EXPECT_NEAR(F(at + 16), 0.0f, 1e-5);
        EXPECT_NEAR(F(at + 20), 1.0f, 1e-5);
        EXPECT_NEAR(F(at + 28), 1.0f, 1e-5);  // up is the block's y
    }
    EXPECT_EQ(U(1104), 0u);  // no context

    // a second link keeps the mapping
    EXPECT_EQ(mumble_link("other"), 0);
    EXPECT_EQ(W(44, 0), u'O');

    clc.state = CONN_CHALLENGING;  // nothing to tell a server
    std::string out = Printed([] { CL_Disconnect(qfalse); });
    EXPECT_NE(out.find("Mumble: Unlinking from Mumble application\n"), std::string::npos) << out;
    EXPECT_FALSE(mumble_islinked());
    CL_UpdateMumble();  // goes nowhere
}

TEST_F(LinkTest, LinkFailsWithoutTheBlockOrWithAShortOne) {
    LoadModule(VMMODE_NATIVE);
    Cvar_Set("cl_useMumble", "1");
    EXPECT_NE(FirstSnapshot().find("Mumble: Linking to Mumble application failed\n"), std::string::npos);
    EXPECT_FALSE(mumble_islinked());
    Publish(100);  // a block too short for the record
    EXPECT_EQ(mumble_link("x"), -1);
    EXPECT_FALSE(mumble_islinked());
}

TEST_F(LinkTest, NamesFillTheirFieldsAndTheSettersStayInside) {
    Publish();
    std::string longName(300, 'n');
    longName[255] = 'z';
    ASSERT_EQ(mumble_link(longName.c_str()), 0);
    for (int i = 0; i < 256; i++) ASSERT_EQ(W(44, i), i == 255 ? u'z' : u'n') << i;  // unterminated
    EXPECT_EQ(F(556), 0.0f);                                                         // the field after it untouched

    ASSERT_EQ(mumble_link("ignored"), 0);
    mumble_unlink();
    ASSERT_EQ(mumble_link("\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5"), 0);  // UTF-8: two accents and a note beyond 16 bits
    const char16_t wide[] = u"\u00e9t\u00e9 \U0001F3B5";
    for (int i = 0; wide[i]; i++) EXPECT_EQ(W(44, i), wide[i]) << i;

    mumble_set_identity("player");
    EXPECT_EQ(W(592, 0), u'p');
    std::vector<unsigned char> context(300, 7);
    mumble_set_context(context.data(), (int)context.size());
    EXPECT_EQ(U(1104), 256u);
    EXPECT_EQ(block[1108 + 255], 7);
    EXPECT_EQ(block[1364], 0);  // the description after it
    mumble_set_description(std::string(3000, 'd').c_str());
    EXPECT_EQ(W(1364, 2047), u'd');
}

TEST_F(LinkTest, SecondLevelPrintsTheNineValuesToStandardError) {
    Cvar_Set("cl_useMumble", "2");
    Cvar_Set("cl_mumbleScale", "1");
    VectorSet(cl.snap.ps.origin, 1, 2, 3);
    VectorSet(cl.snap.ps.viewangles, 0, 0, 0);
    std::string file = HomeFile("stderr.txt");
    fflush(stderr);
    int saved = dup(2);
    int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 2);
    CL_UpdateMumble();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(out);
    std::string text = TH_ReadFile(file.c_str());
    float v[9];
    ASSERT_EQ(sscanf(text.c_str(), "%f %f %f, %f %f %f, %f %f %f\n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]), 9)
        << text;
    const float want[9] = {1, 3, 2, 1, 0, 0, 0, 1, 0};  // position, front, up in the block's axes
    for (int i = 0; i < 9; i++) EXPECT_NEAR(v[i], want[i], 1e-6) << i;
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(LinkTest, VoiceCaptureWaitsWhileTheLinkIsOn) {
    LoadModule(VMMODE_NATIVE);
    TSB_Install(-1, true);
    ASSERT_FALSE(TH_Catch([] { S_Init(); }).raised);
    clc.state = CONN_ACTIVE;
    clc.voipEnabled = qtrue;
    Printed([] { CL_InitVoipCodec(); });
    CL_CaptureVoip();  // settles the settings' first change marks
    Cvar_Set("cl_useMumble", "1");
    Cvar_Set("cl_voipSend", "1");
    TSB_ServeCapture(std::vector<int16_t>(3000, 1000));
    TSB_ClearLog();
    for (int i = 0; i < 3; i++) CL_CaptureVoip();
    EXPECT_EQ(TSB_Log(), "");
    EXPECT_EQ(clc.voipOutgoingDataSize, 0);

    Cvar_Set("cl_useMumble", "0");
    CL_CaptureVoip();
    EXPECT_NE(TSB_Log().find("StartCapture"), std::string::npos) << TSB_Log();
    Cvar_Set("cl_voipSend", "0");
    CL_ShutdownVoipCodec();
    TH_Catch([] { S_Shutdown(); });
    TSB_Uninstall();
}
