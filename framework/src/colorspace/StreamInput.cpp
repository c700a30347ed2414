/*
 * Keeps an ordered list of input colour spaces with a separate default entry, and fills that list
 * to suit the host's colour mode. Small helpers build each entry from a transform function and a
 * pair of lookup tables, and the StreamInputPlugin constructor registers them in a fixed order.
 * Lookups by id or name give an index into the list or -1, and get_space turns an index back into
 * an entry or falls back to the default.
 */
#include "vorlance/colorspace/StreamInput.h"

#include "vorlance/data/InputSpaceTables.h"
#include "vorlance/foundation/BuiltinData.h"

namespace vorlance::processor {

// A -1 from the lookups below becomes the largest std::size_t when converted, so it too ends at
// the default entry. The reference is into this object's own storage and must not outlive it.
const states::StreamSpace& StreamInput::get_space(std::size_t index) const {
    return index < spaces_.size() ? spaces_[index] : default_space_;
}

int64_t StreamInput::get_index_by_id(const std::string& id) const {
    for (std::size_t i = 0; i < spaces_.size(); ++i)
        if (spaces_[i].id == id) return static_cast<int64_t>(i);
    return -1;
}

int64_t StreamInput::get_index_by_name(const std::string& name) const {
    for (std::size_t i = 0; i < spaces_.size(); ++i)
        if (spaces_[i].name == name) return static_cast<int64_t>(i);
    return -1;
}

// Only the id has to be unique. A second space with a known id is refused and the first stays as
// it was; names may repeat, and get_index_by_name then finds the one added first.
bool StreamInput::add_space(const states::StreamSpace& space) {
    if (get_index_by_id(space.id) >= 0) return false;
    spaces_.push_back(space);
    return true;
}

// The default is a copy kept apart from the list. Setting it does not make it findable by id; that
// takes an add_space call as well.
void StreamInput::set_default_space(const states::StreamSpace& space) {
    default_space_ = space;
}

namespace video {

namespace {

using states::StreamSpace;
using states::TransformFunc;
using states::TransformLut;

// A pure power curve x^(1/0.9) and its inverse; no log part.
TransformFunc gamma_1_over_0_9(const states::Matrix4& matrix) {
    TransformFunc function;
    function.is_identity = false;
    // The matrix is stored unchanged for both directions and nothing is inverted here. The callers
    // pass either the identity, which is its own inverse, or all zeros.
    function.cs_forward_matrix = matrix;
    function.cs_inverse_matrix = matrix;
    auto& gamma = function.cs_params.gamma;
    gamma.enabled = 1;
    gamma.base = 1.f / 0.9f;  // 1.1111112, the float nearest 1/0.9
    gamma.lin_side_break = 0.f;
    gamma.lin_side_coeff = 1.f;
    gamma.lin_side_offset = 0.f;
    gamma.lin_side_slope = 1.f;
    gamma.gamma_side_break = 0.f;
    return function;
}

// The function of the host's colour mode: the identity, except in mode 1,
// where it is the 1/0.9 gamma with both matrices all zeros.
TransformFunc host_function(int host_color_mode) {
    if (host_color_mode == 1) return gamma_1_over_0_9(states::Matrix4{});
    return TransformFunc{};
}

TransformFunc apple_function() {
    return gamma_1_over_0_9(states::identity_matrix4);
}

// Only the pointer is stored, so the samples behind `data` must outlive every entry that uses the
// result.
states::LutParams table(const float* data) {
    states::LutParams lut;
    lut.enabled = 1;
    lut.size = data::input_space_table_size;
    lut.channels = data::input_space_table_channels;
    lut.data = data;
    return lut;
}

TransformLut table_pair(std::size_t k) {
    const auto& pair = data::input_space_table_pair(k);
    TransformLut lut;
    // A default TransformLut stands for the identity, as the constructor below uses it, so the
    // flag has to be cleared for the tables to count.
    lut.is_identity = false;
    lut.forward = table(pair.forward);
    lut.inverse = table(pair.inverse);
    return lut;
}

StreamSpace space(const char* id, const char* name, int32_t type, bool expandable, TransformFunc function,
                  TransformLut lut) {
    StreamSpace entry;
    entry.type = type;
    entry.expandable = expandable;
    entry.transform_func = function;
    entry.transform_lut = lut;
    entry.id = id;
    entry.name = name;
    return entry;
}

}  // namespace

// Takes the three settings as they are at this moment; a catalogue built from them does not follow
// later changes.
StreamInputSettings StreamInputSettings::current() {
    return StreamInputSettings{vorlance::host_color_mode(), vorlance::lut_generator_mode(),
                               vorlance::camera_input_enabled()};
}

StreamInputPlugin::StreamInputPlugin() : StreamInputPlugin(StreamInputSettings::current()) {}

StreamInputPlugin::StreamInputPlugin(const StreamInputSettings& settings) {
    // Modes outside 0 to 5 are not produced by the system; they build what
    // mode 0 builds.
    const int mode = settings.host_color_mode >= 0 && settings.host_color_mode <= 5 ? settings.host_color_mode : 0;
    const TransformFunc host = host_function(mode);
    const TransformLut identity;

    // Modes 2 and 3 offer one space, which is also the default. The early return leaves out the
    // generator and camera entries whatever the other settings say.
    if (mode == 3 || mode == 2) {
        const StreamSpace only =
            mode == 3 ? space("aces_cct_ap1", "ACEScct (AP1)", states::VRLN_ColorSpace, false, host, table_pair(1))
                      : space("aces_linear", "ACES/linear", states::VRLN_ColorSpace, false, host, table_pair(1));
        add_space(only);
        set_default_space(only);
        return;
    }

    const StreamSpace rec709 = space("rec_709_g22", "Rec.709", states::VRLN_ColorSpace, true, host, identity);
    set_default_space(rec709);
    add_space(rec709);
    add_space(space("rec_2020_g22", "Rec.2020", states::VRLN_ColorSpace, true, host, identity));
    add_space(space("apple_gamma", "Apple Gamma 2.0", states::VRLN_ColorSpace, true, apple_function(), identity));
    // The order of the add_space calls fixes the indices. The three spaces above are 0 to 2; in
    // generator mode the extra ones take 3 to 6 in mode 0, but only 3 and 4 in modes 1, 4 and 5.
    // An index therefore means different spaces under different settings, while an id does not.
    if (settings.lut_generator_mode) {
        add_space(space("aces_cct_ap1", "ACEScct (AP1)", states::VRLN_ColorSpace, false, host, table_pair(1)));
        if (mode == 0) {
            add_space(space("dvr_wg_rec709", "DVR WG/Rec709", states::VRLN_ColorSpace, false, host, table_pair(2)));
            add_space(space("dvr_wg_intermediate", "DVR WG/Intermediate", states::VRLN_ColorSpace, false, host,
                            table_pair(3)));
        }
        // The Cineon entry converts on the way out only: its inverse group is
        // all zeros (disabled, size 0, no channels, no data).
        TransformLut cineon = table_pair(4);
        cineon.inverse = states::LutParams{0, 0, 0, nullptr};
        add_space(space("cineon_log", "Cineon Film Log", states::VRLN_ColorSpace, false, host, cineon));
    }
    // Added last, so that its presence shifts no other entry's index.
    if (settings.camera_input_enabled)
        add_space(space("camera", "Choose Camera", states::VRLN_Camera, true, host, identity));
}

}  // namespace video

}  // namespace vorlance::processor
