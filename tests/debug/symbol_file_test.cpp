// The symbol file veltald writes for gdb beside the debug file: when it is written, removed or
// left alone, and what an ELF reader finds in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "debug_fixture.h"
#include "debug_info.h"

namespace {

std::string bytes_of(const debug_test::fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le(const std::string& b, std::size_t at, int size)
{
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

struct ElfSymbol {
    std::uint32_t value = 0, size = 0;
    unsigned type = 0;
};

// The section names and the symbols of a 32-bit little-endian ELF file.
void read_elf(const std::string& elf, std::vector<std::string>& sections, std::map<std::string, ElfSymbol>& symbols)
{
    std::uint32_t table = le(elf, 32, 4);
    unsigned count = le(elf, 48, 2), names = le(elf, 50, 2);
    auto header = [&](unsigned i, int field) { return le(elf, table + 40 * i + 4 * static_cast<unsigned>(field), 4); };
    auto c_string = [&](std::uint32_t at) { return std::string(elf.c_str() + at); };
    std::uint32_t name_base = header(names, 4);
    for (unsigned i = 0; i < count; ++i)
        sections.push_back(c_string(name_base + header(i, 0)));
    for (unsigned i = 0; i < count; ++i) {
        if (header(i, 1) != 2)  // SHT_SYMTAB
            continue;
        std::uint32_t strings = header(header(i, 6), 4);
        for (std::uint32_t at = header(i, 4) + 16; at < header(i, 4) + header(i, 5); at += 16)
            symbols[c_string(strings + le(elf, at, 4))] = {le(elf, at + 4, 4), le(elf, at + 8, 4),
                                                           static_cast<unsigned>(elf.at(at + 12) & 15)};
    }
}

class SymbolFile : public debug_test::BuiltProgram {
protected:
    int link(const std::string& output)
    {
        const std::string tree = TAMRIX_TREE;
        std::string command = "cd '" + dir.string() + "' && timeout 60 '" + tree + "/bin/veltald' -o " + output + " '" +
                              tree + "/lib/start.obj' walk.obj '" + tree + "/lib/clib.lib' 2>&1 | head -c 4000";
        return std::system(command.c_str());
    }
};

TEST_F(SymbolFile, HoldsTheProgramsFunctionsVariablesAndDebugSections)
{
    ASSERT_FALSE(build("walk").empty());
    std::string elf = bytes_of(dir / "walk.elf");
    ASSERT_GT(elf.size(), 52u);
    EXPECT_EQ(elf.substr(0, 7), std::string("\x7f" "ELF\x01\x01\x01", 7)) << "32-bit little-endian ELF";
    EXPECT_EQ(le(elf, 18, 2), 3u) << "EM_386";
    EXPECT_EQ(le(elf, 24, 4), 0x100u) << "entry";

    velta::debug::DebugInfo info;
    std::string why;
    ASSERT_TRUE(velta::debug::parse_debug_info(bytes_of(dir / "walk.dbg"), info, why)) << why;
    std::vector<std::string> sections;
    std::map<std::string, ElfSymbol> symbols;
    read_elf(elf, sections, symbols);
    for (const char* name : {".text", ".data", ".bss", ".debug_info", ".debug_abbrev", ".debug_line", ".debug_frame",
                             ".symtab", ".strtab"})
        EXPECT_NE(std::find(sections.begin(), sections.end(), name), sections.end()) << name;
    // C names, without the assembler's underscore; functions with their sizes.
    for (const char* name : {"store", "main"}) {
        const velta::debug::Function* f = info.function_named(name);
        ASSERT_TRUE(f) << name;
        ASSERT_TRUE(symbols.count(name)) << name;
        EXPECT_EQ(symbols[name].value, f->start) << name;
        EXPECT_EQ(symbols[name].size, static_cast<std::uint32_t>(f->end - f->start)) << name;
        EXPECT_EQ(symbols[name].type, 2u) << name << " is STT_FUNC";
    }
    ASSERT_TRUE(symbols.count("count"));
    EXPECT_EQ(symbols["count"].value, info.publics.at("_count"));
    EXPECT_EQ(symbols["count"].type, 1u) << "STT_OBJECT";
    // .text holds the program's code as the .COM file has it.
    std::string program = bytes_of(dir / "walk.com");
    EXPECT_NE(elf.find(program.substr(0, 0x60)), std::string::npos);
}

// The debug notes name an included file as its #include line did, with its quotes; the line
// table names the file.
TEST_F(SymbolFile, NamesAnIncludedFileByItsPath)
{
    ASSERT_FALSE(build("incmain", true, {"inc.h"}).empty());
    std::string elf = bytes_of(dir / "incmain.elf");
    EXPECT_NE(elf.find(std::string("\0inc.h\0", 7)), std::string::npos);
    EXPECT_EQ(elf.find("\"inc.h\""), std::string::npos);
}

TEST_F(SymbolFile, GoesWithTheDebugFileAndNeverOverTheProgram)
{
    ASSERT_FALSE(build("walk").empty());
    ASSERT_TRUE(debug_test::fs::exists(dir / "walk.elf"));
    std::string program = bytes_of(dir / "walk.com");

    // Without debug information both files of an earlier build go.
    ASSERT_FALSE(build("walk", false).empty());
    EXPECT_FALSE(debug_test::fs::exists(dir / "walk.elf"));
    EXPECT_FALSE(debug_test::fs::exists(dir / "walk.dbg"));

    // A program named like its own debug or symbol file is kept whole.
    ASSERT_FALSE(build("walk").empty());
    for (const char* output : {"prog.dbg", "prog.elf"}) {
        ASSERT_EQ(link(output), 0) << output;
        EXPECT_EQ(bytes_of(dir / output), program) << output << " is not the program";
    }
}

}  // namespace
