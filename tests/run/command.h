// Running the toolchain programs from tests: argument vectors, no shell, captured output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velta::test {

struct CommandResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

inline std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fresh directory under the build's test area, removed at the end of the test.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : path_(std::filesystem::path(TAMRIX_BUILD_DIR) / "tests" / "scratch" / (name + "." + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs argv[0] with the given standard input in directory `cwd` (empty: the current one).
inline CommandResult run_command(const std::vector<std::string>& argv, const std::string& input = "",
                                 const std::filesystem::path& cwd = {})
{
    auto dir = std::filesystem::temp_directory_path();
    std::string stem = (dir / ("velta-cmd-" + std::to_string(::getpid()) + "-")).string();
    static int serial = 0;
    stem += std::to_string(serial++);
    std::string in_name = stem + ".in", out_name = stem + ".out", err_name = stem + ".err";
    write_text(in_name, input);
    pid_t child = ::fork();
    if (child == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        int in = ::open(in_name.c_str(), O_RDONLY);
        int out = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    CommandResult result;
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_text(out_name);
    result.err = read_text(err_name);
    std::filesystem::remove(in_name);
    std::filesystem::remove(out_name);
    std::filesystem::remove(err_name);
    return result;
}

inline std::string tool(const std::string& name)
{
    return std::string(TAMRIX_TREE) + "/bin/" + name;
}

inline std::string nasm_path()
{
    for (const char* candidate : {"/usr/bin/nasm", "/usr/local/bin/nasm"})
        if (std::filesystem::exists(candidate))
            return candidate;
    return "";
}

}  // namespace velta::test
