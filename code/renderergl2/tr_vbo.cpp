// tr_vbo.cpp -- vertex arrays. Sections: packing of vertex components;
// creating, laying out, binding and listing VAOs; the batch's own VAO
// (tessellation) and its upload; the VAO cache that streams world surfaces
// into one shared VAO and finds batches it has uploaded before. Without
// VAO support the same records exist and a bind sets the buffers and the
// attribute pointers itself.
#include <stddef.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// ===========================================================================
// packed vertex components
// ===========================================================================

// Signed components round half away from zero over 32767; a value outside
// -1 .. 1 (a map's vertex holds any float) packs as the nearest end, NaN as 0.
static int16_t R_VaoPackSigned(float v) {
    // NaN is the one value that differs from itself. It has to go first, because both clamp tests
    // are false for NaN and converting it to int is undefined.
    if (!(v == v)) return 0;
    v = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
    // The cast cuts toward zero, so the half takes the sign of the value: 0.5 gives 16383.5 + 0.5
    // = 16384 and -0.5 gives -16384. The lowest result is -32767, which keeps both ends symmetric.
    return (int16_t)(v > 0.0f ? (int)(v * 32767.0f + 0.5f) : (int)(v * 32767.0f - 0.5f));
}

// Writes four components although v has three, because the layouts below read a normal as four
// shorts. The caller's array needs room for all four.
void R_VaoPackNormal(int16_t *out, const vec3_t v) {
    for (int i = 0; i < 3; i++) out[i] = R_VaoPackSigned(v[i]);
    out[3] = 0;
}

void R_VaoPackTangent(int16_t *out, const vec4_t v) {
    for (int i = 0; i < 4; i++) out[i] = R_VaoPackSigned(v[i]);
}

void R_VaoPackColor(uint16_t *out, const vec4_t c) {
    for (int i = 0; i < 4; i++) {
        // outside 0 .. 1 (or NaN) packs as the nearest end (0)
        const float v = c[i] > 1.0f ? 1.0f : c[i] >= 0.0f ? c[i] : 0.0f;
        // The added half rounds to nearest, since the cast truncates: 0.5 becomes 32767.5 + 0.5 =
        // 32768, and 1.0 becomes 65535.5, cut to 65535. Without the clamp above, a larger value
        // would wrap in 16 bits.
        out[i] = (uint16_t)(int)(v * 65535.0f + 0.5f);
    }
}

// Reverses R_VaoPackNormal up to rounding and ignores packed[3].
void R_VaoUnpackNormal(vec3_t v, const int16_t *packed) {
    for (int i = 0; i < 3; i++) v[i] = packed[i] * (1.0f / 32767.0f);
}

void R_VaoUnpackTangent(vec4_t v, const int16_t *packed) {
    for (int i = 0; i < 4; i++) v[i] = packed[i] * (1.0f / 32767.0f);
}

// ===========================================================================
// creating, laying out and binding
// ===========================================================================

// One attribute of a layout.
struct vaoLayoutRow_t {
    // location is both the index into vao_t's attribs and the attribute number given to GL. count
    // is in components, stride and offset are in bytes.
    int location, count;
    GLenum type;
    GLboolean normalized;
    int stride, offset;
};

// Fills in the record only and makes no GL call; Vao_SetVertexPointers hands the result to GL.
// Attributes without a row stay disabled, because R_NewVao cleared the record.
static void R_SetVaoLayout(vao_t *vao, const vaoLayoutRow_t *rows, int numRows) {
    for (int i = 0; i < numRows; i++) {
        vaoAttrib_t *a = &vao->attribs[rows[i].location];
        a->enabled = 1;
        a->count = (uint32_t)rows[i].count;
        a->type = rows[i].type;
        a->normalized = rows[i].normalized;
        a->stride = (uint32_t)rows[i].stride;
        a->offset = (uint32_t)rows[i].offset;
    }
}

// The 60-byte vertex of world surfaces (surfaceVertex_t), as the cache holds it.
static const vaoLayoutRow_t surfaceVertexLayout[] = {
    {ATTR_INDEX_POSITION, 3, GL_FLOAT, GL_FALSE, 60, offsetof(surfaceVertex_t, xyz)},
    {ATTR_INDEX_TEXCOORD, 2, GL_FLOAT, GL_FALSE, 60, offsetof(surfaceVertex_t, st)},
    {ATTR_INDEX_LIGHTCOORD, 2, GL_FLOAT, GL_FALSE, 60, offsetof(surfaceVertex_t, lightmap)},
    {ATTR_INDEX_NORMAL, 4, GL_SHORT, GL_TRUE, 60, offsetof(surfaceVertex_t, normal)},
    {ATTR_INDEX_TANGENT, 4, GL_SHORT, GL_TRUE, 60, offsetof(surfaceVertex_t, tangent)},
    {ATTR_INDEX_LIGHTDIRECTION, 4, GL_SHORT, GL_TRUE, 60, offsetof(surfaceVertex_t, lightdir)},
    {ATTR_INDEX_COLOR, 4, GL_UNSIGNED_SHORT, GL_TRUE, 60, offsetof(surfaceVertex_t, color)},
};

