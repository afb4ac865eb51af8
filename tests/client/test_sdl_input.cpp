// The SDL input layer under SDL's dummy video driver: SDL events pushed into
// SDL's queue and virtual joysticks become the engine's system events.
#include <SDL.h>

#include <string>
#include <vector>

#include "client/client_local.h"
#include "support/harness.h"
#include "support/renderer_fixture.h"

static int testNow;  // the input layer's clock in these tests
// Time stands still unless a test assigns testNow, so delays can be stepped through exactly and
// without waiting.
static int TestClock(void) { return testNow; }
// Raised by the stub vid_restart command that SetUp registers. It moves when the command buffer
// runs, not at the moment the restart is queued.
static int vidRestarts;

// Starts the engine core, a hidden-driver SDL window and the input layer anew for each test. A
// test pushes SDL events with the Push helpers, calls Frame() to run the layer once, and compares
// the returned texts with the exact list it expects, so an extra, missing or reordered event fails
// it.
class InputTest : public ::testing::Test {
   protected:
    SDL_Window *window = nullptr;

    void SetUp() override {
        // SDL picks its video driver inside SDL_Init, so this has to come first.
        TH_UseDummySdl();
        TH_StartCore();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("input test", 0, 0, 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        testNow = 1000;
        // Goes in before IN_Init, so that the layer does not start on real time and then jump to
        // the test's clock.
        in_clock = TestClock;
        vidRestarts = 0;
        // Stands in for the real restart: it just counts, which leaves the window and the layer
        // untouched while the resize test runs.
        Cmd_AddCommand("vid_restart", [] { vidRestarts++; });
        clc.state = CONN_DISCONNECTED;
        IN_Init(window);
        Settle();
    }

    void TearDown() override {
        // The layer goes down while its window and SDL still exist; both are destroyed further
        // below.
        IN_Shutdown();
        // Bindings, catcher, clc, cls and in_clock are globals that outlive the fixture object.
        // Left as they are, a "+forward" binding or an active console from one test would change
        // what the next one receives.
        for (int k = 0; k < MAX_KEYS; k++) Key_SetBinding(k, "");
        Key_SetCatcher(0);
        memset(&clc, 0, sizeof(clc));
        memset(&cls, 0, sizeof(cls));
        in_clock = Sys_Milliseconds;
        SDL_DestroyWindow(window);
        SDL_Quit();
        TH_StopCore();
    }

    // Lets SDL's own start-up events pass and forgets what they queued.
    void Settle() {
        // Pumping first moves waiting system events into SDL's queue, where the flush can drop
        // them. Without it the next IN_Frame could still collect them. The Frame() at the end then
        // empties the engine's own queue.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Frame();
    }

    // One input frame; the system events it queued, one text each:
    // "K key down", "C char", "M dx dy", "A axis value".
    static std::vector<std::string> Frame() {
        // Runs the layer exactly once, then drains the engine's queue until it reports SYSEV_NONE.
        // Nothing is left over for the next call, so each result belongs to one input frame.
        IN_Frame();
        std::vector<std::string> out;
        for (;;) {
            queuedEvent_t e = Com_GetEvent();
            // Whoever takes an event owns its payload, so it is freed here even though the text
            // never shows it.
            if (e.evPtr) Z_Free(e.evPtr);
            char text[64];
            switch (e.evType) {
                case SYSEV_NONE:
                    return out;
                case SYSEV_KEY:
                    snprintf(text, sizeof(text), "K %d %d", e.evValue, e.evValue2);
                    break;
                case SYSEV_CHAR:
                    snprintf(text, sizeof(text), "C %d", e.evValue);
                    break;
                case SYSEV_MOUSE:
                    snprintf(text, sizeof(text), "M %d %d", e.evValue, e.evValue2);
                    break;
                case SYSEV_JOYSTICK_AXIS:
                    snprintf(text, sizeof(text), "A %d %d", e.evValue, e.evValue2);
                    break;
                default:
                    // An unexpected event type still yields a text, so it breaks the comparison
                    // instead of vanishing.
                    snprintf(text, sizeof(text), "? %d", e.evType);
                    break;
            }
            out.push_back(text);
        }
    }

    // A pushed event does not alter SDL's own keyboard state, so modifiers have to travel in
    // keysym.mod. SDL_PushEvent copies the event, which is why a local variable is enough here and
    // in the other helpers.
    static void PushKey(SDL_Scancode sc, SDL_Keycode sym, bool down, Uint16 mod = 0, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    // The text field of an SDL event has a fixed size and longer text is cut. The longest used
    // here is 10 bytes.
    static void PushText(const char *text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        Y_strncpyz(e.text.text, text, sizeof(e.text.text));
        SDL_PushEvent(&e);
    }
    // For a resize, data1 and data2 are the new width and height; the other window events used
    // here leave them at 0.
    static void PushWindow(Uint8 event, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        SDL_PushEvent(&e);
    }
    // Fills in just the relative motion; the absolute position stays 0.
    static void PushMotion(int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }
};

using Events = std::vector<std::string>;

TEST_F(InputTest, DigitRowArrivesByScanCodeWhateverTheKeyCode) {
    // an AZERTY row: & é " ' ( - è _ ç à
    const SDL_Keycode azerty[10] = {'&', 0xe9, '"', '\'', '(', '-', 0xe8, '_', 0xe7, 0xe0};
    for (int i = 0; i < 10; i++) {
        // SDL numbers the scan codes of the row 1 to 9 and then 0 without a gap, so adding i walks
        // along it from left to right.
        PushKey((SDL_Scancode)(SDL_SCANCODE_1 + i), azerty[i], true);
        PushKey((SDL_Scancode)(SDL_SCANCODE_1 + i), azerty[i], false);
        // The last key of the row is 0. For i = 1 the key code is 0xe9, yet the expected key is
        // '1' + 1 = 50, the character 2.
        int digit = i == 9 ? '0' : '1' + i;
        EXPECT_EQ(Frame(), (Events{"K " + std::to_string(digit) + " 1", "K " + std::to_string(digit) + " 0"}))
            << "scan code " << SDL_SCANCODE_1 + i;
    }
}

TEST_F(InputTest, KeyCodesTranslate) {
    struct {
        SDL_Scancode sc;
        SDL_Keycode sym;
        int key;
    } cases[] = {
        {SDL_SCANCODE_A, 'a', 'a'},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, K_ENTER},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, K_DEL},
        {SDL_SCANCODE_F13, SDLK_F13, K_F1 + 12},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, K_KP_5},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, K_KP_INS},
        {SDL_SCANCODE_RGUI, SDLK_RGUI, K_WINDOWS},
        {SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, K_MENU},
        {SDL_SCANCODE_RALT, SDLK_RALT, K_ALT},
        {SDL_SCANCODE_SEMICOLON, 0xf6, (int)K_WORLD_0 + (int)SDL_SCANCODE_SEMICOLON},  // a non-ASCII character key
    };
    for (const auto &c : cases) {
        PushKey(c.sc, c.sym, true);
        // Just the press is pushed, and exactly one text must come back: a key event alone
        // produces no character, since characters arrive as separate text events.
        EXPECT_EQ(Frame(), (Events{"K " + std::to_string(c.key) + " 1"})) << "key code " << c.sym;
    }
    // a key code from the scan-code range without a key gives nothing
    PushKey(SDL_SCANCODE_AUDIONEXT, SDLK_AUDIONEXT, true);
    EXPECT_EQ(Frame(), Events{});
}

