// files.cpp -- the virtual file system. Game paths (maps/q.bsp) are looked up
// in an ordered search path of pk3 archives, plain game folders and pk3dir
// folders below up to four roots (install, home, and two store roots); every
// open file is a small integer handle shared by the engine, the bot library
// and the game modules.
//
// Sections: state; name rules and operating-system paths; archive index;
// search path and start-up; handles; operations on names; whole files and
// module lookup; pure lists and references; listings and the mod list;
// console commands.
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cstdio>
#include <cstdlib>

#include "client/client_public.h"
#include "common/ycommon.h"
#include "vm/vm_public.h"

// ===========================================================================
// state
// ===========================================================================

#define PATH_SEP '/'
// Must be a power of two. FS_LoadZipFile doubles its table size up to this cap, and
// FS_HashFileName masks with the size minus one.
#define MAX_ARCHIVE_BUCKETS 2048
#define FS_PRINTF_CHARS 4096
// FS_SkipMember puts a buffer of this size on the stack, so a larger block costs stack space on
// each forward seek.
#define FS_SEEK_BLOCK 65536
#define FS_TEXT_CHARS 8192  // the pure-list texts
// FS_StockPakIndex accepts the digits 0 to 8 and FS_CheckPak0 masks nine bits with 0x1ff. Those
// places have to change together with this number.
#define NUM_STOCK_PAKS 9
// The module name is followed directly by the suffix, so "ui" becomes "uix86_64.so". FS_FindVM
// looks for that name directly in a game folder, not below vm/.
#define NATIVE_MODULE_FMT "%sx86_64.so"

// One slot of the handle table.
struct fsHandle_t {
    // A null here is what marks the slot as free for FS_HandleForFile, so an opener must store it
    // to claim the slot. A failed open that leaves it null needs no other release.
    void *file;               // FILE *, or the minizip reader of a member; null: free
    qboolean uniqueReader;    // the member's reader belongs to this handle alone
    qboolean syncWrites;      // flush after every write
    // FS_Shutdown tests this for not being zero. Files opened for writing or appending record 0,
    // so they stay open across a restart of the search path.
    int recordedLength;       // what FS_FOpenFileByMode returned; FS_Shutdown closes these
    // FS_Seek goes back to this position to start the member again when it has to read from the
    // beginning.
    uint32_t memberPosition;  // the member's directory position
    int memberLength;         // the member's uncompressed length
    qboolean inArchive;       // reads an archive member
    char name[MAX_ZPATH];     // name it was opened with
};

// Expected checksums of the stock archives: none are known, so the table is
// empty and every base game starts standalone. Fill it here to enforce them.
fsStockPaks_t fs_stockPaks = {0, {0}};

// Entries are searched from the head and the first match wins. FS_PushEntry adds at the head, so
// what is added last overrides what was added before.
fsSearchPath_t *fs_searchpaths;  // null: not initialised

// -- search path
static char fs_gamedir[FS_MAX_PATH];     // last game folder added; writes go here
static int fs_packFiles;                 // members of all archives
// Stored as the first value of the block that gives a pack's pure checksum. It is read while an
// archive is loaded, so a new feed takes effect only through a reload, which FS_Restart does.
static int fs_checksumFeed;              // mixed into every pure checksum
// An empty string means there is no configuration to fall back to. FS_Restart empties these four
// before it retries, and FS_SaveLastValid fills them after a good start.
static char lastValidBase[FS_MAX_PATH];  // configuration of the last start that found default.cfg
static char lastValidComBaseGame[FS_MAX_PATH];
static char lastValidFsBaseGame[FS_MAX_PATH];
static char lastValidGame[FS_MAX_PATH];

static cvarRecord_t *fs_debug;
static cvarRecord_t *fs_basepath;
static cvarRecord_t *fs_basegame;
// FS_Shutdown sets this and the other root variables to null. FS_FileExists, FS_SV_FileExists and
// FS_HomeRemove use the null as the sign that start-up has not run.
static cvarRecord_t *fs_homepath;
static cvarRecord_t *fs_gamedirvar;  // "fs_game"
static cvarRecord_t *fs_gogpath;
static cvarRecord_t *fs_steampath;

// -- handles and loads
static fsHandle_t fsh[MAX_FILE_HANDLES];
static int fs_readCount;  // bytes requested by all reads
static int fs_loadCount;  // whole-file loads since start
// Raised for each buffer FS_ReadFileDir hands out and lowered by FS_FreeFile. When it reaches zero
// the temporary hunk memory is cleared as a whole.
static int fs_loadStack;  // whole-file buffers not yet freed

// -- the server's lists, as the client keeps them
static int fs_serverPaks[MAX_SEARCH_PATHS];
// While this is not zero, FS_PakIsPure filters archives, pk3dir folders are left out at start-up,
// and plain folders supply only the extensions named in FS_AllowedFromFolderWhenPure.
static int fs_numServerPaks;  // not 0: a pure list is in force
static char *fs_serverPakNames[MAX_SEARCH_PATHS];
// Reordering changes the list in place and keeps no copy of the former order, so going back to the
// natural order takes a full FS_Restart.
static qboolean fs_reordered;  // the search path follows the pure list
static int fs_serverReferencedPaks[MAX_SEARCH_PATHS];
// The smaller of the number of checksums and the number of names received, so each index below it
// has both a checksum and a name.
static int fs_numServerReferencedPaks;
static char *fs_serverReferencedPakNames[MAX_SEARCH_PATHS];

// Further protocols whose demos are accepted, zero-terminated.
static const int demo_protocols[] = {0};

// Fatal rather than a failed result: a lookup before start-up or after FS_Shutdown would otherwise
// look like a missing file.
static void FS_CheckInit(void) {
    if (!fs_searchpaths) Com_Error(ERRLVL_FATAL, "Filesystem call made without initialization");
}

// "com_basegame" (created by start-up before the file system; its default
// when it does not exist yet).
static const char *FS_BaseGame(void) {
    const cvarRecord_t *cv = Cvar_FindVar("com_basegame");
    return cv ? cv->string : BASEGAME;
}

static const char *FS_ConfigName(void) { return com_dedicatedBuild ? CONFIG_NAME_SERVER : CONFIG_NAME; }

qboolean FS_Initialized(void) { return fs_searchpaths != NULL; }

// ===========================================================================
// name rules and operating-system paths
// ===========================================================================

// Upper-cases a..z and folds '\\' and ':' to '/'.
static int FS_FoldPathChar(int c) {
    // Folding to upper case decides the sort order as well as equality: '_' lies between the
    // upper-case and lower-case letters in ASCII, so here it sorts after every letter.
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c == '\\' || c == ':') c = '/';
    return c;
}

// Returns 0 for equal and 1 for different, without an order, so a plain "if (FS_FilenameCompare(a,
// b))" means the names differ. "maps\Q.bsp" and "maps/q.bsp" compare equal.
int FS_FilenameCompare(const char *s1, const char *s2) {
    int c1, c2;
    do {
        c1 = FS_FoldPathChar(*s1++);
        c2 = FS_FoldPathChar(*s2++);
        // The end of either string is caught here too, since a zero differs from any other
        // character. The loop goes on only while both strings have matched so far.
        if (c1 != c2) return 1;
    } while (c1);
    return 0;
}

// The ordered form of FS_FilenameCompare, used for sorting. The sign of the result decides which
// archive overrides which in FS_AddGameDirectory, so a change here changes the search path.
int FS_PathCmp(const char *s1, const char *s2) {
    int c1, c2;
    do {
        c1 = FS_FoldPathChar((signed char)*s1++);
        c2 = FS_FoldPathChar((signed char)*s2++);
        if (c1 < c2) return -1;
        if (c1 > c2) return 1;
    } while (c1);
    return 0;
}

// qsort passes pointers to the array elements, which are themselves char pointers, hence the
// double indirection.
int paksort(const void *a, const void *b) { return FS_PathCmp(*(const char *const *)a, *(const char *const *)b); }

void FS_ConvertPath(char *s) {
    for (; *s; s++)
        if (*s == '\\' || *s == ':') *s = '/';
}

// Takes the length from the caller, which saves measuring the same name again for each extension
// tried. The dot belongs in ext: for "maps/q.bsp" with length 10 and ".bsp", the comparison starts
// at index 6.
qboolean FS_IsExt(const char *filename, const char *ext, int namelen) {
    int extlen = (int)strlen(ext);
    if (extlen > namelen) return qfalse;
    return !Y_stricmpn(filename + namelen - extlen, ext, extlen);  // the characters ending at namelen
}

// Accepts a name whose last dot is followed by DEMOEXT and a protocol number. The number must
// equal com_protocol, com_legacyprotocol or an entry of demo_protocols, so a demo of another
// protocol is not treated as one.
qboolean FS_IsDemoExt(const char *filename, int namelen) {
    const char *ext = strrchr(filename, '.');
    if (!ext || Y_stricmpn(ext + 1, DEMOEXT, (int)strlen(DEMOEXT))) return qfalse;
    // The number starts right after the DEMOEXT text; atoi stops at the first character that is
    // not a digit.
    int protocol = atoi(ext + 1 + strlen(DEMOEXT));
    const cvarRecord_t *cv = Cvar_FindVar("com_protocol");
    if (cv && protocol == cv->integer) return qtrue;
    cv = Cvar_FindVar("com_legacyprotocol");
    if (cv && protocol == cv->integer) return qtrue;
    for (int i = 0; demo_protocols[i]; i++)
        if (demo_protocols[i] == protocol) return qtrue;
    return qfalse;
}

// Turns every run of '/' and '\\' into one separator.
static void FS_ReplaceSeparators(char *path) {
    // Works in place: dst never gets ahead of src, because each character read produces at most
    // one written.
    char *dst = path;
    qboolean lastWasSep = qfalse;
    for (const char *src = path; *src; src++) {
        if (*src == '/' || *src == '\\') {
            if (!lastWasSep) *dst++ = PATH_SEP;
            lastWasSep = qtrue;
        } else {
            *dst++ = *src;
            lastWasSep = qfalse;
        }
    }
    *dst = '\0';
}

// Joins root, game folder and game path. Root "/opt/g", folder "m" and path "maps\q.bsp" give
// "/opt/g/m/maps/q.bsp". A null or empty game means the current write folder. The result lies in
// one of two static buffers used in turn, so it outlives one further call but not two; callers
// that keep it longer copy it.
char *FS_BuildOSPath(const char *base, const char *game, const char *qpath) {
    static char ospath[2][FS_MAX_PATH];
    static int toggle;
    char temp[FS_MAX_PATH];

    toggle ^= 1;
    if (!game || !game[0]) game = fs_gamedir;
    // The leading slash is added before the separators are folded, so a game path that brings its
    // own slash does not produce a double one. The root is joined afterwards and keeps its
    // spelling.
    Com_sprintf(temp, sizeof(temp), "/%s/%s", game, qpath);
    FS_ReplaceSeparators(temp);
    Com_sprintf(ospath[toggle], sizeof(ospath[0]), "%s%s", base, temp);
    return ospath[toggle];
}

// A root-relative path: the name is taken as a path below the root, not
// below a game folder.
static const char *FS_RootPath(const char *root, const char *name, char *out, int outSize) {
    // The name is passed in the place of the game folder with an empty game path. That leaves a
    // separator at the end, which the next lines remove so that the result can name a file.
    Y_strncpyz(out, FS_BuildOSPath(root, name, ""), outSize);
    int len = (int)strlen(out);
    if (len > 0 && out[len - 1] == PATH_SEP) out[len - 1] = '\0';
    return out;
}

// A name that could climb out of the folder it is taken in: ".." anywhere,
// or "::" (a drive or stream on some systems).
static qboolean FS_NameClimbsOut(const char *name) { return strstr(name, "..") || strstr(name, "::") ? qtrue : qfalse; }

// Returns qtrue when it refuses the path and qfalse when the folders are there, so callers treat a
// true result as failure. For "/a/b/c.cfg" it makes "/a" and then "/a/b".
qboolean FS_CreatePath(const char *OSPath) {
    char path[FS_MAX_PATH];

    // The test covers the whole path including the root, so a home root that contains ".." is
    // refused as well.
    if (FS_NameClimbsOut(OSPath)) {
        Com_Printf("WARNING: refusing to create relative path \"%s\"\n", OSPath);
        return qtrue;
    }
    Y_strncpyz(path, OSPath, sizeof(path));
    FS_ReplaceSeparators(path);
    // A leading separator is the file-system root; every later one ends a
    // folder to create. The last component is the file itself.
    for (char *ofs = path + 1; *ofs; ofs++) {
        // The string is cut at this separator for the call and then restored, which lets one
        // buffer name each parent folder in turn.
        if (*ofs != PATH_SEP) continue;
        *ofs = '\0';
        if (!Sys_Mkdir(path)) Com_Error(ERRLVL_FATAL, "FS_CreatePath: failed to create path \"%s\"", path);
        *ofs = PATH_SEP;
    }
    return qfalse;
}

// A game folder is a single path component. An empty string passes, because an empty "fs_game" or
// "fs_basegame" means that none is set.
qboolean FS_InvalidGameDir(const char *gamedir) {
    return !strcmp(gamedir, ".") || !strcmp(gamedir, "..") || strchr(gamedir, '/') || strchr(gamedir, '\\');
}

