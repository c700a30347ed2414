// The gate mask mix-in: what it stores and how its observers are called.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "GpuTest.h"
#include "TextureSupport.h"
#include "vorlance/image/OverscanMask.h"

namespace vorlance {
namespace {

TEST(OverscanMask, StoresTheMaskAndCallsNoObserverItself) {
    OverscanMask carrier;
    EXPECT_EQ(carrier.get_mask(), nullptr);
    int calls = 0;
    carrier.add_observer([&] { ++calls; });
    const auto mask = test::texture(4, 2);
    carrier.set_mask(mask);
    EXPECT_EQ(carrier.get_mask(), mask);
    carrier.set_mask(nullptr);
    EXPECT_EQ(carrier.get_mask(), nullptr);
    EXPECT_EQ(calls, 0);
}

TEST(OverscanMask, ObserversRunInRegistrationOrder) {
    OverscanMask carrier;
    std::string order;
    const std::function<void()> a = [&] { order += "A"; };
    carrier.add_observer(a);
    carrier.add_observer([&] { order += "B"; });
    carrier.add_observer(a);
    for (auto& observer : carrier.get_observers()) observer();
    EXPECT_EQ(order, "ABA");
    // An observer without a target fails the producer's notification there.
    carrier.add_observer(std::function<void()>());
    EXPECT_THROW(
        {
            for (auto& observer : carrier.get_observers()) observer();
        },
        std::bad_function_call);
}

}  // namespace
}  // namespace vorlance