TEST_F(InputTest, ConsoleKeySwallowsItsCharacter) {
    PushKey(SDL_SCANCODE_GRAVE, '`', true);
    PushText("`");
    PushKey(SDL_SCANCODE_GRAVE, '`', false);
    // The text event lies between press and release but leaves no "C 96": the console key's press
    // makes the layer drop the character that follows it.
    EXPECT_EQ(Frame(), (Events{"K 365 1", "K 365 0"}));

    // a console character typed otherwise (a dead key, another layout) toggles too
    PushText("~");
    // No key event came with this text, so the layer makes up both the press and the release
    // itself.
    EXPECT_EQ(Frame(), (Events{"K 365 1", "K 365 0"}));

    // entries by key name
    Cvar_Set("cl_consoleKeys", "F1");
    // The new list replaces the default and takes effect without a restart: F1 now gives 365,
    // while the grave key is an ordinary key again, with its own code 96 and its character.
    PushKey(SDL_SCANCODE_F1, SDLK_F1, true);
    PushKey(SDL_SCANCODE_GRAVE, '`', true);
    PushText("`");
    EXPECT_EQ(Frame(), (Events{"K 365 1", "K 96 1", "C 96"}));
}

TEST_F(InputTest, RepeatsOnlyWithACatcherAndControlCharacters) {
    // With no catcher set, a held key's repeats are dropped. The same event passes below once the
    // console catches keys.
    PushKey(SDL_SCANCODE_A, 'a', true, 0, true);
    EXPECT_EQ(Frame(), Events{});
    Key_SetCatcher(KEYCATCH_CONSOLE);
    PushKey(SDL_SCANCODE_A, 'a', true, 0, true);
    // With Ctrl held, the letter also types a control character: 'c' - 'a' + 1 = 3. Backspace
    // likewise types 8 after its key 127, with no text event pushed for either.
    PushKey(SDL_SCANCODE_C, 'c', true, KMOD_LCTRL);
    PushKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, true);
    EXPECT_EQ(Frame(), (Events{"K 97 1", "K 99 1", "C 3", "K 127 1", "C 8"}));
}

