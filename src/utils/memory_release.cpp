#include "utils/memory_release.h"

#include <algorithm>
#include <cstdlib>  // defines __GLIBC__ on the GNU C library
#include <new>

#if defined(__GLIBC__)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#endif
#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kovra {
namespace {

// What a call may leave behind in the allocator without a trim: a MiB, or a
// sixty-fourth of what it keeps if that is more. Below a MiB the leftovers are
// what the next call reuses, and a trim only makes it fault them in again; a
// large call's leftover (mostly the workers' scratch) is past a sixty-fourth
// of its edges and goes back.
std::size_t untrimmed_bytes(std::size_t kept) noexcept { return std::max(std::size_t{1} << 20, kept / 64); }

#if defined(__unix__)
std::size_t mapped_length(std::size_t bytes) noexcept {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return bytes / page * page + (bytes % page != 0 ? page : 0);
}
#endif

}  // namespace

bool worth_trimming(std::size_t resident_before, std::size_t resident_now, std::size_t kept) noexcept {
    if (resident_before == 0 || resident_now == 0) return true;
    return resident_now > resident_before + kept + untrimmed_bytes(kept);
}

std::size_t resident_bytes() noexcept {
#if defined(__GLIBC__)
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return 0;
    text[got] = '\0';
    // Total size, then resident size, both in pages.
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    const unsigned long long pages = std::strtoull(end, nullptr, 10);
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#else
    return 0;
#endif
}

void release_free_memory(std::size_t resident_before, std::size_t kept) noexcept {
#if defined(__GLIBC__)
    if (worth_trimming(resident_before, resident_bytes(), kept)) malloc_trim(0);
#else
    (void)resident_before;
    (void)kept;
#endif
}

void* map_pages(std::size_t bytes) {
#if defined(__unix__)
    if (bytes == 0) bytes = 1;
    void* p = mmap(nullptr, mapped_length(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
#else
    void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!p) throw std::bad_alloc();
    return p;
#endif
}

void unmap_pages(void* p, std::size_t bytes) noexcept {
    if (!p) return;
#if defined(__unix__)
    munmap(p, mapped_length(bytes == 0 ? 1 : bytes));
#else
    (void)bytes;
    std::free(p);
#endif
}

}  // namespace kovra
