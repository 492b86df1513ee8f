// A tmpfs of a few pages mounted on a fresh directory, for the cases of a full disk. Mounting
// needs privileges that a test run may not have: `reason` then says why, for a skip message.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

struct SmallDisk {
  std::filesystem::path dir;
  bool mounted = false;
  std::string reason;

  explicit SmallDisk(unsigned kilobytes) {
    char pattern[] = "/tmp/tamrix-small-disk-XXXXXX";
    if (!::mkdtemp(pattern)) {
      reason = std::string("mkdtemp: ") + std::strerror(errno);
      return;
    }
    dir = pattern;
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      reason = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    if (!dir.empty()) ::rmdir(dir.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Remounts the disk read-only: every write, file or directory, then fails with EROFS.
  bool make_read_only() const {
    return mounted && ::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

  // Takes every free block with a file of its own; what is written after this fails.
  void fill() const {
    std::FILE* f = std::fopen((dir / "filler").c_str(), "wb");
    if (!f) return;
    static const char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    std::fclose(f);
    // Part of a block may still be free: fill it byte by byte.
    f = std::fopen((dir / "filler2").c_str(), "wb");
    if (!f) return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fputc(0, f) != EOF) {
    }
    std::fclose(f);
  }
};
