// net_ip.cpp -- network addresses and UDP sockets.
//
// Everything that touches the operating system's sockets: socket error
// names, address conversion, comparison and parsing, the local address
// table and the LAN test, the IPv4 and IPv6 UDP sockets opened from the
// "net_" cvars, the IPv6 multicast group of LAN discovery, the SOCKS5 proxy
// for IPv4 traffic, sending one datagram, and the frame's wait-and-receive
// step that hands datagrams to the server or the client.
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "client/client_public.h"
#include "network/network_local.h"

// Equals what socket() returns on failure, so its result can be stored and tested directly.
// Descriptor 0 is valid, which is why a closed slot must hold -1 and not zero.
#define INVALID_SOCKET (-1)
// Becomes port 0 in the bind address, at which the system picks a free port itself.
#define PORT_ANY (-1)
#define MAX_IPS 32
#define NET_ADDRSTRMAXLEN 48  // IPv6 text with a scope suffix
// Consecutive ports tried per family: with a base of 5000 these are 5000 to 5009.
#define NET_PORT_TRIES 10
// Also bounds the request, because NET_OpenSocks builds requests and receives replies in one
// buffer of this size.
#define SOCKS_REPLY_SIZE 64  // one exchange with the proxy
// The wrapping takes 10 of these bytes, so the largest payload that can go through the relay is
// 4086 bytes.
#define SOCKS_BUF_SIZE 4096  // a wrapped outgoing datagram
#define SOCKS_UDP_HEADER 10  // 00 00 00 01, IPv4 address, port

// One entry of the local address table.
struct localAddress_t {
    char ifname[16];  // always empty
    netadrType_t type;
    sa_family_t family;
    sockaddr_storage addr;
    // With all bits set, the masked comparison in Sys_IsLANAddress is an exact match. A real
    // subnet mask stored here would widen that test to the whole subnet.
    sockaddr_storage netmask;  // all ones: the table holds only own addresses
};

// State shared by the socket code. The four descriptors need explicit initial values: zero would
// name a valid descriptor, and NET_CloseSocket would then close something this code never opened.
static struct {
    // sockets
    int ip_socket;
    int ip6_socket;
    int multicast6_socket;  // invalid, ip6_socket, or one of its own
    int socks_socket;       // TCP control connection to the proxy
    // Written only after a successful bind and not cleared on close, so it means something only
    // while ip6_socket is open. The port in it is in network byte order.
    sockaddr_in6 boundto;   // what ip6_socket was bound to
    // Filled by NET_SetMulticast6. It serves both for joining and leaving, and as the destination
    // of NETADR_MULTICAST6 datagrams.
    ipv6_mreq curgroup;     // multicast group and interface (0 = default)

    // SOCKS5 relay
    qboolean usingSocks;
    // Taken from the proxy's association reply and meaningful only while usingSocks is set.
    // Outgoing datagrams go to it, and incoming ones are recognised as relayed by it.
    sockaddr_in socksRelayAddr;
    // One buffer for all relayed sends: the next send overwrites it, so sends must not overlap.
    byte socksBuf[SOCKS_BUF_SIZE];

    localAddress_t localIP[MAX_IPS];
    // Entries of localIP in use, at most MAX_IPS; NET_GetLocalAddress starts it again from zero.
    int numIP;

    // Records what was asked for, not what succeeded: NET_Config sets it before opening anything,
    // and it stays set even when no port could be bound.
    qboolean networkingEnabled;  // the sockets are meant to be open
    // Successful calls do not reset it, so it keeps naming an older failure until the next one
    // replaces it.
    int lastError;               // code of the last failed socket call

    // The cvar pointers are null until NET_GetCvars has run. Code that can be called earlier tests
    // the pointer or looks the cvar up by name.
    cvarRecord_t *net_enabled;
    cvarRecord_t *net_ip;
    cvarRecord_t *net_ip6;
    cvarRecord_t *net_port;
    cvarRecord_t *net_port6;
    cvarRecord_t *net_mcast6addr;
    cvarRecord_t *net_mcast6iface;
    cvarRecord_t *net_socksEnabled;
    cvarRecord_t *net_socksServer;
    cvarRecord_t *net_socksPort;
    cvarRecord_t *net_socksUsername;
    cvarRecord_t *net_socksPassword;
    // Percentage of received datagrams to throw away; values outside the range above 0 up to 100
    // switch the simulation off.
    cvarRecord_t *net_dropsim;
} net = {
    .ip_socket = INVALID_SOCKET,
    .ip6_socket = INVALID_SOCKET,
    .multicast6_socket = INVALID_SOCKET,
    .socks_socket = INVALID_SOCKET,
};

// ===========================================================================
// socket error names
// ===========================================================================

// Resolver failures get codes of their own beside the errno values.
enum { NETERR_HOST_NOT_FOUND = 100001, NETERR_TRY_AGAIN, NETERR_NO_RECOVERY, NETERR_NO_DATA };

