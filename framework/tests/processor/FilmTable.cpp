// The film cross-backend table: every film stage's cases give the same image
// on the CUDA stand-in and on PoCL, and the image of the stage's host
// reference (FilmReference.h), within the tolerances stated per case. A stage
// adds its rows here and its case bodies in FilmCases.cpp.
//
// Film normalize runs two powers per channel in single precision; PoCL builds
// the program with -cl-unsafe-math-optimizations and the stand-in calls the
// host's powf, so results differ by a few units in the last place (values
// here reach about 3.5). A resampled read may differ by 1e-5 before the
// curves (the pass kernel's bound), which they steepen by up to 12.92 / 4.5.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackend.h"
#include "CrossBackendInputs.h"
#include "FilmReference.h"
#include "ImageReference.h"
#include "OverlayReference.h"
#include "vorlance/foundation/BuiltinData.h"

namespace vorlance::cross_backend {

const std::vector<CaseInfo>& case_table() {
    static const std::vector<CaseInfo> table = {
        {"film_normalize_direction_0", 2e-5f, 2e-5f},
        {"film_normalize_direction_1", 2e-5f, 2e-5f},
        {"film_normalize_resampled", 4e-5f, 4e-5f},
        // Overlays and the overscan's gate layer: products and sums of a few
        // floats (mix, the over operator, one exp2 for the exposure), which
        // PoCL may fuse; the zone and clipping choices are exact.
        {"overlay_image", 2e-6f, 2e-6f},
        {"false_color", 0.0f, 0.0f},
        {"clipping_colors", 0.0f, 0.0f},
        {"viewport_overlay", 2e-6f, 2e-6f},
        {"overscan_assemble", 2e-6f, 2e-6f},
        {"overscan_assemble_darker", 2e-6f, 2e-6f},
        {"overscan_overlay", 2e-6f, 2e-6f},
        {"overscan_fill", 0.0f, 0.0f},
    };
    return table;
}

std::vector<float> reference_image(const std::string& case_name) {
    const reference::HostImage source{37, 23, test_image(37, 23, 21)};
    static const std::map<std::string, std::vector<float> (*)(const reference::HostImage&)> references = {
        {"film_normalize_direction_0",
         [](const reference::HostImage& s) { return film_reference::film_normalize(s, 37, 23, false); }},
        {"film_normalize_direction_1",
         [](const reference::HostImage& s) { return film_reference::film_normalize(s, 37, 23, true); }},
        {"film_normalize_resampled",
         [](const reference::HostImage& s) { return film_reference::film_normalize(s, 80, 50, false); }},
    };
    namespace ovr = overlay_reference;
    auto image = [](size_t w, size_t h, uint32_t seed) {
        return reference::HostImage{int(w), int(h), test_image(w, h, seed)};
    };
    auto assembled = [&](float exposure) {
        ovr::AssembleParams p;
        p.left_shift = 0.1f;
        p.right_x = 1.0f - 5.0f / 37.0f;
        p.right_shift = -0.1f;
        p.right_opacity = 0.8f;
        p.exposure = exposure;
        auto r = ovr::overscan_assemble(37, 23, image(10, 23, 31), image(10, 23, 32), image(17, 6, 33),
                                        image(17, 6, 34), image(5, 23, 35), image(5, 23, 36), p);
        r.layer.insert(r.layer.end(), r.mask.begin(), r.mask.end());
        return r.layer;
    };
    if (case_name == "overlay_image") {
        // The overlay is first fitted by a bilinear resample (which maps and
        // samples even at equal sizes), stored as floats.
        const auto fitted = image_reference::resample(image(37, 23, 22), 37, 23, 0);
        const reference::HostImage overlay{37, 23, std::vector<float>(fitted.begin(), fitted.end())};
        return ovr::overlay_image(image(37, 23, 21), overlay, 0.7f, true, false, 0.0f, 0.0f);
    }
    if (case_name == "false_color") return ovr::false_color(image(37, 23, 23), false_color_palette());
    if (case_name == "clipping_colors") return ovr::clipping_colors(image(37, 23, 21), 0.2f, 0.8f);
    if (case_name == "viewport_overlay") return ovr::viewport_overlay(image(20, 11, 24), 37, 23, 5.6f, 3.2f);
    if (case_name == "overscan_assemble") return assembled(0.5f);
    if (case_name == "overscan_assemble_darker") return assembled(-1.0f);
    if (case_name == "overscan_overlay") return ovr::overscan_overlay(image(37, 23, 25), image(37, 13, 26));
    if (case_name == "overscan_fill") {
        std::vector<float> out;
        for (int i = 0; i < 37 * 23; ++i) out.insert(out.end(), {0.25f, -0.5f, 1.5f, 0.75f});
        return out;
    }
    const auto found = references.find(case_name);
    if (found == references.end()) throw std::runtime_error("no host reference for " + case_name);
    return found->second(source);
}

}  // namespace vorlance::cross_backend
