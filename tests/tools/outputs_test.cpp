// The files of the command-line tools: a failed assembly or link removes a stale output file,
// but never something that is not a regular file (as root, removing a device such as /dev/null
// would break the whole machine); inputs must be regular files; an output is never one of the
// inputs and never left half-written; every failed write is a failure with a message.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../small_disk.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path dir;
    Scratch()
    {
        char pattern[] = "/tmp/tamrix-outputs-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    ~Scratch() { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& text) const
    {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
};

int run(const std::string& command)
{
    return std::system((command + " 2>/dev/null").c_str());
}

struct Tool {
    const char* name;
    const char* input_name;
    const char* input_text;
    const char* arguments;  // %I input, %O output
};

std::string expand(std::string text, const fs::path& input, const fs::path& output)
{
    for (std::size_t at; (at = text.find("%I")) != std::string::npos;)
        text.replace(at, 2, input.string());
    for (std::size_t at; (at = text.find("%O")) != std::string::npos;)
        text.replace(at, 2, output.string());
    return text;
}

const Tool tools[] = {
    {"veltaas", "bad.asm", "not an instruction\n", "%I %O"},
    {"veltald", "bad.obj", "this is not an object file", "-o %O %I"},
};

TEST(ToolOutputs, AFailedRunRemovesAStaleFileButNoDevice)
{
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        Scratch scratch;
        fs::path input = scratch.write(tool.input_name, tool.input_text);
        std::string program = std::string(TAMRIX_TREE) + "/bin/" + tool.name + " ";

        fs::path stale = scratch.write("stale.out", "old output");
        EXPECT_NE(run(program + expand(tool.arguments, input, stale)), 0);
        EXPECT_FALSE(fs::exists(stale)) << "the stale output was left behind";

        fs::path fifo = scratch.dir / "pipe";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_NE(run(program + expand(tool.arguments, input, fifo)), 0);
        struct stat info;
        ASSERT_EQ(::lstat(fifo.c_str(), &info), 0) << "the named pipe given as output was removed";
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
}


// ---- Inputs, same-file outputs, write errors ---------------------------------------------------

std::string tool_path(const std::string& name)
{
    return std::string(TAMRIX_TREE) + "/bin/" + name;
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs a command bounded in time and output, its standard output sent as `out` says; `err` is
// what it wrote to stderr.
Outcome run_bounded(const Scratch& scratch, const std::string& command, const std::string& out = ">/dev/null")
{
    fs::path err = scratch.dir / "stderr.txt";
    std::string line = "timeout 20 " + command + " 2>&1 " + out + " | head -c 4000 > " + err.string() +
                       "; exit ${PIPESTATUS[0]}";
    int raw = std::system(("bash -c '" + line + "'").c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.err = slurp(err);
    fs::remove(err);
    return outcome;
}

const char* const hello_asm =
    "DGRP GROUP DSEG,BSEG\n"
    "DSEG SEGMENT BYTE PUBLIC 'IDATA'\n"
    "msg DB 'hi$'\n"
    "DSEG ENDS\n"
    "BSEG SEGMENT BYTE PUBLIC 'UDATA'\n"
    "BSEG ENDS\n"
    "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
    " ASSUME CS:CSEG, DS:DGRP, SS:DGRP\n"
    "start: MOV DX,OFFSET DGRP:msg\n"
    " MOV AH,9\n"
    " INT 21h\n"
    " MOV AX,4C00h\n"
    " INT 21h\n"
    "CSEG ENDS\n"
    " END start\n";

// A scratch directory with hello.asm, hello.obj and hello.com made by the tools themselves.
struct Chain : Scratch {
    fs::path source, object, program;
    Chain()
    {
        source = write("hello.asm", hello_asm);
        object = dir / "hello.obj";
        program = dir / "hello.com";
        EXPECT_EQ(run(tool_path("veltaas") + " " + source.string() + " " + object.string()), 0);
        EXPECT_EQ(run(tool_path("veltald") + " -o " + program.string() + " " + object.string()), 0);
    }
};

TEST(ToolInputs, WhatIsNotARegularFileIsRefused)
{
    // Each must end at once with status 1 (255 for veltarun) and a message naming the input,
    // never abort (134) or read on until memory runs out.
    Scratch scratch;
    fs::path directory = scratch.dir / "folder.asm";
    fs::create_directory(directory);
    fs::path fifo = scratch.dir / "pipe.asm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* tool;
        std::string input;
        int status;
    } cases[] = {
        {"veltaas", directory.string(), 1},  {"veltaas", "/dev/zero", 1}, {"veltaas", fifo.string(), 1},
        {"veltald", directory.string(), 1},  {"veltald", "/dev/zero", 1}, {"veltald", fifo.string(), 1},
        {"veltarun", directory.string(), 255}, {"veltarun", "/dev/zero", 255}, {"veltarun", fifo.string(), 255},
    };
    for (const auto& c : cases) {
        std::string out = (scratch.dir / "out.bin").string();
        std::string command = tool_path(c.tool) + " ";
        if (std::string(c.tool) == "veltaas")
            command += c.input + " " + out;
        else if (std::string(c.tool) == "veltald")
            command += "-o " + out + " " + c.input;
        else
            command += "--max-instructions 1000 " + c.input;
        Outcome outcome = run_bounded(scratch, command);
        EXPECT_EQ(outcome.status, c.status) << c.tool << " " << c.input << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.input + ": not a regular file"), std::string::npos)
            << c.tool << " " << c.input << "\n" << outcome.err;
        EXPECT_FALSE(fs::exists(out)) << c.tool << " " << c.input;
    }
}

