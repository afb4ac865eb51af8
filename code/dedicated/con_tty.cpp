// con_tty.cpp -- the dedicated program's text console.
//
// On a terminal: raw input through termios, one editable input line kept
// below the output, a ring of 32 entered lines, cursor keys, Tab completion,
// and colour escapes printed as ANSI colours. Ctrl-C and a closed terminal
// reach the engine as SIGINT and SIGHUP through its signal path.
//
// Otherwise (a pipe or a file, as under a service manager or in scripts):
// every complete line read is returned as typed, without echo, and output is
// plain text; a line is cut at 4095 characters, a burst is handed out a few
// hundred lines per frame, and at the end of input the console stops polling.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "common/ycommon.h"

#define CON_LINE 256      // input line with its terminator
#define CON_HISTORY 32
#define CON_PIPE_BUFFER 4096
// Lines handed out from a pipe between two calls that return nothing (one
// pass of the event loop): a burst waits in the pipe instead of overflowing
// the event queue or the command buffer.
#define CON_ROUND_LINES 256
#define CON_ROUND_BYTES 32768
#define CON_DISCARD_READS 256  // reads per call while the tail of a cut line is dropped

static struct {
    qboolean tty;          // standard input and output are a terminal
    qboolean started;      // CON_Init ran and CON_Shutdown did not
    struct termios origMode;  // restored at the end

    // the input line
    char line[CON_LINE];
    int linelen;
    int cursor;
    qboolean drawinput;    // the last printed character was a newline

    // entered lines
    char history[CON_HISTORY][CON_LINE];
    int historyOldest;     // slot the next entered line goes to
    int historyLines;      // filled slots
    int historyPos;        // slot shown by browsing, -1 before any

    // bytes of an escape sequence split across reads
    char escape[16];
    int escapeLen;

    // pipe input
    qboolean inputOpen;
    char pending[CON_PIPE_BUFFER];
    int pendingLen;
    char pipeLine[CON_PIPE_BUFFER];
    qboolean discarding;   // dropping the rest of a line that was cut
    int roundLines;        // handed out since the last call that returned nothing
    int roundBytes;
} con;

// ===========================================================================
// output
// ===========================================================================

