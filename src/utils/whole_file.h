// Reading and writing a whole file in one call, for the small formats that
// are parsed or built in memory. Failures are IO errors in the form
// "<system's description> (os error <code>)".
#pragma once

#include <string>
#include <string_view>

#include "utils/error.h"

namespace kovra {

Unexpected<Error> os_error(int code);

// The whole content of the file at `path`. A name holding a NUL byte is
// refused: the system would open another file than the one named.
Result<std::string> read_whole_file(const std::string& path);

// Creates or truncates the file at `path` and writes `content` as all of it.
// A failed write may leave part of the bytes behind.
Result<void> write_whole_file(const std::string& path, std::string_view content);

}  // namespace kovra
