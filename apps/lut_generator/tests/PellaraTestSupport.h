#pragma once
// What Pellara's tests in process share: recording dialogs, a user container
// with a film and a print profile and a state file naming them, and the
// reading of the .cube files the run writes.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ContainerFixture.h"
#include "GpuTest.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/lut_generator/Pellara.h"

namespace vorlance::lut_testing {

// What the run showed and what the save dialog answers.
class RecordingDialogs : public lut_generator::PellaraDialogs {
public:
    std::vector<std::string> alerts;  // the informative texts, in order
    std::vector<std::string> asked;   // the default file names the dialog was opened with
    std::vector<std::string> answer;  // the paths the dialog returns; none: cancelled
    std::string window_title;

    void alert(const std::string& heading, const std::string& message) override {
        EXPECT_EQ(heading, "Vorlance Lut Generator error");
        alerts.push_back(message);
    }
    std::vector<std::string> ask_save_paths(const std::string& title, const std::string& default_name) override {
        window_title = title;
        asked.push_back(default_name);
        return answer;
    }
};

// The build of the backend this program runs on. The CUDA build loads its
// kernels from the module the test support names, which the run would
// otherwise replace with its options' path.
inline lut_generator::pellara_build_t this_build() {
    return test::is_cuda() ? lut_generator::pellara_build_t::cuda : lut_generator::pellara_build_t::opencl;
}
inline const std::string& test_module() {
    static const std::string path = [] {
        test::queue();
        return gpu_library_path();
    }();
    return path;
}

// A container with a film and a print profile, and a state file naming them.
struct ExportRun : vorlance::testing::ContainerFixture {
    std::shared_ptr<platform::User> user = open();
    common::profile::ProfileInfo film = install(*user->film_storage(), "stock-250d", "/LUTs/film");
    common::profile::ProfileInfo paper = install(*user->print_storage(), "paper-a", "/LUTs/print");
    std::filesystem::path folder = root / "work";
    std::filesystem::path state_file = folder / "look.vlpreset";
    std::filesystem::path module = folder / "VorlanceKernel_v7.fatbin";
    nlohmann::ordered_json document;

    ExportRun() {
        std::filesystem::create_directories(folder);
        std::ifstream(std::string(VORLANCE_STATE_FIXTURES) + "/state_v7.json") >> document;
        auto& s = document.at("state");
        s["enabled"] = false;  // the identity LUT: the film stages are not needed
        s["input"]["space.type"] = 0;
        s["input"]["space.id"] = "rec_709_g22";
        s["film"]["profile"]["id"] = film.id;
        s["print_options"]["print_media"]["profile"]["id"] = "paper-a";
        s["export_options"]["options.resolution"] = 0;
        write_state();
        std::ofstream(module) << "module";
    }
    void write_state() const { std::ofstream(state_file, std::ios::trunc) << document.dump(); }

    lut_generator::pellara_options_t options() const {
        lut_generator::pellara_options_t o;
        o.profile_state_file = state_file.string();
        o.container = vorlance::testing::test_container_id;
        o.gpu_lib_path = test::is_cuda() ? test_module() : module.string();
        o.installation_path = folder.string();
        return o;
    }
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lattice values of a .cube file, red fastest, and its LUT_3D_SIZE.
inline std::vector<float> cube_values(const std::string& text, size_t& size) {
    std::istringstream in(text);
    std::string line;
    std::vector<float> values;
    size = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("LUT_3D_SIZE ", 0) == 0) size = std::stoul(line.substr(12));
        if (line.empty() || !(std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-')) continue;
        std::istringstream numbers(line);
        float v;
        while (numbers >> v) values.push_back(v);
    }
    return values;
}

}  // namespace vorlance::lut_testing
