// A fresh directory per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kovra {

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kovraXXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place and returns null on failure; ASSERT_NE then ends
        // SetUp before dir_ is set.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps TearDown from throwing when removal fails.
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path dir_;
};

}  // namespace kovra