// "fs_game" comes first, then the configured base game, then the built-in name, so the result is
// not empty as long as BASEGAME is not.
const char *FS_GetCurrentGameDir(void) {
    const char *game = Cvar_VariableString("fs_game");
    if (game[0]) return game;
    const char *base = FS_BaseGame();
    return base[0] ? base : BASEGAME;
}

// Native modules, bytecode modules and archives are what the engine loads code and content from,
// so the write, rename and remove paths go through this test. It raises a fatal error instead of
// returning a result.
void FS_CheckFilenameIsMutable(const char *filename, const char *function) {
    int len = (int)strlen(filename);
    if (Sys_DllExtension(filename) || FS_IsExt(filename, ".yvm", len) || FS_IsExt(filename, ".pk3", len)) {
        Com_Error(ERRLVL_FATAL, "%s: Not allowed to manipulate '%s' due to %s extension", function, filename, COM_GetExtension(filename));
    }
}

// Names relative to a root must stay below it.
static qboolean FS_RootNameIsSafe(const char *name) {
    if (!name) return qfalse;
    // The later tests look at the first two characters only, so climbing parts further inside the
    // name have to be caught here.
    if (FS_NameClimbsOut(name)) return qfalse;
    if (name[0] == '/' || name[0] == '\\') return qfalse;
    if (name[0] && name[1] == ':') return qfalse;  // drive-qualified
    return qtrue;
}

// Opens an operating-system file for reading; folders are not files.
static FILE *FS_OpenOSFileRead(const char *ospath) {
    struct stat st;
    // a pipe or a device would block the open itself
    if (stat(ospath, &st) == 0 && !S_ISREG(st.st_mode)) return NULL;
    FILE *f = Sys_FOpen(ospath, "rb");
    if (!f) return NULL;
    // Checked again on the open stream, because the path may name something else by now than it
    // did at the first test. A folder can be opened for reading on Linux and would fail only at
    // the first read.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return NULL;
    }
    return f;
}

// ===========================================================================
// archive index
// ===========================================================================

// The bucket of a name: the extension is not hashed.
static int FS_HashFileName(const char *fname, int hashSize) {
    // Each letter is weighted by its position, so names with the same letters in another order
    // usually differ. "a.bsp" gives 97 * 119 = 11543; folding in the shifted copies gives 11548,
    // and with 16 buckets the mask leaves 12.
    uint32_t sum = 0;
    for (int i = 0; fname[i]; i++) {
        int letter = (signed char)fname[i];
        if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
        // Hashing stops at the first dot, so "q.bsp" and "q.tga" share a bucket. The full
        // comparison in FS_FindInPack tells them apart.
        if (letter == '.') break;
        if (letter == '\\') letter = '/';
        sum += (uint32_t)letter * (uint32_t)(i + 119);
    }
    int32_t hash = (int32_t)sum;
    hash = hash ^ (hash >> 10) ^ (hash >> 20);
    // The mask picks the low bits, which works as a modulo only for a power of two and gives a
    // valid index for a negative hash as well.
    return hash & (hashSize - 1);
}

// New members are put at the front of their bucket, so when an archive holds the same name twice,
// the later one is found.
static const fsPackEntry_t *FS_FindInPack(const fsPack_t *pack, const char *name) {
    for (const fsPackEntry_t *e = pack->buckets[FS_HashFileName(name, pack->hashSize)]; e; e = e->next)
        if (!FS_FilenameCompare(e->name, name)) return e;
    return NULL;
}

// The most bytes one byte of deflate data can inflate to.
#define DEFLATE_MAX_RATIO 1032

// Whether a member's claimed size could come out of its bytes: no member
// inflates to more than the deflate limit of its compressed size, nor is
// its compressed size more than the archive holds. Loads allocate the
// claimed size, so a claim beyond that is damage, not a member.
static qboolean FS_MemberSizeIsPlausible(const unz_file_info *info, uint64_t archiveSize) {
    if (info->uncompressed_size >= 0x7fffffff) return qfalse;  // a load needs the size plus one in an int
    // The claimed compressed size is capped by the size of the archive file. A claim of 100 packed
    // bytes allows up to 103200 unpacked; an empty member passes with 0 <= 0.
    uint64_t packed = info->compressed_size < archiveSize ? info->compressed_size : archiveSize;
    return info->uncompressed_size <= packed * DEFLATE_MAX_RATIO ? qtrue : qfalse;
}

// Reads the current member's directory record; the name is usable only when
// it fits the buffer whole.
static qboolean FS_ReadMemberInfo(unzFile uf, unz_file_info *info, char *name, qboolean *nameFits) {
    // minizip writes no terminator when the name fills the buffer, so the last byte is set to zero
    // below before strlen is used on it.
    if (unzGetCurrentFileInfo(uf, info, name, MAX_ZPATH, NULL, 0, NULL, 0) != UNZ_OK) return qfalse;
    *nameFits = info->size_filename < MAX_ZPATH;
    name[MAX_ZPATH - 1] = '\0';
    return qtrue;
}

// Opens an archive, indexes its members and computes both checksums; null means it could not be
// opened or indexed. The pack keeps the reader open for later reads, and FS_FreePack releases it
// together with the two memory blocks. The base name may be empty when only the checksum is
// wanted.
fsPack_t *FS_LoadZipFile(const char *zipfile, const char *basename) {
    char name[MAX_ZPATH];
    unz_file_info info;
    unz_global_info gi;
    qboolean fits;

    struct stat st;
    if (stat(zipfile, &st) != 0 || !S_ISREG(st.st_mode)) return NULL;  // a pipe would block the open
    unzFile uf = unzOpen(zipfile);
    if (!uf) return NULL;
    if (unzGetGlobalInfo(uf, &gi) != UNZ_OK) {
        unzClose(uf);
        return NULL;
    }

    // First pass: count the members and the bytes their names need.
    size_t numRead = 0, numNamed = 0, nameTotal = 0;
    // The entry count comes from the archive itself, so the loop also stops at the first record
    // that cannot be read, and only records actually read are counted.
    unzGoToFirstFile(uf);
    for (uLong i = 0; i < gi.number_entry; i++) {
        if (!FS_ReadMemberInfo(uf, &info, name, &fits)) break;
        numRead++;
        // A member whose name does not fit the buffer is left out of the index but still counts in
        // numRead, because its CRC goes into the checksums.
        if (fits) {
            numNamed++;
            nameTotal += strlen(name) + 1;
        }
        unzGoToNextFile(uf);
    }
    size_t tableSize = numNamed * sizeof(fsPackEntry_t) + nameTotal + 1;
    // The sizes are converted to int for Z_Malloc below, so an oversized table is refused before
    // anything is allocated.
    if (tableSize > 0x3fffffff || numRead > 0x3fffffff) {
        unzClose(uf);
        return NULL;
    }

    // Entries and name texts share one block with the names behind the last entry, so one Z_Free
    // of the entries releases both.
    fsPackEntry_t *entries = (fsPackEntry_t *)Z_Malloc((int)tableSize);
    char *names = (char *)(entries + numNamed);
    int32_t *headerLongs = (int32_t *)Z_Malloc((int)((numRead + 1) * sizeof(int32_t)));
    int numHeaderLongs = 0;
    // The feed takes slot 0 and the CRCs follow. One array thus serves both checksums: from slot 1
    // for the plain one, from slot 0 for the pure one.
    headerLongs[numHeaderLongs++] = LittleLong(fs_checksumFeed);

    int hashSize = 1;
    // Finds the first power of two above the member count, up to the cap: 9 members get 16
    // buckets, 1024 get 2048, and an empty archive gets 1.
    while (hashSize <= (int)(gi.number_entry < MAX_ARCHIVE_BUCKETS ? gi.number_entry : MAX_ARCHIVE_BUCKETS) &&
           hashSize < MAX_ARCHIVE_BUCKETS)
        hashSize <<= 1;

    // The bucket array lies directly behind the pack structure. Neither the buckets nor the
    // reference flags are cleared here, so this relies on Z_Malloc returning zeroed memory.
    fsPack_t *pack = (fsPack_t *)Z_Malloc((int)(sizeof(fsPack_t) + hashSize * sizeof(fsPackEntry_t *)));
    pack->hashSize = hashSize;
    pack->buckets = (fsPackEntry_t **)(pack + 1);
    // Kept because a handle with its own reader opens the archive a second time by this path.
    Y_strncpyz(pack->archivePath, zipfile, sizeof(pack->archivePath));
    Y_strncpyz(pack->baseName, basename, sizeof(pack->baseName));
    int baseLen = (int)strlen(pack->baseName);
    // Names are kept without the extension, since the pure lists exchange them that way and
    // FS_ComparePaks adds ".pk3" again.
    if (baseLen > 4 && FS_IsExt(pack->baseName, ".pk3", baseLen)) pack->baseName[baseLen - 4] = '\0';
    pack->reader = uf;
    // The count the archive claims, used for messages. Loops over the index must use numEntries,
    // which can be smaller.
    pack->fileCount = (int)gi.number_entry;

    // Second pass: index the members. The archive is read again, so it may
    // not agree with the first pass: never go past what that pass counted.
    size_t namesUsed = 0, numEntries = 0;
    unzGoToFirstFile(uf);
    for (size_t i = 0; i < numRead; i++) {
        if (!FS_ReadMemberInfo(uf, &info, name, &fits)) break;
        // Done before the member is judged usable, so the checksum covers the archive's non-empty
        // members even where one is not indexed. Member order matters; empty members and folders
        // add nothing.
        if (info.uncompressed_size > 0) headerLongs[numHeaderLongs++] = LittleLong((int32_t)(uint32_t)info.crc);
        uLong position = unzGetOffset(uf);
        size_t len = strlen(name) + 1;
        // Each limit keeps the writes inside the block sized by the first pass; the position must
        // also fit the 32-bit field that stores it.
        if (fits && numEntries < numNamed && namesUsed + len <= nameTotal && position <= 0xffffffffu &&
            FS_MemberSizeIsPlausible(&info, (uint64_t)st.st_size)) {
            // Stored in lower case, so the names FS_ListFilteredFiles returns from archives are
            // lower case too. Lookups ignore case anyway.
            Y_strlwr(name);
            fsPackEntry_t *e = &entries[numEntries++];
            e->name = names + namesUsed;
            memcpy(e->name, name, len);
            namesUsed += len;
            e->position = (uint32_t)position;
            e->length = (uint32_t)info.uncompressed_size;
            int hash = FS_HashFileName(e->name, hashSize);
            e->next = pack->buckets[hash];
            pack->buckets[hash] = e;
        }
        unzGoToNextFile(uf);
    }
    pack->numEntries = (int)numEntries;

    // With two non-empty members the array holds three values: this checksum covers 8 bytes and
    // the pure one 12. The plain checksum therefore identifies the archive whatever the feed,
    // while the pure one changes with it.
    pack->checksum = (int)Com_BlockChecksum(&headerLongs[1], 4 * (numHeaderLongs - 1));
    pack->pureChecksum = (int)Com_BlockChecksum(headerLongs, 4 * numHeaderLongs);
    pack->checksum = LittleLong(pack->checksum);
    pack->pureChecksum = LittleLong(pack->pureChecksum);

    Z_Free(headerLongs);
    pack->entries = entries;
    return pack;
}

void FS_FreePack(fsPack_t *pack) {
    unzClose(pack->reader);
    Z_Free(pack->entries);
    Z_Free(pack);
}

// Answers 1 or -1, not a boolean, and gives the pure checksum of the first matching archive in
// search order. Folders are ignored, so a loose file that would win a normal read does not count
// here.
int FS_FileIsInPAK(const char *filename, int *pChecksum) {
    FS_CheckInit();
    if (!filename) Com_Error(ERRLVL_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed");
    if (filename[0] == '/' || filename[0] == '\\') filename++;
    if (FS_NameClimbsOut(filename)) return -1;

    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
        fsPack_t *pak = sp->archive;
        // An empty bucket rules the archive out before the pure list and the names are compared.
        if (!pak || !pak->buckets[FS_HashFileName(filename, pak->hashSize)]) continue;
        if (fs_numServerPaks && !FS_PakIsPure(pak)) continue;
        if (FS_FindInPack(pak, filename)) {
            if (pChecksum) *pChecksum = pak->pureChecksum;
            return 1;
        }
    }
    return -1;
}

// Loads the whole index just to get the checksum and compares it with the server's referenced
// list. The result does not depend on the feed, because the plain checksum leaves it out.
qboolean FS_CompareZipChecksum(const char *zipfile) {
    fsPack_t *pak = FS_LoadZipFile(zipfile, "");
    if (!pak) return qfalse;
    int checksum = pak->checksum;
    FS_FreePack(pak);
    for (int i = 0; i < fs_numServerReferencedPaks; i++)
        if (checksum == fs_serverReferencedPaks[i]) return qtrue;
    return qfalse;
}

// ===========================================================================
// search path and start-up
// ===========================================================================

static void FS_PushEntry(fsPack_t *pack, fsDirectory_t *folder) {
    fsSearchPath_t *sp = (fsSearchPath_t *)Z_Malloc(sizeof(fsSearchPath_t));
    sp->archive = pack;
    sp->folder = folder;
    sp->next = fs_searchpaths;
    fs_searchpaths = sp;
}

