// The block cache: straight-line code is decoded once into a block of operations, each with a
// handler of its own and its operands taken apart, and a block runs from one handler to the next
// without fetching or decoding again. A block goes on through direct JMPs and CALLs and past
// conditional jumps (a jump back, a loop's, goes on at its target), which leave it when they go
// the other way; it ends at every other transfer, interrupt, POPF, CS load, REP string
// instruction, and before an instruction it cannot run (the interpreter in cpu8086.cpp runs those
// one at a time). Blocks are found by the linear address of their start and told apart by CS:IP;
// a direct transfer keeps the block it leads to.
//
// Exactness:
// - A block's instructions are counted when it is entered; a way out in its middle (a jump, a
//   divide fault, a write into decoded code) gives back those it did not run. A run with fewer
//   instructions left than the next block has runs single instructions, decoded on the spot.
// - A block starts nowhere near a breakpoint or a fence and stops before one; marking a byte
//   drops the blocks over it. With TF set the interpreter runs the instructions.
// - Every byte of a block carries the code mark; a write to a marked byte drops the blocks of
//   its page, and the block that wrote stops after the instruction.
// - Flags that a later instruction of the block sets before any reads them are not worked out.
//   Those seen only where the block may be left in its middle are worked out there if it is,
//   from the operands their instruction kept (settle). A block's end and its jumps read all.
#include "cpu8086_core.h"

#include <algorithm>

