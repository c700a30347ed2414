// The pass chain on the backend this test program is linked with: which
// texture every pass reads and writes, how many intermediates a chain makes
// and whether a final copy follows, through a kernel that records its passes
// and copies its source into its destination.
#include "vorlance/processor/Filter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GpuTest.h"
#include "HostReference.h"
#include "TextureSupport.h"
#include "vorlance/gpu/Command.h"

namespace vorlance {
namespace {

using test::floats_of;
using test::texture;

// One recorded run of a kernel. The shared pointers keep its textures alive while the log holds
// the entry, so equal pointers in two passes mean one texture, not a freed address handed out
// again.
struct Pass {
    std::string kernel;
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
};

// A pass copy that writes down what it was run on.
class RecordingKernel : public PassKernel {
public:
    // The log is borrowed and must outlive the kernel, so the tests declare it before the chain.
    // Kernels of a chain and of its nested filters write to one log, whose order is therefore the
    // order of the runs.
    RecordingKernel(std::string name, std::vector<Pass>* log)
        : PassKernel(test::queue(), nullptr, nullptr, true, ""), name_(std::move(name)), log_(log) {}
    using Kernel::process;
    void process() override {
        // The kernel is built with null textures and bound by its chain, so the pair is read at
        // the time of the run. It is written down before the copy, which then makes the pixel
        // checks of the tests meaningful.
        log_->push_back({name_, get_source(), get_destination()});
        Kernel::process();
    }

private:
    std::string name_;
    std::vector<Pass>* log_;
};

// A filter whose name ends up in the labels of its intermediates, where which() reads it back, and
// which counts the calls that reach it through the virtual set_source.
class NamedFilter : public Filter {
public:
    // Textures given here go straight to the base constructor, where a virtual call cannot reach
    // this class yet. They leave sources_set at 0, so the count covers later calls alone.
    NamedFilter(const std::string& name, const std::shared_ptr<TextureHolder>& source = nullptr,
                const std::shared_ptr<TextureHolder>& destination = nullptr)
        : Filter(test::queue(), source, destination, true, "") {
        set_name(name);
    }
    using Filter::set_source;
    void set_source(const std::shared_ptr<TextureHolder>& source) override {
        ++sources_set;
        Filter::set_source(source);
    }
    int sources_set = 0;
};

// An image whose values half floats hold exactly, so that copies through
// half intermediates compare equal.
std::vector<float> image(int width, int height) {
    std::vector<float> data(static_cast<size_t>(width) * height * 4);
    // Multiples of 1/64 from -0.25 to 0.734375: i = 1 gives 37 / 64 - 0.25 = 0.328125. As 37 is
    // odd, 64 values in a row are all different, so a shifted or swapped channel shows; the
    // pattern repeats after 16 pixels.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>((i * 37) % 64) / 64.0f - 0.25f;
    return data;
}

// "source", "destination", or the last word but one of an intermediate's
// label with the filter named in it ("Chain ping", "Nested pong").
std::string which(const std::shared_ptr<TextureHolder>& t, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination) {
    // The two outer textures are told apart by pointer, before any label is looked at. With null
    // for both, a texture goes straight on to its label.
    if (t == source) return "source";
    if (t == destination) return "destination";
    const std::string label = t->get_desc().label;  // "Filter[<name>] ping texture"
    const size_t open = label.find('['), close = label.find(']');
    if (open == std::string::npos || close == std::string::npos) return "unlabelled";
    // In "Filter[Chain] ping texture" the brackets are at 6 and 12: five characters from 7 give
    // "Chain", and four from 14, past the bracket and the space, give "ping". Four characters also
    // fit "pong" and "priv".
    return label.substr(open + 1, close - open - 1) + " " + label.substr(close + 2, 4);
}

// Turns the log into lines such as "k0: source > Chain ping", in the order of the runs, so that a
// whole chain compares with a list of strings and a failure prints readably.
std::vector<std::string> steps(const std::vector<Pass>& log, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination) {
    std::vector<std::string> out;
    for (const Pass& p : log) {
        out.push_back(p.kernel + ": " + which(p.source, source, destination) + " > " +
                      which(p.destination, source, destination));
    }
    return out;
}

// Counts distinct textures by address rather than by label. Two different textures that were both
// labelled "ping" would look the same in steps() but count as two here.
size_t intermediates(const std::vector<Pass>& log, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination) {
    std::set<const TextureHolder*> seen;
    for (const Pass& p : log) {
        for (const auto& t : {p.source, p.destination}) {
            if (t != source && t != destination) seen.insert(t.get());
        }
    }
    return seen.size();
}

TEST(Filter, PassesIntermediatesAndCopiesOfAChain) {
    struct Case {
        const char* name;
        std::vector<bool> enabled;  // one pass per entry
        bool emplace;
        // Decides whether the last pass may write the destination itself. With other descriptors
        // it writes an intermediate, and the final copy converts the format.
        bool equal_descriptors;  // else the destination holds half floats
        std::vector<std::string> steps;
        size_t intermediates;
        bool final_copy;
    };
    // Without emplace the passes alternate between ping and pong, and the last one writes the
    // destination if no pass is disabled and the descriptors are equal. "three, middle disabled"
    // therefore ends in pong and needs a copy, though its descriptors match. With emplace the
    // enabled passes write the destination directly, in either format, and no intermediate is
    // made.
    const Case cases[] = {
        {"no pass", {}, false, true, {}, 0, true},
        {"no pass, emplace", {}, true, false, {}, 0, true},
        {"two disabled", {false, false}, false, true, {}, 0, true},
        {"two disabled, emplace", {false, false}, true, true, {}, 0, true},
        {"one", {true}, false, true, {"k0: source > destination"}, 0, false},
        {"one, other descriptors", {true}, false, false, {"k0: source > Chain ping"}, 1, true},
        {"two", {true, true}, false, true, {"k0: source > Chain ping", "k1: Chain ping > destination"}, 1, false},
        {"three",
         {true, true, true},
         false,
         true,
         {"k0: source > Chain ping", "k1: Chain ping > Chain pong", "k2: Chain pong > destination"},
         2,
         false},
        {"three, middle disabled",
         {true, false, true},
         false,
         true,
         {"k0: source > Chain ping", "k2: Chain ping > Chain pong"},
         2,
         true},
        {"three, first disabled",
         {false, true, true},
         false,
         true,
         {"k1: source > Chain ping", "k2: Chain ping > Chain pong"},
         2,
         true},
        {"four, other descriptors",
         {true, true, true, true},
         false,
         false,
         {"k0: source > Chain ping", "k1: Chain ping > Chain pong", "k2: Chain pong > Chain ping",
          "k3: Chain ping > Chain pong"},
         2,
         true},
        {"two, emplace",
         {true, true},
         true,
         true,
         {"k0: source > destination", "k1: destination > destination"},
         0,
         false},
        {"three, emplace, other descriptors",
         {true, false, true},
         true,
         false,
         {"k0: source > destination", "k2: destination > destination"},
         0,
         false},
    };
    const auto data = image(7, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = texture(7, 5, &data);
        const auto format = c.equal_descriptors ? TextureDesc::rgba32float : TextureDesc::rgba16float;
        // The destination starts at zero, so a chain that runs no pass and also leaves out its
        // final copy fails the comparison with the source's data.
        const std::vector<float> zeros(7 * 5 * 4, 0.0f);
        auto destination = texture(7, 5, &zeros, format);
        std::vector<Pass> log;
        auto chain = std::make_shared<NamedFilter>("Chain", source, destination);
        for (size_t i = 0; i < c.enabled.size(); ++i) {
            // Kernels that may run in place: without emplace the flag changes
            // nothing.
            chain->add(std::make_shared<RecordingKernel>("k" + std::to_string(i), &log), c.enabled[i], true);
        }
        // process returns the filter itself, by reference, so that calls can be chained.
        Filter& returned = chain->process(c.emplace);
        EXPECT_EQ(&returned, chain.get());
        EXPECT_EQ(steps(log, source, destination), c.steps);
        EXPECT_EQ(intermediates(log, source, destination), c.intermediates);
        // The destination holds the source either way; when the last pass did
        // not write it, the final copy did.
        const bool last_wrote_destination = !log.empty() && log.back().destination == destination;
        // The final copy is not a RecordingKernel and leaves no entry in the log, so it is
        // inferred from where the last pass wrote. An empty log counts as a copy.
        EXPECT_EQ(!last_wrote_destination, c.final_copy);
        EXPECT_EQ(floats_of(destination), data);
        // Intermediates take the working descriptor, the destination's here.
        for (const Pass& p : log) {
            // Passes that write the destination are left out: its format was chosen by the case
            // and says nothing about the intermediates.
            if (p.destination != destination) {
                EXPECT_EQ(p.destination->get_pixel_format(), format);
            }
        }
    }
}

TEST(Filter, InPlaceAPassThatCannotRunInPlaceReadsAPrivateCopy) {
    const auto data = image(7, 5);
    for (const bool emplace : {true, false}) {
        SCOPED_TRACE(emplace ? "emplace" : "not in place");
        auto source = texture(7, 5, &data);
        auto destination = texture(7, 5);
        std::vector<Pass> log;
        auto chain = std::make_shared<NamedFilter>("Chain", source, destination);
        chain->add(std::make_shared<RecordingKernel>("k0", &log), true, true);
        // The last argument says that k1 may not read and write one texture. In emplace mode k0
        // leaves its result in the destination, which k1 must also write, so k1 gets its input
        // from a copy. Without emplace, ping already keeps the two apart.
        chain->add(std::make_shared<RecordingKernel>("k1", &log), true, false);
        chain->process(emplace);
        // The first pass reads the source, so only the second needs a copy.
        EXPECT_EQ(steps(log, source, destination),
                  emplace ? (std::vector<std::string>{"k0: source > destination", "k1: Chain priv > destination"})
                          : (std::vector<std::string>{"k0: source > Chain ping", "k1: Chain ping > destination"}));
        EXPECT_EQ(floats_of(destination), data);
    }
}

TEST(Filter, ASourceSmallerThanTheDestinationSetsTheIntermediates) {
    const auto data = image(8, 6);
    auto source = texture(8, 6, &data);
    auto destination = texture(16, 12);
    std::vector<Pass> log;
    // The descriptors have equal formats but different sizes, which is enough to keep the single
    // pass off the destination: it runs at 8 x 6 into ping.
    auto chain = std::make_shared<NamedFilter>("Small", source, destination);
    chain->add(std::make_shared<RecordingKernel>("k0", &log), true, false);
    chain->process();
    // An assertion rather than an expectation, because the lines below index log[0].
    ASSERT_EQ(steps(log, source, destination), std::vector<std::string>{"k0: source > Small ping"});
    EXPECT_EQ(log[0].destination->get_width(), 8u);
    EXPECT_EQ(log[0].destination->get_height(), 6u);
    // The final copy resamples the source's size into the destination's.
    const reference::HostImage host{8, 6, data};
    const auto out = floats_of(destination);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            const auto expected = reference::ref_sampled_color(host, 16, 12, x, y);
            // Texels are stored by rows with four channels: x = 3, y = 2 starts at (2 * 16 + 3) *
            // 4 = 140. The resampling interpolates, so the comparison needs a tolerance where the
            // equal-size tests compare exactly.
            for (int c = 0; c < 4; ++c) ASSERT_NEAR(out[(y * 16 + x) * 4 + c], expected[c], 1e-5f) << x << "," << y;
        }
    }
}

