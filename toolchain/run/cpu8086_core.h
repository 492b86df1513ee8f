// Internals that the engine's interpreter (cpu8086.cpp) and its block cache (cpu_blocks.cpp)
// share: the register state, the flag tables, the ALU, the memory access with the 8086's wraps.
#pragma once

#include "cpu8086.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace velta::cpu {

static_assert(std::endian::native == std::endian::little, "byte registers overlay the word registers");

namespace core {
inline constexpr std::uint32_t address_mask = memory_size - 1;
inline constexpr std::uint16_t arith_flags = CF | PF | AF | ZF | SF | OF;
inline constexpr std::uint8_t mark_breakpoint = 1;
inline constexpr std::uint8_t mark_fence = 2;
// Instructions that start on these bytes may run past the end of memory (set for good on the
// last 15 bytes and the 64 KB of marks past the end) or of the code segment (the last 15 bytes
// of the segment the engine runs in): they take the slow path, which fetches them byte by byte.
inline constexpr std::uint8_t mark_memory_end = 4;
inline constexpr std::uint8_t mark_segment_end = 8;
// mark_code (16, Cpu8086::code_mark): the byte lies in a decoded block, so a write to it drops the block.
inline constexpr std::uint8_t mark_code = 16;
inline constexpr std::uint32_t marks_size = memory_size + 0x10000;

enum Seg { ES, CS, SS, DS };
enum Word { AX, CX, DX, BX, SP, BP, SI, DI };

// SF, ZF and PF of a byte result.
inline constexpr std::array<std::uint8_t, 256> szp_table = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned bits = 0;
        for (unsigned b = v; b; b >>= 1)
            bits += b & 1;
        table[v] = static_cast<std::uint8_t>(((bits & 1) ? 0 : PF) | (v == 0 ? ZF : 0) | (v & 0x80 ? SF : 0));
    }
    return table;
}();

inline std::uint16_t szp8(unsigned v) { return szp_table[v & 0xFF]; }
// SF, ZF and PF of every word result: one load instead of three tests.
inline constexpr std::array<std::uint8_t, 0x10000> szp16_table = [] {
    std::array<std::uint8_t, 0x10000> table{};
    for (unsigned v = 0; v < 0x10000; ++v)
        table[v] = static_cast<std::uint8_t>((szp_table[v & 0xFF] & PF) | (v == 0 ? ZF : 0) | (v & 0x8000 ? SF : 0));
    return table;
}();
inline std::uint16_t szp16(unsigned v) { return szp16_table[v & 0xFFFF]; }

// What the flags register holds after a load: bits 12-15 and 1 are fixed at one, 3 and 5 at zero.
inline std::uint16_t normal_flags(unsigned value) { return static_cast<std::uint16_t>((value & 0x0FD5) | 0xF002); }

template <bool W> struct Width {
    static constexpr unsigned mask = W ? 0xFFFF : 0xFF;
    static constexpr unsigned sign = W ? 0x8000 : 0x80;
    static std::uint16_t szp(unsigned v) { return W ? szp16(v) : szp8(v); }
};

#if defined(__x86_64__) && defined(__GNUC__)
// An x86 host's ADD, ADC, SUB, SBB, INC and DEC of a byte or a word set CF, PF, AF, ZF, SF and OF
// as the 8086's do; LAHF reads five of them out in the 8086's places and SETO the sixth.
#define HOST_FLAGS 1
#define host_arith(pre, insn)                                                                   \
    do {                                                                                        \
        if constexpr (W)                                                                        \
            asm(pre insn "w %w[y], %w[x]\n\tlahf\n\tseto %%al"                                  \
                : [x] "+q"(x), "=&a"(out) : [y] "q"(b), [c] "r"(carry) : "cc");                 \
        else                                                                                    \
            asm(pre insn "b %b[y], %b[x]\n\tlahf\n\tseto %%al"                                  \
                : [x] "+q"(x), "=&a"(out) : [y] "q"(b), [c] "r"(carry) : "cc");                 \
    } while (0)
