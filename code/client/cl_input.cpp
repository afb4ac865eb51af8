// cl_input.cpp -- user commands from input and the client's packets to the
// server. Buttons are driven by +name / -name commands (bindings pass the
// key number and the event time); the mouse and joystick arrive as events.
// Once a frame the state becomes one user command in the ring cl.cmds, and
// as often as cl_maxpackets allows a packet carries the unacknowledged
// reliable commands, waiting voice and the latest user commands.
//
// Sections: buttons; mouse and joystick events; building a user command;
// client packets; start-up and shut-down.
#include <math.h>
#include <stdlib.h>

#include "client/client_local.h"

// Collects key, mouse and joystick input between frames and turns it into movement commands that
// are sent with some repetition. Key commands change the shared button records, while mouse and
// joystick events change fields of cl. CL_SendCmd drives the rest: CL_CreateNewCommands measures
// the frame, CL_CreateCmd reads and uses up the input, and CL_WritePacket sends when
// CL_ReadyToSendPacket allows it. The frame length must be set before a command is built, because
// key fractions and mouse rates divide by it. Each packet notes its time and newest command in
// cl.outPackets, from which later packets work out their timing and what to repeat.
clButton_t in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft, in_moveright, in_strafe, in_speed, in_up, in_down,
    in_voiprecord;
clButton_t in_buttons[NUM_CL_BUTTONS];
// Set while +mlook is held; it sends vertical mouse motion to the pitch and swaps two joystick
// axes.
qboolean in_mlooking;
// Milliseconds covered by the command being built, kept between 1 and 200 by CL_CreateNewCommands.
// It is a divisor, so it must not be zero when a command is built.
int frame_msec;

// The clock value at the last command, from which the next frame length is taken.
static int old_com_frameTime;

#define MAX_PACKET_USERCMDS 32  // user commands one packet carries

// ===========================================================================
// buttons
// ===========================================================================

static void IN_KeyDown(clButton_t *b) {
    const char *c = Cmd_Argv(1);
    // Slots use 0 for free, so a press without a key number needs another value, and -1 takes a
    // slot like a real key.
    int k = c[0] ? atoi(c) : -1;  // typed at the console

    if (k == b->down[0] || k == b->down[1]) return;  // key repeat
    // Two keys may hold one button, each in its own slot; the button is let go only when both are
    // empty.
    if (!b->down[0]) {
        b->down[0] = k;
    } else if (!b->down[1]) {
        b->down[1] = k;
    } else {
        Com_Printf("Three keys down for a button!\n");
        return;
    }
    // A second key neither restarts the timing nor counts as a new press.
    if (b->active) return;  // still down

    // A press typed at the console has no time and gives 0, which CL_KeyState treats as a case of
    // its own.
    b->downtime = (unsigned int)atoi(Cmd_Argv(2));
    b->active = qtrue;
    // Stays set after a release until CL_CmdButtons has read it, so a quick tap is not lost.
    b->wasPressed = qtrue;
}

static void IN_KeyUp(clButton_t *b) {
    const char *c = Cmd_Argv(1);
    if (!c[0]) {  // typed at the console: everything lets go
        b->down[0] = b->down[1] = 0;
        b->active = qfalse;
        return;
    }
    int k = atoi(c);
    if (b->down[0] == k)
        b->down[0] = 0;
    else if (b->down[1] == k)
        b->down[1] = 0;
    else
        return;  // not held by this key
    if (b->down[0] || b->down[1]) return;  // another key still holds it

    b->active = qfalse;
    // the part of the frame it was down
    unsigned int uptime = (unsigned int)atoi(Cmd_Argv(2));
    // Adds the time since the press, or since the last CL_KeyState call, which moves downtime
    // forward. Down at 1000 and up at 1012 adds 12 ms; several taps in a frame add up. Without a
    // release time, half a frame is assumed.
    if (uptime)
        b->msec += uptime - b->downtime;
    else
        b->msec += frame_msec / 2;
}

