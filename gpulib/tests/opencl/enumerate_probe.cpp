// Prints what clHelper::getAllDevices finds in this process's OpenCL setup:
// "platforms <count>", then one line per device ("<platform index> <name>"),
// or "error: <message>".
// The platform tests run it with their own OCL_ICD_VENDORS folder, which the
// ICD loader reads once per process.
#include <cstdio>
#include <exception>

#include "vorlance/gpu/opencl/clHelper.h"

int main() {
    try {
        const auto devices = vorlance::clHelper::getAllDevices();
        std::printf("platforms %u\n", vorlance::clHelper::getNumPlatforms());
        for (const auto& device : devices) {
            std::printf("%llu %s\n", static_cast<unsigned long long>(device->platformIndex), device->name.c_str());
        }
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
    }
    return 0;
}
