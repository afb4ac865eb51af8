// cvar.cpp -- console variables.
//
// A fixed table of records found through a 256-bucket name hash and linked
// newest first. Sections: lookup, creation and change (with the flag rules,
// the latch and range validation), module-facing operations, listing and
// printing, configuration lines and info strings, console commands, start-up.
#include <cmath>
#include <cstdlib>

#include "common/ycommon.h"

#define CVAR_HASH_SIZE 256

static cvarRecord_t cvar_indexes[MAX_CVARS];
static int cvar_numIndexes;      // one more than the highest index ever used
static cvarRecord_t *cvar_vars;  // all variables, newest first
static cvarRecord_t *hashTable[CVAR_HASH_SIZE];
static cvarRecord_t *cvar_cheats;  // "sv_cheats"

int cvar_modifiedFlags;

// ===========================================================================
// lookup
// ===========================================================================

static int Cvar_HashName(const char *name) {
    unsigned hash = 0;
    for (int i = 0; name[i]; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
        hash += (unsigned)c * (unsigned)(i + 119);
    }
    return (int)(hash & (CVAR_HASH_SIZE - 1));
}

// Names may hold no backslash, double quote or ';': they end up in info
// strings and configuration lines.
static qboolean Cvar_ValidateName(const char *s) {
    if (!s) return qfalse;
    if (strchr(s, '\\') || strchr(s, '"') || strchr(s, ';')) return qfalse;
    return qtrue;
}

cvarRecord_t *Cvar_FindVar(const char *var_name) {
    for (cvarRecord_t *var = hashTable[Cvar_HashName(var_name)]; var; var = var->hashNext) {
        if (!Y_stricmp(var_name, var->name)) return var;
    }
    return NULL;
}

float Cvar_VariableValue(const char *var_name) {
    cvarRecord_t *var = Cvar_FindVar(var_name);
    return var ? var->value : 0;
}

int Cvar_VariableIntegerValue(const char *var_name) {
    cvarRecord_t *var = Cvar_FindVar(var_name);
    return var ? var->integer : 0;
}

const char *Cvar_VariableString(const char *var_name) {
    cvarRecord_t *var = Cvar_FindVar(var_name);
    return var ? var->string : "";
}

void Cvar_VariableStringBuffer(const char *var_name, char *buffer, int bufsize) {
    cvarRecord_t *var = Cvar_FindVar(var_name);
    if (!var || (var->flags & CVAR_PRIVATE)) {  // a secret reads as empty
        if (bufsize > 0) buffer[0] = 0;
    } else {
        Y_strncpyz(buffer, var->string, bufsize);
    }
}

int Cvar_Flags(const char *var_name) {
    cvarRecord_t *var = Cvar_FindVar(var_name);
    if (!var) return (int)CVAR_NONEXISTENT;
    return var->modified ? (var->flags | CVAR_MODIFIED) : var->flags;
}

void Cvar_CommandCompletion(void (*callback)(const char *s)) {
    for (cvarRecord_t *var = cvar_vars; var; var = var->next) {
        if (var->name) callback(var->name);
    }
}

// ===========================================================================
// creation and change
// ===========================================================================

// The texts of a record. Short ones come from the small zone like every
// CopyString; longer ones from the main zone once it exists, so that the
// values users give their own variables cannot use up the small zone that
// the engine's commands and variables live in (2048 records of short texts
// fit in it).
#define CVAR_SMALL_TEXT 24  // texts up to this size, terminator included, stay in the small zone

static char *Cvar_CopyString(const char *in) {
    size_t len = strlen(in) + 1;
    if (len <= CVAR_SMALL_TEXT || Z_AvailableMemory() < (int)len + 64) return CopyString(in);
    char *out = (char *)Z_Malloc((int)len);
    memcpy(out, in, len);
    return out;
}

static void Cvar_FreeString(char **s) {
    if (*s) Z_Free(*s);
    *s = NULL;
}

static void Cvar_ParseNumbers(cvarRecord_t *var) {
    var->value = (float)atof(var->string);
    var->integer = atoi(var->string);
}

