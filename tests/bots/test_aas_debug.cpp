// Debug drawing of the navigation data through the server's own debug-line
// and debug-polygon services, whose table the tests read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "bots/aas_fixture.h"

namespace {

struct Line {
    float start[3], end[3];
    int color;
};

bool Near(const float *a, const float *b) {
    for (int i = 0; i < 3; i++)
        if (std::fabs(a[i] - b[i]) > 1e-3f) return false;
    return true;
}

// The line a debug record shows: the server widens it into a quadrilateral
// about the line, points 0 and 1 across its start, 2 and 3 across its end.
Line RecordLine(int handle) {
    const bot_debugpoly_t &p = debugpolygons[handle];
    Line l{};
    for (int i = 0; i < 3; i++) {
        l.start[i] = (p.points[0][i] + p.points[1][i]) * 0.5f;
        l.end[i] = (p.points[2][i] + p.points[3][i]) * 0.5f;
    }
    l.color = p.color;
    return l;
}

std::string Describe(const std::vector<Line> &lines) {
    std::string s;
    for (const Line &l : lines) {
        char buf[160];
        snprintf(buf, sizeof(buf), "(%g %g %g)-(%g %g %g) c%d\n", l.start[0], l.start[1], l.start[2], l.end[0], l.end[1], l.end[2],
                 l.color);
        s += buf;
    }
    return s;
}

// The same lines, in any order.
bool SameLines(std::vector<Line> got, const std::vector<Line> &want) {
    if (got.size() != want.size()) return false;
    for (const Line &w : want) {
        auto it = std::find_if(got.begin(), got.end(),
                               [&](const Line &g) { return g.color == w.color && Near(g.start, w.start) && Near(g.end, w.end); });
        if (it == got.end()) return false;
        got.erase(it);
    }
    return true;
}

}  // namespace

// The four rooms of the fixture's map (regions 1 to 4, areas 1 to 4), and
// the server's debug table with room for every handle the library keeps.
class AasDebugDraw : public AasBspTest {
  protected:
    enum { FLOOR, ROOM1, ROOM2, ROOM3, ROOM4 };

    void SetUp() override {
        AasBspTest::SetUp();
        Cvar_Get("bot_maxdebugpolys", "10000", 0);
        SV_BotInitBotLib();  // the server's table and binding
        ASSERT_NE(debugpolygons, nullptr);
        be = botlib_export;
        memset(&aasdebug, 0, sizeof(aasdebug));
    }

    void TearDown() override {
        SV_BotFreeDebugPolygons();
        bot_maxdebugpolys = 0;
        AasBspTest::TearDown();
    }

    void Load(const std::function<void(AasBuilder &)> &configure = nullptr) { LoadWorld("", nullptr, configure); }

    static int RecordsInUse() {
        int n = 0;
        for (int i = 0; i < bot_maxdebugpolys; i++) n += debugpolygons[i].inuse ? 1 : 0;
        return n;
    }

    // The lines of the pool's visible slots.
    static std::vector<Line> PoolLines() {
        std::vector<Line> out;
        for (int i = 0; i < MAX_DEBUGLINES; i++)
            if (aasdebug.debuglines[i] && aasdebug.debuglinevisible[i]) out.push_back(RecordLine(aasdebug.debuglines[i]));
        return out;
    }

    // The records of the library's polygon table, in slot order.
    static std::vector<const bot_debugpoly_t *> Polygons() {
        std::vector<const bot_debugpoly_t *> out;
        for (int i = 0; i < MAX_DEBUGPOLYGONS; i++)
            if (aasdebug.debugpolygons[i]) out.push_back(&debugpolygons[aasdebug.debugpolygons[i]]);
        return out;
    }

