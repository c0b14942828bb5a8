// What the codec's file reader and writer share: the buffer size and the
// paths they hand to the system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "codec/io_error.h"

namespace kovra::codec {

inline constexpr std::size_t file_buffer_size = 8192;

// The system reads a path up to its first NUL byte, so such a name would
// reach another file than the one named: it is refused.
inline std::optional<IoError> refused_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) return IoError::invalid_input("file name contains a NUL byte");
    return std::nullopt;
}

}  // namespace kovra::codec