TEST(ToolInputs, AnOversizedInputIsRefusedWithItsSize)
{
    // Sparse files: the size costs no disk. A .COM holds at most 65,278 bytes (64 KB less the
    // PSP and the zero word at the top); the assembler and linker take up to 16 MB.
    Scratch scratch;
    const struct {
        const char* tool;
        unsigned long long size;
        int status;
        std::string expected;
    } cases[] = {
        {"veltarun", 65279, 255, "program too big for a .COM: 65279 bytes"},
        {"veltarun", 1ull << 30, 255, "program too big for a .COM: 1073741824 bytes"},
        {"veltaas", (16ull << 20) + 1, 1, "file too big"},
        {"veltald", (16ull << 20) + 1, 1, "file too big"},
    };
    for (const auto& c : cases) {
        fs::path big = scratch.dir / "big.in";
        { std::ofstream(big) << ""; }
        fs::resize_file(big, c.size);
        std::string out = (scratch.dir / "out.bin").string();
        std::string command = tool_path(c.tool) + " ";
        if (std::string(c.tool) == "veltaas")
            command += big.string() + " " + out;
        else if (std::string(c.tool) == "veltald")
            command += "-o " + out + " " + big.string();
        else
            command += "--max-instructions 1000 " + big.string();
        Outcome outcome = run_bounded(scratch, command);
        EXPECT_EQ(outcome.status, c.status) << c.tool << " " << c.size << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(big.string() + ": " + c.expected), std::string::npos)
            << c.tool << " " << c.size << "\nexpected: " << c.expected << "\nactual: " << outcome.err;
        fs::remove(big);
    }
    // The largest program that fits still runs (its first byte is RET to the INT 20h at PSP:0).
    fs::path largest = scratch.dir / "largest.com";
    { std::ofstream(largest, std::ios::binary) << '\xC3'; }
    fs::resize_file(largest, 65278);
    EXPECT_EQ(run_bounded(scratch, tool_path("veltarun") + " --max-instructions 100 " + largest.string()).status, 0);
}