namespace velta::cpu {

using namespace core;

namespace {

// The handlers, in the order of their labels in execute_blocks. The ALU and INC/DEC handlers
// come in sets whose ids the decoder computes: per operation, the forms that work out the flags
// (F), those that leave them (N), and those that keep their operands for working them out only
// if the block is left before a later instruction sets them (L).
#define ALU_SET(H, n, F)                                                                            \
    H(alu_rr16_##n##_##F) H(alu_rr8_##n##_##F) H(alu_rm16_##n##_##F) H(alu_rm8_##n##_##F)            \
    H(alu_mr16_##n##_##F) H(alu_mr8_##n##_##F) H(alu_ri16_##n##_##F) H(alu_ri8_##n##_##F)            \
    H(alu_mi16_##n##_##F) H(alu_mi8_##n##_##F) H(alu_rb16_##n##_##F) H(alu_br16_##n##_##F)
#define ALU_OP(H, n) ALU_SET(H, n, F) ALU_SET(H, n, N) ALU_SET(H, n, L)
#define INCDEC_SET(H, d, F) H(incdec_r16_##d##_##F) H(incdec_r8_##d##_##F) H(incdec_m16_##d##_##F) H(incdec_m8_##d##_##F)
#define JCC_SET(H)                                                                                  \
    H(jcc_0) H(jcc_1) H(jcc_2) H(jcc_3) H(jcc_4) H(jcc_5) H(jcc_6) H(jcc_7) H(jcc_8) H(jcc_9)         \
    H(jcc_10) H(jcc_11) H(jcc_12) H(jcc_13) H(jcc_14) H(jcc_15)
#define JSIDE_SET(H)                                                                                \
    H(jside_0) H(jside_1) H(jside_2) H(jside_3) H(jside_4) H(jside_5) H(jside_6) H(jside_7)          \
    H(jside_8) H(jside_9) H(jside_10) H(jside_11) H(jside_12) H(jside_13) H(jside_14) H(jside_15)
#define HANDLERS(H)                                                                                 \
    H(cut) H(cut_single)                                                                            \
    ALU_OP(H, 0) ALU_OP(H, 1) ALU_OP(H, 2) ALU_OP(H, 3) ALU_OP(H, 4) ALU_OP(H, 5) ALU_OP(H, 6)       \
    ALU_OP(H, 7) ALU_OP(H, 8)                                                                       \
    INCDEC_SET(H, 0, F) INCDEC_SET(H, 0, N) INCDEC_SET(H, 0, L)                                     \
    INCDEC_SET(H, 1, F) INCDEC_SET(H, 1, N) INCDEC_SET(H, 1, L)                                     \
    H(mov_rr16) H(mov_rr8) H(mov_rm16) H(mov_rm8) H(mov_mr16) H(mov_mr8) H(mov_ri16) H(mov_ri8)     \
    H(mov_rb16) H(mov_rb8) H(mov_br16) H(mov_br8) H(mov_ad8) H(mov_ad16) H(mov_da8) H(mov_da16)     \
    H(mov_mi16) H(mov_mi8) H(mov_rs) H(mov_ms) H(mov_sr) H(mov_sm) H(lea) H(load_far)               \
    H(xchg_rr16) H(xchg_rr8) H(xchg_rm16) H(xchg_rm8)                                               \
    H(push_r16) H(push_sp) H(push_s) H(push_m) H(pop_r16) H(pop_s) H(pop_m) H(pushf)                \
    H(cbw) H(cwd) H(lahf) H(sahf) H(clc) H(stc) H(cmc) H(cld) H(std) H(cli) H(sti) H(nop) H(salc)    \
    H(xlat)                                                                                         \
    H(not_r16) H(not_r8) H(not_m16) H(not_m8) H(neg_r16) H(neg_r8) H(neg_m16) H(neg_m8)             \
    H(muldiv_r16) H(muldiv_r8) H(muldiv_m16) H(muldiv_m8)                                           \
    H(mul_r16) H(imul_r16) H(div_r16) H(idiv_r16) H(mul_m16) H(imul_m16) H(div_m16) H(idiv_m16)     \
    H(shift_r16) H(shift_r8) H(shift_m16) H(shift_m8)                                               \
    H(shl1_r16_F) H(shl1_r16_N) H(shr1_r16_F) H(shr1_r16_N) H(sar1_r16_F) H(sar1_r16_N)             \
    H(movs8) H(movs16) H(cmps8) H(cmps16) H(stos8) H(stos16) H(lods8) H(lods16) H(scas8) H(scas16)  \
    JCC_SET(H) JSIDE_SET(H)                                                                         \
    H(loop_side) H(loopz_side) H(loopnz_side) H(loop_stay) H(loopz_stay) H(loopnz_stay)              \
    H(push_next) H(ret) H(ret_n) H(loop) H(loopz) H(loopnz) H(jcxz) H(jmp_r) H(jmp_m) H(call_r)   \
    H(call_m) H(int_n) H(into) H(popf)

enum Handler : std::uint16_t {
#define H(name) h_##name,
    HANDLERS(H)
#undef H
    handler_count,
    h_jmp, h_call  // the decoder's names for the direct transfers a block goes through: no handlers
};

// RB16 and BR16 are RM16 and MR16 with the memory operand at [BP+disp] in SS.
enum AluForm : unsigned { RR16, RR8, RM16, RM8, MR16, MR8, RI16, RI8, MI16, MI8, RB16, BR16 };
constexpr unsigned alu_forms = 12, test_op = 8;  // TEST runs as an AND that keeps no result

enum Mode : unsigned { FULL, LEAN, LAZY };
Handler alu_handler(unsigned n, AluForm form, Mode mode)
{
    return static_cast<Handler>(h_alu_rr16_0_F + n * 3 * alu_forms + mode * alu_forms + form);
}
enum IncDecForm : unsigned { ID_R16, ID_R8, ID_M16, ID_M8 };
Handler incdec_handler(bool dec, IncDecForm form, Mode mode)
{
    return static_cast<Handler>(h_incdec_r16_0_F + (dec ? 12 : 0) + mode * 4 + form);
}
// What the lazy handlers keep in Op::sub: which operation, and whether on words.
constexpr std::uint8_t lazy_alu = 0, lazy_incdec = 32;

// Filled by the first run of execute_blocks: the address of each handler's label.
const void* const* handler_labels = nullptr;

// The ALU with its flags, or without them (then only ADC and SBB look at the flags, for CF).
template <unsigned OP, bool W, bool FLAGS>
[[gnu::always_inline]] inline unsigned alu_do(unsigned a, unsigned b, std::uint16_t& f)
{
    if constexpr (FLAGS) {
        return alu<W>(OP == test_op ? 4 : OP, a, b, f);
    } else {
        constexpr unsigned mask = Width<W>::mask;
        switch (OP) {
        case 0: return (a + b) & mask;
        case 1: return a | b;
        case 2: return (a + b + (f & CF)) & mask;
        case 3: return (a - b - (f & CF)) & mask;
        case 4: return a & b;
        case 5: return (a - b) & mask;
        case 6: return a ^ b;
        default: return 0;
        }
    }
}
template <bool DEC, bool W, bool FLAGS> [[gnu::always_inline]] inline unsigned incdec_do(unsigned a, std::uint16_t& f)
{
    if constexpr (FLAGS)
        return inc_dec<W>(DEC, a, f);
    else
        return (DEC ? a - 1 : a + 1) & Width<W>::mask;
}

// The flags in `mask` as the lazy instruction `producer` with operands a and b would have left
// them, the rest from f.
std::uint16_t settle(const Op& producer, unsigned a, unsigned b, std::uint16_t f, std::uint16_t mask)
{
    std::uint16_t g = f;
    unsigned kind = producer.sub;
    bool wide = kind & 1;
    if (kind < lazy_incdec) {
        unsigned n = kind >> 1;
        if (n == test_op)
            n = 4;
        if (wide)
            alu<true>(n, a, b, g);
        else
            alu<false>(n, a, b, g);
    } else {
        bool dec = (kind >> 1) & 1;
        if (wide)
            inc_dec<true>(dec, a, g);
        else
            inc_dec<false>(dec, a, g);
    }
    return static_cast<std::uint16_t>((f & ~mask) | (g & mask));
}

constexpr std::uint8_t byte_offset(unsigned n) { return static_cast<std::uint8_t>(((n & 3) << 1) | (n >> 2)); }

// A word of memory at linear `a`, offset `off` of its segment: the high byte of offset FFFFh is
// at offset 0 of the segment, and addresses wrap at 1 MB.
[[gnu::always_inline]] inline unsigned word_at(const std::uint8_t* mem, std::uint32_t a, std::uint16_t off)
{
    if (off != 0xFFFF && a < address_mask) [[likely]] {
        std::uint16_t v;
        std::memcpy(&v, mem + a, 2);
        return v;
    }
    return mem[a & address_mask] | (mem[(a - off + static_cast<std::uint16_t>(off + 1)) & address_mask] << 8);
}

bool is_prefix(unsigned byte)
{
    return byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || byte == 0xF0 || byte == 0xF1 ||
           byte == 0xF2 || byte == 0xF3;
}

// What decoding one instruction found out about it.
struct Decoded {
    unsigned length = 0;       // 0: the block engine does not run it
    Handler full = h_nop;      // the handler that works out the flags
    Handler lean = h_nop;      // the one that does not (the same where there is none)
    Handler lazy = h_nop;      // the one that keeps its operands for them (the same where none)
    std::uint16_t reads = 0;   // arithmetic flags it reads
    std::uint16_t writes = 0;  // arithmetic flags it always sets
    std::uint16_t maybe = 0;   // and those it may set (a shift by CL, which may be by 0)
    bool leaves = false;       // it may leave its block in the middle: every flag counts there
    bool ends = false;         // it ends its block
};

// Decodes the instruction at CS:IP into `o`.
Decoded decode(const std::uint8_t* mem, std::uint16_t cs, std::uint16_t ip, Op& o)
{
    const std::uint32_t cs_base = static_cast<std::uint32_t>(cs) << 4;
    unsigned at = 0;
    auto byte = [&]() -> unsigned { return mem[(cs_base + static_cast<std::uint16_t>(ip + at++)) & address_mask]; };
    auto word = [&]() -> unsigned {
        unsigned lo = byte();
        return lo | (byte() << 8);
    };
    Decoded d;
    int override_seg = -1;
    unsigned rep = 0;
    unsigned op = byte();
    for (; is_prefix(op); op = byte()) {
        if (op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E)
            override_seg = static_cast<int>((op >> 3) & 3);
        else if (op == 0xF2 || op == 0xF3)
            rep = op;
        if (at > 14)
            return d;  // a run of prefixes: the interpreter takes it
    }
    o = Op{};
    o.ip = ip;
    o.base = o.index = 8;
    o.seg = static_cast<std::uint8_t>(override_seg >= 0 ? override_seg : DS);
    unsigned mod = 3, reg = 0, rm = 0;
    bool bp_form = false;  // [BP+disp] in SS
    auto modrm = [&]() {
        unsigned m = byte();
        const ModRM& form = modrm_forms[m];
        mod = form.mod;
        reg = form.reg;
        rm = form.rm;
        if (mod != 3) {
            o.base = form.base;
            o.index = form.index;
            if (override_seg < 0)
                o.seg = form.segment;
            if (form.disp == 1)
                o.imm = static_cast<std::uint16_t>(static_cast<std::int8_t>(byte()));
            else if (form.disp == 2)
                o.imm = static_cast<std::uint16_t>(word());
            bp_form = form.base == BP && form.index == 8 && o.seg == SS;
        }
    };
    constexpr std::uint16_t all = arith_flags;
    auto set = [&](Handler h) { d.full = d.lean = d.lazy = h; };
    auto alu_set = [&](unsigned n, AluForm form) {
        if (bp_form && (form == RM16 || form == MR16))
            form = form == RM16 ? RB16 : BR16;
        d.full = alu_handler(n, form, FULL);
        d.lean = alu_handler(n, form, LEAN);
        // ADC and SBB read CF, which the lazy ones do not keep.
        d.lazy = (n == 2 || n == 3) ? d.full : alu_handler(n, form, LAZY);
        bool wide = form == RR16 || form == RM16 || form == MR16 || form == RI16 || form == MI16 || form == RB16 ||
                    form == BR16;
        o.sub = static_cast<std::uint8_t>(lazy_alu + n * 2 + wide);
        d.writes = all;
        d.reads = (n == 2 || n == 3) ? CF : 0;
        if (n < 7 && (form == MR16 || form == MR8 || form == MI16 || form == MI8 || form == BR16))
            d.leaves = true;
    };
    auto incdec_set = [&](bool dec, IncDecForm form) {
        d.full = incdec_handler(dec, form, FULL);
        d.lean = incdec_handler(dec, form, LEAN);
        d.lazy = incdec_handler(dec, form, LAZY);
        o.sub = static_cast<std::uint8_t>(lazy_incdec + (dec ? 2 : 0) + (form == ID_R16 || form == ID_M16));
        d.writes = all & ~CF;
        d.leaves = form == ID_M16 || form == ID_M8;
    };
    auto store = [&](Handler h) {
        set(h);
        d.leaves = true;
    };
    auto transfer = [&](Handler h) {
        set(h);
        d.ends = true;
        d.reads = all;
    };

    if (op < 0x40 && (op & 7) < 6) {
        unsigned n = op >> 3;
        switch (op & 7) {
        case 0:
            modrm();
            o.b = byte_offset(reg);
            o.a = byte_offset(rm);
            alu_set(n, mod == 3 ? RR8 : MR8);
            break;
        case 1:
            modrm();
            o.b = static_cast<std::uint8_t>(reg);
            o.a = static_cast<std::uint8_t>(rm);
            alu_set(n, mod == 3 ? RR16 : MR16);
            break;
        case 2:
            modrm();
            o.a = byte_offset(reg);
            o.b = byte_offset(rm);
            alu_set(n, mod == 3 ? RR8 : RM8);
            break;
        case 3:
            modrm();
            o.a = static_cast<std::uint8_t>(reg);
            o.b = static_cast<std::uint8_t>(rm);
            alu_set(n, mod == 3 ? RR16 : RM16);
            break;
        case 4:
            o.a = 0;
            o.imm = static_cast<std::uint16_t>(byte());
            alu_set(n, RI8);
            break;
        default:
            o.a = AX;
            o.imm = static_cast<std::uint16_t>(word());
            alu_set(n, RI16);
            break;
        }
    } else {
        switch (op) {
        case 0x06: case 0x0E: case 0x16: case 0x1E:
            o.a = static_cast<std::uint8_t>((op >> 3) & 3);
            store(h_push_s);
            break;
        case 0x07: case 0x17: case 0x1F:
            o.a = static_cast<std::uint8_t>((op >> 3) & 3);
            set(h_pop_s);
            break;
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
        case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
            o.a = static_cast<std::uint8_t>(op & 7);
            incdec_set(op >= 0x48, ID_R16);
            break;
        case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
            o.a = static_cast<std::uint8_t>(op & 7);
            store(op == 0x54 ? h_push_sp : h_push_r16);
            break;
        case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
            o.a = static_cast<std::uint8_t>(op & 7);
            set(h_pop_r16);
            break;
        case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
        case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:
        case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
        case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: {
            auto disp = static_cast<std::int8_t>(byte());
            o.imm = static_cast<std::uint16_t>(ip + at + disp);
            transfer(static_cast<Handler>(h_jcc_0 + (op & 15)));
            break;
        }
        case 0x80: case 0x82:
            modrm();
            if (mod == 3) {
                o.a = byte_offset(rm);
                o.imm = static_cast<std::uint16_t>(byte());
                alu_set(reg, RI8);
            } else {
                o.imm2 = static_cast<std::uint16_t>(byte());
                alu_set(reg, MI8);
            }
            break;
        case 0x81: case 0x83: {
            modrm();
            unsigned v = op == 0x81 ? word() : static_cast<std::uint16_t>(static_cast<std::int8_t>(byte()));
            if (mod == 3) {
                o.a = static_cast<std::uint8_t>(rm);
                o.imm = static_cast<std::uint16_t>(v);
                alu_set(reg, RI16);
            } else {
                o.imm2 = static_cast<std::uint16_t>(v);
                alu_set(reg, MI16);
            }
            break;
        }
        case 0x84:
            modrm();
            o.a = byte_offset(rm);
            o.b = byte_offset(reg);
            alu_set(test_op, mod == 3 ? RR8 : MR8);
            break;
        case 0x85:
            modrm();
            o.a = static_cast<std::uint8_t>(rm);
            o.b = static_cast<std::uint8_t>(reg);
            alu_set(test_op, mod == 3 ? RR16 : MR16);
            break;
        case 0x86:
            modrm();
            if (mod == 3) {
                o.a = byte_offset(rm);
                o.b = byte_offset(reg);
                set(h_xchg_rr8);
            } else {
                o.a = byte_offset(reg);
                store(h_xchg_rm8);
            }
            break;
        case 0x87:
            modrm();
            if (mod == 3) {
                o.a = static_cast<std::uint8_t>(rm);
                o.b = static_cast<std::uint8_t>(reg);
                set(h_xchg_rr16);
            } else {
                o.a = static_cast<std::uint8_t>(reg);
                store(h_xchg_rm16);
            }
            break;
        case 0x88:
            modrm();
            o.b = byte_offset(reg);
            o.a = byte_offset(rm);
            if (mod == 3)
                set(h_mov_rr8);
            else
                store(bp_form ? h_mov_br8 : h_mov_mr8);
            break;
        case 0x89:
            modrm();
            o.b = static_cast<std::uint8_t>(reg);
            o.a = static_cast<std::uint8_t>(rm);
            if (mod == 3)
                set(h_mov_rr16);
            else
                store(bp_form ? h_mov_br16 : h_mov_mr16);
            break;
        case 0x8A:
            modrm();
            o.a = byte_offset(reg);
            o.b = byte_offset(rm);
            set(mod == 3 ? h_mov_rr8 : bp_form ? h_mov_rb8 : h_mov_rm8);
            break;
        case 0x8B:
            modrm();
            o.a = static_cast<std::uint8_t>(reg);
            o.b = static_cast<std::uint8_t>(rm);
            set(mod == 3 ? h_mov_rr16 : bp_form ? h_mov_rb16 : h_mov_rm16);
            break;
        case 0x8C:
            modrm();
            o.a = static_cast<std::uint8_t>(rm);
            o.b = static_cast<std::uint8_t>(reg & 3);
            if (mod == 3)
                set(h_mov_rs);
            else
                store(h_mov_ms);
            break;
        case 0x8D:
            modrm();
            if (mod == 3)
                return Decoded{};  // the last address: the interpreter keeps it
            o.a = static_cast<std::uint8_t>(reg);
            set(h_lea);
            break;
        case 0x8E:
            modrm();
            if ((reg & 3) == CS)
                return Decoded{};
            o.a = static_cast<std::uint8_t>(reg & 3);
            o.b = static_cast<std::uint8_t>(rm);
            set(mod == 3 ? h_mov_sr : h_mov_sm);
            break;
        case 0x8F:
            modrm();
            o.a = static_cast<std::uint8_t>(rm);
            if (mod == 3)
                set(h_pop_r16);
            else
                store(h_pop_m);
            break;
        case 0x90: case 0x9B:
            set(h_nop);
            break;
        case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
            o.a = AX;
            o.b = static_cast<std::uint8_t>(op & 7);
            set(h_xchg_rr16);
            break;
        case 0x98: set(h_cbw); break;
        case 0x99: set(h_cwd); break;
        case 0x9C:
            store(h_pushf);
            d.reads = all;
            break;
        case 0x9D: transfer(h_popf); break;
        case 0x9E:
            set(h_sahf);
            d.writes = CF | PF | AF | ZF | SF;
            break;
        case 0x9F:
            set(h_lahf);
            d.reads = all;
            break;
        case 0xA0: case 0xA1: case 0xA2: case 0xA3:
            o.imm = static_cast<std::uint16_t>(word());
            o.a = o.b = 0;  // AL or AX
            if (op == 0xA0)
                set(h_mov_ad8);
            else if (op == 0xA1)
                set(h_mov_ad16);
            else
                store(op == 0xA2 ? h_mov_da8 : h_mov_da16);
            break;
        case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
            if (rep)
                return Decoded{};  // the interpreter's loops, with their fast copies
            switch (op) {
            case 0xA4: store(h_movs8); break;
            case 0xA5: store(h_movs16); break;
            case 0xA6: set(h_cmps8); d.writes = all; break;
            case 0xA7: set(h_cmps16); d.writes = all; break;
            case 0xAA: store(h_stos8); break;
            case 0xAB: store(h_stos16); break;
            case 0xAC: set(h_lods8); break;
            case 0xAD: set(h_lods16); break;
            case 0xAE: set(h_scas8); d.writes = all; break;
            default: set(h_scas16); d.writes = all; break;
            }
            break;
        case 0xA8:
            o.a = 0;
            o.imm = static_cast<std::uint16_t>(byte());
            alu_set(test_op, RI8);
            break;
        case 0xA9:
            o.a = AX;
            o.imm = static_cast<std::uint16_t>(word());
            alu_set(test_op, RI16);
            break;
        case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
            o.a = byte_offset(op & 7);
            o.imm = static_cast<std::uint16_t>(byte());
            set(h_mov_ri8);
            break;
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
            o.a = static_cast<std::uint8_t>(op & 7);
            o.imm = static_cast<std::uint16_t>(word());
            set(h_mov_ri16);
            break;
        case 0xC0: case 0xC2:
            o.imm = static_cast<std::uint16_t>(word());
            transfer(h_ret_n);
            break;
        case 0xC1: case 0xC3:
            transfer(h_ret);
            break;
        case 0xC4: case 0xC5:
            modrm();
            if (mod == 3)
                return Decoded{};
            o.a = static_cast<std::uint8_t>(reg);
            o.extra = static_cast<std::uint8_t>(op == 0xC4 ? ES : DS);
            set(h_load_far);
            break;
        case 0xC6:
            modrm();
            if (mod == 3) {
                o.a = byte_offset(rm);
                o.imm = static_cast<std::uint16_t>(byte());
                set(h_mov_ri8);
            } else {
                o.imm2 = static_cast<std::uint16_t>(byte());
                store(h_mov_mi8);
            }
            break;
        case 0xC7:
            modrm();
            if (mod == 3) {
                o.a = static_cast<std::uint8_t>(rm);
                o.imm = static_cast<std::uint16_t>(word());
                set(h_mov_ri16);
            } else {
                o.imm2 = static_cast<std::uint16_t>(word());
                store(h_mov_mi16);
            }
            break;
        case 0xCC:
            o.imm = 3;
            transfer(h_int_n);
            break;
        case 0xCD:
            o.imm = static_cast<std::uint16_t>(byte());
            transfer(h_int_n);
            break;
        case 0xCE: transfer(h_into); break;
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
            modrm();
            bool w16 = op & 1;
            o.sub = static_cast<std::uint8_t>(reg);
            o.extra = op >= 0xD2;  // the count is CL
            if (mod == 3 && w16 && !o.extra && (reg == 4 || reg == 5 || reg == 7)) {
                // By one, as compiled code shifts: straight code.
                o.a = static_cast<std::uint8_t>(rm);
                Handler h = reg == 4 ? h_shl1_r16_F : reg == 5 ? h_shr1_r16_F : h_sar1_r16_F;
                d.full = d.lazy = h;
                d.lean = static_cast<Handler>(h + 1);
            } else if (mod == 3) {
                o.a = w16 ? static_cast<std::uint8_t>(rm) : byte_offset(rm);
                set(w16 ? h_shift_r16 : h_shift_r8);
            } else {
                store(w16 ? h_shift_m16 : h_shift_m8);
            }
            // A count of CL may be 0, which leaves every flag.
            d.maybe = (reg >= 4) ? all : (CF | OF);
            if (!o.extra)
                d.writes = d.maybe;
            d.reads = (reg == 2 || reg == 3) ? CF : 0;
            break;
        }
        case 0xD6:
            set(h_salc);
            d.reads = CF;
            break;
        case 0xD7: set(h_xlat); break;
        case 0xE0: case 0xE1: case 0xE2: case 0xE3: {
            auto disp = static_cast<std::int8_t>(byte());
            o.imm = static_cast<std::uint16_t>(ip + at + disp);
            transfer(op == 0xE0 ? h_loopnz : op == 0xE1 ? h_loopz : op == 0xE2 ? h_loop : h_jcxz);
            break;
        }
        case 0xE8: {
            unsigned disp = word();
            o.imm = static_cast<std::uint16_t>(ip + at + disp);
            transfer(h_call);
            break;
        }
        case 0xE9: {
            unsigned disp = word();
            o.imm = static_cast<std::uint16_t>(ip + at + disp);
            transfer(h_jmp);
            break;
        }
        case 0xEB: {
            auto disp = static_cast<std::int8_t>(byte());
            o.imm = static_cast<std::uint16_t>(ip + at + disp);
            transfer(h_jmp);
            break;
        }
        case 0xF5:
            set(h_cmc);
            d.reads = d.writes = CF;
            break;
        case 0xF6: case 0xF7: {
            bool w16 = op & 1;
            modrm();
            if (mod == 3)
                o.a = w16 ? static_cast<std::uint8_t>(rm) : byte_offset(rm);
            switch (reg) {
            case 0: case 1:
                if (mod == 3)
                    o.imm = static_cast<std::uint16_t>(w16 ? word() : byte());
                else
                    o.imm2 = static_cast<std::uint16_t>(w16 ? word() : byte());
                alu_set(test_op, mod == 3 ? (w16 ? RI16 : RI8) : (w16 ? MI16 : MI8));
                break;
            case 2:
                if (mod == 3)
                    set(w16 ? h_not_r16 : h_not_r8);
                else
                    store(w16 ? h_not_m16 : h_not_m8);
                break;
            case 3:
                if (mod == 3)
                    set(w16 ? h_neg_r16 : h_neg_r8);
                else
                    store(w16 ? h_neg_m16 : h_neg_m8);
                d.writes = all;
                break;
            default:
                o.sub = static_cast<std::uint8_t>(reg);
                o.extra = rep != 0;
                if (w16 && !rep)
                    set(static_cast<Handler>((mod == 3 ? h_mul_r16 : h_mul_m16) + (reg - 4)));
                else
                    set(mod == 3 ? (w16 ? h_muldiv_r16 : h_muldiv_r8) : (w16 ? h_muldiv_m16 : h_muldiv_m8));
                if (reg < 6)
                    d.writes = all;
                else
                    d.leaves = true;  // a divide fault
                break;
            }
            break;
        }
        case 0xF8: set(h_clc); d.writes = CF; break;
        case 0xF9: set(h_stc); d.writes = CF; break;
        case 0xFA: set(h_cli); break;
        case 0xFB: set(h_sti); break;
        case 0xFC: set(h_cld); break;
        case 0xFD: set(h_std); break;
        case 0xFE: case 0xFF: {
            bool w16 = op & 1;
            modrm();
            switch (reg) {
            case 0: case 1:
                if (mod == 3)
                    o.a = w16 ? static_cast<std::uint8_t>(rm) : byte_offset(rm);
                incdec_set(reg == 1, mod == 3 ? (w16 ? ID_R16 : ID_R8) : (w16 ? ID_M16 : ID_M8));
                break;
            // The byte forms of the rest run as the word forms do.
            case 2:
                o.a = static_cast<std::uint8_t>(rm);
                transfer(mod == 3 ? h_call_r : h_call_m);
                break;
            case 4:
                o.a = static_cast<std::uint8_t>(rm);
                transfer(mod == 3 ? h_jmp_r : h_jmp_m);
                break;
            case 3: case 5:
                return Decoded{};
            default:
                o.a = static_cast<std::uint8_t>(rm);
                if (mod == 3)
                    store(rm == SP ? h_push_sp : h_push_r16);
                else
                    store(h_push_m);
                break;
            }
            break;
        }
        default:
            return Decoded{};  // BCD, far transfers, IRET, HLT, ports, ESC, POP CS, REP strings
        }
    }
    d.length = at;
    o.next = static_cast<std::uint16_t>(ip + at);
    return d;
}

}  // namespace

void Cpu8086::set_block_cache(bool on)
{
    if (!on && blocks_)
        drop_blocks();
    use_blocks_ = on;
}

void Cpu8086::store(std::uint32_t linear, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size != 0) {
        linear &= address_mask;
        std::size_t run = std::min<std::size_t>(size, memory_size - linear);
        std::memcpy(memory_.get() + linear, bytes, run);
        code_written(linear, static_cast<std::uint32_t>(run));
        bytes += run;
        size -= run;
        linear += static_cast<std::uint32_t>(run);
    }
}

void Cpu8086::code_written(std::uint32_t linear, std::uint32_t size)
{
    if (!blocks_ || size == 0)
        return;
    BlockCache& cache = *blocks_;
    std::uint32_t first = linear >> page_shift, last = (linear + size - 1) >> page_shift;
    for (std::uint32_t page = first; page <= last; ++page) {
        std::vector<Block*>& list = cache.pages[page & (page_total - 1)];
        if (list.empty())
            continue;
        for (Block* b : list) {
            if (b->count == Block::dropped)
                continue;
            b->count = Block::dropped;
            if (cache.table[b->linear] == b)
                cache.table[b->linear] = nullptr;
        }
        list.clear();
        // No valid block has a byte here any more.
        std::uint8_t* marks = marks_ + ((page & (page_total - 1)) << page_shift);
        for (unsigned i = 0; i < (1u << page_shift); ++i)
            marks[i] = static_cast<std::uint8_t>(marks[i] & ~mark_code);
    }
}

void Cpu8086::drop_blocks()
{
    BlockCache& cache = *blocks_;
    for (unsigned i = 0; i < cache.blocks_used; ++i) {
        Block& b = cache.blocks[i];
        if (b.count != Block::dropped && cache.table[b.linear] == &b)
            cache.table[b.linear] = nullptr;
        b.count = Block::dropped;
        for (unsigned k = 0; k < b.page_count; ++k) {
            std::vector<Block*>& list = cache.pages[b.pages[k]];
            if (list.empty())
                continue;
            list.clear();
            std::uint8_t* marks = marks_ + (static_cast<std::uint32_t>(b.pages[k]) << page_shift);
            for (unsigned j = 0; j < (1u << page_shift); ++j)
                marks[j] = static_cast<std::uint8_t>(marks[j] & ~mark_code);
        }
    }
    cache.blocks_used = 0;
    cache.ops_used = 0;
    ++cache.generation;
}

void Cpu8086::enter_checked(State& s, std::uint8_t number, std::uint16_t return_ip)
{
    std::uint32_t ss = static_cast<std::uint32_t>(s.seg[SS]) << 4;
    std::uint16_t sp = static_cast<std::uint16_t>(s.r.w[SP] - 6);
    enter_on(s, memory_.get(), number, return_ip);
    for (unsigned i = 0; i < 6; ++i) {
        std::uint32_t a = (ss + static_cast<std::uint16_t>(sp + i)) & address_mask;
        if (marks_[a] & mark_code)
            code_written(a, 1);
    }
}

// Decodes the block at CS:IP, or with `single` its first instruction alone (cached nowhere);
// nullptr when the engine cannot run that instruction. A block goes on through direct JMPs and
// CALLs: a JMP needs no operation, a CALL leaves the push of its return address.
Block* Cpu8086::build_block(std::uint16_t cs, std::uint16_t ip, bool single)
{
    BlockCache& cache = *blocks_;
    std::uint8_t* const mem = memory_.get();
    const std::uint32_t cs_base = static_cast<std::uint32_t>(cs) << 4;
    constexpr unsigned max_length = BlockCache::max_length;
    if (!single && (cache.ops_used + max_length + 1 > BlockCache::max_ops || cache.blocks_used == BlockCache::max_blocks))
        drop_blocks();
    Op* ops = single ? cache.single_ops : cache.ops.get() + cache.ops_used;
    Block& b = single ? cache.single : cache.blocks[cache.blocks_used];
    const unsigned limit = single ? 1 : max_length;

    Decoded info[max_length];
    unsigned index_of[max_length];           // each operation's instruction
    std::uint16_t starts[max_length], lengths[max_length];
    std::uint16_t pages[4];
    unsigned page_count = 0;
    unsigned n = 0, count = 0;  // operations and instructions
    std::uint16_t at = ip;
    bool ended = false;
    while (count < limit) {
        std::uint32_t lin = (cs_base + at) & address_mask;
        if (count != 0 && (marks_[lin] & (mark_breakpoint | mark_fence)))
            break;
        Op o;
        Decoded d = decode(mem, cs, at, o);
        if (d.length == 0)
            break;
        if (!single) {
            // The pages of its bytes: at most four for a block.
            std::uint16_t mine[4];
            unsigned my_count = page_count;
            std::copy(pages, pages + page_count, mine);
            bool fits = true;
            for (unsigned i = 0; i < d.length && fits; ++i) {
                auto page = static_cast<std::uint16_t>(((cs_base + static_cast<std::uint16_t>(at + i)) & address_mask) >> page_shift);
                if (std::find(mine, mine + my_count, page) == mine + my_count) {
                    if (my_count == 4)
                        fits = false;
                    else
                        mine[my_count++] = page;
                }
            }
            if (!fits)
                break;
            std::copy(mine, mine + my_count, pages);
            page_count = my_count;
        }
        starts[count] = at;
        lengths[count] = static_cast<std::uint16_t>(d.length);
        bool jump = d.full == h_jmp, call = d.full == h_call;
        if (jump || call) {
            // On at the target.
            if (call) {
                o.imm2 = o.next;
                o.next = o.imm;
                d.full = d.lean = d.lazy = h_push_next;
                d.ends = false;
                d.reads = 0;
                d.leaves = true;
                ops[n] = o;
                info[n] = d;
                index_of[n++] = count;
            }
            at = o.imm;
            ++count;
            continue;
        }
        bool conditional = (d.full >= h_jcc_0 && d.full <= h_jcc_15) || d.full == h_loop || d.full == h_loopz ||
                           d.full == h_loopnz;
        std::uint16_t go_on = o.next;
        if (!single && conditional) {
            // A jump back is a loop's, mostly taken: the block goes on at its target and leaves
            // when it is not taken. A jump forward goes on along the fall-through and leaves
            // when it is taken.
            bool back = static_cast<std::int16_t>(o.imm - o.next) < 0;
            Handler h = d.full;
            if (h >= h_jcc_0 && h <= h_jcc_15)
                h = static_cast<Handler>(h_jside_0 + ((h - h_jcc_0) ^ (back ? 1 : 0)));
            else
                h = static_cast<Handler>(h_loop_side + (h - h_loop) + (back ? 3 : 0));
            if (back) {
                go_on = o.imm;
                o.imm = o.next;
            }
            d.full = d.lean = d.lazy = h;
            d.ends = false;
            d.leaves = true;
        }
        ops[n] = o;
        info[n] = d;
        index_of[n++] = count++;
        at = go_on;
        if (d.ends) {
            ended = true;
            break;
        }
    }
    if (count == 0)
        return nullptr;
    if (!ended) {
        Op& cut = ops[n];
        cut = Op{};
        cut.ip = cut.next = at;
        cut.run = handler_labels[single ? h_cut_single : h_cut];
        cut.link = cut.link2 = &cache.none;
    }
    // Which flags each instruction must work out: those a later one reads before setting them, and
    // those the block's end sees. Flags seen only where the block may be left in its middle are
    // worked out there, from the operands their lazy instruction kept.
    Mode modes[max_length];
    std::uint16_t live = arith_flags, seen_on_leaving = 0;
    for (unsigned i = n; i-- > 0;) {
        const Decoded& d = info[i];
        if (d.leaves)
            seen_on_leaving = arith_flags;
        modes[i] = (live & d.writes) ? FULL : (seen_on_leaving & d.writes) ? LAZY : LEAN;
        if (modes[i] == LAZY && d.lazy == d.full)
            modes[i] = FULL;
        live = static_cast<std::uint16_t>((live & ~d.writes) | d.reads);
        seen_on_leaving = static_cast<std::uint16_t>(seen_on_leaving & ~d.writes);
    }
    // One lazy instruction's operands are kept at a time: one whose flags are partly seen past
    // the next works them out after all. Then each way out learns which flags it owes.
    for (bool again = true; again;) {
        again = false;
        int pending = -1;
        std::uint16_t pending_mask = 0;
        for (unsigned i = 0; i < n; ++i) {
            const Decoded& d = info[i];
            // (Reading a pending flag cannot happen after the analysis above; setting one perhaps
            // leaves it unknown which instruction's it is.)
            if ((d.reads & pending_mask) || (modes[i] == LAZY && (pending_mask & ~d.writes)) ||
                (d.maybe & ~d.writes & pending_mask)) {
                modes[pending] = FULL;
                again = true;
            }
            if (modes[i] == LAZY) {
                pending = static_cast<int>(i);
                pending_mask = d.writes;
            } else {
                pending_mask = static_cast<std::uint16_t>(pending_mask & ~d.writes);
            }
        }
    }
    std::uint16_t pending_mask = 0;
    for (unsigned i = 0; i < n; ++i) {
        const Decoded& d = info[i];
        pending_mask = modes[i] == LAZY ? d.writes : static_cast<std::uint16_t>(pending_mask & ~d.writes);
        ops[i].link = ops[i].link2 = &cache.none;
        if (d.leaves && !d.ends)
            ops[i].lazy = pending_mask;
    }
    for (unsigned i = 0; i < n; ++i) {
        const Decoded& d = info[i];
        ops[i].run = handler_labels[modes[i] == FULL ? d.full : modes[i] == LEAN ? d.lean : d.lazy];
        ops[i].rest = static_cast<std::uint8_t>(count - 1 - index_of[i]);
    }
    b.key = (static_cast<std::uint32_t>(cs) << 16) | ip;
    b.linear = (cs_base + ip) & address_mask;
    b.count = count;
    b.ops = ops;
    if (single)
        return &b;

    b.page_count = static_cast<std::uint8_t>(page_count);
    std::copy(pages, pages + page_count, b.pages);
    for (unsigned k = 0; k < page_count; ++k)
        cache.pages[pages[k]].push_back(&b);
    for (unsigned i = 0; i < count; ++i)
        for (unsigned k = 0; k < lengths[i]; ++k)
            marks_[(cs_base + static_cast<std::uint16_t>(starts[i] + k)) & address_mask] |= mark_code;
    cache.table[b.linear] = &b;
    cache.ops_used += n + 1;
    ++cache.blocks_used;
    return &b;
}

Stop Cpu8086::execute_blocks(std::uint64_t budget)
{
    static const void* const labels[handler_count] = {
#define H(name) &&h_##name,
        HANDLERS(H)
#undef H
    };
    handler_labels = labels;
    if (!blocks_)
        blocks_ = std::make_unique<BlockCache>();
    BlockCache& cache = *blocks_;

    State local = *state_;
    State& s = local;
    std::uint16_t* const w = s.r.w;
    std::uint8_t* const rb = s.r.b;
    std::uint16_t& f = s.flags;
    std::uint8_t* const mem = memory_.get();
    const std::uint8_t* const marks = marks_;
    // Each segment's base, and the highest offset of a word there that neither wraps in the
    // segment nor runs past 1 MB.
    std::uint32_t sb[4], wlim[4];
#define new_base(n)                                                                 \
    do {                                                                            \
        sb[n] = static_cast<std::uint32_t>(s.seg[n]) << 4;                          \
        wlim[n] = std::min<std::uint32_t>(0xFFFE, address_mask - 1 - sb[n]);        \
    } while (0)
#define new_bases()                         \
    do {                                    \
        for (unsigned i_ = 0; i_ < 4; ++i_) \
            new_base(i_);                   \
    } while (0)
    new_bases();
    std::uint16_t ip = s.ip;
    Block* const* const table = cache.table.get();
    std::uint32_t code_key = 0;  // CS << 16, brought up to date at each full lookup
    std::uint64_t executed = 0, slice = 0, left = 0;
    Op* op = nullptr;
    Block** patch = nullptr;  // the link of the transfer that led to the lookup under way
    std::uint16_t ea_off = 0;
    std::uint32_t ea_lin = 0;
    unsigned ea_seg = DS;
    // The operands of the last lazy instruction (see settle).
    const Op* lazy_op = nullptr;
    unsigned lazy_a = 0, lazy_b = 0;
    Stop result = Stop::LIMIT;

    // ---- the steps of the handlers ----
#define NEXT()            \
    do {                  \
        ++op;             \
        goto* op->run;    \
    } while (0)
    // On to the block at `ip` through `link`, or through the lookup.
#define FOLLOW(link)                                               \
    do {                                                           \
        Block* to_ = (link);                                       \
        if (to_->count <= left) [[likely]] {                       \
            left -= to_->count;                                    \
            op = to_->ops;                                         \
            goto* op->run;                                         \
        }                                                          \
        patch = &(link);                                           \
        goto dispatch;                                             \
    } while (0)
    // On to the block at `ip` in this code segment, found in the table.
#define LOOK_UP()                                                                          \
    do {                                                                                   \
        Block* to_ = table[(sb[CS] + ip) & address_mask];                                  \
        if (to_ && to_->key == (code_key | ip) && to_->count <= left) [[likely]] {         \
            left -= to_->count;                                                            \
            op = to_->ops;                                                                 \
            goto* op->run;                                                                 \
        }                                                                                  \
        goto dispatch;                                                                     \
    } while (0)
    // The memory operand; [BP+disp] in SS has a form of its own.
#define EA()                                                                                    \
    do {                                                                                        \
        ea_seg = op->seg;                                                                       \
        ea_off = static_cast<std::uint16_t>(w[op->base] + w[op->index] + op->imm);               \
        s.last_ea = ea_off;                                                                     \
        ea_lin = sb[ea_seg] + ea_off;                                                           \
    } while (0)
#define EA_BP()                                                   \
    do {                                                          \
        ea_seg = SS;                                              \
        ea_off = static_cast<std::uint16_t>(w[BP] + op->imm);     \
        s.last_ea = ea_off;                                       \
        ea_lin = sb[SS] + ea_off;                                 \
    } while (0)
    // A word wholly inside its segment and memory: one access.
#define WORD_OK() (ea_off <= wlim[ea_seg])
#define RD8() static_cast<unsigned>(mem[ea_lin & address_mask])
#define RD16()                                                                   \
    ({                                                                           \
        unsigned rv_;                                                            \
        if (WORD_OK()) [[likely]] {                                              \
            std::uint16_t x_;                                                    \
            std::memcpy(&x_, mem + ea_lin, 2);                                   \
            rv_ = x_;                                                            \
        } else {                                                                 \
            rv_ = word_at(mem, ea_lin, ea_off);                                  \
        }                                                                        \
        rv_;                                                                     \
    })
    // Stores drop the blocks they write over; `hit` follows such a store. In a block's middle a
    // store is its handler's last step, and the block ends after it: the rest may be stale.
#define STORE_AT(address, v, hit)                              \
    do {                                                       \
        std::uint32_t wa_ = (address);                         \
        mem[wa_] = static_cast<std::uint8_t>(v);               \
        if (marks[wa_] & mark_code) [[unlikely]] {             \
            code_written(wa_, 1);                              \
            hit;                                               \
        }                                                      \
    } while (0)
#define STORE16(v, hit)                                                                   \
    do {                                                                                  \
        unsigned wv_ = (v);                                                               \
        if (WORD_OK()) [[likely]] {                                                       \
            std::uint16_t x_ = static_cast<std::uint16_t>(wv_), m_;                       \
            std::memcpy(mem + ea_lin, &x_, 2);                                            \
            std::memcpy(&m_, marks + ea_lin, 2);                                          \
            if (m_ & (mark_code * 0x101u)) [[unlikely]] {                                 \
                code_written(ea_lin, 2);                                                  \
                hit;                                                                      \
            }                                                                             \
        } else {                                                                          \
            std::uint32_t lo_ = ea_lin & address_mask;                                    \
            std::uint32_t hi_ = (ea_lin - ea_off + static_cast<std::uint16_t>(ea_off + 1)) & address_mask; \
            mem[lo_] = static_cast<std::uint8_t>(wv_);                                    \
            mem[hi_] = static_cast<std::uint8_t>(wv_ >> 8);                               \
            if ((marks[lo_] | marks[hi_]) & mark_code) [[unlikely]] {                     \
                code_written(lo_, 1);                                                     \
                code_written(hi_, 1);                                                     \
                hit;                                                                      \
            }                                                                             \
        }                                                                                 \
    } while (0)
#define WR8(v) STORE_AT(ea_lin & address_mask, (v), goto leave_written)
#define WR16(v) STORE16((v), goto leave_written)
#define STACK_TOP()                                    \
    do {                                               \
        w[SP] = static_cast<std::uint16_t>(w[SP] - 2); \
        ea_off = w[SP];                                \
        ea_seg = SS;                                   \
        ea_lin = sb[SS] + ea_off;                      \
    } while (0)
#define PUSH(v)                 \
    do {                        \
        unsigned pv_ = (v);     \
        STACK_TOP();            \
        WR16(pv_);              \
    } while (0)
    // A push as a block ends: nothing of the block is left to be stale.
#define PUSH_LAST(v)                \
    do {                            \
        unsigned pv_ = (v);         \
        STACK_TOP();                \
        STORE16(pv_, (void)0);      \
    } while (0)
#define POP()                                                      \
    ({                                                             \
        ea_seg = SS;                                               \
        ea_off = w[SP];                                            \
        ea_lin = sb[SS] + ea_off;                                  \
        unsigned pv_ = RD16();                                     \
        w[SP] = static_cast<std::uint16_t>(w[SP] + 2);             \
        pv_;                                                       \
    })

    for (;;) {
        if (executed >= budget)
            break;
        if (stop_requested_.load(std::memory_order_relaxed)) {
            stop_ = {Stop::REQUESTED, 0, s.seg[CS], ip, ip};
            result = Stop::REQUESTED;
            slice = left = 0;
            goto stopped;
        }
        if (f & TF) {
            // Single steps with their traps: the interpreter's, for the rest of the run, which
            // needs no blocks to keep up to date.
            drop_blocks();
            count_ += executed;
            s.ip = ip;
            *state_ = local;
            return execute(budget - executed);
        }
        slice = std::min<std::uint64_t>(budget - executed, 0x10000);
        left = slice;
    dispatch:
        if (left == 0 || (f & TF)) [[unlikely]] {
            patch = nullptr;
            executed += slice - left;
            continue;
        }
        {
            std::uint32_t lin = (sb[CS] + ip) & address_mask;
            code_key = static_cast<std::uint32_t>(s.seg[CS]) << 16;
            std::uint32_t key = code_key | ip;
            Block* b = cache.table[lin];
            if (!b || b->key != key) [[unlikely]] {
                b = nullptr;
                unsigned mark = marks[lin];
                if (mark & mark_fence) {
                    stop_ = {Stop::FENCE, 0, s.seg[CS], ip, ip};
                    result = Stop::FENCE;
                    goto stopped;
                }
                if (mark & mark_breakpoint) {
                    // The run's first instruction passes its breakpoint.
                    if (executed != 0 || left != slice) {
                        stop_ = {Stop::BREAKPOINT, 0, s.seg[CS], ip, ip};
                        result = Stop::BREAKPOINT;
                        goto stopped;
                    }
                } else if (left > 1) {
                    // (A debugger's step runs a single instruction instead.)
                    std::uint32_t generation = cache.generation;
                    b = build_block(s.seg[CS], ip, false);
                    if (cache.generation != generation)
                        patch = nullptr;  // the op it pointed into is gone
                }
            }
            if (b) {
                if (patch)
                    *patch = b;
                patch = nullptr;
                if (b->count <= left) [[likely]] {
                    left -= b->count;
                    op = b->ops;
                    goto* op->run;
                }
            }
            patch = nullptr;
            // One instruction alone: near the end of the budget, or at a breakpoint passed.
            b = build_block(s.seg[CS], ip, true);
            if (b) {
                left -= 1;
                op = b->ops;
                goto* op->run;
            }
            // One the interpreter runs. Its rare instructions look after the blocks they write
            // over; a far CALL through memory pushes here, checked after it. An instruction
            // behind a run of prefixes, which may be anything, runs with no blocks left.
            unsigned prefixes = 0;
            while (prefixes < 15 && is_prefix(mem[(sb[CS] + static_cast<std::uint16_t>(ip + prefixes)) & address_mask]))
                ++prefixes;
            if (prefixes == 15)
                drop_blocks();
            s.ip = ip;
            *state_ = local;
            std::uint64_t before = count_;
            Stop stop = execute(1);
            std::uint64_t done = count_ - before;
            count_ = before;
            const std::uint16_t sp_before = w[SP];
            local = *state_;
            ip = s.ip;
            new_bases();
            for (auto sp = w[SP]; sp != sp_before && static_cast<std::uint16_t>(sp_before - sp) <= 6; ++sp) {
                std::uint32_t pushed = (sb[SS] + sp) & address_mask;
                if (marks[pushed] & mark_code)
                    code_written(pushed, 1);
            }
            left -= done;
            if (stop != Stop::LIMIT) {
                result = stop;
                goto stopped;  // with the interpreter's state and stop
            }
            goto dispatch;
        }

    leave_written:
        // The rest of the block may be stale: on from the next instruction, decoded again.
        if (op->lazy)
            f = settle(*lazy_op, lazy_a, lazy_b, f, op->lazy);
        ip = op->next;
        left += op->rest;
        goto dispatch;

        // ---- the handlers ----
    h_cut:
        ip = op->ip;
        FOLLOW(op->link);
    h_cut_single:
        ip = op->ip;
        goto dispatch;

    // The lazy forms keep the operands, and which instruction, for settle().
#define KEEP(MODE, x, y)                        \
    do {                                        \
        if constexpr (MODE == LAZY) {           \
            lazy_a = (x);                       \
            lazy_b = (y);                       \
            lazy_op = op;                       \
        }                                       \
    } while (0)
#define ALU_BODY(n, W, MODE, x, y, keep_result)                                    \
    {                                                                              \
        unsigned x_ = (x), y_ = (y);                                               \
        KEEP(MODE, x_, y_);                                                        \
        unsigned r_ = alu_do<n, W, MODE == FULL>(x_, y_, f);                       \
        if constexpr (n < 7)                                                       \
            keep_result;                                                           \
        NEXT();                                                                    \
    }
#define ALU_HANDLERS(n, F, MODE)                                                                  \
    h_alu_rr16_##n##_##F:                                                                         \
        ALU_BODY(n, true, MODE, w[op->a], w[op->b], w[op->a] = static_cast<std::uint16_t>(r_))    \
    h_alu_rr8_##n##_##F:                                                                          \
        ALU_BODY(n, false, MODE, rb[op->a], rb[op->b], rb[op->a] = static_cast<std::uint8_t>(r_)) \
    h_alu_rm16_##n##_##F:                                                                         \
        EA();                                                                                     \
        ALU_BODY(n, true, MODE, w[op->a], RD16(), w[op->a] = static_cast<std::uint16_t>(r_))      \
    h_alu_rm8_##n##_##F:                                                                          \
        EA();                                                                                     \
        ALU_BODY(n, false, MODE, rb[op->a], RD8(), rb[op->a] = static_cast<std::uint8_t>(r_))     \
    h_alu_mr16_##n##_##F:                                                                         \
        EA();                                                                                     \
        ALU_BODY(n, true, MODE, RD16(), w[op->b], WR16(r_))                                       \
    h_alu_mr8_##n##_##F:                                                                          \
        EA();                                                                                     \
        ALU_BODY(n, false, MODE, RD8(), rb[op->b], WR8(r_))                                       \
    h_alu_ri16_##n##_##F:                                                                         \
        ALU_BODY(n, true, MODE, w[op->a], op->imm, w[op->a] = static_cast<std::uint16_t>(r_))     \
    h_alu_ri8_##n##_##F:                                                                          \
        ALU_BODY(n, false, MODE, rb[op->a], op->imm, rb[op->a] = static_cast<std::uint8_t>(r_))   \
    h_alu_mi16_##n##_##F:                                                                         \
        EA();                                                                                     \
        ALU_BODY(n, true, MODE, RD16(), op->imm2, WR16(r_))                                       \
    h_alu_mi8_##n##_##F:                                                                          \
        EA();                                                                                     \
        ALU_BODY(n, false, MODE, RD8(), op->imm2, WR8(r_))                                        \
    h_alu_rb16_##n##_##F:                                                                         \
        EA_BP();                                                                                  \
        ALU_BODY(n, true, MODE, w[op->a], RD16(), w[op->a] = static_cast<std::uint16_t>(r_))      \
    h_alu_br16_##n##_##F:                                                                         \
        EA_BP();                                                                                  \
        ALU_BODY(n, true, MODE, RD16(), w[op->b], WR16(r_))
#define ALU_OP_HANDLERS(n) ALU_HANDLERS(n, F, FULL) ALU_HANDLERS(n, N, LEAN) ALU_HANDLERS(n, L, LAZY)
        ALU_OP_HANDLERS(0) ALU_OP_HANDLERS(1) ALU_OP_HANDLERS(2) ALU_OP_HANDLERS(3) ALU_OP_HANDLERS(4)
        ALU_OP_HANDLERS(5) ALU_OP_HANDLERS(6) ALU_OP_HANDLERS(7) ALU_OP_HANDLERS(8)
#undef ALU_OP_HANDLERS
#undef ALU_HANDLERS
#undef ALU_BODY

#define INCDEC_HANDLERS(d, F, MODE)                                                               \
    h_incdec_r16_##d##_##F: {                                                                     \
        unsigned x_ = w[op->a];                                                                   \
        KEEP(MODE, x_, 0u);                                                                       \
        w[op->a] = static_cast<std::uint16_t>(incdec_do<d, true, MODE == FULL>(x_, f));           \
        NEXT();                                                                                   \
    }                                                                                             \
    h_incdec_r8_##d##_##F: {                                                                      \
        unsigned x_ = rb[op->a];                                                                  \
        KEEP(MODE, x_, 0u);                                                                       \
        rb[op->a] = static_cast<std::uint8_t>(incdec_do<d, false, MODE == FULL>(x_, f));          \
        NEXT();                                                                                   \
    }                                                                                             \
    h_incdec_m16_##d##_##F: {                                                                     \
        EA();                                                                                     \
        unsigned x_ = RD16();                                                                     \
        KEEP(MODE, x_, 0u);                                                                       \
        WR16((incdec_do<d, true, MODE == FULL>(x_, f)));                                          \
        NEXT();                                                                                   \
    }                                                                                             \
    h_incdec_m8_##d##_##F: {                                                                      \
        EA();                                                                                     \
        unsigned x_ = RD8();                                                                      \
        KEEP(MODE, x_, 0u);                                                                       \
        WR8((incdec_do<d, false, MODE == FULL>(x_, f)));                                          \
        NEXT();                                                                                   \
    }
        INCDEC_HANDLERS(0, F, FULL) INCDEC_HANDLERS(0, N, LEAN) INCDEC_HANDLERS(0, L, LAZY)
        INCDEC_HANDLERS(1, F, FULL) INCDEC_HANDLERS(1, N, LEAN) INCDEC_HANDLERS(1, L, LAZY)
