#pragma once
// The input colour-space catalogue: which input spaces exist, with which
// transfer function and which conversion tables. A state file names its input
// space by id only; the state reader replaces the space it read by the
// catalogue's entry of that id (or the catalogue's default entry).
//
// StreamInput is the catalogue itself (an ordered list plus a default entry);
// video::StreamInputPlugin fills it with the built-in spaces. The catalogue is
// built once, before use, and then only read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vorlance/state/StreamSpace.h"

namespace vorlance::processor {

class StreamInput {
public:
    // An empty list whose default entry is the default StreamSpace
    // ("rec_709_g22", "Rec.709", identity transform and LUT).
    StreamInput() = default;

    // The entry at the index, or the default entry when the index is -1 (all
    // bits set) or not below the number of entries.
    virtual const states::StreamSpace& get_space(std::size_t index) const;
    // The index of the first entry whose id equals the text byte for byte, or
    // -1 when there is none.
    virtual int64_t get_index_by_id(const std::string& id) const;
    // The same over the entries' names.
    virtual int64_t get_index_by_name(const std::string& name) const;
    virtual ~StreamInput() = default;

    // Appends a copy unless an entry with the same id is listed already (an
    // empty id equals an empty id); false when refused, the list unchanged.
    bool add_space(const states::StreamSpace& space);
    void set_default_space(const states::StreamSpace& space);

    std::size_t size() const { return spaces_.size(); }

private:
    states::StreamSpace default_space_;
    std::vector<states::StreamSpace> spaces_;
};

namespace video {

// The three process settings the built-in catalogue depends on.
struct StreamInputSettings {
    int host_color_mode = 0;  // 3: ACEScct only, 2: ACES linear only, else the full list
    bool lut_generator_mode = false;
    bool camera_input_enabled = true;

    // The settings as the process has them now (BuiltinData.h).
    static StreamInputSettings current();
};

class StreamInputPlugin : public StreamInput {
public:
    // Builds the entries from the process settings as they are now.
    StreamInputPlugin();
    // Builds the entries from the given settings.
    explicit StreamInputPlugin(const StreamInputSettings& settings);
};

}  // namespace video

}  // namespace vorlance::processor
