// ai_weapon.cpp -- weapons: the weapon configuration (weapon and projectile
// blocks read by the structure reader into one hunk block), the per-bot
// weapon states with their weapon weights, and the choice of the best
// weapon to fight with for an inventory.
//
// Sections: field tables, configuration, states, weights and choice.

#include "bots/bots_local.h"

// Null until BotSetupWeaponAI succeeds, and null again after a failed setup or a shutdown, so the
// functions below test it before use. Header and both tables share one block: a single FreeMemory
// releases them.
weaponConfig_t *weaponconfig;
// Indexed directly by handle. Slot 0 stays empty, which lets BotAllocWeaponState return 0 for "no
// state", hence the extra element.
static botWeaponState_t *botweaponstates[BOTLIB_MAX_HANDLES + 1];

// ===========================================================================
// field tables
// ===========================================================================

#define WEAPON_OFS(x) (int)offsetof(weaponInfo_t, x)
#define PROJECTILE_OFS(x) (int)offsetof(projectileInfo_t, x)

// Each row ties a keyword of a weaponinfo block to a member's offset and type; the row with the
// null name ends the table. Rows marked FIELD_ARRAY take up to 3 floats. The members valid and
// proj have no row on purpose: LoadWeaponConfig and WeaponConfig_LinkProjectiles fill them, not
// the file.
static constexpr fieldDesc_t weaponinfo_fields[] = {
    {"number", WEAPON_OFS(number), FIELD_INT, 0, 0, 0, nullptr},
    {"name", WEAPON_OFS(name), FIELD_STRING, 0, 0, 0, nullptr},
    {"level", WEAPON_OFS(level), FIELD_INT, 0, 0, 0, nullptr},
    {"model", WEAPON_OFS(model), FIELD_STRING, 0, 0, 0, nullptr},
    {"weaponindex", WEAPON_OFS(weaponindex), FIELD_INT, 0, 0, 0, nullptr},
    {"flags", WEAPON_OFS(flags), FIELD_INT, 0, 0, 0, nullptr},
    {"projectile", WEAPON_OFS(projectile), FIELD_STRING, 0, 0, 0, nullptr},
    {"numprojectiles", WEAPON_OFS(numprojectiles), FIELD_INT, 0, 0, 0, nullptr},
    {"hspread", WEAPON_OFS(hspread), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"vspread", WEAPON_OFS(vspread), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"speed", WEAPON_OFS(speed), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"acceleration", WEAPON_OFS(acceleration), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"recoil", WEAPON_OFS(recoil), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr},
    {"offset", WEAPON_OFS(offset), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr},
    {"angleoffset", WEAPON_OFS(angleoffset), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr},
    {"extrazvelocity", WEAPON_OFS(extrazvelocity), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"ammoamount", WEAPON_OFS(ammoamount), FIELD_INT, 0, 0, 0, nullptr},
    {"ammoindex", WEAPON_OFS(ammoindex), FIELD_INT, 0, 0, 0, nullptr},
    {"activate", WEAPON_OFS(activate), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"reload", WEAPON_OFS(reload), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"spinup", WEAPON_OFS(spinup), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"spindown", WEAPON_OFS(spindown), FIELD_FLOAT, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};

// There is no number here: projectile blocks take slots in file order, and a weapon finds its
// projectile by comparing its own projectile string with name.
static constexpr fieldDesc_t projectileinfo_fields[] = {
    {"name", PROJECTILE_OFS(name), FIELD_STRING, 0, 0, 0, nullptr},
    {"model", PROJECTILE_OFS(model), FIELD_STRING, 0, 0, 0, nullptr},
    {"flags", PROJECTILE_OFS(flags), FIELD_INT, 0, 0, 0, nullptr},
    {"gravity", PROJECTILE_OFS(gravity), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"damage", PROJECTILE_OFS(damage), FIELD_INT, 0, 0, 0, nullptr},
    {"radius", PROJECTILE_OFS(radius), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"visdamage", PROJECTILE_OFS(visdamage), FIELD_INT, 0, 0, 0, nullptr},
    {"damagetype", PROJECTILE_OFS(damagetype), FIELD_INT, 0, 0, 0, nullptr},
    {"healthinc", PROJECTILE_OFS(healthinc), FIELD_INT, 0, 0, 0, nullptr},
    {"push", PROJECTILE_OFS(push), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"detonation", PROJECTILE_OFS(detonation), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"bounce", PROJECTILE_OFS(bounce), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"bouncefric", PROJECTILE_OFS(bouncefric), FIELD_FLOAT, 0, 0, 0, nullptr},
    {"bouncestop", PROJECTILE_OFS(bouncestop), FIELD_FLOAT, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};

// Checked while compiling, which is why both tables are constexpr. When a record or a row changes,
// keep each table paired with the record its offsets were taken from.
static_assert(FieldsFitRecord(weaponinfo_fields, sizeof(weaponInfo_t)), "weaponinfo_fields");
static_assert(FieldsFitRecord(projectileinfo_fields, sizeof(projectileInfo_t)), "projectileinfo_fields");

static const structDesc_t weaponinfo_struct = {(int)sizeof(weaponInfo_t), weaponinfo_fields};
static const structDesc_t projectileinfo_struct = {(int)sizeof(projectileInfo_t), projectileinfo_fields};

// ===========================================================================
// configuration
// ===========================================================================

// Ceiling of either table: eight times the default and far above any game's
// weapon list, while a larger count would ask the zone for a block it may not
// have, a fatal error.
#define MAX_WEAPONTABLE 256

// A table size from its library variable; a negative one is set back to 32.
static int WeaponTableSize(const char *name) {
    // The text "32" is the default handed to the variable lookup. A value of -5 is reported,
    // written back as 32 and used as 32.
    int n = Y_FloatToInt(LibVarValue(name, "32"));
    if (n < 0) {
        botimport.Print(BOTPRINT_ERROR, "%s = %d\n", name, n);
        LibVarSet(name, "32");
        n = 32;
    }
    // The upper limit is applied without a message and not written back: 300 yields 256 slots
    // while the variable still says 300. Zero passes and gives an empty table.
    return n < MAX_WEAPONTABLE ? n : MAX_WEAPONTABLE;
}

// The first slot problem of a loaded configuration: a weapon without a name
// or projectile, or one naming a projectile no block defines. Copies each
// weapon's projectile on the way.
static int WeaponConfig_LinkProjectiles(weaponConfig_t *wc, const char *filename) {
    for (int i = 0; i < wc->numWeapons; i++) {
        weaponInfo_t *wi = &wc->weaponInfo[i];
        // Slots that no block filled are still zero from the cleared allocation, so gaps in the
        // weapon numbers are accepted and skipped.
        if (!wi->valid) continue;
        if (!wi->name[0]) {
            botimport.Print(BOTPRINT_ERROR, "weapon %d has no name in %s\n", i, filename);
            return qfalse;
        }
        if (!wi->projectile[0]) {
            botimport.Print(BOTPRINT_ERROR, "weapon %s has no projectile in %s\n", wi->name, filename);
            return qfalse;
        }
        // Declared outside the loop because its final value is the result: numProjectiles means no
        // name matched. The comparison is exact, and of two projectiles with the same name the
        // earlier one is taken.
        int j;
        for (j = 0; j < wc->numProjectiles; j++) {
            if (!strcmp(wc->projectileInfo[j].name, wi->projectile)) break;
        }
        if (j == wc->numProjectiles) {
            botimport.Print(BOTPRINT_ERROR, "weapon %s uses undefined projectile in %s\n", wi->name, filename);
            return qfalse;
        }
        // A copy by value, so BotGetWeaponInfo can hand out weapon and projectile together. A
        // later change to the projectile table would not reach the weapons already linked.
        wi->proj = wc->projectileInfo[j];
    }
    return qtrue;
}

// Returns one block that the caller releases with FreeMemory, or null. Any bad block rejects the
// whole file. The table sizes are fixed before reading because the block does not grow.
weaponConfig_t *LoadWeaponConfig(const char *filename) {
    int maxWeapons = WeaponTableSize("max_weaponinfo");
    int maxProjectiles = WeaponTableSize("max_projectileinfo");
    // Must count the same three parts that are laid out below. With both variables at 32 it is the
    // header plus 32 projectiles plus 32 weapons.
    const size_t size =
        sizeof(weaponConfig_t) + (size_t)maxProjectiles * sizeof(projectileInfo_t) + (size_t)maxWeapons * sizeof(weaponInfo_t);

    char path[64];
    Y_strncpyz(path, filename, sizeof(path));
    pcSource_t *source = BotLoadScriptSource(path);
    if (!source) return nullptr;
    // a zone block, as the item configuration: it outlives level changes
    weaponConfig_t *wc = (weaponConfig_t *)GetClearedMemory((uint32_t)size);
    // From here on the source is open, so each way out has to free it.
    if (!wc) {
        FreeSource(source);
        return nullptr;
    }
    // The projectile table starts right behind the header and the weapon table behind the last
    // projectile slot. Both pointers point into this same block, so a plain copy of the header
    // would still refer to the original's tables.
    wc->projectileInfo = (projectileInfo_t *)(wc + 1);
    wc->weaponInfo = (weaponInfo_t *)(wc->projectileInfo + maxProjectiles);
    // This is the number of slots, not of weapons read; valid tells which slots are filled.
    // numProjectiles, in contrast, starts at 0 and counts the blocks read.
    wc->numWeapons = maxWeapons;

    scriptToken_t token;
    while (PC_ReadToken(source, &token)) {
        if (!strcmp(token.text, "weaponinfo")) {
            // Read into a local first, since the slot is known only once the block's number has
            // been read.
            weaponInfo_t weaponinfo;
            memset(&weaponinfo, 0, sizeof(weaponinfo));
            if (!ReadStructure(source, &weaponinfo_struct, (char *)&weaponinfo)) goto fail;
            // With 32 slots, 31 is accepted and 32 fails the load. A block that leaves out its
            // number keeps the 0 from the memset and lands in slot 0.
            if (weaponinfo.number < 0 || weaponinfo.number >= maxWeapons) {
                botimport.Print(BOTPRINT_ERROR, "weapon info number %d out of range in %s\n", weaponinfo.number, path);
                goto fail;
            }
            weaponinfo.valid = qtrue;
            // A second block with the same number replaces the first one entirely.
            wc->weaponInfo[weaponinfo.number] = weaponinfo;
        } else if (!strcmp(token.text, "projectileinfo")) {
            if (wc->numProjectiles >= maxProjectiles) {
                botimport.Print(BOTPRINT_ERROR, "more than %d projectiles defined in %s\n", maxProjectiles, path);
                goto fail;
            }
            // Read straight into the next free slot; the count goes up only after ReadStructure
            // succeeds.
            projectileInfo_t *pi = &wc->projectileInfo[wc->numProjectiles];
            memset(pi, 0, sizeof(*pi));
            if (!ReadStructure(source, &projectileinfo_struct, (char *)pi)) goto fail;
            wc->numProjectiles++;
        } else {
            botimport.Print(BOTPRINT_ERROR, "unknown definition %s in %s\n", token.text, path);
            goto fail;
        }
    }
    FreeSource(source);
    // Linking waits until the whole file is read, so a weapon may name a projectile defined
    // further down.
    if (!WeaponConfig_LinkProjectiles(wc, path)) {
        FreeMemory(wc);
        return nullptr;
    }
    if (!wc->numWeapons) botimport.Print(BOTPRINT_WARNING, "no weapon info loaded\n");
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", path);
    return wc;

// Jumps come only from the reading loop, where source and block both exist and are both still
// owned here.
fail:
    FreeSource(source);
    FreeMemory(wc);
    return nullptr;
}

// With 32 slots, 1 to 31 pass; 0 is refused although the loader can fill that slot. The valid flag
// is not looked at, so the number of an unfilled slot passes too.
int BotValidWeaponNumber(int weaponnum) {
    if (!weaponconfig || weaponnum <= 0 || weaponnum >= weaponconfig->numWeapons) {
        botimport.Print(BOTPRINT_ERROR, "weapon number out of range\n");
        return qfalse;
    }
    return qtrue;
}

// ===========================================================================
// states
// ===========================================================================

static botWeaponState_t *BotWeaponStateFromHandle(int handle) { return BotStateFromHandle(botweaponstates, handle, "weapon state"); }

// Clearing the members afterwards makes a repeated call harmless. FreeWeightConfig may leave a
// cached configuration alive for its other users; the index table belongs to this state alone and
// is freed here.
static void BotFreeWeaponWeights(botWeaponState_t *ws) {
    if (ws->weightConfig) FreeWeightConfig(ws->weightConfig);
    if (ws->weaponWeightIndex) FreeMemory(ws->weaponWeightIndex);
    ws->weightConfig = nullptr;
    ws->weaponWeightIndex = nullptr;
    ws->numWeaponWeightIndexes = 0;
}

// Hands out the lowest free handle, so a freed one is soon used again; 0 means all are taken. The
// state starts zeroed, which BotFreeWeaponWeights relies on when it tests the pointers.
int BotAllocWeaponState(void) {
    for (int i = 1; i <= BOTLIB_MAX_HANDLES; i++) {
        if (!botweaponstates[i]) {
            botweaponstates[i] = (botWeaponState_t *)GetClearedMemory(sizeof(botWeaponState_t));
            return i;
        }
    }
    return 0;
}

void BotFreeWeaponState(int handle) {
    botWeaponState_t *ws = BotWeaponStateFromHandle(handle);
    if (!ws) return;
    BotFreeWeaponWeights(ws);
    FreeMemory(ws);
    botweaponstates[handle] = nullptr;
}

// Only looks the handle up; loaded weights and the index table stay as they are.
void BotResetWeaponState(int handle) { BotWeaponStateFromHandle(handle); }

// May be called again: the previous block is freed first. Existing weapon states are left alone,
// which is why their index tables carry their own length.
int BotSetupWeaponAI(void) {
    if (weaponconfig) FreeMemory(weaponconfig);
    weaponconfig = LoadWeaponConfig(LibVarString("weaponconfig", "weapons.c"));
    if (!weaponconfig) {
        botimport.Print(BOTPRINT_FATAL, "couldn't load the weapon config\n");
        return BOTLIBERR_CANNOT_LOAD_WEAPON_CONFIG;
    }
    return BOTLIBERR_NONE;
}

// Has to run before BotShutdownWeights: a state may point to a cached weight configuration, and
// FreeWeightConfig recognises one by finding it in the cache.
void BotShutdownWeaponAI(void) {
    if (weaponconfig) FreeMemory(weaponconfig);
    weaponconfig = nullptr;
    for (int i = 1; i <= BOTLIB_MAX_HANDLES; i++) {
        if (botweaponstates[i]) BotFreeWeaponState(i);
    }
}

// ===========================================================================
// weights and choice
// ===========================================================================

int BotLoadWeaponWeights(int handle, const char *filename) {
    botWeaponState_t *ws = BotWeaponStateFromHandle(handle);
    if (!ws) return BOTLIBERR_CANNOT_LOAD_WEAPON_WEIGHTS;
    // The old weights go before the new ones are read, so after a failed load the state has none
    // and BotChooseBestFightWeapon returns 0.
    BotFreeWeaponWeights(ws);
    ws->weightConfig = ReadWeightConfig(filename);
    if (!ws->weightConfig) {
        botimport.Print(BOTPRINT_FATAL, "couldn't load weapon config %s\n", filename);
        return BOTLIBERR_CANNOT_LOAD_WEAPON_WEIGHTS;
    }
    // The weights stay loaded here, but the index count remains 0, so a later choice compares no
    // slots.
    if (!weaponconfig) return BOTLIBERR_CANNOT_LOAD_WEAPON_CONFIG;
    // the table remembers its length: a later setup may load a configuration
    // with another number of slots
    int n = weaponconfig->numWeapons;
    // Asks for at least one entry, so an empty weapon table does not request zero bytes.
    ws->weaponWeightIndex = (int *)GetClearedMemory((uint32_t)(n > 0 ? n : 1) * sizeof(int));
    ws->numWeaponWeightIndexes = n;
    // Names are matched once here, so that each choice only follows an index. A weapon whose name
    // has no weight gets -1.
    for (int i = 0; i < n; i++) ws->weaponWeightIndex[i] = FindFuzzyWeight(ws->weightConfig, weaponconfig->weaponInfo[i].name);
    return BOTLIBERR_NONE;
}

// On a bad number or handle the caller's structure is left untouched, and nothing is returned to
// tell so.
void BotGetWeaponInfo(int handle, int weapon, weaponInfo_t *weaponinfo) {
    if (!BotValidWeaponNumber(weapon)) return;
    if (!BotWeaponStateFromHandle(handle)) return;
    memcpy(weaponinfo, &weaponconfig->weaponInfo[weapon], sizeof(weaponInfo_t));
}

// Returns 0 when state, configuration or weights are missing, otherwise a slot number, with 1 as
// the fallback if no weight is above 0. The comparison is strict, so the lower slot wins a tie:
// weights 40, 75 and 75 in slots 2, 5 and 7 choose 5.
int BotChooseBestFightWeapon(int handle, int *inventory) {
    botWeaponState_t *ws = BotWeaponStateFromHandle(handle);
    if (!ws || !weaponconfig || !ws->weightConfig) return 0;
    int best = 1;
    float bestWeight = 0;
    // The configuration may have been reloaded since the weights were. With 32 indexes and now 16
    // slots, only 16 are compared, which keeps both arrays in bounds.
    int n = ws->numWeaponWeightIndexes < weaponconfig->numWeapons ? ws->numWeaponWeightIndexes : weaponconfig->numWeapons;
    for (int i = 0; i < n; i++) {
        if (!weaponconfig->weaponInfo[i].valid) continue;
        int index = ws->weaponWeightIndex[i];
        // FuzzyWeight does not check its index, so the -1 of a weapon without a weight must be
        // caught here.
        if (index < 0) continue;
        float weight = FuzzyWeight(inventory, ws->weightConfig, index);
        if (weight > bestWeight) {
            bestWeight = weight;
            best = i;
        }
    }
    return best;
}
