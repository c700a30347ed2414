// include_inliner: joins a device program and the files it includes into one
// program text, for the OpenCL builds that compile their kernels at run time.
//
//   include_inliner ROOT -o TEXT [-I DIR]... [--keep GLOB]... [--base DIR]
//                   [--header FILE --symbol NAME] [--depfile FILE]
//
// Every quoted #include is replaced by the text of the file it names, found
// next to the including file first and then in the -I folders in order. Each
// file is expanded once only, at its first inclusion; later inclusions of the
// same file vanish, as if every file carried an include guard. Angle-bracket
// includes stay as they are, and so does a quoted include whose written name
// matches a --keep pattern (the CUDA branch of a header shared by both
// backends, for example, stays a directive inside its inactive #if group).
//
// Nothing else is interpreted: #if, #define and every other directive pass
// through unchanged, so the device compiler decides them. An include inside an
// inactive #if group is still expanded (the build cannot know which groups the
// device compiler will take), which is why the backend-specific branches are
// kept out with --keep instead.
//
// #line markers keep the device compiler's diagnostics pointing at the real
// files: one before the first line of each file, and one after each expanded
// or vanished include to return to the including file. Paths in markers are
// relative to --base when the file lies below it, else absolute.
//
// The text is normalised to what the program loader expects: LF line ends
// (CR bytes are dropped), tabs expanded to spaces, and an empty line at the
// end. Bytes outside 7-bit ASCII and NUL bytes are refused.
//
// --header writes a C++ header that embeds the text as a byte array followed
// directly by its signed 32-bit length word, with the names NAME_text (const
// char*) and NAME_length (std::int32_t). --depfile writes a make-style list of
// every file read, so the build reruns the tool when any of them changes.

#include <fnmatch.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path root;
    fs::path output;
    std::vector<fs::path> include_dirs;
    std::vector<std::string> keep_patterns;
    std::optional<fs::path> base;
    std::optional<fs::path> header;
    std::string symbol = "vrln_embedded_program";
    std::optional<fs::path> depfile;
};

class InlineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InlineError("cannot open " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw InlineError("cannot read " + path.string());
    return buffer.str();
}

// The file name of a quoted include on this line, or nothing. Only a directive
// that starts the line (after blanks) counts; `in_comment` carries the state
// of a block comment from one line to the next so that an include written
// inside a comment is left alone.
std::optional<std::string> quoted_include(const std::string& line, bool& in_comment) {
    std::optional<std::string> result;
    size_t i = 0;
    bool at_start = true;  // nothing but blanks and comments so far on the line
    while (i < line.size()) {
        if (in_comment) {
            const size_t end = line.find("*/", i);
            if (end == std::string::npos) return result;
            in_comment = false;
            i = end + 2;
            continue;
        }
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (line.compare(i, 2, "/*") == 0) {
            in_comment = true;
            i += 2;
            continue;
        }
        if (line.compare(i, 2, "//") == 0) return result;
        if (at_start && c == '#') {
            size_t j = i + 1;
            while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
            if (line.compare(j, 7, "include") == 0) {
                j += 7;
                while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
                if (j < line.size() && line[j] == '"') {
                    const size_t close = line.find('"', j + 1);
                    if (close != std::string::npos) result = line.substr(j + 1, close - j - 1);
                }
            }
            // The rest of a directive line can still open a block comment that
            // runs on; scan it for that without looking for more directives.
            at_start = false;
            i = j;
            continue;
        }
        at_start = false;
        // Skip string and character literals so that "/*" inside them does not
        // open a comment.
        if (c == '"' || c == '\'') {
            size_t j = i + 1;
            while (j < line.size() && line[j] != c) j += line[j] == '\\' ? 2 : 1;
            i = j + 1;
            continue;
        }
        ++i;
    }
    return result;
}

std::string escape_path(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

class Inliner {
public:
    explicit Inliner(const Options& options) : options_(options) {}

    std::string run() {
        const fs::path root = fs::weakly_canonical(fs::absolute(options_.root));
        if (!fs::is_regular_file(root)) throw InlineError("root file not found: " + options_.root.string());
        expand(root);
        if (text_.empty() || text_.back() != '\n') text_ += '\n';
        if (text_.size() < 2 || text_[text_.size() - 2] != '\n') text_ += '\n';
        return text_;
    }

    const std::vector<fs::path>& files_read() const { return order_; }

private:
    std::string marker_path(const fs::path& file) const {
        if (options_.base) {
            const fs::path base = fs::weakly_canonical(fs::absolute(*options_.base));
            const fs::path relative = file.lexically_relative(base);
            if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
        }
        return file.generic_string();
    }

    void marker(int line, const fs::path& file) {
        text_ += "#line " + std::to_string(line) + " \"" + escape_path(marker_path(file)) + "\"\n";
    }

    std::optional<fs::path> resolve(const std::string& name, const fs::path& including_dir) const {
        std::vector<fs::path> candidates{including_dir / name};
        for (const fs::path& dir : options_.include_dirs) candidates.push_back(dir / name);
        for (const fs::path& candidate : candidates) {
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec)) return fs::weakly_canonical(fs::absolute(candidate));
        }
        return std::nullopt;
    }

    bool kept(const std::string& name) const {
        for (const std::string& pattern : options_.keep_patterns) {
            if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
        }
        return false;
    }

    void append_line(const std::string& raw, const fs::path& file, int line_number) {
        for (char c : raw) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\r') continue;
            if (c == '\t') {
                text_ += "    ";
                continue;
            }
            if (byte == 0 || byte > 0x7F) {
                throw InlineError(file.string() + ":" + std::to_string(line_number) +
                                  ": the program text must be 7-bit ASCII without NUL bytes");
            }
            text_ += c;
        }
        text_ += '\n';
    }

    void expand(const fs::path& file) {
        seen_.insert(file);
        order_.push_back(file);
        const std::string content = read_file(file);
        marker(1, file);
        std::istringstream lines(content);
        std::string line;
        int number = 0;
        bool in_comment = false;
        while (std::getline(lines, line)) {
            ++number;
            const bool comment_before = in_comment;
            const std::optional<std::string> name = quoted_include(line, in_comment);
            if (!name || kept(*name)) {
                append_line(line, file, number);
                continue;
            }
            if (in_comment) {
                throw InlineError(file.string() + ":" + std::to_string(number) +
                                  ": a block comment that opens on an include line must close on it");
            }
            // A comment that ran into this line from above ends before the
            // directive; its closing part is kept so the comment stays closed.
            if (comment_before) append_line(line.substr(0, line.find("*/") + 2), file, number);
            const std::optional<fs::path> target = resolve(*name, file.parent_path());
            if (!target) {
                throw InlineError(file.string() + ":" + std::to_string(number) + ": included file \"" + *name +
                                  "\" not found");
            }
            if (seen_.count(*target) == 0) expand(*target);
            // Back in this file: the next line is number + 1.
            marker(number + 1, file);
        }
    }

    const Options& options_;
    std::set<fs::path> seen_;
    std::vector<fs::path> order_;
    std::string text_;
};