TEST_F(InputTest, TextDecodesUtf8) {
    // One character each of one, two, three and four bytes. For the second, 0xc3 gives 3 and 0xa9
    // gives 0x29, so 3 * 64 + 41 = 233.
    PushText("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(Frame(), (Events{"C 97", "C 233", "C 8364", "C 128512"}));
    // a sequence cut short by the end of the text types nothing
    PushText("z\xe2\x82");
    EXPECT_EQ(Frame(), (Events{"C 122"}));

    Cvar_Set("developer", "1");
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, \x80 and the b would be read as a single escape.
    PushText(
        "\x80"
        "b\xff");
    // Each bad lead byte is reported and skipped on its own, so decoding picks up again at the b
    // between them (98).
    std::string printed = TH_Printed([] { EXPECT_EQ(Frame(), (Events{"C 98"})); });
    EXPECT_NE(printed.find("Unrecognised UTF-8 lead byte: 0x80\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Unrecognised UTF-8 lead byte: 0xff\n"), std::string::npos) << printed;
}

TEST_F(InputTest, MouseButtonsAndWheel) {
    // SDL counts left, middle, right, while the engine's key numbers run left 178, right 179,
    // middle 180; hence 180 before 179 in the expected list. Button 6 lies past SDL's two named
    // extra buttons and still gets a key, 219.
    for (int b = 1; b <= 6; b++) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = (Uint8)b;
        e.button.state = SDL_PRESSED;
        SDL_PushEvent(&e);
    }
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
    // Cleared because the event is a union: leftover button fields would otherwise be read as
    // wheel data.
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    SDL_PushEvent(&e);
    // Two notches down in one event still give one press and release of 183. The sign picks the
    // key; the size does not repeat it.
    e.wheel.y = -2;
    SDL_PushEvent(&e);
    EXPECT_EQ(Frame(), (Events{"K 178 1", "K 180 1", "K 179 1", "K 181 1", "K 182 1", "K 219 1", "K 178 0", "K 184 1", "K 184 0", "K 183 1",
                               "K 183 0"}));
}

