/*
 * Writes index files and reads them back. save_graph_image streams a live graph field by field,
 * while write_index_file encodes a finished HNSWIndex image in memory and saves it.
 * read_index_file decodes a whole image; read_stored_graph decodes the same fields one at a time,
 * refusing a file at the first wrong version, dataset size or structural fault. Writers and
 * readers must share one field order: version, dataset size, layer count, the layers, entry point,
 * settings, max layers, proximity edges, built flag.
 */
#include "core/hnsw/index_file.h"

#include <optional>
#include <type_traits>
#include <variant>

#include "codec/codec.h"
#include "core/hnsw/index_checks.h"
#include "core/hnsw/index_records.h"
#include "utils/codec_file_save.h"
#include "utils/file_failure.h"

namespace kovra {
namespace {

// Failures to open or read a file become Runtime errors through file_failure.
Unexpected<Error> platform_failure(const codec::IoError& error) { return file_failure(error, ErrorKind::Runtime); }
Unexpected<Error> decode_failure(const codec::DecodeFailure& failure) { return runtime_error(codec::to_string(failure)); }

// A live layer written as its LayerData would be, without copying the
// whole layer first: the base layer row by row, each row read under its
// lock into one buffer; an upper layer (a small one) through its LayerData.
struct LiveLayer : codec::WireTag {
    using value_type = Layer;
    // The tag written by hand below is 0; this assert keeps it naming the dense alternative that a
    // LayerData reader decodes.
    static_assert(std::is_same_v<std::variant_alternative_t<0, decltype(LayerData::lists)>, LayerData::Dense>,
                  "dense layers are stored as variant 0");

