// pk3_writer.cpp -- the test pk3 writer on minizip's zip interface, and the
// byte-level editing of finished archives.
#include "support/pk3_writer.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include "common/ycommon.h"

// Builds zip archives in test code and then picks the finished bytes apart, so that a test can
// damage one chosen field. PK3_Write produces the file, and PK3_PureChecksum works on the same
// member list without reading the archive back. For editing, PK3_Layout walks an archive held in a
// string and returns offsets, which PK3_PutBoth turns into field positions. All multi-byte access
// goes through PK3_Get and PK3_Put.
bool PK3_Write(const std::string &path, const std::vector<pk3Member_t> &members) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    for (const pk3Member_t &m : members) {
        zip_fileinfo info{};
        int method = m.deflated ? Z_DEFLATED : 0;
        // A member that could not be opened has nothing to close, so this leaves the loop at once;
        // zipClose below still runs to release the handle.
        if (zipOpenNewFileInZip(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                m.deflated ? Z_DEFAULT_COMPRESSION : 0) != ZIP_OK) {
            ok = false;
            break;
        }
        if (!m.data.empty() && zipWriteInFileInZip(zf, m.data.data(), (unsigned)m.data.size()) != ZIP_OK) ok = false;
        if (zipCloseFileInZip(zf) != ZIP_OK) ok = false;
        if (!ok) break;
    }
    if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
    return ok;
}

std::string PK3_Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // The letters run from 'a' to 'g'; at each 13th index, starting with 0, the shift by 10
        // gives 'k' to 'q' instead.
        s[i] = (char)('a' + ((x >> 16) % 7) + (i % 13 == 0 ? 10 : 0));
    }
    return s;
}

int PK3_PureChecksum(const std::vector<pk3Member_t> &members, int checksumFeed) {
    std::vector<int32_t> longs = {LittleLong(checksumFeed)};
    for (const pk3Member_t &m : members) {
        // An empty member adds no entry at all, not a zero CRC, so folder entries leave the
        // checksum unchanged.
        if (m.data.empty()) continue;
        longs.push_back(LittleLong((int32_t)crc32(0, (const Bytef *)m.data.data(), (uInt)m.data.size())));
    }
    return LittleLong((int)Com_BlockChecksum(longs.data(), (int)(longs.size() * 4)));
}

uint32_t PK3_Get(const std::string &z, size_t at, int width) {
    uint32_t v = 0;
    // Goes from the highest byte down: for bytes 34 12 (hex) and width 2, v becomes 0x12 and then
    // 0x1234. at() throws when the field runs past the end of the string.
    for (int i = width - 1; i >= 0; i--) v = v << 8 | (uint8_t)z.at(at + i);
    return v;
}

void PK3_Put(std::string &z, size_t at, uint32_t v, int width) {
    for (int i = 0; i < width; i++, v >>= 8) z.at(at + i) = (char)(v & 0xff);
}

pk3Layout_t PK3_Layout(const std::string &z) {
    pk3Layout_t l;
    // The explicit length 4 fixes the size of the signature, and the search runs backwards because
    // the end record follows all the members.
    l.endRecord = z.rfind(std::string("PK\x05\x06", 4));
    EXPECT_NE(l.endRecord, std::string::npos);
    if (l.endRecord == std::string::npos) return l;
    l.centralDir = PK3_Get(z, l.endRecord + 16, 4);
    size_t at = l.centralDir;
    for (uint32_t i = 0; i < PK3_Get(z, l.endRecord + 10, 2); i++) {
        pk3MemberLayout_t m;
        m.central = at;
        // 46 is the fixed part of a directory entry; the name, extra field and comment follow it,
        // and their lengths lead to the next entry.
        m.centralEnd = at + 46 + PK3_Get(z, at + 28, 2) + PK3_Get(z, at + 30, 2) + PK3_Get(z, at + 32, 2);
        m.local = PK3_Get(z, at + 42, 4);
        // The local header has its own name and extra lengths, so the data offset cannot be
        // derived from the directory's lengths.
        m.data = m.local + 30 + PK3_Get(z, m.local + 26, 2) + PK3_Get(z, m.local + 28, 2);
        m.dataEnd = m.data + PK3_Get(z, at + 20, 4);
        l.members.push_back(m);
        at = m.centralEnd;
    }
    return l;
}

void PK3_PutBoth(std::string &z, const pk3MemberLayout_t &m, pk3Field_t field, uint32_t v) {
    // The CRC lies at 16 in the directory entry and at 14 in the local header, with both sizes
    // following in the same order: PK3_COMPRESSED gives 20 and 18.
    PK3_Put(z, m.central + 16 + field, v, 4);
    PK3_Put(z, m.local + 14 + field, v, 4);
}
