/*
 * Builds and drives the film chain: Base strings optional GPU passes together, and Film runs it
 * ahead of a Post chain. The constructors decide from the include flags which passes exist and in
 * what order they are added; update then hands each existing pass its part of the state and
 * switches it on or off by the enabled flags. A pass that was not built cannot be switched on
 * later, so Film remembers the shape it was built for. The gate's mask travels sideways, from the
 * overscan kernel to other passes through observers.
 */
#include "vorlance/processor/Film.h"

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vorlance/data/InputSpaceTables.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/image/OverscanKernel.h"
#include "vorlance/processor/CAReductionKernel.h"
#include "vorlance/processor/CameraProfileKernel.h"
#include "vorlance/processor/ColorHeadKernel.h"
#include "vorlance/processor/FilmBloomKernel.h"
#include "vorlance/processor/FilmCompression.h"
#include "vorlance/processor/FilmDamageKernel.h"
#include "vorlance/processor/FilmExpandKernel.h"
#include "vorlance/processor/FilmGrainKernel.h"
#include "vorlance/processor/FilmNormalizeKernel.h"
#include "vorlance/processor/FilmPrintKernel.h"
#include "vorlance/processor/FilmProfileKernel.h"
#include "vorlance/processor/FilmSaturationKernel.h"
#include "vorlance/processor/HalationBloomMixer.h"
#include "vorlance/processor/HalationKernel.h"
#include "vorlance/processor/ScanGrainKernel.h"
#include "vorlance/processor/SourceBoost.h"
#include "vorlance/processor/StreamTransform.h"
#include "vorlance/processor/VignetteKernel.h"
#include "vorlance/processor/WBKernel.h"
#include "vorlance/processor/detail/MakeKernel.h"

