// HnswGraph: filling the index. build inserts the whole dataset once,
// extend_build appends items to a built index and inserts only those, and
// both hand their insertion order to insert_all, which inserts the first id
// alone (so every later insertion finds an entry point) and the rest in
// parallel, each thread with its own scratch and generator.
#pragma once

#include <utility>

#include "core/hnsw/hnsw_graph.h"
#include "core/hnsw/insertion_order.h"
#include "core/hnsw/thread_records.h"
#include "utils/internal_failure.h"
#include "utils/thread_pool.h"

namespace kovra {

template <Kernel K>
Result<void> HnswGraph<K>::build(ProgressMeter* progress) {
    if (is_built_) return runtime_error(kAlreadyBuiltMessage);
    if (Result<void> fits = check_index_item_count(items_.size()); !fits) return fits;
    // Nothing to insert: an empty index is built, answers every query with
    // nothing, and its first extension supplies the entry point.
    if (!items_.empty()) {
        const std::vector<std::uint32_t> order =
            insertion_order(0, static_cast<std::uint32_t>(items_.size()), config_.shuffle);
        insert_all(order, progress);
    }
    is_built_ = true;
    return {};
}

template <Kernel K>
Result<void> HnswGraph<K>::extend_build(std::vector<item_type> items, ProgressMeter* progress) {
    if (!is_built_) return runtime_error(kNotBuiltForExtensionMessage);
    if (items.empty()) return {};
    const std::uint64_t old = items_.size();
    const std::uint64_t n = old + items.size();
    if (Result<void> fits = check_index_item_count(n); !fits) return fits;
    items_.reserve(n);
    for (item_type& item : items) items_.push_back(std::move(item));
    std::vector<item_type>().swap(items);
    batch_.refresh(items_);
    layers_.resize(n);
    const std::uint64_t wanted = max_layers_for(n, config_.m_l);
    if (wanted > max_layers_) {
        layers_.add_layers(wanted);
        max_layers_ = wanted;
    }
    const std::vector<std::uint32_t> order = insertion_order(
        static_cast<std::uint32_t>(old), static_cast<std::uint32_t>(n), config_.shuffle);
    insert_all(order, progress);
    return {};
}

template <Kernel K>
void HnswGraph<K>::insert_all(std::span<const std::uint32_t> order, ProgressMeter* progress) {
    const std::uint64_t n_items = items_.size();
    auto insert_one = [&](std::uint32_t id) {
        const InsertionScratchLease scratch(n_items, config_.ef_construction, config_.m_max0);
        const GeneratorLease generator;
        insert(id, scratch.scratch(), generator.generator());
        if (progress) progress->inc(1);
    };
    auto run = [&](ThreadPool& pool) {
        if (order.empty())
            internal_failure("index out of bounds: the len is 0 but the index is 0");
        insert_one(order[0]);
        pool.parallel_for(1, order.size(), [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) insert_one(order[i]);
        });
    };
    if (config_.n_threads != 0) {
        ThreadPool pool(config_.n_threads);
        pool.run([&] { run(pool); });
    } else {
        ThreadPool pool = ThreadPool::process_wide();
        run(pool);
    }
}

}  // namespace kovra
