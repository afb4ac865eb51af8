// tr_cmds.cpp -- this library's frame start (the overdraw setting, the
// texture mode, gamma and GL error checks, the stereo and anaglyph choices)
// and its r_speeds counters. The queue itself and the frame's end are the
// shared tr_cmd_queue.cpp.
#include <string.h>

#include "renderergl1/tr_local.h"

// ===========================================================================
// the frame
// ===========================================================================

static void R_MeasureOverdrawSetting(void) {
    if (r_measureOverdraw->integer) {
        if (glConfig.stencilBitCount < 4) {
            ri.Printf(PRINTLVL_NORMAL, "Warning: not enough stencil bits to measure overdraw: %d\n",
                      glConfig.stencilBitCount);
            ri.Cvar_Set("r_measureOverdraw", "0");
            r_measureOverdraw->modified = qfalse;
        } else if (cg_shadows->integer == 2) {
            ri.Printf(PRINTLVL_NORMAL, "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
            ri.Cvar_Set("r_measureOverdraw", "0");
            r_measureOverdraw->modified = qfalse;
        } else {
            // every drawn pixel counts up its stencil value
            R_IssuePendingRenderCommands();
            yglEnable(GL_STENCIL_TEST);
            yglStencilMask(~0U);
            yglClearStencil(0);
            yglStencilFunc(GL_ALWAYS, 0, ~0U);
            yglStencilOp(GL_KEEP, GL_INCR, GL_INCR);
        }
    } else if (r_measureOverdraw->modified) {
        R_IssuePendingRenderCommands();
        yglDisable(GL_STENCIL_TEST);
    }
    r_measureOverdraw->modified = qfalse;
}

void RE_BeginFrame(stereoFrame_t stereoFrame) {
    if (!tr.registered) return;
    tr.frameCount++;
    tr.frameSceneNum = 0;
    glState.finishCalled = qfalse;

    R_MeasureOverdrawSetting();

    if (r_textureMode->modified) {
        R_IssuePendingRenderCommands();
        GL_TextureMode(r_textureMode->string);
        r_textureMode->modified = qfalse;
    }
    if (r_gamma->modified) {
        r_gamma->modified = qfalse;
        R_IssuePendingRenderCommands();
        R_SetColorMappings();
    }
    R_CheckFrameGLErrors();

    R_QueueFrameBuffers(stereoFrame);
}

// ===========================================================================
// r_speeds
// ===========================================================================

void R_PerformanceCounters(void) {
    const frontEndCounters_t &f = tr.pc;
    const backEndCounters_t &b = backEnd.pc;
    switch (r_speeds->integer) {
    case 1:
        ri.Printf(PRINTLVL_NORMAL, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n",
                  b.c_shaders, b.c_surfaces, f.c_leafs, b.c_vertexes, b.c_indexes / 3, b.c_totalIndexes / 3,
                  R_SumOfUsedImages() * 0.000001f,
                  b.c_overDraw / (float)(glConfig.windowWidth * glConfig.windowHeight));
        break;
    case 2:
        ri.Printf(PRINTLVL_NORMAL, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n",
                  f.c_sphere_cull_patch_in, f.c_sphere_cull_patch_clip, f.c_sphere_cull_patch_out,
                  f.c_box_cull_patch_in, f.c_box_cull_patch_clip, f.c_box_cull_patch_out);
        ri.Printf(PRINTLVL_NORMAL, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n",
                  f.c_sphere_cull_md3_in, f.c_sphere_cull_md3_clip, f.c_sphere_cull_md3_out, f.c_box_cull_md3_in,
                  f.c_box_cull_md3_clip, f.c_box_cull_md3_out);
        break;
    case 3: ri.Printf(PRINTLVL_NORMAL, "viewcluster: %i\n", tr.viewCluster); break;
    case 4:
        if (b.c_dlightVertexes)
            ri.Printf(PRINTLVL_NORMAL, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", f.c_dlightSurfaces,
                      f.c_dlightSurfacesCulled, b.c_dlightVertexes, b.c_dlightIndexes / 3);
        break;
    case 5: ri.Printf(PRINTLVL_NORMAL, "zFar: %.0f\n", tr.viewParms.zFar); break;
    case 6:
        ri.Printf(PRINTLVL_NORMAL, "flare adds:%i tests:%i renders:%i\n", b.c_flareAdds, b.c_flareTests,
                  b.c_flareRenders);
        break;
    default: break;
    }
    memset(&tr.pc, 0, sizeof(tr.pc));
    memset(&backEnd.pc, 0, sizeof(backEnd.pc));
}
