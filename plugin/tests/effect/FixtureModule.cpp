// The fixture plug-in: the effect built over the controller test doubles,
// whose list sizes a test chooses before it sends global set-up.

#include "FixtureControls.h"

extern "C" __attribute__((visibility("default"))) void vorlance_fixture_lists(
    const vorlance::plugin::fixtures::ListSizes* sizes) {
    vorlance::plugin::fixtures::install_fixture_factories(*sizes);
}