static void CON_Write(const char *text, size_t len) {
    while (len) {
        ssize_t n = write(STDOUT_FILENO, text, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        len -= (size_t)n;
    }
}

static void CON_WriteString(const char *text) { CON_Write(text, strlen(text)); }

// ANSI colour of a colour code: "7" restores the start colour; any other code
// character selects a bright colour by its low three bits (letters ending in
// 7 give bright white).
static const char *CON_ColorEscape(char code) {
    static const char *const bright[8] = {"\033[90m", "\033[91m", "\033[92m", "\033[93m",
                                          "\033[94m", "\033[96m", "\033[95m", "\033[97m"};
    if (code == '7') return "\033[0m";
    return bright[code & 7];
}

static int CON_TerminalWidth(void) {
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col;
    return 80;
}

// Draws the input line on the cursor's row, or blanks the row when hide is
// set. Nothing is drawn over output that did not end with a newline.
static void CON_Show(qboolean hide) {
    if (!con.tty || !con.drawinput) return;
    char out[CON_LINE * 8];
    int o = 0;
    out[o++] = '\r';
    if (!hide) {
        int right = CON_TerminalWidth() - 1;
        int start = con.linelen > right ? con.linelen - right : 0;
        // the colour in force where the visible part starts still applies
        const char *color = nullptr;
        for (int i = 0; i < con.linelen; i++) {
            if (con.line[i] == Y_COLOR_ESCAPE && i + 1 < con.linelen && isalnum((unsigned char)con.line[i + 1])) {
                color = CON_ColorEscape(con.line[i + 1]);
                if (i >= start) {
                    memcpy(out + o, color, strlen(color));
                    o += (int)strlen(color);
                }
            }
            if (i == start - 1 && color) {
                memcpy(out + o, color, strlen(color));
                o += (int)strlen(color);
            }
            if (i >= start) out[o++] = con.line[i] >= 32 && con.line[i] != 127 ? con.line[i] : '?';
        }
        memcpy(out + o, "\033[0m", 4);
        o += 4;
        memcpy(out + o, "\033[K", 3);
        o += 3;
        int column = con.cursor < con.linelen ? con.cursor : (con.linelen < right ? con.linelen : right);
        o += snprintf(out + o, sizeof(out) - o, "\r");
        if (column > 0) o += snprintf(out + o, sizeof(out) - o, "\033[%dC", column);
    } else {
        memcpy(out + o, "\033[K", 3);
        o += 3;
    }
    CON_Write(out, (size_t)o);
}

// Colour escapes become ANSI colours; a newline restores the start colour
// before the line break. An over-long run is cut at 4095 characters.
static void CON_ColorPrint(const char *msg) {
    char buffer[4096];
    size_t length = 0;
    while (*msg) {
        con.drawinput = *msg == '\n' ? qtrue : qfalse;
        if (Y_IsColorString(msg)) {
            CON_Write(buffer, length);
            length = 0;
            CON_WriteString(CON_ColorEscape(msg[1]));
            msg += 2;
        } else if (*msg == '\n') {
            CON_Write(buffer, length);
            length = 0;
            CON_WriteString("\033[0m\n");
            msg++;
        } else {
            if (length >= sizeof(buffer) - 1) {
                CON_Write(buffer, length);
                return;
            }
            buffer[length++] = *msg++;
        }
    }
    CON_Write(buffer, length);
}

void CON_Print(const char *msg) {
    if (!con.tty || !con.started) {
        // plain text: colour codes are dropped
        char buffer[4096];
        size_t length = 0;
        for (; *msg && length < sizeof(buffer) - 1; msg++) {
            if (Y_IsColorString(msg)) {
                msg++;
                continue;
            }
            buffer[length++] = *msg;
        }
        CON_Write(buffer, length);
        return;
    }
    CON_Show(qtrue);
    CON_ColorPrint(msg);
    CON_Show(qfalse);
}

// ===========================================================================
// start and end
// ===========================================================================

// The terminal's control events (Ctrl-C, a closed terminal) reach the
// engine's signal path from here on, so an interrupted start-up still ends
// through it and restores the terminal.
static void CON_InstallCtrlHandler(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = Sys_SigHandler;
    sa.sa_flags = SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    const int sigs[] = {SIGINT, SIGTERM, SIGHUP};
    for (int s : sigs) sigaction(s, &sa, nullptr);
}

// A standard descriptor the program was started without would be taken by
// the next file opened, and console output would go into that file (the
// journal, the log): /dev/null holds its place.
static void CON_FillStandardDescriptors(void) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void CON_Init(void) {
    CON_FillStandardDescriptors();
    CON_InstallCtrlHandler();
    // output whose reader went away (a log pipe that ended) is lost, and the
    // server goes on: the writes fail instead of ending the process
    signal(SIGPIPE, SIG_IGN);
    memset(&con, 0, sizeof(con));
    con.drawinput = qtrue;
    con.historyPos = -1;
    con.inputOpen = qtrue;
    con.tty = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? qtrue : qfalse;
    if (con.tty && tcgetattr(STDIN_FILENO, &con.origMode) == 0) {
        struct termios raw = con.origMode;
        // keys one by one without echo; Ctrl-C still raises SIGINT
        raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
        raw.c_iflag &= ~(IXON | ICRNL | INLCR);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        tcflush(STDIN_FILENO, TCIFLUSH);  // keys typed before the start are dropped
        CON_WriteString("\033]0;Orvane Tamsker Gorvint Dedicated Server Console\007");
    } else {
        con.tty = qfalse;
    }
    con.started = qtrue;
}

void CON_Shutdown(void) {
    if (!con.started) return;
    con.started = qfalse;
    if (con.tty) {
        int len = con.linelen;
        con.linelen = 0;
        CON_Show(qtrue);
        con.linelen = len;
        CON_WriteString("\033[0m");
        tcsetattr(STDIN_FILENO, TCSANOW, &con.origMode);
    }
}

// Puts the terminal back from inside a signal handler: tcsetattr and write
// are async-signal-safe, nothing else is touched.
void CON_RestoreTerminal(void) {
    if (con.started && con.tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &con.origMode);
        if (write(STDOUT_FILENO, "\033[0m\n", 5) < 0) {
        }
    }
}

// ===========================================================================
// terminal input
// ===========================================================================

static void CON_SetLine(const char *text) {
    Y_strncpyz(con.line, text, sizeof(con.line));
    con.linelen = con.cursor = (int)strlen(con.line);
}

