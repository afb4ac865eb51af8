// tr_cubemaps.cpp -- the world's reflection probes: found in the map's
// "cubemaps/<map>/env.json" side file, else in its entities, given to the
// nearest world surfaces, and given images, read from the probes' DDS files
// or rendered from their points at load time. The side file is read by a
// small JSON walker that works in place on the file's bytes: every call
// takes the end of the text and never reads at or past it.
#include <stdio.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// ===========================================================================
// JSON
// ===========================================================================

// Names and values of an object are just alternating elements: these all
// part them.
static bool JSON_IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':'; }
static bool JSON_IsOpen(char c) { return c == '[' || c == '{'; }
static bool JSON_IsClose(char c) { return c == ']' || c == '}'; }

static const char *JSON_SkipSeparators(const char *json, const char *end) {
    while (json < end && JSON_IsSeparator(*json)) json++;
    return json;
}

// Past the closing quote of the string at json, or the end when it has none.
static const char *JSON_SkipString(const char *json, const char *end, bool *closed) {
    *closed = false;
    for (json++; json < end; json++) {
        if (*json == '\\') {
            if (++json >= end) break;
        } else if (*json == '"') {
            *closed = true;
            return json + 1;
        }
    }
    return end;
}

// Past the value at json; *closed tells whether the value ended before the
// text did (a closing quote or bracket, or a separator after a scalar).
static const char *JSON_ValueStop(const char *json, const char *end, bool *closed) {
    *closed = false;
    if (!json || json >= end) return end;
    if (*json == '"') return JSON_SkipString(json, end, closed);
    if (JSON_IsOpen(*json)) {
        // nested containers counted rather than recursed into, so that no
        // depth of brackets can exhaust the stack
        int depth = 1;
        bool inner;
        for (json++; json < end;) {
            if (*json == '"') {
                json = JSON_SkipString(json, end, &inner);
            } else if (JSON_IsOpen(*json)) {
                depth++, json++;
            } else if (JSON_IsClose(*json)) {
                json++;
                if (!--depth) {
                    *closed = true;
                    return json;
                }
            } else {
                json++;
            }
        }
        return end;
    }
    while (json < end && !JSON_IsSeparator(*json) && !JSON_IsClose(*json)) json++;
    *closed = json < end;
    return json;
}

const char *JSON_SkipValue(const char *json, const char *end) {
    bool closed;
    return JSON_ValueStop(json, end, &closed);
}

const char *JSON_ArrayGetFirstValue(const char *json, const char *end) {
    if (!json || json >= end || !JSON_IsOpen(*json)) return nullptr;
    json = JSON_SkipSeparators(json + 1, end);
    return json >= end || JSON_IsClose(*json) ? nullptr : json;
}

const char *JSON_ArrayGetNextValue(const char *json, const char *end) {
    if (!json || json >= end) return nullptr;
    json = JSON_SkipSeparators(JSON_SkipValue(json, end), end);
    return json >= end || JSON_IsClose(*json) ? nullptr : json;
}

int JSON_ArrayGetIndex(const char *json, const char *end, const char **indexes, int numIndexes) {
    int count = 0;
    for (const char *p = JSON_ArrayGetFirstValue(json, end); p; p = JSON_ArrayGetNextValue(p, end)) {
        if (indexes && count < numIndexes) indexes[count] = p;
        count++;
    }
    return count;
}

const char *JSON_ArrayGetValue(const char *json, const char *end, int index) {
    const char *p = JSON_ArrayGetFirstValue(json, end);
    for (; p && index > 0; index--) p = JSON_ArrayGetNextValue(p, end);
    return index == 0 ? p : nullptr;
}

const char *JSON_ObjectGetNamedValue(const char *json, const char *end, const char *name) {
    const size_t nameLength = strlen(name);
    for (const char *p = JSON_ArrayGetFirstValue(json, end); p; p = JSON_ArrayGetNextValue(p, end)) {
        if (*p != '"') continue;  // not a name: passed over alone
        bool closed;
        const char *stop = JSON_SkipString(p, end, &closed);
        if (closed && (size_t)(stop - p - 2) == nameLength && !memcmp(p + 1, name, nameLength))
            return JSON_ArrayGetNextValue(p, end);
        p = JSON_ArrayGetNextValue(p, end);  // its value
        if (!p) break;
    }
    return nullptr;
}

int JSON_ValueGetType(const char *json, const char *end) {
    if (!json || json >= end) return JSONTYPE_ERROR;
    switch (*json) {
    case '"': return JSONTYPE_STRING;
    case '{': return JSONTYPE_OBJECT;
    case '[': return JSONTYPE_ARRAY;
    default: return JSONTYPE_VALUE;
    }
}

// The text of the value at json (a string's without its quotes) as
// [*start, *stop); false when there is none or it runs into the end.
static bool JSON_ValueText(const char *json, const char *end, const char **start, const char **stop) {
    bool closed;
    const char *after = JSON_ValueStop(json, end, &closed);
    if (!closed) return false;
    if (*json == '"') *start = json + 1, *stop = after - 1;
    else *start = json, *stop = after;
    return true;
}

