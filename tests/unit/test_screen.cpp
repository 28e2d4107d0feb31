/*
 * Checks the terminal output functions byte for byte: each drawn frame is compared with
 * reference_frame, which spells every cell out on its own, and the exact escape sequences of
 * screen_setup and screen_restore are pinned down. Output goes to pipes, /dev/full and a
 * pseudo-terminal. Standard input is swapped through with_stdin, so the terminal the tests were
 * started from is never read or changed. A test that changes a signal action or a descriptor puts
 * it back before it ends, because later tests share the process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "matrix.hpp"
#include "screen.hpp"
#include "test_support.hpp"

namespace {

// Moves the cursor to the top-left corner. Every frame begins with these three bytes, and an empty
// matrix draws nothing else.
const std::string home = "\033[H";
// 256-colour foreground escapes of 11 bytes each: palette entry 231 for a head, entry 238 for tail
// shade 5 at the far end of a trail.
const std::string white = "\033[38;5;231m";
const std::string grey = "\033[38;5;238m";

// Runs `action` with standard input on `fd`, so that no test touches the
// terminal the tests were started from.
void with_stdin(int fd, const std::function<void()>& action) {
    // The original standard input is duplicated first so dup2 can put it back afterwards. Without
    // that, every later test would read from `fd`, which the caller may close.
    const int saved = dup(STDIN_FILENO);
    dup2(fd, STDIN_FILENO);
    action();
    dup2(saved, STDIN_FILENO);
    close(saved);
}

void without_terminal(const std::function<void()>& action) {
    // With /dev/null as standard input, the code under test finds no terminal to inspect or
    // change.
    const int null = open("/dev/null", O_RDONLY);
    // In a void helper, ASSERT only returns from the helper, so the action is skipped rather than
    // run against the real standard input.
    ASSERT_GE(null, 0);
    with_stdin(null, action);
    close(null);
}

cell make_cell(unsigned kind, unsigned value, char glyph) {
    // The glyph goes through std::uint8_t so that a negative char such as 0xFF becomes 255 instead
    // of sign-extending into the kind and value bits.
    return static_cast<cell>((value << cell_value_shift) | (kind << cell_kind_shift) |
                             static_cast<std::uint8_t>(glyph));
}

// The frame as the terminal should receive it, written one cell at a time.
std::string reference_frame(const matrix& m) {
    // Index 0 is the head colour and indices 1 to 5 are the tail shades; cell_value below indexes
    // this table directly.
    static const char* const colours[] = {
        "\033[38;5;231m", "\033[38;5;48m", "\033[38;5;41m", "\033[38;5;35m", "\033[38;5;29m", "\033[38;5;238m",
    };
    std::string frame = "\033[H";
    for (std::size_t i = 0; i < matrix_size(m); ++i) {
        const cell c = m.cells[i];
        // Kind 3 falls through to default and adds no bytes. An empty cell becomes a space
        // whatever its glyph is.
        switch (cell_kind(c)) {
        case kind_empty: frame += ' '; break;
        case kind_head:
            frame += colours[0];
            frame += static_cast<char>(cell_glyph(c));
            break;
        case kind_tail:
            // The shade indexes the table as it stands, so this reference suits only tails of
            // value 1 to 5, which is what the generated frames below produce.
            frame += colours[cell_value(c)];
            frame += static_cast<char>(cell_glyph(c));
            break;
        default: break;
        }
    }
    return frame;
}

TEST(ScreenDraw, OneRowOfThree) {
    matrix m{};
    ASSERT_TRUE(matrix_create(m, 1, 3, 0.0F));
    m.cells[0] = make_cell(kind_empty, 0, 'a');
    m.cells[1] = make_cell(kind_head, 8, 'b');
    m.cells[2] = make_cell(kind_tail, 5, 'c');
    const std::string frame = drawn(m);
    EXPECT_EQ(frame, home + " " + white + "b" + grey + "c");
    // 3 bytes for home, 1 for the blank, 11 + 1 for the white head and 11 + 1 for the grey tail
    // make 28. The empty cell's 'a' is never drawn.
    EXPECT_EQ(frame.size(), 28U);
    matrix_free(m);
}

TEST(ScreenDraw, EmptyMatrixDrawsHomeAlone) {
    const struct {
        std::uint16_t rows;
        std::uint16_t cols;
    } sizes[] = {{0, 0}, {0, 5}, {5, 0}};
    for (const auto& size : sizes) {
        matrix m{};
        // A zero row or column count must still create successfully and draw only home.
        ASSERT_TRUE(matrix_create(m, size.rows, size.cols, 0.0F));
        EXPECT_EQ(drawn(m), home) << size.rows << " x " << size.cols;
        matrix_free(m);
    }
}

TEST(ScreenDraw, EachCellByItsLighting) {
    const struct {
        cell c;
        std::string bytes;
    } cases[] = {
        {make_cell(kind_empty, 0, 'q'), " "},
        {make_cell(kind_empty, 0, ' '), " "},
        {make_cell(kind_head, 8, 'Q'), "\033[38;5;231mQ"},
        {make_cell(kind_head, 63, '}'), "\033[38;5;231m}"},
        {make_cell(kind_tail, 1, 'x'), "\033[38;5;48mx"},
        {make_cell(kind_tail, 2, 'x'), "\033[38;5;41mx"},
        {make_cell(kind_tail, 3, 'x'), "\033[38;5;35mx"},
        {make_cell(kind_tail, 4, 'x'), "\033[38;5;29mx"},
        {make_cell(kind_tail, 5, 'x'), "\033[38;5;238mx"},
        {make_cell(kind_tail, 1, ' '), "\033[38;5;48m "},
        // Never produced: drawn as the far end of a trail rather than past the table.
        {make_cell(kind_tail, 6, 'y'), "\033[38;5;238my"},
        {make_cell(kind_tail, 63, 'y'), "\033[38;5;238my"},
        {make_cell(3, 0, 'z'), ""},
        {make_cell(3, 63, 'z'), ""},
    };
    // Each case gets a fresh 1 x 1 matrix, so only that one cell's bytes follow home. A head's
    // value makes no difference: 8 and 63 both draw white.
    for (const auto& c : cases) {
        matrix m{};
        ASSERT_TRUE(matrix_create(m, 1, 1, 0.0F));
        m.cells[0] = c.c;
        EXPECT_EQ(drawn(m), home + c.bytes) << "cell " << std::hex << c.c;
        matrix_free(m);
    }
}

TEST(ScreenDraw, LargeFramesMatchCellByCell) {
    // Uniform frames whose last cells fall around the 64 KiB mark, where the
    // frame is handed on in pieces, and frames many pieces long.
    const struct {
        std::uint16_t rows, cols;
        cell every;  // 0xFFFF: a mix of all kinds
    } frames[] = {
        {1, 65519, make_cell(kind_empty, 0, 'a')},
        {1, 65520, make_cell(kind_empty, 0, 'a')},
        {1, 65521, make_cell(kind_empty, 0, 'a')},
        {1, 65522, make_cell(kind_empty, 0, 'a')},
        {1, 65523, make_cell(kind_empty, 0, 'a')},
        {1, 65535, make_cell(kind_empty, 0, 'a')},
        {1, 5460, make_cell(kind_tail, 5, 'b')},
        {1, 5461, make_cell(kind_tail, 5, 'b')},
        {1, 5462, make_cell(kind_tail, 5, 'b')},
        {1, 5463, make_cell(kind_tail, 5, 'b')},
        {1, 5956, make_cell(kind_tail, 1, 'c')},
        {1, 5957, make_cell(kind_tail, 1, 'c')},
        {1, 5958, make_cell(kind_tail, 1, 'c')},
        {1, 20000, make_cell(kind_head, 8, 'd')},
        {300, 400, 0xFFFF},
        {7, 9999, 0xFFFF},
        // Past the 1 MiB in which a frame is gathered: written in pieces.
        {250, 1000, 0xFFFF},
        {300, 1000, make_cell(kind_head, 8, 'e')},
    };
    // A fixed linear congruential sequence, wrapping modulo 2^32, builds the same mixed frames on
    // every run. Only the top 24 bits of the state are handed out.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245U + 12345U;
        return state >> 8;
    };
    // Worked sizes: after the 3 bytes of home, an empty cell draws 1 byte, a shade-5 tail 12 bytes
    // and a shade-1 tail 11 bytes. So 5461 shade-5 cells make 65535 bytes and 5462 make 65547;
    // 5957 shade-1 cells make 65530 and 5958 make 65541.
    for (const auto& f : frames) {
        matrix m{};
        ASSERT_TRUE(matrix_create(m, f.rows, f.cols, 0.0F));
        for (std::size_t i = 0; i < matrix_size(m); ++i) {
            if (f.every != 0xFFFF) {
                m.cells[i] = f.every;
                continue;
            }
            const std::uint32_t r = next();
            // Three cells in eight are empty, two are heads, two are tails and one is kind 3.
            // Tails get shades 1 to 5, heads 0 to 63, and the glyph is the low byte of r >> 12.
            constexpr unsigned kinds[8] = {kind_empty, kind_empty, kind_empty, kind_head,
                                           kind_head,  kind_tail,  kind_tail,  3};
            const unsigned kind = kinds[r % 8];
            const unsigned value = kind == kind_tail ? 1 + (r >> 3) % 5 : kind == kind_empty ? 0 : (r >> 3) % 64;
            m.cells[i] = make_cell(kind, value, static_cast<char>(r >> 12));
        }
        const std::string frame = drawn(m);
        const std::string expected = reference_frame(m);
        EXPECT_EQ(frame.size(), expected.size()) << f.rows << " x " << f.cols;
        // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing two strings megabytes
        // long; the size check above still shows whether the lengths differ.
        EXPECT_TRUE(frame == expected) << f.rows << " x " << f.cols;
        matrix_free(m);
    }
}

// A write end whose reader first lags, then reads everything until the end.
struct lagging_reader {
    int write_end = -1;
    // Written only by the reader thread, and read by the test only after join.
    std::string got;
    std::thread reader;
};

bool start_lagging(lagging_reader& r, bool nonblocking) {
    std::array<int, 2> fds{};
    // O_CLOEXEC keeps both ends out of any program this process execs.
    if (pipe2(fds.data(), O_CLOEXEC) != 0) {
        return false;
    }
    if (nonblocking) {
        // Only the write end becomes non-blocking, so a write may take only part of its bytes, or
        // fail with EAGAIN, while the reader sleeps.
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    }
    r.write_end = fds[1];
    // The thread holds `r` by reference, so the lagging_reader must outlive the join.
    r.reader = std::thread([&r, read_end = fds[0]] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::array<char, 4096> buffer;
        // The loop ends when read returns 0, which happens once every write end is closed, or on
        // an error.
        for (ssize_t n = 0; (n = read(read_end, buffer.data(), buffer.size())) > 0;) {
            r.got.append(buffer.data(), static_cast<std::size_t>(n));
        }
        close(read_end);
    });
    return true;
}

// A terminal's open file may be non-blocking, a flag other programs share:
// a write then takes only what fits while the reader lags. Nothing may be
// dropped, on a blocking file or on such a one.
TEST(ScreenWrite, EveryByteReachesAReaderThatLags) {
    // Lighting every other cell of 300 x 1000 gives frames far larger than a pipe's default buffer
    // on Linux, so the writes must wait for the lagging reader.
    matrix m = matrix_picture(300, 1000);
    for (std::size_t i = 0; i < matrix_size(m); i += 2) {
        m.cells[i] = static_cast<cell>(m.cells[i] | light_cell(i % 4 == 0 ? "h8" : "t3"));
    }
    // The reader must receive setup, two identical frames and restore, in that order, with no byte
    // lost or repeated.
    const std::string expected = text_of("\033[?25l\033[1m\033[2J\033[H", reference_frame(m), reference_frame(m),
                                         "\033[0m\033[?25h\033[2J\033[H");
    for (const bool nonblocking : {false, true}) {
        SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
        lagging_reader r;
        ASSERT_TRUE(start_lagging(r, nonblocking));
        without_terminal([&] {
            EXPECT_TRUE(screen_setup(false, r.write_end));
            EXPECT_TRUE(screen_draw(m, r.write_end));
            EXPECT_TRUE(screen_draw(m, r.write_end));
            EXPECT_TRUE(screen_restore(r.write_end));
        });
        EXPECT_EQ((fcntl(r.write_end, F_GETFL) & O_NONBLOCK) != 0, nonblocking) << "the flag is left alone";
        // The reader's loop ends only once the write end is closed, so a join before this close
        // would wait for ever.
        close(r.write_end);
        r.reader.join();
        EXPECT_EQ(r.got.size(), expected.size());
        EXPECT_TRUE(r.got == expected);
    }
    matrix_free(m);
}

// A write that fails for a reason other than "not now": the terminal is gone,
// and each function says so.
TEST(ScreenWrite, AFailedWriteReportsTheTerminalGone) {
    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    // With SIGPIPE ignored, a write to a pipe with no reader fails with EPIPE instead of ending
    // the test process. The old action is kept in `before` and restored at the end.
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
    std::array<int, 2> widowed{};
    ASSERT_EQ(pipe2(widowed.data(), O_CLOEXEC), 0);
    close(widowed[0]);
    // Writes to /dev/full fail with ENOSPC, a second kind of failure that is not a "try again
    // later".
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);

    matrix m = matrix_picture(24, 80, {"h8", "t1"});
    const struct {
        const char* name;
        int fd;
    } sinks[] = {{"a pipe with no reader", widowed[1]}, {"a full device", full}};
    for (const auto& sink : sinks) {
        SCOPED_TRACE(sink.name);
        without_terminal([&] {
            // Each call must report failure on its own, even after the calls before it failed on
            // the same descriptor.
            EXPECT_FALSE(screen_setup(true, sink.fd));
            EXPECT_FALSE(screen_draw(m, sink.fd));
            EXPECT_FALSE(screen_restore(sink.fd));
        });
    }
    matrix_free(m);
    close(full);
    close(widowed[1]);
    sigaction(SIGPIPE, &before, nullptr);
}

TEST(ScreenSetup, ExactBytes) {
    // Hide the cursor, set bold, optionally set a black background, clear the screen and move
    // home. The background escape comes between bold and clear.
    const struct {
        bool background;
        std::string bytes;
    } cases[] = {
        {false, "\033[?25l\033[1m\033[2J\033[H"},
        {true, "\033[?25l\033[1m\033[48;5;0m\033[2J\033[H"},
    };
    for (const auto& c : cases) {
        without_terminal([&] {
            EXPECT_EQ(written([&](int fd) { EXPECT_TRUE(screen_setup(c.background, fd)); }), c.bytes)
                << "background " << c.background;
        });
    }
}

TEST(ScreenRestore, ExactBytes) {
    without_terminal([] {
        const std::string bytes = written([](int fd) { EXPECT_TRUE(screen_restore(fd)); });
        EXPECT_EQ(bytes, "\033[0m\033[?25h\033[2J\033[H");
        // 4 bytes reset attributes, 6 show the cursor, 4 clear the screen and 3 move home: 17 in
        // all.
        EXPECT_EQ(bytes.size(), 17U);
    });
}

TEST(ScreenEcho, OffDuringTheRunOnAfterItOnlyEchoChanges) {
    // O_NOCTTY on both ends keeps the pseudo-terminal from becoming this process's controlling
    // terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // Echo on or off before the run, it is off during the run and on after it.
    for (const bool echo_before : {true, false}) {
        termios start{};
        ASSERT_EQ(tcgetattr(terminal, &start), 0);
        // ICANON is set as a second local flag that must come through the run unchanged, so that
        // only ECHO may differ.
        start.c_lflag |= ICANON;
        start.c_lflag = echo_before ? start.c_lflag | ECHO : start.c_lflag & ~static_cast<tcflag_t>(ECHO);
        ASSERT_EQ(tcsetattr(terminal, TCSANOW, &start), 0);
        termios during{};
        termios after{};
        std::string setup_bytes;
        std::string restore_bytes;
        with_stdin(terminal, [&] {
            // The attributes are read while the pseudo-terminal is standard input, once between
            // setup and restore and once after restore.
            setup_bytes = written([](int fd) { screen_setup(false, fd); });
            tcgetattr(terminal, &during);
            restore_bytes = written([](int fd) { screen_restore(fd); });
            tcgetattr(terminal, &after);
        });
        EXPECT_EQ(setup_bytes, "\033[?25l\033[1m\033[2J\033[H");
        EXPECT_EQ(restore_bytes, "\033[0m\033[?25h\033[2J\033[H");
        // During the run only ECHO is cleared. After restore ECHO is on even if it was off at the
        // start, and every other local flag is as it was.
        EXPECT_EQ(during.c_lflag, start.c_lflag & ~static_cast<tcflag_t>(ECHO)) << "echo before " << echo_before;
        EXPECT_EQ(after.c_lflag, start.c_lflag | ECHO) << "echo before " << echo_before;
        // The input, output and control flags must not change during the run.
        EXPECT_EQ(during.c_iflag, start.c_iflag);
        EXPECT_EQ(during.c_oflag, start.c_oflag);
        EXPECT_EQ(during.c_cflag, start.c_cflag);
        EXPECT_EQ(after.c_iflag, start.c_iflag);
    }
    close(terminal);
    close(master);
}

}  // namespace
