#pragma once
// What Sondrel hands to the profile update services when it makes them: the
// service configuration and the executor that verification jobs run on (both
// of the update services, ProductionPorts.h), and the signature of the
// function that makes the services' factory from the two.

#include <functional>
#include <memory>

#include "vorlance/platform/fetcher/ServicePorts.h"
#include "vorlance/platform/services/ProductionPorts.h"

namespace vorlance::profile_fetcher {

// Makes the factory the update workflow asks for its services. It may throw a
// standard exception whose text tells the user what is missing. The program
// passes make_production_profile_update_service_factory (ServiceFactory.h);
// tests pass factories of their own.
using service_factory_maker_t = std::function<std::shared_ptr<platform::fetcher::IProfileUpdateServiceFactory>(
    const platform::fetcher::production_profile_service_config_t& config,
    std::shared_ptr<platform::fetcher::IProfileVerificationExecutor> executor)>;

}  // namespace vorlance::profile_fetcher
