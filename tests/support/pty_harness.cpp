/*
 * Runs the program under test on a pseudo-terminal, or with its output on a file or pipe, and
 * collects and decodes what it writes. pty_start opens the terminal and an error pipe, sets the
 * size and modes, then forks and execs. The pty_read_until family polls the terminal's master and
 * the error pipe in waits of at most 5 ms. Each pass appends the bytes, records when each read
 * happened, counts cursor-home sequences and reaps the child. Once the child is reaped, finish
 * notes the terminal's state and closes the slave, so the master reaches EIO after the last byte.
 * pty_split cuts the stream at each cursor-home, and pty_parse_frame decodes a frame's
 * colour-and-glyph pairs into cells.
 */
#include "pty_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <span>
#include <thread>

namespace {

// Each sequence's position here is the colour index, 0 to 5, that pty_parse_frame gives the cell
// it starts.
constexpr std::array<std::string_view, 6> colours = {
    "\033[38;5;231m", "\033[38;5;48m", "\033[38;5;41m", "\033[38;5;35m", "\033[38;5;29m", "\033[38;5;238m",
};

// The longest single poll wait, so the loops check for the child's exit and their deadline at
// least this often.
constexpr auto slice = 5ms;

// Resetting to -1 makes a second call do nothing, and lets the `!= -1` tests elsewhere treat the
// descriptor as closed.
void close_fd(int& fd) {
    if (fd != -1) {
        close(fd);
        fd = -1;
    }
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void set_cloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// The pointers borrow from `args` and the given strings, so those must stay alive until exec. The
// const_cast is needed only because execv takes char* const*.
std::vector<char*> argv_of(const std::vector<std::string>& args, const char* binary, const char* emulator) {
    std::vector<char*> argv;
    if (emulator != nullptr) {
        argv.push_back(const_cast<char*>(emulator));
    }
    argv.push_back(const_cast<char*>(binary != nullptr ? binary : pty_binary()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// In the child between fork and exec: only async-signal-safe calls. The child
// must not outlive a test that failed half-way, and starts with clean signal
// state whatever the test runner left to it, SIGHUP ignored if asked.
[[noreturn]] void exec_child(char* const* argv, bool hangup_ignored = false) {
    // The kernel sends SIGKILL to the child when the thread that forked it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    // The blocked-signal mask survives exec, so a mask inherited from the runner is cleared here.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction fallback = {};
    // Ignored dispositions also survive exec, so every signal is reset. SIGKILL and SIGSTOP cannot
    // be changed and are skipped.
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) {
            fallback.sa_handler = s == SIGHUP && hangup_ignored ? SIG_IGN : SIG_DFL;
            sigaction(s, &fallback, nullptr);
        }
    }
    execv(argv[0], argv);
    // Status 127 marks a failed exec.
    _exit(127);
}

// Reads what `fd` holds now into `into`. False at end of file or on an error
// other than "nothing yet".
bool drain(int fd, std::string& into, std::vector<std::pair<std::size_t, pty_clock::time_point>>* reads) {
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(n));
            if (reads != nullptr) {
                // Stores the cumulative size, so pty_frame_times can find which read brought a
                // given byte offset.
                reads->emplace_back(into.size(), pty_clock::now());
            }
            continue;
        }
        if (n == -1 && errno == EINTR) {
            continue;
        }
        // EAGAIN means everything available has been read, and gives true. End of file (n == 0) or
        // any other error, such as EIO from a master whose slave is gone, gives false, and the
        // caller closes the descriptor.
        return n == -1 && errno == EAGAIN;
    }
}

// Searches only from `scanned`, so bytes already counted are not counted again.
void count_homes(pty_child& c) {
    std::size_t at = c.out.find(pty_home, c.scanned);
    while (at != std::string::npos) {
        ++c.homes;
        at = c.out.find(pty_home, at + 1);
    }
    // A sequence cut between two reads is found on the next pass.
    c.scanned = std::max(c.scanned, c.out.size() >= 2 ? c.out.size() - 2 : 0);
}

// With WNOHANG, waitpid returns 0 while the child runs. `status` is written only when the child
// has ended.
void reap(pty_child& c) {
    if (!c.exited && waitpid(c.pid, &c.status, WNOHANG) == c.pid) {
        c.exited = true;
        c.exit_time = pty_clock::now();
    }
}

