// http_server.h -- a small HTTP/1.0 server for download tests on 127.0.0.1
// at a port the system picks: named files, redirects, 404 for the rest. It
// answers on a thread of its own and records the paths asked for.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct thHttpServer_t {
    std::map<std::string, std::string> files;      // path ("/mymod/x.pk3") -> body
    std::map<std::string, std::string> redirects;  // path -> Location (302)
    int port = 0;

    bool Start();  // false when the socket cannot be opened
    void Stop();
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::vector<std::string> Requests();  // the paths asked for so far
    ~thHttpServer_t() { Stop(); }

   private:
    int listenFd = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::mutex lock;
    std::vector<std::string> requests;
    void Serve();
    void Answer(int fd);
};
