// The run-time routines from clib.lib, called by a driver program built with nasm and run in
// veltarun: every comparison and ?not over a table of (CX, AX) pairs, checking AX, the zero flag
// and that no other register changes; and ?switch's table walk.
#include "../run/command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace velta::test {
namespace {

struct Routine {
    const char* name;
    std::function<bool(std::uint16_t left, std::uint16_t right)> holds;
};

std::int16_t s(std::uint16_t v) { return static_cast<std::int16_t>(v); }

const std::vector<Routine> comparisons = {
    {"?eq", [](std::uint16_t l, std::uint16_t r) { return l == r; }},
    {"?ne", [](std::uint16_t l, std::uint16_t r) { return l != r; }},
    {"?lt", [](std::uint16_t l, std::uint16_t r) { return s(l) < s(r); }},
    {"?le", [](std::uint16_t l, std::uint16_t r) { return s(l) <= s(r); }},
    {"?gt", [](std::uint16_t l, std::uint16_t r) { return s(l) > s(r); }},
    {"?ge", [](std::uint16_t l, std::uint16_t r) { return s(l) >= s(r); }},
    {"?ult", [](std::uint16_t l, std::uint16_t r) { return l < r; }},
    {"?ule", [](std::uint16_t l, std::uint16_t r) { return l <= r; }},
    {"?ugt", [](std::uint16_t l, std::uint16_t r) { return l > r; }},
    {"?uge", [](std::uint16_t l, std::uint16_t r) { return l >= r; }},
};

const std::vector<std::uint16_t> values = {0, 1, 5, 0xFFFF, 0x7FFF, 0x8000};

class Runtime : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (nasm_path().empty())
            GTEST_SKIP() << "nasm is not installed";
        if (!std::filesystem::exists(std::string(TAMRIX_TREE) + "/lib/clib.lib"))
            GTEST_SKIP() << "clib.lib is not built";
    }

    // Links `source` (nasm syntax) with the library and runs it; returns what it printed.
    std::string run(const std::string& source)
    {
        write_text(dir / "driver.asm", source);
        CommandResult a = run_command({nasm_path(), "-f", "obj", "-o", "driver.obj", "driver.asm"}, "", dir.path());
        EXPECT_EQ(a.status, 0) << a.err;
        CommandResult l = run_command({tool("veltald"), "-o", "driver.com", "driver.obj",
                                       std::string(TAMRIX_TREE) + "/lib/clib.lib"},
                                      "", dir.path());
        EXPECT_EQ(l.status, 0) << l.err;
        CommandResult r = run_command({tool("veltarun"), "--max-instructions", "1000000", (dir / "driver.com").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    ScratchDir dir{"runtime-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

// The driver calls each routine of its table with CX and AX loaded and the other registers set to
// known values; it prints the result digit, Z or z for the zero flag, and ! when BX, CX, DX, SI,
// DI or BP changed.
const char* driver = R"(
cpu 8086
segment CSEG class=CODE
extern ?eq, ?ne, ?lt, ?le, ?gt, ?ge, ?ult, ?ule, ?ugt, ?uge, ?not, ?temp
..start:
  mov si, cases
next:
  cmp word [si], 0
  je done
  mov [cursor], si
  mov ax, [si]
  mov [target], ax
  mov cx, [si+2]
  mov ax, [si+4]
  mov bx, 1111h
  mov dx, 2222h
  mov si, 3333h
  mov di, 4444h
  mov bp, 5555h
  call [target]
  pushf
  mov [result], ax
  pop ax
  mov [flags], ax
  mov al, '!'
  cmp bx, 1111h
  jne broken
  cmp dx, 2222h
  jne broken
  cmp si, 3333h
  jne broken
  cmp di, 4444h
  jne broken
  cmp bp, 5555h
  jne broken
  mov si, [cursor]
  cmp cx, [si+2]
  jne broken
  mov al, '?'
  cmp word [result], 1
  ja broken
  mov al, [result]
  add al, '0'
  call put
  mov al, 'z'
  test word [flags], 40h
  jz clear
  mov al, 'Z'
clear:
  call put
  mov al, ' '
  call put
  mov si, [cursor]
  add si, 6
  jmp next
broken:
  call put
  mov si, [cursor]
  add si, 6
  jmp next
done:
  mov word [?temp], 1234h
  mov ax, 4c00h
  int 21h
put:
  mov dl, al
  mov ah, 2
  int 21h
  ret
segment DSEG class=IDATA
cursor dw 0
target dw 0
result dw 0
flags dw 0
cases:
)";

TEST_F(Runtime, ComparisonsAndNotSetAxAndTheZeroFlag)
{
    std::string source = driver;
    std::string expected;
    auto add = [&](const std::string& routine, std::uint16_t cx, std::uint16_t ax, bool holds) {
        source += "  dw " + routine + ", " + std::to_string(cx) + ", " + std::to_string(ax) + "\n";
        expected += holds ? "1z " : "0Z ";
    };
    for (const Routine& routine : comparisons)
        for (std::uint16_t left : values)
            for (std::uint16_t right : values)
                add(routine.name, left, right, routine.holds(left, right));
    for (std::uint16_t value : values)
        add("?not", 0x7777, value, value == 0);
    source += "  dw 0\n";
    std::string out = run(source);
    EXPECT_EQ(out, expected);

    // The cases the contract names: ?lt with CX = -1, AX = 1 is 1, ?ult 0; ?not 0 is 1 with the
    // zero flag clear, ?not 5 is 0 with it set.
    std::string named = driver;
    named += "  dw ?lt, 65535, 1\n  dw ?ult, 65535, 1\n  dw ?not, 0, 0\n  dw ?not, 0, 5\n  dw 0\n";
    EXPECT_EQ(run(named), "1z 0Z 1z 0Z ");
}

TEST_F(Runtime, SwitchWalksTheTableInOrder)
{
    // Each selector is dispatched through a table; the case code prints its letter and whether SP
    // is what it was at the jump (the routine is entered with a jump, not a call).
    std::string source = R"(
cpu 8086
segment CSEG class=CODE
extern ?switch
..start:
  mov si, selectors
again:
  lodsw
  cmp ax, 0AAAAh
  je tail
  mov [saved_sp], sp
  mov bx, table
  jmp ?switch
tail:
  mov si, selectors2
again2:
  lodsw
  cmp ax, 0AAAAh
  je finish
  mov [saved_sp], sp
  mov bx, empty
  jmp ?switch
finish:
  mov ax, 4c00h
  int 21h
case_a:
  mov dl, 'a'
  jmp report
case_b:
  mov dl, 'b'
  jmp report
case_c:
  mov dl, 'c'
  jmp report
case_d:
  mov dl, 'd'
  jmp report
report:
  mov ah, 2
  int 21h
  cmp sp, [saved_sp]
  je fine
  mov dl, '!'
  int 21h
fine:
  cmp bx, empty
  jae again2
  jmp again
segment DSEG class=IDATA
saved_sp dw 0
; (address, value) pairs, a zero word, the default
table dw case_a, 1, case_b, -2, case_c, 1, 0, case_d
empty dw 0, case_c
selectors dw 1, -2, 3, 0, -1, 0AAAAh
selectors2 dw 0, 5, 0AAAAh
)";
    // 1 finds case a before the later pair with the same value; 3, 0 and -1 reach the default.
    EXPECT_EQ(run(source), "abdddcc");
}

}  // namespace
}  // namespace velta::test
