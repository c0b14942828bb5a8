// TanimotoBit over a word matrix. Only the intersection count depends on the
// instruction set; it is an exact integer, and the float formula after it is
// the kernel's own, so every level gives the same bits.
#include <immintrin.h>

#include <algorithm>
#include <bit>

#include "core/exact/fast_paths.h"

namespace kovra {
namespace {

// TanimotoBit::kernel_distance once the intersection is known.
inline float tanimoto_bit_from_counts(std::uint64_t inter, std::uint32_t ca, std::uint32_t cb) noexcept {
    const std::uint64_t total = std::uint64_t{ca} + std::uint64_t{cb};
    const std::uint64_t u = total - inter;
    if (u == 0) return 0.0f;
    return 1.0f - static_cast<float>(inter) / static_cast<float>(u);
}

struct Tile {
    const std::uint64_t* const* rows;  // word rows of the row items
    const std::uint32_t* row_counts;
    std::size_t n_rows;
    const std::uint64_t* cands;  // word matrix of the candidates
    const std::uint32_t* cand_counts;
    std::size_t words;
    std::size_t c0, c1;
    float* out;
    std::size_t stride;
};

// The same tile loop for every level, spelled out inside each level's own
// function so the level's intersection count is inlined into it.
#define KOVRA_BIT_TILE_LOOP(count)                                                                     \
    for (std::size_t c = t.c0; c < t.c1; ++c) {                                                        \
        const std::uint64_t* b = t.cands + c * t.words;                                                \
        for (std::size_t r = 0; r < t.n_rows; ++r)                                                     \
            t.out[r * t.stride + (c - t.c0)] =                                                         \
                tanimoto_bit_from_counts(count(t.rows[r], b, t.words), t.row_counts[r], t.cand_counts[c]); \
    }

inline std::uint64_t and_count_portable(const std::uint64_t* a, const std::uint64_t* b, std::size_t w) noexcept {
    std::uint64_t n = 0;
    for (std::size_t k = 0; k < w; ++k) n += static_cast<std::uint64_t>(std::popcount(a[k] & b[k]));
    return n;
}

void tile_portable(const Tile& t) noexcept { KOVRA_BIT_TILE_LOOP(and_count_portable) }

#if defined(__x86_64__)
__attribute__((target("popcnt"))) inline std::uint64_t and_count_popcnt(const std::uint64_t* a,
                                                                        const std::uint64_t* b,
                                                                        std::size_t w) noexcept {
    std::uint64_t n = 0;
    for (std::size_t k = 0; k < w; ++k) n += static_cast<std::uint64_t>(__builtin_popcountll(a[k] & b[k]));
    return n;
}

__attribute__((target("popcnt"))) void tile_popcnt(const Tile& t) noexcept { KOVRA_BIT_TILE_LOOP(and_count_popcnt) }

// Nibble-table popcount: each byte's two nibbles looked up with a shuffle,
// byte counts summed into 64-bit lanes with a sum of absolute differences.
__attribute__((target("avx2,popcnt"))) inline std::uint64_t and_count_avx2(const std::uint64_t* a,
                                                                          const std::uint64_t* b,
                                                                          std::size_t w) noexcept {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                           2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f);
    __m256i acc = _mm256_setzero_si256();
    std::size_t k = 0;
    for (; k + 4 <= w; k += 4) {
        const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k)));
        const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low));
        const __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_add_epi8(lo, hi), _mm256_setzero_si256()));
    }
    std::uint64_t n = static_cast<std::uint64_t>(_mm256_extract_epi64(acc, 0)) +
                      static_cast<std::uint64_t>(_mm256_extract_epi64(acc, 1)) +
                      static_cast<std::uint64_t>(_mm256_extract_epi64(acc, 2)) +
                      static_cast<std::uint64_t>(_mm256_extract_epi64(acc, 3));
    for (; k < w; ++k) n += static_cast<std::uint64_t>(__builtin_popcountll(a[k] & b[k]));
    return n;
}

__attribute__((target("avx2,popcnt"))) void tile_avx2(const Tile& t) noexcept { KOVRA_BIT_TILE_LOOP(and_count_avx2) }

