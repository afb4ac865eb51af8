// test_net_addr.cpp -- address parsing, printing, comparison and the LAN
// test. Only numeric loopback-side addresses and the hosts file are used.
#include <net/if.h>

#include "net_fixture.h"

// Checks how address text becomes a netadr_t and back, how two addresses compare with and without
// ports, and which ones count as LAN. The cases are mostly tables or small literal addresses,
// built through NET_StringToAdr or NT_Adr and then handed to the function under test. Loopback and
// bot addresses are made by setting the type on a zeroed struct. Where a refusal prints a line,
// the console is captured around the call and the text is checked too.
class NetAddrTest : public CoreTest {};

TEST_F(NetAddrTest, ParsesAndPrintsTheAddressTable) {
    char lo[IF_NAMESIZE] = "";
    // The expected text for the scoped address needs the name of interface 1, because a numeric
    // scope such as %1 is printed back as a name.
    if_indextoname(1, lo);
    struct Case {
        const char *text;
        // Result 1 means the text carried a port or was the loopback word, 2 that the port was
        // left out and 27960 filled in, 0 that nothing resolved. A bare colon, as in "[::1]:",
        // counts as a port given and yields 0.
        netadrType_t family;
        int result;
        netadrType_t type;
        std::string printed;  // NET_AdrToStringwPort
    } cases[] = {
        {"localhost", NETADR_UNSPEC, 1, NETADR_LOOPBACK, "loopback"},
        {"127.0.0.1", NETADR_UNSPEC, 2, NETADR_IP, "127.0.0.1:27960"},
        {"10.1.2.3:27961", NETADR_IP, 1, NETADR_IP, "10.1.2.3:27961"},
        {"1.2.3.4:70000", NETADR_UNSPEC, 1, NETADR_IP, "1.2.3.4:4464"},  // port cut to 16 bits
        {"1.2.3.4:-1", NETADR_UNSPEC, 1, NETADR_IP, "1.2.3.4:65535"},
        {"1.2.3.4:abc", NETADR_UNSPEC, 1, NETADR_IP, "1.2.3.4:0"},
        {"[::1]:27961", NETADR_UNSPEC, 1, NETADR_IP6, "[::1]:27961"},
        {"::1", NETADR_UNSPEC, 2, NETADR_IP6, "[::1]:27960"},
        {"[::1]", NETADR_IP6, 2, NETADR_IP6, "[::1]:27960"},
        {"[::1]:", NETADR_UNSPEC, 1, NETADR_IP6, "[::1]:0"},
        {"[2001:db8::7]:1", NETADR_UNSPEC, 1, NETADR_IP6, "[2001:db8::7]:1"},
        {"[fe80::1%1]:5", NETADR_UNSPEC, 1, NETADR_IP6, std::string("[fe80::1%") + lo + "]:5"},
        {"1.2.3.4", NETADR_IP6, 0, NETADR_BAD, ""},
        {"::1", NETADR_IP, 0, NETADR_BAD, ""},
        {"", NETADR_UNSPEC, 0, NETADR_BAD, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        netadr_t a;
        // Garbage in the struct beforehand makes the NETADR_BAD checks prove that a failed parse
        // writes the type itself.
        memset(&a, 0x55, sizeof(a));
        TH_CaptureBegin();
        int r = NET_StringToAdr(c.text, &a, c.family);
        std::string printed = TH_Captured();
        TH_CaptureEnd();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(a.type, c.type);
        if (r) {
            EXPECT_EQ(NET_AdrToStringwPort(a), c.printed);
        } else {
            EXPECT_NE(printed.find(std::string("Sys_StringToSockaddr: Error resolving ") + c.text + ": "), std::string::npos) << printed;
        }
    }

    netadr_t scoped = NT_Adr("[fe80::1%1]:5");
    EXPECT_EQ(scoped.scope_id, 1u);
    EXPECT_EQ(ntohs(scoped.port), 5);
    EXPECT_EQ(std::string(NET_AdrToString(scoped)), std::string("fe80::1%") + lo);

    // the loopback word is case-sensitive: other spellings go to the resolver
    netadr_t up;
    // The result is ignored because it depends on the host's resolver; only the type matters here.
    NET_StringToAdr("Localhost", &up, NETADR_IP);
    EXPECT_NE(up.type, NETADR_LOOPBACK);

    netadr_t bot{};
    bot.type = NETADR_BOT;
    EXPECT_STREQ(NET_AdrToString(bot), "bot");
    EXPECT_STREQ(NET_AdrToStringwPort(bot), "bot");
}

TEST_F(NetAddrTest, TheTwoPrintBuffersAreSeparate) {
    netadr_t a = NT_Adr("1.2.3.4:5"), b = NT_Adr("[::1]:6");
    // Both pointers are taken before either is checked. With one shared buffer, s1 would already
    // read "[::1]:6".
    const char *s1 = NET_AdrToString(a);
    const char *s2 = NET_AdrToStringwPort(b);
    EXPECT_STREQ(s1, "1.2.3.4");
    EXPECT_STREQ(s2, "[::1]:6");
}

TEST_F(NetAddrTest, ComparesUnderMasksPortsAndTypes) {
    netadr_t a = NT_Adr("10.0.15.1:1"), b = NT_Adr("10.0.0.7:2"), c = NT_Adr("10.0.16.1:1");
    // Twenty bits reach four bits into the third byte: 15 and 0 both start 0000, while 16 starts
    // 0001. At 19 bits all three start 000, so a and c match.
    EXPECT_TRUE(NET_CompareBaseAdrMask(a, b, 20));
    EXPECT_FALSE(NET_CompareBaseAdrMask(a, c, 20));
    EXPECT_TRUE(NET_CompareBaseAdrMask(a, c, 19));
    EXPECT_TRUE(NET_CompareBaseAdrMask(a, b, 0));
    EXPECT_FALSE(NET_CompareBaseAdrMask(a, b, -1));  // the whole address
    EXPECT_TRUE(NET_CompareBaseAdrMask(a, a, 1000));

    netadr_t a6 = NT_Adr("[2001:db8::1]:1"), b6 = NT_Adr("[2001:db8::ff]:1"), c6 = NT_Adr("[2001:db9::1]:1");
    EXPECT_TRUE(NET_CompareBaseAdrMask(a6, b6, 120));
    EXPECT_FALSE(NET_CompareBaseAdrMask(a6, b6, 128));
    // The second group differs only in its last bit, 0xdb8 against 0xdb9, which is bit 32 of the
    // address; 31 bits still agree.
    EXPECT_FALSE(NET_CompareBaseAdrMask(a6, c6, 32));
    EXPECT_TRUE(NET_CompareBaseAdrMask(a6, c6, 31));

    netadr_t l1{}, l2{};
    l1.type = l2.type = NETADR_LOOPBACK;
    l2.port = 99;
    // Loopback addresses match on type alone, so neither the mask nor the differing port 99
    // matters.
    EXPECT_TRUE(NET_CompareBaseAdrMask(l1, l2, 7));
    EXPECT_TRUE(NET_CompareAdr(l1, l2));
    EXPECT_TRUE(NET_IsLocalAddress(l1));
    EXPECT_FALSE(NET_IsLocalAddress(a));

    // ports count only for the whole comparison
    netadr_t a2 = NT_Adr("10.0.15.1:2");
    EXPECT_TRUE(NET_CompareBaseAdr(a, a2));
    EXPECT_FALSE(NET_CompareAdr(a, a2));
    EXPECT_TRUE(NET_CompareAdr(a, NT_Adr("10.0.15.1:1")));
    EXPECT_FALSE(NET_CompareAdr(a, a6));

    netadr_t bot{};
    bot.type = NETADR_BOT;
    TH_CaptureBegin();
    // Even a bot compared with itself is unequal, and the message comes from the base comparison
    // that NET_CompareAdr relies on.
    EXPECT_FALSE(NET_CompareAdr(bot, bot));
    EXPECT_STREQ(TH_Captured(), "NET_CompareBaseAdr: bad address type\n");
    TH_CaptureEnd();
}

TEST_F(NetAddrTest, KnowsThePrivateNetworks) {
    struct {
        const char *text;
        bool lan;
    } cases[] = {
        {"10.200.1.1", true},      {"172.16.0.1", true},  {"172.31.255.255", true}, {"172.32.0.1", false},
        {"172.15.255.255", false}, {"192.168.4.4", true}, {"192.169.0.1", false},   {"127.0.0.2", true},
        {"8.8.8.8", false},        {"fe80::1", true},     {"febf::1", true},        {"fec0::1", false},
        {"fd00::1", true},         {"fc00::1", true},     {"fe00::1", false},       {"2001:db8::1", false},
    };
    // The table probes both sides of the range edges: 172.16 to 172.31, fe80 to febf, and fc00
    // with fd00.
    for (const auto &c : cases) EXPECT_EQ(Sys_IsLANAddress(NT_Adr(c.text)), c.lan) << c.text;

    netadr_t l{};
    l.type = NETADR_LOOPBACK;
    EXPECT_TRUE(Sys_IsLANAddress(l));
}
