#include "cpu8086.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cpu8086_core.h"

namespace velta::cpu {

using namespace core;


Cpu8086::Cpu8086()
    : memory_(new std::uint8_t[memory_size + marks_size]()), marks_(memory_.get() + memory_size), state_(new State)
{
    for (std::uint32_t i = memory_size - 15; i < marks_size; ++i)
        marks_[i] = mark_memory_end;
    for (std::uint32_t i = 0xFFF1; i <= 0xFFFF; ++i)
        marks_[segment_end_base_ + i] |= mark_segment_end;
}

void Cpu8086::mark_segment_end_at(std::uint32_t base)
{
    if (base == segment_end_base_)
        return;
    std::uint8_t* marks = marks_;
    for (std::uint32_t i = 0xFFF1; i <= 0xFFFF; ++i)
        marks[segment_end_base_ + i] = static_cast<std::uint8_t>(marks[segment_end_base_ + i] & ~mark_segment_end);
    for (std::uint32_t i = 0xFFF1; i <= 0xFFFF; ++i)
        marks[base + i] |= mark_segment_end;
    segment_end_base_ = base;
}

Cpu8086::~Cpu8086() = default;

Registers Cpu8086::registers() const
{
    const State& s = *state_;
    Registers regs;
    regs.ax = s.r.w[AX];
    regs.cx = s.r.w[CX];
    regs.dx = s.r.w[DX];
    regs.bx = s.r.w[BX];
    regs.sp = s.r.w[SP];
    regs.bp = s.r.w[BP];
    regs.si = s.r.w[SI];
    regs.di = s.r.w[DI];
    regs.es = s.seg[ES];
    regs.cs = s.seg[CS];
    regs.ss = s.seg[SS];
    regs.ds = s.seg[DS];
    regs.ip = s.ip;
    regs.flags = s.flags;
    return regs;
}

void Cpu8086::set_registers(const Registers& regs)
{
    State& s = *state_;
    s.r.w[AX] = regs.ax;
    s.r.w[CX] = regs.cx;
    s.r.w[DX] = regs.dx;
    s.r.w[BX] = regs.bx;
    s.r.w[SP] = regs.sp;
    s.r.w[BP] = regs.bp;
    s.r.w[SI] = regs.si;
    s.r.w[DI] = regs.di;
    s.seg[ES] = regs.es;
    s.seg[CS] = regs.cs;
    s.seg[SS] = regs.ss;
    s.seg[DS] = regs.ds;
    s.ip = regs.ip;
    s.flags = normal_flags(regs.flags);
}

std::uint16_t Cpu8086::get(Reg reg) const
{
    const State& s = *state_;
    auto n = static_cast<unsigned>(reg);
    if (n < 8)
        return s.r.w[n];
    if (n < 12)
        return s.seg[n - 8];
    return reg == Reg::IP ? s.ip : s.flags;
}

void Cpu8086::set(Reg reg, std::uint16_t value)
{
    State& s = *state_;
    auto n = static_cast<unsigned>(reg);
    if (n < 8)
        s.r.w[n] = value;
    else if (n < 12)
        s.seg[n - 8] = value;
    else if (reg == Reg::IP)
        s.ip = value;
    else
        s.flags = normal_flags(value);
}


void Cpu8086::enter_interrupt(std::uint8_t number, std::uint16_t return_ip)
{
    enter_checked(*state_, number, return_ip);
}

void Cpu8086::add_breakpoint(std::uint32_t linear)
{
    linear &= address_mask;
    if (marks_[linear] & mark_code)
        code_written(linear, 1);  // no block may run over it
    marks_[linear] |= mark_breakpoint;
}
void Cpu8086::remove_breakpoint(std::uint32_t linear)
{
    marks_[linear & address_mask] = static_cast<std::uint8_t>(marks_[linear & address_mask] & ~mark_breakpoint);
}
void Cpu8086::clear_breakpoints()
{
    std::uint8_t* marks = marks_;
    for (std::uint32_t i = 0; i < memory_size; ++i)
        marks[i] = static_cast<std::uint8_t>(marks[i] & ~mark_breakpoint);
}
void Cpu8086::set_executable(std::uint32_t begin, std::uint32_t end, bool executable)
{
    end = std::min(end, memory_size);
    std::uint8_t* marks = marks_;
    if (executable) {
        for (std::uint32_t i = begin; i < end; ++i)
            marks[i] = static_cast<std::uint8_t>(marks[i] & ~mark_fence);
    } else {
        if (begin < end)
            code_written(begin, end - begin);
        for (std::uint32_t i = begin; i < end; ++i)
            marks[i] = static_cast<std::uint8_t>(marks[i] | mark_fence);
    }
}

Stop Cpu8086::run(std::uint64_t max_instructions)
{
    stop_requested_.store(false, std::memory_order_relaxed);
    if (host_wrote_) {
        host_wrote_ = false;
        if (blocks_)
            drop_blocks();
    }
    return use_blocks_ ? execute_blocks(max_instructions) : execute(max_instructions);
}


// The decoding steps of the loop below, as macros over its locals, so that the decoder's state
// stays in host registers.
#define rd8(base, off) load8(mem, (base), (off))
#define rd16(base, off) load16(mem, (base), (off))
// Stores, and what they overwrite of decoded blocks dropped. The rare instructions check: the
// block cache has them run here one at a time. The main loop's stores need not: while blocks
// exist it runs only the far CALL through memory, whose pushes the cache checks itself (and runs
// no longer stretch without dropping every block first).
#define code_at(a) (mem[memory_size + ((a) & address_mask)] & mark_code)
#define wr8(base, off, v)                                          \
    do {                                                           \
        std::uint32_t wb_ = (base);                                \
        std::uint16_t wo_ = (off);                                 \
        store8(mem, wb_, wo_, (v));                                \
        if (code_at(wb_ + wo_)) [[unlikely]]                       \
            code_written((wb_ + wo_) & address_mask, 1);           \
    } while (0)
#define wr16(base, off, v)                                                  \
    do {                                                                    \
        std::uint32_t wb_ = (base);                                         \
        std::uint16_t wo_ = (off);                                          \
        store16(mem, wb_, wo_, (v));                                        \
        std::uint32_t high_ = wb_ + static_cast<std::uint16_t>(wo_ + 1);    \
        if (code_at(wb_ + wo_) | code_at(high_)) [[unlikely]] {             \
            code_written((wb_ + wo_) & address_mask, 1);                    \
            code_written(high_ & address_mask, 1);                          \
        }                                                                   \
    } while (0)
#define seg_base(n) (static_cast<std::uint32_t>(s.seg[n]) << 4)
#define push(v)                                        \
    do {                                               \
        unsigned pushed_ = (v);                        \
        w[SP] = static_cast<std::uint16_t>(w[SP] - 2); \
        wr16(seg_base(SS), w[SP], pushed_);            \
    } while (0)
#define pop()                                              \
    ({                                                     \
        unsigned popped_ = rd16(seg_base(SS), w[SP]);      \
        w[SP] = static_cast<std::uint16_t>(w[SP] + 2);     \
        popped_;                                           \
    })
// Points p at the code at offset `at` of CS, through a copy where it may run past the end of the
// segment or of memory; pc_base is where offset 0 would be, so that p's offset is p - pc_base.
#define fetch_window(at)                                                                      \
    do {                                                                                      \
        std::uint16_t at_ = (at);                                                             \
        std::uint32_t cs_ = seg_base(CS);                                                     \
        std::uint32_t lin_ = cs_ + at_;                                                       \
        if (at_ <= 0xFFF0 && lin_ <= memory_size - 16) [[likely]] {                           \
            p = mem + lin_;                                                                   \
        } else {                                                                              \
            for (unsigned i_ = 0; i_ < sizeof window; ++i_)                                   \
                window[i_] = mem[(cs_ + static_cast<std::uint16_t>(at_ + i_)) & address_mask]; \
            p = window;                                                                       \
        }                                                                                     \
        pc_base = reinterpret_cast<std::uintptr_t>(p) - at_;                                  \
    } while (0)
#define imm8() (static_cast<unsigned>(*p++))
#define imm16()                                 \
    ({                                          \
        unsigned imm_ = p[0] | (p[1] << 8);     \
        p += 2;                                 \
        imm_;                                   \
    })
#define next_ip() (static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p) - pc_base))
#define data_base(def) seg_base(override_seg >= 0 ? static_cast<unsigned>(override_seg) : static_cast<unsigned>(def))
#define modrm()                                                                              \
    do {                                                                                     \
        const ModRM& m_ = modrm_forms[*p++];                                                 \
        mod = m_.mod;                                                                        \
        reg = m_.reg;                                                                        \
        rm = m_.rm;                                                                          \
        if (mod != 3) {                                                                      \
            unsigned off_ = w[m_.base] + w[m_.index];                                        \
            if (m_.disp == 1)                                                                \
                off_ += static_cast<unsigned>(static_cast<int>(static_cast<std::int8_t>(*p++))); \
            else if (m_.disp == 2)                                                           \
                off_ += imm16();                                                             \
            ea_off = static_cast<std::uint16_t>(off_);                                       \
            ea_base = data_base(m_.segment);                                                 \
            s.last_ea = ea_off;                                                              \
        }                                                                                    \
    } while (0)
// For the forms that need a memory operand: a register operand stands for the last effective
// address, in the data segment.
#define memory_operand()               \
    do {                               \
        if (mod == 3) {                \
            ea_off = s.last_ea;        \
            ea_base = data_base(DS);   \
        }                              \
    } while (0)
#define get8() (mod == 3 ? static_cast<unsigned>(s.byte_reg(rm)) : rd8(ea_base, ea_off))
#define set8(v)                                              \
    do {                                                     \
        unsigned set_ = (v);                                 \
        if (mod == 3)                                        \
            s.byte_reg(rm) = static_cast<std::uint8_t>(set_); \
        else                                                 \
            wr8(ea_base, ea_off, set_);                      \
    } while (0)
#define get16() (mod == 3 ? static_cast<unsigned>(w[rm]) : rd16(ea_base, ea_off))
#define set16(v)                                        \
    do {                                                \
        unsigned set_ = (v);                            \
        if (mod == 3)                                   \
            w[rm] = static_cast<std::uint16_t>(set_);   \
        else                                            \
            wr16(ea_base, ea_off, set_);                \
    } while (0)
// An INT: true when intercepted (the run stops), else entered through the vector table.
#define interrupt(number, return_ip)                                                                 \
    ({                                                                                               \
        unsigned n_ = (number);                                                                      \
        std::uint16_t r_ = (return_ip);                                                              \
        s.ip = r_;                                                                                   \
        bool stops_ = intercepted_[n_];                                                              \
        if (stops_)                                                                                  \
            stop_ = {Stop::INTERRUPT, static_cast<std::uint8_t>(n_), s.seg[CS], start_ip, r_};       \
        else                                                                                         \
            enter_checked(s, static_cast<std::uint8_t>(n_), r_);                                     \
        stops_;                                                                                      \
    })
#define divide_error()                                                     \
    ({                                                                     \
        std::uint16_t after_ = next_ip();                                  \
        bool stops_ = intercepted_[0];                                     \
        if (stops_) {                                                      \
            s.ip = start_ip;                                               \
            stop_ = {Stop::DIVIDE_ERROR, 0, s.seg[CS], start_ip, after_};  \
        } else {                                                           \
            s.ip = after_;                                                 \
            enter_checked(s, 0, after_);                                   \
        }                                                                  \
        stops_;                                                            \
    })
// String instructions: the source may take a segment override, ES:DI never does. The body
// sees `step`, +1 or -1.
#define string_op(compares, ...)                                                  \
    do {                                                                          \
        int step = (f & DF) ? -1 : 1;                                             \
        if (!rep) {                                                               \
            __VA_ARGS__                                                           \
        } else {                                                                  \
            while (w[CX] != 0) {                                                  \
                __VA_ARGS__                                                       \
                w[CX] = static_cast<std::uint16_t>(w[CX] - 1);                    \
                if ((compares) && ((rep == 0xF3) != ((f & ZF) != 0)))             \
                    break;                                                        \
            }                                                                     \
        }                                                                         \
    } while (0)


struct Cpu8086::Decoding {
    const std::uint8_t* p;
    std::uintptr_t pc_base;
    std::uint16_t start_ip;
    int override_seg;
    unsigned rep;
};

// The instructions programs run seldom, kept out of the main loop so that it keeps its state in
// host registers. Works on *state_; returns 0 to go on after the instruction, 1 when it set IP
// itself, 2 + a Stop to stop the run.
int Cpu8086::execute_rare(unsigned op, Decoding& d)
{
    State& s = *state_;
    std::uint8_t* const mem = memory_.get();
    std::uint16_t* const w = s.r.w;
    std::uint16_t& f = s.flags;
    const std::uint8_t*& p = d.p;
    const std::uintptr_t pc_base = d.pc_base;
    const std::uint16_t start_ip = d.start_ip;
    const int override_seg = d.override_seg;
    const unsigned rep = d.rep;
    unsigned mod = 0, reg = 0;
    [[maybe_unused]] unsigned rm = 0;  // the rare forms name no register operand
    std::uint32_t ea_base = 0;
    std::uint16_t ea_off = 0;
    switch (op) {
            // ---- decimal adjustments ----
            case 0x27:
            case 0x2F: {
                bool subtract = op == 0x2F;
                unsigned al = s.r.b[0], old_al = al;
                bool old_cf = f & CF, old_af = f & AF;
                unsigned nf = 0;
                if ((al & 0x0F) > 9 || old_af) {
                    unsigned r = subtract ? al - 6 : al + 6;
                    nf |= AF | ((old_cf || r > 0xFF) ? CF : 0);
                    al = r & 0xFF;
                } else if (old_cf) {
                    nf |= CF;
                }
                if (old_al > (old_af ? 0x9F : 0x99) || old_cf) {
                    al = (subtract ? al - 0x60 : al + 0x60) & 0xFF;
                    nf |= CF;
                } else {
                    nf &= ~static_cast<unsigned>(CF);
                }
                unsigned sign_before = old_al & 0x80, sign_after = al & 0x80;
                bool overflow = subtract ? (sign_before && !sign_after) : (!sign_before && sign_after);
                s.r.b[0] = static_cast<std::uint8_t>(al);
                f = static_cast<std::uint16_t>((f & ~arith_flags) | nf | szp8(al) | (overflow ? OF : 0));
                break;
            }
            case 0x37:
            case 0x3F: {
                bool subtract = op == 0x3F;
                unsigned al = s.r.b[0];
                unsigned nf = 0;
                if ((al & 0x0F) > 9 || (f & AF)) {
                    al = subtract ? al - 6 : al + 6;
                    s.r.b[1] = static_cast<std::uint8_t>(subtract ? s.r.b[1] - 1 : s.r.b[1] + 1);
                    nf = AF | CF;
                }
                unsigned full = al & 0xFF;
                s.r.b[0] = static_cast<std::uint8_t>(al & 0x0F);
                f = static_cast<std::uint16_t>((f & ~arith_flags) | nf | szp8(full));
                break;
            }
            case 0x9A: {
                unsigned to_ip = imm16(), to_cs = imm16();
                push(s.seg[CS]);
                push(next_ip());
                s.seg[CS] = static_cast<std::uint16_t>(to_cs);
                s.ip = static_cast<std::uint16_t>(to_ip);
                return 1;
            }
            case 0x9D:
                f = normal_flags(pop());
                break;
            case 0xA4: {
                std::uint32_t src = data_base(DS), dst = seg_base(ES);
                unsigned n = rep ? w[CX] : 1;
                std::uint32_t from = src + w[SI], to = dst + w[DI];
                if (rep && !(f & DF) && w[SI] + n <= 0x10000 && w[DI] + n <= 0x10000 && from + n <= memory_size &&
                    to + n <= memory_size && (to <= from || to >= from + n)) {
                    std::memmove(mem + to, mem + from, n);
                    code_written(to, n);
                    w[SI] = static_cast<std::uint16_t>(w[SI] + n);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + n);
                    w[CX] = 0;
                    break;
                }
                string_op(false, {
                    wr8(dst, w[DI], rd8(src, w[SI]));
                    w[SI] = static_cast<std::uint16_t>(w[SI] + step);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + step);
                });
                break;
            }
            case 0xA5: {
                std::uint32_t src = data_base(DS), dst = seg_base(ES);
                unsigned n = rep ? 2u * w[CX] : 2;
                std::uint32_t from = src + w[SI], to = dst + w[DI];
                if (rep && !(f & DF) && w[SI] + n <= 0x10000 && w[DI] + n <= 0x10000 && from + n <= memory_size &&
                    to + n <= memory_size && (to <= from || to >= from + n)) {
                    std::memmove(mem + to, mem + from, n);
                    code_written(to, n);
                    w[SI] = static_cast<std::uint16_t>(w[SI] + n);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + n);
                    w[CX] = 0;
                    break;
                }
                string_op(false, {
                    wr16(dst, w[DI], rd16(src, w[SI]));
                    w[SI] = static_cast<std::uint16_t>(w[SI] + 2 * step);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + 2 * step);
                });
                break;
            }
            case 0xA6: {
                std::uint32_t src = data_base(DS), dst = seg_base(ES);
                unsigned n = w[CX];
                std::uint32_t from = src + w[SI], to = dst + w[DI];
                if (rep && n != 0 && !(f & DF) && w[SI] + n <= 0x10000 && w[DI] + n <= 0x10000 &&
                    from + n <= memory_size && to + n <= memory_size) {
                    // Up to the first pair that ends the repeat (REPE: unequal, REPNE: equal).
                    bool equal_goes_on = rep == 0xF3;
                    unsigned i = 0;
                    while (i + 1 < n && (mem[from + i] == mem[to + i]) == equal_goes_on)
                        ++i;
                    alu<false>(7, mem[from + i], mem[to + i], f);
                    w[SI] = static_cast<std::uint16_t>(w[SI] + i + 1);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + i + 1);
                    w[CX] = static_cast<std::uint16_t>(n - i - 1);
                    break;
                }
                string_op(true, {
                    alu<false>(7, rd8(src, w[SI]), rd8(dst, w[DI]), f);
                    w[SI] = static_cast<std::uint16_t>(w[SI] + step);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + step);
                });
                break;
            }
            case 0xA7: {
                std::uint32_t src = data_base(DS), dst = seg_base(ES);
                string_op(true, {
                    alu<true>(7, rd16(src, w[SI]), rd16(dst, w[DI]), f);
                    w[SI] = static_cast<std::uint16_t>(w[SI] + 2 * step);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + 2 * step);
                });
                break;
            }
            case 0xAA: {
                std::uint32_t dst = seg_base(ES);
                unsigned n = rep ? w[CX] : 1;
                if (rep && !(f & DF) && w[DI] + n <= 0x10000 && dst + w[DI] + n <= memory_size) {
                    std::memset(mem + dst + w[DI], s.r.b[0], n);
                    code_written(dst + w[DI], n);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + n);
                    w[CX] = 0;
                    break;
                }
                string_op(false, {
                    wr8(dst, w[DI], s.r.b[0]);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + step);
                });
                break;
            }
            case 0xAB: {
                std::uint32_t dst = seg_base(ES);
                unsigned n = rep ? 2u * w[CX] : 2;
                if (rep && !(f & DF) && w[DI] + n <= 0x10000 && dst + w[DI] + n <= memory_size) {
                    std::uint32_t to = dst + w[DI];
                    for (unsigned i = 0; i < n; i += 2)
                        std::memcpy(mem + to + i, &w[AX], 2);
                    code_written(to, n);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + n);
                    w[CX] = 0;
                    break;
                }
                string_op(false, {
                    wr16(dst, w[DI], w[AX]);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + 2 * step);
                });
                break;
            }
            case 0xAC: {
                std::uint32_t src = data_base(DS);
                string_op(false, {
                    s.r.b[0] = static_cast<std::uint8_t>(rd8(src, w[SI]));
                    w[SI] = static_cast<std::uint16_t>(w[SI] + step);
                });
                break;
            }
            case 0xAD: {
                std::uint32_t src = data_base(DS);
                string_op(false, {
                    w[AX] = static_cast<std::uint16_t>(rd16(src, w[SI]));
                    w[SI] = static_cast<std::uint16_t>(w[SI] + 2 * step);
                });
                break;
            }
            case 0xAE: {
                std::uint32_t dst = seg_base(ES);
                unsigned n = w[CX];
                std::uint32_t to = dst + w[DI];
                if (rep && n != 0 && !(f & DF) && w[DI] + n <= 0x10000 && to + n <= memory_size) {
                    // Up to the first byte that ends the repeat (REPE: unequal, REPNE: equal).
                    unsigned al = s.r.b[0], i = 0;
                    if (rep == 0xF2) {
                        const void* hit = std::memchr(mem + to, static_cast<int>(al), n);
                        i = hit ? static_cast<unsigned>(static_cast<const std::uint8_t*>(hit) - (mem + to)) : n - 1;
                    } else {
                        while (i + 1 < n && mem[to + i] == al)
                            ++i;
                    }
                    alu<false>(7, al, mem[to + i], f);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + i + 1);
                    w[CX] = static_cast<std::uint16_t>(n - i - 1);
                    break;
                }
                string_op(true, {
                    alu<false>(7, s.r.b[0], rd8(dst, w[DI]), f);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + step);
                });
                break;
            }
            case 0xAF: {
                std::uint32_t dst = seg_base(ES);
                string_op(true, {
                    alu<true>(7, w[AX], rd16(dst, w[DI]), f);
                    w[DI] = static_cast<std::uint16_t>(w[DI] + 2 * step);
                });
                break;
            }
            case 0xC4:
            case 0xC5:
                modrm();
                memory_operand();
                w[reg] = static_cast<std::uint16_t>(rd16(ea_base, ea_off));
                s.seg[op == 0xC4 ? ES : DS] = static_cast<std::uint16_t>(rd16(ea_base, static_cast<std::uint16_t>(ea_off + 2)));
                break;
            case 0xC8:
            case 0xCA: {
                unsigned n = imm16();
                s.ip = static_cast<std::uint16_t>(pop());
                s.seg[CS] = static_cast<std::uint16_t>(pop());
                w[SP] = static_cast<std::uint16_t>(w[SP] + n);
                return 1;
            }
            case 0xC9:
            case 0xCB:
                s.ip = static_cast<std::uint16_t>(pop());
                s.seg[CS] = static_cast<std::uint16_t>(pop());
                return 1;
            case 0xCC:
                if (interrupt(3, next_ip())) {
                    return 2 + static_cast<int>(Stop::INTERRUPT);
                }
                return 1;
            case 0xCD: {
                unsigned number = imm8();
                if (interrupt(number, next_ip())) {
                    return 2 + static_cast<int>(Stop::INTERRUPT);
                }
                return 1;
            }
            case 0xCE:
                if (f & OF) {
                    if (interrupt(4, next_ip())) {
                        return 2 + static_cast<int>(Stop::INTERRUPT);
                    }
                    return 1;
                }
                break;
            case 0xCF:
                s.ip = static_cast<std::uint16_t>(pop());
                s.seg[CS] = static_cast<std::uint16_t>(pop());
                f = normal_flags(pop());
                return 1;
            case 0xD4: {
                unsigned base = imm8();
                if (base == 0) {
                    if (divide_error()) {
                        return 2 + static_cast<int>(Stop::DIVIDE_ERROR);
                    }
                    return 1;
                }
                unsigned al = s.r.b[0];
                s.r.b[1] = static_cast<std::uint8_t>(al / base);
                s.r.b[0] = static_cast<std::uint8_t>(al % base);
                f = static_cast<std::uint16_t>((f & ~arith_flags) | szp8(s.r.b[0]));
                break;
            }
            case 0xD5: {
                unsigned base = imm8();
                unsigned product = (s.r.b[1] * base) & 0xFF;
                unsigned r = alu<false>(0, s.r.b[0], product, f);
                s.r.b[0] = static_cast<std::uint8_t>(r);
                s.r.b[1] = 0;
                break;
            }
            case 0xD6: s.r.b[0] = (f & CF) ? 0xFF : 0x00; break;
            case 0xD7:
                s.r.b[0] = static_cast<std::uint8_t>(rd8(data_base(DS), static_cast<std::uint16_t>(w[BX] + s.r.b[0])));
                break;
            case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
                modrm();  // ESC: the operand goes to a coprocessor there is not
                break;
            case 0xE4: imm8(); s.r.b[0] = 0xFF; break;
            case 0xE5: imm8(); w[AX] = 0xFFFF; break;
            case 0xE6: case 0xE7: imm8(); break;
            case 0xEC: s.r.b[0] = 0xFF; break;
            case 0xED: w[AX] = 0xFFFF; break;
            case 0xEE: case 0xEF: break;
            case 0xEA: {
                unsigned to_ip = imm16(), to_cs = imm16();
                s.seg[CS] = static_cast<std::uint16_t>(to_cs);
                s.ip = static_cast<std::uint16_t>(to_ip);
                return 1;
            }
            case 0xF4:
                s.ip = next_ip();
                stop_ = {Stop::HALT, 0, s.seg[CS], start_ip, s.ip};
                return 2 + static_cast<int>(Stop::HALT);

    default:
        break;
    }
    return 0;
}

