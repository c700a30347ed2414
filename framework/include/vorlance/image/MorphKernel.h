#pragma once
// Morphology as a separable square filter repeated a number of times: per
// iteration a horizontal pass into a half-float intermediate and a vertical
// pass into the destination, each over 2 size + 1 texels, so one iteration
// covers the (2 size + 1) x (2 size + 1) square around a texel and n
// iterations reach n size texels.
//
//   DilateKernel(queue, mask, grown, 3, 2).process();
//
// DilateKernel keeps the component-wise maximum (never below 0), ErodeKernel
// the minimum (never above 1), SaturationAverage each texel's CIE L* with the
// mean a* and b* of the taps. All filter alpha too, except SaturationAverage,
// which keeps the centre's.

#include <cstddef>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Settings.h"

namespace vorlance {

class MorphKernel : public Kernel {
public:
    MorphKernel(const void* command_queue, const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, size_t size, size_t iterations,
                bool wait_until_completed, const std::string& library_path);
    ~MorphKernel() override;

    size_t get_size() const { return size_; }
    size_t get_iterations() const { return iterations_; }

    using Kernel::process;
    // The iterations, the next reading the destination; source and
    // destination may be one texture. With 0 iterations the source is copied
    // into the destination unfiltered. Without a source or a destination it
    // throws std::runtime_error.
    void process() override;

private:
    size_t size_;
    size_t iterations_;
};

class DilateKernel : public MorphKernel {
public:
    DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, size_t size, size_t iterations,
                 bool wait_until_completed = default_wait_until_completed.load(),
                 const std::string& library_path = std::string());
};

class ErodeKernel : public MorphKernel {
public:
    ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, size_t size, size_t iterations,
                bool wait_until_completed = default_wait_until_completed.load(),
                const std::string& library_path = std::string());
};

class SaturationAverage : public MorphKernel {
public:
    SaturationAverage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, size_t size, size_t iterations,
                      bool wait_until_completed = default_wait_until_completed.load(),
                      const std::string& library_path = std::string());
};

}  // namespace vorlance