int JSON_ValueGetString(const char *json, const char *end, char *outString, int stringLen) {
    if (stringLen > 0) outString[0] = '\0';
    const char *start, *stop;
    if (!JSON_ValueText(json, end, &start, &stop)) return 0;
    const int length = (int)(stop - start);
    if (stringLen > 0) {
        const int copied = length < stringLen - 1 ? length : stringLen - 1;
        memcpy(outString, start, copied);
        outString[copied] = '\0';
    }
    return length;
}

// The value's text for a number read, cut to 255 characters; false when the
// value reads as 0 without one (none, false, null, cut off by the end).
static bool JSON_NumberText(const char *json, const char *end, char (&text)[256], int *truth) {
    *truth = -1;
    if (!json || json >= end || *json == 'f' || *json == 'n') return false;
    const char *start, *stop;
    if (!JSON_ValueText(json, end, &start, &stop)) return false;
    if (*json == 't') {
        *truth = 1;
        return false;
    }
    JSON_ValueGetString(json, end, text, sizeof(text));
    return true;
}

double JSON_ValueGetDouble(const char *json, const char *end) {
    char text[256];
    int truth;
    double value = 0;
    if (!JSON_NumberText(json, end, text, &truth)) return truth > 0 ? 1 : 0;
    return sscanf(text, "%lf", &value) == 1 ? value : 0;
}

float JSON_ValueGetFloat(const char *json, const char *end) {
    char text[256];
    int truth;
    float value = 0;
    if (!JSON_NumberText(json, end, text, &truth)) return truth > 0 ? 1 : 0;
    return sscanf(text, "%f", &value) == 1 ? value : 0;
}

int JSON_ValueGetInt(const char *json, const char *end) {
    char text[256];
    int truth, value = 0;
    if (!JSON_NumberText(json, end, text, &truth)) return truth > 0 ? 1 : 0;
    return sscanf(text, "%d", &value) == 1 ? value : 0;
}

// ===========================================================================
// finding the probes
// ===========================================================================

#define PROBE_DEFAULT_RADIUS 1000.0f

// The lighting program divides by a probe's radius: one of 0 or less (or
// not a number) takes the default.
static float R_ProbeRadius(float radius) { return radius > 0 ? radius : PROBE_DEFAULT_RADIUS; }

static void R_AllocProbes(int count) {
    tr.cubemaps = (cubemapProbe_t *)ri.Hunk_Alloc(count * (int)sizeof(cubemapProbe_t), HUNKPREF_LOW);
    memset(tr.cubemaps, 0, count * sizeof(cubemapProbe_t));
}

void R_LoadEnvironmentJson(const char *baseName) {
    char filename[MAX_QPATH];
    Com_sprintf(filename, sizeof(filename), "cubemaps/%s/env.json", baseName);
    void *buffer = nullptr;
    const long size = ri.FS_ReadFile(filename, &buffer);
    if (!buffer) return;

    const char *text = (const char *)buffer, *end = text + (size > 0 ? size : 0);
    const char *array = nullptr;
    if (size < 1 || text[0] != '{') {
        ri.Printf(PRINTLVL_NORMAL, "Bad %s: does not start with a object\n", filename);
    } else if (!(array = JSON_ObjectGetNamedValue(text, end, "Cubemaps"))) {
        ri.Printf(PRINTLVL_NORMAL, "Bad %s: no Cubemaps\n", filename);
    } else if (JSON_ValueGetType(array, end) != JSONTYPE_ARRAY) {
        ri.Printf(PRINTLVL_NORMAL, "Bad %s: Cubemaps not an array\n", filename);
        array = nullptr;
    }

    const int count = array ? JSON_ArrayGetIndex(array, end, nullptr, 0) : 0;
    if (count > 0) {
        R_AllocProbes(count);
        tr.numCubemaps = count;
        int i = 0;
        for (const char *probe = JSON_ArrayGetFirstValue(array, end); probe && i < count;
             probe = JSON_ArrayGetNextValue(probe, end), i++) {
            cubemapProbe_t *p = &tr.cubemaps[i];
            JSON_ValueGetString(JSON_ObjectGetNamedValue(probe, end, "Name"), end, p->name, sizeof(p->name));
            const char *position = JSON_ObjectGetNamedValue(probe, end, "Position");
            for (int k = 0; k < 3; k++) p->origin[k] = JSON_ValueGetFloat(JSON_ArrayGetValue(position, end, k), end);
            const char *radius = JSON_ObjectGetNamedValue(probe, end, "Radius");
            p->parallaxRadius = radius ? R_ProbeRadius(JSON_ValueGetFloat(radius, end)) : PROBE_DEFAULT_RADIUS;
        }
    }
    ri.FS_FreeFile(buffer);
}