// The error names operators know from the sockets interface. Four more
// names of that interface (WSASYSNOTREADY, WSAVERNOTSUPPORTED,
// WSANOTINITIALISED, WSAEDISCON) have no cause on this platform.
static const struct {
    // Either an errno value or one of the NETERR_ codes, which start at 100001 to stay clear of
    // errno.
    int code;
    const char *name;
} net_errorNames[] = {
    {EINTR, "WSAEINTR"},
    {EBADF, "WSAEBADF"},
    {EACCES, "WSAEACCES"},
    {EFAULT, "WSAEFAULT"},
    {EINVAL, "WSAEINVAL"},
    {EMFILE, "WSAEMFILE"},
    {EWOULDBLOCK, "WSAEWOULDBLOCK"},
    {EINPROGRESS, "WSAEINPROGRESS"},
    {EALREADY, "WSAEALREADY"},
    {ENOTSOCK, "WSAENOTSOCK"},
    {EDESTADDRREQ, "WSAEDESTADDRREQ"},
    {EMSGSIZE, "WSAEMSGSIZE"},
    {EPROTOTYPE, "WSAEPROTOTYPE"},
    {ENOPROTOOPT, "WSAENOPROTOOPT"},
    {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {EOPNOTSUPP, "WSAEOPNOTSUPP"},
    {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
    {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {EADDRINUSE, "WSAEADDRINUSE"},
    {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {ENETDOWN, "WSAENETDOWN"},
    {ENETUNREACH, "WSAENETUNREACH"},
    {ENETRESET, "WSAENETRESET"},
    {ECONNABORTED, "WSAECONNABORTED"},
    {ECONNRESET, "WSAECONNRESET"},
    {ENOBUFS, "WSAENOBUFS"},
    {EISCONN, "WSAEISCONN"},
    {ENOTCONN, "WSAENOTCONN"},
    {ESHUTDOWN, "WSAESHUTDOWN"},
    {ETOOMANYREFS, "WSAETOOMANYREFS"},
    {ETIMEDOUT, "WSAETIMEDOUT"},
    {ECONNREFUSED, "WSAECONNREFUSED"},
    {ELOOP, "WSAELOOP"},
    {ENAMETOOLONG, "WSAENAMETOOLONG"},
    {EHOSTDOWN, "WSAEHOSTDOWN"},
    {NETERR_HOST_NOT_FOUND, "WSAHOST_NOT_FOUND"},
    {NETERR_TRY_AGAIN, "WSATRY_AGAIN"},
    {NETERR_NO_RECOVERY, "WSANO_RECOVERY"},
    {NETERR_NO_DATA, "WSANO_DATA"},
};

// Searches the table from the top for the stored code, so the text belongs to the last recorded
// failure and not necessarily to the latest call.
const char *NET_ErrorString(void) {
    for (const auto &e : net_errorNames) {
        if (e.code == net.lastError) return e.name;
    }
    // Reached for code 0 and also for a code without a row in the table.
    return "NO ERROR";
}

// Keeps errno of the call that just failed and names it.
static const char *NET_SocketError(void) {
    // errno has to be read before another library call can change it. Callers therefore evaluate
    // this directly as an argument of the print, and copy errno first when they also need the
    // number.
    net.lastError = errno;
    return NET_ErrorString();
}

// getaddrinfo returns its own error codes instead of setting errno, so they are mapped to the
// NETERR_ codes before the common table can name them.
static const char *NET_ResolverError(int gaiError) {
    switch (gaiError) {
        case EAI_NONAME:
            net.lastError = NETERR_HOST_NOT_FOUND;
            break;
        case EAI_AGAIN:
            net.lastError = NETERR_TRY_AGAIN;
            break;
        case EAI_SYSTEM:
            // EAI_SYSTEM means that the real reason is in errno.
            net.lastError = errno;
            break;
        case EAI_FAIL:
            net.lastError = NETERR_NO_RECOVERY;
            break;
        default:
            net.lastError = NETERR_NO_DATA;
            break;
    }
    return NET_ErrorString();
}

// Takes the address of the slot so that the slot is invalidated together with the descriptor,
// which makes a second call harmless. When multicast6_socket is only a copy of ip6_socket it must
// not be closed through here, or the descriptor would be closed twice.
static void NET_CloseSocket(int *s) {
    if (*s != INVALID_SOCKET) close(*s);
    *s = INVALID_SOCKET;
}

// ===========================================================================
// address conversion and comparison
// ===========================================================================

static void NetadrToSockadr(const netadr_t *a, sockaddr_storage *s) {
    // Clearing first leaves unset fields such as the scope id at zero, and the family unspecified
    // for address types that neither branch handles.
    memset(s, 0, sizeof(*s));
    if (a->type == NETADR_BROADCAST || a->type == NETADR_IP) {
        sockaddr_in *s4 = (sockaddr_in *)s;
        s4->sin_family = AF_INET;
        // Ports stay in network byte order inside netadr_t, so they are copied here without
        // conversion.
        s4->sin_port = a->port;
        if (a->type == NETADR_BROADCAST)
            s4->sin_addr.s_addr = INADDR_BROADCAST;
        else
            memcpy(&s4->sin_addr, a->ip, 4);
    } else if (a->type == NETADR_IP6 || a->type == NETADR_MULTICAST6) {
        sockaddr_in6 *s6 = (sockaddr_in6 *)s;
        s6->sin6_family = AF_INET6;
        s6->sin6_port = a->port;
        if (a->type == NETADR_IP6) {
            memcpy(&s6->sin6_addr, a->ip6, 16);
            // A link-local address is ambiguous without its scope id, which tells the system which
            // interface to use.
            s6->sin6_scope_id = a->scope_id;
        } else {
            // The group comes from the configuration; the address bytes of the netadr_t are
            // ignored for this type, while its port is used.
            s6->sin6_addr = net.curgroup.ipv6mr_multiaddr;
        }
    }
}

// The reverse of NetadrToSockadr. An address of another family leaves the result zeroed.
static void SockadrToNetadr(const sockaddr *s, netadr_t *a) {
    memset(a, 0, sizeof(*a));
    if (s->sa_family == AF_INET) {
        const sockaddr_in *s4 = (const sockaddr_in *)s;
        a->type = NETADR_IP;
        memcpy(a->ip, &s4->sin_addr, 4);
        a->port = s4->sin_port;
    } else if (s->sa_family == AF_INET6) {
        const sockaddr_in6 *s6 = (const sockaddr_in6 *)s;
        a->type = NETADR_IP6;
        memcpy(a->ip6, &s6->sin6_addr, 16);
        a->port = s6->sin6_port;
        a->scope_id = s6->sin6_scope_id;
    }
}

// Anything that is not IPv6 is measured as IPv4, which matches the two families this code stores.
static socklen_t NET_SockaddrLength(const sockaddr *s) {
    return s->sa_family == AF_INET6 ? (socklen_t)sizeof(sockaddr_in6) : (socklen_t)sizeof(sockaddr_in);
}

// Numeric text of a socket address; empty when the name service fails.
static void Sys_SockaddrToString(char *dest, int destlen, const sockaddr *input) {
    // NI_NUMERICHOST prevents a reverse name lookup, which could block. A nonzero result is a
    // failure, and the text is then emptied so that callers do not print leftovers.
    if (getnameinfo(input, NET_SockaddrLength(input), dest, (socklen_t)destlen, NULL, 0, NI_NUMERICHOST)) dest[0] = 0;
}

// The numeric text of an IP or IPv6 address; other types leave out as it was.
static void NET_AdrToBuffer(netadr_t a, char *out, int size) {
    if (a.type == NETADR_LOOPBACK) {
        Com_sprintf(out, size, "loopback");
    } else if (a.type == NETADR_BOT) {
        Com_sprintf(out, size, "bot");
    } else if (a.type == NETADR_IP || a.type == NETADR_IP6) {
        sockaddr_storage sadr;
        NetadrToSockadr(&a, &sadr);
        Sys_SockaddrToString(out, size, (sockaddr *)&sadr);
    }
}

// The result lives in a static buffer that the next call overwrites, so two calls in one print
// show the same text. Copy it if it must last.
const char *NET_AdrToString(netadr_t a) {
    static char s[NET_ADDRSTRMAXLEN];
    NET_AdrToBuffer(a, s, sizeof(s));
    return s;
}

// Uses its own buffer only, so both texts can be printed in one line.
const char *NET_AdrToStringwPort(netadr_t a) {
    static char s[NET_ADDRSTRMAXLEN];
    // A separate buffer is needed because the final text is formatted into s from host, and source
    // and destination of a format must not overlap.
    char host[NET_ADDRSTRMAXLEN] = "";
    if (a.type == NETADR_LOOPBACK || a.type == NETADR_BOT) {
        NET_AdrToBuffer(a, s, sizeof(s));
    } else if (a.type == NETADR_IP) {
        NET_AdrToBuffer(a, host, sizeof(host));
        Com_sprintf(s, sizeof(s), "%s:%hu", host, ntohs(a.port));
    } else if (a.type == NETADR_IP6) {
        NET_AdrToBuffer(a, host, sizeof(host));
        // The brackets keep the colons of the address apart from the one before the port, in the
        // form that NET_StringToAdr parses.
        Com_sprintf(s, sizeof(s), "[%s]:%hu", host, ntohs(a.port));
    }
    return s;
}

// Compares the leading netmask bits of two addresses and ignores ports and scope ids. Different
// types never match, two loopback addresses match whatever the mask, and a mask of 0 matches any
// two addresses of the same IP family.
qboolean NET_CompareBaseAdrMask(netadr_t a, netadr_t b, int netmask) {
    if (a.type != b.type) return qfalse;
    if (a.type == NETADR_LOOPBACK) return qtrue;

    const byte *addra, *addrb;
    // As unsigned, -1 becomes a huge number and is then cut to 32 or 128, the full length of the
    // family.
    unsigned bits = (unsigned)netmask;  // a negative count means the whole address
    if (a.type == NETADR_IP) {
        addra = a.ip;
        addrb = b.ip;
        if (bits > 32) bits = 32;
    } else if (a.type == NETADR_IP6) {
        addra = a.ip6;
        addrb = b.ip6;
        if (bits > 128) bits = 128;
    } else {
        Com_Printf("NET_CompareBaseAdr: bad address type\n");
        return qfalse;
    }

    // Whole bytes are compared first, then the remaining bits. For 20 bits, curbyte is 2 and 4
    // bits remain, so two bytes go through memcmp and the third is compared in part.
    unsigned curbyte = bits >> 3;
    if (curbyte && memcmp(addra, addrb, curbyte)) return qfalse;
    bits &= 7;
    // Leaving here also keeps a full-length comparison from reading the byte behind the address.
    if (!bits) return qtrue;
    byte cmpmask = (byte)(((1u << bits) - 1) << (8 - bits));
    return (addra[curbyte] & cmpmask) == (addrb[curbyte] & cmpmask) ? qtrue : qfalse;
}

qboolean NET_CompareBaseAdr(netadr_t a, netadr_t b) { return NET_CompareBaseAdrMask(a, b, -1); }

qboolean NET_CompareAdr(netadr_t a, netadr_t b) {
    if (!NET_CompareBaseAdr(a, b)) return qfalse;
    // Both ports are in network byte order, so they can be compared without conversion.
    if (a.type == NETADR_IP || a.type == NETADR_IP6) return a.port == b.port ? qtrue : qfalse;
    return qtrue;
}

qboolean NET_IsLocalAddress(netadr_t adr) { return adr.type == NETADR_LOOPBACK ? qtrue : qfalse; }

// ===========================================================================
// resolving and parsing
// ===========================================================================

// The bits of "net_enabled" that steer lookups of either family; before the
// sockets were ever configured both families count.
static int NET_EnabledBits(void) {
    // Looked up by name because lookups can happen before NET_GetCvars has filled the pointer in
    // net.
    cvarRecord_t *cv = Cvar_FindVar("net_enabled");
    return cv ? cv->integer : (NETENABLE_IPV4 | NETENABLE_IPV6);
}

// The result points into the caller's list, so the list may be freed only after the entry has been
// used.
static const addrinfo *SearchAddrInfo(const addrinfo *hints, int family) {
    for (; hints; hints = hints->ai_next) {
        if (hints->ai_family == family) return hints;
    }
    return NULL;
}

// Resolves a host name or numeric address; family AF_UNSPEC takes either
// family in the order "net_enabled" prefers.
int Sys_StringToSockaddr(const char *s, sockaddr *sadr, int sadr_len, int family) {
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = family;
    // Asking for one socket type keeps getaddrinfo from repeating an address for each type.
    hints.ai_socktype = SOCK_DGRAM;

    addrinfo *res = NULL;
    // No service is given, so the port in the result is zero and callers set their own. A host
    // name may need a lookup, and the call blocks until that ends.
    int retval = getaddrinfo(s, NULL, &hints, &res);
    if (retval) {
        Com_Printf("Sys_StringToSockaddr: Error resolving %s: %s\n", s, gai_strerror(retval));
        return qfalse;
    }

    const addrinfo *search = NULL;
    if (family == AF_UNSPEC) {
        int bits = NET_EnabledBits();
        // The preference only sets the order. A family whose enable bit is clear is not chosen
        // even if the name has such an address, and with both bits clear the lookup fails. An
        // explicitly requested family bypasses these bits.
        if (bits & NETENABLE_PREFER_IPV6) {
            if (bits & NETENABLE_IPV6) search = SearchAddrInfo(res, AF_INET6);
            if (!search && (bits & NETENABLE_IPV4)) search = SearchAddrInfo(res, AF_INET);
        } else {
            if (bits & NETENABLE_IPV4) search = SearchAddrInfo(res, AF_INET);
            if (!search && (bits & NETENABLE_IPV6)) search = SearchAddrInfo(res, AF_INET6);
        }
    } else {
        search = SearchAddrInfo(res, family);
    }

    if (!search) {
        Com_Printf("Sys_StringToSockaddr: Error resolving %s: No address of required type found.\n", s);
        freeaddrinfo(res);
        return qfalse;
    }
    // Some callers pass a plain sockaddr_in or sockaddr_in6, so the copy is limited to their
    // storage; clearing it first defines any bytes the address does not fill.
    int len = (int)search->ai_addrlen < sadr_len ? (int)search->ai_addrlen : sadr_len;
    memset(sadr, 0, sadr_len);
    memcpy(sadr, search->ai_addr, len);
    // The chosen entry is part of this list, so it can be released only after the copy.
    freeaddrinfo(res);
    return qtrue;
}

int Sys_StringToAdr(const char *s, netadr_t *a, netadrType_t family) {
    // Any type other than the two IP types means that either family will do.
    int fam = AF_UNSPEC;
    if (family == NETADR_IP)
        fam = AF_INET;
    else if (family == NETADR_IP6)
        fam = AF_INET6;

    sockaddr_storage sadr;
    if (!Sys_StringToSockaddr(s, (sockaddr *)&sadr, sizeof(sadr), fam)) return 0;
    SockadrToNetadr((sockaddr *)&sadr, a);
    return 1;
}

// Returns 0 when the address does not resolve, 1 when the port was given or the address is the
// loopback, and 2 when the default port was filled in. Callers can so tell a chosen port from an
// assumed one.
int NET_StringToAdr(const char *s, netadr_t *a, netadrType_t family) {
    if (!strcmp(s, "localhost")) {
        memset(a, 0, sizeof(*a));
        a->type = NETADR_LOOPBACK;
        return 1;  // the loopback has no port
    }

    // A working copy, because the parser cuts host and port apart by writing terminators into the
    // text.
    char base[MAX_STRING_CHARS];
    Y_strncpyz(base, s, sizeof(base));

    char *search;
    char *port = NULL;
    // A name or IPv4 address with a port has one colon, so more than one means IPv6. "[::1]:5000"
    // gives host "::1" and port "5000"; a bare "::1" gives no port, since its last part could not
    // be told from one.
    if (*base == '[' || Y_CountChar(base, ':') > 1) {
        // IPv6 notation: "[host]:port", "[host]" or a bare host
        char *end = strchr(base, ']');
        if (end) {
            *end = 0;
            // Reading end[1] is within the text: after a closing bracket at the end it is the
            // terminator.
            if (end[1] == ':') port = end + 2;
        }
        search = *base == '[' ? base + 1 : base;
    } else {
        port = strchr(base, ':');
        if (port) *port++ = 0;
        search = base;
    }

    if (!Sys_StringToAdr(search, a, family)) {
        a->type = NETADR_BAD;
        return 0;
    }
    if (port) {
        // A number beyond 16 bits wraps, so 65537 gives port 1; text without digits gives port 0.
        a->port = htons((uint16_t)strtol(port, NULL, 10));  // cut to 16 bits
        return 1;
    }
    a->port = htons(PORT_SERVER);
    return 2;
}

// ===========================================================================
// local address table and the LAN test
// ===========================================================================

static void NET_AddLocalAddress(const sockaddr *addr) {
    // Addresses beyond the table's size are left out, in the order the system lists them.
    if (net.numIP >= MAX_IPS) return;
    localAddress_t *la = &net.localIP[net.numIP];
    memset(la, 0, sizeof(*la));
    la->family = addr->sa_family;
    // The caller passes only IPv4 and IPv6 addresses, which is what lets the other branch assume
    // IPv6.
    if (addr->sa_family == AF_INET) {
        la->type = NETADR_IP;
        // Copies the size of the family's own structure, since the source need not be as large as
        // sockaddr_storage and a longer read could run past it.
        memcpy(&la->addr, addr, sizeof(sockaddr_in));
        sockaddr_in *mask = (sockaddr_in *)&la->netmask;
        mask->sin_family = AF_INET;
        memset(&mask->sin_addr, 0xFF, sizeof(mask->sin_addr));
    } else {
        la->type = NETADR_IP6;
        memcpy(&la->addr, addr, sizeof(sockaddr_in6));
        sockaddr_in6 *mask = (sockaddr_in6 *)&la->netmask;
        mask->sin6_family = AF_INET6;
        memset(&mask->sin6_addr, 0xFF, sizeof(mask->sin6_addr));
    }
    net.numIP++;
}

// The machine's own addresses: those of its interfaces that are up, as the
// host name's addresses (the loopback interface is not among them).
static void NET_GetLocalAddress(void) {
    // Emptied first, so that a repeated configuration does not add duplicates and an early return
    // leaves an empty table instead of an old one.
    net.numIP = 0;
    char hostname[256];
    if (gethostname(hostname, sizeof(hostname)) != 0) return;
    // gethostname may leave a truncated name without a terminator.
    hostname[sizeof(hostname) - 1] = 0;
    Com_Printf("Hostname: %s\n", hostname);

    ifaddrs *list = NULL;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
            // An interface can be listed without an address, so the null test has to come before
            // the family is read.
            if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP) || (ifa->ifa_flags & IFF_LOOPBACK)) continue;
            if (ifa->ifa_addr->sa_family == AF_INET || ifa->ifa_addr->sa_family == AF_INET6) {
                NET_AddLocalAddress(ifa->ifa_addr);
            }
        }
        // The addresses were copied into the table, so nothing points into the list any more.
        freeifaddrs(list);
    }
    Sys_ShowIP();
}