// Returns the part of the frame the key was down, from 0 to 1: 5 ms of a 20 ms frame gives 0.25.
// Reading uses the time up, so each button must be read once per command; a second read would find
// almost nothing.
float CL_KeyState(clButton_t *key) {
    int msec = (int)key->msec;
    key->msec = 0;
    if (key->active) {
        // still down: count up to now
        if (!key->downtime)
            msec = com_frameTime;
        else
            msec += com_frameTime - (int)key->downtime;
        // The time up to now has been counted, so the next call or the release starts from here.
        key->downtime = (unsigned int)com_frameTime;
    }
    float val = (float)msec / (float)frame_msec;
    // An event stamped later than the frame's clock makes the difference negative, and a stall can
    // make it longer than the frame.
    if (val < 0) val = 0;
    if (val > 1) val = 1;
    return val;
}

// Every button's +name and -name commands, from one list; "+attack",
// "+altattack" and "+use" are buttons 0, 5 and 6 under their own names.
#define CL_BUTTON_LIST(X)                                                                                                                  \
    X("moveup", in_up)                                                                                                                     \
    X("movedown", in_down) X("left", in_left) X("right", in_right) X("forward", in_forward) X("back", in_back) X("lookup", in_lookup)    \
        X("lookdown", in_lookdown) X("strafe", in_strafe) X("moveleft", in_moveleft) X("moveright", in_moveright) X("speed", in_speed) \
            X("attack", in_buttons[0]) X("button0", in_buttons[0]) X("button1", in_buttons[1]) X("button2", in_buttons[2])              \
                X("button3", in_buttons[3]) X("button4", in_buttons[4]) X("button5", in_buttons[5]) X("altattack", in_buttons[5])     \
                    X("button6", in_buttons[6]) X("use", in_buttons[6]) X("button7", in_buttons[7]) X("button8", in_buttons[8])      \
                        X("button9", in_buttons[9]) X("button10", in_buttons[10]) X("button11", in_buttons[11])                     \
                            X("button12", in_buttons[12]) X("button13", in_buttons[13]) X("button14", in_buttons[14])

// Builds one table row. The lambdas need no capture because the buttons are globals, and so
// convert to plain command functions.
#define CL_BUTTON_FUNCS(name, button)                   \
    {"+" name, [] { IN_KeyDown(&button); }, [] { IN_KeyUp(&button); }},

// Two names may share one button record: a key bound to "+attack" and another bound to "+button0"
// take its two slots, and the button stays down until both are released.
static const struct {
    const char *plusName;  // the minus name is the same after the sign
    xcommand_t down, up;
} cl_buttonCommands[] = {CL_BUTTON_LIST(CL_BUTTON_FUNCS)};

// Besides the button record, the key sets a cvar, so code that watches cl_voipSend sees the change
// without knowing about keys.
static void IN_VoipRecordDown(void) {
    IN_KeyDown(&in_voiprecord);
    Cvar_Set("cl_voipSend", "1");
}

static void IN_VoipRecordUp(void) {
    IN_KeyUp(&in_voiprecord);
    Cvar_Set("cl_voipSend", "0");
}

// Sets the pitch to the opposite of the snapshot's delta angle, so that the two sum to zero. Delta
// angles count 65536 units a turn: 16384 is 90 degrees and gives a pitch of -90.
static void IN_CenterView(void) { cl.viewangles[PITCH] = -(float)(cl.snap.ps.delta_angles[PITCH] * (360.0 / 65536)); }

static void IN_MLookDown(void) { in_mlooking = qtrue; }

static void IN_MLookUp(void) {
    in_mlooking = qfalse;
    // With free look on, the mouse goes on steering the pitch after the key is released, so the
    // view is left where it is.
    if (!Cvar_VariableIntegerValue("cl_freelook")) IN_CenterView();
}

// ===========================================================================
// mouse and joystick events
// ===========================================================================

void CL_MouseEvent(int dx, int dy, int time) {
    // While the menu has the input, motion goes to it alone and does not turn the view.
    if (Key_GetCatcher() & KEYCATCH_UI) {
        if (uivm) VM_Call(uivm, UI_MOUSE_EVENT, dx, dy);
        return;
    }
    // Several events can arrive in a frame, so they are summed until CL_MouseMove takes them.
    cl.mouseDx[cl.mouseIndex] += dx;
    cl.mouseDy[cl.mouseIndex] += dy;
}