TEST(ToolOutputs, AnOutputThatIsAnInputIsRefusedAndTheInputKept)
{
    Chain chain;
    const std::string source_text = slurp(chain.source);
    const std::string object_bytes = slurp(chain.object);
    ASSERT_FALSE(object_bytes.empty());
    fs::path source_link = chain.dir / "link.asm";
    fs::create_symlink(chain.source, source_link);
    fs::path object_link = chain.dir / "link.obj";
    fs::create_symlink(chain.object, object_link);
    fs::path object_hard = chain.dir / "hard.obj";
    fs::create_hard_link(chain.object, object_hard);
    fs::path map = chain.dir / "hello.map";
    const std::string as = tool_path("veltaas") + " ", ld = tool_path("veltald") + " ";
    const struct {
        std::string command;
        fs::path kept;  // the input that must stay as it was
        std::string expected;
    } cases[] = {
        {as + chain.source.string() + " " + chain.source.string(), chain.source, "same file as the input"},
        {as + chain.source.string() + " -o " + source_link.string(), chain.source, "same file as the input"},
        {as + source_link.string() + " " + chain.source.string(), chain.source, "same file as the input"},
        {ld + "-o " + chain.object.string() + " " + chain.object.string(), chain.object, "same file as the input"},
        {ld + "-o " + object_link.string() + " " + chain.object.string(), chain.object, "same file as the input"},
        {ld + "-o " + object_hard.string() + " " + chain.object.string(), chain.object, "same file as the input"},
        {ld + "-m " + chain.object.string() + " -o " + chain.program.string() + " " + chain.object.string(),
         chain.object, "same file as the input"},
        {ld + "-m " + map.string() + " -o " + map.string() + " " + chain.object.string(), chain.object,
         "same file as the output"},
        // The default output of an input already named .obj is that input.
        {as + chain.object.string(), chain.object, "same file as the input"},
    };
    for (const auto& c : cases) {
        Outcome outcome = run_bounded(chain, c.command);
        EXPECT_EQ(outcome.status, 1) << c.command << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.expected), std::string::npos) << c.command << "\n" << outcome.err;
        EXPECT_EQ(slurp(chain.source), source_text) << c.command;
        EXPECT_EQ(slurp(chain.object), object_bytes) << c.command;
        EXPECT_TRUE(fs::is_symlink(source_link) && fs::is_symlink(object_link)) << c.command;
    }
    // veltarun: output appended to the program it runs.
    const std::string program_bytes = slurp(chain.program);
    Outcome outcome = run_bounded(chain, tool_path("veltarun") + " --max-instructions 1000 " + chain.program.string(),
                                  ">>" + chain.program.string());
    EXPECT_EQ(outcome.status, 255) << outcome.err;
    EXPECT_NE(outcome.err.find("standard output is the program file"), std::string::npos) << outcome.err;
    EXPECT_EQ(slurp(chain.program), program_bytes);
}

// A command line the tool refuses (a usage error) leaves every file as it was: nothing is
// written, and nothing stale is removed either.
TEST(ToolOutputs, ACommandLineErrorTouchesNoFile)
{
    Chain chain;
    const fs::path keep = chain.dir / "keep.obj";
    const std::string as = tool_path("veltaas") + " ", ld = tool_path("veltald") + " ";
    const std::string commands[] = {
        as + chain.source.string() + " " + keep.string() + " extra.obj",
        as + chain.source.string() + " " + keep.string() + " -zz",
        as + chain.source.string() + " -o " + keep.string() + " -o other.obj",
        ld + "-o " + keep.string() + " " + chain.object.string() + " -zz",
        ld + chain.object.string() + " -o " + keep.string() + " -m",
        ld + "-o " + keep.string(),
    };
    for (const std::string& command : commands) {
        chain.write("keep.obj", "precious");
        Outcome outcome = run_bounded(chain, command);
        EXPECT_EQ(outcome.status, 2) << command << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find("usage"), std::string::npos) << command << "\n" << outcome.err;
        EXPECT_EQ(slurp(keep), "precious") << command;
    }
}

TEST(ToolOutputs, EveryFailedWriteIsAFailureWithAMessage)
{
    Chain chain;
    const std::string as = tool_path("veltaas") + " ", ld = tool_path("veltald") + " ";
    const std::string map = (chain.dir / "m.map").string(), com = (chain.dir / "m.com").string();
    const struct {
        std::string command;
        std::string out;
        int status;
        std::string expected;
    } cases[] = {
        {as + chain.source.string() + " /dev/full", ">/dev/null", 1, "cannot write /dev/full"},
        {ld + "-o /dev/full " + chain.object.string(), ">/dev/null", 1, "cannot write /dev/full"},
        {ld + "-m /dev/full -o " + com + " " + chain.object.string(), ">/dev/null", 1, "cannot write /dev/full"},
        {tool_path("veltarun") + " --max-instructions 1000 " + chain.program.string(), ">/dev/full", 255,
         "cannot write standard output"},
        {as + chain.source.string() + " " + (chain.dir / "no/such/dir.obj").string(), ">/dev/null", 1,
         "cannot write"},
        {ld + "-h", ">/dev/full", 1, "veltald: cannot write standard output"},
        {tool_path("veltarun") + " --help", ">/dev/full", 255, "veltarun: cannot write standard output"},
    };
    for (const auto& c : cases) {
        Outcome outcome = run_bounded(chain, c.command, c.out);
        EXPECT_EQ(outcome.status, c.status) << c.command << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.expected), std::string::npos)
            << c.command << "\nexpected: " << c.expected << "\nactual: " << outcome.err;
    }
    EXPECT_FALSE(fs::exists(com)) << "a program whose map could not be written is not left behind";
}

