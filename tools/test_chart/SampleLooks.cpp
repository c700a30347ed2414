/*
 * Turns the name of a look into a complete State by starting from a default one and overwriting
 * the fields that look cares about; what a branch leaves alone keeps its default. The names stand
 * twice, in a constant list for callers that walk through the looks and in a chain of comparisons
 * that builds them, and the two must be kept in step. A listed name without a branch ends in the
 * exception at the bottom, while a branch without a list entry works but is missed by anyone who
 * walks the list.
 */
#include "vorlance/tools/SampleLooks.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace vorlance::tools {

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. The state dump uses these names as file names, so a new one should hold no path
// separators.
const std::vector<std::string>& sample_look_names() {
    static const std::vector<std::string> names = {"default",           "halation_bloom", "heavy_grain",
                                                   "print_colour_head", "film_gate",      "identity"};
    return names;
}

// Names are compared exactly, including case. The State is returned by value, so a caller may
// change its copy without affecting later calls.
State sample_look(const std::string& name) {
    State state;
    if (name == "default") return state;
    if (name == "halation_bloom") {
        state.halation_options.enabled = true;
        state.halation_options.opacity.value = 100.f;
        state.halation_options.global_diffusion.value = 60.f;
        state.halation_options.exposure.threshold.value = 55.f;
        state.bloom_options.enabled = true;
        state.bloom_options.impact.value = 90.f;
        state.bloom_options.bloom.diffusion_amount.value = 85.f;
        return state;
    }
    if (name == "heavy_grain") {
        state.grain_options.enabled = true;
        state.grain_options.amount.value = 80.f;
        state.grain_options.scale.value = 6.f;
        state.grain_options.color.value = 90.f;
        return state;
    }
    if (name == "print_colour_head") {
        state.print_options.enabled = true;
        state.print_options.exposure = 0.5f;
        state.print_options.tonal_contrast.value = 20.f;
        state.print_options.color_head.enabled = true;
        state.print_options.color_head.yellow.value = 18.f;
        state.print_options.color_head.magenta.value = 6.f;
        state.print_options.color_head.cyan.value = -10.f;
        state.print_options.toning.enabled = true;
        state.print_options.toning.shadows.value = -30.f;
        state.print_options.toning.highlights.value = 25.f;
        return state;
    }
    if (name == "film_gate") {
        // The frame as the gate of the camera framed it: the gate's rounded
        // opening with the film's perforations beside it (drawn as light
        // through the holes: the "Positive" mode; the "Negative" mode's
        // holes are as black as the gate around them), dust, hairs and
        // scratches, a darker edge of the lens and the weave of the film in
        // the gate (frame to frame).
        state.overscan.enabled = true;
        state.overscan.perforation_mode = 1;
        state.film_damage.enabled = true;
        state.film_damage.total_amount.value = 40.f;
        // These layers are a copy, so the edits below reach the state only through
        // set_damage_types().
        std::vector<states::PatchState> layers = state.film_damage.damage_types();
        for (states::PatchState& layer : layers) {
            layer.enabled = true;
            // Dust gets 48, hairs 12 and every other layer 6, so a damage type added later falls
            // into the last group.
            layer.amount.value = layer.id == "dust" ? 48.f : layer.id == "hairs" ? 12.f : 6.f;
        }
        state.film_damage.set_damage_types(std::move(layers));
        state.vignette_options.enabled = true;
        state.vignette_options.exposure.value = -1.f;
        state.gate_weave.enabled = true;
        state.gate_weave.translate_curve_x.impact.value = 40.f;
        state.gate_weave.translate_curve_y.impact.value = 40.f;
        state.gate_weave.rotate.impact.value = 20.f;
        return state;
    }
    if (name == "identity") {
        // Each stage is switched off by name and does not rely on its default. A stage added to
        // State that starts enabled needs its own line here, or this look would no longer leave
        // the picture alone.
        state.input.enabled = false;
        state.input.space_active = false;
        state.input.camera.enabled = false;
        state.input.ca_reduction.enabled = false;
        state.film.enabled = false;
        state.film_compression.enabled = false;
        state.expand.enabled = false;
        state.print_options.enabled = false;
        state.print_options.color_head.enabled = false;
        state.grain_options.enabled = false;
        state.halation_options.enabled = false;
        state.bloom_options.enabled = false;
        state.vignette_options.enabled = false;
        state.film_damage.enabled = false;
        state.film_breath.enabled = false;
        state.overscan.enabled = false;
        state.gate_weave.enabled = false;
        state.output.space_active = false;
        state.output.false_colors.enabled = false;
        state.output.clipping_colors.enabled = false;
        // This is a setting within the film profile and not a stage switch, so turning the film
        // off above does not clear it.
        state.film.profile.normalize = false;
        return state;
    }
    // An unknown name fails here, so a misspelt look is not mistaken for the default one.
    throw std::invalid_argument("no sample look named \"" + name + "\"");
}

}  // namespace vorlance::tools
