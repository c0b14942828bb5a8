#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "structure_engine/alignment_workspace.h"
#include "structure_engine/initial_alignments.h"

namespace kovra::structure {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// n residues along the x axis, `gap` apart.
std::vector<Coord> straight(int n, double gap = 3.8) {
    std::vector<Coord> out;
    for (int i = 0; i < n; ++i) out.push_back({gap * i, 0.0, 0.0});
    return out;
}

// A bent chain 3.8 Å per step, not symmetric in any way that ties shifts.
std::vector<Coord> helix_like(int n) {
    std::vector<Coord> out;
    for (int i = 0; i < n; ++i)
        out.push_back({2.3 * std::cos(1.7 * i), 2.3 * std::sin(1.7 * i), 1.5 * i + 0.01 * i * i});
    return out;
}

std::vector<std::int32_t> identity_map(std::size_t n) {
    std::vector<std::int32_t> out(n);
    for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<std::int32_t>(j);
    return out;
}

TEST(GaplessThreading, ShiftsAndTies) {
    struct Case {
        const char* name;
        std::vector<Coord> x, y;
        std::vector<std::int32_t> map;
    };
    const Case cases[] = {
        {"three residues each: no shift is scored, shift 2 is written", straight(3), straight(3), {2, -1, -1}},
        // Shifts 0 .. 6 of a straight 6-residue piece along a straight
        // 12-residue chain all superpose perfectly: the last one stays.
        {"equal scores keep the later shift", straight(12), straight(6), {6, 7, 8, 9, 10, 11}},
        {"a chain against itself: shift 0", helix_like(30), helix_like(30), identity_map(30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmWorkspace work(std::min(c.x.size(), c.y.size()));
        std::vector<std::int32_t> map(c.y.size(), 9);
        seed_gapless_threading(c.x, c.y, false, 1.0, 4.5, work, map);
        EXPECT_EQ(map, c.map);
    }
}

TEST(LocalSuperposition, StartSteps) {
    struct Case {
        std::size_t length;
        bool fast;
        std::size_t step;
    };
    const Case cases[] = {{150, false, 15}, {151, false, 25}, {200, false, 25}, {201, false, 35}, {250, false, 35},
                          {251, false, 45}, {1000, false, 45}, {30, false, 10}, {3, false, 1},   {251, true, 225},
                          {30, true, 50}};
    for (const Case& c : cases) EXPECT_EQ(local_start_step(c.length, c.fast), c.step) << c.length << " " << c.fast;
}

TEST(LocalSuperposition, FindsTheChainInItselfAndNothingInNaN) {
    const std::vector<Coord> x = helix_like(40);
    AlignmentWorkspace work(x, x);
    std::vector<std::int32_t> out(40, 9);
    EXPECT_TRUE(seed_local_superposition(x, x, false, 1.0, 4.5, work, out));
    EXPECT_EQ(out, identity_map(40));

    const std::vector<Coord> lost(40, Coord{kNaN, kNaN, kNaN});
    std::fill(out.begin(), out.end(), 9);
    EXPECT_FALSE(seed_local_superposition(lost, x, false, 1.0, 4.5, work, out));
    EXPECT_EQ(out, std::vector<std::int32_t>(40, 9));
}

TEST(FragmentThreading, LongestContinuousFragment) {
    // Links at 3.8 Å except the named breaks.
    const auto with_breaks = [](int n, std::vector<std::pair<int, double>> breaks) {
        std::vector<Coord> out;
        double at = 0.0;
        for (int i = 0; i < n; ++i) {
            out.push_back({at, 0.0, 0.0});
            double step = 3.8;
            for (const auto& [after, gap] : breaks)
                if (after == i) step = gap;
            at += step;
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Coord> chain;
        std::size_t min_length;
        ChainFragment fragment;
    };
    const Case cases[] = {
        {"one run covers a compact chain", straight(20), 4, {0, 20}},
        {"the longest run wins", with_breaks(20, {{4, 9.0}, {14, 9.0}}), 4, {5, 10}},
        {"the earliest of equal runs wins", with_breaks(20, {{9, 9.0}}), 4, {0, 10}},
        // Every link is 6 Å: the cut-off grows to 4.25 * 1.1^4 = 6.22.
        {"the cut-off grows until a run is long enough", straight(12, 6.0), 4, {0, 12}},
        {"a third of the chain bounds the target", with_breaks(6, {{0, 50.0}, {2, 50.0}, {4, 50.0}}), 4, {1, 2}},
        {"a linking distance of exactly the cut-off does not link", straight(9, 4.25), 1, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChainFragment f = longest_continuous_fragment(c.chain, c.min_length, 4.25);
        EXPECT_EQ(f.start, c.fragment.start);
        EXPECT_EQ(f.length, c.fragment.length);
    }

    // Infinite coordinates never link: the growth stops once the cut-off
    // overflows, with the best run found before.
    std::vector<Coord> broken = straight(12, 6.0);
    for (std::size_t i = 0; i < broken.size(); i += 2) broken[i] = {kInf, 0.0, 0.0};
    const ChainFragment f = longest_continuous_fragment(broken, 4, 4.25);
    EXPECT_EQ(f.start, 0u);
    EXPECT_EQ(f.length, 1u);
}

TEST(FragmentThreading, CandidatesAndNoCandidate) {
    // Equal chains with one run each: threaded both ways, the fragment cut
    // to positions 1 .. 8 of 10; the best offset aligns each residue with
    // its twin.
    const std::vector<Coord> x = helix_like(10);
    AlignmentWorkspace work(x, x);
    std::vector<std::int32_t> out(10, 9);
    seed_fragment_threading(x, x, false, 4.25, 1.0, 4.5, work, out);
    EXPECT_EQ(out, (std::vector<std::int32_t>{-1, 1, 2, 3, 4, 5, 6, 7, 8, -1}));

    // Three residues far apart: runs of one, every offset range is empty.
    const std::vector<Coord> apart = straight(3, 50.0);
    AlignmentWorkspace small(apart, apart);
    std::vector<std::int32_t> kept{0, 1, 2};
    EXPECT_EQ(seed_fragment_threading(apart, apart, false, 4.25, 1.0, 4.5, small, kept), -1.0);
    EXPECT_EQ(kept, (std::vector<std::int32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace kovra::structure
