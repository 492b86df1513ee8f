// The host directory trees a DOS program may reach, its current directory in them, and the
// directory search of find first / find next.
//
// Names are host paths ('\' read as '/'): relative ones from the current directory, absolute
// ones from the start directory, which is the root of the drive the program sees, or, where they
// name a place inside a tree allowed on the command line, that host path itself. A name that
// leaves every tree is refused: by its own `..` or absolute path with "path not found", through a
// symbolic link with "access denied".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velta::run {

enum DosError : std::uint16_t {
    DOS_INVALID_FUNCTION = 1,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_TOO_MANY_FILES = 4,
    DOS_ACCESS_DENIED = 5,
    DOS_INVALID_HANDLE = 6,
    DOS_INVALID_ACCESS = 12,
    DOS_INVALID_DRIVE = 15,
    DOS_NO_MORE_FILES = 18,
    DOS_FILE_EXISTS = 80,
};

// DOS file attributes.
enum FileAttribute : std::uint8_t {
    ATTR_READ_ONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_VOLUME = 0x08,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
};

struct HostPath {
    std::string path;         // absolute host path, when error is 0
    std::uint16_t error = 0;  // a DOS error code
};

class HostTree {
public:
    // The start directory is the root; `allowed` names more trees (made absolute from the start).
    HostTree(const std::string& start, const std::vector<std::string>& allowed);

    HostPath resolve(const std::string& name) const;
    // Changes the current directory; 0 or a DOS error code.
    std::uint16_t change_directory(const std::string& name);
    // The current directory as DOS gives it: without drive and leading '\', '\' between names;
    // from the start directory, or for a place in an allowed tree its host path.
    std::string current_directory() const;
    // Whether `path` (absolute, normalised) is the top of a tree, which has no `..`.
    bool is_tree_root(const std::string& path) const;
    // Whether the host file `path` (absolute), with its symbolic links followed, lies in a tree.
    bool reaches(const std::string& path) const;

private:
    struct Tree {
        std::string path;  // as named, absolute and normalised
        std::string real;  // with symbolic links resolved
    };
    std::optional<std::size_t> tree_of(const std::string& path, bool real) const;
    std::vector<Tree> trees_;  // [0] is the start directory
    std::string current_;
};

// Whether a file is read-only as DOS sees it: its owner may not write it, or this run may not.
bool host_read_only(const std::string& path, unsigned mode);

// The DOS devices a name can stand for, in any directory and with any extension.
enum class DosDevice { none, console, null };
DosDevice device_named(const std::string& name);

// A name as the 11 characters of a directory entry (8 for the name, 3 for the extension, blank
// filled), with '*' expanded to '?' to the end of its part; nothing when it is no 8.3 name.
std::optional<std::string> fcb_name(const std::string& name);
bool fcb_match(const std::string& pattern, const std::string& name);

struct FoundFile {
    std::string name;  // as on the host
    std::uint8_t attributes = 0;
    std::uint16_t time = 0, date = 0;  // DOS format, local time
    std::uint32_t size = 0;
};

// The entries of `directory` (a resolved host path) that match the pattern and whose hidden,
// system and directory attributes are all among `attributes`, sorted by name. Names that are no
// 8.3 name are not listed; "." and ".." are, except at the top of a tree.
std::vector<FoundFile> find_files(const HostTree& tree, const std::string& directory, const std::string& pattern,
                                  std::uint8_t attributes);

}  // namespace velta::run
