// The command line, the streams, the include search and repeated runs in one process.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// -x (and anything after it, as -xyz) is the option of the extended language; a file of that
// name is given with its directory.
TEST_F(DriverTest, DashXIsTheOptionAndDotSlashDashXTheFile)
{
    write("-x", "#define SQ(a) ((a) * (a))\nint v = SQ(3);\n");
    const std::string data = "DSEG SEGMENT\n PUBLIC _v\n_v DW 9\nDSEG ENDS\n END\n";
    Result file = compile({"-q", "-x", "./-x"});
    EXPECT_EQ(0, file.status) << file.err;
    EXPECT_EQ(header + "CSEG ENDS\n" + data, file.out);
    Result in = compile({"-xyz", "-q"}, "#define SQ(a) ((a) * (a))\nint v = SQ(3);\n");
    EXPECT_EQ(0, in.status) << in.err;
    EXPECT_EQ(header + "CSEG ENDS\n" + data, in.out);
    // Without the option the same file is the language's: SQ(a) is a name of its own.
    Result plain = compile({"-q", "./-x"});
    EXPECT_EQ(254, plain.status);
}

TEST_F(DriverTest, MissingInputCreatesNoOutput)
{
    Result r = compile({"-q", "nothere.c", "out.asm"});
    EXPECT_EQ(254, r.status);
    EXPECT_EQ("nothere.c(0): Cannot open input file\nCompilation aborted\n", r.err);
    EXPECT_FALSE(fs::exists(dir / "out.asm"));
}

// Every argument is read before a file is opened: a command-line error leaves every file as it
// was, the one that would have been the output too (a name with a blank in it, say).
TEST_F(DriverTest, ACommandLineErrorTouchesNoFile)
{
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"-q", "in.c", "keep.c", "extra.asm"}, "in.c(0): Too many parameters\n"},
        {{"-q", "in.c", "keep.c", "-zz"}, "in.c(0): Too many parameters\n"},
        {{"in.c", "keep.c", "my", "file.asm", "-q"}, "in.c(0): Too many parameters\n"},
        {{"-q", "gone.c", "keep.c", "extra.asm"}, "gone.c(0): Cannot open input file\n"},
    };
    write("in.c", "int x;\n");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.args[2]);
        write("keep.c", "precious\n");
        Result r = compile(test.args);
        EXPECT_EQ(254, r.status);
        EXPECT_EQ(std::string(test.err) + "Compilation aborted\n", r.err);
        EXPECT_EQ("precious\n", slurp(dir / "keep.c"));
        EXPECT_FALSE(fs::exists(dir / "extra.asm"));
        EXPECT_EQ(2, std::distance(fs::directory_iterator(dir), fs::directory_iterator()))
            << "a temporary file was left behind";
    }
}

