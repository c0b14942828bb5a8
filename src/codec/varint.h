// Variable-length unsigned integers: 0 to 250 in one byte; otherwise the
// marker 251, 252 or 253 and the value as 2, 4 or 8 little-endian bytes.
// Writers take the shortest form; readers accept any form that fits the
// field and refuse markers announcing a wider integer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/integer_width.h"

namespace kovra::codec {

inline constexpr std::uint8_t largest_single_byte = 250;
inline constexpr std::uint8_t marker_2_bytes = 251;
inline constexpr std::uint8_t marker_4_bytes = 252;
inline constexpr std::uint8_t marker_8_bytes = 253;
inline constexpr std::size_t longest_varint = 9;

constexpr std::size_t varint_length(std::uint64_t v) {
    if (v <= largest_single_byte) return 1;
    if (v <= 0xFFFF) return 3;
    if (v <= 0xFFFFFFFF) return 5;
    return 9;
}

// Little-endian whatever the host; on little-endian hosts one plain move.
template <typename Int>
inline void store_le(std::uint8_t* out, Int value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, sizeof value);
    } else {
        for (std::size_t i = 0; i < sizeof(Int); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

template <typename Int>
inline Int load_le(const std::uint8_t* in) {
    Int value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, in, sizeof value);
    } else {
        for (std::size_t i = 0; i < sizeof(Int); ++i) value |= static_cast<Int>(static_cast<Int>(in[i]) << (8 * i));
    }
    return value;
}

// Writes the shortest form of `v` at `out` (room for 9 bytes); returns its length.
inline std::size_t put_varint(std::uint8_t* out, std::uint64_t v) {
    if (v <= largest_single_byte) {
        out[0] = static_cast<std::uint8_t>(v);
        return 1;
    }
    if (v <= 0xFFFF) {
        out[0] = marker_2_bytes;
        store_le(out + 1, static_cast<std::uint16_t>(v));
        return 3;
    }
    if (v <= 0xFFFFFFFF) {
        out[0] = marker_4_bytes;
        store_le(out + 1, static_cast<std::uint32_t>(v));
        return 5;
    }
    out[0] = marker_8_bytes;
    store_le(out + 1, v);
    return 9;
}

// What the first byte of a varint asks of a reader expecting `expected`:
// the number of payload bytes that follow (0: the byte is the value), or a
// refusal naming the width the marker announced.
struct MarkerMeaning {
    std::size_t payload = 0;
    bool refused = false;
    IntegerWidth found = IntegerWidth::Reserved;
};

constexpr MarkerMeaning meaning_of_marker(std::uint8_t b, IntegerWidth expected) {
    const bool narrow16 = expected == IntegerWidth::U16;
    const bool narrow32 = narrow16 || expected == IntegerWidth::U32;
    if (b <= largest_single_byte) return {0, false, IntegerWidth::U8};
    if (b == marker_2_bytes) return {2, false, IntegerWidth::U16};
    if (b == marker_4_bytes) return narrow16 ? MarkerMeaning{0, true, IntegerWidth::U32} : MarkerMeaning{4, false, IntegerWidth::U32};
    if (b == marker_8_bytes) return narrow32 ? MarkerMeaning{0, true, IntegerWidth::U64} : MarkerMeaning{8, false, IntegerWidth::U64};
    if (b == 254) return {0, true, IntegerWidth::U128};
    return {0, true, IntegerWidth::Reserved};
}

inline std::uint64_t load_payload(const std::uint8_t* p, std::size_t payload) {
    switch (payload) {
        case 2: return load_le<std::uint16_t>(p);
        case 4: return load_le<std::uint32_t>(p);
        default: return load_le<std::uint64_t>(p);
    }
}

// One varint read from memory.
struct VarintRead {
    enum class Outcome : std::uint8_t { Value, End, WrongWidth };
    Outcome outcome = Outcome::Value;
    std::uint64_t value = 0;    // Value: the integer; End: the bytes missing
    std::size_t consumed = 0;   // Value: bytes read
    IntegerWidth found = IntegerWidth::Reserved;  // WrongWidth

    friend bool operator==(const VarintRead&, const VarintRead&) = default;
};

// Checks what remains before the marker and before the payload.
inline VarintRead read_varint_checked(const std::uint8_t* p, std::size_t available, IntegerWidth expected) {
    if (available == 0) return {VarintRead::Outcome::End, 1, 0};
    const std::uint8_t b = p[0];
    if (b <= largest_single_byte) return {VarintRead::Outcome::Value, b, 1};
    const MarkerMeaning m = meaning_of_marker(b, expected);
    if (m.refused) return {VarintRead::Outcome::WrongWidth, 0, 0, m.found};
    if (available - 1 < m.payload) return {VarintRead::Outcome::End, m.payload - (available - 1), 0};
    return {VarintRead::Outcome::Value, load_payload(p + 1, m.payload), 1 + m.payload};
}

// The same without bounds checks: at least `longest_varint` bytes must lie at `p`.
inline VarintRead read_varint_unchecked(const std::uint8_t* p, IntegerWidth expected) {
    const std::uint8_t b = p[0];
    if (b <= largest_single_byte) [[likely]]
        return {VarintRead::Outcome::Value, b, 1};
    if (b == marker_2_bytes) return {VarintRead::Outcome::Value, load_le<std::uint16_t>(p + 1), 3};
    if (b == marker_4_bytes && expected != IntegerWidth::U16)
        return {VarintRead::Outcome::Value, load_le<std::uint32_t>(p + 1), 5};
    if (b == marker_8_bytes && (expected == IntegerWidth::U64 || expected == IntegerWidth::Usize))
        return {VarintRead::Outcome::Value, load_le<std::uint64_t>(p + 1), 9};
    return {VarintRead::Outcome::WrongWidth, 0, 0, meaning_of_marker(b, expected).found};
}

}  // namespace kovra::codec
