// batch_fixture.h -- the GLSL library's batch over the recording GL: the
// wave tables, the batch's VAO and cache, every program of the catalogue
// (each uniform at the location of its number), built-in images standing
// in as records, a hand-made shader with its stages, and the draws read
// back from the call log: the program, the texture of each unit and the
// uniforms sent to that program up to the draw.
#pragma once

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "renderergl2/gl2_recording_fixture.h"

// One glDrawElements of the log with what it drew with.
struct batchDraw_t {
    GLuint program = 0;
    GLuint units[NUM_TEXTURE_UNITS] = {};
    std::map<int, std::vector<double>> uniforms;  // by uniform number (its location)
    long long count = 0, firstByte = 0;
    std::vector<double> Uniform(int u) const {
        auto it = uniforms.find(u);
        return it == uniforms.end() ? std::vector<double>() : it->second;
    }
};

class BatchTest : public GL2RecordingTest {
   protected:
    renderImage_t images[12] = {};
    renderShader_t sh{};
    shaderStage_t stageRecords[MAX_SHADER_STAGES] = {};
    texMod_t texMods[4] = {};
    worldData_t world{};
    worldFog_t fogs[2] = {};
    std::vector<std::string> warnings;

    enum { IMG_WHITE, IMG_DLIGHT, IMG_DEFAULT, IMG_A, IMG_B, IMG_C, IMG_LIGHTMAP, IMG_NORMAL, IMG_SPECULAR, IMG_SHADOW, IMG_COUNT };

    void SetUp() override {
        GL2RecordingTest::SetUp();
        memset(&tr, 0, sizeof(tr));
        memset(&tess, 0, sizeof(tess));
        memset(&backEnd, 0, sizeof(backEnd));
        StartEmulatedState();
        glRefConfig.useVertexArrayObjects = 1;
        GL_SetDefaultState();
        R_NoiseInit();
        R_InitWaveTables();
        TH_Printed([] { R_InitVaos(); });
        for (int u = 0; u < UNIFORM_COUNT; u++) rglDriver.uniformLocations[uniformsInfo[u].name] = u;
        TH_Printed([] { GLSL_InitGPUShaders(); });

        for (int i = 0; i < IMG_COUNT; i++) {
            images[i].glName = 500 + i;
            snprintf(images[i].name, sizeof(images[i].name), "*image%d", i);
        }
        tr.whiteImage = &images[IMG_WHITE];
        tr.dlightImage = &images[IMG_DLIGHT];
        tr.defaultImage = &images[IMG_DEFAULT];
        tr.shadowmapImage[0] = &images[IMG_SHADOW];
        tr.identityLight = 1;
        tr.overbrightBits = 1;
        tr.world = &world;
        world.fogs = fogs;
        world.numfogs = 2;

        for (int k = 0; k < 3; k++) {
            backEnd.orient.axis[k][k] = 1;
            backEnd.viewParms.orient.axis[k][k] = 1;
        }
        backEnd.orient.modelMatrix[0] = backEnd.orient.modelMatrix[5] = backEnd.orient.modelMatrix[10] = backEnd.orient.modelMatrix[15] = 1;
        backEnd.currentEntity = &tr.worldEntity;
        backEnd.refdef.floatTime = 1.0;

        strcpy(sh.name, "textures/test/batch");
        sh.sort = SS_OPAQUE;
        sh.cullType = FACE_CULL_FRONT;
        sh.vertexAttribs = ATTR_POSITION | ATTR_TEXCOORD | ATTR_LIGHTCOORD | ATTR_NORMAL | ATTR_COLOR;
        sh.stageIterator = RB_StageIteratorGeneric;
        sh.fogPass = FOGPASS_EQUAL;
        UseStages(1);
    }

    // The shader with n stages, each opaque, identity coloured, image A.
    void UseStages(int n) {
        memset(sh.stages, 0, sizeof(sh.stages));
        for (int i = 0; i < n; i++) {
            shaderStage_t *s = &stageRecords[i];
            *s = shaderStage_t{};
            s->active = qtrue;
            s->bundles[0].images[0] = &images[IMG_A];
            s->bundles[0].tcGen = TCGEN_TEXTURE;
            s->rgbGen = CGEN_IDENTITY;
            s->alphaGen = AGEN_IDENTITY;
            s->stateBits = STATE_DEPTHMASK;
            sh.stages[i] = s;
        }
        sh.passCount = n;
    }
    // Stage 0 as a light-mapped lightall stage.
    void LightallStage(int lightType = LIGHTDEF_USE_LIGHTMAP) {
        shaderStage_t *s = sh.stages[0];
        s->program = tr.lightallPrograms;
        s->programIndex = lightType;
        s->bundles[TB_LIGHTMAP].images[0] = &images[IMG_LIGHTMAP];
        s->bundles[TB_LIGHTMAP].isLightmap = qtrue;
        s->bundles[TB_LIGHTMAP].tcGen = TCGEN_LIGHTMAP;
    }

