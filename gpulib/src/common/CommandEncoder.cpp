#include "vorlance/gpu/CommandEncoder.h"

#include "vorlance/gpu/Texture.h"

namespace vorlance {

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(const std::shared_ptr<TextureHolder>& texture) const {
    return ask_compute_size(texture->get_width(), texture->get_height(), texture->get_depth());
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(Size size) const {
    return ask_compute_size(size.width, size.height, size.depth);
}

namespace {

template <class Vector>
uint32_t lane(const Vector& v, unsigned i) {
    return v[i] != 0 ? 1u : 0u;
}

}  // namespace

void CommandEncoder::set(const math::bool4& value, int index) {
    math::uint4 lanes;
    for (unsigned i = 0; i < 4; ++i) lanes[i] = lane(value, i);
    set(lanes, index);
}

void CommandEncoder::set(const math::bool3& value, int index) {
    math::uint3 lanes;
    for (unsigned i = 0; i < 3; ++i) lanes[i] = lane(value, i);
    set(lanes, index);
}

void CommandEncoder::set(const math::bool2& value, int index) {
    math::uint2 lanes;
    for (unsigned i = 0; i < 2; ++i) lanes[i] = lane(value, i);
    set(lanes, index);
}

void CommandEncoder::set(uint32_t value, int index) {
    set(&value, sizeof value, index);
}
void CommandEncoder::set(uint16_t value, int index) {
    set(&value, sizeof value, index);
}
void CommandEncoder::set(uint8_t value, int index) {
    set(&value, sizeof value, index);
}
void CommandEncoder::set(int value, int index) {
    set(&value, sizeof value, index);
}
void CommandEncoder::set(int16_t value, int index) {
    set(&value, sizeof value, index);
}
void CommandEncoder::set(int8_t value, int index) {
    set(&value, sizeof value, index);
}
void CommandEncoder::set(char value, int index) {
    set(&value, sizeof value, index);
}

// Kernels declare every flag as a 32-bit unsigned int. A one-byte bool would
// leave the other three bytes of the parameter to chance on CUDA and is refused
// outright by OpenCL, so a flag always travels as a 4-byte 0 or 1.
void CommandEncoder::set(bool value, int index) {
    set(value ? uint32_t{1} : uint32_t{0}, index);
}

}  // namespace vorlance