// The interleaved static layout of R_CreateVao2, 60 bytes a vertex.
struct staticVertex_t {
    // Offsets follow from the order of the fields: xyz 0, normal 12, tangent 20, st 28, lightmap
    // 36, color 44, lightdir 52, end 60.
    vec3_t xyz;
    int16_t normal[4];
    int16_t tangent[4];
    vec2_t st;
    vec2_t lightmap;
    uint16_t color[4];
    int16_t lightdir[4];
};
// The layout tables write the stride as a plain 60, so a new field or padding in either struct
// must stop the build instead of shifting each vertex after the first.
static_assert(sizeof(staticVertex_t) == 60 && sizeof(surfaceVertex_t) == 60, "both vertex layouts are 60 bytes");

static const vaoLayoutRow_t staticVertexLayout[] = {
    {ATTR_INDEX_POSITION, 3, GL_FLOAT, GL_FALSE, 60, offsetof(staticVertex_t, xyz)},
    {ATTR_INDEX_NORMAL, 4, GL_SHORT, GL_TRUE, 60, offsetof(staticVertex_t, normal)},
    {ATTR_INDEX_TANGENT, 4, GL_SHORT, GL_TRUE, 60, offsetof(staticVertex_t, tangent)},
    {ATTR_INDEX_TEXCOORD, 2, GL_FLOAT, GL_FALSE, 60, offsetof(staticVertex_t, st)},
    {ATTR_INDEX_LIGHTCOORD, 2, GL_FLOAT, GL_FALSE, 60, offsetof(staticVertex_t, lightmap)},
    {ATTR_INDEX_COLOR, 4, GL_UNSIGNED_SHORT, GL_TRUE, 60, offsetof(staticVertex_t, color)},
    {ATTR_INDEX_LIGHTDIRECTION, 4, GL_SHORT, GL_TRUE, 60, offsetof(staticVertex_t, lightdir)},
};

// Checks the name and the registry's room, then allocates and registers
// the record and makes its GL vertex array current.
static vao_t *R_NewVao(const char *caller, const char *name) {
    // A length equal to VAO_NAME_SIZE is refused too, as the terminator needs a byte. Both checks
    // come before the allocation, so a failure leaves the registry as it was.
    if (strlen(name) >= VAO_NAME_SIZE) ri.Error(ERRLVL_DROP, "%s: \"%s\" is too long", caller, name);
    if (tr.numVaos >= MAX_VAOS) ri.Error(ERRLVL_DROP, "%s: MAX_VAOS hit", caller);
    R_IssuePendingRenderCommands();

    vao_t *vao = (vao_t *)ri.Hunk_Alloc(sizeof(vao_t), HUNKPREF_LOW);
    // Zero carries meaning here: the attributes start disabled, and a GL name of 0 tells
    // R_ShutdownVaos that there is no object to delete.
    memset(vao, 0, sizeof(*vao));
    tr.vaos[tr.numVaos++] = vao;
    Y_strncpyz(vao->vaoName, name, sizeof(vao->vaoName));
    // The array object is bound before the buffers are made because the index buffer binding is
    // part of its state: the bind in R_FillVaoBuffers is thereby recorded in this VAO. Without VAO
    // support arrayObject stays 0.
    if (glRefConfig.useVertexArrayObjects) {
        yglGenVertexArrays(1, &vao->arrayObject);
        yglBindVertexArray(vao->arrayObject);
    }
    return vao;
}

// Makes both buffers and fills them; the records' sizes are the buffers'.
static void R_FillVaoBuffers(vao_t *vao, const void *vertexes, int vertexBytes, const void *indexes, int indexBytes, GLenum usage) {
    // A null vertexes or indexes pointer reserves storage of that size with undefined contents,
    // which is how the batch's and the cache's VAOs start. Both buffers are left bound, and
    // callers rely on that when they set the attribute pointers next.
    vao->vertexBytes = vertexBytes;
    yglGenBuffers(1, &vao->vertexBuffer);
    yglBindBuffer(GL_ARRAY_BUFFER, vao->vertexBuffer);
    yglBufferData(GL_ARRAY_BUFFER, vertexBytes, vertexes, usage);

    vao->indexBytes = indexBytes;
    yglGenBuffers(1, &vao->indexBuffer);
    yglBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vao->indexBuffer);
    yglBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indexes, usage);
}

