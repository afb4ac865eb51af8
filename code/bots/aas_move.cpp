// aas_move.cpp -- how a player moves, as the navigation code models it: the
// movement settings read at every map load, the client movement prediction
// that steps a box through the area tree frame by frame, and the movement
// helpers around it (ground, swimming, ladders, jumps, the box clip).
//
// Inside the prediction velocities are per frame (units moved in one frame);
// friction and acceleration work per second, so the velocity is scaled to
// seconds and back around them.
#include <cmath>

#include "bots/aas_local.h"

// Filled by AAS_InitSettings at map load and read in place from then on, so a changed variable
// takes effect with the next load. Before the first load all fields are zero, gravity included,
// and the jump formulas below divide by gravity.
aasSettings_t aassettings;

// Point contents bits the prediction tests (the engine's).
#define MOVE_CONTENTS_LAVA 0x8
#define MOVE_CONTENTS_SLIME 0x10
#define MOVE_CONTENTS_WATER 0x20
// Lava, slime and water count alike as something to swim in; the prediction looks at the single
// bits again when it picks its stop event.
#define MOVE_CONTENTS_LIQUID (MOVE_CONTENTS_LAVA | MOVE_CONTENTS_SLIME | MOVE_CONTENTS_WATER)

#define MOVE_MAX_TRACES 20  // movement traces of one frame

// ===========================================================================
// settings
// ===========================================================================

void AAS_InitSettings(void) {
    // the variables in the record's order after the gravity direction
    static const struct {
        const char *name, *value;
    } vars[] = {
        {"phys_friction", "6"},          {"phys_stopspeed", "100"},         {"phys_gravity", "800"},
        {"phys_waterfriction", "1"},     {"phys_watergravity", "400"},      {"phys_maxvelocity", "320"},
        {"phys_maxwalkvelocity", "320"}, {"phys_maxcrouchvelocity", "100"}, {"phys_maxswimvelocity", "150"},
        {"phys_walkaccelerate", "10"},   {"phys_airaccelerate", "1"},       {"phys_swimaccelerate", "4"},
        {"phys_maxstep", "19"},          {"phys_maxsteepness", "0.7"},      {"phys_maxwaterjump", "18"},
        {"phys_maxbarrier", "33"},       {"phys_jumpvel", "270"},           {"phys_falldelta5", "40"},
        {"phys_falldelta10", "60"},      {"rs_waterjump", "400"},           {"rs_teleport", "50"},
        {"rs_barrierjump", "100"},       {"rs_startcrouch", "300"},         {"rs_startgrapple", "500"},
        {"rs_startwalkoffledge", "70"},  {"rs_startjump", "300"},           {"rs_rocketjump", "500"},
        {"rs_bfgjump", "500"},           {"rs_jumppad", "250"},             {"rs_aircontrolledjumppad", "300"},
        {"rs_funcbob", "300"},           {"rs_startelevator", "50"},        {"rs_falldamage5", "300"},
        {"rs_falldamage10", "500"},      {"rs_maxfallheight", "0"},         {"rs_maxjumpfallheight", "450"},
    };
    // The fields are filled through a plain float pointer, so table and record must match one to
    // one. This catches a missing or extra entry but not a swapped one: a new field has to go into
    // the table at the same place as in the record.
    static_assert(sizeof(aasSettings_t) == sizeof(vec3_t) + sizeof(vars) / sizeof(vars[0]) * sizeof(float),
                  "one setting per variable");
    // The direction comes first in the record and has no variable, so it is set by hand and the
    // float run starts right behind it.
    VectorSet(aassettings.phys_gravitydirection, 0, 0, -1);
    float *values = &aassettings.phys_friction;
    for (size_t i = 0; i < sizeof(vars) / sizeof(vars[0]); i++) values[i] = LibVarValue(vars[i].name, vars[i].value);
}

// ===========================================================================
// movement helpers
// ===========================================================================

int AAS_Swimming(vec3_t origin) {
    // The test is made 2 units below the origin, on a copy, so the caller's origin stays as it is.
    vec3_t testorg;
    VectorCopy(origin, testorg);
    testorg[2] -= 2;
    return (AAS_PointContents(testorg) & MOVE_CONTENTS_LIQUID) ? 1 : 0;
}

