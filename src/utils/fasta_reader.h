// FASTA input: (header, sequence) records in file order. Text only: the
// letters of a sequence are neither checked nor changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace kovra {

struct FastaRecord {
    std::string header;
    std::string sequence;

    friend bool operator==(const FastaRecord&, const FastaRecord&) = default;
};

// Reads the whole file, which must be UTF-8 ("stream did not contain valid
// UTF-8" otherwise), and parses it with parse_fasta_text.
Result<std::vector<FastaRecord>> read_fasta_file(const std::string& path);

// Lines split at "\n", trimmed of Unicode white space at both ends, empty
// ones skipped. A line starting with '>' opens a record whose header is the
// rest of the line; other lines are appended to the latest record's sequence
// as they stand, and dropped before the first header. A leading byte-order
// mark is not part of the text. `text` must be valid UTF-8.
std::vector<FastaRecord> parse_fasta_text(std::string_view text);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace kovra
