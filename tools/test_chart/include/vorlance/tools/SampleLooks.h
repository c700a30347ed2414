#pragma once
// The looks the end-to-end runs of the film pipeline render the test chart
// with: the default look and a few strong ones, each a State.
//
//   "default"            the State as the plug-in starts
//   "halation_bloom"     strong halation and bloom
//   "heavy_grain"        coarse, strong, coloured grain
//   "print_colour_head"  the print stage with a warm colour head and toning
//   "film_gate"          the overscan gate with the negative's perforations,
//                        film damage, a vignette and gate weave
//   "identity"           every stage off, the input and output spaces off: the
//                        image passes through unchanged

#include <string>
#include <vector>

#include "vorlance/state/State.h"

namespace vorlance::tools {

const std::vector<std::string>& sample_look_names();
// Throws std::invalid_argument for a name not in the list.
State sample_look(const std::string& name);

}  // namespace vorlance::tools
