// pk3_writer.cpp -- the test pk3 writer on minizip's zip interface.
#include "support/pk3_writer.h"

#include <zip.h>
#include <zlib.h>

#include "common/ycommon.h"

bool PK3_Write(const std::string &path, const std::vector<pk3Member_t> &members) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    for (const pk3Member_t &m : members) {
        zip_fileinfo info{};
        int method = m.deflated ? Z_DEFLATED : 0;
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
        s[i] = (char)('a' + ((x >> 16) % 7) + (i % 13 == 0 ? 10 : 0));
    }
    return s;
}

int PK3_PureChecksum(const std::vector<pk3Member_t> &members, int checksumFeed) {
    std::vector<int32_t> longs = {LittleLong(checksumFeed)};
    for (const pk3Member_t &m : members) {
        if (m.data.empty()) continue;
        longs.push_back(LittleLong((int32_t)crc32(0, (const Bytef *)m.data.data(), (uInt)m.data.size())));
    }
    return LittleLong((int)Com_BlockChecksum(longs.data(), (int)(longs.size() * 4)));
}
