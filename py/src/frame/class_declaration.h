// One declaration per class, read twice: at the first request for the class
// object it becomes the class's spec (slots, methods, properties), and at
// library load it becomes the class's records in the type-stub registry.
//
//   constexpr auto csr_graph_class = declare_class<CsrGraph>(
//       "CsrGraph(edges, inweight_type=...)\n--\n\n...",
//       constructor<CsrGraph, &csr_graph_new, arg<"edges">, arg<"inweight_type", ...>>("Build ..."),
//       method<"neighbors", &csr_graph_neighbors, arg<"v">>("neighbors($self, v)\n--\n\n..."),
//       property<"n", &csr_graph_n>("Number of nodes"));
//   const ClassSpec& PyClass<CsrGraph>::spec() { return class_spec<csr_graph_class>(); }
//
// Module functions are declared alike and handed out by module_function.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "frame/entry.h"
#include "frame/enumeration.h"
#include "frame/stub_registry.h"
#include "frame/stub_signature.h"

namespace kovra::py {

// A class's docstring (null for none) and where the class is declared.
struct ClassDoc {
    const char* text;
    StubLocation location;
    // The defaulted source_location records the caller's position, so a class declaration notes
    // where it was written without passing it explicitly; the location ends up in the class's
    // method block.
    constexpr ClassDoc(const char* text, std::source_location where = std::source_location::current())
        : text(text), location{where.file_name(), where.line(), where.column()} {}
};

// Used as a constexpr object that class_spec and ClassRecords take by reference as a template
// argument; members is one flat tuple.
template <typename T, typename Members>
struct ClassDeclaration {
    using class_type = T;
    using members_type = Members;
    const char* doc;
    StubLocation location;
    Members members;
};

namespace detail {

// Anything with a tuple_size is kept as a group and anything else is wrapped in a one-element
// tuple, so tuple_cat in declare_class flattens groups of members by one level.
template <typename M>
constexpr auto as_member_tuple(const M& member) {
    if constexpr (requires { std::tuple_size<M>::value; })
        return member;
    else
        return std::tuple<M>(member);
}

}  // namespace detail

// Members are declarations (method, static_method, constructor, the slots,
// property) or tuples of them.
template <PackageClass T, typename... Members>
constexpr auto declare_class(ClassDoc doc, const Members&... members) {
    auto all = std::tuple_cat(detail::as_member_tuple(members)...);
    return ClassDeclaration<T, decltype(all)>{doc.text, doc.location, all};
}

// -- registry records ---------------------------------------------------------------

namespace detail {

template <typename V>
std::string render_declared_default(const V& value) {
    // bool is tested first, because bool also passes the unsigned-integral test. Unsigned integers
    // widen to uint64_t; signed ones must fit 32 bits, so an int64_t default does not compile.
    if constexpr (std::is_same_v<V, bool>)
        return render_default_value(value);
    else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>)
        return render_default_value(static_cast<std::uint64_t>(value));
    else if constexpr (std::is_integral_v<V>) {
        static_assert(sizeof(V) <= sizeof(std::int32_t), "integer defaults are unsigned or fit 32 bits");
        return render_default_value(static_cast<std::int32_t>(value));
    } else
        return render_default_value(value);  // double, float or an enumeration member
}

template <typename Spec>
std::string default_text() {
    using V = std::remove_cvref_t<decltype(Spec::default_value)>;
    // A parameter whose default is Absent appears as None in the stub.
    if constexpr (std::is_same_v<V, Absent>)
        return "None";
    else
        return render_declared_default(Spec::default_value);
}

template <typename Spec>
std::optional<std::string_view> default_module() {
    using V = std::remove_cvref_t<decltype(Spec::default_value)>;
    // Only an enumeration default has a module, taken from its class's qualified name; every other
    // default reports none.
    if constexpr (EnumerationType<V>)
        return module_of(PyClass<V>::qualified_name);
    else
        return std::nullopt;
}

template <typename Spec, typename Value>
constexpr StubParameter stub_parameter() {
    StubParameter parameter;
    parameter.name = Spec::name;
    // A spec that declares stub_type overrides the type read off the C++ value type.
    if constexpr (requires { typename Spec::stub_type; })
        parameter.type = &Spec::stub_type::build;
    else
        parameter.type = &param_stub_t<Value>::build;
    // The default is kept as two function pointers, rendered as text and module only when called,
    // not at compile time.
    if constexpr (Spec::has_default) parameter.default_value = {&default_text<Spec>, &default_module<Spec>};
    // Only these two kinds come from specs; *args and **kwargs exist only through Capture.
    parameter.kind = Spec::keyword_only ? StubParameterKind::KeywordOnly : StubParameterKind::PositionalOrKeyword;
    return parameter;
}

// Positional parameters, *args, keyword-only parameters, **kwargs.
template <typename Specs, typename Values, bool Capture>
struct StubParameters;
template <typename... Specs, typename... Values, bool Capture>
struct StubParameters<std::tuple<Specs...>, std::tuple<Values...>, Capture> {
    // A capturing callable gets two more entries, for *args and **kwargs.
    static constexpr std::size_t count = sizeof...(Specs) + (Capture ? 2 : 0);
    static constexpr std::array<StubParameter, count> value = [] {
        std::array<StubParameter, count> out{};
        const std::array<StubParameter, sizeof...(Specs)> declared{stub_parameter<Specs, Values>()...};
        std::size_t n = 0;
        // Python signature order is rebuilt whatever order the specs were declared in. Specs (a,
        // keyword-only k, b) with capture give a, b, *args, k, **kwargs, with each group keeping
        // its declared order.
        for (const StubParameter& p : declared)
            if (p.kind == StubParameterKind::PositionalOrKeyword) out[n++] = p;
        if (Capture) out[n++] = {"args", &stub::Any::build, {}, StubParameterKind::VarPositional};
        for (const StubParameter& p : declared)
            if (p.kind == StubParameterKind::KeywordOnly) out[n++] = p;
        if (Capture) out[n++] = {"kwargs", &stub::Any::build, {}, StubParameterKind::VarKeyword};
        return out;
    }();
};

// The Python type of what a member returns: said by the declaration, or
// read off the body's C++ result.
template <typename M>
struct StubResultOf {
    using type = result_stub_t<typename M::body_result>;
};
// A declaration that sets stub_result_override, the .returns<...>() form, wins over the type read
// off the body's C++ result.
template <typename M>
    requires requires { typename M::stub_result_override; }
struct StubResultOf<M> {
    using type = typename M::stub_result_override;
};

template <typename M>
constexpr StubTypeBuilder stub_result_of() {
    using Result = typename StubResultOf<M>::type;
    // A body that returns a raw Python object maps to UntypedResult, and compilation stops here
    // until the declaration names the result type.
    static_assert(!std::is_same_v<Result, UntypedResult>,
                  "the body hands back a Python object: declare its type with .returns<...>()");
    return &Result::build;
}

template <typename M>
constexpr StubMethod stub_method_of(const M& member) {
    using Parameters = StubParameters<typename M::stub_specs, typename M::stub_values, M::stub_capture>;
    return StubMethod{M::stub_name, Parameters::value, stub_result_of<M>(), member.stub_doc(), M::stub_kind};
}

template <typename M>
constexpr StubMember stub_getter_of(const M& member) {
    return StubMember{M::stub_name, stub_result_of<M>(), member.stub_doc()};
}

// A member that iterates makes the class an Iterator over the item type its next result yields,
// listed among the class's bases.
template <typename M>
constexpr StubTypeBuilder stub_base_of() {
    using Item = typename NextItem<typename M::next_result>::type;
    return &stub::Iterator<result_stub_t<Item>>::build;
}

template <typename Tuple, template <typename> class Count>
struct CountMembers;
template <typename... M, template <typename> class Count>
struct CountMembers<std::tuple<M...>, Count> {
    // Counts the members that Count selects; the count sizes the registry arrays at compile time.
    static constexpr std::size_t value = (std::size_t{0} + ... + (Count<M>::value ? 1 : 0));
};
// Any member with a stub_kind counts as a method. IsStubGetter and IsIterator read stub_getter and
// iterates from every member in the tuple, so every member type must define both.
template <typename M>
struct IsStubMethod : std::bool_constant<requires { M::stub_kind; }> {};
template <typename M>
struct IsStubGetter : std::bool_constant<M::stub_getter> {};
template <typename M>
struct IsIterator : std::bool_constant<M::iterates> {};

// The registry entries of every member `Keep` selects, `make(member)` each.
template <typename Out, template <typename> class Keep, typename Members, typename Make>
constexpr auto collect(const Members& members, Make make) {
    // The array size and the fill both use the same Keep, so each entry is written exactly once.
    std::array<Out, CountMembers<Members, Keep>::value> out{};
    std::size_t n = 0;
    // Members are visited in declaration order, so registry entries keep that order.
    std::apply([&](const auto&... m) {
        ([&](const auto& member) {
            if constexpr (Keep<std::remove_cvref_t<decltype(member)>>::value) out[n++] = make(member);
        }(m), ...);
    }, members);
    return out;
}

template <const auto& Decl>
struct ClassRecords {
    using Declaration = std::remove_cvref_t<decltype(Decl)>;
    using T = typename Declaration::class_type;
    using Members = typename Declaration::members_type;

