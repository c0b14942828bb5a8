// The structure engine as the rest of the system sees it: three plain
// operations that exchange a path, record pointers, numbers and output
// pointers. No exception leaves them; failure is a null record or a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "structure_engine/coordinates.h"

namespace kovra::structure {

// One loaded chain; made by structure_load, never changed, released by
// structure_free. Any number of threads may read it at once.
struct StructureRecord {
    std::unique_ptr<Coord[]> coords;     // alpha carbon of residue i, in file order
    std::unique_ptr<char[]> sequence;    // one-letter code of residue i, then a NUL
    std::unique_ptr<char[]> secondary;   // 'H', 'E', 'T' or 'C' of residue i, then a NUL
    std::int32_t length = 0;             // residues; at least kMinStructureResidues
    // +1 per kept line with a nucleotide-like residue name, -1 per other
    // line: negative for an ordinary protein chain.
    std::int32_t molecule_type = 0;
};

// Fewer residues than this do not make a record.
inline constexpr std::int32_t kMinStructureResidues = 3;
// A kept coordinate must be smaller than this in magnitude, as every plain
// number the 8-column field holds is (-9999999 to 99999999). Beyond it the
// alignment's rounding grows with the coordinates (shipped chains with some
// residues moved that far score above 0 against themselves from 1e13). The
// limit does not make every chain score 0 against itself: a short chain
// whose residues lie far apart (a 4-residue chain with one residue 1000 A
// away, say) can score above 0 at any scale, as its superposition fit
// loses the small eigenvalues to rounding.
inline constexpr double kCoordinateLimit = 1e8;
// Fast mode is forced once the shorter chain has at least this many residues.
inline constexpr std::int32_t kFastModeMinLength = 1501;

// Status of structure_align.
inline constexpr std::int32_t kAlignOk = 0;            // all four outputs written
inline constexpr std::int32_t kAlignMissingInput = 1;  // a null record or output pointer; nothing written
inline constexpr std::int32_t kAlignFailed = 2;        // memory exhaustion or a broken internal check; nothing written

// The first chain of the PDB file at path ("-": standard input) that has an
// alpha carbon, with its secondary structure; null when the file cannot be
// read, has no such chain, the chain has fewer than kMinStructureResidues
// residues, a kept alpha carbon has a coordinate that is NaN or whose
// magnitude is kCoordinateLimit or more (as "1e8", "-1e15" or an infinity),
// or loading fails in any other way.
// Lines the reader does not keep are never converted, so their coordinates
// play no part. Prints nothing besides the reader's duplicated-residue
// warning.
StructureRecord* structure_load(const char* path) noexcept;

// Releases a record of structure_load; null is ignored.
void structure_free(StructureRecord* record) noexcept;

// Whether an alignment of chains of these lengths runs in fast mode.
bool uses_fast_mode(std::int32_t length_a, std::int32_t length_b, bool fast_requested);

// TM-score alignment of a (the first, moving chain) onto b. On kAlignOk:
// tm1 normalised by b's length, tm2 by a's, the rmsd of the final close
// pairs and their number, each rounded to 32 bits; a pair without any
// aligned residue gives 0 for all four. Keeps nothing between calls and may
// run on any number of threads at once.
std::int32_t structure_align(const StructureRecord* a, const StructureRecord* b, float* tm1, float* tm2, float* rmsd,
                             std::int32_t* aligned_count, std::int32_t fast) noexcept;

}  // namespace kovra::structure
