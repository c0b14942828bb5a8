// Engine errors: a family and a text. The Python face maps each family to one
// exception class; the text becomes the exception's message unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "utils/expected.h"

namespace kovra {

enum class ErrorKind : std::uint8_t {
    Value,     // malformed argument values and bad bytes
    Index,     // positions and layer numbers out of range
    IO,        // file errors
    Runtime,   // state errors, save/load failures of the index
    Type,      // arguments of the wrong kind
    Overflow,  // integers that do not fit
    Memory,    // an allocation the machine refused
};

struct Error {
    ErrorKind kind = ErrorKind::Value;
    std::string message;
};

template <typename T>
using Result = Expected<T, Error>;

inline Unexpected<Error> fail(ErrorKind kind, std::string message) {
    return {Error{kind, std::move(message)}};
}
inline Unexpected<Error> value_error(std::string message) { return fail(ErrorKind::Value, std::move(message)); }
inline Unexpected<Error> index_error(std::string message) { return fail(ErrorKind::Index, std::move(message)); }
inline Unexpected<Error> io_error(std::string message) { return fail(ErrorKind::IO, std::move(message)); }
inline Unexpected<Error> runtime_error(std::string message) { return fail(ErrorKind::Runtime, std::move(message)); }
inline Unexpected<Error> type_error(std::string message) { return fail(ErrorKind::Type, std::move(message)); }
inline Unexpected<Error> overflow_error(std::string message) { return fail(ErrorKind::Overflow, std::move(message)); }
inline Unexpected<Error> memory_error(std::string message) { return fail(ErrorKind::Memory, std::move(message)); }

}  // namespace kovra
