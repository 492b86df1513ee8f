// The engine beside libunicorn, used here as a reference where the two agree: random
// instruction sequences compared after every instruction, and the compiled test programs run
// whole on a small console DOS given to both.
//
// Places the library differs from an 8086, kept out of the comparison: the undocumented and
// 186+ opcodes (60-6F, C0, C1, C8, C9, 0F, F1, 8F /1-7, FE /2-7), far CALL and JMP through a
// register and LOCK on a compare (the library aborts), shift and rotate counts of 32 and more
// (masked to 5 bits), PUSH SP (the old value), AAA and AAS (AX + 106h), DIV faults (IP left at
// the instruction), IDIV's quotient range and REP before IMUL and IDIV, a word at offset FFFFh,
// and the flags an 8086 leaves undefined (compared only where the instruction defines them).
#include "command.h"
#include "cpu8086.h"
#include "../programs/programs.h"
#include "console_dos.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <random>

using velta::cpu::Cpu8086;
using velta::cpu::Reg;
using velta::cpu::Stop;
using velta::test::ConsoleDos;
using velta::test::load_com;

namespace {

constexpr std::uint16_t code_segment = 0x1000, data_segment = 0x2000, stack_segment = 0x3000;

struct UcReg {
    Reg reg;
    int uc;
};
constexpr UcReg register_pairs[] = {
    {Reg::AX, UC_X86_REG_AX}, {Reg::BX, UC_X86_REG_BX}, {Reg::CX, UC_X86_REG_CX}, {Reg::DX, UC_X86_REG_DX},
    {Reg::SP, UC_X86_REG_SP}, {Reg::BP, UC_X86_REG_BP}, {Reg::SI, UC_X86_REG_SI}, {Reg::DI, UC_X86_REG_DI},
    {Reg::CS, UC_X86_REG_CS}, {Reg::DS, UC_X86_REG_DS}, {Reg::ES, UC_X86_REG_ES}, {Reg::SS, UC_X86_REG_SS},
    {Reg::IP, UC_X86_REG_IP}, {Reg::FLAGS, UC_X86_REG_FLAGS},
};
const char* register_names[] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI", "ES", "CS", "SS", "DS", "IP", "FLAGS"};

class Reference {
public:
    Reference()
    {
        EXPECT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), UC_ERR_OK);
        uc_mem_map(uc_, 0, velta::cpu::memory_size, UC_PROT_ALL);
    }
    ~Reference() { uc_close(uc_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    std::uint16_t get(Reg reg) const
    {
        std::uint16_t value = 0;
        uc_reg_read(uc_, uc_name(reg), &value);
        return value;
    }
    void set(Reg reg, std::uint16_t value) { uc_reg_write(uc_, uc_name(reg), &value); }
    void read(std::uint32_t address, std::uint8_t* out, std::size_t size) const { uc_mem_read(uc_, address, out, size); }
    void write(std::uint32_t address, const std::uint8_t* data, std::size_t size) { uc_mem_write(uc_, address, data, size); }
    uc_engine* engine() { return uc_; }
    // All registers zero, for printing a state as its difference from it.
    static const Reference& blank()
    {
        static Reference zero;
        return zero;
    }

    // Copies every register and the first megabyte from the engine.
    void copy_from(const Cpu8086& cpu)
    {
        write(0, cpu.memory(), velta::cpu::memory_size);
        set(Reg::CS, cpu.get(Reg::CS));  // first: the start address is linear
        for (const UcReg& pair : register_pairs)
            set(pair.reg, cpu.get(pair.reg));
    }
    uc_err step()
    {
        std::uint32_t start = (static_cast<std::uint32_t>(get(Reg::CS)) << 4) + get(Reg::IP);
        return uc_emu_start(uc_, start, velta::cpu::memory_size + 1, 0, 1);
    }

private:
    static int uc_name(Reg reg)
    {
        for (const UcReg& pair : register_pairs)
            if (pair.reg == reg)
                return pair.uc;
        return UC_X86_REG_INVALID;
    }
    uc_engine* uc_ = nullptr;
};

// One instruction of a random sequence, and the flags it defines.
struct Form {
    std::vector<std::uint8_t> bytes;
    std::uint16_t defined_flags;
    unsigned instructions = 1;
    int modrm_at = -1;     // where the ModR/M byte is, if there is one
    bool string = false;
};

// Whether the form touches a word at offset FFFFh, whose high byte an 8086 takes from offset 0
// of the segment and the library from the next paragraph on (a known difference).
bool touches_segment_end(const Cpu8086& cpu, const Form& form)
{
    if (form.string) {
        for (Reg reg : {Reg::SI, Reg::DI})
            if (cpu.get(reg) > 0xFFC0 || cpu.get(reg) < 0x40)
                return true;
        return false;
    }
    if (form.modrm_at < 0)
        return false;
    std::uint8_t m = form.bytes[static_cast<std::size_t>(form.modrm_at)];
    unsigned mod = m >> 6, rm = m & 7;
    if (mod == 3)
        return false;
    unsigned bx = cpu.get(Reg::BX), bp = cpu.get(Reg::BP), si = cpu.get(Reg::SI), di = cpu.get(Reg::DI);
    const std::uint8_t* d = form.bytes.data() + form.modrm_at + 1;
    unsigned ea = std::array<unsigned, 8>{bx + si, bx + di, bp + si, bp + di, si, di, bp, bx}[rm];
    if (mod == 0 && rm == 6)
        ea = d[0] | (d[1] << 8);
    else if (mod == 1)
        ea += static_cast<unsigned>(static_cast<int>(static_cast<std::int8_t>(d[0])));
    else if (mod == 2)
        ea += d[0] | (d[1] << 8);
    return (ea & 0xFFFF) == 0xFFFF;
}

constexpr std::uint16_t all_flags = velta::cpu::CF | velta::cpu::PF | velta::cpu::AF | velta::cpu::ZF |
                                    velta::cpu::SF | velta::cpu::OF | velta::cpu::DF;

class FormMaker {
public:
    explicit FormMaker(unsigned seed) : rng_(seed) {}

    Form next()
    {
        switch (pick(12)) {
        case 0:
        case 1: {  // ALU r/m and register, either direction, byte or word
            unsigned op = pick(8);
            std::uint8_t opcode = static_cast<std::uint8_t>(op * 8 + pick(4));
            std::uint16_t defined = (op == 1 || op == 4 || op == 6) ? all_flags & ~velta::cpu::AF : all_flags;
            return with_modrm({opcode}, pick(8), defined);
        }
        case 2: {  // ALU accumulator and immediate
            unsigned op = pick(8);
            std::uint16_t defined = (op == 1 || op == 4 || op == 6) ? all_flags & ~velta::cpu::AF : all_flags;
            if (pick(2))
                return {{static_cast<std::uint8_t>(op * 8 + 4), byte()}, defined};
            return {{static_cast<std::uint8_t>(op * 8 + 5), byte(), byte()}, defined};
        }
        case 3: {  // group 1 with an immediate
            unsigned op = pick(8);
            std::uint16_t defined = (op == 1 || op == 4 || op == 6) ? all_flags & ~velta::cpu::AF : all_flags;
            std::uint8_t opcode = std::array<std::uint8_t, 3>{0x80, 0x81, 0x83}[pick(3)];
            Form form = with_modrm({opcode}, op, defined);
            form.bytes.push_back(byte());
            if (opcode == 0x81)
                form.bytes.push_back(byte());
            return form;
        }
        case 4: {  // INC and DEC of a word register other than SP, or of r/m
            if (pick(2)) {
                unsigned r = pick(8);
                if (r == 4)
                    r = 3;
                return {{static_cast<std::uint8_t>(0x40 + pick(2) * 8 + r)}, all_flags & ~velta::cpu::CF};
            }
            return with_modrm({static_cast<std::uint8_t>(0xFE + pick(2))}, pick(2), all_flags & ~velta::cpu::CF);
        }
        case 5: {  // moves
            switch (pick(3)) {
            case 0: return with_modrm({static_cast<std::uint8_t>(0x88 + pick(4))}, pick(8), all_flags);
            case 1: {
                unsigned r = pick(8);
                if (r == 4)
                    r = 1;  // not SP: the stack stays where the sequence put it
                return {{static_cast<std::uint8_t>(0xB8 + r), byte(), byte()}, all_flags};
            }
            default: return {{static_cast<std::uint8_t>(0xB0 + pick(8)), byte()}, all_flags};
            }
        }
        case 6:  // TEST, NOT, NEG
            switch (pick(3)) {
            case 0: return with_modrm({static_cast<std::uint8_t>(0x84 + pick(2))}, pick(8), all_flags & ~velta::cpu::AF);
            case 1: return with_modrm({static_cast<std::uint8_t>(0xF6 + pick(2))}, 2, all_flags);
            default: return with_modrm({static_cast<std::uint8_t>(0xF6 + pick(2))}, 3, all_flags);
            }
        case 7: {  // shifts and rotates by one (not /6), and by CL below 32
            unsigned op = pick(7);
            if (op == 6)
                op = 7;
            // Rotates leave SF, ZF, PF and AF as they were; shifts leave AF undefined, and OF is
            // undefined past a single step.
            if (pick(2))
                return with_modrm({static_cast<std::uint8_t>(0xD0 + pick(2))}, op,
                                  op < 4 ? all_flags : all_flags & ~velta::cpu::AF);
            Form form = with_modrm({static_cast<std::uint8_t>(0xD2 + pick(2))}, op,
                                   op < 4 ? all_flags & ~velta::cpu::OF
                                          : all_flags & ~(velta::cpu::OF | velta::cpu::AF));
            form.modrm_at += 2;
            form.bytes.insert(form.bytes.begin(), {0xB1, static_cast<std::uint8_t>(pick(32))});  // MOV CL, n
            form.instructions = 2;
            return form;
        }
        case 8:  // MUL and IMUL: CF and OF only
            return with_modrm({static_cast<std::uint8_t>(0xF6 + pick(2))}, 4 + pick(2),
                              velta::cpu::CF | velta::cpu::OF | velta::cpu::DF);
        case 9: {  // flag instructions, CBW, CWD, XCHG with AX (not SP)
            static constexpr std::uint8_t ones[] = {0xF5, 0xF8, 0xF9, 0xFC, 0xFD, 0x98, 0x99, 0x91, 0x92, 0x93, 0x95, 0x96, 0x97, 0x9E};
            return {{ones[pick(sizeof ones)]}, all_flags};
        }
        case 10:  // XCHG and a push-pop pair
            if (pick(2))
                return with_modrm({static_cast<std::uint8_t>(0x86 + pick(2))}, pick(8), all_flags);
            return {{static_cast<std::uint8_t>(0x50 + std::array<unsigned, 7>{0, 1, 2, 3, 5, 6, 7}[pick(7)]),
                     static_cast<std::uint8_t>(0x58 + pick(4))},
                    all_flags, 2};
        default: {  // string instructions, with or without REP, forward or back
            static constexpr std::uint8_t strings[] = {0xA4, 0xA5, 0xAA, 0xAB, 0xAC, 0xAD, 0xA6, 0xA7, 0xAE, 0xAF};
            std::uint8_t op = strings[pick(sizeof strings)];
            Form form{{0xB9, static_cast<std::uint8_t>(pick(20)), 0x00}, all_flags, 2};  // MOV CX, n
            if (pick(2))
                form.bytes.push_back(pick(2) ? 0xF3 : 0xF2);
            form.bytes.push_back(op);
            form.string = true;
            return form;
        }
        }
    }

private:
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(pick(256)); }

    // A ModR/M operand: a register (not SP as a destination: keep the stack) or memory through
    // BX, SI, DI and BP with or without displacement, or a direct address.
    Form with_modrm(std::vector<std::uint8_t> bytes, unsigned reg, std::uint16_t defined)
    {
        unsigned mod = pick(4), rm = pick(8);
        std::uint8_t op = bytes[0];
        bool group = (op >= 0x80 && op <= 0x83) || (op >= 0xD0 && op <= 0xD3) || op >= 0xF6;
        if (!group && reg == 4)
            reg = 0;
        if (mod == 3 && rm == 4)
            rm = 0;
        int modrm_at = static_cast<int>(bytes.size());
        bytes.push_back(static_cast<std::uint8_t>((mod << 6) | (reg << 3) | rm));
        if (mod == 1)
            bytes.push_back(byte());
        if (mod == 2 || (mod == 0 && rm == 6)) {
            bytes.push_back(byte());
            bytes.push_back(byte());
        }
        return {bytes, defined, 1, modrm_at};
    }

    std::mt19937 rng_;
};

