#include "vorlance/platform/services/ProductionPorts.h"

namespace vorlance::platform::fetcher {

// Defined here so that each interface has its one vtable in this library.
IProductionProfileManagerPort::~IProductionProfileManagerPort() = default;
IProductionBundlePort::~IProductionBundlePort() = default;
IProductionProfileVerifierPort::~IProductionProfileVerifierPort() = default;
IProductionProfileVerificationSource::~IProductionProfileVerificationSource() = default;
IProfileVerificationExecutor::~IProfileVerificationExecutor() = default;

}  // namespace vorlance::platform::fetcher
