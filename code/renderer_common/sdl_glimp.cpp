// sdl_glimp.cpp -- the library's one window and its GL context through SDL2
// video: start-up with its fallbacks, setting a mode through sixteen visual
// tries, the list of display modes, the buffer swap with the fullscreen
// toggle, the hardware gamma ramp and shut-down.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <SDL.h>

#include "renderer_common/tr_common.h"

// Filled in two stages: GLimp_SetMode writes the window size, the fullscreen and stereo flags and
// the bit depths, and GLimp_Init adds the GL strings and the gamma flag once a mode has succeeded.
// A failed mode attempt can leave the size and flags it was trying for.
glConfig_t glConfig;
// Width over height of the desktop. GLimp_SetMode sets it before the modes are listed, because
// GLimp_CompareModes gets no context argument from the sort and reads it from here.
float displayAspect;

// This pointer and the context below are null when nothing exists. GLimp_SetMode, GLimp_Shutdown
// and the two drop helpers rely on that to know what must be torn down.
static SDL_Window *SDL_window;
static SDL_GLContext SDL_glContext;

static cvarRecord_t *r_allowSoftwareGL;  // registered only
static cvarRecord_t *r_sdlDriver;
static cvarRecord_t *r_allowResize;
static cvarRecord_t *r_centerWindow;

// ===========================================================================
// window icon
// ===========================================================================

// 32 x 32 RGBA, rows of 128 bytes: a ring on a dark field.
struct windowIcon_t {
    int width, height, bytesPerPixel;
    // Byte order in memory is red, green, blue, alpha, which on a little-endian machine matches
    // the channel masks GLimp_SetMode passes to SDL.
    unsigned char pixels[32 * 32 * 4];
};

// Evaluated at compile time, so the picture is constant data and drawing it costs nothing at
// start-up.
static constexpr windowIcon_t GLimp_MakeIcon(void) {
    windowIcon_t icon{32, 32, 4, {}};
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            // The centre lies between pixels 15 and 16, so doubled coordinates keep the arithmetic
            // in whole numbers and the picture symmetric: x = 15 gives dx = -1 and x = 16 gives dx
            // = 1.
            int dx = 2 * x - 31, dy = 2 * y - 31, d = dx * dx + dy * dy;  // twice the distance, squared
            unsigned char *p = icon.pixels + (y * 32 + x) * 4;
            // In pixels the ring spans radius 10 to 14 and the core reaches radius 4. Pixel (27,
            // 15) has dx = 23 and dy = -1, so d = 530 lies between 400 and 784 and belongs to the
            // ring.
            bool ring = d >= 20 * 20 && d <= 28 * 28, core = d <= 8 * 8;
            p[0] = ring ? 0xE0 : core ? 0xF0 : 0x20;
            p[1] = ring ? 0x80 : core ? 0xF0 : 0x20;
            p[2] = ring ? 0x20 : core ? 0xF0 : 0x30;
            // Outside the circle that touches the edges the icon is transparent: corner (0, 0) has
            // d = 1922, above 961.
            p[3] = d <= 31 * 31 ? 0xFF : 0x00;
        }
    }
    return icon;
}
// Static storage matters here: the SDL surface made from these pixels refers to them and does not
// copy them.
static constexpr windowIcon_t CLIENT_WINDOW_ICON = GLimp_MakeIcon();

// ===========================================================================
// display modes
// ===========================================================================

int GLimp_CompareModes(const void *a, const void *b) {
    // Sorts sizes whose shape is nearest the display's first. The tolerance keeps nearly equal
    // shapes together: on a 1920x1080 display, 1366x768 is off by about 0.0009, so it counts as
    // the same shape and the area decides.
    const float ASPECT_EPSILON = 0.001f;
    const SDL_Rect *modeA = (const SDL_Rect *)a, *modeB = (const SDL_Rect *)b;
    float aspectA = (float)modeA->w / (float)modeA->h;
    float aspectB = (float)modeB->w / (float)modeB->h;
    float diff = fabsf(aspectA - displayAspect) - fabsf(aspectB - displayAspect);
    if (diff > ASPECT_EPSILON) return 1;
    if (diff < -ASPECT_EPSILON) return -1;
    // Within one shape the smaller area comes first.
    return modeA->w * modeA->h - modeB->w * modeB->h;
}

