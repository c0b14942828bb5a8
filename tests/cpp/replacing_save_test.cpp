#include "utils/replacing_save.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

}  // namespace
}  // namespace kovra