    // The rooms whose floor a polygon lies in, in drawing order.
    static std::vector<int> PolygonRooms() {
        std::vector<int> rooms;
        for (const bot_debugpoly_t *p : Polygons()) {
            float x = 0;
            for (int i = 0; i < p->numPoints; i++) x += p->points[i][0] / p->numPoints;
            rooms.push_back((int)std::floor((x + 256) / 128) + 1);
        }
        return rooms;
    }

    static void Clear() {
        AAS_ClearShownDebugLines();
        AAS_ClearShownPolygons();
    }
};

TEST_F(AasDebugDraw, PoolHoldsAtMost1024VisibleLines) {
    for (int i = 0; i < MAX_DEBUGLINES; i++) {
        vec3_t start = {0, 0, 0}, end = {(float)i, 1, 0};
        AAS_DebugLine(start, end, 1 + i % 5);
    }
    EXPECT_EQ(RecordsInUse(), 1024);
    EXPECT_EQ(aasdebug.numdebuglines, 1024);
    Line last = RecordLine(aasdebug.debuglines[1023]);
    EXPECT_NEAR(last.end[0], 1023, 1e-3);
    EXPECT_EQ(last.color, 1 + 1023 % 5);

    vec3_t start = {0, 0, 0}, end = {-1, -1, -1};
    AAS_DebugLine(start, end, 2);
    EXPECT_EQ(RecordsInUse(), 1024);
    EXPECT_EQ(aasdebug.numdebuglines, 1024);

    AAS_ClearShownDebugLines();
    EXPECT_EQ(RecordsInUse(), 0);
    EXPECT_EQ(aasdebug.debuglines[0], 0);
    AAS_DebugLine(start, end, 2);
    EXPECT_EQ(aasdebug.numdebuglines, 1025);  // a new handle in slot 0
    ASSERT_NE(aasdebug.debuglines[0], 0);
    EXPECT_EQ(aasdebug.debuglines[1], 0);
    EXPECT_EQ(RecordsInUse(), 1);
    EXPECT_TRUE(SameLines({RecordLine(aasdebug.debuglines[0])}, {{{0, 0, 0}, {-1, -1, -1}, 2}}));
}

// Shapes of two or three lines take all their slots or draw nothing.
TEST_F(AasDebugDraw, ShapesTakeAllTheirLinesOrNone) {
    vec3_t o = {0, 0, 0}, up = {0, 0, 100}, normal = {0, 0, 1};
    for (int i = 0; i < MAX_DEBUGLINES - 2; i++) AAS_DebugLine(o, up, 1);
    AAS_DrawCross(o, 4, 2);
    AAS_DrawArrow(o, up, 3, 4);
    EXPECT_EQ(RecordsInUse(), 1022);
    AAS_DrawPlaneCross(o, normal, 8, 2, 5);
    EXPECT_EQ(RecordsInUse(), 1024);
    EXPECT_EQ(aasdebug.numdebuglines, 1024);
}

