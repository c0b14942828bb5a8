// An I/O error of the codec's files: the end of a file met inside a read, a
// system error, or a path the system cannot be given.
#pragma once

#include <string>

namespace kovra::codec {

struct IoError {
    enum class Kind : unsigned char { UnexpectedEof, Os, InvalidInput };
    Kind kind = Kind::Os;
    int code = 0;         // errno, for Os
    std::string message;  // the description shown to users

    static IoError unexpected_eof();  // "failed to fill whole buffer"
    static IoError os(int code);      // the system's description of `code`
    static IoError invalid_input(std::string message);

    friend bool operator==(const IoError&, const IoError&) = default;
};

// The description alone ("No such file or directory"): the text of a failed
// open, create or flush.
const std::string& to_string(const IoError& error);

// The structured form that stands inside failure texts:
// Error { kind: UnexpectedEof, message: "failed to fill whole buffer" },
// Os { code: 28, message: "No space left on device" }.
std::string structured_text(const IoError& error);

// `text` in double quotes, with '"' and '\' escaped.
std::string quoted(std::string_view text);

}  // namespace kovra::codec
