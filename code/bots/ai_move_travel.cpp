// ai_move_travel.cpp -- the travel handlers: one AI frame of movement along
// one reachability, turned into elementary actions. Each travel type has a
// handler for frames on ground, swimming or on a ladder, and a finish handler
// for frames in the air; BotTravelHandler picks them from one table. First
// the checks the handlers share (blocked way, gaps, barrier jumps, air
// control), then walking, jumping, swimming, ladders, teleporters and jump
// pads, then elevators, bobbing platforms, the grapple and weapon jumps.
#include <cmath>

#include "bots/bots_local.h"

// These helpers read the settings on each call, so a changed value takes effect at the next check,
// with no cached copy to refresh.
static float BotStep(void) { return botmovevars.sv_step->value; }
static float BotMaxBarrier(void) { return botmovevars.sv_maxbarrier->value; }
static int BotOffhandGrapple(void) { return (int)botmovevars.offhandgrapple->value; }

// Each handler starts from this zeroed result and sets only what applies, so a zero moveDir, flag
// or type means there is nothing to report. The memset needs botMoveResult_t to stay a plain
// struct.
static botMoveResult_t BotEmptyResult(void) {
    botMoveResult_t result;
    memset(&result, 0, sizeof(result));
    return result;
}

static int BotSwimmingFlag(const botMoveState_t *ms) { return (ms->moveFlags & MOVEFLAG_SWIMMING) != 0; }

// ===========================================================================
// shared checks
// ===========================================================================

void BotCheckBlocked(botMoveState_t *ms, vec3_t dir, int checkbottom, botMoveResult_t *result) {
    // Only entities count as blocking here; hits on the world are left to the navigation data. The
    // function sets fields and never clears them, so a handler can call it twice with different
    // directions and keep a hit from either call.
    vec3_t mins, maxs, end;
    AAS_PresenceTypeBoundingBox(ms->presenceType, mins, maxs);
    // For a mostly level direction the box bottom rises by the step height, so a ledge the bot can
    // step onto is not taken for an obstacle, and the top drops by 10. A steep direction keeps the
    // full box.
    if (fabsf(dir[2]) < 0.7f) {
        mins[2] += BotStep();
        maxs[2] -= 10;
    }
    // With a unit direction the probe reaches 3 units ahead, so only things practically touching
    // the bot are found.
    VectorMA(ms->origin, 3, dir, end);
    botTrace_t trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entityNum, MOVE_MASK_BLOCKED);
    if (!trace.startSolid && trace.entityNum != ENTITYNUM_WORLD_TRACE && trace.entityNum != ENTITYNUM_NONE_TRACE) {
        result->blocked = qtrue;
        result->blockEntity = trace.entityNum;
        return;
    }
    // This part runs only where AAS_AreaReachability gives zero for the bot's area, and asks
    // whether the bot is standing on an entity. The flag set below tells that case apart from an
    // entity in the way.
    if (checkbottom && !AAS_AreaReachability(ms->areaNum)) {
        // The box is fetched again because the test above may have raised its bottom and lowered
        // its top.
        AAS_PresenceTypeBoundingBox(ms->presenceType, mins, maxs);
        VectorCopy(ms->origin, end);
        end[2] -= 3;
        trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entityNum, MOVE_MASK_SOLID);
        if (!trace.startSolid && trace.entityNum != ENTITYNUM_WORLD_TRACE && trace.entityNum != ENTITYNUM_NONE_TRACE) {
            result->blocked = qtrue;
            result->blockEntity = trace.entityNum;
            result->flags |= MOVERES_ON_OBSTACLE;
        }
    }
}

float BotGapDistance(vec3_t origin, vec3_t hordir, int entnum) {
    // Returns the distance along hordir to the first gap, or 0 if there is none within 96 units.
    // It probes downward every 8 units and compares each floor height with the previous one.
    vec3_t start, end;
    VectorCopy(origin, end);
    end[2] -= 60;
    aasTrace_t trace = AAS_TraceClientBBox(origin, end, PRESENCE_CROUCH, entnum);
    // With no floor within 60 units below the origin, the result is 1: a gap right here, yet still
    // above zero, so callers testing for gapdist > 0 slow down.
    if (trace.fraction >= 1) return 1;
    float startz = trace.endPos[2] + 1;
    for (float dist = 8; dist <= 96; dist += 8) {
        VectorMA(origin, dist, hordir, start);
        start[2] = startz + 24;
        VectorCopy(start, end);
        // Each probe runs from 24 units above the last floor to 24 units plus the barrier height
        // below it.
        end[2] -= 48 + BotMaxBarrier();
        trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, entnum);
        // A probe that starts inside something solid says nothing about the floor, so it is
        // skipped and the last known height stays in use.
        if (trace.startSolid) continue;
        // Ground counts as a gap only if it lies more than a step plus 8 units lower. With a step
        // of 18, a drop of 20 passes and a drop of 30 is a gap.
        if (trace.endPos[2] < startz - BotStep() - 8) {
            VectorCopy(trace.endPos, end);
            end[2] -= 20;
            // a drop into water is no gap
            if (AAS_PointContents(end) & REACH_CONTENTS_WATER) return 0;
            return dist;
        }
        // The reference height follows the floor, so a slope or staircase going down bit by bit is
        // not a gap, however far it descends in total.
        startz = trace.endPos[2];
    }
    return 0;
}