static fsDirectory_t *FS_NewFolder(const char *rootPath, const char *fullPath, const char *folderName) {
    fsDirectory_t *dir = (fsDirectory_t *)Z_Malloc(sizeof(fsDirectory_t));
    Y_strncpyz(dir->rootPath, rootPath, sizeof(dir->rootPath));
    Y_strncpyz(dir->fullPath, fullPath, sizeof(dir->fullPath));
    Y_strncpyz(dir->folderName, folderName, sizeof(dir->folderName));
    return dir;
}

// Adds one game folder of one root: its archives and pk3dirs, then the
// folder itself, each at the head of the list.
static void FS_AddGameDirectory(const char *path, const char *dir) {
    char curpath[FS_MAX_PATH];
    int numfiles = 0, numdirs = 0;

    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
        // The same folder of the same root is added once. This return comes before fs_gamedir is
        // set, so a repeated call does not change where writes go.
        if (sp->folder && !Y_stricmp(sp->folder->rootPath, path) && !Y_stricmp(sp->folder->folderName, dir)) return;
    }
    Y_strncpyz(fs_gamedir, dir, sizeof(fs_gamedir));

    Y_strncpyz(curpath, FS_BuildOSPath(path, dir, ""), sizeof(curpath));
    int curlen = (int)strlen(curpath);
    if (curlen > 0 && curpath[curlen - 1] == PATH_SEP) curpath[curlen - 1] = '\0';

    char **pakfiles = Sys_ListFiles(curpath, ".pk3", NULL, &numfiles, qfalse);
    if (numfiles > 1) qsort(pakfiles, numfiles, sizeof(char *), paksort);
    char **pakdirs = NULL;
    // Under a pure list pk3dir folders are not looked for at all, since they have no checksum to
    // compare with the list.
    if (!fs_numServerPaks) {
        pakdirs = Sys_ListFiles(curpath, "/", NULL, &numdirs, qfalse);
        if (numdirs > 1) qsort(pakdirs, numdirs, sizeof(char *), paksort);
    }

    int fi = 0, di = 0;
    while (fi < numfiles || di < numdirs) {
        // Merges the two sorted lists by name. "pak0.pk3" sorts before "pak0.pk3dir", so the
        // archive is pushed first and the unpacked folder of the same name is searched ahead of
        // it.
        if (fi < numfiles && (di >= numdirs || FS_PathCmp(pakfiles[fi], pakdirs[di]) < 0)) {
            char pakpath[FS_MAX_PATH];
            Y_strncpyz(pakpath, FS_BuildOSPath(path, dir, pakfiles[fi]), sizeof(pakpath));
            fsPack_t *pak = FS_LoadZipFile(pakpath, pakfiles[fi]);
            // An archive that cannot be loaded is passed over and start-up goes on without it.
            if (pak) {
                Y_strncpyz(pak->folderPath, curpath, sizeof(pak->folderPath));
                Y_strncpyz(pak->gameName, dir, sizeof(pak->gameName));
                fs_packFiles += pak->fileCount;
                FS_PushEntry(pak, NULL);
            }
            fi++;
        } else {
            const char *name = pakdirs[di];
            if (FS_IsExt(name, ".pk3dir", (int)strlen(name)))
                FS_PushEntry(NULL, FS_NewFolder(curpath, FS_BuildOSPath(path, dir, name), name));
            di++;
        }
    }
    Sys_FreeFileList(pakfiles);
    Sys_FreeFileList(pakdirs);

    // Pushed last, so loose files override the archives and pk3dirs of the same folder.
    FS_PushEntry(NULL, FS_NewFolder(path, curpath, dir));
}

// Adds one game folder from every root that is set.
static void FS_AddGameDirectoryAllRoots(const char *dir, qboolean createHome) {
    if (fs_gogpath->string[0]) FS_AddGameDirectory(fs_gogpath->string, dir);
    if (fs_steampath->string[0]) FS_AddGameDirectory(fs_steampath->string, dir);
    if (fs_basepath->string[0]) FS_AddGameDirectory(fs_basepath->string, dir);
    // A home root equal to the install root is skipped, since its folders were just added.
    if (fs_homepath->string[0] && Y_stricmp(fs_homepath->string, fs_basepath->string)) {
        if (createHome) FS_CreatePath(fs_homepath->string);
        FS_AddGameDirectory(fs_homepath->string, dir);
    }
}

// Moves the pure list's archives to the front, in the server's order.
static void FS_ReorderPurePaks(void) {
    fsSearchPath_t **insert = &fs_searchpaths;
    for (int i = 0; i < fs_numServerPaks; i++) {
        // The search starts at the insertion point, so archives already placed are not moved
        // again.
        for (fsSearchPath_t **prev = insert; *prev; prev = &(*prev)->next) {
            fsSearchPath_t *sp = *prev;
            if (sp->archive && sp->archive->checksum == fs_serverPaks[i]) {
                fs_reordered = qtrue;
                *prev = sp->next;
                sp->next = *insert;
                *insert = sp;
                // The next match goes behind the one just placed, which gives the server's order
                // instead of its reverse.
                insert = &sp->next;
                break;
            }
        }
    }
}

static void FS_Path_f(void);
static void FS_Dir_f(void);
static void FS_NewDir_f(void);
static void FS_TouchFile_f(void);
static void FS_Which_f(void);

// Refuses a base game, "fs_basegame" or "fs_game" that is not a valid folder
// name with a drop error. With restore the refused variable first gets back
// the value of the last start-up that worked, so a refused restart leaves
// the game folders as they were.
static void FS_CheckGameDirNames(const char *base, qboolean restore) {
    const struct {
        const char *cvar;
        const char *value;
        const char *lastValid;
    } names[] = {
        {"com_basegame", base, lastValidComBaseGame},
        {"fs_basegame", Cvar_VariableString("fs_basegame"), lastValidFsBaseGame},
        {"fs_game", Cvar_VariableString("fs_game"), lastValidGame},
    };
    for (const auto &n : names) {
        if (!FS_InvalidGameDir(n.value)) continue;
        char bad[FS_MAX_PATH];
        Y_strncpyz(bad, n.value, sizeof(bad));  // the value goes with the restore
        if (restore) Cvar_Set(n.cvar, n.lastValid);
        Com_Error(ERRLVL_DROP, "Invalid %s '%s'", n.cvar, bad);
    }
}

// Must run before FS_Shutdown, since its drop error leaves the present search path usable.
void FS_CheckRestartGameDirs(void) { FS_CheckGameDirNames(FS_BaseGame(), qtrue); }

// Registers the variables, builds the search path from the roots and adds the console commands. It
// pushes onto whatever list exists, so a restart has to run FS_Shutdown first.
static void FS_Startup(const char *gameName) {
    char base[FS_MAX_PATH];

    Com_Printf("----- FS_Startup -----\n");
    fs_packFiles = 0;

    fs_debug = Cvar_Get("fs_debug", "0", 0);
    fs_basepath = Cvar_Get("fs_basepath", Sys_DefaultInstallPath(), CVAR_INIT | CVAR_PROTECTED);
    fs_basegame = Cvar_Get("fs_basegame", "", CVAR_INIT);
    const char *homePath = Sys_DefaultHomePath();
    // Without a home folder the install root doubles as the home root, so fs_homepath has a usable
    // value wherever writes are opened.
    if (!homePath || !homePath[0]) homePath = fs_basepath->string;
    fs_homepath = Cvar_Get("fs_homepath", homePath, CVAR_INIT | CVAR_PROTECTED);
    fs_gamedirvar = Cvar_Get("fs_game", "", CVAR_INIT | CVAR_SYSTEMINFO);

    Y_strncpyz(base, gameName, sizeof(base));
    if (!base[0]) {
        Cvar_ForceReset("com_basegame");
        Y_strncpyz(base, FS_BaseGame(), sizeof(base));
    }
    // Naming the base game in "fs_game" means the same as leaving it empty, so it is reset to a
    // single form. The comparison ignores case.
    if (!FS_FilenameCompare(fs_gamedirvar->string, base)) Cvar_ForceReset("fs_game");

    // Comes before the first folder is added, because the names are joined into operating-system
    // paths without a further check.
    FS_CheckGameDirNames(base, qfalse);

    fs_gogpath = Cvar_Get("fs_gogpath", Sys_GogPath(), CVAR_INIT | CVAR_PROTECTED);
    fs_steampath = Cvar_Get("fs_steampath", Sys_SteamPath(), CVAR_INIT | CVAR_PROTECTED);

    // The base game goes in first, then "fs_basegame", then "fs_game", so each later one overrides
    // the earlier ones. The last folder actually added also becomes fs_gamedir, the one written
    // to.
    FS_AddGameDirectoryAllRoots(base, qtrue);
    if (fs_basegame->string[0] && Y_stricmp(fs_basegame->string, base)) FS_AddGameDirectoryAllRoots(fs_basegame->string, qfalse);
    if (fs_gamedirvar->string[0] && Y_stricmp(fs_gamedirvar->string, base)) FS_AddGameDirectoryAllRoots(fs_gamedirvar->string, qfalse);

    Cmd_AddCommand("path", FS_Path_f);
    Cmd_AddCommand("dir", FS_Dir_f);
    Cmd_AddCommand("fdir", FS_NewDir_f);
    Cmd_AddCommand("touchFile", FS_TouchFile_f);
    Cmd_AddCommand("which", FS_Which_f);

    // The list was built anew in natural order, so the flag is cleared before the pure order is
    // applied again.
    fs_reordered = qfalse;
    if (fs_numServerPaks) FS_ReorderPurePaks();

    FS_Path_f();
    // The value was just acted on. Left set, it would make FS_ConditionalRestart examine the game
    // folder again as if it had changed.
    fs_gamedirvar->modified = qfalse;

    Com_Printf("----------------------\n");
    Com_Printf("%d files in pk3 files\n", fs_packFiles);
}

// The stock archive index of "zuvaZU/pakN", or -1.
static int FS_StockPakIndex(const fsPack_t *pak) {
    if (Y_stricmp(pak->gameName, BASEGAME)) return -1;
    const char *b = pak->baseName;
    // Exactly one digit from 0 to 8 may follow "pak": "pak3" gives 3, while "pak10" fails because
    // its fifth character is not the end.
    if (Y_stricmpn(b, "pak", 3) || b[3] < '0' || b[3] > '8' || b[4]) return -1;
    return b[3] - '0';
}

// Checks the stock archives against their expected checksums. A base game
// without them (and every game while no checksum is known) runs standalone.
static void FS_CheckPak0(void) {
    int count = fs_stockPaks.count;
    if (count < 0) count = 0;
    if (count > NUM_STOCK_PAKS) count = NUM_STOCK_PAKS;
    uint32_t foundPak = 0;

    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
        const fsPack_t *pak = sp->archive;
        if (!pak) continue;
        int n = FS_StockPakIndex(pak);
        if (n >= 0 && n < count) {
            // A wrong checksum only prints a warning. The archive still counts as present below,
            // so it does not make the start fail.
            if ((uint32_t)pak->checksum != fs_stockPaks.checksums[n]) {
                if (n == 0) {
                    Com_Printf(
                        "\n\n**************************************************\n"
                        "WARNING: " BASEGAME
                        "/pak0.pk3 is present but its checksum (%u)\n"
                        "is not correct. Please re-copy pak0.pk3 from your\n"
                        "legitimate VT CDROM.\n"
                        "**************************************************\n\n\n",
                        (unsigned)pak->checksum);
                } else {
                    Com_Printf(
                        "\n\n**************************************************\n"
                        "WARNING: pak%d.pk3 is present but its checksum (%u)\n"
                        "is not correct. Please copy the .pk3 files from\n"
                        "Vantorra patches 1.1 and 1.2 to the " BASEGAME
                        " directory.\n"
                        "**************************************************\n\n\n",
                        n, (unsigned)pak->checksum);
                }
            }
            foundPak |= 1u << n;
        } else {
            // A first-four stock checksum under a different name is reported as a renamed archive.
            // Its bit lies outside the 0x1ff mask, so it does not switch standalone mode off.
            for (int i = 0; i < 4 && i < count; i++) {
                if ((uint32_t)pak->checksum == fs_stockPaks.checksums[i]) {
                    Com_Printf(
                        "\n\n**************************************************\n"
                        "WARNING: %s is renamed pak file %s%cpak%d.pk3\n"
                        "Running in standalone mode won't work\n"
                        "Please rename, or remove this file\n"
                        "**************************************************\n\n\n",
                        pak->archivePath, BASEGAME, PATH_SEP, i);
                    foundPak |= 0x80000000u;
                }
            }
        }
    }

    if (Y_stricmp(FS_BaseGame(), BASEGAME) || !(foundPak & 0x1ffu)) {
        Cvar_Set("com_standalone", "1");
        return;
    }
    Cvar_Set("com_standalone", "0");

    // At most the first three are demanded: a count of 9 gives the mask 7, a count of 2 gives 3.
    uint32_t required = (1u << (count < 3 ? count : 3)) - 1;  // pak0..pak2
    if ((foundPak & required) == required) return;

    char errorText[1024];
    errorText[0] = '\0';
    if (!(foundPak & 1u)) {
        Y_strcat(errorText, sizeof(errorText), "\"pak0.pk3\" is missing. Please copy it from your legitimate Vantorra CDROM. ");
    }
    // Used for the wording only. With a count of 9 the mask is 0x1fe, which stands for pak1 to
    // pak8.
    uint32_t patches = ((1u << count) - 1) & 0x1feu;
    if ((foundPak & patches) != patches) {
        Y_strcat(errorText, sizeof(errorText),
                 "Patch files are missing. Please\ncopy the .pk3 files from Vantorra patch 1.2 to " BASEGAME ".\n");
    }
    Y_strcat(errorText, sizeof(errorText),
             va("Also check that your Vantorra executable is in the correct place and that every file "
                "in the \"%s\" directory is present and readable",
                BASEGAME));
    Com_Error(ERRLVL_FATAL, "%s", errorText);
}

