// The file selector: every file the user names is opened here. A name with "*" or "?" shows a
// sorted pick list of the matching files and the chosen name replaces the name part.
#pragma once

#include <cstddef>

#include "platform/files.h"

constexpr int PICK_MAX_NAMES = 100;

// `name` is the caller's buffer of `capacity` bytes: the name part (after the last "/") is
// replaced by the choice. `mode` is "r", "rb" or "w", optionally after a
// "$" (a single match is taken without showing the list). Returns the open file, or null with
// desk.message set ("No files matching: '%s'\a", "Unable to access: '%s' (reason)\a") and errno
// telling why or, when the list was cancelled, the message unchanged.
IdeFile* open_selected(char* name, const char* mode, size_t capacity = 65);

// The "Filename:" prompt, pre-filled with `initial`. True with the text in `dest` (65 bytes);
// false with `dest` unchanged when cancelled.
bool ask_file_name(char* dest, const char* initial);
