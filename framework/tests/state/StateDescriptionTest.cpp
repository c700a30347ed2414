// The look state's description against itself and cereal's version table:
// within every record reachable from the State the keys are distinct, every
// row of a versioned record appears at a version the writer reaches (or was
// retired before it), rows of unversioned records are not gated, and the
// readers' special rules stand only where they apply.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeinfo>

#include "vorlance/state/StateDescription.h"
#include "vorlance/state/StateVersions.h"

namespace vorlance::states {
namespace {

template <class T>
struct element {
    using type = T;
};
template <class T, std::size_t N>
struct element<std::array<T, N>> {
    using type = T;
};

struct Walk {
    std::set<std::string> seen;
    int records = 0;
    int rows = 0;

    template <Described Record>
    void check() {
        if (!seen.insert(typeid(Record).name()).second) return;
        ++records;
        SCOPED_TRACE(typeid(Record).name());
        const std::uint32_t current = Description<Record>::versioned ? cereal::detail::Version<Record>::version : 0;
        std::set<std::string> keys;
        for_each_field<Record>([&](const auto& field) {
            using F = std::remove_cvref_t<decltype(field)>;
            ++rows;
            if (field.stored()) EXPECT_TRUE(keys.insert(field.key).second) << field.key;
            if (Description<Record>::versioned) {
                EXPECT_TRUE(field.rules.since <= current || field.rules.until <= current) << field.key;
                EXPECT_LT(field.rules.since, field.rules.until) << field.key;
            } else {
                EXPECT_EQ(field.rules.since, 0u) << field.key;
                EXPECT_EQ(field.rules.until, no_version) << field.key;
            }
            if (!field.stored()) EXPECT_EQ(field.rules.read, Read::whole);
            if constexpr (requires(Record & r) { F::access::of(r); }) {
                using Member = std::remove_cvref_t<decltype(F::of(std::declval<Record&>()))>;
                if (field.rules.read == Read::value_only) EXPECT_TRUE((std::is_same_v<Member, Range>)) << field.key;
                if (field.rules.bounds.rule != Bounds::Rule::none)
                    EXPECT_TRUE((std::is_same_v<typename element<Member>::type, float> ||
                                 std::is_same_v<typename element<Member>::type, int>))
                        << field.key << ": bounds on a member that is no number";
                using Element = typename element<Member>::type;
                if constexpr (Described<Element>) check<Element>();
            }
        });
    }
};

TEST(StateDescription, EveryRecordsTableHoldsTogether) {
    Walk walk;
    walk.check<State>();
    // The damage layers are reached through their part's own functions.
    walk.check<PatchState>();
    // Every record of the State but the profile references, which are read
    // and written by code of their own.
    EXPECT_EQ(walk.records, 40);
    EXPECT_GT(walk.rows, 200);
}

}  // namespace
}  // namespace vorlance::states