// To be called only after default.cfg was found, because FS_Restart returns to these values when a
// later configuration fails.
static void FS_SaveLastValid(void) {
    Y_strncpyz(lastValidBase, fs_basepath->string, sizeof(lastValidBase));
    Y_strncpyz(lastValidComBaseGame, FS_BaseGame(), sizeof(lastValidComBaseGame));
    Y_strncpyz(lastValidFsBaseGame, fs_basegame->string, sizeof(lastValidFsBaseGame));
    Y_strncpyz(lastValidGame, fs_gamedirvar->string, sizeof(lastValidGame));
}

// A missing default.cfg is fatal here, as there is no earlier configuration to return to.
// FS_Restart is the form that can fall back.
void FS_InitFilesystem(void) {
    Com_StartupVariable("fs_basepath");
    Com_StartupVariable("fs_homepath");
    Com_StartupVariable("fs_game");

    if (!FS_FilenameCompare(Cvar_VariableString("fs_game"), FS_BaseGame())) Cvar_Set("fs_game", "");

    FS_Startup(FS_BaseGame());
    FS_CheckPak0();

    // With a null buffer FS_ReadFile only reports the length, so nothing has to be freed. An empty
    // default.cfg counts as missing too.
    if (FS_ReadFile("default.cfg", NULL) <= 0) Com_Error(ERRLVL_FATAL, "Couldn't load default.cfg");

    FS_SaveLastValid();
}

// Rebuilds the search path with a new checksum feed. If default.cfg is then missing, the last
// valid configuration is brought back by one nested restart, and the call ends in a drop error
// even when that succeeds.
void FS_Restart(int checksumFeed) {
    // a bad folder name is refused while the search path still stands
    FS_CheckRestartGameDirs();
    FS_Shutdown(qfalse);
    // Has to be set before FS_Startup, since each archive mixes it into its pure checksum while
    // loading.
    fs_checksumFeed = checksumFeed;

    FS_Startup(FS_BaseGame());
    FS_CheckPak0();

    if (FS_ReadFile("default.cfg", NULL) <= 0) {
        if (lastValidBase[0]) {
            FS_PureServerSetLoadedPaks("", "");
            Cvar_Set("fs_basepath", lastValidBase);
            Cvar_Set("com_basegame", lastValidComBaseGame);
            Cvar_Set("fs_basegame", lastValidFsBaseGame);
            Cvar_Set("fs_game", lastValidGame);
            // Emptied before the nested call, so that a second failure there finds nothing to fall
            // back to and ends as fatal instead of recursing without end.
            lastValidBase[0] = '\0';
            lastValidComBaseGame[0] = '\0';
            lastValidFsBaseGame[0] = '\0';
            lastValidGame[0] = '\0';
            FS_Restart(checksumFeed);
            Com_Error(ERRLVL_DROP, "Invalid game folder");
        }
        Com_Error(ERRLVL_FATAL, "Couldn't load default.cfg");
    }

    // Compares with the values of the previous start, so it must come before FS_SaveLastValid
    // overwrites them. An empty last game stands for the base game.
    const char *last = lastValidGame[0] ? lastValidGame : lastValidComBaseGame;
    if (Y_stricmp(FS_GetCurrentGameDir(), last)) {
        Sys_RemovePIDFile(last);
        Sys_InitPIDFile(FS_GetCurrentGameDir());
        // A different game folder has its own configuration file, so that file is queued to run
        // unless safe mode is on.
        if (!Com_SafeMode()) Cbuf_AddText(va("exec %s\n", FS_ConfigName()));
    }

    FS_SaveLastValid();
}

// Does the least work that suits the change: a game restart for another game folder, a full
// FS_Restart for a new feed, or a reordering for a new pure list. The result is qtrue only for the
// game restart.
qboolean FS_ConditionalRestart(int checksumFeed, qboolean disconnect) {
    FS_CheckInit();
    if (fs_gamedirvar->modified) {
        const char *game = fs_gamedirvar->string;
        const char *base = FS_BaseGame();
        // An empty name and the base game's name are the same choice. Going from empty to the base
        // game name, or back, therefore restarts nothing and only clears the modified flag.
        if (FS_FilenameCompare(lastValidGame, game) && (lastValidGame[0] || FS_FilenameCompare(game, base)) &&
            (game[0] || FS_FilenameCompare(lastValidGame, base))) {
            Com_GameRestart(checksumFeed, disconnect);
            return qtrue;
        }
        fs_gamedirvar->modified = qfalse;
    }

    // Pure checksums are computed as archives load, so a different feed means loading them all
    // again.
    if (checksumFeed != fs_checksumFeed) {
        FS_Restart(checksumFeed);
    } else if (fs_numServerPaks && !fs_reordered) {
        FS_ReorderPurePaks();
    }
    return qfalse;
}

// Closes the recorded handles first, then frees the list. FS_FCloseFile itself demands an
// initialised file system, so that loop has to run before fs_searchpaths becomes null.
void FS_Shutdown(qboolean closemfp) {
    (void)closemfp;
    for (int i = 1; i < MAX_FILE_HANDLES; i++)
        if (fsh[i].file && fsh[i].recordedLength) FS_FCloseFile(i);

    for (fsSearchPath_t *sp = fs_searchpaths, *next; sp; sp = next) {
        // Saved first, because the entry that holds the link is freed in this turn.
        next = sp->next;
        if (sp->archive) FS_FreePack(sp->archive);
        if (sp->folder) Z_Free(sp->folder);
        Z_Free(sp);
    }
    fs_searchpaths = NULL;
    // the handles are taken again at start-up (the variables may be gone by then)
    fs_debug = fs_basepath = fs_basegame = fs_homepath = fs_gamedirvar = fs_gogpath = fs_steampath = NULL;

    Cmd_RemoveCommand("path");
    Cmd_RemoveCommand("dir");
    Cmd_RemoveCommand("fdir");
    Cmd_RemoveCommand("touchFile");
    Cmd_RemoveCommand("which");
}

// ===========================================================================
// handles
// ===========================================================================

static fileHandle_t FS_HandleForFile(void) {
    // Slot 0 is never given out, so a handle of 0 can mean failure. The slot is not reserved by
    // this call: until the opener stores a file in it, another call returns the same number.
    for (int i = 1; i < MAX_FILE_HANDLES; i++)
        if (!fsh[i].file) return i;
    Com_Error(ERRLVL_DROP, "FS_HandleForFile: none free");
}

// A handle that must be in use (any kind).
static void FS_CheckHandle(fileHandle_t f) {
    if (f < 1 || f >= MAX_FILE_HANDLES) Com_Error(ERRLVL_DROP, "FS_FileForHandle: out of range");
    if (!fsh[f].file) Com_Error(ERRLVL_DROP, "FS_FileForHandle: NULL");
}

// A handle that must be an open plain file.
static FILE *FS_FileForHandle(fileHandle_t f) {
    if (f < 1 || f >= MAX_FILE_HANDLES) Com_Error(ERRLVL_DROP, "FS_FileForHandle: out of range");
    // Tested before the cast, because for an archive member the file field holds a minizip reader
    // and not a FILE.
    if (fsh[f].inArchive) Com_Error(ERRLVL_DROP, "FS_FileForHandle: can't get FILE on zip file");
    if (!fsh[f].file) Com_Error(ERRLVL_DROP, "FS_FileForHandle: NULL");
    return (FILE *)fsh[f].file;
}

// Measures by seeking to the end and then puts the read position back, so it can be used on a file
// that is partly read.
long FS_fplength(FILE *h) {
    long pos = ftell(h);
    fseek(h, 0, SEEK_END);
    long end = ftell(h);
    fseek(h, pos, SEEK_SET);
    return end;
}

long FS_filelength(fileHandle_t f) { return FS_fplength(FS_FileForHandle(f)); }

// Whether a game path's read may come from a folder while a pure list is in force.
static qboolean FS_AllowedFromFolderWhenPure(const char *filename) {
    int len = (int)strlen(filename);
    return FS_IsExt(filename, ".cfg", len) || FS_IsExt(filename, ".menu", len) || FS_IsExt(filename, ".game", len) ||
           FS_IsExt(filename, ".dat", len) || FS_IsDemoExt(filename, len);
}

// Records what an archive was used for; FS_ReferencedPakPureChecksums reports it. Reading
// "maps/q.bsp" sets the general flag, a ".shader" file does not, and "vm/ui.yvm" sets both the
// general and the UI flag.
static void FS_MarkReferences(fsPack_t *pak, const char *filename) {
    int len = (int)strlen(filename);
    // The flag stays set until FS_ClearPakReferences, so the list of exceptions is not tested
    // again for an archive that already has it.
    if (!(pak->referenced & PAKREF_GENERAL)) {
        if (!FS_IsExt(filename, ".shader", len) && !FS_IsExt(filename, ".txt", len) && !FS_IsExt(filename, ".cfg", len) &&
            !FS_IsExt(filename, ".config", len) && !FS_IsExt(filename, ".bot", len) && !FS_IsExt(filename, ".arena", len) &&
            !FS_IsExt(filename, ".menu", len) && Y_stricmp(filename, "vm/yogame.yvm") && !strstr(filename, "levelshots"))
            pak->referenced |= PAKREF_GENERAL;
    }
    if (strstr(filename, "cgame.yvm")) pak->referenced |= PAKREF_CGAME;
    if (strstr(filename, "ui.yvm")) pak->referenced |= PAKREF_UI;
}

