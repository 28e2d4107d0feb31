// The rain as the terminal shows it: drops enter at the top, fall one row a
// frame with a white head and a trail whose shade darkens going up, glyphs
// stay in their cells and flicker, and a seed fixes every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "pty_harness.hpp"

namespace {

constexpr int rows = 24;
constexpr int cols = 80;

// The first `count` frames of fast 24 x 80 runs, one for each set of
// arguments, side by side.
std::vector<std::vector<pty_frame>> frames_of(const std::vector<std::vector<std::string>>& each, std::size_t count) {
    std::vector<pty_options> runs;
    for (std::vector<std::string> args : each) {
        args.insert(args.end(), {"-s", "100"});
        runs.push_back({.args = args, .rows = rows, .cols = cols});
    }
    std::vector<pty_child> children;
    EXPECT_TRUE(pty_run_all(children, runs, count));
    std::vector<std::vector<pty_frame>> all;
    for (const pty_child& c : children) {
        std::vector<pty_frame> frames = pty_parse_frames(c);
        for (const pty_frame& f : frames) {
            EXPECT_TRUE(f.ok) << f.error;
            EXPECT_EQ(f.cells.size(), std::size_t{rows} * cols);
        }
        EXPECT_GE(frames.size(), count);
        frames.resize(std::min(frames.size(), count));
        all.push_back(std::move(frames));
    }
    return all;
}

int colour_at(const pty_frame& f, int row, int col) {
    return f.cells.at(static_cast<std::size_t>(row * cols + col)).colour;
}

bool is_tail(int colour) { return colour >= 1 && colour <= 5; }

// The shade of the k-th tail cell above the head of a drop of length `length`.
int shade(int k, int length) { return (5 * k + length - 1) / length; }

// Whether `shades`, read upwards, are tail cells first, first + 1, ... of one
// drop of some length 8..63. Right above a head the run starts at cell 1; a
// run that starts at the bottom edge has lost its head and may start anywhere.
bool one_drop(const std::vector<int>& shades, bool above_head) {
    const int size = static_cast<int>(shades.size());
    for (int length = 8; length <= 63; ++length) {
        for (int first = 1; first + size - 1 <= length && (first == 1 || !above_head); ++first) {
            bool fits = true;
            for (int i = 0; i < size && fits; ++i) {
                fits = shades[static_cast<std::size_t>(i)] == shade(first + i, length);
            }
            if (fits) {
                return true;
            }
        }
    }
    return false;
}

// Every run of tail cells in a column stands on a head or on the bottom edge
// and is shaded as one drop, and a head below the top row has a lit cell
// above it. Exact even where drops meet: a new drop entering at the top only
// cuts the trail of the one before it short.
void expect_drops(const pty_frame& f, std::size_t index) {
    for (int col = 0; col < cols; ++col) {
        for (int row = rows - 1; row >= 0;) {
            const int colour = colour_at(f, row, col);
            if (colour == 0 && row > 0) {
                EXPECT_GE(colour_at(f, row - 1, col), 0)
                    << "frame " << index << ": nothing above the head at (" << row << ", " << col << ")";
            }
            if (!is_tail(colour)) {
                --row;
                continue;
            }
            const int bottom = row;
            std::vector<int> shades;
            for (; row >= 0 && is_tail(colour_at(f, row, col)); --row) {
                shades.push_back(colour_at(f, row, col));
            }
            const bool above_head = bottom + 1 < rows && colour_at(f, bottom + 1, col) == 0;
            EXPECT_TRUE(above_head || bottom == rows - 1)
                << "frame " << index << ": trail over an empty cell at (" << bottom << ", " << col << ")";
            EXPECT_TRUE(one_drop(shades, above_head))
                << "frame " << index << ": trail from (" << bottom << ", " << col << ") is no drop's";
        }
    }
}

TEST(Rain, DropsEnterAtTheTopAndFallOneRowAFrame) {
    const std::vector<pty_frame> frames = frames_of({{"-r", "42"}}, 40)[0];
    ASSERT_EQ(frames.size(), 40U);

    EXPECT_EQ(pty_lit(frames[0]), 0U);
    // After the empty start two drops are spawned, as lone heads on the top row
    // (one if both picked the same column).
    const std::size_t entered = pty_lit(frames[1]);
    EXPECT_TRUE(entered == 1 || entered == 2) << entered;
    for (int col = 0; col < cols; ++col) {
        EXPECT_TRUE(colour_at(frames[1], 0, col) <= 0) << col;
        for (int row = 1; row < rows; ++row) {
            EXPECT_EQ(colour_at(frames[1], row, col), -1);
        }
    }

    // Below the top row each frame is the one before moved down one row.
    for (std::size_t t = 0; t + 1 < frames.size(); ++t) {
        for (int row = 1; row < rows; ++row) {
            for (int col = 0; col < cols; ++col) {
                ASSERT_EQ(colour_at(frames[t + 1], row, col), colour_at(frames[t], row - 1, col))
                    << "frame " << t + 1 << " at (" << row << ", " << col << ")";
            }
        }
    }

    std::array<bool, 6> seen{};
    for (std::size_t t = 0; t < frames.size(); ++t) {
        expect_drops(frames[t], t);
        for (const pty_cell& c : frames[t].cells) {
            if (c.colour >= 0) {
                seen.at(static_cast<std::size_t>(c.colour)) = true;
            }
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 6) << "not every shade was drawn";
    // Near the target of 19 drops the screen holds hundreds of lit cells.
    EXPECT_GT(pty_lit(frames[30]), 300U);
}

// Drops move their lighting over the glyphs, which stay in their cells: a cell
// lit in two frames running keeps its glyph unless a glyph change hit it.
TEST(Rain, GlyphsStayInTheirCellsAndFlickerAtTheErrorRate) {
    struct rate {
        const char* errors;
        double low;
        double high;  // bounds for the share of changed glyphs
    };
    const std::vector<rate> rates = {{"2", 0.002, 0.06}, {"100", 0.4, 0.8}};
    std::vector<std::vector<std::string>> runs;
    for (const rate r : rates) {
        runs.push_back({"-r", "7", "-e", r.errors});
    }
    const std::vector<std::vector<pty_frame>> all = frames_of(runs, 30);
    // Frames cut short by a byte the parser does not know cannot be compared cell by cell.
    ASSERT_FALSE(HasFailure());
    for (std::size_t k = 0; k < rates.size(); ++k) {
        const rate r = rates[k];
        const std::vector<pty_frame>& frames = all[k];
        SCOPED_TRACE(std::string("-e ") + r.errors);
        std::size_t both = 0;
        std::size_t changed = 0;
        for (std::size_t t = 0; t + 1 < frames.size(); ++t) {
            for (std::size_t i = 0; i < frames[t].cells.size(); ++i) {
                const pty_cell before = frames[t].cells[i];
                const pty_cell after = frames[t + 1].cells[i];
                if (before.colour >= 0 && after.colour >= 0) {
                    ++both;
                    changed += before.glyph != after.glyph ? 1U : 0U;
                }
            }
        }
        ASSERT_GT(both, 1000U);
        const double share = static_cast<double>(changed) / static_cast<double>(both);
        EXPECT_GT(share, r.low);
        EXPECT_LT(share, r.high);
    }
}

// The set-up and the first 20 frames of a run with each seed, side by side.
std::vector<std::string> first_bytes(const std::vector<std::string>& seeds) {
    std::vector<pty_options> runs;
    for (const std::string& seed : seeds) {
        runs.push_back({.args = {"-s", "100", "-r", seed}, .rows = rows, .cols = cols});
    }
    std::vector<pty_child> children;
    EXPECT_TRUE(pty_run_all(children, runs, 21));
    std::vector<std::string> bytes;
    for (const pty_child& c : children) {
        const pty_stream s = pty_split(c.out);
        EXPECT_GE(s.frames.size(), 20U);
        std::string first(s.setup);
        for (std::size_t i = 0; i < std::min<std::size_t>(20, s.frames.size()); ++i) {
            first += s.frames[i];
        }
        bytes.push_back(first);
    }
    return bytes;
}

TEST(Rain, TheSeedFixesEveryByte) {
    // The generator gets the seed's low 32 bits, whatever lies above them.
    const struct {
        const char* seed;
        const char* same_as;
    } low_bits[] = {{"4294967301", "5"}, {"-1", "4294967295"}, {"-4294967291", "5"}};
    std::vector<std::string> seeds = {"1234", "1234", "1235"};
    for (const auto& c : low_bits) {
        seeds.insert(seeds.end(), {c.seed, c.same_as});
    }
    const std::vector<std::string> bytes = first_bytes(seeds);
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_NE(bytes[0], bytes[2]);
    for (std::size_t i = 0; i < std::size(low_bits); ++i) {
        EXPECT_EQ(bytes[3 + 2 * i], bytes[4 + 2 * i]) << "-r " << low_bits[i].seed << " and -r " << low_bits[i].same_as;
    }
}

}  // namespace
