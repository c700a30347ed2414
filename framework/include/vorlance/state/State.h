#pragma once
// The look state: one value record that holds every setting of the film look,
// from the input colour space through the negative, the print and the film
// tools to the output overlays and the LUT export switches.
//
// The plug-in fills a default State for every frame, the LUT generator loads one
// from a JSON file (StateReader.h), and every processor and kernel keeps its own
// copy. Stage parts begin with `include`, which is never read from a file and
// decides when a film processor is built whether the stage's passes are made at
// all; `enabled` switches a built stage on and off at every update. A default
// State has every `include` set except those of film breath and gate weave.
//
// FilmDamage and Overscan each own a recursive mutex, so that a copy taken on a
// render thread stays consistent while the host assigns the source on another.
// Defaults are values: a default State consults no catalogue. Its damage
// layers are the default layers of the damage kinds (default_damage_types())
// and its gate is default_gate_id; the damage patch and gate catalogues are
// asked where a layer's patches or a gate's frames are looked up.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vorlance/state/CLutFile.h"
#include "vorlance/state/Overscan.h"
#include "vorlance/state/PatchState.h"
#include "vorlance/state/Range.h"
#include "vorlance/state/StreamSpace.h"

namespace vorlance::states {

// ---------------------------------------------------------------------------
// The image chain.

struct Camera {
    struct Exposure {
        bool enabled = true;
        float compensation = 0.f;
        float min = -3.f;
        float max = 3.f;
        float delim = 4.f;
    };

    bool include = true;
    bool enabled = true;
    CLutFile profile;
    Exposure exposure;
};

struct WhiteBalance {
    Range temperature{0.f, -100.f, 100.f, -0.8f, 0.8f};
    Range tint{0.f, -100.f, 100.f, -0.8f, 0.8f};
};

struct CAReduction {
    bool include = true;
    bool enabled = false;
    float basic_size = 720.f;  // height of the downscaled working copy
    Range amount{50.f, 0.f, 100.f, 0.f, 1.f};
    Range details{50.f, 0.f, 100.f, 0.f, 6.f};
};

struct Developer {
    bool include = true;
    bool enabled = false;
    Range contrast{0.f, -100.f, 100.f, -1.f, 1.f};
    Range midtone_point{0.f, -50.f, 50.f, -0.5f, 0.5f};
    Range color_contrast{100.f, 0.f, 100.f, 0.f, 1.f};
    Range color_boost{0.f, -100.f, 100.f, -1.f, 1.f};
};

struct Input {
    bool include = true;
    bool enabled = false;
    bool precision_half = true;
    bool space_active = true;
    StreamSpace space;
    // Not serialised and set by nothing; the base chain compares its id with
    // the input space's id.
    StreamSpace space2;
    Camera camera;
    WhiteBalance wb;
    CAReduction ca_reduction;
    Developer developer;
    // Assignment is memberwise; the camera profile goes through
    // CLutFile::operator=, which recomputes its id_hash from its id.
};

// A film stock: the State's negative (`film`) and the print's `print_media`.
struct FilmProfile {
    bool include = true;
    bool enabled = true;
    bool compensate_paper = false;
    float iso_index = 0.f;
    Range opacity{100.f, 0.f, 100.f, 0.f, 1.f};  // not serialised
    bool compression_enabled = true;             // false in the print media
    Range compression_impact{100.f, 0.f, 100.f, 0.f, 1.f};
    CLutFile profile;
};

struct FilmCompression {
    bool include = true;
    bool enabled = false;
    Range impact{60.f, 0.f, 100.f, 0.f, 1.f};
    Cut white_point{100.f, 50.f, 120.f};
    Range range{30.f, 0.f, 100.f, 0.f, 0.9f};
    Range color_density{50.f, 0.f, 100.f, 0.f, 1.f};
};

struct Expand {
    struct Value {
        int mode = 0;  // expand_mode_options(): 0 "Normal", 1 "Luma"
        float impact = 1.f;
    };
    struct Clipping {
        float low = 0.001f;
        float high = 0.001f;
    };

