/*
 * Serialises a stream space into the fixed byte record handed to CUDA kernels. Fields are written
 * one after another, each put returning the offset for the next, so the order of the calls is the
 * layout.
 */
#include "vorlance/gpu/cuda/StreamSpaceRecord.h"

#include <cstring>

#include "vorlance/state/StreamSpace.h"

namespace vorlance::cuda {

namespace {

// Copies bytes, so the offset needs no alignment. Nothing checks the bounds: the fields together
// must fit in stream_space_record_size.
template <class T>
size_t put(std::array<uint8_t, stream_space_record_size>& record, size_t offset, const T& value) {
    std::memcpy(record.data() + offset, &value, sizeof value);
    return offset + sizeof value;
}

}  // namespace

std::array<uint8_t, stream_space_record_size> pack_stream_space(const states::StreamSpace& space) {
    // A changed size here would shift every later field, so it stops the build instead.
    static_assert(sizeof(space.transform_func.cs_forward_matrix) == 64);
    static_assert(sizeof(space.transform_func.cs_params.gamma) == 28);
    static_assert(sizeof(space.transform_func.cs_params.log) == 44);

    std::array<uint8_t, stream_space_record_size> record{};
    const auto& function = space.transform_func;
    const auto& lut = space.transform_lut;
    size_t offset = put(record, 0, space.type);
    offset = put(record, offset, static_cast<uint8_t>(space.expandable ? 1 : 0));
    offset = put(record, offset, static_cast<uint8_t>(function.is_identity ? 1 : 0));
    offset = put(record, offset, function.cs_forward_matrix);
    offset = put(record, offset, function.cs_inverse_matrix);
    offset = put(record, offset, function.cs_params.gamma);
    offset = put(record, offset, function.cs_params.log);
    offset += 2;  // padding
    // This flag takes four bytes, unlike the one-byte flags above. The skipped padding stays zero
    // from the record's initialisation.
    offset = put(record, offset, static_cast<uint32_t>(lut.is_identity ? 1 : 0));
    // The device record of a LUT group ends before the host address of its table.
    for (const auto* group : {&lut.forward, &lut.inverse}) {
        offset = put(record, offset, group->enabled);
        offset = put(record, offset, group->size);
        offset = put(record, offset, group->channels);
    }
    return record;
}

}  // namespace vorlance::cuda
