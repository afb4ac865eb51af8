// fuzz_gl1_mdr.cpp -- any bytes as an MDR model of the fixed-function
// library: loaded by the shared loader, its tags asked for, skinned and
// drawn (fuzz_gl1_model.h). Seeds: writer models, plain and compressed,
// with levels of detail, weights and tags.
#include "fuzz/fuzz_gl1_model.h"
#include "support/model_writer.h"

void FZ_Init(void) { FZ_ModelInit(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FZ_ModelInput(data, size, "models/fuzz.mdr", nullptr);
}

void FZ_WriteSeeds(void) {
    mwMdr model = MW_MdrModel(4, 2, 2, 12, 2, "models/skin", 3);
    FZ_Seed("plain", FZ_ModelSeed(MW_Mdr(model)));
    model.compressed = true;
    FZ_Seed("compressed", FZ_ModelSeed(MW_Mdr(model)));
    FZ_Seed("one_bone", FZ_ModelSeed(MW_Mdr(MW_MdrModel(1, 3, 1, 8, 1, "models/skin", 1))));
}