#define host_step(insn)                                                                         \
    do {                                                                                        \
        if constexpr (W)                                                                        \
            asm(insn "w %w[x]\n\tlahf\n\tseto %%al" : [x] "+q"(x), "=&a"(out) : : "cc");        \
        else                                                                                    \
            asm(insn "b %b[x]\n\tlahf\n\tseto %%al" : [x] "+q"(x), "=&a"(out) : : "cc");        \
    } while (0)
// The 8086's flags from what LAHF and SETO left in EAX.
inline unsigned host_flags(unsigned out) { return ((out >> 8) & (CF | PF | AF | ZF | SF)) | ((out & 1) << 11); }
#else
#define HOST_FLAGS 0
#endif

// The eight ALU operations of the 00-3F opcodes and group 1: ADD OR ADC SBB AND SUB XOR CMP.
template <bool W> [[gnu::always_inline]] inline unsigned alu(unsigned op, unsigned a, unsigned b, std::uint16_t& f)
{
    using T = Width<W>;
#if HOST_FLAGS
    if (op != 1 && op != 4 && op != 6) {
        unsigned x = a, out, carry = f;
        switch (op) {
        case 0: host_arith("", "add"); break;
        case 2: host_arith("btl $0, %k[c]\n\t", "adc"); break;
        case 3: host_arith("btl $0, %k[c]\n\t", "sbb"); break;
        default: host_arith("", "sub"); break;  // SUB, and CMP, whose difference nobody keeps
        }
        f = static_cast<std::uint16_t>((f & ~arith_flags) | host_flags(out));
        return x & T::mask;
    }
#endif
    unsigned r, nf;
    switch (op) {
    case 0:
    case 2: {
        unsigned c = op == 2 ? (f & CF) : 0;
        r = a + b + c;
        nf = (r > T::mask ? CF : 0) | ((a ^ b ^ r) & AF) | (((a ^ r) & (b ^ r) & T::sign) ? OF : 0);
        break;
    }
    case 3:
    case 5:
    case 7: {
        unsigned c = op == 3 ? (f & CF) : 0;
        r = a - b - c;
        nf = (a < b + c ? CF : 0) | ((a ^ b ^ r) & AF) | (((a ^ b) & (a ^ r) & T::sign) ? OF : 0);
        break;
    }
    case 1: r = a | b; nf = 0; break;
    case 4: r = a & b; nf = 0; break;
    default: r = a ^ b; nf = 0; break;
    }
    r &= T::mask;
    f = static_cast<std::uint16_t>((f & ~arith_flags) | nf | T::szp(r));
    return r;
}

template <bool W> inline unsigned inc_dec(bool dec, unsigned a, std::uint16_t& f)
{
    using T = Width<W>;
#if HOST_FLAGS
    {
        unsigned x = a, out;
        if (dec)
            host_step("dec");
        else
            host_step("inc");
        f = static_cast<std::uint16_t>((f & ~(arith_flags & ~CF)) | (host_flags(out) & ~CF));
        return x & T::mask;
    }
#endif
    unsigned r = (dec ? a - 1 : a + 1) & T::mask;
    unsigned nf = ((a ^ r) & AF) | ((dec ? r == T::sign - 1 : r == T::sign) ? OF : 0);
    f = static_cast<std::uint16_t>((f & ~(arith_flags & ~CF)) | nf | T::szp(r));
    return r;
}