// Sizes are in bytes. The new VAO has no attributes yet: the caller follows with R_SetVaoLayout
// and then Vao_SetVertexPointers while the buffers are still bound, as VaoCache_Init and
// R_InitVaos do.
vao_t *R_CreateVao(const char *name, const byte *vertexes, int vertexBytes, const byte *indexes, int indexBytes, int usage) {
    GLenum glUsage;
    switch (usage) {
        case VAO_USAGE_STATIC:
            glUsage = GL_STATIC_DRAW;
            break;
        case VAO_USAGE_DYNAMIC:
            glUsage = GL_DYNAMIC_DRAW;
            break;
        default:
            ri.Error(ERRLVL_FATAL, "bad vaoUsage_t given: %i", usage);
            return nullptr;
    }
    vao_t *vao = R_NewVao("R_CreateVao", name);
    R_FillVaoBuffers(vao, vertexes, vertexBytes, indexes, indexBytes, glUsage);
    // R_NewVao and R_FillVaoBuffers bind through GL directly, so the tracked state is brought into
    // line by hand. A following R_BindVao of this VAO then returns early.
    glState.currentVao = vao;
    GL_CheckErrors();
    return vao;
}

// Builds a static VAO in one call, repacking the vertexes into staticVertex_t. It returns null,
// with nothing registered, if either count is zero or negative, so callers have to expect that.
vao_t *R_CreateVao2(const char *name, int numVertexes, const surfaceVertex_t *verts, int numIndexes, const uint32_t *indexes) {
    if (numVertexes <= 0 || numIndexes <= 0) return nullptr;
    vao_t *vao = R_NewVao("R_CreateVao2", name);
    R_SetVaoLayout(vao, staticVertexLayout, ARRAY_LEN(staticVertexLayout));

    const int vertexBytes = numVertexes * (int)sizeof(staticVertex_t);
    staticVertex_t *packed = (staticVertex_t *)ri.Hunk_AllocateTempMemory(vertexBytes);
    // Copied field by field because the two structs share a size but each has its own offsets. The
    // normals, tangents, colours and light directions are already packed, so their bits are taken
    // unchanged.
    for (int i = 0; i < numVertexes; i++) {
        const surfaceVertex_t *in = &verts[i];
        staticVertex_t *out = &packed[i];
        VectorCopy(in->xyz, out->xyz);
        memcpy(out->normal, in->normal, sizeof(out->normal));
        memcpy(out->tangent, in->tangent, sizeof(out->tangent));
        out->st[0] = in->st[0];
        out->st[1] = in->st[1];
        out->lightmap[0] = in->lightmap[0];
        out->lightmap[1] = in->lightmap[1];
        memcpy(out->color, in->color, sizeof(out->color));
        memcpy(out->lightdir, in->lightdir, sizeof(out->lightdir));
    }
    R_FillVaoBuffers(vao, packed, vertexBytes, indexes, numIndexes * (int)sizeof(uint32_t), GL_STATIC_DRAW);
    // Must come after the buffers are filled: each attribute pointer captures the buffer bound to
    // GL_ARRAY_BUFFER at the time of the call.
    Vao_SetVertexPointers(vao);
    glState.currentVao = vao;
    GL_CheckErrors();
    // GL has copied the data by the time yglBufferData returns, so the temporary block is no
    // longer needed.
    ri.Hunk_FreeTempMemory(packed);
    return vao;
}

// Expects the VAO's vertex buffer in GL_ARRAY_BUFFER and, with VAO support, its array object
// bound. Attribute offsets are passed as pointers, which GL reads as byte offsets into that
// buffer.
void Vao_SetVertexPointers(vao_t *vao) {
    const bool useVaos = glRefConfig.useVertexArrayObjects != 0;
    // Without VAOs the mask is GL's; with them it follows the batch's VAO.
    const bool tracked = !useVaos || vao == tess.vao;
    for (int i = 0; i < ATTR_INDEX_COUNT; i++) {
        const uint32_t bit = 1u << i;
        const vaoAttrib_t *a = &vao->attribs[i];
        if (a->enabled) {
            yglVertexAttribPointer(i, (GLint)a->count, a->type, (GLboolean)a->normalized, (GLsizei)a->stride,
                                   (const void *)(uintptr_t)a->offset);
            // With VAOs the enabled flags belong to each VAO and the mask may describe another
            // one, so the enable is unconditional. Without them the mask mirrors GL and saves the
            // redundant call.
            if (useVaos || !(glState.enabledAttribs & bit)) yglEnableVertexAttribArray(i);
            if (tracked) glState.enabledAttribs |= bit;
        } else {
            // With VAOs nothing needs disabling here: a newly generated array object starts with
            // its attributes off.
            if (!useVaos && (glState.enabledAttribs & bit)) yglDisableVertexAttribArray(i);
            if (tracked) glState.enabledAttribs &= ~bit;
        }
    }
}

