#include "debug_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace velta::link {
namespace {

// The white space of the C locale separates words.
bool is_space(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_space(text[at]))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !is_space(text[end]))
            ++end;
        if (end > at)
            words.emplace_back(text, at, end - at);
        at = end;
    }
    return words;
}

std::string hex4(std::uint32_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

}  // namespace

std::string debug_file_name(const std::string& program)
{
    std::size_t slash = program.rfind('/');
    std::size_t dot = program.rfind('.');
    bool has_dot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_dot ? program.substr(0, dot) : program) + ".dbg";
}

bool has_debug_notes(const std::vector<Module>& modules)
{
    for (const Module& module : modules)
        if (!module.debug.empty())
            return true;
    return false;
}

std::string debug_file_text(const std::vector<Module>& modules, const std::vector<std::vector<std::uint32_t>>& base_of,
                            const std::map<std::string, std::uint32_t>& publics)
{
    std::string out = "TAMRIX debug 1\n";
    std::map<std::string, int> file_numbers;
    int struct_base = 0;
    int module_number = 0;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        const Module& module = modules[m];
        // The module's items follow, so that a reader can tell two modules' statics of one name
        // apart and find each function's.
        if (!module.debug.empty()) {
            std::vector<std::string> name = words_of(module.name);
            out += "module " + std::to_string(module_number++) + " " + (name.empty() ? "-" : name[0]) + "\n";
        }
        auto address = [&](int segment, std::uint16_t offset) {
            return base_of[m][static_cast<std::size_t>(segment)] + offset;
        };
        // Structure numbers count from 1 in each module; the file's count on across modules.
        auto struct_number = [&](const std::string& word) {
            int n = std::atoi(word.c_str());
            return std::to_string(n == 0 ? 0 : n + struct_base);
        };
        int file = -1;
        int largest_struct = 0;
        std::string function = "-";
        std::string function_start;
        for (const DebugNote& note : module.debug) {
            if (note.is_line) {
                if (file >= 0 && note.segment >= 0)
                    out += "line " + hex4(address(note.segment, note.offset)) + " " + std::to_string(file) + " " +
                           std::to_string(note.line) + "\n";
                continue;
            }
            std::vector<std::string> w = words_of(note.text);
            if (w.empty())
                continue;
            if (w[0] == "file" && note.text.size() > 5) {
                std::string name = note.text.substr(5);
                auto [it, added] = file_numbers.emplace(name, static_cast<int>(file_numbers.size()));
                if (added)
                    out += "file " + std::to_string(it->second) + " " + name + "\n";
                file = it->second;
            } else if (w[0] == "func" && w.size() >= 4 && note.segment >= 0) {
                function = w[1];
                function_start = hex4(address(note.segment, note.offset)) + " " + w[2] + " " + w[3];
            } else if (w[0] == "endf" && note.segment >= 0 && function != "-") {
                std::string start = function_start.substr(0, 4);
                out += "func " + function + " " + start + " " + hex4(address(note.segment, note.offset)) + " " +
                       function_start.substr(5) + "\n";
                function = "-";
            } else if (w[0] == "var" && w.size() >= 7) {
                // var NAME STORAGE WHERE TYPE STRUCT N DIMS...
                std::string where;
                if (w[2] == "b") {
                    where = "b " + w[3];
                } else if (note.segment >= 0) {
                    where = "a " + hex4(address(note.segment, note.offset));
                } else {
                    auto found = publics.find(w[3]);
                    if (found == publics.end())
                        continue;  // declared here, defined nowhere linked
                    where = "a " + hex4(found->second);
                }
                std::string scope = (w[2] == "g") ? "-" : function;
                out += "var " + scope + " " + w[1] + " " + where + " " + w[4] + " " + struct_number(w[5]);
                for (std::size_t i = 6; i < w.size(); ++i)
                    out += " " + w[i];
                out += "\n";
            } else if (w[0] == "struct" && w.size() >= 3) {
                largest_struct = std::max(largest_struct, std::atoi(w[1].c_str()));
                out += "struct " + struct_number(w[1]) + " " + w[2] + "\n";
            } else if (w[0] == "member" && w.size() >= 6) {
                // member NAME OFFSET TYPE STRUCT N DIMS...: of the structure just before
                out += "member " + w[1] + " " + w[2] + " " + w[3] + " " + struct_number(w[4]);
                for (std::size_t i = 5; i < w.size(); ++i)
                    out += " " + w[i];
                out += "\n";
            }
        }
        struct_base += largest_struct;
    }
    for (const auto& [name, where] : publics)
        out += "public " + name + " " + hex4(where) + "\n";
    return out;
}

}  // namespace velta::link
