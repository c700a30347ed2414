#pragma once
// The entry point of the profile update services: the factory the update
// workflow asks, run by run, for one service per profile kind and for the
// bundle service. Nothing is cached: every request builds a fresh chain,
//   kind:   update manager, manager port, verification source, verifier port,
//           ProductionProfileUpdateService;
//   bundle: user container, bundle port, ProductionBundleService;
// so two services of one kind share no object and meet only in the
// container's files and databases.
//
//   auto factory = make_production_profile_update_service_factory(config, executor);
//   controller.initialize(factory);
//
// Construction throws std::invalid_argument naming what is missing; the
// creation calls throw what the chain's parts throw (std::invalid_argument or
// std::runtime_error with the texts below), which the workflow reports as a
// failure of its service creation. The factory is immutable and takes no lock.

#include <functional>
#include <memory>

#include "vorlance/platform/fetcher/ServicePorts.h"
#include "vorlance/platform/services/ProductionPorts.h"

namespace vorlance::platform::fetcher {

// The manager port and the verification source of a kind.
using binding_factory_t =
    std::function<production_profile_manager_binding_t(profile_kind_t, const production_profile_service_config_t&)>;
// The verifier port over a kind's verification source.
using verifier_port_factory_t = std::function<std::shared_ptr<IProductionProfileVerifierPort>(
    profile_kind_t, std::shared_ptr<IProductionProfileVerificationSource>, const production_profile_service_config_t&)>;
using bundle_port_factory_t =
    std::function<std::shared_ptr<IProductionBundlePort>(const production_profile_service_config_t&)>;

class production_service_factory_t final : public IProfileUpdateServiceFactory {
public:
    production_service_factory_t(production_profile_service_config_t config, binding_factory_t binding_factory,
                                 verifier_port_factory_t verifier_port_factory,
                                 bundle_port_factory_t bundle_port_factory);
    // Drops the factories, then wipes the configuration's secrets.
    ~production_service_factory_t() override;

    // Throws std::bad_function_call without a binding factory; std::runtime_error
    // "Production profile manager binding is unavailable" when the binding
    // lacks a part or a part serves another kind, "Production profile verifier
    // port is unavailable" likewise for the verifier port.
    std::shared_ptr<IProfileUpdateService> create_profile_service(profile_kind_t kind) override;
    // Throws std::invalid_argument "Production profile bundle configuration is
    // incomplete" (no bundle address, token or key) before anything else,
    // "Production profile bundle factory is unavailable" without a bundle port
    // factory, and std::runtime_error "Production profile bundle port is
    // unavailable" when it makes none.
    std::shared_ptr<IProductionBundleService> create_bundle_service() override;

private:
    production_profile_service_config_t config_;
    binding_factory_t binding_factory_;
    verifier_port_factory_t verifier_port_factory_;
    bundle_port_factory_t bundle_port_factory_;
};

// The four ways to make it; each fills in one default and calls the next.
// 1. The verifier ports run their jobs on `executor`; a null one throws
//    "Production profile verification executor must not be null" before
//    anything else is looked at.
std::shared_ptr<IProfileUpdateServiceFactory> make_production_profile_update_service_factory(
    const production_profile_service_config_t& config, std::shared_ptr<IProfileVerificationExecutor> executor);
// 2. The bundle ports are make_production_bundle_port.
std::shared_ptr<IProfileUpdateServiceFactory> make_production_profile_update_service_factory(
    const production_profile_service_config_t& config, verifier_port_factory_t verifier_port_factory);
// 3. The bindings are make_production_profile_manager_binding.
std::shared_ptr<IProfileUpdateServiceFactory> make_production_profile_update_service_factory(
    const production_profile_service_config_t& config, verifier_port_factory_t verifier_port_factory,
    bundle_port_factory_t bundle_port_factory);
// 4. Throws "Cloud profile service configuration is incomplete" unless the
//    service address, container id, service key, client name and LUT key are
//    all given, then "Cloud profile service factories are incomplete" without
//    a binding or a verifier port factory. The bundle port factory may be
//    empty: only create_bundle_service needs it.
std::shared_ptr<IProfileUpdateServiceFactory> make_production_profile_update_service_factory(
    const production_profile_service_config_t& config, binding_factory_t binding_factory,
    verifier_port_factory_t verifier_port_factory, bundle_port_factory_t bundle_port_factory);

// The default binding: the kind's update manager over the profile service
// (requests limited to 60 seconds), its manager port, and the verification
// source over the manager's user container. Test mode is whether
// VORLANCE_TEST_MODE_PROFILES exists now. Throws std::invalid_argument
// "Unsupported profile kind" for a kind that is none of the three, before
// anything is made.
production_profile_manager_binding_t make_production_profile_manager_binding(
    profile_kind_t kind, const production_profile_service_config_t& config);

// The default bundle port over a user container of its own (the
// configuration's user flags); empty unless the container id, the bundle
// address, its token and the LUT key are all given. A container that cannot
// be opened throws std::runtime_error with its Error's text.
std::shared_ptr<IProductionBundlePort> make_production_bundle_port(const production_profile_service_config_t& config);

}  // namespace vorlance::platform::fetcher
