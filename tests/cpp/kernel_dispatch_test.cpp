/*
 * Checks at compile time which types satisfy the Kernel concept, then drives with_kernel_kind over
 * each KernelVariant with one generic lambda. For every variant the lambda receives either a
 * kernel kind, whose variant, kernel type and item type it reads, or an unavailable kind, from
 * which it builds the unavailable message. The first test compares variant, availability and item
 * label against a fixed table. The second calls each kind's own kernel on two vectors to show that
 * the kind carries its distance.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "kernels/kernel.h"
#include "kernels/kernel_dispatch.h"

namespace kovra {
namespace {

static_assert(Kernel<L1> && Kernel<L2> && Kernel<Cosine> && Kernel<TanimotoBit> && Kernel<TanimotoReal> &&
              Kernel<GlobalAligner> && Kernel<LocalAligner> && Kernel<ProtSpamKernel> && Kernel<USAlignKernel>);

struct NoItemType {
    float kernel_distance(int, int) const { return 0; }
};
struct WrongResult {
    using item_type = int;
    double kernel_distance(const int&, const int&) const { return 0; }
};
// A type with no item_type, one whose distance returns double rather than float, and a plain int
// must all be rejected by the concept.
static_assert(!Kernel<NoItemType> && !Kernel<WrongResult> && !Kernel<int>);

struct Seen {
    KernelVariant variant;
    bool available;
    std::string item;
};

template <class Item>
std::string item_name() {
    if constexpr (std::is_same_v<Item, Vector>) return "Vector";
    if constexpr (std::is_same_v<Item, BitFingerprint>) return "BitFingerprint";
    if constexpr (std::is_same_v<Item, RealFingerprint>) return "RealFingerprint";
    if constexpr (std::is_same_v<Item, std::string>) return "text";
    if constexpr (std::is_same_v<Item, SWSequence>) return "SWSequence";
    if constexpr (std::is_same_v<Item, StructureHandle>) return "StructureHandle";
    return "?";
}

Seen dispatch(KernelVariant v) {
    return with_kernel_kind(v, []<class Kind>(Kind kind) -> Seen {
        if constexpr (is_kernel_kind_v<Kind>) {
            // Checked for every kind the dispatch can produce: the kind's item type must be the
            // one its kernel declares.
            static_assert(std::is_same_v<typename Kind::item_type, typename Kind::kernel_type::item_type>);
            return {Kind::variant, true, item_name<typename Kind::item_type>()};
        } else {
            // Here the item field holds the message rather than a type label, so an available row
            // in the table fails on both availability and item.
            return {kind.variant, false, kernel_unavailable_message(kind.variant)};
        }
    });
}

TEST(KernelDispatch, EveryVariantReachesItsKind) {
    const Seen expected[] = {
        {KernelVariant::AlignmentGlobal, true, "text"},
        {KernelVariant::AlignmentLocal, true, "text"},
        {KernelVariant::TanimotoBit, true, "BitFingerprint"},
        {KernelVariant::TanimotoReal, true, "RealFingerprint"},
        {KernelVariant::Structure, true, "StructureHandle"},
        {KernelVariant::ProtSpam, true, "SWSequence"},
        {KernelVariant::Cosine, true, "Vector"},
        {KernelVariant::L1, true, "Vector"},
        {KernelVariant::L2, true, "Vector"},
    };
    for (const Seen& e : expected) {
        const Seen got = dispatch(e.variant);
        EXPECT_EQ(got.variant, e.variant);
        EXPECT_EQ(got.available, e.available) << kernel_variant_name(e.variant);
        EXPECT_EQ(got.item, e.item);
    }
}

TEST(KernelDispatch, KindsCarryTheirKernel) {
    // The same generic body gives each kernel's own distance.
    const Vector a(std::vector<float>{0, 0}), b(std::vector<float>{3, 4});
    auto distance = [&](KernelVariant v) {
        return with_kernel_kind(v, [&]<class Kind>(Kind) -> float {
            if constexpr (is_kernel_kind_v<Kind>) {
                if constexpr (std::is_same_v<typename Kind::item_type, Vector>)
                    return typename Kind::kernel_type{}.kernel_distance(a, b);
            }
            // Kinds whose item is not Vector reach this line, so -1 marks that no kernel ran.
            return -1.0f;
        });
    };
    // From (0,0) to (3,4): L1 gives 3 + 4 = 7 and L2 gives sqrt(9 + 16) = 5. TanimotoBit takes
    // BitFingerprint items, so it yields the -1 marker.
    EXPECT_EQ(distance(KernelVariant::L1), 7.0f);
    EXPECT_EQ(distance(KernelVariant::L2), 5.0f);
    EXPECT_EQ(distance(KernelVariant::Cosine), 1.0f);
    EXPECT_EQ(distance(KernelVariant::TanimotoBit), -1.0f);
}

}  // namespace
}  // namespace kovra
