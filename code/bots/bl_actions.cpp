// bl_actions.cpp -- elementary actions: each bot's input record for the frame
// (action bits, movement, view, weapon) and the text actions that go out at
// once as the bot's client commands.
//
// Every action checks its client number against "maxclients" (cut to the
// engine's client limit) and against the table it made, and does nothing
// outside them.
#include "bots/bl_local.h"

// Gathers what each bot wants to do during a frame into one record per client, and sends its text
// straight to the engine. Input actions only write to the record: action bits accumulate, while
// direction, speed, view and weapon keep the last value given. EA_GetInput copies the finished
// record out, and EA_ResetInput then prepares it for the next frame, remembering whether a jump
// was pressed. Text actions bypass the table and need just a client number in range. Input actions
// have no effect until EA_Setup has made the table.
static botInput_t *botinputs;  // numBotInputs records, a cleared zone block (lives across level changes)
static int numBotInputs;

// A bad client number is reported by ValidClientNumber; a missing table or a number beyond it
// fails silently. The null test matters after shutdown, when maxClients keeps its value but the
// table is gone.
static botInput_t *EA_Input(int client, const char *caller) {
    if (!ValidClientNumber(client, caller) || !botinputs || client >= numBotInputs) return nullptr;
    return &botinputs[client];
}

// Bits are ORed in, so requests made in the same frame combine: EA_Attack and EA_Crouch together
// give 0x81.
static void EA_SetFlags(int client, int flags, const char *caller) {
    botInput_t *bi = EA_Input(client, caller);
    if (bi) bi->actionFlags |= flags;
}

// ===========================================================================
// text actions
// ===========================================================================

void EA_CleanChatText(const char *in, char *out, int outSize) {
    int n = 0;
    // One byte is kept back for the terminator, which is written in every case, so outSize must be
    // at least 1. Longer text is cut.
    for (; *in && n < outSize - 1; in++) {
        // The cast keeps characters above 127, which would be negative, and so dropped, where char
        // is signed.
        if ((byte)*in < 32 || *in == ';') continue;
        out[n++] = *in;
    }
    out[n] = '\0';
}

static void EA_SendCommand(int client, const char *caller, const char *fmt, const char *arg) {
    if (!ValidClientNumber(client, caller)) return;
    botimport.BotClientCommand(client, va(fmt, arg));
}

static void EA_SendChat(int client, const char *caller, const char *fmt, const char *text) {
    if (!ValidClientNumber(client, caller)) return;
    char clean[MAX_STRING_CHARS];
    EA_CleanChatText(text, clean, sizeof(clean));
    botimport.BotClientCommand(client, va(fmt, clean));
}

// The command passes through "%s", so percent signs in it are not taken as format directives.
void EA_Command(int client, const char *command) { EA_SendCommand(client, "EA_Command", "%s", command); }
void EA_Say(int client, const char *text) { EA_SendChat(client, "EA_Say", "say %s", text); }
void EA_SayTeam(int client, const char *text) { EA_SendChat(client, "EA_SayTeam", "say_team %s", text); }
void EA_UseItem(int client, const char *item) { EA_SendCommand(client, "EA_UseItem", "use %s", item); }
void EA_DropItem(int client, const char *item) { EA_SendCommand(client, "EA_DropItem", "drop %s", item); }
void EA_UseInv(int client, const char *item) { EA_SendCommand(client, "EA_UseInv", "invuse %s", item); }
void EA_DropInv(int client, const char *item) { EA_SendCommand(client, "EA_DropInv", "invdrop %s", item); }

// Written out because its format takes a number besides the text. Target 3 with the text "hi;"
// sends "tell 3, hi".
void EA_Tell(int client, int target, const char *text) {
    if (!ValidClientNumber(client, "EA_Tell")) return;
    char clean[MAX_STRING_CHARS];
    EA_CleanChatText(text, clean, sizeof(clean));
    botimport.BotClientCommand(client, va("tell %d, %s", target, clean));
}

// ===========================================================================
// input actions
// ===========================================================================

