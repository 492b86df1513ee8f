// The debug file NAME.dbg that veltald writes beside a program whose objects carry debug notes.
// A text file, one item per line; its layout is described in man/veltald.1 (DEBUG FILE).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "omf_reader.h"

namespace velta::link {

// "dir/prog.com" gives "dir/prog.dbg"; only the name part is cut at its last dot.
std::string debug_file_name(const std::string& program);

bool has_debug_notes(const std::vector<Module>& modules);

// base_of[m][s]: the final address of segment s of module m; publics: every public's address.
std::string debug_file_text(const std::vector<Module>& modules, const std::vector<std::vector<std::uint32_t>>& base_of,
                            const std::map<std::string, std::uint32_t>& publics);

}  // namespace velta::link
