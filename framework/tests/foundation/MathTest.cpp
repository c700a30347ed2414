#include "vorlance/foundation/Math.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlance::math {
namespace {

TEST(MathVectorTest, InitializerListFillsLeadingComponentsAndZeroesTheRest) {
    const float3 one{1.0f};
    EXPECT_EQ(one.x.get(), 1.0f);
    EXPECT_EQ(one.y.get(), 0.0f);
    EXPECT_EQ(one.z.get(), 0.0f);

    const float3 empty{};
    const float3 from_empty_list = std::initializer_list<float>{};
    for (const float3* v : {&empty, &from_empty_list}) {
        EXPECT_EQ(v->x.get(), 0.0f);
        EXPECT_EQ(v->y.get(), 0.0f);
        EXPECT_EQ(v->z.get(), 0.0f);
    }

    const float4 full{1, 2, 3, 4};
    EXPECT_EQ(full.x.get(), 1.0f);
    EXPECT_EQ(full.y.get(), 2.0f);
    EXPECT_EQ(full.z.get(), 3.0f);
    EXPECT_EQ(full.w.get(), 4.0f);

    const float2 pair{0.25f, -7.5f};
    EXPECT_EQ(pair.x.get(), 0.25f);
    EXPECT_EQ(pair.y.get(), -7.5f);
}

TEST(MathVectorTest, OverlongListThrowsLogicError) {
    auto expect_too_long = [](auto make) {
        try {
            make();
            ADD_FAILURE() << "an over-long list must throw";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Col::fixed: initialiser list is too long");
        }
    };
    expect_too_long([] { float2 v{1, 2, 3}; });
    expect_too_long([] { float3 v{1, 2, 3, 4}; });
    expect_too_long([] { float4 v{1, 2, 3, 4, 5}; });
}

TEST(MathVectorTest, CopyIsBoundToItselfAndOutlivesItsSource) {
    auto a = std::make_unique<float3>(float3{1, 2, 3});
    float3 b(*a);
    a.reset();  // a's accessors and storage are gone; b must not reach into them
    EXPECT_EQ(b.x.get(), 1.0f);
    b.y.set(5.0f);
    EXPECT_EQ(b.y.get(), 5.0f);
    EXPECT_EQ(b.column()[1], 5.0f);
}

TEST(MathVectorTest, AssignmentCopiesValuesAndKeepsTargetAccessors) {
    const float3 a{1, 2, 3};
    float3 b;
    b = a;
    b.z.set(2.0f);
    EXPECT_EQ(b.z.get(), 2.0f);
    EXPECT_EQ(a.z.get(), 3.0f);
    EXPECT_EQ(b.x.get(), 1.0f);

    // Move assignment is a copy of the values, too: the source stays unchanged.
    float4 c{9, 9, 9, 9};
    float4 d{1, 2, 3, 4};
    c = std::move(d);
    c.x.set(0.0f);
    EXPECT_EQ(d.x.get(), 1.0f);
    EXPECT_EQ(c.w.get(), 4.0f);
}

TEST(MathVectorTest, RefWritesThroughAndWorksOnConstVectors) {
    float4 v;
    v.w.ref() = 3.0f;
    EXPECT_EQ(v.w.get(), 3.0f);
    // The command encoder reads components of a const argument through ref.
    const float4& view = v;
    EXPECT_EQ(&view.w.ref(), &v.column()[3]);
}

TEST(MathVectorTest, VectorReallocationKeepsEveryElementBoundToItself) {
    // The false-colour levels live in a std::vector; growing it copies elements
    // to new storage, and each copy must answer from its own components.
    std::vector<float3> levels;
    for (int i = 0; i < 40; ++i) levels.push_back(float3{float(i), float(2 * i), float(3 * i)});
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(levels[i].x.get(), float(i));
        EXPECT_EQ(&levels[i].z.ref(), &levels[i].column()[2]);
    }
}

}  // namespace
}  // namespace vorlance::math
