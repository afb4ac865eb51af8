// Downloads: the client program fetches a referenced pk3 it lacks from the
// dedicated program over UDP and from the test HTTP server, end to end; the
// block parser, the transport choice and the checks of names, URLs and
// checksums in process.
#include <sys/stat.h>
#include <unistd.h>

#include "client/client_fixture.h"
#include "client/client_server_fixture.h"
#include "client/http_server.h"
#include "support/pk3_writer.h"

// Two fixtures split the work. The first runs the dedicated program and the client as processes
// and judges a download by the client's printed output, the file left in its home folder and the
// requests the HTTP server logged. The second fills the global connection record clc by hand,
// calls the download functions directly and reads the outcome from clc, the queued reliable
// commands and the errors that TH_Catch returns. In that second group the connection state and
// download list have to be set before CL_NextDownload is called, and a test that goes on after an
// error sets them again.
static bool DL_Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The dedicated program in the mod "mymod" with a pak the client lacks.
class DownloadProgramTest : public ClientServerTest {
   protected:
    std::string pak;  // its bytes
    thHttpServer_t http;

    void SetUp() override {
        ClientServerTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the setup would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        // the file system restarts after the download: the action comes back with the defaults
        TH_WriteFile(clientBase.path, BASEGAME "/default.cfg", "set activeAction quit\n", 22);
        std::string body(70000, '\0');
        // The term i / 300 keeps the data from repeating every 256 bytes. With i * 7 alone all
        // 16384-byte stretches would be equal, and a swapped or repeated block would go unnoticed;
        // with it, byte 0 is 0 and byte 16384 is 54.
        for (size_t i = 0; i < body.size(); i++) body[i] = (char)(i * 7 + i / 300);
        std::string path = std::string(install.path) + "/mymod/extra.pk3";
        mkdir((std::string(install.path) + "/mymod").c_str(), 0755);
        ASSERT_TRUE(PK3_Write(path, {{"data.bin", body, false}}));
        // The archive is read back from disk, since the client must receive these exact bytes, zip
        // headers included, and not just the body.
        pak = TH_ReadFile(path);
        ASSERT_TRUE(http.Start());
        http.files["/mymod/extra.pk3"] = pak;
    }
    // Joins with the settings until the game is active (which quits).
    std::string Join(const std::vector<std::string> &serverArgs) {
        std::vector<std::string> args = {"+set", "fs_game", "mymod", "+set", "vm_game", "0", "+set", "sv_pure", "0"};
        // The caller's settings are placed ahead of +map, so that they come before the map start
        // on the command line.
        args.insert(args.end(), serverArgs.begin(), serverArgs.end());
        args.insert(args.end(), {"+map", "sample"});
        EXPECT_TRUE(StartServer(args)) << p.out << p.err;
        thProcess_t client;
        EXPECT_TRUE(StartClient(&client, {"+set", "cl_allowDownload", "1", "+set", "developer", "1", "+set", "activeAction", "quit",
                                          "+connect", ServerAddress()}));
        // The client ends by its own quit action, and its output is collected while the server
        // still runs. Stopping the server first would cut the download or the join short.
        std::string out = TH_CleanExit(&client, 60000);
        TC_QuitServer(&p);
        return out;
    }
    std::string Fetched() const { return TH_ReadFile(std::string(clientHome.path) + "/mymod/extra.pk3"); }
};

TEST_F(DownloadProgramTest, FetchesTheMissingPakOverUdpAndPlays) {
    std::string out = Join({"+set", "sv_allowDownload", "1"});
    // The list names each pak twice, first as the server knows it and then as the local file. The
    // order of the three texts shows that the new pak was loaded before the client game started.
    EXPECT_TRUE(TH_InOrder(out, {"Need paks: @mymod/extra.pk3@mymod/extra.pk3", "extra.pk3 (1 files)", "CL_InitCGame: "})) << out;
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary pak, as
    // EXPECT_EQ would.
    EXPECT_TRUE(Fetched() == pak) << "the fetched pak differs";
    EXPECT_FALSE(DL_Exists(std::string(clientHome.path) + "/mymod/extra.pk3.tmp"));
    // An empty request log proves that the bytes came over UDP, even though the HTTP server was
    // running and had the file.
    EXPECT_TRUE(http.Requests().empty());
}