static void CON_HistoryUp(void) {
    int candidate = con.historyPos <= 0 ? CON_HISTORY - 1 : con.historyPos - 1;
    if (candidate == con.historyOldest || candidate >= con.historyLines) return;
    con.historyPos = candidate;
    CON_SetLine(con.history[candidate]);
}

static void CON_HistoryDown(void) {
    if (con.historyPos == con.historyOldest) return;
    int candidate = (con.historyPos + 1) % CON_HISTORY;
    con.historyPos = candidate;
    if (candidate == con.historyOldest) CON_SetLine("");
    else CON_SetLine(con.history[candidate]);
}

static void CON_Complete(void) {
    editField_t field;
    Field_Clear(&field);
    Y_strncpyz(field.buffer, con.line, sizeof(field.buffer));
    field.cursor = (int)strlen(field.buffer);
    Field_AutoComplete(&field);
    CON_SetLine(field.buffer);
}

// The key that ends a finished line: the line goes into the history and is
// echoed; an empty line only prints a line feed.
static char *CON_Enter(void) {
    con.cursor = 0;
    if (!con.linelen) {
        CON_Show(qfalse);
        Com_Printf("\n");
        return nullptr;
    }
    con.linelen = 0;
    CON_Show(qfalse);
    con.linelen = (int)strlen(con.line);
    Y_strncpyz(con.history[con.historyOldest], con.line, CON_LINE);
    if (con.historyLines < CON_HISTORY) con.historyLines++;
    con.historyOldest = (con.historyOldest + 1) % CON_HISTORY;
    con.historyPos = con.historyOldest;
    con.linelen = 0;
    Com_Printf("%s\n", con.line);
    return con.line;
}

static void CON_Insert(char c) {
    if (con.linelen >= CON_LINE - 1) return;
    memmove(con.line + con.cursor + 1, con.line + con.cursor, con.linelen - con.cursor);
    con.line[con.cursor] = c;
    con.linelen++;
    con.cursor++;
    con.line[con.linelen] = 0;
}

static void CON_Backspace(void) {
    if (con.cursor <= 0) return;
    memmove(con.line + con.cursor - 1, con.line + con.cursor, con.linelen - con.cursor);
    con.linelen--;
    con.cursor--;
    con.line[con.linelen] = 0;
}

typedef enum { KEY_NONE, KEY_ENTER, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_HOME, KEY_END, KEY_TAB, KEY_BACKSPACE, KEY_CHAR, KEY_PARTIAL } conKey_t;

// Decodes one key at text[0..len); *used gets the bytes it took.
static conKey_t CON_DecodeKey(const char *text, int len, int *used, char *ch) {
    *used = 1;
    unsigned char c = (unsigned char)text[0];
    if (c == '\r' || c == '\n') return KEY_ENTER;
    if (c == '\t') return KEY_TAB;
    if (c == 127 || c == 8) return KEY_BACKSPACE;
    if (c != 27) {
        *ch = (char)c;
        return c ? KEY_CHAR : KEY_NONE;
    }
    if (len == 1) {
        *ch = 27;  // a lone escape is its control character
        return KEY_CHAR;
    }
    if (text[1] != '[' && text[1] != 'O') return KEY_NONE;
    // CSI or SS3: parameters, then one final byte
    int i = 2;
    while (i < len && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';')) i++;
    if (i >= len) return KEY_PARTIAL;
    *used = i + 1;
    switch (text[i]) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    case '~':
        if (text[2] == '1' || text[2] == '7') return KEY_HOME;
        if (text[2] == '4' || text[2] == '8') return KEY_END;
        return KEY_NONE;
    default: return KEY_NONE;
    }
}