// Events can come from a journal file: an axis outside the table is refused.
void CL_JoystickEvent(int axis, int value, int time) {
    if (axis < 0 || axis >= MAX_JOYSTICK_AXIS) Com_Error(ERRLVL_DROP, "CL_JoystickEvent: bad axis %i", axis);
    // An axis holds its last position until the next event, so unlike mouse motion it is
    // overwritten, not summed, and is not cleared after use.
    cl.joystickAxis[axis] = value;
}

// ===========================================================================
// building a user command
// ===========================================================================

static signed char CL_ClampMove(float v) {
    // Move values travel as signed bytes, and converting a float outside that range is undefined,
    // so it is limited first. Fractions are cut towards zero.
    if (v < -128) return -128;
    if (v > 127) return 127;
    return (signed char)v;
}

static float CL_CvarValue(const char *name) { return Cvar_VariableValue(name); }

static void CL_AdjustAngles(void) {
    // The frame's length in seconds, so the cvar speeds are degrees a second: at 140 and a 20 ms
    // frame, a key held throughout turns 0.02 * 140 = 2.8 degrees.
    float speed = 0.001f * cls.frametime;
    if (in_speed.active) speed *= CL_CvarValue("cl_anglespeedkey");

    float yawSpeed = CL_CvarValue("cl_yawspeed"), pitchSpeed = CL_CvarValue("cl_pitchspeed");
    // While strafing, left and right are left unread here, because CL_KeyMove needs them for
    // sidestepping and a read would use up their time.
    if (!in_strafe.active) {
        cl.viewangles[YAW] -= speed * yawSpeed * CL_KeyState(&in_right);
        cl.viewangles[YAW] += speed * yawSpeed * CL_KeyState(&in_left);
    }
    cl.viewangles[PITCH] -= speed * pitchSpeed * CL_KeyState(&in_lookup);
    cl.viewangles[PITCH] += speed * pitchSpeed * CL_KeyState(&in_lookdown);
}

// The slow speed when +speed and cl_run agree.
static qboolean CL_Walking(void) { return (in_speed.active ? 1 : 0) == Cvar_VariableIntegerValue("cl_run") ? qtrue : qfalse; }

static void CL_KeyMove(usercmd_t *cmd) {
    int movespeed;
    // Sets or clears the walking bit outright, so it overrides what CL_CmdButtons put there
    // before. With cl_run at 1 and +speed held, the player walks at 64.
    if (CL_Walking()) {
        movespeed = 64;
        cmd->buttons |= BUTTON_WALKING;
    } else {
        movespeed = 127;
        cmd->buttons &= ~BUTTON_WALKING;
    }

    int side = 0, up = 0, forward = 0;
    if (in_strafe.active) {
        // Each key adds its share of the frame: held for half of it at full speed it gives 63.
        // Opposite keys held equally long cancel out.
        side += (int)(movespeed * CL_KeyState(&in_right));
        side -= (int)(movespeed * CL_KeyState(&in_left));
    }
    side += (int)(movespeed * CL_KeyState(&in_moveright));
    side -= (int)(movespeed * CL_KeyState(&in_moveleft));
    up += (int)(movespeed * CL_KeyState(&in_up));
    up -= (int)(movespeed * CL_KeyState(&in_down));
    forward += (int)(movespeed * CL_KeyState(&in_forward));
    forward -= (int)(movespeed * CL_KeyState(&in_back));

    // Sums can pass the range: +right while strafing together with +moveright gives 254, which is
    // cut to 127.
    cmd->forwardmove = CL_ClampMove((float)forward);
    cmd->rightmove = CL_ClampMove((float)side);
    cmd->upmove = CL_ClampMove((float)up);
}