TEST(Filter, NestedFiltersRunInTheTargetTheirParentGives) {
    struct Case {
        bool nested_emplace;
        std::vector<std::string> steps;
    };
    // To its parent the nested filter is one pass, from Parent ping to Parent pong. In emplace
    // mode b writes the target and c works on it in place; otherwise b goes through the nested
    // filter's own ping and c writes the target. The parent's other passes see no difference.
    const Case cases[] = {
        {true,
         {"a: source > Parent ping", "b: Parent ping > Parent pong", "c: Parent pong > Parent pong",
          "d: Parent pong > destination"}},
        {false,
         {"a: source > Parent ping", "b: Parent ping > Nested ping", "c: Nested ping > Parent pong",
          "d: Parent pong > destination"}},
    };
    const auto data = image(6, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nested_emplace ? "nested in emplace mode" : "nested without emplace");
        auto source = texture(6, 4, &data);
        auto destination = texture(6, 4);
        std::vector<Pass> log;
        // Built without textures: the parent hands over source and destination when it reaches
        // this entry.
        auto nested = std::make_shared<NamedFilter>("Nested");
        nested->add(std::make_shared<RecordingKernel>("b", &log), true, true)
            .add(std::make_shared<RecordingKernel>("c", &log), true, true);
        auto parent = std::make_shared<NamedFilter>("Parent");
        // For a kernel the last argument of add permits running in place; for a nested filter it
        // selects the emplace mode the filter is run in.
        parent->add(std::make_shared<RecordingKernel>("a", &log), true, true)
            .add(nested, true, c.nested_emplace)
            .add(std::make_shared<RecordingKernel>("d", &log), true, true);
        parent->run(source, destination, false);
        EXPECT_EQ(steps(log, source, destination), c.steps);
        EXPECT_EQ(floats_of(destination), data);
        // run goes through the overridable setters, the parent's and the
        // nested filter's.
        EXPECT_EQ(parent->sources_set, 1);
        EXPECT_EQ(nested->sources_set, 1);
    }
}