TEST_F(InputTest, KeyboardDebugLine) {
    Cvar_Set("in_keyboardDebug", "1");
    PushKey(SDL_SCANCODE_A, 'a', true, KMOD_LSHIFT | KMOD_NUM);
    PushKey(SDL_SCANCODE_A, 'a', false);
    std::string printed = TH_Printed([] { Frame(); });
    // The whole output is compared, so no other line may be printed. A press starts with "+", a
    // release with a space, and the release shows no modifiers because it was pushed with none.
    EXPECT_EQ(printed,
              "+ Scancode: 0x04(A) Sym: 0x61(A) KMOD_LSHIFT KMOD_NUM Y:0x61(a)\n"
              "  Scancode: 0x04(A) Sym: 0x61(A) Y:0x61(a)\n");
}

TEST_F(InputTest, MouseCaptureDecision) {
    // the dummy window starts without input focus: released, no motion
    EXPECT_EQ(Cvar_VariableIntegerValue("com_unfocused"), 1);
    // Pushed while unfocused and again once captured: the same motion gives nothing here and "M 5
    // -3" below.
    PushMotion(5, -3);
    EXPECT_EQ(Frame(), Events{});
    EXPECT_FALSE(IN_MouseCaptured());

    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    Frame();
    EXPECT_EQ(Cvar_VariableIntegerValue("com_unfocused"), 0);
    // The focus event updates com_unfocused in its own frame; a further frame lets the capture
    // decision be made with the new value.
    Frame();
    EXPECT_TRUE(IN_MouseCaptured());
    PushMotion(5, -3);
    EXPECT_EQ(Frame(), (Events{"M 5 -3"}));

    // In a window, an open console or a connecting or loading client lets the mouse go; fullscreen
    // keeps it captured in the console and loading rows. Without a connection it stays captured.
    struct {
        int state;
        int catcher;
        const char *fullscreen;
        bool captured;
    } cases[] = {
        {CONN_ACTIVE, 0, "0", true},
        {CONN_ACTIVE, KEYCATCH_CONSOLE, "0", false},
        {CONN_ACTIVE, KEYCATCH_CONSOLE, "1", true},
        {CONN_CONNECTING, 0, "0", false},
        {CONN_LOADING, 0, "0", false},
        {CONN_LOADING, 0, "1", true},
        {CONN_DISCONNECTED, 0, "0", true},
    };
    // Every row sets all three inputs, so none depends on the row before. Focus stays as gained
    // above.
    for (const auto &c : cases) {
        clc.state = (connState_t)c.state;
        Key_SetCatcher(c.catcher);
        Cvar_Set("r_fullscreen", c.fullscreen);
        Frame();
        EXPECT_EQ(IN_MouseCaptured(), c.captured) << "state " << c.state << " catcher " << c.catcher;
        EXPECT_EQ(cls.glconfig.fullscreenFlag, atoi(c.fullscreen));
    }
    Cvar_Set("r_fullscreen", "0");

    // The last row left the mouse captured, so the release can only come from losing focus.
    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    Frame();
    Frame();
    EXPECT_FALSE(IN_MouseCaptured());
    EXPECT_EQ(Cvar_VariableIntegerValue("com_unfocused"), 1);

    // without the mouse nothing is ever captured
    Cvar_Set("in_mouse", "0");
    // Focus returns after the restart, in a state that captured the mouse before, which leaves
    // in_mouse as the reason it now stays free.
    IN_Restart();
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    Frame();
    Frame();
    EXPECT_FALSE(IN_MouseCaptured());
}

