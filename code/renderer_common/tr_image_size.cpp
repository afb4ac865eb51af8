// tr_image_size.cpp -- the size a picture file may declare before its reader
// takes the block for its pixels.
#include "renderer_common/tr_common.h"

#define R_ZONE_MIN_MEGS 32  // the engine never makes the zone smaller

bool R_ImageSizeFits(uint64_t width, uint64_t height) {
    if (width > R_MAX_IMAGE_SIDE || height > R_MAX_IMAGE_SIDE) return false;
    // the pixels share the zone with the file being read, the reader's own
    // buffers and the copies the image registry makes: half of it at most,
    // since a zone allocation that fails ends the program
    int64_t megs = ri.Cvar_VariableIntegerValue("com_zoneMegs");
    if (megs < R_ZONE_MIN_MEGS) megs = R_ZONE_MIN_MEGS;
    return width * height * 4 <= (uint64_t)megs * 1024 * 1024 / 2;
}