void Sys_ShowIP(void) {
    char addrbuf[NET_ADDRSTRMAXLEN];
    for (int i = 0; i < net.numIP; i++) {
        Sys_SockaddrToString(addrbuf, sizeof(addrbuf), (sockaddr *)&net.localIP[i].addr);
        if (net.localIP[i].type == NETADR_IP)
            Com_Printf("IP: %s\n", addrbuf);
        else if (net.localIP[i].type == NETADR_IP6)
            Com_Printf("IP6: %s\n", addrbuf);
    }
}

// The private and link-local ranges are decided from the address alone. The table then adds the
// machine's own addresses, public ones included; before NET_GetLocalAddress has filled it, only
// the ranges count.
qboolean Sys_IsLANAddress(netadr_t adr) {
    if (adr.type == NETADR_LOOPBACK) return qtrue;

    if (adr.type == NETADR_IP) {
        if (adr.ip[0] == 10) return qtrue;                               // 10.0.0.0/8
        // Covers second bytes 16 to 31: 20 & 0xF0 is 16 and matches, 32 & 0xF0 is 32 and does not.
        if (adr.ip[0] == 172 && (adr.ip[1] & 0xF0) == 16) return qtrue;  // 172.16.0.0/12
        if (adr.ip[0] == 192 && adr.ip[1] == 168) return qtrue;          // 192.168.0.0/16
        if (adr.ip[0] == 127) return qtrue;                              // 127.0.0.0/8
    } else if (adr.type == NETADR_IP6) {
        // The prefix ends inside the second byte: its upper two bits must be 10, which allows 0x80
        // to 0xBF.
        if (adr.ip6[0] == 0xFE && (adr.ip6[1] & 0xC0) == 0x80) return qtrue;  // fe80::/10
        // Dropping the lowest bit accepts both 0xFC and 0xFD as the first byte.
        if ((adr.ip6[0] & 0xFE) == 0xFC) return qtrue;                        // fc00::/7
    }

    // the machine's own addresses, under each entry's netmask
    for (int i = 0; i < net.numIP; i++) {
        const localAddress_t *la = &net.localIP[i];
        // The table holds only the two IP types, so addresses of other types are skipped here and
        // the code below can tell the families apart with one test.
        if (la->type != adr.type) continue;
        const byte *addr, *mask, *mine;
        int len;
        if (adr.type == NETADR_IP) {
            addr = adr.ip;
            mine = (const byte *)&((const sockaddr_in *)&la->addr)->sin_addr;
            mask = (const byte *)&((const sockaddr_in *)&la->netmask)->sin_addr;
            len = 4;
        } else {
            addr = adr.ip6;
            mine = (const byte *)&((const sockaddr_in6 *)&la->addr)->sin6_addr;
            mask = (const byte *)&((const sockaddr_in6 *)&la->netmask)->sin6_addr;
            len = 16;
        }
        int differs = 0;
        // XOR leaves the differing bits and the mask keeps those that count. One such bit in any
        // byte makes the result nonzero: last bytes 5 and 7 give 2.
        for (int k = 0; k < len; k++) differs |= (addr[k] ^ mine[k]) & mask[k];
        if (!differs) return qtrue;
    }
    return qfalse;
}

