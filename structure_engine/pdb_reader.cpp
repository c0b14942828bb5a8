#include "structure_engine/pdb_reader.h"

#include <locale.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "utils/internal_failure.h"

namespace kovra::structure {
namespace {

// Residue names whose atom names are re-justified before the atom test. It
// holds "  T" but not " DT", and no D-amino acid.
constexpr std::array<std::string_view, 36> kJustifiedResidueNames = {
    " DA", "  A", " DC", "  C", " DG", "  G", "PSU", "  U", " DI", "  I", "  T", "ALA",
    "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE", "LYS", "LEU", "MSE", "MET", "ASN",
    "PRO", "GLN", "ARG", "SER", "THR", "VAL", "TRP", "TYR", "ASX", "GLX", "SEC", "PYL"};

constexpr std::size_t kMinAtomLineLength = 54;

bool is_justified_residue(std::string_view name) {
    return std::find(kJustifiedResidueNames.begin(), kJustifiedResidueNames.end(), name) !=
           kJustifiedResidueNames.end();
}

// Columns 13-16 as the atom test sees them: a trimmed name of one to three
// characters is put back in the usual places ("CA  " and "  CA" become
// " CA "), a trailing "*" becomes an apostrophe.
std::array<char, 4> justified_atom_name(std::string_view name4) {
    std::array<char, 4> out{name4[0], name4[1], name4[2], name4[3]};
    const std::string_view t = trim_blanks(name4);
    if (t.size() == 1) return {' ', t[0], ' ', ' '};
    const char last = t.back() == '*' ? '\'' : t.back();
    if (t.size() == 2) return {' ', t[0], last, ' '};
    if (t.size() == 3) return {' ', t[0], t[1], last};
    out[3] = last;
    return out;
}

// The process's standard input for "-", else the named file; closes only
// what it opened.
class InputLines {
public:
    explicit InputLines(const char* path)
        : stream_(path == nullptr                 ? nullptr
                  : std::strcmp(path, "-") == 0 ? stdin
                                                : std::fopen(path, "r")),
          owned_(stream_ != stdin) {}
    ~InputLines() {
        std::free(buffer_);
        if (owned_ && stream_ != nullptr) std::fclose(stream_);
    }
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;

    // The next line without its line feed (and a carriage return just before
    // it); false at the end of the input or on a read error.
    bool next(std::string_view& line) {
        if (stream_ == nullptr) return false;
        errno = 0;
        const ssize_t got = ::getline(&buffer_, &capacity_, stream_);
        if (got < 0) {
            if (errno == ENOMEM) throw std::bad_alloc();
            return false;
        }
        std::size_t len = static_cast<std::size_t>(got);
        if (len > 0 && buffer_[len - 1] == '\n') {
            --len;
            if (len > 0 && buffer_[len - 1] == '\r') --len;
        }
        line = std::string_view(buffer_, len);
        return true;
    }

private:
    std::FILE* stream_;
    bool owned_;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
};

void warn_duplicated_residue(std::string_view residue_id) {
    char text[64];
    constexpr std::string_view prefix = "Warning! Duplicated residue ";
    std::memcpy(text, prefix.data(), prefix.size());
    std::memcpy(text + prefix.size(), residue_id.data(), residue_id.size());
    text[prefix.size() + residue_id.size()] = '\n';
    std::fwrite(text, 1, prefix.size() + residue_id.size() + 1, stderr);
    std::fflush(stderr);
}

// One 8-column coordinate field, read like strtod in the "C" locale whatever
// the process locale: leading white space skipped, the longest numeric
// prefix converted, 0.0 when there is none.
double parse_coordinate_field(std::string_view field) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c_locale == locale_t{}) throw std::bad_alloc();
    char text[9] = {};
    std::memcpy(text, field.data(), std::min<std::size_t>(field.size(), 8));
    const int saved_errno = errno;
    const double value = strtod_l(text, nullptr, c_locale);
    errno = saved_errno;
    return value;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \n\r\t";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return text;
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<KeptChain> collect_structure_lines(const char* path) {
    InputLines input(path);
    std::optional<KeptChain> chain;
    char chain_id = 0;
    std::string previous_residue_id;
    std::unordered_map<std::string, char> first_alternate_location;

    std::string_view line;
    while (input.next(line)) {
        if (chain && (line.starts_with("END") || line.starts_with("TER"))) break;
        if (line.size() < kMinAtomLineLength) continue;
        if (!line.starts_with("ATOM  ")) continue;

        const std::string_view residue_name = line.substr(17, 3);
        const std::string_view atom_name = line.substr(12, 4);
        if (is_justified_residue(residue_name)) {
            const std::array<char, 4> name = justified_atom_name(atom_name);
            if (std::string_view(name.data(), 4) != kSelectedAtomName) continue;
        } else if (atom_name != kSelectedAtomName) {
            continue;
        }

        const char alternate_location = line[16];
        const auto [entry, inserted] =
            first_alternate_location.try_emplace(std::string(line.substr(21, 6)), alternate_location);
        if (!inserted && entry->second != alternate_location) continue;

        if (!chain) {
            chain.emplace();
            chain_id = line[21];
        } else if (line[21] != chain_id) {
            break;
        }

        const std::string_view residue_id = line.substr(22, 5);
        if (residue_id == previous_residue_id) warn_duplicated_residue(residue_id);

        // The record counts residues in 32 bits; a longer chain is refused
        // rather than cut short.
        if (chain->lines.size() == static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        chain->lines.emplace_back(line);
        previous_residue_id.assign(residue_id);
        const bool nucleotide_name = line[17] == ' ' && (line[18] == 'D' || line[18] == ' ');
        chain->molecule_type += nucleotide_name ? 1 : -1;
    }
    return chain;
}

std::size_t extract_chain_coordinates(std::span<const std::string> lines, std::span<Coord> coords,
                                      std::span<char> sequence) {
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view line = lines[i];
        check(line.size() >= kMinAtomLineLength, "coordinates asked of a line too short to hold them");
        coords[i] = {parse_coordinate_field(line.substr(30, 8)), parse_coordinate_field(line.substr(38, 8)),
                     parse_coordinate_field(line.substr(46, 8))};
        sequence[i] = residue_letter(line.substr(17, 3));
    }
    sequence[n] = '\0';
    return n;
}

}  // namespace kovra::structure
