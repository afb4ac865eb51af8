// tr_scene_pool.cpp -- the frame's pool of scene entities, lights, polygons
// and draw surfaces, the marks where the current scene's items begin, and
// the dynamic lights. Items stay in the arrays until the frame ends, since
// queued draw-surface commands still point at them.
#include <string.h>

#include "tr_local.h"

// Several scenes share one set of per-frame arrays, each scene being the range between a
// first-item mark and the running count. The add functions append and raise the counts,
// R_BeginSceneLists exposes the current range through tr.refdef, and RE_EndScene moves the marks
// past it. R_InitNextFrame sets counts and marks back to zero for the next frame.
int r_numentities, r_firstSceneEntity;
int r_numdlights, r_firstSceneDlight;
int r_numpolys, r_firstScenePoly;
// Needs no scene mark, since each polygon keeps a pointer to its own vertices.
int r_numpolyverts;
// The matching running count is tr.refdef.numDrawSurfs.
int r_firstSceneDrawSurf;

// Only counts are reset, so old contents stay in the slots. It also empties the command list, so
// queued commands must have been executed before this runs.
void R_InitNextFrame(void) {
    backEndData->commands.used = 0;
    r_firstSceneDrawSurf = 0;
    tr.refdef.numDrawSurfs = 0;
    r_numdlights = r_firstSceneDlight = 0;
    r_numentities = r_firstSceneEntity = 0;
    r_numpolys = r_firstScenePoly = 0;
    r_numpolyverts = 0;
}

// Leaves pending items out of the next scene without freeing their room. With 10 entities pending
// the mark becomes 10, and 5 more then form a scene of 5 starting at index 10.
void RE_ClearScene(void) {
    r_firstSceneDlight = r_numdlights;
    r_firstSceneEntity = r_numentities;
    r_firstScenePoly = r_numpolys;
}

void RE_AddDynamicLightToScene(const vec3_t org, float intensity, float r, float g, float b, int additive) {
    if (!tr.registered) return;
    // The limit covers all scenes of the frame together, and lights beyond it are dropped
    // silently.
    if (r_numdlights >= MAX_DLIGHTS) return;
    if (intensity <= 0) return;
    dlight_t *dl = &backEndData->dlights[r_numdlights++];
    memset(dl, 0, sizeof(*dl));
    VectorCopy(org, dl->origin);
    dl->radius = intensity;
    dl->color[0] = r;
    dl->color[1] = g;
    dl->color[2] = b;
    dl->additive = additive;
}

void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
    RE_AddDynamicLightToScene(org, intensity, r, g, b, qfalse);
}

void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
    RE_AddDynamicLightToScene(org, intensity, r, g, b, qtrue);
}

// Returns the pool slot, or null when the entity was not taken, so callers must check before using
// it.
trRefEntity_t *R_AddSceneEntity(const refEntity_t *ent) {
    if (!tr.registered) return nullptr;
    if (r_numentities >= MAX_REFENTITIES) {
        ri.Printf(PRINTLVL_DEVELOPER, "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n");
        return nullptr;
    }
    if (Y_isnan(ent->origin[0]) || Y_isnan(ent->origin[1]) || Y_isnan(ent->origin[2])) {
        // Static, so the warning is printed once however many such entities arrive.
        static qboolean warned = qfalse;
        if (!warned) {
            warned = qtrue;
            ri.Printf(PRINTLVL_WARNING, "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n");
        }
        return nullptr;
    }
    // The unsigned cast turns a negative type into a huge number, so one comparison rejects both
    // ends. It comes before the slot is taken, so a bad type does not raise the count.
    if ((unsigned)ent->reType >= RT_MAX_REF_ENTITY_TYPE)
        ri.Error(ERRLVL_DROP, "RE_AddRefEntityToScene: bad reType %i", ent->reType);

    trRefEntity_t *slot = &backEndData->entities[r_numentities++];
    slot->e = *ent;
    // The slot may still carry the flag from an entity of an earlier frame.
    slot->lightingCalculated = qfalse;
    return slot;
}