std::string state_difference(const Cpu8086& cpu, const Reference& ref, std::uint16_t flag_mask)
{
    std::string text;
    for (const UcReg& pair : register_pairs) {
        std::uint16_t mine = cpu.get(pair.reg), theirs = ref.get(pair.reg);
        if (pair.reg == Reg::FLAGS) {
            mine &= flag_mask;
            theirs &= flag_mask;
        }
        if (mine != theirs) {
            char line[64];
            std::snprintf(line, sizeof line, " %s %04X (library %04X)", register_names[static_cast<int>(pair.reg)], mine,
                          theirs);
            text += line;
        }
    }
    return text;
}

std::string memory_difference(const Cpu8086& cpu, const Reference& ref, std::uint32_t begin, std::uint32_t end)
{
    std::vector<std::uint8_t> theirs(end - begin);
    ref.read(begin, theirs.data(), theirs.size());
    for (std::uint32_t i = 0; i < theirs.size(); ++i)
        if (cpu.read8(begin + i) != theirs[i]) {
            char line[64];
            std::snprintf(line, sizeof line, " [%05X] %02X (library %02X)", begin + i, cpu.read8(begin + i), theirs[i]);
            return line;
        }
    return "";
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::uint8_t b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X ", b);
        text += two;
    }
    return text;
}

