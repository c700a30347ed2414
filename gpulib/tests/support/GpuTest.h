#pragma once
// What the GPU library's tests share, whichever backend a test program is
// linked with: the one command queue helper, the backend's name, the probe
// kernels, a scratch folder and the text of a thrown error.
//
// A test of the library's neutral API is one source built once per backend
// (vorlance_add_gpu_test in gpulib/CMakeLists.txt); where the backends answer
// differently by design (a message text, the launch geometry), the test asks
// is_cuda() or the library for the expected value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/gpu/TextureDesc.h"

namespace vorlance {
class MemoryHolder;
}

namespace vorlance::test {

// "CUDA" (the CPU stand-in) or "OpenCL" (PoCL).
const char* backend_name();
bool is_cuda();

// A command queue of the program's device cache, borrowed once per process and
// per device: device 0 is the default device. The CUDA test programs run over
// two stand-in devices, 0 with compute capability 8.6 (half floats in 16-bit
// texture channels) and 1 with 4.0 (half floats in 32-bit channels); the
// OpenCL ones over PoCL's one device.
const void* queue(int device = 0);
// A further queue in the context of queue(0), which no cache of the library has
// seen yet (the kernel and program caches are keyed by queue). It lives until
// the process ends.
const void* fresh_queue();

// OpenCL: waits until every queue queue() and fresh_queue() handed out has run
// all it was given (the test programs call it once their tests are done).
void finish_queues();

// A command queue in a context of its own on device 0, made with the
// runtime's own calls as a host application makes its queues, for tests of
// what the caches keep for a queue that is released and made again.
// release() publishes the queue's release (vorlance/gpu/QueueRelease.h), as
// its owner must, then destroys the queue and its context; remake() makes a
// new pair, which the runtime may place at the old queue's address (PoCL
// does). The destructor releases a queue still held.
class OwnQueue {
public:
    OwnQueue();
    ~OwnQueue();
    OwnQueue(const OwnQueue&) = delete;
    OwnQueue& operator=(const OwnQueue&) = delete;

    const void* get() const { return queue_; }
    const void* context() const { return context_; }
    void release();
    // release() when a queue is held, then a new queue in a new context.
    void remake();
    // As a host that says nothing of it: the queue and its context destroyed
    // without a release notice, then a new pair (mostly at the old queue's
    // address).
    void remake_unannounced();

private:
    void make();
    // Destroys the queue and its context, if held, without a notice.
    void destroy();
    void* context_ = nullptr;
    const void* queue_ = nullptr;
};

// The library path of the probe kernels of gpulib/tests/objects/probe_objects.cl
// (the stand-in module file, or the name of the OpenCL source this program
// carries).
std::string probe_library();

// A folder of this test run (under VORLANCE_TEST_TMP), made on demand.
std::string scratch_folder(const std::string& name = "scratch");

// The message of the exception `f` throws, or "no error" when it returns.
std::string error_of(const std::function<void()>& f);

// A texture of that size and format, its type following from the sizes.
TextureDesc texture_desc(size_t width, size_t height, size_t depth, TextureDesc::PixelFormat format);

// A device buffer of 32-bit words on the queue, filled with `fill`, and its
// contents read back.
std::shared_ptr<MemoryHolder> words(const void* queue, size_t count, uint32_t fill = 0xDEADBEEFu);
std::vector<uint32_t> read_words(const std::shared_ptr<MemoryHolder>& buffer);
std::vector<float> read_floats(const std::shared_ptr<MemoryHolder>& buffer);

}  // namespace vorlance::test