void R_BindVao(vao_t *vao) {
    if (!vao) ri.Error(ERRLVL_DROP, "R_BindVao: NULL vao");
    if (r_logFile->integer) GLimp_LogComment(va("--- R_BindVao( %s ) ---\n", vao->vaoName));
    // The early return makes glState.currentVao a promise about GL's state. Code that binds or
    // unbinds a VAO directly has to update it, or a later bind is wrongly skipped.
    if (glState.currentVao == vao) return;

    glState.currentVao = vao;
    glState.attribLerp = 0;
    glState.vertexAnimating = qfalse;
    backEnd.pc.c_vaoBinds++;

    if (glRefConfig.useVertexArrayObjects) {
        yglBindVertexArray(vao->arrayObject);
        // some drivers lose the index buffer of a VAO; the batch's buffers
        // are written to after the bind
        if (glRefConfig.vendorIsIntel || vao == tess.vao) yglBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vao->indexBuffer);
        // The GL_ARRAY_BUFFER binding is not part of a VAO, so binding the array object does not
        // restore it. Without this line RB_UpdateTessVao would orphan and overwrite whichever
        // vertex buffer was bound last.
        if (vao == tess.vao) yglBindBuffer(GL_ARRAY_BUFFER, vao->vertexBuffer);
    } else {
        // Bound before the pointers are set below, since those calls take their buffer from this
        // binding.
        yglBindBuffer(GL_ARRAY_BUFFER, vao->vertexBuffer);
        yglBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vao->indexBuffer);
        // the batch's pointers are set at each upload
        if (vao != tess.vao) Vao_SetVertexPointers(vao);
    }
}

// Unbinds without the log comment and the error check.
static void R_UnbindVao(void) {
    if (!glState.currentVao) return;
    if (glRefConfig.useVertexArrayObjects)
        yglBindVertexArray(0);
    else
        yglBindBuffer(GL_ARRAY_BUFFER, 0);
    // Comes after array object 0 is bound. In the other order this would detach the index buffer
    // from the VAO that is still current.
    yglBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glState.currentVao = nullptr;
}

void R_BindNullVao(void) {
    GLimp_LogComment("--- R_BindNullVao ---\n");
    R_UnbindVao();
    GL_CheckErrors();
}

// Whole mebibytes and two decimals.
static void R_PrintVaoSize(int bytes, const char *name) {
    // 1572864 bytes leave 524288 over, and 524288 * 100 / 1048576 = 50, so "1.50" is printed.
    // Decimals are cut, not rounded: 64000 bytes print as "0.06".
    ri.Printf(PRINTLVL_NORMAL, "%d.%02d MB %s\n", bytes / 1048576, (int)((int64_t)(bytes % 1048576) * 100 / 1048576), name);
}

void R_VaoList_f(void) {
    ri.Printf(PRINTLVL_NORMAL, " size          name\n");
    ri.Printf(PRINTLVL_NORMAL, "----------------------------------------------------------\n");
    // The totals are 64-bit because the sum of many int sizes can exceed an int. The vertex sizes
    // are listed first and the index sizes in a second pass, so each name shows up twice.
    int64_t vertexes = 0, indexes = 0;
    for (int i = 0; i < tr.numVaos; i++) {
        R_PrintVaoSize(tr.vaos[i]->vertexBytes, tr.vaos[i]->vaoName);
        vertexes += tr.vaos[i]->vertexBytes;
    }
    for (int i = 0; i < tr.numVaos; i++) {
        R_PrintVaoSize(tr.vaos[i]->indexBytes, tr.vaos[i]->vaoName);
        indexes += tr.vaos[i]->indexBytes;
    }
    ri.Printf(PRINTLVL_NORMAL, " %i total VAOs\n", tr.numVaos);
    ri.Printf(PRINTLVL_NORMAL, " %d.%02d MB total vertices memory\n", (int)(vertexes / 1048576), (int)(vertexes % 1048576 * 100 / 1048576));
    ri.Printf(PRINTLVL_NORMAL, " %d.%02d MB total triangle indices memory\n", (int)(indexes / 1048576),
              (int)(indexes % 1048576 * 100 / 1048576));
}

// ===========================================================================
// the batch's VAO
// ===========================================================================

// Each attribute in its own block of the batch's vertex buffer. The two
// coordinate kinds share one block, read with a 16-byte stride, because
// the batch keeps them interleaved per vertex.
#define TESS_VERTEX_BYTES 64000
// Four bytes an index; RB_UpdateTessVao refuses batches above SHADER_MAX_INDEXES, which keeps its
// upload inside this size.
#define TESS_INDEX_BYTES (SHADER_MAX_INDEXES * 4)

