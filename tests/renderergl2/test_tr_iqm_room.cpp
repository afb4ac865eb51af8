// An animated IQM model in the built room on the offscreen context: skinned
// by the programs from its vertex arrays, and on the processor (a shader of
// deforms that move nothing; a copy loaded while the programs hold fewer
// bones than its skeleton) gives the same pixels.
#include <algorithm>

#include "renderergl2/gl2_room_fixture.h"
#include "support/iqm_writer.h"

namespace {

class GL2RoomIqmTest : public GL2RoomTest {
   protected:
    qhandle_t vao = 0, processor = 0, still = 0;
    void SetUp() override {
        GL2RoomTest::SetUp();
        // a disk of 32 rim vertexes on three joints that turn by frame, a fan
        // of both windings
        mwIqm ring = MW_IqmTangents(MW_IqmModel(1, 32, 3, 2, 3, RR_SKIN));
        ring.triangles.clear();
        for (uint32_t v = 1; v + 1 < 32; v++) ring.triangles.push_back({0, v, v + 1}), ring.triangles.push_back({0, v + 1, v});
        ring.meshes[0].numTriangles = (uint32_t)ring.triangles.size();
        const std::string file = MW_Iqm(ring);
        for (const char *name : {"models/room/ring.iqm", "models/room/ring_cpu.iqm"})
            TH_WriteFile(base.path, (std::string(BASEGAME "/") + name).c_str(), file.data(), file.size());
        ASSERT_GT(glRefConfig.maxAnimatedBones, 3);
        vao = rx->RegisterModel("models/room/ring.iqm");
        const int bones = glRefConfig.maxAnimatedBones;
        glRefConfig.maxAnimatedBones = 2;  // this copy keeps no vertex arrays
        processor = rx->RegisterModel("models/room/ring_cpu.iqm");
        glRefConfig.maxAnimatedBones = bones;
        still = rx->RegisterShader(RR_SKIN_DEFORMED);
        ASSERT_GT(vao, 0);
        ASSERT_GT(processor, 0);
        ASSERT_NE(still, 0);
        const iqmModelData_t *a = (const iqmModelData_t *)R_GetModelByHandle(vao)->modelData;
        const iqmModelData_t *b = (const iqmModelData_t *)R_GetModelByHandle(processor)->modelData;
        ASSERT_EQ(a->num_vaoSurfaces, 1);
        ASSERT_EQ(b->num_vaoSurfaces, 0);
    }
    // The disk stood up facing the view (its z along -x), turned by the frames.
    void DrawRing(qhandle_t model, float backlerp, qhandle_t shader = 0) {
        DrawRoom([&] {
            refEntity_t e = RR_ModelEntity(model, 1, 0, backlerp);
            VectorSet(e.axis[0], 0, 1, 0);
            VectorSet(e.axis[1], 0, 0, 1);
            VectorSet(e.axis[2], 1, 0, 0);
            e.customShader = shader;
            rx->AddRefEntityToScene(&e);
        });
    }
    // The window's pixels around the model.
    std::string Around(void) const {
        const rrPixel_t low = RR_Project(view, RR_MODEL_SPOT[0], RR_MODEL_SPOT[1] + 24, RR_MODEL_SPOT[2] - 24);
        const rrPixel_t high = RR_Project(view, RR_MODEL_SPOT[0], RR_MODEL_SPOT[1] - 24, RR_MODEL_SPOT[2] + 24);
        return GLPixels(low.x, 479 - low.y, high.x - low.x, low.y - high.y);
    }
};

int Worst(const std::string &a, const std::string &b, int *differing) {
    int worst = 0;
    *differing = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        const int d = abs((uint8_t)a[i] - (uint8_t)b[i]);
        *differing += d != 0;
        worst = std::max(worst, d);
    }
    return worst;
}

}  // namespace

TEST_F(GL2RoomIqmTest, TheProcessorDrawsWhatThePrograms) {
    DrawRoom();
    const std::string empty = Around();
    for (float backlerp : {0.0f, 0.5f}) {
        SCOPED_TRACE(backlerp);
        DrawRing(vao, backlerp);
        const std::string programs = Around();
        const int staticDraws = backEnd.pc.c_staticVaoDraws;
        int differing = 0;
        Worst(programs, empty, &differing);
        EXPECT_GT(differing, 1000) << "the disk is drawn";

        DrawRing(vao, backlerp, still);
        EXPECT_LT(backEnd.pc.c_staticVaoDraws, staticDraws);  // through the batch
        const std::string deformed = Around();
        DrawRing(processor, backlerp);
        const std::string large = Around();
        ASSERT_EQ(programs.size(), deformed.size());
        ASSERT_EQ(programs.size(), large.size());
        EXPECT_LE(Worst(programs, deformed, &differing), 2) << differing << " of " << programs.size() << " differ";
        EXPECT_LE(Worst(programs, large, &differing), 2) << differing << " of " << programs.size() << " differ";
    }
}
