// veltaas INPUT.asm [OUTPUT.obj] | veltaas INPUT.asm -o OUTPUT.obj
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "assembler.h"

namespace {

// A failed run takes away a stale output, but only a regular file: the output may be a device
// such as /dev/null, which must survive (we may well be running as root).
void remove_stale_output(const std::string& name)
{
    struct stat info;
    if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        std::remove(name.c_str());
}

// The input's name with its extension (in the name part only) replaced by ".obj".
std::string default_output(const std::string& input)
{
    std::size_t slash = input.rfind('/');
    std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = input.rfind('.');
    if (dot == std::string::npos || dot < name_start || dot == name_start)
        return input + ".obj";
    return input.substr(0, dot) + ".obj";
}

int usage()
{
    std::cerr << "usage: veltaas INPUT.asm [OUTPUT.obj]\n       veltaas INPUT.asm -o OUTPUT.obj\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-o") {
            if (i + 1 >= argc || !output.empty())
                return usage();
            output = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage();
        } else if (input.empty()) {
            input = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            return usage();
        }
    }
    if (input.empty())
        return usage();
    if (output.empty())
        output = default_output(input);

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << input << ": cannot open file\n";
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Text files end at the first Ctrl+Z.
    if (std::size_t eof = text.find('\x1A'); eof != std::string::npos)
        text.resize(eof);

    std::size_t slash = input.rfind('/');
    std::string module = slash == std::string::npos ? input : input.substr(slash + 1);
    velta::as::AssembleResult result = velta::as::assemble(text, module);
    if (!result.ok()) {
        for (const velta::as::Diagnostic& d : result.errors)
            std::cerr << input << "(" << d.line << "): " << d.message << "\n";
        // A stale object from an earlier run must not pass for this one.
        remove_stale_output(output);
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.object.data()),
              static_cast<std::streamsize>(result.object.size()));
    out.close();
    if (!out) {
        std::cerr << output << ": cannot write file\n";
        remove_stale_output(output);
        return 1;
    }
    return 0;
}