TEST_F(AasDebugDraw, ShapesDrawTheirLines) {
    struct Case {
        const char *name;
        std::function<void()> draw;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases = {
        {"cross",
         [] {
             vec3_t o = {1, 2, 3};
             AAS_DrawCross(o, 4, 2);
         },
         {{{5, 2, 3}, {-3, 2, 3}, 2}, {{1, 6, 3}, {1, -2, 3}, 2}, {{1, 2, 7}, {1, 2, -1}, 2}}},
        {"plane cross on z = 8",
         [] {
             vec3_t p = {0, 0, 0}, n = {0, 0, 1};
             AAS_DrawPlaneCross(p, n, 8, 2, 5);
         },
         {{{-6, -6, 8}, {6, 6, 8}, 5}, {{6, -6, 8}, {-6, 6, 8}, 5}}},
        {"plane cross on a slope",
         [] {
             vec3_t p = {0, 0, 0}, n = {0.6f, 0, 0.8f};
             AAS_DrawPlaneCross(p, n, 8, 2, 1);
         },
         {{{-6, -6, 14.5f}, {6, 6, 5.5f}, 1}, {{6, -6, 5.5f}, {-6, 6, 14.5f}, 1}}},
        // straight up the side is (1, 0, 0)
        {"arrow up",
         [] {
             vec3_t s = {0, 0, 0}, e = {0, 0, 100};
             AAS_DrawArrow(s, e, 3, 4);
         },
         {{{0, 0, 0}, {0, 0, 100}, 3}, {{6, 0, 94}, {0, 0, 100}, 4}, {{-6, 0, 94}, {0, 0, 100}, 4}}},
        {"arrow along x",
         [] {
             vec3_t s = {0, 0, 0}, e = {10, 0, 0};
             AAS_DrawArrow(s, e, 1, 2);
         },
         {{{0, 0, 0}, {10, 0, 0}, 1}, {{4, -6, 0}, {10, 0, 0}, 2}, {{4, 6, 0}, {10, 0, 0}, 2}}},
        {"bounding box",
         [] {
             vec3_t o = {100, 0, 0}, mins = {-1, -2, -3}, maxs = {1, 2, 3};
             AAS_ShowBoundingBox(o, mins, maxs);
         },
         {{{101, 2, 3}, {99, 2, 3}, 1},     {{101, 2, -3}, {99, 2, -3}, 1},   {{101, 2, 3}, {101, 2, -3}, 1},
          {{99, 2, 3}, {99, -2, 3}, 1},     {{99, 2, -3}, {99, -2, -3}, 1},   {{99, 2, 3}, {99, 2, -3}, 1},
          {{99, -2, 3}, {101, -2, 3}, 1},   {{99, -2, -3}, {101, -2, -3}, 1}, {{99, -2, 3}, {99, -2, -3}, 1},
          {{101, -2, 3}, {101, 2, 3}, 1},   {{101, -2, -3}, {101, 2, -3}, 1}, {{101, -2, 3}, {101, -2, -3}, 1}}},
    };
    for (const Case &c : cases) {
        AAS_ClearShownDebugLines();
        c.draw();
        std::vector<Line> got = PoolLines();
        EXPECT_TRUE(SameLines(got, c.lines)) << c.name << "\n" << Describe(got);
    }
}

TEST_F(AasDebugDraw, PermanentLinesStayOutsideThePool) {
    vec3_t o = {0, 0, 0};
    AAS_DrawPermanentCross(o, 8, 3);
    EXPECT_EQ(PoolLines().size(), 3u);
    EXPECT_EQ(RecordsInUse(), 6);
    AAS_ClearShownDebugLines();
    EXPECT_EQ(RecordsInUse(), 3);
}

TEST_F(AasDebugDraw, NumbersOutOfRangeDrawNothing) {
    Load();
    struct Case {
        std::function<void()> draw;
        std::string message;
    };
    const int faces = aasworld.numFaces, areas = aasworld.numAreas;
    const std::vector<Case> cases = {
        {[=] { AAS_ShowFace(faces); }, "facenum " + std::to_string(faces) + " out of range\n"},
        {[] { AAS_ShowFace(-1); }, "facenum -1 out of range\n"},
        {[=] { AAS_ShowFacePolygon(faces, 1, 0); }, "facenum " + std::to_string(faces) + " out of range\n"},
        {[=] { AAS_ShowArea(areas, 0); }, "area " + std::to_string(areas) + " out of range [0, " + std::to_string(areas) + "]\n"},
        {[=] { AAS_ShowAreaPolygons(-1, 1, 0); }, "area -1 out of range [0, " + std::to_string(areas) + "]\n"},
        {[=] { AAS_ShowReachableAreas(areas); }, "area " + std::to_string(areas) + " out of range"},
    };
    for (const Case &c : cases) {
        std::string said = TH_Printed(c.draw);
        EXPECT_NE(said.find("Error: " + c.message), std::string::npos) << said;
        EXPECT_EQ(RecordsInUse(), 0) << c.message;
    }
    // an edge number past the table: the face's other edges are still drawn
    aasworld.edgeIndex[aasworld.faces[1].firstedge] = aasworld.numEdges;
    std::string said = TH_Printed([] { AAS_ShowFace(1); });
    EXPECT_NE(said.find("edgenum " + std::to_string(aasworld.numEdges) + " out of range\n"), std::string::npos) << said;
    EXPECT_EQ(PoolLines().size(), 3u);
}

// A face: its edges in colours 1, 2, 3, 4 and its normal, 20 units long
// from the first vertex of its first edge.
TEST_F(AasDebugDraw, ShowFaceDrawsEdgesAndNormal) {
    Load();
    const int facenum = aasworld.faceIndex[aasworld.areas[1].firstface + 4];  // room 1's floor
    const aasFace_t &face = aasworld.faces[facenum];
    ASSERT_EQ(face.numedges, 4);
    std::vector<Line> want;
    for (int i = 0; i < 4; i++) {
        int e = std::abs(aasworld.edgeIndex[face.firstedge + i]);
        Line l{};
        VectorCopy(aasworld.vertexes[aasworld.edges[e].v[0]], l.start);
        VectorCopy(aasworld.vertexes[aasworld.edges[e].v[1]], l.end);
        l.color = i + 1;
        want.push_back(l);
        if (i == 0) {
            Line n{};
            VectorCopy(l.start, n.start);
            VectorCopy(l.start, n.end);
            n.end[2] += 20;  // the floor's plane faces up into the room
            n.color = 1;
            want.push_back(n);
        }
    }
    AAS_ShowFace(facenum);
    std::vector<Line> got = PoolLines();
    EXPECT_TRUE(SameLines(got, want)) << Describe(got);

    // an area's distinct edges: a box has twelve
    AAS_ClearShownDebugLines();
    AAS_ShowArea(1, 0);
    EXPECT_EQ(PoolLines().size(), 12u);
    AAS_ClearShownDebugLines();
    AAS_ShowArea(1, 1);
    EXPECT_EQ(PoolLines().size(), 4u);  // only the floor
}

// A face polygon walks the first vertex of each edge in the direction the
// face uses it, backwards when flipped; an area's polygons are flipped where
// the area lies behind the face.
TEST_F(AasDebugDraw, FacePolygonsFollowTheEdgeOrder) {
    Load([](AasBuilder &ab) {
        ab.SetLadder(ROOM1, 1);
    });
    const int shared = aasworld.faceIndex[aasworld.areas[1].firstface + 1];
    ASSERT_GT(shared, 0);
    // the builder walks a wall on x round y, then z
    const std::vector<std::vector<float>> corners = {{-128, -64, 0}, {-128, 64, 0}, {-128, 64, 128}, {-128, -64, 128}};
    auto Points = [](const bot_debugpoly_t *p) {
        std::vector<std::vector<float>> out;
        for (int i = 0; i < p->numPoints; i++) out.push_back({p->points[i][0], p->points[i][1], p->points[i][2]});
        return out;
    };

    AAS_ShowFacePolygon(shared, 2, 0);
    AAS_ShowFacePolygon(shared, 3, 1);
    std::vector<const bot_debugpoly_t *> polys = Polygons();
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0]->color, 2);
    EXPECT_EQ(Points(polys[0]), corners);
    std::vector<std::vector<float>> reversed(corners.rbegin(), corners.rend());
    EXPECT_EQ(Points(polys[1]), reversed);

    // room 2 uses the shared ladder face from behind; its floor from the front
    AAS_ClearShownPolygons();
    AAS_ShowAreaPolygons(2, 5, 1);
    polys = Polygons();
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(Points(polys[0]), reversed);
    EXPECT_EQ(polys[1]->points[0][2], 0);
    EXPECT_EQ(polys[1]->color, 5);
    AAS_ClearShownPolygons();
    AAS_ShowAreaPolygons(2, 5, 0);
    EXPECT_EQ(Polygons().size(), 6u);
    AAS_ClearShownPolygons();
    EXPECT_EQ(RecordsInUse(), 0);
}

