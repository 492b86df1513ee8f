// Compiles arbitrary input in-process. The first byte picks the options -c -f -l -s.
// The run happens in a scratch directory holding two small headers so that includes are reached;
// include names with a '/' are skipped, so the fuzzer never reads devices or system files.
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

void remove_scratch_directory()
{
    unlink("a.h");
    unlink("b.h");
    if (chdir("/") == 0)
        rmdir(scratch);
}

void enter_scratch_directory()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!mkdtemp(scratch) || chdir(scratch) != 0)
        std::abort();
    std::atexit(remove_scratch_directory);
    std::ofstream("a.h") << "int from_a;\n#define A_H 1\n#include b.h\n";
    std::ofstream("b.h") << "char from_b[4] = \"bb\";\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    enter_scratch_directory();
    if (size == 0)
        return 0;
    std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (names_a_path(source))
        return 0;
    std::vector<const char*> argv{"veltacc", "-q"};
    if (data[0] & 1) argv.push_back("-c");
    if (data[0] & 2) argv.push_back("-f");
    if (data[0] & 4) argv.push_back("-l");
    if (data[0] & 8) argv.push_back("-s");
    std::istringstream in(source);
    std::ostringstream out, err;
    veltacc::run_compiler(static_cast<int>(argv.size()), argv.data(), in, out, err);
    return 0;
}