// On ground means that the box, moved 10 units down, meets a plane that is flat enough. The
// normal's z must reach phys_maxsteepness: with the default 0.7 that allows slopes up to about 45
// degrees. A box that starts in solid is not on ground.
int AAS_OnGround(vec3_t origin, int presencetype, int passent) {
    vec3_t end;
    VectorCopy(origin, end);
    end[2] -= 10;
    aasTrace_t trace = AAS_TraceClientBBox(origin, end, presencetype, passent);
    if (trace.startSolid || trace.fraction >= 1) return 0;
    if (origin[2] - trace.endPos[2] > 10) return 0;
    const aasPlane_t *plane = AAS_PlaneFromNum(trace.planeNum);
    return plane->normal[2] >= aassettings.phys_maxsteepness;
}

// Needs the origin in or right beside an area that is flagged as ladder and allows standing, and
// then within 3 units of one of that area's ladder faces.
int AAS_AgainstLadder(vec3_t origin) {
    vec3_t org;
    VectorCopy(origin, org);
    int areanum = AAS_PointAreaNum(org);
    // beside the area: a few points around the origin
    static const float tries[4][2] = {{1, 0}, {0, 1}, {-2, 0}, {0, -2}};
    // The offsets add up, so the points tried lie at (1,0), (1,1), (-1,1) and (-1,-1) from the
    // origin: a small walk around it that ends at the first point inside an area.
    for (int t = 0; !areanum && t < 4; t++) {
        org[0] += tries[t][0];
        org[1] += tries[t][1];
        areanum = AAS_PointAreaNum(org);
    }
    if (!areanum) return 0;
    if (!(aasworld.areaSettings[areanum].areaflags & AREA_LADDER)) return 0;
    if (!(aasworld.areaSettings[areanum].presencetype & PRESENCE_NORMAL)) return 0;
    const aasArea_t *area = &aasworld.areas[areanum];
    for (int i = 0; i < area->numfaces; i++) {
        // A negative index means the area lies on the face's back side. For example -12 gives face
        // 12 with side 1, and the xor below then takes the other plane of the pair, say 7 for 6,
        // whose normal points the opposite way.
        int facenum = aasworld.faceIndex[area->firstface + i], side = facenum < 0;
        const aasFace_t *face = &aasworld.faces[side ? -facenum : facenum];
        if (!(face->faceflags & FACE_LADDER)) continue;
        const aasPlane_t *plane = &aasworld.planes[face->planenum ^ side];
        // The distance and the face test use the caller's origin, not the shifted point that found
        // the area.
        if (fabsf(DotProduct(plane->normal, origin) - plane->dist) < 3 && AAS_PointInsideFace(side ? -facenum : facenum, origin, 0.1f))
            return 1;
    }
    return 0;
}

// Moves origin itself, by at most 100 units. From a start in solid it returns 0 and leaves origin
// alone; with nothing below it still returns 1, with origin at the full 100 down.
int AAS_DropToFloor(vec3_t origin, vec3_t mins, vec3_t maxs) {
    vec3_t end;
    VectorCopy(origin, end);
    end[2] -= 100;
    botTrace_t trace = AAS_Trace(origin, mins, maxs, end, 0, 1);
    if (trace.startSolid) return 0;
    VectorCopy(trace.endPos, origin);
    return 1;
}

// Two angle triples are codes rather than directions: yaw -1 means straight up and yaw -2 straight
// down. All others are turned into a unit vector, so yaw 90 gives (0, 1, 0).
void AAS_SetMovedir(vec3_t angles, vec3_t movedir) {
    if (angles[0] == 0 && angles[1] == -1 && angles[2] == 0) {
        VectorSet(movedir, 0, 0, 1);
    } else if (angles[0] == 0 && angles[1] == -2 && angles[2] == 0) {
        VectorSet(movedir, 0, 0, -1);
    } else {
        float yaw = angles[1] * 0.017453292f, pitch = angles[0] * 0.017453292f;
        // Positive pitch looks down, hence the minus on the z part.
        VectorSet(movedir, cosf(yaw) * cosf(pitch), sinf(yaw) * cosf(pitch), -sinf(pitch));
    }
}