// Needs a live SDL_window and an up-to-date displayAspect, so GLimp_SetMode calls it last. Each
// early return leaves r_availableModes as it was.
void GLimp_DetectAvailableModes(void) {
    char buf[1024] = "";
    int display = SDL_GetWindowDisplayIndex(SDL_window);
    if (display < 0) {
        ri.Printf(PRINTLVL_WARNING, "Couldn't get window display index, no resolutions detected: %s\n", SDL_GetError());
        return;
    }
    int numSDLModes = SDL_GetNumDisplayModes(display);
    SDL_DisplayMode windowMode;
    if (numSDLModes < 1 || SDL_GetWindowDisplayMode(SDL_window, &windowMode) < 0) {
        ri.Printf(PRINTLVL_WARNING, "Couldn't get window display mode, no resolutions detected: %s\n", SDL_GetError());
        return;
    }

    // Sized for the case where no mode is filtered out; numModes counts the entries really used.
    SDL_Rect *modes = (SDL_Rect *)SDL_calloc((size_t)numSDLModes, sizeof(SDL_Rect));
    if (!modes) ri.Error(ERRLVL_FATAL, "Out of memory");
    int numModes = 0;
    for (int i = 0; i < numSDLModes; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) < 0) continue;
        // A zero width or height is taken to mean that there is no fixed list, so the sizes
        // gathered so far are thrown away.
        if (!mode.w || !mode.h) {
            ri.Printf(PRINTLVL_NORMAL, "Display supports any resolution\n");
            SDL_free(modes);
            return;
        }
        // Modes in another pixel format than the window's are left out.
        if (windowMode.format != mode.format) continue;
        bool listed = false;
        // SDL reports one size once per refresh rate, while the list holds sizes alone, so repeats
        // are dropped.
        for (int j = 0; j < numModes && !listed; j++) listed = modes[j].w == mode.w && modes[j].h == mode.h;
        if (listed) continue;
        modes[numModes].w = mode.w;
        modes[numModes].h = mode.h;
        numModes++;
    }
    if (numModes > 1) SDL_qsort(modes, (size_t)numModes, sizeof(SDL_Rect), GLimp_CompareModes);

    for (int i = 0; i < numModes; i++) {
        char entry[64];
        Com_sprintf(entry, sizeof(entry), "%ux%u ", (unsigned)modes[i].w, (unsigned)modes[i].h);
        // The strict comparison keeps a byte for the terminator: "1920x1080 " has 10 characters
        // and needs 11 free bytes. An entry that does not fit is skipped, and a shorter one after
        // it may still go in.
        if (strlen(entry) < sizeof(buf) - strlen(buf))
            Y_strcat(buf, sizeof(buf), entry);
        else
            ri.Printf(PRINTLVL_WARNING, "Skipping mode %ux%u, buffer too small\n", (unsigned)modes[i].w,
                      (unsigned)modes[i].h);
    }
    if (buf[0]) {
        // Removes the blank after the last entry. The test for a non-empty buffer keeps the index
        // from going below zero.
        buf[strlen(buf) - 1] = 0;
        ri.Printf(PRINTLVL_NORMAL, "Available modes: '%s'\n", buf);
        ri.Cvar_Set("r_availableModes", buf);
    }
    SDL_free(modes);
}

// ===========================================================================
// setting a mode
// ===========================================================================

// One step down the sizes a visual try asks for: 24 to 16, 16 to 8.
static int GLimp_LowerBits(int bits) { return bits == 24 ? 16 : bits == 16 ? 8 : bits; }

