// goal_fixture.h -- item and goal tests over builder maps whose entity text
// holds items: the level item list read back, entity text, item
// configurations written by the test, and item entities reported to the
// library as the game reports them every frame.
#pragma once

#include "bots/aas_fixture.h"

// The model indexes of the shared "items.c".
enum { MODEL_HEALTH = 1, MODEL_ARMOR = 2, MODEL_LAUNCHER = 3 };

class BotItemsTest : public AasRowTest {
  protected:
    struct item_t {
        int number;
        std::string classname;
        int flags, goalAreaNum, entityNum;
        float timeout;
    };

    // The level item list, head first.
    static std::vector<item_t> Items() {
        std::vector<item_t> items;
        for (levelItem_t *li = levelitems; li; li = li->next)
            items.push_back({li->number, itemconfig->itemInfos[li->itemInfo].classname, li->flags, li->goalAreaNum, li->entityNum, li->timeout});
        return items;
    }
    static levelItem_t *Item(int number) { return BotLevelItemWithNumber(number); }

    // The three-room map (AF_ThreeRooms) with these entities after the worldspawn.
    void LoadRooms(const std::string &entities, std::string *printed = nullptr) {
        AF_ThreeRooms(mb);
        LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n" + entities, printed);
    }

    static std::string Entity(const char *classname, const char *origin, const std::string &more = "") {
        return std::string("{\n\"classname\" \"") + classname + "\"\n" + (origin ? std::string("\"origin\" \"") + origin + "\"\n" : "") + more +
               "}\n";
    }

    // Loads the configuration text through the goal setup; its result and what it printed.
    int SetupWith(const std::string &text, std::string *said) {
        WriteBotFile("test_items.c", text);
        be->Export_BotLibVarSet("itemconfig", "test_items.c");
        BotShutdownGoalAI();
        int result = -1;
        *said = TH_Printed([&] { result = BotSetupGoalAI(); });
        return result;
    }

    // Reports an item entity to the library at the point, as the game does
    // each frame, after a library frame at `time`.
    void ReportItem(float time, int ent, int model, mbVec3 at) {
        ASSERT_EQ(be->Export_BotLibStartFrame(time), 0);
        botEntityUpdate_t state{};
        state.type = ENTITYTYPE_ITEM;
        state.modelIndex = model;
        state.origin[0] = at.x;
        state.origin[1] = at.y;
        state.origin[2] = at.z;
        for (int i = 0; i < 3; i++) {
            state.mins[i] = -15;
            state.maxs[i] = 15;
        }
        ASSERT_EQ(be->Export_BotLibUpdateEntity(ent, &state), 0);
        be->BotUpdateEntityItems();
    }
};
