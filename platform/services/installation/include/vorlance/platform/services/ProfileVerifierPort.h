#pragma once
// The verifier port of one kind: checks every installed profile against its
// checksum file, as one job on the process-wide verification executor.
//
// verify() posts the job and returns; the job walks the source's listing,
// reports progress k * 100 / n with the profile's display name after each
// item k of n, removes the unsound files and ends with the result (n) when all
// were sound, else with the failure naming how many were not. Every failure
// has code 4. A later verify() or cancel() silences every earlier call of the
// same port: none of its callbacks comes again, and its job stops at its next
// look. Callbacks run on the executor's thread under the port's bookkeeping
// lock, which is recursive, so a callback may call verify() or cancel() of the
// same port.

#include <cstdint>
#include <memory>
#include <string>

#include "vorlance/platform/services/ProductionPorts.h"

namespace vorlance::platform::fetcher {

// "<count> Film Profiles could not be verified. Reopen Fetcher and try check
// updates again" (Print Media, Camera for the other kinds; " Profiles could
// not be verified" for a kind that is none of them).
std::string verification_failure_summary(profile_kind_t kind, uint64_t count);

// Throws std::invalid_argument "Profile verifier dependencies must not be null".
std::shared_ptr<IProductionProfileVerifierPort> make_production_profile_verifier_port(
    std::shared_ptr<IProductionProfileVerificationSource> source,
    std::shared_ptr<IProfileVerificationExecutor> executor);

}  // namespace vorlance::platform::fetcher
