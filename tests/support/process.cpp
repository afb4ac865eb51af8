// process.cpp -- running the real programs from tests.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Starts child programs with their standard streams on pipes and follows them against deadlines
// taken from a monotonic clock. TH_Launch fills in the process record, TH_Collect moves arriving
// bytes into its out and err strings, and the waiting functions call TH_Collect in a loop until a
// text, the exit or the deadline comes. A descriptor of -1 in the record means that stream is
// closed or was never opened. TH_RunProgram chains the whole course: start, feed, close the input,
// wait.
long TH_Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::vector<std::string> TH_OfflineArgs(const std::string &install, const std::string &home, const std::vector<std::string> &extra) {
    std::vector<std::string> args = {"+set", "net_enabled", "0", "+set", "fs_basepath", install, "+set", "fs_homepath", home, "+set", "vm_ui", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

bool TH_WaitUntil(const std::function<bool()> &done, int timeoutMsec) {
    long end = TH_Now() + timeoutMsec;
    while (!done()) {
        // One last look after the deadline, so a state reached during the final sleep still counts
        // as success.
        if (TH_Now() >= end) return done();
        struct timespec step = {0, 2000000};  // the state is another thread's: look again soon
        nanosleep(&step, nullptr);
    }
    return true;
}

pid_t TH_WaitForExit(pid_t pid, int *status, int fd, const std::function<void(const char *, int)> &take, int timeoutMsec) {
    long end = TH_Now() + timeoutMsec;
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);  // readable once the child has ended
    pid_t ended;
    // waitpid gives 0 while the child runs; its pid or -1 for an error both end the loop, and the
    // caller gets that value. Output not yet read at that moment stays in fd, which remains open.
    while ((ended = waitpid(pid, status, WNOHANG)) == 0) {
        long left = end - TH_Now();
        if (left <= 0) break;
        // poll skips negative descriptors, so an fd of -1 needs no separate case.
        struct pollfd pfd[2] = {{pidfd, POLLIN, 0}, {fd, POLLIN, 0}};
        // A time-out or an interrupted poll goes back to the top, where the child and the deadline
        // are checked again.
        if (poll(pfd, 2, (int)left) <= 0) continue;
        if (pfd[1].revents) {
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n > 0) take(buf, (int)n);
            else fd = -1;  // closed or hung up: only the process is waited on now
        }
    }
    if (pidfd >= 0) close(pidfd);
    return ended;
}

std::string TH_BuildDir(void) {
    const char *build = getenv("YENGINE_BUILD");
    // A variable that is set but empty counts as unset.
    return build && build[0] ? build : YTEST_BUILD_DIR;
}

std::string TH_ProgramPath(const char *name) { return TH_BuildDir() + "/" + name; }

