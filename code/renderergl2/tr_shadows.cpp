// tr_shadows.cpp -- the shadow and cube views of a scene. Least so far:
// dynamic-light cube faces, projected shadows and sun cascades open no
// views; the cascade matrices stay zero.
#include "renderergl2/tr_local.h"

void R_RenderDlightCubemaps(const trRefdef_t *refdef) { (void)refdef; }

void R_RenderPshadowMaps(const trRefdef_t *refdef) { (void)refdef; }

void R_RenderSunShadowMaps(const trRefdef_t *refdef, int level) { (void)refdef, (void)level; }

// Least so far: the probe's face stays as it was made.
void R_RenderCubemapSide(int cubemapIndex, int cubemapSide, qboolean subscene) {
    (void)cubemapIndex, (void)cubemapSide, (void)subscene;
}
