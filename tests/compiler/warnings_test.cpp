// Option -w adds warning lines and changes nothing else: every golden case compiles to the same
// assembly text and status with -w as without, and its diagnostics are the same once the
// warning lines are taken out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/driver.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct CaseRun {
    int status;
    std::string out, err;
};

// The case's own command line (as golden_test reads it), with -w added when asked.
CaseRun compile_case(const std::string& name, bool warnings)
{
    std::string args_text = fs::exists(name + ".args") ? read_file(name + ".args") : "-q";
    std::istringstream split(args_text);
    std::vector<std::string> args{TAMRIX_TREE "/bin/veltacc"};
    if (warnings)
        args.push_back("-w");
    bool named = false, on_stdin = false;
    for (std::string word; split >> word;) {
        if (word == "$IN") {
            word = name + ".c";
            named = true;
        } else if (word == "$STDIN") {
            on_stdin = true;
            continue;
        }
        if (word == "-w")
            continue;
        args.push_back(word);
    }
    if (!named && !on_stdin)
        args.push_back(name + ".c");
    std::istringstream in(on_stdin ? read_file(name + ".c") : "");
    std::ostringstream out, err;
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    int status = veltacc::run_compiler(static_cast<int>(argv.size()), argv.data(), in, out, err);
    return {status, out.str(), err.str()};
}

std::string without_warnings(const std::string& text)
{
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.find("): Warning: ") == std::string::npos)
            kept += line + "\n";
    return kept;
}

TEST(Warnings, OptionChangesNothingButWarningLines)
{
    ASSERT_EQ(chdir(CASES_DIR), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().extension() == ".c")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 80u);
    int warned = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CaseRun plain = compile_case(name, false);
        CaseRun warning = compile_case(name, true);
        EXPECT_EQ(plain.out, warning.out);
        EXPECT_EQ(plain.status, warning.status);
        EXPECT_EQ(without_warnings(plain.err), plain.err) << "a warning without -w";
        EXPECT_EQ(without_warnings(warning.err), plain.err);
        warned += warning.err != plain.err;
    }
    EXPECT_GE(warned, 6);
}

}  // namespace