// Standard input is a pipe the test writes (keepStdin), the named file, or
// /dev/null; standard output can be left closed.
static bool TH_Launch(thProcess_t *p, const std::string &program, const std::vector<std::string> &args, bool keepStdin,
                      const char *inputPath, bool noStdout) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (keepStdin) dup2(in[0], 0);
        else {
            int file = open(inputPath ? inputPath : "/dev/null", O_RDONLY);
            dup2(file, 0);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Closes the pipe ends the child inherited. If it kept the write end of its own input
        // pipe, it would never see end of input after the test closes its side.
        for (int fd = 3; fd < 256; fd++) close(fd);
        // Has to come after the dup2 onto descriptor 1, which would open it again.
        if (noStdout) close(1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. The start has already been reported as successful, so a
        // program that cannot be run shows up as exit code 127. _exit skips the exit handlers and
        // stdio buffers copied from the test process.
        _exit(127);
    }
    // The parent drops the child's ends; while it held a write end of the output pipes, reading
    // them would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (keepStdin) p->stdinFd = in[1];
    else close(in[1]);
    p->pid = pid;
    p->stdoutFd = out[0];
    p->stderrFd = err[0];
    // Lets a read with nothing waiting fail at once instead of blocking the test beyond its
    // deadline.
    fcntl(p->stdoutFd, F_SETFL, O_NONBLOCK);
    fcntl(p->stderrFd, F_SETFL, O_NONBLOCK);
    // Applies to the whole test process: writing to a child that has gone then returns an error,
    // which ends the loop in TH_Send, instead of killing the test.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

bool TH_Start(thProcess_t *p, const std::string &program, const std::vector<std::string> &args, bool keepStdin) {
    return TH_Launch(p, program, args, keepStdin, nullptr, false);
}

bool TH_StartFromFile(thProcess_t *p, const std::string &program, const std::vector<std::string> &args, const char *inputPath,
                      bool noStdout) {
    return TH_Launch(p, program, args, false, inputPath, noStdout);
}

void TH_Send(thProcess_t *p, const std::string &text) {
    if (p->stdinFd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        // A write to a pipe may take only part of the text, so the loop continues from the count
        // done so far.
        ssize_t n = write(p->stdinFd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
}

void TH_CloseStdin(thProcess_t *p) {
    if (p->stdinFd >= 0) close(p->stdinFd);
    // The reset makes a second call harmless and turns later sends into no-ops.
    p->stdinFd = -1;
}

// Reads what is available, waiting at most msec; false when both are closed.
static bool TH_Collect(thProcess_t *p, int msec) {
    struct pollfd fds[2];
    int n = 0;
    if (p->stdoutFd >= 0) fds[n++] = {p->stdoutFd, POLLIN, 0};
    if (p->stderrFd >= 0) fds[n++] = {p->stderrFd, POLLIN, 0};
    if (!n) return false;
    // Nothing arriving in time is still true: false is kept for "both streams closed", on which
    // callers stop looping.
    if (poll(fds, n, msec) <= 0) return true;
    for (int i = 0; i < n; i++) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        ssize_t r = read(fds[i].fd, buf, sizeof(buf));
        // Chosen before the descriptor is cleared below, since the comparison with stdoutFd tells
        // the streams apart.
        std::string &dst = fds[i].fd == p->stdoutFd ? p->out : p->err;
        if (r > 0) dst.append(buf, r);
        else if (r == 0) {
            close(fds[i].fd);
            if (fds[i].fd == p->stdoutFd) p->stdoutFd = -1;
            else p->stderrFd = -1;
        }
    }
    return true;
}

bool TH_WaitForOutput(thProcess_t *p, const std::string &text, int timeoutMsec) {
    long end = TH_Now() + timeoutMsec;
    while (TH_Now() < end) {
        if (p->out.find(text) != std::string::npos || p->err.find(text) != std::string::npos) return true;
        if (!TH_Collect(p, 20)) break;
    }
    // Checked again because the last TH_Collect may have brought the text just as the time ran out
    // or the streams closed.
    return p->out.find(text) != std::string::npos || p->err.find(text) != std::string::npos;
}

bool TH_WaitForOutputAfter(thProcess_t *p, const std::string &text, size_t offset, int timeoutMsec) {
    long end = TH_Now() + timeoutMsec;
    while (p->out.find(text, offset) == std::string::npos && TH_Now() < end) {
        if (!TH_Collect(p, 20)) break;
    }
    return p->out.find(text, offset) != std::string::npos;
}

bool TH_Wait(thProcess_t *p, int timeoutMsec) {
    long end = TH_Now() + timeoutMsec;
    for (;;) {
        int status;
        pid_t r = waitpid(p->pid, &status, WNOHANG);
        if (r == p->pid) {
            // The child can leave output in the pipes when it ends, so they are read until both
            // report end of file.
            while (TH_Collect(p, 0) && (p->stdoutFd >= 0 || p->stderrFd >= 0)) {
            }
            // A child ended by signal 9 gives 128 + 9 = 137.
            p->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            TH_CloseStdin(p);
            return true;
        }
        if (TH_Now() >= end) {
            kill(p->pid, SIGKILL);
            // Blocks until the killed child is reaped, so that no zombie stays behind; exitCode -1
            // then marks the time-out.
            waitpid(p->pid, &status, 0);
            p->exitCode = -1;
            TH_CloseStdin(p);
            return false;
        }
        // Reading while waiting keeps the child from blocking on a full pipe and so never reaching
        // its exit.
        TH_Collect(p, 10);
    }
}

void TH_Signal(thProcess_t *p, int sig) { kill(p->pid, sig); }

thProcess_t TH_RunProgram(const std::vector<std::string> &args, int timeoutMsec, const std::string &input) {
    thProcess_t p;
    bool feed = !input.empty();
    // After a failed start the record comes back with exitCode -1 and no output.
    if (!TH_Start(&p, TH_ProgramPath("orvanetamgv_ded"), args, feed)) return p;
    if (feed) {
        TH_Send(&p, input);
        TH_CloseStdin(&p);
    }
    TH_Wait(&p, timeoutMsec);
    return p;
}
