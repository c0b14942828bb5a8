// TanimotoBit over a word matrix laid out for counting several pairs at once.
//
// Fingerprints sit in blocks of eight: block b holds, for each word index k,
// word k of items 8b .. 8b + 7 side by side. One vector of a block is then
// one word of eight candidates, and AND-popcount against a row's word
// (broadcast) adds to eight candidates' counts lane by lane: no horizontal
// sum per pair. A row's word k is read from the same layout (8k words
// apart), so a set scored against itself needs one matrix.
//
// Only the intersection count depends on the instruction set; it is an exact
// integer, and the float steps after it (u64 to float, division, 1 - q) are
// correctly rounded in every width, so every level gives the kernel's bits.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

#include "core/exact/fast_paths.h"

namespace kovra {
namespace {

constexpr std::size_t kLanes = BitMatrixScorer::kLanes;
// Rows counted together against a pair of blocks.
constexpr std::size_t kTileRows = 4;
// Candidate blocks per pass over a row group: 1,024 candidates, which for
// 2,048-bit fingerprints is 256 KiB, well inside a core's L2.
constexpr std::size_t kTileBlocks = 128;

// TanimotoBit::kernel_distance once the intersection is known.
inline float tanimoto_bit_from_counts(std::uint64_t inter, std::uint32_t ca, std::uint32_t cb) noexcept {
    const std::uint64_t total = std::uint64_t{ca} + std::uint64_t{cb};
    const std::uint64_t u = total - inter;
    if (u == 0) return 0.0f;
    return 1.0f - static_cast<float>(inter) / static_cast<float>(u);
}

// What a tile does with the distances of a (row, block) pair: store all
// eight lanes, or keep the lanes below the threshold as edges.
struct TileJob {
    const std::uint64_t* row[kTileRows];  // word k of row r at row[r][8 k]
    std::uint32_t row_count[kTileRows];
    std::uint32_t row_id[kTileRows];
    const std::uint64_t* blocks;  // candidate layout
    const std::uint32_t* cand_counts;
    std::size_t words;
    std::size_t b0, b1;
    // Store mode: lane l of block b for row r at dist[r * dist_stride + (b - b0) * 8 + l].
    float* dist;
    std::size_t dist_stride;
    // Edge mode: candidate j of row r is kept when first[r] <= j < end and
    // its distance is below the threshold.
    float threshold;
    std::uint64_t first[kTileRows];
    std::uint64_t end;
    std::vector<Edge>* edges;  // one list per row
};

// Lanes of block b that hold candidates row r may keep.
inline unsigned valid_lanes(const TileJob& t, std::size_t r, std::size_t b) noexcept {
    const std::uint64_t base = b * kLanes;
    unsigned m = 0xFF;
    if (t.first[r] > base) m = t.first[r] - base >= kLanes ? 0u : m & (0xFFu << (t.first[r] - base));
    if (t.end < base + kLanes) m = t.end <= base ? 0u : m & ((1u << (t.end - base)) - 1u);
    return m & 0xFF;
}

// Rare: a few lanes of a block are edges.
__attribute__((noinline)) void keep_lanes(std::vector<Edge>& out, std::uint32_t i, std::size_t b, const float* d,
                                          unsigned mask) {
    for (; mask != 0; mask &= mask - 1) {
        const unsigned l = static_cast<unsigned>(std::countr_zero(mask));
        out.push_back(Edge{i, static_cast<std::uint32_t>(b * kLanes + l), d[l]});
    }
}

// Scalar finishing of R rows against one block from exact counts.
template <std::size_t R, bool kStore>
inline void finish_scalar(const TileJob& t, std::size_t b, const std::uint64_t (&inter)[R][kLanes]) {
    for (std::size_t r = 0; r < R; ++r) {
        float d[kLanes];
        unsigned below = 0;
        for (std::size_t l = 0; l < kLanes; ++l) {
            d[l] = tanimoto_bit_from_counts(inter[r][l], t.row_count[r], t.cand_counts[b * kLanes + l]);
            below |= static_cast<unsigned>(d[l] < t.threshold) << l;
        }
        if constexpr (kStore) {
            std::copy_n(d, kLanes, t.dist + r * t.dist_stride + (b - t.b0) * kLanes);
        } else {
            const unsigned keep = below & valid_lanes(t, r, b);
            if (keep != 0) keep_lanes(t.edges[r], t.row_id[r], b, d, keep);
        }
    }
}

// The same tile loop for the scalar levels, spelled out inside each level's
// own function so its popcount is inlined.
#define KOVRA_BIT_SCALAR_TILE(popcount)                                                       \
    for (std::size_t b = t.b0; b < t.b1; ++b) {                                               \
        const std::uint64_t* blk = t.blocks + b * t.words * kLanes;                           \
        std::uint64_t inter[R][kLanes] = {};                                                  \
        for (std::size_t k = 0; k < t.words; ++k) {                                           \
            const std::uint64_t* c = blk + k * kLanes;                                        \
            for (std::size_t r = 0; r < R; ++r) {                                             \
                const std::uint64_t a = t.row[r][k * kLanes];                                 \
                for (std::size_t l = 0; l < kLanes; ++l)                                      \
                    inter[r][l] += static_cast<std::uint64_t>(popcount(a & c[l]));            \
            }                                                                                 \
        }                                                                                     \
        finish_scalar<R, kStore>(t, b, inter);                                                \
    }

template <std::size_t R, bool kStore>
void tile_portable(const TileJob& t) {
    KOVRA_BIT_SCALAR_TILE(std::popcount)
}

#if defined(__x86_64__)
template <std::size_t R, bool kStore>
__attribute__((target("popcnt"))) void tile_popcnt(const TileJob& t) {
    KOVRA_BIT_SCALAR_TILE(__builtin_popcountll)
}

// Nibble-table popcount: each byte's two nibbles looked up with a shuffle.
// Byte counts of up to 31 words add up without overflow (31 * 8 < 256);
// then a sum of absolute differences folds each 64-bit lane, which is one
// candidate's count.
template <std::size_t R, bool kStore>
__attribute__((target("avx2,popcnt"))) void tile_avx2(const TileJob& t) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                           2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t b = t.b0; b < t.b1; ++b) {
        const std::uint64_t* blk = t.blocks + b * t.words * kLanes;
        __m256i acc[R][2];
        for (auto& a : acc) a[0] = a[1] = zero;
        for (std::size_t k0 = 0; k0 < t.words; k0 += 31) {
            const std::size_t k1 = std::min(t.words, k0 + 31);
            __m256i bytes[R][2];
            for (auto& x : bytes) x[0] = x[1] = zero;
            for (std::size_t k = k0; k < k1; ++k) {
                const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blk + k * kLanes));
                const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blk + k * kLanes + 4));
                for (std::size_t r = 0; r < R; ++r) {
                    const __m256i a = _mm256_set1_epi64x(static_cast<long long>(t.row[r][k * kLanes]));
                    for (std::size_t h = 0; h < 2; ++h) {
                        const __m256i v = _mm256_and_si256(a, h == 0 ? c0 : c1);
                        const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low));
                        const __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
                        bytes[r][h] = _mm256_add_epi8(bytes[r][h], _mm256_add_epi8(lo, hi));
                    }
                }
            }
            for (std::size_t r = 0; r < R; ++r)
                for (std::size_t h = 0; h < 2; ++h)
                    acc[r][h] = _mm256_add_epi64(acc[r][h], _mm256_sad_epu8(bytes[r][h], zero));
        }
        std::uint64_t inter[R][kLanes];
        for (std::size_t r = 0; r < R; ++r) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(inter[r]), acc[r][0]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(inter[r] + 4), acc[r][1]);
        }
        finish_scalar<R, kStore>(t, b, inter);
    }
}

