// The type-stub registry as the module's declarations fill it at load: the
// records of every class, enumeration, method block and module function,
// their type texts and default texts. Linked with the module's objects; the
// default texts start an interpreter of their own, as a stub generator does.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/graph_enumerations_py.h"
#include "frame/enumeration.h"
#include "frame/stub_registry.h"

namespace kovra::py {
namespace {

// Collects every registry record of one kind by walking for_each_stub_record and keeping the
// address of each visited record, in the order the walk visits them; each call walks the registry
// again, so callers in loops repeat the walk.
template <typename Record>
std::vector<const Record*> records() {
    std::vector<const Record*> out;
    for_each_stub_record<Record>([&](const Record& r) { out.push_back(&r); });
    return out;
}

// Linear search over records<Record>() that needs both module and name to match, so equal names in
// different modules stay apart; with duplicates the first one visited wins, and a miss gives
// nullptr.
template <typename Record>
const Record* find(std::string_view module, std::string_view name) {
    for (const Record* r : records<Record>())
        if (r->module == module && r->name == name) return r;
    return nullptr;
}

// Links a class record to its method block through the identity field rather than by name; a class
// with no block, such as EdgeStoreIter below, gives nullptr.
const StubMethodBlock* block_of(const StubClass& cls) {
    for (const StubMethodBlock* b : records<StubMethodBlock>())
        if (b->identity == cls.identity) return b;
    return nullptr;
}

// Chains find and block_of, then scans the block's methods by name; a missing class, missing block
// or missing method all give the same nullptr, so a failed lookup does not say which step failed.
const StubMethod* method_of(std::string_view module, std::string_view cls, std::string_view name) {
    const StubClass* record = find<StubClass>(module, cls);
    const StubMethodBlock* block = record ? block_of(*record) : nullptr;
    if (!block) return nullptr;
    for (const StubMethod& m : block->methods)
        if (m.name == name) return &m;
    return nullptr;
}

// name(p: type = default, *args: type, k: type = default, **kwargs: type) -> result
std::string signature(std::string_view name, std::span<const StubParameter> parameters, StubTypeBuilder result) {
    // Builds the text in the layout of the comment above, one parameter at a time, so the expected
    // strings in the tests can be compared whole.
    std::string out = std::string(name) + "(";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const StubParameter& p = parameters[i];
        if (i) out += ", ";
        // Only the two variadic kinds get a star prefix; any other kind prints the bare name, so
        // positional-only or keyword-only parameters look alike here.
        if (p.kind == StubParameterKind::VarPositional) out += "*";
        if (p.kind == StubParameterKind::VarKeyword) out += "**";
        // The type is produced by calling the parameter's builder, so each rendering calls it
        // again.
        out += std::string(p.name) + ": " + p.type().text;
        // A parameter without a default has a null text function (the partition test checks this),
        // so the test must come before the call or it would call through null.
        if (p.default_value.text) out += " = " + p.default_value.text();
    }
    // The result builder is called once, after the closing parenthesis, e.g.
    // "find_components(graph: core.CsrGraph) -> builtins.list[builtins.int]".
    return out + ") -> " + result().text;
}

// Pins the registry's size, so adding or removing any class, enumeration, method block or module
// function in the module fails here first; 22 blocks for 23 classes matches the single block-less
// class checked in the next test.
TEST(StubRegistry, HoldsOneRecordPerClassEnumerationBlockAndFunction) {
    EXPECT_EQ(records<StubClass>().size(), 23u);
    EXPECT_EQ(records<StubEnum>().size(), 11u);
    EXPECT_EQ(records<StubMethodBlock>().size(), 22u);
    EXPECT_EQ(records<StubFunction>().size(), 8u);
}

TEST(StubRegistry, ClassRecordsCarryNameModuleDocAndFlags) {
    // EdgeStoreIter is the one class expected without a method block, doc or own members; its only
    // base is rendered as a full typing.Iterator type.
    const StubClass* iter = find<StubClass>("kovra.core", "EdgeStoreIter");
    ASSERT_NE(iter, nullptr);
    EXPECT_EQ(block_of(*iter), nullptr);
    EXPECT_EQ(iter->doc, "");
    ASSERT_EQ(iter->bases.size(), 1u);
    EXPECT_EQ(iter->bases[0]().text, "typing.Iterator[tuple[builtins.int, builtins.int, builtins.float]]");

    // Comparison flags are set on SWWord only, and every class record keeps getters and setters
    // empty because they are registered on the method blocks instead (see
    // GettersFollowTheGetterTables).
    for (const StubClass* c : records<StubClass>()) {
        EXPECT_EQ(c->compares_equal, c->name == "SWWord") << c->name;
        EXPECT_EQ(c->compares_order, c->name == "SWWord") << c->name;
        EXPECT_TRUE(c->getters.empty() && c->setters.empty());
        // Together with the count of 22 blocks this means each class except EdgeStoreIter has
        // exactly one block.
        if (c->name != "EdgeStoreIter") EXPECT_NE(block_of(*c), nullptr) << c->name;
    }
    const StubClass* vector = find<StubClass>("kovra.utils", "Vector");
    ASSERT_NE(vector, nullptr);
    // starts_with keeps the check on the opening words only, so the rest of the doc can change
    // without breaking it.
    EXPECT_TRUE(vector->doc.starts_with("A dense vector of 32-bit floats")) << vector->doc;
}

TEST(StubRegistry, EnumerationRecordsListTheirMembersInOrder) {
    // No enumeration member of any enumeration carries a doc.
    for (const StubEnum* e : records<StubEnum>())
        for (const StubEnumMember& m : e->members) EXPECT_EQ(m.doc, "") << e->name << "." << m.name;

    const StubEnum* matrix = find<StubEnum>("kovra.kernels.alignments", "ScoringMatrix");
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->doc, "");
    // The member count and the fixed indices pin registration order: Blosum60 must sit just before
    // Blosum62, at 9 and 10.
    ASSERT_EQ(matrix->members.size(), 69u);
    EXPECT_EQ(matrix->members[0].name, "Identity");
    EXPECT_EQ(matrix->members[9].name, "Blosum60");
    EXPECT_EQ(matrix->members[10].name, "Blosum62");
    EXPECT_EQ(matrix->members[68].name, "Pam500");