    template <typename Sink>
    static bool encode(Sink& sink, const Layer& layer) {
        const auto* dense = std::get_if<DenseLayer>(&layer);
        // Upper layers are copied through LayerData::from_layer and encoded as that value.
        if (!dense) return codec::wire_of<LayerData>::encode(sink, LayerData::from_layer(layer));
        // Writes the variant tag and the row count, then each row as a U32 sequence, the form
        // LayerData's dense alternative takes.
        if (!sink.put_varint(0) || !sink.put_varint(dense->row_count())) return false;
        // One buffer is reused for every row, so only one row's copy is held at a time.
        std::vector<std::uint32_t> row;
        for (std::uint64_t node = 0; node < dense->row_count(); ++node) {
            dense->copy(static_cast<std::uint32_t>(node), row);
            if (!codec::Sequence<codec::U32>::encode(sink, row)) return false;
        }
        return true;
    }
};

// Each field by its own call, so a failure's byte index counts from the
// start of that field.
Expected<void, codec::EncodeFailure> write_fields(const GraphImage& graph, codec::FileWriter& out) {
    using codec::encode_into_writer;
    // The version comes first, so a reader can refuse a mismatched file before decoding anything
    // else.
    if (auto r = encode_into_writer(package_version(), out); !r) return r;
    if (auto r = encode_into_writer<index_wire::DatasetSize>(graph.dataset_size, out); !r) return r;
    // The layer count precedes the layers, telling a reader how many layer records follow.
    if (auto r = encode_into_writer<index_wire::LayerCount>(graph.layers.size(), out); !r) return r;
    for (std::uint64_t l = 0; l < graph.layers.size(); ++l)
        if (auto r = encode_into_writer<LiveLayer>(graph.layers.layer(l), out); !r) return r;
    if (auto r = encode_into_writer<index_wire::EntryPointField>(graph.entry_point, out); !r) return r;
    if (auto r = encode_into_writer(graph.config, out); !r) return r;
    if (auto r = encode_into_writer<index_wire::MaxLayers>(graph.max_layers, out); !r) return r;
    // The edges are collected at the moment of writing; this list is what the file holds.
    if (auto r = encode_into_writer<index_wire::ProximityEdges>(graph.proximity_edges.collect(), out); !r) return r;
    // The built flag is the last field; its encoding result is returned as is.
    return encode_into_writer(graph.is_built, out);
}

std::string triple(const PackageVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

}  // namespace

Result<void> save_graph_image(const GraphImage& graph, const std::string& path) {
    return save_codec_file(path, ErrorKind::Runtime, [&](codec::FileWriter& out) -> Result<void> {
        // An encoding failure becomes a Runtime error carrying the codec's text; save_codec_file
        // handles the file itself.
        if (auto written = write_fields(graph, out); !written) return runtime_error(codec::to_string(written.error()));
        return {};
    });
}

Result<void> write_index_file(const HNSWIndex& index, const std::string& path) {
    // The whole image is encoded into one buffer before anything is written.
    return save_bytes(path, hnsw_index_to_bytes(index), ErrorKind::Runtime);
}

Result<HNSWIndex> read_index_file(const std::string& path) {
    auto content = codec::read_file(path);
    if (!content) return platform_failure(content.error());
    // Decoding checks only sparse node ids; the other structural checks are not applied on this
    // path.
    return hnsw_index_from_bytes(*content);
}

Result<StoredGraph> read_stored_graph(const std::string& path, std::uint64_t item_count) {
    using codec::decode_from_reader;
    // A streaming reader lets each field be checked as soon as it is decoded, before later fields
    // are read.
    auto opened = codec::FileReader::open(path);
    if (!opened) return platform_failure(opened.error());
    codec::FileReader& in = *opened;

    auto version = decode_from_reader<PackageVersion>(in);
    if (!version) return decode_failure(version.error());
    const PackageVersion running = package_version();
    // Any difference in version, even a patch number, refuses the file.
    if (*version != running)
        return runtime_error("index format mismatch: saved with kovra v" + triple(*version) + ", running v" +
                             triple(running) +
                             " \u2014 one of them predates the stable index format. Rebuild the index.");

    auto dataset_size = decode_from_reader<index_wire::DatasetSize>(in);
    if (!dataset_size) return decode_failure(dataset_size.error());
    // Every later check uses item_count, which this equality makes the same as the stored dataset
    // size.
    if (*dataset_size != item_count)
        return runtime_error("dataset size mismatch: index was built on " + std::to_string(*dataset_size) +
                             " points, got " + std::to_string(item_count) +
                             ". Considerdeleting the current index to refresh it, or changing the index filepath.");

    auto layer_count = decode_from_reader<index_wire::LayerCount>(in);
    if (!layer_count) return decode_failure(layer_count.error());
    // The count is checked before the reserve, so *layer_count - 1 cannot underflow (the count is
    // at least 1) and the reserve is bounded by kMaxLayerCount.
    if (auto bad = check_layer_count(*layer_count)) return runtime_error(std::move(*bad));
    // Upper layers are built as they are read. The base layer's rows wait
    // for the settings, which fix the room each row holds in place.
    std::optional<LayerData> base;
    std::vector<Layer> upper;
    upper.reserve(*layer_count - 1);
    for (std::uint64_t l = 0; l < *layer_count; ++l) {
        auto layer = decode_from_reader<LayerData>(in);
        if (!layer) return decode_failure(layer.error());
        // Each layer is checked before it is converted, so into_layer only ever sees ids within
        // range.
        if (auto bad = check_graph_layer(*layer, l, item_count)) return runtime_error(std::move(*bad));
        if (l == 0)
            base.emplace(std::move(*layer));
        else
            upper.push_back(std::move(*layer).into_layer(0));  // sparse: no rows to size
    }

    auto entry_point = decode_from_reader<index_wire::EntryPointField>(in);
    if (!entry_point) return decode_failure(entry_point.error());
    // The entry point is checked against both the item count and the layer count read earlier.
    if (auto bad = check_entry_point(*entry_point, item_count, *layer_count)) return runtime_error(std::move(*bad));

    auto config = decode_from_reader<HNSWConfig>(in);
    if (!config) return decode_failure(config.error());

    auto max_layers = decode_from_reader<index_wire::MaxLayers>(in);
    if (!max_layers) return decode_failure(max_layers.error());
    // max_layers must match the number of layers actually decoded.
    if (auto bad = check_max_layers(*max_layers, *layer_count)) return runtime_error(std::move(*bad));

    auto edges = decode_from_reader<index_wire::ProximityEdges>(in);
    if (!edges) return decode_failure(edges.error());
    if (auto bad = check_proximity_edges(*edges, item_count)) return runtime_error(std::move(*bad));

    auto is_built = decode_from_reader<bool>(in);
    if (!is_built) return decode_failure(is_built.error());

    std::vector<Layer> layers;
    layers.reserve(*layer_count);
    // The base layer is converted last, with row room from the settings just read; the upper
    // layers follow it, keeping each layer at its own index.
    layers.push_back(std::move(*base).into_layer(base_row_room(*config)));
    for (Layer& layer : upper) layers.push_back(std::move(layer));
    // The result holds the graph's layers, entry point, settings and edges; the items and kernel
    // are not part of it.
    return StoredGraph{Layers(std::move(layers)), *entry_point, *config, *max_layers, std::move(*edges), *is_built};
}

}  // namespace kovra
