// Damaged MD3 files through RE_RegisterModel: writer output with one field
// changed, cut short or mutated at random. Each is refused with a warning
// naming the model, or loads and draws; the sanitizer preset shows that
// nothing outside the file is read.
#include <random>

#include "renderergl2/gl2_model_fixture.h"
#include "support/pk3_writer.h"

namespace {

// Overwrites four bytes at byte offset at. The cast keeps the bit pattern, so -1 is stored as four
// bytes of 0xFF.
void Put(std::string &file, size_t at, int32_t v) { PK3_Put(file, at, (uint32_t)v, 4); }
int32_t Get(const std::string &file, size_t at) { return (int32_t)PK3_Get(file, at, 4); }

}  // namespace

TEST_F(GL2ModelTest, DamagedMd3IsRefused) {
    mwMd3Layout lay;
    // Two surfaces, so that damage can also sit in the second one, which the loader reaches only
    // by following the first one's offset.
    const std::string intact = MW_Md3(MW_Md3Fan(3, {"textures/w/wall", "textures/w/wall"}), &lay);
    const size_t s0 = lay.surfaces[0], s1 = lay.surfaces[1], size = intact.size();
    // Offsets such as 92 count from the start of the file, those added to s0 or s1 from the start
    // of that surface. In the triangle case the field at 88 leads to the triangles and 8 more
    // bytes to the third index, which is set to the vertex count, one past the last valid index.
    // The looping chain has a step of 0 to the next surface.
    const struct {
        const char *what;
        std::function<void(std::string &)> apply;
    } damages[] = {
        {"frames past the end", [&](std::string &f) { Put(f, 92, (int32_t)size); }},
        {"tags past the end", [&](std::string &f) { Put(f, 96, (int32_t)size - 8); }},
        {"surfaces past the end", [&](std::string &f) { Put(f, 100, (int32_t)size + 64); }},
        {"end past the file", [&](std::string &f) { Put(f, 104, (int32_t)size + 1); }},
        {"cut short", [&](std::string &f) { f.resize(size / 2); }},
        {"only the header's start", [&](std::string &f) { f.resize(40); }},
        {"a chain that loops", [&](std::string &f) { Put(f, s0 + 104, 0); }},
        {"vertexes past the end", [&](std::string &f) { Put(f, s1 + 100, (int32_t)(size - s1)); }},
        {"triangle index = vertex count", [&](std::string &f) { Put(f, s1 + Get(f, s1 + 88) + 8, Get(f, s1 + 80)); }},
        {"surface frames 2 under 3", [&](std::string &f) { Put(f, s1 + 72, 2); }},
        {"tags -1", [&](std::string &f) { Put(f, 80, -1); }},
        {"surfaces -1", [&](std::string &f) { Put(f, 84, -1); }},
        {"shaders -1", [&](std::string &f) { Put(f, s0 + 76, -1); }},
        {"vertexes -1", [&](std::string &f) { Put(f, s0 + 80, -1); }},
        {"triangles -1", [&](std::string &f) { Put(f, s0 + 84, -1); }},
    };
    int n = 0;
    for (const auto &d : damages) {
        // Starts again from the intact bytes, so a case has one fault and the faults don't add up.
        std::string file = intact;
        d.apply(file);
        const std::string name = "models/bad" + std::to_string(n++) + ".md3";
        Write(name, file);
        std::string out;
        EXPECT_EQ(Model(name.c_str(), &out), 0) << d.what;
        EXPECT_NE(out.find("R_LoadMD3: " + name + " has broken structure.\n"), std::string::npos) << d.what << ": " << out;
    }
    // The same bytes without damage must load, otherwise the refusals above would prove nothing.
    Write("models/good.md3", intact);
    EXPECT_GT(Model("models/good.md3"), 0);
}

// Random bytes changed in writer models of one to three levels: every
// registration either refuses or gives a model whose scene and tags work.
TEST_F(GL2ModelTest, MutatedMd3Files) {
    // A fixed seed gives the same files on each run, so a failing round can be repeated.
    std::mt19937 rng(78);
    const std::string seeds[] = {MW_Md3(MW_Md3Fan(2, {"textures/w/wall", "textures/w/a"}, 6)),
                                 MW_Md3(MW_Md3Cube(16, "textures/w/wall"))};
    for (int round = 0; round < 120; round++) {
        const std::string base = "models/m" + std::to_string(round);
        // Neighbouring levels come from different seeds: round 4 has two levels, the fan as level
        // 0 and the cube as level 1.
        for (int lod = 0; lod < 1 + round % 3; lod++) {
            std::string file = seeds[(round + lod) % 2];
            const int changes = 1 + (int)(rng() % 8);
            for (int i = 0; i < changes; i++) file[rng() % file.size()] = (char)rng();
            // About one file in five is also cut, possibly down to nothing.
            if (rng() % 5 == 0) file.resize(rng() % file.size());
            Write(base + (lod ? "_" + std::to_string(lod) : "") + ".md3", file);
        }
        const qhandle_t h = Model((base + ".md3").c_str());
        if (!h) continue;
        refEntity_t ent = GM2_Entity(h);
        // The skin number runs from -1000 to 1000, so negative values and ones past the surface's
        // shaders both occur.
        ent.frame = 1, ent.backlerp = 0.5f, ent.skinNum = (int)(rng() % 2001) - 1000;
        Render({ent, GM2_Entity(h, 5000)});
        tagOrientation_t tag;
        // The result is ignored, because the changed bytes may have hit the tag's name.
        R_LerpTag(&tag, h, 0, 1, 0.5f, "tag_a");
    }
}