#undef wr8
#undef wr16
#define wr8(base, off, v) store8(mem, (base), (off), (v))
#define wr16(base, off, v) store16(mem, (base), (off), (v))

Stop Cpu8086::execute(std::uint64_t budget)
{
    // The registers live in a local copy while the run goes: stores into guest memory cannot
    // alias it. Every way out writes them back.
    State local = *state_;
    State& s = local;
    // IP and the code segment's base stay in host registers; s.ip and s.seg[CS] are brought up
    // to date where other code looks at them.
    std::uint16_t ip_now = s.ip;
    // Until its end, an instruction starts at ip_now.
    std::uint32_t cs_base = 0;
    // mem from the code segment's base. Between instructions p points at the next one, at code
    // + IP; the marks follow memory, so p[memory_size] is its byte's mark (they reach 64 KB past
    // the end of memory, so any IP has one).
    const std::uint8_t* code = nullptr;
#define new_cs()                                                                    \
    do {                                                                            \
        cs_base = seg_base(CS);                                                     \
        code = mem + cs_base;                                                       \
        mark_segment_end_at(cs_base);                                               \
    } while (0)
    std::uint8_t* const mem = memory_.get();
    const std::uint8_t* const marks = marks_;
    new_cs();
    std::uint16_t* const w = s.r.w;
    std::uint16_t& f = s.flags;
    std::uint64_t executed = 0;
    Stop result = Stop::LIMIT;

    // The instruction being decoded: the prefixes, the bytes and the ModR/M operand.
    int override_seg = -1;
    unsigned rep = 0;      // 0, or the F2/F3 prefix byte
    std::uint8_t window[16];
    const std::uint8_t* p = code + ip_now;
    std::uintptr_t pc_base = reinterpret_cast<std::uintptr_t>(code);
    // Where the instruction starts, prefixes included.
    const std::uint8_t* start = p;
#define start_ip (static_cast<std::uint16_t>(start - code))
    unsigned mod = 0, reg = 0, rm = 0;
    std::uint32_t ea_base = 0;
    std::uint16_t ea_off = 0;

    std::uint64_t slice = 0, left = 0;  // the instructions of this slice, and those not yet begun
    while (executed < budget) {
        if (stop_requested_.load(std::memory_order_relaxed)) {
            stop_ = {Stop::REQUESTED, 0, s.seg[CS], ip_now, ip_now};
            count_ += executed;
            s.ip = ip_now;
    *state_ = local;
            return Stop::REQUESTED;
        }
        // With TF set, one instruction and then the trap.
        const bool trap = f & TF;
        slice = trap ? 1 : std::min<std::uint64_t>(budget - executed, 0x10000);
        left = slice;
        bool inhibit_trap = false;
        while (left != 0) {
            --left;
            start = p;
            {
                // One test for the rare cases: a mark on the byte, or an instruction that may
                // run past the end of the segment or of memory.
                if ((p[memory_size] & ~mark_code) != 0) [[unlikely]] {
                    ip_now = start_ip;
                    unsigned mark = marks[(cs_base + ip_now) & address_mask];
                    if (mark & mark_fence) {
                        stop_ = {Stop::FENCE, 0, s.seg[CS], start_ip, start_ip};
                        result = Stop::FENCE;
                        ++left;
                        goto stopped;
                    }
                    if ((mark & mark_breakpoint) && (executed != 0 || left + 1 != slice)) {
                        stop_ = {Stop::BREAKPOINT, 0, s.seg[CS], start_ip, start_ip};
                        result = Stop::BREAKPOINT;
                        ++left;
                        goto stopped;
                    }
                    fetch_window(ip_now);
                }
            }
            override_seg = -1;
            rep = 0;
            unsigned op;
        next_byte:
            op = *p++;

            switch (op) {
            // ---- prefixes: part of the instruction that follows ----
            case 0x26: case 0x2E: case 0x36: case 0x3E:
                override_seg = (op >> 3) & 3;
                goto prefix;
            case 0xF2: case 0xF3:
                rep = op;
                goto prefix;
            case 0xF0: case 0xF1:
            prefix:
                fetch_window(next_ip());
                goto next_byte;
            // ---- ALU: r/m,reg  reg,r/m  acc,imm ----
            // One set of cases per operation, so that each is straight code.
#define alu_forms(n)                                                                           \
    case 0x00 + 8 * (n): {                                                                     \
        modrm();                                                                               \
        unsigned r = alu<false>(n, get8(), s.byte_reg(reg), f);                                \
        if ((n) != 7)                                                                          \
            set8(r);                                                                           \
        break;                                                                                 \
    }                                                                                          \
    case 0x01 + 8 * (n): {                                                                     \
        modrm();                                                                               \
        unsigned r = alu<true>(n, get16(), w[reg], f);                                         \
        if ((n) != 7)                                                                          \
            set16(r);                                                                          \
        break;                                                                                 \
    }                                                                                          \
    case 0x02 + 8 * (n): {                                                                     \
        modrm();                                                                               \
        unsigned r = alu<false>(n, s.byte_reg(reg), get8(), f);                                \
        if ((n) != 7)                                                                          \
            s.byte_reg(reg) = static_cast<std::uint8_t>(r);                                    \
        break;                                                                                 \
    }                                                                                          \
    case 0x03 + 8 * (n): {                                                                     \
        modrm();                                                                               \
        unsigned r = alu<true>(n, w[reg], get16(), f);                                         \
        if ((n) != 7)                                                                          \
            w[reg] = static_cast<std::uint16_t>(r);                                            \
        break;                                                                                 \
    }                                                                                          \
    case 0x04 + 8 * (n): {                                                                     \
        unsigned r = alu<false>(n, s.r.b[0], imm8(), f);                                       \
        if ((n) != 7)                                                                          \
            s.r.b[0] = static_cast<std::uint8_t>(r);                                           \
        break;                                                                                 \
    }                                                                                          \
    case 0x05 + 8 * (n): {                                                                     \
        unsigned r = alu<true>(n, w[AX], imm16(), f);                                          \
        if ((n) != 7)                                                                          \
            w[AX] = static_cast<std::uint16_t>(r);                                             \
        break;                                                                                 \
    }
            alu_forms(0) alu_forms(1) alu_forms(2) alu_forms(3)
            alu_forms(4) alu_forms(5) alu_forms(6) alu_forms(7)
#undef alu_forms
            // ---- segment pushes and pops (0F is POP CS on the 8086) ----
            case 0x06: case 0x0E: case 0x16: case 0x1E:
                push(s.seg[(op >> 3) & 3]);
                break;
            case 0x07: case 0x0F: case 0x17: case 0x1F:
                s.seg[(op >> 3) & 3] = static_cast<std::uint16_t>(pop());
                new_cs();
                inhibit_trap = true;
                break;
            // ---- one-byte register forms ----
            // One set of cases per register, so that each names its register outright.
#define register_forms(n)                                                                      \
    case 0x40 + (n):                                                                           \
        w[n] = static_cast<std::uint16_t>(inc_dec<true>(false, w[n], f));                      \
        break;                                                                                 \
    case 0x48 + (n):                                                                           \
        w[n] = static_cast<std::uint16_t>(inc_dec<true>(true, w[n], f));                       \
        break;                                                                                 \
    case 0x50 + (n): /* PUSH SP stores SP as it is after the decrement. */                     \
        w[SP] = static_cast<std::uint16_t>(w[SP] - 2);                                         \
        wr16(seg_base(SS), w[SP], w[n]);                                                       \
        break;                                                                                 \
    case 0x58 + (n): {                                                                         \
        unsigned v = pop();                                                                    \
        w[n] = static_cast<std::uint16_t>(v);                                                  \
        break;                                                                                 \
    }
            register_forms(0) register_forms(1) register_forms(2) register_forms(3)
            register_forms(4) register_forms(5) register_forms(6) register_forms(7)
#undef register_forms
            // ---- conditional jumps (60-6F decode as 70-7F) ----
#define conditional_jump(cc)                                                                   \
    case 0x60 + (cc):                                                                          \
    case 0x70 + (cc): {                                                                        \
        auto disp = static_cast<std::int8_t>(imm8());                                          \
        std::uint16_t to = next_ip();                                                          \
        ip_now = condition<cc>(f) ? static_cast<std::uint16_t>(to + disp) : to;                \
        goto done;                                                                             \
    }
            conditional_jump(0) conditional_jump(1) conditional_jump(2) conditional_jump(3)
            conditional_jump(4) conditional_jump(5) conditional_jump(6) conditional_jump(7)
            conditional_jump(8) conditional_jump(9) conditional_jump(10) conditional_jump(11)
            conditional_jump(12) conditional_jump(13) conditional_jump(14) conditional_jump(15)
#undef conditional_jump
            // ---- group 1 ----
            case 0x80:
            case 0x82: {
                modrm();
                unsigned r = alu<false>(reg, get8(), imm8(), f);
                if (reg != 7)
                    set8(r);
                break;
            }
            case 0x81:
            case 0x83: {
                modrm();
                unsigned b = op == 0x81 ? imm16() : static_cast<std::uint16_t>(static_cast<std::int8_t>(imm8()));
                unsigned r = alu<true>(reg, get16(), b, f);
                if (reg != 7)
                    set16(r);
                break;
            }
            case 0x84:
                modrm();
                alu<false>(4, get8(), s.byte_reg(reg), f);
                break;
            case 0x85:
                modrm();
                alu<true>(4, get16(), w[reg], f);
                break;
            case 0x86: {
                modrm();
                unsigned v = get8();
                set8(s.byte_reg(reg));
                s.byte_reg(reg) = static_cast<std::uint8_t>(v);
                break;
            }
            case 0x87: {
                modrm();
                unsigned v = get16();
                set16(w[reg]);
                w[reg] = static_cast<std::uint16_t>(v);
                break;
            }
            // The moves, the commonest instructions by far, have a case per ModR/M byte.
#define each_form4(X, n) X(n) X(n + 1) X(n + 2) X(n + 3)
#define each_form16(X, n) each_form4(X, n) each_form4(X, n + 4) each_form4(X, n + 8) each_form4(X, n + 12)
#define each_form64(X, n) each_form16(X, n) each_form16(X, n + 16) each_form16(X, n + 32) each_form16(X, n + 48)
#define each_form(X) each_form64(X, 0) each_form64(X, 64) each_form64(X, 128) each_form64(X, 192)
#define form_memory(M)                                  \
    ea_off = form_offset<M>(w, p);                      \
    ea_base = data_base(modrm_forms[M].segment);        \
    s.last_ea = ea_off
#define move_to_rm8(M)                                                                     \
    case M:                                                                                \
        if constexpr (modrm_forms[M].mod == 3) {                                           \
            s.byte_reg(modrm_forms[M].rm) = s.byte_reg(modrm_forms[M].reg);                \
        } else {                                                                           \
            form_memory(M);                                                                \
            wr8(ea_base, ea_off, s.byte_reg(modrm_forms[M].reg));                          \
        }                                                                                  \
        break;
#define move_to_rm16(M)                                                                    \
    case M:                                                                                \
        if constexpr (modrm_forms[M].mod == 3) {                                           \
            w[modrm_forms[M].rm] = w[modrm_forms[M].reg];                                  \
        } else {                                                                           \
            form_memory(M);                                                                \
            wr16(ea_base, ea_off, w[modrm_forms[M].reg]);                                  \
        }                                                                                  \
        break;
#define move_to_r8(M)                                                                      \
    case M:                                                                                \
        if constexpr (modrm_forms[M].mod == 3) {                                           \
            s.byte_reg(modrm_forms[M].reg) = s.byte_reg(modrm_forms[M].rm);                \
        } else {                                                                           \
            form_memory(M);                                                                \
            s.byte_reg(modrm_forms[M].reg) = static_cast<std::uint8_t>(rd8(ea_base, ea_off)); \
        }                                                                                  \
        break;
#define move_to_r16(M)                                                                     \
    case M:                                                                                \
        if constexpr (modrm_forms[M].mod == 3) {                                           \
            w[modrm_forms[M].reg] = w[modrm_forms[M].rm];                                  \
        } else {                                                                           \
            form_memory(M);                                                                \
            w[modrm_forms[M].reg] = static_cast<std::uint16_t>(rd16(ea_base, ea_off));     \
        }                                                                                  \
        break;
            case 0x88:
                switch (*p++) { each_form(move_to_rm8) }
                break;
            case 0x89:
                switch (*p++) { each_form(move_to_rm16) }
                break;
            case 0x8A:
                switch (*p++) { each_form(move_to_r8) }
                break;
            case 0x8B:
                switch (*p++) { each_form(move_to_r16) }
                break;
#undef move_to_rm8
#undef move_to_rm16
#undef move_to_r8
#undef move_to_r16
            case 0x8C: modrm(); set16(s.seg[reg & 3]); break;
            case 0x8D:
                modrm();
                memory_operand();
                w[reg] = ea_off;
                break;
            case 0x8E:
                modrm();
                s.seg[reg & 3] = static_cast<std::uint16_t>(get16());
                new_cs();
                inhibit_trap = true;
                break;
            case 0x8F: {
                // The operand's address is worked out after SP has moved past the word.
                unsigned v = pop();
                modrm();
                set16(v);
                break;
            }
            // ---- 90-9F ----
            case 0x90: break;
            case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
                std::swap(w[AX], w[op & 7]);
                break;
            case 0x98: w[AX] = static_cast<std::uint16_t>(static_cast<std::int8_t>(s.r.b[0])); break;
            case 0x99: w[DX] = (w[AX] & 0x8000) ? 0xFFFF : 0; break;
            case 0x9B: break;  // WAIT: no coprocessor
            case 0x9C: push(f); break;
            case 0x9E: f = static_cast<std::uint16_t>((f & 0xFF00) | (s.r.b[1] & 0xD5) | 0x02); break;
            case 0x9F: s.r.b[1] = static_cast<std::uint8_t>(f); break;
            // ---- A0-AF ----
            case 0xA0: s.r.b[0] = static_cast<std::uint8_t>(rd8(data_base(DS), static_cast<std::uint16_t>(imm16()))); break;
            case 0xA1: w[AX] = static_cast<std::uint16_t>(rd16(data_base(DS), static_cast<std::uint16_t>(imm16()))); break;
            case 0xA2: wr8(data_base(DS), static_cast<std::uint16_t>(imm16()), s.r.b[0]); break;
            case 0xA3: wr16(data_base(DS), static_cast<std::uint16_t>(imm16()), w[AX]); break;
            case 0xA8: alu<false>(4, s.r.b[0], imm8(), f); break;
            case 0xA9: alu<true>(4, w[AX], imm16(), f); break;
            // ---- moves of immediates ----
            case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
                s.byte_reg(op & 7) = static_cast<std::uint8_t>(imm8());
                break;
            case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
                w[op & 7] = static_cast<std::uint16_t>(imm16());
                break;
            // ---- returns (C0, C1, C8, C9 decode as C2, C3, CA, CB) ----
            case 0xC0:
            case 0xC2: {
                unsigned n = imm16();
                ip_now = static_cast<std::uint16_t>(pop());
                w[SP] = static_cast<std::uint16_t>(w[SP] + n);
                goto done;
            }
            case 0xC1:
            case 0xC3:
                ip_now = static_cast<std::uint16_t>(pop());
                goto done;
            case 0xC6: modrm(); set8(imm8()); break;
            case 0xC7: modrm(); set16(imm16()); break;
            // ---- group 2: shifts and rotates ----
            case 0xD0: modrm(); set8(shift<false>(reg, get8(), 1, f)); break;
            case 0xD1: modrm(); set16(shift<true>(reg, get16(), 1, f)); break;
            case 0xD2: modrm(); set8(shift<false>(reg, get8(), s.r.b[2], f)); break;
            case 0xD3: modrm(); set16(shift<true>(reg, get16(), s.r.b[2], f)); break;
            // ---- loops and jumps ----
            case 0xE0:
            case 0xE1:
            case 0xE2: {
                auto disp = static_cast<std::int8_t>(imm8());
                w[CX] = static_cast<std::uint16_t>(w[CX] - 1);
                bool taken = w[CX] != 0 && (op == 0xE2 || (op == 0xE1) == ((f & ZF) != 0));
                ip_now = static_cast<std::uint16_t>(next_ip() + (taken ? disp : 0));
                goto done;
            }
            case 0xE3: {
                auto disp = static_cast<std::int8_t>(imm8());
                ip_now = static_cast<std::uint16_t>(next_ip() + (w[CX] == 0 ? disp : 0));
                goto done;
            }
            // No devices answer the ports: reads float high, writes go nowhere.
            case 0xE8: {
                unsigned disp = imm16();
                std::uint16_t back = next_ip();
                push(back);
                ip_now = static_cast<std::uint16_t>(back + disp);
                goto done;
            }
            case 0xE9: {
                unsigned disp = imm16();
                ip_now = static_cast<std::uint16_t>(next_ip() + disp);
                goto done;
            }
            case 0xEB: {
                auto disp = static_cast<std::int8_t>(imm8());
                ip_now = static_cast<std::uint16_t>(next_ip() + disp);
                goto done;
            }
            // ---- F0-FF ----
            case 0xF5: f ^= CF; break;
            case 0xF6:
            case 0xF7: {
                bool word = op == 0xF7;
                modrm();
                unsigned a = word ? get16() : get8();
                switch (reg) {
                case 0:
                case 1: {
                    unsigned b = word ? imm16() : imm8();
                    if (word)
                        alu<true>(4, a, b, f);
                    else
                        alu<false>(4, a, b, f);
                    break;
                }
                case 2:
                    if (word)
                        set16(~a);
                    else
                        set8(~a);
                    break;
                case 3:
                    if (word)
                        set16(alu<true>(5, 0, a, f));
                    else
                        set8(alu<false>(5, 0, a, f));
                    break;
                case 4:
                case 5:
                case 6:
                case 7: {
                    bool fault = word ? multiply_divide<true>(w, s.r.b, f, reg, a, rep != 0)
                                      : multiply_divide<false>(w, s.r.b, f, reg, a, rep != 0);
                    if (fault) {
                        bool faults = divide_error();
                        ip_now = s.ip;  // the macro works on s.ip
                        new_cs();
                        if (faults) {
                            result = Stop::DIVIDE_ERROR;
                            goto stopped;
                        }
                        goto done;
                    }
                    break;
                }
                }
                break;
            }
            case 0xF8: f &= static_cast<std::uint16_t>(~CF); break;
            case 0xF9: f |= CF; break;
            case 0xFA: f &= static_cast<std::uint16_t>(~IF); break;
            case 0xFB: f |= IF; break;
            case 0xFC: f &= static_cast<std::uint16_t>(~DF); break;
            case 0xFD: f |= DF; break;
            case 0xFE:
            case 0xFF: {
                bool word = op == 0xFF;
                modrm();
                switch (reg) {
                case 0:
                case 1:
                    if (word)
                        set16(inc_dec<true>(reg == 1, get16(), f));
                    else
                        set8(inc_dec<false>(reg == 1, get8(), f));
                    break;
                // The byte forms of the rest run as the word forms do.
                case 2: {
                    unsigned to = get16();
                    push(next_ip());
                    ip_now = static_cast<std::uint16_t>(to);
                    goto done;
                }
                case 3: {
                    memory_operand();
                    unsigned to_ip = rd16(ea_base, ea_off);
                    unsigned to_cs = rd16(ea_base, static_cast<std::uint16_t>(ea_off + 2));
                    push(s.seg[CS]);
                    push(next_ip());
                    s.seg[CS] = static_cast<std::uint16_t>(to_cs);
                    new_cs();
                    ip_now = static_cast<std::uint16_t>(to_ip);
                    goto done;
                }
                case 4:
                    ip_now = static_cast<std::uint16_t>(get16());
                    goto done;
                case 5: {
                    memory_operand();
                    unsigned to_ip = rd16(ea_base, ea_off);
                    s.seg[CS] = static_cast<std::uint16_t>(rd16(ea_base, static_cast<std::uint16_t>(ea_off + 2)));
                    new_cs();
                    ip_now = static_cast<std::uint16_t>(to_ip);
                    goto done;
                }
                default: {
                    // PUSH: of SP itself, the value after the decrement.
                    w[SP] = static_cast<std::uint16_t>(w[SP] - 2);
                    unsigned v = (mod == 3 && rm == SP) ? w[SP] : get16();
                    wr16(seg_base(SS), w[SP], v);
                    break;
                }
                }
                break;
            }
            default: {
                // The rest, out of line: the state goes over through *state_.
                s.ip = start_ip;
    *state_ = local;
                Decoding d{p, pc_base, start_ip, override_seg, rep};
                int action = execute_rare(op, d);
                local = *state_;
                ip_now = s.ip;
                new_cs();
                p = d.p;
                if (f & TF) {
                    // POPF or IRET set it: the next instruction runs alone, then traps.
                    slice -= left;
                    left = 0;
                }
                if (action == 1)
                    goto done;
                if (action >= 2) {
                    result = static_cast<Stop>(action - 2);
                    goto stopped;
                }
                break;
            }
            }
            // After the window or a change of CS: back to code + IP.
            if (pc_base != reinterpret_cast<std::uintptr_t>(code)) [[unlikely]] {
                ip_now = next_ip();
                goto done;
            }
            continue;
        done:
            p = code + ip_now;
            pc_base = reinterpret_cast<std::uintptr_t>(code);
        }
        ip_now = static_cast<std::uint16_t>(p - code);
        executed += slice;
        if (trap && !inhibit_trap) [[unlikely]] {
            if (intercepted_[1]) {
                stop_ = {Stop::INTERRUPT, 1, s.seg[CS], ip_now, ip_now};
                count_ += executed;
                s.ip = ip_now;
    *state_ = local;
                return Stop::INTERRUPT;
            }
            s.ip = ip_now;
            enter_checked(s, 1, ip_now);
            ip_now = s.ip;
            new_cs();
            p = code + ip_now;
            pc_base = reinterpret_cast<std::uintptr_t>(code);
        }
    }
    count_ += executed;
    stop_ = {Stop::LIMIT, 0, s.seg[CS], ip_now, ip_now};
    s.ip = ip_now;
    *state_ = local;
    return Stop::LIMIT;

stopped:
    executed += slice - left;
    if (result == Stop::DIVIDE_ERROR)
        --executed;  // a fault leaves the instruction undone
    count_ += executed;
    s.ip = ip_now;
    *state_ = local;
    return result;
}

#undef rd8
#undef rd16
#undef wr8
#undef wr16
#undef code_at
#undef seg_base
#undef push
#undef pop
#undef fetch_window
#undef imm8
#undef imm16
#undef next_ip
#undef data_base
#undef modrm
#undef memory_operand
#undef get8
#undef set8
#undef get16
#undef set16
#undef interrupt
#undef divide_error
#undef string_op
#undef new_cs
#undef start_ip

}  // namespace velta::cpu
