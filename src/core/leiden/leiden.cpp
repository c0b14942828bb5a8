/*
 * Runs Leiden community detection over a CSR graph. find_communities derives node weights and the
 * resolution from the objective, then calls Leiden::pass repeatedly until a pass moves nothing or
 * reproduces the previous grouping. Each pass walks through levels: move_nodes relocates nodes
 * greedily in random queue order, refine splits each community into well-connected sub-clusters
 * with random merges, and aggregate collapses those parts into the nodes of the next level, with
 * weights kept in double. PassState carries the level membership and the map from input nodes to
 * level nodes, so a level can write its communities back to the caller's membership. Scratch
 * vectors are members of Leiden, resized and reused by every level and pass.
 */
#include "core/leiden/leiden.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>

#include "utils/internal_failure.h"

namespace kovra {
namespace {

// Marks an unassigned refined id; find_communities keeps node counts below 2^32, so no real id
// reaches it.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// How many queue slots ahead move_nodes and aggregate prefetch offsets; rows are fetched half as
// far ahead, after their offsets have had time to arrive.
constexpr std::size_t kFetchAhead = 16;

// A neighbour on an aggregate level. Aggregate weights are sums of many
// edges and stay in double: narrowed to 32 bits between levels, a node's gain
// at one level would disagree with the same move seen at the next, and a run
// could move it back and forth forever.
struct WideNeighbor {
    std::uint32_t node_id;
    double weight;
};

// Read-only rows of one level: the caller's graph (32-bit weights) on the
// first level, an aggregate owned by the pass afterwards.
template <typename Neighbor>
struct LevelView {
    const std::uint64_t* offsets = nullptr;
    const Neighbor* adjacency = nullptr;
    std::size_t n = 0;

    // Precondition v < n; offsets must have n + 1 entries.
    std::span<const Neighbor> row(std::size_t v) const {
        return {adjacency + offsets[v], adjacency + offsets[v + 1]};
    }
};

// An aggregate level: CSR rows with double weights, one weight per aggregate node, and the
// community each aggregate node starts in; view() takes n from node_weights.
struct OwnedLevel {
    std::vector<std::uint64_t> offsets;
    std::vector<WideNeighbor> adjacency;
    std::vector<double> node_weights;
    std::vector<std::uint32_t> membership;

    LevelView<WideNeighbor> view() const { return {offsets.data(), adjacency.data(), node_weights.size()}; }
};

// A move to another community counts only when its gain beats the current
// one by more than this share of the terms the two gains are made of, so
// rounding in the sums can never make a node leave and come back.
constexpr double kGainTolerance = 1e-10;

// Whether `gain` (made of w_in and penalty) beats `best` (made of
// best_w_in and best_penalty) by more than rounding. False for NaN.
inline bool clearly_better(double gain, double w_in, double penalty, double best, double best_w_in,
                           double best_penalty) {
    if (!(gain > best)) return false;  // most candidates lose outright
    // Example: with w_in 4, penalty 3, best_w_in 2 and best_penalty 1.5 the scale is 10.5, so gain
    // 1 must beat best 0.5 by more than 1.05e-9, which it does.
    const double scale = std::fabs(w_in) + std::fabs(penalty) + std::fabs(best_w_in) + std::fabs(best_penalty);
    return gain - best > kGainTolerance * scale;
}

// Nodes grouped by label, each group in ascending node order.
struct Groups {
    std::vector<std::uint64_t> start;  // k + 1 entries
    std::vector<std::uint32_t> nodes;