// The entry points were resolved for this context, so they are cleared along with it. The null
// pointer afterwards tells GLimp_SetMode that a context must be created.
static void GLimp_DropContext(void) {
    GLimp_ClearProcAddresses();
    SDL_GL_DeleteContext(SDL_glContext);
    SDL_glContext = nullptr;
}

// Callers drop the context first if there is one, since it was created for this window.
static void GLimp_DropWindow(void) {
    SDL_DestroyWindow(SDL_window);
    SDL_window = nullptr;
}

// Replaces the current window and context with new ones for the mode and returns RSERR_OK or
// RSERR_INVALID_MODE. An unknown mode number returns before the old window is touched; after that
// point the old window is gone even if all tries fail.
int GLimp_SetMode(int mode, qboolean fullscreen, qboolean noborder, qboolean fixedFunction) {
    ri.Printf(PRINTLVL_NORMAL, "Initializing OpenGL display\n");
    // One surface serves all the tries below and is freed on both ways out of the function.
    SDL_Surface *icon = SDL_CreateRGBSurfaceFrom((void *)CLIENT_WINDOW_ICON.pixels, CLIENT_WINDOW_ICON.width,
                                                 CLIENT_WINDOW_ICON.height, CLIENT_WINDOW_ICON.bytesPerPixel * 8,
                                                 CLIENT_WINDOW_ICON.bytesPerPixel * CLIENT_WINDOW_ICON.width,
                                                 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);

    SDL_DisplayMode desktopMode;
    // Without a window yet, as on first start, the first display is assumed. With one, the display
    // it stands on is used, so a mode change stays on the same monitor.
    int display = 0;
    bool desktopKnown = false;
    if (SDL_window) {
        display = SDL_GetWindowDisplayIndex(SDL_window);
        if (display < 0) ri.Printf(PRINTLVL_DEVELOPER, "SDL_GetWindowDisplayIndex() failed: %s\n", SDL_GetError());
    }
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &desktopMode) == 0) {
        desktopKnown = true;
        displayAspect = (float)desktopMode.w / (float)desktopMode.h;
        ri.Printf(PRINTLVL_NORMAL, "Display aspect: %.3f\n", displayAspect);
    }
    if (!desktopKnown) {
        // The zeroed height is what sends mode -2 to its 640x480 fallback below.
        memset(&desktopMode, 0, sizeof(desktopMode));
        displayAspect = 1.333f;
        ri.Printf(PRINTLVL_NORMAL, "Cannot determine display aspect, assuming 1.333\n");
    }

    ri.Printf(PRINTLVL_NORMAL, "...setting mode %d:", mode);
    // Mode -2 means the size of the desktop; other numbers are looked up by R_GetModeInfo.
    if (mode == -2) {
        if (desktopMode.h > 0) {
            glConfig.windowWidth = desktopMode.w;
            glConfig.windowHeight = desktopMode.h;
        } else {
            glConfig.windowWidth = 640;
            glConfig.windowHeight = 480;
            ri.Printf(PRINTLVL_NORMAL, "Cannot determine display resolution, assuming 640x480\n");
        }
        glConfig.windowAspectRatio = (float)glConfig.windowWidth / (float)glConfig.windowHeight;
    } else if (!R_GetModeInfo(&glConfig.windowWidth, &glConfig.windowHeight, &glConfig.windowAspectRatio, mode)) {
        ri.Printf(PRINTLVL_NORMAL, " invalid mode\n");
        SDL_FreeSurface(icon);
        return RSERR_INVALID_MODE;
    }
    ri.Printf(PRINTLVL_NORMAL, " %d %d\n", glConfig.windowWidth, glConfig.windowHeight);

    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    // On a 1920x1080 desktop a 1280x720 window gets x = 960 - 640 = 320 and y = 540 - 360 = 180.
    // If an old window exists, its position replaces these values below.
    if (r_centerWindow->integer && !fullscreen) {
        x = desktopMode.w / 2 - glConfig.windowWidth / 2;
        y = desktopMode.h / 2 - glConfig.windowHeight / 2;
    }

    // at most one context and one window: the new window opens where the old one stood
    if (SDL_glContext) GLimp_DropContext();
    if (SDL_window) {
        SDL_GetWindowPosition(SDL_window, &x, &y);
        ri.Printf(PRINTLVL_DEVELOPER, "Existing window at %dx%d before being destroyed\n", x, y);
        GLimp_DropWindow();
    }

    Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL;
    if (r_allowResize->integer) flags |= SDL_WINDOW_RESIZABLE;
    if (fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    else if (noborder)
        flags |= SDL_WINDOW_BORDERLESS;
    glConfig.fullscreenFlag = fullscreen ? 1 : 0;

    int colorBits = r_colorbits->integer;
    // The tries below treat 24 as full colour and give other depths 4 bits per channel, so 0 (no
    // preference) and 32 or more are turned into 24.
    if (!colorBits || colorBits >= 32) colorBits = 24;
    // A depth of 0 asks for the default of 24, whereas a stencil size of 0 is kept and means no
    // stencil.
    int depthBits = r_depthbits->integer ? r_depthbits->integer : 24;
    int stencilBits = r_stencilbits->integer;
    int samples = r_ext_multisample->integer;

    // A try that fails drops what it made and continues; one that succeeds breaks out. Starting
    // from colour 24, depth 24 and stencil 8, the first four tries ask for 24/24/8, 24/24/0,
    // 24/16/8 and 16/24/8, and the fifth starts again from 24/16/8.
    for (int i = 0; i < 16; i++) {
        // lowered for good at the start of each group of four tries
        if (i == 4) {
            depthBits = GLimp_LowerBits(depthBits);
            stencilBits = GLimp_LowerBits(stencilBits);
        } else if (i == 8) {
            if (colorBits == 24) colorBits = 16;
        } else if (i == 12) {
            stencilBits = GLimp_LowerBits(stencilBits);
        }
        // Copies, so that a reduction made in the switch lasts for one try, while those made above
        // carry over to later ones.
        int testColorBits = colorBits, testDepthBits = depthBits, testStencilBits = stencilBits;
        switch (i % 4) {
        // Unlike GLimp_LowerBits, this takes 8 down to 0, so a visual without a stencil buffer is
        // also tried.
        case 1: testStencilBits = stencilBits == 24 ? 16 : stencilBits == 16 ? 8 : 0; break;
        case 2: testDepthBits = GLimp_LowerBits(testDepthBits); break;
        // Has no effect from the ninth try on, where the colour depth is already below 24.
        case 3: if (testColorBits == 24) testColorBits = 16; break;
        default: break;
        }

        // SDL treats these sizes as minimums, so asking for 4 bits per channel also accepts a
        // 5-6-5 visual.
        int perChannel = testColorBits == 24 ? 8 : 4;
        // The attributes must be set before the window is created, because SDL may choose the
        // window's pixel format at that moment.
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, perChannel);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, perChannel);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, perChannel);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, testDepthBits);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, testStencilBits);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
        if (r_stereoEnabled->integer) {
            // Records what was asked for; unlike the bit depths, it is not read back from the
            // context.
            glConfig.stereoFlag = 1;
            SDL_GL_SetAttribute(SDL_GL_STEREO, 1);
        } else {
            glConfig.stereoFlag = 0;
            SDL_GL_SetAttribute(SDL_GL_STEREO, 0);
        }
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

        SDL_window = SDL_CreateWindow("Orvane Tamsker Gorvint", x, y, glConfig.windowWidth, glConfig.windowHeight, flags);
        if (!SDL_window) {
            ri.Printf(PRINTLVL_DEVELOPER, "SDL_CreateWindow failed: %s\n", SDL_GetError());
            continue;
        }

        if (fullscreen) {
            SDL_DisplayMode want;
            bool usable = true;
            // Just 16 and 24 have a display format here. A colour depth such as 8 is never changed
            // by the tries, so in fullscreen all sixteen fail and the mode is reported as invalid.
            if (testColorBits == 16)
                want.format = SDL_PIXELFORMAT_RGB565;
            else if (testColorBits == 24)
                want.format = SDL_PIXELFORMAT_RGB24;
            else {
                ri.Printf(PRINTLVL_DEVELOPER, "testColorBits is %d, can't fullscreen\n", testColorBits);
                usable = false;
            }
            if (usable) {
                want.w = glConfig.windowWidth;
                want.h = glConfig.windowHeight;
                // A rate of 0 leaves the choice to SDL.
                want.refresh_rate = glConfig.refreshRate = ri.Cvar_VariableIntegerValue("r_displayRefresh");
                want.driverdata = nullptr;
                if (SDL_SetWindowDisplayMode(SDL_window, &want) < 0) {
                    ri.Printf(PRINTLVL_DEVELOPER, "SDL_SetWindowDisplayMode failed: %s\n", SDL_GetError());
                    usable = false;
                }
            }
            if (!usable) {
                // The next try creates its own window, so this one must go or it would be leaked.
                GLimp_DropWindow();
                continue;
            }
        }

        SDL_SetWindowIcon(SDL_window, icon);

        if (!fixedFunction) {
            // the GLSL library first asks for a 3.2 core context and keeps
            // it unless it cannot be resolved or is a software renderer
            int profileMask, majorVersion, minorVersion;
            // Context attributes stay in force for later creations, so the present values are
            // saved and can be put back if the core context is not kept.
            SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profileMask);
            SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &majorVersion);
            SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minorVersion);
            ri.Printf(PRINTLVL_NORMAL, "Trying to get an OpenGL 3.2 core context\n");
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
            SDL_glContext = SDL_GL_CreateContext(SDL_window);
            if (!SDL_glContext) {
                ri.Printf(PRINTLVL_NORMAL, "SDL_GL_CreateContext failed: %s\n", SDL_GetError());
                ri.Printf(PRINTLVL_NORMAL, "Reverting to default context\n");
            } else {
                ri.Printf(PRINTLVL_NORMAL, "SDL_GL_CreateContext succeeded.\n");
                bool rejected;
                // The entry points have to be resolved before the renderer name can be asked for
                // through yglGetString.
                if (!GLimp_GetProcAddresses(fixedFunction)) {
                    ri.Printf(PRINTLVL_NORMAL, "GLimp_GetProcAddresses() failed for OpenGL 3.2 core context\n");
                    rejected = true;
                } else {
                    const char *renderer = (const char *)yglGetString(GL_RENDERER);
                    // A missing renderer name does not count as software. This test applies to the
                    // core context alone; the default context below is accepted whatever its
                    // renderer.
                    rejected = renderer && (strstr(renderer, "Software Renderer") || strstr(renderer, "Software Rasterizer"));
                    if (rejected) ri.Printf(PRINTLVL_NORMAL, "GL_RENDERER is %s, rejecting context\n", renderer);
                }
                // Clears SDL_glContext, which leads into both the restoring of the attributes and
                // the default context below.
                if (rejected) GLimp_DropContext();
            }
            if (!SDL_glContext) {
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profileMask);
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, majorVersion);
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minorVersion);
            }
        }

        // Reached without a context when fixedFunction is set or the core context was not kept. A
        // failure here ends the try, and the next one starts with a new window.
        if (!SDL_glContext) {
            SDL_glContext = SDL_GL_CreateContext(SDL_window);
            if (!SDL_glContext) {
                ri.Printf(PRINTLVL_DEVELOPER, "SDL_GL_CreateContext failed: %s\n", SDL_GetError());
                GLimp_DropWindow();
                continue;
            }
            if (!GLimp_GetProcAddresses(fixedFunction)) {
                ri.Printf(PRINTLVL_NORMAL, "GLimp_GetProcAddresses() failed\n");
                GLimp_DropContext();
                GLimp_DropWindow();
                continue;
            }
        }

        // Shows one black frame at once instead of whatever the new buffers happen to hold.
        yglClearColor(0, 0, 0, 1);
        yglClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(SDL_window);
        // A refused swap interval is logged and does not fail the try.
        if (SDL_GL_SetSwapInterval(r_swapInterval->integer) == -1)
            ri.Printf(PRINTLVL_DEVELOPER, "SDL_GL_SetSwapInterval failed: %s\n", SDL_GetError());

        // The driver may grant other sizes than those requested, so the record takes the real
        // ones: 8 + 8 + 8 gives 24 colour bits.
        int realColorBits[3];
        SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &realColorBits[0]);
        SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &realColorBits[1]);
        SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &realColorBits[2]);
        SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &glConfig.depthBitCount);
        SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &glConfig.stencilBitCount);
        glConfig.colorBitCount = realColorBits[0] + realColorBits[1] + realColorBits[2];
        ri.Printf(PRINTLVL_NORMAL, "Using %d color bits, %d depth, %d stencil display.\n", glConfig.colorBitCount,
                  glConfig.depthBitCount, glConfig.stencilBitCount);
        break;
    }

    SDL_FreeSurface(icon);
    // Each failed try leaves SDL_window null, so a window here means that a try reached the break
    // with a usable context as well.
    if (!SDL_window) {
        ri.Printf(PRINTLVL_NORMAL, "Couldn't get a visual\n");
        return RSERR_INVALID_MODE;
    }
    GLimp_DetectAvailableModes();
    ri.Printf(PRINTLVL_NORMAL, "GL_RENDERER: %s\n", (const char *)yglGetString(GL_RENDERER));
    return RSERR_OK;
}