// Limits the speed along wishdir, not the total speed, so movement across wishdir is kept. wishdir
// must be a unit vector. From a standstill with wishspeed 320 and 0.1 second frames, acceleration
// 10 gives the full 320 at once, acceleration 1 gives 32 per frame.
void AAS_Accelerate(vec3_t velocity, float frametime, vec3_t wishdir, float wishspeed, float accel) {
    float addspeed = wishspeed - DotProduct(velocity, wishdir);
    if (addspeed <= 0) return;
    float accelspeed = accel * frametime * wishspeed;
    if (accelspeed > addspeed) accelspeed = addspeed;
    VectorMA(velocity, accelspeed, wishdir, velocity);
}

// Slows the horizontal part and leaves vel[2] to gravity. With friction 6 and 0.1 second frames,
// 320 loses 192 and becomes 128.
void AAS_ApplyFriction(vec3_t vel, float friction, float stopspeed, float frametime) {
    float speed = (float)sqrt((double)vel[0] * vel[0] + (double)vel[1] * vel[1]);
    if (speed == 0) return;
    // Below stopspeed the loss is reckoned from stopspeed, so slow movement ends instead of fading
    // on for ever: 50 loses 0.1 * 100 * 6 = 60 and stops.
    float control = speed < stopspeed ? stopspeed : speed;
    float newspeed = speed - frametime * control * friction;
    if (newspeed < 0) newspeed = 0;
    // From here newspeed is a factor for both parts, which keeps the direction; the early return
    // above keeps this from dividing by zero.
    newspeed /= speed;
    vel[0] *= newspeed;
    vel[1] *= newspeed;
}

// Clips a moving player box against a standing box by growing the standing box by the player's
// size, so that the player can be treated as a point. Returns 1 with the trace filled on a hit.
int AAS_ClipToBBox(aasTrace_t *trace, vec3_t start, vec3_t end, int presencetype, vec3_t mins, vec3_t maxs) {
    vec3_t bboxmins, bboxmaxs, absmins, absmaxs, dir, mid;
    AAS_PresenceTypeBoundingBox(presencetype, bboxmins, bboxmaxs);
    // The player's upper side meets the box's lower side, so the opposite extents are subtracted:
    // a box from -16 and a player reaching 15 up give -31.
    VectorSubtract(mins, bboxmaxs, absmins);
    VectorSubtract(maxs, bboxmins, absmaxs);
    // Written before any test, so a miss changes the trace too. The prediction therefore hands in
    // a copy.
    VectorCopy(end, trace->endPos);
    trace->fraction = 1;
    for (int i = 0; i < 3; i++) {
        // Both ends beyond the same side of one axis cannot touch the box.
        if (start[i] < absmins[i] && end[i] < absmins[i]) return 0;
        if (start[i] > absmaxs[i] && end[i] > absmaxs[i]) return 0;
    }
    VectorSubtract(end, start, dir);
    for (int i = 0; i < 3; i++) {
        if (dir[i] == 0) continue;  // the move never crosses this axis's planes
        // The side facing the move is the one that can be entered: the lower side when moving up
        // the axis, the upper one when moving down it.
        float planedist = dir[i] > 0 ? absmins[i] : absmaxs[i];
        float front = start[i] - planedist, back = end[i] - planedist;
        // From 0 to 100 with the side at 50, front is -50 and back is 50, so frac is -50 / -100 =
        // 0.5.
        float frac = front / (front - back);
        VectorMA(start, frac, dir, mid);
        int j = (i + 1) % 3, k = (i + 2) % 3;
        // The crossing point counts if it lies strictly within the other two axes; a move exactly
        // along a side is no hit.
        if (mid[j] > absmins[j] && mid[j] < absmaxs[j] && mid[k] > absmins[k] && mid[k] < absmaxs[k]) {
            trace->startSolid = 0;
            trace->fraction = frac;
            VectorCopy(mid, trace->endPos);
            // The hit box is no part of the area tree, so there is no area or plane to report.
            trace->entityNum = 0;
            trace->lastArea = 0;
            trace->area = 0;
            trace->planeNum = 0;
            return 1;
        }
    }
    return 0;
}

