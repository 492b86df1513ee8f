// Writes that cannot lose the file they replace. The new data goes to a temporary file in the
// same directory, is flushed to disk and renamed over the original, which keeps its permission
// bits; a symbolic link has its target written that way. A file with other hard links (which a
// rename would split off) is first copied to a backup, then written in place, and put back from
// the backup if the write fails. A device or pipe is written directly.
//
// SAFE_CREATE_NEW never follows a link and never replaces a file it did not make: the data goes
// to the first free name of NAME, NAME.1, NAME.2 and so on, or over the file that `own` marks
// (one an earlier write of this program made, as its `made` told).
//
// Only system calls and fixed buffers: safe to use from a signal handler (SAFE_CREATE_NEW; the
// replacing mode also asks for the umask, which is fine outside threads).
#pragma once

#include <cstddef>
#include <sys/types.h>

constexpr size_t SAFE_PATH_CAPACITY = 1024;

enum SafeWriteMode { SAFE_REPLACE, SAFE_CREATE_NEW };

enum SafeWriteResult {
  SAFE_OK,
  SAFE_KEPT,      // failed; the original is as it was (or there was none and none was made)
  SAFE_PARTIAL,   // failed writing a device or pipe directly: what it received is not whole
  SAFE_DAMAGED,   // failed and the original could not be put back: its old data is in `backup`
};

struct SafeWrite {
  SafeWriteMode mode = SAFE_REPLACE;
  int fd = -1;
  bool direct = false;   // writing a device or pipe
  bool in_place = false; // writing the original's own file, a backup beside it
  bool existed = false;  // SAFE_REPLACE: there was a file to replace
  bool failed = false;
  int error = 0;         // errno of the first failure
  char target[SAFE_PATH_CAPACITY] = {};     // the file written (links resolved; for SAFE_CREATE_NEW the name taken)
  char temporary[SAFE_PATH_CAPACITY] = {};  // the temporary file, or the backup when in place
  char backup[SAFE_PATH_CAPACITY] = {};     // SAFE_DAMAGED: where the old data is
  // SAFE_CREATE_NEW: a file of ours that may be replaced, and (SAFE_OK) the file written. The
  // change time tells our file from a new one that was given the same inode number.
  struct FileMark {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    long change_seconds = 0;
    long change_nanoseconds = 0;
  };
  FileMark own;
  FileMark made;
};

// Opens the write; false (with `error` set) when nothing could be opened, the original untouched.
// With `private_file` (SAFE_CREATE_NEW), the new file is readable by its owner only.
bool safe_write_begin(SafeWrite& w, const char* name, SafeWriteMode mode, bool private_file = false);
bool safe_write_data(SafeWrite& w, const void* data, size_t count);
// Flushes, syncs and puts the new file in place; on failure removes what was made and restores
// the original. Closes everything either way.
SafeWriteResult safe_write_end(SafeWrite& w);
// Gives the write up: the original stays as it was.
void safe_write_cancel(SafeWrite& w);
