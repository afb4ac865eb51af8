// tr_start_tables.cpp -- what both libraries' start-ups do the same way:
// registering their settings and commands from their tables, the frame's
// pools, the six wave tables of the shader waveforms, the names of GL error
// codes, the head of "gfxinfo", the end of a start-up and the window's
// end.
#include <math.h>
#include <string.h>

#include "tr_local.h"

// Fills one wave period per table. The loop must run upward, because the triangle wave reads
// entries written earlier. The step divides by one less than the size, so the last sine entry
// stands at 360 degrees and closes the period.
void R_InitWaveTables(void) {
    const float step = 360.0f / (float)(FUNCTABLE_SIZE - 1);
    for (int i = 0; i < FUNCTABLE_SIZE; i++) {
        float degrees = (float)i * step;
        tr.sinTable[i] = (float)sin((double)degrees * M_PI / 180.0);
        tr.squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
        // The factor is 1/1024, so entry 512 holds 0.5. The ramp ends just short of 1 if
        // FUNCTABLE_SIZE is 1024; another size would need another factor.
        tr.sawToothTable[i] = (float)i * 0.0009765625f;
        tr.inverseSawToothTable[i] = 1.0f - tr.sawToothTable[i];
        // The first quarter climbs from 0, the second takes 1 minus the first, and the second half
        // negates the first half. With 1024 entries, entry 128 is 0.5, entry 384 is 1 - 0.5 = 0.5
        // and entry 640 is -0.5.
        if (i < FUNCTABLE_SIZE / 4)
            tr.triangleTable[i] = (float)i / (FUNCTABLE_SIZE / 4);
        else if (i < FUNCTABLE_SIZE / 2)
            tr.triangleTable[i] = 1.0f - tr.triangleTable[i - FUNCTABLE_SIZE / 4];
        else
            tr.triangleTable[i] = -tr.triangleTable[i - FUNCTABLE_SIZE / 2];
        tr.noiseTable[i] = R_NoiseGet4f(0, 0, 0, i);
    }
}

// The name of a GL error code for the fatal message of a GL error check:
// the code's own name, or its decimal number.
void R_GLErrorName(int err, char *s, int size) {
    switch (err) {
    case GL_INVALID_ENUM: Y_strncpyz(s, "GL_INVALID_ENUM", size); break;
    case GL_INVALID_VALUE: Y_strncpyz(s, "GL_INVALID_VALUE", size); break;
    case GL_INVALID_OPERATION: Y_strncpyz(s, "GL_INVALID_OPERATION", size); break;
    case GL_STACK_OVERFLOW: Y_strncpyz(s, "GL_STACK_OVERFLOW", size); break;
    case GL_STACK_UNDERFLOW: Y_strncpyz(s, "GL_STACK_UNDERFLOW", size); break;
    case GL_OUT_OF_MEMORY: Y_strncpyz(s, "GL_OUT_OF_MEMORY", size); break;
    default: Com_sprintf(s, size, "%i", err); break;
    }
}

// A range finds its setting by the address of the record variable, not by name, so the two tables
// may be in different orders. A range whose record is in no cvar entry is passed over.
void R_RegisterSettings(const rendererCvar_t *cvars, int numCvars, const rendererCvarRange_t *ranges, int numRanges,
                        const rendererCommand_t *commands, int numCommands) {
    for (int i = 0; i < numCvars; i++) {
        *cvars[i].record = ri.Cvar_Get(cvars[i].name, cvars[i].value, cvars[i].flags);
        // The check has to follow Cvar_Get, which supplies the pointer it passes on. The search
        // does not stop at a match, so two ranges for one record would both be applied.
        for (int j = 0; j < numRanges; j++)
            if (ranges[j].record == cvars[i].record)
                ri.Cvar_CheckRange(*cvars[i].record, ranges[j].minimum, ranges[j].maximum, ranges[j].integral);
    }
    for (int i = 0; i < numCommands; i++) ri.Cmd_AddCommand(commands[i].name, commands[i].handler);
}

// Commands go by name alone, so this needs the table that R_RegisterSettings was given.
void R_RemoveCommands(const rendererCommand_t *commands, int numCommands) {
    for (int i = 0; i < numCommands; i++) ri.Cmd_RemoveCommand(commands[i].name);
}