// ===========================================================================
// sockets
// ===========================================================================

static qboolean NET_MakeNonBlocking(int s) {
    // Needed by the reading loop of NET_Event, which goes on until a read finds nothing. On a
    // blocking socket that last read would stop the frame.
    int on = 1;
    return ioctl(s, FIONBIO, &on) == 0 ? qtrue : qfalse;
}

// Opens a UDP socket bound to the address text (empty: any) and the port
// (PORT_ANY: any). On failure *err holds the socket error, 0 when the
// address did not resolve.
static int NET_IPSocket(const char *net_interface, int port, int *err) {
    *err = 0;
    // Null and empty text both mean any interface, so the rest of the function tests for null
    // only.
    if (net_interface && !*net_interface) net_interface = NULL;
    if (net_interface)
        Com_Printf("Opening IP socket: %s:%i\n", net_interface, port);
    else
        Com_Printf("Opening IP socket: 0.0.0.0:%i\n", port);

    int s = socket(PF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // errno goes into *err before anything is printed, because the caller decides by it whether
    // another port is worth trying and printing may change it.
    if (s == INVALID_SOCKET) {
        *err = errno;
        Com_Printf("WARNING: NET_IPSocket: socket: %s\n", NET_SocketError());
        return INVALID_SOCKET;
    }
    if (!NET_MakeNonBlocking(s)) {
        *err = errno;
        Com_Printf("WARNING: NET_IPSocket: ioctl FIONBIO: %s\n", NET_SocketError());
        close(s);
        return INVALID_SOCKET;
    }
    int on = 1;
    // Without this option the system refuses datagrams to the broadcast address. A failure only
    // warns, since the socket still serves ordinary addresses.
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0) {
        Com_Printf("WARNING: NET_IPSocket: setsockopt SO_BROADCAST: %s\n", NET_SocketError());
    }

    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    if (!net_interface) {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = INADDR_ANY;
    } else if (!Sys_StringToSockaddr(net_interface, (sockaddr *)&address, sizeof(address), AF_INET)) {
        // *err is still 0 here, so NET_OpenIP does not take this for a missing address family and
        // goes on with its next port.
        close(s);
        return INVALID_SOCKET;
    }
    // Set after the address is resolved, because the resolver's result overwrites the whole
    // structure, port included.
    address.sin_port = port == PORT_ANY ? 0 : htons((uint16_t)port);

    if (bind(s, (sockaddr *)&address, sizeof(address)) < 0) {
        *err = errno;
        Com_Printf("WARNING: NET_IPSocket: bind: %s\n", NET_SocketError());
        close(s);
        return INVALID_SOCKET;
    }
    return s;
}

