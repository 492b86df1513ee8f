#include "linker.h"

#include "debug_file.h"
#include "symbol_file.h"

#include "omf_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

namespace velta::link {

LinkError::LinkError(std::vector<std::string> list)
    : std::runtime_error(list.empty() ? std::string("link failed") : list.front()), messages(std::move(list))
{
}

bool is_library_name(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".lib";
}

namespace {

std::string hex4(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04XH", static_cast<unsigned>(value));
    return text;
}

bool same_text_nocase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

// Code first so the first object's code starts the program at 100h; uninitialised data last so
// the file can end before it (the start-up code clears it). Other classes keep their order between.
int class_rank(const std::string& class_name)
{
    if (same_text_nocase(class_name, "CODE"))
        return 0;
    if (same_text_nocase(class_name, "IDATA"))
        return 1;
    if (same_text_nocase(class_name, "UDATA"))
        return 3;
    return 2;
}

std::uint32_t alignment_bytes(std::uint8_t align)
{
    switch (align) {
    case ALIGN_WORD: return 2;
    case ALIGN_DWORD: return 4;
    case ALIGN_PARA: return 16;
    case ALIGN_PAGE: return 256;
    default: return 1;
    }
}

std::string module_label(const Module& module)
{
    return module.name + " (" + module.file + ")";
}

struct Contribution {
    std::size_t module;
    unsigned segment;
    std::uint32_t address = 0;
};

struct OutSegment {
    std::string name;
    std::string class_name;
    std::uint8_t combine = COMBINE_PRIVATE;
    std::vector<Contribution> parts;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::size_t first_seen = 0;
};

struct Symbol {
    std::size_t module;
    std::uint32_t address;
};

class Linker {
public:
    Linker(const std::vector<InputFile>& inputs, bool with_map) : inputs_(inputs), with_map_(with_map) {}

    LinkResult run()
    {
        load();
        resolve();
        fail_if_errors();
        place();
        fail_if_errors();
        define_symbols();
        fail_if_errors();
        check_unresolved();
        fail_if_errors();
        find_targets();
        LinkResult result;
        result.image = build_image();
        fail_if_errors();
        if (with_map_)
            result.map = map_text();
        if (has_debug_notes(linked_)) {
            std::map<std::string, std::uint32_t> publics;
            for (const auto& [name, symbol] : symbols_)
                publics.emplace(name, symbol.address);
            result.debug = debug_file_text(linked_, contribution_of_, publics);
            result.symbols = symbol_file(linked_, contribution_of_, publics, result.image, layout(result.image),
                                         working_directory());
        }
        return result;
    }

private:
    ProgramLayout layout(const std::vector<std::uint8_t>& image) const
    {
        ProgramLayout where;
        where.code_end = image_origin;
        for (const OutSegment& segment : out_)
            if (class_rank(segment.class_name) == 0)
                where.code_end = std::max(where.code_end, segment.address + segment.length);
        where.file_end = image_origin + static_cast<std::uint32_t>(image.size());
        where.memory_end = image_end_;
        return where;
    }

    static std::string working_directory()
    {
        std::error_code error;
        std::filesystem::path here = std::filesystem::current_path(error);
        return error ? std::string() : here.string();
    }

    void fail_if_errors()
    {
        if (!errors_.empty())
            throw LinkError(errors_);
    }

    void load()
    {
        for (const InputFile& input : inputs_) {
            try {
                if (input.library) {
                    std::vector<ModuleListing> listings = list_modules(input.bytes, input.name);
                    for (ModuleListing& listing : listings)
                        library_.push_back({std::move(listing), &input});
                } else {
                    std::vector<Module> modules = read_modules(input.bytes, input.name);
                    for (Module& module : modules)
                        add_module(std::move(module));
                }
            } catch (const OmfError& error) {
                errors_.push_back(error.what());
            }
        }
        fail_if_errors();
        if (linked_.empty())
            errors_.push_back("no object modules to link");
    }

    void add_module(Module&& module, std::string linked_for = {})
    {
        linked_.push_back(std::move(module));
        linked_for_.push_back(std::move(linked_for));
        const Module& added = linked_.back();
        for (const PublicDef& symbol : added.publics)
            defined_names_.insert(symbol.name);
        for (const std::string& name : added.externals)
            needed_.push_back(name);
    }