    bool include = true;
    bool enabled = true;
    bool auto_enabled = false;
    Cut blacks{0.f, -20.f, 30.f};
    Cut whites{100.f, 30.f, 120.f};
    Value value;
    Clipping clipping;
};

struct ColorHead {
    struct Blending {
        int mode = 0;
        Range opacity{100.f, 0.f, 100.f, 0.f, 1.f};
    };

    bool include = true;
    bool enabled = false;
    Range yellow{0.f, -50.f, 50.f, -1.f, 1.f};
    Range magenta{0.f, -50.f, 50.f, -1.f, 1.f};
    Range cyan{0.f, -50.f, 50.f, -1.f, 1.f};
    Range preserve_exposure{100.f, 0.f, 100.f, 0.f, 1.f};
    Blending blending;
    bool preserve_density = false;
    bool colors_gang = false;
};

struct SplitToning {
    bool enabled = false;
    Range shadows{0.f, -100.f, 100.f, -0.8f, 0.8f};
    Range midtones{0.f, -100.f, 100.f, -0.65f, 0.65f};
    Range highlights{0.f, -100.f, 100.f, -0.8f, 0.8f};
};

struct Print {
    Print() { print_media.compression_enabled = false; }

    bool include = true;
    bool enabled = true;
    bool cineon_print_space = false;
    FilmProfile print_media;
    float print_density = 4.f;
    float exposure = 0.f;
    Range tonal_contrast{0.f, -50.f, 50.f, -0.5f, 0.5f};
    Range color_density{0.f, -100.f, 100.f, -1.f, 1.f};
    Range saturation{100.f, 0.f, 100.f, 0.f, 1.f};
    bool print_film_emulation = false;
    int print_model = 200;
    ColorHead color_head;
    SplitToning toning;
};

// ---------------------------------------------------------------------------
// The tools.

struct Grain {
    struct CanvasSize {
        float width = 5200.f;
        float height = 3100.f;
    };

    bool include = true;
    bool enabled = true;
    CanvasSize canvas_size;
    Range scale{1.f, 1.f, 48.f, 1.f, 2.5f};
    Span amount{20.f, 0.f, 100.f};
    Span shadows{50.f, 0.f, 100.f};
    Span midtones{75.f, 0.f, 100.f};
    Span highlights{50.f, 0.f, 100.f};
    Span color{50.f, 0.f, 100.f};
    // A reversed range: a larger value maps to a smaller factor (100 -> 0.1, 0 -> 16).
    Range resolution_factor{75.f, 100.f, 0.f, 0.1f, 16.f};
    float cluster_size = 1.6f;
    float rotation = 1.f;
    bool is_colored = true;
    bool is_clustered = true;
    int resolution_type = 0;
    int type = 0;
};

struct MaskView {
    bool mode = false;
    float level = 1.f;
};

struct Halation {
    struct Exposure {
        Range threshold{80.f, 0.f, 100.f, 0.f, 1.f};
        Range low{0.f, 0.f, 100.f, 0.f, 0.95f};
        Range high{80.f, 0.f, 100.f, 0.05f, 1.f};
    };

    bool include = true;
    bool enabled = false;
    float basic_size = 1080.f;
    MaskView mask_view;
    Exposure exposure;
    Range local_diffusion{15.f, 0.f, 100.f, 0.f, 16.f};
    Range hue{50.f, 0.f, 100.f, 0.f, 1.f};
    Range power{40.f, 0.f, 100.f, -0.5f, 2.f};
    Range smoothness{0.f, 0.f, 100.f, 0.f, 1.f};
    Range blue_compensation{0.f, 0.f, 100.f, 0.f, 1.f};
    Range global_diffusion{15.f, 0.f, 100.f, 0.f, 1.5f};
    Range opacity{80.f, 0.f, 100.f, 0.f, 1.f};
};

struct Bloom {
    struct EdgesMask {
        float edge_radius = 5.f;
        float edge_width = 4.f;
        float edge_strength = 2.f;
        Range details_radius{50.f, 0.f, 100.f, 0.f, 1.f};
    };
    struct Thresholds {
        float upper_value = 80.f;
        float min = 0.f;
        float max = 100.f;
    };
    struct InverseMask {
        float edge_radius = 32.f;
    };
    struct Glow {
        Thresholds thresholds;
        Range diffusion_amount{70.f, 0.f, 100.f, 0.f, 1.f};
        Range brightness_amplify{50.f, 0.f, 100.f, 0.f, 1.1f};
        InverseMask inverse_mask;
    };