namespace vorlance::processor {

const states::StreamSpace& print_log_stream_space() {
    // The space is built on the first call and shared afterwards. Initialisation of a local static
    // is thread-safe in C++, so processors made at the same time on several threads see one
    // finished object.
    static const states::StreamSpace space = [] {
        const data::InputSpaceTablePair& tables = data::input_space_table_pair(4);
        auto table = [](const float* values) {
            states::LutParams lut;
            lut.enabled = 1;
            lut.size = data::input_space_table_size;
            lut.channels = data::input_space_table_channels;
            lut.data = values;
            return lut;
        };
        states::StreamSpace s;
        s.type = 0;
        s.expandable = false;
        s.transform_func = states::TransformFunc{};
        s.transform_lut.is_identity = false;
        s.transform_lut.forward = table(tables.forward);
        s.transform_lut.inverse = table(tables.inverse);
        s.id = "cineon_print_log";
        s.name = "Cineon Film Log";
        return s;
    }();
    return space;
}

// ---------------------------------------------------------------------------
// Base

Base::Base(const void* command_queue, const State& given, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
    set_name("Base Filter");
    // The constructor's decisions read the sanitised copy. Since update sanitises too, both judge
    // a state by the same values.
    const State state = sanitized_state(given);
    const std::shared_ptr<TextureHolder> none;
    const detail::KernelMaker make{command_queue, wait_until_completed, library_path};

    // A pass that reads pixels other than the one it writes is added with
    // emplace false: inside the film processor, which runs this chain in
    // place, such a pass reads a private copy of the image (see Filter).
    const bool input_chain = state.input.camera.include || state.input.include;
    // Including the camera alone is enough to create the two stream transforms, even when the
    // input block below is skipped. If neither is included, both pointers stay null and the later
    // checks on them fail.
    if (input_chain) {
        stream_in = make.stream_transform(state.input.space, VRLN_Inverse, 1.f, "input stream (in)");
        stream_out = make.stream_transform(state.input.space, VRLN_Forward, 1.f, "input stream (out)");
        if (stream_in) add(stream_in, state.input.space_active, true);
    }
    if (state.input.include) {
        source_boost = make.with_state<SourceBoost>(state.input, "source boost");
        if (state.input.camera.include) {
            camera_profile = make.with_state<CameraProfileKernel>(state, "camera profile");
            // The boost is added ahead of the camera profile, so the lookup table sees boosted
            // values.
            if (source_boost) add(source_boost, true, true);
            if (camera_profile) add(camera_profile, true, true);
        }
        if (state.input.ca_reduction.include) {
            ca_reduction = make.with_state<CAReductionKernel>(state.input, "chromatic-aberration reduction");
            if (ca_reduction) add(ca_reduction, true, false);
        }
        white_balance = make.with_state<WBKernel>(state.input, "white balance");
        if (white_balance) add(white_balance, true, true);
    }
    if (state.film_compression.include) {
        film_compression = make.with_state<FilmCompression>(state.film_compression, "film compression");
        if (film_compression) add(film_compression, true, true);
    }
    // Damage and overscan are only made here. Their place in the chain is set by the add calls
    // further down, overscan after the vignette and damage after the colour head.
    if (state.film_damage.include) damage = make.with_state<FilmDamageKernel>(state.film_damage, "film damage");
    if (state.overscan.include) overscan = make.with_state<OverscanKernel>(state, "overscan");

    const bool with_halation = state.halation_options.include;
    const bool with_bloom = state.bloom_options.include;
    // At most one of halation, halation_bloom and bloom is created: with both glows included a
    // single mixer takes the place of the two separate kernels. Code that hands something to the
    // glows therefore has to test all three pointers.
    if (with_halation && !with_bloom) {
        halation = make.with_state<HalationKernel>(state.halation_options, "halation");
        if (halation) add(halation, true, false);
    } else if (with_halation && with_bloom) {
        halation_bloom = make.with_state<HalationBloomMixer>(state, "halation and bloom");
        if (halation_bloom) add(halation_bloom, true, false);
    } else if (with_bloom) {
        bloom = make.with_state<FilmBloomKernel>(state.bloom_options, "bloom");
        if (bloom) add(bloom, true, false);
    }
    if (state.vignette_options.include) {
        vignette = make.with_state<VignetteKernel>(state.vignette_options, "vignette");
        if (vignette) add(vignette, true, true);
    }
    // The overscan kernel moves the image inside the gate, so it reads a
    // private copy like the neighbourhood passes (added with emplace false).
    if (overscan) add(overscan, true, false);
    if (state.grain_options.include) {
        film_grain = make.with_state<FilmGrainKernel>(state, "film grain");
        scan_grain = make.with_state<ScanGrainKernel>(state, "scan grain");
        // Both grain kernels exist whenever grain is included, so a state can change the grain
        // type without a rebuild. Type 0 turns on film grain, type 1 scan grain, and any other
        // value leaves both off.
        if (film_grain) add(film_grain, state.grain_options.type == 0, false);
        if (scan_grain) add(scan_grain, state.grain_options.type == 1, false);
    }
    if (state.print_options.include) {
        print = make.with_state<FilmPrintKernel>(state, "print");
        if (print) add(print, true, true);
    }
    if (state.film.include) {
        film_profile = make.with_state<FilmProfileKernel>(state, "film profile");
        normalize = make.normalize(0, "film normalize");
        // Normalising is added before the profile although it is made after it; the order of the
        // add calls counts, so the profile receives the normalised image.
        if (normalize) add(normalize, true, true);
        if (film_profile) add(film_profile, true, true);
    }
    if (state.print_options.include && state.print_options.print_media.include) {
        print_profile = make.with_state<FilmPrintProfileKernel>(state, "print profile");
        if (print_profile) add(print_profile, true, true);
        print_log_transform = make.stream_transform(print_log_stream_space(), VRLN_Inverse, 1.f, "print log");
        // Starts switched off; update turns it on when the state asks for the print log space and
        // printing is enabled.
        if (print_log_transform) add(print_log_transform, false, true);
    }
    if (state.expand.include) {
        expand = make.with_state<FilmExpandKernel>(state.expand, "expand");
        if (expand) add(expand, true, true);
    }
    // Film breath alone is enough to create the colour head, and the saturation pass below,
    // because update runs both for it even when the print settings are off.
    if (state.print_options.color_head.include || state.film_breath.include) {
        color_head = make.with_state<ColorHeadKernel>(state.print_options, "colour head");
        if (color_head) add(color_head, false, true);
    }
    if (damage) add(damage, true, true);
    if (state.print_options.include || state.film_breath.include) {
        saturation = make.with_state<FilmSaturationKernel>(state.print_options, "saturation");
        if (saturation) add(saturation, true, true);
    }
    // Made at the top together with stream_in but added last, so that every pass between them
    // works in the space stream_in converts to.
    if (stream_out) add(stream_out, state.output.space_active, true);

    // Has to come after all passes are made, since an observer is registered only for a pass that
    // exists at this moment.
    register_gate_observers();
}

Base::~Base() = default;

void Base::register_gate_observers() {
    if (!overscan) return;
    // Inside the gate the overscan pass applies the vignette itself (the
    // vignette pass is then off).
    if (vignette) {
        // The callback holds its own shared pointer, which keeps the vignette kernel alive as long
        // as the callback is. It takes the vignette options from the state it is given and works
        // on the textures passed in, not on the chain's own.
        std::shared_ptr<VignetteKernel> v = vignette;
        overscan->set_vignette([v](const State& state, const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination) {
            v->update(state.vignette_options);
            v->process(source, destination);
        });
    }
    // The observers run inside the overscan kernel, which this chain owns, so
    // the plain pointer never outlives the chain.
    Base* self = this;
    overscan->add_observer([self] {
        // The mask is fetched when the observer runs, not when it is registered, so a mask that
        // has been replaced since is still handed on correctly. The qualified call selects the
        // getter of the OverscanMask base.
        if (self->damage) self->damage->set_overscan_mask(self->overscan->OverscanMask::get_mask());
    });
    if (halation_bloom)
        overscan->add_observer(
            [self] { self->halation_bloom->set_overscan_mask(self->overscan->OverscanMask::get_mask()); });
    if (halation)
        overscan->add_observer([self] { self->halation->set_overscan_mask(self->overscan->OverscanMask::get_mask()); });
    if (bloom)
        overscan->add_observer([self] { self->bloom->set_overscan_mask(self->overscan->OverscanMask::get_mask()); });
    if (film_grain)
        overscan->add_observer(
            [self] { self->film_grain->set_overscan_mask(self->overscan->OverscanMask::get_mask()); });
    if (color_head)
        overscan->add_observer(
            [self] { self->color_head->set_overscan_mask(self->overscan->OverscanMask::get_mask()); });
}

void Base::set_mask(const std::shared_ptr<TextureHolder>& texture) {
    // Only stores the mask. The kernels receive it in the next update, so a new mask has no effect
    // until update is called.
    mask = texture;
}

// Prepares the overscan kernel for the size of this run before any pass starts, then lets Filter
// run the chain. If either texture is missing the preparation is skipped and the call goes on to
// Filter unchanged.
Filter& Base::process(bool emplace) {
    const auto& source = get_source();
    const auto& destination = get_destination();
    if (overscan && source && destination) {
        // The passes work on textures of the destination's description in
        // place; otherwise on the smaller of the two (see Filter::process).
        const bool source_smaller = !emplace && source->get_length() < destination->get_length();
        overscan->prepare(source_smaller ? source->get_desc() : destination->get_desc());
    }
    return Filter::process(emplace);
}

// Brings every existing pass in line with a new state without creating or removing one. Each block
// tests its pointer first, because a pass left out at construction is null here, whatever the
// state now enables.
void Base::update(const State& given) {
    const State state = sanitized_state(given);
    // The stream transforms need not run when no listed tool is on, as converting in and back out
    // would only cost time and precision. A second input space with a different id also counts as
    // work to do, even if every tool is off.
    const bool tools_on = state.input.ca_reduction.enabled || state.expand.enabled || state.print_options.enabled ||
                          state.print_options.color_head.enabled || state.film.enabled || state.grain_options.enabled ||
                          state.bloom_options.enabled || state.halation_options.enabled ||
                          state.vignette_options.enabled || state.film_breath.enabled ||
                          state.input.space.id != state.input.space2.id;
    // A camera profile applies only to an input space of the camera type; for other types the pass
    // is off even if the camera settings are enabled.
    const bool camera_on = state.input.space.type == states::VRLN_Camera && state.input.camera.enabled;
    // Without the gate the base chain's mask reaches the kernels that take
    // one; with it they have none (as in a processor made for this state)
    // and only the gate's mask, which the gate observers give them.
    auto hand_down_mask = [&](Kernel& kernel) { kernel.set_mask(state.overscan.enabled ? nullptr : mask); };

    // stream_in and stream_out share tools_on, so that condition can never switch off one and
    // leave the other running.
    if (stream_in) set_enabled(stream_in, state.input.space_active && tools_on);
    if (source_boost) {
        source_boost->update(state.input);
        set_enabled(source_boost, state.input.enabled);
    }
    if (camera_profile) {
        // Updating this kernel resolves its table again, so that work is skipped while the pass is
        // off. It may then hold an earlier state's table, which does no harm because a disabled
        // pass does not use it.
        if (camera_on) camera_profile->update(state);
        set_enabled(camera_profile, camera_on);
    }
    if (ca_reduction) {
        ca_reduction->update(state.input);
        set_enabled(ca_reduction, state.input.ca_reduction.enabled);
    }
    if (white_balance) {
        white_balance->update(state.input);
        set_enabled(white_balance, state.input.enabled);
    }
    if (film_compression) {
        film_compression->update(state.film_compression);
        set_enabled(film_compression, state.film_compression.enabled);
    }
    // The mixer gets every state, also one with both glows off, so that it
    // never keeps an earlier state's glows; with both off it would give its
    // input back, and does not run.
    if (halation_bloom) {
        // The mask goes in before the kernel's update, in this block and in the others that take
        // one. Passing null matters as well: it clears a mask left from a state in which the gate
        // was off.
        hand_down_mask(*halation_bloom);
        halation_bloom->update(state);
        set_enabled(halation_bloom, state.halation_options.enabled || state.bloom_options.enabled);
    }
    if (halation) {
        hand_down_mask(*halation);
        halation->update(state.halation_options);
        set_enabled(halation, state.halation_options.enabled);
    }
    if (bloom) {
        hand_down_mask(*bloom);
        bloom->update(state.bloom_options);
        set_enabled(bloom, state.bloom_options.enabled);
    }
    if (vignette) {
        hand_down_mask(*vignette);
        vignette->update(state.vignette_options);
        set_enabled(vignette, state.vignette_options.enabled && !state.overscan.enabled);
    }
    if (overscan) {
        overscan->update(state);
        set_enabled(overscan, state.overscan.enabled);
    }
    if (film_grain) {
        hand_down_mask(*film_grain);
        film_grain->update(state);
        set_enabled(film_grain, state.grain_options.type == 0 && state.grain_options.enabled);
    }
    if (scan_grain) {
        scan_grain->update(state);
        set_enabled(scan_grain, state.grain_options.type == 1 && state.grain_options.enabled);
    }
    if (print) {
        print->update(state);
        set_enabled(print, state.print_options.enabled || state.film_breath.enabled);
    }
    if (normalize) {
        // With the linear print profile, normalising follows the film switch alone. Otherwise it
        // also depends on the film profile's own flag, and printing can turn it on. For example,
        // with film off, printing on and the flag set, the linear profile gives off and any other
        // gives on.
        const bool linear_print = state.print_options.print_media.profile.id == "linear";
        set_enabled(normalize,
                    linear_print ? state.film.enabled
                                 : state.film.profile.normalize && (state.film.enabled || state.print_options.enabled));
    }
    // A profile pass without a profile would give its input back: it runs
    // only with one.
    if (film_profile && normalize) {
        // The update comes before applies_profile is asked, so that the answer belongs to this
        // state and not to the previous one.
        film_profile->update(state);
        set_enabled(film_profile, state.film.enabled && film_profile->applies_profile());
    }
    if (print_profile) {
        // Updated even when the print is off. The existence flag and the enabled flag are tested
        // first, and applies_profile is consulted only if both hold.
        print_profile->update(state);
        set_enabled(print_profile, state.print_options.print_media.profile.is_exist && state.print_options.enabled &&
                                       print_profile->applies_profile());
    }
    // There is nothing to update here: the transform was made for a fixed space, so only its
    // switch follows the state.
    if (print_log_transform)
        set_enabled(print_log_transform, state.print_options.cineon_print_space && state.print_options.enabled);
    if (expand) {
        expand->update(state.expand);
        set_enabled(expand, state.expand.enabled);
    }
    if (color_head) {
        color_head->update(state.print_options);
        set_enabled(color_head, state.film_breath.enabled || state.print_options.color_head.enabled);
    }
    if (damage) {
        hand_down_mask(*damage);
        damage->update(state.film_damage);
        set_enabled(damage, state.film_damage.enabled);
    }
    if (saturation) {
        saturation->update(state.print_options);
        set_enabled(saturation, state.print_options.enabled || state.film_breath.enabled);
    }
    if (stream_out) set_enabled(stream_out, state.output.space_active && tools_on);
}

// ---------------------------------------------------------------------------
// Film

// What the two chains' constructors read of a state and their updates do
// not: the include flags, which decide which kernels exist, the input space,
// which the stream transforms copy, and the grain canvas, which both grain
// passes take when they are made. A processor is updated only to states that
// agree on all of it.
struct Film::Shape {
    // One entry for each include flag, in the order for_each_include_flag visits them, so two
    // vectors can be compared position by position.
    std::vector<bool> included;
    states::StreamSpace input_space;
    float grain_canvas_width = 0.f;
    float grain_canvas_height = 0.f;

