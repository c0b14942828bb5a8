// Saves through the codec's buffered writer by the one replacing save
// (replacing_save.h). Every file error, a refused save included, is the
// file_failure of `kind`, the family its owner reports file errors in.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "codec/file_basics.h"
#include "codec/file_writer.h"
#include "utils/error.h"
#include "utils/file_failure.h"
#include "utils/replacing_save.h"

namespace kovra {

// `body(writer)` writes the content; the writer is then flushed and closed.
template <typename Body>
Result<void> save_codec_file(const std::string& path, ErrorKind kind, Body&& body) {
    if (auto refused = codec::refused_path(path)) return file_failure(*refused, kind);
    const auto os_failure = [kind](int code) { return file_failure(codec::IoError::os(code), kind); };
    return replacing_save(path, os_failure, [&](int fd) -> Result<void> {
        codec::FileWriter writer = codec::FileWriter::adopt(fd);
        if (Result<void> written = body(writer); !written) return written;
        if (auto finished = writer.finish(); !finished) return file_failure(finished.error(), kind);
        return {};
    });
}

// `bytes` as the whole content of the file.
inline Result<void> save_bytes(const std::string& path, std::span<const std::uint8_t> bytes, ErrorKind kind) {
    return save_codec_file(path, kind, [&](codec::FileWriter& out) -> Result<void> {
        if (auto written = out.write(bytes.data(), bytes.size()); !written) return file_failure(written.error(), kind);
        return {};
    });
}

}  // namespace kovra
