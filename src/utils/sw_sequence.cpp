/*
 * Turns amino-acid text into 5-bit residue codes. For each pattern it builds the list of spaced
 * words over every window the pattern fits, sorted by key and then by start. All lists share two
 * flat parallel arrays, keys_ and positions_, and list_ends_ holds where each pattern's list ends,
 * so list i runs from the previous end to list_ends_[i]. The Wire type writes and reads this same
 * layout, and decode_sw_sequence applies the same length limit as build.
 */
#include "utils/sw_sequence.h"

#include <algorithm>
#include <array>

#include "codec/codec.h"
#include "utils/internal_failure.h"

namespace kovra {
namespace {

// Each letter's code is its index in the string, 0 to 24, so every code fits in the 5 bits a
// spaced-word key gives each residue. Lower-case letters share the upper-case code, and every
// other byte maps to kNoResidueCode.
constexpr std::array<std::uint8_t, 256> kResidueCodes = [] {
    std::array<std::uint8_t, 256> codes{};
    codes.fill(kNoResidueCode);
    constexpr std::string_view letters = "ARNDCQEGHILKMFPSTWYVBZX*J";
    for (std::size_t code = 0; code < letters.size(); ++code) {
        const auto upper = static_cast<unsigned char>(letters[code]);
        codes[upper] = static_cast<std::uint8_t>(code);
        if (upper >= 'A' && upper <= 'Z') codes[upper - 'A' + 'a'] = static_cast<std::uint8_t>(code);
    }
    return codes;
}();

// The byte as the character whose code point is its value, in UTF-8.
std::string byte_as_character(unsigned char byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    // Bytes 0x80 to 0xFF become two-byte UTF-8; for example, 0xE9 becomes 0xC3 0xA9.
    return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

// Grows by at least `extra` elements, geometrically, so lists appended one
// after another cost amortised linear time.
template <typename T>
void reserve_more(std::vector<T>& v, std::size_t extra) {
    const std::size_t need = v.size() + extra;
    // Taking at least double the capacity keeps repeated small reservations from copying the array
    // each time.
    if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

}  // namespace

std::uint8_t residue_code(unsigned char byte) noexcept { return kResidueCodes[byte]; }

Result<std::vector<std::uint8_t>> encode_residues(std::string_view text) {
    std::vector<std::uint8_t> codes(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::uint8_t code = kResidueCodes[byte];
        // The first byte with no code fails the whole text.
        if (code == kNoResidueCode) return value_error("invalid amino acid character '" + byte_as_character(byte) + "'");
        codes[i] = code;
    }
    return codes;
}

SWWord spaced_word_at(const SWPattern& pattern, std::span<const std::uint8_t> residues, std::size_t start) {
    std::uint32_t key = 0;
    // Each match residue shifts the key left by 5 bits, so at most 6 matches fill 30 bits. Pattern
    // {0, 2} over codes 1, 4, 2 at start 0 gives (1 << 5) | 2 = 34. The caller keeps start +
    // length within the residues.
    for (std::uint64_t p : pattern.positions) key = (key << 5) | residues[start + p];
    return {key, static_cast<std::uint16_t>(start)};
}

std::string sequence_too_long_message(std::uint64_t length) {
    return "sequence is " + std::to_string(length) + " residues long, over the " +
           std::to_string(MAX_SW_SEQUENCE_LENGTH) + "-residue maximum (spaced-word positions are packed into a u16)";
}

Result<SWSequence> SWSequence::build(std::string_view text, std::span<const SWPattern> patterns) {
    if (text.size() > MAX_SW_SEQUENCE_LENGTH) return value_error(sequence_too_long_message(text.size()));
    Result<std::vector<std::uint8_t>> residues = encode_residues(text);
    if (!residues) return Unexpected{std::move(residues).error()};

    SWSequence s;
    s.residues_ = std::move(*residues);
    const std::size_t n = s.residues_.size();
    std::size_t total = 0;
    for (const SWPattern& p : patterns)
        if (p.length <= n) total += n - p.length + 1;
    s.keys_.reserve(total);
    s.positions_.reserve(total);
    s.list_ends_.reserve(patterns.size());

    // Sorting (key, start) as one integer orders equal keys by window start.
    std::vector<std::uint64_t> packed;
    for (const SWPattern& p : patterns) {
        if (p.length <= n) {
            // Only patterns that fit are checked; a longer pattern still gets its empty list
            // below.
            if (p.weight() == 0 || p.weight() > MAX_WORD_WEIGHT)
                internal_failure("SWPartialWord weight must be between 1 and 6 to fit a u32 key, got " +
                                 std::to_string(p.weight()));
            if (Result<void> valid = check_pattern_invariants(p); !valid) internal_failure(valid.error().message);
            packed.clear();
            for (std::size_t start = 0; start + p.length <= n; ++start) {
                const SWWord w = spaced_word_at(p, s.residues_, start);
                // At most 30 key bits above a 16-bit start fit in 64 bits, so sorting the packed
                // integers orders by key and then by start.
                packed.push_back((std::uint64_t{w.key} << 16) | w.pos);
            }
            std::sort(packed.begin(), packed.end());
            for (std::uint64_t word : packed) {
                s.keys_.push_back(static_cast<std::uint32_t>(word >> 16));
                s.positions_.push_back(static_cast<std::uint16_t>(word));
            }
        }
        // An end is pushed for every pattern, fitting or not, so list i always belongs to pattern
        // i.
        s.list_ends_.push_back(s.keys_.size());
    }
    return s;
}

Result<std::vector<SWWord>> SWSequence::sorted_words(std::uint64_t pattern_idx) const {
    if (pattern_idx >= pattern_count())
        return index_error("pattern_idx " + std::to_string(pattern_idx) + " out of range for " +
                           std::to_string(pattern_count()) + " patterns");
    const auto k = keys(pattern_idx);
    const auto p = positions(pattern_idx);
    std::vector<SWWord> words(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) words[i] = {k[i], p[i]};
    return words;
}

// The record (residues: sequence of u8, words: sequence of sequences of
// (key: u32, pos: u16)), written from and read into the parallel arrays.
struct SWSequence::Wire : codec::WireTag {
    using value_type = SWSequence;
    static constexpr std::size_t min_size = 2;  // two empty counts
    using Residues = codec::Sequence<codec::U8>;
    static constexpr std::size_t word_min_size = 2;

    template <typename Sink>
    static bool encode(Sink& sink, const SWSequence& s) {
        // The layout is the residues, then the list count, then for each list its word count
        // followed by its key and position pairs. decode reads them in the same order.
        if (!Residues::encode(sink, s.residues_) || !codec::U64::encode(sink, s.pattern_count())) return false;
        for (std::size_t i = 0; i < s.pattern_count(); ++i) {
            const auto keys = s.keys(i);
            const auto positions = s.positions(i);
            if (!codec::U64::encode(sink, keys.size())) return false;
            for (std::size_t w = 0; w < keys.size(); ++w)
                if (!codec::U32::encode(sink, keys[w]) || !codec::U16::encode(sink, positions[w])) return false;
        }
        return true;
    }

    // Counts are only believed as far as the remaining bytes could hold them.
    template <typename Source>
    static bool decode(Source& source, SWSequence& s) {
        std::uint64_t lists = 0;
        if (!Residues::decode(source, s.residues_) || !codec::U64::decode(source, lists)) return false;
        s.list_ends_.reserve(source.reservable(lists, 1));
        for (std::uint64_t i = 0; i < lists; ++i) {
            std::uint64_t count = 0;
            if (!codec::U64::decode(source, count)) return false;
            const std::size_t room = source.reservable(count, word_min_size);
            reserve_more(s.keys_, room);
            reserve_more(s.positions_, room);
            for (std::uint64_t w = 0; w < count; ++w) {
                std::uint32_t key = 0;
                std::uint16_t pos = 0;
                if (!codec::U32::decode(source, key) || !codec::U16::decode(source, pos)) return false;
                s.keys_.push_back(key);
                s.positions_.push_back(pos);
            }
            // Each list's end is recorded after its words, which rebuilds the same list_ends_
            // layout that build makes.
            s.list_ends_.push_back(s.keys_.size());
        }
        // Decoded lists need not be sorted, so the flag is recomputed by checking every list,
        // stopping at the first one out of order.
        s.keys_ascending_ = true;
        for (std::size_t i = 0; i < s.pattern_count() && s.keys_ascending_; ++i)
            s.keys_ascending_ = std::is_sorted(s.keys(i).begin(), s.keys(i).end());
        return true;
    }
};

std::vector<std::uint8_t> encode_sw_sequence(const SWSequence& sequence) {
    return codec::encode_to_bytes<SWSequence::Wire>(sequence);
}

Result<SWSequence> decode_sw_sequence(std::span<const std::uint8_t> bytes) {
    auto decoded = codec::decode_from_bytes<SWSequence::Wire>(bytes);
    if (!decoded) return value_error(codec::to_string(decoded.error()));
    // Decoded data gets the same length limit as build, since positions are stored as u16.
    if (decoded->value.length() > MAX_SW_SEQUENCE_LENGTH)
        return value_error(sequence_too_long_message(decoded->value.length()));
    return std::move(decoded->value);
}

}  // namespace kovra