// Applies the variable's range to a value; prints what it changed when
// warn is set. The result is the value itself or a static text.
static const char *Cvar_Validate(cvarRecord_t *var, const char *value, qboolean warn) {
    static char s[MAX_CVAR_VALUE_STRING];
    float valuef;
    qboolean changed = qfalse;

    if (!var->validate || !value) return value;

    // "nan" reads as a number but would pass every bound: it is none here
    if (Y_isanumber(value) && !std::isnan(atof(value))) {
        valuef = (float)atof(value);
        if (var->integral && !Y_isintegral(valuef)) {
            if (warn) Com_Printf("WARNING: cvar '%s' must be integral", var->name);
            valuef = truncf(valuef);
            changed = qtrue;
        }
    } else {
        if (warn) Com_Printf("WARNING: cvar '%s' must be numeric", var->name);
        valuef = (float)atof(var->resetString);
        changed = qtrue;
    }

    if (valuef < var->min) {
        if (warn) {
            if (changed)
                Com_Printf(" and is");
            else
                Com_Printf("WARNING: cvar '%s'", var->name);
            if (Y_isintegral(var->min))
                Com_Printf(" out of range (min %d)", Y_FloatToInt(var->min));
            else
                Com_Printf(" out of range (min %f)", var->min);
        }
        valuef = var->min;
        changed = qtrue;
    } else if (valuef > var->max) {
        if (warn) {
            if (changed)
                Com_Printf(" and is");
            else
                Com_Printf("WARNING: cvar '%s'", var->name);
            if (Y_isintegral(var->max))
                Com_Printf(" out of range (max %d)", Y_FloatToInt(var->max));
            else
                Com_Printf(" out of range (max %f)", var->max);
        }
        valuef = var->max;
        changed = qtrue;
    }

    if (!changed) return value;
    if (Y_isintegral(valuef)) {
        Com_sprintf(s, sizeof(s), "%d", Y_FloatToInt(valuef));
        if (warn) Com_Printf(", setting to %d\n", Y_FloatToInt(valuef));
    } else {
        Com_sprintf(s, sizeof(s), "%f", valuef);
        if (warn) Com_Printf(", setting to %f\n", valuef);
    }
    return s;
}

cvarRecord_t *Cvar_Get(const char *var_name, const char *var_value, int flags) {
    if (!var_name || !var_value) Com_Error(ERRLVL_FATAL, "Cvar_Get: NULL parameter");

    if (!Cvar_ValidateName(var_name)) {
        Com_Printf("invalid cvar name string: %s\n", var_name);
        var_name = "BADNAME";
    }

    cvarRecord_t *var = Cvar_FindVar(var_name);
    if (var) {
        var_value = Cvar_Validate(var, var_value, qfalse);

        // a module's variable stays one only while modules ask for it
        if (var->flags & CVAR_VM_CREATED) {
            if (!(flags & CVAR_VM_CREATED)) var->flags &= ~CVAR_VM_CREATED;
        } else if (!(var->flags & CVAR_USER_CREATED)) {
            flags &= ~CVAR_VM_CREATED;
        }

        // the engine takes over a variable the user created: its default
        // wins, and for a read-only one its value too (forced below)
        if (var->flags & CVAR_USER_CREATED) {
            var->flags &= ~CVAR_USER_CREATED;
            Cvar_FreeString(&var->resetString);
            var->resetString = Cvar_CopyString(var_value);
            if (flags & CVAR_ROM) {
                Cvar_FreeString(&var->latchedString);
                var->latchedString = Cvar_CopyString(var_value);
            }
        }

        // server-created only while every creator says so
        if (var->flags & CVAR_SERVER_CREATED) {
            if (!(flags & CVAR_SERVER_CREATED)) var->flags &= ~CVAR_SERVER_CREATED;
        } else {
            flags &= ~CVAR_SERVER_CREATED;
        }

        var->flags |= flags;

        if (!var->resetString[0]) {
            Cvar_FreeString(&var->resetString);
            var->resetString = Cvar_CopyString(var_value);
        } else if (var_value[0] && strcmp(var->resetString, var_value)) {
            Com_DPrintf("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", var_name, var->resetString, var_value);
        }

        // a pending latched value takes effect now
        if (var->latchedString) {
            char *s = var->latchedString;
            var->latchedString = NULL;
            Cvar_Set2(var_name, s, qtrue);
            Z_Free(s);
        }

        cvar_modifiedFlags |= flags;
        return var;
    }

    // a new variable takes the lowest free record
    int index;
    for (index = 0; index < MAX_CVARS; index++) {
        if (!cvar_indexes[index].name) break;
    }
    if (index >= MAX_CVARS) {
        // a name typed by the user is refused; the engine's own variables
        // cannot do without their record
        if (flags & CVAR_USER_CREATED) {
            Com_Printf("Error: Too many cvars, cannot create a new one!\n");
            return NULL;
        }
        if (!com_errorEntered) Com_Error(ERRLVL_FATAL, "Error: Too many cvars, cannot create a new one!");
        return NULL;
    }

    var = &cvar_indexes[index];
    if (index >= cvar_numIndexes) cvar_numIndexes = index + 1;

    var->name = Cvar_CopyString(var_name);
    var->string = Cvar_CopyString(var_value);
    var->modified = qtrue;
    var->modificationCount = 1;
    Cvar_ParseNumbers(var);
    var->resetString = Cvar_CopyString(var_value);
    var->validate = qfalse;
    var->description = NULL;

    var->next = cvar_vars;
    var->prev = NULL;
    if (cvar_vars) cvar_vars->prev = var;
    cvar_vars = var;

    var->flags = flags;
    cvar_modifiedFlags |= var->flags;

    int hash = Cvar_HashName(var_name);
    var->hashIndex = hash;
    var->hashNext = hashTable[hash];
    var->hashPrev = NULL;
    if (hashTable[hash]) hashTable[hash]->hashPrev = var;
    hashTable[hash] = var;

    return var;
}