TEST_F(DriverTest, UnopenableOutput)
{
    write("a.c", "int x;\n");
    Result r = compile({"-q", "a.c", "no/such/dir/a.asm"});
    EXPECT_EQ(254, r.status);
    EXPECT_EQ("a.c(0): Cannot open output file (no/such/dir/a.asm: No such file or directory)\n"
              "Compilation aborted\n",
              r.err);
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

// Include and #file names of any length are opened and shown whole.
TEST_F(DriverTest, LongIncludeAndFileNames)
{
    const std::string deep = "a_directory_whose_name_alone_is_longer_than_sixty_four_characters_x/and_more";
    write(deep + "/long.h", "int from_long;\n");
    const std::string absolute = (dir / deep / "long.h").string();
    const std::string file_name(100, 'n');
    struct Case {
        std::string source, err;
        int status;
    };
    const Case cases[] = {
        {"#include " + deep + "/long.h\n", "", 0},
        {"#include \"" + absolute + "\"\n", "", 0},
        {"#include <" + deep + "/long.h>\n", "", 0},
        {"#file " + file_name + "\nint from_long;\nint from_long;\n", file_name + "(3): Duplicate global: from_long\n", 254},
    };
    for (const Case& k : cases) {
        Result r = compile({"-q"}, k.source);
        EXPECT_EQ(k.status, r.status) << k.source;
        EXPECT_EQ(k.err, r.err) << k.source;
        EXPECT_NE(std::string::npos, r.out.find("_from_long DW 1 DUP(?)\n")) << k.source;
    }
}

// Searched after the literal name: beside the including file (quoted names), the name itself from
// the current directory, the product include directory.
TEST_F(DriverTest, IncludeSearchOrder)
{
    write("tree/bin/veltacc", "");
    write("tree/include/both.h", "int in_product;\n");
    write("tree/include/prod.h", "int in_product;\n");
    write("both.h", "int in_current;\n");
    write("cur.h", "int in_current;\n");
    write("src/both.h", "int beside;\n");
    struct Case {
        std::string include, found;
    };
    const Case cases[] = {
        {"\"both.h\"", "_beside"},       // the including file's directory comes first
        {"<both.h>", "_in_current"},     // brackets skip it, the current directory is next
        {"<cur.h>", "_in_current"},
        {"\"cur.h\"", "_in_current"},
        {"<prod.h>", "_in_product"},
        {"\"prod.h\"", "_in_product"},
    };
    for (const Case& k : cases) {
        write("src/main.c", "#include " + k.include + "\n");
        Result r = compile({"-q", "src/main.c"}, "", (dir / "tree/bin/veltacc").string());
        EXPECT_EQ(0, r.status) << k.include << ": " << r.err;
        EXPECT_NE(std::string::npos, r.out.find(k.found + " DW 1 DUP(?)\n")) << k.include << " should find " << k.found;
    }
}

// A device or a pipe is refused at once: reading it could never end (or block on open).
TEST_F(DriverTest, NonRegularIncludeIsRefused)
{
    ASSERT_EQ(0, mkfifo((dir / "pipe.h").c_str(), 0600));
    struct Case {
        std::string include, err;
    };
    const Case cases[] = {
        {"/dev/zero", "(1): Not a regular file: /dev/zero\n"},
        {"pipe.h", "(1): Not a regular file: pipe.h\n"},
        {"\"pipe.h\"", "(1): Not a regular file: pipe.h\n"},
        {"nothere.h", "(1): Unable to open: nothere.h\n"},
    };
    for (const Case& k : cases) {
        Result r = compile({"-q"}, "#include " + k.include + "\nint after;\n");
        EXPECT_EQ(254, r.status) << k.include;
        EXPECT_EQ(k.err, r.err) << k.include;
        EXPECT_NE(std::string::npos, r.out.find("_after DW 1 DUP(?)\n")) << k.include;
    }
}

std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An output that is an input (by another name, a symbolic or a hard link) is refused before
// anything is written; the input keeps its text.
TEST_F(DriverTest, OutputThatIsAnInputIsRefused)
{
    const std::string source = "#include \"inc.h\"\nint x;\n";
    write("a.c", source);
    write("inc.h", "int y;\n");
    fs::create_symlink("a.c", dir / "link.c");
    fs::create_hard_link(dir / "a.c", dir / "hard.c");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-q", "a.c", "a.c"}, "a.c(0): Output file is the same as the input file\n"},
        {{"-q", "a.c", "./a.c"}, "a.c(0): Output file is the same as the input file\n"},
        {{"-q", "a.c", "link.c"}, "a.c(0): Output file is the same as the input file\n"},
        {{"-q", "link.c", "a.c"}, "link.c(0): Output file is the same as the input file\n"},
        {{"-q", "a.c", "hard.c"}, "a.c(0): Output file is the same as the input file\n"},
        {{"-q", "a.c", "inc.h"}, "a.c(1): Output file is the same as an input file\n"},
    };
    const auto before = entries(dir);
    for (const Case& k : cases) {
        Result r = compile(k.args);
        EXPECT_EQ(254, r.status) << k.args[2];
        EXPECT_EQ(k.err + "Compilation aborted\n", r.err) << k.args[2];
        EXPECT_EQ(source, slurp(dir / "a.c")) << k.args[2];
        EXPECT_EQ("int y;\n", slurp(dir / "inc.h")) << k.args[2];
        EXPECT_EQ(before, entries(dir)) << "no file left behind for " << k.args[2];
    }
}

