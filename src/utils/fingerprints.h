// Molecular fingerprints: a dense bit set with its popcount cached, and a
// dense array of 32-bit counts with its squared norm cached. Both are built
// once and never change; the caches let a Tanimoto distance read only the
// pairwise term.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "utils/error.h"

namespace kovra {

// Bit i lives in word i / 64 at bit i % 64 (bit 0 the least significant).
// Up to 32 words (2,048 bits) sit inside the record; longer sets go to the heap.
class BitWords {
public:
    static constexpr std::size_t kInlineWords = 32;
    // The popcount is cached as a u32, so longer sets cannot be counted.
    static constexpr std::uint64_t kMaxLen = 0xFFFF'FFFFull;

    BitWords() noexcept = default;
    BitWords(const BitWords& other);
    BitWords(BitWords&& other) noexcept;
    BitWords& operator=(const BitWords& other);
    BitWords& operator=(BitWords&& other) noexcept;
    ~BitWords() = default;

    // ceil(len / 64) zero words. A len above kMaxLen is refused (ValueError);
    // an allocation the machine refuses throws std::bad_alloc.
    static Result<BitWords> with_len(std::uint64_t len);

    std::uint64_t len() const noexcept { return len_; }
    std::size_t word_count() const noexcept { return n_words_; }
    bool is_inline() const noexcept { return n_words_ <= kInlineWords; }
    std::span<const std::uint64_t> words() const noexcept { return {word_data(), n_words_}; }

    // Sets bit pos; pos must lie inside the word array (64 * word_count).
    void set(std::uint64_t pos) noexcept {
        word_data()[pos >> 6] |= std::uint64_t{1} << (pos & 63);
    }
    // Bit pos, false at or beyond len.
    bool test(std::uint64_t pos) const noexcept {
        return pos < len_ && ((word_data()[pos >> 6] >> (pos & 63)) & 1u) != 0;
    }

    // Positions of the set bits below len, ascending.
    template <class F>
    void for_each_one(F&& f) const {
        const std::uint64_t* w = word_data();
        for (std::size_t k = 0; k < n_words_; ++k) {
            std::uint64_t bits = w[k];
            while (bits != 0) {
                std::uint64_t pos = std::uint64_t{k} * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
                if (pos >= len_) return;
                f(pos);
                bits &= bits - 1;
            }
        }
    }
    std::vector<std::uint64_t> ones() const;

    // One 0/1 byte per position start .. start + out.size() - 1; positions at
    // or beyond len give 0.
    void bits_to_bools(std::uint64_t start, std::span<std::uint8_t> out) const noexcept;

    friend bool operator==(const BitWords& a, const BitWords& b) noexcept;

private:
    struct FreeWords {
        void operator()(std::uint64_t* p) const noexcept { std::free(p); }
    };

    const std::uint64_t* word_data() const noexcept { return is_inline() ? inline_ : heap_.get(); }
    std::uint64_t* word_data() noexcept { return is_inline() ? inline_ : heap_.get(); }
    void copy_from(const BitWords& other);

    std::uint64_t len_ = 0;
    std::size_t n_words_ = 0;
    std::unique_ptr<std::uint64_t[], FreeWords> heap_;
    std::uint64_t inline_[kInlineWords] = {};
};

class BitFingerprint {
public:
    BitFingerprint() noexcept = default;

    // Wraps the words and caches the popcount over every word.
    static BitFingerprint from_bits(BitWords bits) noexcept;

    // len = number of entries; bit i is set iff entry i is not zero. Serves
    // lists of bools and uint8/bool array buffers alike.
    static Result<BitFingerprint> from_bools(std::span<const std::uint8_t> bools);

    // A set of len bits with the given positions set, in the order given
    // (duplicates are harmless). A position at or beyond len but still inside
    // the last word is refused with ValueError; one past the word array ends
    // with an internal failure.
    static Result<BitFingerprint> from_on_bits(std::uint64_t len, std::span<const std::uint64_t> positions);
    static Result<BitFingerprint> from_on_bits(std::uint64_t len, std::span<const std::uint32_t> positions);

    // Raw words; their number must be ceil(len / 64) and no bit at or beyond
    // len may be set.
    static Result<BitFingerprint> from_words(std::uint64_t len, std::span<const std::uint64_t> words);

    // count distinct positions drawn uniformly from 0 .. len - 1, from the
    // calling thread's generator (seeded by the operating system).
    // ValueError "count ({count}) must be <= len ({len})" when count > len.
    static Result<BitFingerprint> random(std::uint64_t len, std::uint64_t count);

    const BitWords& bits() const noexcept { return bits_; }
    std::span<const std::uint64_t> words() const noexcept { return bits_.words(); }
    std::uint64_t len() const noexcept { return bits_.len(); }
    std::uint32_t count() const noexcept { return count_; }

    std::vector<std::uint8_t> to_bools() const;
    std::vector<std::uint64_t> on_bits() const { return bits_.ones(); }

private:
    BitWords bits_;
    std::uint32_t count_ = 0;
};

// One entry of a sparse count vector: position and count.
struct SparseCount {
    std::uint64_t index;
    std::int64_t count;
};

// One entry of the sparse export of a RealFingerprint.
struct IndexedCount {
    std::uint64_t index;
    std::uint32_t count;
};

class RealFingerprint {
public:
    // Longest sparse count vector accepted as a dense fingerprint (2^24).
    static constexpr std::uint64_t kMaxSparseLen = 16777216;

    RealFingerprint() noexcept = default;

    // Wraps the values and caches their squared norm.
    static RealFingerprint from_values(std::vector<float> values) noexcept;
    // Each double rounded to the nearest float.
    static RealFingerprint from_doubles(std::span<const double> values);

    // TypeError when a sparse count vector of length n cannot be held densely.
    static Result<void> check_sparse_length(std::uint64_t n);
    // n zeros, then values[index] = count (rounded to the nearest float) for
    // every entry with index < n; entries at or beyond n are ignored. Checks
    // the length first.
    static Result<RealFingerprint> from_sparse(std::uint64_t n, std::span<const SparseCount> entries);

    std::span<const float> values() const noexcept { return values_; }
    const float* data() const noexcept { return values_.data(); }
    std::size_t size() const noexcept { return values_.size(); }
    float norm_sq() const noexcept { return norm_sq_; }

    // The values widened exactly to doubles, for the Python list export.
    std::vector<double> to_list() const { return {values_.begin(), values_.end()}; }
    // Every value that does not compare equal to 0 (NaN included), ascending,
    // as a saturating u32 count.
    std::vector<IndexedCount> nonzero_counts() const;

private:
    std::vector<float> values_;
    float norm_sq_ = -0.0f;
};

// Truncation toward zero with saturation: NaN and negative values give 0,
// values at or above 4294967295 give 4294967295.
inline std::uint32_t saturating_count(float x) noexcept {
    if (!(x > 0.0f)) return 0;
    if (x >= 4294967296.0f) return 0xFFFF'FFFFu;
    return static_cast<std::uint32_t>(x);
}

}  // namespace kovra