#undef INCDEC_HANDLERS
#undef KEEP

    h_mov_rr16:
        w[op->a] = w[op->b];
        NEXT();
    h_mov_rr8:
        rb[op->a] = rb[op->b];
        NEXT();
    h_mov_rm16:
        EA();
        w[op->a] = static_cast<std::uint16_t>(RD16());
        NEXT();
    h_mov_rm8:
        EA();
        rb[op->a] = static_cast<std::uint8_t>(RD8());
        NEXT();
    h_mov_mr16:
        EA();
        WR16(w[op->b]);
        NEXT();
    h_mov_mr8:
        EA();
        WR8(rb[op->b]);
        NEXT();
        // AL and AX to and from a direct address, which (no ModR/M) is not a last address.
#define EA_DIRECT()                      \
    do {                                 \
        ea_seg = op->seg;                \
        ea_off = op->imm;                \
        ea_lin = sb[ea_seg] + ea_off;    \
    } while (0)
    h_mov_ad8:
        EA_DIRECT();
        rb[0] = static_cast<std::uint8_t>(RD8());
        NEXT();
    h_mov_ad16:
        EA_DIRECT();
        w[AX] = static_cast<std::uint16_t>(RD16());
        NEXT();
    h_mov_da8:
        EA_DIRECT();
        WR8(rb[0]);
        NEXT();
    h_mov_da16:
        EA_DIRECT();
        WR16(w[AX]);
        NEXT();
