// aas_travel.cpp -- travel types and their travel flags, the flags an area's
// contents imply, and the rule by which a caller's flag set admits them.
#include "bots/aas_local.h"

// Turns travel types and area contents into bit flags and tests them against the flags a caller
// permits. A type's low bits index a table that AAS_InitTravelFlagFromType must fill first, and
// its team bits add their own flags; an index outside the table gives TFL_INVALID. Area flags are
// worked out from the area settings, and AAS_InitAreaContentsTravelFlags stores them per area for
// AAS_AreaContentsTravelFlags, which needs that array built.
int AAS_TravelFlagForType(int traveltype) {
    int n = traveltype & TRAVELTYPE_MASK;
    if (n < 0 || n >= (int)ARRAY_LEN(aasworld.travelFlagForType)) return TFL_INVALID;
    int flags = aasworld.travelFlagForType[n];
    if (traveltype & TRAVELTYPE_NOTTEAM1) flags |= TFL_NOTTEAM1;
    if (traveltype & TRAVELTYPE_NOTTEAM2) flags |= TFL_NOTTEAM2;
    return flags;
}

void AAS_InitTravelFlagFromType(void) {
    static const struct {
        int type, flag;
    } table[] = {
        {TRAVEL_WALK, TFL_WALK},           {TRAVEL_CROUCH, TFL_CROUCH},         {TRAVEL_BARRIERJUMP, TFL_BARRIERJUMP},
        {TRAVEL_JUMP, TFL_JUMP},           {TRAVEL_LADDER, TFL_LADDER},         {TRAVEL_WALKOFFLEDGE, TFL_WALKOFFLEDGE},
        {TRAVEL_SWIM, TFL_SWIM},           {TRAVEL_WATERJUMP, TFL_WATERJUMP},   {TRAVEL_TELEPORT, TFL_TELEPORT},
        {TRAVEL_ELEVATOR, TFL_ELEVATOR},   {TRAVEL_ROCKETJUMP, TFL_ROCKETJUMP}, {TRAVEL_BFGJUMP, TFL_BFGJUMP},
        {TRAVEL_GRAPPLE, TFL_GRAPPLE},     {TRAVEL_RESERVED15, TFL_RESERVED15}, {TRAVEL_RESERVED16, TFL_RESERVED16},
        {TRAVEL_RESERVED17, TFL_RESERVED17}, {TRAVEL_JUMPPAD, TFL_JUMPPAD},     {TRAVEL_FUNCBOB, TFL_FUNCBOB},
    };
    // Every slot starts invalid, so a type without a row in the table yields TFL_INVALID.
    for (int &f : aasworld.travelFlagForType) f = TFL_INVALID;
    for (const auto &t : table) aasworld.travelFlagForType[t.type] = t.flag;
}

int AAS_GetAreaContentsTravelFlags(int areanum) {
    int contents = aasworld.areaSettings[areanum].contents, flags;
    // The first match wins: an area marked both water and lava counts as water only.
    if (contents & AREACONTENTS_WATER) flags = TFL_WATER;
    else if (contents & AREACONTENTS_SLIME) flags = TFL_SLIME;
    else if (contents & AREACONTENTS_LAVA) flags = TFL_LAVA;
    else flags = TFL_AIR;
    if (contents & AREACONTENTS_DONOTENTER) flags |= TFL_DONOTENTER;
    if (contents & AREACONTENTS_NOTTEAM1) flags |= TFL_NOTTEAM1;
    if (contents & AREACONTENTS_NOTTEAM2) flags |= TFL_NOTTEAM2;
    if (aasworld.areaSettings[areanum].areaflags & AREA_BRIDGE) flags |= TFL_BRIDGE;
    return flags;
}

void AAS_InitAreaContentsTravelFlags(void) {
    // Dropping the earlier array lets this run again when the areas change.
    if (aasworld.areaContentsTravelFlags) FreeMemory(aasworld.areaContentsTravelFlags);
    aasworld.areaContentsTravelFlags = (int *)GetClearedMemory((aasworld.numAreas + 1) * sizeof(int));
    for (int i = 0; i < aasworld.numAreas; i++) aasworld.areaContentsTravelFlags[i] = AAS_GetAreaContentsTravelFlags(i);
}

int AAS_AreaContentsTravelFlags(int areanum) { return aasworld.areaContentsTravelFlags[areanum]; }

// Allowed when no needed bit is absent from the caller's set: a walk barred to team 1 needs
// TFL_WALK and TFL_NOTTEAM1, so TFL_WALK alone is refused.
int AAS_ReachabilityAllowed(int traveltype, int travelflags) { return !(AAS_TravelFlagForType(traveltype) & ~travelflags); }

// Reads the area settings afresh, not the stored array.
int AAS_AreaAllowed(int areanum, int travelflags) { return !(AAS_GetAreaContentsTravelFlags(areanum) & ~travelflags); }
