// Damaged IQM files: writer output with one field changed or the file cut
// short. Each registration gives handle 0 and the registration's warning
// naming the file; the sanitizer preset shows that nothing outside the file
// or the model's block is read. The intact model loads after them.
#include "renderergl1/model_fixture.h"
#include "support/iqm_writer.h"
#include "support/pk3_writer.h"

namespace {

// Writes over four bytes of the file image at a byte offset, so the rows below change one 32-bit
// field and leave the file's length as it was.
void Put(std::string &file, size_t at, uint32_t v) { PK3_Put(file, at, v, 4); }
// Reads a field back, for a row whose bad value is relative to the one the writer stored.
uint32_t Get(const std::string &file, size_t at) { return PK3_Get(file, at, 4); }

// the model every damage starts from: 2 meshes of 8 vertexes, 3 joints, 2
// frames of poses, bounds
mwIqm Intact(void) { return MW_IqmModel(2, 8, 3, 2, 2, "textures/w/wall"); }

}  // namespace

// Each row edits its own copy of one intact image, registers it under its own name and expects a
// refusal. Afterwards two variants with wide blend indexes and the untouched image are registered,
// to show that the refusals come from the edits.
TEST_F(GL1ModelTest, DamagedIqm) {
    mwIqmLayout lay;
    // The layout is filled in by the same call that builds the image, so its offsets hold for
    // these bytes only. A change to the model moves them.
    const std::string intact = MW_Iqm(Intact(), &lay);
    const uint32_t size = (uint32_t)intact.size();
    // Mesh records are 24 bytes long, so this is the second mesh. Array 4 holds the blend indexes,
    // one byte each and four to a vertex, so indexes + 5 is the second index of vertex 1.
    const size_t mesh1 = lay.ofsMeshes + 24, indexes = lay.arrayData[4];
    struct damage_t {
        const char *what;
        std::function<void(std::string &)> apply;
    };
    // The numbers depend on the intact model. Its second mesh starts at vertex 8 of 16, so a count
    // of 9 ends at 17, one too many. Vertex 8 in the first triangle is within the file's 16 but
    // outside the first mesh's 0 to 7. Counts such as size / 24 fill nearly the whole file by
    // themselves, so they overrun once the table's own offset is added.
    const std::vector<damage_t> damages = {
        {"text past the end", [&](std::string &f) { Put(f, MW_IQM_OFS_TEXT, size); }},
        {"meshes past the end", [&](std::string &f) { Put(f, MW_IQM_OFS_MESHES, size - 8); }},
        {"vertex arrays past the end", [&](std::string &f) { Put(f, MW_IQM_OFS_VERTEXARRAYS, size); }},
        {"an array's values past the end", [&](std::string &f) { Put(f, lay.ofsArrays + 16, size - 4); }},
        {"triangles past the end", [&](std::string &f) { Put(f, MW_IQM_OFS_TRIANGLES, size - 12); }},
        {"joints past the end", [&](std::string &f) { Put(f, MW_IQM_OFS_JOINTS, size - 47); }},
        {"poses past the end", [&](std::string &f) { Put(f, MW_IQM_OFS_POSES, size + 1); }},
        {"frames past the end", [&](std::string &f) { Put(f, MW_IQM_OFS_FRAMES, size - 2); }},
        {"bounds past the end", [&](std::string &f) { Put(f, MW_IQM_OFS_BOUNDS, size - 32); }},
        {"text count past the end", [&](std::string &f) { Put(f, MW_IQM_NUM_TEXT, size); }},
        {"mesh count past the end", [&](std::string &f) { Put(f, MW_IQM_NUM_MESHES, size / 24); }},
        {"vertex count past the end", [&](std::string &f) { Put(f, MW_IQM_NUM_VERTEXES, size / 12); }},
        {"vertex array count past the end", [&](std::string &f) { Put(f, MW_IQM_NUM_VERTEXARRAYS, size / 20); }},
        {"triangle count past the end", [&](std::string &f) { Put(f, MW_IQM_NUM_TRIANGLES, size / 12); }},
        {"frame count past the end", [&](std::string &f) { Put(f, MW_IQM_NUM_FRAMES, size); }},
        {"a negative joint count", [&](std::string &f) { Put(f, MW_IQM_NUM_JOINTS, 0xffffffffu); }},
        {"a negative mesh count", [&](std::string &f) { Put(f, MW_IQM_NUM_MESHES, 0xfffffffeu); }},
        // o + n x s wraps to a small number in 32 bits
        {"triangles wrapping 2^32", [&](std::string &f) { Put(f, MW_IQM_NUM_TRIANGLES, 0x15555556u); }},
        {"meshes wrapping 2^32", [&](std::string &f) { Put(f, MW_IQM_NUM_MESHES, 0x0aaaaaabu); }},
        {"vertex values wrapping 2^32", [&](std::string &f) { Put(f, MW_IQM_NUM_VERTEXES, 0x40000001u); }},
        {"frame data wrapping 2^32",
         [&](std::string &f) {
             // 0x15555556 x 12 is 2^32 + 8, which 32-bit arithmetic would see as 8 bytes.
             Put(f, MW_IQM_NUM_FRAMES, 0x15555556u);  // x 6 channels x 2 bytes
             // The bounds table also grows with the frame count. Without it the frame data is what
             // has to be refused.
             Put(f, MW_IQM_OFS_BOUNDS, 0);
         }},
        {"a blend index equal to the joint count", [&](std::string &f) { f[indexes + 5] = 3; }},
        {"frame data one byte short",
         [&](std::string &f) {
             // The cut below removes the bounds, so the header must stop pointing at them.
             Put(f, MW_IQM_OFS_BOUNDS, 0);
             f.resize(lay.ofsBounds - 1);
             // The header's size has to follow the cut, or the file would be refused for claiming
             // more bytes than it has, before its frame data mattered.
             Put(f, MW_IQM_FILESIZE, (uint32_t)f.size());
         }},
        {"masks reading more values than the frame channels",
         [&](std::string &f) { Put(f, MW_IQM_NUM_FRAMECHANNELS, Get(f, MW_IQM_NUM_FRAMECHANNELS) - 1); }},
        {"bounds without frames",
         [&](std::string &f) { Put(f, MW_IQM_NUM_FRAMES, 0); }},
        {"an unterminated text block", [&](std::string &f) { f[lay.ofsText + lay.numText - 1] = 'x'; }},
        {"a mesh name at the text count", [&](std::string &f) { Put(f, lay.ofsMeshes, (uint32_t)lay.numText); }},
        {"a material offset past the text", [&](std::string &f) { Put(f, mesh1 + 4, 0x80000000u); }},
        {"a joint name at the text count", [&](std::string &f) { Put(f, lay.ofsJoints, (uint32_t)lay.numText); }},
        {"a mesh's first vertex + count past the vertex count", [&](std::string &f) { Put(f, mesh1 + 12, 9); }},
        {"a mesh's first vertex at the vertex count", [&](std::string &f) { Put(f, mesh1 + 8, 16); }},
        {"a negative mesh vertex count", [&](std::string &f) { Put(f, mesh1 + 12, 0xfffffff0u); }},
        {"a mesh's triangles past the triangle count", [&](std::string &f) { Put(f, mesh1 + 20, 5); }},
        {"a triangle vertex equal to the vertex count", [&](std::string &f) { Put(f, lay.ofsTriangles, 16); }},
        {"a triangle on another mesh's vertex", [&](std::string &f) { Put(f, lay.ofsTriangles + 4, 8); }},
        {"vertex-array format 2", [&](std::string &f) { Put(f, lay.ofsArrays + 8, 2); }},
        {"vertex-array format 8", [&](std::string &f) { Put(f, lay.ofsArrays + 8, 8); }},
        {"a position array of 2 values", [&](std::string &f) { Put(f, lay.ofsArrays + 12, 2); }},
        {"an array size of 5", [&](std::string &f) { Put(f, lay.ofsArrays + 20 + 12, 5); }},
        {"unsigned 32-bit blend indexes", [&](std::string &f) { Put(f, lay.ofsArrays + 4 * 20 + 8, 5); }},
        {"a joint's parent after it", [&](std::string &f) { Put(f, lay.ofsJoints + 4, 2); }},
        {"a joint's parent below -1", [&](std::string &f) { Put(f, lay.ofsJoints + 48 + 4, 0xfffffffeu); }},
        {"a pose's parent past the joints", [&](std::string &f) { Put(f, lay.ofsPoses, 3); }},
        {"cut short", [&](std::string &f) { f.resize(size / 2); }},
    };
    int n = 0;
    for (const damage_t &d : damages) {
        // A fresh copy keeps one row's damage out of the next.
        std::string file = intact;
        d.apply(file);
        // A name of its own for each row keeps an earlier registration from answering for this
        // file.
        const std::string name = "models/bad" + std::to_string(n++) + ".iqm";
        Write(name, file);
        std::string out;
        EXPECT_EQ(Model(name.c_str(), &out), 0) << d.what;
        EXPECT_NE(out.find("R_RegisterIQM: couldn't load iqm file " + name + "\n"), std::string::npos)
            << d.what << ": " << out;
    }

    // 32-bit blend indexes are checked as written: 257 is no joint 1
    mwIqm ints = Intact();
    std::vector<int32_t> wide;
    // The cast keeps a byte above 127 from turning negative where char is signed.
    for (char c : ints.arrays[4].data) wide.push_back((uint8_t)c);
    ints.arrays[4] = MW_IqmInts(IQM_BLENDINDEXES, IQM_INT, 4, wide);
    Write("models/ints.iqm", MW_Iqm(ints));
    // The 32-bit format is accepted with the same index values, so the refusal below is down to
    // the value alone.
    EXPECT_GT(Model("models/ints.iqm"), 0);
    // 257 is 0x101. Cut to a byte it would be 1, a valid joint of the 3, so the check has to come
    // before any narrowing.
    wide[1] = 257;
    // The array is built again from the changed values, since the earlier one was made before the
    // change.
    ints.arrays[4] = MW_IqmInts(IQM_BLENDINDEXES, IQM_INT, 4, wide);
    Write("models/ints257.iqm", MW_Iqm(ints));
    EXPECT_EQ(Model("models/ints257.iqm"), 0);

    Write("models/good.iqm", intact);
    EXPECT_GT(Model("models/good.iqm"), 0);
}
