// A string literal as a template argument: names that code declares once
// and reads at compile time (parameter names, type names in messages).
#pragma once

#include <cstddef>
#include <string_view>

namespace kovra {

template <std::size_t N>
struct FixedString {
    char text[N]{};
    constexpr FixedString(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

}  // namespace kovra
