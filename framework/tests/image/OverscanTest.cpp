// The overscan on the backend this test program is linked with: the gate mask
// and its observers, the placement arithmetic against a host model in double,
// the gate assembly and the overlay kernels against their host references,
// and the whole pass over a tiny synthetic gate format.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "GpuTest.h"
#include "HostReference.h"
#include "OverlayReference.h"
#include "SyntheticGates.h"
#include "TextureSupport.h"
#include "vorlance/gates/GatePresets.h"
#include "vorlance/image/OverscanAssembler.h"
#include "vorlance/image/OverscanKernel.h"

namespace vorlance {
namespace {

using reference::HostImage;
using test::floats_of;
using test::texture;

std::shared_ptr<TextureHolder> texture_of(const HostImage& image) {
    return texture(image.width, image.height, &image.rgba);
}

// The assertions leave this helper alone, so the calling test runs on after a mismatch. The size
// check comes first because the loop indexes both vectors by the length of the first. A NaN on
// either side fails, since its difference is within no tolerance.
void expect_near_all(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) ASSERT_NEAR(actual[i], expected[i], tolerance) << "float " << i;
}

// --- the gate mask ------------------------------------------------------------

struct Producer : OverscanMask {
    using OverscanMask::publish_mask;
};

// Follows the producer through its two ways of taking a mask: set_mask stores it silently,
// publish_mask stores it and then walks the observers in the order they were added.
TEST(OverscanMask, StoresTheMaskAndCallsObserversInOrder) {
    Producer p;
    EXPECT_FALSE(p.get_mask());
    std::vector<char> calls;
    p.add_observer([&] { calls.push_back('A'); });
    p.add_observer([&] { calls.push_back('B'); });
    std::function<void()> twice = [&] { calls.push_back('C'); };
    p.add_observer(twice);
    // Adding the same function a second time is not folded into one entry: it counts twice in the
    // list and is called twice for one publish.
    p.add_observer(twice);
    auto mask = texture(2, 2);
    p.set_mask(mask);  // storing calls nobody
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(p.get_mask(), mask);
    p.set_mask(nullptr);
    EXPECT_FALSE(p.get_mask());
    p.publish_mask(mask);
    EXPECT_EQ(calls, (std::vector<char>{'A', 'B', 'C', 'C'}));
    EXPECT_EQ(p.get_observers().size(), 4u);
    // An observer without a target stops the walk after the mask is stored.
    p.add_observer(std::function<void()>{});
    // Added behind the empty function, so it shows whether the walk goes on after the throw.
    p.add_observer([&] { calls.push_back('D'); });
    auto next = texture(3, 3);
    EXPECT_THROW(p.publish_mask(next), std::bad_function_call);
    EXPECT_EQ(p.get_mask(), next);
    // Four calls from the first publish and A, B, C, C again from the second. A ninth entry would
    // mean that D ran past the empty observer.
    EXPECT_EQ(calls.size(), 8u);
    // With no observers a producer only stores.
    Producer quiet;
    quiet.publish_mask(mask);
    EXPECT_EQ(quiet.get_mask(), mask);
}

// --- placement ------------------------------------------------------------------

// The placement from its formulas, in double.
struct HostPlacement {
    // weight is the share of the opening's horizontal offset that still applies: 1 at the smallest
    // scale setting, 0 at the largest. x and y are offsets from the centre as fractions of the
    // frame, 0 being centred.
    double scale, inverse_zoom, weight, x, y;
};

// The scale that makes a picture of aw x ah, first brought to the width bw, cover the opening,
// enlarged further the more the opening sits off the frame's centre. host_placement calls it in
// both directions: picture onto opening, then opening onto picture.
double host_scale(const OverscanBundleDefinition& b, double aw, double ah, double bw) {
    const double cx =
        (double(b.geometry.corner0.x.get()) + b.geometry.corner3.x.get()) / 2 / b.geometry.frame_size.x.get();
    const double cy =
        (double(b.geometry.corner0.y.get()) + b.geometry.corner1.y.get()) / 2 / b.geometry.frame_size.y.get();
    // The extents keep their fractions here, while the caller passes floored ones as sizes. The
    // two must not be unified, or the ratios below shift slightly.
    const double ex = double(b.geometry.corner3.x.get()) - b.geometry.corner0.x.get();
    const double ey = double(b.geometry.corner1.y.get()) - b.geometry.corner0.y.get();
    const double l = aw / bw;
    // The first factor is 1 for a centred opening and grows with the square root of the offset: a
    // centre at 0.53955 gives 1 + sqrt(0.03955), about 1.199. The second is the larger side ratio:
    // 1920 x 1080 at width 100 becomes 100 x 56.25, which on an opening of 100 x 50 gives the
    // ratios 1 and 1.125, so 1.125 is taken.
    return std::max(1 + std::sqrt(std::abs(cx - 0.5)), 1 + std::sqrt(std::abs(cy - 0.5))) *
           std::max(aw / (ex * l), ah / (ey * l));
}

// Rebuilds the placement step by step: the covering scale, the zoom the scale setting picks from
// it, the lens zoom, and last the offsets, which depend on the weight found before.
HostPlacement host_placement(const OverscanBundleDefinition& b, const states::Overscan& o, double w, double h) {
    // Whole texels: an opening 100.6 wide counts as 100 here, while host_scale divides by 100.6,
    // so the width ratio comes out at about 0.994 and not 1.
    const double ex = std::floor(double(b.geometry.corner3.x.get()) - b.geometry.corner0.x.get());
    const double ey = std::floor(double(b.geometry.corner1.y.get()) - b.geometry.corner0.y.get());
    HostPlacement p{};
    p.scale = host_scale(b, w, h, ex);
    // Linear in the setting: 1 at its minimum, the full covering scale at its maximum.
    const double zoom = 1 + (p.scale - 1) * (o.scale.value - o.scale.min) / (o.scale.max - o.scale.min);
    // Roles swapped: the opening is now the picture and is brought to the width w. The picture's
    // height therefore has no part in the lens zoom.
    double x = host_scale(b, ex, ey, w);
    // Inverted and then folded to at most 1, so a factor and its reciprocal end alike. With the 16
    // mm format of the test below, a width of 1920 gives the factor 0.69665, whose inverse is
    // above 1 and is turned back to 0.69665. A width of 3840 doubles the factor to 1.3933, and its
    // inverse, about 0.7177, stays.
    x = x > 0 ? 1 / x : 1;
    if (x > 1) x = 1 / x;
    // Runs against the setting: the maximum gives 1, the minimum gives x. Half-way from 0.69665 it
    // is 1 - 0.30335 / 2, about 0.8483.
    p.inverse_zoom = 1 + (x - 1) * (o.lens_zoom.max - o.lens_zoom.value) / (o.lens_zoom.max - o.lens_zoom.min);
    // How much of the way to the full scale is left. With a scale of 1.04134 and the setting
    // half-way, zoom is 1.02067, and 0.02067 / 0.04134 gives 0.5.
    p.weight = (p.scale - zoom) / (p.scale - 1);
    const double cx =
        (double(b.geometry.corner0.x.get()) + b.geometry.corner3.x.get()) / 2 / b.geometry.frame_size.x.get();
    const double cy =
        (double(b.geometry.corner0.y.get()) + b.geometry.corner1.y.get()) / 2 / b.geometry.frame_size.y.get();
    // Mirroring moves the centre from cx to 1 - cx, whose distance from 0.5 is 0.5 - cx. The
    // user's offset is added later and is not mirrored.
    const double dx = o.flip ? 0.5 - cx : cx - 0.5;
    // Maps -100 .. 100 to -0.5 .. 0.5, so a setting of 30 becomes 0.15 and -10 becomes -0.05.
    const double ox = -0.5 + (o.offset_x.value + 100) / 200, oy = -0.5 + (o.offset_y.value + 100) / 200;
    const bool turned = o.film_orientation == 1;
    // On turned film the two user offsets change places, but the opening's own offset stays on its
    // axis. The weight fades it horizontally and leaves the vertical one whole.
    p.x = dx * p.weight + (turned ? oy : ox);
    p.y = cy - 0.5 + (turned ? ox : oy);
    return p;
}

// Fixed figures first, which would catch an error shared by the kernel code and the model, then a
// sweep over the catalogue against the model. The settings in o carry over from one step to the
// next, so the order of the steps matters.
TEST(OverscanPlacement, FiguresOfTheCatalogueGeometries) {
    const auto& formats = overscan_bundle_definitions();
    const auto& super8 = formats.at(0);
    const auto& standard16 = formats.at(1);
    const auto& panavision = formats.at(6);
    states::Overscan o;
    // Defaults: no zoom, the picture's centre on the opening's centre.
    auto p = compute_overscan_placement(super8, o, {1920, 1080});
    EXPECT_FLOAT_EQ(p.inverse_zoom, 1.0f);
    EXPECT_NEAR(p.x, 0.03955f, 1e-5f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);

    o.lens_zoom.value = 0.0f;
    p = compute_overscan_placement(standard16, o, {1920, 1080});
    EXPECT_NEAR(p.scale, 1.04134f, 2e-5f);
    EXPECT_NEAR(p.inverse_zoom, 0.69665f, 2e-5f);
    // The same format at twice the width lands on the other side of the fold to at most 1, which
    // is why the figure moves only a little and does not halve or double.
    EXPECT_NEAR(compute_overscan_placement(standard16, o, {3840, 2160}).inverse_zoom, 0.71773f, 2e-5f);
    p = compute_overscan_placement(panavision, o, {1920, 1080});
    EXPECT_NEAR(p.scale, 1.55878f, 2e-5f);
    EXPECT_NEAR(p.inverse_zoom, 0.27635f, 2e-5f);
    o.lens_zoom.value = 50.0f;
    o.scale.value = 50.0f;
    p = compute_overscan_placement(standard16, o, {1920, 1080});
    EXPECT_NEAR(p.inverse_zoom, 0.84832f, 2e-5f);
    // Both settings are half-way here. The zoom is then midway between 1 and the full scale,
    // whatever that scale is.
    EXPECT_NEAR(p.weight, 0.5f, 1e-5f);

    // The largest scale centres the picture horizontally, keeps the vertical offset.
    const auto& ultra16 = formats.at(3);
    o.scale.value = 100.0f;
    p = compute_overscan_placement(ultra16, o, {1920, 1080});
    EXPECT_NEAR(p.weight, 0.0f, 1e-6f);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    // With the weight at 0 the opening's horizontal offset is gone, while y still equals the
    // opening's own vertical offset.
    EXPECT_NEAR(p.y, p.dy, 1e-7f);
    // Flip mirrors the horizontal offset only.
    o.scale.value = 0.0f;
    const auto plain = compute_overscan_placement(super8, o, {1920, 1080});
    o.flip = true;
    const auto mirrored = compute_overscan_placement(super8, o, {1920, 1080});
    // A plain change of sign holds because the user's horizontal offset is 0 here; it would be
    // added after the mirroring.
    EXPECT_FLOAT_EQ(mirrored.x, -plain.x);
    EXPECT_FLOAT_EQ(mirrored.y, plain.y);

    // Every format, several settings and sizes, against the model in double.
    for (const auto& format : formats) {
        for (const float scale : {0.0f, 35.0f, 100.0f}) {
            for (const float lens : {0.0f, 70.0f, 100.0f}) {
                for (const int turned : {0, 1}) {
                    states::Overscan s;
                    s.scale.value = scale;
                    s.lens_zoom.value = lens;
                    // Two values that differ in size and sign, so that swapped axes on turned film
                    // cannot pass unnoticed.
                    s.offset_x.value = 30.0f;
                    s.offset_y.value = -10.0f;
                    s.film_orientation = turned;
                    s.flip = scale > 50.0f;
                    const double w = turned ? 1080 : 1920, h = turned ? 1920 : 1080;
                    const auto got = compute_overscan_placement(format, s, {uint64_t(w), uint64_t(h)});
                    const auto want = host_placement(format, s, w, h);
                    SCOPED_TRACE(format.id + " scale " + std::to_string(scale) + " lens " + std::to_string(lens));
                    // Relative to the value, since the scale grows with the format's shape and
                    // offset.
                    EXPECT_NEAR(got.scale, want.scale, 2e-6 * want.scale);
                    EXPECT_NEAR(got.inverse_zoom, want.inverse_zoom, 2e-6);
                    // Wider than its neighbours, because the weight is divided by the scale less
                    // 1: at a scale of 1.04134 a rounding error grows about 24 times.
                    EXPECT_NEAR(got.weight, want.weight, 2e-5);
                    EXPECT_NEAR(got.x, want.x, 2e-6);
                    EXPECT_NEAR(got.y, want.y, 2e-6);
                }
            }
        }
    }
}

// --- gate assembly ------------------------------------------------------------------

TEST(OverscanAssembly, ParametersFromTheFormatAndSettings) {
    OverscanBundleDefinition format;
    format.perforation_a.left = true;
    format.perforation_a.right = false;
    format.perforation_exposure = 1.0f;
    states::Overscan o;
    o.exposure = -0.5f;
    auto p = OverscanAssembler::make_params(format, o, 25, 100);
    // The right strip starts where its width ends at the frame's right edge: 1 - 25 / 100.
    EXPECT_FLOAT_EQ(p.perforation.r_offset.x, 0.75f);
    EXPECT_EQ(p.perforation.left_opacity, 1.0f);
    EXPECT_EQ(p.perforation.right_opacity, 0.0f);
    // The format's exposure and the user's add up: 1.0 - 0.5.
    EXPECT_FLOAT_EQ(p.perforation.exposure, 0.5f);
    EXPECT_EQ(p.opacity, 1.0f);
    EXPECT_EQ(p.perforation.l_offset.y, 0.0f);
    o.flip = true;  // the strips change sides
    p = OverscanAssembler::make_params(format, o, 25, 100);
    EXPECT_EQ(p.perforation.left_opacity, 0.0f);
    EXPECT_EQ(p.perforation.right_opacity, 1.0f);
    o.perforation_mode = 2;  // no strips at all
    p = OverscanAssembler::make_params(format, o, 25, 100);
    EXPECT_EQ(p.perforation.left_opacity, 0.0f);
    EXPECT_EQ(p.perforation.right_opacity, 0.0f);
}

// Pieces that close a frame of 20 x 12: sides 6 wide and full height, top and bottom 8 wide
// between them (6 + 8 + 6 = 20), and strips 3 wide. The seeds differ, so a swapped piece changes
// the result.
struct Pieces {
    HostImage left = HostImage::make(6, 12, 1), right = HostImage::make(6, 12, 2);
    HostImage top = HostImage::make(8, 3, 3), bottom = HostImage::make(8, 3, 4);
    HostImage strip_left{3, 12, {}}, strip_right{3, 12, {}};
    Pieces() {
        // Strips transparent but for holes of alpha 0.6 (rows 2 to 4) and 1 (rows 8, 9).
        for (HostImage* s : {&strip_left, &strip_right}) {
            // The strips start with empty buffers; they need their full size before the loop takes
            // pointers into them.
            s->rgba.assign(3 * 12 * 4, 0.0f);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 3; ++x) {
                    float* t = &s->rgba[(y * 3 + x) * 4];
                    t[0] = t[1] = t[2] = 0.9f;
                    t[3] = (y >= 2 && y <= 4) ? 0.6f : (y == 8 || y == 9) ? 1.0f : 0.0f;
                }
        }
        // Dark and bright pieces for the exposure rule.
        for (size_t i = 0; i < left.rgba.size(); i += 4) left.rgba[i] = left.rgba[i + 1] = left.rgba[i + 2] *= 0.5f;
    }
};

