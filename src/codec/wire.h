// Wire descriptions: how each type becomes bytes. A description names a
// value type and one `encode` and one `decode` over any sink or source; the
// size pass is `encode` into a counting sink, so a type cannot be measured,
// written and read three different ways.
//
//   U8, Bool, U16, U32, U64, Usize, F32, F64        primitives
//   Sequence<E, Count = U64>                        std::vector: count, elements
//   Optional<T, "name">                             std::optional: byte 0/1, value
//   Tuple<A, B, ...>, Pair<A, B>                    std::tuple / std::pair
//   Record<T, Field<&T::a>, Field<&T::b, Usize>>    a struct's fields in order
//   Enumeration<"name", V0, V1, ...>                std::variant: index, fields
//
// Wherever a description is expected a plain type may stand for its default
// one: std::uint8_t U8, bool Bool, std::uint16_t U16, std::uint32_t U32,
// std::uint64_t U64, float F32, double F64, std::vector<T> Sequence<T>,
// std::optional<T> Optional<T>, std::pair and std::tuple their tuples, and
// any type T with a `Describe<T>` specialisation its `wire`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "codec/failures.h"
#include "codec/integer_width.h"
#include "codec/varint.h"
#include "utils/fixed_string.h"

namespace kovra::codec {

// Base of every description.
struct WireTag {};

template <typename X>
concept WireDescription = std::is_base_of_v<WireTag, X>;

// Specialised per record type: `using wire = Record<T, Field<...>...>;`
template <typename T>
struct Describe;

template <typename X>
struct DefaultWire;

template <typename X>
struct WireOf {
    using type = typename DefaultWire<X>::type;
};
template <WireDescription X>
struct WireOf<X> {
    using type = X;
};

// The description `X` stands for.
template <typename X>
using wire_of = typename WireOf<X>::type;

template <typename X>
using value_of = typename wire_of<X>::value_type;

// -- primitives ------------------------------------------------------------------

struct U8 : WireTag {
    using value_type = std::uint8_t;
    static constexpr std::size_t min_size = 1;
    template <typename Sink>
    static bool encode(Sink& sink, const value_type& v) {
        return sink.put(&v, 1);
    }
    template <typename Source>
    static bool decode(Source& source, value_type& v) {
        return source.take(&v, 1);
    }
};

struct Bool : WireTag {
    using value_type = bool;
    static constexpr std::size_t min_size = 1;
    template <typename Sink>
    static bool encode(Sink& sink, const value_type& v) {
        const std::uint8_t byte = v ? 1 : 0;
        return sink.put(&byte, 1);
    }
    template <typename Source>
    static bool decode(Source& source, value_type& v) {
        std::uint8_t byte = 0;
        if (!source.take(&byte, 1)) return false;
        if (byte > 1) return source.fail(InvalidBooleanValue{byte});
        v = byte == 1;
        return true;
    }
};

template <IntegerWidth Width, typename T>
struct Varint : WireTag {
    using value_type = T;
    static constexpr IntegerWidth width = Width;
    static constexpr std::size_t min_size = 1;
    template <typename Sink>
    static bool encode(Sink& sink, const value_type& v) {
        return sink.put_varint(v);
    }
    // The marker rules keep the value within the width.
    template <typename Source>
    static bool decode(Source& source, value_type& v) {
        std::uint64_t wide = 0;
        if (!source.varint(Width, wide)) return false;
        v = static_cast<value_type>(wide);
        return true;
    }
};

using U16 = Varint<IntegerWidth::U16, std::uint16_t>;
using U32 = Varint<IntegerWidth::U32, std::uint32_t>;
using U64 = Varint<IntegerWidth::U64, std::uint64_t>;
// The platform's size type: the bytes of a U64, named Usize in failures.
using Usize = Varint<IntegerWidth::Usize, std::uint64_t>;

// IEEE-754 bit patterns, little-endian; NaN payloads and signed zeros kept.
template <typename Float, typename Bits>
struct RawFloat : WireTag {
    using value_type = Float;
    static constexpr std::size_t min_size = sizeof(Bits);
    template <typename Sink>
    static bool encode(Sink& sink, const value_type& v) {
        std::uint8_t bytes[sizeof(Bits)];
        store_le(bytes, std::bit_cast<Bits>(v));
        return sink.put(bytes, sizeof bytes);
    }
    template <typename Source>
    static bool decode(Source& source, value_type& v) {
        std::uint8_t bytes[sizeof(Bits)] = {};
        if (!source.take(bytes, sizeof bytes)) return false;
        v = std::bit_cast<Float>(load_le<Bits>(bytes));
        return true;
    }
};

using F32 = RawFloat<float, std::uint32_t>;
using F64 = RawFloat<double, std::uint64_t>;

// -- compounds ----------------------------------------------------------------------

// The count as a varint of `Count` (U64, or Usize where a format names it
// so), then each element. Reading never reserves more elements than the
// source can still deliver.
template <typename Element, typename Count = U64>
struct Sequence : WireTag {
    using element = wire_of<Element>;
    using count = wire_of<Count>;
    using value_type = std::vector<typename element::value_type>;
    static constexpr std::size_t min_size = 1;
    static_assert(element::min_size >= 1, "every element takes at least one byte");
    static_assert(std::is_same_v<typename count::value_type, std::uint64_t>, "a count is a 64-bit varint");