// Called every frame, the cycler shows each of room 1's three reachabilities
// for 1.5 seconds of library time in turn, printing a line break at each
// switch, and starts over; another area starts at its first.
TEST_F(AasDebugDraw, ShowReachableAreasSwitchesEvery1_5Seconds) {
    Load([](AasBuilder &ab) {
        for (int to : {ROOM2, ROOM3, ROOM4})
            ab.AddReachability({.fromRegion = ROOM1, .toRegion = to, .start = {-140, 0, 24}, .end = {(float)to * 10, 0, 24}});
        ab.AddReachability({.fromRegion = ROOM2, .toRegion = ROOM1, .start = {-60, 0, 24}, .end = {-150, 0, 24}});
    });
    // the arrow's shaft tells which reachability is shown
    auto Shown = [] {
        for (const Line &l : PoolLines())
            if (l.color == 3) return l;
        return Line{};
    };
    std::vector<std::pair<float, float>> switches;  // time, shaft end x
    float shownEnd = -1;
    int breaks = 0;
    for (int frame = 0; frame <= 140; frame++) {
        float time = 10 + frame * 0.05f;
        ASSERT_EQ(be->Export_BotLibStartFrame(time), 0);
        Clear();
        std::string said = TH_Printed([] { AAS_ShowReachableAreas(1); });
        breaks += said == "\n";
        Line shaft = Shown();
        EXPECT_EQ(shaft.start[0], -140);
        if (shaft.end[0] != shownEnd) {
            switches.push_back({time, shaft.end[0]});
            shownEnd = shaft.end[0];
        }
        // the destination's floor in colour 5
        std::vector<const bot_debugpoly_t *> polys = Polygons();
        ASSERT_EQ(polys.size(), 1u);
        EXPECT_EQ(polys[0]->color, 5);
    }
    ASSERT_EQ(switches.size(), 5u);
    EXPECT_EQ(breaks, 5);
    const float ends[5] = {20, 30, 40, 20, 30};
    for (size_t i = 0; i < switches.size(); i++) {
        EXPECT_EQ(switches[i].second, ends[i]) << i;
        if (i) {
            EXPECT_NEAR(switches[i].first - switches[i - 1].first, 1.525f, 0.03f) << i;
        }
    }

    // room 2: its first reachability, once 1.5 seconds have passed
    float time = 20;
    be->Export_BotLibStartFrame(time);
    Clear();
    AAS_ShowReachableAreas(2);
    EXPECT_EQ(Shown().end[0], -150);
}