void EA_Action(int client, int action) { EA_SetFlags(client, action, "EA_Action"); }
void EA_Gesture(int client) { EA_SetFlags(client, ACTION_GESTURE, "EA_Gesture"); }
void EA_Talk(int client) { EA_SetFlags(client, ACTION_TALK, "EA_Talk"); }
void EA_Attack(int client) { EA_SetFlags(client, ACTION_ATTACK, "EA_Attack"); }
void EA_AltAttack(int client) { EA_SetFlags(client, ACTION_ALTATTACK, "EA_AltAttack"); }
void EA_Use(int client) { EA_SetFlags(client, ACTION_USE, "EA_Use"); }
void EA_Respawn(int client) { EA_SetFlags(client, ACTION_ATTACK, "EA_Respawn"); }  // respawn is the attack bit
void EA_Crouch(int client) { EA_SetFlags(client, ACTION_CROUCH, "EA_Crouch"); }
void EA_Walk(int client) { EA_SetFlags(client, ACTION_WALK, "EA_Walk"); }
void EA_MoveUp(int client) { EA_SetFlags(client, ACTION_MOVEUP, "EA_MoveUp"); }
void EA_MoveDown(int client) { EA_SetFlags(client, ACTION_MOVEDOWN, "EA_MoveDown"); }
void EA_MoveForward(int client) { EA_SetFlags(client, ACTION_MOVEFORWARD, "EA_MoveForward"); }
void EA_MoveBack(int client) { EA_SetFlags(client, ACTION_MOVEBACK, "EA_MoveBack"); }
void EA_MoveLeft(int client) { EA_SetFlags(client, ACTION_MOVELEFT, "EA_MoveLeft"); }
void EA_MoveRight(int client) { EA_SetFlags(client, ACTION_MOVERIGHT, "EA_MoveRight"); }

// A jump asked for right after a jump releases the control instead, so two
// jumps are always a frame apart.
static void EA_PacedJump(int client, int bit, const char *caller) {
    botInput_t *bi = EA_Input(client, caller);
    if (!bi) return;
    // After EA_Jump and EA_ResetInput the record holds only ACTION_JUMPEDLASTFRAME. A jump in the
    // next frame therefore clears its bit, the following reset finds no ACTION_JUMP and stores 0,
    // and the frame after that can jump again.
    if (bi->actionFlags & ACTION_JUMPEDLASTFRAME) bi->actionFlags &= ~bit;
    else bi->actionFlags |= bit;
}

void EA_Jump(int client) { EA_PacedJump(client, ACTION_JUMP, "EA_Jump"); }
void EA_DelayedJump(int client) { EA_PacedJump(client, ACTION_DELAYEDJUMP, "EA_DelayedJump"); }

void EA_SelectWeapon(int client, int weapon) {
    botInput_t *bi = EA_Input(client, "EA_SelectWeapon");
    if (bi) bi->weapon = weapon;
}

void EA_Move(int client, vec3_t dir, float speed) {
    botInput_t *bi = EA_Input(client, "EA_Move");
    if (!bi) return;
    VectorCopy(dir, bi->dir);
    // Speed is held within -400 to 400 and its sign is kept, so 900 becomes 400 and -500 becomes
    // -400. The direction is stored as given, without normalising.
    if (speed > 400) speed = 400;
    else if (speed < -400) speed = -400;
    bi->speed = speed;
}

void EA_View(int client, vec3_t viewAngles) {
    botInput_t *bi = EA_Input(client, "EA_View");
    if (bi) VectorCopy(viewAngles, bi->viewAngles);
}

// Changes no state; its one effect is the error printed for an invalid client number.
void EA_EndRegular(int client, float thinkTime) { ValidClientNumber(client, "EA_EndRegular"); }

// Reading does not clear the record, so a second call without a reset returns the same actions.
// For a client without a record, *input is left untouched.
void EA_GetInput(int client, float thinkTime, botInput_t *input) {
    botInput_t *bi = EA_Input(client, "EA_GetInput");
    if (!bi) return;
    bi->thinkTime = thinkTime;
    memcpy(input, bi, sizeof(botInput_t));
}

void EA_ResetInput(int client) {
    botInput_t *bi = EA_Input(client, "EA_ResetInput");
    if (!bi) return;
    // Weapon and view angles are not reset, so they hold from frame to frame until set again.
    bi->thinkTime = 0;
    VectorClear(bi->dir);
    bi->speed = 0;
    // The old flags must be read before they are replaced, since this is the only place where a
    // jump is carried into the next frame.
    bi->actionFlags = (bi->actionFlags & ACTION_JUMP) ? ACTION_JUMPEDLASTFRAME : 0;
}

// ===========================================================================
// setup and shutdown
// ===========================================================================

int EA_Setup(void) {
    // Frees the table of an earlier setup, so setup can be repeated without leaking it.
    EA_Shutdown();
    // maxClients must already be filled in; Export_BotLibSetup does that before it runs its steps.
    numBotInputs = botlibglobals.maxClients > 0 ? botlibglobals.maxClients : 0;
    botinputs = (botInput_t *)GetClearedMemory((uint32_t)numBotInputs * sizeof(botInput_t));
    return BOTLIBERR_NONE;
}

void EA_Shutdown(void) {
    if (botinputs) FreeMemory(botinputs);
    // Clearing the pointer and count makes a second shutdown harmless and makes EA_Input return
    // null.
    botinputs = nullptr;
    numBotInputs = 0;
}