// IPv6 counterpart of NET_IPSocket with the same *err rule. When bindto is given it receives the
// bound address, and it is left untouched on failure.
static int NET_IP6Socket(const char *net_interface, int port, sockaddr_in6 *bindto, int *err) {
    *err = 0;
    if (net_interface && !*net_interface) net_interface = NULL;
    if (!net_interface)
        Com_Printf("Opening IP6 socket: [::]:%i\n", port);
    else if (strchr(net_interface, ':'))
        Com_Printf("Opening IP6 socket: [%s]:%i\n", net_interface, port);
    else
        Com_Printf("Opening IP6 socket: %s:%i\n", net_interface, port);

    int s = socket(PF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        *err = errno;
        Com_Printf("WARNING: NET_IP6Socket: socket: %s\n", NET_SocketError());
        return INVALID_SOCKET;
    }
    if (!NET_MakeNonBlocking(s)) {
        *err = errno;
        Com_Printf("WARNING: NET_IP6Socket: ioctl FIONBIO: %s\n", NET_SocketError());
        close(s);
        return INVALID_SOCKET;
    }
    int on = 1;
    // Keeps the socket to IPv6 only. Otherwise one bound to any address may also take IPv4 traffic
    // on its port, and the IPv4 socket, opened afterwards with the same default port number, would
    // find that port in use.
    if (setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) < 0) {
        // the IPv4 socket may still claim the port; only worth a developer note
        Com_DPrintf("WARNING: NET_IP6Socket: setsockopt IPV6_V6ONLY: %s\n", NET_SocketError());
    }

    sockaddr_in6 address;
    memset(&address, 0, sizeof(address));
    if (!net_interface) {
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
    } else if (!Sys_StringToSockaddr(net_interface, (sockaddr *)&address, sizeof(address), AF_INET6)) {
        close(s);
        return INVALID_SOCKET;
    }
    address.sin6_port = port == PORT_ANY ? 0 : htons((uint16_t)port);

    if (bind(s, (sockaddr *)&address, sizeof(address)) < 0) {
        *err = errno;
        Com_Printf("WARNING: NET_IP6Socket: bind: %s\n", NET_SocketError());
        close(s);
        return INVALID_SOCKET;
    }
    // Holds the address that was asked for and is not read back from the socket, so for PORT_ANY
    // its port would be 0.
    if (bindto) *bindto = address;
    return s;
}

// ===========================================================================
// multicast group of LAN discovery
// ===========================================================================

static void NET_SetMulticast6(void) {
    sockaddr_in6 addr;
    if (!*net.net_mcast6addr->string || !Sys_StringToSockaddr(net.net_mcast6addr->string, (sockaddr *)&addr, sizeof(addr), AF_INET6)) {
        Com_Printf(
            "WARNING: NET_JoinMulticast6: Incorrect multicast address given, "
            "please set cvar %s to a sane value.\n",
            net.net_mcast6addr->name);
        // The OR adds the no-multicast bit and leaves the other bits as they were, so the address
        // families stay enabled.
        Cvar_SetValue(net.net_enabled->name, (float)(net.net_enabled->integer | NETENABLE_NO_MULTICAST));
        return;
    }
    // Only stores the group; membership starts with NET_JoinMulticast6.
    net.curgroup.ipv6mr_multiaddr = addr.sin6_addr;
    // Empty or non-numeric text gives 0, which lets the system choose the interface.
    net.curgroup.ipv6mr_interface = *net.net_mcast6iface->string ? (unsigned)atoi(net.net_mcast6iface->string) : 0;
}

void NET_JoinMulticast6(void) {
    // Needs the main IPv6 socket. A valid multicast socket means that a join was already made or
    // tried, so repeated calls do nothing.
    if (net.ip6_socket == INVALID_SOCKET || net.multicast6_socket != INVALID_SOCKET) return;
    if (!net.net_enabled || (net.net_enabled->integer & NETENABLE_NO_MULTICAST)) return;

    if (IN6_IS_ADDR_MULTICAST(&net.boundto.sin6_addr) || IN6_IS_ADDR_UNSPECIFIED(&net.boundto.sin6_addr)) {
        // the main socket can receive the group's datagrams itself
        net.multicast6_socket = net.ip6_socket;
    } else {
        int err;
        // Uses the main socket's port, so that group datagrams sent to that port arrive here. The
        // null argument keeps boundto describing the main socket.
        net.multicast6_socket = NET_IP6Socket(net.net_mcast6addr->string, ntohs(net.boundto.sin6_port), NULL, &err);
        // Falls back to sharing the main socket, so that joining is still tried when no second one
        // could be opened.
        if (net.multicast6_socket == INVALID_SOCKET) net.multicast6_socket = net.ip6_socket;
    }
    // Decides who may close the descriptor after a failure: closing the shared one would also end
    // ordinary IPv6 traffic.
    qboolean own = net.multicast6_socket != net.ip6_socket ? qtrue : qfalse;

    if (net.curgroup.ipv6mr_interface) {
        // Selects the interface for outgoing group datagrams. The interface for receiving is
        // chosen by the same number inside curgroup at the join. On the shared socket a failure
        // here does not stop the join.
        if (setsockopt(net.multicast6_socket, IPPROTO_IPV6, IPV6_MULTICAST_IF, &net.curgroup.ipv6mr_interface,
                       sizeof(net.curgroup.ipv6mr_interface)) < 0) {
            Com_Printf("NET_JoinMulticast6: Couldn't set scope on multicast socket: %s\n", NET_SocketError());
            if (own) {
                NET_CloseSocket(&net.multicast6_socket);
                return;
            }
        }
    }

    if (setsockopt(net.multicast6_socket, IPPROTO_IPV6, IPV6_JOIN_GROUP, &net.curgroup, sizeof(net.curgroup)) < 0) {
        Com_Printf("NET_JoinMulticast6: Couldn't join multicast group: %s\n", NET_SocketError());
        // the shared socket stays the multicast socket: no second try
        // before the group is left
        if (own) NET_CloseSocket(&net.multicast6_socket);
    }
}

void NET_LeaveMulticast6(void) {
    if (net.multicast6_socket == INVALID_SOCKET) return;
    // Closing a socket of its own ends its membership. The shared socket stays open for other
    // traffic and has to leave the group explicitly.
    if (net.multicast6_socket != net.ip6_socket) {
        NET_CloseSocket(&net.multicast6_socket);
    } else {
        setsockopt(net.multicast6_socket, IPPROTO_IPV6, IPV6_LEAVE_GROUP, &net.curgroup, sizeof(net.curgroup));
    }
    // Also forgets the shared descriptor, which allows a later NET_JoinMulticast6 to act again.
    net.multicast6_socket = INVALID_SOCKET;
}

// ===========================================================================
// SOCKS5 proxy (RFC 1928, user name and password of RFC 1929)
// ===========================================================================

// One request and its reply; qfalse (the failure printed) when either fails.
static qboolean NET_SocksExchange(const byte *request, int length, byte *reply, int *replyLength) {
    // MSG_NOSIGNAL turns a connection closed by the proxy into an error return; without it the
    // signal raised by the write could end the process.
    if (send(net.socks_socket, request, length, MSG_NOSIGNAL) < 0) {
        Com_Printf("NET_OpenSocks: send: %s\n", NET_SocketError());
        return qfalse;
    }
    // Request and reply may be the same buffer, because the request has been handed over before
    // the reply is read. A connection closed by the proxy gives length 0, which callers refuse
    // through their length checks.
    int len = (int)recv(net.socks_socket, reply, SOCKS_REPLY_SIZE, 0);
    if (len < 0) {
        Com_Printf("NET_OpenSocks: recv: %s\n", NET_SocketError());
        return qfalse;
    }
    *replyLength = len;
    return qtrue;
}

