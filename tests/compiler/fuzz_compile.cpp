// Compiles arbitrary input in-process. The first byte picks the options -c -f -l -s -x.
// Each input compiles in a scratch directory holding two small headers so that includes are reached;
// include names with a '/' are skipped, so the fuzzer never reads devices or system files. With -x
// a name may come from macros, so there any input with both "include" and a '/' is skipped.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/driver.h"

namespace {

bool names_a_path(const std::string& text)
{
    for (std::size_t at = text.find("#include"); at != std::string::npos; at = text.find("#include", at + 1)) {
        std::size_t end = text.find('\n', at);
        if (text.substr(at, end == std::string::npos ? std::string::npos : end - at).find('/') != std::string::npos)
            return true;
    }
    return false;
}

char scratch[] = "/tmp/veltacc-fuzz-XXXXXX";
int home = -1;  // the directory the fuzzer was started in: its corpus paths may be relative

void remove_scratch_directory()
{
    std::string dir = scratch;
    unlink((dir + "/a.h").c_str());
    unlink((dir + "/b.h").c_str());
    rmdir(scratch);
}

void make_scratch_directory()
{
    if (!mkdtemp(scratch))
        std::abort();
    std::atexit(remove_scratch_directory);
    std::string dir = scratch;
    std::ofstream(dir + "/a.h") << "int from_a;\n#define A_H 1\n#include b.h\n";
    std::ofstream(dir + "/b.h") << "char from_b[4] = \"bb\";\n";
    home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0)
        std::abort();
}

// The run enters the scratch directory only while an input compiles, so that libFuzzer reads
// and writes a relative corpus where it was named.
struct InScratch {
    InScratch()
    {
        if (chdir(scratch) != 0)
            std::abort();
    }
    ~InScratch()
    {
        if (fchdir(home) != 0)
            std::abort();
    }
};

std::vector<std::string> arguments;
std::vector<char*> argument_pointers;

}  // namespace

// A crash report is written as the input dies, maybe inside the scratch directory: it goes to the
// starting directory unless the command line names another place.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    make_scratch_directory();
    bool named = false;
    for (int i = 0; i < *argc; ++i)
        named |= std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0;
    if (named)
        return 0;
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
        return 0;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, std::string("-artifact_prefix=") + cwd + "/");
    std::free(cwd);
    for (std::string& a : arguments)
        argument_pointers.push_back(a.data());
    argument_pointers.push_back(nullptr);
    *argc = static_cast<int>(arguments.size());
    *argv = argument_pointers.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
    bool extended = data[0] & 16;
    if (extended ? source.find("include") != std::string::npos && source.find('/') != std::string::npos
                 : names_a_path(source))
        return 0;
    std::vector<const char*> argv{"veltacc", "-q"};
    if (data[0] & 1) argv.push_back("-c");
    if (data[0] & 2) argv.push_back("-f");
    if (data[0] & 4) argv.push_back("-l");
    if (data[0] & 8) argv.push_back("-s");
    if (extended) argv.push_back("-x");
    std::istringstream in(source);
    std::ostringstream out, err;
    InScratch in_scratch;
    veltacc::run_compiler(static_cast<int>(argv.size()), argv.data(), in, out, err);
    return 0;
}
