// The pattern-set file: the set in the compact binary encoding and nothing
// more (no magic number, version, checksum or trailer): the pattern count,
// then per pattern its length, its position count and its match positions,
// every integer a varint. Bytes after the last pattern are ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "utils/error.h"
#include "utils/sw_pattern_set.h"

namespace kovra {

std::vector<std::uint8_t> encode_pattern_set(const SWPatternSet& set);

// A malformed encoding is an IOError with the decoder's text
// ("UnexpectedEnd { additional: 1 }"); a pattern that breaks the pattern
// invariants is a ValueError naming it, so no such pattern ever enters a set.
Result<SWPatternSet> decode_pattern_set(std::span<const std::uint8_t> bytes);

// Writes beside the target and swaps the new file in once it is complete, so
// a failed save leaves an existing file as it was (see replacing_save.h).
Result<void> write_pattern_set_file(const SWPatternSet& set, const std::string& path);
Result<SWPatternSet> read_pattern_set_file(const std::string& path);

}  // namespace kovra
