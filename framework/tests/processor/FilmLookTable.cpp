// The film looks on the CUDA stand-in and on PoCL: the test chart through the
// whole film processor gives the same image on both backends (the grain,
// whose noise each backend draws its own way, by its statistics). A whole look
// has no host model of its own (each stage's table has one), so the rows
// compare the backends alone, except the identity look, which must give the
// decoded chart back exactly.
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackend.h"
#include "vorlance/tools/TestChart.h"

namespace vorlance::cross_backend {

const std::vector<CaseInfo>& case_table() {
    static const std::vector<CaseInfo> table = {
        {"film_look_default", 2e-3f, 0.f},
        {"film_look_halation_bloom", 2e-3f, 0.f},
        // Means and standard deviations of the three channels.
        {"film_look_heavy_grain_statistics", 0.02f, 0.f},
        {"film_look_print_colour_head", 2e-3f, 0.f},
        {"film_look_identity", 0.f, 0.f},
    };
    return table;
}

std::vector<float> reference_image(const std::string& case_name) {
    if (case_name == "film_look_identity") {
        // The chart as the texture input decodes its 16-bit PNG: v / 65536.
        std::vector<float> chart = tools::make_test_chart(192, 108).rgba;
        for (size_t i = 0; i < chart.size(); ++i) {
            if (i % 4 == 3) continue;
            const float stored = static_cast<float>(static_cast<int>(chart[i] * 65535.f + 0.5f));
            chart[i] = stored / 65536.f;
        }
        for (size_t i = 3; i < chart.size(); i += 4) chart[i] = 65535.f / 65536.f;
        return chart;
    }
    if (case_name.rfind("film_look_", 0) == 0) return {};
    throw std::runtime_error("no host reference for " + case_name);
}

}  // namespace vorlance::cross_backend
