// Every export slot through the table the library hands out, with harmless
// arguments over the shaft map: each answers what its operation does there,
// which no do-nothing body would (where its answer is the neutral one, its
// side effect or its message is checked too).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "bots/move_fixture.h"

namespace {

// One entry of the table in the test below. The table runs in list order, not in slot order: works
// calls the operation through the exported table and answers whether its effect could be seen,
// while slot and name only identify it when it fails. Entries pass handles and results on to later
// ones, so 51 loads the character that 53 to 57 read, and 52 frees it only after them.
struct SlotCheck {
    int slot;
    const char *name;
    std::function<bool()> works;
};

}  // namespace

// Runs the checks against one library instance on one map, so state carries over from entry to
// entry. A new export needs an entry at a place where its inputs already exist and later entries
// are not upset.
TEST_F(BotMoveTest, EverySlotDoesItsWork) {
    // The entities supply expected values further down: slots 11 to 14 read the start's origin and
    // angle, the health is the single level item, and the camp spot and location are recognised by
    // x = 200 and x = 100.
    LoadShaft(
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"1 2 3\"\n\"angle\" \"90\"\n}\n"
        "{\n\"classname\" \"item_health\"\n\"origin\" \"160 0 140\"\n}\n"
        "{\n\"classname\" \"info_camp\"\n\"origin\" \"200 0 150\"\n}\n"
        "{\n\"classname\" \"target_location\"\n\"message\" \"ledge\"\n\"origin\" \"100 0 150\"\n}\n");
    // Slot 100 loads this file and expects the weight 100. The balance form gives it a range from
    // 50 to 150, which leaves the mutation in slot 104 something to change.
    WriteBotFile("bots/table_i.c", "weight \"item_health\" { return balance(100, 50, 150); }\n");
    // Entity 1 has to be known to the library before slot 0 asks for it.
    PlaceMover(1, 1, {0, 0, 0});
    // The areas of these points are fixed by the checks: inShaft lies in area 1 (slot 4) and
    // onLedge in area 2 (slot 112).
    vec3_t inShaft = {0, 0, 100}, onLedge = {128, 0, 152.5f}, zero = {0, 0, 0};
    // The move state of the bot on the ledge. Slot 115 expects the next allocation to be h + 1, so
    // nothing may allocate another move state in between.
    int h = NewBot({128, 0, 152.5f});
    auto in = [&] { return Input(); };
    // Two resets, because a reset after a jump leaves a jumped-last-frame mark that takes a second
    // one to clear. With the mark still set, EA_DelayedJump in slot 45 would not raise its flag
    // right after EA_Jump in slot 44.
    auto reset = [&] { be->EA_ResetInput(kClient), be->EA_ResetInput(kClient); };
    // Starts from cleared input, so a flag left by an earlier action can't pass for this one:
    // EA_Attack and EA_Respawn both look for ACTION_ATTACK. Other bits may be set as well, since
    // only those in flag are compared.
    auto flagged = [&](void (*action)(int), int flag) {
        reset();
        action(kClient);
        return (in().actionFlags & flag) == flag;
    };
    // Compares the whole record of commands, so one missing, extra or differently worded command
    // fails. EA_Say with "hi" has to leave exactly the client number, ": say hi" and a newline.
    auto sent = [&](const std::function<void()> &call, const std::string &text) {
        commands.clear();
        call();
        return commands == std::to_string(kClient) + ": " + text + "\n";
    };
    // 0 works as "not found" because the entity walk uses 0 both to begin and to end.
    int start = 0;  // the map's player start among its entities
    for (int e = AAS_NextBSPEntity(0); e; e = AAS_NextBSPEntity(e)) {
        char value[64];
        if (AAS_ValueForBSPEpairKey(e, "classname", value, sizeof(value)) && !strcmp(value, "info_player_start")) start = e;
    }
    // Stops the test here, since slots 11 to 14 read their keys from this entity.
    ASSERT_NE(start, 0);
    // Handles stay 0 until the entry that allocates or loads them has run. The lambdas capture
    // them by reference, so later entries see the new values; a capture by value would freeze the
    // zeros.
    int character = 0, chat = 0, weapons = 0, source = 0, goals = 0, other = 0, child = 0;
    int inventory[BOTLIB_INVENTORY_SIZE] = {};
    // Slot 93 fills goal with the health item, and the goal stack entries push it or copies of it.
    // got is only scratch space for goals read back.
    botGoal_t goal{}, got{};
    // The number of the goal on top, or 0 for an empty stack. That is unambiguous here because the
    // goals pushed are numbered 1 and 7.
    auto top = [&] { return be->BotGetTopGoal(goals, &got) ? got.number : 0; };
    // Evaluates weight 0, the only one in table_i.c, with an empty inventory. The goal state must
    // have its weights loaded, so this can't be used after slot 101 has freed them.
    auto healthWeight = [&](int state) { return FuzzyWeight(inventory, BotGoalStateFromHandle(state)->itemWeightConfig, 0); };
    botConsoleMessage_t message;
    botMatch_t match;
    char buf[256];

    std::vector<SlotCheck> checks = {
        // navigation
        {0, "AAS_EntityInfo",
         [&] {
             aasEntityInfo_t i;
             // The fill turns an unwritten int into 1431655765, so the number 1 can only come from
             // the call.
             memset(&i, 0x55, sizeof(i));
             be->AAS_EntityInfo(1, &i);
             return i.number == 1 && i.valid;
         }},
        {1, "AAS_Initialized", [&] { return be->AAS_Initialized() == 1; }},
        {2, "AAS_PresenceTypeBoundingBox",
         [&] {
             vec3_t mn, mx;
             be->AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, mn, mx);
             return mx[2] == 32 && mn[2] == -24;
         }},
        {3, "AAS_Time", [&] { return be->AAS_Time() > 0; }},
        {4, "AAS_PointAreaNum", [&] { return be->AAS_PointAreaNum(inShaft) == 1; }},
        {5, "AAS_PointReachabilityAreaIndex", [&] { return be->AAS_PointReachabilityAreaIndex(nullptr) == 2; }},
        {6, "AAS_TraceAreas",
         [&] {
             // The line climbs from the shaft at x = 0 to above the ledge at x = 128, so the areas
             // must come back in the order crossed, 1 and then 2. The last argument is the room in
             // the array.
             int a[4];
             vec3_t to = {128, 0, 200};
             return be->AAS_TraceAreas(inShaft, to, a, nullptr, 4) == 2 && a[0] == 1 && a[1] == 2;
         }},
        {7, "AAS_BBoxAreas",
         [&] {
             int a[4];
             // A small box around inShaft. It ends at x = 8, well short of area 2, which begins at
             // x = 32 (slot 8), so one area is the full answer.
             vec3_t mn = {-8, -8, 90}, mx = {8, 8, 110};
             return be->AAS_BBoxAreas(mn, mx, a, 4) == 1 && a[0] == 1;
         }},
        {8, "AAS_AreaInfo",
         [&] {
             aasAreaInfo_t i;
             // The answer on success is the size of the structure, not 1.
             return be->AAS_AreaInfo(2, &i) == (int)sizeof(i) && i.mins[0] == 32;
         }},
        {9, "AAS_PointContents",
         [&] {
             vec3_t p = {100, 0, 64};
             return (be->AAS_PointContents(p) & 1) == 1;
         }},
        {10, "AAS_NextBSPEntity", [&] { return be->AAS_NextBSPEntity(0) > 0; }},
        {11, "AAS_ValueForBSPEpairKey",
         [&] { return be->AAS_ValueForBSPEpairKey(start, "angle", buf, sizeof(buf)) && !strcmp(buf, "90"); }},
        {12, "AAS_VectorForBSPEpairKey",
         [&] {
             vec3_t v;
             return be->AAS_VectorForBSPEpairKey(start, "origin", v) && v[1] == 2;
         }},
        {13, "AAS_FloatForBSPEpairKey",
         [&] {
             float f = 0;
             return be->AAS_FloatForBSPEpairKey(start, "angle", &f) && f == 90;
         }},
        {14, "AAS_IntForBSPEpairKey",
         [&] {
             int i = 0;
             return be->AAS_IntForBSPEpairKey(start, "angle", &i) && i == 90;
         }},
        {15, "AAS_AreaReachability", [&] { return be->AAS_AreaReachability(1) == 1; }},
        {16, "AAS_AreaTravelTimeToGoalArea", [&] { return be->AAS_AreaTravelTimeToGoalArea(2, onLedge, 1, TFL_DEFAULT) > 0; }},
        {17, "AAS_EnableRoutingArea", [&] { return be->AAS_EnableRoutingArea(2, -1) == 1; }},
        {18, "AAS_PredictRoute",
         [&] {
             aasPredictRoute_t r;
             // Filled with a pattern so that endArea = 1 has to be written by the prediction.
             memset(&r, 0x55, sizeof(r));
             be->AAS_PredictRoute(&r, 2, onLedge, 1, TFL_DEFAULT, 10, 1000, 0, 0, 0, 0);
             return r.endArea == 1;
         }},
        {19, "AAS_AlternativeRouteGoals",
         [&] {
             aasAltRouteGoal_t g[2];
             memset(g, 0x55, sizeof(g));
             int n = be->AAS_AlternativeRouteGoals(onLedge, 2, inShaft, 1, TFL_DEFAULT, g, 2, ALTROUTEGOAL_ALL);
             return n == 1 && g[0].areaNum == 1;
         }},
        {20, "AAS_Swimming",
         [&] {
             vec3_t p = {100, 0, 64};
             // Not swimming is also what an empty body would answer, so the contents at p are
             // checked to be nonzero: the point is not plain empty space, and the answer is still
             // 0.
             return be->AAS_Swimming(p) == 0 && be->AAS_Swimming(inShaft) == 0 && AAS_PointContents(p);
         }},
        {21, "AAS_PredictClientMovement",
         [&] {
             aasClientMove_t m;
             vec3_t cmd = {400, 0, 0};
             // Two command frames and at most two frames of 0.1 seconds, pushing along x. The
             // prediction has to use both and end beyond the starting x of 128.
             be->AAS_PredictClientMovement(&m, kClient, onLedge, PRESENCE_NORMAL, 1, zero, cmd, 2, 2, 0.1f, 0, 0, 0);
             return m.frames == 2 && m.endPos[0] > onLedge[0];
         }},
        // elementary actions
        {22, "EA_Command", [&] { return sent([&] { be->EA_Command(kClient, "wave"); }, "wave"); }},
        {23, "EA_Say", [&] { return sent([&] { be->EA_Say(kClient, "hi"); }, "say hi"); }},
        {24, "EA_SayTeam", [&] { return sent([&] { be->EA_SayTeam(kClient, "hi"); }, "say_team hi"); }},
        {25, "EA_Action",
         [&] {
             reset();
             be->EA_Action(kClient, ACTION_GESTURE);
             // An exact comparison, unlike flagged: EA_Action may set the given bit and no other.
             return in().actionFlags == ACTION_GESTURE;
         }},
        {26, "EA_Gesture", [&] { return flagged(be->EA_Gesture, ACTION_GESTURE); }},
        {27, "EA_Talk", [&] { return flagged(be->EA_Talk, ACTION_TALK); }},
        {28, "EA_Attack", [&] { return flagged(be->EA_Attack, ACTION_ATTACK); }},
        {29, "EA_AltAttack", [&] { return flagged(be->EA_AltAttack, ACTION_ALTATTACK); }},
        {30, "EA_UseItem", [&] { return sent([&] { be->EA_UseItem(kClient, "medkit"); }, "use medkit"); }},
        {31, "EA_DropItem", [&] { return sent([&] { be->EA_DropItem(kClient, "flag"); }, "drop flag"); }},
        {32, "EA_UseInv", [&] { return sent([&] { be->EA_UseInv(kClient, "1"); }, "invuse 1"); }},
        {33, "EA_DropInv", [&] { return sent([&] { be->EA_DropInv(kClient, "1"); }, "invdrop 1"); }},
        {34, "EA_Use", [&] { return flagged(be->EA_Use, ACTION_USE); }},
        {35, "EA_Respawn", [&] { return flagged(be->EA_Respawn, ACTION_ATTACK); }},
        {36, "EA_MoveUp", [&] { return flagged(be->EA_MoveUp, ACTION_MOVEUP); }},
        {37, "EA_MoveDown", [&] { return flagged(be->EA_MoveDown, ACTION_MOVEDOWN); }},
        {38, "EA_MoveForward", [&] { return flagged(be->EA_MoveForward, ACTION_MOVEFORWARD); }},
        {39, "EA_MoveBack", [&] { return flagged(be->EA_MoveBack, ACTION_MOVEBACK); }},
        {40, "EA_MoveLeft", [&] { return flagged(be->EA_MoveLeft, ACTION_MOVELEFT); }},
        {41, "EA_MoveRight", [&] { return flagged(be->EA_MoveRight, ACTION_MOVERIGHT); }},
        {42, "EA_Crouch", [&] { return flagged(be->EA_Crouch, ACTION_CROUCH); }},
        {43, "EA_SelectWeapon",
         [&] {
             be->EA_SelectWeapon(kClient, 3);
             return in().weapon == 3;
         }},
        {44, "EA_Jump", [&] { return flagged(be->EA_Jump, ACTION_JUMP); }},
        {45, "EA_DelayedJump", [&] { return flagged(be->EA_DelayedJump, ACTION_DELAYEDJUMP); }},
        {46, "EA_Move",
         [&] {
             vec3_t d = {0, 1, 0};
             be->EA_Move(kClient, d, 999);
             // 999 is more than the allowed speed and must be cut to 400, while the direction
             // stays as given.
             return in().speed == 400 && in().dir[1] == 1;
         }},
        {47, "EA_View",
         [&] {
             vec3_t a = {10, 20, 0};
             be->EA_View(kClient, a);
             return in().viewAngles[1] == 20;
         }},
        {48, "EA_EndRegular",
         [&] {
             // The call returns nothing to inspect, so a client number out of range is used and
             // the complaint about it is the evidence.
             return TH_Printed([&] { be->EA_EndRegular(99, 0.1f); }).find("EA_EndRegular: invalid client number 99") != std::string::npos;
         }},
        {49, "EA_GetInput",
         [&] {
             botInput_t i{};
             be->EA_GetInput(kClient, 0.25f, &i);
             return i.thinkTime == 0.25f;
         }},
        {50, "EA_ResetInput",
         [&] {
             vec3_t d = {1, 0, 0};
             // Sets a speed first; otherwise the 0 after the reset might have been there all
             // along.
             be->EA_Move(kClient, d, 50);
             be->EA_ResetInput(kClient);
             return in().speed == 0;
         }},
        // characters
        {51, "BotLoadCharacter",
         [&] {
             character = be->BotLoadCharacter(BF_CHARACTER, 1);
             return character > 0;
         }},
        {53, "Characteristic_Float", [&] { return be->Characteristic_Float(character, 5) > 0; }},
        {54, "Characteristic_BFloat", [&] { return be->Characteristic_BFloat(character, 5, 100, 200) == 100; }},
        {55, "Characteristic_Integer",
         [&] {
             // Characteristic 0 is a string, as slot 57 shows, so reading it as an integer has to
             // print a complaint. Only if that is missing is characteristic 2 read, which must
             // then be nonzero.
             return TH_Printed([&] { be->Characteristic_Integer(character, 0); }).find("not an integer") != std::string::npos ||
                    be->Characteristic_Integer(character, 2) != 0;
         }},
        {56, "Characteristic_BInteger", [&] { return be->Characteristic_BInteger(character, 2, 7, 9) >= 7; }},
        {57, "Characteristic_String",
         [&] {
             // buf is shared and still holds "90" from slot 11, so it is emptied to make sure the
             // text comes from this call.
             buf[0] = 0;
             be->Characteristic_String(character, 0, buf, sizeof(buf));
             return buf[0] != 0;
         }},
        {52, "BotFreeCharacter",
         [&] {
             // Without this variable the library keeps loaded characters for reuse, and
             // BotFreeCharacter would leave this one in place. The lookup afterwards would then
             // find it and print nothing.
             be->Export_BotLibVarSet("bot_reloadcharacters", "1");
             be->BotFreeCharacter(character);
             return TH_Printed([&] { BotCharacterFromHandle(character); }).find("invalid character") != std::string::npos;
         }},
        // chat
        {58, "BotAllocChatState",
         [&] {
             chat = be->BotAllocChatState();
             return chat > 0;
         }},
        {60, "BotQueueConsoleMessage",
         [&] {
             // This one message serves the next three entries, which count it, fetch it and remove
             // it by the handle fetched. The order 60, 63, 62, 61 therefore matters.
             be->BotQueueConsoleMessage(chat, 3, "hi there");
             return BotChatStateFromHandle(chat)->numConsoleMessages == 1;
         }},
        {63, "BotNumConsoleMessages", [&] { return be->BotNumConsoleMessages(chat) == 1; }},
        {62, "BotNextConsoleMessage",
         [&] { return be->BotNextConsoleMessage(chat, &message) == message.handle && !strcmp(message.message, "hi there"); }},
        {61, "BotRemoveConsoleMessage",
         [&] {
             be->BotRemoveConsoleMessage(chat, message.handle);
             return be->BotNumConsoleMessages(chat) == 0;
         }},
        {75, "BotLoadChatFile",
         [&] { return be->BotLoadChatFile(chat, "chat_test.c", "tester") == 0 && BotChatStateFromHandle(chat)->chat; }},
        {65, "BotNumInitialChats", [&] { return be->BotNumInitialChats(chat, "free") == 3; }},
        {64, "BotInitialChat",
         [&] {
             // Leaves a chat pending for slots 67 and 69. The pending text counts 11 there, while
             // "hello bob!", as handed out, has 10 characters, so the two expected values are not
             // meant to match.
             be->BotInitialChat(chat, "hello", 0, "bob", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
             return BotChatStateFromHandle(chat)->chatMessage[0] != 0;
         }},
        {67, "BotChatLength", [&] { return be->BotChatLength(chat) == 11; }},
        {69, "BotGetChatMessage",
         [&] {
             // Fetching the text also empties the pending chat, which slot 66 relies on when it
             // expects a length of 0.
             be->BotGetChatMessage(chat, buf, sizeof(buf));
             return !strcmp(buf, "hello bob!");
         }},
        // no reply chats are loaded: no reply, and nothing pending changes
        {66, "BotReplyChat",
         [&] {
             return be->BotReplyChat(chat, "hello bot", 1, 1, "a", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0 &&
                    be->BotChatLength(chat) == 0;
         }},
        {68, "BotEnterChat",
         [&] {
             // Slot 69 took the earlier chat, so a new one has to be pending before it can be
             // entered. Slot 65 counts three texts of the type "free", so only the start of the
             // command is compared.
             be->BotInitialChat(chat, "free", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
             commands.clear();
             be->BotEnterChat(chat, kClient, 0);
             return commands.find(std::to_string(kClient) + ": say ") == 0;
         }},
        {70, "StringContains", [&] { return be->StringContains("abcdef", "cd", 1) == 2; }},
        {71, "BotFindMatch", [&] { return be->BotFindMatch("bob says hello", &match, 1) == 1 && match.type == 2; }},
        {72, "BotMatchVariable",
         [&] {
             // Reads from the match that slot 71 filled, where variable 0 is the name before
             // "says".
             be->BotMatchVariable(&match, 0, buf, sizeof(buf));
             return !strcmp(buf, "bob");
         }},
        {73, "UnifyWhiteSpaces",
         [&] {
             strcpy(buf, "a  \t b");
             be->UnifyWhiteSpaces(buf);
             return !strcmp(buf, "a b");
         }},
        {74, "BotReplaceSynonyms",
         [&] {
             strcpy(buf, "u lol");
             be->BotReplaceSynonyms(buf, 1);
             return !strcmp(buf, "you laughing out loud");
         }},
        {76, "BotSetChatGender",
         [&] {
             be->BotSetChatGender(chat, CHATGENDER_FEMALE);
             return BotChatStateFromHandle(chat)->gender == CHATGENDER_FEMALE;
         }},
        {77, "BotSetChatName",
         [&] {
             be->BotSetChatName(chat, "Zed");
             return !strcmp(BotChatStateFromHandle(chat)->name, "Zed");
         }},
        {59, "BotFreeChatState",
         [&] {
             // The last use of chat: a freed handle must be refused by the lookup.
             be->BotFreeChatState(chat);
             return TH_Printed([&] { BotChatStateFromHandle(chat); }).find("invalid chat state") != std::string::npos;
         }},
        // goals and items
        {105, "BotAllocGoalState",
         [&] {
             goals = be->BotAllocGoalState(kClient);
             return goals > 0;
         }},
        {98, "BotInitLevelItems",
         [&] {
             be->BotInitLevelItems();
             // Only the health counts as a level item; the camp spot and the map location are kept
             // apart from it.
             return numlevelitems == 1;
         }},
        {99, "BotUpdateEntityItems",
         [&] {
             botEntityUpdate_t s{};
             s.type = ENTITYTYPE_ITEM;
             s.modelIndex = 1;  // the shared configuration's health
             SetVec(s.origin, {160, 0, 140});
             // An item is tied to an entity only once it is at rest, that is, when two updates in
             // a row give the same origin. One frame would leave level item 1 without its entity.
             for (int f = 0; f < 2; f++) {
                 be->Export_BotLibStartFrame(AAS_Time() + 0.05f);
                 be->Export_BotLibUpdateEntity(5, &s);
                 be->BotUpdateEntityItems();
             }
             return BotLevelItemWithNumber(1)->entityNum == 5;
         }},
        {93, "BotGetLevelItemGoal",
         [&] { return be->BotGetLevelItemGoal(-1, "Health", &goal) == 1 && goal.number == 1 && goal.areaNum == 2; }},
        {86, "BotGoalName",
         [&] {
             be->BotGoalName(1, buf, sizeof(buf));
             return !strcmp(buf, "Health");
         }},
        {91, "BotTouchingGoal", [&] { return be->BotTouchingGoal(goal.origin, &goal) == 1 && be->BotTouchingGoal(inShaft, &goal) == 0; }},
        {94, "BotGetNextCampSpotGoal",
         [&] {
             // Starts the search at 0 and gets 1, the number to pass in for the spot after this
             // one.
             botGoal_t g{};
             return be->BotGetNextCampSpotGoal(0, &g) == 1 && g.origin[0] == 200;
         }},
        {95, "BotGetMapLocationGoal",
         [&] {
             botGoal_t g{};
             return be->BotGetMapLocationGoal("ledge", &g) == 1 && g.origin[0] == 100;
         }},
        {81, "BotPushGoal",
         [&] {
             be->BotPushGoal(goals, &goal);
             return top() == 1;
         }},
        {87, "BotGetTopGoal", [&] { return be->BotGetTopGoal(goals, &got) == 1 && got.areaNum == 2; }},
        {88, "BotGetSecondGoal",
         [&] {
             botGoal_t g = goal;
             // The copy numbered 7 goes on top of goal 1, which makes goal 1 the second. Slot 82
             // then pops the 7 and has to find 1 on top again.
             g.number = 7;
             be->BotPushGoal(goals, &g);
             return be->BotGetSecondGoal(goals, &got) == 1 && got.number == 1;
         }},
        {82, "BotPopGoal",
         [&] {
             be->BotPopGoal(goals);
             return top() == 1;
         }},
        {83, "BotEmptyGoalStack",
         [&] {
             be->BotEmptyGoalStack(goals);
             return top() == 0;
         }},
        {78, "BotResetGoalState",
         [&] {
             // Slot 83 has just emptied the stack, so a goal is pushed first to give the reset
             // something to clear.
             be->BotPushGoal(goals, &goal);
             be->BotResetGoalState(goals);
             return top() == 0;
         }},
        {97, "BotSetAvoidGoalTime",
         [&] {
             // Slot 96 expects exactly 4 seconds left, so no entry that advances the library's
             // time may come between the two.
             be->BotSetAvoidGoalTime(goals, 1, 4);
             return BotGoalStateFromHandle(goals)->avoidGoals[0] == 1;
         }},
        {96, "BotAvoidGoalTime", [&] { return be->BotAvoidGoalTime(goals, 1) == 4; }},
        {80, "BotRemoveFromAvoidGoals",
         [&] {
             be->BotRemoveFromAvoidGoals(goals, 1);
             return be->BotAvoidGoalTime(goals, 1) == 0;
         }},
        {79, "BotResetAvoidGoals",
         [&] {
             // Slot 80 has removed the goal from the list, so it is entered again before the
             // reset.
             be->BotSetAvoidGoalTime(goals, 1, 4);
             be->BotResetAvoidGoals(goals);
             return be->BotAvoidGoalTime(goals, 1) == 0;
         }},
        // the dumps go to the library's log; a bad handle is reported
        {84, "BotDumpAvoidGoals",
         [&] { return TH_Printed([&] { be->BotDumpAvoidGoals(60); }).find("invalid goal state 60") != std::string::npos; }},
        {85, "BotDumpGoalStack",
         [&] { return TH_Printed([&] { be->BotDumpGoalStack(60); }).find("invalid goal state 60") != std::string::npos; }},
        {100, "BotLoadItemWeights", [&] { return be->BotLoadItemWeights(goals, "bots/table_i.c") == 0 && healthWeight(goals) == 100; }},
        {89, "BotChooseLTGItem", [&] { return be->BotChooseLTGItem(goals, onLedge, inventory, TFL_DEFAULT) == 1 && top() == 1; }},
        {90, "BotChooseNBGItem",
         [&] {
             // Slot 89 left the item on the stack. Clearing it means the goal found on top was put
             // there by this choice.
             be->BotResetGoalState(goals);
             return be->BotChooseNBGItem(goals, onLedge, inventory, TFL_DEFAULT, nullptr, 1000) == 1 && top() == 1;
         }},
        {92, "BotItemGoalInVisButNotVisible",
         [&] {
             botGoal_t g = goal;
             VectorClear(g.mins);
             // The eye is 100 units short of the item at x = 160, and a yaw of 0 looks along x
             // towards it.
             vec3_t eye = {60, 0, 180}, angles = {0, 0, 0};
             be->Export_BotLibStartFrame(AAS_Time() + 0.6f);  // the item not reported for over half a second
             return be->BotItemGoalInVisButNotVisible(kClient, eye, angles, &g) == 1;
         }},
        {104, "BotMutateGoalFuzzyLogic",
         [&] {
             be->BotMutateGoalFuzzyLogic(goals, 1);
             // The weight was 100 when slot 100 loaded it, so any other value shows the mutation.
             return healthWeight(goals) != 100;
         }},
        {102, "BotInterbreedGoalFuzzyLogic",
         [&] {
             other = be->BotAllocGoalState(2);
             child = be->BotAllocGoalState(3);
             be->BotLoadItemWeights(other, "bots/table_i.c");
             be->BotLoadItemWeights(child, "bots/table_i.c");
             // Parents and child start from the same file. The child is mutated first so that its
             // weight is its own, and breeding then has to overwrite it with one made from the
             // parents.
             be->BotMutateGoalFuzzyLogic(child, 1);
             float mutated = healthWeight(child);
             be->BotInterbreedGoalFuzzyLogic(goals, other, child);
             return healthWeight(child) != mutated;
         }},
        // saving weights does nothing, not even the handle check
        {103, "BotSaveGoalFuzzyLogic", [&] { return TH_Printed([&] { be->BotSaveGoalFuzzyLogic(60, "x"); }).empty(); }},
        {101, "BotFreeItemWeights",
         [&] {
             be->BotFreeItemWeights(goals);
             return BotGoalStateFromHandle(goals)->itemWeightConfig == nullptr;
         }},
        {106, "BotFreeGoalState",
         [&] {
             be->BotFreeGoalState(goals);
             // Getting the same handle back proves that its place was released. The states in
             // other and child are still held, so they can't be mistaken for it.
             return be->BotAllocGoalState(kClient) == goals;
         }},
        // movement
        {115, "BotAllocMoveState", [&] { return be->BotAllocMoveState() == h + 1; }},
        {117, "BotInitMoveState",
         [&] {
             InitBot(h + 1, {128, 0, 152.5f}, MOVEFLAG_WALK);
             return State(h + 1)->moveFlags == MOVEFLAG_WALK && State(h + 1)->origin[0] == 128;
         }},
        {118, "BotAddAvoidSpot",
         [&] {
             be->BotAddAvoidSpot(h + 1, zero, 10, 2);
             return State(h + 1)->numAvoidSpots == 1;
         }},
        {108, "BotMoveToGoal",
         [&] {
             botGoal_t g = Goal({0, 0, 32}, 1);
             botMoveResult_t r{};
             be->BotMoveToGoal(&r, h, &g, TFL_DEFAULT);
             // The goal is at the bottom of the shaft and the bot on the ledge, so the way down is
             // to walk off the ledge. The reachability is remembered in h, where slot 113 needs
             // it.
             return r.travelType == TRAVEL_WALKOFFLEDGE && State(h)->lastReachNum == 2;
         }},
        {113, "BotMovementViewTarget",
         [&] {
             botGoal_t g = Goal({0, 0, 32}, 1);
             vec3_t t;
             // Works from the reachability that slot 108 stored in the move state; without one
             // there is no path to look along and the answer would be 0.
             return be->BotMovementViewTarget(h, &g, TFL_DEFAULT, 10, t) == 1;
         }},
        {114, "BotPredictVisiblePosition",
         [&] {
             botGoal_t g = Goal({0, 0, 32}, 1);
             vec3_t t;
             // The position lies at x = 36, four units inside the ledge area that begins at x =
             // 32.
             return be->BotPredictVisiblePosition(onLedge, 2, &g, TFL_DEFAULT, t) == 1 && t[0] == 36;
         }},
        {110, "BotResetAvoidReach",
         [&] {
             be->BotResetAvoidReach(h);
             return State(h)->avoidReach == 0 && State(h)->avoidReachTime == 0;
         }},
        {111, "BotResetLastAvoidReach",
         [&] {
             // Sets the fields by hand so that the result is known: the time goes to 0, and the
             // tries go down by one, from 2 to 1, instead of being cleared.
             State(h)->avoidReachTime = 5, State(h)->avoidReachTries = 2;
             be->BotResetLastAvoidReach(h);
             return State(h)->avoidReachTime == 0 && State(h)->avoidReachTries == 1;
         }},
        {109, "BotMoveInDirection",
         [&] {
             reset();
             vec3_t d = {1, 0, 0};
             return be->BotMoveInDirection(h, d, 300, 0) == 1 && in().speed == 300;
         }},
        {112, "BotReachabilityArea", [&] { return be->BotReachabilityArea(onLedge, kClient) == 2; }},
        {107, "BotResetMoveState",
         [&] {
             // Wipes the bot's state, so the entries that use h come before it.
             be->BotResetMoveState(h);
             return State(h)->origin[0] == 0 && State(h)->client == 0;
         }},
        {116, "BotFreeMoveState",
         [&] {
             be->BotFreeMoveState(h + 1);
             return be->BotAllocMoveState() == h + 1;
         }},
        // weapons
        {122, "BotAllocWeaponState",
         [&] {
             weapons = be->BotAllocWeaponState();
             return weapons > 0;
         }},
        {121, "BotLoadWeaponWeights", [&] { return be->BotLoadWeaponWeights(weapons, BF_WEAPON_WEIGHTS) == 0; }},
        {119, "BotChooseBestFightWeapon",
         [&] {
             int inv[BOTLIB_INVENTORY_SIZE] = {};
             return be->BotChooseBestFightWeapon(weapons, inv) == 1;
         }},
        {120, "BotGetWeaponInfo",
         [&] {
             weaponInfo_t w{};
             be->BotGetWeaponInfo(weapons, 4, &w);
             // The projectile's name is checked too, since weapon 4 has to come back with its
             // projectile data filled in.
             return !strcmp(w.name, "Launcher") && !strcmp(w.proj.name, "rocket");
         }},
        {124, "BotResetWeaponState",
         [&] {
             be->BotResetWeaponState(weapons);
             int inv[BOTLIB_INVENTORY_SIZE] = {};
             // The choice is still weapon 1, so the weights loaded by slot 121 have to survive the
             // reset.
             return be->BotChooseBestFightWeapon(weapons, inv) == 1;
         }},
        {123, "BotFreeWeaponState",
         [&] {
             be->BotFreeWeaponState(weapons);
             return be->BotAllocWeaponState() == weapons;
         }},
        // genetic selection
        {125, "GeneticParentsAndChildSelection",
         [&] {
             float ranks[4] = {1, 2, 3, 4};
             // Starting at -1 shows whether an index was written, as 0 is a valid choice among the
             // four ranks.
             int p1 = -1, p2 = -1, c = -1;
             return be->GeneticParentsAndChildSelection(4, ranks, &p1, &p2, &c) == 1 && p1 != p2 && p1 >= 0 && c >= 0;
         }},
        // library variables and script sources
        {128, "Export_BotLibVarSet",
         [&] {
             be->Export_BotLibVarSet("tablevar", "17");
             return LibVarGetValue("tablevar") == 17;
         }},
        {129, "Export_BotLibVarGet",
         [&] {
             buf[0] = 0;
             be->Export_BotLibVarGet("tablevar", buf, sizeof(buf));
             return !strcmp(buf, "17");
         }},
        {130, "PC_AddGlobalDefine", [&] { return be->PC_AddGlobalDefine("TABLE_DEFINE 1") == 1; }},
        {131, "PC_LoadSourceHandle",
         [&] {
             // The script is loaded by slot 131, read by 133 and 134, and closed by 132, where a
             // second close of the same handle must answer 0.
             Write(home.path, BASEGAME "/table.c", "word 5\n");
             source = be->PC_LoadSourceHandle("table.c");
             return source > 0;
         }},
        {133, "PC_ReadTokenHandle",
         [&] {
             pcToken_t t{};
             return be->PC_ReadTokenHandle(source, &t) == 1 && t.text[0];
         }},
        {134, "PC_SourceFileAndLine",
         [&] {
             char name[1024];
             int line = 0;
             return be->PC_SourceFileAndLine(source, name, &line) == 1 && line > 0;
         }},
        {132, "PC_FreeSourceHandle", [&] { return be->PC_FreeSourceHandle(source) == 1 && be->PC_FreeSourceHandle(source) == 0; }},
        // frames, entities, the test entry
        {135, "Export_BotLibStartFrame",
         [&] {
             float t = AAS_Time();
             return be->Export_BotLibStartFrame(t + 1) == 0 && AAS_Time() == t + 1;
         }},
        {137, "Export_BotLibUpdateEntity",
         [&] {
             botEntityUpdate_t s{};
             s.type = 4;
             s.origin[0] = 100;
             aasEntityInfo_t i;
             be->AAS_EntityInfo(3, &i);
             // Entity 3 is read again after the update, through the comma operator, so the type
             // and origin compared are the new ones and not those from the call above.
             return be->Export_BotLibUpdateEntity(3, &s) == 0 && (be->AAS_EntityInfo(3, &i), i.type == 4 && i.origin[0] == 100);
         }},
        // the test entry does nothing and answers 0
        {138, "BotExportTest", [&] { return be->BotExportTest(0, nullptr, zero, zero) == 0; }},
        {136, "Export_BotLibLoadMap",
         [&] { return TH_Printed([&] { be->Export_BotLibLoadMap("rooms"); }).find("loaded maps/rooms.aas") != std::string::npos; }},
        {127, "Export_BotLibShutdown", [&] { return be->Export_BotLibShutdown() == 0 && !botlibglobals.setup; }},
        {126, "Export_BotLibSetup",
         [&] {
             // Has to follow the shutdown in slot 127, and both come last because the shutdown
             // ends the state the other entries use. The test finishes with the library set up
             // again.
             Setup();
             return botlibglobals.setup == 1;
         }},
    };
    std::set<int> seen;
    for (const SlotCheck &c : checks) {
        std::string said;
        bool works = false;
        // Collects what the entry prints, so that the library's own messages appear with a failure
        // and stay out of a passing run.
        said = TH_Printed([&] { works = c.works(); });
        // A failure doesn't stop the loop. Entries that depend on the failed one may then fail as
        // well, so the first one reported is the one to look at.
        EXPECT_TRUE(works) << c.slot << " " << c.name << "\n" << said;
        // insert reports false for a number already in the set, which catches a slot listed twice.
        EXPECT_TRUE(seen.insert(c.slot).second) << c.slot;
    }
    // Fails for any export without an entry, so the table can't fall behind when
    // BOTLIB_NUM_EXPORTS grows.
    for (int slot = 0; slot < BOTLIB_NUM_EXPORTS; slot++) EXPECT_TRUE(seen.count(slot)) << "slot " << slot << " is not checked";
}
