// Values in C terms from a hand-made debug description and memory: what each expression of the
// evaluate prompt and the watch window shows.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "c_values.h"

namespace {

using velta::debug::CType;
using velta::debug::Variable;

Variable global(const char* name, std::uint16_t address, std::uint16_t word, int struct_id = 0,
                std::vector<std::uint16_t> dims = {})
{
    Variable v;
    v.name = name;
    v.address = address;
    v.type = CType{word, struct_id, std::move(dims)};
    return v;
}

struct Case {
    const char* expression;
    const char* shown;  // or the error
};

// Memory, globals and a frame of one function, as a small program would have them.
struct Fixture {
    std::array<std::uint8_t, 0x10000> memory{};
    velta::debug::DebugInfo info;
    velta::run::DebugRegisters registers;
    velta::debug::Function f;

    void put16(std::uint16_t at, std::uint16_t value)
    {
        memory[at] = static_cast<std::uint8_t>(value);
        memory[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    Fixture()
    {
        // Type words: char 80h, unsigned 100h, array 8, pointer depth in the low bits, member 10h,
        // static 800h.
        info.globals = {
            global("c", 0x200, 0x80),         global("uc", 0x201, 0x180),
            global("n", 0x202, 0),            global("u", 0x204, 0x100),
            global("m", 0x210, 0x08, 0, {2, 3}), global("s", 0x220, 0x88, 0, {4}),
            global("p", 0x230, 1),            global("np", 0x232, 1),
            global("pp", 0x234, 2),           global("node", 0x240, 0x88, 1, {4}),
            global("name", 0x250, 0x88, 0, {8}), global("text", 0x260, 0x81),
            global("full", 0x270, 0x88, 0, {3}), global("sc", 0x273, 0x80),
        };
        info.structs[1].size = 4;
        info.structs[1].members = {{"val", 0, CType{0x10, 0, {}}}, {"next", 2, CType{0x91, 1, {}}}};
        f.name = "f";
        f.start = 0x180;
        f.end = 0x1A0;
        Variable k;
        k.name = "k";
        k.in_frame = true;
        k.offset = -2;
        k.type = CType{0, 0, {}};
        f.locals = {k};
        info.functions = {f};
        info.publics["_f"] = 0x180;
        info.publics["_printf"] = 0x3A2;
        memory[0x200] = 'A';
        memory[0x201] = 200;
        put16(0x202, static_cast<std::uint16_t>(-5));
        put16(0x204, 40000);
        for (int i = 0; i < 6; ++i)
            put16(static_cast<std::uint16_t>(0x210 + 2 * i), static_cast<std::uint16_t>(i + 1));
        memory[0x220] = 'h', memory[0x221] = 'i', memory[0x222] = '\n', memory[0x223] = 0;
        put16(0x230, 0x210);
        put16(0x234, 0x230);
        put16(0x240, 7), put16(0x242, 0x244), put16(0x244, 8), put16(0x246, 0);
        for (int i = 0; i < 5; ++i)
            memory[0x250 + i] = static_cast<std::uint8_t>("a\"b\\c"[i]);
        put16(0x260, 0x220);
        memory[0x270] = 'x', memory[0x271] = 'y', memory[0x272] = 'z';  // no NUL inside the array
        memory[0x273] = static_cast<std::uint8_t>(-3);
        put16(0x7FE, 13);  // k, at BP - 2
        registers.ax = 0x1234;
        registers.bp = 0x800;
        registers.ds = 0x1000;
    }
    velta::debug::Evaluator evaluator()
    {
        return velta::debug::Evaluator(info, [this](std::uint16_t at) { return memory[at]; },
                                       {&info.functions[0], 0x800}, registers);
    }
};

void expect_cases(const velta::debug::Evaluator& e, std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        std::string error;
        std::optional<velta::debug::CValue> value = e.evaluate(c.expression, error);
        EXPECT_EQ(value ? e.format(*value) : error, c.shown) << "expression " << c.expression;
    }
}

TEST(CValues, ExpressionsShowInCTerms)
{
    Fixture fx;
    expect_cases(fx.evaluator(),
                 {
                     {"c", "65 'A'"},
                     {"uc", "200 '\\xC8'"},
                     {"n", "-5"},
                     {"u", "40000"},
                     {"m", "{{...}, {...}}"},
                     {"m[1]", "{4, 5, 6}"},
                     {"m[1][2]", "6"},
                     {"p", "0x0210 -> 1"},
                     {"*p", "1"},
                     {"p[2]", "3"},
                     {"np", "0x0000 (null)"},
                     {"pp", "0x0230 -> 0x0210"},
                     {"**pp", "1"},
                     {"node", "{val = 7, next = 0x0244}"},
                     {"node.next", "0x0244 -> {val = 8, next = 0x0000}"},
                     {"node.next->val", "8"},
                     {"node.next->next", "0x0000 (null)"},
                     {"&n", "0x0202 -> -5"},
                     {"(m[0])[1]", "2"},
                     {"ax", "4660"},
                     {"k", "13"},
                     {"zz", "unknown name zz"},
                     {"n[1]", "[] needs an array or a pointer"},
                     {"*n", "* needs a pointer"},
                     {"node.zz", "no member zz"},
                     {"m[", "expression expected"},
                     {"n n", "unexpected \"n\""},
                 });
}

// A char array is a string up to its NUL, or its whole length when it has none; a char pointer
// shows the string it points at.
TEST(CValues, CharArraysAndPointersShowAsStrings)
{
    Fixture fx;
    expect_cases(fx.evaluator(), {
                                     {"s", "\"hi\\n\""},
                                     {"name", "\"a\\\"b\\\\c\""},
                                     {"full", "\"xyz\""},
                                     {"text", "0x0220 -> \"hi\\n\""},
                                     {"s[1]", "105 'i'"},
                                 });
}

// Numbers, operators and names as C has them; text that is not all an expression is refused.
TEST(CValues, OperatorsConstantsAndNames)
{
    Fixture fx;
    expect_cases(fx.evaluator(),
                 {
                     {"m[0][k - 12]", "2"},
                     {"m[1][n + 6]", "5"},
                     {"k + 1", "14"},
                     {"k * 2 - n", "31"},
                     {"-k / 4", "-3"},
                     {"u / 3 % 7", "5"},
                     {"k > 12", "1"},
                     {"k <= n", "0"},
                     {"n < 0", "1"},
                     {"u > n", "0"},  // unsigned: -5 is 65531
                     {"k == 13 && n != -5", "0"},
                     {"k == 13 || n != -5", "1"},
                     {"!k", "0"},
                     {"~0", "-1"},
                     {"1 << 4 | 3", "19"},
                     {"n >> 14", "3"},  // right shifts bring in zeros
                     {"0x1F & 0x0F ^ 2", "13"},
                     {"017", "15"},
                     {"'A'", "65"},
                     {"'\\n' + '\\x41' + '\\101'", "140"},
                     {"'ab'", "24930"},
                     {"c == 'A'", "1"},
                     {"sc + 1", "-2"},
                     {"(char)321", "65 'A'"},
                     {"(unsigned)n", "65531"},
                     {"*(char *)0x220", "104 'h'"},
                     {"*(int *)0x204", "-25536"},
                     {"p + 2", "0x0212 -> 2"},  // the language adds bytes to a pointer
                     {"AX", "4660"},
                     {"Ds", "4096"},
                     {"f", "0x0180"},
                     {"printf", "0x03A2"},
                     {"12abc", "bad number 12abc"},
                     {"0x", "bad number 0x"},
                     {"08", "bad number 08"},
                     {"70000", "bad number 70000"},
                     {"k / 0", "division by zero"},
                     {"p.val", ". needs a structure: this is a pointer, which takes ->"},
                     {"n.val", ".val needs a structure"},
                     {"n->val", "-> needs a pointer to a structure"},
                     {"'a", "' expected"},
                     {"k = 3", "= changes a value, which only Evaluate does (== compares)"},
                 });
}

// "object = expression" writes memory (a byte for a char, a word otherwise) and registers.
TEST(CValues, ChangesWriteMemoryAndRegisters)
{
    Fixture fx;
    velta::debug::Evaluator e = fx.evaluator();
    velta::run::DebugRegisters written;
    e.allow_changes([&](std::uint16_t at, std::uint8_t value) { fx.memory[at] = value; },
                    [&](const velta::run::DebugRegisters& r) { written = r; });
    expect_cases(e, {
                        {"k = k + 1", "14"},
                        {"m[1][2] = -7", "-7"},
                        {"node.next->val = 300", "300"},
                        {"c = 'z'", "122 'z'"},
                        {"*(char *)0x221 = 'o'", "111 'o'"},
                        {"p = &n", "0x0202 -> -5"},
                        {"ax = 0x55", "85"},
                        {"m = 1", "an array cannot be assigned: change its elements"},
                        {"node = 1", "a structure cannot be assigned: change its members"},
                        {"k + 1 = 2", "= needs an object to change"},
                    });
    EXPECT_EQ(fx.memory[0x7FE], 14);
    EXPECT_EQ(fx.memory[0x21A] | fx.memory[0x21B] << 8, 0xFFF9);
    EXPECT_EQ(fx.memory[0x244] | fx.memory[0x245] << 8, 300);
    EXPECT_EQ(fx.memory[0x200], 'z');
    EXPECT_EQ(fx.memory[0x201], 200) << "a char's neighbour is left alone";
    EXPECT_EQ(fx.memory[0x221], 'o');
    EXPECT_EQ(fx.memory[0x230] | fx.memory[0x231] << 8, 0x202);
    EXPECT_EQ(written.ax, 0x55);
    EXPECT_EQ(written.ds, 0x1000) << "the other registers are written back as they were";
}

// Two modules with a static of one name: the current function's module sees its own, others
// the global one, and a name no scope has falls back on any module's static.
TEST(CValues, StaticsOfTheFunctionsModuleComeFirst)
{
    velta::debug::DebugInfo info;
    std::array<std::uint8_t, 0x10000> memory{};
    info.globals = {global("hidden", 0x300, 0x800), global("hidden", 0x302, 0x800), global("shared", 0x304, 0),
                    global("mine", 0x306, 0x800)};
    info.globals[0].module = 0;
    info.globals[1].module = 1;
    info.globals[2].module = 1;
    info.globals[3].module = 0;
    memory[0x300] = 111, memory[0x302] = 227, memory[0x304] = 5, memory[0x306] = 9;
    info.functions.resize(2);
    info.functions[0].name = "first";
    info.functions[0].module = 0;
    info.functions[1].name = "second";
    info.functions[1].module = 1;
    for (int module = 0; module < 2; ++module) {
        SCOPED_TRACE(module);
        velta::debug::Evaluator e(info, [&](std::uint16_t at) { return memory[at]; }, {&info.functions[module], 0}, {});
        expect_cases(e, {{"hidden", module == 0 ? "111" : "227"}, {"shared", "5"}, {"mine", "9"}});
    }
}

// The address prompts read numbers that begin with a digit as hexadecimal; names come first.
TEST(CValues, HexadecimalNumbersForAddresses)
{
    Fixture fx;
    fx.info.globals.push_back(global("a", 0x2A0, 0));
    fx.put16(0x2A0, 77);
    velta::debug::Evaluator e = fx.evaluator();
    e.hexadecimal_numbers(true);
    expect_cases(e, {
                        {"100", "256"},
                        {"0a", "10"},
                        {"0B800", "47104"},
                        {"0x1F", "31"},
                        {"1Fh", "31"},
                        {"a", "77"},
                        {"&a", "0x02A0 -> 77"},
                        {"10 + a", "93"},
                        {"B800", "unknown name B800"},
                        {"0g", "bad number 0g"},
                    });
}

}  // namespace