// Tries one search path entry. With a null file pointer it only asks whether the name exists: the
// length, 1 for an empty file, 0 if missing. Otherwise it opens the file and returns its length,
// which may be 0, or -1 with the handle set to 0.
long FS_FOpenFileReadDir(const char *filename, fsSearchPath_t *search, fileHandle_t *file, qboolean uniqueFILE, qboolean unpure) {
    if (!filename) Com_Error(ERRLVL_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed");
    if (filename[0] == '/' || filename[0] == '\\') filename++;

    if (FS_NameClimbsOut(filename)) {
        if (!file) return 0;
        *file = 0;
        return -1;
    }

    if (!file) {  // existence query; the pure rules do not apply
        if (search->archive) {
            const fsPackEntry_t *e = FS_FindInPack(search->archive, filename);
            // An empty file must still answer "found", so its length of 0 is reported as 1.
            if (e) return e->length ? (long)e->length : 1;
        } else if (search->folder) {
            const fsDirectory_t *dir = search->folder;
            FILE *fp = FS_OpenOSFileRead(FS_BuildOSPath(dir->rootPath, dir->folderName, filename));
            if (fp) {
                long len = FS_fplength(fp);
                fclose(fp);
                return len ? len : 1;
            }
        }
        return 0;
    }

    fileHandle_t h = FS_HandleForFile();
    fsHandle_t *fh = &fsh[h];
    *file = h;
    // Set before the file is found, so the failure path at the end has to clear the slot again.
    fh->uniqueReader = uniqueFILE;

    if (search->archive) {
        fsPack_t *pak = search->archive;
        if (pak->buckets[FS_HashFileName(filename, pak->hashSize)] && (unpure || !fs_numServerPaks || FS_PakIsPure(pak))) {
            const fsPackEntry_t *e = FS_FindInPack(pak, filename);
            if (e) {
                // Only real opens mark the archive; the existence query above returns before this.
                FS_MarkReferences(pak, filename);
                unzFile z = pak->reader;
                // A minizip reader has a single current member. A handle that may stay open while
                // others read therefore gets its own reader; a shared one is for reads finished
                // before the next open on that pack.
                if (uniqueFILE) {
                    z = unzOpen(pak->archivePath);
                    if (!z) Com_Error(ERRLVL_FATAL, "Couldn't open %s", pak->archivePath);
                }
                fh->file = z;
                Y_strncpyz(fh->name, filename, sizeof(fh->name));
                fh->inArchive = qtrue;
                // Goes straight to the member's directory record, so the archive's directory is
                // not searched again.
                unzSetOffset(z, e->position);
                unzOpenCurrentFile(z);
                // Kept for FS_Seek, which returns to the position and computes distances from the
                // end with the length.
                fh->memberPosition = e->position;
                fh->memberLength = (int)e->length;
                if (fs_debug && fs_debug->integer) Com_Printf("FS_FOpenFileRead: %s (found in '%s')\n", filename, pak->archivePath);
                return e->length;
            }
        }
    } else if (search->folder) {
        const fsDirectory_t *dir = search->folder;
        if (unpure || !fs_numServerPaks || FS_AllowedFromFolderWhenPure(filename)) {
            FILE *fp = FS_OpenOSFileRead(FS_BuildOSPath(dir->rootPath, dir->folderName, filename));
            if (fp) {
                fh->file = fp;
                Y_strncpyz(fh->name, filename, sizeof(fh->name));
                fh->inArchive = qfalse;
                if (fs_debug && fs_debug->integer)
                    Com_Printf("FS_FOpenFileRead: %s (found in '%s%c%s')\n", filename, dir->rootPath, PATH_SEP, dir->folderName);
                return FS_fplength(fp);
            }
        }
    }

    memset(fh, 0, sizeof(*fh));
    *file = 0;
    return -1;
}

// Walks the search path from the front and returns the first hit, following the conventions of
// FS_FOpenFileReadDir for the length, the query and a miss.
long FS_FOpenFileRead(const char *filename, fileHandle_t *file, qboolean uniqueFILE) {
    FS_CheckInit();
    if (!filename) Com_Error(ERRLVL_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed");

    // The local configuration files never come from an archive.
    qboolean localConfig = !strcmp(filename, "autoexec.cfg") || !strcmp(filename, FS_ConfigName());

    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
        // Any path entry that is an archive is passed over for these two names, so a downloaded
        // archive cannot supply the user's settings.
        if (localConfig && sp->archive) continue;
        long len = FS_FOpenFileReadDir(filename, sp, file, uniqueFILE, qfalse);
        if (!file) {
            if (len > 0) return len;
        } else if (len >= 0 && *file) {
            return len;
        }
    }
    if (!file) return 0;
    *file = 0;
    return -1;
}

// Opens a write or append path below the home root's game folder.
static fileHandle_t FS_OpenHomeFile(const char *filename, const char *mode, const char *function) {
    // A copy is needed because FS_BuildOSPath returns a static buffer and the path is used by
    // several calls below.
    char ospath[FS_MAX_PATH];

    fileHandle_t f = FS_HandleForFile();
    fsh[f].inArchive = qfalse;
    Y_strncpyz(ospath, FS_BuildOSPath(fs_homepath->string, fs_gamedir, filename), sizeof(ospath));
    if (fs_debug->integer) Com_Printf("%s: %s\n", function, ospath);
    // Comes before FS_CreatePath and the open, so a forbidden name leaves no new folder and no
    // emptied file behind.
    FS_CheckFilenameIsMutable(ospath, function);
    if (FS_CreatePath(ospath)) return 0;

    FILE *fp = Sys_FOpen(ospath, mode);
    // Nothing has to be undone on failure: the slot's file is still null, so the slot is still
    // free.
    if (!fp) return 0;
    fsh[f].file = fp;
    Y_strncpyz(fsh[f].name, filename, sizeof(fsh[f].name));
    fsh[f].syncWrites = qfalse;
    return f;
}

fileHandle_t FS_FOpenFileWrite(const char *filename) {
    FS_CheckInit();
    return FS_OpenHomeFile(filename, "wb", "FS_FOpenFileWrite");
}

fileHandle_t FS_FOpenFileAppend(const char *filename) {
    FS_CheckInit();
    S_ClearSoundBuffer();
    return FS_OpenHomeFile(filename, "ab", "FS_FOpenFileAppend");
}

// The entry point for callers that choose a mode by number. Reading returns the length or -1;
// writing and appending return 0 or -1. The handle is 0 on failure.
int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode) {
    FS_CheckInit();
    int r;
    qboolean sync = qfalse;

    switch (mode) {
        case FSMODE_READ:
            // Asks for a reader of its own, since these handles may stay open while other members
            // of the same archive are read.
            r = (int)FS_FOpenFileRead(qpath, f, qtrue);
            break;
        case FSMODE_WRITE:
            *f = FS_FOpenFileWrite(qpath);
            r = *f ? 0 : -1;
            break;
        case FSMODE_APPEND_SYNC:
            sync = qtrue;
            [[fallthrough]];
        case FSMODE_APPEND:
            *f = FS_FOpenFileAppend(qpath);
            r = *f ? 0 : -1;
            break;
        default:
            // the modes come from game modules and the bot library: their fault ends the game, not the program
            Com_Error(ERRLVL_DROP, "FS_FOpenFileByMode: bad mode");
    }

    if (*f) {
        // Done only for a real handle, so slot 0 is never written to. For a read the length stored
        // here is what lets FS_Shutdown close the file.
        fsh[*f].recordedLength = r;
        fsh[*f].syncWrites = sync;
    }
    return r;
}

// Reads a file by its path below a root, outside the search path, so archives and pure rules do
// not take part. The home root is tried first, then the install root and the two store roots. A
// missing file gives -1 and a handle of 0.
long FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp) {
    char ospath[FS_MAX_PATH];

    FS_CheckInit();
    if (!FS_RootNameIsSafe(filename)) {
        *fp = 0;
        return -1;
    }
    fileHandle_t f = FS_HandleForFile();
    fsHandle_t *fh = &fsh[f];
    fh->inArchive = qfalse;
    Y_strncpyz(fh->name, filename, sizeof(fh->name));
    S_ClearSoundBuffer();

    struct {
        cvarRecord_t *root;
        const char *label;
    } roots[] = {
        {fs_homepath, "fs_homepath"},
        {fs_basepath, "fs_basepath"},
        {fs_steampath, "fs_steampath"},
        {fs_gogpath, "fs_gogpath"},
    };
    FILE *file = NULL;
    for (size_t i = 0; i < ARRAY_LEN(roots) && !file; i++) {
        const char *root = roots[i].root->string;
        // An empty root would turn the name into a path from the top of the file system, so it is
        // skipped.
        if (!root[0]) continue;
        // Index 1 is the install root. When it equals the home root it was already tried.
        if (i == 1 && !Y_stricmp(root, fs_homepath->string)) continue;
        FS_RootPath(root, filename, ospath, sizeof(ospath));
        if (fs_debug->integer) Com_Printf("FS_SV_FOpenFileRead (%s): %s\n", roots[i].label, ospath);
        file = FS_OpenOSFileRead(ospath);
    }

    if (!file) {
        // The name was stored before the search, so the slot is wiped when no root has the file.
        memset(fh, 0, sizeof(*fh));
        *fp = 0;
        return -1;
    }
    fh->file = file;
    *fp = f;
    return FS_filelength(f);
}

// The writing partner of FS_SV_FOpenFileRead. It writes below the home root only, and the name
// must carry its own game folder, as in "mod/file.dat".
fileHandle_t FS_SV_FOpenFileWrite(const char *filename) {
    char ospath[FS_MAX_PATH];

    FS_CheckInit();
    if (!FS_RootNameIsSafe(filename)) return 0;
    FS_RootPath(fs_homepath->string, filename, ospath, sizeof(ospath));
    fileHandle_t f = FS_HandleForFile();
    fsh[f].inArchive = qfalse;
    if (fs_debug->integer) Com_Printf("FS_SV_FOpenFileWrite: %s\n", ospath);
    FS_CheckFilenameIsMutable(ospath, "FS_SV_FOpenFileWrite");
    if (FS_CreatePath(ospath)) return 0;
    Com_DPrintf("writing to: %s\n", ospath);

    FILE *fp = Sys_FOpen(ospath, "wb");
    if (!fp) return 0;
    fsh[f].file = fp;
    Y_strncpyz(fsh[f].name, filename, sizeof(fsh[f].name));
    fsh[f].syncWrites = qfalse;
    return f;
}

// Makes a pipe in the home root's game folder and keeps it in an ordinary handle, so FS_Read and
// FS_FCloseFile work on it. It makes no folders itself, unlike the write openers.
fileHandle_t FS_FCreateOpenPipeFile(const char *filename) {
    char ospath[FS_MAX_PATH];

    FS_CheckInit();
    fileHandle_t f = FS_HandleForFile();
    fsh[f].inArchive = qfalse;
    S_ClearSoundBuffer();
    Y_strncpyz(ospath, FS_BuildOSPath(fs_homepath->string, fs_gamedir, filename), sizeof(ospath));
    if (fs_debug->integer) Com_Printf("FS_FCreateOpenPipeFile: %s\n", ospath);
    FS_CheckFilenameIsMutable(ospath, "FS_FCreateOpenPipeFile");

    FILE *fifo = Sys_Mkfifo(ospath);
    if (!fifo) {
        Com_Printf(S_COLOR_YELLOW "WARNING: Could not create new com_pipefile at %s. com_pipefile will not be used.\n", ospath);
        return 0;
    }
    fsh[f].file = fifo;
    Y_strncpyz(fsh[f].name, filename, sizeof(fsh[f].name));
    fsh[f].syncWrites = qfalse;
    return f;
}

// Returns the bytes that arrived, which can be fewer than asked at the end of the data. A handle
// of 0 and a length of 0 or less give 0.
int FS_Read(void *buffer, int len, fileHandle_t f) {
    FS_CheckInit();
    if (!f) return 0;
    FS_CheckHandle(f);
    if (len <= 0) return 0;
    fs_readCount += len;

    if (fsh[f].inArchive) {
        // A damaged member makes minizip answer with an error code, also
        // after part of the request was filled: the position tells how many
        // bytes did arrive, and that short count is the answer.
        unzFile z = fsh[f].file;
        const long long before = unztell(z);
        int got = unzReadCurrentFile(z, buffer, (unsigned)len);
        if (got < 0) {
            const long long after = unztell(z);
            // If the position was 100 before and is 160 after the error, 60 bytes are reported. A
            // position that did not advance, or could not be read, gives 0.
            got = before >= 0 && after > before ? (int)(after - before) : 0;
        }
        return got;
    }

    FILE *fp = (FILE *)fsh[f].file;
    byte *buf = (byte *)buffer;
    int remaining = len;
    qboolean tried = qfalse;
    while (remaining) {
        // fread may deliver less than asked, so the loop continues with the rest. An empty result
        // is tried once more before it counts as the end of the file; any progress resets that
        // second try.
        size_t block = fread(buf, 1, (size_t)remaining, fp);
        if (block == 0) {
            if (ferror(fp)) Com_Error(ERRLVL_FATAL, "FS_Read: -1 bytes read");
            if (tried) return len - remaining;
            tried = qtrue;
            continue;
        }
        tried = qfalse;
        remaining -= (int)block;
        buf += block;
    }
    return len;
}

// All or nothing for the caller: it returns len when everything was written and 0 on failure, even
// if part of the data has already gone out. A member of an archive is refused by FS_FileForHandle.
int FS_Write(const void *buffer, int len, fileHandle_t h) {
    FS_CheckInit();
    if (!h) return 0;
    FILE *f = FS_FileForHandle(h);

    const byte *buf = (const byte *)buffer;
    int remaining = len;
    qboolean tried = qfalse;
    while (remaining > 0) {
        size_t written = fwrite(buf, 1, (size_t)remaining, f);
        // A write without progress gets one more try and then fails, so a full device cannot hold
        // the loop forever.
        if (written == 0) {
            if (ferror(f)) {
                Com_Printf("FS_Write: -1 bytes written\n");
                return 0;
            }
            if (tried) {
                Com_Printf("FS_Write: 0 bytes written\n");
                return 0;
            }
            tried = qtrue;
            continue;
        }
        tried = qfalse;
        remaining -= (int)written;
        buf += written;
    }
    // For append-sync handles the data leaves the C library's buffer with each call, so it is not
    // lost there if the program stops.
    if (fsh[h].syncWrites) fflush(f);
    return len;
}

// The text is built in a buffer of FS_PRINTF_CHARS before it is written, so longer output belongs
// in FS_Write.
void FS_Printf(fileHandle_t h, const char *fmt, ...) {
    char msg[FS_PRINTF_CHARS];
    va_list argptr;
    va_start(argptr, fmt);
    Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
    va_end(argptr);
    FS_Write(msg, (int)strlen(msg), h);
}

// Skips forward in a member by reading through a scratch buffer.
static void FS_SkipMember(fileHandle_t f, long long count) {
    byte buffer[FS_SEEK_BLOCK];
    // A skip of 150000 takes two full blocks and a last read of 18928 bytes. A count of zero or
    // less reads nothing.
    while (count > FS_SEEK_BLOCK) {
        FS_Read(buffer, FS_SEEK_BLOCK, f);
        count -= FS_SEEK_BLOCK;
    }
    if (count > 0) FS_Read(buffer, (int)count, f);
}

// For a plain file this is fseek with its return value, 0 for success. For an archive member the
// return value is the offset passed in. Going backward in a member restarts it, so its cost grows
// with the target position.
int FS_Seek(fileHandle_t f, int offset, int origin) {
    FS_CheckInit();
    FS_CheckHandle(f);

    if (!fsh[f].inArchive) {
        FILE *file = FS_FileForHandle(f);
        int whence;
        switch (origin) {
            case FS_ORIGIN_CURRENT:
                whence = SEEK_CUR;
                break;
            case FS_ORIGIN_END:
                whence = SEEK_END;
                break;
            case FS_ORIGIN_START:
                whence = SEEK_SET;
                break;
            default:
                Com_Error(ERRLVL_FATAL, "Bad origin in FS_Seek");
        }
        return fseek(file, offset, whence);
    }

    // Compressed data cannot be positioned: restart and read forward.
    unzFile z = fsh[f].file;
    long long current = unztell(z);
    long long target = offset;
    // Negative offsets are turned into a position from the start. For a member of 1000 bytes read
    // up to 300, an offset of -200 gives 800 from the end and 100 from the current position.
    if (offset < 0) {
        switch (origin) {
            case FS_ORIGIN_END:
                target = (long long)fsh[f].memberLength + offset;
                break;
            case FS_ORIGIN_CURRENT:
                target = current + offset;
                break;
            default:
                target = 0;
                break;
        }
        // Seeking to before the start stops at the start, since a member has no earlier position.
        if (target < 0) target = 0;
        origin = FS_ORIGIN_START;
    }

    switch (origin) {
        case FS_ORIGIN_START:
            // Saves decompressing everything before the target again when the reader is already
            // there.
            if (target == current) return offset;
            // Opening the member again puts the reader back at byte 0, after which the target is
            // also the number of bytes to skip.
            unzSetOffset(z, fsh[f].memberPosition);
            unzOpenCurrentFile(z);
            FS_SkipMember(f, target);
            break;
        case FS_ORIGIN_CURRENT:
            FS_SkipMember(f, offset);
            break;
        case FS_ORIGIN_END:
            // The distance is the length minus what was read, plus the offset: 1000 - 300 + 0
            // skips 700 bytes. A skip beyond the end just stops delivering data.
            FS_SkipMember(f, (long long)fsh[f].memberLength - current + offset);
            break;
        default:
            Com_Error(ERRLVL_FATAL, "Bad origin in FS_Seek");
    }
    return offset;
}