// Reads r_maxpolys and r_maxpolyverts, so the settings must be registered first. They can raise
// the pools above MAX_POLYS and MAX_POLYVERTS but not lower them.
void R_InitFrameData(void) {
    max_polys = r_maxpolys->integer > MAX_POLYS ? r_maxpolys->integer : MAX_POLYS;
    max_polyverts = r_maxpolyverts->integer > MAX_POLYVERTS ? r_maxpolyverts->integer : MAX_POLYVERTS;
    // One allocation holds the struct, then the polys, then their vertexes. The sizes summed here
    // and the offsets below must change together: with max_polys at 600, polyVerts starts 600
    // srfPoly_t past the end of the struct.
    byte *block = (byte *)ri.Hunk_Alloc((int)(sizeof(backEndData_t) + sizeof(srfPoly_t) * max_polys +
                                              sizeof(polyVert_t) * max_polyverts),
                                        HUNKPREF_LOW);
    backEndData = (backEndData_t *)block;
    backEndData->polys = (srfPoly_t *)(block + sizeof(backEndData_t));
    backEndData->polyVerts = (polyVert_t *)(block + sizeof(backEndData_t) + sizeof(srfPoly_t) * max_polys);

}

void R_PrintGLInfo(const char *unitsLabel) {
    ri.Printf(PRINTLVL_NORMAL, "\nGL_VENDOR: %s\n", glConfig.vendorName);
    ri.Printf(PRINTLVL_NORMAL, "GL_RENDERER: %s\n", glConfig.rendererName);
    ri.Printf(PRINTLVL_NORMAL, "GL_VERSION: %s\n", glConfig.versionText);
    ri.Printf(PRINTLVL_NORMAL, "GL_EXTENSIONS: ");
    // A core profile context has no single extension string, so where the indexed query is loaded
    // the names are fetched one by one. Otherwise the list saved in glConfig is printed.
    if (yglGetStringi) {
        GLint count = 0;
        yglGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; i++) {
            const char *name = (const char *)yglGetStringi(GL_EXTENSIONS, (GLuint)i);
            ri.Printf(PRINTLVL_NORMAL, "%s ", name ? name : "");
        }
    } else {
        R_PrintLongString(glConfig.extensionList);
    }
    ri.Printf(PRINTLVL_NORMAL, "\n");
    ri.Printf(PRINTLVL_NORMAL, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.textureSizeLimit);
    ri.Printf(PRINTLVL_NORMAL, "%s: %d\n", unitsLabel, glConfig.textureUnitCount);
    ri.Printf(PRINTLVL_NORMAL, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBitCount,
              glConfig.depthBitCount, glConfig.stencilBitCount);
    // This line is left open: the refresh rate below ends it, or N/A when the rate is 0.
    ri.Printf(PRINTLVL_NORMAL, "MODE: %d, %d x %d %s hz:", r_mode->integer, glConfig.windowWidth,
              glConfig.windowHeight, r_fullscreen->integer == 1 ? "fullscreen" : "windowed");
    if (glConfig.refreshRate)
        ri.Printf(PRINTLVL_NORMAL, "%d\n", glConfig.refreshRate);
    else
        ri.Printf(PRINTLVL_NORMAL, "N/A\n");
    if (glConfig.hardwareGamma)
        ri.Printf(PRINTLVL_NORMAL, "GAMMA: hardware w/ %d overbright bits\n", tr.overbrightBits);
    else
        ri.Printf(PRINTLVL_NORMAL, "GAMMA: software w/ %d overbright bits\n", tr.overbrightBits);
}

// glGetError hands back one recorded error and clears it. An error here is printed and start-up
// carries on.
void R_FinishInit(void) {
    int err = (int)yglGetError();
    if (err != GL_NO_ERROR) ri.Printf(PRINTLVL_NORMAL, "glGetError() = 0x%x\n", err);

    GfxInfo_f();
    ri.Printf(PRINTLVL_NORMAL, "----- finished R_Init -----\n");
}

void R_DestroyWindow(void) {
    GLimp_Shutdown();
    // These globals describe the window just closed. Clearing them keeps its values out of the
    // next start-up; the anisotropy and aspect variables lie outside glConfig and need their own
    // resets.
    memset(&glConfig, 0, sizeof(glConfig));
    textureFilterAnisotropic = qfalse;
    maxAnisotropy = 0;
    displayAspect = 0.0f;
    memset(&glState, 0, sizeof(glState));
}
