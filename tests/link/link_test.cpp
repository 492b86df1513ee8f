// veltald: NASM -f obj objects linked and run, library selection, the map file, the errors, and
// hand-made records (iterated data, threads, library pages) that NASM does not write.
#include "../run/command.h"
#include "linker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using velta::test::CommandResult;
using velta::test::read_text;
using velta::test::run_command;
using velta::test::ScratchDir;
using velta::test::tool;
using velta::test::write_text;

namespace {

class NasmLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (velta::test::nasm_path().empty())
            GTEST_SKIP() << "nasm is not installed";
    }

    // Assembles `source` with nasm -f obj into NAME.obj; returns the object's path.
    std::string object(const std::string& name, const std::string& source)
    {
        write_text(dir / (name + ".asm"), source);
        std::string obj = (dir / (name + ".obj")).string();
        CommandResult r = run_command({velta::test::nasm_path(), "-f", "obj", "-o", name + ".obj", name + ".asm"}, "",
                                      dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return obj;
    }

    CommandResult link(std::vector<std::string> args)
    {
        args.insert(args.begin(), tool("veltald"));
        return run_command(args, "", dir.path());
    }

    CommandResult run(const std::string& program)
    {
        return run_command({tool("veltarun"), "--max-instructions", "1000000", program});
    }

    ScratchDir dir{"link-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

// Module a lists its segments data first; the linker still puts the code at 100h.
const char* main_module = R"(
segment BSEG class=UDATA
counter resw 1
segment DSEG class=IDATA
local_text db '!$'
segment CSEG class=CODE
group DGRP DSEG BSEG
extern print, greeting
..start:
  mov word [counter], 3
again:
  mov dx, greeting
  call print
  dec word [counter]
  jnz again
  mov dx, local_text
  call print
  mov ax, 4c2ah
  int 21h
)";

const char* print_module = R"(
segment CSEG class=CODE
global print
print:
  mov ah, 9
  int 21h
  ret
segment DSEG class=IDATA
global greeting
greeting db 'Hi', 13, 10, '$'
)";

TEST_F(NasmLink, ModulesLinkIntoAProgramThatRuns)
{
    std::string a = object("main", main_module);
    std::string b = object("print", print_module);
    CommandResult l = link({"-m", "main.map", a, b});
    ASSERT_EQ(l.status, 0) << l.err;
    ASSERT_TRUE(std::filesystem::exists(dir / "main.com")) << "default output is the first object's name with .com";
    CommandResult r = run((dir / "main.com").string());
    EXPECT_EQ(r.out, "Hi\r\nHi\r\nHi\r\n!") << r.err;
    EXPECT_EQ(r.status, 42);

    // Code of both modules, then their data; the uninitialised word is not in the file.
    // main's code is 29 bytes, print's 5; the data 2 + 5 bytes.
    std::string map = read_text(dir / "main.map");
    EXPECT_NE(map.find(" 0100H  0122H  0022H  CSEG             CODE"), std::string::npos) << map;
    EXPECT_NE(map.find(" 0122H  0129H  0007H  DSEG             IDATA"), std::string::npos) << map;
    EXPECT_NE(map.find(" 0129H  012BH  0002H  BSEG             UDATA"), std::string::npos) << map;
    EXPECT_NE(map.find(" 011DH    print            print.asm"), std::string::npos) << map;
    EXPECT_NE(map.find(" 0124H    greeting         print.asm"), std::string::npos) << map;
    EXPECT_EQ(std::filesystem::file_size(dir / "main.com"), 0x29u);
}

