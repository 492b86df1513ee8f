// Values in C terms from a hand-made debug description and memory: what each expression of the
// evaluate prompt and the watch window shows.
#include <gtest/gtest.h>

#include <array>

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

TEST(CValues, ExpressionsShowInCTerms)
{
    std::array<std::uint8_t, 0x10000> memory{};
    auto put16 = [&](std::uint16_t at, std::uint16_t value) {
        memory[at] = static_cast<std::uint8_t>(value);
        memory[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    velta::debug::DebugInfo info;
    // Type words: char 80h, unsigned 100h, array 8, pointer depth in the low bits, member 10h.
    info.globals = {
        global("c", 0x200, 0x80),         global("uc", 0x201, 0x180),
        global("n", 0x202, 0),            global("u", 0x204, 0x100),
        global("m", 0x210, 0x08, 0, {2, 3}), global("s", 0x220, 0x88, 0, {4}),
        global("p", 0x230, 1),            global("np", 0x232, 1),
        global("pp", 0x234, 2),           global("node", 0x240, 0x88, 1, {4}),
    };
    info.structs[1].size = 4;
    info.structs[1].members = {{"val", 0, CType{0x10, 0, {}}}, {"next", 2, CType{0x91, 1, {}}}};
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
    velta::run::DebugRegisters registers;
    registers.ax = 0x1234;
    velta::debug::Evaluator e(info, [&](std::uint16_t at) { return memory[at]; }, {}, registers);

    const Case cases[] = {
        {"c", "65 'A'"},
        {"uc", "200 '\\xC8'"},
        {"n", "-5"},
        {"u", "40000"},
        {"m", "{{...}, {...}}"},
        {"m[1]", "{4, 5, 6}"},
        {"m[1][2]", "6"},
        {"s", "{104 'h', 105 'i', 10 '\\n', 0 '\\0'}"},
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
        {"zz", "unknown name zz"},
        {"n[1]", "[] needs an array or a pointer"},
        {"*n", "* needs a pointer"},
        {"node.zz", "no member zz"},
        {"m[", "name expected"},
        {"n n", "unexpected \"n\""},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<velta::debug::CValue> value = e.evaluate(c.expression, error);
        EXPECT_EQ(value ? e.format(*value) : error, c.shown) << "expression " << c.expression;
    }
}

}  // namespace