    const StubEnum* objective = find<StubEnum>("kovra.core", "LeidenObjective");
    ASSERT_NE(objective, nullptr);
    // Only the second member's name is checked; the first is covered through the find_communities
    // default below.
    ASSERT_EQ(objective->members.size(), 2u);
    EXPECT_EQ(objective->members[1].name, "CPM");
    EXPECT_TRUE(objective->doc.starts_with("The quality function"));
}

TEST(StubRegistry, ModuleFunctionsHaveTheirTypedSignatures) {
    // Keys are "module.name", so two functions with the same name in different modules cannot
    // collide.
    const std::map<std::string, std::string> expected = {
        {"kovra.core.partition",
         "partition(clusters: typing.Sequence[builtins.int], graph: core.CsrGraph, test_ratio: builtins.float = 0.2, "
         "seed: typing.Optional[builtins.int] = None, post_filtering: builtins.bool = False) -> "
         "tuple[builtins.list[builtins.int], builtins.list[builtins.int]]"},
        {"kovra.core.find_components", "find_components(graph: core.CsrGraph) -> builtins.list[builtins.int]"},
        {"kovra.core.exact_edges",
         "exact_edges(variant: kernels.KernelVariant, data: typing.Any, proximity_threshold: builtins.float = 0.5, "
         "n_threads: builtins.int = 0, progress: builtins.bool = True, *args: typing.Any, **kwargs: typing.Any) -> "
         "core.EdgeStore"},
        {"kovra.core.exact_nearest_neighbors",
         "exact_nearest_neighbors(variant: kernels.KernelVariant, queries: typing.Any, references: typing.Any, "
         "k: builtins.int, threads: builtins.int = 0, progress: builtins.bool = True, *args: typing.Any, "
         "**kwargs: typing.Any) -> builtins.list[builtins.list[tuple[builtins.int, builtins.float]]]"},
        {"kovra.core.find_communities",
         "find_communities(graph: core.CsrGraph, gamma: builtins.float = 1.0, beta: builtins.float = 0.01, "
         "n_iterations: builtins.int = 2, objective: core.LeidenObjective = LeidenObjective.Modularity) -> "
         "builtins.list[builtins.int]"},
        {"kovra.kernels.zip_kernel",
         "zip_kernel(variant: kernels.KernelVariant, data1: typing.Any, data2: typing.Any, "
         "n_threads: builtins.int = 0, progress: builtins.bool = True, *args: typing.Any, **kwargs: typing.Any) -> "
         "builtins.list[builtins.float]"},
        {"kovra.utils.read_fasta", "read_fasta(path: builtins.str) -> builtins.list[tuple[builtins.str, builtins.str]]"},
        {"kovra.utils.largest_cluster",
         "largest_cluster(clusters: typing.Sequence[builtins.int]) -> tuple[builtins.int, builtins.int]"},
    };
    // Collected into a std::map so the comparison below ignores registry order but still fails on
    // any extra, missing or differently rendered function.
    std::map<std::string, std::string> registered;
    for (const StubFunction* f : records<StubFunction>()) {
        registered[std::string(f->module) + "." + std::string(f->name)] =
            signature(f->name, f->parameters, f->result);
        // Each module function has a doc, and the doc does not begin with the function's own name,
        // so no text signature is folded into it.
        EXPECT_FALSE(f->doc.empty()) << f->name;
        EXPECT_FALSE(f->doc.starts_with(f->name)) << "the text signature stays out of the doc: " << f->name;
    }
    EXPECT_EQ(registered, expected);
}

