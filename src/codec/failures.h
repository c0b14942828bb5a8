// What a failed read or write of the compact encoding reports. The text of a
// failure is its only message: callers pass it to the user unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "codec/integer_width.h"
#include "codec/io_error.h"

namespace kovra::codec {

// The input ended `additional` bytes short of what a primitive needed.
struct UnexpectedEnd {
    std::uint64_t additional = 0;
    friend bool operator==(const UnexpectedEnd&, const UnexpectedEnd&) = default;
};

// A file read of `additional` bytes failed (end of file included).
struct IoFailure {
    IoError inner;
    std::uint64_t additional = 0;
    friend bool operator==(const IoFailure&, const IoFailure&) = default;
};

// A marker byte announced a wider integer than the field holds.
struct InvalidIntegerType {
    IntegerWidth expected = IntegerWidth::U64;
    IntegerWidth found = IntegerWidth::Reserved;
    friend bool operator==(const InvalidIntegerType&, const InvalidIntegerType&) = default;
};

// A bool byte other than 0 or 1.
struct InvalidBooleanValue {
    std::uint8_t value = 0;
    friend bool operator==(const InvalidBooleanValue&, const InvalidBooleanValue&) = default;
};

// A variant index (or option presence byte) outside min ..= max.
struct UnexpectedVariant {
    std::string type_name;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::uint32_t found = 0;
    friend bool operator==(const UnexpectedVariant&, const UnexpectedVariant&) = default;
};

struct DecodeFailure {
    std::variant<UnexpectedEnd, IoFailure, InvalidIntegerType, InvalidBooleanValue, UnexpectedVariant> kind;
    friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

// Where a source keeps the failure that stopped it.
class FailureSlot {
public:
    // Records the failure; false, so a reader can return it directly. Kept
    // out of line so the readers' paths that succeed stay small.
    template <typename Kind>
    [[gnu::cold, gnu::noinline]] bool fail(Kind kind) {
        failure_.emplace(DecodeFailure{std::move(kind)});
        return false;
    }
    DecodeFailure failure() && { return std::move(*failure_); }

private:
    std::optional<DecodeFailure> failure_;
};

// A write to a file failed after this encoding call had handed `index`
// bytes to the writer.
struct EncodeFailure {
    IoError inner;
    std::uint64_t index = 0;
    friend bool operator==(const EncodeFailure&, const EncodeFailure&) = default;
};

// "UnexpectedEnd { additional: 1 }", "InvalidBooleanValue(2)",
// "InvalidIntegerType { expected: U16, found: U32 }",
// "UnexpectedVariant { type_name: \"LayerData\", allowed: Range { min: 0, max: 1 }, found: 2 }",
// "Io { inner: Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" }, additional: 1 }"
std::string to_string(const DecodeFailure& failure);

// "Io { inner: Os { code: 28, message: \"No space left on device\" }, index: 12 }"
std::string to_string(const EncodeFailure& failure);

}  // namespace kovra::codec
