/*
 * Helpers shared by the GPU tests: scratch folders, captured error messages, texture descriptors
 * and buffers of 32-bit words. Buffers are filled from host memory and read back as words, and the
 * float reader builds on the word reader.
 */
#include "GpuTest.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "vorlance/gpu/MemoryHolder.h"

namespace vorlance::test {

std::string scratch_folder(const std::string& name) {
    const char* root = std::getenv("VORLANCE_TEST_TMP");
    // An unset or empty variable falls back to vorlance_gpu in the system's temporary folder.
    const std::filesystem::path base = root && *root ? root : std::filesystem::temp_directory_path() / "vorlance_gpu";
    const std::filesystem::path folder = base / name;
    std::filesystem::create_directories(folder);
    return folder.string();
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        // Only exceptions derived from std::exception become text; others pass through to the
        // caller.
        return e.what();
    }
    return "no error";
}

TextureDesc texture_desc(size_t width, size_t height, size_t depth, TextureDesc::PixelFormat format) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.pixel_format = format;
    desc.type = TextureDesc::type_for_size(width, height, depth);
    return desc;
}

std::shared_ptr<MemoryHolder> words(const void* queue, size_t count, uint32_t fill) {
    const std::vector<uint32_t> initial(count, fill);
    return MemoryHolder::Make(queue, initial.data(), count * sizeof(uint32_t));
}

std::vector<uint32_t> read_words(const std::shared_ptr<MemoryHolder>& buffer) {
    std::vector<uint32_t> values(buffer->get_length() / sizeof(uint32_t));
    // get_bytes gives a true value on failure, which becomes an exception here so that unread
    // zeros are not taken for results.
    if (buffer->get_bytes(values.data(), buffer->get_length())) throw std::runtime_error("the words were not read");
    return values;
}

std::vector<float> read_floats(const std::shared_ptr<MemoryHolder>& buffer) {
    const std::vector<uint32_t> values = read_words(buffer);
    std::vector<float> floats(values.size());
    // Copies bits and converts nothing: the word 0x3F800000 becomes 1.0f.
    std::memcpy(floats.data(), values.data(), values.size() * sizeof(float));
    return floats;
}

}  // namespace vorlance::test