// The lowest fog volume whose box overlaps (or touches) the points' bounds, or 0.
static int R_PolyFogNum(const polyVert_t *verts, int numVerts) {
    // Index 0 stands for no fog and real volumes start at 1, so a count of 1 means there is
    // nothing to test.
    if (!tr.world || tr.world->numfogs <= 1) return 0;
    vec3_t bounds[2];
    // The bounds start from the first vertex, so numVerts must be at least 1.
    VectorCopy(verts[0].xyz, bounds[0]);
    VectorCopy(verts[0].xyz, bounds[1]);
    for (int i = 1; i < numVerts; i++) AddPointToBounds(verts[i].xyz, bounds[0], bounds[1]);
    for (int f = 1; f < tr.world->numfogs; f++) {
        const worldFog_t *fog = &tr.world->fogs[f];
        if (bounds[1][0] >= fog->bounds[0][0] && bounds[1][1] >= fog->bounds[0][1] && bounds[1][2] >= fog->bounds[0][2] &&
            bounds[0][0] <= fog->bounds[1][0] && bounds[0][1] <= fog->bounds[1][1] && bounds[0][2] <= fog->bounds[1][2])
            return f;
    }
    return 0;
}

// Here verts holds numPolys runs of numVerts vertices each. When the pool fills up, polygons
// already added stay and the rest are dropped.
void R_AddScenePolys(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys) {
    for (int j = 0; j < numPolys; j++) {
        // Comparing with the room left avoids a sum that could overflow: with 2 vertices free, a
        // polygon of 4 is refused.
        if (numVerts > max_polyverts - r_numpolyverts || r_numpolys >= max_polys) {
            ri.Printf(PRINTLVL_DEVELOPER, "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
            return;
        }
        srfPoly_t *poly = &backEndData->polys[r_numpolys];
        poly->surfaceType = SURFTYPE_POLYCHAIN;
        poly->hShader = hShader;
        poly->numVerts = numVerts;
        poly->verts = &backEndData->polyVerts[r_numpolyverts];
        // Copied because the draw commands run later, when the caller's array may have changed.
        // With 4 vertices each, polygon 2 starts at vertex 8.
        memcpy(poly->verts, &verts[(size_t)numVerts * j], (size_t)numVerts * sizeof(*verts));
        poly->fogIndex = R_PolyFogNum(poly->verts, numVerts);
        r_numpolys++;
        r_numpolyverts += numVerts;
    }
}

void R_BeginSceneLists(const renderView_t *fd) {
    tr.refdef.x = fd->x;
    tr.refdef.y = fd->y;
    tr.refdef.width = fd->width;
    tr.refdef.height = fd->height;
    tr.refdef.fov_x = fd->fov_x;
    tr.refdef.fov_y = fd->fov_y;
    VectorCopy(fd->vieworg, tr.refdef.vieworg);
    VectorCopy(fd->viewaxis[0], tr.refdef.viewaxis[0]);
    VectorCopy(fd->viewaxis[1], tr.refdef.viewaxis[1]);
    VectorCopy(fd->viewaxis[2], tr.refdef.viewaxis[2]);
    tr.refdef.time = fd->time;
    tr.refdef.rdflags = fd->rdflags;

    // a changed area mask makes the world traversal find the visible leaves again
    tr.refdef.areamaskModified = qfalse;
    if (!(tr.refdef.rdflags & RDF_NOWORLDMODEL)) {
        // The comparison must precede the copy. Scenes without a world leave the stored mask
        // alone, so the next world scene is compared with the last one that had a world.
        if (memcmp(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask))) tr.refdef.areamaskModified = qtrue;
        memcpy(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask));
    }

    // Counting goes on from the earlier scenes' surfaces, because drawSurfs is the whole array and
    // not this scene's part.
    tr.refdef.numDrawSurfs = r_firstSceneDrawSurf;
    tr.refdef.drawSurfs = backEndData->drawSurfs;
    // With 12 entities in the pool and the mark at 10, the scene gets 2, starting at entities[10].
    tr.refdef.num_entities = r_numentities - r_firstSceneEntity;
    tr.refdef.entities = &backEndData->entities[r_firstSceneEntity];
    tr.refdef.num_dlights = r_numdlights - r_firstSceneDlight;
    tr.refdef.dlights = &backEndData->dlights[r_firstSceneDlight];
    tr.refdef.numPolys = r_numpolys - r_firstScenePoly;
    tr.refdef.polys = &backEndData->polys[r_firstScenePoly];
    // Only the scene's count is zeroed; the lights keep their pool slots.
    if (r_dynamiclight->integer == 0 || r_vertexLight->integer == 1) tr.refdef.num_dlights = 0;

    tr.frameSceneNum++;
    tr.sceneCount++;
}

// Must follow the adding of the scene's draw surfaces, as it reads their final count. Without it
// the next scene would overwrite those surfaces and take in this scene's entities, lights and
// polygons again.
void RE_EndScene(void) {
    r_firstSceneDrawSurf = tr.refdef.numDrawSurfs;
    r_firstSceneEntity = r_numentities;
    r_firstSceneDlight = r_numdlights;
    r_firstScenePoly = r_numpolys;
}
