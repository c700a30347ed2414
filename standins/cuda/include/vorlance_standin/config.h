// Configuration of the stand-in's simulated devices, for tests and tools.
//
// The stand-in starts with one device with the defaults below. A test that
// needs other devices (two devices, none, an old compute capability, little
// memory) calls configure_devices before it makes its first context; contexts,
// streams and allocations made earlier keep the device they were made on.
#ifndef VRLN_STANDIN_CONFIG_H
#define VRLN_STANDIN_CONFIG_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace vorlance_standin {

struct DeviceConfig {
    std::string name = "Vorlance CPU stand-in";
    int multiprocessor_count = 16;
    // Compute capability. Half-float textures use 16-bit storage from major 5 on.
    int major = 8;
    int minor = 6;
    int max_threads_per_block = 1024;
    std::array<int, 3> max_threads_dim{1024, 1024, 64};
    std::array<int, 3> max_grid_size{2147483647, 65535, 65535};
    // Also the edge of the square blocks the backend launches.
    int max_blocks_per_multiprocessor = 16;
    int max_texture_1d = 131072;
    std::array<int, 2> max_texture_2d{131072, 65536};
    std::array<int, 3> max_texture_3d{16384, 16384, 16384};
    // Simulated device memory: allocations fail with the out-of-memory code
    // once they would exceed total_memory - reserved_memory.
    std::size_t total_memory = std::size_t{8} << 30;
    std::size_t reserved_memory = 0;
};

// Replaces the list of devices (an empty list simulates a machine without a
// CUDA device). An empty list also returns the driver to its uninitialised
// state, so that after it driver calls other than cuInit fail with
// CUDA_ERROR_NOT_INITIALIZED until cuInit or a runtime call, as in a new
// process.
void configure_devices(const std::vector<DeviceConfig>& devices);
// configure_devices with one device.
void configure_device(const DeviceConfig& device);
// Back to one device with the defaults.
void reset_devices();
// The current list.
std::vector<DeviceConfig> device_configs();
// Bytes currently allocated on a device of the current list (buffers and arrays).
std::size_t allocated_bytes(int device);

// Host threads that run the blocks of a launch (the launching thread included);
// 0 restores the default, the machine's hardware concurrency.
void set_worker_count(unsigned int count);
unsigned int worker_count();

}  // namespace vorlance_standin

#endif
