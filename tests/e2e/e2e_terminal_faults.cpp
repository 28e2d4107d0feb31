// A terminal on a bad day: its open file left non-blocking by another
// program while the reader lags, and a hang-up that the program is not sent.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <iterator>
#include <string>
#include <vector>

#include "pty_harness.hpp"

namespace {

const std::vector<std::string> seeded = {"-r", "5", "-s", "100"};
constexpr std::uint16_t window_rows = 60;
constexpr std::uint16_t window_cols = 200;

// How the test lets the reader lag: the run goes on after it, or the run is
// ended while the reader is away.
enum class stall { then_read_on, end_meanwhile };

// The program has found the terminal full and waits for room; or, where that
// cannot be seen (under an emulator /proc/PID/syscall shows the emulator's
// system calls, in the host's numbers), the reader has been away long enough
// for it.
void stall_until_full(const pty_child& c, std::chrono::milliseconds most) { pty_stall_until(c, pty_in_poll, most); }

// A run on a non-blocking terminal whose reader stops until the program
// waits for room.
pty_child stalled_run(stall how) {
    pty_child c;
    EXPECT_TRUE(pty_start(c, {.args = seeded, .rows = window_rows, .cols = window_cols, .nonblocking = true}));
    EXPECT_TRUE(pty_wait_frames(c, 5));
    if (how == stall::end_meanwhile) {
        stall_until_full(c, 500ms);
        EXPECT_TRUE(pty_signal(c, SIGINT));
        // The signal taken, it waits for room again.
        const auto waiting_again = [](const pty_child& x) { return !pty_pending(x, SIGINT) && pty_in_poll(x); };
        pty_stall_until(c, waiting_again, 500ms);
    } else {
        stall_until_full(c, 1s);
        EXPECT_TRUE(pty_wait_frames(c, pty_frames_begun(c) + 20));
        EXPECT_TRUE(pty_signal(c, SIGINT));
    }
    EXPECT_TRUE(pty_wait_exit(c));
    pty_close(c);
    return c;
}

// The same run on a blocking terminal read without a pause, for at least
// `frames` frames.
std::string blocking_run(std::size_t frames) {
    pty_child c;
    EXPECT_TRUE(pty_start(c, {.args = seeded, .rows = window_rows, .cols = window_cols}));
    EXPECT_TRUE(pty_wait_frames(c, frames + 1));
    EXPECT_TRUE(pty_signal(c, SIGINT));
    EXPECT_TRUE(pty_wait_exit(c));
    pty_close(c);
    EXPECT_FALSE(c.nonblocking_at_exit);
    return c.out;
}

// Without care every write that finds the terminal's buffer full loses what
// it could not hand over: frames arrive cut short, and the restore may not
// arrive at all.
TEST(NonBlockingTerminal, EveryByteArrivesAsOnABlockingOne) {
    for (const stall how : {stall::then_read_on, stall::end_meanwhile}) {
        SCOPED_TRACE(how == stall::then_read_on ? "reading on after the stall" : "ended during the stall");
        const pty_child c = stalled_run(how);
        EXPECT_TRUE(pty_exited_with(c.status, 0)) << "status " << c.status;
        EXPECT_TRUE(c.nonblocking_at_exit) << "the flag is another program's too: left as it was";
        EXPECT_TRUE(c.echo_at_exit);
        const pty_stream got = pty_split(c.out);
        ASSERT_EQ(got.restore, pty_restore);
        ASSERT_GE(got.frames.size(), 5U);

        const std::string reference = blocking_run(got.frames.size());
        const pty_stream expected = pty_split(reference);
        ASSERT_GE(expected.frames.size(), got.frames.size());
        EXPECT_EQ(got.setup, expected.setup);
        for (std::size_t i = 0; i < got.frames.size(); ++i) {
            ASSERT_EQ(got.frames[i].size(), expected.frames[i].size()) << "frame " << i;
            ASSERT_TRUE(got.frames[i] == expected.frames[i]) << "frame " << i;
        }
    }
}

// The terminal hangs up while the program draws. Whether SIGHUP reaches it or
// not, it ends within two seconds, as killed by SIGHUP.
TEST(HangUp, EndsTheRunAsTheSignalWould) {
    const struct {
        const char* name;
        bool hangup_ignored;
        bool controlling_terminal;
    } cases[] = {
        {"the session's leader, SIGHUP as it comes", false, true},
        {"the session's leader, started with SIGHUP ignored", true, true},
        {"a session of its own, with no controlling terminal", false, false},
    };
    // Side by side: each is hung up once all have drawn, and read from
    // together so that each end is seen when it comes.
    std::vector<pty_child> children(std::size(cases));
    for (std::size_t i = 0; i < children.size(); ++i) {
        ASSERT_TRUE(pty_start(children[i], {.args = {"-r", "9"},
                                            .hangup_ignored = cases[i].hangup_ignored,
                                            .controlling_terminal = cases[i].controlling_terminal}));
    }
    ASSERT_TRUE(pty_wait_frames_all(children, 3));
    for (pty_child& c : children) {
        pty_hang_up(c);
    }
    const auto ended = [](const pty_child& c) { return c.exited; };
    pty_read_until_all(children, ended, 2s);
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        pty_child& c = children[i];
        EXPECT_TRUE(c.exited) << "still running two seconds after the hang-up";
        if (c.exited) {
            EXPECT_TRUE(pty_wait_exit(c));  // what it wrote, read to the end
        }
        pty_close(c);
        EXPECT_TRUE(WIFSIGNALED(c.status) && WTERMSIG(c.status) == SIGHUP) << "status " << c.status;
        EXPECT_EQ(c.err_text, "");
    }
}

}  // namespace
