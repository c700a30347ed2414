#pragma once
// One image file through an effect plug-in, as a host renders a frame: the
// plug-in loaded, set up and given a sample look through its parameters, the
// PNG handed over as a 32-bit float frame of the first host's CPU smart
// render, and the frame the plug-in renders written as a 16-bit PNG. The
// plug-in renders on a GPU device of its own (PoCL, or the CUDA stand-in).

#include <string>

namespace vorlance::testhost {

struct render_file_options_t {
    std::string plugin;
    std::string input;   // an 8- or 16-bit PNG
    std::string output;  // written as a 16-bit RGB PNG
    std::string look = "default";
};

// Prints what it does; 0 when the frame was written, 1 when a step failed, 2
// when the plug-in cannot be loaded.
int render_file(const render_file_options_t& options);

}  // namespace vorlance::testhost
