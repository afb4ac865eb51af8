// move_fixture.h -- bot movement tests over builder maps: the worlds the
// movement tests share, move states made from an init record, and a frame
// loop that applies a bot's elementary input through the library's own
// movement prediction.
#pragma once

#include "bots/aas_fixture.h"

class BotMoveTest : public AasBspTest {
  protected:
    // The shaft map: a shaft (region 1, area 1, x and y -32..32, z 0..256)
    // beside a ledge (region 3, area 2, x 32..256 above z 128); the
    // func_plat is model 1, an 8-unit platform on the shaft floor (its
    // entity is only placed by the test), with an elevator reachability from
    // the shaft onto the ledge and a walk back down; the world is initialised.
    void LoadShaft(const std::string &moreEntities = "", std::string *printed = nullptr) {
        mb = MapBuilder();
        mb.AddBox({-32, -32, -16}, {256, 32, 0});
        mb.AddBox({32, -32, 0}, {256, 32, 128});
        mb.AddRegion({-32, -32, -16}, {256, 32, 0}, 0, 0);
        mb.AddRegion({-32, -32, 0}, {32, 32, 256}, 0, 0);
        mb.AddRegion({32, -32, 0}, {256, 32, 128}, 0, 0);
        mb.AddRegion({32, -32, 128}, {256, 32, 256}, 0, 0);
        int model = mb.AddModel();
        mb.AddBox({-32, -32, 0}, {32, 32, 8}, 0, model);
        LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n" + moreEntities, printed,
                  [](AasBuilder &ab) {
                      ab.ReserveReachabilityZero();
                      AasBuilder::Reach up;
                      up.fromRegion = 1;
                      up.toRegion = 3;
                      up.travelType = TRAVEL_ELEVATOR;
                      up.facenum = 1;
                      up.edgenum = 120;
                      up.start = {0, 0, 32};
                      up.end = {40, 0, 152};
                      ab.AddReachability(up);
                      AasBuilder::Reach down;
                      down.fromRegion = 3;
                      down.toRegion = 1;
                      down.travelType = TRAVEL_WALKOFFLEDGE;
                      down.start = {36, 0, 152};
                      down.end = {0, 0, 32};
                      ab.AddReachability(down);
                  });
        FramesUntilInitialized();
        ASSERT_TRUE(AAS_Initialized());
    }
};
