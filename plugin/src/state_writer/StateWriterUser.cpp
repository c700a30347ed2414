#include "vorlance/plugin/StateWriter.h"
#include "vorlance/user/StateProfiles.h"
#include "vorlance/user/User.h"

namespace vorlance::plugin {

Error write_state_json(const State& state, std::ostream& stream, platform::User& user) {
    // No input-space catalogue: the space the state holds is written as it is.
    return write_state_json(state, stream,
                            [&user](State& copy) { return resolve_state_profiles(copy, user, nullptr); });
}

}  // namespace vorlance::plugin
