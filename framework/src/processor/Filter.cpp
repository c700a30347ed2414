#include "vorlance/processor/Filter.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance {

namespace impl {

// One pass: a kernel or a nested filter, never both.
struct Item {
    std::shared_ptr<vorlance::Kernel> kernel;
    std::shared_ptr<Filter> filter;
    bool enabled = true;
    bool emplace = false;
};

struct FilterImlp {
    const void* command_queue = nullptr;
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    bool wait_until_completed = false;
    std::string library_path;
    std::vector<std::shared_ptr<Item>> items;
    // The filter's own intermediates and private copy, kept from one call
    // to the next and made anew when a call needs another description.
    std::shared_ptr<TextureHolder> ping;  // intermediate 0
    std::shared_ptr<TextureHolder> pong;  // intermediate 1
    std::shared_ptr<TextureHolder> copy;  // what a pass that cannot run in place reads
};

}  // namespace impl

namespace {

std::string readable_type_name() {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(Filter).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : typeid(Filter).name();
    std::free(name);
    return result;
}

}  // namespace

Filter::Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : impl_(std::make_shared<impl::FilterImlp>()) {
    impl_->command_queue = command_queue;
    impl_->source = source;
    impl_->destination = destination;
    impl_->wait_until_completed = wait_until_completed;
    impl_->library_path = library_path;
}

Filter::~Filter() = default;

Filter& Filter::process() {
    return process(false);
}

Filter& Filter::run(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    bool emplace) {
    set_source(source);
    set_destination(destination);
    return process(emplace);
}

Filter& Filter::process(bool emplace) {
    impl::FilterImlp& d = *impl_;
    // Both checks come before anything is made or written: a chain without
    // either texture has nothing to read or nowhere to put its result, and
    // leaving the destination as it was would pass for a result.
    if (!d.source) throw std::runtime_error("Filter[" + get_name() + "] has no source texture to process");
    if (!d.destination) throw std::runtime_error("Filter[" + get_name() + "] has no destination texture to write");

    const std::shared_ptr<TextureHolder> source = d.source;
    const std::shared_ptr<TextureHolder> destination = d.destination;
    auto pass_copy = [&](const std::shared_ptr<TextureHolder>& from) {
        PassKernel(d.command_queue, from, destination, d.wait_until_completed, d.library_path).process();
    };
    if (d.items.empty()) {
        if (destination != source) pass_copy(source);
        return *this;
    }

    // The working descriptor takes the intermediates' memory flags when the
    // first of them is made, so that later targets compare equal to it.
    TextureDesc working = destination->get_desc();
    auto make_intermediate = [&](const char* which) {
        working.label = "Filter[" + get_name() + "] " + which + " texture";
        working.mem_flags = TextureDesc::mem_intermediate;
        return TextureHolder::Make(d.command_queue, working, nullptr, false);
    };
    // In place every pass writes the destination; otherwise the filter's
    // intermediates, kept from the last call while their description fits.
    std::shared_ptr<TextureHolder> ping;
    std::shared_ptr<TextureHolder> pong;
    if (emplace) {
        ping = destination;
        pong = destination;
    } else {
        // The smaller of the two in bytes sets the intermediates; a tie keeps
        // the destination's.
        if (source->get_length() < destination->get_length()) working = source->get_desc();
        working.mem_flags = TextureDesc::mem_intermediate;
        if (!d.ping || d.ping->get_desc() != working) {
            d.ping.reset();
            d.ping = make_intermediate("ping");
        }
        ping = d.ping;
        pong = d.pong;
    }

    const bool same_desc = source->get_desc() == destination->get_desc();
    const size_t last = d.items.size() - 1;
    bool final_copy_needed = true;
    size_t k = 0;
    std::shared_ptr<TextureHolder> current = source;
    for (const std::shared_ptr<impl::Item>& item : d.items) {
        if (!item->enabled) continue;
        std::shared_ptr<TextureHolder> target = k % 2 == 0 ? ping : pong;
        if (k == last && same_desc) {
            // Every pass ran and the last can write the destination itself.
            target = destination;
            final_copy_needed = false;
        } else if (!target || target->get_desc() != working) {
            d.pong.reset();
            d.pong = make_intermediate("pong");
            pong = d.pong;
            target = pong;
        }
        if (item->kernel && emplace && !item->emplace && current == target) {
            // A pass that reads other pixels than the one it writes (a blur,
            // a move) cannot run in place: it reads a private copy.
            TextureDesc copy_desc = current->get_desc();
            copy_desc.label = "Filter[" + get_name() + "] private copy";
            if (!d.copy || d.copy->get_desc() != copy_desc) {
                d.copy.reset();
                d.copy = TextureHolder::Make(d.command_queue, copy_desc, nullptr, false);
            }
            PassKernel(d.command_queue, current, d.copy, d.wait_until_completed, d.library_path).process();
            item->kernel->process(d.copy, target);
        } else if (item->kernel) {
            item->kernel->process(current, target);
        } else {
            item->filter->run(current, target, item->emplace);
        }
        current = target;
        ++k;
    }
    if (!(emplace && k > 0) && final_copy_needed && current != destination) pass_copy(current);
    return *this;
}

const std::shared_ptr<TextureHolder>& Filter::get_source() const {
    return impl_->source;
}

const std::shared_ptr<TextureHolder>& Filter::get_destination() const {
    return impl_->destination;
}

void Filter::set_source(const std::shared_ptr<TextureHolder>& source) {
    impl_->source = source;
}

void Filter::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    impl_->destination = destination;
}

Filter& Filter::add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace) {
    impl_->items.push_back(std::make_shared<impl::Item>(impl::Item{kernel, nullptr, enabled, emplace}));
    return *this;
}

Filter& Filter::add(const std::shared_ptr<Filter>& filter, bool enabled, bool emplace) {
    impl_->items.push_back(std::make_shared<impl::Item>(impl::Item{nullptr, filter, enabled, emplace}));
    return *this;
}

std::vector<Filter::Pass> Filter::get_passes() const {
    std::vector<Pass> passes;
    passes.reserve(impl_->items.size());
    for (const std::shared_ptr<impl::Item>& item : impl_->items)
        passes.push_back(Pass{item->kernel, item->filter, item->enabled, item->emplace});
    return passes;
}

bool Filter::set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled) {
    if (!kernel) return false;
    for (const std::shared_ptr<impl::Item>& item : impl_->items) {
        if (item->kernel == kernel) {
            item->enabled = enabled;
            return true;
        }
    }
    return false;
}

std::string Filter::get_name() const {
    return name_.empty() ? readable_type_name() : name_;
}

const void* Filter::get_command_queue() const {
    return impl_->command_queue;
}

void Filter::set_name(std::string name) {
    name_ = std::move(name);
}

}  // namespace vorlance
