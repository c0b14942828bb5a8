/*
 * Exposes HNSWConfig to Python as a read-only class built from the seventeen settings. The
 * constructor takes the threshold first, then ef_construction, then the rest, and fills the struct
 * field by field. Every Python default is read from a value-initialised HNSWConfig, so the
 * defaults follow the C++ member initialisers. Each field is listed once in ConfigFields. That one
 * list yields both the read-only attributes and the entries of dict(), which keeps the two in
 * step. str and repr forward to describe and summary.
 */
#include <tuple>

#include "core/hnsw_config_py.h"
#include "frame/class_declaration.h"

namespace kovra::py {

// The parameters come in constructor order, threshold and ef_construction first. The designated
// initialisers below must follow the struct's declaration order, which C++ requires of them.
// Moving a field in HNSWConfig therefore means reordering this list, but not the parameters.
HNSWConfig hnsw_config_from_arguments(float proximity_threshold, std::uint64_t ef_construction, std::uint64_t m,
                                      std::uint64_t m_max, std::uint64_t m_max0, double m_l, std::uint64_t ef_init,
                                      bool extend_candidates, bool keep_pruned_connections, bool keep_all_edges,
                                      std::uint64_t cache_capacity, std::uint64_t cache_shards,
                                      std::uint64_t n_threads, bool shuffle, bool use_heuristic, bool strict_ef,
                                      bool threshold_based_neighbourhood) {
    return HNSWConfig{
        .m = m,
        .m_max = m_max,
        .m_max0 = m_max0,
        .m_l = m_l,
        .ef_init = ef_init,
        .ef_construction = ef_construction,
        .extend_candidates = extend_candidates,
        .keep_pruned_connections = keep_pruned_connections,
        .keep_all_edges = keep_all_edges,
        .cache_capacity = cache_capacity,
        .cache_shards = cache_shards,
        .proximity_threshold = proximity_threshold,
        .n_threads = n_threads,
        .shuffle = shuffle,
        .use_heuristic = use_heuristic,
        .strict_ef = strict_ef,
        .threshold_based_neighbourhood = threshold_based_neighbourhood,
    };
}

namespace {

// Every arg default of the constructor below reads a member of this value. Changing a member
// initialiser of HNSWConfig changes the Python default, but not the text of kClassDoc, which
// repeats the defaults by hand.
constexpr HNSWConfig defaults{};

// One attribute and one dict entry per field, in declaration order.
template <FixedString Name, auto Member>
struct ConfigField {
    // Reads the field through the pointer to member and returns it by value, so the attribute
    // getter and add_to share one accessor.
    static auto value(const HNSWConfig& config) { return config.*Member; }
    // The attribute's docstring is empty; the field descriptions live in the class docstring.
    static constexpr auto attribute() { return property<Name, &value>(""); }
    // PyDict_SetItemString does not steal the value, so the dict takes its own reference. The
    // ObjectRef in item releases the conversion's reference when it goes out of scope.
    static PyResult<void> add_to(PyObject* dict, const HNSWConfig& config) {
        PyResult<ObjectRef> item = to_python(value(config));
        if (!item) return Unexpected{std::move(item).error()};
        // A negative return means CPython has set an exception, which fetch_error turns into the
        // error result.
        if (PyDict_SetItemString(dict, Name.text, item->get()) < 0) return fetch_error();
        return {};
    }
};

using ConfigFields = std::tuple<
    ConfigField<"m", &HNSWConfig::m>, ConfigField<"m_max", &HNSWConfig::m_max>,
    ConfigField<"m_max0", &HNSWConfig::m_max0>, ConfigField<"m_l", &HNSWConfig::m_l>,
    ConfigField<"ef_init", &HNSWConfig::ef_init>, ConfigField<"ef_construction", &HNSWConfig::ef_construction>,
    ConfigField<"extend_candidates", &HNSWConfig::extend_candidates>,
    ConfigField<"keep_pruned_connections", &HNSWConfig::keep_pruned_connections>,
    ConfigField<"keep_all_edges", &HNSWConfig::keep_all_edges>,
    ConfigField<"cache_capacity", &HNSWConfig::cache_capacity>,
    ConfigField<"cache_shards", &HNSWConfig::cache_shards>,
    ConfigField<"proximity_threshold", &HNSWConfig::proximity_threshold>,
    ConfigField<"n_threads", &HNSWConfig::n_threads>, ConfigField<"shuffle", &HNSWConfig::shuffle>,
    ConfigField<"use_heuristic", &HNSWConfig::use_heuristic>, ConfigField<"strict_ef", &HNSWConfig::strict_ef>,
    ConfigField<"threshold_based_neighbourhood", &HNSWConfig::threshold_based_neighbourhood>>;

// The pointer argument only carries the tuple type for deduction; callers pass a null pointer of
// that type, and it is never read.
template <typename... Fields>
constexpr auto attributes_of(std::tuple<Fields...>*) {
    return std::tuple{Fields::attribute()...};
}

template <typename... Fields>
PyResult<ObjectRef> dict_of(const HNSWConfig& config, std::tuple<Fields...>*) {
    // PyDict_New returns a new reference, so it is stolen rather than increfed.
    ObjectRef dict = ObjectRef::steal(PyDict_New());
    if (!dict) return fetch_error();
    PyResult<void> added;
    ((added = Fields::add_to(dict.get(), config), bool(added)) && ...);
    if (!added) return Unexpected{std::move(added).error()};
    return dict;
}

// Builds a new dict on every call; changing it in Python does not touch the config.
PyResult<ObjectRef> hnsw_config_dict(const HNSWConfig& config) {
    return dict_of(config, static_cast<ConfigFields*>(nullptr));
}

std::string hnsw_config_str(const HNSWConfig& config) { return config.describe(); }
std::string hnsw_config_repr(const HNSWConfig& config) { return config.summary(); }

constexpr const char* kClassDoc =
    "HNSWConfig(proximity_threshold=0., ef_construction=64, m=16, m_max=16, m_max0=32, m_l=0.36, ef_init=1, "
    "extend_candidates=False, keep_pruned_connections=True, keep_all_edges=True, cache_capacity=2000000, "
    "cache_shards=64, n_threads=0, shuffle=False, use_heuristic=True, strict_ef=False, "
    "threshold_based_neighbourhood=False)\n--\n\n"
    "Settings that steer how an HNSW index is built and searched (read-only).\n\n"
    "proximity_threshold: a pair whose distance lies strictly below it is recorded as a proximity edge; "
    "also the bound used when strict_ef is false and by threshold_based_neighbourhood (stored as float32).\n"
    "ef_construction: candidate-list size of the layer searches that choose a new node's neighbours.\n"
    "m: neighbours selected for a new node on each layer it joins.\n"
    "m_max: largest neighbour count of a node above layer 0.\n"
    "m_max0: largest neighbour count of a node on layer 0.\n"
    "m_l: level-generation factor (levels of new nodes, number of layers).\n"
    "ef_init: candidate-list size of the greedy descent above a new node's level.\n"
    "extend_candidates: heuristic selection also considers the candidates' own neighbours.\n"
    "keep_pruned_connections: heuristic selection fills up to m from the candidates it set aside.\n"
    "keep_all_edges: record every computed distance below proximity_threshold as an edge.\n"
    "cache_capacity: entries of the distance cache; 0 disables it.\n"
    "cache_shards: shards of the distance cache and of the edge store.\n"
    "n_threads: workers of a pool of its own for building and layer export; 0 uses the shared pool.\n"
    "shuffle: shuffle the insertion order before building.\n"
    "use_heuristic: heuristic neighbour selection; false takes the nearest candidates.\n"
    "strict_ef: hold layer-search results to ef entries.\n"
    "threshold_based_neighbourhood: on layer 0, keep accepting neighbours past m while they lie within "
    "proximity_threshold.";

// Constructor parameters are declared with arg, so they may be passed by position in the
// threshold-first order. attributes_of expands ConfigFields into one read-only property per field.
constexpr auto hnsw_config_class = declare_class<HNSWConfig>(
    kClassDoc,
    constructor<HNSWConfig, &hnsw_config_from_arguments, arg<"proximity_threshold", defaults.proximity_threshold>,
                arg<"ef_construction", defaults.ef_construction>, arg<"m", defaults.m>, arg<"m_max", defaults.m_max>,
                arg<"m_max0", defaults.m_max0>, arg<"m_l", defaults.m_l>, arg<"ef_init", defaults.ef_init>,
                arg<"extend_candidates", defaults.extend_candidates>,
                arg<"keep_pruned_connections", defaults.keep_pruned_connections>,
                arg<"keep_all_edges", defaults.keep_all_edges>, arg<"cache_capacity", defaults.cache_capacity>,
                arg<"cache_shards", defaults.cache_shards>, arg<"n_threads", defaults.n_threads>,
                arg<"shuffle", defaults.shuffle>, arg<"use_heuristic", defaults.use_heuristic>,
                arg<"strict_ef", defaults.strict_ef>,
                arg<"threshold_based_neighbourhood", defaults.threshold_based_neighbourhood>>(
        "Create an HNSWConfig. See class docstring for parameter descriptions."),
    str_slot<&hnsw_config_str>(),
    repr_slot<&hnsw_config_repr>(),
    method<"dict", &hnsw_config_dict>("dict($self)\n--\n\nReturn the configuration as a plain Python dict.")
        .returns<stub::UntypedDict>(),
    attributes_of(static_cast<ConfigFields*>(nullptr)));

}  // namespace

// The ClassSpec is produced from hnsw_config_class by class_spec; this is the only link between
// the class declaration and PyClass.
const ClassSpec& PyClass<HNSWConfig>::spec() { return class_spec<hnsw_config_class>(); }

}  // namespace kovra::py