    // Library modules join in the order their publics are first needed. A name goes to the
    // first library module that defines it: once that module is linked the name is defined, so
    // no later module is ever asked for it.
    void resolve()
    {
        std::unordered_map<std::string, std::size_t> definer;
        for (std::size_t i = library_.size(); i-- > 0;)
            for (const PublicDef& symbol : library_[i].listing.publics)
                definer[symbol.name] = i;
        std::vector<bool> taken(library_.size(), false);
        for (std::size_t next = 0; next < needed_.size(); ++next) {
            const std::string& name = needed_[next];
            if (defined_names_.count(name))
                continue;
            auto found = definer.find(name);
            if (found != definer.end() && !taken[found->second]) {
                taken[found->second] = true;
                const LibraryModule& chosen = library_[found->second];
                // needed_ may grow: the name is copied before.
                std::string wanted = name;
                add_module(read_listed_module(chosen.input->bytes, chosen.input->name, chosen.listing),
                           std::move(wanted));
            }
        }
    }

    void place()
    {
        std::map<std::pair<std::string, std::string>, std::size_t> by_name;
        for (std::size_t m = 0; m < linked_.size(); ++m) {
            const Module& module = linked_[m];
            contribution_of_.emplace_back(module.segments.size());
            for (unsigned s = 0; s < module.segments.size(); ++s) {
                const SegmentDef& segment = module.segments[s];
                auto key = std::make_pair(segment.name, segment.class_name);
                std::size_t index;
                auto found = by_name.find(key);
                if (segment.combine != COMBINE_PRIVATE && found != by_name.end() &&
                    out_[found->second].combine != COMBINE_PRIVATE) {
                    index = found->second;
                } else {
                    index = out_.size();
                    OutSegment created;
                    created.name = segment.name;
                    created.class_name = segment.class_name;
                    created.combine = segment.combine;
                    created.first_seen = index;
                    out_.push_back(created);
                    if (segment.combine != COMBINE_PRIVATE)
                        by_name[key] = index;
                }
                out_[index].parts.push_back({m, s});
            }
        }

        // Classes in rank order, each class in the order it first appeared, each segment of a
        // class in its order of appearance.
        std::map<std::string, std::size_t> class_seen;
        for (const OutSegment& segment : out_)
            class_seen.emplace(segment.class_name, class_seen.size());
        std::stable_sort(out_.begin(), out_.end(), [&](const OutSegment& a, const OutSegment& b) {
            int ra = class_rank(a.class_name), rb = class_rank(b.class_name);
            if (ra != rb)
                return ra < rb;
            return class_seen[a.class_name] < class_seen[b.class_name];
        });

        std::uint32_t cursor = image_origin;
        for (std::size_t o = 0; o < out_.size(); ++o) {
            OutSegment& segment = out_[o];
            std::uint32_t align = 1;
            for (const Contribution& part : segment.parts)
                align = std::max(align, alignment_bytes(linked_[part.module].segments[part.segment].align));
            cursor = (cursor + align - 1) / align * align;
            segment.address = cursor;
            std::uint32_t end = cursor;
            for (Contribution& part : segment.parts) {
                const SegmentDef& piece = linked_[part.module].segments[part.segment];
                if (segment.combine == COMBINE_COMMON) {
                    part.address = segment.address;
                } else {
                    std::uint32_t piece_align = alignment_bytes(piece.align);
                    part.address = (end + piece_align - 1) / piece_align * piece_align;
                }
                end = std::max(end, part.address + piece.length);
                contribution_of_[part.module][part.segment] = part.address;
            }
            segment.length = end - segment.address;
            cursor = end;
        }
        image_end_ = cursor;
        if (image_end_ > segment_size)
            errors_.push_back("image over 64 KB: the program needs " + std::to_string(image_end_) +
                              " bytes of its segment, including the 256 bytes below 100h");
    }

    void define_symbols()
    {
        for (std::size_t m = 0; m < linked_.size(); ++m) {
            for (const PublicDef& symbol : linked_[m].publics) {
                std::uint32_t address = symbol.segment < 0 ? symbol.offset
                                                           : contribution_of_[m][symbol.segment] + symbol.offset;
                auto [it, inserted] = symbols_.emplace(symbol.name, Symbol{m, address});
                if (!inserted)
                    errors_.push_back("duplicate public " + symbol.name + " in " + linked_label(it->second.module, true) +
                                      " and " + linked_label(m, false));
            }
        }
    }

    // A library module is named with the undefined name that brought it in: that is the name
    // to look at when it clashes with the program's own.
    std::string linked_label(std::size_t m, bool more_follows) const
    {
        std::string label = module_label(linked_[m]);
        if (!linked_for_[m].empty())
            label += ", which was linked for " + linked_for_[m] + (more_follows ? "," : "");
        return label;
    }

