// Runs the include inliner on the fixture files in data/ and checks the text it
// writes, and checks the program embedded into this test by the CMake function.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include INLINER_TEST_PROGRAM_HEADER

namespace fs = std::filesystem;

namespace {

const fs::path data_dir = INLINER_TEST_DATA;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

fs::path work_dir() {
    const char* tmp = std::getenv("VORLANCE_TEST_TMP");
    fs::path dir = fs::path(tmp ? tmp : "/tmp") / "include_inliner";
    fs::create_directories(dir);
    return dir;
}

struct ToolRun {
    int exit_code;
    std::string text;
    std::string errors;
};

// Runs the tool on a fixture root with extra arguments; the paths are our own,
// so quoting them in single quotes is enough.
ToolRun inline_file(const std::string& root, const std::string& extra = std::string()) {
    const fs::path out = work_dir() / (root + ".out");
    const fs::path err = work_dir() / (root + ".err");
    fs::remove(out);
    const std::string command = std::string("'") + INCLUDE_INLINER + "' '" + (data_dir / root).string() + "' -o '" +
                                out.string() + "' --base '" + data_dir.string() + "' " + extra + " 2> '" +
                                err.string() + "'";
    const int status = std::system(command.c_str());
    ToolRun run{WEXITSTATUS(status), fs::exists(out) ? read_file(out) : std::string(), read_file(err)};
    return run;
}

TEST(IncludeInliner, JoinsEachFileOnceWithLineMarkers) {
    const ToolRun run = inline_file("root.cl", "-I '" + (data_dir / "extra").string() + "' --keep 'cuda/*'");
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    const std::string expected =
        "#line 1 \"root.cl\"\n"
        "// root of the fixture program\n"
        "#line 1 \"a.h\"\n"
        "#line 1 \"common.h\"\n"
        "#ifndef COMMON_H\n"
        "#define COMMON_H\n"
        "int common_value;\n"
        "#endif\n"
        "#line 2 \"a.h\"\n"
        "int a_value;\n"
        "#line 3 \"root.cl\"\n"
        // sub/b.h names common.h as ../common.h: the same file, so it vanishes.
        "#line 1 \"sub/b.h\"\n"
        "#line 2 \"sub/b.h\"\n"
        "#line 1 \"sub/sibling.h\"\n"
        "int sibling_value;\n"
        "#line 3 \"sub/b.h\"\n"
        "int b_value;\n"
        "#line 4 \"root.cl\"\n"
        "#include <system_header.h>\n"
        "#include \"cuda/backend.h\"\n"
        "/* a comment that mentions\n"
        "#include \"missing_in_comment.h\"\n"
        "   and ends here */\n"
        "#line 9 \"root.cl\"\n"
        "#if defined(NEVER)\n"
        "#line 1 \"extra/extra_only.h\"\n"
        "int extra_value;\n"
        "#line 11 \"root.cl\"\n"
        "#endif\n"
        "int root_end;\n"
        "\n";
    EXPECT_EQ(run.text, expected);
}

TEST(IncludeInliner, IncludeCycleEndsAtTheFileAlreadyEntered) {
    const ToolRun run = inline_file("cycle_a.h");
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.text,
              "#line 1 \"cycle_a.h\"\n"
              "#line 1 \"cycle_b.h\"\n"
              "#line 2 \"cycle_b.h\"\n"
              "int cycle_b;\n"
              "#line 2 \"cycle_a.h\"\n"
              "int cycle_a;\n"
              "\n");
}

TEST(IncludeInliner, NormalisesLineEndsAndTabsAndEndsWithAnEmptyLine) {
    const ToolRun run = inline_file("crlf.cl");
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.text, "#line 1 \"crlf.cl\"\nint crlf;\n    int tabbed;\nint last_without_newline;\n\n");
}

TEST(IncludeInliner, RefusesBadInputWithoutWritingAText) {
    struct Case {
        const char* root;
        const char* message;
    };
    const Case cases[] = {
        {"missing.cl", "missing.cl:2: included file \"does_not_exist.h\" not found"},
        {"non_ascii.cl", "non_ascii.cl:1: the program text must be 7-bit ASCII"},
        {"no_such_root.cl", "root file not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        const ToolRun run = inline_file(c.root);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_TRUE(run.text.empty());
    }
}

TEST(IncludeInliner, RejectsUnusableCommandLines) {
    const std::string tool = std::string("'") + INCLUDE_INLINER + "'";
    const std::string cases[] = {"", " '" + (data_dir / "root.cl").string() + "'",
                                 " a.cl -o out.cl --symbol 'not an identifier'", " a.cl -o out.cl --bogus"};
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const int status = std::system((tool + args + " 2>/dev/null").c_str());
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

// The program of this test was embedded at build time by
// vorlance_embed_opencl_program from data/root.cl; the header holds exactly the
// bytes of the text file written beside it, followed by the length word.
TEST(EmbedOpenclProgram, HeaderHoldsTheTextFollowedByItsLength) {
    const std::string text = read_file(INLINER_TEST_PROGRAM_TEXT);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(inliner_fixture_length, static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(inliner_fixture_text, static_cast<size_t>(inliner_fixture_length)), text);

    int32_t word = 0;
    std::memcpy(&word, inliner_fixture_text + inliner_fixture_length, sizeof word);
    EXPECT_EQ(word, inliner_fixture_length);

    // The function keeps the CUDA branch out by default and writes marker
    // paths relative to the project.
    EXPECT_NE(text.find("#include \"cuda/backend.h\"\n"), std::string::npos);
    EXPECT_EQ(text.find("must_not_appear"), std::string::npos);
    EXPECT_EQ(text.rfind("#line 1 \"tools/include_inliner/tests/data/root.cl\"\n", 0), 0u);
}

}  // namespace
