// aas_reach_pad.cpp -- travel that needs more than the bot's legs: jump pads
// (trigger_push, run once at the end of the computation), the grappling hook
// and rocket jumps (the driver's weapon pass, for every pair of areas), and
// the marking of the areas worth a rocket jump.
#include <cmath>
#include <cstdlib>

#include "bots/aas_local.h"

// ===========================================================================
// jump pads
// ===========================================================================

// Links to areanum from every jump-pad area of the pad's list that has none
// to checkarea yet; 0 when the heap ran out.
static int AAS_JumpPadLinks(aasLink_t *areas, int checkarea, int areanum, int facenum, int edgenum, const vec3_t start, const vec3_t end,
                            int traveltype, int traveltime) {
    for (aasLink_t *link = areas; link; link = link->nextOfEntity) {
        if (!AAS_AreaJumpPad(link->areaNum) || AAS_ReachabilityExists(link->areaNum, checkarea)) continue;
        if (!AAS_NewReachability(link->areaNum, areanum, facenum, edgenum, start, end, traveltype, traveltime)) return 0;
    }
    return 1;
}

static int AAS_LinkListHasArea(aasLink_t *areas, int areanum) {
    for (aasLink_t *link = areas; link; link = link->nextOfEntity)
        if (link->areaNum == areanum) return 1;
    return 0;
}

void AAS_Reachability_JumpPad(void) {
    int visualize = (int)LibVarValue("bot_visualizejumppads", "0");
    char classname[128];
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)) || strcmp(classname, "trigger_push")) continue;
        vec3_t areastart, absmins, absmaxs, velocity;
        if (!AAS_GetJumpPadInfo(ent, areastart, absmins, absmaxs, velocity)) continue;
        aasLink_t *areas = AAS_LinkJumpPadAreas(absmins, absmaxs), *link;
        if (!areas) continue;
        botimport.Print(BOTPRINT_MESSAGE, "found a trigger_push with velocity %f %f %f\n", velocity[0], velocity[1], velocity[2]);
        int teamflags = AAS_TravelFlagsForTeam(ent);
        vec3_t cmdmove = {0, 0, 0};
        aasClientMove_t move;
        // without air control, followed while the pad throws the bot back onto itself
        if (velocity[0] || velocity[1]) {
            int launch, area2num = 0;
            for (launch = 0; launch < 20; launch++) {
                AAS_PredictClientMovement(&move, -1, areastart, PRESENCE_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f,
                                          SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE |
                                              SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER,
                                          0, visualize);
                area2num = move.endArea;
                int onpad = 0;
                for (link = areas; link; link = link->nextOfEntity)
                    if (AAS_AreaJumpPad(link->areaNum) && link->areaNum == area2num) onpad = 1;
                if (!onpad) break;
                VectorCopy(move.endPos, areastart);
                VectorCopy(move.velocity, velocity);
            }
            if (area2num && launch < 20) {
                vec3_t hor = {velocity[0], velocity[1], 0};
                if (!AAS_JumpPadLinks(areas, area2num, area2num, (int)velocity[2], (int)VectorLength(hor), areastart, move.endPos,
                                      TRAVEL_JUMPPAD | teamflags, (int)aassettings.rs_jumppad)) {
                    AAS_UnlinkFromAreas(areas);
                    return;
                }
            }
        }
        // too fast sideways for air control to matter
        if (fabsf(velocity[0]) > 100 || fabsf(velocity[1]) > 100) {
            AAS_UnlinkFromAreas(areas);
            continue;
        }
        // with air control: every ground face the throw can be steered onto
        for (int area2num = 1; area2num < aasworld.numAreas; area2num++) {
            int skip = 0;
            for (link = areas; link && !skip; link = link->nextOfEntity)
                if (AAS_ReachabilityExists(link->areaNum, area2num) || (AAS_AreaJumpPad(link->areaNum) && link->areaNum == area2num)) skip = 1;
            if (skip) continue;
            const aasArea_t *area2 = &aasworld.areas[area2num];
            for (int i = 0; i < area2->numfaces; i++) {
                int facenum = aasworld.faceIndex[area2->firstface + i];
                if (!(aasworld.faces[abs(facenum)].faceflags & FACE_GROUND)) continue;
                vec3_t facecenter;
                AAS_FaceCenter(facenum, facecenter);
                if (facecenter[2] < areastart[2]) continue;
                float speed;
                if (!AAS_HorizontalVelocityForJump(velocity[2], areastart, facecenter, &speed) || speed >= 150) continue;
                vec3_t steer = {(facecenter[0] - areastart[0]) * speed, (facecenter[1] - areastart[1]) * speed, 0};
                AAS_PredictClientMovement(&move, -1, areastart, PRESENCE_NORMAL, 0, velocity, steer, 30, 30, 0.1f,
                                          SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD |
                                              SE_TOUCHTELEPORTER | SE_HITGROUNDAREA,
                                          area2num, 0);
                if (move.frames >= 30 || (move.stopEvent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)) ||
                    !(move.stopEvent & (SE_HITGROUNDAREA | SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER)) || AAS_LinkListHasArea(areas, move.endArea))
                    continue;
                int created = AAS_JumpPadLinks(areas, area2num, move.endArea, (int)velocity[2], (int)VectorLength(steer), areastart,
                                               facecenter, TRAVEL_JUMPPAD | teamflags, (int)aassettings.rs_aircontrolledjumppad);
                if (!created) {
                    AAS_UnlinkFromAreas(areas);
                    return;
                }
            }
        }
        AAS_UnlinkFromAreas(areas);
    }
}

