// fuzz_netadr.cpp -- address parsing: any text as a numeric IPv4 or IPv6
// address with or without a port, in each wanted family, and the address
// functions over the result. Name lookups never happen: the target is
// linked with every getaddrinfo call made numeric-only (fuzz_numeric_lookup).
//
// Input: one byte choosing the family and a netmask, then the text.
#include <netdb.h>
#include <sys/socket.h>

#include "fuzz/fuzz.h"
#include "network/network_public.h"

// No sockets are opened: lookups take either family, as before the first
// configuration.
void FZ_Init(void) { FZ_StartCore(false); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 512) return 0;
    static const netadrType_t families[] = {NETADR_UNSPEC, NETADR_IP, NETADR_IP6};
    netadrType_t family = families[data[0] % 3];
    int netmask = data[0] >> 1;
    static char text[513];
    memcpy(text, data + 1, size - 1);
    text[size - 1] = 0;

    FZ_NoError("NET_StringToAdr", [&] {
        netadr_t a;
        int parsed = NET_StringToAdr(text, &a, family);
        if (!parsed) {
            if (a.type != NETADR_BAD) {
                fprintf(stderr, "a refused address has type %d\n", a.type);
                abort();
            }
            return;
        }
        char shown[128];
        Y_strncpyz(shown, NET_AdrToStringwPort(a), sizeof(shown));
        NET_AdrToString(a);
        NET_IsLocalAddress(a);
        Sys_IsLANAddress(a);
        netadr_t b = a;
        b.port ^= 1;
        NET_CompareBaseAdrMask(a, b, netmask);
        NET_CompareBaseAdr(a, b);
        // the shown form of a numeric address reads back as the same address
        if (a.type == NETADR_IP || a.type == NETADR_IP6) {
            netadr_t again;
            if (!NET_StringToAdr(shown, &again, a.type) || !NET_CompareAdr(a, again)) {
                fprintf(stderr, "\"%s\" is shown as \"%s\", which does not read back as the same address\n", text, shown);
                abort();
            }
        }
    });
    return 0;
}

void FZ_WriteSeeds(void) {
    const char *texts[] = {"127.0.0.1", "192.168.1.20:27960", "[::1]:27961", "::1", "fe80::1%1", "[2001:db8::5]",
                           "255.255.255.255:1", "10.0.0.1:65535", "0.0.0.0:0", "localhost", "1.2.3.4:", "[::ffff:1.2.3.4]:80"};
    int n = 0;
    for (const char *text : texts) {
        for (int family = 0; family < 3; family++) {
            std::string seed(1, (char)(family + 3 * 8));
            seed += text;
            FZ_Seed(va("adr%d", n++), seed);
        }
    }
}