// The one way a value changes. A null value means the default.
cvarRecord_t *Cvar_Set2(const char *var_name, const char *value, qboolean force) {
    if (!Cvar_ValidateName(var_name)) {
        Com_Printf("invalid cvar name string: %s\n", var_name ? var_name : "");
        var_name = "BADNAME";
    }

    cvarRecord_t *var = Cvar_FindVar(var_name);
    if (!var) {
        if (!value) return NULL;
        // an unforced set of an unknown name is the user's own variable
        return Cvar_Get(var_name, value, force ? 0 : CVAR_USER_CREATED);
    }

    if (!value) value = var->resetString;
    value = Cvar_Validate(var, value, qtrue);

    if ((var->flags & CVAR_LATCH) && var->latchedString) {
        if (!strcmp(value, var->string)) {
            // back to the current value: the pending change is cancelled
            Cvar_FreeString(&var->latchedString);
            return var;
        }
        if (!strcmp(value, var->latchedString)) return var;
    } else if (!strcmp(value, var->string)) {
        return var;
    }

    // the owners of these flags poll it, also for refused changes
    cvar_modifiedFlags |= var->flags;

    char *oldLatched = NULL;
    if (!force) {
        if (var->flags & CVAR_ROM) {
            Com_Printf("%s is read only.\n", var_name);
            return var;
        }
        if (var->flags & CVAR_INIT) {
            Com_Printf("%s is write protected.\n", var_name);
            return var;
        }
        if ((var->flags & CVAR_CHEAT) && !(cvar_cheats && cvar_cheats->integer)) {
            Com_Printf("%s is cheat protected.\n", var_name);
            return var;
        }
        if (var->flags & CVAR_LATCH) {
            if (var->latchedString) {
                if (!strcmp(value, var->latchedString)) return var;
                Cvar_FreeString(&var->latchedString);
            } else if (!strcmp(value, var->string)) {
                return var;
            }
            Com_Printf("%s will be changed upon restarting.\n", var_name);
            var->latchedString = Cvar_CopyString(value);
            var->modified = qtrue;
            var->modificationCount++;
            return var;
        }
    } else {
        // freed only after the copy below: the value may be this text
        oldLatched = var->latchedString;
        var->latchedString = NULL;
    }

    if (strcmp(value, var->string)) {
        var->modified = qtrue;
        var->modificationCount++;
        char *oldString = var->string;
        var->string = Cvar_CopyString(value);
        Z_Free(oldString);
        Cvar_ParseNumbers(var);
    }
    if (oldLatched) Z_Free(oldLatched);
    return var;
}

