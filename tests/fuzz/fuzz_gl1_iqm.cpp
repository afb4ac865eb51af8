// fuzz_gl1_iqm.cpp -- any bytes as an IQM model of the fixed-function
// library: loaded, every joint asked for as a tag, skinned and drawn at
// frames 0 and 1, and again with wrapped frames (fuzz_gl1_model.h). Seeds:
// writer models, animated and static, with byte and 32-bit blend indexes
// and float weights.
#include "fuzz/fuzz_gl1_model.h"
#include "support/iqm_writer.h"

void FZ_Init(void) { FZ_ModelInit(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FZ_ModelInput(data, size, "models/fuzz.iqm", nullptr, true);
}

void FZ_WriteSeeds(void) {
    FZ_Seed("animated", FZ_ModelSeed(MW_Iqm(MW_IqmModel(2, 12, 4, 3, 3, "models/skin", true))));
    FZ_Seed("static", FZ_ModelSeed(MW_Iqm(MW_IqmStatic(8, "models/skin"))));

    // 32-bit blend indexes and float weights, one joint a vertex
    mwIqm wide = MW_IqmModel(1, 8, 2, 2, 1, "models/skin");
    std::vector<int32_t> indexes;
    for (char c : wide.arrays[4].data) indexes.push_back((uint8_t)c);
    wide.arrays[4] = MW_IqmInts(IQM_BLENDINDEXES, IQM_INT, 4, indexes);
    std::vector<float> weights;
    for (char c : wide.arrays[5].data) weights.push_back((uint8_t)c / 255.0f);
    wide.arrays[5] = MW_IqmFloats(IQM_BLENDWEIGHTS, 4, weights);
    FZ_Seed("wide_blends", FZ_ModelSeed(MW_Iqm(wide)));
}