TEST_F(NasmLink, LibraryModulesJoinOnlyWhenNeededInOrderOfNeed)
{
    std::string main = object("main", R"(
segment CSEG class=CODE
extern first
..start:
  call first
  mov ax, 4c00h
  int 21h
)");
    auto function = [&](const std::string& name, const std::string& body) {
        return object(name, "segment CSEG class=CODE\nglobal " + name + "\n" + body);
    };
    // third is needed only by first, so it is found on a later round; unused is never needed.
    std::string third = function("third", "third: mov dl, 'C'\n mov ah, 2\n int 21h\n ret\n");
    std::string unused = function("unused", "unused: mov dl, 'X'\n mov ah, 2\n int 21h\n ret\n");
    std::string first = function("first", "extern third\nfirst: mov dl, 'A'\n mov ah, 2\n int 21h\n call third\n ret\n");
    std::string library;
    for (const std::string& obj : {third, unused, first})
        library += read_text(obj);
    write_text(dir / "FUNCS.LIB", library);

    CommandResult l = link({"-m", "prog.map", "-o", "prog.com", main, "FUNCS.LIB"});
    ASSERT_EQ(l.status, 0) << l.err;
    std::string map = read_text(dir / "prog.map");
    EXPECT_EQ(map.find("unused"), std::string::npos) << map;
    std::size_t at_first = map.find("first "), at_third = map.find("third ");
    ASSERT_NE(at_first, std::string::npos) << map;
    ASSERT_NE(at_third, std::string::npos) << map;
    EXPECT_LT(at_first, at_third) << "modules follow in the order they are first needed\n" << map;
    EXPECT_EQ(run((dir / "prog.com").string()).out, "AC");

    // The same module given as an object is always linked.
    l = link({"-m", "all.map", "-o", "all.com", main, unused, "FUNCS.LIB"});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_NE(read_text(dir / "all.map").find("unused"), std::string::npos);
}

// The largest program DOS loads links, and veltarun takes it.
TEST_F(NasmLink, TheLargestProgramLinks)
{
    std::string big = object("big", "segment CSEG class=CODE\n..start:\n mov ax, 4c07h\n int 21h\n times 65273 db 0\n");
    CommandResult l = link({"-o", "big.com", big});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(std::filesystem::file_size(dir / "big.com"), 65278u);
    EXPECT_EQ(run((dir / "big.com").string()).status, 7);
}

// A library module that clashes with the program's own definitions is named with the undefined
// name it was linked for: the one to look at.
TEST_F(NasmLink, ADuplicateNamesWhatPulledTheLibraryModuleIn)
{
    std::string main = object("main", "segment CSEG class=CODE\nextern first\nglobal second\n..start:\n call first\n"
                                      "second: mov ax, 4c00h\n int 21h\n");
    std::string both = object("both", "segment CSEG class=CODE\nglobal first, second\nfirst: ret\nsecond: ret\n");
    write_text(dir / "FUNCS.LIB", read_text(both));
    CommandResult l = link({"-o", "prog.com", main, "FUNCS.LIB"});
    EXPECT_NE(l.status, 0);
    EXPECT_EQ(l.err, "veltald: duplicate public second in main.asm (" + main +
                         ") and both.asm (FUNCS.LIB), which was linked for first\n");
}

struct LinkErrorCase {
    const char* name;
    std::vector<const char*> sources;  // nasm sources; "!text" is a file of that text, "!cut" a cut object
    const char* message;
};

TEST_F(NasmLink, ErrorsStopTheLinkAndLeaveNoProgram)
{
    const char* start = "segment CSEG class=CODE\n..start:\n mov ax, 4c00h\n int 21h\n";
    const std::vector<LinkErrorCase> cases = {
        {"unresolved", {"segment CSEG class=CODE\nextern missing\n call missing\n"},
         "unresolved external missing needed by module m0.asm (m0.obj)"},
        {"a C function", {"segment CSEG class=CODE\nextern _prinft\n call _prinft\n"},
         "undefined function prinft, called from m0.asm (m0.obj)"},
        {"a C variable", {"segment CSEG class=CODE\nextern _count\n mov ax, [_count]\n"},
         "undefined variable count, used in m0.asm (m0.obj)"},
        {"duplicate", {"segment CSEG class=CODE\nglobal twice\ntwice: ret\n", "segment CSEG class=CODE\nglobal twice\ntwice: nop\n"},
         "duplicate public twice in m0.asm (m0.obj) and m1.asm (m1.obj)"},
        {"too big", {"segment DSEG class=IDATA\n times 40000 db 1\n", "segment DSEG class=IDATA\n times 30000 db 2\n"},
         "image over 64 KB"},
        // One byte more than DOS loads (the segment less the PSP and the word at FFFEh).
        {"too big a file", {"segment DSEG class=IDATA\n times 65279 db 1\n"},
         "program too big for a .COM: 65279 bytes (DOS loads at most 65278)"},
        {"a whole segment", {"segment DSEG class=IDATA\n times 65280 db 1\n"},
         "program too big for a .COM: 65280 bytes (DOS loads at most 65278)"},
        {"segment fixup", {"segment CSEG class=CODE\nextern far_away\n mov ax, seg far_away\n",
                           "segment CSEG class=CODE\nglobal far_away\nfar_away: ret\n"},
         "segment fixup (loc 2) at CSEG:0001H in m0.asm (m0.obj) cannot be resolved in a .COM program"},
        {"late start", {"segment CSEG class=CODE\n nop\n", start}, "start address 0101H of module m1.asm"},
        {"not omf", {"!this is a text file\n"}, "m0.obj: not an OMF object file"},
        {"cut short", {"!cut"}, "m0.obj: cut short"},
    };
    for (const LinkErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-o", "out.com"};
        for (std::size_t i = 0; i < c.sources.size(); ++i) {
            std::string name = "m" + std::to_string(i);
            std::string source = c.sources[i];
            if (source == "!cut") {
                std::string whole = read_text(object(name, start));
                write_text(dir / (name + ".obj"), whole.substr(0, whole.size() - 7));
            } else if (source[0] == '!') {
                write_text(dir / (name + ".obj"), source.substr(1));
            } else {
                object(name, source);
            }
            args.push_back(name + ".obj");
        }
        write_text(dir / "out.com", "an earlier program");
        CommandResult l = link(args);
        EXPECT_NE(l.status, 0);
        EXPECT_NE(l.err.find(c.message), std::string::npos) << "expected a message with: " << c.message << "\nsaw: " << l.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.com"));
    }
}

