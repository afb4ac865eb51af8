// The reachability computation end to end: the dedicated program with the
// native test module loads a builder map whose navigation file has no
// reachabilities and computes them over its frames, answering the network
// meanwhile.
#include <gtest/gtest.h>

#include "support/aas_builder.h"
#include "support/server_program_fixture.h"
#include "support/test_client.h"

class AasReachDriverProgram : public DedicatedServerTest {};

TEST_F(AasReachDriverProgram, ComputesOverFramesAndAnswersMeanwhile) {
    // one room cut into 128 areas: one area per step
    MapBuilder mb;
    mb.AddBox({-1024, -64, -16}, {1024, 64, 0});
    mb.AddRegion({-1024, -64, -16}, {1024, 64, 0}, 0, 0);
    mb.AddRegion({-1024, -64, 0}, {1024, 64, 128}, 0, 0);
    mb.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
    std::vector<uint8_t> bsp = mb.Build();
    MB_WriteToGame(install.path, "reachtest", bsp);
    AasBuilder ab(mb);
    ab.SetSlices(1, 0, 128);
    AB_WriteToGame(install.path, "reachtest", ab.Build(bsp));

    ASSERT_TRUE(StartServer({"+set", "vm_game", "0", "+set", "tg_botmap", "reachtest", "+map", "reachtest"})) << p.out << p.err;
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "calculating reachability...\n", 0, 20000)) << p.out << p.err;
    size_t mark = p.out.size();
    TestClient c;
    ASSERT_TRUE(c.Open(port));
    c.SendText("getstatus");
    std::string reply;
    ASSERT_TRUE(c.WaitText("statusResponse\n", &reply)) << p.out;
    EXPECT_EQ(p.out.find("calculating clusters...\n"), std::string::npos) << p.out;  // still computing

    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "calculating clusters...\n", mark, 60000)) << p.out.substr(mark);
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "AAS initialized.\n", mark, 20000)) << p.out.substr(mark);
    std::string text = p.out.substr(mark);
    size_t done = text.find(" 100.0%\nplease wait while storing reachability...\n");
    EXPECT_NE(done, std::string::npos) << text;
    EXPECT_LT(done, text.find("calculating clusters...\n"));
    EXPECT_NE(p.out.find("   1.5%"), std::string::npos) << p.out;  // the first step: area 1 of 129
    EXPECT_NE(text.find("maps/reachtest.aas written successfully\n"), std::string::npos) << text;
}