    // Counting sort: start[l + 1] first counts label l, prefix sums turn counts into group starts,
    // and one cursor per group places nodes in ascending order. Every label must be below k.
    // Example: labels [1, 0, 1] with k 2 give start [0, 1, 3] and nodes [1, 0, 2].
    void build(std::span<const std::uint32_t> label, std::size_t k) {
        start.assign(k + 1, 0);
        for (std::uint32_t l : label) ++start[l + 1];
        for (std::size_t i = 1; i <= k; ++i) start[i] += start[i - 1];
        nodes.resize(label.size());
        std::vector<std::uint64_t> cursor(start.begin(), start.end() - 1);
        for (std::size_t v = 0; v < label.size(); ++v) nodes[cursor[label[v]]++] = static_cast<std::uint32_t>(v);
    }
    std::span<const std::uint32_t> members(std::size_t g) const {
        return {nodes.data() + start[g], nodes.data() + start[g + 1]};
    }
};

// Strengths and community sums are kept in double: in 32-bit floats a sum
// past 2^24 stops growing and skews the resolution.
class Leiden {
public:
    // node_weights holds one weight per node of graph and resolution is already scaled for the
    // objective; graph is held by reference, so it must outlive the object.
    Leiden(const CsrGraph& graph, std::vector<double> node_weights, double resolution, double beta, LeidenRng& rng)
        : graph_(graph), base_weights_(std::move(node_weights)), r_(resolution), beta_(beta), rng_(rng) {}

    // One pass; returns whether any node changed community.
    bool pass(std::vector<std::uint32_t>& membership);

private:
    // What a pass carries from one level to the next.
    struct PassState {
        std::vector<std::uint32_t> c;         // membership of the level's nodes
        std::vector<std::uint32_t> to_level;  // input node -> level node, empty while the identity
        // Refined sub-cluster id per level node, written by refine.
        std::vector<std::uint32_t> refined;
        OwnedLevel owned;                     // the current aggregate
        // Set once any level of the pass moved a node; pass returns it.
        bool moved_any = false;
    };

    // Local moving, refinement and aggregation of one level; false when the
    // pass ends at this level.
    template <typename Neighbor>
    bool level(const LevelView<Neighbor>& g, std::span<const double> weights, PassState& p,
               std::vector<std::uint32_t>& membership);

    // Community ids in c must be below g.n; c is updated in place. Returns whether any node
    // changed community.
    template <typename Neighbor>
    bool move_nodes(const LevelView<Neighbor>& g, std::span<const double> w, std::span<std::uint32_t> c);
    // Splits each of the k communities in c into sub-clusters written to refined; returns how many
    // sub-clusters there are.
    template <typename Neighbor>
    std::size_t refine(const LevelView<Neighbor>& g, std::span<const double> w, std::span<const std::uint32_t> c,
                       std::size_t k, std::vector<std::uint32_t>& refined);
    // Builds the next level in out, one node per part id below k_parts.
    template <typename Neighbor>
    void aggregate(const LevelView<Neighbor>& g, std::span<const double> w, std::span<const std::uint32_t> c,
                   std::span<const std::uint32_t> part, std::size_t k_parts, OwnedLevel& out);

    const CsrGraph& graph_;
    std::vector<double> base_weights_;
    double r_;
    double beta_;
    LeidenRng& rng_;

    // Local moving, sized by the level and reused.
    std::vector<double> in_weight_;     // W
    std::vector<double> comm_weight_;   // K
    std::vector<std::uint32_t> comm_size_;
    // Ids of communities with no members; move_nodes keeps it equal to the set of ids whose size
    // is 0.
    std::vector<std::uint32_t> free_ids_;
    std::vector<std::uint32_t> queue_;
    std::vector<std::uint32_t> candidates_;
    // Flags ids already in candidates_; cleared after each node, and shared by move_nodes and
    // refine, each of which reassigns it to its own size.
    std::vector<std::uint8_t> listed_;
    // 1 when a node is not waiting in the queue, so it is queued at most once.
    std::vector<std::uint8_t> stable_;

