#pragma once
// The parameter side of the plug-in driven in this process, without a host:
// set-up over a fixture installation and the fixture controllers, and the
// parameter set registered through a recording add-parameter callback (each
// definition copied with its texts at the add, as a host does), from which a
// parameter array at the registered defaults is built.

#include <string>
#include <vector>

#include "FixtureControls.h"
#include "vorlance/testhost/ParamArray.h"

namespace vorlance::plugin::fixtures {

// The plug-in's paths at `installation` (whose tool catalogues the process
// reads on their first use), and the sixteen controllers made with the
// fixture lists.
void set_up_in_process(const std::string& installation, const ListSizes& sizes = {});

// The definitions ParamsSetup registers now, in order (index 1 first).
std::vector<testhost::ParamRecord> register_in_process();

// The input layer and every parameter at its registered value.
testhost::ParamArray default_param_array();

}  // namespace vorlance::plugin::fixtures