// ---- records NASM does not write, built by hand ----

class Records {
public:
    Records& record(std::uint8_t type, std::vector<std::uint8_t> body)
    {
        std::size_t length = body.size() + 1;
        std::vector<std::uint8_t> rec{type, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
        rec.insert(rec.end(), body.begin(), body.end());
        std::uint8_t sum = 0;
        for (std::uint8_t b : rec)
            sum = static_cast<std::uint8_t>(sum + b);
        rec.push_back(static_cast<std::uint8_t>(-sum));
        bytes.insert(bytes.end(), rec.begin(), rec.end());
        return *this;
    }
    static std::vector<std::uint8_t> name(const std::string& text)
    {
        std::vector<std::uint8_t> out{static_cast<std::uint8_t>(text.size())};
        out.insert(out.end(), text.begin(), text.end());
        return out;
    }
    static std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts)
    {
        std::vector<std::uint8_t> out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    }
    std::vector<std::uint8_t> bytes;
};

// A module with one CODE segment `CSEG` (names 1 CSEG, 2 CODE) holding `code`, then `extra` records.
std::vector<std::uint8_t> code_module(const std::string& module, std::uint16_t length,
                                      const std::vector<std::uint8_t>& code,
                                      const std::function<void(Records&)>& extra = {})
{
    Records r;
    r.record(0x80, Records::name(module));
    r.record(0x96, Records::join({Records::name("CSEG"), Records::name("CODE")}));
    r.record(0x98, {0x28, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 1, 2, 0});
    if (!code.empty())
        r.record(0xA0, Records::join({{1, 0, 0}, code}));
    if (extra)
        extra(r);
    r.record(0x8A, {0x00});
    return r.bytes;
}

TEST(LinkRecords, IteratedDataThreadsAndLibraryPages)
{
    // Module one: MOV BX,target (fixup through a target thread to external "target"), then
    // an LIDATA of 2 x (3 x "ab") = 12 bytes at offset 3.
    auto one = code_module("one", 15, {0xBB, 0x00, 0x00}, [](Records& r) {
        r.record(0x8C, Records::join({Records::name("target"), {0}}));
        // thread: target, method T2 (external), thread 1, index 1; FIXUP: M=1 loc 1 offset 1,
        // frame F5, target from thread 1, no displacement.
        r.record(0x9C, {0x09, 0x01, 0xC4, 0x01, 0x5D});
        r.record(0xA2, {1, 3, 0, 2, 0, 1, 0, 3, 0, 0, 0, 2, 'a', 'b'});
    });
    auto two = code_module("two", 1, {0xC3}, [](Records& r) {
        r.record(0x90, Records::join({{0, 1}, Records::name("target"), {0, 0, 0}}));
    });
    // The second module comes from a paged library: F0h header of 16 bytes, modules padded.
    std::vector<std::uint8_t> library;
    Records header;
    header.record(0xF0, std::vector<std::uint8_t>(12, 0));
    library = header.bytes;
    library.insert(library.end(), two.begin(), two.end());
    while (library.size() % 16)
        library.push_back(0);
    Records end;
    end.record(0xF1, {0});
    library.insert(library.end(), end.bytes.begin(), end.bytes.end());

    velta::link::LinkResult result =
        velta::link::link({{"one.obj", one, false}, {"lib.lib", library, true}});
    std::vector<std::uint8_t> expected{0xBB, 0x0F, 0x01};  // two's RET lies at 100h + 15
    for (int i = 0; i < 6; ++i) {
        expected.push_back('a');
        expected.push_back('b');
    }
    expected.push_back(0xC3);
    EXPECT_EQ(result.image, expected);
}

