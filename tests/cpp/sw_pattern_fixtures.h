// Patterns and sets written in their text form.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "utils/sw_pattern_set.h"

namespace kovra {

// A failed parse is recorded with its text and yields a default pattern, so the calling test goes
// on running.
inline SWPattern parsed(const std::string& text) {
    Result<SWPattern> p = SWPattern::parse(text);
    EXPECT_TRUE(p) << text;
    return p ? *p : SWPattern{};
}

// Patterns keep the order of the texts, so pattern index i is the i-th text.
inline SWPatternSet set_of(std::initializer_list<const char*> texts) {
    SWPatternSet set;
    for (const char* text : texts) set.patterns.push_back(parsed(text));
    return set;
}

// Gives each pattern's text form, in set order, for comparing whole sets.
inline std::vector<std::string> texts_of(const SWPatternSet& set) {
    std::vector<std::string> texts;
    for (const SWPattern& p : set.patterns) texts.push_back(p.to_string());
    return texts;
}

}  // namespace kovra
