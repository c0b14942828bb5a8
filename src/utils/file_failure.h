// The error users see when a file cannot be opened, read or written: the
// system's description followed by " (os error N)" when the system gave a
// code, else the description alone. An IOError unless the format's owner
// reports its file errors as another kind.
#pragma once

#include "codec/io_error.h"
#include "utils/error.h"

namespace kovra {

Unexpected<Error> file_failure(const codec::IoError& error, ErrorKind kind = ErrorKind::IO);

}  // namespace kovra