// Rotates and shifts by a count used whole, as the 8086 does: each step sets the flags as a
// single-bit step would, so the last step's flags remain.
template <bool W> [[gnu::always_inline]] inline unsigned shift(unsigned op, unsigned a, unsigned count, std::uint16_t& f)
{
    using T = Width<W>;
    constexpr unsigned top = W ? 15 : 7;
    if (count == 0)
        return a;
    unsigned r = a;
    unsigned cf = f & CF, of = 0;
    switch (op) {
    case 0:  // ROL
        for (unsigned i = 0; i < count; ++i) {
            cf = (r >> top) & 1;
            r = ((r << 1) | cf) & T::mask;
        }
        of = ((r >> top) & 1) ^ cf;
        break;
    case 1:  // ROR
        for (unsigned i = 0; i < count; ++i) {
            cf = r & 1;
            r = (r >> 1) | (cf << top);
        }
        of = ((r >> top) ^ (r >> (top - 1))) & 1;
        break;
    case 2:  // RCL
        for (unsigned i = 0; i < count; ++i) {
            unsigned out = (r >> top) & 1;
            r = ((r << 1) | cf) & T::mask;
            cf = out;
        }
        of = ((r >> top) & 1) ^ cf;
        break;
    case 3:  // RCR
        for (unsigned i = 0; i < count; ++i) {
            unsigned out = r & 1;
            r = (r >> 1) | (cf << top);
            cf = out;
        }
        of = ((r >> top) ^ (r >> (top - 1))) & 1;
        break;
    case 4:  // SHL
    case 6:  // SETMO and SETMOC: all ones, as an OR with all ones sets the flags
        if (op == 6) {
            r = T::mask;
            f = static_cast<std::uint16_t>((f & ~arith_flags) | T::szp(r));
            return r;
        }
        for (unsigned i = 0; i < count; ++i) {
            cf = (r >> top) & 1;
            r = (r << 1) & T::mask;
        }
        of = ((r >> top) & 1) ^ cf;
        break;
    case 5:  // SHR
        for (unsigned i = 0; i < count; ++i) {
            of = (r >> top) & 1;
            cf = r & 1;
            r >>= 1;
        }
        break;
    case 7:  // SAR
        for (unsigned i = 0; i < count; ++i) {
            cf = r & 1;
            r = (r >> 1) | (r & T::sign);
        }
        of = 0;
        break;
    }
    if (op >= 4) {
        f = static_cast<std::uint16_t>((f & ~arith_flags) | T::szp(r) | (cf ? CF : 0) | (of ? OF : 0));
    } else {
        f = static_cast<std::uint16_t>((f & ~(CF | OF)) | (cf ? CF : 0) | (of ? OF : 0));
    }
    return r;
}


}  // namespace core

struct Cpu8086::State {
    union {
        std::uint16_t w[9];  // w[8] stays zero: the missing register of an address form
        std::uint8_t b[18];
    } r{};
    std::uint16_t seg[4] = {};
    std::uint16_t ip = 0;
    std::uint16_t flags = 0xF002;
    // The last effective address computed: where the forms that need memory but name a
    // register (LEA, LES, LDS, far CALL and JMP with mod 11) take their address from.
    std::uint16_t last_ea = 0;

    std::uint8_t& byte_reg(unsigned n) { return r.b[((n & 3) << 1) | (n >> 2)]; }
};