void write_file(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    // Written beside the target and renamed, so a build that is stopped half
    // way never leaves a truncated text behind for the next build to trust.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw InlineError("cannot write " + temporary.string());
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (!out) throw InlineError("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

bool valid_identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

std::string embedding_header(const std::string& text, const std::string& symbol, const std::string& root) {
    std::string out;
    out += "// Generated by include_inliner from " + root + "; do not edit.\n";
    out += "// The program text, followed directly by its length as a signed 32-bit word.\n";
    out += "#include <cstdint>\n\nnamespace {\n\n";
    // A zero-length array is not valid C++, so an empty text keeps one unused byte.
    const size_t array_size = text.empty() ? 1 : text.size();
    out += "struct __attribute__((packed)) " + symbol + "_image_t {\n";
    out += "    char text[" + std::to_string(array_size) + "];\n";
    out += "    std::int32_t length;\n};\n\n";
    out += "alignas(16) const " + symbol + "_image_t " + symbol + "_image = {\n    {";
    for (size_t i = 0; i < text.size(); ++i) {
        if (i % 24 == 0) out += "\n     ";
        out += std::to_string(static_cast<unsigned char>(text[i]));
        out += ',';
    }
    if (text.empty()) out += "0";
    out += "},\n    " + std::to_string(text.size()) + "};\n\n";
    out += "[[maybe_unused]] const char* const " + symbol + "_text = " + symbol + "_image.text;\n";
    out += "[[maybe_unused]] const std::int32_t " + symbol + "_length = " + std::to_string(text.size()) + ";\n\n";
    out += "}  // namespace\n";
    return out;
}

std::string depfile_escape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

void usage() {
    std::cerr << "usage: include_inliner ROOT -o TEXT [-I DIR]... [--keep GLOB]... [--base DIR]\n"
                 "                       [--header FILE [--symbol NAME]] [--depfile FILE]\n";
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    bool have_root = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (arg == "-o" || arg == "-I" || arg == "--keep" || arg == "--base" || arg == "--header" ||
            arg == "--symbol" || arg == "--depfile") {
            v = value();
            if (!v) {
                std::cerr << "include_inliner: " << arg << " needs a value\n";
                return std::nullopt;
            }
        }
        if (arg == "-o") {
            options.output = *v;
        } else if (arg == "-I") {
            options.include_dirs.emplace_back(*v);
        } else if (arg == "--keep") {
            options.keep_patterns.push_back(*v);
        } else if (arg == "--base") {
            options.base = fs::path(*v);
        } else if (arg == "--header") {
            options.header = fs::path(*v);
        } else if (arg == "--symbol") {
            options.symbol = *v;
        } else if (arg == "--depfile") {
            options.depfile = fs::path(*v);
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "include_inliner: unknown option " << arg << "\n";
            return std::nullopt;
        } else if (!have_root) {
            options.root = arg;
            have_root = true;
        } else {
            std::cerr << "include_inliner: more than one root file\n";
            return std::nullopt;
        }
    }
    if (!have_root || options.output.empty()) return std::nullopt;
    if (!valid_identifier(options.symbol)) {
        std::cerr << "include_inliner: --symbol must be a C identifier\n";
        return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    try {
        Inliner inliner(*options);
        const std::string text = inliner.run();
        write_file(options->output, text);
        if (options->header) {
            write_file(*options->header, embedding_header(text, options->symbol, options->root.generic_string()));
        }
        if (options->depfile) {
            // The first target named is what the build asks for; Ninja reads
            // only that one, so the header (when there is one) goes first.
            const fs::path target = options->header ? *options->header : options->output;
            std::string deps = depfile_escape(target.generic_string()) + ":";
            for (const fs::path& file : inliner.files_read()) deps += " \\\n  " + depfile_escape(file.generic_string());
            deps += "\n";
            write_file(*options->depfile, deps);
        }
    } catch (const std::exception& e) {
        std::cerr << "include_inliner: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
