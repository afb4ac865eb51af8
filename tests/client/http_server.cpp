// http_server.cpp -- the download tests' HTTP server: one connection at a
// time, the request line read, one answer written, the connection closed.
#include "client/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Binds to loopback, publishes the port and starts the thread that runs Serve. The lock guards
// only the request list; Answer reads files and redirects without it, so fill both before this
// call.
bool thHttpServer_t::Start() {
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd < 0) return false;
    int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // sin_port is still zero, so bind picks a free port and getsockname writes it back into a.
    if (bind(listenFd, (sockaddr *)&a, sizeof(a)) < 0 || listen(listenFd, 8) < 0 || getsockname(listenFd, (sockaddr *)&a, &len) < 0) {
        close(listenFd);
        listenFd = -1;
        return false;
    }
    port = ntohs(a.sin_port);
    stopping = false;
    thread = std::thread([this] { Serve(); });
    return true;
}

// Joins before closing, so Serve never polls a closed descriptor. The -1 left behind makes a
// repeated call, such as the destructor's, return at once.
void thHttpServer_t::Stop() {
    if (listenFd < 0) return;
    stopping = true;
    if (thread.joinable()) thread.join();
    close(listenFd);
    listenFd = -1;
}

std::vector<std::string> thHttpServer_t::Requests() {
    std::lock_guard<std::mutex> g(lock);
    return requests;
}

void thHttpServer_t::Serve() {
    while (!stopping) {
        pollfd p{listenFd, POLLIN, 0};
        // The 50 ms timeout bounds how long an idle loop takes to notice stopping.
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(listenFd, nullptr, nullptr);
        if (fd < 0) continue;
        Answer(fd);
        close(fd);
    }
}

static void HS_WriteAll(int fd, const std::string &s) {
    size_t done = 0;
    while (done < s.size()) {
        // send may take only part of the data; MSG_NOSIGNAL turns a vanished client into an error
        // return instead of SIGPIPE.
        ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += (size_t)n;
    }
}

void thHttpServer_t::Answer(int fd) {
    // the head, up to the empty line (bounded in time and size)
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return;
        head.append(buf, (size_t)n);
    }
    // For "GET /mymod/x.pk3 HTTP/1.0" the spaces are at 3 and 16, giving the 12 characters from 4.
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    {
        // Recorded before answering, so a client holding its reply finds its path listed.
        std::lock_guard<std::mutex> g(lock);
        requests.push_back(path);
    }
    // A redirect wins over a file of the same path.
    auto r = redirects.find(path);
    if (r != redirects.end()) {
        HS_WriteAll(fd, "HTTP/1.0 302 Found\r\nLocation: " + r->second + "\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    auto f = files.find(path);
    if (f == files.end()) {
        HS_WriteAll(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
        return;
    }
    HS_WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(f->second.size()) +
                        "\r\n\r\n" + f->second);
}
