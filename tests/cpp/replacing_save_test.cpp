#include "utils/replacing_save.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

using ReplacingSaves = TempDirTest;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Whatever another process does to the old file while a save is under way,
// the finished save puts the new file there and leaves nothing else behind.
TEST_F(ReplacingSaves, OldFileChangedDuringTheSave) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> meanwhile;
    };
    const Case cases[] = {
        {"removed", [](const fs::path& p) { fs::remove(p); }},
        {"rewritten", [](const fs::path& p) { write_all(p, "someone else's"); }},
        {"replaced", [](const fs::path& p) {
             write_all(p.string() + ".other", "someone else's");
             fs::rename(p.string() + ".other", p);
         }},
    };
    for (const Case& c : cases) {
        const fs::path target = dir_ / "saved";
        write_all(target, "old");
        auto save = ReplacingSave::open(target.string());
        ASSERT_TRUE(save) << c.name;
        const int fd = save->release_fd();
        ASSERT_EQ(::write(fd, "new", 3), 3);
        ASSERT_EQ(::close(fd), 0);
        c.meanwhile(target);
        const auto committed = save->commit();
        EXPECT_TRUE(committed) << c.name << ": " << (committed ? 0 : committed.error().code);
        EXPECT_EQ(read_all(target), "new") << c.name;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"saved"}) << c.name;
        fs::remove(target);
    }
}

// A save through links to an absent file makes that file only at commit,
// where the last link names it, reading each relative link text from that
// link's own directory; the links stay links.
TEST_F(ReplacingSaves, LinksToAnAbsentFile) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> links;  // link (under the directory) -> its text
        std::string made;                          // the file the save makes, or "" when refused
        int refusal;                               // errno when refused
    };
    const std::string abs = dir_.string();
    const Case cases[] = {
        {"relative", {{"link", "sub/final"}}, "sub/final", 0},
        {"absolute", {{"link", abs + "/sub/final"}}, "sub/final", 0},
        {"chain, each from its own directory", {{"link", "sub/mid"}, {"sub/mid", "../final"}}, "final", 0},
        {"chain through a link to a directory", {{"link", "alias/mid"}, {"alias", "sub"}, {"sub/mid", "final"}},
         "sub/final", 0},
        {"loop", {{"link", "sub/mid"}, {"sub/mid", "../link"}}, "", ELOOP},
        {"into a missing directory", {{"link", "missing/final"}}, "", ENOENT},
    };
    for (const Case& c : cases) {
        fs::create_directory(dir_ / "sub");
        for (const auto& [link, text] : c.links) fs::create_symlink(text, dir_ / link);
        auto save = ReplacingSave::open((dir_ / "link").string());
        if (c.made.empty()) {
            ASSERT_FALSE(save) << c.name;
            EXPECT_EQ(save.error().code, c.refusal) << c.name;
            EXPECT_EQ(save.error().directory, "") << c.name;
        } else {
            ASSERT_TRUE(save) << c.name << ": " << save.error().code;
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / c.made))) << c.name << ": made before the commit";
            const int fd = save->release_fd();
            ASSERT_EQ(::write(fd, "new", 3), 3);
            ASSERT_EQ(::close(fd), 0);
            const auto committed = save->commit();
            ASSERT_TRUE(committed) << c.name << ": " << committed.error().code;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / c.made))) << c.name;
            EXPECT_EQ(read_all(dir_ / "link"), "new") << c.name;
        }
        // The links as they were, and no other file than the one made.
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            const std::string name = entry.path().lexically_relative(dir_).string();
            if (entry.is_symlink()) {
                const auto made = c.links.find(name);
                ASSERT_NE(made, c.links.end()) << c.name << ": " << name;
                EXPECT_EQ(fs::read_symlink(entry.path()).string(), made->second) << c.name;
            } else {
                files.push_back(name);
            }
        }
        std::vector<std::string> expected{"sub"};
        if (!c.made.empty()) expected.push_back(c.made);
        std::sort(files.begin(), files.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected) << c.name;
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    }
}

}  // namespace
}  // namespace kovra
