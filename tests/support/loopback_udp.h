// loopback_udp.h -- loopback socket addresses and free UDP ports for the
// tests that talk to the engine over 127.0.0.1 and ::1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// The loopback address of a family with a port; returns its length.
inline socklen_t NT_LoopbackAddr(int family, int port, sockaddr_storage *ss) {
    *ss = sockaddr_storage{};
    if (family == AF_INET) {
        auto *a = (sockaddr_in *)ss;
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(port);
        return sizeof(*a);
    }
    auto *a = (sockaddr_in6 *)ss;
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(port);
    return sizeof(*a);
}

// A UDP port of the loopback address that was free a moment ago; with
// count, the first of that many consecutive free ports.
inline int NT_FreePort(int family, int count = 1) {
    for (int attempt = 0; attempt < 50; attempt++) {
        int s = socket(family, SOCK_DGRAM, 0);
        sockaddr_storage ss{};
        socklen_t len = NT_LoopbackAddr(family, 0, &ss);
        bind(s, (sockaddr *)&ss, len);
        getsockname(s, (sockaddr *)&ss, &len);
        close(s);
        int port = ntohs(family == AF_INET ? ((sockaddr_in *)&ss)->sin_port : ((sockaddr_in6 *)&ss)->sin6_port);
        if (port + count > 65535) continue;
        // the following ones must be free too
        bool allFree = true;
        std::vector<int> held;
        for (int i = 1; i < count && allFree; i++) {
            int t = socket(family, SOCK_DGRAM, 0);
            if (family == AF_INET)
                ((sockaddr_in *)&ss)->sin_port = htons(port + i);
            else
                ((sockaddr_in6 *)&ss)->sin6_port = htons(port + i);
            if (bind(t, (sockaddr *)&ss, len) != 0) allFree = false;
            held.push_back(t);
        }
        for (int t : held) close(t);
        if (allFree) return port;
    }
    return 0;
}

