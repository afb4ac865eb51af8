// model_tags.h -- what the model tests and fuzz targets of both renderer
// libraries share: every tag of a skeletal model asked for between frames 0
// and 1 (the library's own header comes first: its records are read).
#pragma once

#include <string.h>

// True when the model is an MDR or IQM one (its tags asked for).
inline bool MT_SkeletalTags(qhandle_t h) {
    const renderModel_t *mod = R_GetModelByHandle(h);
    tagOrientation_t tag;
    if (mod->type == MODTYPE_MDR) {
        const mdrHeader_t *mdr = (const mdrHeader_t *)mod->modelData;
        const mdrTag_t *tags = (const mdrTag_t *)((const byte *)mdr + mdr->ofsTags);
        for (int i = 0; i < mdr->numTags; i++) R_LerpTag(&tag, h, 0, 1, 0.5f, tags[i].name);
        return true;
    }
    if (mod->type == MODTYPE_IQM) {
        const iqmModelData_t *iqm = (const iqmModelData_t *)mod->modelData;
        const char *name = iqm->jointNames;
        for (int i = 0; i < iqm->num_joints; i++, name += strlen(name) + 1) R_LerpTag(&tag, h, 0, 1, 0.5f, name);
        return true;
    }
    return false;
}