static void NET_SocksFail(void) { NET_CloseSocket(&net.socks_socket); }

// Runs the handshake step by step: connect, agree on a method, log in if asked, then request a UDP
// relay. The control connection stays open after success, because the proxy ends the relay when it
// closes. These calls block, so start-up waits for the proxy.
static void NET_OpenSocks(int port) {
    // Stays false until the last step, so a handshake that fails on the way leaves sending direct.
    net.usingSocks = qfalse;
    Com_Printf("Opening connection to SOCKS server.\n");

    net.socks_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (net.socks_socket == INVALID_SOCKET) {
        Com_Printf("WARNING: NET_OpenSocks: socket: %s\n", NET_SocketError());
        return;
    }

    addrinfo hints, *res = NULL;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    int gai = getaddrinfo(net.net_socksServer->string, NULL, &hints, &res);
    if (gai || !res) {
        // A lookup that succeeds with an empty list has no error code of its own, so EAI_NODATA
        // stands for it.
        Com_Printf("WARNING: NET_OpenSocks: gethostbyname: %s\n", NET_ResolverError(gai ? gai : EAI_NODATA));
        if (res) freeaddrinfo(res);
        NET_SocksFail();
        return;
    }
    sockaddr_in address;
    // The hints ask for IPv4 only, so the first result has the size of a sockaddr_in.
    memcpy(&address, res->ai_addr, sizeof(address));
    freeaddrinfo(res);
    address.sin_port = htons((uint16_t)net.net_socksPort->integer);

    if (connect(net.socks_socket, (sockaddr *)&address, sizeof(address)) < 0) {
        Com_Printf("NET_OpenSocks: connect: %s\n", NET_SocketError());
        NET_SocksFail();
        return;
    }

    const char *user = net.net_socksUsername->string;
    const char *pass = net.net_socksPassword->string;
    // One of the two being set is enough to offer the login; the proxy may still choose to go
    // without.
    qboolean rfc1929 = (*user || *pass) ? qtrue : qfalse;
    byte buf[SOCKS_REPLY_SIZE];
    int len;

    // greeting: the methods offered
    buf[0] = 5;
    // With credentials the greeting is 5, 2, 0, 2: version, two methods, then the methods. Without
    // them it is 5, 1, 0.
    if (rfc1929) {
        buf[1] = 2;
        buf[2] = 0;  // no authentication
        buf[3] = 2;  // user name and password
        len = 4;
    } else {
        buf[1] = 1;
        buf[2] = 0;
        len = 3;
    }
    if (!NET_SocksExchange(buf, len, buf, &len)) return NET_SocksFail();
    // The answer is exactly two bytes, the version and the chosen method.
    if (len != 2 || buf[0] != 5) {
        Com_Printf("NET_OpenSocks: bad response\n");
        return NET_SocksFail();
    }
    // Also catches 255, by which a proxy says that it accepts none of the methods.
    if (buf[1] != 0 && buf[1] != 2) {
        Com_Printf("NET_OpenSocks: request denied\n");
        return NET_SocksFail();
    }

    if (buf[1] == 2) {
        // credentials: each counted in one byte, and the message must fit
        // the exchange buffer
        size_t ulen = strlen(user), plen = strlen(pass);
        // The three extra bytes are the version and the two length bytes. In the 64-byte buffer a
        // 20-byte name leaves room for a password of 41 bytes: 3 + 20 + 41 = 64.
        if (ulen > 255 || plen > 255 || 3 + ulen + plen > sizeof(buf)) {
            net.lastError = EMSGSIZE;
            Com_Printf("NET_OpenSocks: send: %s\n", NET_ErrorString());
            return NET_SocksFail();
        }
        buf[0] = 1;  // version of the sub-negotiation
        buf[1] = (byte)ulen;
        memcpy(buf + 2, user, ulen);
        // The password's length follows the name, so its place depends on ulen: a 3-byte name
        // fills bytes 2 to 4, the length goes to byte 5 and the password starts at byte 6.
        buf[2 + ulen] = (byte)plen;
        memcpy(buf + 3 + ulen, pass, plen);
        if (!NET_SocksExchange(buf, (int)(3 + ulen + plen), buf, &len)) return NET_SocksFail();
        if (len != 2 || buf[0] != 1) {
            Com_Printf("NET_OpenSocks: bad response\n");
            return NET_SocksFail();
        }
        // Zero is the only success value of this reply.
        if (buf[1] != 0) {
            Com_Printf("NET_OpenSocks: authentication failed\n");
            return NET_SocksFail();
        }
    }

    // UDP association from any address at our port
    buf[0] = 5;
    // Command 3 asks for a UDP association, the next byte is reserved, and address type 1
    // announces the four IPv4 bytes, left zero here, and the port.
    buf[1] = 3;
    buf[2] = 0;
    buf[3] = 1;
    memset(buf + 4, 0, 4);
    // The port on which the UDP socket was bound, so the proxy can know where the datagrams will
    // come from.
    uint16_t nport = htons((uint16_t)port);
    memcpy(buf + 8, &nport, 2);
    if (!NET_SocksExchange(buf, 10, buf, &len)) return NET_SocksFail();
    // The length is checked in stages because a refusal may be short: two bytes are enough to
    // report its code, four to see the address type, and ten to hold the relay's address and port.
    if (len < 2 || buf[0] != 5) {
        Com_Printf("NET_OpenSocks: bad response\n");
        return NET_SocksFail();
    }
    if (buf[1] != 0) {
        Com_Printf("NET_OpenSocks: request denied: %i\n", buf[1]);
        return NET_SocksFail();
    }
    if (len < 4) {
        Com_Printf("NET_OpenSocks: bad response\n");
        return NET_SocksFail();
    }
    if (buf[3] != 1) {
        Com_Printf("NET_OpenSocks: relay address is not IPV4: %i\n", buf[3]);
        return NET_SocksFail();
    }
    if (len < 10) {  // the relay address and port are needed whole
        Com_Printf("NET_OpenSocks: bad response\n");
        return NET_SocksFail();
    }
    memset(&net.socksRelayAddr, 0, sizeof(net.socksRelayAddr));
    net.socksRelayAddr.sin_family = AF_INET;
    // Address and port arrive in network byte order, as sockaddr_in wants them.
    memcpy(&net.socksRelayAddr.sin_addr, buf + 4, 4);
    memcpy(&net.socksRelayAddr.sin_port, buf + 8, 2);
    // Set last, once the relay's address is complete, because sending and receiving act on this
    // flag at once.
    net.usingSocks = qtrue;
}

// ===========================================================================
// configuration
// ===========================================================================