    // Refinement, indexed by a member's local index within its community.
    Groups groups_;
    // A level node's position within its community's member list; the refinement arrays below are
    // indexed by it.
    std::vector<std::uint32_t> local_index_;
    // Sub-cluster of each local index, named by the local index of the member that founded it.
    std::vector<std::uint32_t> cluster_;
    std::vector<std::uint32_t> order_;
    // Global refined id of each sub-cluster, kNone until first met.
    std::vector<std::uint32_t> refined_id_;
    std::vector<double> cluster_weight_;  // S
    std::vector<double> cluster_cut_;     // V
    std::vector<double> edge_to_;         // E
    std::vector<double> cumulative_;
    // 1 once some node has moved into a sub-cluster; nodes whose cluster is joined are not moved.
    std::vector<std::uint8_t> joined_;
};

template <typename Neighbor>
bool Leiden::move_nodes(const LevelView<Neighbor>& g, std::span<const double> w, std::span<std::uint32_t> c) {
    const std::size_t n = g.n;
    // An empty level has nothing to move.
    if (n == 0) return false;

    // Every node starts queued, in random order, and not stable.
    queue_.resize(n);
    std::iota(queue_.begin(), queue_.end(), std::uint32_t{0});
    shuffle_uniform(std::span<std::uint32_t>(queue_), rng_);
    stable_.assign(n, 0);

    comm_weight_.assign(n, -0.0);
    comm_size_.assign(n, 0);
    for (std::size_t v = 0; v < n; ++v) {
        comm_weight_[c[v]] += w[v];
        ++comm_size_[c[v]];
    }
    // After v leaves its community at most n - 1 nodes are placed in n ids, so some id is empty
    // and the pop below always finds one.
    free_ids_.clear();
    free_ids_.reserve(n);
    for (std::size_t id = 0; id < n; ++id)
        if (comm_size_[id] == 0) free_ids_.push_back(static_cast<std::uint32_t>(id));

    // W must be all zeros between nodes; the candidate loop restores this.
    in_weight_.assign(n, 0.0);
    listed_.assign(n, 0);
    candidates_.clear();
    candidates_.reserve(n);

    double* W = in_weight_.data();
    double* K = comm_weight_.data();
    std::uint32_t* size = comm_size_.data();
    std::uint8_t* listed = listed_.data();
    std::uint8_t* stable = stable_.data();
    std::uint32_t* queue = queue_.data();
    const double r = r_;

    // queue is a ring of n slots holding count nodes from head; the stable flags keep each node in
    // it at most once, so count never exceeds n.
    std::size_t head = 0;
    std::size_t count = n;
    bool moved = false;
    while (count > 0) {
        const std::uint32_t v = queue[head];
        // The queue visits nodes in random order, so every row is a cache
        // miss; fetch the rows a few nodes ahead.
        if (count > kFetchAhead) {
            std::size_t p = head + kFetchAhead;
            if (p >= n) p -= n;
            const std::uint32_t u = queue[p];
            __builtin_prefetch(g.offsets + u);
            __builtin_prefetch(w.data() + u);
            __builtin_prefetch(c.data() + u);
            p = head + kFetchAhead / 2;
            if (p >= n) p -= n;
            const Neighbor* row_start = g.adjacency + g.offsets[queue[p]];
            __builtin_prefetch(row_start);
            __builtin_prefetch(row_start + 8);
            __builtin_prefetch(row_start + 16);
        }
        head = head + 1 == n ? 0 : head + 1;
        --count;

        // Take v out of its community first, so staying and every move are scored against sums
        // without v.
        const std::uint32_t old = c[v];
        const double wv = w[v];
        K[old] -= wv;
        if (--size[old] == 0) free_ids_.push_back(old);
        // An empty community is always a candidate, letting v split off alone; when v's own
        // community just emptied, this is that same id.
        const std::uint32_t empty = free_ids_.back();
        free_ids_.pop_back();

        candidates_.clear();
        candidates_.push_back(empty);
        listed[empty] = 1;
        const auto row = g.row(v);
        for (const Neighbor& e : row) {
            // Self-loops are skipped: they stay with v wherever it goes.
            if (e.node_id == v) continue;
            const std::uint32_t cx = c[e.node_id];
            W[cx] += e.weight;
            if (!listed[cx]) {
                listed[cx] = 1;
                candidates_.push_back(cx);
            }
        }

        // Gain of community d is the edge weight from v into d minus w_v times K[d] times the
        // resolution, with staying as the baseline. Example: W 4, w_v 2, K 3 and resolution 0.5
        // give penalty 3 and gain 1.
        std::uint32_t best = old;
        // W[old] is 0 when no neighbour is in old, since W is zero outside the candidates.
        double best_w_in = W[old];
        double best_penalty = (wv * K[old]) * r;
        double best_gain = best_w_in - best_penalty;
        for (std::uint32_t d : candidates_) {
            const double penalty = (wv * K[d]) * r;
            const double gain = W[d] - penalty;
            // Ties and near ties keep the earlier choice, starting with staying.
            if (clearly_better(gain, W[d], penalty, best_gain, best_w_in, best_penalty)) {
                best = d;
                best_gain = gain;
                best_w_in = W[d];
                best_penalty = penalty;
            }
            // Reset each candidate's W and flag so the next node starts clean.
            W[d] = 0.0;
            listed[d] = 0;
        }

        // The empty id goes back on free_ids_ unless v took it.
        K[best] += wv;
        ++size[best];
        if (best != empty) free_ids_.push_back(empty);
        stable[v] = 1;
        if (best == old) continue;

        c[v] = best;
        moved = true;
        // After a move, queue neighbours that are not waiting and not in v's new community, since
        // v's move changed their sums.
        for (const Neighbor& e : row) {
            const std::uint32_t x = e.node_id;
            if (stable[x] && c[x] != best) {
                stable[x] = 0;
                std::size_t tail = head + count;
                if (tail >= n) tail -= n;
                queue[tail] = x;
                ++count;
            }
        }
    }
    return moved;
}

template <typename Neighbor>
std::size_t Leiden::refine(const LevelView<Neighbor>& g, std::span<const double> w, std::span<const std::uint32_t> c,
                           std::size_t k, std::vector<std::uint32_t>& refined) {
    const std::size_t n = g.n;
    // Members of each community in ascending order; labels in c must be below k.
    groups_.build(c, k);
    local_index_.resize(n);
    refined.assign(n, kNone);

    // Scratch is sized by the largest community, since indices are local to one community at a
    // time.
    std::size_t largest = 0;
    for (std::size_t id = 0; id < k; ++id) largest = std::max<std::size_t>(largest, groups_.start[id + 1] - groups_.start[id]);
    cluster_.resize(largest);
    order_.resize(largest);
    cluster_weight_.resize(largest);
    cluster_cut_.resize(largest);
    edge_to_.assign(largest, 0.0);
    cumulative_.resize(largest + 1);
    joined_.resize(largest);
    listed_.assign(largest, 0);
    refined_id_.assign(largest, kNone);
    candidates_.clear();

    const double r = r_;
    const double beta = beta_;
    std::size_t next_id = 0;

    for (std::size_t id = 0; id < k; ++id) {
        const auto members = groups_.members(id);
        const std::size_t size = members.size();
        double total = 0.0;
        // Each member starts as a singleton sub-cluster named by its local index.
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t v = members[i];
            local_index_[v] = static_cast<std::uint32_t>(i);
            cluster_[i] = static_cast<std::uint32_t>(i);
            joined_[i] = 0;
            cluster_weight_[i] = w[v];
            total += w[v];
        }
        // V of each singleton: weight of its edges to other members of the same community,
        // self-loops excluded.
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t v = members[i];
            double cut = -0.0;
            for (const Neighbor& e : g.row(v))
                if (e.node_id != v && c[e.node_id] == id) cut += e.weight;
            cluster_cut_[i] = cut;
        }

