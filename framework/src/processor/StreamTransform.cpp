/*
 * Applies a stream colour space's transform, forward or inverse, with an optional 3D LUT. setup()
 * asks a process-wide cache for the LUT of its queue, space and direction; the cache uploads it on
 * the first request and hands the same object to later ones. A mutex guards the cached LUTs and
 * the record of logged failures, and a queue's entries leave when its release is announced. Where
 * there is no usable table, a placeholder is bound and the LUT flag is sent as off.
 */
#include "vorlance/processor/StreamTransform.h"

#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/framework/shaders/shared/StreamTransformParams"
#include "vorlance/gpu/QueueRelease.h"

namespace vorlance::processor {

namespace {

// The cache's 1 x 1 x 1 table of zeros, bound where a direction has no LUT so
// that the kernel's 3D argument is always a valid texture.
const states::LutParams& placeholder_params() {
    static const states::LutParams params{};  // disabled, size 1, 4 channels, zeros
    return params;
}

// Why a table cannot be uploaded as it stands, or nullptr when it can.
const char* unloadable(const states::LutParams& params) {
    // The checks run before any upload, and the first that fails supplies the text for the log.
    if (params.data == nullptr) return "the table has no values";
    if (params.size == 0) return "the table has a size of 0";
    if (params.channels != 4) return "the table's entries are not of 4 channels";
    // size^3 entries of 16 bytes must be addressable.
    const double bytes = double(params.size) * params.size * params.size * 16.0;
    // The product is taken in double so that a huge size cannot wrap round and pass as small. A
    // size of 33 gives 35937 entries, or 574992 bytes.
    if (bytes > double(std::numeric_limits<std::size_t>::max() / 2)) return "the table is too large";
    return nullptr;
}

class StreamLutCache {
public:
    std::shared_ptr<CLutCubeInput> get(const void* command_queue, const states::StreamSpace& space,
                                       VRLN_TransformDirection direction) {
        const states::LutParams* picked = stream_lut_params(space, direction);
        const states::LutParams& params = picked ? *picked : placeholder_params();
        // The key is built through the same stream_lut_params() choice as the table above, so both
        // describe the same LUT or both the placeholder.
        const stream_lut_key_t key = stream_lut_key(command_queue, space, direction);

        // Held through the upload as well, so two threads asking for one key cannot both load it;
        // the second waits and finds the entry.
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto found = luts_.find(key); found != luts_.end()) return found->second;

        Error error;
        auto lut = std::make_shared<CLutCubeInput>(command_queue);
        if (const char* reason = unloadable(params)) {
            error = Error(error_codes::operation_failed, format_error("%s", reason));
        } else {
            error = lut->load_from_data(params.data, params.size);
        }
        if (error) {
            // Logged once per key; the next request tries the upload again.
            if (failed_.insert(key).second) {
                log_message(true,
                            " **** processor::StreamTransform Error: the %s LUT of %s could not be loaded: %s %s:%i",
                            direction == VRLN_Forward ? "forward" : "inverse", space.id.c_str(),
                            error.message().c_str(), __FILE__, __LINE__);
            }
            return nullptr;
        }
        // Only a loaded LUT is stored, so a hit in luts_ is never null.
        luts_[key] = lut;
        return lut;
    }

    // Placeholder entries count too; failed loads do not.
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return luts_.size();
    }

private:
    // A released queue's LUTs go (and so does the memory of a failure to log):
    // a later queue at its address uploads its own.
    void drop(const void* command_queue) {
        const auto queue = reinterpret_cast<uintptr_t>(command_queue);
        // Declared before the lock and so destroyed after it: the LUT references are let go once
        // the mutex is free, not while other threads wait for it.
        std::vector<std::shared_ptr<CLutCubeInput>> dropped;
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = luts_.begin(); it != luts_.end();) {
            if (it->first.command_queue != queue) {
                ++it;
                continue;
            }
            dropped.push_back(std::move(it->second));
            // erase() returns the next valid iterator, which is why the loop header does not
            // advance by itself.
            it = luts_.erase(it);
        }
        std::erase_if(failed_, [queue](const stream_lut_key_t& key) { return key.command_queue == queue; });
    }

    std::mutex mutex_;
    std::map<stream_lut_key_t, std::shared_ptr<CLutCubeInput>> luts_;
    std::set<stream_lut_key_t> failed_;
    // Last, so that no notice reaches a cache being destroyed.
    QueueReleaseSubscription release_ =
        subscribe_queue_release([this](const void* command_queue) { drop(command_queue); });
};

// Made by the first request (a thread-safe one-time initialisation) and
// destroyed at exit, before the GPU backend that was in use earlier.
StreamLutCache& stream_lut_cache() {
    static StreamLutCache cache;
    return cache;
}

}  // namespace

// Orders keys field by field. A field left out here would make two different tables compare as
// equal, and the map would return the wrong LUT.
bool stream_lut_key_t::operator<(const stream_lut_key_t& other) const {
    return std::tie(command_queue, space_id, direction, table, size, channels) <
           std::tie(other.command_queue, other.space_id, other.direction, other.table, other.size, other.channels);
}