void Cvar_Set(const char *var_name, const char *value) { Cvar_Set2(var_name, value, qtrue); }

void Cvar_SetLatched(const char *var_name, const char *value) { Cvar_Set2(var_name, value, qfalse); }

void Cvar_SetValue(const char *var_name, float value) {
    char val[32];
    if (value == (float)Y_FloatToInt(value))
        Com_sprintf(val, sizeof(val), "%i", Y_FloatToInt(value));
    else
        Com_sprintf(val, sizeof(val), "%f", value);
    Cvar_Set(var_name, val);
}

void Cvar_Reset(const char *var_name) { Cvar_Set2(var_name, NULL, qfalse); }

void Cvar_ForceReset(const char *var_name) { Cvar_Set2(var_name, NULL, qtrue); }

void Cvar_CheckRange(cvarRecord_t *var, float minVal, float maxVal, qboolean shouldBeIntegral) {
    var->validate = qtrue;
    var->min = minVal;
    var->max = maxVal;
    var->integral = shouldBeIntegral;
    // the range applies at once
    Cvar_Set2(var->name, var->string, qtrue);
}

void Cvar_SetDescription(cvarRecord_t *var, const char *var_description) {
    if (!var_description || !var_description[0]) return;
    Cvar_FreeString(&var->description);
    var->description = Cvar_CopyString(var_description);
}

// Cheats went off: every cheat variable back to its default.
void Cvar_SetCheatState(void) {
    for (cvarRecord_t *var = cvar_vars; var; var = var->next) {
        if (!(var->flags & CVAR_CHEAT)) continue;
        Cvar_FreeString(&var->latchedString);
        if (strcmp(var->resetString, var->string)) Cvar_Set(var->name, var->resetString);
    }
}

// Removes a variable; its record becomes free for the next new one.
cvarRecord_t *Cvar_Unset(cvarRecord_t *cv) {
    cvarRecord_t *next = cv->next;

    cvar_modifiedFlags |= cv->flags;
    Cvar_FreeString(&cv->name);
    Cvar_FreeString(&cv->string);
    Cvar_FreeString(&cv->latchedString);
    Cvar_FreeString(&cv->resetString);
    Cvar_FreeString(&cv->description);

    if (cv->prev)
        cv->prev->next = cv->next;
    else
        cvar_vars = cv->next;
    if (cv->next) cv->next->prev = cv->prev;

    if (cv->hashPrev)
        cv->hashPrev->hashNext = cv->hashNext;
    else
        hashTable[cv->hashIndex] = cv->hashNext;
    if (cv->hashNext) cv->hashNext->hashPrev = cv->hashPrev;

    if (cv == cvar_cheats) cvar_cheats = NULL;
    memset(cv, 0, sizeof(*cv));
    return next;
}

void Cvar_Restart(qboolean unsetVM) {
    cvarRecord_t *var = cvar_vars;
    while (var) {
        if ((var->flags & CVAR_USER_CREATED) || (unsetVM && (var->flags & CVAR_VM_CREATED))) {
            var = Cvar_Unset(var);
            continue;
        }
        if (!(var->flags & (CVAR_ROM | CVAR_INIT | CVAR_NORESTART))) Cvar_Set2(var->name, var->resetString, qfalse);
        var = var->next;
    }
}

// ===========================================================================
// module-facing operations
// ===========================================================================

static void Cvar_RefuseProtected(const char *var_name, const char *value) {
    cvarRecord_t *var = Cvar_FindVar(var_name);
    if (!var || !(var->flags & CVAR_PROTECTED)) return;
    if (value) Com_Error(ERRLVL_DROP, "Restricted source tried to set \"%s\" to \"%s\"", var_name, value);
    Com_Error(ERRLVL_DROP, "Restricted source tried to modify \"%s\"", var_name);
}

