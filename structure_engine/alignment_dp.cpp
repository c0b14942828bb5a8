#include "structure_engine/alignment_dp.h"

#include <algorithm>
#include <array>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "utils/internal_failure.h"

namespace kovra::structure {
namespace {

// Step bits of one cell: reached diagonally, else by the left neighbour,
// else (neither bit) by the upper one.
constexpr std::uint8_t kDiagonal = 1;
constexpr std::uint8_t kLeft = 2;

// One row's state while a block is filled, at the column it reached: its
// value, the value it offers the cells right and below it (a gap opens, and
// costs, only after a diagonal step), and its value one column before.
struct RowFront {
    double value = 0.0;
    double offer = 0.0;
    double before = 0.0;
};

// The next cell of a row from what its upper neighbour offers, its upper-left
// value plus its cell score, and the row's own front; returns its step bits
// (the left bit may be set beside the diagonal one, which then decides). The
// diagonal is taken when it is at least both others, so it wins every tie
// and a NaN diagonal never wins; otherwise left when left >= up, else up.
// Values are never NaN (the gap is finite), so comparing the diagonal with
// the larger of the two is the same choice. The choices follow the data, so
// they are asked for as selects, not branches.
[[gnu::always_inline]] inline std::uint8_t update_cell(double up, double diagonal, RowFront& row, double gap) {
    const double left = row.offer;
    const bool take_left = left >= up;
    const double other = take_left ? left : up;
    const bool take_diagonal = diagonal >= other;
    const double opened = diagonal + gap;
    row.before = row.value;
    row.value = __builtin_expect_with_probability(take_diagonal, true, 0.5) ? diagonal : other;
    row.offer = __builtin_expect_with_probability(take_diagonal, true, 0.5) ? opened : other;
    return static_cast<std::uint8_t>(static_cast<unsigned>(take_diagonal) * kDiagonal |
                                     static_cast<unsigned>(take_left) * kLeft);
}

// Fills R rows at once, row r running r columns behind row 0: at turn t row
// r computes its cell at column t - r, taking its upper neighbours from row
// r - 1's previous turn, so the R cells of a turn are independent.
template <std::size_t R>
class RowBlock {
public:
    RowBlock(DpTables& t, std::size_t first, double gap)
        : len2_(t.len2),
          gap_(gap),
          above_(t.above.data()),
          above_offer_(t.above_offer.data()),
          below_(t.below.data()),
          below_offer_(t.below_offer.data()) {
        const std::size_t width = len2_ + 1;
        for (std::size_t r = 0; r < R; ++r) {
            steps_[r] = t.steps.data() + (first + r) * width;
            steps_[r][0] = 0;
            cells_[r] = t.cells.data() + r * len2_;
        }
        below_[0] = 0.0;
        below_offer_[0] = 0.0;
    }

    // Turns full_turns_from() .. full_turns_end() - 1 give every row a cell;
    // the R - 1 edge turns before and after them leave some rows out;
    // turns_end() is one past the last turn.
    std::size_t full_turns_from() const { return R; }
    std::size_t full_turns_end() const { return len2_ + 1; }
    std::size_t turns_end() const { return len2_ + R; }

    // From the last row up, so each row still sees the previous turn of the
    // row above; `edge` turns skip the rows without a cell.
    [[gnu::always_inline]] void turn(std::size_t t, bool edge) {
        [&]<std::size_t... i>(std::index_sequence<i...>) __attribute__((always_inline)) {
            (row_cell<R - 1 - i>(t, edge), ...);
        }(std::make_index_sequence<R>{});
    }

    void fill() {
        std::size_t t = 1;
        for (; t < full_turns_from() && t < turns_end(); ++t) turn(t, true);
        for (; t < full_turns_end(); ++t) turn(t, false);
        for (; t < turns_end(); ++t) turn(t, true);
    }

#if defined(__x86_64__)
    void fill_avx2() requires(R == 4);
#endif

private:
    template <std::size_t k>
    [[gnu::always_inline]] void row_cell(std::size_t t, bool edge) {
        if (edge && (t <= k || t - k > len2_)) return;
        const std::size_t j = t - k;
        if constexpr (k == 0) {
            steps_[0][j] = update_cell(above_offer_[j], above_[j - 1] + cells_[0][j - 1], front_[0], gap_);
        } else {
            const RowFront& up = front_[k - 1];
            steps_[k][j] = update_cell(up.offer, up.before + cells_[k][j - 1], front_[k], gap_);
        }
        if constexpr (k == R - 1) {
            below_[j] = front_[k].value;
            below_offer_[j] = front_[k].offer;
        }
    }