// Counts of R rows against B neighbouring blocks stay in registers; the
// distance and the threshold test run on them in place, eight lanes at a
// time.
#define KOVRA_AVX512_BITS "avx512f,avx512dq,avx512vl,avx512vpopcntdq,popcnt"

template <bool kStore>
__attribute__((target(KOVRA_AVX512_BITS))) inline void finish_avx512(const TileJob& t, std::size_t r,
                                                                     std::size_t b, __m512i inter) {
    const __m512i cb =
        _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.cand_counts + b * kLanes)));
    const __m512i u = _mm512_sub_epi64(_mm512_add_epi64(_mm512_set1_epi64(t.row_count[r]), cb), inter);
    const __mmask8 empty = _mm512_cmpeq_epi64_mask(u, _mm512_setzero_si512());
    // Lanes with u = 0 divide 0 by 0; their result is replaced by 0.
    const __m256 q = _mm256_div_ps(_mm512_cvtepu64_ps(inter), _mm512_cvtepu64_ps(u));
    const __m256 d = _mm256_mask_mov_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), q), empty, _mm256_setzero_ps());
    if constexpr (kStore) {
        _mm256_storeu_ps(t.dist + r * t.dist_stride + (b - t.b0) * kLanes, d);
    } else {
        const unsigned below = _mm256_cmp_ps_mask(d, _mm256_set1_ps(t.threshold), _CMP_LT_OQ);
        const unsigned keep = below & valid_lanes(t, r, b);
        if (keep != 0) {
            alignas(32) float lanes[kLanes];
            _mm256_store_ps(lanes, d);
            keep_lanes(t.edges[r], t.row_id[r], b, lanes, keep);
        }
    }
}

