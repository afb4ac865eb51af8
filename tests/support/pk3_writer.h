// pk3_writer.h -- writes pk3 (zip) archives for tests through minizip's zip
// interface: members in the order given, stored or deflated, any names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pk3Member_t {
    std::string name;      // as stored in the archive directory ("maps/q.bsp", "dir/")
    std::string data;      // contents; empty for a folder entry
    bool deflated = true;  // false: stored
};

// Writes the archive; false when minizip refused (the test should fail).
bool PK3_Write(const std::string &path, const std::vector<pk3Member_t> &members);

// A text of n bytes that deflates well but is not all one byte.
std::string PK3_Pattern(size_t n, unsigned seed = 1);

// The archive's pure checksum for a checksum feed, as a server computes it:
// the feed and the CRC of every non-empty member, in archive order.
int PK3_PureChecksum(const std::vector<pk3Member_t> &members, int checksumFeed);

// ===========================================================================
// editing finished archives byte by byte
// ===========================================================================

// Little-endian fields of width 2 or 4 bytes.
uint32_t PK3_Get(const std::string &z, size_t at, int width);
void PK3_Put(std::string &z, size_t at, uint32_t v, int width);

// Where the parts of a finished archive lie.
struct pk3MemberLayout_t {
    size_t local;       // local header
    size_t data;        // first data byte
    size_t dataEnd;     // one past the data
    size_t central;     // directory entry
    size_t centralEnd;  // one past it
};
struct pk3Layout_t {
    std::vector<pk3MemberLayout_t> members;  // directory order
    size_t centralDir = 0;
    size_t endRecord = 0;
};
pk3Layout_t PK3_Layout(const std::string &z);

// Sets a size or checksum field in both the directory entry and the local
// header, so that minizip's header comparison still passes.
enum pk3Field_t { PK3_CRC = 0, PK3_COMPRESSED = 4, PK3_UNCOMPRESSED = 8 };
void PK3_PutBoth(std::string &z, const pk3MemberLayout_t &m, pk3Field_t field, uint32_t v);
