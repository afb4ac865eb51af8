// fuzz_gl1_model.h -- what the MD3, MDR and IQM fuzz targets share: the input
// written as model files into the client home, registered through the
// fixed-function library's export table (its static library on the
// recording GL), then drawn in a scene without a world at frames 0 and 1
// with backlerp 0.5 (its surfaces through the back end's walk; once more
// with render flag 0x200 when asked), and every tag asked for.
//
// Input: a 4-byte little-endian length n, then n bytes of the first file
// and the rest as the second (the MD3 target's level 1; ignored by MDR).
#pragma once

#include <string.h>

#include "fuzz/fuzz.h"
#include "renderergl1/model_fixture.h"
#include "support/model_tags.h"

inline renderImport_t fz_modelImp;
inline renderExport_t *fz_modelRx;

inline void FZ_ModelInit(void) {
    FZ_StartClientFiles();
    const std::string tga = GS_Tga();
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/models/skin.tga", tga.data(), tga.size());
}

// The seed of one or two files.
inline std::string FZ_ModelSeed(const std::string &first, const std::string &second = "") {
    std::string seed(4, '\0');
    const uint32_t n = (uint32_t)first.size();
    memcpy(&seed[0], &n, 4);
    return seed + first + second;
}

inline void FZ_ModelScene(qhandle_t h, int renderfx = 0) {
    const renderView_t view = GM_View();
    refEntity_t ent = GM_Entity(h);
    ent.frame = 1, ent.oldframe = 0, ent.backlerp = 0.5f;
    ent.renderfx = renderfx;

    // the scene's surfaces through the back end's walk (a whole frame's end
    // would swap the recording GL's window)
    R_InitNextFrame();
    fz_modelRx->ClearScene();
    fz_modelRx->AddRefEntityToScene(&ent);
    vec3_t org = {100, 0, 40};
    fz_modelRx->AddLightToScene(org, 200, 1, 1, 1);
    fz_modelRx->RenderScene(&view);
    backEnd.refdef = tr.refdef;
    backEnd.viewParms = tr.viewParms;
    RB_RenderDrawSurfList(tr.refdef.drawSurfs, tr.refdef.numDrawSurfs);
    backEnd.currentEntity = nullptr;
}

// Every tag of the model at frames 0 to 1.
inline void FZ_ModelTags(qhandle_t h) {
    const renderModel_t *mod = R_GetModelByHandle(h);
    tagOrientation_t tag;
    if (mod->md3[0]) {
        const md3Header_t *md3 = mod->md3[0];
        const md3Tag_t *tags = (const md3Tag_t *)((const byte *)md3 + md3->ofsTags);
        for (int i = 0; i < md3->numTags; i++) R_LerpTag(&tag, h, 0, 1, 0.5f, tags[i].name);
    } else {
        MT_SkeletalTags(h);
    }
}

inline int FZ_ModelInput(const uint8_t *data, size_t size, const char *first, const char *second,
                         bool wrapFrames = false) {
    if (size < 4 || size > (1 << 20)) return 0;
    uint32_t n;
    memcpy(&n, data, 4);
    data += 4, size -= 4;
    if (n > size) n = (uint32_t)size;
    const std::string dir = std::string(FZ_ClientHome()) + "/" BASEGAME;
    TH_WriteFile(dir.c_str(), first, data, n);
    if (second) {
        if (size > n)
            TH_WriteFile(dir.c_str(), second, data + n, size - n);
        else
            remove((dir + "/" + second).c_str());
    }

    fz_modelRx = nullptr;
    FZ_DropOnly("the renderer start", [] { fz_modelRx = GS_StartLibrary(&fz_modelImp); });
    if (!fz_modelRx) return 0;
    static const char *name;
    name = first;
    static qhandle_t h;
    h = 0;
    FZ_NoError("RE_RegisterModel", [] { h = fz_modelRx->RegisterModel(name); });
    if (h) {
        FZ_NoError("R_LerpTag", [] { FZ_ModelTags(h); });
        FZ_NoError("the model's scene", [] { FZ_ModelScene(h); });
        if (wrapFrames) FZ_NoError("the model's wrapped scene", [] { FZ_ModelScene(h, RF_WRAP_FRAMES); });
    }
    FZ_DropOnly("the renderer shut-down", [] { fz_modelRx->Shutdown(qfalse); });
    return 0;
}