namespace core {

// The 8086's interrupt entry on a register state `s` (a Cpu8086::State).
template <typename S> void enter_on(S& s, std::uint8_t* mem, std::uint8_t number, std::uint16_t return_ip)
{
    std::uint32_t ss = static_cast<std::uint32_t>(s.seg[SS]) << 4;
    auto push = [&](unsigned v) {
        s.r.w[SP] = static_cast<std::uint16_t>(s.r.w[SP] - 2);
        mem[(ss + s.r.w[SP]) & address_mask] = static_cast<std::uint8_t>(v);
        mem[(ss + static_cast<std::uint16_t>(s.r.w[SP] + 1)) & address_mask] = static_cast<std::uint8_t>(v >> 8);
    };
    push(s.flags);
    push(s.seg[CS]);
    push(return_ip);
    s.flags = static_cast<std::uint16_t>(s.flags & ~(IF | TF));
    s.ip = static_cast<std::uint16_t>(mem[number * 4u] | (mem[number * 4u + 1] << 8));
    s.seg[CS] = static_cast<std::uint16_t>(mem[number * 4u + 2] | (mem[number * 4u + 3] << 8));
}


// Memory access with the 8086's wraps: offsets inside the segment, addresses at 1 MB.
inline unsigned load8(const std::uint8_t* mem, std::uint32_t base, std::uint16_t off)
{
    return mem[(base + off) & address_mask];
}
inline unsigned load16(const std::uint8_t* mem, std::uint32_t base, std::uint16_t off)
{
    std::uint32_t a = base + off;
    if (off != 0xFFFF && a < address_mask) [[likely]] {
        std::uint16_t v;
        std::memcpy(&v, mem + a, 2);
        return v;
    }
    return mem[a & address_mask] | (mem[(base + static_cast<std::uint16_t>(off + 1)) & address_mask] << 8);
}
inline void store8(std::uint8_t* mem, std::uint32_t base, std::uint16_t off, unsigned v)
{
    mem[(base + off) & address_mask] = static_cast<std::uint8_t>(v);
}
inline void store16(std::uint8_t* mem, std::uint32_t base, std::uint16_t off, unsigned v)
{
    std::uint32_t a = base + off;
    if (off != 0xFFFF && a < address_mask) [[likely]] {
        std::uint16_t x = static_cast<std::uint16_t>(v);
        std::memcpy(mem + a, &x, 2);
        return;
    }
    mem[a & address_mask] = static_cast<std::uint8_t>(v);
    mem[(base + static_cast<std::uint16_t>(off + 1)) & address_mask] = static_cast<std::uint8_t>(v >> 8);
}
// Every ModR/M byte taken apart: its fields, and for the memory forms the base and index
// registers, the default segment and the displacement's size. Register 8 is the zero word
// beside the registers.
struct ModRM {
    std::uint8_t mod, reg, rm, base, index, segment, disp, unused;
};
inline constexpr std::array<ModRM, 256> modrm_forms = [] {
    constexpr std::uint8_t base[8] = {BX, BX, BP, BP, SI, DI, BP, BX};
    constexpr std::uint8_t index[8] = {SI, DI, SI, DI, 8, 8, 8, 8};
    constexpr std::uint8_t segment[8] = {DS, DS, SS, SS, DS, DS, SS, DS};
    std::array<ModRM, 256> table{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned mod = m >> 6, rm = m & 7;
        ModRM& e = table[m];
        e = {static_cast<std::uint8_t>(mod), static_cast<std::uint8_t>((m >> 3) & 7), static_cast<std::uint8_t>(rm),
             base[rm], index[rm], segment[rm], static_cast<std::uint8_t>(mod), 0};
        if (mod == 0 && rm == 6) {  // a direct address
            e.base = 8;
            e.index = 8;
            e.segment = DS;
            e.disp = 2;
        }
    }
    return table;
}();

// The offset of memory form M with its displacement taken from p: the table's tests fold away.
template <unsigned M> [[gnu::always_inline]] inline std::uint16_t form_offset(const std::uint16_t* w, const std::uint8_t*& p)
{
    constexpr ModRM m = modrm_forms[M];
    unsigned off = 0;
    if constexpr (m.base != 8)
        off += w[m.base];
    if constexpr (m.index != 8)
        off += w[m.index];
    if constexpr (m.disp == 1) {
        off += static_cast<unsigned>(static_cast<int>(static_cast<std::int8_t>(*p++)));
    } else if constexpr (m.disp == 2) {
        off += p[0] | (p[1] << 8);
        p += 2;
    }
    return static_cast<std::uint16_t>(off);
}

// Jump condition cc of 70h+cc, for a constant cc so that each comes down to a test or two.
template <unsigned CC> [[gnu::always_inline]] inline bool condition(unsigned f)
{
    bool held;
    if constexpr (CC >> 1 == 0)
        held = f & OF;
    else if constexpr (CC >> 1 == 1)
        held = f & CF;
    else if constexpr (CC >> 1 == 2)
        held = f & ZF;
    else if constexpr (CC >> 1 == 3)
        held = f & (CF | ZF);
    else if constexpr (CC >> 1 == 4)
        held = f & SF;
    else if constexpr (CC >> 1 == 5)
        held = f & PF;
    else if constexpr (CC >> 1 == 6)
        held = ((f >> 7) ^ (f >> 11)) & 1;  // SF != OF
    else
        held = (f & ZF) || (((f >> 7) ^ (f >> 11)) & 1);
    return (CC & 1) ? !held : held;
}



// MUL, IMUL, DIV and IDIV (group 3's /4-/7, `reg`) of AL or AX and DX with `a`. A division that
// faults leaves the registers alone and returns true. `w` and `b` are the word and byte registers.
template <bool W>
[[gnu::always_inline]] inline bool multiply_divide(std::uint16_t* w, std::uint8_t* b, std::uint16_t& f, unsigned reg,
                                                   unsigned a, bool rep)
{
    if (reg < 6) {
        // A REP prefix flips the sign of a signed product, as the 8086's microcode keeps its
        // negate flag there.
        bool is_signed = reg == 5;
        bool high;
        unsigned product_low, product_high;
        if constexpr (W) {
            std::uint32_t prod;
            if (is_signed) {
                std::int32_t sp = static_cast<std::int16_t>(w[AX]) * static_cast<std::int16_t>(a);
                if (rep)
                    sp = -sp;
                prod = static_cast<std::uint32_t>(sp);
                high = static_cast<std::int32_t>(static_cast<std::int16_t>(prod)) != sp;
            } else {
                prod = static_cast<std::uint32_t>(w[AX]) * a;
                high = (prod >> 16) != 0;
            }
            w[AX] = static_cast<std::uint16_t>(prod);
            w[DX] = static_cast<std::uint16_t>(prod >> 16);
            product_low = w[AX];
            product_high = w[DX];
        } else {
            std::uint16_t prod;
            if (is_signed) {
                int sp = static_cast<std::int8_t>(b[0]) * static_cast<std::int8_t>(a);
                if (rep)
                    sp = -sp;
                prod = static_cast<std::uint16_t>(sp);
                high = static_cast<int>(static_cast<std::int8_t>(prod)) != sp;
            } else {
                prod = static_cast<std::uint16_t>(b[0] * a);
                high = (prod >> 8) != 0;
            }
            w[AX] = prod;
            product_low = prod & 0xFF;
            product_high = prod >> 8;
        }
        (void)product_low;
        f = static_cast<std::uint16_t>((f & ~arith_flags) | (high ? CF | OF : 0) |
                                       (W ? szp16(product_high) : szp8(product_high)));
        return false;
    }
    bool is_signed = reg == 7;
    bool fault = false;
    if constexpr (W) {
        std::uint32_t dividend = (static_cast<std::uint32_t>(w[DX]) << 16) | w[AX];
        if (a == 0) {
            fault = true;
        } else if (is_signed) {
            std::int32_t n = static_cast<std::int32_t>(dividend), d = static_cast<std::int16_t>(a);
            // A 32-bit division suffices: the one quotient it cannot hold,
            // -2^31 / -1, is out of range anyway.
            bool overflow = n == INT32_MIN && d == -1;
            std::int32_t q = overflow ? 0 : n / d, r = overflow ? 0 : n % d;
            if (rep)
                q = -q;
            if (overflow || q > 0x7FFF || q < -0x7FFF) {
                fault = true;
            } else {
                w[AX] = static_cast<std::uint16_t>(q);
                w[DX] = static_cast<std::uint16_t>(r);
            }
        } else {
            std::uint32_t q = dividend / a;
            if (q > 0xFFFF) {
                fault = true;
            } else {
                w[DX] = static_cast<std::uint16_t>(dividend % a);
                w[AX] = static_cast<std::uint16_t>(q);
            }
        }
    } else {
        unsigned dividend = w[AX];
        if (a == 0) {
            fault = true;
        } else if (is_signed) {
            int n = static_cast<std::int16_t>(dividend), d = static_cast<std::int8_t>(a);
            int q = n / d, r = n % d;
            if (rep)
                q = -q;
            if (q > 0x7F || q < -0x7F) {
                fault = true;
            } else {
                b[0] = static_cast<std::uint8_t>(q);
                b[1] = static_cast<std::uint8_t>(r);
            }
        } else {
            unsigned q = dividend / a;
            if (q > 0xFF) {
                fault = true;
            } else {
                b[1] = static_cast<std::uint8_t>(dividend % a);
                b[0] = static_cast<std::uint8_t>(q);
            }
        }
    }
    return fault;
}

// ---- the block cache ----

// One decoded instruction of a block: the handler that runs it and its operands taken apart.
struct Op {
    const void* run;        // the handler's label in Cpu8086::execute_blocks
    Block* link;            // a direct transfer's target block, once looked up (else one dropped)
    union {
        Block* link2;         // a conditional transfer's fall-through block
        std::uint16_t lazy;   // one that may leave its block: the flags its lazy predecessor owes
    };
    std::uint16_t ip;       // where the instruction starts (the cut of a block: where the next one does)
    std::uint16_t next;     // where the next instruction starts
    std::uint16_t imm;      // immediate, displacement or target
    std::uint16_t imm2;     // the immediate of a memory operand with a displacement
    std::uint8_t a, b;      // register operands: word numbers, or byte offsets into the register file
    std::uint8_t base, index;  // the registers of the address (8: the zero word)
    std::uint8_t seg;       // the segment of the memory operand, prefix applied
    std::uint8_t rest;      // instructions after this one in its block
    std::uint8_t sub;       // the operation within a group
    std::uint8_t extra;     // a second operation detail (shift count from CL, REP, segment loaded)
};

constexpr unsigned page_shift = 8;
constexpr unsigned page_total = memory_size >> page_shift;

// Straight-line code from one CS:IP on, decoded.
struct Block {
    // Its instructions; `dropped` once memory under it was written, which no run can afford.
    static constexpr std::uint32_t dropped = 0xFFFFFFFF;
    std::uint32_t count = dropped;
    std::uint32_t key = 0;      // CS << 16 | IP of its first instruction
    std::uint32_t linear = 0;   // where that instruction lies
    std::uint8_t page_count = 0;
    std::uint16_t pages[4] = {};  // the pages its bytes lie in
    Op* ops = nullptr;
};

struct BlockCache {
    static constexpr unsigned max_ops = 1u << 16, max_blocks = 1u << 13, max_length = 32;
    struct Free {
        void operator()(Block** table) const { std::free(table); }
    };
    BlockCache()
        : ops(new Op[max_ops]), blocks(new Block[max_blocks]),
          table(static_cast<Block**>(std::calloc(memory_size, sizeof(Block*))))
    {
        if (!table)
            throw std::bad_alloc();
    }
    std::unique_ptr<Op[]> ops;
    std::unique_ptr<Block[]> blocks;
    unsigned ops_used = 0, blocks_used = 0;
    // By the linear address of the first instruction (calloc'd: untouched pages cost nothing).
    std::unique_ptr<Block*[], Free> table;
    std::array<std::vector<Block*>, page_total> pages;  // the blocks with bytes in each page
    Block none;                      // what an unlinked transfer points at: dropped
    Block single;                    // one instruction decoded for one run, cached nowhere
    Op single_ops[2];
    std::uint32_t generation = 0;    // counts the times everything was dropped
};

}  // namespace core

}  // namespace velta::cpu
