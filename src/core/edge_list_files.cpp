#include <bit>
#include "core/edge_list_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

#include "utils/float_text.h"
#include "utils/package_version.h"
#include "utils/replacing_save.h"

namespace kovra {
namespace {

constexpr std::size_t buffer_size = 8192;
constexpr std::size_t edgestr_head_size = 22;
constexpr std::size_t edgestr_record_size = 12;

const char* const short_file_text = "failed to fill whole buffer";

Unexpected<Error> os_error(int code) { return io_error(std::system_category().message(code)); }

// ---------------------------------------------------------------- reading

// The system sees a path up to its first NUL byte: such a name would open
// another file than the one named, so it is refused.
Result<void> check_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) return io_error("file name contains a NUL byte");
    return {};
}

// Large arrays filled right after allocation fault in far fewer pages when
// the kernel may back them with huge pages; a refusal changes nothing.
void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::size_t page = 4096;
    if (bytes < (std::size_t{4} << 20)) return;
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

class FileReader {
public:
    FileReader() = default;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader() {
        if (fd_ >= 0) ::close(fd_);
    }

    Result<void> open(const std::string& path) {
        if (auto usable = check_path(path); !usable) return usable;
        do {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) return os_error(errno);
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
            regular_ = true;
            size_ = static_cast<std::uint64_t>(st.st_size);
        }
        return {};
    }

    // Bytes the rest of a regular file holds, as of opening; nullopt for
    // streams whose length is unknown.
    std::optional<std::uint64_t> remaining() const {
        if (!regular_) return std::nullopt;
        return consumed_ >= size_ ? 0 : size_ - consumed_;
    }

    Result<void> read_exact(unsigned char* out, std::size_t n) {
        while (n > 0) {
            if (pos_ == len_ && n >= sizeof buf_) {
                // A request at least as large as the buffer, with the buffer
                // empty, reads straight into the destination.
                const ssize_t got = ::read(fd_, out, n);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    return os_error(errno);
                }
                if (got == 0) return io_error(short_file_text);
                consumed_ += static_cast<std::uint64_t>(got);
                out += got;
                n -= static_cast<std::size_t>(got);
                continue;
            }
            if (pos_ == len_) {
                auto filled = fill();
                if (!filled) return Unexpected<Error>{std::move(filled).error()};
                if (len_ == 0) return io_error(short_file_text);
            }
            const std::size_t take = std::min(n, len_ - pos_);
            std::memcpy(out, buf_ + pos_, take);
            pos_ += take;
            consumed_ += take;
            out += take;
            n -= take;
        }
        return {};
    }

    // The next line without its "\n" (one "\r" before it goes too); false
    // once the stream is exhausted.
    // The next line as a view: into the buffer when the whole line lies in
    // it (no copy), else into `scratch`. Valid until the next read.
    Result<bool> read_line_view(std::string& scratch, std::string_view& line) {
        if (pos_ < len_) {
            const char* start = buf_ + pos_;
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            if (nl != nullptr) {
                std::size_t take = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
                pos_ += take + 1;
                consumed_ += take + 1;
                if (take > 0 && start[take - 1] == '\r') --take;
                line = std::string_view(start, take);
                return true;
            }
        }
        auto got = read_line(scratch);
        if (got && *got) line = scratch;
        return got;
    }

    Result<bool> read_line(std::string& line) {
        line.clear();
        bool any = false;
        for (;;) {
            if (pos_ == len_) {
                auto filled = fill();
                if (!filled) return Unexpected<Error>{std::move(filled).error()};
                if (len_ == 0) return any;
            }
            any = true;
            const char* start = buf_ + pos_;
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            if (nl == nullptr) {
                line.append(start, len_ - pos_);
                consumed_ += len_ - pos_;
                pos_ = len_;
                continue;
            }
            const std::size_t take = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
            line.append(start, take);
            pos_ += take + 1;
            consumed_ += take + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
    }

    // Counts the "\n" bytes of the whole file without moving the cursor;
    // used only to size the edge array of a text file.
    Result<std::uint64_t> count_newlines() const {
        // A pass over the whole file: large reads keep it cheap.
        std::vector<char> chunk(std::size_t{1} << 18);
        std::uint64_t count = 0;
        off_t offset = 0;
        for (;;) {
            const ssize_t got = ::pread(fd_, chunk.data(), chunk.size(), offset);
            if (got < 0) {
                if (errno == EINTR) continue;
                return os_error(errno);
            }
            if (got == 0) return count;
            count += static_cast<std::uint64_t>(std::count(chunk.data(), chunk.data() + got, '\n'));
            offset += got;
        }
    }

private:
    Result<void> fill() {
        pos_ = 0;
        len_ = 0;
        for (;;) {
            const ssize_t got = ::read(fd_, buf_, sizeof buf_);
            if (got >= 0) {
                len_ = static_cast<std::size_t>(got);
                return {};
            }
            if (errno != EINTR) return os_error(errno);
        }
    }

    int fd_ = -1;
    bool regular_ = false;
    std::uint64_t size_ = 0;
    std::uint64_t consumed_ = 0;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    char buf_[buffer_size];
};