template <std::size_t R, std::size_t B, bool kStore>
__attribute__((target(KOVRA_AVX512_BITS))) inline void blocks_avx512(const TileJob& t, std::size_t b) {
    const std::size_t block_words = t.words * kLanes;
    const std::uint64_t* blk = t.blocks + b * block_words;
    __m512i acc[R][B];
    _Pragma("GCC unroll 16") for (std::size_t r = 0; r < R; ++r)
        _Pragma("GCC unroll 16") for (std::size_t j = 0; j < B; ++j) acc[r][j] = _mm512_setzero_si512();
    for (std::size_t k = 0; k < t.words; ++k) {
        __m512i c[B];
        _Pragma("GCC unroll 16") for (std::size_t j = 0; j < B; ++j) c[j] =
            _mm512_loadu_si512(blk + j * block_words + k * kLanes);
        _Pragma("GCC unroll 16") for (std::size_t r = 0; r < R; ++r) {
            const __m512i a = _mm512_set1_epi64(static_cast<long long>(t.row[r][k * kLanes]));
            _Pragma("GCC unroll 16") for (std::size_t j = 0; j < B; ++j) acc[r][j] =
                _mm512_add_epi64(acc[r][j], _mm512_popcnt_epi64(_mm512_and_si512(a, c[j])));
        }
    }
    _Pragma("GCC unroll 16") for (std::size_t r = 0; r < R; ++r)
        _Pragma("GCC unroll 16") for (std::size_t j = 0; j < B; ++j) finish_avx512<kStore>(t, r, b + j, acc[r][j]);
}

template <std::size_t R, bool kStore>
__attribute__((target(KOVRA_AVX512_BITS))) void tile_avx512(const TileJob& t) {
    std::size_t b = t.b0;
    for (; b + 2 <= t.b1; b += 2) blocks_avx512<R, 2, kStore>(t, b);
    if (b < t.b1) blocks_avx512<R, 1, kStore>(t, b);
}
#undef KOVRA_AVX512_BITS
#endif
#undef KOVRA_BIT_SCALAR_TILE

template <bool kStore>
void run_tile(SimdLevel level, const TileJob& t, std::size_t rows) {
    // Full quads, and single rows for the rest.
    auto at = [level]<std::size_t R>(const TileJob& job) {
#if defined(__x86_64__)
        switch (level) {
            case SimdLevel::Avx512: return tile_avx512<R, kStore>(job);
            case SimdLevel::Avx2: return tile_avx2<R, kStore>(job);
            case SimdLevel::Popcnt: return tile_popcnt<R, kStore>(job);
            case SimdLevel::Portable: break;
        }
#endif
        tile_portable<R, kStore>(job);
    };
    if (rows == kTileRows) return at.template operator()<kTileRows>(t);
    TileJob one = t;
    for (std::size_t r = 0; r < rows; ++r) {
        one.row[0] = t.row[r];
        one.row_count[0] = t.row_count[r];
        one.row_id[0] = t.row_id[r];
        one.first[0] = t.first[r];
        if constexpr (kStore) one.dist = t.dist + r * t.dist_stride;
        else one.edges = t.edges + r;
        at.template operator()<1>(one);
    }
}

}  // namespace

void BitMatrixScorer::FreeWords::operator()(std::uint64_t* p) const noexcept { std::free(p); }