TEST_F(InputTest, ResizesGiveOneDelayedRestart) {
    PushWindow(SDL_WINDOWEVENT_RESIZED, 800, 600);
    Frame();
    testNow = 1400;
    PushWindow(SDL_WINDOWEVENT_RESIZED, 900, 700);
    Frame();
    testNow = 1900;
    PushWindow(SDL_WINDOWEVENT_RESIZED, 1024, 768);
    Frame();
    // The size is stored as soon as the event is handled; it is the restart alone that waits.
    EXPECT_STREQ(Cvar_VariableString("r_mode"), "-1");
    EXPECT_EQ(Cvar_VariableIntegerValue("r_customwidth"), 1024);
    EXPECT_EQ(Cvar_VariableIntegerValue("r_customheight"), 768);
    // The loop steps the layer's clock itself, through 1900, 2150, 2400 and 2650. Each resize
    // starts the wait of 1000 ms again, so the one at 1900 moves the restart to 2900; counted from
    // the first resize it would have come at 2000.
    for (testNow = 1900; testNow < 2900; testNow += 250) {
        Frame();
        // The layer queues vid_restart as a command, so the counter cannot move until the buffer
        // is executed.
        Cbuf_Execute();
        EXPECT_EQ(vidRestarts, 0) << "at " << testNow;
    }
    testNow = 2900;
    Frame();
    Cbuf_Execute();
    EXPECT_EQ(vidRestarts, 1);
    // Well past the delay again: the pending restart was used up and does not repeat.
    testNow = 5000;
    Frame();
    Cbuf_Execute();
    EXPECT_EQ(vidRestarts, 1);

    // the current size, or fullscreen, schedules nothing
    cls.glconfig.windowWidth = 1024;
    cls.glconfig.windowHeight = 768;
    // Serves as a marker: a resize that was acted on would turn it into -1, as above.
    Cvar_Set("r_mode", "3");
    PushWindow(SDL_WINDOWEVENT_RESIZED, 1024, 768);
    Frame();
    Cvar_Set("r_fullscreen", "1");
    PushWindow(SDL_WINDOWEVENT_RESIZED, 640, 480);
    Frame();
    // Far beyond any delay the two events could have started, so a restart wrongly scheduled would
    // show up now.
    testNow = 9000;
    Frame();
    Cbuf_Execute();
    EXPECT_EQ(vidRestarts, 1);
    EXPECT_STREQ(Cvar_VariableString("r_mode"), "3");
}

TEST_F(InputTest, MinimiseAndFocus) {
    struct {
        Uint8 event;
        const char *cvar;
        int value;
    } steps[] = {
        {SDL_WINDOWEVENT_MINIMIZED, "com_minimized", 1},    {SDL_WINDOWEVENT_RESTORED, "com_minimized", 0},
        {SDL_WINDOWEVENT_MINIMIZED, "com_minimized", 1},    {SDL_WINDOWEVENT_MAXIMIZED, "com_minimized", 0},
        {SDL_WINDOWEVENT_FOCUS_GAINED, "com_unfocused", 0}, {SDL_WINDOWEVENT_FOCUS_LOST, "com_unfocused", 1},
    };
    // The steps build on each other. Minimising is repeated so that both restoring and maximising
    // start from 1, and focus is gained before it is lost because the window starts unfocused.
    for (const auto &s : steps) {
        PushWindow(s.event);
        Frame();
        EXPECT_EQ(Cvar_VariableIntegerValue(s.cvar), s.value) << "event " << (int)s.event;
    }
}

