// console_fixture.h -- the client started in process for key, field and
// console tests: key state, console ring and history reset, the key
// commands registered, commands that record the lines they run, and the
// glyphs the test renderer was asked to draw.
#pragma once

#include <string>
#include <vector>

#include "client/client_fixture.h"

// One small or big character the renderer drew, decoded from its
// stretched-picture line in the call log.
struct drawnGlyph_t {
    float x, y, w, h;
    int ch;
};

// Glyphs drawn with the character set since the renderer's log was cleared.
inline std::vector<drawnGlyph_t> TH_Glyphs() {
    std::vector<drawnGlyph_t> out;
    std::string log = TH_RendererLog();
    size_t pos = 0;
    while ((pos = log.find("StretchPic(", pos)) != std::string::npos) {
        float x, y, w, h, s1, t1, s2, t2;
        int shader;
        if (sscanf(log.c_str() + pos, "StretchPic(%f, %f, %f, %f, %f, %f, %f, %f, %d)", &x, &y, &w, &h, &s1, &t1, &s2, &t2, &shader) == 9 &&
            shader == cls.charSetShader) {
            int ch = (int)(t1 * 16 + 0.5f) * 16 + (int)(s1 * 16 + 0.5f);
            out.push_back({x, y, w, h, ch});
        }
        pos++;
    }
    return out;
}

// The characters drawn on row y, in x order, as text.
inline std::string TH_TextAt(float y) {
    std::string s;
    for (const auto &d : TH_Glyphs())
        if (d.y == y) s += (char)d.ch;
    return s;
}

inline bool TH_Drawn(int ch, float x, float y) {
    for (const auto &d : TH_Glyphs())
        if (d.ch == ch && d.x == x && d.y == y) return true;
    return false;
}

class ConsoleTest : public ClientTest {
   protected:
    static std::vector<std::string> ran;  // lines the recording commands ran

    void SetUp() override {
        memset(keys, 0, sizeof(keys));
        anykeydown = 0;
        memset(&con, 0, sizeof(con));
        Field_Clear(&chatField);
        key_overstrikeMode = qfalse;
        nextHistoryLine = historyLine = 0;
        ClientTest::SetUp();
        Key_SetCatcher(0);
        StartClient();
        CL_InitKeyCommands();
        ran.clear();
    }

    // Commands whose runs are recorded as "name args".
    static void Record(std::initializer_list<const char *> names) {
        for (const char *n : names) {
            Cmd_RemoveCommand(n);
            Cmd_AddCommand(n, [] { ran.push_back(Cmd_Argc() > 1 ? std::string(Cmd_Argv(0)) + " " + Cmd_ArgsFrom(1) : Cmd_Argv(0)); });
        }
    }

    // Runs the command buffer and returns what the recorders saw.
    static std::vector<std::string> Ran() {
        Cbuf_Execute();
        std::vector<std::string> out = ran;
        ran.clear();
        return out;
    }

    static void Type(editField_t *field, const std::string &text) {
        for (char c : text) Field_CharEvent(field, (unsigned char)c);
    }

    static void Press(int key, unsigned time = 0) {
        CL_KeyEvent(key, qtrue, time);
        CL_KeyEvent(key, qfalse, time);
    }

    // The renderer up (and SDL's video with it), its log emptied.
    void StartRenderer() {
        CL_StartHunkUsers(qtrue);
        ClearLog();
    }
    void ClearLog() { TH_LogRendererCalls(HomeFile("renderer.log")); }

    static std::vector<drawnGlyph_t> Glyphs() { return TH_Glyphs(); }
    static std::string TextAt(float y) { return TH_TextAt(y); }
    static bool Drawn(int ch, float x, float y) { return TH_Drawn(ch, x, y); }

    // Line n of the console ring as text, trailing blanks cut.
    static std::string ConLine(int n) {
        std::string s;
        for (int i = 0; i < con.linewidth; i++) s += (char)(con.text[(n % con.totallines) * con.linewidth + i] & 0xff);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    static int ConColor(int n, int col) { return (con.text[(n % con.totallines) * con.linewidth + col] >> 8) & 7; }
};

inline std::vector<std::string> ConsoleTest::ran;