TEST(StubRegistry, MethodSignaturesKindsAndDocs) {
    // One row per method: where to find it, its rendered signature, its kind and the start of its
    // doc, with an empty doc_start meaning no doc at all.
    struct Case {
        std::string_view module, cls, method;
        std::string signature;
        StubMethodKind kind;
        std::string_view doc_start;
    };
    // Default texts appear as rendered by render_default_value, e.g. min_coverage's 0.8f prints as
    // 0.800000011920929 because the float is widened before printing, as the last test also shows.
    const Case cases[] = {
        {"kovra.core", "EdgeStore", "__getitem__",
         "__getitem__(idx: builtins.int | typing.Sequence[builtins.bool]) -> "
         "tuple[builtins.int, builtins.int, builtins.float] | core.EdgeStore",
         StubMethodKind::Instance, "Index by position (``store[3]``, supports negative indices) or by a boolean"},
        {"kovra.core", "EdgeStore", "__new__",
         "__new__(node_count: builtins.int, edges: typing.Sequence[tuple[builtins.int, builtins.int, "
         "builtins.float]]) -> core.EdgeStore",
         StubMethodKind::Constructor, "Create a new EdgeStore."},
        {"kovra.core", "EdgeStore", "load", "load(path: builtins.str) -> core.EdgeStore", StubMethodKind::Static,
         "Read a store saved by save()"},
        {"kovra.core", "EdgeStore", "__iter__", "__iter__() -> core.EdgeStoreIter", StubMethodKind::Instance, ""},
        {"kovra.core", "HNSWConfig", "dict", "dict() -> dict", StubMethodKind::Instance, "Return the configuration"},
        {"kovra.core", "HNSWState", "get_layer",
         "get_layer(layer_idx: builtins.int = 0, directed: builtins.bool = False, weights: builtins.bool = True, "
         "progress: builtins.bool = True) -> core.EdgeStore",
         StubMethodKind::Instance, "The links of one layer"},
        {"kovra.core", "HNSWState", "load",
         "load(variant: kernels.KernelVariant, path: builtins.str, data: typing.Any, *args: typing.Any, "
         "**kwargs: typing.Any) -> core.HNSWState",
         StubMethodKind::Static, "Load an HNSWState form a binary file saved with ``HNSWState.save``."},
        {"kovra.core", "HNSWIndex", "load", "load(path: builtins.str) -> core.HNSWIndex", StubMethodKind::Static,
         "Read an index file"},
        {"kovra.kernels.alignments", "LocalAligner", "__new__",
         "__new__(gap_open: builtins.int = 11, gap_extend: builtins.int = 1, "
         "min_coverage: builtins.float = 0.800000011920929, "
         "cov_mode: alignments.CoverageMode = CoverageMode.BothQueryTarget, "
         "matrix: alignments.ScoringMatrix = ScoringMatrix.Blosum62, "
         "identity_mode: alignments.LocalIdentityMode = LocalIdentityMode.AlignmentLength, "
         "vectorization: alignments.VectorizationStrategy = VectorizationStrategy.Striped, "
         "width: alignments.DatatypeWidth = DatatypeWidth.Sat) -> alignments.LocalAligner",
         StubMethodKind::Constructor, ""},
        {"kovra.kernels.vectors", "L2", "__call__",
         "__call__(a: numpy.typing.NDArray[numpy.float32], b: numpy.typing.NDArray[numpy.float32]) -> "
         "builtins.float",
         StubMethodKind::Instance, "Alias for ``call`` \u2014 enables ``kernel(a, b)`` syntax."},
        {"kovra.kernels.protspam", "ProtSpamKernel", "__call__",
         "__call__(ref_sample: utils.SWSequence, query: utils.SWSequence) -> builtins.float", StubMethodKind::Instance,
         "Alias for ``call`` -- enables ``kernel(a, b)`` syntax."},
        {"kovra.kernels.molecules", "TanimotoBit", "__new__", "__new__() -> molecules.TanimotoBit",
         StubMethodKind::Constructor, ""},
        {"kovra.utils", "BitFingerprint", "to_np", "to_np() -> numpy.typing.NDArray[numpy.bool_]",
         StubMethodKind::Instance, "The bits as a new NumPy bool array."},
        {"kovra.utils", "SWPattern", "__len__", "__len__() -> builtins.int", StubMethodKind::Instance,
         "Total number of positions (``weight() + dontcare()``)."},
        {"kovra.utils", "SWSequence", "_from_bytes", "_from_bytes(data: typing.Sequence[builtins.int]) -> "
         "utils.SWSequence", StubMethodKind::Static, "The sequence whose pickle bytes are data."},
    };
    for (const Case& c : cases) {
        const StubMethod* m = method_of(c.module, c.cls, c.method);
        // ASSERT ends the whole test at the first missing method, so later rows go unchecked until
        // it is found.
        ASSERT_NE(m, nullptr) << c.cls << "." << c.method;
        EXPECT_EQ(signature(m->name, m->parameters, m->result), c.signature);
        EXPECT_EQ(m->kind, c.kind) << c.cls << "." << c.method;
        // starts_with an empty prefix always holds, which is why an empty doc_start needs the
        // exact check on the next line.
        EXPECT_TRUE(m->doc.starts_with(c.doc_start)) << c.cls << "." << c.method << ": " << m->doc;
        if (c.doc_start.empty()) EXPECT_EQ(m->doc, "") << c.cls << "." << c.method;
    }
    // A bare dict result brings no import with it, unlike the qualified typing and builtins types
    // elsewhere.
    EXPECT_TRUE(method_of("kovra.core", "HNSWConfig", "dict")->result().imports.empty());
}

