// The test host's command line: loads an effect plug-in from its folder as a
// video host would, registers it, sends global set-up and parameter set-up,
// prints what the effect registered (every pop-up with its items) and sends
// global set-down.
//
//   vorlance_test_host --plugin <path of the plug-in library>
//                      [--second-host] [--gpu opencl|cuda]
//
// Exits with 0 when every command succeeded, 1 when a command failed and 2 on
// a usage or load error.
//
// With --main-job it runs the main job instead (MainJob.h): the plug-in
// renders the frames on OpenCL into <folder>/frames, the plug-in given with
// --cross-check renders them on the CUDA stand-in and is compared, and with
// --export-lut its "Export LUT" starts Pellara on the X display of DISPLAY:
//
//   vorlance_test_host --plugin <OpenCL plug-in> --main-job <folder>
//                      [--cross-check <CUDA plug-in>] [--look <sample look>]
//                      [--frames <n>] [--size <width>x<height>] [--export-lut]
//
// It exits with 0 when every check passed, 1 when one failed.

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MainJob.h"
#include "vorlance/foundation/Error.h"
#include "vorlance/testhost/Host.h"

namespace {

using vorlance::format_string;
using namespace vorlance::testhost;

void usage() {
    std::fprintf(stderr,
                 "usage: vorlance_test_host --plugin <path> [--second-host] [--gpu opencl|cuda]\n"
                 "       vorlance_test_host --plugin <path> --main-job <folder> [--cross-check <path>]\n"
                 "                          [--look <name>] [--frames <n>] [--size <width>x<height>] [--export-lut]\n");
}

std::string code_text(int32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((uint32_t(code) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// The items of a pop-up's text, split at '|' and trimmed of the blanks
// around each separator.
std::vector<std::string> popup_items(const std::string& names) {
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        const size_t bar = names.find('|', start);
        std::string item = names.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        const size_t first = item.find_first_not_of(' ');
        const size_t last = item.find_last_not_of(' ');
        items.push_back(first == std::string::npos ? std::string() : item.substr(first, last - first + 1));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return items;
}

bool report(const char* what, const CommandResult& result) {
    std::printf("%s: %d", what, result.error);
    if (!result.return_message().empty()) std::printf(" \"%s\"", result.return_message().c_str());
    std::printf("\n");
    return result.error == PF_Err_NONE;
}

}  // namespace

int main(int argc, char** argv) {
    std::string plugin_path;
    bool second_host = false;
    std::string gpu;
    bool main_job = false;
    main_job_options_t job;
    static const option options[] = {
        {"plugin", required_argument, nullptr, 'p'},      {"second-host", no_argument, nullptr, 's'},
        {"gpu", required_argument, nullptr, 'g'},         {"main-job", required_argument, nullptr, 'm'},
        {"cross-check", required_argument, nullptr, 'c'}, {"look", required_argument, nullptr, 'l'},
        {"frames", required_argument, nullptr, 'f'},      {"size", required_argument, nullptr, 'z'},
        {"export-lut", no_argument, nullptr, 'e'},        {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "p:sg:", options, nullptr)) != -1;) {
        switch (c) {
            case 'p':
                plugin_path = optarg;
                break;
            case 'm':
                main_job = true;
                job.out = optarg;
                break;
            case 'c':
                job.cross_check = optarg;
                break;
            case 'l':
                job.look = optarg;
                break;
            case 'f':
                job.frames = std::atoi(optarg);
                break;
            case 'z':
                if (std::sscanf(optarg, "%dx%d", &job.width, &job.height) != 2) job.width = 0;
                break;
            case 'e':
                job.export_lut = true;
                break;
            case 's':
                second_host = true;
                break;
            case 'g':
                gpu = optarg;
                break;
            default:
                usage();
                return 2;
        }
    }
    if (plugin_path.empty() || optind != argc || (!gpu.empty() && gpu != "opencl" && gpu != "cuda")) {
        usage();
        return 2;
    }
    if (main_job) {
        if (job.frames < 1 || job.width < 16 || job.height < 16 || second_host || !gpu.empty()) {
            usage();
            return 2;
        }
        job.plugin = plugin_path;
        return run_main_job(job);
    }

    auto library = PluginLibrary::Make(plugin_path);
    if (!library) {
        std::fprintf(stderr, "%s\n", library.error().message().c_str());
        return 2;
    }
    Host host(*library);
    if (second_host) host.set_application_id(PF_APPL_ID_SECOND_HOST);
    if (!gpu.empty()) {
        auto device = GpuDevice::Make(gpu == "opencl" ? GpuFramework::opencl : GpuFramework::cuda);
        if (!device) {
            std::fprintf(stderr, "no %s device: %s\n", gpu.c_str(), device.error().message().c_str());
            return 2;
        }
        host.add_gpu_device(*device);
    }
    std::printf("loaded %s\n", plugin_path.c_str());

    bool good = true;
    const PF_Err registered = host.register_effect();
    const Registration& r = host.registration();
    std::printf("registered: %d \"%s\" match \"%s\" category \"%s\" entry \"%s\" kind '%s' api %d.%d reserved %d\n",
                registered, r.display_name.c_str(), r.match_name.c_str(), r.category.c_str(),
                r.entry_point_name.c_str(), code_text(r.kind).c_str(), r.api_version_major, r.api_version_minor,
                r.reserved_info);
    good = registered == PF_Err_NONE && good;

    const CommandResult setup = host.global_setup();
    good = report("global setup", setup) && good;
    std::printf("version 0x%x flags 0x%x flags2 0x%x\n", setup.out.my_version, uint32_t(setup.out.out_flags),
                uint32_t(setup.out.out_flags2));
    if (second_host) {
        std::printf("pixel formats:");
        for (uint32_t format : host.supported_pixel_formats())
            std::printf(" '%c%c%c%c'", char(format & 0xFF), char((format >> 8) & 0xFF), char((format >> 16) & 0xFF),
                        char(format >> 24));
        std::printf("\n");
    }

    const CommandResult params = host.params_setup();
    good = report("params setup", params) && good;
    std::printf("parameters: %d\n", params.out.num_params);
    const std::vector<ParamRecord> definitions = host.added_params();
    for (size_t i = 0; i < definitions.size(); ++i) {
        const PF_ParamDef& def = definitions[i].def();
        if (def.param_type != PF_Param_POPUP) continue;
        const std::vector<std::string> items = popup_items(definitions[i].text());
        std::printf("pop-up %zu \"%s\": %d items, default %d\n", i + 1, definitions[i].name().c_str(),
                    def.u.pd.num_choices, def.u.pd.default_item);
        for (size_t k = 0; k < items.size(); ++k) std::printf("  %zu %s\n", k + 1, items[k].c_str());
    }

    good = report("global setdown", host.global_setdown()) && good;
    for (const auto& [suite, count] : host.unreleased_suites()) {
        std::printf("suite not released: %s (%d)\n", suite.c_str(), count);
        good = false;
    }
    return good ? 0 : 1;
}
