// Runs single-step test vectors of the 8086 (JSON, gzipped or not) against the engine.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velta::run {

// One line per file to `out` ("FILE: N passed, M failed" and the first failures), then
// "N passed, M failed". Flags the vectors leave undefined are masked as metadata.json beside
// each file says. Returns 0 when every test passed, 1 when one failed, 2 when a file could not
// be read. `block_cache` off, the engine runs them on its plain interpreter.
int run_cpu_tests(const std::vector<std::string>& files, std::FILE* out, bool block_cache = true);

}  // namespace velta::run