TEST(LinkRecords, LaterDataRecordsWriteOverEarlierOnes)
{
    // CSEG (CODE, 4 bytes) and BSEG (UDATA, 8 bytes) right after it at 104h. A byte holds what
    // the last record to write it wrote; uninitialised data ends the file at its last written
    // byte, and bytes before that which no record wrote are zero.
    const std::vector<std::uint8_t> ledata_0 = {0xA0, 1, 0, 0, 0x11, 0x22, 0x33, 0x44};
    const struct {
        const char* name;
        std::vector<std::vector<std::uint8_t>> records;  // type byte first, then the body
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"LEDATA over LEDATA", {ledata_0, {0xA0, 1, 1, 0, 0xAA, 0xBB}}, {0x11, 0xAA, 0xBB, 0x44}},
        {"LIDATA over LEDATA", {ledata_0, {0xA2, 1, 1, 0, 2, 0, 0, 0, 1, 0xEE}}, {0x11, 0xEE, 0xEE, 0x44}},
        {"LEDATA over LIDATA", {{0xA2, 1, 0, 0, 4, 0, 0, 0, 1, 0xEE}, {0xA0, 1, 3, 0, 0x55}}, {0xEE, 0xEE, 0xEE, 0x55}},
        {"uninitialised data written in part",
         {ledata_0, {0xA0, 2, 2, 0, 0x77}, {0xA0, 2, 5, 0, 0x66}, {0xA0, 2, 2, 0, 0x78}},
         {0x11, 0x22, 0x33, 0x44, 0, 0, 0x78, 0, 0, 0x66}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        r.record(0x80, Records::name("m"));
        r.record(0x96, Records::join({Records::name("CSEG"), Records::name("CODE"), Records::name("BSEG"),
                                      Records::name("UDATA")}));
        r.record(0x98, {0x28, 4, 0, 1, 2, 0});
        r.record(0x98, {0x28, 8, 0, 3, 4, 0});
        for (const auto& record : c.records)
            r.record(record[0], std::vector<std::uint8_t>(record.begin() + 1, record.end()));
        r.record(0x8A, {0x00});
        velta::link::LinkResult result = velta::link::link({{"m.obj", r.bytes, false}});
        EXPECT_EQ(result.image, c.expected);
    }
}

TEST(LinkRecords, ChecksumsOfRecordsOfEveryLength)
{
    // One LEDATA of n bytes: a right checksum links to those bytes, one changed byte is refused.
    for (std::size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 1015u, 1016u, 1017u, 1024u, 1100u, 2047u}) {
        SCOPED_TRACE("data bytes " + std::to_string(n));
        std::vector<std::uint8_t> code(n);
        for (std::size_t i = 0; i < n; ++i)
            code[i] = static_cast<std::uint8_t>(0xFF - (i * 37) % 256);
        std::vector<std::uint8_t> module = code_module("m", 2048, code);
        velta::link::LinkResult result = velta::link::link({{"m.obj", module, false}});
        ASSERT_GE(result.image.size(), n);
        EXPECT_TRUE(std::equal(code.begin(), code.end(), result.image.begin()));

        // The LEDATA record starts after THEADR (6 bytes), LNAMES (14) and SEGDEF (10); its data
        // after its own six bytes of header.
        const std::size_t data_at = 6 + 14 + 10 + 6;
        ASSERT_EQ(module[data_at - 6], 0xA0);
        module[data_at + n / 2] ^= 0x10;
        try {
            velta::link::link({{"m.obj", module, false}});
            ADD_FAILURE() << "a record with a wrong checksum was linked";
        } catch (const velta::link::LinkError& error) {
            ASSERT_FALSE(error.messages.empty());
            EXPECT_NE(error.messages.front().find("bad checksum in the record at offset 001EH"), std::string::npos)
                << error.messages.front();
        }
    }
}