// Finds the horizontal speed that covers the distance while the jump is in the air. With zvel 270
// and gravity 800 the rise takes 0.3375 s and reaches 45.6 units; landing 32 higher leaves a fall
// of 13.6, or 0.184 s, so 100 units away needs about 192. Returns 0 with *velocity at
// phys_maxvelocity when the jump cannot be made.
int AAS_HorizontalVelocityForJump(float zvel, vec3_t start, vec3_t end, float *velocity) {
    const float gravity = aassettings.phys_gravity;
    float t = zvel / gravity;  // to the top of the jump
    float height = (float)(start[2] - end[2] + (double)t * t * (gravity * 0.5f));
    // The end lies above the top of the jump; this also keeps a negative value out of the square
    // root.
    if (height < 0) {
        *velocity = aassettings.phys_maxvelocity;
        return 0;
    }
    t += sqrtf(height / (gravity * 0.5f));
    // No upward speed and no height to fall leave no time in the air, and the division below needs
    // some.
    if (t == 0) {
        *velocity = aassettings.phys_maxvelocity;
        return 0;
    }
    vec3_t dir;
    VectorSubtract(end, start, dir);
    dir[2] = 0;
    *velocity = VectorLength(dir) / t;
    // The speed is handed back capped, but the result tells the caller that it does not reach the
    // end.
    if (*velocity > aassettings.phys_maxvelocity) {
        *velocity = aassettings.phys_maxvelocity;
        return 0;
    }
    return 1;
}

// Models a shot straight down at the player's own feet: finds the point of impact, works out the
// damage there and adds its upward push to the normal jump speed. With a floor 24 below origin and
// damage 120, about 52.7 points remain, which push up by about 400 and give 670 with the default
// jump speed.
float AAS_WeaponJumpZVelocity(vec3_t origin, float radiusdamage) {
    vec3_t viewangles = {90, 0, 0}, forward, right, start, end, v, dir;
    AngleVectors(viewangles, forward, right, nullptr);
    VectorCopy(origin, start);
    // The shot starts 8 units along the view, which here is down, and 8 to the right, so the push
    // comes slightly from the side and dir[2] stays below 1.
    VectorMA(start, 8, forward, start);
    VectorMA(start, 8, right, start);
    VectorMA(start, 500, forward, end);
    botTrace_t trace = AAS_Trace(start, nullptr, nullptr, end, 1, 1);
    vec3_t raised = {origin[0], origin[1], origin[2] + 4};
    VectorSubtract(trace.endPos, raised, v);
    // Damage falls by half a point per unit of distance. With no floor within reach it drops below
    // zero, is set to 0, and the result is the plain jump speed.
    float points = (float)(radiusdamage - 0.5 * (double)VectorLength(v));
    if (points < 0) points = 0;
    // Half of the damage counts, as it does for a player hit by his own weapon.
    points *= 0.5f;
    VectorSubtract(origin, trace.endPos, dir);
    VectorNormalize(dir);
    return points * dir[2] * 8 + aassettings.phys_jumpvel;  // 8 units per second of knock-back per point
}

// Both weapons pass the same radius damage, so their results are equal.
float AAS_RocketJumpZVelocity(vec3_t origin) { return AAS_WeaponJumpZVelocity(origin, 120); }
float AAS_BFGJumpZVelocity(vec3_t origin) { return AAS_WeaponJumpZVelocity(origin, 120); }

// ===========================================================================
// prediction
// ===========================================================================

// Fills the move record of a stop; velocity is per frame and scaled by
// velscale (the inverse frame time, or 1 for the fall-damage stop).
static void AAS_StopMove(aasClientMove_t *move, const vec3_t endpos, int endarea, const vec3_t v, float velscale,
                         const aasTrace_t *trace, int presencetype, int stopevent, int endcontents, int frame, float frametime) {
    VectorCopy(endpos, move->endPos);
    move->endArea = endarea;
    VectorScale(v, velscale, move->velocity);
    if (trace) move->trace = *trace;
    else memset(&move->trace, 0, sizeof(move->trace));
    move->presenceType = presencetype;
    move->stopEvent = stopevent;
    move->endContents = endcontents;
    // frame counts from 0, so a stop during the first frame has time 0; a prediction that runs to
    // its end passes the full frame count.
    move->time = frame * frametime;
    move->frames = frame;
}