// The flood draws the ground faces of every area of the start's cluster it
// can reach through faces and reachabilities, each once; other clusters and
// view portals stop it.
TEST_F(AasDebugDraw, FloodAreasStaysInItsCluster) {
    struct Case {
        const char *name;
        bool reachToRoom4, room2ViewPortal;
        std::vector<int> rooms;
    };
    const Case cases[] = {
        {"faces only", false, false, {1, 2}},
        {"a reachability past the other cluster", true, false, {1, 2, 4}},
        {"a view portal", true, true, {1, 4}},
    };
    for (const Case &c : cases) {
        Load([&](AasBuilder &ab) {
            for (int room : {ROOM1, ROOM2, ROOM4}) ab.SetCluster(room, 1);
            ab.SetCluster(ROOM3, 2);
            if (c.room2ViewPortal) ab.SetContents(ROOM2, AREACONTENTS_VIEWPORTAL);
            if (c.reachToRoom4) ab.AddReachability({.fromRegion = ROOM1, .toRegion = ROOM4});
        });
        Clear();
        AAS_FloodAreasFromArea(1);
        std::vector<int> rooms = PolygonRooms();
        EXPECT_EQ(rooms, c.rooms) << c.name;
        for (const bot_debugpoly_t *p : Polygons()) EXPECT_EQ(p->color, 1) << c.name;
    }
}