std::uint16_t u16_le(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32_le(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64_le(const unsigned char* p) {
    return static_cast<std::uint64_t>(u32_le(p)) | (static_cast<std::uint64_t>(u32_le(p + 4)) << 32);
}
float f32_le(const unsigned char* p) {
    const std::uint32_t bits = u32_le(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---------------------------------------------------------------- writing

class FileWriter {
public:
    explicit FileWriter(int fd) : fd_(fd) {}
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter() {
        if (fd_ >= 0) ::close(fd_);
    }

    Result<void> write(const void* data, std::size_t n) {
        const char* p = static_cast<const char*>(data);
        if (len_ + n > sizeof buf_ && n >= sizeof buf_) {
            // A write at least as large as the buffer goes straight to the
            // file once what is buffered has gone before it.
            auto flushed = flush();
            if (!flushed) return flushed;
            return write_through(p, n);
        }
        while (n > 0) {
            if (len_ == sizeof buf_) {
                auto flushed = flush();
                if (!flushed) return flushed;
            }
            const std::size_t take = std::min(n, sizeof buf_ - len_);
            std::memcpy(buf_ + len_, p, take);
            len_ += take;
            p += take;
            n -= take;
        }
        return {};
    }
    Result<void> write(std::string_view text) { return write(text.data(), text.size()); }

    Result<void> flush() {
        const std::size_t pending = len_;
        len_ = 0;
        return write_through(buf_, pending);
    }

    Result<void> write_through(const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t put = ::write(fd_, p, n);
            if (put < 0) {
                if (errno == EINTR) continue;
                return os_error(errno);
            }
            p += put;
            n -= static_cast<std::size_t>(put);
        }
        return {};
    }

    // Flushes and closes. The replacement is not synced to the device: the
    // rename keeps a failed save from touching the old file, which is the
    // guarantee saves give, at the speed of a plain write.
    Result<void> finish() {
        auto flushed = flush();
        if (!flushed) return flushed;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return os_error(errno);
        return {};
    }

private:
    int fd_;
    std::size_t len_ = 0;
    char buf_[buffer_size];
};

template <typename Int>
void put_le(unsigned char* p, Int value) {
    for (std::size_t i = 0; i < sizeof(Int); ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

template <typename Body>
Result<void> save_through(const std::string& path, Body&& body) {
    if (auto usable = check_path(path); !usable) return usable;
    return replacing_save(path, os_error, [&](int fd) -> Result<void> {
        FileWriter writer(fd);
        if (auto written = body(writer); !written) return written;
        return writer.finish();
    });
}

// ---------------------------------------------------------------- text parsing

// Unsigned decimal with an optional '+', reporting the first fault met
// while scanning left to right.
template <typename UInt>
Result<UInt> parse_unsigned(std::string_view s) {
    if (s.empty()) return io_error("cannot parse integer from empty string");
    if (s.size() == 1 && (s[0] == '+' || s[0] == '-')) return io_error("invalid digit found in string");
    if (s[0] == '+') s.remove_prefix(1);
    if constexpr (sizeof(UInt) < sizeof(std::uint64_t)) {
        // A wider accumulator finds the overflow at the digit that causes
        // it without a division per digit.
        std::uint64_t value = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return io_error("invalid digit found in string");
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > std::numeric_limits<UInt>::max()) return io_error("number too large to fit in target type");
        }
        return static_cast<UInt>(value);
    } else {
        UInt value = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return io_error("invalid digit found in string");
            const UInt digit = static_cast<UInt>(c - '0');
            if (value > (std::numeric_limits<UInt>::max() - digit) / 10)
                return io_error("number too large to fit in target type");
            value = static_cast<UInt>(value * 10 + digit);
        }
        return value;
    }
}

bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    // Plain ASCII, eight bytes at a time: the common case of an edge line.
    while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & 0x8080808080808080ULL) break;
        i += 8;
    }
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;       // no overlong forms
            if (c == 0xED) hi = 0x9F;       // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;       // nothing past U+10FFFF
        } else {
            return false;
        }
        if (i + len > n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += len;
    }
    return true;
}

bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Decodes the code point starting at byte i of valid UTF-8 text.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        len = 1;
        return c;
    }
    len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::uint32_t cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t len = 0;
    while (!s.empty() && is_unicode_space(decode_at(s, 0, len))) s.remove_prefix(len);
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (!is_unicode_space(decode_at(s, start, len))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

constexpr std::array<bool, 256> ascii_space_table = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\f', '\r'}) table[c] = true;
    return table;
}();

inline bool is_ascii_space(char c) { return ascii_space_table[static_cast<unsigned char>(c)]; }

inline std::optional<std::string_view> next_token(std::string_view& rest) {
    std::size_t i = 0;
    while (i < rest.size() && is_ascii_space(rest[i])) ++i;
    if (i == rest.size()) {
        rest = {};
        return std::nullopt;
    }
    std::size_t j = i;
    while (j < rest.size() && !is_ascii_space(rest[j])) ++j;
    const std::string_view token = rest.substr(i, j - i);
    rest.remove_prefix(j);
    return token;
}

// The common line, "u v w" with plain decimal ids in range and a float
// that parses whole, read in one pass; nullopt sends the line through the
// general path, which finds and words any fault.
inline std::optional<std::uint32_t> plain_id(std::string_view& rest) {
    std::size_t i = 0;
    while (i < rest.size() && is_ascii_space(rest[i])) ++i;
    std::uint64_t value = 0;
    const std::size_t first = i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(rest[i] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        ++i;
    }
    if (i == first || i == rest.size() || !is_ascii_space(rest[i])) return std::nullopt;
    rest.remove_prefix(i);
    return static_cast<std::uint32_t>(value);
}

inline std::optional<Edge> parse_plain_edge_line(std::string_view line) {
    const auto u = plain_id(line);
    if (!u) return std::nullopt;
    const auto v = plain_id(line);
    if (!v) return std::nullopt;
    const auto w_text = next_token(line);
    if (!w_text) return std::nullopt;
    const auto w = parse_float32(*w_text);
    if (!w) return std::nullopt;
    // Anything after the weight is ignored, as on the general path.
    return Edge{*u, *v, *w};
}

template <typename T>
Unexpected<Error> pass_on(Result<T>&& r) {
    return Unexpected<Error>{std::move(r).error()};
}

}  // namespace

// ---------------------------------------------------------------- public

