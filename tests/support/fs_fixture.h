// fs_fixture.h -- a file-system test: the core started, a temporary
// install root and home root with "zuvaZU/default.cfg", and helpers to write
// files and archives and to start the file system.
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/pk3_writer.h"

class FsTest : public ::testing::Test {
   protected:
    thTempDir_t install{}, home{};

    void SetUp() override {
        TH_StartCore();
        TH_MakeTempDir(&install);
        TH_MakeTempDir(&home);
        Cvar_Get("com_basegame", BASEGAME, CVAR_INIT);
        Cvar_Get("com_standalone", "0", CVAR_ROM);
        Cvar_Set("fs_basepath", install.path);
        Cvar_Set("fs_homepath", home.path);
        Write(install.path, BASEGAME "/default.cfg", "// defaults\n");
    }

    void TearDown() override {
        if (FS_Initialized()) {
            thError_t e = TH_Catch([] {
                // twice: leaving a re-ordered list restarts and keeps the names
                FS_PureServerSetLoadedPaks("", "");
                FS_PureServerSetLoadedPaks("", "");
                FS_PureServerSetReferencedPaks("", "");
                FS_Shutdown(qtrue);
            });
            EXPECT_FALSE(e.raised) << e.text;
        }
        TH_RemoveTempDir(&install);
        TH_RemoveTempDir(&home);
        TH_StopCore();
    }

    static std::string Join(const char *root, const std::string &rel) { return std::string(root) + "/" + rel; }

    static void Write(const char *root, const std::string &rel, const std::string &data) {
        TH_WriteFile(root, rel.c_str(), data.data(), data.size());
    }

    static void WritePk3(const char *root, const std::string &rel, const std::vector<pk3Member_t> &members) {
        std::string full = Join(root, rel);
        TH_WriteFile(root, rel.c_str(), "", 0);  // creates the folders
        ASSERT_TRUE(PK3_Write(full, members)) << full;
    }

    // Starts the file system; the test fails on any error.
    static void StartFS() {
        thError_t e = TH_Catch([] { FS_InitFilesystem(); });
        ASSERT_FALSE(e.raised) << e.text;
    }

    // Runs a console command and returns what it printed.

    // The entries the "path" command lists, one per element, without the
    // "on the pure list" lines and the handle list.
    static std::vector<std::string> SearchPath() {
        std::vector<std::string> lines;
        std::string out = TH_Run("path");
        size_t pos = out.find("We are looking in the current search path:\n");
        if (pos == std::string::npos) return lines;
        pos = out.find('\n', pos) + 1;
        while (pos < out.size()) {
            size_t end = out.find('\n', pos);
            std::string line = out.substr(pos, end - pos);
            if (line.empty()) break;
            if (line.rfind("    ", 0) != 0) lines.push_back(line);
            pos = end + 1;
        }
        return lines;
    }

    // The checksums the engine computes for an archive with these members:
    // the folded MD4 of the non-empty members' CRCs, with the feed in front
    // for the pure checksum.
    static uint32_t PackChecksum(const std::vector<pk3Member_t> &members, const int32_t *feed = nullptr) {
        std::vector<uint32_t> words;
        if (feed) words.push_back((uint32_t)*feed);
        for (const pk3Member_t &m : members)
            if (!m.data.empty()) words.push_back((uint32_t)crc32(0, (const Bytef *)m.data.data(), (uInt)m.data.size()));
        return Com_BlockChecksum(words.data(), (int)(words.size() * 4));
    }

    // A whole file through the search path, or "<missing>".
    static std::string Load(const char *qpath) {
        void *buf = nullptr;
        long len = FS_ReadFile(qpath, &buf);
        if (len < 0 || !buf) return "<missing>";
        std::string s((const char *)buf, (size_t)len);
        FS_FreeFile(buf);
        return s;
    }
};
