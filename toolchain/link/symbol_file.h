// The symbol file NAME.elf that veltald writes beside NAME.dbg, for gdb: an ELF file (i386,
// 32-bit) whose addresses are offsets in the program's segment, with the program's bytes, its
// public symbols and DWARF 4 for the modules that carry debug notes: line tables, functions
// with their frames on BP, parameters, locals and globals with C types, and call frame
// information for the 16-bit frames. Loaded with gdb's "symbol-file"; see man/veltald.1.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "omf_reader.h"

namespace velta::link {

// Where the program's classes of segments lie: code from 100h up to code_end, initialised data
// up to the end of the file, uninitialised data up to memory_end.
struct ProgramLayout {
    std::uint32_t code_end = 0;
    std::uint32_t file_end = 0;
    std::uint32_t memory_end = 0;
};

// "dir/prog.com" gives "dir/prog.elf"; only the name part is cut at its last dot.
std::string symbol_file_name(const std::string& program);

// base_of[m][s]: the final address of segment s of module m; publics: every public's address;
// image: the .COM file's bytes (from 100h); source_directory: where relative source names are
// found (the directory the link runs in).
std::vector<std::uint8_t> symbol_file(const std::vector<Module>& modules,
                                      const std::vector<std::vector<std::uint32_t>>& base_of,
                                      const std::map<std::string, std::uint32_t>& publics,
                                      const std::vector<std::uint8_t>& image, const ProgramLayout& layout,
                                      const std::string& source_directory);

}  // namespace velta::link
