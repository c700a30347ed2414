#include "vorlance/gpu/cuda/Function.h"

#include <cuda_runtime.h>

#include <climits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "vorlance/foundation/Hash.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/cuda/CommandEncoder.h"
#include "vorlance/gpu/cuda/Context.h"
#include "vorlance/gpu/cuda/ErrorText.h"

namespace vorlance {

namespace cuda {

namespace {

constexpr const char* source_file = "src/platforms/cuda/Function";

// A kernel and the number of parameters it declares, read from the driver
// once when the kernel is first looked up.
struct KernelRecord {
    CUfunction function = nullptr;
    size_t parameter_count = 0;
};

struct Caches {
    std::mutex mutex;
    std::unordered_map<const void*, std::unordered_map<std::string, KernelRecord>> kernels;
    std::unordered_map<const void*, std::unordered_map<uint64_t, CUmodule>> modules;
};

// Never destroyed: modules stay loaded and kernel handles valid until the
// process ends, also for functions that static destructors still launch.
Caches& caches() {
    static Caches* instance = new Caches();
    return *instance;
}

// Releases an event on every way out of a waiting launch.
struct EventGuard {
    cudaEvent_t event = nullptr;
    ~EventGuard() {
        if (event != nullptr) cudaEventDestroy(event);
    }
};

unsigned int launch_dimension(size_t value, const std::string& kernel_name) {
    if (value > UINT_MAX) {
        throw std::runtime_error("Launch of kernel " + kernel_name +
                                 " exceeds the grid limits: " + std::to_string(value));
    }
    return static_cast<unsigned int>(value);
}

// The driver answers CUDA_ERROR_INVALID_VALUE for the first index at or beyond
// the kernel's parameter count, so counting up to that answer gives the count.
size_t count_parameters(CUfunction kernel, const std::string& kernel_name) {
    for (size_t index = 0;; ++index) {
        size_t offset = 0;
        const CUresult result = cuFuncGetParamInfo(kernel, index, &offset, nullptr);
        if (result == CUDA_ERROR_INVALID_VALUE) return index;
        check_cuda(result, source_file, __LINE__, kernel_name, "cuFuncGetParamInfo(kernel, index, &offset, nullptr)");
    }
}

}  // namespace

Function::Function(Context* command, const std::string& kernel_name, const std::string& library_path)
    : command_(command), kernel_name_(kernel_name), library_path_(library_path) {
    CurrentContext scope(*command_);
    max_threads_per_block_ = command_->get_max_threads_per_block();

    auto& cache = caches();
    std::lock_guard lock(cache.mutex);
    const void* queue = command_->get_command_queue();

    auto& kernels = cache.kernels[queue];
    if (auto hit = kernels.find(kernel_name_); hit != kernels.end()) {
        kernel_ = hit->second.function;
        parameter_count_ = hit->second.parameter_count;
        scope.pop();
        return;
    }

    const std::string p_path = library_path_.empty() ? gpu_library_path() : library_path_;
    if (p_path.empty()) {
        // No module data is built into the programs, so there is nothing to
        // fall back to.
        throw std::runtime_error("Could not find path to CUDA module for '" + kernel_name_ + "'");
    }

    const uint64_t key = fnv1a64(p_path);
    auto& modules = cache.modules[queue];
    CUmodule module = nullptr;
    if (auto found = modules.find(key); found != modules.end() && found->second != nullptr) {
        module = found->second;
    } else {
        try {
            check_cuda(cuModuleLoad(&module, p_path.c_str()), source_file, __LINE__, "",
                       "cuModuleLoad(&module, p_path.c_str())");
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string(e.what()) + " module: " + p_path);
        }
        modules[key] = module;
    }

    try {
        check_cuda(cuModuleGetFunction(&kernel_, module, kernel_name_.c_str()), source_file, __LINE__, "",
                   "cuModuleGetFunction(&kernel_, module, kernel_name_.c_str())");
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + " kernel: " + kernel_name_);
    }
    parameter_count_ = count_parameters(kernel_, kernel_name_);
    kernels[kernel_name_] = KernelRecord{kernel_, parameter_count_};
    scope.pop();
}