TEST_F(DownloadProgramTest, OverHttpStaysConnectedOnlyWhenTheServerSaysSo) {
    // The value 9 is 1 + 8, the enable bit together with DOWNLOAD_NO_DISCONNECT; 1 is the enable
    // bit alone.
    for (const char *flags : {"9", "1"}) {
        SCOPED_TRACE(flags);
        // Each round needs an empty home folder. The pak fetched in the first round would
        // otherwise still be there, and the second would have nothing to download.
        TH_RemoveTempDir(&clientHome);
        TH_MakeTempDir(&clientHome);
        // quoted: "//" would start a comment on the command line
        std::string out = Join({"+set", "sv_allowDownload", flags, "+set", "sv_dlURL", "\"" + http.Url() + "\""});
        EXPECT_NE(out.find("URL: " + http.Url() + "/mymod/extra.pk3\n"), std::string::npos) << out;
        EXPECT_NE(out.find("CL_InitCGame: "), std::string::npos) << out;
        EXPECT_TRUE(Fetched() == pak);
        // without DOWNLOAD_NO_DISCONNECT the client left and came back
        size_t connects = 0;
        // The client prints this text when it resolves the server's address, so counting it counts
        // the connection attempts.
        for (size_t at = out.find(" resolved to "); at != std::string::npos; at = out.find(" resolved to ", at + 1)) connects++;
        // With "9" one attempt is expected, so both sides are false; with "1" the client connects
        // again after the download and both are true.
        EXPECT_EQ(connects > 1, flags[0] == '1') << out;
    }
    // The server keeps its log across both rounds, so two requests mean one fetch per round, with
    // no retry.
    EXPECT_EQ(http.Requests().size(), 2u);
}

// The download parts in process: a started client, a connection record
// set up by hand, reliable commands read back from it.
class DownloadTest : public ClientTest {
   protected:
    thHttpServer_t http;
    void SetUp() override {
        ClientTest::SetUp();
        if (HasFatalFailure()) return;
        StartClient();
        clc.state = CONN_CONNECTED;
    }
    void TearDown() override {
        // This also runs after tests that never called Start.
        http.Stop();
        ClientTest::TearDown();
    }
    // The newest command sits at reliableSequence itself, not one below it. Masking with the size
    // minus one wraps the index, which works only while MAX_RELIABLE_COMMANDS is a power of two.
    static std::string LastCommand() { return clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)]; }
    // One svc_download payload.
    static thError_t Block(int block, int size, int chunk, bool withSize) {
        // The buffer is shared by all calls, so a message has to be parsed before the next is
        // built, as happens here.
        static byte buffer[MAX_MSGLEN * 2];
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        MSG_WriteShort(&msg, block);
        // The total size travels only with the first block of a file. Block 65536 also has number
        // 0 on the wire but carries no size, so the caller has to say which one is meant.
        if (withSize) MSG_WriteLong(&msg, size);
        MSG_WriteShort(&msg, chunk);
        for (int i = 0; i < chunk; i++) MSG_WriteByte(&msg, i & 0xff);
        // Reading has to start again at the front; otherwise the parser would begin behind the
        // bytes just written.
        MSG_BeginReading(&msg);
        return TH_Catch([&] { CL_ParseDownload(&msg); });
    }
    std::string HomePath(const char *rel) const { return std::string(home.path) + "/" + rel; }
};

