// Helpers shared by the assembler's tests: assembling in-process, temporary files, NASM.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "assembler.h"
#include "omf_read.h"

namespace asm_test {

inline std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string s;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    if (!s.empty())
        s.pop_back();
    return s;
}

inline std::string errors_text(const velta::as::AssembleResult& r)
{
    std::string s;
    for (const auto& d : r.errors)
        s += "(" + std::to_string(d.line) + "): " + d.message + "\n";
    return s;
}

// A scratch directory removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "veltaas_test_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path file(const std::string& name) const { return path / name; }
};

inline void write_file(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a shell command; returns its exit status and what it wrote to stderr in `err`.
inline int run(const std::string& command, std::string* err = nullptr, const TempDir* dir = nullptr)
{
    std::string full = command;
    std::filesystem::path err_file;
    if (err && dir) {
        err_file = dir->file("stderr.txt");
        full += " 2>" + err_file.string();
    }
    int status = std::system(full.c_str());
    if (err && dir)
        *err = [&] { auto b = read_file(err_file); return std::string(b.begin(), b.end()); }();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Assembles `lines` into a flat binary with `nasm -f bin` (16-bit, 8086 only).
inline bool nasm_bin(const TempDir& dir, const std::string& lines, std::vector<std::uint8_t>& out,
                     std::string& err)
{
    write_file(dir.file("n.asm"), "bits 16\ncpu 8086\n" + lines);
    int rc = run("nasm -f bin -o " + dir.file("n.bin").string() + " " + dir.file("n.asm").string(), &err, &dir);
    if (rc != 0)
        return false;
    out = read_file(dir.file("n.bin"));
    return true;
}

}  // namespace asm_test
