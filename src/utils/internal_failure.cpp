/*
 * Reports a broken internal check by building one message with the thread's name, its kernel id
 * and the source location, writing it straight to standard error, and then throwing
 * InternalFailureError. A per-thread flag aborts the process if a second failure starts while one
 * is being reported. A process-wide flag adds the debugger note only to the first report.
 */
#include "utils/internal_failure.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kovra {
namespace {

// The exchange lets exactly one report in the process see false.
std::atomic<bool> first_failure_seen{false};
thread_local bool reporting = false;

// Reads the process name from /proc/self/comm with its newline removed. It is empty when the file
// cannot be read.
std::string process_name() {
    char name[64] = {};
    FILE* f = std::fopen("/proc/self/comm", "r");
    if (!f) return {};
    if (!std::fgets(name, sizeof name, f)) name[0] = '\0';
    std::fclose(f);
    std::size_t len = std::strlen(name);
    if (len > 0 && name[len - 1] == '\n') name[len - 1] = '\0';
    return name;
}

// Loops over partial writes using raw write, which bypasses stdio buffering. On an error or a
// zero-length write it drops the rest.
void write_all(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string current_thread_name() {
    // On Linux only the main thread's kernel id equals the process id.
    if (::syscall(SYS_gettid) == ::getpid()) return "main";
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
        return "<unnamed>";
    // A thread nobody named inherits the process's name.
    if (process_name() == name) return "<unnamed>";
    return name;
}

void internal_failure(std::string message, std::source_location where) {
    if (reporting) {
        write_all("kovra: an internal failure happened while another was being reported; aborting\n");
        std::abort();
    }
    reporting = true;
    std::string text = "\nthread '" + current_thread_name() + "' (" +
                       std::to_string(static_cast<long long>(::syscall(SYS_gettid))) +
                       ") failed an internal check at " + where.file_name() + ":" +
                       std::to_string(where.line()) + ":" + std::to_string(where.column()) + "\n" +
                       message + "\n";
    if (!first_failure_seen.exchange(true))
        text += "note: run the process under a debugger with a breakpoint on __cxa_throw to obtain a backtrace\n";
    write_all(text);
    // The flag is cleared before the throw so this thread can report later failures.
    reporting = false;
    throw InternalFailureError(std::move(message));
}

void resume_internal_failure(std::string message) { throw InternalFailureError(std::move(message)); }

}  // namespace kovra