// One batch of keys as read: editing keys continue the batch, the others end
// it, and the rest of the batch is dropped.
static char *CON_TerminalInput(void) {
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0) return nullptr;
    char batch[256];
    int len = con.escapeLen;
    memcpy(batch, con.escape, len);
    con.escapeLen = 0;
    ssize_t n = read(STDIN_FILENO, batch + len, sizeof(batch) - len);
    if (n <= 0) return nullptr;
    len += (int)n;

    for (int i = 0; i < len;) {
        int used;
        char ch = 0;
        conKey_t key = CON_DecodeKey(batch + i, len - i, &used, &ch);
        if (key == KEY_PARTIAL) {
            // the rest of an escape sequence comes with the next read
            con.escapeLen = len - i < (int)sizeof(con.escape) ? len - i : 0;
            memcpy(con.escape, batch + i, con.escapeLen);
            break;
        }
        i += used;
        switch (key) {
        case KEY_ENTER: return CON_Enter();
        case KEY_UP: CON_HistoryUp(); goto done;
        case KEY_DOWN: CON_HistoryDown(); goto done;
        case KEY_LEFT: if (con.cursor > 0) con.cursor--; goto done;
        case KEY_RIGHT: if (con.cursor < con.linelen) con.cursor++; goto done;
        case KEY_HOME: con.cursor = 0; goto done;
        case KEY_END: con.cursor = con.linelen; goto done;
        case KEY_TAB: CON_Complete(); goto done;
        case KEY_BACKSPACE: CON_Backspace(); break;
        case KEY_CHAR: CON_Insert(ch); break;
        default: break;
        }
    }
done:
    CON_Show(qfalse);
    return nullptr;
}

// ===========================================================================
// pipe input
// ===========================================================================

static char *CON_TakePipeLine(void) {
    for (int i = 0; i < con.pendingLen; i++) {
        if (con.pending[i] != '\n') continue;
        int n = i < (int)sizeof(con.pipeLine) - 1 ? i : (int)sizeof(con.pipeLine) - 1;
        memcpy(con.pipeLine, con.pending, n);
        con.pipeLine[n] = 0;
        if (n && con.pipeLine[n - 1] == '\r') con.pipeLine[n - 1] = 0;
        memmove(con.pending, con.pending + i + 1, con.pendingLen - i - 1);
        con.pendingLen -= i + 1;
        return con.pipeLine;
    }
    return nullptr;
}

// The rest of a cut line is dropped up to and including its line feed; it
// is not a command of its own.
static void CON_DropCutTail(void) {
    if (!con.discarding) return;
    const char *lf = (const char *)memchr(con.pending, '\n', con.pendingLen);
    if (!lf) {
        con.pendingLen = 0;
        return;
    }
    int drop = (int)(lf - con.pending) + 1;
    memmove(con.pending, con.pending + drop, con.pendingLen - drop);
    con.pendingLen -= drop;
    con.discarding = qfalse;
}

static char *CON_NextPipeLine(void) {
    for (int reads = 0;; reads++) {
        char *line = CON_TakePipeLine();
        if (line || !con.inputOpen) return line;

        if (con.pendingLen == (int)sizeof(con.pending)) {
            // an over-long line is cut: hand out what fits
            con.pending[con.pendingLen - 1] = '\n';
            con.discarding = qtrue;
            return CON_TakePipeLine();
        }
        // one read per call, more only while a cut line's rest is dropped
        if (reads > 0 && (!con.discarding || reads >= CON_DISCARD_READS)) return nullptr;
        struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0) return nullptr;
        ssize_t n = read(STDIN_FILENO, con.pending + con.pendingLen, sizeof(con.pending) - con.pendingLen);
        if (n > 0) {
            con.pendingLen += (int)n;
            CON_DropCutTail();
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // end of input: a last line without its line feed still counts
            con.inputOpen = qfalse;
            if (con.pendingLen && !con.discarding) {
                con.pending[con.pendingLen++] = '\n';
                return CON_TakePipeLine();
            }
            con.pendingLen = 0;
        }
        return nullptr;
    }
}

static char *CON_PipeInput(void) {
    char *line = nullptr;
    if (con.roundLines < CON_ROUND_LINES && con.roundBytes < CON_ROUND_BYTES) line = CON_NextPipeLine();
    if (!line) {
        con.roundLines = con.roundBytes = 0;
        return nullptr;
    }
    con.roundLines++;
    con.roundBytes += (int)strlen(line) + 1;
    return line;
}

char *CON_Input(void) {
    if (!con.started) return nullptr;
    return con.tty ? CON_TerminalInput() : CON_PipeInput();
}

// Standard input while it still delivers, so that the frame's wait wakes on
// a typed key; -1 after the end of a piped input.
int CON_InputFd(void) {
    if (!con.started || (!con.tty && !con.inputOpen)) return -1;
    return STDIN_FILENO;
}
