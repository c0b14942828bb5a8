// The compact encoding on the bulk of an index file: a base layer of
// 100,000 neighbour lists of 32 ids. Encoding and decoding through memory
// and through the buffered file writer and reader, beside plain copies of
// the same data for scale.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace kovra::codec {
namespace {

using Rows = std::vector<std::vector<std::uint32_t>>;

const Rows& base_layer() {
    static const Rows rows = [] {
        std::mt19937 rng(5);
        Rows out(100000, std::vector<std::uint32_t>(32));
        for (auto& row : out)
            for (auto& id : row) id = rng() % 100000;  // mostly 5-byte ids, some 3
        return out;
    }();
    return rows;
}

const std::vector<std::uint8_t>& base_layer_bytes() {
    static const std::vector<std::uint8_t> bytes = encode_to_bytes(base_layer());
    return bytes;
}

std::string scratch_path() { return "/tmp/kovra_codec_bench_" + std::to_string(::getpid()); }

void BM_EncodeToBytes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(encode_to_bytes(base_layer()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(base_layer_bytes().size()));
}
BENCHMARK(BM_EncodeToBytes)->Unit(benchmark::kMillisecond);

void BM_DecodeFromBytes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(decode_from_bytes<Rows>(base_layer_bytes()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(base_layer_bytes().size()));
}
BENCHMARK(BM_DecodeFromBytes)->Unit(benchmark::kMillisecond);

// The same bytes copied, and the rows' ids copied as they stand in memory.
void BM_CopyBytes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::vector<std::uint8_t>(base_layer_bytes()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(base_layer_bytes().size()));
}
BENCHMARK(BM_CopyBytes)->Unit(benchmark::kMillisecond);

void BM_CopyRows(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Rows(base_layer()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(base_layer_bytes().size()));
}
BENCHMARK(BM_CopyRows)->Unit(benchmark::kMillisecond);

void BM_EncodeIntoFile(benchmark::State& state) {
    const std::string path = scratch_path();
    for (auto _ : state) {
        auto writer = FileWriter::create(path);
        if (!writer || !encode_into_writer(base_layer(), *writer) || !writer->finish()) state.SkipWithError("write failed");
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(base_layer_bytes().size()));
}
BENCHMARK(BM_EncodeIntoFile)->Unit(benchmark::kMillisecond);

void BM_DecodeFromFile(benchmark::State& state) {
    const std::string path = scratch_path();
    if (!write_file(path, base_layer_bytes())) state.SkipWithError("write failed");
    for (auto _ : state) {
        auto reader = FileReader::open(path);
        if (!reader) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(decode_from_reader<Rows>(*reader));
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(base_layer_bytes().size()));
}
BENCHMARK(BM_DecodeFromFile)->Unit(benchmark::kMillisecond);

// The whole file read into memory and written out, for scale.
void BM_WholeFileRoundTrip(benchmark::State& state) {
    const std::string path = scratch_path();
    for (auto _ : state) {
        if (!write_file(path, base_layer_bytes())) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(read_file(path));
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(base_layer_bytes().size()));
}
BENCHMARK(BM_WholeFileRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kovra::codec
