// Reading files for the codec: a buffered reader that serves exact byte
// counts, and a whole-file read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/io_error.h"
#include "utils/expected.h"

namespace kovra::codec {

class FileReader {
public:
    // Opens `path` for reading. A path holding a NUL byte is refused: the
    // system would open the file named by its first part.
    static Expected<FileReader, IoError> open(const std::string& path);

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // Fills `out` with the next `n` bytes, refilling the buffer from the file
    // as needed and retrying interrupted reads. A file that ends first gives
    // the end-of-file error.
    Expected<void, IoError> read_exact(std::uint8_t* out, std::size_t n);

    // The next `n` bytes when the buffer already holds them (no file
    // access), else null; `skip_buffered` then moves past them.
    const std::uint8_t* peek_buffered(std::size_t n) const {
        return len_ - pos_ >= n ? buffer_.get() + pos_ : nullptr;
    }
    void skip_buffered(std::size_t n) { pos_ += n; }

private:
    friend Expected<std::vector<std::uint8_t>, IoError> read_file(const std::string& path);
    explicit FileReader(int fd);
    void close() noexcept;

    int fd_ = -1;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// The whole content of the file at `path`.
Expected<std::vector<std::uint8_t>, IoError> read_file(const std::string& path);

}  // namespace kovra::codec
