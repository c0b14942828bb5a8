/*
 * Reads FASTA text into FastaRecords. read_fasta_file loads the whole file and rejects it unless
 * is_valid_utf8 passes. parse_fasta_text then splits the text into lines, trims each, and feeds
 * open_record and append_to_sequence. trim's decoding trusts every byte pattern, so it relies on
 * that UTF-8 check.
 */
#include "utils/fasta_reader.h"

#include <cstdint>
#include <cstring>

#include "codec/file_reader.h"
#include "utils/file_failure.h"

namespace kovra {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_white_space(std::uint32_t c) noexcept {
    // ASCII white space is space plus 0x09 through 0x0D, so the trailing '\r' of a CRLF line is
    // trimmed. The listed code points and the 0x2000 to 0x200A run complete the set.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    switch (c) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The code point of the well-formed sequence of `size` bytes at `s`.
std::uint32_t decode(const unsigned char* s, std::size_t size) noexcept {
    if (size == 1) return s[0];
    // The lead byte keeps 7 minus size payload bits, masked by 0x1F, 0x0F or 0x07; each
    // continuation byte adds six more.
    std::uint32_t c = s[0] & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) c = (c << 6) | (s[i] & 0x3F);
    return c;
}

std::size_t sequence_size(unsigned char lead) noexcept {
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

std::string_view trim(std::string_view line) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end) {
        const std::size_t size = sequence_size(bytes[begin]);
        if (!is_white_space(decode(bytes + begin, size))) break;
        begin += size;
    }
    while (end > begin) {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (bytes[start] & 0xC0) == 0x80) --start;
        if (!is_white_space(decode(bytes + start, end - start))) break;
        end = start;
    }
    return line.substr(begin, end - begin);
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            // A word with any high bit set ends the fast path, and its bytes are then checked one
            // by one.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t size;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;  // bounds of the second byte
        // Leads 0xC0, 0xC1 and 0xF5 upward fall to the final else, along with stray continuation
        // bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            size = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            size = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            size = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (n - i < size) return false;
        // For example, ED A0 80 fails because lead 0xED caps the second byte at 0x9F.
        if (s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k < size; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += size;
    }
    return true;
}

void FastaRecords::open_record(std::string_view header) {
    text_.append(header);
    // A new record starts with an empty sequence: its header end and record end both sit at the
    // text's end.
    header_ends_.push_back(text_.size());
    ends_.push_back(text_.size());
}

void FastaRecords::append_to_sequence(std::string_view line) {
    text_.append(line);
    // Needs an open record; parse_fasta_text calls this only once records.size() is nonzero.
    ends_.back() = text_.size();
}

FastaRecords parse_fasta_text(std::string_view text) {
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    FastaRecords records;
    // The input size bounds the kept text, since headers lose their '>' and lines lose their white
    // space and newlines.
    records.reserve(text.size());
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view raw = text.substr(0, newline);
        // The last line may lack a newline, in which case the rest of the text is consumed.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        const std::string_view line = trim(raw);
        if (line.empty()) continue;
        if (line.front() == '>')
            records.open_record(line.substr(1));
        else if (records.size() != 0)
            records.append_to_sequence(line);
    }
    return records;
}

Result<FastaRecords> read_fasta_file(const std::string& path) {
    auto content = codec::read_file(path);
    if (!content) return file_failure(content.error());
    const std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
    if (!is_valid_utf8(text)) return io_error("stream did not contain valid UTF-8");
    return parse_fasta_text(text);
}

}  // namespace kovra
