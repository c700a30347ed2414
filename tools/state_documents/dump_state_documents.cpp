// dump_state_documents <output folder> <source tree>
//
// Writes into the output folder (which must not exist yet):
//   looks/<name>.json          each sample look as the plug-in writes it, then
//                              the same look as the film chains sanitise it;
//   read/<folder>/<file>.txt   each state document of the reader's fixtures and
//                              fuzz corpus: the reader's error text, or the
//                              document of the state it read and of that state
//                              sanitised;
//   tools/<folder>/<file>.txt  each tool profile index file (the installed ones,
//                              the fixtures, the fuzz corpus) read as each of the
//                              six tools: the catalogue's header and, for every
//                              profile, the document of a default state with
//                              the profile applied;
//   changed/<file>.txt         the default document and the reader's fixture,
//                              each changed member by member (left out, another
//                              JSON type, a number beyond the float range, each
//                              class version up to one past the current): one
//                              line per changed document with the reader's
//                              error text, or the hashes of the documents of
//                              the state read and of that state sanitised.
// Run it with two builds and compare the folders with `diff -r`.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/plugin/StateWriter.h"
#include "vorlance/plugin/ToolProfiles.h"
#include "vorlance/state/SanitizeState.h"
#include "vorlance/state/StateReader.h"
#include "vorlance/tools/SampleLooks.h"

namespace {

namespace fs = std::filesystem;
using namespace vorlance;

std::string document(const State& state) {
    std::ostringstream out;
    if (const Error error = plugin::write_state_json(state, out)) return "write failed: " + error.message() + "\n";
    return out.str() + "\n";
}

std::string both_documents(const State& state) {
    return document(state) + "--- sanitised\n" + document(sanitized_state(state));
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The regular files below a folder, in name order.
std::vector<fs::path> files_below(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

const std::shared_ptr<const processor::StreamInput>& spaces() {
    static const std::shared_ptr<const processor::StreamInput> catalogue =
        std::make_shared<const processor::video::StreamInputPlugin>(
            processor::video::StreamInputSettings{0, true, true});
    return catalogue;
}

std::string read_state(const std::string& text) {
    State state;
    std::istringstream in(text);
    if (const Error error = load_state(state, in, spaces())) return "error " + error.message() + "\n";
    return both_documents(state);
}

template <class Tool>
std::string read_tool(const std::string& text) {
    std::istringstream in(text);
    const plugin::ToolProfileRepository<Tool> repository = plugin::read_tool_index<Tool>(in);
    std::string out = std::string("tool ") + Tool::name + "\nname " + repository.name + "\ngroup " +
                      repository.group_name + "\nrevision " + std::to_string(repository.revision) + "\ndefault " +
                      repository.default_id + "\n";
    for (const auto& profile : repository.profiles) {
        State state;
        Tool::part(state) = profile.profile;
        out += "--- profile " + profile.name + " / " + profile.id + "\n" + document(state);
    }
    return out;
}

std::string read_tools(const std::string& text) {
    return read_tool<plugin::GrainTool>(text) + read_tool<plugin::HalationTool>(text) +
           read_tool<plugin::BloomTool>(text) + read_tool<plugin::DamageTool>(text) +
           read_tool<plugin::BreathTool>(text) + read_tool<plugin::WeaveTool>(text);
}

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// One line per changed document: what was changed, then what the reader made
// of it.
std::string read_changed(const std::string& what, const nlohmann::ordered_json& changed) {
    State state;
    std::istringstream in(changed.dump(4));
    std::string line = what + " -> ";
    if (const Error error = load_state(state, in, spaces())) return line + "error " + error.message() + "\n";
    return line + hex(fnv1a64(document(state))) + " " + hex(fnv1a64(document(sanitized_state(state)))) + "\n";
}

// Every member of the document below `node`, changed one at a time.
void change_members(nlohmann::ordered_json& root, nlohmann::ordered_json& node, const std::string& path,
                    std::string& out) {
    if (!node.is_object() && !node.is_array()) return;
    std::vector<std::string> keys;
    if (node.is_object())
        for (auto it = node.begin(); it != node.end(); ++it) keys.push_back(it.key());
    for (std::size_t k = 0; k < (node.is_object() ? keys.size() : node.size()); ++k) {
        const std::string name = node.is_object() ? keys[k] : std::to_string(k);
        const std::string at = path + "/" + name;
        nlohmann::ordered_json& member = node.is_object() ? node[keys[k]] : node[k];
        const nlohmann::ordered_json kept = member;
        const auto with = [&](const char* what, const nlohmann::ordered_json& value) {
            member = value;
            out += read_changed(at + " " + what, root);
            member = kept;
        };
        if (name == "cereal_class_version" && kept.is_number_integer()) {
            for (int version = 0; version <= kept.get<int>() + 1; ++version)
                with(("version " + std::to_string(version)).c_str(), version);
        } else if (kept.is_number()) {
            with("1e39", 1e39);
            with("-5", -5);
            with("0.5", 0.5);
        }
        with("text", "text");
        with("true", true);
        if (node.is_object()) {
            nlohmann::ordered_json without = nlohmann::ordered_json::object();
            for (auto it = node.begin(); it != node.end(); ++it)
                if (it.key() != name) without[it.key()] = it.value();
            nlohmann::ordered_json whole = node;
            node = without;
            out += read_changed(at + " left out", root);
            node = whole;
        }
        change_members(root, node.is_object() ? node[keys[k]] : node[k], at, out);
    }
}

std::string read_all_changes(const std::string& text) {
    nlohmann::ordered_json root = nlohmann::ordered_json::parse(text);
    std::string out;
    change_members(root, root, "", out);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: dump_state_documents <output folder> <source tree>\n";
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path tree = argv[2];
    if (fs::exists(out)) {
        std::cerr << out << " exists already\n";
        return 2;
    }
    try {
        for (const std::string& name : tools::sample_look_names())
            write_file(out / "looks" / (name + ".json"), both_documents(tools::sample_look(name)));

        const char* const state_folders[] = {"framework/fuzz/corpus/state_reader_fuzzer",
                                             "framework/tests/state/fixtures", "plugin/tests/state_writer/fixtures"};
        for (const char* folder : state_folders)
            for (const fs::path& file : files_below(tree / folder))
                write_file(out / "read" / fs::relative(file, tree).concat(".txt"), read_state(read_file(file)));

        const char* const tool_folders[] = {"plugin/resources/profiles", "plugin/tests/tool_profiles/fixtures",
                                            "plugin/fuzz/corpus/tool_index_fuzzer"};
        for (const char* folder : tool_folders) {
            for (const fs::path& file : files_below(tree / folder)) {
                const std::string text = read_file(file);
                std::string dump = read_tools(text);
                // The fuzz target takes the first byte for the tool's choice.
                if (!text.empty()) dump += "=== without the first byte\n" + read_tools(text.substr(1));
                write_file(out / "tools" / fs::relative(file, tree).concat(".txt"), dump);
            }
        }

        write_file(out / "changed" / "default_state.txt", read_all_changes(document(State{})));
        write_file(out / "changed" / "state_v7.txt",
                   read_all_changes(read_file(tree / "framework/tests/state/fixtures/state_v7.json")));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
