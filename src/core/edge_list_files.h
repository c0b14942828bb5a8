// Saving and loading an EdgeStore. The file name's extension picks the
// format: ".edgestr" is the binary, version-stamped one (22-byte head, then
// 12 bytes per edge, little-endian); ".edgelist" is text ("# n = N" header,
// then "src dst weight" per line). Every failure is an IO error whose text is
// shown to the user unchanged.
#pragma once

#include <string>
#include <string_view>

#include "core/edge_store.h"
#include "utils/error.h"

namespace kovra {

// The part of the final path component after its last '.'; an error
// "cannot determine extension of '{path}'" when the name has no '.', only a
// leading one, or there is no final name at all ("", "/", "..").
Result<std::string> file_extension(std::string_view path);

// Dispatch on the extension, compared exactly: "edgestr" or "edgelist",
// anything else "unknown extension '.{ext}': expected .edgelist or .edgestr".
// No file is touched before the extension is accepted.
Result<void> save_edge_store(const EdgeStore& store, const std::string& path);
Result<EdgeStore> load_edge_store(const std::string& path);

// The formats themselves, whatever the extension.
//
// The writers never leave a damaged file behind: when the target is a
// regular file (directly or through a symlink) or absent, they write a
// temporary file beside it and rename it into place only once everything,
// the final flush included, has succeeded; the replaced file keeps its
// permission bits. An existing file in a directory that takes no new file is
// refused, with a text naming the directory, and left as it was. Other
// targets (devices, FIFOs) are written in place. A path holding a NUL byte
// is refused.
Result<void> write_edgestr(const EdgeStore& store, const std::string& path);
Result<EdgeStore> read_edgestr(const std::string& path);
Result<void> write_edgelist(const EdgeStore& store, const std::string& path);
Result<EdgeStore> read_edgelist(const std::string& path);

}  // namespace kovra