// Runs the assembly on fresh textures, with one texture as both source and destination, and reads
// back the layer and the damage mask. The mask is fetched after process(), so that it is the one
// this run wrote.
overlay_reference::AssembleResult assemble_on_device(const Pieces& p, const overscan_params_t& params) {
    auto layer = texture(20, 12);
    OverscanAssembleKernel kernel(test::queue(), layer, layer, texture_of(p.left), texture_of(p.right),
                                  texture_of(p.top), texture_of(p.bottom), texture_of(p.strip_left),
                                  texture_of(p.strip_right), params, true, "");
    kernel.process();
    return {floats_of(layer), floats_of(kernel.get_damage_mask())};
}

TEST(OverscanAssembly, ComposesPiecesAndStripsAsTheHostDoes) {
    const Pieces p;
    struct Case {
        const char* name;
        float left, right, exposure, shift;
    };
    for (const Case c :
         {Case{"both strips", 1, 1, 0, 0}, Case{"left only", 1, 0, 0, 0}, Case{"right only, shifted", 0, 1, 0, 0.25f},
          Case{"darker", 1, 1, -1, 0}, Case{"brighter", 1, 1, 1, 0}, Case{"no strips", 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.name);
        overscan_params_t params = default_overscan_params();
        // Puts the 3 texel strip at the right edge of the 20 texel frame: 0.85 of the width, the
        // start of column 17.
        params.perforation.r_offset.x = 1.0f - 3.0f / 20.0f;
        params.perforation.left_opacity = c.left;
        params.perforation.right_opacity = c.right;
        params.perforation.exposure = c.exposure;
        params.perforation.r_offset.y = c.shift;
        const auto got = assemble_on_device(p, params);
        overlay_reference::AssembleParams host;
        host.right_x = params.perforation.r_offset.x;
        host.right_shift = c.shift;
        host.left_opacity = c.left;
        host.right_opacity = c.right;
        host.exposure = c.exposure;
        const auto want = overlay_reference::overscan_assemble(20, 12, p.left, p.right, p.top, p.bottom, p.strip_left,
                                                               p.strip_right, host);
        expect_near_all(got.layer, want.layer, 2e-6f);
        expect_near_all(got.mask, want.mask, 1e-6f);
    }
    // A left-strip texel of alpha 0.6 leaves 0.4 in the mask; no strips leave it white.
    overscan_params_t params = default_overscan_params();
    params.perforation.r_offset.x = 1.0f - 3.0f / 20.0f;
    params.perforation.right_opacity = 0.0f;
    auto mask = assemble_on_device(p, params).mask;
    // Column 1 of row 3 lies in the left strip's 0.6 holes, so 1 - 0.6 remains. The mask's alpha
    // is not reduced with it.
    EXPECT_NEAR(mask[(3 * 20 + 1) * 4], 0.4f, 1e-6f);
    EXPECT_EQ(mask[(3 * 20 + 1) * 4 + 3], 1.0f);
    EXPECT_EQ(mask[(3 * 20 + 18) * 4], 1.0f);  // the right strip is off
    params.perforation.left_opacity = 0.0f;
    mask = assemble_on_device(p, params).mask;
    for (float v : mask) ASSERT_EQ(v, 1.0f);
}

// One stop down halves a texel, one stop up doubles it with 1 as the ceiling. The strips are off,
// so the three runs differ in the exposure alone.
TEST(OverscanAssembly, ExposureDarkensOnlyDarkTexelsAndBrightensAll) {
    const Pieces p;
    overscan_params_t params = default_overscan_params();
    params.perforation.left_opacity = params.perforation.right_opacity = 0.0f;
    const auto plain = assemble_on_device(p, params).layer;
    params.perforation.exposure = -1.0f;
    const auto darker = assemble_on_device(p, params).layer;
    params.perforation.exposure = 1.0f;
    const auto brighter = assemble_on_device(p, params).layer;
    for (size_t i = 0; i < plain.size(); i += 4) {
        const float luma = 0.299f * plain[i] + 0.587f * plain[i + 1] + 0.114f * plain[i + 2];
        for (int c = 0; c < 3; ++c) {
            // The luma of the whole texel decides, not the single channel: (0.9, 0.2, 0.1) has a
            // luma of about 0.398, so its red is halved to 0.45 although it is bright itself.
            ASSERT_NEAR(darker[i + c], luma < 0.5f ? plain[i + c] / 2 : plain[i + c], 1e-6f) << i;
            ASSERT_NEAR(brighter[i + c], std::min(plain[i + c] * 2, 1.0f), 1e-6f) << i;
        }
        ASSERT_EQ(darker[i + 3], plain[i + 3]);
    }
}

TEST(OverscanAssembly, OverlayCentresTheLayerAndRepeatsTheStrip) {
    const HostImage picture = HostImage::make(12, 30, 7);
    const HostImage layer = HostImage::make(12, 20, 8);
    auto out = texture(12, 30);
    // Built without textures: the overlay comes through set_overlay and the picture and
    // destination with each process call, so one kernel serves several sizes.
    OverscanOverlayKernel overlay(test::queue(), nullptr, nullptr, nullptr, 1.0f, true, "");
    overlay.set_overlay(texture_of(layer));
    overlay.process(texture_of(picture), out);
    // Half of the height left over: (30 - 20) / 2.
    EXPECT_FLOAT_EQ(overlay.get_offset().y.get(), 5.0f);
    expect_near_all(floats_of(out), overlay_reference::overscan_overlay(picture, layer), 2e-5f);
    // Row 2 above the layer shows layer row 20 - 5 + 2 over picture row 22.
    const auto image = floats_of(out);
    // The strip repeats with the layer's height of 20, and the picture moves along with it: row 2
    // reads both at row 2 + 20 = 22, which is layer row 22 - 5 = 17.
    const auto want = overlay_reference::mix(overlay_reference::color_of(picture.texel(4, 22)),
                                             overlay_reference::color_of(layer.texel(4, 17)), layer.texel(4, 17)[3]);
    EXPECT_NEAR(image[(2 * 12 + 4) * 4], std::clamp(want[0], 0.0, 1.0), 2e-5);
    // The offset follows each run's sizes.
    overlay.set_overlay(texture(8, 30));
    overlay.process(texture(28, 30), texture(28, 30));
    // (28 - 8) / 2; the next run, with a layer as wide as the picture, must bring it back to 0.
    EXPECT_FLOAT_EQ(overlay.get_offset().x.get(), 10.0f);
    overlay.set_overlay(texture(28, 30));
    overlay.process(texture(28, 30), texture(28, 30));
    EXPECT_FLOAT_EQ(overlay.get_offset().x.get(), 0.0f);
}

// --- the whole pass -------------------------------------------------------------------

// A synthetic format in the process-wide catalogue: an opaque black frame
// around a transparent opening, and strips with holes of alpha 0.6.
struct SyntheticCatalogue {
    // The catalogue is shared by the whole process, so a test keeps one of these alive while its
    // kernels look the format up by id. The destructor loads the catalogue anew for the tests that
    // follow.
    data::FrameTable gates, strips;
    SyntheticCatalogue() {
        for (int i = 0; i < 3; ++i) {
            gates.push_back(test::png_of(32, 16, [](int x, int y) {
                // Open from column 4 to 27 and row 2 to 13: 24 x 12 texels with equal margins, so
                // the opening's centre is the frame's.
                const bool open = x >= 4 && x < 28 && y >= 2 && y < 14;
                return std::array<uint8_t, 4>{0, 0, 0, static_cast<uint8_t>(open ? 0 : 255)};
            }));
            strips.push_back(test::png_of(4, 16, [](int, int y) {
                // Holes in rows 0, 1, 6, 7, 12 and 13; 153 / 255 is the alpha of 0.6.
                return std::array<uint8_t, 4>{0, 0, 0, static_cast<uint8_t>(y % 6 < 2 ? 153 : 0)};
            }));
        }
        auto bundle = test::synthetic_bundle("synthetic_format", gates, strips, strips);
        gate_repo()->load(std::vector<OverscanBundleDefinition>{*bundle});
    }
    ~SyntheticCatalogue() { gate_repo()->load(); }
};

// The settings under which the synthetic gate is found. The fallback test takes away the switch,
// the format and the shape one at a time, and losing one of them is enough to lose the frame.
State overscan_state(int orientation = 0, int perforation_mode = 0) {
    State state;
    state.overscan.enabled = true;
    state.overscan.id = "synthetic_format";
    state.overscan.gate_shape_id = "shape";
    state.overscan.film_orientation = orientation;
    state.overscan.perforation_mode = perforation_mode;
    return state;
}

// mask stays null and observed stays 0 when the pass publishes nothing, which is how the tests
// tell a fallback from a framed picture.
struct PassRun {
    std::vector<float> output;
    std::shared_ptr<TextureHolder> mask;
    int observed = 0;
};

PassRun run_overscan(const State& state, const HostImage& picture, OverscanKernel::VignetteRunner vignette = nullptr) {
    auto destination = texture(picture.width, picture.height);
    auto kernel = std::make_shared<OverscanKernel>(test::queue(), state, texture_of(picture), destination, true, "");
    PassRun run;
    // The observer holds a plain pointer, as a shared one stored inside the kernel would keep the
    // kernel alive for good. It may read the mask at once because publishing stores before it
    // calls. Capturing run by reference needs process() to call back before this function returns.
    kernel->add_observer([&run, k = kernel.get()] {
        ++run.observed;
        run.mask = k->OverscanMask::get_mask();
    });
    if (vignette) kernel->set_vignette(vignette);
    kernel->process();
    run.output = floats_of(destination);
    return run;
}

TEST(OverscanKernel, FallsBackToACopyWithoutAGate) {
    const SyntheticCatalogue catalogue;
    const HostImage picture = HostImage::make(32, 16, 3);
    State off = overscan_state();
    off.overscan.enabled = false;
    State unknown = overscan_state();
    unknown.overscan.id = "no_such_format";
    State no_shape = overscan_state();
    no_shape.overscan.gate_shape_id = "no such shape";
    for (const State* s : {&off, &unknown, &no_shape}) {
        const PassRun run = run_overscan(*s, picture);
        // Exact equality: the fallback may not resample or clamp the picture.
        EXPECT_EQ(run.output, picture.rgba);
        EXPECT_EQ(run.observed, 0);
    }
    // With the vignette on, the fallback is the vignette.
    off.vignette_options.enabled = true;
    int vignettes = 0;
    run_overscan(off, picture, [&](const State&, const auto& source, const auto& destination) {
        ++vignettes;
        // Here the vignette takes the place of the copy, so it reads the source and writes the
        // destination. In a framed pass it works in place.
        EXPECT_NE(source, destination);
    });
    EXPECT_EQ(vignettes, 1);
}

// The picture has the gate's own size, 32 x 16, so texel positions can be read straight off the
// synthetic gate: (16, 8) lies in the opening and (16, 0) in the frame.
TEST(OverscanKernel, FramesThePictureAndPublishesTheMask) {
    const SyntheticCatalogue catalogue;
    HostImage picture = HostImage::make(32, 16, 5);
    const PassRun run = run_overscan(overscan_state(), picture);
    EXPECT_EQ(run.observed, 1);
    ASSERT_TRUE(run.mask);
    EXPECT_EQ(run.mask->get_width(), 32u);
    EXPECT_EQ(run.mask->get_height(), 16u);
    auto at = [](const std::vector<float>& image, int x, int y, int c) { return image[(y * 32 + x) * 4 + c]; };
    // The opening shows the picture (opaque), the frame around it is black.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(run.output, 16, 8, c), picture.texel(16, 8)[c], 1e-4f);
    EXPECT_EQ(at(run.output, 16, 8, 3), 1.0f);
    // (An 8-bit alpha of 255 decodes to 255 / 256, so the frame lets 1/256 through.)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(run.output, 16, 0, c), 0.0f, picture.texel(16, 0)[c] / 255.0f);
    // The mask: holes of the left strip only (this format has no right one),
    // every value finite and within 0..1.
    const auto mask = floats_of(run.mask);
    float left_min = 1.0f;
    for (size_t i = 0; i < mask.size(); ++i) {
        ASSERT_TRUE(std::isfinite(mask[i])) << i;
        ASSERT_GE(mask[i], 0.0f);
        ASSERT_LE(mask[i], 1.0f);
    }
    for (int y = 0; y < 16; ++y) {
        // Column 1 lies under the left strip and column 30 where a right strip would be.
        left_min = std::min(left_min, at(mask, 1, y, 0));
        EXPECT_EQ(at(mask, 30, y, 0), 1.0f) << y;
    }
    // A hole of alpha 0.6 leaves about 0.4. The looser bound asks that some row of the column
    // falls in a hole, not which one.
    EXPECT_LT(left_min, 0.7f);
    // Flipped, the strip is on the right.
    State flipped = overscan_state();
    flipped.overscan.flip = true;
    const auto mirrored = floats_of(run_overscan(flipped, picture).mask);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(at(mirrored, 1, y, 0), 1.0f) << y;
    // Perforations off: a white mask.
    for (float v : floats_of(run_overscan(overscan_state(0, 2), picture).mask)) ASSERT_EQ(v, 1.0f);
}

TEST(OverscanKernel, ACatalogueLoadedAgainStillFramesThePicture) {
    // The process-wide gate cache keeps the format it was given last; the
    // catalogue and the tables it was made from may be gone by the next
    // render, which loads a format of the same id from tables of its own.
    const HostImage picture = HostImage::make(32, 16, 7);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Made inside the loop, so it is destroyed before the next round builds a format of the
        // same id. Moved outside, the rounds would share one set of tables and prove nothing about
        // the cache.
        const SyntheticCatalogue catalogue;
        const PassRun run = run_overscan(overscan_state(), picture);
        EXPECT_EQ(run.observed, 1);
        ASSERT_TRUE(run.mask);
        // The opening shows the picture, the frame around it is black.
        EXPECT_NEAR(run.output[(8 * 32 + 16) * 4], picture.texel(16, 8)[0], 1e-4f);
        EXPECT_NEAR(run.output[(0 * 32 + 16) * 4], 0.0f, picture.texel(16, 0)[0] / 255.0f);
    }
}

