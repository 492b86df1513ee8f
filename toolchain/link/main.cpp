// veltald: links OMF objects and libraries into a tiny-model DOS .COM program.
#include "debug_file.h"
#include "linker.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

// A failed run takes away a stale output, but only a regular file: the output may be a device
// such as /dev/null, which must survive (we may well be running as root).
void remove_stale_output(const std::string& name)
{
    struct stat info;
    if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        std::remove(name.c_str());
}

constexpr const char* usage = "usage: veltald [-m MAPFILE] [-o OUTPUT.com] FILE...\n";

// "dir/prog.obj" gives "dir/prog.com"; only the name part is cut at its last dot.
std::string default_output(const std::string& first)
{
    std::size_t slash = first.rfind('/');
    std::size_t dot = first.rfind('.');
    std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? first.substr(0, dot)
                                                                                                  : first;
    return stem + ".com";
}

bool write_file(const std::string& name, const void* data, std::size_t size)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string map_name, output_name;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "-m" || arg == "-o") && i + 1 < argc) {
            (arg == "-m" ? map_name : output_name) = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::cout << usage;
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "veltald: unknown option " << arg << "\n" << usage;
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::cerr << usage;
        return 2;
    }
    if (output_name.empty()) {
        for (const std::string& file : files)
            if (!velta::link::is_library_name(file)) {
                output_name = default_output(file);
                break;
            }
        if (output_name.empty())
            output_name = default_output(files.front());
    }

    std::vector<velta::link::InputFile> inputs;
    bool unreadable = false;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cerr << "veltald: cannot open " << file << "\n";
            unreadable = true;
            continue;
        }
        velta::link::InputFile input;
        input.name = file;
        input.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        input.library = velta::link::is_library_name(file);
        inputs.push_back(std::move(input));
    }

    // A failed link leaves no program behind, not even one from an earlier run.
    if (unreadable) {
        remove_stale_output(output_name);
        return 1;
    }
    velta::link::LinkResult result;
    try {
        result = velta::link::link(inputs);
    } catch (const velta::link::LinkError& error) {
        for (const std::string& message : error.messages)
            std::cerr << "veltald: " << message << "\n";
        remove_stale_output(output_name);
        return 1;
    }
    if (!write_file(output_name, result.image.data(), result.image.size())) {
        std::cerr << "veltald: cannot write " << output_name << "\n";
        remove_stale_output(output_name);
        return 1;
    }
    if (!map_name.empty() && !write_file(map_name, result.map.data(), result.map.size())) {
        std::cerr << "veltald: cannot write " << map_name << "\n";
        remove_stale_output(output_name);
        return 1;
    }
    // A debug file from an earlier build would describe another program.
    // Only beside a regular file: "-o /dev/null" must not leave "/dev/null.dbg".
    struct stat program_info;
    bool beside = ::stat(output_name.c_str(), &program_info) == 0 && S_ISREG(program_info.st_mode);
    std::string debug_name = velta::link::debug_file_name(output_name);
    if (!beside) {
    } else if (result.debug.empty()) {
        remove_stale_output(debug_name);
    } else if (!write_file(debug_name, result.debug.data(), result.debug.size())) {
        std::cerr << "veltald: cannot write " << debug_name << "\n";
        remove_stale_output(output_name);
        return 1;
    }
    return 0;
}
