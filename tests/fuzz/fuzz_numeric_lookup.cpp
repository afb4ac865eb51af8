// fuzz_numeric_lookup.cpp -- getaddrinfo made numeric-only, for targets
// whose input reaches address parsing: a name in the input never becomes a
// lookup on the network. Linked with -Wl,--wrap=getaddrinfo
// (yengine_fuzz_numeric_lookups in CMakeLists.txt).
#include <netdb.h>
#include <sys/socket.h>

extern "C" int __real_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res);

extern "C" int __wrap_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res) {
    struct addrinfo numeric {};
    if (hints) numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST | AI_NUMERICSERV;
    return __real_getaddrinfo(node, service, &numeric, res);
}