TEST(StubRegistry, GettersFollowTheGetterTables) {
    // find is dereferenced without a null check, so a missing HNSWConfig class would crash the
    // test instead of failing the assert below.
    const StubMethodBlock* config = block_of(*find<StubClass>("kovra.core", "HNSWConfig"));
    ASSERT_NE(config, nullptr);
    const char* names[] = {"m", "m_max", "m_max0", "m_l", "ef_init", "ef_construction", "extend_candidates",
                           "keep_pruned_connections", "keep_all_edges", "cache_capacity", "cache_shards",
                           "proximity_threshold", "n_threads", "shuffle", "use_heuristic", "strict_ef",
                           "threshold_based_neighbourhood"};
    // Size is asserted before the indexed loop so the loop cannot read past the getter list.
    ASSERT_EQ(config->getters.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(config->getters[i].name, names[i]);
        EXPECT_EQ(config->getters[i].doc, "");
    }
    // Index 3 is m_l and index 6 is extend_candidates in the table above, so one float and one
    // bool type are checked.
    EXPECT_EQ(config->getters[3].type().text, "builtins.float");
    EXPECT_EQ(config->getters[6].type().text, "builtins.bool");

    const StubMethodBlock* graph = block_of(*find<StubClass>("kovra.core", "CsrGraph"));
    ASSERT_NE(graph, nullptr);
    // CsrGraph's second getter is m; only its name and doc are checked here.
    ASSERT_EQ(graph->getters.size(), 2u);
    EXPECT_EQ(graph->getters[1].name, "m");
    EXPECT_EQ(graph->getters[1].doc, "Total weight (each edge counted once)");
    // The block has no plain attributes and no setters alongside its getters.
    EXPECT_TRUE(graph->attributes.empty() && graph->setters.empty());

    struct Getter {
        std::string_view name, type;
    };
    // Expected getters per class in registration order, with their full type texts.
    const struct {
        std::string_view cls;
        std::vector<Getter> getters;
    } classes[] = {
        {"HNSWState", {{"is_built", "builtins.bool"}, {"config", "core.HNSWConfig"}, {"index", "core.HNSWIndex"}}},
        {"HNSWIndex",
         {{"dataset_size", "builtins.int"},
          {"layers", "builtins.list[builtins.list[builtins.list[builtins.int]]]"},
          {"entry_point", "typing.Optional[tuple[builtins.int, builtins.int]]"},
          {"max_layers", "builtins.int"},
          {"proximity_edges", "builtins.list[tuple[tuple[builtins.int, builtins.int], builtins.float]]"},
          {"config", "core.HNSWConfig"}}},
    };
    for (const auto& c : classes) {
        const StubMethodBlock* block = block_of(*find<StubClass>("kovra.core", c.cls));
        ASSERT_NE(block, nullptr) << c.cls;
        // Counts must match before the index loop, as with HNSWConfig.
        ASSERT_EQ(block->getters.size(), c.getters.size()) << c.cls;
        for (std::size_t i = 0; i < c.getters.size(); ++i) {
            EXPECT_EQ(block->getters[i].name, c.getters[i].name) << c.cls;
            EXPECT_EQ(block->getters[i].type().text, c.getters[i].type) << c.cls << "." << c.getters[i].name;
            // Of the image's getters only `layers` is documented.
            if (c.cls == "HNSWIndex")
                EXPECT_EQ(block->getters[i].doc.starts_with("Nested multi-layer adjacency list"), c.getters[i].name == "layers");
        }
    }
}