// The offsets give each block room for 1000 vertexes: positions 16 * 1000 bytes, normals from
// 16000 with 8 * 1000, and so on up to 64000. Light coordinates start 8 bytes into the shared
// block, so those of vertex 2 lie at 32008 + 2 * 16 = 32040. A different vertex limit means
// changing these offsets and TESS_VERTEX_BYTES together.
static const vaoLayoutRow_t tessLayout[] = {
    {ATTR_INDEX_POSITION, 3, GL_FLOAT, GL_FALSE, 16, 0},         {ATTR_INDEX_NORMAL, 4, GL_SHORT, GL_TRUE, 8, 16000},
    {ATTR_INDEX_TANGENT, 4, GL_SHORT, GL_TRUE, 8, 24000},        {ATTR_INDEX_TEXCOORD, 2, GL_FLOAT, GL_FALSE, 16, 32000},
    {ATTR_INDEX_LIGHTCOORD, 2, GL_FLOAT, GL_FALSE, 16, 32008},   {ATTR_INDEX_COLOR, 4, GL_UNSIGNED_SHORT, GL_TRUE, 8, 48000},
    {ATTR_INDEX_LIGHTDIRECTION, 4, GL_SHORT, GL_TRUE, 8, 56000},
};
static_assert(sizeof(tess.xyz[0]) == 16 && sizeof(tess.texCoords[0]) == 16 && sizeof(tess.color[0]) == 8,
              "the batch's arrays have the strides of its layout");
// Ties the literal offsets to the capacity of the batch's arrays: the last block has 8000 bytes,
// so lightdir must be exactly that large.
static_assert(56000 + sizeof(tess.lightdir) == TESS_VERTEX_BYTES, "the batch's blocks fill its buffer");

static void R_SetTessLayout(vao_t *vao) {
    R_SetVaoLayout(vao, tessLayout, ARRAY_LEN(tessLayout));
    // These are the CPU-side sources that match the buffer offsets of the layout. RB_UpdateTessVao
    // copies from attribPointers[i] to the offset of attribute i, so both have to describe the
    // same interleaving.
    tess.attribPointers[ATTR_INDEX_POSITION] = tess.xyz;
    tess.attribPointers[ATTR_INDEX_TEXCOORD] = &tess.texCoords[0][0];
    // Starts at the second coordinate pair of vertex 0, just as the layout's 32008 is 8 bytes
    // after 32000.
    tess.attribPointers[ATTR_INDEX_LIGHTCOORD] = &tess.texCoords[0][1];
    tess.attribPointers[ATTR_INDEX_TANGENT] = tess.tangent;
    tess.attribPointers[ATTR_INDEX_NORMAL] = tess.normal;
    tess.attribPointers[ATTR_INDEX_COLOR] = tess.color;
    tess.attribPointers[ATTR_INDEX_LIGHTDIRECTION] = tess.lightdir;
}

// Bytes of one attribute's component type.
static int R_GLTypeBytes(GLenum type) {
    switch (type) {
        case GL_SHORT:
        case GL_UNSIGNED_SHORT:
            return 2;
        case GL_UNSIGNED_BYTE:
            return 1;
        default:
            return 4;
    }
}

// Uploads the current batch. Attributes named in attribBits are copied and enabled, and the other
// ones of the layout are disabled. Both buffers get fresh storage each time, so nothing from an
// earlier batch can be relied on.
void RB_UpdateTessVao(uint32_t attribBits) {
    GLimp_LogComment("--- RB_UpdateTessVao ---\n");
    backEnd.pc.c_dynamicVaoDraws++;

    const int numVertexes = tess.numVertexes, numIndexes = tess.numIndexes;
    // An empty or oversized batch leaves the binding and the buffers untouched; the upper limits
    // keep the copies below inside their blocks.
    if (numVertexes < 1 || numVertexes > SHADER_MAX_VERTEXES || numIndexes < 1 || numIndexes > SHADER_MAX_INDEXES) return;

    vao_t *vao = tess.vao;
    R_BindVao(vao);
    yglBufferData(GL_ARRAY_BUFFER, vao->vertexBytes, nullptr, GL_DYNAMIC_DRAW);  // orphaned: GL may still draw the old one

    // A mask without a known attribute bit means all of them.
    if (!(attribBits & ATTR_BITS)) attribBits = ATTR_BITS;
    for (int i = 0; i < ATTR_INDEX_COUNT; i++) {
        const uint32_t bit = 1u << i;
        const vaoAttrib_t *a = &vao->attribs[i];
        if (!a->enabled) continue;  // the batch has no such array
        if (attribBits & bit) {
            // up to the last vertex's components: interleaved arrays end early
            const int bytes = (numVertexes - 1) * (int)a->stride + (int)a->count * R_GLTypeBytes(a->type);
            // For light coordinates and 1000 vertexes this is 999 * 16 + 8 = 15992 bytes, ending
            // exactly at 48000. A full 16000 would read past the source array and run into the
            // colour block. Texture and light coordinates overlap in the shared block, but both
            // copies carry the same bytes.
            yglBufferSubData(GL_ARRAY_BUFFER, a->offset, bytes, tess.attribPointers[i]);
            // Without VAOs the pointers are global and another VAO may have replaced them, and
            // R_BindVao leaves the batch's to this place.
            if (!glRefConfig.useVertexArrayObjects)
                yglVertexAttribPointer(i, (GLint)a->count, a->type, (GLboolean)a->normalized, (GLsizei)a->stride,
                                       (const void *)(uintptr_t)a->offset);
            if (!(glState.enabledAttribs & bit)) {
                yglEnableVertexAttribArray(i);
                glState.enabledAttribs |= bit;
            }
        } else if (glState.enabledAttribs & bit) {
            // With the array off, GL uses the attribute's constant value. Left on, it would read
            // this block of the orphaned buffer, which has undefined contents.
            yglDisableVertexAttribArray(i);
            glState.enabledAttribs &= ~bit;
        }
    }

    yglBufferData(GL_ELEMENT_ARRAY_BUFFER, vao->indexBytes, nullptr, GL_DYNAMIC_DRAW);
    yglBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, numIndexes * (int)sizeof(tess.indexes[0]), tess.indexes);
}

