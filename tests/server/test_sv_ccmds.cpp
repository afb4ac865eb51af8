// The operator commands run in process on the sample map: player lookups
// and kicks, status lines, map restarts, the single-player map forms, and
// the ban table with its file.
#include <sys/stat.h>

#include "server/sv_fixture.h"

// Runs console commands in the test's own process and checks both the text they print and the
// server globals they change. Each test starts the server through StartNative, then mostly writes
// client slots directly with Player, so no network client takes part. TH_Run executes a line and
// returns its output for comparison. The ban list is a program-wide global, so it is emptied
// before a test begins, while the cvars, the ban file and the slots carry state from one step of a
// test to the next.
class OperatorTest : public ServerTest {
   protected:
    void SetUp() override {
        ServerTest::SetUp();
        serverBansCount = 0;  // the list lives for the program, here for the test
    }
    // The module has to be in the home folder and vm_game set before StartServer, because the game
    // is loaded during the start.
    void StartNative() {
        ASSERT_TRUE(TG_InstallNativeGame(dir.path)) << "the native test module is not built";
        Cvar_Set("vm_game", "0");
        StartServer();
        ASSERT_FALSE(Spawn().raised);
    }
    // What the command line printed.
    // A slot in use by a player at the address ("loopback", "bot" or a
    // numeric address).
    static svClient_t *Player(int slot, const char *name, const char *address, clientState_t state = CS_ACTIVE) {
        // The slot is not range-checked, so it must lie below the client count; kicknum 8 shows
        // that slots end at 7 here.
        svClient_t *cl = &svs.clients[slot];
        cl->state = state;
        Y_strncpyz(cl->name, name, sizeof(cl->name));
        cl->gentity = SV_GentityNum(slot);
        // Tests refill slots, as with the bot in slot 3, so the old address is cleared before a
        // new one is written.
        memset(&cl->netchan.remoteAddress, 0, sizeof(netadr_t));
        // The two words set just the type. Other text goes to the parser, where NETADR_UNSPEC
        // leaves the family open, so 2001:db8::6 works as well as 10.0.0.1.
        if (!strcmp(address, "loopback"))
            cl->netchan.remoteAddress.type = NETADR_LOOPBACK;
        else if (!strcmp(address, "bot"))
            cl->netchan.remoteAddress.type = NETADR_BOT;
        else
            EXPECT_TRUE(NET_StringToAdr(address, &cl->netchan.remoteAddress, NETADR_UNSPEC)) << address;
        return cl;
    }
    std::string BanFile() { return std::string(dir.path) + "/" BASEGAME "/serverbans.dat"; }
};