    // A square of four vertexes appended to the open batch.
    static void Quad(float z = 0) {
        polyVert_t v[4] = {};
        const float xy[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 4; i++) {
            v[i].xyz[0] = xy[i][0];
            v[i].xyz[1] = xy[i][1];
            v[i].xyz[2] = z;
            v[i].st[0] = (xy[i][0] + 1) / 2;
            v[i].st[1] = (xy[i][1] + 1) / 2;
            memset(v[i].modulate, 255, 4);
        }
        srfPoly_t poly{};
        poly.surfaceType = SURFTYPE_POLYCHAIN;
        poly.numVerts = 4;
        poly.verts = v;
        rb_surfaceTable[SURFTYPE_POLYCHAIN](&poly);
    }

    // One batch of the shader holding a quad, drawn; the draws it made.
    std::vector<batchDraw_t> DrawBatch(int fogNum = 0, uint32_t dlightBits = 0, uint32_t pshadowBits = 0) {
        // the log starts from no program and no textures
        GL_BindNullProgram();
        GL_BindNullTextures();
        RGL_Clear();
        RB_BeginSurface(&sh, fogNum, 0);
        Quad();
        tess.dlightBits = dlightBits;
        tess.pshadowBits = pshadowBits;
        thError_t e = TH_Catch([] { RB_EndSurface(); });
        EXPECT_FALSE(e.raised) << e.text;
        return Draws();
    }

    // The draws of the log since the last clear.
    static std::vector<batchDraw_t> Draws(void) {
        std::vector<batchDraw_t> out;
        std::map<GLuint, std::map<int, std::vector<double>>> sent;
        GLuint program = 0, units[NUM_TEXTURE_UNITS] = {};
        int active = 0;
        // the texture bindings and program the log started from
        for (const rglCall_t &c : RGL_Log()) {
            const std::string name = c.name;
            if (name == "glUseProgram") {
                program = (GLuint)c.Int(0);
            } else if (name == "glActiveTexture") {
                active = (int)(c.Int(0) - GL_TEXTURE0);
            } else if (name == "glBindTexture") {
                if (active >= 0 && active < NUM_TEXTURE_UNITS) units[active] = (GLuint)c.Int(1);
            } else if (name.rfind("glUniform", 0) == 0 && name.find("Matrix") == std::string::npos &&
                       name.find("fv") == std::string::npos) {
                std::vector<double> values;
                for (size_t i = 1; i < c.args.size(); i++) values.push_back(c.args[i].value);
                sent[program][(int)c.Int(0)] = values;
            } else if (name == "glDrawElements") {
                batchDraw_t d;
                d.program = program;
                memcpy(d.units, units, sizeof(units));
                d.uniforms = sent[program];
                d.count = c.Int(1);
                d.firstByte = (long long)(uintptr_t)c.Ptr(3);
                out.push_back(d);
            }
        }
        return out;
    }

    // The record a draw's program belongs to: "generic 3", "lightall 8" ...
    static std::string ProgramName(GLuint program) {
        struct {
            const char *name;
            glslProgram_t *records;
            int count;
        } families[] = {{"generic", tr.genericPrograms, GENERICDEF_COUNT},
                        {"lightall", tr.lightallPrograms, LIGHTDEF_COUNT},
                        {"fog", tr.fogPrograms, FOGDEF_COUNT},
                        {"dlight", tr.dlightPrograms, DLIGHTDEF_COUNT},
                        {"shadowfill", tr.shadowFillPrograms, SHADOWFILLDEF_COUNT},
                        {"pshadow", &tr.pshadowProgram, 1},
                        {"texturecolor", &tr.textureColorProgram, 1}};
        for (auto &f : families)
            for (int i = 0; i < f.count; i++)
                if (f.records[i].programObject && f.records[i].programObject == program)
                    return f.count == 1 ? std::string(f.name) : std::string(f.name) + " " + std::to_string(i);
        return "none " + std::to_string(program);
    }
    GLuint Image(int i) const { return images[i].glName; }
};
