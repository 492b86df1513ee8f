// veltaas as a library: one call assembles a whole source text into an OMF object module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velta::as {

struct Diagnostic {
    int line = 0;         // 1-based source line; 0 when the error belongs to no line
    std::string message;
};

struct AssembleResult {
    std::vector<std::uint8_t> object;     // empty when there were errors
    std::vector<Diagnostic> errors;       // in line order
    bool ok() const { return errors.empty(); }
};

// Assembles `source` (lines ended by LF; CR before LF is ignored). `module_name` goes into the
// THEADR record. Never throws for bad input: every problem is a diagnostic.
// Mnemonics, registers, directives and operator words may be written in any case; symbol,
// segment and group names keep theirs (_x and _X are two symbols), as C names do.
AssembleResult assemble(std::string_view source, std::string_view module_name);

}  // namespace velta::as