// ===========================================================================
// the VAO cache
// ===========================================================================

#define VAOCACHE_VERTEX_BUFFER_SIZE 16777216  // 16 MiB
#define VAOCACHE_INDEX_BUFFER_SIZE 5242880    // 5 MiB
#define VAOCACHE_MAX_BATCHES 1024
#define VAOCACHE_MAX_SURFACES 65536
#define VAOCACHE_QUEUE_MAX_SURFACES 1024
// Staging takes 65536 * 60 = 3932160 bytes of vertexes and 1048576 bytes of indexes. Both are
// below the cache's buffer sizes, so a full batch fits once the buffers are recycled.
#define VAOCACHE_QUEUE_MAX_VERTEXES 65536
#define VAOCACHE_QUEUE_MAX_INDEXES (VAOCACHE_QUEUE_MAX_VERTEXES * 4)

// A surface uploaded before, known by its index array and size.
struct bufferedSurface_t {
    // Serves as an identity: it is compared, not read through. The array and the vertexes that go
    // with it must stay unchanged while the record exists, or a match would draw the old upload.
    const uint32_t *indexes;
    int indexBytes;
    int indexOffset;  // of its indexes in the index buffer
};

struct vaoCache_t {
    vao_t *vao;
    // Batches lie end to end here, and the first batchCount lengths add up to
    // bufferedSurfaceCount. With lengths 3 and 2 the second batch starts at entry 3.
    bufferedSurface_t bufferedSurfaces[VAOCACHE_MAX_SURFACES];
    int bufferedSurfaceCount;
    int batchLengths[VAOCACHE_MAX_BATCHES];  // surfaces per batch, in upload order
    int batchCount;
    // Stays a multiple of the 60-byte vertex, which lets VaoCache_Commit turn it into a vertex
    // number by division.
    int vertexOffset;  // bytes used in the vertex buffer
    int indexOffset;   // and in the index buffer
};

struct queuedSurface_t {
    // Borrowed pointers: the data is copied only in VaoCache_Commit, so it has to stay valid and
    // unchanged until then.
    surfaceVertex_t *vertexes;
    int numVerts;
    uint32_t *indexes;
    int numIndexes;
};

// The surfaces of the batch being built, staged before one upload.
struct vaoCacheQueue_t {
    queuedSurface_t queuedSurfaces[VAOCACHE_QUEUE_MAX_SURFACES];
    int queuedSurfaceCount;
    surfaceVertex_t stagingVertexes[VAOCACHE_QUEUE_MAX_VERTEXES];
    // Has two uses: while surfaces are queued it sums their bytes for VaoCache_CheckAdd, and
    // during a commit it is counted again from zero as the write position in the staging array.
    // indexCommitBytes works the same way.
    int vertexCommitBytes;
    uint32_t stagingIndexes[VAOCACHE_QUEUE_MAX_INDEXES];
    int indexCommitBytes;
};

static vaoCache_t vc;
// The staging arrays alone take nearly 5 MB, far too much for a stack.
static vaoCacheQueue_t vcq;

void VaoCache_Init(void) {
    vc.vao = R_CreateVao("VaoCache", nullptr, VAOCACHE_VERTEX_BUFFER_SIZE, nullptr, VAOCACHE_INDEX_BUFFER_SIZE, VAO_USAGE_DYNAMIC);
    R_SetVaoLayout(vc.vao, surfaceVertexLayout, ARRAY_LEN(surfaceVertexLayout));
    Vao_SetVertexPointers(vc.vao);
    vc.bufferedSurfaceCount = vc.batchCount = 0;
    vc.vertexOffset = vc.indexOffset = 0;
    VaoCache_InitQueue();
}

void VaoCache_BindVao(void) { R_BindVao(vc.vao); }