int FS_FTell(fileHandle_t f) {
    FS_CheckHandle(f);
    if (fsh[f].inArchive) {
        const long long pos = unztell(fsh[f].file);
        return pos < 0 ? 0 : (int)pos;  // a member minizip could not open is at its start
    }
    return (int)ftell((FILE *)fsh[f].file);
}

void FS_Flush(fileHandle_t f) {
    FS_CheckHandle(f);
    // Archive members are read-only, so there is nothing to flush for them.
    if (!fsh[f].inArchive) fflush((FILE *)fsh[f].file);
}

void FS_ForceFlush(fileHandle_t f) { setvbuf(FS_FileForHandle(f), NULL, _IONBF, 0); }

// Closing handle 0 does nothing, so callers may close the result of a failed open. Any other
// unused number is a drop error, which includes closing the same handle twice.
void FS_FCloseFile(fileHandle_t f) {
    FS_CheckInit();
    if (!f) return;
    FS_CheckHandle(f);

    fsHandle_t *fh = &fsh[f];
    if (fh->inArchive) {
        unzCloseCurrentFile(fh->file);
        // A shared reader belongs to its pack and stays open for later reads; FS_FreePack closes
        // it.
        if (fh->uniqueReader) unzClose(fh->file);
    } else {
        fclose((FILE *)fh->file);
    }
    // This is what frees the slot, and it also clears the archive flags, which the next opener
    // would otherwise inherit.
    memset(fh, 0, sizeof(*fh));
}

// ===========================================================================
// operations on names
// ===========================================================================

static qboolean FS_OSFileReadable(const char *ospath) {
    FILE *f = FS_OpenOSFileRead(ospath);
    if (!f) return qfalse;
    fclose(f);
    return qtrue;
}

// Looks in the home root's current game folder only, not along the search path. Files that exist
// only in an archive or in the install root are not found.
qboolean FS_FileExists(const char *file) {
    if (!fs_homepath) return qfalse;
    return FS_OSFileReadable(FS_BuildOSPath(fs_homepath->string, fs_gamedir, file));
}

qboolean FS_SV_FileExists(const char *file) {
    char ospath[FS_MAX_PATH];
    if (!fs_homepath || !FS_RootNameIsSafe(file)) return qfalse;
    return FS_OSFileReadable(FS_RootPath(fs_homepath->string, file, ospath, sizeof(ospath)));
}

// Takes a finished operating-system path and applies no name rules; FS_FindVM uses it for native
// modules.
qboolean FS_FileInPathExists(const char *testpath) { return FS_OSFileReadable(testpath); }

void FS_Rename(const char *from, const char *to) {
    char fromOS[FS_MAX_PATH], toOS[FS_MAX_PATH];

    FS_CheckInit();
    if (!FS_RootNameIsSafe(from) || !FS_RootNameIsSafe(to)) return;
    S_ClearSoundBuffer();
    // Both paths are copied, because the FS_BuildOSPath buffers are reused by later calls.
    Y_strncpyz(fromOS, FS_BuildOSPath(fs_homepath->string, fs_gamedir, from), sizeof(fromOS));
    Y_strncpyz(toOS, FS_BuildOSPath(fs_homepath->string, fs_gamedir, to), sizeof(toOS));
    if (fs_debug->integer) Com_Printf("FS_Rename: %s --> %s\n", fromOS, toOS);
    // The new name is the one checked, so an ordinary file cannot be renamed into a module or an
    // archive.
    FS_CheckFilenameIsMutable(toOS, "FS_Rename");
    rename(fromOS, toOS);
}

void FS_SV_Rename(const char *from, const char *to, qboolean safe) {
    char fromOS[FS_MAX_PATH], toOS[FS_MAX_PATH];

    FS_CheckInit();
    if (!FS_RootNameIsSafe(from) || !FS_RootNameIsSafe(to)) return;
    S_ClearSoundBuffer();
    FS_RootPath(fs_homepath->string, from, fromOS, sizeof(fromOS));
    FS_RootPath(fs_homepath->string, to, toOS, sizeof(toOS));
    if (fs_debug->integer) Com_Printf("FS_SV_Rename: %s --> %s\n", fromOS, toOS);
    // Only this check depends on the parameter; the names must stay below the root either way. A
    // caller that has to produce a .pk3 file passes false.
    if (safe) FS_CheckFilenameIsMutable(toOS, "FS_SV_Rename");
    rename(fromOS, toOS);
}

// Takes an operating-system path as it stands. FS_HomeRemove is the form for names inside the home
// game folder.
void FS_Remove(const char *osPath) {
    FS_CheckFilenameIsMutable(osPath, "FS_Remove");
    remove(osPath);
}

void FS_HomeRemove(const char *homePath) {
    FS_CheckFilenameIsMutable(homePath, "FS_HomeRemove");
    if (!fs_homepath || !FS_RootNameIsSafe(homePath)) return;
    remove(FS_BuildOSPath(fs_homepath->string, fs_gamedir, homePath));
}

// ===========================================================================
// whole files and module lookup
// ===========================================================================

static void FS_JournalWrite(const void *data, int len) {
    // Flushed at once, so that the journal is complete up to the last record if the program stops.
    FS_Write(data, len, com_journalDataFile);
    FS_Flush(com_journalDataFile);
}

// Loads a whole file into temporary hunk memory, or with a null buffer only returns its length. A
// non-null search limits it to one entry, and unpure counts only in that case. Each buffer
// returned has to go back through FS_FreeFile.
long FS_ReadFileDir(const char *qpath, fsSearchPath_t *search, qboolean unpure, void **buffer) {
    FS_CheckInit();
    if (!qpath || !qpath[0]) Com_Error(ERRLVL_FATAL, "FS_ReadFile with empty name");

    // Only names containing ".cfg" take part in the journal. Mode 1 records what was read and mode
    // 2 replays it instead of touching the disk.
    const qboolean isConfig = strstr(qpath, ".cfg") != NULL;
    const cvarRecord_t *journal = isConfig ? Cvar_FindVar("journal") : NULL;
    const int journalMode = journal ? journal->integer : 0;

    if (journalMode == 2 && com_journalDataFile) {
        int32_t len;
        Com_DPrintf("Loading %s from journal file.\n", qpath);
        // A record is a 32-bit length followed by the bytes, or the length alone for a query.
        // Replay reads them in sequence, so the same calls must come in the same order as when
        // they were recorded.
        int r = FS_Read(&len, (int)sizeof(len), com_journalDataFile);
        if (r != (int)sizeof(len)) {
            if (buffer) *buffer = NULL;
            return -1;
        }
        if (!len) {  // missing when recorded
            if (!buffer) return 1;
            *buffer = NULL;
            return -1;
        }
        if (!buffer) return len;
        // One byte more than the length, so that the zero written behind the data lets callers
        // treat it as a string.
        byte *buf = (byte *)Hunk_AllocateTempMemory(len + 1);
        *buffer = buf;
        r = FS_Read(buf, len, com_journalDataFile);
        if (r != len) Com_Error(ERRLVL_FATAL, "Read from journalDataFile failed");
        fs_loadCount++;
        fs_loadStack++;
        buf[len] = 0;
        return len;
    }

    fileHandle_t h;
    // Uses the pack's shared reader, which is enough because the file is read and closed before
    // this function returns.
    long len = search ? FS_FOpenFileReadDir(qpath, search, &h, qfalse, unpure) : FS_FOpenFileRead(qpath, &h, qfalse);
    if (!h) {
        if (buffer) *buffer = NULL;
        if (isConfig && journalMode == 1 && com_journalDataFile) {
            Com_DPrintf("Writing zero for %s to journal file.\n", qpath);
            int32_t zero = 0;
            // A miss is recorded too. Without the record, replay would take the next file's length
            // for this one and everything after it would be out of step.
            FS_JournalWrite(&zero, (int)sizeof(zero));
        }
        return -1;
    }

    if (!buffer) {
        if (isConfig && journalMode == 1 && com_journalDataFile) {
            Com_DPrintf("Writing len for %s to journal file.\n", qpath);
            int32_t l = (int32_t)len;
            FS_JournalWrite(&l, (int)sizeof(l));
        }
        FS_FCloseFile(h);
        return len;
    }

    byte *buf = (byte *)Hunk_AllocateTempMemory((int)len + 1);  // counted once it exists: this may drop
    fs_loadCount++;
    fs_loadStack++;
    *buffer = buf;
    int got = FS_Read(buf, (int)len, h);
    if (got < 0) got = 0;
    // Callers rely on the returned length, so the part that did not arrive is zeroed instead of
    // holding old memory contents.
    if (got < len) memset(buf + got, 0, (size_t)(len - got));  // a member that decompressed short
    buf[len] = 0;
    FS_FCloseFile(h);

    if (isConfig && journalMode == 1 && com_journalDataFile) {
        Com_DPrintf("Writing %s to journal file.\n", qpath);
        int32_t l = (int32_t)len;
        // Written without a flush after each part; the single flush at the end covers the length
        // and the data.
        FS_Write(&l, (int)sizeof(l), com_journalDataFile);
        FS_Write(buf, (int)len, com_journalDataFile);
        FS_Flush(com_journalDataFile);
    }
    return len;
}

long FS_ReadFile(const char *qpath, void **buffer) { return FS_ReadFileDir(qpath, NULL, qfalse, buffer); }

void FS_FreeFile(void *buffer) {
    FS_CheckInit();
    if (!buffer) Com_Error(ERRLVL_FATAL, "FS_FreeFile( NULL )");
    // The count has to match the loads exactly. Freeing one buffer too often would let the clear
    // below run while another buffer is still in use.
    fs_loadStack--;
    Hunk_FreeTempMemory(buffer);
    if (fs_loadStack == 0) Hunk_ClearTempMemory();
}

int FS_LoadStack(void) { return fs_loadStack; }

void FS_WriteFile(const char *qpath, const void *buffer, int size) {
    FS_CheckInit();
    if (!qpath || !buffer) Com_Error(ERRLVL_FATAL, "FS_WriteFile: NULL parameter");
    fileHandle_t f = FS_FOpenFileWrite(qpath);
    if (!f) {
        Com_Printf("Failed to open %s\n", qpath);
        return;
    }
    FS_Write(buffer, size, f);
    FS_FCloseFile(f);
}

// Finds the next place that holds a module, so the caller can go on to another candidate when one
// fails to load. The entry found is stored in startSearch and the following call continues behind
// it; a null there starts at the front. The path in found is filled only for a native module.
int FS_FindVM(fsSearchPath_t **startSearch, char *found, int foundlen, const char *name, qboolean allowNative) {
    char dllName[FS_MAX_PATH], qvmName[FS_MAX_PATH];

    FS_CheckInit();
    if (allowNative) Com_sprintf(dllName, sizeof(dllName), NATIVE_MODULE_FMT, name);
    Com_sprintf(qvmName, sizeof(qvmName), "vm/%s.yvm", name);

    fsSearchPath_t *last = *startSearch;
    for (fsSearchPath_t *sp = last ? last->next : fs_searchpaths; sp; sp = sp->next) {
        // Under a pure list folders are passed over, which rules out native modules and loose
        // bytecode.
        if (sp->folder && !fs_numServerPaks) {
            const fsDirectory_t *dir = sp->folder;
            // Within one folder the native module is preferred to the bytecode.
            if (allowNative) {
                const char *netpath = FS_BuildOSPath(dir->rootPath, dir->folderName, dllName);
                if (FS_FileInPathExists(netpath)) {
                    Y_strncpyz(found, netpath, foundlen);
                    *startSearch = sp;
                    return VMMODE_NATIVE;
                }
            }
            if (FS_FOpenFileReadDir(qvmName, sp, NULL, qfalse, qfalse) > 0) {
                *startSearch = sp;
                return VMMODE_COMPILED;
            }
        } else if (sp->archive) {
            // When the last candidate came from an archive, further archives of the same folder
            // are skipped, so the next one offered comes from a different game folder or root.
            if (last && last->archive && !FS_FilenameCompare(last->archive->folderPath, sp->archive->folderPath)) continue;
            if (FS_FOpenFileReadDir(qvmName, sp, NULL, qfalse, qfalse) > 0) {
                *startSearch = sp;
                return VMMODE_COMPILED;
            }
        }
    }
    return -1;
}

// ===========================================================================
// pure lists and references
// ===========================================================================