TEST_F(DownloadTest, BlocksCheckTheChunkSizeAndTheLow16Bits) {
    EXPECT_NE(Printed([] { Block(0, 10, 0, true); }).find("Server sending download, but no download was requested\n"), std::string::npos);
    EXPECT_EQ(LastCommand(), "stopdl");

    CL_BeginDownload("mymod/x.pk3", "mymod/x.pk3");
    EXPECT_EQ(LastCommand(), "download mymod/x.pk3");
    EXPECT_FALSE(Block(0, 40000, MAX_DOWNLOAD_CHUNK, true).raised);
    EXPECT_EQ(LastCommand(), "nextdl 0");
    EXPECT_EQ(clc.downloadSize, 40000);
    EXPECT_EQ(clc.downloadCount, MAX_DOWNLOAD_CHUNK);
    EXPECT_STREQ(Cvar_VariableString("cl_downloadCount"), "16384");

    // out of order: dropped silently
    EXPECT_FALSE(Block(5, 0, 3, false).raised);
    // The first block moved the counter from 0 to 1, and the stray block 5 left it there.
    EXPECT_EQ(clc.downloadBlock, 1);

    // block 65536 is 0 on the wire
    clc.downloadBlock = 65536;
    EXPECT_FALSE(Block(0, 0, 5, false).raised);
    // The answer carries the full block number although the wire had only its low 16 bits. At
    // 16384 bytes a block, the wire number wraps after 1 GiB.
    EXPECT_EQ(LastCommand(), "nextdl 65536");
    EXPECT_EQ(clc.downloadBlock, 65537);

    // Wire number 1 matches the awaited block 65537, so only the chunk size, one byte over the
    // limit, can be the reason for the error.
    thError_t e = Block(1, 0, MAX_DOWNLOAD_CHUNK + 1, false);
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "CL_ParseDownload: Invalid size 16385 for download chunk");
}

TEST_F(DownloadTest, ARefusedFileIsADropError) {
    for (bool legacy : {false, true}) {
        clc.legacyProtocol = legacy ? qtrue : qfalse;
        // Each round asks for the file again, because a block that arrives with no download
        // requested is answered with "stopdl" instead.
        CL_BeginDownload("mymod/x.pk3", "mymod/x.pk3");
        static byte buffer[256];
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        MSG_WriteShort(&msg, 0);
        // A size of -1 marks a refusal, and a text follows in place of the chunk. The legacy
        // protocol reports its own fixed text, the other passes on the server's.
        MSG_WriteLong(&msg, -1);
        MSG_WriteString(&msg, "File is not available");
        MSG_BeginReading(&msg);
        thError_t e = TH_Catch([&] { CL_ParseDownload(&msg); });
        EXPECT_TRUE(e.raised);
        EXPECT_STREQ(e.text, legacy ? "File not found." : "File is not available");
    }
}

