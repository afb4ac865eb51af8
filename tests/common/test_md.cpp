// test_md.cpp -- the MD4 block checksum (its values are on the wire) and the
// MD5 digest of files below the search roots.
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/fs_fixture.h"

namespace {

// The block checksum's fold of an RFC digest: four little-endian words exclusive-ored.
unsigned FoldHexDigest(const char *hex) {
    unsigned result = 0;
    for (int w = 0; w < 4; w++) {
        unsigned word = 0;
        for (int b = 0; b < 4; b++) {
            unsigned byteValue = 0;
            sscanf(hex + (w * 4 + b) * 2, "%2x", &byteValue);
            word |= byteValue << (8 * b);
        }
        result ^= word;
    }
    return result;
}

TEST(BlockChecksum, FoldsRfc1320Vectors) {
    EXPECT_EQ(Com_BlockChecksum("", 0), 0xC6F640B7u);
    EXPECT_EQ(Com_BlockChecksum("abc", 3), 0x5DA10E2Eu);
    EXPECT_EQ(Com_BlockChecksum(nullptr, 0), 0xC6F640B7u);

    struct {
        const char *text, *digest;
    } vectors[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto &v : vectors) {
        EXPECT_EQ(Com_BlockChecksum(v.text, (int)strlen(v.text)), FoldHexDigest(v.digest)) << v.text;
        // an unaligned copy gives the same value
        std::vector<char> shifted(strlen(v.text) + 1);
        memcpy(shifted.data() + 1, v.text, strlen(v.text));
        EXPECT_EQ(Com_BlockChecksum(shifted.data() + 1, (int)strlen(v.text)), FoldHexDigest(v.digest));
    }
}

// ===========================================================================
// MD5 of files
// ===========================================================================

class MD5FileTest : public FsTest {
   protected:
    std::vector<unsigned char> big;
    void SetUp() override {
        FsTest::SetUp();
        Write(install.path, "ten.bin", "0123456789");
        Write(home.path, "empty.bin", "");
        for (int i = 0; i < 5000; i++) big.push_back((unsigned char)((i * 7) % 251));
        TH_WriteFile(home.path, "big.bin", big.data(), big.size());
        Write(home.path, "abc.txt", "abc");
        Write(home.path, "md.txt", "message digest");
        StartFS();
    }
};

TEST_F(MD5FileTest, LimitsPrefixesAndPieces) {
    struct {
        const char *file;
        int limit;
        const char *prefix;
        int prefixLen;
        const char *digest;
    } cases[] = {
        {"abc.txt", 0, nullptr, 0, "900150983CD24FB0D6963F7D28E17F72"},
        {"md.txt", 0, nullptr, 0, "F96B697D7CB7938D525A2F31AAF161D0"},
        // found in the install root when the home root lacks it
        {"ten.bin", 0, nullptr, 0, "781E5E245D69B566979B86E28D23F2C7"},
        {"ten.bin", 4, "abc", 3, "44E4FF23D302667DAE53E10362676206"},
        {"ten.bin", 100, "abc", 3, "1C511066B8A3397A96A305E9D77B7710"},
        {"ten.bin", 0, "abc", 3, "1C511066B8A3397A96A305E9D77B7710"},
        {"ten.bin", 0, "abc", 0, "781E5E245D69B566979B86E28D23F2C7"},  // prefix length 0: no prefix
        {"ten.bin", 0, "", 3, "781E5E245D69B566979B86E28D23F2C7"},     // empty prefix: none
        // more than one 2048-byte piece, limits inside and at a piece's end
        {"big.bin", 0, nullptr, 0, "7E60D2C284C0CB177FE72AD7A33FB3F9"},
        {"big.bin", 3000, nullptr, 0, "913C476DCD1896149F807C032F827D0D"},
        {"big.bin", 4096, nullptr, 0, "04D36678882C233A806ED5F74A1866D1"},
        {"big.bin", 2048, "ident", 5, "6ED94FFD737FDCF05EC9CA7172100196"},
        // a missing or empty file gives the empty string, not the digest of nothing
        {"missing.bin", 0, nullptr, 0, ""},
        {"empty.bin", 0, "abc", 3, ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(Com_MD5File(c.file, c.limit, c.prefix, c.prefixLen), c.digest)
            << c.file << " limit " << c.limit << " prefix " << (c.prefix ? c.prefix : "(null)");
    }
}

}  // namespace