// Null means that the direction has no enabled LUT. The key, the cache and setup() all rely on
// this one test, so they agree on when the placeholder stands in.
const states::LutParams* stream_lut_params(const states::StreamSpace& space, VRLN_TransformDirection direction) {
    if (direction == VRLN_Inverse && space.transform_lut.inverse.enabled != 0) return &space.transform_lut.inverse;
    if (direction == VRLN_Forward && space.transform_lut.forward.enabled != 0) return &space.transform_lut.forward;
    return nullptr;
}

// A table is identified by the address, size and channels of its values, not by their contents.
// The space id and direction are part of the key even for the placeholder, so each space and
// direction without a LUT gets its own entry.
stream_lut_key_t stream_lut_key(const void* command_queue, const states::StreamSpace& space,
                                VRLN_TransformDirection direction) {
    const states::LutParams* picked = stream_lut_params(space, direction);
    const states::LutParams& params = picked ? *picked : placeholder_params();
    stream_lut_key_t key;
    key.command_queue = reinterpret_cast<uintptr_t>(command_queue);
    key.space_id = space.id;
    key.direction = direction;
    key.table = reinterpret_cast<uintptr_t>(params.data);
    key.size = params.size;
    key.channels = params.channels;
    return key;
}

std::shared_ptr<CLutCubeInput> stream_lut_cache_get(const void* command_queue, const states::StreamSpace& space,
                                                    VRLN_TransformDirection direction) {
    return stream_lut_cache().get(command_queue, space, direction);
}

std::size_t stream_lut_cache_count() {
    return stream_lut_cache().count();
}

const std::string StreamTransform::kernel_name = "kernel_stream_transform_ext";

StreamTransform::StreamTransform(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, const states::StreamSpace& space,
                                 VRLN_TransformDirection direction, float impact, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      space_(space),
      direction_(direction),
      impact_(impact) {}

StreamTransform::~StreamTransform() = default;

void StreamTransform::setup(CommandEncoder& encoder) {
    const void* queue = get_command_queue();
    const bool has_table = stream_lut_params(space_, direction_) != nullptr;
    std::shared_ptr<CLutCubeInput> lut = stream_lut_cache_get(queue, space_, direction_);
    // Both tests are needed: without a table the cache still returns a non-null placeholder. The
    // result is taken here, before the fallback below replaces lut, so that a placeholder is never
    // taken for the real table.
    const bool table_bound = has_table && lut != nullptr;
    if (!lut) {
        // The table failed to load: the placeholder keeps the 3D argument
        // valid, and the LUT stays off.
        states::StreamSpace none = space_;
        // Switching off both directions in the copy makes stream_lut_params() return null
        // whichever way the transform runs. The key then carries the placeholder's address instead
        // of the failed table's, and space_ keeps its own flags.
        none.transform_lut.forward.enabled = 0;
        none.transform_lut.inverse.enabled = 0;
        lut = stream_lut_cache_get(queue, none, direction_);
        if (!lut) throw std::runtime_error("kernel_stream_transform_ext: the placeholder LUT could not be made");
    }
    // The identity flag turns off the forward LUT only. With is_identity set and a table bound,
    // forward sends false and inverse sends true.
    const bool lut_enabled = table_bound && (direction_ != VRLN_Forward || !space_.transform_lut.is_identity);

    const states::TransformFunc& function = space_.transform_func;
    encoder.set(lut->get_texture(), VRLN_StreamTransform_transform_lut);
    encoder.set(&function.cs_params.gamma, sizeof(VRLN_GammaParameters), VRLN_StreamTransform_gamma_params);
    encoder.set(&function.cs_params.log, sizeof(VRLN_LogParameters), VRLN_StreamTransform_log_params);
    // Lengths are in bytes, so a matrix of 16 floats is sent as 64.
    encoder.set(function.cs_forward_matrix.data(), sizeof(float) * function.cs_forward_matrix.size(),
                VRLN_StreamTransform_cs_forward_matrix);
    encoder.set(function.cs_inverse_matrix.data(), sizeof(float) * function.cs_inverse_matrix.size(),
                VRLN_StreamTransform_cs_inverse_matrix);
    encoder.set(static_cast<int32_t>(direction_), VRLN_StreamTransform_direction);
    encoder.set(lut_enabled, VRLN_StreamTransform_transform_lut_enabled);
    // The state stores whether the function is an identity and the kernel takes whether to run it,
    // hence the negation.
    encoder.set(!function.is_identity, VRLN_StreamTransform_transform_function_enabled);
    // Decided by an exact match on the space id, so renaming that id would switch this off without
    // an error.
    encoder.set(space_.id == "aces_cct_ap1", VRLN_StreamTransform_acescct_shadows_compression);
    encoder.set(impact_, VRLN_StreamTransform_impact);
}

}  // namespace vorlance::processor
