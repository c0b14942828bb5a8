// The integer type names that appear in decoding failure texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace kovra::codec {

// Readers name U16, U32, U64 or Usize as the width they expected, and U32,
// U64, U128 or Reserved as the one a marker byte announced.
enum class IntegerWidth : std::uint8_t { U8, U16, U32, U64, U128, Usize, I8, I16, I32, I64, I128, Isize, Reserved };

constexpr std::string_view name_of(IntegerWidth width) {
    switch (width) {
        case IntegerWidth::U8: return "U8";
        case IntegerWidth::U16: return "U16";
        case IntegerWidth::U32: return "U32";
        case IntegerWidth::U64: return "U64";
        case IntegerWidth::U128: return "U128";
        case IntegerWidth::Usize: return "Usize";
        case IntegerWidth::I8: return "I8";
        case IntegerWidth::I16: return "I16";
        case IntegerWidth::I32: return "I32";
        case IntegerWidth::I64: return "I64";
        case IntegerWidth::I128: return "I128";
        case IntegerWidth::Isize: return "Isize";
        case IntegerWidth::Reserved: return "Reserved";
    }
    return "Reserved";
}

}  // namespace kovra::codec
