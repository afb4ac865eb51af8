// tr_light.cpp -- entity lighting and dynamic lights. So far: which scene
// lights touch a brush model's surfaces; the entity lighting from the
// light grid comes with the models.
#include "renderergl1/tr_local.h"

void R_DlightBmodel(brushModel_t *bmodel) {
    // the lights into the entity's space
    R_TransformDlights(tr.refdef.num_dlights, tr.refdef.dlights, &tr.orient);

    int mask = 0;
    for (int i = 0; i < tr.refdef.num_dlights; i++) {
        const dlight_t *dl = &tr.refdef.dlights[i];
        int k;
        for (k = 0; k < 3; k++) {
            if (dl->transformed[k] - bmodel->bounds[1][k] > dl->radius) break;
            if (bmodel->bounds[0][k] - dl->transformed[k] > dl->radius) break;
        }
        if (k == 3) mask |= 1 << (i & 31);
    }
    tr.currentEntity->needDlights = mask != 0;
    tr.currentEntity->dlightMask = mask;

    for (int i = 0; i < bmodel->numSurfaces; i++) {
        int *data = bmodel->firstSurface[i].data;
        switch (*data) {
        case SURFTYPE_FACE: ((faceSurface_t *)data)->dlightBits = mask; break;
        case SURFTYPE_GRID: ((gridSurface_t *)data)->dlightBits = mask; break;
        case SURFTYPE_TRIANGLES: ((triangleSurface_t *)data)->dlightBits = mask; break;
        default: break;
        }
    }
}