void Cvar_SetSafe(const char *var_name, const char *value) {
    Cvar_RefuseProtected(var_name, value);
    Cvar_Set(var_name, value);
}

void Cvar_SetValueSafe(const char *var_name, float value) {
    char val[32];
    if (Y_isintegral(value))
        Com_sprintf(val, sizeof(val), "%i", Y_FloatToInt(value));
    else
        Com_sprintf(val, sizeof(val), "%f", value);
    Cvar_SetSafe(var_name, val);
}

void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags) {
    // flags a module may not ask for
    if ((flags & (CVAR_ARCHIVE | CVAR_ROM)) == (CVAR_ARCHIVE | CVAR_ROM)) {
        Com_DPrintf(S_COLOR_YELLOW "WARNING: Unsetting CVAR_ROM from cvar '%s', since it is also CVAR_ARCHIVE\n", varName);
        flags &= ~CVAR_ROM;
    }
    static const struct {
        int flag;
        const char *name;
    } refused[] = {
        {CVAR_USER_CREATED, "CVAR_USER_CREATED"}, {CVAR_SERVER_CREATED, "CVAR_SERVER_CREATED"}, {CVAR_PROTECTED, "CVAR_PROTECTED"},
        {CVAR_MODIFIED, "CVAR_MODIFIED"},         {(int)CVAR_NONEXISTENT, "CVAR_NONEXISTENT"},
    };
    for (const auto &r : refused) {
        if (flags & r.flag) {
            Com_DPrintf(S_COLOR_YELLOW "WARNING: VM tried to set %s on cvar '%s'\n", r.name, varName);
            flags &= ~r.flag;
        }
    }

    cvarRecord_t *cv = Cvar_FindVar(varName);
    if (cv && (cv->flags & CVAR_PROTECTED)) {
        Com_DPrintf(S_COLOR_YELLOW "WARNING: VM tried to register protected cvar '%s' with value '%s'%s\n", varName, defaultValue,
                    (flags & ~cv->flags) ? " and new flags" : "");
    } else {
        cv = Cvar_Get(varName, defaultValue, flags | CVAR_VM_CREATED);
    }

    if (!vmCvar || !cv) return;
    vmCvar->handle = (int)(cv - cvar_indexes);
    vmCvar->modificationCount = -1;
    Cvar_Update(vmCvar);
}

// Refreshes a module's copy; the handle comes from module memory.
void Cvar_Update(vmCvar_t *vmCvar) {
    if ((unsigned)vmCvar->handle >= (unsigned)cvar_numIndexes) Com_Error(ERRLVL_DROP, "Cvar_Update: handle out of range");

    cvarRecord_t *cv = cvar_indexes + vmCvar->handle;
    if (cv->modificationCount == vmCvar->modificationCount) return;
    if (!cv->string) return;  // a free record

    vmCvar->modificationCount = cv->modificationCount;
    size_t len = strlen(cv->string);
    if (len + 1 > MAX_CVAR_VALUE_STRING) {
        Com_Error(ERRLVL_DROP, "Cvar_Update: src %s length %u exceeds MAX_CVAR_VALUE_STRING", cv->string, (unsigned)len);
    }
    if (cv->flags & CVAR_PRIVATE) {  // modules never see a secret
        vmCvar->string[0] = 0;
        vmCvar->value = 0;
        vmCvar->integer = 0;
        return;
    }
    Y_strncpyz(vmCvar->string, cv->string, MAX_CVAR_VALUE_STRING);
    vmCvar->value = cv->value;
    vmCvar->integer = cv->integer;
}

// ===========================================================================
// listing and printing
// ===========================================================================

// The value as listings show it: a secret is masked.
static const char *Cvar_Shown(const cvarRecord_t *v, const char *value) {
    return (v->flags & CVAR_PRIVATE) && value[0] ? "********" : value;
}

