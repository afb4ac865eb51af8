// fuzz_models.cpp -- any bytes as an MD3 model and its level 1, as an IQM
// model and as an MDR model for the GLSL library in process (its static
// library on the recording GL): each registered through the export table,
// every tag asked for, then drawn in a scene without a world at frames 0
// and 1 with backlerp 0.5, its surfaces through the back end's walk, once
// more with render flag 0x200. IQM models are drawn once with the programs'
// skinning and once with a skeleton too large for it (the processor's).
//
// Input: a 4-byte little-endian length n, then n bytes of the first file
// and the rest as the second (the MD3's level 1). Seeds: writer models of
// the three formats with levels, tags, joints, poses, frames and several
// surfaces.
#include <string.h>
#include <unistd.h>

#include "fuzz/fuzz.h"
#include "renderergl2/gl2_model_fixture.h"
#include "support/model_tags.h"

static renderImport_t fz_imp;
static renderExport_t *fz_rx;

void FZ_Init(void) {
    FZ_StartClientFiles();
    GW_WriteShaderImages(FZ_ClientHome());
}

static std::string FZ_Md3Seed(const std::string &first, const std::string &second = "") {
    std::string seed(4, '\0');
    const uint32_t n = (uint32_t)first.size();
    memcpy(&seed[0], &n, 4);
    return seed + first + second;
}

static void FZ_ModelScene(qhandle_t h, int renderfx) {
    refEntity_t ent = GM2_Entity(h);
    ent.frame = 1, ent.oldframe = 0, ent.backlerp = 0.5f;
    ent.renderfx = renderfx;
    GM2_Render(fz_rx, {ent});
    // the scene's surfaces through the back end's walk (a whole frame's end
    // would swap the recording GL's window)
    backEnd.refdef = tr.refdef;
    backEnd.viewParms = tr.viewParms;
    RB_RenderDrawSurfList(tr.refdef.drawSurfs, tr.refdef.numDrawSurfs);
    backEnd.currentEntity = nullptr;
}

// Every tag of the model between frames 0 and 1.
static void FZ_ModelTags(qhandle_t h) {
    if (MT_SkeletalTags(h)) return;
    const mdvModel_t *mdv = R_GetModelByHandle(h)->md3[0];
    tagOrientation_t tag;
    for (int i = 0; mdv && i < mdv->numTags; i++) R_LerpTag(&tag, h, 0, 1, 0.5f, mdv->tagNames[i]);
}

static void FZ_Model(const char *name) {
    static qhandle_t h;
    static const char *current;
    h = 0, current = name;
    FZ_NoError("RE_RegisterModel", [] { h = fz_rx->RegisterModel(current); });
    if (!h) return;
    FZ_NoError("R_LerpTag", [] { FZ_ModelTags(h); });
    FZ_NoError("the model's scene", [] { FZ_ModelScene(h, 0); });
    FZ_NoError("the model's wrapped scene", [] { FZ_ModelScene(h, RF_WRAP_FRAMES); });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > (1 << 20)) return 0;
    uint32_t n;
    memcpy(&n, data, 4);
    data += 4, size -= 4;
    if (n > size) n = (uint32_t)size;
    const std::string dir = std::string(FZ_ClientHome()) + "/" BASEGAME;
    for (const char *file : {"models/fuzz.md3", "models/fuzz.iqm", "models/fuzz.mdr"})
        TH_WriteFile(dir.c_str(), file, data, n);
    if (size > n)
        TH_WriteFile(dir.c_str(), "models/fuzz_1.md3", data + n, size - n);
    else
        unlink((dir + "/models/fuzz_1.md3").c_str());

    for (int bones : {MAX_ANIMATED_BONES, 0}) {
        fz_rx = nullptr;
        FZ_DropOnly("the renderer start", [] { fz_rx = GW2_StartLibrary(&fz_imp); });
        if (!fz_rx) return 0;
        // the recording GL reports no bones for the programs: first as Mesa
        // allows, then none (every IQM surface on the processor)
        glRefConfig.maxAnimatedBones = bones;
        if (bones) FZ_Model("models/fuzz.md3");
        FZ_Model("models/fuzz.iqm");
        if (bones) FZ_Model("models/fuzz.mdr");
        FZ_DropOnly("the renderer shut-down", [] { fz_rx->Shutdown(qfalse); });
    }
    return 0;
}

void FZ_WriteSeeds(void) {
    const std::string two = MW_Md3(MW_Md3Fan(2, {"textures/w/wall", "textures/w/a", "textures/w/wall"}, 6));
    FZ_Seed("levels", FZ_Md3Seed(two, MW_Md3(MW_Md3Fan(2, {"textures/w/wall"}, 3))));
    FZ_Seed("cube", FZ_Md3Seed(MW_Md3(MW_Md3Cube(16, "textures/w/wall"))));
    mwMd3 many = MW_Md3Fan(3, {"textures/w/wall", "textures/w/wall"}, 40);
    many.surfaces[1].shaders.push_back("textures/w/a");
    FZ_Seed("frames", FZ_Md3Seed(MW_Md3(many)));

    FZ_Seed("iqm_animated", FZ_Md3Seed(MW_Iqm(MW_IqmTangents(MW_IqmModel(2, 12, 4, 3, 3, "textures/w/wall", true)))));
    FZ_Seed("iqm_static", FZ_Md3Seed(MW_Iqm(MW_IqmTangents(MW_IqmStatic(8, "textures/w/wall")))));
    FZ_Seed("iqm_wide_blends", FZ_Md3Seed(MW_Iqm(MW_IqmTangents(MW_IqmHalfAndHalf(4)))));
    FZ_Seed("mdr_lods", FZ_Md3Seed(MW_Mdr(MW_MdrModel(4, 3, 2, 12, 3, "textures/w/wall", 2))));
    mwMdr packed = MW_MdrModel(3, 2, 1, 8, 2, "textures/w/wall");
    packed.compressed = true;
    FZ_Seed("mdr_compressed", FZ_Md3Seed(MW_Mdr(packed)));
}