// Starts SDL video if needed, then sets the mode. GLimp_Init may call it up to three times; once
// video is running, later calls go straight to the mode. It returns qfalse both when SDL does not
// start and when the mode cannot be set.
qboolean GLimp_StartDriverAndSetMode(int mode, qboolean fullscreen, qboolean noborder, qboolean fixedFunction) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ri.Printf(PRINTLVL_NORMAL, "SDL_Init( SDL_INIT_VIDEO ) FAILED (%s)\n", SDL_GetError());
            return qfalse;
        }
        const char *driverName = SDL_GetCurrentVideoDriver();
        ri.Printf(PRINTLVL_NORMAL, "SDL using driver \"%s\"\n", driverName);
        ri.Cvar_Set("r_sdlDriver", driverName);
    }
    if (fullscreen && ri.Cvar_VariableIntegerValue("in_nograb")) {
        ri.Printf(PRINTLVL_NORMAL, "Fullscreen not allowed with in_nograb 1\n");
        ri.Cvar_Set("r_fullscreen", "0");
        // Settled here, so that GLimp_EndFrame does not take the change for a toggle request.
        r_fullscreen->modified = qfalse;
        fullscreen = qfalse;
    }
    int err = GLimp_SetMode(mode, fullscreen, noborder, fixedFunction);
    if (err == RSERR_INVALID_MODE) {
        ri.Printf(PRINTLVL_NORMAL, "...WARNING: could not set the given mode (%d)\n", mode);
        return qfalse;
    }
    return qtrue;
}

