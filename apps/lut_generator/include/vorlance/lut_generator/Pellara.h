#pragma once
// Pellara's start-up and export run: the command line, the checks of the
// required options, the user container, the look state the plug-in wrote,
// the profiles it names, the save dialog, and one LUT file per chosen path.
//
//   Pellara --profile-state-file <file> --container <id> --title <text>
//           --gpu-lib-path <module> --installation-path <folder>
//
// Everything runs on the calling (main) thread. The dialogs go through a
// small interface, so that the order of the checks, the messages and the exit
// codes can be driven in process with a recording fake; the program itself
// uses the Qt dialogs (make_qt_pellara_dialogs).
//
// Exit codes: 0 when the run ends normally, also after the save dialog was
// cancelled or a LUT could not be written (that is reported by its own box);
// -1 after every failure reported in an alert box.

#include <memory>
#include <string>
#include <vector>

namespace vorlance::lut_generator {

// The two builds differ in what they check and where the GPU module path
// points (see run_pellara).
enum class pellara_build_t { cuda, opencl };

struct pellara_options_t {
    std::string title = "Vorlance Profiles Downloader";
    std::string container = "com.vorlance.tavrel";  // the plug-in's container
    std::string profile_state_file;
    std::string gpu_lib_path;
    std::string installation_path;

    bool operator==(const pellara_options_t&) const = default;
};

// getopt_long over the options (-t/--title, -c/--container,
// -s/--profile-state-file, -p/--gpu-lib-path, -i/--installation-path, each
// with a required argument, and --scale-mode-off, which does nothing). The
// last of a repeated option wins; unknown options, options without their
// argument and arguments that are no options are skipped. May reorder argv.
pellara_options_t parse_pellara_options(int argc, char** argv);

// The heading of every alert box and the text shown when a look cannot be
// turned into a LUT.
inline constexpr const char* alert_heading = "Vorlance Lut Generator error";
inline constexpr const char* lut_generation_hint =
    "To generate a LUT,  please select the color space of the timeline or the Camera Profile in the Input section,  "
    "and check if a Film Profile is selected";

// What the run asks of the user.
class PellaraDialogs {
public:
    virtual ~PellaraDialogs() = default;
    // A modal alert box; returns when the user has closed it.
    virtual void alert(const std::string& heading, const std::string& message) = 0;
    // The modal save dialog: the chosen paths (UTF-8), none when cancelled.
    virtual std::vector<std::string> ask_save_paths(const std::string& window_title,
                                                    const std::string& default_file_name) = 0;
};

// The Qt dialogs (the application object must exist).
std::unique_ptr<PellaraDialogs> make_qt_pellara_dialogs();

// "Vorlance-<input>-<film>-<N>.cube" with every blank, path separator and
// zero byte turned into an underscore, so that it is one file name in the
// folder the user picks ("5219/7219" gives "5219_7219"); N is the lattice
// size of the export resolution.
std::string default_lut_file_name(const std::string& input_label, const std::string& film_label, size_t lut_size);

// The run after the options are parsed and the application object exists:
// the GPU settings of the generator, the checks, the container, the state and
// its profiles, the dialog and the LUTs. Exceptions of the container, the
// storages and the generation are reported like the other failures. The
// state file is read whole at the start and must be a regular file (a FIFO
// or a device is refused, never waited on). The OpenCL build takes compiled
// programs only from a cache folder of the user's own.
int run_pellara(const pellara_options_t& options, pellara_build_t build, PellaraDialogs& dialogs);

}  // namespace vorlance::lut_generator
