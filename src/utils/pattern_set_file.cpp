/*
 * Reads and writes pattern-set files with the generic codec. The two Describe specialisations tell
 * the codec that a pattern is its length followed by its position sequence, and that a set is its
 * pattern list. Every decode path, including file reading, goes through decode_pattern_set, which
 * checks each pattern against the pattern invariants before returning the set.
 */
#include "utils/pattern_set_file.h"

#include "codec/codec.h"
#include "utils/codec_file_save.h"
#include "utils/file_failure.h"

// The field order here is the order on the wire, so reordering the fields changes the file format.
template <>
struct kovra::codec::Describe<kovra::SWPattern> {
    using wire = Record<SWPattern, Field<&SWPattern::length, Usize>, Field<&SWPattern::positions, Sequence<Usize>>>;
};

template <>
struct kovra::codec::Describe<kovra::SWPatternSet> {
    using wire = Record<SWPatternSet, Field<&SWPatternSet::patterns>>;
};

namespace kovra {

std::vector<std::uint8_t> encode_pattern_set(const SWPatternSet& set) { return codec::encode_to_bytes(set); }

Result<SWPatternSet> decode_pattern_set(std::span<const std::uint8_t> bytes) {
    auto decoded = codec::decode_from_bytes<SWPatternSet>(bytes);
    // Codec failures (truncated or malformed bytes) are reported as IO errors carrying the codec's
    // own text.
    if (!decoded) return io_error(codec::to_string(decoded.error()));
    // The first invalid pattern stops decoding, and its index in the file goes into the message.
    for (std::size_t i = 0; i < decoded->value.patterns.size(); ++i)
        if (Result<void> valid = check_pattern_invariants(decoded->value.patterns[i]); !valid)
            return value_error("pattern " + std::to_string(i) + " of the pattern-set file is invalid: " +
                               valid.error().message);
    return std::move(decoded->value);
}

Result<void> write_pattern_set_file(const SWPatternSet& set, const std::string& path) {
    return save_bytes(path, encode_pattern_set(set), ErrorKind::IO);
}

Result<SWPatternSet> read_pattern_set_file(const std::string& path) {
    auto content = codec::read_file(path);
    // A failed read is turned into this library's error by file_failure before any decoding is
    // tried.
    if (!content) return file_failure(content.error());
    return decode_pattern_set(*content);
}

}  // namespace kovra