static void CL_MouseMove(usercmd_t *cmd) {
    float mx, my;
    // The filter averages this frame's motion with the last one's, which is still in the other
    // slot. Motions of 10 and 20 give 15.
    if (Cvar_VariableIntegerValue("m_filter")) {
        mx = (cl.mouseDx[0] + cl.mouseDx[1]) * 0.5f;
        my = (cl.mouseDy[0] + cl.mouseDy[1]) * 0.5f;
    } else {
        mx = (float)cl.mouseDx[cl.mouseIndex];
        my = (float)cl.mouseDy[cl.mouseIndex];
    }
    // Switches slots and clears the new one for coming events, leaving this frame's sums for the
    // filter. It must come before the early return, or the slots would stop alternating when the
    // mouse rests.
    cl.mouseIndex ^= 1;
    cl.mouseDx[cl.mouseIndex] = 0;
    cl.mouseDy[cl.mouseIndex] = 0;
    if (mx == 0.0f && my == 0.0f) return;

    float sensitivity = CL_CvarValue("sensitivity");
    float accel = CL_CvarValue("cl_mouseAccel");
    qboolean showRate = Cvar_VariableIntegerValue("cl_showmouserate") ? qtrue : qfalse;
    if (accel != 0.0f) {
        if (Cvar_VariableIntegerValue("cl_mouseAccelStyle") == 0) {
            // Speed is the length of the motion per millisecond, and both axes share the resulting
            // factor. Motion 30, 40 in 10 ms is a rate of 5; with sensitivity 5 and acceleration
            // 0.2 the factor is 6, giving 180 and 240.
            float rate = sqrtf(mx * mx + my * my) / (float)frame_msec;
            float accelSensitivity = sensitivity + rate * accel;
            mx *= accelSensitivity;
            my *= accelSensitivity;
            if (showRate) Com_Printf("rate: %f, accelSensitivity: %f\n", rate, accelSensitivity);
        } else {
            float offset = CL_CvarValue("cl_mouseAccelOffset");
            float ratex = fabsf(mx) / (float)frame_msec, ratey = fabsf(my) / (float)frame_msec;
            // Here each axis is accelerated by itself along a power curve. With offset 5, exponent
            // 2 and motion 100 in 10 ms, the rate 10 gives (10 / 5) squared = 4, so 4 * 5 = 20 is
            // added before the sensitivity.
            float powx = powf(ratex / offset, accel), powy = powf(ratey / offset, accel);
            // The power is taken of the absolute rate, since a negative base would fail for
            // fractional exponents; the sign is put back here.
            mx = sensitivity * (mx + (mx < 0 ? -powx : powx) * offset);
            my = sensitivity * (my + (my < 0 ? -powy : powy) * offset);
            if (showRate) Com_Printf("ratex: %f, ratey: %f, powx: %f, powy: %f\n", ratex, ratey, powx, powy);
        }
    } else {
        mx *= sensitivity;
        my *= sensitivity;
    }

    // Applied after every acceleration style, so this factor scales the final motion and leaves
    // the measured rate alone.
    mx *= cl.cgameSensitivity;
    my *= cl.cgameSensitivity;

    // Yaw grows to the left, as in CL_AdjustAngles, so motion to the right is subtracted. While
    // strafing it is added to the sideways move that CL_KeyMove has already set.
    if (in_strafe.active)
        cmd->rightmove = CL_ClampMove(cmd->rightmove + CL_CvarValue("m_side") * mx);
    else
        cl.viewangles[YAW] -= CL_CvarValue("m_yaw") * mx;

    // Vertical motion tilts the view only when looking is on and the player is not strafing;
    // otherwise it walks, and pulling the mouse back slows or reverses the forward move.
    if ((in_mlooking || Cvar_VariableIntegerValue("cl_freelook")) && !in_strafe.active)
        cl.viewangles[PITCH] += CL_CvarValue("m_pitch") * my;
    else
        cmd->forwardmove = CL_ClampMove(cmd->forwardmove - CL_CvarValue("m_forward") * my);
}

// The axis a cvar chooses; the cvars' range keeps it inside the table.
static float CL_JoystickAxis(const char *cvarName) {
    int axis = Cvar_VariableIntegerValue(cvarName);
    // An axis number outside the table reads as a stick at rest.
    if (axis < 0 || axis >= MAX_JOYSTICK_AXIS) return 0;
    return (float)cl.joystickAxis[axis];
}