void Cvar_Print(const cvarRecord_t *v) {
    Com_Printf("\"%s\" is:\"%s" S_COLOR_WHITE "\"", v->name, Cvar_Shown(v, v->string));
    if (!(v->flags & CVAR_ROM)) {
        if (!Y_stricmp(v->string, v->resetString))
            Com_Printf(", the default");
        else
            Com_Printf(" default:\"%s" S_COLOR_WHITE "\"", Cvar_Shown(v, v->resetString));
    }
    Com_Printf("\n");
    if (v->latchedString) Com_Printf("latched: \"%s\"\n", Cvar_Shown(v, v->latchedString));
    if (v->description) Com_Printf("%s\n", v->description);
}

// The nine one-letter flag columns of the listings.
static void Cvar_PrintFlags(const cvarRecord_t *var) {
    static const struct {
        int flag;
        char letter;
    } columns[] = {
        {CVAR_SERVERINFO, 'S'}, {CVAR_SYSTEMINFO, 's'}, {CVAR_USERINFO, 'U'}, {CVAR_ROM, 'R'},          {CVAR_INIT, 'I'},
        {CVAR_ARCHIVE, 'A'},    {CVAR_LATCH, 'L'},      {CVAR_CHEAT, 'C'},    {CVAR_USER_CREATED, '?'},
    };
    char text[ARRAY_LEN(columns) + 1];
    for (size_t i = 0; i < ARRAY_LEN(columns); i++) text[i] = (var->flags & columns[i].flag) ? columns[i].letter : ' ';
    text[ARRAY_LEN(columns)] = 0;
    Com_Printf("%s", text);
}

static void Cvar_List_f(void) {
    const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : NULL;
    int i = 0;
    for (cvarRecord_t *var = cvar_vars; var; var = var->next, i++) {
        if (!var->name || (match && !Com_Filter(match, var->name, qfalse))) continue;
        Cvar_PrintFlags(var);
        Com_Printf(" %s \"%s\"\n", var->name, Cvar_Shown(var, var->string));
    }
    Com_Printf("\n%i total cvars\n", i);
    Com_Printf("%i cvar indexes\n", cvar_numIndexes);
}

static void Cvar_ListModified_f(void) {
    const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : NULL;
    int totalModified = 0;
    for (cvarRecord_t *var = cvar_vars; var; var = var->next) {
        if (!var->name || !var->modificationCount) continue;
        const char *value = var->latchedString ? var->latchedString : var->string;
        if (!strcmp(value, var->resetString)) continue;
        totalModified++;
        if (match && !Com_Filter(match, var->name, qfalse)) continue;
        Cvar_PrintFlags(var);
        Com_Printf(" %s \"%s\", default \"%s\"\n", var->name, Cvar_Shown(var, value), Cvar_Shown(var, var->resetString));
    }
    Com_Printf("\n%i total modified cvars\n", totalModified);
}

// ===========================================================================
// configuration lines and info strings
// ===========================================================================

// Whether a name reads back as the one plain word it is: the tokenizer ends
// a word at a blank (any byte of signed value up to 32) or at a comment, and
// the buffer would take a "/*" in it as the start of a comment over the
// lines that follow.
static qboolean Cvar_NameIsPlainWord(const char *name) {
    if (!name[0]) return qfalse;
    for (const char *c = name; *c; c++) {
        if ((signed char)*c <= ' ') return qfalse;
        if (c[0] == '/' && (c[1] == '/' || c[1] == '*')) return qfalse;
    }
    return qtrue;
}

