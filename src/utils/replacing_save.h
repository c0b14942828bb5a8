// Saves that never leave a damaged file behind. When the target is a
// regular file (directly or through a symlink) or absent, the save writes a
// temporary file beside it and swaps it into place only once everything, the
// final flush included, has succeeded; the replaced file keeps its
// permission bits. Other targets (devices, FIFOs), and existing files in a
// directory that takes no new file, are written in place.
//
//   auto target = ReplacingSave::open(path);      // errno on failure
//   Writer writer(target->release_fd());          // the writer closes it
//   ... write, flush, close ...
//   target->commit();                             // errno on failure
//
// A ReplacingSave dropped before commit() removes its temporary file.
#pragma once

#include <sys/types.h>

#include <string>

#include "utils/expected.h"

namespace kovra {

class ReplacingSave {
public:
    // Opens the file a save of `path` writes into. The path must not hold a
    // NUL byte (callers refuse it first, in their own words).
    static Expected<ReplacingSave, int> open(const std::string& path);

    ReplacingSave(ReplacingSave&& other) noexcept;
    ReplacingSave& operator=(ReplacingSave&&) = delete;
    ReplacingSave(const ReplacingSave&) = delete;
    ~ReplacingSave();

    // The open descriptor, handed over once to the writer that closes it.
    int release_fd() noexcept;

    // Once the writer has flushed and closed the file: puts the written file
    // in place of the target (nothing to do for a save in place).
    Expected<void, int> commit();

private:
    ReplacingSave() = default;

    int fd_ = -1;
    std::string temp_path_;  // empty: written in place
    std::string final_path_;
    bool swap_ = false;      // an existing file is exchanged, not renamed over
};

}  // namespace kovra
