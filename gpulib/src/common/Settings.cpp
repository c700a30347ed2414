/*
 * Holds the process-wide defaults: plain values as atomics, and two paths, each behind its own
 * mutex.
 */
#include "vorlance/gpu/Settings.h"

#include <mutex>
#include <utility>

namespace vorlance {

// Read when a derived-texture operation starts its kernel, so a change affects later operations
// only.
std::atomic<bool> default_wait_until_completed{false};

std::atomic<TextureDesc::PixelFormat> working_pixel_format{TextureDesc::rgba16float};

// Indexed by the numeric value of TextureDesc::Type, so the entries must follow the order of that
// enum.
std::array<std::atomic<TextureDesc::PixelFormat>, 3> texture_pixel_format_defaults{
    TextureDesc::rgba32float, TextureDesc::rgba32float, TextureDesc::rgba32float};

namespace {

// A function-local static so that a program may set the path from the
// constructor of another static object without meeting an unbuilt string.
struct LibraryPath {
    std::mutex mutex;
    std::string path;
};

LibraryPath& library_path() {
    static LibraryPath instance;
    return instance;
}

LibraryPath& installed_programs_path() {
    static LibraryPath instance;
    return instance;
}

}  // namespace

// Returns a copy made under the lock; a reference would let the caller read the string while
// another thread replaces it.
std::string gpu_library_path() {
    auto& holder = library_path();
    std::lock_guard lock(holder.mutex);
    return holder.path;
}

// The string is taken by value and moved in, so the caller's copying happens before the lock is
// held.
void set_gpu_library_path(std::string path) {
    auto& holder = library_path();
    std::lock_guard lock(holder.mutex);
    holder.path = std::move(path);
}

std::string gpu_installed_programs_path() {
    auto& holder = installed_programs_path();
    std::lock_guard lock(holder.mutex);
    return holder.path;
}

void set_gpu_installed_programs_path(std::string path) {
    auto& holder = installed_programs_path();
    std::lock_guard lock(holder.mutex);
    holder.path = std::move(path);
}

}  // namespace vorlance
