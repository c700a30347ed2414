// The test host's command line: loads an effect plug-in from its folder as a
// video host would, registers it, sends global set-up and parameter set-up,
// prints what the effect registered (every pop-up with its items) and sends
// global set-down.
//
//   vorlance_test_host --plugin <path of the plug-in library>
//                      [--second-host] [--gpu opencl|cuda]
//
// With --render it renders one PNG through the plug-in instead
// (RenderFile.h):
//
//   vorlance_test_host --plugin <path> --render <input.png> --output <output.png>
//                      [--look <sample look>]
//
// With --main-job it runs the main job (MainJob.h): the plug-in renders the
// frames on the GPU of --gpu (opencl, PoCL, without one; cuda, the CUDA
// stand-in) into <folder>/frames, the plug-in given with --cross-check
// renders them on the other one and is compared, and with --export-lut its
// "Export LUT" starts Pellara on the X display of DISPLAY:
//
//   vorlance_test_host --plugin <OpenCL plug-in> --main-job <folder>
//                      [--gpu opencl|cuda] [--cross-check <CUDA plug-in>]
//                      [--look <sample look>]... [--frames <n>]
//                      [--size <width>x<height>] [--export-lut]
//
// The first --look of the main job (halation_bloom without one) is compared
// with the other backend; each further one renders into <folder>/frames-<look>.
//
// --help and --version print to standard output and exit with 0. Otherwise it
// exits with 0 when every command succeeded (every check of the main job
// passed), 1 when one failed, and 2 on a usage or load error; a wrong value
// is named with its option.

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MainJob.h"
#include "RenderFile.h"
#include "vorlance/foundation/Error.h"
#include "vorlance/testhost/Host.h"
#include "vorlance/tools/SampleLooks.h"

namespace {

using vorlance::format_string;
using namespace vorlance::testhost;

constexpr const char* program_name = "vorlance_test_host";

// The usage, with the sample looks, on `out`.
void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: %1$s --plugin <path> [--second-host] [--gpu opencl|cuda]\n"
                 "       %1$s --plugin <path> --render <input.png> --output <output.png> [--look <name>]\n"
                 "       %1$s --plugin <path> --main-job <folder> [--gpu opencl|cuda] [--cross-check <path>]\n"
                 "           [--look <name>]... [--frames <n>] [--size <width>x<height>] [--export-lut]\n"
                 "       %1$s --help | --version\n"
                 "\n"
                 "Without --render or --main-job the plug-in is registered and set up, and its\n"
                 "parameters are listed. --render renders a PNG through it (the first host's\n"
                 "CPU smart render, 32-bit float). --main-job renders --frames frames (12) of\n"
                 "the test chart of --size (960x540) through it with the first --look\n"
                 "(halation_bloom) on the GPU of --gpu (opencl; cuda for the CUDA build) into\n"
                 "<folder>/frames, compares them with the --cross-check plug-in (the other\n"
                 "GPU's build), renders each further --look into <folder>/frames-<look> and,\n"
                 "with --export-lut, checks the LUT of its \"Export LUT\".\n"
                 "\n"
                 "sample looks (--look):\n",
                 program_name);
    for (const std::string& look : vorlance::tools::sample_look_names()) std::fprintf(out, "  %s\n", look.c_str());
}

// A wrong value: the option, the value and what it must be, then the usage.
int refuse(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_name, what.c_str());
    usage(stderr);
    return 2;
}

// A whole number of at least `least`, nothing else in the text.
bool parse_count(const char* text, int least, int& value) {
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || number < least || number > 1000000) return false;
    value = int(number);
    return true;
}

// "<width>x<height>", each at least 16.
bool parse_size(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    return parse_count(text.substr(0, x).c_str(), 16, width) && parse_count(text.substr(x + 1).c_str(), 16, height);
}

bool is_sample_look(const std::string& name) {
    const auto& looks = vorlance::tools::sample_look_names();
    return std::find(looks.begin(), looks.end(), name) != looks.end();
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
    render_file_options_t render;
    std::vector<std::string> looks;
    static const option options[] = {
        {"plugin", required_argument, nullptr, 'p'},      {"second-host", no_argument, nullptr, 's'},
        {"gpu", required_argument, nullptr, 'g'},         {"main-job", required_argument, nullptr, 'm'},
        {"cross-check", required_argument, nullptr, 'c'}, {"look", required_argument, nullptr, 'l'},
        {"frames", required_argument, nullptr, 'f'},      {"size", required_argument, nullptr, 'z'},
        {"export-lut", no_argument, nullptr, 'e'},        {"render", required_argument, nullptr, 'r'},
        {"output", required_argument, nullptr, 'o'},      {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},           {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "p:sg:", options, nullptr)) != -1;) {
        const std::string value = optarg ? optarg : "";
        switch (c) {
            case 'h':
                usage(stdout);
                return 0;
            case 'V':
                std::printf("%s %s\n", program_name, VORLANCE_TEST_HOST_VERSION);
                return 0;
            case 'p':
                plugin_path = value;
                break;
            case 'm':
                main_job = true;
                job.out = value;
                break;
            case 'c':
                job.cross_check = value;
                break;
            case 'l':
                if (!is_sample_look(value)) return refuse("--look: no sample look is named \"" + value + "\"");
                looks.push_back(value);
                break;
            case 'f':
                if (!parse_count(value.c_str(), 1, job.frames))
                    return refuse("--frames: \"" + value + "\" is not a whole number of at least 1");
                break;
            case 'z':
                if (!parse_size(value, job.width, job.height))
                    return refuse("--size: \"" + value +
                                  "\" is not <width>x<height>, each a whole number of at least 16");
                break;
            case 'e':
                job.export_lut = true;
                break;
            case 'r':
                render.input = value;
                break;
            case 'o':
                render.output = value;
                break;
            case 's':
                second_host = true;
                break;
            case 'g':
                if (value != "opencl" && value != "cuda")
                    return refuse("--gpu: \"" + value + "\" is neither opencl nor cuda");
                gpu = value;
                break;
            default:
                // getopt_long has named the option it does not know or that
                // lacks its value.
                usage(stderr);
                return 2;
        }
    }
    if (optind != argc) return refuse("unexpected argument \"" + std::string(argv[optind]) + "\"");
    if (plugin_path.empty()) return refuse("--plugin <path> is missing");
    const bool rendering = !render.input.empty() || !render.output.empty();
    if (rendering && (render.input.empty() || render.output.empty()))
        return refuse("--render <input.png> and --output <output.png> go together");
    if (rendering && main_job) return refuse("--render and --main-job exclude each other");
    if (rendering && (second_host || !gpu.empty())) return refuse("--render takes neither --second-host nor --gpu");
    if (main_job && second_host) return refuse("--main-job takes no --second-host");
    if (!looks.empty() && !main_job && !rendering) return refuse("--look goes with --render or --main-job");
    if (main_job) {
        job.plugin = plugin_path;
        if (gpu == "cuda") job.framework = GpuFramework::cuda;
        if (!looks.empty()) job.looks = looks;
        return run_main_job(job);
    }
    if (rendering) {
        if (looks.size() > 1) return refuse("--render renders one --look");
        render.plugin = plugin_path;
        if (!looks.empty()) render.look = looks.front();
        return render_file(render);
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