// Only raises flags; the caller clears them.
void VaoCache_CheckAdd(qboolean *endSurface, qboolean *recycleVertexBuffer, qboolean *recycleIndexBuffer, int numVerts, int numIndexes) {
    // Asks whether one more surface fits, counting what is queued but not yet uploaded. Call it
    // before VaoCache_AddSurface, which checks nothing itself.
    const int vertexBytes = numVerts * (int)sizeof(surfaceVertex_t), indexBytes = numIndexes * (int)sizeof(uint32_t);
    // A full vertex buffer forces the index buffer out too, because the recorded indexes point at
    // vertexes that are about to vanish. Filling the buffer to its last byte is still allowed.
    if (vc.vao->vertexBytes < vc.vertexOffset + vcq.vertexCommitBytes + vertexBytes) {
        *recycleVertexBuffer = qtrue;
        *recycleIndexBuffer = qtrue;
        *endSurface = qtrue;
    }
    if (vc.vao->indexBytes < vc.indexOffset + vcq.indexCommitBytes + indexBytes) {
        *recycleIndexBuffer = qtrue;
        *endSurface = qtrue;
    }
    // Only VaoCache_RecycleIndexBuffer empties the record tables, so running out of records asks
    // for it even when the buffers have room.
    if (vc.bufferedSurfaceCount + vcq.queuedSurfaceCount >= VAOCACHE_MAX_SURFACES || vc.batchCount >= VAOCACHE_MAX_BATCHES) {
        *recycleIndexBuffer = qtrue;
        *endSurface = qtrue;
    }
    // The three queue limits merely end the batch; what the cache already holds stays usable.
    if (vcq.queuedSurfaceCount >= VAOCACHE_QUEUE_MAX_SURFACES) *endSurface = qtrue;
    if (vcq.vertexCommitBytes + vertexBytes > (int)sizeof(vcq.stagingVertexes)) *endSurface = qtrue;
    if (vcq.indexCommitBytes + indexBytes > (int)sizeof(vcq.stagingIndexes)) *endSurface = qtrue;
}

// Replaces the storage, so draws already issued keep the old contents. The recorded batches are
// not dropped here, so the index buffer has to be recycled along with it before the next lookup.
void VaoCache_RecycleVertexBuffer(void) {
    yglBindBuffer(GL_ARRAY_BUFFER, vc.vao->vertexBuffer);
    yglBufferData(GL_ARRAY_BUFFER, vc.vao->vertexBytes, nullptr, GL_DYNAMIC_DRAW);
    vc.vertexOffset = 0;
}

// Forgets every recorded batch.
void VaoCache_RecycleIndexBuffer(void) {
    yglBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vc.vao->indexBuffer);
    yglBufferData(GL_ELEMENT_ARRAY_BUFFER, vc.vao->indexBytes, nullptr, GL_DYNAMIC_DRAW);
    // The offset and both counts are cleared together: a surviving record would hold an offset
    // into storage that is gone.
    vc.indexOffset = 0;
    vc.bufferedSurfaceCount = 0;
    vc.batchCount = 0;
}

// Starts a new batch. VaoCache_Commit leaves the surfaces queued, so without this call the next
// ones would be appended to the batch already committed.
void VaoCache_InitQueue(void) {
    vcq.queuedSurfaceCount = 0;
    vcq.vertexCommitBytes = 0;
    vcq.indexCommitBytes = 0;
}

void VaoCache_AddSurface(surfaceVertex_t *verts, int numVerts, uint32_t *indexes, int numIndexes) {
    queuedSurface_t *q = &vcq.queuedSurfaces[vcq.queuedSurfaceCount++];
    q->vertexes = verts;
    q->numVerts = numVerts;
    q->indexes = indexes;
    q->numIndexes = numIndexes;
    vcq.vertexCommitBytes += numVerts * (int)sizeof(surfaceVertex_t);
    vcq.indexCommitBytes += numIndexes * (int)sizeof(uint32_t);
}

// The recorded batch of the queued surfaces in the same order, or null.
// Surfaces are known by their index arrays; vertex data is not compared.
static const bufferedSurface_t *VaoCache_FindBatch(void) {
    const bufferedSurface_t *batch = vc.bufferedSurfaces;
    // The step moves batch past the current batch's surfaces before b advances, and it also runs
    // after the continue below, so batch stays at the first surface of batch b.
    for (int b = 0; b < vc.batchCount; batch += vc.batchLengths[b++]) {
        // Lengths must be equal, so a recorded batch that merely begins with the queued surfaces
        // is no match.
        if (vc.batchLengths[b] != vcq.queuedSurfaceCount) continue;
        int i = 0;
        for (; i < vcq.queuedSurfaceCount; i++) {
            const queuedSurface_t *q = &vcq.queuedSurfaces[i];
            if (batch[i].indexes != q->indexes || batch[i].indexBytes != q->numIndexes * (int)sizeof(uint32_t)) break;
        }
        if (i == vcq.queuedSurfaceCount) return batch;
    }
    return nullptr;
}

