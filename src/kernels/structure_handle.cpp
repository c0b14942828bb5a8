/*
 * Shares one loaded structure record by count. load and adopt create the Shared block with one
 * holder, and copies add one. release frees the record and the block when the last holder leaves,
 * keeping a process-wide tally of live records in step.
 */
#include "kernels/structure_handle.h"

#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace kovra {
namespace {

// Raised in each adopt, lowered in each final release; live_records reads it.
std::atomic<std::uint64_t> live_record_count{0};

}  // namespace

Result<StructureHandle> StructureHandle::load(std::string_view path) {
    // The engine takes a NUL-terminated path: an embedded NUL would name
    // another file.
    if (path.find('\0') != std::string_view::npos)
        return runtime_error("path contains null byte: " + std::string(path));
    // Copied so the engine gets a terminated string, which a view need not be.
    const std::string terminated(path);
    structure::StructureRecord* record = structure::structure_load(terminated.c_str());
    if (!record) return runtime_error("failed to load PDB: " + terminated);
    return adopt(record);
}

StructureHandle StructureHandle::adopt(structure::StructureRecord* record) {
    // Allocated without throwing, so the record is freed before bad_alloc escapes, and the tally
    // is never raised for it.
    Shared* shared = new (std::nothrow) Shared{{1}, record};
    if (!shared) {
        structure::structure_free(record);
        throw std::bad_alloc();
    }
    live_record_count.fetch_add(1, std::memory_order_relaxed);
    return StructureHandle(shared);
}

StructureHandle::StructureHandle(const StructureHandle& other) noexcept : shared_(other.shared_) {
    // A count this high can only come from a leak; wrapping would free the
    // record under its holders.
    if (shared_ && shared_->holders.fetch_add(1, std::memory_order_relaxed) >= (std::uint64_t{1} << 63)) std::abort();
}

StructureHandle::StructureHandle(StructureHandle&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}

StructureHandle& StructureHandle::operator=(StructureHandle other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
}

StructureHandle::~StructureHandle() { release(); }

void StructureHandle::release() noexcept {
    if (!shared_) return;
    if (shared_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        structure::structure_free(shared_->record);
        delete shared_;
        // Lowered only after the free, matching the raise in adopt.
        live_record_count.fetch_sub(1, std::memory_order_relaxed);
    }
    shared_ = nullptr;
}

std::uint64_t StructureHandle::live_records() noexcept { return live_record_count.load(); }

}  // namespace kovra
