// How an aligner is built over parasail: the validated settings, the handle
// made from them once per aligner (the resolved routine, the shared matrix and
// the gap penalties) and the one alignment of a pair that both aligners run.
#pragma once

#include <parasail.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernels/alignments/parasail/alignment_options.h"
#include "kernels/alignments/parasail/matrix_handle.h"

namespace kovra {

enum class AlignmentMode : std::uint8_t { Global = 0, Local = 1 };

// The settings a handle is built from; each aligner keeps its own identity
// and coverage settings beside the handle.
struct AlignerConfig {
    ScoringMatrix matrix = ScoringMatrix::Blosum62;
    std::int32_t gap_open = 11;
    std::int32_t gap_extend = 1;
    AlignmentMode mode = AlignmentMode::Global;
    DatatypeWidth width = DatatypeWidth::Sat;
    VectorizationStrategy vectorization = VectorizationStrategy::Scan;
};

struct AlignmentHandle {
    // The routine the configuration names, or a stand-in of the same mode and
    // width where the library's own routine fails its check (see
    // build_alignment_handle).
    parasail_function_t* routine = nullptr;
    // The same mode and layout's saturation-checking routine, run again on a
    // pair whose scores overflowed a fixed width; null when `routine` is it.
    parasail_function_t* widening = nullptr;
    MatrixHandle matrix;
    std::int32_t gap_open = 0;
    std::int32_t gap_extend = 0;
};

// The library takes sequence lengths as signed 32-bit integers.
inline constexpr std::size_t kMaxAlignableBytes = 0x7FFF'FFFF;

// The routine name of a configuration: mode, "_stats", layout, "_", width,
// for example "nw_stats_scan_sat" or "sw_stats_diag_8".
std::string alignment_routine_name(AlignmentMode mode, VectorizationStrategy vectorization, DatatypeWidth width);

// Internal failure "Gap open must be greater than zero", checked first, then
// "Gap extend must be greater than zero".
void check_gap_penalties(std::int32_t gap_open, std::int32_t gap_extend);

// Looks up the matrix (internal failure "Invalid matrix name: ..." for a name
// the library does not know) and resolves the routine (internal failure
// "Parasail function: {name}, not found."). Runs on the constructing thread:
// the library fills its dispatch pointers on first call and is not safe to
// race, so every routine the handle may call is called once here first.
//
// Each routine is checked once per process on a pair whose result is known
// and that overflows 8 and 16 bits, and on short queries against a longer
// database, scored as the library's plain routine scores them; for equal gap
// penalties also on a pair whose best alignment holds a gap. Where the
// library gets it wrong (its local diagonal routines do, its striped global
// 8-bit and local 32-bit routines on such short queries, and its local
// striped routines under equal gap penalties), another layout of the same
// mode and width stands in (striped first), and failing that the plain
// routine. The layout then changes only the speed, never the answer.
AlignmentHandle build_alignment_handle(const AlignerConfig& config);

struct AlignmentStats {
    std::int32_t matches;  // identical aligned pairs
    std::int32_t length;   // alignment columns, gaps included
};

// Why the text cannot be passed to the library (empty, too long, or holding
// a NUL character), or nothing.
std::optional<std::string> alignment_input_fault(std::string_view text);

// Aligns query (the library's query sequence) against ref_sample (its
// database sequence). A pair whose fixed-width scores saturated is aligned
// again with the widening routine. A text the library cannot take, or no
// result, is the internal failure "Failed to align, there must be a
// configuration problem: ...".
AlignmentStats align_pair(const AlignmentHandle& handle, const std::string& ref_sample, const std::string& query);

}  // namespace kovra