TEST(StubRegistry, DefaultsRenderAsPythonSourceText) {
    const StubFunction* communities = find<StubFunction>("kovra.core", "find_communities");
    ASSERT_NE(communities, nullptr);
    // Index 4 is objective, the fifth parameter of find_communities, whose default is an
    // enumeration member.
    const StubParameter& objective = communities->parameters[4];
    EXPECT_EQ(objective.default_value.text(), "LeidenObjective.Modularity");
    // An enumeration default names its module, and its type records both where it is defined and
    // which name it references, so a stub writer can emit the import.
    EXPECT_EQ(objective.default_value.module(), std::optional<std::string_view>("kovra.core"));
    StubType type = objective.type();
    EXPECT_EQ(type.defining_module, std::optional<std::string>("kovra.core"));
    EXPECT_EQ(type.references, (std::map<std::string, std::string>{{"LeidenObjective", "kovra.core"}}));

    const StubFunction* split = find<StubFunction>("kovra.core", "partition");
    ASSERT_NE(split, nullptr);
    // A float default and a float type need no module.
    EXPECT_EQ(split->parameters[2].default_value.module(), std::nullopt);
    EXPECT_EQ(split->parameters[2].type().defining_module, std::nullopt);
    // parameters[0], clusters, has no default, so its text function is null.
    EXPECT_EQ(split->parameters[0].default_value.text, nullptr);

    const StubMethod* config = method_of("kovra.core", "HNSWConfig", "__new__");
    ASSERT_NE(config, nullptr);
    // The constructor's parameter order differs from the getter table: proximity_threshold comes
    // first here but is twelfth among the getters.
    EXPECT_EQ(config->parameters[0].name, "proximity_threshold");
    EXPECT_EQ(config->parameters[0].default_value.text(), "0.0");
    EXPECT_EQ(config->parameters[5].default_value.text(), "0.36");
    EXPECT_EQ(config->parameters[10].default_value.text(), "2000000");

    struct Case {
        std::string text, expected;
    };
    // Each row renders a value directly and expects Python source text: NaN and infinities as
    // float('...') calls, a float widened to double digits, the sign of -0.0 kept, the largest
    // 64-bit unsigned value printed whole, a bool as False and an enumeration as Type.Member.
    const Case cases[] = {
        {render_default_value(std::numeric_limits<double>::quiet_NaN()), "float('nan')"},
        {render_default_value(std::numeric_limits<float>::infinity()), "float('inf')"},
        {render_default_value(-std::numeric_limits<double>::infinity()), "float('-inf')"},
        {render_default_value(0.8f), "0.800000011920929"},
        {render_default_value(0.5f), "0.5"},
        {render_default_value(-0.0), "-0.0"},
        {render_default_value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {render_default_value(std::int32_t{-7}), "-7"},
        {render_default_value(false), "False"},
        {render_default_value(INWeightType::Unweighted), "INWeightType.Unweighted"},
    };
    // The rendered text must equal the expected text exactly, character for character.
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace kovra::py