TEST(Filter, SetEnabledFindsTheFirstPassOfAKernel) {
    const auto data = image(4, 4);
    auto source = texture(4, 4, &data);
    auto destination = texture(4, 4);
    std::vector<Pass> log;
    auto twice = std::make_shared<RecordingKernel>("twice", &log);
    auto other = std::make_shared<RecordingKernel>("other", &log);
    auto nested = std::make_shared<NamedFilter>("Nested");
    nested->add(other, true, false);
    auto chain = std::make_shared<NamedFilter>("Chain", source, destination);
    // One kernel object fills two entries, so a lookup by kernel has two matches and the test can
    // tell which of them was changed.
    chain->add(twice, true, false).add(twice, true, false).add(nested, true, false);

    // The result says whether an entry was found. The search compares the chain's own entries and
    // does not descend into nested filters; null and an unknown kernel find nothing and change
    // nothing.
    EXPECT_FALSE(chain->set_enabled(other, false));  // only inside the nested filter
    EXPECT_FALSE(chain->set_enabled(nullptr, false));
    EXPECT_FALSE(chain->set_enabled(std::make_shared<RecordingKernel>("absent", &log), false));
    // Switches off the first entry alone. Had both gone, "twice" would be absent from the steps
    // below.
    EXPECT_TRUE(chain->set_enabled(twice, false));
    chain->process();
    // The disabled first pass leaves the second one short of being the last
    // of an all-enabled chain: the nested filter writes pong, then a copy.
    EXPECT_EQ(steps(log, source, destination),
              (std::vector<std::string>{"twice: source > Chain ping", "other: Chain ping > Chain pong"}));
    EXPECT_EQ(floats_of(destination), data);
}