    static constexpr auto methods =
        collect<StubMethod, IsStubMethod>(Decl.members, [](const auto& m) { return stub_method_of(m); });
    static constexpr auto getters =
        collect<StubMember, IsStubGetter>(Decl.members, [](const auto& m) { return stub_getter_of(m); });
    // Empty unless some member iterates.
    static constexpr auto bases = collect<StubTypeBuilder, IsIterator>(
        Decl.members, [](const auto& m) { return stub_base_of<std::remove_cvref_t<decltype(m)>>(); });
    // True if any member declares it; with no members, the fold over false gives false.
    static constexpr bool compares_equal =
        std::apply([](const auto&... m) { return (false || ... || std::remove_cvref_t<decltype(m)>::compares_equal); },
                   Decl.members);
    static constexpr bool compares_order =
        std::apply([](const auto&... m) { return (false || ... || std::remove_cvref_t<decltype(m)>::compares_order); },
                   Decl.members);

    static constexpr StubClass record{
        .name = class_name<T>,
        .module = module_of(PyClass<T>::qualified_name),
        .doc = doc_without_signature(Decl.doc),
        .bases = bases,
        .identity = &stub_identity<T>,
        .compares_equal = compares_equal,
        .compares_order = compares_order,
    };
    static constexpr StubMethodBlock block{
        .identity = &stub_identity<T>,
        .getters = getters,
        .methods = methods,
        .location = Decl.location,
    };
    static inline StubNode<StubClass> record_node{&record};
    static inline StubNode<StubMethodBlock> block_node{&block};
    // Registration is a side effect of initialising this static, which only happens because
    // class_spec takes its address.
    static inline const bool record_registered = register_stub_record(record_node);
    // A class with neither methods nor getters has no block.
    static inline const bool block_registered =
        (methods.empty() && getters.empty()) || register_stub_record(block_node);
};

template <const auto& Decl, FixedString Module>
struct FunctionRecords {
    using M = std::remove_cvref_t<decltype(Decl)>;
    using Parameters = StubParameters<typename M::stub_specs, typename M::stub_values, M::stub_capture>;
    // Mirrors ClassRecords for a module function; the module comes from the template argument
    // instead of a qualified name.
    static constexpr StubFunction record{
        .name = M::stub_name,
        .module = Module.view(),
        .parameters = Parameters::value,
        .result = stub_result_of<M>(),
        .doc = Decl.stub_doc(),
        .location = Decl.location,
    };
    static inline StubNode<StubFunction> node{&record};
    // Initialised, and so registered, because module_function takes this variable's address.
    static inline const bool registered = register_stub_record(node);
};

}  // namespace detail

