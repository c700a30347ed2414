// Module files, kernel lookup and launches of the CUDA stand-in.
//
// A module file is opened only after its ELF section table shows the
// stand-in's marker section, read from the same open file descriptor that is
// then handed to the dynamic loader, so no other file's initialisation code
// ever runs (a real fatbin, a text file or an unrelated shared library is
// refused with CUDA_ERROR_INVALID_IMAGE).
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "state.h"

using namespace vorlance_standin::impl;

CUmod_st::~CUmod_st() {
    functions.clear();
    if (library) dlclose(library);
    if (descriptor >= 0) close(descriptor);
}

namespace {

bool read_at(int fd, void* out, std::size_t size, std::uint64_t offset, std::uint64_t file_size) {
    if (offset > file_size || size > file_size - offset) return false;
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// True when the open file is a 64-bit ELF shared object with the marker
// section of a stand-in module.
bool has_module_marker(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Elf64_Ehdr eh{};
    if (!read_at(fd, &eh, sizeof eh, 0, size)) return false;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_type != ET_DYN)
        return false;
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum) return false;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!read_at(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), eh.e_shoff, size)) return false;
    const Elf64_Shdr& names = sections[eh.e_shstrndx];
    if (names.sh_size > size) return false;
    std::string strtab(names.sh_size, '\0');
    if (!read_at(fd, strtab.data(), strtab.size(), names.sh_offset, size)) return false;
    const std::string wanted = VRLN_STANDIN_MODULE_SECTION;
    const std::string marker = VRLN_STANDIN_MODULE_MARKER;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= strtab.size()) continue;
        if (std::strncmp(strtab.c_str() + s.sh_name, wanted.c_str(), strtab.size() - s.sh_name) != 0) continue;
        if (s.sh_type != SHT_PROGBITS || s.sh_size < marker.size()) return false;
        std::string content(marker.size(), '\0');
        return read_at(fd, content.data(), content.size(), s.sh_offset, size) && content == marker;
    }
    return false;
}

// ---- The pool of host threads that runs the blocks of a launch.

struct Job {
    const vrln_standin_kernel_entry* entry = nullptr;
    const unsigned char* params = nullptr;
    vrln_standin_launch launch{};
    unsigned long long total = 0;
    unsigned long long chunk = 1;
    std::atomic<unsigned long long> next{0};
    std::atomic<unsigned long long> remaining{0};
    std::atomic<int> fault{0};
    std::atomic<int> users{0};  // pool threads inside the job; they join it under the pool mutex
};

void work_on(Job& job) {
    for (;;) {
        const unsigned long long first = job.next.fetch_add(job.chunk);
        if (first >= job.total) return;
        const unsigned long long end = std::min(job.total, first + job.chunk);
        vrln_standin_fault = 0;
        job.entry->run(job.params, &job.launch, first, end);
        if (vrln_standin_fault) job.fault.store(vrln_standin_fault);
        job.remaining.fetch_sub(end - first);
    }
}

// Spins for up to about the given time while done() is false; true when it
// became true. The film pipeline launches kernel after kernel, so threads that
// keep looking for a little while avoid a sleep and a wake-up per launch.
template <class Done>
bool spin_until(Done done, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (unsigned i = 1;; ++i) {
        if (done()) return true;
        __builtin_ia32_pause();
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
    }
}

class Pool {
public:
    // Runs a job with threads - 1 pool threads and the caller.
    void run(Job& job) {
        std::shared_lock config(config_mutex_);
        ensure_started();
        if (threads_.empty() || job.total <= 1) {
            work_on(job);
            return;
        }
        const unsigned long long chunks = (job.total + job.chunk - 1) / job.chunk;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(&job);
            queued_.fetch_add(1);
        }
        const auto helpers = static_cast<std::size_t>(std::min<unsigned long long>(chunks - 1, threads_.size()));
        if (helpers >= threads_.size()) {
            work_cv_.notify_all();
        } else {
            for (std::size_t i = 0; i < helpers; ++i) work_cv_.notify_one();
        }
        work_on(job);
        {
            std::lock_guard lock(mutex_);
            remove(&job);  // no pool thread can join the job after this
        }
        auto finished = [&] { return job.users.load() == 0 && job.remaining.load() == 0; };
        if (spin_until(finished, std::chrono::microseconds(200))) return;
        std::unique_lock lock(mutex_);
        done_cv_.wait(lock, finished);
    }

    unsigned int size() {
        std::shared_lock config(config_mutex_);
        return wanted_;
    }

    void resize(unsigned int count) {
        std::unique_lock config(config_mutex_);
        stop();
        wanted_ = count == 0 ? default_count() : count;
    }

    ~Pool() = delete;  // lives until the process exits; see pool()

