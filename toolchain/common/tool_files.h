// Input and output files of the command-line tools. Inputs must be regular files and are read
// only up to a limit; an output is written to a temporary file beside it that takes its place at
// the end, so that it is never left half-written under its own name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace velta::files {

struct FileId {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

struct Input {
    std::string bytes;
    FileId id;
    unsigned long long size = 0;  // the file's size, which may exceed what was read
};

enum class ReadStatus { OK, CANNOT_OPEN, NOT_REGULAR, TOO_BIG, READ_ERROR };

// Reads a regular file of at most `limit` bytes. A bigger file gives TOO_BIG after reading no
// more than `limit` + 1 bytes (its size is still set); anything that is not a regular file
// (directory, device, pipe) gives NOT_REGULAR without reading it.
ReadStatus read_input(const std::string& name, std::size_t limit, Input& input);

// What went wrong in a failed read_input, for a message "NAME: what".
std::string read_message(ReadStatus status);

// The identity of the file a name reaches (symbolic links followed); not known when there is
// no such file.
FileId file_id(const std::string& name);
FileId stream_id(int fd);
bool same_file(const FileId& a, const FileId& b);

// Writes `size` bytes to `name`. A regular file or a new name gets a temporary file in the same
// directory, which then takes its place (keeping the permission bits of a file that was there);
// a symbolic link has its target written that way. Anything else (a device, a pipe) is written
// directly. Returns an empty string, or what went wrong. Outputs are not synced: like any
// compiler's, they are made again by the build.
std::string write_output(const std::string& name, const void* data, std::size_t size);

// Writes all `size` bytes to `fd`, again after an interrupted call. Returns 0, or the errno of
// the write that failed.
int write_all(int fd, const char* data, std::size_t size);

// Puts the complete file `temporary` in the place of `target`, in the same directory: the name
// holds the old file or the new one at every moment, never neither. Returns 0, or the errno of
// a failure, which leaves the target as it was and the temporary file for the caller to remove.
int put_in_place(const std::string& temporary, const std::string& target);

// A failed run takes away a stale output, but only a regular file: the output may be a device
// such as /dev/null, which must survive (we may well be running as root).
void remove_stale_output(const std::string& name);

// Flushes standard output; an empty string, or what went wrong with it.
std::string finish_standard_output();

}  // namespace velta::files