        std::iota(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(size), std::uint32_t{0});
        shuffle_uniform(std::span<std::uint32_t>(order_.data(), size), rng_);

        for (std::size_t step = 0; step < size; ++step) {
            const std::uint32_t i = order_[step];
            const std::uint32_t own = cluster_[i];
            // Only nodes still alone in their sub-cluster move; a cluster someone joined,
            // including one this node moved into, is skipped.
            if (joined_[own]) continue;
            // A singleton moves only when well connected to the rest of its community, V >= (total
            // - S) * S * r; the negated test also skips NaN. Example: total 10, S 2 and r 0.25
            // need V >= 4.
            if (!(cluster_cut_[own] >= (total - cluster_weight_[own]) * cluster_weight_[own] * r)) continue;

            const std::uint32_t v = members[i];
            const double wv = w[v];
            // With v removed its singleton weighs 0 and has no edges from v, so own scores gain 0.
            cluster_weight_[own] = 0.0;
            candidates_.clear();
            candidates_.push_back(own);
            listed_[own] = 1;
            const auto row = g.row(v);
            for (const Neighbor& e : row) {
                if (e.node_id == v || c[e.node_id] != id) continue;
                const std::uint32_t q = cluster_[local_index_[e.node_id]];
                edge_to_[q] += e.weight;
                if (!listed_[q]) {
                    listed_[q] = 1;
                    candidates_.push_back(q);
                }
            }

            std::uint32_t best = own;
            double best_gain = 0.0;
            double sum = 0.0;
            // Targets must be well connected too; for own this needs only V >= 0, as its S is 0.
            for (std::size_t j = 0; j < candidates_.size(); ++j) {
                const std::uint32_t d = candidates_[j];
                const double s = cluster_weight_[d];
                if (cluster_cut_[d] >= (total - s) * s * r) {
                    const double gain = edge_to_[d] - (s * wv) * r;
                    if (gain > best_gain) {
                        best = d;
                        best_gain = gain;
                    }
                    // Targets with gain >= 0 get weight exp(gain / beta); cumulative_ holds
                    // running sums for sampling.
                    if (gain >= 0.0) sum += std::exp(gain / beta);
                }
                cumulative_[j] = sum;
                edge_to_[d] = 0.0;
                listed_[d] = 0;
            }

            std::uint32_t chosen = best;
            // A sum that overflowed or became NaN (beta 0 yields inf, or NaN for gain 0) falls
            // back to the greedy best.
            if (std::isfinite(sum)) {
                if (sum > 0.0) {
                    // The first candidate whose running sum reaches u is chosen, so the odds
                    // follow each candidate's weight.
                    const double u = uniform_unit(rng_) * sum;
                    std::size_t j = 0;
                    while (cumulative_[j] < u) ++j;
                    chosen = candidates_[j];
                } else {
                    // No candidate qualifies (possible with negative
                    // weights): the node stays alone.
                    chosen = own;
                }
            }

            // When chosen is own this restores v's weight to its singleton.
            cluster_weight_[chosen] += wv;
            if (chosen != own) {
                // New V of chosen: its edges to v become internal and v's other edges within the
                // community become external. Example: V 5, weight 2 from v into chosen and 3 to
                // other clusters give 5 - 2 + 3 = 6.
                double cut = cluster_cut_[chosen];
                for (const Neighbor& e : row) {
                    if (e.node_id == v || c[e.node_id] != id) continue;
                    if (cluster_[local_index_[e.node_id]] == chosen)
                        cut -= e.weight;
                    else
                        cut += e.weight;
                }
                cluster_cut_[chosen] = cut;
                cluster_[i] = chosen;
                joined_[chosen] = 1;
            }
        }

