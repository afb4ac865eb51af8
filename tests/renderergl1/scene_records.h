// scene_records.h -- what scenes of the renderer tests are made of: shader
// scripts of flat, portal and mirror surfaces, polygons, sprites and views
// facing +x from the origin, and portal marks. Only the export table's
// records: tests of the loaded library include it too.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "renderer_common/tr_public.h"
#include "support/harness.h"

#define SC_NO_WORLD 0x1  // the view's flag: a scene without the map

// Flat surfaces drawn in their vertex colours, two-sided; a mirror, a
// portal with a 256-unit range, and a shader whose surfaces of different
// entities share a batch.
inline const char *const sc_scripts =
    "scenes/flat\n{\ncull none\n{\nmap $whiteimage\nrgbGen exactVertex\n}\n}\n"
    "scenes/flat2\n{\ncull none\n{\nmap $whiteimage\nrgbGen exactVertex\n}\n}\n"
    "scenes/merged\n{\ncull none\nentityMergable\n{\nmap $whiteimage\nrgbGen exactVertex\n}\n}\n"
    "scenes/mirror\n{\nportal\n{\nmap $whiteimage\nrgbGen exactVertex\n}\n}\n"
    "scenes/portal\n{\nportal\n{\nmap $whiteimage\nrgbGen exactVertex\nalphaGen portal 256\n}\n}\n";

inline void SC_WriteScripts(const char *basePath) {
    TH_WriteFile(basePath, BASEGAME "/scripts/scenes.shader", sc_scripts, strlen(sc_scripts));
}

// A square of side 2 * half at distance x ahead of the eye, centred on
// (y, z) and facing it (or facing away), in one colour.
inline std::vector<polyVert_t> SC_Square(float x, float y, float z, float half, const byte rgba[4], bool facing = true) {
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<polyVert_t> v(4);
    for (int i = 0; i < 4; i++) {
        const int c = facing ? i : 3 - i;
        v[i].xyz[0] = x;
        v[i].xyz[1] = y + corners[c][0] * half;
        v[i].xyz[2] = z + corners[c][1] * half;
        v[i].st[0] = (corners[c][0] + 1) / 2;
        v[i].st[1] = (corners[c][1] + 1) / 2;
        memcpy(v[i].modulate, rgba, 4);
    }
    return v;
}

// A view of the given window rectangle from the origin along +x, 90 degrees wide.
inline renderView_t SC_View(int x, int y, int width, int height, int rdflags = SC_NO_WORLD) {
    renderView_t view{};
    view.x = x, view.y = y, view.width = width, view.height = height;
    view.fov_x = view.fov_y = 90;
    view.viewaxis[0][0] = view.viewaxis[1][1] = view.viewaxis[2][2] = 1;
    view.rdflags = rdflags;
    return view;
}

// A portal surface entity at origin seen from oldorigin (equal: a mirror).
inline refEntity_t SC_PortalEntity(const vec3_t origin, const vec3_t oldorigin) {
    refEntity_t e{};
    e.reType = RT_PORTALSURFACE;
    VectorCopy(origin, e.origin);
    VectorCopy(oldorigin, e.oldorigin);
    e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
    return e;
}

// A sprite (a square facing the viewer) x units ahead.
inline refEntity_t SC_Sprite(float x) {
    refEntity_t e{};
    e.reType = 2;
    e.origin[0] = x;
    e.radius = 4;
    e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
    return e;
}

// How often what stands in text.
inline int SC_Occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}
