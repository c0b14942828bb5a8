/*
 * Keeps a per-thread count of calls in progress through the guarded entry, and writes a
 * last-resort report of an unexpected exception straight to standard error.
 */
#include "frame/entry.h"

#include <unistd.h>

#include <string>

namespace kovra::py::detail {
namespace {
// thread_local: each thread counts only its own nested calls.
thread_local long active_entries = 0;
}

void enter_call() {
    if (active_entries < 0) internal_failure("negative count of active calls");
    ++active_entries;
}

void leave_call() { --active_entries; }

void report_foreign_exception(const char* what) {
    std::string text = "\nthread '" + current_thread_name() + "' failed with an unexpected exception\n" +
                       (what ? what : "internal failure without a message") + "\n";
    // ::write goes straight to file descriptor 2, outside C++ streams; its result is discarded.
    ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

}  // namespace kovra::py::detail
