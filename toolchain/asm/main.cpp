// veltaas INPUT.asm [OUTPUT.obj] | veltaas INPUT.asm -o OUTPUT.obj
#include <cstdio>
#include <string>
#include <string_view>

#include "assembler.h"
#include "tool_files.h"

namespace {

using velta::files::remove_stale_output;

// Standard error through stdio rather than iostreams, whose set-up costs a start-up more than
// the messages are worth. Each message is written at once, bytes as they are.
void report(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Far beyond what fits the 64 KB segments, but a bound on what is read.
constexpr std::size_t max_source = 16u << 20;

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
    report("usage: veltaas INPUT.asm [OUTPUT.obj]\n       veltaas INPUT.asm -o OUTPUT.obj\n");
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

    velta::files::Input source;
    velta::files::ReadStatus read = velta::files::read_input(input, max_source, source);
    if (read != velta::files::ReadStatus::OK) {
        report(input + ": " + std::string(velta::files::read_message(read)) + "\n");
        return 1;
    }
    // Checked before anything is written: the object must never replace its own source.
    if (velta::files::same_file(velta::files::file_id(output), source.id)) {
        report(output + ": same file as the input " + input + ", not written\n");
        return 1;
    }
    std::string& text = source.bytes;
    // Text files end at the first Ctrl+Z.
    if (std::size_t eof = text.find('\x1A'); eof != std::string::npos)
        text.resize(eof);

    std::size_t slash = input.rfind('/');
    std::string module = slash == std::string::npos ? input : input.substr(slash + 1);
    velta::as::AssembleResult result = velta::as::assemble(text, module);
    if (!result.ok()) {
        for (const velta::as::Diagnostic& d : result.errors)
            report(input + "(" + std::to_string(d.line) + "): " + d.message + "\n");
        // A stale object from an earlier run must not pass for this one.
        remove_stale_output(output);
        return 1;
    }
    if (std::string error = velta::files::write_output(output, result.object.data(), result.object.size());
        !error.empty()) {
        report("veltaas: " + error + "\n");
        remove_stale_output(output);
        return 1;
    }
    return 0;
}