int BotCheckBarrierJump(botMoveState_t *ms, vec3_t dir, float speed) {
    // Three traces look for a ledge to jump onto: up by the barrier height, forward at that
    // height, then down to the starting height. On success the jump and the move are already
    // issued, so callers give their own EA_Move only when this returns qfalse.
    vec3_t end, hordir;
    VectorCopy(ms->origin, end);
    end[2] += BotMaxBarrier();
    aasTrace_t trace = AAS_TraceClientBBox(ms->origin, end, PRESENCE_NORMAL, ms->entityNum);
    if (trace.startSolid) return qfalse;
    // With less headroom than a step, jumping would gain nothing over walking.
    if (trace.endPos[2] - ms->origin[2] < BotStep()) return qfalse;
    hordir[0] = dir[0];
    hordir[1] = dir[1];
    hordir[2] = 0;
    VectorNormalize(hordir);
    vec3_t top;
    VectorCopy(trace.endPos, top);
    // The forward probe covers half of what the bot travels in one frame: at speed 100 and a think
    // time of 0.1 that is 5 units. A ledge is therefore noticed only when it is very close.
    VectorMA(ms->origin, 0.5f * ms->thinkTime * speed, hordir, end);
    end[2] = top[2];
    trace = AAS_TraceClientBBox(top, end, PRESENCE_NORMAL, ms->entityNum);
    if (trace.startSolid) return qfalse;
    vec3_t over;
    VectorCopy(trace.endPos, over);
    VectorCopy(over, end);
    end[2] = ms->origin[2];
    trace = AAS_TraceClientBBox(over, end, PRESENCE_NORMAL, ms->entityNum);
    // A fraction of 1 means the box fell back to the starting height without landing on anything,
    // so there is no ledge ahead.
    if (trace.startSolid || trace.fraction >= 1) return qfalse;
    // A ledge lower than a step can be walked up and needs no jump.
    if (trace.endPos[2] - ms->origin[2] < BotStep()) return qfalse;
    EA_Jump(ms->client);
    EA_Move(ms->client, hordir, speed);
    ms->moveFlags |= MOVEFLAG_BARRIER_JUMP;
    return qtrue;
}

int BotAirControl(vec3_t origin, vec3_t velocity, vec3_t goal, vec3_t dir, float *speed) {
    // Predicts where the current flight comes down to the goal's height and returns the direction
    // and speed that correct the miss. If that height isn't crossed on the way down within 50
    // steps of 0.1 seconds, it returns qfalse with a cleared dir, and the caller must choose its
    // own direction.
    vec3_t org, vel;
    VectorCopy(origin, org);
    // From here vel is the displacement per 0.1 second step, not a velocity. That is why gravity
    // is scaled by 0.01, which is 0.1 squared: a gravity of 800 takes 8 units off each step.
    VectorScale(velocity, 0.1f, vel);
    for (int i = 0; i < 50; i++) {
        vel[2] -= botmovevars.sv_gravity->value * 0.01f;
        if (vel[2] < 0 && org[2] + vel[2] < goal[2]) {
            // The last step is cut to the part that ends exactly at the goal's height. If the bot
            // is 10 units above it and the step would fall 40, the factor is -10 / -40 = 0.25.
            VectorScale(vel, (goal[2] - org[2]) / vel[2], vel);
            VectorAdd(org, vel, org);
            VectorSubtract(goal, org, dir);
            // The correction grows with the predicted miss: 10 units give speed 130, and from 32
            // units on it stays at 416.
            float dist = VectorNormalize(dir);
            *speed = 13 * (dist > 32 ? 32 : dist);
            return qtrue;
        }
        VectorAdd(org, vel, org);
    }
    VectorClear(dir);
    *speed = 400;
    return qfalse;
}

// ===========================================================================
// walking, jumping, swimming, ladders, teleporters, jump pads
// ===========================================================================

static botMoveResult_t BotTravel_Walk(botMoveState_t *ms, aasReachability_t *reach) {
    // Also serves as the finish handler for walking, so the same steering applies on the ground
    // and in the air.
    botMoveResult_t result = BotEmptyResult();
    vec3_t hordir;
    float dist = BotMoveDir(ms->origin, reach->start, hordir);
    BotCheckBlocked(ms, hordir, qtrue, &result);
    // at the start already: head for the end
    if (dist < 10) dist = BotMoveDir(ms->origin, reach->end, hordir);
    // The area at the far end has no room for a standing bot, so it ducks during the last 20 units
    // before reaching it.
    if (!(AAS_AreaPresenceType(reach->areanum) & PRESENCE_NORMAL) && dist < 20) EA_Crouch(ms->client);
    float gapdist = BotGapDistance(ms->origin, hordir, ms->entityNum), speed;
    if (ms->moveFlags & MOVEFLAG_WALK) {
        // A nearer gap means a slower approach. With a gap 8 units ahead the bot walks at 28 or
        // runs at 56; at 96 units those become 116 and 232.
        speed = gapdist > 0 ? 20 + gapdist : 200;
        EA_Walk(ms->client);
    } else {
        speed = gapdist > 0 ? 40 + 2 * gapdist : 400;
    }
    EA_Move(ms->client, hordir, speed);
    VectorCopy(hordir, result.moveDir);
    return result;
}