static void CL_JoystickMove(usercmd_t *cmd) {
    float yawAxis = CL_JoystickAxis("j_yaw_axis"), sideAxis = CL_JoystickAxis("j_side_axis");
    float forwardAxis = CL_JoystickAxis("j_forward_axis"), pitchAxis = CL_JoystickAxis("j_pitch_axis");
    float upAxis = CL_JoystickAxis("j_up_axis");

    if (CL_Walking()) cmd->buttons |= BUTTON_WALKING;

    float anglespeed = 0.001f * cls.frametime;
    if (in_speed.active) anglespeed *= CL_CvarValue("cl_anglespeedkey");

    float jYaw = CL_CvarValue("j_yaw"), jSide = CL_CvarValue("j_side");
    float jForward = CL_CvarValue("j_forward"), jPitch = CL_CvarValue("j_pitch");
    // The sums are kept as ints, since key, mouse and stick together can pass the signed byte
    // range before the final clamp.
    int right = cmd->rightmove, forward = cmd->forwardmove, up = cmd->upmove;
    // Strafing swaps the two axes: the yaw axis then sidesteps and the side axis turns. Each axis
    // keeps its own scale cvar. Turning depends on the frame length; moves do not.
    if (!in_strafe.active) {
        cl.viewangles[YAW] += anglespeed * jYaw * yawAxis;
        right += (int)(jSide * sideAxis);
    } else {
        cl.viewangles[YAW] += anglespeed * jSide * sideAxis;
        right += (int)(jYaw * yawAxis);
    }
    // Mouse look swaps forward and pitch in the same way. Only the held key counts here, not
    // cl_freelook.
    if (in_mlooking) {
        cl.viewangles[PITCH] += anglespeed * jForward * forwardAxis;
        forward += (int)(jPitch * pitchAxis);
    } else {
        cl.viewangles[PITCH] += anglespeed * jPitch * pitchAxis;
        forward += (int)(jForward * forwardAxis);
    }
    up += (int)(CL_CvarValue("j_up") * upAxis);

    cmd->rightmove = CL_ClampMove((float)right);
    cmd->forwardmove = CL_ClampMove((float)forward);
    cmd->upmove = CL_ClampMove((float)up);
}

static void CL_CmdButtons(usercmd_t *cmd) {
    // a press shorter than a frame still sets its bit once
    for (int i = 0; i < NUM_CL_BUTTONS; i++) {
        // Only buttons 0 to 7 have a bit in the command; higher ones are tracked but set nothing.
        // Button 5 sets bit 32.
        if ((in_buttons[i].active || in_buttons[i].wasPressed) && i < 8) cmd->buttons |= (byte)(1 << i);
        // Cleared after every command, so a tap is reported in just one of them, while a held
        // button is reported through active.
        in_buttons[i].wasPressed = qfalse;
    }
    if (Key_GetCatcher()) cmd->buttons |= BUTTON_ANY;
}

static void CL_FinishMove(usercmd_t *cmd) {
    cmd->weapon = (byte)cl.cgameUserCmdValue;
    cmd->serverTime = cl.serverTime;
    // The factor is 65536 / 360, so 90 degrees become 16384. The mask wraps the rest into one
    // turn: -90 gives -16384, which becomes 49152.
    for (int i = 0; i < 3; i++) cmd->angles[i] = (int)(cl.viewangles[i] * 182.04445f) & 65535;  // 65536 units a turn
}

// Builds one command from all input. The order is fixed: CL_KeyMove assigns the moves, so mouse
// and joystick, which add to them, must follow it, and the angles are packed only after every
// source has turned the view and the pitch has been limited.
usercmd_t CL_CreateCmd(void) {
    vec3_t oldAngles;
    // Kept from before any turning, as the base for the pitch limit and the debug graphs.
    VectorCopy(cl.viewangles, oldAngles);
    CL_AdjustAngles();

    usercmd_t cmd;
    // The helpers set bits and add to values, so they need a command that starts at zero.
    memset(&cmd, 0, sizeof(cmd));
    CL_CmdButtons(&cmd);
    CL_KeyMove(&cmd);
    CL_MouseMove(&cmd);
    CL_JoystickMove(&cmd);

    // no more than 90 degrees of pitch in one command
    if (cl.viewangles[PITCH] - oldAngles[PITCH] > 90)
        cl.viewangles[PITCH] = oldAngles[PITCH] + 90;
    else if (oldAngles[PITCH] - cl.viewangles[PITCH] > 90)
        cl.viewangles[PITCH] = oldAngles[PITCH] - 90;

    CL_FinishMove(&cmd);

    int debugMove = Cvar_VariableIntegerValue("cl_debugMove");
    if (debugMove == 1) SCR_DebugGraph(fabsf(cl.viewangles[YAW] - oldAngles[YAW]));
    if (debugMove == 2) SCR_DebugGraph(fabsf(cl.viewangles[PITCH] - oldAngles[PITCH]));
    return cmd;
}