// A row of 20,000 areas: the flood from a point in the first runs to the far
// end (only the last area keeps a ground face to draw).
TEST_F(AasDebugDraw, FloodAreasOverA20000AreaChain) {
    mb = MapBuilder();
    mb.AddRegion({0, -32, 0}, {160000, 32, 64}, 0, 0);
    LoadWorld("", nullptr, [](AasBuilder &ab) { ab.SetSlices(0, 0, 20000); });
    ASSERT_EQ(aasworld.numAreas, 20001);
    const aasArea_t &last = aasworld.areas[20000];
    for (int f = 1; f < aasworld.numFaces; f++)
        if (aasworld.faces[f].frontarea != 20000 && aasworld.faces[f].backarea != 20000) aasworld.faces[f].faceflags &= ~FACE_GROUND;
    vec3_t origin = {4, 0, 32};
    ASSERT_EQ(AAS_PointAreaNum(origin), 1);

    AAS_FloodAreas(origin);
    std::vector<const bot_debugpoly_t *> polys = Polygons();
    ASSERT_EQ(polys.size(), 1u);
    for (int i = 0; i < polys[0]->numPoints; i++) {
        EXPECT_GE(polys[0]->points[i][0], last.mins[0]);
        EXPECT_LE(polys[0]->points[i][0], last.maxs[0]);
    }
}

// A jump: beside the arrow, a cross of size 4 in colour 3 marks where the
// run-up starts.
TEST_F(AasDebugDraw, JumpReachabilityMarksItsRunUp) {
    Load();
    aasReachability_t reach{};
    reach.areanum = 2;
    reach.traveltype = TRAVEL_JUMP;
    VectorSet(reach.start, -140, 0, 24);
    VectorSet(reach.end, -100, 0, 24);
    AAS_ShowReachability(&reach);
    std::vector<Line> cross;
    for (const Line &l : PoolLines()) {
        float d[3];
        VectorSubtract(l.end, l.start, d);
        if (l.color == 3 && std::fabs(VectorLength(d) - 8) < 1e-3f) cross.push_back(l);
    }
    ASSERT_EQ(cross.size(), 3u) << Describe(PoolLines());
    for (int axis = 0; axis < 3; axis++) {
        float mid[3];
        for (int i = 0; i < 3; i++) mid[i] = (cross[axis].start[i] + cross[axis].end[i]) * 0.5f;
        float first[3];
        for (int i = 0; i < 3; i++) first[i] = (cross[0].start[i] + cross[0].end[i]) * 0.5f;
        EXPECT_TRUE(Near(mid, first)) << axis;
        EXPECT_NEAR(cross[axis].start[axis] - cross[axis].end[axis], 8, 1e-3f) << axis;
    }
    EXPECT_EQ(Polygons().size(), 1u);  // room 2's floor
}

TEST_F(AasDebugDraw, TestPredictionClearsThePoolAndDrawsItsTraces) {
    Load();
    vec3_t start = {0, 0, 0}, end = {1, 1, 1};
    AAS_DebugLine(start, end, 4);  // an old line, cleared first
    vec3_t origin = {-192, 0, 25}, dir = {1, 0, 0.5f};
    AAS_TestMovementPrediction(-1, origin, dir);
    std::vector<Line> lines = PoolLines();
    ASSERT_FALSE(lines.empty());
    for (const Line &l : lines) EXPECT_EQ(l.color, LINECOLOR_RED) << Describe(lines);
    EXPECT_NEAR(lines[0].start[0], origin[0], 1e-3f) << Describe(lines);  // from the origin, forward and up
    EXPECT_GT(lines[0].end[2], lines[0].start[2]) << Describe(lines);
    EXPECT_EQ(dir[2], 0.0f);  // out of the water the jump is flat
}