botMoveResult_t BotFinishTravel_Walk(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t hordir;
    float dist = BotMoveDir(ms->origin, reach->end, hordir);
    // The speed tapers off near the end: 300 from 100 units outward, 60 at 20 units.
    EA_Move(ms->client, hordir, 3 * (dist > 100 ? 100 : dist));
    VectorCopy(hordir, result.moveDir);
    return result;
}

static botMoveResult_t BotTravel_Crouch(botMoveState_t *ms, aasReachability_t *reach) {
    // Crouching is requested anew in each frame, and the bot heads straight for the end without
    // visiting the start first.
    botMoveResult_t result = BotEmptyResult();
    vec3_t hordir;
    BotMoveDir(ms->origin, reach->end, hordir);
    BotCheckBlocked(ms, hordir, qtrue, &result);
    EA_Crouch(ms->client);
    EA_Move(ms->client, hordir, 400);
    VectorCopy(hordir, result.moveDir);
    return result;
}

static botMoveResult_t BotTravel_BarrierJump(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t hordir;
    float dist = BotMoveDir(ms->origin, reach->start, hordir);
    BotCheckBlocked(ms, hordir, qtrue, &result);
    // The approach slows from 360 at 60 units to 54 at 9 units. Closer than that the bot only
    // jumps; the push forward is left to the finish handler.
    if (dist < 9)
        EA_Jump(ms->client);
    else
        EA_Move(ms->client, hordir, 6 * (dist > 60 ? 60 : dist));
    VectorCopy(hordir, result.moveDir);
    return result;
}

static botMoveResult_t BotFinishTravel_BarrierJump(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    // While the bot still rises at 250 or faster no move is given and moveDir stays zero. The push
    // toward the end begins once the climb has slowed.
    if (ms->velocity[2] < 250) {
        vec3_t hordir;
        VectorSubtract(reach->end, ms->origin, hordir);
        hordir[2] = 0;
        BotCheckBlocked(ms, hordir, qtrue, &result);
        EA_Move(ms->client, hordir, 400);
        VectorCopy(hordir, result.moveDir);
    }
    return result;
}

static botMoveResult_t BotTravel_Jump(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t runstart, hordir, dir1, dir2, p;
    AAS_JumpReachRunStart(reach, runstart);
    // This direction points backward, from the takeoff point to where the run should begin.
    BotMoveDir(reach->start, runstart, hordir);
    // run up from as far back as the start area reaches, at most 80 units
    VectorMA(reach->start, 80, hordir, p);
    // Points are probed at 10, 20, up to 80 units behind the start. If the one at 40 is the first
    // outside the area, the run-up begins at 30, the last point known to be inside.
    for (int i = 0; i < 80; i += 10) {
        vec3_t test;
        VectorMA(reach->start, (float)(i + 10), hordir, test);
        test[2] += 2;
        if (AAS_PointAreaNum(test) != ms->reachAreaNum) {
            VectorMA(reach->start, (float)i, hordir, p);
            break;
        }
    }
    // Both directions point toward the bot, one from the takeoff point and one from the run-up
    // point. If they are nearly opposite, the bot stands between the two and is already on its
    // run.
    float dist1 = BotMoveDir(reach->start, ms->origin, dir1);
    float dist2 = BotMoveDir(p, ms->origin, dir2);
    vec3_t movedir;
    // Otherwise the bot goes to the run-up point until it is within 5 units of it. If no run-up
    // room was found, that point is the start itself, so the bot must first get close to the
    // start.
    if (DotProduct(dir1, dir2) >= -0.8f && dist2 >= 5) {
        BotMoveDir(ms->origin, p, movedir);
        EA_Move(ms->client, movedir, 5 * (dist2 > 80 ? 80 : dist2));
    } else {
        BotMoveDir(ms->origin, reach->end, movedir);
        // The jump is issued within 24 units of the start, and a delayed one from 24 to 32.
        // Farther away the bot just keeps running.
        if (dist1 < 24)
            EA_Jump(ms->client);
        else if (dist1 < 32)
            EA_DelayedJump(ms->client);
        EA_Move(ms->client, movedir, 600);
        // Marks the jump as under way. BotFinishTravel_Jump does not steer while this is zero.
        ms->jumpReach = ms->lastReachNum;
    }
    VectorCopy(movedir, result.moveDir);
    return result;
}

static botMoveResult_t BotFinishTravel_Jump(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    // Without a run toward this jump the bot is airborne for some other reason, so it isn't pushed
    // toward the end.
    if (!ms->jumpReach) return result;
    vec3_t hordir, hordir2;
    float dist = BotMoveDir(ms->origin, reach->end, hordir);
    // hordir2 is the intended line of flight. A dot product below -0.5 means the end now lies
    // behind the bot, and within 24 units of it no further push is given.
    BotMoveDir(reach->start, reach->end, hordir2);
    // behind the jump start and close to it: the jump went wrong
    if (DotProduct(hordir, hordir2) < -0.5f && dist < 24) return result;
    EA_Move(ms->client, hordir, 800);
    VectorCopy(hordir, result.moveDir);
    return result;
}

static botMoveResult_t BotTravel_Ladder(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t dir, viewdir, origin = {0, 0, 0};
    BotMoveDir(ms->origin, reach->end, dir, qtrue);
    viewdir[0] = dir[0];
    viewdir[1] = dir[1];
    // The vertical part is tripled so that the bot looks steeply up or down the ladder. A
    // direction of (0.6, 0, 0.8), about 53 degrees of slope, becomes a view of about 76 degrees.
    viewdir[2] = 3 * dir[2];
    vectoangles(viewdir, result.idealViewAngles);
    // EA_Move gets speed zero because the climb comes from moving forward along the view. The view
    // angles are thus part of the movement, which the flag below tells the caller.
    EA_Move(ms->client, origin, 0);
    EA_MoveForward(ms->client);
    result.flags |= MOVERES_VIEW_FOR_MOVE;
    VectorCopy(dir, result.moveDir);
    return result;
}

