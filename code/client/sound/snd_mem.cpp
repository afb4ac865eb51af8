// snd_mem.cpp -- the software mixer's sound registry and sample memory: the
// table of known sounds found by name through a hash, the loader that
// converts a file once to the device's rate and to 16 bits, and the pool of
// fixed-size chunks the samples live in, with least-recently-used eviction.
#include <climits>
#include <cstdlib>

#include "client/sound/sound_local.h"

static_assert(sizeof(sampleChunk_t) == 2064, "one pool chunk is 2064 bytes");

// The largest pool whose byte counts an int still holds.
#define MAX_SOUND_MEGS (INT_MAX / (SND_CHUNKS_PER_MEG * (int)sizeof(sampleChunk_t)))
#define SFX_SCRATCH_BYTES 8192

sfx_t s_knownSfx[MAX_SFX];
int s_numSfx;
cvarRecord_t *com_soundMegs;

static sfx_t *sfxHash[SFX_HASH_SIZE];

// The pool.
static sampleChunk_t *buffer;      // one block of every chunk
static sampleChunk_t *freelist;    // head of the free chunks
static int poolChunks;             // chunks in the block
static int freeChunks;             // chunks on the free list
static int inUse;                  // bytes free in the pool
static int totalInUse;             // bytes ever handed out
static short *sfxScratchBuffer;    // decoded samples of one compressed chunk
static sfx_t *sfxScratchPointer;   // the sound the scratch buffer holds
static int sfxScratchIndex;        // and which of its chunks

// The record being loaded: eviction never takes its chunks.
static sfx_t *s_loadingSfx;

// ===========================================================================
// chunk pool
// ===========================================================================

qboolean SND_setup(void) {
    if (buffer) return qtrue;
    com_soundMegs = Cvar_Get("com_soundMegs", "8", CVAR_ARCHIVE | CVAR_LATCH);
    int megs = com_soundMegs->integer;
    if (megs < 1 || megs > MAX_SOUND_MEGS) {
        Com_Printf(S_COLOR_YELLOW "WARNING: com_soundMegs %i is outside 1 to %i: no sound memory\n", megs, MAX_SOUND_MEGS);
        return qfalse;
    }
    int count = megs * SND_CHUNKS_PER_MEG;
    buffer = (sampleChunk_t *)malloc((size_t)count * sizeof(sampleChunk_t));
    sfxScratchBuffer = (short *)malloc(SFX_SCRATCH_BYTES);
    if (!buffer || !sfxScratchBuffer) {
        free(buffer);
        free(sfxScratchBuffer);
        buffer = NULL;
        sfxScratchBuffer = NULL;
        Com_Printf(S_COLOR_YELLOW "WARNING: could not allocate %i MB of sound memory\n", megs);
        return qfalse;
    }
    sfxScratchPointer = NULL;
    sfxScratchIndex = 0;
    poolChunks = count;
    inUse = count * (int)sizeof(sampleChunk_t);
    totalInUse = 0;

    // Each chunk links to the one before it and the last is the head, so
    // chunks are handed out from the end of the block towards its start.
    sampleChunk_t *prev = NULL;
    for (int i = 0; i < count; i++) {
        *(sampleChunk_t **)&buffer[i] = prev;
        prev = &buffer[i];
    }
    freelist = prev;
    freeChunks = count;
    Com_Printf("Sound memory manager started\n");
    return qtrue;
}

void SND_shutdown(void) {
    free(sfxScratchBuffer);
    free(buffer);
    sfxScratchBuffer = NULL;
    sfxScratchPointer = NULL;
    buffer = NULL;
    freelist = NULL;
    poolChunks = freeChunks = 0;
    inUse = 0;
}

int SND_PoolChunks(void) { return poolChunks; }
int SND_FreeChunks(void) { return freeChunks; }

sampleChunk_t *SND_malloc(void) {
    while (!freelist) {
        if (!S_FreeOldestSound()) return NULL;
    }
    sampleChunk_t *v = freelist;
    freelist = *(sampleChunk_t **)freelist;
    freeChunks--;
    inUse -= (int)sizeof(sampleChunk_t);
    totalInUse += (int)sizeof(sampleChunk_t);
    v->next = NULL;
    return v;
}

void SND_free(sampleChunk_t *chunk) {
    inUse += (int)sizeof(sampleChunk_t);
    *(sampleChunk_t **)chunk = freelist;
    freelist = chunk;
    freeChunks++;
}

// Returns all of a sound's chunks to the pool.
static void S_FreeChunks(sfx_t *sfx) {
    sampleChunk_t *chunk = sfx->chunks;
    while (chunk) {
        sampleChunk_t *next = chunk->next;
        SND_free(chunk);
        chunk = next;
    }
    sfx->chunks = NULL;
    if (sfxScratchPointer == sfx) sfxScratchPointer = NULL;
}