TEST_F(InputTest, StartNeedsSdlVideo) {
    IN_Shutdown();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The layer raises an engine error instead of returning a failure, so the call is wrapped to
    // catch it and read its text.
    thError_t e = TH_Catch([&] { IN_Init(window); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "IN_Init called before SDL_Init( SDL_INIT_VIDEO )");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    IN_Init(window);
}

// ===========================================================================
// joysticks and game controllers
// ===========================================================================

class JoystickTest : public InputTest {
   protected:
    // Null until opened: gtest calls TearDown even when SetUp fails halfway, and the null checks
    // there skip a device that was never opened.
    SDL_Joystick *pad = nullptr, *plain = nullptr;  // our handles on the virtual devices
    int padIndex = -1, plainIndex = -1;

    void SetUp() override {
        InputTest::SetUp();
        // the dummy window never has keyboard focus, without which SDL drops joystick input
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();

        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;  // every button and axis in SDL's order
        // One bit for each axis: six axes give 0x3f.
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "test pad";
        padIndex = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(padIndex, 0) << SDL_GetError();

        // Cleared so that the pad's button and axis masks do not carry over to the plain stick.
        desc = SDL_VirtualJoystickDesc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 4;
        // More than the 16 buttons the layer reads, so that a test can press one beyond the limit.
        desc.nbuttons = 20;
        desc.nhats = 2;
        desc.name = "test stick";
        plainIndex = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(plainIndex, 0) << SDL_GetError();

        pad = SDL_JoystickOpen(padIndex);
        plain = SDL_JoystickOpen(plainIndex);
        ASSERT_TRUE(pad && plain) << SDL_GetError();
        // the triggers rest at the bottom of their range
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        // Virtual values take effect on an update. Without the resting values a trigger's raw 0 is
        // the middle of its range and would read as half pulled.
        SDL_JoystickUpdate();
        // The base SetUp has already started the layer, so this counts from the restart that
        // Open() does.
        Cvar_Set("in_joystick", "1");
    }

    void TearDown() override {
        if (pad) SDL_JoystickClose(pad);
        if (plain) SDL_JoystickClose(plain);
        // The plain stick was attached last and has the higher index. Detaching the pad first
        // would shift that index down and make plainIndex stale.
        SDL_JoystickDetachVirtual(plainIndex);
        SDL_JoystickDetachVirtual(padIndex);
        InputTest::TearDown();  // SDL_Quit ends the subsystems whatever their counts
    }

    // Opens the device at index with the layer, as a restart does. A restart
    // quits both joystick subsystems once (two references of the joystick
    // one): the test adds them first, so that the virtual devices live on.
    void Open(int index) {
        Cvar_Set("in_joystickNo", std::to_string(index).c_str());
        // Starting the game controller subsystem also starts the joystick one, so two calls add
        // two references to each.
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        IN_Restart();
        Settle();
        Settle();
    }
};

TEST_F(JoystickTest, OpensAndListsJoysticks) {
    Cvar_Set("developer", "1");
    std::string printed = TH_Printed([&] { Open(padIndex); });
    EXPECT_NE(printed.find("Is gamepad: Yes\n"), std::string::npos) << printed;
    std::string list = Cvar_VariableString("in_availableJoysticks");
    EXPECT_NE(list.find("test pad\n"), std::string::npos) << list;
    EXPECT_NE(list.find("test stick\n"), std::string::npos) << list;

    printed = TH_Printed([&] { Open(plainIndex); });
    EXPECT_NE(printed.find("Is gamepad: No\n"), std::string::npos) << printed;

    // An index beyond the device list falls back to joystick 0, and the cvar is rewritten to
    // match.
    printed = TH_Printed([&] { Open(40); });
    EXPECT_STREQ(Cvar_VariableString("in_joystickNo"), "0");
    EXPECT_NE(printed.find("Joystick 0 opened\n"), std::string::npos) << printed;

    Cvar_Set("in_joystick", "0");
    printed = TH_Printed([&] { Open(padIndex); });
    EXPECT_NE(printed.find("Joystick is not active.\n"), std::string::npos) << printed;
    // The device still changes state through the test's own handle; the layer, having opened
    // nothing, reports none of it.
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_EQ(Frame(), Events{});
}

TEST_F(JoystickTest, GamepadButtonsAndStickKeys) {
    Open(padIndex);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    // Keys follow SDL's button order from 340: A is button 0, the right of the pad is button 14,
    // hence 354.
    EXPECT_EQ(Frame(), (Events{"K 340 1", "K 354 1"}));
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
    // The pad's right button is still held and gives no second press: events come from changes,
    // not from states.
    EXPECT_EQ(Frame(), (Events{"K 340 0"}));

    // full left, then full right within one frame: the left key up, then the right one down
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    EXPECT_EQ(Frame(), (Events{"K 355 1"}));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_EQ(Frame(), (Events{"K 355 0", "K 356 1"}));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(Frame(), (Events{"K 356 0"}));

    // joy_threshold is a dead zone
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767 / 10);
    EXPECT_EQ(Frame(), Events{});
    Cvar_Set("joy_threshold", "0.05");
    EXPECT_EQ(Frame(), (Events{"K 362 1"}));

    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_EQ(Frame(), (Events{"K 364 1"}));
    // a dead zone of the whole range: everything rests
    Cvar_Set("joy_threshold", "1");
    EXPECT_EQ(Frame(), (Events{"K 362 0", "K 364 0"}));
}