static botMoveResult_t BotTravel_WalkOffLedge(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t dir, hordir, v;
    BotMoveDir(ms->origin, reach->start, dir, qtrue);
    BotCheckBlocked(ms, dir, qtrue, &result);
    VectorSubtract(reach->end, reach->start, v);
    v[2] = 0;
    // The horizontal length tells a nearly straight drop, under 20 units, from a ledge that has to
    // be cleared with some speed.
    float reachhordist = VectorLength(v);
    float dist = BotMoveDir(ms->origin, reach->start, hordir), speed;
    // Near the edge the bot turns to the end. A straight drop is taken at 100 so that it isn't
    // overshot; a longer one uses the speed computed for a fall with no upward velocity, or 400 if
    // none is found.
    if (dist < 48) {
        BotMoveDir(ms->origin, reach->end, hordir);
        if (reachhordist < 20)
            speed = 100;
        else if (!AAS_HorizontalVelocityForJump(0, reach->start, reach->end, &speed))
            speed = 400;
    } else {
        // For a straight drop the bot brakes on the way in, from 400 at 64 units to 336 at 48.
        speed = reachhordist < 20 ? 144 + 4 * (dist > 64 ? 64 : dist) : 400;
    }
    // The heading may have changed from the start to the end since the first check, so the new
    // direction is tested too.
    BotCheckBlocked(ms, hordir, qtrue, &result);
    EA_Move(ms->client, hordir, speed);
    VectorCopy(hordir, result.moveDir);
    return result;
}

static botMoveResult_t BotFinishTravel_WalkOffLedge(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t dir, hordir, end;
    VectorSubtract(reach->end, ms->origin, dir);
    BotCheckBlocked(ms, dir, qtrue, &result);
    float dist = BotMoveDir(ms->origin, reach->end, hordir), speed;
    // land a little beyond the end
    if (dist > 16)
        VectorMA(reach->end, 16, hordir, end);
    else
        VectorCopy(reach->end, end);
    // On failure BotAirControl leaves the direction cleared, so a level one toward the end is
    // built here.
    if (!BotAirControl(ms->origin, ms->velocity, end, hordir, &speed)) {
        VectorSubtract(reach->end, ms->origin, hordir);
        hordir[2] = 0;
        speed = 400;
    }
    EA_Move(ms->client, hordir, speed);
    VectorCopy(hordir, result.moveDir);
    return result;
}

static botMoveResult_t BotTravel_Swim(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t dir;
    // Swimming heads for the start in three dimensions, and the view follows the same direction.
    // There is no separate finish handler.
    BotMoveDir(ms->origin, reach->start, dir, qtrue);
    BotCheckBlocked(ms, dir, qtrue, &result);
    EA_Move(ms->client, dir, 400);
    VectorCopy(dir, result.moveDir);
    vectoangles(dir, result.idealViewAngles);
    result.flags |= MOVERES_SWIM_VIEW;
    return result;
}

static botMoveResult_t BotTravel_WaterJump(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t dir, hordir;
    VectorSubtract(reach->end, ms->origin, dir);
    // The aim lies above the end and varies from frame to frame, so a bot that fails to get out
    // doesn't repeat exactly the same attempt.
    dir[2] += 15 + (BotRandom() - 0.5f) * 80;
    VectorNormalize(dir);
    float dist = BotMoveDir(ms->origin, reach->end, hordir);
    EA_MoveForward(ms->client);
    // The upward push is added only within 40 units of the end. Until then the bot just moves
    // forward along its view.
    if (dist < 40) EA_MoveUp(ms->client);
    vectoangles(dir, result.idealViewAngles);
    result.flags |= MOVERES_VIEW_FOR_MOVE;
    VectorCopy(dir, result.moveDir);
    return result;
}

static botMoveResult_t BotFinishTravel_WaterJump(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    // Once the water jump flag is set the bot gets no more steering from here.
    if (ms->moveFlags & MOVEFLAG_WATER_JUMP) return result;
    vec3_t below, dir;
    VectorCopy(ms->origin, below);
    below[2] -= 32;
    // Steering continues only while there is liquid 32 units below the origin; after that the bot
    // is left to its momentum.
    if (!(AAS_PointContents(below) & BOTMOVE_CONTENTS_LIQUID)) return result;
    VectorSubtract(reach->end, ms->origin, dir);
    dir[0] += (BotRandom() - 0.5f) * 20;
    dir[1] += (BotRandom() - 0.5f) * 20;
    dir[2] += 70 + (BotRandom() - 0.5f) * 20;
    EA_Move(ms->client, dir, 400);
    vectoangles(dir, result.idealViewAngles);
    result.flags |= MOVERES_VIEW_FOR_MOVE;
    VectorCopy(dir, result.moveDir);
    return result;
}

