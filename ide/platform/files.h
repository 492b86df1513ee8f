// Files as the IDE sees them: text mode reads drop CR and end at the first Ctrl+Z; text mode
// writes turn LF into CR LF unless the file is to keep LF line ends; binary mode passes bytes.
// Wildcard search lists the regular, non-hidden files of a pattern's directory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/safe_write.h"

struct IdeFile {
  std::FILE* stream = nullptr;
  bool text = true;
  bool writing = false;
  bool ended = false;       // text read: Ctrl+Z or the end was reached
  int line_ends = 0;        // text read: 0 not known yet, 1 the first line ended LF, 2 CR LF
  bool pending_cr = false;  // text read: a CR whose line end is not decided yet
  unsigned lines_read = 0;  // text read: line feeds handed out so far
  unsigned lone_cr_line = 0;  // text read: the line (from 1) of the first CR not followed by LF, 0 none
  bool write_crlf = true;   // text write: LF goes out as CR LF
  bool failed = false;      // a read or write error happened
  int pushed_back = -1;     // a byte read ahead by file_gets
  SafeWrite* safe = nullptr;  // writing: the write that replaces the file only when it is whole
};

// mode "r", "rb" or "w" (a leading "$" is ignored here). Null, with errno telling why, when the
// file cannot be opened or is not a regular file (reading). Writing goes through safe_write: the file named is replaced
// only by a whole new text, at file_close.
IdeFile* file_open(const char* name, const char* mode);
// Whether the name is there but is no regular file (directory, device, pipe).
bool file_is_special(const char* name);

// Opens a file to be read only when it is a regular file, without waiting on a named pipe or a
// device: the descriptor (close-on-exec, blocking), or -1 with errno set (EISDIR for a
// directory, ENODEV for a pipe or device).
int open_regular_file(const char* name);
// Closes and frees; returns 0, or -1 when anything written could not be stored.
int file_close(IdeFile* file);
// file_close for a file opened for writing, telling what became of the file; the errno of a
// failure goes to `error`, and for SAFE_DAMAGED the backup's name to `backup` (which holds
// SAFE_PATH_CAPACITY characters).
SafeWriteResult file_commit(IdeFile* file, int* error = nullptr, char* backup = nullptr);

// The next byte, or -1 at the end of the data.
int file_getc(IdeFile* file);
// Reads up to `count` bytes; returns how many.
size_t file_read(IdeFile* file, void* data, size_t count);
// Returns 0, or -1 on a write error.
int file_putc(int c, IdeFile* file);
int file_write(IdeFile* file, const void* data, size_t count);
int file_puts(IdeFile* file, const char* text);
// Reads one line without its line end into `line` (at most `capacity` - 1 characters; the rest
// of a longer line is left for the next call, and a line of exactly that length leaves no empty
// line behind). Returns false at the end of the data.
bool file_gets(IdeFile* file, char* line, size_t capacity);
// Text read: whether the first line ended with CR LF (what a text write should keep).
bool file_first_line_crlf(const IdeFile* file);

struct IdeFileCloser {
  void operator()(IdeFile* file) const { file_close(file); }
};
using IdeFilePtr = std::unique_ptr<IdeFile, IdeFileCloser>;

// "*" and "?" as usual; "*.*" matches every name.
bool wildcard_match(const char* pattern, const char* name);
bool has_wildcards(const char* name);

// Find first / find next over the regular, non-hidden files whose names match the name part of
// `pattern` (what follows its last "/") in its directory.
struct FileSearch {
  void* directory = nullptr;
  std::string folder;
  std::string pattern;
  FileSearch() = default;
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;
  ~FileSearch();
};
bool find_first(const char* pattern, FileSearch& search, std::string& name);
bool find_next(FileSearch& search, std::string& name);

// The environment variable or null.
const char* env_value(const char* name);
