// cl_mumble.cpp -- the positional-audio link of an outside voice program.
// The program publishes a shared-memory block ("/MumbleLink.<uid>"); the
// client maps it at a connection's first snapshot, writes its product name
// into it, every frame the listener's position and orientation, and unmaps
// it at the disconnect. The client never creates the block.
#include <SDL.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>

#include "client/client_local.h"

// The block's name, which the peer looks for; tests choose their own.
const char *mumble_linkName = "MumbleLink";
#define MUMBLE_LINK_VERSION 2

// The block as the outside program reads it; changing this breaks the link.
struct mumbleLinkBlock_t {
    uint32_t version;  // written with every update
    uint32_t tick;     // the engine's milliseconds at the last update
    float avatarPosition[3];
    float avatarFront[3];
    float avatarTop[3];
    char16_t name[256];  // UTF-16 little-endian, terminated when it fits
    float cameraPosition[3];
    float cameraFront[3];
    float cameraTop[3];
    char16_t identity[256];
    uint32_t contextLength;
    uint8_t context[256];
    char16_t description[2048];
};
static_assert(std::endian::native == std::endian::little, "the block is written in the machine's order");
static_assert(sizeof(mumbleLinkBlock_t) == 5460);
static_assert(offsetof(mumbleLinkBlock_t, avatarPosition) == 8);
static_assert(offsetof(mumbleLinkBlock_t, name) == 44);
static_assert(offsetof(mumbleLinkBlock_t, cameraPosition) == 556);
static_assert(offsetof(mumbleLinkBlock_t, identity) == 592);
static_assert(offsetof(mumbleLinkBlock_t, contextLength) == 1104);
static_assert(offsetof(mumbleLinkBlock_t, context) == 1108);
static_assert(offsetof(mumbleLinkBlock_t, description) == 1364);

static struct {
    int handle;                // descriptor of the shared-memory object, -1 when none
    mumbleLinkBlock_t *block;  // the mapped block, null when not linked
} lm = {-1, nullptr};

// UTF-8 text into a field of count 16-bit units: as many as fit, the rest of
// the field zero (so a terminator only when there is room for one).
static void Mumble_ToWide(char16_t *field, int count, const char *text) {
    memset(field, 0, (size_t)count * sizeof(char16_t));
    SDL_iconv_t cd = SDL_iconv_open("UTF-16LE", "UTF-8");
    if (cd == (SDL_iconv_t)-1) return;
    const char *in = text;
    size_t inLeft = strlen(text);
    char *out = (char *)field;
    size_t outLeft = (size_t)count * sizeof(char16_t);
    SDL_iconv(cd, &in, &inLeft, &out, &outLeft);  // stops when the field is full
    SDL_iconv_close(cd);
}

int mumble_link(const char *name) {
    if (lm.block) return 0;
    char path[64];
    Com_sprintf(path, sizeof(path), "/%s.%u", mumble_linkName, (unsigned)getuid());
    int fd = shm_open(path, O_RDWR, 0);
    if (fd < 0) return -1;
    // a block shorter than the record would fault on the first write past its end
    struct stat st;
    void *view = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size >= (off_t)sizeof(mumbleLinkBlock_t))
        view = mmap(nullptr, sizeof(mumbleLinkBlock_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        return -1;
    }
    lm.handle = fd;
    lm.block = (mumbleLinkBlock_t *)view;
    memset(lm.block, 0, sizeof(*lm.block));
    Mumble_ToWide(lm.block->name, 256, name);
    return 0;
}

void mumble_update_coordinates2(const float avatarPosition[3], const float avatarFront[3], const float avatarTop[3],
                                const float cameraPosition[3], const float cameraFront[3], const float cameraTop[3]) {
    if (!lm.block) return;
    VectorCopy(avatarPosition, lm.block->avatarPosition);
    VectorCopy(avatarFront, lm.block->avatarFront);
    VectorCopy(avatarTop, lm.block->avatarTop);
    VectorCopy(cameraPosition, lm.block->cameraPosition);
    VectorCopy(cameraFront, lm.block->cameraFront);
    VectorCopy(cameraTop, lm.block->cameraTop);
    lm.block->version = MUMBLE_LINK_VERSION;
    lm.block->tick = (uint32_t)Sys_Milliseconds();
}

void mumble_update_coordinates(const float position[3], const float front[3], const float top[3]) {
    mumble_update_coordinates2(position, front, top, position, front, top);
}

void mumble_set_identity(const char *identity) {
    if (lm.block) Mumble_ToWide(lm.block->identity, 256, identity);
}

void mumble_set_context(const unsigned char *context, int length) {
    if (!lm.block) return;
    if (length < 0) length = 0;
    if (length > (int)sizeof(lm.block->context)) length = (int)sizeof(lm.block->context);
    memcpy(lm.block->context, context, (size_t)length);
    lm.block->contextLength = (uint32_t)length;
}

void mumble_set_description(const char *description) {
    if (lm.block) Mumble_ToWide(lm.block->description, 2048, description);
}

void mumble_unlink(void) {
    if (!lm.block) return;
    munmap(lm.block, sizeof(*lm.block));
    close(lm.handle);
    lm.block = nullptr;
    lm.handle = -1;
}

int mumble_islinked(void) { return lm.block ? 1 : 0; }

// ===========================================================================
// the client's frame
// ===========================================================================

void CL_UpdateMumble(void) {
    if (!cl_useMumble->integer) return;
    vec3_t position, forward, up;
    AngleVectors(cl.snap.ps.viewangles, forward, nullptr, up);
    VectorScale(cl.snap.ps.origin, cl_mumbleScale->value, position);
    // the game's z is up, the block's y
    float t;
    t = position[1], position[1] = position[2], position[2] = t;
    t = forward[1], forward[1] = forward[2], forward[2] = t;
    t = up[1], up[1] = up[2], up[2] = t;
    if (cl_useMumble->integer > 1) {
        fprintf(stderr, "%f %f %f, %f %f %f, %f %f %f\n", position[0], position[1], position[2], forward[0], forward[1], forward[2], up[0],
                up[1], up[2]);
    }
    mumble_update_coordinates(position, forward, up);
}
