// move_fixture.h -- bot movement tests over builder maps: the worlds the
// movement tests share, move states made from an init record, and a frame
// loop that applies a bot's elementary input through the library's own
// movement prediction.
#pragma once

#include "bots/aas_fixture.h"

class BotMoveTest : public AasRowTest {
   protected:
    static constexpr int kClient = 1;  // the bot's client and entity number
    float now = 1;                     // library time of the latest frame

    // Loads the map (mb, described by the test) with the entity text and
    // runs frames until its world is ready (the library computes what the
    // file lacks).
    void LoadReady(const std::string &entities = "{\n\"classname\" \"worldspawn\"\n}\n",
                   const std::function<void(AasBuilder &)> &configure = nullptr) {
        LoadWorld(entities, nullptr, configure);
        FramesUntilInitialized(now);
        ASSERT_TRUE(AAS_Initialized());
        Frame(1);
    }

    // Starts a library frame `seconds` after the previous one.
    void Frame(float seconds) {
        now += seconds;
        ASSERT_EQ(be->Export_BotLibStartFrame(now), 0);
    }

    // A move state for a standing bot at the origin, initialised as the
    // game does every frame; the bot's input is cleared.
    int NewBot(mbVec3 origin, int moveFlags = MOVEFLAG_ON_GROUND, mbVec3 velocity = {0, 0, 0}, mbVec3 viewAngles = {0, 0, 0}) {
        int handle = be->BotAllocMoveState();
        EXPECT_NE(handle, 0);
        InitBot(handle, origin, moveFlags, velocity, viewAngles);
        return handle;
    }
    void InitBot(int handle, mbVec3 origin, int moveFlags = MOVEFLAG_ON_GROUND, mbVec3 velocity = {0, 0, 0},
                 mbVec3 viewAngles = {0, 0, 0}) {
        botInitMove_t init{};
        SetVec(init.origin, origin);
        SetVec(init.velocity, velocity);
        SetVec(init.viewAngles, viewAngles);
        init.viewOffset[2] = 26;
        init.entityNum = kClient;
        init.client = kClient;
        init.thinkTime = 0.1f;
        init.presenceType = PRESENCE_NORMAL;
        init.moveFlags = moveFlags;
        be->BotInitMoveState(handle, &init);
        be->EA_ResetInput(kClient);
        be->EA_ResetInput(kClient);  // twice: no jumped-last-frame bit either
    }
    static botMoveState_t *State(int handle) { return BotMoveStateFromHandle(handle); }

    // The bot's input for the frame so far.
    botInput_t Input() {
        botInput_t input{};
        be->EA_GetInput(kClient, 0.1f, &input);
        return input;
    }

    // One frame of a travel handler (finish: the in-air one) along the record.
    botMoveResult_t Travel(int handle, const aasReachability_t &r, int finish = 0) {
        botTravelHandler_t handler = nullptr;
        EXPECT_TRUE(BotTravelHandler(r.traveltype & TRAVELTYPE_MASK, finish, &handler));
        aasReachability_t copy = r;
        return handler ? handler(State(handle), &copy) : botMoveResult_t{};
    }
    static aasReachability_t Reach(int type, int area, mbVec3 start, mbVec3 end, int facenum = 0, int edgenum = 0) {
        aasReachability_t r{};
        r.traveltype = type;
        r.areanum = area;
        SetVec(r.start, start);
        SetVec(r.end, end);
        r.facenum = facenum;
        r.edgenum = edgenum;
        return r;
    }
    static botGoal_t Goal(mbVec3 origin, int area) {
        botGoal_t g{};
        SetVec(g.origin, origin);
        g.areaNum = area;
        return g;
    }
    static void SetVec(vec3_t v, mbVec3 m) {
        v[0] = m.x;
        v[1] = m.y;
        v[2] = m.z;
    }

    // The simulated game's frame for one bot: the move state from the body,
    // the movement call, then the bot's elementary input applied through the
    // library's movement prediction for one 0.1 s frame; movers are
    // reported again (the frame start drops entities not updated).
    struct Body {
        int handle;
        vec3_t origin, velocity, viewAngles;
        bool onMover = false;  // standing on a mover after the last frame
    };
    void SimulateFrame(Body &b, const std::function<void(int handle)> &think) {
        Frame(0.1f);
        if (movers) movers();
        int onGround = b.onMover || AAS_OnGround(b.origin, PRESENCE_NORMAL, kClient);
        InitBot(b.handle, {b.origin[0], b.origin[1], b.origin[2]}, onGround ? MOVEFLAG_ON_GROUND : 0,
                {b.velocity[0], b.velocity[1], b.velocity[2]}, {b.viewAngles[0], b.viewAngles[1], b.viewAngles[2]});
        think(b.handle);
        botInput_t in = Input();
        vec3_t cmdmove, dir = {in.dir[0], in.dir[1], 0};
        VectorNormalize(dir);
        VectorScale(dir, in.speed, cmdmove);
        if (in.actionFlags & (ACTION_JUMP | ACTION_DELAYEDJUMP | ACTION_MOVEUP)) cmdmove[2] = 400;
        int presence = (in.actionFlags & ACTION_CROUCH) ? PRESENCE_CROUCH : PRESENCE_NORMAL;
        if (in.actionFlags & ACTION_CROUCH) cmdmove[2] = -400;
        aasClientMove_t move;
        be->AAS_PredictClientMovement(&move, kClient, b.origin, presence, onGround, b.velocity, cmdmove, 1, 1, 0.1f, 0, 0, qfalse);
        VectorCopy(move.endPos, b.origin);
        VectorCopy(move.velocity, b.velocity);
        // the prediction knows no movers: the game stands the bot on them
        b.onMover = standOnMovers && standOnMovers(b);
    }
    std::function<bool(Body &)> standOnMovers;  // after a move: 1 when it left the bot standing on a mover
    std::function<void()> movers;               // reports the movers each simulated frame

    // Frames of move-to-goal until the bot stands on ground in the goal's
    // area, at most maxFrames; the frames it took (maxFrames when it never
    // arrived).
    int MoveUntilInGoalArea(Body &b, const botGoal_t &goal, int maxFrames = 300) {
        int frames = 0;
        auto arrived = [&] {
            return BotReachabilityArea(b.origin, kClient) == goal.areaNum && AAS_OnGround(b.origin, PRESENCE_NORMAL, kClient);
        };
        for (; frames < maxFrames && !arrived(); frames++) {
            SimulateFrame(b, [&](int handle) {
                botGoal_t g = goal;
                botMoveResult_t result{};
                be->BotMoveToGoal(&result, handle, &g, TFL_DEFAULT);
            });
        }
        return frames;
    }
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
