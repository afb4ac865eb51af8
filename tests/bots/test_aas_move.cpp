// Client movement prediction over builder maps in the collision model: the
// frame rules, the stop events and the jump run-up.
#include <gtest/gtest.h>

#include "bots/aas_fixture.h"

class AasMoveTest : public AasBspTest {
  protected:
    // The ledge map with a pit 400 deep.
    void LoadLedge(const std::function<void(AasBuilder &)> &configure = nullptr) {
        mb = AB_LedgeMap(400);
        LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n", nullptr, configure);
    }

    aasClientMove_t Predict(vec3_t origin, vec3_t velocity, vec3_t cmd, int cmdframes, int maxframes, int stopevent, int *result = nullptr,
                            int onground = 1) {
        aasClientMove_t move;
        int r = be->AAS_PredictClientMovement(&move, -1, origin, PRESENCE_NORMAL, onground, velocity, cmd, cmdframes, maxframes, 0.1f,
                                              stopevent, 0, 0);
        if (result) *result = r;
        return move;
    }
};

TEST_F(AasMoveTest, SettingsComeFromTheVariables) {
    be->Export_BotLibVarSet("phys_jumpvel", "300");
    LoadLedge();
    EXPECT_EQ(aassettings.phys_gravitydirection[2], -1);
    EXPECT_EQ(aassettings.phys_friction, 6);
    EXPECT_FLOAT_EQ(aassettings.phys_maxsteepness, 0.7f);
    EXPECT_EQ(aassettings.phys_jumpvel, 300);
    EXPECT_EQ(aassettings.rs_maxjumpfallheight, 450);
    char value[16];
    be->Export_BotLibVarGet("rs_startjump", value, sizeof(value));
    EXPECT_STREQ(value, "300");  // made with its default
}

