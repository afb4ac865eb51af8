// bl_libvar.cpp -- library variables: a private list of names and values,
// searched without regard to case, that configures the whole library.
#include "bots/bl_local.h"

// Keeps named settings in a linked list, each with its text and the number parsed from it. LibVar
// and its wrappers create a missing variable from a default, the LibVarGet functions only look,
// and LibVarSet overwrites or creates. The list owns its strings, and LibVarDeAllocAll frees
// everything.
static libVar_t *libvarlist;

static char *LibVar_CopyString(const char *s) {
    size_t len = strlen(s) + 1;
    char *copy = (char *)GetMemory((uint32_t)len);
    memcpy(copy, s, len);
    return copy;
}

// Only plain unsigned decimals have a value; anything else reads 0.
float LibVarStringValue(const char *string) {
    float value = 0;
    float divisor = 10;
    bool dotfound = false;
    for (; *string; string++) {
        if (*string >= '0' && *string <= '9') {
            if (!dotfound) {
                value = (float)((double)value * 10.0 + (*string - '0'));
            } else {
                // Each decimal digit counts a tenth of the one before: "1.25" is 1 + 2/10 + 5/100.
                value += (float)(*string - '0') / divisor;
                divisor *= 10;
            }
        } else if (*string == '.' && !dotfound) {
            dotfound = true;
        } else {
            // One bad character discards what was read so far, so "12a" and "-1" both give 0.
            return 0;
        }
    }
    return value;
}

// The new variable goes to the head of the list with a null string, which the caller must fill in.
libVar_t *LibVarAlloc(const char *name) {
    libVar_t *v = (libVar_t *)GetClearedMemory(sizeof(libVar_t));
    v->name = LibVar_CopyString(name);
    v->next = libvarlist;
    libvarlist = v;
    return v;
}

// Does not unlink v, so the caller has to take care of the list.
void LibVarDeAlloc(libVar_t *v) {
    if (v->string) FreeMemory(v->string);
    FreeMemory(v->name);
    FreeMemory(v);
}

void LibVarDeAllocAll(void) {
    while (libvarlist) {
        // The link is read first because the node is freed next.
        libVar_t *next = libvarlist->next;
        LibVarDeAlloc(libvarlist);
        libvarlist = next;
    }
}

libVar_t *LibVarGet(const char *name) {
    for (libVar_t *v = libvarlist; v; v = v->next) {
        if (!Y_stricmp(v->name, name)) return v;
    }
    return nullptr;
}

const char *LibVarGetString(const char *name) {
    libVar_t *v = LibVarGet(name);
    return v ? v->string : "";
}

float LibVarGetValue(const char *name) {
    libVar_t *v = LibVarGet(name);
    return v ? v->value : 0;
}

libVar_t *LibVar(const char *name, const char *value) {
    libVar_t *v = LibVarGet(name);
    // An existing variable wins; the default given here is then ignored.
    if (v) return v;
    v = LibVarAlloc(name);
    v->string = LibVar_CopyString(value);
    v->value = LibVarStringValue(v->string);
    v->modified = 1;
    return v;
}

const char *LibVarString(const char *name, const char *value) { return LibVar(name, value)->string; }

float LibVarValue(const char *name, const char *value) { return LibVar(name, value)->value; }

void LibVarSet(const char *name, const char *value) {
    libVar_t *v = LibVarGet(name);
    if (v) {
        // Pointers to the old text, such as those from LibVarGetString, are invalid from here on.
        if (v->string) FreeMemory(v->string);
    } else {
        v = LibVarAlloc(name);
    }
    v->string = LibVar_CopyString(value);
    v->value = LibVarStringValue(v->string);
    v->modified = 1;
}

// The flag stays set until LibVarSetNotModified clears it; an unknown name reads as unchanged.
int LibVarChanged(const char *name) {
    libVar_t *v = LibVarGet(name);
    return v ? v->modified : 0;
}

void LibVarSetNotModified(const char *name) {
    libVar_t *v = LibVarGet(name);
    if (v) v->modified = 0;
}