// Formats the "seta" line of an archived variable into a buffer of
// MAX_STRING_CHARS; 0 when the variable is not written. A name or value that
// could end the quoted value or the line is not written: the file is run as
// commands at the next start. A name that is not one plain word is quoted.
static int Cvar_ArchiveLine(const cvarRecord_t *var, char *buffer, qboolean warn) {
    if (!var->name || !(var->flags & CVAR_ARCHIVE) || (var->flags & CVAR_PRIVATE)) return 0;
    const char *value = var->latchedString ? var->latchedString : var->string;
    const qboolean quoteName = Cvar_NameIsPlainWord(var->name) ? qfalse : qtrue;
    if (strlen(var->name) + strlen(value) + (quoteName ? 12 : 10) > MAX_STRING_CHARS) {
        if (warn) Com_Printf(S_COLOR_YELLOW "WARNING: value of variable \"%s\" too long to write to file\n", var->name);
        return 0;
    }
    if (strpbrk(value, "\"\n\r") || strpbrk(var->name, "\n\r")) {
        if (warn)
            Com_Printf(S_COLOR_YELLOW "WARNING: value of variable \"%s\" holds a quote or line break, not written to file\n", var->name);
        return 0;
    }
    if (quoteName)
        Com_sprintf(buffer, MAX_STRING_CHARS, "seta \"%s\" \"%s\"\n", var->name, value);
    else
        Com_sprintf(buffer, MAX_STRING_CHARS, "seta %s \"%s\"\n", var->name, value);
    return (int)strlen(buffer);
}

// Writes a "seta" line for every archived variable, in list order. The file
// is run by "exec", which takes it only whole into the command buffer. When
// the lines would make it longer, the variables of the engine and the modules
// are written first and the user's own ones after them while room is left.
void Cvar_WriteVariables(fileHandle_t f) {
    char buffer[MAX_STRING_CHARS];
    int room = MAX_CMD_BUFFER - 1 - FS_FTell(f);  // exec adds a line feed behind the text
    int needed = 0;
    for (cvarRecord_t *var = cvar_vars; var; var = var->next) needed += Cvar_ArchiveLine(var, buffer, qfalse);

    const qboolean full = needed > room ? qtrue : qfalse;
    for (int pass = 0; pass < (full ? 2 : 1); pass++) {
        for (cvarRecord_t *var = cvar_vars; var; var = var->next) {
            if (full && ((var->flags & CVAR_USER_CREATED) ? 1 : 0) != pass) continue;
            int length = Cvar_ArchiveLine(var, buffer, qtrue);
            if (!length) continue;
            if (length > room) {
                Com_Printf(S_COLOR_YELLOW "WARNING: configuration file full, variable \"%s\" not written to file\n", var->name);
                continue;
            }
            FS_Write(buffer, length, f);
            room -= length;
        }
    }
}

char *Cvar_InfoString(int bit) {
    static char info[MAX_INFO_STRING];
    info[0] = 0;
    for (cvarRecord_t *var = cvar_vars; var; var = var->next) {
        if (var->name && (var->flags & bit)) Info_SetValueForKey(info, var->name, var->string);
    }
    return info;
}

char *Cvar_InfoString_Big(int bit) {
    static char info[BIG_INFO_STRING];
    info[0] = 0;
    for (cvarRecord_t *var = cvar_vars; var; var = var->next) {
        if (var->name && (var->flags & bit)) Info_SetValueForKey_Big(info, var->name, var->string);
    }
    return info;
}

void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize) { Y_strncpyz(buff, Cvar_InfoString(bit), buffsize); }

// ===========================================================================
// console commands
// ===========================================================================

// Typing a variable's name shows it; a name and a value set it.
qboolean Cvar_Command(void) {
    cvarRecord_t *v = Cvar_FindVar(Cmd_Argv(0));
    if (!v) return qfalse;
    if (Cmd_Argc() == 1) {
        Cvar_Print(v);
        return qtrue;
    }
    Cvar_Set2(v->name, Cmd_Args(), qfalse);
    return qtrue;
}

static void Cvar_Print_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: print <variable>\n");
        return;
    }
    const char *name = Cmd_Argv(1);
    cvarRecord_t *cv = Cvar_FindVar(name);
    if (cv)
        Cvar_Print(cv);
    else
        Com_Printf("Cvar %s does not exist.\n", name);
}

static void Cvar_Toggle_f(void) {
    int c = Cmd_Argc();
    if (c < 2) {
        Com_Printf("usage: toggle <variable> [value1, value2, ...]\n");
        return;
    }
    if (c == 2) {
        Cvar_Set2(Cmd_Argv(1), va("%d", !Cvar_VariableValue(Cmd_Argv(1))), qfalse);
        return;
    }
    if (c == 3) {
        Com_Printf("toggle: nothing to toggle to\n");
        return;
    }
    const char *curval = Cvar_VariableString(Cmd_Argv(1));
    // the value after the current one; the last value wraps to the first
    for (int i = 2; i + 1 < c; i++) {
        if (!strcmp(curval, Cmd_Argv(i))) {
            Cvar_Set2(Cmd_Argv(1), Cmd_Argv(i + 1), qfalse);
            return;
        }
    }
    Cvar_Set2(Cmd_Argv(1), Cmd_Argv(2), qfalse);
}