#undef EA_DIRECT
    h_mov_rb16:
        EA_BP();
        w[op->a] = static_cast<std::uint16_t>(RD16());
        NEXT();
    h_mov_rb8:
        EA_BP();
        rb[op->a] = static_cast<std::uint8_t>(RD8());
        NEXT();
    h_mov_br16:
        EA_BP();
        WR16(w[op->b]);
        NEXT();
    h_mov_br8:
        EA_BP();
        WR8(rb[op->b]);
        NEXT();
    h_mov_ri16:
        w[op->a] = op->imm;
        NEXT();
    h_mov_ri8:
        rb[op->a] = static_cast<std::uint8_t>(op->imm);
        NEXT();
    h_mov_mi16:
        EA();
        WR16(op->imm2);
        NEXT();
    h_mov_mi8:
        EA();
        WR8(op->imm2);
        NEXT();
    h_mov_rs:
        w[op->a] = s.seg[op->b];
        NEXT();
    h_mov_ms:
        EA();
        WR16(s.seg[op->b]);
        NEXT();
    h_mov_sr:
        s.seg[op->a] = w[op->b];
        new_base(op->a);
        NEXT();
    h_mov_sm:
        EA();
        s.seg[op->a] = static_cast<std::uint16_t>(RD16());
        new_base(op->a);
        NEXT();
    h_lea:
        EA();
        w[op->a] = ea_off;
        NEXT();
    h_load_far: {
        EA();
        w[op->a] = static_cast<std::uint16_t>(RD16());
        auto high = static_cast<std::uint16_t>(ea_off + 2);
        s.seg[op->extra] = static_cast<std::uint16_t>(word_at(mem, sb[ea_seg] + high, high));
        new_base(op->extra);
        NEXT();
    }
    h_xchg_rr16:
        std::swap(w[op->a], w[op->b]);
        NEXT();
    h_xchg_rr8:
        std::swap(rb[op->a], rb[op->b]);
        NEXT();
    h_xchg_rm16: {
        EA();
        unsigned v = RD16(), old = w[op->a];
        w[op->a] = static_cast<std::uint16_t>(v);
        WR16(old);
        NEXT();
    }
    h_xchg_rm8: {
        EA();
        unsigned v = RD8(), old = rb[op->a];
        rb[op->a] = static_cast<std::uint8_t>(v);
        WR8(old);
        NEXT();
    }
    h_push_r16:
        PUSH(w[op->a]);
        NEXT();
    h_push_sp:  // the value after the decrement
        STACK_TOP();
        WR16(w[SP]);
        NEXT();
    h_push_s:
        PUSH(s.seg[op->a]);
        NEXT();
    h_push_m: {
        EA();
        unsigned v = RD16();
        PUSH(v);
        NEXT();
    }
    h_pop_r16: {
        unsigned v = POP();
        w[op->a] = static_cast<std::uint16_t>(v);
        NEXT();
    }
    h_pop_s:
        s.seg[op->a] = static_cast<std::uint16_t>(POP());
        new_base(op->a);
        NEXT();
    h_pop_m: {
        // The operand's address is worked out after SP has moved past the word.
        unsigned v = POP();
        EA();
        WR16(v);
        NEXT();
    }
    h_pushf:
        PUSH(f);
        NEXT();
    h_cbw:
        w[AX] = static_cast<std::uint16_t>(static_cast<std::int8_t>(rb[0]));
        NEXT();
    h_cwd:
        w[DX] = (w[AX] & 0x8000) ? 0xFFFF : 0;
        NEXT();
    h_lahf:
        rb[1] = static_cast<std::uint8_t>(f);
        NEXT();
    h_sahf:
        f = static_cast<std::uint16_t>((f & 0xFF00) | (rb[1] & 0xD5) | 0x02);
        NEXT();
    h_clc:
        f &= static_cast<std::uint16_t>(~CF);
        NEXT();
    h_stc:
        f |= CF;
        NEXT();
    h_cmc:
        f ^= CF;
        NEXT();
    h_cld:
        f &= static_cast<std::uint16_t>(~DF);
        NEXT();
    h_std:
        f |= DF;
        NEXT();
    h_cli:
        f &= static_cast<std::uint16_t>(~IF);
        NEXT();
    h_sti:
        f |= IF;
        NEXT();
    h_nop:
        NEXT();
    h_salc:
        rb[0] = (f & CF) ? 0xFF : 0x00;
        NEXT();
    h_xlat:
        rb[0] = mem[(sb[op->seg] + static_cast<std::uint16_t>(w[BX] + rb[0])) & address_mask];
        NEXT();
    h_not_r16:
        w[op->a] = static_cast<std::uint16_t>(~w[op->a]);
        NEXT();
    h_not_r8:
        rb[op->a] = static_cast<std::uint8_t>(~rb[op->a]);
        NEXT();
    h_not_m16:
        EA();
        WR16(~RD16());
        NEXT();
    h_not_m8:
        EA();
        WR8(~RD8());
        NEXT();
    h_neg_r16:
        w[op->a] = static_cast<std::uint16_t>(alu<true>(5, 0, w[op->a], f));
        NEXT();
    h_neg_r8:
        rb[op->a] = static_cast<std::uint8_t>(alu<false>(5, 0, rb[op->a], f));
        NEXT();
    h_neg_m16:
        EA();
        WR16(alu<true>(5, 0, RD16(), f));
        NEXT();
    h_neg_m8:
        EA();
        WR8(alu<false>(5, 0, RD8(), f));
        NEXT();
    h_muldiv_r16:
        if (multiply_divide<true>(w, rb, f, op->sub, w[op->a], op->extra)) [[unlikely]]
            goto divide_fault;
        NEXT();
    h_muldiv_r8:
        if (multiply_divide<false>(w, rb, f, op->sub, rb[op->a], op->extra)) [[unlikely]]
            goto divide_fault;
        NEXT();
    h_muldiv_m16:
        EA();
        if (multiply_divide<true>(w, rb, f, op->sub, RD16(), op->extra)) [[unlikely]]
            goto divide_fault;
        NEXT();
    h_muldiv_m8:
        EA();
        if (multiply_divide<false>(w, rb, f, op->sub, RD8(), op->extra)) [[unlikely]]
            goto divide_fault;
        NEXT();
