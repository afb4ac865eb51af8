// MD3 models in the built room on the offscreen context: the two-frame box
// on the pedestal lit from the light grid, drawn through its vertex arrays
// and through the processor path (a shader of deforms that move nothing),
// and between its frames.
#include "renderergl2/gl2_room_fixture.h"

namespace {

// The box's front face (facing -x, the view); its middle across.
const float kFront = RR_MODEL_SPOT[0] - 16, kMid = RR_MODEL_SPOT[1];

class GL2RoomModelTest : public GL2RoomTest {
   protected:
    qhandle_t morph = 0, still = 0;
    void SetUp() override {
        GL2RoomTest::SetUp();
        morph = rx->RegisterModel(RR_MODEL_MORPH);
        still = rx->RegisterShader(RR_SKIN_DEFORMED);
        ASSERT_NE(morph, 0);
        ASSERT_NE(still, 0);
    }
    void DrawModel(int frame, int oldframe, float backlerp, qhandle_t shader = 0) {
        DrawRoom([&] {
            refEntity_t e = RR_ModelEntity(morph, frame, oldframe, backlerp);
            e.customShader = shader;
            rx->AddRefEntityToScene(&e);
        });
    }
    // The window's pixels around the model.
    std::string Around(void) const {
        const rrPixel_t low = RR_Project(view, kFront, kMid + 40, 16), high = RR_Project(view, kFront, kMid - 40, 112);
        return GLPixels(low.x, 479 - low.y, high.x - low.x, low.y - high.y);
    }
};

// The entity's light from the grid: ambient scaled by r_ambientScale (0.6)
// plus the least light, directed in full on a face that looks at the light;
// the grid's bytes take the map's overbright shift.
rgb_t GridLit(float facing) {
    const float shift = (float)(1 << (r_mapOverBrightBits->integer - tr.overbrightBits));
    const float ambient = RR_GRID_AMBIENT * shift * 0.6f + 32 * tr.identityLight, directed = RR_GRID_DIRECTED * shift;
    // the light is clamped to 1, the picture scaled up by the display's
    // overbright bits at its end
    const float light = std::min(255.0f, ambient + directed * facing) / 255 * (float)(1 << tr.overbrightBits);
    rgb_t out;
    for (int i = 0; i < 3; i++) out[i] = std::min(255, (int)(RR_SKIN_RGB[i] * light));
    return out;
}

}  // namespace

TEST_F(GL2RoomModelTest, TheBoxStandsWhereItsOriginProjectsLitFromTheGrid) {
    DrawRoom();
    const rgb_t pedestalWall = PixelAt(kFront, kMid, 48);
    DrawModel(0, 0, 0);
    // its front faces the grid's light: texture x (ambient + directed)
    EXPECT_TRUE(Near(Pixel(RR_Project(view, RR_MODEL_SPOT)), GridLit(1), 4));
    EXPECT_TRUE(Near(PixelAt(kFront, kMid + 10, 40), GridLit(1), 4));
    EXPECT_FALSE(Near(pedestalWall, GridLit(1), 12));
    // beside it and above it the far wall
    const rgb_t wall = RR_Lit(RR_WALL_A, RR_LIGHTMAPS[0]);
    EXPECT_TRUE(Near(PixelAt(kFront, kMid + 24, 48), wall, 3));
    EXPECT_TRUE(Near(PixelAt(kFront, kMid - 24, 48), wall, 3));
    EXPECT_TRUE(Near(PixelAt(kFront, kMid, 72), wall, 3));
}

TEST_F(GL2RoomModelTest, HalfwayBetweenFramesDrawsTheBlendedShape) {
    const rgb_t lit = GridLit(1), wall = RR_Lit(RR_WALL_A, RR_LIGHTMAPS[0]);
    struct row_t {
        int frame, oldframe;
        float backlerp;
        float top;  // the top of the box drawn
    };
    const row_t rows[] = {{0, 0, 0, 64}, {1, 1, 0, 96}, {1, 0, 0.5f, 80}, {0, 1, 0.5f, 80}, {1, 0, 0.25f, 88}};
    for (const row_t &r : rows) {
        SCOPED_TRACE(testing::Message() << "frame " << r.frame << " from " << r.oldframe << " back " << r.backlerp);
        DrawModel(r.frame, r.oldframe, r.backlerp);
        EXPECT_TRUE(Near(PixelAt(kFront, kMid, r.top - 4), lit, 4));
        EXPECT_TRUE(Near(PixelAt(kFront, kMid, r.top + 4), wall, 3));
    }
}

TEST_F(GL2RoomModelTest, TheProcessorPathDrawsWhatTheVertexArraysDraw) {
    for (float backlerp : {0.0f, 0.5f}) {
        SCOPED_TRACE(backlerp);
        DrawModel(1, 0, backlerp);
        const std::string vao = Around();
        const int staticDraws = backEnd.pc.c_staticVaoDraws;  // this frame's
        DrawModel(1, 0, backlerp, still);
        const std::string processor = Around();
        // the deformed one went through the batch, not its own arrays
        EXPECT_LT(backEnd.pc.c_staticVaoDraws, staticDraws);
        ASSERT_EQ(vao.size(), processor.size());
        int differing = 0, worst = 0;
        for (size_t i = 0; i < vao.size(); i++) {
            const int d = abs((uint8_t)vao[i] - (uint8_t)processor[i]);
            differing += d != 0;
            worst = std::max(worst, d);
        }
        EXPECT_LE(worst, 1) << differing << " of " << vao.size() << " channels differ";
        // and the model is there at all
        EXPECT_TRUE(Near(PixelAt(kFront, kMid, 48), GridLit(1), 4));
    }
}
