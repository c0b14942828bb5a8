// The options of the two alignment kernels, each a one-byte value.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kovra {

// Score width of the alignment routine; the values are the bit widths, and
// Sat (65) picks the saturation-checking routine that widens on overflow.
enum class DatatypeWidth : std::uint8_t { Short = 8, Half = 16, Full = 32, Long = 64, Sat = 65 };

enum class VectorizationStrategy : std::uint8_t { Striped = 0, Scan = 1, Diag = 2 };

// Denominator of a global alignment's identity.
enum class GlobalIdentityMode : std::uint8_t { AlignmentLength = 0, MaxSeqLength = 1, MinSeqLength = 2, MaxLength = 3 };

// Denominator of a local alignment's identity.
enum class LocalIdentityMode : std::uint8_t { AlignmentLength = 0, MinSeqLength = 1 };

// What a local alignment must cover to count.
enum class CoverageMode : std::uint8_t { BothQueryTarget = 0, Target = 1, Query = 2, LengthRatio = 3, ShorterSeq = 4 };

enum class ScoringMatrix : std::uint8_t {
    Identity = 0,
    Dnafull = 1,
    Nuc44 = 2,
    Blosum30 = 3,
    Blosum35 = 4,
    Blosum40 = 5,
    Blosum45 = 6,
    Blosum50 = 7,
    Blosum55 = 8,
    Blosum60 = 9,
    Blosum62 = 10,
    Blosum65 = 11,
    Blosum70 = 12,
    Blosum75 = 13,
    Blosum80 = 14,
    Blosum85 = 15,
    Blosum90 = 16,
    Blosum95 = 17,
    Blosum100 = 18,
    Pam10 = 19,
    Pam20 = 20,
    Pam30 = 21,
    Pam40 = 22,
    Pam50 = 23,
    Pam60 = 24,
    Pam70 = 25,
    Pam80 = 26,
    Pam90 = 27,
    Pam100 = 28,
    Pam110 = 29,
    Pam120 = 30,
    Pam130 = 31,
    Pam140 = 32,
    Pam150 = 33,
    Pam160 = 34,
    Pam170 = 35,
    Pam180 = 36,
    Pam190 = 37,
    Pam200 = 38,
    Pam210 = 39,
    Pam220 = 40,
    Pam230 = 41,
    Pam240 = 42,
    Pam250 = 43,
    Pam260 = 44,
    Pam270 = 45,
    Pam280 = 46,
    Pam290 = 47,
    Pam300 = 48,
    Pam310 = 49,
    Pam320 = 50,
    Pam330 = 51,
    Pam340 = 52,
    Pam350 = 53,
    Pam360 = 54,
    Pam370 = 55,
    Pam380 = 56,
    Pam390 = 57,
    Pam400 = 58,
    Pam410 = 59,
    Pam420 = 60,
    Pam430 = 61,
    Pam440 = 62,
    Pam450 = 63,
    Pam460 = 64,
    Pam470 = 65,
    Pam480 = 66,
    Pam490 = 67,
    Pam500 = 68,
};

inline constexpr std::size_t scoring_matrix_count = 69;

// The name under which the alignment library knows the matrix.
inline std::string_view scoring_matrix_library_name(ScoringMatrix matrix) {
    static constexpr std::array<std::string_view, scoring_matrix_count> names = {
    "identity",
    "dnafull",
    "nuc44",
    "blosum30",
    "blosum35",
    "blosum40",
    "blosum45",
    "blosum50",
    "blosum55",
    "blosum60",
    "blosum62",
    "blosum65",
    "blosum70",
    "blosum75",
    "blosum80",
    "blosum85",
    "blosum90",
    "blosum95",
    "blosum100",
    "pam10",
    "pam20",
    "pam30",
    "pam40",
    "pam50",
    "pam60",
    "pam70",
    "pam80",
    "pam90",
    "pam100",
    "pam110",
    "pam120",
    "pam130",
    "pam140",
    "pam150",
    "pam160",
    "pam170",
    "pam180",
    "pam190",
    "pam200",
    "pam210",
    "pam220",
    "pam230",
    "pam240",
    "pam250",
    "pam260",
    "pam270",
    "pam280",
    "pam290",
    "pam300",
    "pam310",
    "pam320",
    "pam330",
    "pam340",
    "pam350",
    "pam360",
    "pam370",
    "pam380",
    "pam390",
    "pam400",
    "pam410",
    "pam420",
    "pam430",
    "pam440",
    "pam450",
    "pam460",
    "pam470",
    "pam480",
    "pam490",
    "pam500",
    };
    return names[static_cast<std::uint8_t>(matrix)];
}

}  // namespace kovra
