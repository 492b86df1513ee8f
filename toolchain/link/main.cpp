// veltald: links OMF objects and libraries into a tiny-model DOS .COM program.
#include "debug_file.h"
#include "linker.h"
#include "symbol_file.h"

#include <cstdio>

#include <sys/stat.h>

#include "tool_files.h"

namespace {

using velta::files::remove_stale_output;

// Standard error, unbuffered: each message is one write. (No iostreams: setting them up costs
// each run more than most links do.)
void say(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// An object or library far bigger than any 64 KB program needs; a bound on what is read.
constexpr std::size_t max_input = 16u << 20;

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

// An output that is one of the inputs (or the other output) would be destroyed by the write.
bool output_clashes(const std::string& output, const std::vector<std::string>& files,
                    const std::vector<velta::files::FileId>& ids, const std::string& other_output)
{
    velta::files::FileId id = velta::files::file_id(output);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (velta::files::same_file(id, ids[i])) {
            say("veltald: " + output + ": same file as the input " + files[i] + ", not written\n");
            return true;
        }
    if (!other_output.empty() &&
        (output == other_output || velta::files::same_file(id, velta::files::file_id(other_output)))) {
        say("veltald: " + output + ": same file as the output " + other_output + ", not written\n");
        return true;
    }
    return false;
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
            // Help that did not reach its reader is a failure like any lost output.
            std::fputs(usage, stdout);
            if (std::string error = velta::files::finish_standard_output(); !error.empty()) {
                say("veltald: " + error + "\n");
                return 1;
            }
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            say("veltald: unknown option " + arg + "\n" + usage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        say(usage);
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
    std::vector<velta::files::FileId> ids;
    std::vector<velta::files::Input> contents(files.size());
    bool unreadable = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        velta::files::Input& read = contents[i];
        velta::files::ReadStatus status = velta::files::read_input(file, max_input, read);
        ids.push_back(read.id);
        if (status == velta::files::ReadStatus::CANNOT_OPEN) {
            say("veltald: cannot open " + file + "\n");
            unreadable = true;
            continue;
        }
        if (status != velta::files::ReadStatus::OK) {
            say("veltald: " + file + ": " + velta::files::read_message(status) + "\n");
            unreadable = true;
            continue;
        }
        velta::link::InputFile input;
        input.name = file;
        input.bytes = {reinterpret_cast<const std::uint8_t*>(read.bytes.data()), read.bytes.size()};
        input.library = velta::link::is_library_name(file);
        inputs.push_back(std::move(input));
    }

    // Before anything is removed or written: an input is never touched.
    if (output_clashes(output_name, files, ids, map_name) ||
        (!map_name.empty() && output_clashes(map_name, files, ids, "")))
        return 1;
    // A failed link leaves no program behind, not even one from an earlier run.
    if (unreadable) {
        remove_stale_output(output_name);
        return 1;
    }
    velta::link::LinkResult result;
    try {
        result = velta::link::link(inputs, !map_name.empty());
    } catch (const velta::link::LinkError& error) {
        for (const std::string& message : error.messages)
            say("veltald: " + message + "\n");
        remove_stale_output(output_name);
        return 1;
    }
    if (std::string error = velta::files::write_output(output_name, result.image.data(), result.image.size());
        !error.empty()) {
        say("veltald: " + error + "\n");
        remove_stale_output(output_name);
        return 1;
    }
    if (!map_name.empty()) {
        if (std::string error = velta::files::write_output(map_name, result.map.data(), result.map.size());
            !error.empty()) {
            say("veltald: " + error + "\n");
            remove_stale_output(output_name);
            return 1;
        }
    }
    // A debug file from an earlier build would describe another program. It goes only beside
    // a regular file ("-o /dev/null" must not leave "/dev/null.dbg") and never over an input.
    struct stat program_info;
    bool beside = ::stat(output_name.c_str(), &program_info) == 0 && S_ISREG(program_info.st_mode);
    // The symbol file for gdb goes with it. Neither goes over the program ("-o prog.dbg").
    auto write_beside = [&](const std::string& name, const void* data, std::size_t size) {
        if (!beside || output_clashes(name, files, ids, map_name) || output_clashes(name, {}, {}, output_name))
            return true;
        if (size == 0) {
            remove_stale_output(name);
        } else if (std::string error = velta::files::write_output(name, data, size); !error.empty()) {
            say("veltald: " + error + "\n");
            remove_stale_output(output_name);
            return false;
        }
        return true;
    };
    if (!write_beside(velta::link::debug_file_name(output_name), result.debug.data(), result.debug.size()) ||
        !write_beside(velta::link::symbol_file_name(output_name), result.symbols.data(), result.symbols.size()))
        return 1;
    return 0;
}