        // Refined ids are handed out in visit order and continue across communities, so they run 0
        // .. next_id - 1 and each refined part lies inside one community.
        for (std::size_t step = 0; step < size; ++step) {
            const std::uint32_t i = order_[step];
            std::uint32_t& rid = refined_id_[cluster_[i]];
            if (rid == kNone) rid = static_cast<std::uint32_t>(next_id++);
            refined[members[i]] = rid;
        }
        // Clear only the slots this community used.
        for (std::size_t i = 0; i < size; ++i) refined_id_[i] = kNone;
    }
    return next_id;
}

template <typename Neighbor>
void Leiden::aggregate(const LevelView<Neighbor>& g, std::span<const double> w, std::span<const std::uint32_t> c,
                       std::span<const std::uint32_t> part, std::size_t k_parts, OwnedLevel& out) {
    groups_.build(part, k_parts);
    const std::size_t n_nodes = g.n;
    out.node_weights.assign(k_parts, -0.0);
    out.membership.resize(k_parts);

    // acc, last_seen and touched form a sparse accumulator of edge weight from part a to each
    // higher part, reset per a without clearing the whole array.
    std::vector<double> acc(k_parts);
    std::vector<std::uint32_t> last_seen(k_parts, kNone);
    std::vector<std::uint32_t> touched;
    struct WideEdge {
        std::uint32_t src, dst;
        double weight;
    };
    std::vector<WideEdge> edges;
    std::vector<std::uint64_t> degree(k_parts + 1, 0);

    for (std::size_t a = 0; a < k_parts; ++a) {
        const auto members = groups_.members(a);
        touched.clear();
        double weight = -0.0;
        for (std::size_t i = groups_.start[a]; i < groups_.start[a + 1]; ++i) {
            // Members are scattered over the level; fetch rows ahead.
            if (i + kFetchAhead < n_nodes) {
                __builtin_prefetch(g.offsets + groups_.nodes[i + kFetchAhead]);
                const Neighbor* row_start = g.adjacency + g.offsets[groups_.nodes[i + kFetchAhead / 2]];
                __builtin_prefetch(row_start);
                __builtin_prefetch(row_start + 8);
            }
            const std::uint32_t u = groups_.nodes[i];
            weight += w[u];
            for (const Neighbor& e : g.row(u)) {
                const std::uint32_t b = part[e.node_id];
                // Each cross-part edge is taken only from its lower part, so it is counted once;
                // edges inside a part, self-loops included, are dropped, and neither moving nor
                // refinement reads self-loops.
                if (b <= a) continue;
                if (last_seen[b] != a) {
                    last_seen[b] = static_cast<std::uint32_t>(a);
                    acc[b] = -0.0;
                    touched.push_back(b);
                }
                acc[b] += e.weight;
            }
        }
        out.node_weights[a] = weight;
        // All members of a part share one community, so the first member gives the part's starting
        // community.
        out.membership[a] = c[members.front()];
        for (std::uint32_t b : touched) {
            edges.push_back(WideEdge{static_cast<std::uint32_t>(a), b, acc[b]});
            ++degree[a + 1];
            ++degree[b + 1];
        }
    }

    for (std::size_t i = 1; i <= k_parts; ++i) degree[i] += degree[i - 1];
    // offsets keep the row starts; degree then serves as per-row write cursors, and each edge
    // lands in both endpoint rows.
    out.offsets = degree;
    out.adjacency.resize(degree[k_parts]);
    for (const WideEdge& e : edges) {
        out.adjacency[degree[e.src]++] = WideNeighbor{e.dst, e.weight};
        out.adjacency[degree[e.dst]++] = WideNeighbor{e.src, e.weight};
    }
}

