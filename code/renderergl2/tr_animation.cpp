// tr_animation.cpp -- skeletal (MDR and IQM) model surfaces of a view.
// Least so far: none are added.
#include "renderergl2/tr_local.h"

void R_MDRAddAnimSurfaces(trRefEntity_t *ent) { (void)ent; }

void R_AddIQMSurfaces(trRefEntity_t *ent) { (void)ent; }
