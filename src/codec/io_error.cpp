/*
 * Builds each kind of IoError and renders it as text: the bare message, or a structured form with
 * the message quoted. Kinds other than Os carry code 0.
 */
#include "codec/io_error.h"

#include <system_error>

namespace kovra::codec {

IoError IoError::unexpected_eof() { return {Kind::UnexpectedEof, 0, "failed to fill whole buffer"}; }

IoError IoError::os(int code) { return {Kind::Os, code, std::system_category().message(code)}; }

IoError IoError::invalid_input(std::string message) { return {Kind::InvalidInput, 0, std::move(message)}; }

const std::string& to_string(const IoError& error) { return error.message; }

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Only '"' and '\' get a backslash; every other byte, newlines included, is copied
        // unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string structured_text(const IoError& error) {
    switch (error.kind) {
        case IoError::Kind::UnexpectedEof:
            return "Error { kind: UnexpectedEof, message: " + quoted(error.message) + " }";
        case IoError::Kind::InvalidInput:
            return "Error { kind: InvalidInput, message: " + quoted(error.message) + " }";
        case IoError::Kind::Os:
            break;
    }
    // Os breaks out of the switch to reach here.
    return "Os { code: " + std::to_string(error.code) + ", message: " + quoted(error.message) + " }";
}

}  // namespace kovra::codec
