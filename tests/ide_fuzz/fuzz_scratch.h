// The scratch directory of an IDE fuzz target: ide_TAG_fuzz.PID.XXXXXX in /dev/shm (where
// creating, writing and syncing a file cost no disk work) or else in /tmp, removed with all it
// holds when the run ends. A run that crashed cannot remove its own, so each run first takes
// away those of runs whose process is gone.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline const std::string& fuzz_scratch_directory(const char* tag) {
  static const std::string dir = [tag] {
    namespace fs = std::filesystem;
    const std::string prefix = std::string("ide_") + tag + "_fuzz.";
    const std::string base = ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(base, error)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), error);
    }
    std::string pattern = base + "/" + prefix + std::to_string(::getpid()) + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    static std::string made;
    made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return made;
  }();
  return dir;
}
