// fuzz_gl1_md3.cpp -- any bytes as an MD3 model (and its level 1) of the
// fixed-function library: registered, its tags asked for and drawn
// (fuzz_gl1_model.h). Seeds: writer models with levels, tags and several
// surfaces.
#include "fuzz/fuzz_gl1_model.h"
#include "support/model_writer.h"

void FZ_Init(void) { FZ_ModelInit(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FZ_ModelInput(data, size, "models/fuzz.md3", "models/fuzz_1.md3");
}

void FZ_WriteSeeds(void) {
    const std::string two = MW_Md3(MW_Md3Fan(2, {"models/skin", "models/other", "models/skin"}, 6));
    FZ_Seed("levels", FZ_ModelSeed(two, MW_Md3(MW_Md3Fan(2, {"models/skin"}, 3))));
    FZ_Seed("cube", FZ_ModelSeed(MW_Md3(MW_Md3Cube(16, "models/skin"))));
    mwMd3 many = MW_Md3Fan(3, {"models/skin", "models/skin"}, 40);
    many.surfaces[1].shaders.push_back("models/other");
    FZ_Seed("frames", FZ_ModelSeed(MW_Md3(many)));
}