    template <typename Sink>
    static bool encode(Sink& sink, const value_type& v) {
        if (!sink.put_varint(v.size())) return false;
        if constexpr (std::is_same_v<element, U8>) {
            return sink.put(v.data(), v.size());
        } else {
            for (const auto& item : v)
                if (!element::encode(sink, item)) return false;
            return true;
        }
    }
    template <typename Source>
    static bool decode(Source& source, value_type& v) {
        std::uint64_t n = 0;
        if (!count::decode(source, n)) return false;
        if constexpr (std::is_same_v<element, U8>) {
            return source.take_bytes(v, n);
        } else if constexpr (requires { element::width; }) {
            return source.take_varints(element::width, n, v);
        } else {
            v.clear();
            v.reserve(source.reservable(n, element::min_size));
            for (std::uint64_t i = 0; i < n; ++i) {
                v.emplace_back();
                if (!element::decode(source, v.back())) return false;
            }
            return true;
        }
    }
};

// A raw presence byte (not a varint): 0 absent, 1 present and the value
// follows; any other byte is an UnexpectedVariant naming `TypeName`.
template <typename Inner, FixedString TypeName = "Optional">
struct Optional : WireTag {
    using inner = wire_of<Inner>;
    using value_type = std::optional<typename inner::value_type>;
    static constexpr std::size_t min_size = 1;

    template <typename Sink>
    static bool encode(Sink& sink, const value_type& v) {
        const std::uint8_t present = v.has_value() ? 1 : 0;
        if (!sink.put(&present, 1)) return false;
        return !v.has_value() || inner::encode(sink, *v);
    }
    template <typename Source>
    static bool decode(Source& source, value_type& v) {
        std::uint8_t present = 0;
        if (!source.take(&present, 1)) return false;
        if (present == 0) {
            v.reset();
            return true;
        }
        if (present != 1) return source.fail(UnexpectedVariant{std::string(TypeName.view()), 0, 1, present});
        return inner::decode(source, v.emplace());
    }
};

// Fields reached with std::get<I>, in order, nothing between them.
template <typename Value, typename... Elements>
struct Product : WireTag {
    using value_type = Value;
    static constexpr std::size_t min_size = (std::size_t{0} + ... + wire_of<Elements>::min_size);

