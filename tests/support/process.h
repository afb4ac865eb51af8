// process.h -- running the real programs from tests: start with arguments
// and optional standard input, collect standard output and error, wait with
// a time limit, send signals.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct thProcess_t {
    int pid = -1;
    int stdinFd = -1;   // write end of the program's standard input, or -1
    int stdoutFd = -1;  // read ends
    int stderrFd = -1;
    std::string out, err;  // collected so far
    int exitCode = -1;     // after TH_Wait: the exit code, or 128 + signal
};

// The build folder of the programs and test modules: $YENGINE_BUILD (ctest
// sets it), else the folder this build was made in.
std::string TH_BuildDir(void);
// Path of a program built beside the tests ("orvanetamgv_ded").
std::string TH_ProgramPath(const char *name);
// The monotonic clock in milliseconds.
long TH_Now(void);
// The arguments that start a program without sockets on the given install
// and home folders (a client with the native test menu module), followed by
// the extra ones.
std::vector<std::string> TH_OfflineArgs(const std::string &install, const std::string &home,
                                        const std::vector<std::string> &extra = {});
// Looks at the state until done() is true or the time runs out; what done()
// said last.
bool TH_WaitUntil(const std::function<bool()> &done, int timeoutMsec);
// Waits for the child to end, handing what arrives on fd (a terminal or pipe
// of its output; -1 for none) to take(); its pid once ended, 0 if it still
// runs at the deadline. Blocks on the process itself, so a child that has
// closed its output is waited for without spinning.
pid_t TH_WaitForExit(pid_t pid, int *status, int fd, const std::function<void(const char *, int)> &take, int timeoutMsec);

// Starts the program; with keepStdin the test can write to stdinFd, otherwise
// standard input is /dev/null.
bool TH_Start(thProcess_t *p, const std::string &program, const std::vector<std::string> &args, bool keepStdin = false);
// Starts the program with standard input read from a file, optionally with
// its standard output closed.
bool TH_StartFromFile(thProcess_t *p, const std::string &program, const std::vector<std::string> &args, const char *inputPath,
                      bool noStdout = false);
// Writes text to the program's standard input.
void TH_Send(thProcess_t *p, const std::string &text);
void TH_CloseStdin(thProcess_t *p);
// Collects output until the text appears in standard output or error, or the
// time runs out; true when it appeared.
bool TH_WaitForOutput(thProcess_t *p, const std::string &text, int timeoutMsec);
// The same for text that appears in standard output at or after the offset
// (what a line typed after that point brings).
bool TH_WaitForOutputAfter(thProcess_t *p, const std::string &text, size_t offset, int timeoutMsec);
// Waits for the exit, collecting output; on time-out kills the program and
// returns false.
bool TH_Wait(thProcess_t *p, int timeoutMsec);
void TH_Signal(thProcess_t *p, int sig);

// Start, close standard input (or feed it), wait up to timeoutMsec.
thProcess_t TH_RunProgram(const std::vector<std::string> &args, int timeoutMsec = 20000, const std::string &input = "");
