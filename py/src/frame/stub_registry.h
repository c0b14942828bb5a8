// The type-stub registry: a typed description of the whole Python interface
// for a stub generator. Four lists of static records (classes, enumerations,
// method blocks, module functions), each record pushed by a load-time
// initialiser. The module never reads them; their builders run only when a
// generator, a separate program linking the same objects, calls them.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame/py_error.h"
#include "frame/stub_types.h"

namespace kovra::py {

// An opaque identity of a class: a method block belongs to the class whose
// identity equals its own.
using StubIdentity = const void* (*)();

namespace detail {
template <typename T>
inline constexpr char identity_tag = 0;
}  // namespace detail

template <typename T>
const void* stub_identity() {
    return &detail::identity_tag<T>;
}

struct StubLocation {
    const char* file = "";
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// A default: its Python source text, and the module of its type for an
// enumeration member. `text` is null when the parameter has no default.
struct StubDefault {
    std::string (*text)() = nullptr;
    std::optional<std::string_view> (*module)() = nullptr;
};

enum class StubParameterKind : std::uint8_t {
    PositionalOrKeyword = 1,
    KeywordOnly = 2,
    VarPositional = 3,
    VarKeyword = 4,
};

struct StubParameter {
    std::string_view name;
    StubTypeBuilder type = nullptr;
    StubDefault default_value;
    StubParameterKind kind = StubParameterKind::PositionalOrKeyword;
};

enum class StubMethodKind : std::uint8_t {
    Instance = 0,
    Static = 1,
    Constructor = 3,  // always named __new__
};

struct StubMethod {
    std::string_view name;
    std::span<const StubParameter> parameters;  // without the receiver
    StubTypeBuilder result = nullptr;
    std::string_view doc;
    StubMethodKind kind = StubMethodKind::Instance;
};

struct StubMember {
    std::string_view name;
    StubTypeBuilder type = nullptr;
    std::string_view doc;
};

struct StubClass {
    std::string_view name;
    std::string_view module;
    std::string_view doc;  // the docstring without its text-signature header
    std::span<const StubMember> getters;
    std::span<const StubMember> setters;
    std::span<const StubTypeBuilder> bases;
    StubIdentity identity = nullptr;
    bool compares_equal = false;
    bool compares_order = false;
};

struct StubEnumMember {
    std::string_view name;
    std::string_view doc;
};

struct StubEnum {
    std::string_view name;
    std::string_view module;
    std::string_view doc;
    std::span<const StubEnumMember> members;
    StubIdentity identity = nullptr;
};

struct StubMethodBlock {
    StubIdentity identity = nullptr;
    std::span<const StubMember> attributes;
    std::span<const StubMember> getters;
    std::span<const StubMember> setters;
    std::span<const StubMethod> methods;
    StubLocation location;
};

struct StubFunction {
    std::string_view name;
    std::string_view module;
    std::span<const StubParameter> parameters;
    StubTypeBuilder result = nullptr;
    std::string_view doc;
    StubLocation location;
};

// One static node per record; a list is headed by a process-wide pointer.
template <typename Record>
struct StubNode {
    const Record* record;
    StubNode* next = nullptr;
};

template <typename Record>
std::atomic<StubNode<Record>*>& stub_list_head();

extern template std::atomic<StubNode<StubClass>*>& stub_list_head<StubClass>();
extern template std::atomic<StubNode<StubEnum>*>& stub_list_head<StubEnum>();
extern template std::atomic<StubNode<StubMethodBlock>*>& stub_list_head<StubMethodBlock>();
extern template std::atomic<StubNode<StubFunction>*>& stub_list_head<StubFunction>();

// Pushes a node onto the list of its kind (safe from several threads).
template <typename Record>
bool register_stub_record(StubNode<Record>& node) {
    std::atomic<StubNode<Record>*>& head = stub_list_head<Record>();
    StubNode<Record>* seen = head.load();
    do {
        node.next = seen;
    } while (!head.compare_exchange_weak(seen, &node));
    return true;
}

// Calls `visit(record)` for every record of a kind, newest registration first.
template <typename Record, typename Visit>
void for_each_stub_record(Visit&& visit) {
    for (const StubNode<Record>* node = stub_list_head<Record>().load(); node; node = node->next)
        visit(*node->record);
}

// The Python source text of a default value (behind every default text
// builder). Attaches to the interpreter for the rendering, first starting one
// when the process has none (a generator is an ordinary program): the value
// becomes a Python object, and its repr is the text when the repr reads back
// as an equal value; "..." when it does not or anything fails. NaN and the
// infinities are written as float('nan'), float('inf') and float('-inf').
std::string render_default_value(bool value);
std::string render_default_value(std::uint64_t value);
std::string render_default_value(std::int32_t value);
std::string render_default_value(double value);
std::string render_default_value(float value);  // widened to 64 bits first

namespace detail {
// The steps every rendering shares, around `make(value)`, which builds the
// Python object under the interpreter lock.
std::string render_python_value(PyResult<ObjectRef> (*make)(const void* value), const void* value);
}  // namespace detail

// The docstring after its text-signature header ("name(...)\n--\n\n").
constexpr std::string_view doc_without_signature(const char* doc) {
    if (!doc) return {};
    std::string_view text(doc);
    std::size_t header = text.find("\n--\n\n");
    return header == std::string_view::npos ? text : text.substr(header + 5);
}

}  // namespace kovra::py
