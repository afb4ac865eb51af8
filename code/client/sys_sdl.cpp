// sys_sdl.cpp -- the client program's own platform pieces, through SDL:
// libraries through SDL's object loader (failure texts from SDL_GetError),
// dialogs as SDL message boxes, the clipboard, "in_restart" while SDL's
// video runs, and SDL_Quit at exit.
#include <SDL.h>

#include "client/client_public.h"

void *Sys_LibOpen(const char *path) { return SDL_LoadObject(path); }
void *Sys_LoadFunction(void *handle, const char *name) { return SDL_LoadFunction(handle, name); }
void Sys_LibClose(void *handle) { SDL_UnloadObject(handle); }
const char *Sys_LibError(void) { return SDL_GetError(); }

// Without a display the box cannot open: the question goes to the terminal
// instead, so that it is still seen (and answered "no" without one).
dialogResult_t Sys_Dialog(dialogType_t type, const char *message, const char *title) {
    static const SDL_MessageBoxButtonData yesNo[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, DR_YES, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, DR_NO, "No"},
    };
    static const SDL_MessageBoxButtonData okCancel[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, DR_OK, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, DR_CANCEL, "Cancel"},
    };
    static const SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, DR_OK, "OK"},
    };
    SDL_MessageBoxData data;
    memset(&data, 0, sizeof(data));
    data.title = title;
    data.message = message;
    switch (type) {
        case DT_YES_NO:
            data.flags = SDL_MESSAGEBOX_INFORMATION;
            data.buttons = yesNo;
            data.numbuttons = 2;
            break;
        case DT_OK_CANCEL:
            data.flags = SDL_MESSAGEBOX_WARNING;
            data.buttons = okCancel;
            data.numbuttons = 2;
            break;
        default:
            data.flags = type == DT_ERROR ? SDL_MESSAGEBOX_ERROR : type == DT_WARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
            data.buttons = ok;
            data.numbuttons = 1;
            break;
    }
    int button = -1;
    Sys_BeginDialogSignals();
    dialogResult_t r;
    if (SDL_ShowMessageBox(&data, &button) < 0) r = Sys_TerminalDialog(type, message, title);
    else if (button < 0) r = data.numbuttons > 1 ? DR_NO : DR_OK;  // closed without an answer
    else r = (dialogResult_t)button;
    Sys_EndDialogSignals();
    return r;
}

// The clipboard's first line, as a zone copy the caller frees; null when
// the clipboard is empty or SDL's video is not running.
char *Sys_GetClipboardData(void) {
    char *text = SDL_GetClipboardText();
    if (!text) return nullptr;
    char *data = nullptr;
    if (text[0]) {
        int size = (int)strlen(text) + 1;
        data = (char *)Z_Malloc(size);
        Y_strncpyz(data, text, size);
        data[strcspn(data, "\n\r\b")] = 0;
    }
    SDL_free(text);
    return data;
}

void Sys_In_Restart_f(void) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        Com_Printf("in_restart: Cannot restart input while video is shutdown\n");
        return;
    }
    IN_Restart();
}

void Sys_PlatformExit(void) { SDL_Quit(); }