TEST(Filter, AChainWithoutItsTexturesIsRefusedBeforeItWrites) {
    const auto data = image(4, 4);
    // A value the source's pattern is not made of throughout, so a write to the destination would
    // show against it.
    const std::vector<float> marker(4 * 4 * 4, 0.5f);
    std::vector<Pass> log;
    struct Case {
        const char* name;
        bool source, destination, passes;
        const char* message;
    };
    // The checks hold with no pass as well, since the final copy needs both textures. With neither
    // set, the source is the one reported.
    const Case cases[] = {
        {"no destination", true, false, true, "Filter[Chain] has no destination texture to write"},
        {"no destination, no pass", true, false, false, "Filter[Chain] has no destination texture to write"},
        {"no source", false, true, true, "Filter[Chain] has no source texture to process"},
        {"no source, no pass", false, true, false, "Filter[Chain] has no source texture to process"},
        {"neither", false, false, true, "Filter[Chain] has no source texture to process"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto destination = texture(4, 4, &marker);
        auto chain = std::make_shared<NamedFilter>("Chain", c.source ? texture(4, 4, &data) : nullptr,
                                                   c.destination ? destination : nullptr);
        if (c.passes) chain->add(std::make_shared<RecordingKernel>("k0", &log), true, false);
        // The same chain is tried twice: a refusal leaves it in a state where the next call is
        // refused with the same message.
        for (const bool emplace : {false, true}) {
            EXPECT_EQ(test::error_of([&] { chain->process(emplace); }), c.message);
        }
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(floats_of(destination), marker);
    }
}

TEST(Filter, NameAndQueue) {
    const auto data = image(4, 4);
    auto source = texture(4, 4, &data);
    // The half-float destination differs from the source's format, which forces the single pass
    // into an intermediate whose label can be read below.
    auto destination = texture(4, 4, nullptr, TextureDesc::rgba16float);
    std::vector<Pass> log;
    auto unnamed = std::make_shared<Filter>(test::queue(), source, destination, true, "");
    unnamed->add(std::make_shared<RecordingKernel>("k0", &log), true, false);
    // A filter that was given no name goes by its class name, and that name also stands in the
    // labels.
    EXPECT_EQ(unnamed->get_name(), "vorlance::Filter");
    EXPECT_EQ(unnamed->get_command_queue(), test::queue());
    unnamed->process();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].destination->get_desc().label, "Filter[vorlance::Filter] ping texture");
    EXPECT_EQ(NamedFilter("Base Filter").get_name(), "Base Filter");
}