vorlance::CommandEncoder::ComputeSize Function::ask_compute_size(size_t width, size_t height, size_t depth) {
    auto encoder = std::make_shared<cuda::CommandEncoder>(kernel_, this);
    return encoder->ask_compute_size(width, height, depth);
}

void Function::execute(const std::function<vorlance::CommandEncoder::Size(vorlance::CommandEncoder&)>& binder,
                       bool wait) {
    if (!binder) throw std::bad_function_call();
    CurrentContext scope(*command_);
    auto encoder = std::make_shared<cuda::CommandEncoder>(kernel_, this);
    const vorlance::CommandEncoder::Size size = binder(*encoder);
    encoder->check_arguments();
    // Nothing to cover: an empty launch is no launch, as in the OpenCL
    // backend. The driver refuses a grid with a zero dimension, so a kernel
    // run over an empty extent would otherwise fail on one backend only.
    if (size.width == 0 || size.height == 0 || size.depth == 0) {
        scope.pop();
        return;
    }
    const vorlance::CommandEncoder::ComputeSize compute_size = encoder->ask_compute_size(size);

    const unsigned int grid[3] = {launch_dimension(compute_size.grid.width, kernel_name_),
                                  launch_dimension(compute_size.grid.height, kernel_name_),
                                  launch_dimension(compute_size.grid.depth, kernel_name_)};
    const unsigned int block[3] = {launch_dimension(compute_size.block.width, kernel_name_),
                                   launch_dimension(compute_size.block.height, kernel_name_),
                                   launch_dimension(compute_size.block.depth, kernel_name_)};
    CUstream stream = command_->get_cu_command_queue();
    check_cuda(cuLaunchKernel(kernel_, grid[0], grid[1], grid[2], block[0], block[1], block[2], 0, stream,
                              encoder->args_.data(), nullptr),
               source_file, __LINE__, kernel_name_,
               "cuLaunchKernel( kernel_, compute_size.grid.width, compute_size.grid.height, "
               "compute_size.grid.depth, compute_size.block.width, compute_size.block.height, "
               "compute_size.block.depth, 0, command_->get_cu_command_queue(), encoder->args_.data(), nullptr)");

    if (wait) {
        // The event goes on the command's own stream: a non-blocking stream a
        // host hands in does not wait for the default stream, so an event there
        // could complete before this kernel has run.
        EventGuard stop;
        check_cuda(cudaEventCreate(&stop.event), source_file, __LINE__, kernel_name_, "cudaEventCreate(&stop)");
        check_cuda(cudaEventRecord(stop.event, stream), source_file, __LINE__, kernel_name_,
                   "cudaEventRecord(stop, command_->get_cu_command_queue())");
        check_cuda(cudaEventSynchronize(stop.event), source_file, __LINE__, kernel_name_, "cudaEventSynchronize(stop)");
    }
    scope.pop();
}

}  // namespace cuda

// ---- The public object model over the CUDA state.

Command::Command(const void* command_queue, bool wait_until_completed)
    : impl_(std::make_shared<impl::Command>(command_queue, wait_until_completed)) {}

void Command::set_wait_completed(bool wait_until_completed) {
    impl_->wait_until_completed = wait_until_completed;
}

bool Command::get_wait_completed() const {
    return impl_->wait_until_completed;
}

TextureSize Command::get_max_texture_size(TextureDesc::Type type) const {
    return impl_->context.get_max_texture_size(type);
}

const void* Command::get_command_queue() const {
    return impl_->context.get_command_queue();
}

Function::Function(const void* command_queue, const std::string& kernel_name, bool wait_until_completed,
                   const std::string& library_path)
    : Command(command_queue, wait_until_completed),
      function_impl_(std::make_shared<impl::Function>(&impl_->context, kernel_name, library_path)) {}

size_t Function::get_block_max_size() const {
    return function_impl_->get_block_max_size();
}

CommandEncoder::ComputeSize Function::ask_compute_size(size_t width, size_t height, size_t depth) const {
    return function_impl_->ask_compute_size(width, height, depth);
}

void Function::execute(const Binder& binder) {
    function_impl_->execute(binder, impl_->wait_until_completed);
}

const std::string& Function::get_name() const {
    return function_impl_->get_name();
}

const std::string& Function::get_library_path() const {
    return function_impl_->get_library_path();
}

}  // namespace vorlance
