#pragma once
// The pass chain of the film pipeline: an ordered list of passes, each a GPU
// kernel or a nested filter with an enabled flag, run in insertion order from
// one source texture into one destination texture over at most two
// intermediate textures.
//
//   auto chain = std::make_shared<Filter>(queue, source, destination, false, "");
//   chain->add(blur, true, false).add(grade, true, false);
//   chain->process();  // blur: source -> ping, grade: ping -> destination
//
// Without emplace, pass k writes intermediate k mod 2 (ping, pong, ping, ...)
// and the result reaches the destination either from the last pass itself
// (when every pass ran and the source and destination descriptors are equal)
// or by one pass copy after it. In emplace mode every pass writes the
// destination: the first reads the source, every later one reads and writes
// the destination in place, and no intermediate is made. A nested filter runs
// with the target its parent gives it and its own pass's emplace flag.
//
// The filter keeps its intermediates (and the private copy) from one process
// call to the next, so that frames of one size allocate nothing; a call that
// needs another description makes them anew. A filter is driven by one
// thread at a time, and all of its work goes to its one command queue in
// pass order. Exceptions of texture allocation and of the passes propagate;
// the filter catches nothing.

#include <memory>
#include <string>
#include <vector>

namespace vorlance {

class Filter;
class Kernel;
class TextureHolder;

namespace impl {
struct Item;
struct FilterImlp;
}  // namespace impl

class Filter : public std::enable_shared_from_this<Filter> {
public:
    // Either texture may be empty and set before the first process().
    Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path);
    virtual ~Filter();

    // process(false).
    virtual Filter& process();
    // set_source and set_destination (through the virtual table, so that
    // overrides take part), then process(emplace).
    virtual Filter& run(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                        bool emplace);
    // Runs the enabled passes from the source into the destination. A filter
    // without a source or without a destination throws std::runtime_error
    // naming the filter before it writes anything or makes any texture. With
    // no pass at all the source is copied into the destination (nothing when
    // they are the same texture).
    virtual Filter& process(bool emplace);
    virtual const std::shared_ptr<TextureHolder>& get_source() const;
    virtual const std::shared_ptr<TextureHolder>& get_destination() const;
    virtual void set_source(const std::shared_ptr<TextureHolder>& source);
    virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

    // Appends a pass and returns the filter. A kernel already in the list is
    // appended again. emplace is recorded for every pass. For a nested filter
    // it is the emplace flag of its run. For a kernel it says whether the
    // kernel may read and write one texture: when the filter runs in emplace
    // mode, a kernel pass added with emplace false (one that reads pixels
    // other than the one it writes) reads a private copy of the image.
    Filter& add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace);
    Filter& add(const std::shared_ptr<Filter>& filter, bool enabled, bool emplace);

    // Sets the enabled flag of the first kernel pass that holds this very
    // kernel; false when none does (an empty pointer matches nothing, nested
    // filters are never matched).
    bool set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled);

    // The passes in run order, for inspection.
    struct Pass {
        std::shared_ptr<Kernel> kernel;
        std::shared_ptr<Filter> filter;
        bool enabled;
        bool emplace;
    };
    std::vector<Pass> get_passes() const;

    // The name given by the owner, or "vorlance::Filter" while it is empty. It
    // labels the intermediates: "Filter[<name>] ping texture" and "... pong
    // texture".
    std::string get_name() const;
    const void* get_command_queue() const;

protected:
    void set_name(std::string name);

private:
    std::string name_;
    std::shared_ptr<impl::FilterImlp> impl_;
};

}  // namespace vorlance