// Calls visit with each entity's pairs from the first entity on, until the
// text is used up or a block is malformed.
template <typename Visit>
static void R_WalkEntities(Visit visit) {
    char spawnVarChars[2048];
    char *spawnVars[MAX_SPAWN_VARS][2];
    int numSpawnVars;
    s_worldData.entityParsePoint = s_worldData.entityString;
    while (R_ParseSpawnVars(spawnVarChars, sizeof(spawnVarChars), &numSpawnVars, spawnVars)) visit(numSpawnVars, spawnVars);
    s_worldData.entityParsePoint = s_worldData.entityString;  // for the modules' own walk
}

void R_LoadCubemapEntities(const char *className) {
    int count = 0;
    R_WalkEntities([&](int num, char *vars[MAX_SPAWN_VARS][2]) {
        for (int i = 0; i < num; i++)
            if (!Y_stricmp(vars[i][0], "classname") && !Y_stricmp(vars[i][1], className)) count++;
    });
    if (!count) return;
    R_AllocProbes(count);

    // only entities with a point become probes; the count is of those
    int filled = 0;
    R_WalkEntities([&](int num, char *vars[MAX_SPAWN_VARS][2]) {
        cubemapProbe_t probe{};
        probe.parallaxRadius = PROBE_DEFAULT_RADIUS;
        bool matched = false, hasOrigin = false;
        for (int i = 0; i < num; i++) {
            const char *key = vars[i][0], *value = vars[i][1];
            if (!Y_stricmp(key, "classname") && !Y_stricmp(value, className)) {
                matched = true;
            } else if (!Y_stricmp(key, "name")) {
                Y_strncpyz(probe.name, value, sizeof(probe.name));
            } else if (!Y_stricmp(key, "origin")) {
                sscanf(value, "%f %f %f", &probe.origin[0], &probe.origin[1], &probe.origin[2]);
                hasOrigin = true;
            } else if (!Y_stricmp(key, "radius")) {
                float radius = 0;
                sscanf(value, "%f", &radius);
                probe.parallaxRadius = R_ProbeRadius(radius);
            }
        }
        if (matched && hasOrigin && filled < count) tr.cubemaps[filled++] = probe;
    });
    tr.numCubemaps = filled;
}

void R_AssignCubemapsToWorldSurfaces(void) {
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
        worldSurface_t *surf = &s_worldData.surfaces[i];
        vec3_t point;
        if (surf->cullinfo.type & CULL_SPHERE) {
            VectorCopy(surf->cullinfo.localOrigin, point);
        } else if (surf->cullinfo.type & CULL_BOX) {
            for (int k = 0; k < 3; k++) point[k] = (surf->cullinfo.bounds[0][k] + surf->cullinfo.bounds[1][k]) * 0.5f;
        } else {
            continue;  // flares, nodraw patches
        }
        surf->cubemapIndex = R_CubemapForPoint(point);
    }
}

void R_FindCubemapProbes(const char *baseName) {
    tr.numCubemaps = 0;
    tr.cubemaps = nullptr;
    R_LoadEnvironmentJson(baseName);
    if (!tr.numCubemaps) R_LoadCubemapEntities("misc_cubemap");
    if (!tr.numCubemaps) R_LoadCubemapEntities("info_player_deathmatch");  // spawn points serve
    if (tr.numCubemaps) R_AssignCubemapsToWorldSurfaces();
}

// ===========================================================================
// the probes' images
// ===========================================================================

void R_LoadCubemaps(void) {
    const int flags = TEXFLAG_MIPMAP | TEXFLAG_CUBEMAP | TEXFLAG_NO_LIGHT_SCALE | TEXFLAG_EDGE_CLAMP;
    for (int i = 0; i < tr.numCubemaps; i++) {
        char filename[MAX_QPATH];
        Com_sprintf(filename, sizeof(filename), "cubemaps/%s/%03d.dds", tr.world->baseName, i);
        tr.cubemaps[i].image = R_FindImageFile(filename, IMAGETYPE_COLOR, flags);
    }
}

void R_RenderMissingCubemaps(void) {
    const int flags = TEXFLAG_MIPMAP | TEXFLAG_CUBEMAP | TEXFLAG_UNCOMPRESSED | TEXFLAG_NO_LIGHT_SCALE | TEXFLAG_EDGE_CLAMP;
    const int size = r_cubemapSize->integer;
    for (int i = 0; i < tr.numCubemaps; i++) {
        if (tr.cubemaps[i].image) continue;
        tr.cubemaps[i].image = R_CreateImage(va("*cubeMap%d", i), nullptr, size, size, IMAGETYPE_COLOR, flags, GL_RGBA8);
        for (int face = 0; face < 6; face++) {
            RE_ClearScene();
            R_RenderCubemapSide(i, face, qfalse);
            R_IssuePendingRenderCommands();
            R_InitNextFrame();
        }
    }
}