TEST_F(DownloadTest, AWrongChecksumLeavesNoFile) {
    // The server's list gives mymod/bad the checksum 12345, which the pak written below does not
    // have.
    FS_PureServerSetReferencedPaks("12345", "mymod/bad");
    std::string pk3 = HomePath("mymod/bad.pk3.tmp");
    mkdir(HomePath("mymod").c_str(), 0755);
    ASSERT_TRUE(PK3_Write(pk3, {{"a.txt", "not the server's"}}));
    Y_strncpyz(clc.downloadName, "mymod/bad.pk3", sizeof(clc.downloadName));
    Y_strncpyz(clc.downloadTempName, "mymod/bad.pk3.tmp", sizeof(clc.downloadTempName));
    thError_t e = TH_Catch([] { CL_DownloadFinished(); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "Incorrect checksum for file: mymod/bad.pk3");
    // Both names are checked: the temporary file must be deleted, and it must not have been
    // renamed first.
    EXPECT_FALSE(DL_Exists(pk3));
    EXPECT_FALSE(DL_Exists(HomePath("mymod/bad.pk3")));
}

TEST_F(DownloadTest, TransportChoiceAndRefusedNames) {
    // a name out of the folder or not a pak is never fetched
    Cvar_Set("cl_allowDownload", "1");
    Y_strncpyz(clc.downloadList, "@../evil.pk3@../evil.pk3@mymod/yogamex86_64.so@mymod/yogamex86_64.so", sizeof(clc.downloadList));
    // An unchanged sequence number shows that no "download" command was queued for either name.
    int sequence = clc.reliableSequence;
    std::string out = Printed([] { TH_Catch([] { CL_NextDownload(); }); });
    EXPECT_EQ(clc.reliableSequence, sequence) << out;
    EXPECT_NE(out.find("WARNING: Invalid download name ../evil.pk3"), std::string::npos) << out;
    EXPECT_FALSE(DL_Exists(HomePath("../evil.pk3.tmp")));

    // the file system refuses such referenced names too
    FS_PureServerSetReferencedPaks("1 2", "../evil mymod/../../x");
    char list[1024];
    // Neither pak exists here, so an accepted name would have been reported as missing and made
    // this true.
    EXPECT_FALSE(FS_ComparePaks(list, sizeof(list), qtrue));

    // no sv_dlURL: a warning and UDP; with DOWNLOAD_NO_UDP a drop error
    clc.state = CONN_CONNECTED;
    Y_strncpyz(clc.downloadList, "@mymod/a.pk3@mymod/a.pk3", sizeof(clc.downloadList));
    out = Printed([] { EXPECT_FALSE(TH_Catch([] { CL_NextDownload(); }).raised); });
    EXPECT_NE(out.find("WARNING: server allows download redirection, but does not have sv_dlURL set\n"), std::string::npos);
    EXPECT_EQ(LastCommand(), "download mymod/a.pk3");

    // The value 5 is 1 + 4, enabled but with DOWNLOAD_NO_UDP. With no URL either, no transport is
    // left.
    Cvar_Set("cl_allowDownload", "5");
    Y_strncpyz(clc.downloadList, "@mymod/a.pk3@mymod/a.pk3", sizeof(clc.downloadList));
    thError_t e = TH_Catch([] { CL_NextDownload(); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "UDP Downloads are disabled on your client. (cl_allowDownload is 5)");
}

TEST_F(DownloadTest, HttpAddressesThatDoNotFitOrLeaveTheProtocolsAreDropErrors) {
    ASSERT_TRUE(CL_cURL_Init()) << "libcurl.so.4 is not installed";
    Cvar_Set("cl_allowDownload", "1");
    clc.sv_allowDownload = DOWNLOAD_ENABLE | DOWNLOAD_NO_DISCONNECT;

    // 300 characters: never cut
    std::string url = "http://127.0.0.1/" + std::string(283, 'a');
    Y_strncpyz(clc.sv_dlURL, url.c_str(), sizeof(clc.sv_dlURL));
    // This makes sure that the record itself holds all 300 characters (17 + 283), so the error
    // below comes from joining the URL with the file name, 312 in all.
    ASSERT_EQ(url, clc.sv_dlURL);
    Y_strncpyz(clc.downloadList, "@mymod/a.pk3@mymod/a.pk3", sizeof(clc.downloadList));
    thError_t e = TH_Catch([] { CL_NextDownload(); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(std::string(e.text), "CL_cURL_BeginDownload: download URL too long: " + url + "/mymod/a.pk3");

    // a redirect to another scheme ends the transfer
    ASSERT_TRUE(http.Start());
    http.redirects["/mymod/a.pk3"] = "file:///etc/hostname";
    // An error was raised in between, so the state and flags are set afresh rather than taken as
    // it left them.
    clc.state = CONN_CONNECTED;
    clc.sv_allowDownload = DOWNLOAD_ENABLE | DOWNLOAD_NO_DISCONNECT;
    Y_strncpyz(clc.sv_dlURL, http.Url().c_str(), sizeof(clc.sv_dlURL));
    Y_strncpyz(clc.downloadList, "@mymod/a.pk3@mymod/a.pk3", sizeof(clc.downloadList));
    // Starting succeeds because the first address is plain HTTP; the redirect is met only while
    // the transfer is being performed.
    ASSERT_FALSE(TH_Catch([] { CL_NextDownload(); }).raised);
    ASSERT_TRUE(clc.downloadCURLM != nullptr);
    e = {};
    // The transfer advances only when CL_cURL_PerformDownload is called, so it is polled until it
    // raises the error or ten seconds pass.
    ASSERT_TRUE(TH_WaitUntil(
        [&] {
            e = TH_Catch([] { CL_cURL_PerformDownload(); });
            return e.raised;
        },
        10000));
    // Finding the text at position 0 is a prefix test. The wording after it is not compared, only
    // that it names the address first asked for.
    EXPECT_EQ(std::string(e.text).rfind("Download Error: ", 0), 0u) << e.text;
    EXPECT_NE(std::string(e.text).find("URL: " + http.Url() + "/mymod/a.pk3"), std::string::npos) << e.text;
    EXPECT_FALSE(DL_Exists(HomePath("mymod/a.pk3")));
    TH_Catch([] { CL_Disconnect(qfalse); });
    EXPECT_TRUE(clc.downloadCURLM == nullptr);
}