// Each frame applies gravity, friction and the command to v, moves the box with as many traces as
// collisions need, then looks for liquids, ground and gaps. Returns 1 with move filled, and
// stopEvent 0 when the frames ran out without an event; returns 0 with move cleared when one frame
// takes too many traces.
int AAS_ClientMovementPrediction(aasClientMove_t *move, int entnum, vec3_t origin, int presencetype, int onground, vec3_t velocity,
                                 vec3_t cmdmove, int cmdframes, int maxframes, float frametime, int stopevent, int stopareanum,
                                 vec3_t mins, vec3_t maxs, int visualize) {
    const aasSettings_t *s = &aassettings;
    float inv;
    if (frametime <= 0) {
        frametime = 0.1f;
        inv = 10;
    } else {
        inv = 1 / frametime;
    }
    memset(move, 0, sizeof(*move));
    aasTrace_t trace;
    memset(&trace, 0, sizeof(trace));
    vec3_t org, v, lastorg, left, end, start, wishdir;
    VectorCopy(origin, org);
    // Lifts the box slightly so that it does not start touching the floor it stands on.
    org[2] += 0.25f;
    VectorScale(velocity, frametime, v);
    int jumpframe = -1, n;
    for (n = 0; n < maxframes; n++) {
        int swimming = AAS_Swimming(org);
        // With gravity 800 and 0.1 second frames this is 8 units per frame.
        float gravityterm = (float)((double)(swimming ? s->phys_watergravity : s->phys_gravity) * 0.1 * frametime);
        v[2] -= gravityterm;
        if (onground || swimming) {
            VectorScale(v, inv, v);
            AAS_ApplyFriction(v, swimming ? s->phys_waterfriction : s->phys_friction, s->phys_stopspeed, frametime);
            VectorScale(v, frametime, v);
        }
        int crouch = 0;
        // After cmdframes the player coasts: gravity and friction go on, but nothing accelerates
        // him.
        if (n < cmdframes) {
            float maxvel = s->phys_maxwalkvelocity, accelerate = s->phys_airaccelerate;
            VectorCopy(cmdmove, wishdir);
            if (onground) {
                // The command's z is a button rather than a speed here: below -300 asks to crouch,
                // above 1 to jump.
                if (cmdmove[2] < -300) {
                    crouch = 1;
                    maxvel = s->phys_maxcrouchvelocity;
                }
                if (!swimming && cmdmove[2] > 1) {
                    // the jump's speed, less this frame's gravity, and 5 to be sure
                    v[2] = s->phys_jumpvel * frametime + 5 - gravityterm;
                    // Remembered so that the step code below leaves the first frames of a jump
                    // alone.
                    jumpframe = n;
                } else {
                    accelerate = s->phys_walkaccelerate;
                }
            }
            if (swimming) {
                maxvel = s->phys_maxswimvelocity;
                accelerate = s->phys_swimaccelerate;
            } else {
                // Out of liquid the z part has done its work as a button and must not take a share
                // of the wish direction.
                wishdir[2] = 0;
            }
            // VectorNormalize returns the length from before, which is the speed asked for.
            float wishspeed = VectorNormalize(wishdir);
            if (wishspeed > maxvel) wishspeed = maxvel;
            VectorScale(v, inv, v);
            AAS_Accelerate(v, frametime, wishdir, wishspeed, accelerate);
            VectorScale(v, frametime, v);
        }
        // Crouching lasts until a frame without it finds the origin where standing is possible, so
        // a player under a low ceiling stays down.
        if (crouch) presencetype = PRESENCE_CROUCH;
        else if (presencetype == PRESENCE_CROUCH && (AAS_PointPresenceType(org) & PRESENCE_NORMAL)) presencetype = PRESENCE_NORMAL;

        VectorCopy(org, lastorg);
        // left is the movement still to be traced in this frame, v the velocity carried to the
        // next one; a collision changes both.
        VectorCopy(v, left);
        int traces = 0;
        do {
            // A box wedged between planes could be turned back and forth without end, so the
            // prediction gives up after 20 traces.
            if (traces++ >= MOVE_MAX_TRACES) {
                memset(move, 0, sizeof(*move));
                return 0;
            }
            VectorAdd(org, left, end);
            trace = AAS_TraceClientBBox(org, end, presencetype, entnum);
            if (visualize) {
                if (trace.startSolid) botimport.Print(BOTPRINT_MESSAGE, "PredictMovement: start solid\n");
                AAS_DebugLine(org, trace.endPos, LINECOLOR_RED);
            }
            if (stopevent & (SE_ENTERAREA | SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER | SE_TOUCHCLUSTERPORTAL)) {
                int areas[20];
                vec3_t points[20];
                // The areas come in the order of the move, so the first one with a wanted event
                // ends the prediction, at the point where it is entered.
                int numareas = AAS_TraceAreas(org, trace.endPos, areas, points, 20);
                for (int i = 0; i < numareas; i++) {
                    int contents = aasworld.areaSettings[areas[i]].contents, event = 0;
                    // Within one area the order of the tests decides which event is reported. A
                    // jump pad does not count in frame 0, or a prediction that starts on a pad
                    // would end there.
                    if ((stopevent & SE_ENTERAREA) && areas[i] == stopareanum) event = SE_ENTERAREA;
                    else if ((stopevent & SE_TOUCHJUMPPAD) && n > 0 && (contents & AREACONTENTS_JUMPPAD)) event = SE_TOUCHJUMPPAD;
                    else if ((stopevent & SE_TOUCHTELEPORTER) && (contents & AREACONTENTS_TELEPORTER)) event = SE_TOUCHTELEPORTER;
                    else if ((stopevent & SE_TOUCHCLUSTERPORTAL) && (contents & AREACONTENTS_CLUSTERPORTAL)) event = SE_TOUCHCLUSTERPORTAL;
                    if (event) {
                        AAS_StopMove(move, points[i], areas[i], v, inv, &trace, presencetype, event, 0, n, frametime);
                        return 1;
                    }
                }
            }
            // a prediction made without a box (slot 21) has nothing to hit; a
            // miss leaves the movement trace as it was
            aasTrace_t clip = trace;
            // The box is tested against the part of the move that the world allowed, so a box
            // behind a wall is not hit.
            if ((stopevent & SE_HITBOUNDINGBOX) && mins && maxs && AAS_ClipToBBox(&clip, org, trace.endPos, presencetype, mins, maxs)) {
                AAS_StopMove(move, clip.endPos, AAS_PointAreaNum(clip.endPos), v, inv, &clip, presencetype, SE_HITBOUNDINGBOX, 0, n,
                             frametime);
                return 1;
            }
            VectorCopy(trace.endPos, org);
            if (trace.fraction >= 1) break;

            const float *normal = AAS_PlaneFromNum(trace.planeNum)->normal;
            if ((stopevent & SE_HITGROUNDAREA) && normal[2] > s->phys_maxsteepness) {
                // Half a unit up, the point lies in the area above the floor rather than on its
                // boundary.
                VectorCopy(org, start);
                start[2] += 0.5f;
                if (AAS_PointAreaNum(start) == stopareanum) {
                    AAS_StopMove(move, start, stopareanum, v, inv, &trace, presencetype, SE_HITGROUNDAREA, 0, n, frametime);
                    return 1;
                }
            }
            int step = 0;
            // Steps are tried at upright walls, and not in the jump's own frame or the two after
            // it: a jump in frame 4 may step again from frame 7.
            if (normal[2] == 0 && (jumpframe < 0 || n - jumpframe > 2)) {
                // up the wall by a step, then down onto what is there
                VectorMA(org, -0.25f, normal, start);
                start[2] += s->phys_maxstep;
                vec3_t stepend = {start[0], start[1], org[2]};
                aasTrace_t steptrace = AAS_TraceClientBBox(start, stepend, presencetype, entnum);
                if (!steptrace.startSolid && AAS_PlaneFromNum(steptrace.planeNum)->normal[2] > s->phys_maxsteepness) {
                    // The rest of the move goes on level from the step's height; org keeps its x
                    // and y and is just lifted.
                    VectorSubtract(end, steptrace.endPos, left);
                    left[2] = 0;
                    v[2] = 0;
                    org[2] = steptrace.endPos[2];
                    step = 1;
                }
            }
            if (!step) {
                // slide along the plane; x, y, z in turn, each with the vector as changed so far
                for (int i = 0; i < 3; i++) left[i] -= DotProduct(left, normal) * normal[i];
                float oldz = v[2];
                for (int i = 0; i < 3; i++) v[i] -= DotProduct(v, normal) * normal[i];
                float newz = v[2];
                // Serves the damage test below; the ground check at the end of the frame sets
                // onground anew.
                if (normal[2] > s->phys_maxsteepness) onground = 1;
                if (stopevent & SE_HITGROUNDDAMAGE) {
                    float delta = 0;
                    if (normal[2] > s->phys_maxsteepness) delta = newz - oldz;
                    else if (oldz < 0 && newz > oldz) delta = onground ? newz - oldz : oldz;
                    else if (onground) delta = newz - oldz;
                    // delta is the vertical speed, in units per frame, that the plane took away.
                    // Landing level at 70 gives 700 * 700 * 0.0001 = 49 and stops; 60 gives 36 and
                    // does not. The limit stands here and is not read from the settings. Landing
                    // while swimming does no damage.
                    if (delta != 0 && !swimming && (delta * 10) * (delta * 10) * 0.0001f > 40) {
                        AAS_StopMove(move, org, AAS_PointAreaNum(org), v, 1, &trace, presencetype, SE_HITGROUNDDAMAGE, 0, n, frametime);
                        return 1;
                    }
                }
            }
        } while (trace.fraction < 1);

        // A player rising by more than 10 units per frame, as at the start of a jump, is not
        // tested for liquids.
        if (v[2] <= 10) {
            vec3_t feet = {org[0], org[1], org[2] - 22};
            int pc = AAS_PointContents(feet), event = 0;
            if (pc & MOVE_CONTENTS_LAVA) event |= SE_ENTERLAVA;
            if (pc & MOVE_CONTENTS_SLIME) event |= SE_ENTERSLIME;
            if (pc & MOVE_CONTENTS_WATER) event |= SE_ENTERWATER;
            // The area's contents count as well as the point at the feet, and either can raise the
            // event.
            int areanum = AAS_PointAreaNum(org), contents = aasworld.areaSettings[areanum].contents;
            if (contents & AREACONTENTS_LAVA) event |= SE_ENTERLAVA;
            if (contents & AREACONTENTS_SLIME) event |= SE_ENTERSLIME;
            if (contents & AREACONTENTS_WATER) event |= SE_ENTERWATER;
            // Several bits can be reported together, so callers must test stopEvent by bits and
            // not for equality.
            if (event & stopevent) {
                AAS_StopMove(move, org, areanum, v, inv, nullptr, presencetype, event & stopevent, pc, n, frametime);
                return 1;
            }
        }
        // Decides whether the next frame has ground friction, walking speed and the right to jump.
        onground = AAS_OnGround(org, presencetype, entnum);
        if (onground) {
            // The state after the move is what counts, not a change: a prediction that starts on
            // the ground and stays there stops in its first frame, just as SE_LEAVEGROUND does for
            // one that starts in the air.
            if (stopevent & SE_HITGROUND) {
                AAS_StopMove(move, org, AAS_PointAreaNum(org), v, inv, &trace, presencetype, SE_HITGROUND, 0, n, frametime);
                return 1;
            }
        } else if (stopevent & SE_LEAVEGROUND) {
            AAS_StopMove(move, org, AAS_PointAreaNum(org), v, inv, &trace, presencetype, SE_LEAVEGROUND, 0, n, frametime);
            return 1;
        } else if (stopevent & SE_GAP) {
            // Probes 48 units plus the barrier height down, 81 with the defaults.
            vec3_t down = {org[0], org[1], org[2] - 48 - s->phys_maxbarrier};
            aasTrace_t gaptrace = AAS_TraceClientBBox(org, down, PRESENCE_CROUCH, -1);
            // A gap is a drop of more than a step and one unit, 20 with the defaults, without
            // water at the probe's end.
            if (!gaptrace.startSolid && gaptrace.endPos[2] < org[2] - s->phys_maxstep - 1 &&
                !(AAS_PointContents(down) & MOVE_CONTENTS_WATER)) {
                // Reports where the frame began, the last place before the gap, not the point
                // above it.
                AAS_StopMove(move, lastorg, AAS_PointAreaNum(lastorg), v, inv, &trace, presencetype, SE_GAP, 0, n, frametime);
                return 1;
            }
        }
    }
    AAS_StopMove(move, org, AAS_PointAreaNum(org), v, inv, nullptr, presencetype, 0, 0, n, frametime);
    return 1;
}

