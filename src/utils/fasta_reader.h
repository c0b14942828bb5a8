// FASTA input: (header, sequence) records in file order. Text only: the
// letters of a sequence are neither checked nor changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace kovra {

// The records of one file, kept back to back in one text: record i is its
// header then its sequence, so a large file costs two allocations.
class FastaRecords {
public:
    std::size_t size() const noexcept { return ends_.size(); }
    std::string_view header(std::size_t i) const noexcept {
        return std::string_view(text_).substr(start(i), header_ends_[i] - start(i));
    }
    std::string_view sequence(std::size_t i) const noexcept {
        return std::string_view(text_).substr(header_ends_[i], ends_[i] - header_ends_[i]);
    }

    // Building, in file order: a header opens a record, lines extend the
    // sequence of the latest one. `capacity` bounds the text (the input's
    // size will do), so it is never moved while it grows.
    void reserve(std::size_t capacity) { text_.reserve(capacity); }
    void open_record(std::string_view header);
    void append_to_sequence(std::string_view line);

private:
    std::size_t start(std::size_t i) const noexcept { return i == 0 ? 0 : ends_[i - 1]; }

    std::string text_;
    std::vector<std::size_t> header_ends_;
    std::vector<std::size_t> ends_;
};

// Reads the whole file, which must be UTF-8 ("stream did not contain valid
// UTF-8" otherwise), and parses it with parse_fasta_text.
Result<FastaRecords> read_fasta_file(const std::string& path);

// Lines split at "\n", trimmed of Unicode white space at both ends, empty
// ones skipped. A line starting with '>' opens a record whose header is the
// rest of the line; other lines are appended to the latest record's sequence
// as they stand, and dropped before the first header. A leading byte-order
// mark is not part of the text. `text` must be valid UTF-8.
FastaRecords parse_fasta_text(std::string_view text);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace kovra
