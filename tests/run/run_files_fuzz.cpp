// Runs arbitrary bytes as a .COM program with the file services on, inside a scratch directory
// of its own: a small tmpfs in a mount namespace of this process, so that what a program writes
// is bounded and nothing outside can be reached (file names stay inside it). The directory is
// emptied after every input. Without the privileges for the namespace, the target says so and
// runs nothing.
#include "dos_machine.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string root;  // empty: no scratch directory could be had

void make_root()
{
    // The mount lives in a namespace of our own and goes with the process, even after a crash;
    // the empty directory it covers is removed at exit, and one a crashed run left is removed by
    // the next run.
    const std::string prefix = "run-files-fuzz.";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::rmdir(entry.path().c_str());
    }
    std::string dir = "/tmp/" + prefix + std::to_string(::getpid()) + ".XXXXXX";
    if (!::mkdtemp(dir.data())) {
        std::perror("run_files_fuzz: mkdtemp");
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=1m,nr_inodes=64") != 0) {
        std::fprintf(stderr, "run_files_fuzz: no private small tmpfs (%s): the file services are not fuzzed\n",
                     std::strerror(errno));
        ::rmdir(dir.c_str());
        return;
    }
    root = dir;
    std::atexit([] {
        ::umount2(root.c_str(), MNT_DETACH);
        ::rmdir(root.c_str());
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    make_root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (root.empty())
        return 0;
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static int empty_input = ::open("/dev/null", O_RDONLY);
    velta::run::RunOptions options;
    options.max_instructions = 20000;
    options.input_fd = empty_input;
    options.output = sink;
    options.error_output = sink;
    options.host_files = true;
    options.file_root = root;
    options.real_time = false;  // a wait of an hour is a valid program, not a hang
    velta::run::run_program(std::vector<std::uint8_t>(data, data + size), options);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error))
        std::filesystem::remove_all(entry.path(), error);
    return 0;
}