// Leaves tess.firstIndex at the queued batch's first index in the cache, either by finding an
// earlier upload or by appending a new one. It relies on VaoCache_CheckAdd having been obeyed, as
// no limit is tested here.
void VaoCache_Commit(void) {
    VaoCache_BindVao();
    if (!vcq.queuedSurfaceCount) return;  // an empty batch would match any batch's end

    const bufferedSurface_t *found = VaoCache_FindBatch();
    if (found) {
        // Byte offset to index number: 2400 bytes give index 600.
        tess.firstIndex = found->indexOffset / (int)sizeof(uint32_t);
        return;
    }

    vc.batchLengths[vc.batchCount++] = vcq.queuedSurfaceCount;
    tess.firstIndex = vc.indexOffset / (int)sizeof(uint32_t);
    vcq.vertexCommitBytes = vcq.indexCommitBytes = 0;
    for (int i = 0; i < vcq.queuedSurfaceCount; i++) {
        const queuedSurface_t *q = &vcq.queuedSurfaces[i];
        const int firstVertex = vcq.vertexCommitBytes / (int)sizeof(surfaceVertex_t);
        memcpy(&vcq.stagingVertexes[firstVertex], q->vertexes, q->numVerts * sizeof(surfaceVertex_t));

        bufferedSurface_t *bs = &vc.bufferedSurfaces[vc.bufferedSurfaceCount++];
        bs->indexes = q->indexes;
        bs->indexBytes = q->numIndexes * (int)sizeof(uint32_t);
        // The value of a batch's first surface equals the tess.firstIndex set above, and a later
        // match reads it back from there.
        bs->indexOffset = vc.indexOffset + vcq.indexCommitBytes;

        // Rebases the surface's own indexes to the shared buffer. With vertexOffset 6000 and a
        // first surface of 4 vertexes the bases are 100 and 104, so index 2 of the second surface
        // becomes 106. The whole batch can then be drawn as one run of indexes. This must be
        // computed before vertexCommitBytes grows below.
        const uint32_t base = (uint32_t)((vc.vertexOffset + vcq.vertexCommitBytes) / (int)sizeof(surfaceVertex_t));
        uint32_t *out = &vcq.stagingIndexes[vcq.indexCommitBytes / sizeof(uint32_t)];
        for (int j = 0; j < q->numIndexes; j++) out[j] = q->indexes[j] + base;

        vcq.vertexCommitBytes += q->numVerts * (int)sizeof(surfaceVertex_t);
        vcq.indexCommitBytes += bs->indexBytes;
    }

    if (vcq.vertexCommitBytes) {
        yglBindBuffer(GL_ARRAY_BUFFER, vc.vao->vertexBuffer);
        yglBufferSubData(GL_ARRAY_BUFFER, vc.vertexOffset, vcq.vertexCommitBytes, vcq.stagingVertexes);
        // Moves past the upload so that the next batch is appended and earlier ones stay intact
        // for reuse.
        vc.vertexOffset += vcq.vertexCommitBytes;
    }
    if (vcq.indexCommitBytes) {
        // The cache's VAO was bound at the start of the commit, so this index buffer binding lands
        // in that VAO.
        yglBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vc.vao->indexBuffer);
        yglBufferSubData(GL_ELEMENT_ARRAY_BUFFER, vc.indexOffset, vcq.indexCommitBytes, vcq.stagingIndexes);
        vc.indexOffset += vcq.indexCommitBytes;
    }
}

// ===========================================================================
// start-up and shut-down
// ===========================================================================

void R_InitVaos(void) {
    ri.Printf(PRINTLVL_NORMAL, "------- R_InitVaos -------\n");
    // Forgets the registered records without deleting their GL objects; R_ShutdownVaos is what
    // deletes them.
    tr.numVaos = 0;

    tess.vao = R_CreateVao("tessVertexArray_VAO", nullptr, TESS_VERTEX_BYTES, nullptr, TESS_INDEX_BYTES, VAO_USAGE_DYNAMIC);
    R_SetTessLayout(tess.vao);
    // tess.vao is already assigned at this point, which makes the call also bring
    // glState.enabledAttribs in step with the batch's VAO.
    Vao_SetVertexPointers(tess.vao);
    R_UnbindVao();

    VaoCache_Init();
    GL_CheckErrors();
}

void R_ShutdownVaos(void) {
    ri.Printf(PRINTLVL_NORMAL, "------- R_ShutdownVaos -------\n");
    // Done before the deletion so that glState.currentVao does not keep pointing at a dead VAO,
    // for which R_BindVao would skip the bind.
    R_UnbindVao();
    for (int i = 0; i < tr.numVaos; i++) {
        vao_t *vao = tr.vaos[i];
        if (vao->arrayObject) yglDeleteVertexArrays(1, &vao->arrayObject);
        if (vao->vertexBuffer) yglDeleteBuffers(1, &vao->vertexBuffer);
        if (vao->indexBuffer) yglDeleteBuffers(1, &vao->indexBuffer);
    }
    // The records are hunk memory and are not freed here. tess.vao and the cache still point at
    // records with deleted GL names, so R_InitVaos has to run before the next bind.
    tr.numVaos = 0;
}