// Registers the network cvars; qtrue when one of the configuration cvars
// changed since the last call.
static qboolean NET_GetCvars(void) {
    qboolean modified = qfalse;
    // Fetches one cvar, notes whether it had changed and clears its mark, so one change causes one
    // restart. The flag is captured by reference and collects the answer over all the calls below.
    auto get = [&modified](const char *name, const char *value, int flags) {
        cvarRecord_t *cv = Cvar_Get(name, value, flags);
        if (cv->modified) modified = qtrue;
        cv->modified = qfalse;
        return cv;
    };
    net.net_enabled = get("net_enabled", "3", CVAR_LATCH | CVAR_ARCHIVE);
    net.net_ip = get("net_ip", "0.0.0.0", CVAR_LATCH);
    net.net_ip6 = get("net_ip6", "::", CVAR_LATCH);
    net.net_port = get("net_port", va("%i", PORT_SERVER), CVAR_LATCH);
    net.net_port6 = get("net_port6", va("%i", PORT_SERVER), CVAR_LATCH);
    net.net_mcast6addr = get("net_mcast6addr", "ff04::7a6b:6d71", CVAR_LATCH | CVAR_ARCHIVE);
    net.net_mcast6iface = get("net_mcast6iface", "0", CVAR_LATCH | CVAR_ARCHIVE);
    net.net_socksEnabled = get("net_socksEnabled", "0", CVAR_LATCH | CVAR_ARCHIVE);
    net.net_socksServer = get("net_socksServer", "", CVAR_LATCH | CVAR_ARCHIVE);
    net.net_socksPort = get("net_socksPort", "1080", CVAR_LATCH | CVAR_ARCHIVE);
    net.net_socksUsername = get("net_socksUsername", "", CVAR_LATCH | CVAR_ARCHIVE);
    // a secret: never in the configuration file, listings or modules
    net.net_socksPassword = get("net_socksPassword", "", CVAR_LATCH | CVAR_PRIVATE);
    // Registered without the helper, so changing it does not count as a configuration change and
    // the sockets stay open; NET_Event reads its current value.
    net.net_dropsim = Cvar_Get("net_dropsim", "", CVAR_TEMP);
    return modified;
}

static void NET_OpenIP(void) {
    // The base ports are read once, because the loops below write the port finally used back into
    // the same cvars.
    int port = net.net_port->integer;
    int port6 = net.net_port6->integer;
    int err;

    NET_GetLocalAddress();

    if (net.net_enabled->integer & NETENABLE_IPV6) {
        for (int i = 0; i < NET_PORT_TRIES; i++) {
            net.ip6_socket = NET_IP6Socket(net.net_ip6->string, port6 + i, &net.boundto, &err);
            if (net.ip6_socket != INVALID_SOCKET) {
                // Publishes the real port: if 5000 is taken and 5001 works, the cvar then says
                // 5001.
                Cvar_SetValue("net_port6", (float)(port6 + i));
                break;
            }
            // The system lacks this address family, so other ports would fail in the same way.
            if (err == EAFNOSUPPORT) break;
        }
        if (net.ip6_socket == INVALID_SOCKET) Com_Printf("WARNING: Couldn't bind to a v6 ip address.\n");
    }

    if (net.net_enabled->integer & NETENABLE_IPV4) {
        for (int i = 0; i < NET_PORT_TRIES; i++) {
            net.ip_socket = NET_IPSocket(net.net_ip->string, port + i, &err);
            if (net.ip_socket != INVALID_SOCKET) {
                Cvar_SetValue("net_port", (float)(port + i));
                // Comes after the bind because the association request names the local port. Only
                // the IPv4 side uses the proxy.
                if (net.net_socksEnabled->integer) NET_OpenSocks(port + i);
                break;
            }
            if (err == EAFNOSUPPORT) break;
        }
        if (net.ip_socket == INVALID_SOCKET) Com_Printf("WARNING: Couldn't bind to a v4 ip address.\n");
    }
}

// The one place where the sockets are opened and closed. A change of state either opens or closes
// them. A call that keeps networking on reopens them only if a configuration cvar changed, and one
// that keeps it off does nothing.
void NET_Config(qboolean enableNetworking) {
    qboolean modified = NET_GetCvars();
    // With no bit set there is nothing to open, so a request to start becomes a request to stop.
    if (!net.net_enabled->integer) enableNetworking = qfalse;

    qboolean stop, start;
    if (enableNetworking == net.networkingEnabled) {
        if (!modified || !enableNetworking) return;
        stop = start = qtrue;
    } else {
        start = enableNetworking;
        stop = !enableNetworking;
        net.networkingEnabled = enableNetworking;
    }

    if (stop) {
        NET_CloseSocket(&net.ip_socket);
        // Compared while ip6_socket still holds its value: a shared descriptor is closed only
        // once, as the IPv6 socket below. A restart therefore also ends the group membership.
        if (net.multicast6_socket != net.ip6_socket) NET_CloseSocket(&net.multicast6_socket);
        net.multicast6_socket = INVALID_SOCKET;
        NET_CloseSocket(&net.ip6_socket);
        NET_CloseSocket(&net.socks_socket);
        net.usingSocks = qfalse;
    }

    if (start && net.net_enabled->integer) {
        // NET_OpenIP fills boundto and NET_SetMulticast6 the group, the two things a later
        // NET_JoinMulticast6 works from. The group is not joined here.
        NET_OpenIP();
        NET_SetMulticast6();
    }
}

// ===========================================================================
// sending
// ===========================================================================

void Sys_SendPacket(int length, const void *data, netadr_t to) {
    // A range test, so it relies on the order of the address types in the enumeration.
    // NET_SendPacket sorts out loopback, bot and bad addresses before it calls this.
    if (to.type < NETADR_BROADCAST || to.type > NETADR_MULTICAST6) {
        Com_Error(ERRLVL_FATAL, "Sys_SendPacket: bad address type");
    }

    int s;
    if (to.type == NETADR_IP6 || to.type == NETADR_MULTICAST6) {
        s = net.ip6_socket;
        // A family without an open socket drops the datagram silently, as the network might.
        if (s == INVALID_SOCKET) return;
        if (to.type == NETADR_MULTICAST6 && (NET_EnabledBits() & NETENABLE_NO_MULTICAST)) return;
    } else {
        s = net.ip_socket;
        if (s == INVALID_SOCKET) return;
    }

    sockaddr_storage addr;
    NetadrToSockadr(&to, &addr);

    ssize_t ret;
    // Only plain IPv4 goes through the relay; broadcasts and IPv6 are sent directly.
    if (net.usingSocks && to.type == NETADR_IP) {
        if (length > SOCKS_BUF_SIZE - SOCKS_UDP_HEADER) {  // does not fit the relay's wrapping
            net.lastError = EMSGSIZE;
            Com_Printf("Sys_SendPacket: %s\n", NET_ErrorString());
            return;
        }
        net.socksBuf[0] = 0;  // reserved
        net.socksBuf[1] = 0;
        net.socksBuf[2] = 0;  // fragment number
        net.socksBuf[3] = 1;  // IPv4 address follows
        memcpy(net.socksBuf + 4, to.ip, 4);
        memcpy(net.socksBuf + 8, &to.port, 2);
        memcpy(net.socksBuf + SOCKS_UDP_HEADER, data, length);
        // The socket sends to the relay, and the real destination travels in the ten bytes before
        // the payload.
        ret = sendto(s, net.socksBuf, length + SOCKS_UDP_HEADER, 0, (sockaddr *)&net.socksRelayAddr, sizeof(net.socksRelayAddr));
    } else {
        ret = sendto(s, data, length, 0, (sockaddr *)&addr, NET_SockaddrLength((sockaddr *)&addr));
    }
    if (ret < 0) {
        int err = errno;
        // The system's send buffer is full. The datagram is given up without a message, like any
        // other lost one.
        if (err == EWOULDBLOCK) return;
        if (err == EADDRNOTAVAIL && to.type == NETADR_BROADCAST) return;  // no broadcast on this machine
        Com_Printf("Sys_SendPacket: %s\n", NET_SocketError());
    }
}

// ===========================================================================
// waiting and receiving
// ===========================================================================