private:
    static unsigned int default_count() { return std::max(1u, std::thread::hardware_concurrency()); }

    void ensure_started() {
        std::call_once(*started_, [this] {
            stopping_ = false;
            for (unsigned int i = 1; i < wanted_; ++i) threads_.emplace_back([this] { loop(); });
        });
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_cv_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
        started_ = std::make_unique<std::once_flag>();
    }

    void remove(Job* job) {
        auto it = std::find(jobs_.begin(), jobs_.end(), job);
        if (it != jobs_.end()) {
            jobs_.erase(it);
            queued_.fetch_sub(1);
        }
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty() && !stopping_) {
                lock.unlock();
                spin_until([&] { return queued_.load() > 0; }, std::chrono::microseconds(100));
                lock.lock();
            }
            work_cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            Job* job = jobs_.front();
            job->users.fetch_add(1);
            lock.unlock();
            work_on(*job);
            lock.lock();
            remove(job);  // nothing left to claim
            if (job->users.fetch_sub(1) == 1) done_cv_.notify_all();
        }
    }

    std::shared_mutex config_mutex_;
    std::unique_ptr<std::once_flag> started_ = std::make_unique<std::once_flag>();
    unsigned int wanted_ = default_count();  // written only under the exclusive config lock
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::deque<Job*> jobs_;
    std::atomic<int> queued_{0};
    bool stopping_ = false;
};

