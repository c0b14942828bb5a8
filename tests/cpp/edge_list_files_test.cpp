/*
 * Checks saving and loading edge stores in two formats chosen by file extension: binary .edgestr
 * and text .edgelist. The binary form begins with a 22-byte little-endian header (three 16-bit
 * version fields, then 64-bit node and edge counts), followed by 12-byte records of src, dst and
 * weight bits, which the head and record helpers build by hand. The text form is a "# n = N" line
 * followed by "u v w" lines. Each fixture test works in its own fresh temporary directory, removed
 * afterwards, so directory listings show only what the code under test left behind. The tests
 * cover bit-exact round trips, exact error messages, extension dispatch, operating-system errors,
 * and replacing a file without losing the old one on failure.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/edge_list_files.h"
#include "utils/package_version.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// Turns a bit pattern into a float, so NaN payloads and signed NaNs can be written exactly.
float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

// The edges stress both formats: the largest 32-bit id, signed zero, both infinities, NaNs with
// payload and sign, subnormals, the float extremes, a tiny value and loops; the node count is the
// largest uint64, which the text header must print in full.
EdgeStore awkward_store() {
    const float inf = std::numeric_limits<float>::infinity();
    return make_edge_store(
        {
            {0, 1, 0.1f},
            {4294967295u, 0, 0.9f},
            {2, 2, -0.0f},
            {3, 4, inf},
            {4, 3, -inf},
            {5, 6, from_bits(0x7fa00001)},  // NaN with a payload
            {6, 5, from_bits(0xffc00123)},  // negative NaN
            {7, 8, std::numeric_limits<float>::denorm_min()},
            {8, 7, from_bits(0x007fffff)},  // largest subnormal
            {9, 9, std::numeric_limits<float>::max()},
            {9, 1, std::numeric_limits<float>::lowest()},
            {1, 9, 1e-7f},
            {0, 0, 0.0f},
        },
        std::numeric_limits<std::uint64_t>::max());
}

class EdgeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "edgefilesXXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so after the call pattern holds the name of the
        // new, empty directory.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string write_file(const std::string& name, const std::string& bytes) const {
        const std::string p = path(name);
        // The temporary ofstream is flushed and closed at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    static std::string read_file(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::vector<std::string> directory_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        // Sorted so the checks do not depend on the order of directory iteration.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// Every load failure checked here must be of kind IO and carry exactly the given message; context
// names the case in the failure output.
void expect_error(const Result<EdgeStore>& r, const std::string& text, const std::string& context = "") {
    ASSERT_FALSE(r) << context;
    EXPECT_EQ(r.error().kind, ErrorKind::IO) << context;
    EXPECT_EQ(r.error().message, text) << context;
}

// Writes each value low byte first: 2 + 2 + 2 + 8 + 8 = 22 bytes, the binary header size.
std::string head(std::uint16_t major, std::uint16_t minor, std::uint16_t patch, std::uint64_t nodes,
                 std::uint64_t count) {
    std::string out;
    auto put = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(major, 2);
    put(minor, 2);
    put(patch, 2);
    put(nodes, 8);
    put(count, 8);
    return out;
}

// One 12-byte binary record: src, dst and the weight's bit pattern, each low byte first.
std::string record(std::uint32_t src, std::uint32_t dst, std::uint32_t weight_bits) {
    std::string out;
    for (std::uint32_t v : {src, dst, weight_bits})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

TEST_F(EdgeFiles, BinaryRoundTripIsBitExact) {
    const EdgeStore store = awkward_store();
    const std::string p = path("g.edgestr");
    ASSERT_TRUE(save_edge_store(store, p));
    // Header plus 12 bytes per edge: the 13 edges give 22 + 156 = 178 bytes.
    EXPECT_EQ(fs::file_size(p), 22 + 12 * store.edges.size());
    const PackageVersion v = package_version();
    // The saved header must carry the running package version along with both counts.
    EXPECT_EQ(read_file(p).substr(0, 22), head(v.major, v.minor, v.patch, store.node_count, store.edges.size()));

    const auto loaded = load_edge_store(p);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->node_count, store.node_count);
    ASSERT_EQ(loaded->edges.size(), store.edges.size());
    for (std::size_t i = 0; i < store.edges.size(); ++i) {
        EXPECT_EQ(loaded->edges[i].src, store.edges[i].src) << i;
        EXPECT_EQ(loaded->edges[i].dst, store.edges[i].dst) << i;
        EXPECT_EQ(bits_of(loaded->edges[i].weight), bits_of(store.edges[i].weight)) << i;
    }
}

TEST_F(EdgeFiles, TextRoundTripKeepsEveryNumber) {
    const EdgeStore store = awkward_store();
    const std::string p = path("g.edgelist");
    ASSERT_TRUE(save_edge_store(store, p));
    const std::string text = read_file(p);
    // The first line is the header, with the full uint64 node count.
    EXPECT_EQ(text.substr(0, text.find('\n', 0) + 1), "# n = 18446744073709551615\n");
    // Weights are written in positional decimal: 1e-7 as 0.0000001, -0.0 as -0 and NaN as NaN, and
    // no 'e' appears anywhere, so even float max and the subnormals use no exponent.
    EXPECT_NE(text.find("\n1 9 0.0000001\n"), std::string::npos);
    EXPECT_NE(text.find("\n2 2 -0\n"), std::string::npos);
    EXPECT_NE(text.find("\n5 6 NaN\n"), std::string::npos);
    EXPECT_EQ(text.find('e'), std::string::npos);

    const auto loaded = load_edge_store(p);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->node_count, store.node_count);
    ASSERT_EQ(loaded->edges.size(), store.edges.size());
    for (std::size_t i = 0; i < store.edges.size(); ++i) {
        const float want = store.edges[i].weight;
        const float got = loaded->edges[i].weight;
        EXPECT_EQ(loaded->edges[i].src, store.edges[i].src) << i;
        EXPECT_EQ(loaded->edges[i].dst, store.edges[i].dst) << i;
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got)) << i;  // the text form has one NaN
        else
            EXPECT_EQ(bits_of(got), bits_of(want)) << i;
    }
}

TEST_F(EdgeFiles, EmptyStoresRoundTrip) {
    for (const char* name : {"e.edgestr", "e.edgelist"}) {
        // EdgeStore{{}, 3} has no edges and 3 nodes: the binary file is the bare 22-byte header
        // and the text file is just "# n = 3".
        ASSERT_TRUE(save_edge_store(EdgeStore{{}, 3}, path(name)));
        const auto loaded = load_edge_store(path(name));
        ASSERT_TRUE(loaded) << name;
        EXPECT_TRUE(loaded->edges.empty());
        EXPECT_EQ(loaded->node_count, 3u);
    }
    EXPECT_EQ(fs::file_size(path("e.edgestr")), 22u);
    EXPECT_EQ(read_file(path("e.edgelist")), "# n = 3\n");
}

TEST_F(EdgeFiles, VersionMismatchNamesBothTriples) {
    const PackageVersion v = package_version();
    const std::string running =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    struct Case {
        std::uint16_t major, minor, patch;
    };
    // Each case changes one version field from the running version: major, minor or patch.
    const Case cases[] = {{static_cast<std::uint16_t>(v.major + 1), v.minor, v.patch},
                          {v.major, static_cast<std::uint16_t>(v.minor + 1), v.patch},
                          {v.major, v.minor, 65535}};
    for (const Case& c : cases) {
        // Only the version is present: nothing after it may be read.
        std::string bytes = head(c.major, c.minor, c.patch, 0, 0).substr(0, 6);
        const std::string p = write_file("old.edgestr", bytes);
        const std::string saved =
            std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.patch);
        expect_error(load_edge_store(p),
                     "edgestr format mismatch: saved with kovra v" + saved + ", running v" + running +
                         " \u2014 one of them predates the stable edgestr format. Regenerate the file.",
                     saved);
    }
}

TEST_F(EdgeFiles, ShortBinaryFilesFail) {
    const PackageVersion v = package_version();
    const std::string full = head(v.major, v.minor, v.patch, 4, 2) + record(0, 1, 0x3f800000) +
                             record(2, 3, 0x40000000);
    // Every cut from 0 bytes up to one byte short, inside the header or inside a record, fails
    // with the same message.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        const std::string p = write_file("cut.edgestr", full.substr(0, cut));
        expect_error(load_edge_store(p), "failed to fill whole buffer", std::to_string(cut));
    }
    // Bytes after the declared records are ignored, and the second record's weight reads back as
    // 2.0f.
    const auto extra = load_edge_store(write_file("extra.edgestr", full + "trailing"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->edges.size(), 2u);
    EXPECT_EQ(extra->edges[1].weight, 2.0f);
}

// A count no file could back must fail at the end of the data, not by
// reserving memory for it.
TEST_F(EdgeFiles, LyingEdgeCountFailsWithoutReserving) {
    const PackageVersion v = package_version();
    const std::string records = record(0, 1, 0) + record(1, 2, 0) + record(2, 3, 0);
    // Both counts claim far more records than the three present.
    for (std::uint64_t count : {std::uint64_t{1} << 40, std::numeric_limits<std::uint64_t>::max()}) {
        const std::string bytes = head(v.major, v.minor, v.patch, 4, count) + records;
        expect_error(read_edgestr(write_file("lie.edgestr", bytes)), "failed to fill whole buffer");

        // Same through a pipe, whose length is unknown up front.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fds[1]);
        // Reading the pipe through /dev/fd gives no file size to check the count against, so the
        // reader must fail when the data runs out.
        expect_error(read_edgestr("/dev/fd/" + std::to_string(fds[0])), "failed to fill whole buffer");
        ::close(fds[0]);
    }
}

TEST_F(EdgeFiles, TextFaults) {
    struct Case {
        const char* name;
        std::string content;
        std::string error;  // empty: loads
    };
    const Case cases[] = {
        {"empty file", "", "file is empty"},
        {"no blanks", "#n=3\n0 1 1\n", "malformed header: #n=3"},
        {"short header", "# n =\n", "malformed header: # n ="},
        {"blank first line", "\n", "malformed header: "},
        {"header only cr", "# n\r\n", "malformed header: # n"},
        {"empty count", "# n = \n", "cannot parse integer from empty string"},
        {"spaces only count", "# n =   \t\n", "cannot parse integer from empty string"},
        {"signed count", "# n = -3\n", "invalid digit found in string"},
        {"lone plus", "# n = +\n", "invalid digit found in string"},
        {"count too large", "# n = 18446744073709551616\n", "number too large to fit in target type"},
        {"missing v", "# n = 3\n0 1 0.5\n1 2 1\n2\n", "line 4: missing v"},
        {"missing u", "# n = 3\n0 1 0.5\n\n", "line 3: missing u"},
        {"blank line", "# n = 3\n   \t\n", "line 2: missing u"},
        {"missing w", "# n = 3\n0 1\n", "line 2: missing w"},
        {"comment line", "# n = 3\n# note\n", "invalid digit found in string"},
        {"bad src", "# n = 3\nx 1 0.5\n", "invalid digit found in string"},
        {"src beyond u32", "# n = 3\n4294967296 1 0.5\n", "number too large to fit in target type"},
        {"negative dst", "# n = 3\n1 -1 0.5\n", "invalid digit found in string"},
        {"bad weight", "# n = 3\n0 1 0.5x\n", "invalid float literal"},
        {"hex weight", "# n = 3\n0 1 0x1p3\n", "invalid float literal"},
        {"bad src before missing v", "# n = 3\nq\n", "invalid digit found in string"},
        {"invalid utf8 header", "# n = 3\xff\n", "stream did not contain valid UTF-8"},
        {"invalid utf8 edge", "# n = 3\n0 1 1 \xc0\xaf\n", "stream did not contain valid UTF-8"},
        {"surrogate", "# n = 3\n0 1 1 \xed\xa0\x80\n", "stream did not contain valid UTF-8"},
        {"fault wins over later bad utf8", "# n = 3\n0\n\xff\n", "line 2: missing v"},
    };
    for (const Case& c : cases) {
        const std::string p = write_file("t.edgelist", c.content);
        const auto r = load_edge_store(p);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.name;
        } else {
            expect_error(r, c.error, c.name);
        }
    }
}

TEST_F(EdgeFiles, TextForms) {
    struct Case {
        const char* name;
        std::string content;
        std::uint64_t nodes;
        std::vector<Edge> edges;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Accepted forms include CRLF endings, no final newline, padding and a plus sign around the
    // count, tabs and form feeds as separators, extra tokens after w, exponents and infinity words
    // in any case, and ids beyond the node count.
    const Case cases[] = {
        {"plain", "# n = 3\n0 1 0.5\n1 2 1\n", 3, {{0, 1, 0.5f}, {1, 2, 1.0f}}},
        {"crlf", "# n = 3\r\n0 1 0.5\r\n1 2 1\r\n", 3, {{0, 1, 0.5f}, {1, 2, 1.0f}}},
        {"no final newline", "# n = 3\n0 1 0.5", 3, {{0, 1, 0.5f}}},
        {"header padding", "# n = \xe3\x80\x80 +7 \xc2\xa0\n", 7, {}},
        {"tabs and extra tokens", "# n = 2\n\t+0\t\f1   -2.5e1 more tokens\n", 2, {{0, 1, -25.0f}}},
        {"words", "# n = 1\n0 0 -INFINITY\n0 0 Inf\n", 1, {{0, 0, -inf}, {0, 0, inf}}},
        {"ids beyond count", "# n = 0\n4294967295 7 1e-7\n", 0, {{4294967295u, 7, 1e-7f}}},
    };
    for (const Case& c : cases) {
        const auto r = load_edge_store(write_file("t.edgelist", c.content));
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(r->node_count, c.nodes) << c.name;
        ASSERT_EQ(r->edges.size(), c.edges.size()) << c.name;
        for (std::size_t i = 0; i < c.edges.size(); ++i) {
            EXPECT_EQ(r->edges[i].src, c.edges[i].src) << c.name;
            EXPECT_EQ(r->edges[i].dst, c.edges[i].dst) << c.name;
            EXPECT_EQ(bits_of(r->edges[i].weight), bits_of(c.edges[i].weight)) << c.name;
        }
    }
    // A lowercase nan word loads as a NaN.
    const auto nan = load_edge_store(write_file("n.edgelist", "# n = 1\n0 0 nan\n"));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->edges[0].weight));
}

TEST_F(EdgeFiles, WritesShortestPositionalWeights) {
    const std::string p = path("w.edgelist");
    ASSERT_TRUE(save_edge_store(make_edge_store({{0, 1, 1.0f}, {1, 2, 0.5f}, {2, 0, 1e-7f}}, 3), p));
    // Each weight takes its shortest positional form: 1.0 as 1, 0.5 as 0.5 and 1e-7 as 0.0000001.
    EXPECT_EQ(read_file(p), "# n = 3\n0 1 1\n1 2 0.5\n2 0 0.0000001\n");
}

TEST(EdgeFileNames, Extensions) {
    struct Case {
        const char* path;
        const char* extension;  // nullptr: no extension
    };
    // The extension is the text after the last dot of the last real path component: "a.edgestr/."
    // gives edgestr, "a." and "..." give an empty extension, and ".hidden", "..", "." and "a.b/.."
    // have none.
    const Case cases[] = {
        {"a.edgestr", "edgestr"}, {"dir.x/a.edgelist", "edgelist"}, {"a.b.c", "c"},
        {"a.edgestr/", "edgestr"}, {"a.edgestr/.", "edgestr"},       {"a.", ""},
        {"...", ""},               {".a.b", "b"},                    {"noext", nullptr},
        {"dir.d/noext", nullptr},  {".hidden", nullptr},             {"", nullptr},
        {"/", nullptr},            {"..", nullptr},                  {"a.b/..", nullptr},
        {".", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = file_extension(c.path);
        if (c.extension) {
            ASSERT_TRUE(got) << c.path;
            EXPECT_EQ(*got, c.extension) << c.path;
        } else {
            ASSERT_FALSE(got) << c.path;
            EXPECT_EQ(got.error().message, std::string("cannot determine extension of '") + c.path + "'");
        }
    }
}

TEST_F(EdgeFiles, DispatchRefusesOtherExtensionsBeforeTouchingFiles) {
    struct Case {
        const char* name;
        const char* error;
    };
    // Matching is case-sensitive, so .EDGESTR is refused; a name without an extension gets the
    // error naming the full path.
    const Case cases[] = {
        {"g.EDGESTR", "unknown extension '.EDGESTR': expected .edgelist or .edgestr"},
        {"g.txt", "unknown extension '.txt': expected .edgelist or .edgestr"},
        {"g.", "unknown extension '.': expected .edgelist or .edgestr"},
        {"g", nullptr},
    };
    for (const Case& c : cases) {
        const std::string p = path(c.name);
        const std::string expected =
            c.error ? std::string(c.error) : "cannot determine extension of '" + p + "'";
        const auto saved = save_edge_store(EdgeStore{{}, 1}, p);
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().kind, ErrorKind::IO);
        EXPECT_EQ(saved.error().message, expected);
        expect_error(load_edge_store(p), expected, c.name);
    }
    // Neither save nor load created anything, so an extension is refused before any file is
    // opened.
    EXPECT_TRUE(directory_entries().empty());
}

TEST_F(EdgeFiles, OperatingSystemErrors) {
    // Operating-system failures carry the system's error text as the message.
    expect_error(load_edge_store(path("absent.edgestr")), "No such file or directory");
    const auto no_dir = save_edge_store(EdgeStore{}, path("absent/g.edgelist"));
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().message, "No such file or directory");

    // Loading a directory fails, and saving onto it fails and leaves it an empty directory.
    fs::create_directory(path("d.edgestr"));
    expect_error(load_edge_store(path("d.edgestr")), "Is a directory");
    const auto onto_dir = save_edge_store(awkward_store(), path("d.edgestr"));
    ASSERT_FALSE(onto_dir);
    EXPECT_EQ(onto_dir.error().message, "Is a directory");
    EXPECT_TRUE(fs::is_directory(path("d.edgestr")));
    EXPECT_TRUE(fs::is_empty(path("d.edgestr")));

    // The final flush's failure is reported, not swallowed.
    const auto full = write_edgestr(EdgeStore{}, "/dev/full");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message, "No space left on device");
}

// A save that fails midway must leave the previous file whole and no
// temporary file behind. The file size limit makes a real write fail.
TEST_F(EdgeFiles, FailedSaveKeepsTheOldFile) {
    const EdgeStore old_store = make_edge_store({{1, 2, 0.25f}}, 3);
    // The new store needs well over the 20000-byte limit in either format (48022 bytes binary),
    // while the old one needs under 40.
    std::vector<Edge> many(4000, Edge{7, 8, 1.5f});
    const EdgeStore big = make_edge_store(std::move(many), 9);

    for (const char* name : {"keep.edgestr", "keep.edgelist"}) {
        const std::string p = path(name);
        ASSERT_TRUE(save_edge_store(old_store, p));
        const std::string before = read_file(p);

        // With SIGXFSZ ignored, a write past the limit fails with "File too large" instead of
        // ending the process; the signal handling and the limit are restored before any assertion
        // can return early.
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
        rlimit old_limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        rlimit small = old_limit;
        small.rlim_cur = 20000;  // above the old file, below the new one
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto saved = save_edge_store(big, p);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
        ::sigaction(SIGXFSZ, &previous, nullptr);

        ASSERT_FALSE(saved) << name;
        EXPECT_EQ(saved.error().kind, ErrorKind::IO);
        EXPECT_EQ(saved.error().message, "File too large");
        EXPECT_EQ(read_file(p), before) << name;
        const auto loaded = load_edge_store(p);
        ASSERT_TRUE(loaded) << name;
        ASSERT_EQ(loaded->edges.size(), 1u);
        EXPECT_EQ(loaded->edges[0].weight, 0.25f);
        // Only the target file may remain: no temporary file is left behind.
        EXPECT_EQ(directory_entries(), std::vector<std::string>{name}) << name;
        // Removed so the next format's directory check sees only its own file.
        fs::remove(p);
    }
}

TEST_F(EdgeFiles, ReplacingKeepsLinksAndPermissions) {
    const std::string target = path("real.edgestr");
    ASSERT_TRUE(save_edge_store(EdgeStore{{}, 1}, target));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_symlink(target, path("link.edgestr"));

    // Saving through the symlink must replace the linked file's contents while the link stays a
    // link and the target keeps mode 0640.
    ASSERT_TRUE(save_edge_store(make_edge_store({{1, 2, 3.0f}}, 5), path("link.edgestr")));
    EXPECT_TRUE(fs::is_symlink(path("link.edgestr")));
    const auto loaded = load_edge_store(target);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->node_count, 5u);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"link.edgestr", "real.edgestr"}));
}

}  // namespace
}  // namespace kovra
