// pk3_writer.h -- writes pk3 (zip) archives for tests through minizip's zip
// interface: members in the order given, stored or deflated, any names.
#pragma once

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