// ===========================================================================
// grapple and weapon jumps
// ===========================================================================

// Where a bot in area1 stands (below its centre) for a way up into area2;
// 0 when area2 lies wholly below or the centre is over solid.
static int AAS_UpwardStart(int areanum, int area2num, vec3_t areastart) {
    const aasArea_t *area = &aasworld.areas[areanum];
    if (area->mins[2] > aasworld.areas[area2num].maxs[2]) return 0;  // no way down into lower areas
    vec3_t center, down;
    VectorCopy(area->center, center);
    if (!AAS_PointAreaNum(center)) Log_Write("area %d center %f %f %f in solid?\r\n", areanum, center[0], center[1], center[2]);
    VectorCopy(center, down);
    down[2] -= 1000;
    aasTrace_t trace = AAS_TraceClientBBox(center, down, PRESENCE_CROUCH, -1);
    if (trace.startSolid) return 0;
    VectorCopy(trace.endPos, areastart);
    return 1;
}

int AAS_Reachability_Grapple(int area1num, int area2num) {
    if (!AAS_AreaGrounded(area1num) || AAS_AreaSwim(area1num) || !(AAS_AreaPresenceType(area1num) & PRESENCE_NORMAL)) return 0;
    const aasArea_t *area2 = &aasworld.areas[area2num];
    vec3_t areastart;
    if (!AAS_UpwardStart(area1num, area2num, areastart)) return 0;
    for (int i = 0; i < area2->numfaces; i++) {
        int facenum = aasworld.faceIndex[area2->firstface + i];
        const aasFace_t *face = &aasworld.faces[abs(facenum)];
        if (!(face->faceflags & FACE_SOLID)) continue;
        const aasPlane_t *plane = &aasworld.planes[face->planenum];
        const float *v = aasworld.vertexes[AAS_FaceEdge(face, 0)->v[0]];
        vec3_t tov;
        VectorSubtract(v, areastart, tov);
        if (DotProduct(plane->normal, tov) > 0) continue;  // faces away
        vec3_t facecenter, dir;
        AAS_FaceCenter(facenum, facecenter);
        if (facecenter[2] < areastart[2] + 64) continue;
        if (plane->normal[2] > 0) continue;  // walls and ceilings only
        VectorSubtract(facecenter, areastart, dir);
        float hordist = sqrtf(dir[0] * dir[0] + dir[1] * dir[1]);
        if (hordist == 0 || hordist > 2000 || dir[2] / hordist < 0.2679491924311227) continue;  // at least 15 degrees up
        // the hook: a solid, non-sky surface within 32 units behind the face
        vec3_t behind, nomins = {0, 0, 0}, nomaxs = {0, 0, 0};
        VectorMA(facecenter, -500, plane->normal, behind);
        botTrace_t bsptrace = AAS_Trace(facecenter, nomins, nomaxs, behind, 0, 1);
        if ((bsptrace.surface.flags & 0x4) || bsptrace.fraction * 500 > 32) continue;
        vec3_t hookpoint, start;
        VectorCopy(bsptrace.endPos, hookpoint);
        VectorNormalize(dir);
        VectorMA(areastart, 4, dir, start);
        aasTrace_t trace = AAS_TraceClientBBox(start, hookpoint, PRESENCE_NORMAL, -1);
        if (VectorDistance(trace.endPos, facecenter) > 24) continue;
        // a harmless drop from there onto ground
        vec3_t pulled, down;
        VectorCopy(trace.endPos, pulled);
        VectorCopy(pulled, down);
        down[2] -= AAS_FallDamageDistance();
        trace = AAS_TraceClientBBox(pulled, down, PRESENCE_NORMAL, -1);
        if (trace.fraction >= 1) continue;
        int areanum = AAS_PointAreaNum(trace.endPos);
        if (aasworld.areaSettings[areanum].contents & (AREACONTENTS_LAVA | AREACONTENTS_SLIME)) continue;
        if (areanum == area1num || AAS_ReachabilityExists(area1num, areanum) || !AAS_AreaGrounded(areanum)) continue;
        int areas[20];
        int numareas = AAS_TraceAreas(areastart, hookpoint, areas, nullptr, 20);
        if (numareas >= 20) continue;
        int portal = 0;
        for (int k = 0; k < numareas; k++)
            if (AAS_AreaClusterPortal(areas[k])) portal = 1;
        if (portal) continue;
        if (!AAS_NewReachability(area1num, areanum, facenum, 0, areastart, hookpoint, TRAVEL_GRAPPLE,
                                 (int)(VectorDistance(areastart, hookpoint) * 0.25f + aassettings.rs_startgrapple)))
            return 0;
    }
    return 0;
}