// Passes no box, so SE_HITBOUNDINGBOX has no effect through this call.
int AAS_PredictClientMovement(aasClientMove_t *move, int entnum, vec3_t origin, int presencetype, int onground, vec3_t velocity,
                              vec3_t cmdmove, int cmdframes, int maxframes, float frametime, int stopevent, int stopareanum,
                              int visualize) {
    return AAS_ClientMovementPrediction(move, entnum, origin, presencetype, onground, velocity, cmdmove, cmdframes, maxframes, frametime,
                                        stopevent, stopareanum, nullptr, nullptr, visualize);
}

// The box is the sole stop event here: stopEvent 0 in the result means that it was not reached
// within maxframes.
int AAS_ClientMovementHitBBox(aasClientMove_t *move, int entnum, vec3_t origin, int presencetype, int onground, vec3_t velocity,
                              vec3_t cmdmove, int cmdframes, int maxframes, float frametime, vec3_t mins, vec3_t maxs, int visualize) {
    return AAS_ClientMovementPrediction(move, entnum, origin, presencetype, onground, velocity, cmdmove, cmdframes, maxframes, frametime,
                                        SE_HITBOUNDINGBOX, 0, mins, maxs, visualize);
}

// A debugging aid: the jump a client would make from origin in the
// direction, drawn as debug lines.
void AAS_TestMovementPrediction(int entnum, vec3_t origin, vec3_t dir) {
    vec3_t velocity = {0, 0, 0}, cmdmove, below;
    VectorCopy(origin, below);
    below[2] -= 2;
    // On dry ground the direction is made level. This and the normalising change the caller's dir.
    if (!(AAS_PointContents(below) & MOVE_CONTENTS_LIQUID)) dir[2] = 0;
    VectorNormalize(dir);
    VectorScale(dir, 400, cmdmove);
    // Overwrites the scaled z with a value that asks for a jump.
    cmdmove[2] = 224;
    AAS_ClearShownDebugLines();
    aasClientMove_t move;
    // Up to 13 frames of 0.1 seconds are predicted, with the command held throughout, and landing
    // ends them early.
    AAS_PredictClientMovement(&move, entnum, origin, PRESENCE_NORMAL, qtrue, velocity, cmdmove, 13, 13, 0.1f, SE_HITGROUND, 0, qtrue);
}

// Finds where to begin the run for a jump by predicting a short run from the jump's start directly
// away from its end; the place it reaches is the run start.
void AAS_JumpReachRunStart(aasReachability_t *reach, vec3_t runstart) {
    vec3_t hordir, start, cmdmove, zero = {0, 0, 0};
    hordir[0] = reach->start[0] - reach->end[0];
    hordir[1] = reach->start[1] - reach->end[1];
    hordir[2] = 0;
    VectorNormalize(hordir);
    VectorCopy(reach->start, start);
    // Raised a little so that the prediction does not begin in the floor.
    start[2] += 1;
    VectorScale(hordir, 400, cmdmove);
    aasClientMove_t move;
    // One frame of running and one of coasting: with the defaults the speed reaches 320 and
    // friction then cuts it to 128. A gap ends the run at the last place before it.
    AAS_PredictClientMovement(&move, -1, start, PRESENCE_NORMAL, 1, zero, cmdmove, 1, 2, 0.1f,
                              SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_GAP, 0, 0);
    VectorCopy(move.endPos, runstart);
    // a run-up that ends in slime, lava or with fall damage starts at the jump
    if (move.stopEvent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)) VectorCopy(start, runstart);
}