// One wait of at most `wait` for output from any of `children`, then reads
// all that came.
void pump(std::span<pty_child* const> children, std::chrono::milliseconds wait) {
    // Child i owns entries 2i and 2i+1. Closed descriptors are -1, which poll ignores, leaving
    // their revents at 0.
    std::vector<pollfd> fds;
    for (const pty_child* c : children) {
        fds.push_back({c->master, POLLIN, 0});
        fds.push_back({c->err, POLLIN, 0});
    }
    // The result of poll is not examined. Only entries with nonzero revents are read, and reap
    // runs for every child, so an exit is noticed even when no output arrives.
    poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    for (std::size_t i = 0; i < children.size(); ++i) {
        pty_child& c = *children[i];
        if (c.master != -1 && fds[2 * i].revents != 0) {
            if (!drain(c.master, c.out, &c.reads)) {
                close_fd(c.master);  // EIO: the child's side is closed and all read
            }
            count_homes(c);
        }
        if (c.err != -1 && fds[2 * i + 1].revents != 0 && !drain(c.err, c.err_text, nullptr)) {
            close_fd(c.err);
        }
        reap(c);
    }
}

void pump(pty_child& c, std::chrono::milliseconds wait) {
    pty_child* const one = &c;
    pump(std::span(&one, 1), wait);
}

// A slice, or what is left until `deadline` if that is less: a wait of 1 ms
// lasts 1 ms.
std::chrono::milliseconds slice_until(pty_clock::time_point deadline) {
    // Rounding up keeps a wait of 0.4 ms from becoming 0, which would make poll return at once and
    // spin. For example, 0.4 ms left gives 1 ms, 20 ms left gives 5 ms, and a past deadline gives
    // 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - pty_clock::now());
    return std::clamp(left, 0ms, slice);
}

// After the child's end: note the modes it left, then let go of our end of the
// terminal so that reading stops with EIO once everything is read.
bool finish(pty_child& c, pty_clock::time_point deadline) {
    // The slave is closed below, so these fields are recorded only on the first call.
    if (c.slave != -1) {
        c.echo_at_exit = pty_echo(c);
        c.nonblocking_at_exit = (fcntl(c.slave, F_GETFL) & O_NONBLOCK) != 0;
        int waiting = 0;
        // FIONREAD on the slave gives the bytes typed that the child never read.
        ioctl(c.slave, FIONREAD, &waiting);
        c.input_at_exit = static_cast<std::size_t>(waiting);
        close_fd(c.slave);
    }
    // The master closes on EIO once the slave is shut and all output is read. The error pipe
    // closes at end of file once no process holds its write end.
    while ((c.master != -1 || c.err != -1) && pty_clock::now() < deadline) {
        pump(c, slice_until(deadline));
    }
    return c.master == -1 && c.err == -1;
}

}  // namespace

// GLYPHFALL_BINARY comes from the build.
const char* pty_binary() { return GLYPHFALL_BINARY; }

const char* pty_emulator() {
    constexpr std::string_view emulator = GLYPHFALL_EMULATOR;
    return emulator.empty() ? nullptr : emulator.data();
}