Pool& pool() {
    // Never destroyed: pool threads must not be joined while static destructors
    // of the process run.
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

namespace vorlance_standin {

void set_worker_count(unsigned int count) {
    pool().resize(count);
}

unsigned int worker_count() {
    const unsigned int n = pool().size();
    return n == 0 ? std::max(1u, std::thread::hardware_concurrency()) : n;
}

}  // namespace vorlance_standin

namespace vorlance_standin::impl {

int run_grid(const vrln_standin_kernel_entry* entry, const unsigned char* params, const vrln_standin_launch& launch) {
    Job job;
    job.entry = entry;
    job.params = params;
    job.launch = launch;
    job.total = static_cast<unsigned long long>(launch.grid[0]) * launch.grid[1] * launch.grid[2];
    const unsigned long long workers = std::max(1u, worker_count());
    // Four chunks per worker balance uneven blocks without making the shared
    // counter hot.
    job.chunk = std::max(1ull, job.total / (workers * 4));
    job.remaining.store(job.total);
    pool().run(job);
    return job.fault.load();
}

namespace {

struct ParallelTask {
    void (*task)(void* context, unsigned long long first, unsigned long long end);
    void* context;
};

void run_task(const unsigned char* params, const vrln_standin_launch*, unsigned long long first,
              unsigned long long end) {
    const auto* t = reinterpret_cast<const ParallelTask*>(params);
    t->task(t->context, first, end);
}

struct RowCopy {
    unsigned char* target;
    std::size_t target_pitch;
    const unsigned char* source;
    std::size_t source_pitch;
    std::size_t row_bytes;
};

void copy_row_range(void* context, unsigned long long first, unsigned long long end) {
    const auto* c = static_cast<const RowCopy*>(context);
    if (c->target_pitch == c->row_bytes && c->source_pitch == c->row_bytes) {
        std::memcpy(c->target + first * c->row_bytes, c->source + first * c->row_bytes, (end - first) * c->row_bytes);
        return;
    }
    for (unsigned long long row = first; row < end; ++row) {
        std::memcpy(c->target + row * c->target_pitch, c->source + row * c->source_pitch, c->row_bytes);
    }
}

}  // namespace

void run_parallel(unsigned long long count,
                  void (*task)(void* context, unsigned long long first, unsigned long long end), void* context) {
    if (count == 0) return;
    static const vrln_standin_kernel_entry entry{
        "vrln_standin_parallel_task", 0, nullptr, nullptr, 0, &run_task, nullptr};
    const ParallelTask t{task, context};
    Job job;
    job.entry = &entry;
    job.params = reinterpret_cast<const unsigned char*>(&t);
    job.launch = vrln_standin_launch{{1, 1, 1}, {1, 1, 1}};
    job.total = count;
    const unsigned long long workers = std::max(1u, worker_count());
    job.chunk = std::max(1ull, count / (workers * 4));
    job.remaining.store(count);
    pool().run(job);
}

void copy_rows(unsigned char* target, std::size_t target_pitch, const unsigned char* source, std::size_t source_pitch,
               std::size_t row_bytes, std::size_t rows) {
    RowCopy copy{target, target_pitch, source, source_pitch, row_bytes};
    // Below a megabyte the threads would cost more than they save.
    if (rows < 2 || row_bytes * rows < (std::size_t{1} << 20)) {
        copy_row_range(&copy, 0, rows);
        return;
    }
    run_parallel(rows, &copy_row_range, &copy);
}

}  // namespace vorlance_standin::impl

extern "C" {

CUresult cuModuleLoad(CUmodule* module, const char* fname) {
    if (!module || !fname) return CUDA_ERROR_INVALID_VALUE;
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = driver_context(ctx)) return r;
    const int fd = open(fname, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return CUDA_ERROR_FILE_NOT_FOUND;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a folder, a device
        close(fd);
        return CUDA_ERROR_FILE_NOT_FOUND;
    }
    if (!has_module_marker(fd)) {
        close(fd);
        return CUDA_ERROR_INVALID_IMAGE;
    }
    // One load at a time: a module's kernel list is built by its static
    // initialisers during its first dlopen and read right after.
    static std::mutex load_mutex;
    std::lock_guard load_lock(load_mutex);
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fd);
    void* library = dlopen(fd_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        close(fd);
        return CUDA_ERROR_SHARED_OBJECT_INIT_FAILED;
    }
    auto mod = std::make_shared<CUmod_st>();
    mod->context = ctx.get();
    mod->library = library;
    mod->descriptor = fd;
    auto list = reinterpret_cast<vrln_standin_module_kernels_fn>(dlsym(library, VRLN_STANDIN_MODULE_SYMBOL));
    if (!list) return CUDA_ERROR_INVALID_IMAGE;
    unsigned int abi = 0;
    for (const vrln_standin_kernel_entry* e = list(&abi); e; e = e->next) {
        auto f = std::make_unique<CUfunc_st>();
        f->module = mod.get();
        f->entry = e;
        mod->functions.push_back(std::move(f));
    }
    if (abi != VRLN_STANDIN_MODULE_ABI) return CUDA_ERROR_INVALID_IMAGE;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& f : mod->functions) r.functions.emplace(f.get(), mod);
    r.modules.emplace(mod.get(), mod);
    *module = mod.get();
    return CUDA_SUCCESS;
}

CUresult cuModuleLoadData(CUmodule* module, const void* image) {
    if (!module || !image) return CUDA_ERROR_INVALID_VALUE;
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = driver_context(ctx)) return r;
    return CUDA_ERROR_INVALID_IMAGE;
}

CUresult cuModuleUnload(CUmodule hmod) {
    if (!registry().driver_initialised.load()) return CUDA_ERROR_NOT_INITIALIZED;
    std::shared_ptr<CUmod_st> doomed;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.modules.find(hmod);
    if (it == r.modules.end()) return CUDA_ERROR_INVALID_HANDLE;
    doomed = std::move(it->second);
    r.modules.erase(it);
    for (const auto& f : doomed->functions) r.functions.erase(f.get());
    return CUDA_SUCCESS;
}

CUresult cuModuleGetFunction(CUfunction* hfunc, CUmodule hmod, const char* name) {
    if (!registry().driver_initialised.load()) return CUDA_ERROR_NOT_INITIALIZED;
    if (!hfunc || !name) return CUDA_ERROR_INVALID_VALUE;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.modules.find(hmod);
    if (it == r.modules.end()) return CUDA_ERROR_INVALID_HANDLE;
    for (const auto& f : it->second->functions) {
        if (std::strcmp(f->entry->name, name) == 0) {
            *hfunc = f.get();
            return CUDA_SUCCESS;
        }
    }
    return CUDA_ERROR_NOT_FOUND;
}