// ===========================================================================
// start-up, frame and shut-down
// ===========================================================================

// The extension names one by one through the indexed query, each whole and
// within the record's 2048 bytes; else the one string, cut to fit.
static void GLimp_ReadExtensionList(void) {
    char *list = glConfig.extensionList;
    list[0] = 0;
    // Without the indexed query the single string is the source. A core context no longer offers
    // that string, which is why the indexed way is preferred.
    if (!yglGetStringi) {
        const char *all = (const char *)yglGetString(GL_EXTENSIONS);
        Y_strncpyz(list, all ? all : "", sizeof(glConfig.extensionList));
        return;
    }
    GLint count = 0;
    yglGetIntegerv(GL_NUM_EXTENSIONS, &count);
    size_t length = 0;
    for (GLint i = 0; i < count; i++) {
        const char *name = (const char *)yglGetStringi(GL_EXTENSIONS, (GLuint)i);
        if (!name) continue;
        size_t nameLength = strlen(name);
        // Counts one byte for the blank and keeps one for the terminator. At length 2000 a name of
        // 46 characters gives 2047 and fits; one of 47 gives 2048 and ends the list.
        if (length + nameLength + 1 >= sizeof(glConfig.extensionList)) break;
        if (length) list[length++] = ' ';
        // Copies the terminator too, so the list is a valid string after each name; the next blank
        // overwrites it.
        memcpy(list + length, name, nameLength + 1);
        length += nameLength;
    }
}

