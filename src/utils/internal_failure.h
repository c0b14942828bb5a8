// A broken internal check. The failing thread writes a diagnostic to the
// process's standard error and throws; the Python boundary turns the throw
// into `InternalFailure`, also when it comes back from a pool worker.
#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace kovra {

class InternalFailureError : public std::exception {
public:
    explicit InternalFailureError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Writes the diagnostic (thread, location, message) and throws.
[[noreturn]] void internal_failure(std::string message,
                                   std::source_location where = std::source_location::current());

// Throws without a diagnostic: used when a failure that already reported
// itself comes back through Python code and continues on this side.
[[noreturn]] void resume_internal_failure(std::string message);

inline void check(bool holds, const char* message,
                  std::source_location where = std::source_location::current()) {
    if (!holds) [[unlikely]]
        internal_failure(message, where);
}

// Name of the calling thread as the diagnostic prints it: "main" for the
// process's first thread, "<unnamed>" for one that carries no name of its own.
std::string current_thread_name();

}  // namespace kovra
