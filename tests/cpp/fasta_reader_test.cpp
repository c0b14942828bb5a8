/*
 * Tests the FASTA parser, the UTF-8 checker and the file reader with table-driven cases. Parsed
 * records are reduced to header and sequence string pairs and compared with expected lists. The
 * file reader cases write real files into a per-test temporary directory. They check both the
 * success path and the exact IO error text for missing paths, a directory, invalid bytes and a
 * path holding a NUL.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "utils/fasta_reader.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

using Records = std::vector<std::pair<std::string, std::string>>;

// Flattens records by index into (header, sequence) pairs so EXPECT_EQ can compare whole results
// and print both sides on a mismatch.
Records as_pairs(const FastaRecords& records) {
    Records pairs;
    for (std::size_t i = 0; i < records.size(); ++i)
        pairs.emplace_back(records.header(i), records.sequence(i));
    return pairs;
}

// Pins the parser's rules. Line endings and surrounding white space are stripped, text before the
// first '>' line is dropped, and only the first character of a header line is the marker. Sequence
// lines are joined with inner spaces and letter case kept, and input with no header yields no
// records.
TEST(FastaReader, ParsesRecords) {
    struct Case {
        const char* name;
        std::string text;
        Records records;
    };
    const Case cases[] = {
        {"plain", ">a\nAC\nDE\n>b\nGG", {{"a", "ACDE"}, {"b", "GG"}}},
        {"crlf", ">a\r\nAC\r\nDE\r\n>b\r\nGG\r\n", {{"a", "ACDE"}, {"b", "GG"}}},
        {"indented and trailing blanks", "  >a \n\tAC  \n  DE\n", {{"a", "ACDE"}}},
        {"blank lines", "\n\n>a\n\n \nAC\n\n", {{"a", "AC"}}},
        {"junk before the first header", "; comment\nXX\n>a\nAC\n", {{"a", "AC"}}},
        {"blank after the marker stays", "> x\nAC\n", {{" x", "AC"}}},
        {"empty header and empty record", ">\n>b\nA\n>c\n", {{"", ""}, {"b", "A"}, {"c", ""}}},
        {"further markers stay", ">a>b\nA\n", {{"a>b", "A"}}},
        {"semicolon lines are sequence", ">a\n;x\nA B\n", {{"a", ";xA B"}}},
        {"letters unchanged", ">a\nacgu*-\n", {{"a", "acgu*-"}}},
        {"unicode white space trimmed", "\xC2\xA0>a\xE3\x80\x80\n\xE2\x80\x83" "AC\xC2\x85\n", {{"a", "AC"}}},
        {"non-breaking space inside stays", ">a\xC2\xA0" "b\nA\n", {{"a\xC2\xA0" "b", "A"}}},
        {"byte-order mark", "\xEF\xBB\xBF>a\nAC\n", {{"a", "AC"}}},
        {"empty", "", {}},
        {"only blank lines", "\n \r\n\t\n", {}},
        {"no header", "ACDE\nFG\n", {}},
    };
    // The case name goes into the failure message so a failing row can be told apart from the
    // others.
    for (const Case& c : cases) EXPECT_EQ(as_pairs(parse_fasta_text(c.text)), c.records) << c.name;
}

// Covers valid encodings of one to four bytes and each rejected form: stray continuation,
// truncation, overlong forms, surrogates and code points past the maximum.
TEST(FastaReader, Utf8Validation) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii text, long enough for the word loop", true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\x80", false},              // lone continuation
        {"\xC3", false},              // cut short
        {"\xE2\x82", false},          // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xF0\x80\x80\xAF", false},  // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"abcdefgh\xC3(", false},  // bad continuation after the word loop
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

class FastaFile : public TempDirTest {
protected:
    // Binary mode keeps CRLF and raw bytes unchanged, and the temporary stream is closed at the
    // end of the statement, before any read.
    std::string write(const std::string& name, const std::string& content) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
};

// The NUL row passes an explicit length of 3, since a literal would end at the NUL. Every failure,
// whatever its cause, must report kind IO.
TEST_F(FastaFile, ReadsAndRefuses) {
    Result<FastaRecords> ok = read_fasta_file(write("ok.fa", ">a\nAC\n"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(as_pairs(*ok), (Records{{"a", "AC"}}));

    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {write("bad.fa", ">a\nA\xFF\n"), "stream did not contain valid UTF-8"},
        {(dir_ / "missing.fa").string(), "No such file or directory (os error 2)"},
        {dir_.string(), "Is a directory (os error 21)"},
        {(dir_ / "no" / "x.fa").string(), "No such file or directory (os error 2)"},
        {std::string("a\0b", 3), "file name contains a NUL byte"},
    };
    for (const Case& c : cases) {
        Result<FastaRecords> read = read_fasta_file(c.path);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().kind, ErrorKind::IO);
        EXPECT_EQ(read.error().message, c.message);
    }
}

}  // namespace
}  // namespace kovra