TEST(CpuReference, RandomSequencesAgreeInstructionByInstruction)
{
    constexpr unsigned sequences = 200, length = 40;
    unsigned compared = 0, cut_short = 0;
    for (unsigned seed = 1; seed <= sequences; ++seed) {
        FormMaker maker(seed);
        std::mt19937 rng(seed * 7919u);
        Cpu8086 cpu;
        for (std::uint32_t i = 0; i < 0x10000; ++i) {
            cpu.write8((data_segment << 4) + i, static_cast<std::uint8_t>(rng()));
            cpu.write8((stack_segment << 4) + i, static_cast<std::uint8_t>(rng()));
        }
        std::vector<Form> forms;
        std::vector<std::uint8_t> code;
        for (unsigned i = 0; i < length; ++i) {
            forms.push_back(maker.next());
            code.insert(code.end(), forms.back().bytes.begin(), forms.back().bytes.end());
        }
        for (std::size_t i = 0; i < code.size(); ++i)
            cpu.write8((code_segment << 4) + 0x100 + static_cast<std::uint32_t>(i), code[i]);
        cpu.set(Reg::CS, code_segment);
        cpu.set(Reg::IP, 0x100);
        cpu.set(Reg::DS, data_segment);
        cpu.set(Reg::ES, data_segment);
        cpu.set(Reg::SS, stack_segment);
        cpu.set(Reg::SP, 0x8000);
        for (Reg reg : {Reg::AX, Reg::BX, Reg::CX, Reg::DX, Reg::BP, Reg::SI, Reg::DI})
            // Kept below FF00h: a word at offset FFFFh is a known difference.
            cpu.set(reg, static_cast<std::uint16_t>(rng() % 0x7F00));
        cpu.set(Reg::FLAGS, static_cast<std::uint16_t>(rng() & (all_flags & ~velta::cpu::DF)));
        Reference ref;
        ref.copy_from(cpu);

        std::string trace;
        for (const Form& form : forms) {
            if (touches_segment_end(cpu, form)) {
                ++cut_short;
                break;
            }
            trace += hex_bytes(form.bytes) + "| ";
            std::string before = state_difference(cpu, Reference::blank(), 0);
            for (unsigned s = 0; s < form.instructions; ++s) {
                ASSERT_EQ(cpu.step(), Stop::LIMIT) << trace;
                // The library counts each round of a REP string instruction as one.
                std::uint16_t at = ref.get(Reg::IP);
                for (unsigned round = 0; round < 0x20000 && ref.get(Reg::IP) == at; ++round)
                    ASSERT_EQ(ref.step(), UC_ERR_OK) << trace;
            }
            std::string diff = state_difference(cpu, ref, form.defined_flags);
            ASSERT_EQ(diff, "") << "seed " << seed << ": " << trace << "\nbefore the last:" << before;
            // The undefined flags go on as the library left them.
            cpu.set(Reg::FLAGS, ref.get(Reg::FLAGS));
            ++compared;
        }
        EXPECT_EQ(memory_difference(cpu, ref, data_segment << 4, (data_segment << 4) + 0x10000), "") << trace;
        EXPECT_EQ(memory_difference(cpu, ref, stack_segment << 4, (stack_segment << 4) + 0x10000), "") << trace;
    }
    // Nearly all of them run to the end.
    EXPECT_LT(cut_short, sequences / 10);
    EXPECT_GT(compared, sequences * length * 9 / 10);
}

