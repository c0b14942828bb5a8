// Python faces of the alignment options.
#pragma once

#include "frame/enumeration.h"
#include "kernels/alignments/parasail/alignment_options.h"

namespace kovra::py {

// Exposes ScoringMatrix to Python as an enumeration; the specialisation supplies only constants:
// the dotted name, a docstring and the member table.
template <>
struct Enumeration<ScoringMatrix> {
    // module_of applied to this name gives kovra.kernels.alignments, and the last component is the
    // class name; the other five enumerations in this file share that module.
    static constexpr const char* qualified_name = "kovra.kernels.alignments.ScoringMatrix";
    // Null, unlike the other enumerations here, so this one carries no docstring text;
    // doc_without_signature, for one, maps a null pointer to an empty view.
    static constexpr const char* doc = nullptr;
    // std::array deduces its element type and its size of 69 from the initialiser, so a member is
    // added or removed by editing this list alone; each entry pairs the Python-side name with the
    // enumerator of identical spelling.
    static constexpr std::array members = {
        EnumMember<ScoringMatrix>{"Identity", ScoringMatrix::Identity},
        EnumMember<ScoringMatrix>{"Dnafull", ScoringMatrix::Dnafull},
        EnumMember<ScoringMatrix>{"Nuc44", ScoringMatrix::Nuc44},
        EnumMember<ScoringMatrix>{"Blosum30", ScoringMatrix::Blosum30},
        EnumMember<ScoringMatrix>{"Blosum35", ScoringMatrix::Blosum35},
        EnumMember<ScoringMatrix>{"Blosum40", ScoringMatrix::Blosum40},
        EnumMember<ScoringMatrix>{"Blosum45", ScoringMatrix::Blosum45},
        EnumMember<ScoringMatrix>{"Blosum50", ScoringMatrix::Blosum50},
        EnumMember<ScoringMatrix>{"Blosum55", ScoringMatrix::Blosum55},
        EnumMember<ScoringMatrix>{"Blosum60", ScoringMatrix::Blosum60},
        EnumMember<ScoringMatrix>{"Blosum62", ScoringMatrix::Blosum62},
        EnumMember<ScoringMatrix>{"Blosum65", ScoringMatrix::Blosum65},
        EnumMember<ScoringMatrix>{"Blosum70", ScoringMatrix::Blosum70},
        EnumMember<ScoringMatrix>{"Blosum75", ScoringMatrix::Blosum75},
        EnumMember<ScoringMatrix>{"Blosum80", ScoringMatrix::Blosum80},
        EnumMember<ScoringMatrix>{"Blosum85", ScoringMatrix::Blosum85},
        EnumMember<ScoringMatrix>{"Blosum90", ScoringMatrix::Blosum90},
        EnumMember<ScoringMatrix>{"Blosum95", ScoringMatrix::Blosum95},
        EnumMember<ScoringMatrix>{"Blosum100", ScoringMatrix::Blosum100},
        EnumMember<ScoringMatrix>{"Pam10", ScoringMatrix::Pam10},
        EnumMember<ScoringMatrix>{"Pam20", ScoringMatrix::Pam20},
        EnumMember<ScoringMatrix>{"Pam30", ScoringMatrix::Pam30},
        EnumMember<ScoringMatrix>{"Pam40", ScoringMatrix::Pam40},
        EnumMember<ScoringMatrix>{"Pam50", ScoringMatrix::Pam50},
        EnumMember<ScoringMatrix>{"Pam60", ScoringMatrix::Pam60},
        EnumMember<ScoringMatrix>{"Pam70", ScoringMatrix::Pam70},
        EnumMember<ScoringMatrix>{"Pam80", ScoringMatrix::Pam80},
        EnumMember<ScoringMatrix>{"Pam90", ScoringMatrix::Pam90},
        EnumMember<ScoringMatrix>{"Pam100", ScoringMatrix::Pam100},
        EnumMember<ScoringMatrix>{"Pam110", ScoringMatrix::Pam110},
        EnumMember<ScoringMatrix>{"Pam120", ScoringMatrix::Pam120},
        EnumMember<ScoringMatrix>{"Pam130", ScoringMatrix::Pam130},
        EnumMember<ScoringMatrix>{"Pam140", ScoringMatrix::Pam140},
        EnumMember<ScoringMatrix>{"Pam150", ScoringMatrix::Pam150},
        EnumMember<ScoringMatrix>{"Pam160", ScoringMatrix::Pam160},
        EnumMember<ScoringMatrix>{"Pam170", ScoringMatrix::Pam170},
        EnumMember<ScoringMatrix>{"Pam180", ScoringMatrix::Pam180},
        EnumMember<ScoringMatrix>{"Pam190", ScoringMatrix::Pam190},
        EnumMember<ScoringMatrix>{"Pam200", ScoringMatrix::Pam200},
        EnumMember<ScoringMatrix>{"Pam210", ScoringMatrix::Pam210},
        EnumMember<ScoringMatrix>{"Pam220", ScoringMatrix::Pam220},
        EnumMember<ScoringMatrix>{"Pam230", ScoringMatrix::Pam230},
        EnumMember<ScoringMatrix>{"Pam240", ScoringMatrix::Pam240},
        EnumMember<ScoringMatrix>{"Pam250", ScoringMatrix::Pam250},
        EnumMember<ScoringMatrix>{"Pam260", ScoringMatrix::Pam260},
        EnumMember<ScoringMatrix>{"Pam270", ScoringMatrix::Pam270},
        EnumMember<ScoringMatrix>{"Pam280", ScoringMatrix::Pam280},
        EnumMember<ScoringMatrix>{"Pam290", ScoringMatrix::Pam290},
        EnumMember<ScoringMatrix>{"Pam300", ScoringMatrix::Pam300},
        EnumMember<ScoringMatrix>{"Pam310", ScoringMatrix::Pam310},
        EnumMember<ScoringMatrix>{"Pam320", ScoringMatrix::Pam320},
        EnumMember<ScoringMatrix>{"Pam330", ScoringMatrix::Pam330},
        EnumMember<ScoringMatrix>{"Pam340", ScoringMatrix::Pam340},
        EnumMember<ScoringMatrix>{"Pam350", ScoringMatrix::Pam350},
        EnumMember<ScoringMatrix>{"Pam360", ScoringMatrix::Pam360},
        EnumMember<ScoringMatrix>{"Pam370", ScoringMatrix::Pam370},
        EnumMember<ScoringMatrix>{"Pam380", ScoringMatrix::Pam380},
        EnumMember<ScoringMatrix>{"Pam390", ScoringMatrix::Pam390},
        EnumMember<ScoringMatrix>{"Pam400", ScoringMatrix::Pam400},
        EnumMember<ScoringMatrix>{"Pam410", ScoringMatrix::Pam410},
        EnumMember<ScoringMatrix>{"Pam420", ScoringMatrix::Pam420},
        EnumMember<ScoringMatrix>{"Pam430", ScoringMatrix::Pam430},
        EnumMember<ScoringMatrix>{"Pam440", ScoringMatrix::Pam440},
        EnumMember<ScoringMatrix>{"Pam450", ScoringMatrix::Pam450},
        EnumMember<ScoringMatrix>{"Pam460", ScoringMatrix::Pam460},
        EnumMember<ScoringMatrix>{"Pam470", ScoringMatrix::Pam470},
        EnumMember<ScoringMatrix>{"Pam480", ScoringMatrix::Pam480},
        EnumMember<ScoringMatrix>{"Pam490", ScoringMatrix::Pam490},
        EnumMember<ScoringMatrix>{"Pam500", ScoringMatrix::Pam500},    };
};

// Same shape as above; the docstring is one summary line, a blank line, then one "Name: meaning"
// line per member in the array's order, which should stay in step when members change.
template <>
struct Enumeration<GlobalIdentityMode> {
    static constexpr const char* qualified_name = "kovra.kernels.alignments.GlobalIdentityMode";
    // Adjacent literals concatenate into one string with no final newline. As worded here, for
    // sequences of lengths 90 and 100 aligned over 105 columns, MaxSeqLength divides by 100,
    // MinSeqLength by 90, and AlignmentLength and MaxLength by 105.
    static constexpr const char* doc =
        "Denominator of the identity of a global alignment.\n\n"
        "AlignmentLength: the length of the alignment.\n"
        "MaxSeqLength: the length of the longer sequence.\n"
        "MinSeqLength: the length of the shorter sequence.\n"
        "MaxLength: the largest of both sequence lengths and the alignment length.";
    // Four entries, in the order of the four docstring lines above.
    static constexpr std::array members = {
        EnumMember<GlobalIdentityMode>{"AlignmentLength", GlobalIdentityMode::AlignmentLength},
        EnumMember<GlobalIdentityMode>{"MaxSeqLength", GlobalIdentityMode::MaxSeqLength},
        EnumMember<GlobalIdentityMode>{"MinSeqLength", GlobalIdentityMode::MinSeqLength},
        EnumMember<GlobalIdentityMode>{"MaxLength", GlobalIdentityMode::MaxLength},
    };
};

template <>
struct Enumeration<VectorizationStrategy> {
    static constexpr const char* qualified_name = "kovra.kernels.alignments.VectorizationStrategy";
    // Describes the three layouts listed in members, one line each.
    static constexpr const char* doc =
        "SIMD layout of the alignment routine.\n\n"
        "Striped: striped layout.\n"
        "Scan: prefix-scan layout.\n"
        "Diag: anti-diagonal layout.";
    // Three entries, matching the docstring lines in order.
    static constexpr std::array members = {
        EnumMember<VectorizationStrategy>{"Striped", VectorizationStrategy::Striped},
        EnumMember<VectorizationStrategy>{"Scan", VectorizationStrategy::Scan},
        EnumMember<VectorizationStrategy>{"Diag", VectorizationStrategy::Diag},
    };
};

template <>
struct Enumeration<DatatypeWidth> {
    static constexpr const char* qualified_name = "kovra.kernels.alignments.DatatypeWidth";
    // The first four members fix one width each, 8, 16, 32 or 64 bits in that order; Sat alone
    // starts narrow and widens only once scores saturate.
    static constexpr const char* doc =
        "Integer width of the alignment scores.\n\n"
        "Short: 8-bit scores.\n"
        "Half: 16-bit scores.\n"
        "Full: 32-bit scores.\n"
        "Long: 64-bit scores.\n"
        "Sat: start narrow and move to wider scores when they saturate.";
    // Five entries in the docstring's order: Short, Half, Full, Long, Sat.
    static constexpr std::array members = {
        EnumMember<DatatypeWidth>{"Short", DatatypeWidth::Short},
        EnumMember<DatatypeWidth>{"Half", DatatypeWidth::Half},
        EnumMember<DatatypeWidth>{"Full", DatatypeWidth::Full},
        EnumMember<DatatypeWidth>{"Long", DatatypeWidth::Long},
        EnumMember<DatatypeWidth>{"Sat", DatatypeWidth::Sat},
    };
};

template <>
struct Enumeration<CoverageMode> {
    static constexpr const char* qualified_name = "kovra.kernels.alignments.CoverageMode";
    // min_coverage and ref_sample name things outside this enumeration; as worded, LengthRatio
    // with lengths 80 and 100 gives 0.8, which reaches any min_coverage of 0.8 or less.
    static constexpr const char* doc =
        "What a local alignment must cover to count.\n\n"
        "BothQueryTarget: min_coverage of the query and of the target.\n"
        "Target: min_coverage of the target (the ref_sample sequence).\n"
        "Query: min_coverage of the query.\n"
        "LengthRatio: shorter length over longer length reaches min_coverage.\n"
        "ShorterSeq: min_coverage of the shorter sequence.";
    // Five entries matching the five docstring lines.
    static constexpr std::array members = {
        EnumMember<CoverageMode>{"BothQueryTarget", CoverageMode::BothQueryTarget},
        EnumMember<CoverageMode>{"Target", CoverageMode::Target},
        EnumMember<CoverageMode>{"Query", CoverageMode::Query},
        EnumMember<CoverageMode>{"LengthRatio", CoverageMode::LengthRatio},
        EnumMember<CoverageMode>{"ShorterSeq", CoverageMode::ShorterSeq},
    };
};

// The local counterpart of GlobalIdentityMode offers only two denominators; both names also appear
// there, but the two are separate C++ types with distinct qualified names.
template <>
struct Enumeration<LocalIdentityMode> {
    static constexpr const char* qualified_name = "kovra.kernels.alignments.LocalIdentityMode";
    static constexpr const char* doc =
        "Denominator of the identity of a local alignment.\n\n"
        "AlignmentLength: the length of the local alignment.\n"
        "MinSeqLength: the length of the shorter sequence.";
    // Two entries; AlignmentLength here counts the local alignment only, not the whole sequences.
    static constexpr std::array members = {
        EnumMember<LocalIdentityMode>{"AlignmentLength", LocalIdentityMode::AlignmentLength},
        EnumMember<LocalIdentityMode>{"MinSeqLength", LocalIdentityMode::MinSeqLength},
    };
};

}  // namespace kovra::py
