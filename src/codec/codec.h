// The compact binary encoding: values as the concatenation of their fields,
// unsigned integers as varints, no tags, lengths other than sequence
// counts, padding or trailer. A reader must know the type it expects.
//
// Describe a record once, beside the codec or the type:
//
//   template <>
//   struct kovra::codec::Describe<SWWord> {
//       using wire = Record<SWWord, Field<&SWWord::key>, Field<&SWWord::pos>>;
//   };
//
// and every operation below follows that description (see wire.h for the
// building blocks, e.g. Field<&T::n, Usize>, Sequence<E, Usize>,
// Optional<Pair<U32, Usize>, "EntryPoint">, Enumeration<"LayerData", A, B>):
//
//   std::vector<std::uint8_t> bytes = encode_to_bytes(word);
//   auto read = decode_from_bytes<SWWord>(bytes);      // read->value, read->consumed
//   auto done = encode_into_writer<Usize>(n, writer);  // one field of a file
//   auto n = decode_from_reader<Usize>(reader);        // Expected<std::uint64_t, DecodeFailure>
//
// Failures are values (DecodeFailure, EncodeFailure, IoError); to_string()
// gives the text to show the user.
//
// The template argument is a description or a type with a default one; the
// encoders deduce it from the value when it is left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "codec/byte_source.h"
#include "codec/failures.h"
#include "codec/file_endpoints.h"
#include "codec/file_reader.h"
#include "codec/file_writer.h"
#include "codec/memory_sinks.h"
#include "codec/wire.h"
#include "utils/expected.h"
#include "utils/internal_failure.h"

namespace kovra::codec {

// Left out: the description follows from the value's type.
struct FromValue {};

namespace detail {

template <typename X, typename T>
using chosen_wire = wire_of<std::conditional_t<std::is_same_v<X, FromValue>, T, X>>;

// The value as the description's own type (a copy only when it differs,
// e.g. an int given for a U32).
template <typename W, typename T>
decltype(auto) as_wire_value(const T& value) {
    if constexpr (std::is_same_v<T, typename W::value_type>)
        return (value);
    else
        return typename W::value_type(value);
}

}  // namespace detail

template <typename T>
struct Decoded {
    T value;
    std::size_t consumed = 0;  // bytes the value took from the front
};

// The exact number of bytes `encode_into_buffer` appends for `value`.
template <typename X = FromValue, typename T>
std::uint64_t encoded_length(const T& value) {
    using W = detail::chosen_wire<X, T>;
    CountingSink sink;
    W::encode(sink, detail::as_wire_value<W>(value));
    return sink.count();
}

// Appends the encoding of `value`: one size pass, then the buffer grows by
// exactly that many bytes.
template <typename X = FromValue, typename T>
void encode_into_buffer(const T& value, std::vector<std::uint8_t>& buffer) {
    using W = detail::chosen_wire<X, T>;
    const auto& v = detail::as_wire_value<W>(value);
    const std::size_t start = buffer.size();
    buffer.resize(start + static_cast<std::size_t>(encoded_length<W>(v)));
    BufferSink sink(buffer.data() + start);
    W::encode(sink, v);
    check(sink.cursor() == buffer.data() + buffer.size(), "encoded length differs from the bytes encoded");
}

// The encoding of `value` in a buffer allocated once at its exact length.
template <typename X = FromValue, typename T>
std::vector<std::uint8_t> encode_to_bytes(const T& value) {
    std::vector<std::uint8_t> buffer;
    encode_into_buffer<X>(value, buffer);
    return buffer;
}

// Writes `value` through `writer`; a failed write stops at once and reports
// how many bytes this call had handed over before it.
template <typename X = FromValue, typename T>
Expected<void, EncodeFailure> encode_into_writer(const T& value, FileWriter& writer) {
    using W = detail::chosen_wire<X, T>;
    WriterSink sink(writer);
    if (!W::encode(sink, detail::as_wire_value<W>(value))) return Unexpected{std::move(sink).failure()};
    return {};
}

// Reads one value from the front of `bytes`, never past their end; what
// follows the value is not looked at.
template <typename X>
Expected<Decoded<value_of<X>>, DecodeFailure> decode_from_bytes(std::span<const std::uint8_t> bytes) {
    ByteSource source(bytes);
    Decoded<value_of<X>> out{};
    if (!wire_of<X>::decode(source, out.value)) return Unexpected{std::move(source).failure()};
    out.consumed = source.consumed();
    return out;
}

// Reads one value from `reader`, leaving it just after the value.
template <typename X>
Expected<value_of<X>, DecodeFailure> decode_from_reader(FileReader& reader) {
    ReaderSource source(reader);
    value_of<X> out{};
    if (!wire_of<X>::decode(source, out)) return Unexpected{std::move(source).failure()};
    return out;
}

}  // namespace kovra::codec