    std::size_t len2_;
    double gap_;
    const double* above_;
    const double* above_offer_;
    double* below_;
    double* below_offer_;
    std::uint8_t* steps_[R];
    const double* cells_[R];
    RowFront front_[R];
};

#if defined(__x86_64__)
// Lane k takes lane k - 1 of v; lane 0 takes `first`.
__attribute__((target("avx2"))) inline __m256d from_row_above(__m256d v, double first) {
    return _mm256_blend_pd(_mm256_permute4x64_pd(v, 0x90), _mm256_set1_pd(first), 0b0001);
}

__attribute__((target("avx2"))) inline double last_lane(__m256d v) {
    const __m128d high = _mm256_extractf128_pd(v, 1);
    return _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
}

// Step bytes of four lanes packed in one word, byte k for lane k, indexed
// by the diagonal lane mask | the left lane mask << 4.
constexpr auto kLaneSteps = [] {
    std::array<std::uint32_t, 256> table{};
    for (unsigned code = 0; code < 256; ++code)
        for (unsigned k = 0; k < 4; ++k)
            table[code] |= (((code >> k) & 1u) * kDiagonal | ((code >> (k + 4)) & 1u) * kLeft) << (8 * k);
    return table;
}();

// The full turns with the four rows in the four lanes of a vector, each
// lane doing the plain update_cell's operations; the edge turns as plainly.
template <>
__attribute__((target("avx2"))) void RowBlock<4>::fill_avx2() {
    std::size_t t = 1;
    for (; t < full_turns_from() && t < turns_end(); ++t) turn(t, true);
    if (t < full_turns_end()) {
        // Locals, so the byte stores below cannot make the compiler reload them.
        const double* const above = above_;
        const double* const above_offer = above_offer_;
        double* const below = below_;
        double* const below_offer = below_offer_;
        std::uint8_t* const s0 = steps_[0];
        std::uint8_t* const s1 = steps_[1];
        std::uint8_t* const s2 = steps_[2];
        std::uint8_t* const s3 = steps_[3];
        const double* const c0 = cells_[0];
        const double* const c1 = cells_[1];
        const double* const c2 = cells_[2];
        const double* const c3 = cells_[3];
        const std::size_t end = full_turns_end();

        __m256d value = _mm256_set_pd(front_[3].value, front_[2].value, front_[1].value, front_[0].value);
        __m256d offer = _mm256_set_pd(front_[3].offer, front_[2].offer, front_[1].offer, front_[0].offer);
        __m256d before = _mm256_set_pd(front_[3].before, front_[2].before, front_[1].before, front_[0].before);
        const __m256d gap = _mm256_set1_pd(gap_);
        for (; t < end; ++t) {
            const __m256d up = from_row_above(offer, above_offer[t]);
            const __m256d cell = _mm256_set_pd(c3[t - 4], c2[t - 3], c1[t - 2], c0[t - 1]);
            const __m256d diagonal = _mm256_add_pd(from_row_above(before, above[t - 1]), cell);
            const __m256d take_left = _mm256_cmp_pd(offer, up, _CMP_GE_OQ);
            const __m256d other = _mm256_blendv_pd(up, offer, take_left);
            const __m256d take_diagonal = _mm256_cmp_pd(diagonal, other, _CMP_GE_OQ);
            before = value;
            value = _mm256_blendv_pd(other, diagonal, take_diagonal);
            offer = _mm256_blendv_pd(other, _mm256_add_pd(diagonal, gap), take_diagonal);
            const std::uint32_t packed = kLaneSteps[static_cast<unsigned>(_mm256_movemask_pd(take_diagonal)) |
                                                    static_cast<unsigned>(_mm256_movemask_pd(take_left)) << 4];
            s0[t] = static_cast<std::uint8_t>(packed);
            s1[t - 1] = static_cast<std::uint8_t>(packed >> 8);
            s2[t - 2] = static_cast<std::uint8_t>(packed >> 16);
            s3[t - 3] = static_cast<std::uint8_t>(packed >> 24);
            below[t - 3] = last_lane(value);
            below_offer[t - 3] = last_lane(offer);
        }
        double v[4], o[4], b[4];
        _mm256_storeu_pd(v, value);
        _mm256_storeu_pd(o, offer);
        _mm256_storeu_pd(b, before);
        for (std::size_t k = 0; k < 4; ++k) front_[k] = {v[k], o[k], b[k]};
        _mm256_zeroupper();
    }
    for (; t < turns_end(); ++t) turn(t, true);
}
#endif

template <std::size_t R>
void fill_block(DpTables& t, std::size_t first, double gap) {
    RowBlock<R> block(t, first, gap);
#if defined(__x86_64__)
    if constexpr (R == 4) {
        if (t.level >= SimdLevel::Avx2 && simd_level_supported(SimdLevel::Avx2)) {
            block.fill_avx2();
            t.above.swap(t.below);
            t.above_offer.swap(t.below_offer);
            return;
        }
    }
#endif
    block.fill();
    t.above.swap(t.below);
    t.above_offer.swap(t.below_offer);
}

// Moved x residues scored against y by distance, computed row by row
// instead of stored.
struct SuperposedScores {
    std::span<const Coord> x;
    const CoordColumns& y;
    const Superposition& motion;
    double w2;
    SimdLevel level;