TEST_F(AasMoveTest, FrameRules) {
    LoadLedge();
    vec3_t origin = {-128, 0, 0}, velocity = {50, 0, 0}, none = {0, 0, 0};
    int result = -1;
    // no frames: the raised origin, the velocity as given
    aasClientMove_t move = Predict(origin, velocity, none, 0, 0, SE_HITGROUND, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(move.endPos[2], 0.25f);
    EXPECT_EQ(move.velocity[0], 50);
    EXPECT_EQ(move.stopEvent, 0);
    EXPECT_EQ(move.time, 0);

    // standing on the floor: ground in frame 0
    move = Predict(origin, none, none, 0, 5, SE_HITGROUND);
    EXPECT_EQ(move.stopEvent, SE_HITGROUND);
    EXPECT_EQ(move.frames, 0);
    EXPECT_EQ(move.endArea, 1);

    // a jump: 270 x 0.1 + 5 - 800 x 0.1 x 0.1 = 24 units in its frame
    vec3_t jump = {0, 0, 100};
    move = Predict(origin, none, jump, 1, 1, 0);
    EXPECT_FLOAT_EQ(move.endPos[2], 0.25f + 24);
    EXPECT_FLOAT_EQ(move.velocity[2], 240);
    EXPECT_EQ(move.frames, 1);
    EXPECT_FLOAT_EQ(move.time, 0.1f);

    // crouching caps the speed; walking does not
    vec3_t crouch = {400, 0, -400}, walk = {400, 0, 0};
    move = Predict(origin, none, crouch, 1, 1, 0);
    EXPECT_EQ(move.presenceType, PRESENCE_CROUCH);
    EXPECT_FLOAT_EQ(move.velocity[0], 100);
    move = Predict(origin, none, walk, 1, 1, 0);
    EXPECT_EQ(move.presenceType, PRESENCE_NORMAL);
    EXPECT_FLOAT_EQ(move.velocity[0], 320);
}

TEST_F(AasMoveTest, GapAndFallDamage) {
    LoadLedge();
    // running off the ledge: the gap stops at the start of the frame that left the floor
    vec3_t origin = {-20, 0, 0}, velocity = {300, 0, 0}, none = {0, 0, 0};
    aasClientMove_t move = Predict(origin, velocity, none, 0, 10, SE_GAP, nullptr, 0);
    ASSERT_EQ(move.stopEvent, SE_GAP);
    EXPECT_EQ(move.frames, 0);
    EXPECT_EQ(move.endPos[0], -20);
    EXPECT_EQ(move.endPos[2], 0.25f);

    // the fall to the pit's floor hurts: its stop reports the velocity per frame
    vec3_t high = {128, 0, 0}, drift = {100, 0, 0};
    move = Predict(high, drift, none, 0, 30, SE_HITGROUNDDAMAGE, nullptr, 0);
    ASSERT_EQ(move.stopEvent, SE_HITGROUNDDAMAGE);
    EXPECT_FLOAT_EQ(move.velocity[0], 10);
    EXPECT_NEAR(move.endPos[2], -400, 1);
    EXPECT_EQ(move.frames, 9);
    // the same fall for the ground event: per second
    move = Predict(high, drift, none, 0, 30, SE_HITGROUND, nullptr, 0);
    ASSERT_EQ(move.stopEvent, SE_HITGROUND);
    EXPECT_FLOAT_EQ(move.velocity[0], 100);
}

TEST_F(AasMoveTest, AreaEvents) {
    // the room is a jump pad, the pit lava
    LoadLedge([](AasBuilder &ab) {
        ab.SetContents(1, AREACONTENTS_JUMPPAD);
        ab.SetContents(3, AREACONTENTS_LAVA | AREACONTENTS_WATER);
    });
    vec3_t origin = {-128, 0, 0}, none = {0, 0, 0}, walk = {400, 0, 0};
    // not in frame 0, though the move starts on the pad
    aasClientMove_t move = Predict(origin, none, walk, 5, 5, SE_TOUCHJUMPPAD);
    EXPECT_EQ(move.stopEvent, SE_TOUCHJUMPPAD);
    EXPECT_EQ(move.frames, 1);
    EXPECT_EQ(move.endArea, 1);

    // into the pit: the liquid events it asks for, both at once
    vec3_t edge = {-8, 0, 0}, fast = {300, 0, 0};
    move = Predict(edge, fast, none, 0, 10, SE_ENTERLAVA | SE_ENTERWATER | SE_ENTERSLIME);
    EXPECT_EQ(move.stopEvent, SE_ENTERLAVA | SE_ENTERWATER);
    EXPECT_EQ(move.endArea, 2);
    EXPECT_EQ(move.trace.fraction, 0);  // liquid stops carry no trace
}

// Slot 21 hands no box to the prediction: a request for the box event never
// fires there; the box prediction itself stops at the box.
TEST_F(AasMoveTest, BoundingBoxEventNeedsABox) {
    LoadLedge();
    vec3_t origin = {-200, 0, 0}, none = {0, 0, 0}, walk = {400, 0, 0};
    aasClientMove_t move = Predict(origin, none, walk, 5, 5, SE_HITBOUNDINGBOX);
    EXPECT_EQ(move.stopEvent, 0);
    vec3_t mins = {-120, -8, 0}, maxs = {-100, 8, 40};
    ASSERT_EQ(AAS_ClientMovementHitBBox(&move, -1, origin, PRESENCE_NORMAL, 1, none, walk, 5, 5, 0.1f, mins, maxs, 0), 1);
    EXPECT_EQ(move.stopEvent, SE_HITBOUNDINGBOX);
    EXPECT_FLOAT_EQ(move.endPos[0], -120 - 15);
    EXPECT_EQ(move.frames, 2);  // it slid along the floor to get there
}

TEST_F(AasMoveTest, JumpRunStartAvoidsLava) {
    for (int lava : {0, 1}) {
        LoadLedge([lava](AasBuilder &ab) {
            if (lava) ab.SetContents(1, AREACONTENTS_LAVA);
        });
        aasReachability_t reach{};
        VectorSet(reach.start, -8, 0, 0);
        VectorSet(reach.end, 100, 0, -400);
        vec3_t runstart;
        AAS_JumpReachRunStart(&reach, runstart);
        if (lava) {
            EXPECT_EQ(runstart[0], -8);
            EXPECT_EQ(runstart[2], 1);
        } else {
            EXPECT_LT(runstart[0], -20);
        }
        CM_ClearMap();
    }
}

TEST_F(AasMoveTest, Helpers) {
    LoadLedge();
    vec3_t v = {300, 40, 7};
    AAS_ApplyFriction(v, 6, 100, 0.1f);
    EXPECT_NEAR(v[0], 300 * 0.4f, 1e-3);
    EXPECT_EQ(v[2], 7);
    vec3_t slow = {10, 0, 0};
    AAS_ApplyFriction(slow, 6, 100, 0.1f);  // below the stop speed: as if it were 100
    EXPECT_EQ(slow[0], 0);
    vec3_t a = {0, 0, 0}, dir = {1, 0, 0};
    AAS_Accelerate(a, 0.1f, dir, 320, 10);
    EXPECT_FLOAT_EQ(a[0], 320);
    AAS_Accelerate(a, 0.1f, dir, 320, 10);
    EXPECT_FLOAT_EQ(a[0], 320);

    vec3_t up = {0, -1, 0}, down = {0, -2, 0}, yaw = {0, 90, 0}, out;
    AAS_SetMovedir(up, out);
    EXPECT_EQ(out[2], 1);
    AAS_SetMovedir(down, out);
    EXPECT_EQ(out[2], -1);
    AAS_SetMovedir(yaw, out);
    EXPECT_NEAR(out[1], 1, 1e-6);

    vec3_t floorPoint = {-128, 0, 0.25f}, air = {-128, 0, 64}, pit = {128, 0, -300};
    EXPECT_EQ(AAS_OnGround(floorPoint, PRESENCE_NORMAL, -1), 1);
    EXPECT_EQ(AAS_OnGround(air, PRESENCE_NORMAL, -1), 0);
    EXPECT_EQ(be->AAS_Swimming(pit), 0);
    vec3_t drop = {-128, 0, 64}, mins = {-15, -15, -24}, maxs = {15, 15, 32};
    EXPECT_EQ(AAS_DropToFloor(drop, mins, maxs), 1);
    EXPECT_NEAR(drop[2], 24, 0.2);

    float speed;
    vec3_t start = {0, 0, 0}, near = {200, 0, 0}, far = {2000, 0, 0};
    EXPECT_EQ(AAS_HorizontalVelocityForJump(270, start, near, &speed), 1);
    EXPECT_NEAR(speed, 200 / (2 * 270.0f / 800), 0.01);
    EXPECT_EQ(AAS_HorizontalVelocityForJump(270, start, far, &speed), 0);
    EXPECT_EQ(speed, 320);
    vec3_t aboveFloor = {-128, 0, 24};
    EXPECT_GT(AAS_RocketJumpZVelocity(aboveFloor), 270);
}