// The offsets are those of the buffer cuLaunchKernel copies the parameters
// into: each parameter at the next multiple of its alignment, as the device
// compiler lays out a kernel's parameter list.
CUresult cuFuncGetParamInfo(CUfunction func, size_t paramIndex, size_t* paramOffset, size_t* paramSize) {
    if (!registry().driver_initialised.load()) return CUDA_ERROR_NOT_INITIALIZED;
    if (!paramOffset) return CUDA_ERROR_INVALID_VALUE;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.functions.find(func) == r.functions.end()) return CUDA_ERROR_INVALID_HANDLE;
    const vrln_standin_kernel_entry* entry = func->entry;
    if (paramIndex >= entry->param_count) return CUDA_ERROR_INVALID_VALUE;
    *paramOffset = entry->param_offsets[paramIndex];
    if (paramSize) *paramSize = entry->param_sizes[paramIndex];
    return CUDA_SUCCESS;
}

CUresult cuLaunchKernel(CUfunction f, unsigned int gridDimX, unsigned int gridDimY, unsigned int gridDimZ,
                        unsigned int blockDimX, unsigned int blockDimY, unsigned int blockDimZ,
                        unsigned int sharedMemBytes, CUstream hStream, void** kernelParams, void** extra) {
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = driver_context(ctx)) return r;
    std::shared_ptr<CUmod_st> mod;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.functions.find(f);
        if (it == r.functions.end()) return CUDA_ERROR_INVALID_HANDLE;
        mod = it->second;
    }
    if (mod->context != ctx.get()) return CUDA_ERROR_INVALID_HANDLE;
    const auto& c = ctx->device->config;
    const unsigned long long threads = static_cast<unsigned long long>(blockDimX) * blockDimY * blockDimZ;
    if (gridDimX == 0 || gridDimY == 0 || gridDimZ == 0 || threads == 0) return CUDA_ERROR_INVALID_VALUE;
    if (threads > static_cast<unsigned long long>(c.max_threads_per_block) ||
        blockDimX > static_cast<unsigned int>(c.max_threads_dim[0]) ||
        blockDimY > static_cast<unsigned int>(c.max_threads_dim[1]) ||
        blockDimZ > static_cast<unsigned int>(c.max_threads_dim[2]) ||
        gridDimX > static_cast<unsigned int>(c.max_grid_size[0]) ||
        gridDimY > static_cast<unsigned int>(c.max_grid_size[1]) ||
        gridDimZ > static_cast<unsigned int>(c.max_grid_size[2]))
        return CUDA_ERROR_INVALID_VALUE;
    // Kernels of this system use no shared memory and no launch-parameter
    // buffers; the stand-in offers neither.
    if (sharedMemBytes != 0 || extra != nullptr) return CUDA_ERROR_NOT_SUPPORTED;
    const vrln_standin_kernel_entry* entry = nullptr;
    for (const auto& fn : mod->functions)
        if (fn.get() == f) entry = fn->entry;
    if (!entry) return CUDA_ERROR_INVALID_HANDLE;
    if (entry->param_count > 0 && !kernelParams) return CUDA_ERROR_INVALID_VALUE;

    // The driver copies each parameter by the kernel's declared size from the
    // caller's pointers; after that the caller's values may change.
    alignas(16) unsigned char small[512];
    std::vector<unsigned char> large;
    unsigned char* params = small;
    if (entry->param_buffer_size > sizeof small) {
        large.resize(entry->param_buffer_size + 16);
        params = large.data() + (16 - reinterpret_cast<std::uintptr_t>(large.data()) % 16) % 16;
    }
    for (unsigned int i = 0; i < entry->param_count; ++i) {
        if (!kernelParams[i]) return CUDA_ERROR_INVALID_VALUE;
        std::memcpy(params + entry->param_offsets[i], kernelParams[i], entry->param_sizes[i]);
    }
    StreamGuard guard;
    if (CUresult r = lock_stream(ctx, hStream, guard)) return r;
    const vrln_standin_launch launch{{gridDimX, gridDimY, gridDimZ}, {blockDimX, blockDimY, blockDimZ}};
    const int fault = run_grid(entry, params, launch);
    return fault ? static_cast<CUresult>(fault) : CUDA_SUCCESS;
}

}  // extern "C"
