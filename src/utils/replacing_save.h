// Saves that never damage the file they replace. When the target is a
// regular file (directly or through a symlink) or absent, the save writes a
// temporary file beside it and swaps it into place only once everything, the
// final flush included, has succeeded; the replaced file keeps its
// permission bits. A symlink to an absent file (through any chain of links,
// each relative one read from its own directory) counts as an absent target:
// the new file is made beside the file the last link names and renamed to
// it, so the link stays a link and a failed save leaves nothing there; a
// loop of links fails with ELOOP. When no new file can be made beside an
// existing target (a directory the user may not write, say), the save is
// refused and the target left as it was: writing it in place would lose it
// to a write that fails part-way. When the new file is made but may not take
// the old one's place (another user's file in a sticky directory, a file
// mounted over), the save is refused too, the new file removed and the old
// one left as it was. Other targets (devices, FIFOs) hold nothing a failed
// write could lose and are written in place.
//
// Every saver goes through replacing_save():
//
//   return replacing_save(path, os_failure, [&](int fd) -> Result<void> {
//       Writer writer(fd);                        // the writer closes it
//       ... write, flush, close ...
//   });
//
// A ReplacingSave dropped before commit() removes its temporary file.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "utils/error.h"
#include "utils/expected.h"

namespace kovra {

class ReplacingSave {
public:
    struct Failure {
        int code = 0;           // errno
        std::string directory;  // set when an existing target is refused: where its new file goes
    };

    // Opens the file a save of `path` writes into. The path must not hold a
    // NUL byte (callers refuse it first, in their own words).
    static Expected<ReplacingSave, Failure> open(const std::string& path);

    ReplacingSave(ReplacingSave&& other) noexcept;
    ReplacingSave& operator=(ReplacingSave&&) = delete;
    ReplacingSave(const ReplacingSave&) = delete;
    ~ReplacingSave();

    // The open descriptor, handed over once to the writer that closes it.
    int release_fd() noexcept;

    // Once the writer has flushed and closed the file: puts the written file
    // in place of the target (nothing to do for a save in place). On failure
    // the target is as it was and the written file is removed on drop.
    Expected<void, Failure> commit();

private:
    ReplacingSave() = default;

    int fd_ = -1;
    std::string temp_path_;  // empty: written in place
    std::string final_path_;
    bool swap_ = false;      // an existing file is exchanged, not renamed over
};

// The text of a save of `path` refused because no new file can be made in
// `directory` beside it; `reason` is the system's error in the saver's words.
std::string refused_save_text(const std::string& path, const std::string& directory, const std::string& reason);

// The text of a save of `path` refused because the new file made in
// `directory` could not take the old one's place.
std::string refused_swap_text(const std::string& path, const std::string& directory, const std::string& reason);

// The one way every saver writes a file. `write(fd)` writes, flushes and
// closes the descriptor it is handed; only when it succeeds is the new file
// put in place. `os_failure(errno)` turns a system error into the saver's
// own error, whose family a refused save keeps, with the refusal's text.
template <typename OsFailure, typename Write>
Result<void> replacing_save(const std::string& path, OsFailure&& os_failure, Write&& write) {
    auto target = ReplacingSave::open(path);
    if (!target) {
        Unexpected<Error> failure = os_failure(target.error().code);
        if (!target.error().directory.empty())
            failure.error.message = refused_save_text(path, target.error().directory, failure.error.message);
        return failure;
    }
    if (Result<void> written = std::forward<Write>(write)(target->release_fd()); !written) return written;
    if (auto committed = target->commit(); !committed) {
        Unexpected<Error> failure = os_failure(committed.error().code);
        if (!committed.error().directory.empty())
            failure.error.message = refused_swap_text(path, committed.error().directory, failure.error.message);
        return failure;
    }
    return {};
}

}  // namespace kovra