// "set", "sets", "setu", "seta": the fourth letter adds a flag.
static void Cvar_Set_f(void) {
    int c = Cmd_Argc();
    const char *cmd = Cmd_Argv(0);
    if (c < 2) {
        Com_Printf("usage: %s <variable> <value>\n", cmd);
        return;
    }
    if (c == 2) {
        Cvar_Print_f();
        return;
    }
    cvarRecord_t *v = Cvar_Set2(Cmd_Argv(1), Cmd_ArgsFrom(2), qfalse);
    if (!v) return;
    int flag = 0;
    switch (strlen(cmd) > 3 ? cmd[3] : 0) {
        case 'a':
            flag = CVAR_ARCHIVE;
            break;
        case 'u':
            flag = CVAR_USERINFO;
            break;
        case 's':
            flag = CVAR_SERVERINFO;
            break;
    }
    if (flag && !(v->flags & flag)) {
        v->flags |= flag;
        cvar_modifiedFlags |= flag;
    }
}

static void Cvar_Reset_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: reset <variable>\n");
        return;
    }
    Cvar_Reset(Cmd_Argv(1));
}

static void Cvar_Unset_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: %s <varname>\n", Cmd_Argv(0));
        return;
    }
    cvarRecord_t *cv = Cvar_FindVar(Cmd_Argv(1));
    if (!cv) return;
    if (cv->flags & CVAR_USER_CREATED)
        Cvar_Unset(cv);
    else
        Com_Printf("Error: %s: Variable %s is not user created.\n", Cmd_Argv(0), cv->name);
}

static void Cvar_Restart_f(void) { Cvar_Restart(qfalse); }

// Argument 2 of the variable commands completes variable names.
void Cvar_CompleteCvarName(char *args, int argNum) {
    if (argNum != 2) return;
    const char *p = Com_SkipTokens(args, 1, " ");
    if (p > args && *p) Field_CompleteCommand((char *)p, qfalse, qtrue);
}

// ===========================================================================
// start-up
// ===========================================================================

static void Cvar_ClearAll(void) {
    memset(cvar_indexes, 0, sizeof(cvar_indexes));
    memset(hashTable, 0, sizeof(hashTable));
    cvar_numIndexes = 0;
    cvar_vars = NULL;
    cvar_cheats = NULL;
    cvar_modifiedFlags = 0;
}

void Cvar_Init(void) {
    Cvar_ClearAll();
    cvar_cheats = Cvar_Get("sv_cheats", "1", CVAR_ROM | CVAR_SYSTEMINFO);

    static const struct {
        const char *name;
        xcommand_t function;
        bool completeNames;
    } commands[] = {
        {"print", Cvar_Print_f, false},
        {"toggle", Cvar_Toggle_f, true},
        {"set", Cvar_Set_f, true},
        {"sets", Cvar_Set_f, true},
        {"setu", Cvar_Set_f, true},
        {"seta", Cvar_Set_f, true},
        {"reset", Cvar_Reset_f, true},
        {"unset", Cvar_Unset_f, true},
        {"cvarlist", Cvar_List_f, false},
        {"cvar_modified", Cvar_ListModified_f, false},
        {"cvar_restart", Cvar_Restart_f, false},
    };
    for (const auto &c : commands) {
        Cmd_AddCommand(c.name, c.function);
        if (c.completeNames) Cmd_SetCommandCompletionFunc(c.name, Cvar_CompleteCvarName);
    }
}

// Back to the state before Cvar_Init; the strings lived in zones that the
// caller (tests) recreates, so nothing is freed.
void Cvar_Shutdown(void) { Cvar_ClearAll(); }