#define MULDIV16(name, n)                                                               \
    h_##name##_r16:                                                                     \
        if (multiply_divide<true>(w, rb, f, n, w[op->a], false)) [[unlikely]]           \
            goto divide_fault;                                                          \
        NEXT();                                                                         \
    h_##name##_m16:                                                                     \
        EA();                                                                           \
        if (multiply_divide<true>(w, rb, f, n, RD16(), false)) [[unlikely]]             \
            goto divide_fault;                                                          \
        NEXT();
        MULDIV16(mul, 4) MULDIV16(imul, 5) MULDIV16(div, 6) MULDIV16(idiv, 7)
#undef MULDIV16
        // Shifts by one: SHL, SHR and SAR, with their flags and without.
    h_shl1_r16_F: {
        unsigned a = w[op->a], r = (a << 1) & 0xFFFF, cf = a >> 15;
        w[op->a] = static_cast<std::uint16_t>(r);
        f = static_cast<std::uint16_t>((f & ~arith_flags) | szp16(r) | cf | ((((r >> 15) ^ cf) & 1) << 11));
        NEXT();
    }
    h_shl1_r16_N:
        w[op->a] = static_cast<std::uint16_t>(w[op->a] << 1);
        NEXT();
    h_shr1_r16_F: {
        unsigned a = w[op->a], r = a >> 1;
        w[op->a] = static_cast<std::uint16_t>(r);
        f = static_cast<std::uint16_t>((f & ~arith_flags) | szp16(r) | (a & 1) | ((a >> 15) << 11));
        NEXT();
    }
    h_shr1_r16_N:
        w[op->a] = static_cast<std::uint16_t>(w[op->a] >> 1);
        NEXT();
    h_sar1_r16_F: {
        unsigned a = w[op->a], r = (a >> 1) | (a & 0x8000);
        w[op->a] = static_cast<std::uint16_t>(r);
        f = static_cast<std::uint16_t>((f & ~arith_flags) | szp16(r) | (a & 1));
        NEXT();
    }
    h_sar1_r16_N:
        w[op->a] = static_cast<std::uint16_t>((w[op->a] >> 1) | (w[op->a] & 0x8000));
        NEXT();
    h_shift_r16:
        w[op->a] = static_cast<std::uint16_t>(shift<true>(op->sub, w[op->a], op->extra ? rb[2] : 1, f));
        NEXT();
    h_shift_r8:
        rb[op->a] = static_cast<std::uint8_t>(shift<false>(op->sub, rb[op->a], op->extra ? rb[2] : 1, f));
        NEXT();
    h_shift_m16:
        EA();
        WR16(shift<true>(op->sub, RD16(), op->extra ? rb[2] : 1, f));
        NEXT();
    h_shift_m8:
        EA();
        WR8(shift<false>(op->sub, RD8(), op->extra ? rb[2] : 1, f));
        NEXT();

        // ---- string instructions without REP: the source may take a segment prefix ----