Result<std::string> file_extension(std::string_view path) {
    // The final name: the last component that is neither empty nor ".".
    std::string_view name;
    std::size_t end = path.size();
    for (;;) {
        while (end > 0 && path[end - 1] == '/') --end;
        if (end == 0) break;
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view component = path.substr(begin, end - begin);
        if (component != ".") {
            name = component;
            break;
        }
        end = begin;
    }
    if (!name.empty() && name != "..") {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos && dot > 0) return std::string(name.substr(dot + 1));
    }
    return io_error("cannot determine extension of '" + std::string(path) + "'");
}

namespace {

enum class Format { Edgestr, Edgelist };

Result<Format> format_of(const std::string& path) {
    auto ext = file_extension(path);
    if (!ext) return pass_on(std::move(ext));
    if (*ext == "edgestr") return Format::Edgestr;
    if (*ext == "edgelist") return Format::Edgelist;
    return io_error("unknown extension '." + *ext + "': expected .edgelist or .edgestr");
}

}  // namespace

Result<void> save_edge_store(const EdgeStore& store, const std::string& path) {
    auto format = format_of(path);
    if (!format) return pass_on(std::move(format));
    return *format == Format::Edgestr ? write_edgestr(store, path) : write_edgelist(store, path);
}

Result<EdgeStore> load_edge_store(const std::string& path) {
    auto format = format_of(path);
    if (!format) return pass_on(std::move(format));
    return *format == Format::Edgestr ? read_edgestr(path) : read_edgelist(path);
}

Result<void> write_edgestr(const EdgeStore& store, const std::string& path) {
    return save_through(path, [&](FileWriter& out) -> Result<void> {
        const PackageVersion version = package_version();
        unsigned char head[edgestr_head_size];
        put_le(head + 0, version.major);
        put_le(head + 2, version.minor);
        put_le(head + 4, version.patch);
        put_le(head + 6, store.node_count);
        put_le(head + 14, static_cast<std::uint64_t>(store.edges.size()));
        auto w = out.write(head, sizeof head);
        if (!w) return w;
        if constexpr (std::endian::native == std::endian::little) {
            // The in-memory records are the file's records: copy them whole.
            static_assert(sizeof(Edge) == edgestr_record_size);
            return out.write(store.edges.data(), store.edges.size() * sizeof(Edge));
        }
        unsigned char record[edgestr_record_size];
        for (const Edge& e : store.edges) {
            std::uint32_t weight_bits;
            std::memcpy(&weight_bits, &e.weight, sizeof weight_bits);
            put_le(record + 0, e.src);
            put_le(record + 4, e.dst);
            put_le(record + 8, weight_bits);
            w = out.write(record, sizeof record);
            if (!w) return w;
        }
        return {};
    });
}

Result<EdgeStore> read_edgestr(const std::string& path) {
    FileReader in;
    if (auto opened = in.open(path); !opened) return pass_on(std::move(opened));

    unsigned char head[edgestr_head_size];
    if (auto r = in.read_exact(head, 6); !r) return pass_on(std::move(r));
    const PackageVersion saved{u16_le(head), u16_le(head + 2), u16_le(head + 4)};
    const PackageVersion running = package_version();
    if (saved != running) {
        auto triple = [](const PackageVersion& v) {
            return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
        };
        return io_error("edgestr format mismatch: saved with kovra v" + triple(saved) + ", running v" +
                        triple(running) +
                        " \u2014 one of them predates the stable edgestr format. Regenerate the file.");
    }
    if (auto r = in.read_exact(head + 6, 16); !r) return pass_on(std::move(r));

    EdgeStore store;
    store.node_count = u64_le(head + 6);
    const std::uint64_t count = u64_le(head + 14);
    // Never reserve beyond what the rest of the file can hold: a lying count
    // in a short file fails at its end, not in the allocator.
    std::uint64_t reserve = std::min<std::uint64_t>(count, 1u << 16);
    if (const auto left = in.remaining()) reserve = std::min(count, *left / edgestr_record_size);
    store.edges.reserve(static_cast<std::size_t>(reserve));
    advise_huge_pages(store.edges.data(), store.edges.capacity() * sizeof(Edge));

    if constexpr (std::endian::native == std::endian::little) {
        // Records are the file's bytes: stage them in chunks and append, so
        // the array is filled once (no zeroing before the copy).
        constexpr std::size_t chunk_records = (std::size_t{1} << 18) / sizeof(Edge);
        std::vector<Edge> chunk(chunk_records);
        while (store.edges.size() < count) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - store.edges.size(), chunk_records));
            auto r = in.read_exact(reinterpret_cast<unsigned char*>(chunk.data()), take * sizeof(Edge));
            if (!r) return pass_on(std::move(r));
            store.edges.insert(store.edges.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
        }
        return store;
    }
    unsigned char record[edgestr_record_size];
    for (std::uint64_t i = 0; i < count; ++i) {
        if (auto r = in.read_exact(record, sizeof record); !r) return pass_on(std::move(r));
        store.edges.push_back(Edge{u32_le(record), u32_le(record + 4), f32_le(record + 8)});
    }
    return store;
}

