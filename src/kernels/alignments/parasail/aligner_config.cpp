#include "kernels/alignments/parasail/aligner_config.h"

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "utils/internal_failure.h"

namespace kovra {
namespace {

// Unknown option bytes keep the defaults the name starts from: "nw",
// "_striped", "sat".
std::size_t mode_index(AlignmentMode mode) { return mode == AlignmentMode::Local ? 1 : 0; }

std::size_t layout_index(VectorizationStrategy vectorization) {
    switch (vectorization) {
        case VectorizationStrategy::Scan: return 1;
        case VectorizationStrategy::Diag: return 2;
        default: return 0;
    }
}

std::size_t width_index(DatatypeWidth width) {
    switch (width) {
        case DatatypeWidth::Short: return 0;
        case DatatypeWidth::Half: return 1;
        case DatatypeWidth::Full: return 2;
        case DatatypeWidth::Long: return 3;
        default: return 4;
    }
}

constexpr std::array<const char*, 2> kModeTexts = {"nw", "sw"};
constexpr std::array<const char*, 3> kLayoutTexts = {"_striped", "_scan", "_diag"};
constexpr std::array<const char*, 5> kWidthTexts = {"8", "16", "32", "64", "sat"};

std::string routine_name(std::size_t mode, std::size_t layout, std::size_t width) {
    return std::string(kModeTexts[mode]) + "_stats" + kLayoutTexts[layout] + "_" + kWidthTexts[width];
}

struct Routines {
    parasail_function_t* routine = nullptr;
    parasail_function_t* widening = nullptr;
};

parasail_result_t* run_routines(Routines r, const char* s1, int s1_len, const char* s2, int s2_len, int open,
                                int gap, const parasail_matrix_t* matrix) {
    parasail_result_t* result = r.routine(s1, s1_len, s2, s2_len, open, gap, matrix);
    if (result && r.widening && parasail_result_is_saturated(result)) {
        parasail_result_free(result);
        result = r.widening(s1, s1_len, s2, s2_len, open, gap, matrix);
    }
    return result;
}

MatrixHandle probe_matrix(const char* alphabet, int match, int mismatch) {
    parasail_matrix_t* matrix = parasail_matrix_create(alphabet, match, mismatch);
    if (!matrix) throw std::bad_alloc();
    return MatrixHandle::created(matrix);
}

// A run of 700 'A' against itself under a one-letter matrix scoring 100 a
// match: the answer is 700 matches over 700 columns, and the score of 70,000
// overflows 8-bit and 16-bit lanes (signed and unsigned), so a
// saturation-checking routine walks every width it has.
bool counts_a_long_run_right(Routines r) {
    constexpr int n = 700;
    const MatrixHandle matrix = probe_matrix("A", 100, -100);
    const std::string probe(n, 'A');
    parasail_result_t* result = run_routines(r, probe.c_str(), n, probe.c_str(), n, 11, 1, matrix.get());
    if (!result) return false;
    const bool right = parasail_result_is_stats(result) && !parasail_result_is_saturated(result) &&
                       parasail_result_get_matches(result) == n && parasail_result_get_length(result) == n;
    parasail_result_free(result);
    return right;
}

// Whether the routines score the query against the database as the
// library's plain (unvectorised) routine of the same mode does.
bool scores_as_plain(Routines r, parasail_function_t* plain, const std::string& query, const std::string& database,
                     int open, int gap, const MatrixHandle& matrix) {
    const int query_length = static_cast<int>(query.size());
    const int database_length = static_cast<int>(database.size());
    parasail_result_t* got =
        run_routines(r, query.c_str(), query_length, database.c_str(), database_length, open, gap, matrix.get());
    parasail_result_t* want = plain(query.c_str(), query_length, database.c_str(), database_length, open, gap,
                                    matrix.get());
    const bool right = got && want && !parasail_result_is_saturated(got) &&
                       parasail_result_get_score(got) == parasail_result_get_score(want);
    if (got) parasail_result_free(got);
    if (want) parasail_result_free(want);
    return right;
}

// Short queries against a longer database: "AA" against 300 'A' sinks far
// below 8 bits, which the library's global striped 8-bit routine misses; "C"
// against 50 'A' has no positive local score, which its local striped 32-bit
// routine gets wrong.
bool scores_short_queries_right(Routines r, parasail_function_t* plain) {
    const MatrixHandle matrix = probe_matrix("A", 4, -4);
    return scores_as_plain(r, plain, "AA", std::string(300, 'A'), 11, 1, matrix) &&
           scores_as_plain(r, plain, "C", std::string(50, 'A'), 11, 1, matrix);
}

// "ACCA" against "AA" with equal gap penalties of 1 and 8 a match: the best
// alignment bridges the two C with a gap, which the library's local striped
// routines miss whenever opening a gap costs no more than extending it.
bool bridges_a_gap_right(Routines r, parasail_function_t* plain) {
    return scores_as_plain(r, plain, "ACCA", "AA", 1, 1, probe_matrix("AC", 8, -8));
}

Routines choose_routines(std::size_t mode, std::size_t layout, std::size_t width, bool equal_gaps) {
    auto named = [&](std::size_t with_layout) {
        Routines r{parasail_lookup_function(routine_name(mode, with_layout, width).c_str()), nullptr};
        if (width != 4) r.widening = parasail_lookup_function(routine_name(mode, with_layout, 4).c_str());
        return r;
    };
    const char* plain_name = mode == 1 ? "sw_stats" : "nw_stats";
    parasail_function_t* plain = parasail_lookup_function(plain_name);
    if (!plain)
        internal_failure(std::string("the alignment library has no ") + plain_name +
                         " routine to check its vectorised routines against");
    auto passes = [&](Routines r) {
        return r.routine && counts_a_long_run_right(r) && scores_short_queries_right(r, plain) &&
               (!equal_gaps || bridges_a_gap_right(r, plain));
    };
    // The widening routine is checked (and so called) on its own as well:
    // it must be warm before a worker first needs it.
    auto sound = [&](Routines r) { return passes(r) && (!r.widening || passes({r.widening, nullptr})); };
    if (Routines r = named(layout); sound(r)) return r;
    for (std::size_t other = 0; other < kLayoutTexts.size(); ++other)
        if (Routines r = named(other); other != layout && sound(r)) return r;
    if (Routines r{plain, nullptr}; sound(r)) return r;
    internal_failure("the alignment library gives wrong results for " + routine_name(mode, layout, width) +
                     " and every routine that could stand in for it");
}

// Decided once per process for each of the thirty names, apart for equal
// and unequal gap penalties.
Routines checked_routines(std::size_t mode, std::size_t layout, std::size_t width, bool equal_gaps) {
    static std::array<std::once_flag, 60> once;
    static std::array<Routines, 60> chosen;
    const std::size_t i = ((mode * 3 + layout) * 5 + width) * 2 + (equal_gaps ? 1 : 0);
    std::call_once(once[i], [&] { chosen[i] = choose_routines(mode, layout, width, equal_gaps); });
    return chosen[i];
}

[[noreturn]] void alignment_failure(const std::string& cause) {
    internal_failure("Failed to align, there must be a configuration problem: " + cause);
}

}  // namespace

std::string alignment_routine_name(AlignmentMode mode, VectorizationStrategy vectorization, DatatypeWidth width) {
    return routine_name(mode_index(mode), layout_index(vectorization), width_index(width));
}

void check_gap_penalties(std::int32_t gap_open, std::int32_t gap_extend) {
    if (gap_open <= 0) internal_failure("Gap open must be greater than zero");
    if (gap_extend <= 0) internal_failure("Gap extend must be greater than zero");
}

AlignmentHandle build_alignment_handle(const AlignerConfig& config) {
    parasail_matrix_t* created = parasail_matrix_create("ACGTA", 1, -1);
    if (!created) throw std::bad_alloc();
    MatrixHandle matrix = MatrixHandle::created(created);
    if (config.matrix != ScoringMatrix::Identity) {
        const auto value = static_cast<std::uint8_t>(config.matrix);
        if (value >= scoring_matrix_count)
            internal_failure("Invalid matrix name: no scoring matrix has the value " + std::to_string(value));
        const std::string name(scoring_matrix_library_name(config.matrix));
        const parasail_matrix_t* found = parasail_matrix_lookup(name.c_str());
        if (!found)
            internal_failure("Invalid matrix name: the alignment library has no built-in matrix named \"" + name +
                             "\"");
        matrix = MatrixHandle::built_in(found);  // frees the default matrix
    }
    const std::string name = alignment_routine_name(config.mode, config.vectorization, config.width);
    if (!parasail_lookup_function(name.c_str())) internal_failure("Parasail function: " + name + ", not found.");
    const Routines r = checked_routines(mode_index(config.mode), layout_index(config.vectorization),
                                        width_index(config.width), config.gap_open == config.gap_extend);
    return AlignmentHandle{r.routine, r.widening, std::move(matrix), config.gap_open, config.gap_extend};
}

std::optional<std::string> alignment_input_fault(std::string_view text) {
    if (text.empty()) return "is empty";
    if (text.size() > kMaxAlignableBytes)
        return "has " + std::to_string(text.size()) + " bytes, more than the " + std::to_string(kMaxAlignableBytes) +
               " the alignment library takes";
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        return "contains a NUL character at byte " +
               std::to_string(static_cast<const char*>(nul) - text.data());
    return std::nullopt;
}

AlignmentStats align_pair(const AlignmentHandle& handle, const std::string& ref_sample, const std::string& query) {
    if (auto fault = alignment_input_fault(query)) [[unlikely]]
        alignment_failure("the query sequence " + *fault);
    if (auto fault = alignment_input_fault(ref_sample)) [[unlikely]]
        alignment_failure("the ref_sample sequence " + *fault);
    parasail_result_t* result = run_routines(
        {handle.routine, handle.widening}, query.c_str(), static_cast<int>(query.size()), ref_sample.c_str(),
        static_cast<int>(ref_sample.size()), handle.gap_open, handle.gap_extend, handle.matrix.get());
    if (!result) alignment_failure("the alignment library returned no result");
    const bool stats = parasail_result_is_stats(result) != 0;
    const bool saturated = parasail_result_is_saturated(result) != 0;
    AlignmentStats out{};
    if (stats && !saturated) out = {parasail_result_get_matches(result), parasail_result_get_length(result)};
    parasail_result_free(result);
    if (!stats) internal_failure("Failed to read the alignment statistics: the library's result carries none");
    if (saturated) alignment_failure("the scores overflowed every integer width the alignment library offers");
    return out;
}

}  // namespace kovra
