/*
 * Builds the production services for profile updates and for the profile bundle out of one
 * configuration. The make_production_profile_update_service_factory overloads each fill in one
 * default and hand on to the last, which checks the cloud settings and creates the factory object.
 * That object keeps its own configuration and three callables. For a profile kind it first obtains
 * a manager with its verification source, then turns the source into a verifier port, and joins
 * manager and verifier in a service. Bundle settings are judged only when a bundle service is
 * requested, so a factory can exist without them.
 */
#include "vorlance/platform/services/ServiceFactory.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <stdexcept>

#include "vorlance/network/Client.h"
#include "vorlance/platform/services/ManagerPorts.h"
#include "vorlance/platform/services/ProductionServices.h"
#include "vorlance/platform/services/ProfileBundle.h"
#include "vorlance/platform/services/ProfileVerification.h"
#include "vorlance/platform/services/ProfileVerifierPort.h"
#include "vorlance/platform/services/UpdatesManager.h"

namespace vorlance::platform::fetcher {
namespace {

constexpr uint64_t request_timeout_seconds = 60;

// Uses OPENSSL_cleanse because a plain memset on memory about to be freed may be optimised away.
// The string keeps its length; its bytes are overwritten in place.
void wipe(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
}

// The kind's manager port and its verification source, over one update manager.
template <class Port, class Manager>
production_profile_manager_binding_t bind_manager(profile_kind_t kind,
                                                  const production_profile_service_config_t& config, bool test_mode) {
    auto manager = Manager::Make(config.update_api_url, config.container_id, config.service_key, config.client_name,
                                 config.root_path, request_timeout_seconds, config.lut_key);
    // The port is built even around a null manager, so a failed Make does not stop here; only the
    // user lookup below guards against null.
    auto port = std::make_shared<Port>(make_manager_state(kind), manager);
    // The verification source works with the same user object as the manager's client, not with a
    // second one. Without a manager it gets a null user.
    std::shared_ptr<User> user = manager ? manager->client()->shared_user() : nullptr;
    // The camera has its own source maker, which takes no kind; print and film share the common
    // one and must tell it which of them is meant.
    auto source = kind == profile_kind_t::camera
                      ? make_camera_profile_verification_source(std::move(user), config.lut_key, test_mode)
                      : make_common_profile_verification_source(kind, std::move(user), config.lut_key, test_mode);
    return {std::move(port), std::move(source)};
}

}  // namespace

production_service_factory_t::production_service_factory_t(production_profile_service_config_t config,
                                                           binding_factory_t binding_factory,
                                                           verifier_port_factory_t verifier_port_factory,
                                                           bundle_port_factory_t bundle_port_factory)
    : config_(std::move(config)),
      binding_factory_(std::move(binding_factory)),
      verifier_port_factory_(std::move(verifier_port_factory)),
      bundle_port_factory_(std::move(bundle_port_factory)) {}

// The callables go first, with whatever they captured, then the secrets are overwritten. This has
// to happen in the body, because the members free their buffers as soon as it ends.
production_service_factory_t::~production_service_factory_t() {
    bundle_port_factory_ = nullptr;
    verifier_port_factory_ = nullptr;
    binding_factory_ = nullptr;
    wipe(config_.service_key);
    wipe(config_.bundle_access_token);
    OPENSSL_cleanse(config_.lut_key.data(), config_.lut_key.size());
}

std::shared_ptr<IProfileUpdateService> production_service_factory_t::create_profile_service(profile_kind_t kind) {
    const production_profile_manager_binding_t binding = binding_factory_(kind, config_);
    // The null tests must precede the kind() calls. The kinds are compared so that a binding
    // factory that answers a film request with the print manager is refused here instead of
    // updating the wrong profiles.
    if (!binding.manager || !binding.verification_source || binding.manager->kind() != kind ||
        binding.verification_source->kind() != kind) {
        throw std::runtime_error("Production profile manager binding is unavailable");
    }
    auto verifier = verifier_port_factory_(kind, binding.verification_source, config_);
    if (!verifier || verifier->kind() != kind)
        throw std::runtime_error("Production profile verifier port is unavailable");
    return std::make_shared<ProductionProfileUpdateService>(binding.manager, std::move(verifier));
}

// Invalid settings or a missing factory give invalid_argument, while a factory that returns no
// port gives runtime_error.
std::shared_ptr<IProductionBundleService> production_service_factory_t::create_bundle_service() {
    if (config_.bundle_base_url.empty() || config_.bundle_access_token.empty() || config_.lut_key.empty()) {
        throw std::invalid_argument("Production profile bundle configuration is incomplete");
    }
    if (!bundle_port_factory_) throw std::invalid_argument("Production profile bundle factory is unavailable");
    auto port = bundle_port_factory_(config_);
    if (!port) throw std::runtime_error("Production profile bundle port is unavailable");
    return std::make_shared<ProductionBundleService>(std::move(port));
}

std::shared_ptr<IProfileUpdateServiceFactory> make_production_profile_update_service_factory(
    const production_profile_service_config_t& config, std::shared_ptr<IProfileVerificationExecutor> executor) {
    if (!executor) throw std::invalid_argument("Production profile verification executor must not be null");
    // The lambda holds the executor by value, so the executor lives at least as long as the
    // factory that stores the lambda.
    verifier_port_factory_t verifier_ports =
        [executor](profile_kind_t kind, std::shared_ptr<IProductionProfileVerificationSource> source,
                   const production_profile_service_config_t&) -> std::shared_ptr<IProductionProfileVerifierPort> {
        // A null port is not an error yet; create_profile_service turns it into its "verifier port
        // is unavailable" exception.
        if (!source || source->kind() != kind) return nullptr;
        return make_production_profile_verifier_port(std::move(source), executor);
    };
    return make_production_profile_update_service_factory(config, std::move(verifier_ports));
}

std::shared_ptr<IProfileUpdateServiceFactory> make_production_profile_update_service_factory(
    const production_profile_service_config_t& config, verifier_port_factory_t verifier_port_factory) {
    return make_production_profile_update_service_factory(config, std::move(verifier_port_factory),
                                                          bundle_port_factory_t(&make_production_bundle_port));
}

std::shared_ptr<IProfileUpdateServiceFactory> make_production_profile_update_service_factory(
    const production_profile_service_config_t& config, verifier_port_factory_t verifier_port_factory,
    bundle_port_factory_t bundle_port_factory) {
    return make_production_profile_update_service_factory(
        config, binding_factory_t(&make_production_profile_manager_binding), std::move(verifier_port_factory),
        std::move(bundle_port_factory));
}

std::shared_ptr<IProfileUpdateServiceFactory> make_production_profile_update_service_factory(
    const production_profile_service_config_t& config, binding_factory_t binding_factory,
    verifier_port_factory_t verifier_port_factory, bundle_port_factory_t bundle_port_factory) {
    // Missing cloud settings fail here, when the factory is made, and not at the first update. The
    // root path and the bundle settings are not part of this check.
    if (config.update_api_url.empty() || config.container_id.empty() || config.service_key.empty() ||
        config.client_name.empty() || config.lut_key.empty()) {
        throw std::invalid_argument("Cloud profile service configuration is incomplete");
    }
    // An empty bundle port factory is let through; create_bundle_service refuses it when it is
    // needed.
    if (!binding_factory || !verifier_port_factory) {
        throw std::invalid_argument("Cloud profile service factories are incomplete");
    }
    return std::make_shared<production_service_factory_t>(
        config, std::move(binding_factory), std::move(verifier_port_factory), std::move(bundle_port_factory));
}

production_profile_manager_binding_t make_production_profile_manager_binding(
    profile_kind_t kind, const production_profile_service_config_t& config) {
    // Only the presence of the variable counts, so even an empty value or "0" switches test mode
    // on. It is read anew for each binding.
    const bool test_mode = std::getenv("VORLANCE_TEST_MODE_PROFILES") != nullptr;
    switch (kind) {
        case profile_kind_t::camera:
            return bind_manager<camera_manager_port_t, camera::UpdatesManager>(kind, config, test_mode);
        case profile_kind_t::print:
            return bind_manager<print_manager_port_t, print::UpdatesManager>(kind, config, test_mode);
        case profile_kind_t::film:
            return bind_manager<film_manager_port_t, film::UpdatesManager>(kind, config, test_mode);
    }
    // Reached only by a value outside the three cases. The switch has no default, which lets
    // compilers warn when a new kind is left out.
    throw std::invalid_argument("Unsupported profile kind");
}

// Incomplete settings return null, which create_bundle_service reports as an unavailable port,
// whereas a user that cannot be made throws with its own error text.
std::shared_ptr<IProductionBundlePort> make_production_bundle_port(const production_profile_service_config_t& config) {
    if (config.container_id.empty() || config.bundle_base_url.empty() || config.bundle_access_token.empty() ||
        config.lut_key.empty()) {
        return nullptr;
    }
    auto user = User::Make(config.container_id, config.user_flags);
    if (!user) throw std::runtime_error(user.error().message());
    return std::make_shared<bundle_port_t>(std::move(*user), config.bundle_base_url, config.bundle_access_token,
                                           config.lut_key);
}

}  // namespace vorlance::platform::fetcher
