// tr_iqm_load.cpp -- the IQM loader both libraries share: every section of
// the file checked before the model's one block is built (the files come in
// a server's downloads), then the block: surfaces, vertex arrays, the
// influences of each surface, joints with their bind matrices, the pose
// matrices of every frame and the bounds.
#include <stdint.h>
#include <string.h>

#include "tr_local.h"

// n records of size bytes at ofs lie in the file (counted in 64 bits)
static inline bool IQM_InFile(const iqmHeader_t *h, uint32_t n, uint32_t ofs, uint64_t size) {
    // The casts refuse a zero as well as a value of 2^31 and up, so an optional section must have
    // its count tested before it comes here. With a filesize of 100, 5 records of 12 bytes at 40
    // end at 100 and pass, while 6 end at 112 and fail.
    return (int32_t)n > 0 && (int32_t)ofs > 0 && ofs <= h->filesize && ofs + (uint64_t)n * size <= h->filesize;
}

// a text offset of a name; the text block ends with a NUL, so it is a string
static inline bool IQM_TextOk(const iqmHeader_t *h, uint32_t ofs) { return ofs < h->num_text; }

// the four blend indexes and weights of a vertex, as stored in the block
struct iqmBlend_t {
    byte indexes[4];
    // Only the member of the file's weight format is written, and byte weights leave the rest of
    // the union unset, so comparing two whole records would read bytes that mean nothing.
    union {
        byte b[4];
        float f[4];
    } weights;
};

// The vertex arrays of a file the loader reads (found: the type is set).
struct iqmArrays_t {
    // The descriptors are copies from the file, their offsets counted from its start. hasBlend is
    // set once a file with joints has both blend arrays and the indexes have passed their check;
    // blend arrays in a file without joints leave it false.
    iqmVertexArray_t position, texcoord, normal, tangent, blendIndexes, blendWeights, color;
    bool hasPosition, hasTexcoord, hasNormal, hasTangent, hasBlend, hasColor;
};

// Floats are compared by value, so 0 and -0 match, and a NaN weight matches nothing, not even
// itself: such a vertex gets an influence of its own.
static bool IQM_SameBlend(const iqmBlend_t &a, const iqmBlend_t &b, int weightsType) {
    if (memcmp(a.indexes, b.indexes, 4)) return false;
    if (weightsType == IQM_FLOAT) {
        for (int k = 0; k < 4; k++)
            if (a.weights.f[k] != b.weights.f[k]) return false;
        return true;
    }
    return !memcmp(a.weights.b, b.weights.b, 4);
}

// The blend of vertex v, each index read in the file's format (the loader
// has checked them below the joint count).
static void IQM_ReadBlend(const byte *buf, const iqmArrays_t &arr, uint32_t v, iqmBlend_t *out) {
    for (int k = 0; k < 4; k++) {
        if (arr.blendIndexes.format == IQM_INT) {
            int32_t index;
            memcpy(&index, buf + arr.blendIndexes.offset + 16 * (size_t)v + 4 * k, 4);
            out->indexes[k] = (byte)index;
        } else {
            out->indexes[k] = buf[arr.blendIndexes.offset + 4 * (size_t)v + k];
        }
    }
    if (arr.blendWeights.format == IQM_FLOAT)
        memcpy(out->weights.f, buf + arr.blendWeights.offset + 16 * (size_t)v, 16);
    else
        memcpy(out->weights.b, buf + arr.blendWeights.offset + 4 * (size_t)v, 4);
}

static inline iqmMesh_t IQM_Mesh(const byte *buf, const iqmHeader_t *h, uint32_t m) {
    iqmMesh_t mesh;
    memcpy(&mesh, buf + h->ofs_meshes + m * sizeof(mesh), sizeof(mesh));
    return mesh;
}