template <typename Neighbor>
bool Leiden::level(const LevelView<Neighbor>& g, std::span<const double> weights, PassState& p,
                   std::vector<std::uint32_t>& membership) {
    // Copies this level's communities to the caller's nodes through to_level.
    const auto write_back = [&] {
        if (p.to_level.empty())
            std::copy(p.c.begin(), p.c.end(), membership.begin());
        else
            for (std::size_t v = 0; v < membership.size(); ++v) membership[v] = p.c[p.to_level[v]];
    };

    const bool moved = move_nodes(g, weights, p.c);
    p.moved_any = p.moved_any || moved;
    // Ids in c become 0 .. k-1 in place.
    const std::size_t k = renumber_communities(p.c, g.n);
    if (k >= g.n) {
        // Nothing left to aggregate. Keep what this level's moves found:
        // dropping it would let the next pass start from the same worse
        // partition, repeat the same moves and never report a quiet pass.
        if (moved) write_back();
        return false;
    }
    write_back();

    const std::size_t k_refined = refine(g, weights, p.c, k, p.refined);
    // If refinement left every node alone, aggregate by the communities instead, which still
    // shrinks the level since k < n.
    const bool use_refined = k_refined < g.n;
    std::span<const std::uint32_t> part = use_refined ? std::span<const std::uint32_t>(p.refined) : p.c;
    const std::size_t k_parts = use_refined ? k_refined : k;

    // Compose the input-to-level map with part so it points at the next level's nodes.
    if (p.to_level.empty())
        p.to_level.assign(part.begin(), part.end());
    else
        for (std::uint32_t& l : p.to_level) l = part[l];

    // `g` and `weights` may live in p.owned: replace it only once they are read.
    OwnedLevel next;
    aggregate(g, weights, p.c, part, k_parts, next);
    p.owned = std::move(next);
    // Aggregate nodes start in the community their part came from, so the next level continues
    // from this partition.
    p.c = p.owned.membership;
    return true;
}