void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames) {
    Cmd_TokenizeString(pakSums);
    int c = Cmd_Argc();
    if (c > MAX_SEARCH_PATHS) c = MAX_SEARCH_PATHS;
    fs_numServerPaks = c;
    // Checksums travel as signed decimal numbers, matching the "%i " used to write them.
    for (int i = 0; i < c; i++) fs_serverPaks[i] = atoi(Cmd_Argv(i));

    if (fs_numServerPaks) {
        Com_DPrintf("Connected to a pure server.\n");
    } else if (fs_reordered) {
        // the natural order is needed again
        Com_DPrintf("FS search reorder is required\n");
        // The list count is already 0 here, so the restart builds the path without pure ordering.
        FS_Restart(fs_checksumFeed);
        return;
    }

    for (int i = 0; i < MAX_SEARCH_PATHS; i++) {
        if (fs_serverPakNames[i]) Z_Free(fs_serverPakNames[i]);
        fs_serverPakNames[i] = NULL;
    }
    if (pakNames && *pakNames) {
        Cmd_TokenizeString(pakNames);
        int d = Cmd_Argc();
        if (d > MAX_SEARCH_PATHS) d = MAX_SEARCH_PATHS;
        for (int i = 0; i < d; i++) fs_serverPakNames[i] = CopyString(Cmd_Argv(i));
    }
}

void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames) {
    Cmd_TokenizeString(pakSums);
    int c = Cmd_Argc();
    if (c > MAX_SEARCH_PATHS) c = MAX_SEARCH_PATHS;
    for (int i = 0; i < c; i++) fs_serverReferencedPaks[i] = atoi(Cmd_Argv(i));

    // The names are copies owned by this table, so the old ones are freed before new ones are
    // stored.
    for (int i = 0; i < MAX_SEARCH_PATHS; i++) {
        if (fs_serverReferencedPakNames[i]) Z_Free(fs_serverReferencedPakNames[i]);
        fs_serverReferencedPakNames[i] = NULL;
    }

    int d = 0;
    if (pakNames && *pakNames) {
        Cmd_TokenizeString(pakNames);
        d = Cmd_Argc();
        if (d > c) d = c;
        for (int i = 0; i < d; i++) fs_serverReferencedPakNames[i] = CopyString(Cmd_Argv(i));
    }
    // Three checksums with two names give a count of 2. FS_ComparePaks reads a name for each index
    // below the count, so an entry without a name must not be counted.
    fs_numServerReferencedPaks = c < d ? c : d;
}

// Compares the plain checksum, which does not depend on the feed. Without a list each archive is
// accepted.
qboolean FS_PakIsPure(const fsPack_t *pack) {
    if (!fs_numServerPaks) return qtrue;
    for (int i = 0; i < fs_numServerPaks; i++)
        if (pack->checksum == fs_serverPaks[i]) return qtrue;
    return qfalse;
}

void FS_ClearPakReferences(int flags) {
    // Zero means all flags: -1 has each bit set, so the mask below clears them all.
    if (!flags) flags = -1;
    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next)
        if (sp->archive) sp->archive->referenced &= ~flags;
}

// In search order, with a space after each number. The text lies in a static buffer that the next
// call overwrites; the same holds for the other list functions here.
const char *FS_LoadedPakChecksums(void) {
    static char info[FS_TEXT_CHARS];
    info[0] = '\0';
    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next)
        if (sp->archive) Y_strcat(info, sizeof(info), va("%i ", sp->archive->checksum));
    return info;
}

// Names come in the same order as the numbers of FS_LoadedPakChecksums, so the two lists can be
// paired by position.
const char *FS_LoadedPakNames(void) {
    static char info[FS_TEXT_CHARS];
    info[0] = '\0';
    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
        if (!sp->archive) continue;
        if (info[0]) Y_strcat(info, sizeof(info), " ");
        Y_strcat(info, sizeof(info), sp->archive->baseName);
    }
    return info;
}

const char *FS_LoadedPakPureChecksums(void) {
    static char info[FS_TEXT_CHARS];
    info[0] = '\0';
    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next)
        if (sp->archive) Y_strcat(info, sizeof(info), va("%i ", sp->archive->pureChecksum));
    return info;
}

// Referenced by a read, or outside the base game (a folder whose name only
// begins with the base game's name counts as base game).
static qboolean FS_PakCountsAsReferenced(const fsPack_t *pak) {
    const char *base = FS_BaseGame();
    return pak->referenced || Y_stricmpn(pak->gameName, base, (int)strlen(base));
}

// Must select the same archives in the same order as FS_ReferencedPakNames, as the receiver pairs
// checksum and name by position.
const char *FS_ReferencedPakChecksums(void) {
    static char info[FS_TEXT_CHARS];
    info[0] = '\0';
    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next)
        if (sp->archive && FS_PakCountsAsReferenced(sp->archive)) Y_strcat(info, sizeof(info), va("%i ", sp->archive->checksum));
    return info;
}

const char *FS_ReferencedPakNames(void) {
    static char info[FS_TEXT_CHARS];
    info[0] = '\0';
    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
        if (!sp->archive || !FS_PakCountsAsReferenced(sp->archive)) continue;
        if (info[0]) Y_strcat(info, sizeof(info), " ");
        // The game folder is part of the name, giving "mod/map1", because that is the form in
        // which a client asks for a download.
        Y_strcat(info, sizeof(info), sp->archive->gameName);
        Y_strcat(info, sizeof(info), "/");
        Y_strcat(info, sizeof(info), sp->archive->baseName);
    }
    return info;
}

// Builds the module archives' checksums, an "@", the generally referenced ones and a closing
// number. With a feed of 5 and pure checksums 12 and 10 and no module flag, 5 ^ 12 ^ 10 is 3, and
// 3 ^ 2 archives is 1: the text is "@ 12 10 1 ".
const char *FS_ReferencedPakPureChecksums(void) {
    static char info[FS_TEXT_CHARS];
    info[0] = '\0';
    int checksum = fs_checksumFeed;
    int numPaks = 0;

    static const int moduleFlags[] = {PAKREF_CGAME, PAKREF_UI};
    for (int flag : moduleFlags) {
        for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
            if (sp->archive && (sp->archive->referenced & flag)) {
                Y_strcat(info, sizeof(info), va("%i ", sp->archive->pureChecksum));
                // Each module contributes one archive at most, the first in search order that has
                // its flag. An archive that served both appears twice.
                break;
            }
        }
    }
    Y_strcat(info, sizeof(info), "@ ");
    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
        if (sp->archive && (sp->archive->referenced & PAKREF_GENERAL)) {
            Y_strcat(info, sizeof(info), va("%i ", sp->archive->pureChecksum));
            checksum ^= sp->archive->pureChecksum;
            numPaks++;
        }
    }
    // The closing number combines the feed, the listed checksums and their count, so it changes
    // when an entry is left out or added.
    Y_strcat(info, sizeof(info), va("%i ", checksum ^ numPaks));
    return info;
}

qboolean FS_CheckDirTraversal(const char *checkdir) { return strstr(checkdir, "../") || strstr(checkdir, "..\\"); }

// A server-chosen download name: "<game folder>/<base name>" and nothing else.
static qboolean FS_DownloadNameIsSafe(const char *name) {
    if (FS_CheckDirTraversal(name)) return qfalse;
    const char *slash = strchr(name, '/');
    if (!slash || slash == name) return qfalse;
    char folder[FS_MAX_PATH];
    int folderLen = (int)(slash - name);
    if (folderLen >= (int)sizeof(folder)) return qfalse;
    memcpy(folder, name, folderLen);
    folder[folderLen] = '\0';
    if (FS_InvalidGameDir(folder)) return qfalse;

    const char *base = slash + 1;
    // A leading dot would make a hidden file, and an empty base name would leave just ".pk3".
    if (!base[0] || base[0] == '.' || strstr(base, "..")) return qfalse;
    for (const char *p = base; *p; p++) {
        // Unsigned, so that bytes above 127 are not taken for control characters by the
        // comparison.
        unsigned char c = (unsigned char)*p;
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return qfalse;
    }
    return qtrue;
}

// Lists the server's referenced archives that are not loaded here. With dlstring set each item is
// "@remote@local" for the downloader; otherwise it is a line for the user. The result tells
// whether anything is missing, and with no referenced list the buffer is left untouched.
qboolean FS_ComparePaks(char *neededpaks, int len, qboolean dlstring) {
    if (!fs_numServerReferencedPaks) return qfalse;
    *neededpaks = '\0';

    for (int i = 0; i < fs_numServerReferencedPaks; i++) {
        const char *name = fs_serverReferencedPakNames[i];
        const int checksum = fs_serverReferencedPaks[i];

        if (FS_tlPak(name, BASEGAME, NUM_STOCK_PAKS)) continue;  // never downloaded
        if (!name[0]) continue;
        if (!FS_DownloadNameIsSafe(name)) {
            Com_Printf("WARNING: Invalid download name %s\n", name);
            continue;
        }
        qboolean havepak = qfalse;
        for (fsSearchPath_t *sp = fs_searchpaths; sp && !havepak; sp = sp->next)
            if (sp->archive && sp->archive->checksum == checksum) havepak = qtrue;
        if (havepak) continue;

        const qboolean exists = FS_SV_FileExists(va("%s.pk3", name));
        if (dlstring) {
            size_t origLen = strlen(neededpaks);
            Y_strcat(neededpaks, len, "@");
            Y_strcat(neededpaks, len, name);
            Y_strcat(neededpaks, len, ".pk3");
            Y_strcat(neededpaks, len, "@");
            if (exists) {
                char st[256];
                // A file of that name with other contents is kept, and the download gets the
                // checksum in its name: "mod/map1" with 0x1a2b is saved as
                // "mod/map1.00001a2b.pk3".
                Com_sprintf(st, sizeof(st), "%s.%08x.pk3", name, (unsigned)checksum);
                Y_strcat(neededpaks, len, st);
            } else {
                Y_strcat(neededpaks, len, name);
                Y_strcat(neededpaks, len, ".pk3");
            }
            if ((int)strlen(neededpaks) >= len - 1) {  // the item may have been cut
                // A cut item would name a wrong file, so the text goes back to its state before
                // this item and the remaining archives are left out.
                neededpaks[origLen] = '\0';
                break;
            }
        } else {
            Y_strcat(neededpaks, len, name);
            Y_strcat(neededpaks, len, ".pk3");
            if (exists) Y_strcat(neededpaks, len, " (local file exists with wrong checksum)");
            Y_strcat(neededpaks, len, "\n");
        }
    }
    return *neededpaks != '\0';
}

// Whether the name is one of the first numPaks stock archives of base. The loop index is 9 when
// nothing matched, so the result is correct only for a numPaks of up to 9.
qboolean FS_tlPak(const char *pak, const char *base, int numPaks) {
    char name[FS_MAX_PATH];
    int i;
    for (i = 0; i < NUM_STOCK_PAKS; i++) {
        Com_sprintf(name, sizeof(name), "%s/pak%d", base, i);
        if (!FS_FilenameCompare(pak, name)) break;
    }
    return i < numPaks;
}

// ===========================================================================
// listings and the mod list
// ===========================================================================

static int FS_AddFileToList(const char *name, char **list, int nfiles) {
    // One slot below the limit is kept free; names beyond it are dropped silently.
    if (nfiles == MAX_FOUND_FILES - 1) return nfiles;
    for (int i = 0; i < nfiles; i++)
        if (!Y_stricmp(name, list[i])) return nfiles;
    list[nfiles] = CopyString(name);
    return nfiles + 1;
}

// Collects names over the whole search path. With a filter, archive members are matched by full
// name, and path and extension are not used for them. The result ends in a null pointer, is null
// when empty, and belongs to the caller until FS_FreeFileList.
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles, qboolean allowNonPureFilesOnDisk) {
    char *list[MAX_FOUND_FILES];

    FS_CheckInit();
    if (!path) {
        *numfiles = 0;
        return NULL;
    }
    if (!extension) extension = "";

    int pathLength = (int)strlen(path);
    // A trailing separator is not part of the prefix, so "maps" and "maps/" have the same length
    // of 4.
    if (pathLength && (path[pathLength - 1] == '\\' || path[pathLength - 1] == '/')) pathLength--;
    const int extensionLength = (int)strlen(extension);
    int pathDepth = 0;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') pathDepth++;

    const qboolean pathClimbsOut = FS_NameClimbsOut(path);

    int nfiles = 0;
    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
        if (sp->archive) {
            if (!FS_PakIsPure(sp->archive)) continue;
            const fsPack_t *pak = sp->archive;
            for (int i = 0; i < pak->numEntries; i++) {
                const char *name = pak->entries[i].name;
                if (filter) {
                    if (Com_FilterPath(filter, name, qfalse)) nfiles = FS_AddFileToList(name, list, nfiles);
                    continue;
                }
                int depth = 0, lastSep = 0;
                for (int j = 0; name[j]; j++) {
                    if (name[j] == '/' || name[j] == '\\') {
                        depth++;
                        lastSep = j;
                    }
                }
                // For the path "maps" and the member "maps/q.bsp" the last separator is at 4, not
                // before the end of the path, and the first four characters match. Members more
                // than two levels deeper than the path are left out.
                if (depth - pathDepth > 2 || pathLength > lastSep || Y_stricmpn(name, path, pathLength)) continue;
                int length = (int)strlen(name);
                if (length < extensionLength || Y_stricmp(name + length - extensionLength, extension)) continue;
                // Results are relative to the path, so the prefix and its separator are cut:
                // "maps/q.bsp" is listed as "q.bsp".
                nfiles = FS_AddFileToList(pathLength ? name + pathLength + 1 : name, list, nfiles);
            }
        } else if (sp->folder) {
            if (fs_numServerPaks && !allowNonPureFilesOnDisk) continue;
            if (pathClimbsOut) continue;  // as the readers, no folder outside the game folders
            const fsDirectory_t *dir = sp->folder;
            int numSysFiles = 0;
            char **sysFiles = Sys_ListFiles(FS_BuildOSPath(dir->rootPath, dir->folderName, path), extension, filter, &numSysFiles, qfalse);
            for (int i = 0; i < numSysFiles; i++) nfiles = FS_AddFileToList(sysFiles[i], list, nfiles);
            Sys_FreeFileList(sysFiles);
        }
    }

    *numfiles = nfiles;
    if (!nfiles) return NULL;
    char **listCopy = (char **)Z_Malloc((nfiles + 1) * (int)sizeof(char *));
    // Only the pointers move to the result; the strings made by FS_AddFileToList change owner.
    for (int i = 0; i < nfiles; i++) listCopy[i] = list[i];
    listCopy[nfiles] = NULL;
    return listCopy;
}

