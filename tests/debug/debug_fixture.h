// Builds a fixture program with debug information through the product tree's tools, in a
// scratch directory that goes away with the fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace debug_test {

namespace fs = std::filesystem;

class BuiltProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/velta-debug-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }
    // Compiles fixtures/NAME.c with -g (or without), the fixtures it includes copied beside it;
    // returns the .COM path or "" on failure.
    std::string build(const std::string& name, bool debug = true, const std::vector<std::string>& includes = {})
    {
        const std::string tree = TAMRIX_TREE;
        for (const std::string& file : includes)
            fs::copy_file(fs::path(TAMRIX_SOURCE_DIR) / "tests/debug/fixtures" / file, dir / file,
                          fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(TAMRIX_SOURCE_DIR) / "tests/debug/fixtures" / (name + ".c"), dir / (name + ".c"),
                      fs::copy_options::overwrite_existing);
        std::string command = "cd '" + dir.string() + "' && timeout 60 '" + tree + "/bin/veltacc' -q " +
                              (debug ? "-g " : "") + name + ".c " + name + ".asm && timeout 60 '" + tree +
                              "/bin/veltaas' " + name + ".asm " + name + ".obj && timeout 60 '" + tree +
                              "/bin/veltald' -o " + name + ".com '" + tree + "/lib/start.obj' " + name + ".obj '" +
                              tree + "/lib/clib.lib' 2>&1 | head -c 4000";
        if (std::system(command.c_str()) != 0 || !fs::exists(dir / (name + ".com")))
            return "";
        return (dir / (name + ".com")).string();
    }
    fs::path dir;
};

}  // namespace debug_test
