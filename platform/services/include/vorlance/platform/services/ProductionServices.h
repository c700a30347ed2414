#pragma once
// The profile update services the workflow drives in the fetcher program:
// ProductionProfileUpdateService (check, fetch and verify of one kind, over
// that kind's manager port and verifier port) and ProductionBundleService
// (the production installation from one bundle, over the bundle port).
//
// Every operation returns at once with a cancellable request handle (none
// for generation 0, which starts nothing) and reports through the workflow's
// callback records, with the run generation and the kind in every payload.
// The services guarantee what the ports do not:
//  - at most one terminal callback (result or failure) per request, and no
//    callback at all once it was cancelled;
//  - progress never above 100;
//  - requests share slots: check and fetch one, verify another, the bundle
//    update a third. Starting a request cancels the slot's earlier one,
//    silently, and asks the port to stop before the new work starts; only the
//    latest request of a slot reaches the port when it is cancelled;
//  - an exception thrown while the port's work is being started becomes the
//    request's failure: code 2 check, 3 fetch, 4 verify, 5 bundle, with the
//    exception's text (or a fixed text for anything but a standard exception).
//
// A handle's callbacks run with the handle's lock held, so a cancel from
// another thread waits for a running callback. A cancel issued from inside a
// callback a port made (on the port's thread, perhaps with the port's own lock
// held) reaches the port from a short-lived thread of its own once the
// callback has returned, so that it never waits for a start on its slot that
// waits for the port in turn.

#include <memory>

#include "vorlance/platform/fetcher/ServicePorts.h"
#include "vorlance/platform/services/ProductionPorts.h"

namespace vorlance::platform::fetcher {

class ProductionProfileUpdateService final : public IProfileUpdateService {
public:
    // Throws std::invalid_argument "Profile manager and verifier ports must
    // have the same kind" when either port is missing or their kinds differ.
    ProductionProfileUpdateService(std::shared_ptr<IProductionProfileManagerPort> manager_port,
                                   std::shared_ptr<IProductionProfileVerifierPort> verifier_port);
    // Cancels every request still open and asks both ports to stop.
    ~ProductionProfileUpdateService() override;
    ProductionProfileUpdateService(const ProductionProfileUpdateService&) = delete;
    ProductionProfileUpdateService& operator=(const ProductionProfileUpdateService&) = delete;

    profile_kind_t kind() const override;
    request_handle_ptr_t check(profile_update_generation_t generation, profile_check_callbacks_t callbacks) override;
    request_handle_ptr_t fetch(profile_update_generation_t generation, profile_run_callbacks_t callbacks) override;
    request_handle_ptr_t verify(profile_update_generation_t generation, profile_run_callbacks_t callbacks) override;

private:
    struct lifetime_t;

    std::shared_ptr<IProductionProfileManagerPort> manager_port_;
    std::shared_ptr<IProductionProfileVerifierPort> verifier_port_;
    std::shared_ptr<lifetime_t> lifetime_;
};

class ProductionBundleService final : public IProductionBundleService {
public:
    // Throws std::invalid_argument "Production bundle port must not be null".
    explicit ProductionBundleService(std::shared_ptr<IProductionBundlePort> port);
    ~ProductionBundleService() override;
    ProductionBundleService(const ProductionBundleService&) = delete;
    ProductionBundleService& operator=(const ProductionBundleService&) = delete;

    request_handle_ptr_t update(profile_update_generation_t generation,
                                production_bundle_callbacks_t callbacks) override;

private:
    struct lifetime_t;

    std::shared_ptr<IProductionBundlePort> port_;
    std::shared_ptr<lifetime_t> lifetime_;
};

}  // namespace vorlance::platform::fetcher