// The sides differ, so a mask left in the turned orientation would show as 27 x 48.
TEST(OverscanKernel, TurnedFilmComesBackInTheSourceOrientation) {
    const SyntheticCatalogue catalogue;
    const HostImage picture = HostImage::make(48, 27, 6);
    const PassRun run = run_overscan(overscan_state(1), picture);
    EXPECT_EQ(run.output.size(), picture.rgba.size());
    ASSERT_TRUE(run.mask);
    EXPECT_EQ(run.mask->get_width(), 48u);
    EXPECT_EQ(run.mask->get_height(), 27u);
    EXPECT_EQ(run.observed, 1);
    for (float v : run.output) ASSERT_TRUE(std::isfinite(v));
    // Placed unscaled on the centred opening, turned and turned back: the
    // middle of the frame is the picture's own.
    for (int c = 0; c < 3; ++c) {
        // Texel (24, 13) is at the middle of 48 x 27, where a turn and its reverse about the
        // centre bring back the same texel.
        EXPECT_NEAR(run.output[(13 * 48 + 24) * 4 + c], std::clamp(picture.texel(24, 13)[c], 0.0f, 1.0f), 1e-4f);
    }
}

// With the lens zoom at its minimum the vignette is handed settings fitted to the opening: a
// smaller gradient than the caller's, and a position that follows the opening's centre, here 0.
// The caller's gradient is noted beforehand for the comparison.
TEST(OverscanKernel, TheVignetteFollowsTheOpening) {
    const SyntheticCatalogue catalogue;
    State state = overscan_state();
    state.vignette_options.enabled = true;
    state.overscan.lens_zoom.value = 0.0f;
    const float gradient = state.vignette_options.gradient[0].value;
    int calls = 0;
    run_overscan(state, HostImage::make(32, 16, 1), [&](const State& s, const auto& source, const auto& destination) {
        ++calls;
        EXPECT_EQ(source, destination);  // the working texture, in place
        EXPECT_LT(s.vignette_options.gradient[0].value, gradient);
        EXPECT_FLOAT_EQ(s.vignette_options.position.coord[0], 0.0f);  // a centred opening
    });
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vorlance