#define STEP(n) static_cast<std::uint16_t>((f & DF) ? -(n) : (n))
    h_movs8: {
        unsigned v = mem[(sb[op->seg] + w[SI]) & address_mask];
        std::uint32_t to = (sb[ES] + w[DI]) & address_mask;
        w[SI] = static_cast<std::uint16_t>(w[SI] + STEP(1));
        w[DI] = static_cast<std::uint16_t>(w[DI] + STEP(1));
        STORE_AT(to, v, goto leave_written);
        NEXT();
    }
    h_movs16: {
        unsigned v = word_at(mem, sb[op->seg] + w[SI], w[SI]);
        ea_off = w[DI];
        ea_seg = ES;
        ea_lin = sb[ES] + ea_off;
        w[SI] = static_cast<std::uint16_t>(w[SI] + STEP(2));
        w[DI] = static_cast<std::uint16_t>(w[DI] + STEP(2));
        WR16(v);
        NEXT();
    }
    h_cmps8:
        alu<false>(7, mem[(sb[op->seg] + w[SI]) & address_mask], mem[(sb[ES] + w[DI]) & address_mask], f);
        w[SI] = static_cast<std::uint16_t>(w[SI] + STEP(1));
        w[DI] = static_cast<std::uint16_t>(w[DI] + STEP(1));
        NEXT();
    h_cmps16:
        alu<true>(7, word_at(mem, sb[op->seg] + w[SI], w[SI]), word_at(mem, sb[ES] + w[DI], w[DI]), f);
        w[SI] = static_cast<std::uint16_t>(w[SI] + STEP(2));
        w[DI] = static_cast<std::uint16_t>(w[DI] + STEP(2));
        NEXT();
    h_stos8: {
        std::uint32_t to = (sb[ES] + w[DI]) & address_mask;
        w[DI] = static_cast<std::uint16_t>(w[DI] + STEP(1));
        STORE_AT(to, rb[0], goto leave_written);
        NEXT();
    }
    h_stos16:
        ea_off = w[DI];
        ea_seg = ES;
        ea_lin = sb[ES] + ea_off;
        w[DI] = static_cast<std::uint16_t>(w[DI] + STEP(2));
        WR16(w[AX]);
        NEXT();
    h_lods8:
        rb[0] = mem[(sb[op->seg] + w[SI]) & address_mask];
        w[SI] = static_cast<std::uint16_t>(w[SI] + STEP(1));
        NEXT();
    h_lods16:
        w[AX] = static_cast<std::uint16_t>(word_at(mem, sb[op->seg] + w[SI], w[SI]));
        w[SI] = static_cast<std::uint16_t>(w[SI] + STEP(2));
        NEXT();
    h_scas8:
        alu<false>(7, rb[0], mem[(sb[ES] + w[DI]) & address_mask], f);
        w[DI] = static_cast<std::uint16_t>(w[DI] + STEP(1));
        NEXT();
    h_scas16:
        alu<true>(7, w[AX], word_at(mem, sb[ES] + w[DI], w[DI]), f);
        w[DI] = static_cast<std::uint16_t>(w[DI] + STEP(2));
        NEXT();