// The distinct blends of each mesh, counted or (with out) stored: a vertex
// takes the influence of the first earlier vertex of its mesh with the same
// indexes and weights.
static int IQM_Influences(const byte *buf, const iqmHeader_t *h, const iqmArrays_t &arr, iqmModelData_t *out) {
    // Runs twice over the same input: first with a null out, so that the loader can size the
    // influence arrays, then with the built block to fill them. Both passes must find the same
    // blends in the same order, or the second would write past what the first counted.
    const int weightsType = (int)arr.blendWeights.format;
    iqmBlend_t blends[SHADER_MAX_VERTEXES];  // the mesh's so far (meshes are checked below this)
    int total = 0;
    for (uint32_t m = 0; m < h->num_meshes; m++) {
        const iqmMesh_t mesh = IQM_Mesh(buf, h, m);
        int count = 0;
        for (uint32_t v = mesh.first_vertex; v < mesh.first_vertex + mesh.num_vertexes; v++) {
            iqmBlend_t blend;
            IQM_ReadBlend(buf, arr, v, &blend);
            int found = 0;
            while (found < count && !IQM_SameBlend(blend, blends[found], weightsType)) found++;
            // On a miss found equals the old count, which is the slot the new blend takes, so
            // total + found is right for a hit and a miss alike.
            if (found == count) {
                blends[count++] = blend;
                if (out) {
                    const int inf = total + found;
                    memcpy(out->influenceBlendIndexes + 4 * inf, blend.indexes, 4);
                    if (weightsType == IQM_FLOAT)
                        memcpy(out->influenceBlendWeights.f + 4 * inf, blend.weights.f, 16);
                    else
                        memcpy(out->influenceBlendWeights.b + 4 * inf, blend.weights.b, 4);
                }
            }
            // Influence numbers run on over the whole model. If the first mesh had 3 blends,
            // vertexes of the second with blends A, B, A get 3, 4, 3.
            if (out) out->influences[v] = total + found;
        }
        if (out) {
            out->surfaces[m].first_influence = total;
            out->surfaces[m].num_influences = count;
        }
        total += count;
    }
    return total;
}

// The affine inverse of a matrix of orthogonal rows (rotation and scale).
static void IQM_InvertMatrix(const float *m, float *inv) {
    // m is three rows of four with the translation in elements 3, 7 and 11. Row r of the inverse
    // is column r of m divided by its squared length, which holds only while the columns are at
    // right angles. A scale of 2 with a translation of 6 along x gives len2 4 and s 0.25, so the
    // element is 0.5 and the new translation -(0.5 * 6) = -3.
    for (int r = 0; r < 3; r++) {
        const float len2 = m[r] * m[r] + m[4 + r] * m[4 + r] + m[8 + r] * m[8 + r];
        // A column scaled to zero has no inverse; its row becomes zeros instead of infinities that
        // would spread into the pose matrices.
        const float s = len2 != 0 ? 1.0f / len2 : 0.0f;
        for (int c = 0; c < 3; c++) inv[4 * r + c] = m[4 * c + r] * s;
        inv[4 * r + 3] = -(inv[4 * r] * m[3] + inv[4 * r + 1] * m[7] + inv[4 * r + 2] * m[11]);
    }
}

// the block's arrays start on 16 bytes
static inline int64_t IQM_Align(int64_t n) { return (n + 15) & ~(int64_t)15; }

// a block above this is refused: a small file must not claim gigabytes of
// pose matrices (frames of no channels cost no file bytes)
#define IQM_MAX_BLOCK (64 * 1024 * 1024)

