// Pair scorers (see scored_search.h) that compute the same bits as the plain
// kernel_distance loop, only faster:
//
// - VectorBlockScorer (L1, L2, Cosine over vectors of one common length):
//   candidates packed in blocks of 16 lanes, element-major (VectorBlocks), so
//   one SIMD lane holds one candidate and sums its own pair in index order
//   from -0.0f, exactly as the scalar loop does; on AVX-512 eight rows run
//   against two blocks per pass. Scored against themselves, the rows are read
//   from the packed candidates. Cosine norms are summed once per item by the
//   kernel's own loop.
// - BitMatrixScorer (TanimotoBit over fingerprints of one common word
//   count): fingerprints packed eight to a block, word-interleaved, so one
//   vector popcount counts eight pairs; the counts stay in registers through
//   the distance and, for edges, the threshold test. Intersections are
//   integers, so the float formula after them gives the same bits.
// - SparseRealScorer (TanimotoReal over mostly-zero count vectors): the dot
//   product visits only the positions where the row item is not zero. See
//   sparse_real_scorer.cpp for why that is exact and when it steps back to
//   the full loop.
//
// with_best_scorer picks the scorer for a kernel and dataset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "core/edge.h"
#include "core/exact/scored_search.h"
#include "core/exact/simd_level.h"
#include "core/exact/vector_blocks.h"
#include "kernels/kernel.h"
#include "kernels/tanimoto.h"
#include "kernels/vectors.h"
#include "utils/fingerprints.h"
#include "utils/vector.h"

namespace kovra {

enum class VectorMetric : std::uint8_t { L1, L2, Cosine };

class VectorBlockScorer {
public:
    static constexpr std::size_t kRows = 16;
    static constexpr std::size_t kLanes = VectorBlocks::kLanes;

    // Every item of both sets has the same, non-zero length.
    static bool applies(std::span<const Vector> rows, std::span<const Vector> cands) noexcept;

    // Rows scored against candidates. The candidates are packed; when the
    // rows are the candidates (the same span), the rows are read from that
    // packed copy too, so the values are copied once.
    VectorBlockScorer(VectorMetric metric, std::span<const Vector> rows, std::span<const Vector> cands,
                      SimdLevel level);
    // Packed items (items.dim() >= 1) scored against themselves, read in
    // place: the caller keeps `items` alive and unchanged while the scorer
    // is used.
    VectorBlockScorer(VectorMetric metric, const VectorBlocks& items, SimdLevel level);

    void score(std::size_t r0, std::size_t rows, std::size_t c0, std::size_t c1, float* out,
               std::size_t stride) const;

private:
    void take_norms();

    VectorMetric metric_;
    SimdLevel level_;
    std::size_t dim_ = 0;
    std::size_t n_rows_ = 0;
    std::unique_ptr<const VectorBlocks> owned_;  // the packed candidates, when packed here
    const VectorBlocks* cands_ = nullptr;
    bool rows_packed_ = true;              // the rows are the packed candidates
    std::span<const Vector> row_vectors_;  // else the rows
    // Cosine only: squared norms and their square roots; the candidates'
    // padded to whole blocks.
    std::vector<float> row_norms_, row_roots_;
    std::vector<float> cand_norms_, cand_roots_;
};

// The dense-vector kernels, and the metric of each.
template <class K>
inline constexpr bool is_vector_kernel_v = std::is_same_v<K, L1> || std::is_same_v<K, L2> || std::is_same_v<K, Cosine>;
template <class K>
    requires is_vector_kernel_v<K>
inline constexpr VectorMetric vector_metric_v = std::is_same_v<K, L1>   ? VectorMetric::L1
                                                : std::is_same_v<K, L2> ? VectorMetric::L2
                                                                        : VectorMetric::Cosine;

class BitMatrixScorer {
public:
    static constexpr std::size_t kRows = 8;
    // Candidates per block of the layout (one 512-bit vector of words).
    static constexpr std::size_t kLanes = 8;
    // Rows per call of scan_edges: their words stay in L1 while a tile of
    // candidates streams past them.
    static constexpr std::size_t kEdgeRows = 64;

    // Every fingerprint of both sets has the same number of words.
    static bool applies(std::span<const BitFingerprint> rows, std::span<const BitFingerprint> cands) noexcept;

    BitMatrixScorer(std::span<const BitFingerprint> rows, std::span<const BitFingerprint> cands, SimdLevel level);

    void score(std::size_t r0, std::size_t rows, std::size_t c0, std::size_t c1, float* out,
               std::size_t stride) const;

    // Appends to edges[r] every Edge{i, j, d} with i = r0 + r, i < j < number
    // of candidates and d below the threshold, in increasing j: the edge
    // loop's distance and threshold test in one pass, without a buffer of
    // distances.
    void scan_edges(std::size_t r0, std::size_t rows, float threshold, std::span<std::vector<Edge>> edges) const;

private:
    // Frees the 64-byte aligned word array.
    struct FreeWords {
        void operator()(std::uint64_t* p) const noexcept;
    };
    // Items in blocks of kLanes: block b holds word k of items
    // kLanes b .. kLanes b + kLanes - 1 side by side, for every k.
    struct Layout {
        std::unique_ptr<std::uint64_t[], FreeWords> words;
        std::vector<std::uint32_t> counts;  // padded to whole blocks with 0
        std::size_t size = 0;
    };
    static Layout pack(std::span<const BitFingerprint> items, std::size_t words);
    const Layout& cand_layout() const noexcept;

    SimdLevel level_;
    std::size_t words_ = 0;
    Layout rows_;
    Layout cands_;  // empty when the candidates are the rows
};

class SparseRealScorer {
public:
    static constexpr std::size_t kRows = 1;

    // At most half of the rows' values are non-zero, so skipping pays.
    static bool applies(std::span<const RealFingerprint> rows) noexcept;

    SparseRealScorer(std::span<const RealFingerprint> rows, std::span<const RealFingerprint> cands);

    void score(std::size_t r0, std::size_t rows, std::size_t c0, std::size_t c1, float* out,
               std::size_t stride) const;

private:
    std::span<const RealFingerprint> rows_;
    std::span<const RealFingerprint> cands_;
    std::vector<std::size_t> nz_offsets_;    // row r: nz_index_[nz_offsets_[r] .. nz_offsets_[r + 1])
    std::vector<std::size_t> nz_index_;      // positions whose value is not zero (NaN included), ascending
    std::vector<std::uint8_t> cand_finite_;  // every value of the candidate is finite
};

// Calls f with the fastest scorer for the kernel and the two item sets (rows
// scored against candidates), or with the generic one when no fast path
// applies; returns f's result. The one place fast paths are chosen.
template <Kernel K, class F>
decltype(auto) with_best_scorer(const K& kernel, std::span<const typename K::item_type> rows,
                                std::span<const typename K::item_type> cands, SimdLevel level, F&& f) {
    if constexpr (is_vector_kernel_v<K>) {
        if (VectorBlockScorer::applies(rows, cands))
            return f(VectorBlockScorer(vector_metric_v<K>, rows, cands, level));
    } else if constexpr (std::is_same_v<K, TanimotoBit>) {
        if (BitMatrixScorer::applies(rows, cands)) return f(BitMatrixScorer(rows, cands, level));
    } else if constexpr (std::is_same_v<K, TanimotoReal>) {
        if (SparseRealScorer::applies(rows)) return f(SparseRealScorer(rows, cands));
    }
    return f(GenericScorer<K>(kernel, rows, cands));
}

}  // namespace kovra
