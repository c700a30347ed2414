/*
 * Keeps parameter definitions together with the texts they point to, so that they stay usable
 * apart from the strings they were added with. ParamRecord stores one definition as it was added,
 * and ParamArray turns a list of them into the pointer array passed with effect commands, with the
 * input layer at index 0. Both hold raw pointers into their own strings, so copying either one has
 * to set those pointers again.
 */
#include "vorlance/testhost/ParamArray.h"

#include <cstring>
#include <stdexcept>

#include "vorlance/testhost/World.h"

namespace vorlance::testhost {

namespace {

// The text field a kind carries, or null.
const char** text_field(PF_ParamDef& def) {
    // Returns the address of the pointer, so callers can both read and redirect it. Only the union
    // member that belongs to param_type is touched.
    switch (def.param_type) {
        case PF_Param_POPUP:
            return &def.u.pd.names;
        case PF_Param_CHECKBOX:
            return &def.u.bd.label;
        case PF_Param_BUTTON:
            return &def.u.button_d.label;
        default:
            return nullptr;
    }
}

std::string name_of(const PF_ParamDef& def) {
    return std::string(def.name, strnlen(def.name, PF_MAX_PARAM_NAME));
}

}  // namespace

std::string param_kind_name(int32_t param_type) {
    switch (param_type) {
        case PF_Param_LAYER:
            return "layer";
        case PF_Param_CHECKBOX:
            return "checkbox";
        case PF_Param_POPUP:
            return "pop-up";
        case PF_Param_FLOAT_SLIDER:
            return "float slider";
        case PF_Param_GROUP_START:
            return "group start";
        case PF_Param_GROUP_END:
            return "group end";
        case PF_Param_BUTTON:
            return "button";
        default:
            return "kind " + std::to_string(param_type);
    }
}

// The text is copied before the field is redirected to the copy. A null field stays null and
// leaves text_ empty.
ParamRecord::ParamRecord(int32_t index_argument, const PF_ParamDef& def) : index_argument_(index_argument), def_(def) {
    if (const char** field = text_field(def_); field && *field) text_ = *field;
    point_into_text();
}

ParamRecord::ParamRecord(const ParamRecord& other)
    : index_argument_(other.index_argument_), def_(other.def_), text_(other.text_) {
    // The copied def_ still points into the other record's string and would dangle once that
    // record is gone.
    point_into_text();
}

ParamRecord& ParamRecord::operator=(const ParamRecord& other) {
    index_argument_ = other.index_argument_;
    def_ = other.def_;
    text_ = other.text_;
    point_into_text();
    return *this;
}

void ParamRecord::point_into_text() {
    if (const char** field = text_field(def_); field && *field) *field = text_.c_str();
}

std::string ParamRecord::name() const {
    return name_of(def_);
}

std::string ParamRecord::label() const {
    // A pop-up also carries a text, but that is its list of items, so it goes by its name like the
    // other kinds.
    if (def_.param_type == PF_Param_CHECKBOX || def_.param_type == PF_Param_BUTTON) return text_;
    return name();
}

// A count of 0 is raised to 1, so the layer entry at index 0 exists in any array built here.
ParamArray::ParamArray(size_t count) : entries_(count == 0 ? 1 : count) {
    entries_[0].def.param_type = PF_Param_LAYER;
    rebuild_pointers();
}

// Definitions move up by one to make room for the layer: three definitions give four entries, and
// definition 0 lands at index 1.
ParamArray ParamArray::from_definitions(const std::vector<ParamRecord>& definitions) {
    ParamArray array(definitions.size() + 1);
    for (size_t i = 0; i < definitions.size(); ++i) {
        Entry& entry = array.entries_[i + 1];
        entry.def = definitions[i].def();
        entry.text = definitions[i].text();
        entry.def.change_flags = 0;
    }
    // Until this call the copied fields still point into the strings of definitions.
    array.rebuild_pointers();
    return array;
}

ParamArray::ParamArray(const ParamArray& other) : entries_(other.entries_) {
    rebuild_pointers();
}

ParamArray& ParamArray::operator=(const ParamArray& other) {
    entries_ = other.entries_;
    rebuild_pointers();
    return *this;
}

// pointers_ holds addresses of elements in entries_, so this must run again whenever entries_ is
// copied or resized.
void ParamArray::rebuild_pointers() {
    pointers_.clear();
    for (Entry& entry : entries_) {
        if (const char** field = text_field(entry.def); field && *field) *field = entry.text.c_str();
        pointers_.push_back(&entry.def);
    }
}

// Copies the record, not the pixels, so the input world must outlive any use of this array.
void ParamArray::set_layer(const World& input) {
    entries_.at(0).def.param_type = PF_Param_LAYER;
    entries_.at(0).def.u.ld = input.world();
}

// The kind is checked first because the values share a union: writing a slider value into another
// kind would overwrite that kind's data.
void ParamArray::set_float(size_t index, double value) {
    PF_ParamDef& def = (*this)[index];
    if (def.param_type != PF_Param_FLOAT_SLIDER)
        throw std::invalid_argument("parameter " + std::to_string(index) + " is a " + param_kind_name(def.param_type));
    def.u.fs_d.value = value;
}

// The item is stored as given, without a check against the number of items.
void ParamArray::set_popup(size_t index, int32_t item) {
    PF_ParamDef& def = (*this)[index];
    if (def.param_type != PF_Param_POPUP)
        throw std::invalid_argument("parameter " + std::to_string(index) + " is a " + param_kind_name(def.param_type));
    def.u.pd.value = item;
}

void ParamArray::set_checkbox(size_t index, bool on) {
    PF_ParamDef& def = (*this)[index];
    if (def.param_type != PF_Param_CHECKBOX)
        throw std::invalid_argument("parameter " + std::to_string(index) + " is a " + param_kind_name(def.param_type));
    def.u.bd.value = on ? 1 : 0;
}

std::string ParamArray::label_at(size_t index) const {
    const Entry& entry = entries_.at(index);
    const bool labelled = entry.def.param_type == PF_Param_CHECKBOX || entry.def.param_type == PF_Param_BUTTON;
    return labelled ? entry.text : name_of(entry.def);
}

// The search includes from itself, so passing the last hit plus 1 finds the next entry with the
// same label.
std::optional<size_t> ParamArray::find(const std::string& label, size_t from) const {
    for (size_t i = from; i < entries_.size(); ++i)
        if (label_at(i) == label) return i;
    return std::nullopt;
}

std::optional<size_t> ParamArray::find_in_group(const std::string& group, const std::string& label) const {
    for (size_t i = 1; i < entries_.size(); ++i) {
        if (entries_[i].def.param_type != PF_Param_GROUP_START || name_of(entries_[i].def) != group) continue;
        int depth = 0;
        for (size_t j = i + 1; j < entries_.size(); ++j) {
            const int32_t type = entries_[j].def.param_type;
            // depth counts nested groups still open. With the group at 1, a nested start at 2 and
            // its end at 4, depth goes to 1 and back to 0, so index 5 is still searched and the
            // end at 6 stops the loop. The outer loop then goes on to later groups of the same
            // name.
            if (type == PF_Param_GROUP_END && depth-- == 0) break;
            if (type == PF_Param_GROUP_START) ++depth;
            if (label_at(j) == label) return j;
        }
    }
    return std::nullopt;
}

}  // namespace vorlance::testhost