char **FS_ListFiles(const char *directory, const char *extension, int *numfiles) {
    return FS_ListFilteredFiles(directory, extension, NULL, numfiles, qfalse);
}

void FS_FreeFileList(char **list) {
    FS_CheckInit();
    if (!list) return;
    // Relies on the terminating null pointer, so a list must not be shortened by writing nulls
    // into it, or the strings behind would be lost.
    for (int i = 0; list[i]; i++) Z_Free(list[i]);
    Z_Free(list);
}

// Writes the names one after another, each with its terminator, and returns how many fit.
// "$modlist" is not a folder but asks for the mod list in the same buffer.
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize) {
    if (bufsize < 1) return 0;
    *listbuf = '\0';
    if (!Y_stricmp(path, "$modlist")) return FS_GetModList(listbuf, bufsize);

    int nFiles = 0, nTotal = 0;
    char **pFiles = FS_ListFiles(path, extension, &nFiles);
    for (int i = 0; i < nFiles; i++) {
        int nLen = (int)strlen(pFiles[i]) + 1;
        // With a buffer of 16 and names of 5 characters, two fit and use 12 bytes; the third would
        // need 12 + 6 + 1 and is left out. Names are not cut.
        if (nTotal + nLen + 1 >= bufsize) {
            nFiles = i;
            break;
        }
        memcpy(listbuf, pFiles[i], nLen);
        listbuf += nLen;
        nTotal += nLen;
    }
    FS_FreeFileList(pFiles);
    return nFiles;
}

// Whether a folder holds an archive or a pk3dir.
static qboolean FS_FolderHasPaks(const char *root, const char *name) {
    char path[FS_MAX_PATH];
    int n = 0;
    Y_strncpyz(path, FS_BuildOSPath(root, name, ""), sizeof(path));

    char **paks = Sys_ListFiles(path, ".pk3", NULL, &n, qfalse);
    Sys_FreeFileList(paks);
    if (n > 0) return qtrue;

    qboolean found = qfalse;
    char **dirs = Sys_ListFiles(path, "/", NULL, &n, qfalse);
    for (int i = 0; i < n && !found; i++)
        if (FS_IsExt(dirs[i], ".pk3dir", (int)strlen(dirs[i]))) found = qtrue;
    Sys_FreeFileList(dirs);
    return found;
}

// Writes pairs of folder name and description, each with its terminator, and returns the number of
// pairs. A folder counts as a mod when it holds an archive or pk3dir in any set root; the base
// game and names starting with a dot are left out.
int FS_GetModList(char *listbuf, int bufsize) {
    if (bufsize < 1) return 0;
    *listbuf = '\0';
    if (!fs_basepath) return 0;

    // Empty roots are skipped, as at start-up: an empty name would list the
    // file-system root.
    const char *roots[4] = {fs_basepath->string, fs_homepath->string, fs_steampath->string, fs_gogpath->string};
    char **lists[4] = {NULL, NULL, NULL, NULL};
    int counts[4] = {0, 0, 0, 0};
    int total = 0;
    for (int r = 0; r < 4; r++) {
        if (!roots[r][0]) continue;
        lists[r] = Sys_ListFiles(roots[r], NULL, NULL, &counts[r], qtrue);
        total += counts[r];
    }
    // Holds borrowed pointers into the four lists, so those lists are freed only after the loop
    // below.
    const char **joined = (const char **)Z_Malloc((total + 1) * (int)sizeof(char *));
    int nJoined = 0;
    for (int r = 0; r < 4; r++)
        for (int i = 0; i < counts[r]; i++) joined[nJoined++] = lists[r][i];

    int nMods = 0, nTotal = 0;
    const char *base = FS_BaseGame();
    for (int i = 0; i < nJoined; i++) {
        const char *name = joined[i];
        qboolean seen = qfalse;
        // A mod present in several roots is handled at its first appearance only.
        for (int j = 0; j < i && !seen; j++)
            if (!Y_stricmp(joined[j], name)) seen = qtrue;
        if (seen || !Y_stricmp(name, base) || name[0] == '.') continue;

        qboolean isMod = qfalse;
        for (int r = 0; r < 4 && !isMod; r++)
            if (roots[r][0] && FS_FolderHasPaks(roots[r], name)) isMod = qtrue;
        if (!isMod) continue;

        char description[FS_MAX_PATH];
        FS_GetModDescription(name, description, sizeof(description));
        int nLen = (int)strlen(name) + 1;
        int nDescLen = (int)strlen(description) + 1;
        // The pair is written whole or not at all, and the list ends at the first pair that does
        // not fit.
        if (nTotal + nLen + 1 + nDescLen + 1 >= bufsize) break;
        memcpy(listbuf, name, nLen);
        listbuf += nLen;
        memcpy(listbuf, description, nDescLen);
        listbuf += nDescLen;
        nTotal += nLen + nDescLen;
        nMods++;
    }

    Z_Free(joined);
    for (int r = 0; r < 4; r++) Sys_FreeFileList(lists[r]);
    return nMods;
}

// The text of description.txt, cut to the buffer, or the folder name when the file is missing or
// empty. The file is looked up below the roots, so a mod need not be in the search path.
void FS_GetModDescription(const char *modDir, char *description, int descriptionLen) {
    char descPath[MAX_QPATH];
    fileHandle_t descHandle = 0;

    Com_sprintf(descPath, sizeof(descPath), "%s%cdescription.txt", modDir, PATH_SEP);
    long nDescLen = FS_SV_FOpenFileRead(descPath, &descHandle);
    if (nDescLen > 0 && descHandle) {
        memset(description, 0, descriptionLen);
        // One byte is held back for the terminator, which is put behind what was actually read.
        int got = FS_Read(description, descriptionLen - 1, descHandle);
        description[got > 0 ? got : 0] = '\0';
    } else {
        Y_strncpyz(description, modDir, descriptionLen);
    }
    // An empty file takes the branch above but still leaves an open handle, so the close stands
    // outside both branches.
    if (descHandle) FS_FCloseFile(descHandle);
}

// Insertion sort on a scratch array, using the same order as the archives. Equal names keep their
// order. Only pointers are moved, so ownership of the strings does not change.
void FS_SortFileList(char **filelist, int numfiles) {
    char **sortedlist = (char **)Z_Malloc((numfiles + 1) * (int)sizeof(char *));
    int numsortedfiles = 0;
    for (int i = 0; i < numfiles; i++) {
        int j;
        for (j = 0; j < numsortedfiles; j++)
            if (FS_PathCmp(filelist[i], sortedlist[j]) < 0) break;
        // Makes room at j by moving the later pointers up, starting from the end so that none is
        // overwritten.
        for (int k = numsortedfiles; k > j; k--) sortedlist[k] = sortedlist[k - 1];
        sortedlist[j] = filelist[i];
        numsortedfiles++;
    }
    memcpy(filelist, sortedlist, numfiles * sizeof(char *));
    Z_Free(sortedlist);
}

// Calls back once per matching name in sorted order. The string passed is a local buffer that is
// overwritten for the next name, so a callback that keeps it must copy it.
void FS_FilenameCompletion(const char *dir, const char *ext, qboolean stripExt, void (*callback)(const char *s),
                           qboolean allowNonPureFilesOnDisk) {
    char filename[MAX_STRING_CHARS];
    int nfiles = 0;

    char **filenames = FS_ListFilteredFiles(dir, ext, NULL, &nfiles, allowNonPureFilesOnDisk);
    if (nfiles > 1) FS_SortFileList(filenames, nfiles);
    for (int i = 0; i < nfiles; i++) {
        FS_ConvertPath(filenames[i]);
        Y_strncpyz(filename, filenames[i], sizeof(filename));
        if (stripExt) COM_StripExtension(filename, filename, sizeof(filename));
        callback(filename);
    }
    FS_FreeFileList(filenames);
}

qboolean FS_Which(const char *filename, fsSearchPath_t *search) {
    // An existence query, which reports 1 for an empty file, so "greater than 0" covers empty
    // files too. It marks no archive as referenced.
    if (FS_FOpenFileReadDir(filename, search, NULL, qfalse, qfalse) <= 0) return qfalse;
    if (search->archive) {
        Com_Printf("File \"%s\" found in \"%s\"\n", filename, search->archive->archivePath);
    } else if (search->folder) {
        Com_Printf("File \"%s\" found at \"%s\"\n", filename, search->folder->fullPath);
    }
    return qtrue;
}

// ===========================================================================
// console commands
// ===========================================================================

static void FS_Path_f(void) {
    // FS_Startup calls this as well, so the path is printed at each start. The order shown is the
    // order of lookup.
    Com_Printf("We are looking in the current search path:\n");
    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next) {
        if (sp->archive) {
            Com_Printf("%s (%i files)\n", sp->archive->archivePath, sp->archive->fileCount);
            if (fs_numServerPaks) Com_Printf(FS_PakIsPure(sp->archive) ? "    on the pure list\n" : "    not on the pure list\n");
        } else {
            Com_Printf("%s%c%s\n", sp->folder->rootPath, PATH_SEP, sp->folder->folderName);
        }
    }
    Com_Printf("\n");
    for (int i = 1; i < MAX_FILE_HANDLES; i++)
        if (fsh[i].file) Com_Printf("handle %i: %s\n", i, fsh[i].name);
}

static void FS_Dir_f(void) {
    if (Cmd_Argc() < 2 || Cmd_Argc() > 3) {
        Com_Printf("usage: dir <directory> [extension]\n");
        return;
    }
    char path[MAX_STRING_CHARS], extension[MAX_STRING_CHARS];
    Y_strncpyz(path, Cmd_Argv(1), sizeof(path));
    Y_strncpyz(extension, Cmd_Argc() == 2 ? "" : Cmd_Argv(2), sizeof(extension));

    Com_Printf("Directory of %s %s\n", path, extension);
    Com_Printf("---------------\n");
    int ndirs = 0;
    // Follows the pure rules of FS_ListFiles, so under a pure list only members of listed archives
    // appear.
    char **dirnames = FS_ListFiles(path, extension, &ndirs);
    for (int i = 0; i < ndirs; i++) Com_Printf("%s\n", dirnames[i]);
    FS_FreeFileList(dirnames);
}

static void FS_NewDir_f(void) {
    if (Cmd_Argc() < 2) {
        Com_Printf("usage: fdir <filter>\n");
        Com_Printf("example: fdir *y3dm*.bsp\n");
        return;
    }
    char filter[MAX_STRING_CHARS];
    Y_strncpyz(filter, Cmd_Argv(1), sizeof(filter));

    Com_Printf("---------------\n");
    int ndirs = 0;
    // The empty path and extension leave the choice to the filter, which is matched against full
    // member names in archives.
    char **dirnames = FS_ListFilteredFiles("", "", filter, &ndirs, qfalse);
    if (ndirs > 1) FS_SortFileList(dirnames, ndirs);
    for (int i = 0; i < ndirs; i++) {
        FS_ConvertPath(dirnames[i]);
        Com_Printf("%s\n", dirnames[i]);
    }
    Com_Printf("%d files listed\n", ndirs);
    FS_FreeFileList(dirnames);
}

// Opening is enough to mark the archive as referenced, and that is the effect of this command; no
// data is read.
static void FS_TouchFile_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: touchFile <file>\n");
        return;
    }
    fileHandle_t f;
    FS_FOpenFileRead(Cmd_Argv(1), &f, qfalse);
    if (f) FS_FCloseFile(f);
}

static void FS_Which_f(void) {
    char filename[MAX_STRING_CHARS];
    Y_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
    if (!filename[0]) {
        Com_Printf("Usage: which <file>\n");
        return;
    }
    const char *name = filename;
    // FS_FOpenFileReadDir skips a leading slash as well; it is removed here so that the messages
    // show the name looked up.
    if (name[0] == '/' || name[0] == '\\') name++;
    for (fsSearchPath_t *sp = fs_searchpaths; sp; sp = sp->next)
        if (FS_Which(name, sp)) return;
    Com_Printf("File not found: \"%s\"\n", name);
}
