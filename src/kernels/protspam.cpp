/*
 * Computes the ProtSpam distance between two spaced-word sequences. The constructor packs each
 * pattern's don't-care offsets into one array that Shape slices, and it picks the sorted walk
 * once. distance_with then goes through the patterns one by one. For each, it walks both key lists
 * to a shared key and scores every word pair of the two equal-key blocks at the don't-care
 * offsets. It adds in the mismatches of the best significant pair, and protspam_report converts
 * the totals. Nothing is written after construction.
 */
#include "kernels/protspam.h"

#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "utils/internal_failure.h"

namespace kovra {

// clang-format off
const std::array<std::array<std::int8_t, kBlosumSize>, kBlosumSize> kBlosum62 = {{
    //  A   R   N   D   C   Q   E   G   H   I   L   K   M   F   P   S   T   W   Y   V   B   Z   X   *
    {{  4, -1, -2, -2,  0, -1, -1,  0, -2, -1, -1, -1, -1, -2, -1,  1,  0, -3, -2,  0, -2, -1,  0, -4}},  // A
    {{ -1,  5,  0, -2, -3,  1,  0, -2,  0, -3, -2,  2, -1, -3, -2, -1, -1, -3, -2, -3, -1,  0, -1, -4}},  // R
    {{ -2,  0,  6,  1, -3,  0,  0,  0,  1, -3, -3,  0, -2, -3, -2,  1,  0, -4, -2, -3,  3,  0, -1, -4}},  // N
    {{ -2, -2,  1,  6, -3,  0,  2, -1, -1, -3, -4, -1, -3, -3, -1,  0, -1, -4, -3, -3,  4,  1, -1, -4}},  // D
    {{  0, -3, -3, -3,  9, -3, -4, -3, -3, -1, -1, -3, -1, -2, -3, -1, -1, -2, -2, -1, -3, -3, -2, -4}},  // C
    {{ -1,  1,  0,  0, -3,  5,  2, -2,  0, -3, -2,  1,  0, -3, -1,  0, -1, -2, -1, -2,  0,  3, -1, -4}},  // Q
    {{ -1,  0,  0,  2, -4,  2,  5, -2,  0, -3, -3,  1, -2, -3, -1,  0, -1, -3, -2, -2,  1,  4, -1, -4}},  // E
    {{  0, -2,  0, -1, -3, -2, -2,  6, -2, -4, -4, -2, -3, -3, -2,  0, -2, -2, -3, -3, -1, -2, -1, -4}},  // G
    {{ -2,  0,  1, -1, -3,  0,  0, -2,  8, -3, -3, -1, -2, -1, -2, -1, -2, -2,  2, -3,  0,  0, -1, -4}},  // H
    {{ -1, -3, -3, -3, -1, -3, -3, -4, -3,  4,  2, -3,  1,  0, -3, -2, -1, -3, -1,  3, -3, -3, -1, -4}},  // I
    {{ -1, -2, -3, -4, -1, -2, -3, -4, -3,  2,  4, -2,  2,  0, -3, -2, -1, -2, -1,  1, -4, -3, -1, -4}},  // L
    {{ -1,  2,  0, -1, -3,  1,  1, -2, -1, -3, -2,  5, -1, -3, -1,  0, -1, -3, -2, -2,  0,  1, -1, -4}},  // K
    {{ -1, -1, -2, -3, -1,  0, -2, -3, -2,  1,  2, -1,  5,  0, -2, -1, -1, -1, -1,  1, -3, -1, -1, -4}},  // M
    {{ -2, -3, -3, -3, -2, -3, -3, -3, -1,  0,  0, -3,  0,  6, -4, -2, -2,  1,  3, -1, -3, -3, -1, -4}},  // F
    {{ -1, -2, -2, -1, -3, -1, -1, -2, -2, -3, -3, -1, -2, -4,  7, -1, -1, -4, -3, -2, -2, -1, -2, -4}},  // P
    {{  1, -1,  1,  0, -1,  0,  0,  0, -1, -2, -2,  0, -1, -2, -1,  4,  1, -3, -2, -2,  0,  0,  0, -4}},  // S
    {{  0, -1,  0, -1, -1, -1, -1, -2, -2, -1, -1, -1, -1, -2, -1,  1,  5, -2, -2,  0, -1, -1,  0, -4}},  // T
    {{ -3, -3, -4, -4, -2, -2, -3, -2, -2, -3, -2, -3, -1,  1, -4, -3, -2, 11,  2, -3, -4, -3, -2, -4}},  // W
    {{ -2, -2, -2, -3, -2, -1, -2, -3,  2, -1, -1, -2, -1,  3, -3, -2, -2,  2,  7, -1, -3, -2, -1, -4}},  // Y
    {{  0, -3, -3, -3, -1, -2, -2, -3, -3,  3,  1, -2,  1, -1, -2, -2,  0, -3, -1,  4, -3, -2, -1, -4}},  // V
    {{ -2, -1,  3,  4, -3,  0,  1, -1,  0, -3, -4,  0, -3, -3, -2,  0, -1, -4, -3, -3,  4,  1, -1, -4}},  // B
    {{ -1,  0,  0,  1, -3,  3,  4, -2,  0, -3, -3,  1, -1, -3, -1,  0, -1, -3, -2, -2,  1,  4, -1, -4}},  // Z
    {{  0, -1, -1, -1, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2,  0,  0, -2, -1, -1, -1, -1, -1, -4}},  // X
    {{ -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4,  1}},  // *
}};
// clang-format on

float protspam_report(std::uint64_t mismatches, std::uint64_t positions, ProtSpamDistance mode) noexcept {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // With nothing compared, the rate falls back to 1 and the evolutionary distance to infinity,
    // instead of dividing by zero.
    if (positions == 0) return mode == ProtSpamDistance::MismatchRate ? 1.0f : infinity;
    const double p = static_cast<double>(mismatches) / static_cast<double>(positions);
    if (mode == ProtSpamDistance::MismatchRate) return static_cast<float>(p);
    // Two roundings, never fused: the build forbids contraction.
    const double d = (-0.2 * p) * p + (1.0 - p);
    // d falls to zero or below from p of about 0.854 upward, where the log would be infinite or
    // undefined.
    if (!(d > 0.0)) return infinity;
    return -static_cast<float>(std::log(d));
}

ProtSpamKernel::ProtSpamKernel(std::vector<SWPattern> patterns, std::int32_t significance_threshold,
                               ProtSpamDistance distance)
    : patterns_(std::move(patterns)),
      significance_threshold_(significance_threshold),
      distance_(distance),
      sorted_walk_(sorted_key_walk(best_simd_level())) {
    // One Shape per pattern, in pattern order, so shapes_[i] matches word list i of each sequence.
    shapes_.reserve(patterns_.size());
    for (const SWPattern& p : patterns_) {
        // Starts as an empty offset range, which a pattern too long for any sequence keeps.
        Shape shape{p.length, dont_care_.size(), dont_care_.size()};
        // A longer pattern has no window in any sequence: its offsets would
        // never be read, and it may be far too long to list them.
        if (p.length <= MAX_SW_SEQUENCE_LENGTH) {
            // Offsets are appended back to back, so each pattern's slice is [dont_care_begin,
            // dont_care_end).
            for (std::uint64_t off : dont_care_positions(p)) dont_care_.push_back(static_cast<std::uint16_t>(off));
            shape.dont_care_end = dont_care_.size();
        }
        shapes_.push_back(shape);
    }
}

namespace {

// A sequence with fewer lists would be indexed past its pattern count.
[[noreturn]] void too_few_lists(std::size_t lists, std::size_t patterns) {
    internal_failure("a sequence holds word lists for " + std::to_string(lists) + " patterns, the ProtSpam kernel has " +
                     std::to_string(patterns) + "; sequences must be built with the kernel's pattern set");
}

[[noreturn]] void window_past_end(std::size_t pattern, std::uint64_t length, std::uint16_t pos,
                                  std::size_t residues) {
    internal_failure("a spaced word of pattern " + std::to_string(pattern) + " (length " + std::to_string(length) +
                     ") at position " + std::to_string(pos) + " runs past the end of a " + std::to_string(residues) +
                     "-residue sequence; sequences must be built with the kernel's pattern set");
}

// Checks every word start before any residue is read. The length test comes first, so residues -
// length never wraps: with 10 residues, a length-4 window may start at 0 to 6, and a length-12
// window fails at once.
void check_windows(std::span<const std::uint16_t> positions, std::size_t pattern, std::uint64_t length,
                   std::size_t residues) {
    for (std::uint16_t pos : positions)
        if (length > residues || pos > residues - length) [[unlikely]]
            window_past_end(pattern, length, pos, residues);
}

}  // namespace

float ProtSpamKernel::distance_with(AdvanceToCommonKey advance, const SWSequence& ref_sample,
                                    const SWSequence& query) const {
    // Only fewer lists than patterns fails; a sequence's extra lists are never visited.
    const std::size_t n_patterns = shapes_.size();
    if (ref_sample.pattern_count() < n_patterns) too_few_lists(ref_sample.pattern_count(), n_patterns);
    if (query.pattern_count() < n_patterns) too_few_lists(query.pattern_count(), n_patterns);

    const std::uint8_t* const r_res = ref_sample.residues().data();
    const std::uint8_t* const q_res = query.residues().data();
    std::uint64_t mismatches = 0;
    std::uint64_t positions = 0;

    for (std::size_t i = 0; i < n_patterns; ++i) {
        const std::span<const std::uint32_t> rk = ref_sample.keys(i);
        // A pattern with no reference words adds nothing, so the query lists for it are not read.
        if (rk.empty()) continue;
        const std::span<const std::uint32_t> qk = query.keys(i);
        const std::span<const std::uint16_t> rp = ref_sample.positions(i);
        const std::span<const std::uint16_t> qp = query.positions(i);
        const Shape& shape = shapes_[i];
        const std::uint16_t* const dc = dont_care_.data() + shape.dont_care_begin;
        const std::size_t n_dc = shape.dont_care_end - shape.dont_care_begin;

        // A block is a run of equal keys. Stepping past the smaller key one
        // word at a time skips whole blocks, as they share their key.
        std::size_t a = 0, b = 0;
        const std::size_t na = rk.size(), nb = qk.size();
        while (true) {
            // On ascending lists either walk stops on the same pair, so the walk passed in does
            // not change the result.
            advance(rk.data(), na, qk.data(), nb, a, b);
            if (a == na || b == nb) break;
            const std::uint32_t ka = rk[a];
            // ae and be end the two blocks of key ka; every pair across them is scored, e.g. 2
            // reference and 3 query words give 6 pairs.
            std::size_t ae = a + 1, be = b + 1;
            while (ae < na && rk[ae] == ka) ++ae;
            while (be < nb && qk[be] == ka) ++be;
            check_windows(rp.subspan(a, ae - a), i, shape.length, ref_sample.length());
            check_windows(qp.subspan(b, be - b), i, shape.length, query.length());

            // The best score at or above the threshold, the first met on ties.
            bool accepted = false;
            // The accepted flag, not best's zero start, marks a choice, so a negative score can
            // win under a negative threshold.
            std::int32_t best = 0;
            std::uint32_t best_mismatches = 0;
            for (std::size_t x = a; x < ae; ++x) {
                const std::uint8_t* const rw = r_res + rp[x];
                for (std::size_t y = b; y < be; ++y) {
                    const std::uint8_t* const qw = q_res + qp[y];
                    std::int32_t score = 0;
                    std::uint32_t mism = 0;
                    for (std::size_t k = 0; k < n_dc; ++k) {
                        const std::uint8_t ca = rw[dc[k]], cb = qw[dc[k]];
                        score += blosum62(ca, cb);
                        mism += ca != cb;
                    }
                    // Strict > keeps the first pair met among equal best scores, which makes the
                    // result depend on argument order.
                    if (score >= significance_threshold_ && (!accepted || score > best)) {
                        accepted = true;
                        best = score;
                        best_mismatches = mism;
                    }
                }
            }
            // Each block pair with a significant word pair adds its best pair's mismatches and all
            // n_dc positions once, e.g. 1 mismatch over 3 don't-care offsets adds 1 and 3.
            if (accepted) {
                mismatches += best_mismatches;
                positions += n_dc;
            }
            // Both blocks are consumed together, so each shared key is counted once per pattern.
            a = ae;
            b = be;
        }
    }
    return protspam_report(mismatches, positions, distance_);
}

}  // namespace kovra
