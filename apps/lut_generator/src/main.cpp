// Pellara, the LUT generator, in the build of one GPU backend
// (VORLANCE_PELLARA_CUDA set for the CUDA build).
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "vorlance/gpu/Settings.h"
#include "vorlance/lut_generator/Pellara.h"
#include "vorlance/ui/Application.h"

#ifdef VORLANCE_PELLARA_CUDA
// Asks a hybrid-graphics driver for the discrete GPU.
extern "C" __attribute__((visibility("default"))) const int32_t NvOptimusEnablementCuda = 1;
#endif

namespace {

void set_application_icon() {
    const QImage image(":/icons/appicon.png");
    if (image.isNull()) return;
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256, 512})
        icon.addPixmap(QPixmap::fromImage(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    QApplication::setWindowIcon(icon);
}

// The programs the installation ships, beside this program as beside the
// plug-in: found from where this program runs, not from an argument.
void use_installed_programs() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    vorlance::set_gpu_installed_programs_path((self.parent_path() / "Contents/Resources/opencl_programs").string());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorlance::lut_generator;
    const pellara_options_t options = parse_pellara_options(argc, argv);
    // The toolkit would read options of its own (such as a title) from the
    // arguments: it is given the program name alone.
    static char program_name[] = "Pellara";
    int toolkit_argc = 1;
    char* toolkit_argv[] = {argc > 0 && argv[0] ? argv[0] : program_name, nullptr};
    Application application(toolkit_argc, toolkit_argv, options.title);
    set_application_icon();
#ifdef VORLANCE_PELLARA_CUDA
    const pellara_build_t build = pellara_build_t::cuda;
#else
    const pellara_build_t build = pellara_build_t::opencl;
#endif
    use_installed_programs();
    const auto dialogs = make_qt_pellara_dialogs();
    return run_pellara(options, build, *dialogs);
}