// The library as a machine for the console DOS.
struct ReferenceMachine {
    Reference& ref;
    std::uint16_t get(Reg reg) { return ref.get(reg); }
    void set(Reg reg, std::uint16_t value) { ref.set(reg, value); }
    std::uint8_t read8(std::uint32_t a)
    {
        std::uint8_t v;
        ref.read(a & (velta::cpu::memory_size - 1), &v, 1);
        return v;
    }
    void write8(std::uint32_t a, std::uint8_t v) { ref.write(a & (velta::cpu::memory_size - 1), &v, 1); }
};

struct ReferenceRun {
    ReferenceMachine machine;
    ConsoleDos dos;
};

void on_reference_interrupt(uc_engine* uc, std::uint32_t number, void* data)
{
    auto* run = static_cast<ReferenceRun*>(data);
    run->dos.service(run->machine, static_cast<std::uint8_t>(number));
    if (run->dos.ended)
        uc_emu_stop(uc);
}

TEST(CpuReference, CompiledProgramsAgree)
{
    using namespace velta::test;
    unsigned compared = 0;
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        ScratchDir dir(std::string("reference-") + program.name);
        ASSERT_EQ(build_program(program, dir), "");
        std::string image = read_text(dir / com_name(program));
        std::string input = program.reads_input ? read_text(expectation_path(program, ".in")) : "";
        std::string tail;
        for (const std::string& arg : program.args)
            tail += " " + arg;

        Cpu8086 cpu;
        const std::uint32_t psp = load_com(cpu, code_segment, image, tail);
        Reference ref;
        ref.copy_from(cpu);

        for (unsigned n = 0; n < 256; ++n)
            cpu.intercept(static_cast<std::uint8_t>(n), true);
        ConsoleDos mine;
        mine.input = input;
        std::uint64_t budget = 50'000'000;
        while (!mine.ended && cpu.instruction_count() < budget) {
            Stop stop = cpu.run(budget - cpu.instruction_count());
            if (stop != Stop::INTERRUPT)
                break;
            mine.service(cpu, cpu.stop_info().number);
        }

        ReferenceRun theirs{{ref}, {}};
        theirs.dos.input = input;
        uc_hook hook;
        uc_hook_add(ref.engine(), &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&on_reference_interrupt), &theirs, 1, 0);
        uc_emu_start(ref.engine(), psp + 0x100, velta::cpu::memory_size + 1, 30'000'000, 0);

        EXPECT_TRUE(mine.ended) << "no end within the budget";
        EXPECT_EQ(mine.output, theirs.dos.output);
        EXPECT_EQ(mine.status, theirs.dos.status);
        EXPECT_EQ(state_difference(cpu, ref, 0), "");
        EXPECT_EQ(memory_difference(cpu, ref, psp, psp + 0x10000), "");
        ++compared;
    }
    EXPECT_EQ(compared, programs().size());
}

}  // namespace

// The emulator library keeps the translation-cache memory of code that a program rewrites (the
// library's int86 writes its interrupt number into its INT instruction) until the process ends:
// its own business, not a leak of the code under test.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libunicorn\n";
}
