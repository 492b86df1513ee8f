// The command line, the streams, the include search and repeated runs in one process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/driver.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string out, err;
};

Result compile(std::vector<std::string> args, const std::string& input = "",
            std::string program = TAMRIX_TREE "/bin/veltacc")
{
    args.insert(args.begin(), program);
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = veltacc::run_compiler(static_cast<int>(argv.size()), argv.data(), in, out, err);
    return {status, out.str(), err.str()};
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("veltacc-driver-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        previous = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(previous);
        fs::remove_all(dir);
    }
    void write(const fs::path& name, const std::string& text)
    {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    fs::path dir, previous;
};

const std::string header =
    "DGRP GROUP DSEG,BSEG\n"
    "DSEG SEGMENT BYTE PUBLIC 'IDATA'\n"
    "DSEG ENDS\n"
    "BSEG SEGMENT BYTE PUBLIC 'UDATA'\n"
    "BSEG ENDS\n"
    "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
    " ASSUME CS:CSEG, DS:DGRP, SS:DGRP\n"
    " EXTRN ?eq:NEAR,?ne:NEAR,?lt:NEAR,?le:NEAR,?gt:NEAR\n"
    " EXTRN ?ge:NEAR,?ult:NEAR,?ule:NEAR,?ugt:NEAR,?uge:NEAR\n"
    " EXTRN ?not:NEAR,?switch:NEAR,?temp:WORD\n";

// An empty source gives the header and the end; standard input and output stand in for files.
TEST_F(DriverTest, QuietFilterOnStandardStreams)
{
    Result r = compile({"-q"}, "");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(header + "CSEG ENDS\n END\n", r.out);
}

// -n puts the source's name (without its directory) before the header, for the object's module
// name; with standard input there is no name and no line.
TEST_F(DriverTest, SourceNameLine)
{
    write("src/prog.c", "");
    EXPECT_EQ(" NAME prog.c\n" + header + "CSEG ENDS\n END\n", compile({"-q", "-n", "src/prog.c"}).out);
    EXPECT_EQ(header + "CSEG ENDS\n END\n", compile({"-q", "src/prog.c"}).out);
    EXPECT_EQ(header + "CSEG ENDS\n END\n", compile({"-q", "-n"}, "").out);
}

TEST_F(DriverTest, BannerUnlessQuiet)
{
    EXPECT_EQ("TAMRIX VELTA Compiler\n", compile({}, "").err);
    EXPECT_EQ("", compile({"-quiet"}, "").err);  // the characters after the option code are ignored
}

// Arguments are read before the banner is written, so a start-up failure comes without it.
TEST_F(DriverTest, UppercaseOptionIsAFileName)
{
    Result r = compile({"-Q"});
    EXPECT_EQ(254, r.status);
    EXPECT_EQ("-Q(0): Cannot open input file\nCompilation aborted\n", r.err);
}

TEST_F(DriverTest, MissingInputCreatesNoOutput)
{
    Result r = compile({"-q", "nothere.c", "out.asm"});
    EXPECT_EQ(254, r.status);
    EXPECT_EQ("nothere.c(0): Cannot open input file\nCompilation aborted\n", r.err);
    EXPECT_FALSE(fs::exists(dir / "out.asm"));
}

TEST_F(DriverTest, ThirdFileNameIsFatal)
{
    write("a.c", "int x;\n");
    Result r = compile({"-q", "a.c", "a.asm", "b.asm"});
    EXPECT_EQ(254, r.status);
    EXPECT_EQ("a.c(0): Too many parameters\nCompilation aborted\n", r.err);
    EXPECT_TRUE(fs::exists(dir / "a.asm"));
}

TEST_F(DriverTest, UnopenableOutput)
{
    write("a.c", "int x;\n");
    Result r = compile({"-q", "a.c", "no/such/dir/a.asm"});
    EXPECT_EQ(254, r.status);
    EXPECT_EQ("a.c(0): Cannot open output file\nCompilation aborted\n", r.err);
}

TEST_F(DriverTest, OutputFileNamedAfterOptions)
{
    write("a.c", "int x;\n");
    Result r = compile({"a.c", "-q", "a.asm"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(header + "CSEG ENDS\nBSEG SEGMENT\n PUBLIC _x\n_x DW 1 DUP(?)\nBSEG ENDS\n END\n",
              slurp(dir / "a.asm"));
}

// The name as written first, then beside the including file, then the product include directory.
TEST_F(DriverTest, IncludeSearch)
{
    write("tree/bin/veltacc", "");
    write("tree/include/sys.h", "int from_sys;\n");
    write("tree/include/other.h", "int from_other;\n");
    write("src/local.h", "int from_local;\n#include \"sys.h\"\n");
    write("src/main.c", "#include \"local.h\"\n#include <other.h>\n#include <local.h>\n");
    Result r = compile({"-q", "src/main.c"}, "", (dir / "tree/bin/veltacc").string());
    EXPECT_EQ(254, r.status);
    // <local.h> is not looked for beside the including file.
    EXPECT_EQ("src/main.c(3): Unable to open: <local.h>\n", r.err);
    EXPECT_NE(std::string::npos, r.out.find("_from_local DW 1 DUP(?)\n"));
    EXPECT_NE(std::string::npos, r.out.find("_from_sys DW 1 DUP(?)\n"));
    EXPECT_NE(std::string::npos, r.out.find("_from_other DW 1 DUP(?)\n"));
}

TEST_F(DriverTest, LiteralIncludeNameWinsOverSearch)
{
    write("\"q.h\"", "int literal;\n");
    write("q.h", "int stripped;\n");
    Result r = compile({"-q"}, "#include \"q.h\"\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("_literal"));
    EXPECT_EQ(std::string::npos, r.out.find("_stripped"));
}

TEST_F(DriverTest, AbsoluteInclude)
{
    write("abs.h", "int from_abs;\n");
    Result r = compile({"-q"}, "#include \"" + (dir / "abs.h").string() + "\"\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("_from_abs DW 1 DUP(?)\n"));
}

TEST_F(DriverTest, LongIncludeNameIsFatal)
{
    std::string name(65, 'n');
    Result r = compile({"-q"}, "int a;\n#include " + name + "\n");
    EXPECT_EQ(254, r.status);
    EXPECT_EQ("(2): File name too long\nCompilation aborted\n", r.err);
    EXPECT_EQ(0, compile({"-q"}, "#file " + std::string(64, 'n') + "\n").status);
}

// State is per run: the same source compiled twice gives the same text, after a fatal run too.
TEST_F(DriverTest, RunsAreIndependent)
{
    const std::string source = "#define N 2\nint a[N];\nf() { static int s; return \"hi\"; }\n";
    Result first = compile({"-q", "-s"}, source);
    compile({"-q"}, "int x\n#include nothere\n}}}}}}}}}}}}");
    compile({"-q"}, "f() {");
    Result second = compile({"-q", "-s"}, source);
    EXPECT_EQ(first.status, second.status);
    EXPECT_EQ(first.err, second.err);
    EXPECT_EQ(first.out, second.out);
}

}  // namespace
