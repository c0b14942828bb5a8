/*
 * Builds, copies and compares fingerprints. BitWords keeps len bits in 64-bit words, either inline
 * or in a malloc/calloc block held by heap_. Each BitFingerprint factory shown gets its words from
 * BitWords::with_len, sets only bits below len, and hands them to from_bits, which caches the
 * popcount. RealFingerprint::from_values likewise caches the squared norm, summed with add_first
 * from -0.0f in index order.
 */
#include "utils/fingerprints.h"

#include <bit>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "utils/f32.h"
#include "utils/ordered_float_ops.h"
#include "utils/internal_failure.h"
#include "utils/thread_rng.h"

namespace kovra {
namespace {

std::size_t words_for(std::uint64_t len) noexcept {
    // Words needed for len bits, rounded up: 64 gives 1, 65 gives 2, and 0 gives 0.
    return static_cast<std::size_t>(len / 64 + (len % 64 != 0 ? 1 : 0));
}

Unexpected<Error> too_long(std::uint64_t len) {
    return value_error("fingerprint length " + std::to_string(len) + " exceeds the largest supported length of " +
                       std::to_string(BitWords::kMaxLen) + " bits");
}

template <class Pos>
Result<BitFingerprint> on_bits_impl(std::uint64_t len, std::span<const Pos> positions) {
    Result<BitWords> made = BitWords::with_len(len);
    if (!made) return Unexpected{std::move(made).error()};
    BitWords bits = std::move(made).value();
    const std::uint64_t capacity = std::uint64_t{bits.word_count()} * 64;
    for (Pos p : positions) {
        const std::uint64_t pos = p;
        // Positions at or past the word array go to internal_failure before the length check. For
        // len 100 (128 bits of words), 110 is a ValueError and 130 an internal failure.
        if (pos >= capacity)
            internal_failure("on-bit " + std::to_string(pos) + " lies past the word array of a " + std::to_string(len) +
                             "-bit fingerprint");
        // Inside the last word but past len: the bit would count in the
        // distance while every export hides it.
        if (pos >= len)
            return value_error("on-bit " + std::to_string(pos) + " is not below the fingerprint length " +
                               std::to_string(len));
        // A repeated position sets the same bit again, so the cached count counts distinct
        // positions.
        bits.set(pos);
    }
    return BitFingerprint::from_bits(std::move(bits));
}

}  // namespace

BitWords::BitWords(const BitWords& other) { copy_from(other); }

BitWords::BitWords(BitWords&& other) noexcept
    : len_(other.len_), n_words_(other.n_words_), heap_(std::move(other.heap_)) {
    // Moving heap_ does not carry inline words, so they are copied here.
    if (is_inline()) std::memcpy(inline_, other.inline_, n_words_ * sizeof(std::uint64_t));
    // The source is left with zero length and zero words.
    other.len_ = 0;
    other.n_words_ = 0;
}

BitWords& BitWords::operator=(const BitWords& other) {
    if (this != &other) {
        // Copies first and then moves in, so if copy_from throws std::bad_alloc, *this is left
        // untouched.
        BitWords copy(other);
        *this = std::move(copy);
    }
    return *this;
}

BitWords& BitWords::operator=(BitWords&& other) noexcept {
    if (this != &other) {
        len_ = other.len_;
        n_words_ = other.n_words_;
        heap_ = std::move(other.heap_);
        if (is_inline()) std::memcpy(inline_, other.inline_, n_words_ * sizeof(std::uint64_t));
        other.len_ = 0;
        other.n_words_ = 0;
    }
    return *this;
}

void BitWords::copy_from(const BitWords& other) {
    if (!other.is_inline()) {
        auto* p = static_cast<std::uint64_t*>(std::malloc(other.n_words_ * sizeof(std::uint64_t)));
        if (p == nullptr) throw std::bad_alloc();
        std::memcpy(p, other.heap_.get(), other.n_words_ * sizeof(std::uint64_t));
        heap_.reset(p);
    } else {
        std::memcpy(inline_, other.inline_, other.n_words_ * sizeof(std::uint64_t));
    }
    len_ = other.len_;
    n_words_ = other.n_words_;
}

Result<BitWords> BitWords::with_len(std::uint64_t len) {
    // Lengths above kMaxLen return a ValueError; a failed allocation throws std::bad_alloc
    // instead.
    if (len > kMaxLen) return too_long(len);
    BitWords out;
    out.len_ = len;
    out.n_words_ = words_for(len);
    if (!out.is_inline()) {
        // calloc hands back zeroed pages without touching them.
        auto* p = static_cast<std::uint64_t*>(std::calloc(out.n_words_, sizeof(std::uint64_t)));
        if (p == nullptr) throw std::bad_alloc();
        out.heap_.reset(p);
    }
    return out;
}

std::vector<std::uint64_t> BitWords::ones() const {
    std::vector<std::uint64_t> out;
    for_each_one([&](std::uint64_t pos) { out.push_back(pos); });
    return out;
}

void BitWords::bits_to_bools(std::uint64_t start, std::span<std::uint8_t> out) const noexcept {
    // Bit start + i lands in out[i] as 0 or 1; the caller sizes out.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = test(start + i) ? 1 : 0;
}

bool operator==(const BitWords& a, const BitWords& b) noexcept {
    if (a.len_ != b.len_ || a.n_words_ != b.n_words_) return false;
    // Length and word count must match before the raw words are compared; zero words compare equal
    // without touching storage.
    return a.n_words_ == 0 || std::memcmp(a.word_data(), b.word_data(), a.n_words_ * sizeof(std::uint64_t)) == 0;
}

BitFingerprint BitFingerprint::from_bits(BitWords bits) noexcept {
    BitFingerprint fp;
    // At most kMaxLen bits can be set below len; spare bits of the last word
    // are never set by the constructors, so the sum fits.
    std::uint64_t count = 0;
    for (std::uint64_t w : bits.words()) count += static_cast<std::uint64_t>(std::popcount(w));
    fp.count_ = static_cast<std::uint32_t>(count);
    fp.bits_ = std::move(bits);
    return fp;
}

Result<BitFingerprint> BitFingerprint::from_bools(std::span<const std::uint8_t> bools) {
    Result<BitWords> made = BitWords::with_len(bools.size());
    if (!made) return Unexpected{std::move(made).error()};
    BitWords bits = std::move(made).value();
    for (std::size_t i = 0; i < bools.size(); ++i)
        if (bools[i] != 0) bits.set(i);
    return from_bits(std::move(bits));
}

Result<BitFingerprint> BitFingerprint::from_on_bits(std::uint64_t len, std::span<const std::uint64_t> positions) {
    return on_bits_impl(len, positions);
}

Result<BitFingerprint> BitFingerprint::from_on_bits(std::uint64_t len, std::span<const std::uint32_t> positions) {
    return on_bits_impl(len, positions);
}

Result<BitFingerprint> BitFingerprint::from_words(std::uint64_t len, std::span<const std::uint64_t> words) {
    if (len > BitWords::kMaxLen) return too_long(len);
    if (words.size() != words_for(len))
        return value_error("a fingerprint of " + std::to_string(len) + " bits needs " +
                           std::to_string(words_for(len)) + " words, got " + std::to_string(words.size()));
    // Spare bits of the last word must be zero. For len 70, two words are needed and words.back()
    // >> 6 must be 0.
    if (len % 64 != 0 && (words.back() >> (len % 64)) != 0)
        return value_error("bits at or beyond the fingerprint length " + std::to_string(len) + " are set");
    Result<BitWords> made = BitWords::with_len(len);
    if (!made) return Unexpected{std::move(made).error()};
    BitWords bits = std::move(made).value();
    for (std::size_t k = 0; k < words.size(); ++k) {
        std::uint64_t w = words[k];
        // Sets each on-bit lowest first: countr_zero finds it and w &= w - 1 clears it.
        while (w != 0) {
            bits.set(std::uint64_t{k} * 64 + static_cast<std::uint64_t>(std::countr_zero(w)));
            w &= w - 1;
        }
    }
    return from_bits(std::move(bits));
}

Result<BitFingerprint> BitFingerprint::random(std::uint64_t len, std::uint64_t count) {
    // Checked first, which also keeps len - count from wrapping.
    if (count > len)
        return value_error("count (" + std::to_string(count) + ") must be <= len (" + std::to_string(len) + ")");
    Result<BitWords> made = BitWords::with_len(len);
    if (!made) return Unexpected{std::move(made).error()};
    BitWords bits = std::move(made).value();
    // Floyd's sampling: every subset of size count is equally likely, and the
    // bit set itself is the membership table.
    std::mt19937_64& gen = thread_rng();
    // Each step adds exactly one new bit: t lies in [0, j], and j itself cannot be set yet because
    // every earlier step set a position below j. For len 5 and count 2, the steps are j = 3 then j
    // = 4, giving two distinct bits; count 0 runs no step.
    for (std::uint64_t j = len - count; j < len; ++j) {
        std::uniform_int_distribution<std::uint64_t> pick(0, j);
        const std::uint64_t t = pick(gen);
        bits.set(bits.test(t) ? j : t);
    }
    return from_bits(std::move(bits));
}

std::vector<std::uint8_t> BitFingerprint::to_bools() const {
    // One byte per bit, each 0 or 1, len() bytes long.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(len()));
    bits_.bits_to_bools(0, out);
    return out;
}

RealFingerprint RealFingerprint::from_values(std::vector<float> values) noexcept {
    RealFingerprint fp;
    float s = -0.0f;
    // Summed before values is moved; an empty vector keeps -0.0f, which compares equal to 0.0f.
    for (float v : values) s = add_first(s, v * v);
    fp.values_ = std::move(values);
    fp.norm_sq_ = s;
    return fp;
}

RealFingerprint RealFingerprint::from_doubles(std::span<const double> values) {
    std::vector<float> out;
    out.reserve(values.size());
    // narrow_to_f32 turns doubles beyond the float range into infinities instead of an undefined
    // cast.
    for (double v : values) out.push_back(narrow_to_f32(v));
    return from_values(std::move(out));
}

Result<void> RealFingerprint::check_sparse_length(std::uint64_t n) {
    // Refused as a TypeError before any n-float vector is allocated.
    if (n > kMaxSparseLen)
        return type_error("Fingerprint length " + std::to_string(n) +
                          " looks like a ULongSparseIntVect from GetSparseCountFingerprint, which uses the full "
                          "64-bit hash space and cannot be stored as a dense vector. Use GetCountFingerprint so "
                          "the length equals fpSize.");
    return {};
}

Result<RealFingerprint> RealFingerprint::from_sparse(std::uint64_t n, std::span<const SparseCount> entries) {
    if (Result<void> ok = check_sparse_length(n); !ok) return Unexpected{std::move(ok).error()};
    std::vector<float> values(static_cast<std::size_t>(n), 0.0f);
    for (const SparseCount& e : entries)
        if (e.index < n) values[static_cast<std::size_t>(e.index)] = static_cast<float>(e.count);
    return from_values(std::move(values));
}

std::vector<IndexedCount> RealFingerprint::nonzero_counts() const {
    std::vector<IndexedCount> out;
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (!(values_[i] == 0.0f)) out.push_back({i, saturating_count(values_[i])});
    return out;
}

}  // namespace kovra