qboolean S_FreeOldestSound(void) {
    int now = Com_Milliseconds();
    sfx_t *oldest = NULL;  // the least recently used before now
    sfx_t *any = NULL;     // the least recently used of all
    for (int i = 1; i < s_numSfx; i++) {
        sfx_t *sfx = &s_knownSfx[i];
        if (!sfx->isResident || sfx == s_loadingSfx) continue;
        if (sfx->lastUsed < now && (!oldest || sfx->lastUsed < oldest->lastUsed)) oldest = sfx;
        if (!any || sfx->lastUsed < any->lastUsed) any = sfx;
    }
    if (!oldest) {
        // Nothing old enough: the default sound goes first; after it the
        // sounds used this very millisecond, oldest first, rather than
        // waiting for the clock to move on.
        sfx_t *def = &s_knownSfx[0];
        if (s_numSfx > 0 && def != s_loadingSfx && (def->isResident || def->chunks))
            oldest = def;
        else
            oldest = any;
    }
    if (!oldest) return qfalse;
    Com_DPrintf("S_FreeOldestSound: freeing sound %s\n", oldest->name);
    S_FreeChunks(oldest);
    oldest->isResident = qfalse;
    return qtrue;
}

void S_DisplayFreeMemory(void) { Com_Printf("%d bytes free sound buffer memory, %d total used\n", inUse, totalInUse); }

// ===========================================================================
// loading
// ===========================================================================

// One sample of the file as a signed 16-bit value.
static int S_FileSample(const byte *data, int width, int index) {
    if (width == 1) return ((int)data[index] - 128) * 256;
    short s;
    memcpy(&s, data + index * 2, 2);
    return s;
}

int S_LoadSound(sfx_t *sfx) {
    soundFormat_t info;
    byte *data = (byte *)S_CodecLoad(sfx->name, &info);
    if (!data) {
        sfx->loadFailed = qtrue;
        return 0;
    }
    if (info.channels < 1 || info.channels > 2 || (info.width != 1 && info.width != 2) || info.rate <= 0) {
        Com_Printf(S_COLOR_YELLOW "WARNING: %s has %i channels: only mono and stereo sounds are played\n", sfx->name,
                   info.channels);
        Hunk_FreeTempMemory(data);
        sfx->loadFailed = qtrue;
        return 0;
    }
    if (info.width == 1) Com_DPrintf(S_COLOR_YELLOW "WARNING: %s is a 8 bit audio file\n", sfx->name);
    if (info.rate != 22050) Com_DPrintf(S_COLOR_YELLOW "WARNING: %s is not a 22kHz audio file\n", sfx->name);
    sfx->lastUsed = Com_Milliseconds() + 1;

    int channels = info.channels;
    float step = (float)info.rate / (float)dma.speed;
    double frames = (double)info.samples / step;
    int64_t needed = ((int64_t)frames * channels + SND_CHUNK_SIZE - 1) / SND_CHUNK_SIZE;
    if (needed > poolChunks) {
        // Eviction cannot make room the pool does not have.
        Com_Printf(S_COLOR_YELLOW "WARNING: %s needs %lld chunks of sound memory, the pool holds %i\n", sfx->name,
                   (long long)needed, poolChunks);
        Hunk_FreeTempMemory(data);
        sfx->loadFailed = qtrue;
        return 0;
    }
    int outLength = (int)frames;

    // Nearest-sample resampling, stepping in whole frames so that a stereo
    // sound keeps its channels apart at any ratio.
    S_FreeChunks(sfx);
    s_loadingSfx = sfx;
    int fracStep = (int)(256.0f * step);
    int srcFrame = 0, frac = 0;
    sampleChunk_t *chunk = NULL;
    for (int i = 0; i < outLength; i++) {
        srcFrame += frac >> 8;
        frac &= 255;
        frac += fracStep;
        int src = srcFrame < info.samples ? srcFrame : info.samples - 1;
        for (int c = 0; c < channels; c++) {
            int pos = (i * channels + c) % SND_CHUNK_SIZE;
            if (pos == 0) {
                sampleChunk_t *fresh = SND_malloc();
                if (!fresh) {
                    Com_Printf(S_COLOR_YELLOW "WARNING: not enough sound memory for %s\n", sfx->name);
                    S_FreeChunks(sfx);
                    s_loadingSfx = NULL;
                    Hunk_FreeTempMemory(data);
                    sfx->loadFailed = qtrue;
                    return 0;
                }
                if (chunk)
                    chunk->next = fresh;
                else
                    sfx->chunks = fresh;
                chunk = fresh;
            }
            chunk->samples[pos] = (short)S_FileSample(data, info.width, src * channels + c);
        }
    }
    s_loadingSfx = NULL;
    sfx->storageKind = SFX_STORAGE_16BIT;
    sfx->length = outLength;
    sfx->channelCount = channels;
    Hunk_FreeTempMemory(data);
    return 1;
}

