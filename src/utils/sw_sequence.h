// A protein sequence prepared once for spaced-word comparison: its residues
// as 5-bit codes and, for every pattern of a pattern set, the spaced words of
// every window sorted by key, so two sequences of one set are matched by a
// linear merge per pattern. The sequence keeps neither its text nor the set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"
#include "utils/sw_pattern.h"

namespace kovra {

// Word positions are 16-bit, so a sequence holds at most this many residues.
inline constexpr std::uint64_t MAX_SW_SEQUENCE_LENGTH = 65535;

// Residue codes: A R N D C Q E G H I L K M F P S T W Y V (0-19, the row
// order of the substitution table), then B Z X * (20-23) and J (24).
inline constexpr std::uint8_t kResidueCodeCount = 25;
inline constexpr std::uint8_t kNoResidueCode = 0xFF;

// The code of one text byte (ASCII letters of either case), or kNoResidueCode.
std::uint8_t residue_code(unsigned char byte) noexcept;

// The codes of a text, or the ValueError "invalid amino acid character '{}'"
// naming the first byte without a code as the code point of its value.
Result<std::vector<std::uint8_t>> encode_residues(std::string_view text);

// One spaced word: the residues at a pattern's match positions packed 5 bits
// each (the first match position most significant) and the window's start.
struct SWWord {
    std::uint32_t key = 0;
    std::uint16_t pos = 0;
    friend bool operator==(const SWWord&, const SWWord&) = default;
};

// The word of `pattern` over the window at `start`. The window lies inside
// `residues` and the pattern's weight is 1 to MAX_WORD_WEIGHT.
SWWord spaced_word_at(const SWPattern& pattern, std::span<const std::uint8_t> residues, std::size_t start);

class SWSequence {
public:
    SWSequence() = default;

    // The text's residues and one key-sorted word list per pattern, in the
    // patterns' order (empty for a pattern longer than the sequence). A text
    // over MAX_SW_SEQUENCE_LENGTH bytes or with a byte that is no residue is
    // a ValueError; a pattern of weight above MAX_WORD_WEIGHT, or one that
    // breaks the pattern invariants, that has a window is an internal failure.
    static Result<SWSequence> build(std::string_view text, std::span<const SWPattern> patterns);

    std::span<const std::uint8_t> residues() const noexcept { return residues_; }
    std::size_t length() const noexcept { return residues_.size(); }
    std::size_t pattern_count() const noexcept { return list_ends_.size(); }

    // List i as keys and window starts side by side, in stored order.
    std::span<const std::uint32_t> keys(std::size_t i) const noexcept {
        return {keys_.data() + list_begin(i), keys_.data() + list_ends_[i]};
    }
    std::span<const std::uint16_t> positions(std::size_t i) const noexcept {
        return {positions_.data() + list_begin(i), positions_.data() + list_ends_[i]};
    }

    // Whether every list is in ascending key order: always for a built
    // sequence, and for a decoded one whose bytes say so.
    bool keys_ascending() const noexcept { return keys_ascending_; }

    // A copy of list i, or the IndexError "pattern_idx {} out of range for {}
    // patterns".
    Result<std::vector<SWWord>> sorted_words(std::uint64_t pattern_idx) const;

    friend bool operator==(const SWSequence&, const SWSequence&) = default;

    // The description of the pickle bytes (sw_sequence.cpp).
    struct Wire;

private:
    std::size_t list_begin(std::size_t i) const noexcept { return i == 0 ? 0 : list_ends_[i - 1]; }

    std::vector<std::uint8_t> residues_;
    // Every word list back to back, keys and positions in parallel arrays so
    // the merge walks keys alone: six bytes per word.
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint16_t> positions_;
    std::vector<std::size_t> list_ends_;  // list i ends at list_ends_[i]
    bool keys_ascending_ = true;
};

// The ValueError of a text (or decoded residue run) over the length limit.
std::string sequence_too_long_message(std::uint64_t length);

// The pickle bytes: the residue count and the residues, the list count, then
// per list its word count and every word's key (u32) and position (u16), all
// integers varints. The same sequence always gives the same bytes.
std::vector<std::uint8_t> encode_sw_sequence(const SWSequence& sequence);

// Reads one sequence from the front of `bytes`, ignoring what follows. A
// malformed encoding is a ValueError with the decoder's text; more residues
// than MAX_SW_SEQUENCE_LENGTH, which no sequence of this module holds, a
// ValueError with the constructor's length message. Nothing else is checked:
// the kernel checks the words it reads.
Result<SWSequence> decode_sw_sequence(std::span<const std::uint8_t> bytes);

}  // namespace kovra