BitMatrixScorer::Layout BitMatrixScorer::pack(std::span<const BitFingerprint> items, std::size_t words) {
    Layout out;
    const std::size_t n_blocks = (items.size() + kLanes - 1) / kLanes;
    const std::size_t n_words = n_blocks * words * kLanes;
    // 64-byte aligned so a block row is one cache line; lanes past the last
    // item stay zero, with count 0.
    const std::size_t bytes = std::max<std::size_t>(64, (n_words * sizeof(std::uint64_t) + 63) / 64 * 64);
    out.words.reset(static_cast<std::uint64_t*>(std::aligned_alloc(64, bytes)));
    if (!out.words) throw std::bad_alloc();
    std::fill_n(out.words.get(), bytes / sizeof(std::uint64_t), std::uint64_t{0});
    out.counts.assign(n_blocks * kLanes, 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::uint64_t* dst = out.words.get() + (i / kLanes) * words * kLanes + (i % kLanes);
        const std::uint64_t* src = items[i].words().data();
        for (std::size_t k = 0; k < words; ++k) dst[k * kLanes] = src[k];
        out.counts[i] = items[i].count();
    }
    out.size = items.size();
    return out;
}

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
    rows_ = pack(rows, words_);
    // The edge loop scores a set against itself: one matrix serves both sides.
    if (rows.data() != cands.data() || rows.size() != cands.size()) cands_ = pack(cands, words_);
}

const BitMatrixScorer::Layout& BitMatrixScorer::cand_layout() const noexcept {
    return cands_.words ? cands_ : rows_;
}

void BitMatrixScorer::score(std::size_t r0, std::size_t rows, std::size_t c0, std::size_t c1, float* out,
                            std::size_t stride) const {
    if (c0 >= c1 || rows == 0) return;
    const Layout& cl = cand_layout();
    alignas(64) float dist[kTileRows * kTileBlocks * kLanes];
    TileJob t{};
    t.blocks = cl.words.get();
    t.cand_counts = cl.counts.data();
    t.words = words_;
    t.dist = dist;
    t.dist_stride = kTileBlocks * kLanes;
    for (std::size_t bs = c0 / kLanes; bs * kLanes < c1; bs += kTileBlocks) {
        t.b0 = bs;
        t.b1 = std::min(bs + kTileBlocks, (c1 + kLanes - 1) / kLanes);
        const std::size_t lo = std::max(c0, bs * kLanes), hi = std::min(c1, t.b1 * kLanes);
        for (std::size_t rq = 0; rq < rows; rq += kTileRows) {
            const std::size_t n = std::min(kTileRows, rows - rq);
            for (std::size_t r = 0; r < n; ++r) {
                const std::size_t i = r0 + rq + r;
                t.row[r] = rows_.words.get() + (i / kLanes) * words_ * kLanes + (i % kLanes);
                t.row_count[r] = rows_.counts[i];
            }
            run_tile<true>(level_, t, n);
            for (std::size_t r = 0; r < n; ++r)
                std::copy(dist + r * t.dist_stride + (lo - bs * kLanes), dist + r * t.dist_stride + (hi - bs * kLanes),
                          out + (rq + r) * stride + (lo - c0));
        }
    }
}

void BitMatrixScorer::scan_edges(std::size_t r0, std::size_t rows, float threshold,
                                 std::span<std::vector<Edge>> edges) const {
    const Layout& cl = cand_layout();
    const std::size_t n_blocks = (cl.size + kLanes - 1) / kLanes;
    TileJob t{};
    t.blocks = cl.words.get();
    t.cand_counts = cl.counts.data();
    t.words = words_;
    t.threshold = threshold;
    t.end = cl.size;
    // Candidate tiles outermost, so a tile is read into cache once for the
    // whole row group; each row's edges still come out in candidate order.
    for (std::size_t bs = (r0 + 1) / kLanes; bs < n_blocks; bs += kTileBlocks) {
        const std::size_t be = std::min(n_blocks, bs + kTileBlocks);
        for (std::size_t rq = 0; rq < rows; rq += kTileRows) {
            const std::size_t n = std::min(kTileRows, rows - rq);
            // Candidates up to the quad's first row lie behind every row of it.
            t.b0 = std::max(bs, (r0 + rq + 1) / kLanes);
            t.b1 = be;
            if (t.b0 >= t.b1) continue;
            for (std::size_t r = 0; r < n; ++r) {
                const std::size_t i = r0 + rq + r;
                t.row[r] = rows_.words.get() + (i / kLanes) * words_ * kLanes + (i % kLanes);
                t.row_count[r] = rows_.counts[i];
                t.row_id[r] = static_cast<std::uint32_t>(i);
                t.first[r] = i + 1;
            }
            t.edges = edges.data() + rq;
            run_tile<false>(level_, t, n);
        }
    }
}

}  // namespace kovra
