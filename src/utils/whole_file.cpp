/*
 * Reads and writes whole files through POSIX descriptors, retrying any call a signal interrupts.
 * open_retrying refuses names holding a NUL byte, opens with close-on-exec and hands the
 * descriptor to FileDescriptor, which closes it on scope exit unless close() already did. Both
 * entry points end through close() so that its failure is reported too, and every system failure
 * becomes an IO error through os_error.
 */
#include "utils/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kovra {
namespace {

Result<void> check_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) return io_error("file name contains a NUL byte");
    return {};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the failure a deferred write can surface here.
    Result<void> close() {
        const int fd = fd_;
        // Cleared first, so the destructor never closes this descriptor a second time, even when
        // the close fails.
        fd_ = -1;
        // An interrupted close counts as done: the descriptor is already given up and is not
        // retried.
        if (::close(fd) != 0 && errno != EINTR) return os_error(errno);
        return {};
    }

private:
    int fd_;
};

Result<int> open_retrying(const std::string& path, int flags, mode_t mode = 0) {
    if (Result<void> usable = check_path(path); !usable) return Unexpected{std::move(usable).error()};
    int fd = -1;
    do {
        // Close-on-exec keeps the descriptor from leaking into any program this process starts.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return os_error(errno);
    return fd;
}

}  // namespace

Unexpected<Error> os_error(int code) {
    return io_error(std::system_category().message(code) + " (os error " + std::to_string(code) + ")");
}

Result<std::string> read_whole_file(const std::string& path) {
    Result<int> opened = open_retrying(path, O_RDONLY);
    if (!opened) return Unexpected{std::move(opened).error()};
    FileDescriptor file(*opened);
    std::string content;
    struct stat st {};
    // One byte past the size, so the read that sees the end needs no growth.
    if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode))
        content.reserve(static_cast<std::size_t>(st.st_size) + 1);
    constexpr std::size_t chunk = 1 << 16;
    for (;;) {
        const std::size_t filled = content.size();
        // Fills whatever capacity is left, else grows by 64 KiB. A 10-byte file reserves at least
        // 11: the first read returns 10, the next finds room left and returns 0, so the loop ends
        // without growing.
        const std::size_t want = content.capacity() > filled ? content.capacity() - filled : chunk;
        content.resize(filled + want);
        const ssize_t got = ::read(file.get(), content.data() + filled, want);
        if (got < 0) {
            // Drops the unfilled tail, so content holds only bytes actually read.
            content.resize(filled);
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        content.resize(filled + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    if (Result<void> closed = file.close(); !closed) return Unexpected{std::move(closed).error()};
    return content;
}

Result<void> write_whole_file(const std::string& path, std::string_view content) {
    // Created files get mode 0666, narrowed by the process umask.
    Result<int> opened = open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!opened) return Unexpected{std::move(opened).error()};
    FileDescriptor file(*opened);
    while (!content.empty()) {
        const ssize_t put = ::write(file.get(), content.data(), content.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        // A write may take fewer bytes than asked, so the loop resumes after those it took.
        content.remove_prefix(static_cast<std::size_t>(put));
    }
    return file.close();
}

}  // namespace kovra