static void CL_CreateNewCommands(void) {
    // Before this state there is no game to steer, so the command number stands still.
    if (clc.state < CONN_PRIMED) return;

    int msec = com_frameTime - old_com_frameTime;
    // Two frames on the same millisecond still need a length above zero, because the key fractions
    // divide by it.
    if (msec == 0)
        msec = 1;
    else if (msec < 0 || msec > 200)
        msec = 200;  // a clock that ran back or a long stall
    frame_msec = msec;
    old_com_frameTime = com_frameTime;

    cl.cmdNumber++;
    // The ring is indexed by masking the growing number, so old commands remain readable until
    // CMD_MASK + 1 newer ones have replaced them.
    cl.cmds[cl.cmdNumber & CMD_MASK] = CL_CreateCmd();
}

// ===========================================================================
// client packets
// ===========================================================================

// A cvar clamped into lo..hi; out-of-range values are written back.
static int CL_ClampCvar(const char *name, int lo, int hi) {
    int v = Cvar_VariableIntegerValue(name);
    if (v < lo) {
        Cvar_Set(name, va("%i", lo));
        return lo;
    }
    if (v > hi) {
        Cvar_Set(name, va("%i", hi));
        return hi;
    }
    return v;
}

// Decides whether this frame may send. The download and connection waits come first and hold for
// every address; only then do loopback and forced LAN play skip the cl_maxpackets limit.
qboolean CL_ReadyToSendPacket(void) {
    if (clc.demoplaying || clc.state == CONN_CINEMATIC) return qfalse;

    // a UDP download acknowledges its blocks quickly; before the game runs a
    // packet a second keeps the connection alive
    if (clc.downloadTempName[0] && cls.realtime - clc.lastPacketSentTime < 50) return qfalse;
    if (!clc.downloadTempName[0] && clc.state != CONN_ACTIVE && clc.state != CONN_PRIMED && cls.realtime - clc.lastPacketSentTime < 1000)
        return qfalse;

    if (clc.netchan.remoteAddress.type == NETADR_LOOPBACK) return qtrue;
    if (Cvar_VariableIntegerValue("cl_lanForcePackets") && Sys_IsLANAddress(clc.netchan.remoteAddress)) return qtrue;

    // The lower bound also keeps the division below from meeting zero. At 30 packets the gap is
    // 1000 / 30 = 33 ms: with 16 ms frames, 16 and 32 are too soon and the packet leaves at 48.
    int maxPackets = CL_ClampCvar("cl_maxpackets", 15, 125);
    // The sequence number is that of the next packet, so the last one sent is one before it.
    int oldPacketNum = (clc.netchan.outgoingSequence - 1) & PACKET_MASK;
    int delta = cls.realtime - cl.outPackets[oldPacketNum].p_realtime;
    return delta < 1000 / maxPackets ? qfalse : qtrue;
}