static botMoveResult_t BotTravel_Teleport(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    // After the teleport the start lies far behind, and without this test the bot would head back
    // to it.
    if (ms->moveFlags & MOVEFLAG_TELEPORTED) return result;
    vec3_t dir;
    float dist = BotMoveDir(ms->origin, reach->start, dir, BotSwimmingFlag(ms));
    BotCheckBlocked(ms, dir, qtrue, &result);
    // The last 30 units are taken at half speed.
    EA_Move(ms->client, dir, dist < 30 ? 200 : 400);
    if (BotSwimmingFlag(ms)) result.flags |= MOVERES_SWIM_VIEW;
    VectorCopy(dir, result.moveDir);
    return result;
}

static botMoveResult_t BotTravel_JumpPad(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t hordir;
    // The bot only has to reach the pad's start; no jump is issued. The flight itself is steered
    // by BotFinishTravel_JumpPad.
    VectorSubtract(reach->start, ms->origin, hordir);
    hordir[2] = 0;
    BotCheckBlocked(ms, hordir, qtrue, &result);
    EA_Move(ms->client, hordir, 400);
    VectorCopy(hordir, result.moveDir);
    return result;
}

static botMoveResult_t BotFinishTravel_JumpPad(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t hordir;
    float speed;
    // If no landing at the end's height is predicted, the bot steers straight for the end at 400.
    if (!BotAirControl(ms->origin, ms->velocity, reach->end, hordir, &speed)) {
        BotMoveDir(ms->origin, reach->end, hordir);
        speed = 400;
    }
    BotCheckBlocked(ms, hordir, qtrue, &result);
    EA_Move(ms->client, hordir, speed);
    VectorCopy(hordir, result.moveDir);
    return result;
}

// ===========================================================================
// elevators and bobbing platforms
// ===========================================================================

// Next to the destination: walk off the mover and give the reachability up.
static int BotRideOut(botMoveState_t *ms, aasReachability_t *reach, botMoveResult_t *result) {
    vec3_t dir;
    VectorSubtract(reach->end, ms->origin, dir);
    float dist = VectorLength(dir);
    // Returning qfalse leaves the result untouched, so the caller can go on to approach the mover
    // or wait for it.
    if (dist >= 64) return qfalse;
    // 30 units give a speed of 180. Below about one unit the speed is under 5 and the move is
    // dropped.
    float speed = dist > 60 ? 360 : 6 * dist;
    if (BotSwimmingFlag(ms) || !BotCheckBarrierJump(ms, dir, 50)) {
        if (dist > 60 || speed > 5) EA_Move(ms->client, dir, speed);
    }
    VectorCopy(dir, result->moveDir);
    if (BotSwimmingFlag(ms)) result->flags |= MOVERES_SWIM_VIEW;
    ms->reachabilityTime = 0;
    return qtrue;
}

// On the mover, away from the destination: to the platform's centre.
static void BotMoveToMoverCenter(botMoveState_t *ms, aasReachability_t *reach, botMoveResult_t *result) {
    vec3_t bottomcenter, dir;
    MoverBottomCenter(reach, bottomcenter);
    float dist = BotMoveDir(ms->origin, bottomcenter, dir);
    // Within 10 units of the centre the bot stands still, which keeps it from shuffling back and
    // forth during the ride.
    if (dist > 10) {
        EA_Move(ms->client, dir, 4 * (dist > 100 ? 100 : dist));
        VectorCopy(dir, result->moveDir);
    }
}

// Off the mover and not next to the destination: wait for it at the start
// (waitKind when it is away) or step onto it.
static void BotMoverApproachOrWait(botMoveState_t *ms, aasReachability_t *reach, int waitKind, botMoveResult_t *result) {
    int swimming = BotSwimmingFlag(ms);
    vec3_t dir1, dir2, bottomcenter, dir;
    float dist1 = BotMoveDir(ms->origin, reach->start, dir1, swimming), dist;
    if (waitKind) {
        VectorCopy(dir1, dir);
        dist = dist1;
    } else {
        MoverBottomCenter(reach, bottomcenter);
        float dist2 = BotMoveDir(ms->origin, bottomcenter, dir2, swimming);
        // The bot goes straight to the platform if it is within 20 units of the start, if the
        // platform is nearer than the start, or if the two lie in opposite directions, meaning it
        // is already between them. Otherwise it passes through the start first.
        int toCenter = dist1 < 20 || dist2 < dist1 || DotProduct(dir1, dir2) < 0;
        VectorCopy(toCenter ? dir2 : dir1, dir);
        dist = toCenter ? dist2 : dist1;
    }
    BotCheckBlocked(ms, dir, qfalse, result);
    if (!swimming) {
        float speed = 6 * (dist > 60 ? 60 : dist);
        int jumped = BotCheckBarrierJump(ms, dir, 50);
        // A waiting bot ignores speeds up to 5, so it stands still once it is within a unit of the
        // start. When boarding, even the smallest move is made.
        if (!jumped && (!waitKind || speed > 5)) EA_Move(ms->client, dir, speed);
    }
    VectorCopy(dir, result->moveDir);
    if (swimming) result->flags |= MOVERES_SWIM_VIEW;
    if (waitKind) {
        // The flag and the kind tell the caller that standing still here is intended.
        result->flags |= MOVERES_WAITING;
        result->type = waitKind;
    }
}

// On the mover next to the destination height: off toward the end.
static void BotStepOffMover(botMoveState_t *ms, aasReachability_t *reach, botMoveResult_t *result) {
    // The barrier jump is tried first in case the mover stopped below the ledge. It issues its own
    // move, so the plain one is given only if it fails.
    vec3_t hordir;
    BotMoveDir(ms->origin, reach->end, hordir);
    if (!BotCheckBarrierJump(ms, hordir, 100)) EA_Move(ms->client, hordir, 400);
    VectorCopy(hordir, result->moveDir);
}