// Frames of one size reuse the intermediates and the private copy of the
// last call: a held chain allocates nothing per frame. A frame of another
// size gets textures of its size, and the result is the frame's each time.
TEST(Filter, FramesOfOneSizeReuseTheIntermediates) {
    std::vector<Pass> log;
    auto chain = std::make_shared<NamedFilter>("Chain");
    // Neither kernel may run in place, and the outer filter runs this chain in emplace mode. That
    // combination makes k1 need the private copy whose reuse is tested.
    chain->add(std::make_shared<RecordingKernel>("k0", &log), true, false)
        .add(std::make_shared<RecordingKernel>("k1", &log), true, false);
    auto outer = std::make_shared<NamedFilter>("Outer");
    outer->add(chain, true, true).add(std::make_shared<RecordingKernel>("k2", &log), true, false);
    // Runs one frame through the held chain with new outer textures and returns a copy of the log.
    // The copy keeps the frame's textures alive after the next call clears the log.
    auto frame = [&](int width, int height, float shift) {
        std::vector<float> data = image(width, height);
        // The shift gives frames different pixels, so stale content in a reused texture would
        // fail. Shifts of 0.25 and 0.5 keep the values multiples of 1/64, at most 1.234375, which
        // half floats still hold exactly.
        for (float& v : data) v += shift;
        auto source = texture(width, height, &data);
        auto destination = texture(width, height, nullptr, TextureDesc::rgba16float);
        log.clear();
        outer->run(source, destination, false);
        EXPECT_EQ(floats_of(destination), data);
        return log;
    };
    const std::vector<Pass> first = frame(8, 6, 0.f);
    const std::vector<Pass> second = frame(8, 6, 0.5f);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    // k0: source > outer ping, k1: the chain's private copy > outer ping
    // (k1 cannot run in place), k2: outer ping > outer pong, then the copy
    // into the destination: the same textures in both frames.
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(first[i].kernel);
        // k0 reads the frame's own source, which is new for each call, so its source is not
        // expected to match.
        if (i > 0) {
            EXPECT_EQ(second[i].source, first[i].source);
        }
        EXPECT_EQ(second[i].destination, first[i].destination);
    }
    // Null stands in for both outer textures, so the name comes from the label.
    EXPECT_EQ(which(second[1].source, nullptr, nullptr), "Chain priv");
    const std::vector<Pass> smaller = frame(4, 3, 0.25f);
    ASSERT_EQ(smaller.size(), 3u);
    // The first frame's log still holds the old textures, so a different pointer proves a new
    // texture. The private copy is checked in the same way, as it has to follow the frame's size
    // too.
    EXPECT_NE(smaller[0].destination, first[0].destination);
    EXPECT_EQ(smaller[0].destination->get_width(), 4u);
    EXPECT_NE(smaller[1].source, first[1].source);
    EXPECT_EQ(smaller[1].source->get_width(), 4u);
}

}  // namespace
}  // namespace vorlance