// Works in three steps: check the file, add up the block's size, then allocate and fill. A nullptr
// return comes only from the first two, before mod is touched or memory taken. With tangents set,
// a file that has meshes must carry a tangent array. The vertex, joint and bounds data are copied,
// so the block's arrays do not point into buffer.
iqmModelData_t *R_LoadIQMData(renderModel_t *mod, const void *buffer, int filesize, const char *modName, bool tangents) {
    const byte *buf = (const byte *)buffer;
    iqmHeader_t h;
    if (filesize < (int)sizeof(h)) return nullptr;
    memcpy(&h, buf, sizeof(h));
    if (memcmp(h.magic, IQM_MAGIC, sizeof(h.magic))) return nullptr;
    if (h.version != IQM_VERSION) {
        ri.Printf(PRINTLVL_WARNING,
                  "R_LoadIQM: %s is a unsupported IQM version (%d), only version %d is supported.\n", modName,
                  (int)h.version, IQM_VERSION);
        return nullptr;
    }
    // From here on the header's filesize is the limit for the sections, so it must not exceed the
    // bytes in hand. Bytes past it are ignored.
    if (h.filesize > (uint32_t)filesize || h.filesize > IQM_MAX_FILESIZE) return nullptr;
    // A count of 2^31 or more is negative after the cast and passes this test; the sign test
    // further down refuses it. The invBind array is sized by this limit.
    if ((int32_t)h.num_joints > IQM_MAX_JOINTS) {
        ri.Printf(PRINTLVL_WARNING, "R_LoadIQM: %s has more than %d joints (%d).\n", modName, IQM_MAX_JOINTS,
                  (int)h.num_joints);
        return nullptr;
    }
    // the counts below fit in an int: every one is bounded by the file
    if ((int32_t)h.num_joints < 0 || (int32_t)h.num_frames < 0 || (int32_t)h.num_poses < 0) return nullptr;

    // names: a text block that ends with a NUL
    if (h.num_text && (!IQM_InFile(&h, h.num_text, h.ofs_text, 1) || buf[h.ofs_text + h.num_text - 1] != '\0'))
        return nullptr;
    // Formed even without a text block, but not read then: IQM_TextOk refuses any offset when
    // num_text is 0, which also means that a file with meshes or joints needs a text block.
    const char *text = (const char *)buf + h.ofs_text;

    iqmArrays_t arr{};
    int numInfluences = 0;
    const bool hasMeshes = h.num_meshes != 0;
    if (hasMeshes) {
        if (!IQM_InFile(&h, h.num_vertexarrays, h.ofs_vertexarrays, sizeof(iqmVertexArray_t))) return nullptr;
        bool hasIndexes = false, hasWeights = false;
        for (uint32_t i = 0; i < h.num_vertexarrays; i++) {
            iqmVertexArray_t a;
            memcpy(&a, buf + h.ofs_vertexarrays + i * sizeof(a), sizeof(a));
            if (a.size < 1 || a.size > 4) return nullptr;
            uint64_t valueBytes;
            switch (a.format) {
            case IQM_BYTE:
            case IQM_UBYTE: valueBytes = 1; break;
            case IQM_INT:
            case IQM_UINT:
            case IQM_FLOAT: valueBytes = 4; break;
            default: return nullptr;  // 16-bit values and unknown formats
            }
            // The product is taken in 64 bits and limited before it is narrowed for IQM_InFile. No
            // vertexes gives a count of 0, which is refused, so a file with meshes has at least
            // one vertex. Types that are ignored further down must pass this too.
            const uint64_t values = (uint64_t)h.num_vertexes * a.size;
            if (values > 0x7fffffff || !IQM_InFile(&h, (uint32_t)values, a.offset, valueBytes)) return nullptr;
            // Format and size are pinned for the types that are kept, because the copies into the
            // block use fixed strides: 12 bytes for positions and normals, 8 for texcoords, 16 for
            // tangents, 4 for colours. Of two arrays of one type the later one wins.
            switch (a.type) {
            case IQM_POSITION:
            case IQM_NORMAL:
                if (a.format != IQM_FLOAT || a.size != 3) return nullptr;
                if (a.type == IQM_POSITION)
                    arr.position = a, arr.hasPosition = true;
                else
                    arr.normal = a, arr.hasNormal = true;
                break;
            case IQM_TEXCOORD:
                if (a.format != IQM_FLOAT || a.size != 2) return nullptr;
                arr.texcoord = a, arr.hasTexcoord = true;
                break;
            case IQM_TANGENT:
                if (a.format != IQM_FLOAT || a.size != 4) return nullptr;
                arr.tangent = a, arr.hasTangent = true;
                break;
            case IQM_BLENDINDEXES:
                if ((a.format != IQM_INT && a.format != IQM_UBYTE) || a.size != 4) return nullptr;
                arr.blendIndexes = a, hasIndexes = true;
                break;
            case IQM_BLENDWEIGHTS:
                if ((a.format != IQM_FLOAT && a.format != IQM_UBYTE) || a.size != 4) return nullptr;
                arr.blendWeights = a, hasWeights = true;
                break;
            case IQM_COLOR:
                if (a.format != IQM_UBYTE || a.size != 4) return nullptr;
                arr.color = a, arr.hasColor = true;
                break;
            default: break;  // other and custom types are ignored
            }
        }
        if (!arr.hasPosition || !arr.hasNormal || !arr.hasTexcoord) {
            ri.Printf(PRINTLVL_WARNING,
                      "R_LoadIQM: %s is missing IQM_POSITION, IQM_NORMAL, and/or IQM_TEXCOORD array.\n", modName);
            return nullptr;
        }
        if (h.num_joints) {
            if (!hasIndexes || !hasWeights) {
                ri.Printf(PRINTLVL_WARNING,
                          "R_LoadIQM: %s is missing IQM_BLENDINDEXES and/or IQM_BLENDWEIGHTS array.\n", modName);
                return nullptr;
            }
            // every blend index names a joint, whatever its stored width
            for (uint64_t k = 0; k < 4 * (uint64_t)h.num_vertexes; k++) {
                uint32_t index;
                if (arr.blendIndexes.format == IQM_INT)
                    memcpy(&index, buf + arr.blendIndexes.offset + 4 * k, 4);
                else
                    index = buf[arr.blendIndexes.offset + k];
                if (index >= h.num_joints) return nullptr;
            }
            arr.hasBlend = true;
        }
        if (tangents && !arr.hasTangent) {
            ri.Printf(PRINTLVL_WARNING, "R_LoadIQM: %s is missing IQM_TANGENT array.\n", modName);
            return nullptr;
        }

        if (h.num_triangles) {
            if (!IQM_InFile(&h, h.num_triangles, h.ofs_triangles, 12)) return nullptr;
            for (uint64_t k = 0; k < 3 * (uint64_t)h.num_triangles; k++) {
                uint32_t v;
                memcpy(&v, buf + h.ofs_triangles + 4 * k, 4);
                if (v >= h.num_vertexes) return nullptr;
            }
        }

        if (!IQM_InFile(&h, h.num_meshes, h.ofs_meshes, sizeof(iqmMesh_t))) return nullptr;
        for (uint32_t m = 0; m < h.num_meshes; m++) {
            const iqmMesh_t mesh = IQM_Mesh(buf, &h, m);
            // For the warnings alone. The name's offset is not checked until further down, so one
            // out of range reads as an empty string here and the warning says "a surface".
            const char *meshName = IQM_TextOk(&h, mesh.name) ? text + mesh.name : "";
            // This limit also keeps IQM_Influences inside its blends array of SHADER_MAX_VERTEXES
            // entries. Counts of 2^31 and up look negative here and are refused after the triangle
            // test.
            if ((int32_t)mesh.num_vertexes >= SHADER_MAX_VERTEXES) {
                ri.Printf(PRINTLVL_WARNING, "R_LoadIQM: %s has more than %i verts on %s (%i).\n", modName,
                          SHADER_MAX_VERTEXES - 1, meshName[0] ? meshName : "a surface", (int)mesh.num_vertexes);
                return nullptr;
            }
            if ((int64_t)(int32_t)mesh.num_triangles * 3 >= SHADER_MAX_INDEXES) {
                ri.Printf(PRINTLVL_WARNING, "R_LoadIQM: %s has more than %i triangles on %s (%i).\n", modName,
                          SHADER_MAX_INDEXES / 3 - 1, meshName[0] ? meshName : "a surface", (int)mesh.num_triangles);
                return nullptr;
            }
            if ((int32_t)mesh.num_vertexes < 0 || (int32_t)mesh.num_triangles < 0) return nullptr;
            if (mesh.first_vertex >= h.num_vertexes ||
                (uint64_t)mesh.first_vertex + mesh.num_vertexes > h.num_vertexes)
                return nullptr;
            if (mesh.num_triangles && (mesh.first_triangle >= h.num_triangles ||
                                       (uint64_t)mesh.first_triangle + mesh.num_triangles > h.num_triangles))
                return nullptr;
            if (!IQM_TextOk(&h, mesh.name) || !IQM_TextOk(&h, mesh.material)) return nullptr;
            // a mesh's triangles stay on its own vertexes: the batch's
            // indexes count from the mesh's first vertex
            const byte *tri = buf + h.ofs_triangles + 12 * (size_t)mesh.first_triangle;
            for (uint32_t k = 0; k < 3 * mesh.num_triangles; k++) {
                uint32_t v;
                memcpy(&v, tri + 4 * k, 4);
                if (v < mesh.first_vertex || v >= mesh.first_vertex + mesh.num_vertexes) return nullptr;
            }
        }
        if (arr.hasBlend) numInfluences = IQM_Influences(buf, &h, arr, nullptr);
    }

    // The pose loop pairs pose p with invBind[p], so the counts must agree. Joints without poses
    // are accepted and get no pose matrices.
    if (h.num_poses != h.num_joints && h.num_poses != 0) {
        ri.Printf(PRINTLVL_WARNING,
                  "R_LoadIQM: %s has %d poses and %d joints, must have the same number or 0 poses\n", modName,
                  (int)h.num_poses, (int)h.num_joints);
        return nullptr;
    }

    int64_t jointNameBytes = 0;
    if (h.num_joints) {
        if (!IQM_InFile(&h, h.num_joints, h.ofs_joints, sizeof(iqmJoint_t))) return nullptr;
        for (uint32_t j = 0; j < h.num_joints; j++) {
            iqmJoint_t joint;
            memcpy(&joint, buf + h.ofs_joints + j * sizeof(joint), sizeof(joint));
            // a parent comes before its child, so each chain is built in order
            if (joint.parent < -1 || joint.parent >= (int32_t)j || !IQM_TextOk(&h, joint.name)) return nullptr;
            jointNameBytes += (int64_t)strlen(text + joint.name) + 1;
        }
    }
    if (h.num_poses) {
        if (!IQM_InFile(&h, h.num_poses, h.ofs_poses, sizeof(iqmPose_t))) return nullptr;
        int64_t channels = 0;
        for (uint32_t p = 0; p < h.num_poses; p++) {
            iqmPose_t pose;
            memcpy(&pose, buf + h.ofs_poses + p * sizeof(pose), sizeof(pose));
            // A pose may name a later joint as its parent, unlike a joint: the pose loop runs once
            // the whole of bindJoints is built.
            if (pose.parent < -1 || pose.parent >= (int32_t)h.num_joints) return nullptr;
            for (int c = 0; c < 10; c++) channels += (pose.mask >> c) & 1;
        }
        // The product is narrowed for IQM_InFile before its own limit is tested, which changes
        // nothing as both tests must pass. Since a count of 0 is refused, a file with poses and
        // frames needs num_framechannels of at least 1.
        if (h.num_frames) {
            // the values the masks read lie in the frame data, and that in the file
            if (channels > h.num_framechannels ||
                !IQM_InFile(&h, (uint32_t)((uint64_t)h.num_frames * h.num_framechannels), h.ofs_frames, 2) ||
                (uint64_t)h.num_frames * h.num_framechannels > 0x7fffffff)
                return nullptr;
        }
    }
    if (h.ofs_bounds && !IQM_InFile(&h, h.num_frames, h.ofs_bounds, sizeof(iqmBounds_t))) return nullptr;

    // the block: the record, then its arrays in order
    const int64_t verts = hasMeshes ? h.num_vertexes : 0, tris = hasMeshes ? h.num_triangles : 0;
    const int64_t joints = h.num_joints, frames = h.num_frames;
    const bool animated = h.num_poses && h.num_frames;  // pose matrices kept
    const bool hasBlend = arr.hasBlend;
    const int weightsType = hasBlend ? (int)arr.blendWeights.format : -1;
    // Boxes per frame come from the file. A model with meshes but no frames gets one box built
    // from its positions, and one with frames but no stored bounds gets none.
    const bool hasBounds = h.ofs_bounds || (hasMeshes && !frames);
    // An array's offset is the size so far, and the size then grows by that array. Five vertexes
    // need 60 bytes of positions, rounded to 64, and 40 of texcoords, rounded to 48, so the
    // normals start 112 bytes after the positions. An array left out adds nothing. The sums are in
    // 64 bits so that large counts don't wrap before the limit is tested.
    int64_t size = IQM_Align(sizeof(iqmModelData_t));
    const int64_t ofsSurfaces = size;
    size += IQM_Align((int64_t)(hasMeshes ? h.num_meshes : 0) * sizeof(iqmSurface_t));
    const int64_t ofsTriangles = size;
    size += IQM_Align(tris * 12);
    const int64_t ofsPositions = size;
    size += IQM_Align(verts * 12);
    const int64_t ofsTexcoords = size;
    size += IQM_Align(verts * 8);
    const int64_t ofsNormals = size;
    size += IQM_Align(verts * 12);
    const int64_t ofsTangents = size;
    const bool keepTangents = tangents && hasMeshes;
    if (keepTangents) size += IQM_Align(verts * 16);
    const int64_t ofsColors = size;
    if (arr.hasColor) size += IQM_Align(verts * 4);
    const int64_t ofsInfluences = size;
    if (hasBlend) size += IQM_Align(verts * 4);
    const int64_t ofsBlendIndexes = size;
    if (hasBlend) size += IQM_Align((int64_t)numInfluences * 4);
    const int64_t ofsBlendWeights = size;
    if (hasBlend) size += IQM_Align((int64_t)numInfluences * (weightsType == IQM_FLOAT ? 16 : 4));
    const int64_t ofsJointNames = size;
    size += IQM_Align(jointNameBytes);
    const int64_t ofsJointParents = size;
    size += IQM_Align(joints * 4);
    const int64_t ofsBindJoints = size;
    size += IQM_Align(joints * 48);
    const int64_t ofsPoseMats = size;
    if (animated) size += IQM_Align(frames * (int64_t)h.num_poses * 48);
    const int64_t ofsBounds = size;
    if (hasBounds) size += IQM_Align((h.ofs_bounds ? frames : 1) * 24);
    // The last refusal, and the reason why size can be narrowed to int below.
    if (size > IQM_MAX_BLOCK) return nullptr;

    mod->type = MODTYPE_IQM;
    mod->dataSize += (int)size;
    byte *block = (byte *)ri.Hunk_Alloc((int)size, HUNKPREF_LOW);
    iqmModelData_t *data = (iqmModelData_t *)block;
    mod->modelData = data;
    data->num_vertexes = (int)verts;
    data->num_triangles = (int)tris;
    data->num_frames = (int)frames;
    data->num_surfaces = hasMeshes ? (int)h.num_meshes : 0;
    data->num_joints = (int)joints;
    data->num_poses = (int)h.num_poses;
    data->blendWeightsType = weightsType;
    data->surfaces = (iqmSurface_t *)(block + ofsSurfaces);
    data->triangles = (int *)(block + ofsTriangles);
    data->positions = (float *)(block + ofsPositions);
    data->texcoords = (float *)(block + ofsTexcoords);
    data->normals = (float *)(block + ofsNormals);
    data->tangents = keepTangents ? (float *)(block + ofsTangents) : nullptr;
    data->colors = arr.hasColor ? block + ofsColors : nullptr;
    if (hasBlend) {
        data->influences = (int *)(block + ofsInfluences);
        data->influenceBlendIndexes = block + ofsBlendIndexes;
        data->influenceBlendWeights.b = block + ofsBlendWeights;
    }
    data->jointNames = (char *)(block + ofsJointNames);
    data->jointParents = (int *)(block + ofsJointParents);
    data->bindJoints = (float *)(block + ofsBindJoints);
    data->poseMats = animated ? (float *)(block + ofsPoseMats) : nullptr;
    data->bounds = hasBounds ? (float *)(block + ofsBounds) : nullptr;

    if (hasMeshes) {
        for (int m = 0; m < data->num_surfaces; m++) {
            const iqmMesh_t mesh = IQM_Mesh(buf, &h, (uint32_t)m);
            iqmSurface_t *surf = data->surfaces + m;
            surf->surfaceType = SURFTYPE_IQM;
            Y_strncpyz(surf->name, text + mesh.name, sizeof(surf->name));
            Y_strlwr(surf->name);
            renderShader_t *sh = R_FindShader(text + mesh.material, LIGHTMAP_NONE, qtrue);
            surf->shader = sh->isDefault ? tr.defaultShader : sh;
            surf->data = data;
            surf->first_vertex = (int)mesh.first_vertex;
            surf->num_vertexes = (int)mesh.num_vertexes;
            surf->first_triangle = (int)mesh.first_triangle;
            surf->num_triangles = (int)mesh.num_triangles;
        }
        // Copied as stored: the numbers count from the model's first vertex, so indexes relative
        // to a surface need its first_vertex subtracted.
        if (tris) memcpy(data->triangles, buf + h.ofs_triangles, (size_t)tris * 12);
        memcpy(data->positions, buf + arr.position.offset, (size_t)verts * 12);
        memcpy(data->texcoords, buf + arr.texcoord.offset, (size_t)verts * 8);
        memcpy(data->normals, buf + arr.normal.offset, (size_t)verts * 12);
        if (keepTangents) memcpy(data->tangents, buf + arr.tangent.offset, (size_t)verts * 16);
        if (arr.hasColor) memcpy(data->colors, buf + arr.color.offset, (size_t)verts * 4);
        if (hasBlend) IQM_Influences(buf, &h, arr, data);
    }

    // joints: names, parents and bind matrices; the inverse binds only for
    // the poses below
    float invBind[IQM_MAX_JOINTS][12];
    char *name = data->jointNames;
    for (int j = 0; j < joints; j++) {
        iqmJoint_t joint;
        memcpy(&joint, buf + h.ofs_joints + j * sizeof(joint), sizeof(joint));
        const size_t len = strlen(text + joint.name) + 1;
        memcpy(name, text + joint.name, len);
        name += len;
        data->jointParents[j] = joint.parent;
        float base[12], inverse[12];
        JointToMatrix(joint.rotate, joint.scale, joint.translate, base);
        IQM_InvertMatrix(base, inverse);
        float *bind = data->bindJoints + 12 * j;
        // bind is the parent's bind matrix times the joint's own. The inverse of a product
        // reverses the order, (P * L)^-1 = L^-1 * P^-1, hence inverse first and the parent's
        // invBind second. The parent's entries are ready because parents precede their children.
        if (joint.parent >= 0) {
            Matrix34Multiply(data->bindJoints + 12 * joint.parent, base, bind);
            Matrix34Multiply(inverse, invBind[joint.parent], invBind[j]);
        } else {
            memcpy(bind, base, sizeof(base));
            memcpy(invBind[j], inverse, sizeof(inverse));
        }
    }

    // poses: the frame data as one stream of 16-bit values
    if (animated) {
        // The stream runs frame by frame, pose by pose and channel by channel, and holds only
        // channels whose mask bit is set. The read position therefore depends on all the poses
        // before, and none can be skipped.
        const byte *stream = buf + h.ofs_frames;
        float *out = data->poseMats;
        for (int64_t f = 0; f < frames; f++) {
            for (uint32_t p = 0; p < h.num_poses; p++) {
                iqmPose_t pose;
                memcpy(&pose, buf + h.ofs_poses + p * sizeof(pose), sizeof(pose));
                float ch[10];
                for (int c = 0; c < 10; c++) {
                    // A channel without its mask bit stays at its offset in all frames. With an
                    // offset of 1.5 and a scale of 0.01, a stored 200 gives 1.5 + 2 = 3.5.
                    ch[c] = pose.channeloffset[c];
                    if (pose.mask & (1u << c)) {
                        uint16_t v;
                        memcpy(&v, stream, 2);
                        stream += 2;
                        ch[c] += v * pose.channelscale[c];
                    }
                }
                float m[12], local[12];
                // Channels 0 to 2 are the translation, 3 to 6 the rotation and 7 to 9 the scale.
                JointToMatrix(ch + 3, ch + 7, ch, m);
                // The parent's bind matrix goes in front, not its pose in this frame. When a
                // root's matrix R * Br^-1 is multiplied by its child's Br * C * Bc^-1, the bind
                // matrices in the middle cancel and R * C * Bc^-1 is left. The parent chain is
                // thus still to be multiplied by whoever uses these matrices.
                if (pose.parent >= 0)
                    Matrix34Multiply(data->bindJoints + 12 * pose.parent, m, local);
                else
                    memcpy(local, m, sizeof(m));
                // Pose p of frame f starts at float 12 * (f * num_poses + p): with 50 poses, pose
                // 3 of frame 2 starts at 1236.
                Matrix34Multiply(local, invBind[p], out);
                out += 12;
            }
        }
    }

    if (h.ofs_bounds) {
        for (int64_t f = 0; f < frames; f++) {
            iqmBounds_t b;
            memcpy(&b, buf + h.ofs_bounds + f * sizeof(b), sizeof(b));
            memcpy(data->bounds + 6 * f, b.bbmin, 12);
            memcpy(data->bounds + 6 * f + 3, b.bbmax, 12);
        }
    } else if (hasBounds) {
        float *b = data->bounds;
        ClearBounds(b, b + 3);
        for (int v = 0; v < verts; v++) AddPointToBounds(data->positions + 3 * v, b, b + 3);
    }
    return data;
}

