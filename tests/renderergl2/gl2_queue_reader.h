// gl2_queue_reader.h -- the GLSL library's render commands queued since the
// frame began, read from backEndData before the frame ends: views with
// their surfaces, post-processing and shadow-map captures.
#pragma once

#include <cstring>
#include <vector>

#include "renderergl2/tr_local.h"

// A queued command of a scene.
struct gl2Queued_t {
    int id;
    trRefdef_t refdef;      // views and post-processing
    viewParms_t viewParms;  // views and post-processing
    drawSurf_t *drawSurfs;  // views only
    int numDrawSurfs;
    int map, cubeSide;  // captures only
};

// The list up to the first record a scene does not queue.
inline std::vector<gl2Queued_t> GL2_Queued(void) {
    std::vector<gl2Queued_t> list;
    const byte *p = backEndData->commands.cmds, *end = p + backEndData->commands.used;
    while (p < end) {
        int id;
        memcpy(&id, p, sizeof(id));
        gl2Queued_t q{};
        q.id = id;
        if (id == RCMD_DRAW_SURFS) {
            const drawSurfsCommand_t *c = (const drawSurfsCommand_t *)p;
            q.refdef = c->refdef, q.viewParms = c->viewParms, q.drawSurfs = c->drawSurfs, q.numDrawSurfs = c->numDrawSurfs;
            p += R_PadCommandSize(sizeof(drawSurfsCommand_t));
        } else if (id == RCMD_POSTPROCESS) {
            const postProcessCommand_t *c = (const postProcessCommand_t *)p;
            q.refdef = c->refdef, q.viewParms = c->viewParms;
            p += R_PadCommandSize(sizeof(postProcessCommand_t));
        } else if (id == RCMD_CAPTURE_SHADOWMAP) {
            const capShadowmapCommand_t *c = (const capShadowmapCommand_t *)p;
            q.map = c->map, q.cubeSide = c->cubeSide;
            p += R_PadCommandSize(sizeof(capShadowmapCommand_t));
        } else {
            break;
        }
        list.push_back(q);
    }
    return list;
}
