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
CaseRun compile_case(const std::string& name, bool warnings, bool extended)
{
    std::string args_text = fs::exists(name + ".args") ? read_file(name + ".args") : extended ? "-q -x" : "-q";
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

// Runs every case of a folder with and without -w; returns how many gained warnings.
int compare_with_warnings(const char* dir, bool extended)
{
    EXPECT_EQ(chdir(dir), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().extension() == ".c")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    int warned = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CaseRun plain = compile_case(name, false, extended);
        CaseRun warning = compile_case(name, true, extended);
        EXPECT_EQ(plain.out, warning.out);
        EXPECT_EQ(plain.status, warning.status);
        EXPECT_EQ(without_warnings(plain.err), plain.err) << "a warning without -w";
        EXPECT_EQ(without_warnings(warning.err), plain.err);
        warned += warning.err != plain.err;
    }
    return names.size() > 10 ? warned : -1;
}

TEST(Warnings, OptionChangesNothingButWarningLines)
{
    EXPECT_GE(compare_with_warnings(CASES_DIR, false), 6);
    EXPECT_GE(compare_with_warnings(CASES_X_DIR, true), 0);
}

// Without -x, -w says once, at the first construct that only the extended language has, that
// -x accepts it; with -x nothing is said.
TEST(Warnings, TheFirstStandardCConstructIsNotedOnce)
{
    struct Case {
        const char* source;
        const char* note;  // the one line that names -x, or "" for none
    };
    const char* tail = " is standard C: veltacc -x accepts it\n";
    const Case cases[] = {
        {"#define SQ(x) x*x\n#if 1\n#endif\n", "(1): Warning: a macro with parameters"},
        {"int a;\n#if 1\n#undef X\n", "(2): Warning: #if"},
        {"#ifndef A\n#elif 1\n#endif\n", "(2): Warning: #elif"},
        {"#undef X\n", "(1): Warning: #undef"},
        {"#error x\n", "(1): Warning: #error"},
        {"#line 5\n", "(1): Warning: #line"},
        {"#pragma pack\n", "(1): Warning: #pragma"},
        {"  #define X 1\n", "(1): Warning: a directive with a blank before or after its #"},
        {"# include <x.h>\n", "(1): Warning: a directive with a blank before or after its #"},
        {"#ifdef A\n#endif\n#ifndef B\n#ifdef C\n#endif\n#endif\n", "(4): Warning: a nested conditional"},
        {"#ifdef A\n#ifdef B\n#endif\n#endif\n", "(2): Warning: a nested conditional"},
        {"#define X 1 \\\n", "(1): Warning: a line joined to the next by a backslash"},
        {"int a;\nmain() { return __LINE__; }\n", "(2): Warning: __LINE__"},
        {"#define X 1\n#ifdef X\n#else\n#endif\nint a; /* # if */\n", ""},
        {"/* a comment:\n#if 1\n*/ int a;\n", ""},
        {"typedef int T;\nenum e x;\n", "(1): Warning: typedef"},
        {"enum e x;\n", "(1): Warning: enum"},
        {"float f;\nlong big;\nvolatile v;\n", "(2): Warning: long"},
        {"signed s;\n", "(1): Warning: signed"},
        {"f()\n{\n\tint i = 0;\n}\n", "(3): Warning: an initialised local"},
        {"f()\n{\n\tint i;\n\ti = 1;\n\tint j;\n}\n", "(5): Warning: a declaration after a statement"},
        {"f()\n{\n\tstatic int i = 0;\n\treturn i;\n}\n", ""},
    };
    for (const Case& k : cases) {
        std::istringstream in(k.source);
        std::ostringstream out, err;
        const char* argv[] = {"veltacc", "-q", "-w"};
        veltacc::run_compiler(3, argv, in, out, err);
        std::istringstream lines(err.str());
        std::string notes;
        for (std::string line; std::getline(lines, line);)
            if (line.find("veltacc -x") != std::string::npos)
                notes += line + "\n";
        std::string expected = *k.note ? std::string(k.note) + tail : "";
        EXPECT_EQ(expected, notes) << k.source;

        std::istringstream again(k.source);
        std::ostringstream out_x, err_x;
        const char* argv_x[] = {"veltacc", "-q", "-w", "-x"};
        veltacc::run_compiler(4, argv_x, again, out_x, err_x);
        EXPECT_EQ(std::string::npos, err_x.str().find("veltacc -x")) << k.source;
    }
}

}  // namespace
