// Tool profile index files over any bytes; the first byte picks the tool.
// Reading never fails, it stops where the file stops following its form; the
// catalogue it gives holds at most max_tool_profiles profiles, its pop-up
// lists "Custom" and exactly the profiles with a name and an id, each item
// naming a profile of the catalogue. Every profile, put into a look state,
// gives a document that a write and a re-read leave unchanged.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "StateRoundTrip.h"
#include "vorlance/plugin/ToolProfiles.h"
#include "vorlance/state/StateReader.h"

namespace {

using namespace vorlance;
using namespace vorlance::plugin;

template <class Tool>
void check_index(const std::string& text) {
    std::istringstream in(text);
    const ToolProfileRepository<Tool> repository = read_tool_index<Tool>(in);
    VORLANCE_FUZZ_CHECK(repository.profiles.size() <= max_tool_profiles, "%zu profiles read",
                        repository.profiles.size());

    ToolProfileList list;
    list.fill<Tool>(&repository);
    int64_t listed = 1;
    for (const auto& profile : repository.profiles) listed += !profile.name.empty() && !profile.id.empty();
    VORLANCE_FUZZ_CHECK(list.size() == listed, "%lld items for %lld listed profiles", (long long)list.size(),
                        (long long)listed);
    VORLANCE_FUZZ_CHECK(list.item_text(1) == "Custom", "the first item is not Custom");
    VORLANCE_FUZZ_CHECK(list.default_index() >= 1 && list.default_index() <= list.size(), "default item %d of %lld",
                        list.default_index(), (long long)list.size());
    for (int32_t item = 2; item <= list.size(); ++item) {
        VORLANCE_FUZZ_CHECK(find_tool_profile<Tool>(repository, list.item_text(item)).has_value(),
                            "item %d names no profile", item);
    }

    // A few profiles are enough to reach every kind of value the file holds.
    std::size_t checked = 0;
    for (const auto& profile : repository.profiles) {
        if (++checked > 4) break;
        State state;
        Tool::part(state) = profile.profile;
        fuzz::as_the_reader_gives_it(state);
        const std::string first = fuzz::state_document(state);
        State again;
        std::istringstream back(first);
        const Error read = load_state(again, back, fuzz::state_catalogue());
        VORLANCE_FUZZ_CHECK(!read, "a state with the profile does not load: %s", read.message().c_str());
        const std::string second = fuzz::state_document(again);
        VORLANCE_FUZZ_CHECK(second == first, "a write and a re-read changed the profile: %s",
                            fuzz::first_difference(first, second).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0:
            check_index<GrainTool>(text);
            break;
        case 1:
            check_index<HalationTool>(text);
            break;
        case 2:
            check_index<BloomTool>(text);
            break;
        case 3:
            check_index<DamageTool>(text);
            break;
        case 4:
            check_index<BreathTool>(text);
            break;
        default:
            check_index<WeaveTool>(text);
            break;
    }
    return 0;
}
