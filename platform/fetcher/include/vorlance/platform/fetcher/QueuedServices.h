#pragma once
// Delivers every service callback on the controller's thread.
//
// The services call back from their own threads, sometimes before the call
// that started a request has returned. The dispatcher queues function objects
// to its context object's thread; the queued wrappers around the services make
// every callback the engine receives
//  - run on that thread, after the start call returned when it was made there;
//  - arrive in the order the service made them;
//  - be terminal at most once per request, with no progress after it;
//  - never arrive once the request was cancelled or the dispatcher shut down.

#include <functional>
#include <memory>
#include <mutex>

#include <QObject>
#include <QPointer>

#include "vorlance/platform/fetcher/ServicePorts.h"

namespace vorlance::platform::fetcher {

class fetcher_controller_dispatcher_t : public std::enable_shared_from_this<fetcher_controller_dispatcher_t> {
public:
    // Throws std::invalid_argument for a null context.
    static std::shared_ptr<fetcher_controller_dispatcher_t> Make(QObject* context);

    // Queues the task for the context object's thread; any thread, never throws.
    // A task that is not queued, or that Qt discards, is destroyed unrun.
    void post(std::function<void()> task) noexcept;
    // From now on nothing is queued and nothing already queued runs.
    void shutdown() noexcept;

private:
    explicit fetcher_controller_dispatcher_t(QObject* context);
    // On the context's thread: runs a queued task if the dispatcher still delivers.
    void run_queued(const std::function<void()>& task) noexcept;

    std::mutex mutex_;
    QPointer<QObject> context_;
    bool accepting_ = true;
};

// Wraps a factory so that every service made through it, and every request of
// those services, reports through the dispatcher.
std::shared_ptr<IProfileUpdateServiceFactory> make_queued_factory(
    std::shared_ptr<IProfileUpdateServiceFactory> factory, std::shared_ptr<fetcher_controller_dispatcher_t> dispatcher);

}  // namespace vorlance::platform::fetcher
