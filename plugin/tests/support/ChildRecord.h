/*
 * Parses the text the child leaves behind into a Record, entry by entry. An entry is a name, a
 * blank and a value up to the newline; cwd, marker and arg carry a byte count instead, so their
 * values may hold blanks and newlines.
 */
#pragma once
// What the recording child (RecordingChild.cpp) wrote, read back.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vorlance::testing {

// What the recording child wrote: its single-valued fields by name, and its
// arguments in order, byte for byte.
struct Record {
    std::map<std::string, std::string> fields;
    std::vector<std::string> arguments;
    // Stays false for an empty file or one that ends before the done entry, so check it before
    // relying on the other fields.
    bool complete = false;
};

inline Record read_record(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Record record;
    size_t at = 0;
    while (at < text.size()) {
        const size_t blank = text.find_first_of(" \n", at);
        const std::string name = text.substr(at, blank - at);
        if (name == "done") {
            record.complete = true;
            break;
        }
        at = blank + 1;
        std::string value;
        if (name == "cwd" || name == "marker" || name == "arg") {
            // For "arg 3:a b" and a newline at offset 0, the colon is at 5, the value is bytes 6
            // to 8 and the next entry starts at 10.
            const size_t colon = text.find(':', at);
            const size_t length = std::stoul(text.substr(at, colon - at));
            value = text.substr(colon + 1, length);
            at = colon + 1 + length + 1;
        } else {
            const size_t end = text.find('\n', at);
            value = text.substr(at, end - at);
            at = end + 1;
        }
        if (name == "arg")
            record.arguments.push_back(value);
        else
            record.fields[name] = value;
    }
    return record;
}

}  // namespace vorlance::testing
