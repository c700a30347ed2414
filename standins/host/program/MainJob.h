#pragma once
// The main job of the test host program: the staged plug-in loaded as a host
// loads it, a sample look set into its parameters, a run of generated frames
// rendered through its GPU smart render into PNGs, the same frames through
// the other backend's plug-in compared with them, the frames of further looks
// (a look with the gate on is checked to show it), and "Export LUT" pressed,
// which starts the Pellara staged beside the plug-in; its save dialog is
// answered on the X display the program runs on, and the LUT it writes is
// applied by ffmpeg and by OpenColorIO and compared with the plug-in's frame.

#include <string>
#include <vector>

#include "vorlance/testhost/GpuDevice.h"

namespace vorlance::testhost {

struct main_job_options_t {
    std::string plugin;  // the plug-in rendering the frames
    // The framework `plugin` is built for; the cross-check plug-in is the
    // other one's.
    GpuFramework framework = GpuFramework::opencl;
    std::string cross_check;  // the other backend's plug-in, or empty
    std::string out;          // the folder of everything written
    // The first look renders into <out>/frames and is compared with the
    // other backend; every further look renders on `framework` alone into
    // <out>/frames-<look>.
    std::vector<std::string> looks = {"halation_bloom"};
    int frames = 12;
    int width = 960;
    int height = 540;
    bool export_lut = false;
    int export_seconds = 600;  // the longest the LUT export may take
};

// Prints every step and check; 0 when all passed, 1 when one failed, 2 when
// a plug-in cannot be loaded or does not render on its framework's GPU (the
// message then says which --gpu it takes).
int run_main_job(const main_job_options_t& options);

}  // namespace vorlance::testhost