// The size is set on the master before the fork, so the child sees it from its first instruction.
bool pty_start(pty_child& c, const pty_options& o) {
    winsize size{};
    size.ws_row = o.rows;
    size.ws_col = o.cols;
    std::array<int, 2> err{-1, -1};
    // Short-circuiting leaves the descriptors of later steps at -1, and pty_close closes only the
    // ones already opened.
    if (openpty(&c.master, &c.slave, nullptr, nullptr, nullptr) != 0 || ioctl(c.master, TIOCSWINSZ, &size) != 0 ||
        pipe2(err.data(), O_CLOEXEC) != 0) {
        pty_close(c);
        return false;
    }
    c.err = err[0];
    // Without close-on-exec, a sibling started by another pty_start would inherit this slave and
    // keep the master from ever reaching EIO. The child's dup2 copies do not carry the flag, so
    // its standard streams survive exec.
    set_cloexec(c.master);
    set_cloexec(c.slave);
    set_nonblocking(c.master);
    // Only the parent's read ends are made non-blocking. The child's write end keeps blocking
    // writes.
    set_nonblocking(c.err);
    termios modes{};
    if (tcgetattr(c.slave, &modes) != 0) {
        // `c` does not hold the pipe's write end, so it is closed here by hand.
        close(err[1]);
        pty_close(c);
        return false;
    }
    if (o.echo) {
        modes.c_lflag |= ECHO;
    } else {
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    // Applied before the fork, so the child starts with the chosen ECHO flag.
    tcsetattr(c.slave, TCSANOW, &modes);
    if (o.nonblocking) {
        set_nonblocking(c.slave);
    }

    // Built before the fork, so the child does not allocate between fork and exec.
    std::vector<char*> argv = argv_of(o.args, o.binary, o.emulator);
    c.pid = fork();
    if (c.pid == 0) {
        // TIOCSCTTY needs a session leader with no controlling terminal. Without it, the new
        // session has no terminal, so a hang-up sends it no SIGHUP.
        setsid();
        if (o.controlling_terminal) {
            ioctl(c.slave, TIOCSCTTY, 0);
        }
        // Standard output always goes to the terminal. Only standard input may be replaced, for
        // instance by a pipe.
        dup2(o.input != -1 ? o.input : c.slave, STDIN_FILENO);
        dup2(c.slave, STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        exec_child(argv.data(), o.hangup_ignored);
    }
    // The parent drops its write end, so the error pipe reaches end of file when the child's
    // copies close. This also happens when the fork failed.
    close(err[1]);
    if (c.pid == -1) {
        pty_close(c);
        return false;
    }
    return true;
}

// `done` is tested before the exit check, so output already read still counts. After an exit,
// finish reads the rest and `done` is tested once more. At the deadline the child is left running.
bool pty_read_until(pty_child& c, const std::function<bool(const pty_child&)>& done,
                    std::chrono::milliseconds timeout) {
    const pty_clock::time_point deadline = pty_clock::now() + timeout;
    for (;;) {
        if (done(c)) {
            return true;
        }
        if (c.exited) {
            finish(c, deadline);
            return done(c);
        }
        if (pty_clock::now() >= deadline) {
            return false;
        }
        pump(c, slice_until(deadline));
    }
}

// Children for which `done` holds are no longer read, so their further writes pile up. One that
// ended without `done` fails the whole call at once.
bool pty_read_until_all(std::span<pty_child> children, const std::function<bool(const pty_child&)>& done,
                        std::chrono::milliseconds timeout) {
    const pty_clock::time_point deadline = pty_clock::now() + timeout;
    for (;;) {
        std::vector<pty_child*> reading;
        for (pty_child& c : children) {
            if (done(c)) {
                continue;
            }
            if (c.exited) {
                finish(c, deadline);
                if (!done(c)) {
                    return false;
                }
                continue;
            }
            reading.push_back(&c);
        }
        if (reading.empty()) {
            return true;
        }
        if (pty_clock::now() >= deadline) {
            return false;
        }
        pump(reading, slice_until(deadline));
    }
}

// Both the set-up and the restore bytes end with a cursor-home. For example, 4 homes with the
// restore at the end gives 4 - 1 - 1 = 2 frames, and without the restore it gives 3.
std::size_t pty_frames_begun(const pty_child& c) {
    const std::size_t restored = c.out.ends_with(pty_restore) ? 1 : 0;
    return c.homes > 1 + restored ? c.homes - 1 - restored : 0;
}

bool pty_wait_frames(pty_child& c, std::size_t frames, std::chrono::milliseconds timeout) {
    const auto begun = [frames](const pty_child& x) { return pty_frames_begun(x) >= frames; };
    return pty_read_until(c, begun, timeout);
}

// Reaping alone is not enough: finish must also read everything up to end of file before the
// deadline.
bool pty_wait_exit(pty_child& c, std::chrono::milliseconds timeout) {
    const pty_clock::time_point deadline = pty_clock::now() + timeout;
    while (!c.exited && pty_clock::now() < deadline) {
        pump(c, slice_until(deadline));
    }
    return c.exited && finish(c, deadline);
}

bool pty_wait_frames_all(std::span<pty_child> children, std::size_t frames, std::chrono::milliseconds timeout) {
    const auto begun = [frames](const pty_child& x) { return pty_frames_begun(x) >= frames; };
    return pty_read_until_all(children, begun, timeout);
}

void pty_stall(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// Nothing is read here, so `done` must depend on state outside `c`, such as /proc. Checking at
// least every millisecond lets the moment be caught closely.
bool pty_stall_until(const pty_child& c, const std::function<bool(const pty_child&)>& done,
                     std::chrono::milliseconds time) {
    const pty_clock::time_point deadline = pty_clock::now() + time;
    while (!done(c)) {
        if (pty_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::min(slice_until(deadline), 1ms));
    }
    return true;
}

namespace {

// The number of the system call the task is blocked in: the first field.
long blocked_in(const pty_child& c) {
    // When the first field is not a number, or the file cannot be read, the extraction fails and
    // -1 is returned.
    std::ifstream file("/proc/" + std::to_string(c.pid) + "/syscall");
    long number = -1;
    return file >> number ? number : -1;
}

// The calls a write to a full non-blocking terminal waits in, and those a
// sleep sleeps in. A 32-bit target's C library takes the calls of 64-bit
// time where it has them.
constexpr std::array poll_calls = {
#ifdef SYS_poll
    long{SYS_poll},
#endif
#ifdef SYS_ppoll_time64
    long{SYS_ppoll_time64},
#endif
    long{SYS_ppoll},
};
constexpr std::array sleep_calls = {
#ifdef SYS_clock_nanosleep_time64
    long{SYS_clock_nanosleep_time64},
#endif
    long{SYS_nanosleep},
    long{SYS_clock_nanosleep},
};

// The /proc file is read once per call and compared with every listed number.
template <std::size_t n>
bool blocked_in_one_of(const pty_child& c, const std::array<long, n>& calls) {
    return std::ranges::find(calls, blocked_in(c)) != calls.end();
}

}  // namespace

// Only the plain write call counts here; other write calls such as writev do not.
bool pty_in_write(const pty_child& c) { return blocked_in(c) == SYS_write; }

bool pty_in_poll(const pty_child& c) { return blocked_in_one_of(c, poll_calls); }

bool pty_in_sleep(const pty_child& c) { return blocked_in_one_of(c, sleep_calls); }

// SigPnd holds the thread's pending set and ShdPnd the process's, each as a hex mask with bit
// signal-1. For example, SIGINT (2) is bit 0x2. Both prefixes are 7 characters long.
bool pty_pending(const pty_child& c, int signal) {
    std::ifstream file("/proc/" + std::to_string(c.pid) + "/status");
    const unsigned long long bit = 1ULL << (signal - 1);
    for (std::string line; std::getline(file, line);) {
        if ((line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) &&
            (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
            return true;
        }
    }
    return false;
}

// The kernel sends SIGWINCH only when the new size differs from the old.
bool pty_resize(pty_child& c, std::uint16_t rows, std::uint16_t cols) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    return c.master != -1 && ioctl(c.master, TIOCSWINSZ, &size) == 0;
}

// The `pid > 0` guard keeps kill away from pid 0 and -1, which would reach a whole group.
bool pty_signal(const pty_child& c, int signal) { return !c.exited && c.pid > 0 && kill(c.pid, signal) == 0; }

// Afterwards pump skips the terminal, and pty_type and pty_resize return false.
void pty_hang_up(pty_child& c) { close_fd(c.master); }

bool pty_type(const pty_child& c, std::string_view keys) {
    // A single write with no retry. The master is non-blocking, so when the input buffer is full
    // this gives false instead of waiting.
    return c.master != -1 && write(c.master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

bool pty_echo(const pty_child& c) {
    termios modes{};
    // Uses the master once finish has closed the slave; both ends report the same termios.
    const int fd = c.slave != -1 ? c.slave : c.master;
    return fd != -1 && tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

// The blocking waitpid after SIGKILL leaves no zombie. Calling this again does nothing more.
void pty_close(pty_child& c) {
    if (c.pid > 0 && !c.exited) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &c.status, 0);
        c.exited = true;
        c.exit_time = pty_clock::now();
    }
    close_fd(c.master);
    close_fd(c.slave);
    close_fd(c.err);
}

bool pty_run(pty_child& c, const pty_options& o, std::size_t frames, int signal) {
    // Stops at the first failing step, but pty_close always runs, killing the child if it still
    // runs.
    const bool ok = pty_start(c, o) && pty_wait_frames(c, frames) && pty_signal(c, signal) && pty_wait_exit(c);
    pty_close(c);
    return ok;
}

bool pty_run_all(std::vector<pty_child>& children, const std::vector<pty_options>& o, std::size_t frames, int signal) {
    // Replaces any earlier contents with fresh entries, one per option set.
    children = std::vector<pty_child>(o.size());
    bool ok = true;
    for (std::size_t i = 0; i < o.size(); ++i) {
        // pty_start comes first in the expression, so every child is started even after one fails,
        // and each is later closed.
        ok = pty_start(children[i], o[i]) && ok;
    }
    ok = ok && pty_wait_frames_all(children, frames);
    for (pty_child& c : children) {
        ok = ok && pty_signal(c, signal);
    }
    for (pty_child& c : children) {
        ok = ok && pty_wait_exit(c);
        pty_close(c);
    }
    return ok;
}

// The first read whose cumulative size passes the frame's offset brought its first byte. For
// example, with reads ending at sizes 100 and 250, a frame starting at offset 120 gets the second
// read's time.
std::vector<pty_clock::time_point> pty_frame_times(const pty_child& c) {
    std::vector<pty_clock::time_point> times;
    for (const std::string_view frame : pty_split(c.out).frames) {
        const auto offset = static_cast<std::size_t>(frame.data() - c.out.data());
        const auto read =
            std::find_if(c.reads.begin(), c.reads.end(), [offset](const auto& r) { return r.first > offset; });
        if (read != c.reads.end()) {
            times.push_back(read->second);
        }
    }
    return times;
}

pty_plain_result pty_run_plain(const std::vector<std::string>& args, pty_sink sink, std::chrono::milliseconds timeout,
                               const char* emulator) {
    pty_plain_result result;
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    // In file mode the child writes straight into this temporary file, which is read back once the
    // child is done.
    std::FILE* file = sink == pty_sink::file ? std::tmpfile() : nullptr;
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // If any part fails, there is no fork: pid stays -1, `exited` stays false, and the descriptors
    // opened so far are closed below.
    const bool made = (sink == pty_sink::file ? file != nullptr : pipe2(out.data(), O_CLOEXEC) == 0) &&
                      pipe2(err.data(), O_CLOEXEC) == 0 && input != -1;
    std::vector<char*> argv = argv_of(args, nullptr, emulator);
    const pid_t pid = made ? fork() : -1;
    if (pid == 0) {
        setsid();
        dup2(input, STDIN_FILENO);
        dup2(file != nullptr ? fileno(file) : out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        exec_child(argv.data());
    }
    // Closing the parent's write ends lets the pipes reach end of file once the child is gone.
    close_fd(out[1]);
    close_fd(err[1]);
    if (input != -1) {
        close(input);
    }
    if (pid > 0) {
        if (out[0] != -1) {
            set_nonblocking(out[0]);
        }
        set_nonblocking(err[0]);
        const pty_clock::time_point deadline = pty_clock::now() + timeout;
        // In file mode out[0] is -1 from the start, so only the error pipe and the exit are
        // awaited.
        while ((!result.exited || out[0] != -1 || err[0] != -1) && pty_clock::now() < deadline) {
            // With both pipes closed only the end is awaited, which comes soon.
            const bool closed = out[0] == -1 && err[0] == -1;
            const std::chrono::milliseconds wait = std::min(slice_until(deadline), closed ? 1ms : slice);
            std::array<pollfd, 2> fds{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
            poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
            if (out[0] != -1 && fds[0].revents != 0 && !drain(out[0], result.out, nullptr)) {
                close_fd(out[0]);
            }
            if (err[0] != -1 && fds[1].revents != 0 && !drain(err[0], result.err, nullptr)) {
                close_fd(err[0]);
            }
            if (!result.exited && waitpid(pid, &result.status, WNOHANG) == pid) {
                result.exited = true;
            }
        }
        // Killed at the deadline. `exited` stays false to mark it.
        if (!result.exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &result.status, 0);
        }
    }
    if (file != nullptr) {
        // The child wrote through a shared open file description, which leaves the offset at the
        // end, so it is rewound before reading.
        std::rewind(file);
        std::array<char, 4096> buffer;
        for (std::size_t n = 0; (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
            result.out.append(buffer.data(), n);
        }
        std::fclose(file);
    }
    close_fd(out[0]);
    close_fd(err[0]);
    return result;
}

// Both streams must hold at least `frames` frames, because indexing is unchecked. If one frame is
// a prefix of the other, the byte is the shorter one's length. For example, "\033[Hab" against
// "\033[Hac" gives byte 4.
std::optional<pty_parting> pty_parting_of(const pty_stream& a, const pty_stream& b, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        const std::string_view x = a.frames[i];
        const std::string_view y = b.frames[i];
        if (x != y) {
            const auto byte = std::mismatch(x.begin(), x.end(), y.begin(), y.end()).first - x.begin();
            return pty_parting{i, static_cast<std::size_t>(byte)};
        }
    }
    return std::nullopt;
}

// The restore bytes are removed first, so their trailing cursor-home does not start a frame. For
// example, "S\033[H\033[Hxx\033[Hyy" splits into the set-up "S\033[H" and the frames "\033[Hxx"
// and "\033[Hyy".
pty_stream pty_split(std::string_view out) {
    pty_stream s;
    if (out.ends_with(pty_restore)) {
        s.restore = out.substr(out.size() - pty_restore.size());
        out.remove_suffix(pty_restore.size());
    }
    std::size_t at = out.find(pty_home);
    if (at == std::string_view::npos) {
        s.setup = out;
        return s;
    }
    s.setup = out.substr(0, at + pty_home.size());
    at = out.find(pty_home, s.setup.size());
    while (at != std::string_view::npos) {
        const std::size_t next = out.find(pty_home, at + pty_home.size());
        s.frames.push_back(out.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        at = next;
    }
    return s;
}

// After the home, each cell is either a space (blank) or a colour sequence followed by one glyph.
// The first other byte stops the parse with `ok` false, keeping the cells found so far. For
// example, "\033[H \033[38;5;48mA" gives a blank cell, then colour 1 with glyph 'A'.
pty_frame pty_parse_frame(std::string_view frame) {
    pty_frame f;
    if (!frame.starts_with(pty_home)) {
        f.error = "no cursor home at the start";
        return f;
    }
    for (std::size_t i = pty_home.size(); i < frame.size();) {
        if (frame[i] == ' ') {
            f.cells.push_back(pty_cell{});
            ++i;
            continue;
        }
        const auto colour = std::find_if(colours.begin(), colours.end(),
                                         [rest = frame.substr(i)](std::string_view c) { return rest.starts_with(c); });
        if (colour == colours.end()) {
            f.error = "unexpected byte " + std::to_string(static_cast<unsigned char>(frame[i])) + " at offset " +
                      std::to_string(i);
            return f;
        }
        i += colour->size();
        // A glyph must lie between space and '}' inclusive, so a coloured space still counts as a
        // glyph.
        if (i >= frame.size() || frame[i] < ' ' || frame[i] > '}') {
            f.error = "colour without a glyph at offset " + std::to_string(i);
            return f;
        }
        f.cells.push_back(pty_cell{static_cast<int>(colour - colours.begin()), frame[i]});
        ++i;
    }
    f.ok = true;
    return f;
}

std::vector<pty_frame> pty_parse_frames(const pty_child& c) {
    const pty_stream s = pty_split(c.out);
    std::vector<pty_frame> frames;
    // For example, three frames with no restore bytes yields two parsed frames, since the last one
    // may still be growing.
    const std::size_t complete = s.restore.empty() && !s.frames.empty() ? s.frames.size() - 1 : s.frames.size();
    for (std::size_t i = 0; i < complete; ++i) {
        frames.push_back(pty_parse_frame(s.frames[i]));
    }
    return frames;
}

std::size_t pty_lit(const pty_frame& f) {
    return static_cast<std::size_t>(
        std::count_if(f.cells.begin(), f.cells.end(), [](const pty_cell& c) { return c.colour >= 0; }));
}

// A child killed by a signal fails WIFEXITED, so it never matches any code.
bool pty_exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
