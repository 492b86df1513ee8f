// The end-to-end programs: each C file here is compiled, assembled, linked with the start-up
// code and the library, and run; NAME.out is what it must print, NAME.in what it reads.
#pragma once

#include "../run/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velta::test {

struct Program {
    const char* name;
    const char* flags;              // veltacc options besides -q
    int status;                     // the exit status the program ends with
    bool reads_input;               // has NAME.in (not run under DOSBox, which gets no input)
    bool example = false;           // the source is examples/NAME.c, the expectations in examples/
    std::vector<std::string> args;  // the command tail
    // Files written into the program's directory before it runs, and files it must leave.
    std::vector<std::pair<std::string, std::string>> files = {};
    std::vector<std::pair<std::string, std::string>> results = {};
};

// 600 bytes counting 0, 1, ... 255, 0, 1, ...: CR, LF, Ctrl+Z and bytes above 127 among them.
inline std::string byte_ramp()
{
    std::string bytes;
    for (int i = 0; i < 600; ++i)
        bytes += static_cast<char>(i % 256);
    return bytes;
}

inline const std::string hexdump_data = std::string("0123456789ABCDEFGHIJ\0\x01\x7f\x80\xff", 25) + "klmnopqrstuvwxy";

inline const std::vector<Program>& programs()
{
    static const std::vector<Program> list = {
        {"operators", "", 0, false, false, {}},
        {"control", "-f", 55, false, false, {}},
        {"data", "", 0, false, false, {}},
        {"pointers", "", 0, false, false, {}},
        {"bytes", "", 0, false, false, {}},
        {"chars", "", 0, false, false, {}},
        {"library", "", 9, false, false, {}},
        {"input", "", 4, true, false, {}},
        {"args", "", 4, false, false, {"one", "two", "x=3"}},
        {"hello", "", 0, false, true, {}},
        {"primes", "", 0, false, true, {}},
        {"hanoi", "", 0, false, true, {"3"}},
        {"wc", "", 0, true, true, {}},
        {"rpn", "", 3, true, true, {}},
        {"menu", "", 0, true, true, {}},
        {"filecopy", "-w", 0, false, true, {"IN.BIN", "OUT.BIN"}, {{"IN.BIN", byte_ramp()}}, {{"OUT.BIN", byte_ramp()}}},
        {"hexdump", "-w", 0, false, true, {"DATA.BIN", "5", "30"}, {{"DATA.BIN", hexdump_data}}},
        {"wordfreq", "-w", 0, true, true, {}},
        {"conmenu", "-w", 0, true, true, {}},
        {"calc", "-w", 4, true, true, {}},
        {"xmacros", "-x", 0, false, false, {}},
        {"expr", "-x", 5, true, true, {}},
        {"tally", "-x", 0, true, true, {"count"}},
    };
    return list;
}

inline std::string source_path(const Program& program)
{
    std::string top = TAMRIX_SOURCE_DIR;
    return top + (program.example ? "/examples/" : "/tests/programs/") + program.name + ".c";
}

// NAME.out and NAME.in, written from the language's and the library's rules.
inline std::string expectation_path(const Program& program, const char* extension)
{
    std::string top = TAMRIX_SOURCE_DIR;
    return top + (program.example ? "/tests/programs/examples/" : "/tests/programs/") + program.name + extension;
}

// DOS names: at most eight characters before the dot.
inline std::string com_name(const Program& program)
{
    std::string name = std::string(program.name).substr(0, 8);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name + ".COM";
}

// Compiles SOURCE (veltacc -q and FLAGS), assembles it and links it with the start-up code and
// the library into `dir`/COM; returns an empty string or what went wrong.
inline std::string build_com(const std::string& source, const char* flags, const ScratchDir& dir, const std::string& com)
{
    const std::string stem = std::filesystem::path(source).stem().string();
    std::vector<std::string> compile{tool("veltacc"), "-q"};
    if (*flags)
        compile.push_back(flags);
    compile.push_back(source);
    compile.push_back((dir / (stem + ".asm")).string());
    const std::string lib = std::string(TAMRIX_TREE) + "/lib/";
    const std::vector<std::vector<std::string>> steps = {
        compile,
        {tool("veltaas"), (dir / (stem + ".asm")).string(), (dir / (stem + ".obj")).string()},
        {tool("veltald"), "-o", (dir / com).string(), lib + "start.obj", (dir / (stem + ".obj")).string(),
         lib + "clib.lib"},
    };
    for (const auto& step : steps) {
        CommandResult r = run_command(step, "", dir.path());
        if (r.status != 0 || !r.err.empty())
            return step[0] + " failed with status " + std::to_string(r.status) + ":\n" + r.err + r.out;
    }
    return "";
}

// Builds PROGRAM's .COM in `dir`; returns an empty string or what went wrong.
inline std::string build_program(const Program& program, const ScratchDir& dir)
{
    return build_com(source_path(program), program.flags, dir, com_name(program));
}

// The library writes CR LF for each newline, as a DOS program does.
inline std::string dos_text(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}  // namespace velta::test