    void fill_row(std::size_t i, std::span<double> out) const {
        superposed_terms(apply(motion, x[i]), y, w2, out, level);
    }
};

struct SecondaryScores {
    std::string_view secx, secy;

    void fill_row(std::size_t i, std::span<double> out) const {
        const char code = secx[i];
        for (std::size_t j = 0; j < secy.size(); ++j) out[j] = secy[j] == code ? 1.0 : 0.0;
    }
};

}  // namespace

DpTables::DpTables(std::size_t len1, std::size_t len2, SimdLevel level)
    : len1(len1),
      len2(len2),
      level(level),
      steps((len1 + 1) * (len2 + 1)),
      above(len2 + 1),
      above_offer(len2 + 1),
      below(len2 + 1),
      below_offer(len2 + 1),
      cells(kBlockRows * len2) {}

namespace detail {

void dp_start(DpTables& t) {
    std::fill(t.above.begin(), t.above.end(), 0.0);
    std::fill(t.above_offer.begin(), t.above_offer.end(), 0.0);
    std::fill(t.steps.begin(), t.steps.begin() + static_cast<std::ptrdiff_t>(t.len2 + 1), std::uint8_t{0});
}

void dp_fill_rows(DpTables& t, std::size_t first, std::size_t count, double gap) {
    static_assert(DpTables::kBlockRows == 4);
    switch (count) {
        case 4: return fill_block<4>(t, first, gap);
        case 3: return fill_block<3>(t, first, gap);
        case 2: return fill_block<2>(t, first, gap);
        case 1: return fill_block<1>(t, first, gap);
        default: internal_failure("alignment block of no rows");
    }
}

void dp_traceback(const DpTables& t, std::span<std::int32_t> map) {
    check(map.size() == t.len2, "alignment map of the wrong length");
    std::fill(map.begin(), map.end(), -1);
    const std::size_t width = t.len2 + 1;
    std::size_t i = t.len1;
    std::size_t j = t.len2;
    while (i > 0 && j > 0) {
        const std::uint8_t step = t.steps[i * width + j];
        if ((step & kDiagonal) != 0) {
            map[j - 1] = static_cast<std::int32_t>(i - 1);
            --i;
            --j;
        } else if ((step & kLeft) != 0) {
            --j;
        } else {
            --i;
        }
    }
}

}  // namespace detail

void dp_align_superposed(DpTables& tables, std::span<const Coord> x, const CoordColumns& y,
                         const Superposition& motion, double w2, double gap, std::span<std::int32_t> map) {
    check(x.size() == tables.len1 && y.size() == tables.len2, "alignment tables of the wrong size");
    dp_align_scores(tables, SuperposedScores{x, y, motion, w2, tables.level}, gap, map);
}

void dp_align_secondary(DpTables& tables, std::string_view secx, std::string_view secy, double gap,
                        std::span<std::int32_t> map) {
    check(secx.size() == tables.len1 && secy.size() == tables.len2, "alignment tables of the wrong size");
    dp_align_scores(tables, SecondaryScores{secx, secy}, gap, map);
}

}  // namespace kovra::structure