static botMoveResult_t BotTravel_Elevator(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    // The mover test comes first: a rider close to the end steps off at the right height, while
    // BotRideOut handles only a bot that is no longer on the platform.
    if (BotOnMover(ms->origin, ms->entityNum, reach)) {
        // Any height within the barrier limit will do, since BotStepOffMover can jump up the
        // remainder.
        if (fabsf(ms->origin[2] - reach->end[2]) < BotMaxBarrier())
            BotStepOffMover(ms, reach, &result);
        else
            BotMoveToMoverCenter(ms, reach, &result);
        return result;
    }
    if (BotRideOut(ms, reach, &result)) return result;
    BotMoverApproachOrWait(ms, reach, MoverDown(reach) ? 0 : RESULTKIND_ELEVATOR_UP, &result);
    return result;
}

static botMoveResult_t BotFinishTravel_Elevator(botMoveState_t *ms, aasReachability_t *reach) {
    vec3_t bottomcenter, bottomdir, topdir;
    MoverBottomCenter(reach, bottomcenter);
    VectorSubtract(bottomcenter, ms->origin, bottomdir);
    VectorSubtract(reach->end, ms->origin, topdir);
    // Steers for whichever target is nearer in height. With the platform centre 100 units below
    // and the end 20 above, the bot makes for the end.
    vec_t *dir = fabsf(bottomdir[2]) < fabsf(topdir[2]) ? bottomdir : topdir;
    // The pointer refers to one of the two local vectors, which is normalized in place. The
    // vertical part is kept.
    VectorNormalize(dir);
    EA_Move(ms->client, dir, 300);
    return BotEmptyResult();
}

static botMoveResult_t BotTravel_FuncBobbing(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t bobstart, bobend, boborigin;
    BotFuncBobStartEnd(reach, bobstart, bobend, boborigin);
    if (BotOnMover(ms->origin, ms->entityNum, reach)) {
        // The rider gets off when the platform is within 24 units of the end of its path, and
        // keeps to the centre until then.
        if (VectorDistance(boborigin, bobend) < 24)
            BotStepOffMover(ms, reach, &result);
        else
            BotMoveToMoverCenter(ms, reach, &result);
        return result;
    }
    if (BotRideOut(ms, reach, &result)) return result;
    // The bot boards only while the platform is within 16 units of its starting position;
    // otherwise it waits at the start.
    BotMoverApproachOrWait(ms, reach, VectorDistance(boborigin, bobstart) > 16 ? RESULTKIND_WAIT_FOR_BOBBING : 0, &result);
    return result;
}

static botMoveResult_t BotFinishTravel_FuncBobbing(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    int swimming = BotSwimmingFlag(ms);
    vec3_t bobstart, bobend, boborigin, dir;
    BotFuncBobStartEnd(reach, bobstart, bobend, boborigin);
    // In the air the platform must be within 16 units of its end position before the bot makes for
    // the exit. Before that it steers back over the platform's centre.
    if (VectorDistance(boborigin, bobend) < 16) {
        float dist = BotMoveDir(ms->origin, reach->end, dir, swimming);
        float speed = 6 * (dist > 60 ? 60 : dist);
        if (speed > 5) EA_Move(ms->client, dir, speed);
        VectorCopy(dir, result.moveDir);
        if (swimming) result.flags |= MOVERES_SWIM_VIEW;
    } else {
        vec3_t bottomcenter;
        MoverBottomCenter(reach, bottomcenter);
        float dist = BotMoveDir(ms->origin, bottomcenter, dir, swimming);
        if (dist > 5) {
            EA_Move(ms->client, dir, 4 * (dist > 100 ? 100 : dist));
            VectorCopy(dir, result.moveDir);
        }
    }
    return result;
}

// ===========================================================================
// grapple
// ===========================================================================

float AngleDiff(float ang1, float ang2) {
    // Gives the signed shortest turn from ang2 to ang1: for 350 and 10 the difference of 340
    // becomes -20. Only one full turn is corrected, so both angles should come from the same 360
    // degree range.
    float diff = ang1 - ang2;
    if (ang1 > ang2) {
        if (diff > 180.0f) diff -= 360.0f;
    } else if (diff < -180.0f) {
        diff += 360.0f;
    }
    return diff;
}

int GrappleState(botMoveState_t *ms, aasReachability_t *reach) {
    (void)reach;
    // The states are 2 while the bot is being pulled, 1 while a grapple missile exists in the
    // world, and 0 when there is neither.
    if (ms->moveFlags & MOVEFLAG_GRAPPLE_PULL) return 2;
    int missile = (int)botmovevars.entitytypemissile->value, grapple = (int)botmovevars.weapindex_grapple->value;
    for (int i = AAS_NextEntity(0); i; i = AAS_NextEntity(i)) {
        if (AAS_EntityType(i) != missile) continue;
        aasEntityInfo_t entinfo;
        AAS_EntityInfo(i, &entinfo);
        if (entinfo.weapon == grapple) return 1;
    }
    return 0;
}