// Slot 1 is the sole player, and none of the table's lines may reach it. The rows separate the
// ways to miss: text that is no slot number (abc, -1), a number past the last slot (8), a huge
// number that is capped at 1000000000 instead of wrapping, and a valid but free slot (5). For
// kick, digits that match no slot are still tried as a name.
TEST_F(OperatorTest, PlayerLookupsStayInsideTheClientArray) {
    StartNative();
    Player(1, "one", "10.0.0.1");
    const struct {
        const char *line, *said;
    } cases[] = {
        {"kicknum", "Usage: kicknum <client number>\n"},
        {"clientkick abc", "Bad slot number: abc\n"},
        {"kicknum -1", "Bad slot number: -1\n"},
        {"kicknum 8", "Bad client slot: 8\n"},
        {"kicknum 99999999999999999999", "Bad client slot: 1000000000\n"},
        {"kicknum 5", "Client 5 is not active\n"},
        {"kicknum \"\"", "Client 0 is not active\n"},  // the empty text is slot 0
        {"kick nobody", "Player nobody is not on the server\n"},
        {"kick 99999999999", "Player 99999999999 is not on the server\n"},
        {"kick", "Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n"},
        {"dumpuser", "Usage: dumpuser <userid>\n"},
        {"dumpuser 7", "Player 7 is not on the server\n"},
        {"banaddr 6", "Client 6 is not active\nError: Playernum 6 does not exist.\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(TH_Run(c.line), c.said) << c.line;
    EXPECT_EQ(svs.clients[1].state, CS_ACTIVE);

    // Player leaves userinfo alone, so dumpuser needs it filled here.
    Y_strncpyz(svs.clients[1].userinfo, "\\name\\one\\rate\\5000", sizeof(svs.clients[1].userinfo));
    std::string dump = TH_Run("dumpuser 1");
    EXPECT_EQ(dump.find("userinfo\n--------\n"), 0u) << dump;
    EXPECT_NE(dump.find("rate"), std::string::npos) << dump;
    EXPECT_NE(dump.find("5000"), std::string::npos) << dump;
}

// The slots cover a loopback host, a coloured name, a name made of digits, a bot and an ordinary
// player. A kicked player stays as a zombie while a kicked bot frees its slot at once, so the
// expected states differ by kind.
TEST_F(OperatorTest, KickFindsPlayersByNumberAndNameAndSparesTheHost) {
    StartNative();
    Player(0, "host", "loopback");
    Player(1, "^1Red", "10.0.0.1");
    Player(2, "4", "10.0.0.2");  // a name that looks like a free slot's number
    Player(3, "bot", "bot");
    Player(4, "four", "10.0.0.4");

    EXPECT_EQ(TH_Run("kick host"), "Cannot kick host player\n");
    EXPECT_EQ(TH_Run("kicknum 0"), "Cannot kick host player\n");
    TH_Run("kick red");  // the name without its colours
    EXPECT_EQ(svs.clients[1].state, CS_ZOMBIE);
    // Player does not set lastPacketTime, so the current server time found here comes from the
    // kick.
    EXPECT_EQ(svs.clients[1].lastPacketTime, svs.time);
    TH_Run("kick 4");  // slot 4 is in use: the number wins
    EXPECT_EQ(svs.clients[4].state, CS_ZOMBIE);
    EXPECT_EQ(svs.clients[2].state, CS_ACTIVE);

    // Position 0 means the failed name lookup is reported first; only then is the word taken as
    // the group of bots.
    EXPECT_EQ(TH_Run("kick allbots").find("Player allbots is not on the server\n"), 0u);
    EXPECT_EQ(svs.clients[3].state, CS_FREE);
    EXPECT_EQ(svs.clients[2].state, CS_ACTIVE);
    Player(3, "bot", "bot");
    TH_Run("kickbots");
    EXPECT_EQ(svs.clients[3].state, CS_FREE);

    Player(3, "bot", "bot");
    // The group word matches in capitals too. Slot 2 is dropped now, having survived both bot
    // kicks.
    TH_Run("kick ALL");
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
    EXPECT_EQ(svs.clients[2].state, CS_ZOMBIE);
    EXPECT_EQ(svs.clients[3].state, CS_FREE);
    // Apart from the host, the earlier slots are zombies or free by now, so kickall needs a fresh
    // player to act on.
    Player(5, "late", "10.0.0.5");
    TH_Run("kickall");
    EXPECT_EQ(svs.clients[5].state, CS_ZOMBIE);
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
}

TEST_F(OperatorTest, StatusShowsScoresZombiesAndCappedPings) {
    StartNative();
    svClient_t *a = Player(0, "^2green", "10.1.2.3");
    // Above the four digits the column holds, so the row must show 9999.
    a->ping = 12000;
    a->rate = 25000;
    // The score is read from the game's player state, not from the client slot.
    SV_GameClientNum(0)->ps.persistant[0] = 17;
    Player(1, "zombie", "10.1.2.4", CS_ZOMBIE);
    // The ping of 40 must not appear: a connecting client shows CON in that column. A primed one,
    // like slot 3, shows its number.
    Player(2, "joining", "10.1.2.5", CS_CONNECTED)->ping = 40;
    svClient_t *d = Player(3, "ready", "10.1.2.6", CS_PRIMED);
    d->ping = 55;

    std::string out = TH_Run("status");
    // Builds one expected row. The caller passes the name's width without colour codes: "^2green"
    // has 7 characters but 5 visible ones, so 11 blanks follow to fill 16. A visible width above
    // 16 would make the blank count negative, so longer names are checked separately below.
    auto line = [](int slot, int score, const char *ping, const char *name, int visible, const char *addr, int rate) {
        char head[32];
        snprintf(head, sizeof(head), "%2i %5i %s", slot, score, ping);
        char tail[16];
        snprintf(tail, sizeof(tail), " %5i\n", rate);
        return std::string(head) + name + std::string(16 - visible, ' ') + "^7" + addr + std::string(39 - strlen(addr), ' ') + tail;
    };
    std::string expected =
        "map: sample\n"
        "cl score ping name            address                                 rate \n"
        "-- ----- ---- --------------- --------------------------------------- -----\n" +
        line(0, 17, "9999 ", "^2green", 5, "10.1.2.3", 25000) + line(1, 0, "ZMB ", "zombie", 6, "10.1.2.4", 0) +
        line(2, 0, "CON ", "joining", 7, "10.1.2.5", 0) + line(3, 0, "  55 ", "ready", 5, "10.1.2.6", 0) + "\n";
    EXPECT_EQ(out, expected);

    // a name of 16 visible characters or more still gets one blank
    Player(1, "abcdefghijklmnopqrs", "10.1.2.4", CS_ZOMBIE);
    EXPECT_NE(TH_Run("status").find("ZMB abcdefghijklmnopqrs ^710.1.2.4"), std::string::npos);

    SV_Shutdown("test");
    EXPECT_EQ(TH_Run("status"), "Server is not running.\n");
    EXPECT_EQ(TH_Run("kick all"), "Server is not running.\n");
    EXPECT_EQ(TH_Run("listbans"), "Server is not running.\n");
}

TEST_F(OperatorTest, MapRestartRunsOncePerFrameAndWaitsWithoutWarmup) {
    StartNative();
    svClient_t *cl = Player(1, "one", "10.0.0.1");
    // Ports are kept in network byte order.
    cl->netchan.remoteAddress.port = BigShort(27961);
    // Counts how often the module reports its start, which tells a restart that ran from one that
    // was ignored.
    auto inits = [](const std::string &s) {
        size_t n = 0;
        for (size_t at = s.find("yogame: init"); at != std::string::npos; at = s.find("yogame: init", at + 1)) n++;
        return n;
    };

    // same frame as the map start: nothing
    EXPECT_EQ(inits(TH_Run("map_restart 0")), 0u);
    // The test advances the frame time by hand. A start stores it as the server id, and a restart
    // in a frame with the same time does nothing.
    com_frameTime += 50;
    int toggle = svs.spawnToggle;
    // The two calls may be evaluated in either order; the commands are equal and the checks only
    // search and count, so the result is the same.
    std::string twice = TH_Run("map_restart 0") + TH_Run("map_restart 0");
    EXPECT_EQ(inits(twice), 1u) << twice;
    EXPECT_NE(twice.find("yogame: init time 400 restart 1"), std::string::npos) << twice;  // the map start's four frames later
    EXPECT_NE(twice.find("yogame: connect 1 first 0 bot 0"), std::string::npos) << twice;
    // A restart flips bit 4 of the toggle, so 0 becomes 4 and 4 becomes 0.
    EXPECT_EQ(svs.spawnToggle, toggle ^ 4);
    EXPECT_EQ(sv.serverId, com_frameTime);
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_serverid"), com_frameTime);
    EXPECT_EQ(sv.state, SERVER_RUNNING);
    // commandSequence is the number of the newest command, and the ring has 64 places: command 65
    // would sit at index 1.
    EXPECT_EQ(std::string(cl->commandRing[cl->commandSequence & 63]), "map_restart\n");

    // a delay without warm-up: only configstring 5
    com_frameTime += 50;
    Cvar_Set("g_doWarmup", "0");
    EXPECT_EQ(inits(TH_Run("map_restart 5")), 0u);
    // The argument is in seconds and the server clock in milliseconds, hence 5000.
    EXPECT_EQ(sv.restartTime, sv.time + 5000);
    EXPECT_EQ(Configstring(5), std::to_string(sv.restartTime));
    // With the time moved on, the same-frame rule cannot explain the refusal; the restart time
    // still set does.
    com_frameTime += 50;
    EXPECT_EQ(inits(TH_Run("map_restart 0")), 0u);  // one is pending

    // with warm-up a delay restarts at once
    sv.restartTime = 0;
    Cvar_Set("g_doWarmup", "1");
    com_frameTime += 50;
    EXPECT_EQ(inits(TH_Run("map_restart 5")), 1u);

    // a changed client count needs the whole map
    Cvar_SetLatched("sv_maxclients", "12");
    com_frameTime += 50;
    std::string whole = TH_Run("map_restart 0");
    EXPECT_NE(whole.find("variable change -- restarting.\n"), std::string::npos) << whole;
    EXPECT_NE(whole.find("------ Server Initialization ------"), std::string::npos) << whole;
    EXPECT_EQ(sv_maxclients->integer, 12);
}

TEST_F(OperatorTest, SinglePlayerMapsSetGameTypeAndCheats) {
    StartNative();
    EXPECT_EQ(TH_Run("spdevmap nothere"), "Can't find map maps/nothere.bsp\n");
    EXPECT_EQ(sv.state, SERVER_RUNNING);  // the running map stays

    TH_Run("spdevmap sample");
    EXPECT_EQ(Cvar_VariableIntegerValue("g_gametype"), 2);
    EXPECT_EQ(Cvar_VariableIntegerValue("g_doWarmup"), 0);
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_cheats"), 1);
    // Coming from a single-player map, the plain form must turn game type 2 back to 0 and switch
    // cheats off.
    TH_Run("map sample");
    EXPECT_EQ(Cvar_VariableIntegerValue("g_gametype"), 0);
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_cheats"), 0);
    TH_Run("devmap sample");
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_cheats"), 1);

    // chat from the console is for a dedicated server only
    EXPECT_EQ(Cmd_FindCommand("say"), nullptr);
    EXPECT_EQ(Cmd_FindCommand("sayto"), nullptr);
}

// Each case: commands on a fresh list, the text the last one printed, and
// the listing afterwards.
TEST_F(OperatorTest, BanTableAddsSupersedesAndDeletes) {
    StartNative();
    Player(0, "host", "loopback");
    Player(1, "bot", "bot");
    Player(2, "six", "2001:db8::6");
    // A prefix length of 0 or past the family's maximum becomes the full length: 32 for IPv4, 128
    // for IPv6. A wider entry swallows narrower ones of its own kind, but an exception may not
    // cover an existing ban. Bans and exceptions are numbered separately, so exceptdel 1 removes
    // the second entry of a mixed list. Deleting by subnet takes out the bans inside it and leaves
    // exceptions alone.
    const struct {
        std::vector<const char *> lines;
        const char *said, *listed;
    } cases[] = {
        {{"banaddr 10.0.0.1"}, "Added ban: 10.0.0.1/32\n", "Ban #1: 10.0.0.1/32\n"},
        {{"banaddr 10.0.0.0/0"}, "Added ban: 10.0.0.0/32\n", "Ban #1: 10.0.0.0/32\n"},
        {{"banaddr 10.0.0.0/40"}, "Added ban: 10.0.0.0/32\n", "Ban #1: 10.0.0.0/32\n"},
        {{"banaddr 10.1.2.3", "banaddr 10.0.0.0/8"}, "Added ban: 10.0.0.0/8\n", "Ban #1: 10.0.0.0/8\n"},
        {{"banaddr 10.0.0.0/8", "banaddr 10.1.2.3"}, "Error: Ban 10.0.0.0/8 supersedes ban 10.1.2.3/32\n", "Ban #1: 10.0.0.0/8\n"},
        {{"banaddr 10.0.0.0/8", "exceptaddr 10.1.2.3"},
         "Added ban exception: 10.1.2.3/32\n",
         "Ban #1: 10.0.0.0/8\nExcept #1: 10.1.2.3/32\n"},
        {{"exceptaddr 10.0.0.0/8", "exceptaddr 10.1.2.3"},
         "Error: Exception 10.0.0.0/8 supersedes exception 10.1.2.3/32\n",
         "Except #1: 10.0.0.0/8\n"},
        {{"banaddr 10.1.2.3", "exceptaddr 10.0.0.0/8"},
         "Error: Exception 10.0.0.0/8 supersedes already existing ban 10.1.2.3/32\n",
         "Ban #1: 10.1.2.3/32\n"},
        {{"exceptaddr 10.1.2.3", "exceptaddr 10.0.0.0/8"}, "Added ban exception: 10.0.0.0/8\n", "Except #1: 10.0.0.0/8\n"},
        {{"banaddr 0"}, "Error: Can ban players connected via the internet only.\n", ""},
        {{"banaddr 1"}, "Error: Can ban players connected via the internet only.\n", ""},
        {{"banaddr 2 64"}, "Added ban: 2001:db8::6/64\n", "Ban #1: 2001:db8::6/64\n"},
        {{"banaddr 2"}, "Added ban: 2001:db8::6/128\n", "Ban #1: 2001:db8::6/128\n"},
        {{"banaddr ::1/200"}, "Added ban: ::1/128\n", "Ban #1: ::1/128\n"},
        {{"banaddr 10.0.0.1 extra junk"}, "Usage: banaddr (ip[/subnet] | clientnum [subnet])\n", ""},
        {{"banaddr 10.0.0.1", "banaddr 10.0.0.2", "bandel 2"}, "Deleting ban 10.0.0.2/32\n", "Ban #1: 10.0.0.1/32\n"},
        {{"banaddr 10.0.0.1", "bandel 3"}, "Error: Invalid ban number given\n", "Ban #1: 10.0.0.1/32\n"},
        {{"banaddr 10.0.0.1", "bandel 0"}, "Error: Invalid ban number given\n", "Ban #1: 10.0.0.1/32\n"},
        {{"exceptaddr 10.0.0.1", "bandel 1"}, "", "Except #1: 10.0.0.1/32\n"},
        {{"banaddr 10.1.0.1", "banaddr 10.2.0.1", "exceptaddr 10.3.0.1", "bandel 10.0.0.0/8"},
         "Deleting ban 10.1.0.1/32\nDeleting ban 10.2.0.1/32\n",
         "Except #1: 10.3.0.1/32\n"},
        {{"banaddr 10.0.0.1", "exceptaddr 10.0.0.9", "exceptdel 1"}, "Deleting exception 10.0.0.9/32\n", "Ban #1: 10.0.0.1/32\n"},
        {{"banaddr 10.0.0.1", "exceptaddr 10.0.0.9", "flushbans"}, "All bans and exceptions have been deleted.\n", ""},
        {{"bandel"}, "Usage: bandel (ip[/subnet] | num)\n", ""},
    };
    for (const auto &c : cases) {
        std::string trace;
        for (const char *l : c.lines) trace += std::string(l) + "; ";
        SCOPED_TRACE(trace);
        TH_Run("flushbans");
        std::string said;
        // Each pass overwrites the text, leaving the last command's output.
        for (const char *l : c.lines) said = TH_Run(l);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(TH_Run("listbans"), c.listed);
    }

    // a full list takes no more
    TH_Run("flushbans");
    // Only the count is raised, the entries are not filled in, so it goes back to 0 right after
    // the check.
    serverBansCount = SERVER_MAXBANS;
    EXPECT_EQ(TH_Run("banaddr 10.9.9.9"), "Error: Maximum number of bans/exceptions exceeded.\n");
    serverBansCount = 0;
    // With an empty list even index 0 is past the end; a return of 1 means nothing was deleted.
    EXPECT_EQ(SV_DelBanEntryFromList(0), 1);
    EXPECT_EQ(SV_DelBanEntryFromList(SERVER_MAXBANS), 1);
}

TEST_F(OperatorTest, ConnectCheckLetsExceptionsThroughBannedSubnets) {
    StartNative();
    TH_Run("banaddr 10.0.0.0/8");
    TH_Run("exceptaddr 10.1.2.3");
    TH_Run("banaddr 2001:db8::/32");
    // The 25th bit is the top bit of the last byte: 200 has it set and is banned, 127 does not and
    // passes.
    TH_Run("banaddr 192.168.1.128/25");  // not on a byte boundary
    const struct {
        const char *address;
        bool banned;
    } cases[] = {{"10.1.2.3", false},        {"10.1.2.4", true},      {"10.255.0.1", true},
                 {"11.0.0.1", false},        {"2001:db8:1::5", true}, {"2001:db9::5", false},
                 {"::ffff:10.1.2.4", false}, {"192.168.1.200", true}, {"192.168.1.127", false}};
    for (const auto &c : cases) {
        netadr_t a;
        // An address that failed to parse would leave nothing valid to check, so the test stops
        // here.
        ASSERT_TRUE(NET_StringToAdr(c.address, &a, NETADR_UNSPEC)) << c.address;
        EXPECT_EQ(SV_IsBanned(a), c.banned ? qtrue : qfalse) << c.address;
    }
    netadr_t local = {};
    local.type = NETADR_LOOPBACK;
    EXPECT_FALSE(SV_IsBanned(local));
}

TEST_F(OperatorTest, BanFileIsReadBackAndReplacedWhole) {
    StartNative();
    // damaged lines take a slot each and end nothing; a last line without
    // its line feed is left out
    const char *text =
        "0 10.0.0.1 32\n"
        "1 ::1 200\n"
        "garbage\n"
        "\n"
        "0 10.0.0.2 0\n"
        "0 10.0.0.3 16";
    TH_WriteFile(dir.path, BASEGAME "/serverbans.dat", text, strlen(text));
    TH_Run("rehashbans");
    // Five of the six lines count, as the last has no line feed. The entries indexed below rely on
    // this number.
    ASSERT_EQ(serverBansCount, 5);
    EXPECT_EQ(serverBans[1].isexception, 1);
    EXPECT_EQ(serverBans[1].ip.type, NETADR_IP6);
    EXPECT_EQ(serverBans[1].subnet, 128);
    EXPECT_EQ(serverBans[2].ip.type, NETADR_BAD);
    EXPECT_EQ(serverBans[3].ip.type, NETADR_BAD);
    EXPECT_EQ(serverBans[4].subnet, 32);
    // The list numbers bans and exceptions apart, and damaged entries are listed among the
    // exceptions.
    EXPECT_EQ(TH_Run("listbans"),
              "Ban #1: 10.0.0.1/32\nBan #2: 10.0.0.2/32\nExcept #1: ::1/128\nExcept #2: (bad address)/0\nExcept #3: (bad address)/0\n");

    // every change rewrites the file whole; unparsed lines are not kept
    TH_Run("banaddr 10.0.0.9");
    // The order is that of the list, with bans and exceptions mixed, and the corrected lengths 128
    // and 32 replace 200 and 0.
    EXPECT_EQ(TH_ReadFile(BanFile()), "0 10.0.0.1 32\n1 ::1 128\n0 10.0.0.2 32\n0 10.0.0.9 32\n");
    struct stat st;
    // No temporary file may remain after a successful write.
    EXPECT_NE(stat((BanFile() + ".tmp").c_str(), &st), 0);
    TH_Run("rehashbans");
    EXPECT_EQ(serverBansCount, 4);

    // a file that cannot be written leaves the old one whole
    ASSERT_EQ(mkdir((BanFile() + ".tmp").c_str(), 0755), 0);
    EXPECT_EQ(TH_Run("bandel 10.0.0.9"), "Deleting ban 10.0.0.9/32\nWARNING: couldn't write " BASEGAME "/serverbans.dat\n");
    EXPECT_EQ(TH_ReadFile(BanFile()), "0 10.0.0.1 32\n1 ::1 128\n0 10.0.0.2 32\n0 10.0.0.9 32\n");
    // The deletion holds in memory although the file still has four entries.
    EXPECT_EQ(serverBansCount, 3);
    rmdir((BanFile() + ".tmp").c_str());

    // a name that leaves the home folder is refused; an empty one turns the file off
    Cvar_Set("sv_banFile", "../escape.dat");
    TH_Run("banaddr 10.0.0.10");
    // One step up from the game folder is the home folder itself, so that is where the file would
    // have appeared.
    EXPECT_NE(stat((std::string(dir.path) + "/escape.dat").c_str(), &st), 0);
    Cvar_Set("sv_banFile", "");
    // Empties the list in memory with the file turned off; had it been written, the count of 4
    // below would be 0.
    TH_Run("flushbans");
    TH_Run("rehashbans");
    EXPECT_EQ(serverBansCount, 0);
    Cvar_Set("sv_banFile", "serverbans.dat");
    TH_Run("rehashbans");
    EXPECT_EQ(serverBansCount, 4);  // neither refused name wrote anything

    // a file shorter than two bytes is an empty list
    TH_WriteFile(dir.path, BASEGAME "/serverbans.dat", "0", 1);
    TH_Run("rehashbans");
    EXPECT_EQ(serverBansCount, 0);
}