// The waiting voice into the packet, and into a recording demo as a server
// message of its own; then it is gone, sent or not.
static void CL_WriteVoip(msg_t *buf) {
    if (!clc.voipOutgoingDataSize) return;
    if ((clc.voipFlags & 1) || Com_IsVoipTarget(clc.voipTargets, (int)sizeof(clc.voipTargets), -1)) {
        MSG_WriteByte(buf, clc_voipOpus);
        MSG_WriteByte(buf, clc.voipOutgoingGeneration);
        MSG_WriteLong(buf, clc.voipOutgoingSequence);
        MSG_WriteByte(buf, clc.voipOutgoingDataFrames);
        MSG_WriteData(buf, clc.voipTargets, sizeof(clc.voipTargets));
        MSG_WriteByte(buf, clc.voipFlags);
        MSG_WriteShort(buf, clc.voipOutgoingDataSize);
        MSG_WriteData(buf, clc.voipOutgoingData, clc.voipOutgoingDataSize);

        if (clc.demorecording && !clc.demowaiting) {
            static byte data[MAX_MSGLEN];
            msg_t fake;
            MSG_Init(&fake, data, sizeof(data));  // Huffman bits, as a server message
            // Laid out as a server message: it begins with an acknowledge number and names the
            // speaking client, and it leaves out the target list that the client packet carries.
            MSG_WriteLong(&fake, clc.reliableAcknowledge);
            MSG_WriteByte(&fake, svc_voipOpus);
            MSG_WriteShort(&fake, clc.clientNum);
            MSG_WriteByte(&fake, clc.voipOutgoingGeneration);
            MSG_WriteLong(&fake, clc.voipOutgoingSequence);
            MSG_WriteByte(&fake, clc.voipOutgoingDataFrames);
            MSG_WriteShort(&fake, clc.voipOutgoingDataSize);
            MSG_WriteBits(&fake, clc.voipFlags, 2);
            MSG_WriteData(&fake, clc.voipOutgoingData, clc.voipOutgoingDataSize);
            MSG_WriteByte(&fake, svc_EOF);
            CL_WriteDemoMessage(&fake, 0);
        }
    }
    // The sequence counts voice frames, not packets, and moves on even when nothing was written,
    // so later voice keeps its place in time.
    clc.voipOutgoingSequence += clc.voipOutgoingDataFrames;
    clc.voipOutgoingDataSize = 0;
    clc.voipOutgoingDataFrames = 0;
}

