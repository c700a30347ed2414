#pragma once
// Conversions between LUT kinds and sizes, and the read-back of a 3D LUT.
//
// A conversion never allocates a second texture: it makes an identity of the
// target kind and size and overwrites it in place through the source table
// with one kernel (a Hald source is first re-read as a 3D table). The kernels:
//
//   source \ target  lut_1d                        lut_2d                        lut_3d
//   lut_1d           kernel_resample1DLut_to_1DLut kernel_convert1DLut_to_2DLut  kernel_convert1DLut_to_3DLut
//   lut_2d           kernel_convert2DLut_to_1DLut  kernel_resample2DLut_to_2DLut kernel_convert2DLut_to_3DLut
//   lut_3d, hald     kernel_convert3DLut_to_1DLut  kernel_convert3DLut_to_2DLut  kernel_resample3DLut_to_3DLut
//
// Lookups at float coordinates read with the linear sampler on normalised
// coordinates, where u is taken at texel position u W - 0.5, so 0 and 1 hit
// the first and the last texel and nothing in between corrects the half
// texel. Square 2D lookups correct it themselves, and the 3D-to-3D resample
// maps lattice point onto lattice point (u' = (u (W - 1) + 0.5) / W), so an
// identity resampled to any size stays an identity.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/clut/CLut.h"

namespace vorlance {

// A Hald table re-read as an N x N x N rgba32float 3D table through host
// memory. A failed read-back throws std::runtime_error instead of yielding a
// black table.
class CLutHaldTo3DTransform : public CLut {
public:
    CLutHaldTo3DTransform(const void* command_queue, const CLut& hald);

    const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
    std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
    size_t get_lut_size() const override { return lut_size_; }
    Type get_lut_type() const override { return lut_3d; }

private:
    std::shared_ptr<TextureHolder> texture_;
    size_t lut_size_;
};

// One launch of a conversion kernel: argument 0 the target (read), 1 the
// same target (write), 2 the source; over the target's size.
class CLutTransformFunction : public Function {
public:
    CLutTransformFunction(const void* command_queue, const std::string& kernel_name,
                          const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& target,
                          bool wait_until_completed, const std::string& library_path);
};

class CLutTransform : public CLut {
public:
    // lut_size 0 takes the source's size. The target kind must be lut_1d,
    // lut_2d or lut_3d (std::invalid_argument otherwise); the conversion
    // always waits for its completion. The stream space is kept as a copy:
    // a transform may outlive the state it was made from in a process-wide cache.
    CLutTransform(const void* command_queue, const CLut& source, Type target_type, size_t lut_size,
                  const StreamSpace& space, int tag, bool wait_until_completed, const std::string& library_path);

    const std::shared_ptr<TextureHolder>& get_texture() const override;
    std::shared_ptr<TextureHolder>& get_texture() override;
    size_t get_lut_size() const override { return lut_size_; }
    Type get_lut_type() const override { return type_; }

    const StreamSpace& get_space() const { return space_; }
    int get_tag() const { return tag_; }
    const std::string& get_kernel_name() const { return kernel_name_; }

    // The conversion kernel for a source and a target kind (a Hald source
    // takes the 3D row); empty for a target kind without a conversion.
    static std::string kernel_for(Type source, Type target);

private:
    StreamSpace space_;
    int tag_;
    std::shared_ptr<CLut> identity_;
    size_t lut_size_;
    Type type_;
    std::string kernel_name_;
};

// Copies a 3D LUT texture (4-channel float, edge N) into host memory through
// "kernel_copy_3DLut". A failed read-back throws std::runtime_error.
class CLut3DCopyFunction : public Function {
public:
    using PointCallback = std::function<void(uint32_t index, float r, float g, float b)>;

    CLut3DCopyFunction(const void* command_queue, const std::shared_ptr<TextureHolder>& texture, size_t lut_size,
                       bool wait_until_completed, const std::string& library_path);

    size_t get_lut_size() const { return lut_size_; }
    size_t get_length() const { return length_; }
    // The bytes of one depth slice: get_length() / get_lut_size().
    size_t get_slice_length() const { return lut_size_ == 0 ? 0 : length_ / lut_size_; }
    const std::vector<float>& get_data() const { return data_; }

    // Blue outermost, then green, red innermost (the order of .cube data):
    // index (r + N (g + N b)) x channels and the first three channels there.
    void for_each_point(const PointCallback& callback) const;

private:
    size_t lut_size_;
    size_t length_;
    size_t channels_;
    std::vector<float> data_;
};

}  // namespace vorlance
