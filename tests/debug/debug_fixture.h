// Builds a fixture program with debug information through the product tree's tools, in a
// scratch directory that goes away with the fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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
    // Writes `files` (a path in the scratch directory and its text), compiles each .c among
    // them from the scratch directory with -g, and links them in their order into PROGRAM.com;
    // returns its path or "" on failure.
    std::string build_sources(const std::vector<std::pair<std::string, std::string>>& files,
                              const std::string& program = "prog")
    {
        const std::string tree = TAMRIX_TREE;
        std::string command = "cd '" + dir.string() + "'", objects;
        for (const auto& [name, text] : files) {
            fs::create_directories((dir / name).parent_path());
            std::ofstream(dir / name) << text;
            if (name.size() < 2 || name.substr(name.size() - 2) != ".c")
                continue;
            const std::string stem = name.substr(0, name.size() - 2);
            command += " && timeout 60 '" + tree + "/bin/veltacc' -q -g " + name + " " + stem + ".asm && timeout 60 '" +
                       tree + "/bin/veltaas' " + stem + ".asm " + stem + ".obj";
            objects += " " + stem + ".obj";
        }
        command += " && timeout 60 '" + tree + "/bin/veltald' -o " + program + ".com '" + tree + "/lib/start.obj'" +
                   objects + " '" + tree + "/lib/clib.lib' 2>&1 | head -c 4000";
        if (std::system(command.c_str()) != 0 || !fs::exists(dir / (program + ".com")))
            return "";
        return (dir / (program + ".com")).string();
    }
    fs::path dir;
};

}  // namespace debug_test
