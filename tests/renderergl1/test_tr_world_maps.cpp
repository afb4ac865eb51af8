// The map builder's bytes for maps without render content: what they were
// before it wrote render lumps (the collision and bot tests rely on them).
// Apart from the renderer's headers, which clash with the collision model's.
#include "collision/cm_fixture.h"

TEST(MapBuilderRender, MapsWithoutRenderContentKeepTheirBytes) {
    auto hash = [](const std::vector<uint8_t> &m) {
        uint64_t h = 1469598103934665603ull;
        for (uint8_t b : m) h = (h ^ b) * 1099511628211ull;
        return h;
    };
    std::vector<std::vector<uint8_t>> maps;
    maps.push_back(CM_ThreeRooms().Build());  // the collision tests' rooms
    {
        MapBuilder mb;
        const int water = mb.AddShader("textures/liquids/water", 0, 32);
        mb.AddBox({-512, -512, -16}, {512, 512, 0});
        mb.AddBox({100, 100, 0}, {200, 200, 64}, water);
        mb.AddBrush({-100, -100, 0}, {0, 0, 64}, {{{0.7071f, 0, 0.7071f}, 0}});
        std::vector<mbVec3> pts;
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 5; i++) pts.push_back({(float)i * 32, (float)j * 32, (i % 2) * 16.0f});
        mb.AddPatch(5, 3, pts);
        const int m = mb.AddModel();
        mb.AddBox({300, 300, 0}, {340, 340, 100}, 0, m);
        mb.AddPatch(5, 3, pts, 0, m);
        mb.SetLeafSize(1);
        mb.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n");
        maps.push_back(mb.Build());
    }
    {
        MapBuilder mb;
        mb.AddBox({-64, -64, -16}, {64, 64, 0});
        mb.EnableVisibility();
        maps.push_back(mb.Build());
    }
    // recorded with the builder before it wrote render lumps
    const std::pair<uint64_t, size_t> before[] = {
        {0x6ce745ed4d125aebull, 875}, {0x900533cdacfece47ull, 3240}, {0x092fa973903019e8ull, 610}};
    for (size_t i = 0; i < maps.size(); i++) {
        EXPECT_EQ(hash(maps[i]), before[i].first) << "map " << i;
        EXPECT_EQ(maps[i].size(), before[i].second) << "map " << i;
    }
}