    template <typename Sink>
    static bool encode(Sink& sink, const value_type& v) {
        return encode_each(sink, v, std::index_sequence_for<Elements...>{});
    }
    template <typename Source>
    static bool decode(Source& source, value_type& v) {
        return decode_each(source, v, std::index_sequence_for<Elements...>{});
    }

private:
    template <typename Sink, std::size_t... I>
    static bool encode_each(Sink& sink, const value_type& v, std::index_sequence<I...>) {
        return (wire_of<Elements>::encode(sink, std::get<I>(v)) && ...);
    }
    template <typename Source, std::size_t... I>
    static bool decode_each(Source& source, value_type& v, std::index_sequence<I...>) {
        return (wire_of<Elements>::decode(source, std::get<I>(v)) && ...);
    }
};

template <typename... Elements>
using Tuple = Product<std::tuple<value_of<Elements>...>, Elements...>;

template <typename First, typename Second>
using Pair = Product<std::pair<value_of<First>, value_of<Second>>, First, Second>;

namespace detail {
template <typename C, typename M>
M member_type_of(M C::*);
template <typename C, typename M>
C class_of(M C::*);
}  // namespace detail

// One field of a record: a data member and its description (by default the
// member type's own).
template <auto Member, typename W = void>
struct Field {
    using owner = decltype(detail::class_of(Member));
    using member_type = decltype(detail::member_type_of(Member));
    using wire = wire_of<std::conditional_t<std::is_void_v<W>, member_type, W>>;
    static_assert(std::is_same_v<typename wire::value_type, member_type>,
                  "the description must read and write the member's own type");
    static const member_type& get(const owner& record) { return record.*Member; }
    static member_type& get(owner& record) { return record.*Member; }
};

// A struct as its fields in declaration order. Decoding fills a default
// constructed value.
template <typename T, typename... Fields>
struct Record : WireTag {
    using value_type = T;
    static constexpr std::size_t min_size = (std::size_t{0} + ... + Fields::wire::min_size);
    static_assert((std::is_same_v<typename Fields::owner, T> && ...), "every field is a member of the record");

    template <typename Sink>
    static bool encode(Sink& sink, const value_type& v) {
        return (Fields::wire::encode(sink, Fields::get(v)) && ...);
    }
    template <typename Source>
    static bool decode(Source& source, value_type& v) {
        return (Fields::wire::decode(source, Fields::get(v)) && ...);
    }
};

// The variant index as a varint u32 (0 for the first alternative), then the
// alternative's own encoding. An index past the last alternative is an
// UnexpectedVariant naming `TypeName`.
template <FixedString TypeName, typename... Alternatives>
struct Enumeration : WireTag {
    using value_type = std::variant<value_of<Alternatives>...>;
    static constexpr std::size_t min_size = 1;
    static constexpr std::uint32_t alternatives = sizeof...(Alternatives);
    static_assert(alternatives >= 1);

    template <typename Sink>
    static bool encode(Sink& sink, const value_type& v) {
        return sink.put_varint(v.index()) && encode_at(sink, v, std::index_sequence_for<Alternatives...>{});
    }
    template <typename Source>
    static bool decode(Source& source, value_type& v) {
        std::uint32_t index = 0;
        if (!U32::decode(source, index)) return false;
        if (index >= alternatives)
            return source.fail(UnexpectedVariant{std::string(TypeName.view()), 0, alternatives - 1, index});
        return decode_at(source, v, index, std::index_sequence_for<Alternatives...>{});
    }

private:
    template <typename Sink, std::size_t... I>
    static bool encode_at(Sink& sink, const value_type& v, std::index_sequence<I...>) {
        bool ok = true;
        ((v.index() == I ? (ok = wire_of<Alternatives>::encode(sink, std::get<I>(v)), true) : false) || ...);
        return ok;
    }
    template <typename Source, std::size_t... I>
    static bool decode_at(Source& source, value_type& v, std::uint32_t index, std::index_sequence<I...>) {
        bool ok = false;
        ((index == I ? (ok = wire_of<Alternatives>::decode(source, v.template emplace<I>()), true) : false) || ...);
        return ok;
    }
};

// -- default descriptions of plain types ------------------------------------------------

template <> struct DefaultWire<std::uint8_t> { using type = U8; };
template <> struct DefaultWire<bool> { using type = Bool; };
template <> struct DefaultWire<std::uint16_t> { using type = U16; };
template <> struct DefaultWire<std::uint32_t> { using type = U32; };
template <> struct DefaultWire<std::uint64_t> { using type = U64; };
template <> struct DefaultWire<float> { using type = F32; };
template <> struct DefaultWire<double> { using type = F64; };
template <typename T> struct DefaultWire<std::vector<T>> { using type = Sequence<T>; };
template <typename T> struct DefaultWire<std::optional<T>> { using type = Optional<T>; };
template <typename A, typename B> struct DefaultWire<std::pair<A, B>> { using type = Pair<A, B>; };
template <typename... Ts> struct DefaultWire<std::tuple<Ts...>> { using type = Tuple<Ts...>; };

template <typename T>
    requires requires { typename Describe<T>::wire; }
struct DefaultWire<T> {
    using type = typename Describe<T>::wire;
};

}  // namespace kovra::codec