TEST(ToolOutputs, OnAFullDiskNoOutputIsLeftHalfWritten)
{
    SmallDisk disk(64);
    if (!disk.mounted) GTEST_SKIP() << disk.reason;
    Chain chain;
    const fs::path object = disk.dir / "out.obj", program = disk.dir / "out.com";
    disk.fill();
    const struct {
        std::string command;
        fs::path output;
    } cases[] = {
        {tool_path("veltaas") + " " + chain.source.string() + " " + object.string(), object},
        {tool_path("veltald") + " -o " + program.string() + " " + chain.object.string(), program},
    };
    for (const auto& c : cases) {
        Outcome outcome = run_bounded(chain, c.command);
        EXPECT_EQ(outcome.status, 1) << c.command << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find("cannot write " + c.output.string() + ": No space left on device"),
                  std::string::npos)
            << outcome.err;
        EXPECT_FALSE(fs::exists(c.output)) << c.command;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk.dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "filler2"})) << "no temporary file is left";
}

TEST(ToolOutputs, ARewrittenOutputKeepsItsModeAndLinks)
{
    Chain chain;
    const std::string object_bytes = slurp(chain.object);
    // An old object with its own permission bits, reached through a symbolic link.
    fs::path target = chain.dir / "kept.obj";
    { std::ofstream(target) << "old"; }
    ::chmod(target.c_str(), 0640);
    fs::path link = chain.dir / "via.obj";
    fs::create_symlink(target, link);
    ASSERT_EQ(run(tool_path("veltaas") + " " + chain.source.string() + " " + link.string()), 0);
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(slurp(target), object_bytes) << "its target has the new object";
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(ToolOutputs, ARewrittenOutputReplacesItsNameOnly)
{
    // The new file takes the name: another hard link to the old file keeps the old bytes, and
    // nothing else is left in the directory (neither the temporary file nor the old one).
    Chain chain;
    chain.write("hello.c", "int main()\n{\n\treturn 0;\n}\n");
    const struct {
        const char* tool;
        const char* input;
        const char* arguments;  // %I the input, %O the output
    } cases[] = {
        {"veltacc", "hello.c", "-q %I %O"},
        {"veltaas", "hello.asm", "%I %O"},
        {"veltald", "hello.obj", "-o %O %I"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        auto command = [&](const fs::path& output) {
            return tool_path(c.tool) + " " + expand(c.arguments, chain.dir / c.input, output);
        };
        fs::path fresh = chain.dir / "fresh.out", output = chain.dir / "old.out", other = chain.dir / "other.out";
        ASSERT_EQ(run_bounded(chain, command(fresh)).status, 0);
        const std::string expected = slurp(fresh);
        fs::remove(fresh);
        ASSERT_FALSE(expected.empty());
        { std::ofstream(output) << "old"; }
        fs::create_hard_link(output, other);
        std::vector<std::string> before;
        for (const auto& entry : fs::directory_iterator(chain.dir))
            before.push_back(entry.path().filename().string());
        std::sort(before.begin(), before.end());

        Outcome outcome = run_bounded(chain, command(output));
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(slurp(output), expected);
        EXPECT_EQ(slurp(other), "old") << "the other link still reaches the old file";
        std::vector<std::string> after;
        for (const auto& entry : fs::directory_iterator(chain.dir))
            after.push_back(entry.path().filename().string());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        fs::remove(output);
        fs::remove(other);
    }
}
}  // namespace
