#include "utils/memory_release.h"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#endif

namespace kovra {
namespace {

// What a call may leave behind in the allocator without a trim: a MiB, and
// a sixteenth of what it keeps.
std::size_t untrimmed_bytes(std::size_t kept) noexcept { return (std::size_t{1} << 20) + kept / 16; }

}  // namespace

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
    const std::size_t now = resident_bytes();
    if (resident_before != 0 && now != 0 && now <= resident_before + kept + untrimmed_bytes(kept)) return;
    malloc_trim(0);
#else
    (void)resident_before;
    (void)kept;
#endif
}

}  // namespace kovra