// The output is written beside the target and renamed over it: the old file's permission bits
// stay, a symbolic link stays a link to the new text, and no temporary file remains.
TEST_F(DriverTest, OutputReplacesTheTargetWhole)
{
    write("a.c", "int x;\n");
    write("old.asm", "old text\n");
    fs::permissions(dir / "old.asm", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write("real.asm", "old text\n");
    fs::create_symlink("real.asm", dir / "link.asm");
    const std::string expected =
        header + "CSEG ENDS\nBSEG SEGMENT\n PUBLIC _x\n_x DW 1 DUP(?)\nBSEG ENDS\n END\n";
    for (const char* target : {"old.asm", "link.asm", "new.asm"}) {
        Result r = compile({"-q", "a.c", target});
        EXPECT_EQ(0, r.status) << target << ": " << r.err;
        EXPECT_EQ(expected, slurp(dir / target)) << target;
    }
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(dir / "old.asm").permissions() & fs::perms::all);
    EXPECT_TRUE(fs::is_symlink(dir / "link.asm"));
    EXPECT_EQ(expected, slurp(dir / "real.asm"));
    const std::vector<std::string> names{"a.c", "link.asm", "new.asm", "old.asm", "real.asm"};
    EXPECT_EQ(names, entries(dir));
}

// A write that fails is an error of the run, for a named file and for standard output.
TEST_F(DriverTest, FailedWritesAreReported)
{
    write("a.c", "int x;\n");
    Result r = compile({"-q", "a.c", "/dev/full"});
    EXPECT_EQ(254, r.status);
    EXPECT_EQ("a.c(1): Cannot write output file: No space left on device\n", r.err);

    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    const char* argv[] = {TAMRIX_TREE "/bin/veltacc", "-q", "a.c"};
    std::istringstream in;
    std::ostringstream err;
    EXPECT_EQ(254, veltacc::run_compiler(3, argv, in, full, err));
    EXPECT_EQ("a.c(1): Cannot write output file: No space left on device\n", err.str());

    // The program itself, its standard output sent to the full device.
    const std::string command = "'" TAMRIX_TREE "/bin/veltacc' -q a.c > /dev/full 2> err.txt";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(254, WEXITSTATUS(status));
    EXPECT_EQ("a.c(1): Cannot write output file: No space left on device\n", slurp(dir / "err.txt"));
}

// On a disk that fills up, the old output stays as it was and nothing else is left there.
TEST_F(DriverTest, FullDiskKeepsTheOldOutput)
{
    const fs::path disk = dir / "disk";
    fs::create_directories(disk);
    if (mount("tamrix-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    std::string source = "f()\n{\n\tint x;\n";
    for (int i = 0; i < 4000; ++i)
        source += "\tx = " + std::to_string(i) + ";\n";
    source += "}\n";
    write("big.c", source);
    {
        std::ofstream(disk / "big.asm") << "old text\n";
    }
    Result r = compile({"-q", "big.c", (disk / "big.asm").string()});
    std::string old = slurp(disk / "big.asm");
    std::vector<std::string> left = entries(disk);
    umount(disk.c_str());
    EXPECT_EQ(254, r.status);
    EXPECT_EQ("big.c(" + std::to_string(4000 + 4) + "): Cannot write output file: No space left on device\n", r.err);
    EXPECT_EQ("old text\n", old);
    EXPECT_EQ(std::vector<std::string>{"big.asm"}, left);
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
