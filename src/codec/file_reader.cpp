/*
 * Opens files read-only and serves exact byte counts through an owned buffer of file_buffer_size
 * bytes, with pos_ and len_ marking its unread part; peek_buffered and skip_buffered work on that
 * same window. Moves hand over the descriptor and buffer and leave the source with fd -1, so its
 * destructor closes nothing. read_file skips the buffer and reads the descriptor straight into a
 * growing vector.
 */
#include "codec/file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "codec/file_basics.h"

namespace kovra::codec {

Expected<FileReader, IoError> FileReader::open(const std::string& path) {
    if (auto refused = refused_path(path)) return Unexpected{std::move(*refused)};
    int fd;
    // Retried while a signal interrupts the call; any other error is returned with its errno.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Unexpected{IoError::os(errno)};
    return FileReader(fd);
}

FileReader::FileReader(int fd) : fd_(fd), buffer_(new std::uint8_t[file_buffer_size]) {}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      pos_(std::exchange(other.pos_, 0)),
      len_(std::exchange(other.len_, 0)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    // Skipped on self-move, where close() would otherwise shut this reader's own descriptor.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        pos_ = std::exchange(other.pos_, 0);
        len_ = std::exchange(other.len_, 0);
    }
    return *this;
}

FileReader::~FileReader() { close(); }

void FileReader::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Expected<void, IoError> FileReader::read_exact(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
        // Buffered bytes are served first, so file order holds when a direct read follows.
        if (pos_ < len_) {
            const std::size_t take = std::min(n, len_ - pos_);
            std::memcpy(out, buffer_.get() + pos_, take);
            pos_ += take;
            out += take;
            n -= take;
            continue;
        }
        // An empty buffer and a request at least as large as it: read
        // straight into the destination.
        const bool direct = n >= file_buffer_size;
        // A short direct read only advances out and n. For n 10000 with 9000 read directly, the
        // next pass sees n 1000, fills the buffer with up to 8192 bytes and copies 1000 from it.
        const ssize_t got = direct ? ::read(fd_, out, n) : ::read(fd_, buffer_.get(), file_buffer_size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Unexpected{IoError::os(errno)};
        }
        // A read of 0 is end of file; bytes already copied to out stay there although the call
        // fails.
        if (got == 0) return Unexpected{IoError::unexpected_eof()};
        if (direct) {
            out += got;
            n -= static_cast<std::size_t>(got);
        } else {
            pos_ = 0;
            len_ = static_cast<std::size_t>(got);
        }
    }
    return {};
}

Expected<std::vector<std::uint8_t>, IoError> read_file(const std::string& path) {
    auto reader = FileReader::open(path);
    if (!reader) return Unexpected{std::move(reader).error()};
    std::vector<std::uint8_t> content;
    std::size_t filled = 0;
    for (;;) {
        // The size at least doubles. For a 20000-byte file the sizes are 8192, 16384, then 32768,
        // with 20000 bytes kept at the end.
        if (content.size() - filled < file_buffer_size) content.resize(std::max(content.size() * 2, filled + file_buffer_size));
        const ssize_t got = ::read(reader->fd_, content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Unexpected{IoError::os(errno)};
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

}  // namespace kovra::codec
