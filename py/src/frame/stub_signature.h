// The Python type of a parameter or result, read off the C++ type that the
// call entry converts: what a body takes is what Python may pass, what it
// returns is what Python gets back. A conversion defined elsewhere names its
// type with a `stub_type` member of its Extract or ToPython specialisation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/arguments.h"
#include "frame/convert.h"
#include "frame/extract.h"
#include "frame/stub_types.h"
#include "utils/expected.h"

namespace kovra::py {

// A result the entry passes through as an object: its declaration must say
// what it is (`.returns<...>()`).
struct UntypedResult {};

// Scalars: the same Python type whether passed in or handed back.
template <typename T>
struct ScalarStub {};
template <>
struct ScalarStub<bool> {
    using type = stub::Bool;
};
template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ScalarStub<T> {
    using type = stub::Int;
};
template <typename T>
    requires std::is_floating_point_v<T>
struct ScalarStub<T> {
    using type = stub::Float;
};
template <>
struct ScalarStub<std::string> {
    using type = stub::Str;
};

template <typename T>
concept Scalar = requires { typename ScalarStub<T>::type; };

// -- parameters ---------------------------------------------------------------------

template <typename T>
struct ParamStub {
    using type = typename Extract<T>::stub_type;
};
template <Scalar T>
struct ParamStub<T> : ScalarStub<T> {};
// bytes, bytearray or any sequence of small ints.
template <>
struct ParamStub<Bytes> {
    using type = stub::Sequence<stub::Int>;
};
template <typename T>
struct ParamStub<std::optional<T>> {
    using type = stub::Optional<typename ParamStub<T>::type>;
};
template <typename T>
struct ParamStub<std::vector<T>> {
    using type = stub::Sequence<typename ParamStub<T>::type>;
};
template <PackageClass T>
struct ParamStub<T> {
    using type = stub::Class<T>;
};
// An object the body converts by its own rules.
template <>
struct ParamStub<PyObject*> {
    using type = stub::Any;
};

template <typename P>
using param_stub_t = typename ParamStub<std::remove_cvref_t<P>>::type;

// -- results ------------------------------------------------------------------------

template <typename T>
struct ResultStub {
    using type = typename ToPython<T>::stub_type;
};
template <>
struct ResultStub<void> {
    using type = stub::NoneType;
};
template <typename T, typename E>
struct ResultStub<Expected<T, E>> {
    using type = typename ResultStub<T>::type;
};
template <Scalar T>
struct ResultStub<T> : ScalarStub<T> {};
template <>
struct ResultStub<std::string_view> {
    using type = stub::Str;
};
template <>
struct ResultStub<Bytes> {
    using type = stub::BytesType;
};
template <typename T>
struct ResultStub<std::optional<T>> {
    using type = stub::Optional<typename ResultStub<T>::type>;
};
template <typename T>
struct ResultStub<std::vector<T>> {
    using type = stub::List<typename ResultStub<T>::type>;
};
template <typename A, typename B>
struct ResultStub<std::pair<A, B>> {
    using type = stub::Tuple<typename ResultStub<A>::type, typename ResultStub<B>::type>;
};
template <typename... Ts>
struct ResultStub<std::tuple<Ts...>> {
    using type = stub::Tuple<typename ResultStub<Ts>::type...>;
};
template <PackageClass T>
struct ResultStub<T> {
    using type = stub::Class<T>;
};
template <>
struct ResultStub<ObjectRef> {
    using type = UntypedResult;
};

template <typename R>
using result_stub_t = typename ResultStub<std::remove_cvref_t<R>>::type;

// The item of a `__next__` body's std::optional result (or a Result of one).
template <typename R>
struct NextItem;
template <typename T>
struct NextItem<std::optional<T>> {
    using type = T;
};
template <typename T, typename E>
struct NextItem<Expected<T, E>> : NextItem<T> {};

}  // namespace kovra::py
