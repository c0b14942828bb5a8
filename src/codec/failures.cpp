/*
 * Turns codec failures into the one-line text shown to the user, with one text_of overload per
 * decode failure kind, each giving the kind's name and its fields as name: value pairs. An
 * EncodeFailure has a single form that names the byte index reached.
 */
#include "codec/failures.h"

namespace kovra::codec {
namespace {

std::string text_of(const UnexpectedEnd& f) { return "UnexpectedEnd { additional: " + std::to_string(f.additional) + " }"; }

std::string text_of(const IoFailure& f) {
    return "Io { inner: " + structured_text(f.inner) + ", additional: " + std::to_string(f.additional) + " }";
}

std::string text_of(const InvalidIntegerType& f) {
    return "InvalidIntegerType { expected: " + std::string(name_of(f.expected)) +
           ", found: " + std::string(name_of(f.found)) + " }";
}

std::string text_of(const InvalidBooleanValue& f) { return "InvalidBooleanValue(" + std::to_string(f.value) + ")"; }

std::string text_of(const UnexpectedVariant& f) {
    return "UnexpectedVariant { type_name: " + quoted(f.type_name) + ", allowed: Range { min: " +
           std::to_string(f.min) + ", max: " + std::to_string(f.max) + " }, found: " + std::to_string(f.found) + " }";
}

}  // namespace

// std::visit calls the text_of overload matching the alternative the variant holds, so each kind
// added to DecodeFailure needs its own text_of for this to compile.
std::string to_string(const DecodeFailure& failure) {
    return std::visit([](const auto& kind) { return text_of(kind); }, failure.kind);
}

std::string to_string(const EncodeFailure& failure) {
    return "Io { inner: " + structured_text(failure.inner) + ", index: " + std::to_string(failure.index) + " }";
}

}  // namespace kovra::codec