// The class's spec, built on first request; naming it here also registers
// the class's records when the library loads.
template <const auto& Decl>
const ClassSpec& class_spec() {
    (void)&detail::ClassRecords<Decl>::record_registered;
    (void)&detail::ClassRecords<Decl>::block_registered;
    // Built once, on the first call, as a function-local static; each member adds its own slots,
    // methods or properties in declaration order.
    static const ClassSpec spec = [] {
        ClassSpec s;
        s.doc = Decl.doc;
        std::apply([&](const auto&... member) { (member.add_to(s), ...); }, Decl.members);
        // CPython's method and getset tables end with an all-null entry; a table that stays empty
        // gets none.
        if (!s.methods.empty()) s.methods.push_back({nullptr, nullptr, 0, nullptr});
        if (!s.properties.empty()) s.properties.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
        return s;
    }();
    return spec;
}

// The method-table entry of a module function of `Module`, with static
// storage; naming it here also registers the function's record.
template <const auto& Decl, FixedString Module>
PyMethodDef* module_function() {
    (void)&detail::FunctionRecords<Decl, Module>::registered;
    // Static storage because a function object made from a PyMethodDef keeps pointing at it; Decl
    // converts to the entry once, on the first call.
    static PyMethodDef def = Decl;
    return &def;
}

}  // namespace kovra::py