    void check_unresolved()
    {
        std::set<std::string> reported;
        for (const Module& module : linked_)
            for (std::size_t i = 0; i < module.externals.size(); ++i) {
                const std::string& name = module.externals[i];
                if (!symbols_.count(name) && reported.insert(name).second)
                    errors_.push_back(unresolved_message(module, i));
            }
    }

    // A C name (a leading underscore) is named as the C source knows it: a function when the
    // module calls or jumps to it (a self-relative fixup), else a variable.
    static std::string unresolved_message(const Module& module, std::size_t external)
    {
        const std::string& name = module.externals[external];
        if (name.size() < 2 || name[0] != '_')
            return "unresolved external " + name + " needed by module " + module_label(module);
        bool called = std::any_of(module.fixups.begin(), module.fixups.end(), [&](const Fixup& f) {
            return f.target_method == TARGET_EXTERNAL && f.target_index == external && !f.segment_relative;
        });
        bool c_source = module.name.size() > 2 && module.name.compare(module.name.size() - 2, 2, ".c") == 0;
        return std::string("undefined ") + (called ? "function " : "variable ") + name.substr(1) +
               (called ? ", called from " : ", used in ") + (c_source ? module.name : module_label(module));
    }

    // The address of each module's groups and externals, found once for all its fixups.
    // Pre: every external is defined.
    void find_targets()
    {
        group_address_.resize(linked_.size());
        external_address_.resize(linked_.size());
        for (std::size_t m = 0; m < linked_.size(); ++m) {
            const Module& module = linked_[m];
            for (const GroupDef& group : module.groups) {
                std::uint32_t lowest = segment_size;
                for (unsigned s : group.segments)
                    for (const OutSegment& segment : out_)
                        if (segment.name == module.segments[s].name &&
                            segment.class_name == module.segments[s].class_name)
                            lowest = std::min(lowest, segment.address);
                group_address_[m].push_back(lowest == segment_size ? image_origin : lowest);
            }
            for (const std::string& name : module.externals)
                external_address_[m].push_back(symbols_.at(name).address);
        }
    }

    std::uint32_t target_address(std::size_t m, const Fixup& fixup) const
    {
        switch (fixup.target_method) {
        case TARGET_SEGMENT:
            return contribution_of_[m][fixup.target_index];
        case TARGET_GROUP:
            return group_address_[m][fixup.target_index];
        default:
            return external_address_[m][fixup.target_index];
        }
    }

    std::string location_text(std::size_t m, const Fixup& fixup)
    {
        const Module& module = linked_[m];
        return module.segments[fixup.segment].name + ":" + hex4(fixup.offset) + " in " + module_label(module);
    }

    std::string target_text(std::size_t m, const Fixup& fixup)
    {
        const Module& module = linked_[m];
        switch (fixup.target_method) {
        case TARGET_SEGMENT: return "segment " + module.segments[fixup.target_index].name;
        case TARGET_GROUP: return "group " + module.groups[fixup.target_index].name;
        default: return module.externals[fixup.target_index];
        }
    }

    void apply_fixup(std::vector<std::uint8_t>& memory, std::size_t m, const Fixup& fixup)
    {
        if (fixup.loc == LOC_SEGMENT || fixup.loc == LOC_POINTER) {
            errors_.push_back("segment fixup (loc " + std::to_string(fixup.loc) + ") at " + location_text(m, fixup) +
                              " cannot be resolved in a .COM program");
            return;
        }
        std::uint32_t location = contribution_of_[m][fixup.segment] + fixup.offset;
        std::int32_t value = static_cast<std::int32_t>(target_address(m, fixup)) + fixup.displacement;
        bool byte = fixup.loc == LOC_LOW_BYTE || fixup.loc == LOC_HIGH_BYTE;
        if (!fixup.segment_relative)
            value -= static_cast<std::int32_t>(location + (byte ? 1 : 2));
        if (byte) {
            std::uint8_t& cell = memory[location];
            if (fixup.loc == LOC_HIGH_BYTE) {
                if (!fixup.segment_relative) {
                    errors_.push_back("self-relative high-byte fixup at " + location_text(m, fixup));
                    return;
                }
                cell = static_cast<std::uint8_t>(cell + (value >> 8));
            } else if (!fixup.segment_relative) {
                std::int32_t sum = static_cast<std::int8_t>(cell) + value;
                if (sum < -128 || sum > 127) {
                    errors_.push_back("short jump to " + target_text(m, fixup) + " out of range at " +
                                      location_text(m, fixup));
                    return;
                }
                cell = static_cast<std::uint8_t>(sum);
            } else {
                cell = static_cast<std::uint8_t>(cell + value);
            }
            return;
        }
        std::uint16_t stored = static_cast<std::uint16_t>(memory[location] | (memory[location + 1] << 8));
        stored = static_cast<std::uint16_t>(stored + value);
        memory[location] = static_cast<std::uint8_t>(stored);
        memory[location + 1] = static_cast<std::uint8_t>(stored >> 8);
    }

