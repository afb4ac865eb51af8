// The client program end to end under SDL's dummy drivers, with the test
// renderer library in a temporary install.
#include <sys/stat.h>

#include "support/harness.h"
#include "support/process.h"
#include "support/renderer_fixture.h"

class ClientProgramTest : public ::testing::Test {
   protected:
    thTempDir_t base{}, home{};
    void SetUp() override {
        TH_UseDummySdl();
        TH_MakeTempDir(&base);
        TH_MakeTempDir(&home);
        TH_WriteFile(base.path, BASEGAME "/default.cfg", "// defaults\n", 12);
    }
    void TearDown() override {
        TH_RemoveTempDir(&base);
        TH_RemoveTempDir(&home);
    }
    thProcess_t Run(std::vector<std::string> extra) {
        std::vector<std::string> args = {"+set", "net_enabled", "0", "+set", "fs_basepath", base.path, "+set", "fs_homepath", home.path};
        args.insert(args.end(), extra.begin(), extra.end());
        thProcess_t p;
        EXPECT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv"), args));
        EXPECT_TRUE(TH_Wait(&p, 30000)) << p.out << p.err;
        return p;
    }
};

TEST_F(ClientProgramTest, StartsWithTheTestRendererAndQuits) {
    ASSERT_TRUE(TH_InstallRenderer(base.path, TH_RENDERER_WORKING, "test"));
    TH_LogRendererCalls(std::string(home.path) + "/renderer.log");
    thProcess_t p = Run({"+set", "cl_renderer", "test", "+quit"});
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 0) << all;
    EXPECT_TRUE(all.find("----- Client Initialization Complete -----") < all.find("----- Client Shutdown (")) << all;
    EXPECT_NE(all.find("----- Client Shutdown ("), std::string::npos) << all;
    // the renderer was registered, and unloaded with its window at the end
    std::string log = TH_RendererLog();
    EXPECT_NE(log.find("BeginRegistration\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Shutdown(1)\n"), std::string::npos) << log;
    struct stat st;
    ASSERT_EQ(stat((std::string(home.path) + "/ykey").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2048);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ClientProgramTest, WithoutAnyRendererTheStartIsFatal) {
    thProcess_t p = Run({"+quit"});
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 3) << all;
    EXPECT_NE(all.find("Failed to load renderer"), std::string::npos) << all;
}