// ===========================================================================
// registry
// ===========================================================================

static int S_HashSFXName(const char *name) {
    long hash = 0;
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        char letter = (char)tolower((unsigned char)name[i]);
        if (letter == '\\') letter = '/';
        hash += (long)letter * (i + 119);
    }
    return (int)(hash & (SFX_HASH_SIZE - 1));
}

void S_ClearSfxHash(void) { memset(sfxHash, 0, sizeof(sfxHash)); }

// The record of a name, taking a free one for a new name.
static sfx_t *S_FindName(const char *name) {
    int hash = S_HashSFXName(name);
    for (sfx_t *sfx = sfxHash[hash]; sfx; sfx = sfx->hashNext) {
        if (!Y_stricmp(sfx->name, name)) return sfx;
    }
    int i;
    for (i = 0; i < s_numSfx; i++) {
        if (!s_knownSfx[i].name[0]) break;
    }
    if (i == s_numSfx) {
        if (s_numSfx == MAX_SFX) Com_Error(ERRLVL_FATAL, "S_FindName: out of sfx_t");
        s_numSfx++;
    }
    sfx_t *sfx = &s_knownSfx[i];
    memset(sfx, 0, sizeof(*sfx));
    Y_strncpyz(sfx->name, name, sizeof(sfx->name));
    sfx->hashNext = sfxHash[hash];
    sfxHash[hash] = sfx;
    return sfx;
}

// Takes a record out of the table, giving back any chunks it holds.
static void S_ReleaseSfx(sfx_t *sfx) {
    for (sfx_t **link = &sfxHash[S_HashSFXName(sfx->name)]; *link; link = &(*link)->hashNext) {
        if (*link == sfx) {
            *link = sfx->hashNext;
            break;
        }
    }
    S_FreeChunks(sfx);
    sfx->hashNext = NULL;
    sfx->name[0] = 0;
    sfx->isResident = qfalse;
    sfx->loadFailed = qfalse;
}

void S_Base_BeginRegistration(void) {
    mixer.muted = qfalse;
    if (s_numSfx == 0) {
        if (!SND_setup()) return;
        memset(s_knownSfx, 0, sizeof(s_knownSfx));
        S_ClearSfxHash();
        if (mixer.started) S_Base_RegisterSound("sound/null.wav", qfalse);
    }
}

sfxHandle_t S_Base_RegisterSound(const char *name, qboolean compressed) {
    (void)compressed;
    if (!mixer.started) return 0;
    if (!name) Com_Error(ERRLVL_FATAL, "Sound name is NULL");
    if (!name[0]) {
        Com_Printf(S_COLOR_YELLOW "WARNING: Sound name is empty\n");
        return 0;
    }
    if (strlen(name) >= MAX_SFX_NAME) {
        Com_Printf(S_COLOR_YELLOW "WARNING: Sound name is too long: %s\n", name);
        return 0;
    }
    if (name[0] == '*') {
        Com_Printf(S_COLOR_YELLOW "WARNING: Tried to load player sound directly: %s\n", name);
        return 0;
    }
    sfx_t *sfx = S_FindName(name);
    sfxHandle_t handle = (sfxHandle_t)(sfx - s_knownSfx);
    if (sfx->chunks) return handle;

    sfx->isResident = qfalse;
    sfx->compressed = qfalse;
    // A record marked by a failed reload for playing is released even when
    // this load succeeds; the next request starts afresh.
    if (S_LoadSound(sfx) && !sfx->loadFailed) {
        sfx->isResident = qtrue;
        return handle;
    }
    if (handle == 0) {
        // the default sound keeps record 0 whatever its file: silent
        // without one, and never taken by the next name registered
        sfx->isResident = qtrue;
        sfx->loadFailed = qtrue;
        return 0;
    }
    S_ReleaseSfx(sfx);
    return 0;
}

void S_Base_SoundList(void) {
    static const char *kindNames[] = {"16bit", "adpcm", "daub4", "mulaw"};
    int total = 0;
    for (int i = 0; i < s_numSfx; i++) {
        const sfx_t *sfx = &s_knownSfx[i];
        total += sfx->length;
        Com_Printf("%6i[%s] : %s[%s]\n", sfx->length, kindNames[sfx->storageKind & 3], sfx->name,
                   sfx->isResident ? "resident" : "paged out");
    }
    Com_Printf("Total resident: %i\n", total);
    S_DisplayFreeMemory();
}
