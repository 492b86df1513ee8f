// Every cases/NAME.c (the language) and cases_x/NAME.c (the extended language) is compiled
// in-process and compared with the files beside it:
//   NAME.asm     expected assembly text (when absent the output is not compared)
//   NAME.err     expected standard error (absent: empty)
//   NAME.status  expected exit status (absent: 0)
//   NAME.args    command line (absent: "-q", in cases_x "-q -x"); $IN stands for NAME.c, which is
//                appended when $IN is not used; $STDIN feeds NAME.c on standard input instead
// The compiler runs with the case's directory as working directory, so diagnostics name "NAME.c".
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

bool read_file(const fs::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

struct GoldenCase {
    std::string dir, name;
    bool extended;
};

std::vector<GoldenCase> cases()
{
    std::vector<GoldenCase> list;
    for (const char* dir : {CASES_DIR, CASES_X_DIR}) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".c")
                names.push_back(entry.path().stem().string());
        std::sort(names.begin(), names.end());
        for (const auto& name : names)
            list.push_back({dir, name, dir == std::string(CASES_X_DIR)});
    }
    return list;
}

void PrintTo(const GoldenCase& k, std::ostream* os) { *os << k.dir << "/" << k.name << ".c"; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, Compiles)
{
    const std::string name = GetParam().name;
    const fs::path dir = GetParam().dir;
    ASSERT_EQ(chdir(dir.c_str()), 0);

    std::string args_text = GetParam().extended ? "-q -x" : "-q";
    read_file(dir / (name + ".args"), args_text);
    std::istringstream split(args_text);
    std::vector<std::string> args{TAMRIX_TREE "/bin/veltacc"};
    bool named = false, on_stdin = false;
    for (std::string word; split >> word;) {
        if (word == "$IN") {
            word = name + ".c";
            named = true;
        } else if (word == "$STDIN") {
            on_stdin = true;
            continue;
        }
        args.push_back(word);
    }
    if (!named && !on_stdin)
        args.push_back(name + ".c");

    std::string source;
    if (on_stdin) {
        ASSERT_TRUE(read_file(dir / (name + ".c"), source));
    }
    std::istringstream in(source);
    std::ostringstream out, err;
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    int status = veltacc::run_compiler(static_cast<int>(argv.size()), argv.data(), in, out, err);

    std::string expected_status = "0";
    read_file(dir / (name + ".status"), expected_status);
    EXPECT_EQ(std::stoi(expected_status), status) << "exit status of " << name;
    std::string expected_err;
    read_file(dir / (name + ".err"), expected_err);
    EXPECT_EQ(expected_err, err.str()) << "diagnostics of " << name;
    std::string expected_asm;
    if (read_file(dir / (name + ".asm"), expected_asm)) {
        EXPECT_EQ(expected_asm, out.str()) << "assembly of " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string id = (info.param.extended ? "x_" : "") + info.param.name;
                             for (char& ch : id)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return id;
                         });

}  // namespace