static void BotReleaseGrapple(botMoveState_t *ms) {
    // Only the offhand grapple needs a command to let go. With the grapple as held weapon, the
    // release comes from BotTravel_Grapple no longer issuing EA_Attack.
    if (BotOffhandGrapple()) EA_Command(ms->client, botmovevars.cmd_grappleoff->string);
    ms->moveFlags &= ~MOVEFLAG_GRAPPLE_ACTIVE;
}

void BotResetGrapple(botMoveState_t *ms) {
    aasReachability_t reach;
    AAS_ReachabilityFromNum(ms->lastReachNum, &reach);
    // While the last reachability is still a grapple one, its own handler manages the hook. This
    // cleanup is for a bot that has moved on to another kind of travel.
    if ((reach.traveltype & TRAVELTYPE_MASK) == TRAVEL_GRAPPLE) return;
    // The time is also set during aiming, so an attempt given up before the shot is cleaned up as
    // well.
    if ((ms->moveFlags & MOVEFLAG_GRAPPLE_ACTIVE) || ms->grappleVisibleTime) {
        BotReleaseGrapple(ms);
        ms->grappleVisibleTime = 0;
    }
}

static botMoveResult_t BotTravel_Grapple(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    // The move flags carry the phase from frame to frame: aiming with neither flag set, then
    // active once fired, then reset after the release. In the reset phase the bot only repeats the
    // release, so it can't fire again on the same attempt.
    if (ms->moveFlags & MOVEFLAG_GRAPPLE_RESET) {
        BotReleaseGrapple(ms);
        return result;
    }
    int offhand = BotOffhandGrapple();
    if (!offhand) {
        result.flags |= MOVERES_WEAPON_FOR_MOVE;
        result.weapon = (int)botmovevars.weapindex_grapple->value;
    }
    float now = AAS_Time();
    if (ms->moveFlags & MOVEFLAG_GRAPPLE_ACTIVE) {
        int state = GrappleState(ms, reach);
        vec3_t dir;
        VectorSubtract(reach->end, ms->origin, dir);
        dir[2] = 0;
        float dist = VectorLength(dir);
        int release;
        // Close to the end, the hook is dropped as soon as a frame gains less than one unit: from
        // 40 to 39.5 releases, from 40 to 35 holds on.
        if (dist < 48 && state) {
            release = ms->lastGrappleDist - dist < 1;  // no longer closing in
        } else if (!state || (state == 2 && dist > ms->lastGrappleDist - 2)) {
            // With no hook to be seen, or a pull gaining less than 2 units per frame, the bot gets
            // 0.4 seconds of grace. A hook that catches on briefly is therefore not dropped at
            // once.
            release = now - 0.4f > ms->grappleVisibleTime;
        } else {
            // Good progress restarts the grace period, as does a hook still in flight.
            ms->grappleVisibleTime = now;
            release = qfalse;
        }
        if (!release) {
            // The held grapple needs the attack repeated in each frame to stay out.
            if (!offhand) EA_Attack(ms->client);
            ms->lastGrappleDist = dist;
            return result;
        }
        BotReleaseGrapple(ms);
        ms->moveFlags |= MOVEFLAG_GRAPPLE_RESET;
        ms->reachabilityTime = 0;
        return result;
    }
    // aiming
    ms->grappleVisibleTime = now;
    vec3_t dir, eye, viewdir;
    float dist = BotMoveDir(ms->origin, reach->start, dir, BotSwimmingFlag(ms));
    VectorAdd(ms->origin, ms->viewOffset, eye);
    VectorSubtract(reach->end, eye, viewdir);
    vectoangles(viewdir, result.idealViewAngles);
    result.flags |= MOVERES_VIEW_FOR_MOVE;
    // The shot needs the bot within 5 units of the start and the view within 2 degrees in both
    // pitch and yaw. Until then it closes in on the start while turning.
    if (dist < 5 && fabsf(AngleDiff(result.idealViewAngles[0], ms->viewAngles[0])) < 2 &&
        fabsf(AngleDiff(result.idealViewAngles[1], ms->viewAngles[1])) < 2) {
        vec3_t zero = {0, 0, 0};
        botTrace_t trace = AAS_Trace(eye, zero, zero, reach->end, ms->entityNum, 1);
        // If the line from the eye stops more than 16 units short of the target, something is in
        // the way and the hook would catch there, so the travel is reported as failed.
        if (VectorDistance(trace.endPos, reach->end) > 16) {
            result.failure = qtrue;
            return result;
        }
        if (offhand)
            EA_Command(ms->client, botmovevars.cmd_grappleon->string);
        else
            EA_Attack(ms->client);
        ms->moveFlags |= MOVEFLAG_GRAPPLE_ACTIVE;
        // A huge previous distance makes the first active frame count as progress, whatever the
        // real distance is.
        ms->lastGrappleDist = 999999;
    } else {
        BotCheckBlocked(ms, dir, qtrue, &result);
        EA_Move(ms->client, dir, dist < 70 ? 4 * dist : 400);
        VectorCopy(dir, result.moveDir);
    }
    int areanum = AAS_PointAreaNum(ms->origin);
    // A bot that has ended up in another area gives the reachability up. Area 0, meaning that no
    // area was found, is ignored.
    if (areanum && areanum != ms->reachAreaNum) ms->reachabilityTime = 0;
    return result;
}

// ===========================================================================
// weapon jumps
// ===========================================================================

