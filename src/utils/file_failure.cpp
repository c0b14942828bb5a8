#include "utils/file_failure.h"

#include <string>

namespace kovra {

Unexpected<Error> file_failure(const codec::IoError& error) {
    if (error.kind == codec::IoError::Kind::Os)
        return io_error(codec::to_string(error) + " (os error " + std::to_string(error.code) + ")");
    return io_error(codec::to_string(error));
}

}  // namespace kovra
