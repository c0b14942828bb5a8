// Returning freed heap memory to the operating system. The C library keeps
// freed pages for reuse, so after a call that built and dropped large
// buffers the process would stay that much larger.
#pragma once

#include <cstddef>

namespace kovra {

// Bytes of the process held in physical memory; 0 where that cannot be read.
std::size_t resident_bytes() noexcept;

// Hands every whole free page of the heap back to the system when the
// process holds clearly more than `resident_before` plus the `kept` bytes
// its caller still owns; a no-op where the C library offers no way to.
// Trimming walks the whole heap, which in a large process costs far more
// than a small call, so a call that grew the process by little leaves the
// heap alone. Without a reading of the resident size it always trims.
void release_free_memory(std::size_t resident_before, std::size_t kept) noexcept;

// release_free_memory's rule: whether a process that held `resident_before`
// bytes, and now holds `resident_now` of which its caller keeps `kept`, left
// enough behind to trim (always when either reading is 0).
bool worth_trimming(std::size_t resident_before, std::size_t resident_now, std::size_t kept) noexcept;

// `bytes` of zeroed memory mapped from the system directly, not taken from
// the C library's heap: a page costs memory only once written, and
// unmap_pages returns every page at once, whatever the allocator's
// thresholds have drifted to. Throws std::bad_alloc when the system refuses.
// (Plain calloc and free where there is no mmap.)
void* map_pages(std::size_t bytes);
void unmap_pages(void* p, std::size_t bytes) noexcept;

}  // namespace kovra
