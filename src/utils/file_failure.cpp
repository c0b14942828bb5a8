/*
 * Builds the Error for a codec IoError. OS errors get their code appended, as in " (os error 2)";
 * all others carry only the codec's text.
 */
#include "utils/file_failure.h"

#include <string>

namespace kovra {

Unexpected<Error> file_failure(const codec::IoError& error, ErrorKind kind) {
    if (error.kind == codec::IoError::Kind::Os)
        return fail(kind, codec::to_string(error) + " (os error " + std::to_string(error.code) + ")");
    return fail(kind, codec::to_string(error));
}

}  // namespace kovra
