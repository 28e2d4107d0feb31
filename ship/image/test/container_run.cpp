// The program in its container image, through `podman run --rm -it IMAGE` in
// a pseudo-terminal, as a user runs it: the same bytes as the same program run
// outside in a terminal of the same size; a size change of the outer terminal
// reaches it; a typed Ctrl-C ends it with status 0 and the whole restore.
// usage: container_run PROGRAM PODMAN IMAGE [GoogleTest options]
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pty_harness.hpp"

namespace {

const char* program = nullptr;
const char* podman = nullptr;
const char* image = nullptr;

struct size {
    std::uint16_t rows;
    std::uint16_t cols;
};

// The program outside in [0], in the container in [1].
using pair = std::array<pty_child, 2>;

// podman run -it can start the program before it has given the container's
// terminal the size of its own (seen here once in a whole test run): the
// program then finds 0 x 0, says so and ends with status 1. That race is
// podman's, so such a start is made again, at most three times in all; any
// other start, good or bad, is the program's and is kept.
bool start_container(pty_child& c, const std::vector<std::string>& run, size s) {
    constexpr std::string_view no_size = "Terminal size not appropriate";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        c = pty_child{};
        if (!pty_start(c, {.args = run, .rows = s.rows, .cols = s.cols, .binary = podman, .emulator = nullptr})) {
            return false;
        }
        if (pty_wait_frames(c, 1, 60s)) {
            return true;
        }
        pty_wait_exit(c, 30s);
        if ((c.out + c.err_text).find(no_size) == std::string::npos) {
            return true;
        }
        pty_close(c);
        std::fprintf(stderr, "podman started the program before its terminal had a size (try %d of 3)\n", attempt);
    }
    return false;
}

bool start(pair& p, const std::vector<std::string>& args, size s) {
    std::vector<std::string> run = {"run", "--rm", "-it", image};
    run.insert(run.end(), args.begin(), args.end());
    return pty_start(p[0], {.args = args, .rows = s.rows, .cols = s.cols, .binary = program, .emulator = nullptr}) &&
           start_container(p[1], run, s);
}

// Types Ctrl-C once `frames` frames have been read whole: the run must end
// with status 0, nothing on standard error, and the restore bytes last. The
// terminal drops what it holds unread as it turns Ctrl-C into SIGINT, so only
// the frames read before it can be compared.
void end_by_ctrl_c(pty_child& c, std::size_t frames) {
    EXPECT_TRUE(pty_wait_frames(c, frames + 1, 60s));
    EXPECT_TRUE(pty_type(c, "\x03"));
    EXPECT_TRUE(pty_wait_exit(c, 30s));
    pty_close(c);
    EXPECT_TRUE(pty_exited_with(c.status, 0)) << "status " << c.status;
    EXPECT_EQ(c.err_text, "");
    EXPECT_EQ(pty_split(c.out).restore, pty_restore) << "the output does not end with the restore";
}

// The set-up and the first `frames` frames, the same bytes in both. Returns
// those frames.
std::vector<std::string_view> expect_same(const pair& p, std::size_t frames) {
    const pty_stream outside = pty_split(p[0].out);
    const pty_stream inside = pty_split(p[1].out);
    EXPECT_EQ(outside.setup, inside.setup);
    if (outside.frames.size() < frames || inside.frames.size() < frames) {
        ADD_FAILURE() << "frames drawn: " << outside.frames.size() << " outside, " << inside.frames.size()
                      << " in the container; wanted " << frames;
        return {};
    }
    if (const auto part = pty_parting_of(outside, inside, frames)) {
        ADD_FAILURE() << "frame " << part->frame << " differs from byte " << part->byte << " of "
                      << outside.frames[part->frame].size() << " outside and " << inside.frames[part->frame].size()
                      << " in the container";
        return {};
    }
    return {outside.frames.begin(), outside.frames.begin() + static_cast<std::ptrdiff_t>(frames)};
}

TEST(Container, SameBytesAsOutside) {
    struct run {
        std::vector<std::string> args;
        size s;
        std::size_t frames;
    };
    const std::vector<run> runs = {
        {{"-s", "100", "-r", "42"}, {25, 80}, 40},
        {{"-s", "100", "-r", "7", "-d", "100", "-e", "100", "-b"}, {40, 120}, 40},
        {{"-s", "100", "-r", "-9223372036854775808", "-d", "30"}, {60, 200}, 75},
    };
    for (const run& r : runs) {
        SCOPED_TRACE(r.args[3] + " at " + std::to_string(r.s.rows) + "x" + std::to_string(r.s.cols));
        pair p;
        ASSERT_TRUE(start(p, r.args, r.s));
        for (pty_child& c : p) {
            end_by_ctrl_c(c, r.frames);
        }
        const std::vector<std::string_view> frames = expect_same(p, r.frames);
        if (!frames.empty()) {
            EXPECT_EQ(pty_parse_frame(frames.back()).cells.size(), std::size_t{r.s.rows} * r.s.cols);
        }
    }
}

// A change of the outer terminal's size reaches the program: frames at the
// new size follow, and none at an older one. Not the same bytes as outside
// from there on: podman passes its own SIGWINCH on too, which rebuilds the
// picture once more.
TEST(Container, SizeChangeReachesTheProgram) {
    const std::vector<size> sizes = {{24, 80}, {30, 100}, {12, 40}};
    const auto at = [&sizes](const pty_frame& f) {
        std::size_t k = 0;
        while (k < sizes.size() && f.cells.size() != std::size_t{sizes[k].rows} * sizes[k].cols) {
            ++k;
        }
        return k;
    };
    pty_child c;
    ASSERT_TRUE(start_container(c, {"run", "--rm", "-it", image, "-s", "10", "-r", "21"}, sizes[0]));
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        if (k > 0) {
            ASSERT_TRUE(pty_resize(c, sizes[k].rows, sizes[k].cols));
        }
        const auto drawn = [&at, k](const pty_child& x) {
            const std::vector<pty_frame> frames = pty_parse_frames(x);
            return !frames.empty() && at(frames.back()) == k;
        };
        ASSERT_TRUE(pty_read_until(c, drawn, 30s)) << "no frame at " << sizes[k].rows << "x" << sizes[k].cols;
    }
    end_by_ctrl_c(c, pty_frames_begun(c));
    std::size_t last = 0;
    for (const pty_frame& f : pty_parse_frames(c)) {
        ASSERT_TRUE(f.ok) << f.error;
        ASSERT_LT(at(f), sizes.size()) << "a frame of " << f.cells.size() << " cells";
        EXPECT_GE(at(f), last) << "a frame at an older size after one at a newer";
        last = at(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        std::fputs("usage: container_run PROGRAM PODMAN IMAGE [GoogleTest options]\n", stderr);
        return 2;
    }
    program = argv[1];
    podman = argv[2];
    image = argv[3];
    return RUN_ALL_TESTS();
}