__attribute__((target("avx512f,avx512vpopcntdq"))) inline std::uint64_t and_count_avx512(const std::uint64_t* a,
                                                                                        const std::uint64_t* b,
                                                                                        std::size_t w) noexcept {
    __m512i acc = _mm512_setzero_si512();
    std::size_t k = 0;
    for (; k + 8 <= w; k += 8)
        acc = _mm512_add_epi64(acc, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_loadu_si512(a + k),
                                                                         _mm512_loadu_si512(b + k))));
    if (k < w) {
        const __mmask8 m = static_cast<__mmask8>((1u << (w - k)) - 1u);
        acc = _mm512_add_epi64(acc, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_maskz_loadu_epi64(m, a + k),
                                                                         _mm512_maskz_loadu_epi64(m, b + k))));
    }
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, acc);
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

__attribute__((target("avx512f,avx512vpopcntdq,popcnt"))) void tile_avx512(const Tile& t) noexcept {
    KOVRA_BIT_TILE_LOOP(and_count_avx512)
}
#endif
#undef KOVRA_BIT_TILE_LOOP

void score_tile_at(SimdLevel level, const Tile& t) noexcept {
#if defined(__x86_64__)
    switch (level) {
        case SimdLevel::Avx512: return tile_avx512(t);
        case SimdLevel::Avx2: return tile_avx2(t);
        case SimdLevel::Popcnt: return tile_popcnt(t);
        case SimdLevel::Portable: break;
    }
#endif
    (void)level;
    tile_portable(t);
}

void pack_words(std::span<const BitFingerprint> items, std::size_t words, std::vector<std::uint64_t>& matrix,
                std::vector<std::uint32_t>& counts) {
    matrix.resize(items.size() * words);
    counts.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::copy_n(items[i].words().data(), words, matrix.data() + i * words);
        counts[i] = items[i].count();
    }
}

}  // namespace

bool BitMatrixScorer::applies(std::span<const BitFingerprint> rows, std::span<const BitFingerprint> cands) noexcept {
    const std::span<const BitFingerprint> first = rows.empty() ? cands : rows;
    if (first.empty()) return false;
    const std::size_t words = first[0].words().size();
    auto same = [words](const BitFingerprint& f) { return f.words().size() == words; };
    return std::all_of(rows.begin(), rows.end(), same) && std::all_of(cands.begin(), cands.end(), same);
}

BitMatrixScorer::BitMatrixScorer(std::span<const BitFingerprint> rows, std::span<const BitFingerprint> cands,
                                 SimdLevel level)
    : level_(popcount_level(level)) {
    words_ = !rows.empty() ? rows[0].words().size() : (!cands.empty() ? cands[0].words().size() : 0);
    pack_words(rows, words_, row_words_, row_counts_);
    // The edge loop scores a set against itself: one matrix serves both sides.
    if (rows.data() != cands.data() || rows.size() != cands.size())
        pack_words(cands, words_, cand_words_, cand_counts_);
}

void BitMatrixScorer::score(std::size_t r0, std::size_t rows, std::size_t c0, std::size_t c1, float* out,
                            std::size_t stride) const {
    if (c0 >= c1 || rows == 0) return;
    const bool shared = cand_counts_.empty() && !row_counts_.empty();
    const std::uint64_t* cands = shared ? row_words_.data() : cand_words_.data();
    const std::uint32_t* cand_counts = shared ? row_counts_.data() : cand_counts_.data();
    const std::uint64_t* ptrs[kRows];
    for (std::size_t r0q = 0; r0q < rows; r0q += kRows) {
        const std::size_t n = std::min(kRows, rows - r0q);
        for (std::size_t r = 0; r < n; ++r) ptrs[r] = row_words_.data() + (r0 + r0q + r) * words_;
        const Tile t{ptrs, row_counts_.data() + r0 + r0q, n, cands, cand_counts, words_, c0, c1,
                     out + r0q * stride, stride};
        score_tile_at(level_, t);
    }
}

}  // namespace kovra