    bool include = true;
    bool enabled = false;
    float basic_size = 1080.f;
    MaskView mask_view;
    Range lights_mask_level{100.f, 0.f, 100.f, 0.f, 1.f};
    EdgesMask edges_mask;
    Glow bloom;
    Range falloff{30.f, 0.f, 100.f, 0.f, 1.f};
    Range saturation{100.f, 0.f, 100.f, 0.f, 1.f};
    Range impact{60.f, 0.f, 100.f, 0.f, 1.f};
};

struct Vignette {
    struct Position {
        std::array<float, 2> coord{0.f, 0.f};
        bool in_progress = false;
    };

    bool include = true;
    bool enabled = false;
    MaskView mask_view;
    std::array<Range, 2> gradient{Range{50.f, 0.f, 100.f, 0.f, 1.f}, Range{100.f, 0.f, 100.f, 0.f, 1.f}};
    Range exposure{-0.25f, -2.f, 2.f, 0.f, 1.f};
    Position position;
    Range ratio{0.f, -100.f, 100.f, 0.f, 1.f};
    Range opacity{100.f, 0.f, 100.f, 0.f, 1.f};
};

// The film damage settings: one PatchState layer per damage patch type.
class FilmDamage {
public:
    // The defaults, with the default layer of each kind of damage in the
    // catalogue's order (default_damage_types(): Dust, Hairs, Scratches).
    FilmDamage();
    // Copies the source under its lock.
    FilmDamage(const FilmDamage& other);
    // Locks both objects at once (never one after the other, so `a = b` and
    // `b = a` on two threads cannot deadlock) and copies every member but the
    // mutex. Assigning an object to itself leaves it unchanged.
    FilmDamage& operator=(const FilmDamage& other);

    // A copy of the layer list, taken under the lock.
    std::vector<PatchState> damage_types() const;
    // Replaces the layer list under the lock.
    void set_damage_types(std::vector<PatchState> layers);
    // Under the lock: copies `layer` (its flag, name, id and every numeric
    // member) over the first layer whose id equals layer.id byte for byte, or
    // appends it when no layer has that id.
    void set_damage_type(const PatchState& layer);

    // The lock, for readers and writers that must see several members
    // consistently (the state reader holds it while it fills the part).
    std::recursive_mutex& mutex() const { return mutex_; }

    bool include = true;
    bool enabled = false;
    int period = 1;
    int length = 120;
    bool period_jitter = true;
    bool amount_jitter = true;
    bool freeze = false;
    Range opacity{100.f, 0.f, 100.f, 0.f, 1.f};
    Range chromaticity{100.f, 0.f, 100.f, 0.f, 1.f};
    Range total_amount{0.f, -50.f, 50.f, 0.5f, 1.5f};

private:
    void copy_members(const FilmDamage& other);