    explicit Shape(const State& given) {
        // Sanitised in the same way as in the chains, so states that differ only in what
        // sanitising evens out count as the same shape.
        const State s = sanitized_state(given);
        for_each_include_flag(s, [this](const char*, bool flag) { included.push_back(flag); });
        input_space = s.input.space;
        grain_canvas_width = s.grain_options.canvas_size.width;
        grain_canvas_height = s.grain_options.canvas_size.height;
    }
    // Compares all members exactly, floats included: a grain canvas going from 1920 to 1920.5 wide
    // is already another shape. A member added to Shape joins the comparison without further code.
    bool operator==(const Shape&) const = default;
};

// The base and post chains sanitise every state they are given; the
// processor hands its state on as it comes.
Film::Film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& mask,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
    base_ = std::make_shared<Base>(command_queue, state, source, destination, wait_until_completed, library_path);
    // Post receives the source twice, because it also needs an image to blend with; set_source
    // keeps that blend source in step later.
    post_ =
        std::make_shared<Post>(command_queue, state, source, source, destination, wait_until_completed, library_path);
    set_name("Film Filter");
    add(base_, true, true);
    add(post_, true, true);
    // The mask must be set before the update below, which is what hands it to the kernels. The
    // updates also settle which passes run, replacing the provisional switches given to add.
    base_->set_mask(mask);
    base_->update(state);
    post_->update(state);
    // Taken from the construction state and not touched by update, so later comparisons are made
    // against what the kernels were really built from.
    shape_ = std::make_shared<const Shape>(state);
}

// True means that update is enough to move to this state; false means that a new Film has to be
// made for it.
bool Film::is_built_for(const State& state) const {
    return *shape_ == Shape(state);
}

Film::~Film() = default;

// Expects a state for which is_built_for holds. Otherwise a newly included pass is silently left
// out, and the stream transforms keep the old input space.
void Film::update(const State& state) {
    base_->update(state);
    post_->update(state);
}

void Film::set_source(const std::shared_ptr<TextureHolder>& source) {
    Filter::set_source(source);
    // The post chain holds its blend source separately, so without this call it would go on
    // blending with the previous image.
    post_->set_blend_source(source);
}

}  // namespace vorlance::processor