// A null answer from GL becomes an empty string, and a long one is cut to size bytes.
static void GLimp_CopyString(char *to, int size, GLenum name) {
    const char *text = (const char *)yglGetString(name);
    Y_strncpyz(to, text ? text : "", size);
}

// Brings up window, context and glConfig, or ends in a fatal error. The settings are registered
// first because GLimp_SetMode reads r_allowResize and r_centerWindow through these pointers.
void GLimp_Init(qboolean fixedFunction) {
    ri.Printf(PRINTLVL_DEVELOPER, "Glimp_Init( )\n");
    r_allowSoftwareGL = ri.Cvar_Get("r_allowSoftwareGL", "0", CVAR_LATCH);
    r_sdlDriver = ri.Cvar_Get("r_sdlDriver", "", CVAR_ROM);
    r_allowResize = ri.Cvar_Get("r_allowResize", "0", CVAR_ARCHIVE | CVAR_LATCH);
    r_centerWindow = ri.Cvar_Get("r_centerWindow", "0", CVAR_ARCHIVE | CVAR_LATCH);
    ri.Cvar_Get("r_availableModes", "", CVAR_ROM);
    (void)r_allowSoftwareGL;
    (void)r_sdlDriver;

    if (ri.Cvar_VariableIntegerValue("com_abnormalExit")) {
        // the previous run did not end cleanly: start in the safe mode
        ri.Cvar_Set("r_mode", "3");
        ri.Cvar_Set("r_fullscreen", "0");
        ri.Cvar_Set("r_centerWindow", "0");
        // Clearing the flag keeps the safe settings from being forced again at the next call.
        ri.Cvar_Set("com_abnormalExit", "0");
    }

    ri.Sys_GLimpInit();
    bool started = GLimp_StartDriverAndSetMode(r_mode->integer, r_fullscreen->integer ? qtrue : qfalse,
                                               r_noborder->integer ? qtrue : qfalse, fixedFunction);
    if (!started) {
        // The second attempt keeps mode and fullscreen but gives up the borderless window. The
        // third, made unless r_mode is already 3, is a plain window in mode 3.
        ri.Sys_GLimpSafeInit();
        started = GLimp_StartDriverAndSetMode(r_mode->integer, r_fullscreen->integer ? qtrue : qfalse, qfalse,
                                              fixedFunction);
    }
    if (!started && r_mode->integer != 3) {
        ri.Printf(PRINTLVL_NORMAL, "Setting r_mode %d failed, falling back on r_mode %d\n", r_mode->integer, 3);
        started = GLimp_StartDriverAndSetMode(3, qfalse, qfalse, fixedFunction);
    }
    if (!started) ri.Error(ERRLVL_FATAL, "GLimp_Init() - could not load OpenGL subsystem");

    glConfig.driverKind = 0;
    glConfig.hardwareKind = 0;
    // Setting normal brightness doubles as a probe for gamma support. With r_ignorehwgamma set the
    // call is not made at all, so the display's ramp stays untouched.
    glConfig.hardwareGamma = (!r_ignorehwgamma->integer && SDL_SetWindowBrightness(SDL_window, 1.0f) >= 0) ? 1 : 0;

    GLimp_CopyString(glConfig.vendorName, sizeof(glConfig.vendorName), GL_VENDOR);
    GLimp_CopyString(glConfig.rendererName, sizeof(glConfig.rendererName), GL_RENDERER);
    // The length test protects the index when the name is empty.
    size_t rendererLength = strlen(glConfig.rendererName);
    if (rendererLength && glConfig.rendererName[rendererLength - 1] == '\n')
        glConfig.rendererName[rendererLength - 1] = 0;
    GLimp_CopyString(glConfig.versionText, sizeof(glConfig.versionText), GL_VERSION);
    GLimp_ReadExtensionList();

    GLimp_InitExtensions(fixedFunction);

    ri.Cvar_Get("r_availableModes", "", CVAR_ROM);
    // Input is tied to this window, so it starts after the window exists, and GLimp_Shutdown stops
    // it before the window goes.
    ri.IN_Init(SDL_window);
}