    std::vector<PatchState> damage_types_;
    mutable std::recursive_mutex mutex_;
};

// The strength of one random time curve.
struct TimeCurve {
    Range impact;
};

struct FilmBreath {
    bool include = false;
    bool enabled = false;
    int period = 3;
    int length = 24;
    TimeCurve exposure{Range{10.f, 0.f, 100.f, 0.f, 0.2f}};
    TimeCurve contrast{Range{10.f, 0.f, 100.f, 0.f, 4.f}};
    TimeCurve color{Range{10.f, 0.f, 100.f, 0.f, 5.f}};
    Range impact{100.f, 0.f, 100.f, 0.f, 1.f};
};

struct GateWeave {
    bool include = false;
    bool enabled = false;
    bool auto_zoom = true;
    int period = 3;
    int length = 24;
    // The current weave of the frame; the plug-in's random time curves
    // overwrite these before a frame is rendered.
    float scale = 1.f;
    float translate_x = 0.f;
    float translate_y = 0.f;
    float angle = 0.f;
    TimeCurve translate_curve_x{Range{10.f, 0.f, 100.f, 0.f, 0.0025f}};
    TimeCurve translate_curve_y{Range{10.f, 0.f, 100.f, 0.f, 0.0025f}};
    TimeCurve rotate{Range{5.f, 0.f, 100.f, 0.f, 0.01f}};
    Range impact{100.f, 0.f, 100.f, 0.f, 1.f};
};

struct FalseColors {
    bool include = true;
    bool enabled = false;
    bool scale_enabled = true;
};

struct ClippingColors {
    bool include = true;
    bool enabled = false;
    // The thresholds handed to the clipping overlay; never read from a file.
    float low = 5.f / 255.f;
    float high = 250.f / 255.f;
};

struct Output {
    bool include = true;
    bool space_active = true;
    FalseColors false_colors;
    ClippingColors clipping_colors;
    Range opacity{100.f, 0.f, 100.f, 0.f, 1.f};
};

// The switches of the LUT export.
struct Export {
    struct Options {
        int resolution = 1;  // lut_size_options(): 0 "Small (17x17x17)", 1 "Normal (33x33x33)"
    };
    struct Enabled {
        bool grain = false;
        bool bloom = false;
        bool halation = false;
        bool vignette = false;
        bool film_damage = false;
        bool auto_expand = false;
        bool film_breath = false;
        bool gate_weave = false;
        bool overscan = false;
        bool camera_profile = true;
        bool film_compression = true;
        bool developer = true;
    };

    Options options;
    Enabled enabled;
};

// ---------------------------------------------------------------------------
// The option lists that pair pop-up labels with the integers stored in the
// state. Each list is built on first use, so a reader during another file's
// static initialisation still finds it complete.

struct OptionList {
    std::vector<std::string> labels;
    std::vector<int> values;
};

const OptionList& expand_mode_options();       // Expand::value.mode
const OptionList& perforation_mode_options();  // Overscan::perforation_mode
const OptionList& film_orientation_options();  // Overscan::film_orientation
const OptionList& lut_size_options();          // Export::options.resolution

}  // namespace vorlance::states

namespace vorlance {

struct State {
    bool enabled = true;
    states::Input input;
    states::FilmProfile film;
    states::FilmCompression film_compression;
    states::Expand expand;
    states::Print print_options;
    states::Grain grain_options;
    states::Halation halation_options;
    states::Bloom bloom_options;
    states::Vignette vignette_options;
    states::FilmDamage film_damage;
    states::FilmBreath film_breath;
    states::Overscan overscan;
    states::GateWeave gate_weave;
    states::Output output;
    states::Export export_options;
};

// Calls visit(name, flag) with every stage part's `include` flag, in the
// order of the parts, and its part's key path ("input.camera"): the one list
// of them. `flag` is a bool& of a State and a const bool& of a const State.
template <class AnyState, class Visit>
void for_each_include_flag(AnyState& state, Visit&& visit) {
    visit("input", state.input.include);
    visit("input.camera", state.input.camera.include);
    visit("input.ca_reduction", state.input.ca_reduction.include);
    visit("input.developer", state.input.developer.include);
    visit("film", state.film.include);
    visit("film_compression", state.film_compression.include);
    visit("expand", state.expand.include);
    visit("print_options", state.print_options.include);
    visit("print_options.print_media", state.print_options.print_media.include);
    visit("print_options.color_head", state.print_options.color_head.include);
    visit("grain_options", state.grain_options.include);
    visit("halation_options", state.halation_options.include);
    visit("bloom_options", state.bloom_options.include);
    visit("vignette_options", state.vignette_options.include);
    visit("film_damage", state.film_damage.include);
    visit("film_breath", state.film_breath.include);
    visit("overscan", state.overscan.include);
    visit("gate_weave", state.gate_weave.include);
    visit("output", state.output.include);
    visit("output.false_colors", state.output.false_colors.include);
    visit("output.clipping_colors", state.output.clipping_colors.include);
}

}  // namespace vorlance

#include "vorlance/state/StateVersions.h"