// Reads one datagram from socket s; 1 taken, 0 nothing waiting or refused
// (stop reading), -1 a receive error (try the next socket).
static int NET_ReceiveFrom(int s, netadr_t *net_from, msg_t *net_message) {
    sockaddr_storage from;
    // recvfrom reads this as the room available and overwrites it with the length used, so it has
    // to be set before the call.
    socklen_t fromlen = sizeof(from);
    // the storage may be larger than a datagram may be, for the reassembly
    int limit = net_message->maxSize < NET_RECV_BUFFER ? net_message->maxSize : NET_RECV_BUFFER;
    // A datagram longer than limit is cut to it, so a result equal to limit may be incomplete.
    // That is why the checks below refuse it, and the largest accepted size is limit - 1.
    ssize_t ret = recvfrom(s, net_message->data, limit, 0, (sockaddr *)&from, &fromlen);
    if (ret < 0) {
        int err = errno;
        // EWOULDBLOCK is how a drained socket ends the reading, so it is not reported.
        if (err != EWOULDBLOCK && err != ECONNRESET) Com_Printf("NET_GetPacket: %s\n", NET_SocketError());
        return -1;
    }

    net_message->readCount = 0;
    if (s == net.ip_socket && net.usingSocks && from.ss_family == AF_INET &&
        !memcmp(&((sockaddr_in *)&from)->sin_addr, &net.socksRelayAddr.sin_addr, 4) &&
        ((sockaddr_in *)&from)->sin_port == net.socksRelayAddr.sin_port) {
        // from the relay: the real sender is in the wrapping
        const byte *d = net_message->data;
        // The length test comes first, since the bytes after it exist only in a datagram of at
        // least ten. A nonzero third byte marks a fragment of the relay protocol, which is not
        // reassembled here.
        if (ret < SOCKS_UDP_HEADER || d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 1) return 0;
        memset(net_from, 0, sizeof(*net_from));
        net_from->type = NETADR_IP;
        memcpy(net_from->ip, d + 4, 4);
        memcpy(&net_from->port, d + 8, 2);
        if (ret >= limit) {
            Com_Printf("Oversize packet from %s\n", NET_AdrToString(*net_from));
            return 0;
        }
        // unwrap in place: readers start at the beginning of the storage
        ret -= SOCKS_UDP_HEADER;
        // The ranges can overlap, hence memmove. For 110 received bytes it moves the 100 payload
        // bytes from offset 10 to the start.
        memmove(net_message->data, d + SOCKS_UDP_HEADER, ret);
    } else {
        SockadrToNetadr((sockaddr *)&from, net_from);
        if (ret >= limit) {
            Com_Printf("Oversize packet from %s\n", NET_AdrToString(*net_from));
            return 0;
        }
    }
    net_message->curSize = (int)ret;
    return 1;
}

// Delivers one datagram and is called until it returns qfalse. Each call starts again with the
// IPv4 socket, so that one is drained before the IPv6 sockets get their turn.
qboolean NET_GetPacket(netadr_t *net_from, msg_t *net_message, const fd_set *fdr) {
    // A shared multicast descriptor is left out of the third place, as it would only repeat the
    // second.
    int sockets[3] = {net.ip_socket, net.ip6_socket, net.multicast6_socket != net.ip6_socket ? net.multicast6_socket : INVALID_SOCKET};
    for (int s : sockets) {
        // The set tells what was ready when the wait ended and is not updated by reading, so a
        // marked socket may already be empty.
        if (s == INVALID_SOCKET || !FD_ISSET(s, fdr)) continue;
        int r = NET_ReceiveFrom(s, net_from, net_message);
        // A refused datagram also ends the reading; what still waits stays in the socket for the
        // next frame.
        if (r >= 0) return r ? qtrue : qfalse;
    }
    return qfalse;
}

static void NET_AddToSet(int s, fd_set *fdr, int *highestfd) {
    // FD_SET with a negative descriptor is undefined, so closed sockets have to be skipped.
    if (s == INVALID_SOCKET) return;
    FD_SET(s, fdr);
    if (s > *highestfd) *highestfd = s;
}

// Returns the number of ready descriptors, or 0 for a timeout or an error. The set is filled here
// and then narrowed by select to the ready ones, so the caller hands the same set on to NET_Event.
int NET_WaitForPackets(int msec, fd_set *fdr) {
    if (msec < 0) msec = 0;
    FD_ZERO(fdr);
    int highestfd = -1;
    NET_AddToSet(net.ip_socket, fdr, &highestfd);
    NET_AddToSet(net.ip6_socket, fdr, &highestfd);
    // a multicast socket of its own is read too, so its datagrams do not
    // wait for traffic on the others
    if (net.multicast6_socket != net.ip6_socket) NET_AddToSet(net.multicast6_socket, fdr, &highestfd);

    int wakeFd = Sys_SignalWakeFd();
    // With nothing to watch, a plain sleep keeps the requested wait, so the caller's timing holds
    // without networking.
    if (highestfd == -1 && wakeFd < 0) {
        if (msec > 0) Sys_Sleep(msec);
        return 0;
    }
    // a termination signal ends the wait; the frame itself reads the flag
    if (wakeFd >= 0) NET_AddToSet(wakeFd, fdr, &highestfd);

    timeval timeout;
    timeout.tv_sec = msec / 1000;
    // Microseconds have to stay below one million: 1500 ms becomes 1 second and 500000
    // microseconds.
    timeout.tv_usec = (msec % 1000) * 1000;
    int ret = select(highestfd + 1, fdr, NULL, NULL, &timeout);
    if (ret < 0) {
        if (errno != EINTR) Com_Printf("Warning: select() syscall failed: %s\n", NET_SocketError());
        // After an error the contents of the set are undefined, so it is cleared and cannot mark a
        // socket as ready.
        FD_ZERO(fdr);
        return 0;
    }
    return ret;
}

void NET_Event(const fd_set *fdr) {
    // Roomier than one datagram because Netchan_Process writes a reassembled message back into the
    // same storage.
    byte bufData[NETCHAN_RECV_STORAGE];
    netadr_t from;
    msg_t netmsg;

    for (;;) {
        // Set up again on each pass, since reading and handling the previous message changed its
        // size and read position.
        MSG_Init(&netmsg, bufData, sizeof(bufData));
        memset(&from, 0, sizeof(from));
        if (!NET_GetPacket(&from, &netmsg, fdr)) break;

        // The random number runs from 0 to 32767 and is compared with the percentage times 327.67.
        // At 50 the limit is 16383.5, so half of the values drop the datagram.
        if (net.net_dropsim && net.net_dropsim->value > 0.0f && net.net_dropsim->value <= 100.0f) {
            // simulated loss, for testing
            if ((float)(rand() & 0x7FFF) < net.net_dropsim->value * 327.67f) continue;
        }

        // While a server runs in this process it gets the datagrams, otherwise the client does.
        if (com_sv_running && com_sv_running->integer)
            Com_RunAndTimeServerPacket(&from, &netmsg);
        else
            CL_PacketEvent(&from, &netmsg);
    }
}

void NET_Sleep(int msec) {
    fd_set fdr;
    // The count may come from the wake descriptor alone. NET_Event then finds none of its sockets
    // marked and returns at once.
    if (NET_WaitForPackets(msec, &fdr) > 0) NET_Event(&fdr);
}

// ===========================================================================
// start-up and shut-down
// ===========================================================================

void NET_Restart_f(void) { NET_Config(qtrue); }

void NET_Init(void) {
    // the platform's sockets need no start-up of their own
    Com_Printf("Winsock Initialized\n");
    NET_Config(qtrue);
    // The command goes through NET_Config(qtrue), so with networking already on it reopens the
    // sockets only after a configuration cvar has changed.
    Cmd_AddCommand("net_restart", NET_Restart_f);
}

void NET_Shutdown(void) {
    // Makes a second call, or one before NET_Init, do nothing; otherwise NET_Config would register
    // the cvars just to find networking already off.
    if (!net.networkingEnabled) return;
    NET_Config(qfalse);
}