TEST_F(JoystickTest, GamepadAnalogAxes) {
    Cvar_Set("in_joystickUseAnalog", "1");
    Cvar_Set("j_forward_axis", "1");
    Cvar_Set("j_forward", "-0.25");
    // Just the up direction is bound, and that splits the stick's vertical axis: up arrives as
    // axis values, down as key 358.
    Key_SetBinding(Key_StringToKeynum("PAD0_LEFTSTICK_UP"), "+forward");
    Open(padIndex);

    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32767);
    EXPECT_EQ(Frame(), (Events{"A 1 -32767"}));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -16384);
    Events half = Frame();
    ASSERT_EQ(half.size(), 1u);
    // A prefix test: it asks for one negative value on axis 1 and leaves its exact size open.
    EXPECT_EQ(half[0].rfind("A 1 -", 0), 0u) << half[0];
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    EXPECT_EQ(Frame(), (Events{"A 1 0"}));
    // An unchanged axis is not sent again.
    EXPECT_EQ(Frame(), Events{});

    // the unbound down direction stays a key
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    EXPECT_EQ(Frame(), (Events{"K 358 1"}));
}

TEST_F(JoystickTest, PlainJoystickHatsButtonsAxes) {
    Open(plainIndex);
    // a diagonal gives both keys, the vertical one first
    SDL_JoystickSetVirtualHat(plain, 0, SDL_HAT_RIGHTUP);
    EXPECT_EQ(Frame(), (Events{"K 213 1", "K 214 1"}));
    SDL_JoystickSetVirtualHat(plain, 0, SDL_HAT_LEFTDOWN);
    // Going straight to the opposite diagonal releases both old keys before the new ones go down.
    EXPECT_EQ(Frame(), (Events{"K 213 0", "K 214 0", "K 215 1", "K 216 1"}));
    SDL_JoystickSetVirtualHat(plain, 0, SDL_HAT_CENTERED);
    SDL_JoystickSetVirtualHat(plain, 1, SDL_HAT_UP);
    EXPECT_EQ(Frame(), (Events{"K 215 0", "K 216 0", "K 209 1"}));

    // only the first 16 buttons
    SDL_JoystickSetVirtualButton(plain, 3, 1);
    SDL_JoystickSetVirtualButton(plain, 17, 1);
    // Button 3 gives 188; button 17 gives no event at all.
    EXPECT_EQ(Frame(), (Events{"K 188 1"}));

    SDL_JoystickSetVirtualAxis(plain, 0, -16384);
    SDL_JoystickSetVirtualAxis(plain, 2, 3000);  // inside the dead zone
    EXPECT_EQ(Frame(), (Events{"K 134 1"}));
    SDL_JoystickSetVirtualAxis(plain, 0, 0);
    SDL_JoystickSetVirtualAxis(plain, 3, 32767);
    // As on the gamepad, the old key comes up before the new one goes down, even though they
    // belong to different axes.
    EXPECT_EQ(Frame(), (Events{"K 134 0", "K 204 1"}));

    // analog: raw values, 0 inside the dead zone
    Cvar_Set("in_joystickUseAnalog", "1");
    SDL_JoystickSetVirtualAxis(plain, 1, 20000);
    SDL_JoystickSetVirtualAxis(plain, 3, 1000);
    // Axis 3 was held as key 204 when the mode changed. Its 1000 lies in the dead zone, so the key
    // is released and no axis event is sent for it.
    EXPECT_EQ(Frame(), (Events{"A 1 20000", "K 204 0"}));
}