// Writes one packet in a fixed order: three acknowledge numbers, reliable commands, voice, then
// user commands. The receiver reads it in the same order, so a field cannot be moved on one side
// alone.
void CL_WritePacket(void) {
    if (clc.demoplaying || clc.state == CONN_CINEMATIC) return;

    // Huffman bits in protocol 26, raw bits in the legacy dialect
    static byte data[MAX_MSGLEN];
    msg_t buf;
    if (clc.legacyProtocol) {
        MSG_InitOOB(&buf, data, sizeof(data));
        buf.raw = qtrue;
    } else {
        MSG_Init(&buf, data, sizeof(data));
    }

    MSG_WriteLong(&buf, cl.serverId);
    MSG_WriteLong(&buf, clc.serverMessageSequence);  // the last server message
    MSG_WriteLong(&buf, clc.serverCommandSequence);  // the last reliable server command
    // every unacknowledged reliable command, until the server acknowledges
    // it; counted wide, so that an acknowledge of INT_MAX cannot wrap around
    for (int64_t i = (int64_t)clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++) {
        MSG_WriteByte(&buf, clc_clientCommand);
        MSG_WriteLong(&buf, (int)i);
        MSG_WriteString(&buf, clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }

    // each packet repeats the commands of the previous cl_packetdup ones
    int packetdup = CL_ClampCvar("cl_packetdup", 0, 5);
    // Looks up the packet before the ones to be repeated. With sequence 100 and one duplicate,
    // that is packet 98; if its newest command was 40 and the newest now is 43, commands 41 to 43
    // are sent, including those packet 99 already carried.
    int oldPacketNum = (clc.netchan.outgoingSequence - 1 - packetdup) & PACKET_MASK;
    int count = cl.cmdNumber - cl.outPackets[oldPacketNum].p_cmdNumber;
    // Counting back from the newest command below means that the oldest ones are dropped when
    // there are too many.
    if (count > MAX_PACKET_USERCMDS) {
        count = MAX_PACKET_USERCMDS;
        Com_Printf("MAX_PACKET_USERCMDS\n");
    }

    CL_WriteVoip(&buf);

    qboolean showSend = Cvar_VariableIntegerValue("cl_showSend") ? qtrue : qfalse;
    int lastServerTime = 0;
    if (count >= 1) {
        if (showSend) Com_Printf("(%i)", count);
        // a full snapshot when the last one did not arrive whole
        qboolean noDelta = (Cvar_VariableIntegerValue("cl_nodelta") || !cl.snap.valid || clc.demowaiting ||
                            clc.serverMessageSequence != cl.snap.messageNum)
                               ? qtrue
                               : qfalse;
        MSG_WriteByte(&buf, noDelta ? clc_moveNoDelta : clc_move);
        MSG_WriteByte(&buf, count);

        usercmd_t nullcmd;
        memset(&nullcmd, 0, sizeof(nullcmd));
        // The first command is coded against all zeros and each later one against the one before
        // it, so a packet can be decoded without any earlier packet.
        const usercmd_t *oldcmd = &nullcmd;
        for (int i = 0; i < count; i++) {
            // With cmdNumber 43 and count 3 this walks 41, 42 and 43, oldest first.
            const usercmd_t *cmd = &cl.cmds[(cl.cmdNumber - count + i + 1) & CMD_MASK];
            MSG_WriteDeltaUsercmd(&buf, oldcmd, cmd);
            oldcmd = cmd;
        }
        lastServerTime = oldcmd->serverTime;
    }

    // Noted under the sequence number this packet is about to use, so it must happen before the
    // transmit call. The send limit reads the time, and later packets read the command number to
    // find where their repeats begin.
    int packetNum = clc.netchan.outgoingSequence & PACKET_MASK;
    cl.outPackets[packetNum].p_realtime = cls.realtime;
    cl.outPackets[packetNum].p_serverTime = lastServerTime;
    cl.outPackets[packetNum].p_cmdNumber = cl.cmdNumber;
    clc.lastPacketSentTime = cls.realtime;

    if (showSend) Com_Printf("%i ", buf.curSize);
    CL_Netchan_Transmit(&clc.netchan, &buf);
}

void CL_SendCmd(void) {
    if (clc.state < CONN_CONNECTED) return;
    // A local server with both sides paused needs no input, so neither commands nor packets are
    // made.
    if (com_sv_running->integer && Cvar_VariableIntegerValue("sv_paused") && Cvar_VariableIntegerValue("cl_paused")) return;

    // A command is made every frame even when no packet may leave; the skipped ones stay in the
    // ring and go out together with the next packet.
    CL_CreateNewCommands();

    if (!CL_ReadyToSendPacket()) {
        if (Cvar_VariableIntegerValue("cl_showSend")) Com_Printf(". ");
        return;
    }
    CL_WritePacket();
}

// ===========================================================================
// start-up and shut-down
// ===========================================================================

void CL_InitInput(void) {
    for (const auto &c : cl_buttonCommands) {
        Cmd_AddCommand(c.plusName, c.down);
        // Skips the plus sign and puts a minus in its place, so "+left" gives "-left".
        Cmd_AddCommand(va("-%s", c.plusName + 1), c.up);
    }
    Cmd_AddCommand("+voiprecord", IN_VoipRecordDown);
    Cmd_AddCommand("-voiprecord", IN_VoipRecordUp);
    Cmd_AddCommand("+mlook", IN_MLookDown);
    Cmd_AddCommand("-mlook", IN_MLookUp);
    Cmd_AddCommand("centerview", IN_CenterView);
    Cvar_Get("cl_nodelta", "0", 0);
    Cvar_Get("cl_debugMove", "0", 0);
}

// Uses the same table as CL_InitInput, so a button added to the list is removed here too. The
// voice, look and centre commands are listed by hand and must be kept in step in both functions.
void CL_ShutdownInput(void) {
    for (const auto &c : cl_buttonCommands) {
        Cmd_RemoveCommand(c.plusName);
        Cmd_RemoveCommand(va("-%s", c.plusName + 1));
    }
    Cmd_RemoveCommand("+voiprecord");
    Cmd_RemoveCommand("-voiprecord");
    Cmd_RemoveCommand("+mlook");
    Cmd_RemoveCommand("-mlook");
    Cmd_RemoveCommand("centerview");
}