void AAS_SetWeaponJumpAreaFlags(void) {
    static const char *const classes[] = {"item_armor_body",        "item_armor_combat",     "item_health_mega", "weapon_grenadelauncher",
                                          "weapon_rocketlauncher",  "weapon_lightning",      "weapon_plasmagun", "weapon_railgun",
                                          "weapon_bfg",             "item_quad",             "item_regen",       "item_invulnerability"};
    vec3_t mins = {-15, -15, -15}, maxs = {15, 15, 15};
    char classname[128];
    int count = 0;
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
        int valuable = 0;
        for (const char *name : classes)
            if (!strcmp(classname, name)) valuable = 1;
        vec3_t origin;
        if (!valuable || !AAS_VectorForBSPEpairKey(ent, "origin", origin)) continue;
        int spawnflags = 0;
        AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
        // an item that hangs in the air stays where it is
        if (!(spawnflags & 1) && !AAS_DropToFloor(origin, mins, maxs))
            botimport.Print(BOTPRINT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1], origin[2]);
        int areanum = AAS_BestReachableArea(origin, mins, maxs, origin);
        aasworld.areaSettings[areanum].areaflags |= AREA_WEAPONJUMP;
        count++;
    }
    for (int i = 1; i < aasworld.numAreas; i++) {
        if (!AAS_AreaJumpPad(i)) continue;
        aasworld.areaSettings[i].areaflags |= AREA_WEAPONJUMP;
        count++;
    }
    botimport.Print(BOTPRINT_MESSAGE, "%d weapon jump areas\n", count);
}

int AAS_Reachability_WeaponJump(int area1num, int area2num) {
    if (!AAS_AreaGrounded(area1num) || AAS_AreaSwim(area1num)) return 0;
    if ((aasworld.areaSettings[area2num].areaflags & (AREA_GROUNDED | AREA_WEAPONJUMP)) != (AREA_GROUNDED | AREA_WEAPONJUMP)) return 0;
    const aasArea_t *area2 = &aasworld.areas[area2num];
    vec3_t areastart;
    if (!AAS_UpwardStart(area1num, area2num, areastart)) return 0;
    for (int i = 0; i < area2->numfaces; i++) {
        int facenum = aasworld.faceIndex[area2->firstface + i];
        if (!(aasworld.faces[abs(facenum)].faceflags & FACE_GROUND)) continue;
        vec3_t facecenter;
        AAS_FaceCenter(facenum, facecenter);
        if (facecenter[2] < areastart[2] + 64) continue;
        float zvel = AAS_RocketJumpZVelocity(areastart), speed;
        if (!AAS_HorizontalVelocityForJump(zvel, areastart, facecenter, &speed) || speed >= 300) continue;
        vec3_t cmdmove = {(facecenter[0] - areastart[0]) * speed, (facecenter[1] - areastart[1]) * speed, 0}, velocity = {0, 0, zvel};
        aasClientMove_t move;
        AAS_PredictClientMovement(&move, -1, areastart, PRESENCE_NORMAL, 1, velocity, cmdmove, 30, 30, 0.1f,
                                  SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD |
                                      SE_HITGROUNDAREA,
                                  area2num, 0);
        if (move.frames < 30 && !(move.stopEvent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)) &&
            (move.stopEvent & (SE_HITGROUNDAREA | SE_TOUCHJUMPPAD)))
            return AAS_NewReachability(area1num, area2num, 0, 0, areastart, facecenter, TRAVEL_ROCKETJUMP, (int)aassettings.rs_rocketjump)
                       ? 1
                       : 0;
    }
    return 0;
}
