// Writing files for the codec: a buffered writer, and a whole-file write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "codec/file_basics.h"
#include "codec/io_error.h"
#include "utils/expected.h"

namespace kovra::codec {

class FileWriter {
public:
    // Creates `path`, or truncates the file there. A path holding a NUL byte
    // is refused.
    static Expected<FileWriter, IoError> create(const std::string& path);
    // Writes to an open descriptor, which the writer closes.
    static FileWriter adopt(int fd) { return FileWriter(fd); }

    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&& other) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    // Makes one more attempt to write what is still buffered, ignoring the
    // outcome, and closes the file.
    ~FileWriter();

    // Copies `n` bytes into the buffer, first writing the buffer to the file
    // when they do not fit; a write at least as large as the buffer goes to
    // the file directly. Bytes the file refused stay buffered.
    Expected<void, IoError> write(const std::uint8_t* data, std::size_t n);

    // Room for `n` more bytes in the buffer where `write` would only copy
    // them (no file access due), else null; `commit_buffered` then counts
    // the bytes put there.
    std::uint8_t* buffer_room(std::size_t n) {
        return n < file_buffer_size && len_ + n <= file_buffer_size ? buffer_.get() + len_ : nullptr;
    }
    void commit_buffered(std::size_t n) { len_ += n; }

    // Writes everything buffered to the file.
    Expected<void, IoError> flush();

    // Flushes, then closes the file; either failure is reported. Nothing is
    // synchronised to stable storage.
    Expected<void, IoError> finish();

private:
    explicit FileWriter(int fd);
    void close() noexcept;

    int fd_ = -1;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t len_ = 0;
};

// Creates or truncates the file at `path` and writes `bytes` as its whole
// content, retrying interrupted writes; the file is closed before returning.
Expected<void, IoError> write_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace kovra::codec
