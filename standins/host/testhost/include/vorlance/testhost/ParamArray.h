#pragma once
// Parameters as the host keeps them: the definitions an effect added at
// parameter set-up (each record copied with its texts at the add call, as a
// host does), and the parameter arrays the host hands to the effect's
// commands, index 0 being the input layer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "video_host/host_interface.h"

namespace vorlance::testhost {

class World;

// One added definition. The text pointers of `def` point into `text` (the
// pop-up's items, or the checkbox's or button's label), so the record stays
// valid whatever the effect does with its own buffers after the add.
class ParamRecord {
public:
    ParamRecord() = default;
    // Copies the record and its text.
    ParamRecord(int32_t index_argument, const PF_ParamDef& def);
    ParamRecord(const ParamRecord& other);
    ParamRecord& operator=(const ParamRecord& other);

    int32_t index_argument() const { return index_argument_; }
    const PF_ParamDef& def() const { return def_; }
    // The name field (group starts, sliders, pop-ups).
    std::string name() const;
    // The copied items text or label; empty for other kinds.
    const std::string& text() const { return text_; }
    // What the user sees: the label of a checkbox or button, else the name.
    std::string label() const;

private:
    void point_into_text();

    int32_t index_argument_ = 0;
    PF_ParamDef def_{};
    std::string text_;
};

// "float slider", "pop-up", ... for messages.
std::string param_kind_name(int32_t param_type);

class ParamArray {
public:
    // `count` cleared entries; entry 0 is a layer.
    explicit ParamArray(size_t count = 1);
    // The input layer, then one entry per definition at its registered
    // value.
    static ParamArray from_definitions(const std::vector<ParamRecord>& definitions);

    ParamArray(const ParamArray& other);
    ParamArray& operator=(const ParamArray& other);

    size_t size() const { return entries_.size(); }
    PF_ParamDef& operator[](size_t index) { return entries_.at(index).def; }
    const PF_ParamDef& operator[](size_t index) const { return entries_.at(index).def; }
    // The array handed to EffectMain; valid until this object changes size
    // or is destroyed.
    PF_ParamDef** pointers() { return pointers_.data(); }

    // Entry 0 becomes a copy of the world's record.
    void set_layer(const World& input);
    void set_float(size_t index, double value);
    void set_popup(size_t index, int32_t item);
    void set_checkbox(size_t index, bool on);

    // The label of an entry: a checkbox's or button's text, else its name.
    std::string label_at(size_t index) const;

    // The first entry at or after `from` whose label is `label`.
    std::optional<size_t> find(const std::string& label, size_t from = 1) const;
    // The first entry labelled `label` inside the group that starts with the
    // group start labelled `group`.
    std::optional<size_t> find_in_group(const std::string& group, const std::string& label) const;

private:
    struct Entry {
        PF_ParamDef def{};
        std::string text;
    };
    void rebuild_pointers();

    std::vector<Entry> entries_;
    std::vector<PF_ParamDef*> pointers_;
};

}  // namespace vorlance::testhost
