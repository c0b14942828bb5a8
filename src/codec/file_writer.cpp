/*
 * Writes files through a descriptor, either all at once or through FileWriter, which gathers small
 * writes in a buffer of file_buffer_size bytes and passes large ones straight to the system.
 * write_all is the loop behind every system write, resuming after partial and interrupted writes,
 * and flush drops only the bytes the file accepted. Closing tries a flush first; finish reports
 * flush and close failures, while destruction ignores them.
 */
#include "codec/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "codec/file_basics.h"

namespace kovra::codec {
namespace {

// Writes all `n` bytes; on a failure, `written` tells how many went out.
Expected<void, IoError> write_all(int fd, const std::uint8_t* data, std::size_t n, std::size_t& written) {
    // Counts the accepted bytes, so a partial write advances it and the loop sends the remainder.
    written = 0;
    while (written < n) {
        const ssize_t put = ::write(fd, data + written, n - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            return Unexpected{IoError::os(errno)};
        }
        written += static_cast<std::size_t>(put);
    }
    return {};
}

Expected<int, IoError> create_file(const std::string& path) {
    if (auto refused = refused_path(path)) return Unexpected{std::move(*refused)};
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Unexpected{IoError::os(errno)};
    return fd;
}

Expected<void, IoError> close_file(int fd) {
    // An interrupted close counts as success and is not retried.
    if (::close(fd) != 0 && errno != EINTR) return Unexpected{IoError::os(errno)};
    return {};
}

}  // namespace

Expected<FileWriter, IoError> FileWriter::create(const std::string& path) {
    auto fd = create_file(path);
    if (!fd) return Unexpected{std::move(fd).error()};
    return FileWriter(*fd);
}

FileWriter::FileWriter(int fd) : fd_(fd), buffer_(new std::uint8_t[file_buffer_size]) {}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), len_(std::exchange(other.len_, 0)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
    if (this != &other) {
        // Skipped on self-move, where close() would flush and shut this writer's own file.
        close();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        len_ = std::exchange(other.len_, 0);
    }
    return *this;
}

FileWriter::~FileWriter() { close(); }

void FileWriter::close() noexcept {
    if (fd_ < 0) return;
    (void)flush();
    ::close(fd_);
    fd_ = -1;
}

Expected<void, IoError> FileWriter::flush() {
    std::size_t written = 0;
    auto result = write_all(fd_, buffer_.get(), len_, written);
    // What the file refused stays buffered for a later attempt.
    std::memmove(buffer_.get(), buffer_.get() + written, len_ - written);
    len_ -= written;
    return result;
}

Expected<void, IoError> FileWriter::write(const std::uint8_t* data, std::size_t n) {
    // Example: with len_ 8000 and n 500, the buffer is flushed first and the 500 bytes then go
    // into the emptied buffer. If the flush fails, none of data is taken.
    if (len_ + n > file_buffer_size) {
        if (auto flushed = flush(); !flushed) return flushed;
    }
    // Sent only after the flush so earlier bytes reach the file first; only the outcome is
    // returned, not how much went out.
    if (n >= file_buffer_size) {
        std::size_t written = 0;
        return write_all(fd_, data, n, written);
    }
    std::memcpy(buffer_.get() + len_, data, n);
    len_ += n;
    return {};
}

Expected<void, IoError> FileWriter::finish() {
    if (auto flushed = flush(); !flushed) return flushed;
    // fd_ becomes -1 before the close, so the destructor will not close it again. When the flush
    // fails, fd_ stays open and the destructor makes one more attempt.
    return close_file(std::exchange(fd_, -1));
}

Expected<void, IoError> write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    auto fd = create_file(path);
    if (!fd) return Unexpected{std::move(fd).error()};
    std::size_t written = 0;
    auto result = write_all(*fd, bytes.data(), bytes.size(), written);
    // Closed even after a failed write; the write's error is reported ahead of the close's.
    auto closed = close_file(*fd);
    if (!result) return result;
    return closed;
}

}  // namespace kovra::codec
