// The operator commands of the dedicated program, typed on its standard
// input and given on its command line: the command table, chat, map
// commands, and with test clients over UDP on 127.0.0.1 status, kicks and
// address bans that outlive the program.
#include "support/server_program_fixture.h"

// Drives the real dedicated program through its console and judges it by what it prints and by
// what test clients receive. Settings builds the arguments for both ways of starting, StartOffline
// for console-only checks and StartOnline for tests with clients, where Join then uses the port.
// Most checks send a command and wait for a piece of its output in p.out, which keeps growing, so
// a test takes its size first where older output could match.
class OperatorProgramTest : public DedicatedServerTest {
   protected:
    // The extra arguments go after the fixed ones, so a "+map" passed in follows the settings for
    // native modules and an impure server.
    static std::vector<std::string> Settings(std::vector<std::string> extra) {
        std::vector<std::string> args = {"+set", "vm_game", "0", "+set", "sv_pure", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // The program without sockets.
    void StartOffline(std::vector<std::string> extra) {
        ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv_ded"), TH_OfflineArgs(install.path, home.path, Settings(extra)), true));
    }
    bool StartOnline() { return StartServer(Settings({"+map", "sample"})); }
    void Quit() { TC_QuitServer(&p); }
    // A client joined under the name, in the game.
    void Join(TestClient *c, const char *name) {
        // The name has to be in place before the client joins, since status, kick and sayto look
        // for it later. The asserts need a void function, and a failure leaves only this helper.
        c->name = name;
        ASSERT_TRUE(c->Open(port));
        ASSERT_TRUE(c->Join()) << c->lastPrint << p.out;
    }
};

TEST_F(OperatorProgramTest, CommandLineAndConsoleReachTheCommands) {
    StartOffline({"+map", "sample", "+status", "+serverinfo", "+say", "from", "the", "command", "line"});
    // The say is last on the command line, so once its text shows, the output of status and
    // serverinfo is already there and needs no wait of its own.
    ASSERT_TRUE(TH_WaitForOutput(&p, "console: from the command line\n", 20000)) << p.out << p.err;
    EXPECT_NE(p.out.find("map: sample\ncl score ping name"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("Server info settings:\n"), std::string::npos) << p.out;

    // the whole command table is registered
    size_t mark = p.out.size();
    ASSERT_TRUE(Expect("cmdlist", "commands\n")) << p.out;
    std::string list = p.out.substr(mark);
    for (const char *name :
         {"heartbeat", "kick",        "kickbots",   "kickall",  "kicknum", "clientkick", "status",   "serverinfo", "systeminfo",
          "dumpuser",  "map_restart", "sectorlist", "map",      "devmap",  "spmap",      "spdevmap", "killserver", "say",
          "tell",      "sayto",       "rehashbans", "listbans", "banaddr", "exceptaddr", "bandel",   "exceptdel",  "flushbans"}) {
        // The newline on both sides makes this a whole-line match: "map" is not satisfied by
        // "map_restart" or "devmap", nor "kick" by "kickall".
        EXPECT_NE(list.find(std::string("\n") + name + "\n"), std::string::npos) << name << "\n" << list;
    }

    EXPECT_TRUE(Expect("systeminfo", "System info settings:\n")) << p.out;
    EXPECT_TRUE(Expect("say \"quoted words\"", "console: quoted words\n")) << p.out;
    EXPECT_TRUE(Expect("tell 0 psst", "Client 0 is not active\n")) << p.out;
    EXPECT_TRUE(Expect("sayto nobody hello", "No such player name: nobody.\n")) << p.out;
    // twice in one frame restarts once
    mark = p.out.size();
    // Semicolons keep the three commands on one input line, and the gamestatus reply marks the
    // point where the restart output can be cut.
    ASSERT_TRUE(Expect("map_restart 0;map_restart 0;gamestatus", " frames, time ")) << p.out;
    std::string restarts = p.out.substr(mark);
    // First and last position agree when the text occurs once, but also when it is absent, so the
    // "restart 1" check below is needed to prove that a restart took place.
    EXPECT_EQ(restarts.find("yogame: init"), restarts.rfind("yogame: init")) << restarts;
    EXPECT_NE(restarts.find("restart 1"), std::string::npos) << restarts;
    EXPECT_TRUE(Expect("spdevmap sample", "-----------------------------------\n")) << p.out;
    // The pattern stops after the digit, so whatever the program prints behind the value does not
    // matter.
    EXPECT_TRUE(Expect("g_gametype", "\"g_gametype\" is:\"2")) << p.out;
    EXPECT_TRUE(Expect("sv_cheats", "\"sv_cheats\" is:\"1")) << p.out;
    EXPECT_TRUE(Expect("map nothere", "Can't find map maps/nothere.bsp\n")) << p.out;
    EXPECT_TRUE(Expect("killserver", "----- Server Shutdown (killserver) -----\n")) << p.out;
    EXPECT_TRUE(Expect("status", "Server is not running.\n")) << p.out;
    // The echo shows that the console still answers after a heartbeat with no server running.
    EXPECT_TRUE(Expect("heartbeat;echo beat", "beat\n")) << p.out;
    Quit();
}

TEST_F(OperatorProgramTest, StatusChatAndKicksWithTwoClients) {
    ASSERT_TRUE(StartOnline()) << p.out << p.err;
    TestClient a, b;
    // The order of joining fixes the slots: alpha gets 0 and beta 1, which "tell 1" and
    // "clientkick 0" below rely on.
    Join(&a, "alpha");
    Join(&b, "^3beta");

    size_t mark = p.out.size();
    // The empty line after the table ends the wait, so the substring holds every client row.
    ASSERT_TRUE(Expect("status", "\n\n")) << p.out;
    std::string status = p.out.substr(mark);
    EXPECT_NE(status.find("cl score ping name            address                                 rate \n"), std::string::npos) << status;
    // the console shows no colours; clients on the LAN get the full rate
    for (const char *who : {" 0     0    0 alpha           127.0.0.1 ", " 1     0    0 beta            127.0.0.1 ", " 99999\n"})
        EXPECT_NE(status.find(who), std::string::npos) << who << "\n" << status;

    // Each route marks the sender differently (console, console_tell, console_sayto), so the text
    // a client receives tells which command reached it.
    TH_Send(&p, "say hello all\ntell 1 psst\nsayto alpha hi\n");
    EXPECT_TRUE(a.WaitForCommand("chat \"console: hello all\"")) << p.out;
    EXPECT_TRUE(b.WaitForCommand("chat \"console: hello all\"")) << p.out;
    EXPECT_TRUE(b.WaitForCommand("chat \"console_tell: psst\"")) << p.out;
    EXPECT_TRUE(a.WaitForCommand("chat \"console_sayto: hi\"")) << p.out;
    EXPECT_FALSE(b.HasCommand("console_sayto"));
    EXPECT_FALSE(a.HasCommand("console_tell"));

    ASSERT_TRUE(Expect("dumpuser beta", "rate")) << p.out;
    // The plain name finds the player although he joined as "^3beta"; the next kick goes by slot
    // number instead.
    ASSERT_TRUE(Expect("kick beta", "beta was kicked")) << p.out;
    EXPECT_TRUE(b.WaitForCommand("disconnect \"was kicked\"")) << p.out;
    ASSERT_TRUE(Expect("clientkick 0", "alpha was kicked")) << p.out;
    EXPECT_TRUE(a.WaitForCommand("disconnect \"was kicked\"")) << p.out;
    mark = p.out.size();
    ASSERT_TRUE(Expect("status", "\n\n")) << p.out;
    // A kicked client keeps its row for a while, with ZMB in the ping column. The search starts at
    // the mark because earlier tables list slot 0 too.
    EXPECT_NE(p.out.find(" 0     0 ZMB ", mark), std::string::npos) << p.out.substr(mark);
}

TEST_F(OperatorProgramTest, BannedAddressIsRefusedAcrossRestarts) {
    ASSERT_TRUE(StartOnline()) << p.out << p.err;
    // An address without a prefix length is banned alone, as /32.
    ASSERT_TRUE(Expect("banaddr 127.0.0.1", "Added ban: 127.0.0.1/32\n")) << p.out;
    {
        TestClient c;
        ASSERT_TRUE(c.Open(port));
        EXPECT_FALSE(c.Connect());
        EXPECT_EQ(c.lastPrint, "You are banned from this server.\n");
    }
    Quit();
    // Comparing the whole file shows that exactly one entry was saved, with its address and prefix
    // length.
    EXPECT_EQ(TH_ReadFile(std::string(home.path) + "/" BASEGAME "/serverbans.dat"), "0 127.0.0.1 32\n");

    // read back at start: still refused, until the ban goes
    ASSERT_TRUE(StartOnline()) << p.out << p.err;
    {
        TestClient c;
        ASSERT_TRUE(c.Open(port));
        EXPECT_FALSE(c.Connect());
        EXPECT_EQ(c.lastPrint, "You are banned from this server.\n");
    }
    ASSERT_TRUE(Expect("listbans", "Ban #1: 127.0.0.1/32\n")) << p.out;
    // The number is the one listbans shows, counted from 1. The removal works without a restart,
    // as the next client connects at once.
    ASSERT_TRUE(Expect("bandel 1", "Deleting ban 127.0.0.1/32\n")) << p.out;
    {
        TestClient c;
        ASSERT_TRUE(c.Open(port));
        EXPECT_TRUE(c.Connect()) << c.lastPrint;
    }

    // an exception inside a banned subnet lets its address in
    ASSERT_TRUE(Expect("kickall;banaddr 127.0.0.0/8", "Added ban: 127.0.0.0/8\n")) << p.out;
    {
        TestClient c;
        ASSERT_TRUE(c.Open(port));
        EXPECT_FALSE(c.Connect());
        EXPECT_EQ(c.lastPrint, "You are banned from this server.\n");
    }
    // The /32 exception wins over the wider ban that is still in force, so the same address that
    // was refused above now connects.
    ASSERT_TRUE(Expect("exceptaddr 127.0.0.1", "Added ban exception: 127.0.0.1/32\n")) << p.out;
    TestClient c;
    ASSERT_TRUE(c.Open(port));
    EXPECT_TRUE(c.Connect()) << c.lastPrint;
}
