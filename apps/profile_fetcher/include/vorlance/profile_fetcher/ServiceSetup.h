#pragma once
// What Sondrel hands to the profile update services when it makes them: the
// service configuration, the executor that verification jobs run on, and the
// signature of the function that makes the services' factory from the two.
//
// The configuration record and the executor interface belong to the update
// services library; they are declared here until that library provides them,
// with the members it takes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/platform/fetcher/ServicePorts.h"

namespace vorlance::platform::fetcher {

struct production_profile_service_config_t {
    std::string update_api_url;  // the update service address followed by "/v1/api"
    std::string container_id;
    std::string service_key;  // the service key text handed to the service client
    std::string client_name;
    std::string root_path;  // may be empty
    std::string bundle_base_url;
    std::string bundle_access_token;
    std::vector<uint8_t> lut_key;  // the 32-byte profile LUT key
    uint8_t user_flags = 0;
};

// Runs verification jobs later, one after another, on a thread of its own.
class IProfileVerificationExecutor {
public:
    virtual ~IProfileVerificationExecutor() = default;
    virtual void post(std::function<void()> job) = 0;
};

}  // namespace vorlance::platform::fetcher

namespace vorlance::profile_fetcher {

// Makes the factory the update workflow asks for its services. It may throw a
// standard exception whose text tells the user what is missing.
using service_factory_maker_t = std::function<std::shared_ptr<platform::fetcher::IProfileUpdateServiceFactory>(
    const platform::fetcher::production_profile_service_config_t& config,
    std::shared_ptr<platform::fetcher::IProfileVerificationExecutor> executor)>;

}  // namespace vorlance::profile_fetcher