TEST(LinkRecords, EveryLibraryModuleIsCheckedLinkedOrNot)
{
    // The program needs only "target"; a later library module that nothing needs is still read
    // through, and its fault fails the link with its own message, as one in a linked module does.
    auto program = code_module("main", 3, {0xE8, 0x00, 0x00}, [](Records& r) {
        r.record(0x8C, Records::join({Records::name("target"), {0}}));
        // FIXUP: self-relative, loc 1 (offset) at 1, frame F5, target T6 (external 1), no displacement.
        r.record(0x9C, {0x84, 0x01, 0x56, 0x01});
    });
    auto defines_target = code_module("good", 1, {0xC3}, [](Records& r) {
        r.record(0x90, Records::join({{0, 1}, Records::name("target"), {0, 0, 0}}));
    });
    auto without_modend = code_module("spare", 1, {0x90});
    without_modend.resize(without_modend.size() - 5);
    const struct {
        const char* name;
        std::vector<std::uint8_t> unused;  // the module after the one linked
        const char* message;               // "" for a link that works
    } cases[] = {
        {"sound", code_module("spare", 1, {0x90}), ""},
        {"data past its segment", code_module("spare", 1, {0x90, 0x90}), "data beyond the end of segment CSEG"},
        {"fixup of an undefined external", code_module("spare", 2, {0x90, 0x90}, [](Records& r) {
             r.record(0x9C, {0x84, 0x00, 0x56, 0x02});
         }), "module spare: fixup names external 2, which is not defined"},
        {"no MODEND", without_modend, "cut short: module spare has no MODEND"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> library = defines_target;
        library.insert(library.end(), c.unused.begin(), c.unused.end());
        try {
            velta::link::LinkResult result =
                velta::link::link({{"main.obj", program, false}, {"lib.lib", library, true}});
            EXPECT_STREQ(c.message, "") << "linked";
            // CALL to 103h from the end of the call at 103h: a displacement of 0; then the RET.
            EXPECT_EQ(result.image, (std::vector<std::uint8_t>{0xE8, 0x00, 0x00, 0xC3}));
        } catch (const velta::link::LinkError& error) {
            ASSERT_EQ(error.messages.size(), 1u);
            EXPECT_NE(std::string(c.message), "") << error.messages.front();
            EXPECT_NE(error.messages.front().find(std::string("lib.lib: ") + c.message), std::string::npos)
                << "expected: " << c.message << "\nsaw: " << error.messages.front();
        }
    }
}

TEST(LinkRecords, FarPointerFixupIsRefused)
{
    // FIXUP: M=1, loc 3 (segment:offset pointer) at offset 0, frame F5, target segment 1.
    auto module = code_module("far", 4, {0, 0, 0, 0}, [](Records& r) { r.record(0x9C, {0xCC, 0x00, 0x54, 0x01}); });
    try {
        velta::link::link({{"far.obj", module, false}});
        ADD_FAILURE() << "linked without an error";
    } catch (const velta::link::LinkError& error) {
        ASSERT_EQ(error.messages.size(), 1u);
        EXPECT_EQ(error.messages.front(),
                  "segment fixup (loc 3) at CSEG:0000H in far (far.obj) cannot be resolved in a .COM program");
    }
}

TEST(LinkRecords, MalformedRecordsAreErrorsNotCrashes)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    auto bad_checksum = code_module("m", 1, {0x90});
    bad_checksum[bad_checksum.size() - 1] ^= 0x55;
    auto without_modend = code_module("m", 1, {0x90});
    without_modend.resize(without_modend.size() - 5);
    const std::vector<Case> cases = {
        {"checksum", bad_checksum, "bad checksum"},
        {"data past segment", code_module("m", 1, {0x90, 0x90}), "data beyond the end of segment CSEG"},
        {"fixup outside record", code_module("m", 2, {0x90, 0x90}, [](Records& r) {
             r.record(0x9C, {0xC4, 0x01, 0x54, 0x01});
         }), "fixup location outside its data record"},
        {"no MODEND", without_modend, "has no MODEND"},
        {"undefined segment", code_module("m", 1, {}, [](Records& r) { r.record(0xA0, {5, 0, 0, 0x90}); }),
         "segment index 5 is not defined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            velta::link::link({{"m.obj", c.bytes, false}});
            ADD_FAILURE() << "linked without an error";
        } catch (const velta::link::LinkError& error) {
            ASSERT_FALSE(error.messages.empty());
            EXPECT_NE(error.messages.front().find(c.message), std::string::npos)
                << "expected: " << c.message << "\nsaw: " << error.messages.front();
        }
    }
}

}  // namespace