bool Leiden::pass(std::vector<std::uint32_t>& membership) {
    PassState p;
    // Renumbering with bound n requires every incoming label to be below graph_.n.
    p.c = membership;
    renumber_communities(p.c, graph_.n);
    const LevelView<CsrNeighbor> first{graph_.offsets.data(), graph_.adjacency.data(), graph_.n};
    // The first level reads the caller's 32-bit rows; each later level reads the aggregate the
    // previous one built, until a level reports nothing to aggregate.
    if (level(first, base_weights_, p, membership))
        while (level(p.owned.view(), p.owned.node_weights, p, membership)) {
        }
    return p.moved_any;
}

// Whether two labellings group the nodes alike, whatever their ids.
bool same_partition(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
    // Renumbering by first appearance gives equal arrays exactly when the groupings match.
    // Example: [3, 3, 1] and [0, 0, 2] both become [0, 0, 1].
    std::vector<std::uint32_t> x(a.begin(), a.end()), y(b.begin(), b.end());
    renumber_communities(x, x.size());
    renumber_communities(y, y.size());
    return x == y;
}

}  // namespace

Result<std::vector<std::uint64_t>> find_communities(const CsrGraph& graph, double gamma, double beta,
                                                    std::uint64_t n_iterations, LeidenObjective objective,
                                                    LeidenRng& rng) {
    const std::uint64_t n = graph.n;
    // Node ids must fit 32 bits with kNone left over.
    if (n >= (std::uint64_t{1} << 32))
        return value_error("find_communities() supports at most 4294967295 nodes, the graph has " +
                           std::to_string(n));
    // Rows must tile adjacency in order before any row is read.
    check(graph.offsets.size() == n + 1 && graph.offsets.front() == 0 &&
              graph.offsets.back() == graph.adjacency.size(),
          "CSR graph offsets do not match its size");
    for (std::uint64_t v = 0; v < n; ++v)
        check(graph.offsets[v] <= graph.offsets[v + 1], "CSR graph offsets decrease");
    for (const CsrNeighbor& e : graph.adjacency) check(e.node_id < n, "CSR graph node id out of range");

    try {
        // Gamma is rounded through float before use.
        const double resolution32 = static_cast<double>(static_cast<float>(gamma));
        std::vector<double> weights(n);
        double resolution = 0.0;
        switch (objective) {
            case LeidenObjective::CPM:
                std::fill(weights.begin(), weights.end(), 1.0);
                resolution = resolution32;
                break;
            case LeidenObjective::Modularity: {
                // Each node's strength is summed in double in row order, starting from -0.0.
                double total = -0.0;
                for (std::uint64_t v = 0; v < n; ++v) {
                    double strength = -0.0;
                    for (std::uint64_t i = graph.offsets[v]; i < graph.offsets[v + 1]; ++i)
                        strength += graph.adjacency[i].weight;
                    weights[v] = strength;
                    total += strength;
                }
                resolution = resolution32 / total;
                break;
            }
            default:
                internal_failure("unknown Leiden objective");
        }

        // Start from singletons.
        std::vector<std::uint32_t> membership(n);
        std::iota(membership.begin(), membership.end(), std::uint32_t{0});
        Leiden leiden(graph, std::move(weights), resolution, beta, rng);
        std::vector<std::uint32_t> before;
        // n_iterations 0 means no limit; the loop still ends on a quiet pass or an unchanged
        // grouping.
        for (std::uint64_t i = 0; n_iterations == 0 || i < n_iterations; ++i) {
            before = membership;
            // before is a copy because pass rewrites membership in place.
            if (!leiden.pass(membership) || same_partition(before, membership)) break;
        }

        return std::vector<std::uint64_t>(membership.begin(), membership.end());
    } catch (const std::bad_alloc&) {
        return memory_error("not enough memory for find_communities()");
    } catch (const std::length_error&) {
        return memory_error("not enough memory for find_communities()");
    }
}

}  // namespace kovra
