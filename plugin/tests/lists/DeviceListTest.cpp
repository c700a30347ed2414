// The Device pop-up over the CUDA stand-in's simulated devices.

#include <gtest/gtest.h>

#include "vorlance/plugin/Lists.h"
#include "vorlance_standin/config.h"

namespace vorlance::plugin {
namespace {

TEST(DeviceControls, OneItemPerDeviceName) {
    const struct {
        std::vector<std::string> names;
        const char* items;
    } cases[] = {
        {{}, ""},
        {{"Device A"}, "Device A"},
        {{"Device A", "Device | B"}, "Device A | Device / B"},
    };
    for (const auto& c : cases) {
        const DeviceControls devices(c.names);
        EXPECT_EQ(devices.device_items(), c.items);
        EXPECT_EQ(devices.device_count(), int32_t(c.names.size()));
    }
}

// The device cache is made once per process, on the first question.
TEST(DeviceControls, TheDeviceCacheInItsOrder) {
    vorlance_standin::DeviceConfig first;
    first.name = "Stand-in one";
    vorlance_standin::DeviceConfig second;
    second.name = "Stand-in two";
    vorlance_standin::configure_devices({first, second});
    EXPECT_EQ(gpu_device_names(), (std::vector<std::string>{"Stand-in one", "Stand-in two"}));
}

}  // namespace
}  // namespace vorlance::plugin
