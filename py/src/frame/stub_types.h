// Python type expressions of the type-stub registry. Each expression is a
// C++ type whose `build()` makes its text, the modules the text needs and the
// package classes it names; a registry record holds `&Expr::build`.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "frame/class_object.h"
#include "utils/fixed_string.h"

namespace kovra::py {

using kovra::FixedString;

struct StubType {
    std::string text;                           // "typing.Sequence[builtins.int]", "core.EdgeStore"
    std::optional<std::string> defining_module;  // the package class's module; absent otherwise
    std::set<std::string> imports;              // modules the text needs
    std::map<std::string, std::string> references;  // package class name -> its module
};

using StubTypeBuilder = StubType (*)();

namespace stub {

namespace detail {

// `pattern` with each "{}" replaced by the next part's text; imports and
// references of every part merged.
StubType compose(std::string_view pattern, std::initializer_list<StubType> parts,
                 std::initializer_list<const char*> imports = {});
StubType plain(std::string text, std::initializer_list<const char*> imports);

// "kovra.core.EdgeStore" -> "core.EdgeStore", imports and references the module.
StubType package_class(std::string_view qualified_name);

}  // namespace detail

// A built-in type, written through `builtins` so no member name can shadow it.
template <FixedString Name>
struct Builtin {
    static StubType build() { return detail::plain("builtins." + std::string(Name.view()), {"builtins"}); }
};
using Int = Builtin<"int">;
using Float = Builtin<"float">;
using Bool = Builtin<"bool">;
using Str = Builtin<"str">;
using BytesType = Builtin<"bytes">;

struct Any {
    static StubType build() { return detail::plain("typing.Any", {"typing"}); }
};
struct NoneType {
    static StubType build() { return detail::plain("None", {}); }
};
// A dict whose items the module does not type.
struct UntypedDict {
    static StubType build() { return detail::plain("dict", {}); }
};

template <typename T>
struct List {
    static StubType build() { return detail::compose("builtins.list[{}]", {T::build()}, {"builtins"}); }
};
template <typename K, typename V>
struct Dict {
    static StubType build() {
        return detail::compose("builtins.dict[{}, {}]", {K::build(), V::build()}, {"builtins"});
    }
};
// A parameter that takes any sequence.
template <typename T>
struct Sequence {
    static StubType build() { return detail::compose("typing.Sequence[{}]", {T::build()}, {"typing"}); }
};
template <typename T>
struct Optional {
    static StubType build() { return detail::compose("typing.Optional[{}]", {T::build()}, {"typing"}); }
};
template <typename... Ts>
struct Tuple {
    static StubType build() {
        std::string pattern = "tuple[";
        for (std::size_t i = 0; i < sizeof...(Ts); ++i) pattern += i == 0 ? "{}" : ", {}";
        pattern += "]";
        return detail::compose(pattern, {Ts::build()...});
    }
};
template <typename A, typename B>
struct Union {
    static StubType build() { return detail::compose("{} | {}", {A::build(), B::build()}); }
};
template <typename T>
struct Iterator {
    static StubType build() { return detail::compose("typing.Iterator[{}]", {T::build()}, {"typing"}); }
};

// Element types of a one-dimensional NumPy array.
struct Float32 {
    static constexpr const char* text = "numpy.float32";
};
struct Bool_ {
    static constexpr const char* text = "numpy.bool_";
};
template <typename Element>
struct NDArray {
    static StubType build() {
        return detail::plain(std::string("numpy.typing.NDArray[") + Element::text + "]", {"numpy", "numpy.typing"});
    }
};

// A class (or enumeration) of the package.
template <PackageClass T>
struct Class {
    static StubType build() { return detail::package_class(PyClass<T>::qualified_name); }
};

}  // namespace stub

// "kovra.core" of "kovra.core.EdgeStore".
constexpr std::string_view module_of(std::string_view qualified_name) {
    return qualified_name.substr(0, qualified_name.rfind('.'));
}

}  // namespace kovra::py
