// A failed assembly or link removes a stale output file, but never something that is not a
// regular file: as root, removing a device such as /dev/null would break the whole machine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
