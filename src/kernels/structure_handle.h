// A loaded protein chain shared by count. Every holder (a PdbStructure, each
// dataset item that took it, each index built over it) adds one to the count
// with a single atomic increment; the record itself is never copied or
// changed, so any number of threads read it at once. The holder that brings
// the count to zero frees the record, exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "structure_engine/structure_operations.h"
#include "utils/error.h"

namespace kovra {

class StructureHandle {
public:
    // The first chain of the PDB file at `path` ("-": standard input).
    // RuntimeError "path contains null byte: {path}" for a path holding a NUL,
    // "failed to load PDB: {path}" when the engine returns no record.
    static Result<StructureHandle> load(std::string_view path);
    // Takes a non-null record of structure_load as its first holder; when the
    // holder cannot be allocated the record is freed and bad_alloc thrown.
    static StructureHandle adopt(structure::StructureRecord* record);

    StructureHandle(const StructureHandle& other) noexcept;
    StructureHandle(StructureHandle&& other) noexcept;
    StructureHandle& operator=(StructureHandle other) noexcept;
    ~StructureHandle();

    // Null only in a handle whose record was moved away.
    const structure::StructureRecord* record() const noexcept { return shared_ ? shared_->record : nullptr; }
    // Holders of the record, this one included.
    std::uint64_t holders() const noexcept { return shared_ ? shared_->holders.load() : 0; }

    // Records loaded through a handle and not freed yet, in the whole process.
    static std::uint64_t live_records() noexcept;

private:
    struct Shared {
        std::atomic<std::uint64_t> holders;
        structure::StructureRecord* record;
    };
    explicit StructureHandle(Shared* shared) noexcept : shared_(shared) {}
    void release() noexcept;

    Shared* shared_ = nullptr;
};

}  // namespace kovra
