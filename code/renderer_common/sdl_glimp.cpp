// sdl_glimp.cpp -- the library's window and GL context through SDL2 video.
#include "renderer_common/tr_common.h"

glConfig_t glConfig;
