#pragma once
// Release notices of command queues: how the owner of a queue tells every
// cache that keeps something for it that the queue is going away.
//
// The library and the layers above it know a command queue by its handle
// alone (a cl_command_queue, a CUstream), and the caches that keep GPU
// objects per queue are keyed by that handle: decoded legends, stream LUTs,
// profile LUTs, damage patches, gate frames, kernels and programs, the CUDA
// context records. A runtime hands the address of a released queue out again
// for the next queue it makes; PoCL does so at once, for a queue of a new
// context. Without a notice such a queue would be served the textures and
// kernels of the old context.
//
// So whoever owns a queue publishes its release before destroying it: the
// device cache for the queues of its pools; the plug-in when a host sets its
// GPU device down, and when the host's queue is met for the first time (it may
// reuse the address of a queue the plug-in was never told about). A host may
// also release its device and make it again without a word; so the plug-in
// has the release of a host's queue published for it before every frame in
// which the runtime answers another identity for it than before
// (publish_release_if_remade). Every cache
// keyed by a queue subscribes once, for as long as it lives, and drops all it
// keeps for the queue on the notice; an object that a caller still holds
// stays valid for that caller, and the next request for the queue builds
// afresh.
//
//   class LegendCache {
//       ...
//       std::map<Key, std::shared_ptr<TextureInput>> textures_;
//       // Last, so that it goes first: no notice reaches a half-destroyed cache.
//       QueueReleaseSubscription release_ =
//           subscribe_queue_release([this](const void* queue) { drop(queue); });
//   };
//
// Listeners run on the publishing thread, one after the other in the order
// they subscribed; a listener that throws is logged and the others still run.
// A listener must not publish, subscribe or end its own subscription. Notices
// and subscriptions may come from any thread at any time, also during static
// destruction at exit: the registry itself is never destroyed.

#include <functional>
#include <memory>

namespace vorlance {

// Called with the handle of the queue that is being released.
using QueueReleaseListener = std::function<void(const void* command_queue)>;

namespace impl {
struct QueueReleaseEntry;
}

// A listener's place among the subscribers. Ending it (destruction, reset or
// assignment) removes the listener and, when a notice is calling it on
// another thread at that moment, waits until that call has returned; after
// that the listener is never called again.
class QueueReleaseSubscription {
public:
    QueueReleaseSubscription() = default;
    explicit QueueReleaseSubscription(std::shared_ptr<impl::QueueReleaseEntry> entry);
    ~QueueReleaseSubscription();
    QueueReleaseSubscription(QueueReleaseSubscription&& other) noexcept;
    QueueReleaseSubscription& operator=(QueueReleaseSubscription&& other) noexcept;
    QueueReleaseSubscription(const QueueReleaseSubscription&) = delete;
    QueueReleaseSubscription& operator=(const QueueReleaseSubscription&) = delete;

    void reset();
    bool active() const { return entry_ != nullptr; }

private:
    std::shared_ptr<impl::QueueReleaseEntry> entry_;
};

// Subscribes the listener until the returned subscription ends. An empty
// listener gives an inactive subscription.
[[nodiscard]] QueueReleaseSubscription subscribe_queue_release(QueueReleaseListener listener);

// Tells every subscriber that the queue is released: call it while the queue
// and its context still exist, so that what the caches drop is freed on a
// live context. A null handle is ignored. Returns once every listener has run.
void publish_queue_release(const void* command_queue);

// For a queue its owner may release and make again unannounced (a host's
// queue, which the plug-in only borrows): compares the identity the runtime
// gives the queue at this address (the CUDA stream's id, the OpenCL queue's
// context) with the one it had when it was last checked here, since its last
// release notice. When they differ, the queue at this address is a new one
// and the old one is gone: its release is published, so that every cache
// drops what it kept for it (freed, where its context is gone, as well as
// the runtime can), and true is returned. The first check of a queue, and
// every one that finds the same identity, publishes nothing. Call it before
// the first command of a use of the queue, with no cache's lock held: the
// listeners take theirs. Throws std::runtime_error when the handle is no
// queue of the backend. A null handle is ignored.
bool publish_release_if_remade(const void* command_queue);

}  // namespace vorlance