#undef STEP

        // ---- transfers: each ends its block ----
#define JCC_HANDLER(cc)                  \
    h_jcc_##cc:                          \
        if (condition<cc>(f)) {          \
            ip = op->imm;                \
            FOLLOW(op->link);            \
        }                                \
        ip = op->next;                   \
        FOLLOW(op->link2);
        JCC_HANDLER(0) JCC_HANDLER(1) JCC_HANDLER(2) JCC_HANDLER(3) JCC_HANDLER(4) JCC_HANDLER(5)
        JCC_HANDLER(6) JCC_HANDLER(7) JCC_HANDLER(8) JCC_HANDLER(9) JCC_HANDLER(10) JCC_HANDLER(11)
        JCC_HANDLER(12) JCC_HANDLER(13) JCC_HANDLER(14) JCC_HANDLER(15)
#undef JCC_HANDLER
        // A conditional jump in a block's middle: taken, it leaves the block.
#define JSIDE_HANDLER(cc)                \
    h_jside_##cc:                        \
        if (condition<cc>(f)) {          \
            ip = op->imm;                \
            left += op->rest;            \
            FOLLOW(op->link);            \
        }                                \
        NEXT();
        JSIDE_HANDLER(0) JSIDE_HANDLER(1) JSIDE_HANDLER(2) JSIDE_HANDLER(3) JSIDE_HANDLER(4) JSIDE_HANDLER(5)
        JSIDE_HANDLER(6) JSIDE_HANDLER(7) JSIDE_HANDLER(8) JSIDE_HANDLER(9) JSIDE_HANDLER(10) JSIDE_HANDLER(11)
        JSIDE_HANDLER(12) JSIDE_HANDLER(13) JSIDE_HANDLER(14) JSIDE_HANDLER(15)
