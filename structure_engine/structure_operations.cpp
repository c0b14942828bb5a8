/*
 * Provides the exception-free entry points over StructureRecord. Loading reads the first kept
 * chain and copies its coordinates and sequence. It rejects the chain when it is too short or any
 * coordinate is out of range, and only then derives the secondary codes. Alignment wraps both
 * records as coordinate and secondary views, decides fast mode and calls align_structures_tm,
 * copying the four results out as floats. Any exception becomes a null record or kAlignFailed.
 */
#include "structure_engine/structure_operations.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>

#include "structure_engine/pdb_reader.h"
#include "structure_engine/secondary_structure.h"
#include "structure_engine/tm_score_alignment.h"

namespace kovra::structure {
namespace {

std::unique_ptr<StructureRecord> load_structure_record(const char* path) {
    const std::optional<KeptChain> chain = collect_structure_lines(path);
    // A missing chain and a chain with fewer than kMinStructureResidues lines both give no record.
    if (!chain || chain->lines.size() < static_cast<std::size_t>(kMinStructureResidues)) return nullptr;
    const std::size_t n = chain->lines.size();
    auto record = std::make_unique<StructureRecord>();
    record->coords = std::make_unique<Coord[]>(n);
    // Both character arrays are sized n + 1 so they can hold a NUL after the last residue.
    record->sequence = std::make_unique<char[]>(n + 1);
    record->secondary = std::make_unique<char[]>(n + 1);
    const std::span<const Coord> coords(record->coords.get(), n);
    extract_chain_coordinates(chain->lines, std::span<Coord>(record->coords.get(), n),
                              std::span<char>(record->sequence.get(), n + 1));
    // A kept coordinate that is NaN, infinite or huge would make the chain's
    // scores wrong, its score against itself included: no record. The test
    // is written so that NaN fails it too.
    for (const Coord& c : coords)
        for (const double v : c)
            if (!(std::abs(v) < kCoordinateLimit)) return nullptr;
    // This runs only after the coordinate check, so the codes come from finite values.
    assign_ca_secondary_structure(coords, std::span<char>(record->secondary.get(), n + 1));
    // The reader refuses more lines than a 32-bit count holds.
    record->length = static_cast<std::int32_t>(n);
    // The sign of this count later chooses nucleotide or protein scales, through
    // align_structure_records.
    record->molecule_type = chain->molecule_type;
    return record;
}

// These are views into the record, valid only while it lives; the secondary view leaves out the
// trailing NUL.
AlignedChain aligned_chain(const StructureRecord& r) {
    const std::size_t n = static_cast<std::size_t>(r.length);
    return {std::span<const Coord>(r.coords.get(), n), std::string_view(r.secondary.get(), n)};
}

StructureAlignment align_structure_records(const StructureRecord& a, const StructureRecord& b, bool fast) {
    // Only the sign of the sum matters; 64 bits keep it from overflowing.
    const std::int64_t molecule_type = std::int64_t{a.molecule_type} + std::int64_t{b.molecule_type};
    // Fast mode is settled here from both lengths, so a false request is overridden for long
    // chains.
    return align_structures_tm(aligned_chain(a), aligned_chain(b), uses_fast_mode(a.length, b.length, fast),
                               molecule_type);
}

}  // namespace

StructureRecord* structure_load(const char* path) noexcept {
    try {
        // release hands ownership to the caller, who frees it with structure_free; on a throw, the
        // local unique_ptr frees any partial record.
        return load_structure_record(path).release();
    } catch (...) {
        return nullptr;
    }
}

void structure_free(StructureRecord* record) noexcept { delete record; }

// For example, lengths 1501 and 2000 run fast even when not requested, while 1500 and 2000 do not.
bool uses_fast_mode(std::int32_t length_a, std::int32_t length_b, bool fast_requested) {
    return fast_requested || std::min(length_a, length_b) >= kFastModeMinLength;
}

std::int32_t structure_align(const StructureRecord* a, const StructureRecord* b, float* tm1, float* tm2, float* rmsd,
                             std::int32_t* aligned_count, std::int32_t fast) noexcept {
    // All pointers are checked before any work, so no output is touched on this status.
    if (a == nullptr || b == nullptr || tm1 == nullptr || tm2 == nullptr || rmsd == nullptr ||
        aligned_count == nullptr)
        return kAlignMissingInput;
    try {
        // Any nonzero fast counts as a request. The outputs are written only after the whole
        // alignment returns, so a throw leaves them unchanged.
        const StructureAlignment result = align_structure_records(*a, *b, fast != 0);
        *tm1 = static_cast<float>(result.tm1);
        *tm2 = static_cast<float>(result.tm2);
        *rmsd = static_cast<float>(result.rmsd);
        *aligned_count = result.aligned_count;
        return kAlignOk;
    } catch (...) {
        return kAlignFailed;
    }
}

}  // namespace kovra::structure