// Presents the frame, then handles a pending change of r_fullscreen. The modified flag is cleared
// on each path that deals with the change, so the work is done once per change.
void GLimp_EndFrame(void) {
    if (Y_stricmp(r_drawBuffer->string, "GL_FRONT") != 0) SDL_GL_SwapWindow(SDL_window);

    if (!r_fullscreen->modified) return;
    // Asks the window for its real state, so a setting that was changed and changed back causes no
    // switch.
    bool isFullscreen = (SDL_GetWindowFlags(SDL_window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (r_fullscreen->integer && ri.Cvar_VariableIntegerValue("in_nograb")) {
        ri.Printf(PRINTLVL_NORMAL, "Fullscreen not allowed with in_nograb 1\n");
        ri.Cvar_Set("r_fullscreen", "0");
        r_fullscreen->modified = qfalse;
    }
    // Read after the in_nograb check, which may just have set r_fullscreen to 0.
    bool wanted = r_fullscreen->integer != 0;
    if (wanted == isFullscreen) {
        r_fullscreen->modified = qfalse;
        return;
    }
    // The setting's value is passed as the SDL flag itself: 1 is SDL_WINDOW_FULLSCREEN and 0 is
    // windowed.
    if (SDL_SetWindowFullscreen(SDL_window, (Uint32)r_fullscreen->integer) < 0)
        ri.Cmd_ExecuteText(EXEC_ADD, "vid_restart\n");  // not in place: a whole restart
    ri.IN_Restart();
    r_fullscreen->modified = qfalse;
}

void GLimp_SetGamma(const unsigned char red[256], const unsigned char green[256], const unsigned char blue[256]) {
    if (!glConfig.hardwareGamma || r_ignorehwgamma->integer > 0) return;
    Uint16 table[3][256];
    for (int i = 0; i < 256; i++) {
        // Repeating the byte spreads 0..255 over the full 16-bit range: 0 stays 0, 128 becomes
        // 32896 and 255 becomes 65535.
        table[0][i] = (Uint16)((red[i] << 8) | red[i]);
        table[1][i] = (Uint16)((green[i] << 8) | green[i]);
        table[2][i] = (Uint16)((blue[i] << 8) | blue[i]);
    }
    // a ramp that falls somewhere is raised to stay non-decreasing
    for (int j = 0; j < 3; j++)
        for (int i = 1; i < 256; i++)
            if (table[j][i] < table[j][i - 1]) table[j][i] = table[j][i - 1];
    // By now dips are levelled: neighbouring entries 10, 8, 12 would have become 10, 10, 12.
    if (SDL_SetWindowGammaRamp(SDL_window, table[0], table[1], table[2]) < 0)
        ri.Printf(PRINTLVL_DEVELOPER, "SDL_SetWindowGammaRamp() failed: %s\n", SDL_GetError());
}

// The null tests let this run after a start-up that got only part of the way.
void GLimp_Shutdown(void) {
    ri.IN_Shutdown();
    // the context and window go before the video subsystem, which would
    // close the window but not free the context
    if (SDL_glContext) GLimp_DropContext();
    if (SDL_window) GLimp_DropWindow();
    // Stops the video subsystem alone. GLimp_StartDriverAndSetMode then finds it not running and
    // initializes it again at the next start.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void GLimp_Minimize(void) { SDL_MinimizeWindow(SDL_window); }

void GLimp_LogComment(const char *comment) {}