    std::vector<std::uint8_t> build_image()
    {
        // memory[a] is the byte at offset a of the program's segment.
        std::vector<std::uint8_t> memory(image_end_, 0);
        std::uint32_t file_end = image_origin;
        for (const OutSegment& segment : out_) {
            bool uninitialised = class_rank(segment.class_name) == 3;
            if (!uninitialised)
                file_end = std::max(file_end, segment.address + segment.length);
            for (const Contribution& part : segment.parts) {
                for (const DataPiece& piece : linked_[part.module].segments[part.segment].pieces) {
                    std::span<const std::uint8_t> data = piece.data();
                    std::copy(data.begin(), data.end(), memory.begin() + part.address + piece.offset);
                    file_end = std::max(file_end, part.address + piece.offset + static_cast<std::uint32_t>(data.size()));
                }
            }
        }
        for (std::size_t m = 0; m < linked_.size(); ++m) {
            for (const Fixup& fixup : linked_[m].fixups) {
                apply_fixup(memory, m, fixup);
                std::uint32_t location = contribution_of_[m][fixup.segment] + fixup.offset;
                file_end = std::max(file_end, location + 2);
            }
            if (linked_[m].has_start) {
                const Fixup& start = linked_[m].start;
                std::uint32_t address = target_address(m, start) + start.displacement;
                if (address != image_origin)
                    errors_.push_back("start address " + hex4(address) + " of module " + module_label(linked_[m]) +
                                      " is not 0100H, where a .COM program starts");
            }
        }
        file_end = std::max(std::min(file_end, image_end_), image_origin);
        if (file_end - image_origin > max_program)
            errors_.push_back("program too big for a .COM: " + std::to_string(file_end - image_origin) +
                              " bytes (DOS loads at most " + std::to_string(max_program) + ")");
        // The file is the image from 100h to its end, moved down in place.
        memory.resize(file_end);
        memory.erase(memory.begin(), memory.begin() + image_origin);
        return memory;
    }

    std::string map_text() const
    {
        std::string text;
        char line[160];
        text += " Start  End    Length Name             Class\n";
        for (const OutSegment& segment : out_) {
            std::snprintf(line, sizeof line, " %04XH  %04XH  %04XH  %-16s %s\n", segment.address,
                          segment.address + segment.length, segment.length, segment.name.c_str(),
                          segment.class_name.c_str());
            text += line;
        }
        std::vector<std::pair<std::uint32_t, std::string>> by_address;
        for (const auto& [name, symbol] : symbols_)
            by_address.emplace_back(symbol.address, name);
        std::sort(by_address.begin(), by_address.end());
        text += "\n Address  Public by value  Module\n";
        for (const auto& [address, name] : by_address) {
            std::snprintf(line, sizeof line, " %04XH    %-16s %s\n", address, name.c_str(),
                          linked_[symbols_.at(name).module].name.c_str());
            text += line;
        }
        std::snprintf(line, sizeof line, "\nProgram entry point at 0100H, image end %04XH\n", image_end_);
        text += line;
        return text;
    }

    const std::vector<InputFile>& inputs_;
    bool with_map_;
    std::vector<Module> linked_;
    std::vector<std::string> linked_for_;  // per linked module: the name it was taken from a library for
    struct LibraryModule {
        ModuleListing listing;
        const InputFile* input;
    };
    std::vector<LibraryModule> library_;
    std::set<std::string> defined_names_;
    std::vector<std::string> needed_;
    std::vector<OutSegment> out_;
    std::vector<std::vector<std::uint32_t>> contribution_of_;
    std::map<std::string, Symbol> symbols_;
    std::vector<std::vector<std::uint32_t>> group_address_;
    std::vector<std::vector<std::uint32_t>> external_address_;
    std::uint32_t image_end_ = image_origin;
    std::vector<std::string> errors_;
};

}  // namespace

LinkResult link(const std::vector<InputFile>& inputs, bool with_map)
{
    return Linker(inputs, with_map).run();
}

}  // namespace velta::link
