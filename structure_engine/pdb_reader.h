// Reads one protein chain from a PDB file: the alpha-carbon ATOM lines of the
// first chain that has one, then their coordinates and one-letter sequence.
//
// Lines are chosen by fixed columns (1-based as in the format): record name
// 1-6 "ATOM  ", atom name 13-16 " CA " (re-justified for standard residue
// names), alternate location 17 (only the first indicator seen for a residue
// is kept), residue name 18-20, chain 22, residue id 23-27, x/y/z 31-54.
// Reading stops at the first "TER" or "END..." line after a kept line (so
// only the first model is read) or at a kept-candidate line of another chain.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "structure_engine/coordinates.h"

namespace kovra::structure {

// The one atom kept per residue.
inline constexpr std::string_view kSelectedAtomName = " CA ";

struct KeptChain {
    // Every kept line whole (without its line end), in file order.
    std::vector<std::string> lines;
    // +1 for each kept line whose residue name has a blank in column 18 and
    // "D" or a blank in column 19 (nucleotide names), -1 for every other one:
    // negative for an ordinary protein chain.
    std::int32_t molecule_type = 0;
};

// The kept lines of the file at `path`, or of the process's standard input
// when `path` is "-". No chain when the path is null, the file cannot be
// opened or read, or no line passes the rules. Never prints, except the duplicated-residue warning
// on standard error for a kept line with the same residue id as the one
// before it. Memory exhaustion is the only thing that throws.
std::optional<KeptChain> collect_structure_lines(const char* path);

// Fills coords[i] from columns 31-38, 39-46, 47-54 of lines[i] (a field
// without a leading number reads as 0.0; "nan", "inf" and overflow read as
// NaN and infinities, which structure_load refuses like any other magnitude
// of kCoordinateLimit or more; the process locale plays no part) and
// sequence[i] with the one-letter code of columns 18-20, then writes a NUL
// at sequence[n]. coords holds at least n rows and sequence n + 1 bytes, for
// n = lines.size(); every line is at least 54 characters long, as every kept
// line is. Returns n.
std::size_t extract_chain_coordinates(std::span<const std::string> lines, std::span<Coord> coords,
                                      std::span<char> sequence);

// One-letter code of a three-character residue name, compared exactly:
// the 20 standard amino acids, their D forms, MSE/MED as M, ASX B, GLX Z,
// SEC U, PYL O; otherwise the lower-cased third character for names starting
// with " D" or two blanks (nucleotides), else 'X'.
char residue_letter(std::string_view name);

// Drops leading and trailing blanks, tabs, carriage returns and line feeds.
// A text made only of those (or empty) comes back unchanged.
std::string_view trim_blanks(std::string_view text);

}  // namespace kovra::structure
