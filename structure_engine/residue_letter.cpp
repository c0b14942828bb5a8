/*
 * Maps a three-character residue name to a one-letter code. It first does a linear search of a
 * fixed 45-entry table, then applies a rule for nucleotide-like names, and finally falls back to
 * 'X'.
 */
#include <array>
#include <string_view>
#include <utility>

#include "structure_engine/pdb_reader.h"

namespace kovra::structure {
namespace {

// The table is searched front to back, so the first equal entry wins. Names must match exactly,
// with no trimming or case folding, so "ala" falls through to the later rules.
constexpr std::array<std::pair<std::string_view, char>, 45> kResidueLetters = {{
    {"ALA", 'A'}, {"DAL", 'A'}, {"ASX", 'B'}, {"CYS", 'C'}, {"DCY", 'C'}, {"ASP", 'D'}, {"DAS", 'D'},
    {"GLU", 'E'}, {"DGL", 'E'}, {"PHE", 'F'}, {"DPN", 'F'}, {"GLY", 'G'}, {"HIS", 'H'}, {"DHI", 'H'},
    {"ILE", 'I'}, {"DIL", 'I'}, {"LYS", 'K'}, {"DLY", 'K'}, {"LEU", 'L'}, {"DLE", 'L'}, {"MET", 'M'},
    {"MED", 'M'}, {"MSE", 'M'}, {"ASN", 'N'}, {"DSG", 'N'}, {"PYL", 'O'}, {"PRO", 'P'}, {"DPR", 'P'},
    {"GLN", 'Q'}, {"DGN", 'Q'}, {"ARG", 'R'}, {"DAR", 'R'}, {"SER", 'S'}, {"DSN", 'S'}, {"THR", 'T'},
    {"DTH", 'T'}, {"SEC", 'U'}, {"VAL", 'V'}, {"DVA", 'V'}, {"TRP", 'W'}, {"DTR", 'W'}, {"TYR", 'Y'},
    {"DTY", 'Y'}, {"GLX", 'Z'}, {"UNK", 'X'},
}};

}  // namespace

char residue_letter(std::string_view name) {
    for (const auto& [residue, letter] : kResidueLetters)
        if (residue == name) return letter;
    // Nucleotides (" DA", "  U", ...) by their base letter.
    if (name.size() == 3 && (name.starts_with(" D") || name.starts_with("  "))) {
        const char base = name[2];
        // For " DA" the base is 'A' and the result is 'a'; a base outside A..Z, such as a digit,
        // comes back unchanged.
        return base >= 'A' && base <= 'Z' ? static_cast<char>(base - 'A' + 'a') : base;
    }
    // Anything else, the empty name included, gives 'X', the same letter as "UNK".
    return 'X';
}

}  // namespace kovra::structure