static botMoveResult_t BotTravel_WeaponJump(botMoveState_t *ms, aasReachability_t *reach, int weapon) {
    botMoveResult_t result = BotEmptyResult();
    vec3_t hordir, angles;
    float dist = BotMoveDir(ms->origin, reach->start, hordir);
    // These angles must be taken before hordir is turned toward the end below, as the yaw test
    // uses the direction to the start.
    vectoangles(hordir, angles);
    // fire straight down from the start, facing the jump
    if (dist < 5 && fabsf(AngleDiff(90, ms->viewAngles[0])) < 5 && fabsf(AngleDiff(angles[1], ms->viewAngles[1])) < 5) {
        BotMoveDir(ms->origin, reach->end, hordir);
        // Jump, shot and forward push go out in the same frame, so that the blast adds to the
        // jump.
        EA_Jump(ms->client);
        EA_Attack(ms->client);
        EA_Move(ms->client, hordir, 800);
        // Lets BotFinishTravel_WeaponJump steer the flight; it does nothing while this is zero.
        ms->jumpReach = ms->lastReachNum;
    } else {
        EA_Move(ms->client, hordir, 5 * (dist > 80 ? 80 : dist));
    }
    // Only the yaw comes from the heading. The pitch is then forced to 90, straight down, already
    // during the approach, so that the view is ready when the bot arrives.
    vectoangles(hordir, result.idealViewAngles);
    result.idealViewAngles[0] = 90;
    // The view is set here directly, and the flag reports that as done instead of asking the
    // caller to turn the bot.
    EA_View(ms->client, result.idealViewAngles);
    result.flags |= MOVERES_VIEW_SET;
    // The weapon is selected in each frame, also on the way to the start, so that the change can
    // be finished before the shot.
    EA_SelectWeapon(ms->client, weapon);
    result.weapon = weapon;
    result.flags |= MOVERES_WEAPON_FOR_MOVE;
    VectorCopy(hordir, result.moveDir);
    return result;
}

// Rocket and BFG jumps differ only in the weapon number, which comes from the settings; the flight
// is finished by one shared handler.
static botMoveResult_t BotTravel_RocketJump(botMoveState_t *ms, aasReachability_t *reach) {
    return BotTravel_WeaponJump(ms, reach, (int)botmovevars.weapindex_rocketlauncher->value);
}

static botMoveResult_t BotTravel_BFGJump(botMoveState_t *ms, aasReachability_t *reach) {
    return BotTravel_WeaponJump(ms, reach, (int)botmovevars.weapindex_bfg10k->value);
}

static botMoveResult_t BotFinishTravel_WeaponJump(botMoveState_t *ms, aasReachability_t *reach) {
    botMoveResult_t result = BotEmptyResult();
    if (!ms->jumpReach) return result;
    vec3_t hordir;
    float speed;
    // Corrects the flight toward the end, or pushes straight at it with 400 when no landing is
    // predicted.
    if (!BotAirControl(ms->origin, ms->velocity, reach->end, hordir, &speed)) {
        BotMoveDir(ms->origin, reach->end, hordir);
        speed = 400;
    }
    EA_Move(ms->client, hordir, speed);
    VectorCopy(hordir, result.moveDir);
    return result;
}

// ===========================================================================
// dispatch
// ===========================================================================

int BotTravelHandler(int traveltype, int finish, botTravelHandler_t *handler) {
    // A null finish entry means that nothing is to be done in the air for that type. The lookup
    // still returns qtrue then, so a caller must test the handler pointer as well as the return
    // value.
    static const struct {
        int type;
        botTravelHandler_t travel, finish;
    } handlers[] = {
        {TRAVEL_WALK, BotTravel_Walk, BotTravel_Walk},
        {TRAVEL_CROUCH, BotTravel_Crouch, nullptr},
        {TRAVEL_BARRIERJUMP, BotTravel_BarrierJump, BotFinishTravel_BarrierJump},
        {TRAVEL_JUMP, BotTravel_Jump, BotFinishTravel_Jump},
        {TRAVEL_LADDER, BotTravel_Ladder, BotTravel_Ladder},
        {TRAVEL_WALKOFFLEDGE, BotTravel_WalkOffLedge, BotFinishTravel_WalkOffLedge},
        {TRAVEL_SWIM, BotTravel_Swim, BotTravel_Swim},
        {TRAVEL_WATERJUMP, BotTravel_WaterJump, BotFinishTravel_WaterJump},
        {TRAVEL_TELEPORT, BotTravel_Teleport, nullptr},
        {TRAVEL_ELEVATOR, BotTravel_Elevator, BotFinishTravel_Elevator},
        {TRAVEL_ROCKETJUMP, BotTravel_RocketJump, BotFinishTravel_WeaponJump},
        {TRAVEL_BFGJUMP, BotTravel_BFGJump, BotFinishTravel_WeaponJump},
        {TRAVEL_GRAPPLE, BotTravel_Grapple, BotTravel_Grapple},
        {TRAVEL_JUMPPAD, BotTravel_JumpPad, BotFinishTravel_JumpPad},
        {TRAVEL_FUNCBOB, BotTravel_FuncBobbing, BotFinishTravel_FuncBobbing},
    };
    *handler = nullptr;
    for (const auto &h : handlers) {
        // Types are compared as a whole, so any flag bits outside TRAVELTYPE_MASK have to be
        // removed before the call.
        if (h.type != traveltype) continue;
        *handler = finish ? h.finish : h.travel;
        return qtrue;
    }
    // For an unknown type the handler has already been set to null, so no stale pointer is left
    // with the caller.
    return qfalse;
}