Result<void> write_edgelist(const EdgeStore& store, const std::string& path) {
    return save_through(path, [&](FileWriter& out) -> Result<void> {
        std::string line = "# n = " + std::to_string(store.node_count) + "\n";
        auto w = out.write(line);
        if (!w) return w;
        for (const Edge& e : store.edges) {
            line = std::to_string(e.src);
            line += ' ';
            line += std::to_string(e.dst);
            line += ' ';
            line += format_float(e.weight);
            line += '\n';
            w = out.write(line);
            if (!w) return w;
        }
        return {};
    });
}

Result<EdgeStore> read_edgelist(const std::string& path) {
    FileReader in;
    if (auto opened = in.open(path); !opened) return pass_on(std::move(opened));

    EdgeStore store;
    std::string line;
    auto got = in.read_line(line);
    if (!got) return pass_on(std::move(got));
    if (!*got) return io_error("file is empty");
    if (!valid_utf8(line)) return io_error("stream did not contain valid UTF-8");
    if (line.size() < 6 || line.compare(0, 6, "# n = ") != 0) return io_error("malformed header: " + line);
    auto node_count = parse_unsigned<std::uint64_t>(trim_unicode_space(std::string_view(line).substr(6)));
    if (!node_count) return pass_on(std::move(node_count));
    store.node_count = *node_count;

    // A file with a good header: size the array once. At most one edge per
    // line, and a valid edge line takes at least six bytes, so the reservation
    // never exceeds twice what the rest of the file holds. It only spares
    // regrowth: when the memory is refused, the lines are read without it.
    if (const auto size = in.remaining()) {
        auto lines = in.count_newlines();
        if (!lines) return pass_on(std::move(lines));
        try {
            store.edges.reserve(static_cast<std::size_t>(std::min(*lines, *size / 6 + 1)));
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
    }

    std::string_view view;
    for (std::uint64_t number = 2;; ++number) {
        got = in.read_line_view(line, view);
        if (!got) return pass_on(std::move(got));
        if (!*got) break;
        if (!valid_utf8(view)) return io_error("stream did not contain valid UTF-8");
        if (std::optional<Edge> edge = parse_plain_edge_line(view)) {
            store.edges.push_back(*edge);
            continue;
        }
        std::string_view rest = view;
        auto missing = [number](const char* what) {
            return io_error("line " + std::to_string(number) + ": missing " + what);
        };

        const auto u_text = next_token(rest);
        if (!u_text) return missing("u");
        auto u = parse_unsigned<std::uint32_t>(*u_text);
        if (!u) return pass_on(std::move(u));

        const auto v_text = next_token(rest);
        if (!v_text) return missing("v");
        auto v = parse_unsigned<std::uint32_t>(*v_text);
        if (!v) return pass_on(std::move(v));

        const auto w_text = next_token(rest);
        if (!w_text) return missing("w");
        const auto w = parse_float32(*w_text);
        if (!w) return io_error("invalid float literal");

        store.edges.push_back(Edge{*u, *v, *w});
    }
    return store;
}

}  // namespace kovra
