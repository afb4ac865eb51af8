// aas_bsp.cpp -- the navigation code's bridge to the world: traces, contents,
// visibility and inline-model bounds through the engine's import table, and
// the map's entity list parsed from the entity text, with its key lookups.
#include <cstdio>
#include <cstdlib>

#include "bots/aas_local.h"

bspWorld_t bspworld;

// ---------------------------------------------------------------------------
// world services
// ---------------------------------------------------------------------------

botTrace_t AAS_Trace(vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent, int contentmask) {
    botTrace_t trace;
    botimport.Trace(&trace, start, mins, maxs, end, passent, contentmask);
    return trace;
}

int AAS_PointContents(vec3_t point) { return botimport.PointContents(point); }

// Traces the box against one entity; a nearer hit replaces the given trace.
int AAS_EntityCollision(int entnum, vec3_t start, vec3_t boxmins, vec3_t boxmaxs, vec3_t end, int contentmask, botTrace_t *trace) {
    botTrace_t enttrace;
    botimport.EntityTrace(&enttrace, start, boxmins, boxmaxs, end, entnum, contentmask);
    if (enttrace.fraction < trace->fraction) {
        memcpy(trace, &enttrace, sizeof(botTrace_t));
        return 1;
    }
    return 0;
}

int AAS_inPVS(vec3_t p1, vec3_t p2) { return botimport.inPVS(p1, p2); }

int AAS_inPHS(vec3_t p1, vec3_t p2) {
    (void)p1;
    (void)p2;
    return 1;
}

void AAS_BSPModelMinsMaxsOrigin(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin) {
    botimport.BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
}

// Entities are kept in the navigation areas only; map leaves get no links.
void *AAS_BSPLinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum, int modelnum) {
    (void)absmins;
    (void)absmaxs;
    (void)entnum;
    (void)modelnum;
    return nullptr;
}

void AAS_UnlinkFromBSPLeaves(void *leaves) { (void)leaves; }

// ---------------------------------------------------------------------------
// map entities
// ---------------------------------------------------------------------------

int AAS_BSPEntityInRange(int ent) {
    if (ent <= 0 || ent >= bspworld.numEntities) {
        botimport.Print(BOTPRINT_MESSAGE, "bsp entity out of range\n");
        return 0;
    }
    return 1;
}

int AAS_NextBSPEntity(int ent) {
    ent++;
    if (ent >= 1 && ent < bspworld.numEntities) return ent;
    return 0;
}

// The value of the entity's key (exact case), or null.
static const char *AAS_FindEpair(int ent, const char *key) {
    for (bspEpair_t *ep = bspworld.entities[ent]; ep; ep = ep->next)
        if (!strcmp(ep->key, key)) return ep->value;
    return nullptr;
}

int AAS_ValueForBSPEpairKey(int ent, const char *key, char *value, int size) {
    if (size < 1) return 0;  // no room even for the terminator
    value[0] = '\0';
    if (!AAS_BSPEntityInRange(ent)) return 0;
    const char *found = AAS_FindEpair(ent, key);
    if (!found) return 0;
    strncpy(value, found, size - 1);
    value[size - 1] = '\0';
    return 1;
}

int AAS_VectorForBSPEpairKey(int ent, const char *key, vec3_t v) {
    char buf[128];
    double v1 = 0, v2 = 0, v3 = 0;
    VectorClear(v);
    if (!AAS_ValueForBSPEpairKey(ent, key, buf, sizeof(buf))) return 0;
    sscanf(buf, "%lf %lf %lf", &v1, &v2, &v3);
    v[0] = (float)v1;
    v[1] = (float)v2;
    v[2] = (float)v3;
    return 1;
}

int AAS_FloatForBSPEpairKey(int ent, const char *key, float *value) {
    char buf[128];
    *value = 0;
    if (!AAS_ValueForBSPEpairKey(ent, key, buf, sizeof(buf))) return 0;
    *value = (float)atof(buf);
    return 1;
}

int AAS_IntForBSPEpairKey(int ent, const char *key, int *value) {
    char buf[128];
    *value = 0;
    if (!AAS_ValueForBSPEpairKey(ent, key, buf, sizeof(buf))) return 0;
    *value = atoi(buf);
    return 1;
}

// The pairs, keys and values are hunk blocks of the map, which go with the
// hunk: they are forgotten, never walked, as after a hunk release the lists
// lie in freed memory.
void AAS_FreeBSPEntities(void) {
    for (int i = 1; i < bspworld.numEntities; i++) bspworld.entities[i] = nullptr;
    bspworld.numEntities = 0;
}

static char *AAS_CopyString(const char *text) {
    char *copy = (char *)GetClearedHunkMemory((uint32_t)strlen(text) + 1);
    strcpy(copy, text);
    return copy;
}

void AAS_ParseBSPEntities(void) {
    script_t *script = LoadScriptMemory(bspworld.dentdata, bspworld.entDataSize - 1, "entdata");
    if (!script) return;
    SetScriptFlags(script, SCRIPT_NO_STRING_JOIN | SCRIPT_NO_ESCAPES);
    bspworld.numEntities = 1;
    scriptToken_t token;
    while (PS_ReadToken(script, &token)) {
        if (strcmp(token.text, "{")) {
            ScriptError(script, "invalid %s", token.text);
            AAS_FreeBSPEntities();
            FreeScript(script);
            return;
        }
        if (bspworld.numEntities >= MAX_BSPENTITIES) {
            botimport.Print(BOTPRINT_MESSAGE, "too many entities in BSP file\n");
            break;
        }
        int ent = bspworld.numEntities++;
        bspworld.entities[ent] = nullptr;
        for (;;) {
            if (!PS_ReadToken(script, &token)) {
                ScriptError(script, "missing }");
                AAS_FreeBSPEntities();
                FreeScript(script);
                return;
            }
            if (!strcmp(token.text, "}")) break;
            bspEpair_t *ep = (bspEpair_t *)GetClearedHunkMemory(sizeof(bspEpair_t));
            ep->next = bspworld.entities[ent];
            bspworld.entities[ent] = ep;
            if (token.type != TOKEN_STRING) {
                ScriptError(script, "invalid %s", token.text);
                AAS_FreeBSPEntities();
                FreeScript(script);
                return;
            }
            StripDoubleQuotes(token.text);
            ep->key = AAS_CopyString(token.text);
            if (!PS_ExpectTokenType(script, TOKEN_STRING, 0, &token)) {
                AAS_FreeBSPEntities();
                FreeScript(script);
                return;
            }
            StripDoubleQuotes(token.text);
            ep->value = AAS_CopyString(token.text);
        }
    }
    FreeScript(script);
}

void AAS_DumpBSPData(void) {
    AAS_FreeBSPEntities();
    memset(&bspworld, 0, sizeof(bspworld));  // the text is a hunk block too
}

int AAS_LoadBSPFile(void) {
    AAS_DumpBSPData();
    const char *text = botimport.BSPEntityData();
    if (!text) text = "";
    bspworld.entDataSize = (int)strlen(text) + 1;
    bspworld.dentdata = (char *)GetClearedHunkMemory(bspworld.entDataSize);
    memcpy(bspworld.dentdata, text, bspworld.entDataSize);
    AAS_ParseBSPEntities();
    bspworld.loaded = 1;
    return 0;
}