#undef JSIDE_HANDLER
        // LOOP, LOOPZ and LOOPNZ in a block's middle: leaving when taken (side), or when not
        // taken (stay: the block goes on at the target, and leaves for the fall-through).
#define LOOP_HANDLERS(name, go)                      \
    h_##name##_side:                                 \
        w[CX] = static_cast<std::uint16_t>(w[CX] - 1); \
        if (go) {                                    \
            ip = op->imm;                            \
            left += op->rest;                        \
            FOLLOW(op->link);                        \
        }                                            \
        NEXT();                                      \
    h_##name##_stay:                                 \
        w[CX] = static_cast<std::uint16_t>(w[CX] - 1); \
        if (!(go)) {                                 \
            ip = op->imm;                            \
            left += op->rest;                        \
            FOLLOW(op->link);                        \
        }                                            \
        NEXT();
        LOOP_HANDLERS(loop, w[CX] != 0)
        LOOP_HANDLERS(loopz, w[CX] != 0 && (f & ZF))
        LOOP_HANDLERS(loopnz, w[CX] != 0 && !(f & ZF))
#undef LOOP_HANDLERS
    h_push_next:  // a CALL the block went through
        PUSH(op->imm2);
        NEXT();
    h_ret:
        ip = static_cast<std::uint16_t>(POP());
        LOOK_UP();
    h_ret_n:
        ip = static_cast<std::uint16_t>(POP());
        w[SP] = static_cast<std::uint16_t>(w[SP] + op->imm);
        LOOK_UP();
    h_loop:
        w[CX] = static_cast<std::uint16_t>(w[CX] - 1);
        if (w[CX] != 0) {
            ip = op->imm;
            FOLLOW(op->link);
        }
        ip = op->next;
        FOLLOW(op->link2);
    h_loopz:
        w[CX] = static_cast<std::uint16_t>(w[CX] - 1);
        if (w[CX] != 0 && (f & ZF)) {
            ip = op->imm;
            FOLLOW(op->link);
        }
        ip = op->next;
        FOLLOW(op->link2);
    h_loopnz:
        w[CX] = static_cast<std::uint16_t>(w[CX] - 1);
        if (w[CX] != 0 && !(f & ZF)) {
            ip = op->imm;
            FOLLOW(op->link);
        }
        ip = op->next;
        FOLLOW(op->link2);
    h_jcxz:
        if (w[CX] == 0) {
            ip = op->imm;
            FOLLOW(op->link);
        }
        ip = op->next;
        FOLLOW(op->link2);
    h_jmp_r:
        ip = w[op->a];
        LOOK_UP();
    h_jmp_m:
        EA();
        ip = static_cast<std::uint16_t>(RD16());
        LOOK_UP();
    h_call_r: {
        std::uint16_t to = w[op->a];
        PUSH_LAST(op->next);
        ip = to;
        LOOK_UP();
    }
    h_call_m: {
        EA();
        auto to = static_cast<std::uint16_t>(RD16());
        PUSH_LAST(op->next);
        ip = to;
        LOOK_UP();
    }
    h_int_n:
        ip = op->next;
        if (intercepted_[op->imm]) {
            stop_ = {Stop::INTERRUPT, static_cast<std::uint8_t>(op->imm), s.seg[CS], op->ip, op->next};
            result = Stop::INTERRUPT;
            goto stopped;
        }
        enter_checked(s, static_cast<std::uint8_t>(op->imm), op->next);
        ip = s.ip;
        new_bases();
        goto dispatch;
    h_into:
        ip = op->next;
        if (f & OF) {
            if (intercepted_[4]) {
                stop_ = {Stop::INTERRUPT, 4, s.seg[CS], op->ip, op->next};
                result = Stop::INTERRUPT;
                goto stopped;
            }
            enter_checked(s, 4, op->next);
            ip = s.ip;
            new_bases();
        }
        goto dispatch;
    h_popf:
        f = normal_flags(POP());
        ip = op->next;
        goto dispatch;

    divide_fault:
        // The instruction is not done: the interrupt returns past it.
        if (op->lazy)
            f = settle(*lazy_op, lazy_a, lazy_b, f, op->lazy);
        if (intercepted_[0]) {
            ip = op->ip;
            stop_ = {Stop::DIVIDE_ERROR, 0, s.seg[CS], op->ip, op->next};
            left += op->rest + 1u;
            result = Stop::DIVIDE_ERROR;
            goto stopped;
        }
        left += op->rest;
        enter_checked(s, 0, op->next);
        ip = s.ip;
        new_bases();
        goto dispatch;
    }
    count_ += executed;
    stop_ = {Stop::LIMIT, 0, s.seg[CS], ip, ip};
    s.ip = ip;
    *state_ = local;
    return Stop::LIMIT;

stopped:
    executed += slice - left;
    count_ += executed;
    s.ip = ip;
    *state_ = local;
    return result;
}

#undef new_bases
#undef NEXT
#undef NEXT_STORE
#undef FOLLOW
#undef LOOK_UP
#undef EA
#undef RD8
#undef RD16
#undef STORE_AT
#undef STORE16
#undef STACK_TOP
#undef PUSH_LAST
#undef new_base
#undef EA_BP
#undef WORD_OK
#undef WR8
#undef WR16
#undef PUSH
#undef POP

}  // namespace velta::cpu
